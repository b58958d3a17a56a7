// The core's part of painting: which windows wait for WM_PAINT, the geometry the paint layer's
// window DCs need, its hooks, and the shapes that decide which clicks a window takes.
// Threading story: see WinPaint.h and WindowTable.h (table lock before any queue lock).

#include "platform/win/WindowTable.h"

#include <algorithm>
#include <atomic>

namespace win {

namespace {

// Tracks which windows wait for a paint, works out where they lie and how they are clipped, and
// decides which points they take. A window's pending flag and the paint count of its thread's
// queue change together, so the count can tell that painting is due while a walk of the window
// tree finds the window. Everything read from the tree is read under the table lock, and queue and
// hit mask locks are taken inside it. The hooks sit outside that lock as separate atomics.
struct Hooks {
    std::atomic<bool (*)(HWND, UINT, WPARAM, LPARAM, LRESULT*)> defMessage{nullptr};
    std::atomic<void (*)(HWND, const WindowMove&)> moved{nullptr};
    std::atomic<void (*)(HWND)> destroyed{nullptr};
    std::atomic<bool (*)(HICON__*, CursorImage*)> cursor{nullptr};
};
Hooks& H() {
    static Hooks* h = new Hooks; // outlives every thread's exit
    return *h;
}

bool Shows(const Window& w) {
    return (w.style & WS_VISIBLE) && !(w.style & WS_MINIMIZE);
}

RECT Offset(RECT r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The window's rectangle in its root's coordinates (lock held).
RECT RootRectLocked(const Window& w, const Window& root) {
    const RECT s = ScreenRectLocked(w), r = ScreenRectLocked(root);
    return Offset(s, -r.left, -r.top);
}

// Depth first, a parent before its children. A hidden or minimized window rules out its whole
// subtree, but one of another thread is still searched, since its children may belong to `tid`.
// `accepts` runs under the table lock, so it must not call anything that takes that lock.
HWND FindPaintLocked(const std::vector<Window*>& list, DWORD tid, const std::function<bool(HWND)>& accepts) {
    for (Window* c : list) {
        if (!Shows(*c)) continue;
        if (c->paintPending && c->tid == tid && accepts(c->hwnd)) return c->hwnd;
        if (HWND h = FindPaintLocked(c->children, tid, accepts)) return h;
    }
    return nullptr;
}

} // namespace

void SetPaintPending(HWND hwnd, bool pending) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> g(T().lock);
        Window* w = FindLocked(hwnd);
        // Only a real change gets past here, so repeated calls can't count a window twice. A
        // window being destroyed can still be cleared but not marked again.
        if (!w || w->paintPending == pending || (pending && w->destroying)) return;
        w->paintPending = pending;
        q = w->queue.lock();
        if (!q) return;
        std::lock_guard<std::mutex> gq(q->lock);
        q->paintCount += pending ? 1 : -1;
        if (pending) q->changeBits |= QS_PAINT;
    }
    // Wakes the thread once both locks are released; `q` keeps the queue alive until then.
    if (pending) q->Wake();
}

bool IsPaintPending(HWND hwnd) {
    std::lock_guard<std::mutex> g(T().lock);
    Window* w = FindLocked(hwnd);
    return w && w->paintPending;
}

// For callers that already hold the table lock, which SetPaintPending would try to take again.
void ForgetPaintLocked(Window& w) {
    if (!w.paintPending) return;
    w.paintPending = false;
    if (auto q = w.queue.lock()) {
        std::lock_guard<std::mutex> gq(q->lock);
        --q->paintCount;
    }
}

HWND NextPaintWindow(DWORD tid, const std::function<bool(HWND)>& accepts) {
    std::lock_guard<std::mutex> g(T().lock);
    return FindPaintLocked(T().topLevel, tid, accepts);
}

