// The task dispatcher: order at the limit, the stall starter, cancelling, waiting, exceptions and
// handles of finished tasks. Each test makes its own dispatcher with a small limit; test bodies
// run in the main thread, which owns the dispatcher's timer.

#include "runtime/foundation/VUX.Threading.h"
#include "runtime/foundation/tests/ThreadingTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolv::testing::ShownExceptions;
constexpr DWORD kGenerousMs = zolv::testing::kThreadingTimeoutMs;

// What happened to the tasks of a test.
struct Journal {
    std::mutex lock;
    std::vector<std::string> started;
    std::map<std::string, int> executed, completed, canceledSeen;

    std::vector<std::string> Started() {
        std::lock_guard<std::mutex> g(lock);
        return started;
    }
    int Completed(const std::string& name) {
        std::lock_guard<std::mutex> g(lock);
        return completed[name];
    }
    int Executed(const std::string& name) {
        std::lock_guard<std::mutex> g(lock);
        return executed[name];
    }
};

// Runs the main thread's side (synchronization requests, messages, timers) until `done` or the
// generous time-out; false on time-out.
bool ServeUntil(const std::function<bool()>& done) {
    TVUXEvent never;
    std::uint64_t const until = win::MonotonicMs() + kGenerousMs;
    while (!done()) {
        if (win::MonotonicMs() > until) return false;
        Application->ProcessMessages();
        WaitForSyncObject(never.Handle(), 5);
    }
    return true;
}

class ProbeTask : public TVUXTask {
public:
    ProbeTask(Journal& journal, std::string name, TVUXTaskPriority priority = atpNormal)
        : journal_(journal), name_(std::move(name)), priority_(priority) {}

    // The task holds its slot until the gate opens or it is cancelled.
    ProbeTask* HoldUntil(TVUXEvent* gate) {
        gate_ = gate;
        return this;
    }
    ProbeTask* Raising() {
        raise_ = true;
        return this;
    }

    void Execute() override {
        {
            std::lock_guard<std::mutex> g(journal_.lock);
            journal_.started.push_back(name_);
            ++journal_.executed[name_];
        }
        if (gate_)
            while (!gate_->WaitFor(2) && !GetCanceled()) {
            }
        if (GetCanceled()) {
            std::lock_guard<std::mutex> g(journal_.lock);
            ++journal_.canceledSeen[name_];
        }
        if (raise_) throw EConvertError(u"task failed: " + UnicodeString(name_.begin(), name_.end()));
    }
    void Complete() override {
        std::lock_guard<std::mutex> g(journal_.lock);
        ++journal_.completed[name_];
    }
    TVUXTaskPriority GetPriority() override { return priority_; }

private:
    Journal& journal_;
    std::string name_;
    TVUXTaskPriority priority_;
    TVUXEvent* gate_ = nullptr;
    bool raise_ = false;
};

// One slot, taken by a blocker that holds it until the gate opens.
class TaskDispatcherOneSlot : public ::testing::Test {
protected:
    void SetUp() override {
        d.Add((new ProbeTask(j, "blocker"))->HoldUntil(&gate));
        ASSERT_TRUE(ServeUntil([&] { return j.Started().size() == 1; }));
    }
    void TearDown() override { gate.Signal(); }
    void OpenGateAndWaitFor(const std::string& name) {
        gate.Signal();
        EXPECT_TRUE(ServeUntil([&] { return j.Completed(name) == 1; }));
    }

    Journal j;
    TVUXEvent gate;
    TVUXTaskDispatcher d{1}; // freed first: the tasks use the journal and the gate
};

} // namespace

TEST_F(TaskDispatcherOneSlot, AHighTaskOvertakesEarlierNormalOnesAtTheLimit) {
    d.Add(new ProbeTask(j, "normal1"));
    d.Add(new ProbeTask(j, "low", atpLow));
    d.Add(new ProbeTask(j, "normal2"));
    d.Add(new ProbeTask(j, "high", atpHigh));
    EXPECT_EQ(j.Started().size(), 1u); // the one slot is taken
    OpenGateAndWaitFor("low");
    EXPECT_EQ(j.Started(), (std::vector<std::string>{"blocker", "high", "normal1", "normal2", "low"}));
}

