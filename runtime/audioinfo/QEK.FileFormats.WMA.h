#pragma once
// Windows Media Audio files: the header objects of the Advanced Systems Format. The parser reads
// the file and stream properties, the Content Description, the Extended Content Description and,
// inside the Header Extension, the Metadata Library's picture into one tag; the builder makes a
// new header object with new description objects and puts it in place of the old one (the data
// packets move only when its size changes, and then through a new file).
//
// A save changes only what was edited: attributes and Metadata Library records go back as they
// were read (name, type, value, order, empty ones too) unless the user edited what they stand
// for; an edited value takes its attribute's place, name and type (a number stays a number, the
// zero-based WM/Track stays zero-based), values that had no attribute are added, and the
// Content Description is rebuilt only when one of its texts was edited. A header nobody edited
// is not rewritten. String attributes the record has no field for are custom fields (UTF-8, so
// their text survives whole). Several attributes of one name show joined by "; ". Of several
// pictures the front cover is the album art, else the first. Without an SDK version attribute
// the duration is the header's play duration less the preroll.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

class TQEKTagsContainerWMA;
class TQEKByteView;

class TQEKTagWMA : public TQEKTag {
    ZOLV_CLASS(TQEKTagWMA, TQEKTag)
public:
    TQEKTagWMA();

    // What an attribute (or Metadata Library record) read stands for.
    enum class TRole : Byte {
        Text, // Index: the record's text
        TrackNumber,
        TrackZero, // WM/Track, counted from 0
        BPM,
        Mark,
        AlbumGain,
        AlbumPeak,
        TrackGain,
        TrackPeak,
        GenreID,
        Picture, // Index 1 for the album art
        Custom,
        Other, // kept as it is (the SDK version, an embedded ID3 tag, other types)
    };
    struct TAttribute {
        UnicodeString Name;
        Word Type = 0;
        RawByteString Whole; // as stored
        RawByteString Value;
        TRole Role = TRole::Other;
        Integer Index = -1;
    };
    // The Extended Content Description's attributes and the Metadata Library's records as read,
    // and the Content Description object (empty: none).
    std::vector<TAttribute> ContentEx, Library;
    RawByteString ContentDescription;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;

private:
    // The custom fields as read.
    std::shared_ptr<const TNUQFileInfoCustomFields> customAsRead_;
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
    // True when the picture became the album art.
    bool ReadFieldPicture(std::string_view value, bool shortLength);
    // What the attribute stands for; index is the record's text of a text.
    TQEKTagWMA::TRole SetField(const UnicodeString& name, const UnicodeString& value, Word type,
                               Integer& index);
    TQEKTagWMA::TRole SetFieldRaw(const UnicodeString& name, std::string_view value);
    // The attribute just read goes into the list; a picture that became the art is the only one.
    void Keep(std::vector<TQEKTagWMA::TAttribute>& list, TQEKTagWMA::TAttribute a);

    bool haveAudioStream_ = false;
    // Set once a picture was taken as the album art, and once that picture is the front cover.
    bool haveArt_ = false;
    bool artIsFront_ = false;
    // The values read for each text, and the two track attributes.
    std::array<std::vector<UnicodeString>, NUQFileInfoStringCount> texts_;
    UnicodeString trackNumber_, trackZero_;
    bool lastPictureIsArt_ = false;
    std::vector<RawByteString> embedded_;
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
    // The attributes as read, each edited value in the place of the one it was read from, then
    // the values that had none.
    RawByteString BuildSectionContentDescriptionEx();
    // The records as read (edited values in place), then what the Extended Content Description
    // cannot hold: long texts and a large picture.
    RawByteString BuildSectionMetaDataLibraryObject();
    // The Header Extension with its Metadata Library rebuilt (a new one when something needs one
    // and the file has none).
    RawByteString RebuildExtensions(std::string_view oldBody);
    static void WriteFieldString(RawByteString& out, const UnicodeString& text);
    // A picture or a text that only the Metadata Library holds.
    bool NeedsLibrary() const;
    // The picture value: type, size, MIME type, empty description, image.
    RawByteString PictureValue(bool& present, Byte type = 3) const;

    bool pictureInContentEx_ = false;
    bool pictureInLibrary_ = false;
    // Values the Extended Content Description could not hold (too long), for the library.
    std::vector<std::pair<UnicodeString, UnicodeString>> overflow_;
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
    // The preroll (ms), the data packets' size (0 when it varies), and the length up to the last
    // whole packet of a file cut short (-1 for a whole file).
    Int64 Preroll = 0;
    Cardinal PacketSize = 0;
    Int64 CutDuration = -1;

private:
    // Duration and bitrate from the header values, as the SDK versions wrote them.
    void InternalCheckInfo();
    void ReadCutDuration(TStream* stream);

    TQEKTagWMA* tag_;
};
