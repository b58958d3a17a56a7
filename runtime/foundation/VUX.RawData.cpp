/*
 * Owns one zero-filled heap block per buffer and allocates a new one on each change of size,
 * carrying the filled prefix over. Resizing ends in the virtual SetUsed, so a read cursor is
 * pulled back when the filled part shrinks.
 */
#include "runtime/foundation/VUX.RawData.h"

#include "runtime/foundation/VUX.FastCode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

TVUXCustomByteBuffer::TVUXCustomByteBuffer(Integer size) {
    SetSize(size);
}

TVUXCustomByteBuffer::~TVUXCustomByteBuffer() {
    // Shrinking to 0 takes the path that frees the block; inside a destructor the virtual SetUsed
    // resolves to this class's version.
    SetSize(0);
}

void TVUXCustomByteBuffer::SetSize(Integer size) {
    if (size < 0 || size == size_) return;
    Byte* block = nullptr;
    if (size > 0) {
        block = static_cast<Byte*>(std::calloc(std::size_t(size), 1));
        if (!block) throw std::bad_alloc();
    }
    const Integer keep = std::min(used_, size);
    if (keep > 0) std::memcpy(block, data_, std::size_t(keep));
    std::free(data_);
    data_ = block;
    bytes_ = block;
    size_ = size;
    used_ = keep;
    SetUsed(used_); // lets a descendant clamp what depends on Used
}

void TVUXCustomByteBuffer::SetUsed(Integer count) {
    used_ = std::clamp(count, 0, size_);
}

void TVUXCustomByteBuffer::Flush(bool zeroMemory) {
    if (zeroMemory && data_) FastZeroMem(data_, size_);
    used_ = 0;
}

void TVUXByteBuffer::SetUsed(Integer count) {
    TVUXCustomByteBuffer::SetUsed(count);
    cursor_ = std::min(cursor_, used_);
}

void TVUXByteBuffer::Flush(bool zeroMemory) {
    TVUXCustomByteBuffer::Flush(zeroMemory);
    cursor_ = 0;
}

void TVUXByteBuffer::SetCursor(Integer position) {
    cursor_ = std::clamp(position, 0, used_);
}

void TVUXRemovableByteBuffer::Remove(Integer count) {
    count = std::clamp(count, 0, used_);
    if (count == 0) return;
    // Source and target overlap when more than count bytes remain: with Used 10 and count 4, bytes
    // 4..9 move to 0..5.
    std::memmove(data_, data_ + count, std::size_t(used_ - count));
    used_ -= count;
}

Integer TVUXRemovableByteBuffer::MoveTo(void* target, Integer count) {
    count = std::clamp(count, 0, used_);
    if (count > 0) std::memcpy(target, data_, std::size_t(count));
    Remove(count);
    return count;
}
