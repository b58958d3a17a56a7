// The task dispatcher. Threading story: see the dispatcher's part of VUX.Threading.h.

#include "runtime/foundation/VUX.Threading.Internal.h"
#include "runtime/foundation/VUX.Threading.h"

#include "platform/win/Clock.h"
#include "runtime/foundation/VUX.Classes.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr Cardinal kWaitCheckerIntervalMs = 500;
constexpr Cardinal kStallMs = 2000;
constexpr int kStallStartsPerTick = 2;

// Tasks are stamped with the clock that drives timers, so that tests can age them.
Cardinal NowMs() {
    return Cardinal(win::GetClock().NowMs());
}

std::atomic<TVUXTaskHandle> g_lastHandle{0};

TVUXTaskHandle NewHandle() {
    TVUXTaskHandle h;
    do
        h = g_lastHandle.fetch_add(1, std::memory_order_relaxed) + 1;
    while (h == 0);
    return h;
}

int PoolPriorityOf(TVUXTaskPriority p) {
    switch (p) {
    case atpLow:
        return THREAD_PRIORITY_IDLE;
    case atpHigh:
        return THREAD_PRIORITY_HIGHEST;
    default:
        return THREAD_PRIORITY_NORMAL;
    }
}

std::atomic<TVUXTaskDispatcher*> g_dispatcher{nullptr};

} // namespace

// --- Tasks ---------------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXTask)
ZOLV_CLASS_IMPL(TVUXSimpleTask)
ZOLV_CLASS_IMPL(TVUXSimpleTaskEx)

TVUXTask::TVUXTask() : FHandle(NewHandle()) {}

void TVUXSimpleTask::Execute() {
    if (FProc) FProc(FData);
}

void TVUXSimpleTaskEx::Execute() {
    if (FProc) FProc(FData, [this] { return GetCanceled(); });
}

// --- Work items ----------------------------------------------------------------------------

TVUXTaskWorkItem::TVUXTaskWorkItem(TVUXTaskDispatcher* dispatcher, TVUXTask* task)
    : FDispatcher(dispatcher), FTask(task), FTaskHandle(task->GetHandle()) {
    task->FWorkItem = this;
}

TVUXTaskWorkItem::~TVUXTaskWorkItem() {
    delete FTask; // only when the item never ran
}

void TVUXTaskWorkItem::Execute() {
    TVUXTask* const task = FTask;
    try {
        task->Execute();
    } catch (...) {
        FException = std::current_exception();
    }
    try {
        task->Complete();
    } catch (...) {
        if (!FException) FException = std::current_exception();
    }
    {
        // A canceller marks the task under this lock, so it never touches a freed one.
        TVUXLockGuard g(FDispatcher->FWorkItemsLock);
        FTaskHandle.store(0, std::memory_order_release);
        FTask = nullptr;
    }
    delete task;
    if (FException) SyncHandleException();
}

std::shared_ptr<TVUXEvent> TVUXTaskWorkItem::DoneEvent() {
    if (!FDoneEvent) FDoneEvent = std::make_shared<TVUXEvent>(true, FDone);
    return FDoneEvent;
}

void TVUXTaskWorkItem::SyncHandleException() {
    std::exception_ptr error = std::move(FException);
    FException = nullptr;
    try {
        vux::threading::ShowExceptionInMainThread(error, nullptr);
    } catch (...) {
        // The display itself failed; the pool thread must go on.
    }
}

// --- Dispatcher ----------------------------------------------------------------------------

TVUXTaskDispatcher::TVUXTaskDispatcher(Integer limit)
    : FLimit(limit > 0 ? limit : Integer(win::ProcessorCount() * 4)),
      FWaitChecker(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXTaskDispatcher::WaitCheckerHandler),
                                               kWaitCheckerIntervalMs, false)) {}

TVUXTaskDispatcher::~TVUXTaskDispatcher() {
    FLimit.store(0);
    CancelAll();
    FWaitChecker.reset();
    // Queued tasks go without Complete.
}

