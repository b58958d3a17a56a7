// The clock providers on the fake clock, and the operator providers: commutators,
// concatenators and counters.

#include "BindingTestSupport.h"

#include "platform/rtl/UnicodeConv.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/skins/binding/RUK.Providers.Operators.h"

#include <gtest/gtest.h>

using namespace bindingtest;

// The pin carries the seconds since midnight with the fraction dropped: 13 * 3600 + 5 * 60 + 42 =
// 47142, and the 900 ms are lost. SetValue reports the Time pin alone, so the client's Dots link
// stays quiet.
TEST(TimeProvider, TimePinAsSecondsAndFormattedText) {
    TRUKProviderTime time(nullptr);
    LogBindings client;
    client.LinkAdd(&time, u"Time", u"Clock");
    client.LinkAdd(&time, u"Flashing", u"Dots");
    time.SetValue(EncodeDate(2026, 12, 17) + EncodeTime(13, 5, 42, 900));
    EXPECT_EQ(client.Changed, std::vector<UnicodeString>{u"Clock"});
    EXPECT_EQ(client.DataGetAsIntegerDef(u"Clock", 0), 47142);

    // The expected texts come from the formatter itself, and only the first seven characters are
    // held to a literal, which leaves the last digit of the seconds open for 47142.9.
    const UnicodeString hms = TVUXTimeFormat::FormatEx(47142.9f, u"HMS");
    const UnicodeString hm = TVUXTimeFormat::FormatEx(47142.9f, u"HM");
    EXPECT_EQ(hms.substr(0, 7), u"13:05:4");
    struct Case {
        const char16_t* textTemplate;
        UnicodeString expected;
    };
    // An empty template gives the plain HMS text, %TIME(HM) picks its own format, and each %v
    // becomes the HMS text. What does not parse, such as the lower-case %time() or an unclosed
    // parenthesis, stays in the text as written.
    for (const Case& c : {Case{u"", hms}, Case{u"It is %TIME(HM) now", u"It is " + hm + u" now"},
                          Case{u"%v!", hms + u"!"}, Case{u"%time() %v", u"%time() " + hms},
                          Case{u"%time(HM", u"%time(HM"}, Case{u"[%v|%v]", u"[" + hms + u"|" + hms + u"]"}}) {
        UnicodeString text;
        ASSERT_TRUE(client.DataGetAsText(u"Clock", c.textTemplate, text));
        EXPECT_EQ(text, c.expected) << rtl::Utf16ToUtf8(c.textTemplate);
    }

    // Setting a value equal to the current one must notify nobody. HideDots starts out false, so
    // the first call with true is the first real change, and it reaches only the Flashing pin.
    client.Changed.clear();
    time.SetValue(time.Value());
    time.SetHideDots(false);
    EXPECT_TRUE(client.Changed.empty());
    time.SetHideDots(true);
    EXPECT_EQ(client.Changed, std::vector<UnicodeString>{u"Dots"});
    EXPECT_TRUE(client.DataGetAsBooleanDef(u"Dots", false));
}

// A client that reads every pin when one link changes must find nothing of a provider that is
// going, even through the links that have not heard of it yet.
TEST(CustomProvider, DyingProviderAnswersNoPinToTheLinksStillOnIt) {
    class Reader : public LogBindings {
    public:
        void PinChanged(const UnicodeString& pin) override {
            LogBindings::PinChanged(pin);
            Integer v = 0;
            // Either pin answering counts as a read, since both links hang on the same provider
            // and the second may not yet know that it is going.
            if (DataGetAsInteger(u"A", v) || DataGetAsInteger(u"B", v)) ++Reads;
        }
        int Reads = 0;
    } reader;
    reader.Pins = {u"A", u"B"};
    // Held by a raw pointer because its deletion, while the reader still has two links on it, is
    // the event under test.
    auto* source = new TestProvider;
    source->IntValue = 5;
    reader.LinkAdd(source, u"Int", u"A");
    reader.LinkAdd(source, u"Int", u"B");
    // Adding the links may already have notified the reader while the provider was alive and able
    // to answer, so both records are reset to leave only what the deletion causes.
    reader.Changed.clear();
    reader.Reads = 0;
    delete source;
    EXPECT_EQ(reader.Reads, 0);
    // Proves that PinChanged did run during the deletion; without it, zero reads could simply mean
    // that nobody asked.
    EXPECT_FALSE(reader.Changed.empty());
}

// Timers run on a fake clock: time moves only when the test says so.
class SystemTimeTest : public ::testing::Test {
protected:
    // SetClock hands back the clock it replaces, which TearDown must put back so that later tests
    // do not run on a pointer into this fixture.
    void SetUp() override { previous_ = win::SetClock(&clock_); }
    void TearDown() override {
        // Messages still queued are dispatched while the fake clock is installed, so none of them
        // spills into the next test.
        Pump();
        win::SetClock(previous_);
    }
    static void Pump() {
        MSG msg;
        // PeekMessageW returns at once when the queue is empty, so the loop ends there instead of
        // waiting as GetMessage would.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    void Advance(std::uint64_t ms) {
        // The clock must move before the pump, so that timers which have come due are handled
        // before the caller checks their effect.
        clock_.Advance(ms);
        Pump();
    }

