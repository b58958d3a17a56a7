#pragma once
// The system's file open and save dialog as a component (TVUXFileDialog), two small skinned
// modal dialogs built in code (a one-line input query and a memo editor), and the texts the
// library's dialogs share, process-wide, replaced by the programs' localization.
//
// The file dialog runs the platform's stand-in (platform/shell/FileDialog.h: the desktop portal,
// else a GTK dialog) as a modal loop: the owner is disabled and messages keep flowing. Both
// wrappers (the item-based and the classic one) map onto it; tests replace the run.
//
// Threading: main thread only.

#include "platform/rtl/Sets.h"
#include "platform/rtl/System.h"
#include "platform/shell/FileDialog.h"
#include "runtime/controls/VUX.Editors.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.Classes.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TPopupMenu;
class TStrings;
class TVUXButton;
class TVUXEdit;
class TVUXLabel;
class TVUXMemo;

extern UnicodeString acLangButtonOK;               // "OK"
extern UnicodeString acLangButtonCancel;           // "Cancel"
extern UnicodeString acLangFolderBrowserCaption;   // "Browse Folder"
extern UnicodeString acLangFolderBrowserRecursive; // "With SubFolders"

// ---- File dialog ---------------------------------------------------------------------------

enum TVUXFileDialogOption {
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofNoValidate,
    ofAllowMultiSelect,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden,
};
using TVUXFileDialogOptions = TSet<TVUXFileDialogOption>;

// The classic dialog's flag and the item-based dialog's option each option stands for (0: none).
DWORD vuxFileDialogClassicFlag(TVUXFileDialogOption option);
DWORD vuxFileDialogItemOption(TVUXFileDialogOption option);
DWORD vuxFileDialogClassicFlags(TVUXFileDialogOptions options);
DWORD vuxFileDialogItemOptions(TVUXFileDialogOptions options);

class TVUXFileDialog;

// One run of a dialog.
class TVUXFileDialogCustomWrapper : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXFileDialogCustomWrapper, TVUXUnknownObject)
public:
    TVUXFileDialogCustomWrapper(HWND ownerWindow, TVUXFileDialog* dialog, bool saveDialog);
    virtual bool Execute() = 0;

    TVUXFileDialog* Dialog() const { return dialog_; }
    HWND ParentWnd() const { return parentWnd_; }
    bool SaveDialog() const { return saveDialog_; }
    const UnicodeString& DefaultExts() const { return defaultExts_; }

protected:
    // The filter's masks without their "*.", joined by ";" (save dialogs only).
    void PopulateDefaultExts();
    // Runs the stand-in; false (Files left empty) when it failed or was cancelled.
    bool RunStandIn(const shell::FileDialogRequest& request);

private:
    TVUXFileDialog* dialog_;
    HWND parentWnd_;
    bool saveDialog_;
    UnicodeString defaultExts_;
};

class TVUXFileDialogOldStyleWrapper : public TVUXFileDialogCustomWrapper {
    ZOLV_CLASS(TVUXFileDialogOldStyleWrapper, TVUXFileDialogCustomWrapper)
public:
    using TVUXFileDialogCustomWrapper::TVUXFileDialogCustomWrapper;
    bool Execute() override;

    // The filter with every "|" a zero character and one zero appended.
    static UnicodeString AllocFilterStr(const UnicodeString& filter);
    // The classic dialog's result buffer (zero-terminated texts) as full names: a multi-selection
    // is the folder, then the files up to an empty text.
    static void GetFileNames(const UnicodeString& buffer, bool multiSelect, TVUXStringList* list);
    DWORD PrepareFlags() const;
};

class TVUXFileDialogVistaStyleWrapper : public TVUXFileDialogCustomWrapper {
    ZOLV_CLASS(TVUXFileDialogVistaStyleWrapper, TVUXFileDialogCustomWrapper)
public:
    using TVUXFileDialogCustomWrapper::TVUXFileDialogCustomWrapper;
    bool Execute() override;

    // The request the dialog's state makes (title, folder, name, options, file types).
    virtual void Initialize(shell::FileDialogRequest& request);
    virtual void InitializeFilter(shell::FileDialogRequest& request);
};

// "Title|*.a;*.b|Title|*.c" as (description, mask) pairs; an odd last part is a description
// with an empty mask.
std::vector<std::pair<UnicodeString, UnicodeString>> vuxSplitFileFilter(const UnicodeString& filter);

class TVUXFileDialog : public TComponent {
    ZOLV_CLASS(TVUXFileDialog, TComponent)
public:
    explicit TVUXFileDialog(TComponent* owner);
    ~TVUXFileDialog() override;

