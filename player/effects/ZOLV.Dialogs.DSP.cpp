/*
 * Builds the window whose four pages show and change the sound effects, the equalizer, the volume
 * levelling and the fading between tracks. The constructor creates the controls and then fills
 * them from the engine; only after that does it hook the core's messages. A user's change goes
 * from a control's event to the engine, and property messages coming back refill the controls
 * concerned. Filling raises the same events as the user does, so the fills share a counter, and
 * the handlers write nothing while it is above zero. One window exists at a time; closing frees
 * it, and the page it was on is remembered for the next opening.
 */
#include "player/effects/ZOLV.Dialogs.DSP.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Menus.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/effects/ZOLV.Dialogs.Equalizer.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.Utils.h"

#include <cmath>

ZOLV_CLASS_IMPL(TZOLVDSPDialog)

namespace {

// The number of equalizer sliders built, and the bound for band indexes, which run from 0 to 17.
// The loops index bands_ and tsEqBands with it, so both need room for that many.
constexpr Integer kBands = 18;
// The upper limits of the time boxes on the cross-mixing page. The fade limit also comes back as
// the limit of seCB8 whenever CB6 is unchecked.
constexpr Integer kMaxFadeTime = 30000;
constexpr Integer kMaxPauseTime = 300000;

// Set by ShowDSPDialog and cleared by the window's own destructor, so it is null again once a
// closed window has been freed.
TZOLVDSPDialog* gDSPDialog = nullptr;
// The page the window was on when it last closed (this run of the program only).
Integer gDSPDialogLastPage = 0;

TJEBPlayer& ThePlayer() {
    return PlaybackController()->Player();
}

// The value a slider position (0..100) stands for, and back.
double EffectFromPercent(Cardinal property, double p) {
    switch (property) {
    case zolvfx::Balance:
        return PercentToBalance(float(p));
    case zolvfx::Enhancer:
        return PercentToEnhancer(float(p));
    case zolvfx::Pitch:
        return PercentToPitch(float(p));
    case zolvfx::Speed:
        return PercentToSpeed(float(p));
    case zolvfx::Tempo:
        return PercentToTempo(float(p));
    case zolvfx::TrueBass:
        return PercentToTrueBass(float(p));
    // Echo, reverb, flanger and chorus have no scale of their own: position 40 stands for 0.4.
    default:
        return p / 100;
    }
}

// The reverse of EffectFromPercent, so a property given its own case in one needs it in the other
// too. The result can have a fraction or lie outside 0..100; PercentPosition deals with both.
double EffectToPercent(Cardinal property, double v) {
    switch (property) {
    case zolvfx::Balance:
        return BalanceToPercent(float(v));
    case zolvfx::Enhancer:
        return EnhancerToPercent(float(v));
    case zolvfx::Pitch:
        return PitchToPercent(float(v));
    case zolvfx::Speed:
        return SpeedToPercent(float(v));
    case zolvfx::Tempo:
        return TempoToPercent(float(v));
    case zolvfx::TrueBass:
        return TrueBassToPercent(float(v));
    default:
        return v * 100;
    }
}

// FillEffects passes this to CorePropertyGetValue along with the property. Enhancer, speed and
// tempo rest at 1, the remaining effects at 0.
float EffectDefault(Cardinal property) {
    switch (property) {
    case zolvfx::Enhancer:
    case zolvfx::Speed:
    case zolvfx::Tempo:
        return 1;
    default:
        return 0;
    }
}

// What goes over the wire: two decimals.
float Round2(double v) {
    // Halves round away from zero: 0.987 becomes 0.99 and -1.256 becomes -1.26. SliderText rounds
    // effect values the same way, so a hint shows the value that is written.
    return float(std::round(v * 100) / 100);
}

Integer PercentPosition(double percent) {
    // Infinity and NaN are caught first, because lround has no defined result for them; they put
    // the thumb in the middle. Other values are rounded and held to the slider's range: 28.6 gives
    // 29, 104 gives 100 and -3 gives 0.
    return std::isfinite(percent) ? Integer(std::clamp(std::lround(percent), 0L, 100L)) : 50;
}

template <class T> T* Make(TComponent* owner, TWinControl* parent, const char16_t* name, const TRect& r) {
    return vuxNewControl<T>(owner, parent, name, r);
}

} // namespace

// The drawing area of the curve editor: three dotted guide lines, then the curve.
class TZOLVDSPCurveBox : public TGraphicControl {
public:
    // The curve object is borrowed: the dialog owns it and creates it before this box.
    TZOLVDSPCurveBox(TComponent* owner, TZOLVEqualizerDisplaySubClass* curve)
        : TGraphicControl(owner), curve_(curve) {}

protected:
    void Paint() override {
        TCanvas* canvas = Canvas();
        const TSize size(Width(), Height());
        // The size is passed on before the indent and the content height are read, so that the
        // guide lines are placed for the box as it is now. With an indent of 4 and a content
        // height of 76 they lie at 42, 4 and 80.
        curve_->SetSize(size);
        const Integer top = curve_->Indent(), bottom = curve_->Indent() + curve_->GetContentHeight();
        canvas->Pen()->SetStyle(psDot);
        canvas->Pen()->SetColor(TColor(0xDBDBDB));
        for (const Integer y : {(top + bottom) / 2, top, bottom}) {
            canvas->MoveTo(0, y);
            canvas->LineTo(size.cx, y);
        }
        // The curve is painted last so that it lies over the guide lines.
        curve_->Paint(canvas->Handle(), size);
    }
    // The box has no editing logic of its own. It hands the mouse to the curve object, and the
    // dialog's BandLevelSet is where a level from the curve goes on to the engine.
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TGraphicControl::MouseDown(button, shift, x, y);
        curve_->MouseDown(button, shift, x, y);
    }
    void MouseMove(TShiftState shift, Integer x, Integer y) override {
        TGraphicControl::MouseMove(shift, x, y);
        curve_->MouseMove(shift, x, y);
    }
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TGraphicControl::MouseUp(button, shift, x, y);
        curve_->MouseUp(button, shift, x, y);
        Invalidate();
    }

private:
    TZOLVEqualizerDisplaySubClass* curve_;
};

// The window's place among the core's hooks and the DSP manager's listeners.
class TZOLVDSPDialog::Hooks final : public TVUXUnknownObject,
                                    public IZOLVMessageHook,
                                    public IZOLVDSPPluginManagerListener {
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVMessageHook, IZOLVDSPPluginManagerListener)
public:
    // Keeps a plain pointer to the dialog, so the dialog must take this object off both lists
    // before it goes. Its destructor does that.
    explicit Hooks(TZOLVDSPDialog* dialog) : dialog_(dialog) {}
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        dialog_->CoreMessage(message, param1, param2, result);
    }
    // A change of the active plug-in only moves the selection, while a change of the items
    // rebuilds the list, which ends by selecting the active one again.
    void ActiveItemChanged() override { dialog_->SelectActiveDSP(); }
    void ItemsChanged() override { dialog_->FillDSPList(); }

private:
    TZOLVDSPDialog* dialog_;
};

// ---- Construction ----

