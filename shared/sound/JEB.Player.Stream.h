#pragma once
// The crossfading stream: the stage at the decoder end of the player's pipeline, a stream of
// streams. Up to five tracks (data streams) sound at once, each behind its own fader, mixed into
// a 200 ms circular buffer from which the device end pulls. It decides when a loaded track
// starts (at once with a crossfade, at once with a cut, or gaplessly when the current one ends),
// fades tracks in and out, fires position triggers, retires finished tracks on its prebuffer
// thread, seeks smoothly and tells the player's window when the main track changes (2392), when
// everything has ended (2393) and when the main track's tags change (2396).
//
// Threading story:
// - Device thread: GetData, under the stage lock. In the steady state it only copies out of the
//   circular buffer (whose own lock guards nothing but its positions), checks the triggers
//   against a position the writer publishes, and wakes the prebuffer thread once half the buffer
//   or more has been taken; it takes no track lock and waits for no decoding. Only when the buffer has run
//   dry does it retire, mix and decode itself, taking the track locks.
// - Prebuffer thread (time critical): DoPrebuffering decodes every active track ahead, mixes
//   into the buffer until it is full, retires finished tracks and releases them (their decoders
//   close here). It holds the track locks (list lock, then each track's stage lock) while it
//   decodes, never the stream's stage lock; retiring takes the stage lock briefly.
// - Main thread: AddStream, SetPosition, Reset, InitializeFilePart, options: the stage lock, then
//   the track locks. GetPosition and GetIsEmpty take neither: the position heard is a snapshot
//   republished by every change of the buffer's ends (under a leaf lock of its own), so a
//   position display never waits for decoding nor holds up the device thread.
// - Lock order: stage lock, the active list's lock, each track's stage lock in list order, each
//   track's decoder lock; the circular buffer's lock innermost. Faders are changed and advanced
//   only with the track locks held. The seeking flag keeps mixing, decoding ahead and retiring
//   out while a seek rebuilds the buffers.
// - Notifications are posted to the owner's window, never sent, so no thread waits for the main
//   thread; trigger activity is an atomic exchange, so each arming fires once.

#include "shared/sound/JEB.Analysis.ReplayGain.h"
#include "shared/sound/JEB.Classes.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/JEB.Resampler.h"
#include "shared/sound/JEB.Threads.h"

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class TVUXIniFile;

// Window messages to the owner.
inline constexpr UINT WM_JEB_MAINSTREAMCHANGED = 2392;
inline constexpr UINT WM_JEB_STREAMSFINISHED = 2393;
inline constexpr UINT WM_JEB_TAGSCHANGED = 2396;
inline constexpr UINT WM_JEB_STREAMTRIGGER = 2397;

enum TJEBStreamActivationReason : Byte { sarAutomatic, sarManual };

class TJEBStreamCustomOptions : public TVUXUnknownPersistent {
    ZOLV_CLASS(TJEBStreamCustomOptions, TVUXUnknownPersistent)
public:
    TNotifyEvent OnChanged;

    // Changes inside reach OnChanged once, at the outermost EndUpdate.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();

protected:
    virtual void Changed();

private:
    Integer updateCount_ = 0;
    bool pending_ = false;
};

class TJEBStreamFadingOptions : public TJEBStreamCustomOptions {
    ZOLV_CLASS(TJEBStreamFadingOptions, TJEBStreamCustomOptions)
public:
    TJEBStreamFadingOptions() { ResetToDefaults(); }

    bool CrossMixing() const { return crossMixing_; }
    Word CrossMixingTime() const { return crossMixingTime_; }
    bool Enabled() const { return enabled_; }
    bool FadeIn() const { return fadeIn_; }
    Word FadeInTime() const { return fadeInTime_; }
    bool FadeOut() const { return fadeOut_; }
    Word FadeOutTime() const { return fadeOutTime_; }

    void SetCrossMixing(bool value);
    // Times in milliseconds, kept within 0..30000.
    void SetCrossMixingTime(Integer value);
    void SetEnabled(bool value);
    void SetFadeIn(bool value);
    void SetFadeInTime(Integer value);
    void SetFadeOut(bool value);
    void SetFadeOutTime(Integer value);
    static Word CheckFadingTime(Integer value);

