/*
 * Moves typed values, text and raw bytes between streams, files and memory. The scalar and string
 * helpers go through one exact read and one exact write, which throw on a short transfer, while
 * the text loaders and the length-prefixed reader accept what arrives and shorten the result. Text
 * is turned into bytes by a pair of encoding helpers on the way out, and decoded on the way in by
 * a detector with fallbacks. Larger jobs work block by block in bounded buffers: copying,
 * replacing a range inside a stream, and searching for byte patterns.
 */
#include "runtime/foundation/VUX.StreamUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/AtomicFile.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>

// --- Exact reads and writes ---------------------------------------------------------------

void StreamReadBuffer(TStream* stream, void* buffer, Int64 count) {
    // A zero or negative count does nothing, so callers may pass an empty string's data without a
    // check of their own.
    if (count <= 0) return;
    if (stream->Read(buffer, count) != count) throw EReadError();
}

// One call to Write must take the whole count; a partial write is not resumed but raised as
// EWriteError, with the bytes already accepted left in the stream.
void StreamWriteBuffer(TStream* stream, const void* buffer, Int64 count) {
    if (count <= 0) return;
    if (stream->Write(buffer, count) != count) throw EWriteError();
}

namespace {
// Little-endian on every machine this builds for (checked below); scalars go as they are.
static_assert(std::endian::native == std::endian::little);

// The size of T is the number of bytes consumed, and a stream that ends inside the value raises
// EReadError instead of returning a half-filled one.
template <class T> T ReadScalar(TStream* stream) {
    T v{};
    StreamReadBuffer(stream, &v, sizeof(T));
    return v;
}
// T is deduced from the caller's variable, so its type fixes the stored width: changing a
// parameter from Word to Integer would write 4 bytes instead of 2 and shift everything read after
// it.
template <class T> void WriteScalar(TStream* stream, T v) {
    StreamWriteBuffer(stream, &v, sizeof(T));
}
} // namespace

Byte StreamReadByte(TStream* s) {
    return ReadScalar<Byte>(s);
}
Word StreamReadWord(TStream* s) {
    return ReadScalar<Word>(s);
}
Integer StreamReadInteger(TStream* s) {
    return ReadScalar<Integer>(s);
}
Int64 StreamReadInt64(TStream* s) {
    return ReadScalar<Int64>(s);
}
// One byte is read and any nonzero value counts as true, though the writer stores only 0 or 1.
bool StreamReadBoolean(TStream* s) {
    return ReadScalar<Byte>(s) != 0;
}
void StreamWriteByte(TStream* s, Byte v) {
    WriteScalar(s, v);
}
void StreamWriteWord(TStream* s, Word v) {
    WriteScalar(s, v);
}
void StreamWriteInteger(TStream* s, Integer v) {
    WriteScalar(s, v);
}
void StreamWriteInt64(TStream* s, Int64 v) {
    WriteScalar(s, v);
}
void StreamWriteBoolean(TStream* s, bool v) {
    WriteScalar<Byte>(s, v ? 1 : 0);
}

// The end of the stream is an ordinary false here, not an exception, so this can drive a loop that
// reads to the end.
bool StreamReadAnsiChar(TStream* stream, char& c) {
    return stream->Read(&c, 1) == 1;
}

RawByteString StreamReadStringA(TStream* stream, Integer length) {
    if (length <= 0) return {};
    // A length read from a corrupt file must not allocate more than the stream can deliver.
    if (length > stream->Size() - stream->Position()) throw EReadError();
    RawByteString r(static_cast<std::size_t>(length), '\0');
    StreamReadBuffer(stream, r.data(), length);
    return r;
}

Integer StreamWriteStringA(TStream* stream, const RawByteString& text) {
    StreamWriteBuffer(stream, text.data(), Int64(text.size()));
    return Integer(text.size());
}

// Writes from a shared block of zeros, so nothing is allocated: a count of 10000 goes out as 4096,
// 4096 and 1808 bytes.
Integer StreamWritePadding(TStream* stream, Integer count) {
    if (count <= 0) return 0;
    static const Byte zeros[4096] = {};
    for (Integer left = count; left > 0;) {
        const Integer n = std::min<Integer>(left, sizeof(zeros));
        StreamWriteBuffer(stream, zeros, n);
        left -= n;
    }
    return count;
}

