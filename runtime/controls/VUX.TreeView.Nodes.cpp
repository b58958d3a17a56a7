/*
 * Holds a tree of nodes with captions, check marks and expansion, and lays out its visible rows
 * for drawing and hit testing. A node owns its children, and a change climbs through the parents
 * to the model, which lays everything out again at once or, inside BeginUpdate and EndUpdate, when
 * the outermost pair closes. A layout marks the flat list of visible nodes stale, gives each
 * visible node its row in content coordinates and clamps the scroll position. The parts within a
 * row are worked out on demand in one shared view info object. The hidden root has no row and
 * stays out of the visible list.
 */
#include "runtime/controls/VUX.TreeView.Nodes.h"

#include "platform/rtl/TextCompare.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <random>

ZOLV_CLASS_IMPL(TVUXTreeViewPersistent)
ZOLV_CLASS_IMPL(TVUXTreeViewNode)
ZOLV_CLASS_IMPL(TVUXTreeViewNodeViewInfo)
ZOLV_CLASS_IMPL(TVUXTreeViewViewInfo)

// ---- nodes

TVUXTreeViewNode::TVUXTreeViewNode(TVUXTreeViewNode* parent, TVUXTreeViewModel* tree)
    : TVUXTreeViewPersistent(tree) {
    SetParent(parent);
}

TVUXTreeViewNode::~TVUXTreeViewNode() {
    // Children first, so the tree forgets them while their parent still exists.
    if (FChildren) {
        // Moved out first, so FChildren is already null while the children are being destroyed.
        auto children = std::move(FChildren);
        children->clear();
    }
    if (FTreeView) FTreeView->DoDestroyNode(this);
}

// Refuses a parent from another tree, the node itself and its own descendants, which would close a
// loop. Null is accepted and means detaching.
bool TVUXTreeViewNode::CanChangeParent(TVUXTreeViewNode* newParent) {
    if (newParent && newParent->FTreeView != FTreeView) return false;
    return !(newParent && ContainNode(newParent));
}

// The parent's list holds the owning pointer, so moving a node moves its ownership. A refused move
// changes nothing and is not reported. A node attached for the first time must come from new, as
// the list will delete it.
void TVUXTreeViewNode::SetParent(TVUXTreeViewNode* node) {
    if (node == FParent || !CanChangeParent(node)) return;
    std::unique_ptr<TVUXTreeViewNode> self;
    TVUXTreeViewNode* old = FParent;
    if (old) {
        auto& list = *old->FChildren;
        auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
        self = std::move(*it);
        list.erase(it);
        // An emptied list is dropped, so a null FChildren stands for no children; Clear and Sort
        // return early on it.
        if (list.empty()) old->FChildren.reset();
        FParent = nullptr;
        // A layout may run here, while the node is in neither list; self keeps it alive until it
        // is stored again.
        old->Changed(true);
    }
    if (node) {
        if (!node->FChildren)
            node->FChildren = std::make_unique<std::vector<std::unique_ptr<TVUXTreeViewNode>>>();
        node->FChildren->push_back(self ? std::move(self) : std::unique_ptr<TVUXTreeViewNode>(this));
        FParent = node;
        node->Changed(true);
    } else {
        // Detached: the caller owns the node again.
        (void)self.release();
    }
}

void TVUXTreeViewNode::InternalAdd(TVUXTreeViewNode* node) {
    node->SetParent(this);
}

void TVUXTreeViewNode::InternalExtract(TVUXTreeViewNode* node) {
    if (node && node->FParent == this) node->SetParent(nullptr);
}

// Climbs to the topmost node, which alone tells the tree. With allItems the list of visible nodes
// is marked stale as well.
void TVUXTreeViewNode::Changed(bool allItems) {
    if (FParent)
        FParent->Changed(allItems);
    else if (FTreeView)
        FTreeView->ItemChanged(this, allItems);
}

bool TVUXTreeViewNode::HasSubNodes() {
    return GetCount() > 0;
}

