/*
 * Checks window messaging from several sides: sends between threads, posted queues, timers, waits,
 * routing to other processes, window lifetime and atoms. Worker threads usually send to a window
 * owned by the main thread, which must keep pumping or waiting in a way that serves sends, or the
 * worker stays blocked. Results travel through locals that are read after the join. The clock, the
 * router and the trace are shared by the whole process, so tests that replace or fill them must
 * put them back or clear them.
 */
#include "WinTestSupport.h"

#include "platform/win/Clock.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <thread>
#include <vector>

using wintest::DrainQueue;
using wintest::LambdaWindow;

namespace {

using wintest::Ev;

// Runs the main thread's loop until `until` is signalled, serving sent messages the way the
// foundation's wait does (MsgWaitForMultipleObjects, then a peek that removes nothing).
bool WaitServingSends(HANDLE until, DWORD ms = 30000) {
    std::uint64_t start = win::MonotonicMs();
    while (win::MonotonicMs() - start < ms) {
        // Waiting in slices of 100 ms lets the loop recheck its own deadline. With one handle,
        // WAIT_OBJECT_0 means the handle and WAIT_OBJECT_0 + 1 means a sent message is pending; a
        // timed-out slice just goes round again.
        DWORD r = MsgWaitForMultipleObjects(1, &until, 0, 100, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_OBJECT_0 + 1) {
            MSG m;
            // The peek is made for its side effect: pending sent messages are run inside the call.
            // PM_NOREMOVE leaves posted messages queued for the test to examine later.
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        }
    }
    return false;
}

TEST(SendMessage, FromWorkerBlocksUntilTheMainLoopHandlesIt) {
    std::atomic<bool> senderReturned{false};
    bool handlerSawBlockedSender = false;
    DWORD handlerThread = 0;
    LambdaWindow w([&](TMessage& m) {
        if (m.Msg != WM_USER + 1) return false;
        handlerThread = GetCurrentThreadId();
        // The flag is set only after SendMessageW returns in the worker, so reading false here
        // shows that the sender is still waiting for this handler.
        handlerSawBlockedSender = !senderReturned.load();
        m.Result = LRESULT(m.WParam * 2);
        return true;
    });
    LRESULT got = -1;
    std::thread t([&] {
        got = SendMessageW(w.hwnd(), WM_USER + 1, 21, 0);
        senderReturned = true;
        // Posted after the send has returned, this message ends the main loop below. GetMessageW
        // runs the sent message internally and never hands it out, so the loop needs a posted one
        // to stop on.
        PostMessageW(w.hwnd(), WM_USER + 2, 0, 0);
    });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
        if (m.message == WM_USER + 2) break;
    }
    t.join();
    // The handler doubles wParam: 21 * 2 = 42. Reading the plain variable is sound only after the
    // join.
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(handlerSawBlockedSender);
    EXPECT_EQ(handlerThread, MainThreadID);
    DrainQueue();
}

TEST(SendMessage, MainThreadInMsgWaitStillServesAWorkersSend) {
    Ev workerDone;
    LambdaWindow w([&](TMessage& m) {
        if (m.Msg != WM_USER + 3) return false;
        m.Result = 7;
        return true;
    });
    LRESULT got = 0;
    std::thread t([&] {
        got = SendMessageW(w.hwnd(), WM_USER + 3, 0, 0);
        workerDone.Set();
    });
    // No GetMessageW loop runs here; the worker's send is answered purely from within the wait,
    // and workerDone can be set only once that send has returned.
    EXPECT_TRUE(WaitServingSends(workerDone.h));
    t.join();
    EXPECT_EQ(got, 7);
    DrainQueue();
}

