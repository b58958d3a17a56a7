/*
 * Connects the skin's equalizer sliders, curve display and preset text to the core. A change made
 * in the skin goes to SetBandValue or SetPreampValue and on to a core property, without touching
 * the stored values. The core's property notice then returns through CoreMessage to ReloadCurve,
 * which refreshes preamp_ and bands_ and tells the pins. The slider services store no gain: they
 * read the provider's dB values and convert to and from percent.
 */
#include "shared/skins/binding/RUK.Providers.Equalizer.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/NumberConv.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/base/RUK.SkinHint.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>

namespace {

// Bands count from 0 in code and from 1 in pin names: band 0 is "Band1", band 17 is "Band18".
UnicodeString rukEqualizerPin(Integer band) {
    return u"Band" + IntToStr(band + 1);
}

UnicodeString rukEqualizerGainText(float dB) {
    return FormatFloat(u"0.00", dB) + u" dB";
}

// The tolerance of a float comparison that treats rounding noise as no change.
bool rukEqualizerSame(float a, float b) {
    // The tolerance is a ten-thousandth of the smaller magnitude, but at least 0.0001, so values
    // around zero still compare. For 10 and 10.0005 it is 0.001, so they count as the same.
    const float tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-4f, 1e-4f);
    return std::fabs(a - b) <= tolerance;
}

float rukEqualizerPercent(float dB) {
    return float(SoundOutEqBandToPercent(dB));
}

} // namespace

// ---- Provider

TRUKProviderEqualizer::TRUKProviderEqualizer(TComponent* owner)
    : TRUKCustomProvider(owner), hook_(static_cast<IZOLVMessageHook*>(this)) {
    // Without a dispatcher the identifier stays 0, which CoreMessage takes as "no preset message".
    if (auto* dispatcher = Core()->MessageDispatcher())
        presetNameMessage_ = dispatcher->New(rukEqualizerPresetNameMessage);
    hook_.Hook();
    Binding()->RegisterService(u"Curve", this);
    for (Integer band = 0; band < rukEqualizerBandCount; ++band)
        Binding()->RegisterService(rukEqualizerPin(band),
                                   new TRUKProviderEqualizerServiceBandSlider(this, band));
    Binding()->RegisterService(u"Preamp", new TRUKProviderEqualizerServicePreampSlider(this));
    Binding()->RegisterService(u"Preset", new TRUKProviderEqualizerServicePreset(this));
    // Comes after the registrations, so the pins that ReloadCurve notifies already exist.
    ReloadCurve();
}

TRUKProviderEqualizer::~TRUKProviderEqualizer() {
    // Unhooking comes first, so no core message arrives while the members are being destroyed.
    hook_.Unhook();
    hint_.reset();
}

float TRUKProviderEqualizer::BandValue(Integer band) const {
    return band >= 0 && band < rukEqualizerBandCount ? bands_[band] : 0.0f;
}

void TRUKProviderEqualizer::ReloadCurve() {
    float value = CoreProperty(prop::Preamp, 0.0f);
    if (!std::isfinite(value)) value = 0;
    // The comparison is with the last stored value, which stays as it is when the two match. Small
    // drifts therefore add up until they pass the tolerance and are reported.
    if (!rukEqualizerSame(value, preamp_)) {
        preamp_ = value;
        Binding()->NotifyPinChanged(u"Preamp");
    }
    for (Integer band = 0; band < rukEqualizerBandCount; ++band) {
        value = CorePropertyEqualizerGetBandValue(band);
        if (!std::isfinite(value)) value = 0;
        if (rukEqualizerSame(value, bands_[band])) continue;
        bands_[band] = value;
        Binding()->NotifyPinChanged(rukEqualizerPin(band));
    }
    // Sent on every reload, even when no band moved.
    Binding()->NotifyPinChanged(u"Curve");
}

void TRUKProviderEqualizer::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) {
    if (message == evt::PropertyChanged) {
        // The notice is not examined for which band changed; either property re-reads everything,
        // and ReloadCurve finds what moved.
        if (Cardinal(param1) == prop::Preamp || Cardinal(param1) == prop::EqualizerBand) ReloadCurve();
    } else if (presetNameMessage_ != 0 && message == presetNameMessage_) {
        // The text is copied, so the sender's buffer need not outlive the message. A null param2
        // clears the name.
        presetName_ = param2 ? UnicodeString(static_cast<const char16_t*>(param2)) : UnicodeString();
        Binding()->NotifyPinChanged(u"Preset");
    }
}

void TRUKProviderEqualizer::SetBandValue(Integer band, float value) {
    // bands_ is left alone here; the new value shows once the core's property notice leads to
    // ReloadCurve.
    if (band < 0 || band >= rukEqualizerBandCount || !std::isfinite(value)) return;
    CorePropertyEqualizerSetBandValue(band, value);
}

