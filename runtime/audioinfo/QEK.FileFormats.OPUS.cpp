/*
 * Reads and rewrites the header gain and comments of Ogg Opus files. While a track loads,
 * ReadHeader and then CheckPageContent record where the OpusHead, OpusTags and first audio pages
 * lie; ReadTag and the write path depend on those positions. On saving, WriteTrack passes the
 * container's tag to WriteTag, PrepareData splits its gains between header and comments, and
 * WritePages replaces the comment pages before it touches the header page. Gains are kept as Q7.8
 * numbers, 256 to the decibel.
 */
#include "runtime/audioinfo/QEK.FileFormats.OPUS.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagOpus)
ZOLV_CLASS_IMPL(TQEKOpusTrack)
ZOLV_CLASS_IMPL(TQEKOpusFile)
ZOLV_CLASS_IMPL(TQEKTagsContainerOpus)

namespace {

const TQEKTagsRegistration kOPUSRegister(190, QEKContainerClass<TQEKTagsContainerOpus>());

constexpr std::string_view kHead("OpusHead", 8);
constexpr std::string_view kTags("OpusTags", 8);
constexpr const char* kTrackGain = "R128_TRACK_GAIN";
constexpr const char* kAlbumGain = "R128_ALBUM_GAIN";
constexpr Cardinal kRate = 48000;

// dB (ReplayGain, 89 dB reference) to Q7.8 at the R128 reference, 5 dB lower.
Integer Q(float gain) {
    // A gain of -3 dB becomes (-3 - 5) x 256 = -2048. The clamp keeps the result within the 16
    // bits of the header field.
    return Integer(std::clamp<long>(std::lround((double(gain) - 5.0) * 256.0), -32768, 32767));
}

} // namespace

// --- TQEKTagOpus ----------------------------------------------------------------------------

void TQEKTagOpus::ReadField(const RawByteString& name, const RawByteString& value) {
    const bool track = TNUQFileInfoCustomFields::SameName(name, kTrackGain);
    if (!track && !TNUQFileInfoCustomFields::SameName(name, kAlbumGain))
        return TQEKTagVorbisComments::ReadField(name, value);
    // The field is kept under its own kind, so that GainText can supply its new text when the
    // gains were edited.
    AddField(name, value, track ? TFieldKind::R128TrackGain : TFieldKind::R128AlbumGain);
    const Integer gain = TagsDecimal(DecodeUTF8(value));
    if (track) {
        // The flag tells a comment that says 0 from no comment at all; ReadTag needs the
        // difference.
        HasR128TrackGain = true;
        R128TrackGain = gain;
    } else {
        HasR128AlbumGain = true;
        R128AlbumGain = gain;
    }
}

void TQEKTagOpus::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTagVorbisComments::DoAssign(source);
    // A source of another class has no R128 values; those of this tag then stay as they are.
    if (auto* tag = dynamic_cast<TQEKTagOpus*>(source)) {
        HasR128TrackGain = tag->HasR128TrackGain;
        HasR128AlbumGain = tag->HasR128AlbumGain;
        R128TrackGain = tag->R128TrackGain;
        R128AlbumGain = tag->R128AlbumGain;
        NewR128TrackGain = tag->NewR128TrackGain;
        NewR128AlbumGain = tag->NewR128AlbumGain;
    }
}

RawByteString TQEKTagOpus::GainText(TFieldKind kind) const {
    if (kind == TFieldKind::R128TrackGain) return NewR128TrackGain;
    if (kind == TFieldKind::R128AlbumGain) return NewR128AlbumGain;
    return TQEKTagVorbisComments::GainText(kind);
}

void TQEKTagOpus::WriteGainFields(TStream* stream, Integer& count) {
    // Only the track gain may need a new comment. PrepareData puts an album gain into the header
    // itself, so its comment would just say 0.
    if (!HasField(TFieldKind::R128TrackGain) && !GainAsRead(TFieldKind::R128TrackGain))
        WriteField(stream, kTrackGain, count, NewR128TrackGain);
}

// --- TQEKOpusTrack --------------------------------------------------------------------------

std::unique_ptr<TNUQFileInfo> TQEKOpusTrack::CreateFileTag() {
    return std::make_unique<TQEKTagOpus>();
}

