// TIcon: an icon handle with ICO files in and out.

#include "platform/rtl/Resources.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/ImageCodec.h"

#include <cstdlib>
#include <cstring>

namespace {

// A 32-bit icon of straight pixels with a mask of the alpha-0 ones.
HICON MakeIcon(const vcl::DecodedImage& img) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = img.width;
    // A negative height makes the rows top-down, the order of img.argb, so one memcpy fills the
    // bitmap. The copy relies on argb holding exactly width * height pixels.
    bi.bmiHeader.biHeight = -img.height;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color) return nullptr;
    std::memcpy(bits, img.argb.data(), img.argb.size() * 4);
    // Rows as the graphics layer stores 1-bit bitmaps: padded to 4 bytes.
    const int maskStride = ((img.width + 31) / 32) * 4;
    // Starts all zero, meaning opaque; a set bit marks a transparent pixel. For a width of 40 the
    // stride is 8 bytes, and pixel x = 10 is bit 0x20 of byte 1.
    std::vector<Byte> maskBits(std::size_t(maskStride) * img.height, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if ((img.argb[std::size_t(y) * img.width + x] >> 24) == 0)
                maskBits[std::size_t(y) * maskStride + (x >> 3)] |= Byte(0x80 >> (x & 7));
    HBITMAP mask = CreateBitmap(img.width, img.height, 1, 1, maskBits.data());
    ICONINFO ii;
    ii.fIcon = 1;
    ii.hbmColor = color;
    ii.hbmMask = mask;
    HICON icon = CreateIconIndirect(&ii);
    // CreateIconIndirect copies both bitmaps, so these are deleted whether or not it succeeded.
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

// The icon's pixels as straight 32-bit values (a masked icon gets alpha from its mask).
bool ReadIcon(HICON icon, vcl::DecodedImage& out) {
    ICONINFO ii;
    // GetIconInfo hands out new bitmaps that the caller must delete, so from here on the function
    // has a single exit that frees them.
    if (!GetIconInfo(icon, &ii)) return false;
    bool ok = false;
    BITMAP bm{};
    HBITMAP src = ii.hbmColor ? ii.hbmColor : ii.hbmMask;
    if (src && GetObjectW(src, sizeof bm, &bm) > 0 && bm.bmWidth > 0) {
        // Without a colour bitmap the mask holds two halves on top of each other, so the icon is
        // half as high as the bitmap.
        const int w = bm.bmWidth, h = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 32;
        out.width = w;
        out.height = h;
        out.argb.assign(std::size_t(w) * h, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        ok = ii.hbmColor && GetDIBits(dc, ii.hbmColor, 0, UINT(h), out.argb.data(), &bi, DIB_RGB_COLORS) > 0;
        // Icons without an alpha channel read back with alpha 0 everywhere, which would make them
        // invisible; that case is detected here and their alpha is rebuilt.
        bool anyAlpha = false;
        for (auto p : out.argb)
            anyAlpha |= (p >> 24) != 0;
        // White in the mask is transparent, black is opaque: colour 0x00FF0000 becomes 0xFFFF0000
        // under black and 0 under white. A fully transparent icon from MakeIcon also comes here
        // and stays transparent, as its mask is all ones.
        if (ok && !anyAlpha && ii.hbmMask) {
            std::vector<std::uint32_t> mask(std::size_t(w) * h, 0);
            GetDIBits(dc, ii.hbmMask, 0, UINT(h), mask.data(), &bi, DIB_RGB_COLORS);
            for (std::size_t i = 0; i < mask.size(); ++i)
                out.argb[i] = (mask[i] & 0xFFFFFF) ? 0 : (out.argb[i] | 0xFF000000);
        } else if (ok && !anyAlpha) {
            for (auto& p : out.argb)
                p |= 0xFF000000;
        }
        DeleteDC(dc);
    }
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    return ok;
}

} // namespace

ZOLV_CLASS_IMPL(TIcon)

TIcon::~TIcon() {
    if (handle_) DestroyIcon(handle_);
}

void TIcon::Assign(TPersistent* source) {
    if (!source) {
        SetHandle(nullptr);
        return;
    }
    if (auto* i = dynamic_cast<TIcon*>(source)) {
        if (i == this) return;
        // Copied because each TIcon destroys its own handle; sharing one would destroy it twice.
        SetHandle(i->handle_ ? CopyIcon(i->handle_) : nullptr);
        return;
    }
    inherited::Assign(source);
}

void TIcon::Measure() {
    // Zeroed first, so an empty or unreadable handle measures 0 by 0.
    width_ = height_ = 0;
    ICONINFO ii;
    if (!handle_ || !GetIconInfo(handle_, &ii)) return;
    BITMAP bm{};
    if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm) > 0) {
        width_ = bm.bmWidth;
        height_ = bm.bmHeight;
    } else if (ii.hbmMask && GetObjectW(ii.hbmMask, sizeof bm, &bm) > 0) {
        width_ = bm.bmWidth;
        height_ = bm.bmHeight / 2;
    }
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
}

