// The scroll bar headless: layout and clamping of the view info against a scripted owner, the
// controller's steps, repeat timing on the fake clock, thumb drags and shift-clicks, and the
// control itself (size rule, states drawn on pixels, a captured drag through window messages).

#include "runtime/controls/VUX.ScrollBar.h"

#include "platform/gdi/tests/TestDib.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace scrollbartest {

// An owner with fixed measures that records what the bar reports.
class Owner : public TInterfacedObject, public IVUXScrollBar {
    ZOLV_CLASS(Owner, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXScrollBar)
public:
    // The same length serves both buttons, so a 192-pixel bar keeps 192 - 2 * 16 = 160 pixels of
    // track.
    Integer buttons = 16, size = 16, nominal = 16;
    // Captured by default, because no real window holds the mouse here and a repeat tick that
    // finds the capture gone ends the press.
    bool enabled = true, captured = true;
    // In bar coordinates. A held button sends no mouse moves, so a test that lets the repeat timer
    // run sets this to the point it pressed.
    TPoint cursor;
    std::vector<TScrollCode> codes;
    std::vector<Integer> positions;
    // The value -1000 means no substitution, so a test cannot force that position itself.
    Integer forced = -1000;             // a position the handler substitutes, when set
    std::vector<TVUXButtonState> drawn; // thumb states painted

    TPoint CalcCursorPos() override { return cursor; }
    Integer GetButtonDownSize() override { return buttons; }
    Integer GetButtonUpSize() override { return buttons; }
    bool GetEnabled() override { return enabled; }
    Integer GetScrollBarSize() override { return size; }
    Integer GetThumbNominalSize() override { return nominal; }
    TRect GetThumbExtends() override { return TRect(); }
    bool IsMouseCaptured() override { return captured; }
    void DrawBackground(TCanvas*, const TRect&) override {}
    void DrawPart(TCanvas*, const TRect&, TVUXScrollBarPart part, TVUXButtonState state) override {
        if (part == sbpThumbnail) drawn.push_back(state);
    }
    void InvalidateRect(const TRect&, bool) override {}
    void Scroll(TScrollCode code, Integer& position) override {
        // The substitution comes before the recording, so positions holds what the handler hands
        // back and not what the controller proposed. The reference carries the same value back to
        // the controller.
        if (forced != -1000) position = forced;
        codes.push_back(code);
        positions.push_back(position);
    }
};
ZOLV_CLASS_IMPL(Owner)

class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock goes in before the controller exists, so its repeat timer runs on fake
        // time from the start.
        previousClock_ = win::SetClock(&clock_);
        view_ = std::make_unique<TVUXScrollBarViewInfo>(owner_.Get(), sbVertical);
        view_->Calculate(TRect(0, 0, 16, 192)); // a track of 160 between two 16-pixel buttons
        controller_ = std::make_unique<TVUXScrollBarController>(view_.get());
    }
    void TearDown() override {
        // Torn down in reverse: the controller was given a raw pointer to the view, so it goes
        // first. The queue is drained while the fake clock is still installed, and the real clock
        // returns last.
        controller_.reset();
        view_.reset();
        PumpMessages();
        win::SetClock(previousClock_);
    }
    void Advance(int ms) {
        // Moving the clock alone runs no handler; the timer's tick reaches the controller when the
        // messages are pumped.
        clock_.Advance(ms);
        PumpMessages();
    }
    // A reference to the live bounds, so a copy is needed to compare the thumb before and after a
    // change.
    const TRect& Thumb() const { return view_->Thumbnail()->Bounds; }
    Integer Position() const { return view_->ScrollInfo().Position; }

    win::FakeClock clock_{20000};
    win::Clock* previousClock_ = nullptr;
    // Declared ahead of the view and the controller, so that it is destroyed after both even if
    // TearDown has not reset them.
    ComPtr<Owner> owner_{new Owner};
    std::unique_ptr<TVUXScrollBarViewInfo> view_;
    std::unique_ptr<TVUXScrollBarController> controller_;
};

