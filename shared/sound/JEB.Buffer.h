#pragma once
// The engine's removable byte buffer: a block of raw bytes filled at the back and consumed from
// the front (decoder input of the data adapter). Not thread-safe.

#include "platform/rtl/System.h"

class TJEBBuffer {
public:
    explicit TJEBBuffer(Integer size = 0) { SetSize(size); }
    ~TJEBBuffer() { SetSize(0); }
    TJEBBuffer(const TJEBBuffer&) = delete;
    TJEBBuffer& operator=(const TJEBBuffer&) = delete;

    Byte* Data() const { return data_; }
    Integer Size() const { return size_; }
    Integer Used() const { return used_; }
    Integer GetUnused() const { return size_ - used_; }

    // A new zero-filled block; the filled bytes that fit are kept. Negative sizes are ignored.
    void SetSize(Integer size);
    // Clamped to 0..Size.
    void SetUsed(Integer count);
    // Used := 0, clearing the whole block when asked.
    void Flush(bool zeroMemory);
    // Drops min(count, Used) bytes from the front.
    void Remove(Integer count);
    // Copies min(count, Used) bytes from the front into target and removes them.
    Integer MoveTo(void* target, Integer count);

private:
    Byte* data_ = nullptr;
    Integer size_ = 0;
    Integer used_ = 0;
};
