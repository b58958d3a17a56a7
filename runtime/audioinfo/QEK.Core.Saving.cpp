/*
 * Presents a file as an editable stream without touching it until Commit. The content is a list of
 * pieces in stream order, each a range of the file on disk, a range of a memory buffer or a run of
 * zeros. Replace, Write and SetSize only rearrange that list, and Read walks it. Commit then
 * writes just the changed ranges into the file if no kept byte has moved, and otherwise builds a
 * complete new file that takes its place. The helpers at the end route edits to such a stream and
 * word the refusals to save.
 */
#include "runtime/audioinfo/QEK.Core.Saving.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/AtomicFile.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr Int64 kBlock = 1048576;

[[noreturn]] void RaiseWrite(const UnicodeString& fileName, const UnicodeString& reason) {
    throw EWriteError(u"Cannot write file \"" + fileName + u"\". " + reason);
}

void Report(const TVUXProgressEvent& progress, TObject* sender, Int64 done, Int64 total) {
    // A total of 0 would divide by zero. Otherwise the value is a percentage: 3 MB done of 12 MB
    // reports 25.
    if (!progress || total <= 0) return;
    try {
        progress(sender, float(double(done) * 100.0 / double(total)));
    } catch (...) {
        // A progress display must not break a save.
    }
}

} // namespace

ZOLV_CLASS_IMPL(TQEKSaveStream)

TQEKSaveStream::TQEKSaveStream(const UnicodeString& fileName)
    : fileName_(fileName), file_(std::make_unique<TVUXFileStream>(fileName, fmOpenRead | fmShareDenyNone)) {
    if (!file_->GetIsValid()) {
        // Keeps the reason for the failed open, with EIO standing in when errno is 0, so a failure
        // never reads as 0.
        openError_ = errno ? errno : EIO;
        return;
    }
    fileSize_ = size_ = file_->Size();
    // The whole file starts as one piece; an empty file has none, so pieces do not have length 0
    // here.
    if (size_ > 0) pieces_.push_back({TKind::File, 0, size_});
}

TQEKSaveStream::~TQEKSaveStream() = default;

bool TQEKSaveStream::GetIsValid() const {
    return file_ && file_->GetIsValid() && !finished_;
}

// Makes pos a boundary between pieces and returns the index of the piece that starts there, or the
// piece count at the end. With one file piece of 100 bytes, SplitAt(10) leaves pieces of 10 and 90
// bytes and returns 1.
std::size_t TQEKSaveStream::SplitAt(Int64 pos) {
    Int64 at = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        TPiece& p = pieces_[i];
        if (at == pos) return i;
        if (pos < at + p.Length) {
            const Int64 head = pos - at;
            TPiece tail = p;
            // A zero piece has no source to point into; for the other kinds the tail starts
            // further on in the same file or buffer.
            tail.Offset += p.Kind == TKind::Zero ? 0 : head;
            tail.Length -= head;
            p.Length = head;
            pieces_.insert(pieces_.begin() + std::ptrdiff_t(i) + 1, tail);
            return i + 1;
        }
        at += p.Length;
    }
    return pieces_.size();
}

// Swaps a range for new bytes without moving the stream position; a range past the end is clamped,
// so a position beyond it appends. On a 100-byte file, replacing 20 bytes at 10 with 5 leaves file
// bytes 0 to 9, the 5 new ones and file bytes 30 to 99, 85 in all.
void TQEKSaveStream::Replace(Int64 position, Int64 size, const void* data, Int64 dataSize) {
    if (finished_) throw EWriteError();
    position = std::clamp<Int64>(position, 0, size_);
    size = std::clamp<Int64>(size, 0, size_ - position);
    dataSize = std::max<Int64>(0, dataSize);
    const std::size_t first = SplitAt(position);
    // The second split must follow the first: it happens at or after that boundary, so the index
    // in first stays right.
    const std::size_t last = SplitAt(position + size);
    pieces_.erase(pieces_.begin() + std::ptrdiff_t(first), pieces_.begin() + std::ptrdiff_t(last));
    if (dataSize > 0) {
        // The bytes are copied, so the caller may free its data. Buffers stay even when their
        // pieces are erased, because other pieces refer to them by index.
        buffers_.emplace_back(static_cast<const char*>(data), std::size_t(dataSize));
        pieces_.insert(pieces_.begin() + std::ptrdiff_t(first),
                       TPiece{TKind::Memory, 0, dataSize, buffers_.size() - 1});
    }
    size_ += dataSize - size;
}

