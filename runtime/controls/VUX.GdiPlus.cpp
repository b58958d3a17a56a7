/*
 * Draws fills, gradients, frames, text and images through the flat GDI+ API, and loads, converts
 * and saves images with it. Several calls that take an HDC wrap it in a short-lived DCGraphics and
 * pass that to the overload working on a GpGraphics, which tolerates null. TVUXGdiplusImage owns
 * one GDI+ image handle: loading reaches it through a memory stream and StreamAdapter, drawing
 * runs through GpDrawImage down to DrawOne, and CloneAsBitmap returns GDI bitmaps that the caller
 * must delete. GDI+ has to be running before any of this works, which GpStartUp and GpShutdown
 * control through a shared count and token. A GDI+ failure shows as false, null or nothing drawn.
 */
#include "runtime/controls/VUX.GdiPlus.h"

#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"

#include <algorithm>
#include <cstring>

const WCHAR* const GpImageExtMap[4] = {u".bmp", u".png", u".gif", u".jpg"};
// FindEncoder indexes this table with a TVUXGdiplusImageFormat, so the entries must stay in the
// order of that enumeration.
const WCHAR* const GpImageMimeMap[4] = {u"image/bmp", u"image/png", u"image/gif", u"image/jpeg"};
// The identity matrix, which leaves colours unchanged. GpDrawImage copies it and replaces only the
// alpha factor at [3][3].
const ColorMatrix GpDefaultColorMatrix = {
    {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};

namespace {

// Starts not yet matched by a shutdown. It also counts starts that failed, so each GpStartUp pairs
// with one GpShutdown whatever its outcome.
int gStartCount = 0;
bool gRunning = false;
// Written by GdiplusStartup and meaningful only while gRunning is true.
ULONG_PTR gToken = 0;

// A graphics object over a DC for one call.
class DCGraphics {
public:
    // A failed creation leaves null, so users of get() must check it or pass it to a function that
    // accepts null.
    explicit DCGraphics(HDC dc) {
        if (GdipCreateFromHDC(dc, &g_) != Ok) g_ = nullptr;
    }
    ~DCGraphics() {
        if (g_) GdipDeleteGraphics(g_);
    }
    // A copy would delete the same graphics object twice.
    DCGraphics(const DCGraphics&) = delete;
    DCGraphics& operator=(const DCGraphics&) = delete;
    GpGraphics* get() const { return g_; }

private:
    GpGraphics* g_ = nullptr;
};

// Styles without a GDI+ dash pattern here, psSolid among them, become solid.
GpDashStyle DashOf(TPenStyle s) {
    switch (s) {
    case psDash:
        return DashStyleDash;
    case psDot:
        return DashStyleDot;
    case psDashDot:
        return DashStyleDashDot;
    case psDashDotDot:
        return DashStyleDashDotDot;
    default:
        return DashStyleSolid;
    }
}

// An IGpStream over a platform stream.
class StreamAdapter final : public IGpStream {
public:
    explicit StreamAdapter(TStream& s) : s_(s) {}
    // Reports success even for a short read or the end of the stream; the caller learns the real
    // amount from *read. A negative result from the stream counts as 0 bytes.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        const Int64 n = s_.Read(buffer, count);
        if (read) *read = ULONG(std::max<Int64>(n, 0));
        return 0;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        const Int64 n = s_.Write(buffer, count);
        if (written) *written = ULONG(std::max<Int64>(n, 0));
        // A partial write is a failure, so an encoder cannot take a truncated image for a complete
        // one.
        return n == Int64(count) ? 0 : HRESULT(0x80030070);
    }
    HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* pos) override {
        // The origin is converted by its number, so TSeekOrigin must number start, current and end
        // as the COM seek origins do: 0, 1, 2.
        const Int64 p = s_.Seek(move, TSeekOrigin(origin));
        if (pos) *pos = std::uint64_t(p);
        return 0;
    }

private:
    TStream& s_;
};