TEST(SendMessage, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
    std::barrier sync(2);
    std::atomic<HWND> windows[2];
    LRESULT results[2] = {0, 0};
    Ev ready[2], done[2];
    auto body = [&](int me) {
        // Each window is created on the thread that will serve it, because a sent message runs on
        // the thread that owns the window.
        LambdaWindow w([me](TMessage& m) {
            if (m.Msg != WM_USER + 10) return false;
            m.Result = 100 + me;
            return true;
        });
        windows[me] = w.hwnd();
        ready[me].Set();
        // The other window's handle must be stored before it is loaded for the send. The barrier
        // then lines both threads up so that the two sends overlap, and each must answer the other
        // while blocked in its own.
        ready[1 - me].Wait();
        sync.arrive_and_wait();
        results[me] = SendMessageW(windows[1 - me].load(), WM_USER + 10, 0, 0);
        done[me].Set();
        // Leaving earlier would destroy this window while the other thread may still be sending to
        // it, and that send would then not get its answer.
        EXPECT_TRUE(WaitServingSends(done[1 - me].h)); // keep serving until the other's send is done
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    // Each thread gets the other one's number: thread 0 asks window 1 and receives 100 + 1.
    EXPECT_EQ(results[0], 101);
    EXPECT_EQ(results[1], 100);
}

TEST(SendMessage, TimeoutToAStuckThreadGivesZeroAndIsWithdrawn) {
    Ev created, release;
    std::atomic<HWND> target{nullptr};
    std::atomic<int> handled{0};
    std::thread t([&] {
        LambdaWindow w([&](TMessage& m) {
            if (m.Msg == WM_USER + 4) ++handled;
            return false;
        });
        target = w.hwnd();
        created.Set();
        release.Wait(); // stuck: no message loop
        MSG m;
        // Pumping after the release gives a message still in the queue every chance to arrive, so
        // a count of zero shows that it was really withdrawn.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    });
    ASSERT_TRUE(created.Wait());
    // The 99 is a marker: after a timeout the result variable must be left untouched. Clearing the
    // last error first ensures that ERROR_TIMEOUT comes from this call.
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(target, WM_USER + 4, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 99u);
    release.Set();
    t.join();
    EXPECT_EQ(handled.load(), 0); // the receiver never saw the abandoned message
}

TEST(SendMessage, TimeoutWhileTheReceiverIsHandlingItLeavesBothSidesSound) {
    Ev started, release, finished;
    std::atomic<HWND> target{nullptr};
    std::thread t([&] {
        LambdaWindow w([&](TMessage& m) {
            if (m.Msg != WM_USER + 7) return false;
            started.Set();
            release.Wait();
            m.Result = 1;
            return true;
        });
        target = w.hwnd();
        MSG m;
        // The receiver keeps its window alive and pumps until finished is set. The event is also
        // in the wait, so setting it ends the loop without a message having to arrive.
        while (!finished.Wait(0)) {
            DWORD r = MsgWaitForMultipleObjects(1, &finished.h, 0, 30000, QS_ALLINPUT);
            if (r == WAIT_OBJECT_0) break;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
        }
    });
    // The window is created on the other thread, so spin until its handle is published; sending to
    // null would test nothing.
    while (!target.load())
        Sleep(0);
    std::thread releaser([&] {
        started.Wait();
        release.Set();
    });
    DWORD_PTR result = 0;
    // Either answer is fine (the handler may finish first); what matters is no hang or race.
    if (!SendMessageTimeoutW(target, WM_USER + 7, 0, 0, SMTO_NORMAL, 1, &result)) {
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    }
    releaser.join();
    // Set only after the send has returned and the releaser has ended, so the window outlives
    // everything that uses it.
    finished.Set();
    t.join();
}

TEST(SendMessage, AnEndingReceiverReleasesItsSenders) {
    Ev created;
    std::atomic<HWND> target{nullptr};
    std::thread receiver([&] {
        LambdaWindow w([](TMessage&) { return false; });
        target = w.hwnd();
        created.Set();
        // Wait until a message is sent to us, then end without handling it.
        MsgWaitForMultipleObjects(0, nullptr, 0, 30000, QS_SENDMESSAGE);
    });
    ASSERT_TRUE(created.Wait());
    // The receiver wakes because this message is pending but never retrieves it. Its window and
    // thread then go away, and the blocked send must come back with 0 instead of waiting forever.
    LRESULT r = SendMessageW(target, WM_USER, 0, 0);
    receiver.join();
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(IsWindow(target));
    // Now the handle is dead before the call, so the send fails at once and, unlike a plain zero
    // answer, sets an error that tells the two apart.
    EXPECT_EQ(SendMessageW(target, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(SendMessage, ReplyMessageReleasesTheSenderEarly) {
    Ev senderBack;
    // Both flags start at the opposite of the expected value, so a handler that never ran would
    // fail the checks below.
    bool inSend = false, inSendAfterReply = true;
    LambdaWindow w([&](TMessage& m) {
        if (m.Msg != WM_USER + 5) return false;
        inSend = InSendMessage();
        EXPECT_TRUE(ReplyMessage(5));
        inSendAfterReply = InSendMessage();
        EXPECT_EQ(InSendMessageEx(nullptr), ISMEX_SEND | ISMEX_REPLIED);
        // If ReplyMessage did not free the sender, this wait could not succeed, since the sender
        // sets the event only after its SendMessageW has returned.
        EXPECT_TRUE(senderBack.Wait()); // the sender returns while we still run
        m.Result = 6;                   // too late: the answer was given
        return true;
    });
    LRESULT got = 0;
    std::thread t([&] {
        got = SendMessageW(w.hwnd(), WM_USER + 5, 0, 0);
        senderBack.Set();
        // This waits in the queue while the handler is still running, and ends the main loop once
        // the handler is done.
        PostMessageW(w.hwnd(), WM_USER + 6, 0, 0);
    });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message != WM_USER + 6)
        DispatchMessageW(&m);
    t.join();
    EXPECT_TRUE(inSend);
    EXPECT_FALSE(inSendAfterReply);
    EXPECT_EQ(got, 5);
    EXPECT_FALSE(InSendMessage());
    EXPECT_FALSE(ReplyMessage(1)); // not inside a cross-thread send
    DrainQueue();
}

TEST(PostMessage, ArriveInOrderPerSender) {
    LambdaWindow w([](TMessage&) { return false; });
    // 8 * 500 = 4000 messages stay below the 10000 that the quota test finds, so no post fails
    // even if the main thread reads nothing until all are queued.
    constexpr int kSenders = 8, kEach = 500;
    std::vector<std::thread> ts;
    for (int s = 0; s < kSenders; ++s)
        ts.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostMessageW(w.hwnd(), WM_APP, WPARAM(s), LPARAM(i)));
        });
    std::map<int, int> next;
    int total = 0;
    MSG m;
    while (total < kSenders * kEach && GetMessageW(&m, w.hwnd(), WM_APP, WM_APP) > 0) {
        // wParam carries the sender and lParam its running number. The map starts each sender at
        // 0, so the order is checked per sender while the senders may interleave freely.
        EXPECT_EQ(m.lParam, next[int(m.wParam)]++);
        ++total;
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(total, kSenders * kEach);
}

TEST(PostMessage, QueueQuotaIsEnforced) {
    LambdaWindow w([](TMessage&) { return false; });
    int posted = 0;
    // The bound of 20000 ends the loop should no quota apply. With it, 10000 posts succeed and the
    // next one fails, leaving its error for the check below.
    while (posted < 20000 && PostMessageW(w.hwnd(), WM_USER, 0, 0))
        ++posted;
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    // Empties the full queue, which later tests on this thread would otherwise inherit.
    DrainQueue();
}

// These tests check the whole queue, so each starts from an empty one: every thread that ends
// wakes the main thread with a WM_NULL, so earlier tests of the process may have left wake-ups.
TEST(PeekMessage, RangesNoRemoveAndThreadMessages) {
    DrainQueue();
    LambdaWindow w([](TMessage&) { return false; });
    PostMessageW(w.hwnd(), WM_USER + 5, 0, 0);
    PostMessageW(w.hwnd(), WM_USER + 1, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    MSG m;
    // The range skips the older WM_USER + 5 and finds the second message. Asking twice shows that
    // PM_NOREMOVE did not take it out.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1); // still there
    // Only thread messages.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(std::intptr_t(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP);
    EXPECT_EQ(m.hwnd, nullptr);
    // The only WM_APP message was removed just above, and the two window messages still queued lie
    // below this range.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    // In order of posting once the filter is gone.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    EXPECT_EQ(m.hwnd, w.hwnd());
    ASSERT_TRUE(PeekMessageW(&m, w.hwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(PeekMessage, QuitComesAfterPostedMessages) {
    DrainQueue();
    // The quit request is made first but is delivered last: it is held back until the posted
    // messages have been read. GetMessageW then returns 0, with the exit code 3 in wParam.
    PostQuitMessage(3);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

class FakeClockTest : public ::testing::Test {
protected:
    void SetUp() override { win::SetClock(&clock); }
    void TearDown() override {
        // The queue is drained while the fake clock is still installed. The clock is a member of
        // the fixture, so the global pointer must be dropped before the fixture is destroyed.
        DrainQueue();
        win::SetClock(nullptr);
    }
    win::FakeClock clock;
};

// A timer procedure is a plain function pointer and cannot capture, so the thread timer's callback
// reaches the test's local log through this pointer. It is valid only while that test runs.
std::vector<std::pair<HWND, UINT_PTR>>* g_timerLog = nullptr;

TEST_F(FakeClockTest, TimersFireInOrderAsLowPriorityCoalescedMessages) {
    std::vector<std::pair<HWND, UINT_PTR>> log;
    g_timerLog = &log;
    LambdaWindow w([&](TMessage& m) {
        if (m.Msg != WM_TIMER) return false;
        log.emplace_back(w.hwnd(), m.WParam);
        return true;
    });
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    ASSERT_EQ(SetTimer(w.hwnd(), 1, 100, nullptr), 1u);
    ASSERT_EQ(SetTimer(w.hwnd(), 2, 30, nullptr), 2u);
    // Without a window the requested id is not used; the returned one identifies the timer, both
    // in the callback and when it is killed.
    UINT_PTR threadTimer =
        SetTimer(nullptr, 0, 50, [](HWND h, UINT, UINT_PTR id, DWORD) { g_timerLog->emplace_back(h, id); });
    ASSERT_NE(threadTimer, 0u);
    pump();
    EXPECT_TRUE(log.empty());
    // Time moves only through Advance. At t=30 id 2 fires and is next due at 60; at t=50 the
    // thread timer fires and is next due at 100.
    clock.Advance(30);
    pump();
    clock.Advance(20);
    pump();
    // Id 2 has passed both 60 and 90 by now, yet adds just one entry, since missed periods merge
    // into one message.
    clock.Advance(50); // t=100: id 2 (due 60), then the thread timer and id 1 (both due 100)
    pump();
    std::vector<std::pair<HWND, UINT_PTR>> want = {
        {w.hwnd(), 2}, {nullptr, threadTimer}, {w.hwnd(), 2}, {nullptr, threadTimer}, {w.hwnd(), 1}};
    // The two due at 100 may come either way round; the first three are fixed.
    ASSERT_EQ(log.size(), want.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log[i], want[i]) << i;
    log.clear();

    // A posted message goes before a due timer; a long-late timer fires once.
    KillTimer(nullptr, threadTimer);
    KillTimer(w.hwnd(), 1);
    // Only id 2 is left. Some 333 of its 30 ms periods pass here, and they yield a single
    // WM_TIMER, which comes out after the message posted later.
    clock.Advance(10000);
    PostMessageW(w.hwnd(), WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w.hwnd(), 2));
    // The second call finds no such timer and reports that with false.
    EXPECT_FALSE(KillTimer(w.hwnd(), 2));
    g_timerLog = nullptr;
}

TEST_F(FakeClockTest, GetMessageWakesWhenTheClockIsAdvancedElsewhere) {
    LambdaWindow w([](TMessage&) { return false; });
    SetTimer(w.hwnd(), 9, 1000, nullptr);
    // Advancing from another thread must wake a GetMessageW that is already waiting. If the
    // advance happens first, the timer is simply due when the call starts.
    std::thread t([&] { clock.Advance(1000); });
    MSG m;
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    t.join();
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 9u);
    KillTimer(w.hwnd(), 9);
}

TEST_F(FakeClockTest, SetTimerAgainRestartsThePeriod) {
    LambdaWindow w([](TMessage&) { return false; });
    SetTimer(w.hwnd(), 1, 100, nullptr);
    clock.Advance(90);
    // Setting the same id at t=90 moves the due time from 100 to 190. So nothing is due at 180,
    // and the timer fires after 10 more.
    SetTimer(w.hwnd(), 1, 100, nullptr);
    clock.Advance(90);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock.Advance(10);
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // The upper half of a handle is the process id, so this one names a window of process 0x1234;
    // a timer cannot be set on it and the result is 0.
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(std::uintptr_t(0x1234) << 32 | 5), 1, 10, nullptr), 0u);
    KillTimer(w.hwnd(), 1);
}

bool g_forgedCalled = false;
TEST(DispatchMessage, APostedTimerMessageCannotNameAProcedure) {
    LambdaWindow w([](TMessage&) { return false; });
    TIMERPROC forged = [](HWND, UINT, UINT_PTR, DWORD) { g_forgedCalled = true; };
    // The lParam of a WM_TIMER can hold a procedure address. No timer was set with this procedure,
    // so dispatching the message must not call it.
    PostMessageW(w.hwnd(), WM_TIMER, 5, reinterpret_cast<LPARAM>(forged));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&m);
    EXPECT_FALSE(g_forgedCalled);
}

TEST(MsgWait, WakeMaskDecidesWhatWakes) {
    MSG m;
    DrainQueue();
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    // With no handles, WAIT_OBJECT_0 itself stands for message input. The posted message is not in
    // the QS_SENDMESSAGE mask, so it does not end this wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_SENDMESSAGE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    // Seen now: only new input wakes a plain wait; MWMO_INPUTAVAILABLE sees what is there.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_POSTMESSAGE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    Ev e;
    e.Set();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e.h, 0, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    std::thread t([] { PostThreadMessageW(MainThreadID, WM_USER, 0, 0); });
    Ev never;
    // Nothing sets this event, so only the post from the other thread can end the wait. With one
    // handle in the list, message input is reported as WAIT_OBJECT_0 + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never.h, 0, 30000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    t.join();
    DrainQueue();
}

// ---- other processes ----

struct FakeRouter : win::RemoteWindowRouter {
    std::vector<std::pair<HWND, UINT>> posted, sent;
    bool Post(HWND h, UINT m, WPARAM, LPARAM) override {
        posted.emplace_back(h, m);
        return true;
    }
    bool Send(HWND h, UINT m, WPARAM w, LPARAM, UINT, DWORD timeout, LRESULT* r) override {
        sent.emplace_back(h, m);
        // A finite timeout always fails as if the peer were stuck, before r is touched, so callers
        // may pass null there. Only an endless send gets an answer, wParam + 1.
        if (timeout != INFINITE) return SetLastError(ERROR_TIMEOUT), false;
        *r = LRESULT(w) + 1;
        return true;
    }
    bool IsWindow(HWND) override { return true; }
    DWORD WindowThreadProcessId(HWND h, DWORD* pid) override {
        if (pid) *pid = win::WindowProcessId(h);
        return 77;
    }
    void LocalWindowChanged(HWND h, bool destroyed) override { changed.emplace_back(h, destroyed); }
    std::vector<std::pair<HWND, bool>> changed;
};

TEST(RemoteWindows, ForeignHandlesGoToTheRouterAndDeliveriesRunOnTheOwner) {
    // The upper half, 0x7FFFFFFE, is taken as the owning process, which marks the window as
    // foreign; the lower half is the number 9.
    HWND foreign = reinterpret_cast<HWND>((std::uintptr_t(0x7FFFFFFE) << 32) | 9);
    // The process's own router (the IPC one, installed at load) comes back afterwards: later tests
    // of the process talk to real peers through it.
    win::RemoteWindowRouter* previous = win::GetRemoteWindowRouter();
    win::SetRemoteWindowRouter(nullptr);
    EXPECT_FALSE(IsWindow(foreign)); // no router: not a window
    FakeRouter router;
    win::SetRemoteWindowRouter(&router);
    EXPECT_TRUE(IsWindow(foreign));
    EXPECT_TRUE(PostMessageW(foreign, WM_USER, 0, 0));
    // SendMessageW waits without limit, so the router answers 41 + 1 = 42. The next call passes a
    // limit of 100 ms and takes the failing path; both count as sent.
    EXPECT_EQ(SendMessageW(foreign, WM_COPYDATA, 41, 0), 42);
    EXPECT_EQ(SendMessageTimeoutW(foreign, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 100, nullptr), 0);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(foreign, &pid), 77u);
    EXPECT_EQ(pid, 0x7FFFFFFEu);
    EXPECT_EQ(router.sent.size(), 2u);
    EXPECT_EQ(router.posted.size(), 1u);

    // Incoming: a listener thread delivers to a main-thread window.
    DWORD ranOn = 0;
    Ev back;
    // Allocated with new so that the test can destroy the window at a chosen point, while the fake
    // router is still there to be told.
    auto* w = new LambdaWindow([&](TMessage& m) {
        if (m.Msg != WM_COPYDATA) return false;
        ranOn = GetCurrentThreadId();
        m.Result = 5;
        return true;
    });
    win::SetWindowPublished(w->hwnd(), true);
    EXPECT_TRUE(win::IsWindowPublished(w->hwnd()));
    LRESULT r = 0;
    bool ok = false;
    std::thread listener([&] {
        ok = win::DeliverSentMessage(w->hwnd(), WM_COPYDATA, 0, 0, 30000, &r);
        EXPECT_TRUE(win::DeliverPostedMessage(w->hwnd(), WM_USER + 9, 0, 0));
        back.Set();
    });
    // The delivery blocks the listener until the owner has run the handler, so the main thread
    // must serve sends here. The posted delivery does not block and stays queued for the peek
    // below.
    EXPECT_TRUE(WaitServingSends(back.h));
    listener.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(ranOn, MainThreadID);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, w->hwnd(), WM_USER + 9, WM_USER + 9, PM_REMOVE));
    HWND h = w->hwnd();
    SetWindowTextW(h, u"Retitled");
    delete w;
    // For this published window, the new title reports a change and the deletion reports a
    // destruction, in that order. Publishing the window adds no entry.
    std::vector<std::pair<HWND, bool>> want = {{h, false}, {h, true}};
    EXPECT_EQ(router.changed, want);
    EXPECT_FALSE(win::DeliverSentMessage(h, WM_USER, 0, 0, 100, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The fake router lives on this stack frame, so the global pointer must leave it before the
    // test returns.
    win::SetRemoteWindowRouter(previous);
}

// ---- windows ----

struct Trace {
    std::vector<std::pair<HWND, UINT>> msgs;
} g_trace;

// Logs only the four messages that mark creation and destruction, so a trace can be compared
// exactly. WM_USER answers 1 as a probe that shows this procedure was reached.
LRESULT TracingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CREATE || msg == WM_DESTROY || msg == WM_NCDESTROY || msg == WM_NCCREATE)
        g_trace.msgs.emplace_back(h, msg);
    if (msg == WM_USER) return 1;
    return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK_Sub(HWND h, UINT msg, WPARAM wp, LPARAM lp);
WNDPROC g_prev = nullptr;
// Answers WM_USER + 1 by itself and passes the rest to g_prev, multiplying the WM_USER answer by
// 10 so that a result shows which procedures it went through. g_prev must be set before a message
// is passed on.
LRESULT CALLBACK_Sub(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) return 2;
    return CallWindowProcW(g_prev, h, msg, wp, lp) * (msg == WM_USER ? 10 : 1);
}

class WindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSW wc;
        wc.lpfnWndProc = &TracingProc;
        wc.lpszClassName = u"ZolvTraceWindow";
        // Gives each window 16 extra bytes, room for two 8-byte values; the subclassing test
        // relies on this size.
        wc.cbWndExtra = 16;
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    // A class with living windows cannot be unregistered, so each test has to destroy the windows
    // it creates.
    static void TearDownTestSuite() { UnregisterClassW(u"ZolvTraceWindow", nullptr); }
    void SetUp() override { g_trace.msgs.clear(); }
};

TEST_F(WindowsTest, CreateDestroyMessageOrderAndHandleValues) {
    // The lower-case name finds the class because lookup ignores case; GetClassNameW below still
    // returns the registered spelling.
    HWND parent = CreateWindowExW(0, u"zolvtracewindow", u"Parent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND child =
        CreateWindowExW(0, u"ZolvTraceWindow", u"", WS_CHILD, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(win::WindowProcessId(parent), DWORD(getpid()));
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(parent) & 0xFFFFFFFF, 0u);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_TRUE(IsChild(parent, child));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(child, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, DWORD(getpid()));
    WideChar buf[64];
    EXPECT_EQ(GetClassNameW(parent, buf, 64), 15);
    EXPECT_EQ(UnicodeString(buf), u"ZolvTraceWindow");
    EXPECT_EQ(GetWindowTextW(parent, buf, 64), 6);
    EXPECT_EQ(UnicodeString(buf), u"Parent");
    EXPECT_TRUE(SetWindowTextW(parent, u"Renamed"));
    EXPECT_EQ(GetWindowTextLengthW(parent), 7);
    // The count includes the terminator: room for 4 leaves 3 characters, "Ren".
    EXPECT_EQ(GetWindowTextW(parent, buf, 4), 3); // truncated, terminated
    EXPECT_EQ(UnicodeString(buf), u"Ren");
    EXPECT_EQ(win::FindLocalWindow(u"ZOLVTRACEWINDOW", u"Renamed"), parent);
    EXPECT_FALSE(UnregisterClassW(u"ZolvTraceWindow", nullptr)); // windows exist
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

    // Another thread may not destroy our window.
    std::thread([&] { EXPECT_FALSE(DestroyWindow(parent)); }).join();
    // Drops the creation messages so that the trace holds the destruction alone.
    g_trace.msgs.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // Destroying the parent takes the child with it. WM_DESTROY goes from parent to child,
    // WM_NCDESTROY from child to parent, so the parent is the last to finish.
    std::vector<std::pair<HWND, UINT>> want = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(g_trace.msgs, want);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(nullptr));
}

