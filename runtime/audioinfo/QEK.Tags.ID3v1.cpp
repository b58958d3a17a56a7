/*
 * Reads and writes the 128-byte record at the end of a stream together with the Lyrics3 block in
 * front of it. Reading decodes the record, hands the block's known fields to the same texts and
 * ends with KeepAsRead. The raw record and the raw fields stay in memory beside the decoded texts,
 * so writing can reuse the old bytes of unedited texts and encode only the others. Writing cuts
 * both parts off the stream and appends them from memory, so a block survives a save only if
 * ReadData loaded it, or DoAssign copied it, beforehand.
 */
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"

#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagID3v1)

namespace {

const TQEKTagsRegistration kID3v1RegisterName(20, u"ID3v1");

constexpr Int64 kTagSize = 128;

// Shared by the whole process, unlike the tags themselves, hence atomic.
std::atomic<bool> addToFilesWithout{false};
// Six digits of block size followed by the nine characters "LYRICS200".
constexpr Int64 kLyricsFooter = 15;

bool ReadAt(TStream* stream, Int64 pos, void* buffer, Int64 count) {
    // Comparing with the size minus the count also turns down streams shorter than the request, so
    // callers may pass a position that came out negative.
    if (pos < 0 || count < 0 || pos > stream->Size() - count) return false;
    stream->SetPosition(pos);
    return stream->Read(buffer, count) == count;
}

// A run of decimal digits, or -1.
Int64 Digits(std::string_view s) {
    // An empty run is no number, not zero. Callers pass at most six characters, so the sum cannot
    // overflow.
    if (s.empty()) return -1;
    Int64 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

UnicodeString Field(const Byte* p, std::size_t n) {
    // A text that fills its field has no zero byte, so the search is bounded by n and the whole
    // field is then taken.
    const void* z = std::memchr(p, 0, n);
    const std::size_t len = z ? std::size_t(static_cast<const Byte*>(z) - p) : n;
    return TagsValidateValue(TagsDecodeAnsi(std::string_view(reinterpret_cast<const char*>(p), len)));
}

// Copies at most n bytes and adds neither padding nor a terminator: 35 encoded bytes in a 30-byte
// field lose their last five. The caller has to clear the field first.
void PutField(Byte* p, std::size_t n, const UnicodeString& text) {
    const RawByteString bytes = TagsEncodeAnsi(text);
    std::memcpy(p, bytes.data(), std::min(n, bytes.size()));
}

UnicodeString NormaliseLineEnds(const UnicodeString& text) {
    // Every "\r" gains a "\n", which turns an existing "\r\n" into "\r\n\n"; the second pass takes
    // the surplus away. So "a\rb\r\nc" ends as "a\r\nb\r\nc", while a "\n" with no "\r" before it
    // stays as it is.
    UnicodeString s = WideStringReplace(text, u"\r", u"\r\n", {rfReplaceAll});
    return WideStringReplace(s, u"\r\n\n", u"\r\n", {rfReplaceAll});
}

// The size and start of a Lyrics3 v2 block that ends `end` bytes before the end of the stream;
// only a block that begins with its marker counts, so a stray footer never costs audio.
bool FindLyrics3(TStream* stream, Int64 end, Int64& blockStart, Int64& blockSize) {
    char footer[kLyricsFooter];
    const Int64 size = stream->Size();
    if (!ReadAt(stream, size - end - kLyricsFooter, footer, kLyricsFooter)) return false;
    if (std::memcmp(footer + 6, "LYRICS200", 9) != 0) return false;
    // The stored size counts from the start marker up to these digits, without the footer. Digits
    // that do not parse become 0 and fail the test for at least 11 bytes below. The outputs are
    // set even when the result is false, so callers must look at the result first.
    const Int64 n = std::max<Int64>(0, Digits(std::string_view(footer, 6)));
    blockStart = size - end - kLyricsFooter - n;
    blockSize = n;
    char begin[11];
    return n >= 11 && ReadAt(stream, blockStart, begin, 11) &&
           WideSameText(TagsDecodeAnsi(std::string_view(begin, 11)), u"LYRICSBEGIN");
}

} // namespace

TQEKTagID3v1::TQEKTagID3v1() {
    Name = u"ID3v1";
    Attributes = {atoAnsiEncoding};
}

TQEKTagID3v1::TQEKTagID3v1(TStream* stream) : TQEKTagID3v1() {
    ReadData(stream);
}

// The record is measured first because its size tells where a Lyrics3 footer would end: before the
// last 128 bytes, or at the very end when there is no record.
Int64 TQEKTagID3v1::GetTagSize(TStream* stream) {
    Int64 size = 0;
    char tag[3];
    if (ReadAt(stream, stream->Size() - kTagSize, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) size = kTagSize;
    Int64 start = 0, length = 0;
    if (FindLyrics3(stream, size, start, length)) size += length + kLyricsFooter;
    return size;
}

void TQEKTagID3v1::SetAddToFilesWithout(bool add) {
    addToFilesWithout = add;
}

bool TQEKTagID3v1::GetAddToFilesWithout() {
    return addToFilesWithout;
}

void TQEKTagID3v1::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    if (auto* tag = dynamic_cast<TQEKTagID3v1*>(source)) {
        // The raw bytes go along with the texts, so a copy can write unedited fields back just as
        // its source would.
        hasTag_ = tag->hasTag_;
        record_ = tag->record_;
        hasLyrics3_ = tag->hasLyrics3_;
        lyrics3_ = tag->lyrics3_;
    }
}

void TQEKTagID3v1::ReadData(TStream* stream) {
    Size = 0;
    hasTag_ = false;
    record_.clear();
    hasLyrics3_ = false;
    lyrics3_.clear();
    {
        const rtl::UpdateScope update(*this);
        Byte record[kTagSize];
        if (ReadAt(stream, stream->Size() - kTagSize, record, kTagSize) &&
            std::memcmp(record, "TAG", 3) == 0) {
            Size = Integer(kTagSize);
            hasTag_ = true;
            record_.assign(reinterpret_cast<const char*>(record), kTagSize);
            DecodeTag(record);
        }
        Int64 start = 0, length = 0;
        // Size is 128 or 0 at this point and serves as the distance from the end of the stream to
        // the block's footer.
        if (FindLyrics3(stream, Size, start, length)) {
            Size += Integer(length + kLyricsFooter);
            ReadLyrics3(stream, start, length);
        }
    }
    KeepAsRead();
}

namespace {

// The record's text a Lyrics3 field holds, -1 for the others (IND, AUT, IMG, ...).
Integer LyricsField(std::string_view id) {
    if (id == "INF") return fisComment;
    if (id == "EAL") return fisAlbum;
    if (id == "EAR") return fisArtist;
    if (id == "ETT") return fisTitle;
    if (id == "LYR") return fisLyrics;
    return -1;
}

bool IsFieldID(std::string_view id) {
    return id.size() == 3 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

// Each field is three capitals, five digits of length and the value, so "ETT00004Song" is a title
// of four bytes. The first malformed field ends the loop, and only the fields before it are kept
// for writing. Fields with no matching text are kept too, but set nothing.
void TQEKTagID3v1::ReadLyrics3(TStream* stream, Int64 blockStart, Int64 blockSize) {
    RawByteString block(std::size_t(blockSize), '\0');
    if (!ReadAt(stream, blockStart, block.data(), blockSize)) return;
    hasLyrics3_ = true;
    TQEKByteView v(block);
    v.Skip(11);
    while (v.Left() >= 8) {
        std::string_view id, len, value;
        v.Bytes(3, id);
        v.Bytes(5, len);
        const Int64 n = Digits(len);
        if (!IsFieldID(id) || n < 0 || !v.Bytes(std::size_t(n), value)) break;
        lyrics3_.push_back({RawByteString(id), RawByteString(value)});
        const Integer index = LyricsField(id);
        if (index < 0) continue;
        const UnicodeString text = WideTrim(TagsDecodeAnsi(value));
        SetStringFromFile(index, index == fisLyrics ? NormaliseLineEnds(text) : text);
    }
}

RawByteString TQEKTagID3v1::Lyrics3Block() const {
    if (!hasLyrics3_) return {};
    RawByteString fields;
    for (const TLyricsField& f : lyrics3_) {
        RawByteString value = f.Value;
        const Integer index = LyricsField(f.ID);
        // Only fields already in the block are visited, so an edited text that had no field is not
        // added here.
        if (index >= 0 && !StringAsRead(index)) {
            value = TagsEncodeAnsi(GetStringForFile(index));
            // An emptied value takes its field with it.
            if (value.empty()) continue;
        }
        // The length has five digits, so a longer value is cut to the largest they can express.
        if (value.size() > 99999) value.resize(99999);
        char length[6];
        std::snprintf(length, sizeof length, "%05u", unsigned(value.size()));
        fields += f.ID + RawByteString(length, 5) + value;
    }
    // The size includes the marker but not itself or the closing word: one field "ETT00004Song"
    // gives 11 + 12 bytes, written as "000023".
    RawByteString block = "LYRICSBEGIN" + fields;
    char size[7];
    std::snprintf(size, sizeof size, "%06u", unsigned(std::min<std::size_t>(block.size(), 999999)));
    return block + RawByteString(size, 6) + "LYRICS200";
}

void TQEKTagID3v1::DecodeTag(const Byte* record) {
    SetString(fisTitle, Field(record + 3, 30));
    SetString(fisArtist, Field(record + 33, 30));
    SetString(fisAlbum, Field(record + 63, 30));
    SetString(fisDate, Field(record + 93, 4));
    DecodeComment(record + 97);
    SetString(fisGenre, TagsGetGenreByID(record[127]));
}

void TQEKTagID3v1::DecodeComment(const Byte* area) {
    std::size_t n = 30;
    // A zero at byte 28 followed by a nonzero byte 29 marks a track number, which leaves 28 bytes
    // for the comment. Otherwise all 30 belong to the comment and the track is emptied.
    if (area[28] == 0 && area[29] != 0) {
        SetString(fisTrack, TrackFormat(area[29]));
        n = 28;
    } else {
        SetString(fisTrack, UnicodeString());
    }
    const void* z = std::memchr(area, 0, n);
    std::size_t len = z ? std::size_t(static_cast<const Byte*>(z) - area) : n;
    while (len > 0 && area[len - 1] <= ' ')
        --len;
    SetString(fisComment,
              WideTrim(TagsDecodeAnsi(std::string_view(reinterpret_cast<const char*>(area), len))));
}

void TQEKTagID3v1::WriteData(TStream* stream) {
    // GetTagSize looks at the stream as it is now, so this cut has to come before anything is
    // appended.
    stream->SetSize(stream->Size() - GetTagSize(stream));
    // The Lyrics3 block goes back in front of the tag (alone at the end once the tag goes).
    if (const RawByteString block = Lyrics3Block(); !block.empty()) {
        stream->SetPosition(stream->Size());
        stream->WriteBuffer(block.data(), Int64(block.size()));
    }
    if (MarkedForDeletion) return;
    // The fields nobody edited keep their bytes as read (a title a Lyrics3 field extends stays
    // the short one it was).
    Byte record[kTagSize] = {};
    const bool asRead = record_.size() == std::size_t(kTagSize);
    if (asRead) std::memcpy(record, record_.data(), kTagSize);
    std::memcpy(record, "TAG", 3);
    auto field = [&](Integer index, std::size_t at, std::size_t size) {
        if (asRead && StringAsRead(index)) return;
        // PutField leaves the rest of the field alone, so without this a shorter text would keep
        // the tail of the old one.
        std::memset(record + at, 0, size);
        PutField(record + at, size, GetString(index));
    };
    field(fisTitle, 3, 30);
    field(fisArtist, 33, 30);
    field(fisAlbum, 63, 30);
    field(fisDate, 93, 4);
    const bool commentAsRead = asRead && StringAsRead(fisComment),
               trackAsRead = asRead && StringAsRead(fisTrack);
    if (!commentAsRead || !trackAsRead) {
        // The comment and the track share the last two bytes of the comment area.
        if (!commentAsRead) {
            std::memset(record + 97, 0, 30);
            PutField(record + 97, 30, GetString(fisComment));
        }
        // The track goes in after the comment, which may have filled all 30 bytes: track 7 sets
        // byte 125 to 0 and byte 126 to 7, cutting the comment to 28.
        const UnicodeString track = WideTrim(GetTrackNumber());
        const Integer number = track.empty() ? -1 : TagsDecimal(track);
        if (number >= 0 && number <= 255) {
            record[125] = 0;
            record[126] = Byte(number);
        } else if (!trackAsRead && record[125] == 0) {
            // With byte 125 at zero, the old byte 126 would still be read as a track. When byte
            // 125 is not zero, both bytes are comment text and stay.
            record[126] = 0;
        }
    }
    if (!asRead || !StringAsRead(fisGenre)) {
        const Integer genre = GetString(fisGenre).empty() ? -1 : TagsGetGenreID(GetString(fisGenre));
        // 255 stands for no genre, used when the text is empty or TagsGetGenreID returns a
        // negative number.
        record[127] = genre < 0 ? 255 : Byte(genre);
    }
    stream->SetPosition(stream->Size());
    stream->WriteBuffer(record, kTagSize);
}
