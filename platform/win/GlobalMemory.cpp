// Global memory blocks: a header with a tag and the size before the bytes. Live handles are kept
// in a set, so a stale or foreign handle is refused instead of read.

#include "platform/win/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

struct Block {
    SIZE_T size;
    int locks;
    alignas(std::max_align_t) unsigned char bytes[1];
};

struct Table {
    std::mutex lock;
    std::unordered_set<void*> live;
};
Table& T() {
    static auto* t = new Table;
    return *t;
}

Block* Find(HGLOBAL mem) {
    std::lock_guard<std::mutex> g(T().lock);
    return T().live.count(mem) ? static_cast<Block*>(mem) : nullptr;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    void* p = std::malloc(offsetof(Block, bytes) + (bytes ? bytes : 1));
    if (!p) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
    auto* b = static_cast<Block*>(p);
    b->size = bytes;
    b->locks = 0;
    if (flags & GMEM_ZEROINIT) std::memset(b->bytes, 0, bytes ? bytes : 1);
    std::lock_guard<std::mutex> g(T().lock);
    T().live.insert(b);
    return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    std::lock_guard<std::mutex> g(T().lock);
    if (!T().live.count(mem)) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
    auto* old = static_cast<Block*>(mem);
    const SIZE_T oldSize = old->size;
    void* p = std::realloc(old, offsetof(Block, bytes) + (bytes ? bytes : 1));
    if (!p) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
    auto* b = static_cast<Block*>(p);
    if ((flags & GMEM_ZEROINIT) && bytes > oldSize) std::memset(b->bytes + oldSize, 0, bytes - oldSize);
    b->size = bytes;
    T().live.erase(mem);
    T().live.insert(b);
    return b;
}

void* GlobalLock(HGLOBAL mem) {
    Block* b = Find(mem);
    if (!b) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
    ++b->locks;
    return b->bytes;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Block* b = Find(mem);
    if (!b) return SetLastError(ERROR_INVALID_HANDLE), 0;
    if (b->locks > 0) --b->locks;
    return b->locks > 0;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    Block* b = Find(mem);
    return b ? b->size : (SetLastError(ERROR_INVALID_HANDLE), 0);
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    {
        std::lock_guard<std::mutex> g(T().lock);
        if (!T().live.erase(mem)) return SetLastError(ERROR_INVALID_HANDLE), mem;
    }
    std::free(mem);
    return nullptr;
}