// Relative to the current position; a negative count steps back.
void StreamSkip(TStream* stream, Int64 count) {
    if (count != 0) stream->Seek(count, soCurrent);
}

// Reads a 16-bit character count, then that many two-byte characters. Unlike the exact readers it
// does not throw on a short stream: a missing count gives an empty text, and missing characters
// shorten it. The result is the number of characters, not bytes.
Integer StreamReadStringWithLen(TStream* stream, UnicodeString& text) {
    text.clear();
    Word count = 0;
    if (stream->Read(&count, 2) != 2) return 0;
    text.resize(count);
    const Int64 got = std::max<Int64>(0, stream->Read(text.data(), Int64(count) * 2));
    // Half a character at the end is dropped: 7 bytes received leave 3 characters.
    text.resize(std::size_t(got / 2));
    return Integer(text.size());
}

UnicodeString StreamReadStringWithLen(TStream* stream) {
    UnicodeString r;
    StreamReadStringWithLen(stream, r);
    return r;
}

Integer StreamWriteStringWithLen(TStream* stream, const UnicodeString& text) {
    // A wrapped count would leave the reader out of step with the rest of the stream.
    if (text.size() > 65535)
        throw EWriteError(u"String of %d characters is too long to be written with its length",
                          {Integer(text.size())});
    // The count is in UTF-16 units, and the result in bytes with the prefix: a text of 5 units
    // returns 12.
    StreamWriteWord(stream, Word(text.size()));
    StreamWriteBuffer(stream, text.data(), Int64(text.size()) * 2);
    return 2 + 2 * Integer(text.size());
}

// --- Encoded text -------------------------------------------------------------------------

