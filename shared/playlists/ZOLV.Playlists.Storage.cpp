#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPlaylistItem)
ZOLV_CLASS_IMPL(TZOLVPlaylistItems)
ZOLV_CLASS_IMPL(TZOLVPlaylistGroup)
ZOLV_CLASS_IMPL(TZOLVPlaylistGroups)
ZOLV_CLASS_IMPL(TZOLVPlaylistStorage)

namespace {

// Unlocks on every way out of a scope.
class NotificationScope {
public:
    explicit NotificationScope(TZOLVPlaylistStorage* s) : s_(s) {
        if (s_) s_->NotificationLock();
    }
    ~NotificationScope() {
        if (s_) s_->NotificationUnlock();
    }

private:
    TZOLVPlaylistStorage* s_;
};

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
    SetGroup(nullptr);
    if (storage_) storage_->Items()->Extract(this);
    storage_ = storage;
    storage_->Items()->Add(this);
}

void TZOLVPlaylistItem::SetGroup(TZOLVPlaylistGroup* group) {
    if (group == group_) return;
    if (group_) group_->Items()->Remove(this);
    group_ = group;
    if (group_) group_->Items()->Add(this);
}

void TZOLVPlaylistItem::FlushFormattingCache() {
    mainLine_.clear();
    secondLine_.clear();
}

void TZOLVPlaylistItem::Changed(TZOLVPlaylistStorageChanges changes) {
    if (storage_) storage_->Changed(changes);
}

void TZOLVPlaylistItem::DoChanged() {
    FlushFormattingCache();
    if (storage_) storage_->ChangeListState(pssRegroupNeeded);
    Changed(pscTrackInfo);
}

void TZOLVPlaylistItem::FlagChanged(TZOLVPlaylistItemFlag flag) {
    if (flag == pifSwitchedOn) Changed(pscSwitch);
    else if (flag == pifNotFound) Changed(pscDeadState);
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

float TZOLVPlaylistItem::GetMark() {
    if (!zolvpls::FileManagerHasStatistics()) return 0;
    if (mark_ < 0) FetchActualMarkValue();
    return mark_;
}

bool TZOLVPlaylistItem::GetMarkIsAutoSet() {
    GetMark();
    return markIsAuto_;
}

void TZOLVPlaylistItem::SetMark(float value) {
    zolvpls::FileSetMark(GetFileName(), value);
}

const UnicodeString& TZOLVPlaylistItem::GetMainLineText() {
    if (mainLine_.empty() && storage_)
        FormatTemplate(storage_->Settings()->GetFormatMainLine(), this, {fsFormatValues}, mainLine_);
    return mainLine_;
}

const UnicodeString& TZOLVPlaylistItem::GetSecondaryLineText() {
    static const UnicodeString NotFound = u"< not found >";
    if (GetFlag(pifNotFound)) return NotFound;
    if (GetFlag(pifURL)) return GetFileName();
    if (secondLine_.empty() && storage_)
        FormatTemplate(storage_->Settings()->GetFormatSecondLine(), this, {fsFormatValues}, secondLine_);
    return secondLine_;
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
    case mpsmUnselect: SetSelected(false); break;
    case mpsmSelect: SetSelected(true); break;
    case mpsmInverse: SetSelected(!selected_); break;
    }
}

void TZOLVPlaylistItem::SetSelected(bool value) {
    if (value == selected_) return;
    selected_ = value;
    if (value && group_) group_->SetExpanded(true);
    Changed(pscSelection);
}

void TZOLVPlaylistItem::SetCursorTo() {
    if (!storage_) return;
    {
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
    SetCapacity(Count() + list->Count());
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
    path = WideExtractFilePath(zolvpls::GetAudioSource(GetItem(0)->GetFileName()));
    for (Integer i = 1; i < Count() && !path.empty(); ++i) {
        const UnicodeString other = WideExtractFilePath(zolvpls::GetAudioSource(GetItem(i)->GetFileName()));
        if (other.compare(0, path.size(), path) == 0) continue;
        // Shorten folder by folder, comparing exactly (file names are case-sensitive).
        while (!path.empty()) {
            path.pop_back();
            const std::size_t slash = path.rfind(u'/');
            path = slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash + 1);
            if (!path.empty() && other.compare(0, path.size(), path) == 0) break;
        }
    }
    return !path.empty();
}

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
    return r && r->playbackIndex_ == index ? r : nullptr;
}

