// The track table, headless: the quick search and the column filters on a table of cases, the
// sums, the file lists of a drag (duplicates, virtual files, what our own drop targets allow),
// the marks a click sets and the cache of star bitmaps, the footer that drops every filter, and
// the album view's layout, heights and cover requests; pictures of star cells and album strips
// compared with the pixels they must have.

#include "tools/library/mediagrid/ZOLVMediaGridTable.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WinClipboard.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "tools/library/mediagrid/tests/GridTestSupport.h"

#include <algorithm>

// Each test here builds a fresh table through the fixture, loads rows into it, drives it by calls
// or injected mouse input, and reads back rows, rectangles, events or painted pixels. TrackTable
// supplies the table, loaded with kTracks, and a count of content changes. AlbumView adds to it a
// replacement for cover loading, which it installs through the function declared here before the
// table exists and takes out after the table's teardown. Layout is read only after Calculate, Pump
// or a paint, because the rectangles follow the table's state.
void MediaGridSetCoverRequests(TVUXTaskHandle (*get)(const UnicodeString&, IZOLVAlbumArtReceiver*),
                               void (*cancel)(TVUXTaskHandle));

namespace gridtest {
namespace {

// The expected results below are worked out from these rows, so a change here moves sums, ids and
// groups. The last number is the row's id, the one before it the mark. Rows 2 and 4 share a file
// name on purpose of the cases: a result by file can show /m/2.mp3 twice, while ids 2 and 4 tell
// the rows apart.
const std::vector<TTrack> kTracks = {
    {u"/m/1.mp3", u"Red Hot", u"Chili", u"Blood", 1000, 60000, 5, 1},
    {u"/m/2.mp3", u"Red", u"Hot Stuff", u"Sugar", 2000, 120000, 3, 2},
    {u"/m/3.mp3", u"Blue", u"Red Hot Mama", u"Sugar", 3000, 1000, 0, 3},
    {u"/m/2.mp3", u"Red", u"Hot Stuff (again)", u"Sugar", 4000, 500, 3, 4},
    {u"/m/4.flac", u"Green", u"Hotel", u"Blood", 5000, 250, 1, 5},
};

// Holds the table and the number of content notices. Tests compare the counter with a value they
// noted just before the step under test, not with an absolute number.
class TrackTable : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        table_ = MakeTable();
        // Hooked up before the load, so notices from the first load may already be in changes_
        // when a test body starts.
        table_->OnContentChanged = TNotifyEvent(this, &TrackTable::Counted);
        Load(table_, kTracks);
        Show();
    }
    void Counted(TObject*) { ++changes_; }
    TZOLVMediaGridTable* table_ = nullptr;
    int changes_ = 0;
};

// The cases run on one table in turn, so each search also has to replace the one before it. Words
// match inside longer ones: "hot" finds "Hotel" in row 5. "red hot" finds row 1 by its artist and
// row 3 by its title.
TEST_F(TrackTable, SearchWordsMustAllBeInOneFieldValue) {
    struct {
        const char16_t* search;
        std::vector<std::u16string> files;
    } const cases[] = {
        {u"", {u"/m/1.mp3", u"/m/2.mp3", u"/m/3.mp3", u"/m/2.mp3", u"/m/4.flac"}},
        {u"red hot", {u"/m/1.mp3", u"/m/3.mp3"}}, // "Red" artist + "Hot" title is no match
        {u"HOT red", {u"/m/1.mp3", u"/m/3.mp3"}}, // any order, any case
        {u"hot hot", {}},                         // each word needs its own occurrence
        {u"hot", {u"/m/1.mp3", u"/m/2.mp3", u"/m/3.mp3", u"/m/2.mp3", u"/m/4.flac"}},
        {u"sugar  blue", {}}, // album and artist: two fields
        {u"1000", {}},        // integers are not searched
        {u"stuff (again)", {u"/m/2.mp3"}},
    };
    for (const auto& c : cases) {
        table_->SetSearchText(c.search);
        // The failure message narrows the search text unit by unit, which is readable only while
        // the searches stay ASCII.
        EXPECT_EQ(Files(table_), c.files)
            << std::string(c.search, c.search + std::char_traits<char16_t>::length(c.search));
    }
}

