/*
 * Reads and rewrites Ogg pages and builds tracks and chapter lists on top of them. A container
 * walks its input track by track, each load starting where the previous track ended. A track lets
 * its codec subclass read the headers, then steps through pages with a page reader until the audio
 * begins, and jumps to the last page for the length. Saving goes through ReplaceData, which checks
 * the old pages, builds new ones from a copied header and renumbers the pages behind them before
 * the bytes are swapped. The reader's current page and payload buffer are shared by these steps,
 * so each read overwrites the previous page.
 */
#include "runtime/audioinfo/NUQ.FileFormats.OGG.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TNUQOggPageData)
ZOLV_CLASS_IMPL(TNUQOggPage)
ZOLV_CLASS_IMPL(TNUQOggStream)
ZOLV_CLASS_IMPL(TNUQOggTrack)
ZOLV_CLASS_IMPL(TNUQOggContainer)

namespace {

// Pieces of a new packet: 200 lacing values of 255, so every piece but the last leaves its
// packet open.
constexpr Int64 kPiece = 200 * 255;
// How far before the end the last-page search starts.
constexpr Int64 kLastPageWindow = 131070;
constexpr Int64 kNoGranule = -1;

[[noreturn]] void SyncError(const TObject* sender, const char16_t* where) {
    throw Exception(u"Synchronization Error at %s.%s", {sender->ClassName(), where});
}

} // namespace

// --- TNUQOggPageData ------------------------------------------------------------------------

void TNUQOggPageData::Assign(const TNUQOggPageData* other) {
    Size = other->Size;
    // Only Size bytes are copied; whatever lies behind them in Data stays. Data is allocated with
    // 65535 bytes, the largest value a Word holds, so a Size always fits.
    std::memcpy(Data.data(), other->Data.data(), Size);
    Lacing = other->Lacing;
}

// Clamping makes a negative count a no-op and a too large one empty the payload. Only Data and
// Size change; Lacing is left as it was.
void TNUQOggPageData::Remove(Integer count) {
    count = std::clamp<Integer>(count, 0, Size);
    std::memmove(Data.data(), Data.data() + count, std::size_t(Size - count));
    Size = Word(Size - count);
}

// --- TNUQOggPage ----------------------------------------------------------------------------

Cardinal TNUQOggPage::Le32(int at) const {
    // Each byte is widened to Cardinal before the shift, so a top byte of 128 or more does not
    // shift into the sign bit of an int.
    return Cardinal(Header[at]) | Cardinal(Header[at + 1]) << 8 | Cardinal(Header[at + 2]) << 16 |
           Cardinal(Header[at + 3]) << 24;
}

void TNUQOggPage::PutLe32(int at, Cardinal value) {
    for (int i = 0; i < 4; ++i)
        Header[at + i] = Byte(value >> (8 * i));
}

// The granule position is little-endian at header bytes 6 to 13, so the loop starts at the highest
// byte and shifts the lower ones in behind it.
Int64 TNUQOggPage::Granule() const {
    UInt64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | Header[6 + i];
    return Int64(v);
}

void TNUQOggPage::SetGranule(Int64 value) {
    // The unsigned cast makes the shift well defined for negative values; -1 comes out as eight
    // bytes of 255.
    for (int i = 0; i < 8; ++i)
        Header[6 + i] = Byte(UInt64(value) >> (8 * i));
}

// Leaves the stream at the first payload byte and does not look at the capture pattern; callers
// pair it with GetValid. After a short read the header is zeroed, so GetValid then fails instead
// of seeing remains of an earlier page.
bool TNUQOggPage::Read(TStream* stream) {
    // Entries behind the segment count must be zero, because CalculateSize adds up the whole
    // table.
    Lacing.fill(0);
    ContentSize = 0;
    Position = stream->Position();
    if (stream->Read(Header.data(), 27) != 27) {
        Header.fill(0);
        return false;
    }
    const Integer n = SegmentCount();
    if (n > 0 && stream->Read(Lacing.data(), n) != n) {
        Header.fill(0);
        Lacing.fill(0);
        return false;
    }
    CalculateSize();
    return true;
}

bool TNUQOggPage::GetValid() const {
    return std::memcmp(Header.data(), "OggS", 4) == 0;
}

void TNUQOggPage::Clear() {
    Header.fill(0);
    Lacing.fill(0);
    ContentSize = 0;
}

void TNUQOggPage::FlushLacingValues() {
    Lacing.fill(0);
    ContentSize = 0;
}