void TVUXTreeViewNode::Clear() {
    if (!FChildren) return;
    // Holds the layout back until the children are gone, so it runs once, at EndUpdate.
    BeginUpdate();
    auto children = std::move(FChildren);
    children->clear();
    Changed(true);
    EndUpdate();
}

void TVUXTreeViewNode::SetCaption(const UnicodeString& text) {
    if (Caption == text) return;
    Caption = text;
    Changed(false);
}

void TVUXTreeViewNode::SetFlag(Word flag, bool state) {
    if (state)
        FFlags = static_cast<Word>(FFlags | flag);
    else
        FFlags = static_cast<Word>(FFlags & ~flag);
}

// The flag is set first because the children copy it; then the ancestors are recomputed from their
// children. The early return on an unchanged state also ends the recursion.
void TVUXTreeViewNode::SetChecked(Word flag, bool state) {
    if (GetFlag(flag) == state) return;
    SetFlag(flag, state);
    UpdateChildsCheckState();
    UpdateGroupCheckState();
    Changed(false);
}

void TVUXTreeViewNode::SetExpanded(Word flag, bool state) {
    if (GetFlag(flag) == state) return;
    // Asked for before the flag is set, so children created on demand are there when the layout
    // runs.
    if (state) SubNodesNeeded();
    SetFlag(flag, state);
    Changed(true);
}

void TVUXTreeViewNode::SetHeaderStyle(Word flag, bool state) {
    if (GetFlag(flag) == state) return;
    SetFlag(flag, state);
    Changed(true);
}

TVUXTreeViewNode* TVUXTreeViewNode::GetNode(Integer index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return (*FChildren)[static_cast<size_t>(index)].get();
}

bool TVUXTreeViewNode::GetSelected() const {
    return FTreeView && FTreeView->GetSelected() == this;
}

// Tells whether every ancestor is expanded; scrolling plays no part. A node without a parent
// counts as visible.
bool TVUXTreeViewNode::GetIsVisible() const {
    return !FParent || (FParent->GetExpanded() && FParent->GetIsVisible());
}

Integer TVUXTreeViewNode::GetAbsoluteIndex() const {
    // The root, a detached node and one under a collapsed parent have no row and give -1. The
    // others are found by a linear search of the visible list.
    if (!FTreeView || !FParent || !GetIsVisible()) return -1;
    return FTreeView->GetAbsoluteNodes().IndexOf(this);
}

// Follows the last child through expanded nodes to the bottom row of this subtree. A collapsed or
// childless node is its own answer.
TVUXTreeViewNode* TVUXTreeViewNode::GetLastVisible() {
    TVUXTreeViewNode* n = this;
    while (n->GetExpanded() && n->GetCount() > 0)
        n = n->GetNode(n->GetCount() - 1);
    return n;
}

bool TVUXTreeViewNode::GetDependsFromChilds() const {
    return GetFlag(tvnfHeaderStyle) || (FTreeView && FTreeView->AutoCheckChildItems);
}

// Looks at direct children only and stops once both states were seen. Without children both
// results are false.
void TVUXTreeViewNode::GetChildsStates(bool& anyChecked, bool& anyUnchecked) const {
    anyChecked = anyUnchecked = false;
    for (Integer i = 0; i < GetCount() && !(anyChecked && anyUnchecked); ++i) {
        if (GetNode(i)->GetChecked())
            anyChecked = true;
        else
            anyUnchecked = true;
    }
}

// Climbs from the given node, so a node contains itself and null is contained in nothing.
bool TVUXTreeViewNode::ContainNode(const TVUXTreeViewNode* node) const {
    for (const TVUXTreeViewNode* n = node; n; n = n->FParent)
        if (n == this) return true;
    return false;
}

