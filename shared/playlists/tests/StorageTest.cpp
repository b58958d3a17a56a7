#include "PlaylistTestSupport.h"

#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <tuple>

using namespace plstest;

namespace {

// The controller as a playlist sees it: a storage folder and a record of the owner calls.
class Container : public TNoRefCountObject, public IZOLVPlaylistStorageContainer {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistStorageContainer, IZOLVPlaylistStorageEventsHandler)
public:
    UnicodeString folder;
    std::vector<TObject*> started;
    std::vector<TZOLVPlaylistItem*> queued;
    bool restart = false;
    Integer playingDeleted = 0;

    void DoAddInQueue(TVUXList* entries) override {
        // The list holds untyped pointers, so the entries are copied out with their real type for
        // later comparison.
        for (Integer i = 0; i < entries->Count(); ++i)
            queued.push_back(static_cast<TZOLVPlaylistItem*>(entries->Get(i)));
    }
    bool DoDelete(TZOLVPlaylistStorage*, TVUXStringList*, bool) override { return true; }
    void DoDeleteAll(TZOLVPlaylistStorage*) override {}
    void DoDeleteItem(TZOLVPlaylistItem*) override {}
    void DoDeletePlayingItem(bool, TZOLVPlaylistItem*, bool& r) override {
        ++playingDeleted;
        // This is the owner's answer: with true the playlist asks for playback again through
        // DoStartPlayback, passing itself.
        r = restart;
    }
    void DoStartPlayback(TObject* object) override { started.push_back(object); }
    bool FindStorageByID(const UnicodeString&, TZOLVPlaylistStorage*&) override { return false; }
    Integer GetIndex(TZOLVPlaylistStorage*) override { return 0; }
    // Tests change the folder between saves to make one fail and the next one succeed.
    void GetStoragePath(UnicodeString& f) override { f = folder; }
    void SetIndex(TZOLVPlaylistStorage*, Integer) override {}
};

class PlaylistStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlaylistCommonSettingsFree();
        // Added names mostly point to files that don't exist; without this a scan would start by
        // itself and mark them while a test is running.
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        dir = zolv::testing::MakeTempDir("storage");
        // The final slash is needed because the tests compare file names as folder plus name.
        container.folder = U(dir / "profile" / "playlists") + u"/";
        WideMakePath(container.folder);
        playlist = std::make_unique<TZOLVPlaylistStorage>(&container);
        playlist->Initialize(u"Test", u"");
        // Registered after Initialize, so notices sent while the playlist is set up aren't
        // recorded.
        playlist->ListenerAdd(&listener);
    }
    void TearDown() override {
        // The playlist goes before the global settings, which it follows, and while the container
        // and listener still exist.
        playlist.reset();
        PlaylistCommonSettingsFree();
    }
    static UnicodeString Name(int i) { return u"/m/" + IntToStr(i) + u".mp3"; }
    // An index of -1 appends, -2 picks random places, and an index beyond the end also appends.
    void AddFiles(TZOLVPlaylistStorage* p, const std::vector<UnicodeString>& names, Integer index = -1,
                  TZOLVPlaylistStorageAddingOptions options = 0) {
        TVUXStringList files;
        for (const auto& n : names)
            files.Add(n);
        ASSERT_TRUE(p->AddNoExpand(&files, options, index));
    }
    // The upper bound is left out: AddRange(0, 3) adds 0.mp3, 1.mp3 and 2.mp3.
    void AddRange(int from, int to) {
        std::vector<UnicodeString> names;
        for (int i = from; i < to; ++i)
            names.push_back(Name(i));
        AddFiles(playlist.get(), names);
    }
    std::vector<UnicodeString> Names() const {
        std::vector<UnicodeString> r;
        for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
            r.push_back(playlist->GetItem(i)->GetFileName());
        return r;
    }
    // Entries in playback order from the start of the order.
    std::vector<TZOLVPlaylistItem*> OrderFrom(Integer cursor) const {
        std::vector<TZOLVPlaylistItem*> r;
        // Each step asks for the entry after the given playback index, so the entry at the cursor
        // itself is not in the result and -1 gives the whole order. A null result ends the walk.
        for (auto* e = playlist->Items()->GetNextInPlaybackQueue(cursor); e;
             e = playlist->Items()->GetNextInPlaybackQueue(e->GetPlaybackIndex()))
            r.push_back(e);
        return r;
    }
    void GroupByAlbum(bool merge) {
        // The playlist has to stop following the global grouping first, or its own merge bit and
        // template below would have no effect.
        playlist->Settings()->SetSetting(psbFollowGlobalGrouping, false);
        playlist->Settings()->SetSetting(psbMergeGroups, merge);
        playlist->Settings()->SetGroupFormatLine(u"%A");
    }

    std::filesystem::path dir;
    Container container;
    StorageListener listener;
    // Declared last so that it is also destroyed before the container and the listener it points
    // to.
    std::unique_ptr<TZOLVPlaylistStorage> playlist;
};

TEST_F(PlaylistStorageTest, AHundredChangesInsideALockMakeOneNotice) {
    AddRange(0, 100);
    listener.notices.clear();
    playlist->ContentLock();
    for (Integer i = 0; i < 100; ++i) {
        playlist->GetItem(i)->SetSelected(true);
        // One switch change among a hundred selections is enough for its flag to appear in the
        // joined mask.
        if (i == 50) playlist->GetItem(i)->ToggleSwitch();
    }
    // This inner lock ends while the content lock is still held, so its unlock must not send
    // anything; the read-only change waits for the outer unlock.
    playlist->NotificationLock();
    playlist->SetReadOnly(true);
    playlist->NotificationUnlock();
    EXPECT_TRUE(listener.notices.empty());
    playlist->ContentUnlock();
    // pscModified is told at once, outside the batch.
    std::vector<TZOLVPlaylistStorageChanges> batched;
    for (auto n : listener.notices)
        if (n != pscModified) batched.push_back(n);
    ASSERT_EQ(batched.size(), 1u);
    // Only the three expected flags are compared, since the batch may carry others as well.
    EXPECT_EQ(batched[0] & (pscSelection | pscSwitch | pscReadOnly), pscSelection | pscSwitch | pscReadOnly);
    EXPECT_TRUE(playlist->GetModified());
}

