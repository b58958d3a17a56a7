// Per-thread message queues: posting, cross-thread sends, retrieval, waits and timers.
// Threading story: see MessageQueue.h.

#include "platform/win/MessageQueue.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/win/Clock.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/Threads.h"
#include "platform/win/WindowTable.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unordered_map>

namespace win {

namespace {

// Gives a thread a queue on first use and builds the message, timer and wait calls on it. Other
// threads add posts, sends and tasks under the queue's lock, set changeBits and call Wake; the
// owner blocks in poll on the queue's descriptor and takes them out through Retrieve or
// ServeSentMessages. Retrieve fixes the order: sends and tasks, posts, quit, input, paint, timers.
// A cross-thread send is a shared SentMessage whose state becomes 1 when taken and 2 when
// complete. Window, task and timer procedures run with the queue unlocked, because they may call
// back into it.
std::atomic<void (*)()> g_preBlockHook{nullptr};

// GetMessageW, WaitMessage and MsgWaitForMultipleObjectsEx come through here before they block;
// the wait for a send's reply does not.
void BeforeBlocking() {
    if (auto hook = g_preBlockHook.load()) hook();
}

bool SendAndWait(const std::shared_ptr<ThreadQueue>& receiver, std::shared_ptr<SentMessage> sm, UINT flags,
                 DWORD timeoutMs, LRESULT* result);

constexpr std::size_t kMaxPosted = 10000; // Windows' per-queue quota
constexpr std::uint64_t kHungMs = 5000;   // no look at the queue for this long: hung

struct QueueRegistry {
    std::mutex lock;
    // Weak, so the registry keeps no queue alive; the strong reference is the owning thread's
    // t_queue.
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};
QueueRegistry& Queues() {
    static QueueRegistry* r = new QueueRegistry; // outlives every thread's exit
    return *r;
}

// Finishes a send once. A second call does nothing, which lets ReplyMessage answer early while
// ServeSentMessages still completes the message at its end. Result and failure are written before
// the release store, so a sender that reads 2 with acquire sees them too.
void Complete(SentMessage& sm, LRESULT result, bool failed) {
    if (sm.state.load() == 2) return;
    sm.result = result;
    sm.failed = failed;
    auto sender = sm.sender;
    sm.state.store(2, std::memory_order_release);
    if (sender) sender->Wake();
}

// Tears the queue down when the thread exits, or earlier through ReleaseThreadQueue; a second
// Release finds q null and returns.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() { Release(); }
    void Release() {
        if (!q) return;
        DropThreadWindows(q->tid);
        std::deque<std::shared_ptr<SentMessage>> pending;
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> g(q->lock);
            // Set under the lock that senders and posters hold when they test it, so they add
            // nothing after the lists are emptied.
            q->dead = true;
            // Swapped out so that completing the sends and destroying the tasks that never ran
            // happen outside the lock.
            pending.swap(q->sent);
            tasks.swap(q->tasks);
            q->input.clear();
            q->posted.clear();
            q->timers.clear();
        }
        // A sender waiting without a time-out would otherwise never return; now it fails with
        // ERROR_INVALID_WINDOW_HANDLE.
        for (auto& sm : pending)
            Complete(*sm, 0, true);
        auto& r = Queues();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.queues.find(q->tid);
        // A newer queue registered under the same thread id keeps its entry.
        if (it != r.queues.end() && it->second.lock() == q) r.queues.erase(it);
        q.reset();
    }
};
thread_local QueueHolder t_queue;

// Which messages a filter accepts. hwnd: null any, -1 thread messages only, else the window
// and its descendants.
struct Filter {
    HWND hwnd = nullptr;
    std::vector<HWND> windows;
    UINT min = 0, max = 0;
    bool Accepts(HWND h, UINT m) const {
        // A range of 0 to 0 accepts every message.
        if (min != 0 || max != 0) {
            if (m < min || m > max) return false;
        }
        if (!hwnd) return true;
        if (hwnd == reinterpret_cast<HWND>(std::intptr_t(-1))) return h == nullptr;
        return std::find(windows.begin(), windows.end(), h) != windows.end();
    }
};

Filter MakeFilter(HWND hwnd, UINT min, UINT max) {
    Filter f;
    f.hwnd = hwnd;
    f.min = min;
    f.max = max;
    if (hwnd && hwnd != reinterpret_cast<HWND>(std::intptr_t(-1))) f.windows = WindowAndDescendants(hwnd);
    return f;
}

