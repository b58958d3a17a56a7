#pragma once
// Album art as bytes: the encoded picture a tag or file holds (TNUQImageContainer), and the
// format helper that recognises BMP, GIF, JPEG and PNG by their first bytes and reads the
// dimensions of BMP, JPEG and PNG from the header without decoding. Tag and file readers need
// only this; decoding and drawing (TNUQImage) live in NUQ.Images.h.
//
// Pictures come from tags and files, so from outside: header readers never raise and never read
// past the stream, a claimed size beyond NUQImageMaxSide fails.
//
// Threading: a container may be made and read on any thread (tag readers run as tasks) and is
// handed over, not shared while written.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

enum TNUQImageFormat { ifUnknown, ifBMP, ifGIF, ifJPG, ifPNG };

// The largest width or height a header may claim; a larger one is taken as damage.
constexpr Integer NUQImageMaxSide = 65535;

// ".bmp", ".gif", ".jpg", ".png"; empty for ifUnknown.
UnicodeString NUQImageFormatGetExt(TNUQImageFormat format);
// "image/bmp", "image/gif", "image/jpeg", "image/png"; empty for ifUnknown.
UnicodeString NUQImageFormatGetClass(TNUQImageFormat format);

// One row of the lookup table by MIME type or extension.
struct TNUQImageFormatInfo {
    const char16_t* MimeType;
    const char16_t* Ext;
    const char16_t* DialogFilter;
};
extern const TNUQImageFormatInfo NUQImageFormatInfo[4];

struct INUQImageContainer : IUnknown {
    ZOLV_INTERFACE(INUQImageContainer, "{4E555149-4D47-4301-8E2A-3C6B1D5F0A11}")
    // The encoded picture.
    virtual TMemoryStream* GetData() = 0;
    virtual void* GetDataPtr() = 0;
    virtual Int64 GetDataSize() = 0;
    // The sniffed format and the header's dimensions (0 x 0 when they cannot be read).
    virtual TNUQImageFormat GetInfo(TSize& size) = 0;
};

class TNUQImageContainer : public TInterfacedObject, public INUQImageContainer {
    ZOLV_CLASS(TNUQImageContainer, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, INUQImageContainer)
public:
    TNUQImageContainer();
    // The whole stream, from position 0.
    explicit TNUQImageContainer(TStream* stream);
    // count bytes from the current position; a count beyond the end takes what is left.
    TNUQImageContainer(TStream* stream, Int64 count);
    // The whole file; raises EFOpenError when it cannot be opened.
    explicit TNUQImageContainer(const UnicodeString& fileName);
    ~TNUQImageContainer() override;

    TMemoryStream* GetData() override { return &data_; }
    void* GetDataPtr() override { return data_.Memory(); }
    Int64 GetDataSize() override { return data_.Size(); }
    TNUQImageFormat GetInfo(TSize& size) override;

private:
    TMemoryStream data_;
};

class TNUQImageContainerHelper {
public:
    TNUQImageContainerHelper() = delete;
    // Both present, the same size and the same bytes.
    static bool Compare(INUQImageContainer* a, INUQImageContainer* b);
    // Scales both sides by numerator / denominator (MulDiv rounding) and re-encodes the picture
    // in its own format into the same container. Nothing changes for a nil container, a picture
    // that does not decode, or a result that is empty or larger than the imaging layer takes.
    // It decodes, so it is defined with the drawing in NUQ.Images.cpp.
    static void Resize(INUQImageContainer* container, Integer numerator, Integer denominator);
};

// What a picture's header says: its size, bits per pixel and the colours of its palette (0
// without one).
struct TNUQPictureInfo {
    TSize Size;
    Cardinal Depth = 0;
    Cardinal Colours = 0;
};

class TNUQImageFormatHelper {
public:
    TNUQImageFormatHelper() = delete;

    // By the first four bytes; fewer give ifUnknown.
    static TNUQImageFormat GetFormat(const void* data, Int64 length);
    // Reads four bytes at the current position and restores it.
    static TNUQImageFormat GetFormat(TStream* stream);
    static TNUQImageFormat GetFormat(INUQImageContainer* container);

    // From the header, restoring the stream position; BMP, JPEG and PNG only. A top-down BMP
    // keeps its negative height. False for damage, GIF, unknown formats and absurd sizes.
    static bool GetImageDimensions(TStream* stream, TNUQImageFormat format, TSize& size);
    static bool GetImageDimensions(TStream* stream, TSize& size);
    // The header's size, depth and palette (BMP, GIF, JPEG, PNG), restoring the stream position;
    // false for damage and other formats. The block form reads at most its first megabyte.
    static bool GetPictureInfo(TStream* stream, TNUQImageFormat format, TNUQPictureInfo& info);
    static bool GetPictureInfo(const void* data, Int64 length, TNUQPictureInfo& info);

    static UnicodeString GetExt(TNUQImageFormat format) { return NUQImageFormatGetExt(format); }
    // The MIME type of an extension in the lookup table (case ignored); empty when not there.
    static UnicodeString GetImageClass(const UnicodeString& ext);
    static UnicodeString GetImageClass(TStream* stream);
    static UnicodeString GetImageClass(INUQImageContainer* container);
    // The first row of that MIME type (case ignored).
    static bool GetDialogFilter(const UnicodeString& mimeType, UnicodeString& filter, UnicodeString& ext);
};
