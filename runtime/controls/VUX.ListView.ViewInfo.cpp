// The list view's parts: the part base and list, items view info, the selection rectangle and the
// table (layout, scroll bars, hit tests, mouse routing). The header bar (VUX.ListView.Header) and
// the painter (VUX.ListView.Painter) have units of their own.

#include "runtime/controls/VUX.ListView.h"

#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.Internal.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.ListView.Internal.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"

#include <algorithm>

// Lays out the list's parts, scrolls them, finds what lies under a point, paints the rows and
// routes the mouse. The part list picks the part under the pointer and keeps sending it the mouse
// while it holds the capture; the table then turns the point into a hit and passes it to the
// navigation and the drag helper. Item tops are kept in content coordinates starting at 0, and
// ContentOffset, built from the rows area and the viewport, places the content in the control.
// Calculate therefore has to fix the rows area and item bounds before the content size and offset.
// Row numbers for paging are worked out later, when GetLayoutInfo is asked for them.
ZOLV_CLASS_IMPL(TVUXListViewPartViewInfo)
ZOLV_CLASS_IMPL(TVUXListViewItemsViewInfo)
ZOLV_CLASS_IMPL(TVUXListViewSelectionViewInfo)
ZOLV_CLASS_IMPL(TVUXListViewTableViewInfo)

namespace {

// Adds a gap of 4 after an element, but none for a missing one: 16 gives 20, 0 gives 0.
Integer ElementWidth(const TRect& r) {
    return r.Width() != 0 ? r.Width() + 4 : 0;
}

// The stored rectangle holds an x relative to the row and a size; its vertical place is worked out
// per row. A 13 pixel box in a 20 pixel row starts 3 below the row's top.
TRect CenterInRowVertically(const TRect& stored, const TRect& row) {
    TRect r = acRectOffset(stored, row.Left, 0);
    const Integer h = stored.Height();
    r.Top = row.Top + (row.Height() - h) / 2;
    r.Bottom = r.Top + h;
    return r;
}

} // namespace

// ---- Part base and list ----

TVUXListViewPartViewInfo::TVUXListViewPartViewInfo(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

void TVUXListViewPartViewInfo::GetHitTest(const TPoint& point, TVUXListViewHitTestInfo& info) {
    // Cleared first because a hit test that finds nothing may leave the record untouched, and old
    // results would then look like a hit.
    info.Reset();
    info.Point = point;
    CalculateHitTest(info);
}

void TVUXListViewPartViewInfo::Invalidate() {
    lv_->InvalidateRect(Bounds);
}

void TVUXListViewPartViewInfo::InvalidateRect(const TRect& r) {
    TRect x;
    if (vux::listview::Intersect(x, r, Bounds)) lv_->InvalidateRect(x);
}

void TVUXListViewPartViewInfoList::Remove(TVUXListViewPartViewInfo* part) {
    // Both raw pointers have to be dropped before the erase, which can destroy the part they point
    // to.
    if (captured_ == part) captured_ = nullptr;
    if (focused_ == part) focused_ = nullptr;
    std::erase_if(parts_, [&](const auto& p) { return p.get() == part; });
}

// Where parts overlap, the first in the list wins. On a miss the part is set to null, which
// MouseMove relies on because it ignores the result.
bool TVUXListViewPartViewInfoList::FindPart(Integer X, Integer Y, TVUXListViewPartViewInfo*& part) const {
    for (const auto& p : parts_)
        if (p->Bounds.Contains(TPoint(X, Y))) {
            part = p.get();
            return true;
        }
    part = nullptr;
    return false;
}

void TVUXListViewPartViewInfoList::SetFocusedPart(TVUXListViewPartViewInfo* part) {
    if (focused_ == part) return;
    TVUXListViewPartViewInfo* old = focused_;
    // Switched before the old part hears MouseLeave, so a call back into the list from there
    // already sees the new part.
    focused_ = part;
    if (old) old->MouseLeave();
}

void TVUXListViewPartViewInfoList::SetCapturedPart(TVUXListViewPartViewInfo* part) {
    captured_ = part;
    SetFocusedPart(part);
}

void TVUXListViewPartViewInfoList::MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) {
    TVUXListViewPartViewInfo* part;
    if (FindPart(X, Y, part)) {
        // The capture is in place before the part handles the press, and a press outside all parts
        // drops any capture left from before.
        SetCapturedPart(part);
        part->MouseDown(button, shift, X, Y);
    } else
        captured_ = nullptr;
}

