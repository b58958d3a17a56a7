// Images of the flat imaging interface: start-up count, streams, decoding, bitmaps over memory,
// conversion to and from GDI bitmaps, locking, encoders and saving.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GpInternal.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/gdi/PixelMath.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gdi;
using gdi::gp::Premul;
using gdi::gp::Unpremul;

namespace {

// Goes up on each accepted GdiplusStartup and down in GdiplusShutdown, which leaves it alone once
// it is zero.
std::atomic<int> g_started{0};
// Upper bound on encoded input, 512 << 20 = 536,870,912 bytes. ReadAll and ReadFile test it before
// appending a block, so an input of exactly this size still passes and one byte more fails.
constexpr std::size_t kMaxStream = std::size_t(512) << 20;

// A pixel of the image as straight ARGB.
std::uint32_t ReadArgb(const GpImage* img, int x, int y) {
    std::uint32_t v = img->Row(y)[x];
    if (img->format == PixelFormat32bppPARGB) return Unpremul(v);
    // The top byte of 32bppRGB storage carries no meaning and may hold anything, so it is forced
    // to opaque here instead of being passed on as alpha.
    if (img->format == PixelFormat32bppRGB) return v | 0xFF000000u;
    return v;
}
// The inverse of ReadArgb: takes straight ARGB and converts it to the storage format.
// Premultiplied storage cannot keep the colour of a pixel with alpha 0, so such a pixel reads back
// without it. For 32bppRGB the alpha byte is stored as given, which does no harm because ReadArgb
// overrides it.
void WriteArgb(GpImage* img, int x, int y, std::uint32_t v) {
    if (img->format == PixelFormat32bppPARGB) v = Premul(v);
    img->Row(y)[x] = v;
}

// Maps the sniffed file format to the identifier that GdipGetImageRawFormat returns. Anything
// unlisted gets the memory bitmap identifier, the same value a GpImage starts with.
GUID RawOf(codec::Format f) {
    switch (f) {
    case codec::Format::Bmp:
        return ImageFormatBMP;
    case codec::Format::Png:
        return ImageFormatPNG;
    case codec::Format::Gif:
        return ImageFormatGIF;
    case codec::Format::Jpeg:
        return ImageFormatJPEG;
    case codec::Format::Tiff:
        return ImageFormatTIFF;
    default:
        return ImageFormatMemoryBMP;
    }
}

// Shared end of the stream and file loaders. The caller owns the new image and releases it with
// GdipDisposeImage; on a decoding error *image stays null.
Status FromBytes(const std::uint8_t* data, std::size_t n, GpImage** image) {
    if (!image) return InvalidParameter;
    *image = nullptr;
    codec::Picture pic;
    // Sniffed separately from decoding because the result is needed twice: to choose the error
    // code below and to set the raw format.
    codec::Format fmt = codec::Sniff(data, n);
    codec::Result r = codec::Decode(data, n, pic);
    switch (r) {
    case codec::Result::Ok:
        break;
    case codec::Result::Unknown:
        return UnknownImageFormat;
    case codec::Result::OutOfMemory:
    case codec::Result::TooLarge:
        return OutOfMemory;
    default:
        // If the signature was recognised but decoding failed, the data is damaged rather than
        // foreign, so the error is GenericError instead of UnknownImageFormat.
        return fmt == codec::Format::Unknown ? UnknownImageFormat : GenericError;
    }
    auto* img = new GpImage;
    img->width = pic.width;
    img->height = pic.height;
    img->own = std::move(pic.px);
    // Must follow the move into own, since scan0 points into that vector's buffer.
    img->scan0 = reinterpret_cast<std::uint8_t*>(img->own.data());
    img->stride = pic.width * 4;
    img->raw = RawOf(fmt);
    // Decoded pixels are stored as 32-bit straight ARGB whatever the source depth was; the chain
    // below only sets what the image reports about itself.
    img->format = PixelFormat32bppARGB;
    // The order of these tests matters. Indexed wins over everything, then the 64 and 48 bit
    // depths, and only then alpha. A 64-bit source with alpha therefore reports 64bppARGB, not
    // 32bppARGB, and an opaque 32-bit source reports 32bppRGB only when it is a BMP; otherwise it
    // reports 24bppRGB.
    if (pic.indexed)
        img->reported = PixelFormat8bppIndexed;
    else if (pic.sourceBits == 64)
        img->reported = PixelFormat64bppARGB;
    else if (pic.sourceBits == 48)
        img->reported = PixelFormat48bppRGB;
    else if (pic.hasAlpha)
        img->reported = PixelFormat32bppARGB;
    else if (fmt == codec::Format::Bmp && pic.sourceBits == 32)
        img->reported = PixelFormat32bppRGB;
    else
        img->reported = PixelFormat24bppRGB;
    *image = img;
    return Ok;
}

// Appends from the stream's current position to its end; it does not rewind first. On failure out
// may hold part of the data, so callers must check the result before using it.
bool ReadAll(IGpStream* s, std::vector<std::uint8_t>& out) {
    std::uint8_t buf[65536];
    while (true) {
        ULONG got = 0;
        HRESULT hr = s->Read(buf, sizeof buf, &got);
        if (hr < 0) return false;
        // Zero bytes with a success code also counts as the end. This is what stops the loop when
        // the length is an exact multiple of the block size and the last full block came back
        // without S_FALSE.
        if (got == 0) return true;
        if (out.size() + got > kMaxStream) return false;
        out.insert(out.end(), buf, buf + got);
        // A short block with S_OK is not taken as the end, because a stream may deliver less than
        // asked while more is still to come.
        if (got < sizeof buf && hr == 1) return true; // S_FALSE: end reached
    }
}

// The file counterpart of ReadAll, with the same size limit. The UTF-16 name is converted to UTF-8
// for the POSIX call. Once the file is open, errors leave the loop by break rather than return so
// that the descriptor gets closed.
bool ReadFile(const WCHAR* file, std::vector<std::uint8_t>& out) {
    if (!file) return false;
    std::string path = rtl::Utf16ToUtf8(UnicodeString(file));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t buf[65536];
    bool ok = true;
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (out.size() + std::size_t(n) > kMaxStream) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return ok;
}

// One row of the table that the encoder queries report. The strings are static literals;
// GdipGetImageEncoders copies them into the caller's buffer.
struct EncoderEntry {
    CLSID clsid;
    GUID format;
    const char16_t* name;
    const char16_t* ext;
    const char16_t* mime;
};
// The row order is the order callers see. Encode compares the class identifiers itself, so a new
// encoder needs a row here and a branch there.
const EncoderEntry kEncoders[] = {
    {EncoderBmpClsid, ImageFormatBMP, u"Built-in BMP Codec", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {EncoderJpegClsid, ImageFormatJPEG, u"Built-in JPEG Codec", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg"},
    {EncoderGifClsid, ImageFormatGIF, u"Built-in GIF Codec", u"*.GIF", u"image/gif"},
    {EncoderPngClsid, ImageFormatPNG, u"Built-in PNG Codec", u"*.PNG", u"image/png"},
};

// Length in UTF-16 units including the terminator, so an empty string counts as 1. Both the size
// query and the copying rely on this.
std::size_t Len(const char16_t* s) {
    return std::char_traits<char16_t>::length(s) + 1;
}

// Copies the image into tightly packed straight ARGB, the one layout handed to the encoders. Going
// through ReadArgb and Row hides the storage format and any row padding in memory supplied by a
// caller.
codec::Picture ToPicture(const GpImage* img) {
    codec::Picture p;
    p.width = img->width;
    p.height = img->height;
    p.px.resize(std::size_t(img->width) * img->height);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            p.px[std::size_t(y) * img->width + x] = ReadArgb(img, x, y);
    return p;
}

// Decides from the reported format, not the storage, whether PNG and BMP are written with alpha.
// Decoded images are stored as ARGB even when the source was opaque, so the storage would say yes
// too often. An indexed image may have transparent palette entries, except when it came from a
// JPEG, which has no alpha.
bool ImageHasAlpha(const GpImage* img) {
    return img->reported == PixelFormat32bppARGB || img->reported == PixelFormat32bppPARGB ||
           img->reported == PixelFormat64bppARGB ||
           (img->reported == PixelFormat8bppIndexed && img->raw != ImageFormatJPEG);
}

// Common part of both save functions: encodes the whole image into out, so nothing reaches a
// stream or file until encoding has succeeded.
Status Encode(GpImage* img, const CLSID* clsid, const EncoderParameters* params,
              std::vector<std::uint8_t>& out) {
    if (!img || !clsid) return InvalidParameter;
    codec::Picture p = ToPicture(img);
    bool ok;
    if (*clsid == EncoderPngClsid) {
        ok = codec::EncodePng(p, ImageHasAlpha(img), out);
    } else if (*clsid == EncoderBmpClsid) {
        ok = codec::EncodeBmp(p, ImageHasAlpha(img), out);
    } else if (*clsid == EncoderGifClsid) {
        ok = codec::EncodeGif(p, out);
    } else if (*clsid == EncoderJpegClsid) {
        // Stays at 75 unless a quality parameter of type Long with at least one value is present.
        // Entries of other kinds are skipped, and if several match, the last one wins. At most 16
        // entries are looked at, whatever Count says.
        int quality = 75;
        if (params)
            for (UINT i = 0; i < params->Count && i < 16; ++i) {
                const EncoderParameter& e = params->Parameter[i];
                if (e.Guid == EncoderQuality && e.NumberOfValues >= 1 && e.Value &&
                    e.Type == EncoderParameterValueTypeLong)
                    quality = int(*static_cast<const ULONG*>(e.Value));
            }
        ok = codec::EncodeJpeg(p, quality, out);
    } else {
        return FileNotFound; // no encoder of that identifier
    }
    return ok ? Ok : GenericError;
}

} // namespace

namespace gdi {

// Copies what is left, up to count, and returns 1 (S_FALSE) when that is less than asked. With 10
// bytes of data and pos 4, a request for 8 copies 6, moves pos to 10 and returns 1, which ReadAll
// takes as the end. A position beyond the end reads nothing.
HRESULT MemoryGpStream::Read(void* buffer, ULONG count, ULONG* read) {
    std::size_t n = pos < data.size() ? std::min<std::size_t>(count, data.size() - pos) : 0;
    if (n) std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    if (read) *read = ULONG(n);
    return n < count ? 1 : 0;
}
HRESULT MemoryGpStream::Write(const void* buffer, ULONG count, ULONG* written) {
    // Grows the data only when the write passes the end, so writing in the middle overwrites in
    // place. After a seek beyond the end, resize fills the gap with zeros.
    if (pos + count > data.size()) data.resize(pos + count);
    std::memcpy(data.data() + pos, buffer, count);
    pos += count;
    if (written) *written = count;
    return 0;
}
// Origin 0 counts from the start, 1 from the current position and 2 from the end. Positions past
// the end are allowed; Read and Write cope with them. A rejected call leaves pos unchanged.
HRESULT MemoryGpStream::Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) {
    std::int64_t base = origin == 0 ? 0 : origin == 1 ? std::int64_t(pos) : std::int64_t(data.size());
    std::int64_t p = base + move;
    if (origin > 2 || p < 0) return std::int32_t(0x80030019); // STG_E_INVALIDFUNCTION
    pos = std::size_t(p);
    if (newPosition) *newPosition = std::uint64_t(p);
    return 0;
}

namespace gp {

// Creates a zero-filled image that owns its pixels, with rows of exactly w * 4 bytes. Returns null
// for a disallowed size or when the pixel memory cannot be had. The reported format starts equal
// to the storage, so callers that want another one set it afterwards.
std::shared_ptr<GpImage> NewImage(int w, int h, PixelFormat storage) {
    if (!codec::SizeAllowed(w, h)) return nullptr;
    auto img = std::make_shared<GpImage>();
    img->width = w;
    img->height = h;
    img->format = img->reported = storage;
    try {
        img->own.assign(std::size_t(w) * h, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    img->scan0 = reinterpret_cast<std::uint8_t*>(img->own.data());
    img->stride = w * 4;
    return img;
}

cairo_surface_t* SourceSurface(const GpImage* img) {
    cairo_surface_t* s = cairo_image_surface_create(img->format == PixelFormat32bppRGB ? CAIRO_FORMAT_RGB24
                                                                                       : CAIRO_FORMAT_ARGB32,
                                                    img->width, img->height);
    // The failed surface is returned as it is, so the caller can read its status and destroys it
    // like any other.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, so
    // that it does not work from stale state.
    cairo_surface_flush(s);
    std::uint8_t* d = cairo_image_surface_get_data(s);
    int ds = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img->height; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(d + std::ptrdiff_t(y) * ds);
        // Copied row by row because cairo picks its own stride, which need not equal the image's.
        const std::uint32_t* in = img->Row(y);
        // Only straight ARGB needs converting. 32bppPARGB already has the layout of
        // CAIRO_FORMAT_ARGB32, and CAIRO_FORMAT_RGB24 ignores the top byte, so both can be copied
        // as they are.
        if (img->format == PixelFormat32bppARGB)
            for (int x = 0; x < img->width; ++x)
                out[x] = Premul(in[x]);
        else
            std::memcpy(out, in, std::size_t(img->width) * 4);
    }
    cairo_surface_mark_dirty(s);
    return s;
}

} // namespace gp
} // namespace gdi

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 2) return UnsupportedGdiplusVersion;
    // Counted only after the checks, so a rejected startup needs no matching shutdown.
    ++g_started;
    *token = 1;
    if (output) *output = GdiplusStartupOutput{};
    return Ok;
}
void GdiplusShutdown(ULONG_PTR) {
    if (g_started > 0) --g_started;
}
// Plain C heap memory, to be released through GdipFree.
void* GdipAlloc(std::size_t size) {
    return std::malloc(size);
}
void GdipFree(void* p) {
    std::free(p);
}

