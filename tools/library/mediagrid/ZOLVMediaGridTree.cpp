/*
 * Turns a tree of grouped library values into a browsable tree view with an index bar of initial
 * characters above it. When the data source's outermost update ends, the bar is refilled from the
 * top-level data nodes and the tree view is rebuilt, filtered by the bar's selected item. View
 * nodes point back at their data nodes, and a selection in the view is turned into a list of
 * column and key pairs before the select events fire. A lock counter keeps those events quiet
 * while the view is being emptied and refilled.
 */
#include "tools/library/mediagrid/ZOLVMediaGridTree.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TextCompare.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVMediaGridAlphabeticStyle)
ZOLV_CLASS_IMPL(TZOLVMediaGridAlphabetic)
ZOLV_CLASS_IMPL(TZOLVMediaGridTreeView)
ZOLV_CLASS_IMPL(TZOLVMediaGridTree)

// --- Data tree ------------------------------------------------------------------------------------

TZOLVMediaGridDataTreeNode* TZOLVMediaGridDataTreeNode::FindOrAddChild(const UnicodeString& key,
                                                                       const UnicodeString& caption) {
    // Children stay sorted by LogicalCompare, which this binary search depends on. A key that
    // compares equal to an existing one returns that node, and the caption passed with it is
    // dropped: the first caption wins.
    const auto at =
        std::lower_bound(children_.begin(), children_.end(), key,
                         [](const std::unique_ptr<TZOLVMediaGridDataTreeNode>& child,
                            const UnicodeString& k) { return rtl::LogicalCompare(child->Key, k) < 0; });
    if (at != children_.end() && rtl::LogicalCompare((*at)->Key, key) == 0) return at->get();
    return children_.insert(at, std::make_unique<TZOLVMediaGridDataTreeNode>(this, key, caption))->get();
}

// A node with neither caption nor key still gets a visible text, so its group can be seen, clicked
// and given an index character.
UnicodeString TZOLVMediaGridDataTreeNode::GetDisplayText() const {
    if (!Caption.empty()) return Caption;
    if (!Key.empty()) return Key;
    return u" - ";
}

// The recursion reaches the root first, so keys come out from the top down, each followed by a
// backslash: key Queen under key Rock gives "Rock\Queen\".
UnicodeString TZOLVMediaGridDataTreeNode::GetPath() const {
    // The root has no parent and takes no part.
    return parent_ ? parent_->GetPath() + Key + u"\\" : UnicodeString();
}

// An index out of range gives null instead of failing.
TZOLVMediaGridDataTreeNode* TZOLVMediaGridDataTreeNode::Child(Integer index) const {
    return index >= 0 && index < Count() ? children_[std::size_t(index)].get() : nullptr;
}

void TZOLVMediaGridTreeDataSource::EndUpdate() {
    // The count is tested before it is lowered, so a surplus EndUpdate is ignored and can't drive
    // it negative. Of nested calls, the outermost refills the bar.
    if (updateCount_ <= 0 || --updateCount_ > 0) return;
    if (tree_) tree_->FillAlphaBar();
}

// --- Index bar style ------------------------------------------------------------------------------

TZOLVMediaGridAlphabeticStyle::TZOLVMediaGridAlphabeticStyle(TZOLVMediaGridAlphabetic* bar)
    : bar_(bar), colors_{TColor(0xFFFFFF), TColor(0xFFFFFF), TColor(0xFFFFFF),
                         TColor(0),        TColor(0x7DBEFF), TColor(0),
                         TColor(0xC0C0C0), TColor(0x800000), TColor(0x808080)} {}

void TZOLVMediaGridAlphabeticStyle::Assign(TPersistent* source) {
    if (auto* other = dynamic_cast<TZOLVMediaGridAlphabeticStyle*>(source)) {
        // The colours are copied but not the bar pointer: this style keeps serving its own bar,
        // which is repainted.
        std::copy(std::begin(other->colors_), std::end(other->colors_), std::begin(colors_));
        if (bar_) bar_->Invalidate();
        return;
    }
    TPersistent::Assign(source);
}

