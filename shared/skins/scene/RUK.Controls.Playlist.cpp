/*
 * Lays out a playlist as a stack of group headers and entry rows, scrolls it and draws it through
 * a cached layer. Rows hold only a position and the object they show; sizes and inner rectangles
 * come from two shared row-kind objects, so a row's rectangles are relative to its own corner.
 * Changes reach the view as controller, playlist and settings notices, which end in a full layout,
 * a partial one or a repaint. Row heights must be measured before rows are laid out, and the
 * visible range found before column widths. Navigator pointers to rows must be renewed whenever
 * rows are destroyed.
 */
#include "shared/skins/scene/RUK.Controls.Playlist.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/win/WinScroll.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"
#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPlaylistPersistent)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewItem)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewItemList)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewItemCustomViewInfo)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewItemGroupViewInfo)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewItemViewInfo)
ZOLV_CLASS_IMPL(TZOLVPlaylistContentViewInfo)
ZOLV_PUBLISHED(TZOLVPlaylistView,
               rtl::Prop(u"Resources", &TZOLVPlaylistView::Resources, &TZOLVPlaylistView::SetResources))

namespace ruk_playlist_view {

// r centred vertically to the height (r keeps its width).
TRect CenterVertically(const TRect& r, Integer height) {
    // A height larger than the rectangle gives an equal overhang above and below: a 20 high
    // rectangle at 10 centres a height of 8 at 16..24 and a height of 30 at 5..35.
    const Integer top = r.Top + (r.Height() - height) / 2;
    return {r.Left, top, r.Right, top + height};
}

// Left and top belong to the rectangle, right and bottom do not, so a point on the border of two
// stacked rows hits just one of them. An empty rectangle holds no point, which is how switched-off
// columns stay unclickable.
bool PointIn(const TRect& r, const TPoint& p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

} // namespace ruk_playlist_view

// ---- Companion base

TZOLVPlaylistPainter* TZOLVPlaylistPersistent::Painter() const {
    return owner_->Painter();
}

TZOLVPlaylistResources* TZOLVPlaylistPersistent::Resources() const {
    return owner_->Resources();
}

// Comes from the shown playlist, or from the common settings when there is none, so columns can
// change when the playlist does.
TZOLVPlaylistSettings* TZOLVPlaylistPersistent::Settings() const {
    return owner_->GetSettings();
}

// ---- Rows

TZOLVPlaylistViewItem::TZOLVPlaylistViewItem(TZOLVPlaylistViewItemList* owner, const TPoint& position,
                                             TObject* data, TZOLVPlaylistViewItemCustomViewInfo* viewInfo,
                                             Integer absoluteIndex, Integer visibleIndex)
    : data_(data), isItem_(dynamic_cast<TZOLVPlaylistItem*>(data) != nullptr), owner_(owner),
      position_(position), viewInfo_(viewInfo), absoluteIndex_(absoluteIndex), visibleIndex_(visibleIndex) {}

// The size is read from the shared row kind, the position from the row. A changed kind height
// therefore alters every row's bottom at once but no row's top, and the rows have to be laid out
// again.
TRect TZOLVPlaylistViewItem::GetBounds() const {
    return {position_.X, position_.Y, position_.X + viewInfo_->Width, position_.Y + viewInfo_->Height};
}

// The number is zero-based, and headers give 0. With absolute numeration on, the entry's place in
// the playlist is used; otherwise the entry supplies its own index.
Integer TZOLVPlaylistViewItem::GetPaintingIndex() const {
    TZOLVPlaylistItem* entry = Item();
    if (!entry) return 0;
    TZOLVPlaylistStorage* storage = entry->GetStorage();
    if (storage && storage->Settings()->GetLayoutSettings(psbAbsoluteNumeration) && absoluteIndex_ >= 0)
        return absoluteIndex_;
    return entry->GetPaintingIndex();
}

// The row kind knows only rectangles relative to a row's corner, so the content point is moved
// there first: Y 105 in a row at 100 is tested as 5.
Integer TZOLVPlaylistViewItem::HitTest(const TPoint& p) const {
    return viewInfo_->HitTest({p.X - position_.X, p.Y - position_.Y}, data_);
}

// The canvas must already have its origin at the view port. The row shifts it further, so that the
// row kind can draw from 0,0.
void TZOLVPlaylistViewItem::Draw(HDC canvas) {
    POINT old{};
    // The offset is negative because a smaller window origin moves output down: with the view port
    // at 80 and the row at 100 the origin becomes -20, and the row's top lands 20 pixels below the
    // window's top.
    OffsetWindowOrgEx(canvas, -position_.X, -position_.Y, &old);
    try {
        const TRect b = viewInfo_->GetBounds();
        const RECT bounds{b.Left, b.Top, b.Right, b.Bottom};
        // RectVisible takes logical coordinates, so it has to follow the origin shift. Rows wholly
        // outside the clip region are skipped.
        if (RectVisible(canvas, &bounds)) {
            viewInfo_->Draw(canvas, this, GetState());
            if (GetDropHit())
                viewInfo_->Painter()->DrawDropLine(canvas, b,
                                                   owner_->Owner()->Navigator()->DragDrop()->DropPosition());
            if (GetFocused()) viewInfo_->Painter()->DrawFocusRect(canvas, viewInfo_->GetFocusRect());
        }
    } catch (...) {
        // The next rows share this canvas, so the origin is put back even when drawing throws.
        SetWindowOrgEx(canvas, old.x, old.y, nullptr);
        throw;
    }
    SetWindowOrgEx(canvas, old.x, old.y, nullptr);
}

bool TZOLVPlaylistViewItem::GetSelected() const {
    if (TZOLVPlaylistItem* entry = Item()) return entry->GetSelected();
    return Group()->GetSelected();
}

void TZOLVPlaylistViewItem::SetSelected(bool value) {
    if (TZOLVPlaylistItem* entry = Item())
        entry->SetSelected(value);
    else
        Group()->SetSelected(value);
}

// Only entries can be playing; a header ends up as selected or normal. The combined state is
// tested first, since either single test would also match it.
TZOLVPlaylistViewItemState TZOLVPlaylistViewItem::GetState() const {
    const bool selected = GetSelected();
    const bool playing = isItem_ && Item()->GetIsPlayingItem();
    if (selected && playing) return visSelectedPlaying;
    if (selected) return visSelected;
    if (playing) return visPlaying;
    return visNormal;
}

// Tells whether the drop line belongs to this row, either because its own object is the drop
// target or because it stands in for a hidden one.
bool TZOLVPlaylistViewItem::GetDropHit() const {
    TObject* drop = owner_->Owner()->Navigator()->DragDrop()->DropObject();
    if (!drop) return false;
    if (drop == data_) return true;
    // The entries of a collapsed group have no rows: its header shows their drop line.
    TZOLVPlaylistGroup* group = Group();
    if (!group || group->GetExpanded()) return false;
    auto* entry = dynamic_cast<TZOLVPlaylistItem*>(drop);
    return entry && entry->GetGroup() == group;
}

// Compares row pointers, so a focus pointer left over from an earlier layout would match nothing;
// the layout code renews it.
bool TZOLVPlaylistViewItem::GetFocused() const {
    return owner_->Owner()->Navigator()->FocusedViewItem == this;
}

// Hands the row's object to the playlist rather than setting the navigator's pointer; the
// navigator takes its focus from the playlist in FocusSynchronize.
void TZOLVPlaylistViewItem::SyncSetFocus() {
    if (TZOLVPlaylistStorage* storage = owner_->Owner()->Storage()) storage->SetFocusedObject(data_);
}

// Rows are held by pointer, so their addresses stay valid while the list grows and the navigator
// can keep them. The row kind is shared and not owned by the row.
TZOLVPlaylistViewItem* TZOLVPlaylistViewItemList::Add(const TPoint& position, TObject* data,
                                                      TZOLVPlaylistViewItemCustomViewInfo* viewInfo,
                                                      Integer absoluteIndex, Integer visibleIndex) {
    items_.push_back(
        std::make_unique<TZOLVPlaylistViewItem>(this, position, data, viewInfo, absoluteIndex, visibleIndex));
    items_.back()->index_ = Count() - 1;
    return items_.back().get();
}

// Headers are added without numbering, but both kinds record the entry they were laid out at and
// the number of entry rows above them. FindFirstFromEntry and the partial layout rely on those two
// values for headers too.
TZOLVPlaylistViewItem* TZOLVPlaylistViewItemList::AddLaidOut(const TPoint& position, TObject* data,
                                                             TZOLVPlaylistViewItemCustomViewInfo* viewInfo,
                                                             bool isEntry, Integer entryIndex,
                                                             Integer visibleBefore) {
    TZOLVPlaylistViewItem* row =
        isEntry ? Add(position, data, viewInfo, entryIndex, visibleBefore) : Add(position, data, viewInfo);
    row->entryIndex_ = entryIndex;
    row->visibleBefore_ = visibleBefore;
    return row;
}

// Swaps the rows first up to but not including last for the given ones and shifts everything
// below. Entry indexes below are not shifted, so this suits entries being shown or hidden in
// place, not added or removed. Three 20 high entry rows replaced by five give dy 40 and dVisible
// 2.
void TZOLVPlaylistViewItemList::Replace(Integer first, Integer last, TZOLVPlaylistViewItemList& rows,
                                        Integer dy, Integer dVisible) {
    // This destroys the old rows, so the caller has to know beforehand whether the focus or the
    // anchor pointed at one of them.
    const auto at = items_.erase(items_.begin() + first, items_.begin() + last);
    const Integer added = rows.Count();
    // The rows come from a temporary list of the caller; without a new owner they would keep
    // pointing at it after it is gone.
    for (auto& row : rows.items_)
        row->owner_ = this;
    items_.insert(at, std::make_move_iterator(rows.items_.begin()),
                  std::make_move_iterator(rows.items_.end()));
    rows.items_.clear();
    // Rows below need new indexes only when the number of rows changed.
    const bool renumber = added != last - first;
    for (Integer i = first; i < Count(); ++i) {
        TZOLVPlaylistViewItem* row = items_[size_t(i)].get();
        row->index_ = i;
        // The new rows were laid out at their final places, so they take the index and nothing
        // else.
        if (i < first + added) continue;
        // With no shift and equal counts, the first kept row already has the right index and so do
        // all after it.
        if (!renumber && dy == 0 && dVisible == 0) break;
        row->position_.Y += dy;
        row->visibleBefore_ += dVisible;
        // Only entry rows carry a visible index; headers keep the value they were added with.
        if (row->isItem_) row->visibleIndex_ += dVisible;
    }
}

// A binary search, which needs the rows in entry order. A header shares its index with the group's
// first entry and stands before it: for a header at 4, entry 4 and entry 5, asking for 4 gives the
// header and 5 the last row. The result is the row count when nothing follows.
Integer TZOLVPlaylistViewItemList::FindFirstFromEntry(Integer entryIndex) const {
    return Integer(std::lower_bound(items_.begin(), items_.end(), entryIndex,
                                    [](const auto& row, Integer i) { return row->entryIndex_ < i; }) -
                   items_.begin());
}

// Out of range gives null, and callers lean on that: first - 1 at the top of the list and a
// visible index of -1 both come here unchecked.
TZOLVPlaylistViewItem* TZOLVPlaylistViewItemList::GetItem(Integer index) const {
    return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

// A linear search. Null is a normal answer, for an entry that is filtered out or sits in a
// collapsed group has no row.
TZOLVPlaylistViewItem* TZOLVPlaylistViewItemList::FindViewItem(TObject* data) const {
    if (!data) return nullptr;
    for (const auto& row : items_)
        if (row->Data() == data) return row.get();
    return nullptr;
}

// Returns the hit code and the row, or -1 with a null row, as for a point in the margin beside the
// rows.
Integer TZOLVPlaylistViewItemList::HitTest(const TPoint& p, TZOLVPlaylistViewItem*& row) const {
    row = nullptr;
    // Rows are stacked top to bottom: only those whose span holds the point can answer.
    auto it = std::upper_bound(items_.begin(), items_.end(), p.Y,
                               [](Integer y, const auto& item) { return y < item->GetBounds().Bottom; });
    for (; it != items_.end() && (*it)->GetBounds().Top <= p.Y; ++it) {
        const Integer code = (*it)->HitTest(p);
        if (code != -1) {
            row = it->get();
            return code;
        }
    }
    return -1;
}

// Finds the rows that touch the rectangle, partly shown ones included, by two binary searches.
// With 20 high rows from 0 and a rectangle from 30 to 70, the first row with its bottom below 30
// is row 1 and the first with its top at or past 70 is row 4, so the result is 1 to 3. Both are -1
// when nothing is in view.
void TZOLVPlaylistViewItemList::CalculateBounds(const TRect& r, Integer& first, Integer& last) const {
    first = last = -1;
    auto it = std::upper_bound(items_.begin(), items_.end(), r.Top,
                               [](Integer y, const auto& item) { return y < item->GetBounds().Bottom; });
    if (it == items_.end() || (*it)->GetBounds().Top >= r.Bottom) return;
    first = Integer(it - items_.begin());
    auto end = std::lower_bound(it, items_.end(), r.Bottom,
                                [](const auto& item, Integer y) { return item->GetBounds().Top < y; });
    last = Integer(end - items_.begin()) - 1;
}

void TZOLVPlaylistViewItemList::Draw(HDC canvas, Integer first, Integer last) {
    // A first index of -1 means that no row is in view.
    if (first < 0) return;
    for (Integer i = first; i <= last && i < Count(); ++i)
        items_[size_t(i)]->Draw(canvas);
}

// ---- Row kinds

Integer TZOLVPlaylistViewItemCustomViewInfo::GetExpandButtonWidth() {
    // Zero when the buttons are switched off. The button's rectangle then collapses and its
    // neighbours close up without a special case.
    TZOLVPlaylistSettings* s = Settings();
    if (!s || !s->GetLayoutSettings(psbShowExpandButtons)) return 0;
    return Resources()->HeaderExpandButtons()->GetFrameWidth();
}

Integer TZOLVPlaylistViewItemCustomViewInfo::GetSwitchesAreaWidth() {
    TZOLVPlaylistSettings* s = Settings();
    if (!s || !s->GetLayoutSettings(psbShowSwitches)) return 0;
    return Resources()->SkinSwitches()->GetFrameWidth();
}

// Headers take their switch from another image than entries, so the two switch columns can differ
// in width.
Integer TZOLVPlaylistViewItemGroupViewInfo::GetSwitchesAreaWidth() {
    TZOLVPlaylistSettings* s = Settings();
    if (!s || !s->GetLayoutSettings(psbShowSwitches)) return 0;
    return Resources()->HeaderSwitches()->GetFrameWidth();
}

// The layout stage uses Width and Height from the sizes stage, of this call or an earlier one, so
// sizes must have been calculated at least once.
void TZOLVPlaylistViewItemGroupViewInfo::Calculate(TZOLVPlaylistViewCalculationStages stages) {
    using namespace ruk_playlist_view;
    TZOLVPlaylistResources* res = Resources();
    const Integer separator = Painter()->HeaderGetSeparatorSize();
    const TRect& indents = res->HeaderIndents();
    if (stages.Contains(vcsSizes)) {
        Width = Owner()->GetWidth() - 2 * zolvPlaylistContentIndent;
        // The separator counts towards the height but lies outside the content: indents of 3 and
        // 3, a header height of 16 and a separator of 1 make 23, with content from 3 to 19.
        Height = indents.Top + indents.Bottom + Painter()->HeaderHeight() + separator;
    }
    if (!stages.Contains(vcsLayout)) return;
    ContentRect = {indents.Left, indents.Top, Width - indents.Right, Height - indents.Bottom - separator};
    TextRect = ContentRect;
    SwitchRect = CenterVertically(ContentRect, res->HeaderSwitches()->GetFrameHeight());
    ExpandButtonRect = CenterVertically(ContentRect, res->HeaderExpandButtons()->GetFrameHeight());
    const Integer expandWidth = GetExpandButtonWidth();
    // The button takes one end and the switch always starts on the left. With content 4..200,
    // button 16, switch 12 and gap 5, a left button gives button 4..20, switch 20..32 and text
    // 37..195; a right one gives switch 4..16, text 21..179 and button 184..200.
    if (res->HeaderExpandButtonPosition() == ebpRight) {
        ExpandButtonRect.Left = ExpandButtonRect.Right - expandWidth;
        TextRect.Right = ExpandButtonRect.Left;
    } else {
        ExpandButtonRect.Right = ExpandButtonRect.Left + expandWidth;
        SwitchRect.Left = ExpandButtonRect.Right;
    }
    // Has to follow the branch above, which may have moved the left edge, and to precede the text,
    // which starts after the switch.
    SwitchRect.Right = SwitchRect.Left + GetSwitchesAreaWidth();
    TextRect.Left = SwitchRect.Right + Owner()->Gap();
    TextRect.Right -= Owner()->Gap();
}

// Leaves out the switch and all to its left, as well as the separator line at the bottom.
TRect TZOLVPlaylistViewItemGroupViewInfo::GetFocusRect() {
    return {SwitchRect.Right, 0, Width, Height - Painter()->HeaderGetSeparatorSize()};
}

Integer TZOLVPlaylistViewItemGroupViewInfo::HitTest(const TPoint& p, TObject* data) {
    (void)data;
    using namespace ruk_playlist_view;
    // The switch and the button lie inside the header, so they are tested before the general
    // answer.
    if (!ruk_playlist_view::PointIn(GetBounds(), p)) return -1;
    if (ruk_playlist_view::PointIn(SwitchRect, p)) return zolvPlaylistHitHeaderSwitch;
    if (ruk_playlist_view::PointIn(ExpandButtonRect, p)) return zolvPlaylistHitHeaderExpandButton;
    return zolvPlaylistHitHeader;
}

// Works in the same two stages as the header. With the second line on, marks move down to it;
// otherwise they share the main line with the text.
void TZOLVPlaylistViewItemViewInfo::Calculate(TZOLVPlaylistViewCalculationStages stages) {
    TZOLVPlaylistSettings* s = Settings();
    const bool secondLine = s && s->GetLayoutSettings(psbShowSecondLine);
    TZOLVPlaylistResources* res = Resources();
    const Integer lineHeight = Painter()->LineHeight();
    if (stages.Contains(vcsSizes)) {
        Width = Owner()->GetWidth() - 2 * zolvPlaylistContentIndent;
        Height = res->ItemIndents().Top + res->ItemIndents().Bottom + lineHeight;
        // Indents of 2 and 2 with a line height of 15 give 19; a second line with an offset of 1
        // adds 16 and makes 35.
        if (secondLine) Height += lineHeight + res->ItemLine2Offset();
    }
    if (!stages.Contains(vcsLayout)) return;
    const TRect offset = Painter()->ItemContentOffset(s && s->GetGroupSettings(psbGroupMode));
    const TRect content{offset.Left, offset.Top, Width - offset.Right, Height - offset.Bottom};
    if (secondLine) {
        // The main line must come first, because the second line starts at the numbers column it
        // sets.
        CalculateMainLine({content.Left, content.Top, content.Right, content.Top + lineHeight}, false);
        CalculateSecondaryLine(
            {content.Left, content.Top + lineHeight + res->ItemLine2Offset(), content.Right, content.Bottom});
    } else {
        CalculateMainLine(content, true);
        // The row kind is reused for every layout, so a second line from earlier settings has to
        // be wiped.
        Text2Rect = {};
    }
    // Comes last because the selection starts where the switch ends.
    CalculateSelectionRect();
}

// Cuts columns off both ends of the line and leaves the middle to the text. For 0..300 with gap 5,
// switch 14, numbers 20, duration 40, marks 60 and no queue: switch 0..14, numbers 19..39,
// duration 255..295, marks 190..250, text 44..190.
void TZOLVPlaylistViewItemViewInfo::CalculateMainLine(TRect r, bool withMarks) {
    using namespace ruk_playlist_view;
    TZOLVPlaylistResources* res = Resources();
    SwitchRect = CenterVertically({r.Left, r.Top, r.Left + GetSwitchesAreaWidth(), r.Bottom},
                                  res->SkinSwitches()->GetFrameHeight());
    const Integer gap = Owner()->Gap();
    r.Left = SwitchRect.Right + gap;
    const Integer numbers = GetNumbersAreaWidth();
    NumbersRect = {r.Left, r.Top, r.Left + numbers, r.Bottom};
    // The gap after the numbers is added only when there are numbers; otherwise the text would be
    // indented by two gaps.
    r.Left = NumbersRect.Right + (numbers > 0 ? gap : 0);
    r.Right -= gap;
    DurationRect = {r.Right - GetDurationAreaWidth(), r.Top, r.Right, r.Bottom};
    r.Right = DurationRect.Left;
    if (withMarks) {
        r.Right -= gap;
        MarksRect = CenterVertically({r.Right - GetMarksAreaWidth(), r.Top, r.Right, r.Bottom},
                                     res->SkinMarks()->GetFrameHeight());
        r.Right = MarksRect.Left;
    } else {
        // Cleared here, and set again by CalculateSecondaryLine when there is a second line.
        MarksRect = {};
    }
    QueueRect = {r.Right - GetQueueAreaWidth(), r.Top, r.Right, r.Bottom};
    r.Right = QueueRect.Left;
    TextRect = r;
}

void TZOLVPlaylistViewItemViewInfo::CalculateSecondaryLine(TRect r) {
    // The second line is aligned with the numbers column, so it begins under the number rather
    // than under the title.
    r.Left = NumbersRect.Left;
    MarksRect = {r.Right - GetMarksAreaWidth(), r.Top, r.Right, r.Bottom};
    r.Right = MarksRect.Left;
    Text2Rect = r;
}

// The switch stays outside the selection, and the rectangle covers the full row height including
// the indents.
void TZOLVPlaylistViewItemViewInfo::CalculateSelectionRect() {
    SelectionRect = {SwitchRect.Right, 0, Width, Height};
}

Integer TZOLVPlaylistViewItemViewInfo::HitTest(const TPoint& p, TObject* data) {
    using namespace ruk_playlist_view;
    if (!ruk_playlist_view::PointIn(GetBounds(), p)) return -1;
    if (ruk_playlist_view::PointIn(SwitchRect, p)) return zolvPlaylistHitItemSwitch;
    auto* entry = dynamic_cast<TZOLVPlaylistItem*>(data);
    // Marks on an entry flagged pifURL do not answer as marks; a click there counts as one on the
    // row itself.
    if (ruk_playlist_view::PointIn(MarksRect, p) && entry && !entry->GetFlag(pifURL))
        return zolvPlaylistHitItemMarks;
    return zolvPlaylistHitItem;
}

Integer TZOLVPlaylistViewItemViewInfo::GetNumbersAreaWidth() {
    TZOLVPlaylistSettings* s = Settings();
    if (!s || !s->GetLayoutSettings(psbShowNumbers)) return 0;
    // Every row shares the width of the largest number in view. Numbers are shown from 1, so an
    // index of 99 is measured as "100.", and since each digit counts as the widest one, "111."
    // fits as well. MaxPaintingIndex must be up to date, hence the order in CalculateViewInfo.
    return Painter()->GetDigitsWidth(IntToStr(Owner()->ContentViewInfo()->MaxPaintingIndex + 1) + u".");
}

Integer TZOLVPlaylistViewItemViewInfo::GetDurationAreaWidth() {
    TZOLVPlaylistSettings* s = Settings();
    if (!s || !s->GetLayoutSettings(psbShowDuration)) return 0;
    const Integer radio = Painter()->GetTextWidth(u"Radio");
    // No known duration (radio only, nothing read yet): no "0:00" to make room for.
    const UInt64 longest = Owner()->ContentInfo().LongestDuration;
    if (longest == 0) return radio;
    // The longest duration of the playlist sets the width, never narrower than the word shown for
    // radio, so the column does not change while scrolling.
    return std::max(radio, Painter()->GetDigitsWidth(TVUXTimeFormat::Format(
                               Int64(longest), TVUXFormatTimeParts{ftpSeconds, ftpMinutes})));
}

Integer TZOLVPlaylistViewItemViewInfo::GetMarksAreaWidth() {
    TZOLVPlaylistSettings* s = Settings();
    if (!s || !s->GetLayoutSettings(psbShowMarks) || !zolvpls::FileManagerHasStatistics()) return 0;
    // Room for five mark images side by side. The column disappears when the file manager keeps no
    // statistics.
    return 5 * Resources()->SkinMarks()->GetFrameWidth();
}

Integer TZOLVPlaylistViewItemViewInfo::GetQueueAreaWidth() {
    TZOLVPlaylistQueue* queue = Owner()->GetQueue();
    TZOLVPlaylistStorage* storage = Owner()->Storage();
    // An inactive queue, or no playlist, takes no room.
    if (!queue || !queue->GetActive() || !storage) return 0;
    // The widest marker is the one of the furthest place that is an entry's first place.
    for (Integer i = queue->GetItemCount() - 1; i >= 0; --i) {
        TZOLVPlaylistItem* entry = queue->GetItem(i);
        // Entries queued from other playlists have no row here and are skipped. For a queue of A,
        // B, A the last place is passed over, because A's first place is 0, and B's marker at 1
        // sets the width.
        if (entry && entry->GetStorage() == storage && queue->IndexOf(entry) == i)
            return Painter()->GetDigitsWidth(TZOLVPlaylistQueue::FormatMarker(i, false)) + Owner()->Gap();
    }
    return 0;
}

// ---- What is in view

void TZOLVPlaylistContentViewInfo::Calculate() {
    // Run after every scroll, resize or layout: it finds the rows in the window and the largest
    // number among them, which sets the width of the numbers column.
    TZOLVPlaylistView* view = Owner();
    VisibleContentRect = view->ConvertToContentArea(view->GetClientRect());
    view->ViewItems()->CalculateBounds(VisibleContentRect, FirstVisibleIndex, LastVisibleIndex);
    // Reset before the early return, so that an empty view does not keep the number of an earlier
    // playlist.
    MaxPaintingIndex = 0;
    if (FirstVisibleIndex < 0) return;
    for (Integer i = LastVisibleIndex; i >= FirstVisibleIndex; --i) {
        TZOLVPlaylistViewItem* row = view->ViewItems()->GetItem(i);
        if (row->IsItem()) MaxPaintingIndex = std::max(MaxPaintingIndex, row->GetPaintingIndex());
    }
}

TZOLVPlaylistViewItem* TZOLVPlaylistContentViewInfo::FirstVisibleItem() const {
    return Owner()->ViewItems()->GetItem(FirstVisibleIndex);
}

TZOLVPlaylistViewItem* TZOLVPlaylistContentViewInfo::LastVisibleItem() const {
    return Owner()->ViewItems()->GetItem(LastVisibleIndex);
}

// Rows cut off at the top or bottom edge count as whole ones.
Integer TZOLVPlaylistContentViewInfo::GetPageItemsCount() const {
    if (FirstVisibleIndex < 0 || LastVisibleIndex < 0) return 0;
    return LastVisibleIndex - FirstVisibleIndex + 1;
}

// The scroll distance that brings the next row to the top edge. With 8 pixels of a 20 high first
// row hidden it is 12.
Integer TZOLVPlaylistContentViewInfo::GetLineDownOffset() const {
    TZOLVPlaylistViewItem* row = FirstVisibleItem();
    return row ? std::max(0, row->GetBounds().Bottom - VisibleContentRect.Top) : 0;
}

// First uncovers the hidden part of the top row: 8 pixels if 8 are hidden. When the row is already
// aligned, that would be 0 and scrolling up would stick, so the distance of the downward step is
// used instead.
Integer TZOLVPlaylistContentViewInfo::GetLineUpOffset() const {
    TZOLVPlaylistViewItem* row = FirstVisibleItem();
    const Integer r = row ? std::max(0, VisibleContentRect.Top - row->GetBounds().Top) : 0;
    return r == 0 ? GetLineDownOffset() : r;
}

// Starts as the window's inner area in content coordinates and is stretched to reach from the
// first row to the last. Its edges thus move with the content instead of staying at the window's
// border.
TRect TZOLVPlaylistContentViewInfo::GetOverlayRect() const {
    TZOLVPlaylistView* view = Owner();
    TRect r = view->GetClientRect();
    r = {r.Left + zolvPlaylistContentIndent - 2, r.Top + zolvPlaylistContentIndent - 2,
         r.Right - zolvPlaylistContentIndent + 2, r.Bottom - zolvPlaylistContentIndent + 2};
    r = view->ConvertToContentArea(r);
    TZOLVPlaylistViewItemList* rows = view->ViewItems();
    if (rows->Count() > 0) {
        r.Top = std::min(r.Top, rows->GetItem(0)->GetBounds().Top);
        r.Bottom = std::max(r.Bottom, rows->Last()->GetBounds().Bottom);
    }
    return r;
}

// ---- The view

TZOLVPlaylistView::TZOLVPlaylistView(TComponent* owner) : TRUKControl(owner) {
    SetStyles(Styles() + csCanFocus);
    SetMouseActions({acmaLeftClick, acmaRightClick, acmaMiddleClick});
    viewerSettings_ = std::make_unique<TZOLVPlaylistViewerSettings>();
    viewerSettings_->Assign(PlaylistCommonSettings()->ViewerSettings());
    // Attached after the first Assign, since the handler uses the painter and that is not created
    // yet.
    viewerSettings_->OnChange = TNotifyEvent(this, &TZOLVPlaylistView::ViewerSettingsChangeHandler);
    contentViewInfo_ = std::make_unique<TZOLVPlaylistContentViewInfo>(this);
    navigator_ = std::make_unique<TZOLVPlaylistViewNavigator>(this);
    viewItems_ = std::make_unique<TZOLVPlaylistViewItemList>(this);
    groupViewInfo_ = CreateGroupItemViewInfo();
    itemViewInfo_ = CreateItemViewInfo();
    resources_ = CreateResources();
    painter_ = CreatePainter();
    cacheLayer_ = std::make_unique<TVUXCacheLayer>();
    // Registered last, when the parts a notice makes use of exist.
    PlaylistController()->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(this));
}

TZOLVPlaylistView::~TZOLVPlaylistView() {
    // The controller may be gone before the view, so it is asked for without being created.
    if (TZOLVPlaylistController* c = PlaylistControllerIfExists())
        c->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(this));
    // Makes the SetStorage call below take the short path that only lets go of the rows, with no
    // new layout.
    constructed_ = false;
    SetStorage(nullptr);
    viewItems_->Clear();
}