// The largest possible sum is 255 * 255 = 65025, which still fits the Word.
void TNUQOggPage::CalculateSize() {
    Integer sum = 0;
    for (Byte v : Lacing)
        sum += v;
    ContentSize = Word(sum);
}

// A size of 600 appends 255, 255 and 90. Bytes that find no free entry in the table get no lacing
// value, and the segment count in the header is not touched here; Build sets it.
void TNUQOggPage::AddSize(Integer size) {
    std::size_t at = Lacing.size();
    while (at > 0 && Lacing[at - 1] == 0)
        --at;
    while (size > 0 && at < Lacing.size()) {
        const Integer v = std::min(size, 255);
        Lacing[at++] = Byte(v);
        size -= v;
    }
    CalculateSize();
}

// The stored checksum was computed with its own four bytes as zero, so they are zeroed in a copy
// and this page's header stays intact. The content must hold at least ContentSize bytes.
bool TNUQOggPage::CheckCRC(const Byte* content) const {
    std::array<Byte, 27> h = Header;
    std::memset(h.data() + 22, 0, 4);
    Cardinal crc = CRC32(h.data(), 27);
    crc = CRC32(Lacing.data(), SegmentCount(), crc);
    crc = CRC32(content, ContentSize, crc);
    return crc == Le32(22);
}

// A lacing value below 255 ends a packet, so the next one starts right after it. Lacing values
// 255, 10, 30 on a page that is not a continuation give the starts 0 and 265.
std::vector<Integer> TNUQOggPage::PacketStarts() const {
    std::vector<Integer> starts;
    if (!GetTestFlag(NUQOggContinued)) starts.push_back(0);
    Integer offset = 0;
    for (Integer i = 0; i < SegmentCount(); ++i) {
        offset += Lacing[std::size_t(i)];
        // Nothing follows the last lacing value on this page, so its end is not a start.
        if (Lacing[std::size_t(i)] < 255 && i + 1 < SegmentCount()) starts.push_back(offset);
    }
    return starts;
}

// Works on this page's own header and lacing table, so sequence, checksum and, where asked for,
// flags and lacing stay changed afterwards. ReplaceData uses that to build several pages from one
// template, setting the granule position before each call.
std::unique_ptr<TMemoryStream> TNUQOggPage::Build(const TNUQOggPageData* data, Cardinal sequence,
                                                  bool rebuildLacing, Integer flags,
                                                  TNUQOggPacketEnd packetEnd) {
    if (flags != -1) SetHeaderType(Byte(flags));
    if (rebuildLacing) {
        FlushLacingValues();
        Integer count = 0;
        if (!data->Lacing.empty()) {
            // The table has 255 entries; lacing values beyond that are not taken over.
            count = Integer(std::min<std::size_t>(data->Lacing.size(), Lacing.size()));
            std::copy_n(data->Lacing.begin(), count, Lacing.begin());
            CalculateSize();
        } else {
            AddSize(data->Size);
            // Rounds up to whole lacing values: 18000 bytes need 71, which are 70 of 255 and one
            // of 150.
            count = (data->Size + 254) / 255;
            // 510 bytes fill exactly two values of 255, which would leave the packet open;
            // counting a third entry, zero since the flush, closes it. An empty payload likewise
            // gets one zero value, a packet of length zero.
            if (packetEnd == TNUQOggPacketEnd::Close && data->Size % 255 == 0 && count < 255) ++count;
        }
        Header[26] = Byte(count);
    }
    std::memcpy(Header.data(), "OggS", 4);
    SetSequence(sequence);
    // The checksum covers the page with this field zero, so the page is written once, summed, and
    // its header then written again with the result.
    PutLe32(22, 0);
    auto page = std::make_unique<TMemoryStream>();
    page->WriteBuffer(Header.data(), 27);
    page->WriteBuffer(Lacing.data(), SegmentCount());
    // The payload is what the lacing table covers.
    const Integer content = std::min<Integer>(ContentSize, data->Size);
    page->WriteBuffer(data->Data.data(), content);
    PutLe32(22, CRC32(page->Memory(), NativeInt(page->Size())));
    page->SetPosition(0);
    page->WriteBuffer(Header.data(), 27);
    page->SetPosition(0);
    return page;
}

// Overwrites bytes in place and moves nothing, so the built page must be as long as the one it
// replaces. ReplaceData ensures this by keeping the lacing of the page it just read.
void TNUQOggPage::Build(TStream* stream, Int64 position, Cardinal sequence, Integer flags,
                        const TNUQOggPageData* data, bool rebuildLacing) {
    const auto page = Build(data, sequence, rebuildLacing, flags);
    stream->SetPosition(position);
    stream->WriteBuffer(page->Memory(), page->Size());
}

