#pragma once
// The library's own folder picker: a skinned modal form around the shell tree view that returns
// one folder, or several checked folders each with a recursive flag, optionally with a check box
// for sub-folders and a field for typing a path. One dialog at a time per process; the bounds
// the user gave the last one are kept for the next (for the process's life, not stored).
//
// Threading: main thread only.

#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/Sets.h"

#include <memory>

class TVUXButton;
class TVUXCheckBox;
class TVUXEdit;
class TVUXLabel;

enum TVUXShellSelectOption { ssoRecursive, ssoMultiPath, ssoCustomPath };
using TVUXShellSelectOptions = TSet<TVUXShellSelectOption, Byte>;

class TVUXShellTreePaths : public TObject {
    ZOLV_CLASS(TVUXShellTreePaths, TObject)
public:
    TVUXShellTreePaths();
    ~TVUXShellTreePaths() override;

    // Appends without looking for duplicates.
    void Add(const UnicodeString& path, bool recursive);
    // Copies the paths and their flags; nil leaves the set empty.
    virtual void Assign(const TVUXShellTreePaths* source);
    virtual void Clear();
    // Checks the folders of the set in the tree: a recursive entry with its sub-folders (when the
    // tree checks children), a non-recursive one alone.
    virtual void RestoreTo(TVUXShellTreeView* tree);
    // Adds the checked folders that exist: one without loaded sub-folders stands for itself and
    // everything below (recursive); one with loaded sub-folders is added alone and its checked
    // sub-folders follow. With nothing checked, the selected folder, recursive.
    virtual void StoreFrom(TVUXShellTreeView* tree);
    // Some stored path begins with the path, or the path begins with a stored one (case ignored).
    bool ContainsPathPart(const UnicodeString& path) const;
    // A new list of the paths, owned by the caller.
    std::unique_ptr<TVUXStringList> CreatePathList() const;

    Integer GetCount() const { return paths_->GetCount(); }
    UnicodeString GetPath(Integer index) const { return paths_->GetString(index); }
    bool GetRecursive(Integer index) const;
    void SetRecursive(Integer index, bool value);

private:
    void StoreNode(TVUXTreeViewNode* node, bool& anyChecked);

    std::unique_ptr<TVUXStringList> paths_; // object slot: the recursive flag (0 or 1)
};

// The dialog form; acShellSelectPath makes and frees it.
class TVUXShellFolderBrowser : public TVUXDialogFrame {
    ZOLV_CLASS(TVUXShellFolderBrowser, TVUXDialogFrame)
public:
    TVUXShellFolderBrowser(HWND ownerWindow, TVUXShellSelectOptions options);
    ~TVUXShellFolderBrowser() override;
    void Dispatch(TMessage& message) override;
    // Enter confirms and Escape cancels from anywhere in the form.
    bool IsShortCut(TWMKey& message) override;

    TVUXShellTreeView* Tree() const { return tree_; }
    TVUXCheckBox* CheckBox() const { return check_; }
    TVUXEdit* PathEdit() const { return edit_; }
    TVUXButton* NewFolderButton() const { return newFolder_; }
    TVUXButton* OkButton() const { return ok_; }
    TVUXButton* CancelButton() const { return cancel_; }
    // Shows why a folder could not be opened.
    TVUXLabel* StatusLabel() const { return status_; }
    const TRect& ShownBounds() const { return shownBounds_; }
    // The check box's state reaches the tree (its children follow a checked folder).
    void CheckBoxClick(TObject* sender);

protected:
    // The controls keep a 7-pixel margin inside the client area.
    void Resize() override;

private:
    void LayoutControls();
    void TreeSelect(TObject* sender, TVUXTreeViewNode* node);
    void EditChange(TObject* sender);
    void NewFolderClick(TObject* sender);
    void ReadError(TObject* sender, TVUXTreeViewNode* node, const UnicodeString& path,
                   const UnicodeString& reason);

    TVUXShellTreeView* tree_ = nullptr;
    TVUXCheckBox* check_ = nullptr;
    TVUXEdit* edit_ = nullptr;
    TVUXButton* newFolder_ = nullptr;
    TVUXButton* ok_ = nullptr;
    TVUXButton* cancel_ = nullptr;
    TVUXLabel* status_ = nullptr;
    bool syncing_ = false;
    TRect shownBounds_;
};

// The full form: fills paths (added to what it holds); true when confirmed and at least one path
// resulted. False at once while another browse dialog is open.
bool acShellSelectPath(const UnicodeString& path, TVUXShellTreePaths* paths, bool& recursive,
                       HWND ownerWindow, TVUXShellSelectOptions options);
// With the sub-folders check box: path becomes the first chosen folder.
bool acShellSelectPath(UnicodeString& path, bool& recursive, HWND ownerWindow);
bool acShellSelectPath(UnicodeString& path, HWND ownerWindow);
// The chosen folder, or the given path when the dialog was cancelled or refused.
UnicodeString acShellSelectPathEx(const UnicodeString& path, HWND ownerWindow);
bool acShellIsDialogActive();
