#pragma once
// Windows Media Audio files: the header objects of the Advanced Systems Format. The parser reads
// the file and stream properties, the Content Description, the Extended Content Description and,
// inside the Header Extension, the Metadata Library's picture into one tag; the builder makes a
// new header object with new description objects and puts it in place of the old one (the data
// packets move only when its size changes, and then through a new file).
//
// What the record cannot hold is kept: string attributes it has no field for become custom
// fields (UTF-8, so their text survives whole), and attributes of other types and Metadata
// Library records the reader does not use are written back as they were. Of several pictures
// the front cover is the album art, else the first. Without an SDK version attribute the
// duration is the header's play duration less the preroll.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <utility>
#include <vector>

class TQEKTagsContainerWMA;
class TQEKByteView;

class TQEKTagWMA : public TQEKTag {
    ZOLV_CLASS(TQEKTagWMA, TQEKTag)
public:
    TQEKTagWMA();

private:
    friend class TQEKTagWMAParser;
    friend class TQEKTagWMABuilder;
};

// mark x 25 - 25 as decimal (1 -> "0", 5 -> "100").
UnicodeString WmaEncodeRating(Integer mark);

// The 30-byte header object header at the start of the file.
struct TWMAHeader {
    Byte GUID[16] = {};
    UInt64 Size = 0;
    Cardinal Count = 0;
    Byte Reserved[2] = {};

    // The ASF header object's GUID and a size above 0.
    bool IsValid() const;
};

class TQEKTagWMACustomHelper {
public:
    TQEKTagWMACustomHelper(TStream* stream, TQEKTagsContainerWMA* container);
    virtual ~TQEKTagWMACustomHelper();

    // Reads the header object header and, when valid, runs the helper.
    template <class T> static bool Execute(TStream* stream, TQEKTagsContainerWMA* container) {
        T helper(stream, container);
        TQEKTagWMACustomHelper& base = helper;
        return base.ReadHeader() && base.DoExecute();
    }
    bool ReadHeader();
    TQEKTagWMA* GetTag() const;

protected:
    virtual bool DoExecute() = 0;
    // The header object's child objects (without its 30-byte header); empty when the file is
    // shorter than the header says.
    RawByteString ReadHeaderObjects();

    TWMAHeader header_;
    TQEKTagsContainerWMA* container_;
    TStream* stream_;
};

class TQEKTagWMAParser : public TQEKTagWMACustomHelper {
public:
    using TQEKTagWMACustomHelper::TQEKTagWMACustomHelper;

protected:
    bool DoExecute() override;

private:
    void ReadObjects(TQEKByteView& v);
    void ParseObject(const std::string_view& guid, TQEKByteView& body);
    void ParseFileProperties(TQEKByteView& v);
    void ParseStreamProperties(TQEKByteView& v);
    void ParseContentInfo(TQEKByteView& v);
    void ParseContentInfoEx(TQEKByteView& v);
    void ParseExtensions(TQEKByteView& v);
    void ParseMetaDataLibraryObject(TQEKByteView& v);
    // 1, 2, 4 (signed) or 8 bytes; raises Exception "Incorrect Field Size" for other sizes.
    static Int64 ReadFieldInteger(TQEKByteView& v, std::size_t size);
    // size div 2 UTF-16 units, an odd byte skipped, trimmed.
    static UnicodeString ReadFieldString(TQEKByteView& v, std::size_t size);
    void ReadFieldPicture(std::string_view value, bool shortLength);
    void SetField(const UnicodeString& name, const UnicodeString& value, Word type);
    void SetFieldRaw(const UnicodeString& name, std::string_view value);

    bool haveAudioStream_ = false;
    // Set once a picture was taken as the album art, and once that picture is the front cover.
    bool haveArt_ = false;
    bool artIsFront_ = false;
};

class TQEKTagWMABuilder : public TQEKTagWMACustomHelper {
public:
    using TQEKTagWMACustomHelper::TQEKTagWMACustomHelper;

    // The new header object, whole.
    RawByteString BuildHeaderData();

protected:
    bool DoExecute() override;

private:
    RawByteString BuildSectionContentDescription();
    // The attributes of the record, then the kept ones of the old object.
    RawByteString BuildSectionContentDescriptionEx(std::string_view oldBody);
    RawByteString BuildSectionMetaDataLibraryObject(std::string_view oldBody);
    // The Header Extension with its Metadata Library rebuilt (a new one when the picture needs
    // one and the file has none).
    RawByteString RebuildExtensions(std::string_view oldBody);
    static void WriteFieldString(RawByteString& out, const UnicodeString& text);
    // Texts (of the record's fields and the custom ones) too long for a 16-bit value length.
    std::vector<std::pair<UnicodeString, UnicodeString>> LongTexts() const;
    // A picture or a text that only the Metadata Library holds.
    bool NeedsLibrary() const;
    // The picture value: type, size, MIME type, empty description, image.
    RawByteString PictureValue(bool& present) const;

    bool pictureInContentEx_ = false;
};

class TQEKTagsContainerWMA : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerWMA, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerWMA";

    TQEKTagsContainerWMA();

    bool DataRead(TStream* stream) override;
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static UnicodeString ClassSupportsExts() { return u"*.wma;"; }

    TQEKTagWMA* Tag() const { return tag_; }

    // From the stream properties.
    Cardinal AverageBytesPerSecond = 0;
    // Bits per second, from the file properties.
    Cardinal MaximumBitrate = 0;
    // The "WMFSDKVERSION" attribute.
    UnicodeString SDKVersion;
    // The play duration of the file properties, in ms, less the preroll.
    Int64 HeaderDuration = 0;

private:
    // Duration and bitrate from the header values, as the SDK versions wrote them.
    void InternalCheckInfo();

    TQEKTagWMA* tag_;
};
