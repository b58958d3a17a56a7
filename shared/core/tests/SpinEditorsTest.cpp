// The spin and time editors headless on the fake clock: limits and their interplay, the display
// format, typed and pasted input with the validation beep, keys, wheel and the buttons' repeat,
// and the time editor's sections, typing and erasing.

#include "shared/core/VUX.Editors.Spin.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/Messages.h"
#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace spineditorstest {

// Kept at namespace scope because CountBeep is a free function with no object to count in. SetUp
// zeroes it, and tests zero it again just before the step they measure.
int gBeeps = 0;
void CountBeep(UINT) {
    ++gBeeps;
}

// Sends one WM_CHAR per UTF-16 unit and no key-down, so only the control's character handling is
// exercised. SendMessageW returns after the message is handled, so callers can check the text at
// once without pumping.
void Type(TWinControl* c, const std::u16string& text) {
    for (char16_t ch : text)
        SendMessageW(c->Handle(), WM_CHAR, ch, 0);
}

// A key-down and key-up pair without the WM_CHAR a real keyboard would add. Keys such as VK_UP and
// VK_BACK must therefore be acted on from these two messages alone.
void Key(TWinControl* c, Word key) {
    SendMessageW(c->Handle(), WM_KEYDOWN, key, 0);
    SendMessageW(c->Handle(), WM_KEYUP, key, 0);
}

// The delta travels in the high word of wParam and the zero low word means no key or button is
// held. One notch is 120; a negative delta survives as a 16-bit two's complement value.
void Wheel(TWinControl* c, int delta) {
    SendMessageW(c->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(1, 1));
}

// Receiver for OnChange that counts the notifications, so a test can tell a reported change from a
// value that was merely set again.
struct Changes {
    int count = 0;
    void Change(TObject*) { ++count; }
};

