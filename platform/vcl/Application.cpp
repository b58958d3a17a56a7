// TApplication and TApplicationEvents: the main loop with pre-translation and idle processing,
// the modal level, activation, the main window's hooks and the exception display. Threading
// story: see Forms.h.

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "platform/win/WinClipboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace {

std::mutex g_displayLock;
vcl::ExceptionDisplay& Display() {
    static auto* d = new vcl::ExceptionDisplay;
    return *d;
}

std::mutex g_responderLock;
vcl::ModalResponder& Responder() {
    static auto* r = new vcl::ModalResponder;
    return *r;
}

// Whether the key is one a text edit uses (it answers DLGC_HASSETSEL): a character without Ctrl
// or Alt, the editing and caret keys (Delete, Backspace, Insert, Enter, Home, End, the arrows;
// with Shift they select), and with Ctrl the word and clipboard keys. Lists and skinned scenes
// take characters too, but only to search or pass them on: their keys stay shortcuts.
bool KeyForTheFocusedEdit(const TWMKey& key) {
    const TShiftState shift = KeyDataToShiftState(key.KeyData);
    if (shift.Contains(ssAlt)) return false;
    const Word vk = key.CharCode;
    const bool caret = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END || vk == VK_DELETE ||
                       vk == VK_BACK || vk == VK_INSERT;
    bool edits;
    if (shift.Contains(ssCtrl)) {
        edits = caret || vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Z' || vk == 'Y';
    } else {
        edits = caret || vk == VK_UP || vk == VK_DOWN || vk == VK_RETURN || vk == VK_SPACE ||
                (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
                (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || (vk >= 0xBA && vk <= 0xC0) ||
                (vk >= 0xDB && vk <= 0xDF) || vk == 0xE2;
    }
    if (!edits) return false;
    const HWND focus = GetFocus();
    return focus && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0;
}

} // namespace

ZOLV_CLASS_IMPL(TApplication)
ZOLV_CLASS_IMPL(TApplicationEvents)

TApplication* Application = new TApplication; // lives to process exit

namespace vcl {

std::string ExceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && d ? d : mangled;
    std::free(d);
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
}

ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display) {
    std::lock_guard<std::mutex> g(g_displayLock);
    std::swap(Display(), display);
    return display;
}

ModalResponder SetModalResponder(ModalResponder responder) {
    std::lock_guard<std::mutex> g(g_responderLock);
    std::swap(Responder(), responder);
    return responder;
}

std::optional<Integer> AskModalResponder(const ModalRequest& request) {
    ModalResponder r;
    {
        std::lock_guard<std::mutex> g(g_responderLock);
        r = Responder();
    }
    if (!r) return std::nullopt;
    return r(request);
}

} // namespace vcl

TApplication::TApplication(TComponent* owner)
    : TComponent(owner), mainThreadId_(GetCurrentThreadId()), icon_(std::make_unique<TIcon>()) {
    // Once, for the global application (a test's own application must not take them over).
    static const bool hooked = [] {
        vcl::ActionHooks hooks;
        hooks.execute = [](TBasicAction* a) { return ::Application && ::Application->ActionEvent(a, true); };
        hooks.update = [](TBasicAction* a) { return ::Application && ::Application->ActionEvent(a, false); };
        hooks.hasExecute = [] {
            if (!::Application) return false;
            if (::Application->OnActionExecute) return true;
            for (TApplicationEvents* e : ::Application->events_)
                if (e->OnActionExecute) return true;
            return false;
        };
        vcl::SetActionHooks(std::move(hooks));
        return true;
    }();
    (void)hooked;
}

TApplication::~TApplication() {
    if (hintManager_ && vcl::HintManager() == hintManager_.get()) vcl::SetHintManager(nullptr);
}

// Made on first use: the global application exists before any window can be made.
THintManager* TApplication::HintManager() {
    if (!hintManager_) {
        hintManager_ = std::make_unique<THintManager>();
        hintManager_->OnHint = TNotifyEvent(this, &TApplication::HintChanged);
        hintManager_->OnShowHint = TShowHintEvent(this, &TApplication::ShowHintEvent);
        vcl::SetHintManager(hintManager_.get());
    }
    return hintManager_.get();
}

