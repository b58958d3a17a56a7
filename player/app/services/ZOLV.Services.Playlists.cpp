/*
 * Passes plug-in calls and dispatcher messages on to the playlist controller and its play queue,
 * and turns the controller's changes into calls of the plug-ins' listeners. Calls that answer an
 * HRESULT run through a guard, Guarded for the queue and InMain for the manager, and models leave
 * only wrapped in adapters. Messages enter at CoreMessage, which sorts them into state questions,
 * commands, properties and file mark events. CommandEnabled judges by the active playlist and by
 * the counters last given to SetSummary, so these must be kept current. The controller is held as
 * a plain pointer and has to outlive the service, whose destructor still calls it.
 */
#include "player/app/services/ZOLV.Services.Playlists.h"

#include "platform/rtl/SysUtils.h"
#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Adapters.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include <algorithm>
#include <iterator>

ZOLV_CLASS_IMPL(TZOLVPlaylistQueueAdapter)
ZOLV_CLASS_IMPL(TZOLVServicePlaylistManager)

namespace {
// The commands whose states the service announces, in the order they are announced.
constexpr Cardinal kPlaylistCommands[] = {46, 47, 48, 49, 29, 37, 30, 31, 33, 34, 35,
                                          36, 55, 27, 38, 41, 40, 39, 43, 42, 45, 44};

// One set of dialogs serves the whole program, built on first use. The first two members start out
// empty, so the file and folder commands return without effect until SetDialogs supplies them,
// while adding a link and saving work from the start.
TZOLVPlaylistManagerDialogs& Dialogs() {
    static TZOLVPlaylistManagerDialogs dialogs{
        {},
        {},
        [](UnicodeString& link, UnicodeString& name) { return ExecuteAddLinkDialog(nullptr, link, name); },
        [](TZOLVPlaylistStorage* playlist) { SavePlaylistAs(playlist); },
    };
    return dialogs;
}

// A null object counts as no string. What that means is left to the caller: NewPlaylist makes up a
// name, the other methods answer E_INVALIDARG.
bool IsString(IUnknown* obj, UnicodeString& text) {
    return obj != nullptr && TZOLVStringHelper::TryGetData(obj, text);
}
} // namespace

// --- TZOLVPlaylistQueueAdapter ---------------------------------------------------------------

bool TZOLVPlaylistQueueAdapter::CheckAccess(HRESULT& result) {
    // The thread is checked first, so that queue_, which Unlink clears, is read on the main thread
    // only. On false, result already holds the answer the caller has to return.
    if (!CheckForMainThread(result)) return false;
    if (queue_ == nullptr) {
        result = E_HANDLE;
        return false;
    }
    return true;
}

// The methods using this are noexcept, so an exception leaving them would end the program;
// ApiGuard stands between the work and the plug-in. The work runs only after CheckAccess, so
// inside it queue_ is not null.
template <class Work> HRESULT TZOLVPlaylistQueueAdapter::Guarded(Work work) noexcept {
    HRESULT result;
    if (!CheckAccess(result)) return result;
    return ApiGuard([&] { return work(); });
}

// The property is the reverse of the queue's own switch: an enabled queue reads as 0, a disabled
// one as 1.
HRESULT TZOLVPlaylistQueueAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    if (propID != ZOLV_PLQUEUE_SUSPENDED) return E_INVALIDARG;
    value = queue_->GetEnabled() ? 0 : 1;
    return S_OK;
}

// Only 0 enables the queue; any other value, 5 as well as 1, suspends it.
HRESULT TZOLVPlaylistQueueAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    if (propID != ZOLV_PLQUEUE_SUSPENDED) return E_INVALIDARG;
    queue_->SetEnabled(value == 0);
    return S_OK;
}

HRESULT TZOLVPlaylistQueueAdapter::Enqueue(IZOLVPlaylistItem* item, ZOLV_BOOL atBeginning) noexcept {
    return Guarded([&] {
        TZOLVPlaylistItem* entry;
        HRESULT result;
        if (!TZOLVPlaylistAdapters::GetItem(item, entry, result)) return result;
        queue_->Add(entry, atBeginning != 0);
        return S_OK;
    });
}

