#include "runtime/audioinfo/QEK.FileFormats.AIFF.h"

#include "platform/rtl/SysUtils.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKFileContainerAIFF)

namespace {

const TQEKTagsRegistration kAIFFRegister(110, QEKContainerClass<TQEKFileContainerAIFF>());

// An 80-bit IEEE extended number, big-endian, rounded to an integer.
Cardinal Extended80(std::string_view b) {
    if (b.size() < 10) return 0;
    const auto* p = reinterpret_cast<const Byte*>(b.data());
    const int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383;
    UInt64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | p[i];
    if ((p[0] & 0x80) || mantissa == 0 || exponent < 0 || exponent > 31) return 0;
    return Cardinal(std::llround(std::ldexp(double(mantissa), exponent - 63)));
}

} // namespace

// --- Chunks ---------------------------------------------------------------------------------

bool TAIFFChunk::Is(const char* id) const {
    return std::memcmp(ID, id, 4) == 0;
}

bool TAIFFChunk::Read(TStream* stream) {
    Position = stream->Position();
    const RawByteString b = QEKReadUpTo(stream, 8);
    if (b.size() < 8) return false;
    std::memcpy(ID, b.data(), 4);
    TQEKByteView v(b);
    v.Skip(4);
    Cardinal size = 0;
    v.BE32(size);
    Size = size + (size & 1);
    return size <= 0x7FFFFFFEu;
}

void TAIFFChunk::Write(TStream* stream) const {
    if (Size & 1) throw EInvalidOperation(u"Chunk size is invalid");
    RawByteString h(ID, 4);
    QEKPutBE32(h, Size);
    stream->SetPosition(Position);
    stream->WriteBuffer(h.data(), 8);
}

TAIFFChunk* TAIFFChunks::Add(const TAIFFChunk& chunk) {
    items_.push_back(std::make_unique<TAIFFChunk>(chunk));
    return items_.back().get();
}

TAIFFChunk* TAIFFChunks::Find(const char* id) const {
    for (const auto& c : items_)
        if (c->Is(id)) return c.get();
    return nullptr;
}

Int64 TAIFFChunks::CalculateSize() const {
    Int64 total = 0;
    for (const auto& c : items_)
        total += c->GetSize();
    return total;
}

void TAIFFChunks::Read(TStream* stream, Int64 byteCount) {
    // A form that claims more than the file holds ends with the file: a chunk past its end
    // would make a writer put a new chunk far beyond it.
    const Int64 size = stream->Size();
    const Int64 end = std::min(stream->Position() + byteCount, size);
    while (stream->Position() + 8 <= end) {
        TAIFFChunk c;
        if (!c.Read(stream)) break;
        if (c.GetEndPosition() > end) {
            // The form's last chunk, its pad byte left out of the form size or the file cut
            // short: it ends with the file.
            if (c.GetContentPosition() > size) break;
            if (c.GetEndPosition() > size) {
                // Even, as chunk sizes are: the pad byte the file lacks goes in before a new chunk.
                c.Clamped = true;
                c.Size = std::min(c.Size, Cardinal((size - c.GetContentPosition() + 1) & ~Int64(1)));
            }
            Add(c);
            break;
        }
        Add(c);
        stream->SetPosition(c.GetEndPosition());
    }
}

Int64 TAIFFChunks::End(TStream* stream) const {
    return items_.empty() ? 12 : std::min(items_.back()->GetEndPosition(), stream->Size());
}

void TAIFFChunks::Remove(TAIFFChunk* chunk) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == chunk) {
            items_.erase(it);
            return;
        }
}

// --- Container ------------------------------------------------------------------------------

TQEKFileContainerAIFF::TQEKFileContainerAIFF() : id3v2_(RegisterTag<TQEKTagID3v2>()) {}

bool TQEKFileContainerAIFF::ReadSkeleton(TStream* stream, TAIFFChunks& chunks) {
    stream->SetPosition(0);
    const RawByteString h = QEKReadUpTo(stream, 12);
    if (h.size() < 12 || h.compare(0, 4, "FORM") != 0) return false;
    if (h.compare(8, 4, "AIFF") != 0 && h.compare(8, 4, "AIFC") != 0) return false;
    TQEKByteView v(h);
    Cardinal formSize = 0;
    v.Skip(4);
    v.BE32(formSize);
    if (formSize < 4) return false;
    chunks.Read(stream, Int64(formSize) - 4);
    return chunks.Count() > 0;
}

