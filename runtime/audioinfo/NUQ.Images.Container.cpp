/*
 * Recognises a picture by its first bytes and walks its header for size, depth and palette,
 * leaving the pixels undecoded. The stream form of GetPictureInfo is the centre: it picks a parser
 * by format, turns exceptions into false and puts the stream back where it was, while
 * GetImageDimensions and a container's GetInfo narrow its result. The parsers read forward from
 * the current position, so the caller must stand at the picture's first byte. Containers copy
 * their bytes on construction and do not keep the source stream.
 */
#include "runtime/audioinfo/NUQ.Images.Container.h"

#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TNUQImageContainer)

const TNUQImageFormatInfo NUQImageFormatInfo[4] = {
    {u"image/jpeg", u".jpg", u"Jpeg Image (*.jpg)|*.jpg;"},
    {u"image/jpeg", u".jpeg", u"Jpeg Image (*.jpg)|*.jpg;"},
    {u"image/bmp", u".bmp", u"Bitmap Image (*.bmp)|*.bmp;"},
    {u"image/png", u".png", u"PNG Image (*.png)|*.png;"},
};

namespace {

// Exact reads that answer false instead of raising.
bool ReadExact(TStream* s, void* buffer, Int64 count) {
    // A short read and a -1 both differ from count and so fail, but bytes that did arrive are
    // already consumed.
    return s->Read(buffer, count) == count;
}
bool ReadBE16(TStream* s, Integer& v) {
    Byte b[2];
    if (!ReadExact(s, b, 2)) return false;
    v = (Integer(b[0]) << 8) | b[1];
    return true;
}
bool ReadBE32(TStream* s, Int64& v) {
    Byte b[4];
    if (!ReadExact(s, b, 4)) return false;
    v = (Int64(b[0]) << 24) | (Int64(b[1]) << 16) | (Int64(b[2]) << 8) | b[3];
    return true;
}
// The bytes are joined unsigned and then reinterpreted: FE FF FF FF gives -2 when signed and
// 4294967294 when not.
bool ReadLE32(TStream* s, Int64& v, bool isSigned) {
    Byte b[4];
    if (!ReadExact(s, b, 4)) return false;
    const std::uint32_t u = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                            (std::uint32_t(b[3]) << 24);
    v = isSigned ? Int64(std::int32_t(u)) : Int64(u);
    return true;
}

bool SideIsSane(Int64 v) {
    return v > 0 && v <= NUQImageMaxSide;
}

// Any info header size but 12 is read with 32-bit sides. The bit count is optional: when the data
// ends behind the sides the answer is still true, with Depth and Colours 0.
bool BmpDimensions(TStream* s, TNUQPictureInfo& info) {
    Byte header[14];
    if (!ReadExact(s, header, sizeof header) || header[0] != 'B' || header[1] != 'M') return false;
    Int64 infoSize = 0;
    if (!ReadLE32(s, infoSize, false)) return false;
    // Held in 64 bits, so that negating the lowest 32-bit height in the check below cannot
    // overflow.
    Int64 w = 0, h = 0;
    Integer bits = 0;
    if (infoSize == 12) {
        // Width, height, planes and bits, 16 bits each.
        Byte b[8];
        if (!ReadExact(s, b, 4)) return false;
        w = b[0] | (b[1] << 8);
        h = b[2] | (b[3] << 8);
        if (ReadExact(s, b + 4, 4)) bits = b[6] | (b[7] << 8);
    } else if (!ReadLE32(s, w, true) || !ReadLE32(s, h, true)) {
        return false;
    } else {
        Byte planesAndBits[4];
        if (ReadExact(s, planesAndBits, 4)) bits = planesAndBits[2] | (planesAndBits[3] << 8);
    }
    // A top-down bitmap stores its height negated.
    if (!SideIsSane(w) || !SideIsSane(h < 0 ? -h : h)) return false;
    info.Size = TSize(Integer(w), Integer(h));
    info.Depth = Cardinal(bits);
    // Depths of 1 to 8 bits count as having a full palette: 4 bits give 16 colours, 24 bits give
    // 0.
    info.Colours = bits > 0 && bits <= 8 ? Cardinal(1) << bits : 0;
    return true;
}

// C4, C8 and CC lie in the same range but mark Huffman tables, a reserved extension and arithmetic
// conditioning, so they carry no picture size.
bool IsStartOfFrame(Byte m) {
    return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
           (m >= 0xCD && m <= 0xCF);
}

bool JpegDimensions(TStream* s, TNUQPictureInfo& info) {
    // Every segment moves the stream forward, so the walk ends at the end of the data.
    for (;;) {
        // Each pass must begin on an FF; any other byte means the walk has lost its place, and it
        // gives up.
        Byte b[2];
        if (!ReadExact(s, b, 2) || b[0] != 0xFF) return false;
        Byte marker = b[1];
        // Fill bytes: a marker may be preceded by any number of FF.
        while (marker == 0xFF)
            if (!ReadExact(s, &marker, 1)) return false;
        // At the end of the image or the start of a scan the search stops: coded data follows a
        // scan header, not a plain chain of segments.
        if (marker == 0xD9 || marker == 0xDA) return false;
        // Start of image stands alone, with no length field to read.
        if (marker == 0xD8) continue;
        Integer length = 0;
        if (!ReadBE16(s, length) || length < 2) return false;
        // The length counts its own two bytes, hence the minimum of 2. A segment that claims 16
        // has 14 left to skip.
        length -= 2;
        if (IsStartOfFrame(marker)) {
            // Sample precision, height, width, components.
            Byte frame[6];
            if (length < 6 || !ReadExact(s, frame, 6)) return false;
            const Integer h = (Integer(frame[1]) << 8) | frame[2];
            const Integer w = (Integer(frame[3]) << 8) | frame[4];
            if (!SideIsSane(w) || !SideIsSane(h)) return false;
            info.Size = TSize(w, h);
            // Bits per sample times components: 8 bits in 3 components give 24.
            info.Depth = Cardinal(frame[0]) * frame[5];
            info.Colours = 0;
            return true;
        }
        // A segment that claims to run past the end fails before the stream is moved.
        const Int64 next = s->Position() + length;
        if (next > s->Size()) return false;
        s->SetPosition(next);
    }
}

bool PngDimensions(TStream* s, TNUQPictureInfo& info) {
    static const Byte signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Byte head[16];
    // The 16 bytes are the signature, the first chunk's length, which is not checked, and its
    // type, which must be IHDR.
    if (!ReadExact(s, head, sizeof head) || std::memcmp(head, signature, 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    Int64 w = 0, h = 0;
    if (!ReadBE32(s, w) || !ReadBE32(s, h) || !SideIsSane(w) || !SideIsSane(h)) return false;
    info.Size = TSize(Integer(w), Integer(h));
    Byte depthAndType[2];
    // The sides are enough for a true answer; a short read from here on costs only the depth or
    // the palette size.
    if (!ReadExact(s, depthAndType, 2)) return true;
    // Bits per pixel by colour type (grey, RGB, palette of RGB, grey and alpha, RGB and alpha).
    const Cardinal bits = depthAndType[0];
    // Bits per sample times channels: 8-bit RGB with alpha gives 32.
    switch (depthAndType[1]) {
    case 0:
        info.Depth = bits;
        break;
    case 2:
        info.Depth = bits * 3;
        break;
    // Palette entries are 8-bit RGB, so the depth is 24 however few bits index them.
    case 3:
        info.Depth = 24;
        break;
    case 4:
        info.Depth = bits * 2;
        break;
    case 6:
        info.Depth = bits * 4;
        break;
    default:
        break;
    }
    // Behind the colour type stand compression, filter and interlace, one byte each, and the
    // chunk's 4-byte checksum. Skipping 3 + 4 lands on the next chunk's length.
    if (depthAndType[1] != 3) return true;
    // The palette's size: its chunk's length over three, behind the rest of IHDR.
    s->SetPosition(s->Position() + 3 + 4);
    // The cap bounds the search in a stream of many small chunks. When the loop ends without a
    // palette, Colours keeps its value and the answer is still true.
    for (int chunks = 0; chunks < 64; ++chunks) {
        Int64 length = 0;
        Byte type[4];
        if (!ReadBE32(s, length) || !ReadExact(s, type, 4)) break;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            // Three bytes an entry: a length of 768 gives 256 colours.
            info.Colours = Cardinal(length / 3);
            break;
        }
        // PLTE has to come before IDAT, so pixel data ends the search. The 4 added to the length
        // is the chunk's checksum.
        if (std::memcmp(type, "IDAT", 4) == 0 || s->Position() + length + 4 > s->Size()) break;
        s->SetPosition(s->Position() + length + 4);
    }
    return true;
}

bool GifDimensions(TStream* s, TNUQPictureInfo& info) {
    Byte head[11];
    // Only the three letters are compared, so the version behind them, 87a or 89a, makes no
    // difference.
    if (!ReadExact(s, head, sizeof head) || std::memcmp(head, "GIF", 3) != 0) return false;
    const Integer w = head[6] | (head[7] << 8), h = head[8] | (head[9] << 8);
    if (!SideIsSane(w) || !SideIsSane(h)) return false;
    info.Size = TSize(w, h);
    // A palette of RGB entries; its size from the screen descriptor.
    info.Depth = 24;
    // Bit 7 tells of a global palette, and the low three bits hold its exponent less one: 0xF7
    // gives 2 << 7, which is 256 colours.
    info.Colours = (head[10] & 0x80) ? Cardinal(2) << (head[10] & 7) : 0;
    return true;
}

} // namespace

UnicodeString NUQImageFormatGetExt(TNUQImageFormat format) {
    switch (format) {
    case ifBMP:
        return u".bmp";
    case ifGIF:
        return u".gif";
    case ifJPG:
        return u".jpg";
    case ifPNG:
        return u".png";
    default:
        return {};
    }
}

UnicodeString NUQImageFormatGetClass(TNUQImageFormat format) {
    switch (format) {
    case ifBMP:
        return u"image/bmp";
    case ifGIF:
        return u"image/gif";
    case ifJPG:
        return u"image/jpeg";
    case ifPNG:
        return u"image/png";
    default:
        return {};
    }
}

// ---- TNUQImageContainer ----

TNUQImageContainer::TNUQImageContainer() = default;

TNUQImageContainer::TNUQImageContainer(TStream* stream) {
    if (!stream) return;
    stream->SetPosition(0);
    data_.CopyFrom(stream, stream->Size());
    data_.SetPosition(0);
}

TNUQImageContainer::TNUQImageContainer(TStream* stream, Int64 count) {
    if (!stream) return;
    const Int64 left = stream->Size() - stream->Position();
    // A count of zero or less, or a stream already at its end, leaves the container empty.
    if (count > left) count = left;
    if (count > 0) data_.CopyFrom(stream, count);
    data_.SetPosition(0);
}

TNUQImageContainer::TNUQImageContainer(const UnicodeString& fileName) {
    TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
    data_.CopyFrom(&fs, fs.Size());
    data_.SetPosition(0);
}

TNUQImageContainer::~TNUQImageContainer() = default;

// Format and sides can fail apart: a GIF, or a PNG with a damaged header, still reports its format
// but with 0 x 0. The data is left at position 0.
TNUQImageFormat TNUQImageContainer::GetInfo(TSize& size) {
    size = TSize(0, 0);
    data_.SetPosition(0);
    const TNUQImageFormat format = TNUQImageFormatHelper::GetFormat(&data_);
    if (!TNUQImageFormatHelper::GetImageDimensions(&data_, format, size)) size = TSize(0, 0);
    return format;
}

// ---- TNUQImageContainerHelper ----

bool TNUQImageContainerHelper::Compare(INUQImageContainer* a, INUQImageContainer* b) {
    if (!a || !b) return false;
    if (a == b) return true;
    const Int64 n = a->GetDataSize();
    if (n != b->GetDataSize()) return false;
    // Two empty containers are equal without a memcmp, which must not be given a null pointer even
    // for no bytes.
    return n == 0 || std::memcmp(a->GetDataPtr(), b->GetDataPtr(), std::size_t(n)) == 0;
}

// ---- TNUQImageFormatHelper ----

TNUQImageFormat TNUQImageFormatHelper::GetFormat(const void* data, Int64 length) {
    if (!data || length < 4) return ifUnknown;
    const auto* b = static_cast<const Byte*>(data);
    if (b[0] == 'B' && b[1] == 'M') return ifBMP;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ifJPG;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return ifGIF;
    // The first byte is not looked at here. PngDimensions compares the whole signature, so ifPNG
    // alone does not promise a readable header.
    if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return ifPNG;
    return ifUnknown;
}

TNUQImageFormat TNUQImageFormatHelper::GetFormat(TStream* stream) {
    if (!stream) return ifUnknown;
    const Int64 position = stream->Position();
    Byte b[4];
    // Fewer than four bytes, or -1 from a failed read, make the block form answer ifUnknown before
    // it looks at b, which may be unfilled.
    const Int64 n = stream->Read(b, 4);
    stream->SetPosition(position);
    return GetFormat(b, n);
}

TNUQImageFormat TNUQImageFormatHelper::GetFormat(INUQImageContainer* container) {
    if (!container) return ifUnknown;
    return GetFormat(container->GetDataPtr(), container->GetDataSize());
}

// The parser fills a local record, so size is written only on success. GIF is turned away here
// although GetPictureInfo can read it.
bool TNUQImageFormatHelper::GetImageDimensions(TStream* stream, TNUQImageFormat format, TSize& size) {
    if (format == ifGIF) return false;
    TNUQPictureInfo info;
    if (!GetPictureInfo(stream, format, info)) return false;
    size = info.Size;
    return true;
}

// Use info only when the answer is true: a PNG's sides may already be stored when a later stream
// call raises and turns the answer to false.
bool TNUQImageFormatHelper::GetPictureInfo(TStream* stream, TNUQImageFormat format, TNUQPictureInfo& info) {
    if (!stream) return false;
    const Int64 position = stream->Position();
    bool ok = false;
    try {
        switch (format) {
        case ifBMP:
            ok = BmpDimensions(stream, info);
            break;
        case ifGIF:
            ok = GifDimensions(stream, info);
            break;
        case ifJPG:
            ok = JpegDimensions(stream, info);
            break;
        case ifPNG:
            ok = PngDimensions(stream, info);
            break;
        default:
            break;
        }
    } catch (const Exception&) {
        ok = false;
    }
    // Stands behind the try block, so a caught exception restores the position just as a normal
    // result does.
    stream->SetPosition(position);
    return ok;
}

// Parses a copy of at most 1048576 bytes, so a JPEG whose frame header lies beyond them fails.
bool TNUQImageFormatHelper::GetPictureInfo(const void* data, Int64 length, TNUQPictureInfo& info) {
    if (!data || length <= 0) return false;
    TMemoryStream m;
    m.WriteBuffer(data, std::min<Int64>(length, 1048576));
    m.SetPosition(0);
    return GetPictureInfo(&m, GetFormat(data, length), info);
}

bool TNUQImageFormatHelper::GetImageDimensions(TStream* stream, TSize& size) {
    return GetImageDimensions(stream, GetFormat(stream), size);
}

UnicodeString TNUQImageFormatHelper::GetImageClass(const UnicodeString& ext) {
    // The rows carry the leading dot, so ext must have it too.
    for (const auto& row : NUQImageFormatInfo)
        if (WideSameText(ext, row.Ext)) return row.MimeType;
    return {};
}

UnicodeString TNUQImageFormatHelper::GetImageClass(TStream* stream) {
    return NUQImageFormatGetClass(GetFormat(stream));
}

UnicodeString TNUQImageFormatHelper::GetImageClass(INUQImageContainer* container) {
    return NUQImageFormatGetClass(GetFormat(container));
}

bool TNUQImageFormatHelper::GetDialogFilter(const UnicodeString& mimeType, UnicodeString& filter,
                                            UnicodeString& ext) {
    // "image/jpeg" stands in two rows and the earlier one wins, giving ".jpg". Without a match
    // filter and ext are left as they were.
    for (const auto& row : NUQImageFormatInfo)
        if (WideSameText(mimeType, row.MimeType)) {
            filter = row.DialogFilter;
            ext = row.Ext;
            return true;
        }
    return false;
}
