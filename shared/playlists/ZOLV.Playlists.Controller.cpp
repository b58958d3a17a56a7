/*
 * Keeps the open playlists, the choice of which one is active and which is playing, and the
 * playback queue, and passes their changes on to listeners and to the player's handler. Lists
 * enter through AddStorage and leave through CloseStorage, which first moves the active role to a
 * neighbour and clears the playing role before the list is freed. Playlists and queue call back
 * into the controller, which fans the notice out by listener interface. ConfigLoad opens the lists
 * first and only then restores what refers to them: queue, active and playing list. ConfigSave
 * writes the same data back and arranges for outdated playlist files to be deleted.
 */
#include "shared/playlists/ZOLV.Playlists.Controller.h"

#include "platform/vcl/Menus.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPlaylistController)

UnicodeString LangPlaylistDropItemsHere = u"Drop items here";
UnicodeString LangPlaylistLoading = u"Loading...";
UnicodeString LangPlaylistLocked = u"Locked";

namespace {

const UnicodeString SectionStorage = u"Playlist.Storage";
const UnicodeString SectionManager = u"Playlist.Manager";
const UnicodeString SectionQueue = u"Playlist.Queue";

// Null until PlaylistController is first called, and null again from the start of
// PlaylistControllerFree.
TZOLVPlaylistController* g_controller = nullptr;

} // namespace

// Creates the controller on first use. Code that may run during shutdown should call
// PlaylistControllerIfExists instead, since a call here after PlaylistControllerFree would build a
// new controller.
TZOLVPlaylistController* PlaylistController() {
    if (!g_controller) g_controller = new TZOLVPlaylistController();
    return g_controller;
}

TZOLVPlaylistController* PlaylistControllerIfExists() {
    return g_controller;
}

// The global is cleared before the object is deleted, so PlaylistControllerIfExists already
// answers null to code that runs during the teardown.
void PlaylistControllerFree() {
    TZOLVPlaylistController* c = g_controller;
    g_controller = nullptr;
    if (c) {
        c->PrepareForDestroying();
        delete c;
    }
}

TZOLVPlaylistController::TZOLVPlaylistController()
    : queue_(std::make_unique<TZOLVPlaylistQueue>()), playlists_(std::make_unique<TZOLVPlaylistStorages>()) {
    // From here on the queue reports its changes to QueueChanged, so the destructor has to take
    // this registration back before the queue is freed.
    queue_->ListenerAdd(this);
}

TZOLVPlaylistController::~TZOLVPlaylistController() {
    PrepareForDestroying();
    // Playlists go first: clearing them tells the queue.
    for (Integer i = 0; i < playlists_->Count(); ++i)
        playlists_->GetItem(i)->ListenerRemove(this);
    // Both are plain pointers into playlists_, so they are cleared before the lists they point to
    // are freed.
    active_ = playing_ = nullptr;
    playlists_.reset();
    queue_->ListenerRemove(this);
    queue_.reset();
}

// Raises the flags that let CloseStorage skip CanClose and stop CheckPlaylistManagerForEmpty from
// opening a new list. May run twice: PlaylistControllerFree calls it, then the destructor does so
// again.
void TZOLVPlaylistController::PrepareForDestroying() {
    destroying_ = true;
    forcedClosing_ = true;
    playlists_->PrepareForDestroying();
}

// Listeners are kept as IUnknown and asked for Intf at each notice. One that does not implement
// the interface is skipped, so a single registration serves both the controller notices and the
// container notices.
template <class Intf, class F> void TZOLVPlaylistController::EnumListeners(F&& f) {
    listeners_.Enum([&](const ComPtr<IUnknown>& l) {
        // Held for the call and released after it, so a notice leaves no reference behind.
        if (ComPtr<Intf> intf = l ? l.template As<Intf>() : ComPtr<Intf>()) f(intf.Get());
    });
}

void TZOLVPlaylistController::ListenerAdd(IUnknown* listener) {
    if (listener) listeners_.Add(ComPtr<IUnknown>(listener));
}

void TZOLVPlaylistController::ListenerRemove(IUnknown* listener) {
    if (listener) listeners_.Remove(ComPtr<IUnknown>(listener));
}

// --- Queries

Integer TZOLVPlaylistController::GetIndex(TZOLVPlaylistStorage* playlist) {
    return playlists_->IndexOf(playlist);
}

// Looks the pointer up among the open lists without reading through it here; null gives false.
// CloseStorage and the save and insert code rely on this before they use a list.
bool TZOLVPlaylistController::IsValid(const TZOLVPlaylistStorage* playlist) const {
    return playlist && playlists_->IndexOf(playlist) >= 0;
}