TEST_F(PlaylistStorageTest, AddingPlacesEntriesWhereAsked) {
    AddRange(0, 5);
    // The block goes in at 2, 3 and 4 in its own order, and the entry that stood at 2 moves to 5.
    AddFiles(playlist.get(), {u"/n/a.mp3", u"/n/b.mp3", u"/n/c.mp3"}, 2);
    EXPECT_EQ(Names()[2], u"/n/a.mp3");
    EXPECT_EQ(Names()[3], u"/n/b.mp3");
    EXPECT_EQ(Names()[4], u"/n/c.mp3");
    AddFiles(playlist.get(), {u"/n/end.mp3"}, -1);
    // The playlist has nine entries at this point, so index 100 means the end and the file lands
    // at 9.
    AddFiles(playlist.get(), {u"/n/far.mp3"}, 100);
    EXPECT_EQ(Names()[8], u"/n/end.mp3");
    EXPECT_EQ(Names()[9], u"/n/far.mp3");
    // The index -2 asks for random places. The seed makes the run repeatable, and only the count
    // is checked: 10 + 2 = 12.
    SetRandSeed(7);
    AddFiles(playlist.get(), {u"/n/r1.mp3", u"/n/r2.mp3"}, -2);
    EXPECT_EQ(playlist->GetItemsCount(), 12);

    playlist->SetReadOnly(true);
    TVUXStringList files;
    files.Add(u"/n/x.mp3");
    EXPECT_FALSE(playlist->AddNoExpand(&files, 0, -1));
    // psaoNoThreading makes the add run within the call, so a file added in spite of the read-only
    // state would already be in the count below.
    EXPECT_FALSE(playlist->Add(&files, psaoNoThreading, -1));
    EXPECT_EQ(playlist->GetItemsCount(), 12);
}

TEST_F(PlaylistStorageTest, StartPlaybackAndQueueOptions) {
    AddFiles(playlist.get(), {u"/n/a.mp3"}, -1, psaoStartPlayback);
    ASSERT_EQ(container.started.size(), 1u);
    EXPECT_EQ(container.started[0], playlist.get()) << "an empty playlist starts from its beginning";
    AddFiles(playlist.get(), {u"/n/b.mp3", u"/n/c.mp3"}, -1,
             psaoStartPlayback | psaoAddInQueue | psaoFocusFirstAdded);
    ASSERT_EQ(container.started.size(), 2u);
    EXPECT_EQ(container.started[1], playlist->GetItem(1)) << "otherwise the first added entry";
    ASSERT_EQ(container.queued.size(), 2u);
    EXPECT_EQ(container.queued[0], playlist->GetItem(1));
    EXPECT_EQ(playlist->GetFocusedObject(), playlist->GetItem(1));
    // Moving the focus to the first added entry also selects it.
    EXPECT_TRUE(playlist->GetItem(1)->GetSelected());
}

TEST_F(PlaylistStorageTest, FreeAndMergeGrouping) {
    GroupByAlbum(false);
    // The third and the last entry break the run of X, so free grouping gives X with two entries,
    // Y with one and X with one. Merging gives X with three and Y with one.
    const char16_t* albums[] = {u"X", u"X", u"Y", u"X"};
    playlist->ContentLock();
    for (int i = 0; i < 4; ++i)
        playlist->InternalAddItem(Name(i), nullptr, -1)->SetAlbum(albums[i]);
    playlist->ContentUnlock();
    ASSERT_EQ(playlist->Groups()->Count(), 3) << "equal keys apart make separate groups";
    EXPECT_EQ(playlist->Groups()->GetItem(0)->Items()->Count(), 2);
    EXPECT_EQ(playlist->Groups()->GetItem(2)->Title(), u"X");

    // A collapsed group keeps its state through a regroup.
    playlist->Groups()->GetItem(1)->SetExpanded(false);
    // Four entries less the one in the collapsed group.
    EXPECT_EQ(playlist->GetVisibleItemsCount(), 3);
    playlist->Regroup();
    EXPECT_FALSE(playlist->Groups()->GetItem(1)->GetExpanded());

    // The change of the setting regroups at once. Merging also moves entries in the playlist
    // itself: entry 3 goes up to the other X entries, ahead of entry 2.
    playlist->Settings()->SetSetting(psbMergeGroups, true);
    ASSERT_EQ(playlist->Groups()->Count(), 2);
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{Name(0), Name(1), Name(3), Name(2)}))
        << "the entries of a group stand together";
    EXPECT_EQ(playlist->Groups()->GetItem(0)->Items()->Count(), 3);
    // Y moved from the first group position after X to the last and is still collapsed, so three
    // of the four entries show.
    EXPECT_FALSE(playlist->Groups()->GetItem(1)->GetExpanded());
    EXPECT_EQ(playlist->GetVisibleItemsCount(), 3);

    // Without grouping there are no groups.
    playlist->Settings()->SetSetting(psbGroupMode, false);
    EXPECT_EQ(playlist->Groups()->Count(), 0);
    // A collapsed group no longer hides anything once there are no groups.
    EXPECT_EQ(playlist->GetVisibleItemsCount(), 4);
}

TEST_F(PlaylistStorageTest, MergeGroupHandsEqualTitlesToOneGroup) {
    GroupByAlbum(false);
    // The last title differs from the first only in case, which counts as equal here: entry 2
    // joins entry 0 and Y moves behind them.
    const char16_t* albums[] = {u"X", u"Y", u"x"};
    playlist->ContentLock();
    for (int i = 0; i < 3; ++i)
        playlist->InternalAddItem(Name(i), nullptr, -1)->SetAlbum(albums[i]);
    playlist->ContentUnlock();
    ASSERT_EQ(playlist->Groups()->Count(), 3);
    playlist->MergeGroup(playlist->Groups()->GetItem(0));
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{Name(0), Name(2), Name(1)}));
}

TEST_F(PlaylistStorageTest, TemplateSortIsStableAndRemembered) {
    // Natural order compares the digits as numbers, so a2 comes before a10. The two b entries, 0
    // and 3, and the two a2 entries, 2 and 4, show whether equal keys keep their order.
    const char16_t* titles[] = {u"b", u"a10", u"a2", u"b", u"a2"};
    playlist->ContentLock();
    for (int i = 0; i < 5; ++i)
        playlist->InternalAddItem(Name(i), nullptr, -1)->SetTitle(titles[i]);
    playlist->ContentUnlock();
    playlist->SortByTemplate(u"%T");
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{Name(2), Name(4), Name(1), Name(0), Name(3)}))
        << "natural order, equal keys in their previous order";
    EXPECT_EQ(playlist->GetSortTemplate(), u"%T");

    // The ending %! turns the comparison round, not the finished list: equal titles keep their
    // order, 0 before 3 and 2 before 4. Reversing the list would have given 3, 0, 1, 4, 2.
    playlist->SortByTemplate(u"%T%!");
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{Name(0), Name(3), Name(1), Name(2), Name(4)}));

    // Deleting through a filter keeps the template; adding or moving clears it.
    playlist->Delete([](TZOLVPlaylistItem* e) { return e->GetTitle() == u"a10"; });
    EXPECT_EQ(playlist->GetSortTemplate(), u"%T%!");
    AddFiles(playlist.get(), {u"/n/new.mp3"});
    EXPECT_EQ(playlist->GetSortTemplate(), u"");
    playlist->SortByTitle();
    // Moving one entry by hand breaks the sorted order, so the remembered template must go.
    playlist->GetItem(0)->SetAbsoluteIndex(3);
    EXPECT_EQ(playlist->GetSortTemplate(), u"");

    playlist->SortInvert();
    // Five entries, less the deleted a10, plus the new file.
    EXPECT_EQ(playlist->GetItemsCount(), 5);
}

