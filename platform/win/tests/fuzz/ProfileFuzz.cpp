// Fuzzes the private-profile calls with any bytes as the file: every read call, then one write,
// which must read back as written. Anything else (a crash, a hang, unbounded memory, a sanitizer
// report, a write that does not read back) is a finding.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/PrivateProfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Each run overwrites one scratch file with the input, walks its section and key names through the
// read calls, then writes a key into the first section found. The folder is made on the first run
// and shared by later ones until exit. mkdtemp fills in the name in place, and the exit handler
// captures nothing, so the path lives in a writable global.
char g_dir[] = "/dev/shm/zolv-profile-fuzz-XXXXXX";

const std::u16string& FileName() {
    static const std::u16string name = [] {
        if (!::mkdtemp(g_dir)) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_dir, ec);
        });
        return rtl::Utf8ToUtf16(std::string(g_dir) + "/fuzz.ini");
    }();
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string& file = FileName();
    const std::string path = rtl::Utf16ToUtf8(file);
    // Truncating drops the previous input and the key written after it.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    WideChar names[4096], list[4096], value[256];
    const DWORD n = GetPrivateProfileSectionNamesW(names, 4096, file.c_str());
    std::u16string first = n ? std::u16string(names) : u"Fuzz";
    int sections = 0;
    // Names lie end to end, with an empty one last: in "A\0BC\0\0" the steps are 2, then 3, onto
    // the final null. The cap of 8 bounds the work per input.
    for (const WideChar* s = names; n && *s && sections < 8; s += std::char_traits<WideChar>::length(s) + 1) {
        ++sections;
        (void)GetPrivateProfileSectionW(s, list, 4096, file.c_str());
        const DWORD k = GetPrivateProfileStringW(s, nullptr, u"", list, 4096, file.c_str());
        int keys = 0;
        for (const WideChar* key = list; k && *key && keys < 16;
             key += std::char_traits<WideChar>::length(key) + 1) {
            ++keys;
            (void)GetPrivateProfileStringW(s, key, u"d", value, 256, file.c_str());
            (void)GetPrivateProfileStringW(s, key, u"d", value, 3, file.c_str());
            (void)GetPrivateProfileIntW(s, key, -1, file.c_str());
        }
        (void)GetPrivateProfileStringW(s, nullptr, u"", list, 5, file.c_str());
    }
    if (first.empty() || first.find_first_not_of(u" \t") == std::u16string::npos) first = u"Fuzz";
    if (WritePrivateProfileStringW(first.c_str(), u"FuzzKey", u"Fuzz Value", file.c_str())) {
        // Clears what the key loop left, so stale text cannot pass as the value read back.
        value[0] = 0;
        GetPrivateProfileStringW(first.c_str(), u"FuzzKey", u"", value, 256, file.c_str());
        if (std::u16string(value) != u"Fuzz Value") std::abort();
    }
    return 0;
}
