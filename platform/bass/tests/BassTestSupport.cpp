/*
 * Helpers that let a test open a file, decode it to the end and compare the bytes with a reference
 * made by an outside tool. EnsureInit comes before the library is used; Open then feeds a stdio
 * file through the UserFile callbacks, and DecodeAll drains the channel into a string. Inputs come
 * from ffmpeg through Make or are built in memory by WavBytes. Failures are reported through the
 * test framework's macros inside the helpers.
 */
#include "platform/bass/tests/BassTestSupport.h"

#include <cmath>
#include <cstring>

namespace basstest {

std::filesystem::path AddonPath(const char* name) {
    return std::filesystem::path(ZOLV_DIST_DIR) / "Plugins" / name / (std::string(name) + ".so");
}

void EnsureInit() {
    // Set before the work is done, so a failed set-up is reported once and not tried again. An
    // ASSERT here leaves only this function, not the test that called it.
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    for (const char* name : {"bass_flac", "bass_aac", "bass_opus", "bass_codecs", "bass_wma"})
        ASSERT_NE(BASS_PluginLoad(AddonPath(name).c_str(), 0), 0u) << name << " " << BASS_ErrorGetCode();
}

void UserFile::Close(void* u) {
    auto* self = static_cast<UserFile*>(u);
    std::fclose(self->f);
    ++self->closes;
}
QWORD UserFile::Length(void* u) {
    auto* self = static_cast<UserFile*>(u);
    // The library's reading place is saved and put back, as measuring moves the shared file
    // position.
    long cur = std::ftell(self->f);
    std::fseek(self->f, 0, SEEK_END);
    long end = std::ftell(self->f);
    std::fseek(self->f, cur, SEEK_SET);
    return static_cast<QWORD>(end);
}
DWORD UserFile::Read(void* buf, DWORD n, void* u) {
    return static_cast<DWORD>(std::fread(buf, 1, n, static_cast<UserFile*>(u)->f));
}
BOOL UserFile::Seek(QWORD off, void* u) {
    return std::fseek(static_cast<UserFile*>(u)->f, static_cast<long>(off), SEEK_SET) == 0;
}
// The order is fixed by the BASS_FILEPROCS struct: close, length, read, seek.
const BASS_FILEPROCS kProcs = {&UserFile::Close, &UserFile::Length, &UserFile::Read, &UserFile::Seek};

// The library keeps using uf through the callbacks, so it must stay in place until the stream is
// freed.
HSTREAM Open(const std::filesystem::path& p, DWORD flags, UserFile& uf) {
    uf.f = std::fopen(p.c_str(), "rb");
    EXPECT_NE(uf.f, nullptr) << p;
    return BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, BASS_UNICODE | BASS_STREAM_DECODE | flags, &kProcs,
                                     &uf);
}

std::string DecodeAll(HSTREAM h) {
    std::string out;
    char buf[10000]; // not a multiple of any frame size
    for (;;) {
        DWORD n = BASS_ChannelGetData(h, buf, sizeof(buf));
        // DWORD is unsigned, so the failure value -1 has to be compared as its largest value.
        if (n == static_cast<DWORD>(-1)) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
            break;
        }
        out.append(buf, n);
    }
    return out;
}

std::string Reference(const std::filesystem::path& p, const char* fmt) {
    std::string out;
    EXPECT_EQ(zt::RunTool({"ffmpeg", "-v", "quiet", "-i", p.string(), "-f", fmt, "-"}, &out), 0);
    return out;
}

void Make(const std::vector<std::string>& argv) {
    ASSERT_EQ(zt::RunTool(argv), 0) << argv[0];
}

std::filesystem::path StereoWav(const std::filesystem::path& dir, const char* codec, const char* name,
                                int rate) {
    auto p = dir / name;
    Make({"ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i",
          "aevalsrc=0.8*sin(440*2*PI*t)|0.5*sin(663*2*PI*t)+0.1*random(0):s=" + std::to_string(rate) +
              ":d=1.7",
          "-c:a", codec, p.string()});
    return p;
}

// n counts bytes, not floats, and both strings must hold at least that many; a remainder under 4
// bytes is ignored.
float MaxDiff(const std::string& a, const std::string& b, size_t n) {
    float m = 0;
    for (size_t i = 0; i < n / 4; ++i) {
        float x, y;
        std::memcpy(&x, a.data() + i * 4, 4);
        std::memcpy(&y, b.data() + i * 4, 4);
        m = std::max(m, std::fabs(x - y));
    }
    return m;
}

std::string WavBytes(const std::vector<int16_t>& samples, int channels, int rate) {
    std::string out;
    auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out += "RIFF";
    // The size after this field: 4 for "WAVE", 24 for the format chunk and 8 for the data chunk's
    // head, plus the samples.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Bytes a second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out += "data";
    u32(data);
    out.append(reinterpret_cast<const char*>(samples.data()), data);
    return out;
}

} // namespace basstest
