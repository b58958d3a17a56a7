// The progress bar and the progress box, headless on the fake clock: the bar's value rules and
// rectangles, its waiting block moving and wrapping, the box's delayed showing, the parent lock,
// the focus, the throttled updates, cancelling (by the button inside Progress and waiting in
// Cancel), the texts, and the drawn states on pixels.

#include "runtime/controls/VUX.ProgressBars.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Filer.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Groups.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace progressbarstest {

// A white root, so the dimmed parent shows a known colour.
class ProgressRoot : public BareRoot {
protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(clWhite);
        Canvas()->FillRect(ClientRect());
    }
};

// Receives the box's notifications as plain words in one list, so a test can check their order and
// number together.
struct ProgressBarsLog {
    std::vector<UnicodeString> events;
    void Start(TObject*) { events.push_back(u"start"); }
    void Finish(TObject*) { events.push_back(u"finish"); }
    void Cancel(TObject*) { events.push_back(u"cancel"); }
    void Progress(TObject*) { events.push_back(u"progress"); }
};

class ProgressBars : public HeadlessRootTest<ProgressRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        // The 400 x 300 size is what the centred rectangles and the pixel positions in the tests
        // are worked out from.
        root_->SetBounds(300, 200, 400, 300);
    }
    // The root becomes both owner and parent, so tests never delete what they add. The bounds are
    // set before the control gets its parent.
    template <class T> T* Add(TRect r) {
        auto* c = rtl::New<T>(root_.get());
        c->SetBoundsRect(r);
        c->SetParent(root_.get());
        return c;
    }
    TVUXProgressBox* AddBox() {
        auto* box = Add<TVUXProgressBox>(TRect(0, 0, 330, 140));
        box->OnStart = TNotifyEvent(&log_, &ProgressBarsLog::Start);
        box->OnFinish = TNotifyEvent(&log_, &ProgressBarsLog::Finish);
        box->OnCancel = TNotifyEvent(&log_, &ProgressBarsLog::Cancel);
        box->OnProgress = TNotifyEvent(&log_, &ProgressBarsLog::Progress);
        return box;
    }
    // Moving the fake clock only makes timers due; the pump then delivers them. Tests that want
    // messages handled inside Progress or Cancel move clock_ directly instead.
    void Advance(int ms) {
        clock_.Advance(ms);
        PumpMessages();
    }
    ProgressBarsLog log_;
};

TEST_F(ProgressBars, BarValuesFollowTheRangeRulesAndIgnoreADisabledBar) {
    auto* bar = Add<TVUXProgressBar>(TRect(10, 10, 210, 60));
    EXPECT_EQ(bar->Height(), 18) << "the height is always 18";
    // A height of 3 is raised to 18 just as the 50 above was cut to it, so the bottom is 5 + 18 =
    // 23; the width is taken as given.
    bar->SetBounds(5, 5, 202, 3);
    EXPECT_EQ(bar->BoundsRect(), TRect(5, 5, 207, 23));
    // The fill area leaves out one pixel column at each side: 1 to 201 of a width of 202.
    EXPECT_EQ(bar->GetProgressAreaRect(), TRect(1, 0, 201, 18));

    // Index 0 sets the maximum, 1 the minimum and 2 the progress. The steps run on one bar and
    // build on each other, so their order matters: setting the maximum to -5 while the minimum is
    // 30 pulls the minimum to -5, and the next step then lowers the minimum alone.
    struct Step {
        int index, value;
        int max, min, progress;
    } steps[] = {
        {0, 50, 50, 0, 0},     {1, 20, 50, 20, 0},
        {0, 10, 10, 10, 0},    // a maximum below lowers the minimum
        {1, 30, 30, 30, 0},    // a minimum above raises the maximum
        {2, 400, 30, 30, 400}, // progress is not clamped
        {0, -5, -5, -5, 400},  {1, -90, -5, -90, 400},
    };
    for (const auto& s : steps) {
        bar->SetIndex(s.index, s.value);
        EXPECT_EQ(bar->Max(), s.max) << s.index << " " << s.value;
        EXPECT_EQ(bar->Min(), s.min) << s.index << " " << s.value;
        EXPECT_EQ(bar->Progress(), s.progress) << s.index << " " << s.value;
    }
    bar->SetEnabled(false);
    bar->SetMax(1000);
    bar->SetMin(-1000);
    bar->SetProgress(7);
    EXPECT_EQ(bar->Max(), -5);
    EXPECT_EQ(bar->Min(), -90);
    EXPECT_EQ(bar->Progress(), 400) << "a disabled bar keeps its values";
}

