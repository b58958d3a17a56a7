/*
 * Implements the stream base class and its file and memory forms. Derived classes supply Read,
 * Write and Seek, which may transfer less than asked; the base builds the exact transfers
 * ReadBuffer and WriteBuffer, the size query and CopyFrom on them. File streams loop over the
 * system calls on a handle, and TFileStream opens and closes that handle. The memory stream keeps
 * its bytes in a growing buffer, and loads and saves through the same base operations.
 */
#include "platform/rtl/Streams.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

// ---- TStream

ZOLV_CLASS_IMPL(TStream)

Int64 TStream::Read(TBytes& buffer, Int64 offset, Int64 count) {
    // Subtracting instead of adding offset and count avoids overflow. With 10 bytes, offset 8 and
    // count 2 pass and count 3 raises; offset 10 with count 0 is valid.
    if (offset < 0 || count < 0 || offset > static_cast<Int64>(buffer.size()) ||
        count > static_cast<Int64>(buffer.size()) - offset)
        throw EReadError();
    return Read(buffer.data() + offset, count);
}

Int64 TStream::Write(const TBytes& buffer, Int64 offset, Int64 count) {
    if (offset < 0 || count < 0 || offset > static_cast<Int64>(buffer.size()) ||
        count > static_cast<Int64>(buffer.size()) - offset)
        throw EWriteError();
    return Write(buffer.data() + offset, count);
}

