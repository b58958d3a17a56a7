// The playlist view's input: focus and selection moves, the drag out of the view and the drop
// position inside it.

#include "shared/skins/scene/RUK.Controls.Playlist.h"

#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

ZOLV_CLASS_IMPL(TZOLVPlaylistDragDropHelper)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewNavigator)

namespace {

// A target view sets this to "1" when a drag enters and to "0" when it leaves; DropSourceSetData
// on the source side reads it to choose which files to hand out.
constexpr const char16_t* kAllowVirtualFiles = u"ZOLV:AllowVirtualFiles";

// Describes the one drag that may run in the process. Views share it, which is how a view knows
// that another one is the source.
struct DropSourceState {
    TZOLVPlaylistStorage* Storage = nullptr;
    TZOLVPlaylistView* View = nullptr;
    bool Active = false;
};

DropSourceState& SourceState() {
    static DropSourceState state;
    return state;
}

// Empty until PlaylistSetDragStarter fills it; an empty starter means the system's drag is used.
TZOLVPlaylistDragStarter& DragStarter() {
    static TZOLVPlaylistDragStarter starter;
    return starter;
}

// Reports one change of the playlist at the end, however the block ends.
struct NotificationScope {
    TZOLVPlaylistStorage* Storage;
    // Scopes nest, since ProcessSelectInterval, InternalSetFocus and ProcessSelection each open
    // one on the same storage, so each lock needs its own unlock. A null storage is accepted and
    // does nothing.
    explicit NotificationScope(TZOLVPlaylistStorage* s) : Storage(s) {
        if (Storage) Storage->NotificationLock();
    }
    ~NotificationScope() {
        if (Storage) Storage->NotificationUnlock();
    }
};

// A header row has no entry of its own and stands for all the entries of its group.
void SelectRow(TZOLVPlaylistViewItem* row, TZOLVPlaylistSelectionMode mode) {
    if (TZOLVPlaylistItem* entry = row->Item())
        entry->Select(mode);
    else
        row->Group()->Items()->Select(mode);
}

// Left and top belong to the rectangle, right and bottom do not: in {0, 0, 10, 10} the point (9,
// 9) is inside and (10, 9) is outside.
bool PointIn(const TRect& r, const TPoint& p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

} // namespace

TZOLVPlaylistStorage* PlaylistDropSource() {
    return SourceState().Storage;
}

bool PlaylistDropSourceActive() {
    return SourceState().Active;
}

TZOLVPlaylistView* PlaylistDropSourceView() {
    return SourceState().View;
}

// Returns the previous starter, so a caller can put it back afterwards.
TZOLVPlaylistDragStarter PlaylistSetDragStarter(TZOLVPlaylistDragStarter starter) {
    return std::exchange(DragStarter(), std::move(starter));
}

// ---- Drag and drop helper

TZOLVPlaylistDragDropHelper::~TZOLVPlaylistDragDropHelper() {
    // A view going away in the middle of its drag leaves no drag behind it.
    if (SourceState().View == view_) SourceState() = {};
}

// Each real change of state also drops the marked drop position. Setting the current state again
// does nothing, so callers may repeat the return to mpndsNone.
void TZOLVPlaylistDragDropHelper::SetDragState(TZOLVPlaylistViewNavigatorDragState value) {
    if (value == dragState_) return;
    dragState_ = value;
    ResetDropItemInfo();
    if (value == mpndsNone) draggedObject_ = draggedGroup_ = nullptr;
}

// For a header both fields hold the group, for an entry they hold the entry and its group. Later
// code tells the two cases apart by draggedObject_ == draggedGroup_. A null row leaves everything
// as it was.
void TZOLVPlaylistDragDropHelper::BeginDrag(TZOLVPlaylistViewItem* row) {
    if (!row) return;
    if (TZOLVPlaylistItem* entry = row->Item()) {
        draggedObject_ = entry;
        draggedGroup_ = entry->GetGroup();
    } else {
        draggedObject_ = draggedGroup_ = row->Group();
    }
    dragState_ = mpndsPressed;
    ResetDropItemInfo();
}

// A press turns into a drag only while the left button is still held and no other drag runs in the
// process.
bool TZOLVPlaylistDragDropHelper::NeedDropExportStarts(TShiftState shift) const {
    return dragState_ == mpndsPressed && shift.Contains(ssLeft) && !PlaylistDropSourceActive();
}

void TZOLVPlaylistDragDropHelper::DropSourceExecute() {
    if (!view_->Storage() || PlaylistDropSourceActive() || dragState_ != mpndsPressed) return;
    SetDragState(mpndsDragging);
    // SetDragState(mpndsDragging) keeps the dragged object: only the return to none forgets it.
    const ComPtr<IUnknown> owner(static_cast<IVUXDropSourceOperation*>(this));
    // The installed starter takes the place of the system's drag and receives the same drop source
    // object.
    if (DragStarter())
        DragStarter()(owner);
    else
        ::DropSourceExecute(owner);
}

TObject* TZOLVPlaylistDragDropHelper::ValidDraggedObject() const {
    TZOLVPlaylistStorage* s = view_->Storage();
    if (!s || !draggedObject_) return nullptr;
    if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(draggedObject_))
        return s->IsValid(entry) ? entry : nullptr;
    auto* group = static_cast<TZOLVPlaylistGroup*>(draggedObject_);
    return s->IsValid(group) ? group : nullptr;
}

// False without a storage, which sends the callers down their branches without merged groups.
bool TZOLVPlaylistDragDropHelper::MergeGroups() const {
    TZOLVPlaylistStorage* s = view_->Storage();
    return s && s->Settings()->GetGroupSettings(psbMergeGroups);
}