void TZOLVPlaylistView::AfterConstruction() {
    TRUKControl::AfterConstruction();
    // Until this is set Refresh does nothing. The painter is measured next because row heights
    // depend on it, and then all controller changes are reported at once to fetch the starting
    // state.
    constructed_ = true;
    painter_->Calculate();
    ControllerChanged(pccActiveStorage | pccPlayingItem | pccQueue);
}

std::unique_ptr<TZOLVPlaylistViewItemGroupViewInfo> TZOLVPlaylistView::CreateGroupItemViewInfo() {
    return std::make_unique<TZOLVPlaylistViewItemGroupViewInfo>(this);
}

std::unique_ptr<TZOLVPlaylistViewItemViewInfo> TZOLVPlaylistView::CreateItemViewInfo() {
    return std::make_unique<TZOLVPlaylistViewItemViewInfo>(this);
}

std::unique_ptr<TZOLVPlaylistPainter> TZOLVPlaylistView::CreatePainter() {
    return std::make_unique<TZOLVPlaylistPainter>(this);
}

std::unique_ptr<TZOLVPlaylistResources> TZOLVPlaylistView::CreateResources() {
    return std::make_unique<TZOLVPlaylistResources>(this);
}

// Copies the values into the view's own object, so the caller keeps the one it passed in.
void TZOLVPlaylistView::SetResources(TZOLVPlaylistResources* value) {
    if (value && value != resources_.get()) resources_->Assign(value);
}

