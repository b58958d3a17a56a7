#pragma once
// The sound effects window ("DSP Manager"): the live settings of the sound player on four pages
// (effects, balance and speed; the 18-band equalizer with its preamp and curve; normalization and
// ReplayGain; cross-mixing, fades and the pause between tracks) and the choice of the active DSP
// plug-in. Every change goes to the engine at once (effect values as core property writes, which
// the player service carries out); the engine's change notices come back and refill the
// controls, so the window keeps no settings of its own. One non-modal window, owned by the main
// window, freed when closed.
//
// Threading: main thread only; the core's dispatcher calls its hook in the main thread.

#include "player/app/services/ZOLV.DSPPluginManager.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.SliderTypes.h"
#include "shared/core/apiMessages.h"
#include "shared/skins/scene/RUK.Scene.Controls.Equalizer.h"

#include <array>
#include <memory>
#include <vector>

class TMenuItem;
class TPopupMenu;
class TRUKProviderCoreHook;
class TVUXButton;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXCustomCheckBox;
class TVUXGroupBox;
class TVUXHintWindow;
class TVUXLabel;
class TVUXPageControl;
class TVUXPageControlPage;
class TVUXRadioBox;
class TVUXSlider;
class TVUXSpinEdit;
class TVUXTimer;
class TZOLVDSPCurveBox;

class TZOLVDSPDialog : public TVUXLocalizableForm, public IRUKEqualizerCurveData {
    ZOLV_CLASS(TZOLVDSPDialog, TVUXLocalizableForm)
public:
    enum Page { pgEffects, pgEqualizer, pgVolume, pgCrossMixing };

    explicit TZOLVDSPDialog(TComponent* owner);
    ~TZOLVDSPDialog() override;

    // Activates the page, shows the window and moves it fully onto the screen.
    void ShowPage(Integer page);
    Integer ActivePage() const;

    // Each page's controls from the engine (the re-entrance count keeps the change events from
    // writing back meanwhile).
    void FillEffects();
    void FillSwitches();
    void FillBands();
    void FillPreamp();
    void FillEqualizerSwitch();
    void FillVolumePage();
    void FillCrossMixing();
    void FillDSPList();
    void SelectActiveDSP();
    // The current page back to its defaults.
    void ResetPage();
    // The two value labels of the volume page (also every 500 ms).
    void UpdateValueLabels();
    // Page 3's enabled rules.
    void UpdateCrossMixingEnabling();

    // The text a slider's hint shows for its position.
    UnicodeString SliderText(TVUXSlider* slider) const;
    const UnicodeString& HintShown() const { return hintShown_; }

    // IRUKEqualizerCurveData: levels 0..1 of the cached gains, writes through the core.
    float BandLevelGet(Integer band) override;
    float PreampLevelGet() override;
    void BandLevelSet(Integer band, float level) override;
    void Moving(TVUXSliderMovingState state, Integer band, float level) override;

    void LangChange() override;

