// The playlists with a real file manager: the playlist extensions among its known formats,
// playlist files expanded wherever files are added, marks of entries and the file information
// of cue tracks.

#include "PlaylistTestSupport.h"

#include "platform/win/Files.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace plstest;
using ::testing::ElementsAre;

namespace {

// Runs playlists through a real file manager and checks which files come out, in what order and
// with what information. The fixture creates the manager first and then calls the playlist
// registry, which adds its formats to the manager that exists at that moment. Expand sends a list
// through AddObject into a LinkFiles receiver, and Statistics supplies marks from a map the tests
// can read and write. Other tests use playlist storage and cue sheets directly, with the manager
// behind them providing marks and audio information.
class LinkFiles : public TNoRefCountObject, public IZOLVFileManagerFilesReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVFileManagerFilesReceiver)
public:
    std::vector<std::string> names;
    // Runs parallel to names, so index 0 belongs to the first file. Holding references lets a test
    // read the information after AddObject has returned; an element may be null.
    std::vector<ComPtr<INUQFileInfo>> infos;
    // Zero means no limit.
    std::size_t stopAfter = 0;
    void AddFile(const UnicodeString& fileName, INUQFileInfo* keeper, bool& stop) override {
        names.push_back(S(fileName));
        infos.emplace_back(keeper);
        // The file just recorded counts, so a limit of 2 keeps two names and raises the flag
        // during the second call.
        if (stopAfter && names.size() >= stopAfter) stop = true;
    }
};

class Statistics : public TInterfacedObject, public IZOLVFileStatisticsLibrary {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary)
public:
    std::map<UnicodeString, TZOLVFileMark> marks;
    bool GetMark(const UnicodeString& name, TZOLVFileMark& mark) override {
        auto it = marks.find(name);
        // Without a record the caller's mark is left untouched, and false tells it so.
        if (it == marks.end()) return false;
        mark = it->second;
        return true;
    }
    bool GetStatistics(const UnicodeString&, TZOLVFileStatistics&) override { return false; }
    void SetMark(const UnicodeString& name, TZOLVFileMark mark) override { marks[name] = mark; }
    void Update(TNUQFileInfo*) override {}
};

class PlaylistFileManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager has to exist before PlaylistFormatManager is called, because that call is
        // what makes the playlist extensions known to it.
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->KnownFormats()->Add(u"Audio", u"*.mp3;*.wav;*.flac;", ffcAudio);
        PlaylistFormatManager();
        dir = zolv::testing::MakeTempDir("fm");
    }
    void TearDown() override { TZOLVFileManager::FreeInstance(); }

    std::vector<std::string> Expand(const std::filesystem::path& name, std::size_t stopAfter = 0) {
        // The receiver lives on the stack, so it must outlast the AddObject call but nothing
        // beyond it; just the names are copied out.
        LinkFiles files;
        files.stopAfter = stopAfter;
        TZOLVFileManagerExpandAttributes attributes;
        attributes.Add(u"ScanForExts", Variant(UnicodeString(u"*.mp3;*.wav;*.m3u;")));
        // AddObject takes this by reference. It is dropped here, so a test sees a stop through the
        // number of names.
        bool stop = false;
        manager->AddObject(U(name), nullptr, &files, &attributes, stop);
        return files.names;
    }

    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    std::filesystem::path dir;
};

TEST_F(PlaylistFileManager, PlaylistExtensionsAreKnownFormats) {
    // The upper-case extension shows that formats are matched without regard to case.
    EXPECT_TRUE(manager->KnownFormats()->IsSupported(u"/a/List.M3U", {ffcPlaylist}));
    EXPECT_FALSE(manager->KnownFormats()->IsSupported(u"/a/x.mp3", {ffcPlaylist}));
    EXPECT_EQ(manager->KnownFormats()->GetExts({ffcPlaylist}),
              PlaylistFormatManager()->CreateOpenDialogExtList());
    // One entry, whatever how often the registry is asked.
    PlaylistFormatManager();
    // Counts the entries whose description is "-", each true comparison adding one. Registering
    // again on every call would make the sum larger than 1.
    Integer entries = 0;
    for (Integer i = 0; i < manager->KnownFormats()->GetCount(); ++i)
        entries += manager->KnownFormats()->GetItem(i).Description == u"-";
    EXPECT_EQ(entries, 1);

    // A file manager made after the registry learns of the formats at the next use.
    TZOLVFileManager::FreeInstance();
    manager = TZOLVFileManager::CreateInstance(&core);
    // Checked before the registry is used again, so the later success can be put down to that
    // call.
    EXPECT_FALSE(manager->KnownFormats()->IsSupported(u"/a/x.pls", {ffcPlaylist}));
    PlaylistFormatManager();
    EXPECT_TRUE(manager->KnownFormats()->IsSupported(u"/a/x.pls", {ffcPlaylist}));
}