class SpinEditors : public HeadlessRootTest<BareRoot> {
protected:
    // The base SetUp has to run first because root_ is used straight after it. The hook that was
    // installed before is kept for TearDown.
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(50, 50, 400, 300);
        Show();
        gBeeps = 0;
        previousBeep_ = vcl::SetBeepHook(&CountBeep);
    }
    void TearDown() override {
        vcl::SetBeepHook(previousBeep_);
        HeadlessRootTest::TearDown();
    }
    // The root is both owner and parent, so tests never delete the editor themselves. The handle
    // is created here because the helpers above send their messages straight to it. The width of
    // 140 matters to the button test, which uses x = 70 as a point off the buttons.
    template <class T> T* Make() {
        auto* e = rtl::New<T>(static_cast<TComponent*>(root_.get()));
        e->SetParent(root_.get());
        e->SetBounds(10, 10, 140, 22);
        e->HandleNeeded();
        PumpMessages();
        return e;
    }
    // The counter is attached after Make, so changes made during creation are not counted. Spin
    // editors made in the same test share changes_.
    TVUXSpinEdit* MakeSpin() {
        auto* e = Make<TVUXSpinEdit>();
        e->OnChange = TNotifyEvent(&changes_, &Changes::Change);
        return e;
    }
    // Moves the clock in 10 ms steps and pumps after each one, so a repeating timer is handled at
    // each due time instead of once after a long jump. The time is rounded up to a multiple of 10:
    // Advance(15) moves 20 ms.
    void Advance(std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += 10) {
            clock_.Advance(10);
            PumpMessages();
        }
    }
    TWinControl* Inner(TVUXCustomEdit* e) { return e->InnerEditor(); }
    // Coordinates are relative to the control's client area. The move comes first so that the
    // press arrives with the pointer already at that point.
    void Click(TWinControl* c, int x, int y) {
        SendMessageW(c->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        SendMessageW(c->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(c->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        PumpMessages();
    }
    Changes changes_;
    vcl::BeepHook previousBeep_ = nullptr;
};

TEST_F(SpinEditors, LimitsClampTheValueAndFollowEachOther) {
    auto* e = MakeSpin();
    TVUXSpinEditOptionsValue* o = e->OptionsValue();
    EXPECT_EQ(e->Text(), u"0");
    o->SetMinValue(1000);
    o->SetMaxValue(30000);
    EXPECT_EQ(e->Value().AsInteger(), 1000); // the value follows the new limits at once
    // 60000 lies above the range 1000 to 30000 and ends at its top; 5 further down lies below it
    // and ends at its bottom.
    e->SetValue(60000);
    EXPECT_EQ(e->Value().AsInteger(), 30000);
    EXPECT_EQ(e->Text(), u"30000");
    e->SetValue(5);
    EXPECT_EQ(e->Value().AsInteger(), 1000);

    TVUXSpinEditOptionsValue fresh;
    // With options that belong to no editor, the limit set last wins and drags the other along. A
    // maximum of 10 pulls the minimum down from 20 to 10, then a minimum of 50 pushes the maximum
    // up to 50, so the range is never inverted.
    fresh.SetMinValue(20);
    fresh.SetMaxValue(10);
    EXPECT_EQ(fresh.MinValue().AsInteger(), 10);
    fresh.SetMinValue(50);
    EXPECT_EQ(fresh.MaxValue().AsInteger(), 50);
    // Setting a limit assigns it even without a change.
    TVUXSpinEditOptionsValue assigned;
    assigned.SetIncCount(1);
    EXPECT_TRUE(assigned.AssignedValues().Contains(seavIncCount));
    EXPECT_FALSE(assigned.AssignedValues().Contains(seavMaxValue));

    // Both types are limited to plus or minus 2147483647, so the lowest integer is not
    // -2147483648. An integer editor drops the fraction of 2.5, while a float editor keeps it and
    // stays a float even when clamped.
    struct Case {
        TVUXEditValueType type;
        double in;
        Variant out;
    } const cases[] = {{evtInteger, 3e10, Integer(2147483647)},
                       {evtInteger, -3e10, Integer(-2147483647)},
                       {evtInteger, 2.5, Integer(2)},
                       {evtFloat, 2.5, 2.5},
                       {evtFloat, -5e12, -2147483647.0}};
    for (const Case& c : cases) {
        TVUXSpinEditOptionsValue n;
        n.SetValueType(c.type);
        const Variant v = n.Normalize(Variant(c.in));
        // The kind is compared separately because AsDouble would make an integer 2 and a float 2.0
        // look equal.
        EXPECT_EQ(v.IsFloat(), c.out.IsFloat()) << c.in;
        EXPECT_EQ(v.AsDouble(), c.out.AsDouble()) << c.in;
    }
    o->SetDisplayFormat(UnicodeString());
    EXPECT_EQ(o->DisplayFormat(), u"%s");
}

TEST_F(SpinEditors, TheDisplayFormatShowsWhileUnfocusedAndThePlainValueWhileFocused) {
    auto* e = MakeSpin();
    e->OptionsValue()->SetDisplayFormat(u"%s msec");
    e->SetValue(5000);
    EXPECT_EQ(e->Text(), u"5000 msec");
    // Focus switches the text to the bare number so that it can be edited without the suffix;
    // moving the focus to the root brings the suffix back. The value is 5000 throughout.
    e->SetFocus();
    PumpMessages();
    EXPECT_EQ(e->Text(), u"5000");
    root_->SetFocus();
    PumpMessages();
    EXPECT_EQ(e->Text(), u"5000 msec");
    // A format that takes no text shows the plain value instead of failing.
    e->OptionsValue()->SetDisplayFormat(u"%d%d");
    EXPECT_EQ(e->Text(), u"5000");

    auto* f = MakeSpin();
    f->OptionsValue()->SetValueType(evtFloat);
    f->SetValue(1.5);
    EXPECT_EQ(f->Text(), u"1.50");
    EXPECT_EQ(f->InplaceGetValue(), u"1.50");
    // Text that cannot be read as a number does not leave the former 1.5 in place; the value
    // becomes 0.
    f->InplaceSetValue(u"not a number");
    EXPECT_EQ(f->Value().AsDouble(), 0.0);
}

TEST_F(SpinEditors, TypedCharactersMustKeepANumberAndTheValidationBeepsOnARewrite) {
    auto* e = MakeSpin();
    e->OptionsValue()->SetMaxValue(100);
    e->SetFocus();
    PumpMessages();
    // A lone minus is accepted because a number may still follow, but a minus after the 1 is
    // refused. In 4x2 the refused x costs one beep and the digits around it still go in, which
    // leaves 42.
    struct Case {
        const char16_t* start;
        const char16_t* typed;
        const char16_t* text;
        int beeps;
    } const cases[] = {{u"", u"-", u"-", 0},
                       {u"", u"a", u"", 1},
                       {u"1", u"2", u"12", 0},
                       {u"1", u"-", u"1", 1},
                       {u"", u"4x2", u"42", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start, c.start + std::char_traits<char16_t>::length(c.start)));
        static_cast<TVUXInnerEdit*>(Inner(e))->SetText(c.start);
        static_cast<TVUXInnerEdit*>(Inner(e))->SetSelStart(
            Integer(std::char_traits<char16_t>::length(c.start)));
        // Waits out the 750 ms validation that the previous case or the SetText above may have
        // started. It could rewrite the text and beep in the middle of this case, which is why the
        // start text and caret are set once more afterwards.
        Advance(800);
        gBeeps = 0;
        static_cast<TVUXInnerEdit*>(Inner(e))->SetText(c.start);
        static_cast<TVUXInnerEdit*>(Inner(e))->SetSelStart(
            Integer(std::char_traits<char16_t>::length(c.start)));
        // Taken after the second SetText, so that only beeps caused by the typing are compared.
        const int before = gBeeps;
        Type(Inner(e), c.typed);
        EXPECT_EQ(static_cast<TVUXInnerEdit*>(Inner(e))->GetText(), UnicodeString(c.text));
        EXPECT_EQ(gBeeps - before, c.beeps);
    }
    // Typed beyond the limit: the value is clamped at once, the text rewritten 750 ms later.
    static_cast<TVUXInnerEdit*>(Inner(e))->SelectAll();
    gBeeps = 0;
    // The selection is replaced digit by digit: 2 and 25 are within the limit, and 250 is the
    // first value to be clamped to 100.
    Type(Inner(e), u"250");
    EXPECT_EQ(e->Value().AsInteger(), 100);
    EXPECT_EQ(static_cast<TVUXInnerEdit*>(Inner(e))->GetText(), u"250");
    // 700 ms is still short of the delay, so the typed 250 stands. The next 100 ms make 800 and
    // pass it, and the single beep belongs to that rewrite.
    Advance(700);
    EXPECT_EQ(static_cast<TVUXInnerEdit*>(Inner(e))->GetText(), u"250");
    Advance(100);
    EXPECT_EQ(static_cast<TVUXInnerEdit*>(Inner(e))->GetText(), u"100");
    EXPECT_EQ(gBeeps, 1);
}

TEST_F(SpinEditors, AFloatTypedInAnotherFormIsRewrittenAndTheLocaleSeparatorIsTyped) {
    // FormatSettings is global, so the copy is put back at the end. The checks in between are
    // EXPECTs, since a failing ASSERT would leave the test before the restore.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    auto* f = MakeSpin();
    f->OptionsValue()->SetValueType(evtFloat);
    f->SetFocus();
    PumpMessages();
    static_cast<TVUXInnerEdit*>(Inner(f))->SelectAll();
    gBeeps = 0;
    // The typed dot goes in as the comma set above, and the value is already 1.5. The later
    // rewrite to two decimals changes 1,5 into 1,50, and that is what beeps.
    Type(Inner(f), u"1.5");
    EXPECT_EQ(static_cast<TVUXInnerEdit*>(Inner(f))->GetText(), u"1,5");
    EXPECT_EQ(f->Value().AsDouble(), 1.5);
    Advance(800);
    EXPECT_EQ(static_cast<TVUXInnerEdit*>(Inner(f))->GetText(), u"1,50");
    EXPECT_EQ(gBeeps, 1);
    FormatSettings = saved;
}

TEST_F(SpinEditors, KeysAndTheWheelStepAndEveryValueChangeIsReportedOnce) {
    auto* e = MakeSpin();
    e->OptionsValue()->SetIncCount(5);
    e->OptionsValue()->SetMaxValue(12);
    e->SetFocus();
    PumpMessages();
    // Reset after the options and the focus are set, so that only the steps below are counted.
    changes_.count = 0;
    Key(Inner(e), VK_UP);
    EXPECT_EQ(e->Value().AsInteger(), 5);
    Wheel(Inner(e), 120);
    EXPECT_EQ(e->Value().AsInteger(), 10);
    Key(Inner(e), VK_UP); // clamped to 12
    Key(Inner(e), VK_UP); // stays: no change
    EXPECT_EQ(e->Value().AsInteger(), 12);
    Wheel(Inner(e), -120);
    Key(Inner(e), VK_DOWN);
    EXPECT_EQ(e->Value().AsInteger(), 2);
    // Six inputs give 5, 10, 12, 12, 7 and 2. The fourth leaves the value at 12 and reports
    // nothing, hence five changes.
    EXPECT_EQ(changes_.count, 5);
}

TEST_F(SpinEditors, HoldingAButtonRepeatsTenStepsEveryTickAfterHalfASecond) {
    auto* e = MakeSpin();
    e->OptionsValue()->SetIncCount(100);
    // The rectangles come from the editor itself, so the clicks hit the middle of each button
    // wherever the layout puts it.
    const TRect plus = e->PlusButton()->Bounds, minus = e->MinusButton()->Bounds;
    ASSERT_GT(plus.Left, minus.Right);
    const int px = (plus.Left + plus.Right) / 2, py = (plus.Top + plus.Bottom) / 2;
    // A short click: one step on release.
    SendMessageW(e->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(px, py));
    SendMessageW(e->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px, py));
    // 200 ms is below the half second at which repeating starts, so the release alone makes the
    // step.
    Advance(200);
    SendMessageW(e->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(px, py));
    EXPECT_EQ(e->Value().AsInteger(), 100);
    // Held: nothing before 500 ms, then +1000 every 100 ms, and one more step on release.
    SendMessageW(e->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px, py));
    EXPECT_EQ(e->PressedButton(), e->PlusButton());
    // With a step of 100 the value goes from 100 to 1100 at 500 ms, and to 3100 after the ticks at
    // 600 and 700 ms. The release adds the last 100, which gives 3200.
    Advance(490);
    EXPECT_EQ(e->Value().AsInteger(), 100);
    Advance(20);
    EXPECT_EQ(e->Value().AsInteger(), 1100);
    Advance(200);
    EXPECT_EQ(e->Value().AsInteger(), 3100);
    SendMessageW(e->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(px, py));
    EXPECT_EQ(e->Value().AsInteger(), 3200);
    EXPECT_EQ(e->PressedButton(), nullptr);
    // Time running on after the release must change nothing, which shows that the repeat has
    // stopped.
    Advance(500);
    EXPECT_EQ(e->Value().AsInteger(), 3200);
    // The minus button steps down; a release elsewhere only stops.
    const int mx = (minus.Left + minus.Right) / 2;
    SendMessageW(e->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(mx, py));
    SendMessageW(e->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mx, py));
    // The pointer leaves the button while it is held down, so the release at x = 70 makes no step
    // and the value stays at 3200.
    SendMessageW(e->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(70, py));
    SendMessageW(e->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(70, py));
    EXPECT_EQ(e->Value().AsInteger(), 3200);
    Click(e, mx, py);
    EXPECT_EQ(e->Value().AsInteger(), 3100);
}

