/*
 * Checks playlist entries and groups through a real storage that has a recording owner at one end
 * and a recording listener at the other. Tests fill the storage, change an entry, a group or a
 * setting, and read the result back from the storage, its groups, the visible entries, the
 * collected notices or the owner's list of deletions. The fixture builds a new storage for each
 * test and drops the common settings around it. Groups are rebuilt when the content changes, so
 * the group pointers kept by the fixture have to be fetched again after such a change.
 */
#include "PlaylistTestSupport.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace plstest;

namespace {

// The pointers in deleted are only counted and compared by address; the entries behind them may be
// gone by the time a test looks.
class Owner : public TNoRefCountObject, public IZOLVPlaylistStorageEventsHandler {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistStorageEventsHandler)
public:
    std::vector<TZOLVPlaylistItem*> deleted;
    // DoDelete hands this back as the owner's answer, so a test refuses a deletion by setting it
    // to false.
    bool allow = true;
    void DoAddInQueue(TVUXList*) override {}
    bool DoDelete(TZOLVPlaylistStorage*, TVUXStringList*, bool) override { return allow; }
    void DoDeleteAll(TZOLVPlaylistStorage*) override {}
    void DoDeleteItem(TZOLVPlaylistItem* entry) override { deleted.push_back(entry); }
    void DoDeletePlayingItem(bool, TZOLVPlaylistItem*, bool&) override {}
    void DoStartPlayback(TObject*) override {}
};

class PlaylistItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Dropped before and after each test, so that settings shared by playlists do not carry
        // over into the next one.
        PlaylistCommonSettingsFree();
        storage = std::make_unique<TZOLVPlaylistStorage>(&owner);
        storage->ListenerAdd(&listener);
    }
    void TearDown() override {
        // The storage goes first, while the common settings still exist.
        storage.reset();
        PlaylistCommonSettingsFree();
    }
    // Passes no source record to copy from, and -1 as the index, which puts the entry at the end.
    TZOLVPlaylistItem* AddEntry(const UnicodeString& name) {
        return storage->InternalAddItem(name, nullptr, -1);
    }
    // Three entries in group A, two in group B (grouped by album).
    void MakeGroups() {
        storage->Settings()->SetSetting(psbFollowGlobalGrouping, false);
        storage->Settings()->SetGroupFormatLine(u"%A");
        // The album is set when the entry is already in the list, so the filling runs under a lock
        // and the groups are fetched only after the unlock.
        storage->ContentLock();
        for (int i = 0; i < 5; ++i)
            AddEntry(u"/m/" + IntToStr(i) + u".mp3")->SetAlbum(i < 3 ? u"A" : u"B");
        storage->ContentUnlock();
        Refetch();
    }
    // A regroup makes new groups.
    void Refetch() {
        // Goes by position and not by title, so a is whichever group comes first; at least two
        // groups must exist.
        a = storage->Groups()->GetItem(0);
        b = storage->Groups()->GetItem(1);
    }

    Owner owner;
    StorageListener listener;
    // Declared after owner and listener: members are destroyed in reverse order, so the storage
    // goes before the two objects it points to.
    std::unique_ptr<TZOLVPlaylistStorage> storage;
    TZOLVPlaylistGroup* a = nullptr;
    TZOLVPlaylistGroup* b = nullptr;
};