// --- TNUQOggStream --------------------------------------------------------------------------

TNUQOggStream::TNUQOggStream(TStream* stream)
    : Page(std::make_unique<TNUQOggPage>()), PageData(std::make_unique<TNUQOggPageData>()), Stream(stream),
      StreamSize(stream->Size()) {}

TNUQOggStream::~TNUQOggStream() = default;

void TNUQOggStream::SeekTo(Int64 position) {
    Stream->SetPosition(position);
}

bool TNUQOggStream::ReadNextPage(bool resync, bool readData) {
    const Int64 start = Stream->Position();
    bool ok = Page->Read(Stream) && Page->GetValid();
    // The search restarts where the failed read began, since that read has already moved the
    // stream. Only one match is tried per call.
    if (!ok && resync && start < StreamSize) {
        Stream->SetPosition(start);
        if (StreamFindString(Stream, "OggS", 65535)) ok = Page->Read(Stream) && Page->GetValid();
    }
    // A page whose payload runs past the end of the file is a truncated one.
    if (!ok || Page->GetEndPosition() > Stream->Size()) {
        PageData->Size = 0;
        return false;
    }
    // A BOS page of any logical stream changes Serial, so callers that follow one stream must keep
    // their own copy.
    if (Page->GetTestFlag(NUQOggBOS)) Serial = Page->Serial();
    if (readData) {
        Stream->SetPosition(Page->GetContentPosition());
        if (Stream->Read(PageData->Data.data(), Page->ContentSize) != Page->ContentSize) return false;
        PageData->Size = Page->ContentSize;
    }
    // Needed when the payload was not read, and it puts the next call directly on the following
    // page.
    Stream->SetPosition(Page->GetEndPosition());
    return true;
}

// On success Page describes the page found, but PageData is not filled. The search runs forward
// only, from the current position.
bool TNUQOggStream::SeekToLastPage() {
    const Int64 from = Stream->Position();
    const Cardinal serial = Serial;
    bool ok = false;
    // A page takes at most 27 + 255 + 65025 = 65307 bytes, so the window has room for two full
    // ones. The jump is skipped when it would lead back before the current position.
    if (StreamSize - kLastPageWindow > from) {
        SeekTo(StreamSize - kLastPageWindow);
        ok = ReadNextPage(true, false) && Page->Serial() == serial;
    }
    // The page near the end was unreadable or belonged to another stream, so the walk goes page by
    // page from where it began.
    if (!ok) {
        SeekTo(from);
        ok = ReadNextPage(true, false) && Page->Serial() == serial;
    }
    Int64 lastGood = -1;
    if (ok) lastGood = Page->Position;
    while (ok && !(Page->Serial() == serial && Page->GetTestFlag(NUQOggEOS))) {
        if (!ReadNextPage(true, false)) {
            ok = false;
            break;
        }
        if (Page->Serial() == serial) lastGood = Page->Position;
    }
    // BOS pages met on the way may have replaced it.
    Serial = serial;
    if (ok) return true;
    if (lastGood < 0) return false;
    // The failed read has overwritten Page, so the last good page is read again.
    SeekTo(lastGood);
    return ReadNextPage(false, false);
}