// Called again and again while the pointer moves, so the view is repainted only when the mark
// really changes.
void TZOLVPlaylistDragDropHelper::SetDropItemInfo(Integer index, TObject* object,
                                                  TZOLVPlaylistDropItemPosition position) {
    const bool changed = index != dropIndex_ || position != dropPosition_ || object != dropObject_;
    dropIndex_ = index;
    dropObject_ = object;
    dropPosition_ = position;
    if (changed) view_->Invalidate();
}

// Turns a client point into an insertion index plus the object and side to mark. Rows are resolved
// to an entry and passed to PlaceAtEntry; the space below the last row means the end of the list.
// A point with no sensible place resets the mark.
void TZOLVPlaylistDragDropHelper::CalculateDropToIndex(const TPoint& p) {
    TZOLVPlaylistStorage* s = view_->Storage();
    if (!s) return ResetDropItemInfo();
    TZOLVPlaylistViewItemList* rows = view_->ViewItems();
    TZOLVPlaylistViewItem* row = nullptr;
    const Integer code = view_->HitTest(p, row);
    switch (code) {
    case zolvPlaylistHitHeader:
    case zolvPlaylistHitHeaderExpandButton:
    case zolvPlaylistHitHeaderSwitch: {
        TZOLVPlaylistGroup* group = row->Group();
        // An empty group has no entry to place anything next to.
        if (group->Items()->Count() == 0) return ResetDropItemInfo();
        if (group->GetExpanded()) {
            TZOLVPlaylistItem* first = group->Items()->First();
            // The header of an expanded group counts as its first entry, whose row should be the
            // next one. If that row shows something else, the header's own bounds are used
            // instead.
            TZOLVPlaylistViewItem* firstRow = rows->GetItem(row->GetIndex() + 1);
            if (!firstRow || firstRow->Data() != first) firstRow = row;
            return PlaceAtEntry(first, firstRow, p);
        }
        const TRect b = view_->ConvertToContentArea(TRect(p.X, p.Y, p.X, p.Y));
        const TRect bounds = row->GetBounds();
        // A collapsed group is one row for all its entries: the upper half means before its first
        // entry, the lower half after its last. PlaceAtEntry measures the same row again and so
        // picks the matching side.
        const bool lower = b.Top > bounds.Top + bounds.Height() / 2;
        return PlaceAtEntry(lower ? group->Items()->Last() : group->Items()->First(), row, p);
    }
    case zolvPlaylistHitItem:
    case zolvPlaylistHitItemMarks:
    case zolvPlaylistHitItemSwitch:
        return PlaceAtEntry(row->Item(), row, p);
    default:
        break;
    }
    TZOLVPlaylistViewItem* last = rows->Last();
    // Row bounds are in content coordinates, and subtracting the viewport gives client ones: a
    // bottom at 500 with the viewport at 300 is client 200, so a point at 250 lies below the last
    // row.
    if (!last || !PointIn(view_->GetClientRect(), p) || p.Y <= last->GetBounds().Bottom - view_->ViewPort().Y)
        return ResetDropItemInfo();
    TZOLVPlaylistItem* target = last->IsItem() ? last->Item() : last->Group()->Items()->Last();
    if (!target) return ResetDropItemInfo();
    // With merged groups the end of the list may not be allowed for this drag, so PlaceAtEntry has
    // to correct the position.
    if (PlaylistDropSourceActive() && MergeGroups() && draggedGroup_ && draggedGroup_ != target->GetGroup())
        return PlaceAtEntry(target, last, p);
    if (target == draggedObject_) return ResetDropItemInfo();
    // The index is a place to insert, so after the last entry it is one past that entry's index.
    SetDropItemInfo(target->GetAbsoluteIndex() + 1, target, dipAfter);
}