    virtual std::unique_ptr<TVUXFileDialogCustomWrapper> CreateWrapper(bool saveDialog, HWND ownerWindow);
    // Runs the dialog as a modal loop; true when files were chosen.
    virtual bool Execute(bool saveDialog, HWND ownerWindow = nullptr);
    // The selected filter's first extension in place of a filtered one, or appended.
    UnicodeString AutoExtension(const UnicodeString& fileName) const;

    const UnicodeString& Filter() const { return filter_; }
    void SetFilter(const UnicodeString& value) { filter_ = value; }
    Integer FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(Integer value) { filterIndex_ = value; }
    TVUXFileDialogOptions Options() const { return options_; }
    void SetOptions(TVUXFileDialogOptions value) { options_ = value; }
    bool SaveDialogAutoExt() const { return saveDialogAutoExt_; }
    void SetSaveDialogAutoExt(bool value) { saveDialogAutoExt_ = value; }
    const UnicodeString& Title() const { return title_; }
    void SetTitle(const UnicodeString& value) { title_ = value; }
    const UnicodeString& FileName() const { return fileName_; }
    // Clears InitialDir.
    void SetFileName(const UnicodeString& value);
    const UnicodeString& InitialDir() const { return initialDir_; }
    // Clears FileName.
    void SetInitialDir(const UnicodeString& value);
    TVUXStringList* Files() const { return files_.get(); }

    // How the stand-in is run (tests script it); nil restores the real dialog.
    using TRunner =
        std::function<shell::FileDialogOutcome(const shell::FileDialogRequest&, shell::FileDialogResult&)>;
    static TRunner SetRunner(TRunner runner);

private:
    friend class TVUXFileDialogCustomWrapper;
    UnicodeString filter_;
    Integer filterIndex_ = 0;
    TVUXFileDialogOptions options_{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing};
    bool saveDialogAutoExt_ = false;
    UnicodeString title_;
    UnicodeString fileName_;
    UnicodeString initialDir_;
    std::unique_ptr<TVUXStringList> files_;
};

// ---- Input and memo dialogs -------------------------------------------------------------------

// Enter confirms and Escape cancels (as dialog keys); Ctrl+Enter confirms after the shortcuts.
class TVUXDialogFrame : public TVUXForm {
    ZOLV_CLASS(TVUXDialogFrame, TVUXForm)
public:
    using TVUXForm::TVUXForm;
    void Dispatch(TMessage& message) override;

protected:
    HWND OwnerWindow() override;
};

class TVUXInputQueryDialog : public TVUXDialogFrame {
    ZOLV_CLASS(TVUXInputQueryDialog, TVUXDialogFrame)
public:
    explicit TVUXInputQueryDialog(TComponent* owner);

    TVUXLabel* Prompt() const { return prompt_; }
    TVUXEdit* Edit() const { return edit_; }
    TVUXButton* OkButton() const { return ok_; }
    TVUXButton* CancelButton() const { return cancel_; }

private:
    TVUXLabel* prompt_ = nullptr;
    TVUXEdit* edit_ = nullptr;
    TVUXButton* ok_ = nullptr;
    TVUXButton* cancel_ = nullptr;
};

class TVUXMemoEditDialog : public TVUXDialogFrame {
    ZOLV_CLASS(TVUXMemoEditDialog, TVUXDialogFrame)
public:
    explicit TVUXMemoEditDialog(HWND ownerWindow);

    TVUXMemo* Memo() const { return memo_; }
    TVUXButton* OkButton() const { return ok_; }
    TVUXButton* CancelButton() const { return cancel_; }
    // The client size the next memo dialog opens with (the last one's when it closed).
    static TSize RememberedSize();
    static void SetRememberedSize(TSize size);

private:
    TVUXMemo* memo_ = nullptr;
    TVUXButton* ok_ = nullptr;
    TVUXButton* cancel_ = nullptr;
};

// The whole text selected.
bool WideInputQuery(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value,
                    TComponent* owner = nullptr);
bool WideInputQuery(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value,
                    const TVUXTextSelection& selection, TComponent* owner = nullptr);
// Digits only; on OK the value is the text's number, 0 when it is none.
bool WideInputQuery(const UnicodeString& caption, const UnicodeString& prompt, Integer& value,
                    TComponent* owner = nullptr);
bool WideMemoEditBox(const UnicodeString& caption, const UnicodeString& okCaption,
                     const UnicodeString& cancelCaption, TStrings* lines, TPopupMenu* popupMenu = nullptr,
                     HWND ownerWindow = nullptr);
