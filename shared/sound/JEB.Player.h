#pragma once
// The player and its pipeline pieces. TJEBDSPManager is the DSP stage with the player's nine effects,
// registered (and run) in this order: chorus, echo, enhancer, equalizer, flanger, reverb, bass
// boost, voice remover, normalizer.
//
// Threading story: as TJEBCustomDSPManager; the filter accessors are fixed after construction.

#include "shared/sound/JEB.Devices.h"
#include "shared/sound/JEB.Filters.h"
#include "shared/sound/JEB.Player.Settings.h"
#include "shared/sound/JEB.Threads.h"

#include <functional>

class TJEBDMOChorusFilter;
class TJEBDMOEchoFilter;
class TJEBDMOFlangerFilter;
class TJEBDMOReverbFilter;
class TJEBEnhancer;
class TJEBFFTEqualizer;
class TJEBNormalizer;
class TJEBTrueBass;
class TJEBVoiceRemover;

class TJEBDSPManager : public TJEBCustomDSPManager {
    ZOLV_CLASS(TJEBDSPManager, TJEBCustomDSPManager)
public:
    TJEBDSPManager();

    TJEBDMOChorusFilter* Chorus() const { return chorus_; }
    TJEBDMOEchoFilter* Echo() const { return echo_; }
    TJEBEnhancer* Enhancer() const { return enhancer_; }
    TJEBFFTEqualizer* Equalizer() const { return equalizer_; }
    TJEBDMOFlangerFilter* Flanger() const { return flanger_; }
    TJEBDMOReverbFilter* Reverb() const { return reverb_; }
    TJEBTrueBass* TrueBass() const { return trueBass_; }
    TJEBVoiceRemover* VoiceRemover() const { return voiceRemover_; }
    TJEBNormalizer* Normalizer() const { return normalizer_; }

    // Every filter back to its defaults except the equalizer, whose bands and preamp stay.
    void ResetEffects();
    // The equalizer's preamp, dB.
    float GetPreamp() const;
    void SetPreamp(float value);

private:
    TJEBDMOChorusFilter* chorus_;
    TJEBDMOEchoFilter* echo_;
    TJEBEnhancer* enhancer_;
    TJEBFFTEqualizer* equalizer_;
    TJEBDMOFlangerFilter* flanger_;
    TJEBDMOReverbFilter* reverb_;
    TJEBTrueBass* trueBass_;
    TJEBVoiceRemover* voiceRemover_;
    TJEBNormalizer* normalizer_;
};

// --- The player ----------------------------------------------------------------------------
//
// TJEBPlayer owns and wires the pull pipeline (device, mixer, optional external stage, DSP
// stage, speed control, crossfading stream), opens and reopens the output device, loads files
// on a loader thread of its own, moves on to the next track (cross-faded, gapless, after a pause
// or seamlessly to the next part of the same file), repeats an A-B part and reconnects dropped
// internet radio streams.
//
// Threading story:
// - Main thread: every public call, every event, every window message (2392..2397 from the
//   crossfading stream and its triggers, 2394 sent by the loader, 2390 of the device).
// - Loader thread: decoder creation and radio connection. It reaches the player through a link
//   that the main thread cuts when it abandons a loader stuck beyond the abort time-out (or the
//   player goes), and only in the main thread (Synchronize, the sent message 2394), so an
//   abandoned loader's late result is discarded. Its error log is its own, copied to the
//   player's in the main thread.
// - Device thread and prebuffer thread reach the player only through posted messages.
// - Locks: loader lock (the loader and its params); device lock (the device, OpenStream,
//   CheckStreamEnded, reinitialisation), taken before any stage lock. DeviceArrival (any
//   thread) takes the device lock only with a bounded try.

class TJEBMixer;
class TJEBMixerVisualizer;
class TJEBSpeedControlFilter;
class TJEBStream;
class TVUXTimer;
class TJEBPlayer;

enum TJEBPlayerState : Byte { psChangingPlaybackState, psBreakingPlayback, psReinitializingDevice };
using TJEBPlayerStates = TSet<TJEBPlayerState, Byte>;

enum TJEBPartRepeatState : Byte { prmDisabled, prmPointA, prmRepeat };

