#include "platform/win/RegisteredMessages.h"

#include "platform/win/IpcBytes.h"
#include "platform/win/IpcRuntimeDir.h"
#include "platform/win/IpcTableFile.h"

#include <mutex>
#include <unordered_map>
#include <vector>

// Table file: "ZMSG", u32 version (1), u32 count, then per entry u16 number, u16 length and the
// name's UTF-16 units. Numbers are given in order from 0xC000, so an entry's number is checked
// against its place. A damaged tail is dropped; the entries before it keep their numbers.

namespace {

constexpr UINT kFirstMessage = 0xC000;
constexpr std::size_t kMaxMessages = 0x4000;
constexpr std::size_t kMaxMessageName = 255;
constexpr std::uint32_t kMessagesVersion = 1;
constexpr std::size_t kMaxMessageTable = 16 + kMaxMessages * (4 + 2 * kMaxMessageName);

std::vector<UnicodeString> ParseMessages(const std::string& bytes) {
    std::vector<UnicodeString> names;
    win::ipc::ByteReader r(bytes);
    std::string_view magic;
    std::uint32_t version = 0, count = 0;
    if (!r.Bytes(4, magic) || magic != "ZMSG" || !r.U32(version) || version != kMessagesVersion ||
        !r.U32(count))
        return names;
    for (std::uint32_t i = 0; i < count && i < kMaxMessages; ++i) {
        std::uint16_t number = 0, len = 0;
        UnicodeString name;
        if (!r.U16(number) || !r.U16(len) || number != kFirstMessage + i || len == 0 ||
            len > kMaxMessageName || !r.Units(len, name))
            break;
        names.push_back(std::move(name));
    }
    return names;
}

std::string WriteMessages(const std::vector<UnicodeString>& names) {
    win::ipc::ByteWriter w;
    w.Bytes("ZMSG");
    w.U32(kMessagesVersion);
    w.U32(std::uint32_t(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        w.U16(std::uint16_t(kFirstMessage + i));
        w.U16(std::uint16_t(names[i].size()));
        w.Units(names[i]);
    }
    return std::move(w.Data());
}

std::string MessagesPath() {
    std::string dir = win::ipc::RuntimeDir();
    return dir.empty() ? dir : dir + "messages";
}

// Numbers never change within a session, so each process keeps what it has learnt. Keyed by
// the runtime folder too, since tests point processes at other folders.
struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, std::unordered_map<UnicodeString, UINT>> byDir;
};
Cache& TheCache() {
    static Cache* c = new Cache; // used from static destructors of other units
    return *c;
}

} // namespace

namespace win::ipc {

UINT RegisterSharedWindowMessage(UnicodeStringView name) {
    UnicodeString text(name);
    if (text.empty() || text.size() > kMaxMessageName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = MessagesPath();
    if (path.empty()) return 0;
    UnicodeString key = win::ipc::UpperName(text);
    auto& cache = TheCache();
    {
        std::lock_guard<std::mutex> g(cache.lock);
        auto& m = cache.byDir[path];
        auto it = m.find(key);
        if (it != m.end()) return it->second;
    }
    UINT result = 0;
    bool ok = win::ipc::EditTableFile(path, kMaxMessageTable, [&](std::string& bytes) {
        std::vector<UnicodeString> names = ParseMessages(bytes);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (win::ipc::UpperName(names[i]) == key) {
                result = UINT(kFirstMessage + i);
                bytes = WriteMessages(names); // drops a damaged tail, if any
                return true;
            }
        }
        if (names.size() >= kMaxMessages) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        names.push_back(text);
        result = UINT(kFirstMessage + names.size() - 1);
        bytes = WriteMessages(names);
        return true;
    });
    if (!ok) return 0;
    std::lock_guard<std::mutex> g(cache.lock);
    cache.byDir[path][key] = result;
    return result;
}

UnicodeString RegisteredMessageName(UINT msg) {
    std::string path = MessagesPath();
    std::string bytes;
    if (path.empty() || msg < kFirstMessage || !ReadSmallFile(path, kMaxMessageTable, bytes)) return {};
    auto names = ParseMessages(bytes);
    std::size_t i = msg - kFirstMessage;
    return i < names.size() ? names[i] : UnicodeString();
}

} // namespace win::ipc
