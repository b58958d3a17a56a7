#pragma once
// The providers behind skinned sliders and time displays. A slider keeps a position between a
// minimum and a maximum, mirrors one core property and publishes it as a percentage ("Action":
// the slider service itself, "Progress": integer and text). The volume slider adds the mute
// state; the player state is the seek slider over the playing track with the playback state and
// the elapsed, remaining and total time pins, and the reverse-timer switch that the player keeps
// as this provider's core property.
//
// Threading: main thread only; the core's dispatcher calls its hooks in the main thread.

#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/sound/JEB.Types.h"

// The player's properties and events the sliders follow.

using TRUKProviderSliderGetHintEvent = TDelegate<void(TObject* Sender, UnicodeString& S, float APosition)>;

class TRUKProviderSlider : public TRUKCustomProvider,
                           public IZOLVMessageHook,
                           public IRUKBindingServiceHint,
                           public IRUKBindingServiceActionSlider,
                           public IRUKBindingServiceActionAccessibility {
    ZOLV_CLASS(TRUKProviderSlider, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IZOLVMessageHook, IRUKBindingServiceHint,
                    IRUKBindingServiceActionSlider, IRUKBindingServiceActionAccessibility)
public:
    explicit TRUKProviderSlider(TComponent* owner);
    ~TRUKProviderSlider() override;

    Cardinal CoreMsgID() const { return coreMsgID_; }
    // A new non-zero identifier hooks the dispatcher and takes the core's value at once.
    void SetCoreMsgID(Cardinal value);

    float Position() const { return position_; }
    // Clamped to [PositionMin, PositionMax]; a change goes to the core unless it came from it.
    void SetPosition(float value);
    float PositionDefault() const { return positionDefault_; }
    void SetPositionDefault(float value) { positionDefault_ = value; }
    bool PositionImmediateChanging() const { return immediateChanging_; }
    void SetPositionImmediateChanging(bool value) { immediateChanging_ = value; }
    float PositionMax() const { return positionMax_; }
    // At least PositionMin + 0.1.
    void SetPositionMax(float value);
    float PositionMin() const { return positionMin_; }
    // At most PositionMax - 0.1.
    void SetPositionMin(float value);
    float PositionSmallChange() const { return smallChange_; }
    // Zero is ignored; a negative step becomes 0.
    void SetPositionSmallChange(float value);
    bool Enabled() const { return accessible_; }
    void SetEnabled(bool value);

    const TRUKProviderSliderGetHintEvent& GetOnGetFormattedValue() const { return OnGetFormattedValue; }
    void SetOnGetFormattedValue(const TRUKProviderSliderGetHintEvent& v) { OnGetFormattedValue = v; }
    const TRUKProviderSliderGetHintEvent& GetOnGetHint() const { return OnGetHint; }
    void SetOnGetHint(const TRUKProviderSliderGetHintEvent& v) { OnGetHint = v; }

    float CalcProgress(float position) const;
    float CalcPosition(float progress) const;
    // The player's seek and volume steps.
    void SmallChange(bool up);
    // The progress text of the "Progress" pin.
    UnicodeString FormattedProgress();

    // IRUKBindingServiceActionSlider
    bool GetImmediatePositionChanging() override { return immediateChanging_; }
    float GetProgress() override;
    bool GetProgressDefault(float& value) override;
    float GetProgressSmallChange() override;
    void Moving(TVUXSliderMovingState state, const TRect& screenRect, float value) override;
    void SetProgress(float value) override;
    // IRUKBindingServiceActionAccessibility
    bool IsAccessible() override { return accessible_; }
    // IRUKBindingServiceHint: the "Action" pin's hint.
    UnicodeString GetHint() override { return GetSliderHint(); }
    // IZOLVMessageHook
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    // The hint of a position.
    virtual UnicodeString GetHint(float position);
    // Re-reads the core's state.
    virtual void Update();

    TRUKProviderSliderGetHintEvent OnGetFormattedValue;
    TRUKProviderSliderGetHintEvent OnGetHint;

protected:
    // With the value in flight (a property notice's) or, without, the core's current one.
    virtual void InitiateState(void* value);
    virtual void NotifyPositionChanged();
    virtual void PositionChanged();
    virtual UnicodeString GetSliderHint();

    // A non-empty text goes to the running line.
    void RaiseEvent(const UnicodeString& text);
    bool InInternalUpdate() const { return internalUpdate_ > 0; }
    TRUKProviderCoreHook& CoreHook() { return hook_; }

    // While it lives, position changes come from the core and are not written back.
    class TInternalUpdate {
    public:
        explicit TInternalUpdate(TRUKProviderSlider* slider) : slider_(slider) { ++slider_->internalUpdate_; }
        ~TInternalUpdate() { --slider_->internalUpdate_; }
        TInternalUpdate(const TInternalUpdate&) = delete;
        TInternalUpdate& operator=(const TInternalUpdate&) = delete;

    private:
        TRUKProviderSlider* slider_;
    };

private:
    bool IsPositionDefaultStored() const { return positionDefault_ != 0; }
    bool IsPositionMaxStored() const { return positionMax_ != 100; }
    bool IsPositionMinStored() const { return positionMin_ != 0; }
    bool IsPositionSmallChangeStored() const { return smallChange_ != 3; }

    Cardinal coreMsgID_ = 0;
    TRUKProviderCoreHook hook_;
    float position_ = 0;
    float positionDefault_ = 0;
    bool immediateChanging_ = true;
    bool accessible_ = true;
    float positionMax_ = 100;
    float positionMin_ = 0;
    float smallChange_ = 3;
    Integer internalUpdate_ = 0;
};

