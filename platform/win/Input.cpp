// The input queue and its routing, focus, activation, capture, key state and translation,
// TrackMouseEvent. Threading story: see WinInput.h; records
// reach a thread's input queue from any thread (QueueInput), everything else runs on the
// calling thread with its thread-local input state.

#include "platform/win/WindowTable.h"

#include "platform/win/WinScroll.h"

#include "platform/rtl/Ticks.h"
#include "platform/win/Clock.h"
#include "platform/win/Keyboard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace win {

namespace {

constexpr std::size_t kMaxInput = 4096; // a stalled thread drops what is beyond

// One thread's view of focus, activation, capture and keys. It advances as records are taken from
// the queue, not when they arrive, so it matches the messages the thread has seen.
struct InputState {
    HWND focus = nullptr, active = nullptr, capture = nullptr;
    // The windows active before, the latest last: where activation goes back to.
    std::vector<HWND> activeBefore;
    bool appActive = false;
    // Indexed by virtual key: 0x80 means down, bit 0 is the toggle state. TakeInput replaces the
    // whole array when it removes a record.
    BYTE keys[256] = {};
    // The last button press, for double clicks.
    HWND clickHwnd = nullptr;
    // Holds the plain button-down message even after a double click, so the next press can be
    // compared with it.
    UINT clickMsg = 0;
    DWORD clickTime = 0;
    POINT clickPt{};
    bool clickWasDouble = false;
    // TrackMouseEvent.
    HWND track = nullptr;
    // Only TME_HOVER and TME_LEAVE are kept here; `track` is cleared once the last of them has
    // been served or cancelled.
    DWORD trackFlags = 0;
    UINT hoverMs = 0;
    RECT hoverRect{};
    // 0 while no hover is being timed, otherwise the clock's milliseconds at which the rest began.
    std::uint64_t hoverStart = 0;
    bool trackNonClient = false;
    // The last message taken, and the last key with the text its layout gave.
    POINT msgPos{};
    // TranslateMessage compares its argument with this to know whether lastText and lastDead
    // belong to it.
    MSG lastKey{};
    char32_t lastText = 0;
    bool lastDead = false;
    // A dead key's accent waiting for the next character; 0 when there is none.
    char16_t pendingDead = 0;
};
// Being per thread, this must be read and changed on the thread that owns the window;
// SetForegroundWindow goes through RunOnOwner for that reason.
thread_local InputState t_in;
// Shared with QueueInput, which runs on any thread and cannot see the thread-local state; keys and
// wheel go to this window's thread.
std::atomic<HWND> g_foreground{nullptr};
// The copy of the latest capture that QueueInput uses to send mouse records to the capturing
// thread, wherever the pointer is.
std::atomic<HWND> g_capture{nullptr};
// The thread that got the last mouse record, so that it can be told when the pointer moves on to
// another thread's window.
std::atomic<DWORD> g_lastMouseTid{0};
// A count rather than a flag, so drags may overlap; mouse and wheel records are discarded while it
// is above zero.
std::atomic<int> g_pointerDrags{0};
std::atomic<DWORD> g_lastInputTick{GetTickCount()};

// Wheel records are left out because they follow the focus, not the pointer's position.
bool IsMouse(InputKind k) {
    return k == InputKind::MouseMove || k == InputKind::ButtonDown || k == InputKind::ButtonUp ||
           k == InputKind::PointerLeft;
}

UINT QueueBits(InputKind k) {
    switch (k) {
    case InputKind::KeyDown:
    case InputKind::KeyUp:
        return QS_KEY;
    case InputKind::ButtonDown:
    case InputKind::ButtonUp:
    case InputKind::Wheel:
    case InputKind::HWheel:
        return QS_MOUSEBUTTON;
    default:
        return QS_MOUSEMOVE;
    }
}

WPARAM MouseKeys(const BYTE* k) {
    WPARAM r = 0;
    if (k[VK_LBUTTON] & 0x80) r |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) r |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) r |= MK_MBUTTON;
    if (k[VK_XBUTTON1] & 0x80) r |= MK_XBUTTON1;
    if (k[VK_XBUTTON2] & 0x80) r |= MK_XBUTTON2;
    if (k[VK_SHIFT] & 0x80) r |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) r |= MK_CONTROL;
    return r;
}

// The key state after a key or button event: generic and sided keys, toggles on each press.
void ApplyKey(BYTE* k, UINT vk, bool down) {
    auto set = [&](UINT v) {
        // The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it
        // alone. From 0x00 a press gives 0x81, a repeat 0x81, the release 0x01 and the next press
        // 0x80.
        if (down && !(k[v] & 0x80)) k[v] ^= 1;
        k[v] = BYTE(down ? (k[v] | 0x80) : (k[v] & ~0x80));
    };
    set(vk);
    // Sided keys also set the generic one. An event that names only the generic key is booked on
    // the left side.
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        set(VK_SHIFT);
        break;
    case VK_LCONTROL:
    case VK_RCONTROL:
        set(VK_CONTROL);
        break;
    case VK_LMENU:
    case VK_RMENU:
        set(VK_MENU);
        break;
    case VK_SHIFT:
        set(VK_LSHIFT);
        break;
    case VK_CONTROL:
        set(VK_LCONTROL);
        break;
    case VK_MENU:
        set(VK_LMENU);
        break;
    default:
        break;
    }
}

// 0 stands for a handle without a record, which callers treat as "no thread".
DWORD ThreadOf(HWND h) {
    auto w = FindWindowRecord(h);
    return w ? w->tid : 0;
}

