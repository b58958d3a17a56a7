// The handle table, stock objects, brushes, pens and the generic object calls.
//
// Threads: the table is one mutex-guarded set; stock objects are made once (call_once) and
// never deleted.

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Gdi.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace gdi {
namespace {

// Keeps the live GDI objects in one process-wide set of addresses and builds, queries and deletes
// those objects. A handle is simply the object's address: creation through New registers it,
// Lookup turns it back into an Object only while it is registered, and the public calls branch on
// the object's kind afterwards. Stock objects are built together on the first request and carry a
// flag that makes DeleteObject leave them alone. Bitmaps store their rows in either direction, and
// PixelOf and TargetOf hide that from drawing code. The mutex here guards only the set, never an
// object's contents.
std::mutex& TableLock() {
    static std::mutex m;
    return m;
}
std::unordered_set<const void*>& Table() {
    // Allocated once and never destroyed, so objects torn down during static destruction can still
    // unregister.
    static auto* t = new std::unordered_set<const void*>;
    return *t;
}

constexpr int kMaxSide = 32767 * 2;
constexpr std::int64_t kMaxBytes = std::int64_t(1) << 31; // 2 GiB per bitmap

// Indexes that MakeStock does not fill stay null, and Stock returns that null to the caller.
Object* g_stock[20] = {};
Bitmap* g_stockBitmap = nullptr;
std::once_flag g_stockOnce;

Brush* MakeStockBrush(COLORREF c, UINT style) {
    auto* b = New<Brush>();
    b->style = style;
    b->color = c;
    b->stock = true;
    return b;
}
Pen* MakeStockPen(COLORREF c, int style) {
    auto* p = New<Pen>();
    p->style = style;
    p->color = c;
    p->stock = true;
    return p;
}

// Runs inside call_once, so nothing called from here may reach Stock or StockBitmap: re-entering
// the same once_flag would deadlock.
void MakeStock() {
    g_stock[WHITE_BRUSH] = MakeStockBrush(0xFFFFFF, BS_SOLID);
    g_stock[LTGRAY_BRUSH] = MakeStockBrush(0xC0C0C0, BS_SOLID);
    g_stock[GRAY_BRUSH] = MakeStockBrush(0x808080, BS_SOLID);
    g_stock[DKGRAY_BRUSH] = MakeStockBrush(0x404040, BS_SOLID);
    g_stock[BLACK_BRUSH] = MakeStockBrush(0, BS_SOLID);
    g_stock[NULL_BRUSH] = MakeStockBrush(0, BS_NULL);
    g_stock[WHITE_PEN] = MakeStockPen(0xFFFFFF, PS_SOLID);
    g_stock[BLACK_PEN] = MakeStockPen(0, PS_SOLID);
    g_stock[NULL_PEN] = MakeStockPen(0, PS_NULL);
    auto* dcb = MakeStockBrush(0xFFFFFF, BS_SOLID);
    // The flag makes PaintOf take the colour from the DC's state, so this one shared brush can
    // paint differently in each DC.
    dcb->dcBrush = true;
    g_stock[DC_BRUSH] = dcb;
    auto* dcp = MakeStockPen(0, PS_SOLID);
    dcp->dcPen = true;
    g_stock[DC_PEN] = dcp;
    const struct {
        int index;
        const char16_t* face;
        LONG height;
    } fonts[] = {{OEM_FIXED_FONT, u"Courier New", -13},
                 {ANSI_FIXED_FONT, u"Courier New", -13},
                 {ANSI_VAR_FONT, u"Microsoft Sans Serif", -11},
                 {SYSTEM_FONT, u"Microsoft Sans Serif", -13},
                 {DEVICE_DEFAULT_FONT, u"Microsoft Sans Serif", -13},
                 {SYSTEM_FIXED_FONT, u"Courier New", -13},
                 {DEFAULT_GUI_FONT, u"MS Shell Dlg", -11}};
    for (const auto& f : fonts) {
        LOGFONTW lf;
        lf.lfHeight = f.height;
        lf.lfWeight = f.index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        std::size_t n = std::char_traits<char16_t>::length(f.face);
        std::memcpy(lf.lfFaceName, f.face, n * 2);
        // The font comes from the public call as a handle, so Lookup is needed to reach the object
        // and mark it as stock.
        auto* font = static_cast<Font*>(Lookup(CreateFontIndirectW(&lf)));
        font->stock = true;
        g_stock[f.index] = font;
    }
    g_stockBitmap = NewBitmap(1, 1, 32, true, false);
    g_stockBitmap->stock = true;
}

} // namespace

void Register(Object* o) {
    std::lock_guard<std::mutex> g(TableLock());
    Table().insert(o);
}
void Unregister(Object* o) {
    std::lock_guard<std::mutex> g(TableLock());
    Table().erase(o);
}
// The address is compared with the set before it is ever dereferenced, so a stale or foreign
// handle gives nullptr. The lock ends on return; keeping the object alive after that is up to the
// caller.
Object* Lookup(const void* handle) {
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> g(TableLock());
    return Table().count(handle) ? static_cast<Object*>(const_cast<void*>(handle)) : nullptr;
}
void Destroy(Object* o) {
    // Unregistering comes first so that no Lookup can return an object being deleted. Its lock is
    // released before the delete, which matters because ~Icon calls Destroy again and the mutex is
    // not recursive.
    Unregister(o);
    delete o;
}

Object* Stock(int index) {
    std::call_once(g_stockOnce, MakeStock);
    return index >= 0 && index < 20 ? g_stock[index] : nullptr;
}
Bitmap* StockBitmap() {
    std::call_once(g_stockOnce, MakeStock);
    return g_stockBitmap;
}

Bitmap* NewBitmap(int width, int height, int bpp, bool topDown, bool dib) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
    // DIB rows are padded to 4 bytes, device bitmaps of 1 bit to 2 (as GetObject reports them).
    std::int64_t rowBits = std::int64_t(width) * bpp;
    // Rounds the row up to whole units. A 1-bit row 10 pixels wide takes 2 bytes in a device
    // bitmap but 4 in a DIB; a 24-bit row of 5 pixels is 120 bits and takes 16 bytes.
    std::int64_t stride = dib || bpp != 1 ? ((rowBits + 31) / 32) * 4 : ((rowBits + 15) / 16) * 2;
    if (stride * height > kMaxBytes) return nullptr;
    // The trailing parentheses zero the pixels, and nothrow turns a failed allocation into the
    // nullptr result.
    std::unique_ptr<std::uint8_t[]> mem(new (std::nothrow) std::uint8_t[std::size_t(stride * height)]());
    if (!mem) return nullptr;
    auto* b = New<Bitmap>();
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->stride = int(stride);
    b->topDown = topDown;
    b->dib = dib;
    // Must be read before the move on the next line, which leaves mem empty.
    b->bits = mem.get();
    b->storage = std::move(mem);
    if (bpp == 4 || bpp == 8) b->colors.assign(std::size_t(1) << bpp, RGBQUAD{});
    return b;
}