TEST_F(ProgressBars, BarFillsThePartDone) {
    auto* bar = Add<TVUXProgressBar>(TRect(0, 0, 202, 18)); // area 1 .. 201
    // The right edge is 1 + trunc(200 * (progress - min) / (max - min)). For 0..10 at 20 that is
    // 401, and at -5 it is -99, because nothing is clamped. In the last case the span is
    // 4294967295, which a 32-bit integer can't hold, so the calculation has to be wider.
    struct Case {
        int min, max, progress;
        int right; // -1: empty
    } cases[] = {
        {0, 0, 50, 101},            // no range: out of 100
        {0, 0, 0, 1},               //
        {7, 7, 7, -1},              // an equal non-zero pair shows nothing
        {0, 10, 3, 61},             // trunc(200 * 3 / 10)
        {-10, 10, 0, 101},          //
        {0, 3, 1, 67},              // trunc(66.6)
        {0, 10, 20, 401},           // beyond the maximum: the clip cuts it
        {0, 10, -5, -99},           // below the minimum: turned inside out, not drawn
        {INT_MIN, INT_MAX, 0, 101}, // the whole 32-bit span
    };
    for (const auto& c : cases) {
        // With the minimum at its lowest, setting the maximum can't drag it along, and the case's
        // own minimum, not above its maximum, then leaves that maximum alone. The values of the
        // case before have no influence.
        bar->SetMin(INT_MIN);
        bar->SetMax(c.max);
        bar->SetMin(c.min);
        bar->SetProgress(c.progress);
        TRect first, second;
        bar->CalculateProgressRect(first, second);
        // The second rectangle is used only by the waiting block when it wraps round an end.
        EXPECT_TRUE(second.IsEmpty());
        if (c.right == -1) {
            EXPECT_TRUE(first.IsEmpty()) << c.min << ".." << c.max;
            continue;
        }
        // Coordinates are compared rather than emptiness, so a progress of 0 must still give a
        // zero-width rectangle at the area's left edge.
        EXPECT_EQ(first, TRect(1, 0, c.right, 18)) << c.min << ".." << c.max << " at " << c.progress;
    }
}

TEST_F(ProgressBars, WaitingBlockMovesFivePixelsEvery30MsAndWraps) {
    auto* bar = Add<TVUXProgressBar>(TRect(0, 0, 100, 18)); // block 30, half 15
    Show();
    EXPECT_EQ(bar->GetProgressAnimSize(), 30);
    bar->SetWaitingMode(true);
    EXPECT_TRUE(bar->AnimationTimer()->GetEnabled());
    TRect first, second;
    // The position is the block's centre: at 0 it spans -15 to 15, and the second rectangle is the
    // same block moved right by the bar's width of 100, so the cut-off part appears at the other
    // end.
    bar->CalculateProgressRect(first, second);
    EXPECT_EQ(first, TRect(-15, 0, 15, 18));
    EXPECT_EQ(second, TRect(85, 0, 115, 18)) << "the block's left part shows at the right end";

    Advance(30);
    EXPECT_EQ(bar->AnimationPosition(), 5);
    Advance(30);
    EXPECT_EQ(bar->AnimationPosition(), 10);
    for (int i = 0; i < 6; ++i)
        Advance(30);
    EXPECT_EQ(bar->AnimationPosition(), 40);
    bar->CalculateProgressRect(first, second);
    EXPECT_EQ(first, TRect(25, 0, 55, 18));
    EXPECT_TRUE(second.IsEmpty()) << "in the middle, one block";

    // Steps of 5 from 40 land exactly on 90, which this loop relies on to end. There the block
    // spans 75 to 105, and its copy is moved left by 100.
    while (bar->AnimationPosition() != 90)
        Advance(30);
    bar->CalculateProgressRect(first, second);
    EXPECT_EQ(first, TRect(75, 0, 105, 18));
    EXPECT_EQ(second, TRect(-25, 0, 5, 18)) << "the right part shows at the left";
    Advance(30);
    Advance(30);
    // A position equal to the width is still allowed; only the next step, to 105, would pass it
    // and so restarts at 0.
    EXPECT_EQ(bar->AnimationPosition(), 100);
    Advance(30);
    EXPECT_EQ(bar->AnimationPosition(), 0) << "past the width it starts again";

    bar->SetWaitingMode(false);
    EXPECT_FALSE(bar->AnimationTimer()->GetEnabled());
    // Long enough for three steps, had the timer still been running.
    Advance(90);
    EXPECT_EQ(bar->AnimationPosition(), 0);
}