TZOLVPlaylistItem* TZOLVPlaylistItems::GetNextInPlaybackQueue(Integer index) const {
    return FindByPlaybackQueueIndex(index + 1, [](Integer t, Integer i) { return i - t; });
}

TZOLVPlaylistItem* TZOLVPlaylistItems::GetPrevInPlaybackQueue(Integer index) const {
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
    for (Integer i = items_->Count() - 1; i >= 0; --i)
        items_->GetItem(i)->group_ = nullptr;
}

void TZOLVPlaylistGroup::ItemsChanged(TObject*) {
    duration_ = -1;
}

Int64 TZOLVPlaylistGroup::GetDuration() {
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

bool TZOLVPlaylistGroup::GetSelected() const {
    for (Integer i = 0; i < items_->Count(); ++i)
        if (!items_->GetItem(i)->GetSelected()) return false;
    return true;
}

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
    for (Integer i = 0; i < items_->Count(); ++i)
        items_->GetItem(i)->selected_ = value;
    if (storage) storage->Changed(pscSelection);
}

void TZOLVPlaylistGroup::SetExpanded(bool value) {
    if (value == expanded_) return;
    if (!value && !GetSelected())
        for (Integer i = 0; i < items_->Count(); ++i)
            items_->GetItem(i)->SetSelected(false);
    expanded_ = value;
    if (TZOLVPlaylistStorage* storage = GetStorage()) storage->DoGroupExpanded();
}

void TZOLVPlaylistGroup::Delete() {
    if (TZOLVPlaylistStorage* storage = GetStorage())
        storage->Delete([this](TZOLVPlaylistItem* entry) { return entry->GetGroup() == this; });
}

void TZOLVPlaylistGroup::Ungroup() {
    for (Integer i = items_->Count() - 1; i >= 0; --i)
        items_->GetItem(i)->SetGroup(nullptr);
}

// --- TZOLVPlaylistGroups ------------------------------------------------------------------

TZOLVPlaylistGroups::TZOLVPlaylistGroups(TZOLVPlaylistStorage* storage) : TVUXObjectList(true), storage_(storage) {}

TZOLVPlaylistGroups::~TZOLVPlaylistGroups() {
    Clear();
}

TZOLVPlaylistGroup* TZOLVPlaylistGroups::Add(const UnicodeString& title, Cardinal hash) {
    auto* group = new TZOLVPlaylistGroup(this);
    group->title_ = title;
    group->titleHash_ = hash ? hash : ElfHash(title, true);
    TVUXObjectList::Add(group);
    return group;
}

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
    ContentScope lock(storage_);
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->SetExpanded(expanded);
}

void TZOLVPlaylistGroups::ResetInfo() {
    for (Integer i = Count() - 1; i >= 0; --i)
        GetItem(i)->ResetInfo();
}

void TZOLVPlaylistGroups::ValidateState() {
    for (Integer i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->Items()->Count() == 0) Delete(i);
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->FlushSortingCache();
    Sort([](void* a, void* b) {
        return static_cast<TZOLVPlaylistGroup*>(a)->GetSortingData() -
               static_cast<TZOLVPlaylistGroup*>(b)->GetSortingData();
    });
}

// --- TZOLVPlaylistStorage -----------------------------------------------------------------

TZOLVPlaylistStorage::TZOLVPlaylistStorage(IZOLVPlaylistStorageEventsHandler* owner)
    : owner_(owner), groups_(std::make_unique<TZOLVPlaylistGroups>(this)),
      settings_(std::make_unique<TZOLVPlaylistSettings>()),
      items_(std::make_unique<TZOLVPlaylistItems>(this, true)),
      visibleItems_(std::make_unique<TZOLVPlaylistItems>(this, false)) {
    items_->OnChanged = TNotifyEvent(this, &TZOLVPlaylistStorage::DoItemListChanged);
    settings_->ListenerAdd(this);
}

TZOLVPlaylistStorage::~TZOLVPlaylistStorage() {
    state_ |= pssDestroying | pssValidating | pssRemoving;
    settings_->ListenerRemove(this);
    InternalClear();
    listeners_.clear();
    groups_.reset();
}

