// Bitmaps, alpha layers, region objects and the screen canvas.

#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/GdiPlus.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cstring>

namespace {

// Largest side and pixel count of a bitmap made here (the platform caps sizes too).
constexpr Integer kMaxBitmapSide = 65534;

// The negative height makes the bitmap top-down: row 0 comes first in memory, which code indexing
// pixels by y * width relies on. bits points into memory that belongs to the bitmap and goes with
// it.
HBITMAP CreateDib(Integer width, Integer height, Integer bpp, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = WORD(bpp);
    if (bpp == 1) {
        // Black and white palette.
        struct {
            // BITMAPINFO has room for one palette entry, but a 1-bit bitmap needs two, so the
            // header and both entries are laid out together here. Index 0 is black and index 1
            // white.
            BITMAPINFOHEADER h;
            RGBQUAD c[2];
        } mono{info.bmiHeader, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
        return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS, bits, nullptr,
                                0);
    }
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

Integer BitsOf(TPixelFormat f) {
    return f == pf1bit ? 1 : f == pf24bit ? 24 : 32;
}

} // namespace

void acFillBitmapInfoHeader(BITMAPINFOHEADER& h, Integer width, Integer height) {
    h = BITMAPINFOHEADER{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so 10 by 5 pixels take 10 * 4 * 5 = 200 bytes.
    h.biSizeImage = DWORD((width * 32 / 8) * height);
}

// ---- TVUXBitmapBits ----

TVUXBitmapBits::TVUXBitmapBits(HBITMAP bitmap) {
    // GetObjectW fills a whole DIBSECTION just for a DIB section. For a device bitmap it returns a
    // smaller size, and callers then take the GetDIBits or SetDIBits route.
    if (!bitmap || GetObjectW(bitmap, sizeof(section_), &section_) != int(sizeof(DIBSECTION))) return;
    valid_ = section_.dsBm.bmBits && section_.dsBmih.biCompression == BI_RGB &&
             (section_.dsBm.bmBitsPixel == 24 || section_.dsBm.bmBitsPixel == 32);
}

Byte* TVUXBitmapBits::GetRow(Integer y) const {
    // A positive height means the bottom row comes first in memory: with 10 rows, y 0 is row 9
    // there. bmWidthBytes includes the padding of 24-bit rows.
    const Integer row = section_.dsBmih.biHeight > 0 ? Height() - 1 - y : y;
    return static_cast<Byte*>(section_.dsBm.bmBits) + std::ptrdiff_t(row) * section_.dsBm.bmWidthBytes;
}

// Gives w * h pixels without row padding, top row first. When it returns false, colors is left as
// it was. Pixels of 24 bits get alpha 255.
bool TVUXBitmapBits::ReadColors(TRGBColors& colors) const {
    if (!valid_) return false;
    const Integer w = Width(), h = Height();
    colors.resize(std::size_t(w) * std::size_t(h));
    for (Integer y = 0; y < h; ++y) {
        const Byte* src = GetRow(y);
        TRGBQuad* dst = colors.data() + std::size_t(y) * w;
        if (GetBits() == 32) {
            std::memcpy(dst, src, std::size_t(w) * 4);
        } else {
            for (Integer x = 0; x < w; ++x)
                dst[x] = {src[3 * x], src[3 * x + 1], src[3 * x + 2], 255};
        }
    }
    return true;
}

// More colours than pixels are accepted, while fewer are refused before a byte is written. On a
// 24-bit bitmap the alpha is dropped.
bool TVUXBitmapBits::WriteColors(const TRGBColors& colors) const {
    const Integer w = Width(), h = Height();
    if (!valid_ || colors.size() < std::size_t(w) * std::size_t(h)) return false;
    for (Integer y = 0; y < h; ++y) {
        Byte* dst = GetRow(y);
        const TRGBQuad* src = colors.data() + std::size_t(y) * w;
        if (GetBits() == 32) {
            std::memcpy(dst, src, std::size_t(w) * 4);
        } else {
            for (Integer x = 0; x < w; ++x) {
                dst[3 * x] = src[x].rgbBlue;
                dst[3 * x + 1] = src[x].rgbGreen;
                dst[3 * x + 2] = src[x].rgbRed;
            }
        }
    }
    return true;
}

// Reads the memory directly where possible; width, height and info are used just by the fallback.
// There GetDIBits converts other bitmaps, such as 1-bit ones, to 32-bit pixels in the same
// top-down order.
bool acGetBitmapBits(HBITMAP bitmap, Integer width, Integer height, TRGBColors& colors, BITMAPINFO& info) {
    TVUXBitmapBits bits(bitmap);
    if (bits.ReadColors(colors)) return true;
    if (!bitmap || width <= 0 || height <= 0) {
        colors.clear();
        return false;
    }
    info = BITMAPINFO{};
    acFillBitmapInfoHeader(info.bmiHeader, width, height);
    colors.assign(std::size_t(width) * std::size_t(height), NullRGBQuad);
    const TVUXScreenCanvasScope screen;
    return GetDIBits(screen.Handle(), bitmap, 0, UINT(height), colors.data(), &info, DIB_RGB_COLORS) != 0;
}

TRGBColors acGetBitmapBits(const TVUXBitmap& bitmap) {
    TRGBColors colors;
    BITMAPINFO info{};
    acGetBitmapBits(bitmap.Handle(), bitmap.Width(), bitmap.Height(), colors, info);
    return colors;
}

// Writes directly first and uses SetDIBits for bitmaps that TVUXBitmapBits refuses. Too few
// colours change nothing. colors is emptied in either case, so it can't be used again after the
// call.
void acSetBitmapBits(TVUXBitmap& bitmap, TRGBColors& colors) {
    TVUXBitmapBits bits(bitmap.Handle());
    if (!bits.WriteColors(colors) && bitmap.Handle() &&
        colors.size() >= std::size_t(bitmap.Width()) * std::size_t(bitmap.Height())) {
        BITMAPINFO info{};
        acFillBitmapInfoHeader(info.bmiHeader, bitmap.Width(), bitmap.Height());
        const TVUXScreenCanvasScope screen;
        SetDIBits(screen.Handle(), bitmap.Handle(), 0, UINT(bitmap.Height()), colors.data(), &info,
                  DIB_RGB_COLORS);
    }
    GdiFlush();
    colors.clear();
}

// ---- TVUXBitmap ----

TVUXBitmap::TVUXBitmap(Integer width, Integer height, TPixelFormat format, bool reset) {
    Create(width, height, format);
    if (reset) Reset();
}
TVUXBitmap::TVUXBitmap(const TSize& size, TPixelFormat format, bool reset)
    : TVUXBitmap(size.cx, size.cy, format, reset) {}
TVUXBitmap::TVUXBitmap(const TRect& r, TPixelFormat format, bool reset)
    : TVUXBitmap(acRectWidth(r), acRectHeight(r), format, reset) {}
TVUXBitmap::~TVUXBitmap() {
    FreeHandles();
}

// A bitmap can't be deleted while it is selected in a DC, so the old one goes back in first.
// Clearing the fields makes a second call harmless.
void TVUXBitmap::FreeHandles() {
    if (dc_) {
        SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    oldBitmap_ = nullptr;
    width_ = height_ = 0;
}

// Drops the previous picture and starts a new one. If nothing can be created, the bitmap ends
// empty, with both sizes 0 and no handles, so a request for 0 by 20 gives 0 by 0. The format is
// remembered even then, for a later SetSize.
void TVUXBitmap::Create(Integer width, Integer height, TPixelFormat format) {
    FreeHandles();
    format_ = format;
    width_ = std::clamp(width, 0, kMaxBitmapSide);
    height_ = std::clamp(height, 0, kMaxBitmapSide);
    if (width_ == 0 || height_ == 0) {
        width_ = height_ = 0;
        return;
    }
    void* bits = nullptr;
    bitmap_ = CreateDib(width_, height_, BitsOf(format), &bits);
    if (!bitmap_) {
        width_ = height_ = 0;
        return;
    }
    dc_ = CreateCompatibleDC(nullptr);
    oldBitmap_ = SelectObject(dc_, bitmap_);
}

void TVUXBitmap::SetSize(Integer width, Integer height) {
    // The same size keeps the pixels, while another one loses them, since Create starts afresh.
    if (width == width_ && height == height_ && (bitmap_ || width <= 0 || height <= 0)) return;
    Create(width, height, format_);
}

void TVUXBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    if (Empty()) {
        format_ = format;
        return;
    }
    // The pixels must be read before Create frees the old bitmap.
    TRGBColors colors = acGetBitmapBits(*this);
    if (format_ == pf24bit)
        for (auto& c : colors)
            c.rgbReserved = 0; // 24-bit pixels read as 32 bits carry no alpha
    const Integer w = width_, h = height_;
    Create(w, h, format);
    if (format == pf1bit) {
        // Light pixels become white.
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x) {
                const TRGBQuad& c = colors[std::size_t(y) * w + x];
                // The limit is about half of the largest sum, 765: three channels of 128 give 384
                // and turn white, three of 127 give 381 and turn black.
                SetPixel(dc_, x, y, (c.rgbRed + c.rgbGreen + c.rgbBlue) >= 384 ? 0xFFFFFF : 0);
            }
        return;
    }
    acSetBitmapBits(*this, colors);
}

void TVUXBitmap::SetSizeEx(const TRect& r) {
    SetSize(std::max(0, acRectWidth(r)), std::max(0, acRectHeight(r)));
}

void TVUXBitmap::Reset() {
    if (dc_) acResetRect(dc_, GetClientRect());
}

// Replaces the picture with the BMP in the rest of the stream. A failure up to and including the
// decoding leaves the old picture alone, because Create is called after that.
bool TVUXBitmap::LoadFromStream(TStream& stream) {
    // The whole BMP in memory, read by the platform's decoder.
    const Int64 size = stream.Size() - stream.Position();
    constexpr Int64 kMaxBmpBytes = Int64(512) << 20;
    // The least accepted is a file header of 14 bytes and an info header of 40. The upper limit,
    // 512 MB, is checked before the memory is allocated.
    if (size < 54 || size > kMaxBmpBytes) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (stream.Read(bytes.data(), size) != size) return false;
    // The decoder reads other formats too, so the signature is tested to accept BMP alone.
    if (bytes[0] != 'B' || bytes[1] != 'M') return false;
    gdi::MemoryGpStream gs(bytes);
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromStream(&gs, &image) != Ok || !image) return false;
    UINT w = 0, h = 0;
    ::PixelFormat pf = 0;
    GdipGetImageWidth(image, &w);
    GdipGetImageHeight(image, &h);
    GdipGetImagePixelFormat(image, &pf);
    BitmapData data;
    GpRect all{0, 0, INT(w), INT(h)};
    const bool is32 = pf == PixelFormat32bppARGB || pf == PixelFormat32bppRGB || pf == PixelFormat32bppPARGB;
    Create(Integer(w), Integer(h), is32 ? pf32bit : pf24bit);
    if (!Empty() && GdipBitmapLockBits(image, &all, ImageLockModeRead, PixelFormat32bppARGB, &data) == Ok) {
        TRGBColors colors(std::size_t(w) * h);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(colors.data() + std::size_t(y) * w,
                        static_cast<Byte*>(data.Scan0) + std::ptrdiff_t(y) * data.Stride, std::size_t(w) * 4);
        GdipBitmapUnlockBits(image, &data);
        // A BI_RGB 32-bit file keeps its fourth byte as alpha, as the platform bitmap reads it.
        const auto u16 = [&](std::size_t o) { return unsigned(bytes[o] | (bytes[o + 1] << 8)); };
        const auto u32 = [&](std::size_t o) { return std::uint32_t(u16(o) | (u16(o + 2) << 16)); };
        // GDI+ treats the fourth byte of such a file as unused, so the alpha is fetched from the
        // file itself. The header size is at byte 14, the bit count at 28 and the compression at
        // 30.
        if (pf == PixelFormat32bppRGB && u32(14) >= 40 && u16(28) == 32 && u32(30) == BI_RGB) {
            const std::uint64_t off = u32(10);
            const std::int32_t bh = std::int32_t(u32(22));
            // If the file is too short for w * h pixels of 4 bytes after the offset, the alpha
            // from the decoder stays and nothing is read past the end of bytes.
            if (off + std::uint64_t(w) * h * 4 <= bytes.size())
                for (UINT y = 0; y < h; ++y) {
                    // A positive height means the file starts with the bottom row: with h 10, y 0
                    // is read from row 9.
                    const UINT srcRow = bh > 0 ? h - 1 - y : y;
                    for (UINT x = 0; x < w; ++x)
                        colors[std::size_t(y) * w + x].rgbReserved =
                            bytes[off + (std::size_t(srcRow) * w + x) * 4 + 3];
                }
        }
        acSetBitmapBits(*this, colors);
    }
    GdipDisposeImage(image);
    return !Empty();
}