TEST_F(PlaylistStorageTest, DeletionFiltersAndSwitchQueries) {
    // Both start as true, so the query has to write false to them even when there is nothing to
    // look at.
    bool on = true, off = true;
    playlist->SwitchStateQuery(false, on, off);
    EXPECT_FALSE(on || off) << "an empty playlist has neither";

    AddFiles(playlist.get(), {u"/m/a.mp3", u"/m/A.mp3", u"/m/a.mp3", u"/m/b.mp3"});
    // The first of equal names stays and the later one goes; the comparison is by exact name.
    playlist->DeleteDuplicates();
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{u"/m/a.mp3", u"/m/A.mp3", u"/m/b.mp3"}))
        << "names differing in case are different files";
    playlist->GetItem(1)->ToggleSwitch();
    playlist->SwitchStateQuery(false, on, off);
    EXPECT_TRUE(on && off);
    // Removes the switched-off A.mp3, which leaves a.mp3 and b.mp3.
    playlist->DeleteNonActive();
    EXPECT_EQ(playlist->GetItemsCount(), 2);
    playlist->GetItem(0)->SetSelected(true);
    playlist->DeleteNonSelected();
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{u"/m/a.mp3"}));
    TZOLVPlaylistItem* found = nullptr;
    EXPECT_TRUE(playlist->FindFile(u"/m/a.mp3", found));
    // A.mp3 was deleted above while a.mp3 is still there, so a search that ignored case would find
    // the wrong file.
    EXPECT_FALSE(playlist->FindFile(u"/m/A.mp3", found));
}

TEST_F(PlaylistStorageTest, DeletingThePlayingEntryAsksTheOwnerAndMayRestart) {
    AddRange(0, 3);
    // Deleting an entry that isn't playing would not involve DoDeletePlayingItem, so the entry is
    // made the playing one first.
    playlist->SetPlayingItem(playlist->GetItem(1));
    container.restart = true;
    playlist->DeleteItem(playlist->GetItem(1));
    EXPECT_EQ(container.playingDeleted, 1);
    ASSERT_EQ(container.started.size(), 1u);
    EXPECT_EQ(container.started[0], playlist.get());
}

TEST_F(PlaylistStorageTest, AutomaticNamesFollowTheFilesUntilRenamed) {
    TZOLVPlaylistStorage p(&container);
    p.Initialize(u"", u"");
    // Searching backwards from position 0 tests for a prefix only; the rest of the generated name
    // is left open.
    EXPECT_TRUE(p.GetName().rfind(u"Pls at ", 0) == 0);
    EXPECT_TRUE(p.Settings()->GetSetting(psbAutoName));
    AddFiles(&p, {u"/music/Album One/01.mp3"});
    // Without a file manager no extension is known: the folder's name.
    EXPECT_EQ(p.GetName(), u"Album One");
    EXPECT_TRUE(p.Settings()->GetSetting(psbAutoName));
    // A name set by hand clears psbAutoName, and the next add therefore leaves the name alone.
    p.SetName(u"Mine");
    EXPECT_FALSE(p.Settings()->GetSetting(psbAutoName));
    AddFiles(&p, {u"/music/Other/01.mp3"});
    EXPECT_EQ(p.GetName(), u"Mine");
}

// --- Saving and loading

TEST_F(PlaylistStorageTest, SavingWritesTheOwnFormatInTheStorageFolder) {
    // The slash can't stand in a file name, so the file becomes Rock_Pop.zolvpl.
    playlist->SetName(u"Rock/Pop");
    AddRange(0, 3);
    playlist->ContentSave();
    EXPECT_EQ(playlist->GetFileName(), container.folder + u"Rock_Pop.zolvpl");
    EXPECT_TRUE(WideFileExists(playlist->GetFileName()));
    EXPECT_FALSE(playlist->GetModified());
    EXPECT_TRUE(playlist->GetIsInternalPlaylist());
    EXPECT_EQ(playlist->GetFileNameShort(), u"Rock_Pop.zolvpl");

    // A second playlist of that name takes the free form of the name.
    TZOLVPlaylistStorage other(&container);
    other.Initialize(u"Rock/Pop", u"");
    other.ContentSave();
    // Rock_Pop.zolvpl is taken by the first playlist, so the second save has to pick another name
    // and must not overwrite it.
    EXPECT_NE(other.GetFileName(), playlist->GetFileName());
    EXPECT_TRUE(WideFileExists(other.GetFileName()));

    // Renaming moves nothing at once: the next save writes the whole playlist under the new
    // name and leaves the old file for its owner to remove (once the settings name the new one).
    const UnicodeString old = playlist->GetFileName();
    playlist->SetName(u"Jazz");
    EXPECT_EQ(playlist->GetFileName(), old);
    EXPECT_TRUE(WideFileExists(old));
    EXPECT_TRUE(playlist->ContentSave());
    EXPECT_EQ(playlist->GetFileName(), container.folder + u"Jazz.zolvpl");
    EXPECT_TRUE(WideFileExists(playlist->GetFileName()));
    EXPECT_TRUE(WideFileExists(old));
    // The old file is reported only after the new one is written, and the call empties the list,
    // so the owner gets each name once.
    EXPECT_EQ(playlist->TakeSupersededFiles(), std::vector<UnicodeString>{old});
    EXPECT_TRUE(playlist->TakeSupersededFiles().empty()) << "handed over once";
    TZOLVPlaylistStorage back(&container);
    // With an empty name the name comes from the head of the file, here Jazz.
    back.Initialize(u"", playlist->GetFileName());
    EXPECT_EQ(back.GetName(), u"Jazz");
    back.ContentNeeded();
    EXPECT_EQ(back.GetItemsCount(), 3);

    // A playlist renamed before its entries were ever read is read and written under the new
    // name (its file said the old one).
    TZOLVPlaylistStorage unread(&container);
    unread.Initialize(u"", playlist->GetFileName());
    // The case below needs a playlist whose entries are still unread, so the test stops if
    // Initialize already loaded them.
    ASSERT_FALSE(unread.GetContentLoaded());
    unread.SetName(u"Blues");
    // Saving has to read the three entries first, or the new file would be empty. That read also
    // meets the old name Jazz in the file, which must not replace Blues.
    EXPECT_TRUE(unread.ContentSave());
    EXPECT_EQ(unread.GetFileName(), container.folder + u"Blues.zolvpl");
    TZOLVPlaylistStorage again(&container);
    again.Initialize(u"", unread.GetFileName());
    EXPECT_EQ(again.GetName(), u"Blues");
    again.ContentNeeded();
    EXPECT_EQ(again.GetItemsCount(), 3);
}

