#pragma once
// Internal: the objects behind GDI handles, the handle table and the device context state.
// Only platform/gdi sources include this header.
//
// Threads: the handle table is guarded by one mutex (Lookup, Register, Unregister). An object
// itself is not locked; its users keep to one thread at a time, as with GDI.

#include "platform/gdi/GdiSurface.h"
#include "platform/gdi/GdiTypes.h"

#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace gdi {

enum class Kind : std::uint8_t { Pen = 1, Brush = 2, DC = 3, Font = 6, Bitmap = 7, Region = 8, Icon = 20 };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
};

// The table of live handles: a handle is valid only while its object is registered.
void Register(Object* o);
void Unregister(Object* o);
Object* Lookup(const void* handle);

template <class T> T* As(const void* handle, Kind k) {
    Object* o = Lookup(handle);
    return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
template <class T, class... A> T* New(A&&... a) {
    T* o = new T(std::forward<A>(a)...);
    Register(o);
    return o;
}
void Destroy(Object* o);

// Pixel rows of 1, 4, 8, 24 or 32 bits, top-down or bottom-up as the creator asked. 4- and 8-bit
// bitmaps are DIB sections whose pixels are indexes into their colour table.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0, height = 0, bpp = 32;
    int stride = 0;
    bool topDown = true;
    bool dib = false;
    std::uint8_t* bits = nullptr;
    std::unique_ptr<std::uint8_t[]> storage;
    int selected = 0;            // selections (current and saved states)
    const void* owner = nullptr; // the DC it is selected into
    std::vector<RGBQUAD> colors; // the colour table of a 4- or 8-bit bitmap
    std::uint8_t* Row(int y) const {
        return topDown ? bits + std::ptrdiff_t(y) * stride : bits + std::ptrdiff_t(height - 1 - y) * stride;
    }
};
// Allocates a zeroed bitmap; nullptr when the size is out of range or memory is short. A 4- or
// 8-bit one gets a black colour table of 2^bpp entries (the caller sets it).
Bitmap* NewBitmap(int width, int height, int bpp, bool topDown, bool dib);
// A pixel of a bitmap as blue, green, red and the stored fourth byte (32 bits; 0 otherwise); 1-bit
// bitmaps read as black and white, 4- and 8-bit ones through their colour table.
std::uint32_t PixelOf(const Bitmap* b, int x, int y);

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    bool dcBrush = false;
    int pw = 0, ph = 0;
    std::vector<std::uint32_t> pattern; // blue, green, red; alpha byte 0
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct FontImpl;
struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTW lf;
    std::shared_ptr<FontImpl> impl;
};

struct Region : Object {
    Region() : Object(Kind::Region) { pixman_region32_init(&r); }
    ~Region() override { pixman_region32_fini(&r); }
    pixman_region32_t r;
};
int RegionKind(const pixman_region32_t* r);
// A fresh empty region shared between DC states.
std::shared_ptr<pixman_region32_t> NewClip();
// Covered pixel runs [x1, x2) of row y of a polygon by the fill rule (pixel centres inside).
void PolygonSpans(const POINT* pts, int count, int fillMode, int y, std::vector<std::pair<int, int>>& out);
void RoundRectSpan(int l, int t, int r, int b, int w, int h, int y, int& x1, int& x2);

struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    ICONINFO info;
    Bitmap* color = nullptr; // owned copies
    Bitmap* mask = nullptr;
    ~Icon() override;
};

// A view of the pixels a DC draws into: 24 or 32 bits, or 4 and 8 bits through a colour table.
struct Target {
    std::uint8_t* bits = nullptr;
    int width = 0, height = 0, bpp = 32;
    std::ptrdiff_t stride = 0;       // from one row to the next, top-down
    const RGBQUAD* colors = nullptr; // the colour table of a 4- or 8-bit target
    int colorCount = 0;
    mutable std::uint32_t lastColor = 0xFFFFFFFFu, lastIndex = 0; // the last colour matched
    explicit operator bool() const { return bits && width > 0 && height > 0; }
    bool Indexed() const { return bpp <= 8; }
    std::uint8_t* Row(int y) const { return bits + std::ptrdiff_t(y) * stride; }
};

struct DCState {
    Bitmap* bitmap = nullptr;
    Brush* brush = nullptr;
    Pen* pen = nullptr;
    Font* font = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    int charExtra = 0;
    COLORREF dcBrushColor = 0xFFFFFF;
    COLORREF dcPenColor = 0;
    POINT windowOrg, viewportOrg, brushOrg, pos;
    std::shared_ptr<pixman_region32_t> clip; // device coordinates; none: the whole surface
};