#pragma pack(push, 1)
struct TJEBPartRepeatInfo {
    TJEBPartRepeatState State = prmDisabled;
    double EndPosition = 0;
    double StartPosition = 0;
    // Positions within 0.01 s.
    friend bool operator==(const TJEBPartRepeatInfo& a, const TJEBPartRepeatInfo& b);
};
#pragma pack(pop)

struct TJEBDeviceParams {
    TJEBChannelsMode Channels = docmStereo;
    UnicodeString DeviceName = SoundOutDefaultDeviceName;
    TJEBSampleFormat SampleFormat = sf32Float;
    Integer SampleRate = 44100;
};

enum TJEBPlayerLoadingStatus : Byte { plsLoading, plsBuffering, plsLoaded };

// Lets an internet radio stream report buffering while it connects.
struct IJEBPlayerFileLoader : IUnknown {
    ZOLV_INTERFACE(IJEBPlayerFileLoader, "{5C7A9E31-2B4D-4F60-8A1C-D3E5F7091B24}")
    virtual void NotifyLoadingStatus(TJEBPlayerLoadingStatus status) = 0;

protected:
    ~IJEBPlayerFileLoader() = default;
};

class TJEBPlayerLoadingParams : public TJEBStreamSourceParams {
public:
    explicit TJEBPlayerLoadingParams(TJEBErrorLog* errorLog) : TJEBStreamSourceParams(errorLog) {}
};

// What the player asks of the internet radio unit, which fills it in when it is linked; without
// it addresses go to the decoder manager like files and nothing is recognised as radio.
struct TJEBPlayerRemoteStreams {
    // A connected stream for the address, or nil with the error in the log (loader thread).
    std::function<ComPtr<IZOLVAudioDecoder>(TJEBPlayer* player, const UnicodeString& address,
                                            IJEBPlayerFileLoader* loader, TJEBErrorLog* log)>
        Connect;
    // Connects the same stream again (loader thread).
    std::function<bool(IZOLVAudioDecoder* stream, const UnicodeString& address, IJEBPlayerFileLoader* loader,
                       TJEBErrorLog* log)>
        Reconnect;
    std::function<bool(IZOLVAudioDecoder* decoder)> IsRemote;
    // Attaches the player to the stream (nil detaches).
    std::function<void(IZOLVAudioDecoder* stream, TJEBPlayer* player)> SetPlayer;
    // The stream's station and track information.
    std::function<void(IZOLVAudioDecoder* stream, TNUQFileInfo& tags)> GetInfo;
    // What the owner knows of the station, mixed into the stream's information.
    std::function<void(IZOLVAudioDecoder* stream, TNUQFileInfo* info)> SetPredefinedInfo;
    // The station's name as the stream knows it.
    std::function<UnicodeString(IZOLVAudioDecoder* stream)> GetStationName;
    std::function<UnicodeString(IZOLVAudioDecoder* stream)> GetFormatName;
    std::function<UnicodeString(IZOLVAudioDecoder* stream)> GetServerHeaders;
};
TJEBPlayerRemoteStreams& SoundOutRemoteStreams();

class TJEBRadioCapture;

// What the radio stream needs of the player that plays it; the player implements it.
class TJEBRemoteStreamPlayer {
public:
    virtual ~TJEBRemoteStreamPlayer() = default;
    virtual TJEBRadioCapture* GetRadioCapture() = 0;
    // The window that gets the information-changed notice; null for none.
    virtual HWND GetWindow() = 0;
    // Starts the reconnect countdown (called on the decoding thread).
    virtual void StartReconnection() = 0;
};

class TJEBPlayerLoader;
// Loader threads alive (a statistic; an abandoned loader counts until it has ended).
extern std::atomic<Integer> SoundOutPlayerLoaders;

class TJEBPlayerPauseBetweenTracksHelper : public TJEBPlayerPersistent {
public:
    explicit TJEBPlayerPauseBetweenTracksHelper(TJEBPlayer* player);
    ~TJEBPlayerPauseBetweenTracksHelper() override;
    bool WaitingForEndOfTrack = false;
    bool Running() const;
    void Start(Integer ms);
    void Reset();

private:
    void TimerHandler(TObject* sender);
    std::unique_ptr<TVUXTimer> timer_;
};

