// The tree view control: options, the painter and the drawing of the view infos, updates and
// layout, selection and navigation, keys with the incremental search, mouse, hints, the
// scroll bar, and drag and drop.

#include "runtime/controls/VUX.TreeView.h"

#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/Ticks.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Runs the tree view from input to pixels. A change to a node arrives in ItemChanged, which marks
// the visible list stale and, outside an update, leads to Calculate; that lays out the rows and
// then fits the scroll bar, whose coming or going asks for another layout. Mouse and drag code
// first refresh the shared hit test result and then act on the node it names. Painting goes from
// Paint through the view info to the painter, which recalculates one shared node layout for each
// row it draws. The flags calculating_ and freeing_ stop layout and scroll work from re-entering
// or from touching nodes that are being freed, and the style objects exist only once
// AfterConstruction has run.
ZOLV_DEFINE_ENUM_TYPE(TVUXTreeViewDragStyle, tvdsNone, tvdsVCL, tvdsOLE)
ZOLV_CLASS_IMPL(TVUXTreeViewCustomSettings)
ZOLV_PUBLISHED(TVUXTreeViewOptionsBehavior,
               rtl::Prop(u"AutoCheckChildItems", &TVUXTreeViewOptionsBehavior::AutoCheckChildItems,
                         &TVUXTreeViewOptionsBehavior::SetAutoCheckChildItems)
                   .Default(false),
               rtl::Prop(u"ShowCheckBoxes", &TVUXTreeViewOptionsBehavior::ShowCheckBoxes,
                         &TVUXTreeViewOptionsBehavior::SetShowCheckBoxes)
                   .Default(false))
ZOLV_PUBLISHED(TVUXTreeViewOptionsDragDrop,
               rtl::Prop(u"DragStyle", &TVUXTreeViewOptionsDragDrop::DragStyle,
                         &TVUXTreeViewOptionsDragDrop::SetDragStyle)
                   .Default(tvdsNone),
               rtl::Prop(u"DropTarget", &TVUXTreeViewOptionsDragDrop::DropTarget,
                         &TVUXTreeViewOptionsDragDrop::SetDropTarget)
                   .Default(false),
               rtl::Prop(u"DropTargetCanDropToNewSubNode",
                         &TVUXTreeViewOptionsDragDrop::DropTargetCanDropToNewSubNode,
                         &TVUXTreeViewOptionsDragDrop::SetDropTargetCanDropToNewSubNode)
                   .Default(false))
ZOLV_CLASS_IMPL(TVUXTreeViewPainter)
ZOLV_CLASS_IMPL(TVUXTreeViewDragDropController)
ZOLV_PUBLISHED(TVUXTreeView,
               rtl::Prop(u"Borders", &TVUXTreeView::Borders, &TVUXTreeView::SetBorders).Default(acAllBorders),
               rtl::Prop(u"Images", &TVUXTreeView::Images, &TVUXTreeView::SetImgList),
               rtl::Prop(u"ItemHeight", &TVUXTreeView::GetItemHeight, &TVUXTreeView::SetItemHeight)
                   .Default(tvDefaultItemHeight),
               rtl::Prop(u"OptionsBehavior", &TVUXTreeView::OptionsBehavior,
                         &TVUXTreeView::SetOptionsBehavior),
               rtl::Prop(u"OptionsDragDrop", &TVUXTreeView::OptionsDragDrop,
                         &TVUXTreeView::SetOptionsDragDrop),
               rtl::Prop(u"Style", &TVUXTreeView::Style, &TVUXTreeView::SetStyle),
               rtl::Prop(u"StyleCheckBox", &TVUXTreeView::StyleCheckBox, &TVUXTreeView::SetStyleCheckBox),
               rtl::Prop(u"StyleScrollBar", &TVUXTreeView::StyleScrollBar, &TVUXTreeView::SetStyleScrollBar),
               rtl::Prop(u"StyleTree", &TVUXTreeView::StyleTree, &TVUXTreeView::SetStyleTree))
// Forms stream tree views by their class name.
ZOLV_REGISTER_CLASS(TVUXTreeView);

// ---- Options ----

void TVUXTreeViewCustomSettings::Changed(bool recalculate) {
    // Calculate returns early while a layout or the freeing of the nodes is under way, so the
    // repaint below is requested separately and does not depend on it.
    if (recalculate) tree_->Calculate();
    tree_->Invalidate();
}

// Copies through the setters, so a value that differs takes effect on this tree at once, while an
// equal one costs neither a layout nor a repaint.
void TVUXTreeViewOptionsBehavior::Assign(TPersistent* source) {
    if (auto* o = dynamic_cast<TVUXTreeViewOptionsBehavior*>(source)) {
        SetAutoCheckChildItems(o->AutoCheckChildItems());
        SetShowCheckBoxes(o->ShowCheckBoxes());
        return;
    }
    TVUXTreeViewCustomSettings::Assign(source);
}

bool TVUXTreeViewOptionsBehavior::AutoCheckChildItems() const {
    return tree_->AutoCheckChildItems;
}

// Passes false to Changed: the rows keep their places and are only painted again. Check states
// already given to nodes are not revised here.
void TVUXTreeViewOptionsBehavior::SetAutoCheckChildItems(bool value) {
    if (tree_->AutoCheckChildItems == value) return;
    tree_->AutoCheckChildItems = value;
    Changed(false);
}

bool TVUXTreeViewOptionsBehavior::ShowCheckBoxes() const {
    return tree_->CheckBoxes;
}

// Passes true to Changed, because the check box takes part in the row layout and the image and
// caption rectangles have to be calculated again.
void TVUXTreeViewOptionsBehavior::SetShowCheckBoxes(bool value) {
    if (tree_->CheckBoxes == value) return;
    tree_->CheckBoxes = value;
    Changed(true);
}

// The two plain fields are copied directly. The drop target option goes through its setter,
// because a change there has to create or remove the object that receives drops for the window.
void TVUXTreeViewOptionsDragDrop::Assign(TPersistent* source) {
    if (auto* o = dynamic_cast<TVUXTreeViewOptionsDragDrop*>(source)) {
        dragStyle_ = o->dragStyle_;
        canDropToNewSubNode_ = o->canDropToNewSubNode_;
        SetDropTarget(o->dropTarget_);
        return;
    }
    TVUXTreeViewCustomSettings::Assign(source);
}

void TVUXTreeViewOptionsDragDrop::SetDropTarget(bool value) {
    if (dropTarget_ == value) return;
    dropTarget_ = value;
    // The controller is missing while the control is being built, since the options are created
    // before it. The field is set first because RecreateDropTarget reads the option back.
    if (tree_->DragDropController()) tree_->DragDropController()->RecreateDropTarget();
}

// ---- Painter ----

TVUXTreeViewPainter::TVUXTreeViewPainter(TVUXTreeView* tree) : TVUXTreeViewPersistent(tree), tree_(tree) {}

TVUXStyleEditor* TVUXTreeViewPainter::GetStyle() const {
    return tree_->Style();
}

TVUXStyleTree* TVUXTreeViewPainter::GetStyleTree() const {
    return tree_->StyleTree();
}

// The model's three check states are translated to those of the check box style; enabled changes
// only the look, not the state shown.
void TVUXTreeViewPainter::DrawCheck(TCanvas* canvas, const TRect& r, TVUXTreeViewCheckState state,
                                    bool enabled) {
    if (acRectIsEmpty(r)) return;
    const TCheckBoxState s = state == TVUXTreeViewCheckState::Checked  ? cbChecked
                             : state == TVUXTreeViewCheckState::Grayed ? cbGrayed
                                                                       : cbUnchecked;
    tree_->StyleCheckBox()->Draw(canvas->Handle(), r, enabled ? msbsNormal : msbsDisabled, s);
}

