#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVPlaylistStorageAsyncFileAddingTask)
ZOLV_CLASS_IMPL(TZOLVPlaylistStorageTagsScanTask)

bool NeedUpdateItemInfo(TZOLVPlaylistItem* entry) {
    return entry && (entry->StreamInfo().Duration == 0 || entry->GetFileSize() == 0);
}

namespace {

Integer IntOrZero(const UnicodeString& text) {
    return StrToIntDef(WideTrim(text), 0);
}

} // namespace

// --- Playback order -----------------------------------------------------------------------

bool TZOLVPlaylistStoragePlaybackQueueHelper::BuildIndexesForNormalMode(TZOLVPlaylistItems* entries,
                                                                        Integer& cursor) {
    // Only an order that nothing played and nothing numbered yet is renumbered by the next
    // build (its first entry then leaves the cursor's slot free).
    const bool played = cursor >= 0;
    TZOLVPlaylistItem* reference = entries->GetByPlaybackQueueIndex(cursor);
    if (!reference) reference = entries->GetNextInPlaybackQueue(cursor);
    const bool stable = played || reference;
    if (!reference && cursor >= 0) cursor = entries->Count();
    Integer n = 0;
    for (Integer i = 0; i < entries->Count(); ++i) {
        TZOLVPlaylistItem* entry = entries->GetItem(i);
        if (entry == reference) {
            if (entry->GetPlaybackIndex() == cursor) {
                cursor = n;
            } else {
                // The playing entry is gone (or nothing played): a free slot before the next one.
                cursor = n;
                ++n;
            }
        }
        entry->SetPlaybackIndex(n++);
    }
    return stable;
}

bool TZOLVPlaylistStoragePlaybackQueueHelper::HasUndefinedItems(TZOLVPlaylistItems* entries) {
    for (Integer i = 0; i < entries->Count(); ++i)
        if (entries->GetItem(i)->GetPlaybackIndex() == -1) return true;
    return false;
}

bool TZOLVPlaylistStoragePlaybackQueueHelper::IsShuffled(TZOLVPlaylistItems* entries) {
    Integer previous = -1;
    for (Integer i = 0; i < entries->Count(); ++i) {
        const Integer index = entries->GetItem(i)->GetPlaybackIndex();
        if (index <= previous) return true;
        previous = index;
    }
    return false;
}

std::unique_ptr<TZOLVPlaylistItems>
TZOLVPlaylistStoragePlaybackQueueHelper::GetItemsForReindexForShuffleMode(TZOLVPlaylistItems* entries,
                                                                          Integer nextIndex) {
    auto pool = std::make_unique<TZOLVPlaylistItems>(nullptr, false);
    pool->SetCapacity(entries->Count());
    for (Integer i = 0; i < entries->Count(); ++i) {
        TZOLVPlaylistItem* entry = entries->GetItem(i);
        const Integer index = entry->GetPlaybackIndex();
        if (index == -1 || index >= nextIndex) pool->Add(entry);
    }
    return pool;
}

void TZOLVPlaylistStoragePlaybackQueueHelper::BuildIndexesForShuffleMode(TZOLVPlaylistItems* entries,
                                                                         Integer& cursor, bool reset,
                                                                         bool playingFirst) {
    if (entries->Count() == 0) return;
    if (!reset && !HasUndefinedItems(entries)) return;
    TZOLVPlaylistItem* playing = entries->GetByPlaybackQueueIndex(cursor);
    if (reset) cursor = -1;
    Integer next = cursor + 1;
    std::unique_ptr<TZOLVPlaylistItems> pool = GetItemsForReindexForShuffleMode(entries, next);

    // List positions, to tell a drawn entry that directly follows the previous one.
    std::unordered_map<TZOLVPlaylistItem*, Integer> position;
    position.reserve(entries->Count());
    for (Integer i = 0; i < entries->Count(); ++i)
        position.emplace(entries->GetItem(i), i);

    // The pool as a vector: a drawn slot takes the last entry (order inside the pool is random
    // anyway).
    std::vector<TZOLVPlaylistItem*> rest;
    rest.reserve(pool->Count());
    for (Integer i = 0; i < pool->Count(); ++i)
        rest.push_back(pool->GetItem(i));
    TZOLVPlaylistItem* previous = nullptr;
    while (!rest.empty()) {
        Integer slot = 0;
        for (int draw = 0; draw < 3; ++draw) {
            slot = Random(Integer(rest.size()));
            if (!previous || position[rest[slot]] != position[previous] + 1) break;
        }
        TZOLVPlaylistItem* entry = rest[slot];
        rest[slot] = rest.back();
        rest.pop_back();
        entry->SetPlaybackIndex(next++);
        previous = entry;
    }
    if (reset && playingFirst && playing) {
        ReindexCursorInShuffleMode(entries, -1, playing);
        cursor = 0;
    }
}