// Works in two passes: first the list is resolved into entries, then these are added in one
// update. Objects that can't be fetched or are no playlist items are passed over, and the answer
// is still S_OK, so a caller can't tell from it how many entries went in.
HRESULT TZOLVPlaylistQueueAdapter::EnqueueList(IZOLVObjectList* items, ZOLV_BOOL atBeginning) noexcept {
    return Guarded([&]() -> HRESULT {
        if (!items) return E_INVALIDARG;
        std::vector<TZOLVPlaylistItem*> entries;
        const Integer count = items->GetCount();
        for (Integer i = 0; i < count; ++i) {
            ComPtr<IUnknown> obj;
            if (FAILED(items->GetObject(i, IUnknown::IID,
                                        reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf()))))
                continue;
            TZOLVPlaylistItem* entry;
            HRESULT ignored;
            if (TZOLVPlaylistAdapters::GetItem(obj.Get(), entry, ignored)) entries.push_back(entry);
        }
        // BeginUpdate and EndUpdate must stay paired, hence the catch that closes the update and
        // throws on to the guard. Traced for A, B, C put before a waiting X: C goes in first, then
        // B, then A, which leaves A, B, C, X.
        queue_->BeginUpdate();
        try {
            // At the front the list is put in from its last entry, so it keeps its order there.
            if (atBeginning)
                for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                    queue_->Add(*it, true);
            else
                for (TZOLVPlaylistItem* entry : entries)
                    queue_->Add(entry, false);
        } catch (...) {
            queue_->EndUpdate();
            throw;
        }
        queue_->EndUpdate();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistQueueAdapter::RemoveItem(IZOLVPlaylistItem* item) noexcept {
    return Guarded([&] {
        TZOLVPlaylistItem* entry;
        HRESULT result;
        if (!TZOLVPlaylistAdapters::GetItem(item, entry, result)) return result;
        queue_->Delete(entry, true);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistQueueAdapter::RemovePlaylist(IZOLVPlaylist* playlist) noexcept {
    return Guarded([&] {
        TZOLVPlaylistStorage* model;
        HRESULT result;
        if (!TZOLVPlaylistAdapters::GetPlaylist(playlist, model, result)) return result;
        queue_->Delete(model);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistQueueAdapter::MoveItem(IZOLVPlaylistItem* item, int32_t newIndex) noexcept {
    return Guarded([&] {
        TZOLVPlaylistItem* entry;
        HRESULT result;
        if (!TZOLVPlaylistAdapters::GetItem(item, entry, result)) return result;
        // An item that is known but not queued has no index to move from and is refused. MoveIndex
        // then passes the guard a second time and checks both ends, so newIndex needs no test
        // here.
        const Integer index = queue_->IndexOf(entry);
        if (index < 0) return E_INVALIDARG;
        return MoveIndex(index, newIndex);
    });
}

HRESULT TZOLVPlaylistQueueAdapter::MoveIndex(int32_t oldIndex, int32_t newIndex) noexcept {
    return Guarded([&] {
        // Both positions must exist already: in a queue of 3 entries the valid ones are 0 to 2, so
        // moving to 3 in order to append is refused.
        if (!queue_->IsValid(oldIndex) || !queue_->IsValid(newIndex)) return E_INVALIDARG;
        queue_->ChangePlace(oldIndex, newIndex);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistQueueAdapter::ItemAt(int32_t index, const TGUID& iid, void** obj) noexcept {
    // Cleared ahead of the guard, so that the caller finds null after a refusal by the thread or
    // queue check too. A null obj is turned down inside.
    if (obj) *obj = nullptr;
    return Guarded([&] {
        if (!obj || !queue_->IsValid(index)) return E_INVALIDARG;
        // The local reference holds the adapter while it is asked for iid; the caller gets
        // whichever interface it named, not necessarily the playlist item.
        ComPtr<TZOLVPlaylistItemAdapter> item = TZOLVPlaylistAdapters::Get(queue_->GetItem(index));
        return SafeQueryInterface(static_cast<IZOLVPlaylistItem*>(item.Get()), iid, obj);
    });
}

int32_t TZOLVPlaylistQueueAdapter::ItemCount() noexcept {
    HRESULT result;
    // There is no room for an error code here, so 0 stands for an empty queue, a call from another
    // thread and an unlinked queue alike.
    if (!CheckAccess(result)) return 0;
    return queue_->GetItemCount();
}

// --- TZOLVServicePlaylistManager: construction ------------------------------------------------

TZOLVServicePlaylistManager::TZOLVServicePlaylistManager(TZOLVPlaylistController* controller)
    : controller_(controller) {
    // The queue adapter has to exist before the service is registered, because GetInterfaceEntry
    // hands out queue_ as soon as somebody asks for the queue. The controller is used at once and
    // may not be null.
    queue_ = rtl::New<TZOLVPlaylistQueueAdapter>(controller->Queue());
    controller_->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(this));
    TZOLVCore* core = Core();
    core->RegisterService(static_cast<IZOLVServicePlaylistManager*>(this));
    core->MessageDispatcher()->Hook(static_cast<IZOLVMessageHook*>(this));
}

// Undoes each registration of the constructor, with the very interface pointer that was
// registered. The controller must still be alive at this point.
TZOLVServicePlaylistManager::~TZOLVServicePlaylistManager() {
    controller_->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(this));
    TZOLVCore* core = Core();
    core->UnregisterService(static_cast<IZOLVServicePlaylistManager*>(this));
    core->MessageDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(this));
    // A plug-in may keep the queue: it answers E_HANDLE from here on.
    queue_->Unlink();
}

void* TZOLVServicePlaylistManager::GetInterfaceEntry(const TGUID& iid) {
    // The queue is an object of its own and no base of this class, so its interface is answered by
    // hand before the search among the bases. Interfaces found in neither place are left to the
    // base class.
    if (iid == IZOLVPlaylistQueue::IID) return static_cast<IZOLVPlaylistQueue*>(queue_.Get());
    if (void* p = ::rtl::detail::FindInterface<TZOLVServicePlaylistManager, IZOLVMessageHook,
                                               IZOLVServicePlaylistManager, IZOLVServiceAttrExtendable,
                                               IZOLVPlaylistStorageContainerListener,
                                               IZOLVPlaylistControllerListener>(this, iid))
        return p;
    return TVUXUnknownObject::GetInterfaceEntry(iid);
}

// Swaps the whole set: members left empty in the new one switch their commands off, and the
// defaults are gone unless the caller keeps the returned set and puts it back.
TZOLVPlaylistManagerDialogs TZOLVServicePlaylistManager::SetDialogs(TZOLVPlaylistManagerDialogs dialogs) {
    return std::exchange(Dialogs(), std::move(dialogs));
}

// The manager's counterpart of Guarded, without the queue check: off the main thread the work is
// never started, and exceptions become an HRESULT before they reach the noexcept boundary.
template <class Work> HRESULT TZOLVServicePlaylistManager::InMain(Work work) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] { return work(); });
}

// Expects *out to be null already, as the callers see to. No playlist is not an error: the answer
// is S_OK and *out stays null, so a plug-in has to test the pointer as well as the result.
// Otherwise the caller owns one reference, added here because the local one ends with this
// function.
HRESULT TZOLVServicePlaylistManager::HandOut(TZOLVPlaylistStorage* playlist, IZOLVPlaylist** out) {
    if (playlist == nullptr) return S_OK;
    ComPtr<TZOLVPlaylistStorageAdapter> adapter = TZOLVPlaylistAdapters::Get(playlist);
    *out = static_cast<IZOLVPlaylist*>(adapter.Get());
    (*out)->AddRef();
    return S_OK;
}

// --- IZOLVServicePlaylistManager -----------------------------------------------------------------

HRESULT TZOLVServicePlaylistManager::NewPlaylist(IZOLVString* name, ZOLV_BOOL activate,
                                                 IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] {
        UnicodeString text;
        // A missing name, or an object that is no string, is no error here but asks for a
        // generated name.
        if (!IsString(name, text)) text = TZOLVPlaylistStorage::GenerateAutomaticName();
        TZOLVPlaylistStorage* made = controller_->AddStorage(text, activate != 0);
        // Tested before HandOut, which would report a null playlist as success.
        if (made == nullptr) return E_FAIL;
        return HandOut(made, playlist);
    });
}

HRESULT TZOLVServicePlaylistManager::OpenPlaylistFile(IZOLVString* fileName, ZOLV_BOOL activate,
                                                      IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] {
        UnicodeString text;
        // Unlike in NewPlaylist there is nothing to fall back on, so an unreadable file name is
        // refused before the controller is asked.
        if (!IsString(fileName, text)) return E_INVALIDARG;
        TZOLVPlaylistStorage* opened = controller_->AddStorageFromFile(text, activate != 0);
        if (opened == nullptr) return E_FAIL;
        return HandOut(opened, playlist);
    });
}

HRESULT TZOLVServicePlaylistManager::ActivePlaylist(IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] { return HandOut(controller_->GetActiveStorage(), playlist); });
}

