// The sound effects window headless, through the real player and its service on the paced
// device: each control writes its setting to the engine, the engine's notices move the controls,
// the pages reset, and the DSP plug-in list follows the manager.

#include "player/effects/ZOLV.Dialogs.DSP.h"

#include "player/app/tests/PlayerTestSupport.h"
#include "player/effects/ZOLV.Dialogs.Equalizer.h"
#include "player/effects/ZOLV.Providers.DSP.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

namespace dspdialogtest {

using namespace playertest;

// A module that passes the samples on, counting what the host asked of it.
class PassItem : public TZOLVDSPPluginItem {
public:
    // The name set here is what the window's list and the skin's text are expected to show.
    explicit PassItem(const char16_t* name) : TZOLVDSPPluginItem(nullptr) { displayName_ = name; }
    // The count lets a test prove that a click or a pin reached this very module, and how often.
    void ShowSettings() override { ++settings; }
    void Activate() override {}
    void Deactivate() override {}
    int settings = 0;
};

// What a skinned control bound to the provider hears.
class PinClient : public TVUXUnknownObject, public IRUKBindingClient {
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingClient)
public:
    // Kept in order of arrival, since the tests compare both the pins and their sequence.
    std::vector<std::string> heard;
    void ProviderPinChanged(TObject*, const UnicodeString& pin) override { heard.push_back(S(pin)); }
};

// Runs each test on the one global window: Open and CloseDialog keep the dialog pointer in step
// with it.
class DSPDialogTest : public ControllerFixture {
protected:
    // The order matters: the window shows the manager's modules, so it closes first; the manager
    // goes next, because its active module may be the player's source filter; the base fixture
    // comes last.
    void TearDown() override {
        CloseDialog();
        DSPPluginManagerFree();
        ControllerFixture::TearDown();
    }
    TZOLVDSPDialog* Open(Integer page) {
        dialog = ShowDSPDialog(page);
        // Lets queued messages run, so a test sees the window after its opening notices.
        Pump();
        return dialog;
    }
    void CloseDialog() {
        if (!DSPDialog()) return;
        DSPDialog()->Close();
        // Closing does not free the window on the spot, so this waits until the global accessor
        // returns null; otherwise the next Open could meet the dying window.
        PumpUntil([] { return DSPDialog() == nullptr; });
        dialog = nullptr;
    }
    // The fallback of -100 lies far outside the values the tests expect, so a property that cannot
    // be read fails the comparison instead of passing as 0.
    static float Property(Cardinal id) { return CorePropertyGetValue(id, -100.0f); }

    TZOLVDSPDialog* dialog = nullptr;
};

