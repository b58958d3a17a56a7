// Positions, sizes, window states, placement and the non-client area: SetWindowPos with its
// WINDOWPOS messages, ShowWindow, the frame that styles give a window, and the default handling
// of those messages. Threading story: see WindowTable.h; everything that changes a window runs
// on its owner thread (other threads' calls are run there and waited for).

#include "platform/win/MenuStateCalls.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WindowTable.h"

#include <algorithm>
#include <atomic>

namespace win {

namespace {

constexpr UINT kStateChanged = 0x8000; // as SWP_STATECHANGED: the move comes from a state change
// The window rectangle of every minimized window has this size; ShowWindowOnOwner adds it to the
// minimized position.
constexpr int kMinimizedCx = 160, kMinimizedCy = 28;
// The place of a minimized top-level window that has no minimized position of its own, far outside
// any screen.
constexpr int kMinimizedPos = -32000;

// The defaults are those of a plain SetWindowPos call: the back end hears of the move, and it is
// shown or hidden according to the SWP flags.
struct PosOptions {
    std::optional<NativeShow> nativeShow; // what to tell the back end instead of Show/Hide
    bool fromNative = false;              // the window manager moved it: tell it only of rewrites
    bool noConfigure = false;             // a layered picture carries the position
};

// The left and top insets win when the rectangle is too small, so the result is empty rather than
// inverted. Insets of 8 on each side of a width from 0 to 10 give left 8 and right max(8, 2) = 8.
RECT Inset(RECT r, const RECT& by) {
    r.left += by.left;
    r.top += by.top;
    r.right = std::max(r.left, r.right - by.right);
    r.bottom = std::max(r.top, r.bottom - by.bottom);
    return r;
}

// Only such windows get a native window from EnsureNativeWindow; a child or message-only window
// lives in the window table alone.
bool IsTopLevel(const Window& w) {
    return !w.parentRec && !w.messageOnly;
}

// Fills the defaults of WM_GETMINMAXINFO for a window and lets its procedure change them.
MINMAXINFO MinMaxInfo(const std::shared_ptr<Window>& w) {
    // The defaults are worked out under the lock, but WM_GETMINMAXINFO goes out after it is
    // released, because the window procedure may call functions that take the same lock. Callers
    // must not hold it either.
    const DesktopSettings s = CurrentSettings();
    MINMAXINFO mmi{};
    RECT area, frame;
    {
        std::lock_guard<std::mutex> g(T().lock);
        frame = FrameInsets(w->style, w->exStyle, false, s);
        frame.top = frame.left; // the caption stays on screen, only the border lies outside
        if (w->parentRec) {
            // A child maximizes into its parent's client area, in coordinates relative to that
            // area, so the rectangle starts at 0,0.
            area = RECT{0, 0, w->parentRec->client.right - w->parentRec->client.left,
                        w->parentRec->client.bottom - w->parentRec->client.top};
        } else {
            // For a minimized or maximized window the normal rectangle picks the monitor. The
            // current one could be the off-screen minimized position, which says nothing about
            // where the window belongs.
            RECT r =
                w->hasNormal && (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : ScreenRectLocked(*w);
            area = MonitorWorkAreaFor(r);
        }
    }
    // A maximized window's frame lies outside the work area.
    mmi.ptMaxPosition = POINT{area.left - frame.left, area.top - frame.top};
    // With a work area of 1920 x 1040 at 0,0 and a frame of 4 on each side, the position is -4,-4
    // and the size 1928 x 1048, so the client area and caption fill the work area and the border
    // falls outside.
    mmi.ptMaxSize = POINT{area.right - area.left + frame.left + frame.right,
                          area.bottom - area.top + frame.top + frame.bottom};
    mmi.ptMinTrackSize = POINT{s.minTrackCx, s.minTrackCy};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXVIRTUALSCREEN) + frame.left + frame.right,
                               GetSystemMetrics(SM_CYVIRTUALSCREEN) + frame.top + frame.bottom};
    SendMessageW(w->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return mmi;
}

// The common path of every move, resize, restack, show and hide. It asks the window procedure
// (WM_WINDOWPOSCHANGING, WM_NCCALCSIZE), commits the answers to the record under the lock, tells
// the back end and the paint hook, and reports with WM_WINDOWPOSCHANGED. The lock is released
// around each message and back end call, so values needed later are copied out first.
BOOL DoSetWindowPos(const std::shared_ptr<Window>& w, HWND after, int x, int y, int cx, int cy, UINT flags,
                    const PosOptions& opt) {
    const HWND hwnd = w->hwnd;
    // The two client flags are outputs: a caller's values are dropped and they are worked out
    // again below from the old and new client rectangles.
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags & ~(SWP_NOCLIENTMOVE | SWP_NOCLIENTSIZE)};
    RECT oldRect, oldClient;
    bool wasShown;
    {
        std::lock_guard<std::mutex> g(T().lock);
        // A window being destroyed can still be hidden; any other change is skipped and reported
        // as success.
        if (w->destroying && !(flags & SWP_HIDEWINDOW)) return 1;
        wasShown = (w->style & WS_VISIBLE) != 0;
        // The procedure sees the real position and size in WM_WINDOWPOSCHANGING even when the
        // caller passed zeros along with SWP_NOMOVE or SWP_NOSIZE.
        if (flags & SWP_NOMOVE) wp.x = w->x, wp.y = w->y;
        if (flags & SWP_NOSIZE) wp.cx = w->width, wp.cy = w->height;
        const bool visible = (w->style & WS_VISIBLE) != 0;
        // A show of a visible window or a hide of a hidden one loses its flag here, so at most one
        // of the two survives, and what follows can take either flag as a real change.
        if (visible) wp.flags &= ~SWP_SHOWWINDOW;
        if (!visible) wp.flags &= ~SWP_HIDEWINDOW;
        oldRect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
        oldClient = RECT{w->x + w->client.left, w->y + w->client.top, w->x + w->client.right,
                         w->y + w->client.bottom};
    }
    if (!(wp.flags & SWP_NOSENDCHANGING))
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // The procedure may have destroyed the window while handling the message.
    if (!IsWindow(hwnd)) return 0;
    // The flags are read from wp again because the procedure may have changed them as well as the
    // numbers. Setting SWP_NOSIZE there keeps the old size; a negative size becomes 0.
    const int nx = (wp.flags & SWP_NOMOVE) ? oldRect.left : wp.x;
    const int ny = (wp.flags & SWP_NOMOVE) ? oldRect.top : wp.y;
    const int nw = (wp.flags & SWP_NOSIZE) ? oldRect.right - oldRect.left : std::max(0, wp.cx);
    const int nh = (wp.flags & SWP_NOSIZE) ? oldRect.bottom - oldRect.top : std::max(0, wp.cy);
    // The window manager already has the rectangle it reported, so it needs an answer only if the
    // procedure settled on another one.
    const bool rewritten = opt.fromNative && (nx != x || ny != y || nw != cx || nh != cy);
    RECT newRect{nx, ny, nx + nw, ny + nh};
    // Without a WM_NCCALCSIZE the client area keeps its offsets inside the window and simply
    // travels with it.
    RECT newClient = RECT{nx + oldClient.left - oldRect.left, ny + oldClient.top - oldRect.top,
                          nx + oldClient.right - oldRect.left, ny + oldClient.bottom - oldRect.top};
    // Skipped only when the size stays and no frame change was asked for. SWP_FRAMECHANGED forces
    // the message even with SWP_NOSIZE.
    if ((wp.flags & (SWP_NOSIZE | SWP_FRAMECHANGED)) != SWP_NOSIZE) {
        // On the way in the three rectangles are the new window, the old window and the old client
        // area, all in the coordinates of w->x and w->y. On return only the first is read, as the
        // new client area.
        NCCALCSIZE_PARAMS nc{};
        nc.rgrc[0] = newRect;
        nc.rgrc[1] = oldRect;
        nc.rgrc[2] = oldClient;
        nc.lppos = &wp;
        SendMessageW(hwnd, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&nc));
        newClient = nc.rgrc[0];
    }
    // The client area counts as unmoved only if both the window's corner and the client offset
    // inside it are unchanged. DefWindowPosChanged leaves out WM_MOVE when this flag is set.
    if (newClient.left - nx == oldClient.left - oldRect.left &&
        newClient.top - ny == oldClient.top - oldRect.top && nx == oldRect.left && ny == oldRect.top)
        wp.flags |= SWP_NOCLIENTMOVE;
    if (newClient.right - newClient.left == oldClient.right - oldClient.left &&
        newClient.bottom - newClient.top == oldClient.bottom - oldClient.top)
        wp.flags |= SWP_NOCLIENTSIZE;
    bool restacked = false, top = false, native = false, shown = false;
    std::vector<HWND> topmostChanged;
    RECT screen{};
    StackPlace place;
    HWND parent = nullptr;
    {
        // The record changes in one locked step, so other threads see either the old geometry,
        // stacking and visibility or the new ones, not a mixture.
        std::lock_guard<std::mutex> g(T().lock);
        w->x = nx, w->y = ny, w->width = nw, w->height = nh;
        // Stored relative to the window's own corner: a window at 100,50 whose client area starts
        // at 104,80 keeps left 4 and top 30. Code that moves the window then needs to change only
        // x and y.
        w->client =
            RECT{newClient.left - nx, newClient.top - ny, newClient.right - nx, newClient.bottom - ny};
        if (!(wp.flags & SWP_NOZORDER))
            restacked =
                RestackLocked(*w, wp.hwndInsertAfter, !(wp.flags & SWP_NOOWNERZORDER), &topmostChanged);
        if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        top = IsTopLevel(*w);
        native = w->native;
        screen = ScreenRectLocked(*w);
        shown = (w->style & WS_VISIBLE) != 0;
        parent = w->parent;
    }
    // The native window is made at the first show, after the new geometry is in the record, since
    // EnsureNativeWindow reads it from there. It must exist before the styles, Configure and Show
    // calls below.
    if (top && (wp.flags & SWP_SHOWWINDOW)) native = EnsureNativeWindow(w);
    // The topmost state is a style to the back end (the window manager's "above" state), of the
    // window and of the windows it owns that followed it.
    for (HWND changed : topmostChanged)
        if (auto c = FindWindowRecord(changed)) ForwardStyle(c);
    if (top && native) {
        auto be = w->nativeBackend;
        {
            std::lock_guard<std::mutex> g(T().lock);
            place = restacked ? NativePlaceLocked(*w) : StackPlace{};
        }
        // False only if both SWP_NOMOVE and SWP_NOSIZE are set; either one alone still leaves
        // something to configure.
        const bool moved = (wp.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE);
        // A move the window manager made is not echoed back unless it was rewritten, while a
        // restack is sent in either case. An empty StackPlace goes along when the order did not
        // change.
        if (be && !opt.noConfigure && ((moved && (!opt.fromNative || rewritten)) || restacked))
            be->Configure(hwnd, screen, place);
        // A state the window manager reported is already in effect there, so no Show call follows.
        // Otherwise an explicit nativeShow wins over the SWP flags, because those cannot express
        // minimize, maximize or restore.
        if (!be || opt.fromNative) {
        } else if (opt.nativeShow) {
            be->Show(hwnd, *opt.nativeShow);
        } else if (wp.flags & SWP_SHOWWINDOW) {
            be->Show(hwnd, (wp.flags & SWP_NOACTIVATE) ? NativeShow::ShowNoActivate : NativeShow::Show);
        } else if (wp.flags & SWP_HIDEWINDOW) {
            be->Show(hwnd, NativeShow::Hide);
        }
    }
    // The hook runs after the record is up to date and before WM_WINDOWPOSCHANGED, and is left out
    // if nothing visible changed. The client rectangles it gets are relative to the window, unlike
    // the local ones compared here.
    const auto moved = GetPaintHooks().moved;
    if (moved && (!(newRect == oldRect) || !(newClient == oldClient) || wasShown != shown || restacked ||
                  (wp.flags & SWP_FRAMECHANGED))) {
        WindowMove m;
        m.parent = parent;
        m.oldRect = oldRect;
        m.newRect = newRect;
        m.oldClient = RECT{oldClient.left - oldRect.left, oldClient.top - oldRect.top,
                           oldClient.right - oldRect.left, oldClient.bottom - oldRect.top};
        m.newClient =
            RECT{newClient.left - nx, newClient.top - ny, newClient.right - nx, newClient.bottom - ny};
        m.wasShown = wasShown;
        m.shown = shown;
        m.restacked = restacked;
        m.flags = wp.flags;
        moved(hwnd, m);
    }
    // The report carries the values that took effect, even for parts that SWP_NOMOVE or SWP_NOSIZE
    // left alone.
    WINDOWPOS done = wp;
    done.x = nx, done.y = ny, done.cx = nw, done.cy = nh;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    return 1;
}

