// TJEBPlayer: loading, device handling, play/pause/stop, next track, part repeat, reconnects.
#include "shared/sound/JEB.Player.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.RadioCapture.h"
#include "shared/sound/JEB.SpeedControl.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {
// The queued reinitialisation of a device arrival, private to the player's window.
constexpr UINT WM_JEB_PLAYER_REINITIALIZE = WM_USER + 1;
// A radio stream lost its connection (posted from its decoding thread, under its lock).
constexpr UINT WM_JEB_PLAYER_RECONNECT = WM_USER + 2;
// The radio capture started or stopped (possibly on a loader or download thread).
constexpr UINT WM_JEB_PLAYER_RIPPERSTATE = WM_USER + 3;

bool IsAddress(const UnicodeString& name) {
    std::size_t i = 0;
    while (i < name.size() && ((name[i] >= u'a' && name[i] <= u'z') || (name[i] >= u'A' && name[i] <= u'Z')))
        ++i;
    return i > 0 && name.compare(i, 3, u"://") == 0;
}
} // namespace

// Counts loader objects from constructor to destructor, including those a player has abandoned and
// that are still on their way out.
std::atomic<Integer> SoundOutPlayerLoaders{0};

TJEBPlayerRemoteStreams& SoundOutRemoteStreams() {
    // One table of hooks for the whole process, made on first use. Its users here test each hook
    // before they call it, and an address without a Connect hook goes to the decoder manager
    // instead.
    static TJEBPlayerRemoteStreams streams;
    return streams;
}

bool operator==(const TJEBPartRepeatInfo& a, const TJEBPartRepeatInfo& b) {
    // Positions count as equal within 0.01, so 10.000 and 10.005 match. DeviceReinitialize relies
    // on this to tell whether the repeat range survived the change.
    return a.State == b.State && std::fabs(a.EndPosition - b.EndPosition) <= 0.01 &&
           std::fabs(a.StartPosition - b.StartPosition) <= 0.01;
}

// --- Loader --------------------------------------------------------------------------------

// The params of one load, with an error log of their own: the loader may outlive the player.
class TJEBPlayerLoaderParams : public TJEBPlayerLoadingParams {
public:
    TJEBPlayerLoaderParams() : TJEBPlayerLoadingParams(&log) {}
    TJEBErrorLog log;
    TJEBPlayerAsyncCheckTrackURIEvent OnAsyncCheckTrackURI;
};

// The worker that opens files and reconnects radio streams away from the main thread. One object
// serves successive loads: SetParams hands over a request, ExecuteTask carries it out, and
// everything that touches the player goes through InMain. The player is reached only through a
// shared cell that can be emptied, so an abandoned loader finds no player and its result goes
// nowhere.
class TJEBPlayerLoader : public TJEBMultipleTaskThread {
    ZOLV_CLASS(TJEBPlayerLoader, TJEBMultipleTaskThread)
public:
    explicit TJEBPlayerLoader(std::shared_ptr<TJEBPlayer*> link) : link_(std::move(link)), status_(this) {
        ++SoundOutPlayerLoaders;
    }
    ~TJEBPlayerLoader() override { --SoundOutPlayerLoaders; }

    // While idle only.
    void SetParams(std::unique_ptr<TJEBPlayerLoaderParams> params) {
        // Failures are remembered per load, so a file that failed earlier is tried again when it
        // is next requested.
        failed_.clear();
        // Copied into an atomic because the player asks for it from its own thread while params_
        // belongs to the running task.
        targetState_.store(params->TargetState);
        params_ = std::move(params);
        pending_.store(true);
        // Set before the thread is let go, so that GetLoaderActive is already true when Load
        // returns.
        active_.store(true);
    }
    bool Active() const { return active_.load(); }
    // A load whose stream has not been handed to the player yet.
    bool Pending() const { return pending_.load(); }
    TJEBPlaybackState TargetState() const { return targetState_.load(); }

protected:
    void ExecuteTask() override;

private:
    // The one method of IJEBPlayerFileLoader, for the radio stream while it connects.
    class TStatus : public TVUXUnknownObject, public IJEBPlayerFileLoader {
        ZOLV_INTERFACES(TVUXUnknownObject, IJEBPlayerFileLoader)
    public:
        explicit TStatus(TJEBPlayerLoader* loader) : loader_(loader) {}
        void NotifyLoadingStatus(TJEBPlayerLoadingStatus status) override { loader_->Status(status); }

    private:
        TJEBPlayerLoader* loader_;
    };

    // Runs in the main thread while the player is there and the load was not aborted.
    bool InMain(const std::function<void(TJEBPlayer&)>& fn) {
        bool ran = false;
        // The lambda writes to a local and borrows fn, so this call has to wait until it has run.
        // The player and the abort flag are tested inside the main thread, right before use, since
        // either may change while the call is queued.
        RunInMainThread(TThreadMethod([&] {
                            TJEBPlayer* player = *link_;
                            if (player == nullptr || GetAborting()) return;
                            ran = true;
                            fn(*player);
                        }),
                        true);
        return ran;
    }
    void Status(TJEBPlayerLoadingStatus status) {
        // Automatic changes of track stay silent. A reconnect marks its params as a user action
        // and is therefore reported.
        if (params_ && params_->IsUserAction) InMain([&](TJEBPlayer& p) { p.ReportLoadingStatus(status); });
    }
    void ExecuteTaskFileLoad();
    void ExecuteTaskReconnect();
    void LoadFile();
    UnicodeString CheckAddress(const UnicodeString& address);

    std::shared_ptr<TJEBPlayer*> link_;
    std::set<UnicodeString> failed_;
    std::unique_ptr<TJEBPlayerLoaderParams> params_;
    std::atomic<bool> active_{false};
    std::atomic<bool> pending_{false};
    std::atomic<TJEBPlaybackState> targetState_{opsStop};
    TStatus status_;
};

ZOLV_CLASS_IMPL(TJEBPlayerLoader)
ZOLV_CLASS_IMPL(TJEBPlayer)

void TJEBPlayerLoader::ExecuteTask() {
    // Params that arrive with a decoder ask for that decoder to be reconnected; without one, a
    // file has to be opened. The choice is made here, before LoadFile fills in Decoder itself.
    if (params_) {
        Status(plsLoading);
        if (params_->Decoder)
            ExecuteTaskReconnect();
        else
            ExecuteTaskFileLoad();
        Status(plsLoaded);
    }
    // The params go before active_ is cleared, because a loader that reads as inactive may be
    // given new ones.
    params_.reset();
    pending_.store(false);
    active_.store(false);
}

