/*
 * Keeps a playlist in memory: its entries in order, the groups over them, the rows on show, the
 * playback numbers, and the loading and saving of it. Edits mostly set state bits and change masks
 * instead of acting at once. When the outermost content lock closes, groups and visible rows are
 * brought up to date, by range where that is possible; then the playback numbers are renewed and
 * one notice goes to the listeners. The main item list owns the entries, while groups and the
 * visible list just point to them. The small scope classes pair the locks and carry the focus
 * across an edit.
 */
#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVCommonUtils.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

ZOLV_CLASS_IMPL(TZOLVPlaylistItem)
ZOLV_CLASS_IMPL(TZOLVPlaylistItems)
ZOLV_CLASS_IMPL(TZOLVPlaylistGroup)
ZOLV_CLASS_IMPL(TZOLVPlaylistGroups)
ZOLV_CLASS_IMPL(TZOLVPlaylistStorage)
ZOLV_CLASS_IMPL(TZOLVPlaylistStorages)

namespace {

// Room for `needed` items, grown by the list's own step at least: blocks appended one after
// another must not copy the whole list each time.
void Reserve(TList* list, Integer needed) {
    const Integer capacity = list->Capacity();
    if (needed > capacity) list->SetCapacity(std::max(needed, capacity + rtl::ListGrowDelta(capacity)));
}

// [from, to) grown to hold [addFrom, addTo) as well; an empty range takes the other as it is.
void WidenStorageRange(Integer& from, Integer& to, Integer addFrom, Integer addTo) {
    // Ranges are half-open and the result is one span, so entries between two distant ranges count
    // as changed too. Example: [10, 12) widened with [50, 53) gives [10, 53), while an empty [0,
    // 0) widened with [50, 53) gives [50, 53).
    if (addFrom >= addTo) return;
    if (from >= to) {
        from = addFrom;
        to = addTo;
    } else {
        from = std::min(from, addFrom);
        to = std::max(to, addTo);
    }
}

// Unlocks on every way out of a scope.
class NotificationScope {
public:
    // A null storage is allowed, because a group without an owner has none and still passes its
    // GetStorage() here.
    explicit NotificationScope(TZOLVPlaylistStorage* s) : s_(s) {
        if (s_) s_->NotificationLock();
    }
    ~NotificationScope() {
        if (s_) s_->NotificationUnlock();
    }

private:
    TZOLVPlaylistStorage* s_;
};

// Holds the content lock for a scope, so edits inside are validated once, when the outermost such
// scope ends. Unlike NotificationScope it needs a storage that is not null.
class ContentScope {
public:
    explicit ContentScope(TZOLVPlaylistStorage* s) : s_(s) { s_->ContentLock(); }
    ~ContentScope() { s_->ContentUnlock(); }

private:
    TZOLVPlaylistStorage* s_;
};

} // namespace

// --- TZOLVPlaylistItem --------------------------------------------------------------------

TZOLVPlaylistItem::TZOLVPlaylistItem(TZOLVPlaylistStorage* storage) : storage_(storage) {}

// The entry leaves whatever points to it before its memory goes. With leftList_ set, the owning
// list has already let go of it and just the owner is told; otherwise InternalRemoveItem tells the
// owner and also takes the entry out of the list.
TZOLVPlaylistItem::~TZOLVPlaylistItem() {
    if (adapter_) adapter_->Unlink();
    adapter_ = nullptr;
    if (storage_) {
        if (storage_->GetFocusedObject() == this) storage_->SetFocusedObject(nullptr);
        if (leftList_) {
            if (auto* owner = storage_->Owner()) owner->DoDeleteItem(this);
        } else {
            storage_->InternalRemoveItem(this);
        }
    }
    SetGroup(nullptr);
}

void TZOLVPlaylistItem::SetStorage(TZOLVPlaylistStorage* storage) {
    if (!storage || storage == storage_) return;
    // The group belongs to the old playlist, so it is left while storage_ still names that
    // playlist; SetGroup then drops the partial state of the right one.
    SetGroup(nullptr);
    // The key was made with the other playlist's template.
    groupKeyValid_ = false;
    // Extract takes the entry out without freeing it, which matters because the item list owns its
    // entries. Add then hands the ownership to the new playlist's list.
    if (storage_) storage_->Items()->Extract(this);
    storage_ = storage;
    storage_->Items()->Add(this);
}

void TZOLVPlaylistItem::SetGroup(TZOLVPlaylistGroup* group) {
    if (group == group_) return;
    // A change of group may lie outside the range that ValidatePartially would redo, so the next
    // validation has to be a whole one.
    if (storage_) storage_->LosePartial();
    if (group_) group_->Items()->Remove(this);
    group_ = group;
    if (group_) group_->Items()->Add(this);
}

void TZOLVPlaylistItem::FlushFormattingCache() {
    // Kept, not freed: a caller may hold a line it was given.
    if (lines_) lines_->Main.clear(), lines_->Second.clear();
}

TZOLVPlaylistItem::TLines& TZOLVPlaylistItem::Lines() {
    if (!lines_) lines_ = std::make_unique<TLines>();
    return *lines_;
}

void TZOLVPlaylistItem::Changed(TZOLVPlaylistStorageChanges changes) {
    if (storage_) storage_->Changed(changes);
}

// Changed tags can change both lines and the group an entry belongs to, so the cached texts and
// the group key are dropped and a regroup is asked for. ChangeListState validates at once unless
// the content is locked; inside a lock the work waits for the unlock.
void TZOLVPlaylistItem::DoChanged() {
    FlushFormattingCache();
    groupKeyValid_ = false;
    if (storage_) {
        // Entries being appended or changed in place are redone with their range anyway.
        if (!storage_->touching_ && !storage_->appending_) storage_->LosePartial();
        storage_->ChangeListState(pssRegroupNeeded);
    }
    Changed(pscTrackInfo);
}

void TZOLVPlaylistItem::FlagChanged(TZOLVPlaylistItemFlag flag) {
    if (flag == pifSwitchedOn) {
        Changed(pscSwitch);
    } else if (flag == pifNotFound || flag == pifUnreadable) {
        if (flag == pifUnreadable) FlushFormattingCache(); // its second line tells why
        Changed(pscDeadState);
    }
}

void TZOLVPlaylistItem::FetchActualMarkValue() {
    float mark = 0;
    bool automatic = false;
    if (zolvpls::FileGetMark(GetFileName(), mark, automatic)) {
        mark_ = mark;
        markIsAuto_ = automatic;
    } else {
        mark_ = 0;
        markIsAuto_ = false;
    }
}

// A negative mark_ means not fetched yet. FetchActualMarkValue puts 0 there when the lookup fails,
// so a file without a stored mark is not looked up again on each call; SetCachedMark with -1 makes
// the next call ask again.
float TZOLVPlaylistItem::GetMark() {
    if (!zolvpls::FileManagerHasStatistics()) return 0;
    if (mark_ < 0) FetchActualMarkValue();
    return mark_;
}

bool TZOLVPlaylistItem::GetMarkIsAutoSet() {
    // Called for its side effect: the fetch that fills mark_ fills markIsAuto_ as well.
    GetMark();
    return markIsAuto_;
}

// Writes to the statistics of the file and leaves the cached mark_ as it is. The cache is replaced
// through FileMarkChanged, which also reaches other entries of the same file.
void TZOLVPlaylistItem::SetMark(float value) {
    zolvpls::FileSetMark(GetFileName(), value);
}

const UnicodeString& TZOLVPlaylistItem::GetMainLineText() {
    UnicodeString& line = Lines().Main;
    // An empty cached line stands for not made yet, and this is how FlushFormattingCache has it
    // made anew. The returned reference points into the cache, so its text changes with the next
    // flush.
    if (line.empty() && storage_)
        FormatTemplate(storage_->Settings()->GetFormatMainLine(), this, {fsFormatValues}, line);
    return line;
}

const UnicodeString& TZOLVPlaylistItem::GetSecondaryLineText() {
    static const UnicodeString NotFound = u"< not found >";
    // The order of the checks decides what is shown: a missing file wins over an address, and an
    // address over a file that could not be read. The settings' template is used when none of
    // these apply.
    if (GetFlag(pifNotFound)) return NotFound;
    if (GetFlag(pifURL)) return GetFileName();
    UnicodeString& line = Lines().Second;
    if (line.empty() && GetFlag(pifUnreadable)) {
        // Rates and length of a file no reader took would be zeros: its size and why instead.
        const UnicodeString source = zolvpls::GetAudioSource(GetFileName());
        line = WideExtractFileFormat(GetFileName()) + u" :: cannot be read: " +
               TNUQFileInfoUtils::GetUnreadableReason(source) + u", " + SizeFormat(GetFileSize(), true);
        return line;
    }
    if (line.empty() && storage_)
        FormatTemplate(storage_->Settings()->GetFormatSecondLine(), this, {fsFormatValues}, line);
    return line;
}

UnicodeString TZOLVPlaylistItem::GetTimeColumnData() const {
    if (GetFlag(pifURL)) return u"Radio";
    if (StreamInfo().Duration == 0) return {};
    return TVUXTimeFormat::Format(Int64(StreamInfo().Duration), TVUXFormatTimeParts{ftpSeconds, ftpMinutes});
}

Integer TZOLVPlaylistItem::GetAbsoluteIndex() const {
    return storage_ ? storage_->Items()->IndexOf(this) : -1;
}

void TZOLVPlaylistItem::SetAbsoluteIndex(Integer index) {
    if (storage_) storage_->DoChangeItemPosition(this, index);
}

Integer TZOLVPlaylistItem::GetVisibleIndex() const {
    return storage_ ? storage_->VisibleItems()->IndexOf(this) : -1;
}

Integer TZOLVPlaylistItem::GetGroupIndex() const {
    return group_ ? group_->GetIndex() : -1;
}

// An entry outside a group counts as if the whole playlist were its group, so its place in the
// list is returned instead of -1.
Integer TZOLVPlaylistItem::GetIndexInGroup() const {
    return group_ ? group_->Items()->IndexOf(this) : GetAbsoluteIndex();
}

bool TZOLVPlaylistItem::GetIsFirstInGroup() const {
    return group_ && group_->Items()->First() == this;
}

bool TZOLVPlaylistItem::GetIsLastInGroup() const {
    return group_ && group_->Items()->Last() == this;
}

Integer TZOLVPlaylistItem::GetPaintingIndex() const {
    if (storage_ && storage_->Settings()->GetLayoutSettings(psbAbsoluteNumeration)) return GetAbsoluteIndex();
    return GetIndexInGroup();
}

bool TZOLVPlaylistItem::GetIsPlayingItem() const {
    return storage_ && playbackIndex_ == storage_->GetPlaybackCursor();
}

void TZOLVPlaylistItem::Select(TZOLVPlaylistSelectionMode mode) {
    switch (mode) {
    case mpsmUnselect:
        SetSelected(false);
        break;
    case mpsmSelect:
        SetSelected(true);
        break;
    case mpsmInverse:
        SetSelected(!selected_);
        break;
    }
}

void TZOLVPlaylistItem::SetSelected(bool value) {
    if (value == selected_) return;
    selected_ = value;
    // A selected entry must not stay hidden in a collapsed group, so selecting opens the group.
    // Group::SetSelected writes selected_ directly and so leaves a collapsed group closed.
    if (value && group_) group_->SetExpanded(true);
    Changed(pscSelection);
}

void TZOLVPlaylistItem::SetCursorTo() {
    if (!storage_) return;
    {
        // The first scope ends before the second begins, so listeners get one notice with the old
        // selection and focus cleared and another with the new ones. Under an outer lock both
        // steps fall into a single notice.
        NotificationScope lock(storage_);
        storage_->SetFocusedObject(nullptr);
        storage_->Select(mpsmUnselect);
    }
    NotificationScope lock(storage_);
    SetSelected(true);
    storage_->SetFocusedObject(this);
}

void TZOLVPlaylistItem::ToggleSwitch() {
    SetFlag(pifSwitchedOn, !GetFlag(pifSwitchedOn));
}

// --- TZOLVPlaylistItems -------------------------------------------------------------------

TZOLVPlaylistItems::TZOLVPlaylistItems(TObject* owner, bool ownObjects)
    : TVUXObjectList(ownObjects), owner_(owner) {}

