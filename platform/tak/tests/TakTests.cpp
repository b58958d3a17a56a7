// The TAK decoder library, loaded as the TAK input plug-in loads it: by file name from the
// plug-ins folder, every call looked up by name. Files come from the writer beside these tests;
// where ffmpeg is installed its decode of the same file is the reference too.

#include "platform/tak/tak.h"
#include "platform/tak/tests/TakWriter.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace zt = zolv::testing;
using taktest::MakeTak;
using taktest::TakFile;
using taktest::TakSpec;

// One pointer for each call the tests make, typed from the header through decltype. Its operand is
// not evaluated, so the test program needs no link to the library. A pointer stays null when its
// name was not found.
struct Library {
    void* module = nullptr;
    decltype(&tak_SSD_Create_FromStream) Create = nullptr;
    decltype(&tak_SSD_Destroy) Destroy = nullptr;
    decltype(&tak_SSD_GetErrorString) GetErrorString = nullptr;
    decltype(&tak_GetLibraryVersion) GetLibraryVersion = nullptr;
    decltype(&tak_SSD_GetReadPos) GetReadPos = nullptr;
    decltype(&tak_SSD_GetStreamInfo) GetStreamInfo = nullptr;
    decltype(&tak_SSD_ReadAudio) ReadAudio = nullptr;
    decltype(&tak_SSD_Seek) Seek = nullptr;
    decltype(&tak_SSD_Valid) Valid = nullptr;
};

std::filesystem::path LibraryPath() {
    return std::filesystem::path(ZOLV_DIST_DIR) / "Plugins" / "tak_decoder" / "tak_decoder.so";
}

// Loads the library on the first call and hands out the same table from then on. The module is
// never closed, so the pointers stay good until the program ends. A failed load gives a table of
// nulls, which SetUp turns into a failed test.
const Library& Lib() {
    static const Library lib = [] {
        Library l;
        l.module = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.module) return l;
        // `fn` is a reference, so decay is needed to get the plain function pointer type for the
        // cast. A missing name leaves null, which ExportsEveryCallAndItsVersion catches.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(::dlsym(l.module, name));
        };
        get(l.Create, "tak_SSD_Create_FromStream");
        get(l.Destroy, "tak_SSD_Destroy");
        get(l.GetErrorString, "tak_SSD_GetErrorString");
        get(l.GetLibraryVersion, "tak_GetLibraryVersion");
        get(l.GetReadPos, "tak_SSD_GetReadPos");
        get(l.GetStreamInfo, "tak_SSD_GetStreamInfo");
        get(l.ReadAudio, "tak_SSD_ReadAudio");
        get(l.Seek, "tak_SSD_Seek");
        get(l.Valid, "tak_SSD_Valid");
        return l;
    }();
    return lib;
}

// The caller's stream over bytes in memory, as the plug-in's adapter behaves.
struct MemStream {
    std::string data;
    int64_t pos = 0;
    bool seekable = true;
    int64_t failReadsAt = -1; // Reads that would pass this offset fail