class TJEBPlayerReconnectHelper : public TJEBPlayerPersistent {
public:
    explicit TJEBPlayerReconnectHelper(TJEBPlayer* player);
    ~TJEBPlayerReconnectHelper() override;
    Integer SecondsLeft() const { return secondsLeft_; }
    bool Running() const;
    void Start();
    void Stop();

private:
    void TimerHandler(TObject* sender);
    Integer secondsLeft_ = 0;
    std::unique_ptr<TVUXTimer> timer_;
};

using TJEBPlayerEvent = TNotifyEvent;
using TJEBPlayerAsyncCheckTrackURIEvent = TDelegate<void(TObject* Sender, UnicodeString& TrackURI)>;
using TJEBPlayerErrorEvent = TDelegate<void(TObject* Sender, TJEBErrorLog* ErrorLog,
                                            const UnicodeString& FileName, IUnknown* UserData)>;
using TJEBPlayerFileGetNext = TDelegate<void(TObject* Sender, bool BackwardDirection, UnicodeString& FileName,
                                             ComPtr<IUnknown>& UserData, bool& Handled)>;
using TJEBPlayerFileLoadedEvent = TDelegate<void(TObject* Sender, const UnicodeString& FileName,
                                                 IUnknown* UserData, IZOLVAudioDecoder* Decoder)>;
using TJEBPlayerFileLoadingEvent =
    TDelegate<void(TObject* Sender, const UnicodeString& FileName, IUnknown* UserData)>;
using TJEBPlayerLoadingEvent = TDelegate<void(TObject* Sender, TJEBPlayerLoadingStatus Status)>;
using TJEBPlayerPartRepeatStateChangeEvent = TDelegate<void(TObject* Sender, TJEBPartRepeatState State)>;
using TJEBPlayerStreamFinishEvent = TDelegate<void(TObject* Sender, IUnknown* UserData, bool HasNextStream)>;
using TJEBPlayerStreamEvent = TDelegate<void(TObject* Sender, IUnknown* UserData)>;
using TJEBPlayerTagsEvent = TDelegate<void(TObject* Sender, TNUQFileInfo* Tags, IUnknown* UserData)>;
using TJEBPlayerStationInfoEvent = TDelegate<void(TObject* Sender, TNUQFileInfo* Info, IUnknown* UserData)>;
using TJEBPlayerWaitForReconnectEvent = TDelegate<void(TObject* Sender, Integer SecondsLeft)>;

