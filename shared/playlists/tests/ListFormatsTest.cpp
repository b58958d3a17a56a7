// The readers of other players' lists on hand-made fixtures (tests/data), and the lists we write
// opened by mpv, which must find the very files we meant.

#include "PlaylistTestSupport.h"

#include "platform/rtl/CodePages.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileFormats.M3U.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace plstest;
using ::testing::ElementsAre;

namespace {

std::string Data(const std::string& name) {
    return (DataDir() / name).string();
}
// The closing slash lets the tests append a relative name directly to get the absolute one the
// reader should return.
std::string DataFolder() {
    return DataDir().string() + "/";
}

TEST(ListFormats, M3UFromAnotherSystem) {
    auto r = Load(DataDir() / "windows-mixed.m3u");
    const std::string d = DataFolder();
    // Relative entries are joined to the list's folder, ".." climbs out of it, and absolute paths
    // and addresses stay as they are. The order of the file is kept.
    EXPECT_THAT(r->Names(),
                ElementsAre(d + "Music/Rock/track one.mp3", "http://radio.example/stream?x=1&y=2",
                            "/srv/music/absolute.flac", DataDir().parent_path().string() + "/up/missing.ogg",
                            "/srv/music/with space\xc3\xa9.mp3", d + "sub/x.mp3"));
    ASSERT_EQ(r->items.size(), 6u);
    TNUQCustomFileInfo* first = r->items[0].Record();
    // Record() is null for an entry that came without tags, so it is checked before use.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTitle(), u"Artist - Title");
    EXPECT_EQ(first->StreamInfo().Duration, 215000u);
    EXPECT_EQ(r->items[1].Record()->StreamInfo().Duration, 0u) << "#EXTINF:-1";
    EXPECT_EQ(r->items[1].Record()->GetTitle(), u"Radio");
    EXPECT_EQ(r->items[2].Record(), nullptr) << "no info line before it";
    EXPECT_EQ(r->items[3].Record()->StreamInfo().Duration, 12000u);
    EXPECT_EQ(r->items[5].Record()->StreamInfo().Duration, 0u);
    for (const auto& item : r->items)
        EXPECT_EQ(item.index, -1);

    // Durations beyond what milliseconds can count are cut, never overflow.
    const auto dir = zolv::testing::MakeTempDir("m3u-long");
    // Seconds are turned into milliseconds. The first number fits 64 bits but its product with
    // 1000 does not; the second does not fit at all; both are cut to 4000000000. The third gives
    // 3999999000, just below that limit, and must come through unchanged.
    zolv::testing::WriteFileBytes(dir / "long.m3u", "#EXTINF:33333333333333360,Huge\na.mp3\n"
                                                    "#EXTINF:99999999999999999999999,Beyond\nb.mp3\n"
                                                    "#EXTINF:3999999,Just\nc.mp3\n");
    auto longer = Load(dir / "long.m3u");
    ASSERT_EQ(longer->items.size(), 3u);
    EXPECT_EQ(longer->items[0].Record()->StreamInfo().Duration, 4000000000u);
    EXPECT_EQ(longer->items[1].Record()->StreamInfo().Duration, 4000000000u);
    EXPECT_EQ(longer->items[2].Record()->StreamInfo().Duration, 3999999000u);

    // Without tags only names come.
    auto names = Load(DataDir() / "windows-mixed.m3u", TZOLVPlaylistReaderSettings{prsContent});
    ASSERT_EQ(names->items.size(), 6u);
    EXPECT_EQ(names->items[0].Record(), nullptr);
}

TEST(ListFormats, AnsiM3UUnderItsCodePageAndUtf8M3U8) {
    rtl::SetSystemAnsiCodePage(1251);
    auto r = Load(DataDir() / "cp1251.m3u");
    // The code page holds for the whole process, so it is put back before the assertions: a failed
    // ASSERT leaves the test at once.
    rtl::SetSystemAnsiCodePage(0);
    ASSERT_EQ(r->items.size(), 1u);
    EXPECT_EQ(r->items[0].fileName, U(DataFolder()) + u"Музыка/песня.mp3");
    EXPECT_EQ(r->items[0].Record()->GetTitle(), u"Алиса - Песня");

    // Written under that code page, the list reads back to the same names.
    const auto dir = zolv::testing::MakeTempDir("ansi");
    rtl::SetSystemAnsiCodePage(1251);
    {
        TNUQCustomFileInfo record;
        record.SetFileName(U(dir.string() + "/Музыка/песня.mp3"));
        record.SetTitle(u"Песня");
        std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
        // With false for absolute, names below the list's folder are written relative to it.
        ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(dir / "out.m3u"), false, writer));
        writer->WriteItem(&record, 0);
        // The list is read back while the writer is still alive, so Finish must have put
        // everything into the file.
        ASSERT_TRUE(writer->Finish());
        auto back = Load(dir / "out.m3u");
        ASSERT_EQ(back->items.size(), 1u);
        EXPECT_EQ(back->items[0].fileName, record.GetFileName());
        EXPECT_EQ(back->items[0].Record()->GetTitle(), u"Песня");
    }
    rtl::SetSystemAnsiCodePage(0);
    // One byte per Cyrillic letter shows that CP1251 was used; UTF-8 would take two. The record
    // has no duration, which is written as -1, and the path is relative to the list.
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "out.m3u"),
              "#EXTM3U\r\n#EXTINF:-1,\xcf\xe5\xf1\xed\xff\r\n\xcc\xf3\xe7\xfb\xea\xe0/"
              "\xef\xe5\xf1\xed\xff.mp3\r\n");

    // UTF-8 wins over the code page when the bytes are UTF-8, and a byte order mark is no entry.
    rtl::SetSystemAnsiCodePage(1252);
    // In 1252 nearly every byte stands for a character of its own, so a reader that trusted the
    // code page here would return garbled names without any error.
    auto u = Load(DataDir() / "utf8-bom.m3u8");
    rtl::SetSystemAnsiCodePage(0);
    ASSERT_EQ(u->items.size(), 1u);
    EXPECT_EQ(u->items[0].fileName, U(DataFolder()) + u"Музыка/песня.mp3");
    EXPECT_EQ(u->items[0].Record()->GetTitle(), u"Алиса");
}

