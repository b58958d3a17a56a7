// The thread classes. Threading story: see VUX.Threading.h.

#include "runtime/foundation/VUX.Threading.Internal.h"
#include "runtime/foundation/VUX.Threading.h"

#include "platform/vcl/Forms.h"

namespace vux::threading {

// Threads here end by agreement: a request to terminate also starts or unpauses the thread, so
// that it can run, see the request and leave Execute. An exception that ended Execute is picked up
// in DoTerminate and shown through the main thread before the inherited notification runs. The
// pauseable thread keeps a flag and an event that SetPaused changes together; the flag gives
// WaitForUnpause its quick answer, and the event is what it sleeps on.
void ShowExceptionInMainThread(std::exception_ptr error, TObject* sender) {
    if (!error) return;
    // The lambda borrows error and sender by reference, which holds because the last argument
    // makes the caller wait until it has run.
    RunInMainThread(
        [&] {
            try {
                std::rethrow_exception(error);
            } catch (...) {
                Application->HandleException(sender); // skips EAbort, names unknown objects
            }
        },
        true);
}

} // namespace vux::threading

// --- TVUXThread ----------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXThread)

TVUXThread::TVUXThread(bool createSuspended) : TThread(createSuspended) {}

HRESULT TVUXThread::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

void* TVUXThread::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IUnknown::IID) return static_cast<IUnknown*>(this);
    return inherited::GetInterfaceEntry(iid);
}

void TVUXThread::BeforeDestruction() {
    Terminate();
    inherited::BeforeDestruction();
}

void TVUXThread::Terminate() {
    inherited::Terminate();
    Start(); // a thread that never ran now runs, sees the request and ends
}

bool TVUXThread::TerminateForce() {
    Terminate();
    // Woken after the request, so the thread already finds Terminated set.
    WakeForTermination();
    return WaitFor(kTerminateForceWaitMs);
}

bool TVUXThread::WaitFor(DWORD timeoutMs) {
    return WaitForSyncObject(Handle(), timeoutMs);
}

void TVUXThread::HandleException() {
    FException = std::current_exception();
    vux::threading::ShowExceptionInMainThread(FException, this);
    FException = nullptr;
}

void TVUXThread::DoTerminate() {
    if (std::exception_ptr fatal = FatalException()) {
        try {
            // Rethrown to make it the current exception, which is where HandleException takes it
            // from.
            std::rethrow_exception(fatal);
        } catch (...) {
            HandleException();
        }
    }
    inherited::DoTerminate();
}

// --- TVUXPauseableThread -------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXPauseableThread)

TVUXPauseableThread::TVUXPauseableThread(bool createSuspended) : TVUXThread(createSuspended) {}

TVUXPauseableThread::~TVUXPauseableThread() {
    // Also for a plain delete: the thread must be gone before the pause event is.
    if (!Finished()) {
        Terminate();
        // Inside the destructor this reaches the SetPaused of this class, even when a derived
        // class overrides it.
        SetPaused(false);
        TerminateAndWait();
    }
}

void TVUXPauseableThread::BeforeDestruction() {
    Terminate();
    SetPaused(false);
    inherited::BeforeDestruction();
}

void TVUXPauseableThread::SetPaused(bool paused) {
    // Keeps flag and event in step when two threads call at once; WaitForUnpause reads both
    // without this lock.
    std::lock_guard<std::mutex> guard(FPauseLock);
    if (paused) {
        FRunning.store(false, std::memory_order_release);
        FPauseEvent.Reset();
    } else {
        FPauseEvent.Signal();
        FRunning.store(true, std::memory_order_release);
    }
}

bool TVUXPauseableThread::WaitForUnpause(DWORD timeoutMs) {
    if (Terminated()) return false;
    if (FRunning.load(std::memory_order_acquire)) return true;
    return FPauseEvent.WaitFor(timeoutMs);
}

bool TVUXPauseableThread::CheckForPause(DWORD timeoutMs) {
    if (!Terminated()) SetPaused(true);
    return WaitForUnpause(timeoutMs);
}
