#pragma once
// A read-only file stream for one scan of a file's tags: its size is taken once, positions are
// kept here instead of in the descriptor, and the last 8 KiB (where ID3v1, APEv2 and Lyrics3
// tags are probed for, several times over) come from one read. A tag scan of a library then
// costs a handful of system calls per file instead of dozens.
//
// The file is taken to keep its size while the stream lives; writes fail.
//
// Threading: one thread's.

#include "runtime/foundation/VUX.FileUtils.h"

#include <memory>

class TNUQFileReadStream : public TVUXFileStream {
    ZOLV_CLASS(TNUQFileReadStream, TVUXFileStream)
public:
    static constexpr Int64 TailSize = 8192;

    explicit TNUQFileReadStream(const UnicodeString& fileName);

    Int64 GetSize() override { return size_; }
    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    void SetSize(Int64 newSize) override;
    using TStream::Read;
    using TStream::Write;

private:
    bool LoadTail();

    Int64 size_ = 0;
    Int64 position_ = 0;
    Int64 tailStart_ = 0;
    // Read when a read first reaches the tail; after a failed read of it the tail is read as
    // the rest of the file is.
    std::unique_ptr<Byte[]> tail_;
    bool tailFailed_ = false;
};