// Bits of what waits in the queue now (lock held).
UINT PresentBits(ThreadQueue& q, std::uint64_t now) {
    UINT bits = 0;
    // A pending quit is a flag, not an entry of posted, but it is reported as a posted message.
    if (!q.posted.empty() || q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q.sent.empty() || !q.tasks.empty()) bits |= QS_SENDMESSAGE;
    for (auto& e : q.input)
        bits |= (e.kind == InputKind::KeyDown || e.kind == InputKind::KeyUp)           ? QS_KEY
                : (e.kind == InputKind::MouseMove || e.kind == InputKind::PointerLeft) ? QS_MOUSEMOVE
                                                                                       : QS_MOUSEBUTTON;
    if (q.hoverDue && q.hoverDue <= now) bits |= QS_MOUSEMOVE;
    if (q.paintCount > 0) bits |= QS_PAINT;
    for (auto& t : q.timers)
        if (t.due <= now) {
            bits |= QS_TIMER;
            break;
        }
    return bits;
}

// The poll time-out that wakes for the next timer (lock held); -1 when none.
int TimerTimeout(ThreadQueue& q) {
    if (q.timers.empty() && !q.hoverDue) return -1;
    // A hoverDue of 0 means none is set and must not enter the minimum as a time.
    std::uint64_t next = q.hoverDue ? q.hoverDue : UINT64_MAX;
    for (auto& t : q.timers)
        next = std::min(next, t.due);
    return GetClock().WaitMsUntil(next);
}

// Negative means no limit, as for poll, so a plain minimum would be wrong: -1 and 40 give 40.
int MinTimeout(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

// Hands out the first message the filter accepts, or returns false without waiting for one.
// Without PM_REMOVE a posted message, the quit flag and a timer's due time stay as they are, so
// the next call can report the same message again.
bool Retrieve(ThreadQueue& q, MSG* out, const Filter& f, UINT remove) {
    // Has to precede the lock, since the procedures served here may post to this same queue.
    ServeSentMessages(q);
    q.lastLookMs.store(MonotonicMs());
    std::uint64_t now = GetClock().NowMs();
    {
        std::lock_guard<std::mutex> g(q.lock);
        // From here on only later arrivals count as new, so WaitMessage does not return for
        // messages this look has passed over.
        q.changeBits = 0;
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!f.Accepts(it->hwnd, it->message)) continue;
            *out = *it;
            if (remove & PM_REMOVE) q.posted.erase(it);
            return true;
        }
        // Quit comes out once no accepted message is left in posted. The message range can hold it
        // back; the window filter cannot.
        if (q.quit && ((f.min == 0 && f.max == 0) || (WM_QUIT >= f.min && WM_QUIT <= f.max))) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = WPARAM(q.quitCode);
            out->time = DWORD(now);
            if (remove & PM_REMOVE) q.quit = false;
            return true;
        }
    }
    // Input after posted messages, before timers; routing runs unlocked (it asks windows).
    if (TakeInput(
            q, out, [&f](HWND h, UINT m) { return f.Accepts(h, m); }, remove))
        return true;
    // Paint after input, before timers. WM_PAINT stays until the window is validated.
    bool paint;
    {
        std::lock_guard<std::mutex> g(q.lock);
        paint = q.paintCount > 0;
    }
    if (paint) {
        if (HWND h = NextPaintWindow(q.tid, [&f](HWND w) { return f.Accepts(w, WM_PAINT); })) {
            *out = MSG{};
            out->hwnd = h;
            out->message = WM_PAINT;
            out->time = DWORD(now);
            return true;
        }
    }
    std::lock_guard<std::mutex> g(q.lock);
    Timer* best = nullptr;
    for (auto& t : q.timers)
        if (t.due <= now && f.Accepts(t.hwnd, WM_TIMER) && (!best || t.due < best->due)) best = &t;
    if (best) {
        *out = MSG{};
        out->hwnd = best->hwnd;
        out->message = WM_TIMER;
        out->wParam = best->id;
        // Lets DispatchMessageW check the procedure against the timer list before calling it.
        out->lParam = reinterpret_cast<LPARAM>(best->proc);
        out->time = DWORD(now);
        // With interval 100, a timer due at 1000 and fetched at 1350 is next due at 1450: one
        // message instead of four.
        if (remove & PM_REMOVE) best->due = now + best->interval; // late timers do not catch up
        return true;
    }
    return false;
}