// Takes ownership of the handle and destroys the previous one. The equality test keeps a handle
// that is set again from being destroyed while still in use. Measure runs before Changed so that
// listeners see the new size.
void TIcon::SetHandle(HICON icon) {
    if (icon == handle_) return;
    if (handle_) DestroyIcon(handle_);
    handle_ = icon;
    Measure();
    Changed(this);
}

// Ownership passes to the caller, who must destroy the icon; Changed is not called.
HICON TIcon::ReleaseHandle() {
    HICON h = handle_;
    handle_ = nullptr;
    width_ = height_ = 0;
    return h;
}

// Records the wanted size for the next LoadFromStream and leaves the current icon alone. A width
// of 0 or less selects the largest image instead.
void TIcon::SetSize(Integer w, Integer h) {
    requestedWidth_ = w;
    requestedHeight_ = h;
}

void TIcon::LoadFromStream(TStream* stream) {
    // Everything from the current position to the end is taken as one ICO file, so the stream must
    // hold nothing after it.
    const Int64 left = stream->Size() - stream->Position();
    if (left <= 0 || left > vcl::kMaxImageBytes) throw EInvalidGraphic(u"Icon image is not valid");
    std::vector<Byte> bytes(static_cast<std::size_t>(left));
    stream->ReadBuffer(bytes.data(), left);
    std::vector<vcl::IconEntry> entries;
    if (!vcl::ReadIconDirectory(bytes.data(), bytes.size(), entries))
        throw EInvalidGraphic(u"Icon image is not valid");
    // The entry closest to the requested size, else the largest.
    const vcl::IconEntry* best = &entries[0];
    for (auto& e : entries) {
        if (requestedWidth_ > 0) {
            // Distance is the sum of both side differences. For a request of 24 by 24, entries of
            // 16 and 32 both score 16, and the one with more image data wins.
            const int d = std::abs(e.width - requestedWidth_) + std::abs(e.height - requestedHeight_);
            const int bd =
                std::abs(best->width - requestedWidth_) + std::abs(best->height - requestedHeight_);
            if (d < bd || (d == bd && e.size > best->size)) best = &e;
        } else if (e.width * e.height > best->width * best->height ||
                   (e.width * e.height == best->width * best->height && e.size > best->size)) {
            best = &e;
        }
    }
    vcl::DecodedImage img;
    // Offset and size were checked against the buffer by ReadIconDirectory. Failures throw before
    // SetHandle, so the current icon survives a bad file.
    if (!vcl::DecodeIconImage(bytes.data() + best->offset, best->size, img))
        throw EInvalidGraphic(u"Icon image is not valid");
    HICON icon = MakeIcon(img);
    if (!icon) throw EOutOfResources(u"Out of system resources");
    SetHandle(icon);
}

void TIcon::SaveToStream(TStream* stream) {
    vcl::DecodedImage img;
    if (!handle_ || !ReadIcon(handle_, img)) throw EInvalidGraphicOperation(u"Cannot save an empty icon");
    // Writes a single 32-bit image, whatever number of sizes the icon was loaded from.
    const std::vector<Byte> bytes = vcl::EncodeIcon(img);
    stream->WriteBuffer(bytes.data(), Int64(bytes.size()));
}

void TIcon::LoadFromResourceName(HINSTANCE instance, const UnicodeString& name) {
    rtl::ResourceData res;
    if (!rtl::FindResourceData(instance, name, RT_GROUP_ICON, res))
        res = rtl::LoadResourceData(instance, name, RT_ICON);
    TMemoryStream mem;
    mem.WriteBuffer(res.data, Int64(res.size));
    // Writing left the position at the end; without the rewind LoadFromStream would find no bytes
    // left and throw.
    mem.SetPosition(0);
    LoadFromStream(&mem);
}

// Follows the same steps as LoadFromResourceName, including the choice by requested size, with the
// number turned into a resource key.
void TIcon::LoadFromResourceID(HINSTANCE instance, Integer id) {
    rtl::ResourceData res;
    if (!rtl::FindResourceData(instance, rtl::ResourceId(id), RT_GROUP_ICON, res))
        res = rtl::LoadResourceData(instance, rtl::ResourceId(id), RT_ICON);
    TMemoryStream mem;
    mem.WriteBuffer(res.data, Int64(res.size));
    mem.SetPosition(0);
    LoadFromStream(&mem);
}

void TIcon::Draw(TCanvas* canvas, const TRect& r) {
    if (!handle_) return;
    // Stretches the icon to the rectangle; DI_NORMAL combines image and mask, so transparent parts
    // keep what the canvas shows.
    DrawIconEx(canvas->Handle(), r.Left, r.Top, handle_, r.Width(), r.Height(), 0, nullptr, DI_NORMAL);
}