// The order is what keeps a refused save from changing the file: check the region, build the new
// pages in memory, find the pages to renumber, and only then write.
void TNUQOggStream::ReplaceData(Int64 start, Int64 end, TStream* newData, const TNUQOggPageData* extraData) {
    SeekTo(start);
    if (!ReadNextPage(false, true)) SyncError(this, u"ReplaceData");
    // The header of the first replaced page is the template for the new ones, which take its
    // version, serial number and granule position and count on from its sequence number.
    TNUQOggPage first;
    first.Header = Page->Header;
    const Cardinal serial = first.Serial();
    const Int64 granule = first.Granule();
    Cardinal n = first.Sequence();
    // The pages replaced must be whole: one after the other, numbered in a row, each matching its
    // checksum. New pages built over damaged ones would hide the damage in a valid-looking file.
    auto checkPage = [&] {
        if (!Page->CheckCRC(PageData->Data.data()))
            QEKRefuseDamagedFile(Stream, u"the Ogg page at offset " + IntToStr(Page->Position) +
                                             u" is damaged (its checksum does not match).");
    };
    checkPage();
    // Every page of the region must be this stream's: pages of another stream multiplexed between
    // them would go with the region.
    for (Cardinal expected = n + 1; Page->GetEndPosition() < end; ++expected) {
        if (!ReadNextPage(false, true) || Page->Serial() != serial || Page->GetEndPosition() > end)
            SyncError(this, u"ReplaceData");
        checkPage();
        if (Page->Sequence() != expected)
            QEKRefuseDamagedFile(Stream, u"an Ogg page is missing before offset " + IntToStr(Page->Position) +
                                             u" (the page numbers skip).");
    }

    TMemoryStream pages;
    TNUQOggPageData piece;
    Int64 left = std::max<Int64>(0, newData->Size() - newData->Position());
    bool firstPiece = true;
    // The body runs at least once, so empty new data still yields a page. 120000 bytes become
    // pieces of 51000, 51000 and 18000; the first two leave the packet open and the last closes
    // it.
    do {
        const Int64 size = std::min(left, kPiece);
        newData->ReadBuffer(piece.Data.data(), size);
        piece.Size = Word(size);
        left -= size;
        // A page on which no packet ends carries no granule position (RFC 3533).
        first.SetGranule(left > 0 ? kNoGranule : granule);
        // Flags of 0 mark the first piece as the start of a packet; the later ones continue it.
        const auto page = first.Build(&piece, n++, true, firstPiece ? 0 : NUQOggContinued,
                                      left > 0 ? TNUQOggPacketEnd::Open : TNUQOggPacketEnd::Close);
        pages.WriteBuffer(page->Memory(), page->Size());
        firstPiece = false;
    } while (left > 0);
    if (extraData && extraData->Size > 0) {
        // Without lacing values of its own, the extra payload is built with its last packet
        // closed, so a packet ends there. With them, only a value below 255 shows an end.
        const bool ends = extraData->Lacing.empty()
                              ? true
                              : std::any_of(extraData->Lacing.begin(), extraData->Lacing.end(),
                                            [](Byte v) { return v < 255; });
        first.SetGranule(ends ? granule : kNoGranule);
        const auto page = first.Build(extraData, n++, true, 0);
        pages.WriteBuffer(page->Memory(), page->Size());
    }

    // The pages of this logical stream after the region take the numbers that follow. Pages of
    // other streams keep theirs; a damaged page (wrong CRC) is left as it is and takes none, so
    // that a stray capture pattern in the audio is never rewritten as a page.
    // The pages are found first and renumbered only when none refuses the save.
    std::vector<Int64> renumber;
    SeekTo(end);
    for (Int64 at = end; ReadNextPage(true, true); at = Stream->Position()) {
        if (Page->Serial() != serial) continue;
        // The number this page would be given is the one it already has, so the rest is taken to
        // be in order. This happens at once when as many pages were built as were replaced.
        if (Page->Sequence() == n + Cardinal(renumber.size())) break;
        if (!Page->CheckCRC(PageData->Data.data())) {
            // Right where the last page ended it is a damaged page, which would keep a number
            // out of line; found by searching, it is a stray pattern.
            if (Page->Position == at) checkPage();
            continue;
        }
        renumber.push_back(Page->Position);
        Stream->SetPosition(Page->GetEndPosition());
        if (Page->GetTestFlag(NUQOggEOS)) break;
    }
    // Runs before the region is replaced, while the offsets collected above still hold. The
    // rewritten pages keep their length, so later offsets stay right as well.
    for (const Int64 at : renumber) {
        SeekTo(at);
        if (!ReadNextPage(false, true)) SyncError(this, u"ReplaceData");
        Page->Build(Stream, Page->Position, n++, -1, PageData.get(), false);
    }

    pages.SetPosition(0);
    QEKStreamReplace(Stream, &pages, start, end - start);
}

// --- TNUQOggTrack ---------------------------------------------------------------------------

TNUQOggTrack::TNUQOggTrack(TNUQOggContainer* container) : Container(container) {}

TNUQOggTrack::~TNUQOggTrack() = default;

std::unique_ptr<TNUQFileInfo> TNUQOggTrack::CreateFileTag() {
    return std::make_unique<TNUQFileInfo>();
}

TNUQFileInfo* TNUQOggTrack::GetTag() {
    if (!tag_) tag_ = CreateFileTag();
    return tag_.get();
}

// The tag object is kept, so pointers from GetTag survive a new load; the chapters derived from it
// are dropped.
void TNUQOggTrack::Reset() {
    Channels = 0;
    SampleRate = 0;
    StartPosition = 0;
    EndPosition = 0;
    Granule = 0;
    Serial = 0;
    chapters_.reset();
}