// The old playlist is released while storage_ still points at it, and the new one is attached
// after the switch.
void TZOLVPlaylistView::SetStorage(TZOLVPlaylistStorage* playlist) {
    if (playlist == storage_) return;
    DoBeforeSetStorage();
    storage_ = playlist;
    DoAfterSetStorage();
}

void TZOLVPlaylistView::DoBeforeSetStorage() {
    // The controller frees its playlists without a notice when it goes: one it no longer holds
    // is not touched.
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    if (!storage_ || !c || !c->IsValid(storage_)) return;
    // The scroll position is kept in the playlist itself, so it returns when the playlist is shown
    // again.
    storage_->ViewPosition = viewPort_;
    storage_->ViewPositionSaved = true;
    // Another view may have become the viewer in the meantime; its claim is left alone.
    if (storage_->GetViewer() == static_cast<IZOLVPlaylistStorageViewer*>(this)) storage_->SetViewer(nullptr);
    storage_->Settings()->ListenerRemove(this);
    storage_->ListenerRemove(this);
}

void TZOLVPlaylistView::DoAfterSetStorage() {
    if (storage_) {
        // Runs before the view listens to the playlist, so that no notice from it arrives while
        // the rows still show the old one.
        storage_->ContentNeeded();
        storage_->ListenerAdd(this);
        storage_->Settings()->ListenerAdd(this);
        storage_->SetViewer(this);
    }
    if (ControlDestroying() || !constructed_) {
        // Going away: the rows only have to let go of the old playlist.
        viewItems_->Clear();
        // Without a laid out playlist a later partial layout is ruled out.
        layoutStorage_ = nullptr;
        // These pointers led to the rows just destroyed.
        navigator_->FocusedViewItem = navigator_->SelectionAnchor = nullptr;
        return;
    }
    // The order from here on matters: the content info gives the duration width, Refresh builds
    // the rows, the focus needs a row to land on, and the view port is limited by the height of
    // the finished rows.
    StorageContentOperation();
    ContentInfoChanged();
    viewerSettings_->Assign(PlaylistCommonSettings()->ViewerSettings());
    Refresh(true);
    RestoreFocusFromStorage();
    RestoreViewPortFromStorage();
}