// Takes the upper half of the row as before the target and the lower half as after it, then
// corrects the result by group. For target 4 on a row with top 80 and height 20, unscrolled, y 85
// gives index 4 before it and y 95 gives index 5 after it.
void TZOLVPlaylistDragDropHelper::PlaceAtEntry(TZOLVPlaylistItem* target, TZOLVPlaylistViewItem* row,
                                               const TPoint& p) {
    TZOLVPlaylistStorage* s = view_->Storage();
    if (!target || target == draggedObject_) return ResetDropItemInfo();
    Integer index = target->GetAbsoluteIndex();
    TObject* object = target;
    TZOLVPlaylistDropItemPosition position = dipBefore;
    const TRect bounds = row->GetBounds();
    if (p.Y + view_->ViewPort().Y > bounds.Top + bounds.Height() / 2) {
        position = dipAfter;
        ++index;
    }
    // Next to the dragged entry nothing would change.
    if (draggedObject_ && (s->GetItem(index) == draggedObject_ ||
                           (position == dipBefore && s->GetItem(index - 1) == draggedObject_)))
        return ResetDropItemInfo();

    TZOLVPlaylistGroup* targetGroup = target->GetGroup();
    if (PlaylistDropSourceActive() && MergeGroups() && draggedGroup_ && targetGroup) {
        // A dragged header moves a whole group, so the place is moved to one end of the target
        // group and never falls between its entries.
        if (draggedObject_ == draggedGroup_) {
            TZOLVPlaylistItems* items = targetGroup->Items();
            const Integer draggedFirst =
                draggedGroup_->Items()->Count() > 0 ? draggedGroup_->Items()->First()->GetAbsoluteIndex() : 0;
            // In an expanded group the first half of the entries means before it: with 5 entries,
            // 5 / 2 is 2, so entries 0 and 1 give before and 2 to 4 give after. A single entry
            // gives 1 / 2 = 0, which no index is below, so its place relative to the dragged group
            // decides. A collapsed group is judged by group order alone.
            const bool before = targetGroup->GetExpanded()
                                    ? ((items->Count() < 2 && index < draggedFirst) ||
                                       target->GetIndexInGroup() < items->Count() / 2)
                                    : targetGroup->GetIndex() < draggedGroup_->GetIndex();
            if (before) {
                index = items->First()->GetAbsoluteIndex();
                object = targetGroup;
                position = dipBefore;
            } else {
                index = items->Last()->GetAbsoluteIndex() + 1;
                // The last entry of a collapsed group has no row to mark, so the group itself is
                // marked.
                object = targetGroup->GetExpanded() ? static_cast<TObject*>(items->Last()) : targetGroup;
                position = dipAfter;
            }
        } else if (targetGroup != draggedGroup_ && draggedGroup_->Items()->Count() > 0) {
            // Entries stay inside their own group: the nearest end of it.
            const Integer first = draggedGroup_->Items()->First()->GetAbsoluteIndex();
            const Integer lastIndex = draggedGroup_->Items()->Last()->GetAbsoluteIndex();
            // If the dragged group spans 10 to 14, an index of 3 becomes 10, before its first
            // entry, and an index of 20 becomes 15, after its last.
            if (index <= first) {
                index = first;
                object = s->GetItem(index);
                position = dipBefore;
            } else if (index > lastIndex) {
                index = lastIndex + 1;
                object = draggedGroup_->Items()->Last();
                position = dipAfter;
            }
        }
    } else if (draggedGroup_) {
        // Changes only which object carries the mark; the index stays. On a border between groups
        // the mark goes to the neighbour's side: index 6 before a group with another title is
        // shown as after entry 5, and a place after a group's last entry is shown before the next
        // entry when that one's group has the dragged title.
        const UnicodeString& name = draggedGroup_->Title();
        if (position == dipBefore && target->GetIsFirstInGroup() && targetGroup &&
            targetGroup->Title() != name && index > 0) {
            object = s->GetItem(index - 1);
            position = dipAfter;
        } else if (position == dipAfter && target->GetIsLastInGroup()) {
            TZOLVPlaylistItem* next = s->GetItem(index);
            if (next && next->GetGroup() && next->GetGroup()->Title() == name) {
                object = next;
                position = dipBefore;
            }
        }
    }
    SetDropItemInfo(index, object, position);
}

// Collects what a drop inside the view moves; the caller owns the returned list. The choice must
// match the places PlaceAtEntry offers: whole groups for a dragged header, entries of one group
// while groups are merged, and otherwise the whole selection.
TZOLVPlaylistItems* TZOLVPlaylistDragDropHelper::PrepareFileListToMoving() {
    auto* list = new TZOLVPlaylistItems(nullptr, false);
    list->SetCapacity(128);
    TZOLVPlaylistStorage* s = view_->Storage();
    if (!s) return list;
    TObject* dragged = ValidDraggedObject();
    if (dragged && dragged == draggedGroup_) {
        std::unordered_set<TZOLVPlaylistGroup*> seen;
        for (Integer i = 0; i < s->GetItemsCount(); ++i) {
            TZOLVPlaylistItem* entry = s->GetItem(i);
            TZOLVPlaylistGroup* group = entry->GetGroup();
            // One selected entry brings in its entire group, once. With two entries selected in
            // one group and one in another, both groups are added whole, in playlist order.
            if (entry->GetSelected() && group && seen.insert(group).second) list->Append(group->Items());
        }
    } else if (MergeGroups() && dragged && draggedGroup_) {
        // Selected entries of other groups are left out, because the drop position was limited to
        // this group.
        TZOLVPlaylistItems* items = draggedGroup_->Items();
        for (Integer i = 0; i < items->Count(); ++i)
            if (items->GetItem(i)->GetSelected()) list->Add(items->GetItem(i));
    } else {
        s->GetSelection(list);
    }
    return list;
}

// Moves the collected entries to the marked place. Without a storage, with a read-only one or with
// no mark it returns before touching anything, and the drag state stays for the caller to clear.
void TZOLVPlaylistDragDropHelper::DragDropFilesMoving() {
    TZOLVPlaylistStorage* s = view_->Storage();
    if (!s || s->GetReadOnly() || dropPosition_ == dipNone) return;
    std::unique_ptr<TZOLVPlaylistItems> list(PrepareFileListToMoving());
    // An empty list passes -1, a drop index of -1 means the end of the playlist, and other indexes
    // are used as they are.
    const Integer index = list->Count() == 0 ? -1 : dropIndex_ == -1 ? s->GetItemsCount() : dropIndex_;
    TZOLVPlaylistStorageSavedState state;
    s->StateLock(state);
    // The state lock must be released on both paths, so an exception unlocks it before going on to
    // the caller.
    try {
        s->MoveItems(index, list.get());
    } catch (...) {
        s->StateUnlock(state);
        throw;
    }
    s->StateUnlock(state);
    SetDragState(mpndsNone);
}

// Unknown formats are refused with false. "1" comes from a playlist view, which may receive the
// selected entries as they are; another value brings back the narrower options that
// DropSourceBegin sets.
bool TZOLVPlaylistDragDropHelper::DropSourceSetData(const UnicodeString& Format, HGLOBAL Medium) {
    if (Format != kAllowVirtualFiles) return false;
    if (WideTextFromHGLOBAL(Medium, true) == u"1")
        getFilesOptions_ = gfoSelected;
    else
        getFilesOptions_ = gfoCheckExists | gfoCollapseVirtualFiles | gfoExcludeURL | gfoSelected;
    return true;
}