void TRUKProviderEqualizer::SetPreampValue(float value) {
    if (!std::isfinite(value)) return;
    SetCoreProperty(prop::Preamp, value);
}

void TRUKProviderEqualizer::Moving(TVUXSliderMovingState state, Integer band, const TRect& screenRect,
                                   float value) {
    if (state == smaStop)
        HideHint();
    else if (band >= 0 && band < rukEqualizerBandCount)
        ShowHint(GetBandValueHint(band, true, value), screenRect);
}

UnicodeString TRUKProviderEqualizer::GetBandValueHint(Integer band, bool withFrequency, float value) const {
    UnicodeString text = rukEqualizerGainText(value);
    if (withFrequency) text = SoundOutEqBandFreqString(band) + u" [" + text + u"]";
    return text;
}

void TRUKProviderEqualizer::ShowHint(const UnicodeString& text, const TRect& screenRect) {
    // A repeated text returns early even if the rectangle has moved. An empty text equals the
    // cleared shownHint_, so it is not shown either.
    if (ComponentState().Contains(csDesigning) || text == shownHint_) return;
    shownHint_ = text;
    if (!hint_) hint_ = std::make_unique<TRUKSkinHint>(nullptr);
    // Topmost and not activated: the window's own way of showing.
    hint_->ShowFloatHint(text, screenRect, hwhaCenter, hwvaAbove);
}

void TRUKProviderEqualizer::HideHint() {
    // Forgetting the text lets the next ShowHint show the same value again.
    shownHint_.clear();
    if (hint_) hint_->Hide();
}

// ---- Sliders

ZOLV_CLASS_IMPL(TRUKProviderEqualizerServiceCustomSlider)

float TRUKProviderEqualizerServiceCustomSlider::GetProgress() {
    return rukEqualizerPercent(GetValue());
}

bool TRUKProviderEqualizerServiceCustomSlider::GetProgressDefault(float& value) {
    value = rukEqualizerPercent(0);
    return true;
}

float TRUKProviderEqualizerServiceCustomSlider::GetProgressSmallChange() {
    // The size of a 0.25 dB step in percent: subtracting the position of 0 dB leaves only the
    // distance.
    return rukEqualizerPercent(0.25f) - rukEqualizerPercent(0);
}

void TRUKProviderEqualizerServiceCustomSlider::Moving(TVUXSliderMovingState state, const TRect& screenRect,
                                                      float) {
    // The value passed in is ignored; the hint is built from the value the provider has stored.
    if (state == smaStop)
        Equalizer()->HideHint();
    else
        Equalizer()->ShowHint(GetHint(), screenRect);
}

void TRUKProviderEqualizerServiceCustomSlider::SetProgress(float value) {
    // NaN would pass through std::clamp unchanged, so it is stopped here. Infinities are clamped
    // to 0 or 100.
    if (std::isnan(value)) return;
    SetValue(float(SoundOutPercentToEqBand(std::clamp(value, 0.0f, 100.0f))));
}

Integer TRUKProviderEqualizerServiceCustomSlider::DataGetAsInteger() {
    // Rounds to the nearest hundredth: 1.5 dB gives 150, -0.126 dB gives -13.
    return Integer(std::lround(GetValue() * 100));
}

UnicodeString TRUKProviderEqualizerServiceCustomSlider::DataGetAsText() {
    return rukEqualizerGainText(GetValue());
}

ZOLV_CLASS_IMPL(TRUKProviderEqualizerServiceBandSlider)

float TRUKProviderEqualizerServiceBandSlider::GetValue() {
    return Equalizer()->BandValue(band_);
}

void TRUKProviderEqualizerServiceBandSlider::SetValue(float dB) {
    Equalizer()->SetBandValue(band_, dB);
}

UnicodeString TRUKProviderEqualizerServiceBandSlider::GetHint() {
    return Equalizer()->GetBandValueHint(band_, true, GetValue());
}

ZOLV_CLASS_IMPL(TRUKProviderEqualizerServicePreampSlider)

float TRUKProviderEqualizerServicePreampSlider::GetValue() {
    return Equalizer()->PreampValue();
}

void TRUKProviderEqualizerServicePreampSlider::SetValue(float dB) {
    Equalizer()->SetPreampValue(dB);
}

UnicodeString TRUKProviderEqualizerServicePreampSlider::GetHint() {
    // Band 0 is only a filler, as GetBandValueHint ignores the band when no frequency is asked
    // for.
    return u"Preamp [" + Equalizer()->GetBandValueHint(0, false, GetValue()) + u"]";
}

ZOLV_CLASS_IMPL(TRUKProviderEqualizerServicePreset)

UnicodeString TRUKProviderEqualizerServicePreset::DataGetAsText() {
    return static_cast<TRUKProviderEqualizer*>(Owner())->PresetName();
}

ZOLV_CLASS_IMPL(TRUKProviderEqualizer)
ZOLV_REGISTER_CLASS(TRUKProviderEqualizer)
