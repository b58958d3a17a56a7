/*
 * Joins the player to the playlists: it chooses what to play, opens it and turns the player's
 * notifications into playlist marks and calls on a listener service. The ways to start a track
 * meet in PlayQueueItem, which gives the player the queue item as user data. The player returns
 * that item with its notifications, and the handlers find the playlist entry through it. Helper
 * objects for the current track, the equalizer and file locks reach the player and listener
 * through their owner. One controller exists at a time, created on first request. Only the address
 * check is built to be called from loader threads, so it goes through a gate that outlives the
 * controller.
 */
#include "player/app/ZOLV.PlaybackController.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/services/ZOLV.DSPPluginManager.h"
#include "player/app/services/ZOLV.Services.Player.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Mixer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

ZOLV_CLASS_IMPL(TZOLVPlaybackControllerPersistent)
ZOLV_CLASS_IMPL(TZOLVPlaybackControllerCurrentTrackInfo)
ZOLV_CLASS_IMPL(TZOLVPlaybackControllerEqualizerInfo)
ZOLV_CLASS_IMPL(TZOLVPlaybackControllerSuspendHelper)
ZOLV_CLASS_IMPL(TZOLVPlaybackController)

namespace {
const UnicodeString SectionSoundOut = u"ZOLVSoundOut";
const UnicodeString SectionPlayer = u"Player";
const UnicodeString SectionManager = u"Playlist.Manager";

// The entry behind a queue item, whatever playlist it belongs to; nil for anything else.
TZOLVPlaylistItem* QueueItemEntry(IUnknown* queueItem) {
    // The entry comes back unchecked and may have left its playlist since it was queued. Handlers
    // go through EntryOf, which adds that test.
    ComPtr<IZOLVPlaybackQueueItemEx> item;
    if (!queueItem || !Supports(queueItem, item)) return nullptr;
    return item->GetItem();
}

// A text of the language file with the number in place of its "%d" (or "%s"): the text is
// never used as a format, so a translation cannot make the formatting fail.
UnicodeString WithNumber(const UnicodeString& text, Integer number) {
    // Only the first marker found is replaced, with "%d" tried before "%s". For "Wait %d s" and 5,
    // at is 5: the text before it, "5" and the text from position 7 give "Wait 5 s".
    for (const char16_t* marker : {u"%d", u"%s"}) {
        const std::size_t at = text.find(marker);
        if (at != UnicodeString::npos) return text.substr(0, at) + IntToStr(number) + text.substr(at + 2);
    }
    return text;
}

// The file manager answers when there is one, otherwise the disk does. DoFileLoaded uses this to
// tell a missing file from a damaged one.
bool FileExists(const UnicodeString& fileName) {
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) return manager->IsFileExists(fileName);
    return WideFileExists(fileName);
}
} // namespace

// --- Current track ---------------------------------------------------------------------------

TZOLVPlaybackControllerCurrentTrackInfo::TZOLVPlaybackControllerCurrentTrackInfo(
    TZOLVPlaybackController* owner)
    : TZOLVPlaybackControllerPersistent(owner) {
    PlaylistController()->ListenerAdd(static_cast<IZOLVPlaylistStorageContainerListener*>(this));
}

TZOLVPlaybackControllerCurrentTrackInfo::~TZOLVPlaybackControllerCurrentTrackInfo() {
    // At shut-down the playlist controller may already be gone, and then there is no listener list
    // to leave.
    if (TZOLVPlaylistController* controller = PlaylistControllerIfExists())
        controller->ListenerRemove(static_cast<IZOLVPlaylistStorageContainerListener*>(this));
}

// item_ is a plain pointer that is not cleared here when its entry goes away, so it must pass this
// test before it is dereferenced.
bool TZOLVPlaybackControllerCurrentTrackInfo::IsItemValid() const {
    return item_ != nullptr && PlaylistController()->IsValid(item_);
}

UnicodeString TZOLVPlaybackControllerCurrentTrackInfo::GetFileName() const {
    UnicodeString name;
    TryGetFileName(name);
    return name;
}

// The name is emptied first, so a failure never leaves the caller's old text behind. The result
// tells "no current entry" from an entry whose name is empty.
bool TZOLVPlaybackControllerCurrentTrackInfo::TryGetFileName(UnicodeString& name) const {
    name.clear();
    if (!IsItemValid()) return false;
    name = item_->GetFileName();
    return true;
}

TZOLVPlaylistStorage* TZOLVPlaybackControllerCurrentTrackInfo::GetStorage() const {
    return IsItemValid() ? item_->GetStorage() : nullptr;
}

// Remembers the playlist being left, but only when the new entry belongs to another one: going
// from A to B records A, and the next track within B changes nothing. The old storage must be read
// before item_ is overwritten. A null or invalid entry becomes current without touching that
// record.
void TZOLVPlaybackControllerCurrentTrackInfo::SetItem(TZOLVPlaylistItem* entry) {
    TZOLVPlaylistController* controller = PlaylistController();
    if (entry != nullptr && controller->IsValid(entry)) {
        TZOLVPlaylistStorage* previous = GetStorage();
        if (previous != nullptr && previous != entry->GetStorage()) SetLastPlaying(previous);
        // The entry is being played now, so an earlier "not found" mark no longer holds.
        entry->SetFlag(pifNotFound, false);
    }
    item_ = entry;
}

