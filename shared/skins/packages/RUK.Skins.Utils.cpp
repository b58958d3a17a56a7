/*
 * Skin package content is taken from the stream as one block, unscrambled in place and then
 * inflated, with a limit on both the packed and the unpacked size. A font's family name is found
 * by walking the big-endian tables of the TrueType file, after which the caller's stream position
 * is put back. Pictures travel between PNG files and skin images by way of a TVUXBitmap, so the
 * skin image conversions are thin layers over the bitmap ones.
 */
#include "shared/skins/packages/RUK.Skins.Utils.h"

#include "platform/gdi/GdiPlus.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/ZLib.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <cstring>

void Crypt(void* buffer, std::size_t size, Cardinal key) {
    Byte* p = static_cast<Byte*>(buffer);
    // Stops before a word that would run past the end: in a 10-byte block the words at 0 and 4
    // change, and bytes 8 and 9 stay. Building each word from single bytes gives the same result
    // on either byte order and needs no alignment.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const Cardinal word =
            Cardinal(p[i]) | Cardinal(p[i + 1]) << 8 | Cardinal(p[i + 2]) << 16 | Cardinal(p[i + 3]) << 24;
        const Cardinal x = word ^ key;
        p[i] = Byte(x);
        p[i + 1] = Byte(x >> 8);
        p[i + 2] = Byte(x >> 16);
        p[i + 3] = Byte(x >> 24);
    }
}

// ---- Reading packages

TBytes rukSkinUnpackContent(TStream* stream, const Cardinal* key, Int64 maxPacked, Int64 maxContent) {
    // Everything after the current position counts as packed data, so the block has to be the last
    // thing in the stream. Both size checks come before the allocation.
    const Int64 size = stream->Size() - stream->Position();
    if (size <= 0) throw EReadError();
    if (size > maxPacked) throw ERUKException(u"Skin package is too large");
    TBytes packed(static_cast<std::size_t>(size));
    StreamReadBuffer(stream, packed.data(), size);
    // The scramble lies over the compressed bytes, so it has to come off before they are inflated.
    if (key) Crypt(packed.data(), packed.size(), *key);
    TBytes content = ZDecompress(packed.data(), packed.size(), static_cast<std::size_t>(maxContent));
    if (content.empty()) throw EInvalidPointer(u"SkinDataUnpack");
    return content;
}

void rukSkinCheckFileName(const UnicodeString& name) {
    if (!rukIsValidSkinFileName(name)) throw ERUKException(u"Invalid file name in skin package");
}

// ---- TrueType names

namespace {

Word ReadWordBE(TStream* stream) {
    Byte b[2];
    StreamReadBuffer(stream, b, 2);
    return Word(b[0] << 8 | b[1]);
}

Cardinal ReadCardinalBE(TStream* stream) {
    Byte b[4];
    StreamReadBuffer(stream, b, 4);
    return Cardinal(b[0]) << 24 | Cardinal(b[1]) << 16 | Cardinal(b[2]) << 8 | b[3];
}

// The font starts where the stream stands; its offsets count from there.
bool ReadFontName(TStream* stream, UnicodeString& name) {
    const Int64 base = stream->Position();
    StreamSkip(stream, 4);
    const Word tables = ReadWordBE(stream);
    StreamSkip(stream, 6);
    Int64 tableOffset = -1;
    for (Word i = 0; i < tables && tableOffset < 0; ++i) {
        char tag[4];
        StreamReadBuffer(stream, tag, 4);
        StreamSkip(stream, 4);
        const Cardinal offset = ReadCardinalBE(stream);
        ReadCardinalBE(stream);
        if (std::memcmp(tag, "name", 4) == 0) tableOffset = offset;
    }
    if (tableOffset < 0) return false;

    stream->SetPosition(base + tableOffset);
    StreamSkip(stream, 2);
    const Word records = ReadWordBE(stream);
    const Word storage = ReadWordBE(stream);
    struct Record {
        Word encoding = 0, length = 0;
        Cardinal offset = 0;
    };
    bool found = false, english = false;
    Record chosen;
    for (Word i = 0; i < records; ++i) {
        Word w[6];
        for (Word& v : w)
            v = ReadWordBE(stream);
        // Records are still read after the US English one (language 1033), but none replaces it.
        // With German, English and French family names in that order, German is taken first,
        // English replaces it and French is skipped.
        if (w[0] != 3 || w[3] != 1 || english) continue;
        chosen = {w[1], w[4], Cardinal(w[5]) + storage};
        found = true;
        english = w[2] == 1033;
    }
    // Encodings 0 and 1 hold UTF-16 big-endian text, which is what the loop below reads, two bytes
    // per unit.
    if (!found || chosen.encoding > 1) return false;
    stream->SetPosition(base + tableOffset + chosen.offset);
    UnicodeString text(chosen.length / 2, u'\0');
    for (auto& c : text)
        c = static_cast<WideChar>(ReadWordBE(stream));
    name = text;
    return true;
}

} // namespace