TEST_F(PlaylistStorageTest, AnOutsidePlaylistIsSavedAsANewFileAndLeftAlone) {
    const auto outside = dir / "outside.m3u";
    {
        // The inner block closes the stream, so its data is on disk before the time of the last
        // write is taken.
        std::ofstream f(outside);
        f << "/m/1.mp3\n/m/2.mp3\n";
    }
    const auto before = std::filesystem::last_write_time(outside);
    TZOLVPlaylistStorage p(&container);
    p.Initialize(u"", U(outside));
    // An M3U file has no name line here, so the playlist is named after the file without its
    // extension.
    EXPECT_EQ(p.GetName(), u"outside");
    EXPECT_FALSE(p.GetContentLoaded());
    p.ContentNeeded();
    EXPECT_EQ(p.GetItemsCount(), 2);
    EXPECT_TRUE(p.GetModified()) << "a file without ID stays modified";
    p.ContentSave();
    EXPECT_EQ(p.GetFileName(), container.folder + u"outside.zolvpl");
    // The save went to a new file in the storage folder, and the unchanged time shows that the
    // source was not written.
    EXPECT_EQ(std::filesystem::last_write_time(outside), before);
}

TEST_F(PlaylistStorageTest, ARoundTripKeepsHeadGroupsOrderAndSwitches) {
    GroupByAlbum(false);
    playlist->ContentLock();
    for (int i = 0; i < 4; ++i)
        playlist->InternalAddItem(Name(i), nullptr, -1)->SetAlbum(i < 2 ? u"X" : u"Y");
    playlist->ContentUnlock();
    playlist->Groups()->GetItem(1)->SetExpanded(false);
    playlist->GetItem(3)->ToggleSwitch();
    // The albums already stand in the order X, X, Y, Y and the sort is stable, so nothing moves:
    // the indexes 2 and 3 used here still name the same entries after loading.
    playlist->SortByTemplate(u"%A");
    playlist->SetPlayingItem(playlist->GetItem(2));
    playlist->SetFilePreimage(U(dir / "pre.m3u"));
    playlist->ContentSave();
    const UnicodeString file = playlist->GetFileName();
    const UnicodeString id = playlist->GetID();

    TZOLVPlaylistStorage back(&container);
    back.Initialize(u"", file);
    EXPECT_EQ(back.GetName(), u"Test");
    EXPECT_EQ(back.GetID(), id);
    EXPECT_EQ(back.GetFilePreimage(), U(dir / "pre.m3u"));
    // Name, ID and preimage were available from the head alone; the entries are read only by the
    // call that follows.
    EXPECT_FALSE(back.GetContentLoaded());
    back.ContentNeeded();
    ASSERT_EQ(back.GetItemsCount(), 4);
    EXPECT_FALSE(back.GetModified()) << "a file with ID is not modified after loading";
    EXPECT_EQ(back.GetSortTemplate(), u"%A");
    EXPECT_FALSE(back.GetItem(3)->GetFlag(pifSwitchedOn));
    EXPECT_EQ(back.GetPlayingItem(), back.GetItem(2));
    ASSERT_EQ(back.Groups()->Count(), 2);
    EXPECT_FALSE(back.Groups()->GetItem(1)->GetExpanded());
    // The playlist's own group template travels with the file, which is why the groups can be
    // rebuilt with their collapsed state.
    EXPECT_EQ(back.Settings()->GetGroupFormatLine(), u"%A");
}

TEST_F(PlaylistStorageTest, TheHeadOfALargePlaylistIsReadWithoutItsEntries) {
    AddRange(0, 20000);
    playlist->ContentSave();
    const UnicodeString file = playlist->GetFileName();
    // Cut the file short far behind its head: a head read never reaches the damage.
    const auto size = std::filesystem::file_size(S(file));
    // Makes sure the file is large enough for half of it to lie well beyond the head.
    ASSERT_GT(size, 200000u);
    std::filesystem::resize_file(S(file), size / 2 + 1);

    TZOLVPlaylistStorage back(&container);
    back.Initialize(u"", file);
    EXPECT_EQ(back.GetName(), u"Test");
    EXPECT_EQ(back.GetID(), playlist->GetID());
    EXPECT_FALSE(back.GetContentLoaded());
    // The playlist must not be taken for empty just because its entries are still unread.
    EXPECT_FALSE(back.GetIsEmpty());
    back.ContentNeeded();
    // About half of 20000 entries remain. The bounds are loose because lines grow with the number
    // in the name and the cut may fall inside one.
    EXPECT_GT(back.GetItemsCount(), 9000);
    EXPECT_LT(back.GetItemsCount(), 11000);
}

TEST_F(PlaylistStorageTest, AFailedSaveKeepsThePlaylistModified) {
    AddRange(0, 2);
    // A storage folder that is a file: nothing can be written below it.
    const auto blocker = dir / "blocker";
    std::ofstream(blocker) << "x";
    container.folder = U(blocker) + u"/";
    // The path leads through a plain file, so no folder or file can be created there; the playlist
    // must stay modified, or the changes would be lost unnoticed.
    EXPECT_FALSE(playlist->ContentSave());
    EXPECT_TRUE(playlist->GetModified());
    container.folder = U(dir / "profile" / "playlists") + u"/";
    playlist->SetName(u"Again");
    // The same playlist saves once the folder is usable again, so a failed save leaves it in
    // working order.
    EXPECT_TRUE(playlist->ContentSave());
    EXPECT_FALSE(playlist->GetModified());
}