void TNUQOggTrack::ReadTag(TStream*) {
    TNUQStreamInfo& info = GetTag()->StreamInfo();
    info.Channels = Channels;
    info.SampleRate = SampleRate;
    info.StreamSize = std::max<Int64>(0, GetStreamSize());
    info.Duration = 0;
    // Granule counts samples here: 441000 at 44100 Hz gives 10000 ms. Without a sample rate the
    // duration stays 0, and the cap keeps the result within a Cardinal.
    if (SampleRate > 0 && Granule > 0)
        info.Duration =
            Cardinal(std::min<double>(std::floor(double(Granule) * 1000.0 / SampleRate), 4294967295.0));
    TNUQStreamInfoUtils::CalcBitrate(info);
}

void TNUQOggTrack::SafeReadTag(TStream* stream) {
    const Int64 position = stream->Position();
    // The position is restored even when an overriding ReadTag throws.
    const rtl::ScopeExit cleanUp([&] { stream->SetPosition(position); });
    ReadTag(stream);
}

bool TNUQOggTrack::LoadFromFile(const UnicodeString& fileName, Int64 position) {
    TVUXFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    return stream.GetIsValid() && LoadFromStream(&stream, position);
}

// Returns false only when the codec headers cannot be read; a stream that breaks off later still
// counts as loaded. ReadHeader must leave its last header page in ogg.Page, because the serial
// number and the first end position come from there.
bool TNUQOggTrack::LoadFromStream(TStream* stream, Int64 position) {
    Reset();
    stream->SetPosition(position);
    TNUQOggStream ogg(stream);
    if (!ReadHeader(&ogg)) return false;
    Serial = ogg.Page->Serial();
    Granule = 0;
    EndPosition = ogg.Page->GetEndPosition();
    auto take = [&] {
        // A page on which no packet ends carries no granule position (-1); other negative
        // positions are impossible and ignored alike.
        if (ogg.Page->Granule() >= 0) Granule = ogg.Page->Granule();
        EndPosition = ogg.Page->GetEndPosition();
    };
    while (ogg.ReadNextPage(true, true)) {
        // Pages of other logical streams multiplexed with this one are passed by.
        if (ogg.Page->Serial() != Serial) continue;
        take();
        if (!CheckPageContent(&ogg)) {
            // SeekToLastPage follows the reader's Serial, which a BOS page of another stream may
            // have changed.
            ogg.Serial = Serial;
            // If no last page is found, the granule and end position of the current page stand.
            if (ogg.SeekToLastPage()) take();
            SafeReadTag(stream);
            break;
        }
        if (ogg.Page->GetTestFlag(NUQOggEOS)) break;
    }
    // Leaves the stream behind this track, where a chained one would begin.
    stream->SetPosition(EndPosition);
    return true;
}

// Payloads are joined without headers or lacing, so a packet spread over several pages comes out
// in one run. Serial must be set beforehand, as pages are matched against it.
std::unique_ptr<TMemoryStream> TNUQOggTrack::ReadTagsData(TStream* stream, Int64 endPosition,
                                                          Int64 startPosition) {
    auto out = std::make_unique<TMemoryStream>();
    TNUQOggStream ogg(stream);
    ogg.SeekTo(startPosition);
    while (ogg.ReadNextPage(true, true)) {
        if (ogg.Page->Position >= endPosition) break;
        if (ogg.Page->Serial() != Serial) continue;
        const Int64 room = endPosition - ogg.Page->GetContentPosition();
        // With content starting at 1000, an end of 1200 takes 200 bytes of a 500-byte payload. An
        // end inside the page header gives a negative room, clamped to 0.
        const Int64 count = std::clamp<Int64>(room, 0, ogg.PageData->Size);
        out->WriteBuffer(ogg.PageData->Data.data(), count);
    }
    out->SetPosition(0);
    return out;
}

// A track is added to the container only after it has loaded, so during its own load this returns
// -1.
Integer TNUQOggTrack::GetIndex() const {
    if (!Container) return -1;
    for (Integer i = 0; i < Container->GetTrackCount(); ++i)
        if (Container->GetTrack(i) == this) return i;
    return -1;
}

