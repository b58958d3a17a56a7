// Device contexts: memory DCs, the screen DC, DCs over outside surfaces, selection, state,
// origins and the saved-state stack.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WindowBackend.h"

#include <cstdint>
#include <mutex>

namespace gdi {
namespace {

// GetDC and ReleaseDC copy the provider under the lock and call it after unlocking, so a provider
// that calls back into this code, even into SetWindowDCProvider, does not deadlock on the mutex.
WindowDCProvider g_provider;
std::mutex g_providerLock;

// The stock bitmap every new memory DC holds is shared by all threads' DCs and never deleted:
// it keeps no count and no owner.
void Unref(Bitmap* b) {
    // The count covers current selections and saved states, so the owner is cleared only when the
    // last of them lets go. The bitmap itself is not deleted here.
    if (b && !b->stock && --b->selected == 0) b->owner = nullptr;
}
void Select(const DC* dc, DCState& st, Bitmap* b) {
    Unref(st.bitmap);
    st.bitmap = b;
    if (b && !b->stock) {
        ++b->selected;
        b->owner = dc;
    }
}

DC* NewDC(bool memory) {
    auto* dc = New<DC>();
    dc->memory = memory;
    dc->st.brush = static_cast<Brush*>(Stock(WHITE_BRUSH));
    dc->st.pen = static_cast<Pen*>(Stock(BLACK_PEN));
    dc->st.font = static_cast<Font*>(Stock(SYSTEM_FONT));
    if (memory) Select(dc, dc->st, StockBitmap());
    return dc;
}

} // namespace

// Gives up the bitmaps of the current state and of the saved ones. Without this a bitmap would
// keep a pointer to the dead DC as its owner, and SelectObject would refuse it in other DCs.
DC::~DC() {
    Select(this, st, nullptr);
    for (auto& s : saved)
        Select(this, s, nullptr);
}

DC* GetDCObject(HDC h) {
    return As<DC>(h, Kind::DC);
}

// An outside surface takes precedence over a selected bitmap. A DC that has no surface and is not
// a memory DC, such as the screen DC, gets an empty Target.
Target DC::GetTarget() const {
    if (external) {
        Target t;
        t.bits = external->Pixels();
        t.width = external->Width();
        t.height = external->Height();
        t.stride = external->Stride();
        t.bpp = 32;
        return t;
    }
    return memory ? TargetOf(st.bitmap) : Target{};
}

void DC::VisibleRegion(pixman_region32_t* out) const {
    BoundsRegion(out);
    if (st.clip) pixman_region32_intersect(out, out, st.clip.get());
}

// Initialises out, which the caller must release. A DC with neither surface nor bitmap gets an
// empty region, and a negative size is raised to 0, as the cast to unsigned would make it huge.
void DC::BoundsRegion(pixman_region32_t* out) const {
    int w = 0, h = 0;
    if (external) {
        w = external->Width();
        h = external->Height();
    } else if (memory && st.bitmap) {
        w = st.bitmap->width;
        h = st.bitmap->height;
    }
    pixman_region32_init_rect(out, 0, 0, std::uint32_t(std::max(0, w)), std::uint32_t(std::max(0, h)));
    if (systemClip) pixman_region32_intersect(out, out, systemClip.get());
}

void DC::Damage(const RECT& dev) const {
    if (!external || dev.right <= dev.left || dev.bottom <= dev.top) return;
    // Only what drawing could reach, so that presenting copies no more than changed.
    ForEachVisible(*this, dev, [&](const RECT& r) { external->Damaged(r); });
}

HDC CreateSurfaceDC(std::shared_ptr<IExternalSurface> surface) {
    if (!surface) return nullptr;
    DC* dc = NewDC(false);
    dc->external = std::move(surface);
    return reinterpret_cast<HDC>(static_cast<Object*>(dc));
}

// Returns false with out empty for an empty or too large area, and also when there is no back end
// or its pixel count does not match the area.
bool ReadScreen(const RECT& area, std::vector<std::uint32_t>& out) {
    out.clear();
    if (area.right <= area.left || area.bottom <= area.top) return false;
    // A read is a buffer of the whole rectangle: one larger than any screen is refused.
    constexpr std::int64_t kMostPixels = std::int64_t(64) << 20;
    // Sides are subtracted in 64 bits, so extreme coordinates do not overflow. An area of 8192 x
    // 8192 is exactly the limit and passes.
    if ((std::int64_t(area.right) - area.left) * (std::int64_t(area.bottom) - area.top) > kMostPixels)
        return false;
    // What this thread drew is shown first, so that reading it back sees it.
    PresentThreadWindows();
    if (auto backend = win::GetWindowBackend()) out = backend->ReadScreen(area);
    const std::size_t n = std::size_t(area.right - area.left) * std::size_t(area.bottom - area.top);
    if (out.size() != n) {
        out.clear();
        return false;
    }
    // Read as a surface without alpha, as the screen is.
    for (std::uint32_t& v : out)
        v &= 0xFFFFFF;
    return true;
}

void SetWindowDCProvider(const WindowDCProvider& provider) {
    std::lock_guard<std::mutex> g(g_providerLock);
    g_provider = provider;
}

} // namespace gdi

