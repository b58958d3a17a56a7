#pragma once
// Shared by the thread and dispatcher tests: a generous time-out and a recorder of what the
// application's exception display shows.

#include "platform/vcl/Forms.h"

#include <mutex>
#include <string>
#include <vector>

namespace zolv::testing {

constexpr DWORD kThreadingTimeoutMs = 60000; // fails instead of hanging

class ShownExceptions {
public:
    struct Entry {
        std::string className, message;
        DWORD thread;
    };

    ShownExceptions() {
        previous_ = vcl::SetExceptionDisplay([this](const std::exception& e) {
            std::lock_guard<std::mutex> g(lock_);
            shown_.push_back({vcl::ExceptionClassName(e), e.what(), GetCurrentThreadId()});
        });
    }
    ~ShownExceptions() { vcl::SetExceptionDisplay(std::move(previous_)); }
    ShownExceptions(const ShownExceptions&) = delete;
    ShownExceptions& operator=(const ShownExceptions&) = delete;

    std::vector<Entry> Shown() {
        std::lock_guard<std::mutex> g(lock_);
        return shown_;
    }

private:
    vcl::ExceptionDisplay previous_;
    std::mutex lock_;
    std::vector<Entry> shown_;
};

} // namespace zolv::testing