// Searches below this node, not the node itself, and creates missing children on the way. A whole
// level is tried before any deeper one, from last to first, so among siblings with the same
// caption the last is found.
TVUXTreeViewNode* TVUXTreeViewNode::FindItem(const UnicodeString& caption, bool recursive) {
    SubNodesNeeded();
    for (Integer i = GetCount() - 1; i >= 0; --i)
        if (rtl::SameText(GetNode(i)->Caption, caption)) return GetNode(i);
    if (recursive)
        for (Integer i = GetCount() - 1; i >= 0; --i)
            if (TVUXTreeViewNode* found = GetNode(i)->FindItem(caption, true)) return found;
    return nullptr;
}

// Unlike the caption search this tests the node itself, goes from first to last and does not ask
// for missing children. Searching for null finds the first node without data.
TVUXTreeViewNode* TVUXTreeViewNode::FindItem(const void* data, bool recursive) {
    if (Data == data) return this;
    if (recursive)
        for (Integer i = 0; i < GetCount(); ++i)
            if (TVUXTreeViewNode* found = GetNode(i)->FindItem(data, true)) return found;
    return nullptr;
}

// Tests the node itself, then its subtree depth first. A search without a match asks every node
// below for its children, so it can create the whole tree.
TVUXTreeViewNode* TVUXTreeViewNode::FindItemByCaptionPart(const UnicodeString& mask) {
    if (WideCompareStringByMask(mask, Caption)) return this;
    SubNodesNeeded();
    for (Integer i = 0; i < GetCount(); ++i)
        if (TVUXTreeViewNode* found = GetNode(i)->FindItemByCaptionPart(mask)) return found;
    return nullptr;
}

void TVUXTreeViewNode::ExpandCollapseAll(bool expand) {
    BeginUpdate();
    // This node comes first, because expanding may create the children the loop then visits.
    SetExpanded(tvnfExpanded, expand);
    for (Integer i = 0; i < GetCount(); ++i)
        GetNode(i)->ExpandCollapseAll(expand);
    EndUpdate();
}

void TVUXTreeViewNode::Sort(bool recursive) {
    Sort([](TVUXTreeViewNode* a,
            TVUXTreeViewNode* b) { return rtl::CompareText(a->Caption, b->Caption, false); },
         recursive);
}

void TVUXTreeViewNode::Sort(const TVUXTreeViewCompareFunc& compare, bool recursive) {
    if (!FChildren) return;
    // Stable, so nodes that compare equal keep their order. The function must order consistently
    // and return a negative number when the first node goes before the second.
    std::stable_sort(FChildren->begin(), FChildren->end(),
                     [&](auto& a, auto& b) { return compare(a.get(), b.get()) < 0; });
    if (recursive)
        for (auto& c : *FChildren)
            c->Sort(compare, true);
    Changed(true);
}

void TVUXTreeViewNode::BeginUpdate() {
    if (FTreeView) FTreeView->BeginUpdate();
}

void TVUXTreeViewNode::EndUpdate() {
    if (FTreeView) FTreeView->EndUpdate();
}

void TVUXTreeViewNode::AutoExpandCheck() {
    if (GetCount() == 0) {
        // A childless node toggles its parent instead, except on the top level, where the parent
        // is the hidden root that must stay expanded.
        if (FParent && FParent->FParent) {
            TVUXTreeViewNode* parent = FParent;
            parent->SetExpanded(tvnfExpanded, !parent->GetExpanded());
            // Collapsing the parent has just hidden this node, so the selection moves to the
            // parent, which is still visible.
            if (!parent->GetExpanded() && FTreeView) FTreeView->SetSelected(parent);
        }
    } else {
        SetExpanded(tvnfExpanded, !GetExpanded());
    }
}

void TVUXTreeViewNode::UpdateChildsCheckState() {
    if (!GetDependsFromChilds() || GetFlag(tvnfCheckPropagating)) return;
    // While set, the children's climb through UpdateGroupCheckState stops here. Otherwise,
    // unchecking a header with two checked children would fail: after the first child the second
    // still counts as checked, the header would be checked again, and the loop would pass that
    // state on.
    SetFlag(tvnfCheckPropagating, true);
    BeginUpdate();
    for (Integer i = 0; i < GetCount(); ++i)
        if (FTreeView) FTreeView->DoCheckItem(GetNode(i), GetChecked());
    EndUpdate();
    SetFlag(tvnfCheckPropagating, false);
}