using namespace gdi;

static HDC ToHandle(DC* dc) {
    return reinterpret_cast<HDC>(static_cast<Object*>(dc));
}

HDC CreateCompatibleDC(HDC) {
    return ToHandle(NewDC(true));
}

BOOL DeleteDC(HDC h) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    Destroy(dc);
    return 1;
}

// A window goes to the provider. A null window, or no provider set, gives a screen DC, whose
// screen flag tells ReleaseDC to destroy it here.
HDC GetDC(HWND wnd) {
    WindowDCProvider p;
    {
        std::lock_guard<std::mutex> g(g_providerLock);
        p = g_provider;
    }
    if (wnd && p.get) return p.get(wnd);
    DC* dc = NewDC(false);
    dc->screen = true;
    return ToHandle(dc);
}

int ReleaseDC(HWND wnd, HDC h) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    if (!dc->screen) {
        WindowDCProvider p;
        {
            std::lock_guard<std::mutex> g(g_providerLock);
            p = g_provider;
        }
        // A DC without the screen flag goes back to the provider, whose result is returned; with
        // no release function it is destroyed below.
        if (p.release) return p.release(wnd, h);
    }
    Destroy(dc);
    return 1;
}

int GetDeviceCaps(HDC h, int index) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return int(GetDpiForSystem()); // one system DPI for every DC, as on Windows
    case BITSPIXEL: {
        if (dc->memory && dc->st.bitmap) return dc->st.bitmap->bpp;
        return 32;
    }
    case PLANES:
        return 1;
    case HORZRES:
        // A zero width means there is no target, as for the screen DC, so the screen's size is
        // reported.
        return dc->GetTarget().width ? dc->GetTarget().width : GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return dc->GetTarget().height ? dc->GetTarget().height : GetSystemMetrics(SM_CYSCREEN);
    default:
        return 0;
    }
}

BOOL GdiFlush() {
    // Drawing is synchronous; what is left to do is showing the calling thread's windows.
    gdi::PresentThreadWindows();
    return 1;
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
    DC* dc = GetDCObject(h);
    Object* o = Lookup(obj);
    if (!dc || !o) return nullptr;
    DCState& st = dc->st;
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        if (!dc->memory) return nullptr;
        // A bitmap lives in one DC at a time (stock bitmap excepted).
        if (b->owner && b->owner != dc && !b->stock) return nullptr;
        Bitmap* old = st.bitmap;
        Select(dc, st, b);
        return old;
    }
    case Kind::Brush: {
        // Brushes, pens and fonts are held without a count, so one may be deleted while a saved
        // state still points to it; RestoreDC checks for that.
        Brush* old = st.brush;
        st.brush = static_cast<Brush*>(o);
        return old;
    }
    case Kind::Pen: {
        Pen* old = st.pen;
        st.pen = static_cast<Pen*>(o);
        return old;
    }
    case Kind::Font: {
        Font* old = st.font;
        st.font = static_cast<Font*>(o);
        return old;
    }
    case Kind::Region:
        // A region becomes the clip, and the result is the region kind from SelectClipRgn in
        // pointer form, not a previous object. The DC keeps a copy of the region.
        return reinterpret_cast<HGDIOBJ>(std::intptr_t(SelectClipRgn(h, static_cast<HRGN>(obj))));
    default:
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
    DC* dc = GetDCObject(h);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_BITMAP:
        return dc->st.bitmap;
    case OBJ_BRUSH:
        return dc->st.brush;
    case OBJ_PEN:
        return dc->st.pen;
    case OBJ_FONT:
        return dc->st.font;
    default:
        return nullptr;
    }
}

