// Every registered encoder over sources of every kind the decoders take (WAV of 16 and 24 bits,
// FLAC, MP3, Ogg Vorbis, Opus, M4A; mono, stereo and 5.1; 44.1, 48 and 96 kHz), made by ffmpeg
// and tagged by mutagen: ffprobe reads each output in the source's format where the encoder
// has it (else in one the encoder lists), as long as the source within one encoder frame, and
// mutagen finds the tags and the cover. A FLAC that carries a cue sheet converts track by
// track, each output as long as its track.

#include "tools/converter/tests/ConverterTestSupport.h"

#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/sound/JEB.Encoders.MP3.h"

#include <cmath>

using namespace convtest;

namespace {

struct Source {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> codec;
    bool cover;
};

// Samples one frame of each encoder can hold at most (WAV: none, its length is exact).
double FrameSeconds(const char16_t* encoder, int rate) {
    const std::u16string e = encoder;
    const double samples = e == u"FLAC"         ? 4608
                           : e == u"MP3"        ? 1152
                           : e == u"OGG Vorbis" ? 2048
                           : e == u"WavPack"    ? 1
                                                : 1;
    // Rounding of the durations ffprobe prints (microseconds) and a resampled sample.
    return samples / rate + 0.002;
}

bool Lists(TJEBCustomEncoder* encoder, int rate, int channels) {
    const TJEBStreamFormatList& formats = encoder->GetFormats();
    for (Integer i = 0; i < formats.Count(); ++i)
        if (formats[i].SampleRate == rate && formats[i].Channels == channels) return true;
    return false;
}

bool ListsRate(TJEBCustomEncoder* encoder, int rate) {
    const TJEBStreamFormatList& formats = encoder->GetFormats();
    for (Integer i = 0; i < formats.Count(); ++i)
        if (formats[i].SampleRate == rate) return true;
    return false;
}

class ConversionFormats : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ZOLV_REQUIRE_TOOL("ffprobe");
        ZOLV_REQUIRE_TOOL("/usr/bin/python3");
        EnsureEngine();
        dir = zolv::testing::MakeTempDir("formats");
    }
    fs::path dir;
};

TEST_F(ConversionFormats, EveryEncoderKeepsFormatLengthTagsAndCover) {
    constexpr double kSeconds = 2.5;
    const std::vector<Source> sources = {
        {"wav16.wav", 44100, 2, {"-c:a", "pcm_s16le"}, false},
        {"wav24.wav", 96000, 6, {"-c:a", "pcm_s24le"}, false},
        {"mono.flac", 48000, 1, {"-c:a", "flac"}, true},
        {"lame.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "192k"}, false},
        {"vorbis.ogg", 48000, 2, {"-c:a", "libvorbis"}, false},
        {"opus.opus", 48000, 2, {"-c:a", "libopus"}, false},
        {"aac.m4a", 44100, 2, {"-c:a", "aac"}, false},
    };
    std::vector<fs::path> files;
    std::vector<Probe> probes;
    for (const Source& s : sources) {
        files.push_back(MakeSource(dir / "in" / s.name, s.rate, s.channels, kSeconds, s.codec));
        TagSource(files.back(), std::string("Title ") + s.name, "The Artist", "The Album", s.cover);
        probes.push_back(ProbeFile(files.back()));
        ASSERT_EQ(probes.back().channels, s.channels) << s.name;
    }
    struct Expect {
        const char16_t* encoder;
        const char* codec; // ffprobe's codec of the output
    };
    const Expect encoders[] = {{u"FLAC", "flac"},
                               {u"MP3", "mp3"},
                               {u"OGG Vorbis", "vorbis"},
                               {u"WavPack", "wavpack"},
                               {u"WAVE", "pcm_"}};
    for (const Expect& e : encoders) {
        TJEBCustomEncoder* encoder = Encoder(e.encoder);
        ASSERT_NE(encoder, nullptr) << S(e.encoder);
        // A constant-bitrate MP3 has no Info frame, so a reader counts the encoder's delay in
        // its length; the variable-bitrate one names delay and padding.
        if (auto* mp3 = dynamic_cast<TJEBMP3EncoderSettings*>(encoder->GetSettings()))
            mp3->BitrateMode = lbmVBR;
        const fs::path out = dir / S(e.encoder);
        ComPtr<Recorder> recorder(new Recorder());
        TZOLVConversionManager manager(recorder.Get());
        manager.SetThreadsNumber(4);
        manager.UseTargetFolder = true;
        manager.TargetFolder = U(out);
        ASSERT_TRUE(RunConversion(manager, *recorder, encoder, files)) << S(e.encoder);
        EXPECT_EQ(recorder->finished, 1);
        EXPECT_TRUE(recorder->errors.empty()) << recorder->ErrorsText();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const Source& s = sources[i];
            SCOPED_TRACE(S(e.encoder) + " " + s.name);
            EXPECT_EQ(recorder->LastStatus(Row(i)), ZOLVJobDone);
            const fs::path output =
                out / (fs::path(s.name).stem().string() + S(encoder->GetFormatExtension()));
            ASSERT_TRUE(fs::exists(output)) << output;
            const Probe p = ProbeFile(output);
            EXPECT_EQ(p.codec.compare(0, std::strlen(e.codec), e.codec), 0) << p.codec;
            if (Lists(encoder, probes[i].rate, probes[i].channels)) {
                EXPECT_EQ(p.rate, probes[i].rate);
                EXPECT_EQ(p.channels, probes[i].channels);
            } else {
                EXPECT_TRUE(Lists(encoder, p.rate, p.channels)) << p.rate << " " << p.channels;
                if (ListsRate(encoder, probes[i].rate)) EXPECT_EQ(p.rate, probes[i].rate);
            }
            // The length made, not ffprobe's guess at a lossy source's (it counts their priming).
            EXPECT_NEAR(p.played, kSeconds, FrameSeconds(e.encoder, p.rate));
            // A lossless output keeps a 16-bit source's depth.
            // ...and its samples, untouched by dither.
            if (S(e.encoder) == "FLAC" && s.codec[1] == "pcm_s16le") {
                EXPECT_EQ(p.bits, 16);
                EXPECT_EQ(PcmMd5(output), PcmMd5(files[i]));
            }
            // The WAVE writer keeps no tags.
            if (S(e.encoder) == "WAVE") continue;
            const auto tags = ReadTags(output);
            EXPECT_EQ(tags.count("title") ? tags.at("title") : "", std::string("Title ") + s.name);
            EXPECT_EQ(tags.count("artist") ? tags.at("artist") : "", "The Artist");
            EXPECT_EQ(tags.count("album") ? tags.at("album") : "", "The Album");
            EXPECT_EQ(tags.count("tracknumber") ? std::atoi(tags.at("tracknumber").c_str()) : 0, 3)
                << tags.at("tracknumber");
            EXPECT_EQ(tags.at("cover") != "0", s.cover) << tags.at("cover");
        }
    }
}

