#include "platform/win/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Item i queues item i+1 from its pool thread and waits for it: the chain only completes when
// the pool grows to hold all of them at once.
struct Chain {
    static constexpr int kItems = 64;
    HANDLE done[kItems];
    std::atomic<int> index{0};
    Chain() {
        for (auto& h : done)
            h = CreateEventW(nullptr, 1, 0, nullptr);
    }
    ~Chain() {
        for (auto& h : done)
            CloseHandle(h);
    }
    static DWORD Item(void* p) {
        auto* c = static_cast<Chain*>(p);
        int me = c->index.fetch_add(1);
        if (me + 1 < kItems) {
            EXPECT_TRUE(QueueUserWorkItem(&Item, c, WT_EXECUTEDEFAULT));
            EXPECT_EQ(WaitForSingleObject(c->done[me + 1], 120000), WAIT_OBJECT_0);
        }
        SetEvent(c->done[me]);
        return 0;
    }
};

TEST(ThreadPool, BlockingItemsThatWaitOnEachOtherComplete) {
    Chain chain;
    ASSERT_TRUE(QueueUserWorkItem(&Chain::Item, &chain, WT_EXECUTEDEFAULT));
    ASSERT_EQ(WaitForSingleObject(chain.done[0], 120000), WAIT_OBJECT_0);
    EXPECT_GE(win::GetThreadPoolStats().peakWorkers, unsigned(Chain::kItems));
}

TEST(ThreadPool, ManyShortItemsAllRunAndIdleWorkersEnd) {
    win::SetThreadPoolTimings(20, 50);
    static std::atomic<int> count;
    count = 0;
    HANDLE all = CreateEventW(nullptr, 1, 0, nullptr);
    static HANDLE s_all;
    s_all = all;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(QueueUserWorkItem(
            [](void*) -> DWORD {
                if (++count == 1000) SetEvent(s_all);
                return 0;
            },
            nullptr, i % 7 == 0 ? WT_EXECUTELONGFUNCTION : WT_EXECUTEDEFAULT));
    ASSERT_EQ(WaitForSingleObject(all, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(count.load(), 1000);
    // Idle workers go away (checked for a generous while, not timed).
    bool shrunk = false;
    for (int i = 0; i < 3000 && !shrunk; ++i) {
        shrunk = win::GetThreadPoolStats().workers == 0;
        if (!shrunk) Sleep(10);
    }
    EXPECT_TRUE(shrunk);
    win::SetThreadPoolTimings(20, 15000);
    CloseHandle(all);
    EXPECT_FALSE(QueueUserWorkItem(nullptr, nullptr, 0));
}

} // namespace
