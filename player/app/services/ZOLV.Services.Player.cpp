/*
 * Puts the playback controller behind the core's player service, so that plug-ins and the
 * program's own messages can drive it. Service calls go through InMain to the main thread or are
 * sent as core commands, which come back through CoreMessage to RunCommand or ProcessProperty. In
 * the other direction the controller's notices become core events and property changes, with
 * hasTrack_ deciding whether a state other than stopped may be shown. Extensions are kept in two
 * lists, each under its own lock, and are asked newest first. ControllerDestroying has to run
 * before the controller goes away; after it, calls made through InMain answer E_HANDLE and
 * messages are ignored.
 */
#include "player/app/services/ZOLV.Services.Player.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/sound/JEB.Filters.DMO.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Player.RadioCapture.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVPlayableFileInfoAdapter)
ZOLV_CLASS_IMPL(TZOLVPlaybackControllerService)

namespace {
// True is -1, all bits set, so readers should test for non-zero and not compare with 1.
Integer BoolValue(bool value) {
    return value ? -1 : 0;
}

// A property the hook reads and writes: param1 0 reads into the caller's buffer, 1 writes from
// it. A written float that is not a number is refused, so no effect gets NaN.
template <class T, class Get, class Set>
void ReadWrite(Integer param1, void* param2, HRESULT& result, Get get, Set set) {
    // Refused before the getter runs, so a wrong mode touches neither the buffer nor the player.
    if (param1 != 0 && param1 != 1) {
        result = E_INVALIDARG;
        return;
    }
    // The current value is fetched for a write too, as the starting value of the query. For a
    // write the returned value is what the caller sent, and it counts only when result is S_OK.
    const T value = cmruProcessPropertyQuery(param1, param2, result, T(get()));
    if (param1 != 1 || result != S_OK) return;
    // Decided at compile time: integer properties have no NaN or infinity to test for.
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            result = E_INVALIDARG;
            return;
        }
    }
    set(value);
}

// A write, or any other mode, leaves result as it came in, so the sender sees the property as not
// handled here.
template <class T> void ReadOnly(Integer param1, void* param2, HRESULT& result, T value) {
    if (param1 == 0) cmruProcessPropertyQuery(0, param2, result, value);
}

// Decides both which commands CoreMessage runs and which state questions it answers. A new player
// command needs an entry here as well as a case in RunCommand; with only the case it would never
// be reached.
bool IsPlayerCommand(Cardinal message) {
    static constexpr Cardinal commands[] = {cmPlayerTogglePartRepeat,
                                            cmPlayerPlay,
                                            cmPlayerPlayPause,
                                            cmPlayerPreviousPlaylist,
                                            cmPlayerPause,
                                            cmPlayerStop,
                                            cmPlayerNext,
                                            cmPlayerPrev,
                                            cmPlayerDeletePlayingFile};
    return std::find(std::begin(commands), std::end(commands), message) != std::end(commands);
}

// The media-object effect of a property (chorus, echo, flanger, reverb).
TJEBDMOCustomSimpleFilter* MediaObjectFilter(TJEBDSPManager& dsp, Cardinal property) {
    switch (property) {
    case cmPropertyChorus:
        return dsp.Chorus();
    case cmPropertyEcho:
        return dsp.Echo();
    case cmPropertyFlanger:
        return dsp.Flanger();
    // Stands for cmPropertyReverb. Both callers pass one of the four effect properties, so nothing
    // else arrives here.
    default:
        return dsp.Reverb();
    }
}
} // namespace

// --- TZOLVPlayableFileInfoAdapter -----------------------------------------------------------

namespace {
// Gives the adapter a record of its own, so a plug-in that keeps it does not read the player's
// live tags from another thread. The const_cast is needed because Assign takes a non-const source.
TNUQFileInfo* CopyOf(const TNUQCustomFileInfo& info) {
    auto* copy = new TNUQFileInfo();
    copy->Assign(const_cast<TNUQCustomFileInfo*>(&info));
    return copy;
}
} // namespace

TZOLVPlayableFileInfoAdapter::TZOLVPlayableFileInfoAdapter(const TNUQCustomFileInfo& info)
    : TZOLVFileInfoAdapter(CopyOf(info), true) {}

// All four setters refuse: the record is a copy, and a value written into it would never reach the
// file or the player.
HRESULT TZOLVPlayableFileInfoAdapter::DoSetValueAsFloat(Integer, double) {
    return E_NOTIMPL;
}
HRESULT TZOLVPlayableFileInfoAdapter::DoSetValueAsInt32(Integer, Integer) {
    return E_NOTIMPL;
}
HRESULT TZOLVPlayableFileInfoAdapter::DoSetValueAsInt64(Integer, Int64) {
    return E_NOTIMPL;
}
HRESULT TZOLVPlayableFileInfoAdapter::DoSetValueAsObject(Integer, IUnknown*) {
    return E_NOTIMPL;
}

// --- Construction ----------------------------------------------------------------------------

TZOLVPlaybackControllerService::TZOLVPlaybackControllerService(TZOLVPlaybackController* controller)
    : controller_(controller) {
    TZOLVCore* core = Core();
    IZOLVServiceMessageDispatcher* dispatcher = core->MessageDispatcher();
    // The message numbers are fetched before the hook is installed, because CoreMessage compares
    // incoming messages with suspendMessage_ from the first one on.
    presetNameMessage_ = dispatcher->New(u"ZOLV_MSG_EVENT_EQUALIZER_PRESET_NAME");
    suspendMessage_ = dispatcher->New(u"ZOLV.SchedulerMessage.SuspendPlayback");
    updateTagsMessage_ = dispatcher->New(u"ZOLV-Event-UpdateTags");
    // Created switched off; StateChanged starts it once the player leaves the stopped state.
    timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVPlaybackControllerService::PositionTick),
                                         1000, false);
    core->RegisterService(static_cast<IZOLVServicePlayer*>(this));
    dispatcher->Hook(static_cast<IZOLVMessageHook*>(this));
    // Set last, so ControllerDestroying only takes back a registration that went through
    // completely.
    registered_ = true;
}