TEST_F(WindowsTest, WmCloseDestroysByDefaultAndCreateCanRefuse) {
    HWND h = CreateWindowExW(0, u"ZolvTraceWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(win::LocalTopLevelWindows().end() ==
                std::find(win::LocalTopLevelWindows().begin(), win::LocalTopLevelWindows().end(), h));
    // The procedure does not handle WM_CLOSE; DefWindowProcW destroys the window, and this is also
    // the test's cleanup.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));

    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // The class is valid this time; creation is refused because a WS_CHILD window needs a parent.
    EXPECT_EQ(CreateWindowExW(0, u"ZolvTraceWindow", nullptr, WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST_F(WindowsTest, SubclassingChainsThroughCallWindowProc) {
    HWND h = CreateWindowExW(0, u"ZolvTraceWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 1);
    // The call returns the procedure it replaces, which the subclass needs to pass messages on.
    g_prev = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CALLBACK_Sub)));
    EXPECT_EQ(g_prev, &TracingProc);
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 10);    // through the subclass to the original
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 2); // handled by the subclass
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_prev));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 1);

    // The old value 0 looks just like a failure, so a successful call must clear the last error.
    // Starting from 5 shows that it does.
    SetLastError(5);
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
    // Class extra bytes: 16 of them, bounds checked.
    EXPECT_EQ(SetWindowLongPtrW(h, 8, 77), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, 8), 77);
    // An 8-byte value at offset 8 ends exactly at byte 16; at offset 9 it would end at 17, so the
    // read is refused.
    EXPECT_EQ(GetWindowLongPtrW(h, 9), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongW(h, GWLP_WNDPROC), 0); // no truncated procedure addresses
    DestroyWindow(h);
}