// A search differing only in case is the same search: no notice is sent and the stored text keeps
// its first spelling, "red". One more letter makes it a new search with exactly one more notice.
TEST_F(TrackTable, SearchThatOnlyChangesCaseDoesNotRebuild) {
    table_->SetSearchText(u"red");
    const int after = changes_;
    table_->SetSearchText(u"RED");
    EXPECT_EQ(changes_, after);
    EXPECT_EQ(table_->SearchText(), u"red");
    table_->SetSearchText(u"redd");
    EXPECT_EQ(changes_, after + 1);
}

TEST_F(TrackTable, FilterHidesUncheckedValuesAndSurvivesAReload) {
    TZOLVMediaGridDataColumn* album = table_->DataSource()->Columns.Find(u"sAlbum");
    EXPECT_FALSE(table_->HasActiveFilter());
    // The checked state belongs to the column's value, not to a row, so unchecking one entry hides
    // ids 2, 3 and 4 together. The shown rows are read after the Rebuild that applies it.
    album->Values->FindOrAddText(u"Sugar")->SetChecked(false);
    table_->Rebuild();
    EXPECT_EQ(Files(table_), (std::vector<std::u16string>{u"/m/1.mp3", u"/m/4.flac"}));
    EXPECT_TRUE(table_->HasActiveFilter());
    // The same group loaded again: the unchecked value is still there, so is the filter.
    Load(table_, kTracks);
    // No Rebuild is called here: the load itself has to apply the value that stayed unchecked.
    EXPECT_EQ(Files(table_), (std::vector<std::u16string>{u"/m/1.mp3", u"/m/4.flac"}));
    // A search narrows the filtered rows further.
    table_->SetSearchText(u"hotel");
    // "hotel" is in the title of row 5 only, and its album Blood is still checked, so it passes
    // both the filter and the search.
    EXPECT_EQ(Files(table_), (std::vector<std::u16string>{u"/m/4.flac"}));
    // The footer's button: every value checked again, the search gone, one notice.
    int dropped = 0;
    struct TCount {
        int* n;
        void On(TObject*) { ++*n; }
    } count{&dropped};
    table_->OnFilterDropped = TNotifyEvent(&count, &TCount::On);
    // The button's handler is called directly, so this needs neither a layout nor mouse input.
    table_->FooterViewInfo()->ButtonClick(nullptr);
    // Both a column filter and a search are dropped by this click, yet the listener hears of it
    // once.
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(table_->GetCount(), 5);
    EXPECT_TRUE(table_->SearchText().empty());
    EXPECT_FALSE(table_->HasActiveFilter());
}

TEST_F(TrackTable, FooterTakesTheBottom32PixelsOnlyWhileSomethingNarrows) {
    TZOLVMediaGridTableFooterViewInfo* footer = table_->FooterViewInfo();
    table_->Calculate();
    EXPECT_TRUE(footer->Bounds.IsEmpty());
    // A copy taken while the footer is empty; the next Calculate changes the view's bounds, and
    // the difference is what the test measures.
    const TRect rows = table_->ViewInfo()->Bounds;
    table_->SetSearchText(u"red");
    table_->Calculate();
    ASSERT_FALSE(footer->Bounds.IsEmpty());
    EXPECT_EQ(footer->Bounds.Height(), 32);
    // The footer's height is taken from the rows' area, so the two must change by the same 32
    // pixels.
    EXPECT_EQ(table_->ViewInfo()->Bounds.Bottom, rows.Bottom - 32);
    // 4 left, 5 top, 4 right, 4 bottom, at most 170 wide, right-aligned.
    const TRect b = footer->Button()->Bounds;
    EXPECT_EQ(b.Right, footer->Bounds.Right - 4);
    // 170 is the upper limit, reached here because the table is wide enough for it plus the two
    // margins of 4. The height left for the button is 32 - 5 - 4 = 23.
    EXPECT_EQ(b.Width(), 170);
    EXPECT_EQ(b.Top, footer->Bounds.Top + 5);
    EXPECT_EQ(b.Bottom, footer->Bounds.Bottom - 4);
    EXPECT_EQ(footer->Button()->Caption, u"Remove All Filters");
}

