/*
 * Checks events, mutexes, semaphores and threads for the wait rules of Windows. A wait with
 * timeout 0 serves as a probe: it tells the state at once, but where it succeeds on an auto-reset
 * event, a mutex or a semaphore it also takes the signal, so the order of the probes matters.
 * Where a wait has to block, a limit of 30 seconds mostly turns a lost wake-up into a failure
 * instead of a hang. Threads are joined or waited for before the objects they use are closed at
 * the end of the scope.
 */
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Closes its handle when the scope ends. It is to have one owner: a copy would close the same
// handle a second time.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE h) : h(h) {}
    ~Handle() { CloseHandle(h); }
    operator HANDLE() const { return h; }
};

TEST(Events, ManualAndAutoResetStates) {
    // The second argument asks for manual reset, the third for the initial state: manual starts
    // unsignalled, autoEv signalled.
    Handle manual(CreateEventW(nullptr, 1, 0, nullptr));
    Handle autoEv(CreateEventW(nullptr, 0, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // stays signalled
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0); // initially signalled
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // consumed
}

TEST(Events, BadHandlesFail) {
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(std::uintptr_t(0x7777)), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(nullptr));
    // Waiting for no objects at all is an error, not a timeout.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, 0, 0), WAIT_FAILED);
}

TEST(Events, AutoResetWakesExactlyOneWaiter) {
    Handle ev(CreateEventW(nullptr, 0, 0, nullptr));
    Handle done(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> woke{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            if (WaitForSingleObject(ev, 30000) == WAIT_OBJECT_0) ++woke;
            ReleaseSemaphore(done, 1, nullptr);
        });
    for (int i = 0; i < 4; ++i) {
        // The next signal is sent only after done has confirmed the last one. Setting an event
        // that is still signalled adds nothing, so quick calls in a row could merge and leave a
        // waiter asleep.
        SetEvent(ev);
        ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
        // A waiter raises woke before it releases done, so its count is in by now. More than i + 1
        // would mean that one signal woke two threads.
        EXPECT_EQ(woke.load(), i + 1);
    }
    for (auto& t : ts)
        t.join();
}

// A lone wait sleeps without a descriptor; a multiple wait makes one later. Both kinds of waiter on
// one auto-reset event must see its state and share its signals.
TEST(Events, LoneAndPolledWaitersShareOneEvent) {
    Handle ev(CreateEventW(nullptr, 0, 1, nullptr));
    Handle other(CreateEventW(nullptr, 0, 0, nullptr));
    // other is never signalled, so ev always answers as index 1.
    HANDLE both[] = {other, ev};
    // Signalled before any descriptor existed: the first multiple wait sees it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_TIMEOUT);
    SetEvent(ev);
    // The waits above have given ev a descriptor, so the reset must clear that as well or the next
    // wait would see a stale signal.
    ResetEvent(ev);
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_TIMEOUT);

    Handle done(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> woke{0};
    std::thread lone([&] {
        if (WaitForSingleObject(ev, 30000) == WAIT_OBJECT_0) ++woke;
        ReleaseSemaphore(done, 1, nullptr);
    });
    std::thread polled([&] {
        if (WaitForMultipleObjects(2, both, 0, 30000) == WAIT_OBJECT_0 + 1) ++woke;
        ReleaseSemaphore(done, 1, nullptr);
    });
    // Either thread may take the first signal; the other must still be waiting for the second.
    for (int i = 0; i < 2; ++i) {
        SetEvent(ev);
        ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
        EXPECT_EQ(woke.load(), i + 1);
    }
    lone.join();
    polled.join();
    // Two signals for two waiters leave nothing over.
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
}

TEST(Waits, AnyReturnsLowestSignalledIndexAndConsumesOnlyIt) {
    Handle a(CreateEventW(nullptr, 0, 0, nullptr));
    Handle b(CreateEventW(nullptr, 0, 1, nullptr));
    Handle c(CreateEventW(nullptr, 0, 1, nullptr));
    HANDLE hs[] = {a, b, c};
    // b and c are both signalled. The first call takes b and leaves c for the second, after which
    // nothing is left for the third.
    EXPECT_EQ(WaitForMultipleObjects(3, hs, 0, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, 0, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, 0, 0), WAIT_TIMEOUT);
}