TEST_F(PlaylistItemsTest, FileNameChangesDropTheCachedHashAndDates) {
    const auto dir = zolv::testing::MakeTempDir("items");
    const auto first = dir / "first.mp3", second = dir / "second.mp3";
    zolv::testing::WriteFileBytes(first, "1");
    zolv::testing::WriteFileBytes(second, "2");
    struct utimbuf old {};
    old.modtime = 946684800; // 2000-01-01
    ASSERT_EQ(::utime(first.c_str(), &old), 0);

    TZOLVPlaylistItem* entry = AddEntry(U(first));
    // Both values are read before the rename so that they are cached; otherwise an outdated cache
    // could not show up below.
    const Cardinal hash = entry->GetFileNameHash();
    const TDateTime modified = entry->GetModificationDate();
    EXPECT_EQ(hash, ElfHash(U(first), false));
    // TDateTime counts days from 1899-12-30: 2000-01-01 is day 36526, so 36600 leaves room for the
    // time zone. Day 40000, used below, falls in 2009, and the second file, written just now, is
    // well past it.
    EXPECT_LT(modified, 36600.0); // before 2000-03

    listener.notices.clear();
    entry->SetFileName(U(first));
    EXPECT_TRUE(listener.notices.empty()) << "an unchanged name reports nothing";

    entry->SetFileName(U(second));
    EXPECT_FALSE(listener.notices.empty());
    EXPECT_EQ(entry->GetFileNameHash(), ElfHash(U(second), false));
    EXPECT_GT(entry->GetModificationDate(), 40000.0);

    // Names differing in case are different files here.
    const UnicodeString upper = U((dir / "SECOND.mp3").string());
    // A comparison that ignored case would take this for an unchanged name and keep second.mp3.
    entry->SetFileName(upper);
    EXPECT_EQ(entry->GetFileName(), upper);

    // A local path is normalised: "./" is dropped and "sub/.." cancels out. An address keeps its
    // ".." as written, and pifURL is set anew with the name.
    entry->SetFileName(u"/music/./sub/../a.mp3");
    EXPECT_EQ(entry->GetFileName(), u"/music/a.mp3");
    EXPECT_FALSE(entry->GetFlag(pifURL));
    entry->SetFileName(u"http://radio.example/../stream");
    EXPECT_TRUE(entry->GetFlag(pifURL));
    EXPECT_EQ(entry->GetFileName(), u"http://radio.example/../stream");
}

TEST_F(PlaylistItemsTest, DisplayTextsOfMissingFilesAndAddresses) {
    storage->Settings()->SetSetting(psbFollowGlobalFormats, false);
    storage->Settings()->SetFormatSecondLine(u"%T");
    TZOLVPlaylistItem* entry = AddEntry(u"/m/a.mp3");
    entry->SetArtist(u"Artist");
    entry->SetTitle(u"Song");
    entry->StreamInfo().Duration = 192000;
    EXPECT_EQ(entry->GetMainLineText(), u"Artist - Song");
    EXPECT_EQ(entry->GetSecondaryLineText(), u"Song");
    // 192000 ms are 192 s, or 3 * 60 + 12, hence 03:12.
    EXPECT_EQ(entry->GetTimeColumnData(), u"03:12");
    entry->SetFlag(pifNotFound, true);
    EXPECT_EQ(entry->GetSecondaryLineText(), u"< not found >");

    // A change of the record drops the cached lines.
    entry->SetArtist(u"");
    // With no artist the separator goes too.
    EXPECT_EQ(entry->GetMainLineText(), u"Song");

    TZOLVPlaylistItem* radio = AddEntry(u"http://radio.example/stream");
    EXPECT_EQ(radio->GetSecondaryLineText(), u"http://radio.example/stream");
    EXPECT_EQ(radio->GetTimeColumnData(), u"Radio");
    TZOLVPlaylistItem* silent = AddEntry(u"/m/b.mp3");
    // A local file with no duration leaves the column empty, while the address above falls back to
    // Radio.
    EXPECT_EQ(silent->GetTimeColumnData(), u"");
}

