/*
 * Wraps the imaging layer's picture as a drawable object and uses it to rescale stored pictures.
 * Constructing from a source and loading both end in ImageChanged, which notes the format the
 * picture came in. Resize hands that format back to SaveToStream, so a picture keeps its encoding.
 * image_ is not null after construction: a missing picture is an empty image, which Draw and
 * SaveToStream turn away.
 */
#include "runtime/audioinfo/NUQ.Images.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/audioinfo/QEK.ByteView.h"

#include <cstring>

ZOLV_CLASS_IMPL(TNUQImage)

namespace {

// The imaging layer decodes no side above this, so a resize target beyond it cannot be made.
constexpr Integer MaxDecodedSide = 16384;

// Indexed by TNUQImageFormat, so the order must follow that enum. The first entry only fills the
// place of ifUnknown, which SaveToStream refuses before indexing.
const TVUXGdiplusImageFormat GdiplusFormats[] = {gpifBMP, gpifBMP, gpifGIF, gpifJPEG, gpifPNG};

// A bitmap resource is a BMP file without its 14-byte file header; the imaging layer reads files,
// so the header is put back, with the pixel offset worked out from the info header.
std::unique_ptr<TVUXGdiplusImage> LoadBitmapResource(HINSTANCE instance, const UnicodeString& name) {
    auto image = std::make_unique<TVUXGdiplusImage>();
    try {
        TResourceStream rs(instance, name, RT_BITMAP);
        const Int64 size = rs.Size();
        if (size < 12) return image;
        std::string bytes(std::size_t(size), '\0');
        rs.ReadBuffer(bytes.data(), size);
        TQEKByteView v(bytes);
        Cardinal infoSize = 0;
        if (!v.LE32(infoSize) || infoSize < 12 || infoSize > size) return image;
        Cardinal bits = 0, compression = 0, used = 0;
        Int64 colors = 0;
        if (infoSize == 12) {
            // This short header keeps its bit count at offset 10 and has palette entries of 3
            // bytes; the longer ones keep it at 14 and use 4.
            if (!v.Seek(10) || !v.LE16(bits)) return image;
            colors = bits <= 8 ? Int64(1) << bits : 0;
            colors *= 3;
        } else {
            if (infoSize < 40 || !v.Seek(14) || !v.LE16(bits) || !v.LE32(compression) || !v.Seek(32) ||
                !v.LE32(used))
                return image;
            // A used count of 0 means the full palette of the depth: 256 entries at 8 bits, none
            // above 8.
            colors = used != 0 ? Int64(used) : (bits <= 8 ? Int64(1) << bits : 0);
            // BI_BITFIELDS masks follow a plain info header.
            if (compression == 3 && infoSize == 40) colors += 3;
            // The three masks are 4 bytes each, like palette entries, so counting them as colours
            // gives the right 12 bytes.
            colors *= 4;
        }
        // A 40-byte info header with 256 colours puts the pixels at 14 + 40 + 1024 = 1078.
        const Int64 offset = 14 + infoSize + colors;
        if (colors > size) return image;
        TMemoryStream file;
        // The 12 zero bytes hold the places of the file size, the reserved fields and the pixel
        // offset; the loop below fills the first and the last, low byte first.
        const std::string header = "BM" + std::string(12, '\0');
        file.WriteBuffer(header.data(), Int64(header.size()));
        file.WriteBuffer(bytes.data(), size);
        Byte* p = static_cast<Byte*>(file.Memory());
        const std::uint32_t total = std::uint32_t(size + 14), pixels = std::uint32_t(offset);
        for (int i = 0; i < 4; ++i) {
            p[2 + i] = Byte(total >> (8 * i));
            p[10 + i] = Byte(pixels >> (8 * i));
        }
        image->LoadFromStream(file);
    } catch (const Exception&) {
        // A missing or unreadable resource gives the empty image, as an undecodable picture does.
    }
    return image;
}

} // namespace

TNUQImageFormat NUQImageFormatFromGdiplus(TVUXGdiplusImageFormat format) {
    switch (format) {
    case gpifBMP:
        return ifBMP;
    case gpifPNG:
        return ifPNG;
    case gpifGIF:
        return ifGIF;
    case gpifJPEG:
        return ifJPG;
    default:
        return ifUnknown;
    }
}

// ---- TNUQImage ----

TNUQImage::TNUQImage() : image_(std::make_unique<TVUXGdiplusImage>()) {}

TNUQImage::TNUQImage(const TVUXBitmap& bitmap) : image_(std::make_unique<TVUXGdiplusImage>(bitmap, false)) {
    ImageChanged();
}

TNUQImage::TNUQImage(const UnicodeString& fileName) : image_(std::make_unique<TVUXGdiplusImage>(fileName)) {
    ImageChanged();
}