TZOLVDSPDialog::TZOLVDSPDialog(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"DSPDialog");
    SetCaption(u"DSP Manager");
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    SetClientWidth(600);
    SetClientHeight(400);
    // Needed before the fills below, because the slider hints and the curve's labels append it.
    decibel_ = LangGet(u"MSG", u"141", u"dB");

    // Must exist before CreateEqualizerPage, which hands it to the curve box. The dialog passes
    // itself in as the source of the band and preamp levels.
    curve_ = std::make_unique<TZOLVEqualizerDisplaySubClass>(this);
    curve_->ColorPreamp = TColor(0x000080);

    pcPages = Make<TVUXPageControl>(this, this, u"pcPages", TRect(8, 8, 592, 360));
    const char16_t* captions[] = {u"Effects", u"Equalizer", u"Volume", u"Cross-mixing"};
    const char16_t* names[] = {u"tsEffects", u"tsEqualizer", u"tsVolume", u"tsCrossMixing"};
    // Both tables are read by page index, so they need an entry for each page, in the order of the
    // pg constants used below.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = pcPages->AddPage(captions[i]);
        pages[i]->SetName(names[i]);
        pages[i]->SetPageCaption(captions[i]);
    }
    CreateEffectsPage(pages[pgEffects]);
    CreateEqualizerPage(pages[pgEqualizer]);
    CreateVolumePage(pages[pgVolume]);
    CreateCrossMixingPage(pages[pgCrossMixing]);
    CreateBottom();
    // Connected only after CreateBottom, since PageChanged uses the Presets button that is made
    // there.
    pcPages->OnTabChanged = TVUXTabsActiveChangeEvent(this, &TZOLVDSPDialog::PageChanged);

    tmValues_ = rtl::New<TVUXTimer>(static_cast<TComponent*>(this));
    tmValues_->SetInterval(500);
    tmValues_->SetOnTimer(TNotifyEvent(this, &TZOLVDSPDialog::ValueTimer));

    hooks_ = std::make_unique<Hooks>(this);
    DSPPluginManager()->ListenerAdd(hooks_.get());
    // The fills come after all the pages and the bottom row are built, and before the core hook is
    // set, so that no core message can ask for a refill of controls that do not exist yet.
    FillCrossMixing();
    FillSwitches();
    FillVolumePage();
    FillEffects();
    FillBands();
    FillPreamp();
    FillDSPList();
    FillEqualizerSwitch();
    coreHook_ = std::make_unique<TRUKProviderCoreHook>(static_cast<IZOLVMessageHook*>(hooks_.get()));
    coreHook_->Hook();
    // Called by hand so that the Presets button is right for the first page, whether or not
    // building the pages raised the event.
    PageChanged(pcPages, pcPages->ActiveIndex());
    OnClose = TCloseEvent(this, &TZOLVDSPDialog::FormClose);
}

TZOLVDSPDialog::~TZOLVDSPDialog() {
    // Read here while the page control still exists; the destruction of the form takes its
    // controls along.
    gDSPDialogLastPage = ActivePage();
    if (gDSPDialog == this) gDSPDialog = nullptr;
    // Both registrations end while hooks_ is still alive, as the core and the plug-in manager hold
    // pointers to it. The manager may not exist at this point, hence the test.
    if (coreHook_) coreHook_->Unhook();
    if (TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists()) dsp->ListenerRemove(hooks_.get());
}

void TZOLVDSPDialog::CreateEffectsPage(TVUXPageControlPage* page) {
    // Holds the address of each slider member, so that the loop below can build a slider and store
    // it in its field. A new effect needs a line here and a place in EffectSliders.
    struct Row {
        TVUXSlider** slider;
        const char16_t* name;
        const char16_t* label;
        const char16_t* caption;
        Cardinal property;
    };
    const Row rows[] = {{&tsEcho, u"tsEcho", u"lbEcho", u"Echo", zolvfx::Echo},
                        {&tsReverb, u"tsReverb", u"lbReverb", u"Reverb", zolvfx::Reverb},
                        {&tsFlanger, u"tsFlanger", u"lbFlanger", u"Flanger", zolvfx::Flanger},
                        {&tsChorus, u"tsChorus", u"lbChorus", u"Chorus", zolvfx::Chorus},
                        {&tsEnhancer, u"tsEnhancer", u"lbEnhancer", u"Enhancer", zolvfx::Enhancer},
                        {&tsTrueBass, u"tsTrueBass", u"lbTrueBass", u"True Bass", zolvfx::TrueBass},
                        {&tsRate, u"tsRate", u"lbSpeed", u"Rate", zolvfx::Speed},
                        {&tsTempo, u"tsTempo", u"lbTempo", u"Tempo", zolvfx::Tempo},
                        {&tsPitch, u"tsPitch", u"lbPitch", u"Pitch", zolvfx::Pitch}};
    // Rows are 30 apart: the first starts at 10 and the ninth at 10 + 8 * 30 = 250.
    Integer y = 10;
    for (const Row& r : rows) {
        Make<TVUXLabel>(this, page, r.label, TRect(10, y + 2, 95, y + 18))->SetCaption(r.caption);
        TVUXSlider* s = Make<TVUXSlider>(this, page, r.name, TRect(100, y, 320, y + 22));
        s->SetOrientation(stHorizontal);
        s->Options()->SetMarkVisible(false);
        // The tag carries the property id. EffectSliderChange, FillEffects and SliderText find the
        // property through it, which lets one handler serve every effect slider.
        s->SetTag(Integer(r.property));
        s->SetShowHint(true);
        s->OnChange = TNotifyEvent(this, &TZOLVDSPDialog::EffectSliderChange);
        s->OnMoving = TVUXSliderMovingEvent(this, &TZOLVDSPDialog::SliderMoving);
        *r.slider = s;
        y += 30;
    }
    // Tempo 1.0 and no pitch shift are where the magnets hold the thumbs.
    for (auto [slider, at] : {std::pair{tsTempo, 29}, std::pair{tsPitch, 50}}) {
        slider->Options()->SetMagnetActive(true);
        slider->Options()->SetMagnetValue(at);
        slider->Options()->SetValueDefault(at);
    }
    // Rate gets a default position but no magnet, so its thumb can rest right beside the middle.
    tsRate->Options()->SetValueDefault(50);

    gbBalance = Make<TVUXGroupBox>(this, page, u"gbBalance", TRect(340, 5, 570, 70));
    gbBalance->SetCaption(u"Balance");
    tsBalance = Make<TVUXSlider>(this, gbBalance, u"tsBalance", TRect(10, 24, 220, 50));
    tsBalance->SetOrientation(stHorizontal);
    tsBalance->Options()->SetMarkVisible(false);
    // With the property in its tag, the balance slider shares the handlers of the sliders on the
    // left although it sits in a box of its own.
    tsBalance->SetTag(Integer(zolvfx::Balance));
    tsBalance->SetShowHint(true);
    tsBalance->Options()->SetMagnetActive(true);
    tsBalance->Options()->SetMagnetValue(50);
    tsBalance->Options()->SetValueDefault(50);
    tsBalance->OnChange = TNotifyEvent(this, &TZOLVDSPDialog::EffectSliderChange);
    tsBalance->OnMoving = TVUXSliderMovingEvent(this, &TZOLVDSPDialog::SliderMoving);
    tsBalance->OnDrawBackground = TVUXCustomDrawEvent(this, &TZOLVDSPDialog::BalanceDrawTrack);

    // Takes the member pointer by reference and stores the new box in it. SwitchClick compares the
    // sender with these members to learn which switch was clicked.
    auto check = [&](TVUXCheckBox*& box, const char16_t* name, const char16_t* caption, Integer top) {
        box = Make<TVUXCheckBox>(this, page, name, TRect(340, top, 570, top + 20));
        box->SetCaption(caption);
        box->OnClick = TNotifyEvent(this, &TZOLVDSPDialog::SwitchClick);
    };
    check(CB1, u"CB1", u"Voice remover", 80);
    check(CB3, u"CB3", u"Fade on play and pause", 104);
    check(CB4, u"CB4", u"Smooth seeking", 128);
    check(CB5, u"CB5", u"Smooth volume change", 152);

    Make<TVUXLabel>(this, page, u"lbDSPPlugin", TRect(340, 190, 570, 206))->SetCaption(u"DSP plug-in:");
    cbDSPPlugins = Make<TVUXComboBox>(this, page, u"cbDSPPlugins", TRect(340, 210, 480, 234));
    cbDSPPlugins->SetMode(cbmList);
    cbDSPPlugins->OnSelect = TNotifyEvent(this, &TZOLVDSPDialog::DSPSelect);
    btnDSPConfigure = Make<TVUXButton>(this, page, u"btnDSPConfigure", TRect(486, 210, 570, 234));
    btnDSPConfigure->SetCaption(u"Configure");
    btnDSPConfigure->OnClick = TNotifyEvent(this, &TZOLVDSPDialog::DSPConfigureClick);
}