// Draws a vertical line when both x values agree, otherwise a horizontal one at y1. A zero x2 or
// y2 stands for "same as the first", so (20, 35, 40, 0) gives a horizontal line from 20 to 35 at
// height 40, and a real end coordinate of zero cannot be expressed.
void TVUXTreeViewPainter::DrawDots(TCanvas* canvas, Integer x1, Integer x2, Integer y1, Integer y2) {
    const TColor color = GetStyleTree()->GetColor(1);
    if (x2 == 0) x2 = x1;
    if (x1 == x2)
        acDrawDotsLineV(canvas->Handle(), x1, y1, y2 == 0 ? y1 : y2, color);
    else
        acDrawDotsLineH(canvas->Handle(), x1, x2, y1, color);
}

void TVUXTreeViewPainter::DrawSelection(TCanvas* canvas, const TRect& r) {
    acFillRect(canvas->Handle(), r, GetStyleTree()->GetColor(0));
}

// Frame 1 is the expanded sign and frame 0 the collapsed one. GetExpandButtonSize measures this
// same texture, so the layout and the drawing agree on the size.
void TVUXTreeViewPainter::DrawSign(TCanvas* canvas, const TRect& r, bool expanded) {
    GetStyleTree()->GetTexture(1)->Draw(canvas->Handle(), r, expanded ? 1 : 0);
}

// An index below zero, the default of a node, or past the end of the list draws nothing, so nodes
// may keep an index that the present image list doesn't have.
void TVUXTreeViewPainter::DrawNodeImage(TCanvas* canvas, const TRect& r, TVUXTreeViewNode* node) {
    TCustomImageList* images = tree_->Images();
    if (!images || node->ImageIndex < 0 || node->ImageIndex >= images->Count()) return;
    images->Draw(canvas, r.Left, r.Top, node->ImageIndex, true);
}

// Draws with the canvas font, or with a bold copy for header nodes. NeedShowHint measures captions
// by the same rule; if one changes, the other must follow, or hints appear for captions that fit.
void TVUXTreeViewPainter::DrawNodeText(TCanvas* canvas, const TRect& r, TVUXTreeViewNode* node) {
    HDC dc = canvas->Handle();
    TFont* font = canvas->Font();
    // Declared outside the condition because its handle stays selected in the device context until
    // the end of the method; inside the block the font would be gone before the text is drawn.
    TFont bold;
    HFONT f = font->Handle();
    if (node->GetFlag(tvnfHeaderStyle)) {
        bold.Assign(font);
        bold.SetStyle(font->Style() + fsBold);
        f = bold.Handle();
    }
    // The previous font is remembered and selected again at the end, before the bold copy is
    // destroyed: GDI does not delete a font properly while a device context still holds it.
    HGDIOBJ old = SelectObject(dc, f);
    SetTextColor(dc, ColorToRGB(font->Color()));
    // Without the transparent mode the text would paint its own background over the selection
    // colour.
    SetBkMode(dc, TRANSPARENT);
    WideTextDraw(dc, node->Caption, r, taLeftJustify, taVerticalCenter, true);
    SelectObject(dc, old);
}

// The button keeps the size of its texture frame and is centred in the rectangle instead of being
// stretched over it.
void TVUXTreeViewPainter::DrawAddSubNodeButton(TCanvas* canvas, const TRect& r) {
    TVUXTexture* t = GetStyleTree()->GetTexture(0);
    if (t->Empty()) return;
    t->Draw(canvas->Handle(), acRectCenter(r, t->FrameSize()), 0);
}

// Bounds are in content coordinates, and the caller has already shifted the origin by the
// viewport, so the visibility test needs no conversion. GetNodeViewInfo refills one shared object,
// hence it is drawn at once and not kept for later rows.
void TVUXTreeViewPainter::DrawNode(TCanvas* canvas, TVUXTreeViewNode* node) {
    const RECT row = ToRECT(node->Bounds);
    if (!RectVisible(canvas->Handle(), &row)) return;
    tree_->GetViewInfo()->GetNodeViewInfo(node)->Draw(canvas);
}

// ---- Drawing of the view infos (declared with the geometry) ----

void TVUXTreeViewNodeViewInfo::Draw(TCanvas* canvas) {
    // Node is null until a layout has been calculated for some node; there is nothing to draw
    // then, nor without a painter.
    TVUXTreeViewPainter* p = FTreeView->GetPainter();
    if (!p || !Node) return;
    // The selection fill comes first because it would cover the elements drawn after it.
    if (Node->GetSelected()) p->DrawSelection(canvas, GetSelectionRect());
    if (Node->HasSubNodes()) p->DrawSign(canvas, ExpandButtonRect, Node->GetExpanded());
    if (!acRectIsEmpty(CheckBoxRect))
        p->DrawCheck(canvas, CheckBoxRect, GetCheckBoxState(), FTreeView->GetIsTreeEnabled());
    // The owner is asked only when the row has room for an image, and a true answer suppresses the
    // painter's own image.
    if (!acRectIsEmpty(ImageRect) && !FTreeView->DoCustomDrawNodeImage(canvas, this))
        p->DrawNodeImage(canvas, ImageRect, Node);
    if (!acRectIsEmpty(TextRect)) p->DrawNodeText(canvas, TextRect, Node);
    if (!acRectIsEmpty(AddSubNodeButtonRect)) p->DrawAddSubNodeButton(canvas, AddSubNodeButtonRect);
}

// Rows are drawn at their content positions, and the shifted origin does the scrolling: with the
// viewport at 36, a row whose top is 38 appears at 2.
void TVUXTreeViewViewInfo::Draw(TCanvas* canvas) {
    if (!GetPainter()) return;
    HDC dc = canvas->Handle();
    const int saved = SaveDC(dc);
    // The clip is set before the origin moves, because the nodes rectangle is in window
    // coordinates. Set afterwards, it would scroll away together with the content.
    MyIntersectClipRegion(dc, GetContentDisplayNodesRect());
    OffsetViewportOrgEx(dc, -FViewPort.X, -FViewPort.Y, nullptr);
    DrawNodes(canvas);
    DrawTreeLines(canvas);
    RestoreDC(dc, saved);
    // RestoreDC brings back the old clip, origin and selected objects behind the canvas's back;
    // Refresh makes the canvas select its font, pen and brush again on next use.
    canvas->Refresh();
}

void TVUXTreeViewViewInfo::DrawNodes(TCanvas* canvas) {
    TVUXTreeViewPainter* p = GetPainter();
    TVUXTreeViewNodes& nodes = GetAbsoluteNodes();
    const Integer h = FTreeView->ItemHeight;
    // These checks also protect the arithmetic below: a height of zero would divide by zero, and
    // an empty list would give the clamp an upper bound of -1.
    if (!p || nodes.Count() == 0 || h <= 0) return;
    // Rows lie one below the other: only those the clip box reaches are drawn.
    RECT clip;
    // GetClipBox answers in logical coordinates, which after the origin shift are the same content
    // coordinates the rows use.
    GetClipBox(canvas->Handle(), &clip);
    const Integer top = GetContentDisplayNodesRect().Top;
    // One row is added on each side of the range. With height 18, nodes top 2 and a clip from 38
    // to 74, first is 36 / 18 - 1 = 1 and last is 72 / 18 + 1 = 5. A spare row outside the clip is
    // dropped again by the visibility test in DrawNode.
    const Integer first = std::clamp<Integer>((clip.top - top) / h - 1, 0, nodes.Count() - 1);
    const Integer last = std::clamp<Integer>((clip.bottom - top) / h + 1, 0, nodes.Count() - 1);
    for (Integer i = first; i <= last; ++i)
        p->DrawNode(canvas, nodes.GetItem(i));
    // Drawn after the rows so that it lies on top of them. The rectangle is used in content
    // coordinates, like the bounds of the drop node it is taken from.
    const TRect highlight = FTreeView->GetDropHighlightRect();
    if (FTreeView->GetDropTarget() && !acRectIsEmpty(highlight))
        acDrawFocusRect(canvas->Handle(), highlight, canvas->Font()->Color());
}