Status GdipLoadImageFromStream(IGpStream* stream, GpImage** image) {
    if (!stream || !image) return InvalidParameter;
    std::vector<std::uint8_t> bytes;
    if (!ReadAll(stream, bytes)) return GenericError;
    return FromBytes(bytes.data(), bytes.size(), image);
}
Status GdipCreateBitmapFromStream(IGpStream* stream, GpBitmap** bitmap) {
    return GdipLoadImageFromStream(stream, bitmap);
}

Status GdipLoadImageFromFile(const WCHAR* file, GpImage** image) {
    if (!file || !image) return InvalidParameter;
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(file, bytes)) {
        *image = nullptr;
        return OutOfMemory; // what the platform reports for a file it cannot open
    }
    return FromBytes(bytes.data(), bytes.size(), image);
}
Status GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap) {
    return GdipLoadImageFromFile(file, bitmap);
}

// With scan0 given, the image is a view of the caller's memory: own stays empty, drawing and pixel
// writes go straight into that memory, and disposing the image does not free it. The memory must
// outlive the image. Without scan0 the image owns zeroed pixels and the stride argument is
// ignored.
Status GdipCreateBitmapFromScan0(INT w, INT h, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (!codec::SizeAllowed(w, h)) return InvalidParameter;
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB)
        return NotImplemented;
    if (scan0) {
        // Rejects strides too small for a row in either direction. For w = 10, values from -39 to
        // 39 are invalid; -40 and below pass this test but are bottom-up layouts, which the next
        // line declines.
        if (stride < w * 4 && stride > -w * 4) return InvalidParameter;
        if (stride < 0) return NotImplemented;
        auto* img = new GpImage;
        img->width = w;
        img->height = h;
        img->format = img->reported = format;
        img->scan0 = scan0;
        img->stride = stride;
        *bitmap = img;
        return Ok;
    }
    // NewImage returns a shared pointer, but the flat interface hands out a raw one that
    // GdipDisposeImage deletes. The contents are therefore moved into a separate heap object.
    auto img = gp::NewImage(w, h, format);
    if (!img) return OutOfMemory;
    *bitmap = new GpImage(std::move(*img));
    (*bitmap)->scan0 = reinterpret_cast<std::uint8_t*>((*bitmap)->own.data());
    return Ok;
}