bool TZOLVPlaylistController::IsValid(const TZOLVPlaylistGroup* group) const {
    if (!group) return false;
    for (Integer i = 0; i < playlists_->Count(); ++i) {
        TZOLVPlaylistGroups* groups = playlists_->GetItem(i)->Groups();
        if (groups->IndexOf(group) >= 0) return true;
    }
    return false;
}

// Searches the items of the open lists one by one, so the cost grows with the total number of
// items.
bool TZOLVPlaylistController::IsValid(const TZOLVPlaylistItem* entry) const {
    if (!entry) return false;
    for (Integer i = 0; i < playlists_->Count(); ++i)
        if (playlists_->GetItem(i)->Items()->IndexOf(entry) >= 0) return true;
    return false;
}

TZOLVPlaylistItem* TZOLVPlaylistController::GetPlayingItem() const {
    return playing_ ? playing_->GetPlayingItem() : nullptr;
}

// IDs are compared exactly, unlike the names and file names in FindBy. A miss sets playlist to
// null, so the caller's earlier value does not survive.
bool TZOLVPlaylistController::FindStorageByID(const UnicodeString& id, TZOLVPlaylistStorage*& playlist) {
    for (Integer i = 0; i < playlists_->Count(); ++i)
        if (playlists_->GetItem(i)->GetID() == id) {
            playlist = playlists_->GetItem(i);
            return true;
        }
    playlist = nullptr;
    return false;
}

namespace {

// Shared search behind the lookups by name and file name. WideSameText ignores case, the first
// match in list order wins when several lists share a text, and a miss sets playlist to null.
template <class Get>
bool FindBy(TZOLVPlaylistStorages* list, const UnicodeString& text, TZOLVPlaylistStorage*& playlist,
            Get get) {
    for (Integer i = 0; i < list->Count(); ++i)
        if (WideSameText(get(list->GetItem(i)), text)) {
            playlist = list->GetItem(i);
            return true;
        }
    playlist = nullptr;
    return false;
}

} // namespace

bool TZOLVPlaylistController::FindStorageByName(const UnicodeString& name,
                                                TZOLVPlaylistStorage*& playlist) const {
    return FindBy(playlists_.get(), name, playlist, [](TZOLVPlaylistStorage* p) { return p->GetName(); });
}

bool TZOLVPlaylistController::FindStorageByFileName(const UnicodeString& fileName,
                                                    TZOLVPlaylistStorage*& playlist) const {
    return FindBy(playlists_.get(), fileName, playlist,
                  [](TZOLVPlaylistStorage* p) { return p->GetFileName(); });
}

bool TZOLVPlaylistController::FindStorageByPreimage(const UnicodeString& fileName,
                                                    TZOLVPlaylistStorage*& playlist) const {
    return FindBy(playlists_.get(), fileName, playlist,
                  [](TZOLVPlaylistStorage* p) { return p->GetFilePreimage(); });
}

bool TZOLVPlaylistController::FindStorageByShortFileName(const UnicodeString& shortName,
                                                         TZOLVPlaylistStorage*& playlist) const {
    return FindBy(playlists_.get(), shortName, playlist,
                  [](TZOLVPlaylistStorage* p) { return p->GetFileNameShort(); });
}

// --- Creating, opening, activating

TZOLVPlaylistStorage* TZOLVPlaylistController::AddStorage(const UnicodeString& fileName,
                                                          const UnicodeString& name) {
    // In single playlist mode an existing list is reused: it is initialized again with the new
    // name and file, and no StorageAdded notice goes out. If it is read-only, the handler is told
    // and the result is null, which callers must expect.
    if (singlePlaylistMode_ && playlists_->Count() > 0) {
        TZOLVPlaylistStorage* first = playlists_->GetItem(0);
        if (first->GetReadOnly()) {
            if (handler_) handler_->PlaylistCreateError();
            return nullptr;
        }
        first->Initialize(name, fileName);
        return first;
    }
    auto* playlist = new TZOLVPlaylistStorage(this);
    // Registered before Initialize, so a change reported during it is passed on to listeners
    // before the list is in playlists_ and before they get StorageAdded.
    playlist->ListenerAdd(this);
    playlist->Initialize(name, fileName);
    UpdateStorageSettings(playlist);
    playlists_->Add(playlist);
    DoStorageAdded(playlist);
    return playlist;
}

