#pragma once
// A stand-in for the windowing core in the cross-process tests (header-only, shared by the test
// binary and the helper program): one owner thread runs the "window procedure" of every
// window of the process, sent messages wait for it with their time-out, posted ones queue.
//
// Window procedure: WM_COPYDATA records its identifier, byte count and text and answers the
// number of characters + 7; kAddMsg answers wParam + lParam; kPostedMsg is recorded. Stall()
// blocks the owner thread until Unstall(), to play a hung peer.

#include "platform/win/IpcWindows.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ipctest {

constexpr UINT kAddMsg = 0x8001;
constexpr UINT kPostedMsg = 0x8002;

class TestWindowThread : public win::ipc::LocalDelivery {
public:
    struct Received {
        std::uint64_t dwData = 0;
        std::uint32_t cbData = 0;
        bool hasData = false;
        std::u16string text;
        UINT lastPosted = 0;
        LPARAM lastPostedParam = 0;
        int posted = 0;
    };

    TestWindowThread() : thread_([this] { Run(); }) {}
    ~TestWindowThread() override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            quit_ = true;
            stalled_ = false;
        }
        cv_.notify_all();
        thread_.join();
    }

    bool Send(HWND, UINT msg, WPARAM wParam, LPARAM lParam, const win::ipc::CopyData* cd, DWORD timeoutMs,
              LRESULT* result) override {
        auto job = std::make_shared<Job>();
        job->msg = msg;
        job->wParam = wParam;
        job->lParam = lParam;
        if (cd) job->cd = *cd;
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(job);
        cv_.notify_all();
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return job->done; })) {
            job->abandoned = true;
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        *result = job->result;
        return true;
    }

    bool Post(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
        auto job = std::make_shared<Job>();
        job->msg = msg;
        job->wParam = wParam;
        job->lParam = lParam;
        job->posted = true;
        std::lock_guard<std::mutex> g(mutex_);
        queue_.push_back(job);
        cv_.notify_all();
        return true;
    }

    void Stall() {
        std::lock_guard<std::mutex> g(mutex_);
        stalled_ = true;
    }
    void Unstall() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stalled_ = false;
        }
        cv_.notify_all();
    }
    Received Last() {
        std::lock_guard<std::mutex> g(mutex_);
        return received_;
    }
    // Waits until `count` posted messages have run.
    bool WaitPosted(int count, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return received_.posted >= count; });
    }

private:
    struct Job {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        std::optional<win::ipc::CopyData> cd;
        bool posted = false;
        bool done = false;
        bool abandoned = false;
        LRESULT result = 0;
    };

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || (!stalled_ && !queue_.empty()); });
            if (quit_) return;
            auto job = queue_.front();
            queue_.pop_front();
            if (job->abandoned) continue;
            if (job->msg == win::ipc::kCopyDataMessage && job->cd) {
                received_.dwData = job->cd->dwData;
                received_.cbData = job->cd->cbData;
                received_.hasData = job->cd->hasData;
                const std::string& b = job->cd->bytes;
                received_.text.assign(b.size() / 2, u'\0');
                std::memcpy(received_.text.data(), b.data(), received_.text.size() * 2); // little-endian host
                job->result = LRESULT(received_.text.size() + 7);
            } else if (job->msg == kAddMsg) {
                job->result = LRESULT(job->wParam) + job->lParam;
            }
            if (job->posted) {
                received_.lastPosted = job->msg;
                received_.lastPostedParam = job->lParam;
                ++received_.posted;
            }
            job->done = true;
            cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    Received received_;
    bool stalled_ = false;
    bool quit_ = false;
    std::thread thread_;
};

// A window handle of this process: the pid in the upper half, n in the lower.
inline HWND MakeHandle(std::uint32_t pid, std::uint32_t n) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>((std::uint64_t(pid) << 32) | n));
}
inline std::uint64_t HandleValue(HWND h) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(h));
}
// Handles as the peers print them: lower-case hexadecimal digits.
inline std::string HandleHex(HWND h) {
    char b[20];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(HandleValue(h)));
    return b;
}
inline HWND HandleFromHex(const std::string& hex) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(hex, nullptr, 16)));
}

} // namespace ipctest
