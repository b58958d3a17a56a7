#pragma once
// What the Ogg Vorbis and Opus containers share: the record of where a header packet lies, the
// search for a packet by its signature at the packet starts of a page, and the tags container
// that reads one logical track into its tag and writes the tag back through a fresh track.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/NUQ.FileFormats.OGG.h"
#include "runtime/audioinfo/QEK.Tags.VorbisComments.h"

#include <string_view>

// Where a header packet lies: its page and the packet's own start.
struct TOggVorbisTrackSectionInfo {
    bool Known = false;
    Cardinal PageSequence = 0;
    Int64 PagePosition = 0;
    Int64 PageContentPosition = 0;
    Integer PageLength = 0;
    Int64 Position = 0;
};
using TOpusSectionInfo = TOggVorbisTrackSectionInfo;

// Records the page just read and an offset in its payload.
void QEKOggRecordSection(TOggVorbisTrackSectionInfo& section, const TNUQOggPage* page, Integer offset);
// The payload starts with the signature.
bool QEKOggStartsWith(const TNUQOggPageData* data, std::string_view signature);
// The offset of the first packet at or after `from` that starts with the signature (packet
// starts by the lacing table), -1 when none.
Integer QEKOggFindPacket(const TNUQOggPage* page, const TNUQOggPageData* data, std::string_view signature,
                         Integer from = 0);

// The comment packet: the signature, the tag's comment block and the framing byte 01.
std::unique_ptr<TMemoryStream> QEKOggCommentPacket(std::string_view signature, TQEKTagVorbisComments* tag);

class TQEKTagsContainerOggCommon : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerOggCommon, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerOggCommon";

    // The track's tag is copied into the container's; StreamInfo from it.
    bool DataRead(TStream* stream) override;
    // A fresh track over the file writes the container's tag.
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes();

    TQEKTagVorbisComments* CommentsTag() const { return comments_; }

protected:
    // The derived constructor registers the tag (the container's tag list must exist first).
    TQEKTagsContainerOggCommon() = default;
    void SetCommentsTag(TQEKTagVorbisComments* tag) { comments_ = tag; }

    virtual std::unique_ptr<TNUQOggTrack> NewTrack() const = 0;
    // Where the track starts.
    virtual Int64 TrackPosition(TStream* stream) const = 0;
    virtual bool WriteTrack(TNUQOggTrack* track, TStream* stream) = 0;

private:
    TQEKTagVorbisComments* comments_ = nullptr;
};