TEST_F(PlaylistItemsTest, PlaybackOrderLookups) {
    // The numbers have gaps and are out of list order, so a lookup must search for the nearest
    // value and cannot just add or subtract one. The entry with -1 is outside the queue.
    const Integer indexes[] = {4, -1, 0, 2, 7};
    for (Integer i : indexes)
        AddEntry(u"/m/" + IntToStr(i) + u".mp3");
    // Set after adding: every change of the list rebuilds the order.
    for (Integer i = 0; i < 5; ++i)
        storage->GetItem(i)->SetPlaybackIndex(indexes[i]);
    TZOLVPlaylistItems* items = storage->Items();
    // Turns "nothing found" into -100, a number no entry holds, so that a miss can stand in the
    // table.
    auto idx = [](TZOLVPlaylistItem* e) { return e ? e->GetPlaybackIndex() : -100; };
    // From 4 the next is 7, skipping 5 and 6; before 3 comes 2, though no entry has 3. Starting
    // from -1 gives the head of the queue, yet looking up -1 itself finds nothing, even with an
    // entry holding it.
    const struct {
        const char* lookup;
        Integer n, expected;
    } cases[] = {
        {"by", 2, 2},   {"by", 3, -100}, {"by", -1, -100},  {"next", -1, 0},
        {"next", 0, 2}, {"next", 4, 7},  {"next", 7, -100}, {"prev", 0, -100},
        {"prev", 7, 4}, {"prev", 3, 2},  {"by", -2, -100},
    };
    for (const auto& c : cases) {
        const std::string l = c.lookup;
        TZOLVPlaylistItem* e = l == "by"     ? items->GetByPlaybackQueueIndex(c.n)
                               : l == "next" ? items->GetNextInPlaybackQueue(c.n)
                                             : items->GetPrevInPlaybackQueue(c.n);
        EXPECT_EQ(idx(e), c.expected) << l << " " << c.n;
    }
}

TEST_F(PlaylistItemsTest, CollapsingAndSelectingFollowTheGroupRules) {
    MakeGroups();
    EXPECT_EQ(storage->VisibleItems()->Count(), 5);

    // Collapsing a partly selected group unselects all of it.
    a->Items()->GetItem(0)->SetSelected(true);
    a->SetExpanded(false);
    EXPECT_FALSE(a->Items()->GetItem(0)->GetSelected());
    // Only the two entries of B are left; the collapsed group's heading is not counted.
    EXPECT_EQ(storage->VisibleItems()->Count(), 2);
    EXPECT_FALSE(a->Items()->GetItem(1)->GetFlag(pifVisible));

    // Selecting an entry of a collapsed group expands it.
    a->Items()->GetItem(1)->SetSelected(true);
    EXPECT_TRUE(a->GetExpanded());
    EXPECT_EQ(storage->VisibleItems()->Count(), 5);

    // A fully selected group keeps its selection when collapsed.
    b->SetSelected(true);
    EXPECT_TRUE(b->GetSelected());
    b->SetExpanded(false);
    EXPECT_TRUE(b->Items()->GetItem(0)->GetSelected() && b->Items()->GetItem(1)->GetSelected());
    EXPECT_TRUE(storage->Groups()->GetHasCollapsed());

    storage->Groups()->CollapseExpandAll(true);
    EXPECT_FALSE(storage->Groups()->GetHasCollapsed());

    TZOLVPlaylistItem* third = a->Items()->GetItem(2);
    EXPECT_TRUE(third->GetIsLastInGroup());
    EXPECT_FALSE(third->GetIsFirstInGroup());
    EXPECT_EQ(third->GetIndexInGroup(), 2);
    EXPECT_EQ(b->Items()->GetItem(0)->GetPaintingIndex(), 3); // absolute numbering by default
    // The playlist must leave the common layout before its own numbering setting counts. B's first
    // entry then goes from 3, behind the three entries of A, to 0 within its own group.
    storage->Settings()->SetSetting(psbFollowGlobalLayout, false);
    storage->Settings()->SetSetting(psbAbsoluteNumeration, false);
    EXPECT_EQ(b->Items()->GetItem(0)->GetPaintingIndex(), 0);
    EXPECT_EQ(b->Items()->GetItem(0)->GetGroupIndex(), 1);
}