// Recomputes this node from its direct children, then each ancestor in turn. A header becomes
// checked as soon as one child is; other nodes keep their own mark and only note unchecked
// children. One checked and one unchecked child thus leave a header checked with
// tvnfHasUncheckedChild set, which shows as grayed.
void TVUXTreeViewNode::UpdateGroupCheckState() {
    if (GetFlag(tvnfCheckPropagating)) return;
    bool anyChecked, anyUnchecked;
    GetChildsStates(anyChecked, anyUnchecked);
    SetFlag(tvnfHasUncheckedChild, anyUnchecked);
    // Without the count test a header with no children would always lose its check mark.
    if (GetFlag(tvnfHeaderStyle) && GetCount() > 0) SetFlag(tvnfChecked, anyChecked);
    if (FParent) FParent->UpdateGroupCheckState();
}

// The rect is a cursor shared by the whole walk: Top moves down by each row, Left is restored
// after the children. With rows of 20 starting at 2, a node gets 2 to 22, its expanded child 22 to
// 42 and the next sibling 42 to 62. Nodes below a collapsed one keep their old Bounds, so read
// Bounds only for visible nodes.
void TVUXTreeViewNode::Calculate(Integer itemHeight, TRect& rect) {
    const Integer h = FParent ? itemHeight : 0;
    Bounds = TRect(rect.Left, rect.Top, rect.Right, rect.Top + h);
    rect.Top += h;
    if (GetExpanded()) {
        rect.Left += tvIndent;
        for (Integer i = 0; i < GetCount(); ++i)
            GetNode(i)->Calculate(itemHeight, rect);
        rect.Left -= tvIndent;
    }
}

// ---- visible list

