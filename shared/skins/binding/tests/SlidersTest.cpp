// Slider, volume and player-state providers against a scripted core: pins' values and changes
// driven through the core's properties and messages, hints, the slider service and the
// reverse-timer switch.

#include "BindingTestSupport.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

#include <gtest/gtest.h>

#include <map>

using namespace bindingtest;

namespace {

// The player's side of the core: float and integer properties, the running line's texts and
// the writes it took.
class SliderCore : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    std::map<Cardinal, float> Floats;
    std::map<Cardinal, Integer> Ints;
    std::vector<UnicodeString> RunningLine;
    std::vector<std::pair<Cardinal, float>> Writes;

    // Plays the core's property protocol: the message is the property's id, param1 of 0 reads into
    // param2, and another value writes from it. A message it does not handle leaves result
    // untouched, so other hooks or the caller's initial value decide. Writing stores and logs the
    // value but sends no change notice; tests send those themselves.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        if (message == cmd::RunningLine) {
            if (param2) RunningLine.emplace_back(static_cast<const char16_t*>(param2));
            result = S_OK;
            return;
        }
        // A property access without a buffer has nowhere to read or write, so it counts as not
        // handled.
        if (!param2) return;
        if (auto f = Floats.find(message); f != Floats.end()) {
            float& slot = *static_cast<float*>(param2);
            if (param1 == 0) {
                slot = f->second;
            } else {
                f->second = slot;
                Writes.emplace_back(message, slot);
            }
            result = S_OK;
        } else if (auto i = Ints.find(message); i != Ints.end()) {
            Integer& slot = *static_cast<Integer*>(param2);
            if (param1 == 0) {
                slot = i->second;
            } else {
                i->second = slot;
                // Integer writes are logged as floats so that one list keeps the writes of both
                // kinds in order.
                Writes.emplace_back(message, float(slot));
            }
            result = S_OK;
        }
    }
};

struct SliderHandlers {
    // Replaces the text it is given, while Value appends to it; the two together show that a
    // handler receives the prepared text and may keep or discard it.
    void Hint(TObject*, UnicodeString& s, float p) { s = u"h" + IntToStr(Integer(p)); }
    void Value(TObject*, UnicodeString& s, float) { s += u"!"; }
};

class SlidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = win::SetClock(&clock_);
        // From here on the providers' core messages reach the scripted core. Tests create their
        // providers in the test body, so these are gone before TearDown takes the hook away.
        ASSERT_EQ(Core()->MessageDispatcher()->Hook(core_.Get()), S_OK);
    }
    void TearDown() override {
        Core()->MessageDispatcher()->Unhook(core_.Get());
        win::SetClock(previous_);
    }
    // Pin values as a client reads them.
    static Integer Int(IRUKBindingProvider* p, const UnicodeString& pin) {
        ComPtr<IRUKBindingServiceDataInteger> s;
        EXPECT_TRUE(p->GetService(pin, IRUKBindingServiceDataInteger::IID, s.ReleaseAndGetAddressOf()))
            << rtl::Utf16ToUtf8(pin);
        // A missing service has already failed the expectation above; the odd value lets the test
        // go on without calling through a null pointer.
        return s ? s->DataGetAsInteger() : -9999;
    }
    static UnicodeString Text(IRUKBindingProvider* p, const UnicodeString& pin) {
        ComPtr<IRUKBindingServiceDataText> s;
        EXPECT_TRUE(p->GetService(pin, IRUKBindingServiceDataText::IID, s.ReleaseAndGetAddressOf()))
            << rtl::Utf16ToUtf8(pin);
        return s ? s->DataGetAsText() : UnicodeString(u"?");
    }
    // Returns null without failing when the pin lacks the service, so callers must check the
    // result before using it.
    template <class I> static ComPtr<I> Service(IRUKBindingProvider* p, const UnicodeString& pin) {
        ComPtr<I> s;
        p->GetService(pin, I::IID, s.ReleaseAndGetAddressOf());
        return s;
    }
    // A client listening to every pin of the provider.
    static std::unique_ptr<LogBindings> Listen(TComponent* provider, const std::vector<UnicodeString>& pins) {
        auto client = std::make_unique<LogBindings>(nullptr, pins);
        for (const auto& pin : pins)
            client->LinkAdd(provider, pin, pin);
        // Linking can itself be logged as a change, so the list is emptied and tests see only what
        // they cause.
        client->Changed.clear();
        return client;
    }

    ComPtr<SliderCore> core_ = rtl::New<SliderCore>();
    win::FakeClock clock_;
    win::Clock* previous_ = nullptr;
};

