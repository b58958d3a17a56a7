/*
 * Keeps slider positions in step with core properties and publishes them to skin pins. A user's
 * move enters through SetProgress, becomes a position in CalcPosition, and SetPosition clamps it
 * and calls PositionChanged, which writes to the core and notifies the pins. A core message takes
 * the same path from CoreMessage, but under a TInternalUpdate guard, so the value is not echoed
 * back. The volume slider lays a mute flag over this path; the player state slider replaces the
 * reading side with position and duration and derives its time pins from them. The range must be
 * set before a position is taken, because SetPosition clamps to the current limits.
 */
#include "shared/skins/binding/RUK.Providers.Sliders.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TypInfo.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"

#include <algorithm>
#include <cmath>

namespace {

UnicodeString rukSlidersPercentText(float progress) {
    return FormatFloat(u"0.00", progress) + u"%";
}

// Whole seconds, safe for any float.
Integer rukSlidersWholeSeconds(double seconds) {
    // Converting a double outside the Integer range is undefined behaviour, so NaN, infinities and
    // huge values become 0 before Trunc.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 2147483647.0) return 0;
    return Integer(Trunc(seconds));
}

UnicodeString rukSlidersTime(Integer seconds) {
    // The widening comes before the multiplication: 3,000,000 seconds are 3,000,000,000
    // milliseconds, too many for 32 bits.
    return TVUXTimeFormat::Format(Int64(seconds) * 1000, TVUXFormatTimeParts{ftpMinutes, ftpSeconds});
}

} // namespace

// ---- Slider

ZOLV_PUBLISHED(
    TRUKProviderSlider,
    rtl::Prop(u"Position", &TRUKProviderSlider::Position, &TRUKProviderSlider::SetPosition).Stored(false),
    rtl::Prop(u"PositionDefault", &TRUKProviderSlider::PositionDefault,
              &TRUKProviderSlider::SetPositionDefault)
        .Stored(&TRUKProviderSlider::IsPositionDefaultStored),
    rtl::Prop(u"PositionImmediateChanging", &TRUKProviderSlider::PositionImmediateChanging,
              &TRUKProviderSlider::SetPositionImmediateChanging)
        .Default(true),
    rtl::Prop(u"PositionMax", &TRUKProviderSlider::PositionMax, &TRUKProviderSlider::SetPositionMax)
        .Stored(&TRUKProviderSlider::IsPositionMaxStored),
    rtl::Prop(u"PositionMin", &TRUKProviderSlider::PositionMin, &TRUKProviderSlider::SetPositionMin)
        .Stored(&TRUKProviderSlider::IsPositionMinStored),
    rtl::Prop(u"PositionSmallChange", &TRUKProviderSlider::PositionSmallChange,
              &TRUKProviderSlider::SetPositionSmallChange)
        .Stored(&TRUKProviderSlider::IsPositionSmallChangeStored),
    rtl::Prop(u"OnGetFormattedValue", &TRUKProviderSlider::GetOnGetFormattedValue,
              &TRUKProviderSlider::SetOnGetFormattedValue),
    rtl::Prop(u"OnGetHint", &TRUKProviderSlider::GetOnGetHint, &TRUKProviderSlider::SetOnGetHint))

TRUKProviderSlider::TRUKProviderSlider(TComponent* owner)
    : TRUKCustomProvider(owner), hook_(static_cast<IZOLVMessageHook*>(this)) {
    Binding()->RegisterService(u"Action", this);
    Binding()->RegisterService(u"Progress", new TRUKProviderSliderDataService(this));
}

// Releases the hook taken by SetCoreMsgID; with no identifier set this does nothing.
TRUKProviderSlider::~TRUKProviderSlider() {
    SetCoreMsgID(0);
}

// Going from one identifier to another unhooks and hooks again, so the hook is held once at a
// time. The identifier is stored before Update, since InitiateState returns at once while it is 0.
void TRUKProviderSlider::SetCoreMsgID(Cardinal value) {
    if (value == coreMsgID_) return;
    if (coreMsgID_ != 0) hook_.Unhook();
    coreMsgID_ = value;
    if (value == 0) return;
    hook_.Hook();
    Update();
}

void TRUKProviderSlider::Update() {
    InitiateState(nullptr);
}