void TVUXListViewPartViewInfoList::MouseMove(TShiftState shift, Integer X, Integer Y) {
    // While a part holds the capture it gets every move, even outside its bounds, and the focused
    // part does not change.
    if (captured_) {
        captured_->MouseMove(shift, X, Y);
        return;
    }
    TVUXListViewPartViewInfo* part;
    FindPart(X, Y, part);
    SetFocusedPart(part);
    if (part) part->MouseMove(shift, X, Y);
}

void TVUXListViewPartViewInfoList::MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) {
    TVUXListViewPartViewInfo* part = captured_;
    // Released before the part is told, so its handler runs with no capture in force. The part
    // that took the press gets the release wherever the pointer is.
    captured_ = nullptr;
    if (part) part->MouseUp(button, shift, X, Y);
}

void TVUXListViewPartViewInfoList::MouseDoubleClick(Integer X, Integer Y) {
    // The release that follows a double click reaches no part, unless something captures the mouse
    // again in between.
    captured_ = nullptr;
    TVUXListViewPartViewInfo* part;
    if (FindPart(X, Y, part)) part->MouseDoubleClick(X, Y);
}

void TVUXListViewPartViewInfoList::Draw(HDC dc) {
    for (const auto& p : parts_)
        p->Draw(dc);
}

// ---- Items view info ----