TEST_F(ScrollBarTest, ThumbSizeAndPosition) {
    // With a page, the length is the track times page over the count of positions: 160 * 10 / 101
    // rounds to 16. The last position is 100 - 10 + 1 = 91 and the thumb can travel 160 - 16 = 144
    // pixels, so position 50 starts at 144 * 50 / 91 = 79 past the up button. Without a page the
    // length is the owner's nominal 16 and position 50 of 100 gives 72.
    struct Case {
        const char* what;
        TScrollBarKind kind;
        TRect bounds;
        Integer min, max, position, page;
        Integer start, length; // along the bar; length 0: no thumb
    } cases[] = {
        {"page of 10 in 0..100", sbVertical, {0, 0, 16, 192}, 0, 100, 50, 10, 16 + 79, 16},
        {"no page: fixed length", sbVertical, {0, 0, 16, 192}, 0, 100, 50, 0, 16 + 72, 16},
        {"half the range shown", sbVertical, {0, 0, 16, 192}, 0, 99, 25, 50, 16 + 40, 80},
        {"at the end", sbVertical, {0, 0, 16, 192}, 0, 99, 50, 50, 16 + 80, 80},
        {"empty range with a page", sbVertical, {0, 0, 16, 192}, 5, 5, 5, 1, 0, 0},
        {"empty range without a page", sbVertical, {0, 0, 16, 192}, 5, 5, 5, 0, 0, 0},
        {"track shorter than the thumb", sbVertical, {0, 0, 16, 40}, 0, 100, 0, 0, 0, 0},
        {"the whole 32-bit range", sbVertical, {0, 0, 16, 192}, INT32_MIN, INT32_MAX, 0, 0, 16 + 72, 16},
        {"horizontal", sbHorizontal, {0, 0, 216, 16}, 10, 109, 10, 25, 16, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One view serves all the cases, so each sets kind, bounds and parameters afresh and
        // inherits nothing from the case before.
        view_->SetKind(c.kind);
        view_->Calculate(c.bounds);
        view_->SetScrollParams(c.min, c.max, c.position, c.page);
        const TRect& t = Thumb();
        const bool v = c.kind == sbVertical;
        EXPECT_EQ(v ? t.Height() : t.Width(), c.length);
        // Without a thumb there is nothing to divide the track, so both page areas must be empty
        // as well.
        if (c.length == 0) {
            EXPECT_TRUE(acRectIsEmpty(view_->GetPageUpRect()));
            EXPECT_TRUE(acRectIsEmpty(view_->GetPageDownRect()));
            // Half way between the buttons is on the track whatever its length: 96 in the
            // 192-pixel bar, 20 in the 40-pixel one. The point's x of 8 suits these cases because
            // all those without a thumb are vertical.
            const Integer mid = (view_->ButtonUp()->Bounds.Bottom + view_->ButtonDown()->Bounds.Top) / 2;
            EXPECT_EQ(view_->HitTest(TPoint(8, mid)), sbpNone) << "a click on the track hits nothing";
            continue;
        }
        EXPECT_EQ(v ? t.Top : t.Left, c.start);
        EXPECT_EQ(v ? t.Width() : t.Height(), 16) << "across, the thumb fills the bar";
    }
}

TEST_F(ScrollBarTest, ParametersAreClamped) {
    // The maximum is raised to the minimum, the page is held between 0 and max - min, and the
    // position then stops at max - page + 1. So a page of 50 in 0..20 becomes 20, and position 5
    // falls back to 20 - 20 + 1 = 1.
    struct Case {
        const char* what;
        Integer min, max, position, page;
        TVUXScrollInfo want; // max, min, page, position
    } cases[] = {
        {"position past the last page", 0, 100, 200, 10, {100, 0, 10, 91}},
        {"page larger than the range", 0, 20, 5, 50, {20, 0, 20, 1}},
        {"position below the minimum", 10, 20, 3, 0, {20, 10, 0, 10}},
        {"maximum below the minimum", 10, 4, 7, 0, {10, 10, 0, 10}},
        // Without a page the last position is the maximum, never one past it.
        {"no page, position past the end", 0, 100, 150, 0, {100, 0, 0, 100}},
        {"negative page", 0, 100, 50, -5, {100, 0, 0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_->SetScrollParams(c.min, c.max, c.position, c.page);
        const TVUXScrollInfo& si = view_->ScrollInfo();
        EXPECT_EQ(si.Max, c.want.Max);
        EXPECT_EQ(si.Min, c.want.Min);
        EXPECT_EQ(si.Page, c.want.Page);
        EXPECT_EQ(si.Position, c.want.Position);
        // The down button starts at 192 - 16 = 176.
        EXPECT_LE(Thumb().Bottom, 176) << "the thumb stays in the track";
    }
    // The last case left 0..100 at 50 with its page of -5 clamped to 0, so this call changes
    // nothing. The result tells whether the stored parameters changed.
    EXPECT_FALSE(view_->SetScrollParams(0, 100, 50, 0)) << "the same position again";
    EXPECT_TRUE(view_->SetScrollParams(0, 100, 51, 0));
}

TEST_F(ScrollBarTest, HitTestAndPartStates) {
    view_->SetScrollParams(0, 100, 50, 10); // thumb 95..111
    // The rows come in pairs around each border: the last pixel of one part, then the first of the
    // next. Far edges are exclusive, so 111 is already past the thumb and 192 is off the bar.
    const struct {
        Integer y;
        TVUXScrollBarPart part;
    } hits[] = {{0, sbpLineUp},     {15, sbpLineUp},     {16, sbpPageUp},    {94, sbpPageUp},
                {95, sbpThumbnail}, {110, sbpThumbnail}, {111, sbpPageDown}, {175, sbpPageDown},
                {176, sbpLineDown}, {191, sbpLineDown},  {192, sbpNone}};
    for (const auto& h : hits)
        EXPECT_EQ(view_->HitTest(TPoint(8, h.y)), h.part) << h.y;

    // The first argument is the hot part and the second the pressed one. They may differ, and each
    // item takes its state from its own role.
    view_->UpdateParts(sbpThumbnail, sbpLineUp);
    EXPECT_EQ(view_->Thumbnail()->State(), msbsHover);
    EXPECT_EQ(view_->ButtonUp()->State(), msbsPressed);
    EXPECT_EQ(view_->ButtonDown()->State(), msbsNormal);

    // Setting the field notifies nobody, so the view is calculated again over the same bounds to
    // take the change in.
    owner_->enabled = false;
    view_->Calculate(view_->Bounds());
    for (auto* item : {view_->ButtonUp(), view_->ButtonDown(), view_->Thumbnail()})
        EXPECT_EQ(item->State(), msbsDisabled);
    EXPECT_TRUE(acRectIsEmpty(Thumb()));
    // This point was inside the thumb while the bar was enabled.
    EXPECT_EQ(view_->HitTest(TPoint(8, 100)), sbpNone);
}

TEST_F(ScrollBarTest, StepsByCode) {
    view_->SetScrollParams(0, 100, 50, 10);
    // Line codes move by this amount and page codes by the page of 10. Both stop at the ends: 1 -
    // 3 gives 0, and 88 + 10 gives 91, the last position with this page.
    view_->SmallChange = 3;
    struct Case {
        TScrollCode code;
        Integer from, want;
    } cases[] = {
        {scLineUp, 50, 47},   {scLineDown, 50, 53},  {scPageUp, 50, 40}, {scPageDown, 50, 60},
        {scTop, 50, 0},       {scBottom, 50, 91},    {scLineUp, 1, 0},   {scPageDown, 88, 91},
        {scPosition, 50, 50}, {scEndScroll, 50, 50},
    };
    for (const Case& c : cases) {
        // Every case starts from its own position, since the previous one moved the bar.
        view_->SetScrollParams(0, 100, c.from, 10);
        owner_->codes.clear();
        controller_->Scroll(c.code);
        EXPECT_EQ(Position(), c.want) << int(c.code) << " from " << c.from;
        // Each call reports its code once, even when the position stays put, as with scPosition
        // and scEndScroll.
        EXPECT_EQ(owner_->codes, std::vector<TScrollCode>{c.code});
    }

    // A handler's own position is clamped to the range, then to the last page.
    view_->SetScrollParams(0, 100, 50, 10);
    owner_->forced = 500;
    controller_->Scroll(scLineDown);
    // The handler's value is seen raw here; clamping follows once the handler has returned, taking
    // 500 to 100 and then to 91.
    EXPECT_EQ(owner_->positions.back(), 500);
    EXPECT_EQ(Position(), 91);
    owner_->forced = -7;
    controller_->Scroll(scLineDown);
    EXPECT_EQ(Position(), 0);
}

TEST_F(ScrollBarTest, HoldingThePageAreaRepeatsAfter400ThenEvery60UntilTheThumbArrives) {
    view_->SetScrollParams(0, 100, 0, 10); // thumb 16..32
    // The repeat asks the owner where the pointer is, so this has to match the point pressed
    // below.
    owner_->cursor = TPoint(8, 120);
    controller_->MouseDown(mbLeft, TShiftState(), 8, 120);
    EXPECT_EQ(view_->PressedPart(), sbpPageDown);
    EXPECT_EQ(Position(), 10) << "one step at once";
    // 390 and then 10 ms test both sides of the 400 ms delay; 50 and 10 below do the same for the
    // 60 ms interval.
    Advance(390);
    EXPECT_EQ(Position(), 10);
    Advance(10);
    EXPECT_EQ(Position(), 20) << "the next after 400 ms";
    Advance(50);
    EXPECT_EQ(Position(), 20);
    Advance(10);
    EXPECT_EQ(Position(), 30) << "then every 60 ms";
    // Three more steps are enough to get from 30 to 60; the other rounds show that the bar then
    // stays there. At 50 the thumb covers 95..111 and misses the pointer at 120, while at 60 it
    // covers 111..127.
    for (int i = 0; i < 20; ++i)
        Advance(60);
    // Steps stop once the thumb covers the pointer: 60 puts it at 16 + MulDiv(144, 60, 91) = 111.
    EXPECT_EQ(Position(), 60);
    EXPECT_EQ(view_->HitTest(owner_->cursor), sbpThumbnail);
    EXPECT_FALSE(controller_->Timer()->GetEnabled());

    owner_->codes.clear();
    controller_->MouseUp(mbLeft, 8, 120);
    // There is no scPosition here, as that code closes a thumb drag and this press was on the page
    // area.
    EXPECT_EQ(owner_->codes, std::vector<TScrollCode>{scEndScroll});
    EXPECT_EQ(view_->PressedPart(), sbpNone);
    // The release looks again at what lies under the pointer, which is now the thumb that moved
    // there.
    EXPECT_EQ(view_->HotPart(), sbpThumbnail);
}

TEST_F(ScrollBarTest, RepeatPausesOffThePressedPartAndEndsWithoutCapture) {
    // With no page and the default small change, a line step is 1.
    view_->SetScrollParams(0, 100, 50, 0);
    controller_->MouseDown(mbLeft, TShiftState(), 8, 5); // the up button
    EXPECT_EQ(Position(), 49);
    controller_->MouseMove(8, 60); // away: no repeats
    EXPECT_FALSE(controller_->Timer()->GetEnabled());
    // The button keeps its pressed state while the pointer is away; just the repeating stops.
    EXPECT_EQ(view_->ButtonUp()->State(), msbsPressed);
    Advance(1000);
    EXPECT_EQ(Position(), 49);
    // Set before the move, so that the ticks which follow find the pointer on the button again.
    owner_->cursor = TPoint(8, 5);
    controller_->MouseMove(8, 5); // back: repeats again
    Advance(400);
    // Coming back gives one step within 400 ms, not an extra one on entry.
    EXPECT_EQ(Position(), 48);

    owner_->captured = false; // the capture went elsewhere
    owner_->codes.clear();
    // The next tick finds the capture gone, so it ends the press and reports scEndScroll in place
    // of another step. No MouseUp is needed.
    Advance(60);
    EXPECT_EQ(Position(), 48);
    EXPECT_EQ(owner_->codes, std::vector<TScrollCode>{scEndScroll});
    EXPECT_EQ(view_->PressedPart(), sbpNone);
    // The same point stepped the bar when the left button was used.
    controller_->MouseDown(mbRight, TShiftState(), 8, 5);
    EXPECT_EQ(Position(), 48) << "only the left button presses";
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksThenReportsThePosition) {
    view_->SetScrollParams(0, 100, 0, 10); // thumb 16..32; a pixel is 91/144 of a position
    controller_->MouseDown(mbLeft, TShiftState(), 3, 20);
    EXPECT_EQ(view_->PressedPart(), sbpThumbnail);
    // The press at 20 took the thumb 4 pixels below its top, and the drag keeps that offset: y 92
    // puts the top at 88, 72 pixels along the track, and 91 * 72 / 144 = 45.5 rounds to 46. In the
    // last step 56 gives top 52, and 91 * 36 / 144 = 22.75 rounds to 23.
    struct Step {
        Integer y, top, position;
    } steps[] = {
        {92, 88, 46},   // 72 pixels down: MulDiv(91, 72, 144)
        {500, 160, 91}, // far past the end, as a captured drag may: stops at the down button
        {-300, 16, 0},  // and at the up button
        {20, 16, 0},    {56, 52, 23},
    };
    for (const Step& s : steps) {
        // The x of 40 is outside the 16-pixel bar, so the drag follows y alone.
        controller_->MouseMove(40, s.y);
        // During the drag the thumb sits where the pointer puts it, not where the rounded position
        // would: position 46 alone would lay it out at 16 + 73 = 89, not 88.
        EXPECT_EQ(Thumb().Top, s.top) << s.y;
        EXPECT_EQ(Position(), s.position) << s.y;
    }
    EXPECT_EQ(owner_->codes.back(), scTrack);
    controller_->MouseLeave();
    EXPECT_EQ(view_->HotPart(), sbpThumbnail) << "the dragged thumb stays hot outside";

    owner_->codes.clear();
    owner_->positions.clear();
    controller_->MouseUp(mbLeft, 40, 56);
    // A finished drag reports its final position first and the end of scrolling after it.
    EXPECT_EQ(owner_->codes, (std::vector<TScrollCode>{scPosition, scEndScroll}));
    EXPECT_EQ(owner_->positions.front(), 23);
    EXPECT_EQ(Thumb().Top, 16 + MulDiv(144, 23, 91)) << "laid out from the position again";

    // Across the whole 32-bit range the ends are reached without overflow.
    view_->SetScrollParams(INT32_MIN, INT32_MAX, INT32_MIN, 0);
    // The range holds 2^32 positions, so max - min does not fit a signed 32-bit integer. The thumb
    // has its nominal 16 pixels at the top of the track, and y 20 hits it.
    controller_->MouseDown(mbLeft, TShiftState(), 8, 20);
    controller_->MouseMove(8, 400);
    EXPECT_EQ(Position(), INT32_MAX);
    controller_->MouseMove(8, -400);
    EXPECT_EQ(Position(), INT32_MIN);
    // Ends the press without a button release, so no drag is left open when the fixture is torn
    // down.
    controller_->Cancel();
}

TEST_F(ScrollBarTest, ShiftClickBringsTheThumbCentreUnderThePointer) {
    view_->SetScrollParams(0, 100, 0, 10);
    TShiftState shift;
    shift += ssShift;
    // Without shift this point is in the page-down area and would step by a page. With it the
    // thumb's top goes to 100 - 8 = 92 and the press becomes a thumb drag.
    controller_->MouseDown(mbLeft, shift, 8, 100);
    EXPECT_EQ(view_->PressedPart(), sbpThumbnail);
    EXPECT_EQ(Thumb().Top, 92); // centred on 100
    EXPECT_EQ(Position(), MulDiv(91, 92 - 16, 144));
    // The grab offset is now half the thumb, 8 pixels, so 110 gives 102. The next move would give
    // 2 - 8 = -6, which stops at the up button's edge, 16.
    controller_->MouseMove(8, 110); // the drag goes on from there
    EXPECT_EQ(Thumb().Top, 102);
    controller_->MouseMove(8, 2);
    EXPECT_EQ(Thumb().Top, 16);
    controller_->Cancel();
    EXPECT_EQ(Position(), 0);
}

// ---- The control ----

class ScrollBarControlTest : public HeadlessRootTest<BareRoot> {
protected:
    ScrollBarControlTest() : HeadlessRootTest(30000) {}
    void SetUp() override {
        // The base creates root_, which the lines below need.
        HeadlessRootTest::SetUp();
        root_->SetBounds(100, 100, 300, 240);
        // The root owns the bar, so bar_ is a plain pointer that the fixture must not delete.
        // Setting the parent is a separate step that places the bar in the root's window.
        bar_ = rtl::New<TVUXScrollBar>(root_.get());
        bar_->SetParent(root_.get());
    }
    void Mouse(UINT msg, int x, int y, WPARAM keys = 0) {
        // Points are in the root's client area, so a bar placed at 20 needs 20 added. The cursor
        // moves first, so that code asking for its position agrees with the message, and the
        // message goes to the root's window, which passes it on to the bar.
        SetCursorPos(root_->Left() + x, root_->Top() + y);
        SendMessageW(root_->Handle(), msg, keys, MAKELPARAM(x, y));
    }
    void Advance(int ms) {
        clock_.Advance(ms);
        PumpMessages();
    }
    // The bar painted alone on white; pixels in RGB.
    std::uint32_t PaintedAt(int x, int y) {
        zolv::gditest::Dib dib(bar_->Width(), bar_->Height());
        dib.Fill(0xFFFFFFFF);
        TCanvas canvas;
        canvas.SetHandle(dib.dc);
        bar_->ViewInfo()->Draw(&canvas);
        // The device context belongs to the dib, so the canvas lets go of it before either is
        // destroyed.
        canvas.SetHandle(nullptr);
        // GDI may batch its drawing, and the pixels are read straight from memory, so the batch
        // has to be flushed first.
        GdiFlush();
        // Drops the top byte, leaving a colour that compares with plain 0xRRGGBB values.
        return dib.At(x, y) & 0xFFFFFF;
    }
    TVUXScrollBar* bar_ = nullptr;
};

TEST_F(ScrollBarControlTest, SizeRuleKindAndSmallChange) {
    const Integer thickness = bar_->Style()->GetTexture(0)->FrameWidth();
    ASSERT_GT(thickness, 0);
    EXPECT_EQ(bar_->Width(), 200);
    EXPECT_EQ(bar_->Height(), thickness) << "the style decides the thickness";
    // The requested height of 60 gives way to the style's thickness, while position and length are
    // kept.
    bar_->SetBounds(5, 6, 150, 60);
    EXPECT_EQ(bar_->BoundsRect(), TRect(5, 6, 155, 6 + thickness));
    // The new kind fixes the width, and the height stays at the old thickness, so the bar is
    // square until it gets new bounds.
    bar_->SetKind(sbVertical);
    EXPECT_EQ(bar_->Width(), thickness) << "width and height are not swapped";
    EXPECT_EQ(bar_->Height(), thickness);
    bar_->SetBounds(5, 6, 60, 180);
    EXPECT_EQ(bar_->BoundsRect(), TRect(5, 6, 5 + thickness, 186));

    // Zero is raised to 1, as a step of 0 would leave the line buttons without effect.
    for (auto [set, want] : {std::pair<Word, Word>{0, 1}, {1, 1}, {2, 2}, {40, 40}}) {
        bar_->SetSmallChange(set);
        EXPECT_EQ(bar_->SmallChange(), want);
    }
}

TEST_F(ScrollBarControlTest, StatesArePaintedWithTheStyle) {
    bar_->SetKind(sbVertical);
    bar_->SetBounds(0, 0, 16, 192);
    bar_->SetScrollParams(0, 100, 50, 10); // thumb 95..111
    // The thumb covers 95..111, so y 50 is bare track and y 103 is the middle of the thumb.
    const std::uint32_t track = PaintedAt(8, 50), normal = PaintedAt(8, 103);
    EXPECT_EQ(track, 0xF0F0F0u);
    EXPECT_EQ(normal, 0xC2C2C2u);
    // A fade would start from the old colour, and the fake clock stands still here, so fading is
    // off while exact colours are compared. The flag is global and is turned on again below for
    // the tests that follow.
    acEngineFadingEnabled = false;
    bar_->ViewInfo()->UpdateParts(sbpThumbnail, sbpNone);
    EXPECT_EQ(PaintedAt(8, 103), 0xA6A6A6u) << "hover";
    bar_->ViewInfo()->UpdateParts(sbpThumbnail, sbpThumbnail);
    EXPECT_EQ(PaintedAt(8, 103), 0x8C8C8Cu) << "pressed";
    bar_->ViewInfo()->UpdateParts(sbpNone, sbpNone);
    acEngineFadingEnabled = true;
    const std::uint32_t upNormal = PaintedAt(8, 8);
    bar_->ViewInfo()->UpdateParts(sbpLineUp, sbpLineUp);
    // Compares corresponding spots near the left edge: row 1 is in the pressed up button, row 180
    // in the down button, which starts at 176 and is in its normal state.
    EXPECT_NE(PaintedAt(1, 1), PaintedAt(1, 180)) << "a pressed button fills its square";
    bar_->ViewInfo()->UpdateParts(sbpNone, sbpNone);
    EXPECT_EQ(PaintedAt(8, 8), upNormal);

    bar_->SetEnabled(false);
    EXPECT_EQ(PaintedAt(8, 103), track) << "no thumb when disabled";
    EXPECT_EQ(bar_->ViewInfo()->ButtonUp()->State(), msbsDisabled);
}

TEST_F(ScrollBarControlTest, LeavingTheHoveredThumbFades) {
    bar_->SetKind(sbVertical);
    bar_->SetBounds(0, 0, 16, 192);
    bar_->SetScrollParams(0, 100, 50, 10);
    bar_->ViewInfo()->SetHotPart(sbpThumbnail);
    // Taking the hot part away starts the fade. The state is normal at once; the painted colour
    // lags behind it.
    bar_->ViewInfo()->SetHotPart(sbpNone);
    EXPECT_EQ(bar_->ViewInfo()->Thumbnail()->State(), msbsNormal);
    Advance(100);
    const std::uint32_t midway = PaintedAt(8, 103);
    EXPECT_NE(midway, 0xA6A6A6u);
    EXPECT_NE(midway, 0xC2C2C2u) << "half way between hover and normal";
    // 250 ms after the thumb was left, the fade has ended and the normal colour is exact.
    Advance(150);
    EXPECT_EQ(PaintedAt(8, 103), 0xC2C2C2u);
}

TEST_F(ScrollBarControlTest, ACapturedDragThroughWindowMessages) {
    bar_->SetKind(sbVertical);
    bar_->SetBounds(20, 20, 16, 192);
    bar_->SetScrollParams(0, 100, 0, 10); // thumb at 16..32 of the bar
    std::vector<std::pair<TScrollCode, Integer>> seen;
    // The handler records each code with the position it was offered and changes nothing, so the
    // bar's own arithmetic decides where it goes.
    struct Sink {
        std::vector<std::pair<TScrollCode, Integer>>* seen;
        void OnScroll(TObject*, TScrollCode code, Integer& position) { seen->push_back({code, position}); }
    } sink{&seen};
    bar_->OnScroll = TScrollEvent(&sink, &Sink::OnScroll);
    root_->Show();
    PumpMessages();

    // The bar starts at 20, so this is y 20 within it, 4 pixels below the top of the thumb.
    Mouse(WM_LBUTTONDOWN, 28, 20 + 20, MK_LBUTTON);
    EXPECT_EQ(vcl::CaptureControl(), bar_);
    Mouse(WM_MOUSEMOVE, 250, 20 + 92, MK_LBUTTON); // far to the side: the capture keeps the drag
    // Row 92 of the bar puts the thumb's top at 88, 72 pixels along, and 91 * 72 / 144 rounds to
    // 46.
    EXPECT_EQ(bar_->GetScrollInfo().Position, 46);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(scTrack, 46));

    seen.clear();
    // Cancelling closes the drag as a release does: the position stays at 46 and is not rolled
    // back to where the drag began.
    bar_->Perform(WM_CANCELMODE, 0, 0);
    EXPECT_EQ(seen, (std::vector<std::pair<TScrollCode, Integer>>{{scPosition, 46}, {scEndScroll, 46}}));
    EXPECT_EQ(bar_->ViewInfo()->PressedPart(), sbpNone);

    // Keyboard and owner scrolling arrive as scroll messages.
    seen.clear();
    bar_->Perform(CN_VSCROLL, scPageDown, 0);
    bar_->Perform(CN_VSCROLL, 77, 0); // not a scroll code
    // One page of 10 on from 46. The unknown code adds no entry and does not move the bar.
    EXPECT_EQ(seen, (std::vector<std::pair<TScrollCode, Integer>>{{scPageDown, 56}}));
    EXPECT_EQ(bar_->GetScrollInfo().Position, 56);

    // Hiding the bar mid-press ends the press.
    Mouse(WM_LBUTTONDOWN, 28, 20 + 186, MK_LBUTTON);
    // Row 186 of the bar is inside the down button, 176..192.
    EXPECT_EQ(bar_->ViewInfo()->PressedPart(), sbpLineDown);
    seen.clear();
    bar_->SetVisible(false);
    EXPECT_EQ(bar_->ViewInfo()->PressedPart(), sbpNone);
    EXPECT_EQ(seen.back().first, scEndScroll);
    // The button comes up after the bar is hidden and the press is already over.
    Mouse(WM_LBUTTONUP, 28, 20 + 186);
}

} // namespace scrollbartest