TEST(Waits, AllTakesEverythingOrNothing) {
    Handle a(CreateEventW(nullptr, 0, 1, nullptr));
    Handle b(CreateEventW(nullptr, 0, 0, nullptr));
    HANDLE hs[] = {a, b};
    // The 1 asks for all objects; b is not signalled, so the wait fails.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, 1, 0), WAIT_TIMEOUT);
    // The failed wait-all must not have eaten a's signal.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    // The probe above consumed a's signal, so it is given back before the next wait.
    SetEvent(a);

    std::thread t([&] { SetEvent(b); });
    EXPECT_EQ(WaitForMultipleObjects(2, hs, 1, 30000), WAIT_OBJECT_0);
    t.join();
    // A wait for all that succeeds consumes both signals.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(Mutexes, RecursionOwnershipAndAbandonment) {
    Handle m(CreateMutexW(nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // re-entrant for the owner
    // Ownership belongs to the thread: another one in the same process can neither take the mutex
    // nor release it.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    // Two waits need two releases; the third finds no owner and fails.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));

    // A thread that ends holding the mutex abandons it; the next owner is told once.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    // WAIT_ABANDONED still hands over ownership, so the mutex must be released. The wait after
    // that gets a plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(m, 30000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
}

TEST(Semaphores, CountsAndLimit) {
    Handle s(CreateSemaphoreW(nullptr, 1, 2, nullptr));
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG prev = -1;
    // The release raises the count from 0, reported in prev, to the maximum of 2.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr)); // above the maximum
    // The refused release changed nothing: two waits succeed and the third finds 0.
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    // An initial count of 3 above the maximum of 2 is refused.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
}

TEST(Threads, CreateThreadHandleIsSignalledAtExitWithItsCode) {
    Handle go(CreateEventW(nullptr, 1, 0, nullptr));
    // Lives on the test's stack, so the thread must have ended before the test returns. The thread
    // writes tid, which is read only after the wait on its handle.
    struct Ctx {
        HANDLE go;
        DWORD tid = 0;
    } ctx{go};
    DWORD tid = 0;
    // Started suspended, so it cannot have finished when its exit code is asked for.
    Handle th(CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            c->tid = GetCurrentThreadId();
            WaitForSingleObject(c->go, INFINITE);
            return 42;
        },
        &ctx, CREATE_SUSPENDED, &tid));
    ASSERT_NE(th.h, nullptr);
    EXPECT_NE(tid, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(th, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The result is the suspend count before the call, here 1.
    EXPECT_EQ(ResumeThread(th), 1u);
    // The thread is running or blocked on go, so its handle is not signalled yet.
    EXPECT_EQ(WaitForSingleObject(th, 0), WAIT_TIMEOUT);
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(th, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(ctx.tid, tid);
    EXPECT_TRUE(GetExitCodeThread(th, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(th, 0), WAIT_OBJECT_0); // stays signalled
}

TEST(Threads, PrioritiesAreRememberedAndRaisingIsHarmless) {
    // Done in a thread of its own, so that the changed priorities end with it and do not reach the
    // tests that follow.
    std::thread([] {
        for (int p : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_IDLE, THREAD_PRIORITY_TIME_CRITICAL,
                      THREAD_PRIORITY_NORMAL}) {
            EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), p));
            EXPECT_EQ(GetThreadPriority(GetCurrentThread()), p);
        }
        // 7 lies between the highest ordinary level, 2, and time critical, 15, and is no level of
        // its own.
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
        // Time critical is real-time round robin where the process may have it, and leaving it
        // gives the thread back to the ordinary scheduler.
        rlimit rt{};
        getrlimit(RLIMIT_RTPRIO, &rt);
        // Real-time scheduling needs root or a non-zero RLIMIT_RTPRIO. Without either, setting the
        // level must still succeed, but the policy is not checked.
        const bool allowed = geteuid() == 0 || rt.rlim_cur > 0;
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
        // The kernel may report the reset-on-fork flag within the policy, so it is masked out
        // before comparing.
        const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        if (allowed) {
            EXPECT_EQ(policy, SCHED_RR);
        }
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
        EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    }).join();
    EXPECT_GE(win::ProcessorCount(), 1u);
}

} // namespace
