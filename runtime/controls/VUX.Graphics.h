#pragma once
// Pixels, bitmaps, alpha layers, regions and the drawing vocabulary of the skinned controls:
// colours and their text forms, per-pixel filters, block transfers, fills, frames, gradients,
// small glyphs, clipping helpers and aligned text. Everything draws on the platform's DCs;
// colours are 0x00BBGGRR with system colours resolved before use.
//
// Threading: main thread only (the screen canvas, bitmaps, layers and regions are not locked).

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/ControlTypes.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.Background.h"

#include <cstdint>
#include <memory>
#include <vector>

// ---- Colours ----
// TColor, the colour names and ColorToRGB are the class library's (platform/vcl/Colors.h).

TColor GetActualColor(TColor color, TColor defaultColor);
UnicodeString ColorToString(TColor color);
TColor StringToColor(UnicodeStringView text);

// ---- Pixels ----
using TRGBQuad = RGBQUAD;
using TRGBColors = std::vector<TRGBQuad>;
using PRGBQuadArray = TRGBQuad*;

// PreMultTable[A][V] = MulDiv(A, V, 255).
extern const Byte (&PreMultTable)[256][256];
inline constexpr TRGBQuad NullRGBQuad{};
inline constexpr TSize acDropArrowSize{7, 3};

TRGBQuad PixelColorToQuad(TColor color, Byte alpha);
TColor PixelQuadToColor(const TRGBQuad& pixel);
bool PixelFilterIsTransparent(const TRGBQuad& pixel);
bool PixelFilterSameColors(const TRGBQuad& a, const TRGBQuad& b);
void PixelFlush(TRGBQuad& pixel);
void PixelPreMultify(TRGBQuad& pixel);
void PixelPreMultify(TRGBQuad* pixels, Integer count);
// Source treated as premultiplied.
void PixelFilterAlphaBlend(TRGBQuad& target, const TRGBQuad& source, Byte alpha, bool useSourceAlpha);
void PixelFilterAlphaBlend(TColor& color, TColor color2, Byte alpha);
void PixelFilterChangeHue(TRGBQuad& pixel, float hue, float saturation);
// Grey conversion of the disabled look; key-coloured pixels stay.
void PixelFilterGrey(TRGBQuad& pixel);

// RGB and HSL, H, S and L in 0..1.
class TVUXColorHelper {
public:
    static void RGBtoHSL(Byte r, Byte g, Byte b, float& h, float& s, float& l);
    static void RGBtoHSL(TColor color, float& h, float& s, float& l);
    static void HSLtoRGB(float h, float s, float l, Byte& r, Byte& g, Byte& b);
    static void HSLtoRGB(float h, float s, float l, TColor& color);
    // Hue replaces (Hue / 255; 0 keeps it), saturation scales by Intensity / 100.
    static void ChangeHue(TColor& color, Integer hue, Integer intensity);
};

Integer ScaleValueToCurrentDPI(Integer value);

// ---- Bitmap bits ----
void acFillBitmapInfoHeader(BITMAPINFOHEADER& header, Integer width, Integer height);

// A bitmap resource is the file without its 14-byte header: writes the file (header put back
// in front of the rest of the stream) to `out`, rewound, so the BMP reader takes it.
void acBitmapFileFromDib(TStream& dib, TMemoryStream& out);

// The DIB section behind a bitmap handle, for direct pixel access.
class TVUXBitmapBits {
public:
    explicit TVUXBitmapBits(HBITMAP bitmap);
    bool IsValid() const { return valid_; }
    Integer GetBits() const { return section_.dsBm.bmBitsPixel; }
    // Row Y counted from the top whatever the storage order.
    Byte* GetRow(Integer y) const;
    bool ReadColors(TRGBColors& colors) const;
    bool WriteColors(const TRGBColors& colors) const;
    Integer Width() const { return section_.dsBm.bmWidth; }
    Integer Height() const { return section_.dsBm.bmHeight; }

private:
    DIBSECTION section_{};
    bool valid_ = false;
};

enum TVUXBitmapRotation { br0, br90, br180, br270 };

// A device-independent bitmap (1, 24 or 32 bits, top-down) with its own memory DC, nine-zone
// drawing and pixel helpers. Pixels are plain (not premultiplied) unless a caller premultiplies.
class TVUXBitmap {
public:
    TVUXStretchMode StretchMode = smStretch;