TEST_F(SlidersTest, SliderRangeAndSteps) {
    TRUKProviderSlider slider(nullptr);
    struct Case {
        float start;
        bool up;
        float expected;
    } cases[] = {{99, true, 100}, {1, false, 0}, {50, true, 53}, {50, false, 47}};
    // These steps rest on the slider's defaults, a range of 0 to 100 and a step of 3: 99 + 3 and 1
    // - 3 stop at the ends, and 50 moves to 53 or 47.
    for (const auto& c : cases) {
        slider.SetPosition(c.start);
        slider.SmallChange(c.up);
        EXPECT_FLOAT_EQ(slider.Position(), c.expected) << c.start << " " << c.up;
    }

    slider.SetPosition(40);
    // The range may not collapse or turn over. A maximum below the minimum is lifted to 0.1 above
    // it, and a minimum beyond the maximum is held 0.1 below it, at 99.9. The position follows
    // into the new range each time.
    slider.SetPositionMax(-5);
    EXPECT_FLOAT_EQ(slider.PositionMax(), 0.1f);
    EXPECT_FLOAT_EQ(slider.Position(), 0.1f) << "re-clamped";
    slider.SetPositionMax(100);
    slider.SetPositionMin(200);
    EXPECT_FLOAT_EQ(slider.PositionMin(), 99.9f);
    EXPECT_FLOAT_EQ(slider.Position(), 99.9f);
    slider.SetPositionMin(0);

    slider.SetPositionSmallChange(0);
    EXPECT_FLOAT_EQ(slider.PositionSmallChange(), 3) << "zero ignored";
    // Unlike zero, which leaves the step of 3 as it was, a negative step is taken and held to 0.
    slider.SetPositionSmallChange(-2);
    EXPECT_FLOAT_EQ(slider.PositionSmallChange(), 0);

    // The slider service in percent over another range.
    slider.SetPositionMax(10);
    slider.SetPositionMin(-10);
    slider.SetPositionSmallChange(1);
    // 75% of a range 20 wide is 15, counted from -10, which gives position 5. By the same scale a
    // step of 1 is 5%, and 150% stops at the maximum.
    slider.SetProgress(75);
    EXPECT_FLOAT_EQ(slider.Position(), 5);
    EXPECT_FLOAT_EQ(slider.GetProgress(), 75);
    EXPECT_FLOAT_EQ(slider.GetProgressSmallChange(), 5);
    slider.SetProgress(150);
    EXPECT_FLOAT_EQ(slider.Position(), 10);
    float def = -1;
    // -1 means that there is no default, even though it lies inside the present range of -10 to
    // 10. A default of 0 is the middle of that range, hence 50%.
    slider.SetPositionDefault(-1);
    EXPECT_FALSE(slider.GetProgressDefault(def));
    slider.SetPositionDefault(0);
    ASSERT_TRUE(slider.GetProgressDefault(def));
    EXPECT_FLOAT_EQ(def, 50);
}

