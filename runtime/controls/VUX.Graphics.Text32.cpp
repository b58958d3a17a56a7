/*
 * Renders single lines of text off screen and blends them onto a target DC with valid alpha.
 * DrawText32 measures and aligns a line, then has the shared renderer compose it in a scratch
 * bitmap that is reused while the size stays the same. DrawText32Duplicated instead fetches a
 * finished strip from a short most-recently-used list and blends only the part inside the
 * rectangle. Both paths draw white glyphs, flush GDI, turn each pixel into premultiplied colour
 * through Text32Coverage and finish with AlphaBlend.
 */
#include "runtime/controls/VUX.Graphics.Text32.h"

#include "platform/rtl/ModuleInit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TNUQTextDrawingCache)
ZOLV_CLASS_IMPL(TNUQTextRenderer)

namespace {

TNUQTextRenderer* gRenderer = nullptr;

// Runs from the unit finalizer and again from the static owner's destructor. The pointer is
// cleared before the free, so the second run cannot free the same object again.
void FreeRenderer() {
    TNUQTextRenderer* r = gRenderer;
    gRenderer = nullptr;
    rtl::Free(r);
}

// Covers a renderer created again after the unit finalizer has run: the function-local static in
// NUQTextRenderer is destroyed at exit and frees whatever is left.
struct RendererOwner {
    ~RendererOwner() { FreeRenderer(); }
};

// A memory DC with the font, deleted also on failure.
class FontDC {
public:
    // With a null font the DC keeps its default font. The font stays the caller's; only the DC is
    // deleted here.
    explicit FontDC(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
        if (font) SelectObject(dc_, font);
    }
    ~FontDC() { DeleteDC(dc_); }
    FontDC(const FontDC&) = delete;
    FontDC& operator=(const FontDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// The cache bitmap selected into the memory DC, deselected also on failure.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ obj) : dc_(dc), old_(SelectObject(dc, obj)) {}
    // GDI allows a bitmap in one DC at a time and will not delete a selected one, so it has to
    // leave this DC before it is reused or freed.
    ~Selected() { SelectObject(dc_, old_); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

bool Visible(HDC dc, const TRect& r) {
    const RECT rr = ToRECT(r);
    return RectVisible(dc, &rr) != 0;
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Runtime", 235, "VUX.Graphics.Text32", nullptr, &FreeRenderer);

// ---- TNUQTextDrawingCache ----

TNUQTextDrawingCache::TNUQTextDrawingCache(Integer width, Integer height) : width_(width), height_(height) {
    acFillBitmapInfoHeader(header_, width, height);
    BITMAPINFO info{};
    info.bmiHeader = header_;
    void* bits = nullptr;
    // On failure both bitmap_ and bits_ stay null; the constructor reports nothing, so users of
    // the cache test them before drawing.
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<TRGBQuad*>(bits);
}

TNUQTextDrawingCache::~TNUQTextDrawingCache() {
    // The pixel memory belongs to the DIB section and goes with it, so bits_ is never freed
    // separately.
    if (bitmap_) DeleteObject(bitmap_);
}

// ---- TNUQTextRenderer ----

TNUQTextRenderer::TNUQTextRenderer() = default;
TNUQTextRenderer::~TNUQTextRenderer() = default;

const Byte* TNUQTextRenderer::GammaTable() {
    if (!gammaTableReady_) {
        // The ends stay fixed at 0 and 255 while the middle is lowered: 128 gives 0.502 ^ 1.43 *
        // 255 = 95.
        for (int i = 0; i < 256; ++i)
            gammaTable_[i] = Byte(std::trunc(std::pow(i / 255.0, 10.0 / 7.0) * 255));
        gammaTableReady_ = true;
    }
    return gammaTable_;
}

void TNUQTextRenderer::Render(HDC target, HDC mem, const TRect& t, UnicodeStringView text, Integer offset,
                              TColor color) {
    const Integer w = acRectWidth(t), h = acRectHeight(t);
    if (color == clNone || w <= 0 || h <= 0) return;
    if (!TNUQTextDrawingCache::Matches(cache_.get(), w, h)) {
        // The old bitmap is released first, so two sizes are never held at once.
        cache_.reset();
        cache_ = std::make_unique<TNUQTextDrawingCache>(w, h);
    }
    // A size the graphics layer refuses leaves no cache behind.
    if (!cache_->Bitmap() || !cache_->Bits()) return cache_.reset();
    const COLORREF rgb = ColorToRGB(color);
    Selected selected(mem, cache_->Bitmap());
    SetBkColor(mem, 0);
    SetTextColor(mem, 0xFFFFFF);
    // Keeps the cell background of the second copy from painting over the first one.
    SetBkMode(mem, TRANSPARENT);
    acResetRect(mem, TRect(0, 0, w, h));
    WideTextOut(mem, 0, 0, text, ETO_NUMERICSLATIN);
    if (offset > 0) WideTextOut(mem, offset, 0, text, ETO_NUMERICSLATIN);
    // GDI may still be batching the text output; the pixels may be read directly only after the
    // flush.
    GdiFlush();
    TRGBQuad* px = cache_->Bits();
    for (Integer i = 0, n = w * h; i < n; ++i)
        px[i] = Text32Coverage(px[i], rgb);
    // The constant alpha of 255 leaves the per-pixel alpha in sole control, and AC_SRC_ALPHA
    // expects the premultiplied pixels made above.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(target, t.Left, t.Top, w, h, mem, 0, 0, w, h, bf);
}

TNUQTextStrip::~TNUQTextStrip() {
    if (!DC) return;
    // This body runs before the members are destroyed, so the bitmap is out of the DC by the time
    // Pixels deletes it.
    SelectObject(DC, Old);
    DeleteDC(DC);
}

const TNUQTextStrip* TNUQTextRenderer::Strip(HFONT font, UnicodeStringView text, Integer offset,
                                             COLORREF color) {
    LOGFONTW lf{};
    // Strips are matched by the font's description, not its handle, so a recreated but identical
    // font still finds its strip.
    if (!font || GetObjectW(font, sizeof lf, &lf) != sizeof lf) return nullptr;
    offset = std::max<Integer>(offset, 0);
    for (auto it = strips_.begin(); it != strips_.end(); ++it) {
        TNUQTextStrip& s = **it;
        if (s.Offset == offset && s.Color == color && s.Text == text &&
            std::memcmp(&s.Font, &lf, sizeof lf) == 0) {
            // Moves the hit to the front and shifts those before it by one: A, B, C with a hit on
            // C becomes C, A, B.
            std::rotate(strips_.begin(), it, it + 1);
            return strips_.front().get();
        }
    }
    FontDC mem(font);
    const TSize size = WideTextSize(mem.get(), text);
    // Room for what a glyph draws beyond its advance (italics) at the right.
    const Integer w = offset + size.cx + size.cy, h = size.cy;
    if (size.cx <= 0 || h <= 0) return nullptr;
    auto strip = std::make_unique<TNUQTextStrip>();
    strip->Pixels = std::make_unique<TNUQTextDrawingCache>(w, h);
    if (!strip->Pixels->Bitmap() || !strip->Pixels->Bits()) return nullptr;
    {
        // The scope ends the selection before the strip's own DC takes the same bitmap further
        // down.
        Selected selected(mem.get(), strip->Pixels->Bitmap());
        SetBkColor(mem.get(), 0);
        SetTextColor(mem.get(), 0xFFFFFF);
        SetBkMode(mem.get(), TRANSPARENT);
        acResetRect(mem.get(), TRect(0, 0, w, h));
        WideTextOut(mem.get(), 0, 0, text, ETO_NUMERICSLATIN);
        if (offset > 0) WideTextOut(mem.get(), offset, 0, text, ETO_NUMERICSLATIN);
        GdiFlush();
    }
    TRGBQuad* px = strip->Pixels->Bits();
    for (Integer i = 0, n = w * h; i < n; ++i)
        px[i] = Text32Coverage(px[i], color);
    strip->DC = CreateCompatibleDC(nullptr);
    strip->Old = SelectObject(strip->DC, strip->Pixels->Bitmap());
    strip->Font = lf;
    strip->Text = UnicodeString(text);
    strip->Offset = offset;
    strip->Color = color;
    // Drops the least recently used strip and its GDI objects, so a returned pointer holds only
    // until a later call evicts it.
    if (strips_.size() >= StripsKept) strips_.pop_back();
    strips_.insert(strips_.begin(), std::move(strip));
    return strips_.front().get();
}

TNUQTextRenderer* NUQTextRenderer() {
    if (!gRenderer) {
        static RendererOwner owner;
        gRenderer = rtl::New<TNUQTextRenderer>();
    }
    return gRenderer;
}

// ---- Entry points ----

const Byte* Text32GammaTable() {
    return NUQTextRenderer()->GammaTable();
}

TRGBQuad Text32Coverage(const TRGBQuad& p, COLORREF c) {
    if (p.rgbBlue == 0 && p.rgbGreen == 0 && p.rgbRed == 0) return p;
    const Byte* g = Text32GammaTable();
    // The weights add up to 256 and 128 rounds, so the sum peaks at 65408 and fits 16 bits. A grey
    // of 128 has gamma 95 and gives (256 * 95 + 128) >> 8 = 95; pure red text then yields red 95,
    // alpha 95.
    const unsigned l = (77u * g[p.rgbRed] + 151u * g[p.rgbGreen] + 28u * g[p.rgbBlue] + 128u) & 0xFFFF;
    const Byte a = Byte(l >> 8);
    return {PreMultTable[GetBValue(c)][a], PreMultTable[GetGValue(c)][a], PreMultTable[GetRValue(c)][a], a};
}

void DrawText32(HDC dc, const TRect& r, UnicodeStringView text, HFONT font, TColor fontColor, TAlignment horz,
                TVerticalAlignment vert, bool endEllipsis, TColor color) {
    // Resolved before the clNone test, so a fontColor of clNone also draws nothing.
    if (color == clDefault) color = fontColor;
    if (text.empty() || color == clNone || acRectIsEmpty(r) || !Visible(dc, r)) return;
    TNUQTextRenderer* renderer = NUQTextRenderer();
    FontDC mem(font);
    // A copy, since WideTextPrepare takes the string by name along with the size and offset it
    // works out, and Render draws that same string.
    UnicodeString t(text);
    TSize size;
    TPoint offset;
    WideTextPrepare(mem.get(), r, endEllipsis, horz, vert, t, size, offset);
    renderer->Render(dc, mem.get(), TRect(offset.X, offset.Y, offset.X + size.cx, offset.Y + size.cy), t, 0,
                     color);
}

void DrawText32Duplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                          Integer offset, HFONT font, TColor fontColor, TColor color) {
    if (color == clDefault) color = fontColor;
    if (text.empty() || color == clNone || acRectIsEmpty(r) || !Visible(dc, r)) return;
    // The colour is resolved to plain RGB first, so a changed system colour asks for a new strip.
    const TNUQTextStrip* strip = NUQTextRenderer()->Strip(font, text, offset, ColorToRGB(color));
    if (!strip) return;
    // The part of the strip inside R, blended where it lands.
    const Integer x = r.Left + origin.X, y = r.Top + origin.Y;
    const TRect d(std::max(x, r.Left), std::max(y, r.Top), std::min(x + strip->Pixels->Width(), r.Right),
                  std::min(y + strip->Pixels->Height(), r.Bottom));
    if (d.Right <= d.Left || d.Bottom <= d.Top) return;
    const BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The source start makes up for what was clipped: with r.Left 10 and origin.X -15, x is -5,
    // d.Left is 10 and reading starts at column 15. AlphaBlend fails if the source rectangle
    // leaves the bitmap, so both sides use the clipped size.
    AlphaBlend(dc, d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top, strip->DC, d.Left - x, d.Top - y,
               d.Right - d.Left, d.Bottom - d.Top, bf);
}