// Finds the installed encoder whose MIME type matches the format, ignoring case. On failure clsid
// is all zero and the result is false.
bool FindEncoder(TVUXGdiplusImageFormat format, CLSID& clsid) {
    UINT count = 0, size = 0;
    clsid = CLSID{};
    if (GdipGetImageEncodersSize(&count, &size) != Ok || count == 0) return false;
    // The codec records and their strings share one block of `size` bytes.
    std::vector<ImageCodecInfo> block((size + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo));
    if (block.size() < count || GdipGetImageEncoders(count, size, block.data()) != Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (const ImageCodecInfo& c = block[i];
            c.MimeType &&
            rtl::SameText(UnicodeStringView(c.MimeType), UnicodeStringView(GpImageMimeMap[format]))) {
            // The CLSID is copied out because the block, with all the strings the records point
            // to, is freed on return.
            clsid = c.Clsid;
            return true;
        }
    return false;
}

// A top-down 32-bit DIB section; the pixels through *bits.
HBITMAP CreateDib32(Integer w, Integer h, void** bits) {
    BITMAPINFO info{};
    acFillBitmapInfoHeader(info.bmiHeader, w, h);
    const TVUXScreenCanvasScope screen;
    return CreateDIBSection(screen.Handle(), &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

} // namespace

void GpStartUp() {
    // Counted before the running check, so nested users each hold GDI+ open: after two starts, the
    // first shutdown leaves it running. If startup failed, the next call tries again.
    ++gStartCount;
    if (gRunning) return;
    GdiplusStartupInput in;
    in.SuppressBackgroundThread = 1;
    GdiplusStartupOutput out;
    gRunning = GdiplusStartup(&gToken, &in, &out) == Ok;
}
void GpShutdown() {
    // The count stops at 0, so a surplus shutdown cannot cancel a later start.
    if (gStartCount > 0) --gStartCount;
    if (gStartCount == 0 && gRunning) {
        GdiplusShutdown(gToken);
        gRunning = false;
    }
}
bool GpReady() {
    return gRunning;
}

// Packs the colour as 0xAARRGGBB, while a COLORREF keeps red in its lowest byte, so red and blue
// change places. RGB(0x11, 0x22, 0x33) with alpha 0x80 gives 0x80112233. clNone gives 0, fully
// transparent whatever the alpha, and ColorToRGB first turns system colours into real ones.
ARGB ColorToGpColor(TColor color, Byte alpha) {
    if (color == clNone) return 0;
    const COLORREF c = ColorToRGB(color);
    return (ARGB(alpha) << 24) | (ARGB(GetRValue(c)) << 16) | (ARGB(GetGValue(c)) << 8) | GetBValue(c);
}
ARGB ColorToGpColor(const TRGBQuad& p) {
    return (ARGB(p.rgbReserved) << 24) | (ARGB(p.rgbRed) << 16) | (ARGB(p.rgbGreen) << 8) | p.rgbBlue;
}
Byte GpColorGetAlpha(ARGB color) {
    return Byte(color >> 24);
}
// Drops the alpha. Only the value 0 becomes clNone: 0x00FF0000 is as transparent but comes back as
// plain red.
TColor GpColorToColor(ARGB color) {
    if (color == 0) return clNone;
    return RGB(Byte(color >> 16), Byte(color >> 8), Byte(color));
}
TRGBQuad GpColorToQuad(ARGB c) {
    // TRGBQuad lists blue first, then green, red and the reserved byte, which carries the alpha
    // here.
    return {Byte(c), Byte(c >> 8), Byte(c >> 16), Byte(c >> 24)};
}
INT GpFontStyle(unsigned styles) {
    // Keeps the four low bits, which GDI+ reads as bold 1, italic 2, underline 4 and strikeout 8.
    // For example, 0x13 becomes 3, bold italic.
    return INT(styles & 0xF);
}
bool GdipCheck(GpStatus status) {
    return status == Ok;
}

// With bits, the bitmap draws straight into the caller's memory: rows of width * 4 bytes, top row
// first, premultiplied alpha. That memory must outlive the bitmap. Without bits the stride is 0
// and GDI+ allocates the pixels itself. On failure bitmap is null.
bool GpCreateBitmap(Integer width, Integer height, GpBitmap*& bitmap, void* bits) {
    bitmap = nullptr;
    return GdipCreateBitmapFromScan0(width, height, bits ? width * 4 : 0, PixelFormat32bppPARGB,
                                     static_cast<BYTE*>(bits), &bitmap) == Ok;
}
GpBitmap* GpCreateBitmap(Integer width, Integer height) {
    GpBitmap* b = nullptr;
    return GpCreateBitmap(width, height, b, nullptr) ? b : nullptr;
}
GpPen* GpPenCreate(TPenStyle style, Integer width, TColor color, Byte alpha) {
    return GpPenCreateEx(style, width, ColorToGpColor(color, alpha));
}
// The caller deletes the pen with GdipDeletePen. Null means the pen could not be created.
GpPen* GpPenCreateEx(TPenStyle style, Integer width, ARGB color) {
    GpPen* pen = nullptr;
    if (GdipCreatePen1(color, REAL(width), UnitPixel, &pen) != Ok) return nullptr;
    GpPenSetStyle(pen, style);
    return pen;
}
void GpPenSetStyle(GpPen* pen, TPenStyle style) {
    if (pen) GdipSetPenDashStyle(pen, DashOf(style));
}

void GpFillRect(HDC dc, const TRect& r, TColor color, Byte alpha) {
    if (color == clNone || alpha == 0) return;
    GpFillRectEx(dc, r, ColorToGpColor(color, alpha), cmSourceOver);
}
void GpFillRectEx(HDC dc, const TRect& r, ARGB color, TGpCompositingMode mode) {
    // Colour 0 changes nothing when blended, so it is skipped before a graphics object is made. In
    // cmSourceCopy it is real work, because it overwrites the pixels with transparent ones.
    if ((color == 0 && mode != cmSourceCopy) || acRectIsEmpty(r)) return;
    DCGraphics g(dc);
    GpFillRectEx(g.get(), r, color, mode);
}
void GpFillRectEx(GpGraphics* g, const TRect& r, ARGB color, TGpCompositingMode mode) {
    if (!g || (color == 0 && mode != cmSourceCopy) || acRectIsEmpty(r)) return;
    // The mode stays set on g after the call, so later drawing on the same graphics object uses it
    // until it is set again.
    GdipSetCompositingMode(g, mode == cmSourceCopy ? CompositingModeSourceCopy : CompositingModeSourceOver);
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(color, &brush) != Ok) return;
    GdipFillRectangleI(g, brush, r.Left, r.Top, acRectWidth(r), acRectHeight(r));
    GdipDeleteBrush(brush);
}

void GpFillRegion(HDC dc, HRGN region, TColor color, Byte alpha) {
    RECT box{};
    // GetRgnBox returns ERROR (0) or NULLREGION (1) when there is nothing to fill. The box is read
    // before the region is moved, because the fill below needs its logical position.
    if (!region || GetRgnBox(region, &box) <= NULLREGION) return;
    // Saves the caller's clip region along with the DC state; RestoreDC brings it back after the
    // region has replaced it.
    const int saved = SaveDC(dc);
    POINT org{};
    GetWindowOrgEx(dc, &org);
    // Clip regions use device coordinates, so the window origin is subtracted. With an origin of x
    // = 10, a region starting at x = 15 clips from device x = 5.
    OffsetRgn(region, -org.x, -org.y);
    SelectClipRgn(dc, region);
    // The clip is in device coordinates now, but drawing through the DC still follows its
    // origin: fill the box where the region lay in logical coordinates.
    GpFillRect(dc, FromRECT(box), color, alpha);
    RestoreDC(dc, saved);
}

// clNone becomes a fully transparent brush, so nothing visible is drawn.
void GpFillEllipse(GpGraphics* g, const TRect& r, TColor color, Byte alpha) {
    GpSolidFill* brush = nullptr;
    if (!g || GdipCreateSolidFill(ColorToGpColor(color, alpha), &brush) != Ok) return;
    GdipFillEllipseI(g, brush, r.Left, r.Top, acRectWidth(r), acRectHeight(r));
    GdipDeleteBrush(brush);
}

// A clNone end becomes fully transparent through ColorToGpColor, so the gradient can fade out to
// nothing.
void GpFillRectByGradient(HDC dc, const TRect& r, TColor c1, TColor c2, TGpLinearGradientMode mode, Byte a1,
                          Byte a2) {
    if (acRectIsEmpty(r)) return;
    DCGraphics g(dc);
    if (!g.get()) return;
    GpFillRectByGradient(g.get(), r, ColorToGpColor(c1, a1), ColorToGpColor(c2, a2), mode);
}
void GpFillRectByGradient(GpGraphics* g, const TRect& r, ARGB c1, ARGB c2, TGpLinearGradientMode mode) {
    if (!g || acRectIsEmpty(r)) return;
    // The gradient is laid over a rectangle one pixel larger on each side. WrapModeTile starts the
    // gradient again at the brush's edge, and with an exact fit the border pixels could pick up
    // the colour of the opposite end. For r = (0, 0, 100, 20) the brush starts at (-1, -1) and
    // measures 102 by 22, while only r itself is filled.
    const GpRect br{r.Left - 1, r.Top - 1, acRectWidth(r) + 2, acRectHeight(r) + 2};
    GpLineGradient* brush = nullptr;
    if (GdipCreateLineBrushFromRectI(&br, c1, c2, LinearGradientMode(mode), WrapModeTile, &brush) != Ok)
        return;
    GdipFillRectangleI(g, brush, r.Left, r.Top, acRectWidth(r), acRectHeight(r));
    GdipDeleteBrush(brush);
}

void GpFrame(HDC dc, const TRect& r, TColor color, Byte alpha) {
    if (color == clNone) return;
    DCGraphics g(dc);
    GpPen* pen = GpPenCreate(psSolid, 1, color, alpha);
    if (g.get() && pen)
        GdipDrawRectangleI(g.get(), pen, r.Left, r.Top, acRectWidth(r) - 1, acRectHeight(r) - 1);
    if (pen) GdipDeletePen(pen);
}

void GpFocusRectEx(HDC dc, const TRect& r, ARGB color) {
    POINT org{}, oldBrush{};
    GetWindowOrgEx(dc, &org);
    // Ties the brush origin to the window origin while the dotted frame is drawn. The old origin
    // is kept for the restore at the end.
    SetBrushOrgEx(dc, org.x, org.y, &oldBrush);
    {
        // The inner block deletes the graphics object before the DC's brush origin is put back.
        DCGraphics g(dc);
        GpPen* pen = GpPenCreateEx(psDot, 1, color);
        if (g.get() && pen)
            GdipDrawRectangleI(g.get(), pen, r.Left, r.Top, acRectWidth(r) - 1, acRectHeight(r) - 1);
        if (pen) GdipDeletePen(pen);
    }
    SetBrushOrgEx(dc, oldBrush.x, oldBrush.y, nullptr);
}

// False also for a null graphics object or a failed query, so DrawOne then skips the drawing.
bool GpIsRectVisible(GpGraphics* g, const TRect& r) {
    BOOL visible = 0;
    return g && GdipIsVisibleRectI(g, r.Left, r.Top, acRectWidth(r), acRectHeight(r), &visible) == Ok &&
           visible;
}

// ---- Text ----

TVUXGdiplusFont::TVUXGdiplusFont(HFONT font, TColor fontColor, Byte alpha)
    : Color(ColorToGpColor(fontColor, alpha)) {
    LOGFONTW lf{};
    // A null or unreadable font falls back to the stock GUI font, and lf is filled again from that
    // one. The stock object is not deleted, since the system owns it.
    if (!font || GetObjectW(font, sizeof(lf), &lf) == 0)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), GetObjectW(font, sizeof(lf), &lf);
    const TVUXScreenCanvasScope screen;
    // GDI+ accepts only fonts it can render, such as TrueType ones. For others the handle stays
    // null, MeasureText returns an empty size and GpTextOutEx draws nothing.
    if (GdipCreateFontFromLogfontW(screen.Handle(), &lf, &handle_) != Ok) handle_ = nullptr;
}
TVUXGdiplusFont::~TVUXGdiplusFont() {
    if (handle_) GdipDeleteFont(handle_);
}
TSize TVUXGdiplusFont::MeasureText(UnicodeStringView text) const {
    if (!handle_) return {};
    GpGraphics* g = nullptr;
    TSize result;
    const TVUXScreenCanvasScope screen;
    if (GdipCreateFromHDC(screen.Handle(), &g) == Ok) {
        // A layout rectangle of zero size sets no limit, so lines break only where the text itself
        // breaks them. The measured size is rounded to whole pixels.
        GpRectF layout{}, bounds{};
        if (GdipMeasureString(g, text.data(), INT(text.size()), handle_, &layout, nullptr, &bounds, nullptr,
                              nullptr) == Ok)
            result = {Integer(Round(bounds.Width)), Integer(Round(bounds.Height))};
        GdipDeleteGraphics(g);
    }
    return result;
}