TEST_F(TrackTable, SumsSummaryAndIdsFollowTheShownRows) {
    EXPECT_EQ(table_->SumColumn(u"iSize"), 15000);
    EXPECT_EQ(table_->SumColumn(u"ISIZE"), 15000) << "field names ignore case";
    EXPECT_EQ(table_->SumColumn(u"iDuration"), 181750);
    // An unknown field sums to 0 rather than failing.
    EXPECT_EQ(table_->SumColumn(u"iNothing"), 0);
    table_->SetSearchText(u"sugar");
    // Only the shown rows count: ids 2, 3 and 4 give 2000 + 3000 + 4000 = 9000.
    EXPECT_EQ(table_->SumColumn(u"iSize"), 9000);
    // With false the ids of the shown rows come back whether selected or not; true restricts them
    // to the selection.
    EXPECT_EQ(table_->GetIDs(false), (std::vector<Int64>{2, 3, 4}));
    // Only the row count at the front is compared; the rest of the text is left open.
    EXPECT_EQ(table_->SummaryText().substr(0, 4), u"3 / ");
}

// The file manager goes when the tests are done, before the process's statics.
struct TFileManagerEnvironment : ::testing::Environment {
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
};

TEST_F(TrackTable, GetFilesListsEachFileOnceAndResolvesVirtualFiles) {
    // The static's initializer runs once per process, so repeating the test does not register a
    // second environment. GoogleTest takes ownership of the object and calls its TearDown after
    // the last test.
    static const bool once = (::testing::AddGlobalTestEnvironment(new TFileManagerEnvironment), true);
    (void)once;
    TZOLVFileManager::CreateInstance(Core());
    // Ids 1 and 3 name the same file, id 2 names a part inside a container, and id 4 differs from
    // id 1 in case only. Four rows therefore give three names, in the order of their first
    // appearance.
    Load(table_, {{u"/m/2.mp3", u"a", u"b", u"c", 1, 1, 0, 1},
                  {u"/m/album.cue:3", u"a", u"b", u"c", 1, 1, 0, 2},
                  {u"/m/2.mp3", u"a", u"b", u"c", 1, 1, 0, 3},
                  {u"/m/2.MP3", u"a", u"b", u"c", 1, 1, 0, 4}});
    const auto list = [](const std::unique_ptr<TVUXStringList>& l) {
        std::vector<std::u16string> v;
        for (Integer i = 0; i < l->Count(); ++i)
            v.push_back(l->GetString(i));
        return v;
    };
    // The first argument limits the list to selected rows, the second replaces a virtual name by
    // the real file that holds it.
    EXPECT_EQ(list(table_->GetFiles(false, false)),
              (std::vector<std::u16string>{u"/m/2.mp3", u"/m/album.cue:3", u"/m/2.MP3"}))
        << "names are case-sensitive: /m/2.MP3 is another file";
    const std::vector<std::u16string> real = list(table_->GetFiles(false, true));
    ASSERT_EQ(real.size(), 3u);
    EXPECT_EQ(real[1], u"/m/album.cue") << "the container, not its part";
    // Selected only.
    table_->Select(table_->Row(1), true);
    EXPECT_EQ(list(table_->GetFiles(true, false)), (std::vector<std::u16string>{u"/m/album.cue:3"}));

    // A drag: our own drop target writes "1" and gets the addresses; any other answer, real files.
    TZOLVMediaGridTableViewDragHelper* drag = table_->TableDragHelper();
    ASSERT_NE(drag, nullptr);
    // Starts the drag while row 1, the virtual file, is the only selected row; the lists below
    // therefore hold one name.
    drag->DropSourceBegin();
    const auto dragged = [&]() {
        std::unique_ptr<TVUXStringList> files(rtl::New<TVUXStringList>());
        drag->DropSourceGetFiles(files.get());
        return list(files);
    };
    // Before a target has answered, the drag offers the real file, which is what a foreign target
    // can open.
    EXPECT_EQ(dragged(), (std::vector<std::u16string>{u"/m/album.cue"}));
    const auto answer = [&](const std::u16string& text) {
        // The block has room for the terminating null, which the copy below writes too. A movable
        // block has no usable address until it is locked, hence the lock and unlock around the
        // copy.
        HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char16_t*>(GlobalLock(m)));
        GlobalUnlock(m);
        const bool taken =
            drag->DropSourceSetData(TZOLVMediaGridTableViewDragHelper::AllowVirtualFilesFormat(), m);
        // The block stays the caller's and is freed once the call returns.
        GlobalFree(m);
        return taken;
    };
    EXPECT_TRUE(answer(u"1"));
    EXPECT_EQ(dragged(), (std::vector<std::u16string>{u"/m/album.cue:3"}));
    // The return value says that the format was recognised, not that virtual files are allowed.
    // "yes" is taken as an answer and switches the drag back from addresses to real files.
    EXPECT_TRUE(answer(u"yes"));
    EXPECT_EQ(dragged(), (std::vector<std::u16string>{u"/m/album.cue"}));
    EXPECT_FALSE(drag->DropSourceSetData(u"text/plain", nullptr));
}