void TZOLVPlaylistDragDropHelper::DropSourceBegin() {
    // From here on PlaylistDropSourceActive() is true, which stops keyboard moves and the start of
    // a second drag in the views until DropSourceEnd clears the state.
    SourceState() = {view_->Storage(), view_, true};
    // Set again for each drag, so a "1" left from an earlier target does not carry over.
    getFilesOptions_ = gfoCheckExists | gfoCollapseVirtualFiles | gfoExcludeURL | gfoSelected;
}

void TZOLVPlaylistDragDropHelper::DropSourceGetFiles(TVUXStringList* Files) {
    if (!Files) return;
    Files->Clear();
    // The drag thread asks while the main thread goes on: the playlist is read there.
    RunInMainThread(
        [&] {
            // The storage is checked with the controller at the moment of reading, since it may
            // have been closed during the drag. The list then stays empty. The lambda writes
            // through references, so it must finish before this method returns.
            TZOLVPlaylistController* c = PlaylistControllerIfExists();
            TZOLVPlaylistStorage* s = SourceState().Storage;
            if (s && c && c->IsValid(s)) s->GetFiles(Files, getFilesOptions_);
        },
        true);
}

void TZOLVPlaylistDragDropHelper::DropSourceDrop(bool& Allow) {
    RunInMainThread(
        [&] {
            // The state is no longer mpndsDragging when the drag was reset in the meantime, for
            // example by a new mouse press; the drop is then refused.
            if (dragState_ != mpndsDragging) {
                Allow = false;
            } else if (view_->Navigator()->DropTargetActive()) {
                // A drop back into this view moves the entries; the system's drop is cancelled.
                Allow = false;
                DragDropFilesMoving();
            }
            SetDragState(mpndsNone);
        },
        true);
}

// An effect of 0 means nothing was dropped, so nothing is deleted. The storage is read before the
// shared state is cleared and is checked for validity, because the drag may have outlived it.
void TZOLVPlaylistDragDropHelper::DropSourceEnd(Integer DropEffect, TShiftState Shift) {
    TZOLVPlaylistStorage* s = SourceState().Storage;
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    // Shift or Alt at the drop moves to the other playlist or program instead of copying.
    if (DropEffect != 0 && (Shift.Contains(ssShift) || Shift.Contains(ssAlt)) && s && c && c->IsValid(s))
        s->DeleteSelected(false);
    SourceState() = {};
    SetDragState(mpndsNone);
}

// ---- Navigator

TZOLVPlaylistViewNavigator::TZOLVPlaylistViewNavigator(TZOLVPlaylistView* owner)
    : TZOLVPlaylistPersistent(owner), dragDrop_(std::make_unique<TZOLVPlaylistDragDropHelper>(owner)) {}

TZOLVPlaylistViewNavigator::~TZOLVPlaylistViewNavigator() = default;

// The focus counts only while the row list still holds this row at the index the row reports;
// otherwise it is forgotten and null is returned.
TZOLVPlaylistViewItem* TZOLVPlaylistViewNavigator::GetFocusedItem() {
    if (FocusedViewItem && Owner()->ViewItems()->GetItem(FocusedViewItem->GetIndex()) != FocusedViewItem)
        FocusedViewItem = nullptr;
    return FocusedViewItem;
}

// Keeps the entries or groups behind the rows and not the rows themselves, since StateLoad has to
// find them again in a list that may have been rebuilt.
void TZOLVPlaylistViewNavigator::StateSave(TZOLVPlaylistViewNavigatorState& state) {
    state.FocusedData = FocusedViewItem ? FocusedViewItem->Data() : nullptr;
    state.SelectionAnchorData = SelectionAnchor ? SelectionAnchor->Data() : nullptr;
}

// A focus whose row is gone falls back to the storage's focused object; a lost anchor simply
// becomes null.
void TZOLVPlaylistViewNavigator::StateLoad(const TZOLVPlaylistViewNavigatorState& state) {
    TZOLVPlaylistViewItemList* rows = Owner()->ViewItems();
    FocusedViewItem = rows->FindViewItem(state.FocusedData);
    SelectionAnchor = rows->FindViewItem(state.SelectionAnchorData);
    if (!FocusedViewItem) FocusSynchronize();
}

// Call before the rows are rebuilt and pair it with RestoreState afterwards. The pointers are
// cleared so that no old row is used in between.
void TZOLVPlaylistViewNavigator::SaveState() {
    StateSave(state_);
    FocusedViewItem = SelectionAnchor = nullptr;
}

void TZOLVPlaylistViewNavigator::RestoreState() {
    StateLoad(state_);
    state_ = {};
}

// Takes the focus over from the storage without writing back to it or scrolling. With nothing
// focused there, the view's focus follows what FindViewItem finds for null.
void TZOLVPlaylistViewNavigator::FocusSynchronize() {
    TZOLVPlaylistStorage* storage = Owner()->Storage();
    TObject* focused = storage ? storage->GetFocusedObject() : nullptr;
    if (FocusedViewItem && focused && FocusedViewItem->Data() == focused) return;
    FocusedViewItem = Owner()->ViewItems()->FindViewItem(focused);
    // A focused entry of a collapsed group shows as its header.
    if (!FocusedViewItem)
        if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(focused); entry && entry->GetGroup())
            FocusedViewItem = Owner()->ViewItems()->FindViewItem(entry->GetGroup());
}

