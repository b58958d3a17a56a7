// Fuzzes what one process of the user reads from another: the message wire format (requests and
// replies from the socket), the shared tables of registered messages, global atoms, window keys
// and named mappings' owners, and the published windows' .info files. The first byte picks which; the rest is
// the bytes. Whatever decodes must encode and decode to the same; bad bytes must be refused or dropped.
// Anything else (a crash, a hang, unbounded memory, a sanitizer report) is a finding.

#include "platform/win/FileMapping.h"
#include "platform/win/GlobalAtoms.h"
#include "platform/win/Handles.h"
#include "platform/win/IpcRuntimeDir.h"
#include "platform/win/IpcTableFile.h"
#include "platform/win/IpcWindowDirectory.h"
#include "platform/win/IpcWindowKeys.h"
#include "platform/win/IpcWire.h"
#include "platform/win/RegisteredMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace win::ipc;

namespace {

char g_root[] = "/dev/shm/zolv-fuzz-XXXXXX";

// A runtime folder of our own in memory, so table replacements cost no disk writes; removed
// when the process ends.
const std::string& Runtime() {
    static const std::string dir = [] {
        if (!::mkdtemp(g_root)) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        });
        ::setenv("XDG_RUNTIME_DIR", g_root, 1);
        return RuntimeDir();
    }();
    return dir;
}

bool Same(const Request& a, const Request& b) {
    if (a.kind != b.kind || a.target != b.target || a.msg != b.msg || a.wParam != b.wParam ||
        a.lParam != b.lParam || a.timeoutMs != b.timeoutMs ||
        a.copyData.has_value() != b.copyData.has_value())
        return false;
    if (!a.copyData) return true;
    return a.copyData->dwData == b.copyData->dwData && a.copyData->cbData == b.copyData->cbData &&
           a.copyData->hasData == b.copyData->hasData && a.copyData->bytes == b.copyData->bytes;
}

void Put(std::string& bytes, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n && at + std::size_t(i) < bytes.size(); ++i)
        bytes[at + std::size_t(i)] = char(v >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& dir = Runtime();
    if (dir.empty()) std::abort();
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 7) {
    case 0: {
        if (bytes.size() >= 4) {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.data(), 4);
            (void)RequestLengthOk(length);
        }
        const auto r = DecodeRequest(bytes);
        if (!r) break;
        const std::string frame = EncodeRequest(*r);
        const auto back = DecodeRequest(std::string_view(frame).substr(4));
        if (!back || !Same(*r, *back)) std::abort();
        break;
    }
    case 1: {
        const auto r = DecodeReply(bytes);
        if (!r) break;
        const std::string frame = EncodeReply(*r);
        const auto back = DecodeReply(std::string_view(frame).substr(4));
        if (!back || back->ok != r->ok || back->error != r->error || back->result != r->result) std::abort();
        break;
    }
    case 2:
        if (!ReplaceFileAtomically(dir + "messages", bytes)) std::abort();
        for (UINT m : {0xC000u, 0xC001u, 0xC002u, 0xFFFFu})
            (void)RegisteredMessageName(m);
        break;
    case 3: {
        // Atoms owned by this process live on; the fuzzer cannot know its process id.
        if (!ReplaceFileAtomically(dir + "atoms", bytes)) std::abort();
        (void)GlobalFindAtomW(u"FuzzAtom");
        const ATOM a = GlobalAddAtomW(u"FuzzAtom");
        WideChar name[300];
        for (ATOM x : {ATOM(0xC000), ATOM(0xC001), a})
            (void)GlobalGetAtomNameW(x, name, 300);
        if (a) GlobalDeleteAtomW(a);
        break;
    }
    case 5: {
        // Whatever parses writes back to what parses the same.
        const WindowKeyTable t = ParseWindowKeyTable(bytes);
        const WindowKeyTable back = ParseWindowKeyTable(WriteWindowKeyTable(t));
        if (t.headerOk && (back.next != t.next || back.entries.size() != t.entries.size())) std::abort();
        if (!ReplaceFileAtomically(dir + "windowkeys", bytes)) std::abort();
        for (std::uint32_t k : {0x10000u, 0x10001u, 0x7FFFFFFFu})
            (void)WindowOfKey(k);
        const std::uint64_t hwnd = std::uint64_t(::getpid()) << 32 | 0x20;
        const std::uint32_t key = AssignWindowKey(hwnd, CurrentProcess());
        if (key && (!IsWindowKeyValue(key) || WindowOfKey(key) != hwnd)) std::abort();
        ForgetWindowKey(hwnd);
        break;
    }
    case 6: {
        if (!ReplaceFileAtomically(dir + "mapping-owners", bytes)) std::abort();
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"FuzzMapping");
        if (m) CloseHandle(m);
        break;
    }
    default: {
        // The entry of a window of this (live) process, so that its fields are read.
        const std::string windows = WindowsDir();
        const std::uint64_t hwnd = std::uint64_t(::getpid()) << 32 | 0x10;
        Put(bytes, 8, hwnd, 8);
        Put(bytes, 16, std::uint64_t(::getpid()), 4);
        Put(bytes, 20, 0, 8);
        if (!ReplaceFileAtomically(EntryBase(windows, hwnd) + ".info", bytes)) std::abort();
        if (auto w = ReadWindowInfo(windows, hwnd)) {
            if (!WriteWindowInfo(windows, *w)) std::abort();
            const auto back = ReadWindowInfo(windows, hwnd);
            if (!back || back->className != w->className || back->title != w->title) std::abort();
        }
        (void)ListWindows(windows);
        RemoveEntry(windows, hwnd);
        break;
    }
    }
    return 0;
}
