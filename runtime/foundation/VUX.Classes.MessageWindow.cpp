// The hidden message window and the timers on it.
//
// Threading: the window is created in and belongs to the main thread, where its handlers run.
// The handlers are an observer list, called from a copy without a lock held, so handlers may add
// and remove handlers and wait for threads that do. A re-entrant critical section guards the
// message names. Timers are created, changed and freed in the main thread.
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "platform/win/Threads.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "runtime/foundation/VUX.Threading.h"

#include <mutex>

namespace {

constexpr const WideChar* kWindowClass = u"TVUXMessageWindow";

} // namespace

ZOLV_CLASS_IMPL(TVUXMessageWindow)

TVUXMessageWindow::TVUXMessageWindow() : lock_(std::make_unique<TVUXCriticalSection>()) {
    names_.IgnoreCase = true;
    CreateHandle();
}

TVUXMessageWindow::~TVUXMessageWindow() {
    if (handle_) WndFree(handle_);
}

void TVUXMessageWindow::CreateHandle() {
    handle_ = WndCreate([this](TMessage& message) { MainWndProc(message); }, kWindowClass, u"");
}

void TVUXMessageWindow::MainWndProc(TMessage& message) {
    if (!ProcessMessage(message)) WndDefaultProc(handle_, message);
}

void TVUXMessageWindow::HandlerAdd(const TVUXMessageWindowHandler& handler) {
    handlers_.Add(handler);
}

void TVUXMessageWindow::HandlerRemove(const TVUXMessageWindowHandler& handler) {
    handlers_.Remove(handler);
}

bool TVUXMessageWindow::ProcessMessage(TMessage& message) {
    bool handled = false;
    handlers_.Notify(
        [&](const TVUXMessageWindowHandler& handler) {
            handler(message, handled);
            return handled;
        },
        TVUXNotifyOrder::Reverse);
    return handled;
}

LRESULT TVUXMessageWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(handle_, message, wParam, lParam);
}

LRESULT TVUXMessageWindow::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(handle_, message, wParam, lParam);
}

UINT TVUXMessageWindow::RegisterMessage(const UnicodeString& name) {
    TVUXLockGuard g(*lock_);
    Integer index = names_.IndexOf(name);
    if (index < 0) index = names_.Add(name);
    return WM_USER + 1 + UINT(index);
}

namespace {

// The window and its phase. Never destroyed: a timer or the animation manager freed while the
// process exits still asks for the window, and must find "finalized", not a destroyed slot.
struct WindowState {
    std::mutex lock;
    std::unique_ptr<TVUXMessageWindow> window;
    // After finalization nothing makes the window again (timers freed late just stop).
    bool finalized = false;
};

WindowState& State() {
    static WindowState* state = new WindowState;
    return *state;
}

void InitMessageWindow() {
    {
        std::lock_guard<std::mutex> g(State().lock);
        State().finalized = false;
    }
    MessageWindow();
}

void DoneMessageWindow() {
    std::unique_ptr<TVUXMessageWindow> window; // freed after the lock is given back
    std::lock_guard<std::mutex> g(State().lock);
    window = std::move(State().window);
    State().finalized = true;
}

// A process that ends without finalizing the library frees the window among the static
// destructors. Made with the first window, so whatever was set up after it (the animation
// manager, timers of other singletons) is freed before it.
struct FinalizeAtExit {
    ~FinalizeAtExit() { DoneMessageWindow(); }
};

} // namespace

// Freed before the object links and the removal notificator (key 200).
RTL_REGISTER_UNIT("ZOLV.Runtime", 210, "VUX.Classes.MessageWindow", &InitMessageWindow, &DoneMessageWindow);

TVUXMessageWindow* MessageWindow() {
    WindowState& state = State();
    std::lock_guard<std::mutex> g(state.lock);
    if (!state.window && !state.finalized && GetCurrentThreadId() == MainThreadID) {
        static FinalizeAtExit atExit;
        state.window = std::make_unique<TVUXMessageWindow>();
    }
    return state.window.get();
}

// --- Timers ----------------------------------------------------------------------------------------

