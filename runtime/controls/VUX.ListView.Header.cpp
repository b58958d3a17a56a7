// The list view's header bar and its column parts: layout, drawing, hit tests, sizing and moving columns.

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

// Lays out, draws and hit-tests the strip of column headers, and turns mouse input on it into
// column clicks, moves, resizes and check-all. The bar holds one part per visible column in
// drawing order: RecreateColumnsViewInfo builds the parts, then Calculate gives them widths and
// rectangles, which drawing and hit tests read. A left press is resolved to a hit kind, which
// decides whether the dragger starts a move or a resize. For moves the bar is the dragger's drop
// target: it tracks the column under the mouse and changes the draw index on the drop.
ZOLV_CLASS_IMPL(TVUXListViewColumnViewInfo)

ZOLV_CLASS_IMPL(TVUXListViewColumnBarViewInfo)

// ---- Header part ----

TVUXListViewColumnViewInfo::TVUXListViewColumnViewInfo(TVUXListViewColumnBarViewInfo* bar,
                                                       TVUXListViewColumn* column)
    : Column(column), bar_(bar) {}

TVUXListViewColumnViewInfo::~TVUXListViewColumnViewInfo() = default;

Integer TVUXListViewColumnViewInfo::GetColumnWidth() const {
    return Column->Width();
}

TVUXCustomListView* TVUXListViewColumnViewInfo::GetListView() const {
    return bar_->LV();
}

// Takes this column's slice off the left of rect and moves rect.Left past it, so the next part
// starts there. With rect.Left 0 and Width 120, Bounds spans 0 to 120 and rect.Left becomes 120.
// Width must be set beforehand, which the bar does. The right end is not clipped, so Bounds may
// run past the bar.
void TVUXListViewColumnViewInfo::Calculate(TRect& rect, const TRect&, bool hasCheckBox) {
    // All rectangles are emptied first, so an invisible column leaves nothing behind to draw and
    // takes no room in rect.
    Bounds = CheckBoxRect = ImageRect = SortNumberRect = SortArrowRect = TextRect = TRect();
    if (!Column->Visible()) return;
    Bounds = TRect(rect.Left, rect.Top, rect.Left + Width, rect.Bottom);
    CalculateContentRects(Bounds, hasCheckBox);
    rect.Left = Bounds.Right;
}

// Each step cuts its share off r and the text gets the rest, so the order matters. With bounds 0
// to 100, a box of 16, an arrow of 10 and an image of 16: r starts as 2 to 98, the box takes 2 to
// 18 and a gap of 4, the arrow takes 88 to 98, the image starts at 22 and the text is left with 38
// to 88.
void TVUXListViewColumnViewInfo::CalculateContentRects(const TRect& bounds, bool hasCheckBox) {
    TRect r = acRectInflate(bounds, -2);
    CalculateCheckBoxRect(r, hasCheckBox);
    CalculateSortArea(r);
    // Must come last: without text this step uses up all of r, and nothing would remain for the
    // check box or the sort marks.
    CalculateImageRect(r, Column->ShowText());
    TextRect = r;
}

void TVUXListViewColumnViewInfo::CalculateCheckBoxRect(TRect& r, bool hasCheckBox) {
    const Integer box = hasCheckBox ? GetListView()->CheckBoxSize().cx : 0;
    if (box > 0) {
        const TRect strip(r.Left, r.Top, r.Left + box, r.Bottom);
        CheckBoxRect = acRectCenter(strip, box, box);
        r.Left = CheckBoxRect.Right + 4;
    } else
        CheckBoxRect = TRect();
}