// Same means that the window keeps its state and only its visibility may change.
enum class Target { Minimize, Maximize, Restore, Same };

// Changes a window's state and position for ShowWindow (owner thread).
BOOL ShowWindowOnOwner(const std::shared_ptr<Window>& w, int cmd, bool fromNative = false) {
    // Works in three steps: turn the command into a target state, write the new style bits and
    // choose the rectangle, then let DoSetWindowPos carry it out. The style has to change first,
    // because WM_NCCALCSIZE and WM_SIZE handling look at WS_MINIMIZE and WS_MAXIMIZE. The result
    // is whether the window was visible before, not whether the call succeeded.
    const HWND hwnd = w->hwnd;
    bool wasVisible, minimized, maximized;
    {
        std::lock_guard<std::mutex> g(T().lock);
        wasVisible = (w->style & WS_VISIBLE) != 0;
        minimized = (w->style & WS_MINIMIZE) != 0;
        maximized = (w->style & WS_MAXIMIZE) != 0;
    }
    Target target = Target::Same;
    bool activate = true, show = true;
    switch (cmd) {
    case SW_HIDE:
        // Hiding a hidden window sends no messages at all.
        if (!wasVisible) return 0;
        show = false;
        activate = false;
        break;
    case SW_SHOWMINIMIZED:
        target = Target::Minimize;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        target = Target::Minimize;
        activate = false;
        break;
    case SW_SHOWMAXIMIZED:
        target = Target::Maximize;
        break;
    case SW_SHOWNOACTIVATE:
        activate = false;
        [[fallthrough]];
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        // A window in its normal state has nothing to restore, so these commands then only show
        // it.
        if (minimized || maximized) target = Target::Restore;
        break;
    case SW_SHOWNA:
        activate = false;
        break;
    case SW_SHOW:
        break;
    default:
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    }
    // Asking for the state the window already has must not save or compute rectangles again; the
    // call goes on as a plain show.
    if (target == Target::Minimize && minimized) target = Target::Same;
    if (target == Target::Maximize && maximized) target = Target::Same;
    // Sent only when visibility really changes, and before the style bit does, so the procedure
    // still sees the old state.
    if (show != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!IsWindow(hwnd)) return 0;

    // The starting point is a call that changes nothing; each part that must change removes or
    // adds its flag below.
    UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
    if (!activate) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    if (show && !wasVisible) flags |= SWP_SHOWWINDOW;
    if (!show) flags |= SWP_HIDEWINDOW;
    RECT to{};
    PosOptions opt;
    opt.fromNative = fromNative;
    if (target != Target::Same) {
        // SWP_FRAMECHANGED makes the client area be worked out for the new state. kStateChanged
        // keeps DefWindowPosChanging from clamping the chosen size to the tracking limits and
        // makes DefWindowPosChanged send WM_SIZE even if the client size happens to be equal.
        flags = (flags & ~(SWP_NOSIZE | SWP_NOMOVE)) | SWP_FRAMECHANGED | kStateChanged;
        // An activating change also raises the window: the call below passes HWND_TOP, which
        // counts only without SWP_NOZORDER.
        if (activate) flags &= ~SWP_NOZORDER;
        MINMAXINFO mmi{};
        bool toMaximized;
        {
            std::lock_guard<std::mutex> g(T().lock);
            // Restoring a minimized window leads back to maximized if that is what it was before.
            // A second restore, from maximized, then leads to the normal rectangle.
            toMaximized = target == Target::Maximize ||
                          (target == Target::Restore && minimized && w->restoreToMaximized);
        }
        // MinMaxInfo takes the lock itself and sends a message, so it must run between the two
        // locked parts.
        if (toMaximized) mmi = MinMaxInfo(w);
        std::lock_guard<std::mutex> g(T().lock);
        // The normal position is kept while the window is minimized or maximized.
        if (!minimized && !maximized) {
            // Saved only when leaving the normal state. Going from maximized to minimized keeps
            // the earlier rectangle instead of storing the maximized one.
            w->normal = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
            w->hasNormal = true;
        }
        if (target == Target::Minimize) {
            // Remembers which state a later restore of the minimized window has to reach.
            w->restoreToMaximized = maximized;
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            // An x of -1 in minPos means that no minimized position was set.
            POINT at = w->minPos.x != -1 ? w->minPos : POINT{kMinimizedPos, kMinimizedPos};
            // A minimized child sits at the bottom left of its parent's client area: with a client
            // height of 600 it starts at 600 - 28 = 572. A parent lower than 28 gives 0, not a
            // negative position.
            if (w->parentRec && w->minPos.x == -1)
                at = POINT{0, std::max(0, int(w->parentRec->client.bottom - w->parentRec->client.top) -
                                              kMinimizedCy)};
            to = RECT{at.x, at.y, at.x + kMinimizedCx, at.y + kMinimizedCy};
            opt.nativeShow = NativeShow::Minimize;
        } else if (target == Target::Maximize ||
                   (target == Target::Restore && minimized && w->restoreToMaximized)) {
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            to = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                      mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
            opt.nativeShow = NativeShow::Maximize;
        } else {
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            w->restoreToMaximized = false;
            // Without a saved normal rectangle, as when the window has not been in the normal
            // state here, it keeps its current one.
            to = w->hasNormal ? w->normal : RECT{w->x, w->y, w->x + w->width, w->y + w->height};
            opt.nativeShow = NativeShow::Restore;
        }
    }
    // Hiding overrides everything. For a window that becomes visible, Show is chosen only if no
    // state change has set a value already, since that one also brings the window up.
    if (!show)
        opt.nativeShow = NativeShow::Hide;
    else if (!wasVisible && !opt.nativeShow)
        opt.nativeShow = activate ? NativeShow::Show : NativeShow::ShowNoActivate;
    // When the target is Same the rectangle is all zeros, but SWP_NOMOVE and SWP_NOSIZE are still
    // set and keep it from being used.
    DoSetWindowPos(w, HWND_TOP, to.left, to.top, to.right - to.left, to.bottom - to.top, flags, opt);
    // Runs after the new state is in place. A minimized window is not activated, even by
    // SW_SHOWMINIMIZED, and changes that came from the window manager do not get here.
    if (!fromNative) WindowShown(hwnd, activate && target != Target::Minimize, !show);
    return wasVisible;
}

} // namespace