HRESULT TZOLVServicePlaylistManager::ActivatePlaylist(IZOLVPlaylist* playlist) noexcept {
    return InMain([&] {
        ComPtr<IZOLVPlaylistEx> ex;
        // An object that is no playlist of this system changes nothing.
        if (!playlist || FAILED(playlist->QueryInterface(
                             IZOLVPlaylistEx::IID, reinterpret_cast<void**>(ex.ReleaseAndGetAddressOf()))))
            return S_OK;
        TZOLVPlaylistStorage* model = ex->GetPlaylist();
        // An adapter can be asked about a playlist that is gone or not held by this controller;
        // only one the controller still knows may become active.
        if (model == nullptr || !controller_->IsValid(model)) return E_HANDLE;
        controller_->SetActiveStorage(model);
        return S_OK;
    });
}

HRESULT TZOLVServicePlaylistManager::PlayingPlaylist(IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] {
        // The playlist is found through the playing item. With nothing playing the answer is S_OK
        // and a null playlist.
        TZOLVPlaylistItem* playing = controller_->GetPlayingItem();
        return HandOut(playing != nullptr ? playing->GetStorage() : nullptr, playlist);
    });
}

HRESULT TZOLVServicePlaylistManager::PlaylistByIndex(int32_t index, IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] {
        if (!controller_->IsValid(index)) return E_INVALIDARG;
        return HandOut(controller_->GetStorageItem(index), playlist);
    });
}

