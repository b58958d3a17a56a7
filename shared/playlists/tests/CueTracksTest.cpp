// Cue sheets as virtual tracks and as playlists, with a real file manager and FLAC files made by
// ffmpeg (a sheet embedded with metaflac): which files expand, the tracks' addresses, clips,
// audio sources and information, and the playlist reader's delivery into the virtual-file cache.

#include "PlaylistTestSupport.h"

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace plstest;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// Collects the names an expansion delivers, in order, and ignores the information that comes with
// them. It lives on the stack in Expand, so it must not be deleted through reference counting.
class Files : public TNoRefCountObject, public IZOLVFileManagerFilesReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVFileManagerFilesReceiver)
public:
    std::vector<std::string> names;
    void AddFile(const UnicodeString& fileName, INUQFileInfo*, bool&) override {
        names.push_back(S(fileName));
    }
};

// The format must keep exactly one %s, the audio's name, as Sheet passes a single argument. INDEX
// 00 at 00:01:50 is about 1.67 s and INDEX 01 is 2 s, so the tracks split the audio at 2 s.
const char* const TwoTracks = "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"%s\" WAVE\n"
                              "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                              "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 00 00:01:50\nINDEX 01 00:02:00\n";

// Format length plus name length is always enough, as the name takes the place of the two
// characters of %s. The string is then cut to the length snprintf returns: a ten-letter name
// leaves two spare characters to remove.
std::string Sheet(const char* format, const std::string& audio) {
    std::string s(std::strlen(format) + audio.size(), '\0');
    s.resize(std::size_t(std::snprintf(s.data(), s.size() + 1, format, audio.c_str())));
    return s;
}

// Gives each test a file manager with the cue expander registered and a temporary directory of its
// own. The tests make audio and sheets there, expand a file into track addresses, then open those
// addresses as virtual files.
class CueTracks : public ::testing::Test {
protected:
    void SetUp() override {
        manager = TZOLVFileManager::CreateInstance(&core);
        // FLAC and WAV have to be known as audio before a test adds such a file to the manager.
        manager->KnownFormats()->Add(u"Audio", u"*.flac;*.wav;", ffcAudio);
        expander = ComPtr<IUnknown>(static_cast<IZOLVExtensionFileExpander*>(new TZOLVCueTracksContainer()));
        manager->RegisterExtension(expander.Get());
        dir = zolv::testing::MakeTempDir("cue");
    }
    // The manager is one instance for the process, so each test has to free its own before the
    // next SetUp creates another. This also happens while core, which the manager was given, still
    // exists.
    void TearDown() override { TZOLVFileManager::FreeInstance(); }