Status GdipCreateBitmapFromHBITMAP(HBITMAP hb, HPALETTE, GpBitmap** bitmap) {
    Bitmap* b = As<Bitmap>(hb, Kind::Bitmap);
    if (!b || !bitmap) return InvalidParameter;
    // The platform's import makes an opaque copy: the alpha byte of GDI bitmaps is not trusted.
    auto img = gp::NewImage(b->width, b->height, PixelFormat32bppRGB);
    if (!img) return OutOfMemory;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = b->width;
    // A negative height asks for top-down rows, matching the image's row 0 at the top. At 32 bits
    // a DIB row has no padding, so it also matches the w * 4 stride of NewImage.
    bi.bmiHeader.biHeight = -b->height;
    bi.bmiHeader.biBitCount = 32;
    GetDIBits(nullptr, hb, 0, UINT(b->height), img->own.data(), &bi, DIB_RGB_COLORS);
    // Storage is 32 bits in both cases; only a 32-bit source reports that depth, and shallower
    // ones report 24 bits.
    img->reported = b->bpp == 32 ? PixelFormat32bppRGB : PixelFormat24bppRGB;
    *bitmap = new GpImage(std::move(*img));
    (*bitmap)->scan0 = reinterpret_cast<std::uint8_t*>((*bitmap)->own.data());
    return Ok;
}