void TZOLVPlaylistItems::Notify(void* item, TListNotification action) {
    // An entry freed by its own list is out of it already; telling it spares its destructor a
    // search of the whole list.
    if (action == lnDeleted && OwnObjects && item) static_cast<TZOLVPlaylistItem*>(item)->leftList_ = true;
    TVUXObjectList::Notify(item, action);
}

TZOLVPlaylistItem* TZOLVPlaylistItems::GetItem(Integer index) const {
    return IsValid(index) ? static_cast<TZOLVPlaylistItem*>(Get(index)) : nullptr;
}

void TZOLVPlaylistItems::Append(const TZOLVPlaylistItems* list) {
    if (!list) return;
    Reserve(this, Count() + list->Count());
    for (Integer i = 0; i < list->Count(); ++i)
        Add(list->GetItem(i));
}

void TZOLVPlaylistItems::Select(TZOLVPlaylistSelectionMode mode) {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->Select(mode);
}

void TZOLVPlaylistItems::FlushFormattingCache() {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->FlushFormattingCache();
}

bool TZOLVPlaylistItems::CalcCommonPath(UnicodeString& path) const {
    path.clear();
    if (Count() == 0) return false;
    // The search starts from the first entry's folder and can just get shorter. Paths are taken
    // from the audio source, so a part of a container counts with the folder of the container.
    path = WideExtractFilePath(zolvpls::GetAudioSource(GetItem(0)->GetFileName()));
    for (Integer i = 1; i < Count() && !path.empty(); ++i) {
        const UnicodeString other = WideExtractFilePath(zolvpls::GetAudioSource(GetItem(i)->GetFileName()));
        if (other.compare(0, path.size(), path) == 0) continue;
        // Shorten folder by folder, comparing exactly (file names are case-sensitive).
        while (!path.empty()) {
            // The trailing slash goes first, or rfind would find it again and nothing would get
            // shorter. Example: "/m/a/" against "/m/b/" becomes "/m/a", then "/m/", which fits.
            // With no slash left the path becomes empty and the method returns false.
            path.pop_back();
            const std::size_t slash = path.rfind(u'/');
            path = slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash + 1);
            if (!path.empty() && other.compare(0, path.size(), path) == 0) break;
        }
    }
    return !path.empty();
}

// Finds the entry nearest to target on the side that measure allows: a negative distance means the
// wrong side, and the smallest other one wins. Entries numbered -1 are outside the playback order
// and skipped. Example: GetNextInPlaybackQueue(4) has target 5, so numbers 3, 9 and 7 give -2, 4
// and 2, and the entry numbered 7 is returned.
TZOLVPlaylistItem* TZOLVPlaylistItems::FindByPlaybackQueueIndex(Integer target, Measure measure) const {
    if (target < -1) return nullptr;
    TZOLVPlaylistItem* best = nullptr;
    Integer bestDistance = 0;
    for (Integer i = 0; i < Count(); ++i) {
        TZOLVPlaylistItem* entry = GetItem(i);
        if (entry->playbackIndex_ == -1) continue;
        const Integer distance = measure(target, entry->playbackIndex_);
        if (distance < 0 || (best && distance >= bestDistance)) continue;
        best = entry;
        bestDistance = distance;
        if (distance == 0) break;
    }
    return best;
}

TZOLVPlaylistItem* TZOLVPlaylistItems::GetByPlaybackQueueIndex(Integer index) const {
    TZOLVPlaylistItem* r = FindByPlaybackQueueIndex(index, [](Integer t, Integer i) { return i - t; });
    // The search may return a later entry when no entry has this number, so the number is checked
    // once more.
    return r && r->playbackIndex_ == index ? r : nullptr;
}

TZOLVPlaylistItem* TZOLVPlaylistItems::GetNextInPlaybackQueue(Integer index) const {
    return FindByPlaybackQueueIndex(index + 1, [](Integer t, Integer i) { return i - t; });
}

TZOLVPlaylistItem* TZOLVPlaylistItems::GetPrevInPlaybackQueue(Integer index) const {
    // Index 0 gives target -1, for which each numbered entry has a negative distance, so there is
    // no previous entry. Index -1 gives -2, which the search turns away at once.
    return FindByPlaybackQueueIndex(index - 1, [](Integer t, Integer i) { return t - i; });
}

// --- TZOLVPlaylistGroup -------------------------------------------------------------------

TZOLVPlaylistGroup::TZOLVPlaylistGroup(TZOLVPlaylistGroups* owner)
    : items_(std::make_unique<TZOLVPlaylistItems>(this, false)), owner_(owner) {
    items_->OnChanged = TNotifyEvent(this, &TZOLVPlaylistGroup::ItemsChanged);
}

TZOLVPlaylistGroup::~TZOLVPlaylistGroup() {
    if (adapter_) adapter_->Unlink();
    // Entries still pointing here forget the group before it goes.
    items_->OnChanged = nullptr;
    // group_ is cleared directly, since SetGroup(nullptr) would take the entries out of items_ one
    // at a time and drop the storage's partial state while the group is being destroyed.
    for (Integer i = items_->Count() - 1; i >= 0; --i)
        items_->GetItem(i)->group_ = nullptr;
}

void TZOLVPlaylistGroup::ItemsChanged(TObject*) {
    duration_ = -1;
}

Int64 TZOLVPlaylistGroup::GetDuration() {
    // The sum is kept until ItemsChanged sets it back to -1. Zero is a valid total, for example of
    // a group of radio addresses without length, and is therefore not summed again.
    if (duration_ < 0) {
        Int64 sum = 0;
        for (Integer i = 0; i < items_->Count(); ++i)
            sum += Int64(items_->GetItem(i)->StreamInfo().Duration);
        duration_ = sum;
    }
    return duration_;
}

Integer TZOLVPlaylistGroup::GetIndex() const {
    return owner_ ? owner_->IndexOf(this) : -1;
}

TZOLVPlaylistStorage* TZOLVPlaylistGroup::GetStorage() const {
    return owner_ ? owner_->Storage() : nullptr;
}

// A group counts as selected when no entry in it is unselected, so an empty group reports true.
bool TZOLVPlaylistGroup::GetSelected() const {
    for (Integer i = 0; i < items_->Count(); ++i)
        if (!items_->GetItem(i)->GetSelected()) return false;
    return true;
}

// The place of a group is the index of its first entry in the playlist, or -1 for an empty group.
// ValidateState fills the cache for the groups in one walk, which spares a search of the list per
// group here.
Integer TZOLVPlaylistGroup::GetSortingData() {
    if (sortingData_ < 0) {
        TZOLVPlaylistItem* first = items_->First();
        sortingData_ = first ? first->GetAbsoluteIndex() : -1;
    }
    return sortingData_;
}

UnicodeString TZOLVPlaylistGroup::GetTitle() const {
    TZOLVPlaylistStorage* storage = GetStorage();
    TZOLVPlaylistItem* first = items_->First();
    UnicodeString r;
    if (storage && first)
        FormatTemplate(storage->Settings()->GetGroupFormatLine(), first, {fsShortPaths, fsFormatValues}, r);
    return r;
}

TZOLVPlaylistGroupSwitchState TZOLVPlaylistGroup::GetSwitchStateEx() const {
    bool on = false, off = false;
    for (Integer i = 0; i < items_->Count() && !(on && off); ++i)
        (items_->GetItem(i)->GetFlag(pifSwitchedOn) ? on : off) = true;
    // Both kinds found means a mixed group, and the loop has stopped there. An empty group has
    // neither and reports unchecked.
    if (on && off) return gssUndefined;
    return on ? gssChecked : gssUnchecked;
}

void TZOLVPlaylistGroup::SetSwitchState(bool value) {
    NotificationScope lock(GetStorage());
    for (Integer i = 0; i < items_->Count(); ++i)
        items_->GetItem(i)->SetFlag(pifSwitchedOn, value);
}

void TZOLVPlaylistGroup::SetSelected(bool value) {
    TZOLVPlaylistStorage* storage = GetStorage();
    NotificationScope lock(storage);
    // The field is written directly, so a collapsed group can be selected without being opened and
    // the storage gets one change for the whole group instead of one per entry.
    for (Integer i = 0; i < items_->Count(); ++i)
        items_->GetItem(i)->selected_ = value;
    if (storage) storage->Changed(pscSelection);
}

void TZOLVPlaylistGroup::SetExpanded(bool value) {
    if (value == expanded_) return;
    // Collapsing a partly selected group clears its selection, because the selected rows would be
    // hidden. Example: with 2 of 5 entries selected both are deselected, while with 5 of 5 the
    // group stays selected as a whole.
    if (!value && !GetSelected())
        for (Integer i = 0; i < items_->Count(); ++i)
            items_->GetItem(i)->SetSelected(false);
    expanded_ = value;
    if (TZOLVPlaylistStorage* storage = GetStorage()) storage->DoGroupExpanded();
}

void TZOLVPlaylistGroup::Delete() {
    // Storage's Delete runs the filter over the whole list before it removes the first entry, so
    // this group is still alive while it is being compared. Once emptied, the group may be freed
    // during the call and must not be used afterwards.
    if (TZOLVPlaylistStorage* storage = GetStorage())
        storage->Delete([this](TZOLVPlaylistItem* entry) { return entry->GetGroup() == this; });
}

void TZOLVPlaylistGroup::Ungroup() {
    // Goes backwards because SetGroup(nullptr) removes the entry from items_; going forwards would
    // skip entries as the later ones move up.
    for (Integer i = items_->Count() - 1; i >= 0; --i)
        items_->GetItem(i)->SetGroup(nullptr);
}

// --- TZOLVPlaylistGroups ------------------------------------------------------------------

TZOLVPlaylistGroups::TZOLVPlaylistGroups(TZOLVPlaylistStorage* storage)
    : TVUXObjectList(true), storage_(storage) {}

TZOLVPlaylistGroups::~TZOLVPlaylistGroups() {
    Clear();
}

TZOLVPlaylistGroup* TZOLVPlaylistGroups::Add(const UnicodeString& title, Cardinal hash) {
    auto* group = new TZOLVPlaylistGroup(this);
    group->title_ = title;
    // Zero means that the caller has no hash at hand. Find compares the hash as given and works
    // out none, so a caller of Find has to pass the real one.
    group->titleHash_ = hash ? hash : ElfHash(title, true);
    TVUXObjectList::Add(group);
    return group;
}

// The hash is a cheap first test that turns away most titles before the text comparison. Equal
// hashes are not enough, so the titles are compared as well, ignoring case.
TZOLVPlaylistGroup* TZOLVPlaylistGroups::Find(const UnicodeString& title, Cardinal hash) const {
    for (Integer i = 0; i < Count(); ++i) {
        TZOLVPlaylistGroup* group = GetItem(i);
        if (group->titleHash_ == hash && WideSameText(group->title_, title)) return group;
    }
    return nullptr;
}

TZOLVPlaylistGroup* TZOLVPlaylistGroups::GetItem(Integer index) const {
    return IsValid(index) ? static_cast<TZOLVPlaylistGroup*>(Get(index)) : nullptr;
}

bool TZOLVPlaylistGroups::GetHasCollapsed() const {
    for (Integer i = 0; i < Count(); ++i)
        if (!GetItem(i)->GetExpanded()) return true;
    return false;
}

bool TZOLVPlaylistGroups::GetHasExpanded() const {
    for (Integer i = 0; i < Count(); ++i)
        if (GetItem(i)->GetExpanded()) return true;
    return false;
}

void TZOLVPlaylistGroups::Clear() {
    // The entries leave their groups before the groups are freed, so no entry keeps a pointer to a
    // freed group.
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->Ungroup();
    TVUXObjectList::Clear();
    ValidateState();
}

void TZOLVPlaylistGroups::CollapseExpandAll(bool expanded) {
    if (!storage_) {
        for (Integer i = 0; i < Count(); ++i)
            GetItem(i)->SetExpanded(expanded);
        return;
    }
    // Each change of expansion reports to DoGroupExpanded, which would rebuild the visible rows
    // group by group. Under the content lock the rows are rebuilt once, at the end.
    ContentScope lock(storage_);
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->SetExpanded(expanded);
}