    // The default of 5 seconds is the end that the tests expect for a last track, and 8000 Hz is
    // the rate they look for in a track's information.
    void MakeFlac(const std::string& name, int seconds = 5) {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "sine=d=" + std::to_string(seconds), "-ar", "8000",
                                          (dir / name).string()}),
                  0);
    }
    // The sheet has many lines, so it goes to metaflac through a file instead of the command line.
    // That file is removed afterwards, leaving just the audio and the sheets a test placed itself.
    void Embed(const std::string& name, const std::string& sheet) {
        ZOLV_REQUIRE_TOOL("metaflac");
        zolv::testing::WriteFileBytes(dir / "embedded.txt", sheet);
        ASSERT_EQ(zolv::testing::RunTool({"metaflac",
                                          "--set-tag-from-file=CUESHEET=" + (dir / "embedded.txt").string(),
                                          (dir / name).string()}),
                  0);
        fs::remove(dir / "embedded.txt");
    }
    // Runs one file through the manager and returns what it delivers: the file itself, or its
    // tracks when a sheet applies.
    std::vector<std::string> Expand(const std::string& name) {
        Files files;
        TZOLVFileManagerExpandAttributes attributes;
        bool stop = false;
        manager->AddObject(U(dir / name), nullptr, &files, &attributes, stop);
        // Names inside the temporary directory lose its path and the slash, so that tests can
        // compare "Album.cue:0". A name from elsewhere stays in full and would fail the comparison
        // visibly.
        for (auto& n : files.names)
            if (n.compare(0, dir.string().size() + 1, dir.string() + "/") == 0)
                n = n.substr(dir.string().size() + 1);
        return files.names;
    }
    // An address is the path of the file that holds the sheet, a colon and the track's index from
    // 0: Album.cue:1 is the second track.
    ComPtr<IZOLVVirtualFile> Track(const std::string& address) {
        ComPtr<IZOLVVirtualFile> file;
        EXPECT_TRUE(manager->GetVirtualFile(U(dir / address), file)) << address;
        return file;
    }
    // The path of the audio behind a track. It arrives as an object that wraps a string; a null
    // file or a failed request gives an empty string.
    static UnicodeString Source(IZOLVVirtualFile* file) {
        ComPtr<IUnknown> value;
        if (!file || FAILED(file->GetValueAsObject(ZOLV_VIRTUALFILE_AUDIOSOURCE, IUnknown::IID,
                                                   value.ReleaseAndGetAddressOf())))
            return {};
        return TZOLVStringHelper::GetData(value.Get());
    }
    // A clip bound in seconds. The result code is not looked at: the preset -1 matches none of the
    // expected bounds, so a value that was not written fails the comparison. The file must not be
    // null.
    static double Clip(IZOLVVirtualFile* file, Integer id) {
        double v = -1;
        file->GetValueAsFloat(id, &v);
        return v;
    }

    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    ComPtr<IUnknown> expander;
    fs::path dir;
};

