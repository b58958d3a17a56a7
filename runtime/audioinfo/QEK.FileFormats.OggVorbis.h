#pragma once
// Ogg Vorbis files: the logical-track class that finds the three Vorbis header packets, reads the
// comment packet into the Vorbis comment tag and rewrites it by replacing the pages that hold it
// (the setup header that shares their last page is carried over with its packet boundaries),
// the chained-file container and the tags container.
//
// Header packets are only looked for where a packet starts (by the lacing table), so bytes that
// look like a signature inside a comment never move the cut.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.OggCommon.h"

class TQEKOggVorbisTrack : public TNUQOggTrack {
    ZOLV_CLASS(TQEKOggVorbisTrack, TNUQOggTrack)
public:
    using TNUQOggTrack::TNUQOggTrack;

    bool CheckPageContent(TNUQOggStream* stream) override;
    std::unique_ptr<TNUQFileInfo> CreateFileTag() override;
    Int64 GetStreamSize() const override;
    bool ReadHeader(TNUQOggStream* stream) override;
    void ReadTag(TStream* stream) override;
    void Reset() override;

    // Replaces the comment packet by the tag's; false when the pages around it cannot be read.
    bool WriteTag(TStream* stream, TQEKTagVorbisComments* tag);
    // Records a section from the page just read and an offset in its payload.
    static void UpdateSectionLocation(TOggVorbisTrackSectionInfo& section, const TNUQOggPage* page,
                                      Integer offset);

    TQEKTagVorbisComments* VorbisTag() { return static_cast<TQEKTagVorbisComments*>(GetTag()); }

    TOggVorbisTrackSectionInfo Identification, Comment, Setup;
};

class TQEKOggVorbisFile : public TNUQOggContainer {
    ZOLV_CLASS(TQEKOggVorbisFile, TNUQOggContainer)
public:
    std::unique_ptr<TNUQOggTrack> AddTrack() override;
};

class TQEKTagsContainerOggVorbis : public TQEKTagsContainerOggCommon {
    ZOLV_CLASS(TQEKTagsContainerOggVorbis, TQEKTagsContainerOggCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerOggVorbis";

    TQEKTagsContainerOggVorbis();

    static UnicodeString ClassSupportsExts() { return u"*.ogg;*.oga;"; }
    TQEKTagVorbisComments* Tag() const { return CommentsTag(); }

protected:
    std::unique_ptr<TNUQOggTrack> NewTrack() const override;
    // The stream's position: a Vorbis track may follow others.
    Int64 TrackPosition(TStream* stream) const override { return stream->Position(); }
    bool WriteTrack(TNUQOggTrack* track, TStream* stream) override;
};

// An Ogg Vorbis identification header page starts at the position; the position is kept.
bool OggVorbisIsTrackBeginsAt(TStream* stream, Int64 position);