// Creates a top-down 32-bit DIB section and hands its ownership to the caller. The image itself is
// not changed.
Status GdipCreateHBITMAPFromBitmap(GpBitmap* img, HBITMAP* out, ARGB background) {
    if (!img || !out) return InvalidParameter;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = img->width;
    bi.bmiHeader.biHeight = -img->height;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP hb = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!hb) return OutOfMemory;
    // Premultiplied pixels composed over the background, as the platform's export makes them.
    auto* d = static_cast<std::uint32_t*>(bits);
    std::uint32_t bg = Premul(background);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            // Each channel, alpha included, becomes s + bg * (255 - sa) / 255, rounded by the 127.
            // A premultiplied 0x80800000 over opaque white has sa = 128, so white adds (255 * 127
            // + 127) / 255 = 127 per channel, giving 0xFFFF7F7F. The cap at 255 keeps a rounding
            // excess from carrying into the next channel. A background of 0 leaves s unchanged.
            std::uint32_t s = Premul(ReadArgb(img, x, y));
            unsigned sa = s >> 24, o = 0;
            for (int c = 0; c < 32; c += 8)
                o |= std::min(255u, ((s >> c) & 0xFF) + (((bg >> c) & 0xFF) * (255 - sa) + 127) / 255) << c;
            d[std::size_t(y) * img->width + x] = o;
        }
    *out = hb;
    return Ok;
}

