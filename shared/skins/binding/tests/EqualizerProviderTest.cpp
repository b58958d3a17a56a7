// The equalizer provider against a scripted core: which pins a property notice moves, what the
// band and preamp sliders answer and write, the preset name message and the hints.

#include "BindingTestSupport.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.Equalizer.h"
#include "shared/sound/JEB.Utils.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bindingtest;

namespace {

// The player's equalizer: preamp and 18 band gains; writes are logged.
class EqualizerCore : public TInterfacedObject, public IZOLVMessageHook {
    // Both properties pass the value through param2 as a pointer to float, and the low part of
    // param1 tells a read (0) from a write. A write is only logged: Preamp and Bands keep what the
    // test put there, so later reads do not see it.
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    float Preamp = 0;
    float Bands[18] = {};
    std::vector<std::pair<Integer, float>> Writes; // band (-1: preamp), value

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        // Property notices arrive here too, with a null param2, and must not be dereferenced.
        if (!param2) return;
        float& slot = *static_cast<float*>(param2);
        if (message == prop::Preamp) {
            if (param1 == 0)
                slot = Preamp;
            else
                Writes.emplace_back(-1, slot);
            result = S_OK;
        } else if (message == prop::EqualizerBand) {
            // The band sits above the low 16 bits: 655360 reads band 10 and 655361 writes it. A
            // band outside 0 to 17 leaves result as it was.
            const Integer band = param1 / 65536;
            if (band < 0 || band >= 18) return;
            if (param1 % 65536 == 0)
                slot = Bands[band];
            else
                Writes.emplace_back(band, slot);
            result = S_OK;
        }
    }
};

// Records the hints instead of showing a window.
class HintlessEqualizer : public TRUKProviderEqualizer {
public:
    using TRUKProviderEqualizer::TRUKProviderEqualizer;
    void ShowHint(const UnicodeString& text, const TRect&) override { Hints.push_back(text); }
    // The dash marks a hide, so shows and hides keep their order in one list.
    void HideHint() override { Hints.push_back(u"-"); }
    std::vector<UnicodeString> Hints;
};

class EqualizerProviderTest : public ::testing::Test {
protected:
    // The hook must be in place before a test constructs its provider, because the provider reads
    // the gains while it is being constructed.
    void SetUp() override { ASSERT_EQ(Core()->MessageDispatcher()->Hook(core_.Get()), S_OK); }
    void TearDown() override { Core()->MessageDispatcher()->Unhook(core_.Get()); }
    // The check is not fatal, so after a failure the test goes on with whatever pointer came back.
    template <class I> static ComPtr<I> Service(IRUKBindingProvider* p, const UnicodeString& pin) {
        ComPtr<I> s;
        EXPECT_TRUE(p->GetService(pin, I::IID, s.ReleaseAndGetAddressOf())) << rtl::Utf16ToUtf8(pin);
        return s;
    }
    static void Notify(Cardinal property) {
        CoreSendMessage(evt::PropertyChanged, Integer(property), nullptr);
    }

    ComPtr<EqualizerCore> core_ = rtl::New<EqualizerCore>();
};

