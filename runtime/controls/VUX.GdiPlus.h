#pragma once
// The library's thin layer over the flat imaging interface: start and stop, colours, pens,
// fills of rectangles, regions and gradients with alpha, focus rectangles, frames and
// anti-aliased text, and TVUXGdiplusImage (load, save as BMP/PNG/GIF/JPEG, draw stretched,
// tiled or by nine zones with an alpha, convert to bitmaps). Failures give empty handles,
// zero sizes, false or nothing drawn; nothing here raises.
//
// Threading: the start count and every object belong to the main thread.

#include "platform/gdi/GdiPlus.h"
#include "runtime/controls/VUX.Graphics.h"

#include <memory>

using TGpErrorStatus = GpStatus;
enum TGpLinearGradientMode { gmHorizontal, gmVertical, gmForwardDiagonal, gmBackwardDiagonal };
enum TGpCompositingMode { cmSourceOver, cmSourceCopy };
enum TTextRenderingHint {
    trhSystemDefault,
    trhSingleBitPerPixelGridFit,
    trhSingleBitPerPixel,
    trhAntiAliasGridFit,
    trhAntiAlias,
    trhClearTypeGridFit
};
enum TVUXGdiplusImageFormat { gpifBMP, gpifPNG, gpifGIF, gpifJPEG };
// The imaging layer's interpolation modes of the same numbers (Default, LowQuality, HighQuality).
enum TVUXGdiplusInterpolationMode { imDefault, imLowQuality, imHighQuality };
extern const WCHAR* const GpImageExtMap[4];
extern const WCHAR* const GpImageMimeMap[4];

inline constexpr GUID GpImageFormatBMP = ImageFormatBMP;
inline constexpr GUID GpImageFormatMemoryBMP = ImageFormatMemoryBMP;
inline constexpr GUID GpImageFormatGIF = ImageFormatGIF;
inline constexpr GUID GpImageFormatJPEG = ImageFormatJPEG;
inline constexpr GUID GpImageFormatPNG = ImageFormatPNG;
extern const ColorMatrix GpDefaultColorMatrix;
inline constexpr GpRectF GpNullRectFloat{};

void GpStartUp();
void GpShutdown();
bool GpReady();

ARGB ColorToGpColor(TColor color, Byte alpha);
ARGB ColorToGpColor(const TRGBQuad& pixel);
Byte GpColorGetAlpha(ARGB color);
TColor GpColorToColor(ARGB color);
TRGBQuad GpColorToQuad(ARGB color);
// Bold 1, italic 2, underline 4, strike-out 8.
INT GpFontStyle(unsigned fontStyles);
bool GdipCheck(GpStatus status);

bool GpCreateBitmap(Integer width, Integer height, GpBitmap*& bitmap, void* bits);
GpBitmap* GpCreateBitmap(Integer width, Integer height);
GpPen* GpPenCreate(TPenStyle style, Integer width, TColor color, Byte alpha);
GpPen* GpPenCreateEx(TPenStyle style, Integer width, ARGB color);
void GpPenSetStyle(GpPen* pen, TPenStyle style);

void GpFillRect(HDC dc, const TRect& r, TColor color, Byte alpha);
void GpFillRectEx(HDC dc, const TRect& r, ARGB color, TGpCompositingMode mode);
void GpFillRectEx(GpGraphics* graphics, const TRect& r, ARGB color, TGpCompositingMode mode);
// The region is in the DC's logical coordinates; it is moved by minus the window origin.
void GpFillRegion(HDC dc, HRGN region, TColor color, Byte alpha);
void GpFillEllipse(GpGraphics* graphics, const TRect& r, TColor color, Byte alpha);
void GpFillRectByGradient(HDC dc, const TRect& r, TColor color1, TColor color2, TGpLinearGradientMode mode,
                          Byte alpha1, Byte alpha2);
void GpFillRectByGradient(GpGraphics* graphics, const TRect& r, ARGB color1, ARGB color2,
                          TGpLinearGradientMode mode);
void GpFrame(HDC dc, const TRect& r, TColor color, Byte alpha);
void GpFocusRectEx(HDC dc, const TRect& r, ARGB color);
bool GpIsRectVisible(GpGraphics* graphics, const TRect& r);

// A font of the imaging layer made from a platform font.
class TVUXGdiplusFont {
public:
    ARGB Color = 0;
    TVUXGdiplusFont(HFONT font, TColor fontColor, Byte alpha);
    ~TVUXGdiplusFont();
    TVUXGdiplusFont(const TVUXGdiplusFont&) = delete;
    TVUXGdiplusFont& operator=(const TVUXGdiplusFont&) = delete;
    GpFont* Handle() const { return handle_; }
    TSize MeasureText(UnicodeStringView text) const;
    void Lock() { ++lockCount_; }
    void Unlock() { --lockCount_; }

private:
    GpFont* handle_ = nullptr;
    Integer lockCount_ = 0;
};

