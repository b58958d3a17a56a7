// The retained back buffer of each top-level window and its presentation: damage collected
// from drawing, presented once per loop turn (the core's pre-block hook), at once on
// UpdateWindow/GdiFlush, and again from the buffer when the back end reports an exposure.
// Threading story: see PaintState.h.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PaintState.h"

#include <algorithm>

namespace gdi::paint {

namespace {
constexpr std::size_t kMaxPresentRects = 32; // beyond that one bounding rectangle is cheaper
} // namespace

// An empty region gives an all-zero rectangle. The const_cast only satisfies pixman's signature;
// the region is not changed.
RECT PixmanRegion::Bounds() const {
    if (Empty()) return RECT{};
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&r));
    return RECT{e->x1, e->y1, e->x2, e->y2};
}

// Pixman keeps a region as rectangles that do not overlap, so no pixel occurs twice in the result.
std::vector<RECT> PixmanRegion::Rects() const {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&r), &n);
    std::vector<RECT> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2});
    return out;
}

// Pixman allows the target to be one of the operands, so the region is updated in place, here and
// in the two methods below.
void PixmanRegion::Add(const RECT& b) {
    PixmanRegion o(b);
    pixman_region32_union(&r, &r, &o.r);
}

void PixmanRegion::Subtract(const RECT& b) {
    PixmanRegion o(b);
    pixman_region32_subtract(&r, &r, &o.r);
}

void PixmanRegion::Intersect(const RECT& b) {
    PixmanRegion o(b);
    pixman_region32_intersect(&r, &r, &o.r);
}

// The sizes are widened before multiplying, since a large window's pixel count can exceed an int.
// The pixels start as 0.
BackBuffer::BackBuffer(HWND root, DWORD tid, int width, int height)
    : root(root), tid(tid), width_(width), height_(height), px_(std::size_t(width) * std::size_t(height), 0) {
}

// Clips to the buffer, which lets later steps index pixels by these rectangles without checks. In
// a buffer 100 wide, left 90 and right 130 become 90 and 100; a rectangle wholly outside is
// dropped.
void BackBuffer::Damaged(const RECT& r) {
    RECT c{std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(width_, r.right),
           std::min<LONG>(height_, r.bottom)};
    if (c.right <= c.left || c.bottom <= c.top) return;
    std::lock_guard<std::mutex> g(damageLock_);
    damage_.Add(c);
}

// Reads and clears under one lock, so damage added by another thread is either in this result or
// kept for the next. With 40 rectangles the caller gets one that bounds them all.
std::vector<RECT> BackBuffer::TakeDamage() {
    std::lock_guard<std::mutex> g(damageLock_);
    std::vector<RECT> rects = damage_.Rects();
    if (rects.size() > kMaxPresentRects) rects = {damage_.Bounds()};
    pixman_region32_clear(&damage_.r);
    return rects;
}

bool BackBuffer::HasDamage() {
    std::lock_guard<std::mutex> g(damageLock_);
    return !damage_.Empty();
}

// Guards the tables from State. A buffer's damage lock may be taken while this is held, as
// DamagedBuffers does, so the opposite order could deadlock.
std::mutex& Lock() {
    static auto* m = new std::mutex; // outlives every thread's exit
    return *m;
}

// Returns the shared tables without locking; callers hold Lock() while they use them. Like the
// mutex, they are never destroyed.
Tables& State() {
    static auto* t = new Tables;
    return *t;
}

// Returns the window's buffer, replacing it when the size has changed. Lock() must be held. A size
// that is not positive or is above 65534 gives null and leaves an existing buffer in place.
std::shared_ptr<BackBuffer> BufferForLocked(HWND root, DWORD tid, int width, int height) {
    if (width <= 0 || height <= 0 || width > 65534 || height > 65534) return nullptr;
    auto& slot = State().buffers[root];
    if (slot && slot->Width() == width && slot->Height() == height) return slot;
    // DCs made earlier keep the old buffer (a surface never changes size under a DC).
    auto fresh = std::make_shared<BackBuffer>(root, tid, width, height);
    // Keeps the common top left part: going from 100x80 to 120x60 copies 60 rows of 100 pixels,
    // and the new columns stay 0. Row by row, because the two widths differ.
    if (slot) {
        const int w = std::min(width, slot->Width()), h = std::min(height, slot->Height());
        for (int y = 0; y < h; ++y)
            std::copy_n(slot->Data() + std::size_t(y) * slot->Width(), w,
                        fresh->MutableData() + std::size_t(y) * width);
    }
    // The whole new buffer has to be shown, including the parts that were copied.
    fresh->Damaged(RECT{0, 0, width, height});
    slot = fresh;
    return slot;
}

// A layered window shows its buffer only once attributes have been set for it. Lock() must be
// held.
bool ShowsBufferLocked(HWND root) {
    if (!(GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_LAYERED)) return true;
    auto it = State().layered.find(root);
    return it != State().layered.end() && it->second.attributes;
}

