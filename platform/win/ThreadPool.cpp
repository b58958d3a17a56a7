// Threading story: see ThreadPool.h.

#include "platform/win/ThreadPool.h"

#include "platform/win/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned kMaxWorkers = 512;

struct Item {
    LPTHREAD_START_ROUTINE fn;
    void* ctx;
};

class Pool {
public:
    bool Queue(Item item, ULONG flags) {
        std::unique_lock<std::mutex> g(lock_);
        if (items_.size() >= 1000000) return false;
        items_.push_back(item);
        if (idle_ > items_.size() - 1) {
            work_.notify_one();
        } else if (workers_ < base_ || ((flags & WT_EXECUTELONGFUNCTION) && workers_ < kMaxWorkers)) {
            if (!Spawn()) return workers_ > 0;
        }
        if (!monitorRunning_) {
            monitorRunning_ = true;
            try {
                std::thread([this] { Monitor(); }).detach();
            } catch (const std::system_error&) {
                monitorRunning_ = false;
            }
        }
        // The monitor is woken only from its wait for work, and only for work that no idle
        // worker is about to take: waking it for every item cost a wake-up and a turn on the
        // lock per item, and cut its starvation interval short.
        if (monitorWaiting_ && idle_ < items_.size()) monitorCv_.notify_one();
        return true;
    }

    win::ThreadPoolStats Stats() {
        std::lock_guard<std::mutex> g(lock_);
        return {workers_, idle_, unsigned(items_.size()), peak_};
    }

    void SetTimings(unsigned starvationMs, unsigned idleExitMs) {
        std::lock_guard<std::mutex> g(lock_);
        starvationMs_ = starvationMs ? starvationMs : 1;
        idleExitMs_ = idleExitMs ? idleExitMs : 1;
    }

private:
    // Lock held.
    bool Spawn() {
        try {
            std::thread([this] { Worker(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        ++workers_;
        if (workers_ > peak_) peak_ = workers_;
        return true;
    }

    void Worker() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            while (items_.empty()) {
                ++idle_;
                bool woke = work_.wait_for(g, std::chrono::milliseconds(idleExitMs_),
                                           [&] { return !items_.empty(); });
                --idle_;
                if (!woke) {
                    --workers_;
                    g.unlock();
                    win::EndThreadResources();
                    return;
                }
            }
            Item item = items_.front();
            items_.pop_front();
            ++progressStamp_;
            g.unlock();
            try {
                item.fn(item.ctx);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "thread pool: unhandled exception in a work item: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "thread pool: unhandled exception in a work item\n");
            }
            g.lock();
        }
    }

    // Adds a worker whenever work has waited with every worker busy for a starvation interval.
    void Monitor() {
        std::unique_lock<std::mutex> g(lock_);
        std::uint64_t seen = progressStamp_;
        for (;;) {
            if (items_.empty()) {
                monitorWaiting_ = true;
                monitorCv_.wait(g, [&] { return !items_.empty() && idle_ < items_.size(); });
                monitorWaiting_ = false;
                seen = progressStamp_;
            }
            monitorCv_.wait_for(g, std::chrono::milliseconds(starvationMs_));
            bool starving = !items_.empty() && idle_ == 0;
            // Only when nothing was taken from the queue during the interval.
            if (starving && progressStamp_ == seen && workers_ < kMaxWorkers) Spawn();
            seen = progressStamp_;
        }
    }

    std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable monitorCv_;
    std::deque<Item> items_;
    unsigned workers_ = 0;
    unsigned idle_ = 0;
    unsigned peak_ = 0;
    unsigned const base_ = win::ProcessorCount();
    unsigned starvationMs_ = 20;
    unsigned idleExitMs_ = 15000;
    std::uint64_t progressStamp_ = 0;
    bool monitorRunning_ = false;
    bool monitorWaiting_ = false; // in its wait for work
};

Pool& ThePool() {
    static Pool* p = new Pool; // workers may outlive static destruction
    return *p;
}

} // namespace

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, void* context, ULONG flags) {
    if (!function) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (!ThePool().Queue(Item{function, context}, flags)) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
    return 1;
}

namespace win {
ThreadPoolStats GetThreadPoolStats() {
    return ThePool().Stats();
}
void SetThreadPoolTimings(unsigned starvationMs, unsigned idleExitMs) {
    ThePool().SetTimings(starvationMs, idleExitMs);
}
} // namespace win