void TZOLVPlaylistGroups::ResetInfo() {
    for (Integer i = Count() - 1; i >= 0; --i)
        GetItem(i)->ResetInfo();
}

void TZOLVPlaylistGroups::ValidateState() {
    // Freed in one pass and packed: a regroup can leave thousands of empty groups.
    bool dropped = false;
    for (Integer i = 0; i < Count(); ++i)
        if (GetItem(i)->Items()->Count() == 0) {
            // The list owns its groups, so putting null in a place frees the group there. The
            // places stay until Pack, and the loop can therefore go forwards without skipping any.
            Put(i, nullptr);
            dropped = true;
        }
    if (dropped) Pack();
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->FlushSortingCache();
    // A group's place is its first entry's: one walk of the playlist finds them all.
    if (storage_) {
        TZOLVPlaylistItems* items = storage_->Items();
        // The caches were just set back to -1, so the first entry met for a group sets its place
        // and later entries find it set. Example: groups first met at entries 0, 7 and 12 get
        // exactly these numbers.
        for (Integer i = 0; i < items->Count(); ++i)
            if (TZOLVPlaylistGroup* group = items->GetItem(i)->GetGroup())
                if (group->sortingData_ < 0) group->sortingData_ = i;
    }
    // Places are distinct, so a list already in order (the usual case after an append or a
    // rescan) stays as it is.
    for (Integer i = 1; i < Count(); ++i)
        if (GetItem(i - 1)->GetSortingData() > GetItem(i)->GetSortingData()) {
            Sort([](void* a, void* b) {
                return static_cast<TZOLVPlaylistGroup*>(a)->GetSortingData() -
                       static_cast<TZOLVPlaylistGroup*>(b)->GetSortingData();
            });
            break;
        }
}

// --- TZOLVPlaylistStorage -----------------------------------------------------------------

namespace {

// Holds the content lock and remembers the focus for the length of an edit. State() lets the edit
// correct what was remembered, as DoDelete does when the focused entry moves up.
class StateScope {
public:
    explicit StateScope(TZOLVPlaylistStorage* s) : s_(s) { s_->StateLock(state_); }
    ~StateScope() { s_->StateUnlock(state_); }
    TZOLVPlaylistStorageSavedState& State() { return state_; }

private:
    TZOLVPlaylistStorage* s_;
    TZOLVPlaylistStorageSavedState state_;
};

constexpr WideChar OwnPlaylistExt[] = u".zolvpl";
const UnicodeString AutoNamePrefix = u"Pls at ";

TZOLVFileManager* ManagerIfAny() {
    return TZOLVFileManager::Instance();
}

// With a file manager its own notion of existence counts. Without one, an address is taken to
// exist, since there is no file on disk to look for.
bool FileExistsForManager(const UnicodeString& name) {
    if (TZOLVFileManager* fm = ManagerIfAny()) return fm->IsFileExists(name);
    return IsUrlFileName(name) || WideFileExists(name);
}

// Gives an empty list of extensions when there is no file manager or it has no known formats.
UnicodeString KnownExts(TZOLVFileManagerKnownFileFormatCategories categories) {
    if (TZOLVFileManager* fm = ManagerIfAny())
        if (fm->KnownFormats()) return fm->KnownFormats()->GetExts(categories);
    return {};
}

bool StartsText(const UnicodeString& text, const UnicodeString& prefix) {
    return text.size() >= prefix.size() && WideSameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(const UnicodeString& text, const UnicodeString& suffix) {
    return text.size() >= suffix.size() && WideSameText(text.substr(text.size() - suffix.size()), suffix);
}

// Stable, so equal names keep their order.
void SortLogically(TVUXStringList* files) {
    files->Sort([](const TVUXStringListItem& a,
                   const TVUXStringListItem& b) { return WideLogicalCompare(a.FString, b.FString); },
                false);
}

// Read at each save, so a changed setting takes effect with the next file written.
bool SaveAbsolutePaths() {
    return PlaylistCommonSettings()->GetSaveAbsolutePaths();
}

} // namespace

UnicodeString TZOLVPlaylistStorageContentInfo::Summary() const {
    return IntToStr(Count) + u" / " +
           TVUXTimeFormat::Format(Duration, TVUXFormatTimeParts{ftpSeconds, ftpMinutes, ftpHours, ftpDays}) +
           u" / " + SizeFormat(Size, false);
}

void TZOLVPlaylistStorages::PrepareForDestroying() {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->PrepareForDestroying();
}

TZOLVPlaylistStorage::TZOLVPlaylistStorage(IZOLVPlaylistStorageEventsHandler* owner)
    : owner_(owner), container_(dynamic_cast<IZOLVPlaylistStorageContainer*>(owner)),
      groups_(std::make_unique<TZOLVPlaylistGroups>(this)),
      settings_(std::make_unique<TZOLVPlaylistSettings>()),
      items_(std::make_unique<TZOLVPlaylistItems>(this, true)),
      visibleItems_(std::make_unique<TZOLVPlaylistItems>(this, false)) {
    items_->OnChanged = TNotifyEvent(this, &TZOLVPlaylistStorage::DoItemListChanged);
    settings_->ListenerAdd(this);
    SetID(vuxGenerateGUID());
    // SetID has just marked the playlist as modified, but a new one has nothing worth saving yet.
    modified_ = false;
}

TZOLVPlaylistStorage::~TZOLVPlaylistStorage() {
    if (adapter_) adapter_->Unlink();
    adapter_ = nullptr;
    // These bits shut off the reactions that clearing would start: DoItemListChanged returns at
    // once, ValidateListState does nothing, and Scan refuses to begin.
    state_ |= pssDestroying | pssValidating | pssRemoving;
    PlaylistStorageGone(this);
    settings_->ListenerRemove(this);
    InternalClear();
    listeners_.Clear();
    // Freed here while items_ still exists: the destructor of the groups calls Clear, whose
    // ValidateState walks the storage's item list.
    groups_.reset();
}

// --- Identity

void TZOLVPlaylistStorage::Initialize(const UnicodeString& name, const UnicodeString& fileName) {
    name_ = name;
    preimage_.clear();
    // A playlist without a file has nothing to read and counts as loaded. One with a file stays
    // unloaded, with just its summary read below, until ContentNeeded fetches the entries.
    contentLoaded_ = fileName.empty();
    fileName_ = fileName;
    renamed_ = false;
    fileHasID_ = false;
    if (fileName.empty()) {
        SetID(vuxGenerateGUID());
    } else {
        TZOLVPlaylistStorageSummary summary;
        summary.LoadFromFile(fileName);
        readOnly_ = summary.ReadOnly;
        // The first name that is not empty wins: the one given, the one in the summary, the file
        // name without its extension, and last a name made from the time.
        if (name_.empty()) name_ = summary.Name;
        if (name_.empty()) name_ = WideExtractFileNameWithoutExt(fileName);
        // Remembered because ContentNeeded clears the modified mark just for a file that has an
        // ID. A file without one stays modified, so the next save writes it.
        fileHasID_ = !summary.ID.empty();
        SetID(summary.ID);
        preimage_ = summary.Preimage;
        playbackCursor_ = summary.PlaybackCursor;
    }
    if (name_.empty()) name_ = GenerateAutomaticName();
    UpdateAutoNameBit();
    {
        // Clearing a playlist that was never loaded must not load it.
        const bool loaded = contentLoaded_;
        contentLoaded_ = true;
        InternalClear();
        contentLoaded_ = loaded;
    }
    Changed(pscName);
}

// An ID that another playlist of the container already uses is replaced by a new GUID, so the
// stored ID may differ from the one passed in. An empty ID leaves the present one in place.
void TZOLVPlaylistStorage::SetID(const UnicodeString& id) {
    if (id.empty() || id == id_) return;
    UnicodeString value = id;
    TZOLVPlaylistStorage* other = nullptr;
    // A bounded number of tries: a container that claims every ID cannot hang us.
    for (int tries = 0;
         container_ && tries < 16 && container_->FindStorageByID(value, other) && other != this; ++tries)
        value = vuxGenerateGUID();
    id_ = value;
    SetModified(true);
}

void TZOLVPlaylistStorage::SetName(const UnicodeString& name) {
    if (name == name_) return;
    name_ = name;
    SetModified(true);
    // The file follows at the next save: moving it now would leave the settings on disk naming
    // a file that is gone until they are saved again.
    if (!fileName_.empty()) renamed_ = true;
    UpdateAutoNameBit();
    Changed(pscName);
}

void TZOLVPlaylistStorage::UpdateAutoNameBit() {
    // Automatic naming follows from the name itself: it is on while the name begins with the
    // prefix and off after any other name is set. CheckAutoName turns it on again after it has set
    // a name of its own.
    settings_->SetSetting(psbAutoName, StartsText(name_, AutoNamePrefix));
}

void TZOLVPlaylistStorage::SetFilePreimage(const UnicodeString& value) {
    if (value == preimage_) return;
    preimage_ = value;
    Changed(pscPreimage);
}

bool TZOLVPlaylistStorage::GetIsDefault() const {
    return WideSameText(name_, u"Default");
}

Integer TZOLVPlaylistStorage::GetIndex() const {
    return container_ ? container_->GetIndex(const_cast<TZOLVPlaylistStorage*>(this)) : -1;
}

void TZOLVPlaylistStorage::SetIndex(Integer index) {
    if (container_) container_->SetIndex(this, index);
}

UnicodeString TZOLVPlaylistStorage::GetStoragePath() const {
    UnicodeString folder;
    if (container_) container_->GetStoragePath(folder);
    if (!folder.empty()) folder = WideIncludeTrailingPathDelimiter(folder);
    return folder;
}

bool TZOLVPlaylistStorage::GetIsInternalPlaylist() const {
    // The folder ends with a delimiter, which the prefix comparison needs: "/data/lists/" does not
    // match "/data/lists2/a.zolvpl", whereas "/data/lists" would.
    const UnicodeString folder = GetStoragePath();
    // Exact comparison: on Linux two folders may differ only in case.
    return !folder.empty() && !fileName_.empty() && fileName_.compare(0, folder.size(), folder) == 0;
}

UnicodeString TZOLVPlaylistStorage::GetFileNameShort() const {
    return GetIsInternalPlaylist() ? WideExtractFileName(fileName_) : fileName_;
}

void TZOLVPlaylistStorage::SetReadOnly(bool value) {
    if (readOnly_ == value) return;
    readOnly_ = value;
    Changed(pscReadOnly);
}

void TZOLVPlaylistStorage::SetModified(bool value) {
    if (modified_ == value) return;
    modified_ = value;
    if (!value) return;
    // Sent straight to the listeners, past the notification lock and the collected changes, and
    // just when the mark goes from clear to set. Clearing it sends nothing.
    listeners_.Notify(
        [&](IZOLVPlaylistStorageListener* l) { l->StorageChanged(this, pscModified, nullptr); });
}

bool TZOLVPlaylistStorage::IsValid(const TZOLVPlaylistGroup* group) const {
    return group && group->Owner() == groups_.get();
}

// --- Content and saving

void TZOLVPlaylistStorage::ContentNeeded() {
    if (contentLoaded_) return;
    // A name given before the entries were read stays: the file says the one it was saved under.
    const UnicodeString name = name_;
    const bool renamed = renamed_;
    {
        ContentScope lock(this);
        // Set before the reading starts, so calls of ContentNeeded made while entries come in
        // return at once instead of loading again.
        contentLoaded_ = true;
        const bool shuffled = shuffled_;
        if (!fileName_.empty()) {
            TZOLVPlaylistStoragePlaylistLoadingHelper receiver(this);
            PlaylistFormatManager()->Load(fileName_, &receiver,
                                          TZOLVPlaylistReaderSettings{prsTags, prsMeta, prsContent});
        }
        // The loaded playback numbers tell whether the file was saved shuffled.
        // SetPlaybackQueueShuffled then compares that with the wanted mode and builds a new order
        // just when they differ, so a saved shuffle order survives loading.
        shuffled_ = TZOLVPlaylistStoragePlaybackQueueHelper::IsShuffled(items_.get());
        SetPlaybackQueueShuffled(shuffled);
        state_ |= pssRescanNeeded;
    }
    renamed_ = renamed;
    if (renamed && name_ != name) {
        name_ = name;
        UpdateAutoNameBit();
        Changed(pscName);
    }
    // A file without ID stays modified, so the next save writes the own format.
    if (fileHasID_ && !renamed) SetModified(false);
}

UnicodeString TZOLVPlaylistStorage::GenerateStorageFileName() const {
    return GetStoragePath() + WideFixupFileName(name_) + OwnPlaylistExt;
}

void TZOLVPlaylistStorage::CheckStorageFileName() {
    // Unloaded content must be left alone: the file removed or forgotten below may be the one
    // place where the entries are.
    if (!contentLoaded_ || fileName_.empty()) return;
    if (GetIsInternalPlaylist()) {
        if (!EndsText(fileName_, OwnPlaylistExt)) {
            WideDeleteFile(fileName_);
            fileName_.clear();
        }
    } else {
        // A file outside the storage folder is not written back to. With the name cleared,
        // ContentSave picks a new file in the folder and leaves the outside one as it was.
        fileName_.clear();
    }
}

bool TZOLVPlaylistStorage::ContentSave() {
    // A renamed playlist's file says the old name: it is read, to be written anew.
    const bool moving = renamed_ && GetIsInternalPlaylist() && WideFileExists(fileName_) &&
                        !WideSameText(GenerateStorageFileName(), fileName_);
    // Must come before CheckStorageFileName, which does nothing for content that is not loaded,
    // and before the export, which needs the entries.
    if (moving) ContentNeeded();
    // Entries that were not read have not changed here either, so the file is still right and the
    // save counts as done.
    if (!contentLoaded_) return true;
    CheckStorageFileName();
    if (moving && !fileName_.empty()) {
        // The whole playlist under the new name first; the old file stays until the settings
        // stop naming it, so a crash at any point finds the file the settings name.
        const UnicodeString target = WideGetFreeFileName(GenerateStorageFileName());
        if (!ExportToFile(target)) return false;
        superseded_.push_back(fileName_);
        fileName_ = target;
        renamed_ = false;
        fileHasID_ = true;
        SetModified(false);
        return true;
    }
    renamed_ = false;
    if (fileName_.empty()) {
        const UnicodeString folder = GetStoragePath();
        if (folder.empty()) return false;
        WideMakePath(folder);
        // The free name is chosen just when there is no file yet; later saves go to the same file.
        fileName_ = WideGetFreeFileName(GenerateStorageFileName());
    }
    if (modified_ || !WideFileExists(fileName_)) {
        // A failed write keeps the playlist modified, so the next save tries again.
        if (!ExportToFile(fileName_)) return false;
        fileHasID_ = true;
        SetModified(false);
    }
    return true;
}

bool TZOLVPlaylistStorage::ExportToFile(const UnicodeString& fileName) {
    return ExportToFile(fileName, SaveAbsolutePaths());
}

bool TZOLVPlaylistStorage::ExportToFile(const UnicodeString& fileName, bool absolutePaths) {
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
    if (!PlaylistFormatManager()->CreateWriter(fileName, absolutePaths, writer)) return false;
    TZOLVPlaylistStorageContentInfoEx info;
    // Reads the entries first if they were not loaded, so it has to stay ahead of the meta values:
    // loading can change the name and other fields written below.
    GetContentInfo(info);
    writer->WriteMeta(pmtID, id_);
    writer->WriteMeta(pmtName, name_);
    writer->WriteMeta(pmtCursor, playbackCursor_);
    writer->WriteMeta(pmtSummary, info.All.Summary());
    writer->WriteMeta(pmtFlags, Integer(settings_->GetSettingsData()));
    if (!sortTemplate_.empty()) writer->WriteMeta(pmtSortTemplate, sortTemplate_);
    if (readOnly_) writer->WriteMeta(pmtReadOnly, 1);
    if (!preimage_.empty()) writer->WriteMeta(pmtPreimage, preimage_);
    // Own templates are written just when the playlist does not follow the global ones, so a
    // playlist that follows them carries no copy that could grow old.
    if (!settings_->GetSetting(psbFollowGlobalGrouping))
        writer->WriteMeta(pmtFormatGroup, settings_->GetOwnGroupFormatLine());
    if (!settings_->GetSetting(psbFollowGlobalFormats)) {
        writer->WriteMeta(pmtFormatLine1, settings_->GetOwnFormatMainLine());
        writer->WriteMeta(pmtFormatLine2, settings_->GetOwnFormatSecondLine());
    }
    TZOLVPlaylistGroup* group = nullptr;
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        // A group line goes out when an entry's group differs from the one before it, so the
        // entries after a line belong to it. An entry without a group resets the comparison but
        // writes no line.
        if (entry->GetGroup() != group) {
            group = entry->GetGroup();
            if (group) writer->WriteGroup(group->Title(), group->GetExpanded());
        }
        writer->WriteItem(entry, entry->GetPlaybackIndex());
    }
    return writer->Finish();
}