TEST_F(DSPDialogTest, EffectSlidersWriteTheirPropertiesAndFollowTheEngine) {
    Open(0);
    struct Case {
        // A pointer to member, so the table names the control and the loop picks it from the open
        // dialog.
        TVUXSlider* TZOLVDSPDialog::*slider;
        Integer position;
        Cardinal property;
        float value;
        const char* hint;
    };
    // Echo, reverb and flanger are position / 100. Balance is (position - 50) / 50, so 25 gives
    // -0.5. Pitch moves 0.2 per step, so 40 gives (40 - 50) * 0.2 = -2. The tempo cases end at
    // 100, which leaves the reset below something to undo.
    for (const Case& c : {
             Case{&TZOLVDSPDialog::tsEcho, 30, prop::Echo, 0.30f, "30.00 %"},
             Case{&TZOLVDSPDialog::tsReverb, 100, prop::Reverb, 1, "100.00 %"},
             Case{&TZOLVDSPDialog::tsFlanger, 5, prop::Flanger, 0.05f, "5.00 %"},
             Case{&TZOLVDSPDialog::tsChorus, 0, prop::Chorus, 0, "None"},
             Case{&TZOLVDSPDialog::tsEnhancer, 50, prop::Enhancer, 3, "3.00 X"},
             Case{&TZOLVDSPDialog::tsTrueBass, 100, prop::TrueBass, 2, "2.00 X"},
             Case{&TZOLVDSPDialog::tsRate, 75, prop::Speed, 1.25f, "1.25 X"},
             // At the magnets: tempo 1.0 (29 is 1.003), no pitch shift.
             Case{&TZOLVDSPDialog::tsTempo, 29, prop::Tempo, 1, "1.00 X"},
             Case{&TZOLVDSPDialog::tsTempo, 100, prop::Tempo, 1.5f, "1.50 X"},
             Case{&TZOLVDSPDialog::tsPitch, 50, prop::Pitch, 0, "0.00 st"},
             Case{&TZOLVDSPDialog::tsPitch, 40, prop::Pitch, -2, "-2.00 st"},
             Case{&TZOLVDSPDialog::tsBalance, 25, prop::Balance, -0.5f, "L +50.0 %"},
         }) {
        TVUXSlider* s = dialog->*c.slider;
        s->SetPosition(c.position);
        // The write travels to the player service as a message, so the engine's value is checked
        // after pumping.
        Pump();
        EXPECT_FLOAT_EQ(Property(c.property), c.value) << S(s->Name()) << " at " << c.position;
        EXPECT_EQ(S(s->Hint()), c.hint) << S(s->Name());
        // The hint stored on the control and the text computed on demand must agree.
        EXPECT_EQ(S(dialog->SliderText(s)), c.hint);
    }
    EXPECT_EQ(dialog->tsTempo->Options()->MagnetValue(), 29);
    EXPECT_EQ(dialog->tsPitch->Options()->ValueDefault(), 50);

    // The engine changed elsewhere: the sliders follow its notices; the volume moves none.
    SetCoreProperty(prop::Echo, 0.75f);
    // The mirror of the -0.5 case: 50 + 0.5 * 50 = 75.
    SetCoreProperty(prop::Balance, 0.5f);
    Pump();
    EXPECT_EQ(dialog->tsEcho->Position(), 75);
    EXPECT_EQ(dialog->tsBalance->Position(), 75);
    // Positions are compared as a whole list, so a single slider moved by the volume's notice
    // fails the test.
    std::vector<Integer> before;
    for (TVUXSlider* s : {dialog->tsEcho, dialog->tsBalance, dialog->tsRate, dialog->tsPreamp})
        before.push_back(s->Position());
    SetCoreProperty(prop::Volume, 0.3f);
    Pump();
    std::vector<Integer> after;
    for (TVUXSlider* s : {dialog->tsEcho, dialog->tsBalance, dialog->tsRate, dialog->tsPreamp})
        after.push_back(s->Position());
    EXPECT_EQ(before, after);

    // Reset of the first page: effects, balance and the switches back to their defaults.
    Player().DSPManager().VoiceRemover()->SetActive(true);
    // The voice remover was switched directly on the DSP manager, so the test refills the check
    // boxes itself before looking at them.
    dialog->FillSwitches();
    EXPECT_TRUE(dialog->CB1->GetChecked());
    // The button resets just the current page, here page 0.
    dialog->btnReset->Click();
    Pump();
    EXPECT_FALSE(Player().DSPManager().VoiceRemover()->Active());
    EXPECT_FALSE(dialog->CB1->GetChecked());
    EXPECT_FLOAT_EQ(Property(prop::Echo), 0);
    // Speed is a factor, so its neutral value is 1, while echo and balance rest at 0.
    EXPECT_FLOAT_EQ(Property(prop::Speed), 1);
    EXPECT_FLOAT_EQ(Property(prop::Balance), 0);
    EXPECT_EQ(dialog->tsBalance->Position(), 50);
    // Position 29 is the tempo's magnet for 1.0; the slider stood at 100 before the reset.
    EXPECT_EQ(dialog->tsTempo->Position(), 29);
}

