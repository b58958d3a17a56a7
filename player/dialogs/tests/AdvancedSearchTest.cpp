// The advanced search: the word matching on a table of cases; the window headless with injected
// keys over playlists of records (a lazy playlist file loaded for the search, the results sorted
// and the first one selected, Up and Down clamped, a second search replacing the first, rows of
// deleted entries ignored); and 100,000 entries in several playlists matched on the search thread
// (also under ThreadSanitizer) with the rows made on the main thread.

#include "player/dialogs/ZOLVAdvancedSearch.h"

#include "player/dialogs/tests/DialogsTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <atomic>

using namespace dialogstest;

namespace {

TEST(AdvancedSearchMatching, EveryWordInOneOfTheChosenFields) {
    using T = TVUXSearchThread::TEntryTexts;
    const T song{nullptr, u"Greatest Hits", u"The Band", u"/music/live/01.mp3", u"Rock", u"Live at Home"};
    const Integer all =
        zolvSearchTitle | zolvSearchArtist | zolvSearchAlbum | zolvSearchGenre | zolvSearchFile;
    const struct {
        const char16_t* text;
        Integer flags;
        bool match;
    } cases[] = {
        {u"home LIVE", all, true},              // both words, other order, other case
        {u"live rock", all, false},             // in two different fields
        {u"live live", zolvSearchTitle, false}, // a word given twice must occur twice
        {u"music mp3", zolvSearchFile, true},
        {u"hits", zolvSearchTitle, false},
        {u"hits", zolvSearchAlbum, true},
        {u"rock", all & ~zolvSearchGenre, false},
        {u"band", 0, false}, // no field chosen: nothing matches
        {u"", 0, false},
        {u"", zolvSearchTitle, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVUXSearchThread::Matches(TVUXStringMask(c.text), c.flags, song), c.match)
            << S(c.text) << " " << c.flags;
}

class AdvancedSearchTest : public DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        TZOLV3SearchForm::LastSearchText().clear();
    }
    void TearDown() override {
        if (AdvancedSearch()) AdvancedSearch()->Close();
        Pump();
        EXPECT_EQ(AdvancedSearch(), nullptr);
        TZOLV3SearchForm::LastSearchText().clear(); // kept for the program's run, not the next test
        DialogsFixture::TearDown();
    }
    TZOLV3SearchForm* Open() {
        TZOLV3SearchForm* f = ShowAdvancedSearch();
        f->SetBounds(40, 40, 520, 560);
        f->CB6->SetChecked(false); // searches start by Enter or the button
        Pump();
        return f;
    }
    bool Search(TZOLV3SearchForm* f, const UnicodeString& text) {
        f->SearchField->SetText(text);
        f->StartSearch();
        return PumpUntil([&] { return !f->Searching(); }, 120000);
    }
};

TEST_F(AdvancedSearchTest, ResultsComeSortedWithTheFirstSelectedAndTheArrowsStayInside) {
    Records(u"one", 6);
    Records(u"two", 4, u"Track ");
    TZOLV3SearchForm* f = Open();
    ASSERT_EQ(f->cbPlaylists->Count(), 3);
    EXPECT_EQ(f->cbPlaylists->Items()->Strings(0), u"All playlists");

    ASSERT_TRUE(Search(f, u"artist 1"));
    ASSERT_EQ(f->Table->GetCount(), 5);
    EXPECT_EQ(Column(f->Table, 0),
              (std::vector<UnicodeString>{u"Artist 1 - Song 1", u"Artist 1 - Song 3", u"Artist 1 - Song 5",
                                          u"Artist 1 - Track 1", u"Artist 1 - Track 3"}));
    EXPECT_EQ(Column(f->Table, 1)[3], u"two");
    EXPECT_EQ(f->Table->ItemIndex(), 0);
    EXPECT_TRUE(f->Table->Items()->GetItem(0)->GetSelected());

    f->SearchField->SetFocus();
    Pump();
    Key(VK_UP);
    EXPECT_EQ(f->Table->ItemIndex(), 0);
    for (int i = 0; i < 6; ++i)
        Key(VK_DOWN);
    EXPECT_EQ(f->Table->ItemIndex(), 4);
    EXPECT_EQ(f->SelectedEntries().size(), 1u);

    // One playlist chosen; Enter in the field searches.
    f->cbPlaylists->SetItemIndex(2);
    f->SearchField->SetText(u"track");
    Key(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !f->Searching(); }));
    EXPECT_EQ(f->Table->GetCount(), 4);
    // The queue column follows the queue.
    PlaylistController()->Queue()->Add(f->Row(2)->Entry());
    EXPECT_EQ(f->Row(2)->GetString(2), u"1");
    EXPECT_EQ(f->Row(1)->GetString(2), u"");
}