TEST_F(ProgressBars, BarPixelsShowTheFillOnlyWhileEnabled) {
    auto* bar = Add<TVUXProgressBar>(TRect(10, 10, 212, 28));
    Show();
    // Each call paints the root afresh and reads one pixel on the bar's middle row, with x counted
    // from the bar's left edge.
    auto shot = [&](int x) {
        DibSurface s(400, 300);
        root_->PaintTo(s.dc(), 0, 0);
        return s.At(10 + x, 10 + 9);
    };
    const std::uint32_t empty = shot(50);
    // An empty range counts out of 100, so 50 fills up to x 101, between the two sampled points at
    // 50 and 150.
    bar->SetProgress(50); // of 0 .. 0: half
    EXPECT_NE(shot(50), empty) << "filled up to the middle";
    EXPECT_EQ(shot(150), empty) << "not beyond it";
    EXPECT_EQ(shot(0), shot(201)) << "the area leaves the edge pixels to the background";
    bar->SetEnabled(false);
    // A disabled bar may have another background than an enabled one, so two points of the same
    // state are compared instead of using the earlier empty colour.
    const std::uint32_t disabled = shot(50);
    EXPECT_EQ(disabled, shot(150)) << "no fill while disabled";
}

TEST_F(ProgressBars, AShortOperationLocksTheParentButNeverShowsTheBox) {
    auto* a = Add<TVUXButton>(TRect(10, 10, 90, 35));
    auto* b = Add<TVUXButton>(TRect(100, 10, 190, 35));
    auto* c = Add<TVUXPanel>(TRect(10, 50, 90, 90));
    auto* bar = Add<TVUXProgressBar>(TRect(10, 100, 200, 118));
    // Disabled before the start, so the box must neither list it as locked nor enable it when
    // stopping.
    b->SetEnabled(false);
    auto* box = AddBox();
    Show();
    a->SetFocus();

    box->StartProgress(false);
    EXPECT_TRUE(box->Running());
    EXPECT_FALSE(box->Visible());
    EXPECT_FALSE(a->Enabled());
    EXPECT_FALSE(c->Enabled());
    EXPECT_FALSE(bar->Enabled()) << "windowless controls too";
    EXPECT_EQ(box->LockedControls().size(), 3u) << "only those that were enabled";
    EXPECT_TRUE(box->Enabled());
    // Asks for showing at once, so a start that was wrongly accepted would be visible immediately.
    box->StartProgress(true);
    EXPECT_FALSE(box->Visible()) << "a second start while running does nothing";

    Advance(990);
    EXPECT_FALSE(box->Visible());
    box->StopProgress();
    EXPECT_FALSE(box->Running());
    EXPECT_TRUE(a->Enabled());
    EXPECT_FALSE(b->Enabled()) << "disabled before: stays so";
    EXPECT_TRUE(c->Enabled());
    EXPECT_TRUE(bar->Enabled());
    EXPECT_TRUE(box->LockedControls().empty());
    EXPECT_EQ(GetFocus(), a->Handle()) << "the focus returns";
    // This brings the time since the start to 1090 ms; a delay timer left running from the start
    // would have its chance to show the box here.
    Advance(100);
    EXPECT_FALSE(box->Visible()) << "the delay timer is stopped";
    box->StopProgress();
    // One start and one finish prove that neither the second start nor the second stop raised an
    // event.
    EXPECT_EQ(log_.events, (std::vector<UnicodeString>{u"start", u"finish"}))
        << "a stop while idle does nothing";
}