void TVUXTreeViewViewInfo::DrawTreeLines(TCanvas* canvas) {
    TVUXTreeViewPainter* p = GetPainter();
    // A line colour of clNone turns the tree lines off, and the walk over the whole tree is saved
    // as well.
    if (!p || p->GetStyleTree()->GetColor(1) == clNone) return;
    RECT clip;
    GetClipBox(canvas->Handle(), &clip);
    DrawLinesOf(canvas, FTreeView->GetRoot(), FromRECT(clip));
}

// Recurses through the expanded branches; each node draws the lines that lead to its own children.
// The root has no parent and no row, so it only passes the call on.
void TVUXTreeViewViewInfo::DrawLinesOf(TCanvas* canvas, TVUXTreeViewNode* node, const TRect& clip) {
    if (!node->GetExpanded() || node->GetCount() == 0) return;
    // A branch wholly above or below the clip box draws nothing.
    if (node->GetParent() &&
        (node->Bounds.Top >= clip.Bottom || node->GetLastVisible()->Bounds.Bottom <= clip.Top))
        return;
    // The recursion comes before the parent test below, otherwise nothing under the root would get
    // lines.
    for (Integer i = 0; i < node->GetCount(); ++i)
        DrawLinesOf(canvas, node->GetNode(i), clip);
    if (!node->GetParent()) return;
    TVUXTreeViewPainter* p = GetPainter();
    const Integer button = FTreeView->GetExpandButtonSize().cx;
    // The middle of the parent's expand button, where the vertical line hangs: with a left edge of
    // 2 and a button 9 wide, x is 2 + 4 = 6.
    const Integer x = node->Bounds.Left + button / 2;
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXTreeViewNode* c = node->GetNode(i);
        if (c->Bounds.Bottom <= clip.Top || c->Bounds.Top >= clip.Bottom) continue;
        const Integer y = (c->Bounds.Top + c->Bounds.Bottom) / 2;
        // The stub stops at the child's left edge when an expand button sits there, and otherwise
        // runs on across the empty button space. For a child at 17 and a button 9 wide it ends at
        // 17 or at 26.
        p->DrawDots(canvas, x + 2, c->Bounds.Left + (c->HasSubNodes() ? 0 : button), y, 0);
    }
    TVUXTreeViewNode* lastChild = node->GetNode(node->GetCount() - 1);
    // One vertical line serves all children and passes beside any expanded rows between them. It
    // ends at the middle of the last child's row, where that child's stub lies: top 56 and height
    // 18 give 65 for both.
    p->DrawDots(canvas, x, x, node->Bounds.Bottom - 2, lastChild->Bounds.Top + FTreeView->ItemHeight / 2);
}

// ---- Drag and drop ----

TVUXTreeViewDragDropController::TVUXTreeViewDragDropController(TVUXTreeView* tree)
    : TVUXTreeViewPersistent(tree), tree_(tree) {}

// The timer and the drop target hold handlers bound to this controller, so they are released
// before the rest of it goes.
TVUXTreeViewDragDropController::~TVUXTreeViewDragDropController() {
    timer_.reset();
    dropTarget_.reset();
}

TVUXTreeViewOptionsDragDrop* TVUXTreeViewDragDropController::GetOptionsDragDrop() const {
    return tree_->OptionsDragDrop();
}

// Remembers the height of the press as the start of a possible drag. A value of -1 means none can
// start, which is also what the second press of a double click sets.
void TVUXTreeViewDragDropController::MouseDown(TShiftState shift, Integer y) {
    dragging_ = false;
    downY_ = shift.Contains(ssDouble) ? -1 : y;
}

// Only vertical movement counts, and it must exceed one row: with a row height of 18 and a press
// at 40, moving to 58 starts nothing, moving to 59 does.
bool TVUXTreeViewDragDropController::CanStartDrag(TPoint p) const {
    return downY_ >= 0 && std::abs(p.Y - downY_) > tree_->ItemHeight;
}

// Returns true while a drag runs or has just been started; the tree's MouseMove then leaves out
// its hint handling.
bool TVUXTreeViewDragDropController::MouseMove(TShiftState shift, Integer x, Integer y) {
    if (GetDragging()) return true;
    if (!shift.Contains(ssLeft) || !CanStartDrag(TPoint(x, y))) return false;
    const TVUXTreeViewDragStyle style = GetOptionsDragDrop()->DragStyle();
    if (style == tvdsNone) return false;
    // The press is used up and the flag set before the drag begins, so mouse moves that arrive
    // during it end at the first test and cannot start another.
    downY_ = -1;
    dragging_ = true;
    if (style == tvdsVCL) {
        // For a drag within the application, DoEndDrag clears the state again through MouseUp.
        tree_->BeginDrag(true);
    } else {
        // The names are taken here, on the main thread; the drag thread only hands them on.
        TVUXStringList files;
        DropSourceGetFiles(&files);
        // An empty list starts no drag, yet dragging_ remains set until the next mouse button
        // event, so the same press does not ask the owner for files again.
        if (files.Count() > 0) DropSourceExecute(&files, nullptr, TVUXDropSourceActions{dsaCopy, dsaLink});
    }
    return true;
}

void TVUXTreeViewDragDropController::MouseUp() {
    dragging_ = false;
    downY_ = -1;
}

// Covers both kinds of drag: the controller's own flag and the state the control keeps for a drag
// begun by BeginDrag.
bool TVUXTreeViewDragDropController::GetDragging() const {
    return dragging_ || tree_->Dragging();
}

// Runs for each new window and each change of the option. Any old target is dropped first; without
// a window none is made, and CreateWnd calls this again once there is one.
void TVUXTreeViewDragDropController::RecreateDropTarget() {
    dropTarget_.reset();
    if (!GetOptionsDragDrop()->DropTarget() || !tree_->HandleAllocated()) return;
    // Created without an owner component, so dropTarget_ alone frees it.
    dropTarget_.reset(rtl::New<TVUXDropTarget>(static_cast<TComponent*>(nullptr)));
    dropTarget_->SetTarget(tree_);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TVUXTreeViewDragDropController::DropEvent);
    dropTarget_->OnOver = TVUXDropTargetOverEvent(this, &TVUXTreeViewDragDropController::DropOverEvent);
    dropTarget_->OnLeave = TNotifyEvent(this, &TVUXTreeViewDragDropController::DropLeaveEvent);
}

// Moves the drop target to the node under the point and returns whether a drop is allowed there.
// Both kinds of drag end up here: DropOverEvent for files from outside and the tree's DragOver for
// drags in the application.
bool TVUXTreeViewDragDropController::UpdateHitTest(TPoint p) {
    tree_->CalculateHitTestInfo(p.X, p.Y);
    // A copy, because the next call raises owner events, and a node destroyed there clears the
    // tree's own hit test result.
    const TVUXTreeViewHitTest ht = tree_->HitTestInfo();
    UpdateDropTargetNode(ht.HitNode);
    const TRect old = highlight_;
    // Tests dropNode_ and not the hit node: if the owner's handler destroyed the node,
    // NodeDestroying has already set dropNode_ to null.
    if (dropNode_) {
        // Needs both the button under the mouse and the permission that DropEnter gave, so it can
        // be worked out only after UpdateDropTargetNode.
        toNewSubNode_ = ht.HitCode == tvhtAddSubNodeButton && allowNewSubNode_;
        highlight_ = toNewSubNode_ ? ht.HitRect : dropNode_->Bounds;
    } else {
        toNewSubNode_ = false;
        highlight_ = TRect();
    }
    // This runs for every mouse move of a drag, so a repaint is requested only when the highlight
    // really changed.
    if (highlight_ != old) tree_->Invalidate();
    return allow_;
}