void GpTextOut(HDC dc, UnicodeStringView text, const TRect& r, HFONT font, TColor fontColor, TAlignment horz,
               TVerticalAlignment vert, bool wordWrap, TTextRenderingHint hint, Byte alpha) {
    if (acRectIsEmpty(r) || text.empty()) return;
    TVUXGdiplusFont gf(font, fontColor, alpha);
    DCGraphics g(dc);
    GpTextOutEx(g.get(), text, r, gf, horz, vert, wordWrap, hint);
}

void GpTextOutEx(GpGraphics* g, UnicodeStringView text, const TRect& r, const TVUXGdiplusFont& font,
                 TAlignment horz, TVerticalAlignment vert, bool wordWrap, TTextRenderingHint hint) {
    // Accepts a null graphics object and a font without a handle, which is why GpTextOut passes
    // both on unchecked.
    if (!g || !font.Handle() || acRectIsEmpty(r) || text.empty()) return;
    // The hint stays set on g after the call.
    GdipSetTextRenderingHint(g, TextRenderingHint(hint));
    GpStringFormat* format = nullptr;
    if (GdipCreateStringFormat(wordWrap ? 0 : StringFormatFlagsNoWrap, 0, &format) != Ok) return;
    // Values other than left and right, or top and bottom below, mean centred.
    GdipSetStringFormatAlign(format, horz == taLeftJustify    ? StringAlignmentNear
                                     : horz == taRightJustify ? StringAlignmentFar
                                                              : StringAlignmentCenter);
    GdipSetStringFormatLineAlign(format, vert == taAlignTop      ? StringAlignmentNear
                                         : vert == taAlignBottom ? StringAlignmentFar
                                                                 : StringAlignmentCenter);
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(font.Color, &brush) == Ok) {
        const GpRectF layout{REAL(r.Left), REAL(r.Top), REAL(acRectWidth(r)), REAL(acRectHeight(r))};
        GdipDrawString(g, text.data(), INT(text.size()), font.Handle(), &layout, format, brush);
        GdipDeleteBrush(brush);
    }
    GdipDeleteStringFormat(format);
}