// Blocks until something may have arrived for `q` (or the time-out passes).
void WaitForQueueChange(ThreadQueue& q, int timeoutMs) {
    int t;
    {
        std::lock_guard<std::mutex> g(q.lock);
        // A timer coming due does not wake poll by itself, so the nearest one limits the wait.
        t = MinTimeout(timeoutMs, TimerTimeout(q));
    }
    pollfd p{q.wake.Fd(), POLLIN, 0};
    BeforeBlocking();
    // Marks the thread as idle, so SMTO_ABORTIFHUNG does not take a long wait for a hang.
    q.waitingForInput.store(true);
    int r = poll(&p, 1, t);
    q.waitingForInput.store(false);
    (void)r;
    q.wake.Drain();
}

// Time of the last message PeekMessageW or GetMessageW handed to this thread, including one that
// was only peeked at.
thread_local DWORD t_lastMessageTime = 0;

} // namespace

void ReleaseThreadQueue() {
    t_queue.Release();
}

// Until a thread first comes here it has no queue, and PostThreadMessageW to it fails with
// ERROR_INVALID_THREAD_ID.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_queue.q) {
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        // Counts creation as a look, so a new queue does not appear hung.
        q->lastLookMs.store(MonotonicMs());
        auto& r = Queues();
        std::lock_guard<std::mutex> g(r.lock);
        r.queues[q->tid] = q;
        t_queue.q = std::move(q);
    }
    return t_queue.q;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid) {
    auto& r = Queues();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.queues.find(tid);
    return it == r.queues.end() ? nullptr : it->second.lock();
}

void WakeAllQueues() {
    // Strong references are gathered first, so Wake runs without the registry lock and on queues
    // that cannot vanish meanwhile.
    std::vector<std::shared_ptr<ThreadQueue>> all;
    {
        auto& r = Queues();
        std::lock_guard<std::mutex> g(r.lock);
        for (auto& [tid, w] : r.queues)
            if (auto q = w.lock()) all.push_back(std::move(q));
    }
    for (auto& q : all)
        q->Wake();
}

// Takes one item at a time and unlocks before running it, so a procedure may send, post or serve
// again from inside. Tasks run only while no sent message waits. What arrives during the loop is
// served too.
void ServeSentMessages(ThreadQueue& q) {
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.sent.empty()) {
                if (q.tasks.empty()) return;
                task = std::move(q.tasks.front());
                q.tasks.pop_front();
            } else {
                // Taken out under the lock, which settles the race with a sender timing out:
                // either the sender still finds the message and withdraws it, or it runs.
                sm = std::move(q.sent.front());
                q.sent.pop_front();
                sm->state.store(1);
            }
        }
        if (task) {
            task();
            continue;
        }
        // Works as a stack, because a procedure may serve another send before it returns;
        // InSendMessage and ReplyMessage look at the innermost.
        q.serving.push_back(sm.get());
        bool ok = false;
        LRESULT r = 0;
        // Runs on every way out, exceptions included, so the sender is not left waiting. After a
        // throw or a missing window ok is still false and the send fails.
        const rtl::ScopeExit done([&q, &sm = *sm, &ok, &r] {
            q.serving.pop_back();
            Complete(sm, r, !ok);
        });
        if (sm->invoke) {
            sm->invoke();
            ok = true;
            continue;
        }
        // Looked up only now, since the window may have gone between sending and serving.
        auto w = FindWindowRecord(sm->hwnd);
        if (w && w->tid == q.tid) {
            CallWndProcHooks(sm->hwnd, sm->msg, sm->wParam, sm->lParam, false);
            r = CallWindowRecord(*w, sm->msg, sm->wParam, sm->lParam);
            ok = true;
        }
    }
}

void SetPreBlockHook(void (*hook)()) {
    g_preBlockHook.store(hook);
}

// True means queued, not run: tasks still waiting when the queue is released are dropped. They
// count as QS_SENDMESSAGE because ServeSentMessages runs them.
bool QueueTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task) {
    if (!q) return false;
    {
        std::lock_guard<std::mutex> g(q->lock);
        if (q->dead) return false;
        q->tasks.push_back(std::move(task));
        q->changeBits |= QS_SENDMESSAGE;
    }
    q->Wake();
    return true;
}