    // The controls, by their names in the language file's section.
    TVUXPageControl* pcPages = nullptr;
    std::array<TVUXPageControlPage*, 4> pages{};
    // Page 0: the effect sliders (the tag of each is its core property).
    TVUXSlider* tsEcho = nullptr;
    TVUXSlider* tsReverb = nullptr;
    TVUXSlider* tsFlanger = nullptr;
    TVUXSlider* tsChorus = nullptr;
    TVUXSlider* tsEnhancer = nullptr;
    TVUXSlider* tsTrueBass = nullptr;
    TVUXSlider* tsRate = nullptr;
    TVUXSlider* tsTempo = nullptr;
    TVUXSlider* tsPitch = nullptr;
    TVUXGroupBox* gbBalance = nullptr;
    TVUXSlider* tsBalance = nullptr;
    TVUXCheckBox* CB1 = nullptr; // voice remover
    TVUXCheckBox* CB3 = nullptr; // fading on play and pause
    TVUXCheckBox* CB4 = nullptr; // smooth seeking
    TVUXCheckBox* CB5 = nullptr; // smooth volume change
    TVUXComboBox* cbDSPPlugins = nullptr;
    TVUXButton* btnDSPConfigure = nullptr;
    // Page 1.
    TVUXCheckBox* cbEqSwitch = nullptr;
    std::array<TVUXSlider*, 18> tsEqBands{};
    TVUXSlider* tsPreamp = nullptr;
    TZOLVDSPCurveBox* pbCurve = nullptr;
    TVUXLabel* lbCurveTop = nullptr;
    TVUXLabel* lbCurveMiddle = nullptr;
    TVUXLabel* lbCurveBottom = nullptr;
    // Page 2.
    TVUXGroupBox* gbNormalizer = nullptr;
    TVUXSpinEdit* seNormTarget = nullptr;
    TVUXSpinEdit* seNormMax = nullptr;
    TVUXSpinEdit* seNormMin = nullptr;
    TVUXLabel* lbNormValue = nullptr;
    TVUXGroupBox* gbReplayGain = nullptr;
    TVUXCheckBox* R2 = nullptr;
    TVUXCheckBox* R3 = nullptr;
    TVUXComboBox* cbRGSource = nullptr;
    TVUXSpinEdit* seRGDefault = nullptr;
    TVUXSpinEdit* seRGPreamp = nullptr;
    TVUXLabel* lbRGValue = nullptr;
    // Page 3.
    TVUXGroupBox* gbManual = nullptr;
    TVUXCheckBox* CB6 = nullptr; // cross-mixing
    TVUXCheckBox* CB7 = nullptr; // fade-in
    TVUXCheckBox* CB8 = nullptr; // fade-out
    TVUXSpinEdit* seCB6 = nullptr;
    TVUXSpinEdit* seCB7 = nullptr;
    TVUXSpinEdit* seCB8 = nullptr;
    TVUXGroupBox* gbAuto = nullptr;
    TVUXRadioBox* RB1 = nullptr;  // none
    TVUXRadioBox* RB2 = nullptr;  // pause between tracks
    TVUXRadioBox* RB3 = nullptr;  // cross-mixing
    TVUXCheckBox* CB9 = nullptr;  // fade-in
    TVUXCheckBox* CB10 = nullptr; // fade-out
    TVUXSpinEdit* seRB2 = nullptr;
    TVUXSpinEdit* seRB3 = nullptr;
    TVUXSpinEdit* seCB9 = nullptr;
    TVUXSpinEdit* seCB10 = nullptr;
    // Below the pages.
    TVUXButton* btnReset = nullptr;
    TVUXButton* btnPresets = nullptr;
    TPopupMenu* pmPresets = nullptr;
    TMenuItem* miLoadPreset = nullptr;
    TMenuItem* miSavePreset = nullptr;
    TMenuItem* miAutoLoadPresets = nullptr;
    TVUXButton* btnClose = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"DSPDialog"; }
    bool CanCloseByEscape() override { return true; }

private:
    class Hooks;
    friend class Hooks;

    void CreateEffectsPage(TVUXPageControlPage* page);
    void CreateEqualizerPage(TVUXPageControlPage* page);
    void CreateVolumePage(TVUXPageControlPage* page);
    void CreateCrossMixingPage(TVUXPageControlPage* page);
    void CreateBottom();

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result);
    void EffectSliderChange(TObject* sender);
    void BandSliderChange(TObject* sender);
    void PreampSliderChange(TObject* sender);
    void SliderMoving(TObject* sender, TVUXSliderMovingState state, Integer value);
    void BalanceDrawTrack(TObject* sender, TCanvas* canvas, const TRect& r, bool& handled);
    void SwitchClick(TObject* sender);
    void EqSwitchClick(TObject* sender);
    void DSPSelect(TObject* sender);
    void DSPConfigureClick(TObject* sender);
    void VolumePageChange(TObject* sender);
    void CrossMixingChange(TObject* sender);
    void ResetClick(TObject* sender);
    void CloseClick(TObject* sender);
    void PresetsMenuPopup(TObject* sender);
    void PresetsMenuClick(TObject* sender);
    void PageChanged(TObject* sender, Integer index);
    void FormClose(TObject* sender, TCloseAction& action);
    void ValueTimer(TObject* sender);
    void ShowSliderHint(TVUXSlider* slider);
    void UpdateCurveLabels();
    std::vector<TVUXSlider*> EffectSliders() const;
    bool Filling() const { return filling_ > 0; }

    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<TRUKProviderCoreHook> coreHook_;
    std::unique_ptr<TZOLVEqualizerDisplaySubClass> curve_;
    std::unique_ptr<TVUXHintWindow> hint_;
    TVUXTimer* tmValues_ = nullptr;
    Integer filling_ = 0;
    UnicodeString decibel_;
    UnicodeString hintShown_;
    float bands_[18] = {};
    float preamp_ = 0;
};

// Opens the window on the page (a new window on page 0 opens the page it was last closed on).
TZOLVDSPDialog* ShowDSPDialog(Integer page);
// The open window (nil when closed).
TZOLVDSPDialog* DSPDialog();