TEST_F(DSPDialogTest, BandsPreampSwitchAndCurve) {
    Open(1);
    TJEBCustomEqualizer* eq = Player().DSPManager().Equalizer();
    dialog->tsEqBands[0]->SetPosition(100);
    dialog->tsEqBands[17]->SetPosition(25);
    Pump();
    // A band spans -15 to +15 dB over 100 positions: 100 gives 15, and 25 gives 25 * 30 / 100 - 15
    // = -7.5.
    EXPECT_FLOAT_EQ(eq->GetEqBand(0), 15);
    EXPECT_FLOAT_EQ(eq->GetEqBand(17), -7.5f);
    EXPECT_EQ(S(dialog->tsEqBands[17]->Hint()), "-7.5 dB");
    // The curve's level is the same gain scaled to 0..1: (-7.5 + 15) / 30 = 0.25.
    EXPECT_FLOAT_EQ(dialog->BandLevelGet(17), 0.25f);

    // A preset from elsewhere moves every band slider.
    double bands[18];
    for (int i = 0; i < 18; ++i)
        bands[i] = i - 9;
    // Written straight to the equalizer, so the sliders can learn of it through its change notice
    // alone.
    eq->SetEQBandsArr(bands);
    Pump();
    // Gains run from -9 to 8 dB and positions are whole numbers: band 0 gives 6 * 100 / 30 = 20,
    // band 17 gives 23 * 100 / 30 = 76.67, rounded to 77.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(dialog->tsEqBands[std::size_t(i)]->Position(), std::lround((i - 9 + 15) * 100 / 30.0)) << i;

    // The curve writes bands through the core, and the preamp moves the curve's labels.
    dialog->BandLevelSet(4, 1.0f);
    Pump();
    // Level 1 is the top of the range, so the band reaches 15 dB and its slider 100.
    EXPECT_FLOAT_EQ(eq->GetEqBand(4), 15);
    EXPECT_EQ(dialog->tsEqBands[4]->Position(), 100);
    dialog->tsPreamp->SetPosition(60);
    Pump();
    // Position 60 gives 60 * 30 / 100 - 15 = 3 dB. The curve's labels are the range ends and
    // middle shifted by it: 15 + 3, 0 + 3 and -15 + 3.
    EXPECT_FLOAT_EQ(Player().DSPManager().GetPreamp(), 3);
    EXPECT_EQ(S(dialog->lbCurveTop->Caption()), "18.0 dB");
    EXPECT_EQ(S(dialog->lbCurveMiddle->Caption()), "3.0 dB");
    EXPECT_EQ(S(dialog->lbCurveBottom->Caption()), "-12.0 dB");
    // The preamp uses the bands' scale: (3 + 15) / 30 = 0.6.
    EXPECT_FLOAT_EQ(dialog->PreampLevelGet(), 0.6f);

    // The equalizer's switch both ways.
    dialog->cbEqSwitch->SetStateWithNotify(true);
    Pump();
    EXPECT_TRUE(eq->Active());
    // The cast makes this an integer write, unlike the effect values, which are written as floats.
    SetCoreProperty(prop::EqualizerActive, Integer(0));
    Pump();
    EXPECT_FALSE(dialog->cbEqSwitch->GetChecked());

    // The page's reset: bands and preamp to 0 dB.
    dialog->btnReset->Click();
    Pump();
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(eq->GetEqBand(i), 0) << i;
    EXPECT_EQ(Player().DSPManager().GetPreamp(), 0);
    // The band stood at 100 after the curve's write, so 50 proves that the slider followed the
    // reset.
    EXPECT_EQ(dialog->tsEqBands[4]->Position(), 50);
    EXPECT_TRUE(dialog->btnPresets->Visible()) << "the presets on the equalizer's page";
    EXPECT_TRUE(MenuComesUp(dialog->pmPresets, [&] { dialog->btnPresets->Click(); })) << "the presets' menu";
}