TEST_F(ProgressBars, TheBoxShowsAfterTheDelayWithTheOptions) {
    auto* a = Add<TVUXButton>(TRect(10, 10, 90, 35));
    auto* box = AddBox();
    box->SetDelayShow(300);
    Show();
    a->SetFocus();
    struct Case {
        TVUXProgressBoxOptions options;
        bool cancel, waiting;
    } cases[] = {
        {{pboAllowCancel}, true, false},
        {{pboWaitingMode}, false, true},
        {{pboAllowCancel, pboWaitingMode}, true, true},
    };
    // One box runs all the cases, so each start must replace the options of the run before: the
    // second case must disable the button that the first one enabled.
    for (const auto& c : cases) {
        box->StartProgress(false, c.options);
        // 290 ms is short of the 300 ms delay, and the next step brings it to 310.
        Advance(290);
        EXPECT_FALSE(box->Visible());
        Advance(20);
        ASSERT_TRUE(box->Visible());
        EXPECT_FALSE(box->DelayTimer()->GetEnabled()) << "the timer fires once";
        EXPECT_EQ(box->Align(), alClient);
        EXPECT_EQ(box->BoundsRect(), root_->ClientRect());
        EXPECT_EQ(box->CancelButton()->Enabled(), c.cancel);
        EXPECT_EQ(box->ProgressBar()->WaitingMode(), c.waiting);
        // Centred 330 x 140 in 400 x 300; the bar and the button inside it.
        EXPECT_EQ(box->BoxRect(), TRect(35, 80, 365, 220));
        // Both rectangles are in the box control's coordinates, which match the root's because the
        // control fills it. The bar is 311 pixels wide, which leaves a fill area of 309.
        EXPECT_EQ(box->ProgressBar()->BoundsRect(), TRect(45, 156, 356, 174));
        EXPECT_EQ(box->CancelButton()->BoundsRect(), TRect(143, 184, 263, 209));
        // Puts the focus inside the box, so that stopping has to hand it back from a control that
        // is about to be hidden.
        if (c.cancel) box->CancelButton()->SetFocus();
        box->StopProgress();
        EXPECT_FALSE(box->Visible());
        EXPECT_FALSE(box->ProgressBar()->AnimationTimer()->GetEnabled())
            << "no animation behind a hidden box";
        EXPECT_EQ(GetFocus(), a->Handle());
    }
    // No time is advanced here, so the box can't owe its showing to the delay timer.
    box->StartProgress(true, {});
    EXPECT_TRUE(box->Visible()) << "shown at once when asked";
    box->StopProgress();
}