TEST_F(TaskDispatcherOneSlot, CancellingAQueuedTaskCompletesItWithoutRunningIt) {
    TVUXTaskHandle const queued = d.Add(new ProbeTask(j, "queued"));
    EXPECT_TRUE(d.Cancel(queued, false));
    EXPECT_EQ(j.Completed("queued"), 1);
    EXPECT_FALSE(d.Cancel(queued, false)); // gone: not found again
    EXPECT_FALSE(d.WaitFor(queued));
    EXPECT_FALSE(d.Cancel(0, true));
    OpenGateAndWaitFor("blocker");
    EXPECT_EQ(j.Executed("queued"), 0);
    EXPECT_EQ(j.Completed("queued"), 1);
}

TEST(TaskDispatcher, CancellingARunningTaskWithWaitReturnsAfterItsProcedure) {
    TVUXTaskDispatcher d(2);
    TVUXEvent started;
    std::atomic<bool> returned{false};
    TVUXTaskHandle const h = d.Add(
        [&](void* data, const TVUXTaskCancelCallback& canceled) {
            EXPECT_EQ(data, &started);
            started.Signal();
            while (!canceled())
                Sleep(1);
            Sleep(20); // the wait must cover the rest of the procedure too
            returned = true;
        },
        &started);
    ASSERT_TRUE(started.WaitFor(kGenerousMs));
    EXPECT_TRUE(d.Cancel(h, true));
    EXPECT_TRUE(returned.load());
}

TEST_F(TaskDispatcherOneSlot, WaitForStartsAQueuedTaskBeyondTheLimit) {
    TVUXTaskHandle const queued = d.Add(new ProbeTask(j, "queued"));
    EXPECT_TRUE(d.WaitFor(queued)); // the blocker still holds the only slot
    EXPECT_EQ(j.Completed("queued"), 1);
    EXPECT_EQ(j.Completed("blocker"), 0);
    EXPECT_FALSE(d.WaitFor(queued)); // finished: no task has the handle any more
    OpenGateAndWaitFor("blocker");
}

TEST_F(TaskDispatcherOneSlot, AnExceptionIsShownOnceAndTheNextTaskStillStarts) {
    ShownExceptions shown;
    d.Add((new ProbeTask(j, "raising"))->Raising());
    d.Add(new ProbeTask(j, "next"));
    OpenGateAndWaitFor("next");
    EXPECT_EQ(j.Completed("raising"), 1);
    auto list = shown.Shown();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].className, "EConvertError");
    EXPECT_EQ(list[0].message, "task failed: raising");
    EXPECT_EQ(list[0].thread, MainThreadID);
}

TEST(TaskDispatcher, HandlesOfFinishedTasksReachNoNewerTask) {
    Journal j;
    TVUXEvent gate;
    TVUXTaskDispatcher d(1);
    TVUXTaskHandle const first = d.Add(new ProbeTask(j, "first"));
    // True while it still runs; false once it is gone (which may be at once).
    ASSERT_TRUE(ServeUntil([&] { return !d.WaitFor(first); }));
    EXPECT_EQ(j.Completed("first"), 1);
    // The next tasks may well reuse the first one's memory; its handle must still miss them.
    TVUXTaskHandle const running = d.Add((new ProbeTask(j, "running"))->HoldUntil(&gate));
    TVUXTaskHandle const queued = d.Add(new ProbeTask(j, "queued"));
    EXPECT_NE(running, first);
    EXPECT_NE(queued, first);
    EXPECT_FALSE(d.Cancel(first, false));
    EXPECT_FALSE(d.WaitFor(first));
    gate.Signal();
    ASSERT_TRUE(ServeUntil([&] { return j.Completed("queued") == 1; }));
    EXPECT_EQ(j.Executed("queued"), 1);
    std::lock_guard<std::mutex> g(j.lock);
    EXPECT_EQ(j.canceledSeen["queued"] + j.canceledSeen["running"], 0);
}