TEST_F(DSPDialogTest, NormalizerReplayGainAndFades) {
    Open(2);
    TJEBPlayer& player = Player();
    TJEBNormalizer* n = player.DSPManager().Normalizer();
    dialog->gbNormalizer->SetCheckBoxState(true);
    dialog->seNormTarget->SetValue(-6.25);
    // The minimum goes in first, so that the maximum of -9 set next falls below it and has to pull
    // it down.
    dialog->seNormMin->SetValue(-3.0);
    dialog->seNormMax->SetValue(-9.0);
    Pump();
    EXPECT_TRUE(n->Active());
    EXPECT_FLOAT_EQ(n->VolumeTargetLevel(), -6.25f);
    EXPECT_FLOAT_EQ(n->VolumePreampMax(), -9) << "the maximum set below the minimum takes it down";
    EXPECT_FLOAT_EQ(n->VolumePreampMin(), -9);
    EXPECT_DOUBLE_EQ(dialog->seNormMin->Value().AsDouble(), -9.0) << "the window shows what the engine keeps";
    // The reverse case: -1.5 lies above the maximum of -9, so this time the maximum gives way. The
    // value edited last wins, and the minimum never ends above the maximum.
    dialog->seNormMin->SetValue(-1.5);
    Pump();
    EXPECT_FLOAT_EQ(n->VolumePreampMin(), -1.5f) << "and a minimum above the maximum takes it up";
    EXPECT_FLOAT_EQ(n->VolumePreampMax(), -1.5f);

    // A reference to the live settings, so the later checks read the current state without
    // fetching it again.
    const TJEBReplayGainOptions& rg = player.Settings().ReplayGain();
    // The source can be chosen only while ReplayGain is on, so it starts disabled.
    EXPECT_FALSE(dialog->cbRGSource->Enabled());
    dialog->gbReplayGain->SetCheckBoxState(true);
    dialog->R2->SetStateWithNotify(true);
    // Index 1 must arrive in the engine as the album source.
    dialog->cbRGSource->SetItemIndexWithNotify(1, true);
    dialog->seRGPreamp->SetValue(4.5);
    Pump();
    EXPECT_TRUE(rg.Active());
    EXPECT_TRUE(rg.Settings().Contains(rgmPredefined));
    EXPECT_FALSE(rg.Settings().Contains(rgmOnFly));
    EXPECT_EQ(rg.Source(), rgsAlbum);
    EXPECT_FLOAT_EQ(rg.Preamp(), 4.5f);
    EXPECT_TRUE(dialog->cbRGSource->Enabled());
    EXPECT_EQ(S(dialog->lbRGValue->Caption()), "0.00 dB") << "no stream";
    // One click has to switch off both halves of the page, the normalizer and ReplayGain.
    dialog->btnReset->Click();
    Pump();
    EXPECT_FALSE(rg.Active());
    EXPECT_FALSE(n->Active());
    EXPECT_FALSE(dialog->gbReplayGain->GetCheckBoxState());

    // Cross-mixing: the manual options, the automatic choice and the pause.
    dialog->ShowPage(3);
    // The reset button now works on the cross-mixing page, as ShowPage moved the same window
    // there.
    dialog->gbManual->SetCheckBoxState(true);
    dialog->CB6->SetStateWithNotify(true);
    dialog->seCB6->SetValue(Integer(2500));
    dialog->CB8->SetStateWithNotify(true);
    // Longer than the cross-mixing time of 2500 on purpose: the engine is expected to keep
    // min(4000, 2500) = 2500.
    dialog->seCB8->SetValue(Integer(4000));
    Pump();
    const TJEBStreamFadingOptions& manual = player.Settings().Fading(sarManual);
    EXPECT_TRUE(manual.Enabled());
    EXPECT_TRUE(manual.CrossMixing());
    EXPECT_EQ(manual.CrossMixingTime(), 2500);
    EXPECT_EQ(manual.FadeOutTime(), 2500) << "the fade-out at most the cross-mixing time";
    dialog->gbAuto->SetCheckBoxState(true);
    // The pause and automatic cross-mixing exclude each other: RB2 must turn the pause on and
    // leave cross-mixing off, RB3 below the opposite. The time field of the choice not taken is
    // disabled.
    dialog->RB2->SetStateWithNotify(true);
    dialog->seRB2->SetValue(Integer(1500));
    Pump();
    EXPECT_TRUE(player.Settings().PauseBetweenTracks());
    EXPECT_EQ(player.Settings().PauseBetweenTracksTime(), 1500);
    EXPECT_FALSE(player.Settings().Fading(sarAutomatic).CrossMixing());
    EXPECT_TRUE(dialog->seRB2->Enabled());
    EXPECT_FALSE(dialog->seRB3->Enabled());
    dialog->RB3->SetStateWithNotify(true);
    Pump();
    EXPECT_TRUE(player.Settings().Fading(sarAutomatic).CrossMixing());
    EXPECT_FALSE(player.Settings().PauseBetweenTracks());
    EXPECT_FALSE(dialog->seRB2->Enabled());
    // RB3 is still the choice here, so the disabled controls below can come from the group's box
    // alone.
    dialog->gbAuto->SetCheckBoxState(false);
    Pump();
    EXPECT_FALSE(dialog->RB3->Enabled()) << "the group's box switches its choices";
    EXPECT_FALSE(dialog->seRB3->Enabled());
    dialog->btnReset->Click();
    Pump();
    // A default-made options object supplies the expected values, so the test holds if the
    // defaults change.
    TJEBStreamFadingOptions defaults;
    EXPECT_EQ(player.Settings().Fading(sarManual).CrossMixingTime(), defaults.CrossMixingTime());
    // Checks the window besides the engine, since a reset must also refill the controls.
    EXPECT_EQ(dialog->seCB6->Value().AsInteger(), Integer(defaults.CrossMixingTime()));
    EXPECT_EQ(player.Settings().Fading(sarAutomatic).Enabled(), defaults.Enabled());
}