bool GetPaintGeometry(HWND hwnd, PaintGeometry* out) {
    std::lock_guard<std::mutex> g(T().lock);
    Window* w = FindLocked(hwnd);
    if (!w || w->messageOnly) return false;
    Window* root = RootLocked(*w);
    PaintGeometry p;
    p.root = root->hwnd;
    p.tid = root->tid;
    p.window = RootRectLocked(*w, *root);
    // The client rectangle is stored relative to its window: a window at 20,30 in the root with
    // its client at 4,23 gives 24,53.
    p.client = Offset(w->client, p.window.left, p.window.top);
    p.style = w->style;
    p.exStyle = w->exStyle;
    if (w->cls) {
        p.classStyle = w->cls->info.style;
        p.background = w->cls->info.hbrBackground;
    }
    p.shown = Shows(*w);
    // Starts as the full window and shrinks to each ancestor's client area: 10..110 inside a
    // client of 0..80 leaves 10..80.
    p.visible = p.window;
    for (Window* a = w->parentRec; a; a = a->parentRec) {
        p.shown = p.shown && Shows(*a);
        const RECT ar = RootRectLocked(*a, *root);
        p.visible = Intersect(p.visible, Offset(a->client, ar.left, ar.top));
    }
    // Siblings above the window and above each ancestor that clips its siblings.
    for (Window* c = w; c->parentRec; c = c->parentRec) {
        if (!(c->style & WS_CLIPSIBLINGS)) continue;
        for (Window* s : c->parentRec->children) {
            // Children are listed topmost first, so stopping at `c` leaves out the siblings
            // beneath it.
            if (s == c) break;
            if (Shows(*s)) p.excludeSiblings.push_back(RootRectLocked(*s, *root));
        }
    }
    for (Window* c : w->children) {
        if (!Shows(*c)) continue;
        const RECT r = RootRectLocked(*c, *root);
        p.children.emplace_back(c->hwnd, r);
        if (w->style & WS_CLIPCHILDREN) p.excludeChildren.push_back(r);
    }
    *out = std::move(p);
    return true;
}

void SetPaintHooks(const PaintHooks& hooks) {
    H().defMessage.store(hooks.defMessage);
    H().moved.store(hooks.moved);
    H().destroyed.store(hooks.destroyed);
    H().cursor.store(hooks.cursor);
}

PaintHooks GetPaintHooks() {
    PaintHooks h;
    h.defMessage = H().defMessage.load();
    h.moved = H().moved.load();
    h.destroyed = H().destroyed.load();
    h.cursor = H().cursor.load();
    return h;
}

// No value lifts the limit, while an empty list makes the window take no point at all.
void SetWindowHitRegion(HWND hwnd, std::optional<std::vector<RECT>> rects) {
    std::lock_guard<std::mutex> g(T().lock);
    if (Window* w = FindLocked(hwnd)) w->hitRegion = std::move(rects);
}

void SetWindowHitMask(HWND hwnd, std::shared_ptr<HitMask> mask) {
    std::lock_guard<std::mutex> g(T().lock);
    if (Window* w = FindLocked(hwnd)) w->hitMask = std::move(mask);
}

bool TakesPointLocked(const Window& w, POINT screen) {
    const RECT r = ScreenRectLocked(w);
    // Right and bottom edges are exclusive, so adjoining windows never both take a point.
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) return false;
    const int x = screen.x - r.left, y = screen.y - r.top;
    if (w.hitRegion) {
        const bool in = std::any_of(w.hitRegion->begin(), w.hitRegion->end(), [&](const RECT& b) {
            return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        });
        if (!in) return false;
    }
    // The mask counts only for layered windows without a parent, and it applies on top of the
    // region.
    if (w.hitMask && !w.parentRec && (w.exStyle & WS_EX_LAYERED)) {
        std::lock_guard<std::mutex> g(w.hitMask->lock);
        const HitMask& m = *w.hitMask;
        if (x >= m.width || y >= m.height || m.bits.empty()) return false;
        // One entry per pixel, row by row: with width 100, point 5,2 reads entry 205.
        return m.bits[std::size_t(y) * std::size_t(m.width) + std::size_t(x)] != 0;
    }
    return true;
}

// The returned reference keeps the back end alive after the lock is released.
std::shared_ptr<WindowBackend> NativeBackendOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(T().lock);
    Window* w = FindLocked(hwnd);
    return w && w->native ? w->nativeBackend : nullptr;
}

std::vector<HWND> TopLevelWindowsInZOrder() {
    std::lock_guard<std::mutex> g(T().lock);
    std::vector<HWND> r;
    r.reserve(T().topLevel.size());
    for (Window* w : T().topLevel)
        r.push_back(w->hwnd);
    return r;
}

} // namespace win