// The top-level window of this process under a screen point, by geometry only (lock held).
Window* TopLevelAtLocked(POINT pt) {
    // The list is in z-order from the top, so the first window that takes the point wins. Windows
    // both layered and transparent let the mouse through.
    for (Window* w : T().topLevel) {
        if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
        if ((w->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            continue;
        if (TakesPointLocked(*w, pt)) return w;
    }
    return nullptr;
}

void Push(const std::shared_ptr<ThreadQueue>& q, const InputEvent& e) {
    if (!q) return;
    {
        // `dead` is tested under the same lock as the insertion, so nothing is added to a queue
        // already marked as ended.
        std::lock_guard<std::mutex> g(q->lock);
        if (q->dead) return;
        // Only a move directly behind another move replaces it. A move after a click stays a
        // record of its own, so the order of moves and clicks is kept.
        if (e.kind == InputKind::MouseMove && !q->input.empty() &&
            q->input.back().kind == InputKind::MouseMove)
            q->input.back() = e; // moves coalesce
        else if (q->input.size() < kMaxInput)
            q->input.push_back(e);
        q->changeBits |= QueueBits(e.kind);
    }
    // Woken after the lock is released, so the woken thread does not run straight into it.
    q->Wake();
}

HWND RootOf(HWND h) {
    return h ? GetAncestor(h, GA_ROOT) : nullptr;
}

// Children, message-only, dying, disabled and WS_EX_NOACTIVATE windows are refused, as are windows
// of other threads, whose input state cannot be reached from here.
bool CanActivate(HWND h) {
    auto w = FindWindowRecord(h);
    if (!w || !IsOwnThread(*w)) return false;
    std::lock_guard<std::mutex> g(T().lock);
    return !w->parentRec && !w->messageOnly && !w->destroying && !(w->style & WS_DISABLED) &&
           !(w->exStyle & WS_EX_NOACTIVATE);
}

void BroadcastActivateApp(bool active) {
    // Works on a list of handles and looks each one up again, since a WM_ACTIVATEAPP handler may
    // destroy windows further down the list.
    for (HWND h : LocalTopLevelWindows()) {
        auto w = FindWindowRecord(h);
        if (w && IsOwnThread(*w)) SendMessageW(h, WM_ACTIVATEAPP, active ? 1 : 0, 0);
    }
}

HWND DoSetFocus(HWND hwnd);

// Makes `hwnd` (a top-level window of this thread, or null) the active window.
HWND DoSetActive(HWND hwnd, WORD how, bool tellNative) {
    // Returns the window active before. Null means either a refusal or that nothing was active, so
    // callers who must know compare t_in.active afterwards.
    const HWND prev = t_in.active;
    if (prev == hwnd) return prev;
    if (hwnd && !CanActivate(hwnd)) return nullptr;
    // Set before any message goes out, so handlers that ask for the active window already get the
    // new one.
    t_in.active = hwnd;
    if (hwnd) {
        auto& before = t_in.activeBefore;
        // Each window is in the history once: it moves to the end, and destroyed windows are
        // dropped. The oldest goes when 64 are reached.
        std::erase_if(before, [&](HWND h) { return h == hwnd || !IsWindow(h); });
        if (before.size() >= 64) before.erase(before.begin());
        before.push_back(hwnd);
    }
    if (hwnd) {
        // The active window comes to the top of its band, without WINDOWPOS messages.
        auto w = FindWindowRecord(hwnd);
        std::shared_ptr<WindowBackend> be;
        RECT r{};
        StackPlace place;
        {
            std::lock_guard<std::mutex> g(T().lock);
            // The geometry is copied while the table is locked, and the back end is called after
            // the lock is gone.
            if (RestackLocked(*w, HWND_TOP, true) && w->native) {
                be = w->nativeBackend;
                r = ScreenRectLocked(*w);
                place = NativePlaceLocked(*w);
            }
        }
        if (be) be->Configure(hwnd, r, place);
        // tellNative is false when the back end itself reported the change; asking it to activate
        // the window again would echo its own event.
        if (tellNative && w->nativeBackend) w->nativeBackend->Activate(hwnd, DWORD(GetClock().NowMs()));
    }
    // The old window hears of its deactivation before the new one hears of its activation. Each
    // handler may destroy windows, hence the IsWindow checks.
    if (prev && IsWindow(prev)) {
        SendMessageW(prev, WM_NCACTIVATE, 0, reinterpret_cast<LPARAM>(hwnd));
        SendMessageW(prev, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, WORD(IsIconic(prev))),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // WM_ACTIVATEAPP goes out only when the thread passes between having no active window and
    // having one, not when activation moves between two of its windows.
    if (bool(hwnd) != t_in.appActive) {
        t_in.appActive = hwnd != nullptr;
        BroadcastActivateApp(t_in.appActive);
    }
    if (!hwnd) {
        // The foreground is cleared only if it is still this thread's window; another thread may
        // have taken it by now.
        if (g_foreground.load() == prev) g_foreground.store(nullptr);
        if (t_in.focus) DoSetFocus(nullptr);
        return prev;
    }
    g_foreground.store(hwnd);
    if (IsWindow(hwnd)) {
        SendMessageW(hwnd, WM_NCACTIVATE, 1, reinterpret_cast<LPARAM>(prev));
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, WORD(IsIconic(hwnd))),
                     reinterpret_cast<LPARAM>(prev));
    }
    // The WM_ACTIVATE handler may have set the focus or moved activation on. The window gets the
    // focus itself only if it is still active and the focus is not inside it; a minimized window
    // gets none.
    if (t_in.active == hwnd && (!t_in.focus || RootOf(t_in.focus) != hwnd))
        DoSetFocus(IsIconic(hwnd) ? nullptr : hwnd);
    return prev;
}

HWND DoSetFocus(HWND hwnd) {
    const HWND prev = t_in.focus;
    if (prev == hwnd) return prev;
    if (hwnd) {
        // Focus may only be inside the active window, so the root is activated first. If that is
        // refused, or a handler activates something else, the focus is not moved to hwnd.
        const HWND root = RootOf(hwnd);
        if (root != t_in.active) DoSetActive(root, WA_ACTIVE, true);
        if (t_in.active != root) return nullptr;
    }
    const HWND before = t_in.focus; // activation may have moved it
    // Stored before WM_KILLFOCUS, whose handler may call SetFocus again; WM_SETFOCUS is then sent
    // only if hwnd still has the focus.
    t_in.focus = hwnd;
    if (before && IsWindow(before)) SendMessageW(before, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && t_in.focus == hwnd && IsWindow(hwnd))
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(before), 0);
    // The focus at entry is returned, though WM_SETFOCUS names the window that had it after
    // activation.
    return prev;
}

// Another window of this thread takes activation from one that goes away: its owner, else the
// one active before it, else the next visible one in z-order.
void ActivateAnother(HWND leaving) {
    HWND next = nullptr;
    {
        std::lock_guard<std::mutex> g(T().lock);
        Window* w = FindLocked(leaving);
        Window* o = w ? FindLocked(w->owner) : nullptr;
        // Asks the same as CanActivate, plus visibility, and works on records because the table
        // lock is already held here.
        auto ok = [&](Window* c) {
            return c && c != w && c->tid == GetCurrentThreadId() && (c->style & WS_VISIBLE) &&
                   !(c->style & WS_DISABLED) && !c->destroying && !(c->exStyle & WS_EX_NOACTIVATE) &&
                   !c->parentRec && !c->messageOnly;
        };
        if (ok(o)) next = o->hwnd;
        // Walked from the newest entry back. Handles without a record are skipped, since the list
        // may name destroyed windows.
        const auto& before = t_in.activeBefore;
        for (auto it = before.rbegin(); !next && it != before.rend(); ++it)
            if (Window* c = FindLocked(*it); ok(c)) next = c->hwnd;
        // Tool windows are passed over only in this last search; as owner or earlier active window
        // they are accepted.
        for (Window* c : T().topLevel)
            if (!next && ok(c) && !(c->exStyle & WS_EX_TOOLWINDOW)) next = c->hwnd;
    }
    // Called without the table lock, as activation sends messages. With no candidate `next` is
    // null and the thread ends up inactive.
    DoSetActive(next, WA_ACTIVE, true);
}