void TVUXTreeViewDragDropController::UpdateDropTargetNode(TVUXTreeViewNode* node) {
    // Staying on the same node keeps the permissions already given and does not raise the enter
    // event again.
    if (node == dropNode_) return;
    if (dropNode_) tree_->DropLeave(dropNode_);
    timer_.reset();
    // Permissions start as false for each new node; a tree whose owner does not answer DropEnter
    // therefore refuses the drop.
    allow_ = allowNewSubNode_ = toNewSubNode_ = false;
    dropNode_ = node;
    // Resting on a collapsed node opens it by timer, so that its children can be reached during
    // the drag. Moving to another node frees the timer and the wait starts anew.
    if (node && !node->GetExpanded())
        timer_ = std::make_unique<TVUXTimer>(
            TNotifyEvent(this, &TVUXTreeViewDragDropController::DragAutoExpandTimerHandler), 1000, true);
    if (node) tree_->DropEnter(node, allow_, allowNewSubNode_);
    tree_->Invalidate();
}

void TVUXTreeViewDragDropController::DragAutoExpandTimerHandler(TObject*) {
    // Stopped, not freed: this runs inside the timer's own call. The next target frees it.
    if (timer_) timer_->SetEnabled(false);
    if (dropNode_) dropNode_->SetExpanded(tvnfExpanded, true);
}

// Ends the targeting completely, including the leave notice for the current node. Calling it again
// does no harm, as there is no target left to change.
void TVUXTreeViewDragDropController::LeaveTarget() {
    UpdateDropTargetNode(nullptr);
    if (!acRectIsEmpty(highlight_)) tree_->Invalidate();
    highlight_ = TRect();
}

// Takes away only what is visible and stops the timer. The node and its permissions stay, because
// a Drop may still follow.
void TVUXTreeViewDragDropController::HideTarget() {
    if (timer_) timer_->SetEnabled(false);
    if (!acRectIsEmpty(highlight_)) tree_->Invalidate();
    highlight_ = TRect();
}

// The files are null for a drag within the application, where the tree's DragDrop calls this;
// drops from outside hand over their list.
void TVUXTreeViewDragDropController::Drop(TVUXStringList* files) {
    if (allow_ && dropNode_) tree_->Drop(dropNode_, toNewSubNode_, files);
}

// Forgets a target that lies in the branch being destroyed. No leave notice is raised for it, and
// the timer is stopped so that it cannot expand the node later.
void TVUXTreeViewDragDropController::NodeDestroying(TVUXTreeViewNode* node) {
    if (!dropNode_ || !node->ContainNode(dropNode_)) return;
    dropNode_ = nullptr;
    allow_ = allowNewSubNode_ = toNewSubNode_ = false;
    highlight_ = TRect();
    // Stopped and not freed, since this can be reached from an expansion that the timer itself has
    // started.
    if (timer_) timer_->SetEnabled(false);
}

void TVUXTreeViewDragDropController::DropEvent(TObject*, TShiftState, TPoint, TVUXDropAction) {
    TVUXStringList* files = nullptr;
    if (allow_ && dropNode_ && dropTarget_ && dropTarget_->GetFiles(files)) {
        // The list obtained from GetFiles belongs to this method from here on and is freed when
        // the drop has been handled, so an OnDrop handler must not keep the pointer.
        std::unique_ptr<TVUXStringList> owned(files);
        Drop(owned.get());
    }
    // Done for refused drops too, otherwise the highlight would remain after the drag is over.
    LeaveTarget();
}

void TVUXTreeViewDragDropController::DropOverEvent(TObject*, TShiftState shift, TPoint point,
                                                   UnicodeString& hint, bool& allow, TVUXDropAction&) {
    // Only file data is accepted; for other data the hit test is not even run. It has to come
    // before the hint below, which describes the node and the sub-node choice it found.
    allow = dropTarget_ && dropTarget_->HasData(CF_HDROP) && UpdateHitTest(point);
    if (dropNode_) tree_->DropHint(dropNode_, shift, toNewSubNode_, hint);
}

void TVUXTreeViewDragDropController::DropLeaveEvent(TObject*) {
    LeaveTarget();
}

void TVUXTreeViewDragDropController::DropSourceGetFiles(TVUXStringList* files) {
    tree_->DoDropSourceGetFiles(files);
}

// ---- Control: lifecycle ----

TVUXTreeView::TVUXTreeView(TComponent* owner)
    : TVUXCustomControl(owner), imageLink_(std::make_unique<TChangeLink>()) {
    painter_ = CreatePainter();
    // The drag options must exist before the controller, which reads them through the tree.
    optionsDragDrop_ = std::make_unique<TVUXTreeViewOptionsDragDrop>(this);
    optionsBehavior_ = std::make_unique<TVUXTreeViewOptionsBehavior>(this);
    dragDrop_ = std::make_unique<TVUXTreeViewDragDropController>(this);
    imageLink_->OnChange = TNotifyEvent(this, &TVUXTreeView::ImageListChange);
    SetDoubleBuffered(true);
    SetTabStop(true);
    // A resize can lead to Calculate before the styles exist. The frame size hooks then answer 0
    // by 0 and UpdateScrollInfo returns at once.
    SetBounds(Left(), Top(), 200, 150);
}

// Until this has run the style getters give null, so code that can be reached from the constructor
// has to test the style pointers.
void TVUXTreeView::AfterConstruction() {
    TVUXCustomControl::AfterConstruction();
    style_.reset(rtl::New<TVUXStyleEditor>(this));
    styleCheckBox_.reset(rtl::New<TVUXStyleCheckBox>(this));
    styleScrollBar_.reset(rtl::New<TVUXStyleScrollBar>(this));
    styleTree_.reset(rtl::New<TVUXStyleTree>(this));
}

TVUXTreeView::~TVUXTreeView() {
    // Does nothing if BeforeDestruction has already freed the nodes. The nodes go before the drag
    // controller because each one reports its end to it.
    FreeNodes();
    HintFree();
    scrollBar_.reset();
    if (images_) {
        // The image list can outlive the control, so both registrations are withdrawn; left in
        // place, they would lead to calls into a destroyed object.
        images_->UnRegisterChanges(imageLink_.get());
        images_->RemoveFreeNotification(this);
    }
    dragDrop_.reset();
}

// Frees the nodes while the object is still whole, so hooks overridden in derived classes are
// reached for each node.
void TVUXTreeView::BeforeDestruction() {
    HintFree();
    FreeNodes();
    TVUXCustomControl::BeforeDestruction();
}

// The flag is set once and not cleared again: from then on layout, scrolling and selection events
// are suppressed, and a second call returns at once.
void TVUXTreeView::FreeNodes() {
    if (freeing_) return;
    freeing_ = true;
    if (dragDrop_) dragDrop_->LeaveTarget();
    DestroyNodes();
}

std::unique_ptr<TVUXTreeViewPainter> TVUXTreeView::CreatePainter() {
    return std::make_unique<TVUXTreeViewPainter>(this);
}

TVUXTreeViewNodeClass TVUXTreeView::GetNodeClass() const {
    return &TreeViewCreateNode<TVUXTreeViewNode>;
}

void TVUXTreeView::Notification(TComponent* component, TOperation operation) {
    TVUXCustomControl::Notification(component, operation);
    if (operation == opRemove && component == images_) {
        // Cleared before the layout, because Calculate asks for the image width and would
        // otherwise read the list that is being removed.
        images_ = nullptr;
        Calculate();
    }
}

void TVUXTreeView::CreateWnd() {
    TVUXCustomControl::CreateWnd();
    // The drop target is tied to the window, so a window that is created again needs a new one.
    dragDrop_->RecreateDropTarget();
    Calculate();
}

void TVUXTreeView::Resize() {
    TVUXCustomControl::Resize();
    Calculate();
}

void TVUXTreeView::SkinDataChanged() {
    TVUXCustomControl::SkinDataChanged();
    if (GetIsDestroying() || freeing_) return;
    // The bar is thrown away so that UpdateScrollInfo, reached through Calculate, builds it again
    // under the new skin and places it by its new width.
    scrollBar_.reset();
    Calculate();
}

void TVUXTreeView::ImageListChange(TObject*) {
    Calculate();
}

// ---- Model hooks ----