TEST(TaskDispatcher, ManyWaitersOfOneTaskAllReturn) {
    TVUXTaskDispatcher d(2);
    TVUXEvent gate;
    TVUXTaskHandle const h = d.Add([&](void*) { gate.WaitFor(kGenerousMs); }, nullptr);
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            d.WaitFor(h); // true, or false when the task was already gone
            ++returned;
        });
    gate.Signal();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(returned.load(), 4);
}

TEST(TaskDispatcher, AddFromAWorkerWhileTheMainThreadWaits) {
    TVUXTaskDispatcher d(2);
    TVUXEvent workerDone;
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        TVUXTaskHandle h = d.Add([&](void*) { ran = true; }, nullptr);
        d.WaitFor(h);
        workerDone.Signal();
    });
    EXPECT_TRUE(WaitForSyncObject(workerDone.Handle(), kGenerousMs)); // serves the timer update
    worker.join();
    EXPECT_TRUE(ran.load());
}

TEST(TaskDispatcher, DestructionCancelsRunningTasksAndDropsQueuedOnes) {
    Journal j;
    TVUXEvent never;
    {
        TVUXTaskDispatcher d(1);
        d.Add((new ProbeTask(j, "running"))->HoldUntil(&never));
        d.Add(new ProbeTask(j, "queued"));
        ASSERT_TRUE(ServeUntil([&] { return j.Started().size() == 1; }));
    }
    EXPECT_EQ(j.canceledSeen["running"], 1);
    EXPECT_EQ(j.Completed("running"), 1);
    EXPECT_EQ(j.Executed("queued"), 0);
    EXPECT_EQ(j.Completed("queued"), 0);
}

TEST(TaskDispatcher, TheStallStarterStartsTheFrontTask) {
    win::FakeClock clock;
    win::Clock* previous = win::SetClock(&clock);
    {
        Journal j;
        TVUXEvent gate;
        TVUXTaskDispatcher d(1);
        d.Add((new ProbeTask(j, "blocker"))->HoldUntil(&gate));
        // A pool thread may be slow to run it: the order below is only known once it runs.
        ASSERT_TRUE(ServeUntil([&] { return j.Started().size() == 1; }));
        d.Add(new ProbeTask(j, "old"));
        clock.Advance(2100);
        d.Add(new ProbeTask(j, "high", atpHigh)); // fresh, but in front of the stalled one
        // One tick of the wait checker, the clock standing still: it sees one stalled task and
        // starts the front one, beyond the limit. Another tick now could start "old" as well,
        // and a pool thread could run it first.
        ASSERT_TRUE(ServeUntil([&] { return j.Started().size() >= 2; }));
        EXPECT_EQ(j.Started(), (std::vector<std::string>{"blocker", "high"}));
        ASSERT_TRUE(ServeUntil([&] {
            clock.Advance(100);
            return j.Started().size() >= 3;
        }));
        EXPECT_EQ(j.Started(), (std::vector<std::string>{"blocker", "high", "old"}));
        EXPECT_EQ(j.Completed("blocker"), 0); // both started while the slot was still taken
        gate.Signal();
        ASSERT_TRUE(ServeUntil([&] { return j.Completed("blocker") == 1; }));
    }
    win::SetClock(previous);
}

TEST(TaskDispatcher, TheProcessWideDispatcherIsOne) {
    TVUXTaskDispatcher* d = TaskDispatcher();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Limit(), Integer(win::ProcessorCount() * 4));
    TVUXTaskDispatcher* fromWorker = nullptr;
    std::thread t([&] { fromWorker = TaskDispatcher(); });
    t.join();
    EXPECT_EQ(fromWorker, d);
    std::atomic<int> ran{0};
    d->WaitFor(d->Add([&](void*) { ++ran; }, nullptr)); // false when it finished first
    EXPECT_EQ(ran.load(), 1);
}