bool PostToWindow(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto q = w->queue.lock();
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(q->lock);
        // The owner may have released the queue after the weak pointer was locked, so the flag is
        // tested under the lock.
        if (q->dead) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // The 10,001st waiting post is refused. Input, timers and quit are kept elsewhere and do
        // not count.
        if (q->posted.size() >= kMaxPosted) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        MSG m;
        m.hwnd = w->hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = DWORD(GetClock().NowMs());
        q->posted.push_back(m);
        q->changeBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    q->Wake();
    return true;
}

bool SendToOtherThread(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                       DWORD timeoutMs, LRESULT* result) {
    auto receiver = w->queue.lock();
    if (!receiver) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Hung takes both: the thread is not waiting for messages, and its last look is more than 5000
    // ms old. This is tested once, before sending; a thread that hangs later is left to the
    // time-out.
    if ((flags & SMTO_ABORTIFHUNG) && !receiver->waitingForInput.load() &&
        MonotonicMs() - receiver->lastLookMs.load() > kHungMs) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = w->hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    return SendAndWait(receiver, std::move(sm), flags, timeoutMs, result);
}

// Runs fn on q's thread and waits without limit, so fn may refer to the caller's locals, unless it
// calls ReplyMessage, which lets the caller go early. For the current thread it is a plain call.
// False means there was no live queue, or fn threw on the other thread.
bool RunOnThread(const std::shared_ptr<ThreadQueue>& q, const std::function<void()>& fn) {
    if (!q) return false;
    if (q->tid == GetCurrentThreadId()) {
        fn();
        return true;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->invoke = fn;
    return SendAndWait(q, std::move(sm), SMTO_NORMAL, INFINITE, nullptr);
}

namespace {
bool SendAndWait(const std::shared_ptr<ThreadQueue>& receiver, std::shared_ptr<SentMessage> sm, UINT flags,
                 DWORD timeoutMs, LRESULT* result) {
    // Creates a queue if the caller has none, because the reply arrives as a wake of that queue.
    auto me = CurrentQueue();
    // Set before the message is queued, since the receiver may complete it at once.
    sm->sender = me;
    {
        std::lock_guard<std::mutex> g(receiver->lock);
        if (receiver->dead) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        receiver->sent.push_back(sm);
        receiver->changeBits |= QS_SENDMESSAGE;
    }
    receiver->Wake();

    std::uint64_t const start = MonotonicMs();
    for (;;) {
        if (sm->state.load(std::memory_order_acquire) == 2) break;
        // Serving our own incoming sends while we wait is what keeps two threads that send to
        // each other from deadlocking.
        if (!(flags & SMTO_BLOCK)) ServeSentMessages(*me);
        // The reply may have come while we were serving; checking again avoids a needless poll.
        if (sm->state.load(std::memory_order_acquire) == 2) break;
        int t = -1;
        if (timeoutMs != INFINITE) {
            // Measured from the start, so unrelated wakes do not extend the limit: with 1000 ms
            // allowed and 250 gone, poll gets 750.
            std::uint64_t el = MonotonicMs() - start;
            if (el >= timeoutMs) {
                std::lock_guard<std::mutex> g(receiver->lock);
                // If the message is no longer here, the receiver has begun; it carries on and its
                // result goes unread.
                auto it = std::find(receiver->sent.begin(), receiver->sent.end(), sm);
                // A message not yet started is withdrawn: the receiver never sees the sender's
                // possibly freed data.
                if (it != receiver->sent.end()) receiver->sent.erase(it);
                SetLastError(ERROR_TIMEOUT);
                return false;
            }
            t = int(timeoutMs - el);
        }
        pollfd p{me->wake.Fd(), POLLIN, 0};
        poll(&p, 1, t);
        me->wake.Drain();
    }
    me->Wake(); // what we drained may have been meant for a loop further up
    if (sm->failed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (result) *result = sm->result;
    return true;
}
} // namespace

} // namespace win

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto q = win::QueueOfThread(threadId);
    if (!q) return SetLastError(ERROR_INVALID_THREAD_ID), 0;
    {
        std::lock_guard<std::mutex> g(q->lock);
        if (q->dead) return SetLastError(ERROR_INVALID_THREAD_ID), 0;
        if (q->posted.size() >= win::kMaxPosted) return SetLastError(ERROR_NOT_ENOUGH_QUOTA), 0;
        MSG m;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = DWORD(win::GetClock().NowMs());
        q->posted.push_back(m);
        q->changeBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    q->Wake();
    return 1;
}

void PostQuitMessage(int exitCode) {
    auto q = win::CurrentQueue();
    {
        std::lock_guard<std::mutex> g(q->lock);
        // As a flag, quit cannot be refused by the quota, and a second call only replaces the exit
        // code.
        q->quit = true;
        q->quitCode = exitCode;
        q->changeBits |= QS_POSTMESSAGE;
    }
    q->Wake();
}

// Looks once and does not wait, but still serves sent messages and tasks, so window procedures can
// run inside this call.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    auto q = win::CurrentQueue();
    win::Filter f = win::MakeFilter(hwnd, filterMin, filterMax);
    if (!win::Retrieve(*q, msg, f, removeFlags)) return 0;
    win::GetMessageHooks(msg, removeFlags);
    win::t_lastMessageTime = msg->time;
    return 1;
}