void TRUKProviderSlider::InitiateState(void* value) {
    if (coreMsgID_ == 0) return;
    // Without this guard PositionChanged would write the value just read straight back to the
    // core.
    TInternalUpdate guard(this);
    SetPosition(cmruGetDefPropValue(value, coreMsgID_, positionMin_));
}

void TRUKProviderSlider::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) {
    // Loading the settings sets values without telling each one (the volume, the balance):
    // read again what the core holds now.
    if (message == evt::ConfigChanged) {
        Update();
        return;
    }
    // The zero check matters for a descendant that hooks the dispatcher without an identifier, as
    // the player state slider does.
    if (message != evt::PropertyChanged || coreMsgID_ == 0 || Cardinal(param1) != coreMsgID_) return;
    InitiateState(param2);
    RaiseEvent(GetHint(position_));
}

void TRUKProviderSlider::RaiseEvent(const UnicodeString& text) {
    if (!text.empty()) CoreCommandRunningLineEvent(text, -1);
}

// Every position change ends here. The clamp comes before the comparison, so pushing further
// against a limit neither writes to the core nor notifies: with a maximum of 100, a request for
// 120 at position 100 does nothing.
void TRUKProviderSlider::SetPosition(float value) {
    // Not a number would stick: no comparison could move it again.
    if (std::isnan(value)) return;
    value = std::clamp(value, positionMin_, positionMax_);
    if (value == position_) return;
    position_ = value;
    PositionChanged();
}

void TRUKProviderSlider::PositionChanged() {
    // The core is written only for an enabled slider, outside a core-driven update and with an
    // identifier set. The pins below are notified in any case.
    if (accessible_ && !InInternalUpdate() && coreMsgID_ != 0) CorePropertySetValue(coreMsgID_, position_);
    NotifyPositionChanged();
}

void TRUKProviderSlider::NotifyPositionChanged() {
    Binding()->NotifyPinChanged(u"Action");
    Binding()->NotifyPinChanged(u"Progress");
}

void TRUKProviderSlider::SetPositionMax(float value) {
    if (std::isnan(value)) return;
    // The gap of 0.1 keeps the divisor in CalcProgress and GetProgressSmallChange above zero.
    value = std::max(value, positionMin_ + 0.1f);
    if (value == positionMax_) return;
    positionMax_ = value;
    // Clamps the held position again: at position 80 a new maximum of 50 moves it to 50 and
    // notifies, while a position still in range stays silent.
    SetPosition(position_);
}

void TRUKProviderSlider::SetPositionMin(float value) {
    if (std::isnan(value)) return;
    value = std::min(value, positionMax_ - 0.1f);
    if (value == positionMin_) return;
    positionMin_ = value;
    SetPosition(position_);
}

void TRUKProviderSlider::SetPositionSmallChange(float value) {
    if (value == 0 || std::isnan(value)) return;
    smallChange_ = std::max(0.0f, value);
}

void TRUKProviderSlider::SetEnabled(bool value) {
    if (value == accessible_) return;
    accessible_ = value;
    Binding()->NotifyPinChanged(u"Action");
}

// Share of the range in percent: position 50 between 0 and 200 gives 25. CalcPosition is the
// inverse.
float TRUKProviderSlider::CalcProgress(float position) const {
    return (position - positionMin_) * 100 / (positionMax_ - positionMin_);
}

// NaN counts as 0 and the progress is held to 0..100, so the result stays within the range.
float TRUKProviderSlider::CalcPosition(float progress) const {
    if (std::isnan(progress)) progress = 0;
    return positionMin_ + std::clamp(progress, 0.0f, 100.0f) * (positionMax_ - positionMin_) / 100;
}

float TRUKProviderSlider::GetProgress() {
    return CalcProgress(position_);
}

bool TRUKProviderSlider::GetProgressDefault(float& value) {
    // A negative default means that there is none, and value is left untouched. The volume and
    // player state sliders set -1 for this.
    if (positionDefault_ < 0) return false;
    value = CalcProgress(positionDefault_);
    return true;
}

// The step is a difference, so the minimum is not subtracted: 0.05 on the volume's range of 0 to 1
// gives 5 percent, 3 seconds of a 200-second track give 1.5.
float TRUKProviderSlider::GetProgressSmallChange() {
    return smallChange_ * 100 / (positionMax_ - positionMin_);
}

void TRUKProviderSlider::SetProgress(float value) {
    SetPosition(CalcPosition(value));
}

