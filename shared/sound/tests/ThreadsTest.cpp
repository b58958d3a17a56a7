#include "shared/sound/JEB.Threads.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A task that runs until aborted, or raises, as its parameters say.
class TLoopTask : public TJEBMultipleTaskThread {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
    std::atomic<bool> raise{false};
    std::atomic<bool> loop{true};

protected:
    void ExecuteTask() override {
        ++runs;
        started = true;
        if (raise) throw EAbort();
        while (loop && !GetAborting())
            Sleep(1);
    }
};

struct TCounter {
    std::atomic<int> calls{0};
    std::atomic<int> work{0}; // calls that still report more work
    static bool Callback(void* data) {
        auto* self = static_cast<TCounter*>(data);
        ++self->calls;
        return self->work.fetch_sub(1) > 1;
    }
};

// Waits for a condition without depending on the machine's speed (fails after a minute).
template <class F> bool Eventually(F&& f) {
    for (int i = 0; i < 60000; ++i) {
        if (f()) return true;
        Sleep(1);
    }
    return false;
}

} // namespace

TEST(EngineThreads, MultipleTaskThreadRunsAndAbortsTasks) {
    auto t = rtl::Create<TLoopTask>();
    // Idle from the start: Abort returns at once and nothing ran.
    EXPECT_TRUE(t->Abort());
    EXPECT_EQ(t->runs.load(), 0);

    t->SetPaused(false);
    ASSERT_TRUE(Eventually([&] { return t->started.load(); }));
    EXPECT_FALSE(t->GetAborting());
    EXPECT_TRUE(t->Abort());
    EXPECT_EQ(t->runs.load(), 1);

    // An abort right after the start is not lost to the previous idle state.
    t->started = false;
    t->SetPaused(false);
    EXPECT_TRUE(t->Abort());
    EXPECT_TRUE(t->IdleEvent().WaitFor(0));

    // A task that raises leaves the thread ready for the next one.
    t->raise = true;
    t->SetPaused(false);
    EXPECT_TRUE(t->Abort());
    t->raise = false;
    t->loop = false;
    const int before = t->runs.load();
    t->SetPaused(false);
    ASSERT_TRUE(Eventually([&] { return t->runs.load() == before + 1 && t->IdleEvent().WaitFor(0); }));
    rtl::Free(t.release());
}

TEST(EngineThreads, UpdateThreadRunsUntilNoMoreWork) {
    TCounter counter;
    counter.work = 3;
    auto t = std::unique_ptr<TJEBUpdateThread>(
        rtl::New<TJEBUpdateThread>(tpLower, &TCounter::Callback, static_cast<void*>(&counter)));
    EXPECT_TRUE(t->Suspended());
    EXPECT_EQ(counter.calls.load(), 0);
    // The request that started the run is still pending when the work runs out, so one more call
    // follows before the thread pauses.
    t->Update();
    ASSERT_TRUE(Eventually([&] { return counter.calls.load() == 4; }));
    Sleep(20);
    EXPECT_EQ(counter.calls.load(), 4);
    t->Update();
    ASSERT_TRUE(Eventually([&] { return counter.calls.load() == 6; }));
    Sleep(20);
    EXPECT_EQ(counter.calls.load(), 6);
    // Many updates while it runs: at least one more call after the last of them.
    counter.work = 1000000;
    for (int i = 0; i < 50; ++i)
        t->Update();
    counter.work = 0;
    const int seen = counter.calls.load();
    t->Update();
    ASSERT_TRUE(Eventually([&] { return counter.calls.load() > seen; }));
    rtl::Free(t.release());
}

// The crossfading stream's kind: a call serves the request that woke the thread, so a wake-up
// whose work is done in one call costs that one call; a request made while it runs still buys one.
TEST(EngineThreads, UpdateThreadCallServingEarlierUpdates) {
    struct TGate {
        std::atomic<int> calls{0};
        std::atomic<bool> hold{false};
        static bool Callback(void* data) {
            auto* self = static_cast<TGate*>(data);
            ++self->calls;
            while (self->hold)
                Sleep(1);
            return false;
        }
    } gate;
    auto t = std::unique_ptr<TJEBUpdateThread>(
        rtl::New<TJEBUpdateThread>(tpLower, &TGate::Callback, static_cast<void*>(&gate), true));
    for (int wake = 1; wake <= 2; ++wake) {
        t->Update();
        ASSERT_TRUE(Eventually([&] { return gate.calls.load() == wake; }));
        Sleep(20);
        EXPECT_EQ(gate.calls.load(), wake);
    }
    gate.hold = true;
    t->Update();
    ASSERT_TRUE(Eventually([&] { return gate.calls.load() == 3; }));
    t->Update(); // while the call runs
    gate.hold = false;
    ASSERT_TRUE(Eventually([&] { return gate.calls.load() == 4; }));
    rtl::Free(t.release());
}