UnicodeString TJEBPlayerLoader::CheckAddress(const UnicodeString& address) {
    UnicodeString result = address;
    // The handler may replace the address, and it runs on the loader thread. Without a handler the
    // address is used as it is.
    if (params_->OnAsyncCheckTrackURI) params_->OnAsyncCheckTrackURI(nullptr, result);
    return result;
}

void TJEBPlayerLoader::LoadFile() {
    TJEBPlayerLoaderParams& p = *params_;
    // Both events run in the main thread, but the opening between them stays on the loader thread,
    // so a slow file or server does not hold up the window.
    InMain([&](TJEBPlayer& player) {
        if (player.OnFileLoading) player.OnFileLoading(&player, p.FileName(), p.UserData.Get());
    });
    ComPtr<IZOLVAudioDecoder> decoder;
    auto& remote = SoundOutRemoteStreams();
    if (IsAddress(p.FileName()) && remote.Connect) {
        const UnicodeString address = CheckAddress(p.FileName());
        // The address check may have taken a while, so an abort is looked for again before a
        // connection is begun.
        if (!GetAborting()) decoder = remote.Connect(nullptr, address, &status_, p.ErrorLog);
    } else {
        SoundOutDecoderManager()->CreateDecoder(p, decoder);
    }
    p.Decoder = decoder;
    InMain([&](TJEBPlayer& player) {
        if (player.OnFileLoaded)
            player.OnFileLoaded(&player, p.FileName(), p.UserData.Get(), p.Decoder.Get());
    });
}

// Tries files until one gives a decoder or the player offers nothing new. With A missing, B
// damaged and C good, A and B are skipped and C opens without an error report. If the list leads
// from B back to A, A is already in failed_ and the loop ends with both failures to report.
void TJEBPlayerLoader::ExecuteTaskFileLoad() {
    TJEBPlayerLoaderParams& p = *params_;
    // Every file this load skipped, missing or damaged alike: when none plays, each is reported,
    // not only the last one tried.
    struct TFailure {
        TJEBErrorLog Log;
        UnicodeString FileName;
        ComPtr<IUnknown> UserData;
    };
    std::vector<TFailure> failures;
    for (;;) {
        if (GetAborting()) return;
        LoadFile();
        if (!GetAborting() && !p.Decoder) {
            failed_.insert(p.FileName());
            // The log is copied with the name and user data, since the next attempt reuses the
            // params.
            failures.push_back({p.log, p.FileName(), p.UserData});
            UnicodeString next;
            ComPtr<IUnknown> userData;
            bool handled = false;
            InMain([&](TJEBPlayer& player) {
                if (player.OnGetNextFile)
                    player.OnGetNextFile(&player, p.BackwardDirection, next, userData, handled);
            });
            if (handled) {
                p.SetFileName(next);
                p.UserData = userData;
                // The virtual file and the start position belonged to the file that failed. Left
                // in place, they would apply to its replacement.
                p.VirtualFile = nullptr;
                p.StartPosition = 0;
            }
        }
        // If no next file was offered, the name is still the one that just failed, so this test
        // ends the loop in that case as well.
        if (p.Decoder || failed_.count(p.FileName()) > 0) break;
    }
    if (GetAborting()) return;
    InMain([&](TJEBPlayer& player) {
        // From here the result is the player's own, so an end-of-track trigger no longer has to
        // wait for this load. Cleared in the main thread, where those triggers are handled too.
        pending_.store(false);
        if (!p.Decoder && !failures.empty()) {
            player.InternalStop(false);
            // A long list of files that cannot be played is cut: the first ones tell enough.
            constexpr std::size_t Shown = 20;
            // Each failure is put into the player's log before its event, so a handler that reads
            // the log sees the matching text. With 25 failures there are 20 such events and one
            // more that says 5 others failed.
            for (std::size_t i = 0; i < failures.size() && i < Shown; ++i) {
                player.errorLog_ = failures[i].Log;
                if (player.OnError)
                    player.OnError(&player, &player.errorLog_, failures[i].FileName,
                                   failures[i].UserData.Get());
            }
            if (failures.size() > Shown) {
                player.errorLog_.Reset();
                player.errorLog_.SetInfo(-1, IntToStr(Int64(failures.size() - Shown)) +
                                                 u" more files could not be played either.");
                if (player.OnError)
                    player.OnError(&player, &player.errorLog_, failures.back().FileName,
                                   failures.back().UserData.Get());
            }
            return;
        }
        // The load's messages become the player's; a device failure adds its own.
        player.errorLog_ = p.log;
        // OpenStream should write into the player's log, so the pointer is redirected for this
        // call only. It is set back at once because the params live on in the loader, which may
        // outlast the player.
        p.ErrorLog = &player.errorLog_;
        // False here means no decoder or no device that opens. The user then gets the player's
        // log, with the device's messages added.
        const bool opened = player.OpenStream(p);
        p.ErrorLog = &p.log;
        if (opened) return;
        player.InternalStop(false);
        if (player.OnError) player.OnError(&player, &player.errorLog_, p.FileName(), p.UserData.Get());
    });
}

void TJEBPlayerLoader::ExecuteTaskReconnect() {
    TJEBPlayerLoaderParams& p = *params_;
    auto& remote = SoundOutRemoteStreams();
    // Nothing is done unless both hooks are there and the decoder is one of the remote ones.
    if (!remote.IsRemote || !remote.Reconnect || !remote.IsRemote(p.Decoder.Get())) return;
    const UnicodeString address = CheckAddress(p.FileName());
    if (GetAborting()) return;
    // On success the same decoder goes on delivering, so no new stream is opened. On failure the
    // player starts the next countdown, which repeats the attempts until one succeeds or loading
    // is broken off.
    if (remote.Reconnect(p.Decoder.Get(), address, &status_, p.ErrorLog)) return;
    if (!GetAborting()) InMain([](TJEBPlayer& player) { player.StartReconnect(); });
}

// --- Helpers -------------------------------------------------------------------------------

TJEBPlayerPauseBetweenTracksHelper::TJEBPlayerPauseBetweenTracksHelper(TJEBPlayer* player)
    : TJEBPlayerPersistent(player) {}

TJEBPlayerPauseBetweenTracksHelper::~TJEBPlayerPauseBetweenTracksHelper() = default;

bool TJEBPlayerPauseBetweenTracksHelper::Running() const {
    // False before the first Start, when there is no timer yet.
    return timer_ && timer_->GetEnabled();
}

void TJEBPlayerPauseBetweenTracksHelper::Start(Integer ms) {
    // A new timer replaces the previous one, so a second Start begins the full wait again. The
    // interval is kept at 1 ms or more.
    timer_ =
        std::make_unique<TVUXTimer>(TNotifyEvent(this, &TJEBPlayerPauseBetweenTracksHelper::TimerHandler),
                                    Cardinal(std::max(ms, 1)), true);
}

