/*
 * Answers questions about monitors, the taskbar, popup placement and the cursor from a list of
 * monitor handles that is filled on demand. The free routines go through ScreenHelper(), which
 * looks a handle up in the list and enumerates again when it is missing; bounds, work area and the
 * primary flag are then asked of the system through GetInfo. The message window calls the helper
 * back when settings or the layout change, which is why ScreenHelper() creates that window first.
 * A rebuild frees the monitor objects, so a pointer from one lookup must not be used after the
 * next.
 */
#include "runtime/controls/VUX.Screen.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

#include <algorithm>
#include <cwctype>

ZOLV_CLASS_IMPL(TVUXMonitor)
ZOLV_CLASS_IMPL(TVUXScreenHelper)

namespace {

TVUXScreenHelper* gHelper = nullptr;

// Reached both from the unit's finalization and from HelperOwner. The pointer is cleared before
// the object is freed, so a second call finds null and not a freed helper.
void FreeHelper() {
    TVUXScreenHelper* h = gHelper;
    gHelper = nullptr;
    rtl::Free(h);
}

// Without the library's finalization the helper goes among the static destructors: made after
// the message window, so freed before it.
struct HelperOwner {
    ~HelperOwner() { FreeHelper(); }
};

TRect FromRect(const RECT& r) {
    return TRect(r.left, r.top, r.right, r.bottom);
}

// Strict comparisons: rectangles that merely share an edge do not intersect. With a.Right = 100
// and b.Left = 100 the test is 100 < 100, which fails.
bool Intersect(const TRect& a, const TRect& b) {
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

// The panel a monitor reserves: the widest strip between its bounds and its work area.
bool PanelOf(const TVUXMonitor& m, TRect& rect, TTaskBarPosition& edge) {
    MONITORINFO mi;
    if (!m.GetInfo(mi)) return false;
    // Example: bounds (0, 0, 1920, 1080) and work area (0, 0, 1920, 1040) give a bottom strip of
    // 40 and sizes of 0 on the other edges, so the panel is (0, 1040, 1920, 1080).
    const TRect b = FromRect(mi.rcMonitor), w = FromRect(mi.rcWork);
    struct Strip {
        Integer size;
        TTaskBarPosition edge;
        TRect rect;
    } strips[] = {
        // Bottom first: of two equal panels, the taskbar is the usual bottom one.
        {b.Bottom - w.Bottom, tbpBottom, TRect(b.Left, w.Bottom, b.Right, b.Bottom)},
        {w.Top - b.Top, tbpTop, TRect(b.Left, b.Top, b.Right, w.Top)},
        {w.Left - b.Left, tbpLeft, TRect(b.Left, b.Top, w.Left, b.Bottom)},
        {b.Right - w.Right, tbpRight, TRect(w.Right, b.Top, b.Right, b.Bottom)},
    };
    const Strip* best = nullptr;
    // The strict > keeps the earlier entry on a tie, so the order of the table decides between
    // equal strips. A size of 0 or less means that nothing is reserved on that edge.
    for (const Strip& s : strips)
        if (s.size > 0 && (!best || s.size > best->size)) best = &s;
    // The outputs stay untouched on failure, so a caller can try the next monitor with the same
    // variables.
    if (!best) return false;
    rect = best->rect;
    edge = best->edge;
    return true;
}

// Compares unit by unit without regard to case; lengths must match first, which also keeps the
// index inside both strings.
bool SameTextAscii(const UnicodeString& a, const char16_t* b) {
    const UnicodeStringView v(b);
    if (a.size() != v.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(v[i]))) return false;
    return true;
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Runtime", 240, "VUX.Screen", nullptr, &FreeHelper);

// ---- TVUXMonitor ----

bool TVUXMonitor::GetInfo(MONITORINFO& info) const {
    // The system reads cbSize to tell which structure it was given and refuses the call without
    // it. On failure the other fields are not filled in, so callers must test the result before
    // reading them.
    info.cbSize = sizeof(MONITORINFO);
    return GetMonitorInfoW(handle_, &info) != 0;
}

TRect TVUXMonitor::GetBoundsRect() const {
    MONITORINFO mi;
    return GetInfo(mi) ? FromRect(mi.rcMonitor) : TRect();
}

TRect TVUXMonitor::GetWorkareaRect() const {
    MONITORINFO mi;
    return GetInfo(mi) ? FromRect(mi.rcWork) : TRect();
}

bool TVUXMonitor::GetPrimary() const {
    MONITORINFO mi;
    return GetInfo(mi) && (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
}

// Tests the handle by asking the system about it: the query fails once the monitor behind the
// handle is gone.
bool TVUXMonitor::GetHandleIsValid() const {
    MONITORINFO mi;
    return GetInfo(mi);
}

// ---- TVUXScreenHelper ----

TVUXScreenHelper::TVUXScreenHelper() {
    // Without a message window there are no change notices, and the list is then rebuilt by
    // lookups alone. registered_ records which case holds, so that the destructor removes just
    // what was added.
    if (TVUXMessageWindow* w = MessageWindow()) {
        w->HandlerAdd(TVUXMessageWindowHandler(this, &TVUXScreenHelper::MessageHandler));
        registered_ = true;
    }
}

TVUXScreenHelper::~TVUXScreenHelper() {
    if (registered_)
        if (TVUXMessageWindow* w = MessageWindow())
            w->HandlerRemove(TVUXMessageWindowHandler(this, &TVUXScreenHelper::MessageHandler));
}

void TVUXScreenHelper::EnumerateMonitors() {
    // The list owns its items, so this ends the life of the monitors handed out before.
    monitors_.Clear();
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, RECT*, LPARAM self) -> BOOL {
            // The callback captures nothing, as a plain function pointer is needed; the helper
            // travels through the LPARAM instead. Returning nonzero keeps the enumeration going to
            // the next monitor.
            reinterpret_cast<TVUXScreenHelper*>(self)->AddMonitor(m);
            return 1;
        },
        LPARAM(this));
}

TVUXMonitor* TVUXScreenHelper::AddMonitor(HMONITOR handle) {
    // The count is read before the item is added, so the first monitor gets index 0 and the index
    // matches its place in the list.
    auto* m = rtl::New<TVUXMonitor>(handle, monitors_.Count());
    monitors_.Add(m);
    return m;
}

TVUXMonitor* TVUXScreenHelper::Search(HMONITOR handle) const {
    for (Integer i = 0; i < monitors_.Count(); ++i) {
        auto* m = monitors_.Items<TVUXMonitor>(i);
        if (m->Handle() == handle) return m;
    }
    return nullptr;
}

TVUXMonitor* TVUXScreenHelper::FindByHandle(HMONITOR handle) {
    TVUXMonitor* m = Search(handle);
    // A miss also covers the first lookup, when the list is still empty. The second search may
    // still fail, so callers must expect null.
    if (!m && handle) {
        EnumerateMonitors();
        m = Search(handle);
    }
    return m;
}

TVUXMonitor* TVUXScreenHelper::FindByPoint(const TPoint& p) {
    return FindByHandle(MonitorFromPoint(POINT{p.X, p.Y}, MONITOR_DEFAULTTONEAREST));
}

TVUXMonitor* TVUXScreenHelper::FindByWnd(HWND wnd) {
    return FindByHandle(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST));
}