// Does nothing when the row already has the focus, so it will not scroll to it again. Null clears
// the view's focus but leaves the storage's focused object alone.
void TZOLVPlaylistViewNavigator::InternalSetFocusedItem(TZOLVPlaylistViewItem* row, bool makeVisible) {
    if (row == FocusedViewItem) return;
    FocusedViewItem = row;
    if (!row) return;
    if (TZOLVPlaylistStorage* s = Owner()->Storage()) s->SetFocusedObject(row->Data());
    if (makeVisible) Owner()->MakeVisible(row);
}

// Moves the focus, scrolls to the row and applies the mode to it, reported as one change. With a
// null row the focus is cleared and no selection is touched.
void TZOLVPlaylistViewNavigator::ProcessSelection(TZOLVPlaylistViewItem* row,
                                                  TZOLVPlaylistSelectionMode mode) {
    NotificationScope lock(Owner()->Storage());
    InternalSetFocusedItem(row, true);
    if (FocusedViewItem) SelectRow(FocusedViewItem, mode);
    Owner()->Invalidate();
}

// Bit 1 of flags clears the whole selection first, bit 2 selects the row; without bit 2 the row is
// unselected. A plain click passes 3, and the range selection passes 1 or 0 and sets the rows
// itself.
void TZOLVPlaylistViewNavigator::InternalSetFocus(TZOLVPlaylistViewItem* row, Integer flags) {
    TZOLVPlaylistStorage* s = Owner()->Storage();
    NotificationScope lock(s);
    if ((flags & 1) && s) s->Select(mpsmUnselect);
    ProcessSelection(row, (flags & 2) ? mpsmSelect : mpsmUnselect);
}

// Focuses the row, then gives the rows between it and the anchor the same selected state. The two
// may come in either order: anchor 7 and row 3 cover rows 3 to 7.
void TZOLVPlaylistViewNavigator::ProcessSelectInterval(TZOLVPlaylistViewItem* row,
                                                       TZOLVPlaylistViewItem* anchor, bool select,
                                                       bool clear) {
    TZOLVPlaylistStorage* s = Owner()->Storage();
    if (!s || !row || !anchor) return;
    NotificationScope lock(s);
    InternalSetFocus(row, clear ? 1 : 0);
    TZOLVPlaylistViewItemList* rows = Owner()->ViewItems();
    const Integer from = std::min(row->GetIndex(), anchor->GetIndex());
    const Integer to = std::max(row->GetIndex(), anchor->GetIndex());
    // Must run from top to bottom. A header unselects its whole group, and the entry rows below it
    // that are in the range are set afterwards; the other way round the header would undo them. A
    // collapsed group in the range ends up unselected.
    for (Integer i = from; i <= to; ++i) {
        TZOLVPlaylistViewItem* r = rows->GetItem(i);
        if (!r) break;
        if (r->IsItem())
            r->Item()->SetSelected(select);
        else
            r->Group()->Items()->Select(mpsmUnselect);
    }
}

void TZOLVPlaylistViewNavigator::ProcessSelectInterval(TZOLVPlaylistViewItem* row,
                                                       TZOLVPlaylistViewItem* anchor, TShiftState shift) {
    // With Ctrl the range takes the anchor's state and the rest of the selection stays; without it
    // the range replaces the selection.
    if (shift.Contains(ssCtrl))
        ProcessSelectInterval(row, anchor, anchor && anchor->GetSelected(), false);
    else
        ProcessSelectInterval(row, anchor, true, true);
}

void TZOLVPlaylistViewNavigator::ProcessSelectInverse() {
    if (TZOLVPlaylistStorage* s = Owner()->Storage()) s->Select(mpsmInverse);
    Owner()->Invalidate();
}

// Repeated key messages while Shift is held must not move the anchor, so an existing one is kept.
void TZOLVPlaylistViewNavigator::ProcessInitializeMultiSelectionStartItem() {
    if (!SelectionAnchor) SelectionAnchor = GetFocusedItem();
}

// Decides what a press does, first match wins: a row already selected keeps the selection, Shift
// with an anchor selects a range, Ctrl inverts the row, and anything else selects the row alone. A
// null row ends in the last case and clears the selection.
void TZOLVPlaylistViewNavigator::ProcessClickAtItem(TZOLVPlaylistViewItem* row, TShiftState shift) {
    if (focusOnMouseUp_)
        ProcessSelection(row, mpsmSelect);
    else if (shift.Contains(ssShift) && row && SelectionAnchor)
        ProcessSelectInterval(row, SelectionAnchor, shift);
    else if (shift.Contains(ssCtrl) && row)
        ProcessSelection(row, mpsmInverse);
    else
        InternalSetFocus(row, 3);
}

// Pressing a selected row without modifiers may be the start of dragging the whole selection, so
// reducing it to that row waits until the button is released.
bool TZOLVPlaylistViewNavigator::CalcFocusOnMouseUp(TZOLVPlaylistViewItem* row, TShiftState shift) const {
    if (!row || shift.Contains(ssShift) || shift.Contains(ssAlt) || shift.Contains(ssCtrl)) return false;
    return row->GetSelected();
}