// Mind the argument order: the other overload takes the file name first and the list name second,
// while this one takes the list name and a flag. The empty file name means the list starts without
// a given file.
TZOLVPlaylistStorage* TZOLVPlaylistController::AddStorage(const UnicodeString& name, bool activate) {
    TZOLVPlaylistStorage* playlist = AddStorage(UnicodeString(), name);
    if (playlist && activate) SetActiveStorage(playlist);
    return playlist;
}

// A file that is already the preimage of an open list is reloaded into that list, so opening it
// twice does not give two lists.
TZOLVPlaylistStorage* TZOLVPlaylistController::AddStorageFromFile(const UnicodeString& fileName,
                                                                  bool activate) {
    TZOLVPlaylistStorage* playlist = nullptr;
    if (FindStorageByPreimage(fileName, playlist))
        playlist->ReloadFromPreimage();
    else
        playlist = AddStorage(fileName, WideExtractFileNameWithoutExt(fileName));
    if (playlist && activate) SetActiveStorage(playlist);
    return playlist;
}

// Finds a list by name, ignoring case, and creates it only if create is set. The result is null
// when nothing was found and nothing could be created; clear also empties a list that was found.
TZOLVPlaylistStorage* TZOLVPlaylistController::GetStorage(const UnicodeString& name, bool activate,
                                                          bool clear, bool create) {
    TZOLVPlaylistStorage* playlist = nullptr;
    if (!FindStorageByName(name, playlist) && create) playlist = AddStorage(name, false);
    if (!playlist) return nullptr;
    if (clear) playlist->DeleteAll();
    if (activate) SetActiveStorage(playlist);
    return playlist;
}

// Null is allowed and occurs when the last list closes. The early return keeps listeners from
// getting a notice when nothing changed.
void TZOLVPlaylistController::SetActiveStorage(TZOLVPlaylistStorage* playlist) {
    if (playlist == active_) return;
    active_ = playlist;
    DoChanged(pccActiveStorage);
}

// A null playlist means the active one; with neither, nothing is added and the result is false.
// The list is activated after the adding, whatever Add returned.
bool TZOLVPlaylistController::AddFiles(TVUXStringList* files, bool startPlayback,
                                       TZOLVPlaylistStorage* playlist, Integer index, bool activate) {
    if (!playlist) playlist = active_;
    if (!playlist) return false;
    TZOLVPlaylistStorageAddingOptions options = psaoRecursive | psaoFocusFirstAdded;
    if (startPlayback) options |= psaoStartPlayback;
    if (PlaylistCommonSettings()->GetSortDroppedList()) options |= psaoSortItems;
    const bool r = playlist->Add(files, options, index);
    if (activate) SetActiveStorage(playlist);
    return r;
}

void TZOLVPlaylistController::SetCursorTo(TZOLVPlaylistItem* entry) {
    if (!IsValid(entry)) return;
    SetActiveStorage(entry->GetStorage());
    entry->SetCursorTo();
}

// Gives a list the controller's shuffle mode. New lists get it in AddStorage before they are
// announced, open ones when SetShuffleMode changes it.
void TZOLVPlaylistController::UpdateStorageSettings(TZOLVPlaylistStorage* playlist) {
    playlist->SetPlaybackQueueShuffled(shuffleMode_);
}

// --- Closing

void TZOLVPlaylistController::CloseStorage(TZOLVPlaylistStorage* playlist, TZOLVPlaylistClosingMode mode) {
    // IsValid comes first, so CanClose is not called on null or on a list that is no longer open.
    // With forcedClosing_ set, the list's own refusal is not asked for.
    if (!IsValid(playlist) || (!forcedClosing_ && !playlist->CanClose())) return;
    playlist->ListenerRemove(this);
    // Freed on every way out.
    std::unique_ptr<TZOLVPlaylistStorage> owned;
    struct Free {
        std::unique_ptr<TZOLVPlaylistStorage>& p;
        ~Free() { p.reset(); }
    } free{owned};
    // The file is deleted for cmRemove, and for cmDefault when the settings say so or the list may
    // not be saved. Any other mode saves the content.
    const bool remove =
        mode == cmRemove || (mode == cmDefault && (PlaylistCommonSettings()->GetDeleteStorageOnClosing() ||
                                                   !playlist->AllowSaveContent()));
    if (remove)
        playlist->DeleteStorageFile();
    else
        playlist->ContentSave();
    // A playlist closed leaves the settings: nothing will open its old file any more.
    for (const UnicodeString& old : playlist->TakeSupersededFiles())
        WideDeleteFile(old);
    // Order matters: the neighbour is looked up while the list still has an index, then the list
    // is taken out of playlists_, and listeners are told while the object still exists.
    DoBeforeStorageRemove(playlist);
    playlists_->Extract(playlist);
    owned.reset(playlist);
    DoStorageRemoved(playlist);
}

