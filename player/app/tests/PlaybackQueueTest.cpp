// The queue adapter's choice of the next and previous entry, without sound: the play queue, the
// playlists' order with switched-off entries, the three playback modes with automatic and user
// navigation, and the last-of flags the player service publishes.

#include "player/app/ZOLV.PlaybackQueue.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PlaybackQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        c = PlaylistController();
    }
    void TearDown() override {
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
    }
    // Entries "/<name>/0.mp3" ...
    TZOLVPlaylistStorage* Add(const std::string& name, int count) {
        TZOLVPlaylistStorage* p = c->AddStorage(rtl::Utf8ToUtf16(name), false);
        TVUXStringList files;
        for (int i = 0; i < count; ++i)
            files.Add(rtl::Utf8ToUtf16("/" + name + "/" + std::to_string(i) + ".mp3"));
        p->AddNoExpand(&files, 0, -1);
        return p;
    }
    // What the player does when an entry starts: the playlist becomes the playing one and its
    // cursor moves to the entry.
    void Started(TZOLVPlaylistItem* entry) {
        ComPtr<TZOLVPlaybackQueueItem> item = queue.WrapItem(entry);
        c->NotifyPlayableItemChanged(item.Get());
    }
    static std::string Name(const ComPtr<TZOLVPlaybackQueueItem>& item) {
        TZOLVPlaylistItem* e = item ? item->GetItem() : nullptr;
        return e ? rtl::Utf16ToUtf8(e->GetFileName()) : "-";
    }
    std::string Next(bool user) {
        ComPtr<TZOLVPlaybackQueueItem> item;
        return queue.GetNext(item, user) ? Name(item) : "-";
    }
    std::string Prev(bool user) {
        ComPtr<TZOLVPlaybackQueueItem> item;
        return queue.GetPrev(item, user) ? Name(item) : "-";
    }

    TZOLVPlaylistController* c = nullptr;
    TZOLVPlaybackQueue queue;
};

TEST_F(PlaybackQueueTest, TheEndOfAPlaylistFollowsThePlaybackMode) {
    struct Case {
        TZOLVPlaylistPlaybackMode mode;
        bool repeatSingle;
        int entries;
        const char* automatic;
        const char* user;
    };
    const Case cases[] = {
        // One entry, repeated: only when single-file playlists repeat.
        {ppmRepeat, false, 1, "-", "/a/0.mp3"},
        {ppmRepeat, true, 1, "/a/0.mp3", "/a/0.mp3"},
        {ppmRepeat, false, 2, "/a/0.mp3", "/a/0.mp3"},
        // Stop at the end: nothing automatically, the user's next wraps.
        {ppmStopOnEnd, false, 2, "-", "/a/0.mp3"},
        // Jump to the next playlist: the only one is the start again; a user's next wraps.
        {ppmJumpToNext, false, 2, "-", "/a/0.mp3"},
    };
    for (const Case& k : cases) {
        SetUp();
        c->PlaybackMode = k.mode;
        c->RepeatSingleFilePlaylists = k.repeatSingle;
        TZOLVPlaylistStorage* a = Add("a", k.entries);
        Started(a->GetItem(k.entries - 1));
        EXPECT_EQ(Next(false), k.automatic) << int(k.mode) << " " << k.entries;
        EXPECT_EQ(Next(true), k.user) << int(k.mode) << " " << k.entries;
    }
}

TEST_F(PlaybackQueueTest, JumpToNextMovesThroughThePlaylistsAndEndsWhereItStarted) {
    c->PlaybackMode = ppmJumpToNext;
    TZOLVPlaylistStorage* a = Add("a", 2);
    TZOLVPlaylistStorage* b = Add("b", 2);
    Started(a->GetItem(1));
    EXPECT_EQ(Next(false), "/b/0.mp3");
    Started(b->GetItem(1));
    // The last playlist's end goes on with the first playlist's first entry.
    EXPECT_EQ(Next(false), "/a/0.mp3");
    // Backward from the first entry of b: the end of a.
    Started(b->GetItem(0));
    EXPECT_EQ(Prev(false), "/a/1.mp3");

    // With every other playlist empty or switched off the search comes back and finds nothing.
    a->GetItem(0)->SetFlag(pifSwitchedOn, false);
    a->GetItem(1)->SetFlag(pifSwitchedOn, false);
    Add("empty", 0);
    Started(b->GetItem(1));
    EXPECT_EQ(Next(false), "-");
}