// ---- Image drawing ----

namespace {
void DrawOne(GpGraphics* g, GpImage* image, GpImageAttributes* attrs, const TRect& d, const TRect& s) {
    // Skips tiles and zones outside the clip before the costlier scaling call.
    if (!GpIsRectVisible(g, d)) return;
    Integer sw = acRectWidth(s), sh = acRectHeight(s);
    // Stretching up must not blend in pixels from outside the source rectangle.
    if (sw > 1 && sw < acRectWidth(d)) --sw;
    if (sh > 1 && sh < acRectHeight(d)) --sh;
    GdipDrawImageRectRectI(g, image, d.Left, d.Top, acRectWidth(d), acRectHeight(d), s.Left, s.Top, sw, sh,
                           UnitPixel, attrs, nullptr, nullptr);
}
} // namespace

void GpDrawImage(GpGraphics* g, GpImage* image, const TRect& dest, const TRect& source, bool tile,
                 Byte alpha) {
    GpImageAttributes* attrs = nullptr;
    // Full opacity needs no attributes. Otherwise the matrix multiplies each pixel's own alpha, so
    // 128 gives a factor of about 0.5. If the attributes cannot be made, the image is drawn at its
    // own opacity.
    if (alpha != 255 && GdipCreateImageAttributes(&attrs) == Ok) {
        auto* m = static_cast<ColorMatrix*>(GdipAlloc(sizeof(ColorMatrix)));
        if (m) {
            *m = GpDefaultColorMatrix;
            m->m[3][3] = alpha / 255.0f;
            GdipSetImageAttributesColorMatrix(attrs, ColorAdjustTypeDefault, 1, m, nullptr,
                                              ColorMatrixFlagsDefault);
            GdipFree(m);
        }
    }
    GpDrawImage(g, image, attrs, dest, source, tile);
    if (attrs) GdipDisposeImageAttributes(attrs);
}

