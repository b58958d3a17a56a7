// Monitors, system metrics and parameters, hot keys, and the core's side of the back-end events:
// each event is queued for the owner thread of the window it concerns.
// Threading story: see WindowBackend.h (events) and WindowTable.h (the window table).

#include "platform/win/WindowTable.h"

#include "platform/win/Clock.h"
#include "platform/win/Threads.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace win {

namespace {

// System parameters set through SystemParametersInfoW, over the back end's values.
struct Overrides {
    // An empty optional leaves the back end's value in force, so later changes there still show
    // through.
    std::optional<bool> minimizeAnimation, dropShadow;
    std::optional<UINT> wheelLines, menuShowDelay;
    std::optional<RECT> workArea; // of the primary monitor
};

struct DesktopState {
    std::mutex lock;
    Overrides overrides;
    // The list from the latest MonitorsChanged, kept only to tell whether the primary work area
    // moved.
    std::vector<MonitorDesc> lastMonitors;
    std::function<void(const SelectionEvent&)> selection;
    std::function<void(const DndEvent&)> dnd;
    void (*expose)(HWND, const RECT&) = nullptr;
};
DesktopState& D() {
    // Never deleted, so queued tasks and back-end events can still use it while static objects are
    // being destroyed at exit.
    static auto* d = new DesktopState;
    return *d;
}

// Part of every monitor handle. MonitorsChanged raises it, which makes all handles given out
// before that invalid.
std::atomic<std::uint32_t> g_monitorGeneration{1};
std::atomic<win::SystemParametersHook> g_parametersHook{nullptr};

int Scale(int v, UINT dpi) {
    // Adding 48, half of 96, rounds to the nearest pixel: 13 at 144 DPI is (1872 + 48) / 96 = 20,
    // where the exact value is 19.5. The 64-bit product keeps large values from overflowing.
    return int((std::int64_t(v) * dpi + 48) / 96);
}

bool Intersects(const RECT& a, const RECT& b) {
    // Right and bottom edges are exclusive, so monitors that only touch, such as 0..1920 and
    // 1920..3840, do not intersect. An empty rectangle intersects nothing.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Zero inside the rectangle. Because the right edge is exclusive, the distance is taken to the
// last pixel: for a monitor 0..1920, x = 1920 is 1 away, not 0. Squares are enough for comparing,
// so no root is taken.
std::int64_t DistanceSq(const RECT& r, POINT p) {
    const std::int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1) : 0;
    const std::int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1) : 0;
    return dx * dx + dy * dy;
}

HMONITOR MakeMonitor(std::size_t index) {
    // The low byte holds the index plus one and the generation sits above it, so the handle of the
    // first monitor in generation 1 is 0x101. The plus one keeps the low byte from being zero,
    // which GetMonitorInfoW rejects.
    return reinterpret_cast<HMONITOR>((std::uintptr_t(g_monitorGeneration.load()) << 8) | (index + 1));
}

std::size_t PrimaryIndex(const std::vector<MonitorDesc>& m) {
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m[i].primary) return i;
    // Without a marked primary the first monitor stands in. An empty list also gives 0, so a
    // caller must rule that out before indexing.
    return 0;
}

// Chooses the answer when nothing was hit directly. Flags are compared as whole values, and any
// value other than the two named here gives null. `distance` maps a monitor's bounds to a squared
// distance, and on a tie the earlier monitor wins.
HMONITOR Fallback(const std::vector<MonitorDesc>& m, DWORD flags, auto distance) {
    if (flags == MONITOR_DEFAULTTOPRIMARY) return MakeMonitor(PrimaryIndex(m));
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    std::size_t best = 0;
    std::int64_t bestD = INT64_MAX;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const std::int64_t d = distance(m[i].bounds);
        if (d < bestD) bestD = d, best = i;
    }
    return MakeMonitor(best);
}

