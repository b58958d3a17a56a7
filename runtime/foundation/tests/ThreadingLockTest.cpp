// The lock, the event, the main-thread wait and the calls into the main thread. Test bodies run
// in the main thread (the one that loaded the library).

#include "runtime/foundation/VUX.Threading.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr DWORD kLockWaitMs = 20000; // fails instead of hanging

// Runs `body` on a thread of its own and waits for it.
template <class F> void OnOtherThread(F body) {
    std::thread t(body);
    t.join();
}

// Another thread that holds the lock from construction until Release.
class HeldElsewhere {
public:
    explicit HeldElsewhere(TVUXCriticalSection& cs)
        : thread_([this, &cs] {
              cs.Enter();
              taken_.Signal();
              release_.WaitFor(kLockWaitMs);
              cs.Leave();
          }) {
        EXPECT_TRUE(taken_.WaitFor(kLockWaitMs));
    }
    ~HeldElsewhere() { Release(); }
    void Release() {
        release_.Signal();
        if (thread_.joinable()) thread_.join();
    }

private:
    TVUXEvent taken_, release_;
    std::thread thread_;
};

} // namespace

TEST(CriticalSection, ReentryCountsAndExtraLeaveDoesNothing) {
    TVUXCriticalSection cs;
    cs.Enter();
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter(5)); // the owner re-enters at once
    cs.Leave();
    cs.Leave();
    OnOtherThread([&] { EXPECT_FALSE(cs.TryEnter(5)); }); // still held once
    cs.Leave();

    // Free now: another thread takes it; this thread's fourth Leave must not release that.
    HeldElsewhere holder(cs);
    cs.Leave();
    EXPECT_FALSE(cs.TryEnter(5));
    holder.Release();
    EXPECT_TRUE(cs.TryEnter(5));
    cs.Leave();
}

TEST(CriticalSection, ForeignLeaveLeavesTheLockHeld) {
    TVUXCriticalSection cs;
    cs.Enter();
    OnOtherThread([&] {
        cs.Leave();
        cs.Leave();
        EXPECT_FALSE(cs.TryEnter(5));
    });
    cs.Leave();
    OnOtherThread([&] {
        EXPECT_TRUE(cs.TryEnter(5));
        cs.Leave();
    });
}

TEST(CriticalSection, TryEnterAgainstAHeldLockGivesUpAndTakesNothing) {
    TVUXCriticalSection cs;
    HeldElsewhere holder(cs);
    EXPECT_FALSE(cs.TryEnter(5));
    EXPECT_FALSE(cs.TryEnter(1));
    EXPECT_FALSE(cs.TryEnter(0)); // a count below one still makes one cycle
    cs.Leave();                   // not the owner: ignored
    holder.Release();
    // Nothing was taken by the failed tries: one Enter and one Leave free it.
    cs.Enter();
    cs.Leave();
    OnOtherThread([&] {
        EXPECT_TRUE(cs.TryEnter(5));
        cs.Leave();
    });
}

namespace {
pid_t ThreadId() {
    return pid_t(syscall(SYS_gettid));
}

// Asks the kernel to give the next new thread of the machine the id `id` (root only); false when
// it cannot be asked.
bool NextThreadGetsId(pid_t id) {
    FILE* f = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (!f) return false;
    const bool written = std::fprintf(f, "%d", int(id - 1)) > 0;
    return std::fclose(f) == 0 && written;
}
} // namespace

TEST(CriticalSection, AThreadThatEndsHoldingItPassesNoOwnershipToTheNextThreadWithItsId) {
    TVUXCriticalSection cs;
    pid_t endedId = 0;
    OnOtherThread([&] {
        endedId = ThreadId();
        cs.Enter(); // and ends without leaving
    });
    bool sameId = false, taken = false;
    // Other processes may take the id first; a few tries get it.
    for (int attempt = 0; attempt < 50 && !sameId; ++attempt) {
        if (!NextThreadGetsId(endedId)) break;
        OnOtherThread([&] {
            if (ThreadId() != endedId) return;
            sameId = true;
            taken = cs.TryEnter(1);
            cs.Leave();
        });
    }
    if (!sameId) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "no thread got the ended thread's id (needs root)";
        GTEST_SKIP() << "no thread got the ended thread's id (needs root for ns_last_pid)";
    }
    EXPECT_FALSE(taken);
    EXPECT_FALSE(cs.TryEnter(1));
}

TEST(CriticalSection, ExcludesAcrossThreadsWhileTheyReenter) {
    TVUXCriticalSection cs;
    long counter = 0; // guarded by cs only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                cs.Enter();
                cs.Enter();
                ++counter;
                cs.Leave();
                ++counter;
                cs.Leave();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 2000 * 2);
}

TEST(LockCompareExchange, ReturnsThePreviousValue) {
    struct Case {
        Byte start, compare, value, previous, after;
    };
    for (Case c : {Case{0, 0, 1, 0, 1}, Case{1, 0, 1, 1, 1}, Case{7, 7, 200, 7, 200}, Case{5, 6, 9, 5, 5}}) {
        Byte target = c.start;
        EXPECT_EQ(LockCompareExchange(c.compare, c.value, &target), c.previous);
        EXPECT_EQ(target, c.after);
    }
}