// The clone owns its pixels even if the source is a view of caller memory, which is why rows are
// copied one at a time: the source stride may differ. Lock state is not carried over, so a clone
// of a locked image starts unlocked.
Status GdipCloneImage(GpImage* img, GpImage** clone) {
    if (!img || !clone) return InvalidParameter;
    auto c = gp::NewImage(img->width, img->height, img->format);
    if (!c) return OutOfMemory;
    for (int y = 0; y < img->height; ++y)
        std::memcpy(c->Row(y), img->Row(y), std::size_t(img->width) * 4);
    // NewImage set the reported format to the storage format and the raw format to the memory
    // bitmap, so both have to be restored from the source.
    c->reported = img->reported;
    c->raw = img->raw;
    *clone = new GpImage(std::move(*c));
    (*clone)->scan0 = reinterpret_cast<std::uint8_t*>((*clone)->own.data());
    return Ok;
}

// Takes a snapshot: later changes to the bitmap do not show in it. Pixels are premultiplied once
// here, and 32bppRGB sources become opaque on the way through ReadArgb. The graphics is only
// checked for null.
Status GdipCreateCachedBitmap(GpBitmap* img, GpGraphics* g, GpCachedBitmap** cached) {
    if (!img || !g || !cached) return InvalidParameter;
    auto copy = gp::NewImage(img->width, img->height, PixelFormat32bppPARGB);
    if (!copy) return OutOfMemory;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            copy->Row(y)[x] = Premul(ReadArgb(img, x, y));
    *cached = new GpCachedBitmap{std::move(copy)};
    return Ok;
}