    win::FakeClock clock_;
    win::Clock* previous_ = nullptr;
};

TEST_F(SystemTimeTest, TicksOnlyWhileAClientListens) {
    TRUKProviderSystemTime time(nullptr);
    Advance(2000);
    EXPECT_FALSE(time.Ticking());
    EXPECT_EQ(time.Value(), 0);

    LogBindings client;
    TRUKBindingLink* link = client.LinkAdd(&time, u"Flashing", u"Dots");
    EXPECT_TRUE(time.Ticking());
    // The tick takes its value from the current time, which the test cannot know exactly, so it is
    // bracketed between two readings of Now().
    const TDateTime before = Now();
    Advance(500);
    const TDateTime after = Now();
    EXPECT_TRUE(time.HideDots());
    EXPECT_GE(time.Value(), before);
    EXPECT_LE(time.Value(), after);
    EXPECT_EQ(client.Changed.front(), u"Dots");
    // Each 500 ms tick flips HideDots, so the dots go out after the first and come back after the
    // second, a blink of one second.
    Advance(500);
    EXPECT_FALSE(time.HideDots());

    // Taking away the only link stops the ticking, so time may pass without the dots changing.
    client.LinkDelete(link);
    EXPECT_FALSE(time.Ticking());
    client.Changed.clear();
    Advance(2000);
    EXPECT_FALSE(time.HideDots());
}

TEST(Commutator, PassesValue1WithoutExpressionAndComputesWithOne) {
    TestProvider a, b;
    a.IntValue = 2;
    b.IntValue = 3;
    TRUKLogicalOperatorCommutator sum(nullptr);
    LogBindings display;
    display.LinkAdd(&sum, u"Result", u"Number");

    // The commutator is a client of its inputs through Bindings() and a provider to the display,
    // so a change travels from a through sum to display. With no expression the result is Value1,
    // here 2.
    sum.Bindings()->LinkAdd(&a, u"Int", u"Value1");
    EXPECT_EQ(display.DataGetAsIntegerDef(u"Number", -1), 2);

    sum.SetExpression(u"Value1+Value2");
    sum.Bindings()->LinkAdd(&b, u"Int", u"Value2");
    EXPECT_EQ(display.DataGetAsIntegerDef(u"Number", -1), 5);

    // "Result" is told only when the sum changes.
    display.Changed.clear();
    // Writing IntValue directly notifies nobody, so only b's change triggers the calculation. It
    // reads both inputs afresh, 1 + 4 = 5, equal to the former 2 + 3, and the display hears
    // nothing.
    a.IntValue = 1;
    b.SetInt(4);
    EXPECT_TRUE(display.Changed.empty());
    a.SetInt(6);
    EXPECT_EQ(display.Changed, std::vector<UnicodeString>{u"Number"});
    EXPECT_EQ(sum.DataGetAsInteger(), 10);

    // Functions may stand apart from their parenthesis; an unfed input is 0.
    sum.SetExpression(u"Max (Value1, Value2) * 2");
    // Max(1, 4) * 2 = 8, with b still at 4 from the step above.
    a.SetInt(1);
    EXPECT_EQ(sum.DataGetAsInteger(), 8);
    TRUKLogicalOperatorCommutator lonely(nullptr);
    lonely.SetExpression(u"Value2 - 1");
    // With no input linked there is no notification to start a calculation, so it is called by
    // hand: 0 - 1 = -1.
    lonely.CalculateResult();
    EXPECT_EQ(lonely.DataGetAsInteger(), -1);
}

TEST(Commutator, ExpressionErrorsGoBackToTheNotifier) {
    TestProvider a;
    TRUKLogicalOperatorCommutator broken(nullptr);
    broken.Bindings()->LinkAdd(&a, u"Int", u"Value1");
    // Setting a malformed expression does not throw here; the error surfaces when an input changes
    // and the calculation runs, inside the SetInt call that gave notice.
    broken.SetExpression(u"Value1 +* 2");
    EXPECT_ANY_THROW(a.SetInt(1));
    // This one parses but fails on its values: Value2 has no link and counts as 0, so 2 div 0
    // throws.
    broken.SetExpression(u"Value1 div Value2");
    EXPECT_ANY_THROW(a.SetInt(2));
    // The last good result stays.
    EXPECT_EQ(broken.DataGetAsInteger(), 0);
}