// Takes over a rectangle that the window manager gave the window. It acts only on the window's own
// thread, because it sends messages and calls DoSetWindowPos directly.
void ApplyNativeConfigure(HWND hwnd, const RECT& given) {
    auto w = FindWindowRecord(hwnd);
    if (!w || !IsOwnThread(*w)) return;
    // ApplyNativeMoveSize sets this at the start of an interactive loop and clears it at the end;
    // outside a loop the rectangle goes straight to DoSetWindowPos.
    const std::optional<MoveResize> loop = Snapshot([&] { return w->moveSize; });
    RECT r = given;
    if (loop) {
        // Inside an interactive move or size the window may change the rectangle first.
        static const WPARAM kEdge[] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 0}; // MoveResize order -> WMSZ_*
        // WM_MOVING and WM_SIZING let the procedure edit r in place. The edge sent with WM_SIZING
        // says which side is being dragged.
        if (*loop == MoveResize::Move || *loop == MoveResize::Keyboard)
            SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
        else
            SendMessageW(hwnd, WM_SIZING, kEdge[int(*loop)], reinterpret_cast<LPARAM>(&r));
    }
    PosOptions opt;
    opt.fromNative = true;
    DoSetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE, opt);
    // DoSetWindowPos was given r as the request and so compares against r, not against what the
    // window manager sent. A change made by WM_MOVING or WM_SIZING has to be noticed and sent
    // here.
    if (!(r == given) && IsWindow(hwnd)) {
        // A WM_MOVING or WM_SIZING rewrite goes back down like a WM_WINDOWPOSCHANGING one.
        std::shared_ptr<WindowBackend> be;
        RECT now;
        {
            std::lock_guard<std::mutex> g(T().lock);
            be = w->nativeBackend;
            // Read back from the record, because WM_WINDOWPOSCHANGING may have changed the
            // rectangle once more.
            now = ScreenRectLocked(*w);
        }
        if (be) be->Configure(hwnd, now, StackPlace{});
    }
}

