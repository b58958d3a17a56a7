#pragma once
// Running the test thread's side of the engine: main-thread requests and posted messages, until
// a condition holds or a generous bound passes (which fails the wait instead of hanging).

#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"

#include <chrono>

namespace pumptest {

inline void Pump() {
    CheckSynchronize();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

// On the monotonic clock itself: tests may install a fake timer clock.
template <class F> bool PumpUntil(F&& done, DWORD timeoutMs = 60000) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
        Pump();
        Sleep(2);
    }
    return true;
}

} // namespace pumptest