TEST(TimeEditText, NormalizesStepsTypesAndErases) {
    using namespace vuxTimeEdit;
    // Excess minutes and seconds carry upwards: 74 minutes become an hour and 14 minutes, and
    // 23:59:60 runs on to 24:00:00, which wraps to midnight. Text not in the two-digit form, such
    // as 1:2:3, becomes 00:00:00.
    struct NormCase {
        const char16_t* in;
        const char16_t* out;
    } const norms[] = {{u"", u"00:00:00"},         {u"garbage", u"00:00:00"},  {u"12:74:56", u"13:14:56"},
                       {u"23:59:60", u"00:00:00"}, {u"25:00:00", u"01:00:00"}, {u"1:2:3", u"00:00:00"}};
    for (const NormCase& c : norms)
        EXPECT_EQ(Normalize(c.in), UnicodeString(c.out)) << std::string(c.in, c.in + 2);

    // The caret picks the section, and carets 2 and 5, which stand at the colons, pick none. A
    // step up carries (10:59:30 to 11:00:30) and wraps at midnight, but a step down from zero
    // stays at zero. Caret 8, behind the last digit, still counts as seconds.
    struct StepCase {
        const char16_t* in;
        Integer caret, delta;
        const char16_t* out;
    } const steps[] = {{u"23:59:59", 7, 1, u"00:00:00"},  {u"00:00:00", 3, -1, u"00:00:00"},
                       {u"10:20:30", 2, 1, u"10:20:30"},  {u"10:20:30", 5, -1, u"10:20:30"},
                       {u"10:20:30", 0, -1, u"09:20:30"}, {u"10:59:30", 4, 1, u"11:00:30"},
                       {u"10:20:30", 8, 1, u"10:20:31"}};
    for (const StepCase& c : steps)
        EXPECT_EQ(Step(c.in, c.caret, c.delta), UnicodeString(c.out)) << c.caret << "," << c.delta;

    // A digit overwrites the one at the caret and moves past it. At the colon, caret 2, it goes to
    // the next place: 7 gives 12:74:56, normalized to 13:14:56 with the caret at 4. A selection is
    // zeroed first, so 1 typed over everything gives 10:00:00.
    struct TypeCase {
        const char16_t* in;
        Integer selStart, selLength;
        WideChar digit;
        const char16_t* out;
        Integer caret;
    } const types[] = {{u"12:34:56", 2, 0, u'7', u"13:14:56", 4},
                       {u"12:34:56", 0, 0, u'0', u"02:34:56", 1},
                       {u"12:34:56", 0, 8, u'1', u"10:00:00", 1},
                       {u"12:34:56", 7, 0, u'9', u"12:34:59", 8}};
    for (const TypeCase& c : types) {
        Integer caret = -1;
        EXPECT_EQ(TypeDigit(c.in, c.selStart, c.selLength, c.digit, caret), UnicodeString(c.out))
            << c.selStart;
        EXPECT_EQ(caret, c.caret) << c.selStart;
    }

    Integer caret = -1;
    // Erasing puts a zero in place of a digit, so the text keeps its length and its colons.
    // Backwards from caret 4 it clears the digit at index 3 and moves there; forwards from 3 it
    // clears the same digit and stays.
    EXPECT_EQ(Erase(u"12:34:56", 4, 0, true, caret), u"12:04:56");
    EXPECT_EQ(caret, 3);
    EXPECT_EQ(Erase(u"12:34:56", 3, 0, false, caret), u"12:04:56");
    EXPECT_EQ(caret, 3);
    // Clearing the first five characters zeroes hours and minutes, keeps the colon between them
    // and leaves the caret at the start of the selection.
    EXPECT_EQ(Erase(u"12:34:56", 0, 5, false, caret), u"00:00:56");
    EXPECT_EQ(caret, 0);
    EXPECT_EQ(Erase(u"12:34:56", 0, 0, true, caret), u"12:34:56");
    EXPECT_EQ(caret, 0);
    EXPECT_EQ(SectionAt(1), tesHour);
    EXPECT_EQ(SectionAt(2), tesNone);
    EXPECT_EQ(SectionAt(6), tesSeconds);
}

