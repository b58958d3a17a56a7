// Every format the library and its add-ons decode, against ffmpeg's own decode of the same
// file; lengths, exact seeks, gapless joins, tags, file and memory streams, add-on loading.

#include "platform/bass/tests/BassTestSupport.h"
#include "platform/tak/tests/TakWriter.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace basstest;

namespace {

// One row of the format table: make encodes the shared WAV into dir and returns the new file's
// path, and the other fields tell the test what the opened stream must report and how strictly its
// samples are compared.
struct FormatCase {
    const char* name;
    std::vector<std::string> tools; // needed on PATH
    // Gets the scratch directory and the source WAV, and runs synchronously, so the file is
    // complete when the path comes back.
    std::function<std::filesystem::path(const std::filesystem::path& dir, const std::filesystem::path& wav)>
        make;
    DWORD ctype;
    // Picks the comparison: byte equality with the reference when true, a largest difference below
    // 1e-4 when false. It also decides whether the stream must report an original resolution
    // (origres).
    bool lossless;
    // True when no add-on is involved, in which case the stream's plugin handle must be 0.
    bool builtIn = false;
    bool endTrimmed = false; // ffmpeg's own decode keeps the encoder's padding at the end
};

// ffmpeg applies options to the next file named, so the codec options must come after the input
// and before the output path. The extension of name chooses the container, and -y keeps ffmpeg
// from stopping to ask about an existing file.
std::filesystem::path Ff(const std::filesystem::path& dir, const std::filesystem::path& wav, const char* name,
                         std::vector<std::string> codec) {
    auto p = dir / name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "quiet", "-y", "-i", wav.string()};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(p.string());
    Make(argv);
    return p;
}

// The rows are positional and leave out trailing fields that keep their defaults. A sixth value is
// builtIn, so a row that needs only endTrimmed, such as aac-m4a, must still spell out false before
// it.
std::vector<FormatCase> FormatCases() {
    using P = std::filesystem::path;
    return {
        {"mp2",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.mp2", {"-c:a", "mp2"});
         },
         BASS_CTYPE_STREAM_MP2,
         false,
         true},
        {"aac-adts",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.aac", {"-c:a", "aac"});
         },
         BASS_CTYPE_STREAM_AAC,
         false},
        {"aac-m4a",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.m4a", {"-c:a", "aac"});
         },
         BASS_CTYPE_STREAM_MP4,
         false,
         false,
         true},
        {"alac",
         {},
         [](const P& d, const P& w) {
             // The same container as the aac-m4a row but a different expected ctype, so the type
             // has to come from the codec inside and not from the extension. The name differs from
             // a.m4a because the rows share one directory.
             return Ff(d, w, "l.m4a", {"-c:a", "alac"});
         },
         BASS_CTYPE_STREAM_ALAC,
         true},
        {"flac-ogg",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.oga", {"-c:a", "flac"});
         },
         BASS_CTYPE_STREAM_FLAC_OGG,
         true},
        {"vorbis",
         {"oggenc"},
         [](const P& d, const P& w) {
             auto p = d / "a.ogg";
             Make({"oggenc", "-Q", "-o", p.string(), w.string()});
             return p;
         },
         BASS_CTYPE_STREAM_OGG,
         false,
         true},
        {"opus",
         {"opusenc"},
         [](const P& d, const P& w) {
             auto p = d / "a.opus";
             Make({"opusenc", "--quiet", w.string(), p.string()});
             return p;
         },
         BASS_CTYPE_STREAM_OPUS,
         false},
        {"wma",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.wma", {"-c:a", "wmav2"});
         },
         BASS_CTYPE_STREAM_WMA,
         false},
        {"wavpack",
         {"wavpack"},
         [](const P& d, const P& w) {
             auto p = d / "a.wv";
             Make({"wavpack", "-q", "-y", w.string(), "-o", p.string()});
             return p;
         },
         BASS_CTYPE_STREAM_WV,
         true},
        {"tta",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.tta", {"-c:a", "tta"});
         },
         BASS_CTYPE_STREAM_TTA,
         true},
        {"mpc",
         {"mpcenc"},
         [](const P& d, const P& w) {
             auto p = d / "a.mpc";
             Make({"mpcenc", "--silent", "--overwrite", w.string(), p.string()});
             return p;
         },
         BASS_CTYPE_STREAM_MPC,
         false},
        {"ac3",
         {},
         [](const P& d, const P& w) {
             return Ff(d, w, "a.ac3", {"-c:a", "ac3"});
         },
         BASS_CTYPE_STREAM_AC3,
         false},
        {"dts",
         {},
         [](const P& d, const P& w) {
             // ffmpeg marks its DTS encoder as experimental and refuses to run it without -strict
             // -2.
             return Ff(d, w, "a.dts", {"-strict", "-2", "-c:a", "dca"});
         },
         BASS_CTYPE_STREAM,
         false},
        {"aiff",
         {"sox"},
         [](const P& d, const P& w) {
             auto p = d / "a.aiff";
             Make({"sox", w.string(), p.string()});
             return p;
         },
         BASS_CTYPE_STREAM_AIFF,
         true,
         true},
    };
}