bool TZOLVPlaylistStorage::IsValid(const TZOLVPlaylistGroup* group) const {
    return group && group->Owner() == groups_.get();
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
    const std::vector<IZOLVPlaylistStorageListener*> listeners = listeners_;
    for (IZOLVPlaylistStorageListener* l : listeners)
        l->StorageChanged(this, pscModified, nullptr);
}

void TZOLVPlaylistStorage::SetPlaybackCursor(Integer index) {
    if (playbackCursor_ == index) return;
    playbackCursor_ = index;
    Changed(pscPlaybackCursor);
}

void TZOLVPlaylistStorage::SetFocusedObject(TObject* object) {
    if (object == focusedObject_) return;
    if (object) {
        auto* entry = dynamic_cast<TZOLVPlaylistItem*>(object);
        auto* group = dynamic_cast<TZOLVPlaylistGroup*>(object);
        if (!(entry && IsValid(entry)) && !(group && IsValid(group))) return;
    }
    focusedObject_ = object;
    Changed(pscFocus);
}

TZOLVPlaylistItem* TZOLVPlaylistStorage::InternalAddItem(const UnicodeString& fileName, TNUQCustomFileInfo* info,
                                                        Integer index) {
    auto entry = std::make_unique<TZOLVPlaylistItem>(this);
    if (info) entry->Assign(info);
    entry->SetFileName(fileName);
    const Integer count = items_->Count();
    if (index < -1) index = count > 0 ? Random(count) : 0;
    else if (index == -1 || index > count) index = count;
    else if (index < 0) index = 0;
    TZOLVPlaylistItem* r = entry.release();
    items_->Insert(index, r);
    return r;
}

void TZOLVPlaylistStorage::InternalRemoveItem(TZOLVPlaylistItem* entry) {
    if (owner_) owner_->DoDeleteItem(entry);
    items_->Extract(entry);
}

void TZOLVPlaylistStorage::InternalClear() {
    ContentScope lock(this);
    if (owner_) owner_->DoDeleteAll(this);
    focusedObject_ = nullptr;
    ClearVisibleItems();
    groups_->Clear();
    items_->Clear();
}

void TZOLVPlaylistStorage::ClearVisibleItems() {
    visibleItems_->Clear();
}

void TZOLVPlaylistStorage::DoChangeItemPosition(TZOLVPlaylistItem* entry, Integer index) {
    if (readOnly_ || !IsValid(entry) || items_->Count() == 0) return;
    index = std::clamp(index, 0, items_->Count() - 1);
    const Integer current = entry->GetAbsoluteIndex();
    if (current == index) return;
    ContentScope lock(this);
    items_->ChangePlace(current, index);
}

void TZOLVPlaylistStorage::Delete(const std::function<bool(TZOLVPlaylistItem*)>& filter) {
    if (readOnly_) return;
    TVUXStringList files;
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        if (filter(entry)) files.Add(entry->GetFileName(), entry);
    }
    if (files.Count() == 0) return;
    if (owner_ && !owner_->DoDelete(this, &files, false)) return;
    ContentScope lock(this);
    for (Integer i = files.Count() - 1; i >= 0; --i)
        delete static_cast<TZOLVPlaylistItem*>(files.GetObject(i));
}

void TZOLVPlaylistStorage::Select(TZOLVPlaylistSelectionMode mode) {
    NotificationScope lock(this);
    items_->Select(mode);
}