TEST_F(TrackTable, FindSelectAndRestoreSelectionUseExactNamesAndIds) {
    TZOLVMediaGridTableRow* row = nullptr;
    // Differs from the name of row 1 by case only, and must not find it.
    EXPECT_FALSE(table_->FindRow(u"/M/1.MP3", row));
    ASSERT_TRUE(table_->FindRow(u"/m/3.mp3", row));
    EXPECT_EQ(row->DataRow->ID, 3);
    EXPECT_TRUE(table_->SelectFile(u"/m/4.flac"));
    EXPECT_EQ(table_->FocusedFileName(), u"/m/4.flac");
    // Adds row 0 to the selection that SelectFile began, so ids 5 and 1 are now selected.
    table_->Select(table_->Row(0), true);
    std::unique_ptr<std::vector<Int64>> state;
    table_->SaveSelection(state);
    Load(table_, kTracks);
    // The load has replaced the rows, so the selection can come back only through the saved ids.
    // The state is passed by reference and is used up: the pointer is null afterwards.
    table_->RestoreSelection(state);
    EXPECT_EQ(state, nullptr);
    // The ids come in row order, not in the order of selection, in which 5 was first.
    EXPECT_EQ(table_->GetIDs(true), (std::vector<Int64>{1, 5}));
}

TEST_F(TrackTable, DeleteSelectedRemovesTheRowsFromTheDataToo) {
    table_->Select(table_->Row(1), true);
    table_->Select(table_->Row(3), true);
    const int before = changes_;
    table_->DeleteSelected();
    EXPECT_EQ(Files(table_), (std::vector<std::u16string>{u"/m/1.mp3", u"/m/3.mp3", u"/m/4.flac"}));
    EXPECT_EQ(table_->DataSource()->Rows.size(), 3u);
    // Two rows are deleted together with a single notice.
    EXPECT_EQ(changes_, before + 1);
    // A rebuild makes the shown rows from the data again; rows removed from the view alone would
    // return here.
    table_->Rebuild();
    EXPECT_EQ(table_->GetCount(), 3);
}

TEST_F(TrackTable, IntegerColumnsSortByValue) {
    TVUXListViewColumn* size = table_->FindTableColumn(u"iSize");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->SortType(), vlstInteger);
    // The inverse direction puts the largest size first: 5000 is id 5 and 1000 is id 1.
    size->SortingChanged(lvsdAlphabeticInverse, TShiftState());
    table_->Sort();
    std::vector<Int64> ids;
    for (Integer i = 0; i < table_->GetCount(); ++i)
        ids.push_back(table_->Row(i)->DataRow->ID);
    EXPECT_EQ(ids, (std::vector<Int64>{5, 4, 3, 2, 1}));
}