void TZOLVMediaGridAlphabeticStyle::SetColor(Integer index, TColor value) {
    // An index outside the colour table is ignored, leaving the table and the bar as they were.
    if (index < 0 || index >= ColorCount) return;
    colors_[index] = value;
    if (bar_) bar_->Invalidate();
}

// --- Index bar ------------------------------------------------------------------------------------

TZOLVMediaGridAlphabetic::TZOLVMediaGridAlphabetic(TComponent* owner)
    : TVUXContainer(owner),
      all_(std::make_unique<TZOLVMediaGridAlphabeticItem>(TZOLVMediaGridAlphabeticItem::AllCode)),
      style_(std::make_unique<TZOLVMediaGridAlphabeticStyle>(this)),
      timer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVMediaGridAlphabetic::HoverTimer),
                                         HoverInterval, false)) {
    SetDoubleBuffered(true);
    SetBorders({});
}

TZOLVMediaGridAlphabetic::~TZOLVMediaGridAlphabetic() = default;

void TZOLVMediaGridAlphabetic::EndUpdate() {
    if (updateCount_ <= 0 || --updateCount_ > 0) return;
    // Items added during the update have no place yet, so the layout has to run before the
    // repaint.
    CalculateLayout();
    Invalidate();
}

void TZOLVMediaGridAlphabetic::Clear() {
    // Both pointers may refer to items about to be freed, so they are dropped first. No select
    // event fires here; the caller has to choose a new selection. The "All" item lives outside the
    // list and survives.
    selected_ = nullptr;
    hot_ = nullptr;
    items_.clear();
    firstRow_ = 0;
}

TZOLVMediaGridAlphabeticItem* TZOLVMediaGridAlphabetic::Find(Word code) {
    // "All" is kept apart from the sorted list, so it is answered here, even when the bar has no
    // other items.
    if (code == TZOLVMediaGridAlphabeticItem::AllCode) return all_.get();
    const auto at = std::lower_bound(items_.begin(), items_.end(), code,
                                     [](const auto& item, Word c) { return item->Code < c; });
    return at != items_.end() && (*at)->Code == code ? at->get() : nullptr;
}

TZOLVMediaGridAlphabeticItem* TZOLVMediaGridAlphabetic::FindOrAdd(Word code) {
    if (TZOLVMediaGridAlphabeticItem* item = Find(code)) return item;
    const auto at = std::lower_bound(items_.begin(), items_.end(), code,
                                     [](const auto& item, Word c) { return item->Code < c; });
    // Inserting at the lower bound keeps the codes ascending and unique, as Find requires. The
    // layout is not redone here, so additions belong between BeginUpdate and EndUpdate.
    return items_.insert(at, std::make_unique<TZOLVMediaGridAlphabeticItem>(code))->get();
}

void TZOLVMediaGridAlphabetic::SetSelected(TZOLVMediaGridAlphabeticItem* item) {
    if (item == selected_) return;
    // The new item is stored before the event because the tree's handler reads the selection back
    // from the bar to filter its nodes. Selecting the same item again fires nothing.
    selected_ = item;
    DoSelect();
    Invalidate();
}

void TZOLVMediaGridAlphabetic::DoSelect() {
    // Fires with a null item too, when nothing is selected.
    if (OnSelect) OnSelect(this, selected_);
}

void TZOLVMediaGridAlphabetic::Scroll(Integer rows) {
    // The last page stays full: with VisibleRows + 2 rows, the first row can be 0, 1 or 2, and a
    // step past either end changes nothing.
    const Integer limit = std::max(rows_ - VisibleRows, 0);
    const Integer first = std::clamp(firstRow_ + rows, 0, limit);
    if (first == firstRow_) return;
    firstRow_ = first;
    CalculateLayout();
    Invalidate();
}