void TZOLVPlaybackControllerCurrentTrackInfo::SetLastPlaying(TZOLVPlaylistStorage* playlist) {
    if (playlist == lastPlaying_) return;
    lastPlaying_ = playlist;
    if (IZOLVPlaybackControllerService* listener = owner_->Listener()) listener->PlayingPlaylistChanged();
}

void TZOLVPlaybackControllerCurrentTrackInfo::StorageRemoved(TZOLVPlaylistStorage* playlist) {
    // Drops the pointer when its playlist is removed, and the listener hears of the change through
    // SetLastPlaying.
    if (playlist == lastPlaying_) SetLastPlaying(nullptr);
}

void TZOLVPlaybackControllerCurrentTrackInfo::ConfigLoad(TVUXIniFile* ini) {
    SetLastPlaying(
        TZOLVPlaylistControllerHelper::StorageReferenceRestore(ini, SectionManager, u"LastPlaying"));
}

void TZOLVPlaybackControllerCurrentTrackInfo::ConfigSave(TVUXIniFile* ini) {
    // A playlist that is no longer valid is stored as none.
    TZOLVPlaylistStorage* last = PlaylistController()->IsValid(lastPlaying_) ? lastPlaying_ : nullptr;
    TZOLVPlaylistControllerHelper::StorageReferenceStore(ini, SectionManager, last, u"LastPlaying");
}

// --- Equalizer presets -----------------------------------------------------------------------

TZOLVPlaybackControllerEqualizerInfo::TZOLVPlaybackControllerEqualizerInfo(TZOLVPlaybackController* owner)
    : TZOLVPlaybackControllerPersistent(owner) {}

UnicodeString TZOLVPlaybackControllerEqualizerInfo::LibraryFileName() {
    return ConfigGetPath(0) + TZOLVEqualizerPresetsLibrary::FileName;
}

// Picks the library's preset for the track, or the user's own bands when none fits, so a preset
// meant for one file does not stay on for the next.
void TZOLVPlaybackControllerEqualizerInfo::ApplyPresetForFile(TNUQCustomFileInfo* info) {
    if (!AutoLoad) return;
    TZOLVEqualizerPreset* preset = nullptr;
    // Recorded before the bands are set: BandsChanged compares with applied_ to tell an automatic
    // change from one made by the user.
    applied_.Assign(library_.FindForFileInfo(info, preset) ? preset : &custom_);
    owner_->GetEqualizer()->SetEQBandsArr(applied_.Bands());
}

// The preset name follows the bands, whoever changed them. With AutoLoad on, bands equal to
// applied_ leave custom_ alone, but once the user moves a single band they differ and are stored
// as the user's own. With AutoLoad off, each change is stored.
void TZOLVPlaybackControllerEqualizerInfo::BandsChanged() {
    TZOLVEqualizerBands bands;
    owner_->GetEqualizer()->GetEQBandsArr(bands);
    SetPresetName(library_.GetNameByBands(bands));
    // An automatic preset must not overwrite the user's own setting.
    if (!(AutoLoad && applied_.CompareBands(bands))) custom_.SetBands(bands);
}

void TZOLVPlaybackControllerEqualizerInfo::SelectPreset(const UnicodeString& name) {
    TZOLVEqualizerPreset* preset = nullptr;
    if (library_.FindByName(name, preset)) owner_->GetEqualizer()->SetEQBandsArr(preset->Bands());
    // Set after the bands, so the requested name wins over one that BandsChanged may have found by
    // comparing bands. The listener is told even if the name is the same or not in the library.
    presetName_ = name;
    if (IZOLVPlaybackControllerService* listener = owner_->Listener()) listener->EqualizerPresetChanged();
}

// Changes the bands only; the shown name is left to BandsChanged.
void TZOLVPlaybackControllerEqualizerInfo::LoadPreset(const UnicodeString& name) {
    TZOLVEqualizerPreset* preset = nullptr;
    if (library_.FindByName(name, preset)) owner_->GetEqualizer()->SetEQBandsArr(preset->Bands());
}

void TZOLVPlaybackControllerEqualizerInfo::SetPresetName(const UnicodeString& name) {
    if (name == presetName_) return;
    presetName_ = name;
    if (IZOLVPlaybackControllerService* listener = owner_->Listener()) listener->EqualizerPresetChanged();
}

// The order decides which source wins. The library file comes first; only if it gives nothing is a
// library inside the ini converted, and its sections are then deleted so that this happens once.
// The custom preset's own section is read afterwards and overrides the converted one. Defaults
// fill a library that is still empty.
void TZOLVPlaybackControllerEqualizerInfo::ConfigLoad(TVUXIniFile* ini) {
    AutoLoad = ini->ReadBool(SectionPlayer, u"AutoLoadEqualizerPresets", false);
    library_.LoadFromFile(LibraryFileName());
    if (library_.GetCount() == 0 && ini->ExistsSection(u"EqLib")) {
        TZOLVEqualizerPresetConversionHelper::ReadLibrary(&library_, ini, u"EqLib");
        TZOLVEqualizerPresetConversionHelper::ReadPreset(&custom_, ini, false, u"UserPreset",
                                                         SectionSoundOut);
        ini->DeleteKey(SectionSoundOut, u"UserPreset");
        ini->DeleteSection(u"EqLib");
    }
    if (ini->ExistsSection(CustomPresetName)) custom_.LoadFromIni(ini);
    if (library_.GetCount() == 0) library_.LoadDefaults();
}

bool TZOLVPlaybackControllerEqualizerInfo::ConfigSave(TVUXIniFile* ini) {
    custom_.SaveToIni(ini);
    ini->WriteBool(SectionPlayer, u"AutoLoadEqualizerPresets", AutoLoad);
    // The result tells only whether the library file was written; the ini values are set either
    // way.
    return SaveLibrary();
}