void TZOLVDSPDialog::CreateEqualizerPage(TVUXPageControlPage* page) {
    cbEqSwitch = Make<TVUXCheckBox>(this, page, u"cbEqSwitch", TRect(10, 5, 250, 25));
    cbEqSwitch->SetCaption(u"Equalizer on");
    cbEqSwitch->OnClick = TNotifyEvent(this, &TZOLVDSPDialog::EqSwitchClick);

    constexpr Integer top = 48, height = 150, left = 90, step = 24;
    // Builds what the preamp and the bands have in common. OnChange is left to the caller because
    // the two write to different places: the preamp to a property, a band to its index.
    auto vertical = [&](const UnicodeString& name, Integer x) {
        TVUXSlider* s = Make<TVUXSlider>(this, page, name.c_str(), TRect(x, top, x + 20, top + height));
        s->SetOrientation(stVertical);
        s->Options()->SetMarkVisible(false);
        // +15 dB at the top.
        s->Options()->SetInverseVertical(true);
        s->Options()->SetMagnetActive(true);
        s->Options()->SetMagnetValue(50);
        s->Options()->SetValueDefault(50);
        s->SetShowHint(true);
        s->OnMoving = TVUXSliderMovingEvent(this, &TZOLVDSPDialog::SliderMoving);
        return s;
    };
    tsPreamp = vertical(u"tsPreamp", 14);
    tsPreamp->OnChange = TNotifyEvent(this, &TZOLVDSPDialog::PreampSliderChange);
    Make<TVUXLabel>(this, page, u"lbPreamp", TRect(0, top + height + 2, 48, top + height + 18))
        ->SetCaption(u"Preamp");
    Make<TVUXLabel>(this, page, u"lbPlus15", TRect(52, top, 86, top + 16))->SetCaption(u"+15");
    Make<TVUXLabel>(this, page, u"lbMinus15", TRect(52, top + height - 16, 86, top + height))
        ->SetCaption(u"-15");
    for (Integer i = 0; i < kBands; ++i) {
        // Band 0 starts at 90 and band 17 at 90 + 17 * 24 = 498. The sliders are 20 wide, which
        // leaves a gap of 4 between neighbours.
        const Integer x = left + i * step;
        // The number is padded to two digits: index 0 gives tsEqBand01 and index 9 gives
        // tsEqBand10.
        TVUXSlider* s = vertical(u"tsEqBand" + UnicodeString(i < 9 ? u"0" : u"") + IntToStr(i + 1), x);
        // Here the tag is the band's index from 0, not a property id as on the effects page.
        // SliderText therefore has to recognise these sliders before it reads a tag.
        s->SetTag(i);
        s->OnChange = TNotifyEvent(this, &TZOLVDSPDialog::BandSliderChange);
        tsEqBands[std::size_t(i)] = s;
        // The band's centre frequency: the even bands above, the odd ones below.
        const bool above = i % 2 == 0;
        const Integer y = above ? top - 17 : top + height + 2;
        // A label is 44 wide but the bands are only 24 apart, so labels in a single row would
        // overlap. With two rows, the neighbours in a row are 48 apart.
        TVUXLabel* label = Make<TVUXLabel>(this, page, (u"lbEqFreq" + IntToStr(i + 1)).c_str(),
                                           TRect(x - 12, y, x + 32, y + 15));
        label->SetCaption(SoundOutEqBandFreqString(i));
        label->SetAlignment(taCenter);
        label->SetTransparent(true);
        // Never lets the size fall below 1, even when the form's own font is that small.
        label->Font()->SetSize(std::max(1, Font()->Size() - 1));
        label->Font()->SetColor(TColor(0));
    }
    // The curve spans exactly the width of the sliders above it, from the left edge of the first
    // at 90 to the right edge of the last at 498 + 20 = 518. It starts at 48 + 150 + 22 = 220.
    const Integer curveTop = top + height + 22, curveRight = left + (kBands - 1) * step + 20;
    // Created without Make, because its constructor takes the curve object as well as the owner.
    // Name, parent and bounds are therefore set by hand.
    pbCurve = rtl::New<TZOLVDSPCurveBox>(static_cast<TComponent*>(this), curve_.get());
    pbCurve->SetName(u"pbCurve");
    pbCurve->SetParent(page);
    pbCurve->SetBoundsRect(TRect(left, curveTop, curveRight, curveTop + 84));
    lbCurveTop =
        Make<TVUXLabel>(this, page, u"lbCurveTop", TRect(curveRight + 6, curveTop, 575, curveTop + 16));
    // The middle label covers 34 to 50 of the box's 84, so its centre at 42 matches the height of
    // the middle guide line.
    lbCurveMiddle = Make<TVUXLabel>(this, page, u"lbCurveMiddle",
                                    TRect(curveRight + 6, curveTop + 34, 575, curveTop + 50));
    lbCurveBottom = Make<TVUXLabel>(this, page, u"lbCurveBottom",
                                    TRect(curveRight + 6, curveTop + 68, 575, curveTop + 84));
}

namespace {
TVUXSpinEdit* MakeSpin(TComponent* owner, TWinControl* parent, const char16_t* name, const TRect& r,
                       double min, double max, double step, bool decibels) {
    TVUXSpinEdit* e = Make<TVUXSpinEdit>(owner, parent, name, r);
    TVUXSpinEditOptionsValue* o = e->OptionsValue();
    // One flag settles the type of the value, the limits and the step together, so that they
    // agree: decibel boxes work in floating point, time boxes in whole numbers. A step of 0.25
    // would become 0 in an integer box.
    o->SetValueType(decibels ? evtFloat : evtInteger);
    o->SetMinValue(decibels ? Variant(min) : Variant(Integer(min)));
    o->SetMaxValue(decibels ? Variant(max) : Variant(Integer(max)));
    o->SetIncCount(decibels ? Variant(step) : Variant(Integer(step)));
    o->SetAssignedValues({seavIncCount, seavMaxValue, seavMinValue});
    if (decibels) o->SetDisplayFormat(u"%s " + LangGet(u"MSG", u"141", u"dB"));
    return e;
}
} // namespace