void TQEKOpusTrack::Reset() {
    TNUQOggTrack::Reset();
    OutputGain = 0;
    PreSkip = 0;
    // CheckPageContent takes its state from these Known flags; left set, they would make it treat
    // the next OpusTags page as audio.
    Head = Tags = Audio = {};
}

void TQEKOpusTrack::UpdateSectionInfo(TOpusSectionInfo& section, const TNUQOggPage* page) {
    QEKOggRecordSection(section, page, 0);
}

bool TQEKOpusTrack::ReadHeader(TNUQOggStream* stream) {
    if (!stream->ReadNextPage(false, true) || !stream->Page->GetTestFlag(NUQOggBOS)) return false;
    const TNUQOggPageData* d = stream->PageData.get();
    // The fields read below end at byte 17, and 19 bytes is the shortest complete OpusHead.
    if (!QEKOggStartsWith(d, kHead) || d->Size < 19) return false;
    Channels = d->Data[9];
    PreSkip = Word(d->Data[10] | d->Data[11] << 8);
    OutputGain = SmallInt(Word(d->Data[16] | d->Data[17] << 8));
    // Opus counts its granule positions at 48 kHz whatever the source rate was, so the input rate
    // stored in bytes 12 to 15 is not used.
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
    // A continued page still belongs to a long comment packet. The first page that starts afresh
    // is the first audio page, and it ends the header scan.
    if (page->GetTestFlag(NUQOggContinued)) return true;
    UpdateSectionInfo(Audio, page);
    return false;
}

void TQEKOpusTrack::ReadTag(TStream* stream) {
    TQEKTagVorbisComments* tag = OpusTag();
    if (Tags.Known) {
        // The comment packet may span several pages, up to the first audio page or, without one,
        // the end of the track.
        const auto data =
            ReadTagsData(stream, Audio.Known ? Audio.PagePosition : EndPosition, Tags.PagePosition);
        data->SetPosition(Int64(kTags.size()));
        tag->Read(data.get());
    }
    // The R128 gains apply on top of the header gain; without either, REPLAYGAIN comments (if
    // any) give the gains.
    if (auto* opus = dynamic_cast<TQEKTagOpus*>(tag)) {
        // A missing comment counts as 0 here. With a header gain of -2048 and a track comment of
        // -768 the track gain is -2816 / 256 + 5 = -6 dB.
        if (OutputGain != 0 || opus->HasR128AlbumGain)
            tag->SetAlbumGain(float((OutputGain + opus->R128AlbumGain) / 256.0 + 5.0));
        if (OutputGain != 0 || opus->HasR128TrackGain)
            tag->SetTrackGain(float((OutputGain + opus->R128TrackGain) / 256.0 + 5.0));
    }
    tag->ReadFinished();
    // The granule position counts the pre-skip samples the decoder drops.
    const Int64 granule = Granule;
    // The base class gets the playable length: 480312 with a pre-skip of 312 becomes 480000, or 10
    // s. The old value is put back afterwards, so that a second call does not subtract the
    // pre-skip twice.
    Granule = Granule > PreSkip ? Granule - PreSkip : 0;
    TNUQOggTrack::ReadTag(stream);
    Granule = granule;
}

Int64 TQEKOpusTrack::GetStreamSize() const {
    return EndPosition - (Audio.Known ? Audio.PagePosition : StartPosition);
}

void TQEKOpusTrack::PrepareData(TQEKTagVorbisComments* tag) {
    auto* opus = dynamic_cast<TQEKTagOpus*>(tag);
    // Gains nobody edited leave the header gain and the R128 comments as they are.
    if (!opus || (tag->AlbumGainAsRead() && tag->TrackGainAsRead())) return;
    const float album = tag->GetAlbumGain(), track = tag->GetTrackGain();
    opus->NewR128TrackGain.clear();
    opus->NewR128AlbumGain.clear();
    if (album == 0 && track == 0) {
        OutputGain = 0;
        return;
    }
    // The header gain applies to every decoder: without an album gain it takes the track gain
    // rather than a 5 dB cut.
    OutputGain = SmallInt(Q(album != 0 ? album : track));
    opus->NewR128TrackGain = EncodeUTF8(IntToStr(Q(track) - OutputGain));
    if (album != 0) opus->NewR128AlbumGain = EncodeUTF8(IntToStr(Q(album) - OutputGain));
}

void TQEKOpusTrack::WriteTag(TStream* stream, TQEKTagVorbisComments* tag) {
    // Without a comment header found there are no pages to replace.
    if (!Head.Known || !Tags.Known)
        throw Exception(u"Synchronization Error at %s.%s", {ClassName(), u"SaveChangesAtHeader.1"});
    // PrepareData may change OutputGain, and WritePages compares it with this value to see whether
    // the header page needs rewriting.
    const SmallInt oldGain = OutputGain;
    PrepareData(tag);
    try {
        WritePages(stream, tag, oldGain);
    } catch (...) {
        OutputGain = oldGain; // the file keeps the header gain it had
        throw;
    }
}

void TQEKOpusTrack::WritePages(TStream* stream, TQEKTagVorbisComments* tag, SmallInt oldGain) {
    TNUQOggStream ogg(stream);
    ogg.SeekTo(Head.PagePosition);
    if (!ogg.ReadNextPage(false, true) || !QEKOggStartsWith(ogg.PageData.get(), kHead) ||
        ogg.PageData->Size < 19)
        throw Exception(u"Synchronization Error at %s.%s", {ClassName(), u"SaveChangesAtHeader.1"});
    std::unique_ptr<TMemoryStream> head;
    if (oldGain != OutputGain) {
        // Build makes a new page with a new checksum, which would hide existing damage, so the old
        // one must match first.
        if (!ogg.Page->CheckCRC(ogg.PageData->Data.data()))
            QEKRefuseDamagedFile(stream, u"the Ogg page at offset " + IntToStr(ogg.Page->Position) +
                                             u" is damaged (its checksum does not match).");
        // Low byte first: -2048 is F800 (hex) and is stored as 00 F8.
        ogg.PageData->Data[16] = Byte(Word(OutputGain));
        ogg.PageData->Data[17] = Byte(Word(OutputGain) >> 8);
        head = ogg.Page->Build(ogg.PageData.get(), ogg.Page->Sequence(), false, -1);
        // The page is overwritten in place, so any other length would run into the comment pages
        // or leave a gap.
        if (head->Size() != Head.PageLength)
            throw Exception(u"Synchronization Error at %s.%s", {ClassName(), u"SaveChangesAtHeader.2"});
    }
    const auto packet = QEKOggCommentPacket(kTags, tag);
    // The replaced range lies behind the header page, so Head.PagePosition still holds for the
    // write below.
    ogg.ReplaceData(Tags.PagePosition, Audio.Known ? Audio.PagePosition : EndPosition, packet.get(), nullptr);
    // The header page before the comments is written once they are, so a refused save writes
    // nothing.
    if (head) {
        stream->SetPosition(Head.PagePosition);
        stream->WriteBuffer(head->Memory(), head->Size());
    }
}

// --- Containers -----------------------------------------------------------------------------

std::unique_ptr<TNUQOggTrack> TQEKOpusFile::AddTrack() {
    return std::make_unique<TQEKOpusTrack>(this);
}

TQEKTagsContainerOpus::TQEKTagsContainerOpus() {
    // Tag() casts the comments tag to TQEKTagOpus without a check, so the tag registered here must
    // be of that class.
    SetCommentsTag(RegisterTag<TQEKTagOpus>());
}

std::unique_ptr<TNUQOggTrack> TQEKTagsContainerOpus::NewTrack() const {
    return std::make_unique<TQEKOpusTrack>();
}

// The header gain and the comment packet; a header page that cannot be rewritten raises.
bool TQEKTagsContainerOpus::WriteTrack(TNUQOggTrack* track, TStream* stream) {
    auto* opus = static_cast<TQEKOpusTrack*>(track);
    // Tested ahead of WriteTag, which would report the same state as a synchronization error
    // rather than as a damaged file.
    if (!opus->Tags.Known) QEKRefuseDamagedFile(stream, u"its OpusTags header was not found after OpusHead.");
    opus->WriteTag(stream, Tag());
    return true;
}