// Under a UTF-8 locale (the Linux default) an M3U in CP1251 is read in the code page charset
// detection finds, or in the system's DefaultCodePage when set; a name that does not resolve in
// that one is tried in the other candidates, and as the file name's own bytes, before it counts
// as missing.
TEST(ListFormats, Cp1251M3UUnderAUtf8LocaleFindsItsFiles) {
    const auto dir = zolv::testing::MakeTempDir("cp1251");
    // The list is copied next to files made here because the reader settles on a code page by
    // checking which names exist on disk.
    std::filesystem::copy_file(DataDir() / "cp1251-under-utf8.m3u", dir / "list.m3u");
    const std::vector<std::string> names{"Кино/Группа крови.mp3", "Алиса/Трасса Е95.mp3",
                                         "ДДТ/Что такое осень.mp3"};
    std::vector<std::string> expected;
    for (const std::string& n : names) {
        std::filesystem::create_directories((dir / n).parent_path());
        // Empty files will do, as only their existence matters.
        zolv::testing::WriteFileBytes(dir / n, "");
        expected.push_back(dir.string() + "/" + n);
    }
    rtl::SetSystemAnsiCodePage(CP_UTF8);
    // The destructor puts both globals back on every way out, including a failed ASSERT inside the
    // loop.
    struct Restore {
        ~Restore() {
            DefaultCodePage = 0;
            rtl::SetSystemAnsiCodePage(0);
        }
    } restore;
    // Detected; set by the system; set to a code page the list is not in (1252): the other
    // candidates find the files.
    for (const Cardinal systemCodePage : {0u, 1251u, 1252u}) {
        SCOPED_TRACE(systemCodePage);
        DefaultCodePage = systemCodePage;
        auto r = Load(dir / "list.m3u");
        EXPECT_EQ(r->Names(), expected);
        ASSERT_EQ(r->items.size(), 3u);
        // A file name can be checked against the disk but a title cannot, so under the wrong 1252
        // the title is left unchecked.
        if (systemCodePage != 1252) {
            EXPECT_EQ(r->items[0].Record()->GetTitle(), u"Кино - Группа крови");
        }
    }

    // A file whose name is still the list's bytes (copied from a CP1251 system) is found as it is.
    DefaultCodePage = 1251;
    // These four bytes spell "Кино" in CP1251 and are not valid UTF-8.
    const std::string rawName = "\xCA\xE8\xED\xEE.mp3";
    // The first entry exists on disk under exactly these bytes. For the second, the folder "Кино"
    // exists from above but holds no x.mp3, so no reading of the name finds a file.
    zolv::testing::WriteFileBytes(dir / "raw.m3u", rawName + "\r\n" + "\xCA\xE8\xED\xEE/x.mp3\r\n");
    zolv::testing::WriteFileBytes(dir / rawName, "");
    auto raw = Load(dir / "raw.m3u");
    ASSERT_EQ(raw->items.size(), 2u);
    EXPECT_EQ(raw->Names()[0], dir.string() + "/" + rawName);
    EXPECT_EQ(raw->Names()[1], dir.string() + "/Кино/x.mp3") << "missing: read in the first code page";
}