TVUXMonitor* TVUXScreenHelper::GetPrimaryMonitor() {
    // The first pass asks the listed monitors, the second those of a fresh enumeration. Being
    // primary is queried live, so a change of primary monitor is seen even without a rebuild.
    for (int pass = 0; pass < 2; ++pass) {
        for (Integer i = 0; i < monitors_.Count(); ++i) {
            auto* m = monitors_.Items<TVUXMonitor>(i);
            if (m->GetPrimary()) return m;
        }
        if (pass == 0) EnumerateMonitors();
    }
    return nullptr;
}

void TVUXScreenHelper::EnsureEnumerated() {
    // A count of 0 before the first lookup would deny monitors that are there.
    if (monitors_.Count() == 0) EnumerateMonitors();
}

TVUXMonitor* TVUXScreenHelper::GetMonitor(Integer index) {
    EnsureEnumerated();
    return monitors_.IsValid(index) ? monitors_.Items<TVUXMonitor>(index) : nullptr;
}

Integer TVUXScreenHelper::GetMonitorCount() {
    EnsureEnumerated();
    return monitors_.Count();
}

// The handled flag is left as it is.
void TVUXScreenHelper::MessageHandler(TMessage& message, bool&) {
    // A new layout comes as WM_DISPLAYCHANGE alone when the primary's work area stays: the
    // list would otherwise keep counting monitors that are gone.
    if (message.Msg == WM_SETTINGCHANGE || message.Msg == WM_DISPLAYCHANGE) EnumerateMonitors();
}

