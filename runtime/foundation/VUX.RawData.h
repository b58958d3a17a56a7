#pragma once
// Growable byte buffers for blocks of raw audio data: a base with a size and a filled length, a
// buffer with a read cursor, and a buffer from whose front consumed bytes are removed.
//
// Invariants: 0 <= Used <= Size, and for TVUXByteBuffer 0 <= Cursor <= Used. Data is null when
// the size is 0. Threading: a buffer belongs to one thread at a time.

#include "platform/rtl/System.h"

class TVUXCustomByteBuffer {
public:
    explicit TVUXCustomByteBuffer(Integer size = 0);
    virtual ~TVUXCustomByteBuffer();
    TVUXCustomByteBuffer(const TVUXCustomByteBuffer&) = delete;
    TVUXCustomByteBuffer& operator=(const TVUXCustomByteBuffer&) = delete;

    // Keeps min(Used, size) filled bytes; new bytes are zero. Negative sizes are ignored.
    void SetSize(Integer size);
    // Clamped to 0..Size.
    virtual void SetUsed(Integer count);
    // Zero-fills the whole block when asked; Used becomes 0.
    virtual void Flush(bool zeroMemory = false);

    Byte* Data() const { return data_; }
    // The second view of the block, reset with Data whenever the block changes.
    Byte* DataBytes() const { return bytes_; }
    Integer Size() const { return size_; }
    Integer Used() const { return used_; }

protected:
    Byte* data_ = nullptr;
    Byte* bytes_ = nullptr;
    Integer size_ = 0;
    Integer used_ = 0;
};

class TVUXByteBuffer : public TVUXCustomByteBuffer {
public:
    using TVUXCustomByteBuffer::TVUXCustomByteBuffer;

    void SetUsed(Integer count) override;
    void Flush(bool zeroMemory = false) override;
    // Clamped to 0..Used.
    void SetCursor(Integer position);
    Integer Cursor() const { return cursor_; }
    Integer GetAvailable() const { return used_ - cursor_; }

private:
    Integer cursor_ = 0;
};

class TVUXRemovableByteBuffer : public TVUXCustomByteBuffer {
public:
    using TVUXCustomByteBuffer::TVUXCustomByteBuffer;

    Integer GetUnused() const { return size_ - used_; }
    // Removes min(count, Used) bytes from the front; the rest moves to the start.
    void Remove(Integer count);
    // Copies min(count, Used) bytes from the front into target, then removes them.
    Integer MoveTo(void* target, Integer count);
};