void ApplyNativeMoveSize(HWND hwnd, bool begin, MoveResize how) {
    auto w = FindWindowRecord(hwnd);
    if (!w || !IsOwnThread(*w)) return;
    {
        // The loop state is updated before the message goes out, so a handler of WM_ENTERSIZEMOVE
        // or WM_EXITSIZEMOVE already runs with the new state.
        std::lock_guard<std::mutex> g(T().lock);
        if (begin)
            w->moveSize = how;
        else
            w->moveSize.reset();
    }
    SendMessageW(hwnd, begin ? WM_ENTERSIZEMOVE : WM_EXITSIZEMOVE, 0, 0);
}

// Takes over a state the window manager reported by running the matching show command with
// fromNative set, so that the state is not sent back. Minimized and normal use the commands that
// do not activate.
void ApplyNativeState(HWND hwnd, NativeState state) {
    auto w = FindWindowRecord(hwnd);
    if (!w || !IsOwnThread(*w)) return;
    const int cmd = state == NativeState::Minimized   ? SW_SHOWMINNOACTIVE
                    : state == NativeState::Maximized ? SW_SHOWMAXIMIZED
                                                      : SW_SHOWNOACTIVATE;
    ShowWindowOnOwner(w, cmd, true);
}

// Brings captioned top-level windows into line with the windowManagerFrames setting when it
// differs from the one their frame was last calculated with. The work is posted to each window's
// queue as a task.
void ReframeForWindowManager() {
    const bool frames = CurrentSettings().windowManagerFrames;
    for (HWND h : LocalTopLevelWindows()) {
        auto w = FindWindowRecord(h);
        if (!w) continue;
        {
            std::lock_guard<std::mutex> g(T().lock);
            // Skips windows that calculate their own frame, windows without a full caption and
            // those already framed as the setting says. managerFramed is updated by DefNcCalcSize
            // during the SetWindowPos below, so a second run finds nothing to do.
            if (!w->defaultFrame || (w->style & WS_CAPTION) != WS_CAPTION || w->managerFramed == frames)
                continue;
        }
        // The client area stays where it is on the screen; the frame around it changes hands.
        QueueTask(w->queue.lock(), [h] {
            // The handle is looked up again because the window may have gone by the time the task
            // runs.
            auto rec = FindWindowRecord(h);
            if (!rec || !IsWindow(h)) return;
            RECT client;
            DWORD style, ex;
            {
                std::lock_guard<std::mutex> g(T().lock);
                const POINT o = ClientOriginLocked(*rec);
                client = RECT{o.x, o.y, o.x + rec->client.right - rec->client.left,
                              o.y + rec->client.bottom - rec->client.top};
                style = rec->style, ex = rec->exStyle;
            }
            // The rectangle of a minimized or maximized window belongs to its state, so only the
            // frame is calculated again.
            if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
                SetWindowPos(h, nullptr, 0, 0, 0, 0,
                             SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                return;
            }
            RECT r = client;
            // Builds the outer rectangle from the fixed client area with the present settings.
            // With a frame of 4 and a caption of 22, a client area starting at 100,100 gives a
            // window at 96,74; with window manager frames the window starts at 100,100 itself.
            AdjustWindowRectEx(&r, style, 0, ex);
            SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
}

// The single source for frame thickness: DefNcCalcSize takes these insets off the window,
// AdjustWindowRectEx adds them to a client rectangle, and both must agree. With window manager
// frames a captioned window that is not a child has no frame of its own, only room for a menu.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu, const DesktopSettings& s) {
    if (s.windowManagerFrames && (style & WS_CAPTION) == WS_CAPTION && !(style & WS_CHILD))
        return RECT{0, menu ? s.menuCy : 0, 0, 0};
    int fx = 0, fy = 0;
    // The first match decides, so a sizing frame is not added to a fixed one. WS_CAPTION contains
    // the WS_DLGFRAME bit, which gives a captioned window without WS_THICKFRAME the fixed frame.
    if (style & WS_THICKFRAME)
        fx = s.sizeFrameCx, fy = s.sizeFrameCy;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        fx = s.fixedFrameCx, fy = s.fixedFrameCy;
    else if (style & WS_BORDER)
        fx = s.borderCx, fy = s.borderCy;
    if (exStyle & WS_EX_CLIENTEDGE) fx += s.edgeCx, fy += s.edgeCy;
    if (exStyle & WS_EX_STATICEDGE) fx += s.borderCx, fy += s.borderCy;
    RECT r{fx, fy, fx, fy};
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, and either alone is no caption,
    // hence the full comparison. A sizing frame of 4, a client edge of 2, a caption of 22 and a
    // menu of 20 give 6 on three sides and 6 + 22 + 20 = 48 at the top.
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += (exStyle & WS_EX_TOOLWINDOW) ? s.smallCaptionCy : s.captionCy;
    if (menu) r.top += s.menuCy;
    return r;
}

// Calculates the client area without moving the window and finds out who draws the frame.
// defaultFrame is cleared, then WM_NCCALCSIZE is sent; DefNcCalcSize sets the flag again, so if it
// stays clear the procedure answered by itself and the window has its own frame.
void RecalcClient(const std::shared_ptr<Window>& w) {
    const RECT r = Snapshot([&] { return RECT{w->x, w->y, w->x + w->width, w->y + w->height}; });
    RECT c = r;
    {
        std::lock_guard<std::mutex> g(T().lock);
        w->defaultFrame = false;
    }
    // With wParam 0 the message carries a single RECT: the window rectangle on the way in, the
    // client area on the way out.
    SendMessageW(w->hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&c));
    bool changed;
    {
        std::lock_guard<std::mutex> g(T().lock);
        w->client = RECT{c.left - r.left, c.top - r.top, c.right - r.left, c.bottom - r.top};
        // The back end needs to hear of it only if the answer differs from last time, because
        // NativeStyle depends on ownFrame.
        changed = w->ownFrame != !w->defaultFrame;
        w->ownFrame = !w->defaultFrame;
    }
    if (changed) ForwardStyle(w);
}

// The styles the back end sees.
DWORD NativeStyle(const Window& w) {
    // A window that draws its own frame hides the caption bits, and with them the border bits they
    // consist of, from the back end. The record keeps the full style.
    return w.ownFrame ? w.style & ~DWORD(WS_CAPTION) : w.style;
}

// Makes the native window once and returns true if it already exists. Must be called without the
// lock: the parameters are collected under it, the back end is called outside it, and the result
// is then recorded under it again.
bool EnsureNativeWindow(const std::shared_ptr<Window>& w) {
    NativeWindowParams p;
    {
        std::lock_guard<std::mutex> g(T().lock);
        if (w->native) return true;
        if (!IsTopLevel(*w) || w->destroying) return false;
        p.className = w->cls ? w->cls->name : UnicodeString();
        p.title = w->text;
        p.style = NativeStyle(*w);
        p.exStyle = w->exStyle;
        p.classStyle = w->cls ? w->cls->info.style : 0;
        const RECT r = ScreenRectLocked(*w);
        p.x = r.left, p.y = r.top, p.width = r.right - r.left, p.height = r.bottom - r.top;
        // An owner is passed on only if it has a native window itself; otherwise the back end
        // would get a handle it has no window for.
        if (Window* o = FindLocked(w->owner); o && o->native) p.owner = o->hwnd;
    }
    auto be = GetWindowBackend();
    if (!be->EnsureNative(w->hwnd, p)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    StackPlace place;
    WindowRole role;
    {
        std::lock_guard<std::mutex> g(T().lock);
        // Recorded only after the back end succeeded, so a failed attempt leaves the window as it
        // was and a later show can try again.
        w->nativeBackend = be;
        w->native = true;
        place = NativePlaceLocked(*w);
        role = w->role;
    }
    // A role given by SetWindowRole before this point was only stored, so it is handed over now.
    if (role != WindowRole::Normal) be->SetRole(w->hwnd, role);
    be->Configure(w->hwnd, RECT{p.x, p.y, p.x + p.width, p.y + p.height}, place);
    return true;
}

void DestroyNativeWindow(Window& w) {
    std::shared_ptr<WindowBackend> be;
    {
        std::lock_guard<std::mutex> g(T().lock);
        // Taken out of the record under the lock and used after it, so other threads stop seeing
        // the back end before the native window goes. A second call finds no back end and does
        // nothing.
        be = std::move(w.nativeBackend);
        w.nativeBackend.reset();
        w.native = false;
    }
    if (be) be->DestroyNative(w.hwnd);
}

void ForwardStyle(const std::shared_ptr<Window>& w) {
    DWORD style, ex;
    UINT cs;
    HWND owner;
    std::shared_ptr<WindowBackend> be;
    {
        std::lock_guard<std::mutex> g(T().lock);
        // Before there is a native window nothing needs sending, as EnsureNativeWindow passes the
        // current styles when it makes one.
        if (!w->native) return;
        be = w->nativeBackend;
        style = NativeStyle(*w), ex = w->exStyle, owner = w->owner;
        cs = w->cls ? w->cls->info.style : 0;
    }
    if (be) be->SetStyle(w->hwnd, style, ex, cs, owner);
}

// Fills in only the values the caller marked as default; the others are read, not changed. The
// size must be settled before the position, because the cascade checks whether the window still
// fits.
void DefaultPlacement(DWORD style, HWND owner, int* x, int* y, int* cx, int* cy, bool defaultPos,
                      bool defaultSize) {
    if (style & (WS_CHILD | WS_POPUP)) {
        // As on Windows, only overlapped windows are placed; the others start at 0.
        if (defaultPos) *x = *y = 0;
        if (defaultSize) *cx = *cy = 0;
        return;
    }
    RECT work;
    {
        // Without an owner the monitor at the screen origin is used, otherwise the one the owner
        // is on.
        RECT near{0, 0, 1, 1};
        if (owner) GetWindowRect(owner, &near);
        work = MonitorWorkAreaFor(near);
    }
    // Three quarters of the work area: 1920 x 1040 gives 1440 x 780.
    const int ww = work.right - work.left, wh = work.bottom - work.top;
    if (defaultSize) {
        *cx = ww * 3 / 4;
        *cy = wh * 3 / 4;
    }
    if (defaultPos) {
        // Cascade: each new window a caption lower and to the right, from the top left again
        // when the next one would leave the work area.
        const DesktopSettings s = CurrentSettings();
        // One step is the height of a caption with its sizing frame, so the caption of the window
        // before stays in view.
        const int step = s.captionCy + s.sizeFrameCy;
        std::lock_guard<std::mutex> g(T().lock);
        int& k = T().defaultPlacements;
        // With a step of 26, a work area 1040 high and a window 780 high, k = 10 still fits (260 +
        // 780 = 1040), while k = 11 would end at 1066 and starts again at 0. The counter lives in
        // the window table and is shared by all windows, hence the lock.
        if (work.left + k * step + *cx > work.right || work.top + k * step + *cy > work.bottom) k = 0;
        *x = work.left + k * step;
        *y = work.top + k * step;
        ++k;
    }
}

namespace {

// One a message (DefPositionMessage dispatches).
void DefNcCalcSize(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    auto w = FindWindowRecord(hwnd);
    if (!w || !lParam) return;
    // Both forms of the message are served: with wParam set the rectangle is the first of
    // NCCALCSIZE_PARAMS, otherwise lParam points to it directly. It is changed in place from
    // window to client area.
    RECT* r =
        wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
    DWORD style, ex;
    {
        std::lock_guard<std::mutex> g(T().lock);
        style = w->style, ex = w->exStyle;
        // Tells RecalcClient that the message reached the default handling, so the window does not
        // have a frame of its own.
        w->defaultFrame = true;
    }
    // A minimized window has an empty client area at its top left corner.
    if (style & WS_MINIMIZE) {
        r->right = r->left;
        r->bottom = r->top;
        return;
    }
    const DesktopSettings s = CurrentSettings();
    RECT in = FrameInsets(style, ex, false, s);
    {
        std::lock_guard<std::mutex> g(T().lock);
        // Remembers the setting this frame was calculated with; ReframeForWindowManager compares
        // it with the current one.
        w->managerFramed = s.windowManagerFrames;
    }
    // Scroll bars lie between the frame and the client area, the vertical one on the right and the
    // horizontal one at the bottom.
    if (style & WS_VSCROLL) in.right += s.vscrollCx;
    if (style & WS_HSCROLL) in.bottom += s.hscrollCy;
    *r = Inset(*r, in);
}

// HTVSCROLL or HTHSCROLL over a shown scroll bar (a screen point, the window's screen rectangle).
LRESULT ScrollBarHit(HWND hwnd, POINT p, const RECT& window) {
    // GetScrollBarRect gives the bar relative to the window, so it is shifted by the window's
    // corner before the test. A result of 0 means that no bar was hit, and the caller goes on to
    // the frame.
    for (int bar : {SB_VERT, SB_HORZ}) {
        RECT b;
        if (!GetScrollBarRect(hwnd, bar, &b)) continue;
        if (p.x >= window.left + b.left && p.x < window.left + b.right && p.y >= window.top + b.top &&
            p.y < window.top + b.bottom)
            return bar == SB_VERT ? HTVSCROLL : HTHSCROLL;
    }
    return 0;
}

// The order of the tests matters: outside, minimized, client area, scroll bars and only then the
// frame, so that the frame tests deal just with what is left. All rectangles and the point are in
// screen coordinates.
void DefNcHitTest(HWND hwnd, LPARAM lParam, LRESULT* result) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return;
    // These macros keep the sign, which points left of or above the primary monitor need.
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT r, c;
    DWORD style, ex;
    {
        std::lock_guard<std::mutex> g(T().lock);
        r = ScreenRectLocked(*w);
        const POINT o = ClientOriginLocked(*w);
        c = RECT{o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top};
        style = w->style, ex = w->exStyle;
    }
    // Right and bottom edges are exclusive, so neighbouring rectangles do not share a point.
    auto in = [&](const RECT& q) { return p.x >= q.left && p.x < q.right && p.y >= q.top && p.y < q.bottom; };
    if (!in(r))
        *result = HTNOWHERE;
    else if (style & WS_MINIMIZE)
        *result = HTCAPTION;
    else if (in(c))
        *result = HTCLIENT;
    else if (const LRESULT bar = ScrollBarHit(hwnd, p, r))
        *result = bar;
    else if (style & WS_THICKFRAME) {
        // The sizing frame, corners first.
        const DesktopSettings s = CurrentSettings();
        // With a sizing frame of 4 and a window from 100 to 500, x from 100 to 103 is the left
        // edge and from 496 to 499 the right one.
        const bool left = p.x < r.left + s.sizeFrameCx, right = p.x >= r.right - s.sizeFrameCx;
        const bool top = p.y < r.top + s.sizeFrameCy, bottom = p.y >= r.bottom - s.sizeFrameCy;
        if (top)
            *result = left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        else if (bottom)
            *result = left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        else if (left)
            *result = HTLEFT;
        else if (right)
            *result = HTRIGHT;
        else
            *result = (style & WS_CAPTION) == WS_CAPTION && p.y < c.top ? HTCAPTION : HTBORDER;
    } else {
        // The left inset serves as the thickness of the top border, because the top inset already
        // includes the caption. Points above that line are border, points from there down to the
        // client area are caption.
        const RECT frame = FrameInsets(style, ex, false, CurrentSettings());
        *result = (style & WS_CAPTION) == WS_CAPTION && p.y >= r.top + frame.left && p.y < c.top ? HTCAPTION
                                                                                                 : HTBORDER;
    }
}

void DefWindowPosChanging(HWND hwnd, LPARAM lParam) {
    auto w = FindWindowRecord(hwnd);
    auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
    // Nothing to limit if the size stays, and a state change brings its own size, such as a
    // maximized one, which must not be clamped.
    if (!w || !wp || (wp->flags & SWP_NOSIZE) || (wp->flags & kStateChanged)) return;
    const DWORD style = Snapshot([&] { return w->style; });
    // Sizable and overlapped windows keep to their tracking limits.
    if ((style & WS_MINIMIZE) || (!(style & WS_THICKFRAME) && (style & (WS_POPUP | WS_CHILD)))) return;
    const MINMAXINFO mmi = MinMaxInfo(w);
    // The upper limit is raised to the lower one if the procedure returned them crossed, as
    // std::clamp requires them in order. A minimum of 120 with a maximum of 80 gives 120.
    wp->cx =
        std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    wp->cy =
        std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
}

// WM_MOVE and WM_SIZE come from here, so a procedure that handles WM_WINDOWPOSCHANGED without
// passing it on receives neither. Values come from the record, the choice of messages from the
// flags DoSetWindowPos worked out.
void DefWindowPosChanged(HWND hwnd, LPARAM lParam) {
    auto w = FindWindowRecord(hwnd);
    auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (!w || !wp) return;
    RECT c;
    POINT origin;
    DWORD style;
    {
        std::lock_guard<std::mutex> g(T().lock);
        c = w->client;
        origin = POINT{w->x + c.left, w->y + c.top};
        style = w->style;
    }
    if (!(wp->flags & SWP_NOCLIENTMOVE))
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(origin.x), WORD(origin.y)));
    // A state change is reported even with an equal client size, since the kind in wParam is news
    // to the procedure.
    if (!(wp->flags & SWP_NOCLIENTSIZE) || (wp->flags & kStateChanged)) {
        const WPARAM kind = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                            : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                    : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(WORD(c.right - c.left), WORD(c.bottom - c.top)));
    }
}

