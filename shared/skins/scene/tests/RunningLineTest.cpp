// The running line on the fake clock: entry, pauses, scrolling and turning, event messages from
// the core, mouse handling and the drawn text.

#include "SceneTestSupport.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/scene/RUK.Scene.Controls.RunningLine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records the commands the running line sends to the core.
class RunningLineCommands : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    std::vector<std::pair<Cardinal, Integer>> Sent;
    void CoreMessage(Cardinal message, Integer param1, void*, HRESULT&) override {
        if (message == 2 || message == 51) Sent.emplace_back(message, param1);
    }
};

const UnicodeString kRunningLineWideText = u"The quick brown fox jumps over the lazy dog";

class RunningLineTest : public ::testing::Test {
protected:
    RunningLineTest() : layout(&host) {
        previousClock = win::SetClock(&clock);
        controller = RunningLineController();
        // The shared controller outlives single tests: start each from the defaults, with its
        // timers armed on this test's clock.
        TRUKRunningLineAnimation defaults;
        controller->SetAnimation(&defaults);
        controller->SetAnimationInterval(20);
        controller->AnimationTimer()->SetEnabled(false);
        controller->AnimationTimer()->SetEnabled(true);
        controller->HideEventMessage();
        controller->UpdateTrackingInfo(UnicodeString());
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        line = AddLine(100);
        layout.Resize(TRect(0, 0, 200, 40));
        Core()->MessageDispatcher()->Hook(commands.Get());
    }
    ~RunningLineTest() override {
        Core()->MessageDispatcher()->Unhook(commands.Get());
        controller->UpdateTrackingInfo(UnicodeString());
        Pump();
        win::SetClock(previousClock);
    }
    TRUKRunningLine* AddLine(Integer width) {
        auto* l = new TRUKRunningLine(nullptr);
        l->PlaceInfo()->SetSize(TSize(width, 20));
        l->SetParent(container);
        return l;
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // One tick of the shared animation timer.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(20);
            Pump();
        }
    }
    // Ticks until the entry animation is over; the number of ticks it took.
    int FinishEntry() {
        int ticks = 0;
        while (line->Showing() && ticks < 10000) {
            Tick();
            ++ticks;
        }
        return ticks;
    }

    win::FakeClock clock;
    win::Clock* previousClock = nullptr;
    scenetest::TestHost host;
    TRUKLayout layout;
    TRUKLayoutContainer* container = nullptr;
    TRUKRunningLine* line = nullptr;
    TRUKRunningLineController* controller = nullptr;
    ComPtr<RunningLineCommands> commands = rtl::New<RunningLineCommands>();
};

