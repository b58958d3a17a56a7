#pragma once
// 32-bit keys for published windows. A window handle is 64 bits (pid << 32 | number), but
// records that other programs read carry windows in 32-bit fields; a key stands for the window
// there and leads back to it from any process of the user.
//
// Keys lie in kFirstWindowKey..kLastWindowKey: clear of the special handle values (HWND_BOTTOM,
// HWND_BROADCAST 0xFFFF, the negative ones) and unchanged when read back from a signed 32-bit
// field. They come from the per-user table file "windowkeys" beside "atoms" and "messages"
// (IpcTableFile.h) and are never handed out twice while that folder lives: the table keeps the
// next key to give, and a lost or damaged header starts above every key a live .info names.
//
// Table file: "ZWKY", u32 version (1), u32 next key, u32 count, then per window: u32 key,
// u64 window, u32 pid, u64 process start time. Parsing stops at the first damaged entry and
// keeps the ones before it. Entries of ended processes are dropped whenever the table changes.
//
// Threading: every function may be called from any thread of any process of the user; changes
// are made under the table's file lock.

#include "platform/win/IpcRuntimeDir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win::ipc {

constexpr std::uint32_t kFirstWindowKey = 0x10000;
constexpr std::uint32_t kLastWindowKey = 0x7FFFFFFF;

inline bool IsWindowKeyValue(std::uint64_t v) {
    return v >= kFirstWindowKey && v <= kLastWindowKey;
}

struct WindowKeyEntry {
    std::uint32_t key = 0;
    std::uint64_t hwnd = 0;
    ProcessIdentity owner;
};

// The key of a window (its existing one, else a new one). 0 with the last error set when the
// table cannot be changed or the keys are used up.
std::uint32_t AssignWindowKey(std::uint64_t hwnd, const ProcessIdentity& owner);
// The window a key names according to the table (no check that the window still lives); 0 when
// the key is unknown or its process has ended.
std::uint64_t WindowOfKey(std::uint32_t key);
// Drops the entry of a window (its key is not given again).
void ForgetWindowKey(std::uint64_t hwnd);

// The table's parser and writer, for the fuzz target and tests.
struct WindowKeyTable {
    std::uint32_t next = kFirstWindowKey;
    bool headerOk = false;
    std::vector<WindowKeyEntry> entries;
};
WindowKeyTable ParseWindowKeyTable(std::string_view bytes);
std::string WriteWindowKeyTable(const WindowKeyTable& table);

} // namespace win::ipc