Integer TVUXTreeViewNodes::IndexOf(const TVUXTreeViewNode* n) const {
    auto it = std::find(FItems.begin(), FItems.end(), n);
    return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

void TVUXTreeViewNodes::Invert() {
    // Turns round this list only, not the tree; the next rebuild brings the tree's order back.
    std::reverse(FItems.begin(), FItems.end());
}

void TVUXTreeViewNodes::Randomize() {
    std::mt19937 gen(std::random_device{}());
    std::shuffle(FItems.begin(), FItems.end(), gen);
}

// ---- node layout

static Integer TreeViewCentredTop(const TRect& row, Integer h) {
    // In a row 20 high, an item of 13 starts 3 below the top, and one of 24 starts 2 above it.
    return row.Top + (row.Height() - h) / 2;
}

// Grayed is a form of checked: an unchecked node shows unchecked whatever its children are, and
// only a node that depends on its children can be grayed.
TVUXTreeViewCheckState TVUXTreeViewNodeViewInfo::GetCheckBoxState() const {
    if (!Node || !Node->GetChecked()) return TVUXTreeViewCheckState::Unchecked;
    if (Node->GetDependsFromChilds() && Node->GetFlag(tvnfHasUncheckedChild))
        return TVUXTreeViewCheckState::Grayed;
    return TVUXTreeViewCheckState::Checked;
}

bool TVUXTreeViewNodeViewInfo::GetIsDropTarget() const {
    return Node && FTreeView && FTreeView->GetDropTarget() == Node;
}

TRect TVUXTreeViewNodeViewInfo::GetSelectionRect() const {
    const TRect nodes = FTreeView->GetViewInfo()->GetContentDisplayNodesRect();
    // Spans the full width of the node area, whatever the node's indent.
    return TRect(nodes.Left, Node->Bounds.Top, nodes.Right, Node->Bounds.Bottom);
}

// Places the parts from left to right with gaps of 4. For a row starting at 2 with a button 9
// wide, a box of 13 and an image of 16, the button takes 2 to 11, the box 15 to 28, the image 32
// to 48, and the text starts at 52. A part without size also drops the gap after it.
void TVUXTreeViewNodeViewInfo::Calculate(TVUXTreeViewNode* node) {
    Node = node;
    const TRect row = node->Bounds;
    TVUXTreeViewViewInfo* vi = FTreeView->GetViewInfo();
    const TSize eb = FTreeView->GetExpandButtonSize();
    Integer t = TreeViewCentredTop(row, eb.cy);
    ExpandButtonRect = TRect(row.Left, t, row.Left + eb.cx, t + eb.cy);
    const TSize cb = vi->CheckBoxSize;
    t = TreeViewCentredTop(row, cb.cy);
    const Integer cl = ExpandButtonRect.Right + 4;
    CheckBoxRect = TRect(cl, t, cl + cb.cx, t + cb.cy);
    const Integer il = CheckBoxRect.Right + (CheckBoxRect.IsEmpty() ? 0 : 4);
    const Integer is = vi->ImageSize;
    t = TreeViewCentredTop(row, is);
    ImageRect = TRect(il, t, il + is, t + is);
    TextRect = TRect(ImageRect.Right + (is > 0 ? 4 : 0), row.Top, row.Right, row.Bottom);
    AddSubNodeButtonRect = TRect();
    if (GetIsDropTarget() && FTreeView->GetDropToNewSubNode()) {
        // At least as wide as the row is high; the text is shortened to end 4 before it.
        const Integer w = std::max(row.Height(), FTreeView->GetAddSubNodeButtonSize().cx);
        AddSubNodeButtonRect = TRect(row.Right - w, row.Top, row.Right, row.Bottom);
        TextRect.Right = AddSubNodeButtonRect.Left - 4;
    }
}

bool TVUXTreeViewNodeViewInfo::HitTestRect(TVUXTreeViewHitTest& ht, TPoint p, Integer code, const TRect& r) {
    if (!r.Contains(p)) return false;
    ht.HitCode = code;
    ht.HitNode = Node;
    ht.HitRect = r;
    return true;
}

bool TVUXTreeViewNodeViewInfo::HitTest(TPoint p, TVUXTreeViewHitTest& ht) {
    // The row comes last because it encloses the other parts; tested first it would hide them.
    return HitTestRect(ht, p, tvhtCheckBox, CheckBoxRect) ||
           HitTestRect(ht, p, tvhtExpandButton, ExpandButtonRect) ||
           HitTestRect(ht, p, tvhtAddSubNodeButton, AddSubNodeButtonRect) ||
           HitTestRect(ht, p, tvhtNode, Node->Bounds);
}

// ---- tree layout

TVUXTreeViewViewInfo::TVUXTreeViewViewInfo(TVUXTreeViewModel* tree) : TVUXTreeViewPersistent(tree) {}

TRect TVUXTreeViewViewInfo::CalculateContentDisplayRect() {
    const TRect r = FTreeView->GetClientRect(), b = FTreeView->GetBorderWidths();
    return TRect(r.Left + b.Left, r.Top + b.Top, r.Right - b.Right, r.Bottom - b.Bottom);
}

Integer TVUXTreeViewViewInfo::CalculateImageSize() {
    return FTreeView->GetImagesWidth();
}

std::unique_ptr<TVUXTreeViewNodeViewInfo> TVUXTreeViewViewInfo::CreateNodeViewInfo() {
    return std::make_unique<TVUXTreeViewNodeViewInfo>(FTreeView);
}

// The content rectangle and the sizes must be set before the rows, which are placed from them.
void TVUXTreeViewViewInfo::Calculate() {
    ContentDisplayRect = CalculateContentDisplayRect();
    ImageSize = CalculateImageSize();
    CheckBoxSize = FTreeView->CheckBoxes ? FTreeView->GetCheckBoxFrameSize() : TSize();
    TRect r = GetContentDisplayNodesRect();
    // The root adds one indent for its children though it has no row itself; taking it off here
    // puts the top level at the left edge.
    r.Left -= tvIndent;
    FTreeView->GetRoot()->Calculate(FTreeView->ItemHeight, r);
    // Clamps the old position anew, since the content may have become shorter.
    SetViewPort(FViewPort);
}

TVUXTreeViewNodes& TVUXTreeViewViewInfo::GetAbsoluteNodes() {
    return FTreeView->GetAbsoluteNodes();
}

TRect TVUXTreeViewViewInfo::GetContentDisplayNodesRect() const {
    TRect r = ContentDisplayRect;
    const Integer sb = FTreeView->GetVScrollBarLeft();
    // A negative position means there is no scroll bar and the full width is used.
    if (sb >= 0) r.Right = std::min(r.Right, sb);
    return TRect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
}

Integer TVUXTreeViewViewInfo::GetContentHeight() const {
    return FTreeView->ItemHeight * FTreeView->GetAbsoluteNodes().Count();
}

// One object serves all nodes and is recalculated on each call, so the result holds only until the
// next call, which TextAreaWidth and HitTest also make.
TVUXTreeViewNodeViewInfo* TVUXTreeViewViewInfo::GetNodeViewInfo(TVUXTreeViewNode* node) {
    if (!FNodeViewInfo) FNodeViewInfo = CreateNodeViewInfo();
    FNodeViewInfo->Calculate(node);
    return FNodeViewInfo.get();
}

Integer TVUXTreeViewViewInfo::GetVisibleNodesCount() const {
    // Counts whole rows only: 105 pixels with rows of 20 give 5. An item height of 0 gives 0
    // instead of a division by zero.
    return FTreeView->ItemHeight > 0
               ? std::max(0, GetContentDisplayNodesRect().Height()) / FTreeView->ItemHeight
               : 0;
}

// The point comes in view coordinates and is moved by the scroll position, as Bounds do not
// scroll; HitPoint and HitRect are therefore content coordinates. A miss leaves the result at its
// defaults apart from HitPoint.
void TVUXTreeViewViewInfo::HitTest(TPoint p, TVUXTreeViewHitTest& ht) {
    ht = TVUXTreeViewHitTest();
    const TPoint c(p.X + FViewPort.X, p.Y + FViewPort.Y);
    ht.HitPoint = c;
    TVUXTreeViewNodes& nodes = GetAbsoluteNodes();
    for (Integer i = 0; i < nodes.Count(); ++i) {
        TVUXTreeViewNode* n = nodes.GetItem(i);
        if (n->Bounds.Contains(c)) {
            GetNodeViewInfo(n)->HitTest(c, ht);
            return;
        }
    }
}

Integer TVUXTreeViewViewInfo::TextAreaWidth(TVUXTreeViewNode* node) {
    return GetNodeViewInfo(node)->TextRect.Width();
}

void TVUXTreeViewViewInfo::ScrollViewPort(Integer dx, Integer dy) {
    SetViewPort(TPoint(FViewPort.X + dx, FViewPort.Y + dy));
}

void TVUXTreeViewViewInfo::SetViewPort(TPoint p) {
    // Ten rows of 20 in an area 96 high allow scrolling to 200 - 96 = 104 at most; content that
    // fits gives 0. The horizontal position is always 0.
    const Integer maxY = std::max(0, GetContentHeight() - GetContentDisplayNodesRect().Height());
    const TPoint v(0, std::clamp(p.Y, 0, maxY));
    if (v == FViewPort) return;
    FViewPort = v;
    FTreeView->ContentScrolled();
}

Integer TVUXTreeViewViewInfo::GetTopIndex() const {
    return FTreeView->ItemHeight > 0 ? FViewPort.Y / FTreeView->ItemHeight : 0;
}

void TVUXTreeViewViewInfo::SetTopIndex(Integer index) {
    // Near the end of the list the clamp wins, so the given row need not end up on top.
    SetViewPort(TPoint(0, index * FTreeView->ItemHeight));
}

TVUXTreeViewPainter* TVUXTreeViewViewInfo::GetPainter() const {
    return FTreeView->GetPainter();
}

// ---- model

TVUXTreeViewModel::TVUXTreeViewModel() {
    FRoot.reset(new TVUXTreeViewNode(nullptr, this));
    // Sets the bare flag, because SetExpanded would start a layout while FViewInfo is still null.
    // The root must be expanded, or no top-level node would get a row.
    FRoot->SetFlag(tvnfExpanded, true);
    FViewInfo = std::make_unique<TVUXTreeViewViewInfo>(this);
}

TVUXTreeViewModel::~TVUXTreeViewModel() {
    DestroyNodes();
}

void TVUXTreeViewModel::DestroyNodes() {
    // Set first: from here on no layout runs and the visible list is not rebuilt, so neither
    // touches nodes that are being destroyed.
    FDestroying = true;
    FSelected = nullptr;
    FAbsoluteNodes.Clear();
    FAbsoluteValid = true;
    if (FRoot) FRoot->Clear();
}

TVUXTreeViewNode* TVUXTreeViewModel::AddNode(TVUXTreeViewNode* parent, const UnicodeString& caption) {
    // The constructor attaches the node to its parent, which owns it; the returned pointer is for
    // use, not for deleting. Attaching and setting the caption each report a change, so adding
    // many nodes is best done between BeginUpdate and EndUpdate.
    TVUXTreeViewNode* n = GetNodeClass()(parent ? parent : FRoot.get(), this);
    n->SetCaption(caption);
    return n;
}

// Adds each child followed by its visible descendants, which is the order of the rows on screen.
// The starting node is left out.
static void TreeViewAddVisible(TVUXTreeViewNodes& list, TVUXTreeViewNode* node) {
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXTreeViewNode* c = node->GetNode(i);
        list.Add(c);
        if (c->GetExpanded()) TreeViewAddVisible(list, c);
    }
}

