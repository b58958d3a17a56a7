// Fuzzes the language-file reader with hostile files (language files are shared and edited by
// hand). The whole input is the file. It is loaded as the process's language (its code page and
// identifier taken from section "File"), then its messages and every key of every section are
// read through the localization's lookups and split into their parts. Anything else than
// reading (an exception, a crash, a hang, a sanitizer report) is a finding.

#include "runtime/foundation/VUX.MUI.h"

#include "platform/rtl/Streams.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TVUXLocalization* lang = LangFile();
    {
        TBytesStream in(TBytes(data, data + size));
        lang->LoadFromStream(&in);
    }
    (void)lang->GetLangID();
    TMemoryStream icon;
    (void)lang->ReadStream(u"File", u"Icon", &icon);
    for (Integer i = 0; i < 8; ++i) {
        (void)LangGetMsg(i);
        (void)LangGetMsgPart(i, i % 3);
    }
    auto keys = rtl::Create<TVUXStringList>();
    for (Integer s = 0; s < lang->GetSectionCount() && s < 32; ++s) {
        const UnicodeString section = lang->GetSectionName(s);
        keys->Clear();
        lang->ReadKeys(section, keys.get());
        for (Integer k = 0; k < keys->GetCount() && k < 64; ++k) {
            const UnicodeString value = LangGet(section, keys->GetString(k));
            (void)LangExtractPart(value, k % 4);
        }
    }
    // ANSI text now goes through the file's own code page.
    TMemoryStream ansi;
    lang->SaveToStream(&ansi, stANSI);
    // The code page of the next input must not depend on this one.
    DefaultCodePage = 0;
    return 0;
}