TEST_F(ProgressBars, ProgressIsThrottledAndReportsCancelling) {
    auto* box = AddBox();
    Show();
    box->StartProgress(true);
    // Drops the start event, so the count below covers progress events alone.
    log_.events.clear();
    // A value is applied only when more than 500 ms have passed since the start or the last
    // applied value. The third call comes at 501 ms and is applied although the second came just 1
    // ms earlier, so dropped calls don't restart the interval. The fourth comes 499 ms after an
    // applied one and is dropped.
    struct Call {
        int advance, value;
        int shown;
    } calls[] = {
        {100, 10, 0},  // within 500 ms of the start: nothing applied
        {400, 20, 0},  // exactly 500: still nothing
        {1, 30, 30},   //
        {499, 40, 30}, //
        {501, 50, 50}, //
    };
    for (const auto& c : calls) {
        clock_.Advance(c.advance);
        // A dropped value still returns true: the result tells whether to go on, not whether the
        // value was shown.
        EXPECT_TRUE(box->Progress(c.value));
        EXPECT_EQ(box->GetProgressValue(), c.shown) << c.value;
    }
    EXPECT_EQ(log_.events.size(), 2u) << "OnProgress only for applied values";
    EXPECT_EQ(box->GetTitle(), u"50% Ready...");

    clock_.Advance(501);
    // With two arguments the first is a zero-based item index, counted as done: (9 + 1) of 10
    // gives 100, and (0 + 1) of 3 gives 33.
    box->Progress(9, 10);
    EXPECT_EQ(box->GetProgressValue(), 100) << "the last of ten items done";
    clock_.Advance(501);
    box->Progress(0, 3);
    EXPECT_EQ(box->GetProgressValue(), 33);
    clock_.Advance(501);
    box->Progress(0, 0);
    EXPECT_EQ(box->GetProgressValue(), -1) << "no items: the platform's division result, no fault";

    // The cancel button is clicked while Progress handles the application's messages.
    const HWND button = box->CancelButton()->Handle();
    // Posted, not sent: the click stays in the queue until Progress itself handles messages, which
    // is the path under test.
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    clock_.Advance(501);
    EXPECT_FALSE(box->Progress(60)) << "cancelled inside Progress";
    EXPECT_TRUE(box->Cancelled());
    EXPECT_FALSE(box->CancelButton()->Enabled());
    EXPECT_TRUE(box->Running()) << "cancelling only reports";
    // The clock hasn't moved since the last call, so this one falls within the throttle.
    EXPECT_FALSE(box->Progress(61)) << "reported by throttled calls too";
    box->StopProgress();
    box->StartProgress(true);
    EXPECT_FALSE(box->Cancelled()) << "a new start clears it";
    EXPECT_TRUE(box->CancelButton()->Enabled());
    box->CancelButton()->SetFocus();
    // Sent straight to the button's window, whose handle from before the restart is still valid;
    // the press and the release together make the click.
    SendMessageW(button, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(button, WM_KEYUP, VK_SPACE, 0);
    PumpMessages();
    EXPECT_TRUE(box->Cancelled()) << "Space on the focused cancel button";
    box->StopProgress();
}

TEST_F(ProgressBars, CancelWithWaitReturnsOnceTheOperationStops) {
    auto* box = AddBox();
    Show();
    // The operation notices the cancel on its own timer, driven by the fake clock.
    struct Operation {
        TVUXProgressBox* box;
        win::FakeClock* clock;
        std::unique_ptr<TVUXTimer> timer;
        // Runs inside Cancel. The fake clock doesn't move by itself, so the handler advances it by
        // 20 ms to make the 10 ms timer due; otherwise the waiting Cancel would have nothing to
        // end it.
        void Cancelled(TObject*) {
            timer->SetEnabled(true);
            clock->Advance(20);
        }
        // Switches the timer off first so it fires once, then stops the box, which is what
        // releases the waiting Cancel.
        void Tick(TObject*) {
            timer->SetEnabled(false);
            box->StopProgress();
        }
    } op{box, &clock_, nullptr};
    // Created after op because its callback needs op's address, and disabled so that only the
    // cancel starts it.
    op.timer = std::make_unique<TVUXTimer>(TNotifyEvent(&op, &Operation::Tick), 10, false);
    box->OnCancel = TNotifyEvent(&op, &Operation::Cancelled);
    box->StartProgress(true);
    box->Cancel(true);
    EXPECT_FALSE(box->Running());
    EXPECT_FALSE(box->Visible());
    box->Cancel(true); // idle: nothing to wait for
    // The flag outlives the operation, so a caller can still ask after the stop; the next start
    // clears it.
    EXPECT_TRUE(box->Cancelled());
}

TEST_F(ProgressBars, TextsTitlesAndTheCancelCaption) {
    auto* box = AddBox();
    Show();
    EXPECT_EQ(box->GetText(1), u"Cancel");
    EXPECT_EQ(box->GetText(2), u"Ready...");
    EXPECT_EQ(box->CancelButton()->Caption(), u"Cancel");
    // Unchanged defaults aren't marked for storing, so a stream carries only the texts that were
    // set.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(box->IsTextStored(i)) << i;
    box->SetText(1, u"Abbrechen");
    EXPECT_EQ(box->CancelButton()->Caption(), u"Abbrechen") << "at once";
    EXPECT_TRUE(box->IsTextStored(1));
    box->SetText(0, u"Scanning «Musique»…");
    EXPECT_TRUE(box->IsTextStored(0));
    // An index outside 0 to 3 is ignored when set and reads back as an empty text.
    box->SetText(7, u"ignored");
    EXPECT_EQ(box->GetText(7), u"");

    // In waiting mode the title is text 3 alone, empty by default; otherwise it is the percentage
    // followed by text 2.
    box->SetOptions({pboWaitingMode});
    EXPECT_EQ(box->GetTitle(), u"");
    box->SetText(3, u"Please wait");
    EXPECT_EQ(box->GetTitle(), u"Please wait");
    box->SetOptions({});
    box->SetText(2, u"done");
    EXPECT_EQ(box->GetTitle(), u"0% done");
}

TEST_F(ProgressBars, BoxPixelsDimTheParentAroundTheFramedBox) {
    Add<TVUXPanel>(TRect(0, 0, 30, 30)); // a child of the parent, under the cover
    auto* box = AddBox();
    box->SetText(0, u"Reading tags");
    Show();
    box->StartProgress(true);
    PumpMessages();
    DibSurface s(400, 300);
    // Only the box is painted, not the root, so the dimmed parent seen in these pixels must be
    // drawn by the box itself.
    box->PaintTo(s.dc(), 0, 0);
    TVUXStyleProgressBox* style = box->Style();
    const std::uint32_t cover = ColorToRGB(style->GetColor(3));
    // This point lies above the box, whose top is at 80, and clear of the panel, so it shows plain
    // root under the cover.
    const std::uint32_t dimmed = s.At(200, 20);
    EXPECT_NE(dimmed, 0xFFFFFFu) << "the white parent is dimmed";
    EXPECT_NE(dimmed, cover) << "but still shows through";
    const auto channel = [](std::uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
    for (int shift : {0, 8, 16}) {
        // For white the blend is 205 plus 50/255 of the cover's channel: a cover channel of 0
        // gives 205, one of 102 gives 225.
        const int want = (255 * 205 + channel(cover, shift) * 50) / 255;
        EXPECT_NEAR(channel(dimmed, shift), want, 2) << shift;
    }
    EXPECT_NE(s.At(10, 10), dimmed) << "the parent's children show dimmed too";
    EXPECT_EQ(s.At(35, 150), ColorToRGB(style->GetColor(0))) << "the box frame";
    // Row 150 lies between the text area scanned below and the bar, which starts at 156, so it
    // shows bare content.
    EXPECT_EQ(s.At(200, 150), ColorToRGB(style->GetColor(2))) << "the box content";
    const std::uint32_t text = ColorToRGB(style->GetColor(4));
    // Counts only pixels in the exact text colour. The limit is low because blended glyph edges
    // don't match and the number depends on the font.
    int textPixels = 0;
    for (int y = 96; y < 143; ++y)
        for (int x = 47; x < 353; ++x)
            textPixels += s.At(x, y) == text;
    EXPECT_GT(textPixels, 20) << "the title and the operation text";
    box->StopProgress();
}

TEST(ProgressBarsStream, ValuesOptionsAndChangedTextsGoThroughTheComponentStream) {
    TVUXProgressBox out(nullptr);
    out.SetText(1, u"Abbrechen");
    out.SetText(3, u"Un instant…");
    out.SetOptions({pboWaitingMode});
    out.SetDelayShow(250);
    TMemoryStream boxStream;
    // The writer is a temporary, gone at the end of the statement and so before the stream is
    // rewound for reading.
    TWriter(boxStream).WriteRootComponent(&out);

    TVUXProgressBox in(nullptr);
    boxStream.SetPosition(0);
    TReader(boxStream).ReadRootComponent(&in);
    EXPECT_EQ(in.GetText(1), u"Abbrechen");
    EXPECT_EQ(in.CancelButton()->Caption(), u"Abbrechen");
    // Text 2 and the update delay were never changed in the written box, so these checks show that
    // loading leaves the defaults in place.
    EXPECT_EQ(in.GetText(2), u"Ready...");
    EXPECT_EQ(in.GetText(3), u"Un instant…");
    EXPECT_EQ(in.Options(), TVUXProgressBoxOptions{pboWaitingMode});
    EXPECT_EQ(in.DelayShow(), 250u);
    EXPECT_EQ(in.DelayUpdate(), 500u);

    TVUXProgressBar bar(nullptr);
    // The maximum goes first and pulls the minimum from 0 down to -5; the next line then widens
    // the range to -90. Negative values also show that the bar's initial zeros don't survive the
    // loading.
    bar.SetMax(-5);
    bar.SetMin(-90);
    bar.SetProgress(-40);
    TMemoryStream barStream;
    TWriter(barStream).WriteRootComponent(&bar);
    TVUXProgressBar back(nullptr);
    barStream.SetPosition(0);
    TReader(barStream).ReadRootComponent(&back);
    EXPECT_EQ(back.Max(), -5);
    EXPECT_EQ(back.Min(), -90);
    EXPECT_EQ(back.Progress(), -40);
}

} // namespace progressbarstest
