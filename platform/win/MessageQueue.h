#pragma once
// Internal to platform/win: the per-thread message queue and the window records behind WinUser.h.
//
// Threading: a ThreadQueue is created by its own thread on first use and reached by others
// through the registry (by thread id) or a window's record. Its fields are guarded by `lock`,
// except `serving`, which only its own thread touches. Anything that changes what the owner
// should look at signals `wake` after the change; the owner drains `wake` before looking, so no
// wake-up is lost. Window records are guarded by the window table's lock (taken before any
// queue lock).

#include "platform/win/Sync.h"
#include "platform/win/WinPaint.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace win {

class ThreadQueue;

struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<ThreadQueue> sender; // woken when the answer is there (set once, before queueing)
    // 0 queued, 1 running on the receiver, 2 answered.
    std::atomic<int> state{0};
    bool failed = false;  // the receiver ended or the window was gone
    bool replied = false; // ReplyMessage answered early (receiver thread only)
    LRESULT result = 0;
    // Set for work the core runs on the owner thread (RunOnOwner), instead of a message.
    std::function<void()> invoke;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    std::uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

class ThreadQueue {
public:
    explicit ThreadQueue(DWORD tid) : tid(tid) {}
    DWORD const tid;
    EventFd wake;

    std::mutex lock;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // What the back end reported for this thread's windows, run like sent messages.
    std::deque<std::function<void()>> tasks;
    // Input waiting to be routed when taken (Input.cpp), and when a hover is due (0: none).
    std::deque<InputEvent> input;
    std::uint64_t hoverDue = 0;
    std::vector<Timer> timers;
    // This thread's windows with a paint pending (WinPaint.h); WM_PAINT is made while above 0.
    int paintCount = 0;
    bool quit = false;
    int quitCode = 0;
    UINT changeBits = 0;
    bool dead = false;
    // For SMTO_ABORTIFHUNG: real time of the last look at the queue, and whether the owner is
    // blocked waiting for messages (then it is not hung).
    std::atomic<std::uint64_t> lastLookMs{0};
    std::atomic<bool> waitingForInput{false};

    // Cross-thread sends being handled by this thread, innermost last.
    std::vector<SentMessage*> serving;

    void Wake() { wake.Signal(); }
};

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Another thread's queue, or null when that thread has none (or ended).
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid);
// Wakes every queue (the clock moved).
void WakeAllQueues();

// Handles every cross-thread message and back-end task waiting for `q` (the calling thread's
// queue).
void ServeSentMessages(ThreadQueue& q);
// Queues work for a thread's queue, run where sent messages are served; false when it ended.
bool QueueTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task);
// Runs `fn` on the thread of `q` (the calling thread: directly) and waits, serving this
// thread's sent messages meanwhile; false when that thread ended first.
bool RunOnThread(const std::shared_ptr<ThreadQueue>& q, const std::function<void()>& fn);

struct Window {
    HWND hwnd = nullptr;
    DWORD tid = 0;
    std::weak_ptr<ThreadQueue> queue;
    std::shared_ptr<struct WindowClass> cls;
    // Guarded by the window table's lock.
    WNDPROC proc = nullptr;
    UnicodeString text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    bool messageOnly = false;
    std::atomic<bool> native{false}; // has a back-end window
    bool destroying = false;
    bool published = false;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    // The whole window's position in the parent's client area (the screen for top-level
    // windows) and size; the client rectangle in window coordinates (WM_NCCALCSIZE).
    int x = 0, y = 0, width = 0, height = 0;
    RECT client{};
    // Its procedure keeps WM_NCCALCSIZE to itself (a skin draws its own frame and caption): the
    // back end sees it without WS_CAPTION, so no window manager decorates it. `defaultFrame`
    // notes a default answer to the last WM_NCCALCSIZE sent.
    bool ownFrame = false;
    bool defaultFrame = false;
    // The default frame was the window manager's (the desktop's `windowManagerFrames` then).
    bool managerFramed = false;
    // Tree links, z-order topmost first (WindowTable.h).
    Window* parentRec = nullptr;
    std::vector<Window*> children;
    bool linked = false;
    // Placement: the normal rectangle kept while minimized or maximized.
    RECT normal{};
    bool hasNormal = false;
    bool restoreToMaximized = false;
    POINT minPos{-1, -1}, maxPos{-1, -1};
    bool closeDisabled = false;
    std::optional<MoveResize> moveSize; // the window manager is moving or sizing it
    WindowRole role = WindowRole::Normal;
    std::shared_ptr<WindowBackend> nativeBackend; // the back end that made the native window
    struct Prop {
        UnicodeString name; // folded; empty for an atom
        ATOM atom = 0;
        UnicodeString shown; // the name as set, for EnumPropsExW
        HANDLE data = nullptr;
    };
    std::vector<Prop> props;
    HINSTANCE instance = nullptr;
    std::vector<std::uint8_t> extra;
    // Painting and hit shapes (WinPaint.h).
    bool paintPending = false;
    std::optional<std::vector<RECT>> hitRegion; // window coordinates
    std::shared_ptr<HitMask> hitMask;
};

std::shared_ptr<Window> FindWindowRecord(HWND hwnd);
// What the back end says of another program's window handle; false for every other handle.
bool ForeignWindowOf(HWND h, ForeignWindowDesc* out);
// Calls the window's current procedure on the calling (owner) thread.
LRESULT CallWindowRecord(Window& w, UINT msg, WPARAM wParam, LPARAM lParam);
// `hwnd` and its descendants (for message filters).
std::vector<HWND> WindowAndDescendants(HWND hwnd);
// Destroys the windows of a thread that ends, without messages.
void DropThreadWindows(DWORD tid);
// Removes a destroyed window's timers and waiting messages from its queue.
void ForgetWindowInQueue(ThreadQueue& q, HWND hwnd);

// Cross-thread send into w's owner queue. Returns false (last error set) on time-out, a bad or
// ended receiver, or a hung receiver with SMTO_ABORTIFHUNG.
bool SendToOtherThread(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                       DWORD timeoutMs, LRESULT* result);
// Queues a posted message for a window; false (last error) when the queue is full or gone.
bool PostToWindow(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace win