// Copies count bytes starting at from, counted from the start of the piece; the caller keeps from
// + count within the piece's length.
void TQEKSaveStream::ReadPiece(const TPiece& p, Int64 from, void* out, Int64 count) {
    switch (p.Kind) {
    case TKind::Memory:
        std::memcpy(out, buffers_[p.Buffer].data() + p.Offset + from, std::size_t(count));
        return;
    case TKind::Zero:
        std::memset(out, 0, std::size_t(count));
        return;
    case TKind::File:
        file_->SetPosition(p.Offset + from);
        file_->ReadBuffer(out, count);
        return;
    }
}

Int64 TQEKSaveStream::Read(void* buffer, Int64 count) {
    if (finished_ || count <= 0 || position_ >= size_) return 0;
    count = std::min(count, size_ - position_);
    auto* out = static_cast<char*>(buffer);
    Int64 at = 0, done = 0;
    for (const TPiece& p : pieces_) {
        if (done == count) break;
        const Int64 pos = position_ + done;
        // Pieces that end before the wanted position are passed over; from is above 0 only in the
        // first piece used, and later ones are read from their start.
        if (pos < at + p.Length) {
            const Int64 from = pos - at;
            const Int64 n = std::min(p.Length - from, count - done);
            ReadPiece(p, from, out + done, n);
            done += n;
        }
        at += p.Length;
    }
    position_ += done;
    return done;
}

Int64 TQEKSaveStream::Write(const void* buffer, Int64 count) {
    if (count <= 0) return 0;
    // Writing beyond the end first fills the gap with zeros.
    if (position_ > size_) SetSize(position_);
    // Overwrites what is there and appends the rest: at position 90 of 100, a write of 30 bytes
    // replaces 10 and leaves a size of 120.
    Replace(position_, std::min(count, size_ - position_), buffer, count);
    position_ += count;
    return count;
}

Int64 TQEKSaveStream::Seek(Int64 offset, TSeekOrigin origin) {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    // May lie beyond the end: Read then returns 0, and Write fills the gap.
    position_ = std::max<Int64>(0, base + offset);
    return position_;
}

void TQEKSaveStream::SetSize(Int64 newSize) {
    newSize = std::max<Int64>(0, newSize);
    if (newSize < size_) {
        Replace(newSize, size_ - newSize, nullptr, 0);
    } else if (newSize > size_) {
        pieces_.push_back({TKind::Zero, 0, newSize - size_});
        size_ = newSize;
    }
}

// True when each remaining file piece still sits at its own offset, as after an overwrite of equal
// length, an append or a cut at the end. One byte inserted before kept data makes it false.
bool TQEKSaveStream::IsInPlace() const {
    Int64 at = 0;
    for (const TPiece& p : pieces_) {
        if (p.Kind == TKind::File && p.Offset != at) return false;
        at += p.Length;
    }
    return true;
}

bool TQEKSaveStream::HasChanges() const {
    return size_ != fileSize_ ||
           std::any_of(pieces_.begin(), pieces_.end(), [](const TPiece& p) { return p.Kind != TKind::File; });
}

// Can succeed once: afterwards the source is closed, Read returns 0 and Replace throws. If writing
// throws, finished_ stays false and the edits are still held.
void TQEKSaveStream::Commit(const TVUXProgressEvent& progress, TObject* sender) {
    if (!GetIsValid()) RaiseWrite(fileName_, u"The file is not open.");
    if (IsInPlace())
        CommitInPlace();
    else
        CommitNewFile(progress, sender);
    finished_ = true;
    file_.reset();
}