bool TZOLVPlaybackControllerEqualizerInfo::SaveLibrary() {
    return library_.SaveToFile(LibraryFileName());
}

// --- Suspending for a file lock --------------------------------------------------------------

TZOLVPlaybackControllerSuspendHelper::TZOLVPlaybackControllerSuspendHelper(TZOLVPlaybackController* owner)
    : TZOLVPlaybackControllerPersistent(owner) {
    // The destructor removes the helper through the same cast, so both calls pass the same
    // pointer.
    FileChangeNotifier()->Listeners.Add(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
}

TZOLVPlaybackControllerSuspendHelper::~TZOLVPlaybackControllerSuspendHelper() {
    FileChangeNotifier()->Listeners.Remove(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
}

// File names compare exactly here: two names that differ in case are two files on Linux.
void TZOLVPlaybackControllerSuspendHelper::FileLocked(const UnicodeString& fileName) {
    // A stream has no local file that could be locked.
    if (IsUrlFileName(fileName)) return;
    UnicodeString current;
    if (!owner_->CurrentTrackInfo().TryGetFileName(current) || zolvpls::GetAudioSource(current) != fileName)
        return;
    TJEBPlayer& player = owner_->Player();
    // Nothing plays from the file (stopped on it): nothing to suspend, and nothing to start when
    // the file is let go.
    if (player.GetState() == opsStop && !player.GetLoaderActive()) return;
    // Position and state have to be saved before the stop below, which ends the playback they
    // describe. FileUnlocked starts from them again.
    suspended_ = true;
    fileName_ = fileName;
    position_ = player.GetPosition();
    state_ = player.GetState();
    entry_ = owner_->CurrentTrackInfo().Item();
    // At once and without a fade: the decoders let the file go before the notice returns.
    player.Stop(true);
}

void TZOLVPlaybackControllerSuspendHelper::FileRenamed(const UnicodeString& oldFileName,
                                                       const UnicodeString& newFileName) {
    if (!suspended_ || oldFileName != fileName_) return;
    // The entry may have been removed while playback was suspended.
    if (PlaylistController()->IsValid(entry_)) entry_->SetFileName(newFileName);
    // The helper follows the new name, because FileUnlocked compares against it when the file is
    // released.
    fileName_ = newFileName;
}

void TZOLVPlaybackControllerSuspendHelper::FileUnlocked(const UnicodeString& fileName) {
    if (!suspended_ || fileName != fileName_) return;
    // Cleared before playing, so a repeated notice for the same file does not start the track
    // again.
    suspended_ = false;
    // PlayItem checks the entry, so one removed in the meantime starts nothing. Seconds become
    // milliseconds here, 12.5 to 12500, and PlayQueueItem turns them back into seconds.
    owner_->PlayItem(entry_, state_, false, Integer(position_ * 1000), true);
}

// --- The controller --------------------------------------------------------------------------

namespace {
// The player's address check, as every load copies it: a loader abandoned at shut-down (stuck in
// a decoder or a connection) may still call its copy on its own thread after the controller is
// gone. The copies run on this gate, which lives as long as the process and reaches the
// controller's service only while the controller registers it; the service is held for the call,
// so a controller freed meanwhile frees nothing the call uses (the service answers without a
// controller by then).
class TZOLVAddressCheckGate {
public:
    static TZOLVAddressCheckGate& Instance() {
        static auto* gate = new TZOLVAddressCheckGate(); // never freed: loader threads may outlive exit
        return *gate;
    }
    // Replaces any earlier registration. The owner serves only as a mark that Close compares; it
    // is never dereferenced.
    void Open(const void* owner, IZOLVPlaybackControllerService* service) {
        std::lock_guard<std::mutex> guard(lock_);
        owner_ = owner;
        service_ = service;
    }
    void Close(const void* owner) {
        // Declared outside the locked block so that the reference is released after the lock. If
        // it is the last one, the service's destructor runs without the lock held.
        ComPtr<IZOLVPlaybackControllerService> released;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A newer controller may have registered already, and its service must stay.
            if (owner_ != owner) return;
            owner_ = nullptr;
            released = std::move(service_);
        }
    }
    // Takes a reference under the lock and calls the service after releasing it, so a slow check
    // holds up neither Close nor other loaders. With no service registered, the address stays
    // unchanged.
    void Check(TObject*, UnicodeString& uri) {
        ComPtr<IZOLVPlaybackControllerService> service;
        {
            std::lock_guard<std::mutex> guard(lock_);
            service = service_;
        }
        if (service) service->HookFileName(uri);
    }

private:
    // Guards owner_ and service_, which loader threads and the controller's thread may use at the
    // same time.
    std::mutex lock_;
    const void* owner_ = nullptr;
    ComPtr<IZOLVPlaybackControllerService> service_;
};

TZOLVPlaybackController*& PlaybackControllerSlot() {
    static TZOLVPlaybackController* instance = nullptr;
    return instance;
}
} // namespace

// The slot is filled only when the constructor has returned, so nothing run by the constructor may
// call this: it would create a second controller. The creation is not locked, so first calls must
// not race.
TZOLVPlaybackController* PlaybackController() {
    if (PlaybackControllerSlot() == nullptr) PlaybackControllerSlot() = new TZOLVPlaybackController();
    return PlaybackControllerSlot();
}

TZOLVPlaybackController* PlaybackControllerIfExists() {
    return PlaybackControllerSlot();
}

void PlaybackControllerFree() {
    // The slot is emptied before the destructor runs, so code called from there gets null from
    // PlaybackControllerIfExists instead of a half-destroyed object.
    delete std::exchange(PlaybackControllerSlot(), nullptr);
}

// The player and the listener come first because the helpers and the queue rely on them. The
// notifications are attached once all of these exist, since the handlers use them without testing
// for null.
TZOLVPlaybackController::TZOLVPlaybackController() : TComponent(nullptr) {
    player_ = std::make_unique<TJEBPlayer>();
    listener_ = rtl::New<TZOLVPlaybackControllerService>(this);
    suspendHelper_ = std::make_unique<TZOLVPlaybackControllerSuspendHelper>(this);
    currentTrackInfo_ = std::make_unique<TZOLVPlaybackControllerCurrentTrackInfo>(this);
    equalizerInfo_ = std::make_unique<TZOLVPlaybackControllerEqualizerInfo>(this);
    queue_ = std::make_unique<TZOLVPlaybackQueue>(listener_.Get());
    AttachNotifications();
    // A DSP item still active from an earlier player goes into this one's chain.
    if (TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists()) dsp->SetPlayer(player_.get());
}

TZOLVPlaybackController::~TZOLVPlaybackController() {
    // Closed before anything is taken apart, so loader threads that start a check from here on no
    // longer find the service.
    TZOLVAddressCheckGate::Instance().Close(this);
    listener_->ControllerDestroying();
    // The handlers point at this object. They are removed while the player still exists, so its
    // own shut-down cannot call into members already freed.
    DetachNotifications();
    if (TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists())
        if (dsp->Player() == player_.get()) dsp->SetPlayer(nullptr);
    // The player goes before the listener: the loader's file-name check reaches the listener.
    suspendHelper_.reset();
    currentTrackInfo_.reset();
    equalizerInfo_.reset();
    errorDialog_.reset();
    queue_.reset();
    player_.reset();
    listener_.Reset();
}

// The handlers hold a plain pointer to the controller, so each one set here needs its counterpart
// in DetachNotifications.
void TZOLVPlaybackController::AttachNotifications() {
    TJEBPlayer& p = *player_;
    using C = TZOLVPlaybackController;
    TZOLVAddressCheckGate& gate = TZOLVAddressCheckGate::Instance();
    // The gate must know the service before the player gets the handler that asks it.
    gate.Open(this, listener_.Get());
    p.OnAsyncCheckTrackURI = TJEBPlayerAsyncCheckTrackURIEvent(&gate, &TZOLVAddressCheckGate::Check);
    p.OnError = TJEBPlayerErrorEvent(this, &C::DoError);
    p.OnGetNextFile = TJEBPlayerFileGetNext(this, &C::DoGetNextFile);
    p.OnFileLoaded = TJEBPlayerFileLoadedEvent(this, &C::DoFileLoaded);
    p.OnFileLoading = TJEBPlayerFileLoadingEvent(this, &C::DoFileLoading);
    p.OnFileLoadingStatus = TJEBPlayerLoadingEvent(this, &C::DoFileLoadingStatus);
    p.OnFilterChanged = TJEBFilterChangedEvent(this, &C::DoFilterChanged);
    p.OnMuteChanged = TJEBPlayerEvent(this, &C::DoMuteChanged);
    p.OnPartRepeatStateChanged = TJEBPlayerPartRepeatStateChangeEvent(this, &C::DoPartRepeatStateChanged);
    p.OnRipperStateChanged = TJEBPlayerEvent(this, &C::DoRipperStateChanged);
    p.OnStopAfterTrack = TJEBPlayerEvent(this, &C::DoStopAfterTrack);
    p.OnStateChanged = TJEBPlayerEvent(this, &C::DoStateChanged);
    p.OnStreamFinish = TJEBPlayerStreamFinishEvent(this, &C::DoStreamFinish);
    p.OnStreamRestart = TJEBPlayerStreamEvent(this, &C::DoStreamRestart);
    p.OnStreamStart = TJEBPlayerStreamEvent(this, &C::DoStreamStart);
    p.OnStreamTagsChanged = TJEBPlayerTagsEvent(this, &C::DoStreamTagsChanged);
    p.OnStoreStationInfo = TJEBPlayerStationInfoEvent(this, &C::DoStoreStationInfo);
    p.OnRestoreStationInfo = TJEBPlayerStationInfoEvent(this, &C::DoRestoreStationInfo);
    p.OnVolumeChanged = TJEBPlayerEvent(this, &C::DoVolumeChanged);
    p.OnWaitForReconnection = TJEBPlayerWaitForReconnectEvent(this, &C::DoWaitForReconnection);
}

// Clears each handler that AttachNotifications sets. The player stays usable but reports to
// nobody.
void TZOLVPlaybackController::DetachNotifications() {
    TJEBPlayer& p = *player_;
    p.OnAsyncCheckTrackURI = {};
    p.OnError = {};
    p.OnGetNextFile = {};
    p.OnFileLoaded = {};
    p.OnFileLoading = {};
    p.OnFileLoadingStatus = {};
    p.OnFilterChanged = {};
    p.OnMuteChanged = {};
    p.OnPartRepeatStateChanged = {};
    p.OnRipperStateChanged = {};
    p.OnStopAfterTrack = {};
    p.OnStateChanged = {};
    p.OnStreamFinish = {};
    p.OnStreamRestart = {};
    p.OnStreamStart = {};
    p.OnStreamTagsChanged = {};
    p.OnStoreStationInfo = {};
    p.OnRestoreStationInfo = {};
    p.OnVolumeChanged = {};
    p.OnWaitForReconnection = {};
}

// --- Starting playback

bool TZOLVPlaybackController::PlayQueueItem(IZOLVPlaybackQueueItemEx* item, TJEBPlaybackState state,
                                            bool backward, Integer startMs, bool isUserAction) {
    // The common end of the Play methods. The item is announced before the file is opened, so
    // listeners can show it while it loads. With opsStop it is announced only, nothing is opened,
    // and the result is still true.
    if (item == nullptr || !PlaylistController()->IsValid(item->GetItem())) return false;
    // Starting a track by request cancels a pending stop after the current one.
    SetStopAfterTrack(false);
    listener_->PlayableItemChanged(item);
    if (state != opsStop)
        player_->OpenFile(item->GetItem()->GetFileName(), isUserAction, state, float(startMs) / 1000, item,
                          backward);
    return true;
}

bool TZOLVPlaybackController::PlayItem(TZOLVPlaylistItem* entry, TJEBPlaybackState state, bool backward,
                                       Integer startMs, bool isUserAction) {
    if (entry == nullptr || !PlaylistController()->IsValid(entry)) return false;
    // Wrapping gives the entry the queue item that the player carries along and hands back to the
    // Do... handlers.
    ComPtr<TZOLVPlaybackQueueItem> item = queue_->WrapItem(entry);
    return PlayQueueItem(item.Get(), state, backward, startMs, isUserAction);
}

// The queue turns playlist and index into an entry. Play passes -1 as the index, so the queue must
// be able to resolve that as well.
bool TZOLVPlaybackController::PlayStorageEx(TZOLVPlaylistStorage* playlist, Integer index,
                                            TJEBPlaybackState state, bool backward, Integer startMs,
                                            bool isUserAction) {
    TZOLVPlaylistItem* entry = nullptr;
    if (!queue_->GetPlaylistItem(playlist, index, entry)) return false;
    return PlayItem(entry, state, backward, startMs, isUserAction);
}

bool TZOLVPlaybackController::PlayStorage(TZOLVPlaylistStorage* playlist, Integer index, Integer startMs) {
    return PlayStorageEx(playlist, index, opsPlay, false, startMs, true);
}

// With the option on, the player decides in which state the next track starts; otherwise moving to
// another track always plays.
TJEBPlaybackState TZOLVPlaybackController::GetStartState() {
    return SavePlayerStateWhenNavigate ? player_->GetStateForTrackStart() : opsPlay;
}

// Does not look at the repeat mode: a user who asks for the next track leaves the repeated one.
void TZOLVPlaybackController::Next() {
    ComPtr<TZOLVPlaybackQueueItem> item;
    if (queue_->GetNext(item, true)) PlayQueueItem(item.Get(), GetStartState(), false, 0, true);
}

// Passes backward to the player. DoGetNextFile receives such a flag too and then searches towards
// the previous entry.
void TZOLVPlaybackController::Prev() {
    ComPtr<TZOLVPlaybackQueueItem> item;
    if (queue_->GetPrev(item, true)) PlayQueueItem(item.Get(), GetStartState(), true, 0, true);
}

void TZOLVPlaybackController::Play() {
    // A play during the stop's fade-out comes after the stop: it plays the entry anew, where the
    // player would restart the fading track and then stop it.
    player_->CompleteStop();
    // A loaded track is left to the player; from a full stop the active playlist starts, with the
    // choice of entry left to the queue.
    if (player_->GetState() != opsStop)
        player_->Play();
    else
        PlayStorage(PlaylistController()->GetActiveStorage(), -1, 0);
}

// Works as a toggle. With B playing and A recorded as last, this starts A; when the player reports
// the new track, SetItem records B, and the next call goes back there.
void TZOLVPlaybackController::GoToPreviousPlaylist() {
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* last = currentTrackInfo_->LastPlaying();
    if (last == nullptr || !controller->IsValid(last)) return;
    // The content must be present before the playing entry is asked for below.
    last->ContentNeeded();
    controller->SetActiveStorage(last);
    PlayItem(last->GetPlayingItem(), opsPlay, false, 0, true);
}

// Action 0 starts playing from the beginning of the track, action 1 restores the saved state and
// position, and any other value does nothing. startPaused matters for action 1 only.
void TZOLVPlaybackController::ResumeLastState(TVUXIniFile* ini, bool startPaused) {
    TJEBPlaybackState state;
    switch (AutoPlayOnStartAction) {
    case 0:
        state = opsPlay;
        break;
    case 1: {
        const Integer saved = ini->ReadInteger(SectionPlayer, u"PlayerState", 0);
        // A missing key reads as 0, so a first start with no saved state stays silent.
        if (saved <= 0) return;
        state = startPaused || saved == opsPause ? opsPause : opsPlay;
        break;
    }
    default:
        return;
    }
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* playlist = controller->GetPlayingStorage();
    Integer position = 0;
    if (AutoPlayOnStartAction == 0) {
        // Only action 0 falls back to the active playlist; a restored state makes sense only for
        // the playlist it was saved with.
        if (playlist == nullptr) playlist = controller->GetActiveStorage();
    } else {
        position = ini->ReadInteger(SectionPlayer, u"TrackPosition", 0);
    }
    if (playlist == nullptr || !controller->IsValid(playlist)) return;
    playlist->ContentNeeded();
    const Integer playing = playlist->GetPlayingItemIndex();
    TZOLVPlaylistItem* entry = nullptr;
    // A playlist with no playing entry on record starts nothing, even for action 0.
    if (playing < 0 || !queue_->GetPlaylistItem(playlist, playing, entry)) return;
    ComPtr<TZOLVPlaybackQueueItem> item = queue_->WrapItem(entry);
    // The tag makes DoError keep quiet, so a file that has vanished since the last run brings up
    // no error window at start. It must be on the item before the file is opened.
    item->SetTag(PlaybackResumeTag);
    PlayQueueItem(item.Get(), state, false, std::max(position, 0), true);
}

// --- Queries and switches

void TZOLVPlaybackController::GetVisualData(TZOLVVisualData& data) {
    // The analysis of what is heard, not of what the output still holds.
    const Integer held = Integer(player_->OutputLatency() * player_->Mixer().StreamFormat().SampleRate);
    // held counts samples per channel: a latency of 0.1 s at 44100 Hz gives 4410.
    if (player_->GetState() == opsPlay && player_->Visualizer().Calculate(data, held)) return;
    // Zeros stand for silence, so the caller never draws data left from an earlier call.
    std::memset(&data, 0, sizeof data);
}

UnicodeString TZOLVPlaybackController::GetPartRepeatText() {
    const TJEBPartRepeatInfo& repeat = player_->PartRepeat();
    if (!player_->GetHasAudioStream() || repeat.State == prmDisabled) return {};
    const TVUXFormatTimeParts parts{ftpMinutes, ftpSeconds};
    auto point = [&](double seconds) { return TVUXTimeFormat::Format(Int64(seconds * 1000), parts); };
    // With only the first point set there is no range yet, so a single time is shown.
    if (repeat.State == prmPointA) return u"[" + point(repeat.StartPosition) + u"]";
    return u"[" + point(repeat.StartPosition) + u" - " + point(repeat.EndPosition) + u"]";
}

bool TZOLVPlaybackController::GetStopAfterTrack() const {
    return player_->Settings().StopAfterCurrentTrack;
}

void TZOLVPlaybackController::SetStopAfterTrack(bool value) {
    // The flag lives in the player's settings with no copy here. Unchanged values return early, so
    // the listener hears of real changes only.
    if (player_->Settings().StopAfterCurrentTrack == value) return;
    player_->Settings().StopAfterCurrentTrack = value;
    listener_->StopAfterTrackChanged();
}

void TZOLVPlaybackController::SetRepeatMode(bool value) {
    if (repeatMode_ == value) return;
    repeatMode_ = value;
    listener_->RepeatChanged();
}

bool TZOLVPlaybackController::GetShuffleMode() const {
    return PlaylistController()->GetShuffleMode();
}

void TZOLVPlaybackController::SetShuffleMode(bool value) {
    // The playlist controller holds this mode; the comparison keeps the listener from being told
    // about a change that did not happen.
    if (GetShuffleMode() == value) return;
    PlaylistController()->SetShuffleMode(value);
    listener_->ShuffleChanged();
}

TJEBCustomEqualizer* TZOLVPlaybackController::GetEqualizer() const {
    return player_->DSPManager().Equalizer();
}

// The equalizer library is loaded before the player's settings, so bands the player reports while
// loading can be matched to preset names. Repeat and shuffle go through their setters so that the
// listener learns of them.
void TZOLVPlaybackController::ConfigLoad(TVUXIniFile* ini) {
    equalizerInfo_->ConfigLoad(ini);
    player_->ConfigLoad(*ini);
    currentTrackInfo_->ConfigLoad(ini);
    SavePlayerStateWhenNavigate = ini->ReadBool(SectionSoundOut, u"SavePlayerStateWhenNavigate", true);
    StopOnRemovePlayingItem = ini->ReadBool(SectionSoundOut, u"StopOnRemovePlayingItem", false);
    ShowErrorDialog = ini->ReadBool(SectionSoundOut, u"ShowErrorDialog", true);
    SetRepeatMode(ini->ReadBool(SectionSoundOut, u"RepeatMode", false));
    SetShuffleMode(ini->ReadBool(SectionSoundOut, u"ShuffleMode", false));
}

void TZOLVPlaybackController::ConfigSave(TVUXIniFile* ini) {
    ini->WriteBool(SectionSoundOut, u"RepeatMode", repeatMode_);
    ini->WriteBool(SectionSoundOut, u"ShuffleMode", GetShuffleMode());
    ini->WriteBool(SectionSoundOut, u"ShowErrorDialog", ShowErrorDialog);
    ini->WriteBool(SectionSoundOut, u"StopOnRemovePlayingItem", StopOnRemovePlayingItem);
    ini->WriteBool(SectionSoundOut, u"SavePlayerStateWhenNavigate", SavePlayerStateWhenNavigate);
    currentTrackInfo_->ConfigSave(ini);
    equalizerInfo_->ConfigSave(ini);
    player_->ConfigSave(*ini);
}

void TZOLVPlaybackController::ReportError(const UnicodeString& text) {
    if (!ShowErrorDialog) return;
    if (!errorDialog_) errorDialog_ = std::make_unique<TZOLVErrorDialog>();
    // A hidden window means the user has finished with the old report, so it starts anew; while it
    // is visible, texts pile up. Two errors in a row show together, and a third one after closing
    // shows alone.
    if (!errorDialog_->GetVisible()) errorDialog_->SetReport(UnicodeString());
    errorDialog_->SetReport(errorDialog_->GetReport() + text + u"\r\n\r\n");
    errorDialog_->Show();
}

// --- Track changes

TZOLVPlaylistItem* TZOLVPlaybackController::EntryOf(IUnknown* queueItem) const {
    // User data can outlive its entry, for example when the track is deleted during loading, so
    // the entry is checked again at each notification.
    TZOLVPlaylistItem* entry = QueueItemEntry(queueItem);
    return entry != nullptr && PlaylistController()->IsValid(entry) ? entry : nullptr;
}

void TZOLVPlaybackController::TrackChanged(IUnknown* queueItem) {
    ComPtr<IZOLVPlaybackQueueItemEx> item;
    if (queueItem) Supports(queueItem, item);
    // The current track is updated before the listener is told, so a listener that asks for it
    // gets the new one. User data that is no queue item clears the current track.
    currentTrackInfo_->SetItem(item ? item->GetItem() : nullptr);
    listener_->PlayableItemChanged(item.Get());
}

// Shows the entry that would come next without opening it or making it current. In repeat mode the
// same track stays up, so there is nothing to announce.
void TZOLVPlaybackController::AnnounceNext() {
    if (repeatMode_) return;
    ComPtr<TZOLVPlaybackQueueItem> item;
    if (queue_->GetNext(item, true)) listener_->PlayableItemChanged(item.Get());
}

void TZOLVPlaybackController::UpdateFileInfo(IUnknown* queueItem, TNUQCustomFileInfo* info) {
    // Stays -1 when the entry is gone, and the listener gets the tags with that index.
    Integer index = -1;
    if (TZOLVPlaylistItem* entry = EntryOf(queueItem)) {
        index = entry->GetAbsoluteIndex();
        // Tags overwrite the entry only if NeedUpdateItemInfo allows it; the equalizer and the
        // listener get them in either case.
        if (info != nullptr && NeedUpdateItemInfo(entry)) {
            entry->Assign(info);
            entry->Changed(pscTrackInfo);
        }
    }
    equalizerInfo_->ApplyPresetForFile(info);
    listener_->TagsUpdated(info, index);
}

// --- The player's notifications

void TZOLVPlaybackController::DoError(TObject*, TJEBErrorLog* log, const UnicodeString&, IUnknown* userData) {
    ComPtr<IZOLVPlaybackQueueItemEx> item;
    if (userData && Supports(userData, item) && item->GetTag() == PlaybackResumeTag) return;
    if (log != nullptr) ReportError(log->MakeReport());
}

// Names the file that follows. Repeat with a valid current entry gives that entry again; repeat
// whose entry has gone takes the next one in either direction; otherwise the direction decides. If
// nothing is found, handled keeps the value it came with and the coming entry is only announced.
void TZOLVPlaybackController::DoGetNextFile(TObject*, bool backward, UnicodeString& fileName,
                                            ComPtr<IUnknown>& userData, bool& handled) {
    ComPtr<TZOLVPlaybackQueueItem> item;
    bool found;
    if (repeatMode_ && currentTrackInfo_->IsItemValid()) {
        item = queue_->WrapItem(currentTrackInfo_->Item());
        found = true;
    } else if (repeatMode_ || !backward) {
        found = queue_->GetNext(item, false);
    } else {
        found = queue_->GetPrev(item, false);
    }
    if (found && item->GetItem() != nullptr) {
        // The item travels as user data, so the later notifications for this file can find its
        // entry.
        userData = static_cast<IZOLVPlaybackQueueItemEx*>(item.Get());
        fileName = item->GetItem()->GetFileName();
        handled = true;
    } else {
        AnnounceNext();
    }
}

void TZOLVPlaybackController::DoFileLoaded(TObject*, const UnicodeString& fileName, IUnknown* userData,
                                           IZOLVAudioDecoder* decoder) {
    TZOLVPlaylistItem* entry = EntryOf(userData);
    // Failing streams are not marked: an address that cannot be reached now may work later.
    if (entry == nullptr || IsUrlFileName(fileName)) return;
    // A decoder means the file could be opened, so an old "unreadable" mark is removed. Without
    // one the load failed, and the code below finds out why.
    if (decoder != nullptr) {
        entry->SetFlag(pifUnreadable, false);
        return;
    }
    // Missing and damaged files alike are marked in their playlist as they are skipped.
    if (!FileExists(fileName)) {
        entry->SetFlag(pifNotFound, true);
    } else if (!entry->GetFlag(pifUnreadable)) {
        // The size is recorded even though the file cannot be decoded, with a negative result
        // counted as 0. The test above limits this to the first failure, so the playlist is not
        // notified again each time the file is skipped.
        entry->SetFileSize(std::max<Int64>(0, WideFileSize(zolvpls::GetAudioSource(fileName))));
        entry->SetFlag(pifUnreadable, true);
        entry->Changed(pscTrackInfo);
    }
}

// The track becomes current as soon as loading begins, before any sound is heard.
void TZOLVPlaybackController::DoFileLoading(TObject*, const UnicodeString&, IUnknown* userData) {
    TrackChanged(userData);
}

void TZOLVPlaybackController::DoFileLoadingStatus(TObject*, TJEBPlayerLoadingStatus status) {
    // Relies on the order of the status values: those above plsBuffering end the wait and hide the
    // message. Buffering shows part 1 of the text, earlier stages part 0.
    if (status > plsBuffering)
        CoreCommandRunningLineHideEvent();
    else
        CoreCommandRunningLineEvent(LangGetMsgPart(46, status == plsBuffering ? 1 : 0));
}

void TZOLVPlaybackController::DoFilterChanged(TObject*, Integer kind) {
    // The preset name is brought up to date first, so the listener already sees the matching one.
    if (kind == 1) equalizerInfo_->BandsChanged();
    listener_->FilterChanged(kind);
}

void TZOLVPlaybackController::DoMuteChanged(TObject*) {
    listener_->MuteChanged();
}

void TZOLVPlaybackController::DoPartRepeatStateChanged(TObject*, TJEBPartRepeatState state) {
    listener_->PartRepeatStateChanged(state);
}

void TZOLVPlaybackController::DoRipperStateChanged(TObject*) {
    listener_->RadioCaptureChanged();
}

void TZOLVPlaybackController::DoStopAfterTrack(TObject*) {
    // The following file is not opened in this case, so the entry is at least announced as the one
    // to come.
    AnnounceNext();
}

void TZOLVPlaybackController::DoStateChanged(TObject*) {
    // The request holds for one stop only; left on, it would also end the next playback after a
    // single track.
    if (player_->GetState() == opsStop) SetStopAfterTrack(false);
    listener_->StateChanged();
}

void TZOLVPlaybackController::DoStreamFinish(TObject*, IUnknown* userData, bool hasNext) {
    listener_->StreamFinished(userData, hasNext);
}

void TZOLVPlaybackController::DoStreamRestart(TObject*, IUnknown* userData) {
    // The same stream begins again, so its tags are not applied a second time.
    TrackChanged(userData);
}

void TZOLVPlaybackController::DoStreamStart(TObject*, IUnknown* userData) {
    // The entry is made current before its tags are spread, so listeners connect the tags with the
    // right track.
    TrackChanged(userData);
    TNUQFileInfo& tags = player_->StreamInfo().Tags();
    UpdateFileInfo(userData, &tags);
    listener_->StreamStarted(&tags, 0);
}

void TZOLVPlaybackController::DoStreamTagsChanged(TObject*, TNUQFileInfo* tags, IUnknown* userData) {
    // Tags may arrive after the stream has closed and then belong to nothing that plays.
    if (!player_->GetHasAudioStream()) return;
    UpdateFileInfo(userData, tags);
    // On a remote stream new tags usually mean a new song, so they are also reported as a start,
    // with 1 where DoStreamStart passes 0.
    if (player_->StreamInfo().GetIsRemoteStream()) listener_->StreamStarted(tags, 1);
}

void TZOLVPlaybackController::DoStoreStationInfo(TObject*, TNUQFileInfo* info, IUnknown* userData) {
    // Unlike UpdateFileInfo this does not ask NeedUpdateItemInfo: station details always go into
    // the entry.
    if (TZOLVPlaylistItem* entry = EntryOf(userData); entry != nullptr && info != nullptr) {
        entry->Assign(info);
        entry->Changed(pscTrackInfo);
    }
}

void TZOLVPlaybackController::DoRestoreStationInfo(TObject*, TNUQFileInfo* info, IUnknown* userData) {
    // The reverse of DoStoreStationInfo: the entry's stored details fill the player's record.
    if (TZOLVPlaylistItem* entry = EntryOf(userData); entry != nullptr && info != nullptr)
        info->Assign(entry);
}

void TZOLVPlaybackController::DoVolumeChanged(TObject*) {
    listener_->VolumeChanged();
}

void TZOLVPlaybackController::DoWaitForReconnection(TObject*, Integer secondsLeft) {
    CoreCommandRunningLineEvent(WithNumber(LangGetMsg(95), secondsLeft));
}

// --- Slider values ---------------------------------------------------------------------------

float PercentToEnhancer(float p) {
    // The functions from here on are pairs that undo each other, so both halves must change
    // together. None of them clamps: a percent outside 0 to 100 gives a value outside the range.
    // Here 0, 50 and 100 give 1, 3 and 5, and (3 - 1) * 25 leads back to 50.
    return p / 100 * 4 + 1;
}
float EnhancerToPercent(float v) {
    return (v - 1) * 25;
}
float PercentToBalance(float p) {
    // The middle of the slider is the neutral point: 0, 50 and 100 give -1, 0 and 1.
    return p / 50 - 1;
}
float BalanceToPercent(float v) {
    return (v + 1) * 50;
}
float PercentToSpeed(float p) {
    // 0, 50 and 100 give 0.5, 1 and 1.5, so normal speed sits in the middle.
    return p / 100 + 0.5f;
}
float SpeedToPercent(float v) {
    return (v - 0.5f) * 100;
}
float PercentToTrueBass(float p) {
    // 0 to 100 becomes 0 to 2.
    return p / 50;
}
float TrueBassToPercent(float v) {
    return v * 50;
}
float PercentToTempo(float p) {
    // 0 gives 0.8 and 100 gives 1.5. The unchanged tempo of 1 is therefore not in the middle but
    // at about 28.6.
    return p / 100 * 0.7f + 0.8f;
}
float TempoToPercent(float v) {
    return (v - 0.8f) * 100 / 0.7f;
}
float PercentToPitch(float p) {
    // 0, 50 and 100 give -10, 0 and 10.
    return p / 100 * 20 - 10;
}
float PitchToPercent(float v) {
    return (v + 10) * 100 / 20;
}

// Only the freeing function is registered; the controller needs no start-up step because the first
// PlaybackController call creates it.
RTL_REGISTER_UNIT("ZOLV3", 800, "ZOLV.PlaybackController", nullptr, &PlaybackControllerFree);