void TVUXTreeView::ItemChanged(TVUXTreeViewNode*, bool allItems) {
    // With allItems the set or order of rows may have changed: the list is marked stale and laid
    // out again, or left to EndUpdate while an update is open. Otherwise only the look of a node
    // changed and a repaint is enough.
    if (freeing_ || GetIsDestroyingModel()) return;
    if (allItems) {
        InvalidateAbsoluteNodes();
        if (!IsUpdating()) DoChanged();
    }
    Invalidate();
}

void TVUXTreeView::DoItemChecked(TVUXTreeViewNode* node) {
    // The model's own notice goes out first, the control's OnChecked event after it.
    TVUXTreeViewModel::DoItemChecked(node);
    if (OnChecked) OnChecked(this, node);
}

// The control keeps several plain pointers to nodes: the selection, the hint, the hit test and the
// drop target. Each has to be let go here when its node lies in the branch being destroyed; a new
// pointer of this kind needs the same care.
void TVUXTreeView::DoDestroyNode(TVUXTreeViewNode* node) {
    if (!freeing_) {
        // Uses the setter and not the field, so the owner learns through OnSelect that the
        // selection is gone.
        if (GetSelected() && node->ContainNode(GetSelected())) SetSelected(nullptr);
        if (hintNode_ && node->ContainNode(hintNode_)) HintFree();
        if (hitTest_.HitNode && node->ContainNode(hitTest_.HitNode)) hitTest_ = TVUXTreeViewHitTest();
    } else {
        // With the whole tree going there is no need to look up branches; the pointers are simply
        // cleared and no events are raised.
        hintNode_ = nullptr;
        hitTest_ = TVUXTreeViewHitTest();
    }
    if (dragDrop_) dragDrop_->NodeDestroying(node);
    TVUXTreeViewModel::DoDestroyNode(node);
}

void TVUXTreeView::ContentScrolled() {
    // During a layout the viewport may be corrected as well; Calculate updates the bar itself when
    // it is done, so nothing is needed here.
    if (calculating_ || freeing_) return;
    UpdateScrollInfo();
    Invalidate();
    // Paints at once instead of waiting for the message queue, so the rows keep up with a dragged
    // scroll thumb.
    if (HandleAllocated()) Update();
}

TRect TVUXTreeView::GetClientRect() const {
    auto* self = const_cast<TVUXTreeView*>(this);
    return TRect(0, 0, self->Width(), self->Height());
}

// The rectangle carries four separate widths, not a position: with only the left and top borders
// on it is (2, 2, 0, 0).
TRect TVUXTreeView::GetBorderWidths() const {
    return TRect((borders_ & acBorder(mLeft)) ? 2 : 0, (borders_ & acBorder(mTop)) ? 2 : 0,
                 (borders_ & acBorder(mRight)) ? 2 : 0, (borders_ & acBorder(mBottom)) ? 2 : 0);
}

Integer TVUXTreeView::GetVScrollBarLeft() const {
    return scrollBar_ ? scrollBar_->Left() : -1;
}

// One frame of a style's texture; nothing before the styles exist or for an empty texture.
static TSize TreeViewFrameSize(TVUXStyle* style, Integer texture) {
    TVUXTexture* t = style ? style->GetTexture(texture) : nullptr;
    return !t || t->Empty() ? TSize(0, 0) : t->FrameSize();
}

TSize TVUXTreeView::GetExpandButtonSize() const {
    return TreeViewFrameSize(styleTree_.get(), 1);
}

TSize TVUXTreeView::GetCheckBoxFrameSize() const {
    return TreeViewFrameSize(styleCheckBox_.get(), 0);
}

TSize TVUXTreeView::GetAddSubNodeButtonSize() const {
    return TreeViewFrameSize(styleTree_.get(), 0);
}

Integer TVUXTreeView::GetImagesWidth() const {
    return images_ ? images_->Width() : 0;
}

TVUXTreeViewNode* TVUXTreeView::GetDropTarget() const {
    return dragDrop_ ? dragDrop_->DropTargetNode() : nullptr;
}

bool TVUXTreeView::GetDropToNewSubNode() const {
    return dragDrop_ && dragDrop_->DropToNewSubNodeAllowed();
}

TRect TVUXTreeView::GetDropHighlightRect() const {
    return dragDrop_ ? dragDrop_->DropHighlightRect() : TRect();
}

// Without a handler the answer is false, and the painter draws the image from the list.
bool TVUXTreeView::DoCustomDrawNodeImage(TCanvas* canvas, TVUXTreeViewNodeViewInfo* info) {
    return OnDrawNodeImage && OnDrawNodeImage(this, info->Node, canvas, info->ImageRect);
}

// ---- Updates and layout ----

void TVUXTreeView::BeginUpdate() {
    // Only the outermost call turns redrawing off. The flag records that it was really sent, so an
    // update begun without a window does not later send an unmatched message.
    if (UpdateCount() == 0 && HandleAllocated() && !redrawSuppressed_) {
        SendMessageW(Handle(), WM_SETREDRAW, 0, 0);
        redrawSuppressed_ = true;
    }
    TVUXTreeViewModel::BeginUpdate();
}

void TVUXTreeView::EndUpdate() {
    // A surplus call is ignored, so the count cannot drop below zero. With two updates open, the
    // first EndUpdate only lowers the count and the second does the work.
    if (UpdateCount() <= 0) return;
    const bool last = UpdateCount() == 1;
    if (!last) {
        TVUXTreeViewModel::EndUpdate();
        return;
    }
    // Redrawing is turned on before the model's EndUpdate, since a window ignores repaint requests
    // while redraw is off.
    if (redrawSuppressed_) {
        redrawSuppressed_ = false;
        if (HandleAllocated()) SendMessageW(Handle(), WM_SETREDRAW, 1, 0);
    }
    InvalidateAbsoluteNodes();
    TVUXTreeViewModel::EndUpdate(); // the visible list anew, calculated and repainted
}

void TVUXTreeView::DoChanged() {
    if (IsUpdating()) return;
    Calculate();
    Invalidate();
}

// The one entry to a full layout. The order is rows first, then the bar, because the bar's range
// depends on the content height.
void TVUXTreeView::Calculate() {
    if (calculating_ || freeing_ || GetIsDestroyingModel()) return;
    calculating_ = true;
    TVUXTreeViewModel::Relayout();
    // Cleared before UpdateScrollInfo, which may have to call Calculate again when the bar has
    // changed; with the flag still set that call would be lost.
    calculating_ = false;
    UpdateScrollInfo();
    Invalidate();
}

// Asking for the list right after marking it stale forces the rebuild now and not at the next use.
void TVUXTreeView::UpdateAbsoluteItems() {
    InvalidateAbsoluteNodes();
    GetAbsoluteNodes();
}

void TVUXTreeView::UpdateScrollInfo() {
    // No bar can be made before its style exists, as during construction.
    if (freeing_ || GetIsDestroyingModel() || !styleScrollBar_) return;
    TVUXTreeViewViewInfo* vi = GetViewInfo();
    const TRect nodes = vi->GetContentDisplayNodesRect();
    const Integer content = vi->GetContentHeight();
    // The state before the change is compared with the one after it at the end. A difference
    // starts another Calculate, which comes back here; this ends as soon as a pass leaves the bar
    // as it found it.
    const bool had = scrollBar_ != nullptr;
    const TRect before = had ? scrollBar_->BoundsRect() : TRect();
    // The bar exists only while the content is higher than the nodes rectangle; equal heights need
    // none.
    if (nodes.Height() <= 0 || content <= nodes.Height()) {
        scrollBar_.reset();
    } else {
        if (!scrollBar_) {
            scrollBar_.reset(rtl::New<TVUXScrollBar>(static_cast<TComponent*>(nullptr)));
            scrollBar_->SetStyle(styleScrollBar_.get());
            scrollBar_->SetKind(sbVertical);
            scrollBar_->OnScroll = TScrollEvent(this, &TVUXTreeView::DoScroll);
            scrollBar_->SetParent(this);
        }
        const TRect cdr = vi->ContentDisplayRect;
        const Integer w = scrollBar_->Width();
        scrollBar_->SetBounds(cdr.Right - w, cdr.Top, w, cdr.Height());
        // At least 1, so that a step always moves.
        scrollBar_->SetSmallChange(Word(std::max<Integer>(1, ItemHeight)));
        scrollBar_->SetEnabled(Enabled());
        // The range is counted in pixels, not rows: content 360 high in an area of 146 gives
        // positions 0 to 359 with a page of 146.
        scrollBar_->SetScrollParams(0, content - 1, vi->GetViewPort().Y, nodes.Height(), true);
    }
    // The nodes rectangle ends at the bar: a bar that came, went or moved changes the layout.
    if (had != (scrollBar_ != nullptr) || (scrollBar_ && scrollBar_->BoundsRect() != before)) Calculate();
}

