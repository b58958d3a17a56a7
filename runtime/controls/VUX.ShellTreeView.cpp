/*
 * Fills a tree view with shell folders, one level at a time. Refresh drops all nodes and lets
 * PopulateChildren add the single desktop node; a SubNodeState of -1 then marks a node whose
 * children are still to be read, and SubNodesNeeded reads them through DoRebuildItems on demand. A
 * node's Data pointer owns its TVUXShellFolder until DoDestroyNode frees it. Selection runs both
 * ways over selectedPath_: SetSelectedPath turns a path into a PIDL and walks down the tree to it,
 * DoSelectionChanged writes back the path of the node selected. Before the window exists only the
 * path is stored, and CreateWnd applies it.
 */
#include "runtime/controls/VUX.ShellTreeView.h"

#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/shell/ShellApi.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinInput.h"

#include <filesystem>
#include <system_error>

UnicodeString acShellNewFolder = u"New Folder";

ZOLV_PUBLISHED(TVUXShellTreeViewOptions,
               rtl::Prop(u"ShowHidden", &TVUXShellTreeViewOptions::ShowHidden,
                         &TVUXShellTreeViewOptions::SetShowHidden)
                   .Default(bvDefault),
               rtl::Prop(u"SystemContext", &TVUXShellTreeViewOptions::SystemContext,
                         &TVUXShellTreeViewOptions::SetSystemContext)
                   .Default(false))
ZOLV_CLASS_IMPL(TVUXShellTreeViewNode)
ZOLV_CLASS_IMPL(TVUXShellTreeViewPainter)
ZOLV_CLASS_IMPL(TVUXShellTreeView)

namespace vuxshelltree {

namespace fs = std::filesystem;

constexpr Word kKeyF5 = 0x74;

// Paths are held in UTF-16, while file names on Linux are plain bytes, so each path is turned into
// UTF-8 before std::filesystem sees it.
fs::path Native(const UnicodeString& path) {
    return fs::path(rtl::Utf16ToUtf8(path));
}

// Strips every slash at the end but leaves a lone one: "/home/a//" gives "/home/a", "/" stays "/",
// and an empty path stays empty. Node paths end with a delimiter and selectedPath_ does not, so
// both go through here before they are compared.
UnicodeString WithoutTrailingDelimiter(const UnicodeString& path) {
    UnicodeString p = path;
    while (p.size() > 1 && p.back() == u'/')
        p.pop_back();
    return p;
}

// Whether the folder holds a folder worth an expand button. A folder that cannot be read says
// yes: opening it is how the user learns why.
bool HasSubFolders(const UnicodeString& path, bool hidden) {
    std::error_code ec;
    fs::directory_iterator it(Native(path), ec);
    if (ec) return true;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return true;
        const std::string name = it->path().filename().string();
        // A folder that holds nothing but ".cache" gets no expand button while hidden folders are
        // off.
        if (!hidden && !name.empty() && name[0] == '.') continue;
        std::error_code typeError;
        // is_directory follows links, so a link to a folder counts. The separate error code keeps
        // one bad entry, such as a dangling link, from ending the scan.
        if (it->is_directory(typeError)) return true;
    }
    return false;
}

// A link that names the folder itself or a folder above it in the tree.
bool LinksBack(const UnicodeString& path, TVUXTreeViewNode* parent) {
    // The path must come without a trailing slash, as with one the system looks at the target and
    // no longer sees a link. AddFolderNode therefore passes the folder's own path and not
    // node->Path.
    std::error_code ec;
    if (!fs::is_symlink(Native(path), ec)) return false;
    for (TVUXTreeViewNode* n = parent; n; n = n->GetParent()) {
        // The "Computer" node has no path, so there is nothing on disk to compare with.
        if (n->Path.empty()) continue;
        std::error_code same;
        // equivalent compares the files behind both names, not the spelling: a link /home/a/loop
        // to /home/a matches at the node "/home/a/". If the check fails, the walk goes on with the
        // next parent.
        if (fs::equivalent(Native(path), Native(n->Path), same)) return true;
    }
    return false;
}

// Why a folder cannot be listed, as the system says it.
UnicodeString ReadFailure(const UnicodeString& path) {
    // The shell enumeration gives only an HRESULT, so the folder is opened once more to get the
    // system's own words. Should that opening succeed, the fixed sentence is returned.
    std::error_code ec;
    fs::directory_iterator it(Native(path), ec);
    return rtl::Utf8ToUtf16(ec ? ec.message() : std::string("the folder cannot be listed"));
}