class TJEBPlayer : public TVUXUnknownObject,
                   public IJEBDeviceEvents,
                   public IJEBDeviceManagerListener,
                   public TJEBRemoteStreamPlayer {
    ZOLV_CLASS(TJEBPlayer, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IJEBDeviceEvents, IJEBDeviceManagerListener)
public:
    static constexpr Integer TriggerPartRepeat = 1;
    static constexpr Integer TriggerEndOfTrack = 2;

    TJEBPlayerAsyncCheckTrackURIEvent OnAsyncCheckTrackURI;
    TJEBPlayerErrorEvent OnError;
    TJEBPlayerFileGetNext OnGetNextFile;
    TJEBPlayerFileLoadedEvent OnFileLoaded;
    TJEBPlayerFileLoadingEvent OnFileLoading;
    TJEBPlayerLoadingEvent OnFileLoadingStatus;
    TJEBFilterChangedEvent OnFilterChanged;
    TJEBPlayerEvent OnMuteChanged;
    TJEBPlayerPartRepeatStateChangeEvent OnPartRepeatStateChanged;
    TJEBPlayerEvent OnRipperStateChanged;
    TJEBPlayerEvent OnStopAfterTrack;
    TJEBPlayerEvent OnStateChanged;
    TJEBPlayerStreamFinishEvent OnStreamFinish;
    TJEBPlayerStreamEvent OnStreamRestart;
    TJEBPlayerStreamEvent OnStreamStart;
    TJEBPlayerTagsEvent OnStreamTagsChanged;
    TJEBPlayerStationInfoEvent OnStoreStationInfo;
    TJEBPlayerStationInfoEvent OnRestoreStationInfo;
    TJEBPlayerEvent OnVolumeChanged;
    TJEBPlayerWaitForReconnectEvent OnWaitForReconnection;

    TJEBPlayer();
    ~TJEBPlayer() override;

    void OpenFile(const UnicodeString& fileName, bool isUserAction, TJEBPlaybackState state,
                  float startPosition, IUnknown* userData, bool backwardDirection);
    void Play();
    void Pause();
    void Stop() { Stop(false); }
    void Stop(bool deviceStopped);
    // A stop under way (its fade-out and drain) ends at once; nothing otherwise. An owner calls it
    // before it reads the state for a play: during the fade-out the player still reads playing.
    void CompleteStop();
    void BreakLoading();

    double GetPosition();
    // What is heard of the track, below 0 while the output still plays what came before its
    // start (GetPosition shows 0 then).
    double GetHeardPosition();
    // While the end of the track before is still heard after a change of track as it played:
    // true, with that track's heard position and its length (what the time display shows).
    bool GetPreviousTrackHeard(double& position, double& duration);
    void SetPosition(double seconds);
    // Seconds of sound the output holds and has not played yet, while it plays.
    double OutputLatency();
    double GetDuration();
    bool GetHasAudioStream();
    TJEBPlaybackState GetState();
    TJEBPlaybackState GetStateForTrackStart();
    bool GetLoaderActive();

    const TJEBPartRepeatInfo& PartRepeat() const { return partRepeat_; }
    void SetPartRepeatState(TJEBPartRepeatState state);
    void TogglePartRepeat();

    float GetPlaybackSpeed() const;
    float GetPlaybackTempo() const;
    float GetPlaybackPitch() const;
    void SetPlaybackSpeed(float value);
    void SetPlaybackTempo(float value);
    void SetPlaybackPitch(float value);
    void ResetPlaybackSpeed() { SetPlaybackSpeed(1); }
    void ResetPlaybackTempo() { SetPlaybackTempo(1); }
    void ResetPlaybackPitch() { SetPlaybackPitch(0); }
    void ResetBalance();
    void ResetEffects();

    TJEBDataTransmitter* DataSourceFilter() const { return externalStage_; }
    void SetDataSourceFilter(TJEBDataTransmitter* stage);
    const TJEBDeviceParams& DeviceParams() const { return deviceParams_; }
    void SetDeviceParams(const TJEBDeviceParams& params);

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini);

    // How long BreakLoading waits for a busy loader before abandoning it.
    DWORD LoaderAbortTimeout = 3000;

    TJEBDevice* Device() const { return device_.load(); }
    TVUXCriticalSection& DeviceLock() { return deviceLock_; }
    TJEBDSPManager& DSPManager() const { return *dspManager_; }
    TJEBErrorLog& ErrorLog() { return errorLog_; }
    TJEBMixer& Mixer() const { return *mixer_; }
    TJEBPlayerSettings& Settings() const { return *settings_; }
    TJEBSpeedControlFilter& SpeedControl() const { return *speedControl_; }
    TJEBStream& Stream() const { return *stream_; }
    TJEBPlayerStreamInfo& StreamInfo() const { return *streamInfo_; }
    TJEBMixerVisualizer& Visualizer() const { return *visualizer_; }
    TJEBPlayerVolumeSettings& VolumeSettings() const { return *volumeSettings_; }
    TJEBPlayerReconnectHelper& ReconnectHelper() const { return *reconnectHelper_; }
    TJEBRadioCapture& RadioCapture() const { return *radioCapture_; }
    TJEBPlayerPauseBetweenTracksHelper& PauseBetweenTracksHelper() const {
        return *pauseBetweenTracksHelper_;
    }
    HWND Handle() const { return window_; }
    TJEBPlayerStates States() const { return TJEBPlayerStates::FromMask(states_.load()); }

    // The radio stream asks for the countdown when its connection dropped (main thread).
    void StartReconnect() { reconnectHelper_->Start(); }
    // The countdown's end: loads the current stream again.
    void Reconnect();
    void StartNextFilePlayback();
    void OnFilterChangedHandler(TObject* sender, Integer code);
    void RadioCaptureChanged(TObject* sender);

    // IJEBDeviceEvents
    void DeviceReinitialize() override;
    void DeviceError(Integer code, const UnicodeString& message) override;
    void UpdateState() override;
    void DeviceStopped() override;
    // IJEBDeviceManagerListener
    void DeviceArrival(const UnicodeString& name) override;
    // TJEBRemoteStreamPlayer
    TJEBRadioCapture* GetRadioCapture() override { return radioCapture_.get(); }
    HWND GetWindow() override { return window_; }
    void StartReconnection() override;