namespace {
// Values other than stANSI and stUTF8, stAuto included, take the default branch, which copies the
// UTF-16 units in memory order. BomOf has the same default, so the mark and the text agree.
RawByteString EncodeText(const UnicodeString& text, TStringEncoding encoding) {
    switch (encoding) {
    case stANSI:
        return AnsiFromWide(text);
    case stUTF8:
        return EncodeUTF8(text);
    default:
        return RawByteString(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    }
}

RawByteString BomOf(TStringEncoding encoding) {
    switch (encoding) {
    case stANSI:
        return {};
    case stUTF8:
        return "\xEF\xBB\xBF";
    default:
        return "\xFF\xFE";
    }
}
} // namespace

Integer StreamWriteString(TStream* stream, const UnicodeString& text, TStringEncoding encoding) {
    return StreamWriteStringA(stream, EncodeText(text, encoding));
}

void StreamWriteBOM(TStream* stream, TStringEncoding encoding) {
    StreamWriteStringA(stream, BomOf(encoding));
}

void WideLoadString(TStream* stream, TStringEncoding defaultEncoding, TStringEncoding& detected,
                    UnicodeString& text, Int64 maxBytes) {
    Cardinal codePage;
    WideLoadString(stream, defaultEncoding, detected, text, maxBytes, codePage);
}

// Reads from the current position to the end, or at most maxBytes when that is positive. On return
// detected tells how the text was taken, and codePage is nonzero only when a specific 8-bit page
// was used to decode it.
void WideLoadString(TStream* stream, TStringEncoding defaultEncoding, TStringEncoding& detected,
                    UnicodeString& text, Int64 maxBytes, Cardinal& codePage) {
    text.clear();
    codePage = 0;
    detected = DetectEncoding(stream);
    // The caller's default matters only when detection settles on stANSI; a detected Unicode or
    // UTF-8 encoding wins over it.
    if (detected == stANSI && defaultEncoding != stAuto) detected = defaultEncoding;
    // Measured after detection, since the position DetectEncoding leaves is where the text is read
    // from.
    Int64 count = stream->Size() - stream->Position();
    if (maxBytes > 0 && maxBytes < count) count = maxBytes;
    if (count <= 0) return;
    if (detected == stUnicode) {
        text.resize(std::size_t(count / 2));
        const Int64 got = std::max<Int64>(0, stream->Read(text.data(), Int64(text.size()) * 2));
        text.resize(std::size_t(got / 2));
        return;
    }
    RawByteString bytes(std::size_t(count), '\0');
    bytes.resize(std::size_t(std::max<Int64>(0, stream->Read(bytes.data(), count))));
    if (detected == stUTF8) {
        text = DecodeUTF8(bytes);
        // An empty result from nonempty bytes is the sign that decoding failed; control then falls
        // through to the 8-bit fallback below.
        if (!text.empty() || bytes.empty()) return;
    } else {
        const Cardinal ansi = rtl::ResolveCodePage(DefaultCodePage.load());
        if (ansi != CP_UTF8) {
            codePage = ansi;
            text = WideFromAnsi(bytes, ansi);
            return;
        }
        // A UTF-8 ANSI code page reads UTF-8; anything else needs an 8-bit one.
        text = DecodeUTF8(bytes);
        if (!text.empty()) return;
    }
    // Not UTF-8: 8-bit text in the code page the caller is told, so that it can save it back
    // in the same one.
    detected = stANSI;
    codePage = AnsiFallbackCodePage(bytes);
    text = WideFromAnsi(bytes, codePage);
}

UnicodeString WideLoadString(TStream* stream, TStringEncoding defaultEncoding) {
    TStringEncoding detected;
    UnicodeString r;
    WideLoadString(stream, defaultEncoding, detected, r, 0);
    return r;
}

// A file that cannot be opened gives an empty string, just as an empty file does; callers that
// must tell them apart should open the reader themselves.
UnicodeString WideLoadString(const UnicodeString& fileName, TStringEncoding defaultEncoding) {
    auto stream = StreamCreateReader(fileName);
    return stream ? WideLoadString(stream.get(), defaultEncoding) : UnicodeString();
}

// The whole content, mark included, is built in memory first and handed over in one replacement.
// For stANSI the mark is empty, so writeBOM changes nothing.
bool WideSaveString(const UnicodeString& fileName, const UnicodeString& text, TStringEncoding encoding,
                    bool writeBOM) {
    RawByteString bytes = writeBOM ? BomOf(encoding) : RawByteString();
    bytes += EncodeText(text, encoding);
    return win::AtomicReplaceFile(fileName, bytes) != 0;
}

bool AnsiSaveString(const UnicodeString& fileName, const RawByteString& text) {
    return win::AtomicReplaceFile(fileName, text) != 0;
}

// --- Copies and files ---------------------------------------------------------------------

Int64 StreamCopy(TStream* target, TStream* source) {
    source->SetPosition(0);
    return StreamCopy(target, source, source->Size());
}

// Copies exactly count bytes between the current positions of both streams. A source that ends
// early raises EReadError, by which time earlier blocks are already in the target.
Int64 StreamCopy(TStream* target, TStream* source, Int64 count) {
    if (count <= 0) return 0;
    if (auto* memory = dynamic_cast<TMemoryStream*>(target)) {
        // Grow once: the copy then never reallocates.
        const Int64 needed = memory->Position() + count;
        if (needed > memory->Size()) {
            // The position is saved and put back so that the copy starts where the caller stood,
            // whatever resizing does to it.
            const Int64 position = memory->Position();
            memory->SetSize(needed);
            memory->SetPosition(position);
        }
    }
    std::vector<Byte> buffer(std::size_t(std::min<Int64>(count, 61440)));
    for (Int64 left = count; left > 0;) {
        const Int64 n = std::min<Int64>(left, Int64(buffer.size()));
        StreamReadBuffer(source, buffer.data(), n);
        StreamWriteBuffer(target, buffer.data(), n);
        left -= n;
    }
    return count;
}

Int64 StreamCopy(TStream* target, TStream* source, Int64 position, Int64 count) {
    source->SetPosition(position);
    return StreamCopy(target, source, count);
}

// Null means the file could not be opened; callers test the pointer.
std::unique_ptr<TStream> StreamCreateReader(const UnicodeString& fileName) {
    auto stream = std::make_unique<TVUXFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    if (!stream->GetIsValid()) return nullptr;
    return stream;
}

bool StreamCreateReader(const UnicodeString& fileName, std::unique_ptr<TStream>& stream) {
    stream = StreamCreateReader(fileName);
    return stream != nullptr;
}

// The content is written from the stream's current position, and the stream is then rewound for
// reading. False means that the file did not open; a failure during the copy is thrown.
bool StreamLoadFromFile(TStream* stream, const UnicodeString& fileName) {
    auto reader = StreamCreateReader(fileName);
    if (!reader) return false;
    StreamCopy(stream, reader.get());
    stream->SetPosition(0);
    return true;
}

// Reads until Read returns 0 rather than trusting Size. Commit is reached only after every block
// was read and written, so each failure returns without committing.
bool StreamSaveToFile(TStream* stream, const UnicodeString& fileName) {
    win::AtomicFileWriter writer(fileName);
    if (!writer.IsOpen()) return false;
    stream->SetPosition(0);
    std::vector<Byte> buffer(61440);
    for (;;) {
        const Int64 n = stream->Read(buffer.data(), Int64(buffer.size()));
        if (n < 0) return false;
        if (n == 0) break;
        if (!writer.Write(buffer.data(), std::size_t(n))) return false;
    }
    return writer.Commit();
}

// With freeStream the pointer is owned before the call, so the stream is destroyed even when proc
// throws; proc must then not keep it.
void StreamLoad(const TVUXLoadFromStreamProc& proc, TStream* stream, bool freeStream) {
    std::unique_ptr<TStream> owned(freeStream ? stream : nullptr);
    proc(stream);
}

bool StreamResourceExists(HINSTANCE instance, const rtl::ResourceId& name, const rtl::ResourceId& type) {
    rtl::ResourceData data;
    return rtl::FindResourceData(instance, name, type, data);
}

// --- In-place splice ----------------------------------------------------------------------

namespace {

// Upper limit of the move buffer, and so also the step between two progress events.
constexpr Int64 kSpliceBlock = 1048576;

// Holds the event by reference, so it must not outlive the caller's. The percentage is moved bytes
// against the stream's original size; rewritten data is not counted.
struct SpliceProgress {
    const TVUXProgressEvent& event;
    TObject* sender;
    Int64 total;
    Int64 done = 0;