void TRUKProviderSlider::SmallChange(bool up) {
    const float step = GetProgressSmallChange();
    // Overshooting is harmless, as CalcPosition clamps: 98 plus 5 becomes 100.
    SetProgress(up ? GetProgress() + step : GetProgress() - step);
}

void TRUKProviderSlider::Moving(TVUXSliderMovingState state, const TRect&, float value) {
    // Only shows the hint of the place under the drag; the position itself is not changed here.
    if (state == smaMoving && !immediateChanging_) RaiseEvent(GetHint(CalcPosition(value)));
}

UnicodeString TRUKProviderSlider::GetHint(float position) {
    UnicodeString text = rukSlidersPercentText(CalcProgress(position));
    // The handler gets the finished text by reference and may replace it.
    if (OnGetHint) OnGetHint(this, text, position);
    return text;
}

UnicodeString TRUKProviderSlider::GetSliderHint() {
    return GetHint(position_);
}

UnicodeString TRUKProviderSlider::FormattedProgress() {
    // Uses the virtual GetProgress, so a muted volume reads 0.00%, while the handler still
    // receives the held position.
    UnicodeString text = rukSlidersPercentText(GetProgress());
    if (OnGetFormattedValue) OnGetFormattedValue(this, text, position_);
    return text;
}

ZOLV_CLASS_IMPL(TRUKProviderSliderDataService)

Integer TRUKProviderSliderDataService::DataGetAsInteger() {
    return rukSlidersWholeSeconds(static_cast<TRUKProviderSlider*>(Owner())->GetProgress());
}

UnicodeString TRUKProviderSliderDataService::DataGetAsText() {
    return static_cast<TRUKProviderSlider*>(Owner())->FormattedProgress();
}

// ---- Volume

ZOLV_PUBLISHED(TRUKProviderVolume,
               rtl::Prop(u"PositionMax", &TRUKProviderVolume::PositionMax,
                         &TRUKProviderVolume::SetPositionMax)
                   .Stored(false),
               rtl::Prop(u"PositionMin", &TRUKProviderVolume::PositionMin,
                         &TRUKProviderVolume::SetPositionMin)
                   .Stored(false))

TRUKProviderVolume::TRUKProviderVolume(TComponent* owner) : TRUKProviderSlider(owner) {
    // The limits are set before the identifier: until then PositionChanged writes nothing to the
    // core, and the first value read is already clamped to 0..1.
    SetPositionSmallChange(0.05f);
    SetPositionMin(0);
    SetPositionMax(1);
    SetPositionDefault(-1);
    // Reads the core at once through Update. Called from this constructor, it reaches this class's
    // InitiateState, so the mute state is read too.
    SetCoreMsgID(prop::Volume);
}

void TRUKProviderVolume::InitiateState(void* value) {
    TRUKProviderSlider::InitiateState(value);
    ChangeMute(CoreProperty(prop::Mute, Integer(0)) != 0);
}

// Muting leaves the position alone, so SetPosition would not notify; the pins are told here
// because GetProgress depends on the flag.
void TRUKProviderVolume::ChangeMute(bool value) {
    if (value == mute_) return;
    mute_ = value;
    NotifyPositionChanged();
}

void TRUKProviderVolume::SetMute(bool value) {
    if (value == mute_) return;
    mute_ = value;
    NotifyPositionChanged();
    Update();
}

void TRUKProviderVolume::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    // The base handles the volume's own notice and the reloaded settings; a mute notice passes
    // through it without effect, as its identifier differs.
    TRUKProviderSlider::CoreMessage(message, param1, param2, result);
    if (message != evt::PropertyChanged || Cardinal(param1) != prop::Mute) return;
    // The value in flight: the player tells before a read would see it.
    ChangeMute(cmruGetDefPropValue(param2, prop::Mute, Integer(mute_ ? 1 : 0)) != 0);
    RaiseEvent(GetHint(mute_ ? 0.0f : Position()));
}

float TRUKProviderVolume::GetProgress() {
    return mute_ ? 0.0f : TRUKProviderSlider::GetProgress();
}

// Takes the position directly as a fraction of 1 and does not raise OnGetHint. With 0.35 the sum
// is about 35.001, which truncates to 35.
UnicodeString TRUKProviderVolume::GetHint(float position) {
    // A float step sum like 0.35 is 0.3499999: a plain truncation would show one percent less.
    return LangGetMsg(10) + u" " + IntToStr(rukSlidersWholeSeconds(double(position) * 100 + 1e-3)) + u"%";
}