void TApplication::CancelHint() {
    if (hintManager_) hintManager_->CancelHint();
}

void TApplication::HintChanged(TObject*) {
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (e->OnHint) e->OnHint(this);
    if (OnHint) OnHint(this);
}

void TApplication::ShowHintEvent(UnicodeString& hintStr, bool& canShow, THintInfo& info) {
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (e->OnShowHint) e->OnShowHint(hintStr, canShow, info);
    if (OnShowHint) OnShowHint(hintStr, canShow, info);
}

bool TApplication::ActionEvent(TBasicAction* action, bool execute) {
    bool handled = false;
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_)) {
        const TActionEvent& ev = execute ? e->OnActionExecute : e->OnActionUpdate;
        if (!handled && ev) ev(action, handled);
    }
    const TActionEvent& ev = execute ? OnActionExecute : OnActionUpdate;
    if (!handled && ev) ev(action, handled);
    return handled;
}

TActionIdleUpdater* TApplication::ActionUpdater() {
    if (!actionUpdater_) {
        actionUpdater_ = std::make_unique<TActionIdleUpdater>([] {
            std::vector<TWinControl*> v;
            for (Integer i = 0; i < Screen->CustomFormCount(); ++i)
                if (TCustomForm* f = Screen->CustomForms(i); f->Visible()) v.push_back(f);
            return v;
        });
        actionUpdater_->SetUpdateDelay(actionUpdateDelay_);
    }
    return actionUpdater_.get();
}

void TApplication::SetActionUpdateDelay(Integer ms) {
    actionUpdateDelay_ = ms;
    if (actionUpdater_) actionUpdater_->SetUpdateDelay(ms);
}

void TApplication::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::SetMainForm(TCustomForm* form) {
    if (mainForm_ == form) return;
    if (mainForm_) mainForm_->RemoveFreeNotification(this);
    mainForm_ = form;
    if (form) form->FreeNotification(this);
}

void TApplication::SetTitle(const UnicodeString& title) {
    title_ = title;
}

HWND TApplication::MainFormHandle() const {
    if (!mainForm_) return mainHandle_.load();
    auto* form = const_cast<TCustomForm*>(mainForm_);
    if (form->HandleAllocated()) return form->Handle();
    // As the form's Handle does: a main form never shown (a player starting hidden in the tray)
    // gets its window, hidden, so that what is posted to it arrives. Only its own thread makes
    // windows, and never a form on its way out.
    if (GetCurrentThreadId() != MainThreadID() || form->ComponentState().Contains(csDestroying))
        return mainHandle_.load();
    return form->Handle();
}

void TApplication::HookMainWindow(const TWindowHook& hook) {
    windowHooks_.push_back(hook);
}

void TApplication::UnhookMainWindow(const TWindowHook& hook) {
    rtl::RemoveFirstHandler(windowHooks_, hook);
}

bool TApplication::CallMainWindowHooks(TMessage& message) {
    // On a copy: a hook may hook or unhook while it runs; one unhooked meanwhile is skipped.
    const std::vector<TWindowHook> hooks = windowHooks_;
    for (const TWindowHook& hook : hooks) {
        if (std::find(windowHooks_.begin(), windowHooks_.end(), hook) == windowHooks_.end()) continue;
        if (hook(message)) return true;
    }
    return false;
}

void TApplication::Run() {
    if (mainForm_ && showMainForm_) {
        if (mainForm_->WindowState() == wsMinimized) Minimize();
        mainForm_->SetVisible(true);
    }
    while (!Terminated()) {
        try {
            HandleMessage();
        } catch (...) {
            HandleException(this);
        }
    }
    // What the user copied outlives the program: the desktop's clipboard manager keeps it.
    win::HandClipboardToManager();
}

void TApplication::HandleMessage() {
    MSG msg;
    if (!ProcessMessage(msg)) Idle();
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (ProcessMessage(msg)) {
    }
}

