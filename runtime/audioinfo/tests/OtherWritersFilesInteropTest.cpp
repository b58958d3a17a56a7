// Files as other programs write them, or leave them damaged (helpers/make_fixture.py: the audio
// by ffmpeg, sox, lame, flac, wavpack or mpcenc, the tags by mutagen, a few bytes edited where
// writers differ): each is read, edited in one field and saved. What mutagen and TagLib read
// afterwards differs only in the edited field, the audio packets are the same, and ffprobe
// still reads the same format and length. The stream properties of MP4 files of four codecs,
// DSD WavPack and Monkey's Audio 3.90 agree with ffprobe.

#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.FileFormats.Common.h"
#include "runtime/audioinfo/QEK.FileFormats.FLAC.h"
#include "runtime/audioinfo/QEK.FileFormats.WMA.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>

using namespace tagtest;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
namespace fs = std::filesystem;

namespace {

using interop::Changed;
using interop::TDump;

std::string U8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

struct OtherWritersFiles : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "lame", "sox", "wavpack", "mpcenc"})
            ZOLV_REQUIRE_TOOL(tool);
        ZOLV_REQUIRE_MUTAGEN();
        dir = zolv::testing::MakeTempDir("writers");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path Make(const std::string& kind, const std::string& ext) {
        EXPECT_EQ(RunTool({"/usr/bin/python3", ZOLV_TEST_SOURCE_DIR "/helpers/make_fixture.py", kind,
                           dir.string()}),
                  0)
            << kind;
        return dir / (kind + "." + ext);
    }

    static std::unique_ptr<TQEKTagsContainer> Open(const fs::path& f) {
        std::unique_ptr<TQEKTagsContainer> c;
        EXPECT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) << f;
        return c;
    }

    // ffprobe's format and length (ms) of the file.
    static std::string FormatAndLength(const fs::path& f) {
        TDump d = interop::Ffprobe(f, "format=format_name,duration");
        return d["format_name"] + " " + std::to_string(std::lround(std::atof(d["duration"].c_str()) * 1000));
    }
};

// The mixed record, for reading checks.
std::unique_ptr<TNUQFileInfo> MixedOf(TQEKTagsContainer& c) {
    auto i = std::make_unique<TNUQFileInfo>();
    c.GetMixedInfo(i.get());
    return i;
}
#define Mixed(c) (*MixedOf(c))

template <class T> T* TagOf(TQEKTagsContainer& c, const char16_t* name) {
    TQEKTag* t = nullptr;
    EXPECT_TRUE(c.GetTagByName(name, t)) << U8(name);
    return dynamic_cast<T*>(t);
}

struct TCase {
    const char* Kind;
    const char* Ext;
    // What our reader sees before the save, and the edit.
    std::function<void(TQEKTagsContainer&)> Check;
    std::function<void(TQEKTagsContainer&)> Edit;
    // The keys of the inventories the edit changes.
    std::set<std::string> Changed;
    // More checks of the saved file.
    std::function<void(const fs::path&, TQEKTagsContainer&)> After;
};