Status GdipDeleteCachedBitmap(GpCachedBitmap* cached) {
    if (!cached) return InvalidParameter;
    delete cached;
    return Ok;
}

// Frees the pixels the image owns and any lock buffer. Memory passed to GdipCreateBitmapFromScan0
// stays with its owner.
Status GdipDisposeImage(GpImage* img) {
    if (!img) return InvalidParameter;
    delete img;
    return Ok;
}

Status GdipGetImageWidth(GpImage* img, UINT* w) {
    if (!img || !w) return InvalidParameter;
    *w = UINT(img->width);
    return Ok;
}
Status GdipGetImageHeight(GpImage* img, UINT* h) {
    if (!img || !h) return InvalidParameter;
    *h = UINT(img->height);
    return Ok;
}
Status GdipGetImageDimension(GpImage* img, REAL* w, REAL* h) {
    if (!img || !w || !h) return InvalidParameter;
    *w = REAL(img->width);
    *h = REAL(img->height);
    return Ok;
}
// Returns the reported format, not the storage. A decoded 24-bit file says 24bppRGB here although
// its pixels are held as 32-bit ARGB.
Status GdipGetImagePixelFormat(GpImage* img, PixelFormat* f) {
    if (!img || !f) return InvalidParameter;
    *f = img->reported;
    return Ok;
}
Status GdipGetImageRawFormat(GpImage* img, GUID* f) {
    if (!img || !f) return InvalidParameter;
    *f = img->raw;
    return Ok;
}

// Gives the caller either a pointer into the image itself or a converted copy in lockBuffer. Which
// of the two was used is remembered by lockBuffer being empty or not, and GdipBitmapUnlockBits
// depends on that.
Status GdipBitmapLockBits(GpBitmap* img, const GpRect* rect, UINT flags, PixelFormat format,
                          BitmapData* data) {
    if (!img || !data) return InvalidParameter;
    // One lock at a time, since there is a single lockBuffer and a single remembered rectangle.
    if (img->locked) return WrongState;
    GpRect r = rect ? *rect : GpRect{0, 0, img->width, img->height};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > img->width ||
        r.Y + r.Height > img->height)
        return InvalidParameter;
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB &&
        format != PixelFormat24bppRGB)
        return InvalidParameter;
    if (flags & ImageLockModeUserInputBuf) return NotImplemented;
    data->Width = UINT(r.Width);
    data->Height = UINT(r.Height);
    data->PixelFormat = format;
    // The flags travel in the caller's BitmapData; unlocking reads them back to decide whether to
    // write, so the same structure must be passed there.
    data->Reserved = std::uintptr_t(flags);
    // Set after the argument checks, so a rejected call leaves the image unlocked.
    img->locked = true;
    // Straight ARGB can also be shown directly as 32bppRGB, because the layout is the same and the
    // reader ignores the top byte. Premultiplied storage cannot, as its colours are scaled by
    // alpha.
    if (format == img->format || (format == PixelFormat32bppRGB && img->format != PixelFormat32bppPARGB)) {
        // Points at the rectangle's top left pixel, while the stride stays that of the whole
        // image. With a stride of 40, a rectangle at (2, 1) starts 40 + 8 = 48 bytes in.
        data->Scan0 = img->scan0 + std::ptrdiff_t(r.Y) * img->stride + r.X * 4;
        data->Stride = img->stride;
        img->lockBuffer.clear();
        return Ok;
    }
    int bpp = format == PixelFormat24bppRGB ? 3 : 4;
    // Rows are padded to a multiple of 4 bytes. A 24-bit row of 5 pixels takes 15 bytes, and (15 +
    // 3) & ~3 = 16.
    int stride = ((r.Width * bpp) + 3) & ~3;
    img->lockBuffer.assign((std::size_t(stride) * r.Height + 3) / 4, 0);
    auto* base = reinterpret_cast<std::uint8_t*>(img->lockBuffer.data());
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
            std::uint32_t v = ReadArgb(img, r.X + x, r.Y + y);
            std::uint8_t* p = base + std::ptrdiff_t(y) * stride + x * bpp;
            if (bpp == 3) {
                // 24-bit pixels are laid out blue, green, red in memory; alpha is dropped.
                p[0] = std::uint8_t(v);
                p[1] = std::uint8_t(v >> 8);
                p[2] = std::uint8_t(v >> 16);
            } else {
                std::uint32_t o = format == PixelFormat32bppPARGB ? Premul(v) : v;
                std::memcpy(p, &o, 4);
            }
        }
    data->Scan0 = base;
    data->Stride = stride;
    // Remember the rectangle for the write-back (beside the buffer: growing it would move the
    // pixels the caller was given).
    img->lockX = r.X;
    img->lockY = r.Y;
    return Ok;
}