TVUXListViewItemsViewInfo::TVUXListViewItemsViewInfo(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

// Works out where the check box, image and text sit in the first column, with x as the running
// left edge. A 13 wide check box lies at 2 and moves x to 19; a left-aligned 16 wide image lies
// there and moves x to 39, which becomes the text's left margin.
void TVUXListViewItemsViewInfo::Calculate() {
    Integer x = 2;
    CheckBoxRect = TRect();
    if (lv_->OptionsView()->CheckBoxes()) {
        const TSize s = lv_->CheckBoxSize();
        CheckBoxRect = acRectOffset(TRect(0, 0, s.cx, s.cy), x, 0);
        x += ElementWidth(CheckBoxRect);
    }
    TCustomImageList* images = lv_->OptionsContent()->Images();
    ImageRect = images ? TRect(0, 0, images->Width(), images->Height()) : TRect();
    TVUXListViewColumnBarViewInfo* bar = lv_->ColumnsViewInfo();
    // Without columns the whole content width serves as the first column.
    const Integer firstWidth = bar->GetColumnsViewInfoCount() > 0 ? bar->GetColumnViewInfo(0)->Width
                                                                  : lv_->ViewInfo()->ContentRect.Width();
    Integer rightMargin = 2;
    switch (lv_->OptionsContent()->ImageAlignment()) {
    case taRightJustify:
        // In a column 200 wide, a 16 wide image starts at 180, and the text's right margin grows
        // to 22 so that it ends before the image.
        ImageRect = acRectOffset(ImageRect, firstWidth - ElementWidth(ImageRect), 0);
        rightMargin = ElementWidth(ImageRect) + 2;
        break;
    case taCenter:
        // A centred image reserves no room, so the text margins stay as they are.
        ImageRect = acRectOffset(ImageRect, (firstWidth - ElementWidth(ImageRect)) / 2, 0);
        break;
    default:
        ImageRect = acRectOffset(ImageRect, x, 0);
        x += ElementWidth(ImageRect);
        break;
    }
    TextExtendsOther = TRect(4, 0, 4, 0);
    TextExtendsFirst = TRect(x, 0, rightMargin, 0);
}

TRect TVUXListViewItemsViewInfo::GetCheckBoxRect(const TRect& rowRect) const {
    // An empty result tells the painter to draw nothing, so it must not be given a place in the
    // row.
    return acRectIsEmpty(CheckBoxRect) ? TRect() : CenterInRowVertically(CheckBoxRect, rowRect);
}

TRect TVUXListViewItemsViewInfo::GetImageRect(const TRect& rowRect) const {
    return acRectIsEmpty(ImageRect) ? TRect() : CenterInRowVertically(ImageRect, rowRect);
}

TRect TVUXListViewItemsViewInfo::GetTextExtends(const TVUXListViewColumnViewInfo* part) const {
    // A null part stands for a list without columns, where the single cell carries the check box
    // and image like a first column.
    return !part || part->GetIsFirst() ? TextExtendsFirst : TextExtendsOther;
}

// ---- Selection rectangle ----

TVUXListViewSelectionViewInfo::TVUXListViewSelectionViewInfo(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

void TVUXListViewSelectionViewInfo::Calculate(const TPoint& p1, const TPoint& p2) {
    // A drag may run in any direction, so the corners are sorted: from (50,80) to (20,30) gives
    // left 20, top 30, right 50, bottom 80.
    const TRect r(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::max(p1.X, p2.X), std::max(p1.Y, p2.Y));
    if (r == rect_) return;
    if (visible_) {
        // The old area has to be invalidated before rect_ is replaced, or its frame would stay on
        // screen. The extra 2 pixels cover the border.
        InvalidateRect(acRectInflate(rect_, 2));
        InvalidateRect(acRectInflate(r, 2));
    }
    rect_ = r;
}

void TVUXListViewSelectionViewInfo::InvalidateRect(const TRect& r) {
    lv_->InvalidateRect(r);
}

void TVUXListViewSelectionViewInfo::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    lv_->Invalidate();
}

void TVUXListViewSelectionViewInfo::Draw(HDC dc) {
    if (!visible_) return;
    const TColor c = lv_->StyleTable()->GetColor(11);
    GpFillRect(dc, rect_, c, 100);
    acDrawFrame(dc, rect_, c);
}

// ---- Table ----

TVUXListViewTableViewInfo::TVUXListViewTableViewInfo(TVUXCustomListView* listView)
    : TVUXListViewPartViewInfo(listView) {}

TVUXListViewTableViewInfo::~TVUXListViewTableViewInfo() = default;

void TVUXListViewTableViewInfo::AfterConstruction() {
    TVUXListViewPartViewInfo::AfterConstruction();
    dragHelper_.reset(CreateDragHelper());
    // The control names the painter class, so a derived list can supply its own.
    painter_.reset(lv_->GetDefaultPainterClass()(lv_));
    selection_ = std::make_unique<TVUXListViewSelectionViewInfo>(lv_);
}

TVUXListViewTableDragHelper* TVUXListViewTableViewInfo::CreateDragHelper() {
    return new TVUXListViewTableDragHelper(lv_);
}

void TVUXListViewTableViewInfo::BeginUpdate() {
    lv_->BeginUpdate();
}

void TVUXListViewTableViewInfo::EndUpdate() {
    lv_->EndUpdate();
}

Integer TVUXListViewTableViewInfo::GetDefaultItemHeight() const {
    return lv_->OptionsContent()->ItemHeight();
}

bool TVUXListViewTableViewInfo::GetHotTrackSelection() const {
    return lv_->OptionsView()->HotTrackSelection;
}

Integer TVUXListViewTableViewInfo::DoMeasureItemHeight(TVUXListViewItem* item, Integer defaultHeight) {
    // The handler starts from the default height, which stands if it changes nothing.
    Integer h = defaultHeight;
    if (lv_->OnMeasure) lv_->OnMeasure(lv_, item, h);
    return h;
}

// Takes its space out of rect: Bounds keeps the full area, RowsArea what the scroll bars leave,
// and the caller gets back an empty strip at the bottom.
void TVUXListViewTableViewInfo::Calculate(TRect& rect, TVUXListViewChanges changes) {
    Bounds = rect;
    CalculateControlsPlace(rect);
    RowsArea = rect;
    if (changes.Contains(lvsGroup)) lv_->CalculateItemGroups();
    if (changes.Contains(lvsContent)) {
        // Row indexes may shift when the content changes, so a range anchor from before would
        // point at the wrong row.
        lv_->Navigation()->StartIndexDrop();
        lv_->CalculateItemPosition();
        CalculateItemBounds();
    }
    // Reads the last item's top and height, so it has to follow CalculateItemBounds.
    CalculateContentRect();
    ContentOffset = TPoint(RowsArea.Left - viewportX_, RowsArea.Top - viewportY_);
    rect = TRect(rect.Left, rect.Bottom, rect.Right, rect.Bottom);
}

// Each bar is shortened by the other's thickness, which leaves the corner free for the size grip.
// In 300 by 200 with bars of 17, the horizontal one gets width 283 and the vertical one height
// 183. The rectangle shrinks only after both are placed, because both are measured from the full
// area.
void TVUXListViewTableViewInfo::CalculateControlsPlace(TRect& rect) {
    if (horz_) {
        const Integer h = horz_->Height();
        const Integer w = rect.Width() - (vert_ ? vert_->Width() : 0);
        horz_->SetBounds(rect.Left, rect.Bottom - h, std::max(0, w), h);
    }
    if (vert_) {
        const Integer w = vert_->Width();
        const Integer h = rect.Height() - (horz_ ? horz_->Height() : 0);
        vert_->SetBounds(rect.Right - w, rect.Top, w, std::max(0, h));
    }
    if (horz_) rect.Bottom -= horz_->Height();
    if (vert_) rect.Right -= vert_->Width();
}

// Stacks the items without gaps from content position 0, which the binary searches in
// CalculateLayoutInfo depend on. With a default height of 20 and a header of 24, the item takes 44
// and the next one starts 44 lower.
void TVUXListViewTableViewInfo::CalculateItemBounds() {
    Integer top = 0;
    const Integer def = GetDefaultItemHeight();
    TVUXListViewItems* items = lv_->Items();
    const bool measured = lv_->OnMeasure.Assigned();
    for (Integer i = 0; i < items->Count(); ++i) {
        TVUXListViewItem* item = items->GetItem(i);
        item->Top = top;
        // Header and footer first: the height includes them.
        item->Height = 0;
        const Integer h = (measured ? DoMeasureItemHeight(item, def) : def) + item->GetHeaderHeight() +
                          item->GetFooterHeight();
        item->Height = h;
        top += h;
    }
}

void TVUXListViewTableViewInfo::CalculateContentRect() {
    // At least as wide as the rows area, so that rows fill it even when the columns are narrower.
    const Integer w = std::max(RowsArea.Width(), lv_->ColumnsViewInfo()->GetContentWidth());
    TVUXListViewItem* last = lv_->Items()->Last();
    ContentRect = TRect(0, 0, w, last ? last->Top + last->Height : 0);
}

void TVUXListViewTableViewInfo::SetViewPortX(Integer x) {
    // The lower bound is applied last, so content narrower than the area gives 0 and not a
    // negative position. With content 500 and area 300, a request for 250 becomes 200.
    x = std::max(0, std::min(x, ContentRect.Width() - RowsArea.Width()));
    if (x == viewportX_) return;
    viewportX_ = x;
    lv_->FullRefresh();
    // The pointer may now be over something else without having moved, so its state is brought up
    // to date after the scroll.
    lv_->UpdateForMousePosition();
    lv_->Update();
}

void TVUXListViewTableViewInfo::SetViewPortY(Integer y) {
    y = std::max(0, std::min(y, ContentRect.Height() - RowsArea.Height()));
    // An unchanged position ends here, which lets UpdateScrollBars pass in the current value
    // purely to have it clamped.
    if (y == viewportY_) return;
    viewportY_ = y;
    lv_->FullRefresh();
    lv_->UpdateForMousePosition();
    lv_->Update();
}

bool TVUXListViewTableViewInfo::CalculateScrollInfo(TScrollBarKind kind, TVUXScrollInfo& info) const {
    info.Min = 0;
    if (kind == sbHorizontal) {
        info.Page = RowsArea.Width();
        info.Max = ContentRect.Width() - 1;
        info.Position = viewportX_;
    } else {
        info.Page = RowsArea.Height();
        info.Max = ContentRect.Height() - 1;
        info.Position = viewportY_;
    }
    // Max is the last position, not the size. Content of 300 in a page of 300 gives Max 299 and
    // needs no bar; content of 301 gives 300 and does.
    return info.Max >= info.Page && info.Max > 0;
}

// Creates the bar when the content first outgrows the area and destroys it once it fits again.
// Kind, style and handler are set once at creation, the enabled state and range on every call.
void TVUXListViewTableViewInfo::UpdateBar(std::unique_ptr<TVUXScrollBar>& bar, TScrollBarKind kind) {
    TVUXScrollInfo info;
    if (!CalculateScrollInfo(kind, info)) {
        bar.reset();
        return;
    }
    if (!bar) {
        // Created without an owner component, because the unique_ptr alone is responsible for
        // deleting it.
        bar.reset(rtl::New<TVUXScrollBar>(static_cast<TComponent*>(nullptr)));
        bar->SetKind(kind);
        bar->SetSmallChange(Word(kind == sbHorizontal ? 5 : lv_->OptionsContent()->ItemHeight()));
        bar->SetStyle(lv_->StyleScrollBar());
        bar->OnScroll = kind == sbHorizontal ? TScrollEvent(this, &TVUXListViewTableViewInfo::DoScrollHorz)
                                             : TScrollEvent(this, &TVUXListViewTableViewInfo::DoScrollVert);
        bar->SetParent(lv_);
    }
    bar->SetEnabled(lv_->Enabled());
    bar->SetScrollParams(info.Min, info.Max, info.Position, info.Page, true);
}

void TVUXListViewTableViewInfo::UpdateScrollBars() {
    const auto before = lv_->GetVisibleScrolls();
    UpdateBar(horz_, sbHorizontal);
    UpdateBar(vert_, sbVertical);
    // Content that has shrunk can leave the viewport past its end; setting the same position again
    // pulls it back into range.
    SetViewPortX(viewportX_);
    SetViewPortY(viewportY_);
    if (lv_->GetVisibleScrolls() != before) {
        // A bar that appears or goes changes the width left for the rows, so automatic column
        // widths need another content pass.
        if (lv_->GetOptionsColumns()->AutoWidth()) lv_->AddPendingChanges({lvsContent});
        lv_->FullRefresh();
    }
}

void TVUXListViewTableViewInfo::RecreateScrollBars() {
    // UpdateBar sets the style only on a new bar, so both are dropped to make it build them
    // afresh.
    horz_.reset();
    vert_.reset();
    UpdateScrollBars();
}

void TVUXListViewTableViewInfo::DoScrollHorz(TObject*, TScrollCode, Integer& position) {
    SetViewPortX(position);
    // Hands the clamped position back, so the bar's thumb matches what is really shown.
    position = viewportX_;
}

void TVUXListViewTableViewInfo::DoScrollVert(TObject*, TScrollCode, Integer& position) {
    SetViewPortY(position);
    position = viewportY_;
}

const TVUXListViewLayoutInfo& TVUXListViewTableViewInfo::GetLayoutInfo() {
    // Computed on demand and kept until layoutChanged_ is set again, so repeated queries cost
    // nothing.
    if (layoutChanged_) CalculateLayoutInfo();
    return layoutInfo_;
}

void TVUXListViewTableViewInfo::CalculateLayoutInfo() {
    layoutChanged_ = false;
    TVUXListViewLayoutInfo& li = layoutInfo_;
    TVUXListViewItems* items = lv_->Items();
    const Integer count = items->Count();
    li.LastRow = count - 1;
    // Rows are contiguous in index order: search by their content tops.
    const Integer top = viewportY_, bottom = viewportY_ + RowsArea.Height();
    // Finds the first row whose bottom lies below the viewport's top. With rows of 20 and the
    // viewport at 30, that is row 1, which spans 20 to 40 and is partly cut off.
    Integer lo = 0, hi = count;
    while (lo < hi) {
        const Integer mid = (lo + hi) / 2;
        TVUXListViewItem* it = items->GetItem(mid);
        if (it->Top + it->Height <= top)
            lo = mid + 1;
        else
            hi = mid;
    }
    // With the viewport past all rows the search ends at count, which is not a valid row.
    li.FirstVisibleRow = count == 0 ? 0 : std::min(lo, count - 1);
    // Finds the first row whose bottom passes the lower edge; the one before it is the last that
    // fits. With rows of 20 and a viewport from 30 to 130, row 6 ends at 140, so row 5 is the last
    // and the page is 5 rows long.
    lo = li.FirstVisibleRow;
    hi = count;
    while (lo < hi) {
        const Integer mid = (lo + hi) / 2;
        TVUXListViewItem* it = items->GetItem(mid);
        if (it->Top + it->Height <= bottom)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Never before the first visible row, so a row taller than the whole area still gives a page
    // length of 1 and paging keeps moving.
    li.LastVisibleRow = count == 0 ? -1 : std::max(lo - 1, li.FirstVisibleRow);
    if (count > 0 && lo - 1 < li.FirstVisibleRow) li.LastVisibleRow = li.FirstVisibleRow;
    // The smallest index from which the rest fits.
    const Integer total = ContentRect.Height();
    // Ten rows of 20 in an area of 100 give row 5, since the rows from top 100 on fill exactly one
    // page.
    lo = 0;
    hi = count;
    while (lo < hi) {
        const Integer mid = (lo + hi) / 2;
        if (total - items->GetItem(mid)->Top <= RowsArea.Height())
            hi = mid;
        else
            lo = mid + 1;
    }
    li.FirstRowOfLastPage = std::min(lo, std::max(0, count - 1));
    li.PageLength = count == 0 ? 0 : li.LastVisibleRow - li.FirstVisibleRow + 1;
}

void TVUXListViewTableViewInfo::CalculateHitTest(TVUXListViewHitTestInfo& info) {
    TVUXListViewItem* item;
    if (lv_->Items()->FindItem(info.Point, item)) item->CalculateHitTest(info);
}

Integer TVUXListViewTableViewInfo::ItemIndexAtPoint(Integer X, Integer Y,
                                                    TVUXListViewHitTestInfo& info) const {
    info.Reset();
    info.Point = TPoint(X, Y);
    if (!Bounds.Contains(info.Point)) return -1;
    const_cast<TVUXListViewTableViewInfo*>(this)->CalculateHitTest(info);
    // For group headers Index refers to the group list, so it must not be returned as a row.
    switch (info.HitKind) {
    case lvhtItem:
    case lvhtItemCheckBox:
    case lvhtItemImage:
        return info.Index;
    default:
        return -1;
    }
}

Integer TVUXListViewTableViewInfo::ItemIndexAtPoint(Integer X, Integer Y) const {
    TVUXListViewHitTestInfo info;
    return ItemIndexAtPoint(X, Y, info);
}

TRect TVUXListViewTableViewInfo::RectRow(Integer row) const {
    TVUXListViewItem* item = lv_->Items()->GetItem(row);
    return item ? item->GetContentBounds() : TRect();
}

TRect TVUXListViewTableViewInfo::RectCell(Integer row, Integer column) const {
    const TRect r = RectRow(row);
    // Without columns the whole row counts as the cell.
    if (lv_->GetColumns()->Count() == 0) return r;
    TVUXListViewColumnViewInfo* part;
    if (acRectIsEmpty(r) || !lv_->ColumnsViewInfo()->FindColumnViewInfo(column, part)) return TRect();
    return part->GetCellRect(r);
}

TCursor TVUXListViewTableViewInfo::CalculateCursor(Integer X, Integer Y) {
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    TCursor c =
        info.HitKind == lvhtItemCheckBox || info.HitKind == lvhtGroupHeaderCheckBox ? crHandPoint : crDefault;
    // The control gets the last word on the cursor, after the hand for check boxes has been
    // proposed.
    lv_->DoGetCursor(X, Y, c, ItemIndexAtPoint(X, Y));
    return c;
}

// Offers a hint only for cell text that is cut off. A column 100 wide with margins of 4 on both
// sides has room for 92, so text measuring 95 gets a hint and 92 does not.
bool TVUXListViewTableViewInfo::CalculateHintData(Integer X, Integer Y, TVUXListViewHintData& data) {
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    if (info.HitKind != lvhtItem) return false;
    TVUXListViewColumnViewInfo* part;
    if (!lv_->ColumnsViewInfo()->ColumnForCell(X, part)) return false;
    const Integer column = part->Column->Index();
    // An open editor already covers this cell, so no hint is shown over it.
    if (lv_->EditingController()->IsCellEditing(info.Index, column)) return false;
    TVUXListViewItem* item = lv_->Items()->GetItem(info.Index);
    const UnicodeString text = item->GetString(column);
    const TRect margins = part->GetTextExtends();
    if (lv_->MeasureCellText(item, column) <= part->Width - margins.Left - margins.Right) return false;
    data.Text = text;
    data.Object1 = item;
    data.Object2 = part->Column;
    // Placed at the text's left edge and the row's top, in screen coordinates, so the hint lies
    // over the cut-off text.
    data.Point = lv_->ClientToScreen(TPoint(part->Bounds.Left + margins.Left, item->GetContentBounds().Top));
    return true;
}

void TVUXListViewTableViewInfo::SetHotTrackIndex(Integer i) {
    if (i == hotTrackIndex_) return;
    if (GetHotTrackSelection()) {
        // Either index can be -1 or out of date, hence the null checks before a row is repainted.
        if (TVUXListViewItem* old = lv_->Items()->GetItem(hotTrackIndex_)) old->Invalidate();
        if (TVUXListViewItem* now = lv_->Items()->GetItem(i)) now->Invalidate();
    }
    hotTrackIndex_ = i;
}

TRect TVUXListViewTableViewInfo::GetSizeGripArea() const {
    // The corner exists only when both bars are shown.
    if (!horz_ || !vert_) return TRect();
    return TRect(vert_->Left(), horz_->Top(), vert_->Left() + vert_->Width(), horz_->Top() + horz_->Height());
}

void TVUXListViewTableViewInfo::Draw(HDC dc) {
    const TRect grip = GetSizeGripArea();
    if (!acRectIsEmpty(grip)) painter_->DrawSizeGripArea(dc, grip);
    {
        vux::graphics::SavedDC saved(dc);
        MyIntersectClipRegion(dc, RowsArea);
        DrawContent(dc, RowsArea, lv_->GetTopIndex());
        TRect focus;
        switch (lv_->OptionsSelection()->Focus()) {
        case lvsfRow:
            focus = RectRow(lv_->ItemIndex());
            break;
        case lvsfCell:
            focus = RectCell(lv_->ItemIndex(), lv_->SelectedColumnIndex());
            break;
        default:
            break;
        }
        // Drawn after the rows, which would otherwise paint over it, but still inside the clip so
        // it cannot reach the scroll bars.
        if (!acRectIsEmpty(focus)) acDrawFocusRect(dc, focus, TColor(GetTextColor(dc)));
    }
    // Comes last and outside the saved state, so the rectangle lies on top and is not clipped to
    // the rows area.
    selection_->Draw(dc);
}

void TVUXListViewTableViewInfo::DrawContent(HDC dc, const TRect& area, Integer firstRow) {
    TVUXListViewItems* items = lv_->Items();
    TRect row = area;
    // Picks the starting place: the requested row, the space under the last item when that row
    // does not exist, or the scrolled top of the area in an empty list.
    if (TVUXListViewItem* first = items->GetItem(firstRow)) {
        const TRect b = first->GetBounds();
        row.Top = b.Top;
        row.Bottom = b.Bottom;
    } else if (items->Count() > 0) {
        const TRect b = items->Last()->GetBounds();
        row.Top = b.Bottom;
        firstRow = items->Count();
    } else {
        row.Top = area.Top - viewportY_;
        firstRow = 0;
    }
    row.Left = ContentOffset.X;
    row.Right = ContentOffset.X + ContentRect.Width();
    for (Integer i = firstRow; row.Top < area.Bottom; ++i) {
        if (TVUXListViewItem* item = items->GetItem(i)) {
            painter_->DrawLineHeader(dc, item->GetHeaderBounds(), item);
            const TRect content = item->GetContentBounds();
            painter_->DrawLineBackground(dc, content, i);
            painter_->DrawLine(dc, content, i);
            painter_->DrawLineSeparator(dc, content, i);
            painter_->DrawLineFooter(dc, item->GetFooterBounds(), item);
            row = item->GetBounds();
        } else {
            // Past the last item, filler rows of the default height continue the background and
            // separators down to the bottom of the area.
            row.Bottom = row.Top + GetDefaultItemHeight();
            painter_->DrawLineBackground(dc, row, i);
            painter_->DrawLineSeparator(dc, row, i);
        }
        // Moves down by the row's own height; a real item then replaces this rectangle with its
        // own bounds.
        row = acRectOffset(row, 0, row.Height());
    }
    painter_->DrawCellsVertical(dc);
}

void TVUXListViewTableViewInfo::MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) {
    lv_->CancelHint();
    // Any drag left from an earlier press ends before the new one is looked at.
    dragHelper_->DragCancel();
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    DoMouseDown(button, shift, info);
}

void TVUXListViewTableViewInfo::DoMouseDown(TMouseButton button, TShiftState shift,
                                            const TVUXListViewHitTestInfo& info) {
    const Integer X = info.Point.X, Y = info.Point.Y;
    switch (info.HitKind) {
    case lvhtItem:
    case lvhtItemImage:
        // The selection is settled before the drag helper sees the press, so a drag that starts
        // here works with the updated rows.
        lv_->Navigation()->MouseAtItemDown(info.Index, X, Y, button);
        dragHelper_->MouseDown(X, Y, info.Index, button);
        break;
    case lvhtItemCheckBox:
        if (button == mbLeft) lv_->Items()->GetItem(info.Index)->ToggleChecked();
        break;
    case lvhtGroupHeader:
        if (button == mbLeft) GroupHeaderClick(lv_->GroupList()->GetItem(info.Index), shift);
        break;
    case lvhtGroupHeaderCheckBox:
        if (button == mbLeft) {
            TVUXListViewGroupInfo* g = lv_->GroupList()->GetItem(info.Index);
            lv_->BeginUpdate();
            // A partly checked group becomes checked first; only a fully checked one is cleared.
            g->SetCheckBoxState(g->GetCheckBoxState() == cbChecked ? cbUnchecked : cbChecked);
            lv_->EndUpdate();
        }
        break;
    case lvhtNone:
        // An index of -1 tells the drag helper that the press was on no item.
        dragHelper_->MouseDown(X, Y, -1, button);
        break;
    default:
        break;
    }
}

void TVUXListViewTableViewInfo::MouseUp(TMouseButton button, TShiftState, Integer X, Integer Y) {
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    // The release that ends a drag must not also count as a click and change the selection.
    if (!dragHelper_->Active()) {
        DoMouseUp(button, X, Y, info);
        if (info.HitKind == lvhtNone && lv_->SelectionList()->Count() > 1) {
            // A click on empty space reduces a multi-selection to one item, which has to be read
            // before SelectNone clears it.
            TVUXListViewItem* keep = lv_->GetSelected();
            lv_->BeginUpdate();
            lv_->SelectNone();
            lv_->SetSelected(keep);
            // Raised just around EndUpdate, so the flag is in force only while the update closes.
            lv_->discardSelectionNotify_ = true;
            lv_->EndUpdate();
            lv_->discardSelectionNotify_ = false;
        }
    }
    // Comes last, because the test above needs to know whether a drag was still active at the
    // release.
    dragHelper_->MouseUp(X, Y, info.HitKind == lvhtItem ? info.Index : -1, button);
}

void TVUXListViewTableViewInfo::DoMouseUp(TMouseButton button, Integer X, Integer Y,
                                          const TVUXListViewHitTestInfo& info) {
    if (info.HitKind == lvhtItem && lv_->IsValid(info.Index))
        lv_->Navigation()->MouseAtItemUp(info.Index, X, Y, button);
}

void TVUXListViewTableViewInfo::MouseMove(TShiftState, Integer X, Integer Y) {
    const Integer hot = ItemIndexAtPoint(X, Y);
    SetHotTrackIndex(hot);
    dragHelper_->MouseMove(X, Y, hot);
}

void TVUXListViewTableViewInfo::MouseLeave() {
    dragHelper_->MouseLeave();
    SetHotTrackIndex(-1);
}

void TVUXListViewTableViewInfo::MouseDoubleClick(Integer X, Integer Y) {
    dragHelper_->DragCancel();
    TVUXCustomListView* lv = lv_;
    // Runs before the hit test, so the test sees any change the control's own handler makes to the
    // list.
    lv->DblClick();
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    DoMouseDoubleClick(X, Y, info);
}

void TVUXListViewTableViewInfo::DoMouseDoubleClick(Integer X, Integer Y,
                                                   const TVUXListViewHitTestInfo& info) {
    if (info.HitKind != lvhtItem) return;
    // Replays a plain left click first, so the row is focused and the column under X is selected
    // before editing starts.
    lv_->Navigation()->MouseAtItemDown(info.Index, X, Y, mbLeft);
    lv_->Navigation()->MouseAtItemUp(info.Index, X, Y, mbLeft);
    lv_->StartEditing();
}

void TVUXListViewTableViewInfo::GroupHeaderClick(TVUXListViewGroupInfo* group, TShiftState shift) {
    if (!group || !lv_->GetMultiSelect()) return;
    lv_->BeginUpdate();
    TVUXListViewCustomItems* items = group->Items();
    if (shift.Contains(ssCtrl)) {
        // Ctrl treats the group as one switch: with 2 of 3 items selected all three become
        // selected, and the next Ctrl+click clears them. The state is read in full before the
        // first item changes.
        bool all = true;
        for (Integer i = 0; i < items->Count() && all; ++i)
            all = items->GetItem(i)->GetSelected();
        for (Integer i = 0; i < items->Count(); ++i)
            lv_->Select(items->GetItem(i), !all);
    } else {
        // A plain click leaves just this group selected and moves the focus to its first item.
        lv_->SelectNone();
        for (Integer i = 0; i < items->Count(); ++i)
            lv_->Select(items->GetItem(i), true);
        lv_->SetFocusedItem(items->First(), true);
    }
    lv_->EndUpdate();
}