// The strict comparison keeps the first of equally near entries. The largest distance, 3 * 255 *
// 255 = 195075, fits an int easily. An empty table gives 0.
unsigned NearestIndex(const RGBQUAD* colors, int count, std::uint32_t v) {
    const int r = int((v >> 16) & 0xFF), g = int((v >> 8) & 0xFF), b = int(v & 0xFF);
    unsigned best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        const int dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = unsigned(i);
            if (d == 0) break;
        }
    }
    return best;
}

// Coordinates are not checked; the caller must keep them inside the bitmap.
std::uint32_t PixelOf(const Bitmap* b, int x, int y) {
    const std::uint8_t* row = b->Row(y);
    switch (b->bpp) {
    case 32:
        return reinterpret_cast<const std::uint32_t*>(row)[x];
    case 24:
        return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    case 8:
        return TableColor(b->colors.data(), int(b->colors.size()), row[x]);
    case 4:
        return TableColor(b->colors.data(), int(b->colors.size()),
                          x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    default:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFu : 0u;
    }
}

// Null and 1-bit bitmaps give an empty Target, which tests false. The view borrows the pixels and
// colour table, so it must not outlive the bitmap or a resize of its colours.
Target TargetOf(const Bitmap* b) {
    Target t;
    if (!b || b->bpp == 1) return t;
    t.width = b->width;
    t.height = b->height;
    t.bpp = b->bpp;
    if (b->bpp <= 8) {
        t.colors = b->colors.data();
        t.colorCount = int(b->colors.size());
    }
    if (b->topDown) {
        t.bits = b->bits;
        t.stride = b->stride;
    } else {
        // Starts at the top row, stored last, and steps backwards. With height 3 and stride 8,
        // bits moves on by 16 and the stride is -8, so Row(2) lands on the first stored byte.
        t.bits = b->bits + std::ptrdiff_t(b->height - 1) * b->stride;
        t.stride = -std::ptrdiff_t(b->stride);
    }
    return t;
}

Icon::~Icon() {
    // The copies are registered bitmaps, so they go through Destroy; a plain delete would leave
    // their addresses in the table.
    if (color) Destroy(color);
    if (mask) Destroy(mask);
}

// A null or BS_NULL brush keeps the default hollow paint. Otherwise the result points at the
// brush, which must outlive it, and captures the DC's brush origin and colour as they are now.
BrushPaint PaintOf(const DC& dc, const Brush* b) {
    BrushPaint p;
    if (!b || b->style == BS_NULL) return p;
    p.hollow = false;
    p.brush = b;
    p.solid = ColorToPixel(b->dcBrush ? dc.st.dcBrushColor : b->color);
    p.org = dc.st.brushOrg;
    return p;
}

} // namespace gdi

using namespace gdi;

