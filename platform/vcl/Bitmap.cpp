// TGraphic and the DIB-backed TBitmap.

#include "platform/vcl/Bitmap.h"

#include "platform/rtl/Resources.h"
#include "platform/vcl/ImageCodec.h"
#include "platform/win/AtomicFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Maps a format to the depth of its DIB. Formats other than pf1bit, pfDevice and pf32bit count as
// 24 bits, matching StoredFormat, so Allocate gets the same depth whether it asks before or after
// normalising.
int BitsOf(TPixelFormat f) {
    switch (f) {
    case pf1bit:
        return 1;
    case pfDevice:
    case pf32bit:
        return 32;
    default:
        return 24;
    }
}

TPixelFormat StoredFormat(TPixelFormat f) {
    switch (f) {
    case pf1bit:
    case pf32bit:
        return f;
    case pfDevice:
        return pf32bit;
    default:
        return pf24bit;
    }
}

// The canvas of a bitmap: its handle is the bitmap's memory DC.
} // namespace

// Obtains its handle lazily and hands it back whenever the bitmap drops its DC. It holds a plain
// pointer to the bitmap, which owns the canvas through canvas_ and so outlives it.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
    void Release() { SetHandle(nullptr); }

protected:
    void CreateHandle() override {
        // An empty bitmap has no handle to select, and MemoryDC would return null. Asking for its
        // canvas handle therefore turns it into a 1x1 bitmap, with pfDevice settled as pf32bit.
        if (bitmap_->Empty())
            bitmap_->Allocate(1, 1, bitmap_->format_ == pfDevice ? pf32bit : bitmap_->format_, false);
        SetHandle(bitmap_->MemoryDC());
    }
    void Changed() override {
        TCanvas::Changed();
        // Drawing on the canvas counts as a change of the bitmap: this flushes GDI, sets the
        // modified flag and fires OnChange.
        bitmap_->Changed(bitmap_);
    }

private:
    TBitmap* bitmap_;
};

ZOLV_CLASS_IMPL(TGraphic)
ZOLV_CLASS_IMPL(TBitmap)

// ---- TGraphic ----

void TGraphic::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    Changed(this);
}