TEST_F(RunningLineTest, DefaultsEnterFromTheLeft_PauseASecond_ThenScrollLeftWithoutAJump) {
    controller->UpdateTrackingInfo(kRunningLineWideText);
    const Integer tw = line->TextWidth();
    ASSERT_GT(tw, 100) << "the text must be wider than the line";
    EXPECT_EQ(line->TextPosition(), TPoint(-tw, 0));
    EXPECT_EQ(line->Gap(), 50);

    Tick();
    EXPECT_EQ(line->TextPosition().X, -tw + 2) << "entry moves 2 pixels a tick";
    const int entry = 1 + FinishEntry();
    EXPECT_EQ(entry, (tw + 5 + 1) / 2);
    const Integer stop = line->TextPosition().X;
    EXPECT_TRUE(stop == 5 || stop == 6) << stop; // an even width passes 5 by one
    EXPECT_EQ(line->Pause(), 50);
    Tick(50);
    EXPECT_EQ(line->TextPosition().X, stop) << "waits one second";

    // From here one pixel a tick, the repeated copy taking over at -tw: positions stay one
    // pixel apart modulo one text width plus the gap.
    Integer previous = stop;
    bool wrapped = false;
    for (int i = 0; i < tw + 100; ++i) {
        Tick();
        const Integer x = line->TextPosition().X;
        if (x == previous - 1) {
            previous = x;
            continue;
        }
        EXPECT_EQ(x, previous - 1 + tw + line->Gap()) << "tick " << i;
        EXPECT_EQ(x, line->Gap());
        wrapped = true;
        previous = x;
        break;
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(RunningLineTest, NotCyclic_WideTextTurnsAtBothEnds_NarrowTextStaysCentred) {
    controller->Animation()->SetCyclic(false);
    controller->UpdateTrackingInfo(kRunningLineWideText);
    const Integer tw = line->TextWidth();
    FinishEntry();
    EXPECT_EQ(line->DestPoint(), TPoint(100 - tw, 0)) << "its end to the right edge";
    Tick(50);
    int ticks = 0;
    while (line->Direction() == rraLeft && ticks < 2000) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(line->TextPosition().X, 100 - tw);
    EXPECT_EQ(line->Pause(), 50);
    EXPECT_EQ(line->DestPoint(), TPoint(5, 0));
    Tick(51);
    EXPECT_EQ(line->TextPosition().X, 100 - tw + 1) << "back to the right after the pause";

    controller->UpdateTrackingInfo(u"Hi");
    const Integer centre = (100 - line->TextWidth()) / 2;
    Tick(200);
    EXPECT_FALSE(line->Showing());
    EXPECT_EQ(line->TextPosition(), TPoint(centre, 0));
    Tick(120);
    EXPECT_EQ(line->TextPosition(), TPoint(centre, 0));
}

TEST_F(RunningLineTest, TextComesFromTheProvidersHook_EmptyTextStops) {
    // What the playing-file provider calls with its running-line text.
    TRUKRunningLineTrackingInfoProc proc = rukSetRunningLineTrackingInfo(nullptr);
    rukSetRunningLineTrackingInfo(proc);
    ASSERT_TRUE(proc);
    TRUKRunningLine* second = AddLine(60);
    proc(u"Artist - Title");
    EXPECT_EQ(line->Text(), u"Artist - Title");
    EXPECT_EQ(second->Text(), u"Artist - Title");
    EXPECT_TRUE(line->Showing());

    // Case alone is no new text: the animation goes on where it is.
    Tick(3);
    const TPoint at = line->TextPosition();
    proc(u"ARTIST - TITLE");
    EXPECT_EQ(line->TextPosition(), at);

    // A line made later starts with the current text.
    TRUKRunningLine* third = AddLine(80);
    EXPECT_EQ(third->Text(), u"ARTIST - TITLE");

    proc(UnicodeString());
    EXPECT_TRUE(line->Text().empty());
    EXPECT_EQ(line->TextWidth(), 0);
    const TPoint stopped = line->TextPosition();
    Tick(5);
    EXPECT_EQ(line->TextPosition(), stopped);
}

TEST_F(RunningLineTest, EventMessages_IgnoredBeforeLoaded_AutoHideAfterTwoSeconds) {
    TRUKRunningLine* second = AddLine(60);
    controller->UpdateTrackingInfo(kRunningLineWideText);
    UnicodeString volume = u"Volume: 50%";
    if (!controller->EventMessagesAllowed()) {
        CoreSend(cmRunningLine, 0, volume.data());
        EXPECT_EQ(line->Source(), rlsText) << "before the core's loaded event";
        CoreSend(cmEventLoaded);
    }
    ASSERT_TRUE(controller->EventMessagesAllowed());

    // First parameter 0: hide by itself.
    EXPECT_EQ(CoreSend(cmRunningLine, 0, volume.data()), S_OK);
    for (TRUKRunningLine* l : {line, second}) {
        EXPECT_EQ(l->Source(), rlsAlert);
        EXPECT_EQ(l->AlertText(), volume);
    }
    const TPoint held = line->TextPosition();
    clock.Advance(1990);
    Pump();
    EXPECT_EQ(line->Source(), rlsAlert);
    EXPECT_EQ(line->TextPosition(), held) << "the text waits under the message";
    clock.Advance(10);
    Pump();
    EXPECT_EQ(line->Source(), rlsText);
    EXPECT_EQ(second->Source(), rlsText);

    // Any other first parameter: stays until hidden.
    EXPECT_TRUE(CoreCommandRunningLineEvent(u"Paused", 0));
    clock.Advance(5000);
    Pump();
    EXPECT_EQ(line->Source(), rlsAlert);
    EXPECT_EQ(line->AlertText(), u"Paused");
    EXPECT_TRUE(CoreCommandRunningLineHideEvent());
    EXPECT_EQ(line->Source(), rlsText);
}

TEST_F(RunningLineTest, ClicksAskTheCore_DragScrollsTheText) {
    controller->UpdateTrackingInfo(kRunningLineWideText);
    // Two pixels are no drag: a left release shows the file information, a right one edits it.
    line->MouseDown(mbLeft, {}, 30, 5);
    line->MouseMove({ssLeft}, 32, 5);
    line->MouseUp(mbLeft, {}, 32, 5);
    line->MouseDown(mbRight, {}, 30, 5);
    line->MouseUp(mbRight, {}, 30, 5);
    const std::vector<std::pair<Cardinal, Integer>> expected = {{2, 0x10000}, {51, 0}};
    EXPECT_EQ(commands->Sent, expected);

    // A press halts the animation; a drag ends the entry and moves the text with the pointer.
    commands->Sent.clear();
    const TPoint before = line->TextPosition();
    line->MouseDown(mbLeft, {}, 30, 5);
    Tick(5);
    EXPECT_EQ(line->TextPosition(), before);
    line->MouseMove({ssLeft}, 40, 5);
    EXPECT_FALSE(line->Showing());
    EXPECT_EQ(line->TextPosition().X, before.X + 10);
    EXPECT_EQ(line->Pause(), 0);
    line->MouseUp(mbLeft, {}, 40, 5);
    EXPECT_TRUE(commands->Sent.empty()) << "a drag is no click";

    // Dragging right past x = 4 wraps back by one text width plus the gap.
    const Integer tw = line->TextWidth();
    const Integer x0 = line->TextPosition().X;
    line->MouseDown(mbLeft, {}, 10, 5);
    line->MouseMove({ssLeft}, 10 + (20 - x0), 5);
    EXPECT_EQ(line->TextPosition().X, 20 - tw - line->Gap());
    line->MouseUp(mbLeft, {}, 10 + (20 - x0), 5);
}

TEST_F(RunningLineTest, DrawsTheScrolledTextAndItsRepetition_OrTheMessageCentred) {
    line->PlaceInfo()->SetMargins(TRect(50, 10, 0, 0));
    scenetest::FillSkin(*line->Skin(), 4, 4, 0x000080);
    line->Font()->SetColor(clWhite);
    controller->UpdateTrackingInfo(kRunningLineWideText);
    ASSERT_EQ(line->BoundsRect(), TRect(50, 10, 150, 30));
    const Integer tw = line->TextWidth();

    // The first text column of the line (control coordinates) in the surface, or -1.
    auto firstTextColumn = [&](const scenetest::Surface& s) {
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 20; ++y)
                if (s.At(50 + x, 10 + y) != 0x000080u) return x;
        return -1;
    };
    FinishEntry();
    Tick(50);
    {
        scenetest::Surface s(200, 40);
        layout.Paint(s.DC());
        EXPECT_EQ(s.At(50, 29), 0x000080u) << "the skin under the text";
        EXPECT_EQ(s.At(49, 29), 0u) << "nothing outside the line";
        const int first = firstTextColumn(s);
        ASSERT_GE(first, 3);
        Tick(3);
        scenetest::Surface t(200, 40);
        layout.Paint(t.DC());
        EXPECT_EQ(firstTextColumn(t), first - 3) << "moved with the text";
    }
    // Scrolled until the start is out at the left: the repetition shows after the gap.
    while (line->TextPosition().X > -tw + 20)
        Tick();
    {
        scenetest::Surface s(200, 40);
        layout.Paint(s.DC());
        const Integer repeat = line->TextPosition().X + tw + line->Gap();
        ASSERT_LT(repeat, 95);
        bool drawn = false;
        for (int y = 0; y < 20 && !drawn; ++y)
            for (int x = repeat; x < 100 && !drawn; ++x)
                drawn = s.At(50 + x, 10 + y) != 0x000080u;
        EXPECT_TRUE(drawn);
        for (int y = 0; y < 20; ++y)
            EXPECT_EQ(s.At(50 + repeat - 2, 10 + y), 0x000080u) << "the gap is empty, row " << y;
    }
    // A message: centred, the text hidden.
    controller->SetAnimationInterval(20);
    if (!controller->EventMessagesAllowed()) CoreSend(cmEventLoaded);
    controller->ShowEventMessage(u"I", false);
    {
        scenetest::Surface s(200, 40);
        layout.Paint(s.DC());
        int left = 100, right = -1;
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 20; ++y)
                if (s.At(50 + x, 10 + y) != 0x000080u) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0);
        EXPECT_NEAR((left + right) / 2.0, 50.0, 3.0);
    }
    controller->HideEventMessage();
}