HRESULT TZOLVServicePlaylistManager::PlaylistByName(IZOLVString* name, IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] {
        UnicodeString text;
        if (!IsString(name, text)) return E_INVALIDARG;
        TZOLVPlaylistStorage* found;
        // The variable has no value until the search succeeds, so it may be read only after true
        // has come back. A name that isn't found is E_FAIL, while one that can't be read is
        // E_INVALIDARG.
        if (!controller_->FindStorageByName(text, found)) return E_FAIL;
        return HandOut(found, playlist);
    });
}

int32_t TZOLVServicePlaylistManager::PlaylistCount() noexcept {
    return ApiGuardOr<int32_t>(0, [&] { return int32_t(controller_->GetStorageCount()); });
}

HRESULT TZOLVServicePlaylistManager::PlaylistByID(IZOLVString* id, IZOLVPlaylist** playlist) noexcept {
    if (!playlist) return E_POINTER;
    *playlist = nullptr;
    return InMain([&] {
        UnicodeString text;
        if (!IsString(id, text)) return E_INVALIDARG;
        TZOLVPlaylistStorage* found;
        if (!controller_->FindStorageByID(text, found)) return E_FAIL;
        return HandOut(found, playlist);
    });
}

// --- Listeners ---------------------------------------------------------------------------------

HRESULT TZOLVServicePlaylistManager::RegisterExtension(IUnknown* extension) noexcept {
    // S_OK also comes back for an object that was ignored. What is stored is the listener
    // interface seen as IUnknown, and UnregisterExtension builds its pointer in the same way; both
    // must stay alike for the removal to find the entry.
    return ApiGuard([&] {
        ComPtr<IZOLVExtensionPlaylistManagerListener> listener;
        if (Supports(extension, listener)) listeners_.Add(ComPtr<IUnknown>(listener.Get()));
        return S_OK;
    });
}

