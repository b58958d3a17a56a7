// Layered-window pictures and attributes, and window regions: the graphics side of windows,
// handed to the windowing core (platform/win), which moves the window, routes clicks by the
// shapes and gives pictures and shapes to its back end.
//
// Threading: the region table is guarded by its own lock, the layered state by the paint lock
// (PaintState.h); neither is held while the core or the back end is called. Layered calls run
// on the window's owner thread like any window call.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PaintState.h"

#include <map>
#include <mutex>

using namespace gdi::paint;

namespace {

// Keeps two kinds of per-window state and passes both on to the windowing core and the native back
// end: region handles in a table here, and layered pictures or attributes in the paint layer's
// shared State(). A layered update validates its arguments, copies source pixels into a retained
// picture under the paint lock, then refreshes the click mask and presents after releasing it.
// Attributes and regions follow the same pattern: record under a lock, release, then notify. The
// locks are plain mutexes, so helpers that take one must be called without it.
std::mutex g_regionLock;
// Allocated once and never freed, so the map outlives static destruction at exit. The caller holds
// g_regionLock. The table owns the HRGNs it stores.
std::map<HWND, HRGN>& Regions() {
    static auto* regions = new std::map<HWND, HRGN>;
    return *regions;
}

// Drops regions of windows that are gone (lock held).
void ForgetDeadWindowsLocked() {
    auto& r = Regions();
    for (auto it = r.begin(); it != r.end();) {
        if (!IsWindow(it->first)) {
            DeleteObject(it->second);
            // erase returns the next iterator; advancing the erased one would be undefined.
            it = r.erase(it);
        } else {
            ++it;
        }
    }
}

// Takes g_regionLock through WindowRegionOf, so it must not be called with that lock held. No
// value means the window has no region, while an empty vector means a region that covers nothing.
std::optional<std::vector<RECT>> RegionRects(HWND wnd) {
    PixmanRegion r;
    if (!WindowRegionOf(wnd, &r)) return std::nullopt;
    return r.Rects();
}

// Keeps the same distinction: no value leaves the shape at its defaults, and an empty list still
// clears `whole`.
win::WindowShape ShapeOf(const std::optional<std::vector<RECT>>& rects) {
    win::WindowShape s;
    if (rects) {
        s.whole = false;
        s.rects = *rects;
    }
    return s;
}

// Reorders a COLORREF, which has red in its low byte, into the pictures' layout with red in bits
// 16 to 23. RGB(255, 128, 0) is 0x000080FF and becomes 0x00FF8000. The top byte stays 0, so
// comparisons must mask off a pixel's alpha.
std::uint32_t KeyPixel(COLORREF key) {
    return (std::uint32_t(GetRValue(key)) << 16) | (std::uint32_t(GetGValue(key)) << 8) | GetBValue(key);
}

BOOL Fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Which pixels of the dirty part take clicks: alpha above 0 (per-pixel alpha), not the key.
void UpdateMask(win::HitMask& mask, const win::LayeredSurface& s, const RECT& d) {
    std::lock_guard<std::mutex> g(mask.lock);
    // A new size sets every bit to 1, and the loop below then computes only the bits inside d. The
    // caller therefore has to pass the full rectangle whenever the size differs.
    if (mask.width != s.width || mask.height != s.height) {
        mask.width = s.width;
        mask.height = s.height;
        mask.bits.assign(std::size_t(s.width) * std::size_t(s.height), 1);
    }
    const std::uint32_t key = s.colorKey ? *s.colorKey : 0;
    // There is no clipping here: d must already lie within the surface.
    for (int y = d.top; y < d.bottom; ++y)
        for (int x = d.left; x < d.right; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(s.width) + std::size_t(x);
            const std::uint32_t p = s.pixels[i];
            bool takes = !s.perPixelAlpha || (p >> 24) != 0;
            if (s.colorKey && (p & 0xFFFFFF) == key) takes = false;
            mask.bits[i] = takes;
        }
}

} // namespace