    TVUXBitmap() = default;
    TVUXBitmap(Integer width, Integer height, TPixelFormat format = pf32bit, bool reset = true);
    TVUXBitmap(const TSize& size, TPixelFormat format = pf32bit, bool reset = true);
    TVUXBitmap(const TRect& rect, TPixelFormat format = pf32bit, bool reset = true);
    virtual ~TVUXBitmap();
    TVUXBitmap(const TVUXBitmap&) = delete;
    TVUXBitmap& operator=(const TVUXBitmap&) = delete;

    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format (24 to 32 bits gives alpha 0).
    void SetPixelFormat(TPixelFormat format);
    // A new size; the pixels start transparent black.
    void SetSize(Integer width, Integer height);
    HBITMAP Handle() const { return bitmap_; }
    // The memory DC the bitmap is selected into (the bitmap's canvas); null while empty.
    HDC Canvas() const { return dc_; }

    TRect GetClientRect() const { return {0, 0, width_, height_}; }
    void SetSizeEx(const TRect& r);
    void Clear() { SetSize(0, 0); }
    void Reset();

    // Reads a BMP stream; false (bitmap unchanged) when it is not a BMP the platform reads.
    virtual bool LoadFromStream(TStream& stream);
    bool LoadFromResource(HINSTANCE module, const UnicodeString& name, LPCWSTR type);
    // Writes a BMP: 32 bits with alpha, 24 bits, or 1 bit.
    void SaveToStream(TStream& stream) const;
    bool SaveToFile(const UnicodeString& fileName) const;

    virtual void DrawMargins(HDC dc, const TRect& r, const TRect& margins);
    virtual void DrawMargins(HDC dc, const TRect& r, const TRect& margins, const TRect& sourceRect);
    virtual void DrawStretch(HDC dc, const TRect& r, const TRect& sourceRect);
    virtual void DrawStretch(HDC dc, const TRect& r);
    virtual void DrawTo(HDC dc, Integer x, Integer y);

    void ChangeAlpha(Byte alpha);
    void MakeOpaque() { ChangeAlpha(255); }
    void MakeTransparent(TColor color);
    void MakeDisabled();
    void ChangeHue(Integer hue, Integer intensity);
    void Rotate(TVUXBitmapRotation rotation, bool flipVertically);

private:
    void Create(Integer width, Integer height, TPixelFormat format);
    void FreeHandles();

    Integer width_ = 0, height_ = 0;
    TPixelFormat format_ = pf32bit;
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
};

// W * H pixels, top-down, as 32 bits; 24-bit pixels get alpha 255.
TRGBColors acGetBitmapBits(const TVUXBitmap& bitmap);
bool acGetBitmapBits(HBITMAP bitmap, Integer width, Integer height, TRGBColors& colors, BITMAPINFO& info);
// Writes W * H pixels back and empties colors.
void acSetBitmapBits(TVUXBitmap& bitmap, TRGBColors& colors);

// A 32-bit top-down DIB section with its own memory DC: the surface of translucent controls,
// layered windows and caches. Pixels handed to blending must be premultiplied.
class TVUXAlphaLayer {
public:
    TVUXAlphaLayer(Integer width, Integer height);
    explicit TVUXAlphaLayer(const TRect& r);
    virtual ~TVUXAlphaLayer();
    TVUXAlphaLayer(const TVUXAlphaLayer&) = delete;
    TVUXAlphaLayer& operator=(const TVUXAlphaLayer&) = delete;

    HBITMAP Bitmap() const { return bitmap_; }
    TRGBQuad* Colors() const { return colors_; }
    HDC Handle() const { return dc_; }
    Integer Width() const { return width_; }
    Integer Height() const { return height_; }

    void Resize(Integer width, Integer height);
    void Resize(const TRect& r) { Resize(acRectWidth(r), acRectHeight(r)); }
    TRect GetClientRect() const { return {0, 0, width_, height_}; }
    Integer GetPixels() const { return width_ * height_; }
    bool GetEmpty() const { return GetPixels() < 1; }

    void Reset();
    void Reset(const TRect& r);
    void MakeOpaque();
    void MakeTransparent(TColor color);
    void MakeDisabled();
    void Premultiply();
    void Premultiply(const TRect& r);
    void MakeMirror(Integer size);
    std::vector<Byte> AlphaChannelStore() const;
    void AlphaChannelRestore(std::vector<Byte>& buffer);
    // False when the layer has no pixels.
    bool Clone(std::vector<Byte>& data) const;
    void AssignParams(HDC dc);
    // The layer's DC with a clear brush; pair with CanvasRelease.
    HDC CanvasGet();
    void CanvasRelease(HDC& canvas);
    void Draw(HDC dc, const TPoint& p);
    void Draw(HDC dc, const TRect& r);
    void DrawAlphaBlend(HDC dc, const TPoint& p);
    void DrawAlphaBlend(HDC dc, const TRect& r, Byte alpha);

private:
    void CreateHandles();
    void FreeHandles();
    template <class F> void ForEachPixel(F f);

