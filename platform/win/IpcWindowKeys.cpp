#include "platform/win/IpcWindowKeys.h"

#include "platform/win/IpcBytes.h"
#include "platform/win/IpcTableFile.h"
#include "platform/win/IpcWindowDirectory.h"

#include <algorithm>
#include <map>

namespace win::ipc {
namespace {

constexpr std::uint32_t kKeyTableVersion = 1;
constexpr std::size_t kMaxKeyEntries = 1 << 20;
constexpr std::size_t kKeyEntryBytes = 4 + 8 + 4 + 8;
constexpr std::size_t kMaxKeyTable = 16 + kMaxKeyEntries * kKeyEntryBytes;

std::string KeyTablePath() {
    std::string dir = RuntimeDir();
    return dir.empty() ? dir : dir + "windowkeys";
}

// Runs fn over the table with the entries of ended processes dropped; writes it back when fn
// returns true.
template <class Fn> bool WithKeyTable(Fn fn) {
    std::string path = KeyTablePath();
    if (path.empty()) return false;
    return EditTableFile(path, kMaxKeyTable, [&](std::string& bytes) {
        WindowKeyTable t = ParseWindowKeyTable(bytes);
        if (!t.headerOk) {
            // Without its header the table cannot say which keys were given: start above every
            // key a published window still carries, so that none is given twice.
            for (const PublishedWindow& w : ListWindows(WindowsDir()))
                if (IsWindowKeyValue(w.key) && w.key >= t.next) t.next = w.key + 1;
        }
        // A process has many windows: ask once a process.
        std::map<std::pair<std::uint32_t, std::uint64_t>, bool> alive;
        const bool dropped =
            std::erase_if(t.entries, [&](const WindowKeyEntry& e) {
                auto [it, fresh] = alive.try_emplace({e.owner.pid, e.owner.startTime}, false);
                if (fresh) it->second = IsProcessAlive(e.owner);
                return !it->second;
            }) != 0;
        if (!fn(t) && !dropped) return false;
        bytes = WriteWindowKeyTable(t);
        return true;
    });
}

} // namespace

WindowKeyTable ParseWindowKeyTable(std::string_view bytes) {
    WindowKeyTable t;
    ByteReader r(bytes);
    std::string_view magic;
    std::uint32_t version = 0, next = 0, count = 0;
    if (!r.Bytes(4, magic) || magic != "ZWKY" || !r.U32(version) || version != kKeyTableVersion ||
        !r.U32(next) || !r.U32(count) || next < kFirstWindowKey || next > kLastWindowKey + std::uint64_t(1))
        return t;
    t.headerOk = true;
    t.next = next;
    for (std::uint32_t i = 0; i < count && i < kMaxKeyEntries; ++i) {
        WindowKeyEntry e;
        if (!r.U32(e.key) || !r.U64(e.hwnd) || !r.U32(e.owner.pid) || !r.U64(e.owner.startTime) ||
            !IsWindowKeyValue(e.key) || e.key >= t.next || std::uint32_t(e.hwnd >> 32) != e.owner.pid ||
            e.owner.pid == 0)
            break;
        t.entries.push_back(e);
    }
    return t;
}

std::string WriteWindowKeyTable(const WindowKeyTable& t) {
    ByteWriter w;
    w.Bytes("ZWKY");
    w.U32(kKeyTableVersion);
    w.U32(t.next);
    w.U32(std::uint32_t(t.entries.size()));
    for (const WindowKeyEntry& e : t.entries) {
        w.U32(e.key);
        w.U64(e.hwnd);
        w.U32(e.owner.pid);
        w.U64(e.owner.startTime);
    }
    return std::move(w.Data());
}

std::uint32_t AssignWindowKey(std::uint64_t hwnd, const ProcessIdentity& owner) {
    std::uint32_t key = 0;
    bool ok = WithKeyTable([&](WindowKeyTable& t) {
        for (const WindowKeyEntry& e : t.entries)
            if (e.hwnd == hwnd) {
                key = e.key;
                return false; // nothing to change
            }
        if (t.next > kLastWindowKey || t.entries.size() >= kMaxKeyEntries) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        key = t.next++;
        t.entries.push_back({key, hwnd, owner});
        return true;
    });
    return ok || key ? key : 0;
}

std::uint64_t WindowOfKey(std::uint32_t key) {
    if (!IsWindowKeyValue(key)) return 0;
    // Replaced atomically, so a reader without the lock sees a whole table.
    std::string path = KeyTablePath(), bytes;
    if (path.empty() || !ReadSmallFile(path, kMaxKeyTable, bytes)) return 0;
    for (const WindowKeyEntry& e : ParseWindowKeyTable(bytes).entries) {
        if (e.key != key) continue;
        if (IsProcessAlive(e.owner)) return e.hwnd;
        ForgetWindowKey(e.hwnd); // and every other entry of ended processes with it
        return 0;
    }
    return 0;
}

void ForgetWindowKey(std::uint64_t hwnd) {
    WithKeyTable([&](WindowKeyTable& t) {
        auto before = t.entries.size();
        std::erase_if(t.entries, [&](const WindowKeyEntry& e) { return e.hwnd == hwnd; });
        return t.entries.size() != before;
    });
}

} // namespace win::ipc