TEST_F(RunningLineTest, SettingsComeFromTheMainConfiguration_AndChangeEveryLineOnce) {
    controller->UpdateTrackingInfo(kRunningLineWideText);
    TVUXIniFile ini;
    ini.LoadFromString(u"[Skins]\nRunStrInterval=40\nRunStrRunning=2\nRunStrShowing=3\nRunStrCyclic=0\n");
    controller->LoadConfig(&ini, u"Skins");
    EXPECT_EQ(controller->GetAnimationInterval(), 40u);
    EXPECT_EQ(controller->Animation()->RunningAnimation(), rraRight);
    EXPECT_EQ(controller->Animation()->ShowingAnimation(), rsaTop);
    EXPECT_FALSE(controller->Animation()->Cyclic());
    // Every line follows at once.
    EXPECT_EQ(line->Direction(), rraRight);

    TVUXIniFile saved;
    controller->SaveConfig(&saved, u"Skins");
    TVUXStringList keys;
    saved.ReadKeys(u"Skins", &keys);
    ASSERT_EQ(keys.GetCount(), 4);
    EXPECT_EQ(keys.GetString(0), u"RunStrRunning");
    EXPECT_EQ(keys.GetString(1), u"RunStrShowing");
    EXPECT_EQ(keys.GetString(2), u"RunStrCyclic");
    EXPECT_EQ(keys.GetString(3), u"RunStrInterval");
    EXPECT_EQ(saved.ReadInteger(u"Skins", u"RunStrShowing", -1), 3);

    // Missing keys give the defaults; a value outside the enumerations too.
    TVUXIniFile odd;
    odd.LoadFromString(u"[Skins]\nRunStrRunning=7\nRunStrShowing=-2\n");
    controller->LoadConfig(&odd, u"Skins");
    EXPECT_EQ(controller->GetAnimationInterval(), 20u);
    EXPECT_EQ(controller->Animation()->RunningAnimation(), rraLeft);
    EXPECT_EQ(controller->Animation()->ShowingAnimation(), rsaLeft);
    EXPECT_TRUE(controller->Animation()->Cyclic());

    // Changes inside one update are told once.
    int told = 0;
    struct Counter : TObject {
        int* Count;
        void Changed(TObject*) { ++*Count; }
    } counter;
    counter.Count = &told;
    TRUKRunningLineAnimation a;
    a.OnChanged = TNotifyEvent(&counter, &Counter::Changed);
    a.BeginUpdate();
    a.SetCyclic(false);
    a.SetRunningAnimation(rraNone);
    EXPECT_EQ(told, 0);
    a.EndUpdate();
    EXPECT_EQ(told, 1);
    a.SetRunningAnimation(rraNone);
    EXPECT_EQ(told, 1) << "no change, no notice";
}

} // namespace