// A start at or past the end gives an empty string, where substr alone would throw for a start
// beyond the end. A range that runs over the end is cut short: asking for 512 bytes at 19996 of
// 20000 gives 4.
std::string Slice(const std::string& s, size_t at, size_t n) {
    return at < s.size() ? s.substr(at, n) : std::string();
}

} // namespace

// Each format is encoded from one source and opened twice. The first, prescanned stream is checked
// for its properties, length, full decode and seeks; the second only for the length it gives
// without a scan.
TEST(BassFormats, EveryFormatDecodesLikeFfmpegWithLengthAndExactSeeks) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureInit();
    auto dir = zt::MakeTempDir("formats");
    // No noise: AAC's noise substitution draws from a generator a seek cannot restore.
    auto wav = dir / "src.wav";
    // The bar separates the two channels. The right one contains a sweep whose frequency rises
    // from 100 Hz to about 6900 Hz, so a misplaced seek cannot match by landing on another period
    // of a steady tone. The peaks stay at 0.8, clear of clipping. The duration is tied to the
    // 74970 frames used below.
    Make({"ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i",
          "aevalsrc=0.8*sin(440*2*PI*t)|0.5*sin(663*2*PI*t)+0.3*sin(2*PI*(100+2000*t)*t):s=44100:d=1.7",
          "-c:a", "pcm_s16le", wav.string()});
    for (const auto& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        bool have = true;
        for (const auto& t : c.tools)
            have = have && zt::HaveTool(t);
        // have turns false only if tools has an entry, so front() exists here. The lists above
        // name at most one tool, which makes the first one the missing one.
        if (!have) {
            ZOLV_REQUIRE_TOOL(c.tools.front());
            continue;
        }
        const auto file = c.make(dir, wav);
        std::string ref = Reference(file);
        // Rules out an empty or nearly empty reference: 8 bytes is a single stereo float frame.
        ASSERT_GT(ref.size(), 8u);
        UserFile uf;
        // The prescan makes the length exact, which the equality check against the reference size
        // needs.
        HSTREAM h = Open(file, BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN, uf);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.plugin == 0, c.builtIn);
        EXPECT_EQ(info.origres == 0, !c.lossless);
        // Bytes per frame: two channels of 4-byte floats. The channel count was checked just
        // above.
        const size_t fb = 8;
        if (c.endTrimmed) {
            // Makes sure the resize only cuts. On a shorter reference it would append zero bytes
            // and hide missing audio. 1.7 s x 44100 is 74970 frames, or 599760 bytes.
            ASSERT_GT(ref.size(), size_t(74970 * fb));
            ref.resize(74970 * fb); // the source's 1.7 s
        }
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.size());
        // This decode is checked against ffmpeg and then serves as the reference for the seeks, so
        // a seek failure points to the seek and not to a difference between decoders.
        const std::string all = DecodeAll(h);
        // Must stop the test on a mismatch, because the comparison below runs over all.size()
        // bytes of both strings.
        ASSERT_EQ(all.size(), ref.size());
        if (c.lossless)
            EXPECT_TRUE(all == ref);
        else
            EXPECT_LT(MaxDiff(all, ref, all.size()), 1e-4f);
        // The decode above left the stream at its end, so the first seek goes back from there, the
        // second goes back further and the third goes forward. At 44100 Hz the targets are frames
        // 22383, 100 and 44111.
        for (QWORD frame : {QWORD{info.freq / 2 + 333}, QWORD{100}, QWORD{info.freq + 11}}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * fb, BASS_POS_SCAN));
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frame * fb);
            std::string got(4096, '\0');
            // 4096 bytes are 512 frames. The furthest target leaves well over that before the end,
            // so a short read is a failure here.
            ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 4096), 4096u);
            const std::string want = Slice(all, frame * fb, 4096);
            if (c.lossless)
                EXPECT_TRUE(got == want);
            else
                EXPECT_LT(MaxDiff(got, want, 4096), 1e-4f);
        }
        BASS_StreamFree(h);

        // Without the scan the container's length is an estimate, but close.
        UserFile quick;
        h = Open(file, BASS_SAMPLE_FLOAT, quick);
        ASSERT_NE(h, 0u);
        const double len = static_cast<double>(BASS_ChannelGetLength(h, BASS_POS_BYTE));
        // Five percent of the 1.7 s source is about 0.085 s either way.
        EXPECT_NEAR(len, static_cast<double>(ref.size()), ref.size() * 0.05);
        BASS_StreamFree(h);
    }
}