// Fills from the right edge inwards: the number first, then the arrow to its left. An unsorted
// column gets zero widths, so both rectangles are empty and r keeps its size.
void TVUXListViewColumnViewInfo::CalculateSortArea(TRect& r) {
    TVUXCustomListView* lv = GetListView();
    const bool sorted = Column->SortDirection != lvsdNone && Column->GetSortIndex() >= 0;
    Integer numberWidth = 0;
    // The number is needed only when several columns sort together. It is the place in the sort
    // list counted from 1, and TextWidth frees the font handle made for measuring it.
    if (sorted && GetMultiSortingActive())
        numberWidth = vux::listview::TextWidth(lv->CreateCellFont(lv->Font()->Style()),
                                               IntToStr(Column->GetSortIndex() + 1));
    SortNumberRect = TRect(r.Right - numberWidth, r.Top, r.Right, r.Bottom);
    r.Right = SortNumberRect.Left;
    const Integer arrow = sorted ? lv->StyleTable()->GetTexture(1)->FrameWidth() : 0;
    SortArrowRect = TRect(r.Right - arrow, r.Top, r.Right, r.Bottom);
    r.Right = SortArrowRect.Left;
}

// With text, the image sits at the left, centred vertically: a height of 20 and an image of 16 put
// it 2 pixels down. Without text, it is centred in the whole area.
void TVUXListViewColumnViewInfo::CalculateImageRect(TRect& r, bool showText) {
    TCustomImageList* images = GetListView()->GetOptionsColumns()->Images();
    TSize size{0, 0};
    if (images && Column->ImageIndex() >= 0) size = TSize{images->Width(), images->Height()};
    if (showText) {
        // The rectangle runs to r.Right, not just over the image; DrawImage uses its left and top
        // alone. It has to be set before r.Left moves past the image.
        ImageRect = TRect(r.Left, r.Top + (r.Height() - size.cy) / 2, r.Right,
                          r.Top + (r.Height() - size.cy) / 2 + size.cy);
        r.Left = std::min(r.Right, r.Left + size.cx);
        // An image that does not fit is dropped rather than cut. With 10 pixels left and an image
        // of 16, r.Left was already clamped to r.Right, so the text rectangle is empty too.
        if (ImageRect.Width() < size.cx || size.cx == 0) ImageRect = TRect();
    } else {
        ImageRect = size.cx > 0 ? acRectCenter(r, size.cx, size.cy) : TRect();
        // Leaves an empty rest, so TextRect becomes empty and DrawText skips the caption.
        r.Left = r.Right;
    }
}

// Expects a point already inside Bounds, as the bar's ColumnAtPoint ensures. The check box wins
// over the sizing edge. With Bounds.Right at 120, an X of 117 is 3 away and means sizing, while
// 116 is 4 away and means the column itself.
void TVUXListViewColumnViewInfo::CalculateHitTest(TVUXListViewHitTestInfo& info) {
    info.Index = Column->Index();
    if (CheckBoxRect.Contains(info.Point))
        info.HitKind = lvhtColumnCheckBox;
    else if (Bounds.Right - info.Point.X <= 3)
        info.HitKind = lvhtColumnSizing;
    else
        info.HitKind = lvhtColumn;
}

// Takes the horizontal span from the header and the vertical one from the row, so cells follow the
// header's scrolling and widths.
TRect TVUXListViewColumnViewInfo::GetCellRect(const TRect& rowRect) const {
    return TRect(Bounds.Left, rowRect.Top, Bounds.Right, rowRect.Bottom);
}

bool TVUXListViewColumnViewInfo::GetIsFirst() const {
    return bar_->GetColumnsViewInfoCount() > 0 && bar_->GetColumnViewInfo(0) == this;
}

TRect TVUXListViewColumnViewInfo::GetTextExtends() const {
    return GetListView()->ItemsViewInfo()->GetTextExtends(this);
}

bool TVUXListViewColumnViewInfo::GetMultiSortingActive() const {
    return Column->GetSortList()->Count() > 1;
}

// Needed when the header's look changes while its size and borders stay the same, because Draw
// compares just those before it reuses the bitmap.
void TVUXListViewColumnViewInfo::FlushBackgroundCache() {
    cache_.reset();
}

