#pragma once
// The tree view filled with the folders of the shell namespace (VUX.Shell): "Computer" at the
// top, holding the home folder, the XDG user folders (music first), the file system root, the
// mounted volumes and the Trash; below them the file-system folders, loaded when a node is
// first expanded or searched. Hidden folders follow the ShowHidden option.
//
// Folders that cannot be listed are reported through OnReadError (the node is left without
// children). A symbolic link back to a folder above it is shown but never opened, so walks
// over the tree (searches, expand-all) end. Deleting (the Delete key) moves the selected folder
// to the Trash; places cannot be deleted. The desktop's own context menus do not exist here:
// InvokeSystemContext does nothing.
//
// Main thread only.

#include "runtime/controls/VUX.TreeView.h"
#include "runtime/foundation/VUX.Shell.h"

#include "platform/rtl/System.h"

#include <memory>

// The default name and the caption of a new folder: "New Folder".
extern UnicodeString acShellNewFolder;

class TVUXShellTreeView;

class TVUXShellTreeViewOptions : public TPersistent {
    ZOLV_CLASS(TVUXShellTreeViewOptions, TPersistent)
public:
    explicit TVUXShellTreeViewOptions(TVUXShellTreeView* tree) : tree_(tree) {}
    void Assign(TPersistent* source) override;

    TVUXBooleanValue ShowHidden() const { return showHidden_; }
    // A different value refreshes the tree.
    void SetShowHidden(TVUXBooleanValue value);
    // bvDefault: the desktop's own setting (ShellShowHiddenByDefault).
    bool GetShowHiddenActual() const;
    bool SystemContext() const { return systemContext_; }
    void SetSystemContext(bool value) { systemContext_ = value; }

private:
    TVUXShellTreeView* tree_;
    TVUXBooleanValue showHidden_ = bvDefault;
    bool systemContext_ = false;
};

// Data is the node's TVUXShellFolder (freed with the node), Path the folder's path with a
// trailing delimiter, SubNodeState -1 while sub-folders wait to be loaded.
class TVUXShellTreeViewNode : public TVUXTreeViewNode {
    ZOLV_CLASS(TVUXShellTreeViewNode, TVUXTreeViewNode)
public:
    using TVUXTreeViewNode::TVUXTreeViewNode;
    bool HasSubNodes() override;
    void SubNodesNeeded() override;
    TVUXShellFolder* Folder() const { return static_cast<TVUXShellFolder*>(Data); }

    // A symbolic link to this folder or one above it: listed, never opened.
    bool LoopsBack = false;
};

class TVUXShellTreeViewPainter : public TVUXTreeViewPainter {
    ZOLV_CLASS(TVUXShellTreeViewPainter, TVUXTreeViewPainter)
public:
    using TVUXTreeViewPainter::TVUXTreeViewPainter;
    // Only indexes above 0, from the system's small icons, transparent.
    void DrawNodeImage(TCanvas* canvas, const TRect& r, TVUXTreeViewNode* node) override;
};

// Path: the folder that could not be listed; Reason: why, in the system's words.
using TVUXShellTreeViewReadErrorEvent = TDelegate<void(
    TObject* Sender, TVUXTreeViewNode* Node, const UnicodeString& Path, const UnicodeString& Reason)>;

class TVUXShellTreeView : public TVUXTreeView {
    ZOLV_CLASS(TVUXShellTreeView, TVUXTreeView)
public:
    explicit TVUXShellTreeView(TComponent* owner);
    ~TVUXShellTreeView() override;

    // With a window: everything loaded anew, the selected path selected again.
    void Refresh() override;
    // Without trailing delimiter, compared as Linux compares names (with case). Selected at once
    // when the window exists, else when it is made; a path that cannot be found changes nothing.
    void SetSelectedPath(const UnicodeString& path);
    const UnicodeString& GetSelectedPath() const { return selectedPath_; }
    // By the captions (the tree's SetPath), then scrolled to the top.
    void SelectPathByName(const UnicodeString& path);
    void SelectPathByPIDL(LPCITEMIDLIST list);
    // The node's path with its trailing delimiter; empty for none.
    UnicodeString GetFullPath(TVUXTreeViewNode* node) const;
    TVUXShellFolder* GetSelectedShellFolder() const;
    // Asks for the name (the skinned input dialog), then DoCreateDirectory.
    void CreateDirectory(const UnicodeString& name);
    // Under the selected folder, named uniquely ("name", "name (1)", ...), then selected.
    virtual void DoCreateDirectory(const UnicodeString& name);
    virtual void DoRebuildItems(TVUXTreeViewNode* node);
    virtual void PopulateChildren(TVUXTreeViewNode* node);
    TVUXTreeViewNode* AddFolderNode(LPCITEMIDLIST item, TVUXTreeViewNode* parent);
    TVUXTreeViewNode* FindNodeByPIDL(LPCITEMIDLIST list, TVUXTreeViewNode* parent);
    void InvokeSystemContext();
    void MakeSelectedTop();
    DWORD GetObjectFlags() const;

    TVUXShellTreeViewOptions* Options() const { return options_.get(); }
    void SetOptions(TVUXShellTreeViewOptions* value) { options_->Assign(value); }
    // The last folder that could not be listed, and why (empty when none).
    const UnicodeString& LastReadErrorPath() const { return lastErrorPath_; }
    const UnicodeString& LastReadError() const { return lastError_; }

    TVUXShellTreeViewReadErrorEvent OnReadError;

    TVUXTreeViewNodeClass GetNodeClass() const override;
    std::unique_ptr<TVUXTreeViewPainter> CreatePainter() override;
    void DoDestroyNode(TVUXTreeViewNode* node) override;
    void DoSelectionChanged(TVUXTreeViewNode* node) override;
    void KeyDown(Word& key, TShiftState shift) override;

protected:
    void CreateWnd() override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    virtual void DoReadError(TVUXTreeViewNode* node, const UnicodeString& path, const UnicodeString& reason);

private:
    UnicodeString selectedPath_;
    std::unique_ptr<TVUXShellTreeViewOptions> options_;
    // Sized like the system's small icons; the icons themselves are drawn from the system list.
    std::unique_ptr<TCustomImageList> images_;
    UnicodeString lastErrorPath_, lastError_;
};