TEST(ListFormats, PLSWithGapsAndAHostileCount) {
    auto r = Load(DataDir() / "numbered-gap.pls");
    // A path with a drive letter counts as absolute and is not joined to the list's folder.
    EXPECT_THAT(r->Names(), ElementsAre(DataFolder() + "a.mp3", "C:/Music/c.mp3")) << "the gap is no entry";
    EXPECT_EQ(r->items[0].Record()->GetTitle(), u"First");
    EXPECT_EQ(r->items[0].Record()->StreamInfo().Duration, 0u) << "Length -1";
    EXPECT_EQ(r->items[1].Record()->GetTitle(), u"Third");
    EXPECT_EQ(r->items[1].Record()->StreamInfo().Duration, 200000u);

    // Whatever number of entries the file declares, what comes out is the one entry it really has.
    auto hostile = Load(DataDir() / "hostile-count.pls");
    EXPECT_THAT(hostile->Names(), ElementsAre("http://radio.example:8000/live"));
}

TEST(ListFormats, AsxInAnyCaseWithEntities) {
    auto r = Load(DataDir() / "mixed-case.asx");
    // Entities in an entry are decoded before it is taken as a path, so "&" is part of the file
    // name.
    EXPECT_THAT(r->Names(), ElementsAre("mms://media.example/one.wma", DataFolder() + "local/two&three.wma",
                                        "/srv/music/four .wma", "/srv/nested.wma"));
    // The list's own title arrives as metadata, apart from the entries.
    EXPECT_EQ(r->Meta(pmtName), u"Mixed & matched");
    for (const auto& item : r->items)
        EXPECT_EQ(item.Record(), nullptr) << "ASX entries carry names only";

    EXPECT_TRUE(Load(DataDir() / "no-marker.asx")->items.empty());
}

TEST(ListFormats, XspfLocations) {
    auto r = Load(DataDir() / "tracks.xspf");
    // Locations are URIs: they come out as plain decoded paths, relative ones joined to the list's
    // folder, and a cue entry keeps its track number after the colon.
    EXPECT_THAT(r->Names(), ElementsAre("/srv/music/Caf\xc3\xa9 del Mar/01 - a&b.flac",
                                        DataFolder() + "relative dir/song.mp3", DataFolder() + "album.cue:2",
                                        "http://radio.example/live", "C:/Music/a.mp3"));
    EXPECT_EQ(r->Meta(pmtName), u"Road & Rail");
    TNUQCustomFileInfo* first = r->items[0].Record();
    ASSERT_NE(first, nullptr);
    // The expected text still holds an entity on purpose; a second decoding pass would turn it
    // into "A & B".
    EXPECT_EQ(first->GetTitle(), u"A &amp; B") << "entities are decoded once";
    EXPECT_EQ(first->GetArtist(), u"Somebody");
    EXPECT_EQ(first->GetAlbum(), u"Album");
    // XSPF gives durations in milliseconds, unlike the seconds of M3U, so the half second
    // survives.
    EXPECT_EQ(first->StreamInfo().Duration, 215500u);
    EXPECT_EQ(first->GetTrackNumber(), u"1");
    EXPECT_EQ(r->items[3].Record()->GetGenre(), u"Talk");

    // A relative location here resolves against a base given in the file, not against the folder
    // of the list.
    auto based = Load(DataDir() / "based.xspf");
    EXPECT_THAT(based->Names(), ElementsAre("/srv/base dir/a b.ogg", "http://radio.example/x", "/abs/c.ogg"));

    // The XML reader is lenient: a file cut short still gives what it holds; one it refuses
    // (a second root) gives nothing.
    EXPECT_THAT(Load(DataDir() / "truncated.xspf")->Names(), ElementsAre(DataFolder() + "a.mp3"));
    EXPECT_TRUE(Load(DataDir() / "two-roots.xspf")->items.empty());
}