    static TakBool CanRead(void*) { return 1; }
    static TakBool CanWrite(void*) { return 1; }
    static TakBool CanSeek(void* u) { return static_cast<MemStream*>(u)->seekable; }
    static TakBool Read(void* u, void* buf, int32_t count, int32_t* read) {
        auto* s = static_cast<MemStream*>(u);
        // All or nothing: the check takes the whole count asked for and leaves `pos` alone. With
        // failReadsAt 10, a read of 4 bytes at 8 delivers nothing, not 2 bytes.
        if (s->failReadsAt >= 0 && s->pos + count > s->failReadsAt) {
            *read = 0;
            return 0;
        }
        // Cuts the read at the end of the data: 5 bytes asked for at position 7 of 10 give 3, and
        // the next read gives 0 with success, which tells the end from a failure. A negative count
        // copies nothing and is refused by the return value.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(s->data.size()) - s->pos));
        std::memcpy(buf, s->data.data() + s->pos, size_t(n));
        s->pos += n;
        *read = int32_t(n);
        return count >= 0;
    }
    static TakBool Write(void*, const void*, int32_t) { return 0; }
    static TakBool Seek(void* u, int64_t to) {
        auto* s = static_cast<MemStream*>(u);
        if (!s->seekable || to < 0 || to > int64_t(s->data.size())) return 0;
        s->pos = to;
        return 1;
    }
    static TakBool Flush(void*) { return 0; }
    static TakBool Truncate(void*) { return 0; }
    static TakBool GetLength(void* u, int64_t* length) {
        *length = int64_t(static_cast<MemStream*>(u)->data.size());
        return 1;
    }
};
// Filled by position, so the order must follow the fields of TakStreamIo. Entries of the same
// type, such as CanRead and CanSeek, would swap without a compile error.
const TakStreamIo kIo = {&MemStream::CanRead, &MemStream::CanWrite, &MemStream::CanSeek,
                         &MemStream::Read,    &MemStream::Write,    &MemStream::Seek,
                         &MemStream::Flush,   &MemStream::Truncate, &MemStream::GetLength};

// Collects the reports in the order of the calls. The decoder holds its address as the callback's
// user pointer, so it must be declared before the decoder.
struct Damaged {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    static void Report(void* u, int64_t position, int64_t frames) {
        static_cast<Damaged*>(u)->ranges.emplace_back(position, frames);
    }
};

struct DecoderFree {
    void operator()(TakDecoder* d) const { Lib().Destroy(d); }
};
using Decoder = std::unique_ptr<TakDecoder, DecoderFree>;

// The address of `s` is the user pointer of the stream callbacks, so `s` must stay in place and be
// declared before the decoder, which is then destroyed first.
Decoder Open(MemStream& s, Damaged* damaged = nullptr) {
    const TakDecoderOptions options = {TAK_CPU_ANY, 0}; // as the plug-in passes them
    return Decoder(Lib().Create(&kIo, &s, &options, damaged ? &Damaged::Report : nullptr, damaged));
}

// Reads to the end in odd-sized pieces.
std::string ReadAll(TakDecoder* d, int32_t piece = 777) {
    TakStreamInfo info{};
    EXPECT_EQ(Lib().GetStreamInfo(d, &info), TAK_RES_OK);
    // The default piece of 777 frames does not divide units of 512: the first read ends 265 frames
    // into the second unit, so reads start and stop inside units.
    std::string out, buf(size_t(piece) * size_t(info.FrameBytes), '\0');
    for (;;) {
        // Starting at -1 also ends the loop when a call leaves `got` unset, so such a fault cannot
        // hang the test.
        int32_t got = -1;
        EXPECT_EQ(Lib().ReadAudio(d, buf.data(), piece, &got), TAK_RES_OK);
        if (got <= 0) break;
        out.append(buf.data(), size_t(got) * size_t(info.FrameBytes));
    }
    return out;
}

// Makes a single call, unlike ReadAll, and cuts the result to the frames delivered, so a short
// read at the end shows up as a shorter string.
std::string ReadFrames(TakDecoder* d, int32_t frames, int frameBytes) {
    std::string buf(size_t(frames) * size_t(frameBytes), '\0');
    int32_t got = -1;
    EXPECT_EQ(Lib().ReadAudio(d, buf.data(), frames, &got), TAK_RES_OK);
    buf.resize(size_t(std::max(got, 0)) * size_t(frameBytes));
    return buf;
}

class TakTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, which would otherwise call through
    // null pointers.
    void SetUp() override { ASSERT_TRUE(Lib().module) << ::dlerror(); }
};

TEST_F(TakTest, ExportsEveryCallAndItsVersion) {
    const Library& l = Lib();
    for (const void* fn :
         {(const void*)l.Create, (const void*)l.Destroy, (const void*)l.GetErrorString,
          (const void*)l.GetLibraryVersion, (const void*)l.GetReadPos, (const void*)l.GetStreamInfo,
          (const void*)l.ReadAudio, (const void*)l.Seek, (const void*)l.Valid})
        EXPECT_NE(fn, nullptr);
    int32_t v = 0;
    ASSERT_EQ(l.GetLibraryVersion(&v), TAK_RES_OK);
    EXPECT_EQ(v, 0x010000);
    EXPECT_EQ(l.GetLibraryVersion(nullptr), TAK_RES_INVALID_PARAMETER);
}