// Only the background is cached. Check box, sort mark, image and caption are painted over it on
// each call, so a change to them needs no flush.
void TVUXListViewColumnViewInfo::Draw(HDC dc) {
    if (acRectIsEmpty(Bounds)) return;
    TVUXCustomListView* lv = GetListView();
    if (!cache_ || cacheBorders_ != Borders || cache_->Width() != Bounds.Width() ||
        cache_->Height() != Bounds.Height()) {
        cache_ = std::make_unique<TVUXBitmap>(Bounds.Width(), Bounds.Height());
        lv->StyleTable()->DrawHeader(cache_->Canvas(), TRect(0, 0, Bounds.Width(), Bounds.Height()), Borders);
        cacheBorders_ = Borders;
    }
    acBitBlt(dc, *cache_, Bounds.TopLeft());
    // The scope owns the fresh font handle: it restores the old font and deletes this one when
    // Draw returns, after the sort number and the caption have used it.
    vux::listview::FontScope font(dc, lv->StyleTable()->HeaderFont()->CreateHandle());
    SetTextColor(dc, ColorToRGB(lv->StyleTable()->HeaderFont()->GetColor()));
    SetBkMode(dc, TRANSPARENT);
    DrawCheckBox(dc);
    DrawSortMark(dc);
    DrawImage(dc);
    DrawText(dc);
}

// Draws the part at X, Y instead of at its place in the bar by shifting the window origin. With
// Bounds.Left 200 and X 10 the origin becomes 190, so 200 lands on 10. The old origin is put back
// afterwards.
void TVUXListViewColumnViewInfo::Draw(HDC dc, Integer X, Integer Y) {
    POINT old;
    SetWindowOrgEx(dc, Bounds.Left - X, Bounds.Top - Y, &old);
    Draw(dc);
    SetWindowOrgEx(dc, old.x, old.y, nullptr);
}

void TVUXListViewColumnViewInfo::DrawCheckBox(HDC dc) {
    if (!acRectIsEmpty(CheckBoxRect))
        GetListView()->StyleCheckBox()->Draw(dc, CheckBoxRect, msbsNormal, CheckBoxState);
}

void TVUXListViewColumnViewInfo::DrawSortMark(HDC dc) {
    TVUXCustomListView* lv = GetListView();
    // The same condition as in CalculateSortArea, so the arrow is drawn just when a width was
    // reserved for it.
    if (Column->SortDirection != lvsdNone && Column->GetSortIndex() >= 0)
        lv->StyleTable()->DrawHeaderSortingArrow(dc, SortArrowRect, Column->SortDirection == lvsdAlphabetic,
                                                 true);
    if (!acRectIsEmpty(SortNumberRect))
        WideTextOut(dc, SortNumberRect.Left, SortNumberRect.Top + 4, IntToStr(Column->GetSortIndex() + 1), 0);
}

void TVUXListViewColumnViewInfo::DrawImage(HDC dc) {
    TCustomImageList* images = GetListView()->GetOptionsColumns()->Images();
    if (!acRectIsEmpty(ImageRect) && images) {
        TCanvas canvas;
        canvas.SetHandle(dc);
        images->Draw(&canvas, ImageRect.Left, ImageRect.Top, Column->ImageIndex(), true);
        // Detaches the caller's DC before the temporary canvas is destroyed, as the canvas does
        // not own it.
        canvas.SetHandle(nullptr);
    }
}

void TVUXListViewColumnViewInfo::DrawText(HDC dc) {
    if (!acRectIsEmpty(TextRect))
        WideTextDraw(dc, Column->Caption(), TextRect, taLeftJustify, taVerticalCenter, false);
}

// ---- Header bar ----