// One provider and one client go through all the cases, so each case starts from the gains the
// earlier ones left.
TEST_F(EqualizerProviderTest, NoticesReloadOnlyTheMovedPinsAndAlwaysTheCurve) {
    core_->Bands[3] = 4.5f;
    core_->Preamp = -2;
    HintlessEqualizer eq(nullptr);
    EXPECT_FLOAT_EQ(eq.BandValue(3), 4.5f) << "read at construction";
    EXPECT_FLOAT_EQ(eq.PreampValue(), -2);

    std::vector<UnicodeString> pins{u"Curve", u"Preamp", u"Preset"};
    // Pin names count from 1 and the core's bands from 0, so Band18 shows Bands[17].
    for (Integer i = 1; i <= 18; ++i)
        pins.push_back(u"Band" + IntToStr(i));
    LogBindings client(nullptr, pins);
    for (const auto& pin : pins)
        client.LinkAdd(&eq, pin, pin);

    // Order matters: the volume case changes Bands[0] without causing a reload, and the last case
    // expects that change to surface. The expected lists are compared in order, with Curve last.
    struct Case {
        const char* what;
        Cardinal notice;
        std::function<void()> change;
        std::vector<UnicodeString> expected;
    } cases[] = {
        {"a band moved", prop::EqualizerBand, [&] { core_->Bands[17] = -3; }, {u"Band18", u"Curve"}},
        {"the preamp moved", prop::Preamp, [&] { core_->Preamp = 6; }, {u"Preamp", u"Curve"}},
        {"nothing moved", prop::Preamp, [] {}, {u"Curve"}},
        {"the volume is no equalizer notice", prop::Volume, [&] { core_->Bands[0] = 9; }, {}},
        {"the next equalizer notice picks it up", prop::EqualizerBand, [] {}, {u"Band1", u"Curve"}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, which also drops any notices that came from linking.
        client.Changed.clear();
        c.change();
        Notify(c.notice);
        EXPECT_EQ(client.Changed, c.expected) << c.what;
    }
    EXPECT_FLOAT_EQ(eq.GetBandValue(0), 9);
    EXPECT_FLOAT_EQ(eq.GetPreampValue(), 6);
}

// The scale runs from -15 to 15 dB, so a percentage is (gain + 15) / 30 * 100: 1.5 dB gives 55 and
// -15 dB gives 0.
TEST_F(EqualizerProviderTest, SlidersAnswerInPercentAndWriteDecibels) {
    core_->Bands[10] = 1.5f;
    core_->Preamp = -15;
    HintlessEqualizer eq(nullptr);
    auto band = Service<IRUKBindingServiceActionSlider>(&eq, u"Band11");
    auto preamp = Service<IRUKBindingServiceActionSlider>(&eq, u"Preamp");
    ASSERT_TRUE(band && preamp);
    EXPECT_TRUE(band->GetImmediatePositionChanging());
    EXPECT_FLOAT_EQ(band->GetProgress(), 55);
    EXPECT_FLOAT_EQ(preamp->GetProgress(), 0);
    // Starts at a value outside the scale, so a call that does not write it is noticed. The
    // default of 50 percent is 0 dB.
    float def = -1;
    EXPECT_TRUE(band->GetProgressDefault(def));
    EXPECT_FLOAT_EQ(def, 50);
    // This step equals 0.25 dB: 0.25 / 30 * 100 = 0.8333.
    EXPECT_NEAR(band->GetProgressSmallChange(), 0.8333333f, 1e-5);

    // The integer form counts hundredths of a decibel, so 1.5 dB reads as 150.
    EXPECT_EQ(Service<IRUKBindingServiceDataInteger>(&eq, u"Band11")->DataGetAsInteger(), 150);
    EXPECT_EQ(Service<IRUKBindingServiceDataText>(&eq, u"Band11")->DataGetAsText(), u"1.50 dB");
    EXPECT_EQ(Service<IRUKBindingServiceDataText>(&eq, u"Preamp")->DataGetAsText(), u"-15.00 dB");
    EXPECT_EQ(Service<IRUKBindingServiceHint>(&eq, u"Band11")->GetHint(), u"1.4 k [1.50 dB]");
    EXPECT_EQ(Service<IRUKBindingServiceHint>(&eq, u"Band1")->GetHint(), u"31 [0.00 dB]");
    EXPECT_EQ(Service<IRUKBindingServiceHint>(&eq, u"Preamp")->GetHint(), u"Preamp [-15.00 dB]");

    // 75 percent is -15 + 0.75 * 30 = 7.5 dB.
    band->SetProgress(75);
    preamp->SetProgress(150); // beyond the scale: the top
    eq.SetBandValue(18, 3);   // no such band
    eq.SetPreampValue(std::numeric_limits<float>::quiet_NaN());
    // Only the first two calls reach the core. The band index here counts from 0, so 18 is past
    // the end, and the NaN is dropped as well.
    ASSERT_EQ(core_->Writes.size(), 2u);
    EXPECT_EQ(core_->Writes[0], std::make_pair(Integer(10), 7.5f));
    EXPECT_EQ(core_->Writes[1], std::make_pair(Integer(-1), 15.0f));
}

TEST_F(EqualizerProviderTest, DraggingShowsTheHintOnceAndHidesItAtTheEnd) {
    core_->Bands[0] = 2;
    HintlessEqualizer eq(nullptr);
    auto band = Service<IRUKBindingServiceActionSlider>(&eq, u"Band1");
    // The hint shows the 2 dB the provider holds, although the last argument is 0.
    band->Moving(smaStart, TRect(), 0);
    band->Moving(smaStop, TRect(), 0);
    // Called on the provider itself, the last argument is the gain to show. Index 2 is the third
    // band, and stopping needs no band, hence -1.
    eq.Moving(smaMoving, 2, TRect(), -1.25f);
    eq.Moving(smaStop, -1, TRect(), 0);
    EXPECT_EQ(eq.Hints, (std::vector<UnicodeString>{u"31 [2.00 dB]", u"-", u"87 [-1.25 dB]", u"-"}));
    // With false as the second argument the text leaves out the band's label.
    EXPECT_EQ(eq.GetBandValueHint(17, false, 0.5f), u"0.50 dB");

    // The skinned hint window itself.
    TRUKProviderEqualizer real(nullptr);
    // Uses the class without the overrides, so the text has to come from the real window and be
    // empty again after the stop.
    real.Moving(smaMoving, 10, TRect(100, 100, 200, 120), 3);
    EXPECT_EQ(real.ShownHint(), u"1.4 k [3.00 dB]");
    real.Moving(smaStop, -1, TRect(), 0);
    EXPECT_EQ(real.ShownHint(), u"");
}

TEST_F(EqualizerProviderTest, ThePresetNameMessageSetsThePresetPin) {
    HintlessEqualizer eq(nullptr);
    ASSERT_NE(eq.PresetNameMessage(), 0u);
    EXPECT_EQ(eq.PresetNameMessage(), Core()->MessageDispatcher()->New(rukEqualizerPresetNameMessage))
        << "one identifier per name";
    LogBindings client(nullptr, {u"Preset"});
    client.LinkAdd(&eq, u"Preset", u"Preset");
    auto preset = Service<IRUKBindingServiceDataText>(&eq, u"Preset");
    // Linking may already have notified the client, and only the two messages below are to be
    // counted.
    client.Changed.clear();

    std::u16string name = u"Rock";
    // The message carries a pointer to a null-terminated UTF-16 name. The buffer is a local that
    // stays alive during the call.
    CoreSendMessage(eq.PresetNameMessage(), 0, name.data());
    EXPECT_EQ(preset->DataGetAsText(), u"Rock");
    // A null pointer clears the name and notifies the client just as a new name does.
    CoreSendMessage(eq.PresetNameMessage(), 0, nullptr);
    EXPECT_EQ(preset->DataGetAsText(), u"");
    EXPECT_EQ(client.Changed, (std::vector<UnicodeString>{u"Preset", u"Preset"}));
}

} // namespace