// Hands the active role to the next list, or else to the previous one. With lists A, B, C and C
// active, index is 2, GetItem(3) has to give null, and B becomes active. If it is the only list,
// active_ becomes null.
void TZOLVPlaylistController::DoBeforeStorageRemove(TZOLVPlaylistStorage* playlist) {
    if (playlist != active_) return;
    const Integer index = GetIndex(playlist);
    TZOLVPlaylistStorage* next = playlists_->GetItem(index + 1);
    if (!next) next = playlists_->GetItem(index - 1);
    SetActiveStorage(next);
}

bool TZOLVPlaylistController::CloseActiveStorage() {
    if (!active_ || !active_->CanClose()) return false;
    CloseStorage(active_, cmDefault);
    return true;
}

bool TZOLVPlaylistController::CloseAnotherStorages() {
    bool any = false;
    // Runs backwards because a successful close takes the item out of playlists_ and shifts those
    // behind it.
    for (Integer i = playlists_->Count() - 1; i >= 0; --i) {
        TZOLVPlaylistStorage* p = playlists_->GetItem(i);
        if (!p || p == active_) continue;
        any = true;
        CloseStorage(p, cmDefault);
    }
    return any;
}

bool TZOLVPlaylistController::CanCloseAnotherStorages() const {
    for (Integer i = 0; i < playlists_->Count(); ++i)
        if (playlists_->GetItem(i) != active_ && playlists_->GetItem(i)->CanClose()) return true;
    return false;
}

void TZOLVPlaylistController::CloseStorages(const std::vector<TZOLVPlaylistStorage*>& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        CloseStorage(*it, cmDefault);
}

// Turning the mode on closes all lists but the active one, or but the first if none is active.
void TZOLVPlaylistController::SetSinglePlaylistMode(bool value) {
    if (value == singlePlaylistMode_) return;
    singlePlaylistMode_ = value;
    if (!value || playlists_->Count() < 2) return;
    const bool forced = forcedClosing_;
    // Forced, because a list that refuses to close would leave more than one open. The former
    // value is put back rather than false, since PrepareForDestroying may have set it for good.
    forcedClosing_ = true;
    TZOLVPlaylistStorage* keep = active_ ? active_ : playlists_->GetItem(0);
    for (Integer i = playlists_->Count() - 1; i >= 0; --i)
        if (playlists_->GetItem(i) != keep) CloseStorage(playlists_->GetItem(i), cmDefault);
    forcedClosing_ = forced;
}

// Keeps at least one list open by creating "Default" when none is left. It runs after each removal
// and at the end of ConfigLoad, but not during teardown, where a new list would be unwanted.
void TZOLVPlaylistController::CheckPlaylistManagerForEmpty() {
    if (playlists_->Count() > 0 || destroying_) return;
    AddStorage(u"Default", true);
}

// --- Order and insertion

void TZOLVPlaylistController::SetIndex(TZOLVPlaylistStorage* playlist, Integer index) {
    // An unknown list, an index out of range or the current position changes nothing and sends no
    // notice.
    const Integer current = GetIndex(playlist);
    if (current < 0 || !playlists_->IsValid(index) || index == current) return;
    playlists_->Move(current, index);
    DoStoragePositionChanged(playlist, index);
}

// Needs a playing list that is open and not read-only, has a playing item and does not merge
// groups. The entry may belong to any open list but must not be the playing item itself.
bool TZOLVPlaylistController::CanInsertAfterCurrentItem(TZOLVPlaylistItem* entry) const {
    if (!IsValid(playing_) || playing_->GetReadOnly()) return false;
    TZOLVPlaylistItem* current = playing_->GetPlayingItem();
    if (!current || playing_->Settings()->GetGroupSettings(psbMergeGroups)) return false;
    return IsValid(entry) && entry != current;
}

void TZOLVPlaylistController::InsertAfterCurrentItem(TZOLVPlaylistItem* entry) {
    if (!CanInsertAfterCurrentItem(entry)) return;
    TZOLVPlaylistStorage* target = playing_;
    target->ContentLock();
    TZOLVPlaylistItem* current = target->GetPlayingItem();
    Integer position = current->GetAbsoluteIndex() + 1;
    // An entry ahead of the playing item in the same list shifts that item down when it moves.
    // With the playing item at 5 and the entry at 2, position goes from 6 to 5, as the playing
    // item ends at 4. This test must precede SetStorage, after which the entry would belong to
    // target in any case.
    if (entry->GetStorage() == target && entry->GetAbsoluteIndex() < current->GetAbsoluteIndex()) --position;
    entry->SetStorage(target);
    entry->SetAbsoluteIndex(position);
    target->ContentUnlock();
}