void TZOLVPlaylistStoragePlaybackQueueHelper::ReindexCursorInShuffleMode(TZOLVPlaylistItems* entries,
                                                                         Integer position,
                                                                         TZOLVPlaylistItem* entry) {
    if (!entry) return;
    const Integer b = entry->GetPlaybackIndex();
    if (b < 0 || b == position) return;
    if (b < position) {
        for (Integer i = 0; i < entries->Count(); ++i) {
            TZOLVPlaylistItem* e = entries->GetItem(i);
            const Integer index = e->GetPlaybackIndex();
            if (index > b && index <= position) e->SetPlaybackIndex(index - 1);
        }
        entry->SetPlaybackIndex(position);
    } else {
        for (Integer i = 0; i < entries->Count(); ++i) {
            TZOLVPlaylistItem* e = entries->GetItem(i);
            const Integer index = e->GetPlaybackIndex();
            if (index > position && index < b) e->SetPlaybackIndex(index + 1);
        }
        entry->SetPlaybackIndex(position + 1);
    }
}

// --- Grouping -----------------------------------------------------------------------------

namespace {

// Empties every group at once; entries forget their groups (the groups stay, empty).
void DetachAll(TZOLVPlaylistStorage* playlist, std::vector<TZOLVPlaylistGroup*>* previous) {
    TZOLVPlaylistItems* items = playlist->Items();
    if (previous) previous->resize(items->Count());
    for (Integer i = 0; i < items->Count(); ++i) {
        TZOLVPlaylistItem* entry = items->GetItem(i);
        if (previous) (*previous)[i] = entry->GetGroup();
    }
    // Through the groups' own lists: an entry on its way out of the playlist is in them still.
    TZOLVPlaylistGroups* groups = playlist->Groups();
    for (Integer i = 0; i < groups->Count(); ++i) {
        TZOLVPlaylistItems* members = groups->GetItem(i)->Items();
        for (Integer j = 0; j < members->Count(); ++j)
            TZOLVPlaylistStorageGroupHelper::Forget(members->GetItem(j));
        members->Clear();
    }
}

} // namespace

const UnicodeString& TZOLVPlaylistStorageGroupHelper::GroupKey(const UnicodeString& groupTemplate,
                                                               TZOLVPlaylistItem* entry) {
    if (!entry->groupKeyValid_) {
        FormatTemplate(groupTemplate, entry, {fsFormatValues}, entry->groupKey_);
        entry->groupKeyValid_ = true;
    }
    return entry->groupKey_;
}

void TZOLVPlaylistStorageGroupHelper::CheckGroupKeys(TZOLVPlaylistStorage* playlist,
                                                     const UnicodeString& groupTemplate) {
    // An empty remembered template stands for "none yet", so an empty template drops too.
    if (!groupTemplate.empty() && playlist->groupKeyTemplate_ == groupTemplate) return;
    TZOLVPlaylistItems* items = playlist->Items();
    for (Integer i = 0; i < items->Count(); ++i)
        items->GetItem(i)->groupKeyValid_ = false;
    playlist->groupKeyTemplate_ = groupTemplate;
}

void TZOLVPlaylistStorageGroupHelper::Forget(TZOLVPlaylistItem* entry) {
    entry->group_ = nullptr;
}

void TZOLVPlaylistStorageGroupHelper::MoveToGroup(TZOLVPlaylistItem* entry, TZOLVPlaylistGroup* group) {
    entry->SetGroup(group);
}

void TZOLVPlaylistStorageGroupHelper::RegroupFreeMode(TZOLVPlaylistStorage* playlist) {
    const UnicodeString groupTemplate = playlist->Settings()->GetGroupFormatLine();
    TZOLVPlaylistItems* items = playlist->Items();
    TZOLVPlaylistGroups* groups = playlist->Groups();
    CheckGroupKeys(playlist, groupTemplate);
    std::vector<TZOLVPlaylistGroup*> previous;
    DetachAll(playlist, &previous);
    TZOLVPlaylistGroup* current = nullptr;
    for (Integer i = 0; i < items->Count(); ++i) {
        TZOLVPlaylistItem* entry = items->GetItem(i);
        entry->group_ = nullptr;
        const UnicodeString& key = GroupKey(groupTemplate, entry);
        if (!current || !WideSameText(key, current->title_)) {
            current = groups->Add(key, ElfHash(key, true));
            if (previous[i] && WideSameText(previous[i]->title_, key))
                current->expanded_ = previous[i]->expanded_;
        }
        entry->group_ = current;
        current->items_->Add(entry);
    }
    groups->ValidateState();
}