TEST(ListFormats, MissingFilesAndUnknownNames) {
    Receiver r;
    // The result says whether a format takes the file name, not whether the file could be read: a
    // missing .m3u gives true and no entries, while .txt gives false.
    EXPECT_TRUE(
        PlaylistFormatManager()->Load(U(Data("does-not-exist.m3u")), &r, AllPlaylistReaderSettings()));
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(PlaylistFormatManager()->Load(U(Data("notes.txt")), &r, AllPlaylistReaderSettings()));
}

TEST(ListFormats, PathRules) {
    // ".." stops at the root, so three of them from /l/ still give /a.mp3. In file URIs %2F
    // becomes a slash and %41 an A, while %zz is not hexadecimal and stays. Addresses keep their
    // escapes, and an entry without a path gives an empty result.
    const struct {
        const char16_t* list;
        const char16_t* entry;
        const char16_t* expected;
    } cases[] = {
        {u"/l/x.m3u", u"a\\b.mp3", u"/l/a/b.mp3"},
        {u"/l/x.m3u", u"../a.mp3", u"/a.mp3"},
        {u"/l/x.m3u", u"../../../a.mp3", u"/a.mp3"},
        {u"/l/x.m3u", u"file:///a%2Fb/c%41.mp3", u"/a/b/cA.mp3"},
        {u"/l/x.m3u", u"FILE://localhost/srv/a.mp3", u"/srv/a.mp3"},
        {u"/l/x.m3u", u"file:/srv/a.mp3", u"/srv/a.mp3"},
        {u"/l/x.m3u", u"file:///C:/Music/a.mp3", u"C:/Music/a.mp3"},
        {u"/l/x.m3u", u"file:///a%zz.mp3", u"/a%zz.mp3"},
        {u"/l/x.m3u", u"D:\\x.mp3", u"D:/x.mp3"},
        {u"/l/x.m3u", u"http://h/a%20b", u"http://h/a%20b"},
        {u"/l/x.m3u", u"a.cue:3", u"/l/a.cue:3"},
        {u"/l/x.m3u", u"", u""},
        {u"/l/x.m3u", u"file://", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zolvpls::ResolveListEntry(c.list, c.entry), c.expected) << S(c.entry);
    // Each UTF-8 byte outside the plain set is escaped, so é becomes %C3%A9. "#" must be escaped
    // too, or it would start the fragment of the URI; slashes stay.
    EXPECT_EQ(zolvpls::PathToFileUri(u"/a b/é#.mp3"), u"file:///a%20b/%C3%A9%23.mp3");
    EXPECT_EQ(zolvpls::RelativeToFolder(u"/l/m/a.mp3", u"/l/"), u"m/a.mp3");
    // The folder must match from the very start and in the same case; otherwise the path comes
    // back whole.
    EXPECT_EQ(zolvpls::RelativeToFolder(u"/x/l/a.mp3", u"/l/"), u"/x/l/a.mp3");
    EXPECT_EQ(zolvpls::RelativeToFolder(u"/L/a.mp3", u"/l/"), u"/L/a.mp3");
}

// --- What we write, read by mpv -----------------------------------------------------------

class Entries {
public:
    explicit Entries(const std::filesystem::path& dir) : dir_(dir) {}
    // The returned pointer stays valid while more entries are added: the vector may move its
    // unique_ptrs, but not the records they own.
    TNUQCustomFileInfo* Add(const std::filesystem::path& file, const UnicodeString& title, Cardinal ms) {
        auto r = std::make_unique<TNUQCustomFileInfo>();
        r->SetFileName(U(file));
        r->SetTitle(title);
        r->StreamInfo().Duration = ms;
        records_.push_back(std::move(r));
        return records_.back().get();
    }
    // Returns false when no format takes the list's name or when Finish fails. Each call makes a
    // new writer, so the same entries can be written to many lists.
    bool Write(const std::filesystem::path& list, bool absolute) {
        std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
        if (!PlaylistFormatManager()->CreateWriter(U(list), absolute, writer)) return false;
        for (std::size_t i = 0; i < records_.size(); ++i)
            writer->WriteItem(records_[i].get(), Integer(i));
        return writer->Finish();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> r;
        for (const auto& rec : records_)
            r.push_back(S(rec->GetFileName()));
        return r;
    }

private:
    std::filesystem::path dir_;
    std::vector<std::unique_ptr<TNUQCustomFileInfo>> records_;
};

// The files mpv opened, in order, for the lists given: each "Playing:" line that an opened
// audio stream ("(+) Audio") follows.
std::vector<std::string> MpvOpened(const std::vector<std::filesystem::path>& lists) {
    // --no-config keeps the user's settings out, the null outputs need no devices, and --frames=0
    // opens files without playing them through. The message levels leave just the player's info
    // lines, which are parsed below.
    std::vector<std::string> argv = {"mpv",       "--no-config", "--ao=null",
                                     "--vo=null", "--frames=0",  "--msg-level=all=no,cplayer=info"};
    for (const auto& l : lists)
        argv.push_back(l.string());
    std::string out;
    // The exit status is not looked at; a file that did not open is simply absent from the result.
    zolv::testing::RunTool(argv, &out);
    std::vector<std::string> r;
    std::istringstream lines(out);
    std::string playing;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Playing: ", 0) == 0) {
            // Skips the 9 characters of "Playing: ". Normalising removes the "./" that a relative
            // list may put before a name, so the path compares equal to the one expected.
            playing = std::filesystem::path(line.substr(9)).lexically_normal().string();
        } else if (!playing.empty() && line.find("(+) Audio") != std::string::npos) {
            r.push_back(playing);
            // Cleared so that a second audio track does not count the file twice. The list itself
            // has a "Playing:" line too, but the next such line replaces it before any audio line
            // comes.
            playing.clear();
        }
    }
    return r;
}