HWND DoSetCapture(HWND hwnd) {
    const HWND prev = t_in.capture;
    // Both the thread's and the shared capture are set before WM_CAPTURECHANGED, so the handler
    // sees the new state and new mouse records already go to the right thread.
    t_in.capture = hwnd;
    g_capture.store(hwnd);
    auto be = GetWindowBackend();
    if (hwnd)
        be->Grab(RootOf(hwnd), GrabKind::Pointer);
    else
        be->Ungrab(GrabKind::Pointer);
    // Capturing the same window again sends it no WM_CAPTURECHANGED.
    if (prev && prev != hwnd && IsWindow(prev))
        SendMessageW(prev, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return prev;
}

// What Route worked out for one record. Nothing in it takes effect until TakeInput removes the
// record or discards it.
struct Routed {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The hit-test code: HTCLIENT selects client messages and client coordinates, any other value
    // the non-client ones.
    LRESULT hit = HTCLIENT;
    // When set, the other fields describe no message; TakeInput passes the raw record on to that
    // thread.
    DWORD otherThread = 0; // the record belongs to another thread's queue
    bool drop = false;
    bool isDouble = false;
    HWND enabledPopup = nullptr; // a click on a disabled owner activates it
    // The key state as it will be after this event. It is copied to t_in.keys only when the record
    // leaves the queue, so peeking does not press a key.
    BYTE keys[256];
};

UINT ButtonMessage(MouseButton b, bool down, bool client) {
    UINT base;
    switch (b) {
    case MouseButton::Left:
        base = client ? WM_LBUTTONDOWN : WM_NCLBUTTONDOWN;
        break;
    case MouseButton::Right:
        base = client ? WM_RBUTTONDOWN : WM_NCRBUTTONDOWN;
        break;
    case MouseButton::Middle:
        base = client ? WM_MBUTTONDOWN : WM_NCMBUTTONDOWN;
        break;
    default:
        base = client ? WM_XBUTTONDOWN : 0x00AB;
        break; // WM_NCXBUTTONDOWN
    }
    // Relies on the numbering of the button messages: up is down + 1 and double click is down + 2,
    // as 0x0201, 0x0202 and 0x0203 for the left button.
    return down ? base : base + 1;
}

LPARAM ClientPoint(HWND h, POINT pt) {
    ScreenToClient(h, &pt);
    // Coordinates may be negative, as under capture, and must be read back as signed words: client
    // point (-10, -10) packs as 0xFFF6FFF6.
    return MAKELPARAM(WORD(pt.x), WORD(pt.y));
}

// Finds who takes a mouse event at its point (asks this thread's windows WM_NCHITTEST).
void RouteMouse(const InputEvent& e, Routed* r) {
    // The capturing window gets the event without a hit test, as a client message even when the
    // pointer is outside it.
    if (t_in.capture && IsWindow(t_in.capture)) {
        r->hwnd = t_in.capture;
        r->hit = HTCLIENT;
        return;
    }
    struct Candidate {
        HWND hwnd;
        DWORD tid;
        bool disabled;
        bool top;
    };
    // Candidates are collected under the table lock and asked after it is released, because
    // WM_NCHITTEST runs window procedures that may need the table.
    std::vector<Candidate> list;
    {
        std::lock_guard<std::mutex> g(T().lock);
        // As WindowFromPoint, but keeping disabled top-level windows: they swallow the click.
        std::function<void(const std::vector<Window*>&)> walk = [&](const std::vector<Window*>& sib) {
            for (Window* c : sib) {
                if (!(c->style & WS_VISIBLE)) continue;
                if (!c->parentRec &&
                    (c->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
                    continue;
                if (!TakesPointLocked(*c, e.screen)) continue;
                // Children are searched only if the point is in the client area of a window
                // neither minimized nor disabled. They enter the list before their parent, so the
                // deepest window is asked first.
                if (!(c->style & (WS_MINIMIZE | WS_DISABLED))) {
                    const POINT o = ClientOriginLocked(*c);
                    if (e.screen.x >= o.x && e.screen.y >= o.y &&
                        e.screen.x < o.x + c->client.right - c->client.left &&
                        e.screen.y < o.y + c->client.bottom - c->client.top)
                        walk(c->children);
                }
                const bool disabled = (c->style & WS_DISABLED) != 0;
                // A disabled child is left out, so the click falls to what is behind it or to its
                // parent. A disabled top-level window stays in and stops the search below.
                if (!disabled || !c->parentRec) list.push_back({c->hwnd, c->tid, disabled, !c->parentRec});
            }
        };
        walk(T().topLevel);
    }
    for (const Candidate& c : list) {
        // Clicks on a disabled owner go nowhere, but its enabled popup, such as a modal dialog, is
        // remembered so that TakeInput can activate it.
        if (c.disabled) {
            r->drop = true;
            r->enabledPopup = GetWindow(c.hwnd, GW_ENABLEDPOPUP);
            return;
        }
        // Another thread's window cannot be asked here; that thread routes the record again with
        // its own state.
        if (c.tid != GetCurrentThreadId()) {
            r->otherThread = c.tid;
            return;
        }
        const LRESULT hit =
            SendMessageW(c.hwnd, WM_NCHITTEST, 0, MAKELPARAM(WORD(e.screen.x), WORD(e.screen.y)));
        // HTTRANSPARENT passes the event to the next candidate, which may be a sibling behind or
        // the parent.
        if (hit == HTTRANSPARENT) continue;
        if (hit == HTNOWHERE || hit == HTERROR) {
            r->drop = true;
            return;
        }
        r->hwnd = c.hwnd;
        r->hit = hit;
        return;
    }
    r->drop = true;
}

Routed Route(const InputEvent& e) {
    Routed r;
    // Route works on this copy and leaves t_in unchanged, because a record that is only peeked
    // stays queued and is routed again later.
    std::memcpy(r.keys, t_in.keys, sizeof r.keys);
    switch (e.kind) {
    case InputKind::KeyDown:
    case InputKind::KeyUp: {
        const bool down = e.kind == InputKind::KeyDown;
        const UINT vk = GenericVk(e.vk);
        // Read from the state before the event; it becomes bit 30 of lParam, which is how a repeat
        // differs from a first press.
        const bool wasDown = (t_in.keys[e.vk] & 0x80) != 0;
        ApplyKey(r.keys, e.vk, down);
        r.hwnd = t_in.focus && IsWindow(t_in.focus) ? t_in.focus : t_in.active;
        // With nothing focused or active here the key still came to one of our windows: one that
        // grabbed the keyboard (a menu opened from the tray while every window is hidden).
        if ((!r.hwnd || !IsWindow(r.hwnd)) && e.hwnd && IsWindow(e.hwnd) &&
            ThreadOf(e.hwnd) == GetCurrentThreadId())
            r.hwnd = e.hwnd;
        if (!r.hwnd || !IsWindow(r.hwnd)) {
            r.drop = true;
            return r;
        }
        const bool alt = (r.keys[VK_MENU] & 0x80) != 0, ctrl = (r.keys[VK_CONTROL] & 0x80) != 0;
        // Alt without Ctrl, F10 and keys while nothing has the focus are system keys.
        const bool sys = (alt && !ctrl) || vk == VK_F10 || (vk == VK_MENU && !down) || r.hwnd != t_in.focus;
        // Releasing Alt has to be named apart, since r.keys already shows Alt as up at that point.
        // Alt+F4 arrives as WM_SYSKEYDOWN, while AltGr, seen as Ctrl+Alt, stays an ordinary key.
        r.msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        bool ext = e.extended;
        // A record without a scan code gets one from the virtual key, and the lookup may set the
        // extended flag too.
        UINT scan = e.scanCode ? e.scanCode : ScanCodeOf(e.vk, &ext);
        r.wParam = vk;
        // Repeat count 1, scan code in bits 16-23, extended 24, Alt 29, was down 30, release 31.
        // Scan code 0x4D of an extended key gives 0x014D0001 when first pressed and 0xC14D0001
        // when released.
        r.lParam = LPARAM(DWORD(1 | ((scan & 0xFF) << 16) | (ext ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) |
                                (wasDown ? 1u << 30 : 0) | (down ? 0 : 1u << 31)));
        return r;
    }
    case InputKind::Wheel:
    case InputKind::HWheel: {
        // The wheel follows the focus, or the active window without one, not the window under the
        // pointer; the position is still passed in screen coordinates.
        r.hwnd = t_in.focus && IsWindow(t_in.focus) ? t_in.focus : t_in.active;
        if (!r.hwnd) {
            r.drop = true;
            return r;
        }
        r.msg = e.kind == InputKind::Wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
        r.wParam = MAKEWPARAM(WORD(MouseKeys(r.keys)), WORD(short(e.wheelDelta)));
        r.lParam = MAKELPARAM(WORD(e.screen.x), WORD(e.screen.y));
        return r;
    }
    case InputKind::PointerLeft:
        r.drop = true;
        return r;
    default:
        break;
    }
    // Applied before MouseKeys reads the array, so WM_LBUTTONDOWN carries MK_LBUTTON and
    // WM_LBUTTONUP does not.
    if (e.kind != InputKind::MouseMove) ApplyKey(r.keys, ButtonVk(e.button), e.kind == InputKind::ButtonDown);
    RouteMouse(e, &r);
    if (r.drop || r.otherThread) return r;
    const bool client = r.hit == HTCLIENT;
    if (e.kind == InputKind::MouseMove) {
        r.msg = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
    } else {
        r.msg = ButtonMessage(e.button, e.kind == InputKind::ButtonDown, client);
        if (e.kind == InputKind::ButtonDown) {
            // A second press of the same button on the same window soon enough and close enough.
            const DesktopSettings s = CurrentSettings();
            auto w = FindWindowRecord(r.hwnd);
            const bool dblClass = !client || (w && w->cls && (w->cls->info.style & CS_DBLCLKS));
            r.isDouble = dblClass && !t_in.clickWasDouble && t_in.clickHwnd == r.hwnd &&
                         t_in.clickMsg == r.msg && e.time - t_in.clickTime <= s.doubleClickMs &&
                         std::abs(e.screen.x - t_in.clickPt.x) <= s.doubleClickCx / 2 &&
                         std::abs(e.screen.y - t_in.clickPt.y) <= s.doubleClickCy / 2;
            // clickWasDouble keeps a third quick press from being another double click. The
            // distance is half the setting each way: a width of 4 allows 2 pixels. Client clicks
            // also need CS_DBLCLKS on the class, non-client ones do not.
            if (r.isDouble) r.msg += 2;
        }
    }
    if (client) {
        r.wParam = MouseKeys(r.keys);
        // The high word tells the two extra buttons apart, 1 for X1 and 2 for X2, since they share
        // one message.
        if (e.button == MouseButton::X1 || e.button == MouseButton::X2)
            r.wParam |= WPARAM(e.button == MouseButton::X1 ? 1 : 2) << 16;
        r.lParam = ClientPoint(r.hwnd, e.screen);
    } else {
        // Non-client messages carry the hit code and screen coordinates instead of key flags and
        // client coordinates.
        r.wParam = WPARAM(r.hit);
        r.lParam = MAKELPARAM(WORD(e.screen.x), WORD(e.screen.y));
    }
    return r;
}

void PostLeave(HWND h, bool nonClient) {
    PostMessageW(h, nonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

// Ends tracking when the pointer left the tracked window (or its client area).
void CheckLeave(HWND now, bool client) {
    if (!t_in.track || !(t_in.trackFlags & TME_LEAVE)) return;
    // Still in the tracked part: `client` is the opposite of trackNonClient there. Moving from
    // client area to caption inside the same window therefore counts as leaving.
    if (now == t_in.track && client != t_in.trackNonClient) return;
    const HWND h = t_in.track;
    const bool nc = t_in.trackNonClient;
    // Cleared before posting, so a leave is reported once; a hover requested along with it ends
    // too.
    t_in.track = nullptr;
    t_in.trackFlags = 0;
    if (IsWindow(h)) PostLeave(h, nc);
}

// What a taken mouse message does before it is handed out: leave tracking, hover restart,
// WM_SETCURSOR, click activation (true: the message is eaten).
bool CommitMouse(const InputEvent& e, const Routed& r) {
    const bool client = r.hit == HTCLIENT;
    CheckLeave(r.hwnd, client);
    if (t_in.track && (t_in.trackFlags & TME_HOVER)) {
        const RECT& hr = t_in.hoverRect;
        // The right and bottom edges are exclusive. Movement inside the rectangle lets the hover
        // time run on; stepping out centres a new rectangle on the pointer and starts the time
        // again.
        if (e.screen.x < hr.left || e.screen.x >= hr.right || e.screen.y < hr.top ||
            e.screen.y >= hr.bottom) {
            const DesktopSettings s = CurrentSettings();
            t_in.hoverRect = RECT{e.screen.x - s.hoverCx / 2, e.screen.y - s.hoverCy / 2,
                                  e.screen.x + s.hoverCx / 2 + 1, e.screen.y + s.hoverCy / 2 + 1};
            t_in.hoverStart = GetClock().NowMs();
            auto q = CurrentQueue();
            // The queue keeps its own copy of the deadline under its lock, so it must move
            // together with hoverStart.
            std::lock_guard<std::mutex> g(q->lock);
            q->hoverDue = t_in.hoverStart + t_in.hoverMs;
        }
    }
    bool eaten = false;
    if (e.kind == InputKind::ButtonDown && !t_in.capture) {
        const HWND root = RootOf(r.hwnd);
        if (root && root != t_in.active) {
            // The window under the pointer decides whether the click activates its root. While a
            // window has the capture this is not asked, and clicks then activate nothing.
            const LRESULT ma = SendMessageW(r.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                                            MAKELPARAM(WORD(r.hit), WORD(r.msg)));
            if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) DoSetActive(root, WA_CLICKACTIVE, true);
            // The two "eat" answers drop the click whether or not activation happened.
            eaten = ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT;
        }
    }
    // Sent after activation, whose handlers may have destroyed the window or taken the capture, so
    // both are tested again.
    if (!t_in.capture && IsWindow(r.hwnd))
        SendMessageW(r.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(r.hwnd),
                     MAKELPARAM(WORD(r.hit), WORD(r.msg)));
    if (e.kind == InputKind::ButtonDown) {
        t_in.clickWasDouble = r.isDouble;
        t_in.clickHwnd = r.hwnd;
        // A double click is stored as its plain press, 0x0203 as 0x0201, to match how Route
        // compares.
        t_in.clickMsg = r.isDouble ? r.msg - 2 : r.msg;
        t_in.clickTime = e.time;
        t_in.clickPt = e.screen;
    }
    // A window destroyed by one of the handlers above can no longer receive the message, so it
    // counts as eaten.
    return eaten || !IsWindow(r.hwnd);
}

MSG MakeMsg(const InputEvent& e, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m;
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = e.time;
    m.pt = e.screen;
    return m;
}

} // namespace

void QueueInput(const InputEvent& e) {
    // The idle time read by GetLastInputInfo restarts here, before routing, so discarded records
    // count as well.
    if (e.kind != InputKind::PointerLeft) g_lastInputTick.store(GetTickCount());
    DWORD tid = 0;
    const bool wheel = e.kind == InputKind::Wheel || e.kind == InputKind::HWheel;
    // Keys still pass during a pointer drag; only mouse and wheel records are held back, for every
    // thread.
    if ((IsMouse(e.kind) || wheel) && g_pointerDrags.load() > 0) return;
    if (IsMouse(e.kind)) {
        // The capturing thread comes first, then the thread of the window at the point, then that
        // of the window the event came with. The last covers points where no window here takes the
        // mouse.
        if (HWND cap = g_capture.load()) tid = ThreadOf(cap);
        if (!tid && e.kind != InputKind::PointerLeft) {
            std::lock_guard<std::mutex> g(T().lock);
            if (Window* w = TopLevelAtLocked(e.screen)) tid = w->tid;
        }
        if (!tid && e.hwnd) tid = ThreadOf(e.hwnd);
        // The thread the pointer was over hears that it left.
        const DWORD last = g_lastMouseTid.exchange(tid);
        // When a move goes from a window of thread A to one of thread B, A gets a PointerLeft
        // record and B the move. A can then send the WM_MOUSELEAVE that it would otherwise never
        // notice.
        if (last && last != tid) {
            InputEvent left = e;
            left.kind = InputKind::PointerLeft;
            Push(QueueOfThread(last), left);
        }
        if (!tid || e.kind == InputKind::PointerLeft) return;
    } else {
        // Keys and wheel go to the foreground window's thread, then to that of the window they
        // came with, and at last to the main thread.
        tid = ThreadOf(g_foreground.load());
        if (!tid && e.hwnd) tid = ThreadOf(e.hwnd);
        if (!tid) tid = MainThreadID;
    }
    Push(QueueOfThread(tid), e);
}

void NativeFocusChanged(HWND hwnd, bool gained, DWORD) {
    if (gained) {
        // The desktop has already moved the focus, so DoSetActive is told not to ask the back end
        // for it.
        if (t_in.active != hwnd) DoSetActive(hwnd, WA_ACTIVE, false);
    } else if (t_in.active == hwnd) {
        // Losing focus counts only for the window still active. A loss that arrives after another
        // window of this thread was activated changes nothing.
        DoSetActive(nullptr, WA_INACTIVE, false);
    }
}

bool TakeInput(ThreadQueue& q, MSG* out, const std::function<bool(HWND, UINT)>& accepts, UINT remove) {
    // Hover: the pointer rested long enough.
    if (t_in.track && (t_in.trackFlags & TME_HOVER) && t_in.hoverStart &&
        GetClock().NowMs() >= t_in.hoverStart + t_in.hoverMs && accepts(t_in.track, WM_MOUSEHOVER)) {
        InputEvent e;
        e.screen = t_in.msgPos;
        e.time = DWORD(GetClock().NowMs());
        const bool nc = t_in.trackNonClient;
        *out = MakeMsg(
            e, t_in.track, nc ? WM_NCMOUSEHOVER : WM_MOUSEHOVER, nc ? WPARAM(HTCLIENT) : MouseKeys(t_in.keys),
            nc ? MAKELPARAM(WORD(e.screen.x), WORD(e.screen.y)) : ClientPoint(t_in.track, e.screen));
        // Only looking at the hover message leaves it due, so the next call finds it again.
        if (remove & PM_REMOVE) {
            t_in.trackFlags &= ~TME_HOVER;
            t_in.hoverStart = 0;
            // A leave request made together with the hover keeps the window tracked.
            if (!t_in.trackFlags) t_in.track = nullptr;
            std::lock_guard<std::mutex> g(q.lock);
            q.hoverDue = 0;
        }
        return true;
    }
    for (;;) {
        InputEvent e;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.input.empty()) return false;
            // Copied, not removed: routing sends messages, which must not happen under q.lock, and
            // a record that is refused or only peeked has to stay at the front.
            e = q.input.front();
        }
        auto pop = [&] {
            std::lock_guard<std::mutex> g(q.lock);
            // Emptiness is tested again because window procedures run between the copy and this
            // call and may take input themselves.
            if (!q.input.empty()) q.input.pop_front();
        };
        // This record becomes a message only for a window that asked for TME_LEAVE and passes the
        // caller's filter; otherwise it is discarded.
        if (e.kind == InputKind::PointerLeft) {
            if (t_in.track && (t_in.trackFlags & TME_LEAVE) && accepts(t_in.track, WM_MOUSELEAVE)) {
                *out = MakeMsg(e, t_in.track, t_in.trackNonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
                if (!(remove & PM_REMOVE)) return true;
                pop();
                t_in.track = nullptr;
                t_in.trackFlags = 0;
                return true;
            }
            pop();
            continue;
        }
        Routed r = Route(e);
        if (r.otherThread) {
            pop();
            // The record goes over unchanged, and the receiving thread does its own hit test and
            // key-state update.
            Push(QueueOfThread(r.otherThread), e);
            continue;
        }
        if (r.drop) {
            pop();
            // A discarded event still updates the keys; otherwise a button released where no
            // window takes it would stay down for this thread.
            std::memcpy(t_in.keys, r.keys, sizeof r.keys);
            if (e.kind == InputKind::ButtonDown && r.enabledPopup)
                DoSetActive(r.enabledPopup, WA_CLICKACTIVE, true);
            // No window of this thread is under the pointer now, so a tracked window has been
            // left.
            if (IsMouse(e.kind)) CheckLeave(nullptr, false);
            continue;
        }
        // The search ends at the first record the filter refuses. It stays in front and later ones
        // are not handed out before it, which keeps input in order.
        if (!accepts(r.hwnd, r.msg)) return false;
        *out = MakeMsg(e, r.hwnd, r.msg, r.wParam, r.lParam);
        if (!(remove & PM_REMOVE)) return true;
        pop();
        // Committed before the message is returned, so GetKeyState in its handler shows the state
        // at this event, not the current one.
        std::memcpy(t_in.keys, r.keys, sizeof r.keys);
        t_in.msgPos = e.screen;
        if (e.kind == InputKind::KeyDown || e.kind == InputKind::KeyUp) {
            // Kept for TranslateMessage, since a MSG has no room for the text and dead-key flag of
            // the record.
            t_in.lastKey = *out;
            t_in.lastText = e.text;
            t_in.lastDead = e.dead;
            return true;
        }
        if (e.kind == InputKind::Wheel || e.kind == InputKind::HWheel) return true;
        // An eaten click is already off the queue with its key state kept, so the loop goes on to
        // the next record.
        if (CommitMouse(e, r)) continue;
        return true;
    }
}

void BeginPointerDrag() {
    // Each call needs its EndPointerDrag; a missing one would leave the whole process without
    // mouse input.
    ++g_pointerDrags;
}

void EndPointerDrag() {
    --g_pointerDrags;
}

// A time on the clock in milliseconds, not a remaining duration; 0 means that no hover is pending.
std::uint64_t HoverDue() {
    if (!t_in.track || !(t_in.trackFlags & TME_HOVER) || !t_in.hoverStart) return 0;
    return t_in.hoverStart + t_in.hoverMs;
}

void ForgetInputWindow(HWND hwnd) {
    auto inside = [&](HWND h) { return h && (h == hwnd || IsChild(hwnd, h)); };
    // Capture goes first and activation before focus, since activating another window normally
    // moves the focus there. Only focus still inside the window is then cleared. IsChild needs the
    // parent links, so they must still exist at this call.
    if (inside(t_in.capture)) DoSetCapture(nullptr);
    if (t_in.active == hwnd) ActivateAnother(hwnd);
    if (inside(t_in.focus)) DoSetFocus(nullptr);
    if (inside(t_in.track)) t_in.track = nullptr, t_in.trackFlags = 0;
    if (inside(t_in.clickHwnd)) t_in.clickHwnd = nullptr;
    ForgetCaretWindow(hwnd);
}

void WindowShown(HWND hwnd, bool activate, bool hidden) {
    if (hidden) {
        // A hidden window must not stay active or keep the focus in itself or a child. `activate`
        // is ignored in this case.
        if (t_in.active == hwnd) ActivateAnother(hwnd);
        auto inside = [&](HWND h) { return h && (h == hwnd || IsChild(hwnd, h)); };
        if (inside(t_in.focus)) DoSetFocus(nullptr);
        return;
    }
    if (activate && GetAncestor(hwnd, GA_PARENT) == nullptr) DoSetActive(hwnd, WA_ACTIVE, true);
}

void WindowDisabled(HWND hwnd) {
    auto inside = [&](HWND h) { return h && (h == hwnd || IsChild(hwnd, h)); };
    // Sent first, so the window can end its own drag or menu while it still has the capture; focus
    // and capture left inside it are then taken away.
    SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
    if (inside(t_in.focus)) DoSetFocus(nullptr);
    if (inside(t_in.capture)) DoSetCapture(nullptr);
}

namespace {

// A media key's press becomes its application command (VK_BROWSER_BACK … VK_LAUNCH_APP2 are the
// commands 1 … 18 in order).
void SendAppCommandOfKey(HWND hwnd, WPARAM vk) {
    if (vk < VK_BROWSER_BACK || vk > VK_LAUNCH_APP2) return;
    // VK_BROWSER_BACK (0xA6) gives 1, and VK_MEDIA_NEXT_TRACK (0xB0) gives 0xB0 - 0xA6 + 1 = 11.
    const WORD cmd = WORD(vk - VK_BROWSER_BACK + APPCOMMAND_BROWSER_BACKWARD);
    SendMessageW(hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd),
                 MAKELPARAM(WORD(MouseKeys(t_in.keys)), WORD(cmd | FAPPCOMMAND_KEY)));
}

} // namespace

// Returns whether the message is one of those handled here; its answer goes to *result, which is 0
// unless a case sets it.
bool DefInputMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    const HWND parent = GetAncestor(hwnd, GA_PARENT);
    switch (msg) {
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
        // Children pass what they do not take to their parent.
        if (parent)
            *result = SendMessageW(parent, msg,
                                   msg == WM_CONTEXTMENU ? reinterpret_cast<WPARAM>(hwnd) : wParam, lParam);
        return true;
    case WM_MOUSEACTIVATE: {
        if (parent) {
            const LRESULT r = SendMessageW(parent, msg, wParam, lParam);
            // A nonzero answer from the parent is final, which lets a parent refuse activation for
            // all its children.
            if (r) return *result = r, true;
        }
        *result = (GetWindowLongW(hwnd, GWL_EXSTYLE) & int(WS_EX_NOACTIVATE)) ? MA_NOACTIVATE : MA_ACTIVATE;
        return true;
    }
    case WM_SETCURSOR: {
        // The parent is asked first, and a nonzero answer means it has set the cursor, so the
        // window leaves it alone.
        if (parent && SendMessageW(parent, msg, wParam, lParam)) return *result = 1, true;
        // Read as a signed word, since some hit codes are negative (HTTRANSPARENT is -1).
        const LRESULT hit = LRESULT(short(LOWORD(DWORD(lParam))));
        auto w = FindWindowRecord(hwnd);
        CursorImage c;
        if (hit == HTCLIENT) {
            // Without a class cursor the answer stays 0 and the back end is not called, so the
            // current cursor remains.
            if (!w || !w->cls || !w->cls->info.hCursor) return true;
            HCURSOR hc = w->cls->info.hCursor;
            // A cursor the paint layer made carries its picture; others are IDC_* numbers.
            auto picture = GetPaintHooks().cursor;
            if (!picture || !picture(hc, &c))
                c.standard = std::uint32_t(reinterpret_cast<std::uintptr_t>(hc));
        } else if (hit == HTLEFT || hit == HTRIGHT) {
            c.standard = 32644; // IDC_SIZEWE
        } else if (hit == HTTOP || hit == HTBOTTOM) {
            c.standard = 32645; // IDC_SIZENS
        } else if (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT) {
            c.standard = 32642; // IDC_SIZENWSE
        } else if (hit == HTTOPRIGHT || hit == HTBOTTOMLEFT) {
            c.standard = 32643; // IDC_SIZENESW
        }
        // A window without a native one of its own sets the cursor on its root's native window.
        if (w && w->nativeBackend)
            w->nativeBackend->SetCursor(hwnd, c);
        else if (auto root = FindWindowRecord(RootOf(hwnd)); root && root->nativeBackend)
            root->nativeBackend->SetCursor(root->hwnd, c);
        *result = 1;
        return true;
    }
    case WM_RBUTTONUP: {
        // WM_CONTEXTMENU takes screen coordinates, while the button message has client ones,
        // possibly negative under capture.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(WORD(p.x), WORD(p.y)));
        return true;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // An lParam of -1 marks a menu asked for by keyboard, without a pointer position.
        if (wParam == VK_APPS) SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), LPARAM(-1));
        return true;
    case WM_SYSKEYDOWN:
        SendAppCommandOfKey(hwnd, wParam);
        // Bit 29 is tested because keys also come as system keys when nothing has the focus; F4
        // alone must not close the window then.
        if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageW(RootOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000))
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), LPARAM(-1));
        return true;
    case WM_KEYDOWN:
        // Route delivers F10 as a system key, so this line serves WM_KEYDOWN messages that come
        // from elsewhere.
        if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000))
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), LPARAM(-1));
        SendAppCommandOfKey(hwnd, wParam);
        return true;
    case WM_XBUTTONUP:
    case 0x00AC: { // WM_NCXBUTTONUP
        const WORD cmd = HIWORD(DWORD(wParam)) == 1   ? APPCOMMAND_BROWSER_BACKWARD
                         : HIWORD(DWORD(wParam)) == 2 ? APPCOMMAND_BROWSER_FORWARD
                                                      : 0;
        if (cmd)
            SendMessageW(hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd),
                         MAKELPARAM(WORD(MouseKeys(t_in.keys)), WORD(cmd | FAPPCOMMAND_MOUSE)));
        *result = 1;
        return true;
    }
    case WM_APPCOMMAND:
        // Not taken: children pass it to their parent, owned windows to their owner (the shell
        // hands it on so for the application's main window).
        if (parent)
            *result = SendMessageW(parent, msg, wParam, lParam);
        else if (HWND owner = GetWindow(hwnd, GW_OWNER))
            *result = SendMessageW(owner, msg, wParam, lParam);
        return true;
    case WM_NCLBUTTONDOWN:
        if (wParam == WPARAM(HTVSCROLL) || wParam == WPARAM(HTHSCROLL)) {
            if (auto press = GetScrollBarHooks().press)
                press(hwnd, wParam == WPARAM(HTVSCROLL) ? SB_VERT : SB_HORZ,
                      POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return true;
        }
        // The low bits tell how the move began: SC_MOVE | HTCAPTION is 0xF012.
        if (wParam == WPARAM(HTCAPTION)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        // The eight border codes are consecutive, so HTLEFT (10) becomes SC_SIZE + 1 and
        // HTBOTTOMRIGHT (17) SC_SIZE + 8.
        if (wParam >= WPARAM(HTLEFT) && wParam <= WPARAM(HTBOTTOMRIGHT))
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + 1), lParam);
        return true;
    case WM_NCLBUTTONDBLCLK:
        // The second of two quick presses on a scroll bar counts as another press; without this
        // fast clicking would lose every other step.
        if (wParam == WPARAM(HTVSCROLL) || wParam == WPARAM(HTHSCROLL))
            return DefInputMessage(hwnd, WM_NCLBUTTONDOWN, wParam, lParam, result);
        if (wParam == WPARAM(HTCAPTION) && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return true;
    case WM_NCLBUTTONUP:
        // Closing happens on release, so a press that is dragged off the button does nothing.
        if (wParam == WPARAM(HTCLOSE)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return true;
    case WM_ACTIVATE:
        // A minimized window is activated without focus, the same rule DoSetActive follows.
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
        return true;
    case WM_NCACTIVATE:
        *result = 1;
        return true;
    case WM_CANCELMODE:
        // Capture held by another window, even a child, is not touched here.
        if (t_in.capture == hwnd) ReleaseCapture();
        return true;
    default:
        return false;
    }
}

} // namespace win

