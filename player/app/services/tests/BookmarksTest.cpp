// Bookmarks: "Bookmarks.xml" written, read back and written again byte for byte; a foreign file
// left unread; the older stores imported from hand-made fixtures (the radio catalogue made with
// the sqlite3 tool) and deleted; one write per change or batch; and, on the paced device, a
// bookmark of the playing position that plays from there again.

#include "player/app/services/ZOLV.Bookmarks.h"

#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/foundation/VUX.XML.h"

#include <fstream>
#include <sstream>

using namespace playertest;

namespace {

// Binary mode keeps the "\r\n" line ends as they are in the file, which the byte-for-byte
// comparisons rely on. A file that cannot be opened reads as an empty string, without an error.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are on disk before a following Open() reads them.
void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

class BookmarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = zolv::testing::MakeTempDir("bookmarks");
        folder = U(dir) + u"/";
    }
    // Makes a new manager over the same folder and loads it at once. A second call within a test
    // therefore sees just what earlier managers or the fixtures left on disk, and the new
    // manager's SaveCount starts from its own loading.
    std::unique_ptr<TZOLVBookmarksManager> Open() {
        auto m = rtl::Create<TZOLVBookmarksManager>(folder);
        m->Load();
        return m;
    }
    fs::path File() const { return dir / "Bookmarks.xml"; }

    fs::path dir;
    UnicodeString folder;
};

// Counts the two notifications apart, so a test can tell a change within one bookmark from a
// change of the tree.
class Listener : public TInterfacedObject, public IZOLVBookmarksListener {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVBookmarksListener)
public:
    void BookmarkChanged(TObject*) override { ++plain; }
    void BookmarksStructureChanged() override { ++structural; }
    int plain = 0, structural = 0;
};

TEST_F(BookmarksTest, TheFileRoundTripsByteForByte) {
    {
        // The inner block destroys this manager before the file is read. Dirty() being false at
        // its end shows that the changes were already written and do not wait for the destructor.
        auto m = Open();
        TZOLVBookmark* a = m->AddBookmarkFor(u"/music/a.flac", u"Alpha & <Omega>", 0);
        a->SetNotes(u"live \"take\" ü 日本");
        m->AddBookmarkFor(u"http://radio.example/stream", u"Radio", 0);
        TZOLVBookmarkGroup* rock = m->AddGroup(u"Rock");
        rock->AddBookmarkFor(u"/music/r.mp3", u"R", 95);
        rock->AddGroup(u"Live")->AddFile(u"/music/live/one.ogg", 12);
        ASSERT_FALSE(m->Dirty());
    }
    const std::string first = ReadAll(File());
    // Position 0 and an empty note leave their attributes out; the root carries its title.
    EXPECT_NE(first.find("<bookmarks Provider=\"ZOLV\" Version=\"1\" Title=\"\\\">"), std::string::npos)
        << first;
    EXPECT_NE(first.find("Title=\"Alpha &amp; &lt;Omega&gt;\""), std::string::npos) << first;
    EXPECT_NE(first.find("<item FileName=\"http://radio.example/stream\" Title=\"Radio\"/>"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Position=\"95\""), std::string::npos);

    std::unique_ptr<TZOLVBookmarksManager> m = Open();
    // Four bookmarks were added, but two of them went into "Rock" and "Live"; the count covers the
    // root's own members and not those of its groups.
    ASSERT_EQ(m->BookmarkCount(), 2);
    ASSERT_EQ(m->GroupCount(), 1);
    EXPECT_EQ(m->Bookmarks(0)->Notes(), u"live \"take\" ü 日本");
    TZOLVBookmarkGroup* live = m->Groups(0)->Groups(0);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->Title(), u"Live");
    // AddFile was given no title: it took "one" from "/music/live/one.ogg", without folder and
    // extension, and that title was stored.
    EXPECT_EQ(live->Bookmarks(0)->Title(), u"one");
    EXPECT_EQ(live->Bookmarks(0)->Position(), 12);
    EXPECT_EQ(m->SaveCount(), 0) << "loading writes nothing";
    // Loading does not save, so the file is deleted and a change is needed to get it written
    // again. The added bookmark lands at index 2, behind the two loaded ones, and is removed
    // again; the tree is then as loaded and must give the same bytes.
    fs::remove(File());
    m->AddBookmark();
    m->Remove(m->Bookmarks(2));
    ASSERT_TRUE(fs::exists(File()));
    EXPECT_EQ(ReadAll(File()), first);
}