namespace gdi::paint {

// `out` may be null when only the existence of a region matters. The copy is made under the lock,
// so the caller's region doesn't depend on the stored handle afterwards.
bool WindowRegionOf(HWND hwnd, PixmanRegion* out) {
    std::lock_guard<std::mutex> g(g_regionLock);
    auto it = Regions().find(hwnd);
    if (it == Regions().end()) return false;
    auto* r = As<gdi::Region>(it->second, Kind::Region);
    if (!r) return false;
    if (out) pixman_region32_copy(&out->r, &r->r);
    return true;
}

void ReapplyNativeState(HWND root) {
    auto be = win::NativeBackendOf(root);
    if (!be) return;
    bool attributes = false;
    // Without LWA_ALPHA the stored alpha is ignored and the window is fully opaque.
    BYTE alpha = 255;
    std::optional<std::uint32_t> key;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = State().layered.find(root);
        if (it != State().layered.end() && it->second.attributes) {
            attributes = true;
            alpha = (it->second.flags & LWA_ALPHA) ? it->second.alpha : 255;
            if (it->second.flags & LWA_COLORKEY) key = KeyPixel(it->second.key);
        }
    }
    if (attributes) be->SetOpacity(root, alpha, key);
    // A window without a region gets no call, so this never clears a native shape; SetWindowRgn
    // does that itself.
    if (auto rects = RegionRects(root)) be->SetShape(root, ShapeOf(rects), ShapeOf(rects));
    PushIcons(root);
}

} // namespace gdi::paint

namespace gdi {
std::size_t LastLayeredCopyBytes(HWND wnd) {
    std::lock_guard<std::mutex> g(Lock());
    // find rather than operator[], so that asking doesn't create an entry.
    auto it = State().layered.find(wnd);
    return it == State().layered.end() ? 0 : it->second.lastCopied;
}
} // namespace gdi