TVUXListViewColumnBarViewInfo::TVUXListViewColumnBarViewInfo(TVUXCustomListView* listView)
    : TVUXListViewPartViewInfo(listView), dragger_(std::make_unique<TVUXListViewColumnDragger>(listView)) {
    dragger_->RegisterDropTarget(this);
}

TVUXListViewColumnBarViewInfo::~TVUXListViewColumnBarViewInfo() {
    // The dragger is a member and still exists while this body runs, so the bar can leave its
    // target list here.
    dragger_->UnregisterDropTarget(this);
}

// The new part belongs to the caller; RecreateColumnsViewInfo hands it straight to parts_.
TVUXListViewColumnViewInfo* TVUXListViewColumnBarViewInfo::CreateColumnViewInfo(TVUXListViewColumn* column) {
    return new TVUXListViewColumnViewInfo(this, column);
}

// Destroys the old parts, so part pointers obtained earlier are invalid afterwards. Columns are
// taken in drawing order, which can differ from their index, and the new parts need a Calculate
// before use.
void TVUXListViewColumnBarViewInfo::RecreateColumnsViewInfo() {
    parts_.clear();
    TVUXListViewColumns* columns = lv_->GetColumns();
    for (Integer i = 0; i < columns->Count(); ++i) {
        TVUXListViewColumn* c = columns->GetDrawingItem(i);
        if (c && c->Visible()) parts_.emplace_back(CreateColumnViewInfo(c));
    }
}

// Takes the bar's height off the top of rect and leaves the rest for what lies below. A hidden bar
// has height 0, yet the columns are still laid out because the cells use their left and right
// edges.
void TVUXListViewColumnBarViewInfo::Calculate(TRect& rect, TVUXListViewChanges changes) {
    const Integer h = lv_->GetOptionsColumns()->Visible() ? lv_->GetOptionsColumns()->Height() : 0;
    Bounds = TRect(rect.Left, rect.Top, rect.Right, std::min(rect.Bottom, rect.Top + h));
    // The state comes from a walk over the items, so it is refreshed only when the content or a
    // check mark changed.
    if (changes.Contains(lvsContent) || changes.Contains(lvsCheckState))
        CheckBoxState = lv_->OptionsView()->CheckBoxes() ? lv_->Items()->GetCheckBoxState() : cbUnchecked;
    CalculateColumnsViewInfo();
    rect.Top = Bounds.Bottom;
}

// Works on the parts' own Width copies, so automatic widths are not written back to the columns
// here.
void TVUXListViewColumnBarViewInfo::CalculateColumnsViewInfo() {
    for (auto& p : parts_)
        p->Width = p->GetColumnWidth();
    TRect r = Bounds;
    // Horizontal scrolling moves the start to the left: a viewport at 50 puts the first column 50
    // pixels before the bar's edge.
    r.Left -= lv_->ViewInfo()->ViewportX();
    if (lv_->GetOptionsColumns()->AutoWidth() && !parts_.empty()) {
        Integer right = Bounds.Right;
        // The bar takes the right strip of the bounds (it is placed after the header lays out).
        if (TVUXScrollBar* v = lv_->ViewInfo()->VertScrollBar()) right = Bounds.Right - v->Width() - 2;
        std::vector<Integer> widths;
        std::vector<bool> adjustable;
        for (auto& p : parts_) {
            widths.push_back(p->Width);
            // The column being resized is left out of the adjustment, so that its width follows
            // the mouse and the others make up the difference.
            adjustable.push_back(p->Column->CanResize && !dragger_->GetIsInDragMode(p->Column, lvcdmResize));
        }
        ListViewCalculateAutoWidths(widths, adjustable, right - r.Left);
        for (std::size_t i = 0; i < parts_.size(); ++i)
            parts_[i]->Width = widths[i];
    }
    bool first = true;
    for (auto& p : parts_) {
        p->CheckBoxState = CheckBoxState;
        // Only the first part in drawing order can carry the check-all box, and only when the view
        // shows check boxes.
        p->Calculate(r, Bounds, first && lv_->OptionsView()->CheckBoxes());
        first = false;
    }
}