void TZOLVPlaylistViewNavigator::ProcessKeyPress(Integer index, bool withShift) {
    if (!Owner()->Storage() || PlaylistDropSourceActive()) return;
    TZOLVPlaylistViewItemList* rows = Owner()->ViewItems();
    if (rows->Count() == 0) return;
    // Callers may pass indexes outside the list: Page Up from row 2 with a page of 10 asks for -8
    // and lands on row 0.
    TZOLVPlaylistViewItem* row = rows->GetItem(std::clamp(index, 0, rows->Count() - 1));
    if (withShift && !SelectionAnchor) SelectionAnchor = GetFocusedItem();
    if (withShift && SelectionAnchor)
        ProcessSelectInterval(row, SelectionAnchor, true, true);
    else {
        // Shift with nothing focused yet: the row reached starts the range.
        InternalSetFocus(row, 3);
        if (withShift) SelectionAnchor = row;
    }
}

void TZOLVPlaylistViewNavigator::ProcessSetMark(TZOLVPlaylistViewItem* row, Integer x) {
    TZOLVPlaylistItem* entry = row ? row->Item() : nullptr;
    if (!entry) return;
    const TRect marks = Owner()->ItemViewInfo()->MarksRect;
    // Without a marks area there is nothing to click, and the division below would be by zero.
    if (marks.Width() <= 0) return;
    // Row and marks lefts in client coordinates; 5.4 lets a click in the last mark reach 5.
    const Integer left = row->Position().X - Owner()->ViewPort().X + marks.Left;
    // With marks 54 wide, a click 27 from their left edge gives 2.7. A click left of them counts
    // as 0.
    entry->SetMark(float(std::max(x - left, 0)) * 5.4f / float(marks.Width()));
}

void TZOLVPlaylistViewNavigator::ViewPortScroll(Integer dx, Integer dy) {
    const TPoint& v = Owner()->ViewPort();
    ViewPortSet(v.X + dx, v.Y + dy);
}

void TZOLVPlaylistViewNavigator::ViewPortSet(Integer x, Integer y) {
    Owner()->SetViewPort({x, y});
}

Integer TZOLVPlaylistViewNavigator::HitTest(Integer x, Integer y, TZOLVPlaylistViewItem*& row) const {
    return Owner()->HitTest({x, y}, row);
}

// ---- Keyboard

void TZOLVPlaylistViewNavigator::KeyDown(Word& key, TShiftState shift) {
    TZOLVPlaylistViewItem* focused = GetFocusedItem();
    // With no focus, -1 makes Down reach row 0, while Up asks for -2, which is clamped to row 0
    // too.
    const Integer index = focused ? focused->GetIndex() : -1;
    const bool withShift = shift.Contains(ssShift);
    const Integer page = Owner()->ContentViewInfo()->GetPageItemsCount();
    switch (key) {
    // Fixes where a range starts before any arrow key or click moves the focus.
    case VK_SHIFT:
        ProcessInitializeMultiSelectionStartItem();
        break;
    case VK_PRIOR:
        ProcessKeyPress(index - page, withShift);
        break;
    case VK_NEXT:
        ProcessKeyPress(index + page, withShift);
        break;
    case VK_END:
        ProcessKeyPress(Owner()->ViewItems()->Count() - 1, withShift);
        break;
    case VK_HOME:
        ProcessKeyPress(0, withShift);
        break;
    case VK_LEFT:
        NavigateGroup(false);
        break;
    case VK_UP:
        ProcessKeyPress(index - 1, withShift);
        break;
    case VK_RIGHT:
        NavigateGroup(true);
        break;
    case VK_DOWN:
        ProcessKeyPress(index + 1, withShift);
        break;
    case VK_MULTIPLY:
        ProcessSelectInverse();
        break;
    default:
        break;
    }
}

void TZOLVPlaylistViewNavigator::KeyUp(Word& key, TShiftState shift) {
    (void)key;
    // Once Shift is up the range is finished, and the next one starts from the row focused then.
    if (!shift.Contains(ssShift)) SelectionAnchor = nullptr;
}

// Works like a tree: Left goes from an entry to its header and collapses a header, Right expands a
// collapsed header and then steps to its first entry. Right on an entry does nothing.
void TZOLVPlaylistViewNavigator::NavigateGroup(bool forward) {
    if (!Owner()->Storage() || PlaylistDropSourceActive()) return;
    TZOLVPlaylistViewItem* focused = GetFocusedItem();
    if (!focused) return;
    TZOLVPlaylistViewItemList* rows = Owner()->ViewItems();
    if (TZOLVPlaylistItem* entry = focused->Item()) {
        if (forward || !entry->GetGroup()) return;
        // The header is the nearest header row above.
        for (Integer i = focused->GetIndex() - 1; i >= 0; --i)
            if (TZOLVPlaylistViewItem* r = rows->GetItem(i); !r->IsItem()) {
                InternalSetFocus(r, 3);
                return;
            }
        return;
    }
    TZOLVPlaylistGroup* group = focused->Group();
    if (!forward) {
        group->SetExpanded(false);
    } else if (!group->GetExpanded()) {
        group->SetExpanded(true);
    } else if (TZOLVPlaylistViewItem* next = rows->GetItem(focused->GetIndex() + 1); next && next->IsItem()) {
        InternalSetFocus(next, 3);
    }
}

// ---- Mouse

void TZOLVPlaylistViewNavigator::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // Cleared before the press is handled, since only the press now arriving may defer a selection
    // or prepare a drag.
    focusOnMouseUp_ = false;
    dragDrop_->SetDragState(mpndsNone);
    // The second press of a double click is handled here alone, so it neither changes the
    // selection nor prepares a drag.
    if (shift.Contains(ssDouble)) {
        if (button == mbLeft) MouseDoubleClick(shift, x, y);
    } else if (button == mbLeft) {
        MouseLeftDown(shift, x, y);
    } else if (button == mbRight) {
        MouseRightDown(shift, x, y);
    } else if (button == mbMiddle) {
        MouseMiddleDown(shift, x, y);
    }
    Owner()->Invalidate();
}