TEST_F(AdvancedSearchTest, ALazyPlaylistIsLoadedAndASecondSearchReplacesTheFirst) {
    TZOLVPlaylistStorage* saved = Records(u"saved", 3, u"Saved ");
    const fs::path file = dir / "saved.zolvpl";
    ASSERT_TRUE(saved->ExportToFile(U(file)));
    PlaylistController()->CloseStorage(saved, cmRemove);
    TZOLVPlaylistStorage* lazy = PlaylistController()->AddStorageFromFile(U(file), false);
    ASSERT_NE(lazy, nullptr);
    ASSERT_FALSE(lazy->GetContentLoaded());
    Records(u"other", 3);

    TZOLV3SearchForm* f = Open();
    f->SearchField->SetText(u"song");
    f->StartSearch();
    ASSERT_TRUE(Search(f, u"saved"));
    EXPECT_TRUE(lazy->GetContentLoaded());
    EXPECT_EQ(Column(f->Table, 0), (std::vector<UnicodeString>{u"Artist 0 - Saved 0", u"Artist 0 - Saved 2",
                                                               u"Artist 1 - Saved 1"}));
}

TEST_F(AdvancedSearchTest, RowsOfEntriesDeletedElsewhereAreIgnored) {
    TZOLVPlaylistStorage* list = Records(u"list", 4);
    TZOLV3SearchForm* f = Open();
    ASSERT_TRUE(Search(f, u"song"));
    ASSERT_EQ(f->Table->GetCount(), 4);
    f->Table->SelectAll();
    TZOLVPlaylistItem* gone = f->Row(1)->Entry();
    list->DeleteItem(gone);
    EXPECT_EQ(f->Row(1)->ValidEntry(), nullptr);
    f->QueueSelected();
    EXPECT_EQ(PlaylistController()->Queue()->GetItemCount(), 3);
    f->Table->SetFocusedItem(1, false);
    f->PlaySelected();
    EXPECT_FALSE(Player().GetLoaderActive() || Player().GetHasAudioStream());
    f->DeleteSelected(false);
    EXPECT_EQ(f->Table->GetCount(), 0);
    EXPECT_EQ(list->GetItemsCount(), 0);
}

TEST_F(AdvancedSearchTest, AHundredThousandEntriesAreSearchedOnTheThreadAndShownOnTheMainThread) {
    constexpr Integer kPlaylists = 4, kEach = 25000;
    for (Integer p = 0; p < kPlaylists; ++p) {
        TZOLVPlaylistStorage* list = PlaylistController()->AddStorage(u"big " + IntToStr(p), false);
        list->ContentLock();
        for (Integer i = 0; i < kEach; ++i) {
            TNUQFileInfo info;
            info.SetTitle(u"Title " + IntToStr(i));
            info.SetArtist(i % 100 == 7 ? u"Needle Band" : u"Hay Band");
            list->InternalAddItem(u"/big/" + IntToStr(p) + u"/" + IntToStr(i) + u".mp3", &info, -1);
        }
        list->ContentUnlock();
    }
    TZOLV3SearchForm* f = Open();
    // Where the rows are selected, which the results do once made.
    struct Probe {
        std::atomic<int> calls{0}, offMainThread{0};
        void Seen(TObject*, TVUXListViewItem*) {
            ++calls;
            if (GetCurrentThreadId() != MainThreadID) ++offMainThread;
        }
    } probe;
    f->Table->OnSelectItem = TVUXListViewSelectItemEvent(&probe, &Probe::Seen);
    ASSERT_TRUE(Search(f, u"needle"));
    EXPECT_EQ(f->Table->GetCount(), kPlaylists * kEach / 100);
    EXPECT_GT(probe.calls.load(), 0);
    EXPECT_EQ(probe.offMainThread.load(), 0);
    f->Table->OnSelectItem = nullptr;
    for (Integer i = 0; i < f->Table->GetCount(); i += 97)
        EXPECT_EQ(f->Row(i)->Entry()->GetArtist(), u"Needle Band");
}

} // namespace

// The windows measure text, which starts fontconfig on a thread of pango's own; their handing
// over of fontconfig's data is not instrumented, so ThreadSanitizer cannot see its order.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\n";
}
