// A second registry user for the registry helper tests. Modes (paths below HKEY_CURRENT_USER):
//   get <path> <name>           prints the REG_SZ value
//   int <path> <name>           prints the REG_DWORD value
//   set <path> <name> <text>    writes a REG_SZ value (the key is created)
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.Registry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const UnicodeString path = rtl::Utf8ToUtf16(argv[2]);
    if (mode == "get" && argc == 4) {
        std::printf(
            "%s",
            rtl::Utf16ToUtf8(WideRegReadStr(HKEY_CURRENT_USER, path, rtl::Utf8ToUtf16(argv[3]))).c_str());
        return 0;
    }
    if (mode == "int" && argc == 4) {
        HKEY key = WideRegOpenRead(HKEY_CURRENT_USER, path);
        std::printf("%d", int(WideRegReadInt(key, rtl::Utf8ToUtf16(argv[3]))));
        WideRegClose(key);
        return 0;
    }
    if (mode == "set" && argc == 5)
        return WideRegWriteStr(HKEY_CURRENT_USER, path, rtl::Utf8ToUtf16(argv[3]), rtl::Utf8ToUtf16(argv[4]))
                   ? 0
                   : 4;
    return 2;
}