ZOLV_PUBLISHED(TVUXTimer, rtl::Prop(u"Enabled", &TVUXTimer::GetEnabled, &TVUXTimer::SetEnabled).Default(true),
               rtl::Prop(u"Interval", &TVUXTimer::GetInterval, &TVUXTimer::SetInterval).Default(1000),
               rtl::Prop(u"OnTimer", &TVUXTimer::GetOnTimer, &TVUXTimer::SetOnTimer))

TVUXTimer::TVUXTimer(TComponent* owner) : TComponent(owner) {}

TVUXTimer::TVUXTimer(const TNotifyEvent& onTimer, Cardinal interval, bool enabled) : TVUXTimer(nullptr) {
    interval_ = interval;
    SetEnabled(enabled);
    SetOnTimer(onTimer);
}

TVUXTimer::~TVUXTimer() {
    enabled_ = false;
    StopTimer();
}

void TVUXTimer::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    UpdateTimer();
}

void TVUXTimer::SetInterval(Cardinal value) {
    if (interval_ == value) return;
    interval_ = value;
    UpdateTimer();
}

void TVUXTimer::SetOnTimer(const TNotifyEvent& value) {
    onTimer_ = value;
    UpdateTimer();
}

Cardinal TVUXTimer::EffectiveInterval(Cardinal interval) {
    UInt64 tens = interval / 10;
    const Cardinal rest = interval % 10;
    if (rest > 5 || (rest == 5 && (tens & 1))) ++tens;
    if (tens < 1) return 10;
    return Cardinal(std::min<UInt64>(tens * 10, 0x7FFFFFFF));
}

bool TVUXTimer::CanSetTimer() {
    return interval_ != 0 && enabled_ && onTimer_;
}

void TVUXTimer::Timer() {
    if (onTimer_) onTimer_(this);
}

void TVUXTimer::StopTimer() {
    TVUXMessageWindow* window = MessageWindow();
    if (!window) return;
    KillTimer(window->Handle(), reinterpret_cast<UINT_PTR>(this));
    window->HandlerRemove(TVUXMessageWindowHandler(this, &TVUXTimer::ProcessMessage));
    running_ = false;
}

void TVUXTimer::UpdateTimer() {
    StopTimer();
    TVUXMessageWindow* window = MessageWindow();
    if (!window || !CanSetTimer()) return;
    window->HandlerAdd(TVUXMessageWindowHandler(this, &TVUXTimer::ProcessMessage));
    running_ = SetTimer(window->Handle(), reinterpret_cast<UINT_PTR>(this), EffectiveInterval(interval_),
                        nullptr) != 0;
}

void TVUXTimer::ProcessMessage(TMessage& message, bool& handled) {
    if (message.Msg != WM_TIMER || message.WParam != reinterpret_cast<WPARAM>(this)) return;
    handled = true;
    Timer();
}

// --- Timer lists -----------------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXTimerList)

TVUXTimerList::TVUXTimerList(bool ownObjects) : TVUXTimer(nullptr), objects_(ownObjects) {}

TVUXTimerList::~TVUXTimerList() {
    SetEnabled(false);
}

bool TVUXTimerList::CanAddObject(TObject* obj) {
    (void)obj;
    return true;
}

bool TVUXTimerList::CanSetTimer() {
    return GetEnabled() && GetInterval() != 0;
}

void TVUXTimerList::UpdateEnabled() {
    const bool wanted = objects_.Count() > 0;
    if (GetEnabled() != wanted)
        SetEnabled(wanted);
    else if (wanted && !IsTimerRunning())
        // Enabled from construction on, so setting it again would not start the system timer.
        UpdateTimer();
}

void TVUXTimerList::Add(TObject* obj) {
    if (!CanAddObject(obj)) return;
    objects_.Add(obj);
    UpdateEnabled();
}

void TVUXTimerList::Remove(TObject* obj) {
    // Taken out by extraction and freed once, however often it was added.
    bool found = false;
    while (objects_.Extract(obj))
        found = true;
    if (found && objects_.OwnObjects) delete obj;
    UpdateEnabled();
}

void TVUXTimerList::Timer() {
    for (Integer i = objects_.Count() - 1; i >= 0; --i) {
        if (i >= objects_.Count()) continue;
        TimerObject(objects_.GetItem(i));
    }
}