// TAK through the codecs add-on, at 16 bits as integers and at 24 bits as float.
TEST(BassFormats, TakDecodesExactlyThroughTheCodecsAddOn) {
    EnsureInit();
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        // The spec drives both sides of the test: MakeTak returns the encoded bytes and the PCM
        // that they must decode to.
        taktest::TakSpec spec;
        spec.bits = bits;
        spec.frames = 5000;
        const taktest::TakFile f = taktest::MakeTak(spec);
        std::string want = f.pcm;
        // The 24-bit stream is opened as float, so the packed 3-byte samples are converted to the
        // floats it should deliver. The 16-bit PCM is compared as it stands.
        if (bits == 24) {
            want.clear();
            for (size_t i = 0; i + 3 <= f.pcm.size(); i += 3) {
                // The three little-endian bytes go to the top of a 32-bit word, and the shift back
                // down by 8 carries the sign along. Bytes FF FF FF become 0xFFFFFF00 and then -1;
                // 00 00 80 becomes -8388608.
                const int32_t v =
                    int32_t(uint32_t(uint8_t(f.pcm[i])) << 8 | uint32_t(uint8_t(f.pcm[i + 1])) << 16 |
                            uint32_t(uint8_t(f.pcm[i + 2])) << 24) >>
                    8;
                // A 24-bit integer fits a float's mantissa and the divisor is a power of two, so
                // nothing is rounded and the result can be compared byte for byte. -8388608 gives
                // exactly -1.0.
                const float x = float(v) / 8388608.0f;
                want.append(reinterpret_cast<const char*>(&x), 4);
            }
        }
        const DWORD fb = bits == 16 ? 4 : 8;
        // A memory stream, so f has to stay in scope until the stream is freed at the end of the
        // loop body.
        HSTREAM h = BASS_StreamCreateFile(1, f.bytes.data(), 0, f.bytes.size(),
                                          BASS_STREAM_DECODE | (bits == 24 ? DWORD{BASS_SAMPLE_FLOAT} : 0u));
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.origres, DWORD(bits));
        EXPECT_NE(info.plugin, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 5000u * fb);
        EXPECT_TRUE(DecodeAll(h) == want);
        // Frame 4999 is the last one, so its read returns a single frame, 4 or 8 bytes. The seek
        // to frame 7 then has to bring the stream back from its end.
        for (QWORD frame : {QWORD{1234}, QWORD{4999}, QWORD{7}}) {
            ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * fb, BASS_POS_BYTE));
            std::string got(512, '\0');
            const DWORD n = BASS_ChannelGetData(h, got.data(), 512);
            // -1 means failure. As an unsigned count it would make the resize below ask for about
            // 4 GB.
            ASSERT_NE(n, DWORD(-1));
            got.resize(n);
            EXPECT_TRUE(got == Slice(want, frame * fb, 512)) << frame;
        }
        BASS_StreamFree(h);
    }
}