TEST_F(DSPDialogTest, PagesAndTheDSPPluginList) {
    // Opened on page 0 after closing on the cross-mixing page: the cross-mixing page.
    Open(3);
    EXPECT_FALSE(dialog->btnPresets->Visible());
    CloseDialog();
    // Page 0 on a new window stands for the page it was last closed on, here 3.
    Open(0);
    EXPECT_EQ(dialog->ActivePage(), TZOLVDSPDialog::pgCrossMixing);
    // The window is already open, so the request moves it instead of making a second one.
    Open(2);
    EXPECT_EQ(dialog->ActivePage(), TZOLVDSPDialog::pgVolume) << "the open window goes to the page asked";
    CloseDialog();
    Open(2);
    EXPECT_EQ(dialog->ActivePage(), TZOLVDSPDialog::pgVolume);

    // No plug-in: only the first entry, and the list is off.
    EXPECT_EQ(dialog->cbDSPPlugins->Count(), 1);
    EXPECT_FALSE(dialog->cbDSPPlugins->Enabled());
    EXPECT_FALSE(dialog->btnDSPConfigure->Enabled());

    TZOLVDSPPluginManager* dsp = DSPPluginManager();
    // The manager takes ownership below; the raw pointers are kept just to compare with and to
    // read the counters.
    auto* a = new PassItem(u"Alpha");
    auto* b = new PassItem(u"Beta");
    dsp->Add(std::unique_ptr<TZOLVDSPPluginItem>(a));
    dsp->Add(std::unique_ptr<TZOLVDSPPluginItem>(b));
    // An assertion that ends the test, because entry 2 is read next. No pumping is needed: the
    // manager tells its listeners directly.
    ASSERT_EQ(dialog->cbDSPPlugins->Count(), 3);
    EXPECT_TRUE(dialog->cbDSPPlugins->Enabled());
    EXPECT_EQ(S(dialog->cbDSPPlugins->Items()->Strings(2)), "Beta");
    // Adding modules activates none of them.
    EXPECT_EQ(dialog->cbDSPPlugins->ItemIndex(), 0);

    dialog->cbDSPPlugins->SetItemIndexWithNotify(2, true);
    EXPECT_EQ(dsp->Active(), b);
    // The active module must also become the filter on the player's source, not just a mark in the
    // list.
    EXPECT_EQ(Player().DataSourceFilter(), b);
    EXPECT_TRUE(dialog->btnDSPConfigure->Enabled());
    dialog->btnDSPConfigure->Click();
    EXPECT_EQ(b->settings, 1);
    // Made active elsewhere: the list follows.
    dsp->SetActive(a);
    // Alpha was added first, so it sits at index 1.
    EXPECT_EQ(dialog->cbDSPPlugins->ItemIndex(), 1);
    dialog->cbDSPPlugins->SetItemIndexWithNotify(0, true);
    // Choosing entry 0 leaves no module active, and with it nothing to configure.
    EXPECT_EQ(dsp->Active(), nullptr);
    EXPECT_FALSE(dialog->btnDSPConfigure->Enabled());
    CloseDialog();
    EXPECT_EQ(DSPDialog(), nullptr);
    dsp->Remove(a);
    dsp->Remove(b);
}