// nm prints address, kind and name for each symbol, and T marks global code. Other kinds are
// passed over, so exported data is not checked. The total of 9 matches the function pointers in
// Library.
TEST_F(TakTest, ExportsNothingButItsCalls) {
    ZOLV_REQUIRE_TOOL("nm");
    std::string out;
    ASSERT_EQ(zt::RunTool({"nm", "-D", "--defined-only", LibraryPath().string()}, &out), 0);
    std::istringstream lines(out);
    std::string address, kind, name;
    int calls = 0;
    while (lines >> address >> kind >> name) {
        if (kind != "T") continue;
        EXPECT_EQ(name.rfind("tak_", 0), 0u) << name;
        ++calls;
    }
    EXPECT_EQ(calls, 9);
}

struct Case {
    const char* name;
    TakSpec spec;
};

// The size type sets the unit length in the writer: 7 gives 512 frames, 8 gives 1024, and 0
// depends on the rate: 8000 x 3 / 32 = 750 frames. A length of 1030 leaves 1030 - 2 x 512 = 6
// frames for the last unit, below the 16 under which the writer stores samples raw.
std::vector<Case> Layouts() {
    auto spec = [](int rate, int bits, int channels, int64_t frames, int sizeType, bool known = true) {
        TakSpec s;
        s.rate = rate;
        s.bits = bits;
        s.channels = channels;
        s.frames = frames;
        s.sizeType = sizeType;
        s.knownLength = known;
        s.seed = uint32_t(frames + bits);
        return s;
    };
    return {
        {"16-bit stereo", spec(44100, 16, 2, 3000, 7)},
        {"24-bit stereo", spec(48000, 24, 2, 1300, 7)},
        {"8-bit mono", spec(22050, 8, 1, 2000, 8)},
        {"16-bit mono, raw short last unit", spec(44100, 16, 1, 1030, 7)},
        {"8 kHz, units of 94 ms", spec(8000, 16, 2, 2000, 0)},
        {"length not stored", spec(44100, 16, 2, 1500, 7, false)},
    };
}

TEST_F(TakTest, DecodesEveryDepthAndLayoutBitExactly) {
    for (const auto& c : Layouts()) {
        SCOPED_TRACE(c.name);
        const TakFile f = MakeTak(c.spec);
        MemStream s{f.bytes};
        Damaged damaged;
        Decoder d = Open(s, &damaged);
        ASSERT_TRUE(d);
        EXPECT_TRUE(Lib().Valid(d.get()));
        TakStreamInfo info{};
        ASSERT_EQ(Lib().GetStreamInfo(d.get(), &info), TAK_RES_OK);
        EXPECT_EQ(info.Codec, 2);
        EXPECT_EQ(info.SampleRate, c.spec.rate);
        EXPECT_EQ(info.SampleBits, c.spec.bits);
        EXPECT_EQ(info.ChannelCount, c.spec.channels);
        EXPECT_EQ(info.FrameBytes, c.spec.channels * c.spec.bits / 8);
        EXPECT_EQ(info.UnitFrames, f.unitFrames);
        // A length that is not stored is reported as 0, yet reading must still reach the true end:
        // the PCM and final position below are checked against the real frame count in that case
        // too.
        EXPECT_EQ(info.SampleCount, c.spec.knownLength ? c.spec.frames : 0);
        EXPECT_EQ(Lib().GetReadPos(d.get()), 0);
        const std::string pcm = ReadAll(d.get());
        EXPECT_TRUE(pcm == f.pcm) << pcm.size() << " of " << f.pcm.size();
        EXPECT_EQ(Lib().GetReadPos(d.get()), c.spec.frames);
        EXPECT_TRUE(damaged.ranges.empty());
        // At the end reads give nothing, and no error.
        EXPECT_EQ(ReadFrames(d.get(), 10, info.FrameBytes), "");
    }
}