// The two directions differ: true goes through Changed and so also fires OnChange, while false
// clears the flag silently.
void TGraphic::SetModified(bool value) {
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::Changed(TObject*) {
    modified_ = true;
    if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const UnicodeString& fileName) {
    // Other processes may read the file during the load but not write to it.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const UnicodeString& fileName) {
    // The picture is encoded in memory first, so an exception from SaveToStream leaves an existing
    // file untouched.
    TMemoryStream mem;
    SaveToStream(&mem);
    if (!win::AtomicReplaceFile(
            fileName, std::string_view(static_cast<const char*>(mem.Memory()), std::size_t(mem.Size()))))
        throw EFCreateError(u"Cannot create file \"" + fileName + u"\"");
}

// Pixels that Draw leaves alone hold the target's own colours in the layer, so blending them back
// changes nothing there. Only what the picture painted shows, weakened by opacity: 255 gives the
// layer as it is, 128 about half of it.
void TGraphic::DrawTransparent(TCanvas* canvas, const TRect& r, Byte opacity) {
    if (r.IsEmpty()) return;
    // What is under the picture, the picture drawn over a copy of it, the copy blended back.
    TBitmap layer(r.Width(), r.Height(), pf32bit);
    HDC target = canvas->Handle();
    BitBlt(layer.Canvas()->Handle(), 0, 0, r.Width(), r.Height(), target, r.Left, r.Top, SRCCOPY);
    Draw(layer.Canvas(), Rect(0, 0, r.Width(), r.Height()));
    for (Integer y = 0; y < r.Height(); ++y) {
        auto* row = static_cast<std::uint32_t*>(layer.ScanLine(y));
        for (Integer x = 0; x < r.Width(); ++x)
            row[x] |= 0xFF000000;
    }
    // The last field is 0, so the blend uses the constant opacity and ignores the alpha in the
    // layer's pixels.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, opacity, 0};
    AlphaBlend(target, r.Left, r.Top, r.Width(), r.Height(), layer.Canvas()->Handle(), 0, 0, r.Width(),
               r.Height(), bf);
}

// ---- TBitmap ----

TBitmap::TBitmap() = default;

TBitmap::TBitmap(Integer width, Integer height, TPixelFormat format) : format_(format) {
    SetSize(width, height);
}

TBitmap::~TBitmap() {
    if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->Release();
    FreeDC();
    if (handle_) DeleteObject(handle_);
}

// The order matters. The canvas lets go of the DC first so it does not keep a deleted handle, and
// the original object is selected back so that handle_ is free to be deleted or given away. A
// later MemoryDC call builds a new DC.
void TBitmap::FreeDC() {
    if (!dc_) return;
    if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->Release();
    SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
}

// Creates the DC on first use and keeps it until FreeDC. Returns null for an empty bitmap.
HDC TBitmap::MemoryDC() {
    if (!dc_ && handle_) {
        dc_ = CreateCompatibleDC(nullptr);
        oldBitmap_ = SelectObject(dc_, handle_);
    }
    return dc_;
}

// The canvas object is made once and survives reallocation; just its handle is dropped, so a
// pointer returned here stays valid as long as the bitmap does.
TCanvas* TBitmap::Canvas() {
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(this);
    return canvas_.get();
}

// Replaces the DIB and every field that describes it, without calling Changed; callers do that.
// Negative sizes count as 0, and a zero width or height leaves the bitmap empty. The new section
// is made before the old one is touched, so EOutOfResources leaves the old picture in place.
void TBitmap::Allocate(Integer w, Integer h, TPixelFormat format, bool keep) {
    w = std::max(0, w);
    h = std::max(0, h);
    const TPixelFormat stored = StoredFormat(format);
    HBITMAP fresh = nullptr;
    Byte* freshBits = nullptr;
    if (w > 0 && h > 0) {
        const int bpp = BitsOf(stored);
        // BITMAPINFO declares a single colour entry, so the buffer is sized by hand to hold the
        // two that a 1-bit bitmap needs.
        std::vector<Byte> info(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{};
        bi->bmiHeader.biWidth = w;
        // A negative height makes the DIB top-down, which ScanLine relies on when it counts rows
        // from bits_.
        bi->bmiHeader.biHeight = -h;
        bi->bmiHeader.biBitCount = WORD(bpp);
        if (bpp == 1) {
            bi->bmiHeader.biClrUsed = 2;
            // Bit 0 is black and bit 1 is white; LoadFromDIB and TransparentColor depend on this
            // order.
            bi->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
            reinterpret_cast<RGBQUAD*>(bi->bmiColors)[1] = RGBQUAD{255, 255, 255, 0};
        }
        void* bits = nullptr;
        fresh = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!fresh) throw EOutOfResources(u"Out of system resources");
        freshBits = static_cast<Byte*>(bits);
    }
    // Copies the overlapping area, with GDI converting between depths. It has to run before FreeDC
    // and DeleteObject below, since MemoryDC still refers to the old bitmap here.
    if (keep && handle_ && fresh) {
        HDC dst = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dst, fresh);
        BitBlt(dst, 0, 0, std::min(w, width_), std::min(h, height_), MemoryDC(), 0, 0, SRCCOPY);
        SelectObject(dst, old);
        DeleteDC(dst);
    }
    FreeDC();
    if (handle_) DeleteObject(handle_);
    handle_ = fresh;
    bits_ = freshBits;
    width_ = fresh ? w : 0;
    height_ = fresh ? h : 0;
    // Rows are padded to 32 bits. A 24-bit row 5 pixels wide has 120 bits: (120 + 31) / 32 = 4
    // words, so 16 bytes, of which 15 hold pixels.
    stride_ = fresh ? ((width_ * BitsOf(stored) + 31) / 32) * 4 : 0;
    // pfDevice survives just while there are no pixels; once a DIB exists, format_ names its real
    // layout.
    format_ = format == pfDevice && !fresh ? pfDevice : stored;
}

void TBitmap::SetSize(Integer w, Integer h) {
    if (w == width_ && h == height_ && (handle_ || w <= 0 || h <= 0)) return;
    Allocate(w, h, format_, true);
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    const TPixelFormat stored = StoredFormat(format);
    if (stored == format_ && handle_) return;
    // With no pixels to convert, the format is merely remembered for the next allocation and no
    // change is reported.
    if (!handle_) {
        format_ = format == pfDevice ? pfDevice : stored;
        return;
    }
    Allocate(width_, height_, stored, true);
    Changed(this);
}

// Pixels are rewritten just when afPremultiplied is entered or left; switching between afIgnored
// and afDefined changes their meaning alone.
void TBitmap::SetAlphaFormat(TAlphaFormat value) {
    if (value == alphaFormat_) return;
    const bool wasPremultiplied = alphaFormat_ == afPremultiplied;
    alphaFormat_ = value;
    if (format_ == pf32bit && handle_ && wasPremultiplied != (value == afPremultiplied)) {
        for (Integer y = 0; y < height_; ++y) {
            Byte* p = bits_ + std::ptrdiff_t(y) * stride_;
            for (Integer x = 0; x < width_; ++x, p += 4) {
                const unsigned a = p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = value == afPremultiplied ? Byte((p[c] * a + 127) / 255)
                                                    : Byte(a ? std::min(255u, (p[c] * 255u + a / 2) / a) : 0);
            }
        }
    }
    Changed(this);
}