// A playlist without a focused object takes the playing entry, if it has one, before the navigator
// looks up the matching row.
void TZOLVPlaylistView::RestoreFocusFromStorage() {
    if (storage_ && !storage_->GetFocusedObject())
        if (TZOLVPlaylistItem* playing = storage_->GetPlayingItem()) storage_->SetFocusedObject(playing);
    navigator_->FocusSynchronize();
}

// A saved position comes first, then the playing entry's row, then the top. An entry without a row
// falls through to the top.
void TZOLVPlaylistView::RestoreViewPortFromStorage() {
    if (storage_ && storage_->ViewPositionSaved) {
        SetViewPort(storage_->ViewPosition);
        return;
    }
    TZOLVPlaylistViewItem* row = storage_ ? viewItems_->FindViewItem(storage_->GetPlayingItem()) : nullptr;
    if (row)
        MakeVisible(row);
    else
        SetViewPort({0, 0});
}

void TZOLVPlaylistView::ControllerChanged(TZOLVPlaylistControllerChanges changes) {
    // The playlist is switched first, so the two steps below work on the new one.
    if (changes & pccActiveStorage) SetStorage(PlaylistController()->GetActiveStorage());
    if (changes & pccPlayingItem) DoPlayingItemChanged();
    // The queue column may appear or change width, but no row moves, so the rows are kept.
    if (changes & pccQueue) Refresh(false);
}