// ---- Free routines ----

TVUXScreenHelper* ScreenHelper() {
    if (!gHelper) {
        // The message window exists first, so this owner goes before it at exit.
        MessageWindow();
        static HelperOwner owner;
        // Created after the static owner, so the owner's destructor frees whatever helper gHelper
        // holds at exit.
        gHelper = rtl::New<TVUXScreenHelper>();
    }
    return gHelper;
}

TVUXMonitor* MonitorGetDefault() {
    return ScreenHelper()->GetPrimaryMonitor();
}

// The fallback can give null as well, when no monitor reports itself as primary.
TVUXMonitor* MonitorGet(HWND wnd) {
    TVUXMonitor* m = ScreenHelper()->FindByWnd(wnd);
    return m ? m : MonitorGetDefault();
}

TVUXMonitor* MonitorGet(const TPoint& point) {
    TVUXMonitor* m = ScreenHelper()->FindByPoint(point);
    return m ? m : MonitorGetDefault();
}

TVUXMonitor* MonitorGet(const TRect& r) {
    // 64-bit sums: edges near the 32-bit limits must not overflow.
    return MonitorGet(TPoint(Integer((Int64(r.Left) + r.Right) / 2), Integer((Int64(r.Top) + r.Bottom) / 2)));
}

TVUXMonitor* MonitorGetByIndex(Integer index) {
    TVUXScreenHelper* h = ScreenHelper();
    // The count is taken first because it fills an empty list; the index is then checked against
    // real monitors.
    if (index >= 0 && index < h->GetMonitorCount()) return h->GetMonitor(index);
    return MonitorGetDefault();
}

namespace {
TRect BoundsOf(const TVUXMonitor* m) {
    return m ? m->GetBoundsRect() : TRect();
}
} // namespace

TRect MonitorGetBounds(HWND wnd) {
    return BoundsOf(MonitorGet(wnd));
}

TRect MonitorGetBounds(const TPoint& point) {
    return BoundsOf(MonitorGet(point));
}

TRect MonitorGetBoundsByIndex(Integer index) {
    return BoundsOf(MonitorGetByIndex(index));
}

TRect MonitorGetDefaultBounds() {
    return BoundsOf(MonitorGetDefault());
}

TRect MonitorGetWorkArea(const TPoint& point) {
    TVUXMonitor* m = MonitorGet(point);
    return m ? m->GetWorkareaRect() : TRect();
}

// Each axis is placed on its own, and place() shrinks w or h through its reference parameter
// before Bounds() reads them. Example on the vertical axis with a work area of 0 to 1040, an
// anchor at 1060 and a height of 300: opening downwards ends at 1360 and does not fit; opening
// upwards counts the anchor as 1040, so the popup spans 740 to 1040.
TRect PopupPlaceInWorkArea(const TRect& work, const TPoint& start, const TPoint& end, const TSize& size) {
    auto place = [](Integer lo, Integer hi, Integer from, Integer to, Integer& length) {
        // An anchor off the area (a tray in the panel) opens from the area's edge.
        if (const Integer a = std::max(from, lo); a + length <= hi) return a;
        if (const Integer b = std::min(to, hi); b - length >= lo) return b - length;
        // Neither direction fits. With an area of 0 to 500, an anchor from 200 to 250 and a length
        // of 450, the start is clamped to 0..50 and becomes 50; a length of 600 is cut to 500 and
        // starts at 0.
        length = std::max<Integer>(0, std::min(length, hi - lo));
        return std::clamp(from, lo, hi - length);
    };
    Integer w = size.cx, h = size.cy;
    const Integer x = place(work.Left, work.Right, start.X, end.X, w);
    const Integer y = place(work.Top, work.Bottom, start.Y, end.Y, h);
    return Bounds(x, y, w, h);
}