// The mark is x * 5.4 / width, rounded with halves to the even number and kept within 0 to 5. The
// factor 5.4 instead of 5 keeps the last star within reach: at width 84, x = 83 gives 5.34, so 5.
// A negative x gives 0, and a width of 0 gives 0 instead of a division.
TEST(MediaGridMark, ClickPositionGivesTheMark) {
    struct {
        Integer x, width, mark;
    } const cases[] = {
        {0, 84, 0},  {-5, 84, 0}, {84, 84, 5}, {83, 84, 5}, {7, 84, 0}, // 0.45
        {8, 84, 1},                                                     // 0.51
        {35, 84, 2},                                                    // 2.25
        {39, 84, 3},                                                    // 2.507
        {25, 54, 2},                                                    // 2.5: halves to even
        {35, 54, 4},                                                    // 3.5: halves to even
        {45, 54, 4},                                                    // 4.5: halves to even
        {50, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaGridMarkAtPosition(c.x, c.width), c.mark) << c.x << " of " << c.width;
}

TEST_F(TrackTable, ClickOnTheFocusedRowsMarkCellReportsTheMark) {
    std::vector<Integer> marks;
    struct TMarks {
        std::vector<Integer>* marks;
        void On(TObject*, TZOLVMediaGridTableRow*, Integer mark) { marks->push_back(mark); }
    } sink{&marks};
    table_->OnSetMark = TZOLVMediaGridSetMarkEvent(&sink, &TMarks::On);
    TVUXListViewColumnViewInfo* part = nullptr;
    ASSERT_TRUE(
        table_->ColumnsViewInfo()->FindColumnViewInfo(table_->FindTableColumn(u"iMark")->Index(), part));
    // Row 1 is at first not focused; the clicks below all land at the middle of its height.
    const TRect rowRect = table_->Row(1)->GetContentBounds();
    const Integer y = (rowRect.Top + rowRect.Bottom) / 2;
    table_->SetFocus();
    Pump();
    // The press focuses the row, so its release already sets a mark: round(30 * 5.4 / 84) = 2.
    Click(table_, part->Bounds.Left + 30, y);
    Click(table_, part->Bounds.Left, y);
    Click(table_, part->Bounds.Right - 1, y);
    // With a cell 84 wide, offsets 30, 0 and 83 give 1.93, 0 and 5.34, which round to 2, 0 and 5.
    EXPECT_EQ(marks, (std::vector<Integer>{2, 0, 5}));
    // A release over another row's mark cell is a selection click only.
    const TRect other = table_->Row(3)->GetContentBounds();
    // The press goes down on row 3 and the release comes on row 1, both inside the mark column, so
    // only the change of row keeps a mark from being set. Pump runs after the press so that it is
    // handled before the pointer moves.
    MoveTo(table_, part->Bounds.Left + 30, (other.Top + other.Bottom) / 2);
    backend_->InjectButton(win::MouseButton::Left, true);
    Pump();
    MoveTo(table_, part->Bounds.Left + 30, y);
    backend_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(marks.size(), 3u);
}

TEST_F(TrackTable, TheTwentyFirstMarkBitmapEvictsTheOldest) {
    TZOLVMediaGridTablePainter* painter = table_->TablePainter();
    ASSERT_NE(painter, nullptr);
    // Colour and mark together form the key. i / 6 and i % 6 walk through 21 different pairs, six
    // marks to a colour, ending with colour 3 and mark 2; the 21st exceeds the 20 places.
    for (Integer i = 0; i < 21; ++i)
        painter->GetMarkBitmap(TColor(0x100000 + i / 6), i % 6);
    EXPECT_EQ(painter->MarksCacheCount(), 20);
    EXPECT_EQ(painter->MarksCacheItem(0)->Mark, 1) << "(colour 0, mark 0) went first";
    // A hit does not add.
    TZOLVMediaGridTableMarkCache* hit = painter->GetMarkBitmap(TColor(0x100003), 2);
    EXPECT_EQ(painter->MarksCacheCount(), 20);
    EXPECT_EQ(hit->Mark, 2);
    EXPECT_EQ(hit->Width(), 5 * painter->Stars()->GetFrameWidth());
}

TEST_F(TrackTable, StarCellsShowFullStarsUpToTheMarkOnTheBackground) {
    TZOLVMediaGridTablePainter* painter = table_->TablePainter();
    ASSERT_EQ(painter->Stars()->GetFrameWidth(), 16) << "the star strip resource";
    DibSurface s(100, 20, 0x00FF00);
    // The colour value holds blue in its high byte, so 0x402010 is red 0x10, green 0x20, blue
    // 0x40, as the background check below expects. The surface starts out green to show up
    // anything painted outside the stars.
    painter->DrawMark(s.dc(), TRect(10, 0, 90, 20), TColor(0x402010), 3);
    // Five 16-pixel stars centred in 80 pixels: from x = 10 to 90; centres at 18 + 16 i, row 10.
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t centre = s.At(18 + 16 * i, 10);
        if (i < 3)
            EXPECT_EQ(centre, RGB(0xF5, 0xB4, 0x1C)) << "full star " << i;
        else
            EXPECT_EQ(centre, RGB(0xE8, 0xE8, 0xE8)) << "empty star " << i;
    }
    EXPECT_EQ(s.At(11, 3), RGB(0x10, 0x20, 0x40)) << "the row's background behind the stars";
    EXPECT_EQ(s.At(5, 10), RGB(0, 0xFF, 0)) << "nothing outside the stars' bitmap";

    // The table paints a mark column's cells so: the row of mark 5 has five full stars.
    TVUXListViewColumnViewInfo* part = nullptr;
    ASSERT_TRUE(
        table_->ColumnsViewInfo()->FindColumnViewInfo(table_->FindTableColumn(u"iMark")->Index(), part));
    DibSurface t(table_->Width(), table_->Height(), 0);
    table_->PaintTo(t.dc(), 0, 0);
    // Runs of full-star gold across the cell's middle rows: one per full star.
    const auto goldRuns = [&](Integer row) {
        const TRect r = table_->Row(row)->GetContentBounds();
        int best = 0;
        for (Integer y = (r.Top + r.Bottom) / 2 - 2; y <= (r.Top + r.Bottom) / 2 + 2; ++y) {
            int runs = 0;
            bool in = false;
            for (Integer x = part->Bounds.Left; x < part->Bounds.Right; ++x) {
                const bool gold = t.At(x, y) == RGB(0xF5, 0xB4, 0x1C);
                runs += gold && !in;
                in = gold;
            }
            best = std::max(best, runs);
        }
        return best;
    };
    EXPECT_EQ(goldRuns(0), 5);
    EXPECT_EQ(goldRuns(1), 3);
    EXPECT_EQ(goldRuns(2), 0);
}