void TZOLVPlaylistView::DoPlayingItemChanged() {
    // Someone working in the list keeps their place; otherwise the list follows playback.
    const TPoint cursor = CalcCursorPos();
    const bool userBusy = GetFocused() && ruk_playlist_view::PointIn(GetClientRect(), cursor);
    if (!userBusy) PlaylistController()->SetCursorToPlayingItem();
    Invalidate();
}

// Layout settings can change row heights and need new rows; formatting only changes the text
// drawn.
void TZOLVPlaylistView::SettingsChanged(TZOLVPlaylistSettingsChanges changes) {
    if (changes & psCommon) viewerSettings_->Assign(PlaylistCommonSettings()->ViewerSettings());
    if (changes & psLayout) Refresh(true);
    if (changes & psFormating) Invalidate();
}

void TZOLVPlaylistView::StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                                       void* data) {
    (void)playlist, (void)data;
    // Rows are renewed before anything else, as the focus handling below looks for them.
    if (changes & pscVisibleItems) RefreshVisibleItems();
    // ContentInfoChanged updates the statistics itself, so the second branch is only for changes
    // that leave the content info as it was.
    if (changes & (pscSelection | pscTrackInfo | pscStatistic))
        ContentInfoChanged();
    else if (changes & (pscReadOnly | pscSwitch | pscFocus))
        UpdateStatistics();
    if (changes & pscFocus) {
        // A focus moved from outside (the quick search, the list following playback) scrolls
        // its row into view, as a focus moved by keys or clicks does.
        const TZOLVPlaylistViewItem* before = navigator_->FocusedViewItem;
        navigator_->FocusSynchronize();
        // After a change of visible entries the same row may stand elsewhere, so it is brought
        // into view even if the focus did not move.
        if ((changes & pscVisibleItems) || navigator_->FocusedViewItem != before)
            MakeVisible(navigator_->FocusedViewItem);
    }
    if (changes & (pscPlaybackCursor | pscSwitch | pscDeadState | pscFocus)) Invalidate();
}