// Stores the result in hitTest_, where the click, double click, hint and drag code read it; each
// mouse message has to call this before they do.
void TVUXTreeView::CalculateHitTestInfo(Integer x, Integer y) {
    GetViewInfo()->HitTest(TPoint(x, y), hitTest_);
}

void TVUXTreeView::SetBorders(TVUXBorders value) {
    if (borders_ == value) return;
    borders_ = value;
    Calculate();
}

void TVUXTreeView::SetImgList(TCustomImageList* value) {
    vuxSetImageList(value, images_, imageLink_.get(), this);
}

void TVUXTreeView::ChangeScale(Integer m, Integer d) {
    // MulDiv rounds to the nearest value: a height of 18 scaled by 120 / 96 is 22.5 and becomes
    // 23. Equal factors and a zero divisor leave the height alone.
    if (m != d && d != 0) SetItemHeight(MulDiv(ItemHeight, m, d));
    TVUXCustomControl::ChangeScale(m, d);
}

void TVUXTreeView::SetItemHeight(Integer value) {
    // Row positions are divided by this height, so zero and negative values are raised to 1.
    value = std::max<Integer>(1, value);
    if (ItemHeight == value) return;
    ItemHeight = value;
    DoChanged();
}

// ---- Nodes and selection ----

TVUXTreeViewNode* TVUXTreeView::AddNode(const UnicodeString& caption, TVUXTreeViewNode* parent) {
    // The model takes the parent first, the control the caption. Outside an update each call lays
    // out the whole tree, so many nodes are better added between BeginUpdate and EndUpdate.
    TVUXTreeViewNode* node = TVUXTreeViewModel::AddNode(parent, caption);
    DoChanged();
    return node;
}

void TVUXTreeView::Clear() {
    // The selection is dropped while the nodes still exist, so handlers of the change do not meet
    // a half-cleared tree.
    SetSelected(nullptr);
    GetRoot()->Clear();
}

void TVUXTreeView::SetSelected(TVUXTreeViewNode* node) {
    // The root has no row and a node of another tree has no place here; both are treated as no
    // selection.
    if (node == GetRoot() || (node && node->GetTreeView() != this)) node = nullptr;
    if (node == GetSelected()) return;
    // The changing notice sees the old selection, the changed notice the new one. Scrolling comes
    // last and also opens collapsed parents of the node.
    DoSelectionChanging(node);
    SetSelectedField(node);
    DoSelectionChanged(node);
    MakeNodeVisible(node);
    Invalidate();
}

void TVUXTreeView::DoSelectionChanged(TVUXTreeViewNode* node) {
    if (!GetIsDestroying() && !freeing_ && OnSelect) OnSelect(this, node);
}

void TVUXTreeView::SelectNext(TVUXTreeViewNode* node) {
    TVUXTreeViewNodes& nodes = GetAbsoluteNodes();
    if (nodes.Count() == 0) return;
    const Integer i = node ? nodes.IndexOf(node) : -1;
    // Wraps around: with 5 rows, index 4 leads to (4 + 1) % 5 = 0. A null node, or one hidden in a
    // collapsed branch, leads to the first row.
    SetSelected(nodes.GetItem(i < 0 ? 0 : (i + 1) % nodes.Count()));
}

void TVUXTreeView::SelectPrevious(TVUXTreeViewNode* node) {
    TVUXTreeViewNodes& nodes = GetAbsoluteNodes();
    if (nodes.Count() == 0) return;
    const Integer i = node ? nodes.IndexOf(node) : -1;
    // Both the first row (0) and a node not in the list (-1) lead to the last row.
    SetSelected(nodes.GetItem(i <= 0 ? nodes.Count() - 1 : i - 1));
}

// Opens the parents from the outermost inwards; the node itself and the root are left as they are.
void TVUXTreeView::ExpandForNode(TVUXTreeViewNode* node) {
    std::vector<TVUXTreeViewNode*> chain;
    for (TVUXTreeViewNode* p = node ? node->GetParent() : nullptr; p && p != GetRoot(); p = p->GetParent())
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->SetExpanded(tvnfExpanded, true);
}

// Opens the branch the node is in, then scrolls by the smallest distance that shows its row.
void TVUXTreeView::MakeNodeVisible(TVUXTreeViewNode* node) {
    if (!node || node == GetRoot() || node->GetTreeView() != this || freeing_) return;
    BeginUpdate();
    ExpandForNode(node);
    EndUpdate();
    if (IsUpdating()) {
        // Inside an outer update the rows are laid out here, for the scrolling below.
        UpdateAbsoluteItems();
        Calculate();
    }
    TVUXTreeViewViewInfo* vi = GetViewInfo();
    // The visible area is moved into content coordinates to compare with the row. An area from 2
    // to 148 with the viewport at 36 covers 38 to 184, so a row from 182 to 200 scrolls the
    // content by 16.
    const TRect area = acRectOffset(vi->GetContentDisplayNodesRect(), vi->GetViewPort());
    const TRect row = node->Bounds;
    if (row.Bottom > area.Bottom)
        vi->ScrollViewPort(0, row.Bottom - area.Bottom);
    else if (row.Top < area.Top)
        vi->ScrollViewPort(0, row.Top - area.Top);
}

void TVUXTreeView::InternalExpandAll(TVUXTreeViewNode* node, bool expand) {
    // The count is read on each round and the children are visited after their parent was
    // expanded, so nodes added by the expansion are included.
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXTreeViewNode* c = node->GetNode(i);
        c->SetExpanded(tvnfExpanded, expand);
        InternalExpandAll(c, expand);
    }
}

void TVUXTreeView::ExpandCollapseAll(bool expand) {
    BeginUpdate();
    InternalExpandAll(GetRoot(), expand);
    // The walk starts below the root. The root itself must stay expanded even when everything is
    // collapsed, or its children would not be shown.
    GetRoot()->SetExpanded(tvnfExpanded, true);
    EndUpdate();
}

bool TVUXTreeView::IsSelectedExpandable() const {
    return GetSelected() && GetSelected()->HasSubNodes();
}

void TVUXTreeView::AutoExpandCheck() {
    if (GetSelected()) GetSelected()->AutoExpandCheck();
}

TVUXTreeViewNode* TVUXTreeView::FindItemByData(const void* data) {
    return GetRoot()->FindItem(data, true);
}

TVUXTreeViewNode* TVUXTreeView::FindItemByCaptionPart(const UnicodeString& mask) {
    return GetRoot()->FindItemByCaptionPart(mask);
}

UnicodeString TVUXTreeView::GetPath(TVUXTreeViewNode* node) const {
    if (!node || node == GetRoot()) return UnicodeString();
    return GetPath(node->GetParent()) + node->Caption + u"\\";
}