void TZOLVDSPDialog::CreateVolumePage(TVUXPageControlPage* page) {
    // Every control on this page raises the same event. VolumePageChange reads the whole page
    // again and looks at the sender only to order the two preamp limits.
    const TNotifyEvent change(this, &TZOLVDSPDialog::VolumePageChange);
    auto label = [&](TWinControl* parent, const char16_t* name, const char16_t* caption, Integer x,
                     Integer y) {
        Make<TVUXLabel>(this, parent, name, TRect(x, y + 4, x + 150, y + 20))->SetCaption(caption);
    };
    gbNormalizer = Make<TVUXGroupBox>(this, page, u"gbNormalizer", TRect(10, 5, 570, 120));
    gbNormalizer->SetCaption(u"Normalization");
    // The check box in the group's caption is the switch of the normalizer itself; the replay gain
    // group further down works the same way.
    gbNormalizer->SetCheckBoxMode(msgcbNormal);
    gbNormalizer->OnCheckBoxStateChanged = change;
    label(gbNormalizer, u"lbNormTarget", u"Target level:", 12, 26);
    seNormTarget = MakeSpin(this, gbNormalizer, u"seNormTarget", TRect(170, 26, 290, 50), -25, 0, 0.25, true);
    label(gbNormalizer, u"lbNormMax", u"Maximum preamp:", 12, 54);
    seNormMax = MakeSpin(this, gbNormalizer, u"seNormMax", TRect(170, 54, 290, 78), -25, 10, 0.25, true);
    label(gbNormalizer, u"lbNormMin", u"Minimum preamp:", 12, 82);
    seNormMin = MakeSpin(this, gbNormalizer, u"seNormMin", TRect(170, 82, 290, 106), -25, 10, 0.25, true);
    for (TVUXSpinEdit* e : {seNormTarget, seNormMax, seNormMin})
        e->OnChange = change;
    lbNormValue = Make<TVUXLabel>(this, gbNormalizer, u"lbNormValue", TRect(310, 30, 550, 46));

    gbReplayGain = Make<TVUXGroupBox>(this, page, u"gbReplayGain", TRect(10, 128, 570, 290));
    gbReplayGain->SetCaption(u"Replay Gain");
    gbReplayGain->SetCheckBoxMode(msgcbNormal);
    gbReplayGain->OnCheckBoxStateChanged = change;
    R2 = Make<TVUXCheckBox>(this, gbReplayGain, u"R2", TRect(12, 26, 300, 46));
    R2->SetCaption(u"Use the gains stored in the tags");
    R3 = Make<TVUXCheckBox>(this, gbReplayGain, u"R3", TRect(12, 50, 300, 70));
    R3->SetCaption(u"Analyze files without gains while playing");
    for (TVUXCheckBox* box : {R2, R3})
        box->OnClick = change;
    label(gbReplayGain, u"lbRGSource", u"Gain of the:", 12, 76);
    cbRGSource = Make<TVUXComboBox>(this, gbReplayGain, u"cbRGSource", TRect(170, 76, 290, 100));
    cbRGSource->SetMode(cbmList);
    // The order matters: FillVolumePage and VolumePageChange treat index 1 as the album gain and
    // anything else as the track gain.
    cbRGSource->AddItem(u"Track");
    cbRGSource->AddItem(u"Album");
    cbRGSource->OnSelect = change;
    label(gbReplayGain, u"lbRGDefault", u"Without a gain:", 12, 104);
    seRGDefault =
        MakeSpin(this, gbReplayGain, u"seRGDefault", TRect(170, 104, 290, 128), -25, 10, 0.25, true);
    label(gbReplayGain, u"lbRGPreamp", u"Preamp:", 12, 132);
    seRGPreamp = MakeSpin(this, gbReplayGain, u"seRGPreamp", TRect(170, 132, 290, 156), -20, 20, 0.25, true);
    for (TVUXSpinEdit* e : {seRGDefault, seRGPreamp})
        e->OnChange = change;
    lbRGValue = Make<TVUXLabel>(this, gbReplayGain, u"lbRGValue", TRect(310, 30, 550, 46));
}

void TZOLVDSPDialog::CreateCrossMixingPage(TVUXPageControlPage* page) {
    const TNotifyEvent change(this, &TZOLVDSPDialog::CrossMixingChange);
    auto check = [&](TWinControl* parent, TVUXCheckBox*& box, const char16_t* name, const char16_t* caption,
                     Integer y) {
        box = Make<TVUXCheckBox>(this, parent, name, TRect(12, y, 150, y + 20));
        box->SetCaption(caption);
        box->OnClick = change;
    };
    // The boxes hold whole numbers from 1 up to the given limit, in steps of 100. The event is
    // connected after MakeSpin has set the limits, so setting them does not reach the handler.
    auto time = [&](TWinControl* parent, const char16_t* name, Integer y, Integer max) {
        TVUXSpinEdit* e = MakeSpin(this, parent, name, TRect(156, y - 2, 256, y + 22), 1, max, 100, false);
        e->OnChange = change;
        return e;
    };
    gbManual = Make<TVUXGroupBox>(this, page, u"gbManual", TRect(10, 5, 285, 150));
    gbManual->SetCaption(u"On user actions");
    gbManual->SetCheckBoxMode(msgcbNormal);
    gbManual->OnCheckBoxStateChanged = change;
    check(gbManual, CB6, u"CB6", u"Cross-mixing", 30);
    seCB6 = time(gbManual, u"seCB6", 30, kMaxFadeTime);
    check(gbManual, CB8, u"CB8", u"Fade-out", 60);
    seCB8 = time(gbManual, u"seCB8", 60, kMaxFadeTime);
    check(gbManual, CB7, u"CB7", u"Fade-in", 90);
    seCB7 = time(gbManual, u"seCB7", 90, kMaxFadeTime);

    gbAuto = Make<TVUXGroupBox>(this, page, u"gbAuto", TRect(295, 5, 570, 240));
    gbAuto->SetCaption(u"On track changes");
    gbAuto->SetCheckBoxMode(msgcbNormal);
    gbAuto->OnCheckBoxStateChanged = change;
    auto radio = [&](TVUXRadioBox*& box, const char16_t* name, const char16_t* caption, Integer y) {
        box = Make<TVUXRadioBox>(this, gbAuto, name, TRect(12, y, 150, y + 20));
        box->SetCaption(caption);
        box->OnClick = change;
    };
    radio(RB1, u"RB1", u"None", 30);
    radio(RB2, u"RB2", u"Pause", 60);
    // The pause has a limit ten times that of the fades, 300000 against 30000.
    seRB2 = time(gbAuto, u"seRB2", 60, kMaxPauseTime);
    radio(RB3, u"RB3", u"Cross-mixing", 90);
    seRB3 = time(gbAuto, u"seRB3", 90, kMaxFadeTime);
    check(gbAuto, CB9, u"CB9", u"Fade-in", 130);
    seCB9 = time(gbAuto, u"seCB9", 130, kMaxFadeTime);
    check(gbAuto, CB10, u"CB10", u"Fade-out", 160);
    seCB10 = time(gbAuto, u"seCB10", 160, kMaxFadeTime);
}