bool TVUXListViewColumnBarViewInfo::ColumnAtPoint(const TPoint& p, TVUXListViewColumnViewInfo*& part) const {
    for (const auto& c : parts_)
        if (c->Bounds.Contains(p)) {
            part = c.get();
            return true;
        }
    part = nullptr;
    return false;
}

Integer TVUXListViewColumnBarViewInfo::ColumnAtPoint(const TPoint& p) const {
    TVUXListViewColumnViewInfo* part;
    return ColumnAtPoint(p, part) ? part->Column->Index() : -1;
}

bool TVUXListViewColumnBarViewInfo::ColumnForCell(Integer X, TVUXListViewColumnViewInfo*& part) const {
    for (const auto& c : parts_)
        if (X >= c->Bounds.Left && X < c->Bounds.Right) {
            part = c.get();
            return true;
        }
    part = nullptr;
    return false;
}

// Searches by the column's own index, not by its place in parts_. Hidden columns have no part and
// so are not found.
bool TVUXListViewColumnBarViewInfo::FindColumnViewInfo(Integer columnIndex,
                                                       TVUXListViewColumnViewInfo*& part) const {
    for (const auto& c : parts_)
        if (c->Column->Index() == columnIndex) {
            part = c.get();
            return true;
        }
    part = nullptr;
    return false;
}

Integer TVUXListViewColumnBarViewInfo::GetContentWidth() const {
    Integer w = 0;
    for (const auto& c : parts_)
        w += c->Width;
    return w;
}

void TVUXListViewColumnBarViewInfo::SetChecked(bool value) {
    if (value != GetChecked()) lv_->Items()->CheckAll(value);
}

// Repaints only when the index changes, because ColumnDragDropOver passes it in again and again
// while the mouse moves. -1 means no column.
void TVUXListViewColumnBarViewInfo::SetDragAndDropLastIndex(Integer i) {
    if (dragAndDropLastIndex_ == i) return;
    dragAndDropLastIndex_ = i;
    lv_->Invalidate();
}

void TVUXListViewColumnBarViewInfo::CalculateHitTest(TVUXListViewHitTestInfo& info) {
    TVUXListViewColumnViewInfo* part;
    if (ColumnAtPoint(info.Point, part)) part->CalculateHitTest(info);
}

// An active resize keeps its cursor even when the mouse has left the narrow edge area.
TCursor TVUXListViewColumnBarViewInfo::CalculateCursor(Integer X, Integer Y) {
    if (dragger_->Active() && dragger_->Mode() == lvcdmResize) return crHSplit;
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    switch (info.HitKind) {
    case lvhtColumnCheckBox:
        return crHandPoint;
    case lvhtColumnSizing:
        return lv_->GetColumns()->GetItem(info.Index)->CanResize ? crHSplit : crDefault;
    default:
        return crDefault;
    }
}

// Offers a hint only for a caption wider than its text rectangle. The column stands in both object
// fields, by which TVUXListViewHint recognises the same target, and the point is in screen
// coordinates.
bool TVUXListViewColumnBarViewInfo::CalculateHintData(Integer X, Integer Y, TVUXListViewHintData& data) {
    TVUXListViewColumnViewInfo* part;
    if (!ColumnAtPoint(TPoint(X, Y), part)) return false;
    const Integer w =
        vux::listview::TextWidth(lv_->CreateCellFont(lv_->Font()->Style()), part->Column->Caption());
    if (w <= part->TextRect.Width()) return false;
    data.Text = part->Column->Caption();
    data.Object1 = data.Object2 = part->Column;
    data.Point = lv_->ClientToScreen(part->TextRect.TopLeft());
    return true;
}

void TVUXListViewColumnBarViewInfo::MouseDown(TMouseButton button, TShiftState, Integer X, Integer Y) {
    if (button != mbLeft) return;
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    DoMouseDown(info);
}