    void Assign(TPersistent* source) override;
    void ResetToDefaults();
    void ConfigLoad(TVUXIniFile& ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile& ini, const UnicodeString& section) const;

private:
    template <class T> void Set(T& field, T value);

    bool crossMixing_ = true;
    Word crossMixingTime_ = 1000;
    bool enabled_ = true;
    bool fadeIn_ = true;
    Word fadeInTime_ = 1000;
    bool fadeOut_ = true;
    Word fadeOutTime_ = 1000;
};

class TJEBStreamOptions : public TJEBStreamCustomOptions {
    ZOLV_CLASS(TJEBStreamOptions, TJEBStreamCustomOptions)
public:
    TJEBStreamOptions();

    bool AdvancedChannelsMixing() const { return advancedChannelsMixing_; }
    TJEBStreamFadingOptions& Fading(TJEBStreamActivationReason reason) { return *fading_[reason]; }
    const TJEBStreamFadingOptions& Fading(TJEBStreamActivationReason reason) const {
        return *fading_[reason];
    }
    TJEBReplayGainOptions& ReplayGain() { return *replayGain_; }
    const TJEBReplayGainOptions& ReplayGain() const { return *replayGain_; }
    TJEBResamplingQuality ResamplingQuality() const { return resamplingQuality_; }
    bool SmoothSeeking() const { return smoothSeeking_; }

    void SetAdvancedChannelsMixing(bool value);
    void SetFading(TJEBStreamActivationReason reason, const TJEBStreamFadingOptions& options);
    void SetReplayGain(const TJEBReplayGainOptions& options);
    void SetResamplingQuality(TJEBResamplingQuality value);
    void SetSmoothSeeking(bool value);
    void Assign(TPersistent* source) override;

    // Seconds; 0 unless the reason's fading is enabled and the switch is on.
    double GetActualCrossMixingTime(TJEBStreamActivationReason reason) const;
    double GetActualFadeInTime(TJEBStreamActivationReason reason) const;
    double GetActualFadeOutTime(TJEBStreamActivationReason reason) const;

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini) const;

private:
    void PartChanged(TObject* sender);

    bool advancedChannelsMixing_ = true;
    std::unique_ptr<TJEBStreamFadingOptions> fading_[2];
    std::unique_ptr<TJEBReplayGainOptions> replayGain_;
    TJEBResamplingQuality resamplingQuality_ = rqHigh;
    bool smoothSeeking_ = true;
};

// What the stream keeps per track.
struct IJEBDataStream : IUnknown {
    ZOLV_INTERFACE(IJEBDataStream, "{6A1E4F2B-3C5D-4E8F-9A0B-7C2D1E3F4A5B}")
    virtual TJEBVolume& GetFader() = 0;
    virtual bool GetFinished() = 0;
    virtual TJEBDataStream* GetSource() = 0;
    virtual bool GetTerminating() = 0;
    virtual void FadeIn(double seconds) = 0;
    virtual void FadeOut(double seconds) = 0;
    // Keeps the gain for crossMixing - fadeOut seconds, then fades to silence in the rest.
    virtual void TerminateAfterDelay(double crossMixing, double fadeOut) = 0;

protected:
    ~IJEBDataStream() = default;
};

class TJEBStreamSourceParams : public TJEBSourceParams {
public:
    using TJEBSourceParams::TJEBSourceParams;
    ComPtr<IZOLVAudioDecoder> Decoder;
    // A user action chooses the manual fading.
    bool IsUserAction = false;
    // Kept with a load for the player.
    bool BackwardDirection = false;
    TJEBPlaybackState TargetState = opsPlay;
};

class TJEBDataStreamKeeper : public TInterfacedObject, public IJEBDataStream {
    ZOLV_CLASS(TJEBDataStreamKeeper, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IJEBDataStream)
public:
    TJEBDataStreamKeeper(const TJEBStreamSourceParams& params, const TJEBStreamFormat& format);
    ~TJEBDataStreamKeeper() override;

    TJEBVolume& GetFader() override { return fader_; }
    bool GetFinished() override;
    TJEBDataStream* GetSource() override { return source_.get(); }
    bool GetTerminating() override { return terminating_; }
    void FadeIn(double seconds) override;
    void FadeOut(double seconds) override;
    void TerminateAfterDelay(double crossMixing, double fadeOut) override;

private:
    // The fade is cut to what is left of the track.
    void Fade(float target, double duration, double delay);