void GpDrawImage(GpGraphics* g, GpImage* image, GpImageAttributes* attrs, const TRect& dest,
                 const TRect& source, bool tile) {
    if (!g || !image) return;
    // GDI+ would have nothing to scale from or to. This also drops the empty zones of a margin
    // draw and the empty client rectangle of an image without a handle.
    if (acRectWidth(dest) == 0 || acRectHeight(dest) == 0 || acRectWidth(source) == 0 ||
        acRectHeight(source) == 0)
        return;
    if (!tile || acRectIsEqualSizes(dest, source)) return DrawOne(g, image, attrs, dest, source);
    // Tiled by hand, also without attributes: the stand-in's texture brushes sample half a pixel
    // off, which hand-placed tiles avoid.
    const Integer sw = acRectWidth(source), sh = acRectHeight(source);
    const Integer rows = acCalcPatternCount(acRectHeight(dest), sh),
                  cols = acCalcPatternCount(acRectWidth(dest), sw);
    for (Integer row = 0; row < rows; ++row)
        for (Integer col = 0; col < cols; ++col) {
            // Right and bottom are cut at the edge of dest, and the source is cut to the same
            // size, so tiles are never scaled. With a source 10 wide and a dest from 0 to 25,
            // column 2 covers 20 to 25 and takes only the first 5 source columns.
            TRect d(dest.Left + col * sw, dest.Top + row * sh, 0, 0);
            d.Right = std::min(d.Left + sw, dest.Right);
            d.Bottom = std::min(d.Top + sh, dest.Bottom);
            const TRect s(source.Left, source.Top, source.Left + acRectWidth(d),
                          source.Top + acRectHeight(d));
            DrawOne(g, image, attrs, d, s);
        }
}

// ---- TVUXGdiplusImage ----

TVUXGdiplusImage::TVUXGdiplusImage(GpImage* handle) : handle_(handle) {}
TVUXGdiplusImage::TVUXGdiplusImage(Integer width, Integer height)
    : TVUXGdiplusImage(GpCreateBitmap(width, height)) {}
