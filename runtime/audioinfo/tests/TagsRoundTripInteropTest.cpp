// One edit, one changed field: files made by lame, ffmpeg, flac and opusenc, tagged by mutagen
// in the forms other writers leave (repeated values, a second comment, a rating with a counter,
// pictures with descriptions, "2/5" track numbers, DESCRIPTION comments), opened through the
// manager, edited in one field and saved. Everything mutagen and ffprobe read is then as it
// was but the edited field, and the audio is unchanged. A WMA file without an SDK version gets
// the duration ffprobe gives.

#include "runtime/audioinfo/QEK.FileFormats.WMA.h"

#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>

using namespace tagtest;
using zolv::testing::RunTool;
namespace fs = std::filesystem;

namespace {

using interop::Changed;
using interop::TDump;

const std::string kRoundTripHelper = std::string(ZOLV_TEST_SOURCE_DIR) + "/helpers/mutagen_roundtrip.py";

TDump RoundTripMutagen(const fs::path& f) {
    return interop::RunDump({"/usr/bin/python3", kRoundTripHelper, "dump", f.string()});
}

// Every tag ffprobe reads, by its lower-case name.
TDump RoundTripFfprobeTags(const fs::path& f) {
    TDump out;
    for (const auto& [key, value] : interop::Ffprobe(f, "format_tags:stream_tags")) {
        std::string name = key.rfind("TAG:", 0) == 0 ? key.substr(4) : key;
        for (char& c : name)
            c = char(std::tolower((unsigned char)c));
        out[name] = value;
    }
    return out;
}

enum TFamily { fmMp3, fmVorbis, fmMp4 };

struct TMaker {
    const char* Name; // the file name; "v1" in it asks mutagen for an ID3v1 tag
    TFamily Family;
    std::vector<std::string> Command; // makes the file from in.wav ("IN") into "OUT"
};

struct TEdit {
    const char* Name;
    std::function<void(TQEKTag*)> Apply;
    std::string Value;
    std::string Keys[3];          // the mutagen key for each family
    std::set<std::string> Probed; // the ffprobe names it may change
};

struct TagsRoundTripInterop : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "lame", "flac", "opusenc"})
            ZOLV_REQUIRE_TOOL(tool);
        ZOLV_REQUIRE_MUTAGEN();
        dir = zolv::testing::MakeTempDir("roundtrip");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2",
                                       "-ar", "44100", (dir / "in.wav").string()},
              // A cover of the size real ones have (noise does not compress), so the readers keep
              // it as its place in the file and the saves write it from there.
              {"-f", "lavfi", "-i", "nullsrc=s=256x256,geq=lum='random(1)*255':cb=128:cr=128", "-frames:v",
               "1", "-q:v", "2", (dir / "cover.jpg").string()},
              {"-f", "lavfi", "-i", "color=blue:s=8x8", "-frames:v", "1", (dir / "back.png").string()}}) {
            std::vector<std::string> cmd{"ffmpeg", "-v", "error", "-y"};
            cmd.insert(cmd.end(), args.begin(), args.end());
            ASSERT_EQ(RunTool(cmd), 0);
        }
    }

    fs::path Make(const TMaker& m) {
        const fs::path f = dir / m.Name;
        std::vector<std::string> cmd;
        for (const std::string& a : m.Command)
            cmd.push_back(a == "IN" ? (dir / "in.wav").string() : a == "OUT" ? f.string() : a);
        EXPECT_EQ(RunTool(cmd), 0) << m.Name;
        EXPECT_EQ(RunTool({"/usr/bin/python3", kRoundTripHelper, "tag", f.string(),
                           (dir / "cover.jpg").string(), (dir / "back.png").string()}),
                  0)
            << m.Name;
        return f;
    }
};

} // namespace

