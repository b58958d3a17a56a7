#pragma once
// MPEG audio files (MPEG 1, 2 and 2.5, layers I to III) behind an optional ID3v2 tag: duration,
// bitrate, sample rate and channels from the frame headers and a Xing, Info or VBRI header;
// ID3v1, ID3v2 and an APEv2 tag that is already there are read and written back. A frame-sync
// search cannot prove a file is MPEG audio, so the class does not claim a content check: the
// manager tries it by extension or in the forced content pass.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/audioinfo/QEK.FileFormats.MP3.Frames.h"

class TQEKTagID3v1;
class TQEKTagID3v2;
class TQEKTagAPEv2;

class TQEKTagsContainerMP3 : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerMP3, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerMP3";

    // Registers ID3v1, ID3v2 and APEv2, in this order.
    TQEKTagsContainerMP3();

    bool DataRead(TStream* stream) override;
    // APEv2 first (only when the file had one: MP3 files do not get a new one), then ID3v1, then
    // ID3v2.
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaAlbumArtSupports, tcaLyricsSupports}; }
    static UnicodeString ClassSupportsExts() { return u"*.mp3;"; }

    TQEKTagID3v1* ID3v1() const { return id3v1_; }
    TQEKTagID3v2* ID3v2() const { return id3v2_; }
    TQEKTagAPEv2* APEv2() const { return apev2_; }
    // The first frame as the reader found it.
    const TQEKMPEGFrameInfo& FirstFrame() const { return first_; }

private:
    void EstimateBitrate(TStream* stream, Int64 streamSize);
    Cardinal AudioFrameBitrate(TStream* stream) const;

    TQEKTagID3v1* id3v1_;
    TQEKTagID3v2* id3v2_;
    TQEKTagAPEv2* apev2_;
    TQEKMPEGFrameInfo first_;
};