// Sends a message to every local top-level window on its own thread, without waiting.
void Broadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
    for (HWND h : LocalTopLevelWindows()) {
        auto w = FindWindowRecord(h);
        if (!w) continue;
        QueueTask(w->queue.lock(), [h, msg, wParam, lParam] {
            // The window may be destroyed between queueing and running, so it is checked again on
            // its own thread.
            if (IsWindow(h)) SendMessageW(h, msg, wParam, lParam);
        });
    }
}

// Runs `fn` on the owner thread of a local window; dropped when it is gone.
void OnOwner(HWND hwnd, std::function<void()> fn) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return;
    QueueTask(w->queue.lock(), std::move(fn));
}

// Selection and drag-and-drop events can matter even when their window has no record here, so they
// go to the main thread then instead of being dropped as in OnOwner.
void OnOwnerOrMain(HWND hwnd, std::function<void()> fn) {
    if (auto w = FindWindowRecord(hwnd)) {
        QueueTask(w->queue.lock(), std::move(fn));
        return;
    }
    QueueTask(QueueOfThread(MainThreadID), std::move(fn));
}

// Most events are wrapped in a task that captures its arguments by value, because the references
// passed in need not outlive the call. Input, hot-key and raw events go straight to their own
// dispatchers, which receive the event itself.
class CoreSink final : public BackendEvents {
public:
    void Input(const InputEvent& e) override { QueueInput(e); }
    void Exposed(HWND hwnd, const RECT& area) override {
        OnOwner(hwnd, [hwnd, area] {
            if (auto ex = D().expose) ex(hwnd, area);
        });
    }
    void Configured(HWND hwnd, const RECT& r) override {
        OnOwner(hwnd, [hwnd, r] { ApplyNativeConfigure(hwnd, r); });
    }
    void MoveSize(HWND hwnd, bool begin, MoveResize how) override {
        OnOwner(hwnd, [hwnd, begin, how] { ApplyNativeMoveSize(hwnd, begin, how); });
    }
    void CloseRequested(HWND hwnd) override {
        OnOwner(hwnd, [hwnd] {
            // Closing goes through WM_SYSCOMMAND, as from the system menu, so the window procedure
            // can intercept it before any WM_CLOSE.
            if (IsWindow(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
    }
    void Focus(HWND hwnd, bool gained, DWORD time) override {
        OnOwner(hwnd, [hwnd, gained, time] { NativeFocusChanged(hwnd, gained, time); });
    }
    void State(HWND hwnd, NativeState state) override {
        OnOwner(hwnd, [hwnd, state] { ApplyNativeState(hwnd, state); });
    }
    void MonitorsChanged() override {
        auto now = GetWindowBackend()->Monitors();
        bool workChanged;
        {
            std::lock_guard<std::mutex> g(D().lock);
            // The work area that SPI_GETWORKAREA reports is the primary monitor's.
            auto& before = D().lastMonitors;
            // On the first event there is no earlier list, so an all-zero rectangle is compared
            // and any real work area counts as a change. These are the back end's own values,
            // without a work area set by SPI_SETWORKAREA.
            const RECT a = before.empty() ? RECT{} : before[PrimaryIndex(before)].work;
            const RECT b = now.empty() ? RECT{} : now[PrimaryIndex(now)].work;
            workChanged = std::memcmp(&a, &b, sizeof(RECT)) != 0;
            before = now;
        }
        // Raised before the broadcast, so a handler of WM_DISPLAYCHANGE that asks for monitors
        // gets handles of the new generation.
        ++g_monitorGeneration;
        // wParam is the colour depth in bits per pixel; lParam packs the new primary width in the
        // low word and the height in the high word.
        Broadcast(WM_DISPLAYCHANGE, 32,
                  MAKELPARAM(WORD(GetSystemMetrics(SM_CXSCREEN)), WORD(GetSystemMetrics(SM_CYSCREEN))));
        if (workChanged) Broadcast(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    }
    void SettingsChanged() override {
        // Windows made before the window manager started kept their own frames under its.
        ReframeForWindowManager();
        // A zero wParam names no single parameter, so receivers have to reread whatever they
        // depend on.
        Broadcast(WM_SETTINGCHANGE, 0, 0);
    }
    void Selection(const SelectionEvent& e) override {
        OnOwnerOrMain(e.hwnd, [e] {
            // The handler is looked up when the task runs, not when the event arrives. It is
            // copied under the lock and called after release: the mutex is not recursive, so a
            // handler that replaced itself or read the settings would otherwise deadlock, and the
            // copy survives such a replacement.
            std::function<void(const SelectionEvent&)> h;
            {
                std::lock_guard<std::mutex> g(D().lock);
                h = D().selection;
            }
            if (h) h(e);
        });
    }
    void Dnd(const DndEvent& e) override {
        OnOwnerOrMain(e.hwnd, [e] {
            std::function<void(const DndEvent&)> h;
            {
                std::lock_guard<std::mutex> g(D().lock);
                h = D().dnd;
            }
            if (h) h(e);
        });
    }
    void Hotkey(const HotkeyEvent& e) override { DispatchHotkeyEvent(e); }
    void Raw(const RawInputEvent& e) override { DispatchRawInput(e); }
};

} // namespace

// The same sink is returned on each call and never deleted, so the back end may keep the pointer.
BackendEvents* CoreEvents() {
    static auto* sink = new CoreSink;
    return sink;
}

// The result is never empty: when the back end reports no monitor, one of 1920 by 1080 is made up.
// Callers therefore index the primary monitor without a check. The list is a fresh copy, so the
// work-area override changes only what is returned.
std::vector<MonitorDesc> CurrentMonitors() {
    auto m = GetWindowBackend()->Monitors();
    if (m.empty()) {
        MonitorDesc d;
        d.bounds = d.work = RECT{0, 0, 1920, 1080};
        d.primary = true;
        d.name = u"\\\\.\\DISPLAY1";
        m.push_back(d);
    }
    std::lock_guard<std::mutex> g(D().lock);
    if (D().overrides.workArea) m[PrimaryIndex(m)].work = *D().overrides.workArea;
    return m;
}

// Starts from the back end's values, lays the overrides on top, then scales the sizes in this
// private copy. Values must not be passed through Scale again by callers, or they would grow
// twice.
DesktopSettings CurrentSettings() {
    DesktopSettings s = GetWindowBackend()->Settings();
    {
        std::lock_guard<std::mutex> g(D().lock);
        const Overrides& o = D().overrides;
        if (o.minimizeAnimation) s.minimizeAnimation = *o.minimizeAnimation;
        if (o.dropShadow) s.dropShadow = *o.dropShadow;
        if (o.wheelLines) s.wheelLines = *o.wheelLines;
        if (o.menuShowDelay) s.menuShowDelayMs = *o.menuShowDelay;
    }
    // Sizes of the frame, captions, scroll bars and icons follow the system DPI.
    const UINT dpi = s.dpi ? s.dpi : 96;
    // Borders, edges, drag distances and double-click distances are not in this list and keep the
    // back end's values. A caption of 19 at 144 DPI becomes (2736 + 48) / 96 = 29.
    for (int* v : {&s.fixedFrameCx, &s.fixedFrameCy, &s.sizeFrameCx, &s.sizeFrameCy, &s.captionCy,
                   &s.smallCaptionCy, &s.menuCy, &s.vscrollCx, &s.hscrollCy, &s.iconCx, &s.iconCy,
                   &s.smallIconCx, &s.smallIconCy, &s.minTrackCx, &s.minTrackCy, &s.cursorCx, &s.cursorCy})
        *v = Scale(*v, dpi);
    return s;
}

RECT MonitorWorkAreaFor(const RECT& r) {
    MONITORINFO mi;
    // Asking for the nearest monitor gives an answer even when the rectangle lies off every
    // screen.
    GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

void SetSelectionHandler(std::function<void(const SelectionEvent&)> handler) {
    std::lock_guard<std::mutex> g(D().lock);
    D().selection = std::move(handler);
}

void SetDndHandler(std::function<void(const DndEvent&)> handler) {
    std::lock_guard<std::mutex> g(D().lock);
    D().dnd = std::move(handler);
}

void SetExposeHandler(void (*handler)(HWND, const RECT&)) {
    std::lock_guard<std::mutex> g(D().lock);
    D().expose = handler;
}

bool CompositionEnabled() {
    // Read from the back end on each call, since no override exists for it.
    return GetWindowBackend()->Settings().compositor;
}

} // namespace win

// Only enumeration without a device context is supported, so a non-null dc is refused. The
// callback gets a null context for the same reason.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM lParam) {
    if (dc || !proc) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    const auto m = win::CurrentMonitors();
    for (std::size_t i = 0; i < m.size(); ++i) {
        RECT r = m[i].bounds;
        if (clip) {
            if (!win::Intersects(r, *clip)) continue;
            // The callback sees the visible part only: a monitor 0..1920 with a clip of 1800..2000
            // reports 1800..1920.
            r = RECT{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
                     std::min(r.bottom, clip->bottom)};
        }
        // A zero from the callback ends the enumeration early, yet the function still reports
        // success.
        if (!proc(win::MakeMonitor(i), nullptr, &r, lParam)) break;
    }
    return 1;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    const auto m = win::CurrentMonitors();
    for (std::size_t i = 0; i < m.size(); ++i)
        if (pt.x >= m[i].bounds.left && pt.x < m[i].bounds.right && pt.y >= m[i].bounds.top &&
            pt.y < m[i].bounds.bottom)
            return win::MakeMonitor(i);
    // Reached only when the point is on no monitor, for instance in a gap of an uneven layout.
    return win::Fallback(m, flags, [&](const RECT& b) { return win::DistanceSq(b, pt); });
}

HMONITOR MonitorFromRect(const RECT* r, DWORD flags) {
    if (!r) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    const auto m = win::CurrentMonitors();
    std::int64_t bestArea = 0;
    std::size_t best = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const RECT& b = m[i].bounds;
        if (!win::Intersects(b, *r)) continue;
        // The first factor is widened so that the product is computed in 64 bits. With equal areas
        // the earlier monitor stays the best.
        const std::int64_t area = std::int64_t(std::min(b.right, r->right) - std::max(b.left, r->left)) *
                                  (std::min(b.bottom, r->bottom) - std::max(b.top, r->top));
        if (area > bestArea) bestArea = area, best = i;
    }
    if (bestArea > 0) return win::MakeMonitor(best);
    // Nearest: the smallest distance between the rectangle and a monitor.
    return win::Fallback(m, flags, [&](const RECT& b) {
        // At most one of the two differences is positive: the gap when the monitor lies to the
        // right, or when it lies to the left. For a monitor 0..1920 and a rectangle starting at
        // 2000 the gap is 2000 - 1919 = 81. An empty rectangle inside a monitor also arrives here
        // and gets distance 0.
        const std::int64_t dx = std::max<std::int64_t>({0, b.left - (r->right - 1), r->left - (b.right - 1)});
        const std::int64_t dy = std::max<std::int64_t>({0, b.top - (r->bottom - 1), r->top - (b.bottom - 1)});
        return dx * dx + dy * dy;
    });
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    // Such a window brings its own rectangle and needs no record in the window table.
    if (win::ForeignWindowDesc f; win::ForeignWindowOf(hwnd, &f)) return MonitorFromRect(&f.rect, flags);
    auto w = win::Need(hwnd);
    if (!w) return nullptr;
    RECT r;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        win::Window* root = win::RootLocked(*w);
        // A minimised root is judged by its restored rectangle, so the answer is the monitor it
        // will come back to. The rectangle is copied under the table lock, and the monitor lookup
        // runs after the lock is released.
        r = (root->style & WS_MINIMIZE) && root->hasNormal ? root->normal : win::ScreenRectLocked(*w);
    }
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    // cbSize must be set by the caller, as it tells which of the two structures the pointer really
    // refers to; the cast further down relies on it.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    const auto v = reinterpret_cast<std::uintptr_t>(monitor);
    const auto m = win::CurrentMonitors();
    // A zero low byte wraps to a huge index here and is rejected below, so a null handle fails
    // cleanly.
    const std::size_t index = (v & 0xFF) - 1;
    // A handle from before the last layout change names no monitor any more.
    if ((v >> 8) != win::g_monitorGeneration.load() || (v & 0xFF) == 0 || index >= m.size())
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    info->rcMonitor = m[index].bounds;
    info->rcWork = m[index].work;
    info->dwFlags = m[index].primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = static_cast<MONITORINFOEXW*>(info);
        // A name that is too long is cut so that the terminator still fits in szDevice.
        const std::size_t n = std::min<std::size_t>(m[index].name.size(), CCHDEVICENAME - 1);
        std::copy_n(m[index].name.data(), n, ex->szDevice);
        ex->szDevice[n] = 0;
    }
    return 1;
}

