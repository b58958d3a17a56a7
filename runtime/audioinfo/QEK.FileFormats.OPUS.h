#pragma once
// Ogg Opus files: the logical-track class that reads OpusHead (channels, pre-skip, output gain)
// and the OpusTags comment packet, and writes both back; the ReplayGain values travel as the
// header's output gain (the album gain) and an R128_TRACK_GAIN comment relative to it.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.OggCommon.h"

// Opus comments carry no REPLAYGAIN fields: the gains go into the header.
class TQEKTagOpus : public TQEKTagVorbisComments {
    ZOLV_CLASS(TQEKTagOpus, TQEKTagVorbisComments)
public:
    RawByteString GetDefaultVendor() const override { return "libopus 1.1"; }
    void WriteGainFields(TStream*, Integer&) override {}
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

    // The header gain and the R128_TRACK_GAIN field from the tag's gains.
    void PrepareData(TQEKTagVorbisComments* tag);
    // Rewrites the header page when the gain changed and replaces the comment packet. Raises
    // "Synchronization Error at ..." when the header page cannot be rewritten in place.
    void WriteTag(TStream* stream, TQEKTagVorbisComments* tag);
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