TEST_F(PlaybackQueueTest, SwitchedOffEntriesAreSkippedBothWays) {
    TZOLVPlaylistStorage* a = Add("a", 4);
    a->GetItem(1)->SetFlag(pifSwitchedOn, false);
    a->GetItem(2)->SetFlag(pifSwitchedOn, false);
    Started(a->GetItem(0));
    EXPECT_EQ(Next(true), "/a/3.mp3");
    Started(a->GetItem(3));
    EXPECT_EQ(Prev(true), "/a/0.mp3");
    // The entry before the switched-off tail is the last playable one.
    a->GetItem(3)->SetFlag(pifSwitchedOn, false);
    EXPECT_TRUE(queue.IsLastInPlaylist(a->GetItem(0)));
}

TEST_F(PlaybackQueueTest, TheQueueComesFirstForNextOnlyAndSetsItsFlags) {
    TZOLVPlaylistStorage* a = Add("a", 3);
    Started(a->GetItem(0));
    c->Queue()->Add(a->GetItem(2));
    c->Queue()->Add(a->GetItem(1));
    ComPtr<TZOLVPlaybackQueueItem> item;
    ASSERT_TRUE(queue.GetNext(item, false));
    EXPECT_EQ(Name(item), "/a/2.mp3");
    EXPECT_FALSE(item->GetItemIsLastInQueue());
    EXPECT_TRUE(item->GetItemIsLastInPlaylist());
    EXPECT_TRUE(item->CheckOwner(c->Queue()));
    // Previous ignores the queue.
    Started(a->GetItem(1));
    EXPECT_EQ(Prev(true), "/a/0.mp3");
    // Starting the queue's head takes it out; the last one left says so.
    c->NotifyPlayableItemChanged(item.Get());
    ASSERT_TRUE(queue.GetNext(item, false));
    EXPECT_EQ(Name(item), "/a/1.mp3");
    EXPECT_TRUE(item->GetItemIsLastInQueue());
    EXPECT_FALSE(item->GetItemIsLastInPlaylist());
    // A switched-off queue is kept but not used: on from the cursor, which the queue's item
    // moved to its entry, round to the start.
    c->Queue()->SetEnabled(false);
    EXPECT_EQ(Next(true), "/a/0.mp3");
}

TEST_F(PlaybackQueueTest, APlaylistsItemByIndexOrItsPlayingOne) {
    TZOLVPlaylistStorage* a = Add("a", 3);
    TZOLVPlaylistItem* entry = nullptr;
    // No playing entry: the first playable one after the cursor.
    a->GetItem(0)->SetFlag(pifSwitchedOn, false);
    ASSERT_TRUE(queue.GetPlaylistItem(a, -1, entry));
    EXPECT_EQ(entry, a->GetItem(1));
    // An index is taken as it is, even for an entry that cannot play.
    ASSERT_TRUE(queue.GetPlaylistItem(a, 0, entry));
    EXPECT_EQ(entry, a->GetItem(0));
    Started(a->GetItem(2));
    ASSERT_TRUE(queue.GetPlaylistItem(a, -1, entry));
    EXPECT_EQ(entry, a->GetItem(2));
    EXPECT_FALSE(queue.GetPlaylistItem(a, 7, entry));
    EXPECT_FALSE(queue.GetPlaylistItem(a, -2, entry));
    // A playlist outside the controller is none of its playlists.
    TZOLVPlaylistStorage outside;
    EXPECT_FALSE(queue.GetPlaylistItem(&outside, -1, entry));
    EXPECT_EQ(entry, nullptr);
}

TEST_F(PlaybackQueueTest, UserNavigationStartsFromTheActivePlaylistWhenNothingPlays) {
    c->PlaybackMode = ppmStopOnEnd;
    Add("a", 2);
    TZOLVPlaylistStorage* b = Add("b", 2);
    c->SetActiveStorage(b);
    // Automatic navigation without a playing playlist has nowhere to start in this mode.
    EXPECT_EQ(Next(false), "-");
    EXPECT_EQ(Next(true), "/b/0.mp3");
    EXPECT_EQ(Prev(true), "/b/1.mp3");
}

} // namespace