void DefSysCommand(HWND hwnd, WPARAM wParam) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return;
    // The low four bits are not part of the command; for SC_MOVE and SC_SIZE they carry what the
    // mouse grabbed.
    switch (wParam & 0xFFF0) {
    case SC_CLOSE: {
        // Closing is refused if EnableMenuItem grayed the Close command or the window class has
        // CS_NOCLOSE.
        const bool disabled =
            Snapshot([&] { return w->closeDisabled || (w->cls && (w->cls->info.style & CS_NOCLOSE)); });
        if (!disabled) SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return;
    }
    case SC_MINIMIZE:
        ShowWindow(hwnd, SW_MINIMIZE);
        return;
    case SC_MAXIMIZE:
        ShowWindow(hwnd, SW_MAXIMIZE);
        return;
    case SC_RESTORE:
        ShowWindow(hwnd, SW_RESTORE);
        return;
    case SC_MOVE:
    case SC_SIZE: {
        const std::shared_ptr<WindowBackend> be = Snapshot([&] { return w->nativeBackend; });
        // The low bits say what the mouse grabbed: the caption, or an edge (WMSZ_* order).
        static const MoveResize kEdges[] = {
            MoveResize::Keyboard, MoveResize::Left,       MoveResize::Right,
            MoveResize::Top,      MoveResize::TopLeft,    MoveResize::TopRight,
            MoveResize::Bottom,   MoveResize::BottomLeft, MoveResize::BottomRight};
        // SC_SIZE with 8 gives BottomRight and SC_MOVE with 2 gives Move. Low bits of 0 mean that
        // no mouse was involved and leave Keyboard in both cases, as does a value above 8 for
        // SC_SIZE.
        const WPARAM low = wParam & 0xF;
        MoveResize how = MoveResize::Keyboard;
        if ((wParam & 0xFFF0) == SC_MOVE && low) how = MoveResize::Move;
        if ((wParam & 0xFFF0) == SC_SIZE && low <= 8) how = kEdges[low];
        // The back end runs the loop. Windows without a native window, such as children, have no
        // back end here and ignore the command.
        if (be) be->BeginMoveResize(hwnd, how, GetWindowBackend()->PointerPosition());
        return;
    }
    default:
        break;
    }
}

} // namespace