// A failed load does not throw; the image is just empty, with width and height 0. The stream
// constructor behaves the same way.
TVUXGdiplusImage::TVUXGdiplusImage(const UnicodeString& fileName) {
    LoadFromFile(fileName);
}
TVUXGdiplusImage::TVUXGdiplusImage(TStream& stream) {
    LoadFromStream(stream);
}
TVUXGdiplusImage::TVUXGdiplusImage(HINSTANCE module, const UnicodeString& name, LPCWSTR type) {
    try {
        TResourceStream rs(module, name, type);
        LoadFromStream(rs);
    } catch (const Exception&) {
        // A missing or unreadable resource leaves the image empty.
    }
}
// GDI+ copies the pixels, so the caller keeps ownership of the bitmap.
TVUXGdiplusImage::TVUXGdiplusImage(HBITMAP bitmap, HPALETTE palette) {
    GpBitmap* b = nullptr;
    if (GdipCreateBitmapFromHBITMAP(bitmap, palette, &b) == Ok) handle_ = b;
}
TVUXGdiplusImage::TVUXGdiplusImage(const TVUXBitmap& bitmap, bool ignoreAlpha) {
    // GdipCreateBitmapFromHBITMAP does not carry over alpha, so it serves only bitmaps that have
    // none. 32-bit ones are copied pixel by pixel below.
    if (bitmap.PixelFormat() != pf32bit) {
        GpBitmap* b = nullptr;
        if (GdipCreateBitmapFromHBITMAP(bitmap.Handle(), nullptr, &b) == Ok) handle_ = b;
        return;
    }
    const TRGBColors colors = acGetBitmapBits(bitmap);
    GpBitmap* b = GpCreateBitmap(bitmap.Width(), bitmap.Height());
    if (!b) return;
    BitmapData data;
    GpRect all{0, 0, bitmap.Width(), bitmap.Height()};
    // Locked in the format the bitmap was created with, so the values are stored without
    // conversion. The source pixels must therefore already have their colours multiplied by alpha.
    if (GdipBitmapLockBits(b, &all, ImageLockModeWrite, PixelFormat32bppPARGB, &data) == Ok) {
        for (Integer y = 0; y < bitmap.Height(); ++y) {
            auto* row =
                reinterpret_cast<TRGBQuad*>(static_cast<Byte*>(data.Scan0) + std::ptrdiff_t(y) * data.Stride);
            for (Integer x = 0; x < bitmap.Width(); ++x) {
                TRGBQuad p = colors[std::size_t(y) * bitmap.Width() + x];
                // For bitmaps whose fourth byte holds no real alpha: each pixel becomes opaque.
                if (ignoreAlpha) p.rgbReserved = 255;
                row[x] = (p.rgbBlue | p.rgbGreen | p.rgbRed | p.rgbReserved) ? p : NullRGBQuad;
            }
        }
        GdipBitmapUnlockBits(b, &data);
    }
    handle_ = b;
}
TVUXGdiplusImage::~TVUXGdiplusImage() {
    SetHandle(nullptr);
}

// Takes ownership of the new handle and disposes the old one. Passing the handle already held
// would leave the object with a disposed image.
void TVUXGdiplusImage::SetHandle(GpImage* handle) {
    if (handle_) GdipDisposeImage(handle_);
    handle_ = handle;
}

// If the file cannot be opened, the image held so far stays. Once it is open, LoadFromStream drops
// the old image even when decoding then fails.
bool TVUXGdiplusImage::LoadFromFile(const UnicodeString& fileName) {
    try {
        TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
        return LoadFromStream(fs);
    } catch (const Exception&) {
        return false;
    }
}

bool TVUXGdiplusImage::LoadFromStream(TStream& stream) {
    SetHandle(nullptr);
    try {
        TMemoryStream copy;
        // The whole stream is read from its start, whatever its position was, since CopyFrom with
        // a count of 0 copies everything. The copy is then rewound so decoding begins at its first
        // byte.
        stream.SetPosition(0);
        copy.CopyFrom(&stream, 0);
        copy.SetPosition(0);
        StreamAdapter adapter(copy);
        GpImage* image = nullptr;
        if (GdipLoadImageFromStream(&adapter, &image) == Ok) handle_ = image;
    } catch (const Exception&) {
        handle_ = nullptr;
    }
    return handle_ != nullptr;
}

void TVUXGdiplusImage::LoadFromBitmap(const TVUXBitmap& bitmap) {
    TVUXGdiplusImage other(bitmap, false);
    SetHandle(other.handle_);
    // The handle now belongs to this object. Without this line the destructor of other would
    // dispose the image just taken over.
    other.handle_ = nullptr;
}

bool TVUXGdiplusImage::SaveToFile(const UnicodeString& fileName, TVUXGdiplusImageFormat format) {
    try {
        TFileStream fs(fileName, fmCreate);
        return SaveToStream(fs, format);
    } catch (const Exception&) {
        return false;
    }
}

