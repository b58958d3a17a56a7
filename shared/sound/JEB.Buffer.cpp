/*
 * Resizes, fills and drains a heap block whose first used_ bytes are the valid data.
 */
#include "shared/sound/JEB.Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void TJEBBuffer::SetSize(Integer size) {
    if (size < 0 || size == size_) return;
    Byte* fresh = nullptr;
    if (size > 0) {
        // The new block is allocated before the old one is touched, so a failed allocation throws
        // with the buffer unchanged.
        fresh = static_cast<Byte*>(std::calloc(std::size_t(size), 1));
        if (!fresh) throw std::bad_alloc();
    }
    const Integer keep = size == 0 ? 0 : std::min(used_, size);
    if (keep > 0) std::memcpy(fresh, data_, std::size_t(keep));
    std::free(data_);
    data_ = fresh;
    size_ = size;
    used_ = keep;
}

void TJEBBuffer::SetUsed(Integer count) {
    used_ = std::clamp(count, 0, size_);
}

void TJEBBuffer::Flush(bool zeroMemory) {
    if (zeroMemory && data_) std::memset(data_, 0, std::size_t(size_));
    used_ = 0;
}

void TJEBBuffer::Remove(Integer count) {
    count = std::min(count, used_);
    if (count <= 0) return;
    used_ -= count;
    // Source and target overlap when more bytes remain than were removed, which memcpy does not
    // allow; 10 used less 3 moves 7.
    if (used_ > 0) std::memmove(data_, data_ + count, std::size_t(used_));
}

Integer TJEBBuffer::MoveTo(void* target, Integer count) {
    count = std::max(0, std::min(count, used_));
    if (count > 0) std::memcpy(target, data_, std::size_t(count));
    Remove(count);
    return count;
}