// Returns whether the message was handled here. The result stays 0 for everything but
// WM_NCHITTEST, whose handler writes the hit code.
bool DefPositionMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (msg) {
    case WM_NCCALCSIZE:
        DefNcCalcSize(hwnd, wParam, lParam);
        return true;
    case WM_NCHITTEST:
        DefNcHitTest(hwnd, lParam, result);
        return true;
    case WM_WINDOWPOSCHANGING:
        DefWindowPosChanging(hwnd, lParam);
        return true;
    case WM_WINDOWPOSCHANGED:
        DefWindowPosChanged(hwnd, lParam);
        return true;
    case WM_SYSCOMMAND:
        DefSysCommand(hwnd, wParam);
        return true;
    default:
        return false;
    }
}

} // namespace win

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    // On a foreign thread the same function runs again on the owner thread, where this test
    // passes, and the caller waits for its result.
    if (!win::IsOwnThread(*w)) {
        BOOL r = 0;
        if (!win::RunOnOwner(w, [&] { r = SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags); })) return 0;
        return r;
    }
    return win::DoSetWindowPos(w, insertAfter, x, y, cx, cy, flags, win::PosOptions{});
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, so 0 may mean a hidden window as well as a
// failure.
BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    if (!win::IsOwnThread(*w)) {
        BOOL r = 0;
        if (!win::RunOnOwner(w, [&] { r = ShowWindow(hwnd, cmd); })) return 0;
        return r;
    }
    return win::ShowWindowOnOwner(w, cmd);
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> g(win::T().lock);
    win::Window* w = win::FindLocked(hwnd);
    // Visible only when every ancestor is visible too.
    for (; w; w = w->parentRec)
        if (!(w->style & WS_VISIBLE)) return 0;
    // The loop ends with a null pointer both when all ancestors are visible and when the handle
    // was unknown from the start; the second lookup tells them apart.
    return win::FindLocked(hwnd) != nullptr;
}