void TApplication::Terminate() {
    terminated_.store(true);
    if (GetCurrentThreadId() == mainThreadId_)
        PostQuitMessage(0);
    else
        PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
}

bool TApplication::ProcessMessage(MSG& msg) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_TIMER && actionUpdater_ && msg.hwnd == actionUpdater_->Window())
        own_ = true;
    else if (msg.message == WM_TIMER)
        timer_ = true;
    else if (msg.message == WM_PAINT)
        paint_ = true;
    else
        eventful_ = true;
    if (msg.message == WM_QUIT) {
        terminated_.store(true);
        return true;
    }
    if (msg.message == WM_NULL && !msg.hwnd) {
        CheckSynchronize(); // the wake-up of a synchronization request
        return true;
    }
    if (msg.message == CM_RELEASE)
        if (auto* form = dynamic_cast<TCustomForm*>(FindControl(msg.hwnd))) {
            // Freed here rather than inside its own window procedure.
            delete form;
            return true;
        }
    bool handled = false;
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (!handled && e->OnMessage) e->OnMessage(msg, handled);
    if (!handled && OnMessage) OnMessage(msg, handled);
    if (handled) return true;
    HintManager()->ProcessMessage(msg); // sees the message without taking it
    if (hooks_.hintMessage && hooks_.hintMessage(msg)) return true;
    if (IsKeyMsg(msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

bool TApplication::IsKeyMsg(MSG& msg) {
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    // The focused control's CN_ message runs the form's part of the chain first (key preview,
    // the control's popup menus, the form's OnShortCut, menus and action lists), then dialog keys.
    if (vcl::PreTranslateKeyMessage(msg)) return true;
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && !GetCapture()) {
        TWMKey key;
        key.Msg = msg.message;
        key.CharCode = WORD(msg.wParam);
        key.KeyData = LONG(msg.lParam);
        // Keys of windows that are not ours (a foreign embedded window) keep their own meaning.
        HWND wnd = msg.hwnd;
        while (wnd && !FindControl(wnd))
            wnd = GetParent(wnd);
        if (wnd && AppShortCut(key, GetParentForm(FindControl(wnd)))) return true;
    }
    return false;
}

bool TApplication::IsShortCut(TWMKey& message) {
    return AppShortCut(message, nullptr);
}

// `chainForm`: the form whose part of the chain already ran for this key.
bool TApplication::AppShortCut(TWMKey& message, TCustomForm* chainForm) {
    bool handled = false;
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (!handled && e->OnShortCut) e->OnShortCut(message, handled);
    if (!handled && OnShortCut) OnShortCut(message, handled);
    if (handled) return true;
    TCustomForm* active = Screen->ActiveCustomForm();
    if (active && active != chainForm && active->IsShortCut(message)) return true;
    // The main form's shortcuts work from its non-modal companions too, not across a modal form,
    // and not with a key the user types or edits with in a companion's edit (the main form's
    // "R" must not eat the letter typed into a tag editor, nor its Delete remove a playlist entry).
    if (mainForm_ && mainForm_ != active && mainForm_ != chainForm && modalLevel_ == 0 &&
        !KeyForTheFocusedEdit(message) && mainForm_->IsShortCut(message))
        return true;
    return false;
}

void TApplication::Idle() {
    bool done = true;
    try {
        for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
            if (e->OnIdle) e->OnIdle(this, done);
        if (OnIdle) OnIdle(this, done);
        // An animation's step updates quietly; a turn of the updater's own timers alone updates
        // nothing more (they did the work).
        if (eventful_ || (!timer_ && (paint_ || !own_)))
            ActionUpdater()->Idle();
        else if (timer_)
            ActionUpdater()->Idle(true);
        eventful_ = timer_ = paint_ = own_ = false;
        if (hooks_.idleUpdate && hooks_.idleUpdate()) done = false;
    } catch (...) {
        HandleException(this);
    }
    // What other threads handed over may change what the actions show: the next turn updates.
    if (GetCurrentThreadId() == mainThreadId_ && CheckSynchronize()) {
        done = false;
        eventful_ = true;
    }
    if (done && !Terminated()) {
        // Wakes for messages and for synchronization requests alike.
        HANDLE sync = SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, 0, INFINITE, QS_ALLINPUT);
    }
}