void TZOLVPlaylistView::StorageContentOperation() {
    SetEnabled(storage_ && !storage_->GetIsContentLocked());
}

void TZOLVPlaylistView::ContentInfoChanged() {
    if (storage_)
        storage_->GetContentInfo(contentInfo_);
    else
        contentInfo_.Reset();
    // Only the layout stage is needed: a new longest duration alters column widths, not row
    // heights.
    CalculateViewInfo({vcsLayout});
    UpdateStatistics();
    Invalidate();
}

TZOLVPlaylistStorageContentInfo TZOLVPlaylistView::GetContentInfoForDisplaying() const {
    // One selected entry is not enough; the figures of the whole playlist are shown until at least
    // two are selected.
    if (viewerSettings_->GetShowInfoAboutSelected() && contentInfo_.Selected.Count > 1)
        return contentInfo_.Selected;
    return contentInfo_.All;
}

// On success the caller gets a newly created list with the selection and has to free it. Without a
// playlist the result is false and the list null.
bool TZOLVPlaylistView::GetData(TZOLVPlaylistItems*& list) {
    list = nullptr;
    if (!storage_) return false;
    list = new TZOLVPlaylistItems(nullptr, false);
    storage_->GetSelection(list);
    return true;
}

TZOLVPlaylistGroup* TZOLVPlaylistView::GetFocusedGroup() const {
    TZOLVPlaylistViewItem* row = navigator_->FocusedViewItem;
    return row ? row->Group() : nullptr;
}

TZOLVPlaylistQueue* TZOLVPlaylistView::GetQueue() const {
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    return c ? c->Queue() : nullptr;
}

// Answers with the common settings when no playlist is shown, so layout code can ask at any time.
TZOLVPlaylistSettings* TZOLVPlaylistView::GetSettings() const {
    if (storage_) return storage_->Settings();
    return PlaylistCommonSettings();
}

// No playlist counts as locked, which lets callers make a single test.
bool TZOLVPlaylistView::GetStorageContentLocked() const {
    return !storage_ || storage_->GetIsContentLocked();
}

Integer TZOLVPlaylistView::GetViewItemHeight(bool group) const {
    return group ? groupViewInfo_->Height : itemViewInfo_->Height;
}

TRUKSkinVersion TZOLVPlaylistView::GetSkinVersionEx() const {
    // The layout host knows the major version only.
    return TRUKSkinVersion::Create(Word(std::max<Integer>(0, GetSkinVersion())), 0);
}

// Window coordinates become content coordinates by adding the scroll position: Y 10 with the view
// scrolled by 200 is 210.
TRect TZOLVPlaylistView::ConvertToContentArea(const TRect& r) const {
    return {r.Left + viewPort_.X, r.Top + viewPort_.Y, r.Right + viewPort_.X, r.Bottom + viewPort_.Y};
}

Integer TZOLVPlaylistView::HitTest(const TPoint& p, TZOLVPlaylistViewItem*& row) const {
    row = nullptr;
    // Rows exist beyond the window as well, so a point outside it has to be refused before the
    // rows are asked.
    if (!ruk_playlist_view::PointIn(GetClientRect(), p)) return -1;
    return viewItems_->HitTest(ConvertToContentArea(p), row);
}

void TZOLVPlaylistView::SetScale(Integer value) {
    value = std::max<Integer>(1, value);
    if (value == scale_) return;
    scale_ = value;
    Refresh(true);
}

// A full refresh rebuilds the rows; a light one keeps them and only measures, checks the scroll
// position and repaints.
void TZOLVPlaylistView::Refresh(bool full) {
    if (!constructed_ || ControlDestroying()) return;
    if (full) {
        // The state must be saved while the rows exist. CalculateLayout puts it back once the new
        // ones are there.
        navigator_->SaveState();
        viewItems_->Clear();
        layoutStorage_ = nullptr;
        // The layout stacks rows by these heights, so they are measured first.
        CalculateViewInfo({vcsSizes});
        CalculateLayout();
    }
    // Repeated now that rows exist, because the numbers column depends on which of them are in
    // view.
    CalculateViewInfo({vcsSizes, vcsLayout});
    UpdateScrollBar();
    Invalidate();
}

// Tries to replace only the rows of the changed entries and falls back to a full refresh when the
// rows cannot be matched to the notice.
void TZOLVPlaylistView::RefreshVisibleItems() {
    if (!constructed_ || ControlDestroying()) return;
    // The rows may show entries that are gone: only the row kinds are measured before the
    // rows are known to stay.
    groupViewInfo_->Calculate({vcsSizes});
    itemViewInfo_->Calculate({vcsSizes});
    // Every condition protects the kept rows: the same playlist, a limited change, no change
    // missed in between, and unchanged row heights. With a layout of generation 7 only change 8
    // fits; 9 means one was missed. CalculateLayoutPart has to be last, since it alters the rows.
    const bool part = storage_ && layoutStorage_ == storage_ && !storage_->GetVisibleChange().Whole &&
                      storage_->GetVisibleChange().Generation == layoutGeneration_ + 1 &&
                      groupViewInfo_->Height == layoutGroupHeight_ &&
                      itemViewInfo_->Height == layoutItemHeight_ &&
                      CalculateLayoutPart(storage_->GetVisibleChange().From, storage_->GetVisibleChange().To);
    if (!part) return Refresh(true);
    LayoutDone();
    CalculateViewInfo({vcsSizes, vcsLayout});
    UpdateScrollBar();
    Invalidate();
}

