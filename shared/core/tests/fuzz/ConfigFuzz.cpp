// Fuzzes the loader of the main configuration: a damaged or hostile file (and its backup) either
// loads or loads as empty, typed values read with their defaults for what does not convert, and
// the save that keeps the backup works on what came. The first byte's lowest bit gives the main
// file a backup: the rest of the input is split in two halves, the main file and its ".bak".
// A crash, a hang or a sanitizer report is a finding.

#include "shared/core/ZOLV.Core.Config.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& Dir() {
    static const std::filesystem::path dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto d = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                 ("zolv-fuzz-config-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Write(const std::filesystem::path& p, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool backup = (data[0] & 1) != 0;
    const std::size_t mainSize = backup ? (size - 1) / 2 : size - 1;
    const auto file = Dir() / "ZOLV3.ini", bak = Dir() / "ZOLV3.ini.bak";
    Write(file, data + 1, mainSize);
    std::filesystem::remove(bak);
    if (backup) Write(bak, data + 1 + mainSize, size - 1 - mainSize);
    {
        TZOLVConfigFile config(rtl::Utf8ToUtf16(file.string()));
        for (Integer i = 0; i < config.GetSectionCount() && i < 8; ++i) {
            const UnicodeString section = config.GetSectionName(i);
            TVUXStringList keys;
            config.ReadKeys(section, &keys);
            for (Integer k = 0; k < keys.Count() && k < 16; ++k) {
                const UnicodeString key = keys.GetString(k);
                (void)config.ReadInteger(section, key, 0);
                (void)config.ReadFloat(section, key, 0.5);
                (void)config.ReadBool(section, key, false);
                (void)config.ReadRect(section, key);
                (void)config.ReadColor(section, key, 0);
                TFont font;
                (void)config.ReadFont(section, key, &font);
            }
        }
        config.WriteString(u"Fuzz", u"Key", u"value");
        (void)config.UpdateFile();
    }
    return 0;
}