void TQEKSaveStream::CommitInPlace() {
    if (!HasChanges()) return;
    TVUXFileStream out(fileName_, fmOpenReadWrite | fmShareDenyNone);
    if (!out.GetIsValid()) RaiseWrite(fileName_, rtl::ErrnoMessage(errno));
    try {
        Int64 at = 0;
        RawByteString zeros;
        for (const TPiece& p : pieces_) {
            // File pieces are skipped, since their bytes are already where they belong.
            if (p.Kind == TKind::Memory) {
                out.SetPosition(at);
                out.WriteBuffer(buffers_[p.Buffer].data() + p.Offset, p.Length);
            } else if (p.Kind == TKind::Zero) {
                // One block of at most kBlock zeros is written repeatedly, so a long run of
                // padding does not need memory of its own size.
                zeros.assign(std::size_t(std::min(p.Length, kBlock)), '\0');
                for (Int64 done = 0; done < p.Length; done += Int64(zeros.size())) {
                    out.SetPosition(at + done);
                    out.WriteBuffer(zeros.data(), std::min<Int64>(Int64(zeros.size()), p.Length - done));
                }
            }
            at += p.Length;
        }
        // Only a shorter result needs this; a longer one has grown through the writes above.
        if (size_ < fileSize_) out.SetSize(size_);
    } catch (const Exception& e) {
        RaiseWrite(fileName_, e.Message());
    }
    if (::fsync(int(out.Handle())) != 0) RaiseWrite(fileName_, rtl::ErrnoMessage(errno));
}

// Copies the pieces in order, in blocks of at most kBlock, into a file beside the old one. The old
// file is the source of the file pieces, so it has to stay readable until writer.Commit() replaces
// it.
void TQEKSaveStream::CommitNewFile(const TVUXProgressEvent& progress, TObject* sender) {
    win::AtomicFileWriter writer(fileName_);
    if (!writer.IsOpen())
        RaiseWrite(fileName_, u"Cannot create a file beside it (error " + IntToStr(writer.Error()) + u").");
    RawByteString block;
    Int64 done = 0;
    for (const TPiece& p : pieces_) {
        for (Int64 from = 0; from < p.Length;) {
            const Int64 n = std::min(p.Length - from, kBlock);
            block.resize(std::size_t(n));
            ReadPiece(p, from, block.data(), n);
            if (!writer.Write(block.data(), block.size()))
                RaiseWrite(fileName_,
                           u"The new file could not be written (error " + IntToStr(writer.Error()) + u").");
            from += n;
            done += n;
            Report(progress, sender, done, size_);
        }
    }
    if (!writer.Commit())
        RaiseWrite(fileName_,
                   u"The new file could not replace it (error " + IntToStr(writer.Error()) + u").");
}

void QEKStreamReplace(TStream* stream, TMemoryStream* data, Int64 position, Int64 size,
                      const TVUXProgressEvent& progress, TObject* sender) {
    // A save stream only records the edit, so progress is not called here but during Commit. Null
    // data just removes the range.
    if (auto* save = dynamic_cast<TQEKSaveStream*>(stream)) {
        save->Replace(position, size, data ? data->Memory() : nullptr, data ? data->Size() : 0);
        return;
    }
    StreamInsertData(stream, data, position, size, progress, sender);
}

namespace {

// The text what goes in before another sentence, so it should end with its own full stop. The
// closing words hold only if the refusal comes before anything is written.
UnicodeString RefusalText(TStream* stream, const UnicodeString& what) {
    auto* save = dynamic_cast<TQEKSaveStream*>(stream);
    const UnicodeString file = save ? u"\"" + save->FileName() + u"\"" : UnicodeString(u"the file");
    return u"Cannot save " + file + u": " + what + u" The file was left as it was.";
}

} // namespace

void QEKRefuseDamagedFile(TStream* stream, const UnicodeString& what) {
    throw EQEKDamagedFile(RefusalText(stream, what));
}

void QEKRefuseSave(TStream* stream, const UnicodeString& what) {
    throw EQEKSaveRefused(RefusalText(stream, what));
}