TEST_F(SpinEditors, TheTimeEditorStepsTheSectionUnderTheCaretAndKeepsTheCaret) {
    auto* t = Make<TVUXTimeEdit>();
    Changes changes;
    t->OnChange = TNotifyEvent(&changes, &Changes::Change);
    EXPECT_EQ(t->Text(), u"00:00:00");
    t->SetText(u"23:59:59");
    t->SetFocus();
    PumpMessages();
    t->SetCaret(7);
    // The step rewrites the whole text, yet the caret has to stay at 7 so that repeated keys keep
    // stepping the same section.
    Key(Inner(t), VK_UP);
    EXPECT_EQ(t->Text(), u"00:00:00");
    EXPECT_EQ(t->Caret(), 7);
    t->SetCaret(3);
    Key(Inner(t), VK_DOWN);
    EXPECT_EQ(t->Text(), u"00:00:00");
    Wheel(Inner(t), 120);
    EXPECT_EQ(t->Text(), u"00:01:00");
    t->SetCaret(0);
    // The 1 gives 10:01:00 with the caret at 1, the x is ignored without moving it, and the 7
    // gives 17:01:00 with the caret at 2.
    Type(Inner(t), u"1x7");
    EXPECT_EQ(t->Text(), u"17:01:00");
    EXPECT_EQ(t->Caret(), 2);
    Key(Inner(t), VK_BACK);
    EXPECT_EQ(t->Text(), u"10:01:00");
    EXPECT_EQ(t->Caret(), 1);
    // Times are fractions of a day, so seconds are divided by 86400. This one equals the text
    // already shown.
    t->SetTime((10 * 3600 + 1 * 60 + 0) / 86400.0);
    const int before = changes.count;
    t->SetTime((10 * 3600 + 1 * 60 + 0) / 86400.0); // the same time: no rewrite
    EXPECT_EQ(changes.count, before);
    // The three whole days are dropped: the text shows the time of day and GetTime returns the
    // fraction alone.
    t->SetTime((5 * 3600 + 6 * 60 + 7) / 86400.0 + 3.0);
    EXPECT_EQ(t->Text(), u"05:06:07");
    EXPECT_DOUBLE_EQ(t->GetTime(), (5 * 3600 + 6 * 60 + 7) / 86400.0);
    EXPECT_GT(changes.count, before);
}

} // namespace spineditorstest