// One signal split into three files at odd sample positions decodes back to back as the whole.
TEST(BassFormats, TracksSplitFromOneSignalJoinGaplessly) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("flac");
    ZOLV_REQUIRE_TOOL("lame");
    EnsureInit();
    auto dir = zt::MakeTempDir("gapless");
    const int rate = 44100;
    // Frame positions, with the total as the last entry. The parts are 20011, 31346 and 36846
    // frames long, none of them a whole number of 1152-sample MP3 or 1024-sample AAC frames, so
    // the encoders have to pad and the decoder has to trim.
    const size_t cuts[] = {0, 20011, 51357, 88203};
    std::vector<int16_t> signal(cuts[3] * 2);
    for (size_t i = 0; i < cuts[3]; ++i) {
        const double t = double(i) / rate;
        // The left channel sweeps from 220 Hz to about 1420 Hz over the two seconds. The lag check
        // below relies on that, as a sweep does not line up with a shifted copy of itself.
        signal[2 * i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (220 + 300 * t) * t));
        signal[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 331 * t));
    }
    // One way to encode a part. exact demands that the joined samples equal the source; without it
    // the error and the alignment are measured.
    struct Kind {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path& wav, int part)> encode;
        bool exact;
    };
    // The encoders hold dir by reference, so this table must not outlive it. The part number goes
    // into the file name to keep the three outputs apart.
    const Kind kinds[] = {
        {"wav", [](const std::filesystem::path& w, int) { return w; }, true},
        {"flac",
         [&](const std::filesystem::path& w, int part) {
             auto p = dir / ("p" + std::to_string(part) + ".flac");
             Make({"flac", "-s", "-f", "-o", p.string(), w.string()});
             return p;
         },
         true},
        {"mp3",
         [&](const std::filesystem::path& w, int part) {
             auto p = dir / ("p" + std::to_string(part) + ".mp3");
             Make({"lame", "--quiet", "-b", "192", w.string(), p.string()});
             return p;
         },
         false},
        {"aac",
         [&](const std::filesystem::path& w, int part) {
             // The edit list in samples (ffmpeg's default movie clock of 1 ms rounds it).
             return Ff(dir, w, ("p" + std::to_string(part) + ".m4a").c_str(),
                       {"-c:a", "aac", "-b:a", "192k", "-movie_timescale", "44100"});
         },
         false},
    };
    std::vector<std::filesystem::path> wavs;
    for (int part = 0; part < 3; ++part) {
        auto w = dir / ("p" + std::to_string(part) + ".wav");
        // Cuts count frames while the signal is interleaved stereo, hence the factor of 2. The end
        // is exclusive, so neighbouring parts neither overlap nor leave a gap.
        std::vector<int16_t> piece(signal.begin() + cuts[part] * 2, signal.begin() + cuts[part + 1] * 2);
        zt::WriteFileBytes(w, WavBytes(piece, 2, rate));
        wavs.push_back(w);
    }
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<float> joined;
        for (int part = 0; part < 3; ++part) {
            const auto file = k.encode(wavs[part], part);
            UserFile uf;
            HSTREAM h = Open(file, BASS_SAMPLE_FLOAT, uf);
            ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
            const std::string pcm = DecodeAll(h);
            // 8 bytes per stereo float frame: the first part must give 20011 x 8 = 160088 bytes.
            // Encoder delay or padding left in by the decoder shows up here.
            EXPECT_EQ(pcm.size(), (cuts[part + 1] - cuts[part]) * 8) << "part " << part;
            const size_t at = joined.size();
            joined.resize(at + pcm.size() / 4);
            std::memcpy(joined.data() + at, pcm.data(), pcm.size());
            BASS_StreamFree(h);
        }
        // Stops before the loop below indexes both arrays with the same i.
        ASSERT_EQ(joined.size(), signal.size());
        double err = 0, maxErr = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            // A 16-bit value divided by 32768 is exact in float and in double, so a lossless part
            // must give a difference of exactly zero. For lossy kinds the root mean square limit
            // of 0.02 is about 655 steps of a 16-bit sample.
            const double d = std::fabs(joined[i] - signal[i] / 32768.0);
            err += d * d;
            maxErr = std::max(maxErr, d);
        }
        if (k.exact) {
            EXPECT_EQ(maxErr, 0.0);
        } else {
            // Lossy: every part sits exactly where it belongs (a shift of even one sample
            // would fit worse), and the whole is as close as the encoder gets.
            EXPECT_LT(std::sqrt(err / signal.size()), 0.02);
            for (int part = 0; part < 3; ++part) {
                // Squared error of the left channel in one part when the source is read lag frames
                // later. For a correctly placed part lag 0 gives the smallest sum.
                auto misfit = [&](long lag) {
                    double e = 0;
                    // Leaves out 2048 frames at both ends, where a lossy encoder is affected by
                    // the cut. The margin also keeps i + lag inside the signal for lags of -2 to
                    // 2, even in the first and last part.
                    for (size_t i = cuts[part] + 2048; i + 2048 < cuts[part + 1]; ++i) {
                        const double d = joined[2 * i] - signal[2 * (i + lag)] / 32768.0;
                        e += d * d;
                    }
                    return e;
                };
                const double here = misfit(0);
                for (long lag : {-2L, -1L, 1L, 2L})
                    EXPECT_LT(here, misfit(lag)) << "part " << part << " lag " << lag;
            }
        }
    }
}