TEST_F(BookmarksTest, OnlyOurFileOfVersionOneIsRead) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    // Starts with the ">" that closes the root tag, because the cases below hold that tag
    // unclosed, to vary its attributes.
    const std::string items = "><items><item FileName=\"/a.mp3\" Title=\"A\"/></items></bookmarks>";
    struct Case {
        std::string root;
        int count;
    } cases[] = {
        {"<bookmarks Provider=\"ZOLV\" Version=\"1\"", 1},
        {"<bookmarks Provider=\"ZOLV\" Version=\"2\"", 0},
        {"<bookmarks Provider=\"zolv\" Version=\"1\"", 0},
        {"<bookmarks Version=\"1\"", 0},
    };
    // The file is overwritten on each pass, so no case sees the result of the one before. The
    // third case differs from the first just in letter case: the provider name is compared
    // exactly.
    for (const Case& c : cases) {
        WriteAll(File(), head + c.root + items);
        auto m = Open();
        EXPECT_EQ(m->BookmarkCount(), c.count) << c.root;
        if (c.count == 0) {
            // The tree stays empty and the next change replaces the foreign file.
            EXPECT_EQ(ReadAll(File()), head + c.root + items);
            m->AddFile(u"/b.mp3", 0);
            EXPECT_NE(ReadAll(File()).find("Provider=\"ZOLV\" Version=\"1\""), std::string::npos);
        }
    }
    // A missing "Title" loads the root untitled; members read whatever the elements are called.
    WriteAll(File(), head + "<bookmarks Provider=\"ZOLV\" Version=\"1\"><groups><x Title=\"G\"/></groups>"
                            "<items><y FileName=\"/c.mp3\"/></items></bookmarks>");
    auto m = Open();
    EXPECT_EQ(m->Title(), u"");
    ASSERT_EQ(m->GroupCount(), 1);
    EXPECT_EQ(m->Groups(0)->Title(), u"G");
    ASSERT_EQ(m->BookmarkCount(), 1);
    // The loader does not make up a title as AddFile does: "/c.mp3" without "Title" stays untitled
    // and is not called "c".
    EXPECT_EQ(m->Bookmarks(0)->Title(), u"");
    EXPECT_EQ(m->Bookmarks(0)->Position(), 0);
}

