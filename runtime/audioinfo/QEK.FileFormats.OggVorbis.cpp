/*
 * Finds the identification, comment and setup headers of a Vorbis logical track, reads the comment
 * packet into the tag and writes a changed one back. ReadHeader takes the first page, then
 * CheckPageContent looks through the pages handed to it and fills Comment and Setup. ReadTag and
 * WriteTag work from these recorded places, so both need the header search to have run on the same
 * file. WriteTag replaces whole pages and carries over the setup header when it shares a page with
 * the comments. The tags container reaches this through NewTrack and WriteTrack.
 */
#include "runtime/audioinfo/QEK.FileFormats.OggVorbis.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"

#include <cstring>

ZOLV_CLASS_IMPL(TQEKOggVorbisTrack)
ZOLV_CLASS_IMPL(TQEKOggVorbisFile)
ZOLV_CLASS_IMPL(TQEKTagsContainerOggVorbis)

namespace {

const TQEKTagsRegistration kOggVorbisRegister(180, QEKContainerClass<TQEKTagsContainerOggVorbis>());

// The leading byte tells the three header packets apart (1, 3, 5); with it a signature is 7 bytes
// long, which is what ReadTag skips.
constexpr std::string_view kIdentification("\x01vorbis", 7);
constexpr std::string_view kVorbisCommentHeader("\x03vorbis", 7);
constexpr std::string_view kSetup("\x05vorbis", 7);

} // namespace

bool OggVorbisIsTrackBeginsAt(TStream* stream, Int64 position) {
    const Int64 kept = stream->Position();
    stream->SetPosition(position);
    TNUQOggStream ogg(stream);
    const bool result = ogg.ReadNextPage(false, true) && ogg.Page->GetTestFlag(NUQOggBOS) &&
                        QEKOggStartsWith(ogg.PageData.get(), kIdentification);
    // Put back on failure too, so a caller can probe a position in the middle of its own reading.
    stream->SetPosition(kept);
    return result;
}

// --- TQEKOggVorbisTrack ---------------------------------------------------------------------

std::unique_ptr<TNUQFileInfo> TQEKOggVorbisTrack::CreateFileTag() {
    return std::make_unique<TQEKTagVorbisComments>();
}

void TQEKOggVorbisTrack::Reset() {
    TNUQOggTrack::Reset();
    // CheckPageContent takes a known Comment as found on an earlier page, so a stale record would
    // make it skip the comment search.
    Identification = Comment = Setup = {};
}

void TQEKOggVorbisTrack::UpdateSectionLocation(TOggVorbisTrackSectionInfo& section, const TNUQOggPage* page,
                                               Integer offset) {
    QEKOggRecordSection(section, page, offset);
}

bool TQEKOggVorbisTrack::ReadHeader(TNUQOggStream* stream) {
    if (!stream->ReadNextPage(false, true) || !stream->Page->GetTestFlag(NUQOggBOS)) return false;
    const TNUQOggPageData* d = stream->PageData.get();
    // The fields read below end at byte 15, hence at least 16 bytes.
    if (!QEKOggStartsWith(d, kIdentification) || d->Size < 16) return false;
    Channels = d->Data[11];
    // Little-endian: the bytes 44 AC 00 00 give 0xAC44, which is 44100 Hz.
    SampleRate = Cardinal(d->Data[12]) | Cardinal(d->Data[13]) << 8 | Cardinal(d->Data[14]) << 16 |
                 Cardinal(d->Data[15]) << 24;
    StartPosition = stream->Page->Position;
    UpdateSectionLocation(Identification, stream->Page.get(), 0);
    return true;
}

bool TQEKOggVorbisTrack::CheckPageContent(TNUQOggStream* stream) {
    const TNUQOggPage* page = stream->Page.get();
    const TNUQOggPageData* data = stream->PageData.get();
    Integer from = 0;
    if (!Comment.Known) {
        const Integer at = QEKOggFindPacket(page, data, kVorbisCommentHeader);
        // The comment packet begins the page after the identification header; anything else is
        // not a Vorbis stream whose headers can be found.
        if (at < 0) return false;
        UpdateSectionLocation(Comment, page, at);
        // Steps past the comment packet's own start, so that the checks below do not take it for a
        // new packet. On later pages from stays 0 and a packet start anywhere on the page counts.
        from = at + 1;
    }
    const Integer setup = QEKOggFindPacket(page, data, kSetup, from);
    if (setup >= 0) {
        UpdateSectionLocation(Setup, page, setup);
        return false;
    }
    // A new packet that is not the setup header after the comments: the headers are damaged.
    for (const Integer start : page->PacketStarts())
        if (start >= from) return false;
    // The page holds nothing but a further piece of the comment packet, so the setup header is
    // still to come.
    return true;
}