// A folder name the user typed as one part of a path: no separators, no "." or "..".
UnicodeString OneFolderName(const UnicodeString& name) {
    UnicodeString out;
    for (WideChar c : name)
        out += c == u'/' || c == 0 ? u'_' : c;
    // Trimming comes before the tests, so " .. " is caught as well and becomes the default name. A
    // name such as "a/b" turns into "a_b".
    out = WideTrim(out);
    return out.empty() || out == u"." || out == u".." ? acShellNewFolder : out;
}

} // namespace vuxshelltree

// ---- Options ----

void TVUXShellTreeViewOptions::Assign(TPersistent* source) {
    // tree_ is not copied: the options stay tied to their own tree. ShowHidden goes through its
    // setter, so a different value reloads that tree.
    if (auto* o = dynamic_cast<TVUXShellTreeViewOptions*>(source)) {
        systemContext_ = o->systemContext_;
        SetShowHidden(o->showHidden_);
        return;
    }
    TPersistent::Assign(source);
}

void TVUXShellTreeViewOptions::SetShowHidden(TVUXBooleanValue value) {
    // The stored values are compared, not their effect: going from bvDefault to bvTrue reloads the
    // tree even where the desktop already shows hidden folders.
    if (showHidden_ == value) return;
    showHidden_ = value;
    if (tree_) tree_->Refresh();
}

bool TVUXShellTreeViewOptions::GetShowHiddenActual() const {
    return showHidden_ == bvTrue || (showHidden_ == bvDefault && ShellShowHiddenByDefault());
}

// ---- Nodes ----

bool TVUXShellTreeViewNode::HasSubNodes() {
    // -1 answers yes before anything was read. Once loaded the real count decides, so a folder
    // that turned out unreadable or empty answers no from then on.
    return SubNodeState == -1 || GetCount() > 0;
}

void TVUXShellTreeViewNode::SubNodesNeeded() {
    auto* tree = dynamic_cast<TVUXShellTreeView*>(GetTreeView());
    if (!tree || SubNodeState != -1) return;
    // Done before the loading, so a search inside it does not load again.
    SubNodeState = 0;
    const rtl::UpdateScope update(*tree);
    tree->DoRebuildItems(this);
}

void TVUXShellTreeViewPainter::DrawNodeImage(TCanvas* canvas, const TRect& r, TVUXTreeViewNode* node) {
    if (node->ImageIndex <= 0) return;
    if (HIMAGELIST list = ShellGetSystemImageList())
        ImageList_Draw(list, node->ImageIndex, canvas->Handle(), r.Left, r.Top, ILD_TRANSPARENT);
}

// ---- Tree ----

TVUXShellTreeView::TVUXShellTreeView(TComponent* owner)
    : TVUXTreeView(owner), options_(std::make_unique<TVUXShellTreeViewOptions>(this)),
      images_(std::make_unique<TCustomImageList>(16, 16)) {
    // 16 by 16 stays the size when there is no system image list.
    int cx = 16, cy = 16;
    if (HIMAGELIST list = ShellGetSystemImageList()) ImageList_GetIconSize(list, &cx, &cy);
    images_->SetSize(cx, cy);
}

TVUXShellTreeView::~TVUXShellTreeView() {
    // The folders go with the nodes while this class's hooks still run.
    FreeNodes();
    // images_ is destroyed before the base class, which must not keep a pointer to it.
    SetImgList(nullptr);
}

// AddFolderNode casts new nodes to TVUXShellTreeViewNode without a check and relies on this class
// being used.
TVUXTreeViewNodeClass TVUXShellTreeView::GetNodeClass() const {
    return &TreeViewCreateNode<TVUXShellTreeViewNode>;
}

std::unique_ptr<TVUXTreeViewPainter> TVUXShellTreeView::CreatePainter() {
    return std::make_unique<TVUXShellTreeViewPainter>(this);
}

// Refresh does nothing without a handle, so this is where the tree is first filled. A path stored
// earlier by SetSelectedPath gets selected here too.
void TVUXShellTreeView::CreateWnd() {
    TVUXTreeView::CreateWnd();
    SetImgList(images_.get());
    Refresh();
}