Status GdipBitmapUnlockBits(GpBitmap* img, BitmapData* data) {
    if (!img || !data) return InvalidParameter;
    if (!img->locked) return WrongState;
    img->locked = false;
    // An empty buffer means the caller worked on the image's own pixels, so there is nothing to
    // copy back.
    if (img->lockBuffer.empty()) return Ok;
    // For a lock without the write flag, changes made to the converted copy are discarded.
    if (data->Reserved & ImageLockModeWrite) {
        const int rx = img->lockX, ry = img->lockY;
        int bpp = data->PixelFormat == PixelFormat24bppRGB ? 3 : 4;
        auto* base = reinterpret_cast<std::uint8_t*>(img->lockBuffer.data());
        for (UINT y = 0; y < data->Height; ++y)
            for (UINT x = 0; x < data->Width; ++x) {
                const std::uint8_t* p = base + std::ptrdiff_t(y) * data->Stride + x * bpp;
                std::uint32_t v;
                if (bpp == 3) {
                    // 24-bit data has no alpha, so pixels written back become opaque, including
                    // those that were transparent before the lock. The 32bppRGB case below does
                    // the same.
                    v = p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u;
                } else {
                    std::memcpy(&v, p, 4);
                    if (data->PixelFormat == PixelFormat32bppPARGB)
                        v = Unpremul(v);
                    else if (data->PixelFormat == PixelFormat32bppRGB)
                        v |= 0xFF000000u;
                }
                // The value is straight ARGB by now; WriteArgb converts it to the storage format.
                // The offsets place it inside the locked rectangle.
                WriteArgb(img, rx + int(x), ry + int(y), v);
            }
    }
    img->lockBuffer.clear();
    return Ok;
}

Status GdipBitmapGetPixel(GpBitmap* img, INT x, INT y, ARGB* color) {
    if (!img || !color || x < 0 || y < 0 || x >= img->width || y >= img->height) return InvalidParameter;
    *color = ReadArgb(img, x, y);
    return Ok;
}
Status GdipBitmapSetPixel(GpBitmap* img, INT x, INT y, ARGB color) {
    if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height) return InvalidParameter;
    WriteArgb(img, x, y, color);
    return Ok;
}

