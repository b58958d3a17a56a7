#pragma once
// A reader's bytes in a buffer each thread keeps: scanning thousands of files then allocates
// (and faults in) no fresh buffer for every tag or atom, and the allocator's per-thread pools
// do not grow by a cover's size per file. A very large buffer is let go after use. A read
// nested in another on the same thread gets a buffer of its own.
//
// Threading: one thread's; a buffer is used by the scope that took it.

#include "platform/rtl/System.h"

#include <cstddef>

// Readers that read in turn share a slot; a reader that runs inside another takes its own.
enum class TNUQReadBufferSlot { Tag, Atom };

template <TNUQReadBufferSlot Slot = TNUQReadBufferSlot::Tag> class TNUQReadBuffer {
public:
    TNUQReadBuffer() : shared_(!InUse()), bytes_(shared_ ? Buffer() : own_) { InUse() |= shared_; }
    ~TNUQReadBuffer() {
        if (!shared_) return;
        if (bytes_.capacity() > kKept) RawByteString().swap(bytes_);
        InUse() = false;
    }
    TNUQReadBuffer(const TNUQReadBuffer&) = delete;
    TNUQReadBuffer& operator=(const TNUQReadBuffer&) = delete;

    RawByteString& Get() { return bytes_; }
    // At least `size` bytes; what the buffer held before is left unspecified (grown, never
    // zero-filled again for what it had).
    char* Reserve(std::size_t size) {
        if (bytes_.size() < size) bytes_.resize(size);
        return bytes_.data();
    }

private:
    static constexpr std::size_t kKept = 1 << 20;
    static RawByteString& Buffer() {
        thread_local RawByteString buffer;
        return buffer;
    }
    static bool& InUse() {
        thread_local bool used = false;
        return used;
    }
    bool shared_;
    RawByteString own_;
    RawByteString& bytes_;
};
