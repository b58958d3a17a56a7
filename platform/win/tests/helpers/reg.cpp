// A second registry user for the registry tests. Modes (keys below HKEY_CURRENT_USER):
//   set <key> <name> <text>   writes a REG_SZ value
//   get <key> <name>          prints a REG_SZ value ("<missing>" when there is none)
//   loop <key> <blob bytes>   writes Counter=N and Blob (blob bytes, each N % 251) in one key,
//                             forever, printing N after each save; ends when killed
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

HKEY Create(const char* path) {
    HKEY k = nullptr;
    UnicodeString p = rtl::Utf8ToUtf16(path);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        0)
        std::exit(3);
    return k;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    if (mode == "set" && argc == 5) {
        HKEY k = Create(argv[2]);
        UnicodeString name = rtl::Utf8ToUtf16(argv[3]), text = rtl::Utf8ToUtf16(argv[4]);
        LSTATUS r = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   DWORD((text.size() + 1) * 2));
        RegCloseKey(k);
        return r == 0 ? 0 : 4;
    }
    if (mode == "get" && argc == 4) {
        UnicodeString p = rtl::Utf8ToUtf16(argv[2]), name = rtl::Utf8ToUtf16(argv[3]);
        WideChar buf[1024];
        DWORD size = sizeof buf;
        LSTATUS r =
            RegGetValueW(HKEY_CURRENT_USER, p.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size);
        std::printf("%s", r == 0 ? rtl::Utf16ToUtf8(buf).c_str() : "<missing>");
        return 0;
    }
    if (mode == "loop" && argc == 4) {
        HKEY k = Create(argv[2]);
        std::vector<BYTE> blob(std::strtoul(argv[3], nullptr, 10));
        for (DWORD n = 1;; ++n) {
            // Counter first, then Blob: a state where they disagree is a half-written save
            // only if both land in one file; each set is its own atomic save.
            for (auto& b : blob)
                b = BYTE(n % 251);
            if (RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob.data(), DWORD(blob.size())) != 0) return 5;
            if (RegSetValueExW(k, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) != 0)
                return 6;
            std::printf("%u\n", unsigned(n));
            std::fflush(stdout);
        }
    }
    return 2;
}
