#pragma once
// Ogg Opus files: the logical-track class that reads OpusHead (channels, pre-skip, output gain)
// and the OpusTags comment packet, and writes both back; the ReplayGain values travel as the
// header's output gain (the album gain) and an R128_TRACK_GAIN comment relative to it. Read, the
// R128_TRACK_GAIN and R128_ALBUM_GAIN comments count with the header gain (from the R128 to the
// ReplayGain reference, +5 dB); gains nobody edited leave the header and both comments as read.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.OggCommon.h"

// Opus comments get no new REPLAYGAIN fields: the gains go into the header and R128_TRACK_GAIN.
class TQEKTagOpus : public TQEKTagVorbisComments {
    ZOLV_CLASS(TQEKTagOpus, TQEKTagVorbisComments)
public:
    RawByteString GetDefaultVendor() const override { return "libopus 1.1"; }
    void ReadField(const RawByteString& name, const RawByteString& value) override;
    // A new R128_TRACK_GAIN for edited gains when the comments had none.
    void WriteGainFields(TStream* stream, Integer& count) override;

    // The R128 comments read (Q7.8 dB relative to the header gain).
    bool HasR128TrackGain = false, HasR128AlbumGain = false;
    Integer R128TrackGain = 0, R128AlbumGain = 0;
    // What edited gains write into those comments (empty: the comment goes); set by the track.
    RawByteString NewR128TrackGain, NewR128AlbumGain;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
    RawByteString GainText(TFieldKind kind) const override;
};

class TQEKOpusTrack : public TNUQOggTrack {
    ZOLV_CLASS(TQEKOpusTrack, TNUQOggTrack)
public:
    using TNUQOggTrack::TNUQOggTrack;

    bool CheckPageContent(TNUQOggStream* stream) override;
    std::unique_ptr<TNUQFileInfo> CreateFileTag() override;
    Int64 GetStreamSize() const override;
    bool ReadHeader(TNUQOggStream* stream) override;
    void ReadTag(TStream* stream) override;
    void Reset() override;

    // The header gain and the R128 comments from the tag's gains, when they were edited.
    void PrepareData(TQEKTagVorbisComments* tag);
    // Replaces the comment packet and rewrites the header page when the gain changed. Raises
    // "Synchronization Error at ..." when the header page cannot be rewritten in place, and
    // EQEKDamagedFile when a page it would rewrite is damaged (the header gain is then kept).
    void WriteTag(TStream* stream, TQEKTagVorbisComments* tag);
    void WritePages(TStream* stream, TQEKTagVorbisComments* tag, SmallInt oldGain);
    static void UpdateSectionInfo(TOpusSectionInfo& section, const TNUQOggPage* page);

    TQEKTagVorbisComments* OpusTag() { return static_cast<TQEKTagVorbisComments*>(GetTag()); }

    // Q7.8 dB, as in the header.
    SmallInt OutputGain = 0;
    Word PreSkip = 0;
    TOpusSectionInfo Head, Tags, Audio;
};

class TQEKOpusFile : public TNUQOggContainer {
    ZOLV_CLASS(TQEKOpusFile, TNUQOggContainer)
public:
    std::unique_ptr<TNUQOggTrack> AddTrack() override;
};

class TQEKTagsContainerOpus : public TQEKTagsContainerOggCommon {
    ZOLV_CLASS(TQEKTagsContainerOpus, TQEKTagsContainerOggCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerOpus";

    TQEKTagsContainerOpus();

    static UnicodeString ClassSupportsExts() { return u"*.opus;"; }
    TQEKTagOpus* Tag() const { return static_cast<TQEKTagOpus*>(CommentsTag()); }

protected:
    std::unique_ptr<TNUQOggTrack> NewTrack() const override;
    Int64 TrackPosition(TStream*) const override { return 0; }
    bool WriteTrack(TNUQOggTrack* track, TStream* stream) override;
};
