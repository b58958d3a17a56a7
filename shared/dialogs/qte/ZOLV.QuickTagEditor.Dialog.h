#pragma once
// The quick tag editor dialog: the window in which the user edits the tags of one file after
// another, or of many files at once. It drives the controller through its events, builds the
// pages over its own controls (the basic page with album art and rating, lyrics and cue-sheet
// memos, one edit page per tag or one common page, a log page), and tells its owner of every
// file saved or renamed. The process holds at most one such dialog: QuickTagEditorExecute opens,
// refills or frees it.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Forms.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"

#include <functional>
#include <memory>
#include <vector>

class TAction;
class TActionList;
class TVUXButton;
class TVUXCheckBox;
class TVUXCheckComboBox;
class TVUXComboBox;
class TVUXEdit;
class TVUXLabel;
class TVUXMemo;
class TVUXPanel;
class TVUXPopup;
class TVUXProgressBox;
class TVUXTabControl;
class TZOLVQTEAlbumArtDisplay;
class TZOLVQTEMarkControl;

// The owner the dialog reports to: a file's tags were saved (record, the file's object) and a
// file got a new name (old and new name, the object).
struct IZOLVQuickTagEditorDialogOwner : IUnknown {
    ZOLV_INTERFACE(IZOLVQuickTagEditorDialogOwner, "{819D2517-7ABB-4B09-B10A-9F50590F1863}")
    virtual void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) = 0;
    virtual void FileNameChanged(const UnicodeString& oldName, const UnicodeString& newName,
                                 TObject* fileObject) = 0;

protected:
    ~IZOLVQuickTagEditorDialogOwner() = default;
};

// A file's object may offer a log (the radio stream's server headers): its text.
struct IZOLVQuickTagEditorFileLog : IUnknown {
    ZOLV_INTERFACE(IZOLVQuickTagEditorFileLog, "{B7D70FC9-8BA4-4688-89B5-6EE27553174B}")
    virtual UnicodeString GetLog() = 0;

protected:
    ~IZOLVQuickTagEditorFileLog() = default;
};

// A key typed into a number field: digits and Backspace; "-" only at the start of the text;
// "." only once.
bool QTENumberKeyAccepted(WideChar key, const UnicodeString& text, Integer selStart);

class TZOLVQTEFrame;

// The dialog's album-art field: the preview panel around the display takes 260 x 260 for a
// picture and 96 x 96 without, keeping its right and bottom edges.
class TZOLVQTEDialogAlbumArtField : public TZOLVQuickTagEditorAlbumArtField {
    ZOLV_CLASS(TZOLVQTEDialogAlbumArtField, TZOLVQuickTagEditorAlbumArtField)
public:
    TZOLVQTEDialogAlbumArtField(TZOLVQTEAlbumArtDisplay* display, TVUXCheckBox* assigned, TVUXCheckBox* embed,
                                TVUXPanel* preview);
    void UpdateState() override;

private:
    TVUXPanel* preview_;
};

class TZOLVQuickTagEditorBasicPage : public TZOLVQuickTagEditorCustomPage {
    ZOLV_CLASS(TZOLVQuickTagEditorBasicPage, TZOLVQuickTagEditorCustomPage)
public:
    explicit TZOLVQuickTagEditorBasicPage(TZOLVQTEFrame* frame);
    ~TZOLVQuickTagEditorBasicPage() override;
    UnicodeString GetCaption() override;
    void PrepareToSaveToFile() override;
    void UpdateState() override;
    TZOLVQTEDialogAlbumArtField* AlbumArtField() const { return field_.get(); }

protected:
    void DoDataLoad() override;
    void DoDataSave() override;

private:
    TZOLVQTEFrame* frame_;
    std::unique_ptr<TZOLVQTEDialogAlbumArtField> field_;
};

class TZOLVQuickTagEditorCustomMemoPage : public TZOLVQuickTagEditorCustomPage {
    ZOLV_CLASS(TZOLVQuickTagEditorCustomMemoPage, TZOLVQuickTagEditorCustomPage)
public:
    TZOLVQuickTagEditorCustomMemoPage(TZOLVQTEFrame* frame, TVUXCheckBox* checkBox);
    TZOLVQuickTagEditorEditField* Field() const { return field_.get(); }

protected:
    TZOLVQTEFrame* frame_;
    std::unique_ptr<TZOLVQuickTagEditorEditField> field_;
};