namespace {

// The shared timer runs only while a line moves where it is seen: without text, with a text at
// rest, or with the line hidden the first tick stops it (no wake-ups while nothing changes); a
// new text, or a line shown and painted again, starts it.
TEST_F(RunningLineTest, TheTimerRunsOnlyWhileALineMovesWhereItIsSeen) {
    TVUXTimer* timer = controller->AnimationTimer();
    Tick();
    EXPECT_FALSE(timer->GetEnabled()) << "no text";
    controller->UpdateTrackingInfo(kRunningLineWideText);
    EXPECT_TRUE(timer->GetEnabled());
    FinishEntry();
    Tick(60);
    EXPECT_TRUE(timer->GetEnabled()) << "a wide text scrolls for ever";

    line->SetVisible(false);
    Tick();
    EXPECT_FALSE(timer->GetEnabled()) << "hidden";
    const TPoint held = line->TextPosition();
    Tick(10);
    EXPECT_EQ(line->TextPosition(), held);
    line->SetVisible(true);
    scenetest::Surface s(200, 40);
    layout.Paint(s.DC());
    EXPECT_TRUE(timer->GetEnabled()) << "painted again";
    Tick();
    EXPECT_NE(line->TextPosition(), held);

    // Not cyclic, a narrow text comes to rest in the middle.
    controller->Animation()->SetCyclic(false);
    controller->UpdateTrackingInfo(u"Hi");
    Tick(200);
    EXPECT_EQ(line->TextPosition(), TPoint((100 - line->TextWidth()) / 2, 0));
    EXPECT_FALSE(timer->GetEnabled()) << "at rest";
    controller->UpdateTrackingInfo(kRunningLineWideText);
    EXPECT_TRUE(timer->GetEnabled()) << "a new text enters";
}

} // namespace