int SaveDC(HDC h) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    DCState copy = dc->st;
    // The saved copy counts as a selection of its own: it keeps the bitmap owned by this DC even
    // after another one is selected.
    if (copy.bitmap && !copy.bitmap->stock) ++copy.bitmap->selected;
    if (copy.clip) {
        // The clip is held by a shared pointer, so copying the state alone would leave both states
        // on one region.
        auto c = NewClip();
        pixman_region32_copy(c.get(), copy.clip.get());
        copy.clip = c;
    }
    dc->saved.push_back(std::move(copy));
    return int(dc->saved.size());
}

// Goes back to one level and drops it with the levels above it. With 3 saved, -1 picks level 3 and
// -2 level 2; restoring level 2 also discards level 3 and leaves one. A level outside 1 to 3 fails
// with nothing changed.
BOOL RestoreDC(HDC h, int saved) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    int n = int(dc->saved.size());
    int target = saved < 0 ? n + saved + 1 : saved; // -1: the most recent
    if (target < 1 || target > n) return 0;
    // Objects deleted since the save must not come back.
    DCState st = std::move(dc->saved[std::size_t(target - 1)]);
    // The levels above the target give up their bitmap counts. The target's own count is kept,
    // since it passes to the current state.
    for (int i = n - 1; i >= target; --i)
        Unref(dc->saved[std::size_t(i)].bitmap);
    dc->saved.resize(std::size_t(target - 1));
    if (st.brush && !Lookup(st.brush)) st.brush = static_cast<Brush*>(Stock(WHITE_BRUSH));
    if (st.pen && !Lookup(st.pen)) st.pen = static_cast<Pen*>(Stock(BLACK_PEN));
    if (st.font && !Lookup(st.font)) st.font = static_cast<Font*>(Stock(SYSTEM_FONT));
    // The outgoing state gives up its count. If both states hold the same bitmap, the count falls
    // from, say, 2 to 1 and the owner stays.
    Unref(dc->st.bitmap);
    if (st.bitmap && !st.bitmap->stock) st.bitmap->owner = dc;
    dc->st = std::move(st); // the saved copy already counts its bitmap selection
    return 1;
}

// Needs a parameter named h and declares dc in the calling function. It ends with its own
// semicolon, so the uses have none. ret is what the function returns for a bad handle.
#define ZOLV_DC_OR(ret)                                                                                      \
    DC* dc = GetDCObject(h);                                                                                 \
    if (!dc) return ret;

COLORREF SetTextColor(HDC h, COLORREF c) {
    ZOLV_DC_OR(CLR_INVALID)
    COLORREF old = dc->st.textColor;
    // The top byte is dropped, so 0xFF123456 is stored as 0x123456 and a stored colour cannot
    // equal CLR_INVALID, the error result.
    dc->st.textColor = c & 0xFFFFFF;
    return old;
}
COLORREF GetTextColor(HDC h) {
    ZOLV_DC_OR(CLR_INVALID)
    return dc->st.textColor;
}
COLORREF SetBkColor(HDC h, COLORREF c) {
    ZOLV_DC_OR(CLR_INVALID)
    COLORREF old = dc->st.bkColor;
    dc->st.bkColor = c & 0xFFFFFF;
    return old;
}
COLORREF GetBkColor(HDC h) {
    ZOLV_DC_OR(CLR_INVALID)
    return dc->st.bkColor;
}
// An unknown mode returns 0 and keeps the old one; both valid modes differ from 0, so the caller
// can tell.
int SetBkMode(HDC h, int mode) {
    ZOLV_DC_OR(0)
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    int old = dc->st.bkMode;
    dc->st.bkMode = mode;
    return old;
}
int GetBkMode(HDC h) {
    ZOLV_DC_OR(0)
    return dc->st.bkMode;
}
// All bits set marks failure, because 0 is a valid alignment.
UINT SetTextAlign(HDC h, UINT align) {
    ZOLV_DC_OR(0xFFFFFFFF)
    UINT old = dc->st.textAlign;
    dc->st.textAlign = align;
    return old;
}
UINT GetTextAlign(HDC h) {
    ZOLV_DC_OR(0xFFFFFFFF)
    return dc->st.textAlign;
}
COLORREF SetDCBrushColor(HDC h, COLORREF c) {
    ZOLV_DC_OR(CLR_INVALID)
    COLORREF old = dc->st.dcBrushColor;
    dc->st.dcBrushColor = c & 0xFFFFFF;
    return old;
}
COLORREF SetDCPenColor(HDC h, COLORREF c) {
    ZOLV_DC_OR(CLR_INVALID)
    COLORREF old = dc->st.dcPenColor;
    dc->st.dcPenColor = c & 0xFFFFFF;
    return old;
}
int SetStretchBltMode(HDC h, int mode) {
    ZOLV_DC_OR(0)
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int old = dc->st.stretchMode;
    dc->st.stretchMode = mode;
    return old;
}
int GetStretchBltMode(HDC h) {
    ZOLV_DC_OR(0)
    return dc->st.stretchMode;
}
int SetPolyFillMode(HDC h, int mode) {
    ZOLV_DC_OR(0)
    if (mode != ALTERNATE && mode != WINDING) return 0;
    int old = dc->st.polyFillMode;
    dc->st.polyFillMode = mode;
    return old;
}
// Failure is the lowest int, as 0 and small negative spacings are valid results.
int SetTextCharacterExtra(HDC h, int extra) {
    ZOLV_DC_OR(int(0x80000000))
    int old = dc->st.charExtra;
    dc->st.charExtra = extra;
    return old;
}