// The check box acts on the press itself. A press on the column body only begins a drag; whether
// it was a click is settled in MouseUp.
void TVUXListViewColumnBarViewInfo::DoMouseDown(const TVUXListViewHitTestInfo& info) {
    switch (info.HitKind) {
    case lvhtColumn:
        dragger_->BeginDrag(info.Point.X, info.Point.Y, lvcdmDragging, info.Index);
        break;
    case lvhtColumnCheckBox:
        SetChecked(!GetChecked());
        break;
    case lvhtColumnSizing:
        dragger_->BeginDrag(info.Point.X, info.Point.Y, lvcdmResize, info.Index);
        break;
    default:
        break;
    }
}

void TVUXListViewColumnBarViewInfo::MouseMove(TShiftState, Integer X, Integer Y) {
    dragger_->MouseMove(X, Y);
}

void TVUXListViewColumnBarViewInfo::MouseUp(TMouseButton button, TShiftState, Integer X, Integer Y) {
    // Active has to be read before EndDrag finishes the drag. A release that ends a running move
    // or resize must not also count as a click.
    if (button == mbLeft && !dragger_->Active()) {
        TVUXListViewHitTestInfo info;
        GetHitTest(TPoint(X, Y), info);
        DoMouseUp(info);
    }
    dragger_->EndDrag(X, Y);
}

void TVUXListViewColumnBarViewInfo::DoMouseUp(const TVUXListViewHitTestInfo& info) {
    if (info.HitKind == lvhtColumn) lv_->GetColumns()->GetItem(info.Index)->Click();
}

void TVUXListViewColumnBarViewInfo::MouseDoubleClick(Integer X, Integer Y) {
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    if (info.HitKind == lvhtColumnSizing) lv_->GetColumns()->GetItem(info.Index)->BestFit();
}

bool TVUXListViewColumnBarViewInfo::ColumnDragDropOver(Integer X, Integer Y, TVUXListViewColumn*) {
    if (!Bounds.Contains(TPoint(X, Y))) return false;
    SetDragAndDropLastIndex(ColumnAtPoint(TPoint(X, Y)));
    return true;
}

// The dropped column takes the draw index of the column last under the mouse. The target is copied
// before the field is reset, and -1 fails IsValid, so a drop on the empty part of the bar moves
// nothing.
void TVUXListViewColumnBarViewInfo::ColumnDragDropDrop(Integer, Integer, TVUXListViewColumn* column) {
    const Integer target = dragAndDropLastIndex_;
    dragAndDropLastIndex_ = -1;
    if (column && lv_->GetColumns()->IsValid(target))
        column->SetDrawIndex(lv_->GetColumns()->GetItem(target)->GetDrawIndex());
}

void TVUXListViewColumnBarViewInfo::ColumnDragDropLeave() {
    SetDragAndDropLastIndex(-1);
}

void TVUXListViewColumnBarViewInfo::ColumnDragEnd() {
    SetDragAndDropLastIndex(-1);
}

// Parts are drawn first and each is then cut out of the clip region, so the closing DrawHeader
// fills only the strip that no column covers. SavedDC undoes the clipping on every return, also
// when DoDrawColumnsBar has done the whole drawing.
void TVUXListViewColumnBarViewInfo::Draw(HDC dc) {
    if (acRectIsEmpty(Bounds)) return;
    vux::graphics::SavedDC saved(dc);
    MyIntersectClipRegion(dc, Bounds);
    if (lv_->DoDrawColumnsBar(dc, Bounds)) return;
    for (auto& p : parts_) {
        if (acRectIsEmpty(p->Bounds)) continue;
        p->Draw(dc);
        MyExcludeFromClipRegion(dc, p->Bounds);
    }
    lv_->StyleTable()->DrawHeader(dc, Bounds, acBorder(mBottom));
}
