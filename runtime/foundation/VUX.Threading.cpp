// The lock, the event, the main-thread wait and the calls into the main thread.
// Threading story: see VUX.Threading.h.

#include "runtime/foundation/VUX.Threading.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/Clock.h"
#include "platform/win/ThreadPool.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <string>

namespace {

[[noreturn]] void RaiseOSError(DWORD code) {
    std::string text = "System Error.  Code: " + std::to_string(code) + ".";
    throw EOSError(UnicodeString(text.begin(), text.end()), code);
}

// One wait cycle of the main thread: short enough that a lost wake-up costs little.
constexpr DWORD kMainWaitSliceMs = 100;

// The lock's owner token of the calling thread: taken from a counter on the thread's first
// Enter, so no two threads of the process ever share one (a thread id may pass to a new thread
// once its thread has ended). Static TLS keeps the look-up to one read.
std::atomic<UInt64> g_nextOwnerToken{1};
__attribute__((tls_model("initial-exec"))) thread_local UInt64 t_ownerToken = 0;

inline UInt64 CurrentOwnerToken() {
    UInt64 token = t_ownerToken;
    if (token == 0) [[unlikely]]
        t_ownerToken = token = g_nextOwnerToken.fetch_add(1, std::memory_order_relaxed);
    return token;
}

} // namespace

// --- Lock ----------------------------------------------------------------------------------

Byte LockCompareExchange(Byte compareValue, Byte newValue, Byte* target) {
    __atomic_compare_exchange_n(target, &compareValue, newValue, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return compareValue; // holds the previous value whether or not the exchange happened
}

void TVUXCriticalSection::Enter() {
    UInt64 const self = CurrentOwnerToken();
    // Only this thread ever writes its own token here, so a relaxed read decides ownership.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return;
    }
    while (!TryTake()) {
        Sleep(0);
        if (TryTake()) break;
        Sleep(1);
    }
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
}

void TVUXCriticalSection::Leave() {
    if (owner_.load(std::memory_order_relaxed) != CurrentOwnerToken()) return;
    if (--recursion_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    flag_.store(0, std::memory_order_release);
}

bool TVUXCriticalSection::TryEnter(Integer attempts) {
    UInt64 const self = CurrentOwnerToken();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return true;
    }
    for (;;) {
        if (TryTake()) break;
        Sleep(0);
        if (TryTake()) break;
        if (--attempts <= 0) return false;
        Sleep(1);
    }
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
    return true;
}

// --- Event and waits -----------------------------------------------------------------------

bool WaitForSyncObject(HANDLE handle, DWORD timeoutMs) {
    if (GetCurrentThreadId() != MainThreadID) return WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0;
    HANDLE const handles[2] = {handle, SyncEvent()};
    std::uint64_t const deadline = win::MonotonicMs() + timeoutMs;
    for (;;) {
        DWORD slice = kMainWaitSliceMs;
        if (timeoutMs != INFINITE) {
            std::uint64_t const now = win::MonotonicMs();
            slice = now >= deadline ? 0 : DWORD(std::min<std::uint64_t>(deadline - now, slice));
        }
        DWORD const r = MsgWaitForMultipleObjects(2, handles, 0, slice, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_OBJECT_0 + 1) {
            CheckSynchronize();
        } else if (r == WAIT_OBJECT_0 + 2) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // delivers the sent messages
        } else if (r != WAIT_TIMEOUT) {
            return false;
        }
        if (timeoutMs != INFINITE && win::MonotonicMs() >= deadline) return false;
    }
}

TVUXEvent::TVUXEvent() : TVUXEvent(true, false) {}

TVUXEvent::TVUXEvent(bool manualReset, bool initiallySignalled) {
    handle_ = CreateEventW(nullptr, manualReset, initiallySignalled, nullptr);
    if (!handle_) RaiseOSError(GetLastError());
}

TVUXEvent::~TVUXEvent() {
    CloseHandle(handle_);
}

bool TVUXEvent::WaitFor(DWORD timeoutMs) {
    return WaitForSyncObject(handle_, timeoutMs);
}

void TVUXEvent::Reset() {
    ResetEvent(handle_);
}

void TVUXEvent::Signal() {
    SetEvent(handle_);
}

// --- Running code elsewhere ----------------------------------------------------------------

void QueueWorkItem(LPTHREAD_START_ROUTINE function, void* context) {
    if (!QueueUserWorkItem(function, context, WT_EXECUTEDEFAULT)) RaiseOSError(GetLastError());
}

void RunInMainThread(const TThreadMethod& method, bool wait) {
    if (GetCurrentThreadId() == MainThreadID) {
        method();
        return;
    }
    if (wait)
        TThread::Synchronize(nullptr, method);
    else
        TThread::Queue(nullptr, method);
}