void TZOLVPlaylistController::InsertSelectedToQueueBeginning() {
    if (!active_) return;
    TZOLVPlaylistItems selection(nullptr, false);
    active_->GetSelection(&selection);
    queue_->Add(&selection, true);
}

// --- Shuffle and the player's notices

void TZOLVPlaylistController::SetShuffleMode(bool value) {
    if (value == shuffleMode_) return;
    shuffleMode_ = value;
    for (Integer i = 0; i < playlists_->Count(); ++i)
        UpdateStorageSettings(playlists_->GetItem(i));
}

// A null item or one from a closed list leaves playing_ as it was. The list and the queue are told
// before the listeners, so these see both already up to date.
void TZOLVPlaylistController::NotifyPlayableItemChanged(IZOLVPlaybackQueueItemEx* queueItem) {
    if (!queueItem) return;
    TZOLVPlaylistItem* entry = queueItem->GetItem();
    if (!IsValid(entry)) return;
    playing_ = entry->GetStorage();
    playing_->NotifyPlayableItemChanged(queueItem);
    queue_->NotifyPlayableItemChanged(queueItem);
    DoChanged(pccPlayingItem);
}

void TZOLVPlaylistController::NotifyFileMarkChanged(const UnicodeString& fileName, Cardinal hash,
                                                    float mark) {
    // Passed to each list, since the same file may be in several of them.
    for (Integer i = 0; i < playlists_->Count(); ++i)
        playlists_->GetItem(i)->FileMarkChanged(fileName, hash, mark);
}

void TZOLVPlaylistController::NotifyFileMarkFlushCache() {
    for (Integer i = 0; i < playlists_->Count(); ++i)
        playlists_->GetItem(i)->FileMarkChanged();
}

// --- Notices

void TZOLVPlaylistController::PlaylistUpdate() {
    if (handler_) handler_->PlaylistUpdate();
}

void TZOLVPlaylistController::DoChanged(TZOLVPlaylistControllerChanges changes) {
    EnumListeners<IZOLVPlaylistControllerListener>(
        [&](IZOLVPlaylistControllerListener* l) { l->ControllerChanged(changes); });
    // When the playing list is not the active one, its cursor follows the playing item. This is
    // the item's own SetCursorTo, so the active list does not change as it would with the
    // controller's method.
    if (changes & pccPlayingItem)
        if (TZOLVPlaylistItem* entry = GetPlayingItem())
            if (playing_ != active_) entry->SetCursorTo();
    PlaylistUpdate();
}

void TZOLVPlaylistController::DoStorageAdded(TZOLVPlaylistStorage* playlist) {
    EnumListeners<IZOLVPlaylistStorageContainerListener>(
        [&](IZOLVPlaylistStorageContainerListener* l) { l->StorageAdded(playlist); });
    // The first list becomes active by itself, except during ConfigLoad, which picks the stored
    // active list once the lists are open.
    if (!active_ && !loading_) SetActiveStorage(playlist);
    PlaylistUpdate();
}

// Listeners get a pointer that is already out of playlists_ and is freed soon after, so they must
// not keep it. Both roles are cleared before CheckPlaylistManagerForEmpty, which may add and
// activate a new list.
void TZOLVPlaylistController::DoStorageRemoved(TZOLVPlaylistStorage* playlist) {
    EnumListeners<IZOLVPlaylistStorageContainerListener>(
        [&](IZOLVPlaylistStorageContainerListener* l) { l->StorageRemoved(playlist); });
    if (playing_ == playlist) playing_ = nullptr;
    if (active_ == playlist) active_ = nullptr;
    CheckPlaylistManagerForEmpty();
    PlaylistUpdate();
}

void TZOLVPlaylistController::DoStoragePositionChanged(TZOLVPlaylistStorage* playlist, Integer index) {
    EnumListeners<IZOLVPlaylistStorageContainerListener>(
        [&](IZOLVPlaylistStorageContainerListener* l) { l->StoragePositionChanged(playlist, index); });
}

void TZOLVPlaylistController::StorageChanged(TZOLVPlaylistStorage* playlist,
                                             TZOLVPlaylistStorageChanges changes, void* data) {
    EnumListeners<IZOLVPlaylistStorageContainerListener>(
        [&](IZOLVPlaylistStorageContainerListener* l) { l->StorageChanged(playlist, changes, data); });
    if (!handler_) return;
    if (changes & (pscReadOnly | pscPreimage)) handler_->PlaylistUpdate();
    // A change of selection alone does not count as a modification; any other flag does, even
    // together with selection.
    if (changes & ~pscSelection) handler_->PlaylistModified();
}