HRESULT TZOLVServicePlaylistManager::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        ComPtr<IZOLVExtensionPlaylistManagerListener> listener;
        if (Supports(extension, listener)) listeners_.Remove(ComPtr<IUnknown>(listener.Get()));
        return S_OK;
    });
}

void TZOLVServicePlaylistManager::NotifyListeners(TNotify method, TZOLVPlaylistStorage* playlist) {
    // Spares making an adapter when nobody listens.
    if (listeners_.Count() == 0) return;
    // One adapter serves all listeners of this call and is held until the walk ends. A listener
    // that wants to keep the playlist has to add a reference of its own.
    ComPtr<TZOLVPlaylistStorageAdapter> adapter = TZOLVPlaylistAdapters::Get(playlist);
    IZOLVPlaylist* intf = static_cast<IZOLVPlaylist*>(adapter.Get());
    listeners_.Enum([&](const ComPtr<IUnknown>& item) {
        // The list holds bare IUnknown entries, so the listener interface is asked for again at
        // each call.
        ComPtr<IZOLVExtensionPlaylistManagerListener> listener;
        if (!Supports(item, listener)) return;
        // A failing plug-in must not keep the others from hearing.
        ApiGuardVoid([&] { (listener.Get()->*method)(intf); });
    });
}

void TZOLVServicePlaylistManager::StorageAdded(TZOLVPlaylistStorage* playlist) {
    NotifyListeners(&IZOLVExtensionPlaylistManagerListener::PlaylistCreated, playlist);
}

void TZOLVServicePlaylistManager::StorageRemoved(TZOLVPlaylistStorage* playlist) {
    NotifyListeners(&IZOLVExtensionPlaylistManagerListener::PlaylistClosed, playlist);
}

void TZOLVServicePlaylistManager::ControllerChanged(TZOLVPlaylistControllerChanges changes) {
    // The changes are a set of bits, and one call may carry both. When no playlist is active any
    // more the listeners hear nothing, but the commands are still announced, since many of them
    // depend on the active playlist.
    if (changes & pccActiveStorage) {
        if (TZOLVPlaylistStorage* active = controller_->GetActiveStorage())
            NotifyListeners(&IZOLVExtensionPlaylistManagerListener::ActivePlaylistChanged, active);
        AnnounceCommandStates();
    }
    // This command depends on the playing item alone, so it is announced here and not with the
    // others.
    if (changes & pccPlayingItem) CoreCommandStateChanged(cmd::PlaylistJumpToPlaying);
}

void TZOLVServicePlaylistManager::SetSummary(const TZOLVPlaylistViewSummary& summary) {
    // Stored before the announcement, so that a state asked for in response is already judged by
    // the new counters.
    summary_ = summary;
    AnnounceCommandStates();
}

void TZOLVServicePlaylistManager::AnnounceCommandStates() {
    for (Cardinal command : kPlaylistCommands)
        CoreCommandStateChanged(command);
}

// --- Message hook ------------------------------------------------------------------------------

bool TZOLVServicePlaylistManager::IsCommand(Cardinal command) const {
    // The first test takes a whole range, so the values between OpenFiles and PlaylistSave must
    // all belong to this service. A new command has to be recognised here and given a case in
    // RunCommand. Without a case in CommandEnabled it falls under the default there: enabled for a
    // writable playlist that isn't empty.
    return (command >= cmd::OpenFiles && command <= cmd::PlaylistSave) ||
           std::find(std::begin(kPlaylistCommands), std::end(kPlaylistCommands), command) !=
               std::end(kPlaylistCommands) ||
           command == cmd::PlaylistJumpToPlaying;
}