void TJEBPlayerPauseBetweenTracksHelper::Reset() {
    // Both halves of the wait are cleared: the flag set while the track still plays out, and the
    // timer that runs after it.
    WaitingForEndOfTrack = false;
    if (timer_) timer_->SetEnabled(false);
}

void TJEBPlayerPauseBetweenTracksHelper::TimerHandler(TObject*) {
    // Switched off before the next track starts, so that a slow start cannot be followed by
    // another tick.
    Reset();
    player_->StartNextFilePlayback();
}

TJEBPlayerReconnectHelper::TJEBPlayerReconnectHelper(TJEBPlayer* player)
    : TJEBPlayerPersistent(player),
      timer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TJEBPlayerReconnectHelper::TimerHandler), 1000,
                                         false)) {}

TJEBPlayerReconnectHelper::~TJEBPlayerReconnectHelper() = default;

bool TJEBPlayerReconnectHelper::Running() const {
    return timer_->GetEnabled();
}

void TJEBPlayerReconnectHelper::Start() {
    // Starting again during a countdown sets it back to 5.
    secondsLeft_ = 5;
    timer_->SetEnabled(true);
}

void TJEBPlayerReconnectHelper::Stop() {
    timer_->SetEnabled(false);
}

void TJEBPlayerReconnectHelper::TimerHandler(TObject*) {
    // Five ticks, one second apart, report 5, 4, 3, 2 and 1. The fifth brings the count to 0,
    // stops the timer and reconnects.
    if (player_->OnWaitForReconnection) player_->OnWaitForReconnection(player_, secondsLeft_);
    if (--secondsLeft_ > 0) return;
    timer_->SetEnabled(false);
    player_->Reconnect();
}

// --- Player --------------------------------------------------------------------------------

TJEBPlayer::TJEBPlayer() : link_(std::make_shared<TJEBPlayer*>(this)) {
    // The order matters: window_ exists before the stream and the trigger that receive its handle,
    // and every stage of the chain exists before BuildDataSourceGraph links them.
    volumeSettings_ = std::make_unique<TJEBPlayerVolumeSettings>(this);
    radioCapture_ = std::make_unique<TJEBRadioCapture>(this);
    radioCapture_->OnCapturingChanged = TNotifyEvent(this, &TJEBPlayer::RadioCaptureChanged);
    dspManager_ = std::make_unique<TJEBDSPManager>();
    dspManager_->OnChange = TJEBFilterChangedEvent(this, &TJEBPlayer::OnFilterChangedHandler);
    window_ = WndCreate([this](TMessage& message) { WndProc(message); }, u"TJEBPlayer", {});
    mixer_ = std::make_unique<TJEBMixer>();
    stream_ = std::make_unique<TJEBStream>(window_);
    streamInfo_ = std::make_unique<TJEBPlayerStreamInfo>(this);
    reconnectHelper_ = std::make_unique<TJEBPlayerReconnectHelper>(this);
    pauseBetweenTracksHelper_ = std::make_unique<TJEBPlayerPauseBetweenTracksHelper>(this);
    partRepeatTrigger_ = std::make_unique<TJEBStreamTrigger>(TriggerPartRepeat, window_);
    settings_ = std::make_unique<TJEBPlayerSettings>(this);
    visualizer_ = std::make_unique<TJEBMixerVisualizer>();
    speedControl_ = std::make_unique<TJEBSpeedControlFilter>();
    speedControl_->OnChange = TJEBFilterChangedEvent(this, &TJEBPlayer::OnFilterChangedHandler);
    stream_->TriggerAdd(partRepeatTrigger_.get());
    BuildDataSourceGraph();
    // The mixer stays silent until ProcessStreamChanged sets the real level for the first track.
    mixer_->SetVolume(0);
    // Last, because a device notice may come as soon as the listener is known and needs the
    // finished object.
    SoundOutDeviceManager()->ListenerAdd(this);
}

TJEBPlayer::~TJEBPlayer() {
    // Taken apart in the reverse sense: first the sources of outside calls, then the loader, then
    // the device, and only then the links between the stages.
    SoundOutDeviceManager()->ListenerRemove(this);
    streamInfo_->DetachRemoteStream();
    // The handler is removed first, so ending the capture does not post a notice to a window that
    // is about to go.
    radioCapture_->OnCapturingChanged = {};
    radioCapture_->StopCapture();
    // Stops timers and loading. The shared cell is emptied next, so a task that still reaches
    // InMain finds no player while the loader is being freed.
    BreakLoading();
    *link_ = nullptr;
    rtl::Free(loader_);
    loader_ = nullptr;
    // Closes the device before the chain is unlinked, so nothing pulls data through stages that
    // are being disconnected.
    DeviceFinalize();
    if (window_ != nullptr) WndFree(window_);
    window_ = nullptr;
    stream_->TriggerRemove(partRepeatTrigger_.get());
    mixer_->SetVisualizer(nullptr);
    mixer_->SetSource(nullptr);
    dspManager_->SetSource(nullptr);
    speedControl_->SetSource(nullptr);
}

void TJEBPlayer::BuildDataSourceGraph() {
    // The device thread pulls under this lock, so it never meets a half-linked chain.
    // SetVisualizer takes the same lock again inside, which therefore has to be re-entrant.
    TVUXLockGuard guard(mixer_->Lock());
    mixer_->SetVisualizer(visualizer_.get());
    // Data flows from the stream through speed control and effects, then the external stage if
    // there is one, into the mixer. Linking runs from the mixer backwards.
    if (externalStage_ != nullptr) {
        mixer_->SetSource(externalStage_);
        externalStage_->SetSource(dspManager_.get());
    } else {
        mixer_->SetSource(dspManager_.get());
    }
    dspManager_->SetSource(speedControl_.get());
    speedControl_->SetSource(stream_.get());
}

void TJEBPlayer::OnFilterChangedHandler(TObject*, Integer code) {
    if (OnFilterChanged) OnFilterChanged(this, code);
}

// --- Loading -------------------------------------------------------------------------------

void TJEBPlayer::OpenFile(const UnicodeString& fileName, bool isUserAction, TJEBPlaybackState state,
                          float startPosition, IUnknown* userData, bool backwardDirection) {
    // Asking for a stopped state only breaks off a load in progress; what is playing goes on.
    if (state == opsStop) {
        BreakLoading();
        return;
    }
    // Has to come before the load starts, or the end of the old stop would clear the new stream.
    FinishPendingStop();
    TVUXLockGuard guard(loaderLock_);
    auto params = std::make_unique<TJEBPlayerLoaderParams>();
    params->StartPosition = startPosition;
    params->IsUserAction = isUserAction;
    params->BackwardDirection = backwardDirection;
    params->FileCacheSize = settings_->FileCacheSizeInMB();
    params->SetFileName(fileName);
    params->UserData = userData;
    params->TargetState = state;
    Load(std::move(params));
}