void TVUXTreeView::SetPath(const UnicodeString& path) {
    UnicodeString rest = path;
    // Trailing separators of both kinds are removed, which accepts the form GetPath returns;
    // between captions only the backslash separates.
    while (!rest.empty() && (rest.back() == u'\\' || rest.back() == u'/'))
        rest.pop_back();
    TVUXTreeViewNode* node = GetRoot();
    while (!rest.empty()) {
        const size_t cut = rest.find(u'\\');
        const UnicodeString part = rest.substr(0, cut);
        rest = cut == UnicodeString::npos ? UnicodeString() : rest.substr(cut + 1);
        TVUXTreeViewNode* child = node->FindItem(part, false);
        if (!child) {
            // A caption that isn't found clears the selection, but the nodes passed on the way
            // remain expanded.
            SetSelected(nullptr);
            return;
        }
        // Opened before the next caption is looked up, so children added by the expansion can be
        // found.
        child->SetExpanded(tvnfExpanded, true);
        node = child;
    }
    // An empty path ends here with the root, which SetSelected turns into no selection.
    SetSelected(node);
}

Integer TVUXTreeView::GetTopIndex() const {
    return GetViewInfo()->GetTopIndex();
}

void TVUXTreeView::SetTopIndex(Integer index) {
    GetViewInfo()->SetTopIndex(index);
}

void TVUXTreeView::MoveTopIndex(Integer delta) {
    SetTopIndex(std::max<Integer>(0, GetTopIndex() + delta));
}

void TVUXTreeView::DoScroll(TObject*, TScrollCode code, Integer& position) {
    TVUXTreeViewViewInfo* vi = GetViewInfo();
    switch (code) {
    case scLineUp:
        MoveTopIndex(-1);
        break;
    case scLineDown:
        MoveTopIndex(1);
        break;
    case scPageUp:
        MoveTopIndex(-vi->GetVisibleNodesCount());
        break;
    case scPageDown:
        MoveTopIndex(vi->GetVisibleNodesCount());
        break;
    case scTop:
        vi->SetViewPort(TPoint(0, 0));
        break;
    case scBottom:
        vi->SetViewPort(TPoint(0, vi->GetContentHeight()));
        break;
    case scPosition:
    case scTrack:
        vi->SetViewPort(TPoint(0, position));
        break;
    default:
        break;
    }
    // The position is handed back to the bar as the viewport really stands, since the line and
    // page codes move by rows and a request may not be met exactly, as with scBottom, which asks
    // for the full content height.
    position = vi->GetViewPort().Y;
}

void TVUXTreeView::Gesture(Integer gestureId, bool begin, const TPoint& location, bool& handled) {
    if (gestureId != 260) return;
    // The first event only sets the reference point, so its distance is zero. After that each
    // event scrolls by the distance since the last one: a move from 100 up to 90 scrolls the
    // content on by 10.
    if (begin) panPoint_ = location;
    GetViewInfo()->ScrollViewPort(0, panPoint_.Y - location.Y);
    panPoint_ = location;
    handled = true;
}

// ---- Keys ----

void TVUXTreeView::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyDown(key, shift);
    // An inherited handler can set the key to zero to show that it has dealt with it.
    if (key == 0) return;
    const bool ctrl = shift.Contains(ssCtrl);
    // Scrolls the rows without moving the selection; other combinations with Ctrl, Shift or Alt
    // are left alone.
    if (ctrl && (key == VK_UP || key == VK_DOWN)) {
        MoveTopIndex(key == VK_UP ? -1 : 1);
        return;
    }
    if (ctrl || shift.Contains(ssShift) || shift.Contains(ssAlt)) return;
    TVUXTreeViewNode* selected = GetSelected();
    TVUXTreeViewNodes& nodes = GetAbsoluteNodes();
    switch (key) {
    case VK_BACK:
        // Shortens the search text and searches again. KeyPress skips the backspace character, so
        // it is not added to the text.
        if (!searchText_.empty()) {
            searchText_.pop_back();
            if (!searchText_.empty()) IncrementalSearch(selected);
        }
        break;
    case VK_SPACE:
        if (!selected) break;
        if (CheckBoxes)
            DoCheckItem(selected, !selected->GetChecked());
        else if (selected->HasSubNodes())
            selected->SetExpanded(tvnfExpanded, !selected->GetExpanded());
        break;
    case VK_LEFT:
        if (!selected) break;
        // A first press closes an open branch, the next goes up to the parent, and it stops at the
        // top level because the root can't be selected.
        if (selected->HasSubNodes() && selected->GetExpanded())
            selected->SetExpanded(tvnfExpanded, false);
        else if (selected->GetParent() != GetRoot())
            SetSelected(selected->GetParent());
        break;
    case VK_RIGHT:
        if (!selected || !selected->HasSubNodes()) break;
        if (!selected->GetExpanded())
            selected->SetExpanded(tvnfExpanded, true);
        else if (selected->GetCount() > 0)
            SetSelected(selected->GetNode(0));
        break;
    case VK_UP:
        SelectPrevious(selected);
        break;
    case VK_DOWN:
        SelectNext(selected);
        break;
    case VK_ADD:
    case VK_SUBTRACT:
        if (selected && selected->HasSubNodes()) selected->SetExpanded(tvnfExpanded, key == VK_ADD);
        break;
    case VK_PRIOR:
    case VK_NEXT: {
        if (nodes.Count() == 0) break;
        Integer i = selected ? nodes.IndexOf(selected) : -1;
        // Without a selected visible row the page is counted from the top row shown. The result is
        // clamped: row 3 with a page of 8 gives -5 and selects row 0.
        if (i < 0) i = GetTopIndex();
        const Integer page = GetViewInfo()->GetVisibleNodesCount();
        i += key == VK_PRIOR ? -page : page;
        SetSelected(nodes.GetItem(std::clamp<Integer>(i, 0, nodes.Count() - 1)));
        break;
    }
    case VK_HOME:
        SetSelected(nodes.First());
        break;
    case VK_END:
        SetSelected(nodes.Last());
        break;
    default:
        break;
    }
}

void TVUXTreeView::KeyPress(WideChar& key) {
    TVUXCustomControl::KeyPress(key);
    if (key < 32 || key == 127) return;
    const DWORD now = GetTickCount();
    // A pause of more than a second starts a new search text. The unsigned subtraction stays right
    // when the tick counter wraps around to zero.
    if (now - lastSearchTick_ > 1000) searchText_.clear();
    searchText_ += key;
    IncrementalSearch(GetSelected());
}

// Looks through the visible rows only, so captions in collapsed branches are not found. Without a
// match the selection and the text typed so far stay.
void TVUXTreeView::IncrementalSearch(TVUXTreeViewNode* start) {
    lastSearchTick_ = GetTickCount();
    TVUXTreeViewNodes& nodes = GetAbsoluteNodes();
    const Integer count = nodes.Count();
    if (count == 0 || searchText_.empty()) return;
    const Integer at = start ? nodes.IndexOf(start) : -1;
    const auto find = [&](const UnicodeString& text, Integer from) -> TVUXTreeViewNode* {
        // Goes once around the list from the given row, so every row is tested one time. A longer
        // text starts at the selected row itself, which keeps the selection while it still
        // matches.
        for (Integer k = 0; k < count; ++k) {
            TVUXTreeViewNode* n = nodes.GetItem((from + k) % count);
            if (WideIsSubString(n->Caption, text)) return n;
        }
        return nullptr;
    };
    // One letter looks from the next node on, so repeating it walks the matches.
    TVUXTreeViewNode* found = find(searchText_, at < 0 ? 0 : searchText_.size() == 1 ? at + 1 : at);
    // One letter typed again quickly ("bb") walks on as well when no caption begins so.
    if (!found && searchText_.find_first_not_of(searchText_[0]) == UnicodeString::npos)
        found = find(searchText_.substr(0, 1), at < 0 ? 0 : at + 1);
    if (found) SetSelected(found);
}

// ---- Mouse ----