namespace {
// The screen's forms as they are now: showing or hiding one reorders the screen's list.
std::vector<TCustomForm*> FormsNow() {
    std::vector<TCustomForm*> v;
    for (Integer i = 0; i < Screen->CustomFormCount(); ++i)
        v.push_back(Screen->CustomForms(i));
    return v;
}
} // namespace

void TApplication::Minimize() {
    for (TCustomForm* f : FormsNow())
        if (f->Visible() && f->HandleAllocated() && !IsIconic(f->Handle()))
            ShowWindow(f->Handle(), SW_MINIMIZE);
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (e->OnMinimize) e->OnMinimize(this);
    if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
    const std::vector<TCustomForm*> forms = FormsNow();
    // Bottom first, so the topmost form ends on top and active.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if ((*it)->Visible() && (*it)->HandleAllocated() && IsIconic((*it)->Handle()))
            ShowWindow((*it)->Handle(), SW_RESTORE);
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (e->OnRestore) e->OnRestore(this);
    if (OnRestore) OnRestore(this);
}

void TApplication::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (!active) CancelHint();
    if (!active && hooks_.deactivated) hooks_.deactivated();
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_)) {
        if (active && e->OnActivate) e->OnActivate(this);
        if (!active && e->OnDeactivate) e->OnDeactivate(this);
    }
    if (active && OnActivate) OnActivate(this);
    if (!active && OnDeactivate) OnDeactivate(this);
}

void TApplication::ModalStarted() {
    ++modalLevel_;
    if (modalLevel_ != 1) return;
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (e->OnModalBegin) e->OnModalBegin(this);
    if (OnModalBegin) OnModalBegin(this);
}

void TApplication::ModalFinished() {
    if (modalLevel_ == 0) return;
    --modalLevel_;
    if (modalLevel_ != 0) return;
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(events_))
        if (e->OnModalEnd) e->OnModalEnd(this);
    if (OnModalEnd) OnModalEnd(this);
}

Integer TApplication::MessageBox(const UnicodeString& text, const UnicodeString& caption, UINT flags) {
    HWND owner = nullptr;
    if (TCustomForm* f = Screen->ActiveCustomForm(); f && f->HandleAllocated())
        owner = f->Handle();
    else if (mainForm_ && mainForm_->HandleAllocated())
        owner = mainForm_->Handle();
    const UnicodeString title = caption.empty() ? title_ : caption;
    return MessageBoxW(owner, text.c_str(), title.empty() ? nullptr : title.c_str(), flags);
}

void TApplication::ShowException(const std::exception& e) {
    if (rtl::IsSilentException(e)) return;
    vcl::ExceptionDisplay d;
    {
        std::lock_guard<std::mutex> g(g_displayLock);
        d = Display();
    }
    if (d) {
        d(e);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", vcl::ExceptionClassName(e).c_str(), e.what());
    if (GetCurrentThreadId() != mainThreadId_) return; // message boxes belong to the main thread
    UnicodeString text = rtl::Utf8ToUtf16(e.what());
    if (text.empty()) text = rtl::Utf8ToUtf16(vcl::ExceptionClassName(e));
    if (!text.empty() && text.back() > u'.') text += u'.';
    MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(TObject* sender) {
    auto ep = std::current_exception();
    if (!ep) return;
    auto show = [&](const std::exception& e) {
        for (TApplicationEvents* ae : std::vector<TApplicationEvents*>(events_))
            if (ae->OnException) return ae->OnException(sender, e);
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    };
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        if (rtl::IsSilentException(e)) return;
        show(e);
    } catch (...) {
        std::runtime_error unknown("Unknown exception");
        show(unknown);
    }
}

// ---- TApplicationEvents ----

TApplicationEvents::TApplicationEvents(TComponent* owner) : TComponent(owner) {
    Application->events_.push_back(this);
}

TApplicationEvents::~TApplicationEvents() {
    auto& v = Application->events_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
