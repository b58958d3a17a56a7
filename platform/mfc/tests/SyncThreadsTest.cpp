#include "platform/mfc/AfxMt.h"

#include "platform/win/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(CMutex, ReentrantTimesOutForOthersAndIsAbandonedByAnOwnerThatEnds) {
    CMutex m;
    ASSERT_TRUE(m.Lock());
    ASSERT_TRUE(m.Lock(0)); // again, by the same thread
    std::atomic<int> other{-1};
    std::chrono::steady_clock::duration waited{};
    std::thread t([&] {
        const auto start = std::chrono::steady_clock::now();
        other = m.Lock(200);
        waited = std::chrono::steady_clock::now() - start;
    });
    t.join();
    EXPECT_EQ(other, FALSE);
    // The wait is the platform's: at least the time-out (no upper bound is asserted on a shared
    // machine; the figure is printed).
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    std::printf(
        "Lock(200) waited %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(m.Unlock()); // not owned any more

    // An owner that ends without unlocking abandons the mutex: the next Lock gets it.
    std::thread owner([&] { EXPECT_TRUE(m.Lock()); });
    owner.join();
    CSingleLock lock(&m);
    EXPECT_TRUE(lock.Lock(5000));
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(lock.Unlock());
}

TEST(CEvent, SingleAndMultipleLocks) {
    CEvent manual(FALSE, TRUE);
    CEvent autoReset;
    CSingleLock none(&manual);
    EXPECT_FALSE(none.Lock(0));
    manual.SetEvent();
    EXPECT_TRUE(none.Lock(0));
    autoReset.SetEvent();
    CSyncObject* both[] = {&manual, &autoReset};
    CMultiLock all(both, 2);
    EXPECT_EQ(all.Lock(1000, TRUE), WAIT_OBJECT_0);
    EXPECT_TRUE(all.IsLocked(0));
    EXPECT_TRUE(all.IsLocked(1));
    all.Unlock();
    CMultiLock any(both, 2);
    EXPECT_EQ(any.Lock(0, FALSE), WAIT_OBJECT_0); // the manual one is still set
    CSemaphore s(1, 2);
    CSingleLock one(&s, TRUE);
    EXPECT_TRUE(one.IsLocked());
    EXPECT_FALSE(CSingleLock(&s).Lock(0));
    CCriticalSection cs;
    CSingleLock a(&cs, TRUE), b(&cs, TRUE); // re-entrant
    EXPECT_TRUE(a.IsLocked() && b.IsLocked());
}

namespace {

UINT Worker(LPVOID param) {
    auto* counter = static_cast<std::atomic<int>*>(param);
    ++*counter;
    MSG msg;
    // The queue is made by the first peek.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ++*counter;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        if (msg.message == WM_USER + 1) AfxEndThread(UINT(msg.wParam));
    return 0;
}

UINT Quick(LPVOID param) {
    static_cast<std::atomic<bool>*>(param)->store(true);
    return 3;
}

} // namespace

TEST(CWinThread, SuspendedResumedJoinedAndAutoDeleted) {
    std::atomic<int> counter{0};
    CWinThread* t = AfxBeginThread(&Worker, &counter, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    EXPECT_EQ(counter.load(), 0); // suspended: not started
    // Before its first peek the worker has no queue: thread messages fail.
    EXPECT_FALSE(t->PostThreadMessage(WM_USER + 1, 7, 0));
    EXPECT_EQ(t->ResumeThread(), 1u);
    for (int i = 0; i < 60000 && counter.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(counter.load(), 2);
    EXPECT_TRUE(t->PostThreadMessage(WM_USER + 1, 7, 0));
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 7u); // AfxEndThread's code
    delete t;

    // Auto-delete: the object goes with its thread (the sanitizers see it freed, not leaked).
    std::atomic<bool> ran{false};
    CWinThread* quick = AfxBeginThread(&Quick, &ran);
    ASSERT_NE(quick, nullptr);
    for (int i = 0; i < 60000 && !ran.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran.load());
}
