#pragma once
// MPEG audio files (MPEG 1, 2 and 2.5, layers I to III) behind an optional ID3v2 tag: duration,
// bitrate, sample rate and channels from the frame headers and a Xing, Info or VBRI header;
// ID3v2, and an ID3v1 and APEv2 tag that are already there, are read and written back (ID3v1
// also to files without one when the user's setting asks). A frame-sync
// search cannot prove a file is MPEG audio, so the class does not claim a content check: the
// manager tries it by extension or in the forced content pass.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.Common.h"
#include "runtime/audioinfo/QEK.FileFormats.MP3.Frames.h"

class TQEKTagsContainerMP3 : public TQEKTagsContainerCommon {
    ZOLV_CLASS(TQEKTagsContainerMP3, TQEKTagsContainerCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerMP3";

    // An APEv2 tag is written only when the file had one or the user typed into it: MP3 files
    // do not get a new one otherwise; nor an ID3v1 tag unless the user's setting or his typing
    // asks for it.
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaAlbumArtSupports, tcaLyricsSupports}; }
    static UnicodeString ClassSupportsExts() { return u"*.mp3;"; }

    // The first frame as the reader found it.
    const TQEKMPEGFrameInfo& FirstFrame() const { return first_; }

protected:
    // The frame search from the end of the ID3v2 tag, and the stream properties.
    bool DoReadData(TStream* stream) override;
    // At the start of the file, or where other readers find one behind a few stray bytes: the
    // first "ID3" header before the first audio frame (within the frame search's reach).
    Int64 FindID3v2(TStream* stream) override;
    bool CanAddID3v2() const override { return true; }

private:
    void EstimateBitrate(TStream* stream, Int64 streamSize);
    Cardinal AudioFrameBitrate(TStream* stream) const;

    TQEKMPEGFrameInfo first_;
};