BOOL UpdateLayeredWindowIndirect(HWND wnd, const UPDATELAYEREDWINDOWINFO* info) {
    if (!info || !IsWindow(wnd) || !(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_LAYERED)) return Fail();
    const DWORD flags = info->dwFlags;
    if (flags & ~(ULW_ALPHA | ULW_COLORKEY | ULW_OPAQUE | ULW_EX_NORESIZE)) return Fail();
    RECT now{};
    GetWindowRect(wnd, &now);
    const SIZE current{now.right - now.left, now.bottom - now.top};
    const SIZE size = info->psize ? *info->psize : current;
    if (size.cx <= 0 || size.cy <= 0) return Fail();
    if ((flags & ULW_EX_NORESIZE) && !(size == current)) return Fail();
    const BLENDFUNCTION* blend = info->pblend;
    const bool alphaMode = (flags & ULW_ALPHA) && blend;
    // Source alpha counts only with ULW_ALPHA, a blend function that has AC_SRC_ALPHA, and no
    // ULW_OPAQUE. Otherwise the pixels are made opaque during the copy.
    const bool perPixel = alphaMode && (blend->AlphaFormat & AC_SRC_ALPHA) && !(flags & ULW_OPAQUE);

    gdi::DC* src = info->hdcSrc ? gdi::GetDCObject(info->hdcSrc) : nullptr;
    if (info->hdcSrc && !src) return Fail();
    gdi::Target t;
    POINT sp{};
    if (src) {
        t = src->GetTarget();
        if (!t || (t.bpp != 32 && t.bpp != 24)) return Fail();
        const POINT given = info->pptSrc ? *info->pptSrc : POINT{};
        sp = POINT{src->DX(given.x), src->DY(given.y)};
        // A source smaller than the picture is refused, nothing presented.
        if (sp.x < 0 || sp.y < 0 || sp.x + size.cx > t.width || sp.y + size.cy > t.height) return Fail();
    }

    std::shared_ptr<win::LayeredSurface> pic;
    std::shared_ptr<win::HitMask> mask;
    bool newMask = false;
    RECT dirty{0, 0, size.cx, size.cy};
    {
        std::lock_guard<std::mutex> g(Lock());
        // Creates a default entry on first use, which stays even if a check below fails.
        LayeredState& ls = State().layered[wnd];
        // SetLayeredWindowAttributes and UpdateLayeredWindow exclude each other.
        if (ls.attributes) return Fail();
        // A first picture counts as resized. It starts zeroed and ignores prcDirty, because all of
        // its pixels have to come from the source.
        const bool resized = !ls.picture || ls.picture->width != size.cx || ls.picture->height != size.cy;
        if (!src && resized) return Fail(); // nothing to show at the new size
        if (resized) {
            ls.picture = std::make_shared<win::LayeredSurface>();
            ls.picture->width = size.cx;
            ls.picture->height = size.cy;
            ls.picture->pixels.assign(std::size_t(size.cx) * std::size_t(size.cy), 0);
        } else if (info->prcDirty) {
            // Clamping to the picture keeps the row and column arithmetic of the copy inside the
            // pixel vector.
            IntersectRect(&dirty, info->prcDirty, &dirty);
        }
        // Without a source nothing is copied: the call can still move the window or change its
        // alpha and key over the retained pixels.
        if (!src) dirty = RECT{};
        pic = ls.picture;
        pic->alpha = alphaMode ? blend->SourceConstantAlpha : 255;
        pic->perPixelAlpha = perPixel;
        pic->colorKey.reset();
        if (flags & ULW_COLORKEY) pic->colorKey = KeyPixel(info->crKey);
        const int w = dirty.right - dirty.left;
        for (int y = dirty.top; y < dirty.bottom && w > 0; ++y) {
            std::uint32_t* out = pic->pixels.data() + std::size_t(y) * std::size_t(size.cx) + dirty.left;
            if (t.bpp == 32) {
                std::copy_n(reinterpret_cast<const std::uint32_t*>(t.Row(sp.y + y)) + sp.x + dirty.left, w,
                            out);
                // Sets alpha to 255, since the source's top byte is not meant as alpha in this
                // mode.
                if (!perPixel)
                    for (int x = 0; x < w; ++x)
                        out[x] |= 0xFF000000u;
            } else {
                for (int x = 0; x < w; ++x)
                    out[x] = gdi::ReadPx(t, sp.x + dirty.left + x, sp.y + y) | 0xFF000000u;
            }
        }
        // Counts 4 bytes per picture pixel whatever the source depth: a dirty part of 10 x 5 gives
        // 200, even from 24 bits per pixel.
        ls.lastCopied = w > 0 ? std::size_t(w) * std::size_t(dirty.bottom - dirty.top) * 4 : 0;
        newMask = !ls.mask;
        if (newMask) ls.mask = std::make_shared<win::HitMask>();
        mask = ls.mask;
    }
    // A mask just created, or one of another size, needs the whole picture; otherwise the dirty
    // part is enough.
    UpdateMask(*mask, *pic,
               mask->width == size.cx && mask->height == size.cy ? dirty : RECT{0, 0, size.cx, size.cy});
    // The core is given the shared mask once; later updates change the same object in place.
    if (newMask) win::SetWindowHitMask(wnd, mask);
    const POINT at = info->pptDst ? *info->pptDst : POINT{now.left, now.top};
    std::vector<RECT> rects;
    if (dirty.right > dirty.left && dirty.bottom > dirty.top) rects.push_back(dirty);
    // Called even with an empty list, so that a new position or alpha still gets through.
    return win::PresentLayeredWindowDirty(wnd, at.x, at.y, *pic, rects) ? 1 : 0;
}

BOOL UpdateLayeredWindow(HWND wnd, HDC dst, const POINT* dstPoint, const SIZE* size, HDC src,
                         const POINT* srcPoint, COLORREF key, const BLENDFUNCTION* blend, DWORD flags) {
    // ULW_EX_NORESIZE is accepted only by the Indirect form. prcDirty stays null below, so a call
    // with a source copies the whole picture.
    if (flags & ULW_EX_NORESIZE) return Fail();
    UPDATELAYEREDWINDOWINFO info;
    info.hdcDst = dst;
    info.pptDst = dstPoint;
    info.psize = size;
    info.hdcSrc = src;
    info.pptSrc = srcPoint;
    info.crKey = key;
    info.pblend = blend;
    info.dwFlags = flags;
    return UpdateLayeredWindowIndirect(wnd, &info);
}