TEST_F(TagsRoundTripInterop, OneEditChangesOnlyTheEditedField) {
    const std::vector<std::string> ffmpeg{"ffmpeg", "-v", "error", "-y", "-i", "IN"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> c = ffmpeg;
        c.insert(c.end(), tail.begin(), tail.end());
        return c;
    };
    const TMaker makers[] = {
        {"lame.mp3", fmMp3, {"lame", "--quiet", "IN", "OUT"}},
        {"ffmpeg-v1.mp3", fmMp3, with({"-c:a", "libmp3lame", "-b:a", "128k", "OUT"})},
        {"flac.flac", fmVorbis, {"flac", "-s", "-f", "-o", "OUT", "IN"}},
        {"ffmpeg.ogg", fmVorbis, with({"-c:a", "libvorbis", "OUT"})},
        {"opusenc.opus", fmVorbis, {"opusenc", "--quiet", "IN", "OUT"}},
        {"ffmpeg.m4a", fmMp4, with({"-c:a", "aac", "-b:a", "96k", "OUT"})},
    };
    const TEdit edits[] = {
        {"album",
         [](TQEKTag* t) { t->SetAlbum(u"Changed"); },
         "Changed",
         {"id3:TALB", "vc:ALBUM",
          "mp4:\xC2\xA9"
          "alb"},
         {"album"}},
        {"comment",
         [](TQEKTag* t) { t->SetComment(u"New comment"); },
         "New comment",
         {"id3:COMM::eng", "vc:DESCRIPTION",
          "mp4:\xC2\xA9"
          "cmt"},
         {"comment", "description"}},
        {"title",
         [](TQEKTag* t) { t->SetTitle(u"New title"); },
         "New title",
         {"id3:TIT2", "vc:TITLE",
          "mp4:\xC2\xA9"
          "nam"},
         {"title"}},
    };
    for (const TMaker& m : makers) {
        const fs::path made = Make(m);
        const TDump before = RoundTripMutagen(made), probed = RoundTripFfprobeTags(made);
        const std::string audio = interop::AudioMd5(made);
        for (const TEdit& e : edits) {
            const std::string what = std::string(m.Name) + ", " + e.Name;
            const fs::path f = dir / (std::string(e.Name) + "-" + m.Name);
            fs::copy_file(made, f, fs::copy_options::overwrite_existing);
            {
                std::unique_ptr<TQEKTagsContainer> c;
                ASSERT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) << what;
                // As the editor does: the edit goes to every tag of the file.
                for (Integer i = 0; i < c->GetCount(); ++i)
                    e.Apply(c->GetTagItem(i));
                ASSERT_TRUE(c->SaveChanges()) << what;
            }
            const TDump after = RoundTripMutagen(f);
            const std::string& key = e.Keys[m.Family];
            std::set<std::string> allowed{key};
            // The ID3v1 tag holds the field too; mutagen shows its comment as a frame of its own.
            if (before.count("id3v1") && before.at("id3v1") != "none")
                allowed.insert({"id3v1", "id3:COMM:ID3v1 Comment:eng"});
            std::set<std::string> changed = Changed(before, after);
            EXPECT_TRUE(changed.count(key)) << what;
            for (const std::string& k : allowed)
                changed.erase(k);
            for (const std::string& k : changed)
                ADD_FAILURE() << what << ": " << k << "\n  before: " << (before.count(k) ? before.at(k) : "-")
                              << "\n  after:  " << (after.count(k) ? after.at(k) : "-");
            ASSERT_TRUE(after.count(key)) << what;
            EXPECT_NE(after.at(key).find(e.Value), std::string::npos) << what << ": " << after.at(key);
            if (before.count("id3v1")) {
                EXPECT_EQ(after.at("id3v1") == "none", before.at("id3v1") == "none") << what;
            }

            std::set<std::string> probedChanged = Changed(probed, RoundTripFfprobeTags(f));
            for (const std::string& k : e.Probed)
                probedChanged.erase(k);
            EXPECT_TRUE(probedChanged.empty()) << what << ": " << ::testing::PrintToString(probedChanged);
            EXPECT_EQ(interop::AudioMd5(f), audio) << what;
        }
    }
}

TEST_F(TagsRoundTripInterop, WmaWithoutSdkVersionLastsWhatFfprobeSays) {
    const fs::path f = dir / "ffmpeg.wma";
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-i", (dir / "in.wav").string(), "-c:a", "wmav2",
                       "-b:a", "128k", f.string()}),
              0);
    auto c = std::make_unique<TQEKTagsContainerWMA>();
    c->Load(rtl::Utf8ToUtf16(f.string()), nullptr);
    ASSERT_TRUE(c->Loaded);
    ASSERT_TRUE(c->SDKVersion.empty());
    const TDump p = interop::Ffprobe(f, "format=duration");
    EXPECT_NEAR(double(c->StreamInfo.Duration), std::stod(p.at("duration")) * 1000, 1);
}