void TZOLVPlaylistStorage::Changed(TZOLVPlaylistStorageChanges changes) {
    changes_ |= changes;
    if (notificationLockCount_ > 0) return;
    if (changes_ & PlaylistModifyingChanges) SetModified(true);
    if (changes_ & pscVisibleItems) items_->FlushFormattingCache();
    if (changes_ & (pscTrackInfo | pscStatistic)) groups_->ResetInfo();
    const TZOLVPlaylistStorageChanges set = changes_;
    changes_ = 0;
    if (!set) return;
    // Changes reported while the notice is delivered are absorbed, not sent again.
    ++notificationLockCount_;
    struct Restore {
        TZOLVPlaylistStorage* s;
        ~Restore() {
            --s->notificationLockCount_;
            s->changes_ = 0;
        }
    } restore{this};
    const std::vector<IZOLVPlaylistStorageListener*> listeners = listeners_;
    for (IZOLVPlaylistStorageListener* l : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
            l->StorageChanged(this, set, nullptr);
}

void TZOLVPlaylistStorage::NotificationUnlock() {
    if (notificationLockCount_ > 0 && --notificationLockCount_ == 0) Changed(0);
}

void TZOLVPlaylistStorage::ContentLock() {
    ++contentLockCount_;
    NotificationLock();
}

void TZOLVPlaylistStorage::ContentUnlock() {
    if (contentLockCount_ == 1) ValidateListState(true);
    NotificationUnlock();
    if (contentLockCount_ > 0) --contentLockCount_;
}

void TZOLVPlaylistStorage::ChangeListState(TZOLVPlaylistStorageStates states) {
    state_ |= states;
    ValidateListState(false);
}

void TZOLVPlaylistStorage::ValidateListState(bool force) {
    if (!force && GetIsContentLocked()) return;
    if (state_ & pssValidating) return;
    if (!(state_ & (pssRegroupNeeded | pssUpdateVisibleItemsNeeded))) return;
    state_ |= pssValidating;
    struct Clear {
        TZOLVPlaylistStorage* s;
        ~Clear() { s->state_ &= ~pssValidating; }
    } clear{this};
    NotificationScope lock(this);
    groups_->ValidateState();
    UpdateItemsVisibility();
    state_ &= ~(pssUpdateVisibleItemsNeeded | pssRegroupNeeded);
    Changed(pscVisibleItems);
}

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
    if (!(state_ & pssValidating)) ChangeListState(pssUpdateVisibleItemsNeeded);
}

void TZOLVPlaylistStorage::DoItemListChanged(TObject*) {
    if (state_ & pssDestroying) return;
    if (!(state_ & pssValidating)) ChangeListState(pssRegroupNeeded | pssUpdateVisibleItemsNeeded);
    Changed(pscStatistic);
}

void TZOLVPlaylistStorage::ListenerAdd(IZOLVPlaylistStorageListener* listener) {
    if (listener) listeners_.push_back(listener);
}

void TZOLVPlaylistStorage::ListenerRemove(IZOLVPlaylistStorageListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) listeners_.erase(it);
}

void TZOLVPlaylistStorage::SettingsChanged(TZOLVPlaylistSettingsChanges changes) {
    if (changes & psFormating) items_->FlushFormattingCache();
    if (changes & psGrouping) state_ |= pssRegroupNeeded;
    ValidateListState(false);
    SetModified(true);
}

// --- Entry texts --------------------------------------------------------------------------

namespace {

class PlaylistItemFormatter : public TZOLVPlaylistItemFormatter {
protected:
    // The dates the entry has cached already.
    TDateTime GetCreationDate() override {
        if (auto* entry = dynamic_cast<TZOLVPlaylistCustomItem*>(FileInfo())) return entry->GetCreationDate();
        return TZOLVPlaylistItemFormatter::GetCreationDate();
    }
    TDateTime GetModificationDate() override {
        if (auto* entry = dynamic_cast<TZOLVPlaylistCustomItem*>(FileInfo())) return entry->GetModificationDate();
        return TZOLVPlaylistItemFormatter::GetModificationDate();
    }
};

std::mutex g_formatterLock;
PlaylistItemFormatter* g_formatter = nullptr;

TZOLVPlaylistItemFormatter* SharedFormatter() {
    std::lock_guard<std::mutex> guard(g_formatterLock);
    if (!g_formatter) g_formatter = new PlaylistItemFormatter();
    return g_formatter;
}

void FreeFormatter() {
    std::lock_guard<std::mutex> guard(g_formatterLock);
    delete g_formatter;
    g_formatter = nullptr;
}

} // namespace

UnicodeString TZOLVPlaylistItemFormatter::Evaluate(const UnicodeString& text, TNUQCustomFileInfo* entry,
                                                   TNUQFileInfoFormatterSettings settings) {
    std::lock_guard<std::mutex> guard(lock_);
    Settings = settings;
    return TNUQFileInfoFormatter::Evaluate(text, entry);
}

void FormatTemplate(const UnicodeString& text, TNUQCustomFileInfo* entry, TNUQFileInfoFormatterSettings settings,
                    UnicodeString& result) {
    result = SharedFormatter()->Evaluate(text, entry, settings);
}

RTL_REGISTER_UNIT("ZOLV.Shared", 510, "ZOLV.Playlists.Storage", nullptr, &FreeFormatter);