TEST_F(BookmarksTest, OneWritePerChangeOrBatchAndNoneForNothing) {
    auto m = Open();
    ComPtr<Listener> listener = rtl::New<Listener>();
    m->ListenerAdd(listener.Get());
    TZOLVBookmark* b = m->AddFile(u"/music/x.mp3", 0);
    EXPECT_EQ(m->SaveCount(), 1);
    b->SetTitle(b->Title());
    b->SetPosition(0);
    EXPECT_EQ(m->SaveCount(), 1) << "a setter that changes nothing writes nothing";
    b->SetTitle(u"Other");
    EXPECT_EQ(m->SaveCount(), 2);
    // Adding the file counted as structural, so the single plain call comes from the change of
    // title to "Other".
    EXPECT_EQ(listener->plain, 1);
    TVUXStringList files;
    for (int i = 0; i < 10; ++i)
        files.Add(U(fs::path("/music") / ("f" + std::to_string(i) + ".mp3")));
    // Remembered so that the check below sees the batch alone: ten files give one write and one
    // structural call.
    const int structural = listener->structural;
    m->AddFiles(&files);
    EXPECT_EQ(m->SaveCount(), 3);
    EXPECT_EQ(listener->structural, structural + 1);
    // The bookmark of x.mp3 keeps index 0 and f0 to f9 follow it at 1 to 10.
    EXPECT_EQ(m->Bookmarks(10)->Title(), u"f9");

    // Moves: a group never goes below itself; a bookmark moves to the end of its new group.
    TZOLVBookmarkGroup* g = m->AddGroup(u"G");
    TZOLVBookmarkGroup* h = g->AddGroup(u"H");
    // H is a child of G, so this would close a ring. The call is ignored without an error and G
    // stays under the root.
    g->SetParent(h);
    EXPECT_EQ(g->Parent(), m.get());
    h->SetParent(m.get());
    EXPECT_EQ(h->Parent(), m.get());
    EXPECT_EQ(g->GroupCount(), 0);
    // Takes "Other" out of the root, which leaves f0 to f9 at indexes 0 to 9; the moves below
    // count on that.
    m->Bookmarks(0)->SetGroup(h);
    EXPECT_EQ(h->Bookmarks(0)->Title(), u"Other");
    EXPECT_EQ(m->BookmarkCount(), 10);
    // Index 5 lies beyond the only bookmark of H; the call must neither lose nor double it.
    h->Bookmarks(0)->MoveTo(5);
    EXPECT_EQ(h->BookmarkCount(), 1);
    m->Bookmarks(9)->MoveTo(0);
    EXPECT_EQ(m->Bookmarks(0)->Title(), u"f9");
    m->ListenerRemove(listener.Get());
}

TEST_F(BookmarksTest, TheOlderStoresAreImportedAndDeleted) {
    ZOLV_REQUIRE_TOOL("sqlite3");
    // The fields are file, title and position. A position that is not a number ("later") or is
    // missing becomes 0, and a line with a single field is skipped, so four lines give three
    // bookmarks.
    WriteAll(dir / "Bookmarks.ini", "/music/a.mp3|Song A|42\r\n"
                                    "/music/b.mp3|Song B|later\r\n"
                                    "just one field\r\n"
                                    "/music/c.mp3|Song C\r\n");
    const fs::path db = dir / "ZOLV3-cat.db";
    ASSERT_EQ(zolv::testing::RunTool(
                  {"sqlite3", db.string(),
                   "CREATE TABLE RADIOCAT (sName TEXT, sLnk TEXT, sGenres TEXT, sBPS INTEGER, sFmt INTEGER);"
                   "INSERT INTO RADIOCAT VALUES ('Jazz FM', 'http://jazz.example/live', 'Jazz', 128, 3);"
                   "INSERT INTO RADIOCAT VALUES ('Quiet', 'http://quiet.example/', '', 0, 9);"}),
              0);
    auto m = Open();
    // Three from the ini file, then two from the catalogue; the table below depends on this order.
    ASSERT_EQ(m->BookmarkCount(), 5);
    struct Want {
        const char16_t* file;
        const char16_t* title;
        Integer position;
        const char16_t* notes;
    } want[] = {
        {u"/music/a.mp3", u"Song A", 42, u""},
        {u"/music/b.mp3", u"Song B", 0, u""},
        {u"/music/c.mp3", u"Song C", 0, u""},
        {u"http://jazz.example/live", u"Jazz FM", 0, u"Jazz 128 kbps AAC+"},
        {u"http://quiet.example/", u"Quiet", 0, u""},
    };
    for (Integer i = 0; i < 5; ++i) {
        TZOLVBookmark* b = m->Bookmarks(i);
        EXPECT_EQ(b->FileName(), want[i].file);
        EXPECT_EQ(b->Title(), want[i].title);
        EXPECT_EQ(b->Position(), want[i].position);
        EXPECT_EQ(b->Notes(), want[i].notes);
    }
    EXPECT_FALSE(fs::exists(dir / "Bookmarks.ini"));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_EQ(m->SaveCount(), 1) << "the import is written once";
    EXPECT_TRUE(fs::exists(File()));
    // With the file there the stores are no longer asked.
    WriteAll(dir / "Bookmarks.ini", "/music/d.mp3|D\r\n");
    // The right side runs first: the new manager has loaded before the old one is destroyed.
    m = Open();
    EXPECT_EQ(m->BookmarkCount(), 5);
    EXPECT_TRUE(fs::exists(dir / "Bookmarks.ini"));
}