void TZOLVPlaylistStorageGroupHelper::RegroupFreeModeRange(TZOLVPlaylistStorage* playlist, Integer& from,
                                                           Integer& to) {
    const UnicodeString groupTemplate = playlist->Settings()->GetGroupFormatLine();
    TZOLVPlaylistItems* items = playlist->Items();
    TZOLVPlaylistGroups* groups = playlist->Groups();
    const Integer count = items->Count();
    from = std::clamp<Integer>(from, 0, count);
    to = std::clamp<Integer>(to, from, count);
    if (from == to) return;
    // Entries that all keep their group's key (a rescan of tags the template does not use)
    // leave the groups as they are: a group's title is its first entry's key as it stands.
    bool kept = true;
    for (Integer i = from; i < to && kept; ++i) {
        TZOLVPlaylistItem* entry = items->GetItem(i);
        const UnicodeString& key = GroupKey(groupTemplate, entry);
        const TZOLVPlaylistGroup* group = entry->group_;
        kept = group &&
               (group->items_->First() == entry ? key == group->title_ : WideSameText(key, group->title_));
    }
    if (kept) return;
    const Integer end = to;
    TZOLVPlaylistGroup* before = from > 0 ? items->GetItem(from - 1)->group_ : nullptr;
    TZOLVPlaylistGroup* after = to < count ? items->GetItem(to)->group_ : nullptr;
    // The untouched rest of the group after the range is cut off first; it joins the range's
    // last group or stands on its own again below.
    std::vector<TZOLVPlaylistItem*> tail;
    bool tailWasHead = false;
    if (after) {
        TZOLVPlaylistItems* members = after->items_.get();
        const Integer at = members->IndexOf(items->GetItem(to));
        tailWasHead = at == 0;
        for (Integer j = at; j >= 0 && j < members->Count(); ++j)
            tail.push_back(members->GetItem(j));
        if (at >= 0) members->SetCount(at);
    }
    // The range's entries are the last members of their old groups now.
    std::vector<TZOLVPlaylistGroup*> previous(std::size_t(to - from));
    for (Integer i = from; i < to; ++i) {
        TZOLVPlaylistItem* entry = items->GetItem(i);
        previous[std::size_t(i - from)] = entry->group_;
        entry->group_ = nullptr;
    }
    for (TZOLVPlaylistGroup* old : previous) {
        if (!old) continue;
        TZOLVPlaylistItems* members = old->items_.get();
        Integer n = members->Count();
        while (n > 0 && !members->GetItem(n - 1)->group_)
            --n;
        members->SetCount(n);
    }
    // Groups made here are added at the end of the list and moved to their place below; each
    // knows its first entry's index already.
    const Integer made = groups->Count();
    const auto make = [&](const UnicodeString& key, Integer first) {
        TZOLVPlaylistGroup* group = groups->Add(key, ElfHash(key, true));
        group->sortingData_ = first;
        return group;
    };
    TZOLVPlaylistGroup* current = before;
    for (Integer i = from; i < to; ++i) {
        TZOLVPlaylistItem* entry = items->GetItem(i);
        const UnicodeString& key = GroupKey(groupTemplate, entry);
        if (!current || !WideSameText(key, current->title_)) {
            current = make(key, i);
            TZOLVPlaylistGroup* old = previous[std::size_t(i - from)];
            if (old && WideSameText(old->title_, key)) current->expanded_ = old->expanded_;
        }
        entry->group_ = current;
        current->items_->Add(entry);
    }
    if (!tail.empty()) {
        const UnicodeString& key = GroupKey(groupTemplate, tail.front());
        TZOLVPlaylistGroup* target = current;
        if (!WideSameText(key, current->title_)) {
            if (tailWasHead && after->items_->Count() == 0) {
                target = after;
                after->sortingData_ = end;
            } else {
                target = make(key, end);
                if (WideSameText(after->title_, key)) target->expanded_ = after->expanded_;
            }
        }
        for (TZOLVPlaylistItem* entry : tail) {
            entry->group_ = target;
            target->items_->Add(entry);
        }
        to += Integer(tail.size());
    }
    PlaceGroups(groups, made, before, from);
}

void TZOLVPlaylistStorageGroupHelper::PlaceGroups(TZOLVPlaylistGroups* groups, Integer made,
                                                  TZOLVPlaylistGroup* before, Integer from) {
    // The groups the range emptied go; the others keep their places and first entries.
    Integer madeAt = made;
    bool dropped = false;
    for (Integer i = 0; i < groups->Count(); ++i)
        if (groups->GetItem(i)->items_->Count() == 0) {
            groups->Put(i, nullptr);
            dropped = true;
            if (i < made) --madeAt;
        }
    if (dropped) groups->Pack();
    const Integer n = groups->Count();
    void** list = groups->List();
    // The new groups follow the group of the entry before the range (or lead the list).
    Integer place = before ? groups->IndexOf(before) + 1 : (from == 0 ? 0 : -1);
    if (place >= 0 && place < madeAt) std::rotate(list + place, list + madeAt, list + n);
    // Their places were found without a walk of the playlist: if they do not add up, the
    // whole check puts them right.
    bool ordered = place >= 0;
    for (Integer i = 1; i < n && ordered; ++i)
        ordered = groups->GetItem(i - 1)->GetSortingData() < groups->GetItem(i)->GetSortingData();
    if (!ordered) groups->ValidateState();
}