TEST_F(PlaylistFileManager, PlaylistsExpandWhereverFilesAreAdded) {
    const std::string d = dir.string() + "/";
    std::filesystem::create_directories(dir / "sub");
    // The folder holds one file that matches the scan masks and one that doesn't, so its expansion
    // gives just c.mp3.
    for (const char* f : {"a.mp3", "b.wav", "sub/c.mp3", "sub/d.txt"})
        zolv::testing::WriteFileBytes(dir / f, "x");
    // This list names itself and outer.m3u, which names it in turn. Expansion must skip lists it
    // is already inside, or it would not end.
    zolv::testing::WriteFileBytes(dir / "inner.m3u", "#EXTINF:5,Inner\nb.wav\nouter.m3u\ninner.m3u\n");
    // Traced with the masks of Expand: a.mp3, then c.mp3 from the folder, then b.wav from
    // inner.m3u, whose two list references are skipped. The web address and the absent missing.mp3
    // are kept, while notes.txt fails the masks.
    zolv::testing::WriteFileBytes(dir / "outer.m3u", "a.mp3\nsub\ninner.m3u\nhttp://radio.example/x\n"
                                                     "missing.mp3\nnotes.txt\n");
    EXPECT_THAT(Expand(dir / "outer.m3u"), ElementsAre(d + "a.mp3", d + "sub/c.mp3", d + "b.wav",
                                                       "http://radio.example/x", d + "missing.mp3"));
    // The information the list holds travels with the entry.
    LinkFiles files;
    // Left empty, so this expansion runs without extension masks.
    TZOLVFileManagerExpandAttributes attributes;
    bool stop = false;
    manager->AddObject(U(dir / "inner.m3u"), nullptr, &files, &attributes, stop);
    ASSERT_FALSE(files.infos.empty());
    // Fatal checks on both the list and its first element, since the title is read through them.
    ASSERT_TRUE(files.infos[0]);
    EXPECT_EQ(files.infos[0]->GetData()->GetTitle(), u"Inner");
    // A stop of the receiver ends the list; it is not passed on.
    EXPECT_EQ(Expand(dir / "outer.m3u", 2).size(), 2u);

    // A folder or a missing file is not a playlist.
    TZOLVPlaylistExpander expander;
    LinkFiles none;
    // Has to run before the folder is created below, as this case is about a path that doesn't
    // exist.
    EXPECT_FALSE(expander.Expand(U(dir / "folder.m3u"), -1, &none, &attributes, stop));
    std::filesystem::create_directory(dir / "folder.m3u");
    EXPECT_FALSE(
        expander.Expand(U(dir / "folder.m3u"), Integer(FILE_ATTRIBUTE_DIRECTORY), &none, &attributes, stop));
    // This file does exist; it is refused because it is no playlist.
    EXPECT_FALSE(expander.Expand(U(dir / "a.mp3"), 0, &none, &attributes, stop));
    // One receiver served the three refusals, so a name leaked by any of them would show here.
    EXPECT_TRUE(none.names.empty());
}