bool TZOLVPlaylistStorage::AllowSaveContent() const {
    return !(GetIsDefault() && !PlaylistCommonSettings()->GetSaveDefaultPlaylist());
}

// Hands the names over and leaves the list empty, so each old file is given out once. They are
// files that a rename has replaced but that saved settings may still name.
std::vector<UnicodeString> TZOLVPlaylistStorage::TakeSupersededFiles() {
    std::vector<UnicodeString> files;
    files.swap(superseded_);
    return files;
}

void TZOLVPlaylistStorage::DeleteStorageFile() {
    // Written once more so that the file being removed holds the latest entries and not an older
    // state. ContentSave can change fileName_, and the tests below therefore use the name as it is
    // after the save.
    if (contentLoaded_ && items_->Count() > 0 && AllowSaveContent()) ContentSave();
    if (GetIsInternalPlaylist() && WideFileExists(fileName_)) {
        if (GetIsEmpty())
            WideDeleteFile(fileName_);
        else
            ShellDeleteFile(fileName_);
    }
    // Older copies of a playlist that goes away go with it.
    for (const UnicodeString& old : TakeSupersededFiles())
        WideDeleteFile(old);
    fileName_.clear();
    renamed_ = false;
}

bool TZOLVPlaylistStorage::ReloadFromPreimage() {
    if (readOnly_ || preimage_.empty() || !WideFileExists(preimage_)) return false;
    ContentScope lock(this);
    // The entries have to be loaded before SaveState, or it would have none to remember.
    ContentNeeded();
    TZOLVPlaylistStorageReloadFromPreimageHelper keeper(this);
    keeper.SaveState();
    DeleteAll();
    // psaoNoThreading is needed here: the entries must be in the list before RestoreState looks
    // for them, and a background task would add them later.
    Add(preimage_, psaoSortItems | psaoRecursive | psaoNoThreading, -1);
    // While the content is locked, changes do not renumber the playback order, so it is built by
    // hand for the new entries before the saved state is put back.
    UpdatePlaybackQueueIndexes(false, true);
    keeper.RestoreState();
    return true;
}

// --- Adding

bool TZOLVPlaylistStorage::Add(const UnicodeString& file, TZOLVPlaylistStorageAddingOptions options,
                               Integer index) {
    TVUXStringList files;
    files.Add(file);
    return Add(&files, options, index);
}

bool TZOLVPlaylistStorage::Add(TVUXStringList* files, TZOLVPlaylistStorageAddingOptions options,
                               Integer index) {
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"ScanForExts", Variant(KnownExts({ffcAudio, ffcCompactDisk})));
    attributes.Add(u"SortChildren", Variant((options & psaoSortItems) != 0));
    attributes.Add(u"Recursive", Variant((options & psaoRecursive) != 0));
    return Add(files, options, index, &attributes);
}

bool TZOLVPlaylistStorage::Add(TVUXStringList* files, TZOLVPlaylistStorageAddingOptions options,
                               Integer index, TZOLVFileManagerExpandAttributes* attributes) {
    if (readOnly_) return false;
    if (!files) return true;
    // Sorts the caller's own list in place, so the caller sees the new order too.
    if (options & psaoSortItems) SortLogically(files);
    if (options & psaoNoThreading) {
        TVUXStringList expanded;
        {
            ContentScope lock(this);
            TZOLVPlaylistStorageFileAddingHelper receiver(&expanded);
            if (TZOLVFileManager* fm = ManagerIfAny()) {
                fm->AddObjects(files, &receiver, attributes);
            } else {
                for (Integer i = 0; i < files->Count(); ++i)
                    expanded.Add(files->GetString(i), nullptr, files->GetInterface(i));
            }
            // The sort option is dropped because the given files were sorted above and the manager
            // was told through SortChildren to sort what it expands. Sorting again would mix the
            // contents of different folders.
            AddNoExpand(&expanded, options & ~psaoSortItems, index);
        }
        return true;
    }
    // Returns before the entries are in the list; true means here that the work was started.
    TZOLVPlaylistStorageAsyncFileAddingTask::Start(this, options, attributes, index, files);
    return true;
}

bool TZOLVPlaylistStorage::AddNoExpand(const UnicodeString& file, TZOLVPlaylistStorageAddingOptions options,
                                       Integer index) {
    TVUXStringList files;
    files.Add(file);
    return AddNoExpand(&files, options, index);
}

bool TZOLVPlaylistStorage::AddNoExpand(TVUXStringList* files, TZOLVPlaylistStorageAddingOptions options,
                                       Integer index) {
    if (readOnly_ || !files || files->Count() == 0) return false;
    TZOLVPlaylistItem* first = nullptr;
    bool wasEmpty = false;
    {
        ContentScope lock(this);
        ContentNeeded();
        // A running scan goes through the same entries, so it is stopped before the list changes.
        ScanStop();
        wasEmpty = items_->Count() == 0;
        if (options & psaoSortItems) SortLogically(files);
        {
            StateScope state(this);
            TVUXList queued;
            Reserve(items_.get(), items_->Count() + files->Count());
            struct Appending {
                bool& flag;
                ~Appending() { flag = false; }
            } appending{appending_};
            // While this is set, DoItemListChanged and DoChanged keep the partial state, so
            // validation can take the old entries as done and work on the added ones. An insertion
            // before the end shifts later entries and needs the whole pass.
            appending_ = index < 0 || index >= items_->Count();
            for (Integer i = 0; i < files->Count(); ++i) {
                TNUQCustomFileInfo* info = nullptr;
                ComPtr<INUQFileInfo> keeper;
                if (ComPtr<IUnknown> intf = files->GetInterface(i))
                    if (SUCCEEDED(
                            intf->QueryInterface(INUQFileInfo::IID, reinterpret_cast<void**>(&keeper))) &&
                        keeper)
                        info = keeper->GetData();
                TZOLVPlaylistItem* entry = InternalAddItem(files->GetString(i), info, index);
                if (!first) first = entry;
                if (options & psaoAddInQueue) queued.Add(entry);
                // Keeps the files in their order when inserting: with index 3 two files go to 3
                // and 4. A negative index is passed on unchanged, so with -1 each file goes to the
                // end.
                if (index >= 0) ++index;
            }
            if ((options & psaoAddInQueue) && owner_) owner_->DoAddInQueue(&queued);
            CheckAutoName();
            state_ |= pssRescanNeeded;
        }
        // Done after the state scope has closed, since StateUnlock puts back the focus from before
        // the addition and would undo this one.
        if ((options & psaoFocusFirstAdded) && first) first->SetCursorTo();
    }
    // Runs after the content lock has ended, when groups, rows and playback numbers are ready.
    // Listeners have been notified by then and may have removed the entry, which is why it is
    // checked again.
    if ((options & psaoStartPlayback) && owner_) {
        if (wasEmpty)
            owner_->DoStartPlayback(this);
        else if (IsValid(first))
            owner_->DoStartPlayback(first);
    }
    return true;
}

bool TZOLVPlaylistStorage::AddURL(const UnicodeString& address, const UnicodeString& title) {
    if (!IsUrlFileName(address)) return false;
    // The title travels with the address as file information, and InternalAddItem copies it into
    // the new entry before it sets the name.
    auto keeper = ComPtr<INUQFileInfo>(new TNUQFileInfoKeeper());
    keeper->GetData()->SetString(fisTitle, title);
    keeper->GetData()->SetFileName(address);
    TVUXStringList files;
    files.Add(address, nullptr, keeper);
    return AddNoExpand(&files, 0, -1);
}