HWND SetFocus(HWND hwnd) {
    if (hwnd) {
        auto w = win::Need(hwnd);
        if (!w) return nullptr;
        if (!win::IsOwnThread(*w)) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
        if (!IsWindowEnabled(hwnd)) return nullptr;
    }
    return win::DoSetFocus(hwnd);
}

HWND GetFocus() {
    // A handle that no longer names a window reads as no focus.
    return win::t_in.focus && IsWindow(win::t_in.focus) ? win::t_in.focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    if (hwnd) {
        auto w = win::Need(hwnd);
        if (!w) return nullptr;
        if (!win::IsOwnThread(*w)) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
        // A child stands for its top-level window, as only those can be active.
        hwnd = win::RootOf(hwnd);
    }
    const HWND prev = win::t_in.active;
    // A null result alone may just mean that nothing was active before, so t_in.active decides
    // whether it failed.
    if (!win::DoSetActive(hwnd, WA_ACTIVE, true) && hwnd && win::t_in.active != hwnd) return nullptr;
    return prev;
}

HWND GetActiveWindow() {
    return win::t_in.active && IsWindow(win::t_in.active) ? win::t_in.active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    const HWND root = win::RootOf(hwnd);
    bool ok = false;
    // Activation changes the owner thread's t_in, so it runs there. Success is judged there too,
    // since the caller's t_in belongs to another thread when the window does.
    if (!win::RunOnOwner(w,
                         [&] { ok = win::DoSetActive(root, WA_ACTIVE, true) || win::t_in.active == root; }))
        return 0;
    return ok ? 1 : 0;
}