void TZOLVDSPDialog::CreateBottom() {
    // The buttons belong to the form and not to a page, so they stay in view when the page
    // changes. Reset then acts on whichever page is active.
    btnReset = Make<TVUXButton>(this, this, u"btnReset", TRect(8, 366, 108, 392));
    btnReset->SetCaption(u"Reset");
    btnReset->OnClick = TNotifyEvent(this, &TZOLVDSPDialog::ResetClick);

    pmPresets = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmPresets->SetName(u"pmPresets");
    // The items share one click handler. The pointer is returned so that the caller can keep it,
    // as the handler tells the items apart by it.
    auto item = [this](const char16_t* name, const char16_t* caption) {
        auto* m = rtl::New<TMenuItem>(static_cast<TComponent*>(this));
        m->SetName(name);
        m->SetCaption(caption);
        m->OnClick = TNotifyEvent(this, &TZOLVDSPDialog::PresetsMenuClick);
        pmPresets->Items()->Add(m);
        return m;
    };
    miLoadPreset = item(u"miLoadPreset", u"Load Preset...");
    miSavePreset = item(u"miSavePreset", u"Save Preset...");
    TMenuItemHelper::AddSeparator(pmPresets->Items());
    miAutoLoadPresets = item(u"miAutoLoadPresets", u"Automatic Presets");
    pmPresets->OnPopup = TNotifyEvent(this, &TZOLVDSPDialog::PresetsMenuPopup);

    btnPresets = Make<TVUXButton>(this, this, u"btnPresets", TRect(116, 366, 256, 392));
    btnPresets->SetCaption(u"Presets");
    btnPresets->SetKind(sbkDropDown);
    btnPresets->SetDropDownMenu(pmPresets);

    btnClose = Make<TVUXButton>(this, this, u"btnClose", TRect(492, 366, 592, 392));
    btnClose->SetCaption(u"Close");
    btnClose->OnClick = TNotifyEvent(this, &TZOLVDSPDialog::CloseClick);
}

// ---- Showing and closing ----

TZOLVDSPDialog* DSPDialog() {
    return gDSPDialog;
}

// Page 0 has two meanings. When the window is first created it stands for the page last used:
// closed on page 2, the window comes back on page 2. When the window is already open, 0 really
// goes to the first page. Other numbers are taken as they are in both cases.
TZOLVDSPDialog* ShowDSPDialog(Integer page) {
    if (!gDSPDialog) {
        gDSPDialog = rtl::New<TZOLVDSPDialog>(static_cast<TComponent*>(Application->MainForm()));
        if (page == 0) page = gDSPDialogLastPage;
    }
    gDSPDialog->ShowPage(page);
    return gDSPDialog;
}

void TZOLVDSPDialog::ShowPage(Integer page) {
    // A number outside the pages leaves the current page in place.
    if (page >= 0 && page < Integer(pages.size())) pcPages->SetActivePage(pages[std::size_t(page)]);
    // Called directly so that the Presets button is right even if setting the page raised no
    // event, for instance because that page was already active.
    PageChanged(pcPages, pcPages->ActiveIndex());
    Show();
    MakeFullyVisible();
    tmValues_->SetEnabled(true);
    // Fills the two live values at once instead of leaving old ones until the timer's next tick.
    UpdateValueLabels();
}

Integer TZOLVDSPDialog::ActivePage() const {
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pcPages->GetActivePage() == pages[i]) return Integer(i);
    // Also the answer when no page is active, so callers can use the result as a valid index
    // without a check.
    return 0;
}

void TZOLVDSPDialog::PageChanged(TObject*, Integer) {
    // The presets belong to the equalizer.
    btnPresets->SetVisible(ActivePage() == pgEqualizer);
}

void TZOLVDSPDialog::FormClose(TObject*, TCloseAction& action) {
    // The hint is a window of its own without an owner, so it is hidden here and not left standing
    // until the form is freed.
    if (hint_) hint_->Hide();
    // Closing destroys the form, and its destructor then resets the shared pointer. A pointer
    // obtained from ShowDSPDialog must not be used after that.
    action = caFree;
}

void TZOLVDSPDialog::PresetsMenuPopup(TObject*) {
    // The mark is read afresh each time the menu opens, so the click handler has only the setting
    // to flip and leaves the mark alone.
    miAutoLoadPresets->SetChecked(PlaybackController()->EqualizerInfo().AutoLoad);
}

void TZOLVDSPDialog::PresetsMenuClick(TObject* sender) {
    if (sender == miLoadPreset) {
        ShowEqualizerPresets(this);
    } else if (sender == miSavePreset) {
        SaveEqualizerPreset(this);
    } else if (sender == miAutoLoadPresets) {
        TZOLVPlaybackControllerEqualizerInfo& eq = PlaybackController()->EqualizerInfo();
        eq.AutoLoad = !eq.AutoLoad;
    }
}

void TZOLVDSPDialog::CloseClick(TObject*) {
    Close();
}

void TZOLVDSPDialog::LangChange() {
    TVUXLocalizableForm::LangChange();
    // The new unit has to be in place before the refills, because they write it into the hints and
    // into the curve's labels.
    decibel_ = LangGet(u"MSG", u"141", u"dB");
    FillBands();
    FillPreamp();
    FillEffects();
}

// ---- Filling from the engine ----

namespace {
// Counts a fill, so that the controls' change events do not write back.
struct FillScope {
    Integer& count;
    // This is a count and not a flag because fills nest. FillDSPList raises it to 1 and
    // SelectActiveDSP to 2; when the inner one ends it is back at 1 and the handlers still hold
    // off. The destructor lowers it on any way out of the fill.
    explicit FillScope(Integer& c) : count(c) { ++count; }
    ~FillScope() { --count; }
};
} // namespace

// Includes the balance slider, so FillEffects handles it like the others. Each slider listed here
// must carry a property id in its tag.
std::vector<TVUXSlider*> TZOLVDSPDialog::EffectSliders() const {
    return {tsEcho,     tsReverb, tsFlanger, tsChorus, tsEnhancer,
            tsTrueBass, tsRate,   tsTempo,   tsPitch,  tsBalance};
}

void TZOLVDSPDialog::FillEffects() {
    FillScope scope(filling_);
    for (TVUXSlider* s : EffectSliders()) {
        const Cardinal property = Cardinal(s->Tag());
        const float value = CorePropertyGetValue(property, EffectDefault(property));
        s->SetPosition(PercentPosition(EffectToPercent(property, value)));
        // Set directly, since a position that stays the same may raise no change event while the
        // text still has to change, as after a switch of language.
        s->SetHint(SliderText(s));
    }
}

void TZOLVDSPDialog::FillSwitches() {
    FillScope scope(filling_);
    TJEBPlayer& player = ThePlayer();
    CB1->SetChecked(player.DSPManager().VoiceRemover()->Active());
    CB3->SetChecked(player.Settings().FadingOnPlayPause());
    CB4->SetChecked(player.Settings().SmoothSeeking());
    CB5->SetChecked(player.VolumeSettings().SmoothVolumeChange());
}

