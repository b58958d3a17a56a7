// The slider, headless: the range and size rules, thumb and track geometry, the value under a
// point with the magnet, keys in both orientations and inversions, a captured drag (also applied
// only at release), the default value, the wheel, the thumb's states and its pixels.

#include "runtime/controls/VUX.Slider.h"

#include "platform/rtl/Streams.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Filer.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

namespace slidertest {

// What a slider reported.
struct SliderTestLog {
    // Counts OnChange calls. A value that is applied but equal to the old one can count too, as
    // the drag that ends where it began shows.
    int changes = 0;
    // The OnMoving reports in the order they arrived, each with its phase and value, so a test can
    // compare a whole drag in one assertion.
    std::vector<std::pair<TVUXSliderMovingState, Integer>> moves;
    // Wheel messages that reached the root's own handler, which means the slider did not use them
    // itself.
    int parentWheels = 0;
    void Change(TObject*) { ++changes; }
    void Moving(TObject*, TVUXSliderMovingState state, Integer value) { moves.push_back({state, value}); }
    void Wheel(TObject*, TShiftState, Integer, TPoint, bool& handled) {
        ++parentWheels;
        // Claims the message for the root, so Perform returns 1 here just as it does when the
        // slider itself steps. The return value alone cannot tell the two apart; parentWheels
        // does.
        handled = true;
    }
};

using Moves = std::vector<std::pair<TVUXSliderMovingState, Integer>>;

// Fixture for sliders on a headless root window. Input goes in through the backend and the message
// queue, so focus, capture and hit testing take part as they do for a user, and the sliders answer
// through the handlers that Make hooks to the log.
class Sliders : public HeadlessRootTest<BareRoot> {
protected:
    // The base runs first because root_ is used right after it. The fixed root position gives
    // Point known screen coordinates to add to.
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(300, 200, 400, 300);
    }
    // A slider at (10, 10) of the root; a horizontal one 113 wide has a real length of 100
    // (the default thumb is 13 x 13).
    TVUXSlider* Make(TVUXSliderOrientation o, int w, int h) {
        // The root owns the slider as a component, so tests hold plain pointers and do not delete
        // them.
        auto* s = rtl::New<TVUXSlider>(static_cast<TComponent*>(root_.get()));
        s->SetOrientation(o);
        s->SetBounds(10, 10, w, h);
        s->SetParent(root_.get());
        // The handlers are hooked last, so the log starts with what the test does and not with
        // this setup.
        s->OnChange = TNotifyEvent(&log_, &SliderTestLog::Change);
        s->OnMoving = TVUXSliderMovingEvent(&log_, &SliderTestLog::Moving);
        return s;
    }
    // With 100 free pixels and the default range 0 .. 100, one pixel is one value. The pointer
    // aims at the thumb's middle, 6 pixels in, so a press at x 56 means 50 and one at 86 means 80.
    TVUXSlider* Horizontal() { return Make(stHorizontal, 113, 30); }
    // The real input path: the pointer over a point of the slider, then a button.
    void Point(TVUXSlider* s, int x, int y) {
        // The backend takes screen coordinates, so the root's and the slider's origins are added:
        // point (56, 15) of a slider at (10, 10) becomes (366, 225). The move is pumped at once,
        // so that it is handled before a button follows.
        backend_->InjectMouseMove({root_->Left() + s->Left() + x, root_->Top() + s->Top() + y});
        PumpMessages();
    }
    // Carries no position: the button acts where the last Point left the pointer, so a press
    // without a new Point lands on the same spot.
    void Button(win::MouseButton b, bool down) {
        backend_->InjectButton(b, down);
        PumpMessages();
    }
    // Names no slider either. The key goes to the control that has the focus, so a test has to
    // focus the slider first, by SetFocus or by a click.
    void Key(UINT vk) {
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
        PumpMessages();
    }
    // Shared by the sliders of one test, so counts from two sliders add up. Tests with several
    // phases clear it or its fields between them.
    SliderTestLog log_;
};

