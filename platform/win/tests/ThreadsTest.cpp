/*
 * These tests check how worker threads start, end and report their results, and how work they hand
 * over runs on the main thread. The test body acts as the main thread: it either pumps
 * ServeMainThread until a flag set by the worker changes, or calls WaitFor, which also serves
 * requests. Sleeper is the common worker, blocking on an event until Terminate wakes it, while
 * Recorder notes which thread ran a notification. Threads that need a handler or flag set up are
 * created suspended and started afterwards.
 */
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"

#include "WinTestSupport.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// One turn of a main loop: the waiting messages (a WM_NULL thread message is the wake-up of a
// synchronization request), the requests, then a wait for either.
void ServeMainThread() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message != WM_NULL || m.hwnd) DispatchMessageW(&m);
    // Returning after serving something lets the caller test its condition again; going on to the
    // infinite wait could hang if that request was the awaited one.
    if (CheckSynchronize()) return;
    HANDLE sync = SyncEvent();
    MsgWaitForMultipleObjects(1, &sync, 0, INFINITE, QS_ALLINPUT);
}

using wintest::Ev;

// Runs until terminated; Terminate wakes it.
class Sleeper : public TThread {
public:
    explicit Sleeper(bool suspended = false) : TThread(suspended) {}
    // The worker uses wake and started, which are destroyed right after this body, so it must have
    // ended by here.
    ~Sleeper() override { TerminateAndWait(); }
    void Terminate() override {
        // The flag goes first, so a worker woken by the event finds Terminated() true. The event
        // is manual-reset, so a Terminate before the wait begins is not lost.
        TThread::Terminate();
        wake.Set();
    }
    Ev wake, started;
    std::atomic<bool> ran{false};

protected:
    void Execute() override {
        ran = true;
        started.Set();
        while (!Terminated())
            WaitForSingleObject(wake.h, INFINITE);
        SetReturnValue(5);
    }
};

TEST(TThread, TerminateAndWaitForGiveTheReturnValue) {
    auto* t = rtl::New<Sleeper>();
    ASSERT_TRUE(t->started.Wait());
    EXPECT_NE(t->ThreadID(), 0u);
    EXPECT_NE(t->ThreadID(), GetCurrentThreadId());
    EXPECT_FALSE(t->WaitFor(DWORD(20))); // still running
    t->Terminate();
    EXPECT_EQ(t->WaitFor(), 5u);
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(WaitForSingleObject(t->Handle(), 0), WAIT_OBJECT_0);
    rtl::Free(t);
}

TEST(TThread, SuspendedStartAndDestroyingAnUnstartedThread) {
    {
        auto t = rtl::Create<Sleeper>(true);
        EXPECT_TRUE(t->Suspended());
        EXPECT_FALSE(t->started.Wait(0));
        t->Start();
        EXPECT_TRUE(t->started.Wait());
        t->Terminate();
        EXPECT_TRUE(t->WaitFor(DWORD(30000)));
    }
    auto never = rtl::Create<Sleeper>(true);
    EXPECT_FALSE(never->ran.load());
    never.reset(); // ends at once, Execute never runs
}

TEST(TThread, FatalExceptionIsKept) {
    struct Thrower : TThread {
        void Execute() override { throw std::runtime_error("boom"); }
    };
    auto t = rtl::Create<Thrower>();
    t->WaitFor();
    ASSERT_TRUE(t->FatalException());
    // An exception_ptr hides its type, so rethrowing is how the test checks it.
    EXPECT_THROW(std::rethrow_exception(t->FatalException()), std::runtime_error);
}

// Helpers that record where they ran.
struct Recorder : TObject {
    std::atomic<DWORD> ranOn{0};
    std::atomic<int> calls{0};
    void Notify(TObject*) {
        // Stored before the count, so a loop that sees calls change also finds ranOn set.
        ranOn = GetCurrentThreadId();
        ++calls;
    }
};

TEST(TThread, SynchronizeAndQueueFromAWorkerRunOnTheMainLoop) {
    struct Worker : TThread {
        int* result;
        std::atomic<DWORD> syncThread{0}, queueThread{0};
        explicit Worker(int* r) : result(r) {}
        void Execute() override {
            Synchronize([&] {
                syncThread = GetCurrentThreadId();
                *result = 42;
            });
            // Queue does not wait, so the test must keep the worker alive until queueThread is
            // set.
            Queue([&] { queueThread = GetCurrentThreadId(); });
            EXPECT_THROW(Synchronize([] { throw EAbort(); }), EAbort); // reaches the caller
        }
    };
    int result = 0;
    auto w = rtl::Create<Worker>(&result);
    // The main loop serves the requests; WaitFor on the main thread would too.
    while (!w->queueThread.load() || !w->syncThread.load())
        ServeMainThread();
    // The loop above can end before the worker's last Synchronize, which is then served here.
    w->WaitFor();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(w->syncThread.load(), MainThreadID);
    EXPECT_EQ(w->queueThread.load(), MainThreadID);
}

TEST(TThread, WaitForOnTheMainThreadServesOnTerminate) {
    Recorder rec;
    auto t = rtl::Create<Sleeper>(true);
    t->OnTerminate = TNotifyEvent(&rec, &Recorder::Notify);
    t->Start();
    t->Terminate();
    t->WaitFor(); // OnTerminate is synchronized: this would deadlock if WaitFor did not serve it
    EXPECT_EQ(rec.calls.load(), 1);
    EXPECT_EQ(rec.ranOn.load(), MainThreadID);
}

TEST(TThread, FreeOnTerminateDeletesItselfAfterOnTerminate) {
    struct SelfFreeing : TThread {
        Ev* destroyed;
        explicit SelfFreeing(Ev* d) : TThread(true), destroyed(d) {}
        ~SelfFreeing() override { destroyed->Set(); }
        void Execute() override {}
    };
    Ev destroyed;
    Recorder rec;
    auto* t = rtl::New<SelfFreeing>(&destroyed);
    // Everything is set before Start, because afterwards the thread may delete itself at any
    // moment and t must not be used.
    t->SetFreeOnTerminate(true);
    t->OnTerminate = TNotifyEvent(&rec, &Recorder::Notify);
    t->Start();
    t = nullptr;
    while (rec.calls.load() == 0)
        ServeMainThread();
    EXPECT_TRUE(destroyed.Wait());
    EXPECT_EQ(rec.ranOn.load(), MainThreadID);
}

TEST(TThread, PriorityRoundTrips) {
    auto t = rtl::Create<Sleeper>(true);
    for (TThreadPriority p : {tpLowest, tpIdle, tpHigher, tpTimeCritical, tpNormal}) {
        t->SetPriority(p);
        EXPECT_EQ(t->Priority(), p);
    }
    t->Start();
    ASSERT_TRUE(t->started.Wait());
    t->SetPriority(tpLower);
    EXPECT_EQ(t->Priority(), tpLower);
}

TEST(Synchronize, CheckSynchronizeOnlyServesOnTheMainThread) {
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        EXPECT_FALSE(CheckSynchronize());
        TThread::Queue(nullptr, [&] { ran = true; });
        EXPECT_EQ(WaitForSingleObject(SyncEvent(), 0), WAIT_OBJECT_0);
    });
    // Joining first proves the queued call was not run by the worker.
    worker.join();
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(CheckSynchronize());
    MSG m;
    // Removes wake-up messages left in this thread's queue, so they don't reach later tests.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace
