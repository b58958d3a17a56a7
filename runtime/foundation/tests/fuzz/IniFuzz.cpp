// Fuzzes the INI reader and its typed readers with hostile files (settings, profiles, skins and
// plug-in lists are INI files anyone can edit). The whole input is the file, in whatever
// encoding its byte-order mark says. Every key of every section is read as every type; the file
// saved as UTF-16 must read back and save the same bytes again. Anything else (an exception, a
// crash, a hang, a sanitizer report) is a finding.

#include "runtime/foundation/VUX.INI.h"

#include "platform/rtl/Streams.h"
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

TBytes Save(TVUXIniFile& ini) {
    TBytesStream out;
    ini.SaveToStream(&out, stUnicode);
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TVUXIniFile ini;
    {
        TBytesStream in(TBytes(data, data + size));
        ini.LoadFromStream(&in);
    }
    auto keys = rtl::Create<TVUXStringList>();
    for (Integer s = 0; s < ini.GetSectionCount() && s < 64; ++s) {
        const UnicodeString section = ini.GetSectionName(s);
        keys->Clear();
        ini.ReadKeys(section, keys.get());
        for (Integer k = 0; k < keys->GetCount() && k < 64; ++k) {
            const UnicodeString key = keys->GetString(k);
            UnicodeString value;
            ini.ReadStringEx(section, key, value);
            (void)ini.ReadInteger(section, key, 7);
            (void)ini.ReadBool(section, key, true);
            (void)ini.ReadFloat(section, key, 0.5);
            (void)ini.ReadRect(section, key);
            (void)ini.ReadColor(section, key, 0x123456);
            TFont font;
            (void)ini.ReadFont(section, key, &font);
            TMemoryStream bytes;
            (void)ini.ReadStream(section, key, &bytes);
            (void)ini.ReadObject(section, key, [](TStream* s) {
                char buffer[16];
                s->Read(buffer, sizeof(buffer));
            });
        }
        (void)ini.GetSectionData(section);
    }
    const TBytes first = Save(ini);
    TVUXIniFile again;
    {
        TBytesStream in(first);
        again.LoadFromStream(&in);
    }
    if (Save(again) != first) {
        std::fprintf(stderr, "a saved file does not read back as it was\n");
        std::abort();
    }
    return 0;
}