    HBITMAP bitmap_ = nullptr;
    TRGBQuad* colors_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    Integer width_ = 0, height_ = 0;
    int canvasSaved_ = 0;
};

// An alpha layer that remembers whether its picture is still valid.
class TVUXCacheLayer : public TVUXAlphaLayer {
public:
    bool IsDirty = true;
    TVUXCacheLayer() : TVUXAlphaLayer(0, 0) {}
    bool CheckNeedUpdate(const TRect& r);
    void Drop() { Resize(0, 0); }
};

enum TVUXRegionCombineFunc { rcmOr, rcmAnd, rcmXor, rcmDiff, rcmCopy };

// A region handle owned by the object.
class TVUXRegion {
public:
    TVUXRegion();
    explicit TVUXRegion(const TRect& r);
    // The DC's clip region, or (0, 0, 30000, 30000) when it has none.
    explicit TVUXRegion(HDC dc);
    // The window's region, or its window rectangle moved to (0, 0) when it has none.
    explicit TVUXRegion(HWND wnd);
    ~TVUXRegion();
    TVUXRegion(const TVUXRegion&) = delete;
    TVUXRegion& operator=(const TVUXRegion&) = delete;

    HRGN Handle() const { return handle_; }
    // A copy owned by the caller.
    HRGN Clone() const;
    void Combine(std::unique_ptr<TVUXRegion>& region, TVUXRegionCombineFunc func, bool freeRegion);
    void Combine(const TVUXRegion& region, TVUXRegionCombineFunc func);
    void Combine(const TRect& r, TVUXRegionCombineFunc func);
    void Offset(Integer dx, Integer dy);
    void Reset();
    // Takes ownership; ignored when null or the same.
    void SetHandle(HRGN handle);
    // Gives the window a copy (the window owns it).
    void SetToWindow(HWND wnd, bool redraw);
    TRect GetBounds() const;
    bool GetIsEmpty() const;
    void FreeHandle();

private:
    HRGN handle_ = nullptr;
};

// A region data block: the platform's 32-byte header and Count rectangles.
class TVUXRegionData {
public:
    explicit TVUXRegionData(Integer count = 0) { SetRectsCount(count); }
    Integer Count() const { return count_; }
    const RGNDATA* Data() const { return reinterpret_cast<const RGNDATA*>(data_.data()); }
    std::size_t DataSize() const { return data_.size(); }
    void SetRectsCount(Integer count);
    TRect GetRect(Integer index) const;
    void SetRect(Integer index, const TRect& r);
    HRGN CreateHandle(const TRect& bounds);
    HRGN CreateHandle();

private:
    void DataAllocate(Integer count);
    void DataFree();
    std::vector<Byte> data_;
    Integer count_ = 0;
};

HRGN MyRegionCreateRelative(HDC dc, const TRect& r);
void MyRegionOffsetToWindowOrg(HDC dc, HRGN region);
void MyRegionCombine(HRGN region, const TRect& r, int operation);
// Runs of pixels other than the key colour (white for 1-bit bitmaps, magenta otherwise); null
// when every pixel is the key. The caller owns the result.
HRGN MyRegionFromBitmap(const TVUXBitmap& bitmap);

// The process's screen canvas: a DC of the whole screen taken when needed and given back by
// Release after every use.
class TVUXScreenCanvas {
public:
    HDC Handle();
    void Release() { FreeHandle(); }
    void FreeHandle();
    ~TVUXScreenCanvas() { FreeHandle(); }

private:
    HDC screenDC_ = nullptr;
};
TVUXScreenCanvas& ScreenCanvas();