// Settings and monitors are fetched anew for each call, so the results follow display and
// parameter changes at once. An unknown index gives 0 without setting an error.
int GetSystemMetrics(int index) {
    const win::DesktopSettings s = win::CurrentSettings();
    const auto m = win::CurrentMonitors();
    const win::MonitorDesc& primary = m[win::PrimaryIndex(m)];
    // Grows from the primary monitor to the box around all of them. With a second monitor at
    // -1280..0 beside a primary 0..1920, left becomes -1280 and the width 3200.
    RECT virt = primary.bounds;
    for (auto& d : m)
        virt = RECT{std::min(virt.left, d.bounds.left), std::min(virt.top, d.bounds.top),
                    std::max(virt.right, d.bounds.right), std::max(virt.bottom, d.bounds.bottom)};
    const int pw = primary.bounds.right - primary.bounds.left,
              ph = primary.bounds.bottom - primary.bounds.top;
    const int ww = primary.work.right - primary.work.left, wh = primary.work.bottom - primary.work.top;
    switch (index) {
    case SM_CXSCREEN:
        return pw;
    case SM_CYSCREEN:
        return ph;
    case SM_CXVSCROLL:
        return s.vscrollCx;
    case SM_CYHSCROLL:
        return s.hscrollCy;
    case SM_CYVSCROLL:
        return s.vscrollCx;
    case SM_CXHSCROLL:
        return s.hscrollCy;
    case SM_CYVTHUMB:
        return s.vscrollCx;
    case SM_CXHTHUMB:
        return s.hscrollCy;
    case SM_CYCAPTION:
        return s.captionCy;
    case SM_CXBORDER:
        return s.borderCx;
    case SM_CYBORDER:
        return s.borderCy;
    case SM_CXDLGFRAME:
        return s.fixedFrameCx;
    case SM_CYDLGFRAME:
        return s.fixedFrameCy;
    case SM_CXFRAME:
        return s.sizeFrameCx;
    case SM_CYFRAME:
        return s.sizeFrameCy;
    case SM_CXEDGE:
        return s.edgeCx;
    case SM_CYEDGE:
        return s.edgeCy;
    case SM_CXICON:
        return s.iconCx;
    case SM_CYICON:
        return s.iconCy;
    case SM_CXSMICON:
        return s.smallIconCx;
    case SM_CYSMICON:
        return s.smallIconCy;
    case SM_CXCURSOR:
        return s.cursorCx;
    case SM_CYCURSOR:
        return s.cursorCy;
    case SM_CYMENU:
        return s.menuCy;
    case SM_CYSMCAPTION:
        return s.smallCaptionCy;
    case SM_CXSIZE:
        return s.captionCy;
    case SM_CYSIZE:
        return s.captionCy;
    case SM_CXFULLSCREEN:
        return ww;
    case SM_CYFULLSCREEN:
        // The client area of a maximised window: the work area less its caption.
        return wh - s.captionCy;
    case SM_SWAPBUTTON:
        return s.swapButtons ? 1 : 0;
    case SM_CXMIN:
    case SM_CXMINTRACK:
        return s.minTrackCx;
    case SM_CYMIN:
    case SM_CYMINTRACK:
        return s.minTrackCy;
    case SM_CXDOUBLECLK:
        return s.doubleClickCx;
    case SM_CYDOUBLECLK:
        return s.doubleClickCy;
    case SM_CXMINIMIZED:
        return 160;
    case SM_CYMINIMIZED:
        return 28;
    case SM_CXMAXTRACK:
        return virt.right - virt.left + 2 * s.sizeFrameCx;
    case SM_CYMAXTRACK:
        return virt.bottom - virt.top + 2 * s.sizeFrameCy;
    case SM_CXMAXIMIZED:
        // The sizing frame of a maximised window hangs over the work area on both sides, so a
        // width of 1920 with a frame of 4 gives 1928.
        return ww + 2 * s.sizeFrameCx;
    case SM_CYMAXIMIZED:
        return wh + 2 * s.sizeFrameCy;
    case SM_CXDRAG:
        return s.dragCx;
    case SM_CYDRAG:
        return s.dragCy;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        // CurrentSettings leaves a zero DPI as it is, so the fallback to 96 is repeated here.
        return win::Scale(13, s.dpi ? s.dpi : 96);
    case SM_MOUSEWHEELPRESENT:
        return 1;
    case SM_XVIRTUALSCREEN:
        return virt.left;
    case SM_YVIRTUALSCREEN:
        return virt.top;
    case SM_CXVIRTUALSCREEN:
        return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN:
        return virt.bottom - virt.top;
    case SM_CMONITORS:
        return int(m.size());
    case SM_SAMEDISPLAYFORMAT:
        return 1;
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
        return 1;
    case SM_REMOTESESSION:
        return 0;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pv, UINT winIni) {
    // Queries answer from this snapshot, which already includes the overrides. The setters store
    // into the overrides rather than the snapshot, and changes made through them last only as long
    // as the process.
    const win::DesktopSettings s = win::CurrentSettings();
    auto putBool = [&](bool v) {
        if (!pv) return SetLastError(ERROR_INVALID_PARAMETER), BOOL(0);
        *static_cast<BOOL*>(pv) = v ? 1 : 0;
        return BOOL(1);
    };
    auto putUint = [&](UINT v) {
        if (!pv) return SetLastError(ERROR_INVALID_PARAMETER), BOOL(0);
        *static_cast<UINT*>(pv) = v;
        return BOOL(1);
    };
    // Called after the override is stored and the lock released, so a window that reacts by
    // querying sees the new value. wParam carries the action, and without SPIF_SENDCHANGE no
    // window is told.
    auto changed = [&](UINT what) {
        if (winIni & SPIF_SENDCHANGE) win::Broadcast(WM_SETTINGCHANGE, what, 0);
        return BOOL(1);
    };
    switch (action) {
    case SPI_GETWORKAREA: {
        if (!pv) return SetLastError(ERROR_INVALID_PARAMETER), 0;
        const auto m = win::CurrentMonitors();
        *static_cast<RECT*>(pv) = m[win::PrimaryIndex(m)].work;
        return 1;
    }
    case SPI_SETWORKAREA: {
        // A null pointer leaves this empty, which removes the override and brings back the back
        // end's work area.
        std::optional<RECT> r;
        if (pv) r = *static_cast<const RECT*>(pv);
        {
            std::lock_guard<std::mutex> g(win::D().lock);
            win::D().overrides.workArea = r;
        }
        return changed(action);
    }
    case SPI_GETANIMATION: {
        auto* ai = static_cast<ANIMATIONINFO*>(pv);
        // The size has to be given twice, in the structure and in uiParam, and both must match.
        if (!ai || ai->cbSize != sizeof(ANIMATIONINFO) || uiParam != sizeof(ANIMATIONINFO))
            return SetLastError(ERROR_INVALID_PARAMETER), 0;
        ai->iMinAnimate = s.minimizeAnimation ? 1 : 0;
        return 1;
    }
    case SPI_SETANIMATION: {
        auto* ai = static_cast<const ANIMATIONINFO*>(pv);
        if (!ai || ai->cbSize != sizeof(ANIMATIONINFO) || uiParam != sizeof(ANIMATIONINFO))
            return SetLastError(ERROR_INVALID_PARAMETER), 0;
        {
            std::lock_guard<std::mutex> g(win::D().lock);
            win::D().overrides.minimizeAnimation = ai->iMinAnimate != 0;
        }
        return changed(action);
    }
    case SPI_GETDROPSHADOW:
        return putBool(s.dropShadow);
    case SPI_SETDROPSHADOW: {
        {
            std::lock_guard<std::mutex> g(win::D().lock);
            // The new value is the pointer argument itself, not something it points to, so null
            // means off.
            win::D().overrides.dropShadow = reinterpret_cast<std::uintptr_t>(pv) != 0;
        }
        return changed(action);
    }
    case SPI_GETWHEELSCROLLLINES:
        return putUint(s.wheelLines);
    case SPI_SETWHEELSCROLLLINES: {
        {
            std::lock_guard<std::mutex> g(win::D().lock);
            win::D().overrides.wheelLines = uiParam;
        }
        return changed(action);
    }
    case SPI_GETWHEELSCROLLCHARS:
        return putUint(s.wheelChars);
    case SPI_GETMENUSHOWDELAY:
        return putUint(s.menuShowDelayMs);
    case SPI_SETMENUSHOWDELAY: {
        {
            std::lock_guard<std::mutex> g(win::D().lock);
            win::D().overrides.menuShowDelay = uiParam;
        }
        return changed(action);
    }
    case SPI_GETMOUSEHOVERTIME:
        return putUint(s.hoverMs);
    case SPI_GETMOUSEHOVERWIDTH:
        return putUint(UINT(s.hoverCx));
    case SPI_GETMOUSEHOVERHEIGHT:
        return putUint(UINT(s.hoverCy));
    case SPI_GETKEYBOARDDELAY:
        return putUint(s.keyboardDelay);
    case SPI_GETKEYBOARDSPEED:
        return putUint(s.keyboardSpeed);
    case SPI_GETDRAGFULLWINDOWS:
        return putBool(s.dragFullWindows);
    case SPI_GETFONTSMOOTHING:
        return putBool(s.fontSmoothing);
    case SPI_GETMENUANIMATION:
        return putBool(s.menuAnimation);
    case SPI_GETMENUFADE:
        return putBool(s.menuFade);
    case SPI_GETCOMBOBOXANIMATION:
        return putBool(s.comboBoxAnimation);
    case SPI_GETTOOLTIPANIMATION:
        return putBool(s.tooltipAnimation);
    case SPI_GETCLIENTAREAANIMATION:
        return putBool(s.clientAreaAnimation);
    default: {
        BOOL result = 0;
        // The hook sees only actions not handled above, so it cannot replace them. A true return
        // means it handled the action and its result is passed on. The pointer is loaded once, so
        // clearing the hook meanwhile cannot make this call a null pointer.
        if (auto hook = win::g_parametersHook.load(); hook && hook(action, uiParam, pv, &result))
            return result;
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    }
    }
}

namespace win {

void SetSystemParametersHook(SystemParametersHook hook) {
    g_parametersHook.store(hook);
}

} // namespace win

UINT GetDoubleClickTime() {
    return win::CurrentSettings().doubleClickMs;
}

UINT GetDpiForSystem() {
    const UINT dpi = win::GetWindowBackend()->Settings().dpi;
    return dpi ? dpi : 96;
}

UINT GetDpiForWindow(HWND hwnd) {
    // There is one DPI for the whole desktop, so a window handle only needs to be valid; 0 reports
    // one that is not.
    return IsWindow(hwnd) ? GetDpiForSystem() : 0;
}

BOOL IsThemeActive() {
    // Themes are reported as off here and in IsAppThemed, in line with OpenThemeData below, which
    // gives no handle for any class.
    return 0;
}

BOOL IsAppThemed() {
    return 0;
}

HTHEME OpenThemeData(HWND, LPCWSTR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

HRESULT CloseThemeData(HTHEME) {
    return S_OK;
}