void TVUXShellTreeView::Refresh() {
    if (!HandleAllocated()) return;
    BeginUpdate();
    // The path is copied and then cleared because SetSelectedPath returns at once for an equal
    // path; without the clearing nothing would be selected again.
    const UnicodeString kept = selectedPath_;
    selectedPath_.clear();
    {
        // Ends the update even if loading throws, and before the path is selected.
        const rtl::ScopeExit cleanUp([&] { EndUpdate(); });
        Clear();
        PopulateChildren(GetRoot());
    }
    SetSelectedPath(kept);
    Invalidate();
}

void TVUXShellTreeView::DoDestroyNode(TVUXTreeViewNode* node) {
    // The base class goes first, while Data still points to a living folder.
    TVUXTreeView::DoDestroyNode(node);
    delete static_cast<TVUXShellFolder*>(node->Data);
    node->Data = nullptr;
}

// AddFolderNode passes the same hidden setting to HasSubFolders, so expand buttons agree with what
// loading will list.
DWORD TVUXShellTreeView::GetObjectFlags() const {
    return SHCONTF_FOLDERS | (options_->GetShowHiddenActual() ? SHCONTF_INCLUDEHIDDEN : 0);
}

// SubNodeState is left alone. Callers see to it that it is no longer -1, or a later SubNodesNeeded
// would load the same children again.
void TVUXShellTreeView::DoRebuildItems(TVUXTreeViewNode* node) {
    node->Clear();
    PopulateChildren(node);
}

void TVUXShellTreeView::PopulateChildren(TVUXTreeViewNode* node) {
    const TCursor cursor = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    BeginUpdate();
    try {
        if (node == GetRoot()) {
            // The desktop, here "Computer", is the one top node.
            LPITEMIDLIST desktop = TPIDLHelper::GetDesktopPIDL();
            auto folder = std::make_unique<TVUXShellFolder>(nullptr, desktop);
            TPIDLHelper::DisposePIDL(desktop);
            TVUXTreeViewNode* top = TVUXTreeViewModel::AddNode(GetRoot(), folder->GetDisplayName());
            top->ImageIndex = folder->GetImageIndex();
            // Ownership passes to the node here; until then the unique_ptr frees the folder if
            // something throws. Path stays empty, which keeps this node out of deleting and
            // creating folders.
            top->Data = folder.release();
            // Has to be set before the node is expanded, since expanding loads only nodes in state
            // -1.
            top->SubNodeState = -1;
            top->SetExpanded(tvnfExpanded, true);
        } else if (auto* shellNode = dynamic_cast<TVUXShellTreeViewNode*>(node);
                   shellNode && shellNode->Folder()) {
            TVUXShellFolder* folder = shellNode->Folder();
            ComPtr<IEnumIDList> items;
            // Starts as a failure, so a folder without an IShellFolder ends up in the error
            // branch.
            HRESULT hr = E_FAIL;
            if (IShellFolder* sf = folder->ShellFolder())
                hr = sf->EnumObjects(HandleAllocated() ? Handle() : nullptr, GetObjectFlags(), items.Out());
            // A call can succeed and still hand out no enumerator, hence the second test before
            // Next is called.
            if (FAILED(hr) || !items) {
                DoReadError(node, folder->GetPath(), vuxshelltree::ReadFailure(folder->GetPath()));
            } else {
                LPITEMIDLIST item = nullptr;
                ULONG fetched = 0;
                while (items->Next(1, &item, &fetched) == S_OK && item) {
                    AddFolderNode(item, node);
                    TPIDLHelper::DisposePIDL(item);
                }
                node->Sort(
                    [](TVUXTreeViewNode* a, TVUXTreeViewNode* b) {
                        auto* fa = static_cast<TVUXShellFolder*>(a->Data);
                        auto* fb = static_cast<TVUXShellFolder*>(b->Data);
                        // Nodes without a folder count as equal to their neighbours.
                        return fa && fb ? Integer(fa->Compare(fb)) : 0;
                    },
                    false);
            }
        }
    } catch (...) {
        // A failing folder stays without children.
    }
    // Also reached after an exception, as the catch above swallows it; otherwise the tree would
    // stay locked with the hourglass showing.
    EndUpdate();
    Screen->SetCursor(cursor);
}