// Answers from the current state without changing anything. The counts come from summary_, the
// view's last report, and not from the playlist itself.
bool TZOLVServicePlaylistManager::CommandEnabled(Cardinal command) {
    TZOLVPlaylistStorage* active = controller_->GetActiveStorage();
    const bool writable = active != nullptr && !active->GetReadOnly();
    bool anyOn = false, anyOff = false;
    switch (command) {
    case cmd::OpenFiles:
    case cmd::OpenFolder:
    case cmd::OpenPlaylists:
    case cmd::PlaylistSave:
        return true;
    case cmd::PlaylistRescan:
        return summary_.Count > 0;
    case cmd::PlaylistJumpToPlaying:
        return controller_->GetPlayingItem() != nullptr;
    case cmd::PlaylistDeleteNonSelected:
        // With 10 entries and 10 selected nothing would be left to delete, so the command is off;
        // with 9 selected it is on. An empty list gives 0 < 0 and is off too.
        return writable && summary_.SelectedCount < summary_.Count;
    case cmd::PlaylistDeleteSelected:
    case cmd::PlaylistDeleteSelectedFiles:
        return writable && summary_.SelectedCount > 0;
    case cmd::PlaylistDeleteNonActive:
    case cmd::PlaylistDeleteNonActiveFiles:
        if (!writable) return false;
        // Deleting the entries that are switched off makes sense only if there is one, which is
        // what anyOff tells.
        active->SwitchStateQuery(false, anyOn, anyOff);
        return anyOff;
    case cmd::PlaylistSwitchOn:
    case cmd::PlaylistSwitchOff:
        if (active == nullptr) return false;
        active->SwitchStateQuery(true, anyOn, anyOff);
        // Each switch is offered only where it would change something: switching on needs an entry
        // that is off, switching off one that is on. A read-only playlist doesn't rule them out.
        return command == cmd::PlaylistSwitchOn ? anyOff : anyOn;
    case cmd::PlaylistAddFiles:
    case cmd::PlaylistAddFolder:
    case cmd::PlaylistAddPlaylists:
    case cmd::PlaylistAddURL:
        return writable;
    default: // 29, 30, 37 to 43, 55
        return writable && summary_.Count > 0;
    }
}

// With add the files go into the active playlist; without it the settings decide on the target,
// and the wider set of file formats is offered.
void TZOLVServicePlaylistManager::OpenFiles(bool add) {
    TZOLVPlaylistManagerDialogs& d = Dialogs();
    if (!d.OpenFiles) return;
    TZOLVPlaylistStorage* target = controller_->GetActiveStorage();
    // RunCommand doesn't ask CommandEnabled first, so a command sent directly has to be stopped
    // here, before a dialog opens for a playlist that can't take the files.
    if (add && (target == nullptr || target->GetReadOnly())) return;
    const TZOLVFileManagerKnownFileFormatCategories categories =
        add ? TZOLVFileManagerKnownFileFormatCategories{ffcAudio, ffcCompactDisk} : AllFileFormatCategories();
    std::vector<UnicodeString> files;
    if (!d.OpenFiles(FileManager()->KnownFormats()->GetDialogFilter(categories, true), LastDir, files) ||
        files.empty())
        return;
    TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    // Done only after files were chosen, so that a cancelled dialog leaves the playlists as they
    // were. A null target ends the command.
    if (!add) target = PrepareTargetPlaylist(target, tools.ActionOnFilesOpen, tools.PromptForNewPlaylistName);
    if (target == nullptr) return;
    TVUXStringList list;
    for (const UnicodeString& file : files)
        list.Add(file);
    controller_->AddFiles(&list, add ? tools.AutoPlayAfterAdd : tools.AutoPlayAfterOpen, target, -1, !add);
}