TZOLVPlaylistItem* TZOLVPlaylistStorage::InternalAddItem(const UnicodeString& fileName,
                                                         TNUQCustomFileInfo* info, Integer index) {
    auto entry = std::make_unique<TZOLVPlaylistItem>(this);
    if (info) entry->Assign(info);
    // Set after Assign, so the name from the list wins over the one in the file information.
    entry->SetFileName(fileName);
    const Integer count = items_->Count();
    // Turns the index into a real place: below -1 means a random one, and -1 or a value past the
    // end means the end. Example: with 5 entries, -1 and 9 both become 5.
    if (index < -1)
        index = count > 0 ? Random(count) : 0;
    else if (index == -1 || index > count)
        index = count;
    TZOLVPlaylistItem* r = entry.release();
    // From here the list owns the entry, so the pointer is released just before.
    items_->Insert(index, r);
    return r;
}

void TZOLVPlaylistStorage::CheckAutoName() {
    if (!settings_->GetSetting(psbAutoName)) return;
    UnicodeString name;
    GenerateAutoName(name);
    SetName(name);
    // SetName has just judged the bit by the new name, and a name without the prefix switched it
    // off. It is set again, so that later additions can still rename a playlist whose name was
    // made automatically.
    settings_->SetSetting(psbAutoName, true);
}

void TZOLVPlaylistStorage::GenerateAutoName(UnicodeString& name) {
    name = name_;
    if (items_->Count() == 0) return;
    UnicodeString candidate, folder;
    if (CalcCommonPath(folder))
        candidate = GeneratePlaylistName(folder);
    else
        candidate = GeneratePlaylistName(items_->First()->GetFileName());
    if (!candidate.empty()) name = candidate;
}

// The result starts with the prefix that UpdateAutoNameBit looks for, so a playlist named this way
// is renamed from its contents once entries are added.
UnicodeString TZOLVPlaylistStorage::GenerateAutomaticName() {
    return AutoNamePrefix + FormatDateTime(u"hh-nn-ss", Now());
}

// A playlist file lends its own name, a folder or a name that is not a known audio file goes
// through WideExtractDirName, and an audio file through WideExtractFileDirName. A part of a
// container gives nothing, and an empty result falls back to the name made from the time.
UnicodeString TZOLVPlaylistStorage::GeneratePlaylistName(const UnicodeString& fileName) {
    UnicodeString r;
    const UnicodeString ext = WideExtractFileExt(fileName);
    if (!ext.empty() && WideIsOurFile(KnownExts({ffcPlaylist}), fileName)) {
        r = WideExtractFileNameWithoutExt(fileName);
    } else if (zolvpls::IsVirtualFileAddress(fileName)) {
        r.clear();
    } else if (fileName.empty() || fileName.back() == u'/' || fileName.back() == u'\\' || ext.empty() ||
               !WideIsOurFile(KnownExts({ffcAudio}), fileName)) {
        r = WideExtractDirName(fileName);
    } else {
        r = WideExtractFileDirName(fileName);
    }
    return r.empty() ? GenerateAutomaticName() : r;
}

// --- Deleting

void TZOLVPlaylistStorage::Delete(const std::function<bool(TZOLVPlaylistItem*)>& filter, bool physically) {
    if (readOnly_) return;
    ContentNeeded();
    // DoItemListChanged forgets the sort template with each change of the list. Removing entries
    // leaves the others in order, so the template still holds and is put back at the end.
    const UnicodeString sortTemplate = sortTemplate_;
    TVUXStringList files;
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        if (filter(entry)) files.Add(entry->GetFileName(), entry);
    }
    if (files.Count() > 0) DoDelete(&files, physically);
    sortTemplate_ = sortTemplate;
}

void TZOLVPlaylistStorage::DoDelete(TVUXStringList* files, bool physically) {
    if (readOnly_ || !files || files->Count() == 0) return;
    // The owner can refuse the whole deletion by returning false. It also gets the list itself,
    // whose count is therefore looked at again before files are removed physically.
    if (owner_ && !owner_->DoDelete(this, files, physically)) return;
    bool restart = false;
    {
        StateScope state(this);
        ScanStop();
        if (TZOLVPlaylistItem* playing = GetPlayingItem())
            if (files->IndexOfObject(playing) >= 0 && owner_)
                owner_->DoDeletePlayingItem(physically, playing, restart);
        // One pass: mark the doomed entries, then pack the list.
        std::vector<bool> doomed(items_->Count(), false);
        // Maps each entry to its index, so finding the doomed ones takes one lookup each instead
        // of a search of the list. The objects in files are compared as pointers and not followed,
        // and unknown ones are skipped.
        std::unordered_map<TObject*, Integer> position;
        position.reserve(items_->Count());
        for (Integer i = 0; i < items_->Count(); ++i)
            position.emplace(items_->GetItem(i), i);
        Integer& focusIndex = state.State().Info.FirstItemAbsoluteIndex;
        const Integer savedFocus = focusIndex;
        for (Integer i = files->Count() - 1; i >= 0; --i) {
            auto it = position.find(files->GetObject(i));
            // An entry named twice in files is counted once, or the focus index below would move
            // too far.
            if (it == position.end() || doomed[it->second]) continue;
            doomed[it->second] = true;
            // The remembered focus moves up by the entries removed before it. Example: with focus
            // at 10 and entries 3, 7 and 10 deleted it becomes 8, the new place of the old entry
            // 11, which StateUnlock then focuses.
            if (savedFocus >= 0 && it->second < savedFocus) --focusIndex;
        }
        for (Integer i = items_->Count() - 1; i >= 0; --i) {
            if (!doomed[i]) continue;
            TZOLVPlaylistItem* entry = items_->GetItem(i);
            // Cleared directly, because the entry's destructor would otherwise go through
            // SetFocusedObject and report a change of focus, although StateUnlock is about to
            // choose a new one.
            if (focusedObject_ == entry) focusedObject_ = nullptr;
            // The owning list frees it; its destructor tells the owner (the queue drops it).
            items_->Put(i, nullptr);
        }
        items_->Pack();
        DoItemListChanged(nullptr);
    }
    if (physically && files->Count() > 0) {
        // Only real files go to the Trash: never addresses or parts of containers.
        TVUXStringList real;
        for (Integer i = 0; i < files->Count(); ++i) {
            const UnicodeString name = files->GetString(i);
            if (!IsUrlFileName(name) && !zolvpls::IsVirtualFileAddress(name)) real.Add(name);
        }
        if (real.Count() > 0) AsyncPhysicallyRemoveFiles(&real);
    }
    // Playback starts again after the state scope has closed, when the remaining entries have
    // their new playback numbers.
    if (restart && owner_) owner_->DoStartPlayback(this);
}

void TZOLVPlaylistStorage::DeleteItem(TZOLVPlaylistItem* entry, bool physically) {
    if (!IsValid(entry)) return;
    Delete([entry](TZOLVPlaylistItem* e) { return e == entry; }, physically);
}

void TZOLVPlaylistStorage::DeleteAll() {
    if (readOnly_) return;
    StateScope state(this);
    ContentNeeded();
    InternalClear();
}

void TZOLVPlaylistStorage::DeleteSelected(bool physically) {
    Delete(&TZOLVPlaylistStorageRemovingHelper::FilterDeleteSelected, physically);
}

void TZOLVPlaylistStorage::DeleteNonActive(bool physically) {
    Delete(&TZOLVPlaylistStorageRemovingHelper::FilterDeleteNonActive, physically);
}

void TZOLVPlaylistStorage::DeleteNonExists() {
    Delete(&TZOLVPlaylistStorageRemovingHelper::FilterDeleteNonExists);
}

void TZOLVPlaylistStorage::DeleteNonSelected() {
    Delete(&TZOLVPlaylistStorageRemovingHelper::FilterDeleteNonSelected);
}

void TZOLVPlaylistStorage::DeleteDuplicates() {
    TZOLVPlaylistStorageRemovingHelper helper;
    Delete([&helper](TZOLVPlaylistItem* e) { return helper.FilterDeleteDuplicates(e); });
}

void TZOLVPlaylistStorage::InternalRemoveItem(TZOLVPlaylistItem* entry) {
    // The owner is told while the entry is still in the list and can be asked for its place there.
    if (owner_) owner_->DoDeleteItem(entry);
    items_->Extract(entry);
}

// Drops the users of the entries before the entries: the owner stops the playing one, then focus,
// visible rows and groups let go, and the item list frees them last. In another order the visible
// list or a group would point to freed entries.
void TZOLVPlaylistStorage::InternalClear() {
    ContentScope lock(this);
    ScanStop();
    if (owner_) {
        if (TZOLVPlaylistItem* playing = GetPlayingItem()) {
            bool restart = false;
            owner_->DoDeletePlayingItem(false, playing, restart);
        }
        owner_->DoDeleteAll(this);
    }
    focusedObject_ = nullptr;
    ClearVisibleItems();
    groups_->Clear();
    items_->Clear();
}

void TZOLVPlaylistStorage::ClearVisibleItems() {
    visibleItems_->Clear();
}

// --- Order

void TZOLVPlaylistStorage::MoveItems(Integer index, TZOLVPlaylistItems* entries) {
    // The index refers to the list before the move and may equal the count, which means the end.
    // Entries that belong to another playlist are left out.
    if (readOnly_ || index < 0 || index > items_->Count() || !entries) return;
    ScanStop();
    StateScope state(this);
    std::vector<TZOLVPlaylistItem*> moved;
    for (Integer i = 0; i < entries->Count(); ++i)
        if (IsValid(entries->GetItem(i))) moved.push_back(entries->GetItem(i));
    std::unordered_map<TZOLVPlaylistItem*, bool> isMoved;
    for (auto* e : moved)
        isMoved[e] = true;
    std::vector<void*> order;
    order.reserve(items_->Count());
    const Integer count = items_->Count();
    // Runs one step past the last entry so that an index equal to the count is met too. Example:
    // moving A and C to index 4 in A B C D E gives B D A C E.
    for (Integer i = 0; i <= count; ++i) {
        if (i == index)
            for (auto* e : moved)
                order.push_back(e);
        if (i < count && !isMoved.count(items_->GetItem(i))) order.push_back(items_->GetItem(i));
    }
    void** list = items_->List();
    for (std::size_t i = 0; i < order.size(); ++i)
        list[i] = order[i];
    // The pointers were written straight into the list's array, which the list does not notice, so
    // the change is reported by hand.
    DoItemListChanged(nullptr);
    Changed(pscVisibleItems);
}

void TZOLVPlaylistStorage::DoChangeItemPosition(TZOLVPlaylistItem* entry, Integer index) {
    if (readOnly_ || !IsValid(entry) || items_->Count() == 0) return;
    // A place out of range means the nearest end: in a list of 5, index 9 becomes 4 and -3 becomes
    // 0.
    index = std::clamp(index, 0, items_->Count() - 1);
    const Integer current = entry->GetAbsoluteIndex();
    if (current == index) return;
    StateScope state(this);
    items_->ChangePlace(current, index);
    DoItemListChanged(nullptr);
}

// The common frame for reordering. The sorter works on the list's raw array and must leave the
// same pointers in it, just in another order: a lost one would never be freed and a doubled one
// would be freed twice.
void TZOLVPlaylistStorage::InternalSort(const std::function<void()>& sorter) {
    if (readOnly_) return;
    ContentNeeded();
    StateScope state(this);
    ScanStop();
    sorter();
    DoItemListChanged(nullptr);
    LosePartial();
    state_ |= pssRegroupNeeded;
}

void TZOLVPlaylistStorage::Sort(const TVUXListCompareMethod& compare, void* data) {
    InternalSort([&] { ListSort(items_->List(), items_->Count(), compare, data); });
}