void TJEBPlayer::FinishPendingStop() {
    // A fading stop (a track that ran out during the fade reads stopped already) announces its end
    // by a posted notice; handled after a new load began, it would close the device and drop the
    // stream under that load.
    TVUXLockGuard guard(deviceLock_);
    TJEBDevice* device = Device();
    // A device that is not in the middle of stopping is left alone.
    if (device != nullptr && device->GetState().Contains(sodsStopping)) DeviceStopped();
}

void TJEBPlayer::Load(std::unique_ptr<TJEBPlayerLoadingParams> params) {
    TVUXLockGuard guard(loaderLock_);
    // Also ends a reconnect countdown or a pause between tracks, either of which could otherwise
    // start a load of its own over this one.
    BreakLoading();
    // The cast is unchecked, so callers must pass a TJEBPlayerLoaderParams, as OpenFile and
    // Reconnect do.
    auto* own = static_cast<TJEBPlayerLoaderParams*>(params.release());
    std::unique_ptr<TJEBPlayerLoaderParams> loaderParams(own);
    loaderParams->OnAsyncCheckTrackURI = OnAsyncCheckTrackURI;
    // The loader is kept between loads and made anew only the first time or after a stuck one was
    // given up.
    if (loader_ == nullptr) loader_ = rtl::New<TJEBPlayerLoader>(link_);
    loader_->SetParams(std::move(loaderParams));
    loader_->SetPaused(false);
}

void TJEBPlayer::BreakLoading() {
    TVUXLockGuard guard(loaderLock_);
    reconnectHelper_->Stop();
    pauseBetweenTracksHelper_->Reset();
    // The usual way out: no loader, or one that ended its task within the timeout and can be used
    // again.
    if (loader_ == nullptr || loader_->Abort(LoaderAbortTimeout)) return;
    // A loader stuck in a decoder or a connection is abandoned: it loses its way back to the
    // player (so its result is discarded) and frees itself once it gets out.
    TJEBPlayerLoader* stuck = loader_;
    // The old cell is emptied and replaced by a fresh one. The stuck loader keeps its share of the
    // old cell and finds null there, while later loaders share the new one.
    loader_ = nullptr;
    *link_ = nullptr;
    link_ = std::make_shared<TJEBPlayer*>(this);
    stuck->SetFreeOnTerminate(true);
    stuck->Terminate();
    // The abandoned loader can no longer report its end, so the loading status is closed on its
    // behalf.
    ReportLoadingStatus(plsLoaded);
}

void TJEBPlayer::ReportLoadingStatus(TJEBPlayerLoadingStatus status) {
    if (OnFileLoadingStatus) OnFileLoadingStatus(this, status);
}

bool TJEBPlayer::GetLoaderActive() {
    TVUXLockGuard guard(loaderLock_);
    return loader_ != nullptr && loader_->Active();
}

TJEBPlaybackState TJEBPlayer::GetStateForTrackStart() {
    TVUXLockGuard guard(loaderLock_);
    // While a track loads, the state it was asked to start in counts, not that of the track still
    // playing.
    if (loader_ != nullptr && loader_->Active()) return loader_->TargetState();
    return GetState();
}

bool TJEBPlayer::OpenStream(TJEBPlayerLoadingParams& params) {
    TVUXLockGuard guard(deviceLock_);
    if (!params.Decoder || !DeviceOpen()) return false;
    // Read before the stream is added, because GetState depends on whether the stream is empty.
    const TJEBPlaybackState state = GetState();
    if (stream_->AddStream(params, state == opsPause)) {
        // Frames of the old track waiting in the mixer would otherwise be heard on resuming.
        if (state == opsPause) mixer_->Flush();
        // A track the user chose is heard at once, not after what the output still holds.
        if (params.IsUserAction) Device()->Flush();
        InternalRestoreState(params.TargetState);
    }
    // The result says that there was a decoder and an open device; the caller stops and reports an
    // error only without these.
    return true;
}

// --- Device --------------------------------------------------------------------------------

bool TJEBPlayer::DeviceOpen() {
    TVUXLockGuard guard(deviceLock_);
    // An existing device is opened with the current settings, and no other is searched for.
    if (TJEBDevice* device = Device())
        return device->Open(deviceParams_.SampleRate, deviceParams_.SampleFormat, deviceParams_.Channels);
    // A device that is listed but will not open (a default ALSA device without a card, a sink
    // gone) gives way to the next one the search offers, down to the silent device, so that a
    // file plays wherever sound can go; the user is told once which device stood in.
    TJEBDeviceList list;
    SoundOutDeviceManager()->PopulateDevices(list);
    // Failed attempts leave their messages in errorLog_. If another device opens, the saved log is
    // put back, so playback does not begin with an error from a device that is no longer used.
    const TJEBErrorLog before = errorLog_;
    UnicodeString failed;
    Integer failures = 0;
    while (TJEBDevice* found = list.FindDeviceForPlayback(deviceParams_.DeviceName)) {
        const UnicodeString name = found->Name();
        // Extract takes the candidate out of the list, so the search cannot find it twice and the
        // loop ends when the list has nothing more to offer.
        DeviceInitialize(list.Extract(found));
        if (Device()->Open(deviceParams_.SampleRate, deviceParams_.SampleFormat, deviceParams_.Channels)) {
            if (failures > 0) {
                errorLog_ = before;
                const UnicodeString others =
                    failures > 1 ? u", nor " + IntToStr(failures - 1) + u" other devices" : UnicodeString();
                SoundOutReport(u"Sound output " + failed + others + u"; playing through \"" + name +
                               u"\" instead");
            }
            return true;
        }
        // Only the first failure is named in the report. If two fail and the third opens, failures
        // is 2 and the text adds "nor 1 other devices".
        if (failures++ == 0) failed = u"\"" + name + u"\" cannot be opened (" + errorLog_.GetString(1) + u")";
        DeviceFinalize();
    }
    // With at least one failed candidate, the log is left as that attempt filled it.
    if (failures == 0) errorLog_.SetInfo(-1, u"Device not found");
    return false;
}

void TJEBPlayer::DeviceInitialize(TJEBDevicePtr device) {
    TVUXLockGuard guard(deviceLock_);
    DeviceFinalize();
    // Events and source are in place before the device is published through device_, so whoever
    // reads the pointer gets a connected device.
    device->SetEvents(this);
    device->SetSource(mixer_.get());
    device_.store(device.release());
}