void TZOLVMediaGridAlphabetic::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // The height follows the rows the width needs.
    TVUXContainer::SetBounds(left, top, width, HeightFor(width));
    // Runs after the inherited call because the layout reads the new width and height.
    CalculateLayout();
}

Integer TZOLVMediaGridAlphabetic::HeightFor(Integer width) {
    // Two cells beyond the character items are counted, making room for the wider "All" item. The
    // column and row arithmetic here must match CalculateLayout, or the height would not fit the
    // rows laid out. With 10 items n is 12, and if 5 columns fit, (12 + 4) / 5 gives 3 rows.
    const Integer n = Count() + 2;
    Integer a = width - 4;
    Integer c = std::max<Integer>(1, std::min<Integer>(n, a / (CellSize + 2)));
    Integer r = (n + c - 1) / c;
    // Too many rows means scroll buttons, which take one cell's width, so columns and rows are
    // counted again for the narrower area. Only the visible rows add to the height, plus 2 pixels
    // at the top and 2 at the bottom.
    if (r > VisibleRows) {
        a -= CellSize;
        c = std::max<Integer>(1, std::min<Integer>(n, a / (CellSize + 2)));
        r = (n + c - 1) / c;
    }
    return std::min(r, VisibleRows) * CellSize + 4;
}

void TZOLVMediaGridAlphabetic::CalculateLayout() {
    const TRect bounds(0, 0, Width(), Height());
    const Integer n = Count() + 2;
    Integer a = bounds.Width() - 4;
    columns_ = std::max<Integer>(1, std::min<Integer>(n, a / (CellSize + 2)));
    rows_ = (n + columns_ - 1) / columns_;
    buttons_ = rows_ > VisibleRows;
    if (buttons_) {
        a -= CellSize;
        columns_ = std::max<Integer>(1, std::min<Integer>(n, a / (CellSize + 2)));
        rows_ = (n + columns_ - 1) / columns_;
        // The two buttons share a column at the right edge and split the visible height in half,
        // up above down.
        const Integer right = bounds.Right - 2, top = bounds.Top + 2;
        const Integer bottom = top + std::min(rows_, VisibleRows) * CellSize;
        up_ = TRect(right - CellSize, top, right, (top + bottom) / 2);
        down_ = TRect(right - CellSize, (top + bottom) / 2, right, bottom);
    } else {
        up_ = down_ = TRect();
    }
    // A wider bar or fewer items can leave the old scroll position past the end, so it is clamped
    // before the cell positions are derived from it.
    firstRow_ = std::clamp(firstRow_, 0, std::max(rows_ - VisibleRows, 0));
    // Spare width is spread between the columns, and the remainder of the division stays at the
    // right: 23 spare pixels over 5 columns give gaps of 5 and leave 3. A single row is packed to
    // the left, and a single column would divide by zero, so both use no gap.
    const Integer gap = rows_ <= 1 || columns_ <= 1 ? 0 : (a - columns_ * CellSize) / (columns_ - 1);
    // Rows scrolled out above get positions over the top edge. They keep their bounds, and the
    // clip in Paint and the inner rectangle in HitTest keep them out of view and out of reach.
    const Integer left = bounds.Left + 2, top = bounds.Top + 2 - firstRow_ * CellSize;
    Integer lastRight = left, lastRow = 0;
    for (Integer i = 0; i < Count(); ++i) {
        const Integer row = i / columns_, col = i % columns_;
        const Integer x = left + col * (CellSize + gap), y = top + row * CellSize;
        items_[std::size_t(i)]->Bounds = TRect(x, y, x + CellSize, y + CellSize);
        lastRight = x + CellSize;
        lastRow = row;
    }
    // "All" ends at the right of the cells' area on the last row, or on the next one.
    const Integer end = left + a;
    Integer allRow = lastRow;
    // "All" shares the last row when the space after the last cell holds its width, and otherwise
    // moves down one row. With no items it sits on the first row.
    if (Count() > 0 && lastRight + AllWidth > end) ++allRow;
    all_->Bounds = TRect(end - AllWidth, top + allRow * CellSize, end, top + allRow * CellSize + CellSize);
    UpdateButtonStates();
}

