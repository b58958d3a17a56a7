#pragma once
// The folder of published windows: $RUNTIME/windows/ holds, per window, "<hwnd>.sock" (the
// Unix socket its process listens on) and "<hwnd>.info" (class, title, owner), where <hwnd> is
// the handle as 16 lower-case hexadecimal digits. Lookups read the .info files only and need no
// connection.
//
// .info: "ZWND", u32 version (2), u64 window, u32 pid, u64 process start time, u32 thread id,
// u32 window key (IpcWindowKeys.h; version 2 only), u16 class length, class units, u16 title
// length, title units (UTF-16 LE; class up to 256 units, title up to 4096). Version-1 files (no
// key) are still read. It is replaced atomically, so a reader sees the old or the new one.
//
// An entry whose process has ended (pid and start time, see IpcRuntimeDir.h) is stale: readers
// remove its files when they come across it.

#include "platform/win/IpcRuntimeDir.h"

#include <optional>
#include <string>
#include <vector>

namespace win::ipc {

constexpr std::size_t kMaxClassName = 256;
constexpr std::size_t kMaxTitle = 4096;

struct PublishedWindow {
    std::uint64_t hwnd = 0;
    ProcessIdentity owner;
    DWORD threadId = 0;
    std::uint32_t key = 0; // 0: none (a version-1 entry)
    UnicodeString className;
    UnicodeString title;
};

// The folder (with trailing '/'), created when missing; empty when unusable.
std::string WindowsDir();
// "<dir><16 hex digits>" for a window; the entry's files add ".sock" and ".info".
std::string EntryBase(const std::string& dir, std::uint64_t hwnd);

bool WriteWindowInfo(const std::string& dir, const PublishedWindow& w);
// The live entry of a window; nullopt when missing, damaged or stale (a stale one is removed).
std::optional<PublishedWindow> ReadWindowInfo(const std::string& dir, std::uint64_t hwnd);
void RemoveEntry(const std::string& dir, std::uint64_t hwnd);
// Every live published window, in handle order; stale entries met on the way are removed.
std::vector<PublishedWindow> ListWindows(const std::string& dir);

// The number a window handle is filed under, and back.
inline std::uint64_t HandleKey(HWND h) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(h));
}
inline HWND HandleFromKey(std::uint64_t k) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(k));
}

// The process id a window handle names.
inline std::uint32_t HandleProcessId(std::uint64_t hwnd) {
    return std::uint32_t(hwnd >> 32);
}

} // namespace win::ipc