TTaskBarPosition MonitorGetTaskBarRect(TRect& rect) {
    TVUXScreenHelper* h = ScreenHelper();
    TTaskBarPosition edge = tbpBottom;
    // The primary monitor is asked first, so its panel wins even if another monitor has a wider
    // one.
    if (TVUXMonitor* primary = h->GetPrimaryMonitor(); primary && PanelOf(*primary, rect, edge)) return edge;
    for (Integer i = 0; i < h->GetMonitorCount(); ++i)
        if (TVUXMonitor* m = h->GetMonitor(i); m && PanelOf(*m, rect, edge)) return edge;
    // No panel: the desktop's last row.
    const Integer x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const Integer bottom = y + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // The origin of the virtual desktop can be negative when a monitor lies left of or above the
    // primary one, hence the offsets. A single 1920 by 1080 desktop gives (0, 1079, 1920, 1080).
    rect = TRect(x, bottom - 1, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), bottom);
    return tbpBottom;
}

TTaskBarPosition MonitorGetTaskBarRect() {
    TRect r;
    return MonitorGetTaskBarRect(r);
}

TRect MonitorGetDesktopClientArea(const TPoint& point) {
    TRect r = MonitorGetBounds(point);
    TRect bar;
    const TTaskBarPosition edge = MonitorGetTaskBarRect(bar);
    // A bar on another monitor leaves the bounds whole, and so does an empty r, which intersects
    // nothing.
    if (!Intersect(bar, r)) return r;
    switch (edge) {
    case tbpLeft:
        r.Left = bar.Right;
        break;
    case tbpTop:
        r.Top = bar.Bottom;
        break;
    case tbpRight:
        r.Right = bar.Left;
        break;
    case tbpBottom:
        // Example: bounds that end at 1080 and a bar that starts at 1040 leave an area that ends
        // at 1040.
        r.Bottom = bar.Top;
        break;
    }
    return r;
}

bool MonitorIsFullScreenApplicationRunning(TVUXMonitor* monitor) {
    HWND wnd = GetForegroundWindow();
    if (!wnd) return false;
    WideChar cls[256] = {};
    const int n = GetClassNameW(wnd, cls, 256);
    // A failed class name query returns 0 and gives an empty name, which matches neither desktop
    // class.
    const UnicodeString name(cls, std::size_t(std::max(n, 0)));
    if (SameTextAscii(name, u"progman") || SameTextAscii(name, u"WorkerW")) return false;
    // Read before the lookup, which may rebuild the list the given monitor belongs to.
    const HMONITOR wanted = monitor ? monitor->Handle() : nullptr;
    TVUXMonitor* holder = ScreenHelper()->FindByWnd(wnd);
    if (!holder) return false;
    // From here on the given pointer may be stale, so it is tested for null alone and the saved
    // handle is compared.
    if (monitor && holder->Handle() != wanted) return false;
    RECT wr;
    if (!GetWindowRect(wnd, &wr)) return false;
    const TRect b = holder->GetBoundsRect();
    // Sizes are compared, not positions. On a 1920 by 1080 monitor a window 1040 high, which
    // leaves room for a panel, does not count.
    return wr.right - wr.left >= b.Width() && wr.bottom - wr.top >= b.Height();
}

TWinControl* MonitorGetFocusedForm() {
    // GetFocus sees the calling thread's windows, so focus in another program gives null here.
    HWND focus = GetFocus();
    if (!focus) return nullptr;
    // A focused window that belongs to no control of the class library gives null too.
    TWinControl* c = FindControl(focus);
    return c ? c->RootControl() : nullptr;
}

TPoint MouseCursorPos() {
    POINT p;
    if (!GetCursorPos(&p)) return TPoint(-1, -1);
    return TPoint(p.x, p.y);
}

TSize MouseCursorSize() {
    return TSize(GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR));
}

HWND MouseCurrentWindow() {
    const TPoint p = MouseCursorPos();
    return WindowFromPoint(POINT{p.X, p.Y});
}

TFont* ScreenHintFont() {
    return Screen->HintFont();
}