// Records what the rows were built from, for RefreshVisibleItems to compare with next time. It
// must follow every completed layout.
void TZOLVPlaylistView::LayoutDone() {
    layoutStorage_ = storage_;
    layoutGeneration_ = storage_ ? storage_->GetVisibleChange().Generation : 0;
    layoutGroupHeight_ = groupViewInfo_->Height;
    layoutItemHeight_ = itemViewInfo_->Height;
}

// Lays out entries from up to but not including to again and splices the rows in. A false result
// comes before any row is touched, so the caller can still start over.
bool TZOLVPlaylistView::CalculateLayoutPart(Integer from, Integer to) {
    TZOLVPlaylistItems* entries = storage_->Items();
    const Integer count = entries->Count();
    if (from < 0 || from > to || to > count) return false;
    TZOLVPlaylistViewItemList& rows = *viewItems_;
    const Integer first = rows.FindFirstFromEntry(from);
    const Integer last = rows.FindFirstFromEntry(to);
    // The rows kept on either side must still show the entries (or groups) they were laid out
    // for: a cheap check that the notice and the rows belong together.
    const auto shows = [&](TZOLVPlaylistViewItem* row) {
        // No row on that side, at the start or end of the list, is nothing to object to.
        if (!row) return true;
        if (row->EntryIndex() < 0 || row->EntryIndex() >= count) return false;
        TZOLVPlaylistItem* entry = entries->GetItem(row->EntryIndex());
        return row->Data() == (row->IsItem() ? static_cast<TObject*>(entry) : entry->GetGroup());
    };
    // Checks the neighbours of the replaced part and the very last row, which keeps the cost
    // independent of the playlist's length.
    if (!shows(rows.GetItem(first - 1)) || !shows(rows.GetItem(last)) || !shows(rows.Last())) return false;
    TPoint p{zolvPlaylistContentIndent, zolvPlaylistContentIndent};
    Integer visibleIndex = 0;
    if (TZOLVPlaylistViewItem* above = rows.GetItem(first - 1)) {
        // The new rows continue where the row above ends, in position as well as in the count of
        // entry rows.
        p.Y = above->GetBounds().Bottom;
        visibleIndex = above->VisibleBefore() + (above->IsItem() ? 1 : 0);
    }
    // When no row is replaced the old bottom is the insertion point, so the rows below move by the
    // full height of the new ones.
    const Integer oldBottom = last > first ? rows.GetItem(last - 1)->GetBounds().Bottom : p.Y;
    Integer oldVisible = visibleIndex;
    for (Integer i = first; i < last; ++i)
        if (rows.GetItem(i)->IsItem()) ++oldVisible;
    // The focused row and the anchor are looked up again only when their rows go.
    TZOLVPlaylistViewNavigator* nav = navigator_.get();
    // Holds the objects behind the focus and the anchor, which outlast their rows.
    TZOLVPlaylistViewNavigatorState state;
    nav->StateSave(state);
    const auto goes = [&](TZOLVPlaylistViewItem* row) {
        return row && row->GetIndex() >= first && row->GetIndex() < last &&
               rows.GetItem(row->GetIndex()) == row;
    };
    // Has to be decided before Replace, which destroys these rows.
    const bool focusGoes = goes(nav->FocusedViewItem), anchorGoes = goes(nav->SelectionAnchor);
    TZOLVPlaylistViewItemList laid(this);
    LayoutEntries(laid, from, to, p, visibleIndex);
    const Integer added = laid.Count();
    // LayoutEntries has moved p and visibleIndex past the new rows, so the differences are the
    // shifts for the rows below. One 20 high entry row in place of three gives -40 and -2.
    rows.Replace(first, last, laid, p.Y - oldBottom, visibleIndex - oldVisible);
    const auto find = [&](TObject* data) -> TZOLVPlaylistViewItem* {
        if (!data) return nullptr;
        // The object most likely reappears among the new rows, so these are searched before the
        // whole list.
        for (Integer i = first; i < first + added; ++i)
            if (rows.GetItem(i)->Data() == data) return rows.GetItem(i);
        return rows.FindViewItem(data);
    };
    if (focusGoes) nav->FocusedViewItem = find(state.FocusedData);
    if (anchorGoes) nav->SelectionAnchor = find(state.SelectionAnchorData);
    // If the focused object has no row any more, the navigator works out the focus from the
    // playlist.
    if (!nav->FocusedViewItem) nav->FocusSynchronize();
    return true;
}

// Appends rows for a range of entries and advances p and visibleIndex for the caller. The heights
// of both row kinds must have been measured.
void TZOLVPlaylistView::LayoutEntries(TZOLVPlaylistViewItemList& rows, Integer from, Integer to, TPoint& p,
                                      Integer& visibleIndex) {
    const Integer groupHeight = groupViewInfo_->Height;
    const Integer itemHeight = itemViewInfo_->Height;
    TZOLVPlaylistItems* entries = storage_->Items();
    for (Integer i = from; i < to; ++i) {
        TZOLVPlaylistItem* entry = entries->GetItem(i);
        // The header belongs to the group's first entry and does not depend on that entry being
        // visible, which keeps the header of a collapsed group. A range starting in mid-group
        // therefore adds no second header.
        if (TZOLVPlaylistGroup* group = entry->GetGroup(); group && group->Items()->First() == entry) {
            rows.AddLaidOut(p, group, groupViewInfo_.get(), false, i, visibleIndex);
            p.Y += groupHeight;
        }
        if (entry->GetFlag(pifVisible)) {
            // The row gets the count before it is raised, so its visible index equals the number
            // of entry rows above it.
            rows.AddLaidOut(p, entry, itemViewInfo_.get(), true, i, visibleIndex++);
            p.Y += itemHeight;
        }
    }
}

void TZOLVPlaylistView::CalculateViewInfo(TZOLVPlaylistViewCalculationStages stages) {
    // Comes first because the entry columns read the largest visible number from it.
    contentViewInfo_->Calculate();
    groupViewInfo_->Calculate(stages);
    itemViewInfo_->Calculate(stages);
}

void TZOLVPlaylistView::CalculateLayout() {
    // The navigator's state was saved before the rows went; it is put back however this ends.
    struct Restore {
        TZOLVPlaylistViewNavigator* n;
        // A destructor also covers the early return without a playlist and an exception during
        // layout.
        ~Restore() { n->RestoreState(); }
    } restore{navigator_.get()};
    viewItems_->Clear();
    layoutStorage_ = nullptr;
    if (!storage_) return;
    TPoint p{zolvPlaylistContentIndent, zolvPlaylistContentIndent};
    Integer visibleIndex = 0;
    LayoutEntries(*viewItems_, 0, storage_->Items()->Count(), p, visibleIndex);
    LayoutDone();
}