TVUXTaskHandle TVUXTaskDispatcher::Add(TVUXTask* task) {
    std::unique_ptr<TVUXTask> owned(task);
    TVUXTaskHandle const handle = task->GetHandle();
    {
        TVUXLockGuard g(FQueueLock);
        task->FAddTime = NowMs();
        TVUXTaskPriority const p = task->GetPriority();
        // Behind every task of the same or a higher priority; searched from the back, where a
        // task of the common priority usually belongs.
        auto at = FQueue.end();
        while (at != FQueue.begin() && (*std::prev(at))->GetPriority() < p)
            --at;
        FQueue.insert(at, std::move(owned));
        FQueueCount.store(FQueue.size(), std::memory_order_relaxed);
    }
    CheckActiveWorkItems();
    // The checker is updated only when its state is to change: a task that starts at once leaves
    // the queue as it was, and a hop to the main thread would cost more than the task.
    if ((FQueueCount.load(std::memory_order_relaxed) != 0) != FTimerOn.load(std::memory_order_relaxed))
        RunInMainThread([this] { UpdateTimerState(); }, true);
    return handle;
}

TVUXTaskHandle TVUXTaskDispatcher::Add(TVUXTaskProc proc, void* data) {
    return Add(new TVUXSimpleTask(std::move(proc), data));
}

TVUXTaskHandle TVUXTaskDispatcher::Add(TVUXTaskProcEx proc, void* data) {
    return Add(new TVUXSimpleTaskEx(std::move(proc), data));
}

std::unique_ptr<TVUXTask> TVUXTaskDispatcher::ExtractQueued(TVUXTaskHandle handle) {
    auto it = std::find_if(FQueue.begin(), FQueue.end(),
                           [handle](const std::unique_ptr<TVUXTask>& t) { return t->GetHandle() == handle; });
    if (it == FQueue.end()) return nullptr;
    std::unique_ptr<TVUXTask> task = std::move(*it);
    FQueue.erase(it);
    FQueueCount.store(FQueue.size(), std::memory_order_relaxed);
    return task;
}

TVUXTaskWorkItem* TVUXTaskDispatcher::FindRunning(TVUXTaskHandle handle) {
    for (TVUXTaskWorkItem* item : FWorkItems)
        if (item->GetTaskHandle() == handle) return item;
    return nullptr;
}

bool TVUXTaskDispatcher::Cancel(TVUXTaskHandle handle, bool wait) {
    if (handle == 0) return false;
    std::unique_ptr<TVUXTask> queued;
    {
        TVUXLockGuard g(FQueueLock);
        queued = ExtractQueued(handle);
    }
    if (queued) {
        queued->FCanceled.store(1, std::memory_order_release);
        queued->Complete();
        return true;
    }
    std::shared_ptr<TVUXEvent> done;
    {
        TVUXLockGuard g(FWorkItemsLock);
        TVUXTaskWorkItem* item = FindRunning(handle);
        if (!item) return false;
        item->FTask->FCanceled.exchange(1, std::memory_order_acq_rel);
        if (wait) done = item->DoneEvent();
    }
    if (done) done->WaitFor(INFINITE);
    return true;
}

bool TVUXTaskDispatcher::WaitFor(TVUXTaskHandle handle) {
    if (handle == 0) return false;
    std::shared_ptr<TVUXEvent> done;
    TVUXTaskWorkItem* started = nullptr;
    {
        TVUXLockGuard g(FWorkItemsLock);
        std::unique_ptr<TVUXTask> queued;
        {
            TVUXLockGuard q(FQueueLock);
            queued = ExtractQueued(handle);
        }
        if (queued) {
            started = Running(new TVUXTaskWorkItem(this, queued.release()));
            done = started->DoneEvent();
        } else if (TVUXTaskWorkItem* item = FindRunning(handle)) {
            done = item->DoneEvent();
        }
    }
    if (started) WorkStart(started);
    if (!done) return false;
    return done->WaitFor(INFINITE);
}

void TVUXTaskDispatcher::CancelAll() {
    for (;;) {
        TVUXTaskHandle handle;
        {
            TVUXLockGuard g(FWorkItemsLock);
            if (FWorkItems.empty()) return;
            handle = FWorkItems.front()->GetTaskHandle();
        }
        Cancel(handle, true);
        Sleep(1);
    }
}

TVUXTaskWorkItem* TVUXTaskDispatcher::Running(TVUXTaskWorkItem* item) {
    FWorkItems.push_back(item);
    return item;
}

TVUXTaskWorkItem* TVUXTaskDispatcher::TakeFrontTask() {
    std::unique_ptr<TVUXTask> task = std::move(FQueue.front());
    FQueue.pop_front();
    FQueueCount.store(FQueue.size(), std::memory_order_relaxed);
    return Running(new TVUXTaskWorkItem(this, task.release()));
}