TEST_F(DSPDialogTest, TheSkinsProviderShowsTheActiveModuleAndOpensItsSettings) {
    // Made without an owner, so the smart pointer alone decides when the provider goes.
    std::unique_ptr<TZOLVDSPPluginInfoProvider> provider(rtl::New<TZOLVDSPPluginInfoProvider>(nullptr));
    PinClient client;
    provider->ListenerAdd(&client);
    // Fetches the service by pin name and interface, the way a skin does; a missing service fails
    // the check and reads as an empty text.
    auto text = [&] {
        ComPtr<IRUKBindingServiceDataText> info;
        EXPECT_TRUE(
            provider->GetService(u"Info", IRUKBindingServiceDataText::IID, info.ReleaseAndGetAddressOf()));
        return info ? S(info->DataGetAsText()) : std::string();
    };
    auto accessible = [&](const char16_t* pin) {
        ComPtr<IRUKBindingServiceActionAccessibility> a;
        EXPECT_TRUE(provider->GetService(pin, IRUKBindingServiceActionAccessibility::IID,
                                         a.ReleaseAndGetAddressOf()));
        return a && a->IsAccessible();
    };
    auto execute = [&](const char16_t* pin) {
        ComPtr<IRUKBindingServiceAction> a;
        EXPECT_TRUE(provider->GetService(pin, IRUKBindingServiceAction::IID, a.ReleaseAndGetAddressOf()));
        // False stands both for a missing service and for a refused action; the check above tells
        // them apart.
        return a && a->Execute();
    };
    EXPECT_EQ(text(), "None");
    EXPECT_FALSE(accessible(u"Action")) << "no module active";
    EXPECT_TRUE(accessible(u"Info"));
    EXPECT_FALSE(execute(u"Action"));

    auto* item = new PassItem(u"Wide Stereo");
    DSPPluginManager()->Add(std::unique_ptr<TZOLVDSPPluginItem>(item));
    // One added module gives exactly one pair of pin notices, "Info" before "Action".
    EXPECT_EQ(client.heard, (std::vector<std::string>{"Info", "Action"}));
    // Chosen in the sound effects window: the skin's text follows at once.
    EXPECT_TRUE(execute(u"Info"));
    Pump();
    // Ends the test when no window came up, because the following lines dereference it.
    ASSERT_NE(DSPDialog(), nullptr);
    // Forgets the notices of the adding, so that the comparison below covers the choice alone.
    client.heard.clear();
    DSPDialog()->cbDSPPlugins->SetItemIndexWithNotify(1, true);
    EXPECT_EQ(client.heard, (std::vector<std::string>{"Info", "Action"}));
    EXPECT_EQ(text(), "Wide Stereo");
    EXPECT_TRUE(accessible(u"Action"));
    EXPECT_TRUE(execute(u"Action"));
    EXPECT_EQ(item->settings, 1);
    // The client lives on the stack, so it leaves the provider's listeners before either is
    // destroyed.
    provider->ListenerRemove(&client);
    // The provider's destructor leaves the manager's listeners, so removing the module next no
    // longer reaches it.
    provider.reset();
    DSPPluginManager()->Remove(item);
}

} // namespace dspdialogtest