// Parsed once and cached; later changes to the tag's fields show only after Reset. The duration is
// stored in milliseconds and passed on in seconds.
TNUQChapters* TNUQOggTrack::GetChapters() {
    if (!chapters_) {
        chapters_ = std::make_unique<TNUQChapters>();
        NUQOggParseChapters(GetTag(), GetTag()->StreamInfo().Duration / 1000.0, chapters_.get());
    }
    return chapters_.get();
}

// --- TNUQOggContainer -----------------------------------------------------------------------

TNUQOggContainer::TNUQOggContainer() = default;

TNUQOggContainer::~TNUQOggContainer() = default;

void TNUQOggContainer::LoadFromFile(const UnicodeString& fileName) {
    TVUXFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    // Clear runs inside LoadFromStream, so tracks from an earlier load stay when the file does not
    // open.
    if (stream.GetIsValid()) LoadFromStream(&stream);
}

void TNUQOggContainer::LoadFromStream(TStream* stream) {
    Clear();
    const Int64 size = stream->Size();
    for (Int64 position = stream->Position(); position < size;) {
        auto track = AddTrack();
        // A track whose headers cannot be read is discarded and ends the chain; the tracks before
        // it remain.
        if (!track->LoadFromStream(stream, position)) break;
        const Int64 next = track->EndPosition;
        tracks_.push_back(std::move(track));
        // Without progress the loop would load the same position forever.
        if (next <= position) break;
        position = next;
        stream->SetPosition(position);
    }
}

// Destroys the tracks, so pointers handed out by GetTrack end here.
void TNUQOggContainer::Clear() {
    tracks_.clear();
}

TNUQOggTrack* TNUQOggContainer::GetTrack(Integer index) const {
    return index >= 0 && index < GetTrackCount() ? tracks_[std::size_t(index)].get() : nullptr;
}

// --- Chapters -------------------------------------------------------------------------------

double NUQOggParseChapterTime(const UnicodeString& text) {
    UnicodeString rest = WideTrim(text);
    double parts[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 && !rest.empty(); ++k) {
        // A point separates only once no colon is left. "01:02:03.5" splits into 1, 2, 3 and 5,
        // giving 3600 + 120 + 3 + 0.5 = 3723.5 seconds.
        std::size_t cut = rest.find(u':');
        if (cut == UnicodeString::npos) cut = rest.find(u'.');
        const UnicodeString piece = WideTrim(cut == UnicodeString::npos ? rest : rest.substr(0, cut));
        rest = cut == UnicodeString::npos ? UnicodeString() : rest.substr(cut + 1);
        if (k < 3) {
            // A piece that is not a number counts as 0.
            parts[k] = StrToIntDef(piece, 0);
        } else {
            // The digits after the point are a fraction of a second, however many there are.
            const Integer v = StrToIntDef(piece.substr(0, 9), 0);
            parts[k] = v > 0 ? v / std::pow(10.0, double(std::min<std::size_t>(piece.size(), 9))) : 0;
        }
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2] + parts[3];
}

void NUQOggParseChapters(const TNUQFileInfo* tag, double duration, TNUQChapters* chapters) {
    chapters->Clear();
    TNUQFileInfoCustomFields* fields = tag->CustomFields();
    // Most taggers (ffmpeg among them) number chapters from CHAPTER000, others from 001.
    TNUQFileInfoCustomField* first = nullptr;
    const Integer from = fields->Find("CHAPTER000", first) ? 0 : 1;
    for (Integer i = from; i <= 999; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "CHAPTER%03d", i);
        TNUQFileInfoCustomField* field = nullptr;
        // The first missing number ends the list; chapters after a gap are not read.
        if (!fields->Find(key, field)) break;
        const UnicodeString value = WideFromAnsi(field->Data, 65001);
        // A finish of -1 marks the chapter as open until the second pass fills it in.
        double start = 0, finish = -1;
        if (const std::size_t arrow = value.find(u"-->"); arrow != UnicodeString::npos) {
            start = NUQOggParseChapterTime(value.substr(0, arrow));
            finish = NUQOggParseChapterTime(value.substr(arrow + 3));
        } else {
            start = NUQOggParseChapterTime(value);
        }
        chapters->Add(fields->GetValue(RawByteString(key) + "NAME"), start, finish);
    }
    // Needs a pass of its own because an open chapter ends where the next one starts. Starts of 0
    // and 60 with a duration of 200 give the finishes 60 and 200.
    for (Integer i = 0; i < chapters->Count(); ++i) {
        TNUQChapter* c = chapters->Items(i);
        if (c->Finish >= 0) continue;
        c->Finish = i + 1 < chapters->Count() ? chapters->Items(i + 1)->Start : duration;
    }
}