void TZOLVDSPDialog::FillBands() {
    FillScope scope(filling_);
    for (Integer i = 0; i < kBands; ++i) {
        // The exact level is kept beside the slider, whose position is rounded to a whole percent.
        // BandLevelGet gives the curve this unrounded value, which is why the curve is redrawn at
        // the end.
        bands_[i] = CorePropertyEqualizerGetBandValue(i);
        TVUXSlider* s = tsEqBands[std::size_t(i)];
        s->SetPosition(PercentPosition(SoundOutEqBandToPercent(bands_[i])));
        s->SetHint(SliderText(s));
    }
    pbCurve->Invalidate();
}

void TZOLVDSPDialog::FillPreamp() {
    FillScope scope(filling_);
    preamp_ = CorePropertyGetValue(zolvfx::Preamp, 0.0f);
    // The preamp uses the same decibel scale as the bands, so the same conversion serves both.
    tsPreamp->SetPosition(PercentPosition(SoundOutEqBandToPercent(preamp_)));
    tsPreamp->SetHint(SliderText(tsPreamp));
    UpdateCurveLabels();
    pbCurve->Invalidate();
}

// The labels move with the preamp: at 3 dB they read 18.0, 3.0 and -12.0. This is why FillPreamp
// calls it after storing the new value.
void TZOLVDSPDialog::UpdateCurveLabels() {
    auto text = [this](double dB) { return zolvfx::Fixed(u"0.0", dB) + u" " + decibel_; };
    lbCurveTop->SetCaption(text(preamp_ + 15));
    lbCurveMiddle->SetCaption(text(preamp_));
    lbCurveBottom->SetCaption(text(preamp_ - 15));
}

void TZOLVDSPDialog::FillEqualizerSwitch() {
    FillScope scope(filling_);
    cbEqSwitch->SetChecked(CorePropertyGetValue(zolvfx::EqualizerActive, 0) != 0);
}

void TZOLVDSPDialog::FillVolumePage() {
    FillScope scope(filling_);
    TJEBPlayer& player = ThePlayer();
    TJEBNormalizer* n = player.DSPManager().Normalizer();
    gbNormalizer->SetCheckBoxState(n->Active());
    seNormTarget->SetValue(double(n->VolumeTargetLevel()));
    seNormMax->SetValue(double(n->VolumePreampMax()));
    seNormMin->SetValue(double(n->VolumePreampMin()));
    const TJEBReplayGainOptions& rg = player.Settings().ReplayGain();
    gbReplayGain->SetCheckBoxState(rg.Active());
    R2->SetChecked(rg.Settings().Contains(rgmPredefined));
    R3->SetChecked(rg.Settings().Contains(rgmOnFly));
    cbRGSource->SetItemIndex(rg.Source() == rgsAlbum ? 1 : 0);
    // The choice of source counts only when replay gain is on and the stored gains are used.
    // VolumePageChange applies the same rule, so the two lines must stay alike.
    cbRGSource->SetEnabled(rg.Active() && R2->GetChecked());
    seRGDefault->SetValue(double(rg.Default()));
    seRGPreamp->SetValue(double(rg.Preamp()));
    UpdateValueLabels();
}

void TZOLVDSPDialog::FillCrossMixing() {
    FillScope scope(filling_);
    TJEBPlayerSettings& settings = ThePlayer().Settings();
    const TJEBStreamFadingOptions& manual = settings.Fading(sarManual);
    gbManual->SetCheckBoxState(manual.Enabled());
    CB6->SetChecked(manual.CrossMixing());
    CB7->SetChecked(manual.FadeIn());
    CB8->SetChecked(manual.FadeOut());
    seCB6->SetValue(Integer(manual.CrossMixingTime()));
    seCB7->SetValue(Integer(manual.FadeInTime()));
    seCB8->SetValue(Integer(manual.FadeOutTime()));
    const TJEBStreamFadingOptions& automatic = settings.Fading(sarAutomatic);
    gbAuto->SetCheckBoxState(automatic.Enabled());
    // The engine keeps cross-mixing and the pause as two settings, while the page offers one
    // choice of three. If both are on, cross-mixing is shown.
    if (automatic.CrossMixing())
        RB3->SetChecked(true);
    else if (settings.PauseBetweenTracks())
        RB2->SetChecked(true);
    else
        RB1->SetChecked(true);
    CB9->SetChecked(automatic.FadeIn());
    CB10->SetChecked(automatic.FadeOut());
    seRB3->SetValue(Integer(automatic.CrossMixingTime()));
    seCB9->SetValue(Integer(automatic.FadeInTime()));
    seCB10->SetValue(Integer(automatic.FadeOutTime()));
    seRB2->SetValue(Integer(settings.PauseBetweenTracksTime()));
    // Comes last because it works from the boxes' check marks and from the time in seCB6, which
    // have to be filled by then.
    UpdateCrossMixingEnabling();
}

void TZOLVDSPDialog::UpdateCrossMixingEnabling() {
    const bool manual = gbManual->GetCheckBoxState();
    CB6->SetEnabled(manual);
    CB7->SetEnabled(manual);
    CB8->SetEnabled(manual);
    // A time box needs both conditions: the group is on, and its own check box is checked. The
    // check boxes are therefore enabled or disabled first, and their state is read back here.
    seCB6->SetEnabled(CB6->Enabled() && CB6->GetChecked());
    seCB7->SetEnabled(CB7->Enabled() && CB7->GetChecked());
    seCB8->SetEnabled(CB8->Enabled() && CB8->GetChecked());
    // A fade-out longer than the mix would still sound after the next track took over.
    seCB8->OptionsValue()->SetMaxValue(CB6->GetChecked() ? seCB6->Value().AsInteger() : kMaxFadeTime);
    const bool automatic = gbAuto->GetCheckBoxState();
    // The list's type is spelled out because it mixes radio and check boxes; their common base
    // lets one loop handle both.
    for (TVUXCustomCheckBox* box : std::initializer_list<TVUXCustomCheckBox*>{RB1, RB2, RB3, CB9, CB10})
        box->SetEnabled(automatic);
    seRB3->SetEnabled(RB3->Enabled() && RB3->GetChecked());
    seRB2->SetEnabled(RB2->Enabled() && RB2->GetChecked());
    seCB9->SetEnabled(CB9->Enabled() && CB9->GetChecked());
    seCB10->SetEnabled(CB10->Enabled() && CB10->GetChecked());
}

void TZOLVDSPDialog::FillDSPList() {
    FillScope scope(filling_);
    TZOLVDSPPluginManager* dsp = DSPPluginManager();
    cbDSPPlugins->Items()->Clear();
    // "None" takes index 0, so plug-in i stands at i + 1, and DSPSelect subtracts the 1 again.
    // Each plug-in's row also carries its item, by which SelectActiveDSP finds it.
    cbDSPPlugins->AddItem(LangGet(u"MSG", u"5", u"None"));
    for (Integer i = 0; i < dsp->GetCount(); ++i)
        cbDSPPlugins->AddItem(dsp->GetItem(i)->DisplayName(), dsp->GetItem(i));
    // With "None" alone there is nothing to choose.
    cbDSPPlugins->SetEnabled(cbDSPPlugins->Count() > 1);
    SelectActiveDSP();
}

void TZOLVDSPDialog::SelectActiveDSP() {
    FillScope scope(filling_);
    TZOLVDSPPluginItem* active = DSPPluginManager()->Active();
    const Integer index = active ? cbDSPPlugins->IndexOfObject(active) : 0;
    // IndexOfObject may not find the active plug-in in the list; a negative index then falls back
    // to "None". The Configure button still goes by the plug-in and not by the row.
    cbDSPPlugins->SetItemIndex(index < 0 ? 0 : index);
    btnDSPConfigure->SetEnabled(active != nullptr);
}

