// Fuzz target: arbitrary bytes as a file for every decoder the library and its add-ons have,
// then a decode, a seek and another decode, in each output format.

#include "platform/bass/bass.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Setup() {
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    BASS_SetConfig(BASS_CONFIG_VERIFY, 0x2FFFD);
    const char* dist = ZOLV_DIST_DIR;
    // The load results are not looked at, so the run goes on with whichever add-ons load.
    for (const char* name : {"bass_flac", "bass_aac", "bass_opus", "bass_codecs", "bass_wma", "bass_midi"}) {
        const std::string path = std::string(dist) + "/Plugins/" + name + "/" + name + ".so";
        BASS_PluginLoad(path.c_str(), 0);
    }
}

// Reads until an error, the end or the limit. The limit is tested between reads, so the total can
// pass it by less than one 64 KiB buffer.
void Drain(DWORD h, size_t limit) {
    std::vector<char> buf(65536);
    size_t total = 0;
    while (total < limit) {
        const DWORD n = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == static_cast<DWORD>(-1) || n == 0) break;
        total += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    const DWORD formats[] = {BASS_SAMPLE_FLOAT, 0, BASS_SAMPLE_8BITS};
    // The first byte picks the mode and is also part of the file. The 'f' of "fLaC" is 102: 102 %
    // 3 = 0 selects float, and bit 4 is set, so it prescans.
    const DWORD flags =
        BASS_STREAM_DECODE | formats[data[0] % 3] | ((data[0] & 4) ? DWORD(BASS_STREAM_PRESCAN) : 0u);
    HSTREAM h = BASS_StreamCreateFile(1, data, 0, size, flags);
    if (h) {
        Drain(h, 1 << 20);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        // An unknown or zero length skips the seek. The target is rounded down to 8 bytes, a whole
        // stereo float frame: length 1000 gives 333, then 328.
        if (len != static_cast<QWORD>(-1) && len > 0)
            BASS_ChannelSetPosition(h, (len / 3) & ~QWORD{7}, BASS_POS_SCAN);
        BASS_ChannelGetTags(h, BASS_TAG_OGG);
        BASS_ChannelGetTags(h, BASS_TAG_ID3V2);
        Drain(h, 1 << 18);
        BASS_StreamFree(h);
    }
    // The same bytes are also tried as a module, whether or not they opened as a stream.
    if (size < (1 << 20)) {
        HMUSIC m = BASS_MusicLoad(1, data, 0, static_cast<DWORD>(size),
                                  BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 44100);
        if (m) {
            Drain(m, 1 << 18);
            BASS_MusicFree(m);
        }
    }
    return 0;
}