bool GetTrueTypeFontName(TStream* stream, UnicodeString& name) {
    const Int64 position = stream->Position();
    bool result = false;
    try {
        // ReadFontName assigns the name only as its last step, so a false result leaves the
        // caller's string as it was.
        result = ReadFontName(stream, name);
    } catch (const Exception&) {
        // A damaged name table is no name.
        result = false;
    }
    stream->SetPosition(position);
    return result;
}

// ---- Pictures

bool TRUKSkinHelper::BmpToPng(const UnicodeString& fileName, const TVUXBitmap& bitmap) {
    if (bitmap.Empty()) return false;
    TVUXSkinImage probe;
    probe.LoadFromBitmap(bitmap);
    TVUXGdiplusImage image(bitmap, !probe.GetHasAlpha());
    return image.SaveToFile(fileName, gpifPNG);
}

bool TRUKSkinHelper::BmpToPng(const UnicodeString& fileName, TStream& bitmapStream) {
    TVUXBitmap bitmap;
    return bitmap.LoadFromStream(bitmapStream) && BmpToPng(fileName, bitmap);
}

bool TRUKSkinHelper::VdImgToPng(const UnicodeString& fileName, TVUXSkinImage& image) {
    TVUXBitmap bitmap;
    image.SaveToBitmap(bitmap);
    return BmpToPng(fileName, bitmap);
}

bool TRUKSkinHelper::PngToBmp(const UnicodeString& fileName, TVUXBitmap& bitmap) {
    // Emptied before anything can fail, so a false return leaves a 0 x 0 bitmap.
    bitmap.SetSize(0, 0);
    TVUXGdiplusImage image(fileName);
    if (image.GetIsEmpty() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return false;
    BitmapData data;
    GpRect all{0, 0, image.GetWidth(), image.GetHeight()};
    auto* handle = static_cast<GpBitmap*>(image.Handle());
    if (GdipBitmapLockBits(handle, &all, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok) return false;
    // Rows of the locked block lie Stride bytes apart, while colors holds them end to end, so they
    // are copied one at a time. A picture 3 pixels wide takes 12 bytes a row, and its row 2 starts
    // at colors[6].
    TRGBColors colors(static_cast<std::size_t>(data.Width) * data.Height);
    for (UINT y = 0; y < data.Height; ++y)
        std::memcpy(&colors[std::size_t(y) * data.Width],
                    static_cast<const Byte*>(data.Scan0) + y * data.Stride, std::size_t(data.Width) * 4);
    GdipBitmapUnlockBits(handle, &data);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(Integer(data.Width), Integer(data.Height));
    acSetBitmapBits(bitmap, colors);
    return true;
}

bool TRUKSkinHelper::PngToVdImg(const UnicodeString& fileName, TVUXSkinImage& image) {
    TVUXBitmap bitmap;
    if (!PngToBmp(fileName, bitmap)) {
        image.Clear();
        return false;
    }
    image.LoadFromBitmap(bitmap);
    return true;
}