Status GdipGetImageEncodersSize(UINT* count, UINT* size) {
    if (!count || !size) return InvalidParameter;
    // The total must match what GdipGetImageEncoders lays out: the array, then four strings per
    // encoder, the empty one being the DLL name. The BMP row needs 19 + 18 + 10 + 1 = 48 units.
    // The format description is not counted because it shares the codec name's string.
    std::size_t bytes = sizeof(kEncoders) / sizeof(kEncoders[0]) * sizeof(ImageCodecInfo);
    for (const auto& e : kEncoders)
        bytes += (Len(e.name) + Len(e.ext) + Len(e.mime) + Len(u"")) * sizeof(WCHAR);
    *count = UINT(sizeof(kEncoders) / sizeof(kEncoders[0]));
    *size = UINT(bytes);
    return Ok;
}

Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
    UINT c = 0, s = 0;
    GdipGetImageEncodersSize(&c, &s);
    // The count must match exactly, while a larger buffer than needed is accepted.
    if (!encoders || count != c || size < s) return GenericError;
    // The strings follow the array inside the caller's buffer.
    auto* strings = reinterpret_cast<WCHAR*>(encoders + c);
    // Copies a string with its terminator to the next free place and returns where it begins. The
    // pointers in each entry therefore lead into the caller's buffer and last only as long as it
    // does.
    auto put = [&strings](const char16_t* text) {
        const WCHAR* at = strings;
        std::size_t n = Len(text);
        std::memcpy(strings, text, n * sizeof(WCHAR));
        strings += n;
        return at;
    };
    for (UINT i = 0; i < c; ++i) {
        ImageCodecInfo info;
        info.Clsid = kEncoders[i].clsid;
        info.FormatID = kEncoders[i].format;
        info.CodecName = put(kEncoders[i].name);
        info.DllName = put(u"");
        info.FormatDescription = info.CodecName;
        info.FilenameExtension = put(kEncoders[i].ext);
        info.MimeType = put(kEncoders[i].mime);
        info.Flags = 0x00010007; // encoder, decoder, supports bitmap, built in
        encoders[i] = info;
    }
    return Ok;
}

Status GdipSaveImageToStream(GpImage* img, IGpStream* stream, const CLSID* encoder,
                             const EncoderParameters* params) {
    if (!stream) return InvalidParameter;
    std::vector<std::uint8_t> out;
    Status st = Encode(img, encoder, params, out);
    if (st != Ok) return st;
    ULONG written = 0;
    // A write that succeeds but takes fewer bytes than given is treated as a failure too.
    if (stream->Write(out.data(), ULONG(out.size()), &written) < 0 || written != out.size())
        return Win32Error;
    return Ok;
}

Status GdipSaveImageToFile(GpImage* img, const WCHAR* file, const CLSID* encoder,
                           const EncoderParameters* params) {
    if (!file) return InvalidParameter;
    std::vector<std::uint8_t> out;
    Status st = Encode(img, encoder, params, out);
    if (st != Ok) return st;
    // A failed save leaves the old file whole.
    const std::string_view bytes(reinterpret_cast<const char*>(out.data()), out.size());
    return win::AtomicReplaceFile(UnicodeStringView(file), bytes) ? Ok : Win32Error;
}

Status GdipCreateImageAttributes(GpImageAttributes** attrs) {
    if (!attrs) return InvalidParameter;
    *attrs = new GpImageAttributes;
    return Ok;
}
Status GdipSetImageAttributesColorMatrix(GpImageAttributes* attrs, ColorAdjustType, BOOL enable,
                                         const ColorMatrix* colors, const ColorMatrix*, ColorMatrixFlags) {
    if (!attrs || (enable && !colors)) return InvalidParameter;
    // Disabling only clears the flag; the stored matrix is left as it was and colors may then be
    // null.
    attrs->hasMatrix = enable != 0;
    if (enable) attrs->matrix = *colors;
    return Ok;
}
Status GdipDisposeImageAttributes(GpImageAttributes* attrs) {
    // Deleting null does nothing, so a null argument returns Ok here, unlike in GdipDisposeImage.
    delete attrs;
    return Ok;
}