void TZOLVMediaGridAlphabetic::UpdateButtonStates() {
    // Disabled wins over hover: up is disabled at the first row, down once the last row is in
    // view. The hover values are kept separately, so a button that becomes enabled under the
    // pointer shows as hot without a mouse move.
    upState_ = !buttons_ ? StateDisabled : firstRow_ == 0 ? StateDisabled : upHot_;
    downState_ = !buttons_ ? StateDisabled : rows_ - firstRow_ < VisibleRows + 1 ? StateDisabled : downHot_;
}

// Returns 0 for nothing, 1 for the up button, 2 for the down button and 3 for an item. The item is
// null unless the result is 3.
Integer TZOLVMediaGridAlphabetic::HitTest(const TPoint& p, TZOLVMediaGridAlphabeticItem*& item) {
    item = nullptr;
    if (buttons_ && up_.Contains(p)) return 1;
    if (buttons_ && down_.Contains(p)) return 2;
    // Cells scrolled partly or wholly outside this area still have bounds, so a point in the
    // 2-pixel edge must not reach them.
    const TRect inner(2, 2, Width() - 2, Height() - 2);
    if (!inner.Contains(p)) return 0;
    if (all_->Bounds.Contains(p)) {
        item = all_.get();
        return 3;
    }
    for (const auto& i : items_)
        if (i->Bounds.Contains(p)) {
            item = i.get();
            return 3;
        }
    return 0;
}

TCursor TZOLVMediaGridAlphabetic::GetCursor(const TPoint& p) {
    TZOLVMediaGridAlphabeticItem* item;
    return HitTest(p, item) ? crHandPoint : crDefault;
}

void TZOLVMediaGridAlphabetic::SetHot(TZOLVMediaGridAlphabeticItem* item, Integer upState,
                                      Integer downState) {
    // Mouse moves within one cell end here, which spares a repaint for each of them.
    if (item == hot_ && upHot_ == upState && downHot_ == downState) return;
    hot_ = item;
    upHot_ = upState;
    downHot_ = downState;
    UpdateButtonStates();
    Invalidate();
}

void TZOLVMediaGridAlphabetic::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseMove(shift, x, y);
    TZOLVMediaGridAlphabeticItem* item;
    const Integer hit = HitTest(TPoint(x, y), item);
    SetHot(item, hit == 1 ? StateHot : StateNormal, hit == 2 ? StateHot : StateNormal);
    // Switching the timer off and on starts its interval anew, so the check for a departed pointer
    // comes after the movement has paused.
    timer_->SetEnabled(false);
    timer_->SetEnabled(true);
}

void TZOLVMediaGridAlphabetic::HoverTimer(TObject*) {
    POINT p{};
    GetCursorPos(&p);
    const TPoint client = ScreenToClient(TPoint(p.x, p.y));
    // While the pointer rests inside, the timer keeps running and asks again at the next tick.
    // Once it is outside, the timer stops and the hover look is cleared.
    if (TRect(0, 0, Width(), Height()).Contains(client)) return;
    timer_->SetEnabled(false);
    SetHot(nullptr, StateNormal, StateNormal);
}

void TZOLVMediaGridAlphabetic::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseDown(button, shift, x, y);
    // Either button takes the focus, but from here on only the left one scrolls or selects.
    if (button == mbLeft || button == mbRight)
        if (CanFocus()) SetFocus();
    if (button != mbLeft) return;
    TZOLVMediaGridAlphabeticItem* item;
    switch (HitTest(TPoint(x, y), item)) {
    case 1:
        // The shown state is tested, not the hover state, so a click on a disabled button does
        // nothing.
        if (upState_ != StateDisabled) Scroll(-1);
        break;
    case 2:
        if (downState_ != StateDisabled) Scroll(1);
        break;
    case 3:
        SetSelected(item);
        break;
    default:
        break;
    }
}