TEST_F(BookmarksTest, ADatabaseWithoutTheCatalogueIsKept) {
    ZOLV_REQUIRE_TOOL("sqlite3");
    const fs::path other = dir / "ZOLV3-cat.db";
    ASSERT_EQ(zolv::testing::RunTool({"sqlite3", other.string(), "CREATE TABLE OTHER (x TEXT);"}), 0);
    auto m = Open();
    EXPECT_EQ(m->BookmarkCount(), 0);
    EXPECT_TRUE(fs::exists(other));
    std::string tables;
    ASSERT_EQ(zolv::testing::RunTool({"sqlite3", other.string(), ".tables"}, &tables), 0);
    EXPECT_NE(tables.find("OTHER"), std::string::npos);

    // An empty catalogue is one that was read.
    fs::remove(other);
    // This table has no rows and lacks the genre, bit rate and format columns, yet it still counts
    // as read and the database is deleted.
    ASSERT_EQ(
        zolv::testing::RunTool({"sqlite3", other.string(), "CREATE TABLE RADIOCAT (sName TEXT, sLnk TEXT);"}),
        0);
    // The stores are asked again because the first Open() imported nothing and left no
    // "Bookmarks.xml" behind.
    m = Open();
    EXPECT_EQ(m->BookmarkCount(), 0);
    EXPECT_FALSE(fs::exists(other));
}

// A part with nothing to say is left out together with its blank: an empty genre, a bit rate of 0
// or below, format 0. So "Pop", 0, 4 gives "Pop OGG", and with all three missing the note is
// empty.
TEST(BookmarksRadioNotes, PartsJoinedByBlanks) {
    EXPECT_EQ(TZOLVBookmarksConverter::RadioNotes(u"Jazz", 128, 3), u"Jazz 128 kbps AAC+");
    EXPECT_EQ(TZOLVBookmarksConverter::RadioNotes(u"", 64, 1), u"64 kbps MP3");
    EXPECT_EQ(TZOLVBookmarksConverter::RadioNotes(u"Pop", 0, 4), u"Pop OGG");
    EXPECT_EQ(TZOLVBookmarksConverter::RadioNotes(u"", -5, 0), u"");
}

// ---- On the player ----

class BookmarksPlayerTest : public ControllerFixture {
protected:
    // The Alt override and the bookmarks manager live outside the fixture object and would
    // otherwise reach the next test. They go before the base fixture takes down the player.
    void TearDown() override {
        TZOLVBookmarksHelper::SetAltPressed(nullptr);
        BookmarksManagerFree();
        ControllerFixture::TearDown();
    }
    // Pairs the file name with its bookmark as the string's object, the form OpenBookmarks takes.
    // The returned pointer is the caller's own list, which can be used again later.
    TVUXStringList* ListOf(TVUXStringList& list, TZOLVBookmark* b) {
        list.Add(b->FileName(), b);
        return &list;
    }
};

