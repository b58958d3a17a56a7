/*
 * Keeps one request word per thread in a mutex-guarded map. SetThreadExecutionState replaces or
 * removes the calling thread's entry and returns the previous one, and ProcessExecutionState joins
 * the entries with OR. The listener gets no data: Tell runs after the lock is released, because
 * reading the state back takes the same lock. A thread-local object removes the entry when its
 * thread ends.
 */
#include "platform/win/Power.h"

#include "platform/win/Threads.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

constexpr EXECUTION_STATE kKnown =
    ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_USER_PRESENT | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Kept requests by thread, without ES_CONTINUOUS; threads without one are absent.
std::map<DWORD, EXECUTION_STATE>& Kept() {
    static auto* kept = new std::map<DWORD, EXECUTION_STATE>;
    return *kept;
}

std::atomic<void (*)()> g_listener{nullptr};

void Tell() {
    if (auto* l = g_listener.load()) l();
}

// A thread's request ends with the thread, as the system's does.
struct ThreadExit {
    DWORD thread = 0;
    ~ThreadExit() {
        if (thread == 0) return;
        bool had;
        {
            std::lock_guard<std::mutex> guard(Lock());
            had = Kept().erase(thread) != 0;
        }
        if (had) Tell();
    }
};

} // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    if ((flags & ~kKnown) != 0) return 0;
    EXECUTION_STATE previous;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        auto& kept = Kept();
        const DWORD thread = GetCurrentThreadId();
        auto it = kept.find(thread);
        previous = ES_CONTINUOUS | (it != kept.end() ? it->second : 0);
        if (flags & ES_CONTINUOUS) {
            const EXECUTION_STATE request = flags & ~ES_CONTINUOUS;
            // On a fresh thread, ES_CONTINUOUS | ES_SYSTEM_REQUIRED gives request 1 against 0 and
            // tells the listener; the same call again returns 0x80000001 and stays silent.
            changed = request != (previous & ~ES_CONTINUOUS);
            if (request == 0)
                kept.erase(thread);
            else
                kept[thread] = request;
            // Built on the thread's first pass here, which registers its destructor to run at
            // thread exit.
            static thread_local ThreadExit exit;
            exit.thread = thread;
        }
    }
    if (changed) Tell();
    return previous;
}

namespace win {

EXECUTION_STATE ProcessExecutionState() {
    std::lock_guard<std::mutex> guard(Lock());
    EXECUTION_STATE all = 0;
    for (const auto& [thread, state] : Kept())
        all |= state;
    return all;
}

void SetExecutionStateListener(void (*listener)()) {
    g_listener.store(listener);
}

EXECUTION_STATE ThreadExecutionState() {
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Kept().find(GetCurrentThreadId());
    return ES_CONTINUOUS | (it != Kept().end() ? it->second : 0);
}

} // namespace win