void TZOLVServicePlaylistManager::OpenFolder(bool add) {
    TZOLVPlaylistManagerDialogs& d = Dialogs();
    if (!d.ChooseFolder) return;
    TZOLVPlaylistStorage* target = controller_->GetActiveStorage();
    if (add && (target == nullptr || target->GetReadOnly())) return;
    // The dialog works on a copy, and LastDir is replaced only after a folder was really chosen; a
    // cancelled or empty choice keeps the remembered one.
    UnicodeString folder = LastDir;
    if (!d.ChooseFolder(folder) || folder.empty()) return;
    LastDir = folder;
    TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    if (!add) target = PrepareTargetPlaylist(target, tools.ActionOnFilesOpen, tools.PromptForNewPlaylistName);
    if (target == nullptr) return;
    TVUXStringList list;
    // The folder itself is the single entry of the list; finding the files in it is left to the
    // controller.
    list.Add(folder);
    controller_->AddFiles(&list, add ? tools.AutoPlayAfterAdd : tools.AutoPlayAfterOpen, target, -1, !add);
}

// With add the contents go into the active playlist through AddFiles. Without it each chosen file
// is opened as a playlist of its own.
void TZOLVServicePlaylistManager::OpenPlaylists(bool add) {
    TZOLVPlaylistManagerDialogs& d = Dialogs();
    if (!d.OpenFiles) return;
    TZOLVPlaylistStorage* target = controller_->GetActiveStorage();
    if (add && (target == nullptr || target->GetReadOnly())) return;
    std::vector<UnicodeString> files;
    if (!d.OpenFiles(PlaylistFormatManager()->CreateOpenDialogFilter(), LastPlsDir, files)) return;
    TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    if (add) {
        TVUXStringList list;
        for (const UnicodeString& file : files)
            list.Add(file);
        controller_->AddFiles(&list, tools.AutoPlayAfterAdd, target);
        return;
    }
    // Only the first file that opens stays the active one. If a fails and b and c open, a and b
    // are both tried with activation on, b becomes first, and c is opened in the background.
    TZOLVPlaylistStorage* first = nullptr;
    for (const UnicodeString& file : files)
        if (TZOLVPlaylistStorage* opened = controller_->AddStorageFromFile(file, first == nullptr))
            if (first == nullptr) first = opened;
    // Playback waits until all files are open and starts at most once, in the first playlist,
    // provided that it has entries.
    if (first != nullptr && tools.AutoPlayAfterOpen && first->GetItemsCount() > 0)
        controller_->DoStartPlayback(first);
}

// Runs in two steps: the commands that do without an active playlist, or check for it themselves,
// come first. The rest are dropped quietly when there is none.
void TZOLVServicePlaylistManager::RunCommand(Cardinal command) {
    TZOLVPlaylistStorage* active = controller_->GetActiveStorage();
    switch (command) {
    case cmd::OpenFiles:
        return OpenFiles(false);
    case cmd::OpenFolder:
        return OpenFolder(false);
    case cmd::OpenPlaylists:
        return OpenPlaylists(false);
    case cmd::PlaylistAddFiles:
        return OpenFiles(true);
    case cmd::PlaylistAddFolder:
        return OpenFolder(true);
    case cmd::PlaylistAddPlaylists:
        return OpenPlaylists(true);
    case cmd::PlaylistJumpToPlaying:
        controller_->SetCursorToPlayingItem();
        return;
    default:
        break;
    }
    if (active == nullptr) return;
    switch (command) {
    case cmd::PlaylistSave:
        if (Dialogs().SavePlaylist) Dialogs().SavePlaylist(active);
        break;
    case cmd::PlaylistRescan:
        active->Scan(0, false);
        break;
    case cmd::PlaylistDeleteAll:
        active->DeleteAll();
        break;
    case cmd::PlaylistDeleteNonExists:
        active->DeleteNonExists();
        break;
    case cmd::PlaylistDeleteNonSelected:
        active->DeleteNonSelected();
        break;
    case cmd::PlaylistDeleteSelected:
    case cmd::PlaylistDeleteSelectedFiles:
        // One call serves both commands; the argument is true only for the variant that names
        // files.
        active->DeleteSelected(command == cmd::PlaylistDeleteSelectedFiles);
        break;
    case cmd::PlaylistDeleteNonActive:
    case cmd::PlaylistDeleteNonActiveFiles:
        active->DeleteNonActive(command == cmd::PlaylistDeleteNonActiveFiles);
        break;
    case cmd::PlaylistDeleteDuplicates:
        active->DeleteDuplicates();
        break;
    case cmd::PlaylistSortByArtist:
        active->SortByArtist();
        break;
    case cmd::PlaylistSortByTitle:
        active->SortByTitle();
        break;
    case cmd::PlaylistSortByFileName:
        active->SortByFileName();
        break;
    case cmd::PlaylistSortByDuration:
        active->SortByDuration();
        break;
    case cmd::PlaylistShuffle:
        active->SortRandomize();
        break;
    case cmd::PlaylistReverse:
        active->SortInvert();
        break;
    case cmd::PlaylistSwitchOn:
    case cmd::PlaylistSwitchOff:
        active->SwitchStateSet(command == cmd::PlaylistSwitchOn, true);
        break;
    case cmd::PlaylistAddURL: {
        // The playlist is checked before the user is asked, so that nobody types a link that can't
        // be added.
        if (!Dialogs().AddLink || active->GetReadOnly()) break;
        UnicodeString link, name;
        if (Dialogs().AddLink(link, name)) active->AddURL(link, name);
        break;
    }
    case cmd::PlaylistReload:
        active->ReloadFromPreimage();
        break;
    default:
        break;
    }
}