TEST_F(PlaylistStorageTest, AFileNoReaderKnowsLoadsEmpty) {
    const auto junk = dir / "junk.xyz";
    std::ofstream(junk) << "not a playlist";
    TZOLVPlaylistStorage p(&container);
    p.Initialize(u"Junk", U(junk));
    p.ContentNeeded();
    EXPECT_EQ(p.GetItemsCount(), 0);
    // Without a writer for the extension the export returns false.
    EXPECT_FALSE(p.ExportToFile(U(dir / "x.unknown"), true));
}

// --- Playback order

TEST_F(PlaylistStorageTest, NormalOrderFollowsTheListAndLeavesAFreeSlotForADeletedEntry) {
    AddRange(0, 5);
    // Without a start entry ntsmGetFirst gives the first entry going forward and the last one
    // going backward.
    EXPECT_EQ(playlist->FindNext(nullptr, ntsmGetFirst, true), playlist->GetItem(0));
    EXPECT_EQ(playlist->FindNext(nullptr, ntsmGetFirst, false), playlist->GetItem(4));
    playlist->SetPlayingItem(playlist->GetItem(2));
    // Both neighbours are fetched before the deletion, because it shifts the indexes.
    TZOLVPlaylistItem* before = playlist->GetItem(1);
    TZOLVPlaylistItem* after = playlist->GetItem(3);
    playlist->DeleteItem(playlist->GetItem(2));
    EXPECT_EQ(playlist->GetPlayingItem(), nullptr);
    // The cursor stays in the gap: forward leads to the entry that followed the deleted one,
    // backward to the one before it. Neither is skipped or played twice.
    EXPECT_EQ(playlist->FindNext(nullptr, ntsmNextAfterCursor, true), after);
    EXPECT_EQ(playlist->FindNext(nullptr, ntsmNextAfterCursor, false), before);

    // The last entry deleted while playing: nothing follows.
    playlist->SetPlayingItem(playlist->GetItem(3));
    playlist->DeleteItem(playlist->GetItem(3));
    EXPECT_EQ(playlist->FindNext(nullptr, ntsmNextAfterCursor, true), nullptr);
    EXPECT_EQ(playlist->FindNext(nullptr, ntsmNextAfterCursor, false), playlist->GetItem(2));
}

TEST_F(PlaylistStorageTest, ShuffleKeepsThePlayedPartAndPlaysEveryEntryOnce) {
    SetRandSeed(12345);
    AddRange(0, 40);
    TZOLVPlaylistItem* playing = playlist->GetItem(7);
    playlist->SetPlayingItem(playing);
    playlist->SetPlaybackQueueShuffled(true);
    // Shuffling puts the playing entry first, so that all the others are still to come.
    EXPECT_EQ(playing->GetPlaybackIndex(), 0);
    EXPECT_EQ(playlist->GetPlaybackCursor(), 0);
    std::set<Integer> indexes;
    for (Integer i = 0; i < 40; ++i)
        indexes.insert(playlist->GetItem(i)->GetPlaybackIndex());
    EXPECT_EQ(indexes.size(), 40u);
    // Forty different indexes with 39 as the largest: each place in the order is used exactly
    // once.
    EXPECT_EQ(*indexes.rbegin(), 39);

    // Play ten entries as the player would.
    std::vector<TZOLVPlaylistItem*> played{playing};
    for (int i = 0; i < 9; ++i) {
        TZOLVPlaylistItem* next = playlist->FindNext(nullptr, ntsmNextAfterCursor, true);
        ASSERT_NE(next, nullptr);
        // The playlist is given as the owner, which marks the step as its own advance along the
        // order. The pick further down has no owner and is treated as the user's choice.
        QueueItem item(next, playlist.get());
        playlist->NotifyPlayableItemChanged(&item);
        played.push_back(next);
    }
    // New entries join only the part still to come.
    AddRange(40, 50);
    // The played entries keep the indexes 0 to 9 even though ten new ones were shuffled in.
    for (Integer i = 0; i < 10; ++i)
        EXPECT_EQ(played[i]->GetPlaybackIndex(), i);
    // Starts with the ten played entries, so a repeated entry makes insert fail. Ten played and
    // forty still to come give the 50.
    std::set<TZOLVPlaylistItem*> seen(played.begin(), played.end());
    for (TZOLVPlaylistItem* e : OrderFrom(playlist->GetPlaybackCursor()))
        EXPECT_TRUE(seen.insert(e).second);
    EXPECT_EQ(seen.size(), 50u) << "every entry once before any again";

    // A pick by the user plays next in place; the rest keep their order.
    std::vector<TZOLVPlaylistItem*> rest = OrderFrom(playlist->GetPlaybackCursor());
    TZOLVPlaylistItem* pick = rest[5];
    QueueItem user(pick, nullptr);
    playlist->NotifyPlayableItemChanged(&user);
    EXPECT_EQ(playlist->GetPlayingItem(), pick);
    // The pick moves to the place right after the cursor, which then steps onto it; taking it out
    // of the old list must give exactly what is left to play.
    rest.erase(rest.begin() + 5);
    EXPECT_EQ(OrderFrom(playlist->GetPlaybackCursor()), rest);

    // Turning shuffle off: list order, the cursor on the playing entry.
    playlist->SetPlaybackQueueShuffled(false);
    EXPECT_EQ(playlist->GetPlayingItem(), pick);
    for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
        EXPECT_EQ(playlist->GetItem(i)->GetPlaybackIndex(), i);
}

TEST_F(PlaylistStorageTest, ShuffleRarelyPlaysListNeighboursInARow) {
    SetRandSeed(99);
    AddRange(0, 200);
    playlist->SetPlaybackQueueShuffled(true);
    // Starting at -1 gives the order from its first place, since nothing is playing yet.
    std::vector<TZOLVPlaylistItem*> order = OrderFrom(-1);
    ASSERT_EQ(order.size(), 200u);
    Integer neighbours = 0;
    for (std::size_t i = 1; i < order.size(); ++i)
        neighbours += order[i]->GetAbsoluteIndex() == order[i - 1]->GetAbsoluteIndex() + 1;
    // Only three draws in a row can place a list neighbour next: expected well below one.
    EXPECT_LE(neighbours, 2);

    // A pick once the order is used up starts a fresh shuffle with it.
    playlist->SetPlayingItem(order.back());
    QueueItem user(order[3], nullptr);
    playlist->NotifyPlayableItemChanged(&user);
    EXPECT_EQ(playlist->GetPlaybackCursor(), 0);
    EXPECT_EQ(playlist->GetPlayingItem(), order[3]);
    // The pick takes place 0 of the new order, and the other 199 entries follow it.
    EXPECT_EQ(OrderFrom(0).size(), 199u);
}

