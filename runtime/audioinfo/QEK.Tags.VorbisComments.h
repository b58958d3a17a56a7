#pragma once
// The Vorbis comment block (vendor string and NAME=value fields, the same in Ogg Vorbis, Ogg Opus
// and FLAC files) mapped onto the file-information record, and the FLAC picture block codec
// (METADATA_BLOCK_PICTURE) used inside comments as base64 text and in FLAC files as a block.
//
// What the record holds once is kept whole beside it: every value of a mapped field that
// repeats is written back as it was while the record's text is unchanged, and pictures other
// than the album art (more covers, pictures that do not decode) are written back as read. Every
// other field is a custom field and goes back with its value unchanged.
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

    // Base64 of a picture block, or of the bare image bytes (the old COVERART field), into the
    // album art; a picture that does not decode clears it.
    void DecodeMetaBlockPicture(const RawByteString& text);
    void DecodeMetaBlockPictureOld(const RawByteString& text);
    // A picture block (binary): the album art when it decodes, and the earlier art joins the
    // other pictures.
    void ReadPictureBlock(const RawByteString& block);

    // The picture blocks (binary) that are not the album art, in the order read.
    std::vector<RawByteString> OtherPictures;
    // The album art as a picture block: the block it was read from while the art is unchanged,
    // else a new front-cover block; empty without art.
    RawByteString GetAlbumArtBlock() const;
    // Whether Write puts pictures into the block (FLAC files keep them as blocks of their own).
    bool WritePictures = true;
    // Whether Write puts the CueSheet text into the block (not while a FLAC CUESHEET block holds
    // the same cue sheet).
    bool WriteCueSheet = true;

    virtual RawByteString GetDefaultVendor() const { return {}; }
    virtual void ReadField(const RawByteString& name, const RawByteString& value);
    // Appends NAME=value (the name upper-cased) and counts it; nothing for an empty value.
    virtual void WriteField(TStream* stream, const RawByteString& name, Integer& count,
                            const RawByteString& value);
    virtual void WriteGainFields(TStream* stream, Integer& count);

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
    // A mapped text field as read (its later value wins; every value is kept).
    void ReadText(Integer index, const RawByteString& value);
    // The values to write for a mapped text field.
    std::vector<RawByteString> TextValues(Integer index) const;

private:
    void WriteText(TStream* stream, const RawByteString& name, Integer index, Integer& count);

    std::array<std::vector<RawByteString>, NUQFileInfoStringCount> values_;
    std::array<UnicodeString, NUQFileInfoStringCount> readText_;
    RawByteString artBlock_;
    ComPtr<INUQImageContainer> artRead_;
};

// A picture block: front cover (type 3), the MIME type, no description, zero sizes, the data.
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