void TJEBPlayer::DeviceFinalize() {
    TVUXLockGuard guard(deviceLock_);
    // The pointer is taken out first: other callers see no device from this moment, and a nested
    // call returns at once. The local owner frees the device at the end.
    TJEBDevicePtr device(device_.exchange(nullptr));
    if (!device) return;
    // Closed while events and source are still attached; they are detached only when the device is
    // no longer running.
    device->Close();
    device->SetEvents(nullptr);
    device->SetSource(nullptr);
}

bool TJEBPlayer::DeviceCanChange(const TJEBDeviceParams& params) const {
    // Tells whether any of the four settings differs from those in use. SetDeviceParams uses it to
    // avoid an audible reopening for nothing.
    return params.Channels != deviceParams_.Channels || params.SampleFormat != deviceParams_.SampleFormat ||
           params.SampleRate != deviceParams_.SampleRate || params.DeviceName != deviceParams_.DeviceName;
}

void TJEBPlayer::SetDeviceParams(const TJEBDeviceParams& params) {
    TVUXLockGuard guard(deviceLock_);
    if (!DeviceCanChange(params)) return;
    deviceParams_ = params;
    DeviceReinitialize();
}

void TJEBPlayer::DeviceReinitialize() {
    TVUXLockGuard guard(deviceLock_);
    // While this is set, DeviceArrival ignores further notices.
    IncludeState(psReinitializingDevice);
    // State, repeat range and audio flag are read before the device goes, since without a device
    // GetState reads as stopped.
    const TJEBPlaybackState state = GetState();
    const TJEBPartRepeatInfo repeat = partRepeat_;
    const bool hadAudio = GetHasAudioStream();
    DeviceFinalize();
    // Without audio the device is just closed, and the next DeviceOpen picks one by the new
    // settings. Otherwise the stream was kept and continues on the new device.
    if (hadAudio) {
        if (DeviceOpen()) {
            InternalRestoreState(state);
            if (!(partRepeat_ == repeat)) SetPartRepeatInfo(repeat);
        } else {
            // No device could be opened, so the clean-up runs directly; there is nothing left to
            // fade out.
            Stop(true);
        }
    }
    ExcludeState(psReinitializingDevice);
}

void TJEBPlayer::DeviceStopped() {
    // The device goes first, so nothing pulls from the stream while it is reset. The stream info
    // is updated after the reset, so it reflects the empty stream.
    DeviceFinalize();
    stream_->Reset();
    streamInfo_->Update();
    mixer_->Flush();
    // No device is left to report the change.
    UpdateState();
}

void TJEBPlayer::DeviceError(Integer code, const UnicodeString& message) {
    TJEBDevice* device = Device();
    errorLog_.SetInfo(code, message, u"Format: " + (device != nullptr ? device->Format().ToString() : u"-"));
}

void TJEBPlayer::UpdateState() {
    const TJEBPlaybackState state = GetState();
    if (state != lastState_) {
        // Stored before the event, so a handler that leads back here does not cause a second event
        // for the same change.
        lastState_ = state;
        if (OnStateChanged) OnStateChanged(this);
    }
    // A repeat range refers to the track that was playing and has no meaning after a stop.
    if (state == opsStop) SetPartRepeatState(prmDisabled);
}

void TJEBPlayer::DeviceArrival(const UnicodeString& name) {
    if (HasState(psReinitializingDevice)) return;
    // A bounded try: if the device is busy elsewhere, the notice is dropped rather than holding up
    // the thread that brought it.
    if (!deviceLock_.TryEnter(100)) return;
    TJEBDevice* device = Device();
    if (device != nullptr && device->GetIsOpened() &&
        !rtl::SameText(device->Name(), deviceParams_.DeviceName) &&
        rtl::SameText(name, deviceParams_.DeviceName)) {
        // Set already when the message is posted, so several arrivals in a row queue one
        // reinitialisation. DeviceReinitialize clears it.
        IncludeState(psReinitializingDevice);
        PostMessageW(window_, WM_JEB_PLAYER_REINITIALIZE, 0, 0);
    }
    deviceLock_.Leave();
}

// --- State ---------------------------------------------------------------------------------

bool TJEBPlayer::GetHasAudioStream() {
    TJEBDevice* device = Device();
    return device != nullptr && device->GetIsOpened() && !stream_->GetIsEmpty();
}

TJEBPlaybackState TJEBPlayer::GetState() {
    // The state is derived, not stored: no open device or an empty stream reads as stopped, and
    // the device decides between pause and play.
    if (!GetHasAudioStream()) return opsStop;
    return Device()->GetIsPaused() ? opsPause : opsPlay;
}

double TJEBPlayer::GetPosition() {
    if (!GetHasAudioStream()) return 0;
    // What is heard: the output still holds the last part of what the stream gave (a part of a
    // second on a sound server), while it plays; a pause or stop begins where this was.
    return std::max(0.0, GetHeardPosition());
}

double TJEBPlayer::GetHeardPosition() {
    if (!GetHasAudioStream()) return 0;
    // After a change of track the stream's own buffer still holds the end of the track before
    // too. Otherwise only the output's part goes below 0: the stream's own count dips there for
    // a moment after a seek near the start.
    double end = 0, duration = 0, position = 0;
    // The result may be negative. With the stream 0.1 s into the new track and 0.3 s held by the
    // output, it is -0.2: the end of the previous track is still being heard.
    if (stream_->GetPreviousTrack(end, duration, position)) return position - OutputLatency();
    return std::max(0.0, stream_->GetPosition()) - OutputLatency();
}

bool TJEBPlayer::GetPreviousTrackHeard(double& position, double& duration) {
    double end = 0, at = 0;
    if (!GetHasAudioStream() || !stream_->GetPreviousTrack(end, duration, at)) return false;
    // If the new track stands at 0.2 s and the output holds 0.5 s, heard is -0.3. For a previous
    // track that ended at 180 s, this gives 179.7 s.
    const double heard = at - OutputLatency();
    if (!(heard < 0)) return false;
    position = std::max(0.0, end + heard);
    // A known duration limits the result, in case the end lies beyond it.
    if (duration > 0) position = std::min(position, duration);
    return true;
}

double TJEBPlayer::OutputLatency() {
    TJEBDevice* device = Device();
    // Counted only while the device plays; otherwise the stream's position is taken as it is.
    return device != nullptr && device->GetIsPlaying() ? device->GetLatency() : 0;
}

double TJEBPlayer::GetDuration() {
    return GetHasAudioStream() ? stream_->GetDuration() : 0;
}

