/*
 * Shared parts of the Ogg containers: page and packet helpers, and the load and save frame around
 * a logical track. Both DataRead and DataWrite build a temporary track through NewTrack and load
 * it from the stream; reading copies its results out, while writing uses its page positions and
 * leaves the format's own work to WriteTrack.
 */
#include "runtime/audioinfo/QEK.FileFormats.OggCommon.h"

#include "runtime/audioinfo/QEK.Core.Saving.h"

#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagsContainerOggCommon)

void QEKOggRecordSection(TOggVorbisTrackSectionInfo& section, const TNUQOggPage* page, Integer offset) {
    section.Known = true;
    section.PageSequence = page->Sequence();
    section.PagePosition = page->Position;
    section.PageContentPosition = page->GetContentPosition();
    section.PageLength = Integer(page->GetEndPosition() - page->Position);
    // For a page at 1000 with a 28-byte header, offset 30 gives 1000 + 28 + 30 = 1058.
    section.Position = page->GetContentPosition() + offset;
}

bool QEKOggStartsWith(const TNUQOggPageData* data, std::string_view signature) {
    return data->Size >= signature.size() &&
           std::memcmp(data->Data.data(), signature.data(), signature.size()) == 0;
}

Integer QEKOggFindPacket(const TNUQOggPage* page, const TNUQOggPageData* data, std::string_view signature,
                         Integer from) {
    // Only packet starts are compared, so the same bytes inside a packet do not match; -1 means
    // not found.
    for (const Integer start : page->PacketStarts())
        if (start >= from && start + Integer(signature.size()) <= data->Size &&
            std::memcmp(data->Data.data() + start, signature.data(), signature.size()) == 0)
            return start;
    return -1;
}

std::unique_ptr<TMemoryStream> QEKOggCommentPacket(std::string_view signature, TQEKTagVorbisComments* tag) {
    auto packet = std::make_unique<TMemoryStream>();
    packet->WriteBuffer(signature.data(), Int64(signature.size()));
    tag->Write(packet.get());
    // The framing byte that closes a Vorbis comment header.
    packet->WriteBuffer("\x01", 1);
    packet->SetPosition(0);
    return packet;
}

TQEKTagsContainerAttributes TQEKTagsContainerOggCommon::ClassAttributes() {
    TQEKTagsContainerAttributes a = TQEKTagsContainer::ClassAttributes();
    a.Include(tcaCueSheetSupports);
    return a;
}

bool TQEKTagsContainerOggCommon::DataRead(TStream* stream) {
    const auto track = NewTrack();
    if (!track->LoadFromStream(stream, TrackPosition(stream))) return false;
    // The track is destroyed on return, so the container's own tag has to take over the contents.
    comments_->Assign(track->GetTag());
    StreamInfo = track->GetTag()->StreamInfo();
    return true;
}

bool TQEKTagsContainerOggCommon::DataWrite(TStream* stream) {
    const auto track = NewTrack();
    // Page positions are read afresh for each save, as an earlier save may have moved them.
    if (!track->LoadFromStream(stream, TrackPosition(stream)))
        QEKRefuseDamagedFile(stream, u"its Ogg pages no longer read as the stream they were read as.");
    return WriteTrack(track.get(), stream);
}