TEST_F(SlidersTest, SliderMirrorsCoreProperty) {
    constexpr Cardinal kBalance = prop::Balance;
    // The value must be in the core before SetCoreMsgID, because binding the slider reads it at
    // once.
    core_->Floats[kBalance] = 25;
    TRUKProviderSlider slider(nullptr);
    auto client = Listen(&slider, {u"Action", u"Progress"});
    slider.SetCoreMsgID(kBalance);
    EXPECT_FLOAT_EQ(slider.Position(), 25) << "read at once";
    EXPECT_TRUE(core_->Writes.empty()) << "what came from the core is not written back";
    EXPECT_EQ(client->Changed, (std::vector<UnicodeString>{u"Action", u"Progress"}));
    EXPECT_EQ(Int(&slider, u"Progress"), 25);
    EXPECT_EQ(Text(&slider, u"Progress"), u"25.00%");

    // A change told by the core: taken from the notice, shown in the running line.
    CorePropertyChangeNotify(kBalance, 60.0f);
    EXPECT_FLOAT_EQ(slider.Position(), 60);
    EXPECT_TRUE(core_->Writes.empty());
    ASSERT_EQ(core_->RunningLine.size(), 1u);
    EXPECT_EQ(core_->RunningLine[0], u"60.00%");
    CorePropertyChangeNotify(kBalance + 1, 10.0f);
    EXPECT_FLOAT_EQ(slider.Position(), 60) << "another property";
    // Settings loaded without a notice per value: the configuration change makes it read again.
    core_->Floats[kBalance] = 55;
    CoreSend(evt::ConfigChanged, 0, nullptr);
    EXPECT_FLOAT_EQ(slider.Position(), 55);
    EXPECT_TRUE(core_->Writes.empty());
    EXPECT_EQ(core_->RunningLine.size(), 1u) << "a reload tells nothing";

    // The user's change goes to the core; a disabled slider keeps it to itself.
    slider.SetProgress(30);
    ASSERT_EQ(core_->Writes.size(), 1u);
    EXPECT_FLOAT_EQ(core_->Writes[0].second, 30);
    slider.SetEnabled(false);
    EXPECT_FALSE(slider.IsAccessible());
    // The position does move to 40, as the hint h40 below shows; only the write to the core is
    // held back, so the count stays at 1.
    slider.SetProgress(40);
    EXPECT_EQ(core_->Writes.size(), 1u);

    // Hint and formatted value events may change the texts.
    SliderHandlers handlers;
    slider.OnGetHint = TRUKProviderSliderGetHintEvent(&handlers, &SliderHandlers::Hint);
    slider.OnGetFormattedValue = TRUKProviderSliderGetHintEvent(&handlers, &SliderHandlers::Value);
    EXPECT_EQ(static_cast<IRUKBindingServiceHint&>(slider).GetHint(), u"h40");
    EXPECT_EQ(Text(&slider, u"Progress"), u"40.00%!");

    // Unbound: notices are no longer followed.
    slider.SetCoreMsgID(0);
    CorePropertyChangeNotify(kBalance, 70.0f);
    EXPECT_FLOAT_EQ(slider.Position(), 40);
}

TEST_F(SlidersTest, MovingShowsHintOnlyWithoutImmediateChange) {
    TRUKProviderSlider slider(nullptr);
    // With immediate changing on, as it is by default, dragging changes the position itself, so
    // Moving has no preview to show.
    slider.Moving(smaMoving, TRect(), 20);
    EXPECT_TRUE(core_->RunningLine.empty());
    slider.SetPositionImmediateChanging(false);
    // smaStart shows nothing; the one line expected below comes from smaMoving.
    slider.Moving(smaStart, TRect(), 20);
    slider.Moving(smaMoving, TRect(), 20);
    ASSERT_EQ(core_->RunningLine.size(), 1u);
    EXPECT_EQ(core_->RunningLine[0], u"20.00%");
    EXPECT_FLOAT_EQ(slider.Position(), 0) << "the control sets the progress itself";
}

TEST_F(SlidersTest, VolumeAndMute) {
    // Seeded before the provider is created, because the checks that follow expect it to know the
    // core's volume without any notice.
    core_->Floats[prop::Volume] = 0.75f;
    core_->Ints[prop::Mute] = 0;
    TRUKProviderVolume volume(nullptr);
    EXPECT_FLOAT_EQ(volume.Position(), 0.75f);
    // Volume runs from 0 to 1 while the pin gives percent, so 0.75 reads as 75. The hint shows
    // whole percents after a localized label, and the Progress text keeps two decimals.
    EXPECT_EQ(Int(&volume, u"Progress"), 75);
    EXPECT_EQ(Text(&volume, u"Progress"), u"75.00%");
    EXPECT_EQ(volume.GetHint(volume.Position()), LangGetMsg(10) + u" 75%");
    float def = 0;
    EXPECT_FALSE(volume.GetProgressDefault(def));
    EXPECT_EQ(volume.GetPositionSmallChangeAsPercents(), 5);

    auto client = Listen(&volume, {u"Progress"});
    Integer muted = 1;
    // The core's stored value and the one in the notice agree, so the provider ends up muted
    // whichever of them it consults.
    core_->Ints[prop::Mute] = 1;
    CoreSend(evt::PropertyChanged, Integer(prop::Mute), &muted);
    EXPECT_TRUE(volume.Mute());
    // Mute shows as 0 on the pin and in the running line, but the position is kept so that
    // unmuting can bring the old level back.
    EXPECT_EQ(Int(&volume, u"Progress"), 0);
    EXPECT_FLOAT_EQ(volume.Position(), 0.75f) << "muting keeps the position";
    EXPECT_EQ(client->Changed, (std::vector<UnicodeString>{u"Progress"}));
    ASSERT_FALSE(core_->RunningLine.empty());
    EXPECT_EQ(core_->RunningLine.back(), LangGetMsg(10) + u" 0%");

    // Volume steps: five up from 0.1 is 0.35, shown as 35 whatever the float sum.
    core_->Ints[prop::Mute] = 0;
    volume.SetMute(false);
    volume.SetPosition(0.1f);
    for (int i = 0; i < 5; ++i)
        volume.SmallChange(true);
    // Each step of 0.05 is written to the core. The sum of float steps may miss 0.35 by a hair,
    // hence the tolerance here, while the hint must still round to 35.
    EXPECT_NEAR(core_->Floats[prop::Volume], 0.35f, 1e-5);
    EXPECT_EQ(volume.GetHint(volume.Position()), LangGetMsg(10) + u" 35%");
    volume.SetPosition(2);
    EXPECT_FLOAT_EQ(core_->Floats[prop::Volume], 1) << "held to the maximum";
}