// A bitmap resource is a BMP without its 14-byte file header. This writes that header, with the
// offset of the pixels worked out from the info header, and then the data. A failed read is
// treated as no data.
void acBitmapFileFromDib(TStream& dib, TMemoryStream& out) {
    const Int64 size = dib.Size() - dib.Position();
    std::vector<Byte> bytes(std::size_t(std::max<Int64>(size, 0)));
    if (size > 0 && dib.Read(bytes.data(), size) != size) bytes.clear();
    auto u32 = [&](std::size_t at) {
        return at + 4 <= bytes.size() ? std::uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                                      std::uint32_t(bytes[at + 3]) << 24)
                                      : 0u;
    };
    const std::uint32_t headerSize = u32(0), compression = u32(16), used = u32(32);
    const unsigned bits = bytes.size() >= 16 ? unsigned(bytes[14] | bytes[15] << 8) : 0;
    std::uint32_t offset = 14 + headerSize;
    if (headerSize == 40 && compression == 3) offset += 12; // the three channel masks
    // Up to 8 bits, a palette of 4-byte entries precedes the pixels, at full size if the header
    // gives no count. An 8-bit picture then has its pixels at 14 + 40 + 1024 = 1078, a 32-bit one
    // without a palette at 54.
    if (bits <= 8)
        offset += 4 * (used ? used : (1u << bits));
    else
        offset += 4 * used;
    const std::uint32_t fileSize = 14 + std::uint32_t(bytes.size());
    const Byte header[14] = {
        'B', 'M', Byte(fileSize), Byte(fileSize >> 8), Byte(fileSize >> 16), Byte(fileSize >> 24), 0, 0,
        0,   0,   Byte(offset),   Byte(offset >> 8),   Byte(offset >> 16),   Byte(offset >> 24)};
    out.Write(header, 14);
    if (!bytes.empty()) out.Write(bytes.data(), Int64(bytes.size()));
    // LoadFromStream reads from the current position, so out has to be back at its start.
    out.SetPosition(0);
}