bool TQEKFileContainerAIFF::ReadStreamInfo(TStream* stream, const TAIFFChunks& chunks) {
    const TAIFFChunk* comm = chunks.Find("COMM");
    if (!comm || comm->Size <= 17) return false;
    stream->SetPosition(comm->GetContentPosition());
    const RawByteString b = QEKReadUpTo(stream, 18);
    TQEKByteView v(b);
    Cardinal channels = 0, frames = 0, bits = 0;
    std::string_view rate;
    if (!(v.BE16(channels) && v.BE32(frames) && v.BE16(bits) && v.Bytes(10, rate))) return false;
    StreamInfo.Reset();
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    StreamInfo.Channels = Integer(channels);
    StreamInfo.SampleRate = Extended80(rate);
    StreamInfo.BitDepth.Put(Word(bits), false);
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, frames);
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}

bool TQEKFileContainerAIFF::DataRead(TStream* stream) {
    TAIFFChunks chunks;
    if (!ReadSkeleton(stream, chunks)) return false;
    // The tag first, so that its size is not counted as audio.
    const TAIFFChunk* id3 = chunks.Find("ID3 ");
    if (!id3) id3 = chunks.Find("id3 ");
    if (id3) id3v2_->ReadData(stream, id3->GetContentPosition());
    return ReadStreamInfo(stream, chunks);
}

void TQEKFileContainerAIFF::WriteTagData(TStream* stream, TAIFFChunk* chunk) {
    TMemoryStream data;
    id3v2_->BuildData(&data, 0, false);
    if (data.Size() & 1) {
        data.Seek(0, soEnd);
        const char zero = 0;
        data.WriteBuffer(&zero, 1);
    }
    const Int64 oldSize = chunk->Size;
    chunk->Size = Cardinal(data.Size());
    chunk->Write(stream);
    QEKStreamReplace(stream, &data, chunk->GetContentPosition(), oldSize, OnProgress, this);
}

bool TQEKFileContainerAIFF::DataWrite(TStream* stream) {
    TAIFFChunks chunks;
    if (!ReadSkeleton(stream, chunks)) return false;
    // Every change happens inside the chunks (or adds one behind them): they end that much later.
    const Int64 oldEnd = chunks.End(stream), oldSize = stream->Size();
    TAIFFChunk* id3 = chunks.Find("ID3 ");
    if (!id3) id3 = chunks.Find("id3 ");
    if (id3) {
        if (id3v2_->MarkedForDeletion) {
            QEKStreamReplace(stream, nullptr, id3->Position, id3->GetSize(), OnProgress, this);
            chunks.Remove(id3);
        } else {
            WriteTagData(stream, id3);
        }
    } else if (!id3v2_->MarkedForDeletion && !id3v2_->IsEmpty()) {
        const TAIFFChunk* last = chunks.Item(chunks.Count() - 1);
        TAIFFChunk fresh;
        std::memcpy(fresh.ID, "ID3 ", 4);
        // An odd last chunk whose pad byte the file lacks gets it first: chunks start even.
        const Int64 end = chunks.End(stream);
        RawByteString header(end < last->GetEndPosition() ? 9 : 8, '\0');
        fresh.Position = end + Int64(header.size()) - 8;
        // Room for the header, so that the chunk's data is spliced in behind it.
        TMemoryStream m;
        m.WriteBuffer(header.data(), Int64(header.size()));
        QEKStreamReplace(stream, &m, end, 0, OnProgress, this);
        WriteTagData(stream, chunks.Add(fresh));
    }
    // The form holds the chunks as they stand in the new file.
    RawByteString size;
    QEKPutBE32(size, Cardinal(oldEnd + stream->Size() - oldSize - 8));
    stream->SetPosition(4);
    stream->WriteBuffer(size.data(), 4);
    return true;
}