void TZOLVPlaylistController::QueueChanged() {
    DoChanged(pccQueue);
}

// --- Owner interface

void TZOLVPlaylistController::DoAddInQueue(TVUXList* entries) {
    queue_->Add(entries, false);
}

// The handler is asked only for a physical delete with PhysicalRemoveConfirmation on. Otherwise
// the answer stays true.
bool TZOLVPlaylistController::DoDelete(TZOLVPlaylistStorage*, TVUXStringList* files, bool physically) {
    bool allow = true;
    if (physically && PhysicalRemoveConfirmation && handler_)
        handler_->PlaylistConfirmPhysicalRemove(files, allow);
    return allow;
}

void TZOLVPlaylistController::DoDeleteAll(TZOLVPlaylistStorage* playlist) {
    if (queue_) queue_->Delete(playlist);
}

void TZOLVPlaylistController::DoDeleteItem(TZOLVPlaylistItem* entry) {
    if (queue_) queue_->Delete(entry, false);
}

void TZOLVPlaylistController::DoDeletePlayingItem(bool physically, TZOLVPlaylistItem* entry, bool& restart) {
    if (handler_) handler_->PlaylistDeletePlayingItem(entry->GetStorage(), physically, entry, restart);
}

// Accepts a list or an item. A list is passed with index -1, an item with its list and its
// position there; any other object is ignored.
void TZOLVPlaylistController::DoStartPlayback(TObject* object) {
    if (!handler_) return;
    if (auto* playlist = dynamic_cast<TZOLVPlaylistStorage*>(object))
        handler_->PlaylistStartPlayback(playlist, -1);
    else if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(object))
        handler_->PlaylistStartPlayback(entry->GetStorage(), entry->GetAbsoluteIndex());
}

// --- Configuration

UnicodeString TZOLVPlaylistController::ExpandFileName(const UnicodeString& name) const {
    UnicodeString n = name;
    // Stored names may come from a system that writes back-slashes.
    std::replace(n.begin(), n.end(), u'\\', u'/');
    // A bare name such as "a.x" lies in the storage folder. A name with a path, such as
    // "lists\a.x", becomes "lists/a.x" and is resolved with the program's own path as base.
    if (n.find(u'/') == UnicodeString::npos) return WideIncludeTrailingPathDelimiter(storagePath_) + n;
    return WideAbsoluteFileName(WideSelfExeName(), n);
}

// AllowSaveContent is required in every case; beyond that a preimage, some content or being the
// default list is enough. A false result makes ConfigSave delete the list's file.
bool TZOLVPlaylistController::IsWorthKeeping(TZOLVPlaylistStorage* playlist) const {
    // The "Default" playlist is kept when emptied too (while it is to be saved): dropped, it
    // vanished after a restart, and came back last, without its own settings, when next used.
    return (!playlist->GetFilePreimage().empty() || !playlist->GetIsEmpty() || playlist->GetIsDefault()) &&
           playlist->AllowSaveContent();
}