// --- Album view -----------------------------------------------------------------------------------

struct TCoverRequests {
    // Static because the replacement consists of plain function pointers, which carry no object.
    // The lists outlive a test, so AlbumView::SetUp empties them.
    static inline std::vector<std::u16string> asked;
    static inline std::vector<TVUXTaskHandle> cancelled;
    static inline IZOLVAlbumArtReceiver* receiver = nullptr;
    static TVUXTaskHandle Get(const UnicodeString& file, IZOLVAlbumArtReceiver* r) {
        asked.push_back(file);
        receiver = r;
        // The handle is the number of requests so far, so it starts at 1 and cannot be 0, the
        // value that stands for no pending request.
        return TVUXTaskHandle(asked.size());
    }
    static void Cancel(TVUXTaskHandle h) { cancelled.push_back(h); }
};

// Adds recorded cover requests to the table tests. Grouping stays off until a test calls
// Configure.
class AlbumView : public TrackTable {
protected:
    void SetUp() override {
        TCoverRequests::asked.clear();
        TCoverRequests::cancelled.clear();
        // Must come before the base SetUp, which shows the table: a paint from then on has to
        // reach the recording functions.
        MediaGridSetCoverRequests(&TCoverRequests::Get, &TCoverRequests::Cancel);
        TrackTable::SetUp();
        view_ = table_->AlbumViewInfo();
    }
    void TearDown() override {
        // The table's teardown runs first, while the recording functions are still in place, so
        // that a cancel sent during it is still recorded.
        TrackTable::TearDown();
        MediaGridSetCoverRequests(nullptr, nullptr);
    }
    // Groups by album and gives the strip three lines, which tests address by index: 0 is the
    // artist, 1 the album, 2 the title. The grouping column is needed, since album view without
    // one stays inactive.
    void Configure() {
        view_->AddGroupColumn(table_->FindTableColumn(u"sAlbum"));
        for (const char16_t* line : {u"sArtist", u"sAlbum", u"sTitle"})
            view_->AddLine(table_->FindTableColumn(line));
        table_->SetAlbumView(true);
        Pump();
    }
    TZOLVMediaGridTableViewGroupInfo* Group(Integer i) {
        // Gives null when the item is missing or is not an album group.
        return dynamic_cast<TZOLVMediaGridTableViewGroupInfo*>(table_->GroupList()->GetItem(i));
    }
    TZOLVMediaGridTableAlbumView* view_ = nullptr;
};