// Kind 1 the lyrics, kind 2 the cue sheet of the engine's common record.
class TZOLVQuickTagEditorMemoPage : public TZOLVQuickTagEditorCustomMemoPage {
    ZOLV_CLASS(TZOLVQuickTagEditorMemoPage, TZOLVQuickTagEditorCustomMemoPage)
public:
    TZOLVQuickTagEditorMemoPage(TZOLVQTEFrame* frame, Integer kind);
    UnicodeString GetCaption() override;
    Integer Kind() const { return kind_; }

protected:
    void DoDataLoad() override;
    void DoDataSave() override;

private:
    Integer kind_;
};

class TZOLVQuickTagEditorLogPage : public TZOLVQuickTagEditorCustomMemoPage {
    ZOLV_CLASS(TZOLVQuickTagEditorLogPage, TZOLVQuickTagEditorCustomMemoPage)
public:
    TZOLVQuickTagEditorLogPage(TZOLVQTEFrame* frame, IZOLVQuickTagEditorFileLog* log);
    UnicodeString GetCaption() override { return u"Log"; }

protected:
    void DoDataLoad() override;
    void DoDataSave() override;

private:
    ComPtr<IZOLVQuickTagEditorFileLog> log_;
};

class TZOLVQTEFrame : public TVUXLocalizableForm, public IZOLVQuickTagEditorControllerEvents {
    ZOLV_CLASS(TZOLVQTEFrame, TVUXLocalizableForm)
public:
    explicit TZOLVQTEFrame(TComponent* owner);
    ~TZOLVQTEFrame() override;
    UnicodeString GetLangSection() override { return u"QteForm"; }
    void LangChange() override;

    // The owner is asked for IZOLVQuickTagEditorDialogOwner; the mode switch grows or shrinks the
    // dialog by the apply-to row.
    void Initialize(IUnknown* owner, bool multiple);
    void UpdateControlsState();
    TZOLVQuickTagEditorController* Controller() const { return controller_.get(); }
    IZOLVQuickTagEditorDialogOwner* Owner() const { return owner_.Get(); }
    bool GetAllowEditFileName() const { return allowEditFileName_; }
    void SetAllowEditFileName(bool value);
    bool GetAllowLoadAlbumArtFromFolder() const { return allowLoadAlbumArtFromFolder_; }
    void SetAllowLoadAlbumArtFromFolder(bool value);