TEST(Concatenator, JoinsTheTextsOfItsInputsUnlistedOnesToo) {
    TestProvider a, c;
    a.TextValue = u"Artist";
    c.TextValue = u"Title";
    TRUKStringOperatorConcatenator joined(nullptr);
    // %TextValue1 takes an input's text and %Value2 its number, so the unlinked Value2 shows up as
    // 0.
    joined.SetExpression(u"%TextValue1 - %TextValue3 (%Value2)");
    LogBindings display;
    display.LinkAdd(&joined, u"Result", u"Caption");
    joined.Bindings()->LinkAdd(&a, u"Text", u"Value1");
    joined.Bindings()->LinkAdd(&c, u"Text", u"Value3");
    UnicodeString text;
    ASSERT_TRUE(display.DataGetAsText(u"Caption", text));
    EXPECT_EQ(text, u"Artist - Title (0)");

    // A change of the unlisted input recalculates as well.
    c.TextValue = u"Song";
    // Assigning TextValue is silent, so the change is announced by hand through the provider's own
    // binding.
    c.Binding()->NotifyPinChanged(u"Text");
    EXPECT_EQ(joined.DataGetAsText(), u"Artist - Song (0)");
    TRUKStringOperatorConcatenator empty(nullptr);
    EXPECT_EQ(empty.DataGetAsText(), u"");
}

TEST(Counter, PositionWrapsIntoItsModule) {
    struct Case {
        Integer module, position, set, expected;
    };
    // Positions wrap as a mathematical modulo that is never negative: -7 in 3 gives 2, because -7
    // + 9 = 2. A module below 1 becomes 1, which leaves 0 as the only position. INT32_MIN in 7
    // gives 5 and guards against overflow on negation.
    for (const Case& c : {Case{3, 0, -1, 2}, Case{3, 0, 7, 1}, Case{3, 0, -7, 2}, Case{0, 0, 5, 0},
                          Case{-4, 0, 5, 0}, Case{7, 0, INT32_MIN, 5}, Case{3, 2, 3, 0}}) {
        TRUKLogicalOperatorCounter counter(nullptr);
        counter.SetModule(c.module);
        counter.SetPosition(c.position);
        counter.SetPosition(c.set);
        EXPECT_EQ(counter.Position(), c.expected) << c.module << " " << c.set;
        EXPECT_GE(counter.Module(), 1);
    }

    TRUKLogicalOperatorCounter counter(nullptr);
    LogBindings display;
    display.LinkAdd(&counter, u"Position", u"Page");
    counter.SetModule(5);
    counter.SetPosition(4);
    display.Changed.clear();
    // Shrinking the module wraps the current position again, 4 mod 3 = 1, and reports it. Setting
    // 4 afterwards wraps to the same 1, so no second notice follows.
    counter.SetModule(3);
    EXPECT_EQ(counter.Position(), 1);
    EXPECT_EQ(display.Changed, std::vector<UnicodeString>{u"Page"});
    counter.SetPosition(4);
    EXPECT_EQ(display.Changed.size(), 1u);

    Integer maximum, minimum, page, step, position = 2;
    counter.ScrollInfoSet(position);
    EXPECT_EQ(position, 2);
    counter.ScrollInfoGet(maximum, minimum, page, step, position);
    // The maximum reported is the module itself, 3, although the highest position is 2; page and
    // step are both 1.
    EXPECT_EQ((std::vector<Integer>{maximum, minimum, page, step, position}),
              (std::vector<Integer>{3, 0, 1, 1, 2}));
}

TEST(Counter, PositionIsKeptInTheSkinLayout) {
    TVUXIniFile layout;
    {
        // The first counter lives only in this block, so the value read back below can come from
        // nowhere but the layout.
        TRUKLogicalOperatorCounter counter(nullptr);
        counter.SetName(u"Pages");
        counter.SetModule(4);
        counter.SetPosition(3);
        ComPtr<IRUKConfigurableObject> config;
        ASSERT_TRUE(Supports(static_cast<TObject*>(&counter), config));
        config->ConfigSave(&layout, u"MySkin");
    }
    // The section is the skin's prefix joined to the component's name, so a counter finds its
    // position again only under the same name.
    EXPECT_EQ(layout.ReadInteger(u"MySkin.Pages", u"Position", -1), 3);
    TRUKLogicalOperatorCounter counter(nullptr);
    counter.SetName(u"Pages");
    counter.SetModule(2);
    // A loaded position is wrapped like any other: the saved 3 in a module of 2 becomes 1. A
    // section that does not exist resets the position to 0 rather than keeping the 1.
    counter.ConfigLoad(&layout, u"MySkin");
    EXPECT_EQ(counter.Position(), 1);
    counter.ConfigLoad(&layout, u"Other");
    EXPECT_EQ(counter.Position(), 0);
}

TEST(OperatorProviders, SkinsCreateThemByClassName) {
    for (const char16_t* name :
         {u"TRUKLogicalOperatorCommutator", u"TRUKStringOperatorConcatenator", u"TRUKLogicalOperatorCounter",
          u"TRUKProviderSystemTime", u"TRUKProviderTime"}) {
        // The lookup goes by text alone, so it succeeds only if each class has been registered
        // under exactly this name.
        TClass cls = GetClass(name);
        ASSERT_NE(cls, nullptr) << rtl::Utf16ToUtf8(name);
        TComponent owner(nullptr);
        // The new component is given to owner and not deleted here. The provider reference is
        // declared after owner, so it is released before owner goes.
        TComponent* made = rtl::CreateComponent(cls, &owner);
        ComPtr<IRUKBindingProvider> provider;
        EXPECT_TRUE(Supports(static_cast<TObject*>(made), provider)) << rtl::Utf16ToUtf8(name);
    }
}
