#pragma once
// The ID3v2 tag: reads versions 2.2, 2.3 and 2.4 from the start of a file or any offset of a
// stream, maps their frames onto the file-information record and keeps every frame it does not
// interpret as a custom field (named by its identifier, the frame content as data); writes the
// tag back with UTF-16 texts and padding: a version 2.4 tag as version 2.4 (its frames as they
// were read), any other as a conforming version 2.3 tag. Kept frames of version 2.2 are
// converted to their version 2.3 form or, when version 2.3 cannot hold them, dropped
// (QEK.Tags.ID3v2.Frames.h).
//
// Frames go back in the order read. A frame the record's value was read from goes back as read
// (flags and data: compressed, grouped or encrypted as it was) while the value is unchanged; an
// edited value takes the place of its first frame and keeps its language, descriptor, e-mail,
// play counter or picture type and description. Frames nothing here can read (encrypted ones)
// are kept as they stood. A second frame of a text is one more of its values ("; " between them
// in the record), several values of a text are one frame with its strings apart by terminators. Several
// comments, lyrics, links, ratings and pictures stand side by side: the record shows one of each (the comment
// without a descriptor, else the first; the last lyrics and rating; the first link; the front cover, else the
// first picture) and the others are kept.
//
// Threading: like every tag, one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TMemoryStream;

class TQEKTagID3v2 : public TQEKTag {
    ZOLV_CLASS(TQEKTagID3v2, TQEKTag)
public:
    TQEKTagID3v2();
    // Reads at once from offset 0.
    explicit TQEKTagID3v2(TStream* stream);

    // A tag whose header starts at offset; without a valid tag only Size changes (to 0).
    void ReadData(TStream* stream, Int64 offset);
    // A complete tag (header, frames, padding) into an empty stream. oldSize is the whole size of
    // the tag it replaces (0 for none): a new tag that fits into the old one takes all of its
    // space (unless that would leave more than a megabyte unused), so the audio stays where it
    // is; a tag that grows gets room to grow again.
    void BuildData(TStream* stream, Int64 oldSize, bool allowPadding);
    // Updates the tag where it was read (the start of the file for one read nowhere) in a file
    // being saved.
    void WriteData(TStream* stream, const TVUXProgressEvent& progress);
    // The old tag's bytes at `offset` (where the tag was read) become newData (null removes the
    // tag).
    void RebuildFile(TStream* stream, const TID3v2TagInfo& oldHeader, TMemoryStream* newData,
                     const TVUXProgressEvent& progress);
    // Where the tag read last starts in its stream (0 when none was read).
    Int64 GetOffset() const { return offset_; }

    // Frame contents; empty for nothing to write.
    static RawByteString EncodeData(const UnicodeString& text) { return ID3v2EncodeText(text); }
    static RawByteString EncodeComments(const UnicodeString& text) { return ID3v2EncodeComment(text); }
    static RawByteString EncodeGenre(const UnicodeString& text) { return ID3v2EncodeGenre(text); }
    static RawByteString EncodeLink(const UnicodeString& text) { return ID3v2EncodeLink(text); }
    static RawByteString EncodeRating(Integer mark);
    static RawByteString EncodeAlbumGain(float value);
    static RawByteString EncodeAlbumPeak(float value);
    static RawByteString EncodeTrackGain(float value);
    static RawByteString EncodeTrackPeak(float value);

    // The major version of the tag read last (2..4), 0 without one; kept frames are converted
    // from it when written.
    Byte GetVersion() const { return version_; }

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;

private:
    struct TReadState;
    struct TReadFrame {
        RawByteString ID;
        RawByteString Content;
        // A picture frame whose picture stayed in the file: Content is the frame up to the
        // image bytes, which are this picture's (read when the frame is written).
        ComPtr<INUQImageContainer> Image{};
        // Where a picture frame's content starts in the file; -1 when it is not there as it is
        // (unsynchronised), so its image bytes have to be copied.
        Int64 FilePosition = -1;
        // The frame's flags and, when any is set, its data as it stood in the tag (a whole tag's
        // unsynchronisation undone): a frame written back unchanged in its own version gets
        // exactly these, compressed, grouped or encrypted as it was.
        Byte Flags[2] = {0, 0};
        RawByteString Raw;
        // Its place among the frames of the tag read.
        Integer Order = -1;
        RawByteString Whole() const;
    };
    // What the frames read stand for beyond the record's texts (indexes 0..15).
    enum TValue : Integer {
        vBPM = NUQFileInfoStringCount,
        vMark,
        vAlbumGain,
        vAlbumPeak,
        vTrackGain,
        vTrackPeak,
        vArt,
        vCount
    };
    void ReadFrame(TReadState& st, const TReadFrame& frame);
    void ReadUserText(const TReadFrame& frame);
    void FinishDate(TReadState& st);
    void FinishSeveral(TReadState& st);
    // A frame the record has no field for: a custom field, remembered with its place.
    void AddCustom(const TReadFrame& frame);
    bool ValueAsRead(Integer value) const;
    // A frame as read, as the tag being written holds it: its own bytes and flags in its own
    // version, converted from version 2.2; false when the written version cannot hold it.
    bool FrameAsRead(const TReadFrame& frame, RawByteString& id, RawByteString& bytes) const;

    // Nothing changed since the tag was read: its values, its other frames, and the tag's bytes
    // where it was read (so a tag copied from another file is written).
    bool UnchangedInFile(TStream* stream) const;

    Byte version_ = 0;
    // Where the tag was read, and whether the whole tag was unsynchronised.
    Int64 offset_ = 0;
    bool readUnsync_ = false;
    std::array<std::vector<TReadFrame>, vCount> read_;
    // The frames kept as custom fields, in the order they were added to the record's list, and
    // the frames whose content could not be read (encrypted, or compressed but damaged), kept
    // as they stood.
    std::vector<TReadFrame> customRead_;
    std::vector<TReadFrame> rawFrames_;
    // The other frames as read (null: nothing read).
    std::shared_ptr<const TNUQFileInfoCustomFields> customAsRead_;
    // A digest of the tag's bytes as read (length 0: none).
    Int64 readLength_ = 0;
    std::size_t readDigest_ = 0;
};