TEST_F(PlaylistStorageTest, FilesAreAddedInTheBackground) {
    TVUXStringList files;
    files.Add(u"/b/2.mp3");
    files.Add(u"/b/10.mp3");
    // Add returns before the files are in the playlist. They arrive through calls on the main
    // thread, which run only inside PumpUntil, and natural sorting puts 2.mp3 before 10.mp3.
    ASSERT_TRUE(playlist->Add(&files, psaoSortItems, -1));
    ASSERT_TRUE(PumpUntil([&] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{u"/b/2.mp3", u"/b/10.mp3"}));

    // A playlist that goes while its task is pending gets nothing, and nothing breaks.
    auto doomed = std::make_unique<TZOLVPlaylistStorage>(&container);
    doomed->Initialize(u"Doomed", u"");
    ASSERT_TRUE(doomed->Add(&files, 0, -1));
    // The main thread hasn't been served since Add, so the task can't have delivered yet and finds
    // its playlist gone.
    doomed.reset();
    EXPECT_TRUE(PumpUntil([&] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
}

TEST_F(PlaylistStorageTest, ALargeBackgroundAddArrivesInBlocksInOrder) {
    // More entries than one hand-over takes: all arrive, in their order, at the index asked
    // for, and playback starts once, with the first of them.
    AddFiles(playlist.get(), {u"/a/first.mp3", u"/a/last.mp3"});
    TVUXStringList files;
    for (int i = 0; i < 5000; ++i)
        files.Add(u"/big/" + IntToStr(i) + u".mp3");
    listener.notices.clear();
    // Index 1 puts the files between the two existing ones. Later blocks have to follow the
    // earlier ones; inserting each block at 1 again would reverse the blocks.
    ASSERT_TRUE(playlist->Add(&files, psaoStartPlayback, 1));
    ASSERT_TRUE(PumpUntil([&] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    ASSERT_EQ(playlist->GetItemsCount(), 5002);
    EXPECT_EQ(playlist->GetItem(0)->GetFileName(), u"/a/first.mp3");
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(playlist->GetItem(i + 1)->GetFileName(), u"/big/" + IntToStr(i) + u".mp3");
    EXPECT_EQ(playlist->GetItem(5001)->GetFileName(), u"/a/last.mp3");
    ASSERT_EQ(container.started.size(), 1u);
    EXPECT_EQ(container.started[0], playlist->GetItem(1));
    // 5000 entries with at most ten notices show that notices go by block and not by entry.
    EXPECT_LE(listener.notices.size(), 10u);
}

TEST_F(PlaylistStorageTest, ARescanMarksMissingFilesAndKeepsAddresses) {
    const auto real = dir / "real.mp3";
    // These nine bytes are no audio, and their count is the size expected further down.
    std::ofstream(real) << "not audio";
    AddFiles(playlist.get(), {U(dir / "gone.mp3"), U(real), u"http://radio.example/live"});
    // A duration is set beforehand so that the scan has something to reset. The address must keep
    // its 5000, since it isn't looked up as a file.
    for (Integer i = 0; i < 3; ++i)
        playlist->GetItem(i)->StreamInfo().Duration = 5000;
    TZOLVPlaylistItem *gone = playlist->GetItem(0), *file = playlist->GetItem(1), *url = playlist->GetItem(2);
    // Set wrongly on purpose: the scan has to clear the mark of a file that exists.
    file->SetFlag(pifNotFound, true);
    playlist->Scan(0, false);
    ASSERT_TRUE(PumpUntil([&] { return gone->GetFlag(pifNotFound) && !playlist->GetIsScanning(); }));
    // The missing entry may be handled before the unreadable one, so a second wait covers the rest
    // of the results.
    ASSERT_TRUE(PumpUntil([&] {
        return !playlist->GetIsScanning() && url->StreamInfo().Duration == 5000 &&
               file->StreamInfo().Duration == 0;
    }));
    EXPECT_EQ(gone->StreamInfo().Duration, 0u);
    EXPECT_FALSE(file->GetFlag(pifNotFound)) << "a file that is there is not marked";
    // A file no reader understands keeps its size on its row (it showed "0 B").
    EXPECT_EQ(file->GetFileSize(), 9);
    EXPECT_TRUE(file->GetSecondaryLineText().ends_with(u", 9 B"))
        << rtl::Utf16ToUtf8(file->GetSecondaryLineText());
    EXPECT_FALSE(url->GetFlag(pifNotFound));
    // A file no reader takes keeps its real size, and its row says why instead of zero rates.
    EXPECT_TRUE(file->GetFlag(pifUnreadable));
    EXPECT_FALSE(gone->GetFlag(pifUnreadable));
    EXPECT_EQ(file->GetFileSize(), 9);
    EXPECT_EQ(S(file->GetSecondaryLineText()),
              "MP3 :: cannot be read: the file is damaged or not in a known audio format, 9 B");
    std::filesystem::permissions(real, std::filesystem::perms::none);
    // Asks for the real access, because a process running as root can read the file despite its
    // permissions.
    if (::access(real.c_str(), R_OK) != 0) { // root reads it anyway
        // The text of a row is cached, so without this the earlier reason would still be shown.
        file->FlushFormattingCache();
        EXPECT_EQ(S(file->GetSecondaryLineText()),
                  "MP3 :: cannot be read: no permission to read the file, 9 B");
    }
    std::filesystem::permissions(real, std::filesystem::perms::owner_all);
    // Empties the file without a new scan: the reason is found anew when the row is formatted,
    // while the size shown stays the 9 bytes of the last scan.
    std::ofstream(real, std::ios::trunc).close();
    file->FlushFormattingCache();
    EXPECT_EQ(S(file->GetSecondaryLineText()), "MP3 :: cannot be read: the file is empty, 9 B");

    // A rescan stopped half-way leaves no task behind.
    playlist->Scan(0, false);
    playlist->ScanStop();
    EXPECT_FALSE(playlist->GetIsScanning());
}

TEST_F(PlaylistStorageTest, ARescanHandsOverBlocksInOneBracketEach) {
    // Hundreds of entries reread (here: all missing) make a few notices and validations, one
    // per block, not one per entry.
    GroupByAlbum(false);
    std::vector<UnicodeString> names;
    for (int i = 0; i < 500; ++i)
        names.push_back(U(dir / ("missing" + std::to_string(i) + ".mp3")));
    AddFiles(playlist.get(), names);
    // Sets a duration so that the reset to 0 can be seen on each entry.
    for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
        playlist->GetItem(i)->StreamInfo().Duration = 1000;
    listener.notices.clear();
    playlist->Scan(0, false);
    // The flag of the last entry is part of the condition, so the wait doesn't end before the last
    // block has been delivered.
    ASSERT_TRUE(PumpUntil(
        [&] { return !playlist->GetIsScanning() && playlist->GetItem(499)->GetFlag(pifNotFound); }));
    for (Integer i = 0; i < playlist->GetItemsCount(); ++i) {
        ASSERT_TRUE(playlist->GetItem(i)->GetFlag(pifNotFound)) << i;
        ASSERT_EQ(playlist->GetItem(i)->StreamInfo().Duration, 0u) << i;
    }
    std::size_t visible = 0;
    // Counts the notices that made the rows change. At least one must come, and for 500 entries at
    // most 12.
    for (TZOLVPlaylistStorageChanges c : listener.notices)
        visible += (c & pscVisibleItems) != 0;
    EXPECT_LE(listener.notices.size(), 20u);
    EXPECT_GE(visible, 1u);
    EXPECT_LE(visible, 12u);
}

TEST_F(PlaylistStorageTest, GroupKeysFollowTheEntriesAndTheTemplate) {
    // Keys are kept between regroups: a changed entry, another template and a moved entry
    // each get a fresh one.
    GroupByAlbum(false);
    const char16_t* albums[] = {u"X", u"X", u"Y"};
    playlist->ContentLock();
    for (int i = 0; i < 3; ++i) {
        TZOLVPlaylistItem* e = playlist->InternalAddItem(Name(i), nullptr, -1);
        e->SetAlbum(albums[i]);
        // The artists all differ, so changing the template from album to artist turns one group
        // into three.
        e->SetArtist(u"Artist " + IntToStr(i));
    }
    playlist->ContentUnlock();
    ASSERT_EQ(playlist->Groups()->Count(), 2);

    // Outside a lock the change of a tag regroups at once, and entry 2 joins the X group.
    playlist->GetItem(2)->SetAlbum(u"X");
    ASSERT_EQ(playlist->Groups()->Count(), 1);
    EXPECT_EQ(playlist->Groups()->GetItem(0)->Title(), u"X");

    playlist->Settings()->SetGroupFormatLine(u"%R");
    ASSERT_EQ(playlist->Groups()->Count(), 3);
    EXPECT_EQ(playlist->Groups()->GetItem(2)->Title(), u"Artist 2");

    // An entry moved in from another playlist is keyed by this playlist's template.
    TZOLVPlaylistStorage other(&container);
    other.Initialize(u"Other", u"");
    other.Settings()->SetSetting(psbFollowGlobalGrouping, false);
    other.Settings()->SetGroupFormatLine(u"%A");
    // Its last key here was its artist. If that were kept, the other playlist would show an artist
    // as the group title and not the album X.
    TZOLVPlaylistItem* moved = playlist->GetItem(0);
    moved->SetStorage(&other);
    other.Regroup();
    ASSERT_EQ(other.Groups()->Count(), 1);
    EXPECT_EQ(other.Groups()->GetItem(0)->Title(), u"X");
}

TEST_F(PlaylistStorageTest, PartialRegroupsEqualAWholeRegroup) {
    // Appended blocks and entries whose information changes in place redo only their part of
    // the groups, rows, display lines and playback order; the result is the one a whole
    // regroup gives, collapsed groups, the playing entry and all.
    GroupByAlbum(false);
    // The playlist uses its own main template, which contains the album, so display lines go stale
    // if a partial update misses an entry.
    playlist->Settings()->SetSetting(psbFollowGlobalFormats, false);
    playlist->Settings()->SetFormatMainLine(u"%in %A");
    // Holds what a regroup may change. Entries are compared by address, which works because
    // regrouping rearranges them and doesn't create new ones.
    struct Snapshot {
        std::vector<std::tuple<UnicodeString, bool, std::vector<TZOLVPlaylistItem*>>> groups;
        std::vector<TZOLVPlaylistItem*> rows;
        std::vector<bool> flags;
        std::vector<Integer> order;
        std::vector<UnicodeString> lines;
        Integer cursor = -1;
        bool operator==(const Snapshot&) const = default;
    };
    const auto take = [&] {
        Snapshot s;
        for (Integer g = 0; g < playlist->Groups()->Count(); ++g) {
            TZOLVPlaylistGroup* group = playlist->Groups()->GetItem(g);
            std::vector<TZOLVPlaylistItem*> members;
            for (Integer i = 0; i < group->Items()->Count(); ++i)
                members.push_back(group->Items()->GetItem(i));
            s.groups.emplace_back(group->Title(), group->GetExpanded(), members);
        }
        for (Integer i = 0; i < playlist->GetVisibleItemsCount(); ++i)
            s.rows.push_back(playlist->GetVisibleItem(i));
        for (Integer i = 0; i < playlist->GetItemsCount(); ++i) {
            TZOLVPlaylistItem* entry = playlist->GetItem(i);
            s.flags.push_back(entry->GetFlag(pifVisible));
            s.order.push_back(entry->GetPlaybackIndex());
            s.lines.push_back(entry->GetMainLineText());
        }
        s.cursor = playlist->GetPlaybackCursor();
        return s;
    };
    // "A" and "a" form one group but differ as titles, and the empty album has a group key too;
    // both are places where a partial update could differ from a whole one.
    const char16_t* albums[] = {u"A", u"a", u"B", u"C", u""};
    // The generator's sequence is fixed by the standard and the values are reduced with a plain
    // remainder, so the same steps run with each library.
    std::mt19937 random(7);
    const auto album = [&] { return albums[random() % 5]; };
    const auto setAlbums = [&](Integer from, Integer to) {
        // The range excludes its end, and the changes must stay inside it, since only that part is
        // redone.
        playlist->UpdateInPlace(from, to, [&] {
            for (Integer i = from; i < to; ++i)
                playlist->GetItem(i)->SetAlbum(album());
        });
    };
    int next = 0;
    for (int step = 0; step < 300; ++step) {
        const Integer count = playlist->GetItemsCount();
        // An empty playlist can only be appended to; the other operations divide by the count or
        // need an entry.
        const unsigned op = count == 0 ? 0 : random() % 5;
        if (op == 4) {
            // The playing entry changes (nothing playing, a cursor past every entry), then a
            // block is appended.
            if (random() % 3 == 0)
                playlist->SetPlaybackCursor(random() % 2 ? -1 : count + 3);
            else
                playlist->SetPlayingItem(playlist->GetItem(Integer(random() % std::uint32_t(count))));
        }
        if (op == 0 || op == 4) {
            // A block appended, then its tags arrive.
            const int n = 1 + int(random() % 6);
            AddRange(next, next + n);
            next += n;
            // Half of the blocks stay without tags, so appending is also tested without a change
            // in place after it.
            if (random() % 2) setAlbums(count, count + n);
        } else if (op == 1 || op == 2) {
            const Integer from = Integer(random() % std::uint32_t(count));
            // One to five entries from a random start, cut off at the end of the playlist.
            setAlbums(from, std::min(count, from + 1 + Integer(random() % 5)));
        } else {
            TZOLVPlaylistGroup* group =
                playlist->Groups()->GetItem(Integer(random() % std::uint32_t(playlist->Groups()->Count())));
            group->SetExpanded(!group->GetExpanded());
        }
        // Checked every third step, so partial updates also follow partial ones.
        if (step % 3 != 2) continue;
        // Must be taken before Regroup, which rebuilds everything and would hide a difference.
        const Snapshot partial = take();
        playlist->Regroup();
        // Has the rows rebuilt too, so that the second snapshot is built from scratch in each of
        // its parts.
        playlist->ChangeListState(pssUpdateVisibleItemsNeeded);
        const Snapshot whole = take();
        // The streamed comparisons print 1 for each part that agrees, so a failure shows at once
        // which part differs.
        ASSERT_TRUE(partial == whole)
            << "step " << step << " groups " << (partial.groups == whole.groups) << " rows "
            << (partial.rows == whole.rows) << " flags " << (partial.flags == whole.flags) << " order "
            << (partial.order == whole.order) << " lines " << (partial.lines == whole.lines) << " cursor "
            << partial.cursor << "/" << whole.cursor;
    }
    // Makes sure the steps built a playlist with many groups, so that the comparisons meant
    // something.
    EXPECT_GT(playlist->Groups()->Count(), 10);
}

TEST_F(PlaylistStorageTest, AppendedBlocksContinueTheOrderAsAWholeBuildDoes) {
    // A cursor past every entry moves past the end of each appended block; the numbers go on
    // from the last entry's.
    AddRange(0, 3);
    playlist->SetPlaybackCursor(10);
    AddRange(3, 5);
    AddRange(5, 8);
    // Ten lies beyond all three entries. After the blocks are appended the cursor stands at 8, one
    // past the last index of 7, so nothing counts as playing.
    EXPECT_EQ(playlist->GetPlaybackCursor(), 8);
    for (Integer i = 0; i < 8; ++i)
        ASSERT_EQ(playlist->GetItem(i)->GetPlaybackIndex(), i) << i;
    EXPECT_EQ(playlist->GetPlayingItem(), nullptr);
}

TEST_F(PlaylistStorageTest, AGroupsFirstEntryNamesItAfterAChangeOfCaseInPlace) {
    GroupByAlbum(false);
    AddRange(0, 3);
    const char16_t* albums[] = {u"A", u"A", u"B"};
    // The tags are set in one range, which gives the two groups A and B.
    playlist->UpdateInPlace(0, 3, [&] {
        for (Integer i = 0; i < 3; ++i)
            playlist->GetItem(i)->SetAlbum(albums[i]);
    });
    // The title comes from the first entry of a group, and "a" equals "A" for grouping. Changing
    // the second entry therefore leaves the title alone, and changing the first one renames the
    // group.
    playlist->UpdateInPlace(1, 2, [&] { playlist->GetItem(1)->SetAlbum(u"a"); });
    EXPECT_EQ(playlist->Groups()->GetItem(0)->Title(), u"A") << "a later entry keeps the group";
    playlist->UpdateInPlace(0, 1, [&] { playlist->GetItem(0)->SetAlbum(u"a"); });
    ASSERT_EQ(playlist->Groups()->Count(), 2);
    EXPECT_EQ(playlist->Groups()->GetItem(0)->Title(), u"a");
    EXPECT_EQ(playlist->Groups()->GetItem(0)->Items()->Count(), 2);
}

TEST(PlaybackQueueHelper, ReindexKeepsAPermutation) {
    TZOLVPlaylistItems list(nullptr, true);
    for (Integer i = 0; i < 6; ++i) {
        auto* e = new TZOLVPlaylistItem(nullptr);
        e->SetPlaybackIndex(i);
        list.Add(e);
    }
    // Lists the playback index of each entry by its place in the list, not the entries in playing
    // order.
    auto order = [&] {
        std::vector<Integer> r;
        for (Integer i = 0; i < 6; ++i)
            r.push_back(list.GetItem(i)->GetPlaybackIndex());
        return r;
    };
    // Entry 4 moves from place 4 to place 2, right after the cursor at 1. The entries at places 2
    // and 3 go up by one and the others stay.
    TZOLVPlaylistStoragePlaybackQueueHelper::ReindexCursorInShuffleMode(&list, 1, list.GetItem(4));
    EXPECT_EQ(order(), (std::vector<Integer>{0, 1, 3, 4, 2, 5}));
    // Entry 0 leaves place 0, which lies before the cursor, so the places 1 to 4 go down by one
    // and the entry lands on 4, the cursor's own number.
    TZOLVPlaylistStoragePlaybackQueueHelper::ReindexCursorInShuffleMode(&list, 4, list.GetItem(0));
    EXPECT_EQ(order(), (std::vector<Integer>{4, 0, 2, 3, 1, 5}));
    EXPECT_TRUE(TZOLVPlaylistStoragePlaybackQueueHelper::IsShuffled(&list));
}

} // namespace

namespace {

TEST_F(PlaylistStorageTest, CopyingTheSelectionPutsItsExistingFilesOnTheClipboard) {
    // The first name contains a space, which has to survive the way through the clipboard's file
    // list.
    const UnicodeString a = U(dir / "a b.mp3"), b = U(dir / "b.mp3"), gone = U(dir / "gone.mp3");
    std::ofstream(dir / "a b.mp3") << "x";
    std::ofstream(dir / "b.mp3") << "x";
    AddFiles(playlist.get(), {a, gone, u"http://radio.example/stream", b});
    // Selects everything but the last entry: b.mp3 exists but isn't selected, while the missing
    // file and the address are selected but aren't files on disk.
    for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
        playlist->GetItem(i)->SetSelected(i != 3);
    playlist->CopySelectedToClipBoard();
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle belongs to the clipboard, so the names are read before CloseClipboard and the
    // handle isn't freed here.
    HGLOBAL h = GetClipboardData(CF_HDROP);
    TVUXStringList files;
    // A failed check must not leave the test at this point, because the clipboard is still open.
    EXPECT_TRUE(h && WideFilesFromHGLOBAL(h, &files));
    CloseClipboard();
    // Missing files and addresses stay out; the unselected entry too.
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(files.GetString(0), a);
}

} // namespace