void GpTextOut(HDC dc, UnicodeStringView text, const TRect& r, HFONT font, TColor fontColor, TAlignment horz,
               TVerticalAlignment vert, bool wordWrap, TTextRenderingHint hint, Byte alpha);
void GpTextOutEx(GpGraphics* graphics, UnicodeStringView text, const TRect& r, const TVUXGdiplusFont& font,
                 TAlignment horz, TVerticalAlignment vert, bool wordWrap, TTextRenderingHint hint);

void GpDrawImage(GpGraphics* graphics, GpImage* image, const TRect& dest, const TRect& source, bool tile,
                 Byte alpha);
void GpDrawImage(GpGraphics* graphics, GpImage* image, GpImageAttributes* attributes, const TRect& dest,
                 const TRect& source, bool tile);

// A decoded image of the imaging layer; a source that cannot be read leaves it empty.
class TVUXGdiplusImage {
public:
    Byte InterpolationMode = 0;

    explicit TVUXGdiplusImage(GpImage* handle = nullptr);
    TVUXGdiplusImage(Integer width, Integer height);
    explicit TVUXGdiplusImage(const UnicodeString& fileName);
    explicit TVUXGdiplusImage(TStream& stream);
    TVUXGdiplusImage(HINSTANCE module, const UnicodeString& resourceName, LPCWSTR resourceType);
    TVUXGdiplusImage(HBITMAP bitmap, HPALETTE palette);
    TVUXGdiplusImage(const TVUXBitmap& bitmap, bool ignoreAlpha);
    virtual ~TVUXGdiplusImage();
    TVUXGdiplusImage(const TVUXGdiplusImage&) = delete;
    TVUXGdiplusImage& operator=(const TVUXGdiplusImage&) = delete;

    GpImage* Handle() const { return handle_; }
    bool LoadFromFile(const UnicodeString& fileName);
    bool LoadFromStream(TStream& stream);
    void LoadFromBitmap(const TVUXBitmap& bitmap);
    bool SaveToFile(const UnicodeString& fileName, TVUXGdiplusImageFormat format);
    bool SaveToStream(TStream& stream, TVUXGdiplusImageFormat format);

    Integer GetWidth() const;
    Integer GetHeight() const;
    TRect GetClientRect() const;
    bool GetIsEmpty() const { return handle_ == nullptr; }
    bool GetFormat(TVUXGdiplusImageFormat& format) const;

    void Draw(HDC dc, const TRect& dest, Byte alpha = 255, bool tile = false);
    void Draw(HDC dc, const TRect& dest, const TRect& source, Byte alpha = 255, bool tile = false);
    void Draw(HDC dc, const TRect& dest, const TRect& source, const TRect& margins, Byte alpha = 255,
              bool tile = false);
    void Draw(GpGraphics* g, const TRect& dest, Byte alpha = 255, bool tile = false);
    void Draw(GpGraphics* g, const TRect& dest, const TRect& source, Byte alpha = 255, bool tile = false);
    void Draw(GpGraphics* g, const TRect& dest, const TRect& source, const TRect& margins, Byte alpha = 255,
              bool tile = false);

    void ConvertToBitmap(Integer width, Integer height);
    void ConvertToBitmap() { ConvertToBitmap(GetWidth(), GetHeight()); }
    void Resize(Integer width, Integer height);
    std::unique_ptr<TVUXGdiplusImage> Clone() const;
    // Platform bitmaps the caller owns (null for an empty image).
    HBITMAP CloneAsBitmap(Integer width, Integer height, bool proportional) const;
    HBITMAP CloneAsBitmap(const TSize& size, bool proportional) const {
        return CloneAsBitmap(size.cx, size.cy, proportional);
    }
    HBITMAP CloneAsBitmap() const;
    bool BeginLock(BitmapData& data);
    void EndLock(BitmapData& data);

private:
    void SetHandle(GpImage* handle);
    GpImage* handle_ = nullptr;
};

HBITMAP GpImageStretch(const TVUXBitmap& bitmap, Integer width, Integer height, bool proportional);
HBITMAP GpImageStretch(const UnicodeString& fileName, Integer width, Integer height, bool proportional);
HBITMAP GpImageStretch(TStream& stream, Integer width, Integer height, bool proportional);
HBITMAP GpDecompressBitmap(HINSTANCE module, const UnicodeString& resourceName, LPCWSTR resourceType);