TEST(Windows, ObjectInstancesAreRealProcedures) {
    int calls = 0;
    // Turns a capturing callable into a plain WNDPROC that can be called directly, even with a
    // null window. The handler's m.Result becomes the return value: 1 + 2 - 10 = -7.
    WNDPROC p = MakeObjectInstance([&](TMessage& m) {
        ++calls;
        m.Result = LRESULT(m.Msg + m.WParam + LRESULT(m.LParam));
    });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p(nullptr, 1, 2, -10), -7);
    EXPECT_EQ(CallWindowProcW(p, nullptr, 100, 0, 0), 100);
    EXPECT_EQ(calls, 2);
    // Must come after the last call through p, which is no longer valid from here on.
    FreeObjectInstance(p);
}

TEST(Atoms, LocalAtomsAndRegisteredMessages) {
    UINT a = RegisterWindowMessageW(u"TVUXSynchronizer");
    EXPECT_GE(a, 0xC000u);
    // Names are compared without case, so the same text registers once and keeps its number.
    EXPECT_EQ(RegisterWindowMessageW(u"tvuxsynchronizer"), a);
    EXPECT_NE(RegisterWindowMessageW(u"Other"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);

    ATOM x = AddAtomW(u"Hello");
    EXPECT_GE(x, 0xC000);
    // Adding the name again returns the same atom and raises its count to two, so it takes two
    // deletes to remove it. The spelling of the first add is the one kept.
    EXPECT_EQ(AddAtomW(u"HELLO"), x);
    EXPECT_EQ(FindAtomW(u"hello"), x);
    WideChar buf[16];
    EXPECT_EQ(GetAtomNameW(x, buf, 16), 5u);
    EXPECT_EQ(UnicodeString(buf), u"Hello");
    EXPECT_EQ(DeleteAtomW(x), 0);
    EXPECT_EQ(FindAtomW(u"Hello"), x); // still referenced once
    EXPECT_EQ(DeleteAtomW(x), 0);
    EXPECT_EQ(FindAtomW(u"Hello"), 0);
    // A name of the form #number is not stored: it stands for that number itself, and the name is
    // formed back from it.
    EXPECT_EQ(AddAtomW(u"#123"), 123);
    EXPECT_EQ(GetAtomNameW(123, buf, 16), 4u);
    EXPECT_EQ(UnicodeString(buf), u"#123");
    // Atom names are limited to 255 characters, so 300 are refused with 0.
    EXPECT_EQ(AddAtomW(UnicodeString(300, u'x').c_str()), 0);
}

} // namespace