BOOL SetLayeredWindowAttributes(HWND wnd, COLORREF key, BYTE alpha, DWORD flags) {
    if (!IsWindow(wnd) || !(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_LAYERED)) return Fail();
    if (flags & ~(LWA_ALPHA | LWA_COLORKEY)) return Fail();
    std::shared_ptr<win::HitMask> mask;
    {
        std::lock_guard<std::mutex> g(Lock());
        LayeredState& ls = State().layered[wnd];
        ls.attributes = true;
        // Dropping the picture goes with setting `attributes`, which makes later
        // UpdateLayeredWindow calls fail for this entry.
        ls.picture.reset();
        ls.key = key & 0xFFFFFF;
        ls.alpha = alpha;
        ls.flags = flags;
        // The colour key's holes are found in the painted pixels when they are presented.
        if (flags & LWA_COLORKEY) {
            if (!ls.mask) ls.mask = std::make_shared<win::HitMask>();
            // The mask's lock nests inside the paint lock here; taking them in the opposite order
            // elsewhere could deadlock.
            std::lock_guard<std::mutex> gm(ls.mask->lock);
            ls.mask->width = ls.mask->height = 0;
            ls.mask->bits.clear();
        } else {
            ls.mask.reset();
        }
        mask = ls.mask;
    }
    // From here on the paint lock must be free, as ReapplyNativeState takes it again. A null mask
    // is passed when there is no colour key.
    win::SetWindowHitMask(wnd, mask);
    ReapplyNativeState(wnd);
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return 1;
}

BOOL GetLayeredWindowAttributes(HWND wnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    if (!IsWindow(wnd)) return Fail();
    std::lock_guard<std::mutex> g(Lock());
    auto it = State().layered.find(wnd);
    // Only windows whose attributes were set have any (not those of UpdateLayeredWindow).
    if (it == State().layered.end() || !it->second.attributes) return Fail();
    // Each output is optional. The key comes back as the COLORREF that was set, without its top
    // byte.
    if (key) *key = it->second.key;
    if (alpha) *alpha = it->second.alpha;
    if (flags) *flags = it->second.flags;
    return 1;
}

int SetWindowRgn(HWND wnd, HRGN rgn, BOOL redraw) {
    if (!IsWindow(wnd)) return 0;
    {
        std::lock_guard<std::mutex> g(g_regionLock);
        ForgetDeadWindowsLocked();
        auto& r = Regions();
        auto it = r.find(wnd);
        if (it != r.end()) {
            // The table takes over rgn, so the region it replaces is deleted here. Setting the
            // same handle again must not delete it, because it is stored again below.
            if (it->second != rgn) DeleteObject(it->second);
            r.erase(it);
        }
        if (rgn) r[wnd] = rgn;
    }
    // Read back after the lock is released, because RegionRects takes it. With a null rgn this has
    // no value, which resets the hit region and the native shape.
    const auto rects = RegionRects(wnd);
    win::SetWindowHitRegion(wnd, rects);
    // GetParent also answers an owned window's owner: only a child has no native shape.
    const HWND parent = GetAncestor(wnd, GA_PARENT);
    if (!parent) {
        if (auto be = win::NativeBackendOf(wnd)) be->SetShape(wnd, ShapeOf(rects), ShapeOf(rects));
    }
    if (redraw) {
        RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        if (parent) {
            RECT r;
            GetWindowRect(wnd, &r);
            // The rectangle is converted as two corner points from screen to parent coordinates,
            // so the parent repaints what a smaller region uncovers.
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
            RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
    }
    return 1;
}

int GetWindowRgn(HWND wnd, HRGN rgn) {
    std::lock_guard<std::mutex> g(g_regionLock);
    auto& r = Regions();
    auto it = r.find(wnd);
    if (it == r.end() || !IsWindow(wnd) || !rgn) return ERROR;
    // Copies into the caller's region, so the stored one stays owned by the table; the result is
    // the kind of region that CombineRgn reports.
    return CombineRgn(rgn, it->second, nullptr, RGN_COPY);
}