bool TVUXBitmap::LoadFromResource(HINSTANCE module, const UnicodeString& name, LPCWSTR type) {
    try {
        TResourceStream rs(module, name, type);
        // RT_BITMAP is a number in the form of a pointer, so comparing pointers is enough. Other
        // resource types are read as complete BMP files.
        if (type != RT_BITMAP) return LoadFromStream(rs);
        TMemoryStream file;
        acBitmapFileFromDib(rs, file);
        return LoadFromStream(file);
    } catch (const Exception&) {
        return false;
    }
}

void TVUXBitmap::SaveToStream(TStream& stream) const {
    const Integer bpp = BitsOf(format_);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which makes 16 bytes.
    const Integer stride = ((width_ * bpp + 31) / 32) * 4;
    const Integer paletteBytes = bpp == 1 ? 8 : 0;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    ih.biWidth = width_;
    // Rows are written as they lie in memory, top row first, and the negative height tells the
    // reader so.
    ih.biHeight = -height_;
    ih.biBitCount = WORD(bpp);
    ih.biSizeImage = DWORD(stride * height_);
    fh.bfOffBits = DWORD(sizeof(fh) + sizeof(ih) + paletteBytes);
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    stream.WriteBuffer(&fh, sizeof(fh));
    stream.WriteBuffer(&ih, sizeof(ih));
    if (bpp == 1) {
        const RGBQUAD pal[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        stream.WriteBuffer(pal, sizeof(pal));
    }
    if (!bitmap_) return;
    DIBSECTION ds{};
    // GDI may still hold drawing calls in its batch; they must reach the memory before it is read
    // directly.
    GdiFlush();
    GetObjectW(bitmap_, sizeof(ds), &ds);
    for (Integer y = 0; y < height_; ++y)
        stream.WriteBuffer(static_cast<Byte*>(ds.dsBm.bmBits) + std::ptrdiff_t(y) * ds.dsBm.bmWidthBytes,
                           stride);
}

bool TVUXBitmap::SaveToFile(const UnicodeString& fileName) const {
    try {
        TFileStream fs(fileName, fmCreate);
        SaveToStream(fs);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void TVUXBitmap::DrawTo(HDC dc, Integer x, Integer y) {
    if (dc_) BitBlt(dc, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}
void TVUXBitmap::DrawStretch(HDC dc, const TRect& r) {
    DrawStretch(dc, r, GetClientRect());
}
void TVUXBitmap::DrawStretch(HDC dc, const TRect& r, const TRect& sourceRect) {
    if (dc_) acStretchDraw(dc, dc_, r, sourceRect, StretchMode);
}
void TVUXBitmap::DrawMargins(HDC dc, const TRect& r, const TRect& margins) {
    DrawMargins(dc, r, margins, GetClientRect());
}
// Splits source and target into nine zones by the same margins, so zone z of one belongs to zone z
// of the other. Fixed zones are copied without scaling, and the others are stretched or tiled as
// StretchMode says.
void TVUXBitmap::DrawMargins(HDC dc, const TRect& r, const TRect& margins, const TRect& sourceRect) {
    if (acMarginIsEmpty(margins)) {
        DrawStretch(dc, r, sourceRect);
        return;
    }
    TVUXBitmapMarginZones src, dst;
    acMarginCalculateRects(sourceRect, margins, sourceRect, src, StretchMode);
    acMarginCalculateRects(r, margins, sourceRect, dst, StretchMode);
    for (int z = 0; z < 9; ++z) {
        if (acMarginIsZoneFixed(TVUXBitmapMarginZone(z), StretchMode))
            acBitBlt(dc, dc_, dst[z], src[z].TopLeft());
        else
            DrawStretch(dc, dst[z], src[z]);
    }
}

namespace {
// Reads, changes and writes back the pixels; written back also when the change throws.
template <class F> void ChangePixels(TVUXBitmap& b, F f) {
    TRGBColors colors = acGetBitmapBits(b);
    const rtl::ScopeExit cleanUp([&] { acSetBitmapBits(b, colors); });
    for (auto& c : colors)
        f(c);
}
} // namespace

// Takes effect on a 32-bit bitmap; writing back to 24 bits drops the alpha again.
void TVUXBitmap::ChangeAlpha(Byte alpha) {
    ChangePixels(*this, [&](TRGBQuad& c) { c.rgbReserved = alpha; });
}
void TVUXBitmap::MakeTransparent(TColor color) {
    // The result needs a format with alpha. Pixels of the key colour become four zero bytes and
    // the others opaque, which also replaces the alpha that the conversion left.
    SetPixelFormat(pf32bit);
    const TRGBQuad key = PixelColorToQuad(color, 0);
    ChangePixels(*this, [&](TRGBQuad& c) {
        if (PixelFilterSameColors(c, key))
            c = NullRGBQuad;
        else
            c.rgbReserved = 255;
    });
}
void TVUXBitmap::MakeDisabled() {
    ChangePixels(*this, PixelFilterGrey);
}
// hue counts in 255ths and intensity in percent: 51 and 50 reach the filter as 0.2 and 0.5. A hue
// of 0 changes nothing, whatever the intensity.
void TVUXBitmap::ChangeHue(Integer hue, Integer intensity) {
    if (hue == 0) return;
    ChangePixels(*this, [&](TRGBQuad& c) { PixelFilterChangeHue(c, hue / 255.0f, intensity / 100.0f); });
}

// Works through a second array, so no pixel is overwritten before it is moved. A quarter turn
// creates a new bitmap and DC, so a canvas handle fetched before the call can't be used after it.
void TVUXBitmap::Rotate(TVUXBitmapRotation rotation, bool flipVertically) {
    if ((rotation == br0 && !flipVertically) || Empty()) return;
    const Integer w = width_, h = height_;
    TRGBColors src = acGetBitmapBits(*this);
    const bool turns = rotation == br90 || rotation == br270;
    const Integer nw = turns ? h : w, nh = turns ? w : h;
    TRGBColors dst(src.size());
    for (Integer y = 0; y < h; ++y)
        for (Integer x = 0; x < w; ++x) {
            Integer dx = x, dy = y;
            switch (rotation) {
            // Turns counterclockwise: in a picture 3 wide and 2 high, the top left pixel goes to
            // (0, 2), the bottom left of the new picture.
            case br90:
                dx = y;
                dy = w - 1 - x;
                break;
            case br180:
                dx = w - 1 - x;
                dy = h - 1 - y;
                break;
            // Turns clockwise: the same pixel goes to (1, 0), the top right.
            case br270:
                dx = h - 1 - y;
                dy = x;
                break;
            case br0:
                break;
            }
            // The flip comes after the turn, so it uses the new height.
            if (flipVertically) dy = nh - 1 - dy;
            dst[std::size_t(dy) * nw + dx] = src[std::size_t(y) * w + x];
        }
    if (turns) Create(nw, nh, format_);
    acSetBitmapBits(*this, dst);
}

// ---- TVUXAlphaLayer ----

TVUXAlphaLayer::TVUXAlphaLayer(Integer width, Integer height) {
    width_ = std::clamp(width, 0, kMaxBitmapSide);
    height_ = std::clamp(height, 0, kMaxBitmapSide);
    CreateHandles();
}
TVUXAlphaLayer::TVUXAlphaLayer(const TRect& r) : TVUXAlphaLayer(acRectWidth(r), acRectHeight(r)) {}
TVUXAlphaLayer::~TVUXAlphaLayer() {
    FreeHandles();
}

void TVUXAlphaLayer::CreateHandles() {
    if (width_ <= 0 || height_ <= 0) {
        width_ = height_ = 0;
        return;
    }
    void* bits = nullptr;
    bitmap_ = CreateDib(width_, height_, 32, &bits);
    if (!bitmap_) {
        width_ = height_ = 0;
        return;
    }
    // colors_ is the bitmap's own memory, so GDI drawing through dc_ and direct access change the
    // same pixels. Rows of 32-bit pixels have no padding, which makes y * width_ + x the index.
    colors_ = static_cast<TRGBQuad*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    oldBitmap_ = SelectObject(dc_, bitmap_);
}

void TVUXAlphaLayer::FreeHandles() {
    if (dc_) {
        SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
    dc_ = nullptr;
    oldBitmap_ = nullptr;
    colors_ = nullptr;
    width_ = height_ = 0;
}

void TVUXAlphaLayer::Resize(Integer width, Integer height) {
    width = std::clamp(width, 0, kMaxBitmapSide);
    height = std::clamp(height, 0, kMaxBitmapSide);
    if (width == width_ && height == height_) return;
    FreeHandles();
    // FreeHandles sets both sizes to 0, so the new ones are stored after it.
    width_ = width;
    height_ = height;
    CreateHandles();
}

// Flushes first, because drawing calls still in GDI's batch would otherwise land on top of the
// changed pixels.
template <class F> void TVUXAlphaLayer::ForEachPixel(F f) {
    if (!colors_) return;
    GdiFlush();
    for (Integer i = 0, n = GetPixels(); i < n; ++i)
        f(colors_[i]);
}

void TVUXAlphaLayer::Reset() {
    if (colors_) std::fill_n(colors_, GetPixels(), NullRGBQuad);
}
void TVUXAlphaLayer::Reset(const TRect& r) {
    if (!colors_) return;
    // Cuts r to the layer. In a layer of 100 by 50, (-5, 10, 20, 60) clears columns 0 to 19 of
    // rows 10 to 49, and a rectangle wholly outside clears nothing.
    const Integer l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const Integer rr = std::min(r.Right, width_), b = std::min(r.Bottom, height_);
    for (Integer y = t; y < b && l < rr; ++y)
        std::fill_n(colors_ + std::size_t(y) * width_ + l, rr - l, NullRGBQuad);
}
// GDI text and fills leave the alpha byte at 0, so an alpha blend would not show them as opaque
// until this sets it.
void TVUXAlphaLayer::MakeOpaque() {
    ForEachPixel([](TRGBQuad& c) { c.rgbReserved = 255; });
}
void TVUXAlphaLayer::MakeTransparent(TColor color) {
    const TRGBQuad key = PixelColorToQuad(color, 0);
    ForEachPixel([&](TRGBQuad& c) {
        if (PixelFilterSameColors(c, key))
            c = NullRGBQuad;
        else
            c.rgbReserved = 255;
    });
}
void TVUXAlphaLayer::MakeDisabled() {
    ForEachPixel(PixelFilterGrey);
}
// DrawAlphaBlend passes the pixels' own alpha to GDI, which expects colours already multiplied by
// it, so a layer with partly transparent pixels needs this step before it is drawn.
void TVUXAlphaLayer::Premultiply() {
    ForEachPixel([](TRGBQuad& c) { PixelPreMultify(c); });
}
void TVUXAlphaLayer::Premultiply(const TRect& r) {
    if (!colors_) return;
    GdiFlush();
    const Integer l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const Integer rr = std::min(r.Right, width_), b = std::min(r.Bottom, height_);
    for (Integer y = t; y < b && l < rr; ++y)
        PixelPreMultify(colors_ + std::size_t(y) * width_ + l, rr - l);
}

// Fades a reflection into the bottom rows. Row height_ - size + k is mixed with row height_ - size
// - k: at height 100 and size 20, row 81 takes from 79 and row 99 from 61. The limit on size keeps
// the source rows inside the layer.
void TVUXAlphaLayer::MakeMirror(Integer size) {
    if (size < 1 || size >= height_ / 2 || !colors_) return;
    GdiFlush();
    float opacity = 60;
    // The weight starts at 60 and falls evenly: with size 20 by 3 per row, down to 3 in the last
    // one.
    const float step = 60.0f / size;
    for (Integer k = 0; k < size; ++k) {
        const unsigned e = unsigned(Round(opacity));
        TRGBQuad* d = colors_ + std::size_t(height_ - size + k) * width_;
        const TRGBQuad* s = colors_ + std::size_t(height_ - size - k) * width_;
        for (Integer x = 0; x < width_; ++x) {
            // The weights add up to 255 but the shift divides by 256, so 255 mixed with 255 gives
            // 254.
            auto mix = [&](Byte dv, Byte sv) { return Byte((dv * (255 - e) + sv * e) >> 8); };
            d[x].rgbBlue = mix(d[x].rgbBlue, s[x].rgbBlue);
            d[x].rgbGreen = mix(d[x].rgbGreen, s[x].rgbGreen);
            d[x].rgbRed = mix(d[x].rgbRed, s[x].rgbRed);
            d[x].rgbReserved = mix(d[x].rgbReserved, s[x].rgbReserved);
        }
        opacity -= step;
    }
}

// Together with AlphaChannelRestore this can bracket GDI drawing that would overwrite the alpha.
// The buffer holds one byte per pixel.
std::vector<Byte> TVUXAlphaLayer::AlphaChannelStore() const {
    std::vector<Byte> buffer(static_cast<std::size_t>(GetPixels()));
    if (colors_) {
        GdiFlush();
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = colors_[i].rgbReserved;
    }
    return buffer;
}
void TVUXAlphaLayer::AlphaChannelRestore(std::vector<Byte>& buffer) {
    // A buffer with too few bytes for the layer is ignored rather than read past its end. It is
    // emptied either way, so a stored copy can be restored once.
    if (colors_ && buffer.size() >= std::size_t(GetPixels())) {
        GdiFlush();
        for (Integer i = 0, n = GetPixels(); i < n; ++i)
            colors_[i].rgbReserved = buffer[std::size_t(i)];
    }
    buffer.clear();
    buffer.shrink_to_fit();
}
bool TVUXAlphaLayer::Clone(std::vector<Byte>& data) const {
    if (GetEmpty() || !colors_) return false;
    GdiFlush();
    data.assign(reinterpret_cast<Byte*>(colors_),
                reinterpret_cast<Byte*>(colors_) + std::size_t(GetPixels()) * 4);
    return true;
}
// The brush and font are borrowed: they still belong to their owner and must outlive their use in
// this DC.
void TVUXAlphaLayer::AssignParams(HDC dc) {
    if (!dc_ || !dc) return;
    SelectObject(dc_, GetCurrentObject(dc, OBJ_BRUSH));
    SelectObject(dc_, GetCurrentObject(dc, OBJ_FONT));
    SetTextColor(dc_, GetTextColor(dc));
}
// CanvasRelease must follow, as it undoes what was selected or set in between. There is one saved
// level, so calls can't be nested, and a change of size in between deletes the DC.
HDC TVUXAlphaLayer::CanvasGet() {
    if (!dc_) return nullptr;
    canvasSaved_ = SaveDC(dc_);
    SelectObject(dc_, GetStockObject(NULL_BRUSH));
    return dc_;
}
void TVUXAlphaLayer::CanvasRelease(HDC& canvas) {
    if (dc_ && canvasSaved_) RestoreDC(dc_, canvasSaved_);
    canvasSaved_ = 0;
    canvas = nullptr;
}
void TVUXAlphaLayer::Draw(HDC dc, const TPoint& p) {
    GdiFlush();
    if (dc_) BitBlt(dc, p.X, p.Y, width_, height_, dc_, 0, 0, SRCCOPY);
}
void TVUXAlphaLayer::Draw(HDC dc, const TRect& r) {
    GdiFlush();
    if (dc_)
        StretchBlt(dc, r.Left, r.Top, acRectWidth(r), acRectHeight(r), dc_, 0, 0, width_, height_, SRCCOPY);
}
void TVUXAlphaLayer::DrawAlphaBlend(HDC dc, const TPoint& p) {
    DrawAlphaBlend(dc, TRect(p.X, p.Y, p.X + width_, p.Y + height_), 255);
}
void TVUXAlphaLayer::DrawAlphaBlend(HDC dc, const TRect& r, Byte alpha) {
    GdiFlush();
    if (dc_) acAlphaBlend(dc, dc_, r, GetClientRect(), alpha, true);
}

// True means the caller has to paint the layer, which starts out zeroed after a change of size or
// is cleared here if dirty. IsDirty is not reset, so that is left to the caller after painting.
// False means the kept picture still fits.
bool TVUXCacheLayer::CheckNeedUpdate(const TRect& r) {
    if (Width() != acRectWidth(r) || Height() != acRectHeight(r)) {
        Resize(r);
        IsDirty = true;
    } else if (IsDirty) {
        Reset();
    }
    return IsDirty;
}

// ---- Regions ----

TVUXRegion::TVUXRegion() : handle_(CreateRectRgn(0, 0, 0, 0)) {}
TVUXRegion::TVUXRegion(const TRect& r) : handle_(CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom)) {}
TVUXRegion::TVUXRegion(HDC dc) : handle_(CreateRectRgn(0, 0, 0, 0)) {
    // GetClipRgn returns 1 when the DC has a clip region. Otherwise a square of 30000 stands for
    // unlimited drawing.
    if (GetClipRgn(dc, handle_) != 1) SetRectRgn(handle_, 0, 0, 30000, 30000);
}
TVUXRegion::TVUXRegion(HWND wnd) : handle_(CreateRectRgn(0, 0, 0, 0)) {
    // ERROR is also the answer for a window without a region. The whole window is used then, moved
    // to 0, 0 because window regions count from the window's own corner: 100 to 400 across becomes
    // 0 to 300.
    if (GetWindowRgn(wnd, handle_) == ERROR) {
        RECT r{};
        GetWindowRect(wnd, &r);
        SetRectRgn(handle_, 0, 0, r.right - r.left, r.bottom - r.top);
    }
}

void TVUXRegion::SetToWindow(HWND wnd, bool redraw) {
    // SetWindowRgn takes over the region on success, so the window gets a copy and handle_ stays
    // with this object. After a failure the copy still has to be deleted here.
    HRGN copy = Clone();
    if (!SetWindowRgn(wnd, copy, redraw)) DeleteObject(copy);
}

TVUXRegion::~TVUXRegion() {
    FreeHandle();
}

HRGN TVUXRegion::Clone() const {
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy, handle_, nullptr, RGN_COPY);
    return copy;
}

namespace {
int CombineModeOf(TVUXRegionCombineFunc f) {
    switch (f) {
    case rcmOr:
        return RGN_OR;
    case rcmAnd:
        return RGN_AND;
    case rcmXor:
        return RGN_XOR;
    case rcmDiff:
        return RGN_DIFF;
    case rcmCopy:
        return RGN_COPY;
    }
    return RGN_COPY;
}
} // namespace

// A null region combines nothing. With freeRegion the caller's object is destroyed and its pointer
// becomes null.
void TVUXRegion::Combine(std::unique_ptr<TVUXRegion>& region, TVUXRegionCombineFunc func, bool freeRegion) {
    if (region) Combine(*region, func);
    if (freeRegion) region.reset();
}
void TVUXRegion::Combine(const TVUXRegion& region, TVUXRegionCombineFunc func) {
    CombineRgn(handle_, handle_, region.handle_, CombineModeOf(func));
}
void TVUXRegion::Combine(const TRect& r, TVUXRegionCombineFunc func) {
    MyRegionCombine(handle_, r, CombineModeOf(func));
}
void TVUXRegion::Offset(Integer dx, Integer dy) {
    OffsetRgn(handle_, dx, dy);
}
void TVUXRegion::Reset() {
    SetRectRgn(handle_, 0, 0, 0, 0);
}
// Takes ownership of the handle. Null and the present handle are ignored, the latter because
// FreeHandle would delete the region that is to be kept.
void TVUXRegion::SetHandle(HRGN handle) {
    if (!handle || handle == handle_) return;
    FreeHandle();
    handle_ = handle;
}
TRect TVUXRegion::GetBounds() const {
    RECT box{};
    if (GetRgnBox(handle_, &box) == NULLREGION) return {};
    return FromRECT(box);
}
bool TVUXRegion::GetIsEmpty() const {
    RECT box{};
    // ERROR is 0 and NULLREGION is 1, so a failed query counts as empty too.
    return GetRgnBox(handle_, &box) <= NULLREGION;
}
void TVUXRegion::FreeHandle() {
    if (handle_) DeleteObject(handle_);
    handle_ = nullptr;
}

// Lays out the buffer as ExtCreateRegion reads it, a header followed by the rectangles: 3 of them
// take 32 + 3 * 16 = 80 bytes. The rectangles start as zeros.
void TVUXRegionData::DataAllocate(Integer count) {
    count_ = std::max(count, 0);
    data_.assign(sizeof(RGNDATAHEADER) + std::size_t(count_) * sizeof(RECT), 0);
    auto* h = reinterpret_cast<RGNDATAHEADER*>(data_.data());
    h->dwSize = sizeof(RGNDATAHEADER);
    h->iType = RDH_RECTANGLES;
    h->nCount = DWORD(count_);
}
void TVUXRegionData::DataFree() {
    data_.clear();
    count_ = 0;
}
// The same count keeps the rectangles, while another count sets them back to zeros, the old ones
// included.
void TVUXRegionData::SetRectsCount(Integer count) {
    if (count == count_ && !data_.empty()) return;
    DataFree();
    DataAllocate(count);
}
TRect TVUXRegionData::GetRect(Integer index) const {
    if (index < 0 || index >= count_) return {};
    RECT r;
    std::memcpy(&r, data_.data() + sizeof(RGNDATAHEADER) + std::size_t(index) * sizeof(RECT), sizeof(r));
    return FromRECT(r);
}
void TVUXRegionData::SetRect(Integer index, const TRect& r) {
    if (index < 0 || index >= count_) return;
    const RECT rr = ToRECT(r);
    std::memcpy(data_.data() + sizeof(RGNDATAHEADER) + std::size_t(index) * sizeof(RECT), &rr, sizeof(rr));
}
// The new region belongs to the caller. Without rectangles it is an empty region rather than null.
HRGN TVUXRegionData::CreateHandle(const TRect& bounds) {
    if (count_ <= 0) return CreateRectRgn(0, 0, 0, 0);
    reinterpret_cast<RGNDATAHEADER*>(data_.data())->rcBound = ToRECT(bounds);
    return ExtCreateRegion(nullptr, DWORD(data_.size()), Data());
}
HRGN TVUXRegionData::CreateHandle() {
    RECT bounds{};
    for (Integer i = 0; i < count_; ++i) {
        const RECT r = ToRECT(GetRect(i));
        // UnionRect ignores an empty rectangle, so the zero box at the start doesn't pull the
        // bounds to 0, 0.
        UnionRect(&bounds, &bounds, &r);
    }
    return CreateHandle(FromRECT(bounds));
}

// Takes the window origin off r: with an origin of 10, a left edge of 30 becomes 20. The caller
// owns the region.
HRGN MyRegionCreateRelative(HDC dc, const TRect& r) {
    POINT org{};
    GetWindowOrgEx(dc, &org);
    return CreateRectRgn(r.Left - org.x, r.Top - org.y, r.Right - org.x, r.Bottom - org.y);
}
void MyRegionOffsetToWindowOrg(HDC dc, HRGN region) {
    POINT org{};
    if (GetWindowOrgEx(dc, &org)) OffsetRgn(region, -org.x, -org.y);
}
void MyRegionCombine(HRGN region, const TRect& r, int operation) {
    HRGN temp = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
    CombineRgn(region, region, temp, operation);
    DeleteObject(temp);
}

// Joins the runs of visible pixels, row by row. White marks the outside in a 1-bit bitmap;
// elsewhere PixelFilterIsTransparent decides. The result is null for an empty bitmap and for one
// without a visible pixel, otherwise the caller owns it.
HRGN MyRegionFromBitmap(const TVUXBitmap& bitmap) {
    if (bitmap.Empty()) return nullptr;
    const bool mono = bitmap.PixelFormat() == pf1bit;
    const Integer w = bitmap.Width(), h = bitmap.Height();
    TRGBColors colors;
    if (mono) {
        colors.resize(std::size_t(w) * h);
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x) {
                const COLORREF c = GetPixel(bitmap.Canvas(), x, y);
                colors[std::size_t(y) * w + x] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
            }
    } else {
        colors = acGetBitmapBits(bitmap);
    }
    auto isKey = [&](const TRGBQuad& c) {
        return mono ? (c.rgbBlue == 255 && c.rgbGreen == 255 && c.rgbRed == 255)
                    : PixelFilterIsTransparent(c);
    };
    HRGN result = nullptr;
    for (Integer y = 0; y < h; ++y) {
        Integer x = 0;
        while (x < w) {
            while (x < w && isKey(colors[std::size_t(y) * w + x]))
                ++x;
            // A run goes from start up to but not including x. In a row of five with pixels 1, 2
            // and 4 visible, the runs are 1 to 3 and 4 to 5; a transparent rest leaves start equal
            // to x and adds nothing.
            const Integer start = x;
            while (x < w && !isKey(colors[std::size_t(y) * w + x]))
                ++x;
            if (x > start) {
                if (!result)
                    result = CreateRectRgn(start, y, x, y + 1);
                else
                    MyRegionCombine(result, TRect(start, y, x, y + 1), RGN_OR);
            }
        }
    }
    return result;
}

// ---- Screen canvas ----

HDC TVUXScreenCanvas::Handle() {
    // Fetched on first use and kept until FreeHandle, after which a new call fetches another one.
    if (!screenDC_) screenDC_ = GetDC(nullptr);
    return screenDC_;
}
void TVUXScreenCanvas::FreeHandle() {
    if (screenDC_) ReleaseDC(nullptr, screenDC_);
    screenDC_ = nullptr;
}
bool acUpdateLayeredWindow(HWND wnd, HDC sourceDC, const TRect& r, Byte alpha) {
    const LONG ex = GetWindowLongW(wnd, GWL_EXSTYLE);
    // UpdateLayeredWindow fails on a window without this style. The style stays set even if the
    // update fails.
    if (!(ex & WS_EX_LAYERED)) SetWindowLongW(wnd, GWL_EXSTYLE, ex | LONG(WS_EX_LAYERED));
    const POINT pos{r.Left, r.Top}, source{0, 0};
    const SIZE size{acRectWidth(r), acRectHeight(r)};
    // alpha multiplies the pixels' own alpha, and sourceDC must hold premultiplied colours. r
    // gives the position on the screen and the size, while the source is read from 0, 0.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    return UpdateLayeredWindow(wnd, nullptr, &pos, &size, sourceDC, &source, 0, &blend, ULW_ALPHA) != 0;
}

// The canvas is created on the first call and shared by later ones, so users must restore what
// they select into its DC.
TVUXScreenCanvas& ScreenCanvas() {
    static TVUXScreenCanvas canvas;
    return canvas;
}
