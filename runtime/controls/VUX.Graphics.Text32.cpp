#include "runtime/controls/VUX.Graphics.Text32.h"

#include <cmath>
#include <memory>

namespace {

class TextDrawingCache {
public:
    TextDrawingCache(Integer width, Integer height) : width_(width), height_(height) {
        acFillBitmapInfoHeader(header_, width, height);
        BITMAPINFO info{};
        info.bmiHeader = header_;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<TRGBQuad*>(bits);
    }
    ~TextDrawingCache() {
        if (bitmap_) DeleteObject(bitmap_);
    }
    TextDrawingCache(const TextDrawingCache&) = delete;
    TextDrawingCache& operator=(const TextDrawingCache&) = delete;
    bool Matches(Integer w, Integer h) const { return width_ == w && height_ == h; }
    HBITMAP Bitmap() const { return bitmap_; }
    TRGBQuad* Bits() const { return bits_; }

private:
    BITMAPINFOHEADER header_{};
    HBITMAP bitmap_ = nullptr;
    TRGBQuad* bits_ = nullptr;
    Integer width_, height_;
};

class TextRenderer {
public:
    const Byte* Gamma() {
        if (!gammaReady_) {
            for (int i = 0; i < 256; ++i)
                gamma_[i] = Byte(std::trunc(std::pow(i / 255.0, 10.0 / 7.0) * 255));
            gammaReady_ = true;
        }
        return gamma_;
    }

    // Renders into T on the target; dc is a memory DC with the font selected.
    void Render(HDC target, HDC mem, const TRect& t, UnicodeStringView text, Integer offset, COLORREF color) {
        const Integer w = acRectWidth(t), h = acRectHeight(t);
        if (w <= 0 || h <= 0) return;
        if (!cache_ || !cache_->Matches(w, h)) {
            cache_.reset();
            cache_ = std::make_unique<TextDrawingCache>(w, h);
        }
        if (!cache_->Bitmap()) return cache_.reset();
        HGDIOBJ old = SelectObject(mem, cache_->Bitmap());
        SetBkColor(mem, 0);
        SetTextColor(mem, 0xFFFFFF);
        SetBkMode(mem, TRANSPARENT);
        acResetRect(mem, TRect(0, 0, w, h));
        WideTextOut(mem, 0, 0, text, ETO_NUMERICSLATIN);
        if (offset > 0) WideTextOut(mem, offset, 0, text, ETO_NUMERICSLATIN);
        GdiFlush();
        TRGBQuad* px = cache_->Bits();
        for (Integer i = 0, n = w * h; i < n; ++i)
            px[i] = Text32Coverage(px[i], color);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(target, t.Left, t.Top, w, h, mem, 0, 0, w, h, bf);
        SelectObject(mem, old);
    }

private:
    std::unique_ptr<TextDrawingCache> cache_;
    Byte gamma_[256] = {};
    bool gammaReady_ = false;
};

TextRenderer& Renderer() {
    static TextRenderer renderer;
    return renderer;
}

// A memory DC with the font, deleted also on failure.
class FontDC {
public:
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

bool Visible(HDC dc, const TRect& r) {
    const RECT rr = ToRECT(r);
    return RectVisible(dc, &rr) != 0;
}

} // namespace

const Byte* Text32GammaTable() {
    return Renderer().Gamma();
}

TRGBQuad Text32Coverage(const TRGBQuad& p, COLORREF c) {
    if (p.rgbBlue == 0 && p.rgbGreen == 0 && p.rgbRed == 0) return p;
    const Byte* g = Text32GammaTable();
    const unsigned l = (77u * g[p.rgbRed] + 151u * g[p.rgbGreen] + 28u * g[p.rgbBlue] + 128u) & 0xFFFF;
    const Byte a = Byte(l >> 8);
    return {PreMultTable[GetBValue(c)][a], PreMultTable[GetGValue(c)][a], PreMultTable[GetRValue(c)][a], a};
}

void DrawText32(HDC dc, const TRect& r, UnicodeStringView text, HFONT font, TColor fontColor, TAlignment horz,
                TVerticalAlignment vert, bool endEllipsis, TColor color) {
    if (color == clDefault) color = fontColor;
    if (text.empty() || color == clNone || acRectIsEmpty(r) || !Visible(dc, r)) return;
    FontDC mem(font);
    UnicodeString t(text);
    TSize size;
    TPoint offset;
    WideTextPrepare(mem.get(), r, endEllipsis, horz, vert, t, size, offset);
    Renderer().Render(dc, mem.get(), TRect(offset.X, offset.Y, offset.X + size.cx, offset.Y + size.cy), t, 0,
                      ColorToRGB(color));
}

void DrawText32Duplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                          Integer offset, HFONT font, TColor fontColor, TColor color) {
    if (color == clDefault) color = fontColor;
    if (text.empty() || color == clNone) return;
    FontDC mem(font);
    const TRect t = acRectContent(r, TRect(origin.X, origin.Y, 0, 0));
    Renderer().Render(dc, mem.get(), t, text, offset, ColorToRGB(color));
}