std::size_t Count(const std::string& bytes, const std::string& what) {
    std::size_t n = 0;
    for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(OtherWritersFiles, SavesChangeOnlyTheEditedField) {
    auto title = [](const char16_t* text) {
        return [text](TQEKTagsContainer& c) {
            for (Integer i = 0; i < c.GetCount(); ++i)
                if (c.GetTagItem(i)->Size > 0) c.GetTagItem(i)->SetTitle(text);
        };
    };
    const TCase cases[] = {
        // Version 2.4 with the extended-header flag but no extended header.
        {"mp3-ext-flag",
         "mp3",
         [](TQEKTagsContainer& c) {
             EXPECT_EQ(U8(Mixed(c).GetAlbum()), "Album");
             EXPECT_EQ(U8(Mixed(c).GetArtist()), "Artist");
         },
         title(u"New title"),
         {"m:id3:TIT2", "t:prop:TITLE"},
         {}},
        // Compressed, encrypted and grouped frames: the compressed one is read, all stay as they were.
        {"mp3-flagged-frames",
         "mp3",
         [](TQEKTagsContainer& c) { EXPECT_EQ(U8(Mixed(c).GetArtist()), "Compressed artist"); },
         title(u"New title"),
         {"m:id3:TIT2", "t:prop:TITLE"},
         [](const fs::path& f, TQEKTagsContainer&) {
             const std::string bytes = ReadFileBytes(f);
             EXPECT_NE(bytes.find("PRIV\0\0\0\x0D\0\x40\x80secret bytes"s), std::string::npos);
             EXPECT_NE(bytes.find("\0\x20\x07\0eng\0Grouped comment"s), std::string::npos);
         }},
        // A second frame of a text is its second value, and both frames stay.
        {"mp3-two-artists",
         "mp3",
         [](TQEKTagsContainer& c) { EXPECT_EQ(U8(Mixed(c).GetArtist()), "First; Second"); },
         title(u"New title"),
         {"m:id3:TIT2", "t:prop:TITLE"},
         {}},
        // Padding that is not zero is not text.
        {"mp3-padding-junk",
         "mp3",
         [](TQEKTagsContainer& c) { EXPECT_EQ(U8(Mixed(c).GetTitle()), "Title"); },
         [](TQEKTagsContainer& c) { TagOf<TQEKTagID3v2>(c, u"ID3v2")->SetAlbum(u"Album"); },
         {"m:id3:TALB", "m:id3:order", "t:id3:order", "t:prop:ALBUM"},
         [](const fs::path& f, TQEKTagsContainer&) {
             EXPECT_EQ(ReadFileBytes(f).find("JUNK"), std::string::npos);
         }},
        // A tag behind stray bytes: read, and saved where it is.
        {"mp3-leading-junk",
         "mp3",
         [](TQEKTagsContainer& c) { EXPECT_EQ(U8(Mixed(c).GetArtist()), "Artist"); },
         title(u"New title"),
         {"t:prop:TITLE"},
         [](const fs::path& f, TQEKTagsContainer&) {
             const std::string bytes = ReadFileBytes(f);
             EXPECT_EQ(bytes.find("ID3"), 8u);
             EXPECT_EQ(Count(bytes, "ID3\x03"), 1u);
         }},
        // ReplayGain texts as their writers spelled them.
        {"mp3-replaygain",
         "mp3",
         [](TQEKTagsContainer& c) { EXPECT_NEAR(Mixed(c).GetTrackGain(), 9.27, 1e-4); },
         title(u"New title"),
         {"m:id3:TIT2", "t:prop:TITLE"},
         {}},
        // A Lyrics3 block and the lyrics only it holds stay.
        {"mp3-lyrics3",
         "mp3",
         [](TQEKTagsContainer& c) {
             EXPECT_EQ(U8(Mixed(c).GetTitle()), "A title longer than thirty characters");
             EXPECT_EQ(U8(Mixed(c).GetLyrics()), "First line\r\nSecond line");
         },
         [](TQEKTagsContainer& c) { TagOf<TQEKTagID3v1>(c, u"ID3v1")->SetAlbum(u"Album"); },
         // (mutagen shows an ID3v1 tag as frames too)
         {"m:v1:TALB", "m:id3:TALB", "m:id3:order", "t:prop:ALBUM"},
         {}},
        {"flac-two-comment-blocks",
         "flac",
         [](TQEKTagsContainer& c) { EXPECT_EQ(U8(Mixed(c).GetArtist()), "First artist"); },
         title(u"New title"),
         {"m:vc:TITLE", "t:prop:TITLE"},
         [](const fs::path& f, TQEKTagsContainer&) {
             auto c = Open(f);
             EXPECT_EQ(U8(Mixed(*c).GetTitle()), "New title");
             EXPECT_EQ(U8(Mixed(*c).GetArtist()), "First artist");
             std::string out;
             RunTool({"metaflac", "--list", "--block-type=VORBIS_COMMENT", f.string()}, &out);
             EXPECT_LT(out.find("TITLE=New title"), out.find("Second block artist"));
         }},
        {"flac-replaygain-empty-vendor",
         "flac",
         {},
         [](TQEKTagsContainer& c) { c.GetTagItem(0)->SetAlbum(u"Album"); },
         {"m:vc:ALBUM", "m:vc:order", "t:prop:ALBUM"},
         {}},
        // An odd sound chunk whose pad byte the form leaves out.
        {"aiff-odd-chunk",
         "aiff",
         [](TQEKTagsContainer& c) { EXPECT_EQ(c.StreamInfo.Duration, 125u); },
         [](TQEKTagsContainer& c) { c.GetTagItem(0)->SetTitle(u"New title"); },
         {"m:id3:TIT2", "m:id3:order", "m:id3:version", "t:prop:TITLE", "t:id3:order", "t:id3:version"},
         [](const fs::path& f, TQEKTagsContainer&) {
             const std::string bytes = ReadFileBytes(f);
             TQEKByteView v(std::string_view(bytes).substr(4, 4));
             Cardinal form = 0;
             v.BE32(form);
             EXPECT_EQ(Int64(form) + 8, Int64(bytes.size()));
         }},
        // WMA attributes of several types, the zero-based WM/Track, an empty one.
        {"wma-attributes",
         "wma",
         [](TQEKTagsContainer& c) { EXPECT_EQ(U8(Mixed(c).GetTrack()), "6/15"); },
         title(u"New title"),
         {"m:asf:Title", "t:prop:TITLE"},
         {}},
        // APEv2 keys as other taggers spell them, a named cover; no ID3v2 tag is added.
        {"wv-ape",
         "wv",
         {},
         title(u"New title"),
         {"m:ape:Title", "t:ape:TITLE", "t:prop:TITLE"},
         [](const fs::path& f, TQEKTagsContainer&) {
             EXPECT_EQ(ReadFileBytes(f).find("ID3"), std::string::npos);
         }},
        {"mpc-ape",
         "mpc",
         {},
         title(u"New title"),
         {"m:ape:Title", "t:ape:TITLE", "t:prop:TITLE"},
         [](const fs::path& f, TQEKTagsContainer&) {
             EXPECT_EQ(ReadFileBytes(f).find("ID3"), std::string::npos);
         }},
        // A Monkey's Audio file without tags gets an APEv2 tag with the values every tag got, and
        // no ID3v2 tag.
        {"ape-390",
         "ape",
         {},
         [](TQEKTagsContainer& c) {
             for (Integer i = 0; i < c.GetCount(); ++i)
                 c.GetTagItem(i)->SetTitle(u"New title");
         },
         {"m:ape:TITLE", "m:ape:order", "t:ape:TITLE", "t:prop:TITLE"},
         [](const fs::path& f, TQEKTagsContainer&) {
             EXPECT_EQ(ReadFileBytes(f).find("ID3"), std::string::npos);
         }},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Kind);
        const fs::path f = Make(k.Kind, k.Ext);
        const TDump before = interop::Inventory(f);
        const std::string md5 = interop::DecodedMd5(f), probed = FormatAndLength(f);
        {
            auto c = Open(f);
            ASSERT_TRUE(c);
            if (k.Check) k.Check(*c);
            k.Edit(*c);
            ASSERT_TRUE(c->SaveChanges());
        }
        const TDump after = interop::Inventory(f);
        EXPECT_EQ(Changed(before, after), k.Changed);
        EXPECT_EQ(interop::DecodedMd5(f), md5);
        EXPECT_EQ(FormatAndLength(f), probed);
        if (k.After) {
            auto c = Open(f);
            ASSERT_TRUE(c);
            k.After(f, *c);
        }
    }
}