// The writer's files are real TAK: FFmpeg's own program, checking every CRC, decodes them to
// the same PCM.
TEST_F(TakTest, FfmpegDecodesTheSameFiles) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const auto dir = zt::MakeTempDir("tak");
    for (const auto& c : Layouts()) {
        SCOPED_TRACE(c.name);
        const TakFile f = MakeTak(c.spec);
        const auto path = dir / "ref.tak";
        zt::WriteFileBytes(path, f.bytes);
        std::string ref;
        const char* fmt = c.spec.bits == 8 ? "u8" : c.spec.bits == 16 ? "s16le" : "s24le";
        ASSERT_EQ(zt::RunTool({"ffmpeg", "-v", "error", "-err_detect", "crccheck+explode", "-i",
                               path.string(), "-f", fmt, "-"},
                              &ref),
                  0);
        EXPECT_TRUE(ref == f.pcm) << "ffmpeg gave " << ref.size() << " bytes of " << f.pcm.size();
    }
}

TEST_F(TakTest, SeeksExactlyEverywhere) {
    TakSpec spec;
    spec.frames = 5000; // units of 512: nine full ones and one of 392
    const TakFile f = MakeTak(spec);
    const int fb = 4;
    MemStream s{f.bytes};
    Decoder d = Open(s);
    ASSERT_TRUE(d);
    // Forward and back, inside a unit, on unit edges, beyond the units read so far, the end.
    const int64_t targets[] = {4700, 0, 1, 511, 512, 2049, 2000, 4607, 4608, 4999, 5000, 3, 1030, 1031};
    // Each read leaves the decoder 300 frames past its target, which decides the direction of the
    // next seek: after 2049 it stands at 2349, so 2000 goes back, and after 1030 it stands at
    // 1330, so 1031 goes back within one unit.
    for (int64_t t : targets) {
        SCOPED_TRACE(t);
        ASSERT_EQ(Lib().Seek(d.get(), t), TAK_RES_OK);
        EXPECT_EQ(Lib().GetReadPos(d.get()), t);
        const std::string got = ReadFrames(d.get(), 300, fb);
        const size_t at = size_t(t) * fb;
        // substr clips at the end of the PCM as the read does: at 4999 both give one frame, at
        // 5000 both are empty.
        EXPECT_TRUE(got == f.pcm.substr(at, 300 * fb)) << got.size();
        EXPECT_EQ(Lib().GetReadPos(d.get()), std::min<int64_t>(t + 300, 5000));
    }
    EXPECT_EQ(Lib().Seek(d.get(), 5001), TAK_RES_OUT_OF_RANGE);
    EXPECT_EQ(Lib().Seek(d.get(), -1), TAK_RES_OUT_OF_RANGE);

    // A fresh decoder whose first move is far ahead reads the units between without decoding.
    MemStream s2{f.bytes};
    Decoder d2 = Open(s2);
    ASSERT_TRUE(d2);
    ASSERT_EQ(Lib().Seek(d2.get(), 4321), TAK_RES_OK);
    EXPECT_TRUE(ReadAll(d2.get()) == f.pcm.substr(4321 * fb));
}

TEST_F(TakTest, StreamThatCannotSeekDecodesForwardOnly) {
    TakSpec spec;
    spec.frames = 2500;
    const TakFile f = MakeTak(spec);
    MemStream s{f.bytes};
    s.seekable = false;
    Decoder d = Open(s);
    ASSERT_TRUE(d);
    EXPECT_EQ(ReadFrames(d.get(), 100, 4), f.pcm.substr(0, 400));
    // Going forward from 100 to 1500 must work without a Seek of the stream. Going back to 10 is
    // refused, and the last read shows that the refusal left the position at 1600.
    ASSERT_EQ(Lib().Seek(d.get(), 1500), TAK_RES_OK);
    EXPECT_EQ(ReadFrames(d.get(), 100, 4), f.pcm.substr(1500 * 4, 400));
    EXPECT_EQ(Lib().Seek(d.get(), 10), TAK_RES_NOT_SEEKABLE);
    EXPECT_EQ(ReadAll(d.get()), f.pcm.substr(1600 * 4));
}