Integer TRUKProviderVolume::GetPositionSmallChangeAsPercents() const {
    // Rounded, because a float step is rarely exact: 5 percent is stored as roughly 0.05 and must
    // come back as 5.
    return Integer(Round(PositionSmallChange() * 100.0));
}

void TRUKProviderVolume::SetPositionSmallChangeAsPercents(Integer value) {
    SetPositionSmallChange(value / 100.0f);
}

// ---- Player state

ZOLV_PUBLISHED(TRUKProviderPlayerState,
               rtl::Prop(u"PositionDefault", &TRUKProviderPlayerState::PositionDefault,
                         &TRUKProviderPlayerState::SetPositionDefault)
                   .Stored(&TRUKProviderPlayerState::IsPositionDefaultStored))

TRUKProviderPlayerState::TRUKProviderPlayerState(TComponent* owner) : TRUKProviderSlider(owner) {
    SetPositionDefault(-1);
    // No core identifier is set here, so SetCoreMsgID does not hook and this class does it itself.
    CoreHook().Hook();
    Binding()->RegisterService(u"State", new TRUKProviderPlayerStateService(this));
    Binding()->RegisterService(u"TrackPosition", new TRUKProviderPlayerStateTrackPositionService(this));
    Binding()->RegisterService(u"TrackDuration", new TRUKProviderPlayerStateTrackDurationService(this));
    Binding()->RegisterService(u"TrackPositionRemaining",
                               new TRUKProviderPlayerStateTrackRemainingService(this));
    // Comes after the registrations, since it notifies the pins registered above.
    Update();
}

TRUKProviderPlayerState::~TRUKProviderPlayerState() {
    // The base destructor skips unhooking while the identifier is 0, so the hook is released here.
    CoreHook().Unhook();
}

void TRUKProviderPlayerState::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    switch (message) {
    case prop::ReverseTimer:
        // The property's identifier is itself the message. The held flag goes in as -1 or 0, and
        // any non-zero answer means on.
        SetReverseTimer(cmruProcessPropertyQuery(param1, param2, result, Integer(reverseTimer_ ? -1 : 0)) !=
                        0);
        break;
    case evt::PlayerStateChanged:
        // Values outside the known states are dropped before the cast.
        if (param1 >= opsStop && param1 <= opsPlay) SetPlayerState(TJEBPlaybackState(param1));
        break;
    case evt::PositionChanged:
        Update();
        break;
    default:
        TRUKProviderSlider::CoreMessage(message, param1, param2, result);
    }
}

void TRUKProviderPlayerState::Update() {
    // Keeps the playback position just read from being sent back as a seek.
    TInternalUpdate guard(this);
    SetTrackInfo(CoreProperty(prop::Position, -1.0f), CoreProperty(prop::Duration, -1.0f));
}

void TRUKProviderPlayerState::SetTrackInfo(float position, float duration) {
    if (std::isnan(position)) position = -1;
    if (std::isnan(duration)) duration = -1;
    // Compares with the held values, so small steps add up: from 10.000, 10.006 is skipped but
    // 10.012 passes.
    if (std::fabs(position - trackPosition_) < 0.01f && std::fabs(duration - trackDuration_) < 0.01f) return;
    trackPosition_ = position;
    trackDuration_ = duration;
    // The length goes first: coming from a 100-second track, position 200 of a 300-second one
    // would otherwise be cut to 100. An unknown length of -1 gives a maximum of 0.1.
    SetPositionMax(duration);
    SetPosition(position);
    SetEnabled(duration > 0);
    // Without a length the slider soon sticks at 0.1, so going from 12 to 13 seconds changes no
    // slider position and PositionChanged stays silent. The time pins show trackPosition_ then and
    // need their own notice.
    if (!Enabled()) {
        Binding()->NotifyPinChanged(u"TrackPosition");
        Binding()->NotifyPinChanged(u"TrackPositionRemaining");
    }
    Binding()->NotifyPinChanged(u"TrackDuration");
}

void TRUKProviderPlayerState::PositionChanged() {
    // A change made by the user is a seek. The base call then notifies the pins.
    if (!InInternalUpdate() && Enabled()) SetCoreProperty(prop::Position, Position());
    TRUKProviderSlider::PositionChanged();
}