TEST_F(SlidersTest, PlayerStateTimePins) {
    core_->Floats = {{prop::Position, 50.7f}, {prop::Duration, 200.4f}};
    TRUKProviderPlayerState state(nullptr);
    EXPECT_TRUE(state.IsAccessible());
    EXPECT_FLOAT_EQ(state.PositionMax(), 200.4f);
    EXPECT_EQ(Int(&state, u"TrackPosition"), 50);
    // The remaining time is taken from whole seconds, 50 - 200 = -150. Subtracting first and then
    // truncating would give -149 from -149.7 and disagree with the two other pins.
    EXPECT_EQ(Int(&state, u"TrackPositionRemaining"), -150);
    EXPECT_EQ(Int(&state, u"TrackDuration"), 200);
    auto hint = Service<IRUKBindingServiceHint>(&state, u"TrackPosition");
    ASSERT_TRUE(hint);
    // The hint's length is the display's (it rounded up to 03:21).
    EXPECT_EQ(hint->GetHint(), u"00:50 (-02:30) / 03:20");
    EXPECT_EQ(static_cast<IRUKBindingServiceHint&>(state).GetHint(), u"") << "the seek slider has no hint";

    // The reverse timer: clicking the time display toggles it through the core.
    auto client = Listen(&state, {u"TrackPosition", u"TrackPositionRemaining"});
    // The action is fetched once and executed twice; each call flips the reverse timer, so the
    // second puts back the normal display.
    auto action = Service<IRUKBindingServiceAction>(&state, u"TrackPosition");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->Execute());
    EXPECT_TRUE(state.ReverseTimer());
    // The scripted core has no entry for this property, so the answer does not come from it. True
    // reads as -1 and false as 0, and the 5 passed in cannot be mistaken for either.
    EXPECT_EQ(CoreProperty(prop::ReverseTimer, Integer(5)), -1);
    // In reverse mode the two pins trade values: the position shows the remaining time as -150,
    // and the remaining pin shows the elapsed 50.
    EXPECT_EQ(Int(&state, u"TrackPosition"), -150);
    EXPECT_EQ(Int(&state, u"TrackPositionRemaining"), 50);
    EXPECT_EQ(client->Changed, (std::vector<UnicodeString>{u"TrackPosition"}));
    EXPECT_TRUE(action->Execute());
    EXPECT_FALSE(state.ReverseTimer());
    EXPECT_EQ(CoreProperty(prop::ReverseTimer, Integer(5)), 0);

    // The player's tick moves the slider without a seek.
    core_->Floats[prop::Position] = 61.2f;
    // The notice carries no value, so the provider has to fetch 61.2 from the core. An empty write
    // list shows that following playback is not taken for a user's seek, which would send the
    // player back to its own position.
    client->Changed.clear();
    CoreSend(evt::PositionChanged);
    EXPECT_EQ(Int(&state, u"TrackPosition"), 61);
    EXPECT_TRUE(core_->Writes.empty());
    EXPECT_EQ(client->Changed, (std::vector<UnicodeString>{u"TrackPosition", u"TrackPositionRemaining"}));

    // A radio stream: no seeking, the elapsed time whatever the reverse flag.
    core_->Floats = {{prop::Position, 75.0f}, {prop::Duration, 0.0f}};
    CoreSend(evt::PositionChanged);
    EXPECT_FALSE(state.IsAccessible());
    state.SetReverseTimer(true);
    EXPECT_EQ(Int(&state, u"TrackPosition"), 75);
    EXPECT_EQ(Int(&state, u"TrackPositionRemaining"), 75);
    EXPECT_EQ(hint->GetHint(), u"01:15");
    state.SetProgress(50);
    EXPECT_TRUE(core_->Writes.empty()) << "no seek in a stream";
}