TVUXTreeViewNode* TVUXShellTreeView::AddFolderNode(LPCITEMIDLIST item, TVUXTreeViewNode* parent) {
    if (!item) return nullptr;
    auto* parentNode = dynamic_cast<TVUXShellTreeViewNode*>(parent);
    TVUXShellFolder* parentFolder = parentNode ? parentNode->Folder() : nullptr;
    auto folder = std::make_unique<TVUXShellFolder>(parentFolder, item);
    const TVUXShellFolderStorageCapabilities caps = folder->GetStorageCapabilities();
    // Items that are neither in the file system nor on the way to it get no node. The caller
    // ignores the nullptr, and the unique_ptr frees the folder.
    if (!caps.Contains(fscFileSystem) && !caps.Contains(fscFileSystemAncestor)) return nullptr;
    // Archives shown as folders are no folders to pick.
    if (caps.Contains(fscStream) && caps.Contains(fscFolder)) return nullptr;
    const UnicodeString path = folder->GetPath();
    auto* node =
        static_cast<TVUXShellTreeViewNode*>(TVUXTreeViewModel::AddNode(parent, folder->GetDisplayName()));
    // The delimiter lets DoCreateDirectory append a name directly. An empty path must stay empty,
    // as it marks a place without a folder on disk.
    node->Path = path.empty() ? UnicodeString() : WideIncludeTrailingPathDelimiter(path);
    node->ImageIndex = folder->GetImageIndex();
    node->Data = folder.release();
    if (parent && AutoCheckChildItems) DoCheckItem(node, parent->GetChecked());
    // Has to be known before SubNodeState is chosen: a link that loops back gets 0, so
    // SubNodesNeeded leaves it unread. An empty path cannot be opened, HasSubFolders then says
    // yes, and the place can be expanded.
    node->LoopsBack = !path.empty() && vuxshelltree::LinksBack(path, parent);
    node->SubNodeState =
        !node->LoopsBack && vuxshelltree::HasSubFolders(path, options_->GetShowHiddenActual()) ? -1 : 0;
    return node;
}

void TVUXShellTreeView::DoReadError(TVUXTreeViewNode* node, const UnicodeString& path,
                                    const UnicodeString& reason) {
    // Stored before the event, so a handler can already read them. Only the latest failure is
    // kept.
    lastErrorPath_ = path;
    lastError_ = reason;
    if (OnReadError) OnReadError(this, node, path, reason);
}

TVUXTreeViewNode* TVUXShellTreeView::FindNodeByPIDL(LPCITEMIDLIST list, TVUXTreeViewNode* parent) {
    IShellFolder* desktop = TVUXShellFolder::Root()->ShellFolder();
    if (!list || !parent || !desktop) return nullptr;
    // Searching loads the children if they are still waiting, so a path can be found in branches
    // that were not opened before.
    parent->SubNodesNeeded();
    for (Integer i = 0; i < parent->GetCount(); ++i) {
        auto* folder = static_cast<TVUXShellFolder*>(parent->GetNode(i)->Data);
        if (!folder) continue;
        const HRESULT order = desktop->CompareIDs(0, folder->AbsoluteID(), list);
        // The low 16 bits hold the comparison result, 0 meaning equal. SUCCEEDED is tested first
        // because the low word of an error code is no comparison result.
        if (SUCCEEDED(order) && (order & 0xFFFF) == 0) return parent->GetNode(i);
    }
    return nullptr;
}

void TVUXShellTreeView::SelectPathByPIDL(LPCITEMIDLIST list) {
    TVUXTreeViewNode* node = GetRoot()->GetNode(0);
    if (!node || !list) return;
    TList* prefixes = TPIDLHelper::CreatePIDLList(list);
    BeginUpdate();
    {
        const rtl::ScopeExit cleanUp([&] {
            EndUpdate();
            TPIDLHelper::DestroyPIDLList(prefixes);
        });
        // Starts at 1 since the walk already stands on the top node. Each match is expanded and
        // becomes the parent for the next, longer prefix; the first one not found ends the
        // descent.
        for (Integer i = 1; prefixes && i < prefixes->Count(); ++i) {
            TVUXTreeViewNode* child = FindNodeByPIDL(static_cast<LPCITEMIDLIST>(prefixes->Get(i)), node);
            if (!child) break;
            child->SetExpanded(tvnfExpanded, true);
            node = child;
        }
        SetSelected(FindNodeByPIDL(list, node));
    }
    // Stands outside the block so that EndUpdate has run before the row index is asked for.
    MakeSelectedTop();
}

void TVUXShellTreeView::SetSelectedPath(const UnicodeString& path) {
    const UnicodeString p = vuxshelltree::WithoutTrailingDelimiter(path);
    if (p == selectedPath_) return;
    // Stored before the lookup, so the path survives a missing window or a failing shell call.
    selectedPath_ = p;
    if (!HandleAllocated() || p.empty()) return;
    try {
        if (LPITEMIDLIST list = TPIDLHelper::GetFolderPIDL(Handle(), WideIncludeTrailingPathDelimiter(p))) {
            SelectPathByPIDL(list);
            TPIDLHelper::DisposePIDL(list);
        }
    } catch (...) {
        // The path stays stored.
    }
}