bool TZOLVMediaGridAlphabetic::DoMouseWheel(TShiftState, Integer wheelDelta, TPoint) {
    // The size of the delta is ignored: one wheel message moves one row. It is reported as handled
    // even when the bar is already at its end.
    Scroll(wheelDelta < 0 ? 1 : -1);
    return true;
}

void TZOLVMediaGridAlphabetic::Dispatch(TMessage& message) {
    if (message.Msg == WM_ERASEBKGND) {
        // Claims the background as erased. Paint covers the whole client area with its gradient,
        // so a separate erase would only add flicker.
        message.Result = 1;
        return;
    }
    TVUXContainer::Dispatch(message);
}

void TZOLVMediaGridAlphabetic::Paint() {
    HDC dc = Canvas()->Handle();
    const TRect r(0, 0, Width(), Height());
    acDrawGradient(dc, r, style_->GetColor(abcColor1), style_->GetColor(abcColor2));
    // The clip keeps partly scrolled cells off the 2-pixel edge. The saved state is restored
    // before the scroll buttons are drawn, so they are not subject to it.
    const Integer saved = SaveDC(dc);
    IntersectClipRect(dc, 2, 2, r.Right - 2, r.Bottom - 2);
    SetBkMode(dc, TRANSPARENT);
    TFont bold;
    bold.Assign(Font());
    bold.SetStyle({fsBold});
    const auto drawItem = [&](TZOLVMediaGridAlphabeticItem* item) {
        const bool isSelected = item == selected_, isHot = item == hot_;
        if (isSelected) {
            acFillRect(dc, item->Bounds, style_->GetColor(abcItemSelected));
            acDrawFrame(dc, item->Bounds, style_->GetColor(abcItemBorder));
        } else if (isHot) {
            acFillRect(dc, item->Bounds, style_->GetColor(abcItemBK));
            acDrawFrame(dc, item->Bounds, style_->GetColor(abcItemBorder));
        } else if (item == all_.get())
            acDrawFrame(dc, item->Bounds, style_->GetColor(abcColor2));
        HGDIOBJ old = SelectObject(dc, isSelected ? bold.Handle() : Font()->Handle());
        SetTextColor(dc, ColorToRGB(Font()->Color()));
        WideTextDraw(dc, item->GetText(), item->Bounds, taCenter, taVerticalCenter, false);
        // The previous font goes back before the local bold font is destroyed at the end of Paint;
        // a GDI font must not be deleted while it is selected.
        SelectObject(dc, old);
    };
    for (const auto& item : items_)
        drawItem(item.get());
    drawItem(all_.get());
    RestoreDC(dc, saved);
    if (!buttons_) return;
    acDrawFrame(dc, TRect(up_.Left, up_.Top, down_.Right, down_.Bottom), style_->GetColor(abcScrollBorder));
    const auto arrow = [&](const TRect& b, bool upward, Integer state) {
        const TColor color = style_->GetColor(state == StateDisabled ? abcScrollDisabled : abcScroll);
        // Five rows, one pixel wider a side each row away from the tip.
        const Integer cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2 - 2;
        for (Integer i = 0; i < 5; ++i) {
            // The strip for step i is 2i + 1 pixels wide, from 1 at the tip to 9 at the base. The
            // up arrow counts down from cy, the down arrow counts up from cy + 4, which puts its
            // tip at the bottom.
            const Integer row = upward ? cy + i : cy + 4 - i;
            acFillRect(dc, TRect(cx - i, row, cx + i + 1, row + 1), color);
        }
        if (state == StateHot) acDrawFrame(dc, b, style_->GetColor(abcScrollBorderHot));
    };
    arrow(up_, true, upState_);
    arrow(down_, false, downState_);
}