void TJEBPlayer::SetPosition(double seconds) {
    if (!GetHasAudioStream()) return;
    // The inner max keeps the range valid for clamp. With a duration of 0, every request becomes
    // 0.
    seconds = std::clamp(seconds, 0.0, std::max(0.0, GetDuration()));
    // Judged by the target before the move, so a seek out of the repeat range ends the repeat
    // instead of being pulled back by it.
    PartRepeatCheckStateOnPosChanges(seconds);
    stream_->SetPosition(seconds);
    // The old position that the output holds is not heard first.
    if (TJEBDevice* device = Device()) device->Flush();
    // When not playing, the block from the old position would wait in the mixer and be heard first
    // on resuming.
    if (GetState() != opsPlay) mixer_->Flush();
}

void TJEBPlayer::ReturnToHeardPosition() {
    TJEBDevice* device = Device();
    // Outputs that hold next to nothing (ALSA, JACK, the null device) play their fade at once.
    if (device == nullptr || !device->GetIsPlaying() || device->GetLatency() < 0.05) return;
    // Read before the flush, because the flush discards the very data the latency is measured on.
    // With the stream at 60.0 s and 0.4 s in the output, the stream goes back to 59.6 s and the
    // fade begins at what is being heard.
    const double heard = GetPosition();
    // A stream that cannot seek just loses the part held by the output.
    if (stream_->GetIsSeekable()) stream_->SetPosition(heard, true);
    device->Flush();
}

// --- Play, pause, stop ---------------------------------------------------------------------

void TJEBPlayer::Play() {
    // Play resumes a paused track, starts a playing one over from the beginning and does nothing
    // when stopped.
    switch (GetState()) {
    case opsPause:
        InternalPlay(true);
        break;
    case opsPlay:
        InternalRestart();
        break;
    default:
        break;
    }
}

void TJEBPlayer::Pause() {
    // A live source cannot be held and continued later, so pausing it means stopping it.
    if (streamInfo_->GetIsRealTimeStream()) {
        InternalStop(true);
        return;
    }
    switch (GetState()) {
    case opsPause:
        // Pausing again resumes, which makes this a toggle.
        Play();
        break;
    case opsPlay:
        InternalPause(true);
        break;
    default:
        break;
    }
}

void TJEBPlayer::Stop(bool deviceStopped) {
    // Events fired while stopping may call Stop again; the flag ends such a call at once.
    // StartNextFilePlayback also reads it and then fetches no further track.
    if (HasState(psBreakingPlayback)) return;
    IncludeState(psBreakingPlayback);
    try {
        BreakLoading();
        if (deviceStopped)
            DeviceStopped();
        else
            InternalStop(true);
    } catch (...) {
        // Cleared on the way out of an exception too, since a flag left set would turn later calls
        // of Stop into no-ops.
        ExcludeState(psBreakingPlayback);
        throw;
    }
    ExcludeState(psBreakingPlayback);
    // An end-of-track trigger posted before the stop must not start the next track.
    MSG message;
    // Removes every queued trigger message, those of the part repeat included, as both kinds share
    // this message number.
    while (PeekMessageW(&message, window_, WM_JEB_STREAMTRIGGER, WM_JEB_STREAMTRIGGER, PM_REMOVE)) {
    }
}

void TJEBPlayer::CompleteStop() {
    TJEBDevice* device = Device();
    // Ends a fading stop right away instead of waiting for the device's notice.
    if (device != nullptr && device->GetState().Contains(sodsStopping)) DeviceStopped();
}

namespace {
// Guards play, pause and stop against nested calls from the events they fire.
class TStateChange {
public:
    TStateChange(std::atomic<Byte>& states) : states_(states) {
        // fetch_or sets the bit and returns the earlier value in one step. Only the caller that
        // found it clear has entered.
        entered_ = !(states_.fetch_or(Byte(1u << psChangingPlaybackState)) & (1u << psChangingPlaybackState));
    }
    ~TStateChange() {
        // A nested object must not clear the bit, or the outer operation would lose its guard
        // halfway.
        if (entered_) states_.fetch_and(Byte(~(1u << psChangingPlaybackState)));
    }
    bool Entered() const { return entered_; }

private:
    std::atomic<Byte>& states_;
    bool entered_;
};
} // namespace

void TJEBPlayer::InternalPlay(bool fade) {
    TStateChange change(states_);
    // Works only from a pause, so restoring the play state of a track already playing changes
    // nothing.
    if (!change.Entered() || GetState() != opsPause) return;
    Device()->Play(fade ? settings_->GetFadingOnPlayPauseTime() : 0, volumeSettings_->GetRealLevel());
}

void TJEBPlayer::InternalPause(bool fade) {
    TStateChange change(states_);
    if (!change.Entered() || GetState() != opsPlay) return;
    // Must precede the pause, since it acts only while the device is playing.
    ReturnToHeardPosition();
    Device()->Pause(fade ? settings_->GetFadingOnPlayPauseTime() : 0);
}

void TJEBPlayer::InternalStop(bool fade) {
    TStateChange change(states_);
    // Unlike InternalPause, this accepts a paused track too; ReturnToHeardPosition then does
    // nothing.
    if (!change.Entered() || !GetHasAudioStream()) return;
    ReturnToHeardPosition();
    Device()->Stop(fade ? settings_->GetFadingOnPlayPauseTime() : 0);
}

void TJEBPlayer::InternalRestoreState(TJEBPlaybackState state) {
    if (state == opsPause)
        InternalPause(false);
    else if (state == opsPlay)
        InternalPlay(false);
}

void TJEBPlayer::InternalRestart() {
    SetPosition(0);
    // Sent, not posted, so the stream info and the volume are up to date before the restart event
    // runs.
    SendMessageW(window_, WM_JEB_MAINSTREAMCHANGED, 0, 0);
    if (OnStreamRestart) OnStreamRestart(this, streamInfo_->CurrentUserData());
}

// --- Messages, next track ------------------------------------------------------------------

void TJEBPlayer::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_JEB_MAINSTREAMCHANGED:
        ProcessStreamChanged();
        break;
    case WM_JEB_STREAMSFINISHED:
        CheckStreamEnded();
        break;
    case WM_JEB_TAGSCHANGED:
        streamInfo_->Update();
        break;
    case WM_JEB_STREAMTRIGGER:
        WndProcTrigger(Integer(message.LParam));
        break;
    case WM_JEB_PLAYER_REINITIALIZE:
        DeviceReinitialize();
        break;
    case WM_JEB_PLAYER_RECONNECT:
        // The notice may be late: only a radio stream still playing counts down.
        if (streamInfo_->GetIsRemoteStream() && streamInfo_->GetIsRealTimeStream()) StartReconnect();
        break;
    case WM_JEB_PLAYER_RIPPERSTATE:
        if (OnRipperStateChanged) OnRipperStateChanged(this);
        break;
    default:
        // Messages the player does not know keep the result of the default handling, which is why
        // this branch returns before the line that sets 0.
        WndDefaultProc(window_, message);
        return;
    }
    message.Result = 0;
}