void* TBitmap::ScanLine(Integer y) const {
    if (!bits_ || y < 0 || y >= height_) return nullptr;
    return bits_ + std::ptrdiff_t(y) * stride_;
}

void TBitmap::SetHandle(HBITMAP bmp) {
    if (bmp == handle_) return;
    if (!bmp) {
        FreeDC();
        if (handle_) DeleteObject(handle_);
        handle_ = nullptr;
        bits_ = nullptr;
        width_ = height_ = stride_ = 0;
        Changed(this);
        return;
    }
    DIBSECTION ds{};
    const int got = GetObjectW(bmp, sizeof ds, &ds);
    // For a bitmap that is not a DIB section GetObjectW fills in less than a whole DIBSECTION. A
    // top-down section of a stored depth is adopted without copying.
    if (got == int(sizeof ds) && ds.dsBm.bmBits && ds.dsBmih.biHeight < 0 &&
        (ds.dsBm.bmBitsPixel == 32 || ds.dsBm.bmBitsPixel == 24 || ds.dsBm.bmBitsPixel == 1)) {
        FreeDC();
        if (handle_) DeleteObject(handle_);
        handle_ = bmp;
        bits_ = static_cast<Byte*>(ds.dsBm.bmBits);
        width_ = ds.dsBm.bmWidth;
        height_ = ds.dsBm.bmHeight;
        stride_ = ds.dsBm.bmWidthBytes;
        format_ = ds.dsBm.bmBitsPixel == 32 ? pf32bit : ds.dsBm.bmBitsPixel == 24 ? pf24bit : pf1bit;
    } else {
        // Another kind of bitmap: copy it into a top-down DIB and take ownership of the original.
        BITMAP bm{};
        // On failure the current picture stays and bmp still belongs to the caller.
        if (GetObjectW(bmp, sizeof bm, &bm) <= 0) return;
        const TPixelFormat f = bm.bmBitsPixel == 1 ? pf1bit : bm.bmBitsPixel == 24 ? pf24bit : pf32bit;
        FreeDC();
        if (handle_) DeleteObject(handle_);
        // Cleared because Allocate deletes a non-null handle_, which would free the old bitmap
        // twice.
        handle_ = nullptr;
        Allocate(bm.bmWidth, bm.bmHeight, f, false);
        HDC src = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(src, bmp);
        BitBlt(MemoryDC(), 0, 0, width_, height_, src, 0, 0, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(bmp);
    }
    Changed(this);
}

HBITMAP TBitmap::ReleaseHandle() {
    // The bitmap must be out of the memory DC before the new owner can select it into another one.
    FreeDC();
    HBITMAP h = handle_;
    handle_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = stride_ = 0;
    return h;
}

void TBitmap::Assign(TPersistent* source) {
    if (!source) {
        SetHandle(nullptr);
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(source)) {
        // Without this test, Allocate would destroy the source's pixels before they were copied.
        if (b == this) return;
        Allocate(b->width_, b->height_, b->format_, false);
        if (handle_) std::memcpy(bits_, b->bits_, std::size_t(stride_) * height_);
        // Set directly instead of through SetAlphaFormat, which could multiply or divide pixels
        // already copied in the source's form.
        alphaFormat_ = b->alphaFormat_;
        transparentMode_ = b->transparentMode_;
        transparentColor_ = b->transparentColor_;
        TGraphic::SetTransparent(b->Transparent());
        Changed(this);
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(source)) {
        // Any other picture: drawn onto a cleared 32-bit bitmap of its size.
        Allocate(g->Width(), g->Height(), pf32bit, false);
        if (handle_) {
            // Starting from zero pixels, alpha blending leaves colours already multiplied by their
            // alpha, hence afPremultiplied below.
            std::memset(bits_, 0, std::size_t(stride_) * height_);
            g->Draw(Canvas(), Rect(0, 0, width_, height_));
            alphaFormat_ = g->SupportsPartialTransparency() ? afPremultiplied : afIgnored;
        }
        Changed(this);
        return;
    }
    inherited::Assign(source);
}

void TBitmap::Changed(TObject* sender) {
    // GDI batches its drawing calls; flushing makes sure the pixels are in memory before an
    // OnChange handler reads them through ScanLine.
    GdiFlush();
    TGraphic::Changed(sender);
}

// A fixed mode whose colour is clDefault falls through to the pixel test, just like tmAuto.
TColor TBitmap::TransparentColor() const {
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault) return transparentColor_;
    if (!handle_) return clDefault;
    // Rows run from the top, so the last one in memory is the bottom row. Its first pixel is the
    // highest bit of the first byte at 1 bit, else the bytes blue, green, red: 10, 20, 30 gives
    // RGB(30, 20, 10).
    const Byte* p = bits_ + std::ptrdiff_t(height_ - 1) * stride_;
    if (format_ == pf1bit) return (p[0] & 0x80) ? clWhite : clBlack;
    return RGB(p[2], p[1], p[0]);
}