// "Progress": the slider's progress, truncated or as "0.00%".
class TRUKProviderSliderDataService : public TRUKBindingProviderCustomService,
                                      public IRUKBindingServiceDataInteger,
                                      public IRUKBindingServiceDataText {
    ZOLV_CLASS(TRUKProviderSliderDataService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger,
                    IRUKBindingServiceDataText)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;
    UnicodeString DataGetAsText() override;
};

// The player's volume (0 to 1) with its mute state.
class TRUKProviderVolume : public TRUKProviderSlider {
    ZOLV_CLASS(TRUKProviderVolume, TRUKProviderSlider)
public:
    explicit TRUKProviderVolume(TComponent* owner);

    bool Mute() const { return mute_; }
    void SetMute(bool value);
    Integer GetPositionSmallChangeAsPercents() const;
    void SetPositionSmallChangeAsPercents(Integer value);

    // 0 while muted.
    float GetProgress() override;
    using TRUKProviderSlider::GetHint;
    // The language's "Volume" word, a space and the whole percents.
    UnicodeString GetHint(float position) override;
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

protected:
    void InitiateState(void* value) override;

private:
    void ChangeMute(bool value);

    bool mute_ = false;
};

// The seek slider over the playing track, with the playback state and the time pins.
class TRUKProviderPlayerState : public TRUKProviderSlider {
    ZOLV_CLASS(TRUKProviderPlayerState, TRUKProviderSlider)
public:
    explicit TRUKProviderPlayerState(TComponent* owner);
    ~TRUKProviderPlayerState() override;

    TJEBPlaybackState PlayerState() const { return playerState_; }
    void SetPlayerState(TJEBPlaybackState value);
    bool ReverseTimer() const { return reverseTimer_; }
    void SetReverseTimer(bool value);
    // Seconds, -1 until known.
    float TrackDuration() const { return trackDuration_; }
    float TrackPosition() const { return trackPosition_; }
    // Nothing when both are within 0.01 of what is held.
    void SetTrackInfo(float position, float duration);
    Integer GetPositionSmallChangeAsSeconds() const;
    void SetPositionSmallChangeAsSeconds(Integer value);

    // The time pins' value: whole seconds elapsed, or (remaining = true) the remaining time as a
    // negative number; without a known duration always the elapsed time.
    double TimeValue(bool remaining);
    // The position a time display shows (the held track position while the duration is unknown).
    float DisplayedPosition() const;

    using TRUKProviderSlider::GetHint;
    // "<position> (-<remaining>) / <duration>", or the position alone without a duration.
    UnicodeString GetHint(float position) override;
    void Update() override;
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

protected:
    void NotifyPositionChanged() override;
    void PositionChanged() override;
    UnicodeString GetSliderHint() override { return UnicodeString(); }

private:
    bool IsPositionDefaultStored() const { return PositionDefault() != -1; }

    TJEBPlaybackState playerState_ = TJEBPlaybackState(0);
    bool reverseTimer_ = false;
    float trackDuration_ = -1;
    float trackPosition_ = -1;
};

// "State": 0 stopped, 1 playing, 2 paused.
class TRUKProviderPlayerStateService : public TRUKBindingProviderCustomService,
                                       public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKProviderPlayerStateService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;
};

// "TrackPosition": the elapsed time (the remaining time with the reverse timer on); a click
// switches the reverse timer.
class TRUKProviderPlayerStateTrackPositionService : public TRUKProviderTimeCustomService,
                                                    public IRUKBindingServiceHint,
                                                    public IRUKBindingServiceActionAccessibility,
                                                    public IRUKBindingServiceAction {
    ZOLV_CLASS(TRUKProviderPlayerStateTrackPositionService, TRUKProviderTimeCustomService)
    ZOLV_INTERFACES(TRUKProviderTimeCustomService, IRUKBindingServiceHint,
                    IRUKBindingServiceActionAccessibility, IRUKBindingServiceAction)
public:
    using TRUKProviderTimeCustomService::TRUKProviderTimeCustomService;
    double GetValue() override;
    UnicodeString GetHint() override;
    bool IsAccessible() override { return true; }
    bool Execute() override;

protected:
    // The sense of the pin without the reverse timer.
    virtual bool Remaining() const { return false; }
    TRUKProviderPlayerState* State() const { return static_cast<TRUKProviderPlayerState*>(Owner()); }
};

// "TrackPositionRemaining": the remaining time (the elapsed time with the reverse timer on).
class TRUKProviderPlayerStateTrackRemainingService : public TRUKProviderPlayerStateTrackPositionService {
    ZOLV_CLASS(TRUKProviderPlayerStateTrackRemainingService, TRUKProviderPlayerStateTrackPositionService)
public:
    using TRUKProviderPlayerStateTrackPositionService::TRUKProviderPlayerStateTrackPositionService;

protected:
    bool Remaining() const override { return true; }
};

// "TrackDuration": the track's duration in seconds.
class TRUKProviderPlayerStateTrackDurationService : public TRUKProviderTimeCustomService {
    ZOLV_CLASS(TRUKProviderPlayerStateTrackDurationService, TRUKProviderTimeCustomService)
public:
    using TRUKProviderTimeCustomService::TRUKProviderTimeCustomService;
    double GetValue() override;
};