// Gives 1 for a message, 0 for WM_QUIT and -1 for a bad argument, so a loop that tests only for
// non-zero carries on after an error.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(std::intptr_t(-1)) && !IsWindow(hwnd))
        return SetLastError(ERROR_INVALID_WINDOW_HANDLE), -1;
    auto q = win::CurrentQueue();
    win::Filter f = win::MakeFilter(hwnd, filterMin, filterMax);
    while (!win::Retrieve(*q, msg, f, PM_REMOVE))
        win::WaitForQueueChange(*q, -1);
    win::GetMessageHooks(msg, PM_REMOVE);
    win::t_lastMessageTime = msg->time;
    return msg->message != WM_QUIT;
}

BOOL WaitMessage() {
    auto q = win::CurrentQueue();
    for (;;) {
        win::ServeSentMessages(*q);
        {
            std::lock_guard<std::mutex> g(q->lock);
            // A timer coming due sets no change bit, so timers are looked for separately.
            if ((q->changeBits & QS_ALLINPUT) || (win::PresentBits(*q, win::GetClock().NowMs()) & QS_TIMER))
                return 1;
        }
        win::WaitForQueueChange(*q, -1);
    }
}

DWORD GetQueueStatus(UINT flags) {
    auto q = win::CurrentQueue();
    std::lock_guard<std::mutex> g(q->lock);
    UINT present = win::PresentBits(*q, win::GetClock().NowMs());
    // The high word tells what is new since the bits were last cleared, the low word what waits
    // now. After one post, asking for QS_POSTMESSAGE (8) gives 0x00080008, then 0x00000008 while
    // the message stays.
    UINT changed = q->changeBits | (present & QS_TIMER);
    q->changeBits &= ~flags;
    return (DWORD(changed & flags) << 16) | (present & flags);
}

DWORD GetMessageTime() {
    return win::t_lastMessageTime;
}

namespace {
struct MsgWaitCtx {
    win::ThreadQueue* q;
    DWORD mask;
    bool inputAvailable;
};
bool MsgWaitReady(void* p, int* timeout) {
    auto* c = static_cast<MsgWaitCtx*>(p);
    // Drained before looking, so a wake that comes after the look leaves the descriptor readable
    // and is not slept through.
    c->q->wake.Drain();
    std::lock_guard<std::mutex> g(c->q->lock);
    UINT present = win::PresentBits(*c->q, win::GetClock().NowMs());
    // By default only arrivals since the last look end the wait, except due timers and waiting
    // sends, which count regardless. With MWMO_INPUTAVAILABLE whatever is present counts.
    UINT bits = c->inputAvailable ? present : (c->q->changeBits | (present & (QS_TIMER | QS_SENDMESSAGE)));
    if (bits & c->mask) {
        // An arrival ends one wait; the next needs something new.
        c->q->changeBits &= ~c->mask;
        return true;
    }
    if (c->mask & QS_TIMER) *timeout = win::MinTimeout(*timeout, win::TimerTimeout(*c->q));
    return false;
}
} // namespace

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags) {
    // One of the 64 places is reserved for the queue, so 63 handles pass and 64 fail.
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles))
        return SetLastError(ERROR_INVALID_PARAMETER), WAIT_FAILED;
    std::vector<std::shared_ptr<win::KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        // The shared pointers keep the objects alive even if another thread closes a handle during
        // the wait.
        auto o = win::LookupHandle(handles[i]);
        if (!o) return SetLastError(ERROR_INVALID_HANDLE), WAIT_FAILED;
        objects.push_back(std::move(o));
    }
    auto q = win::CurrentQueue();
    MsgWaitCtx ctx{q.get(), wakeMask, (flags & MWMO_INPUTAVAILABLE) != 0};
    win::WaitExtras extras;
    extras.fds.push_back(q->wake.Fd());
    extras.ready = &MsgWaitReady;
    extras.ctx = &ctx;
    win::BeforeBlocking();
    q->waitingForInput.store(true);
    DWORD r = win::WaitForObjects(objects, (flags & MWMO_WAITALL) != 0, milliseconds, &extras);
    q->waitingForInput.store(false);
    q->lastLookMs.store(win::MonotonicMs());
    q->Wake(); // what the wait drained stays visible to the caller's next look
    return r;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