void TZOLVDSPDialog::UpdateValueLabels() {
    TJEBPlayer& player = ThePlayer();
    auto text = [this](double dB) { return zolvfx::Fixed(u"0.00", dB) + u" " + decibel_; };
    lbNormValue->SetCaption(text(player.DSPManager().Normalizer()->GetVolumePreamp()));
    lbRGValue->SetCaption(text(player.StreamInfo().GetReplayGainValue()));
}

void TZOLVDSPDialog::ValueTimer(TObject*) {
    // The two labels are on the volume page only, so ticks on the other pages do no work.
    if (ActivePage() == pgVolume) UpdateValueLabels();
}

// ---- Following the engine ----

void TZOLVDSPDialog::CoreMessage(Cardinal message, Integer param1, void*, HRESULT&) {
    if (message != cmEventPropertyChanged) return;
    const Cardinal property = Cardinal(param1);
    // Relies on the effect ids forming one unbroken range from Balance to TrueBass. A change of
    // one effect refills all the effect sliders. That writes nothing back, as FillEffects holds
    // the counter.
    if (property >= zolvfx::Balance && property <= zolvfx::TrueBass)
        FillEffects();
    else if (property == zolvfx::Preamp)
        FillPreamp();
    else if (property == zolvfx::EqualizerActive)
        FillEqualizerSwitch();
    else if (property == zolvfx::EqualizerBand)
        FillBands();
}

// ---- Writing to the engine ----

void TZOLVDSPDialog::EffectSliderChange(TObject* sender) {
    auto* s = static_cast<TVUXSlider*>(static_cast<TComponent*>(sender));
    // The hint is renewed before the test below, so it follows the thumb during a fill as well.
    s->SetHint(SliderText(s));
    if (Filling()) return;
    const Cardinal property = Cardinal(s->Tag());
    // Position 37 of the echo slider is written as 0.37.
    CorePropertySetValue(property, Round2(EffectFromPercent(property, s->Position())));
}

void TZOLVDSPDialog::BandSliderChange(TObject* sender) {
    auto* s = static_cast<TVUXSlider*>(static_cast<TComponent*>(sender));
    s->SetHint(SliderText(s));
    if (Filling()) return;
    // The tag is the band's index, so the handler needs no search for the slider.
    CorePropertyEqualizerSetBandValue(s->Tag(), Round2(SoundOutPercentToEqBand(s->Position())));
}

void TZOLVDSPDialog::PreampSliderChange(TObject*) {
    tsPreamp->SetHint(SliderText(tsPreamp));
    if (Filling()) return;
    CorePropertySetValue(zolvfx::Preamp, Round2(SoundOutPercentToEqBand(tsPreamp->Position())));
}

void TZOLVDSPDialog::SwitchClick(TObject* sender) {
    if (Filling()) return;
    TJEBPlayer& player = ThePlayer();
    // Only the setting of the clicked box is written; the other three keep what the engine has.
    if (sender == CB1) player.DSPManager().VoiceRemover()->SetActive(CB1->GetChecked());
    if (sender == CB3) player.Settings().SetFadingOnPlayPause(CB3->GetChecked());
    if (sender == CB4) player.Settings().SetSmoothSeeking(CB4->GetChecked());
    if (sender == CB5) player.VolumeSettings().SetSmoothVolumeChange(CB5->GetChecked());
}

void TZOLVDSPDialog::EqSwitchClick(TObject*) {
    if (Filling()) return;
    CorePropertySetValue(zolvfx::EqualizerActive, Integer(cbEqSwitch->GetChecked() ? 1 : 0));
}

void TZOLVDSPDialog::DSPSelect(TObject*) {
    if (Filling()) return;
    TZOLVDSPPluginManager* dsp = DSPPluginManager();
    const Integer index = cbDSPPlugins->ItemIndex();
    // Row 3 means plug-in 2. Row 0, or no selection at all, passes null and so leaves no plug-in
    // active.
    dsp->SetActive(index > 0 ? dsp->GetItem(index - 1) : nullptr);
    // Asks the manager for the result instead of trusting the chosen row, so the button matches
    // what is really active.
    btnDSPConfigure->SetEnabled(dsp->Active() != nullptr);
}

void TZOLVDSPDialog::DSPConfigureClick(TObject*) {
    if (TZOLVDSPPluginItem* active = DSPPluginManager()->Active()) active->ShowSettings();
}

void TZOLVDSPDialog::VolumePageChange(TObject* sender) {
    // Stands before the test so that it also takes effect during a fill. It changes only a control
    // and writes nothing to the engine.
    cbRGSource->SetEnabled(gbReplayGain->GetCheckBoxState() && R2->GetChecked());
    if (Filling()) return;
    TJEBPlayer& player = ThePlayer();
    TJEBNormalizer* n = player.DSPManager().Normalizer();
    n->SetVolumeTargetLevel(float(seNormTarget->Value().AsDouble()));
    // The engine moves the other limit along when one passes it: the one the user changed goes
    // last, so that it wins (the other way round a maximum lowered below the minimum came back).
    const float max = float(seNormMax->Value().AsDouble()), min = float(seNormMin->Value().AsDouble());
    if (sender == seNormMin) {
        n->SetVolumePreampMax(max);
        n->SetVolumePreampMin(min);
    } else {
        n->SetVolumePreampMin(min);
        n->SetVolumePreampMax(max);
    }
    n->SetActive(gbNormalizer->GetCheckBoxState());
    TJEBReplayGainOptions& rg = player.Settings().ReplayGain();
    // Puts the five changes into one update. An added replay gain setting belongs between this
    // call and EndUpdate.
    rg.BeginUpdate();
    rg.SetActive(gbReplayGain->GetCheckBoxState());
    // Starts empty, so unchecking both boxes clears both modes in the engine.
    TJEBAnalysisReplayGainSettings bits;
    if (R2->GetChecked()) bits.Include(rgmPredefined);
    if (R3->GetChecked()) bits.Include(rgmOnFly);
    rg.SetSettings(bits);
    rg.SetSource(cbRGSource->ItemIndex() == 1 ? rgsAlbum : rgsTrack);
    rg.SetDefault(float(seRGDefault->Value().AsDouble()));
    rg.SetPreamp(float(seRGPreamp->Value().AsDouble()));
    rg.EndUpdate();
    // The engine keeps its own limits (the minimum follows a maximum set below it).
    FillVolumePage();
}