TEST(Event, ManualAndAutoReset) {
    TVUXEvent manual;
    EXPECT_FALSE(manual.WaitFor(0));
    manual.Signal();
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    manual.Reset();
    EXPECT_FALSE(manual.WaitFor(0));

    TVUXEvent autoReset(false, true);
    EXPECT_TRUE(autoReset.WaitFor(0));
    EXPECT_FALSE(autoReset.WaitFor(0));

    TVUXEvent fromWorker;
    std::thread t([&] { fromWorker.Signal(); });
    EXPECT_TRUE(fromWorker.WaitFor(kLockWaitMs));
    t.join();
}

TEST(WaitForSyncObject, MainThreadServesRunInMainThreadWhileItTimesOut) {
    ASSERT_EQ(GetCurrentThreadId(), MainThreadID);
    TVUXEvent never, workerDone;
    std::atomic<DWORD> ranOn{0};
    std::thread worker([&] {
        RunInMainThread([&] { ranOn = GetCurrentThreadId(); }, true);
        workerDone.Signal();
    });
    // The request is pending once the synchronization signal is up; only then is the outcome of
    // the 250 ms wait independent of how fast the worker started.
    ASSERT_EQ(WaitForSingleObject(SyncEvent(), kLockWaitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(WaitForSyncObject(never.Handle(), 250));
    EXPECT_EQ(ranOn.load(), MainThreadID);
    EXPECT_EQ(WaitForSingleObject(workerDone.Handle(), kLockWaitMs), WAIT_OBJECT_0);
    worker.join();
}

TEST(WaitForSyncObject, MainThreadWaitsForAWorkerThatNeedsIt) {
    // The worker needs the main thread twice (a synchronous call and a sent message) before it
    // signals what the main thread waits for.
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER ? LRESULT(GetCurrentThreadId()) : DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = u"ZolvThreadingTestWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND wnd =
        CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    TVUXEvent done;
    std::atomic<int> calls{0};
    std::atomic<LRESULT> answeredOn{0};
    std::thread worker([&] {
        RunInMainThread([&] { ++calls; }, true);
        answeredOn = SendMessageW(wnd, WM_USER, 0, 0);
        done.Signal();
    });
    EXPECT_TRUE(WaitForSyncObject(done.Handle(), kLockWaitMs));
    worker.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(DWORD(answeredOn.load()), MainThreadID);
    DestroyWindow(wnd);
    UnregisterClassW(wc.lpszClassName, nullptr);
}

TEST(WaitForSyncObject, OutsideTheMainThreadIsAPlainWait) {
    TVUXEvent ev;
    OnOtherThread([&] {
        EXPECT_FALSE(WaitForSyncObject(ev.Handle(), 10));
        ev.Signal();
        EXPECT_TRUE(WaitForSyncObject(ev.Handle(), 0));
        EXPECT_FALSE(WaitForSyncObject(nullptr, 0)); // a failed wait is not a signal
    });
    EXPECT_FALSE(WaitForSyncObject(nullptr, 0));
}

TEST(RunInMainThread, InTheMainThreadRunsAtOnceAndQueuedRunsLater) {
    int ran = 0;
    RunInMainThread([&] { ++ran; }, true);
    RunInMainThread([&] { ++ran; }, false);
    EXPECT_EQ(ran, 2);

    std::atomic<int> queued{0};
    OnOtherThread([&] { RunInMainThread([&] { ++queued; }, false); });
    EXPECT_EQ(queued.load(), 0); // waits for the main thread to look at its queue
    TVUXEvent never;
    while (queued.load() == 0 && WaitForSingleObject(SyncEvent(), 0) == WAIT_OBJECT_0)
        WaitForSyncObject(never.Handle(), 10);
    EXPECT_EQ(queued.load(), 1);
}

TEST(QueueWorkItem, RunsOnAPoolThread) {
    struct Ctx {
        TVUXEvent done;
        std::atomic<DWORD> thread{0};
    } ctx;
    QueueWorkItem(
        [](void* p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            c->thread = GetCurrentThreadId();
            c->done.Signal();
            return 0;
        },
        &ctx);
    ASSERT_TRUE(ctx.done.WaitFor(kLockWaitMs));
    EXPECT_NE(ctx.thread.load(), MainThreadID);
    EXPECT_THROW(QueueWorkItem(nullptr, nullptr), EOSError);
}

TEST(RunInMainThread, TaskProceduresRunInTheMainThreadWithTheirData) {
    struct Data {
        std::atomic<DWORD> thread{0};
        int calls = 0;
    } data;
    TVUXTaskProc const proc = [](void* p) {
        auto* d = static_cast<Data*>(p);
        d->thread = GetCurrentThreadId();
        ++d->calls;
    };
    RunInMainThread(proc, &data); // in the main thread: at once
    EXPECT_EQ(data.calls, 1);

    TVUXEvent done;
    std::atomic<int> callsSeenAfterReturn{0};
    std::thread worker([&] {
        RunInMainThread(proc, &data);
        callsSeenAfterReturn = data.calls; // the call has run when RunInMainThread returns
        done.Signal();
    });
    EXPECT_TRUE(WaitForSyncObject(done.Handle(), kLockWaitMs)); // the message is served here
    worker.join();
    EXPECT_EQ(callsSeenAfterReturn.load(), 2);
    EXPECT_EQ(data.thread.load(), MainThreadID);
}