namespace {

// The colour key of a layered window that shows its buffer decides which pixels take clicks.
void UpdateKeyMask(HWND root, const BackBuffer& b, const std::vector<RECT>& rects) {
    std::shared_ptr<win::HitMask> mask;
    COLORREF key;
    {
        // Only the key and a shared reference to the mask are taken under this lock; the pixel
        // loop then runs under the mask's own, so the two are not nested.
        std::lock_guard<std::mutex> g(Lock());
        auto it = State().layered.find(root);
        if (it == State().layered.end() || !it->second.attributes || !(it->second.flags & LWA_COLORKEY))
            return;
        mask = it->second.mask;
        key = it->second.key;
    }
    if (!mask) return;
    // A COLORREF has red in its low byte while the pixels have it in bits 16 to 23: RGB(255, 0,
    // 128) is 0x8000FF as a key and 0xFF0080 here.
    const std::uint32_t rgb =
        (std::uint32_t(GetRValue(key)) << 16) | (std::uint32_t(GetGValue(key)) << 8) | GetBValue(key);
    std::lock_guard<std::mutex> g(mask->lock);
    // After a change of size each pixel takes clicks until the loop below has looked at it.
    if (mask->width != b.Width() || mask->height != b.Height()) {
        mask->width = b.Width();
        mask->height = b.Height();
        mask->bits.assign(std::size_t(b.Width()) * std::size_t(b.Height()), 1);
    }
    for (const RECT& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(b.Width()) + std::size_t(x);
                // A pixel in the key colour gets 0, another gets 1. The top byte is masked off, so
                // it can't spoil the comparison.
                mask->bits[i] = (b.Data()[i] & 0xFFFFFF) != rgb;
            }
}

// Must be called without Lock(), which UpdateKeyMask takes. The rectangles come from TakeDamage,
// so they are already clipped and no longer pending.
void PresentBuffer(const std::shared_ptr<BackBuffer>& b, std::vector<RECT> rects) {
    if (rects.empty()) return;
    auto be = win::NativeBackendOf(b->root);
    if (!be) {
        // Not on screen yet: what was drawn shows when it is.
        for (const RECT& r : rects)
            b->Damaged(r);
        return;
    }
    UpdateKeyMask(b->root, *b, rects);
    be->Present(b->root, win::PixelView{b->Data(), b->Width(), b->Height(), b->Width()}, rects);
}

// The buffers of `tid` (0: all) that wait to be presented.
std::vector<std::shared_ptr<BackBuffer>> DamagedBuffers(DWORD tid, HWND only) {
    std::vector<std::shared_ptr<BackBuffer>> out;
    std::lock_guard<std::mutex> g(Lock());
    for (auto& [root, b] : State().buffers) {
        if ((tid && b->tid != tid) || (only && root != only) || !b->HasDamage()) continue;
        if (!ShowsBufferLocked(root)) {
            // A window that does not show its buffer drops the damage; otherwise it would be found
            // again on each turn.
            b->TakeDamage();
            continue;
        }
        // The shared pointer keeps the buffer alive after the lock is released, even if a resize
        // replaces it in the table meanwhile.
        out.push_back(b);
    }
    return out;
}

void Exposed(HWND hwnd, const RECT& area) {
    std::shared_ptr<BackBuffer> b;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = State().buffers.find(hwnd);
        if (it == State().buffers.end() || !ShowsBufferLocked(hwnd)) return;
        b = it->second;
    }
    // Adding the area to the damage first means that drawing still waiting goes out in the same
    // present, and that the area is clipped.
    b->Damaged(area);
    PresentBuffer(b, b->TakeDamage());
}

// The initialiser registers both hooks when the program loads, before any window needs them.
[[maybe_unused]] const bool g_backBuffersInstalled = [] {
    win::SetPreBlockHook(&PresentThreadWindows);
    win::SetExposeHandler(&Exposed);
    return true;
}();

} // namespace

void PresentWindow(HWND root) {
    // Thread id 0 matches any owner, so a window can be presented from another thread than its
    // own.
    for (auto& b : DamagedBuffers(0, root))
        PresentBuffer(b, b->TakeDamage());
}

} // namespace gdi::paint

namespace gdi {

// Presents only the buffers of the calling thread, so each thread's loop takes care of its own
// windows.
void PresentThreadWindows() {
    for (auto& b : paint::DamagedBuffers(GetCurrentThreadId(), nullptr))
        paint::PresentBuffer(b, b->TakeDamage());
}

// Copies the pixels under the lock, so the buffer can't be replaced midway. Each output may be
// null, and false means the window has no buffer yet.
bool ReadWindowBuffer(HWND topLevel, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    std::lock_guard<std::mutex> g(paint::Lock());
    auto it = paint::State().buffers.find(topLevel);
    if (it == paint::State().buffers.end()) return false;
    const auto& b = *it->second;
    if (pixels) pixels->assign(b.Data(), b.Data() + std::size_t(b.Width()) * std::size_t(b.Height()));
    if (width) *width = b.Width();
    if (height) *height = b.Height();
    return true;
}

} // namespace gdi