// The iterator's own descriptor is counted too. It is in every measurement alike, so comparing two
// results is still exact.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A missing or empty name in any list format is no entry: expanded, it would have been the
// list's folder and added every file in it. A huge count adds only what the file holds, and no
// expansion leaves a descriptor open.
TEST_F(PlaylistFileManager, EmptyNamesAreNeverTheListsFolder) {
    const std::string d = dir.string() + "/";
    // Five files that match the masks: if an empty name were taken for the list's folder, they
    // would turn up in the result.
    for (const char* f : {"a.mp3", "b.mp3", "c.mp3", "d.wav", "e.wav"})
        zolv::testing::WriteFileBytes(dir / f, "x");
    // Numbering decides the PLS cases. A missing File2 is skipped and File3 still read; File5 is
    // dropped when the count is 2; File99999999 is kept when the count reaches that far. The other
    // formats each pair empty or blank names with one real file, so a reader that gives up at the
    // first empty name fails as well.
    const struct {
        const char* name;
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"gap.pls", "[playlist]\nFile1=a.mp3\nFile3=b.mp3\nNumberOfEntries=3\n", {d + "a.mp3", d + "b.mp3"}},
        {"empty.pls",
         "[playlist]\nFile1=\nFile2=  \nTitle3=only a title\nFile4=c.mp3\nNumberOfEntries=4\n",
         {d + "c.mp3"}},
        {"beyond-count.pls", "[playlist]\nFile1=a.mp3\nFile5=b.mp3\nNumberOfEntries=2\n", {d + "a.mp3"}},
        {"absurd.pls", "[playlist]\nNumberOfEntries=99999999\nFile99999999=\nVersion=2\n", {}},
        {"absurd-named.pls", "[playlist]\nNumberOfEntries=99999999\nFile99999999=a.mp3\n", {d + "a.mp3"}},
        {"uri.m3u", "#EXTM3U\nfile://\nfile:\n \nb.mp3\n", {d + "b.mp3"}},
        {"empty.xspf",
         "<playlist xml:base=\"./\"><trackList><track><location></location></track>"
         "<track><location> </location><trackNum>2</trackNum></track>"
         "<track><location>c.mp3</location></track></trackList></playlist>",
         {d + "c.mp3"}},
        {"empty.asx",
         "<asx><entry><ref href=\"\"/></entry><entry><ref href=\"d.wav\"/></entry></asx>",
         {d + "d.wav"}},
        {"empty.zolvpl", "#Track:1||||||\n#Track:1|e.wav|||||\n", {d + "e.wav"}},
    };
    // Taken before the first list is opened and compared after every case, so the trace names the
    // format that left a file open.
    const std::size_t before = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zolv::testing::WriteFileBytes(dir / c.name, c.text);
        EXPECT_EQ(Expand(dir / c.name), c.expected);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST_F(PlaylistFileManager, TasksExpandPlaylistsSideBySide) {
    // Files are added in tasks: two threads expanding lists at once each get their own entries.
    zolv::testing::WriteFileBytes(dir / "a.m3u", "1.mp3\n2.mp3\nb.m3u\n");
    // The two lists name each other, so each expansion relies on the check for lists already open.
    // Were that record shared between threads, one thread could skip a list merely because another
    // was reading it.
    zolv::testing::WriteFileBytes(dir / "b.m3u", "3.mp3\na.m3u\n");
    // Each thread writes just its own element and the array never moves, so no lock is needed.
    std::vector<std::string> results[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = Expand(dir / (i % 2 ? "a.m3u" : "b.m3u")); });
    // Joining first makes the threads' results visible here and ends their use of the captured
    // locals.
    for (auto& t : threads)
        t.join();
    const std::string d = dir.string() + "/";
    for (int i = 0; i < 4; ++i) {
        // Odd threads start from a.m3u: 1 and 2, then 3 from b.m3u, whose way back to a.m3u is
        // skipped. Even threads start from b.m3u and get 3, then 1 and 2.
        if (i % 2)
            EXPECT_THAT(results[i], ElementsAre(d + "1.mp3", d + "2.mp3", d + "3.mp3"));
        else
            EXPECT_THAT(results[i], ElementsAre(d + "3.mp3", d + "1.mp3", d + "2.mp3"));
    }
}

TEST_F(PlaylistFileManager, EntriesAskTheStatisticsLibraryForMarks) {
    // The raw pointer gives the test access to the map; the manager keeps the object alive until
    // its library is set to null at the end.
    auto* statistics = new Statistics();
    manager->SetStatisticsLibrary(ComPtr<IZOLVFileStatisticsLibrary>(statistics));
    statistics->marks[u"/m/rated.mp3"] = 4.5f;
    TZOLVPlaylistStorage storage;
    TZOLVPlaylistItem* rated = storage.InternalAddItem(u"/m/rated.mp3", nullptr, -1);
    TZOLVPlaylistItem* plain = storage.InternalAddItem(u"/m/plain.mp3", nullptr, -1);
    EXPECT_FLOAT_EQ(rated->GetMark(), 4.5f);
    EXPECT_FALSE(rated->GetMarkIsAutoSet());
    // No mark is recorded, so the answer is 0. This look-up also fills the entry's cache, which
    // matters for the next steps.
    EXPECT_FLOAT_EQ(plain->GetMark(), 0.0f);
    // Reaches the library at once but leaves the entry's cached 0 in place.
    plain->SetMark(3);
    EXPECT_FLOAT_EQ(statistics->marks[u"/m/plain.mp3"], 3.0f);
    EXPECT_FLOAT_EQ(plain->GetMark(), 0.0f) << "the cache follows the playlist's mark notices";
    // A cached mark of -1 means not looked up yet, so the next GetMark asks the library again and
    // finds 3.
    plain->SetCachedMark(-1, false);
    EXPECT_FLOAT_EQ(plain->GetMark(), 3.0f);
    manager->SetStatisticsLibrary(nullptr);
}

