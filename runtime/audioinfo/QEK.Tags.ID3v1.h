#pragma once
// The ID3v1 / ID3v1.1 tag (the last 128 bytes of a file) and the Lyrics3 v2 block that may stand
// in front of it. Its texts are 8-bit in the tag code page, so the tag is an unsure source that
// only fills what the file's other tags leave empty. The Lyrics3 block stays: saving an edited
// tag writes it back with the fields that hold edited values (title, artist, album, comment,
// lyrics) changed and every other field as it was; removing the ID3v1 tag leaves the block at
// the end of the file. Containers write the tag only where the file had one, to files without
// one when the user's setting asks (SetAddToFilesWithout) or when the user typed into it; an
// unedited tag is left as it was, its Lyrics3 block with it.
//
// Threading: like every tag, one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <vector>

class TQEKTagID3v1 : public TQEKTag {
    ZOLV_CLASS(TQEKTagID3v1, TQEKTag)
public:
    TQEKTagID3v1();
    // Reads at once.
    explicit TQEKTagID3v1(TStream* stream);

    void ReadData(TStream* stream);
    // Cuts the ID3v1 tag and any Lyrics3 block from the end, puts the Lyrics3 block read back
    // (with the edited values), then (unless marked for deletion) appends a new ID3v1 tag, also
    // for an empty record.
    void WriteData(TStream* stream);
    void DecodeTag(const Byte* record);   // 128 bytes
    void DecodeComment(const Byte* area); // the 30-byte comment area

    // The bytes at the end of the stream that belong to ID3v1 and Lyrics3.
    static Int64 GetTagSize(TStream* stream);

    // The last read found an ID3v1 tag (a Lyrics3 block alone does not count).
    bool HasTag() const { return hasTag_; }
    // Whether containers give an ID3v1 tag to files that have none when they save them (the
    // user's setting; off unless set). Files that have one keep it either way.
    static void SetAddToFilesWithout(bool add);
    static bool GetAddToFilesWithout();

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;

private:
    struct TLyricsField {
        RawByteString ID;
        RawByteString Value;
    };
    void ReadLyrics3(TStream* stream, Int64 blockStart, Int64 blockSize);
    // The Lyrics3 block to write back: the fields as read, edited values in place of their old
    // ones; empty when the file had none.
    RawByteString Lyrics3Block() const;

    bool hasTag_ = false;
    // The tag as read: fields nobody edited are written back as these bytes.
    RawByteString record_;
    bool hasLyrics3_ = false;
    std::vector<TLyricsField> lyrics3_;
};