TNUQImage::TNUQImage(TStream* stream) : image_(std::make_unique<TVUXGdiplusImage>()) {
    if (stream) image_->LoadFromStream(*stream);
    ImageChanged();
}

TNUQImage::TNUQImage(HINSTANCE instance, const UnicodeString& resourceName)
    : image_(LoadBitmapResource(instance, resourceName)) {
    ImageChanged();
}

// A null argument becomes an empty image, because the other methods use image_ without a check.
TNUQImage::TNUQImage(std::unique_ptr<TVUXGdiplusImage> image)
    : image_(image ? std::move(image) : std::make_unique<TVUXGdiplusImage>()) {
    ImageChanged();
}

TNUQImage::~TNUQImage() = default;

void TNUQImage::ImageChanged() {
    TVUXGdiplusImageFormat gp;
    // Noted before the conversion below, so format_ stays ifJPG whatever the converted bitmap
    // reports.
    format_ = image_->GetFormat(gp) ? NUQImageFormatFromGdiplus(gp) : ifUnknown;
    // A decoded JPEG still reads from its source data; a bitmap copy stands alone.
    if (format_ == ifJPG) image_->ConvertToBitmap();
}

ComPtr<INUQImage> TNUQImage::Clone() {
    auto* copy = new TNUQImage(image_->Clone());
    // The constructor has worked out a format from the cloned image. The source's own replaces it,
    // so a JPEG already turned into a bitmap still counts as one.
    copy->format_ = format_;
    return ComPtr<INUQImage>(copy);
}

void TNUQImage::Draw(HDC dc, const TRect& r, TVUXFitMode fitMode, TVUXStretchMode stretchMode,
                     TVUXGdiplusInterpolationMode interpolation) {
    if (image_->GetIsEmpty() || !dc) return;
    image_->InterpolationMode = Byte(interpolation);
    // The clip to r lives between SaveDC and RestoreDC: anything of the target outside r stays
    // undrawn, and the caller gets its own clip back.
    const Integer saved = SaveDC(dc);
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
    const TRect target = acFitRect(r, image_->GetWidth(), image_->GetHeight(), fitMode, true);
    image_->Draw(dc, target, 255, stretchMode == smTile);
    RestoreDC(dc, saved);
}

bool TNUQImage::LoadFromStream(TStream* stream) {
    if (!stream) return false;
    // A picture that does not decode leaves the image as it was.
    auto loaded = std::make_unique<TVUXGdiplusImage>();
    if (!loaded->LoadFromStream(*stream)) return false;
    image_ = std::move(loaded);
    // Must follow the swap, or format_ would still tell of the old picture.
    ImageChanged();
    return true;
}

bool TNUQImage::SaveToStream(TStream* stream, TNUQImageFormat format) {
    if (!stream || format == ifUnknown || image_->GetIsEmpty()) return false;
    return image_->SaveToStream(*stream, GdiplusFormats[format]);
}

TSize TNUQImage::GetSize() {
    return TSize(image_->GetWidth(), image_->GetHeight());
}

// The interpolation mode is changed for the resize alone and then put back. format_ is not
// touched, so GetFormat still names the format the picture came in.
void TNUQImage::SetSize(const TSize& size) {
    const Byte saved = image_->InterpolationMode;
    image_->InterpolationMode = Byte(InterpolationModeHighQualityBicubic);
    image_->Resize(size.cx, size.cy);
    image_->InterpolationMode = saved;
}

// ---- TNUQImageContainerHelper ----

void TNUQImageContainerHelper::Resize(INUQImageContainer* container, Integer numerator, Integer denominator) {
    if (!container) return;
    TMemoryStream* data = container->GetData();
    ComPtr<TNUQImage> image(new TNUQImage(data));
    const TNUQImageFormat format = image->GetFormat();
    if (format == ifUnknown) return;
    const TSize size = acSizeScale(image->GetSize(), numerator, denominator);
    // Doubling 10000 x 5000 would give a width of 20000, above 16384, so that picture keeps its
    // size.
    if (size.cx <= 0 || size.cy <= 0 || size.cx > MaxDecodedSide || size.cy > MaxDecodedSide) return;
    image->SetSize(size);
    // Encoded into a stream of its own, so a failed save leaves the container's bytes as they
    // were.
    TMemoryStream encoded;
    if (!image->SaveToStream(&encoded, format)) return;
    data->SetPosition(0);
    data->CopyFrom(&encoded, 0);
    // Cuts off what a longer old picture would leave behind the new one. For a container made from
    // a file only the copy in memory changes.
    data->SetSize(encoded.Size());
    data->SetPosition(0);
}
