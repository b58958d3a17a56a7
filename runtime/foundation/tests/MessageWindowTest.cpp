/*
 * Checks timers, the message window's handlers and messages sent across threads, and a list that
 * steps its objects by timer. The fixture installs a clock that the tests move by hand and then
 * empties the main thread's message queue, so timer results do not depend on real time. Work thus
 * happens in two steps, a message or a due timer and then a pump that delivers it. The worker
 * thread test is the exception that waits in real time, since the main thread has to keep pumping
 * until the worker has its answer.
 */
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/TypInfo.h"
#include "platform/win/Clock.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"

#include "testing/TestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Timers run on a fake clock: time moves only when the test says so.
class MessageWindowTest : public ::testing::Test {
protected:
    // The clock is replaced before a test creates its timers, so that their periods are measured
    // on it from the start.
    void SetUp() override {
        previous_ = win::SetClock(&clock_);
        ASSERT_NE(MessageWindow(), nullptr);
    }
    void TearDown() override {
        // Empties the queue while the test clock is still in place, so that leftover messages do
        // not reach the next test.
        Pump();
        win::SetClock(previous_);
    }
    // Handles whatever the main thread's queue holds now (due timers included).
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    void Advance(std::uint64_t ms) {
        clock_.Advance(ms);
        Pump();
    }

    win::FakeClock clock_;
    win::Clock* previous_ = nullptr;
};

struct Ticks {
    int count = 0;
    void OnTimer(TObject*) { ++count; }
};

TEST(TimerInterval, RoundsToTensHalvesToEven) {
    // Intervals are rounded to tens, halves to the even ten: 15 is 1.5 tens and becomes 20, 25 is
    // 2.5 tens and becomes 20 as well. The result is at least 10, so 1 and 5 do not end up as 0,
    // which would mean no timer.
    const std::pair<Cardinal, Cardinal> cases[] = {{1, 10},  {5, 10},  {14, 10}, {15, 20},    {25, 20},
                                                   {35, 40}, {45, 40}, {16, 20}, {1000, 1000}};
    for (auto [interval, effective] : cases)
        EXPECT_EQ(TVUXTimer::EffectiveInterval(interval), effective) << interval;
}

TEST_F(MessageWindowTest, TimerFiresAtTheRoundedInterval) {
    Ticks ticks;
    TVUXTimer timer(TNotifyEvent(&ticks, &Ticks::OnTimer), 15, true);
    // The interval of 15 works as 20, so nothing is due at 15 and the first tick comes 5 later.
    Advance(15);
    EXPECT_EQ(ticks.count, 0);
    Advance(5);
    EXPECT_EQ(ticks.count, 1);
    Advance(20);
    EXPECT_EQ(ticks.count, 2);
    timer.SetEnabled(false);
    Advance(100);
    EXPECT_EQ(ticks.count, 2);
}

TEST_F(MessageWindowTest, TimerNeedsIntervalEnabledAndEvent) {
    Ticks ticks;
    TVUXTimer timer(nullptr);
    // A new timer is enabled with an interval of 1000, but without an event it has nothing to
    // call. Event, interval and enabled state must all be present before it ticks.
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_EQ(timer.GetInterval(), 1000u);
    timer.SetInterval(100);
    Advance(500);
    EXPECT_EQ(ticks.count, 0); // no event yet
    timer.SetOnTimer(TNotifyEvent(&ticks, &Ticks::OnTimer));
    timer.SetInterval(0);
    Advance(500);
    EXPECT_EQ(ticks.count, 0); // no interval
    timer.SetInterval(100);
    Advance(100);
    EXPECT_EQ(ticks.count, 1);
    // Published, so forms and skins can set them by name.
    EXPECT_EQ(GetOrdProp(&timer, u"Interval"), 100);
}

TEST_F(MessageWindowTest, OnlyRealChangesRestartThePeriod) {
    Ticks ticks;
    TVUXTimer timer(TNotifyEvent(&ticks, &Ticks::OnTimer), 100, true);
    Advance(60);
    // Setting the values it already has must leave the running period alone: 60 + 40 reaches 100
    // and the tick arrives. A restart would have delayed it by 60.
    timer.SetEnabled(true);
    timer.SetInterval(100);
    Advance(40);
    EXPECT_EQ(ticks.count, 1);
    Advance(60);
    // Assigning the event restarts the period even if it is the same one. The 40 that follow would
    // have completed the old period, but the tick needs 40 + 60 counted from here.
    timer.SetOnTimer(TNotifyEvent(&ticks, &Ticks::OnTimer)); // always restarts
    Advance(40);
    EXPECT_EQ(ticks.count, 1);
    Advance(60);
    EXPECT_EQ(ticks.count, 2);
}

struct Handler {
    int calls = 0;
    bool handles = true;
    // Sets the result even when it declines the message, so a test tells by the call counts who
    // was asked, not by the result alone.
    void Handle(TMessage& message, bool& handled) {
        if (message.Msg != WM_USER + 500) return;
        ++calls;
        handled = handles;
        message.Result = 42;
    }
};