void TZOLVServicePlaylistManager::ProcessProperty(Cardinal property, Integer param1, void* param2,
                                                  HRESULT& result) {
    // 0 reads the property and 1 writes it; anything else is refused before param2 is touched.
    if (param1 != 0 && param1 != 1) {
        result = E_INVALIDARG;
        return;
    }
    if (property == prop::RepeatSingleFilePlaylists) {
        // The switch is offered as -1 or 0, while on writing any value but 0 turns it on: write 1,
        // and the next read offers -1. The returned value counts only for a write that went
        // through, hence the test that follows.
        const Integer value =
            cmruProcessPropertyQuery(param1, param2, result, controller_->RepeatSingleFilePlaylists ? -1 : 0);
        if (param1 == 1 && result == S_OK) controller_->RepeatSingleFilePlaylists = value != 0;
    } else if (property == prop::PlaylistPlaybackMode) {
        const Integer value =
            cmruProcessPropertyQuery(param1, param2, result, Integer(controller_->PlaybackMode));
        // A number outside the modes is moved to the nearest end instead of being refused. This
        // needs ppmJumpToNext to stay the lowest mode and ppmStopOnEnd the highest.
        if (param1 == 1 && result == S_OK)
            controller_->PlaybackMode =
                TZOLVPlaylistPlaybackMode(std::clamp<Integer>(value, ppmJumpToNext, ppmStopOnEnd));
    }
}

void TZOLVServicePlaylistManager::CoreMessage(Cardinal message, Integer param1, void* param2,
                                              HRESULT& result) {
    // Messages that aren't handled below leave result as it came in.
    try {
        if (message == cmd::GetState) {
            // Here param1 is the number of the command asked about. A command of somebody else
            // gets no answer, so result isn't changed for it.
            if (IsCommand(Cardinal(param1))) result = CommandEnabled(Cardinal(param1)) ? S_OK : E_FAIL;
        } else if (IsCommand(message)) {
            // S_OK means that the command was taken, not that it had an effect: a cancelled dialog
            // or a missing playlist gives it too. It is set after the run, so a command that
            // throws ends in the catch below.
            RunCommand(message);
            result = S_OK;
        } else if (message == prop::RepeatSingleFilePlaylists || message == prop::PlaylistPlaybackMode) {
            ProcessProperty(message, param1, param2, result);
        } else if (message == evt::FileMarkChanged) {
            // The file name comes in param2 as text and the mark in param1 as a whole number;
            // without a name there is nothing to pass on.
            if (param2 == nullptr) return;
            const UnicodeString name = SafeGetString(static_cast<const char16_t*>(param2));
            controller_->NotifyFileMarkChanged(name, ElfHash(name, true), float(param1));
        } else if (message == evt::FileMarksFlushed) {
            controller_->NotifyFileMarkFlushCache();
        }
    } catch (...) {
        // A message answered halfway must not take the dispatcher's walk down.
        if (!CoreIsEventMessage(message)) result = E_UNEXPECTED;
    }
}
