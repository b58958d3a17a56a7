// Update regions: invalidation and validation (RedrawWindow and the calls over it), BeginPaint,
// painting now, scrolling, LockWindowUpdate, and what moves, shows, hides and destruction do to
// the regions. Invalidation only records; WM_PAINT comes from message retrieval.
// Threading story: see PaintState.h.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PaintState.h"

#include <cstring>

namespace gdi::paint {

namespace {

RECT Offset(RECT r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Whether the window or an ancestor turned redrawing off (lock held).
bool RedrawOffLocked(HWND hwnd) {
    // The walk starts at the window itself, so one noRedraw flag on a parent silences the whole
    // subtree beneath it. Windows without an entry in the map count as redrawing normally.
    for (HWND h = hwnd; h; h = GetParent(h)) {
        auto it = State().windows.find(h);
        if (it != State().windows.end() && it->second.noRedraw) return true;
    }
    return false;
}

// A top-level layered window that shows UpdateLayeredWindow's picture is never painted.
bool ShowsPictureLocked(const win::PaintGeometry& g) {
    return g.root && !ShowsBufferLocked(g.root);
}

// Call this with the lock held after changing a WindowState, so that message retrieval learns
// whether a paint is due. An empty region leaves nothing to erase, so a pending erase is dropped
// here even when the caller did not pass RDW_NOERASE.
void SyncPendingLocked(HWND hwnd, WindowState& ws) {
    if (ws.update.Empty()) ws.erase = false;
    win::SetPaintPending(hwnd, ws.Pending());
}

// Applies the RDW_ flags to a window and, as they say, to its children. `area` is in the root
// window's coordinates; null means the whole client area.
void Apply(HWND hwnd, const PixmanRegion* area, UINT flags) {
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(hwnd, &g)) return;
    const RECT box{0, 0, g.client.right - g.client.left, g.client.bottom - g.client.top};
    PixmanRegion local = area ? *area : PixmanRegion(g.client);
    // The area is brought from root to client coordinates and cut to the client box. With the
    // client at (10, 30), sized 100 by 100, the area (0, 0, 60, 60) becomes (-10, -30, 50, 30) and
    // is then clipped to (0, 0, 50, 30).
    local.Translate(-g.client.left, -g.client.top);
    local.Intersect(box);
    {
        // The lock covers this block and no more, because the recursion into children below takes
        // it again and a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(Lock());
        // Blocking stops new invalidation and internal paints. Validation further down still runs,
        // so a hidden or silenced window can have its old region removed.
        const bool blocked = !g.shown || RedrawOffLocked(hwnd) || ShowsPictureLocked(g);
        auto& ws = State().windows[hwnd];
        if ((flags & RDW_INVALIDATE) && !blocked) {
            pixman_region32_union(&ws.update.r, &ws.update.r, &local.r);
            // An erase is noted only when this call contributes some area. Otherwise an empty
            // request could add an erase to a region that was waiting without one.
            if ((flags & RDW_ERASE) && !local.Empty()) ws.erase = true;
            // A frame paint makes sense only where the window rectangle differs from the client
            // rectangle. This does not depend on the area, so an empty area can still mark the
            // frame.
            if (flags & RDW_FRAME) ws.frame = !(g.window == g.client);
        }
        if ((flags & RDW_INTERNALPAINT) && !blocked) ws.internal = true;
        if (flags & RDW_VALIDATE) {
            pixman_region32_subtract(&ws.update.r, &ws.update.r, &local.r);
            if (flags & RDW_NOERASE) ws.erase = false;
            if (flags & RDW_NOFRAME) ws.frame = false;
            if (flags & RDW_NOINTERNALPAINT) ws.internal = false;
        }
        SyncPendingLocked(hwnd, ws);
    }
    // RDW_ALLCHILDREN wins over both RDW_NOCHILDREN and the window style. With neither flag,
    // children follow their parent unless it has WS_CLIPCHILDREN.
    const bool children =
        (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(g.style & WS_CLIPCHILDREN));
    if (!children) return;
    // Children get the area after it was clipped to this client, back in root coordinates, so a
    // child is not touched outside its parent. RDW_FRAME is removed on the way down, which leaves
    // the children's frames unmarked.
    PixmanRegion inRoot = local;
    inRoot.Translate(g.client.left, g.client.top);
    for (const auto& [child, r] : g.children) {
        PixmanRegion part = inRoot;
        part.Intersect(r);
        if (!part.Empty()) Apply(child, &part, flags & ~RDW_FRAME);
    }
}

// Validates a window and everything below it, shown or not.
BOOL ValidateChild(HWND child, LPARAM) {
    // The lock is taken once per window, so callers must not hold it. Clearing the region also
    // clears the erase flag through SyncPendingLocked, and returning 1 keeps the enumeration
    // going.
    std::lock_guard<std::mutex> lock(Lock());
    auto it = State().windows.find(child);
    if (it != State().windows.end()) {
        pixman_region32_clear(&it->second.update.r);
        it->second.frame = it->second.internal = false;
        SyncPendingLocked(child, it->second);
    }
    return 1;
}
void ValidateTree(HWND hwnd) {
    // EnumChildWindows visits descendants but not the window itself, so that one is handled first.
    ValidateChild(hwnd, 0);
    EnumChildWindows(hwnd, &ValidateChild, 0);
}

// Sends WM_NCPAINT and WM_ERASEBKGND now when they are due, keeping the update region.
void EraseNow(HWND hwnd) {
    bool frame, erase;
    PixmanRegion update;
    {
        // The flags are taken and reset under the lock, and the messages go out after it is
        // released, because a handler may call back into functions that lock. Resetting first also
        // keeps a nested call from sending the same message twice. The region is copied, not
        // cleared, so WM_PAINT stays due.
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().windows.find(hwnd);
        if (it == State().windows.end()) return;
        frame = std::exchange(it->second.frame, false);
        erase = std::exchange(it->second.erase, false);
        update = it->second.update;
        SyncPendingLocked(hwnd, it->second);
    }
    if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    // The WM_NCPAINT handler may have destroyed the window, so it is checked again before a DC is
    // made for it.
    if (erase && IsWindow(hwnd)) {
        HDC dc = MakeWindowDC(hwnd, nullptr, 0, &update);
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
    }
}

// Paints a window and then its children that wait for it (parents first, as retrieval does).
void PaintNow(HWND hwnd, bool children, bool eraseOnly) {
    if (eraseOnly)
        EraseNow(hwnd);
    else if (win::IsPaintPending(hwnd))
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    if (!children) return;
    win::PaintGeometry g;
    // The geometry is read after the parent's handler has run, so the children visited are those
    // that exist then. If the handler destroyed the window, the walk ends here.
    if (!win::GetPaintGeometry(hwnd, &g)) return;
    for (const auto& [child, r] : g.children)
        PaintNow(child, true, eraseOnly);
}

// Presents a window's top level at once when the calling thread owns it.
void PresentNow(HWND hwnd) {
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    DWORD pid = 0;
    // GetWindowThreadProcessId returns the owning thread's id. On another thread nothing is
    // presented here.
    if (root && GetWindowThreadProcessId(root, &pid) == GetCurrentThreadId()) PresentWindow(root);
}

BOOL Redraw(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
    // A null window means all top-level windows with their children. The result is 1 whatever
    // happens to the single windows, and the rectangle or region is read in each window's own
    // client coordinates.
    if (!hwnd) {
        for (HWND top : win::TopLevelWindowsInZOrder())
            Redraw(top, rect, rgn, flags | RDW_ALLCHILDREN);
        return 1;
    }
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(hwnd, &g)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    // The area starts as the whole client, and a valid region takes precedence over the rectangle.
    // Both arrive in client coordinates and are moved to root coordinates, which is what Apply
    // expects.
    PixmanRegion area(g.client);
    if (gdi::Region* given = As<gdi::Region>(rgn, Kind::Region)) {
        pixman_region32_copy(&area.r, &given->r);
        area.Translate(g.client.left, g.client.top);
    } else if (rect) {
        area = PixmanRegion(Offset(*rect, g.client.left, g.client.top));
    }
    // Recording comes before painting, so RDW_INVALIDATE with RDW_UPDATENOW paints the area just
    // added. When both "now" flags are given, RDW_UPDATENOW wins and full paints are sent instead
    // of erasing alone.
    if (flags & (RDW_INVALIDATE | RDW_VALIDATE | RDW_INTERNALPAINT)) Apply(hwnd, &area, flags);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        PaintNow(hwnd, !(flags & RDW_NOCHILDREN), !(flags & RDW_UPDATENOW));
        PresentNow(hwnd);
    }
    return 1;
}

// Reacts to a finished move, resize, show or hide in three steps: fit the top-level buffer, mark
// the window's own area, then mark what the parent has to show again.
void Moved(HWND hwnd, const win::WindowMove& m) {
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(hwnd, &g)) return;
    const bool top = g.root == hwnd;
    const int w = m.newRect.right - m.newRect.left, h = m.newRect.bottom - m.newRect.top;
    if (top) {
        std::lock_guard<std::mutex> lock(Lock());
        // A hidden top-level window without a buffer does not get one yet. One that already has a
        // buffer keeps it in step with its size even while hidden.
        if ((g.shown || State().buffers.count(hwnd)) && ShowsBufferLocked(hwnd))
            BufferForLocked(hwnd, g.tid, w, h);
    }
    const UINT all = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
    if (g.shown && m.wasShown && (m.flags & SWP_NOREDRAW)) return; // the caller repaints itself
    if (!g.shown) {
        // Hidden windows must not wait for a paint, so the whole tree is validated.
        ValidateTree(hwnd);
    } else if (!m.wasShown) {
        Apply(hwnd, nullptr, all);
        if (top) ReapplyNativeState(hwnd);
    } else {
        const bool wider = (m.newClient.right - m.newClient.left) != (m.oldClient.right - m.oldClient.left);
        const bool taller = (m.newClient.bottom - m.newClient.top) != (m.oldClient.bottom - m.oldClient.top);
        const bool moved = m.newRect.left != m.oldRect.left || m.newRect.top != m.oldRect.top;
        // A child that moves or changes its place in the stack is repainted in full. A top-level
        // window that merely moves matches neither branch, so nothing is recorded for it.
        if ((!top && (moved || m.restacked)) || (m.flags & SWP_FRAMECHANGED) ||
            (wider && (g.classStyle & CS_HREDRAW)) || (taller && (g.classStyle & CS_VREDRAW))) {
            Apply(hwnd, nullptr, all);
        } else if (wider || taller) {
            // Only what the new size uncovers.
            PixmanRegion fresh(
                RECT{0, 0, m.newClient.right - m.newClient.left, m.newClient.bottom - m.newClient.top});
            // The difference is taken with both sizes at origin (0, 0) and then moved to root
            // coordinates. Growing from 100 by 50 to 120 by 50 leaves (100, 0, 120, 50). Shrinking
            // leaves an empty region, yet the Apply call still matters because RDW_FRAME marks the
            // frame.
            fresh.Subtract(
                RECT{0, 0, m.oldClient.right - m.oldClient.left, m.oldClient.bottom - m.oldClient.top});
            fresh.Translate(g.client.left, g.client.top);
            Apply(hwnd, &fresh, all);
        }
    }
    // The parent shows again what the window no longer covers.
    if (!top && m.parent && m.wasShown) {
        // The rectangles are relative to the parent's client. A child going from (0, 0, 50, 50) to
        // (20, 0, 70, 50) uncovers (0, 0, 20, 50), while a hidden one uncovers its whole old
        // rectangle. RDW_ALLCHILDREN lets siblings in that area repaint too.
        PixmanRegion uncovered(m.oldRect);
        if (g.shown) uncovered.Subtract(m.newRect);
        if (!uncovered.Empty()) {
            win::PaintGeometry pg;
            if (win::GetPaintGeometry(m.parent, &pg)) {
                uncovered.Translate(pg.client.left, pg.client.top);
                Apply(m.parent, &uncovered, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            }
        }
    }
}

void Destroyed(HWND hwnd) {
    // Everything keyed by the handle goes under one lock, so a later window given the same handle
    // value starts afresh.
    std::lock_guard<std::mutex> lock(Lock());
    State().windows.erase(hwnd);
    State().buffers.erase(hwnd);
    State().layered.erase(hwnd);
    // A destroyed window left here would make LockWindowUpdate refuse every other window.
    if (State().locked == hwnd) State().locked = nullptr;
}

} // namespace