TEST_F(CueTracks, AudioWithItsSheetBesideExpandsIntoTheSheetsTracks) {
    MakeFlac("Album.flac");
    zolv::testing::WriteFileBytes(dir / "Album.cue", Sheet(TwoTracks, "Album.flac"));
    // The audio and its sheet lead to the same addresses, both based on the sheet, so a track has
    // one name whichever file was added.
    EXPECT_THAT(Expand("Album.flac"), ElementsAre("Album.cue:0", "Album.cue:1"));
    EXPECT_THAT(Expand("Album.cue"), ElementsAre("Album.cue:0", "Album.cue:1"));

    ComPtr<IZOLVVirtualFile> one = Track("Album.cue:0"), two = Track("Album.cue:1");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(S(Source(one.Get())), (dir / "Album.flac").string());
    EXPECT_DOUBLE_EQ(Clip(one.Get(), ZOLV_VIRTUALFILE_CLIPSTART), 0);
    EXPECT_DOUBLE_EQ(Clip(one.Get(), ZOLV_VIRTUALFILE_CLIPFINISH), 2);
    EXPECT_DOUBLE_EQ(Clip(two.Get(), ZOLV_VIRTUALFILE_CLIPSTART), 2);
    EXPECT_DOUBLE_EQ(Clip(two.Get(), ZOLV_VIRTUALFILE_CLIPFINISH), 5) << "the last track ends with the file";
    Integer index = -1;
    EXPECT_EQ(two->GetValueAsInt32(ZOLV_VIRTUALFILE_INDEX, &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(one->IsInSameStream(two.Get()), S_OK);
    EXPECT_EQ(manager->GetAudioSource(U(dir / "Album.cue:1")), U(dir / "Album.flac"));

    // The information of a track: the sheet's texts, the clip's duration, the track's address.
    TNUQFileInfo info;
    // The texts come from the sheet and the sample rate from the audio. The duration is that of
    // the clip, 5 - 2 = 3 s, and the file name is the track's address and not the path of the
    // FLAC.
    ASSERT_TRUE(manager->FileGetInfo(U(dir / "Album.cue:1"), &info, AllFileGetInfoOptions()));
    EXPECT_EQ(info.GetTitle(), u"Two");
    EXPECT_EQ(info.GetAlbum(), u"Album");
    EXPECT_EQ(info.GetArtist(), u"Band");
    EXPECT_EQ(info.StreamInfo().Duration, 3000u);
    EXPECT_EQ(info.StreamInfo().SampleRate, 8000u);
    EXPECT_EQ(S(info.GetFileName()), (dir / "Album.cue:1").string());
}

TEST_F(CueTracks, SheetInTheTagsWithoutSheetBeside) {
    MakeFlac("Album.flac");
    Embed("Album.flac", Sheet(TwoTracks, "whatever.wav"));
    // With the sheet in the tags, the addresses are built on the audio file itself, as there is no
    // .cue to name.
    EXPECT_THAT(Expand("Album.flac"), ElementsAre("Album.flac:0", "Album.flac:1"));
    ComPtr<IZOLVVirtualFile> two = Track("Album.flac:1");
    ASSERT_TRUE(two);
    EXPECT_EQ(S(Source(two.Get())), (dir / "Album.flac").string())
        << "FILE lines of an embedded sheet mean nothing";
    EXPECT_DOUBLE_EQ(Clip(two.Get(), ZOLV_VIRTUALFILE_CLIPSTART), 2);
    EXPECT_DOUBLE_EQ(Clip(two.Get(), ZOLV_VIRTUALFILE_CLIPFINISH), 5);
}

TEST_F(CueTracks, SheetBesideThatDescribesAnotherFileIsNotThisFiles) {
    MakeFlac("A.flac");
    MakeFlac("B.flac");
    zolv::testing::WriteFileBytes(dir / "A.cue", Sheet(TwoTracks, "B.flac"));
    // A.cue has the right name but its FILE line points to B.flac, so A.flac is delivered whole.
    EXPECT_THAT(Expand("A.flac"), ElementsAre("A.flac"));
    // It falls through to its own embedded sheet.
    Embed("A.flac", Sheet(TwoTracks, "A.flac"));
    EXPECT_THAT(Expand("A.flac"), ElementsAre("A.flac:0", "A.flac:1"));
    // Linux names are case-sensitive: a sheet of "a.flac" does not describe "A.flac".
    MakeFlac("C.flac");
    // C.flac and c.flac must be two separate files, so this part needs a case-sensitive file
    // system. The sheet then has a real match in c.flac and must leave C.flac whole.
    zolv::testing::WriteFileBytes(dir / "C.cue", Sheet(TwoTracks, "c.flac"));
    MakeFlac("c.flac");
    EXPECT_THAT(Expand("C.flac"), ElementsAre("C.flac"));
}

TEST_F(CueTracks, SheetsWithoutTracksOrOverSeveralFiles) {
    MakeFlac("one.flac");
    MakeFlac("two.flac");
    zolv::testing::WriteFileBytes(dir / "one.cue", "TITLE \"Nothing\"\nFILE \"one.flac\" WAVE\n");
    EXPECT_THAT(Expand("one.flac"), ElementsAre("one.flac"));
    TZOLVCueTracksContainer container;
    ComPtr<IZOLVObjectList> list;
    // The container is called directly here to see its own result for a sheet without tracks: a
    // failure code and no list, instead of an empty list.
    EXPECT_EQ(container.Expand(MakeStringAdapter(U(dir / "one.cue")).Get(), list.Out(), nullptr), E_FAIL);
    EXPECT_FALSE(list);

    zolv::testing::WriteFileBytes(dir / "both.cue",
                                  "FILE \"one.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "FILE \"two.flac\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // With one.cue renamed, one.flac has no sheet of its own name beside it. The copy made below
    // as two.cue gives two.flac one that does name it, but that also covers one.flac.
    fs::rename(dir / "one.cue", dir / "empty.txt");
    zolv::testing::WriteFileBytes(dir / "two.cue", zolv::testing::ReadFileBytes(dir / "both.cue"));
    EXPECT_THAT(Expand("two.flac"), ElementsAre("two.flac"))
        << "a sheet over several files expands as itself";
    EXPECT_THAT(Expand("both.cue"), ElementsAre("both.cue:0", "both.cue:1"));
    ComPtr<IZOLVVirtualFile> first = Track("both.cue:0"), second = Track("both.cue:1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(S(Source(second.Get())), (dir / "two.flac").string());
    // The tracks are neighbours in the sheet but lie in different audio files, so playback cannot
    // run on from one into the other. A track compared with itself is in the same stream.
    EXPECT_EQ(first->IsInSameStream(second.Get()), E_FAIL);
    EXPECT_EQ(first->IsInSameStream(first.Get()), S_OK);
}

TEST_F(CueTracks, SheetReadAsPlaylistFillsTheVirtualFileCache) {
    MakeFlac("Album.flac");
    zolv::testing::WriteFileBytes(dir / "Album.cue", Sheet(TwoTracks, "Album.flac"));
    // A registry of its own, so that the process's one keeps the built-in formats only.
    TZOLVPlaylistFormatsManager formats;
    RegisterCuePlaylistFormat(&formats);
    // The second call is deliberate: registering again must not add a second entry.
    RegisterCuePlaylistFormat(&formats);
    EXPECT_EQ(formats.GetFormatInfoCount(), 1) << "registered once";
    // The extension matches in any case, and the path need not exist.
    EXPECT_TRUE(formats.CanLoad(u"/x/LIVE.CUE"));
    EXPECT_FALSE(formats.CanSave(u"/x/live.cue"));
    EXPECT_EQ(formats.GetFormatInfo(0)->Description, u"CUE Sheet");
    auto Load = [&](const fs::path& file, TZOLVPlaylistReaderSettings settings) {
        auto r = std::make_unique<Receiver>();
        EXPECT_TRUE(formats.Load(U(file), r.get(), settings));
        return r;
    };

    // Without tags the tracks come bare, even when neither content nor metadata is asked for.
    auto bare = Load(dir / "Album.cue", {prsMeta});
    ASSERT_EQ(bare->items.size(), 2u);
    EXPECT_EQ(bare->items[1].fileName, U(dir / "Album.cue:1"));
    // -1 and the missing information show that a bare item carries its address and nothing more.
    EXPECT_EQ(bare->items[1].index, -1);
    EXPECT_FALSE(bare->items[1].info);
    EXPECT_TRUE(bare->meta.empty());

    // Empties the cache, so that the lookup further down can be answered just by what the tagged
    // load puts there.
    manager->VirtualFileCache()->Flush();
    auto tagged = Load(dir / "Album.cue", {prsTags});
    ASSERT_EQ(tagged->items.size(), 2u);
    ASSERT_TRUE(tagged->items[0].info);
    EXPECT_EQ(tagged->items[0].Record()->GetTitle(), u"One");
    EXPECT_EQ(tagged->items[0].Record()->StreamInfo().Duration, 2000u);
    EXPECT_EQ(tagged->items[0].Record()->GetFileName(), U(dir / "Album.cue:0"));
    // The tracks are answered from the cache, without expanding the sheet again.
    ComPtr<IZOLVVirtualFile> cached;
    EXPECT_TRUE(manager->VirtualFileCache()->Get(U(dir / "Album.cue:1"), cached));
    EXPECT_EQ(S(Source(cached.Get())), (dir / "Album.flac").string());

    // A sheet's text read through a stream resolves its names against the playlist file.
    TZOLVCuePlaylist reader;
    Receiver receiver;
    // Setup comes before ReadText because the text alone has no location: it supplies the sheet's
    // path, the receiver and the settings. Album.flac in the text can then be found beside
    // Album.cue.
    reader.Setup(U(dir / "Album.cue"), &receiver, {prsTags});
    const UnicodeString text = U(Sheet(TwoTracks, "Album.flac"));
    reader.ReadText(text.data(), Integer(text.size()));
    ASSERT_EQ(receiver.items.size(), 2u);
    EXPECT_EQ(receiver.items[1].Record()->GetTitle(), u"Two");
}

} // namespace