TEST_F(ConversionFormats, TracksOfAFlacCueSheetConvertOneByOne) {
    ZOLV_REQUIRE_TOOL("metaflac");
    const fs::path flac = MakeSource(dir / "album.flac", 44100, 2, 6.0, {"-c:a", "flac"});
    zolv::testing::WriteFileBytes(dir / "sheet.cue",
                                  "FILE \"album.flac\" WAVE\n"
                                  "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                  "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:02:00\n"
                                  "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:04:30\n");
    ASSERT_EQ(zolv::testing::RunTool({"metaflac", "--import-cuesheet-from=" + (dir / "sheet.cue").string(),
                                      "--set-tag-from-file=CUESHEET=" + (dir / "sheet.cue").string(),
                                      flac.string()}),
              0);
    fs::remove(dir / "sheet.cue");
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    ComPtr<IZOLVFileContainer> container;
    ASSERT_TRUE(files->ExpandContainer(U(flac), container));
    files->VirtualFileCache()->Add(container.Get());
    ASSERT_EQ(container->GetChildCount(), 3);
    std::vector<fs::path> tracks;
    for (Integer i = 0; i < 3; ++i)
        tracks.emplace_back(S(container->GetChildFileURI(i)));

    ComPtr<Recorder> recorder(new Recorder());
    TZOLVConversionManager manager(recorder.Get());
    manager.SetThreadsNumber(2);
    manager.UseTargetFolder = true;
    manager.TargetFolder = U(dir / "out");
    manager.UseFileNameTemplate = true;
    manager.FileNameTemplate = u"%tn %T";
    ASSERT_TRUE(RunConversion(manager, *recorder, Encoder(u"FLAC"), tracks));
    EXPECT_TRUE(recorder->errors.empty()) << recorder->ErrorsText();
    const double lengths[] = {2.0, 2.5, 1.5};
    const char* names[] = {"01 One.flac", "02 Two.flac", "03 Three.flac"};
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{names[0], names[1], names[2]}));
    for (int i = 0; i < 3; ++i) {
        const Probe p = ProbeFile(dir / "out" / names[i]);
        EXPECT_NEAR(p.played, lengths[i], FrameSeconds(u"FLAC", 44100)) << names[i];
    }
    EXPECT_TRUE(fs::exists(flac)) << "the container stays";
}

} // namespace