void TZOLVPlaylistStorageGroupHelper::RegroupMergeMode(TZOLVPlaylistStorage* playlist) {
    const UnicodeString groupTemplate = playlist->Settings()->GetGroupFormatLine();
    TZOLVPlaylistItems* items = playlist->Items();
    TZOLVPlaylistGroups* groups = playlist->Groups();
    CheckGroupKeys(playlist, groupTemplate);
    DetachAll(playlist, nullptr);
    std::unordered_multimap<Cardinal, TZOLVPlaylistGroup*> byHash;
    for (Integer i = 0; i < groups->Count(); ++i)
        byHash.emplace(groups->GetItem(i)->titleHash_, groups->GetItem(i));
    for (Integer i = 0; i < items->Count(); ++i) {
        TZOLVPlaylistItem* entry = items->GetItem(i);
        entry->group_ = nullptr;
        const UnicodeString& key = GroupKey(groupTemplate, entry);
        const Cardinal hash = ElfHash(key, true);
        TZOLVPlaylistGroup* group = nullptr;
        for (auto [it, end] = byHash.equal_range(hash); it != end && !group; ++it)
            if (WideSameText(it->second->title_, key)) group = it->second;
        if (!group) {
            group = groups->Add(key, hash);
            byHash.emplace(hash, group);
        }
        entry->group_ = group;
        group->items_->Add(entry);
    }
    groups->ValidateState();
    ReorderItems(playlist);
}

void TZOLVPlaylistStorageGroupHelper::ReorderItems(TZOLVPlaylistStorage* playlist) {
    TZOLVPlaylistItems* items = playlist->Items();
    TZOLVPlaylistGroups* groups = playlist->Groups();
    std::vector<void*> order;
    order.reserve(items->Count());
    for (Integer g = 0; g < groups->Count(); ++g) {
        TZOLVPlaylistItems* members = groups->GetItem(g)->Items();
        for (Integer i = 0; i < members->Count(); ++i)
            order.push_back(members->GetItem(i));
    }
    for (Integer i = 0; i < items->Count(); ++i)
        if (!items->GetItem(i)->GetGroup()) order.push_back(items->GetItem(i));
    if (Integer(order.size()) != items->Count()) return;
    void** list = items->List();
    for (std::size_t i = 0; i < order.size(); ++i)
        list[i] = order[i];
    groups->ValidateState();
    playlist->ChangeListState(pssUpdateVisibleItemsNeeded);
}

// --- Template sort ------------------------------------------------------------------------

bool TZOLVPlaylistStorageSortByTemplateHelper::Initialize(const UnicodeString& sortTemplate) {
    keys_.clear();
    template_ = sortTemplate;
    descending_ = WidePos(u"%!", sortTemplate) > 0;
    return descending_;
}

const UnicodeString& TZOLVPlaylistStorageSortByTemplateHelper::Key(TZOLVPlaylistItem* entry) {
    auto it = keys_.find(entry);
    if (it != keys_.end()) return it->second;
    UnicodeString key;
    FormatTemplate(template_, entry, {}, key);
    return keys_.emplace(entry, std::move(key)).first->second;
}

Integer TZOLVPlaylistStorageSortByTemplateHelper::CompareByTemplate(TZOLVPlaylistItem* a,
                                                                    TZOLVPlaylistItem* b) {
    const Integer r = WideLogicalCompare(Key(a), Key(b));
    return descending_ ? -r : r;
}

// --- Deletion filters ---------------------------------------------------------------------

bool TZOLVPlaylistStorageRemovingHelper::FilterDeleteDuplicates(TZOLVPlaylistItem* entry) {
    // Exact names: on Linux two files may differ only in case.
    return !seen_.emplace(entry->GetFileName(), true).second;
}

bool TZOLVPlaylistStorageRemovingHelper::FilterDeleteNonActive(TZOLVPlaylistItem* entry) {
    return !entry->GetFlag(pifSwitchedOn);
}

bool TZOLVPlaylistStorageRemovingHelper::FilterDeleteNonExists(TZOLVPlaylistItem* entry) {
    if (TZOLVFileManager* fm = TZOLVFileManager::Instance()) return !fm->IsFileExists(entry->GetFileName());
    return !IsUrlFileName(entry->GetFileName()) && !WideFileExists(entry->GetFileName());
}