// Fills in two members of the caller's hook table and leaves the rest as they are.
void InstallUpdateHooks(win::PaintHooks& hooks) {
    hooks.moved = &Moved;
    hooks.destroyed = &Destroyed;
}

} // namespace gdi::paint

using namespace gdi::paint;

BOOL RedrawWindow(HWND wnd, const RECT* rect, HRGN rgn, UINT flags) {
    return Redraw(wnd, rect, rgn, flags);
}

BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL erase) {
    return Redraw(wnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND wnd, HRGN rgn, BOOL erase) {
    return Redraw(wnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND wnd, const RECT* rect) {
    // RDW_NOCHILDREN limits validation to this window, so children keep what they are waiting to
    // paint.
    return Redraw(wnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL ValidateRgn(HWND wnd, HRGN rgn) {
    return Redraw(wnd, nullptr, rgn, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL UpdateWindow(HWND wnd) {
    // This check also catches null, which Redraw would otherwise take as a request to update all
    // top-level windows.
    if (!IsWindow(wnd)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    return Redraw(wnd, nullptr, nullptr, RDW_UPDATENOW);
}

BOOL GetUpdateRect(HWND wnd, RECT* rect, BOOL erase) {
    RECT r{};
    bool eraseDue = false;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().windows.find(wnd);
        if (it != State().windows.end()) {
            // The bounds are read before any erase message is sent, so the answer describes the
            // region as it was at the call. A window without state gives an empty rectangle and a
            // result of 0.
            r = it->second.update.Bounds();
            eraseDue = it->second.erase;
        }
    }
    if (erase && eraseDue) EraseNow(wnd);
    if (rect) *rect = r;
    return r.right > r.left && r.bottom > r.top;
}

int GetUpdateRgn(HWND wnd, HRGN rgn, BOOL erase) {
    gdi::Region* out = gdi::As<gdi::Region>(rgn, gdi::Kind::Region);
    if (!out || !IsWindow(wnd)) return ERROR;
    bool eraseDue = false;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().windows.find(wnd);
        if (it != State().windows.end()) {
            pixman_region32_copy(&out->r, &it->second.update.r);
            eraseDue = it->second.erase;
        } else {
            pixman_region32_clear(&out->r);
        }
    }
    // Erasing happens outside the lock because it sends messages. The region has been copied by
    // then.
    if (erase && eraseDue) EraseNow(wnd);
    return gdi::RegionKind(&out->r);
}

int ExcludeUpdateRgn(HDC dc, HWND wnd) {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    // Passing 0 for erase means that no messages are sent. The temporary region can be deleted
    // afterwards because ExtSelectClipRgn works from a copy.
    int kind = GetUpdateRgn(wnd, r, 0);
    if (kind != ERROR) kind = ExtSelectClipRgn(dc, r, RGN_DIFF);
    DeleteObject(r);
    return kind;
}

HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) {
    if (!ps || !IsWindow(wnd)) return nullptr;
    bool frame = false;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().windows.find(wnd);
        // The frame is painted first and on its own, outside the lock. Its handler may invalidate
        // more, so the update region is read only afterwards, in a second locked block.
        if (it != State().windows.end()) frame = std::exchange(it->second.frame, false);
    }
    if (frame) SendMessageW(wnd, WM_NCPAINT, 1, 0);
    PixmanRegion update;
    bool erase = false;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto& ws = State().windows[wnd];
        update = ws.update;
        erase = ws.erase;
        // The region is emptied before the window draws. What gets invalidated during painting is
        // therefore new work and leads to another WM_PAINT instead of being lost at EndPaint.
        pixman_region32_clear(&ws.update.r);
        ws.erase = ws.internal = false;
        SyncPendingLocked(wnd, ws);
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = MakeWindowDC(wnd, nullptr, 0, &update);
    ps->rcPaint = update.Bounds();
    ps->fErase = 1;
    // A nonzero answer means the handler erased the background, which clears fErase for the
    // painter.
    if (erase && ps->hdc)
        ps->fErase = SendMessageW(wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? 0 : 1;
    return ps->hdc;
}

BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) {
    // BeginPaint has already validated the region, so releasing the DC is all that remains.
    if (ps && ps->hdc) ReleaseDC(wnd, ps->hdc);
    return 1;
}

BOOL LockWindowUpdate(HWND wnd) {
    HWND unlocked = nullptr;
    {
        std::lock_guard<std::mutex> lock(Lock());
        HWND& locked = State().locked;
        // One window at a time can hold the lock. Asking again for the same window succeeds, a
        // different one is refused, and null releases it.
        if (wnd && locked && locked != wnd) return 0;
        if (wnd) {
            locked = wnd;
            return 1;
        }
        unlocked = std::exchange(locked, nullptr);
    }
    // Redraw takes the mutex itself, so it runs after the block above has let it go. Unlocking
    // when nothing was locked succeeds without a redraw.
    if (unlocked)
        Redraw(unlocked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return 1;
}

int ScrollWindowEx(HWND wnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   RECT* updateRect, UINT flags) {
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(wnd, &g)) return ERROR;
    const RECT box{0, 0, g.client.right - g.client.left, g.client.bottom - g.client.top};
    RECT area = scroll ? *scroll : box;
    // The scrolled area is the requested rectangle cut to the client and then to the clip, in
    // client coordinates.
    IntersectRect(&area, &area, &box);
    if (clip) IntersectRect(&area, &area, clip);
    // Pixels move within the area; what they leave is uncovered.
    PixmanRegion moved(Offset(area, dx, dy));
    moved.Intersect(area);
    PixmanRegion uncovered(area);
    pixman_region32_subtract(&uncovered.r, &uncovered.r, &moved.r);
    std::shared_ptr<BackBuffer> buffer;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().buffers.find(g.root);
        // The shared pointer keeps the buffer alive while its pixels are moved without the lock,
        // even if the window is destroyed meanwhile.
        if (it != State().buffers.end()) buffer = it->second;
    }
    if (buffer && g.shown) {
        // Rows in the order that never reads a row already overwritten.
        RECT dst = Offset(moved.Bounds(), g.client.left, g.client.top);
        IntersectRect(&dst, &dst, &g.visible);
        const RECT bounds{0, 0, buffer->Width(), buffer->Height()};
        IntersectRect(&dst, &dst, &bounds);
        const int rows = dst.bottom - dst.top, cols = dst.right - dst.left;
        std::uint32_t* px = buffer->MutableData();
        const int stride = buffer->Width();
        for (int i = 0; i < rows && cols > 0; ++i) {
            // When scrolling down by 10, the last row is written first from the row 10 above it,
            // which is still intact. Sideways overlap within a row is left to memmove.
            const int y = dy > 0 ? dst.bottom - 1 - i : dst.top + i;
            const int sy = y - dy, sx = dst.left - dx;
            // Rows whose source would fall outside the buffer are skipped and keep their old
            // pixels.
            if (sy < 0 || sy >= buffer->Height() || sx < 0 || sx + cols > stride) continue;
            std::memmove(px + std::size_t(y) * stride + dst.left, px + std::size_t(sy) * stride + sx,
                         std::size_t(cols) * 4);
        }
        buffer->Damaged(dst);
    }
    {
        // What was waiting to be painted moves with the pixels.
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().windows.find(wnd);
        if (it != State().windows.end() && !it->second.update.Empty()) {
            PixmanRegion inside = it->second.update;
            inside.Intersect(area);
            // The old position must be removed before the shifted one is added, or both would be
            // painted. With dy = -10, a pending (0, 50, 20, 60) becomes (0, 40, 20, 50), and parts
            // pushed out of the area are dropped.
            pixman_region32_subtract(&it->second.update.r, &it->second.update.r, &inside.r);
            inside.Translate(dx, dy);
            inside.Intersect(area);
            pixman_region32_union(&it->second.update.r, &it->second.update.r, &inside.r);
        }
    }
    if (flags & SW_SCROLLCHILDREN) {
        for (const auto& [child, r] : g.children) {
            RECT cr = Offset(r, -g.client.left, -g.client.top);
            RECT hit;
            // Without a scroll rectangle every child moves. With one, only those that touch it do.
            // SWP_NOREDRAW makes Moved return early for visible children, since their pixels were
            // shifted along with the buffer.
            if (scroll && !IntersectRect(&hit, &cr, scroll)) continue;
            SetWindowPos(child, nullptr, cr.left + dx, cr.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }
    // This comes after the children have moved, so Apply distributes the uncovered area by their
    // new positions.
    if (flags & SW_INVALIDATE) {
        PixmanRegion inRoot = uncovered;
        inRoot.Translate(g.client.left, g.client.top);
        Apply(wnd, &inRoot,
              RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0) |
                  ((flags & SW_SCROLLCHILDREN) ? RDW_ALLCHILDREN : 0));
    }
    if (gdi::Region* out = gdi::As<gdi::Region>(update, gdi::Kind::Region))
        pixman_region32_copy(&out->r, &uncovered.r);
    if (updateRect) *updateRect = uncovered.Bounds();
    return gdi::RegionKind(&uncovered.r);
}

BOOL ScrollWindow(HWND wnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    // A null scroll rectangle takes the child windows along, while a given one leaves them in
    // place. A scroll that uncovers nothing still counts as success.
    return ScrollWindowEx(wnd, dx, dy, scroll, clip, nullptr, nullptr,
                          SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}