void TZOLVPlaylistStorage::SortByTemplate(const UnicodeString& sortTemplate) {
    if (readOnly_) return;
    if (!sortTemplate.empty()) {
        TZOLVPlaylistStorageSortByTemplateHelper helper(this);
        helper.Initialize(sortTemplate);
        Sort(
            [&helper](void* a, void* b, void*) {
                return helper.CompareByTemplate(static_cast<TZOLVPlaylistItem*>(a),
                                                static_cast<TZOLVPlaylistItem*>(b));
            },
            nullptr);
    }
    // Stored after the sort, because DoItemListChanged clears the template during it. An empty
    // template leaves the order alone and just forgets how the list was sorted.
    sortTemplate_ = sortTemplate;
}

void TZOLVPlaylistStorage::SortInvert() {
    InternalSort([&] { std::reverse(items_->List(), items_->List() + items_->Count()); });
}

void TZOLVPlaylistStorage::SortRandomize() {
    InternalSort([&] {
        void** list = items_->List();
        // A Fisher-Yates shuffle: the entry at i changes places with one from 0 to i, itself
        // included. Leaving i out of the draw would make some orders impossible.
        for (Integer i = items_->Count() - 1; i > 0; --i)
            std::swap(list[i], list[Random(i + 1)]);
    });
}

// --- Groups and visibility

void TZOLVPlaylistStorage::Regroup() {
    ContentScope lock(this);
    // New groups can change which entries are shown anywhere in the list, so the visible rows have
    // to be built as a whole.
    visibleFull_ = true;
    if (!settings_->GetGroupSettings(psbGroupMode)) {
        groups_->Clear();
    } else if (settings_->GetGroupSettings(psbMergeGroups)) {
        TZOLVPlaylistStorageGroupHelper::RegroupMergeMode(this);
    } else {
        TZOLVPlaylistStorageGroupHelper::RegroupFreeMode(this);
    }
    Changed(pscVisibleItems);
}

void TZOLVPlaylistStorage::UpdateItemsGroup() {
    if (!(state_ & pssRegroupNeeded)) return;
    state_ &= ~pssRegroupNeeded;
    Regroup();
}

void TZOLVPlaylistStorage::MergeGroup(TZOLVPlaylistGroup* group) {
    if (readOnly_ || (group && !IsValid(group))) return;
    ContentScope lock(this);
    LosePartial();
    if (!group) {
        TZOLVPlaylistStorageGroupHelper::RegroupMergeMode(this);
        Changed(pscVisibleItems);
        return;
    }
    bool moved = false;
    for (Integer i = 0; i < groups_->Count(); ++i) {
        TZOLVPlaylistGroup* other = groups_->GetItem(i);
        if (other == group || !WideSameText(other->Title(), group->Title())) continue;
        // Goes backwards because MoveToGroup takes the entry out of the list being walked.
        for (Integer j = other->Items()->Count() - 1; j >= 0; --j) {
            TZOLVPlaylistStorageGroupHelper::MoveToGroup(other->Items()->GetItem(j), group);
            moved = true;
        }
    }
    if (moved) {
        // The groups that gave up their entries are empty now and are dropped first; the entries
        // are then put in the order of the groups that remain.
        groups_->ValidateState();
        TZOLVPlaylistStorageGroupHelper::ReorderItems(this);
    }
}

void TZOLVPlaylistStorage::ChangeListState(TZOLVPlaylistStorageStates states) {
    state_ |= states;
    ValidateListState(false);
}

// Brings groups and visible rows up to date if a state bit asks for it. Without force it does
// nothing while the content is locked, because the outermost ContentUnlock calls it with force
// later.
void TZOLVPlaylistStorage::ValidateListState(bool force) {
    if (!force && GetIsContentLocked()) return;
    // Regrouping reports list changes that lead back here; the bit ends that loop. The destructor
    // sets the same bit to shut validation off for good.
    if (state_ & pssValidating) return;
    if (!(state_ & (pssRegroupNeeded | pssUpdateVisibleItemsNeeded))) return;
    state_ |= pssValidating;
    struct Clear {
        TZOLVPlaylistStorage* s;
        ~Clear() { s->state_ &= ~pssValidating; }
    } clear{this};
    // Declared after the guard that clears pssValidating, so it ends first: the validation that
    // its unlock asks for still finds the bit set and returns at once.
    StateScope state(this);
    // Read before the update, because rebuilding the groups sets visibleFull_ and it is cleared
    // again below.
    const bool visibleFull = visibleFull_;
    const bool partial = ValidatePartially();
    if (!partial) {
        UpdateItemsGroup();
        UpdateItemsVisibility();
    }
    state_ &= ~(pssUpdateVisibleItemsNeeded | pssRegroupNeeded);
    // Valid as a whole again: from here on only what changes needs redoing.
    partial_ = true;
    visibleFull_ = false;
    validatedCount_ = items_->Count();
    touchedFrom_ = touchedTo_ = 0;
    // Entries appended or changed in place leave the other entries' lines and order numbers.
    partialNotice_ = partial && !visibleFull;
    // From above to marks that ValidatePartially took one of its whole-row ways out and recorded
    // no range. An empty range has both equal and adds nothing to what is pending.
    if (partialNotice_ && validatedFrom_ > validatedTo_) {
        // Redone as a whole after all: so are the rows of the visible entries.
        visiblePendingWhole_ = true;
    } else if (partialNotice_) {
        WidenStorageRange(visiblePendingFrom_, visiblePendingTo_, validatedFrom_, validatedTo_);
    }
    Changed(pscVisibleItems);
    partialNotice_ = false;
}

// Runs update on entries that change in place, such as new tags, and records [from, to) so that
// just these are grouped and shown anew. The range is cut to the list, and an empty one runs
// update without the in-place mark.
void TZOLVPlaylistStorage::UpdateInPlace(Integer from, Integer to, const std::function<void()>& update) {
    ContentScope lock(this);
    // Declared after the content lock, so the flag is cleared before the unlock starts the
    // validation.
    struct Touching {
        bool& flag;
        ~Touching() { flag = false; }
    } touching{touching_};
    from = std::max<Integer>(from, 0);
    to = std::min(to, items_->Count());
    if (from < to) {
        WidenStorageRange(touchedFrom_, touchedTo_, from, to);
        touching_ = true;
    }
    update();
}

// Tries to redo just the entries touched or appended since the last validation. False means that
// nothing was done and the caller must do the whole; true means that groups and visible rows are
// right, whether by range or by a full rebuild of the rows.
bool TZOLVPlaylistStorage::ValidatePartially() {
    // Unknown until the exact path below records its range.
    validatedFrom_ = 1;
    validatedTo_ = 0;
    const Integer count = items_->Count();
    // The short way needs a list that was valid as a whole, has lost no entries since, and was
    // touched just in its old part. The appended part is recognised by the grown count.
    if (!partial_ || validatedCount_ > count || touchedTo_ > validatedCount_) return false;
    const bool grouping = settings_->GetGroupSettings(psbGroupMode);
    if (grouping) {
        // When groups are merged, an entry can join a group far away and pull the order with it,
        // so a range is not enough.
        if (settings_->GetGroupSettings(psbMergeGroups)) return false;
        const UnicodeString& groupTemplate = settings_->GetGroupFormatLine();
        if (groupTemplate.empty() || groupTemplate != groupKeyTemplate_) return false;
    } else if (groups_->Count() > 0) {
        return false;
    }
    // Starts as the empty range at the end and takes in touched and appended entries. Example: 100
    // valid entries, [10, 12) touched and 3 appended give [10, 103); without the touched ones it
    // is [100, 103).
    Integer from = count, to = count;
    if (touchedFrom_ < touchedTo_) {
        from = touchedFrom_;
        to = touchedTo_;
    }
    if (validatedCount_ < count) {
        from = std::min(from, validatedCount_);
        to = count;
    }
    if (state_ & pssRegroupNeeded) {
        state_ &= ~pssRegroupNeeded;
        if (grouping) TZOLVPlaylistStorageGroupHelper::RegroupFreeModeRange(this, from, to);
    }
    if (visibleFull_) {
        UpdateItemsVisibility();
        return true;
    }
    // Only the entries [from, to) can have changed their visibility: their old visible rows are
    // replaced by the new ones. Entries appended since are in no row yet.
    from = std::clamp<Integer>(from, 0, count);
    to = std::clamp<Integer>(to, from, count);
    Integer at = 0;
    // Looks back for the nearest visible entry before the range; the new rows go right after its
    // row. With none before it, at stays 0 and they go to the top.
    for (Integer i = from - 1; i >= 0; --i)
        if (TZOLVPlaylistItem* entry = items_->GetItem(i); entry->GetFlag(pifVisible)) {
            // Where every group is expanded the row is the entry's own index; after an append
            // it is the last row.
            if (visibleItems_->GetItem(i) == entry)
                at = i + 1;
            else if (visibleItems_->Last() == entry)
                at = visibleItems_->Count();
            else
                at = visibleItems_->IndexOf(entry) + 1;
            // IndexOf gave -1: the entry is marked visible but has no row. The rows cannot be
            // trusted then and are rebuilt as a whole.
            if (at == 0) return UpdateItemsVisibility(), true;
            break;
        }
    Integer removed = 0;
    std::vector<void*> rows;
    for (Integer i = from; i < to; ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        // Counts the rows that the range held before, and must read the flag before the next lines
        // overwrite it.
        if (i < validatedCount_ && entry->GetFlag(pifVisible)) ++removed;
        const bool visible = !entry->GetGroup() || entry->GetGroup()->GetExpanded();
        entry->SetFlag(pifVisible, visible);
        if (visible) rows.push_back(entry);
    }
    const Integer old = visibleItems_->Count();
    if (at + removed > old) return UpdateItemsVisibility(), true;
    const Integer added = Integer(rows.size());
    // Example: 100 rows, at 10, 2 removed and 1 added make 99. The 88 rows from 12 on move to 11,
    // and the new row goes to 10.
    const Integer total = old - removed + added;
    if (total > old) {
        Reserve(visibleItems_.get(), total);
        visibleItems_->SetCount(total);
    }
    // Fetched after the list has grown, since growing can move its array.
    void** list = visibleItems_->List();
    std::memmove(list + at + added, list + at + removed, std::size_t(old - at - removed) * sizeof(void*));
    std::copy(rows.begin(), rows.end(), list + at);
    // A shorter list is cut after the move, or the last rows would be lost before they were copied
    // down.
    if (total < old) visibleItems_->SetCount(total);
    validatedFrom_ = from;
    validatedTo_ = to;
    return true;
}

// Rebuilds the rows from nothing: an entry is shown when it has no group or its group is expanded.
// Rows keep the order of the playlist.
void TZOLVPlaylistStorage::UpdateItemsVisibility() {
    visibleItems_->Clear();
    visibleItems_->SetCapacity(items_->Count());
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        const bool visible = !entry->GetGroup() || entry->GetGroup()->GetExpanded();
        entry->SetFlag(pifVisible, visible);
        if (visible) visibleItems_->Add(entry);
    }
}

void TZOLVPlaylistStorage::DoGroupExpanded() {
    visibleFull_ = true;
    // While a validation runs, the rows are built after the groups anyway, so a group that opens
    // or closes then needs no further request.
    if (!(state_ & pssValidating)) ChangeListState(pssUpdateVisibleItemsNeeded);
}

void TZOLVPlaylistStorage::DoItemListChanged(TObject*) {
    if (state_ & pssDestroying) return;
    // The list may no longer be in the order of the template. Callers that keep or make that
    // order, Delete and SortByTemplate, set the template after this.
    sortTemplate_.clear();
    if (!appending_) LosePartial();
    if (!(state_ & pssValidating)) ChangeListState(pssRegroupNeeded | pssUpdateVisibleItemsNeeded);
    Changed(pscStatistic);
}

// --- Selection, focus, switches, marks

void TZOLVPlaylistStorage::Select(TZOLVPlaylistSelectionMode mode) {
    NotificationScope lock(this);
    ContentNeeded();
    items_->Select(mode);
}

void TZOLVPlaylistStorage::GetSelection(TZOLVPlaylistItems* list) {
    for (Integer i = 0; i < items_->Count(); ++i)
        if (items_->GetItem(i)->GetSelected()) list->Add(items_->GetItem(i));
}

