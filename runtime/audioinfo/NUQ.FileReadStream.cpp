/*
 * Answers reads from a memory copy of the file's end or by a positioned read at position_. Read
 * picks the source on each call and has LoadTail fill the copy on first need. The size and tail
 * start set in the constructor steer both, so they stay fixed afterwards.
 */
#include "runtime/audioinfo/NUQ.FileReadStream.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

ZOLV_CLASS_IMPL(TNUQFileReadStream)

TNUQFileReadStream::TNUQFileReadStream(const UnicodeString& fileName)
    : TVUXFileStream(fileName, fmOpenRead | fmShareDenyNone) {
    size_ = TVUXFileStream::GetSize();
    // A file of 10000 bytes has its tail at 1808; one of 5000 is all tail, from 0.
    tailStart_ = std::max<Int64>(0, size_ - TailSize);
}

bool TNUQFileReadStream::LoadTail() {
    if (tail_) return true;
    if (tailFailed_) return false;
    const Int64 length = size_ - tailStart_;
    auto tail = std::make_unique<Byte[]>(std::size_t(std::max<Int64>(length, 1)));
    if (ReadHandle(handle_, tail.get(), length, tailStart_) != length) {
        tailFailed_ = true;
        return false;
    }
    tail_ = std::move(tail);
    return true;
}

Int64 TNUQFileReadStream::Read(void* buffer, Int64 count) {
    if (count <= 0 || !GetIsValid()) return 0;
    Int64 done = 0;
    // A read that starts before the tail goes to the file even when it runs into the tail.
    if (position_ >= tailStart_ && position_ < size_ && LoadTail()) {
        done = std::min(count, size_ - position_);
        std::memcpy(buffer, tail_.get() + (position_ - tailStart_), std::size_t(done));
    } else {
        // Before the tail (or past the end, where a file that grew still gives its bytes).
        done = ReadHandle(handle_, buffer, count, position_);
        if (done < 0) return -1;
    }
    position_ += done;
    return done;
}

Int64 TNUQFileReadStream::Write(const void*, Int64) {
    return -1;
}

Int64 TNUQFileReadStream::Seek(Int64 offset, TSeekOrigin origin) {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    const Int64 target = base + offset;
    // A negative target leaves position_ as it was; one past the end is accepted.
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

void TNUQFileReadStream::SetSize(Int64) {
    throw EOSError::FromErrno(EBADF);
}