TEST_F(PlaylistItemsTest, GroupSwitchStatesAndOneNoticeForAWholeGroup) {
    TZOLVPlaylistGroup* empty = storage->Groups()->Add(u"Empty", 0);
    EXPECT_EQ(empty->GetSwitchStateEx(), gssUnchecked);
    // With no entries there is none unselected, so an empty group counts as selected although its
    // switch reads unchecked.
    EXPECT_TRUE(empty->GetSelected());

    storage->ContentLock();
    for (int i = 0; i < 100; ++i)
        AddEntry(u"/m/" + IntToStr(i) + u".mp3");
    storage->ContentUnlock();
    ASSERT_EQ(storage->Groups()->Count(), 1) << "validation drops the empty group";
    // The pointer in empty is dead from here on, as the unlock above dropped that group.
    TZOLVPlaylistGroup* g = storage->Groups()->GetItem(0);
    EXPECT_EQ(g->Items()->Count(), 100);
    EXPECT_EQ(g->GetSwitchStateEx(), gssChecked);

    listener.notices.clear();
    g->SetSwitchState(false);
    // A hundred entries change, but the listener must hear of it once and not per entry.
    ASSERT_EQ(listener.notices.size(), 1u);
    EXPECT_TRUE(listener.notices[0] & pscSwitch);
    EXPECT_EQ(g->GetSwitchStateEx(), gssUnchecked);
    // One entry on and 99 off is a mixed state: the three-way getter says undefined, the plain one
    // false.
    g->Items()->GetItem(5)->ToggleSwitch();
    EXPECT_EQ(g->GetSwitchStateEx(), gssUndefined);
    EXPECT_FALSE(g->GetSwitchState());
}

TEST_F(PlaylistItemsTest, GroupsStayOrderedByTheirFirstEntries) {
    MakeGroups();
    // Moving the first entry of B to the front makes B the first group.
    storage->ContentLock();
    // The entries now run B, A, A, A, B. A group is a run of neighbours with the same title, so B
    // appears twice.
    b->Items()->GetItem(0)->SetAbsoluteIndex(0);
    storage->ContentUnlock();
    // Free grouping: B, A, B.
    ASSERT_EQ(storage->Groups()->Count(), 3);
    Refetch();
    EXPECT_EQ(b->Title(), u"A");
    // By position a now holds the first B group and b holds A; the swap makes the variables match
    // their titles again.
    std::swap(a, b);
    EXPECT_EQ(b->Title(), u"B");
    // The sorting value is the index of the group's first entry, now 0.
    EXPECT_EQ(b->GetSortingData(), 0);
    // The title is matched without regard to case, but the hash has to fit as well: "A" with a
    // wrong hash finds nothing.
    EXPECT_EQ(storage->Groups()->Find(u"a", ElfHash(UnicodeString(u"A"), true)), a);
    EXPECT_EQ(storage->Groups()->Find(u"A", 1), nullptr);
    EXPECT_EQ(a->GetDuration(), 0);
    // Writing to the stream info directly does not tell the group, whose total was already worked
    // out as 0, so ResetInfo has to drop it before 1000 can show.
    a->Items()->GetItem(0)->StreamInfo().Duration = 1000;
    a->ResetInfo();
    EXPECT_EQ(a->GetDuration(), 1000);
}

TEST_F(PlaylistItemsTest, DeletingEntriesTellsTheOwnerAndLeavesTheGroups) {
    MakeGroups();
    TZOLVPlaylistItem* first = a->Items()->GetItem(0);
    storage->SetFocusedObject(first);
    a->Delete();
    EXPECT_EQ(storage->GetItemsCount(), 2);
    EXPECT_EQ(owner.deleted.size(), 3u);
    EXPECT_EQ(owner.deleted[2], first) << "deleted last first";
    // Index 0 held the deleted entry and now holds the first one of B, which takes over the focus.
    EXPECT_EQ(storage->GetFocusedObject(), storage->GetItem(0)) << "the focus stays at its place";
    EXPECT_EQ(storage->Groups()->Count(), 1);
    b = storage->Groups()->GetItem(0);
    EXPECT_EQ(storage->VisibleItems()->Count(), 2);

    owner.allow = false;
    b->Delete();
    EXPECT_EQ(storage->GetItemsCount(), 2) << "the owner may refuse";

    owner.deleted.clear();
    // Destroying an entry directly does not ask DoDelete: allow is still false, yet the entry
    // leaves the list and its group, and the owner is still told through DoDeleteItem.
    delete storage->GetItem(0);
    EXPECT_EQ(storage->GetItemsCount(), 1);
    EXPECT_EQ(storage->Groups()->GetItem(0)->Items()->Count(), 1);
    EXPECT_EQ(owner.deleted.size(), 1u);
}

