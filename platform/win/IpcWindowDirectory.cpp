#include "platform/win/IpcWindowDirectory.h"

#include "platform/win/IpcBytes.h"
#include "platform/win/IpcTableFile.h"
#include "platform/win/IpcWindowKeys.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <unistd.h>

namespace win::ipc {
namespace {

constexpr std::uint32_t kInfoVersion = 2;
constexpr std::size_t kMaxInfo = 64 + 2 * (kMaxClassName + kMaxTitle);

std::optional<PublishedWindow> ParseInfo(std::string_view bytes) {
    ByteReader r(bytes);
    std::string_view magic;
    std::uint32_t version = 0;
    std::uint16_t clsLen = 0, titleLen = 0;
    PublishedWindow w;
    if (!r.Bytes(4, magic) || magic != "ZWND" || !r.U32(version) || version < 1 || version > kInfoVersion ||
        !r.U64(w.hwnd) || !r.U32(w.owner.pid) || !r.U64(w.owner.startTime) || !r.U32(w.threadId) ||
        (version >= 2 && !r.U32(w.key)) || !r.U16(clsLen) || clsLen > kMaxClassName ||
        !r.Units(clsLen, w.className) || !r.U16(titleLen) || titleLen > kMaxTitle ||
        !r.Units(titleLen, w.title) || r.Left() != 0)
        return std::nullopt;
    if (HandleProcessId(w.hwnd) != w.owner.pid || (w.key != 0 && !IsWindowKeyValue(w.key)))
        return std::nullopt;
    return w;
}

bool ParseHexName(std::string_view name, std::uint64_t& v) {
    if (name.size() != 16) return false;
    v = 0;
    for (char c : name) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = (v << 4) | std::uint64_t(d);
    }
    return v != 0;
}

} // namespace

std::string WindowsDir() {
    return RuntimeDir("windows");
}

std::string EntryBase(const std::string& dir, std::uint64_t hwnd) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hwnd));
    return dir + hex;
}

bool WriteWindowInfo(const std::string& dir, const PublishedWindow& w) {
    if (w.className.size() > kMaxClassName || w.title.size() > kMaxTitle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ByteWriter out;
    out.Bytes("ZWND");
    out.U32(kInfoVersion);
    out.U64(w.hwnd);
    out.U32(w.owner.pid);
    out.U64(w.owner.startTime);
    out.U32(w.threadId);
    out.U32(w.key);
    out.U16(std::uint16_t(w.className.size()));
    out.Units(w.className);
    out.U16(std::uint16_t(w.title.size()));
    out.Units(w.title);
    return ReplaceFileAtomically(EntryBase(dir, w.hwnd) + ".info", out.Data());
}

void RemoveEntry(const std::string& dir, std::uint64_t hwnd) {
    std::string base = EntryBase(dir, hwnd);
    ::unlink((base + ".info").c_str());
    ::unlink((base + ".sock").c_str());
}

std::optional<PublishedWindow> ReadWindowInfo(const std::string& dir, std::uint64_t hwnd) {
    std::string bytes;
    if (!ReadSmallFile(EntryBase(dir, hwnd) + ".info", kMaxInfo, bytes)) return std::nullopt;
    auto w = ParseInfo(bytes);
    if (!w || w->hwnd != hwnd || !IsProcessAlive(w->owner)) {
        // Damaged or left by a process that has ended: nobody will answer there.
        if (!w || !IsProcessAlive(w->owner)) RemoveEntry(dir, hwnd);
        return std::nullopt;
    }
    return w;
}

std::vector<PublishedWindow> ListWindows(const std::string& dir) {
    std::vector<PublishedWindow> out;
    std::vector<std::uint64_t> handles, socketsOnly;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        std::uint64_t h = 0;
        if (name.size() == 21 && name.substr(16) == ".info" && ParseHexName(name.substr(0, 16), h))
            handles.push_back(h);
        else if (name.size() == 21 && name.substr(16) == ".sock" && ParseHexName(name.substr(0, 16), h))
            socketsOnly.push_back(h);
    }
    ::closedir(d);
    std::sort(handles.begin(), handles.end());
    for (std::uint64_t h : handles)
        if (auto w = ReadWindowInfo(dir, h)) out.push_back(std::move(*w));
    // A socket without its .info is left by a process that died while publishing.
    for (std::uint64_t h : socketsOnly) {
        if (std::binary_search(handles.begin(), handles.end(), h)) continue;
        if (!IsProcessAlive({HandleProcessId(h), 0})) RemoveEntry(dir, h);
    }
    return out;
}

} // namespace win::ipc