void TRUKProviderPlayerState::NotifyPositionChanged() {
    TRUKProviderSlider::NotifyPositionChanged();
    Binding()->NotifyPinChanged(u"TrackPosition");
    Binding()->NotifyPinChanged(u"TrackPositionRemaining");
}

void TRUKProviderPlayerState::SetPlayerState(TJEBPlaybackState value) {
    if (value == playerState_) return;
    playerState_ = value;
    Binding()->NotifyPinChanged(u"State");
    Update();
}

void TRUKProviderPlayerState::SetReverseTimer(bool value) {
    if (value == reverseTimer_) return;
    reverseTimer_ = value;
    Binding()->NotifyPinChanged(u"TrackPosition");
}

// Without a length the slider's position is clamped to at most 0.1, so the raw track position is
// used instead.
float TRUKProviderPlayerState::DisplayedPosition() const {
    return trackDuration_ > 0 ? Position() : trackPosition_;
}

// The reverse timer swaps the two time pins: elapsed is returned when both flags agree. Otherwise
// 65.7 of 200.9 seconds gives 65 - 200 = -135.
double TRUKProviderPlayerState::TimeValue(bool remaining) {
    const Integer elapsed = rukSlidersWholeSeconds(DisplayedPosition());
    if (remaining == reverseTimer_ || !(trackDuration_ > 0)) return elapsed;
    // Whole seconds of the length, as every length is shown.
    return double(elapsed) - rukSlidersWholeSeconds(trackDuration_);
}

UnicodeString TRUKProviderPlayerState::GetHint(float position) {
    // Both times are truncated before subtracting, so the parts shown add up: 65.7 of 200.9 gives
    // 65, 135 and 200.
    const Integer elapsed = rukSlidersWholeSeconds(position);
    if (!(trackDuration_ > 0)) return rukSlidersTime(elapsed);
    const Integer duration = rukSlidersWholeSeconds(trackDuration_);
    return rukSlidersTime(elapsed) + u" (-" + rukSlidersTime(duration - elapsed) + u") / " +
           rukSlidersTime(duration);
}

Integer TRUKProviderPlayerState::GetPositionSmallChangeAsSeconds() const {
    return Integer(Round(double(PositionSmallChange())));
}

// A value of 0 keeps the previous step, as SetPositionSmallChange ignores it.
void TRUKProviderPlayerState::SetPositionSmallChangeAsSeconds(Integer value) {
    SetPositionSmallChange(float(value));
}

ZOLV_CLASS_IMPL(TRUKProviderPlayerStateService)

Integer TRUKProviderPlayerStateService::DataGetAsInteger() {
    // Skins show the state by index: stopped, playing, paused.
    switch (static_cast<TRUKProviderPlayerState*>(Owner())->PlayerState()) {
    case opsPlay:
        return 1;
    case opsPause:
        return 2;
    default:
        return 0;
    }
}

ZOLV_CLASS_IMPL(TRUKProviderPlayerStateTrackPositionService)

double TRUKProviderPlayerStateTrackPositionService::GetValue() {
    // The remaining-time service overrides only Remaining and shares the rest, including the hint
    // and the click.
    return State()->TimeValue(Remaining());
}

UnicodeString TRUKProviderPlayerStateTrackPositionService::GetHint() {
    return State()->GetHint(State()->DisplayedPosition());
}

bool TRUKProviderPlayerStateTrackPositionService::Execute() {
    // The provider's flag is not touched here; it changes when CoreMessage handles the
    // ReverseTimer message.
    CorePropertyToggle(prop::ReverseTimer);
    return true;
}

ZOLV_CLASS_IMPL(TRUKProviderPlayerStateTrackRemainingService)

ZOLV_CLASS_IMPL(TRUKProviderPlayerStateTrackDurationService)

double TRUKProviderPlayerStateTrackDurationService::GetValue() {
    // Not truncated, unlike TimeValue, and -1 while the length is unknown.
    return static_cast<TRUKProviderPlayerState*>(Owner())->TrackDuration();
}

ZOLV_REGISTER_CLASS(TRUKProviderSlider)
ZOLV_REGISTER_CLASS(TRUKProviderVolume)
ZOLV_REGISTER_CLASS(TRUKProviderPlayerState)