void TZOLVPlaylistViewNavigator::MouseLeftDown(TShiftState shift, Integer x, Integer y) {
    pressedObject_ = nullptr;
    TZOLVPlaylistViewItem* row = nullptr;
    const Integer code = HitTest(x, y, row);
    // The entry or group is remembered and not the row, so MouseUp can still compare after the
    // rows were rebuilt.
    if (row) pressedObject_ = row->Data();
    switch (code) {
    case zolvPlaylistHitHeader:
    case zolvPlaylistHitItem: {
        // Taken before the click is processed, because focusing the row may scroll the view.
        const TPoint viewPort = Owner()->ViewPort();
        // Must come before ProcessClickAtItem, which selects the row: afterwards nearly every
        // clicked row would look as if it had been selected already.
        focusOnMouseUp_ = CalcFocusOnMouseUp(row, shift);
        ProcessClickAtItem(row, shift);
        // A click that scrolled its row into view starts no drag.
        if (viewPort == Owner()->ViewPort()) dragDrop_->BeginDrag(row);
        break;
    }
    case zolvPlaylistHitHeaderExpandButton: {
        TZOLVPlaylistGroup* group = row->Group();
        // With Alt all the groups take the state this group would change to: collapsed if it is
        // expanded now, expanded if not.
        if (shift.Contains(ssAlt))
            Owner()->Storage()->Groups()->CollapseExpandAll(!group->GetExpanded());
        else
            group->ToggleExpand();
        break;
    }
    case zolvPlaylistHitHeaderSwitch:
        row->Group()->ToggleSwitch();
        break;
    case zolvPlaylistHitItemMarks:
        ProcessSetMark(row, x);
        break;
    case zolvPlaylistHitItemSwitch:
        row->Item()->ToggleSwitch();
        break;
    default:
        // A click beside the rows clears the selection and the view's focus.
        ProcessClickAtItem(nullptr, {});
        break;
    }
}

// Treats the row like a left press but prepares no drag. A selected row keeps the whole selection,
// so a popup menu can act on it; a click elsewhere changes nothing.
void TZOLVPlaylistViewNavigator::MouseRightDown(TShiftState shift, Integer x, Integer y) {
    pressedObject_ = nullptr;
    TZOLVPlaylistViewItem* row = nullptr;
    const Integer code = HitTest(x, y, row);
    if (row) pressedObject_ = row->Data();
    if (code == zolvPlaylistHitHeader || code == zolvPlaylistHitItem) {
        focusOnMouseUp_ = CalcFocusOnMouseUp(row, shift);
        ProcessClickAtItem(row, shift);
    }
}

// Adds to the queue, or removes with Alt. A header stands for its whole group and leaves the
// selection alone; an entry is clicked first and the resulting selection is used. As Alt rules out
// the deferred click, Alt on a selected row reduces the selection to that row, and just it is
// removed.
void TZOLVPlaylistViewNavigator::MouseMiddleDown(TShiftState shift, Integer x, Integer y) {
    TZOLVPlaylistStorage* s = Owner()->Storage();
    TZOLVPlaylistQueue* queue = Owner()->GetQueue();
    if (!s || !queue) return;
    TZOLVPlaylistViewItem* row = nullptr;
    const Integer code = HitTest(x, y, row);
    TZOLVPlaylistItems list(nullptr, false);
    if (code == zolvPlaylistHitHeader) {
        list.Append(row->Group()->Items());
    } else if (code == zolvPlaylistHitItem) {
        focusOnMouseUp_ = CalcFocusOnMouseUp(row, shift);
        ProcessClickAtItem(row, shift);
        s->GetSelection(&list);
    } else {
        return;
    }
    if (shift.Contains(ssAlt))
        queue->Delete(&list, false); // every place the entries hold in the queue
    else
        queue->Add(&list, false);
}

void TZOLVPlaylistViewNavigator::MouseDoubleClick(TShiftState shift, Integer x, Integer y) {
    (void)shift;
    TZOLVPlaylistViewItem* row = nullptr;
    const Integer code = HitTest(x, y, row);
    // Double clicks on the marks or on a switch are ignored.
    if (code == zolvPlaylistHitHeader || code == zolvPlaylistHitHeaderExpandButton)
        row->Group()->ToggleExpand();
    else if (code == zolvPlaylistHitItem)
        Owner()->DoItemDblClick(row->Item());
}

void TZOLVPlaylistViewNavigator::MouseMove(TShiftState shift, Integer x, Integer y) {
    TZOLVPlaylistViewItem* row = nullptr;
    const Integer code = HitTest(x, y, row);
    const bool hand = code == zolvPlaylistHitHeaderExpandButton || code == zolvPlaylistHitHeaderSwitch ||
                      code == zolvPlaylistHitItemMarks || code == zolvPlaylistHitItemSwitch;
    Owner()->SetCursor(hand ? crHandPoint : crDefault);
    // The drag starts once the pointer has left the pressed row, so small movements within it
    // remain a click.
    if (dragDrop_->NeedDropExportStarts(shift) && (!row || row->Data() != dragDrop_->DraggedObject()))
        dragDrop_->DropSourceExecute();
}

