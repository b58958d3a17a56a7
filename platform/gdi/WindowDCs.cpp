// Window DCs: views into the top-level window's back buffer with a device origin at the window's
// client (or window) corner and a system clip the user's clip can never widen.
// Threading story: see PaintState.h.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PaintState.h"

#include <iterator>

namespace gdi::paint {

namespace {

void Exclude(PixmanRegion& r, const std::vector<RECT>& rects) {
    for (const RECT& b : rects)
        r.Subtract(b);
}

// The shift is done on a copy, so the caller's region stays where it was. A handle that is not a
// region leaves sys unchanged in both modes.
void ApplyRegion(PixmanRegion& sys, HRGN rgn, POINT shift, bool intersect) {
    gdi::Region* given = As<gdi::Region>(rgn, Kind::Region);
    if (!given) return;
    PixmanRegion moved;
    pixman_region32_copy(&moved.r, &given->r);
    moved.Translate(shift.x, shift.y);
    if (intersect)
        pixman_region32_intersect(&sys.r, &sys.r, &moved.r);
    else
        pixman_region32_subtract(&sys.r, &sys.r, &moved.r);
}

// The system colours a class brush of COLOR_* + 1 names.
COLORREF SystemColor(int index) {
    static const COLORREF table[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
        RGB(240, 240, 240)};
    return index >= 0 && index < int(std::size(table)) ? table[index] : RGB(240, 240, 240);
}

HDC GetWindowDCOf(HWND wnd) {
    return MakeWindowDC(wnd, nullptr, 0, nullptr);
}

int ReleaseWindowDC(HWND, HDC dc) {
    return DeleteDC(dc);
}

// Evaluated during static initialisation for its side effect, which registers the two functions
// above. The provider's DCs are client DCs, as GetWindowDCOf passes no flags.
[[maybe_unused]] const bool g_installed = [] {
    WindowDCProvider p;
    p.get = &GetWindowDCOf;
    p.release = &ReleaseWindowDC;
    SetWindowDCProvider(p);
    return true;
}();

} // namespace

// Builds the clip in the root's buffer coordinates. g.window, g.client and g.visible are already
// in them; the window region, clip and paint are not and get shifted first. Once sys starts as the
// window or client area, the later steps can just take away from it.
HDC MakeWindowDC(HWND hwnd, HRGN clip, DWORD flags, const PixmanRegion* paint) {
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(hwnd, &g)) return nullptr;
    RECT rootRect{};
    GetWindowRect(g.root, &rootRect);
    std::shared_ptr<BackBuffer> buffer;
    HWND locked;
    {
        // The lock covers the buffer lookup and the read of the locked window; the clip is then
        // computed from local copies.
        std::lock_guard<std::mutex> lock(Lock());
        buffer =
            BufferForLocked(g.root, g.tid, rootRect.right - rootRect.left, rootRect.bottom - rootRect.top);
        locked = State().locked;
    }
    if (!buffer) return GetDC(nullptr); // a window without pixels draws nowhere
    HDC h = CreateSurfaceDC(buffer);
    DC* dc = GetDCObject(h);
    if (!dc) return nullptr;
    const bool whole = (flags & DCX_WINDOW) != 0;
    const RECT area = whole ? g.window : g.client;
    // Device (0, 0) maps to this corner: with a client area at (8, 30) in the buffer, a pixel
    // drawn at (2, 3) lands on (10, 33).
    dc->origin = POINT{area.left, area.top};
    PixmanRegion sys(area);
    sys.Intersect(g.visible);
    // A window that is not shown still gets a DC, but its empty clip keeps drawing from changing
    // pixels.
    if (!g.shown) pixman_region32_clear(&sys.r);
    if ((g.style & WS_CLIPCHILDREN) || (flags & DCX_CLIPCHILDREN))
        for (const auto& [child, r] : g.children)
            sys.Subtract(r);
    Exclude(sys, g.excludeSiblings);
    PixmanRegion shape;
    if (WindowRegionOf(hwnd, &shape)) {
        // The window region is relative to the window's corner, also when the DC is for the client
        // area.
        shape.Translate(g.window.left, g.window.top);
        pixman_region32_intersect(&sys.r, &sys.r, &shape.r);
    }
    // clip is in screen coordinates: with the root at (100, 100), a region starting at (110, 120)
    // moves to (10, 20).
    if (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))
        ApplyRegion(sys, clip, POINT{-rootRect.left, -rootRect.top}, (flags & DCX_INTERSECTRGN) != 0);
    if (paint) {
        PixmanRegion p = *paint;
        p.Translate(g.client.left, g.client.top);
        pixman_region32_intersect(&sys.r, &sys.r, &p.r);
    }
    // The locked window and its descendants get an empty clip unless the caller passes
    // DCX_LOCKWINDOWUPDATE.
    if (locked && !(flags & DCX_LOCKWINDOWUPDATE) && (locked == hwnd || IsChild(locked, hwnd)))
        pixman_region32_clear(&sys.r);
    dc->systemClip = NewClip();
    pixman_region32_copy(dc->systemClip.get(), &sys.r);
    return h;
}

bool FillBackground(HWND, HDC dc, void* brush) {
    if (!brush) return false;
    RECT box;
    if (GetClipBox(dc, &box) == ERROR) return false;
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    // Values 1 to 31 are COLOR_* + 1, not handles: 6 becomes index 5, white. That brush is made
    // and deleted here; a real handle stays the caller's.
    if (value <= 31) {
        HBRUSH b = CreateSolidBrush(SystemColor(int(value) - 1));
        FillRect(dc, &box, b);
        DeleteObject(b);
    } else {
        FillRect(dc, &box, static_cast<HBRUSH>(brush));
    }
    return true;
}

} // namespace gdi::paint

using namespace gdi::paint;

HDC GetDCEx(HWND wnd, HRGN clip, DWORD flags) {
    if (!wnd) return GetDC(nullptr);
    if (!IsWindow(wnd)) return nullptr;
    return MakeWindowDC(wnd, clip, flags, nullptr);
}

HDC GetWindowDC(HWND wnd) {
    return GetDCEx(wnd, nullptr, DCX_WINDOW);
}