// --- Tree view ------------------------------------------------------------------------------------

TZOLVMediaGridTreeView::TZOLVMediaGridTreeView(TComponent* owner) : TVUXTreeView(owner) {
    SetBorders({});
    OptionsDragDrop()->SetDragStyle(tvdsOLE);
    OptionsDragDrop()->SetDropTarget(true);
    OptionsDragDrop()->SetDropTargetCanDropToNewSubNode(true);
}

void TZOLVMediaGridTreeView::KeyDown(Word& key, TShiftState shift) {
    // The inherited handler takes the key by reference and may change it, so the pressed code is
    // kept for the test afterwards.
    const Word pressed = key;
    TVUXTreeView::KeyDown(key, shift);
    if (pressed == 0x76 /* F7 */ && GetSelected()) GetSelected()->AutoExpandCheck();
}

// --- Tree -----------------------------------------------------------------------------------------

TZOLVMediaGridTree::TZOLVMediaGridTree(TComponent* owner)
    : TVUXContainer(owner), dataSource_(std::make_unique<TZOLVMediaGridTreeDataSource>(this)),
      selectedPath_(rtl::New<TVUXStringList>()) {
    SetBorders({});
    alpha_ = rtl::New<TZOLVMediaGridAlphabetic>(static_cast<TComponent*>(this));
    alpha_->SetParent(this);
    alpha_->SetAlign(alTop);
    alpha_->OnSelect = TZOLVMediaGridAlphabeticSelectEvent(this, &TZOLVMediaGridTree::AlphaSelect);
    alpha_->OnGetGroupChar = TZOLVMediaGridGetGroupCharEvent(this, &TZOLVMediaGridTree::AlphaGetGroupChar);
    treeView_ = rtl::New<TZOLVMediaGridTreeView>(static_cast<TComponent*>(this));
    treeView_->SetParent(this);
    treeView_->SetAlign(alClient);
    treeView_->OnSelect = TVUXTreeViewItemState(this, &TZOLVMediaGridTree::TreeSelect);
    treeView_->OnDropHint = TVUXTreeViewDropHintEvent(this, &TZOLVMediaGridTree::TreeDropHint);
    // Registered last, because a language change calls Rebuild, which needs both the bar and the
    // tree view.
    Localizations()->AddListener(this);
}

TZOLVMediaGridTree::~TZOLVMediaGridTree() {
    Localizations()->RemoveListener(this);
}

void TZOLVMediaGridTree::BeforeDestruction() {
    // Leaving the listener list at the start of destruction keeps a language change from
    // rebuilding a tree that is being torn down.
    Localizations()->RemoveListener(this);
    TVUXContainer::BeforeDestruction();
}

void TZOLVMediaGridTree::SkinDataChanged() {
    TVUXContainer::SkinDataChanged();
    // A skin change may arrive before the constructor has made the tree view.
    if (!treeView_) return;
    treeView_->SetStyleSource(StyleSource());
    treeView_->Style()->SetColor(1, Style()->GetColor(2));
    treeView_->Invalidate();
}

WideChar TZOLVMediaGridTree::GetGroupChar(const UnicodeString& text) {
    // Without a handler, or with one that leaves the value alone, the text falls under "!". The
    // bar and the node filter both ask here, so a handler must answer the same for the same text,
    // or nodes would go missing under their own character.
    WideChar c = u'!';
    if (OnGetGroupChar) OnGetGroupChar(this, text, c);
    return c;
}

void TZOLVMediaGridTree::AlphaGetGroupChar(TObject*, const UnicodeString& text, WideChar& c) {
    c = GetGroupChar(text);
}