bool TZOLVPlaylistStorageRemovingHelper::FilterDeleteNonSelected(TZOLVPlaylistItem* entry) {
    return !entry->GetSelected();
}

bool TZOLVPlaylistStorageRemovingHelper::FilterDeleteSelected(TZOLVPlaylistItem* entry) {
    return entry->GetSelected();
}

// --- Receivers ----------------------------------------------------------------------------

TZOLVPlaylistStoragePlaylistLoadingHelper::~TZOLVPlaylistStoragePlaylistLoadingHelper() {
    playlist_->SetSortTemplate(sortTemplate_);
}

void TZOLVPlaylistStoragePlaylistLoadingHelper::PlaylistReceiveGroup(const UnicodeString& title,
                                                                     bool expanded) {
    group_ = playlist_->Groups()->Add(title, 0);
    group_->SetExpanded(expanded);
}

void TZOLVPlaylistStoragePlaylistLoadingHelper::PlaylistReceiveItem(const UnicodeString& fileName,
                                                                    Integer index, INUQFileInfo* info) {
    TZOLVPlaylistItem* entry = playlist_->InternalAddItem(fileName, info ? info->GetData() : nullptr, -1);
    entry->SetPlaybackIndex(index < -1 ? -1 : index);
    if (group_) entry->SetGroup(group_);
}

void TZOLVPlaylistStoragePlaylistLoadingHelper::PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag,
                                                                    const UnicodeString& text) {
    TZOLVPlaylistSettings* settings = playlist_->Settings();
    switch (tag) {
    case pmtName:
        playlist_->SetName(text);
        break;
    case pmtCursor:
        playlist_->SetPlaybackCursorSilently(IntOrZero(text));
        break;
    case pmtReadOnly:
        playlist_->SetReadOnly(IntOrZero(text) != 0);
        break;
    case pmtFlags:
        settings->LoadSettingsData(Cardinal(IntOrZero(text)));
        break;
    case pmtPreimage:
        playlist_->SetFilePreimage(text);
        break;
    case pmtFormatGroup:
        settings->SetGroupFormatLine(text);
        break;
    case pmtFormatLine1:
        settings->SetFormatMainLine(text);
        break;
    case pmtFormatLine2:
        settings->SetFormatSecondLine(text);
        break;
    case pmtSortTemplate:
        sortTemplate_ = text;
        break;
    case pmtID:
        playlist_->SetID(text);
        break;
    case pmtSummary:
        break;
    }
}

void TZOLVPlaylistStorageSummaryHelper::PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag,
                                                            const UnicodeString& text) {
    switch (tag) {
    case pmtName:
        Summary.Name = text;
        break;
    case pmtCursor:
        Summary.PlaybackCursor = IntOrZero(text);
        break;
    case pmtReadOnly:
        Summary.ReadOnly = IntOrZero(text) != 0;
        break;
    case pmtSummary:
        Summary.Summary = text;
        break;
    case pmtPreimage:
        Summary.Preimage = text;
        break;
    case pmtID:
        Summary.ID = text;
        break;
    default:
        break;
    }
}

bool TZOLVPlaylistStorageSummary::LoadFromFile(const UnicodeString& fileName) {
    Reset();
    TZOLVPlaylistStorageSummaryHelper receiver;
    const bool ok = PlaylistFormatManager()->Load(fileName, &receiver, TZOLVPlaylistReaderSettings{prsMeta});
    *this = receiver.Summary;
    return ok;
}

void TZOLVPlaylistStorageSummary::Assign(TZOLVPlaylistStorage* playlist) {
    PlaybackCursor = playlist->GetPlaybackCursor();
    Preimage = playlist->GetFilePreimage();
    TZOLVPlaylistStorageContentInfoEx info;
    playlist->GetContentInfo(info);
    Summary = info.All.Summary();
    ReadOnly = playlist->GetReadOnly();
    Name = playlist->GetName();
}

// --- Reload from the preimage -------------------------------------------------------------

void TZOLVPlaylistStorageReloadFromPreimageHelper::SaveState() {
    TZOLVPlaylistItem* playing = playlist_->GetPlayingItem();
    playingFileName_ = playing ? playing->GetFileName() : UnicodeString();
    sortTemplate_ = playlist_->GetSortTemplate();
    switchedOff_.clear();
    for (Integer i = 0; i < playlist_->GetItemsCount(); ++i) {
        TZOLVPlaylistItem* entry = playlist_->GetItem(i);
        if (!entry->GetFlag(pifSwitchedOn)) ++switchedOff_[entry->GetFileName()];
    }
}

