#include "runtime/audioinfo/QEK.FileFormats.OPUS.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagOpus)
ZOLV_CLASS_IMPL(TQEKOpusTrack)
ZOLV_CLASS_IMPL(TQEKOpusFile)
ZOLV_CLASS_IMPL(TQEKTagsContainerOpus)

namespace {

const TQEKTagsRegistration kRegister(190, QEKContainerClass<TQEKTagsContainerOpus>());

constexpr std::string_view kHead("OpusHead", 8);
constexpr std::string_view kTags("OpusTags", 8);
constexpr const char* kTrackGain = "R128_TRACK_GAIN";
constexpr Cardinal kRate = 48000;

// dB (ReplayGain, 89 dB reference) to Q7.8 at the R128 reference, 5 dB lower.
Integer Q(float gain) {
    return Integer(std::clamp<long>(std::lround((double(gain) - 5.0) * 256.0), -32768, 32767));
}

} // namespace

// --- TQEKOpusTrack --------------------------------------------------------------------------

std::unique_ptr<TNUQFileInfo> TQEKOpusTrack::CreateFileTag() {
    return std::make_unique<TQEKTagOpus>();
}

void TQEKOpusTrack::Reset() {
    TNUQOggTrack::Reset();
    OutputGain = 0;
    PreSkip = 0;
    Head = Tags = Audio = {};
}

void TQEKOpusTrack::UpdateSectionInfo(TOpusSectionInfo& section, const TNUQOggPage* page) {
    QEKOggRecordSection(section, page, 0);
}

bool TQEKOpusTrack::ReadHeader(TNUQOggStream* stream) {
    if (!stream->ReadNextPage(false, true) || !stream->Page->GetTestFlag(NUQOggBOS)) return false;
    const TNUQOggPageData* d = stream->PageData.get();
    if (!QEKOggStartsWith(d, kHead) || d->Size < 19) return false;
    Channels = d->Data[9];
    PreSkip = Word(d->Data[10] | d->Data[11] << 8);
    OutputGain = SmallInt(Word(d->Data[16] | d->Data[17] << 8));
    SampleRate = kRate;
    StartPosition = stream->Page->Position;
    UpdateSectionInfo(Head, stream->Page.get());
    return true;
}

bool TQEKOpusTrack::CheckPageContent(TNUQOggStream* stream) {
    const TNUQOggPage* page = stream->Page.get();
    if (!Tags.Known) {
        // The comment header must begin the page after OpusHead.
        if (page->GetTestFlag(NUQOggContinued) || !QEKOggStartsWith(stream->PageData.get(), kTags))
            return false;
        UpdateSectionInfo(Tags, page);
        return true;
    }
    if (page->GetTestFlag(NUQOggContinued)) return true;
    UpdateSectionInfo(Audio, page);
    return false;
}

void TQEKOpusTrack::ReadTag(TStream* stream) {
    TQEKTagVorbisComments* tag = OpusTag();
    if (Tags.Known) {
        const auto data =
            ReadTagsData(stream, Audio.Known ? Audio.PagePosition : EndPosition, Tags.PagePosition);
        data->SetPosition(Int64(kTags.size()));
        tag->Read(data.get());
    }
    if (OutputGain != 0) {
        const Integer r = TagsDecimal(DecodeUTF8(tag->CustomFields()->GetValue(kTrackGain)));
        tag->SetAlbumGain(float(OutputGain / 256.0 + 5.0));
        tag->SetTrackGain(float((r + OutputGain) / 256.0 + 5.0));
    }
    // The granule position counts the pre-skip samples the decoder drops.
    const Int64 granule = Granule;
    Granule = Granule > PreSkip ? Granule - PreSkip : 0;
    TNUQOggTrack::ReadTag(stream);
    Granule = granule;
}

Int64 TQEKOpusTrack::GetStreamSize() const {
    return EndPosition - (Audio.Known ? Audio.PagePosition : StartPosition);
}

void TQEKOpusTrack::PrepareData(TQEKTagVorbisComments* tag) {
    TNUQFileInfoCustomFields* custom = tag->CustomFields();
    const float album = tag->GetAlbumGain(), track = tag->GetTrackGain();
    if (album == 0 && track == 0) {
        // Without gains a header gain of 0 stays 0; an R128_TRACK_GAIN beside it was never read
        // as a gain and goes back as it was.
        if (OutputGain != 0)
            while (custom->Find(kTrackGain) >= 0)
                custom->Remove(kTrackGain);
        OutputGain = 0;
        return;
    }
    while (custom->Find(kTrackGain) >= 0)
        custom->Remove(kTrackGain);
    // The header gain applies to every decoder: without an album gain it takes the track gain
    // rather than a 5 dB cut.
    OutputGain = SmallInt(Q(album != 0 ? album : track));
    custom->Add(kTrackGain, EncodeUTF8(IntToStr(Q(track) - OutputGain)));
}

void TQEKOpusTrack::WriteTag(TStream* stream, TQEKTagVorbisComments* tag) {
    // Without a comment header found there are no pages to replace.
    if (!Head.Known || !Tags.Known)
        throw Exception(u"Synchronization Error at %s.%s", {ClassName(), u"SaveChangesAtHeader.1"});
    const SmallInt oldGain = OutputGain;
    PrepareData(tag);
    TNUQOggStream ogg(stream);
    ogg.SeekTo(Head.PagePosition);
    if (!ogg.ReadNextPage(false, true) || !QEKOggStartsWith(ogg.PageData.get(), kHead) ||
        ogg.PageData->Size < 19)
        throw Exception(u"Synchronization Error at %s.%s", {ClassName(), u"SaveChangesAtHeader.1"});
    if (oldGain != OutputGain) {
        ogg.PageData->Data[16] = Byte(Word(OutputGain));
        ogg.PageData->Data[17] = Byte(Word(OutputGain) >> 8);
        const auto page = ogg.Page->Build(ogg.PageData.get(), ogg.Page->Sequence(), false, -1);
        if (page->Size() != Head.PageLength)
            throw Exception(u"Synchronization Error at %s.%s", {ClassName(), u"SaveChangesAtHeader.2"});
        stream->SetPosition(Head.PagePosition);
        stream->WriteBuffer(page->Memory(), page->Size());
    }
    const auto packet = QEKOggCommentPacket(kTags, tag);
    ogg.ReplaceData(Tags.PagePosition, Audio.Known ? Audio.PagePosition : EndPosition, packet.get(), nullptr);
}

// --- Containers -----------------------------------------------------------------------------

std::unique_ptr<TNUQOggTrack> TQEKOpusFile::AddTrack() {
    return std::make_unique<TQEKOpusTrack>(this);
}

TQEKTagsContainerOpus::TQEKTagsContainerOpus() {
    SetCommentsTag(RegisterTag<TQEKTagOpus>());
}

std::unique_ptr<TNUQOggTrack> TQEKTagsContainerOpus::NewTrack() const {
    return std::make_unique<TQEKOpusTrack>();
}

// The header gain and the comment packet; a header page that cannot be rewritten raises.
bool TQEKTagsContainerOpus::WriteTrack(TNUQOggTrack* track, TStream* stream) {
    auto* opus = static_cast<TQEKOpusTrack*>(track);
    if (!opus->Tags.Known) return false;
    opus->WriteTag(stream, Tag());
    return true;
}