void TZOLVMediaGridTree::FillAlphaBar() {
    // The code is remembered, not the item, because Clear frees the items. A selected "All"
    // survives too, since Find knows its code whatever the data holds.
    const Word remembered = alpha_->Selected() ? alpha_->Selected()->Code : 0;
    alpha_->BeginUpdate();
    alpha_->Clear();
    for (Integer i = 0; i < dataSource_->Root.Count(); ++i)
        alpha_->FindOrAdd(Word(GetGroupChar(dataSource_->Root.Child(i)->GetDisplayText())));
    Word code = remembered;
    // When the remembered character has gone, the first one takes over; 0 stands for an empty bar.
    if (!alpha_->Find(code)) code = alpha_->Count() > 0 ? alpha_->Item(0)->Code : 0;
    alpha_->EndUpdate();
    // A different number of items can need a different number of rows. The height passed is
    // irrelevant, as SetBounds works it out from the width.
    if (!alpha_->Height() || alpha_->Height() != alpha_->HeightFor(alpha_->Width()))
        alpha_->SetBounds(alpha_->Left(), alpha_->Top(), alpha_->Width(), 0);
    // Clear has dropped the selection, so selecting an item here fires the event and AlphaSelect
    // rebuilds the tree. Without an item, DoSelect is called directly, so the tree view is emptied
    // along with the data.
    if (TZOLVMediaGridAlphabeticItem* item = code ? alpha_->Find(code) : nullptr)
        alpha_->SetSelected(item);
    else
        alpha_->DoSelect();
    // A selection that stayed the same fires nothing: the tree still follows the new data.
    if (alpha_->Selected() && alpha_->Selected()->Code == remembered) Rebuild();
}

void TZOLVMediaGridTree::AlphaSelect(TObject*, TZOLVMediaGridAlphabeticItem*) {
    Rebuild();
}

bool TZOLVMediaGridTree::AlphaBarVisible() const {
    return alpha_->Visible();
}

void TZOLVMediaGridTree::SetAlphaBarVisible(bool visible) {
    alpha_->SetVisible(visible);
}

TZOLVMediaGridAlphabeticItem* TZOLVMediaGridTree::GetSelectedAlphaItem() const {
    // A hidden bar stops filtering, whatever item it still holds.
    return alpha_->Visible() ? alpha_->Selected() : nullptr;
}

void TZOLVMediaGridTree::AddNodes(TZOLVMediaGridDataTreeNode* data, TVUXTreeViewNode* parent,
                                  TZOLVMediaGridAlphabeticItem* filter) {
    for (Integer i = 0; i < data->Count(); ++i) {
        TZOLVMediaGridDataTreeNode* child = data->Child(i);
        const UnicodeString text = child->GetDisplayText();
        // The filter applies to the top level alone: the recursion passes none, so a matching node
        // brings its whole subtree, whatever its children start with.
        if (filter && Word(GetGroupChar(text)) != filter->Code) continue;
        TVUXTreeViewNode* node = treeView_->AddNode(text, parent);
        // The view borrows the data node. SelectionChanged reads through this pointer, so the data
        // nodes must live as long as the view nodes built from them.
        node->Data = child;
        // An image index of -1 stays in place when no handler picks an icon.
        Integer image = -1;
        if (OnLevelIconIndex) OnLevelIconIndex(this, child->ColumnID, image);
        node->ImageIndex = image;
        AddNodes(child, node, nullptr);
    }
}