TEST_F(BookmarksPlayerTest, ABookmarkOfThePlayingPositionPlaysFromThereAgain) {
    const auto a = MakeTone(dir, "a.wav", 8), b = MakeTone(dir, "b.wav", 3, 660);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a, b});
    PlaylistController()->SetActiveStorage(list);
    // The playlist is active but nothing plays yet: there is no position to mark, and the attempt
    // gives null.
    EXPECT_FALSE(CanBookmarkPlaying());
    EXPECT_EQ(AddPlayingBookmark(), nullptr);

    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    // Waiting for 3.2 gives a position well above 0 and away from a whole second. The bookmark
    // reads the position a moment after `at`, and both should cut down to 3.
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav") && Player().GetPosition() >= 3.2; }));
    const double at = Player().GetPosition();
    // Nothing selected: the playing track.
    AddSelectionBookmarks(list);
    TZOLVBookmarksManager* m = BookmarksManager();
    ASSERT_EQ(m->BookmarkCount(), 1);
    TZOLVBookmark* mark = m->Bookmarks(0);
    EXPECT_EQ(mark->FileName(), U(a));
    EXPECT_EQ(mark->Title(), list->GetItem(0)->GetMainLineText());
    EXPECT_EQ(mark->Position(), Integer(at));
    EXPECT_TRUE(fs::exists(dir / "profile" / "Bookmarks.xml"));

    // Moves playback to the other track first, so that a.wav playing afterwards can only come from
    // opening the bookmark.
    ASSERT_TRUE(controller->PlayStorage(list, 1, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    TVUXStringList open;
    TZOLVBookmarksHelper::OpenBookmarks(ListOf(open, mark), true, 0);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    EXPECT_EQ(list->GetItemsCount(), 2) << "a file already there is not added again";
    EXPECT_GE(Player().GetPosition(), mark->Position());
    // Playback runs on while the test pumps, so the position is checked against a range: from 3 to
    // below 4.5 for a bookmark at 3.
    EXPECT_LT(Player().GetPosition(), mark->Position() + 1.5);
    EXPECT_EQ(list->GetPlayingItemIndex(), 0);

    // With Alt held the same bookmark plays from the start.
    TZOLVBookmarksHelper::SetAltPressed([] { return true; });
    ASSERT_TRUE(controller->PlayStorage(list, 1, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    TZOLVBookmarksHelper::OpenBookmarks(&open, true, 0);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    // Below 1 tells a start from the beginning apart from the bookmark's position of 3.
    EXPECT_LT(Player().GetPosition(), 1.0);
}

TEST_F(BookmarksPlayerTest, SelectionBookmarksAndOpeningIntoTheirOwnPlaylist) {
    const auto a = MakeTone(dir, "a.wav", 2), b = MakeTone(dir, "b.wav", 2, 660),
               c = MakeTone(dir, "c.wav", 2, 880);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a, b});
    PlaylistController()->SetActiveStorage(list);
    list->GetItem(0)->SetSelected(true);
    list->GetItem(1)->SetSelected(true);
    AddSelectionBookmarks(list);
    TZOLVBookmarksManager* m = BookmarksManager();
    ASSERT_EQ(m->BookmarkCount(), 2);
    // Both selected tracks are added as one batch, hence a single write.
    EXPECT_EQ(m->SaveCount(), 1);
    EXPECT_EQ(m->Bookmarks(1)->FileName(), U(b));
    EXPECT_EQ(m->Bookmarks(1)->Position(), 0);

    // A setting shared beyond this test, so it is put back right after the call that needs it.
    PlaylistTools().OpenBookmarksInSeparatePlaylist = true;
    TZOLVBookmark* radio = m->AddBookmarkFor(u"http://radio.example/live", u"Live Radio", 0);
    TZOLVBookmark* third = m->AddFile(U(c), 1);
    TVUXStringList open;
    open.Add(radio->FileName(), radio);
    open.Add(third->FileName(), third);
    // The last argument is the index in the list to play: 1 is c.wav, whose bookmark is at 1
    // second, while the radio entry at 0 is added without being played.
    TZOLVBookmarksHelper::OpenBookmarks(&open, true, 1);
    PlaylistTools().OpenBookmarksInSeparatePlaylist = false;
    TZOLVPlaylistStorage* target = PlaylistController()->GetActiveStorage();
    ASSERT_NE(target, list);
    EXPECT_EQ(target->GetName(), u"Bookmarks");
    ASSERT_EQ(target->GetItemsCount(), 2);
    // The item takes its title from the bookmark, not from the address.
    EXPECT_EQ(target->GetItem(0)->GetTitle(), u"Live Radio");
    ASSERT_TRUE(PumpUntil([&] { return Plays("c.wav"); }));
    EXPECT_GE(Player().GetPosition(), 1.0);
}

} // namespace