bool TVUXGdiplusImage::SaveToStream(TStream& stream, TVUXGdiplusImageFormat format) {
    if (!handle_) return false;
    CLSID encoder;
    FindEncoder(format, encoder);
    StreamAdapter adapter(stream);
    // The encoder writes through the adapter into the caller's stream, so an exception raised by
    // that stream is turned into false here.
    try {
        return GdipSaveImageToStream(handle_, &adapter, &encoder, nullptr) == Ok;
    } catch (const Exception&) {
        return false;
    }
}

Integer TVUXGdiplusImage::GetWidth() const {
    UINT w = 0;
    return handle_ && GdipGetImageWidth(handle_, &w) == Ok ? Integer(w) : 0;
}
Integer TVUXGdiplusImage::GetHeight() const {
    UINT h = 0;
    return handle_ && GdipGetImageHeight(handle_, &h) == Ok ? Integer(h) : 0;
}
TRect TVUXGdiplusImage::GetClientRect() const {
    REAL w = 0, h = 0;
    // An empty image gives an empty rectangle, which GpDrawImage ignores when it arrives as the
    // source.
    if (!handle_ || GdipGetImageDimension(handle_, &w, &h) != Ok) return {};
    return {0, 0, Integer(w), Integer(h)};
}
// Tells the format the image was loaded from; bitmaps built in memory count as BMP. On false,
// format is left untouched.
bool TVUXGdiplusImage::GetFormat(TVUXGdiplusImageFormat& format) const {
    GUID raw{};
    if (!handle_ || GdipGetImageRawFormat(handle_, &raw) != Ok) return false;
    if (raw == ImageFormatBMP || raw == ImageFormatMemoryBMP)
        format = gpifBMP;
    else if (raw == ImageFormatPNG)
        format = gpifPNG;
    else if (raw == ImageFormatGIF)
        format = gpifGIF;
    else if (raw == ImageFormatJPEG)
        format = gpifJPEG;
    else
        return false;
    return true;
}

void TVUXGdiplusImage::Draw(HDC dc, const TRect& dest, Byte alpha, bool tile) {
    Draw(dc, dest, GetClientRect(), alpha, tile);
}
void TVUXGdiplusImage::Draw(HDC dc, const TRect& dest, const TRect& source, Byte alpha, bool tile) {
    DCGraphics g(dc);
    Draw(g.get(), dest, source, alpha, tile);
}
void TVUXGdiplusImage::Draw(HDC dc, const TRect& dest, const TRect& source, const TRect& margins, Byte alpha,
                            bool tile) {
    // One graphics object serves the plain draw or all nine zones.
    DCGraphics g(dc);
    Draw(g.get(), dest, source, margins, alpha, tile);
}
void TVUXGdiplusImage::Draw(GpGraphics* g, const TRect& dest, Byte alpha, bool tile) {
    Draw(g, dest, GetClientRect(), alpha, tile);
}
void TVUXGdiplusImage::Draw(GpGraphics* g, const TRect& dest, const TRect& source, Byte alpha, bool tile) {
    if (!g || !handle_) return;
    // Sets the scaling quality from this object's own InterpolationMode before each draw; g keeps
    // it afterwards.
    GdipSetInterpolationMode(g, ::InterpolationMode(InterpolationMode));
    GpDrawImage(g, handle_, dest, source, tile, alpha);
}
void TVUXGdiplusImage::Draw(GpGraphics* g, const TRect& dest, const TRect& source, const TRect& margins,
                            Byte alpha, bool tile) {
    if (acMarginIsEmpty(margins)) return Draw(g, dest, source, alpha, tile);
    TVUXBitmapMarginZones d, s;
    // Both rectangles are split with the same margins, and zone z of the source is drawn into zone
    // z of dest, so the two calls must number the zones alike. With tile set, each zone is tiled
    // separately.
    acMarginCalculateRects(dest, margins, source, d, smStretch);
    acMarginCalculateRects(source, margins, source, s, smStretch);
    for (int z = 0; z < 9; ++z)
        Draw(g, d[z], s[z], alpha, tile);
}

// Replaces the image with a 32-bit premultiplied bitmap of the given size, scaling the old content
// onto it. If the new bitmap cannot be created, the old image stays.
void TVUXGdiplusImage::ConvertToBitmap(Integer width, Integer height) {
    GpBitmap* b = GpCreateBitmap(width, height);
    if (!b) return;
    GpGraphics* g = nullptr;
    if (GdipGetImageGraphicsContext(b, &g) == Ok) {
        Draw(g, TRect(0, 0, width, height), 255, false);
        GdipDeleteGraphics(g);
    }
    // Must come after the drawing, because it disposes the image that Draw reads from.
    SetHandle(b);
}
void TVUXGdiplusImage::Resize(Integer width, Integer height) {
    // An image that already has this size keeps its pixel format and is not redrawn.
    if (width != GetWidth() || height != GetHeight()) ConvertToBitmap(width, height);
}
// Never returns null: an empty or uncloneable image gives an object without a handle. Only the
// handle is passed on, not the InterpolationMode.
std::unique_ptr<TVUXGdiplusImage> TVUXGdiplusImage::Clone() const {
    GpImage* copy = nullptr;
    if (!handle_ || GdipCloneImage(handle_, &copy) != Ok) copy = nullptr;
    return std::make_unique<TVUXGdiplusImage>(copy);
}

