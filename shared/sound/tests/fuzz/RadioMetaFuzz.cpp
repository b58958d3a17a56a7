// Fuzzes the radio's reading of what a station sends: the HTTP/ICY response headers and the
// tag lists of the decoding library (NUL-separated strings, each read as UTF-8 or ANSI, as the
// stream hands them over) and the in-stream ICY metadata string. The first byte picks the form.
// The record must take anything: a crash, a hang, unbounded memory or a sanitizer report is a
// finding.

#include "shared/sound/JEB.Player.Radio.h"

#include "runtime/foundation/VUX.StringsUtils.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    UnicodeString lines;
    if (pick & 1) {
        // A tag list: each string a line, as the stream makes of it.
        for (std::size_t at = 0; at < n;) {
            const void* nul = std::memchr(text + at, 0, n - at);
            const std::size_t len = nul ? std::size_t(static_cast<const char*>(nul) - (text + at)) : n - at;
            if (len == 0) break;
            lines += TryDecodeUTF8(RawByteString(text + at, len)) + u"\r\n";
            at += len + 1;
        }
    } else {
        // The ICY metadata block: one string up to its first NUL.
        lines = TryDecodeUTF8(RawByteString(text, strnlen(text, n))) + u"\r\n";
    }
    TJEBStationInfo info;
    if (pick & 2) info.SetData(sidDescription, u"ZAYCEV.FM");
    if (pick & 4) info.SetData(sidName, u"Station");
    TJEBRemoteStreamMetaParser(&info).Parse(lines);
    // A second block over the same record, as the next metadata of the stream.
    TJEBRemoteStreamMetaParser(&info).Parse(lines);
    TJEBStationInfo mixed;
    mixed.Assign(&info);
    mixed.Mix(&info, true);
    (void)ExtractBitrateFromQuality(lines);
    return 0;
}