TEST_F(TakTest, RefusesWhatIsNotADecodableTakFile) {
    TakSpec spec;
    const TakFile good = MakeTak(spec);
    TakSpec twenty = spec;
    twenty.bits = 20;
    std::string badCrc = good.bytes;
    // The payload starts at byte 8, so byte 10 holds its bits 16 to 23. The frame count starts at
    // payload bit 14, so 0x40 flips bit 8 of the count and moves it by 256. The fields still look
    // plausible; it is the CRC that no longer matches.
    badCrc[10] ^= 0x40; // inside the stream information
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "tBa"},
        {"another signature", "fLaC" + good.bytes.substr(4)},
        {"units without the header", good.bytes.substr(good.unitOffsets[0])},
        {"signature only", "tBaK"},
        {"cut inside the stream information", good.bytes.substr(0, 12)},
        {"no end of the metadata", good.bytes.substr(0, good.unitOffsets[0] - 4)},
        {"stream information damaged", badCrc},
        {"20-bit samples", MakeTak(twenty).bytes},
        {"header but no units", good.bytes.substr(0, good.unitOffsets[0])},
    };
    // The first unit starts at byte 25, so the cuts at 4, 12, 21 and 25 fall after the signature,
    // inside the payload, before the end marker and before the first unit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemStream s{c.bytes};
        EXPECT_FALSE(Open(s));
    }
    EXPECT_EQ(Lib().Create(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(TakTest, DamagedUnitsBecomeSilenceAndPositionsStayTrue) {
    TakSpec spec;
    spec.frames = 4000;
    const TakFile f = MakeTak(spec);
    const size_t fb = 4;
    // Zero bytes are silence because these samples are signed 16-bit; in unsigned 8-bit audio
    // silence is 128.
    auto silenced = [&](int64_t from, int64_t frames) {
        std::string want = f.pcm;
        std::fill(want.begin() + long(from * fb), want.begin() + long((from + frames) * fb), '\0');
        return want;
    };
    struct Case {
        const char* name;
        size_t offset; // a byte of the file turned over
        int64_t from, frames;
    };
    // 4000 frames make seven units of 512 and one of 416. A middle unit has an 8-byte header (40
    // bits and the CRC) and the last one 10 bytes, so offsets 40 and 30 land in sample data, while
    // offset 3 hits the unit number and breaks the header's CRC.
    const Case cases[] = {
        // The unit's data fails its check.
        {"data of unit 3", f.unitOffsets[3] + 40, 3 * 512, 512},
        // Its header no longer starts a unit: it rides along with unit 2 and is missed.
        {"header of unit 3", f.unitOffsets[3] + 3, 3 * 512, 512},
        {"data of the last unit", f.unitOffsets.back() + 30, 7 * 512, 4000 - 7 * 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemStream s{f.bytes};
        s.data[c.offset] = char(s.data[c.offset] ^ 0x10);
        Damaged damaged;
        Decoder d = Open(s, &damaged);
        ASSERT_TRUE(d);
        EXPECT_TRUE(ReadAll(d.get()) == silenced(c.from, c.frames));
        ASSERT_EQ(damaged.ranges.size(), 1u);
        EXPECT_EQ(damaged.ranges[0], std::make_pair(c.from, c.frames));
        EXPECT_EQ(Lib().GetReadPos(d.get()), 4000);
        // Seeking across the damage keeps the timeline.
        ASSERT_EQ(Lib().Seek(d.get(), c.from + c.frames), TAK_RES_OK);
        // For the last unit the seek went to 4000, the end, so both sides are empty.
        EXPECT_TRUE(ReadAll(d.get()) == f.pcm.substr(size_t(c.from + c.frames) * fb));
    }
}

TEST_F(TakTest, TruncatedFileEndsAfterWhatIsThere) {
    TakSpec spec;
    spec.frames = 3000;
    const TakFile f = MakeTak(spec);
    // Cut inside unit 2: units 0 and 1 decode, unit 2 is silence, then the end.
    MemStream s{f.bytes.substr(0, f.unitOffsets[2] + 100)};
    Damaged damaged;
    Decoder d = Open(s, &damaged);
    ASSERT_TRUE(d);
    // The output stops at 1536 frames although the header states 3000: the start of unit 2 is
    // there, so it counts as a whole unit of silence, and nothing stands in for the units after
    // it.
    std::string want = f.pcm.substr(0, 1024 * 4) + std::string(512 * 4, '\0');
    EXPECT_TRUE(ReadAll(d.get()) == want);
    ASSERT_EQ(damaged.ranges.size(), 1u);
    EXPECT_EQ(damaged.ranges[0], std::make_pair(int64_t(1024), int64_t(512)));
    // Every cut of a short file opens or refuses cleanly and never reads past its length.
    const TakFile small = MakeTak([] {
        TakSpec t;
        t.frames = 700;
        return t;
    }());
    // Steps of 7 bytes spread the cuts over the metadata, the first unit's header and the sample
    // data; the full length is not among them.
    for (size_t cut = 0; cut < small.bytes.size(); cut += 7) {
        MemStream c{small.bytes.substr(0, cut)};
        Decoder dc = Open(c);
        if (dc) {
            EXPECT_LE(ReadAll(dc.get()).size(), small.pcm.size()) << cut;
        }
    }
}

// The stated length ends the output even when more units follow; a file with fewer units
// than it states ends where they do.
TEST_F(TakTest, StatedLengthAndUnitsDisagree) {
    // 3000 frames are five units of 512 and one of 440. Stating 2900 ends inside the last unit,
    // 2000 inside the fourth with two more after it, and 3500 runs out of units at 3000.
    for (int64_t stated : {2900, 2000, 3500}) {
        SCOPED_TRACE(stated);
        TakSpec spec;
        spec.frames = 3000;
        spec.statedFrames = stated;
        const TakFile f = MakeTak(spec);
        MemStream s{f.bytes};
        Decoder d = Open(s);
        ASSERT_TRUE(d);
        const size_t ends = size_t(std::min<int64_t>(stated, 3000)) * 4;
        EXPECT_TRUE(ReadAll(d.get()) == f.pcm.substr(0, ends));
        EXPECT_EQ(Lib().Seek(d.get(), 1999), TAK_RES_OK);
        EXPECT_TRUE(ReadAll(d.get()) == f.pcm.substr(1999 * 4, ends - 1999 * 4));
    }
}

TEST_F(TakTest, ReadFailureIsReportedAndASeekRecovers) {
    TakSpec spec;
    spec.frames = 100000; // well beyond what opening reads
    const TakFile f = MakeTak(spec);
    MemStream s{f.bytes};
    s.failReadsAt = int64_t(f.bytes.size()) / 2;
    Decoder d = Open(s);
    ASSERT_TRUE(d);
    std::string buf(100000 * 4, '\0');
    int32_t got = 0;
    // What was read before the failure comes first, then the failure.
    EXPECT_EQ(Lib().ReadAudio(d.get(), buf.data(), 100000, &got), TAK_RES_OK);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 100000);
    EXPECT_TRUE(buf.compare(0, size_t(got) * 4, f.pcm, 0, size_t(got) * 4) == 0);
    EXPECT_FALSE(Lib().Valid(d.get()));
    // The failure that cut the first call short is returned now, as there is nothing left to
    // deliver before it.
    EXPECT_EQ(Lib().ReadAudio(d.get(), buf.data(), 10, &got), TAK_RES_READ_ERROR);
    s.failReadsAt = -1;
    ASSERT_EQ(Lib().Seek(d.get(), 100), TAK_RES_OK);
    EXPECT_TRUE(Lib().Valid(d.get()));
    EXPECT_TRUE(ReadAll(d.get()) == f.pcm.substr(400));

    // A stream that fails while the header is read gives no decoder.
    MemStream early{f.bytes};
    early.failReadsAt = 10;
    EXPECT_FALSE(Open(early));
}

TEST_F(TakTest, ChecksItsArgumentsAndNamesItsErrors) {
    const Library& l = Lib();
    TakStreamInfo info;
    // Starts at 5 so that the 0 expected after the refused read proves the call cleared it.
    int32_t got = 5;
    EXPECT_FALSE(l.Valid(nullptr));
    EXPECT_EQ(l.GetReadPos(nullptr), -1);
    EXPECT_EQ(l.GetStreamInfo(nullptr, &info), TAK_RES_INVALID_PARAMETER);
    // `info` only serves as a non-null buffer here and below; these calls must be refused before
    // any sample is written.
    EXPECT_EQ(l.ReadAudio(nullptr, &info, 1, &got), TAK_RES_INVALID_PARAMETER);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(l.Seek(nullptr, 0), TAK_RES_INVALID_PARAMETER);
    l.Destroy(nullptr);

    MemStream s{MakeTak(TakSpec{}).bytes};
    Decoder d = Open(s);
    ASSERT_TRUE(d);
    EXPECT_EQ(l.ReadAudio(d.get(), nullptr, 1, &got), TAK_RES_INVALID_PARAMETER);
    EXPECT_EQ(l.ReadAudio(d.get(), &info, -1, &got), TAK_RES_INVALID_PARAMETER);
    EXPECT_EQ(l.ReadAudio(d.get(), &info, 1, nullptr), TAK_RES_INVALID_PARAMETER);
    // Zero frames need no buffer, so null is accepted here although it is refused for one frame.
    EXPECT_EQ(l.ReadAudio(d.get(), nullptr, 0, &got), TAK_RES_OK);
    EXPECT_EQ(got, 0);

    char text[64];
    EXPECT_EQ(l.GetErrorString(TAK_RES_NOT_TAK, text, sizeof(text)), TAK_RES_OK);
    EXPECT_STREQ(text, "Not a TAK file");
    // Size 4 leaves room for three letters and the NUL: the text is cut but still terminated.
    EXPECT_EQ(l.GetErrorString(TAK_RES_NOT_TAK, text, 4), TAK_RES_BUFFER_TOO_SMALL);
    EXPECT_STREQ(text, "Not");
    EXPECT_EQ(l.GetErrorString(12345, text, sizeof(text)), TAK_RES_OK);
    EXPECT_STREQ(text, "Unknown error");
    EXPECT_EQ(l.GetErrorString(TAK_RES_OK, nullptr, 10), TAK_RES_INVALID_PARAMETER);
}

// Bytes turned over anywhere: the decoder opens or refuses, reads and seeks without harm.
TEST_F(TakTest, SurvivesFlippedBytes) {
    TakSpec spec;
    spec.frames = 1200;
    const TakFile f = MakeTak(spec);
    // A fixed start value gives the same damage on every run, so a failing round can be repeated.
    uint32_t rnd = 7;
    for (int round = 0; round < 150; ++round) {
        MemStream s{f.bytes};
        for (int k = 0; k < 1 + round % 4; ++k) {
            rnd = rnd * 1664525u + 1013904223u;
            // The lowest bits of such a generator have the shortest periods, so byte and bit are
            // picked from higher ones. The same bit can be hit twice, which undoes the flip.
            s.data[(rnd >> 8) % s.data.size()] ^= char(1 << ((rnd >> 4) % 8));
        }
        Decoder d = Open(s);
        if (!d) continue;
        TakStreamInfo info{};
        ASSERT_EQ(Lib().GetStreamInfo(d.get(), &info), TAK_RES_OK);
        ReadAll(d.get(), 300);
        // The result goes unchecked; whatever it is, the reads that follow must succeed and come
        // to an end.
        Lib().Seek(d.get(), int64_t(rnd % 1200));
        ReadAll(d.get(), 300);
    }
}

} // namespace