void TZOLVDSPDialog::CrossMixingChange(TObject*) {
    // Runs during fills too: it only enables controls and sets a limit, and the engine is written
    // after the test.
    UpdateCrossMixingEnabling();
    if (Filling()) return;
    TJEBPlayerSettings& settings = ThePlayer().Settings();
    TJEBStreamFadingOptions manual;
    // The copy starts from the current options, so anything in them that this page does not show
    // is kept when the whole set is written back.
    manual.Assign(&settings.Fading(sarManual));
    manual.SetEnabled(gbManual->GetCheckBoxState());
    manual.SetCrossMixing(CB6->GetChecked());
    manual.SetFadeIn(CB7->GetChecked());
    manual.SetFadeOut(CB8->GetChecked());
    // The times are written even when their boxes are unchecked, so a fade that is switched off
    // keeps its length for later.
    manual.SetCrossMixingTime(seCB6->Value().AsInteger());
    manual.SetFadeInTime(seCB7->Value().AsInteger());
    manual.SetFadeOutTime(seCB8->Value().AsInteger());
    settings.SetFading(sarManual, manual);
    TJEBStreamFadingOptions automatic;
    automatic.Assign(&settings.Fading(sarAutomatic));
    automatic.SetEnabled(gbAuto->GetCheckBoxState());
    // The radio buttons become two settings: RB3 sets cross-mixing here and RB2 the pause below.
    // With RB1 chosen, both are written as false.
    automatic.SetCrossMixing(RB3->GetChecked());
    automatic.SetFadeIn(CB9->GetChecked());
    automatic.SetFadeOut(CB10->GetChecked());
    automatic.SetCrossMixingTime(seRB3->Value().AsInteger());
    automatic.SetFadeInTime(seCB9->Value().AsInteger());
    automatic.SetFadeOutTime(seCB10->Value().AsInteger());
    settings.SetFading(sarAutomatic, automatic);
    settings.SetPauseBetweenTracks(RB2->GetChecked());
    settings.SetPauseBetweenTracksTime(seRB2->Value().AsInteger());
}

void TZOLVDSPDialog::ResetPage() {
    TJEBPlayer& player = ThePlayer();
    // Only the page in view is reset. The settings behind the other pages stay as they are.
    switch (ActivePage()) {
    case pgEffects:
        player.DSPManager().VoiceRemover()->SetActive(false);
        player.Settings().SetFadingOnPlayPause(true);
        player.Settings().SetSmoothSeeking(true);
        player.VolumeSettings().SetSmoothVolumeChange(true);
        player.ResetBalance();
        player.ResetEffects();
        // The switches have no branch in CoreMessage, so the page is refilled here. The same holds
        // for the volume and cross-mixing pages below.
        FillSwitches();
        FillEffects();
        break;
    case pgEqualizer:
        player.DSPManager().Equalizer()->ResetToDefaults();
        break;
    case pgVolume:
        player.DSPManager().Normalizer()->ResetToDefaults();
        player.Settings().ReplayGain().Reset();
        FillVolumePage();
        break;
    case pgCrossMixing: {
        for (auto reason : {sarManual, sarAutomatic}) {
            // A newly constructed set of options supplies the defaults, for user actions and for
            // track changes alike.
            TJEBStreamFadingOptions defaults;
            player.Settings().SetFading(reason, defaults);
        }
        player.Settings().ResetPauseBetweenTracks();
        FillCrossMixing();
        break;
    }
    default:
        break;
    }
}

void TZOLVDSPDialog::ResetClick(TObject*) {
    ResetPage();
}

// ---- Hints and the balance track ----

UnicodeString TZOLVDSPDialog::SliderText(TVUXSlider* slider) const {
    // The preamp and the bands are recognised by pointer, before any tag is read. A band's tag is
    // an index from 0 to 17 and would be mistaken for a property id further down.
    if (slider == tsPreamp || std::find(tsEqBands.begin(), tsEqBands.end(), slider) != tsEqBands.end())
        return zolvfx::Fixed(u"0.0", SoundOutPercentToEqBand(slider->Position())) + u" " + decibel_;
    const Cardinal property = Cardinal(slider->Tag());
    // The position goes through the same conversion and rounding as in EffectSliderChange, so the
    // text gives the value that the engine receives.
    return EffectValueText(property, Round2(EffectFromPercent(property, slider->Position())));
}

void TZOLVDSPDialog::ShowSliderHint(TVUXSlider* slider) {
    // The hint window is created at the first drag. It has no owner, as hint_ alone is responsible
    // for freeing it.
    if (!hint_) hint_.reset(rtl::New<TVUXHintWindow>(static_cast<TComponent*>(nullptr)));
    hintShown_ = SliderText(slider);
    hint_->ShowFloatHint(hintShown_, slider, hwhaCenter, hwvaAbove);
}

void TZOLVDSPDialog::SliderMoving(TObject* sender, TVUXSliderMovingState state, Integer) {
    auto* s = static_cast<TVUXSlider*>(static_cast<TComponent*>(sender));
    // The end of a drag hides the hint. Any other state renews the text and the place, so the hint
    // follows the thumb.
    if (state == smaStop) {
        if (hint_) hint_->Hide();
        hintShown_.clear();
        return;
    }
    ShowSliderHint(s);
}

void TZOLVDSPDialog::BalanceDrawTrack(TObject*, TCanvas* canvas, const TRect& r, bool& handled) {
    // Tells the slider that its background has been drawn, so that it does not draw its own.
    handled = true;
    const HDC dc = canvas->Handle();
    TRect inner = r;
    // The track is a strip 6 high around the middle of the area: for a height of 26 starting at 0
    // it runs from 10 to 16.
    inner.Top = r.Top + r.Height() / 2 - 3;
    inner.Bottom = inner.Top + 6;
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetColor(TColor(0x808080));
    canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(inner);
    // Drawn in by one pixel on each side, so the gradients do not cover the grey frame.
    inner = TRect(inner.Left + 1, inner.Top + 1, inner.Right - 1, inner.Bottom - 1);
    const Integer middle = inner.Left + inner.Width() / 2;
    // The two halves mirror each other, bright green at the ends and dark where they meet, so the
    // darkest spot marks the centred balance.
    acDrawGradientHorizontal(dc, TRect(inner.Left, inner.Top, middle, inner.Bottom), TColor(0x00FF00),
                             TColor(0x008000));
    acDrawGradientHorizontal(dc, TRect(middle, inner.Top, inner.Right, inner.Bottom), TColor(0x008000),
                             TColor(0x00FF00));
}

// ---- The curve editor's data ----

float TZOLVDSPDialog::BandLevelGet(Integer band) {
    // The curve works with levels from 0 to 1, so the percentage is divided by 100. A band outside
    // the range gets the middle level and bands_ is not read.
    return band >= 0 && band < kBands ? float(SoundOutEqBandToPercent(bands_[band]) / 100) : 0.5f;
}

float TZOLVDSPDialog::PreampLevelGet() {
    return float(SoundOutEqBandToPercent(preamp_) / 100);
}

void TZOLVDSPDialog::BandLevelSet(Integer band, float level) {
    if (band < 0 || band >= kBands) return;
    // A level of 0.5 becomes 50 percent before the conversion to decibels. Only the engine is
    // written here; bands_, the slider and the curve take the new value in FillBands, when the
    // property message arrives.
    CorePropertyEqualizerSetBandValue(band, Round2(SoundOutPercentToEqBand(double(level) * 100)));
}

void TZOLVDSPDialog::Moving(TVUXSliderMovingState state, Integer band, float) {
    // The band is checked before it is used as an index, so a drag that reports no valid band
    // hides the hint.
    if (state == smaStop || band < 0 || band >= kBands) {
        if (hint_) hint_->Hide();
        hintShown_.clear();
        return;
    }
    // The hint appears over the band's slider and takes its text from that slider's position, so
    // it is worded like the hint of a drag on the slider itself.
    ShowSliderHint(tsEqBands[std::size_t(band)]);
}