// Takes nothing back from the core; ControllerDestroying must have done that before.
TZOLVPlaybackControllerService::~TZOLVPlaybackControllerService() = default;

void TZOLVPlaybackControllerService::ControllerDestroying() {
    // Stopped first, so no position tick is sent while the service is being taken apart.
    timer_->SetEnabled(false);
    if (registered_) {
        // Cleared before the calls, so a second notice does not unhook or unregister again.
        registered_ = false;
        TZOLVCore* core = Core();
        core->MessageDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(this));
        core->UnregisterService(static_cast<IZOLVServicePlayer*>(this));
    }
    // Plug-ins may still hold the service: from here on it answers without a controller.
    controller_ = nullptr;
    TVUXLockGuard hooks(hooksLock_);
    hooks_.clear();
    TVUXLockGuard queue(queueLock_);
    queueExtensions_.clear();
}

TJEBPlayer* TZOLVPlaybackControllerService::GetPlayer() {
    return controller_ != nullptr ? &controller_->Player() : nullptr;
}

// Runs work in the main thread and returns its result, whichever thread calls. The controller is
// tested there, right before the work, and not in the calling thread, where it could vanish
// between the test and the use.
template <class Work>
HRESULT TZOLVPlaybackControllerService::InMain(Work work, const rtl::SourceLocation& where) noexcept {
    // Stays the answer if the work is never run.
    HRESULT result = E_UNEXPECTED;
    auto run = [&] {
        // This inner guard covers the work in the thread where it runs, so its exceptions do not
        // unwind into the main thread's own loop. The outer guard covers handing the call over.
        result = ApiGuard([&] { return controller_ != nullptr ? work() : E_HANDLE; }, nullptr, where);
    };
    return ApiGuard(
        [&] {
            // A caller already in the main thread runs the work at once, as waiting for itself
            // would never end. For others the call has to wait: run and result are locals of this
            // frame, captured by reference.
            if (GetCurrentThreadId() == MainThreadID)
                run();
            else
                RunInMainThread(TThreadMethod(run), true);
            return result;
        },
        nullptr, where);
}

// --- Extensions ------------------------------------------------------------------------------