void TZOLVPlaylistStorage::SetFocusedObject(TObject* object) {
    if (object == focusedObject_) return;
    if (object) {
        auto* entry = dynamic_cast<TZOLVPlaylistItem*>(object);
        auto* group = dynamic_cast<TZOLVPlaylistGroup*>(object);
        // An object that is neither an entry nor a group of this playlist is ignored, and the
        // focus stays where it was.
        if (!(entry && IsValid(entry)) && !(group && IsValid(group))) return;
    }
    focusedObject_ = object;
    Changed(pscFocus);
}

void TZOLVPlaylistStorage::GetFocusedObjectInfo(TZOLVPlaylistStorageFocusedObjectInfo& info) const {
    info.Reset();
    info.FocusedObject = focusedObject_;
    if (!focusedObject_) return;
    if (auto* group = dynamic_cast<TZOLVPlaylistGroup*>(focusedObject_)) {
        info.FocusedGroup = group;
        // For a group the first entry stands in, so StateUnlock has an entry and an index to fall
        // back on if the group does not survive the edit.
        info.FirstItem = group->Items()->First();
        info.Selected = group->GetSelected();
    } else if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(focusedObject_)) {
        info.FocusedItem = entry;
        info.FirstItem = entry;
        info.Selected = entry->GetSelected();
    }
    if (info.FirstItem) info.FirstItemAbsoluteIndex = info.FirstItem->GetAbsoluteIndex();
}

// Stops as soon as both states have been seen. When no entry qualifies, both results stay false.
void TZOLVPlaylistStorage::SwitchStateQuery(bool selectedOnly, bool& anyOn, bool& anyOff) {
    anyOn = anyOff = false;
    for (Integer i = 0; i < items_->Count() && !(anyOn && anyOff); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        if (selectedOnly && !entry->GetSelected()) continue;
        (entry->GetFlag(pifSwitchedOn) ? anyOn : anyOff) = true;
    }
}

void TZOLVPlaylistStorage::SwitchStateSet(bool value, bool selectedOnly) {
    NotificationScope lock(this);
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        if (!selectedOnly || entry->GetSelected()) entry->SetFlag(pifSwitchedOn, value);
    }
    Changed(pscTrackInfo | pscSwitch);
}

void TZOLVPlaylistStorage::MarkSetToSelected(float mark) {
    for (Integer i = 0; i < items_->Count(); ++i)
        if (items_->GetItem(i)->GetSelected()) items_->GetItem(i)->SetMark(mark);
}

void TZOLVPlaylistStorage::FileMarkChanged() {
    for (Integer i = 0; i < items_->Count(); ++i)
        items_->GetItem(i)->SetCachedMark(-1.0f, false);
    InternalProcessFileMarkChanges();
}

void TZOLVPlaylistStorage::FileMarkChanged(const UnicodeString& fileName, Cardinal hash, float mark) {
    // Zero or less means that the user's mark was taken away. The cache then gets -1 and the
    // automatic flag, so the next GetMark asks again. Example: 3.5 is cached as it is, while 0 is
    // cached as -1.
    const float stored = mark <= 0 ? -1.0f : mark;
    bool changed = false;
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        // Exact comparison: distinct files may differ only in case.
        if (entry->GetFileNameHash() != hash || entry->GetFileName() != fileName) continue;
        if (!entry->GetMarkIsAutoSetCached() && entry->GetCachedMark() == stored) continue;
        entry->SetCachedMark(stored, stored < 0);
        changed = true;
    }
    if (changed) InternalProcessFileMarkChanges();
}

void TZOLVPlaylistStorage::InternalProcessFileMarkChanges() {
    const UnicodeString& group = settings_->GetGroupFormatLine();
    if (WidePos(u"%M", group) > 0 || WidePos(u"%R", group) > 0) {
        LosePartial();
        state_ |= pssRegroupNeeded;
        // Group keys made from the old marks are out of date. The emptied template no longer
        // equals the current one, which also keeps ValidatePartially off its short way.
        groupKeyTemplate_.clear();
    }
    Changed(pscTrackInfo);
}

// --- Playback order

void TZOLVPlaylistStorage::UpdatePlaybackQueueIndexes(bool reset, bool playingFirst) {
    // Regrouping can reorder the entries, so a pending one is done before the numbers are given
    // out. pssValidating is set around it to keep the list changes it reports from starting a
    // validation of their own.
    if ((state_ & pssRegroupNeeded) && !(state_ & pssValidating)) {
        state_ |= pssValidating;
        UpdateItemsGroup();
        state_ &= ~pssValidating;
    }
    if (shuffled_) {
        // A shuffled order cannot be continued by counting on, so -1 tells AppendToPlaybackQueue
        // to refuse.
        orderCount_ = -1;
        TZOLVPlaylistStoragePlaybackQueueHelper::BuildIndexesForShuffleMode(items_.get(), playbackCursor_,
                                                                            reset, playingFirst);
    } else {
        RememberPlaybackQueue(TZOLVPlaylistStoragePlaybackQueueHelper::BuildIndexesForNormalMode(
            items_.get(), playbackCursor_));
    }
}

// Notes how many entries are numbered, which number comes next and where the cursor was, so that a
// later append can go on from there. An order that is not stable is noted as -1 and will be built
// anew.
void TZOLVPlaylistStorage::RememberPlaybackQueue(bool stable) {
    const Integer count = items_->Count();
    orderCount_ = stable ? count : -1;
    orderNext_ = count > 0 ? items_->Last()->GetPlaybackIndex() + 1 : 0;
    orderCursor_ = playbackCursor_;
}

// Numbers just the entries added since the last whole build. It returns false, with nothing
// changed, if the mode, the count or the cursor no longer fits what was remembered or a new entry
// already has a number; Changed then builds the whole order.
bool TZOLVPlaylistStorage::AppendToPlaybackQueue() {
    const Integer count = items_->Count();
    if (shuffled_ || orderCount_ < 0 || orderCount_ > count || playbackCursor_ != orderCursor_) return false;
    for (Integer i = orderCount_; i < count; ++i)
        if (items_->GetItem(i)->GetPlaybackIndex() != -1) return false;
    // A whole build numbers appended entries on from the last one; a cursor past the end of
    // the order moves past the end again.
    Integer next = orderNext_;
    // Example: 3 entries numbered 0 to 2 and 2 appended: these get 3 and 4, and orderNext_ becomes
    // 5. A cursor at 3, past the old end, moves to 5, so it does not land on the first new entry.
    for (Integer i = orderCount_; i < count; ++i)
        items_->GetItem(i)->SetPlaybackIndex(next++);
    if (playbackCursor_ >= orderNext_) playbackCursor_ = count;
    orderCount_ = count;
    orderNext_ = next;
    orderCursor_ = playbackCursor_;
    return true;
}

void TZOLVPlaylistStorage::SetPlaybackQueueShuffled(bool value) {
    if (value == shuffled_) return;
    shuffled_ = value;
    UpdatePlaybackQueueIndexes(true, true);
}

void TZOLVPlaylistStorage::SetPlaybackCursor(Integer index) {
    if (index < -1) index = -1;
    if (playbackCursor_ == index) return;
    playbackCursor_ = index;
    Changed(pscPlaybackCursor);
}

TZOLVPlaylistItem* TZOLVPlaylistStorage::GetPlayingItem() const {
    return playbackCursor_ < 0 ? nullptr : items_->GetByPlaybackQueueIndex(playbackCursor_);
}

Integer TZOLVPlaylistStorage::GetPlayingItemIndex() const {
    TZOLVPlaylistItem* entry = GetPlayingItem();
    return entry ? entry->GetAbsoluteIndex() : -1;
}

void TZOLVPlaylistStorage::SetPlayingItem(TZOLVPlaylistItem* entry) {
    SetPlaybackCursor(IsValid(entry) ? entry->GetPlaybackIndex() : -1);
}

void TZOLVPlaylistStorage::SetPlayingItemIndex(Integer index) {
    SetPlayingItem(items_->GetItem(index));
}

TZOLVPlaylistItem* TZOLVPlaylistStorage::FindNext(TZOLVPlaylistItem* entry,
                                                  TZOLVPlaylistNextTrackSearchMode mode, bool forward) {
    ContentNeeded();
    // While the content is locked, added or moved entries have not been renumbered yet, so the
    // order is built here before it is searched.
    if (GetIsContentLocked()) UpdatePlaybackQueueIndexes(false, true);
    Integer start = -1;
    switch (mode) {
    case ntsmNextAfterItem:
        if (!IsValid(entry)) return nullptr;
        start = entry->GetPlaybackIndex();
        break;
    case ntsmNextAfterCursor:
        start = playbackCursor_;
        break;
    case ntsmGetFirst:
        // The search begins one step beyond start: forwards -1 leads to number 0, and backwards
        // the large value lies above the numbers in use, so the highest one is found.
        start = forward ? -1 : 0x3FFFFFFF;
        // Starting from the beginning in shuffle mode draws a new order, so each round plays
        // differently.
        if (forward && shuffled_) UpdatePlaybackQueueIndexes(true, false);
        break;
    }
    return forward ? items_->GetNextInPlaybackQueue(start) : items_->GetPrevInPlaybackQueue(start);
}

void TZOLVPlaylistStorage::NotifyPlayableItemChanged(IZOLVPlaybackQueueItemEx* queueItem) {
    if (!queueItem) return;
    TZOLVPlaylistItem* entry = queueItem->GetItem();
    if (!IsValid(entry)) return;
    // The entry was started from outside this playlist's own shuffled order. If nothing is left
    // after the cursor, a new round is built first; then the order is adjusted to the entry, and
    // the cursor is set from its number.
    if (!queueItem->CheckOwner(this) && shuffled_) {
        if (entry != GetPlayingItem() && !items_->GetNextInPlaybackQueue(playbackCursor_)) {
            SetPlaybackCursor(-1);
            UpdatePlaybackQueueIndexes(true, true);
        }
        TZOLVPlaylistStoragePlaybackQueueHelper::ReindexCursorInShuffleMode(items_.get(), playbackCursor_,
                                                                            entry);
    }
    SetPlaybackCursor(entry->GetPlaybackIndex());
}

// --- Queries

bool TZOLVPlaylistStorage::FindFile(const UnicodeString& fileName, TZOLVPlaylistItem*& entry) {
    ContentNeeded();
    entry = nullptr;
    // Exact comparison: distinct files may differ only in case.
    for (Integer i = 0; i < items_->Count(); ++i)
        if (items_->GetItem(i)->GetFileName() == fileName) {
            entry = items_->GetItem(i);
            return true;
        }
    return false;
}

void TZOLVPlaylistStorage::GetContentInfo(TZOLVPlaylistStorageContentInfoEx& info) {
    ContentNeeded();
    info.Reset();
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        const Int64 duration = entry->StreamInfo().Duration;
        const Int64 size = entry->GetFileSize();
        info.LongestDuration = std::max<UInt64>(info.LongestDuration, UInt64(duration));
        ++info.All.Count;
        info.All.Duration += duration;
        info.All.Size += size;
        if (entry->GetSelected()) {
            ++info.Selected.Count;
            info.Selected.Duration += duration;
            info.Selected.Size += size;
        }
    }
}

void TZOLVPlaylistStorage::CopySelectedToClipBoard() {
    TVUXStringList files;
    GetFiles(&files, gfoCheckExists | gfoCollapseVirtualFiles | gfoExcludeURL | gfoSelected);
    WideCopyFilesToClipBoard(&files);
}

void TZOLVPlaylistStorage::GetFiles(TVUXStringList* list, TZOLVPlaylistGetFilesOptions options) {
    if (!list) return;
    ContentNeeded();
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        UnicodeString name = entry->GetFileName();
        const bool url = IsUrlFileName(name);
        if ((options & gfoExcludeURL) && url) continue;
        if ((options & gfoSelected) && !entry->GetSelected()) continue;
        if ((options & gfoVisible) && !entry->GetFlag(pifVisible)) continue;
        if ((options & gfoCollapseVirtualFiles) && zolvpls::IsVirtualFileAddress(name)) {
            // Parts of one container become the container file, which is listed once: three tracks
            // of the same image give one name.
            name = zolvpls::GetAudioSource(name);
            if (list->IndexOf(name) >= 0) continue;
        }
        if ((options & gfoCheckExists) && !url) {
            const bool exists =
                (options & gfoCollapseVirtualFiles) ? WideFileExists(name) : FileExistsForManager(name);
            if (!exists) continue;
        }
        ComPtr<IUnknown> keeper;
        if (options & gfoFileInfo) {
            auto* k = new TNUQFileInfoKeeper();
            k->GetData()->Assign(entry);
            // The reference-counted pointer takes the new keeper over at once, and the list gets
            // it along with the name.
            keeper = ComPtr<IUnknown>(static_cast<INUQFileInfo*>(k));
        }
        list->Add(name, nullptr, keeper);
    }
}