void TQEKOggVorbisTrack::ReadTag(TStream* stream) {
    if (Comment.Known && Setup.Known) {
        const auto data = ReadTagsData(stream, Setup.Position, Comment.PagePosition);
        // The packet's offset in its page's payload plus the 7 signature bytes: for a packet that
        // begins the page, reading starts at 7, on the comment block.
        data->SetPosition(Comment.Position - Comment.PageContentPosition +
                          Int64(kVorbisCommentHeader.size()));
        VorbisTag()->Read(data.get());
    }
    TNUQOggTrack::ReadTag(stream);
}

Int64 TQEKOggVorbisTrack::GetStreamSize() const {
    // The setup header counts as stream, the comments before it do not.
    return EndPosition - (Setup.Known ? Setup.Position : StartPosition);
}

bool TQEKOggVorbisTrack::WriteTag(TStream* stream, TQEKTagVorbisComments* tag) {
    // The comment packet must begin its page, as Vorbis streams have it; then everything before
    // the setup header on those pages is the comment packet.
    if (!Comment.Known || !Setup.Known)
        QEKRefuseDamagedFile(stream, Comment.Known
                                         ? u"its Vorbis setup header was not found after the comments."
                                         : u"its Vorbis comment header was not found.");
    if (Comment.Position != Comment.PageContentPosition)
        QEKRefuseDamagedFile(stream, u"its Vorbis comment header does not begin an Ogg page.");
    TNUQOggStream ogg(stream);
    // With the setup header at the start of its own page, the replaced range ends before that
    // page, which then stays untouched.
    Int64 end = Setup.PagePosition;
    TNUQOggPageData extra;
    if (Setup.Position != Setup.PageContentPosition) {
        ogg.SeekTo(Setup.PagePosition);
        if (!ogg.ReadNextPage(false, true))
            QEKRefuseDamagedFile(stream, u"the Ogg page at offset " + IntToStr(Setup.PagePosition) +
                                             u" (the setup header's) cannot be read.");
        // Its rest goes onto a new page: it must be what the file holds.
        if (!ogg.Page->CheckCRC(ogg.PageData->Data.data()))
            QEKRefuseDamagedFile(stream, u"the Ogg page at offset " + IntToStr(ogg.Page->Position) +
                                             u" is damaged (its checksum does not match).");
        const Integer offset = Integer(Setup.Position - Setup.PageContentPosition);
        extra.Assign(ogg.PageData.get());
        extra.Remove(offset);
        // The lacing values of what follows the cut, so the setup header and anything after it
        // keep their packet boundaries.
        Integer sum = 0, i = 0;
        // Adds up lacing values until the cut is reached: for 300 comment bytes before the setup
        // header, 255 + 45 gives 300 and i stops at 2. A sum that passes the offset means the cut
        // lies inside a segment.
        const TNUQOggPage* page = ogg.Page.get();
        for (; i < page->SegmentCount() && sum < offset; ++i)
            sum += page->Lacing[std::size_t(i)];
        if (sum != offset)
            QEKRefuseDamagedFile(stream,
                                 u"the Vorbis setup header does not begin a packet of the Ogg page at "
                                 u"offset " +
                                     IntToStr(Setup.PagePosition) + u".");
        extra.Lacing.assign(page->Lacing.begin() + i, page->Lacing.begin() + page->SegmentCount());
        // The shared page is replaced as a whole, because its remainder now travels in extra.
        end = page->GetEndPosition();
    }
    const auto packet = QEKOggCommentPacket(kVorbisCommentHeader, tag);
    ogg.ReplaceData(Comment.PagePosition, end, packet.get(), extra.Size > 0 ? &extra : nullptr);
    return true;
}

// --- Containers -----------------------------------------------------------------------------

std::unique_ptr<TNUQOggTrack> TQEKOggVorbisFile::AddTrack() {
    return std::make_unique<TQEKOggVorbisTrack>(this);
}

TQEKTagsContainerOggVorbis::TQEKTagsContainerOggVorbis() {
    SetCommentsTag(RegisterTag<TQEKTagVorbisComments>());
}

std::unique_ptr<TNUQOggTrack> TQEKTagsContainerOggVorbis::NewTrack() const {
    return std::make_unique<TQEKOggVorbisTrack>();
}

bool TQEKTagsContainerOggVorbis::WriteTrack(TNUQOggTrack* track, TStream* stream) {
    // The cast holds for tracks made by NewTrack.
    return static_cast<TQEKOggVorbisTrack*>(track)->WriteTag(stream, Tag());
}