// Tasks from QueueTask do not enter serving, so they do not count as a send; calls made by
// RunOnThread on another thread do.
BOOL InSendMessage() {
    auto q = win::CurrentQueue();
    return !q->serving.empty() && !q->serving.back()->replied;
}

DWORD InSendMessageEx(void*) {
    auto q = win::CurrentQueue();
    if (q->serving.empty()) return ISMEX_NOSEND;
    return ISMEX_SEND | (q->serving.back()->replied ? ISMEX_REPLIED : 0);
}

// Releases the innermost sender with this result while its procedure keeps running; what the
// procedure returns later is ignored.
BOOL ReplyMessage(LRESULT result) {
    auto q = win::CurrentQueue();
    if (q->serving.empty() || q->serving.back()->replied) return 0;
    win::SentMessage* sm = q->serving.back();
    sm->replied = true;
    win::Complete(*sm, result, false);
    return 1;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Call only a procedure that this thread's timer really has: a posted WM_TIMER must not
        // make us jump to an address someone chose.
        auto q = win::CurrentQueue();
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> g(q->lock);
            for (auto& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        // Called after unlocking, because a timer procedure may set or kill timers. If the timer
        // was killed after its message was fetched, nothing is called.
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    // Messages without a window go nowhere from here; the message loop has to handle them itself.
    if (!msg->hwnd) return 0;
    auto w = win::FindWindowRecord(msg->hwnd);
    if (!w || w->tid != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return win::CallWindowRecord(*w, msg->message, msg->wParam, msg->lParam);
}

// Window and id together name a timer. Setting one that exists replaces its interval and procedure
// and starts a full period from now.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd) {
        auto w = win::FindWindowRecord(hwnd);
        if (!w) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
        if (w->tid != GetCurrentThreadId()) return SetLastError(ERROR_ACCESS_DENIED), 0;
    }
    // An interval of 0 would leave the timer due at every look.
    elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    auto q = win::CurrentQueue();
    std::uint64_t now = win::GetClock().NowMs();
    UINT_PTR result;
    {
        std::lock_guard<std::mutex> g(q->lock);
        win::Timer* existing = nullptr;
        if (hwnd || id) {
            for (auto& t : q->timers)
                if (t.hwnd == hwnd && t.id == id) existing = &t;
        }
        if (!hwnd && !existing) {
            // A new thread timer gets an id no other thread timer of this thread has.
            static std::atomic<UINT_PTR> next{0x7F00};
            // An id that matches no thread timer is replaced as well, so the caller must keep the
            // returned one. The first is 0x7F01.
            id = ++next;
        }
        if (!existing) {
            q->timers.push_back(win::Timer{});
            existing = &q->timers.back();
        }
        existing->hwnd = hwnd;
        existing->id = id;
        existing->interval = elapseMs;
        existing->due = now + elapseMs;
        existing->proc = proc;
        // 0 means failure to the caller, so a window timer with id 0 reports 1.
        result = hwnd ? (id ? id : 1) : id;
    }
    q->Wake();
    return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<win::ThreadQueue> q;
    if (hwnd) {
        auto w = win::FindWindowRecord(hwnd);
        if (!w) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
        q = w->queue.lock();
    } else {
        q = win::CurrentQueue();
    }
    if (!q) return 0;
    std::lock_guard<std::mutex> g(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const win::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) return 0;
    q->timers.erase(it);
    return 1;
}

namespace win {
// Removes timers and posts that could otherwise reach a later window with the same handle. Sent
// messages stay: ServeSentMessages fails those whose window is gone, which also wakes their
// senders.
void ForgetWindowInQueue(ThreadQueue& q, HWND hwnd) {
    std::lock_guard<std::mutex> g(q.lock);
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
}
} // namespace win