TEST_F(PlaylistItemsTest, SetCursorToSelectsOnlyTheEntryInTwoNotices) {
    // All three start out selected, so the call has to unselect the other two and not merely
    // select its target.
    for (int i = 0; i < 3; ++i)
        AddEntry(u"/m/" + IntToStr(i) + u".mp3")->SetSelected(true);
    TZOLVPlaylistItem* target = storage->GetItem(1);
    listener.notices.clear();
    target->SetCursorTo();
    EXPECT_EQ(listener.notices.size(), 2u);
    EXPECT_EQ(storage->GetFocusedObject(), target);
    EXPECT_TRUE(target->GetSelected());
    EXPECT_FALSE(storage->GetItem(0)->GetSelected() || storage->GetItem(2)->GetSelected());
}

TEST_F(PlaylistItemsTest, InsertPlacesAndMovesBetweenPlaylists) {
    for (int i = 0; i < 5; ++i)
        AddEntry(u"/m/" + IntToStr(i) + u".mp3");
    // Index 2 pushes the old third entry back. Index 100 is past the end of the six entries, so it
    // lands last, at 6.
    storage->InternalAddItem(u"/m/x.mp3", nullptr, 2);
    storage->InternalAddItem(u"/m/y.mp3", nullptr, 100);
    EXPECT_EQ(storage->GetItem(2)->GetFileName(), u"/m/x.mp3");
    EXPECT_EQ(storage->GetItem(6)->GetFileName(), u"/m/y.mp3");
    // The place given for -2 is not fixed, so only a valid index and the new count can be checked.
    TZOLVPlaylistItem* random = storage->InternalAddItem(u"/m/z.mp3", nullptr, -2);
    EXPECT_GE(random->GetAbsoluteIndex(), 0);
    EXPECT_EQ(storage->GetItemsCount(), 8);

    TZOLVPlaylistStorage other;
    TZOLVPlaylistItem* moved = storage->GetItem(0);
    // The entry leaves the old list and joins the other, so its index is now counted there. It
    // belongs to a local storage and must not be used after this test ends.
    moved->SetStorage(&other);
    EXPECT_EQ(other.GetItemsCount(), 1);
    EXPECT_EQ(storage->GetItemsCount(), 7);
    EXPECT_EQ(moved->GetAbsoluteIndex(), 0);
    EXPECT_EQ(moved->GetStorage(), &other);
}

TEST_F(PlaylistItemsTest, CommonPathOfTheEntries) {
    UnicodeString path;
    // An empty list has no common path, which the result reports as false.
    EXPECT_FALSE(storage->Items()->CalcCommonPath(path));
    AddEntry(u"/music/rock/a/1.mp3");
    AddEntry(u"/music/rock/b/2.mp3");
    AddEntry(u"/music/rock/album.cue:3");
    EXPECT_TRUE(storage->Items()->CalcCommonPath(path));
    EXPECT_EQ(path, u"/music/rock/");
    // Folder names are compared with case, so /Music and /music share only the root; that still
    // counts as a path found.
    AddEntry(u"/Music/x.mp3");
    EXPECT_TRUE(storage->Items()->CalcCommonPath(path));
    EXPECT_EQ(path, u"/");
}

TEST_F(PlaylistItemsTest, CustomItemCopiesSwitchAndDates) {
    TZOLVPlaylistCustomItem source;
    source.SetFileName(u"/m/a.mp3");
    source.SetFlag(pifSwitchedOn, false);
    source.SetTitle(u"T");
    // The file name passed to the call wins over the one in the source, while title and switch are
    // copied.
    TZOLVPlaylistItem* entry = storage->InternalAddItem(u"/m/b.mp3", &source, -1);
    EXPECT_FALSE(entry->GetFlag(pifSwitchedOn));
    EXPECT_EQ(entry->GetTitle(), u"T");
    EXPECT_EQ(entry->GetFileName(), u"/m/b.mp3");
    // An entry switched off is kept out of the playing queue.
    EXPECT_FALSE(entry->CanBeAddedToPlayingQueue());
    EXPECT_EQ(entry->GetMark(), 0.0f) << "no statistics library";
}

} // namespace
