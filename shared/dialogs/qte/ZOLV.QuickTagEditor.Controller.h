#pragma once
// The logic behind the quick tag editor, apart from any window: the files to edit, the tag
// editor engine over the current one, the registered pages, saving one file or many at once,
// auto-tag templates, renaming and letter case. The owner gives the window side through the
// events interface; the dialog and the advanced tag editor drive the same controller.
//
// Threading: the main thread.

#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Core.h"

#include <functional>
#include <memory>

class TCustomForm;
class TVUXProgressBox;
class TVUXStringList;
class TZOLVQuickTagEditorAlbumArtDisplayMenu;
class TZOLVQuickTagEditorChangeCaseMenu;
class TZOLVQuickTagEditorEditFieldContextMenu;

class IZOLVQuickTagEditorControllerEvents {
public:
    virtual ~IZOLVQuickTagEditorControllerEvents() = default;
    // The window that owns dialogs and message boxes (none, as by default: no window).
    virtual TCustomForm* GetOwnerForm() { return nullptr; }
    // Builds and registers (RegisterPage) the pages of the file just loaded.
    virtual void CreatePages() = 0;
    virtual void FileIndexChanged() = 0;
    // The tags of a file were saved.
    virtual void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) = 0;
    virtual void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName,
                             TObject* fileObject) = 0;
};

class TZOLVQuickTagEditorController : public TObject {
    ZOLV_CLASS(TZOLVQuickTagEditorController, TObject)
public:
    explicit TZOLVQuickTagEditorController(IZOLVQuickTagEditorControllerEvents* events);
    ~TZOLVQuickTagEditorController() override;

    // Clamped to the list; nothing happens without files.
    void FileLoad(Integer index);
    void FileReload() { FileLoad(fileIndex_); }
    Integer GetFileIndex() const { return fileIndex_; }
    void SetFileIndex(Integer index);
    // File names, each with an object of the caller's handed back in the events.
    TVUXStringList* Files() const { return files_.get(); }
    UnicodeString GetFileName() const;
    TObject* GetFileObject() const;

    bool GetMultipleMode() const { return editor_->GetMultipleMode(); }
    void SetMultipleMode(bool value);

    // Frees the pages; an owner whose controls go first calls it before freeing them.
    void ClearPages();
    void RegisterPage(std::unique_ptr<TZOLVQuickTagEditorCustomPage> page);
    Integer GetPageCount() const { return pages_.Count(); }
    TZOLVQuickTagEditorCustomPage* GetPages(Integer index) const { return pages_.Get(index); }
    Integer GetActivePageIndex() const { return activePageIndex_; }
    void SetActivePageIndex(Integer index);
    TZOLVQuickTagEditorCustomPage* GetActivePage() const;
    TQEKQuickSetMask* GetActivePageMask() const;

    TCustomForm* GetOwnerForm() const { return events_ ? events_->GetOwnerForm() : nullptr; }
    bool GetCanEdit() const;
    // Why the loaded file's tags cannot be saved, for the user; empty when they can (or no
    // file is loaded).
    UnicodeString GetReadOnlyReason() const;
    bool GetCanAutoTag() const;
    bool GetCanChangeAlbumArt() const { return editor_->GetCanEditAlbumArt(); }
    bool GetCanJumpBack() const;
    bool GetCanJumpNext() const;

    // A user edit (not one made while a page loads) drops the chosen case mode.
    void HandlerEditChange(TObject* sender);
    void ChangeCase(TQEKEditorCaseMode mode);
    // Single-file mode only: a copy of the active page's values into the mask, or into every
    // page without one.
    void AssignActivePageDataTo(TQEKQuickSetMask* mask);
    // Applies the template to the current file's name; false when it gave nothing. The
    // template dialog runs first when asked or when there is no template yet (cancelling it ends
    // here).
    bool ExecuteAutoTag(bool showDialog = false);
    // Moves the current file; a message for the user when it failed, else empty.
    UnicodeString Rename(const UnicodeString& newFileName);
    // Asks for the new name (message 9 as title, 2 as prompt, the name part selected) and
    // renames; a failure is shown in an error box. False when cancelled or failed.
    bool ExecuteRenameDialog();

    // The file manager's statistics of the current file, read at each load.
    const TZOLVFileStatistics& GetStatistics() const { return statistics_; }
    bool GetStatisticsValid() const { return statisticsValid_; }
    // Stores the rating mark (0..5) for the file; the statistics take it when that worked.
    bool ChangeMark(Integer rating);
    // The clipboard text of the mixed record, or the file itself.
    void CopyFileInfoToClipboard();
    void CopyFileToClipboard();

    TZOLVQuickTagEditorAlbumArtDisplayMenu* AlbumArtMenu() const { return albumArtMenu_.get(); }
    TZOLVQuickTagEditorChangeCaseMenu* ChangeCaseMenu() const { return changeCaseMenu_.get(); }
    TZOLVQuickTagEditorEditFieldContextMenu* EditFieldMenu() const { return editFieldMenu_.get(); }
    // The owner's progress box, shown while saving (optional, not owned).
    TVUXProgressBox* ProgressBox = nullptr;

    // The dialogs the controller shows: the template dialog (true on OK), the rename box
    // (caption, prompt, the name in and out, the selection; true on OK) and an error box.
    std::function<bool(HWND owner, TQEKAutoTag* autoTag)> AutoTagDialog;
    std::function<bool(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& name,
                       Integer selStart, Integer selLength)>
        InputName;
    std::function<void(const UnicodeString& text)> ShowError;
    // Empty when every file was written, else one message per failed file, separated by an
    // empty line.
    UnicodeString SaveChanges();
    void UpdateLocalizations() { pages_.UpdateLocalizations(); }

    TQEKAutoTag* AutoTag() const { return autoTag_.get(); }
    TQEKEditor* Editor() const { return editor_.get(); }

    // Tag names, each followed by ';'.
    UnicodeString ApplyToTagNames;
    bool ApplyToTags = false;
    UnicodeString RemoveTagNames;
    bool RemoveTags = false;

private:
    void EditorSavingBegin(TObject* sender);
    void EditorSavingEnd(TObject* sender);
    void EditorFileSavingBegin(TObject* sender);
    void EditorSavingProgress(TObject* sender, float progress, bool& canContinue);
    void EditorFileRenamed(TObject* sender, const UnicodeString& oldName, const UnicodeString& newName);
    void EditorSavingFails(TObject* sender, const UnicodeString& fileName);
    void EditorFileSavingDone(TObject* sender);

    Integer activePageIndex_ = -1;
    std::unique_ptr<TQEKAutoTag> autoTag_;
    std::unique_ptr<TQEKEditor> editor_;
    IZOLVQuickTagEditorControllerEvents* events_;
    Integer fileIndex_ = -1;
    std::unique_ptr<TVUXStringList> files_;
    TZOLVQuickTagEditorCustomPages pages_;
    std::vector<UnicodeString>* failures_ = nullptr;
    TZOLVFileStatistics statistics_;
    bool statisticsValid_ = false;
    std::unique_ptr<TZOLVQuickTagEditorAlbumArtDisplayMenu> albumArtMenu_;
    std::unique_ptr<TZOLVQuickTagEditorChangeCaseMenu> changeCaseMenu_;
    std::unique_ptr<TZOLVQuickTagEditorEditFieldContextMenu> editFieldMenu_;
};