TVUXTreeViewNodes& TVUXTreeViewModel::GetAbsoluteNodes() {
    // Rebuilt only when asked for after a change. During an update the list can thus be newer than
    // the Bounds of its nodes, which wait for the layout.
    if (!FAbsoluteValid && FRoot && !FDestroying) {
        FAbsoluteNodes.Clear();
        FAbsoluteNodes.Reserve(1024);
        TreeViewAddVisible(FAbsoluteNodes, FRoot.get());
        FAbsoluteValid = true;
    }
    return FAbsoluteNodes;
}

void TVUXTreeViewModel::EndUpdate() {
    // Only the outermost call lays out, and a call without its BeginUpdate does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Relayout();
}

void TVUXTreeViewModel::Relayout() {
    if (FDestroying || !FRoot) return;
    // Marked stale before calculating, because clamping the scroll position counts the visible
    // nodes.
    FAbsoluteValid = false;
    FViewInfo->Calculate();
}

void TVUXTreeViewModel::SetSelected(TVUXTreeViewNode* node) {
    // The root has no row to show a selection, so choosing it means selecting nothing.
    if (node == FRoot.get()) node = nullptr;
    FSelected = node;
}

void TVUXTreeViewModel::ItemChanged(TVUXTreeViewNode*, bool allItems) {
    FAbsoluteValid = FAbsoluteValid && !allItems;
    if (!IsUpdating()) Relayout();
}

void TVUXTreeViewModel::DoCheckItem(TVUXTreeViewNode* node, bool state) {
    node->SetChecked(tvnfChecked, state);
    // Reported even if the node already had this state, so a listener can hear of nodes that did
    // not change.
    DoItemChecked(node);
}

void TVUXTreeViewModel::DoItemChecked(TVUXTreeViewNode* node) {
    if (OnNodeChecked) OnNodeChecked(node);
}

void TVUXTreeViewModel::DoDestroyNode(TVUXTreeViewNode* node) {
    // Climbs from the selected node, so losing any of its ancestors clears the selection too; this
    // needs those parents to be alive still. The list is only marked stale, not rebuilt, while a
    // node is going away.
    if (FSelected && node->ContainNode(FSelected)) FSelected = nullptr;
    FAbsoluteValid = false;
}
