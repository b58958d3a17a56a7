#pragma once
// Native FLAC files: the stream properties from STREAMINFO and the metadata blocks, with the
// Vorbis comments, the pictures and a cue sheet seen through one tag (TQEKTagFLAC). An ID3v2 tag
// in front of "fLaC" is skipped and kept.
//
// A save rebuilds the metadata area with the blocks in the order they were read: STREAMINFO,
// every other block as read (SEEKTABLE, APPLICATION, CUESHEET, unknown types, a second comment
// block after the first, which stays the file's tag), the PICTURE blocks where the first of them
// stood (the album art's replaced when it was edited), the comments in their place, and one
// PADDING block last.
// The padding takes up what the old area leaves, so the audio stays where it is whenever the
// new blocks fit; otherwise the area gets 4096 bytes of padding and the file is written anew
// (see QEK.Core.Saving.h). A binary CUESHEET block stays a block; when the comments hold no cue
// sheet it is also rendered as cue-sheet text, which goes into the comments only once edited.
// A file whose block list does not hold together is not saved (EQEKDamagedFile): rebuilding it
// would put the damage behind a new last block, in front of the audio.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Tags.VorbisComments.h"

#include <array>
#include <vector>

class TQEKTagFLAC : public TQEKTagVorbisComments {
    ZOLV_CLASS(TQEKTagFLAC, TQEKTagVorbisComments)
public:
    RawByteString GetDefaultVendor() const override { return "reference libFLAC 1.1.0 20030126"; }
    void ReadField(const RawByteString& name, const RawByteString& value) override;
    void WriteField(TStream* stream, const RawByteString& name, Integer& count,
                    const RawByteString& value) override;
};

// The first 42 bytes of a FLAC stream: "fLaC", the first block header, STREAMINFO.
struct TFlacHeader {
    std::array<Byte, 42> Bytes{};

    bool IsValid() const;
    Cardinal SampleRate() const;
    Integer Channels() const;
    Integer BitDepth() const;
    Int64 NumSamples() const;
    bool IsLastBlock() const { return (Bytes[4] & 0x80) != 0; }
};

enum TFlacBlockType : Byte {
    fbtStreamInfo = 0,
    fbtPadding = 1,
    fbtApplication = 2,
    fbtSeekTable = 3,
    fbtVorbisComment = 4,
    fbtCueSheet = 5,
    fbtPicture = 6,
};

// A metadata block kept as read: its 4-byte header and its body.
struct TFlacMetaBlock {
    std::array<Byte, 4> Header{};
    RawByteString Body;

    Byte Type() const { return Header[0] & 0x7F; }
};

// A CUESHEET block as cue-sheet text (FILE, TRACK, ISRC and INDEX lines; times in frames of 1/75 s
// at the sample rate); empty when the block is damaged or the rate is 0.
UnicodeString FlacCueSheetToText(std::string_view block, Cardinal sampleRate, const UnicodeString& fileName);

class TQEKTagsContainerFLAC : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerFLAC, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerFLAC";

    TQEKTagsContainerFLAC();
    ~TQEKTagsContainerFLAC() override;

    bool DataRead(TStream* stream) override;
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes();
    static UnicodeString ClassSupportsExts() { return u"*.flac;*.fla;"; }

    void AddMetaDataOther(const std::array<Byte, 4>& header, TStream* stream, Integer length);
    void ClearMetaBlockOther() { OtherBlocks.clear(); }
    // Stream properties from the header and the audio's place.
    void ReadAudioDataInfo(TStream* stream);
    // The new metadata area (from "fLaC" to the audio) for the comment block, with padding to
    // fill `room` bytes when it fits.
    std::unique_ptr<TMemoryStream> Rebuild(TStream* stream, const RawByteString& commentBlock, Int64 room);

    TQEKTagFLAC* Tag() const { return tag_; }

    // The blocks after STREAMINFO in the order read: one of OtherBlocks, the pictures (where the
    // first picture block stood), the comments.
    struct TBlockPlace {
        enum TKind : Byte { Other, Pictures, Comments } Kind;
        Integer Index; // into OtherBlocks
    };
    std::vector<TBlockPlace> BlockOrder;

    // Where "fLaC" starts (after an ID3v2 tag) and the first audio frame.
    Int64 FlacStart = 0;
    Int64 AudioStart = 0;
    TFlacHeader Header;
    std::vector<TFlacMetaBlock> OtherBlocks;
    // The first PADDING block: its length, index and last-block bit; more than one were read.
    Integer PaddingSize = 0;
    Integer PaddingIndex = -1;
    bool PaddingIsLast = false;
    bool HasExtraPadding = false;
    Integer CommentsIndex = -1;
    // The CueSheet text rendered from a CUESHEET block, empty without one.
    UnicodeString BlockCueSheet;
    // The block walk ended at a block marked last, every block whole.
    bool BlocksComplete = false;

    // Raises EQEKDamagedFile when the metadata area a save rebuilds does not check out: the
    // walk did not end at a last block, or no audio frame follows the blocks.
    void CheckBlocks(TStream* stream) const;

private:
    TQEKTagFLAC* tag_;
};