void TZOLVPlaylistViewNavigator::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // After a drag the release is not a click: the deferred selection is not applied and no
    // information is shown.
    if (dragDrop_->DragState() != mpndsDragging && button == mbLeft) {
        if (focusOnMouseUp_) {
            // Completes the press on a selected row that CalcFocusOnMouseUp put off: now that row
            // alone is selected.
            InternalSetFocus(GetFocusedItem(), 3);
            focusOnMouseUp_ = false;
        }
        TZOLVPlaylistViewItem* row = nullptr;
        // Press and release must hit the same entry, so sliding to another row with Alt held shows
        // nothing.
        if (HitTest(x, y, row) == zolvPlaylistHitItem && row->Data() == pressedObject_ &&
            shift.Contains(ssAlt))
            Owner()->DoShowInfo(row->Item());
    }
    dragDrop_->SetDragState(mpndsNone);
}

void TZOLVPlaylistViewNavigator::MouseWheel(bool down, TShiftState shift) {
    TZOLVPlaylistContentViewInfo* info = Owner()->ContentViewInfo();
    // Scrolling up needs a negative step, so the line-up offset is negated before the speed is
    // applied.
    const Integer step = down ? info->GetLineDownOffset() : -info->GetLineUpOffset();
    // Ctrl picks speed 2, Alt speed 0 and no key speed 1; with both held Ctrl wins.
    const Integer speedIndex = shift.Contains(ssCtrl) ? 2 : shift.Contains(ssAlt) ? 0 : 1;
    ViewPortScroll(0, step * Owner()->ViewerSettings()->GetScrollSpeed(speedIndex));
}

// The first call of a gesture only stores the finger distance; later calls zoom by the difference
// to the previous one, relative to the view's diagonal. In a 300 by 400 view the diagonal is 500,
// so spreading by 50 adds 50 * 3.8 / 500 = 0.38. A view without area returns early, which also
// avoids a division by zero.
void TZOLVPlaylistViewNavigator::GestureZoom(bool begin, Integer distance) {
    const Integer w = Owner()->GetWidth(), h = Owner()->GetHeight();
    if (w <= 0 || h <= 0) return;
    if (!begin) {
        TZOLVPlaylistViewerSettings* settings = Owner()->ViewerSettings();
        const double diagonal = std::sqrt(double(w) * w + double(h) * h);
        settings->SetZoom(float(settings->GetZoom() + (distance - gestureZoomDistance_) * 3.8 / diagonal));
    }
    gestureZoomDistance_ = distance;
}

// The content follows the finger: moving from y 200 to 180 scrolls by 20. The point is stored on
// each call, so each step counts from the last one.
void TZOLVPlaylistViewNavigator::GesturePan(bool begin, const TPoint& location) {
    if (!begin) ViewPortScroll(0, gesturePanPoint_.Y - location.Y);
    gesturePanPoint_ = location;
}

// ---- Drops onto the view

void TZOLVPlaylistViewNavigator::DropEnter(TVUXDropTarget* sender) {
    // DropSourceDrop reads this flag to recognise a drop back into the same view.
    dropTargetActive_ = true;
    // Another playlist view hands its entries over as they are.
    if (sender) sender->SetData(kAllowVirtualFiles, u"1");
}

void TZOLVPlaylistViewNavigator::DropLeave(TVUXDropTarget* sender) {
    dropTargetActive_ = false;
    // Tells the source to go back to the narrower options, since the next target may not be a
    // playlist view.
    if (sender) sender->SetData(kAllowVirtualFiles, u"0");
    dragDrop_->ResetDropItemInfo();
}

void TZOLVPlaylistViewNavigator::DropOver(TVUXDropTarget* sender, TShiftState shift,
                                          const TPoint& screenPoint, UnicodeString& hint, bool& allow,
                                          TVUXDropAction& action) {
    (void)sender, (void)shift, (void)hint, (void)action;
    TZOLVPlaylistStorage* s = Owner()->Storage();
    // A missing or read-only playlist refuses the drop, and a mark from an earlier position is
    // removed.
    allow = s && !s->GetReadOnly();
    if (allow)
        dragDrop_->CalculateDropToIndex(Owner()->ScreenToClient(screenPoint));
    else
        dragDrop_->ResetDropItemInfo();
}

void TZOLVPlaylistViewNavigator::Drop(TVUXDropTarget* sender, const TPoint& point) {
    TZOLVPlaylistStorage* s = Owner()->Storage();
    TVUXStringList* files = nullptr;
    if (!s || !sender || !sender->GetFiles(files)) {
        dragDrop_->ResetDropItemInfo();
        return;
    }
    // The list received from GetFiles is owned from here on, so it is freed on each way out.
    std::unique_ptr<TVUXStringList> list(files);
    bool allow = true;
    TZOLVPlaylistViewDropToPosition position = dtpBottom;
    // An empty playlist has just one place to add to, so the question is skipped and the bottom is
    // used. Otherwise the handler can choose the position or refuse the drop through allow.
    if (s->GetItemsCount() > 0) Owner()->DoGetDropToIndex(sender, point, position, allow);
    if (allow) {
        // Turns the position into the index AddFiles takes, where negative values are codes: -1
        // for the bottom and -2 for a random place. The current position uses the index last
        // marked by DropOver.
        Integer index = -1;
        switch (position) {
        case dtpTop:
            index = 0;
            break;
        case dtpCurrent:
            index = dragDrop_->DropIndex();
            break;
        case dtpRandomize:
            index = -2;
            break;
        case dtpBottom:
            index = -1;
            break;
        }
        PlaylistController()->AddFiles(list.get(), PlaylistTools().AutoPlayAfterAdd, s, index, true);
    }
    // Comes after the index was read above, because the reset drops the marked position.
    dragDrop_->ResetDropItemInfo();
}