    TJEBVolume fader_{0.0f};
    std::unique_ptr<TJEBDataStream> source_;
    bool terminating_ = false;
};

// At most Capacity tracks, oldest first; adding more drops the oldest.
class TJEBDataStreamList {
public:
    static constexpr Integer Capacity = 5;

    TJEBDataStreamList() { items_.reserve(Capacity + 1); }

    TVUXCriticalSection& Lock() { return lock_; }
    void Add(const ComPtr<IJEBDataStream>& stream);
    void Clear();
    void Remove(IJEBDataStream* stream);
    Integer IndexOf(IJEBDataStream* stream);
    // Every track's Flush, the last first.
    void Flush();
    // The last one, or nil.
    IJEBDataStream* MainStream();
    // With every track locked, each track decodes ahead in order.
    void Prebuffering();
    // The list lock, then every track's stage lock in list order.
    void LockAll();
    void UnlockAll();
    Integer GetCount();
    IJEBDataStream* GetItem(Integer index);
    // Moves the items out, so that they are released outside the list lock; the count.
    Integer TakeAll(ComPtr<IJEBDataStream> (&out)[Capacity + 1]);
    // Without the lock: the count as of the last change.
    bool IsEmpty() const { return count_.load(std::memory_order_relaxed) == 0; }

private:
    void Counted() { count_.store(Integer(items_.size()), std::memory_order_relaxed); }

    TVUXCriticalSection lock_;
    std::vector<ComPtr<IJEBDataStream>> items_;
    std::atomic<Integer> count_{0};
    // The tracks LockAll locked (held, so a track removed meanwhile keeps its lock until
    // UnlockAll releases exactly those), and the nesting of LockAll (owner only).
    ComPtr<IJEBDataStream> locked_[Capacity + 1];
    Integer lockedCount_ = 0;
    Integer lockedDepth_ = 0;
};

class TJEBStreamCustomTrigger {
public:
    virtual ~TJEBStreamCustomTrigger() = default;

    double Position() const { return position_.load(std::memory_order_relaxed); }
    void SetPosition(double seconds) { position_.store(seconds, std::memory_order_relaxed); }
    bool Active() const { return active_.load() != 0; }
    // The previous value.
    bool SetActive(bool value) { return active_.exchange(value ? 1 : 0) != 0; }
    virtual void Execute() = 0;

private:
    std::atomic<double> position_{0};
    std::atomic<Integer> active_{0};
};

// Posts 2397 with lParam = identifier to its window.
class TJEBStreamTrigger : public TJEBStreamCustomTrigger {
public:
    TJEBStreamTrigger(Integer identifier, HWND window) : identifier_(identifier), window_(window) {}
    Integer Identifier() const { return identifier_; }
    void Execute() override;

private:
    Integer identifier_;
    HWND window_;
};

class TJEBStream;

class TJEBStreamInternalTrigger : public TJEBStreamCustomTrigger {
public:
    using THandler = void (TJEBStream::*)(TJEBStreamInternalTrigger* trigger);
    TJEBStreamInternalTrigger(TJEBStream* stream, THandler handler) : stream_(stream), handler_(handler) {}
    void Execute() override { (stream_->*handler_)(this); }

private:
    TJEBStream* stream_;
    THandler handler_;
};

class TJEBStream : public TJEBDataTransmitter {
    ZOLV_CLASS(TJEBStream, TJEBDataTransmitter)
public:
    explicit TJEBStream(HWND window);
    ~TJEBStream() override;

    // Loads a track (the params' decoder); true when it became active at once, false when it
    // waits to follow the current tracks gaplessly.
    bool AddStream(const TJEBStreamSourceParams& params, bool paused);
    // Re-targets the main track to another part of the same file (the next virtual track).
    void InitializeFilePart(IUnknown* virtualFile, IUnknown* userData);
    void GetData(TJEBSamples& samples) override;
    // Decodes every active track ahead and mixes into the buffer (unless seeking).
    void Prebuffering() override;
    void Reset();
    void FlushInternalBuffers();
    void SetOptions(const TJEBStreamOptions& options);
    const TJEBStreamOptions& Options() const { return *options_; }
    // Seeks the main track; with smooth seeking the old position fades out over 100 ms of what
    // is buffered and the new one fades in over 0.3 s. A seamless seek (back to what was heard,
    // the same sound going on) drops what is buffered and fades nothing.
    void SetPosition(double seconds, bool seamless = false);