TEST_F(AlbumView, WithoutGroupingColumnsTheTableIsNotGrouped) {
    table_->SetAlbumView(true);
    Pump();
    // Turning the album view on is not enough: without a grouping column there is no strip, no
    // header height and no shift of the columns.
    EXPECT_FALSE(view_->IsActive());
    EXPECT_TRUE(view_->Strip().IsEmpty());
    EXPECT_EQ(table_->Row(0)->GetHeaderHeight(), 0);
    EXPECT_EQ(table_->ColumnsViewInfo()->Bounds.Left, 2) << "the header starts at the border";
}

TEST_F(AlbumView, StripCoverLinesAndFooterHeights) {
    Configure();
    ASSERT_TRUE(view_->IsActive());
    const TRect strip = view_->Strip();
    EXPECT_EQ(strip.Width(), 130);
    EXPECT_EQ(table_->ColumnsViewInfo()->Bounds.Left, strip.Right);
    const TRect cover = view_->CoverRect();
    // The margins of 4 and 5 leave 130 - 4 - 5 = 121 pixels of width, equal to the height, so the
    // cover is square.
    EXPECT_EQ(cover, TRect(strip.Left + 4, strip.Top + 4, strip.Right - 5, strip.Top + 4 + 121));
    ASSERT_EQ(view_->LineCount(), 3);
    const Integer lineHeight = view_->Line(0).Bounds.Height();
    EXPECT_EQ(view_->Line(0).Bounds.Top, cover.Bottom + 5);
    EXPECT_EQ(view_->Line(2).Bounds.Top, cover.Bottom + 5 + 2 * lineHeight);
    // One empty line is kept below the last one. The content is thus 4 + 121 + 5 = 130 pixels plus
    // four line heights.
    EXPECT_EQ(view_->ContentHeight(), view_->Line(2).Bounds.Bottom + lineHeight - strip.Top);

    // Groups in key order: "\Blood" (rows 1, 5) and "\Sugar" (rows 2, 3, 4); no header lines.
    ASSERT_EQ(table_->GroupList()->Count(), 2);
    TZOLVMediaGridTableViewGroupInfo* blood = Group(0);
    ASSERT_NE(blood, nullptr);
    EXPECT_EQ(blood->Caption(), u"\\Blood");
    EXPECT_EQ(blood->FirstItem->GetHeaderHeight(), 0);
    const Integer item = table_->OptionsContent()->ItemHeight();
    // Two rows: the footer fills up to the cover and its lines.
    EXPECT_EQ(blood->LastItem->GetFooterHeight(), view_->ContentHeight() - item);
    EXPECT_EQ(blood->BlockBounds().Height(), view_->ContentHeight() + item);
    EXPECT_EQ(blood->FirstItem->GetFooterHeight(), 0);

    // A one-row album gets a footer for the whole cover and its lines; a long one, one row.
    Load(table_, {{u"/a/1", u"x", u"t", u"Single", 1, 1, 0, 1}});
    // By the same sum one row needs a footer of the full content height. The group is fetched anew
    // after the load instead of reusing the earlier pointer.
    EXPECT_EQ(Group(0)->LastItem->GetFooterHeight(), view_->ContentHeight());
    std::vector<TTrack> many;
    for (int i = 0; i < 20; ++i)
        many.push_back({u"/a/long", u"x", u"t", u"Long", 1, 1, 0, i});
    Load(table_, many);
    // Twenty rows are already higher than the strip's content, so the footer falls to its minimum
    // of one row.
    EXPECT_EQ(Group(0)->LastItem->GetFooterHeight(), item);
}