    void Advance(Int64 n) {
        done += n;
        if (!event || total <= 0) return;
        try {
            event(sender, float(100.0 * double(done) / double(total)));
        } catch (...) {
            // A failing progress display must not leave the stream half moved.
        }
    }
};

// Moves [from, from + count) to `to`, block by block in the direction that never overwrites
// bytes not yet moved.
void MoveRegion(TStream* stream, Int64 from, Int64 to, Int64 count, SpliceProgress& progress) {
    if (count <= 0 || from == to) return;
    std::vector<Byte> buffer(std::size_t(std::min(count, kSpliceBlock)));
    Int64 left = count;
    while (left > 0) {
        const Int64 n = std::min(left, Int64(buffer.size()));
        // Forward moves start from the end, backward moves from the front.
        const Int64 offset = to > from ? left - n : count - left;
        // Example for 2.5 blocks moved forward: the offsets are 1.5, 0.5 and 0 blocks, the short
        // piece last. Moved backward they are 0, 1 and 2.
        stream->SetPosition(from + offset);
        StreamReadBuffer(stream, buffer.data(), n);
        stream->SetPosition(to + offset);
        StreamWriteBuffer(stream, buffer.data(), n);
        left -= n;
        progress.Advance(n);
    }
}

} // namespace

// Replaces size bytes at position with data; null or empty data just deletes them, and size 0 just
// inserts. Both numbers are clamped to the stream, so a position past the end appends.
void StreamInsertData(TStream* stream, TMemoryStream* data, Int64 position, Int64 size,
                      const TVUXProgressEvent& progress, TObject* sender) {
    const Int64 streamSize = stream->Size();
    position = std::clamp<Int64>(position, 0, streamSize);
    size = std::clamp<Int64>(size, 0, streamSize - position);
    const Int64 dataSize = data ? data->Size() : 0;
    const Int64 tail = streamSize - position - size;
    SpliceProgress report{progress, sender, streamSize};
    auto writeData = [&] {
        if (!data || dataSize == 0) return;
        stream->SetPosition(position);
        StreamWriteBuffer(stream, data->Memory(), dataSize);
    };
    // When growing, the tail must move before the data is written, or the data would overwrite its
    // start. In 100 bytes, replacing 20 at 10 with 50 moves the 70-byte tail from 30 to 60, then
    // writes the data at 10.
    if (dataSize > size) {
        MoveRegion(stream, position + size, position + dataSize, tail, report);
        writeData();
    } else if (dataSize < size) {
        // When shrinking, the data fits inside the replaced range, so it can go first. With 10
        // bytes instead of 20 the tail moves from 30 to 20, and the stream is then cut to 90.
        writeData();
        MoveRegion(stream, position + size, position + dataSize, tail, report);
        stream->SetSize(position + dataSize + tail);
    } else {
        writeData();
    }
}

// --- Search -------------------------------------------------------------------------------

Int64 StreamFindStringEx(TStream* stream, const std::vector<RawByteString>& patterns, RawByteString& found,
                         Int64 searchLimit) {
    found.clear();
    std::size_t longest = 0;
    for (const auto& p : patterns)
        longest = std::max(longest, p.size());
    if (longest == 0) return -1;
    // Each read keeps the last `overlap` bytes of the one before, so a match across two reads
    // is seen whole; a pattern longer than a block still leaves a full block per read.
    const Int64 overlap = Int64(longest) + 1;
    const Int64 block = overlap > 4096 ? overlap + 4096 : 4096;
    const Int64 step = block - overlap;
    // The limit is counted in whole reads, so a match may begin beyond it. With a longest pattern
    // of 9 bytes, overlap is 10 and step 4086; a limit of 0 still allows two reads, up to 8172
    // bytes.
    const Int64 rounds = std::max<Int64>(0, searchLimit - block) / step + 2;

    const Int64 start = stream->Position();
    std::vector<char> buf(static_cast<std::size_t>(block));
    Int64 kept = 0;          // valid bytes carried at the block's start
    Int64 keptStart = start; // stream position of buf[0]
    Int64 result = -1;
    for (Int64 round = 0; round < rounds && result < 0; ++round) {
        const Int64 got = std::max<Int64>(0, stream->Read(buf.data() + kept, step));
        if (got == 0) break;
        const Int64 valid = kept + got;
        const std::string_view hay(buf.data(), std::size_t(valid));
        std::size_t best = std::string_view::npos;
        for (const auto& p : patterns) {
            if (p.empty()) continue;
            const std::size_t at = hay.find(p);
            // A pattern not found yields npos, which is never below best. The strict comparison
            // keeps the pattern listed first when two start at the same byte.
            if (at < best) {
                best = at;
                found = p;
            }
        }
        if (best != std::string_view::npos) {
            result = keptStart + Int64(best);
            break;
        }
        const Int64 carry = std::min(valid, overlap);
        // Source and destination can overlap after a short read, hence memmove. After a first read
        // of 4086 bytes from position 0 with overlap 10, the last 10 move to the front and
        // keptStart becomes 4076.
        std::memmove(buf.data(), buf.data() + valid - carry, std::size_t(carry));
        keptStart += valid - carry;
        kept = carry;
    }
    // The caller's position is restored whether or not something was found; StreamFindString
    // relies on the returned position to move to the match.
    stream->SetPosition(start);
    return result;
}

bool StreamFindString(TStream* stream, const std::vector<RawByteString>& patterns, RawByteString& found,
                      Int64 searchLimit) {
    const Int64 at = StreamFindStringEx(stream, patterns, found, searchLimit);
    if (at < 0) return false;
    stream->SetPosition(at);
    return true;
}

bool StreamFindString(TStream* stream, const RawByteString& pattern, Int64 searchLimit) {
    RawByteString found;
    return StreamFindString(stream, std::vector<RawByteString>{pattern}, found, searchLimit);
}
