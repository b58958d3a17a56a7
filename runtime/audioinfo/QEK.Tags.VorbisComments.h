#pragma once
// The Vorbis comment block (vendor string and NAME=value fields, the same in Ogg Vorbis, Ogg Opus
// and FLAC files) mapped onto the file-information record, and the FLAC picture block codec
// (METADATA_BLOCK_PICTURE) used inside comments as base64 text and in FLAC files as a block.
//
// Fields go back exactly as they were read (names, order, values, repeated fields) unless the
// user edited what they stand for: an edited value replaces the fields it was read from where
// they stood, and only values that had no field yet are added at the end. Several values of one
// field show as one text joined with "; "; an edited text of a field that may hold several is
// split there again, each value a field of its own. Of several pictures the front cover is the
// album art, else the first; the others go back as read.
//
// Input is hostile: every length is checked against what is left before it is used, a count
// cannot make the reader loop past the end, and a damaged block keeps the fields read before
// the damage.
//
// Threading: like every tag, one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <array>
#include <vector>

class TMemoryStream;

class TQEKTagVorbisComments : public TQEKTag {
    ZOLV_CLASS(TQEKTagVorbisComments, TQEKTag)
public:
    TQEKTagVorbisComments();
    // Reads at once.
    explicit TQEKTagVorbisComments(TStream* stream);

    // The vendor string as stored.
    RawByteString Vendor;

    // A block starting at the stream's position.
    void Read(TStream* stream);
    // The block at the stream's position (the vendor alone when marked for deletion).
    void Write(TStream* stream);
    // One length-prefixed item; false (and the stream at its end) when it does not fit.
    static bool ReadDataBlock(TStream* stream, RawByteString& data);

    // Base64 of a picture block, or of the bare image bytes (the old COVERART field), as one more
    // picture of the tag.
    void DecodeMetaBlockPicture(const RawByteString& text);
    void DecodeMetaBlockPictureOld(const RawByteString& text);
    // A picture block (binary), as one more picture (FLAC PICTURE blocks).
    void ReadPictureBlock(const RawByteString& block);
    // The same from the stream's position on: a large picture of a file stays in the file until
    // its bytes are wanted; only the block's head is read.
    void ReadPictureBlock(TStream* stream, Int64 length);
    // Ends a read: the album art is chosen among the pictures and the values are kept as read.
    // Read calls it; containers that add pictures or values of their own call it again.
    void ReadFinished();

    // The picture blocks to write as blocks of their own, in the order read: the album art's
    // block (a new one when the art was edited, in the place of the old one), every other
    // picture as read.
    std::vector<RawByteString> PictureBlocks() const;
    // Whether Write puts pictures into the block (FLAC files keep them as blocks of their own).
    bool WritePictures = true;
    // Whether Write adds a CueSheet field (not while a FLAC CUESHEET block holds the same cue
    // sheet).
    bool WriteCueSheet = true;

    virtual RawByteString GetDefaultVendor() const { return {}; }
    virtual void ReadField(const RawByteString& name, const RawByteString& value);
    // Appends NAME=value (the name upper-cased) and counts it; nothing for an empty value.
    virtual void WriteField(TStream* stream, const RawByteString& name, Integer& count,
                            const RawByteString& value);
    // The ReplayGain fields of values that had no field in the block.
    virtual void WriteGainFields(TStream* stream, Integer& count);

    // What a field read stands for.
    enum class TFieldKind : Byte {
        Text, // Index: the record's text
        TrackNumber,
        TrackTotal,
        DiskNumber,
        DiskTotal,
        BPM,
        Mark,
        AlbumGain,
        AlbumPeak,
        TrackGain,
        TrackPeak,
        R128TrackGain,
        R128AlbumGain,
        Picture, // Index: the picture
        Custom,
        Other, // an item without "=", kept as it is
    };
    struct TField {
        RawByteString Name;
        RawByteString Value;
        TFieldKind Kind = TFieldKind::Custom;
        Integer Index = -1;
    };
    const std::vector<TField>& Fields() const { return fields_; }

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
    // A field that feeds the record's text `index`.
    void ReadText(Integer index, const RawByteString& name, const RawByteString& value);
    // A field of another kind; its value was taken by the caller.
    void AddField(const RawByteString& name, const RawByteString& value, TFieldKind kind);
    // A gain field's value is as read (R128 gains shift with both gains in Opus files).
    virtual bool GainAsRead(TFieldKind kind) const;
    // The text a gain field that was edited gets (empty: the field goes).
    virtual RawByteString GainText(TFieldKind kind) const;
    bool HasField(TFieldKind kind) const;

private:
    struct TPicture {
        RawByteString Block; // a picture block, or the bare image of a COVERART field
        // Block holds the head of the picture block only; the image bytes that end it are Image's
        // (still in the file until they are wanted).
        bool ImageOutside = false;
        RawByteString WholeBlock() const;
        bool Bare = false;
        bool FromComments = false;
        ComPtr<INUQImageContainer> Image; // nil when it does not decode
        Cardinal Type = 0;
    };
    // What goes at each field's place, and what is added at the end.
    struct TPlan;
    void PlanTexts(TPlan& plan) const;
    void PlanNumbers(TPlan& plan, TFieldKind numberKind, TFieldKind totalKind, Integer index,
                     const char* numberName, const char* totalName) const;
    void PlanValue(TPlan& plan, TFieldKind kind, bool asRead, const RawByteString& text) const;
    void PlanPictures(TPlan& plan) const;
    void PlanCustom(TPlan& plan) const;
    RawByteString ArtBlock() const;
    void AddPicture(TPicture picture, const RawByteString& name, const RawByteString& value);

    std::vector<TField> fields_;
    std::vector<TPicture> pictures_;
    Integer art_ = -1;
    bool vendorRead_ = false;
};

// A picture block: front cover (type 3), the MIME type, no description, the picture's width,
// height, depth and palette colours as its header gives them (0 where it does not), the data.
// Nothing for a length of 0 or less.
void VorbisEncodeImageBlock(TStream* stream, const void* data, Integer length, const RawByteString& mime);
RawByteString VorbisEncodeImageBlock(INUQImageContainer* image);
// 0 for an empty stream, else MIME length + stream size + 32.
Integer VorbisImageBlockSize(TStream* image, const RawByteString& mime);
// A new memory stream with the base64 text of the image's picture block.
std::unique_ptr<TMemoryStream> VorbisEncodeImageBlockToMimeStream(INUQImageContainer* image);
// The picture of a block of `size` bytes at the stream's position; nil when it does not decode.
ComPtr<INUQImageContainer> VorbisDecodeImageBlock(TStream* stream, Int64 size);
ComPtr<INUQImageContainer> VorbisDecodeImageBlock(std::string_view block);