HWND GetForegroundWindow() {
    HWND h = win::g_foreground.load();
    if (IsWindow(h)) return h;
    // Another program's window has the desktop's focus.
    return win::ForeignWindowHandle(win::GetWindowBackend()->ForeignActiveWindow());
}

HWND SetCapture(HWND hwnd) {
    auto w = win::Need(hwnd);
    if (!w) return nullptr;
    if (!win::IsOwnThread(*w)) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
    return win::DoSetCapture(hwnd);
}

BOOL ReleaseCapture() {
    if (win::t_in.capture) win::DoSetCapture(nullptr);
    return 1;
}

HWND GetCapture() {
    return win::t_in.capture && IsWindow(win::t_in.capture) ? win::t_in.capture : nullptr;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) {
    return 1;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    // A query fills in the caller's structure and leaves tracking as it was, so it needs no window
    // handle.
    if (tme->dwFlags & TME_QUERY) {
        tme->hwndTrack = win::t_in.track;
        tme->dwFlags =
            win::t_in.track ? (win::t_in.trackFlags | (win::t_in.trackNonClient ? TME_NONCLIENT : 0)) : 0;
        tme->dwHoverTime = win::t_in.hoverMs;
        return 1;
    }
    if (!IsWindow(tme->hwndTrack)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    const DWORD kinds = tme->dwFlags & (TME_HOVER | TME_LEAVE);
    if (tme->dwFlags & TME_CANCEL) {
        if (win::t_in.track == tme->hwndTrack) {
            // Only the kinds named are cancelled, and only for the window being tracked;
            // cancelling for another window succeeds without effect.
            win::t_in.trackFlags &= ~kinds;
            if (!win::t_in.trackFlags) win::t_in.track = nullptr;
        }
        return 1;
    }
    const win::DesktopSettings s = win::CurrentSettings();
    // A thread tracks one window at a time, so a new request replaces the former one with all its
    // flags.
    win::t_in.track = tme->hwndTrack;
    win::t_in.trackFlags = kinds;
    win::t_in.trackNonClient = (tme->dwFlags & TME_NONCLIENT) != 0;
    win::t_in.hoverMs = tme->dwHoverTime == HOVER_DEFAULT ? s.hoverMs : tme->dwHoverTime;
    POINT p = win::GetWindowBackend()->PointerPosition();
    // Centred on the pointer: with hoverCx = 4 and p.x = 100 it spans 98 up to but not including
    // 103.
    win::t_in.hoverRect =
        RECT{p.x - s.hoverCx / 2, p.y - s.hoverCy / 2, p.x + s.hoverCx / 2 + 1, p.y + s.hoverCy / 2 + 1};
    win::t_in.hoverStart = (kinds & TME_HOVER) ? win::GetClock().NowMs() : 0;
    // A hover message takes its position from msgPos, which would be stale if the mouse does not
    // move again before the hover is due.
    win::t_in.msgPos = p;
    if (kinds & TME_HOVER) {
        auto q = win::CurrentQueue();
        std::lock_guard<std::mutex> g(q->lock);
        q->hoverDue = win::t_in.hoverStart + win::t_in.hoverMs;
    }
    // Not under the pointer now: it has left already.
    if ((kinds & TME_LEAVE) && WindowFromPoint(p) != tme->hwndTrack) {
        win::PostLeave(tme->hwndTrack, win::t_in.trackNonClient);
        // Leave is finished here, but a hover asked for in the same call keeps the window tracked.
        win::t_in.trackFlags &= ~TME_LEAVE;
        if (!win::t_in.trackFlags) win::t_in.track = nullptr;
    }
    return 1;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    *pt = win::GetWindowBackend()->PointerPosition();
    return 1;
}

BOOL SetCursorPos(int x, int y) {
    auto be = win::GetWindowBackend();
    be->SetPointerPosition(POINT{x, y});
    // A move record is queued as for real input, so the window at the new place gets its message
    // and the one left behind its leave. It also counts as user input for GetLastInputInfo.
    win::InputEvent e;
    e.kind = win::InputKind::MouseMove;
    e.screen = POINT{x, y};
    e.time = DWORD(win::GetClock().NowMs());
    win::QueueInput(e);
    return 1;
}

DWORD GetMessagePos() {
    return DWORD(MAKELPARAM(WORD(win::t_in.msgPos.x), WORD(win::t_in.msgPos.y)));
}

BOOL GetLastInputInfo(LASTINPUTINFO* info) {
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Before any input, the start of the process counts as the last.
    info->dwTime = win::g_lastInputTick.load();
    return 1;
}

SHORT GetKeyState(int vk) {
    const BYTE* ll = win::LowLevelKeyState(); // inside a low-level hook: the state at its event
    const BYTE b = ll ? ll[vk & 0xFF] : win::t_in.keys[vk & 0xFF];
    // The down bit moves to the sign and the toggle stays in bit 0: 0x81 becomes 0x8001, which is
    // negative as a SHORT.
    return SHORT(((b & 0x80) ? 0x8000 : 0) | (b & 1));
}

SHORT GetAsyncKeyState(int vk) {
    // Asks the back end for the key as it is now, ahead of messages still queued. Bit 0 is not
    // reported.
    return win::GetWindowBackend()->KeyPressed(UINT(vk & 0xFF)) ? SHORT(0x8000) : SHORT(0);
}

BOOL GetKeyboardState(BYTE* state) {
    if (!state) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    // The caller's array must hold all 256 entries; no size is passed.
    std::memcpy(state, win::t_in.keys, 256);
    return 1;
}

BOOL SetKeyboardState(const BYTE* state) {
    if (!state) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::memcpy(win::t_in.keys, state, 256);
    return 1;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
    char32_t text;
    bool dead = false;
    const MSG& k = win::t_in.lastKey;
    // Only an exact match with the last key taken may use the text of its layout; a message that
    // differs in any of these fields has none recorded.
    if (k.hwnd == msg->hwnd && k.message == msg->message && k.wParam == msg->wParam &&
        k.lParam == msg->lParam && k.time == msg->time) {
        text = win::t_in.lastText ? win::t_in.lastText : win::CharOfKey(UINT(msg->wParam), win::t_in.keys);
        dead = win::t_in.lastDead;
    } else {
        text = win::CharOfKey(UINT(msg->wParam), win::t_in.keys); // a message someone made up: the US layout
    }
    // The message was still a key press, so the answer is 1 even though no character is posted.
    if (!text) return 1;
    const bool sys = msg->message == WM_SYSKEYDOWN;
    auto post = [&](UINT m, char32_t c) {
        if (c > 0xFFFF) {
            // Characters beyond 16 bits go out as two messages: U+1F600 leaves 0xF600, posted as
            // 0xD83D and then 0xDE00.
            c -= 0x10000;
            PostMessageW(msg->hwnd, m, WPARAM(0xD800 + (c >> 10)), msg->lParam);
            PostMessageW(msg->hwnd, m, WPARAM(0xDC00 + (c & 0x3FF)), msg->lParam);
        } else {
            PostMessageW(msg->hwnd, m, WPARAM(c), msg->lParam);
        }
    };
    if (dead) {
        // The accent waits for the next key that gives text; keys without text return above and
        // leave it pending.
        win::t_in.pendingDead = char16_t(text);
        post(sys ? WM_SYSDEADCHAR : WM_DEADCHAR, text);
        return 1;
    }
    if (win::t_in.pendingDead) {
        const char16_t accent = win::t_in.pendingDead;
        // Cleared before composing, so the accent is used once whether or not it combines.
        win::t_in.pendingDead = 0;
        if (text <= 0xFFFF) {
            if (char16_t c = win::ComposeDead(accent, char16_t(text))) {
                post(sys ? WM_SYSCHAR : WM_CHAR, c);
                return 1;
            }
        }
        post(sys ? WM_SYSCHAR : WM_CHAR, accent); // no composition: both, as typed
    }
    post(sys ? WM_SYSCHAR : WM_CHAR, text);
    return 1;
}