void TVUXTreeView::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_GETDLGCODE:
        // Makes a dialog pass the arrow keys and characters to the tree instead of using them to
        // move the focus.
        message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    case WM_ERASEBKGND:
        // Reported as done because Paint fills the whole area anyway; erasing first would only
        // flicker.
        message.Result = 1;
        return;
    case WM_MOUSEWHEEL: {
        // The high word is signed, and its sign alone gives the direction. The distance is the
        // system's line count, but at least one row, whatever that setting holds.
        const short delta = short(HIWORD(message.WParam));
        const Integer lines = std::max<Integer>(1, Mouse->WheelScrollLines());
        MoveTopIndex(delta > 0 ? -lines : lines);
        message.Result = 1;
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The focus is taken before the inherited handling, so the mouse handlers and their events
        // already run with it.
        if (CanFocus() && !Focused()) SetFocus();
        break;
    default:
        break;
    }
    TVUXCustomControl::WndProc(message);
    if (message.Msg == CM_ENABLEDCHANGED && HandleAllocated()) {
        // The bar is a control of its own and does not follow the tree's enabled state by itself.
        if (scrollBar_) scrollBar_->SetEnabled(Enabled());
        Invalidate();
    }
}

// The hit test comes first, since both click methods work from its result. On a double click on a
// caption the first press selects the node, the second finds it selected already, and
// MouseDblClick then toggles it.
void TVUXTreeView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    CalculateHitTestInfo(x, y);
    MouseClick(button, shift);
    dragDrop_->MouseDown(shift, y);
    if (shift.Contains(ssDouble)) MouseDblClick(button, shift);
    TVUXCustomControl::MouseDown(button, shift, x, y);
}

// The mouse button is not looked at, so a right click selects, expands or checks just as a left
// one does.
void TVUXTreeView::MouseClick(TMouseButton, TShiftState) {
    TVUXTreeViewNode* node = hitTest_.HitNode;
    if (!node) return;
    switch (hitTest_.HitCode) {
    case tvhtNode:
        SetSelected(node);
        break;
    case tvhtExpandButton:
        node->SetExpanded(tvnfExpanded, !node->GetExpanded());
        break;
    case tvhtCheckBox:
        DoCheckItem(node, !node->GetChecked());
        break;
    default:
        break;
    }
}

void TVUXTreeView::MouseDblClick(TMouseButton, TShiftState) {
    // Read again from hitTest_, because MouseClick has run in between and a node destroyed by its
    // handlers has been cleared there.
    TVUXTreeViewNode* node = hitTest_.HitNode;
    if (!node || (hitTest_.HitCode != tvhtNode && hitTest_.HitCode != tvhtExpandButton)) return;
    // The owner can take over a double click on the node; the expand button does not raise this
    // event.
    if (hitTest_.HitCode == tvhtNode && DoDblClickNode(node)) return;
    if (node == GetSelected()) node->SetExpanded(tvnfExpanded, !node->GetExpanded());
}

bool TVUXTreeView::DoDblClickNode(TVUXTreeViewNode* node) {
    bool handled = false;
    if (OnNodeDblClick) OnNodeDblClick(this, node, handled);
    return handled;
}

void TVUXTreeView::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseMove(shift, x, y);
    CalculateHitTestInfo(x, y);
    if (dragDrop_->MouseMove(shift, x, y)) return;
    TVUXTreeViewNode* node = hitTest_.HitNode;
    if (node && NeedShowHint(node)) {
        // Started only when the mouse reaches another node; otherwise each small movement would
        // show the hint again.
        if (node != hintNode_) HintStart(node, node->Caption);
    } else {
        HintFree();
    }
}

void TVUXTreeView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    dragDrop_->MouseUp();
    TVUXCustomControl::MouseUp(button, shift, x, y);
}

void TVUXTreeView::MouseLeave() {
    TVUXCustomControl::MouseLeave();
    HintFree();
}

// ---- Hints ----

bool TVUXTreeView::NeedShowHint(TVUXTreeViewNode* node) {
    if (!ShowHint() || !node) return false;
    // A copy, so that making it bold for a header node does not alter the control's own font.
    TFont font;
    font.Assign(Font());
    if (node->GetFlag(tvnfHeaderStyle)) font.SetStyle(font.Style() + fsBold);
    return WideTextSize(font.Handle(), node->Caption).cx > GetViewInfo()->TextAreaWidth(node);
}

void TVUXTreeView::HintStart(TVUXTreeViewNode* node, const UnicodeString& text) {
    hintNode_ = node;
    if (!hintWindow_) {
        vuxInstallHintWindowClass();
        hintWindow_.reset(rtl::New<TVUXHintWindow>(static_cast<TComponent*>(nullptr)));
    }
    const TRect textRect = GetViewInfo()->GetNodeViewInfo(node)->TextRect;
    // The row's top is a content position and the viewport is taken off to get the window
    // position: top 200 with the viewport at 100 gives 97 after the 3 pixels of offset.
    const TPoint p(textRect.Left - 8, node->Bounds.Top - GetViewInfo()->GetViewPort().Y - 3);
    hintWindow_->ShowFloatHint(text, ClientToScreen(p));
}

void TVUXTreeView::HintFree() {
    // The node is forgotten together with the window, so the next move over the same node shows
    // its hint again.
    hintNode_ = nullptr;
    hintWindow_.reset();
}

// ---- Painting ----

void TVUXTreeView::DrawBackground(TCanvas* canvas, const TRect& r) {
    HDC dc = canvas->Handle();
    acFillRect(dc, r, style_->GetContentColor(Enabled()));
    acDrawFrameEx(dc, r, style_->GetColor(0), borders_);
}

void TVUXTreeView::AssignCanvasParams(TCanvas* canvas) {
    canvas->SetFont(Font());
    // The text colour comes from the style, not from the control's font. DrawNodeText and the drop
    // highlight read it from the canvas font, so this has to run before the nodes are drawn.
    canvas->Font()->SetColor(style_->GetTextColor(Enabled()));
    canvas->Brush()->SetStyle(bsClear);
}

void TVUXTreeView::Paint() {
    TCanvas* canvas = Canvas();
    // Has to cover the whole control, because WM_ERASEBKGND leaves the old content in place.
    DrawBackground(canvas, TRect(0, 0, Width(), Height()));
    AssignCanvasParams(canvas);
    GetViewInfo()->Draw(canvas);
}

// ---- Drag and drop ----

void TVUXTreeView::Drop(TVUXTreeViewNode* node, bool toNewSubNode, TVUXStringList* files) {
    if (OnDrop) OnDrop(this, node, toNewSubNode, files);
}

void TVUXTreeView::DropEnter(TVUXTreeViewNode* node, bool& allow, bool& allowToNewSubNode) {
    // Both flags arrive as false from the controller; a drop becomes possible only if the handler
    // sets allow.
    if (OnDropOver) OnDropOver(this, node, allow, allowToNewSubNode);
}

void TVUXTreeView::DropHint(TVUXTreeViewNode* node, TShiftState shift, bool toNewSubNode,
                            UnicodeString& hint) {
    if (OnDropHint) OnDropHint(this, node, shift, toNewSubNode, hint);
}

void TVUXTreeView::DoDropSourceGetFiles(TVUXStringList* files) {
    if (OnDropSource) OnDropSource(this, files);
}

void TVUXTreeView::DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) {
    // The platform says "leave" also just before its drop: the target stays for that drop and
    // only stops showing; the drop or the drag's end lets it go.
    if (state == dsDragLeave) {
        dragDrop_->HideTarget();
        accept = false;
        return;
    }
    // The source is not examined here; whether the drag is accepted depends on the node under the
    // mouse and the owner's answer for it.
    accept = dragDrop_->UpdateHitTest(TPoint(x, y));
}

void TVUXTreeView::DragDrop(TObject* source, Integer x, Integer y) {
    TVUXCustomControl::DragDrop(source, x, y);
    // A drag within the application carries no file list, so OnDrop receives null and must be
    // ready for it. It acts on the node found by the last DragOver, not on the coordinates given
    // here.
    dragDrop_->Drop(nullptr);
    dragDrop_->LeaveTarget();
}

void TVUXTreeView::DoEndDrag(TObject* target, Integer x, Integer y) {
    // Also covers a drag that ended without a drop. After a drop the target is gone already and
    // this call changes nothing.
    dragDrop_->LeaveTarget();
    dragDrop_->MouseUp();
    TVUXCustomControl::DoEndDrag(target, x, y);
}