// Draws the image scaled onto a new 32-bit bitmap, which the caller owns. With proportional the
// given size is fitted to the image's aspect ratio first, so the result can differ from the size
// asked for.
HBITMAP TVUXGdiplusImage::CloneAsBitmap(Integer width, Integer height, bool proportional) const {
    if (!handle_) return nullptr;
    if (proportional) acFitSize(width, height, GetWidth(), GetHeight(), afmProportionalStretch);
    void* bits = nullptr;
    HBITMAP bmp = CreateDib32(width, height, &bits);
    if (!bmp) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    const_cast<TVUXGdiplusImage*>(this)->Draw(dc, TRect(0, 0, width, height), 255, false);
    // The bitmap has to leave the DC before the DC is deleted and before the caller can select it
    // elsewhere.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bmp;
}

HBITMAP TVUXGdiplusImage::CloneAsBitmap() const {
    if (!handle_) return nullptr;
    ::PixelFormat pf = 0;
    GdipGetImagePixelFormat(handle_, &pf);
    // Other formats are converted by GDI+ over opaque black. The 32-bit ones are copied byte for
    // byte instead, which keeps their alpha as stored, premultiplied or not.
    if (pf != PixelFormat32bppRGB && pf != PixelFormat32bppARGB && pf != PixelFormat32bppPARGB) {
        HBITMAP out = nullptr;
        return GdipCreateHBITMAPFromBitmap(handle_, &out, 0xFF000000) == Ok ? out : nullptr;
    }
    BitmapData data;
    GpRect all{0, 0, GetWidth(), GetHeight()};
    if (GdipBitmapLockBits(handle_, &all, ImageLockModeRead, pf, &data) != Ok) return nullptr;
    void* bits = nullptr;
    HBITMAP bmp = CreateDib32(all.Width, all.Height, &bits);
    if (bmp)
        for (INT y = 0; y < all.Height; ++y)
            std::memcpy(static_cast<Byte*>(bits) + std::ptrdiff_t(y) * all.Width * 4,
                        static_cast<Byte*>(data.Scan0) + std::ptrdiff_t(y) * data.Stride,
                        std::size_t(all.Width) * 4);
    // Reached also when the DIB could not be created, so the lock never outlasts the call.
    GdipBitmapUnlockBits(handle_, &data);
    return bmp;
}

// Locks the whole image for reading in its own pixel format, so the caller must check
// data.PixelFormat before interpreting the bytes. Each success needs an EndLock with the same
// data; after false there is nothing to unlock.
bool TVUXGdiplusImage::BeginLock(BitmapData& data) {
    ::PixelFormat pf = 0;
    if (!handle_ || GdipGetImagePixelFormat(handle_, &pf) != Ok) return false;
    GpRect all{0, 0, GetWidth(), GetHeight()};
    return GdipBitmapLockBits(handle_, &all, ImageLockModeRead, pf, &data) == Ok;
}
void TVUXGdiplusImage::EndLock(BitmapData& data) {
    if (handle_) GdipBitmapUnlockBits(handle_, &data);
}

// The temporary image is gone when this returns, but the HBITMAP is independent of it and belongs
// to the caller. A source that could not be loaded gives null, here and in the overloads below.
HBITMAP GpImageStretch(const TVUXBitmap& bitmap, Integer width, Integer height, bool proportional) {
    return TVUXGdiplusImage(bitmap, false).CloneAsBitmap(width, height, proportional);
}
HBITMAP GpImageStretch(const UnicodeString& fileName, Integer width, Integer height, bool proportional) {
    return TVUXGdiplusImage(fileName).CloneAsBitmap(width, height, proportional);
}
HBITMAP GpImageStretch(TStream& stream, Integer width, Integer height, bool proportional) {
    return TVUXGdiplusImage(stream).CloneAsBitmap(width, height, proportional);
}
// Keeps the image's own size. A missing or undecodable resource gives null, because the
// constructor swallows the exception and leaves the image empty.
HBITMAP GpDecompressBitmap(HINSTANCE module, const UnicodeString& name, LPCWSTR type) {
    return TVUXGdiplusImage(module, name, type).CloneAsBitmap();
}