void TZOLVPlaylistStorageReloadFromPreimageHelper::RestoreState() {
    if (!playingFileName_.empty()) {
        for (Integer i = 0; i < playlist_->GetItemsCount(); ++i)
            // Exact names: on Linux two files may differ only in case.
            if (playlist_->GetItem(i)->GetFileName() == playingFileName_) {
                playlist_->SetPlayingItem(playlist_->GetItem(i));
                break;
            }
    }
    for (Integer i = 0; i < playlist_->GetItemsCount() && !switchedOff_.empty(); ++i) {
        TZOLVPlaylistItem* entry = playlist_->GetItem(i);
        auto it = switchedOff_.find(entry->GetFileName());
        if (it == switchedOff_.end()) continue;
        entry->SetFlag(pifSwitchedOn, false);
        if (--it->second == 0) switchedOff_.erase(it);
    }
    if (!sortTemplate_.empty()) playlist_->SortByTemplate(sortTemplate_);
}

// --- Adding -------------------------------------------------------------------------------

TZOLVPlaylistStorageFileAddingHelper::TZOLVPlaylistStorageFileAddingHelper(TVUXStringList* target)
    : target_(target) {
    target_->SetCapacity(std::max<Integer>(target_->Capacity(), 10000));
}

void TZOLVPlaylistStorageFileAddingHelper::AddFile(const UnicodeString& fileName, INUQFileInfo* keeper,
                                                   bool&) {
    target_->Add(fileName, nullptr, ComPtr<IUnknown>(keeper));
}

namespace {

// The adding tasks alive; main thread only. A playlist going away tells them.
std::set<TZOLVPlaylistStorageAsyncFileAddingTask*>& AddingTasks() {
    static std::set<TZOLVPlaylistStorageAsyncFileAddingTask*> tasks;
    return tasks;
}

} // namespace

Integer TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() {
    return Integer(AddingTasks().size());
}

void PlaylistStorageGone(TZOLVPlaylistStorage* playlist) {
    const auto tasks = AddingTasks();
    for (auto* task : tasks)
        task->StorageRemoved(playlist);
}

TZOLVPlaylistStorageAsyncFileAddingTask::TZOLVPlaylistStorageAsyncFileAddingTask(
    TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageAddingOptions options,
    TZOLVFileManagerExpandAttributes* attributes, Integer index, TVUXStringList* files)
    : TZOLVPlaylistStorageAsyncFileAddingTask(
          new TfrmFilesScannerDialogHelper(
              Format(u"%s - %s", {playlist->GetName(), LangGet(u"MSG", u"93", u"Adding files")})),
          playlist, options, attributes, index, files) {}

TZOLVPlaylistStorageAsyncFileAddingTask::TZOLVPlaylistStorageAsyncFileAddingTask(
    TfrmFilesScannerDialogHelper* helper, TZOLVPlaylistStorage* playlist,
    TZOLVPlaylistStorageAddingOptions options, TZOLVFileManagerExpandAttributes* attributes, Integer index,
    TVUXStringList* files)
    : TZOLVFilesScanner(helper, attributes, files), dialogHelper_(helper),
      result_(std::make_unique<TVUXStringList>()), index_(index), options_(options), playlist_(playlist) {
    result_->SetCapacity(10000);
    AddingTasks().insert(this);
    listening_ = true;
}

TZOLVPlaylistStorageAsyncFileAddingTask::~TZOLVPlaylistStorageAsyncFileAddingTask() = default;

TVUXTaskHandle TZOLVPlaylistStorageAsyncFileAddingTask::Start(TZOLVPlaylistStorage* playlist,
                                                              TZOLVPlaylistStorageAddingOptions options,
                                                              TZOLVFileManagerExpandAttributes* attributes,
                                                              Integer index, TVUXStringList* files) {
    auto* task = new TZOLVPlaylistStorageAsyncFileAddingTask(playlist, options, attributes, index, files);
    return TaskDispatcher()->Add(task);
}

void TZOLVPlaylistStorageAsyncFileAddingTask::DoProcessFile(const UnicodeString& fileName,
                                                            INUQFileInfo* info) {
    result_->Add(fileName, nullptr, ComPtr<IUnknown>(info));
}

ComPtr<INUQFileInfo>
TZOLVPlaylistStorageAsyncFileAddingTask::GetFileInfo(const UnicodeString& fileName) const {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager) return nullptr;
    ComPtr<TNUQFileInfoKeeper> keeper(new TNUQFileInfoKeeper());
    if (!manager->FileGetInfo(fileName, keeper->GetData(), {fgioAskCache})) return nullptr;
    return ComPtr<INUQFileInfo>(keeper.Get());
}