// The content ends one indent below the last row and is 0 without rows. The page is never larger
// than the content.
void TZOLVPlaylistView::CalculateContentScrollInfo(Integer& contentSize, Integer& minimum, Integer& pageSize,
                                                   Integer& position) const {
    TZOLVPlaylistViewItem* last = viewItems_->Last();
    contentSize = last ? last->GetBounds().Bottom + zolvPlaylistContentIndent : 0;
    minimum = 0;
    pageSize = std::min(contentSize, GetHeight());
    position = viewPort_.Y;
}

TPoint TZOLVPlaylistView::ValidateViewPort(const TPoint& p) const {
    Integer contentSize, minimum, pageSize, position;
    CalculateContentScrollInfo(contentSize, minimum, pageSize, position);
    // Content of 1000 in a height of 300 allows 0 to 700. Content shorter than the window makes
    // the page equal to it and leaves only 0.
    return {p.X, std::clamp(p.Y, 0, std::max(0, contentSize - pageSize))};
}

void TZOLVPlaylistView::SetViewPort(const TPoint& p) {
    const TPoint v = ValidateViewPort(p);
    // Also ends the recursion: Refresh calls UpdateScrollBar, which calls back here with the
    // position just stored, and that one is already valid.
    if (v == viewPort_) return;
    viewPort_ = v;
    Refresh(false);
}

// Brings the scroll position back into range after rows or the window changed: at 700, with
// content now 500 in a height of 300, it becomes 200. The columns are then laid out for the rows
// in view.
void TZOLVPlaylistView::UpdateScrollBar() {
    SetViewPort(viewPort_);
    CalculateViewInfo({vcsLayout});
}

// Scrolls as little as needed and keeps one entry row of space beyond the target. With 200..500 in
// view and a margin of 20, a row at 490..510 moves the view by 30. At either end of the list
// SetViewPort limits the move.
void TZOLVPlaylistView::MakeVisible(TZOLVPlaylistViewItem* row) {
    if (!row) return;
    TRect visible = contentViewInfo_->VisibleContentRect;
    const Integer margin = itemViewInfo_->Height;
    visible.Top += margin;
    visible.Bottom -= margin;
    const TRect bounds = row->GetBounds();
    if (bounds.Top < visible.Top)
        SetViewPort({viewPort_.X, viewPort_.Y - (visible.Top - bounds.Top)});
    else if (bounds.Bottom > visible.Bottom)
        SetViewPort({viewPort_.X, viewPort_.Y + (bounds.Bottom - visible.Bottom)});
}

void TZOLVPlaylistView::DoItemDblClick(TZOLVPlaylistItem* entry) {
    (void)entry;
    if (OnItemDblClick) OnItemDblClick(this);
}

void TZOLVPlaylistView::DoShowInfo(TZOLVPlaylistItem* entry) {
    if (OnShowInfo) OnShowInfo(this, entry);
}

// Without a handler the position and the permission stay as the caller set them.
void TZOLVPlaylistView::DoGetDropToIndex(TVUXDropTarget* target, const TPoint& p,
                                         TZOLVPlaylistViewDropToPosition& position, bool& allow) {
    if (OnGetDropToIndex) OnGetDropToIndex(target, p, position, allow);
}

void TZOLVPlaylistView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseDown(button, shift, x, y);
    // The base control handles the press first; selection, focus and dragging are then left to the
    // navigator.
    navigator_->MouseDown(button, shift, x, y);
}

void TZOLVPlaylistView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseUp(button, shift, x, y);
    navigator_->MouseUp(button, shift, x, y);
}

bool TZOLVPlaylistView::MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) {
    (void)x, (void)y;
    // A negative delta means the wheel was turned towards the user, which scrolls down.
    if (delta != 0) navigator_->MouseWheel(delta < 0, shift);
    return true;
}

void TZOLVPlaylistView::Dispatch(TMessage& message) {
    if (message.Msg != WM_VSCROLL) return;
    const WORD code = LOWORD(DWORD(message.WParam));
    // Single line steps are treated as wheel steps. Other scroll codes move nothing but are still
    // answered with 0.
    if (code == SB_LINEUP || code == SB_LINEDOWN) navigator_->MouseWheel(code == SB_LINEDOWN, {});
    message.Result = 0;
}

void TZOLVPlaylistView::UpdateStatistics() {
    if (OnUpdateStatistics) OnUpdateStatistics(this);
}

void TZOLVPlaylistView::BoundsChanged() {
    TRUKControl::BoundsChanged();
    // Row heights do not depend on the window's size, so the rows stay; widths, the visible range
    // and the scroll limit are worked out again.
    Refresh(false);
}

void TZOLVPlaylistView::ViewerSettingsChangeHandler(TObject* sender) {
    (void)sender;
    UpdateStatistics();
    // The painter measures first, since the heights taken by the full refresh come from it.
    painter_->Calculate();
    Refresh(true);
}

void TZOLVPlaylistView::InvalidateRect(const TRect& r, bool immediately) {
    // Any invalidation, even of a small part, makes the next Draw rebuild the whole cached
    // picture. The layer is created late in the constructor, hence the test.
    if (cacheLayer_) cacheLayer_->IsDirty = true;
    TRUKControl::InvalidateRect(r, immediately);
}

// Rows are painted into the cached layer only when it is dirty or has changed size; other paints
// just copy it.
void TZOLVPlaylistView::Draw(HDC canvas) {
    const TRect client = GetClientRect();
    if (storage_ && !storage_->GetIsContentLocked()) {
        const bool resized =
            cacheLayer_->Width() != client.Width() || cacheLayer_->Height() != client.Height();
        if (resized) cacheLayer_->Resize(client);
        // A window without area gives an empty layer, which has nothing to draw on.
        if ((resized || cacheLayer_->IsDirty) && !cacheLayer_->GetEmpty()) {
            cacheLayer_->Reset();
            HDC dc = cacheLayer_->Handle();
            painter_->DrawBackground(dc, client);
            // Keeps the layer's clip and origin, which are changed below, from leaking into the
            // next use.
            const int saved = SaveDC(dc);
            // Clip coordinates are logical, so the clip is set while the origin is still that of
            // the window.
            IntersectClipRect(dc, client.Left, client.Top, client.Right, client.Bottom);
            // From here on drawing uses content coordinates: with the view scrolled by 200, a row
            // at 210 appears at 10.
            SetWindowOrgEx(dc, viewPort_.X, viewPort_.Y, nullptr);
            painter_->DrawOverlay(dc, contentViewInfo_->GetOverlayRect());
            viewItems_->Draw(dc, contentViewInfo_->FirstVisibleIndex, contentViewInfo_->LastVisibleIndex);
            RestoreDC(dc, saved);
            // GDI drawing does not maintain alpha, so the finished picture is made opaque before
            // it is copied.
            cacheLayer_->MakeOpaque();
            // Cleared only at the end, so a drawing that throws is done again on the next paint.
            cacheLayer_->IsDirty = false;
        }
        cacheLayer_->Draw(canvas, TPoint{0, 0});
    } else {
        // Without a playlist, or while it is locked, only the background shows.
        painter_->DrawBackground(canvas, client);
    }
    // Drawn straight onto the canvas and not into the cache, so it lies over both the rows and the
    // bare background.
    painter_->DrawCoverGlass(canvas, client);
}