private:
    friend class TJEBPlayerLoader;
    friend class TJEBPlayerStreamInfo;
    friend class TJEBPlayerVolumeSettings;

    void BuildDataSourceGraph();
    void Load(std::unique_ptr<TJEBPlayerLoadingParams> params);
    // Ends at once a stop still draining the device, before a new load.
    void FinishPendingStop();
    bool OpenStream(TJEBPlayerLoadingParams& params);
    bool DeviceOpen();
    void DeviceInitialize(TJEBDevicePtr device);
    void DeviceFinalize();
    bool DeviceCanChange(const TJEBDeviceParams& params) const;
    void InternalPlay(bool fade);
    void InternalPause(bool fade);
    void InternalStop(bool fade);
    // Drops what the output holds and takes the stream back to what was heard (seekable streams),
    // so that a pause's or stop's fade begins at once where the listener is.
    void ReturnToHeardPosition();
    void InternalRestoreState(TJEBPlaybackState state);
    void InternalRestart();
    void ProcessStreamChanged();
    void CheckStreamEnded();
    void WndProc(TMessage& message);
    void WndProcTrigger(Integer identifier);
    void PartRepeatCheckStateOnPosChanges(double position);
    void SetPartRepeatInfo(const TJEBPartRepeatInfo& info);
    void ReportLoadingStatus(TJEBPlayerLoadingStatus status);
    bool SeamlessNextPart(const UnicodeString& fileName, IUnknown* userData);
    bool HasState(TJEBPlayerState s) const { return States().Contains(s); }
    void IncludeState(TJEBPlayerState s) { states_.fetch_or(Byte(1u << s)); }
    void ExcludeState(TJEBPlayerState s) { states_.fetch_and(Byte(~(1u << s))); }

    TJEBDataTransmitter* externalStage_ = nullptr;
    std::atomic<TJEBDevice*> device_{nullptr}; // owned while set
    TVUXCriticalSection deviceLock_;
    TJEBDeviceParams deviceParams_;
    std::unique_ptr<TJEBDSPManager> dspManager_;
    TJEBErrorLog errorLog_;
    // Outlives the window and the streams: a radio stream writes into it until it is detached.
    std::unique_ptr<TJEBRadioCapture> radioCapture_;
    HWND window_ = nullptr;
    std::atomic<Byte> states_{0};
    // The loaders' way back to the player (main thread only); cut when a loader is abandoned.
    std::shared_ptr<TJEBPlayer*> link_;
    TVUXCriticalSection loaderLock_;
    TJEBPlayerLoader* loader_ = nullptr; // under loaderLock_
    std::unique_ptr<TJEBMixer> mixer_;
    TJEBPartRepeatInfo partRepeat_;
    std::unique_ptr<TJEBPlayerPauseBetweenTracksHelper> pauseBetweenTracksHelper_;
    TJEBPlaybackState lastState_ = opsStop;
    std::unique_ptr<TJEBPlayerReconnectHelper> reconnectHelper_;
    std::unique_ptr<TJEBPlayerSettings> settings_;
    std::unique_ptr<TJEBSpeedControlFilter> speedControl_;
    std::unique_ptr<TJEBStream> stream_;
    std::unique_ptr<TJEBPlayerStreamInfo> streamInfo_;
    std::unique_ptr<TJEBStreamTrigger> partRepeatTrigger_;
    std::unique_ptr<TJEBMixerVisualizer> visualizer_;
    std::unique_ptr<TJEBPlayerVolumeSettings> volumeSettings_;
};