// Choosing a colour also chooses the mode: clDefault goes back to tmAuto, another colour means
// tmFixed.
void TBitmap::SetTransparentColor(TColor color) {
    if (color == transparentColor_) return;
    transparentColor_ = color;
    transparentMode_ = color == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
    if (mode == transparentMode_) return;
    transparentMode_ = mode;
    if (mode == tmAuto) transparentColor_ = clDefault;
    Changed(this);
}

bool TBitmap::SupportsPartialTransparency() const {
    return format_ == pf32bit && alphaFormat_ != afIgnored;
}

void TBitmap::Draw(TCanvas* canvas, const TRect& r) {
    if (!handle_) return;
    HDC dst = canvas->Handle();
    HDC src = MemoryDC();
    // The colour key comes first: a transparent bitmap is drawn by its key colour even when its
    // alpha format is set.
    if (Transparent()) {
        TransparentBlt(dst, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, width_, height_,
                       ColorToRGB(TransparentColor()));
    } else if (SupportsPartialTransparency()) {
        if (alphaFormat_ == afPremultiplied) {
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dst, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, width_, height_, bf);
        } else {
            // Straight alpha: blend a premultiplied copy.
            TBitmap copy;
            copy.Assign(this);
            copy.SetAlphaFormat(afPremultiplied);
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dst, r.Left, r.Top, r.Width(), r.Height(), copy.MemoryDC(), 0, 0, width_, height_, bf);
        }
    } else {
        StretchBlt(dst, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, width_, height_, canvas->CopyMode());
    }
}

// Decodes before allocating, so data that cannot be decoded leaves the current picture alone. The
// decoder's 32-bit pixels are then packed into the chosen format.
void TBitmap::LoadFromDIB(const Byte* data, std::size_t size, bool hasFileHeader) {
    vcl::DecodedImage img;
    if (!vcl::DecodeBmp(data, size, hasFileHeader, img)) throw EInvalidGraphic(u"Bitmap image is not valid");
    Allocate(img.width, img.height,
             img.bitsPerPixel == 32  ? pf32bit
             : img.bitsPerPixel == 1 ? pf1bit
                                     : pf24bit,
             false);
    if (!handle_) throw EInvalidGraphic(u"Bitmap image is not valid");
    for (Integer y = 0; y < height_; ++y) {
        Byte* row = bits_ + std::ptrdiff_t(y) * stride_;
        const std::uint32_t* src = img.argb.data() + std::size_t(y) * img.width;
        for (Integer x = 0; x < width_; ++x) {
            const std::uint32_t p = src[x];
            if (format_ == pf32bit) {
                std::memcpy(row + x * 4, &p, 4);
            } else if (format_ == pf24bit) {
                row[x * 3] = Byte(p);
                row[x * 3 + 1] = Byte(p >> 8);
                row[x * 3 + 2] = Byte(p >> 16);
            } else if ((p & 0xFFFFFF) != 0) {
                // The leftmost pixel is the highest bit. For x = 10 this is byte 1 with mask 0x80
                // >> 2 = 0x20. A colour other than pure black sets the bit, which means white.
                row[x >> 3] |= Byte(0x80 >> (x & 7));
            } else {
                row[x >> 3] &= Byte(~(0x80 >> (x & 7)));
            }
        }
    }
    // Alpha read from the data stays in 32-bit pixels but is not used in drawing until the caller
    // sets an alpha format.
    alphaFormat_ = afIgnored;
    Changed(this);
}

void TBitmap::LoadFromStream(TStream* stream) {
    // Takes everything from the current position to the end of the stream, not just the length of
    // one picture. The size is checked before the buffer is allocated.
    const Int64 left = stream->Size() - stream->Position();
    if (left <= 0 || left > vcl::kMaxImageBytes) throw EInvalidGraphic(u"Bitmap image is not valid");
    std::vector<Byte> bytes(static_cast<std::size_t>(left));
    stream->ReadBuffer(bytes.data(), left);
    LoadFromDIB(bytes.data(), bytes.size(), true);
}

void TBitmap::SaveToStream(TStream* stream) {
    const std::vector<Byte> bytes = vcl::EncodeBmp(*this);
    stream->WriteBuffer(bytes.data(), Int64(bytes.size()));
}

void TBitmap::LoadFromResourceName(HINSTANCE instance, const UnicodeString& name) {
    const rtl::ResourceData res = rtl::LoadResourceData(instance, name, RT_BITMAP);
    LoadFromDIB(res.data, res.size, false);
}

void TBitmap::LoadFromResourceID(HINSTANCE instance, Integer id) {
    const rtl::ResourceData res = rtl::LoadResourceData(instance, rtl::ResourceId(id), RT_BITMAP);
    LoadFromDIB(res.data, res.size, false);
}