void TZOLVPlaylistController::ConfigLoad(TVUXIniFile* ini) {
    loading_ = true;
    // Clears loading_ if an exception leaves the method early; otherwise it is cleared by hand
    // before the final check.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{loading_};
    // Settings under the section name "Playlists" are taken over before the first read, and only
    // if the new section does not exist, so newer data is not overwritten.
    if (!ini->ExistsSection(SectionStorage) && ini->ExistsSection(u"Playlists"))
        ini->RenameSection(u"Playlists", SectionStorage);
    SetSinglePlaylistMode(ini->ReadBool(SectionStorage, u"SinglePlaylistMode", false));
    PlaylistCommonSettings()->ConfigLoad(ini, SectionManager);
    const Integer count = std::max(ini->ReadInteger(SectionStorage, u"Count", 0), 0);
    for (Integer i = 1; i <= count; ++i) {
        const UnicodeString item = ini->ReadString(SectionStorage, u"Item" + IntToStr(i), UnicodeString());
        // Gaps in the numbering are normal, as ConfigSave leaves out lists not worth keeping while
        // Count still includes them.
        if (item.empty()) continue;
        const UnicodeString file = ExpandFileName(item);
        if (!WideFileExists(file)) continue;
        // In single playlist mode a second AddStorage would load over the first list, so loading
        // stops after the first success.
        if (AddStorage(file, UnicodeString()) && singlePlaylistMode_) break;
    }
    // Must follow the loop above, as a file is removed only if its ID belongs to a list that is
    // open by now.
    RemoveSupersededOnLoad(ini);
    // The queue finds its lists through this callback, by short file name first and then by name;
    // null means that the list is not open.
    queue_->ConfigLoad(ini, SectionQueue, [this](const UnicodeString& name) -> TZOLVPlaylistStorage* {
        TZOLVPlaylistStorage* p = nullptr;
        if (FindStorageByShortFileName(name, p) || FindStorageByName(name, p)) return p;
        return nullptr;
    });
    TZOLVPlaylistStorage* active =
        TZOLVPlaylistControllerHelper::StorageReferenceRestore(ini, SectionManager, u"ActiveStorage");
    // Without a usable reference the first list becomes active. The playing list below has no such
    // fallback and may stay null.
    if (!active) active = playlists_->GetItem(0);
    if (active) SetActiveStorage(active);
    playing_ = TZOLVPlaylistControllerHelper::StorageReferenceRestore(ini, SectionManager, u"PlayingStorage");
    RepeatSingleFilePlaylists = ini->ReadBool(SectionManager, u"RepeatSingleFilePlaylists", false);
    PhysicalRemoveConfirmation = ini->ReadBool(SectionManager, u"PhysicalRemoveConfirmation", true);
    const Integer mode = ini->ReadInteger(SectionManager, u"PlaybackMode", 0);
    // A stored number outside the range of the enum falls back to ppmJumpToNext instead of being
    // cast.
    PlaybackMode =
        mode >= ppmJumpToNext && mode <= ppmStopOnEnd ? TZOLVPlaylistPlaybackMode(mode) : ppmJumpToNext;
    loading_ = false;
    CheckPlaylistManagerForEmpty();
}

void TZOLVPlaylistController::ConfigSave(TVUXIniFile* ini) {
    // Cleared first so that Item and Superseded keys of an earlier, longer save do not stay
    // behind.
    ini->ClearSection(SectionStorage);
    ini->WriteInteger(SectionStorage, u"Count", playlists_->Count());
    for (Integer i = 0; i < playlists_->Count(); ++i) {
        TZOLVPlaylistStorage* playlist = playlists_->GetItem(i);
        if (IsWorthKeeping(playlist)) {
            playlist->ContentSave();
            // Numbered by position, not by the count of items written. If the second of three
            // lists is dropped, Count is 3 and only Item1 and Item3 exist, which ConfigLoad
            // accepts.
            ini->WriteString(SectionStorage, u"Item" + IntToStr(i + 1), playlist->GetFileNameShort());
        } else {
            playlist->DeleteStorageFile();
        }
        CollectSuperseded(playlist);
    }
    // The files of old names go once the settings naming the new ones are on disk; listed here
    // too, so that a start after a crash in between removes them.
    for (std::size_t i = 0; i < superseded_->size(); ++i)
        ini->WriteString(SectionStorage, u"Superseded" + IntToStr(Int64(i + 1)),
                         WideExtractFileName((*superseded_)[i]));
    // The callback works on its own copy of the names, as it erases from the shared list while
    // looping. Names collected later wait for the next save, and names whose callback has not run
    // are listed again then.
    if (!superseded_->empty())
        ini->AfterNextUpdate([pending = superseded_, files = *superseded_] {
            for (const UnicodeString& file : files) {
                WideDeleteFile(file);
                std::erase(*pending, file);
            }
        });
    ini->WriteBool(SectionStorage, u"SinglePlaylistMode", singlePlaylistMode_);
    PlaylistCommonSettings()->ConfigSave(ini, SectionManager);
    ini->WriteBool(SectionManager, u"RepeatSingleFilePlaylists", RepeatSingleFilePlaylists);
    ini->WriteBool(SectionManager, u"PhysicalRemoveConfirmation", PhysicalRemoveConfirmation);
    ini->WriteInteger(SectionManager, u"PlaybackMode", Integer(PlaybackMode));
    TZOLVPlaylistControllerHelper::StorageReferenceStore(ini, SectionManager, active_, u"ActiveStorage");
    TZOLVPlaylistControllerHelper::StorageReferenceStore(ini, SectionManager, playing_, u"PlayingStorage");
    queue_->ConfigSave(ini, SectionQueue);
}

// Moves the list's outdated file names into superseded_, skipping those already there, since names
// may wait there over several saves.
void TZOLVPlaylistController::CollectSuperseded(TZOLVPlaylistStorage* playlist) {
    for (UnicodeString& file : playlist->TakeSupersededFiles())
        if (std::find(superseded_->begin(), superseded_->end(), file) == superseded_->end())
            superseded_->push_back(std::move(file));
}