TEST_F(PlaylistFileManager, TheEntryFormatterTakesNumberMarkAndTitleFromTheEntry) {
    auto* statistics = new Statistics();
    manager->SetStatisticsLibrary(ComPtr<IZOLVFileStatisticsLibrary>(statistics));
    // Deliberately different from the cached mark set below: two stars in the output show the
    // cache was used, three would show the library was.
    statistics->marks[u"/m/b.mp3"] = 3.0f;
    TZOLVPlaylistStorage storage;
    // Takes position 1, so that the entries under test are numbered 02 and 03.
    storage.InternalAddItem(u"/m/a.mp3", nullptr, -1);
    TZOLVPlaylistItem* second = storage.InternalAddItem(u"/m/b.mp3", nullptr, -1);
    TZOLVPlaylistItem* third = storage.InternalAddItem(u"/m/Artist - Song.mp3", nullptr, -1);
    // The file name alone could also supply a title; the set title has to win over it.
    third->SetTitle(u"Tagged");
    // The entry's own cached mark, not a fresh look-up: the playlist keeps it in step.
    second->SetCachedMark(2.0f, false);
    // The second entry has no title of its own, so %T gives its file name without folder and
    // extension, "b".
    const struct {
        TZOLVPlaylistItem* entry;
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {second, u"%in|%M|%T", u"02|**|b"},
        {third, u"%in|%T", u"03|Tagged"},
    };
    for (const auto& c : cases) {
        UnicodeString result;
        FormatTemplate(c.text, c.entry, {fsFormatValues}, result);
        EXPECT_EQ(result, c.expected) << S(c.text);
    }
    // A record that is no entry keeps the formatter's own answers.
    TNUQFileInfo record;
    // A plain record has no place in a playlist, so the number comes out empty between the
    // brackets while the title still comes from the file name.
    record.SetFileName(u"/m/plain.mp3");
    UnicodeString result;
    FormatTemplate(u"[%in]%T", &record, {}, result);
    EXPECT_EQ(result, u"[]plain");
    manager->SetStatisticsLibrary(nullptr);
}

TEST_F(PlaylistFileManager, CueTracksTakeTheAudioFilesInformation) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ASSERT_EQ(
        zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=10", "-ar",
                                "8000", "-metadata", "artist=File Artist", (dir / "album.flac").string()}),
        0);
    // The sheet names album.wav but just album.flac exists, so the reader must find the audio
    // under another extension. It gives no performer either, which leaves the artist to the file's
    // own tag.
    zolv::testing::WriteFileBytes(dir / "album.cue", "TITLE \"Album\"\nFILE \"album.wav\" WAVE\n"
                                                     "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                                                     "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:04:00\n");
    TZOLVCueSheet sheet(U(dir / "album.cue"));
    ASSERT_EQ(sheet.GetCount(), 2);
    EXPECT_EQ(S(sheet.GetItem(0)->GetFileName()), (dir / "album.flac").string());
    // Index times are minutes, seconds and frames, so 00:04:00 is four seconds. Track 1 runs from
    // 0 to 4 s, and track 2 from there to the end of the ten-second file, 6000 ms.
    EXPECT_EQ(sheet.GetItem(0)->StreamInfo().Duration, 4000u);
    EXPECT_EQ(sheet.GetItem(1)->StreamInfo().Duration, 6000u) << "the last track ends with the file";
    EXPECT_EQ(sheet.GetItem(1)->StreamInfo().SampleRate, 8000u);
    EXPECT_EQ(sheet.GetItem(1)->GetArtist(), u"File Artist");
    // Track 2 covers six of the ten seconds, so its share of the file's size must be the larger
    // one.
    EXPECT_GT(sheet.GetItem(1)->GetFileSize(), sheet.GetItem(0)->GetFileSize());
}

} // namespace