void TZOLVMediaGridTree::Rebuild() {
    treeView_->BeginUpdate();
    // The path has to be read before Clear, which takes the selection with it.
    const UnicodeString path = GetSelectedPath();
    // While the lock is held, TreeSelect ignores selection changes caused by clearing and filling.
    // It is released before the path is restored, so the final selection is reported.
    ++lock_;
    treeView_->Clear();
    if (dataSource_->Root.Count() > 0) {
        // The "show all" entry gets no data node, so selecting it gives an empty path list,
        // meaning no restriction.
        treeView_->AddNode(Localizations()->GetText(mgtShowAll), nullptr);
        TZOLVMediaGridAlphabeticItem* item = GetSelectedAlphaItem();
        const bool filtered = item && item->Code != TZOLVMediaGridAlphabeticItem::AllCode;
        AddNodes(&dataSource_->Root, nullptr, filtered ? item : nullptr);
    }
    --lock_;
    treeView_->UpdateAbsoluteItems();
    TVUXTreeViewNode* before = treeView_->GetSelected();
    SetSelectedPath(path);
    // If the old path no longer exists, or the new filter hides it, the selection falls back to
    // the first node, which is "show all".
    if (!treeView_->GetSelected() && treeView_->GetRoot()->GetCount() > 0)
        treeView_->SetSelected(treeView_->GetRoot()->GetNode(0));
    // With no nodes left there is nothing to select, and the lock has swallowed the loss of the
    // old selection. It is reported here so that listeners don't keep the old path.
    if (!treeView_->GetSelected() && !path.empty() && before == nullptr) SelectionChanged();
    treeView_->EndUpdate();
}

void TZOLVMediaGridTree::Localize() {
    // The "show all" caption is localized text stored in a node, so the nodes are made again in
    // the new language.
    Rebuild();
}

UnicodeString TZOLVMediaGridTree::GetSelectedPath() const {
    return treeView_->GetPath(treeView_->GetSelected());
}

void TZOLVMediaGridTree::SetSelectedPath(const UnicodeString& path) {
    treeView_->SetPath(path);
}

void TZOLVMediaGridTree::TreeSelect(TObject*, TVUXTreeViewNode*) {
    if (lock_ == 0) SelectionChanged();
}

void TZOLVMediaGridTree::SelectionChanged() {
    selectedPath_->Clear();
    // The walk goes from the selected node up to the root, and inserting at the front turns it
    // into top-down order. With columns Genre and Artist, Queen under Rock gives "Genre=Rock",
    // then "Artist=Queen". Keys are used, not display texts, so an empty key leaves nothing after
    // the equals sign.
    for (TVUXTreeViewNode* node = treeView_->GetSelected(); node && node != treeView_->GetRoot();
         node = node->GetParent())
        if (auto* data = static_cast<TZOLVMediaGridDataTreeNode*>(node->Data))
            selectedPath_->Insert(0, data->ColumnID + u"=" + data->Key);
    // The internal handler runs before the public one, and both find the path list already filled.
    if (OnSelectInternal) OnSelectInternal(this);
    if (OnSelect) OnSelect(this);
}

UnicodeString TZOLVMediaGridTree::DropHint(const UnicodeString& caption, TShiftState shift) const {
    // Shift or Alt chooses the move text; any other state gives the add text.
    const bool move = shift.Contains(ssShift) || shift.Contains(ssAlt);
    return Format(Localizations()->GetText(move ? mgtDropMove : mgtDropAdd), {caption});
}

UnicodeString TZOLVMediaGridTree::FolderDropTarget(const UnicodeString& displayText, bool toNewSubNode) {
    // For a new subfolder of Rock the result is "Rock\<name>", with the default folder name
    // between the angle brackets; otherwise the text is returned unchanged.
    return toNewSubNode ? displayText + u"\\<" + acShellNewFolder + u">" : displayText;
}

bool TZOLVMediaGridTree::QueryNewFolderName(UnicodeString& name) {
    name = acShellNewFolder;
    // On cancel the result is false, but the name has already been overwritten with the default,
    // so callers should use it only after true.
    if (!WideInputQuery(acShellNewFolder, acShellNewFolder, name)) return false;
    name = WideFixupFileName(name);
    // Fixing up the input for use as a file name can leave nothing, in which case the default name
    // is used.
    if (name.empty()) name = acShellNewFolder;
    return true;
}

void TZOLVMediaGridTree::TreeDropHint(TObject*, TVUXTreeViewNode* node, TShiftState shift, bool,
                                      UnicodeString& hint) {
    // Without a node under the pointer the caller's hint is left as it came in.
    if (node) hint = DropHint(node->Caption, shift);
}