// The old value is copied out before the field is overwritten; old may be null.
static BOOL SetPt(POINT& field, int x, int y, POINT* old) {
    if (old) *old = field;
    field = POINT{x, y};
    return 1;
}
BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* old) {
    ZOLV_DC_OR(0)
    return SetPt(dc->st.windowOrg, x, y, old);
}
BOOL GetWindowOrgEx(HDC h, POINT* org) {
    ZOLV_DC_OR(0)
    if (org) *org = dc->st.windowOrg;
    return 1;
}
BOOL OffsetWindowOrgEx(HDC h, int dx, int dy, POINT* old) {
    ZOLV_DC_OR(0)
    return SetPt(dc->st.windowOrg, dc->st.windowOrg.x + dx, dc->st.windowOrg.y + dy, old);
}
BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* old) {
    ZOLV_DC_OR(0)
    return SetPt(dc->st.viewportOrg, x, y, old);
}
BOOL GetViewportOrgEx(HDC h, POINT* org) {
    ZOLV_DC_OR(0)
    if (org) *org = dc->st.viewportOrg;
    return 1;
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, POINT* old) {
    ZOLV_DC_OR(0)
    return SetPt(dc->st.viewportOrg, dc->st.viewportOrg.x + dx, dc->st.viewportOrg.y + dy, old);
}
BOOL SetBrushOrgEx(HDC h, int x, int y, POINT* old) {
    ZOLV_DC_OR(0)
    return SetPt(dc->st.brushOrg, x, y, old);
}
BOOL GetBrushOrgEx(HDC h, POINT* org) {
    ZOLV_DC_OR(0)
    if (org) *org = dc->st.brushOrg;
    return 1;
}
// DX and DY give surface coordinates, so the origin is taken off to leave device coordinates. A
// null pts is accepted: nothing is converted and the result is 1.
BOOL LPtoDP(HDC h, POINT* pts, int count) {
    ZOLV_DC_OR(0)
    for (int i = 0; pts && i < count; ++i)
        pts[i] = POINT{dc->DX(pts[i].x) - dc->origin.x, dc->DY(pts[i].y) - dc->origin.y};
    return 1;
}
// Undoes LPtoDP: with windowOrg.x 10 and viewportOrg.x 30, device x 35 becomes 35 + 10 - 30 = 15.
// The DC's surface origin plays no part.
BOOL DPtoLP(HDC h, POINT* pts, int count) {
    ZOLV_DC_OR(0)
    for (int i = 0; pts && i < count; ++i)
        pts[i] = POINT{pts[i].x + dc->st.windowOrg.x - dc->st.viewportOrg.x,
                       pts[i].y + dc->st.windowOrg.y - dc->st.viewportOrg.y};
    return 1;
}