void TVUXTaskDispatcher::CheckActiveWorkItems() {
    TVUXTaskWorkItem* item = nullptr;
    {
        TVUXLockGuard g(FWorkItemsLock);
        if (Integer(FWorkItems.size()) >= FLimit.load()) return;
        TVUXLockGuard q(FQueueLock);
        if (!FQueue.empty()) item = TakeFrontTask();
    }
    if (item) WorkStart(item);
}

void TVUXTaskDispatcher::WorkStart(TVUXTaskWorkItem* item) {
    // Outside the locks: the pool's own locking and wake-up would make every waiter sleep.
    try {
        QueueWorkItem(&TVUXTaskDispatcher::ThreadProc, item);
    } catch (...) {
        // The task goes back to the front of the queue rather than being lost.
        TVUXLockGuard g(FWorkItemsLock);
        std::erase(FWorkItems, item);
        TVUXLockGuard q(FQueueLock);
        item->FTask->FWorkItem = nullptr;
        FQueue.emplace_front(item->FTask);
        FQueueCount.store(FQueue.size(), std::memory_order_relaxed);
        item->FTask = nullptr;
        delete item;
        throw;
    }
}

DWORD TVUXTaskDispatcher::ThreadProc(void* p) {
    HANDLE const self = GetCurrentThread();
    int const previous = GetThreadPriority(self);
    int current = previous;
    // The pool thread goes on with the next queued task itself: handing it back to the pool would
    // cost a queue and a wake-up for every task.
    for (auto* item = static_cast<TVUXTaskWorkItem*>(p); item;) {
        int const wanted = PoolPriorityOf(item->FTask->GetPriority());
        if (wanted != current) {
            SetThreadPriority(self, wanted);
            current = wanted;
        }
        item->Execute();
        item = item->FDispatcher->WorkComplete(item);
    }
    // Idle priority is SCHED_IDLE here, which would starve later pool work: give it back.
    if (current != previous) SetThreadPriority(self, previous);
    return 0;
}

TVUXTaskWorkItem* TVUXTaskDispatcher::WorkComplete(TVUXTaskWorkItem* item) {
    TVUXTaskWorkItem* next = nullptr;
    {
        // One hold of the lock for the signal, the removal and the next start: pool threads
        // finishing together would otherwise queue up on it.
        TVUXLockGuard g(FWorkItemsLock);
        item->FDone = true;
        if (item->FDoneEvent) {
            BOOL const signalled = SetEvent(item->FDoneEvent->Handle());
            assert(signalled && "TVUXTaskDispatcher.ThreadProc");
            (void)signalled;
        }
        std::erase(FWorkItems, item);
        if (Integer(FWorkItems.size()) < FLimit.load()) {
            TVUXLockGuard q(FQueueLock);
            if (!FQueue.empty()) next = TakeFrontTask();
        }
    }
    delete item;
    return next;
}

void TVUXTaskDispatcher::UpdateTimerState() {
    bool const on = FQueueCount.load(std::memory_order_relaxed) != 0;
    FWaitChecker->SetEnabled(on);
    FTimerOn.store(on, std::memory_order_relaxed);
}

void TVUXTaskDispatcher::WaitCheckerHandler(TObject*) {
    std::vector<TVUXTaskWorkItem*> started;
    {
        TVUXLockGuard g(FWorkItemsLock);
        TVUXLockGuard q(FQueueLock);
        Cardinal const now = NowMs();
        int stalled = 0;
        for (const auto& task : FQueue) {
            if (stalled == kStallStartsPerTick) break;
            if (Cardinal(now - task->FAddTime) > kStallMs) ++stalled;
        }
        // Whichever tasks stalled, the front one (of the highest priority) is started.
        for (; stalled > 0 && !FQueue.empty(); --stalled)
            started.push_back(TakeFrontTask());
    }
    for (TVUXTaskWorkItem* item : started)
        WorkStart(item);
    UpdateTimerState();
}

TVUXTaskDispatcher* TaskDispatcher() {
    // Created in the main thread only (its timer belongs there), so creators never race.
    if (TVUXTaskDispatcher* d = g_dispatcher.load(std::memory_order_acquire)) return d;
    RunInMainThread(
        [] {
            if (!g_dispatcher.load(std::memory_order_relaxed))
                g_dispatcher.store(new TVUXTaskDispatcher(), std::memory_order_release);
        },
        true);
    return g_dispatcher.load(std::memory_order_acquire);
}

namespace vux::threading {
void FreeTaskDispatcher() {
    delete g_dispatcher.exchange(nullptr);
}
} // namespace vux::threading