TEST_F(OtherWritersFiles, StreamPropertiesAgreeWithFfprobe) {
    auto ffmpeg = [&](const std::string& name, std::vector<std::string> codec) {
        std::vector<std::string> args{"ffmpeg", "-v",    "error", "-y",
                                      "-f",     "lavfi", "-i",    "sine=frequency=440:duration=2"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back((dir / name).string());
        EXPECT_EQ(RunTool(args), 0) << name;
        return dir / name;
    };
    // A file cut short: its last atom (the movie, behind the media) or its data packets.
    auto cut = [&](const fs::path& f, std::uintmax_t keep) {
        const std::string bytes = ReadFileBytes(f);
        const fs::path out = f.parent_path() / ("cut-" + f.filename().string());
        std::ofstream(out, std::ios::binary) << bytes.substr(0, std::size_t(keep));
        return out;
    };
    const fs::path mp4 = ffmpeg("aac.m4a", {"-ac", "1", "-c:a", "aac"});
    const fs::path wma = ffmpeg("a.wma", {"-c:a", "wmav2"});
    const std::vector<fs::path> files = {
        ffmpeg("flac.mp4", {"-strict", "-2", "-c:a", "flac"}),
        ffmpeg("opus.mp4", {"-ac", "2", "-c:a", "libopus"}),
        ffmpeg("ac3.mp4", {"-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "ac3"}),
        ffmpeg("eac3.mp4", {"-ar", "32000", "-c:a", "eac3"}),
        mp4,
        cut(mp4, fs::file_size(mp4) - 40),
        Make("dsd-wv", "wv"),
        Make("ape-390", "ape"),
    };
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        TDump probe = interop::Ffprobe(f, "stream=sample_rate,channels,duration:format=duration");
        auto c = Open(f);
        ASSERT_TRUE(c);
        const double seconds =
            std::atof((probe["duration"].empty() ? probe["format.duration"] : probe["duration"]).c_str());
        EXPECT_NEAR(c->StreamInfo.Duration / 1000.0, seconds, seconds * 0.01);
        EXPECT_EQ(std::to_string(c->StreamInfo.SampleRate), probe["sample_rate"]);
        EXPECT_EQ(std::to_string(c->StreamInfo.Channels), probe["channels"]);
    }
    // A WMA file cut short lasts up to its last whole packet: what decodes (ffprobe's guess runs
    // on, from the timestamps).
    const fs::path half = cut(wma, fs::file_size(wma) / 2);
    std::string pcm;
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "quiet", "-i", half.string(), "-f", "s16le", "-ac", "1", "-"}, &pcm),
              0);
    auto c = Open(half);
    ASSERT_TRUE(c);
    const double decoded = double(pcm.size()) / 2 / 44100;
    // Within a packet's length (the cut one decodes in part).
    EXPECT_NEAR(c->StreamInfo.Duration / 1000.0, decoded, 0.15);
    EXPECT_LT(c->StreamInfo.Duration, 1500u);
}

TEST_F(OtherWritersFiles, TextsOtherWritersLeave) {
    // Short sounds of one to three frames show their tags.
    for (const char* kind : {"mp3-short-1", "mp3-short-2", "mp3-short-3"}) {
        SCOPED_TRACE(kind);
        auto c = Open(Make(kind, "mp3"));
        ASSERT_TRUE(c);
        EXPECT_EQ(U8(Mixed(*c).GetTitle()), "Short sound");
        EXPECT_GT(c->StreamInfo.Duration, 0u);
    }
    // Two values of a version 2.4 frame, a bare genre number, the version 2.2 disc frame.
    auto v24 = Open(Make("mp3-v24-values", "mp3"));
    ASSERT_TRUE(v24);
    EXPECT_EQ(U8(Mixed(*v24).GetArtist()), "One; Two");
    EXPECT_EQ(U8(Mixed(*v24).GetGenre()), "Pop");
    auto v22 = Open(Make("mp3-v22", "mp3"));
    ASSERT_TRUE(v22);
    EXPECT_EQ(U8(Mixed(*v22).GetDisk()), "2/3");
    EXPECT_EQ(U8(Mixed(*v22).GetGenre()), "Rock");
}
