// The synchronizer: task procedures run in the main thread through the library's message window.
// Threading story: see VUX.Threading.h.

#include "runtime/foundation/VUX.Threading.Internal.h"
#include "runtime/foundation/VUX.Threading.h"

#include "platform/rtl/ModuleInit.h"
#include "runtime/foundation/VUX.Classes.h"

#include <mutex>

namespace {

std::atomic<TVUXSynchronizer*> g_synchronizer{nullptr};
std::atomic<bool> g_finalized{false};

// Made in the main thread only: it adds a handler to the main thread's window. Null once the
// unit was finalized.
TVUXSynchronizer* Synchronizer() {
    if (TVUXSynchronizer* s = g_synchronizer.load(std::memory_order_acquire)) return s;
    RunInMainThread(
        [] {
            if (!g_synchronizer.load(std::memory_order_relaxed) && !g_finalized.load())
                g_synchronizer.store(new TVUXSynchronizer(), std::memory_order_release);
        },
        true);
    return g_synchronizer.load(std::memory_order_acquire);
}

void FinalizeThreading() {
    vux::threading::FreeTaskDispatcher();
    g_finalized.store(true);
    delete g_synchronizer.exchange(nullptr);
}

} // namespace

// Freed before the message window (210), which the dispatcher's timer and the synchronizer use.
RTL_REGISTER_UNIT("ZOLV.Runtime", 220, "VUX.Threading", nullptr, &FinalizeThreading);

TVUXSynchronizer::TVUXSynchronizer() {
    TVUXMessageWindow* window = MessageWindow();
    if (!window) return;
    FMessage = window->RegisterMessage(u"TVUXSynchronizer");
    window->HandlerAdd(TVUXMessageWindowHandler(this, &TVUXSynchronizer::Handler));
}

TVUXSynchronizer::~TVUXSynchronizer() {
    if (TVUXMessageWindow* window = MessageWindow())
        window->HandlerRemove(TVUXMessageWindowHandler(this, &TVUXSynchronizer::Handler));
}

void TVUXSynchronizer::Handler(TMessage& message, bool& handled) {
    if (FMessage == 0 || message.Msg != FMessage) return;
    handled = true;
    // The sender learns that the record was taken even when a call below raises.
    if (message.WParam) reinterpret_cast<std::atomic<bool>*>(message.WParam)->store(true);
    std::unique_ptr<TVUXSynchronizeRecord> record(reinterpret_cast<TVUXSynchronizeRecord*>(message.LParam));
    if (!record) return;
    if (record->Method) record->Method();
    if (record->Proc) record->Proc(record->Data);
}

bool TVUXSynchronizer::Send(TVUXSynchronizeRecord* record) {
    std::unique_ptr<TVUXSynchronizeRecord> owned(record);
    TVUXMessageWindow* window = MessageWindow();
    if (FMessage == 0 || !window) return false;
    std::atomic<bool> taken{false};
    window->SendMessage(FMessage, WPARAM(&taken), LPARAM(record));
    if (taken.load()) owned.release(); // freed by the handler
    return taken.load();
}

void RunInMainThread(const TVUXTaskProc& proc, void* data) {
    TVUXSynchronizer* synchronizer = Synchronizer();
    if (synchronizer && synchronizer->Send(new TVUXSynchronizeRecord{data, nullptr, proc})) return;
    // No message window (the library is not initialized yet, or finalized): the platform's
    // queue still reaches the main thread.
    RunInMainThread(
        [&] {
            if (proc) proc(data);
        },
        true);
}
