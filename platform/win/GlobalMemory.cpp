/*
 * Hands out memory blocks by handle and checks each handle against one table before use. A fixed
 * block's handle is its own address, while a moveable block's handle is a number that stays the
 * same when its bytes are reallocated. GlobalLock turns a handle into a pointer and, for moveable
 * blocks, counts the lock, which GlobalReAlloc consults before it moves anything.
 */
#include "platform/win/WinClipboard.h"

// Threading: one lock guards the table of blocks; the bytes themselves belong to whoever locked
// the block, as on Windows.

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    // The size last asked for; after a shrink the allocation behind it is larger.
    std::size_t size = 0;
    // Stays zero for fixed blocks, whose address cannot change anyway.
    unsigned locks = 0;
    bool fixed = false;
};

constexpr SIZE_T kMaxBlock = SIZE_T(1) << 30;

struct BlockTable {
    std::mutex lock;
    std::map<HGLOBAL, Block> blocks;
    std::uintptr_t next = 0x10001;
};
BlockTable& Blocks() {
    static BlockTable* t = new BlockTable; // blocks may be freed by other static destructors
    return *t;
}

// Returns null when memory runs out instead of throwing, and leaves the bytes uninitialised.
std::unique_ptr<std::uint8_t[]> NewBytes(SIZE_T n) {
    // One byte at least, so that every block has its own address.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[n ? n : 1]);
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block b;
    b.bytes = NewBytes(bytes);
    if (!b.bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(b.bytes.get(), 0, bytes ? bytes : 1);
    b.size = bytes;
    b.fixed = !(flags & GMEM_MOVEABLE);
    auto& t = Blocks();
    std::lock_guard<std::mutex> g(t.lock);
    HGLOBAL h;
    if (b.fixed) {
        h = b.bytes.get();
    } else {
        // Moveable handles are odd numbers below any heap address, so they never meet a fixed one.
        h = reinterpret_cast<HGLOBAL>(t.next);
        t.next += 2;
    }
    t.blocks.emplace(h, std::move(b));
    return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    if (bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& t = Blocks();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(mem);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Block& b = it->second;
    // A fixed or locked block would change its address under its user.
    if ((b.fixed || b.locks) && bytes > b.size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Shrinking changes only the recorded size, so the address holds and even fixed or locked
    // blocks allow it.
    if (bytes <= b.size) {
        b.size = bytes;
        return mem;
    }
    auto n = NewBytes(bytes);
    if (!n) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Only the recorded size is copied: a moveable block cut from 100 to 40 bytes and then grown
    // to 60 keeps 40 and, with GMEM_ZEROINIT, gets 20 zero bytes.
    std::memcpy(n.get(), b.bytes.get(), b.size);
    if (flags & GMEM_ZEROINIT) std::memset(n.get() + b.size, 0, bytes - b.size);
    b.bytes = std::move(n);
    b.size = bytes;
    return mem;
}

void* GlobalLock(HGLOBAL mem) {
    auto& t = Blocks();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(mem);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!it->second.fixed) ++it->second.locks;
    return it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    auto& t = Blocks();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(mem);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Fixed blocks always end here, since GlobalLock does not count them.
    if (it->second.locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return 0;
    }
    // The final unlock also returns 0, so the cleared error is what tells it from a failure.
    SetLastError(ERROR_SUCCESS);
    return --it->second.locks != 0;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    auto& t = Blocks();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(mem);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    // Declared before the guard, so the bytes are freed after the lock is released. By then the
    // entry is gone, and a new fixed block may reuse the address as its key.
    Block dead;
    auto& t = Blocks();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(mem);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    dead = std::move(it->second);
    t.blocks.erase(it);
    return nullptr;
}