BOOL IsIconic(HWND hwnd) {
    auto w = win::FindWindowRecord(hwnd);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    return (w->style & WS_MINIMIZE) != 0;
}

BOOL IsZoomed(HWND hwnd) {
    auto w = win::FindWindowRecord(hwnd);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    return (w->style & WS_MAXIMIZE) != 0;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
    auto w = win::Need(hwnd);
    if (!w || !wp) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    const bool minimized = (w->style & WS_MINIMIZE) != 0, maximized = (w->style & WS_MAXIMIZE) != 0;
    wp->length = sizeof(WINDOWPLACEMENT);
    // The flag has a meaning only while the window is minimized: it says where a restore will
    // lead.
    wp->flags = (minimized && w->restoreToMaximized) ? WPF_RESTORETOMAXIMIZED : 0;
    wp->showCmd = minimized ? SW_SHOWMINIMIZED : maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // For the state the window is in, the actual position is reported; for the others, the stored
    // one.
    wp->ptMinPosition = minimized ? POINT{w->x, w->y} : w->minPos;
    wp->ptMaxPosition = maximized ? POINT{w->x, w->y} : w->maxPos;
    wp->rcNormalPosition = (minimized || maximized) && w->hasNormal
                               ? w->normal
                               : RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    return 1;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    if (!wp || wp->length != sizeof(WINDOWPLACEMENT)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    bool normalNow;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        // Read before anything is applied, because it decides whether the new normal rectangle can
        // take effect at once.
        normalNow = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
        w->normal = wp->rcNormalPosition;
        w->hasNormal = true;
        if (wp->flags & WPF_SETMINPOSITION) w->minPos = wp->ptMinPosition;
        w->maxPos = wp->ptMaxPosition;
        if (wp->flags & WPF_RESTORETOMAXIMIZED) w->restoreToMaximized = true;
    }
    const RECT& r = wp->rcNormalPosition;
    // A minimized or maximized window must not be moved to the normal rectangle now. It has been
    // stored above, and ShowWindowOnOwner uses it when the window is restored.
    if (normalNow)
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes last, so a command that changes the state starts from the new normal rectangle.
    ShowWindow(hwnd, int(wp->showCmd));
    return 1;
}

BOOL GetWindowRect(HWND hwnd, RECT* r) {
    // A window of another program is answered from its description, as it has no record in the
    // table. The test comes before Need, which is for the table's own windows.
    if (win::ForeignWindowDesc f; r && win::ForeignWindowOf(hwnd, &f)) return *r = f.rect, 1;
    auto w = win::Need(hwnd);
    if (!w || !r) return 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    *r = win::ScreenRectLocked(*w);
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
    auto w = win::Need(hwnd);
    if (!w || !r) return 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    *r = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return 1;
}

// The reverse of the default WM_NCCALCSIZE handling: the insets are added around a client
// rectangle. Room for scroll bars is not included, although DefNcCalcSize takes it off for
// WS_VSCROLL and WS_HSCROLL.
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle) {
    if (!r) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    const RECT in = win::FrameInsets(style, exStyle, menu != 0, win::CurrentSettings());
    r->left -= in.left;
    r->top -= in.top;
    r->right += in.right;
    r->bottom += in.bottom;
    return 1;
}

BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(r, style, menu, 0);
}

// Converts points from one window's client coordinates to another's by the distance between their
// client origins; a null handle stands for the screen, with its origin at 0,0.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    for (auto [hwnd, origin] : {std::pair{from, &a}, std::pair{to, &b}}) {
        if (!hwnd) continue;
        auto w = win::Need(hwnd);
        if (!w) return 0;
        std::lock_guard<std::mutex> g(win::T().lock);
        *origin = win::ClientOriginLocked(*w);
    }
    // With client origins at 100,50 and 30,20 the shift is 70,30, so the point 5,5 becomes 75,35.
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of 0,0 returns 0, just like a failure. Clearing the last error lets a caller tell
    // the two apart.
    SetLastError(0);
    // The low word holds the horizontal shift and the high word the vertical one, each cut to 16
    // bits.
    return int(LOWORD(UINT_PTR(dx)) | (UINT_PTR(LOWORD(UINT_PTR(dy))) << 16));
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
    // The window is checked here because a result of 0 from MapWindowPoints would not show whether
    // it failed.
    if (!p || !win::FindWindowRecord(hwnd)) return 0;
    MapWindowPoints(hwnd, nullptr, p, 1);
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
    if (!p || !win::FindWindowRecord(hwnd)) return 0;
    MapWindowPoints(nullptr, hwnd, p, 1);
    return 1;
}