    void TriggerAdd(TJEBStreamCustomTrigger* trigger);
    void TriggerRemove(TJEBStreamCustomTrigger* trigger);
    TJEBStreamCustomTrigger* EndTrigger() { return &endTrigger_; }
    TJEBStreamCustomTrigger* FadeOutTrigger() { return &fadeOutTrigger_; }

    double GetDuration();
    double GetPosition();
    // The track the main one followed as it played (no seek, flush or chosen track since): its
    // position at the change and its length, with the main track's position read together.
    // Until the main track's start is heard, the end of that track is what is heard.
    bool GetPreviousTrack(double& end, double& duration, double& position);
    bool GetIsEmpty();
    bool GetIsSeekable();
    ComPtr<IJEBDataStream> GetMainStream();
    Integer ActiveCount();
    Integer PendingCount();
    Integer BufferedFrames();

    // Work of the prebuffer thread, also callable from tests: retire, decode and mix, release.
    bool DoPrebuffering();

protected:
    void SafeFlush() override;
    void SafeFormatChanged() override;
    void CheckForFinishedStreams();
    void PopulateBuffer(bool allowPrebuffering);

private:
    static bool PrebufferCallback(void* self);
    // `follows`: the stream comes after the main track as it plays (nothing flushed).
    void SafeActivateStream(const ComPtr<IJEBDataStream>& stream, TJEBStreamActivationReason reason,
                            bool follows);
    void SafeApplyOptions(IJEBDataStream* stream);
    void SafeUpdateMainStream(bool follows = false);
    void ForgetPreviousTrack();
    void SafeUpdateBuiltInTriggers();
    void SafeCheckTriggers(double position);
    // The position for the triggers: the writer's published one less what is buffered.
    double TriggerPosition();
    void PublishPosition();
    // The main track's position at the buffer's read end into playedPosition_ (caller holds
    // positionLock_).
    void PublishPlayedPosition();
    // After a change of the buffer's ends outside a write: the snapshot again.
    void BufferChanged();
    // What the buffer holds, in seconds of the output (0 before it was first filled).
    double BufferedSeconds() const;
    void DoFadeOutTriggerExecuted(TJEBStreamInternalTrigger* trigger);
    void OptionsChanged(TObject* sender);
    void TagsChanged(TObject* sender);
    void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void WakePrebuffer();

    HWND window_;
    TJEBDataStreamList active_;
    TJEBDataStreamList pending_;
    TJEBDataStreamList finished_;
    std::unique_ptr<TJEBStreamSamples> buffer_;
    ComPtr<IJEBDataStream> mainStream_;                // under the stage lock
    std::atomic<TJEBDataStream*> mainSource_{nullptr}; // for the tags handler
    std::unique_ptr<TJEBStreamOptions> options_;
    std::atomic<bool> streamFinishedPosted_{false};
    std::atomic<bool> seeking_{false};
    TJEBStreamInternalTrigger fadeOutTrigger_;
    TJEBStreamTrigger endTrigger_;
    TVUXCriticalSection triggersLock_;
    std::vector<TJEBStreamCustomTrigger*> triggers_; // under triggersLock_
    // A fade-out asked for by its trigger on the device thread, applied by the mixing thread.
    std::atomic<IJEBDataStream*> fadeOutRequest_{nullptr};
    // The main track's position at the buffer's write end, published after each mix.
    std::atomic<double> writePosition_{0};
    // Orders a write's end and its position against the snapshot (innermost, held briefly).
    TVUXCriticalSection positionLock_;
    std::atomic<double> playedPosition_{0};
    // GetPreviousTrack's answer (under positionLock_); a NaN end: none.
    double previousEnd_ = std::numeric_limits<double>::quiet_NaN();
    double previousDuration_ = 0;
    TJEBUpdateThread* prebufferThread_ = nullptr;
};
