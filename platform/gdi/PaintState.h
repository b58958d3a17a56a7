#pragma once
// Internal to platform/gdi: the paint layer's state — update regions per window, the retained
// back buffer per top-level window, layered pictures and attributes — shared by
// BackBuffers.cpp, WindowDCs.cpp, UpdateRegions.cpp, PaintMessages.cpp and LayeredWindows.cpp.
//
// Threading: everything in `Tables` is guarded by `Lock()`, which is taken before the windowing
// core's table lock and never held while a window procedure, a DC call that sends messages or
// the back end runs. A back buffer's pixels are drawn by one thread at a time (as GDI DCs are);
// its damage region has its own lock, since DCs on other threads may report damage.

#include "platform/gdi/GdiObjects.h"
#include "platform/win/Threads.h"
#include "platform/win/WinPaint.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace gdi::paint {

// An owned pixman region.
struct PixmanRegion {
    pixman_region32_t r;
    PixmanRegion() { pixman_region32_init(&r); }
    explicit PixmanRegion(const RECT& b) {
        pixman_region32_init_rect(&r, b.left, b.top, std::uint32_t(std::max<LONG>(0, b.right - b.left)),
                                  std::uint32_t(std::max<LONG>(0, b.bottom - b.top)));
    }
    ~PixmanRegion() { pixman_region32_fini(&r); }
    PixmanRegion(const PixmanRegion& o) {
        pixman_region32_init(&r);
        pixman_region32_copy(&r, const_cast<pixman_region32_t*>(&o.r));
    }
    PixmanRegion& operator=(const PixmanRegion& o) {
        if (this != &o) pixman_region32_copy(&r, const_cast<pixman_region32_t*>(&o.r));
        return *this;
    }
    bool Empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&r)); }
    RECT Bounds() const;
    std::vector<RECT> Rects() const;
    void Add(const RECT& b);
    void Subtract(const RECT& b);
    void Intersect(const RECT& b);
    void Translate(int dx, int dy) { pixman_region32_translate(&r, dx, dy); }
};

// The pixels of one top-level window, its whole rectangle, in the window's coordinates.
class BackBuffer final : public IExternalSurface {
public:
    BackBuffer(HWND root, DWORD tid, int width, int height);
    std::uint8_t* Pixels() override { return reinterpret_cast<std::uint8_t*>(px_.data()); }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int Stride() const override { return width_ * 4; }
    void Damaged(const RECT& r) override;
    // Takes the damage collected so far.
    std::vector<RECT> TakeDamage();
    bool HasDamage();
    const std::uint32_t* Data() const { return px_.data(); }
    std::uint32_t* MutableData() { return px_.data(); }
    HWND const root;
    DWORD const tid;

private:
    int width_, height_;
    std::vector<std::uint32_t> px_;
    std::mutex damageLock_;
    PixmanRegion damage_;
};

struct WindowState {
    PixmanRegion update; // client coordinates
    bool erase = false, frame = false, internal = false;
    bool noRedraw = false;                        // WM_SETREDRAW FALSE
    HICON bigIcon = nullptr, smallIcon = nullptr; // WM_SETICON's, not owned
    bool Pending() const { return !update.Empty() || frame || internal; }
};

struct LayeredState {
    std::shared_ptr<win::LayeredSurface> picture; // the retained picture of UpdateLayeredWindow
    bool attributes = false;                      // SetLayeredWindowAttributes was called: the buffer shows
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0;
    std::shared_ptr<win::HitMask> mask;
    std::size_t lastCopied = 0;
};

struct Tables {
    std::map<HWND, WindowState> windows;
    std::map<HWND, std::shared_ptr<BackBuffer>> buffers;
    std::map<HWND, LayeredState> layered;
    HWND locked = nullptr; // LockWindowUpdate
};
std::mutex& Lock();
Tables& State(); // Lock() held

// The buffer of a root window sized to it, made or replaced (keeping what overlaps) as needed
// (lock held); null for a window without pixels.
std::shared_ptr<BackBuffer> BufferForLocked(HWND root, DWORD tid, int width, int height);
// Whether a top-level window shows its back buffer: not a layered window that shows the
// picture of UpdateLayeredWindow (lock held).
bool ShowsBufferLocked(HWND root);
// Presents a root window's damage at once (owner thread, no lock held).
void PresentWindow(HWND root);
// Tells a shown window's back end its shape and layered attributes again (after it got its
// native window; no lock held).
void ReapplyNativeState(HWND root);
// Hands the window's WM_SETICON icons to its native window, if it has one.
void PushIcons(HWND hwnd);
// A window DC over the buffer of `hwnd`'s top-level window, confined as the flags ask.
// `paint` further confines it to a region in the window's client coordinates.
HDC MakeWindowDC(HWND hwnd, HRGN clip, DWORD flags, const PixmanRegion* paint);
// The window region of a window (window coordinates), if it has one.
bool WindowRegionOf(HWND hwnd, PixmanRegion* out);
// The class brush fill of WM_ERASEBKGND; false when the class has none.
bool FillBackground(HWND hwnd, HDC dc, void* brush);

// The hooks each part installs into the windowing core.
void InstallUpdateHooks(win::PaintHooks& hooks);
bool CursorPicture(HICON cursor, win::CursorImage* out);

} // namespace gdi::paint