// Writes a tone of 0.1 s in the format the extension calls for. A failed ASSERT returns from this
// helper only, so the calling test goes on.
void MakeAudio(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(zolv::testing::RunTool(
                  {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.1", file.string()}),
              0);
}

TEST(ListFormats, ListsWeWriteOpenTheSameFilesInMpv) {
    ZOLV_REQUIRE_TOOL("mpv");
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const auto dir = zolv::testing::MakeTempDir("mpv");
    // Each name tries a different rule: spaces and a non-ASCII letter in a subfolder, a leading
    // "#" that M3U would read as a comment, and a file outside the list's folder that has no
    // relative form.
    const auto inside = dir / "Music" / "Sub dir" / "Café 01.flac";
    const auto hash = dir / "#1 hit.wav";
    const auto outside = zolv::testing::MakeTempDir("elsewhere") / "far & away.wav";
    for (const auto& f : {inside, hash, outside})
        MakeAudio(f);

    Entries entries(dir);
    entries.Add(inside, u"Café", 100);
    entries.Add(hash, u"", 0);
    entries.Add(outside, u"Far", 100);
    // Written lists are UTF-8 under a UTF-8 locale; M3U8 always.
    rtl::SetSystemAnsiCodePage(65001);
    std::vector<std::filesystem::path> lists;
    std::vector<std::string> expected;
    // Three formats, each relative and absolute, make six lists of three entries, so mpv should
    // report 18 files in this order.
    for (const char* name : {"relative.m3u", "relative.m3u8", "relative.pls"}) {
        for (bool absolute : {false, true}) {
            const auto list = dir / (std::string(absolute ? "abs-" : "") + name);
            ASSERT_TRUE(entries.Write(list, absolute)) << list;
            // Our own reader finds them.
            EXPECT_EQ(Load(list)->Names(), entries.Names()) << list;
            lists.push_back(list);
            for (const auto& n : entries.Names())
                expected.push_back(n);
        }
    }
    EXPECT_EQ(MpvOpened(lists), expected);
    rtl::SetSystemAnsiCodePage(0);
    const std::string m3u = zolv::testing::ReadFileBytes(dir / "relative.m3u");
    EXPECT_EQ(m3u.substr(0, 9), "#EXTM3U\r\n");
    // The empty title is replaced by the file name and the zero duration by -1. The "./" keeps the
    // line from starting with "#", which would turn the entry into a comment.
    EXPECT_NE(m3u.find("#EXTINF:-1,#1 hit.wav\r\n./#1 hit.wav\r\n"), std::string::npos) << m3u;
    EXPECT_NE(m3u.find("Music/Sub dir/Caf\xc3\xa9 01.flac\r\n"), std::string::npos);
    // Twelve bytes are the 3 of the byte order mark and the 9 of the header line; the plain .m3u
    // above starts without the mark.
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "relative.m3u8").substr(0, 12), "\xEF\xBB\xBF#EXTM3U\r\n");
    const std::string pls = zolv::testing::ReadFileBytes(dir / "relative.pls");
    EXPECT_EQ(pls.substr(0, 12), "[playlist]\r\n");
    EXPECT_NE(pls.find("NumberOfEntries=3\r\nVersion=2\r\n"), std::string::npos);
}

} // namespace
