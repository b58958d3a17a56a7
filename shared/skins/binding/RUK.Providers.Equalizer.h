#pragma once
// The skin's equalizer: pins "Band1" … "Band18" and "Preamp" (sliders in dB), "Curve" (the
// curve display's editing service) and "Preset" (the preset name the player announces). Values
// are read and written through the player's core properties, so every change goes through the
// player service; the provider keeps the last values it read and tells only the pins that moved.
//
// Threading: main thread only; the core's dispatcher calls its hook in the main thread.

#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <memory>

class TRUKSkinHint;

constexpr Integer rukEqualizerBandCount = 18;
// Registered by name with the dispatcher; param2 is the preset name (UTF-16, zero-terminated).
constexpr const char16_t* rukEqualizerPresetNameMessage = u"ZOLV_MSG_EVENT_EQUALIZER_PRESET_NAME";

class TRUKProviderEqualizer : public TRUKCustomProvider,
                              public IRUKBindingServiceActionEqCurve,
                              public IZOLVMessageHook {
    ZOLV_CLASS(TRUKProviderEqualizer, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IRUKBindingServiceActionEqCurve, IZOLVMessageHook)
public:
    explicit TRUKProviderEqualizer(TComponent* owner);
    ~TRUKProviderEqualizer() override;

    // Re-reads preamp and bands; notifies the pins that changed, then "Curve".
    void ReloadCurve();
    float BandValue(Integer band) const;
    float PreampValue() const { return preamp_; }
    const UnicodeString& PresetName() const { return presetName_; }
    Cardinal PresetNameMessage() const { return presetNameMessage_; }

    // "+1.50 dB"-style value text; with the band's frequency: "1.4 k [1.50 dB]".
    UnicodeString GetBandValueHint(Integer band, bool withFrequency, float value) const;
    // A text differing from the one shown is shown at the rectangle (screen coordinates).
    virtual void ShowHint(const UnicodeString& text, const TRect& screenRect);
    virtual void HideHint();
    const UnicodeString& ShownHint() const { return shownHint_; }

    // IRUKBindingServiceActionEqCurve
    float GetBandValue(Integer band) override { return BandValue(band); }
    float GetPreampValue() override { return preamp_; }
    void Moving(TVUXSliderMovingState state, Integer band, const TRect& screenRect, float value) override;
    void SetBandValue(Integer band, float value) override;
    void SetPreampValue(float value) override;
    // IZOLVMessageHook
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

private:
    TRUKProviderCoreHook hook_;
    Cardinal presetNameMessage_ = 0;
    float preamp_ = 0;
    float bands_[rukEqualizerBandCount] = {};
    UnicodeString presetName_;
    UnicodeString shownHint_;
    std::unique_ptr<TRUKSkinHint> hint_; // made on first use
};

// A slider in dB over -15 … +15 (the slider's percent scale).
class TRUKProviderEqualizerServiceCustomSlider : public TRUKBindingProviderCustomService,
                                                 public IRUKBindingServiceActionSlider,
                                                 public IRUKBindingServiceDataInteger,
                                                 public IRUKBindingServiceDataText,
                                                 public IRUKBindingServiceHint {
    ZOLV_CLASS(TRUKProviderEqualizerServiceCustomSlider, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionSlider,
                    IRUKBindingServiceDataInteger, IRUKBindingServiceDataText, IRUKBindingServiceHint)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;

    virtual float GetValue() = 0;
    virtual void SetValue(float dB) = 0;

    bool GetImmediatePositionChanging() override { return true; }
    float GetProgress() override;
    bool GetProgressDefault(float& value) override;
    float GetProgressSmallChange() override;
    void Moving(TVUXSliderMovingState state, const TRect& screenRect, float value) override;
    void SetProgress(float value) override;
    // Hundredths of a dB.
    Integer DataGetAsInteger() override;
    UnicodeString DataGetAsText() override;

protected:
    TRUKProviderEqualizer* Equalizer() const { return static_cast<TRUKProviderEqualizer*>(Owner()); }
};

class TRUKProviderEqualizerServiceBandSlider : public TRUKProviderEqualizerServiceCustomSlider {
    ZOLV_CLASS(TRUKProviderEqualizerServiceBandSlider, TRUKProviderEqualizerServiceCustomSlider)
public:
    TRUKProviderEqualizerServiceBandSlider(TComponent* owner, Integer band)
        : TRUKProviderEqualizerServiceCustomSlider(owner), band_(band) {}
    Integer Band() const { return band_; }
    float GetValue() override;
    void SetValue(float dB) override;
    UnicodeString GetHint() override;

private:
    Integer band_;
};

class TRUKProviderEqualizerServicePreampSlider : public TRUKProviderEqualizerServiceCustomSlider {
    ZOLV_CLASS(TRUKProviderEqualizerServicePreampSlider, TRUKProviderEqualizerServiceCustomSlider)
public:
    using TRUKProviderEqualizerServiceCustomSlider::TRUKProviderEqualizerServiceCustomSlider;
    float GetValue() override;
    void SetValue(float dB) override;
    UnicodeString GetHint() override;
};

class TRUKProviderEqualizerServicePreset : public TRUKBindingProviderCustomService,
                                           public IRUKBindingServiceDataText {
    ZOLV_CLASS(TRUKProviderEqualizerServicePreset, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataText)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    UnicodeString DataGetAsText() override;
};