void TVUXShellTreeView::SelectPathByName(const UnicodeString& path) {
    SetPath(path);
    MakeSelectedTop();
}

void TVUXShellTreeView::MakeSelectedTop() {
    if (TVUXTreeViewNode* s = GetSelected()) {
        const Integer i = s->GetAbsoluteIndex();
        if (i >= 0) SetTopIndex(i);
    }
}

void TVUXShellTreeView::DoSelectionChanged(TVUXTreeViewNode* node) {
    // Set before the base class is called, so whatever it notifies reads the new path. The top
    // node has no path and stores an empty one.
    selectedPath_ = node ? vuxshelltree::WithoutTrailingDelimiter(node->Path) : UnicodeString();
    TVUXTreeView::DoSelectionChanged(node);
}

UnicodeString TVUXShellTreeView::GetFullPath(TVUXTreeViewNode* node) const {
    return node ? node->Path : UnicodeString();
}

TVUXShellFolder* TVUXShellTreeView::GetSelectedShellFolder() const {
    return GetSelected() ? static_cast<TVUXShellFolder*>(GetSelected()->Data) : nullptr;
}

void TVUXShellTreeView::KeyDown(Word& key, TShiftState shift) {
    TVUXTreeView::KeyDown(key, shift);
    // A key of 0 was used up by the base class. Only plain keys count: Shift+Delete does nothing
    // here.
    if (key == 0 || shift.Contains(ssShift) || shift.Contains(ssAlt) || shift.Contains(ssCtrl)) return;
    if (key == VK_DELETE) {
        // ShellDeleteDirectory stands last in the condition, so it runs only when the other tests
        // hold, and the tree reloads only if it reports success.
        TVUXShellFolder* folder = GetSelectedShellFolder();
        // Places (home, the user folders, volumes) stay where they are.
        if (folder && folder->GetCapabilities().Contains(fcCanDelete) && GetSelected() &&
            !GetSelected()->Path.empty() &&
            ShellDeleteDirectory(GetSelected()->Path, TShellOperationFlags{sofCanUndo}))
            Refresh();
    } else if (key == vuxshelltree::kKeyF5) {
        Refresh();
    }
}

void TVUXShellTreeView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbRight && options_->SystemContext()) {
        InvokeSystemContext();
        return;
    }
    TVUXTreeView::MouseUp(button, shift, x, y);
}

void TVUXShellTreeView::InvokeSystemContext() {
    // The shell has no context menus for its folders here (GetUIObjectOf answers E_NOTIMPL).
}

void TVUXShellTreeView::CreateDirectory(const UnicodeString& name) {
    UnicodeString value = name;
    if (!WideInputQuery(acShellNewFolder, UnicodeString(), value, this)) return;
    DoCreateDirectory(value.empty() ? acShellNewFolder : value);
}

void TVUXShellTreeView::DoCreateDirectory(const UnicodeString& name) {
    TVUXTreeViewNode* parent = GetSelected();
    // Places without a path have no directory to create in.
    if (!parent || parent->Path.empty()) return;
    // The children must be loaded, as their captions are compared below.
    parent->SubNodesNeeded();
    const UnicodeString base = vuxshelltree::OneFolderName(name);
    // Captions can differ from the names on disk, so both are checked. If the disk check itself
    // fails, the name counts as free.
    const auto taken = [&](const UnicodeString& candidate) {
        for (Integer i = 0; i < parent->GetCount(); ++i)
            if (WideSameText(parent->GetNode(i)->Caption, candidate)) return true;
        // Hidden entries and files of that name are not in the tree.
        std::error_code ec;
        return std::filesystem::exists(vuxshelltree::Native(parent->Path + candidate), ec);
    };
    UnicodeString unique = base;
    // With "Mix" and "Mix (1)" taken, n = 1 gives "Mix (1)", which is taken too, and n = 2 gives
    // "Mix (2)".
    for (Integer n = 1; taken(unique); ++n)
        unique = base + u" (" + IntToStr(n) + u")";
    const UnicodeString path = parent->Path + unique;
    WideMakePath(path);
    // The parent is read again first; SetSelectedPath could not find a node for the new folder
    // otherwise.
    DoRebuildItems(parent);
    SetSelectedPath(path);
}