TEST_F(Sliders, ANewSliderAndItsOptions) {
    auto* s = rtl::New<TVUXSlider>(static_cast<TComponent*>(root_.get()));
    EXPECT_EQ(s->Width(), 20);
    EXPECT_EQ(s->Height(), 100);
    EXPECT_EQ(s->Orientation(), stVertical);
    EXPECT_TRUE(s->TabStop());
    EXPECT_TRUE(s->DoubleBuffered());
    EXPECT_TRUE(s->FocusOnClick);
    EXPECT_EQ(s->Borders(), 0u);
    EXPECT_EQ(s->GetContentOffset(), TRect(0, 0, 0, 0));
    // Without this answer a dialog would take the arrow keys to move the focus between controls,
    // and they would not reach the slider.
    EXPECT_EQ(s->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
    EXPECT_FALSE(s->HasTransparency());
    s->SetTransparent(true);
    EXPECT_TRUE(s->HasTransparency());
    TVUXSliderOptions* o = s->Options();
    EXPECT_EQ(o->MarkSize(), 3);
    EXPECT_EQ(o->TrackAreaOffset(), 5);
    EXPECT_EQ(o->GetValueRange(), 100);
    EXPECT_TRUE(o->GetValueDefaultAssigned());
    // Options correct a bad value silently and do not reject it: a page size is at least 1 and a
    // mark size at most 5.
    o->SetPageSize(0);
    EXPECT_EQ(o->PageSize(), 1);
    o->SetMarkSize(9);
    EXPECT_EQ(o->MarkSize(), 5);
}

// Round trips through the component stream. The setters clamp against the current range, so the
// order in which properties are read matters: a position of 400 read while the range was still 0
// .. 100 would come back as 100.
TEST(SliderStream, SettingsComeBackWithAPositionOutsideTheDefaultRange) {
    TVUXSlider out(nullptr);
    out.SetOrientation(stHorizontal);
    out.Options()->SetValueMax(500);
    out.Options()->SetValueMin(-50);
    out.Options()->SetInverseHorizontal(true);
    out.Options()->SetJumpAtMouseUp(true);
    out.Options()->SetMarkSize(2);
    out.Options()->SetPageSize(25);
    out.Options()->SetValueDefault(7);
    out.SetPosition(400);
    out.SetTransparent(true);
    out.SetEnabled(false);
    TMemoryStream stream;
    TWriter(stream).WriteRootComponent(&out);

    TVUXSlider in(nullptr);
    // Writing leaves the stream at its end, so it is rewound before the reader starts.
    stream.SetPosition(0);
    TReader(stream).ReadRootComponent(&in);
    EXPECT_EQ(in.Orientation(), stHorizontal);
    EXPECT_EQ(in.Options()->ValueMax(), 500);
    EXPECT_EQ(in.Options()->ValueMin(), -50);
    EXPECT_EQ(in.Position(), 400) << "read after the range";
    EXPECT_TRUE(in.Options()->InverseHorizontal());
    EXPECT_TRUE(in.Options()->JumpAtMouseUp());
    EXPECT_EQ(in.Options()->MarkSize(), 2);
    EXPECT_EQ(in.Options()->PageSize(), 25);
    EXPECT_EQ(in.Options()->ValueDefault(), 7);
    EXPECT_TRUE(in.Transparent());
    EXPECT_FALSE(in.Enabled());

    // A range below zero: its maximum is read before its minimum, and must not be raised above
    // the default minimum on the way.
    struct Case {
        // The rows put the range across, below and above the default 0 .. 100; the last is the
        // narrowest range allowed, one step wide, at the bottom of the integers.
        Integer min, max, position;
    } cases[] = {{-60, 0, -10}, {-300, -200, -250}, {200, 300, 250}, {INT_MIN, INT_MIN + 1, INT_MIN}};
    for (const auto& c : cases) {
        TVUXSlider gain(nullptr);
        // The minimum is set twice because each end is clamped against the other. For 200 .. 300
        // the first call stops at 99, below the default maximum of 100, and only after the maximum
        // is 300 can the second reach 200. Setting the maximum first would not do for -300 ..
        // -200, since it would stop at 1, just above the default minimum.
        gain.Options()->SetValueMin(c.min);
        gain.Options()->SetValueMax(c.max);
        gain.Options()->SetValueMin(c.min);
        gain.SetPosition(c.position);
        TMemoryStream s;
        TWriter(s).WriteRootComponent(&gain);
        TVUXSlider back(nullptr);
        s.SetPosition(0);
        TReader(s).ReadRootComponent(&back);
        EXPECT_EQ(back.Options()->ValueMin(), c.min);
        EXPECT_EQ(back.Options()->ValueMax(), c.max);
        EXPECT_EQ(back.Position(), c.position);
    }
}

// The end being set gives way to the other one, staying at least 1 away from it, and the position
// is then pulled into the result. OnChange comes only when the position really moved.
TEST_F(Sliders, TheRangeIsNeverEmptyAndThePositionFollowsIt) {
    auto* s = Make(stVertical, 20, 100);
    struct Case {
        bool minimum; // else the maximum is set
        Integer value;
        Integer wantMin, wantMax, wantPosition;
        int changes;
    } cases[] = {
        {false, 40, 0, 40, 40, 1},   // clamps the position down
        {false, -10, 0, 1, 1, 1},    // not above the minimum: minimum + 1
        {false, 100, 0, 100, 1, 0},  // the position stays where the range left it
        {true, 100, 99, 100, 99, 1}, // at the maximum: maximum - 1
        {true, -20, -20, 100, 99, 0},
        {true, INT_MIN, INT_MIN, 100, 99, 0},
        {false, INT_MAX, INT_MIN, INT_MAX, 99, 0}, // the whole 32-bit span
        {true, INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX - 1, 1},
    };
    // The rows build on each other from 0 .. 100 at 50 and must stay in this order. After the
    // second row the range is 0 .. 1 at 1; widening it to 100 leaves the position at 1, and
    // raising the minimum to 99 then pushes it to 99 with one change.
    s->SetPosition(50);
    for (const auto& c : cases) {
        log_.changes = 0;
        if (c.minimum)
            s->Options()->SetValueMin(c.value);
        else
            s->Options()->SetValueMax(c.value);
        EXPECT_EQ(s->Options()->ValueMin(), c.wantMin) << c.value;
        EXPECT_EQ(s->Options()->ValueMax(), c.wantMax) << c.value;
        EXPECT_EQ(s->Position(), c.wantPosition) << c.value;
        EXPECT_EQ(log_.changes, c.changes) << c.value;
    }

    // Assigning options clamps the position into the new range.
    TVUXSliderOptions narrow(nullptr);
    // Free-standing options with the range 0 .. 10. The slider still stands at INT_MAX - 1 from
    // the last row, so taking them over has to bring both ends and then the position down, to 10.
    narrow.SetValueMax(10);
    s->SetOptions(&narrow);
    EXPECT_EQ(s->Options()->ValueMax(), 10);
    EXPECT_EQ(s->Position(), 10);
    s->SetPosition(-3);
    EXPECT_EQ(s->Position(), 0);
}

// The smallest side is both marks, both track offsets and one pixel of track. Only the side across
// the track is held to it, which is the height of a horizontal slider and the width of a vertical
// one.
TEST_F(Sliders, TheSideAcrossTheTrackKeepsRoomForTrackAndMarks) {
    auto* h = Horizontal();
    auto* v = Make(stVertical, 20, 100);
    h->SetBounds(0, 0, 100, 5);
    EXPECT_EQ(h->Height(), 17) << "2 x 3 + 2 x 5 + 1";
    EXPECT_EQ(h->Width(), 100) << "the length is free";
    v->SetBounds(0, 0, 5, 60);
    EXPECT_EQ(v->Width(), 17);
    EXPECT_EQ(v->Height(), 60);
    h->Options()->SetMarkVisible(false);
    // The limit is a minimum, so the small height is asked for again to see the lower one: without
    // marks it is 2 x 5 + 1 = 11.
    h->SetBounds(0, 0, 100, 5);
    EXPECT_EQ(h->Height(), 11);
    h->Options()->SetMarkVisible(true);
    EXPECT_EQ(h->Height(), 17) << "showing the marks applies the rule again";
    // Longer marks raise the limit to 2 x 5 + 2 x 5 + 1 = 21, and the height of 17 grows at once
    // without a new SetBounds.
    h->Options()->SetMarkSize(5);
    EXPECT_EQ(h->Height(), 21);
}

// The thumb's offset is its share of the real length, cut to whole pixels: 50 of 100 on 87 pixels
// is 43.5, so 43. Inversion measures from the other end: 25 becomes 75 of 100, 65.25, so 65.
TEST_F(Sliders, ThumbAndTrackFollowThePositionAndTheInversion) {
    auto* v = Make(stVertical, 20, 100); // real height 87
    auto* h = Horizontal();              // real width 100
    struct Case {
        TVUXSlider* s;
        bool inversed;
        Integer position;
        TRect thumb;
    } cases[] = {
        {v, false, 0, TRect(4, 0, 16, 13)},   {v, false, 100, TRect(4, 87, 16, 100)},
        {v, false, 50, TRect(4, 43, 16, 56)}, {v, true, 0, TRect(4, 87, 16, 100)},
        {v, true, 25, TRect(4, 65, 16, 78)},  {h, false, 30, TRect(30, 4, 43, 26)},
        {h, true, 30, TRect(70, 4, 83, 26)},
    };
    for (const auto& c : cases) {
        // Both flags are set in each row; a slider heeds only the one for its own orientation.
        c.s->Options()->SetInverseVertical(c.inversed);
        c.s->Options()->SetInverseHorizontal(c.inversed);
        c.s->SetPosition(c.position);
        EXPECT_EQ(c.s->CalculateThumbBarRect(), c.thumb) << c.s->Orientation() << c.inversed << c.position;
    }
    EXPECT_EQ(v->CalculateTrackBarRect(), TRect(8, 0, 12, 100));
    EXPECT_EQ(h->CalculateTrackBarRect(), TRect(0, 8, 113, 22));
    // Hiding the marks gives their 3 pixels on each side to the track and the thumb. The thumb's
    // left edge stays at 70, since the last row left the slider inversed at 30.
    h->Options()->SetMarkVisible(false);
    EXPECT_EQ(h->CalculateTrackBarRect(), TRect(0, 5, 113, 25));
    EXPECT_EQ(h->CalculateThumbBarRect(), TRect(70, 1, 83, 29));
}

// Half the thumb, 6 pixels, comes off the point before it is scaled and clamped. At x 56 that
// leaves 50 of 100 pixels, which is 500 in a range of 1000. The magnet then replaces the result
// only if it lies strictly closer than its reach, which grows with the square of the range.
TEST_F(Sliders, TheValueUnderAPointWithTheMagnet) {
    auto* h = Horizontal();
    struct Case {
        Integer max;
        bool inversed, magnet;
        Integer magnetValue;
        int x;
        Integer want;
    } cases[] = {
        {100, false, false, 0, 6, 0},     // half the thumb in: the start
        {100, false, false, 0, -40, 0},   // before the control
        {100, false, false, 0, 56, 50},   //
        {100, false, false, 0, 900, 100}, // past the end
        {100, true, false, 0, 6, 100},    // inversed
        {100, true, false, 0, 31, 75},    //
        {100, false, true, 50, 56, 50},   // range 100 on 100 pixels: within 0.5
        {1000, false, false, 530, 56, 500},
        {1000, false, true, 530, 56, 530}, // 30 from the magnet, which holds 1000^2 / 200 / 100 = 50
        {1000, false, true, 560, 56, 500}, // 60 from it: too far
        {1000, false, true, 550, 56, 500}, // 50 is not closer than 50
    };
    for (const auto& c : cases) {
        h->Options()->SetValueMax(c.max);
        h->Options()->SetInverseHorizontal(c.inversed);
        h->Options()->SetMagnetActive(c.magnet);
        h->Options()->SetMagnetValue(c.magnetValue);
        EXPECT_EQ(h->CalculatePosition(c.x, 15), c.want)
            << c.max << " " << c.inversed << c.magnet << " x " << c.x;
    }
    // The whole 32-bit range reaches both ends; a slider no longer than its thumb has one place.
    h->Options()->SetMagnetActive(false);
    h->Options()->SetInverseHorizontal(false);
    // This span is 2^32 - 1, more than an Integer holds, so the scaling must not be done in 32
    // bits. The two points lie past the ends and must give the exact limits.
    h->Options()->SetValueMin(INT_MIN);
    h->Options()->SetValueMax(INT_MAX);
    EXPECT_EQ(h->CalculatePosition(0, 0), INT_MIN);
    EXPECT_EQ(h->CalculatePosition(500, 0), INT_MAX);
    // A width of 10 is less than the 13 of the thumb, so no length is left to divide by, and even
    // a point far to the right gives the minimum.
    h->SetBounds(10, 10, 10, 30);
    EXPECT_EQ(h->CalculatePosition(500, 0), INT_MIN);
}

// Arrows follow the picture: Up and Right move the thumb up or right, so inversion flips the sign
// of the value's change. The paging, Home and End keys flip with the inversion too. Delete sets
// the default value directly and takes no direction.
TEST_F(Sliders, KeysMoveTowardsTheEndsTheyNameWhateverTheInversion) {
    auto* v = Make(stVertical, 20, 100);
    auto* h = Make(stHorizontal, 113, 30);
    h->SetTop(150);
    root_->Show();
    struct Case {
        TVUXSlider* s;
        bool inversed;
        UINT key;
        Integer start, want;
    } cases[] = {
        {v, false, VK_UP, 50, 49},    {v, false, VK_RIGHT, 50, 49},  {v, false, VK_DOWN, 50, 51},
        {v, false, VK_LEFT, 50, 51},  {v, true, VK_UP, 50, 51},      {v, true, VK_DOWN, 50, 49},
        {h, false, VK_RIGHT, 50, 51}, {h, false, VK_UP, 50, 51},     {h, false, VK_LEFT, 50, 49},
        {h, true, VK_RIGHT, 50, 49},  {v, false, VK_DOWN, 100, 100}, // clamped at the end
        {v, false, VK_PRIOR, 50, 40}, {v, true, VK_PRIOR, 50, 60},   {v, false, VK_NEXT, 50, 60},
        {h, false, VK_PRIOR, 50, 40}, {h, true, VK_PRIOR, 50, 60},   {h, true, VK_NEXT, 50, 40},
        {v, false, VK_PRIOR, 5, 0}, //
        {h, false, VK_HOME, 50, 0},   {h, true, VK_HOME, 50, 100},   {h, false, VK_END, 50, 100},
        {v, true, VK_END, 50, 0},     {v, false, VK_DELETE, 50, 30},
    };
    for (const auto& c : cases) {
        c.s->SetFocus();
        PumpMessages();
        // Keys go to the focused window, so a failed focus change would send them to the other
        // slider and make the row meaningless.
        ASSERT_EQ(GetFocus(), c.s->Handle());
        c.s->Options()->SetPageSize(10);
        c.s->Options()->SetValueDefault(30);
        c.s->Options()->SetInverseVertical(c.inversed);
        c.s->Options()->SetInverseHorizontal(c.inversed);
        c.s->SetPosition(c.start);
        // Taken only after the inversion and the start position are in place, so that the key
        // alone accounts for the difference.
        const TRect before = c.s->CalculateThumbBarRect();
        Key(c.key);
        EXPECT_EQ(c.s->Position(), c.want)
            << c.s->Orientation() << " inversed " << c.inversed << " key " << c.key;
        // A vertical slider has 87 pixels for 100 values, so one step does not always move the
        // thumb by a whole pixel. From 50 it does: 43.5 is drawn at 43, and a step up gives 42.63,
        // drawn at 42.
        if (c.key == VK_UP || c.key == VK_RIGHT) {
            const TRect after = c.s->CalculateThumbBarRect();
            EXPECT_TRUE(c.s == v ? after.Top < before.Top : after.Left > before.Left)
                << "up and right move the thumb up or right";
        }
    }
    // A default outside the range is no default.
    v->Options()->SetValueDefault(200);
    v->SetPosition(50);
    v->SetFocus();
    Key(VK_DELETE);
    EXPECT_EQ(v->Position(), 50);
}

// The press takes the focus and the capture, applies the value under the pointer and reports the
// start. Each move applies and reports a value, and the release reports the stop.
TEST_F(Sliders, ACapturedDragReportsStartMovesAndStop) {
    auto* h = Horizontal();
    root_->Show();
    Point(h, 56, 15);
    Button(win::MouseButton::Left, true);
    EXPECT_TRUE(h->Dragging());
    EXPECT_EQ(GetCapture(), h->Handle());
    EXPECT_EQ(GetFocus(), h->Handle()) << "a click takes the focus";
    EXPECT_EQ(h->Position(), 50) << "the thumb jumps to the press";
    EXPECT_EQ(h->ThumbState(), msbsPressed);
    Point(h, 500, 200); // far outside: the capture keeps the drag
    // Points outside are clamped to the ends, so these two moves give 100 and 0. The release then
    // adds a stop but no fourth change, since 0 is already applied.
    Point(h, -50, 15);
    Button(win::MouseButton::Left, false);
    EXPECT_FALSE(h->Dragging());
    EXPECT_EQ(h->Position(), 0);
    EXPECT_EQ(log_.moves, (Moves{{smaStart, 50}, {smaMoving, 100}, {smaMoving, 0}, {smaStop, 0}}));
    EXPECT_EQ(log_.changes, 3);
    EXPECT_EQ(h->ThumbState(), msbsHover) << "focused, so hot even away from the thumb";

    // A double click's second press starts no drag.
    log_.moves.clear();
    Point(h, 31, 15);
    Button(win::MouseButton::Left, true);
    Button(win::MouseButton::Left, false);
    // No clock time has passed and the pointer has not moved since the last press, so this one
    // arrives as a double click. The log keeps one start and one stop.
    Button(win::MouseButton::Left, true);
    EXPECT_FALSE(h->Dragging());
    Button(win::MouseButton::Left, false);
    EXPECT_EQ(log_.moves, (Moves{{smaStart, 25}, {smaStop, 25}}));
}

// A drag can end without a button release. Losing the capture has to finish it just as a release
// does: the pending value is applied, one change and one stop are reported, and later moves do
// nothing.
TEST_F(Sliders, ADragEndsWhenItsCaptureIsCancelledOrTaken) {
    auto* h = Horizontal();
    auto* other = Make(stVertical, 20, 100);
    other->SetLeft(200);
    // With the value held back until the end, Position shows whether the lost drag was applied or
    // dropped: 80 if applied, 0 if dropped.
    h->Options()->SetJumpAtMouseUp(true);
    root_->Show();
    struct Case {
        const char* what;
        std::function<void()> lose;
    } cases[] = {
        {"cancel mode", [&] { SendMessageW(h->Handle(), WM_CANCELMODE, 0, 0); }},
        {"disabled", [&] { h->SetEnabled(false); }},
        {"taken", [&] { SetCapture(other->Handle()); }},
    };
    for (const auto& c : cases) {
        h->SetEnabled(true);
        // Starting from 0 makes the 80 a real change in each row, and the log is emptied after it
        // so that this setup is not counted.
        h->SetPosition(0);
        log_ = SliderTestLog();
        clock_.Advance(1000); // no double click with the last case's press
        Point(h, 56, 15);
        Button(win::MouseButton::Left, true);
        Point(h, 86, 15);
        ASSERT_TRUE(h->Dragging()) << c.what;
        c.lose();
        PumpMessages();
        EXPECT_FALSE(h->Dragging()) << c.what;
        EXPECT_EQ(h->Position(), 80) << c.what << ": applied as a release would";
        EXPECT_EQ(log_.changes, 1) << c.what;
        EXPECT_EQ(log_.moves.back(), std::make_pair(smaStop, 80)) << c.what;
        Point(h, 20, 15); // the button is still down, but the drag is over
        EXPECT_EQ(h->Position(), 80) << c.what;
        Button(win::MouseButton::Left, false);
        // In the last row the other slider still holds the capture, so it is given back here.
        ReleaseCapture();
        PumpMessages();
        EXPECT_EQ(log_.moves.size(), 3u) << c.what << ": one stop only";
    }
}

// In this mode the drag keeps its value in PendingPosition, which the thumb is drawn from and
// OnMoving reports. Position and OnChange wait for the release.
TEST_F(Sliders, WithJumpAtMouseUpOnlyTheReleaseApplies) {
    auto* h = Horizontal();
    h->Options()->SetJumpAtMouseUp(true);
    root_->Show();
    Point(h, 56, 15);
    Button(win::MouseButton::Left, true);
    Point(h, 86, 15);
    EXPECT_EQ(h->Position(), 0);
    EXPECT_EQ(h->PendingPosition(), 80);
    EXPECT_EQ(h->GetDrawingPosition(), 80);
    EXPECT_EQ(h->CalculateThumbBarRect().Left, 80) << "only the drawn thumb moves";
    EXPECT_EQ(log_.changes, 0);
    Button(win::MouseButton::Left, false);
    EXPECT_EQ(h->Position(), 80);
    EXPECT_EQ(log_.changes, 1);
    EXPECT_EQ(log_.moves, (Moves{{smaStart, 50}, {smaMoving, 80}, {smaStop, 80}}));

    // A drag that ends where it began still reports its end; code and keys report nothing.
    Button(win::MouseButton::Left, true);
    Button(win::MouseButton::Left, false);
    EXPECT_EQ(log_.changes, 2);
    h->SetPosition(10);
    Key(VK_RIGHT);
    EXPECT_EQ(h->Position(), 11);
    EXPECT_EQ(log_.changes, 2);
}

// Both ends of the range count as inside it. With a default outside, the click leaves the position
// alone.
TEST_F(Sliders, ARightClickRestoresTheDefaultWhenItIsInTheRange) {
    auto* h = Horizontal();
    root_->Show();
    struct Case {
        Integer valueDefault, want;
    } cases[] = {{30, 30}, {100, 100}, {-1, 70}, {101, 70}};
    for (const auto& c : cases) {
        h->SetPosition(70);
        h->Options()->SetValueDefault(c.valueDefault);
        // This point would mean 84 if the click were read as a position, so neither 30 nor 70 can
        // come from the pointer.
        Point(h, 90, 15);
        Button(win::MouseButton::Right, true);
        EXPECT_FALSE(h->Dragging()) << "only the left button drags";
        Button(win::MouseButton::Right, false);
        EXPECT_EQ(h->Position(), c.want) << c.valueDefault;
    }
}

// The step divides the range by the slider's full width and not by its real length, which here
// would be only 7 pixels. The vertical slider is 20 wide as well and is expected to step by the
// same 5.
TEST_F(Sliders, TheWheelStepsByTheRangePerPixelOrGoesToTheParent) {
    auto* h = Make(stHorizontal, 20, 30); // range 100 / width 20: steps of 5
    auto* v = Make(stVertical, 20, 100);
    root_->OnMouseWheel = TMouseWheelEvent(&log_, &SliderTestLog::Wheel);
    auto wheel = [](TVUXSlider* s, int delta) {
        // The wheel distance travels in the high word. The cast to 16 bits first keeps the sign
        // bits of -120 within that word.
        return s->Perform(CM_MOUSEWHEEL, WPARAM(std::uint16_t(delta)) << 16, 0);
    };
    h->SetPosition(50);
    v->SetPosition(50);
    EXPECT_EQ(wheel(h, 120), 1);
    EXPECT_EQ(h->Position(), 55);
    wheel(h, -120);
    EXPECT_EQ(h->Position(), 50);
    wheel(v, 120);
    EXPECT_EQ(v->Position(), 45) << "towards the top, like Up";
    v->Options()->SetInverseVertical(true);
    wheel(v, 120);
    EXPECT_EQ(v->Position(), 50);
    // The smaller range pulls the position from 50 to 10. The inversed slider is then at its end
    // and a notch up cannot move it; the notch down shows the step, where 10 / 20 would be 0 and 1
    // is used.
    v->Options()->SetValueMax(10); // less than a value per pixel: one value
    wheel(v, 120);
    EXPECT_EQ(v->Position(), 10);
    wheel(v, -120);
    EXPECT_EQ(v->Position(), 9);
    EXPECT_EQ(log_.parentWheels, 0);

    // A wheel step has no release to wait for, so in this mode the slider does not move and passes
    // the message on.
    h->Options()->SetJumpAtMouseUp(true);
    EXPECT_EQ(wheel(h, 120), 1);
    EXPECT_EQ(h->Position(), 50);
    EXPECT_EQ(log_.parentWheels, 1) << "left to the parent";
}

// Disabled comes first, then the pointer on the thumb or the focus makes it hot. Being over the
// control but beside the thumb is not enough.
TEST_F(Sliders, ThumbStatesFollowPointerFocusAndEnabling) {
    auto* h = Horizontal();
    auto* other = Make(stVertical, 20, 100);
    other->SetLeft(200);
    root_->Show();
    h->SetPosition(50); // thumb at 50 .. 63
    Point(h, 56, 15);
    EXPECT_EQ(h->ThumbState(), msbsHover);
    Point(h, 20, 15);
    EXPECT_EQ(h->ThumbState(), msbsNormal) << "off the thumb, not focused";
    Point(h, 56, 15);
    EXPECT_EQ(h->ThumbState(), msbsHover);
    // Leaving the control shows only on the tracker's tick.
    MoveTo(300, 250);
    EXPECT_EQ(h->ThumbState(), msbsHover);
    Tick();
    EXPECT_EQ(h->ThumbState(), msbsNormal);

    h->SetFocus();
    PumpMessages();
    EXPECT_EQ(h->ThumbState(), msbsHover) << "a focused slider shows its thumb hot";
    other->SetFocus();
    PumpMessages();
    EXPECT_EQ(h->ThumbState(), msbsNormal);
    h->SetEnabled(false);
    EXPECT_EQ(h->ThumbState(), msbsDisabled);
    h->SetEnabled(true);
    EXPECT_EQ(h->ThumbState(), msbsNormal);
}

// Paints the slider into a bitmap and compares single pixels with what its style paints for the
// expected state, so the test holds no colours of its own.
TEST_F(Sliders, TrackThumbAndMarksOnPixels) {
    auto* h = Horizontal();
    auto* other = Make(stVertical, 20, 100);
    other->SetLeft(200);
    h->Options()->SetPageSize(10); // a mark every 10 pixels from 6.5
    h->SetPosition(50);
    root_->Show();
    TVUXStyleSlider* style = h->StyleSlider();
    // What the style paints on its own, to compare with.
    auto reference = [&](bool enabled, TVUXButtonState thumb) {
        // Uses the slider's current rectangles, so it has to be called after the position is set.
        // It paints no marks, so it serves only for points in the track and the thumb.
        auto s = std::make_unique<DibSurface>(113, 30);
        style->Draw(s->dc(), h->CalculateTrackBarRect(), enabled);
        style->DrawThumb(s->dc(), h->CalculateThumbBarRect(), thumb);
        return s;
    };
    struct Case {
        bool enabled, focused;
        TVUXButtonState thumb;
    } cases[] = {{true, false, msbsNormal}, {true, true, msbsHover}, {false, false, msbsDisabled}};
    for (const auto& c : cases) {
        // In the rows without focus it is the other slider that gets it, because a focused slider
        // would draw its thumb hot and not normal.
        h->SetEnabled(c.enabled);
        (c.focused ? h : other)->SetFocus();
        PumpMessages();
        DibSurface s(113, 30);
        h->PaintTo(s.dc(), 0, 0);
        auto want = reference(c.enabled, c.thumb);
        const std::uint32_t mark = ColorToRGB(style->GetMarkColor(c.enabled));
        EXPECT_EQ(s.At(90, 15), want->At(90, 15)) << "the track, enabled " << c.enabled;
        EXPECT_EQ(s.At(56, 15), want->At(56, 15)) << "the thumb's middle, state " << c.thumb;
        // Marks stand at 6.5 plus multiples of 10, drawn in columns 6, 16 and so on to 106. In a
        // height of 30 they fill rows 0 .. 2 and 27 .. 29, so row 3 and the next column must
        // already differ.
        for (int x : {6, 16, 96, 106}) {
            EXPECT_EQ(s.At(x, 0), mark) << x;
            EXPECT_EQ(s.At(x, 2), mark) << x;
            EXPECT_EQ(s.At(x, 27), mark) << x;
            EXPECT_EQ(s.At(x, 29), mark) << x;
            EXPECT_NE(s.At(x, 3), mark) << "marks are 3 pixels long";
            EXPECT_NE(s.At(x + 1, 0), mark) << x + 1;
        }
    }
    // Guards the comparisons above: if the style painted its states alike, they would pass even
    // for a slider drawn in the wrong one.
    EXPECT_NE(reference(true, msbsNormal)->At(90, 15), reference(false, msbsDisabled)->At(90, 15))
        << "the style tells the states apart";
    EXPECT_NE(reference(true, msbsNormal)->At(56, 15), reference(true, msbsHover)->At(56, 15));

    // A custom draw handler replaces the track; a range of the whole 32-bit span still paints
    // (sub-pixel marks make a strip).
    struct Fill {
        void Track(TObject*, TCanvas* canvas, const TRect& r, bool& handled) {
            canvas->Brush()->SetColor(clLime);
            canvas->FillRect(r);
            handled = true;
        }
    } fill;
    h->SetEnabled(true);
    h->OnDrawBackground = TVUXCustomDrawEvent(&fill, &Fill::Track);
    // A mark for each value of the full span would be about 43 million marks per pixel, so
    // painting must not loop over them one by one. They merge into a solid strip, and the columns
    // checked below must all show the mark colour.
    h->Options()->SetPageSize(1);
    h->Options()->SetValueMin(INT_MIN);
    h->Options()->SetValueMax(INT_MAX);
    DibSurface s(113, 30);
    h->PaintTo(s.dc(), 0, 0);
    EXPECT_EQ(s.At(90, 15), ColorToRGB(clLime));
    for (int x : {6, 50, 112})
        EXPECT_EQ(s.At(x, 1), ColorToRGB(style->GetMarkColor(true))) << x;
}

} // namespace slidertest