HRESULT TZOLVPlaybackControllerService::RegisterExtension(IUnknown* extension) noexcept {
    // One object may offer both interfaces and then goes into both lists. An object that offers
    // neither is accepted with S_OK and simply not kept.
    return ApiGuard([&]() -> HRESULT {
        if (!extension) return E_INVALIDARG;
        auto add = [&](auto& list, TVUXCriticalSection& lock, const auto& intf) {
            TVUXLockGuard guard(lock);
            // Registering the same object twice has no effect, so it is not asked twice and one
            // removal is enough.
            for (const auto& known : list)
                if (SameObject(known.Get(), intf.Get())) return;
            list.push_back(intf);
        };
        ComPtr<IZOLVExtensionPlayerHook> hook;
        if (Supports(extension, hook)) add(hooks_, hooksLock_, hook);
        ComPtr<IZOLVExtensionPlaybackQueue> queue;
        if (Supports(extension, queue)) add(queueExtensions_, queueLock_, queue);
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        // Released after the locks: a plug-in's last release runs its code.
        std::vector<ComPtr<IUnknown>> removed;
        auto remove = [&](auto& list, TVUXCriticalSection& lock) {
            TVUXLockGuard guard(lock);
            for (auto it = list.begin(); it != list.end();) {
                if (SameObject(it->Get(), extension)) {
                    // The extra reference is taken before the erase, so the erase never drops the
                    // last one while the lock is held.
                    removed.emplace_back(it->Get());
                    // Erasing invalidates the iterator, so the walk goes on from the one erase
                    // returns; only the other branch steps forward.
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        };
        // Both lists are searched whatever the object supports. An extension that was never
        // registered gives S_OK too.
        remove(hooks_, hooksLock_);
        remove(queueExtensions_, queueLock_);
        return S_OK;
    });
}

// The extensions are asked on a copy taken under the list's lock, so that none is called with
// the lock held: a plug-in that waits for one of its threads registering meanwhile cannot lock
// up against the player.
void TZOLVPlaybackControllerService::HookFileName(UnicodeString& name) {
    std::vector<ComPtr<IZOLVExtensionPlayerHook>> hooks;
    {
        TVUXLockGuard guard(hooksLock_);
        hooks = hooks_;
    }
    // Spares building the string adapter when there is nobody to ask.
    if (hooks.empty()) return;
    ComPtr<IZOLVString> text = MakeStringAdapter(name);
    // Newest first: an extension registered later can override an earlier one, and the first that
    // reports the name as handled ends the search.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        // Reset for each hook, so an answer cannot carry over from the one before.
        ZOLV_BOOL handled = 0;
        try {
            (*it)->ResolveFileName(text.Get(), handled);
        } catch (...) {
            // A hook that throws counts as not having handled the name, and the next one is asked.
            continue;
        }
        if (handled) {
            // The caller's name changes only here; if no hook handles it, it stays as it was.
            name = SafeGetString(text->GetData(), text->GetLength());
            return;
        }
    }
}

// Lets the extensions choose the next or previous track. True means one of them accepted and item
// is theirs; false means none did. The list is copied under the lock for the same reason as in
// HookFileName.
bool TZOLVPlaybackControllerService::ExtensionGetItem(TZOLVPlaylistStorage* playlist,
                                                      TZOLVPlaylistItem* entry, bool forward,
                                                      TZOLVPlaylistNextTrackSearchMode startMode,
                                                      TZOLVPlaybackQueueItem* item) {
    std::vector<ComPtr<IZOLVExtensionPlaybackQueue>> extensions;
    {
        TVUXLockGuard guard(queueLock_);
        extensions = queueExtensions_;
    }
    if (extensions.empty() || item == nullptr) return false;
    ComPtr<IUnknown> current;
    int32_t flags;
    // The start mode decides what the extensions get as their starting point: the entry itself, or
    // else the playlist. The flag tells them which of the two it is, and for a playlist whether to
    // go on from its cursor or from the playlist after it. Without an adapter the starting point
    // stays null.
    if (startMode == ntsmNextAfterItem) {
        if (ComPtr<TZOLVPlaylistItemAdapter> adapter = TZOLVPlaylistAdapters::Get(entry))
            current = static_cast<IZOLVPlaylistItem*>(adapter.Get());
        flags = ZOLV_PLAYBACKQUEUE_FROM_ITEM;
    } else {
        if (ComPtr<TZOLVPlaylistStorageAdapter> adapter = TZOLVPlaylistAdapters::Get(playlist))
            current = static_cast<IZOLVPlaylist*>(adapter.Get());
        flags = startMode == ntsmNextAfterCursor ? ZOLV_PLAYBACKQUEUE_FROM_PLAYLIST
                                                 : ZOLV_PLAYBACKQUEUE_FROM_NEXT_PLAYLIST;
    }
    IZOLVPlaybackQueueItem* apiItem = item;
    // The newest extension is asked first. All get the same item to fill in, and the first that
    // reports a choice wins.
    for (auto it = extensions.rbegin(); it != extensions.rend(); ++it) {
        const ZOLV_BOOL chosen = forward ? (*it)->GetNextItem(current.Get(), flags, apiItem)
                                         : (*it)->GetPrevItem(current.Get(), flags, apiItem);
        if (chosen) return true;
    }
    return false;
}

// --- The controller's notices ----------------------------------------------------------------

void TZOLVPlaybackControllerService::EqualizerPresetChanged() {
    if (controller_ == nullptr) return;
    CoreCommandSendText(presetNameMessage_, controller_->EqualizerInfo().PresetName());
}

// Turns the controller's number for a changed effect into a property notice with the value read
// back from the player. Numbers without a case, such as 4, 6 and 7, send nothing.
void TZOLVPlaybackControllerService::FilterChanged(Integer kind) {
    if (controller_ == nullptr) return;
    TJEBPlayer& player = controller_->Player();
    TJEBDSPManager& dsp = player.DSPManager();
    switch (kind) {
    case 1:
        // The band notice carries no value, so listeners have to ask for the bands they show. The
        // active switch is announced with it, as both arrive under the same kind.
        CoreSend(cmEventPropertyChanged, Integer(cmPropertyEqualizerBand), nullptr);
        CorePropertyChangeNotify(cmPropertyEqualizerActive, BoolValue(dsp.Equalizer()->Active()));
        break;
    case 2:
        CorePropertyChangeNotify(cmPropertyPreamp, dsp.GetPreamp());
        break;
    case 3:
        CorePropertyChangeNotify(cmPropertyEnhancer, dsp.Enhancer()->Value());
        break;
    case 5:
        CorePropertyChangeNotify(cmPropertyTrueBass, dsp.TrueBass()->Level());
        break;
    case 8:
    case 9:
    case 10:
    case 11: {
        // The order must match the case labels from 8 to 11: kind 9 gives index 1, the echo.
        static constexpr Cardinal properties[] = {cmPropertyReverb, cmPropertyEcho, cmPropertyChorus,
                                                  cmPropertyFlanger};
        const Cardinal property = properties[kind - 8];
        CorePropertyChangeNotify(property, MediaObjectFilter(dsp, property)->Value());
        break;
    }
    case 12:
        CorePropertyChangeNotify(cmPropertySpeed, player.GetPlaybackSpeed());
        break;
    case 13:
        CorePropertyChangeNotify(cmPropertyTempo, player.GetPlaybackTempo());
        break;
    case 14:
        CorePropertyChangeNotify(cmPropertyPitch, player.GetPlaybackPitch());
        break;
    case 15:
        CorePropertyChangeNotify(cmPropertyBalance, player.VolumeSettings().GetBalance());
        break;
    default:
        break;
    }
}

void TZOLVPlaybackControllerService::MuteChanged() {
    if (controller_ == nullptr) return;
    CorePropertyChangeNotify(cmPropertyMute, BoolValue(controller_->Player().VolumeSettings().Mute()));
}

// Needs no controller test, since the new state comes as the argument.
void TZOLVPlaybackControllerService::PartRepeatStateChanged(TJEBPartRepeatState state) {
    CorePropertyChangeNotify(cmPropertyPartRepeat, Integer(state));
}

void TZOLVPlaybackControllerService::PlayableItemChanged(IZOLVPlaybackQueueItemEx* item) {
    // Comes before the early returns, so the playlists also hear of a change to no item at all.
    PlaylistController()->NotifyPlayableItemChanged(item);
    // Whether the playing file can be deleted depends on the playlist it plays from, which may
    // just have changed.
    CoreCommandStateChanged(cmPlayerDeletePlayingFile);
    std::vector<ComPtr<IZOLVExtensionPlaybackQueue>> extensions;
    {
        TVUXLockGuard guard(queueLock_);
        extensions = queueExtensions_;
    }
    if (extensions.empty() || item == nullptr) return;
    ComPtr<TZOLVPlaylistItemAdapter> entry = TZOLVPlaylistAdapters::Get(item->GetItem());
    ComPtr<IZOLVPlaybackQueueItem> apiItem;
    // The extensions are told only when both the entry and the queue item can be shown to them as
    // API objects.
    if (!entry || !Supports(item, apiItem)) return;
    for (auto it = extensions.rbegin(); it != extensions.rend(); ++it)
        (*it)->ItemSelected(entry.Get(), apiItem.Get());
}

void TZOLVPlaybackControllerService::PlayingPlaylistChanged() {
    CoreCommandStateChanged(cmPlayerPreviousPlaylist);
}

void TZOLVPlaybackControllerService::RadioCaptureChanged() {
    if (controller_ == nullptr) return;
    CorePropertyChangeNotify(cmPropertyRadioCapture,
                             BoolValue(controller_->Player().RadioCapture().GetCapturing()));
}

void TZOLVPlaybackControllerService::StateChanged() {
    if (controller_ == nullptr) return;
    // Ticks run while playing and while paused. The timer is set before AlignPositionTick, which
    // does nothing while it is off.
    timer_->SetEnabled(controller_->Player().GetState() != opsStop);
    AlignPositionTick();
    PublishState();
}

void TZOLVPlaybackControllerService::StopAfterTrackChanged() {
    if (controller_ == nullptr) return;
    CorePropertyChangeNotify(cmPropertyStopAfterTrack, BoolValue(controller_->GetStopAfterTrack()));
}

void TZOLVPlaybackControllerService::StreamFinished(IUnknown* item, bool anotherFollows) {
    // Cleared before PublishState, so the state reads stopped even if the player has not got there
    // yet.
    hasTrack_ = false;
    PublishState();
    if (item != nullptr) {
        Integer flags = 0;
        ComPtr<IZOLVPlaybackQueueItemEx> ex;
        // Bit 0 is the last item in the queue and bit 1 the last in its playlist, so an item that
        // ends both gives 3. An item without the extended interface gives 0.
        if (Supports(item, ex))
            flags = (ex->GetItemIsLastInQueue() ? 1 : 0) | (ex->GetItemIsLastInPlaylist() ? 2 : 0);
        CoreSend(cmEventStreamFinished, flags, nullptr);
    }
    // The tag event without a record is sent only when playback ends here; if another track
    // follows, nothing is cleared in between.
    if (!anotherFollows) CoreSend(updateTagsMessage_, 0, nullptr);
}

void TZOLVPlaybackControllerService::StreamStarted(TNUQCustomFileInfo* info, Integer kind) {
    // Set before PublishState, which would otherwise go on reporting a stop.
    hasTrack_ = true;
    AlignPositionTick();
    // Kind 0 is a new stream; any other kind means new tags within the running one, as when a
    // radio station changes its title.
    CoreSend(kind == 0 ? cmEventStreamStarted : cmEventStreamTagsChanged, 0, info);
    PublishState();
}

void TZOLVPlaybackControllerService::TagsUpdated(TNUQCustomFileInfo* info, Integer index) {
    CoreSend(updateTagsMessage_, index, info);
}

void TZOLVPlaybackControllerService::RepeatChanged() {
    if (controller_ == nullptr) return;
    CorePropertyChangeNotify(cmPropertyRepeat, BoolValue(controller_->GetRepeatMode()));
}

void TZOLVPlaybackControllerService::ShuffleChanged() {
    if (controller_ == nullptr) return;
    CorePropertyChangeNotify(cmPropertyShuffle, BoolValue(controller_->GetShuffleMode()));
}

void TZOLVPlaybackControllerService::VolumeChanged() {
    if (controller_ == nullptr) return;
    CorePropertyChangeNotify(cmPropertyVolume, controller_->Player().VolumeSettings().Level());
}

void TZOLVPlaybackControllerService::PublishState() {
    const Byte state =
        hasTrack_ && controller_ != nullptr ? Byte(controller_->Player().GetState()) : Byte(opsStop);
    // Several notices can lead here for one change, so an unchanged state is dropped and listeners
    // see each change once.
    if (state == publishedState_) return;
    // Stored before the sends, so a listener that causes another call from inside the event is
    // compared with the new state.
    publishedState_ = state;
    CoreSend(cmEventStateChanged, Integer(state), nullptr);
    CorePropertyChangeNotify(cmPropertyState, Integer(state));
}

void TZOLVPlaybackControllerService::PositionTick(TObject*) {
    CoreSend(cmEventPositionChanged, 0, nullptr);
    // Sets the wait for the following tick, so a small delay in one does not add up over the
    // track.
    AlignPositionTick();
}

// One tick a second, each just after a whole second of the track as it is heard (while it
// plays): a tick of a phase of its own read the same second twice now and then, so the time
// display stood still for two seconds (mostly after a change of track) and skipped one later.
// A new track starts while the output still plays the end of the one before: that track's
// time is shown until the new start is heard (a 0 shown early stood still for a second and a
// half), so a tick comes at its next second or at the new start, whichever is first.
void TZOLVPlaybackControllerService::AlignPositionTick() {
    constexpr double kLateMs = 30; // past the second, whatever the rounding of the position
    // A timer that is off stays off: only StateChanged may start it, and the re-enabling below
    // must not do so by accident.
    if (controller_ == nullptr || !timer_->GetEnabled()) return;
    Cardinal interval = 1000;
    TJEBPlayer& player = controller_->Player();
    if (player.GetState() == opsPlay) {
        const double position = player.GetHeardPosition();
        // Seconds left to the next whole second: at 12.34 that is 0.66, which gives a wait of 690
        // ms with the 30 ms added.
        double next = std::floor(position) + 1 - position;
        if (double before = 0, length = 0; player.GetPreviousTrackHeard(before, length))
            next = std::min(std::floor(before) + 1 - before, std::max(0.0, -position));
        // At exactly 12.0 the sum would be 1030 and is held to 1000; the lower bound of 20 keeps
        // ticks from crowding. A value that is not finite keeps the default second, since casting
        // it to an integer has no defined result.
        if (std::isfinite(next)) interval = Cardinal(std::clamp(next * 1000 + kLateMs, 20.0, 1000.0));
    }
    // Switched off and on around the change, so the new wait counts from this moment.
    timer_->SetEnabled(false);
    timer_->SetInterval(interval);
    timer_->SetEnabled(true);
}

// --- IZOLVServicePlaybackQueue ---------------------------------------------------------------

HRESULT TZOLVPlaybackControllerService::GetQueueTrack(IZOLVPlaybackQueueItem** item, bool forward) {
    // Tested in the calling thread, before any hand-over. The pointer is then cleared, so every
    // later failure leaves the caller with null and nothing to release.
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    return InMain([&] {
        ComPtr<TZOLVPlaybackQueueItem> found;
        TZOLVPlaybackQueue& queue = controller_->Queue();
        // No track in that direction is E_FAIL. On success Detach passes the reference on to the
        // caller, who has to release it.
        if (!(forward ? queue.GetNext(found, false) : queue.GetPrev(found, false))) return E_FAIL;
        *item = static_cast<IZOLVPlaybackQueueItem*>(found.Detach());
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::GetNextTrack(IZOLVPlaybackQueueItem** item) noexcept {
    return GetQueueTrack(item, true);
}

HRESULT TZOLVPlaybackControllerService::GetPrevTrack(IZOLVPlaybackQueueItem** item) noexcept {
    return GetQueueTrack(item, false);
}

// --- IZOLVServicePlayer ----------------------------------------------------------------------

HRESULT TZOLVPlaybackControllerService::Play(IZOLVPlaybackQueueItem* item) noexcept {
    return InMain([&] {
        ComPtr<IZOLVPlaybackQueueItemEx> ex;
        // An item has to offer the extended queue interface to be played; null and foreign items
        // are E_INVALIDARG.
        if (!item || !Supports(item, ex)) return E_INVALIDARG;
        return controller_->PlayQueueItem(ex.Get(), opsPlay, false, 0, true) ? S_OK : E_HANDLE;
    });
}

HRESULT TZOLVPlaybackControllerService::Play2(IZOLVPlaylistItem* item) noexcept {
    return InMain([&] {
        TZOLVPlaylistItem* entry = nullptr;
        // The answer for a null item. For an item that cannot be resolved to an entry, the
        // adapters get the same variable to put their own code in.
        HRESULT result = E_INVALIDARG;
        if (!item || !TZOLVPlaylistAdapters::GetItem(item, entry, result)) return result;
        controller_->PlayItem(entry, opsPlay, false, 0, true);
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::Play3(IZOLVPlaylist* playlist) noexcept {
    return InMain([&] {
        TZOLVPlaylistStorage* model = nullptr;
        // Works as in Play2: preset for null, and handed to the adapters for a playlist they
        // cannot resolve.
        HRESULT result = E_INVALIDARG;
        if (!playlist || !TZOLVPlaylistAdapters::GetPlaylist(playlist, model, result)) return result;
        controller_->PlayStorage(model, -1, 0);
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::Play4(IZOLVString* fileName, uint32_t flags) noexcept {
    return InMain([&] {
        // A null string becomes an empty name, so both end in the same E_INVALIDARG.
        const UnicodeString name = fileName ? SafeGetString(fileName->GetData(), fileName->GetLength()) : u"";
        if (name.empty()) return E_INVALIDARG;
        return PlayFileName(name, flags);
    });
}

// The flags allow up to three ways, tried in a fixed order: find the name in the playlists, open
// it directly, add it to a playlist. A way that does not apply falls through to the next one
// allowed; with no flag set the answer is E_FAIL. Runs in the main thread, called from inside
// InMain.
HRESULT TZOLVPlaybackControllerService::PlayFileName(const UnicodeString& name, uint32_t flags) {
    TZOLVPlaylistController* playlists = PlaylistController();
    if (flags & ZOLV_PLAYER_PLAY_FIND_IN_PLAYLISTS) {
        TZOLVPlaylistStorage* mirror = nullptr;
        // A playlist that mirrors this very name is preferred and played as a whole. If it will
        // not play, the search through the entries still follows.
        if (playlists->FindStorageByPreimage(name, mirror) && controller_->PlayStorage(mirror, -1, 0))
            return S_OK;
        // The active playlist first, then every one in list order; only loaded content is
        // searched, so a lookup never loads a playlist.
        auto playFrom = [&](TZOLVPlaylistStorage* playlist) {
            TZOLVPlaylistItem* entry = nullptr;
            // The order of the tests matters: the loaded test comes before FindFile, and an entry
            // that is found but does not start counts as not found, so the search goes on.
            return playlist != nullptr && playlist->GetContentLoaded() && playlist->FindFile(name, entry) &&
                   controller_->PlayItem(entry, opsPlay, false, 0, true);
        };
        if (playFrom(playlists->GetActiveStorage())) return S_OK;
        for (Integer i = 0; i < playlists->GetStorageCount(); ++i)
            if (playFrom(playlists->GetStorageItem(i))) return S_OK;
    }
    if (flags & ZOLV_PLAYER_PLAY_OPEN_DIRECTLY) {
        TZOLVFileManager* manager = TZOLVFileManager::Instance();
        // An address is opened without asking for its format. Anything else needs a file manager
        // that knows it as audio; otherwise the add flag gets its turn.
        if (IsUrlFileName(name) ||
            (manager != nullptr && manager->KnownFormats()->IsSupported(name, {ffcAudio}))) {
            controller_->Player().OpenFile(name, true, opsPlay, 0, nullptr, false);
            return S_OK;
        }
    }
    if (flags & ZOLV_PLAYER_PLAY_ADD_TO_PLAYLIST) {
        TZOLVPlaylistStorage* target =
            PrepareTargetPlaylist(playlists->GetActiveStorage(), PlaylistTools().ActionOnFilesOpen,
                                  PlaylistTools().PromptForNewPlaylistName);
        // No target playlist means nothing was added, so the call must not report success.
        if (target == nullptr) return E_FAIL;
        // Playback starts by way of the adding, so S_OK here means the name was handed to the
        // playlist, not that sound is playing.
        TZOLVPlaylistStorageAddingOptions options = psaoStartPlayback;
        if (flags & ZOLV_PLAYER_PLAY_NO_THREADING) options |= psaoNoThreading;
        target->Add(name, options);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT TZOLVPlaybackControllerService::GoToNext() noexcept {
    // Sent as a command instead of calling the controller, so it takes the same way through the
    // dispatcher as a button or hotkey would.
    return CoreSend(cmPlayerNext);
}

HRESULT TZOLVPlaybackControllerService::GoToPrev() noexcept {
    return CoreSend(cmPlayerPrev);
}

HRESULT TZOLVPlaybackControllerService::GetDuration(double* value) noexcept {
    if (!value) return E_INVALIDARG;
    return InMain([&] {
        // The player object outlives its tracks, so hasTrack_ and not the player decides whether
        // there is a duration to give.
        if (!hasTrack_) return E_FAIL;
        *value = controller_->Player().GetDuration();
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::GetPosition(double* value) noexcept {
    if (!value) return E_INVALIDARG;
    return InMain([&] {
        if (!hasTrack_) return E_FAIL;
        *value = controller_->Player().GetPosition();
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::SetPosition(double value) noexcept {
    return InMain([&] {
        // Tested before the value, so without a track even a NaN gives E_FAIL. With one, NaN and
        // infinity are refused before they reach the player.
        if (!hasTrack_) return E_FAIL;
        if (!std::isfinite(value)) return E_INVALIDARG;
        controller_->Player().SetPosition(value);
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::GetMute(ZOLV_BOOL* value) noexcept {
    if (!value) return E_INVALIDARG;
    return InMain([&] {
        *value = BoolValue(controller_->Player().VolumeSettings().Mute());
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::SetMute(ZOLV_BOOL value) noexcept {
    return InMain([&] {
        // Any non-zero value mutes, while GetMute answers with -1.
        controller_->Player().VolumeSettings().SetMute(value != 0);
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::GetVolume(float* value) noexcept {
    if (!value) return E_INVALIDARG;
    return InMain([&] {
        *value = controller_->Player().VolumeSettings().Level();
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::SetVolume(float value) noexcept {
    // Written as a negated range test so that NaN is refused as well: it fails both comparisons.
    // Values outside 0 to 1 are an error and are not clamped.
    if (!(value >= 0.0f && value <= 1.0f)) return E_INVALIDARG;
    return InMain([&] {
        controller_->Player().VolumeSettings().SetLevel(value);
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::GetInfo(IZOLVFileInfo** info) noexcept {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    return InMain([&] {
        if (!hasTrack_) return E_FAIL;
        // The tags are copied in the main thread, so the caller may read the result later from its
        // own thread.
        ComPtr<TZOLVPlayableFileInfoAdapter> adapter(
            rtl::New<TZOLVPlayableFileInfoAdapter>(controller_->Player().StreamInfo().Tags()));
        *info = static_cast<IZOLVFileInfo*>(adapter.Detach());
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::GetPlaylistItem(IZOLVPlaylistItem** item) noexcept {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    return InMain([&] {
        if (!hasTrack_) return E_FAIL;
        TZOLVPlaybackControllerCurrentTrackInfo& current = controller_->CurrentTrackInfo();
        // Tested before Item is used, because the playing entry can leave its playlist while the
        // track plays on. E_HANDLE then tells this apart from E_FAIL, which means no track.
        if (!current.IsItemValid()) return E_HANDLE;
        ComPtr<TZOLVPlaylistItemAdapter> adapter = TZOLVPlaylistAdapters::Get(current.Item());
        if (!adapter) return E_HANDLE;
        *item = static_cast<IZOLVPlaylistItem*>(adapter.Detach());
        return S_OK;
    });
}

int32_t TZOLVPlaybackControllerService::GetState() noexcept {
    try {
        // Asked through the core's property, so it ends in the cmPropertyState case of
        // ProcessProperty and follows the same rule about hasTrack_. Stopped is the default when
        // nobody answers, and also the answer to an exception, as the method may not throw.
        return CorePropertyGetValue(cmPropertyState, Integer(opsStop));
    } catch (...) {
        return opsStop;
    }
}

HRESULT TZOLVPlaybackControllerService::Pause() noexcept {
    return CoreSend(cmPlayerPause);
}

HRESULT TZOLVPlaybackControllerService::Resume() noexcept {
    return InMain([&] {
        if (!hasTrack_) return E_FAIL;
        // Play restarts a playing track; a resume only goes on from a pause.
        if (controller_->Player().GetState() == opsPause) controller_->Player().Play();
        return S_OK;
    });
}

HRESULT TZOLVPlaybackControllerService::Stop() noexcept {
    return CoreSend(cmPlayerStop);
}

HRESULT TZOLVPlaybackControllerService::StopAfterTrack() noexcept {
    return InMain([&] {
        // Only switches the mode on; the cmPropertyStopAfterTrack property can also switch it off.
        if (!hasTrack_) return E_FAIL;
        controller_->SetStopAfterTrack(true);
        return S_OK;
    });
}

// --- The message hook ------------------------------------------------------------------------

bool TZOLVPlaybackControllerService::CommandEnabled(Cardinal command) {
    // Used without a null test: CoreMessage, where the calls start, returns early when there is no
    // controller.
    TJEBPlayer& player = controller_->Player();
    switch (command) {
    case cmPlayerTogglePartRepeat:
        // A part to repeat needs a stream one can go back in, which a real-time stream is not.
        return player.GetHasAudioStream() && !player.StreamInfo().GetIsRealTimeStream();
    case cmPlayerPreviousPlaylist:
        return controller_->CurrentTrackInfo().LastPlaying() != nullptr;
    case cmPlayerDeletePlayingFile: {
        // The playlist is null when the track does not come from one, for example after a direct
        // opening; then there is no entry to delete.
        TZOLVPlaylistStorage* playlist = controller_->CurrentTrackInfo().GetStorage();
        return player.GetHasAudioStream() && playlist != nullptr && !playlist->GetReadOnly();
    }
    default:
        return true;
    }
}

void TZOLVPlaybackControllerService::RunCommand(Cardinal command, HRESULT& result) {
    TJEBPlayer& player = controller_->Player();
    // Set before the switch, so a command counts as handled even when it finds nothing to do; only
    // play/pause replaces it with another answer.
    result = S_OK;
    switch (command) {
    case cmPlayerTogglePartRepeat:
        player.TogglePartRepeat();
        break;
    case cmPlayerPlay:
        controller_->Play();
        break;
    case cmPlayerPlayPause:
        // Right after a stop its fade-out still reads playing: the stop is ended and this plays.
        player.CompleteStop();
        // The state is read after the stop has been completed. The choice goes out as a new
        // message and returns through CoreMessage, so hooks see the actual play or pause command.
        result = CoreSend(player.GetState() == opsStop ? cmPlayerPlay : cmPlayerPause);
        break;
    case cmPlayerPreviousPlaylist:
        controller_->GoToPreviousPlaylist();
        break;
    case cmPlayerPause:
        player.Pause();
        break;
    case cmPlayerStop:
        player.Stop();
        break;
    case cmPlayerNext:
        controller_->Next();
        break;
    case cmPlayerPrev:
        controller_->Prev();
        break;
    case cmPlayerDeletePlayingFile:
        // Asked again here, because a command can be sent without its state having been queried.
        // The test also makes sure there is a playlist and that it may be changed.
        if (CommandEnabled(command)) {
            TZOLVPlaylistItem* entry = controller_->CurrentTrackInfo().Item();
            entry->GetStorage()->DeleteItem(entry, true);
        }
        break;
    default:
        break;
    }
}

// Answers one property message. Each case binds a getter and a setter to ReadWrite, or a value to
// ReadOnly; a property without a case leaves result untouched for other hooks.
void TZOLVPlaybackControllerService::ProcessProperty(Cardinal property, Integer param1, void* param2,
                                                     HRESULT& result) {
    TJEBPlayer& player = controller_->Player();
    TJEBPlayerVolumeSettings& volume = player.VolumeSettings();
    TJEBDSPManager& dsp = player.DSPManager();
    TZOLVPlaybackController& c = *controller_;
    // A float property read and written through an object's getter and setter.
    auto floats = [&](auto* object, auto get, auto set) {
        ReadWrite<float>(
            param1, param2, result, [&] { return (object->*get)(); }, [&](float v) { (object->*set)(v); });
    };
    // A switch: -1 read, any non-zero written.
    auto switches = [&](auto get, auto set) {
        ReadWrite<Integer>(
            param1, param2, result, [&] { return BoolValue(get()); }, [&](Integer v) { set(v != 0); });
    };
    using V = TJEBPlayerVolumeSettings;
    using D = TJEBDMOCustomSimpleFilter;
    switch (property) {
    case cmPropertyVolume:
        floats(&volume, &V::Level, &V::SetLevel);
        break;
    case cmPropertyMute:
        switches([&] { return volume.Mute(); }, [&](bool v) { volume.SetMute(v); });
        break;
    case cmPropertyBalance:
        floats(&volume, &V::GetBalance, &V::SetBalance);
        break;
    case cmPropertyChorus:
    case cmPropertyEcho:
    case cmPropertyFlanger:
    case cmPropertyReverb:
        floats(MediaObjectFilter(dsp, property), &D::Value, &D::SetValue);
        break;
    case cmPropertyEnhancer:
        floats(dsp.Enhancer(), &TJEBEnhancer::Value, &TJEBEnhancer::SetValue);
        break;
    case cmPropertyPitch:
        floats(&player, &TJEBPlayer::GetPlaybackPitch, &TJEBPlayer::SetPlaybackPitch);
        break;
    case cmPropertySpeed:
        floats(&player, &TJEBPlayer::GetPlaybackSpeed, &TJEBPlayer::SetPlaybackSpeed);
        break;
    case cmPropertyTempo:
        floats(&player, &TJEBPlayer::GetPlaybackTempo, &TJEBPlayer::SetPlaybackTempo);
        break;
    case cmPropertyTrueBass:
        floats(dsp.TrueBass(), &TJEBTrueBass::Level, &TJEBTrueBass::SetLevel);
        break;
    case cmPropertyPreamp:
        floats(&dsp, &TJEBDSPManager::GetPreamp, &TJEBDSPManager::SetPreamp);
        break;
    case cmPropertyEqualizerActive:
        switches([&] { return dsp.Equalizer()->Active(); }, [&](bool v) { dsp.Equalizer()->SetActive(v); });
        break;
    case cmPropertyEqualizerBand: {
        // The parameter holds two numbers: the mode in the low 16 bits and the band in the high
        // 16. 0x00050001 therefore writes band 5, and 0x00050000 reads it.
        const Integer mode = param1 & 0xFFFF;
        // Made unsigned before the shift, so the top bit is not spread. The band is never negative
        // after this, and the test below needs only the upper bound.
        const Integer band = Integer((Cardinal(param1) >> 16) & 0xFFFF);
        if ((mode != 0 && mode != 1) || band >= TJEBCustomEqualizer::BandCount) {
            result = E_INVALIDARG;
            break;
        }
        TJEBCustomEqualizer* eq = dsp.Equalizer();
        ReadWrite<float>(
            mode, param2, result, [&] { return eq->GetEqBand(band); },
            [&](float v) { eq->SetEqBand(band, v); });
        break;
    }
    case cmPropertyState:
        // Keeps to the rule of PublishState, so asking for the state and listening for it agree.
        ReadOnly(param1, param2, result, Integer(hasTrack_ ? player.GetState() : opsStop));
        break;
    case cmPropertyPosition:
        // What is heard: the end of the track before until the new one's start is.
        ReadWrite<float>(
            param1, param2, result,
            [&] {
                // The call fills in both numbers; only the position is used here, and the duration
                // case below uses the other.
                double position = 0, duration = 0;
                return float(player.GetPreviousTrackHeard(position, duration) ? position
                                                                              : player.GetPosition());
            },
            [&](float v) {
                player.SetPosition(v);
                // Announces the position the player reports after the seek, which need not be the
                // one asked for.
                CorePropertyChangeNotify(cmPropertyPosition, float(player.GetPosition()));
                CoreSend(cmEventPositionChanged, 0, nullptr);
                // The seek moved the whole-second boundaries, so the wait already running would
                // end at the wrong moment.
                AlignPositionTick();
            });
        break;
    case cmPropertyDuration: {
        double position = 0, duration = 0;
        // Switches tracks at the same moment as the position, so a display never sets the old
        // track's time against the new one's length.
        if (!player.GetPreviousTrackHeard(position, duration)) duration = player.GetDuration();
        ReadOnly(param1, param2, result, float(duration));
        break;
    }
    case cmPropertyPartRepeat:
        ReadOnly(param1, param2, result, Integer(player.PartRepeat().State));
        break;
    case cmPropertyRepeat:
        switches([&] { return c.GetRepeatMode(); }, [&](bool v) { c.SetRepeatMode(v); });
        break;
    case cmPropertyShuffle:
        switches([&] { return c.GetShuffleMode(); }, [&](bool v) { c.SetShuffleMode(v); });
        break;
    case cmPropertyStopAfterTrack:
        switches([&] { return c.GetStopAfterTrack(); }, [&](bool v) { c.SetStopAfterTrack(v); });
        break;
    case cmPropertyRadioCapture:
        // The setter stores its own outcome in result. That works because ReadWrite calls it last
        // and does not touch result afterwards, so a capture that fails to start reaches the
        // sender as E_FAIL.
        switches([&] { return player.RadioCapture().GetCapturing(); },
                 [&](bool v) { result = SetRadioCapture(v); });
        break;
    default:
        break;
    }
}

HRESULT TZOLVPlaybackControllerService::SetRadioCapture(bool on) {
    TJEBPlayer& player = controller_->Player();
    // Applies to switching off as well: for a local file both directions are E_FAIL.
    if (!player.StreamInfo().GetIsRemoteStream()) return E_FAIL;
    if (!on) {
        player.RadioCapture().StopCapture();
        return S_OK;
    }
    // A failed start is shown to the user through the controller and also returned as E_FAIL. The
    // second handler converts its text from UTF-8, the first has it ready as it is.
    try {
        player.RadioCapture().StartCapture();
        return S_OK;
    } catch (const Exception& e) {
        controller_->ReportError(e.Message());
    } catch (const std::exception& e) {
        controller_->ReportError(rtl::Utf8ToUtf16(e.what()));
    }
    return E_FAIL;
}

// Sorts each core message into state questions, commands, properties and the two notices handled
// here. Messages that match none keep their result, so other hooks can answer them.
void TZOLVPlaybackControllerService::CoreMessage(Cardinal message, Integer param1, void* param2,
                                                 HRESULT& result) {
    // Messages can still arrive after ControllerDestroying; they pass through unanswered.
    if (controller_ == nullptr) return;
    try {
        if (message == cmCommandGetState) {
            // Only the player's own commands are answered; for others result stays as it was.
            if (IsPlayerCommand(Cardinal(param1))) result = CommandEnabled(Cardinal(param1)) ? S_OK : E_FAIL;
        } else if (IsPlayerCommand(message)) {
            RunCommand(message, result);
        } else if (CoreIsPropertyMessage(message)) {
            ProcessProperty(message, param1, param2, result);
        } else if (message == cmEventStateChanged) {
            // Both commands depend on whether there is a stream, so their state is asked for anew
            // whenever the playback state changes.
            CoreCommandStateChanged(cmPlayerTogglePartRepeat);
            CoreCommandStateChanged(cmPlayerDeletePlayingFile);
        } else if (message == suspendMessage_) {
            TJEBPlayer& player = controller_->Player();
            // Reset in any state, since a pause between two tracks may be running while nothing is
            // playing.
            player.PauseBetweenTracksHelper().Reset();
            // A track already paused or stopped is left as it is.
            if (player.GetState() == opsPlay) player.Pause();
        }
    } catch (...) {
        // A message answered halfway must not take the dispatcher's walk down.
        if (!CoreIsEventMessage(message)) result = E_UNEXPECTED;
    }
}
