// Fuzzes the file-information template formatter (playlist lines, titles and file names come
// from settings, skins and plug-ins; the record's texts come from tags). The first byte picks the
// switches; the rest is the template, and after its first NUL the text every field of the
// record holds, with stream values taken from the first bytes. Evaluation must give a text for
// anything: an exception, a crash, a hang or a sanitizer report is a finding.

#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"

#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.find('\0');
    const UnicodeString text = rtl::Utf8ToUtf16(rest.substr(0, nul));

    static auto formatter = rtl::Create<TNUQFileInfoFormatter>();
    formatter->AllowNewLines = (flags & 1) != 0;
    formatter->Settings = {};
    if (flags & 2) formatter->Settings.Include(fsShortPaths);
    if (flags & 4) formatter->Settings.Include(fsFormatValues);

    TNUQFileInfoPreview preview;
    TNUQFileInfo record;
    TNUQCustomFileInfo* info = &preview;
    if (nul != std::string_view::npos) {
        // Hostile field texts and stream values.
        const std::string_view fields = rest.substr(nul + 1);
        const UnicodeString value = rtl::Utf8ToUtf16(fields);
        for (Integer i = 0; i < NUQFileInfoStringCount; ++i)
            record.SetString(i, value);
        record.SetFileName(u"/music/" + value + u".flac");
        std::uint32_t numbers[4] = {};
        std::memcpy(numbers, fields.data(), std::min(sizeof(numbers), fields.size()));
        record.StreamInfo().Bitrate = numbers[0];
        record.StreamInfo().Duration = numbers[1];
        record.StreamInfo().SampleRate = numbers[2];
        record.StreamInfo().Channels = Integer(numbers[3]);
        record.StreamInfo().StreamSize = Int64(numbers[0]) << 20;
        info = &record;
    } else if (flags & 8) {
        info = nullptr;
    }
    (void)formatter->Evaluate(text, info, Integer(flags >> 4) - 1);
    return 0;
}