TEST_F(SlidersTest, PlayerStateSeekAndState) {
    // A track of 100 seconds makes percent and seconds the same number, so 40% is 40 s, with 40 -
    // 100 = -60 remaining.
    core_->Floats = {{prop::Position, 10.0f}, {prop::Duration, 100.0f}};
    TRUKProviderPlayerState state(nullptr);
    // Needed for the drag below: Moving shows a preview only when the position is not changed
    // immediately.
    state.SetPositionImmediateChanging(false);
    state.SetPositionSmallChangeAsSeconds(5);

    // Dragging shows the time under the thumb; the seek comes with the control's progress.
    state.Moving(smaMoving, TRect(), 40);
    ASSERT_EQ(core_->RunningLine.size(), 1u);
    EXPECT_EQ(core_->RunningLine[0], u"00:40 (-01:00) / 01:40");
    EXPECT_TRUE(core_->Writes.empty());
    state.SetProgress(40);
    ASSERT_EQ(core_->Writes.size(), 1u);
    EXPECT_EQ(core_->Writes[0], (std::pair<Cardinal, float>{prop::Position, 40.0f}));
    // The small change was set to 5 seconds, so the step seeks from 40 to 45 and reaches the core
    // as another write.
    state.SmallChange(true);
    EXPECT_FLOAT_EQ(core_->Floats[prop::Position], 45);

    // Playback state as the skins show it by index.
    auto client = Listen(&state, {u"State"});
    struct Case {
        TJEBPlaybackState sent;
        Integer pin;
    } cases[] = {{opsPlay, 1}, {opsPause, 2}, {opsStop, 0}};
    // Each state differs from the one before it, so every message must bring exactly one change of
    // the State pin, three in all.
    for (const auto& c : cases) {
        CoreSend(evt::PlayerStateChanged, Integer(c.sent));
        EXPECT_EQ(Int(&state, u"State"), c.pin) << int(c.sent);
    }
    EXPECT_EQ(client->Changed.size(), 3u);
    // 77 matches none of the playback states, so the provider keeps opsStop and notifies nobody.
    CoreSend(evt::PlayerStateChanged, 77);
    EXPECT_EQ(state.PlayerState(), opsStop) << "an unknown state is ignored";
    EXPECT_EQ(client->Changed.size(), 3u);
}

TEST_F(SlidersTest, PublishedStorage) {
    TRUKProviderVolume volume(nullptr);
    TRUKProviderPlayerState state(nullptr);
    TRUKProviderSlider slider(nullptr);
    // The volume's maximum is not written out with the component, and neither is the slider's
    // position. The slider's PositionMax is stored only once it leaves its default of 100.
    EXPECT_FALSE(IsStoredProp(&volume, GetPropInfo(&volume, u"PositionMax")));
    EXPECT_FALSE(IsStoredProp(&slider, GetPropInfo(&slider, u"Position")));
    EXPECT_FALSE(IsStoredProp(&slider, GetPropInfo(&slider, u"PositionMax")));
    slider.SetPositionMax(50);
    EXPECT_TRUE(IsStoredProp(&slider, GetPropInfo(&slider, u"PositionMax")));
    EXPECT_FALSE(IsStoredProp(&state, GetPropInfo(&state, u"PositionDefault")));
    // Here 0 is a real setting and not the default, so it must be stored or it would be lost on
    // loading.
    state.SetPositionDefault(0);
    EXPECT_TRUE(IsStoredProp(&state, GetPropInfo(&state, u"PositionDefault")));
    EXPECT_TRUE(IsStoredProp(&volume, GetPropInfo(&volume, u"PositionDefault"))) << "-1 differs from 0";
    EXPECT_NE(FindClass(u"TRUKProviderPlayerState"), nullptr);
}

} // namespace