// The screen canvas's DC for a scope, given back on every way out of it.
class TVUXScreenCanvasScope {
public:
    TVUXScreenCanvasScope() : dc_(ScreenCanvas().Handle()) {}
    ~TVUXScreenCanvasScope() { ScreenCanvas().Release(); }
    TVUXScreenCanvasScope(const TVUXScreenCanvasScope&) = delete;
    TVUXScreenCanvasScope& operator=(const TVUXScreenCanvasScope&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

// Makes the window layered when it is not and shows the source DC's premultiplied pixels from
// (0, 0) at R with the constant alpha.
bool acUpdateLayeredWindow(HWND wnd, HDC sourceDC, const TRect& r, Byte alpha);

// ---- Drawing primitives ----
enum TVUXArrowKind { makLeft, makRight, makTop, makBottom };
enum TVerticalAlignment { taAlignTop, taAlignBottom, taVerticalCenter };

void acBitBlt(HDC dc, HDC sourceDC, const TRect& r, const TPoint& sourcePoint);
void acBitBlt(HDC dc, const TVUXBitmap& bitmap, const TRect& r, const TPoint& sourcePoint);
void acBitBlt(HDC dc, const TVUXBitmap& bitmap, const TPoint& p);
void acStretchBlt(HDC dc, HDC sourceDC, const TRect& r, const TRect& sourceRect);
void acTileBlt(HDC dc, HDC sourceDC, const TRect& r, const TRect& sourceRect);
void acStretchDraw(HDC dc, HDC sourceDC, const TRect& r, const TRect& sourceRect, TVUXStretchMode mode);
void acAlphaBlend(HDC dc, HDC sourceDC, const TRect& r, const TRect& sourceRect, Byte alpha,
                  bool useSourceAlpha);
void acAlphaBlend(HDC dc, const TVUXBitmap& bitmap, const TRect& r, const TRect& sourceRect, Byte alpha,
                  bool useSourceAlpha);
void acAlphaBlend(HDC dc, const TVUXBitmap& bitmap, const TRect& r, Byte alpha, bool useSourceAlpha);

void acFillRect(HDC dc, const TRect& r, TColor color);
void acResetRect(HDC dc, const TRect& r);
void acDrawFrame(HDC dc, const TRect& r, TColor color, Integer width = 1);
void acDrawFrameEx(HDC dc, const TRect& r, TColor color, TVUXBorders borders, Integer width = 1);
void acDrawComplexFrame(HDC dc, const TRect& r, TColor outerColor, TColor innerColor, TVUXBorders borders);
void acDrawGradient(HDC dc, const TRect& r, TColor fromColor, TColor toColor);
void acDrawGradientHorizontal(HDC dc, const TRect& r, TColor fromColor, TColor toColor);
void acDrawArrow(HDC dc, const TRect& r, TColor color, TVUXArrowKind kind);
void acDrawDropArrow(HDC dc, const TRect& r, TColor color);
void acDrawExpandButton(HDC dc, const TRect& r, TColor borderColor, TColor signColor, bool expanded);
void acDrawHatch(HDC dc, const TRect& r, Integer cellSize);
void acDrawShadow(HDC dc, const TRect& r, TColor color, Integer size);
void acDrawDragImage(HDC dc, const TRect& r, Integer borderWidth);
void acDrawDotsLineH(HDC dc, Integer x1, Integer x2, Integer y, TColor color);
void acDrawDotsLineV(HDC dc, Integer x, Integer y1, Integer y2, TColor color);
void acDrawHueIntensityBar(HDC dc, const TRect& r, TColor color);
void acDrawHueColorBar(HDC dc, const TRect& r, Integer intensity, TColor color);
void acDrawFocusRect(HDC dc, const TRect& r, TColor color);

void MyIntersectClipRegion(HDC dc, const TRect& r);
void MyExcludeFromClipRegion(HDC dc, const TRect& r);

// Text with the font selected into the DC.
TSize WideTextSize(HDC dc, UnicodeStringView text);
TSize WideTextSize(HFONT font, UnicodeStringView text);
Integer WideFontHeight(HFONT font);
void WideTextOut(HDC dc, Integer x, Integer y, UnicodeStringView text, UINT options);
// The count of characters that stay; text shortened with "..." when it does not fit.
Integer WideTextPrepare(HDC dc, const TRect& r, bool endEllipsis, TAlignment horzAlign,
                        TVerticalAlignment vertAlign, UnicodeString& text, TSize& textSize,
                        TPoint& textOffset);
void WideTextDraw(HDC dc, UnicodeStringView text, const TRect& r, TAlignment horzAlign = taLeftJustify,
                  TVerticalAlignment vertAlign = taAlignTop, bool endEllipsis = false);
// True when the platform's text drawing did the work (flags that the aligned form cannot do).
bool WideTextDraw(HDC dc, UnicodeStringView text, const TRect& r, UINT flags);
void WideTextDraw(HDC dc, HFONT font, UnicodeStringView text, const TRect& r, UINT flags);
void WideTextDrawVertical(HDC dc, UnicodeStringView text, const TRect& r, TAlignment horzAlign,
                          TVerticalAlignment vertAlign, bool endEllipsis);
void WideTextDrawHighlight(HDC dc, UnicodeStringView text, const TRect& r, TAlignment horzAlign,
                           TVerticalAlignment vertAlign, bool endEllipsis, Integer highlightStart,
                           Integer highlightFinish, TColor highlightColor, TColor highlightTextColor);

// Platform rectangle conversions.
inline RECT ToRECT(const TRect& r) {
    return {r.Left, r.Top, r.Right, r.Bottom};
}
inline TRect FromRECT(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