TEST(BassFormats, TagsComeAsTheBlocksAndListsCallersParse) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("lame");
    ZOLV_REQUIRE_TOOL("oggenc");
    EnsureInit();
    auto dir = zt::MakeTempDir("tags");
    auto wav = StereoWav(dir, "pcm_s16le", "src.wav");

    auto mp3 = dir / "t.mp3";
    Make({"lame", "--quiet", "--id3v2-only", "--tt", "Song Title", "--ta", "Artist", wav.string(),
          mp3.string()});
    // The raw file is kept so that the tag block handed out can be compared with the bytes on
    // disk.
    const std::string bytes = zt::ReadFileBytes(mp3);
    UserFile uf;
    HSTREAM h = Open(mp3, BASS_SAMPLE_FLOAT, uf);
    ASSERT_NE(h, 0u);
    const char* id3 = BASS_ChannelGetTags(h, BASS_TAG_ID3V2);
    ASSERT_NE(id3, nullptr);
    ASSERT_EQ(std::string(id3, 3), "ID3");
    const auto* u = reinterpret_cast<const uint8_t*>(id3);
    // An ID3v2 header is 10 bytes, and its last four hold the size of the rest with 7 bits in
    // each. Bytes 0, 0, 2, 1 mean 2 x 128 + 1 = 257, so the whole block is 267 bytes.
    const size_t size = 10 + ((u[6] << 21) | (u[7] << 14) | (u[8] << 7) | u[9]);
    EXPECT_TRUE(std::string(id3, size) == bytes.substr(0, size));
    EXPECT_NE(std::string(id3, size).find("TIT2"), std::string::npos);
    // A tag kind the stream does not have gives null and sets an error, which has to be read
    // before another library call can replace it.
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_OGG), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    BASS_StreamFree(h);

    // Two chained Ogg streams: the comment list follows the second, and the sync says so.
    auto a = dir / "a.ogg";
    auto b = dir / "b.ogg";
    Make({"oggenc", "-Q", "-t", "First", "-a", "Band", "-o", a.string(), wav.string()});
    // The comment's value contains an equals sign itself, and must come through whole after the
    // first one.
    Make({"oggenc", "-Q", "-t", "Second", "-c", "COMMENT=x=y", "-o", b.string(), wav.string()});
    auto chained = dir / "c.ogg";
    // Ogg files put end to end form a valid chained stream, so plain concatenation is enough.
    zt::WriteFileBytes(chained, zt::ReadFileBytes(a) + zt::ReadFileBytes(b));
    UserFile cf;
    h = Open(chained, BASS_SAMPLE_FLOAT, cf);
    ASSERT_NE(h, 0u);
    // Tag lists are strings laid end to end, each with its terminator, and an empty string ends
    // the list. A null pointer gives an empty vector. The strings are copied, so the result does
    // not depend on the library's buffer afterwards.
    auto list = [](const char* t) {
        std::vector<std::string> out;
        for (; t && *t; t += std::strlen(t) + 1)
            out.emplace_back(t);
        return out;
    };
    auto first = list(BASS_ChannelGetTags(h, BASS_TAG_OGG));
    EXPECT_NE(std::find(first.begin(), first.end(), "TITLE=First"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "ARTIST=Band"), first.end());
    int changes = 0;
    // The lambda captures nothing because the library takes a plain function pointer; the counter
    // travels through the user pointer instead.
    ASSERT_NE(BASS_ChannelSetSync(
                  h, BASS_SYNC_OGG_CHANGE, 0,
                  [](HSYNC, DWORD ch, DWORD, void* u) {
                      ++*static_cast<int*>(u);
                      // Callers read the new tags from inside the sync.
                      EXPECT_NE(BASS_ChannelGetTags(ch, BASS_TAG_OGG), nullptr);
                  },
                  &changes),
              0u);
    const std::string pcm = DecodeAll(h);
    // The limit is 3.2 s of stereo float audio, 1128960 bytes, which shows that decoding went on
    // into the second stream.
    EXPECT_GT(pcm.size(), size_t(2 * 1.6 * 44100 * 8));
    // Only the step from the first stream to the second counts as a change; the start of the first
    // does not.
    EXPECT_EQ(changes, 1);
    auto second = list(BASS_ChannelGetTags(h, BASS_TAG_OGG));
    EXPECT_NE(std::find(second.begin(), second.end(), "TITLE=Second"), second.end());
    EXPECT_NE(std::find(second.begin(), second.end(), "COMMENT=x=y"), second.end());
    BASS_StreamFree(h);

    auto wma = dir / "t.wma";
    // The generic title key has to come back under the ASF name Title, while WM/AlbumTitle is
    // passed in and expected under the same name.
    Make({"ffmpeg", "-v", "quiet", "-y", "-i", wav.string(), "-metadata", "title=Radio Song", "-metadata",
          "WM/AlbumTitle=Album", "-c:a", "wmav2", wma.string()});
    UserFile wf;
    h = Open(wma, BASS_SAMPLE_FLOAT, wf);
    ASSERT_NE(h, 0u);
    auto wmaTags = list(BASS_ChannelGetTags(h, BASS_TAG_WMA));
    EXPECT_NE(std::find(wmaTags.begin(), wmaTags.end(), "Title=Radio Song"), wmaTags.end());
    EXPECT_NE(std::find(wmaTags.begin(), wmaTags.end(), "WM/AlbumTitle=Album"), wmaTags.end());
    BASS_StreamFree(h);
}