struct DC : Object {
    DC() : Object(Kind::DC) {}
    ~DC() override;
    bool memory = false;
    bool screen = false;
    std::shared_ptr<IExternalSurface> external;
    // A window DC is a view into its top-level window's buffer: device coordinates start at
    // `origin` in the surface, and drawing never leaves `systemClip` (surface coordinates; null:
    // the whole surface), whatever clip the user selects.
    POINT origin{};
    std::shared_ptr<pixman_region32_t> systemClip;
    DCState st;
    std::vector<DCState> saved;
    Target GetTarget() const;
    // Logical to surface coordinates (the DC's device coordinates plus its origin). The clip in
    // `st.clip` is kept in surface coordinates too.
    int DX(int x) const { return x - st.windowOrg.x + st.viewportOrg.x + origin.x; }
    int DY(int y) const { return y - st.windowOrg.y + st.viewportOrg.y + origin.y; }
    RECT DevRect(const RECT& r) const { return RECT{DX(r.left), DY(r.top), DX(r.right), DY(r.bottom)}; }
    // The device area drawing may touch: the surface bounds within the system clip and the clip.
    void VisibleRegion(pixman_region32_t* out) const;
    // The area without the user's clip: the surface bounds within the system clip.
    void BoundsRegion(pixman_region32_t* out) const;
    void Damage(const RECT& dev) const;
};
DC* GetDCObject(HDC h);
// What the screen shows of a screen rectangle, blue, green, red with the alpha byte 0, row by row;
// false when the desktop cannot be read. The calling thread's drawing is presented first.
bool ReadScreen(const RECT& area, std::vector<std::uint32_t>& out);
// Stock objects and the bitmap a fresh memory DC holds.
Object* Stock(int index);
Bitmap* StockBitmap();

// Calls fn(RECT) for each device rectangle of r that lies on the surface and inside the clip.
template <class F> void ForEachVisible(const DC& dc, const RECT& r, F&& fn) {
    pixman_region32_t vis;
    dc.VisibleRegion(&vis);
    pixman_region32_t part;
    pixman_region32_init_rect(&part, r.left, r.top, std::uint32_t(std::max<LONG>(0, r.right - r.left)),
                              std::uint32_t(std::max<LONG>(0, r.bottom - r.top)));
    pixman_region32_intersect(&part, &part, &vis);
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(&part, &n);
    for (int i = 0; i < n; ++i)
        fn(RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2});
    pixman_region32_fini(&part);
    pixman_region32_fini(&vis);
}

inline std::uint32_t ColorToPixel(COLORREF c) {
    // GDI writes colour and leaves the alpha byte 0 on 32-bit surfaces.
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The table entry nearest to a colour (blue in the low byte; the fourth byte is ignored): the
// first exact match, else the least squared distance, the first of equals.
unsigned NearestIndex(const RGBQUAD* colors, int count, std::uint32_t v);
inline std::uint32_t TableColor(const RGBQUAD* colors, int count, unsigned index) {
    if (int(index) >= count) return 0; // indexes past the table read black
    const RGBQUAD& q = colors[index];
    return q.rgbBlue | (std::uint32_t(q.rgbGreen) << 8) | (std::uint32_t(q.rgbRed) << 16);
}

// The index stored at a pixel of a 4- or 8-bit target, and storing one.
inline unsigned ReadIndex(const Target& t, int x, int y) {
    const std::uint8_t* p = t.Row(y);
    return t.bpp == 8 ? p[x] : (x & 1 ? p[x >> 1] & 0x0F : p[x >> 1] >> 4);
}
inline void WriteIndex(const Target& t, int x, int y, unsigned index) {
    std::uint8_t* p = t.Row(y);
    if (t.bpp == 8) {
        p[x] = std::uint8_t(index);
    } else {
        std::uint8_t& b = p[x >> 1];
        b = x & 1 ? std::uint8_t((b & 0xF0) | (index & 0x0F))
                  : std::uint8_t((b & 0x0F) | ((index & 0x0F) << 4));
    }
}
inline unsigned NearestIndex(const Target& t, std::uint32_t v) {
    v &= 0xFFFFFF;
    if (v != t.lastColor) {
        t.lastIndex = NearestIndex(t.colors, t.colorCount, v);
        t.lastColor = v;
    }
    return t.lastIndex;
}

// Pixel access by colour (1-bit bitmaps are reached through their Bitmap): 4- and 8-bit targets
// read their table's colour and store the nearest entry.
inline std::uint32_t ReadPx(const Target& t, int x, int y) {
    const std::uint8_t* p = t.Row(y);
    if (t.bpp == 32) return reinterpret_cast<const std::uint32_t*>(p)[x];
    if (t.Indexed()) return TableColor(t.colors, t.colorCount, ReadIndex(t, x, y));
    p += x * 3;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}
inline void WritePx(const Target& t, int x, int y, std::uint32_t v) {
    std::uint8_t* p = t.Row(y);
    if (t.bpp == 32) {
        reinterpret_cast<std::uint32_t*>(p)[x] = v;
        return;
    }
    if (t.Indexed()) {
        WriteIndex(t, x, y, NearestIndex(t, v));
        return;
    }
    p += x * 3;
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
}
Target TargetOf(const Bitmap* b);

// The brush colour at a device pixel; false for a hollow brush.
struct BrushPaint {
    const Brush* brush = nullptr;
    std::uint32_t solid = 0;
    POINT org;
    bool hollow = true;
    std::uint32_t At(int x, int y) const {
        if (brush && brush->style == BS_PATTERN && brush->pw > 0) {
            int px = (x - org.x) % brush->pw, py = (y - org.y) % brush->ph;
            if (px < 0) px += brush->pw;
            if (py < 0) py += brush->ph;
            return brush->pattern[std::size_t(py) * brush->pw + px];
        }
        return solid;
    }
};
BrushPaint PaintOf(const DC& dc, const Brush* b);

// Fills the device rectangle with the brush, GDI style (alpha byte written 0), within the clip.
void FillDeviceRect(const DC& dc, const RECT& dev, const BrushPaint& paint);
// Blends a coverage mask (8-bit, stride maskStride, origin at device (mx, my)) with the paint.
void PaintMask(const DC& dc, const std::uint8_t* mask, int maskStride, int mx, int my, int mw, int mh,
               const BrushPaint& paint);

} // namespace gdi