BOOL DeleteObject(HGDIOBJ obj) {
    Object* o = Lookup(obj);
    if (!o || o->kind == Kind::DC || o->kind == Kind::Icon) return 0;
    // Reports success without freeing, since the stock object is shared by the whole process.
    if (o->stock) return 1;
    if (o->kind == Kind::Bitmap && static_cast<Bitmap*>(o)->selected > 0)
        return 0; // GDI refuses to delete a bitmap that is selected into a DC
    Destroy(o);
    return 1;
}

HGDIOBJ GetStockObject(int index) {
    return Stock(index);
}

DWORD GetObjectType(HGDIOBJ obj) {
    Object* o = Lookup(obj);
    if (!o) return 0;
    if (o->kind == Kind::DC) return static_cast<DC*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    // The cast works because the Kind values equal the OBJ_ constants; Icon has no such constant
    // and reports 0.
    return o->kind == Kind::Icon ? 0 : DWORD(o->kind);
}

int GetObjectW(HGDIOBJ obj, int size, void* out) {
    Object* o = Lookup(obj);
    if (!o) return 0;
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        BITMAP bm;
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        bm.bmWidthBytes = b->stride;
        bm.bmBitsPixel = WORD(b->bpp);
        bm.bmBits = b->dib ? b->bits : nullptr;
        // A null buffer asks for the size needed, whatever size was passed.
        if (!out) return b->dib ? int(sizeof(DIBSECTION)) : int(sizeof(BITMAP));
        // A DIB queried with a smaller buffer falls through to the plain BITMAP answer.
        if (b->dib && size >= int(sizeof(DIBSECTION))) {
            DIBSECTION ds;
            ds.dsBm = bm;
            ds.dsBmih.biWidth = b->width;
            // A negative height marks top-down rows, as in BITMAPINFOHEADER.
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biBitCount = WORD(b->bpp);
            ds.dsBmih.biSizeImage = DWORD(b->stride) * DWORD(b->height);
            ds.dsBmih.biClrUsed = DWORD(b->colors.size());
            std::memcpy(out, &ds, sizeof ds);
            return int(sizeof ds);
        }
        if (size < int(sizeof(BITMAP))) return 0;
        std::memcpy(out, &bm, sizeof bm);
        return int(sizeof bm);
    }
    case Kind::Font: {
        auto* f = static_cast<Font*>(o);
        if (!out) return int(sizeof(LOGFONTW));
        // Unlike the other kinds, a font may be copied in part: a short buffer gets the leading
        // bytes, and a negative size counts as 0.
        int n = std::min<int>(size, int(sizeof(LOGFONTW)));
        std::memcpy(out, &f->lf, std::size_t(std::max(0, n)));
        return std::max(0, n);
    }
    case Kind::Brush: {
        auto* b = static_cast<Brush*>(o);
        if (!out) return int(sizeof(LOGBRUSH));
        if (size < int(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH lb;
        lb.lbStyle = b->style;
        lb.lbColor = b->color;
        std::memcpy(out, &lb, sizeof lb);
        return int(sizeof lb);
    }
    case Kind::Pen: {
        auto* p = static_cast<Pen*>(o);
        if (!out) return int(sizeof(LOGPEN));
        if (size < int(sizeof(LOGPEN))) return 0;
        LOGPEN lp;
        lp.lopnStyle = UINT(p->style);
        lp.lopnWidth.x = p->width;
        lp.lopnColor = p->color;
        std::memcpy(out, &lp, sizeof lp);
        return int(sizeof lp);
    }
    default:
        return 0;
    }
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = New<Brush>();
    b->color = color & 0xFFFFFF;
    // The cast to Object* comes first because the table holds Object addresses and Lookup converts
    // the handle straight back to that type.
    return reinterpret_cast<HBRUSH>(static_cast<Object*>(b));
}

HBRUSH CreatePatternBrush(HBITMAP bmp) {
    auto* src = As<Bitmap>(bmp, Kind::Bitmap);
    if (!src) return nullptr;
    auto* b = New<Brush>();
    b->style = BS_PATTERN;
    b->pw = src->width;
    b->ph = src->height;
    // The pixels are copied, so the brush does not depend on the bitmap afterwards. They are
    // stored row by row without padding, the layout BrushPaint::At indexes.
    b->pattern.resize(std::size_t(src->width) * src->height);
    for (int y = 0; y < src->height; ++y)
        for (int x = 0; x < src->width; ++x)
            b->pattern[std::size_t(y) * src->width + x] = PixelOf(src, x, y) & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(static_cast<Object*>(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    // Returns the shared stock brush; a later DeleteObject on it succeeds without effect.
    if (lb->lbStyle == BS_NULL) return reinterpret_cast<HBRUSH>(Stock(NULL_BRUSH));
    // For a pattern brush, lbHatch carries the bitmap handle.
    if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    return CreateSolidBrush(lb->lbColor);
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto* p = New<Pen>();
    p->style = style;
    // Zero and negative widths are stored as 1, so GetObjectW reports 1 for them too.
    p->width = std::max(1, width);
    p->color = color & 0xFFFFFF;
    return reinterpret_cast<HPEN>(static_cast<Object*>(p));
}