void TZOLVPlaylistController::RemoveSupersededOnLoad(TVUXIniFile* ini) {
    // Only a file of the storage folder that is a copy (same ID) of a playlist now open from
    // another file: anything else is left alone.
    for (Integer i = 1;; ++i) {
        const UnicodeString name =
            ini->ReadString(SectionStorage, u"Superseded" + IntToStr(i), UnicodeString());
        // The first missing number ends the list, which works because ConfigSave numbers these
        // keys without gaps.
        if (name.empty()) break;
        // ConfigSave writes bare names here, so a name with a path is skipped and the delete below
        // stays within the storage folder.
        if (name.find(u'/') != UnicodeString::npos || name.find(u'\\') != UnicodeString::npos) continue;
        const UnicodeString file = ExpandFileName(name);
        if (!WideFileExists(file)) continue;
        TZOLVPlaylistStorageSummary summary;
        summary.LoadFromFile(file);
        TZOLVPlaylistStorage* owner = nullptr;
        if (summary.ID.empty() || !FindStorageByID(summary.ID, owner) || !owner ||
            owner->GetFileName() == file)
            continue;
        WideDeleteFile(file);
    }
}

// --- Helper

void TZOLVPlaylistControllerHelper::BuildPlaylistListMenu(std::vector<TZOLVPlaylistMenuItem>& menu) {
    menu.clear();
    TZOLVPlaylistController* c = PlaylistController();
    for (Integer i = 0; i < c->GetStorageCount(); ++i) {
        TZOLVPlaylistStorage* p = c->GetStorageItem(i);
        TZOLVPlaylistMenuItem item;
        item.Caption = p->GetName();
        if (p == c->GetPlayingStorage()) item.Caption = u"» " + item.Caption;
        if (p->GetReadOnly()) item.Caption += u" [" + LangPlaylistLocked + u"]";
        item.Checked = item.Default = p == c->GetActiveStorage();
        // The index is the position at the time of building, so a menu should be rebuilt after
        // lists are added, closed or moved.
        item.Tag = i;
        menu.push_back(item);
    }
}

void TZOLVPlaylistControllerHelper::BuildPlaylistListMenu(TMenuItem* menu, TNotifyEvent onClick) {
    if (!menu) return;
    // Old entries go first, so the same menu can be filled again and again. The new ones share one
    // handler, which can tell them apart by Tag.
    menu->Clear();
    std::vector<TZOLVPlaylistMenuItem> entries;
    BuildPlaylistListMenu(entries);
    for (const TZOLVPlaylistMenuItem& e : entries) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(e.Caption);
        item->SetRadioItem(e.RadioItem);
        item->SetChecked(e.Checked);
        item->SetDefault(e.Default);
        item->SetTag(e.Tag);
        item->OnClick = onClick;
        menu->Add(item);
    }
}

// Stores the ID, which does not depend on the list's position. For null or a list that is not open
// the key is deleted, so an old reference is not restored at the next start; the result is then
// false.
bool TZOLVPlaylistControllerHelper::StorageReferenceStore(TVUXIniFile* ini, const UnicodeString& section,
                                                          TZOLVPlaylistStorage* playlist,
                                                          const UnicodeString& key) {
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    if (c && c->IsValid(playlist)) {
        ini->WriteString(section, key, playlist->GetID());
        return true;
    }
    ini->DeleteKey(section, key);
    return false;
}

TZOLVPlaylistStorage* TZOLVPlaylistControllerHelper::StorageReferenceRestore(TVUXIniFile* ini,
                                                                             const UnicodeString& section,
                                                                             const UnicodeString& key) {
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    if (!c) return nullptr;
    const UnicodeString text = ini->ReadString(section, key, UnicodeString());
    if (text.empty()) return nullptr;
    TZOLVPlaylistStorage* p = nullptr;
    // The stored text is tried as an ID first and then as a file name. Null means that no open
    // list fits, so the lists must be loaded before this is called.
    if (c->FindStorageByID(text, p)) return p;
    if (c->FindStorageByFileName(c->ExpandFileName(text), p)) return p;
    return nullptr;
}

namespace {

void InitController() {
    Randomize();
}

} // namespace

// Ties seeding of the random generator to the unit's start and PlaylistControllerFree to its end.
// The controller itself is not created here but on first use.
RTL_REGISTER_UNIT("ZOLV.Shared", 512, "ZOLV.Playlists.Controller", &InitController, &PlaylistControllerFree);