TEST(BassFormats, FileAndMemoryStreamsReadTheirRange) {
    EnsureInit();
    auto dir = zt::MakeTempDir("files");
    std::vector<int16_t> samples(2 * 5000);
    // 37 shares no factor with 20000, so the pattern repeats only after 20000 samples and the
    // 10000 values here are all different. Reading from a wrong offset therefore cannot give
    // matching data.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    const std::string wav = WavBytes(samples, 2, 22050);
    const std::string pcm(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    // The WAV sits inside a bigger file; offset and length pick it out.
    const std::string blob = std::string(777, 'x') + wav + std::string(100, 'y');
    // The non-ASCII letters make the UTF-8 and UTF-16 paths really differ in encoding, so both
    // conversions are exercised.
    auto name = dir / "Grüße.bin";
    zt::WriteFileBytes(name, blob);

    const std::u16string wide = u"" + std::u16string(name.u16string());
    // The three streams are opened together, two of them on the same file, before any is read. In
    // the memory case the pointer itself is moved by 777 and the offset stays 0.
    struct {
        const char* what;
        HSTREAM h;
    } cases[] = {
        {"utf8", BASS_StreamCreateFile(0, name.c_str(), 777, wav.size(), BASS_STREAM_DECODE)},
        {"utf16", BASS_StreamCreateFile(0, wide.c_str(), 777, wav.size(), BASS_STREAM_DECODE | BASS_UNICODE)},
        {"memory", BASS_StreamCreateFile(1, blob.data() + 777, 0, wav.size(), BASS_STREAM_DECODE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetLength(c.h, BASS_POS_BYTE), pcm.size());
        EXPECT_TRUE(DecodeAll(c.h) == pcm);
        // The end position counts from the start of the chosen range. The file itself is 777 + 100
        // = 877 bytes longer.
        EXPECT_EQ(BASS_StreamGetFilePosition(c.h, BASS_FILEPOS_END), wav.size());
        BASS_StreamFree(c.h);
    }
    EXPECT_EQ(BASS_StreamCreateFile(0, (dir / "missing.wav").c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // A directory can exist and still not be readable as a file, and must give the same error as a
    // missing path.
    EXPECT_EQ(BASS_StreamCreateFile(0, dir.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

TEST(BassFormats, AddOnsBringTheirFormatsAndTakeThemAway) {
    ZOLV_REQUIRE_TOOL("flac");
    EnsureInit();
    auto dir = zt::MakeTempDir("addon");
    std::vector<int16_t> samples(2 * 4000, 1000);
    auto wav = dir / "a.wav";
    zt::WriteFileBytes(wav, WavBytes(samples, 2, 44100));
    auto flac = dir / "a.flac";
    Make({"flac", "-s", "-f", "-o", flac.string(), wav.string()});

    // Find the loaded FLAC add-on by what it announces.
    HPLUGIN flacAddon = 0;
    // Tries the handles 1 to 63 in turn and stops at the first match. Handles without an add-on
    // behind them give null and are passed over.
    for (HPLUGIN p = 1; p < 64 && !flacAddon; ++p) {
        const BASS_PLUGININFO* info = BASS_PluginGetInfo(p);
        if (info && info->formatc > 0 && std::string(info->formats[0].exts) == "*.flac") flacAddon = p;
    }
    ASSERT_NE(flacAddon, 0u);
    EXPECT_EQ(BASS_PluginGetInfo(flacAddon)->formats[0].ctype, BASS_CTYPE_STREAM_FLAC);
    // A second load of the same add-on returns 0 and a distinct error, so a caller can tell it
    // from a real failure.
    EXPECT_EQ(BASS_PluginLoad(AddonPath("bass_flac").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // Has to outlive the stream, and stays in scope so that the number of closes can be read after
    // the stream is gone.
    UserFile open;
    HSTREAM kept = Open(flac, 0, open);
    ASSERT_NE(kept, 0u);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(kept, &info));
    EXPECT_EQ(info.plugin, flacAddon);

    // Freeing the add-on frees its streams and its format.
    ASSERT_TRUE(BASS_PluginFree(flacAddon));
    // The handle kept from before must now be invalid, although this test never freed the stream
    // itself.
    EXPECT_FALSE(BASS_ChannelGetInfo(kept, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(open.closes, 1);
    UserFile refused;
    EXPECT_EQ(Open(flac, 0, refused), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // The file is closed exactly once even when no stream is created, so callers must not close it
    // again after a failed open.
    EXPECT_EQ(refused.closes, 1);

    // Not an add-on: a library without the entry, and no library at all.
    EXPECT_EQ(BASS_PluginLoad((std::filesystem::path(ZOLV_DIST_DIR) / "libbass.so").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // A WAV cannot be opened as a shared library at all, which is reported differently from a
    // library that opens but lacks the add-on entry.
    EXPECT_EQ(BASS_PluginLoad(wav.c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

    const std::u16string wide = AddonPath("bass_flac").u16string();
    // Goes through the UTF-16 path and leaves the add-on loaded again, as the test found it.
    // Opening the same FLAC file below proves that the format is back.
    ASSERT_NE(BASS_PluginLoad(wide.c_str(), BASS_UNICODE), 0u);
    UserFile again;
    HSTREAM h = Open(flac, 0, again);
    ASSERT_NE(h, 0u);
    BASS_StreamFree(h);
}

TEST(BassFormats, DspProcsChangeTheDataAndTheEndSyncFiresOnce) {
    EnsureInit();
    std::vector<int16_t> samples(2 * 3000, 100);
    const std::string wav = WavBytes(samples, 2, 8000);
    HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    struct Seen {
        std::vector<int> order;
    } seen;
    // Both DSPs record a number when they run, so the order can be checked as well as the result.
    auto twice = [](HDSP, DWORD, void* buf, DWORD len, void* u) {
        auto* s = static_cast<int16_t*>(buf);
        for (DWORD i = 0; i < len / 2; ++i)
            s[i] = static_cast<int16_t>(s[i] * 2);
        static_cast<Seen*>(u)->order.push_back(2);
    };
    auto plus = [](HDSP, DWORD, void* buf, DWORD len, void* u) {
        auto* s = static_cast<int16_t*>(buf);
        for (DWORD i = 0; i < len / 2; ++i)
            s[i] = static_cast<int16_t>(s[i] + 1);
        static_cast<Seen*>(u)->order.push_back(1);
    };
    // Added first but with priority 0, so it must run after the DSP with priority 5 that is added
    // next.
    ASSERT_NE(BASS_ChannelSetDSP(h, plus, &seen, 0), 0u);
    HDSP high = BASS_ChannelSetDSP(h, twice, &seen, 5); // runs first
    ASSERT_NE(high, 0u);
    int ends = 0;
    ASSERT_NE(BASS_ChannelSetSync(
                  h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); }, &ends),
              0u);
    int16_t buf[100];
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof(buf)), sizeof(buf));
    // Doubling first gives 100 x 2 + 1 = 201; the other order would give 202.
    EXPECT_EQ(buf[0], 201);
    EXPECT_EQ(seen.order, (std::vector<int>{2, 1}));
    EXPECT_TRUE(BASS_ChannelRemoveDSP(h, high));
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof(buf)), sizeof(buf));
    // With the doubling removed only the increment is left: 100 + 1.
    EXPECT_EQ(buf[0], 101);
    DecodeAll(h);
    // A read after the end returns -1, and must not fire the end sync a second time.
    EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof(buf)), static_cast<DWORD>(-1));
    EXPECT_EQ(ends, 1);
    // An unknown sync type is refused with 0 and an error of its own.
    EXPECT_EQ(BASS_ChannelSetSync(
                  h, 999, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    BASS_StreamFree(h);
}

// With float DSP on, DSPs of 8- and 16-bit channels get float data; the result comes back
// clipped to the channel's format.
TEST(BassFormats, FloatDspHandsDspsFloatData) {
    EnsureInit();
    // This setting belongs to the library and not to one stream, so it is switched off again
    // further down.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1));
    struct Seen {
        DWORD bytes = 0;
        float first = 0;
        float gain = 1;
    };
    // Notes the byte count and the first value it was given before scaling, which lets the test
    // see the data as the DSP saw it.
    auto gain = [](HDSP, DWORD, void* buf, DWORD len, void* u) {
        auto* seen = static_cast<Seen*>(u);
        auto* f = static_cast<float*>(buf);
        seen->bytes = len;
        seen->first = f[0];
        for (DWORD i = 0; i < len / 4; ++i)
            f[i] *= seen->gain;
    };
    std::vector<int16_t> samples(2 * 1000, 1000);
    // The right channel gets a large negative value, so a gain of 3 overflows there while the left
    // channel stays in range.
    for (size_t i = 1; i < samples.size(); i += 2)
        samples[i] = -20000;
    const std::string wav = WavBytes(samples, 2, 8000);
    for (DWORD depth : {DWORD{0}, DWORD{BASS_SAMPLE_8BITS}}) {
        SCOPED_TRACE(depth);
        HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), BASS_STREAM_DECODE | depth);
        ASSERT_NE(h, 0u);
        Seen seen;
        ASSERT_NE(BASS_ChannelSetDSP(h, gain, &seen, 0), 0u);
        uint8_t buf[400];
        const DWORD n = BASS_ChannelGetData(h, buf, sizeof(buf));
        ASSERT_EQ(n, sizeof(buf));
        const DWORD sampleBytes = depth ? 1 : 2;
        // The DSP sees 4 bytes per sample whatever the channel's depth. 400 bytes are 200 samples
        // at 16 bits, so 800 bytes of float, and 400 samples at 8 bits, so 1600.
        EXPECT_EQ(seen.bytes, n / sampleBytes * 4);
        // Unchanged data comes back as it was.
        if (depth) {
            // Unsigned 8-bit samples are centred on 128. 1000 / 256 is 3 in integer division,
            // stored as 131, which the DSP sees as 3 / 128 = 0.0234.
            EXPECT_NEAR(seen.first, (int(uint8_t(1000 / 256 + 128)) - 128) / 128.0f, 1e-6);
            EXPECT_EQ(buf[0], uint8_t(1000 / 256 + 128));
        } else {
            EXPECT_FLOAT_EQ(seen.first, 1000 / 32768.0f);
            int16_t v[2];
            std::memcpy(v, buf, 4);
            EXPECT_EQ(v[0], 1000);
            EXPECT_EQ(v[1], -20000);
        }
        // Beyond the range between DSPs; clipped on the way back.
        seen.gain = 3;
        // Reads the next 400 bytes. The source repeats the same two values throughout, so the
        // expected results follow from the first frame.
        ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof(buf)), sizeof(buf));
        if (depth) {
            // The left sample is 3 steps above the centre, so tripled it becomes 128 + 9 = 137.
            EXPECT_EQ(buf[0], uint8_t(128 + 3 * (1000 / 256 + 128 - 128)));
            EXPECT_EQ(buf[1], 0); // -20000 x 3 clipped
        } else {
            int16_t v[2];
            std::memcpy(v, buf, 4);
            EXPECT_EQ(v[0], 3000);
            // -20000 x 3 is -60000, which must stop at the lowest 16-bit value and not wrap round
            // to a positive one.
            EXPECT_EQ(v[1], -32768);
        }
        BASS_StreamFree(h);
    }
    // Float channels and the option off: the channel's own format.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_FLOATDSP, 0));
    HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), BASS_STREAM_DECODE);
    Seen seen;
    ASSERT_NE(BASS_ChannelSetDSP(h, gain, &seen, 0), 0u);
    int16_t buf[100];
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof(buf)), sizeof(buf));
    // With the option off the DSP gets the 200 bytes as they are. It still treats pairs of 16-bit
    // samples as floats, so only the length is checked here, not the values.
    EXPECT_EQ(seen.bytes, sizeof(buf));
    BASS_StreamFree(h);
}

// Sounds of one to three MPEG frames (FFmpeg's weakest format guesses) play; Opus in MP4 plays
// to the end its edit list gives (the pre-skip is taken off once).
TEST(BassFormats, ShortMp3sAndOpusInMp4PlayWhole) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureInit();
    auto dir = zt::MakeTempDir("short");
    struct TCase {
        const char* Name;
        double Seconds;
        std::vector<std::string> Codec;
    };
    // An MP3 frame at this rate holds 1152 samples, so the first three durations are one, two and
    // three frames of sound. The Opus case is encoded at 48000 Hz, where 2 s are 96000 frames.
    const TCase cases[] = {
        {"one.mp3", 1152.0 / 44100, {"-c:a", "libmp3lame"}},
        {"two.mp3", 2 * 1152.0 / 44100, {"-c:a", "libmp3lame"}},
        {"three.mp3", 3 * 1152.0 / 44100, {"-c:a", "libmp3lame"}},
        {"opus.mp4", 2, {"-ar", "48000", "-c:a", "libopus"}},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const auto p = dir / k.Name;
        // to_string keeps six decimals, so one frame becomes 0.026122 s. That is off by a few
        // hundredths of a sample at most, well inside the tolerance of one frame below.
        std::vector<std::string> argv = {
            "ffmpeg", "-v",    "quiet", "-y",
            "-f",     "lavfi", "-i",    "sine=frequency=440:duration=" + std::to_string(k.Seconds),
            "-ac",    "2"};
        argv.insert(argv.end(), k.Codec.begin(), k.Codec.end());
        argv.push_back(p.string());
        Make(argv);
        UserFile uf;
        HSTREAM h = Open(p, BASS_SAMPLE_FLOAT, uf);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        const std::string pcm = DecodeAll(h);
        // 4 bytes per float sample times the channels the stream reports.
        const QWORD frames = pcm.size() / (4 * info.chans);
        // Every frame the stream says it has decodes; the sound lasts what it was made to.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), pcm.size());
        // The rate comes from the stream itself. Padding left in, or a pre-skip taken off twice,
        // would miss by far more than the one frame allowed.
        EXPECT_NEAR(double(frames), k.Seconds * info.freq, 1.0);
        BASS_StreamFree(h);
    }
}