void TZOLVPlaylistStorageAsyncFileAddingTask::Complete() {
    // What the scan found is in the result now: let it go before the playlist grows.
    FoundFiles()->Clear();
    FoundFiles()->SetCapacity(0);
    // What this thread freed (the list's text, the found files) stays with its heap in the
    // allocator, below the result, while the entries grow on the main thread: given back here
    // and once the result is handed over, the peak of adding 10,000 entries is 1-2 MB lower,
    // of 50,000 about 25 MB.
    MinimizeMemoryUsage();
    // Always through the main thread: the registry and the playlist live there. A large result
    // goes over in blocks, each in a turn of its own, so the main thread is never held long.
    do
        RunInMainThread([this] { SyncComplete(); }, true);
    while (more_);
    result_->Clear();
    result_->SetCapacity(0);
    MinimizeMemoryUsage();
}

void TZOLVPlaylistStorageAsyncFileAddingTask::SyncComplete() {
    more_ = false;
    if (!GetCanceled() && playlist_) {
        TZOLVPlaylistStorage* playlist = playlist_;
        const Integer total = result_->Count();
        const Integer begin = sent_;
        const Integer end = std::min(total, begin + AddingBlock);
        // The scanner already sorted when asked; playback and focus belong to the first block.
        TZOLVPlaylistStorageAddingOptions options = options_ & ~psaoSortItems;
        if (begin > 0) options &= ~(psaoStartPlayback | psaoFocusFirstAdded);
        const Integer index = index_;
        if (index_ >= 0) index_ += end - begin;
        sent_ = end;
        if (begin == 0 && end == total) {
            playlist_ = nullptr;
            playlist->AddNoExpand(result_.get(), options, index);
        } else {
            TVUXStringList part;
            part.SetCapacity(end - begin);
            for (Integer i = begin; i < end; ++i)
                part.Add(result_->GetString(i), nullptr, result_->GetInterface(i));
            if (end == total) playlist_ = nullptr;
            // A hand-over runs inside the main thread's synchronize batch, where a scan waiting
            // for that thread cannot be served: no automatic scan starts before the last block.
            struct Hold {
                TZOLVPlaylistStorage* p;
                ~Hold() { p->rescanHeld_ = false; }
            } hold{playlist};
            playlist->rescanHeld_ = end < total;
            playlist->AddNoExpand(&part, options, index);
        }
        // A playlist removed meanwhile has cleared the target.
        more_ = playlist_ != nullptr && sent_ < total;
    }
    if (!more_ && listening_) {
        AddingTasks().erase(this);
        listening_ = false;
    }
}

void TZOLVPlaylistStorageAsyncFileAddingTask::StorageRemoved(TZOLVPlaylistStorage* playlist) {
    if (playlist != playlist_) return;
    playlist_ = nullptr;
    TaskDispatcher()->Cancel(GetHandle(), false);
}

// --- Rescan of tags -----------------------------------------------------------------------

TZOLVPlaylistStorageTagsScanTask::TZOLVPlaylistStorageTagsScanTask(bool onlyMissing,
                                                                   TZOLVPlaylistStorage* playlist,
                                                                   Integer startIndex)
    : onlyMissing_(onlyMissing), startIndex_(std::max(startIndex, 0)), playlist_(playlist) {}

TZOLVPlaylistStorageTagsScanTask::~TZOLVPlaylistStorageTagsScanTask() = default;

bool TZOLVPlaylistStorageTagsScanTask::IsNeedUpdateInfo(TZOLVPlaylistItem* entry) const {
    return !onlyMissing_ || NeedUpdateItemInfo(entry);
}

std::size_t TZOLVPlaylistStorageTagsScanTask::BlockLimit(Integer count) {
    // A block is handed over in one bracket, which redoes only the block's part of the
    // playlist: the cap keeps one hand-over short for the main thread (about 1.5 ms here), and
    // small playlists still go in a few blocks.
    return std::clamp<std::size_t>(std::size_t(std::max(count, 0)) / 32, 64, 512);
}

void TZOLVPlaylistStorageTagsScanTask::ReadBlock() {
    std::atomic<std::size_t> next{0};
    const auto work = [this, &next] {
        for (std::size_t i; !GetCanceled() && (i = next.fetch_add(1)) < block_.size();) {
            TRead& read = block_[i];
            read.Info = std::make_unique<TNUQFileInfo>();
            try {
                read.Ok = zolvpls::FileGetInfo(read.FileName, read.Info.get(), zolvpls::InfoSources::All);
            } catch (const std::exception&) {
                // A reader that fails on the file leaves the entry as an unreadable file.
                read.Ok = false;
            }
            // The entries keep no pictures; the block need not hold them either.
            read.Info->SetAlbumArt(nullptr);
        }
    };
    // Readers on the dispatcher's pool threads share the block with this one; a helper that
    // has not started when the block is done finds nothing left and ends at once. Four readers
    // in all: each thread gets a heap of its own from the allocator, which keeps what it freed,
    // and eight cost 1.5 MB more at 10,000 entries without reading any faster.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores - 1, 3, block_.size() / 4});
    std::vector<TVUXTaskHandle> started;
    started.reserve(helpers);
    for (std::size_t h = 0; h < helpers; ++h) {
        auto* helper = new TVUXSimpleTask([&work](void*) { work(); }, nullptr);
        started.push_back(helper->GetHandle());
        try {
            TaskDispatcher()->Add(helper);
        } catch (const std::exception&) {
            // The pool took no more work: a helper left in the queue must not outlive the block.
            TaskDispatcher()->Cancel(started.back(), true);
            started.pop_back();
            break;
        }
    }
    work();
    for (const TVUXTaskHandle handle : started)
        TaskDispatcher()->WaitFor(handle);
}