void TJEBPlayer::ProcessStreamChanged() {
    streamInfo_->Update();
    // The points of a repeat belong to the track they were set in.
    SetPartRepeatState(prmDisabled);
    ComPtr<IJEBDataStream> main = stream_->GetMainStream();
    // Speed changes are switched off for live sources, which deliver at their own pace, and when
    // there is no source.
    speedControl_->SetEnabled(main && main->GetSource() != nullptr && !main->GetSource()->RealTime());
    mixer_->SetVolume(volumeSettings_->GetRealLevel());
    UpdateState();
}

void TJEBPlayer::WndProcTrigger(Integer identifier) {
    if (identifier == TriggerPartRepeat) {
        // The message may arrive after the repeat was switched off or the track ended, so both are
        // tested again.
        if (GetHasAudioStream() && partRepeat_.State == prmRepeat) {
            stream_->SetPosition(partRepeat_.StartPosition);
            // Armed again after the jump back, so that the next pass ends at the same point.
            partRepeatTrigger_->SetActive(true);
        }
    } else if (identifier == TriggerEndOfTrack) {
        if (!settings_->AutoJumpToNextTrack()) return;
        // A track still loading (one the user chose) replaces this one: fetching the next track
        // now would break its load off and play the track after it instead.
        {
            TVUXLockGuard guard(loaderLock_);
            if (loader_ != nullptr && loader_->Pending()) return;
        }
        if (settings_->StopAfterCurrentTrack) {
            if (OnStopAfterTrack) OnStopAfterTrack(this);
        } else if (settings_->HasPauseBetweenTrack()) {
            // Only noted here, as the last part of the track is still to be played.
            // CheckStreamEnded starts the timer once the stream is empty.
            pauseBetweenTracksHelper_->WaitingForEndOfTrack = true;
        } else {
            StartNextFilePlayback();
        }
    }
}

void TJEBPlayer::StartNextFilePlayback() {
    reconnectHelper_->Stop();
    pauseBetweenTracksHelper_->Reset();
    if (!HasState(psBreakingPlayback)) {
        UnicodeString next;
        ComPtr<IUnknown> userData;
        bool handled = false;
        if (OnGetNextFile) OnGetNextFile(this, false, next, userData, handled);
        // A directly following part of the same file continues in the running stream; anything
        // else is loaded as an automatic, not a user, action.
        if (handled && !SeamlessNextPart(next, userData.Get()))
            OpenFile(next, false, opsPlay, 0, userData.Get(), false);
    }
    // If a load has just begun, this returns early. If no next file was offered and the stream is
    // empty, it lets the device play out and stop.
    CheckStreamEnded();
}

bool TJEBPlayer::SeamlessNextPart(const UnicodeString& fileName, IUnknown* userData) {
    // Held throughout, so the main stream examined here is still the one that InitializeFilePart
    // works on.
    TVUXLockGuard guard(stream_->Lock());
    ComPtr<IJEBDataStream> main = stream_->GetMainStream();
    TJEBDataStream* source = main ? main->GetSource() : nullptr;
    if (source == nullptr || !source->IsFilePart()) return false;
    ComPtr<IZOLVVirtualFile> current, next;
    if (!FileManager()->GetVirtualFile(source->FileURI(), current) ||
        !FileManager()->GetVirtualFile(fileName, next))
        return false;
    if (!current || !next || current->IsInSameStream(next.Get()) != S_OK) return false;
    int32_t currentIndex = -1, nextIndex = -1;
    // The next part must follow directly: index 4 after 3 continues seamlessly, while 5 after 3,
    // or 3 again, goes through a normal load.
    if (FAILED(current->GetValueAsInt32(ZOLV_VIRTUALFILE_INDEX, &currentIndex)) ||
        FAILED(next->GetValueAsInt32(ZOLV_VIRTUALFILE_INDEX, &nextIndex)) || currentIndex < 0 ||
        nextIndex != currentIndex + 1)
        return false;
    stream_->InitializeFilePart(next.Get(), userData);
    // If the main stream is now a different object, the events below are skipped. If it is the
    // same one, no loader has run, so the loading events are raised here to keep listeners
    // informed of the new part.
    if (stream_->GetMainStream().Get() != main.Get()) return true;
    IZOLVAudioDecoder* decoder = source->Decoder();
    if (OnFileLoading) OnFileLoading(this, fileName, userData);
    if (OnFileLoaded) OnFileLoaded(this, fileName, userData, decoder);
    return true;
}

void TJEBPlayer::CheckStreamEnded() {
    TVUXLockGuard guard(deviceLock_);
    // Nothing to end while there is no device, while data remains, or while a load is about to
    // supply more.
    if (Device() == nullptr || !stream_->GetIsEmpty() || GetLoaderActive()) return;
    // An end trigger still armed on an empty stream is handled here, without waiting for its
    // message. Disarming comes first: handling it can lead back into this method through
    // StartNextFilePlayback, and that inner call then finds it unarmed and goes on to stop the
    // device.
    const bool armed = stream_->EndTrigger()->SetActive(false);
    if (armed) WndProcTrigger(TriggerEndOfTrack);
    if (pauseBetweenTracksHelper_->WaitingForEndOfTrack) {
        pauseBetweenTracksHelper_->Start(settings_->PauseBetweenTracksTime());
    } else if (!armed) {
        if (TJEBDevice* device = Device()) device->WaitForDataEndAndStop();
    }
}

// --- Part repeat ---------------------------------------------------------------------------

void TJEBPlayer::SetPartRepeatState(TJEBPartRepeatState state) {
    // Without audio, any request turns into switching the repeat off.
    if (!GetHasAudioStream()) state = prmDisabled;
    if (state == partRepeat_.State) return;
    TJEBPartRepeatInfo info = partRepeat_;
    switch (state) {
    case prmPointA:
        // Both points are taken from the heard position, so they match what the listener reacted
        // to and not what the stream has already delivered.
        info.StartPosition = GetPosition();
        break;
    case prmRepeat:
        info.EndPosition = GetPosition();
        break;
    case prmDisabled:
        info = {};
        break;
    }
    info.State = state;
    SetPartRepeatInfo(info);
}

