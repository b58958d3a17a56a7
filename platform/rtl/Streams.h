#pragma once
// Byte streams: TStream (64-bit size and position), THandleStream over a POSIX descriptor,
// TFileStream (opens by name), TMemoryStream and TBytesStream.
//
// Read and Write transfer what they can and return the count (-1 for a descriptor error);
// ReadBuffer and WriteBuffer transfer exactly or raise EReadError "Stream read error" /
// EWriteError "Stream write error". A stream belongs to one thread at a time.

#include "platform/rtl/Object.h"

#include <vector>

using TBytes = std::vector<Byte>;

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File modes: one access mode, optionally or'ed with one share mode. fmCreate creates or
// truncates with read and write access. Share modes are kept for callers but not enforced
// (Linux has no mandatory share locks).
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmExclusive = 0x0004; // with fmCreate: fail when the file exists
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;
constexpr Word fmCreate = 0xFF00;

class TStream : public TObject {
    ZOLV_CLASS(TStream, TObject)
public:
    virtual Int64 Read(void* buffer, Int64 count) = 0;
    virtual Int64 Write(const void* buffer, Int64 count) = 0;
    virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

    Int64 Read(TBytes& buffer, Int64 offset, Int64 count);
    Int64 Write(const TBytes& buffer, Int64 offset, Int64 count);
    void ReadBuffer(void* buffer, Int64 count);
    void WriteBuffer(const void* buffer, Int64 count);

    Int64 Position() { return Seek(0, soCurrent); }
    void SetPosition(Int64 pos) { Seek(pos, soBeginning); }
    virtual Int64 Size();
    virtual void SetSize(Int64 newSize);

    // Copies `count` bytes from the source's position; count 0 copies the whole source from
    // its start. Returns the count copied; a short source raises EReadError.
    Int64 CopyFrom(TStream* source, Int64 count);
};

// Reads up to `count` bytes from a descriptor, past interruptions and short reads: at `offset`
// without moving the descriptor's position, or from that position when `offset` is negative.
// The bytes read (fewer only at the end), or -1 when the first read fails.
Int64 ReadHandle(THandle handle, void* buffer, Int64 count, Int64 offset = -1);

class THandleStream : public TStream {
    ZOLV_CLASS(THandleStream, TStream)
public:
    // Does not take the descriptor over: the creator closes it.
    explicit THandleStream(THandle handle) : handle_(handle) {}

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 Size() override;
    // Raises EOSError when the descriptor cannot change size.
    void SetSize(Int64 newSize) override;
    THandle Handle() const { return handle_; }

protected:
    THandle handle_;
};

class TFileStream : public THandleStream {
    ZOLV_CLASS(TFileStream, THandleStream)
public:
    // Raises EFCreateError "Cannot create file "<name>". <reason>" or EFOpenError
    // "Cannot open file "<name>". <reason>".
    TFileStream(const UnicodeString& fileName, Word mode, Cardinal rights = 0666);
    ~TFileStream() override;
    const UnicodeString& FileName() const { return fileName_; }

private:
    UnicodeString fileName_;
};

// A stream over one block of memory that it owns; Memory() is valid until the next resize.
class TMemoryStream : public TStream {
    ZOLV_CLASS(TMemoryStream, TStream)
public:
    TMemoryStream() = default;

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 Size() override { return static_cast<Int64>(data_.size()); }
    // Raises EStreamError "Out of memory while expanding memory stream" when it cannot grow.
    void SetSize(Int64 newSize) override;

    void* Memory() { return data_.data(); }
    const void* Memory() const { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream* stream);
    void LoadFromFile(const UnicodeString& fileName);
    void SaveToStream(TStream* stream);
    void SaveToFile(const UnicodeString& fileName);

protected:
    TBytes data_;
    Int64 position_ = 0;
};

// A memory stream over a byte array it starts from; Bytes() gives the content.
class TBytesStream : public TMemoryStream {
    ZOLV_CLASS(TBytesStream, TMemoryStream)
public:
    explicit TBytesStream(TBytes bytes = {}) { data_ = std::move(bytes); }
    const TBytes& Bytes() const { return data_; }
};