    // IZOLVQuickTagEditorControllerEvents
    TCustomForm* GetOwnerForm() override { return this; }
    void CreatePages() override;
    void FileIndexChanged() override;
    void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) override;
    void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName,
                     TObject* fileObject) override;

    // The tags menu: in single-file mode "All" (with more than two tag pages), then the other
    // tag pages; the first item is the default.
    void RebuildTagsMenu();
    void SelectTab(Integer index);
    // The save of the SaveTags action.
    void SaveTags();
    // Paints the information rows of the basic page.
    void PaintBasicInfo(TObject* sender);
    // The shown report of a failed save (the error dialog by default).
    std::function<void(const UnicodeString& report)> ShowSaveErrors;

    // Controls, named as the language file and the tests know them.
    TVUXPanel* pnlBackground = nullptr;
    TVUXPanel* pnlAddress = nullptr;
    TVUXLabel* lbInfo = nullptr;
    TVUXEdit* edFileName = nullptr;
    TVUXButton* Next = nullptr;
    TVUXButton* Prev = nullptr;
    TVUXButton* ExploreFolder = nullptr;
    TVUXButton* bCopyToClipBoard = nullptr;
    TVUXButton* bCopyFile = nullptr;
    TVUXButton* bAutoTag = nullptr;
    TVUXTabControl* TabControl = nullptr;
    TVUXPanel* pnlPages = nullptr;
    TVUXPanel* pnlBasicInfo = nullptr;
    TZOLVQTEMarkControl* mcMark = nullptr;
    TVUXPanel* ImagePreview = nullptr;
    TVUXCheckBox* cbCoverArt = nullptr;
    TZOLVQTEAlbumArtDisplay* adAlbumArt = nullptr;
    TVUXCheckBox* cbEmbedCover = nullptr;
    TVUXPanel* pnlMemoInfo = nullptr;
    TVUXPanel* pnlMemoToolBar = nullptr;
    TVUXCheckBox* cbLyrics = nullptr;
    TVUXButton* bMemoLoad = nullptr;
    TVUXButton* bMemoSave = nullptr;
    TVUXButton* bMemoClear = nullptr;
    TVUXMemo* edMemo = nullptr;
    TVUXPanel* pnlTagInfo = nullptr;
    TVUXPanel* pnlTagFields = nullptr;
    TVUXPanel* pnlTagBottom = nullptr;
    TVUXPanel* pnlApplyTo = nullptr;
    TVUXCheckBox* cbDeleteTag = nullptr;
    TVUXButton* bCopyTo = nullptr;
    TVUXButton* bRegistry = nullptr;
    TVUXCheckBox* cbApplyTo = nullptr;
    TVUXCheckComboBox* ccbApplyTo = nullptr;
    TVUXCheckComboBox* ccbRemoveTags = nullptr;
    TVUXPanel* pnlButtons = nullptr;
    TVUXLabel* lbReadOnly = nullptr;
    TVUXButton* bSave = nullptr;
    TVUXButton* bClose = nullptr;
    TVUXProgressBox* pbProgress = nullptr;
    TVUXPopup* pmTags = nullptr;
    TActionList* ActionList = nullptr;
    TAction* SaveTagsAction = nullptr;
    TAction* NextUp = nullptr;
    TAction* DownUp = nullptr;
    TAction* CpyFile = nullptr;
    TAction* CpyInfo = nullptr;
    TAction* JumpTo = nullptr;
    TAction* aAutoTag = nullptr;
    TAction* acRename = nullptr;
    TAction* acMemoClear = nullptr;
    TAction* acMemoSave = nullptr;
    TAction* acMemoLoad = nullptr;

    // The edit page's controls in the order of the value types (album, artist, comment, ...,
    // album gain) with their check boxes.
    struct TFieldControls {
        TQEKQuickSetMaskField Type;
        TControl* Control;
        TVUXCheckBox* CheckBox;
    };
    const std::vector<TFieldControls>& FieldControls() const { return fields_; }
    TControl* FieldControl(TQEKQuickSetMaskField type) const;

    // How the memo tool bar asks for a file (filter, folder; the name or empty) and where the
    // folder is opened (the file manager by default).
    std::function<UnicodeString(bool save, const UnicodeString& filter, const UnicodeString& folder)>
        ChooseMemoFile;
    std::function<void(const UnicodeString& fileName)> OpenFolder;

    // The designed height follows the screen's scale.
    void ChangeScale(Integer m, Integer d) override;

protected:
    void DoClose(TCloseAction& action) override;
    void DoShow() override;
    bool CanCloseByEscape() override { return true; }

private:
    void BuildAddressBar();
    void BuildBasicPanel();
    void BuildMemoPanel();
    void BuildTagPanel();
    void BuildActions();
    TVUXCheckBox* FieldCheckBox(TWinControl* parent, const char16_t* name, Integer left, Integer top,
                                Integer width);
    TVUXEdit* FieldEdit(TWinControl* parent, const char16_t* name, Integer left, Integer top, Integer width);
    void TabChanged(TObject* sender, Integer index);
    void DeleteTagClick(TObject* sender);
    void ApplyToClick(TObject* sender);
    void CopyToClick(TObject* sender);
    void TagsMenuItemClick(TObject* sender);
    void NumberKeyPress(TObject* sender, WideChar& key);
    void LinkButtonClick(TObject* sender);
    void MarkSet(TObject* sender, Integer rating);
    void AutoTagMouseDown(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
    void ActionExecute(TObject* sender);
    void MemoChange(TObject* sender);
    void UpdateMemoToolBar();
    void UpdateFileName();

    std::unique_ptr<TZOLVQuickTagEditorController> controller_;
    ComPtr<IZOLVQuickTagEditorDialogOwner> owner_;
    bool allowEditFileName_ = true;
    bool allowLoadAlbumArtFromFolder_ = true;
    bool multiple_ = false;
    Integer designedHeight_ = 0;
    std::vector<TFieldControls> fields_;
};

// The files (names with their objects) in the one dialog, starting at the index; an empty list
// frees the dialog. The owner is asked for IZOLVQuickTagEditorDialogOwner.
void QuickTagEditorExecute(TVUXStringList* files, IUnknown* owner, bool multiple, Integer fileIndex);
// The dialog while it is open, else nil.
TZOLVQTEFrame* QuickTagEditorDialog();