TEST_F(MessageWindowTest, TheLastAddedHandlerThatHandlesWins) {
    TVUXMessageWindow* window = MessageWindow();
    Handler first, second, third;
    third.handles = false;
    const TVUXMessageWindowHandler h1(&first, &Handler::Handle), h2(&second, &Handler::Handle),
        h3(&third, &Handler::Handle);
    window->HandlerAdd(h1);
    window->HandlerAdd(h2);
    window->HandlerAdd(h3);
    // Handlers are asked from the last added to the first. The third declines, the second accepts,
    // and so the first is not asked.
    EXPECT_EQ(window->SendMessage(WM_USER + 500, 0, 0), 42);
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.calls, 0);
    window->HandlerRemove(h2);
    // Posting just queues the message, so the handlers run in the pump that follows. With the
    // second one gone, the message gets as far as the first.
    window->PostMessage(WM_USER + 500, 0, 0);
    Pump();
    EXPECT_EQ(first.calls, 1);
    // The handlers point at local objects, so they must leave the shared window before the test
    // returns.
    window->HandlerRemove(h1);
    window->HandlerRemove(h3);
}

TEST_F(MessageWindowTest, SendFromAWorkerRunsInTheMainThread) {
    TVUXMessageWindow* window = MessageWindow();
    const UINT message = window->RegisterMessage(u"MessageWindowTest.FromWorker");
    struct OnMain {
        UINT message;
        std::atomic<DWORD> thread{0};
        void Handle(TMessage& m, bool& handled) {
            if (m.Msg != message) return;
            thread = GetCurrentThreadId();
            m.Result = LRESULT(m.WParam * 2);
            handled = true;
        }
    } onMain{message};
    const TVUXMessageWindowHandler handler(&onMain, &OnMain::Handle);
    window->HandlerAdd(handler);
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = window->SendMessage(message, 21, 0);
        done = true;
    });
    // The worker is blocked in SendMessage until this thread handles the message, so waiting
    // without pumping would leave both stuck. Each wait lasts at most 50 ms, which lets the loop
    // look at the done flag again even if no message arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, 0, 50, QS_ALLINPUT);
        Pump();
    }
    worker.join();
    window->HandlerRemove(handler);
    EXPECT_EQ(result.load(), 42);
    // The handler ran in the main thread although the worker made the call, and the worker still
    // got the result, 21 * 2 = 42.
    EXPECT_EQ(onMain.thread.load(), MainThreadID);
}

TEST_F(MessageWindowTest, RegisteredNumbersByNameIgnoringCase) {
    // A window of its own, because the shared one may already have given out numbers. Counting
    // starts at WM_USER + 1, which is 1025.
    TVUXMessageWindow fresh;
    EXPECT_EQ(fresh.RegisterMessage(u"ZOLV:First"), 1025u);
    EXPECT_EQ(fresh.RegisterMessage(u"zolv:FIRST"), 1025u);
    EXPECT_EQ(fresh.RegisterMessage(u"ZOLV:Second"), 1026u);
    EXPECT_EQ(fresh.RegisterMessage(u"ZOLV:First"), 1025u);
}

// A list that steps each object a given number of times, then drops it.
class Countdown : public TObject {
public:
    explicit Countdown(int steps) : left(steps) {}
    int left;
};

class CountdownList : public TVUXTimerList {
public:
    CountdownList() : TVUXTimerList(true) { SetInterval(50); }
    int steps = 0;

protected:
    // Called for an object at each tick. The object may be removed from inside the call, so the
    // list must cope with losing an entry during its pass, and c is not used after Remove.
    void TimerObject(TObject* obj) override {
        ++steps;
        auto* c = static_cast<Countdown*>(obj);
        if (--c->left == 0) Remove(c);
    }
};

TEST_F(MessageWindowTest, TimerListRunsExactlyWhileItHoldsObjects) {
    CountdownList list;
    Advance(200);
    EXPECT_EQ(list.steps, 0); // nothing to step, no system timer
    list.Add(new Countdown(2));
    list.Add(new Countdown(3));
    EXPECT_TRUE(list.GetEnabled());
    Advance(50);
    Advance(50);
    // Two objects stepped at two ticks make 4 steps. The first has then used up its two and is
    // gone, and the other has one left.
    EXPECT_EQ(list.steps, 4);
    EXPECT_EQ(list.Count(), 1);
    Advance(50);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.GetEnabled()); // the last object removed itself
    Advance(500);
    EXPECT_EQ(list.steps, 5);
    // Adding to an emptied list has to start the timer again: the sixth step comes one interval
    // later without a call to enable it.
    list.Add(new Countdown(1));
    Advance(50);
    EXPECT_EQ(list.steps, 6);
}

} // namespace
