#pragma once
// Text drawn onto 32-bit surfaces whose alpha must stay valid (alpha layers, layered windows,
// cached skin pictures): the text is rendered white on black off screen with the platform's
// anti-aliasing, the brightness becomes coverage through a gamma table, the coverage is coloured
// as premultiplied pixels and alpha-blended onto the target.
//
// Threading: main thread only; the renderer and its off-screen cache are shared without a lock.

#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>
#include <vector>

// An off-screen 32-bit top-down DIB section of a fixed size.
class TNUQTextDrawingCache : public TObject {
    ZOLV_CLASS(TNUQTextDrawingCache, TObject)
public:
    TNUQTextDrawingCache(Integer width, Integer height);
    ~TNUQTextDrawingCache() override;
    TNUQTextDrawingCache(const TNUQTextDrawingCache&) = delete;
    TNUQTextDrawingCache& operator=(const TNUQTextDrawingCache&) = delete;

    // True when the cache exists and has exactly that size.
    static bool Matches(const TNUQTextDrawingCache* cache, Integer width, Integer height) {
        return cache && cache->width_ == width && cache->height_ == height;
    }
    const BITMAPINFOHEADER& Header() const { return header_; }
    HBITMAP Bitmap() const { return bitmap_; }
    TRGBQuad* Bits() const { return bits_; }
    Integer Width() const { return width_; }
    Integer Height() const { return height_; }

private:
    BITMAPINFOHEADER header_{};
    HBITMAP bitmap_ = nullptr;
    TRGBQuad* bits_ = nullptr;
    Integer width_, height_;
};

// A line rendered once (and its copy `Offset` to the right when above 0) as premultiplied pixels
// of its colour, with the memory DC that holds it; what it was made for decides its reuse.
struct TNUQTextStrip {
    LOGFONTW Font{};
    UnicodeString Text;
    Integer Offset = 0;
    COLORREF Color = 0;
    std::unique_ptr<TNUQTextDrawingCache> Pixels;
    HDC DC = nullptr;
    HGDIOBJ Old = nullptr;
    ~TNUQTextStrip();
};

// The process's text renderer: its cache stays between calls and is replaced only when a draw
// needs another size; the gamma table is filled on the first conversion.
class TNUQTextRenderer : public TObject {
    ZOLV_CLASS(TNUQTextRenderer, TObject)
public:
    TNUQTextRenderer();
    ~TNUQTextRenderer() override;

    // The current cache, or null.
    TNUQTextDrawingCache* Cache() const { return cache_.get(); }
    // GammaTable[i] = Trunc((i / 255) ^ (10 / 7) * 255), filled on first use.
    const Byte* GammaTable();
    bool GammaTableReady() const { return gammaTableReady_; }
    // Renders text (again `offset` pixels to the right when above 0) into T on the target; mem
    // is a memory DC with the font selected. Nothing for clNone or an empty T.
    void Render(HDC target, HDC mem, const TRect& t, UnicodeStringView text, Integer offset, TColor color);
    // The strip of a line, rendered on first use and kept among the last few (a running line and
    // its shadow are drawn again at every step, only moved); null when it cannot be made.
    const TNUQTextStrip* Strip(HFONT font, UnicodeStringView text, Integer offset, COLORREF color);
    static constexpr std::size_t StripsKept = 4;

private:
    std::unique_ptr<TNUQTextDrawingCache> cache_;
    std::vector<std::unique_ptr<TNUQTextStrip>> strips_; // the last used first
    Byte gammaTable_[256] = {};
    bool gammaTableReady_ = false;
};

// The renderer, created on first call of either entry point, freed when the library finalizes.
TNUQTextRenderer* NUQTextRenderer();

// One line of text in R, aligned, optionally with an end ellipsis. clDefault takes fontColor;
// clNone draws nothing.
void DrawText32(HDC dc, const TRect& r, UnicodeStringView text, HFONT font, TColor fontColor,
                TAlignment horzAlign, TVerticalAlignment vertAlign, bool endEllipsis,
                TColor color = clDefault);
// Text at origin (relative to R's top-left) inside R, and again `offset` pixels to the right
// when offset is above 0.
void DrawText32Duplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                          Integer offset, HFONT font, TColor fontColor, TColor color = clDefault);

// The coverage conversion of one rendered pixel (white on black) for a text colour.
TRGBQuad Text32Coverage(const TRGBQuad& rendered, COLORREF textColor);
// The renderer's gamma table.
const Byte* Text32GammaTable();