void TJEBPlayer::SetPartRepeatInfo(const TJEBPartRepeatInfo& info) {
    partRepeat_ = info;
    // The position is set before arming, so the trigger cannot fire at the end point of the
    // previous range.
    partRepeatTrigger_->SetPosition(partRepeat_.EndPosition);
    partRepeatTrigger_->SetActive(partRepeat_.State == prmRepeat);
    if (OnPartRepeatStateChanged) OnPartRepeatStateChanged(this, partRepeat_.State);
}

void TJEBPlayer::TogglePartRepeat() {
    // Cycles from off to point A, then to repeating between A and the current position, then off
    // again.
    switch (partRepeat_.State) {
    case prmDisabled:
        SetPartRepeatState(prmPointA);
        break;
    case prmPointA:
        SetPartRepeatState(prmRepeat);
        break;
    case prmRepeat:
        SetPartRepeatState(prmDisabled);
        break;
    }
}

void TJEBPlayer::PartRepeatCheckStateOnPosChanges(double position) {
    // With a range of 30 to 45, a seek to 40 keeps the repeat and one to 50 ends it. With only
    // point A set, going to it or before it gives it up, as the end has to come later.
    if ((partRepeat_.State == prmPointA && position <= partRepeat_.StartPosition) ||
        (partRepeat_.State == prmRepeat &&
         (position < partRepeat_.StartPosition || position > partRepeat_.EndPosition)))
        SetPartRepeatState(prmDisabled);
}

// --- Radio ---------------------------------------------------------------------------------

void TJEBPlayer::StartReconnection() {
    // Posted so that the caller, which holds its stream's lock, returns at once, and the countdown
    // starts in the window's thread.
    PostMessageW(window_, WM_JEB_PLAYER_RECONNECT, 0, 0);
}

void TJEBPlayer::RadioCaptureChanged(TObject*) {
    PostMessageW(window_, WM_JEB_PLAYER_RIPPERSTATE, 0, 0);
}

void TJEBPlayer::Reconnect() {
    IZOLVAudioDecoder* decoder = streamInfo_->CurrentDecoder();
    if (decoder == nullptr) return;
    auto params = std::make_unique<TJEBPlayerLoaderParams>();
    params->IsUserAction = true;
    params->SetFileName(streamInfo_->CurrentAddress());
    params->UserData = streamInfo_->CurrentUserData();
    // The decoder is what sends the loader down its reconnect path instead of opening the address
    // as a new file.
    params->Decoder = decoder;
    params->TargetState = GetState();
    Load(std::move(params));
}

// --- Effects and settings ------------------------------------------------------------------

float TJEBPlayer::GetPlaybackSpeed() const {
    return speedControl_->Speed();
}
float TJEBPlayer::GetPlaybackTempo() const {
    return speedControl_->Tempo();
}
float TJEBPlayer::GetPlaybackPitch() const {
    return speedControl_->Pitch();
}
void TJEBPlayer::SetPlaybackSpeed(float value) {
    speedControl_->SetSpeed(value);
}
void TJEBPlayer::SetPlaybackTempo(float value) {
    speedControl_->SetTempo(value);
}
void TJEBPlayer::SetPlaybackPitch(float value) {
    speedControl_->SetPitch(value);
}

void TJEBPlayer::ResetBalance() {
    volumeSettings_->SetBalance(0);
}

void TJEBPlayer::ResetEffects() {
    ResetBalance();
    ResetPlaybackSpeed();
    ResetPlaybackPitch();
    ResetPlaybackTempo();
    settings_->ReplayGain().Reset();
    dspManager_->ResetEffects();
}

void TJEBPlayer::SetDataSourceFilter(TJEBDataTransmitter* stage) {
    // Setting the same stage again would only relink the chain. A null stage takes the external
    // one out.
    if (stage == externalStage_) return;
    externalStage_ = stage;
    BuildDataSourceGraph();
}

void TJEBPlayer::ConfigLoad(TVUXIniFile& ini) {
    volumeSettings_->ConfigLoad(ini);
    settings_->ConfigLoad(ini);
    radioCapture_->ConfigLoad(&ini);
    dspManager_->ConfigLoad(ini);
    BassConfigLoad(&ini);
    WebSettings()->ConfigLoad(&ini);
    // Loaded before the device settings are applied, since applying them may already open a
    // device.
    SoundOutDeviceManager()->ConfigLoad(ini);
    TJEBDeviceParams params;
    params.DeviceName = ini.ReadString(SoundOutSection, u"DeviceName", SoundOutDefaultDeviceName);
    params.SampleRate = ini.ReadInteger(SoundOutSection, u"DeviceFreq", 44100);
    params.SampleFormat =
        TJEBSampleFormat(std::clamp(ini.ReadInteger(SoundOutSection, u"DeviceBitDepth", 4), 0, 5));
    params.Channels =
        TJEBChannelsMode(std::clamp(ini.ReadInteger(SoundOutSection, u"DeviceChannels", 1), 0, 4));
    // Compares with the current settings first and reopens the device only on a difference.
    SetDeviceParams(params);
    // Kept as whole hundredths: 125 in the settings is a speed of 1.25.
    SetPlaybackSpeed(float(ini.ReadInteger(SoundOutSection, u"PlaybackSpeed", 100)) / 100);
    SetPlaybackTempo(float(ini.ReadInteger(SoundOutSection, u"PlaybackTempo", 100)) / 100);
    SetPlaybackPitch(float(ini.ReadInteger(SoundOutSection, u"PlaybackPitch", 0)) / 100);
}

void TJEBPlayer::ConfigSave(TVUXIniFile& ini) {
    volumeSettings_->ConfigSave(ini);
    settings_->ConfigSave(ini);
    radioCapture_->ConfigSave(&ini);
    dspManager_->ConfigSave(ini);
    BassConfigSave(&ini);
    WebSettings()->ConfigSave(&ini);
    // Rounded to the nearest hundredth, as the float product may lie just under the whole number
    // and would lose one if cut off.
    ini.WriteInteger(SoundOutSection, u"PlaybackPitch", Integer(std::lround(GetPlaybackPitch() * 100)));
    ini.WriteInteger(SoundOutSection, u"PlaybackSpeed", Integer(std::lround(GetPlaybackSpeed() * 100)));
    ini.WriteInteger(SoundOutSection, u"PlaybackTempo", Integer(std::lround(GetPlaybackTempo() * 100)));
    ini.WriteString(SoundOutSection, u"DeviceName", deviceParams_.DeviceName);
    ini.WriteInteger(SoundOutSection, u"DeviceFreq", deviceParams_.SampleRate);
    ini.WriteInteger(SoundOutSection, u"DeviceBitDepth", Integer(deviceParams_.SampleFormat));
    ini.WriteInteger(SoundOutSection, u"DeviceChannels", Integer(deviceParams_.Channels));
    SoundOutDeviceManager()->ConfigSave(ini);
}