TEST_F(AlbumView, CoversAreAskedOneAtATimeAndAFileWithoutOneIsNotAskedAgain) {
    Configure();
    DibSurface s(table_->Width(), table_->Height(), 0);
    // Painting is what starts a request. Two groups are visible to it, but only the first one's
    // file is asked for while that request is open.
    table_->PaintTo(s.dc(), 0, 0);
    ASSERT_EQ(TCoverRequests::asked, (std::vector<std::u16string>{u"/m/1.mp3"})) << "one request at a time";
    EXPECT_EQ(view_->RequestingGroup(), Group(0));
    // No cover: the group keeps the no-cover image; the next group is asked on the next paint.
    view_->Receive(nullptr, nullptr);
    EXPECT_EQ(view_->PendingRequest(), TVUXTaskHandle(0));
    EXPECT_EQ(Group(0)->Cover.Get(), view_->NoCover());
    table_->PaintTo(s.dc(), 0, 0);
    EXPECT_EQ(TCoverRequests::asked, (std::vector<std::u16string>{u"/m/1.mp3", u"/m/2.mp3"}));
    // A cover arrives: a 10 x 20 red picture fills the square (scaled by the larger factor).
    TVUXBitmap red(10, 20, pf24bit);
    acFillRect(red.Canvas(), red.GetClientRect(), TColor(0x0000FF));
    ComPtr<IZOLVImage> image(new TZOLVImageAdapter(red));
    view_->Receive(image.Get(), nullptr);
    EXPECT_EQ(Group(1)->Cover.Get(), image.Get());
    table_->PaintTo(s.dc(), 0, 0);
    EXPECT_EQ(TCoverRequests::asked.size(), 2u) << "both groups known: no more requests";
    // The strip: Sugar's cover block, its first row's artist line.
    const TRect block = Group(1)->FirstItem->GetBounds();
    const TRect cover = view_->CoverRect();
    // CoverRect is laid out as if the album began at the top of the strip; the distance from there
    // to the group's first row moves it to this album.
    const Integer top = block.Top - view_->Strip().Top;
    EXPECT_EQ(s.At((cover.Left + cover.Right) / 2, top + (cover.Top + cover.Bottom) / 2), RGB(0xFF, 0, 0));
    EXPECT_EQ(s.At(cover.Left + 3, top + cover.Top + 3), RGB(0xFF, 0, 0)) << "the cover fills the square";
    // A content change cancels a pending request.
    Load(table_, kTracks);
    table_->PaintTo(s.dc(), 0, 0);
    ASSERT_NE(view_->PendingRequest(), TVUXTaskHandle(0));
    const TVUXTaskHandle pending = view_->PendingRequest();
    table_->SetSearchText(u"blood");
    // Looks the handle up in the list instead of comparing the whole list, since other cancels may
    // have been recorded earlier.
    EXPECT_NE(std::find(TCoverRequests::cancelled.begin(), TCoverRequests::cancelled.end(), pending),
              TCoverRequests::cancelled.end());
}

TEST_F(AlbumView, LinesAreLinksToTheGroupsFirstRow) {
    Configure();
    std::vector<std::pair<Int64, std::u16string>> links;
    struct TLinks {
        std::vector<std::pair<Int64, std::u16string>>* links;
        void On(TObject*, TZOLVMediaGridTableRow* row, TZOLVMediaGridTableColumn* column) {
            links->push_back({row->DataRow->ID, column->DataColumn->FieldName});
        }
    } sink{&links};
    table_->OnColumnLinkClick = TZOLVMediaGridColumnLinkClickEvent(&sink, &TLinks::On);
    const TRect block = Group(0)->FirstItem->GetBounds();
    // Line and cover rectangles are relative to an album at the strip's top, so clicks need the
    // group's offset added.
    const Integer shift = block.Top - view_->Strip().Top;
    for (Integer i : {0, 2}) {
        const TRect line = view_->Line(i).Bounds;
        Click(table_, line.Left + 5, shift + (line.Top + line.Bottom) / 2);
    }
    Click(table_, view_->CoverRect().Left + 5, shift + view_->CoverRect().Top + 5); // the cover: no link
    // Both links name id 1, the first row of Blood, with the field of the line clicked; the click
    // on the cover adds nothing.
    EXPECT_EQ(links, (std::vector<std::pair<Int64, std::u16string>>{{1, u"sArtist"}, {1, u"sTitle"}}));
    const TRect line = view_->Line(1).Bounds;
    // The cursor follows the same areas as the clicks: a hand over a line, the default over the
    // cover.
    EXPECT_EQ(view_->CalculateCursor(line.Left + 5, shift + line.Top + 2), crHandPoint);
    EXPECT_EQ(view_->CalculateCursor(view_->CoverRect().Left + 5, shift + 10), crDefault);
}

} // namespace
} // namespace gridtest