void TStream::ReadBuffer(void* buffer, Int64 count) {
    if (count <= 0) return;
    auto* p = static_cast<Byte*>(buffer);
    while (count > 0) {
        const Int64 n = Read(p, count);
        // Zero means the end came too early and a negative value an error; both raise. Bytes read
        // before that stay in the buffer and the position has moved.
        if (n <= 0) throw EReadError();
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
    if (count <= 0) return;
    auto* p = static_cast<const Byte*>(buffer);
    while (count > 0) {
        const Int64 n = Write(p, count);
        if (n <= 0) throw EWriteError();
        p += n;
        count -= n;
    }
}

Int64 TStream::Size() {
    // Seeks to the end and back, so the caller's position is kept.
    const Int64 pos = Seek(0, soCurrent);
    const Int64 size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(Int64) {}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
    // Count 0 means the whole source from its start; otherwise copying begins at the source's
    // current position.
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    constexpr Int64 kBlock = 61440;
    std::vector<Byte> buf(static_cast<std::size_t>(std::min(count, kBlock)));
    Int64 done = 0;
    while (done < count) {
        // 150000 bytes go as 61440, 61440 and 27120. If a block raises, the earlier ones stay
        // written.
        const Int64 n = std::min(count - done, kBlock);
        source->ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

// ---- THandleStream

ZOLV_CLASS_IMPL(THandleStream)

Int64 ReadHandle(THandle handle, void* buffer, Int64 count, Int64 offset) {
    if (count <= 0) return 0;
    auto* p = static_cast<Byte*>(buffer);
    Int64 done = 0;
    while (done < count) {
        // Linux moves slightly less than 2 GiB per call at most, so large requests go in pieces of
        // up to 1 GiB.
        const auto want = static_cast<std::size_t>(std::min<Int64>(count - done, 1 << 30));
        const int fd = static_cast<int>(handle);
        // A negative offset reads at the handle's position and moves it; pread leaves the position
        // alone.
        const ssize_t n =
            offset < 0 ? ::read(fd, p + done, want) : ::pread(fd, p + done, want, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already read are reported first; -1 comes back only when there are none.
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

Int64 THandleStream::Read(void* buffer, Int64 count) {
    return ReadHandle(handle_, buffer, count);
}

Int64 THandleStream::Write(const void* buffer, Int64 count) {
    if (count <= 0) return 0;
    auto* p = static_cast<const Byte*>(buffer);
    Int64 done = 0;
    while (done < count) {
        const auto want = static_cast<std::size_t>(std::min<Int64>(count - done, 1 << 30));
        const ssize_t n = ::write(static_cast<int>(handle_), p + done, want);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same piece is
            // tried again.
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
}

Int64 THandleStream::Size() {
    struct stat st {};
    // For a regular file fstat gives the size without moving the handle's position; other handles
    // fall back to seeking.
    if (::fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
    return TStream::Size();
}

void THandleStream::SetSize(Int64 newSize) {
    // A negative size never reaches ftruncate, so errno would be stale and EINVAL is given
    // instead.
    if (newSize < 0 || ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(newSize)) != 0)
        throw EOSError::FromErrno(newSize < 0 ? EINVAL : errno);
    // ftruncate does not move the position; left past the end, the next write would leave a gap in
    // the file.
    if (Position() > newSize) Seek(newSize, soBeginning);
}

// ---- TFileStream

ZOLV_CLASS_IMPL(TFileStream)

namespace {
THandle OpenFile(const UnicodeString& fileName, Word mode, Cardinal rights) {
    const std::string path = rtl::Utf16ToUtf8(fileName);
    int flags = O_CLOEXEC;
    // All bits of fmCreate must be set. Creating empties an existing file, unless fmExclusive is
    // given, which makes the open fail instead.
    if ((mode & fmCreate) == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        if (mode & fmExclusive) flags |= O_EXCL;
    } else {
        switch (mode & 3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(rights));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // A folder opens read-only on Linux, but is no file to stream.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            // Set after close, which may change errno; the message below is built from it.
            errno = EISDIR;
            fd = -1;
        }
    }
    if (fd < 0) {
        const UnicodeString reason = rtl::ErrnoMessage(errno);
        if ((mode & fmCreate) == fmCreate)
            throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + reason);
        throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + reason);
    }
    return fd;
}
} // namespace

// The base is built from OpenFile's result, so when opening raises, no stream exists and the
// destructor does not run.
TFileStream::TFileStream(const UnicodeString& fileName, Word mode, Cardinal rights)
    : THandleStream(OpenFile(fileName, mode, rights)), fileName_(fileName) {}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// ---- TMemoryStream

ZOLV_CLASS_IMPL(TMemoryStream)

Int64 TMemoryStream::Read(void* buffer, Int64 count) {
    const Int64 size = Size();
    // Seek may have left the position past the end, where nothing can be read.
    if (count <= 0 || position_ < 0 || position_ >= size) return 0;
    const Int64 n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

Int64 TMemoryStream::Write(const void* buffer, Int64 count) {
    if (count <= 0 || position_ < 0) return 0;
    if (count > std::numeric_limits<Int64>::max() - position_) return 0;
    const Int64 end = position_ + count;
    // With 10 bytes, position 8 and count 5, end is 13 and the buffer grows by three before the
    // copy.
    if (end > Size()) SetSize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

Int64 TMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
    Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
    // Rejects overflow and targets before the start, leaving the position unchanged. Going past
    // the end is allowed and does not grow the buffer until a write.
    if ((offset > 0 && base > std::numeric_limits<Int64>::max() - offset) ||
        (offset < 0 && base + offset < 0))
        return -1;
    position_ = base + offset;
    return position_;
}

void TMemoryStream::SetSize(Int64 newSize) {
    if (newSize < 0) throw EStreamError(u"Out of memory while expanding memory stream");
    try {
        data_.resize(static_cast<std::size_t>(newSize));
    } catch (const std::exception&) {
        throw EStreamError(u"Out of memory while expanding memory stream");
    }
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone would keep the memory reserved.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
    stream->SetPosition(0);
    const Int64 size = stream->Size();
    // The size is set first because ReadBuffer fills the buffer directly. Old contents are
    // replaced, and the position ends at 0, not after the loaded bytes.
    SetSize(size);
    position_ = 0;
    if (size > 0) stream->ReadBuffer(data_.data(), size);
}

void TMemoryStream::LoadFromFile(const UnicodeString& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&f);
}

void TMemoryStream::SaveToStream(TStream* stream) {
    // Writes the whole buffer whatever the position is, and does not move it.
    if (!data_.empty()) stream->WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const UnicodeString& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(&f);
}

ZOLV_CLASS_IMPL(TBytesStream)