// --- Rescan of tags

void TZOLVPlaylistStorage::Scan(Integer startIndex, bool onlyMissing) {
    // A scan is not started while entries are being edited or the playlist is going away.
    // ContentUnlock asks for it again through ValidateTagsDataState once the lock has ended.
    if ((state_ & pssRemoving) || GetIsContentLocked()) return;
    ScanStop();
    if (!onlyMissing)
        if (TZOLVFileManager* fm = ManagerIfAny()) fm->VirtualFileCache()->Flush();
    auto* task = new TZOLVPlaylistStorageTagsScanTask(onlyMissing, this, startIndex);
    scanTask_ = task->GetHandle();
    TaskDispatcher()->Add(task);
}

void TZOLVPlaylistStorage::ScanStop() {
    if (!scanTask_) return;
    // The scan was cut short, so the need for one is noted again and the next outermost
    // ContentUnlock can start a new one.
    state_ |= pssRescanNeeded;
    const TVUXTaskHandle task = scanTask_;
    // Cleared before the cancel, so a nested ScanStop finds no task and returns.
    scanTask_ = 0;
    TaskDispatcher()->Cancel(task, true);
}

void TZOLVPlaylistStorage::ScanBegin() {
    state_ |= pssScanning;
    scanProgress_ = 0;
    if (viewer_) viewer_->StorageScanning();
}

void TZOLVPlaylistStorage::ScanProgress(float percent) {
    scanProgress_ = percent;
    if (viewer_) viewer_->StorageScanning();
}

void TZOLVPlaylistStorage::ScanEnd(bool changed) {
    state_ &= ~pssScanning;
    if (changed) {
        // New tags can give an entry another group title, so the groups are looked at again by the
        // validation below.
        state_ |= pssRegroupNeeded;
        Changed(pscTrackInfo | pscStatistic);
    }
    if (viewer_) viewer_->StorageScanning();
    ValidateListState(false);
}

void TZOLVPlaylistStorage::ValidateTagsDataState() {
    // While rescans are held the bit stays set, so the scan is put off and not lost.
    if (!(state_ & pssRescanNeeded) || rescanHeld_) return;
    state_ &= ~pssRescanNeeded;
    if (PlaylistCommonSettings()->GetAutoScanPlaylists() && !scanTask_ && !(state_ & pssRemoving))
        Scan(0, true);
}

// --- Changes and locks

void TZOLVPlaylistStorage::Changed(TZOLVPlaylistStorageChanges changes) {
    // Collects changes and, when no lock is held, settles the playlist before telling the
    // listeners: modified mark first, then playback numbers, then group totals. Listeners thus see
    // finished data. NotificationUnlock calls this with 0 to deliver what has been collected.
    changes_ |= changes;
    // A change of rows outside a partial validation concerns the whole list, so range and append
    // shortcuts are ruled out for the coming notice.
    if ((changes & pscVisibleItems) && !partialNotice_) wholeVisibleChange_ = visiblePendingWhole_ = true;
    if (notificationLockCount_ > 0) return;
    if (changes_ & PlaylistModifyingChanges) SetModified(true);
    if (changes_ & pscVisibleItems) {
        // After appends and changes in place only the new entries need numbers: the changed
        // ones dropped their lines themselves.
        if (wholeVisibleChange_ || !AppendToPlaybackQueue()) {
            items_->FlushFormattingCache();
            UpdatePlaybackQueueIndexes(false, true);
        }
        wholeVisibleChange_ = false;
    }
    if (changes_ & (pscTrackInfo | pscStatistic)) groups_->ResetInfo();
    const TZOLVPlaylistStorageChanges set = changes_;
    changes_ = 0;
    if (!set) return;
    if (set & pscVisibleItems) {
        // Tells listeners which entries' rows may have changed since the previous notice of this
        // kind: the whole, or the gathered range. The pending range is emptied afterwards, so the
        // next notice begins anew.
        visibleChange_ = {visibleChange_.Generation + 1, visiblePendingWhole_, visiblePendingFrom_,
                          visiblePendingTo_};
        visiblePendingWhole_ = false;
        visiblePendingFrom_ = visiblePendingTo_ = 0;
    }
    // Changes reported while the notice is delivered are absorbed, not sent again.
    ++notificationLockCount_;
    struct Restore {
        TZOLVPlaylistStorage* s;
        ~Restore() {
            --s->notificationLockCount_;
            s->changes_ = 0;
            s->wholeVisibleChange_ = false;
        }
    } restore{this};
    listeners_.Notify([&](IZOLVPlaylistStorageListener* l) { l->StorageChanged(this, set, nullptr); });
}

void TZOLVPlaylistStorage::NotificationUnlock() {
    // The outermost unlock delivers the collected changes; an unlock without a lock is ignored.
    if (notificationLockCount_ > 0 && --notificationLockCount_ == 0) Changed(0);
}

void TZOLVPlaylistStorage::ContentLock() {
    if (contentLockCount_ == 0 && viewer_) viewer_->StorageContentOperation();
    // The content lock includes a notification lock, so an edit is both validated and announced
    // once.
    ++contentLockCount_;
    NotificationLock();
}

void TZOLVPlaylistStorage::ContentUnlock() {
    const bool outermost = contentLockCount_ == 1;
    // Validation runs while both locks are still held, so its changes join the same notice. The
    // content count drops after that notice, which keeps a listener's edits from starting a
    // validation in the middle of it.
    if (outermost) ValidateListState(true);
    NotificationUnlock();
    if (contentLockCount_ > 0) --contentLockCount_;
    if (outermost) {
        // Comes after the count has dropped, because Scan refuses to start while the content is
        // locked.
        ValidateTagsDataState();
        if (viewer_) viewer_->StorageContentOperation();
    }
}

void TZOLVPlaylistStorage::StateLock(TZOLVPlaylistStorageSavedState& state) {
    ContentLock();
    // Taken after locking, so what is remembered matches the list as it stands before the edit.
    // StateUnlock must get the same record back.
    GetFocusedObjectInfo(state.Info);
    state.Count = items_->Count();
}

void TZOLVPlaylistStorage::StateUnlock(const TZOLVPlaylistStorageSavedState& state) {
    TObject* focus = nullptr;
    const auto& info = state.Info;
    // The saved pointers may be gone: they are only compared, never followed, until proven ours.
    bool groupAlive = false;
    for (Integer i = 0; i < groups_->Count() && info.FocusedGroup; ++i)
        if (groups_->GetItem(i) == info.FocusedGroup) groupAlive = groups_->GetItem(i)->Items()->Count() > 0;
    if (groupAlive) {
        focus = info.FocusedGroup;
    } else {
        // The fallbacks in order: the same entry, the entry now at its old index, then the last
        // one if the list became shorter. Example: index 8 in a list cut to 6 entries gives entry
        // 5. Without a former focus nothing is chosen.
        TZOLVPlaylistItem* entry = nullptr;
        if (info.FirstItem && items_->IndexOf(info.FirstItem) >= 0)
            entry = info.FirstItem;
        else if (items_->IsValid(info.FirstItemAbsoluteIndex))
            entry = items_->GetItem(info.FirstItemAbsoluteIndex);
        else if (items_->Count() > 0 && info.FirstItemAbsoluteIndex >= 0)
            entry = items_->Last();
        // An entry hidden in a collapsed group cannot show the focus, so the group takes it.
        if (entry && !entry->GetFlag(pifVisible) && entry->GetGroup())
            focus = entry->GetGroup();
        else
            focus = entry;
    }
    if (focus != focusedObject_) {
        if (focus)
            SetFocusedObject(focus);
        else if (focusedObject_) {
            focusedObject_ = nullptr;
            Changed(pscFocus);
        }
    }
    // The replacement for a selected entry is selected too, so after a deletion the next entry is
    // ready for the same command.
    if (info.Selected)
        if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(focus)) entry->SetSelected(true);
    ContentUnlock();
}

void TZOLVPlaylistStorage::ListenerAdd(IZOLVPlaylistStorageListener* listener) {
    if (listener) listeners_.Add(listener);
}

void TZOLVPlaylistStorage::ListenerRemove(IZOLVPlaylistStorageListener* listener) {
    listeners_.Remove(listener);
}

void TZOLVPlaylistStorage::SettingsChanged(TZOLVPlaylistSettingsChanges changes) {
    if (changes & psFormating) items_->FlushFormattingCache();
    // A new grouping rule can change the groups of entries that nobody touched, so the partial
    // state is dropped before the regroup.
    if (changes & psGrouping) {
        LosePartial();
        state_ |= pssRegroupNeeded;
    }
    ValidateListState(false);
    SetModified(true);
}

// --- Entry texts --------------------------------------------------------------------------

namespace {

// Lets the template code read values from the playlist entry where it has them, and falls back to
// the base class for other file information. FileInfo() is checked with each call because one
// formatter serves different kinds of objects.
class PlaylistItemFormatter : public TZOLVPlaylistItemFormatter {
protected:
    // The dates the entry has cached already.
    TDateTime GetCreationDate() override {
        if (auto* entry = dynamic_cast<TZOLVPlaylistCustomItem*>(FileInfo())) return entry->GetCreationDate();
        return TZOLVPlaylistItemFormatter::GetCreationDate();
    }
    TDateTime GetModificationDate() override {
        if (auto* entry = dynamic_cast<TZOLVPlaylistCustomItem*>(FileInfo()))
            return entry->GetModificationDate();
        return TZOLVPlaylistItemFormatter::GetModificationDate();
    }
    Integer GetFileNumber() override {
        // Lists count from 0 and readers from 1, so the first entry is number 1.
        if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(FileInfo())) return entry->GetAbsoluteIndex() + 1;
        return TZOLVPlaylistItemFormatter::GetFileNumber();
    }
    double GetMark() override {
        if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(FileInfo())) return entry->GetMark();
        return TZOLVPlaylistItemFormatter::GetMark();
    }
    UnicodeString GetTitle() override {
        UnicodeString title = TZOLVPlaylistItemFormatter::GetTitle();
        // A file without a title tag is shown by a title made from its file name, so the line is
        // not left blank.
        if (title.empty()) title = GetTitleFromFileName(GetFileName());
        return title;
    }
};

std::mutex g_formatterLock;
PlaylistItemFormatter* g_formatter = nullptr;

TZOLVPlaylistItemFormatter* SharedItemFormatter() {
    std::lock_guard<std::mutex> guard(g_formatterLock);
    // Made on first use under the lock, so two threads asking at the same time get the same
    // formatter.
    if (!g_formatter) g_formatter = rtl::New<PlaylistItemFormatter>();
    return g_formatter;
}

void FreeFormatter() {
    std::lock_guard<std::mutex> guard(g_formatterLock);
    delete g_formatter;
    // Set to null so that a later request makes a new formatter instead of using the freed one.
    g_formatter = nullptr;
}

} // namespace

UnicodeString TZOLVPlaylistItemFormatter::Evaluate(const UnicodeString& text, TNUQCustomFileInfo* entry,
                                                   TNUQFileInfoFormatterSettings settings) {
    // The shared formatter keeps Settings as its own state, so setting it and evaluating must
    // happen under one lock, or another thread's settings could slip in between.
    std::lock_guard<std::mutex> guard(lock_);
    Settings = settings;
    return TNUQFileInfoFormatter::Evaluate(text, entry);
}

void FormatTemplate(const UnicodeString& text, TNUQCustomFileInfo* entry,
                    TNUQFileInfoFormatterSettings settings, UnicodeString& result) {
    result = SharedItemFormatter()->Evaluate(text, entry, settings);
}

RTL_REGISTER_UNIT("ZOLV.Shared", 510, "ZOLV.Playlists.Storage", nullptr, &FreeFormatter);