// The system menu is only a handle for its Close command: the high bit
// marks it, the rest is the window.
namespace {
// Relies on 64-bit handles whose top bit is otherwise clear. GetSystemMenu sets the bit and
// SystemMenuWindow removes it, so nothing has to be allocated or freed.
constexpr std::uintptr_t kSystemMenuTag = std::uintptr_t(1) << 63;
std::shared_ptr<win::Window> SystemMenuWindow(HMENU menu) {
    auto v = reinterpret_cast<std::uintptr_t>(menu);
    if (!(v & kSystemMenuTag)) return nullptr;
    return win::FindWindowRecord(reinterpret_cast<HWND>(v & ~kSystemMenuTag));
}
} // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    auto w = win::Need(hwnd);
    if (!w) return nullptr;
    if (revert) {
        // Reverting brings back the only state this menu has, an enabled Close command, and
        // returns no handle.
        std::lock_guard<std::mutex> g(win::T().lock);
        w->closeDisabled = false;
        return nullptr;
    }
    return reinterpret_cast<HMENU>(reinterpret_cast<std::uintptr_t>(hwnd) | kSystemMenuTag);
}

namespace {
// Calls for menus other than the system menu. Only the pointer is kept, so the table it points to
// must outlive its use; being atomic, it is read without the window table's lock.
std::atomic<const win::MenuStateCalls*> menuStateCalls{nullptr};
}

void win::SetMenuStateCalls(const MenuStateCalls* calls) {
    menuStateCalls.store(calls);
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    auto w = SystemMenuWindow(menu);
    // No window means either an ordinary menu, which goes to the registered calls, or a system
    // menu whose window is gone. The tag tells them apart, and the second kind is an error.
    if (!w) {
        if (const win::MenuStateCalls* calls = menuStateCalls.load();
            calls && !(reinterpret_cast<std::uintptr_t>(menu) & kSystemMenuTag))
            return calls->enable(menu, id, flags);
        return SetLastError(ERROR_INVALID_MENU_HANDLE), -1;
    }
    // Close, named by its command, is the only item this menu has; anything else gets -1, the
    // answer for an item that does not exist.
    if ((flags & MF_BYPOSITION) || id != SC_CLOSE) return -1;
    std::lock_guard<std::mutex> g(win::T().lock);
    // The previous state is the return value, so it must be read before the flag is overwritten.
    const BOOL was = w->closeDisabled ? MF_GRAYED : MF_ENABLED;
    w->closeDisabled = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    return was;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    auto w = SystemMenuWindow(menu);
    if (!w)
        if (const win::MenuStateCalls* calls = menuStateCalls.load();
            calls && !(reinterpret_cast<std::uintptr_t>(menu) & kSystemMenuTag))
            return calls->state(menu, id, flags);
    if (!w || (flags & MF_BYPOSITION) || id != SC_CLOSE) return UINT(-1);
    std::lock_guard<std::mutex> g(win::T().lock);
    return w->closeDisabled ? MF_GRAYED : MF_ENABLED;
}

namespace win {

void SetWindowRole(HWND hwnd, WindowRole role) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return;
    std::shared_ptr<WindowBackend> be;
    {
        std::lock_guard<std::mutex> g(T().lock);
        // Stored even if there is no native window yet; EnsureNativeWindow applies it when it
        // makes one.
        w->role = role;
        be = w->nativeBackend;
    }
    if (be) be->SetRole(hwnd, role);
}

void SetWindowStrut(HWND hwnd, const RECT& reserved) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return;
    // The reserved area is not stored, so a call before the native window exists has no effect.
    const std::shared_ptr<WindowBackend> be = Snapshot([&] { return w->nativeBackend; });
    if (be) be->SetStrut(hwnd, reserved);
}

bool PresentLayeredWindow(HWND hwnd, int x, int y, const LayeredSurface& surface) {
    // One rectangle covering the whole surface makes the call below send the full picture.
    return PresentLayeredWindowDirty(hwnd, x, y, surface, {RECT{0, 0, surface.width, surface.height}});
}

bool PresentLayeredWindowDirty(HWND hwnd, int x, int y, const LayeredSurface& surface,
                               const std::vector<RECT>& dirty) {
    auto w = Need(hwnd);
    if (!w) return false;
    bool resized;
    {
        std::lock_guard<std::mutex> g(T().lock);
        if (!(w->exStyle & WS_EX_LAYERED)) return SetLastError(ERROR_INVALID_PARAMETER), false;
        // Must be found out before the move below changes the record. After a new size, or without
        // an earlier native window, there is no picture a partial update could build on.
        resized = w->width != surface.width || w->height != surface.height || !w->native;
    }
    PosOptions opt;
    opt.noConfigure = true; // the picture carries the position: one request to the back end
    // The noConfigure option can be passed only by calling DoSetWindowPos directly, which needs
    // the owner thread. From another thread the move goes through SetWindowPos and is sent to the
    // back end separately.
    if (IsOwnThread(*w))
        DoSetWindowPos(w, nullptr, x, y, surface.width, surface.height, SWP_NOZORDER | SWP_NOACTIVATE, opt);
    else
        SetWindowPos(hwnd, nullptr, x, y, surface.width, surface.height, SWP_NOZORDER | SWP_NOACTIVATE);
    // A layered window needs its native window for the picture even before it is shown.
    if (!EnsureNativeWindow(w)) return false;
    std::shared_ptr<WindowBackend> be;
    POINT at;
    {
        std::lock_guard<std::mutex> g(T().lock);
        be = w->nativeBackend;
        // The position is read back from the record, because the procedure may have changed it
        // during the move.
        const RECT r = ScreenRectLocked(*w);
        at = POINT{r.left, r.top};
    }
    if (!be) return true;
    // A single rectangle equal to the surface is a full picture too, whatever the size was before;
    // anything else sends only the listed parts.
    const bool whole = dirty.size() == 1 && dirty[0] == RECT{0, 0, surface.width, surface.height};
    if (resized || whole)
        be->PresentLayered(hwnd, at, surface);
    else
        be->UpdateLayered(hwnd, at, surface, dirty);
    return true;
}

} // namespace win