void TZOLVPlaylistStorageTagsScanTask::Execute() {
    struct End {
        TZOLVPlaylistStorageTagsScanTask* t;
        ~End() {
            RunInMainThread([this_ = t] { this_->SyncScanEnd(); }, true);
        }
    } end{this};
    RunInMainThread(
        [this] {
            if (!GetCanceled()) playlist_->ScanBegin();
        },
        true);
    using Clock = std::chrono::steady_clock;
    auto lastReport = Clock::now();
    Integer index = startIndex_;
    while (!GetCanceled() && index < playlist_->GetItemsCount()) {
        const Integer count = playlist_->GetItemsCount();
        const std::size_t limit = BlockLimit(count);
        block_.clear();
        for (; index < count && block_.size() < limit; ++index) {
            TZOLVPlaylistItem* entry = playlist_->GetItem(index);
            if (IsNeedUpdateInfo(entry))
                block_.push_back({entry, entry->GetFileName(), nullptr, false, index});
        }
        if (!block_.empty()) {
            ReadBlock();
            if (GetCanceled()) break;
            RunInMainThread([this] { SyncSetData(); }, true);
            changed_ = true;
        }
        if (Clock::now() - lastReport > std::chrono::milliseconds(200)) {
            lastReport = Clock::now();
            const float percent = float(index) * 100.0f / float(std::max(playlist_->GetItemsCount(), 1));
            RunInMainThread(
                [this, percent] {
                    if (!GetCanceled()) playlist_->ScanProgress(percent);
                },
                true);
        }
    }
    block_.clear();
}

void TZOLVPlaylistStorageTagsScanTask::SyncSetData() {
    if (GetCanceled()) return;
    // One bracket for the whole block: the playlist validates and notifies once, at its end.
    playlist_->ContentLock();
    struct Unlock {
        TZOLVPlaylistStorage* p;
        ~Unlock() { p->ContentUnlock(); }
    } unlock{playlist_};
    // Entries still where the block found them change only their information: the playlist
    // then redoes just their part of the groups and rows.
    bool inPlace = !block_.empty();
    for (const TRead& read : block_)
        if (playlist_->GetItem(read.Index) != read.Entry) {
            inPlace = false;
            break;
        }
    if (inPlace)
        playlist_->UpdateInPlace(block_.front().Index, block_.back().Index + 1, [this] { SetData(); });
    else
        SetData();
}

void TZOLVPlaylistStorageTagsScanTask::SetData() {
    for (TRead& read : block_) {
        TZOLVPlaylistItem* entry = read.Entry;
        if (!playlist_->IsValid(entry)) continue;
        entry->SetFlag(pifNotFound, false);
        entry->SetFlag(pifUnreadable, false);
        if (read.Ok) {
            const UnicodeString name = entry->GetFileName();
            entry->Assign(read.Info.get());
            entry->SetFileName(name);
        } else if (!IsUrlFileName(entry->GetFileName())) {
            entry->StreamInfo().Reset();
            // The file is there: its real size (the whole file's only where the entry is the
            // whole file), and the row says why it cannot be read.
            const UnicodeString source = zolvpls::GetAudioSource(entry->GetFileName());
            if (!WideFileExists(source)) {
                entry->SetFlag(pifNotFound, true);
            } else {
                if (!TZOLVFileURI::IsVirtual(entry->GetFileName()))
                    entry->SetFileSize(std::max<Int64>(0, WideFileSize(source)));
                entry->SetFlag(pifUnreadable, true);
            }
            entry->Changed(pscTrackInfo);
        }
    }
}

void TZOLVPlaylistStorageTagsScanTask::SyncScanEnd() {
    // A cancelled rescan was stopped by its playlist, which waits for it (so it is still alive).
    if (GetCanceled()) {
        playlist_->state_ &= ~pssScanning;
        return;
    }
    playlist_->scanTask_ = 0;
    playlist_->ScanEnd(changed_);
}
