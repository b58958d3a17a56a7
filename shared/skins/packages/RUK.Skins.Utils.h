#pragma once
// Helpers of the skin packages: the word scramble of package blocks, the family name of a
// TrueType font, and picture conversions between skin pictures and PNG files.
//
// Threading: stateless.

#include "platform/rtl/Streams.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.SkinImage.h"

#include <cstddef>
#include <vector>

// Every whole 32-bit little-endian word of the block, from its start, xor the key; a trailing
// 1 to 3 bytes stay. Its own inverse.
void Crypt(void* buffer, std::size_t size, Cardinal key);

// Reading packages (outside input). The rest of the stream, at most maxPacked bytes, as one
// block, unscrambled with the key when one is given, inflated to at most maxContent bytes;
// EInvalidPointer "SkinDataUnpack" when it inflates to nothing.
TBytes rukSkinUnpackContent(TStream* stream, const Cardinal* key, Int64 maxPacked, Int64 maxContent);
// ERUKException for a name rukIsValidSkinFileName refuses.
void rukSkinCheckFileName(const UnicodeString& name);

// The family name (platform 3, name 1; US English first, else the last such record) of the
// TrueType font that starts at the stream's position, which is kept. False when there is none
// or the font is damaged.
bool GetTrueTypeFontName(TStream* stream, UnicodeString& name);

class TRUKSkinHelper {
public:
    TRUKSkinHelper() = delete;
    // PNG files, replaced atomically; the alpha channel is kept when the picture has one.
    static bool BmpToPng(const UnicodeString& fileName, const TVUXBitmap& bitmap);
    static bool BmpToPng(const UnicodeString& fileName, TStream& bitmapStream);
    static bool VdImgToPng(const UnicodeString& fileName, TVUXSkinImage& image);
    // 32 bits per pixel, straight alpha; false (the target emptied) when the file is no picture.
    static bool PngToBmp(const UnicodeString& fileName, TVUXBitmap& bitmap);
    static bool PngToVdImg(const UnicodeString& fileName, TVUXSkinImage& image);
};
