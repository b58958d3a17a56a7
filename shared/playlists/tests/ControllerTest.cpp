/*
 * Tests the play queue on its own, then the playlist controller with its configuration, closing,
 * reloading and notices. The controller is a global instance that the fixture frees and creates
 * anew, pointed at a temporary folder and at a handler that records what it is told. Most
 * configuration tests follow one path: fill playlists, write them with ConfigSave into an ini,
 * call Restart, read them back with ConfigLoad and compare. Restart ends the life of the old
 * controller's playlists, so they must be fetched again after it.
 */
#include "PlaylistTestSupport.h"

#include "shared/playlists/ZOLV.Playlists.Controller.h"

#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace plstest;

namespace {

// Counts the two kinds of notice apart, so a test can show that a change of state raises no notice
// of changed content.
class QueueListener : public TNoRefCountObject, public IZOLVPlaylistQueueListener {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistQueueListener)
public:
    int queue = 0, state = 0;
    void QueueChanged() override { ++queue; }
    void QueueStateChanged() override { ++state; }
};

class Handler : public TNoRefCountObject, public IZOLVPlaylistControllerEventsHandler {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistControllerEventsHandler)
public:
    int modified = 0, updates = 0, createErrors = 0;
    // Refuses physical removal unless a test sets it otherwise.
    bool allowRemove = false;
    std::vector<std::pair<TZOLVPlaylistStorage*, Integer>> starts;
    void PlaylistCreateError() override { ++createErrors; }
    void PlaylistConfirmPhysicalRemove(TVUXStringList*, bool& allow) override { allow = allowRemove; }
    void PlaylistModified() override { ++modified; }
    void PlaylistStartPlayback(TZOLVPlaylistStorage* p, Integer index) override {
        starts.emplace_back(p, index);
    }
    void PlaylistDeletePlayingItem(TZOLVPlaylistStorage*, bool, TZOLVPlaylistItem*, bool&) override {}
    void PlaylistUpdate() override { ++updates; }
};

class PlaylistControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controller goes before the settings, here and in TearDown. Freeing both first gives
        // each test default settings, whatever ran before it.
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        dir = zolv::testing::MakeTempDir("controller");
        folder = U(dir / "playlists") + u"/";
        WideMakePath(folder);
        Restart();
    }
    void TearDown() override {
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
    }
    // Frees the controller without ConfigSave, so only what was already written survives. The new
    // instance knows neither folder nor handler, and both must be set before ConfigLoad. Every
    // playlist or entry pointer taken from the old controller is dead afterwards.
    void Restart() {
        PlaylistControllerFree();
        c = PlaylistController();
        c->SetStoragePath(folder);
        c->SetEventsHandler(&handler);
    }
    // Adds n names counted from 0, so with n = 3 the entries are /m/0.mp3, /m/1.mp3 and /m/2.mp3.
    // Nothing is created on disk: the names are taken as they stand.
    static void Fill(TZOLVPlaylistStorage* p, int n, const std::string& prefix = "/m/") {
        TVUXStringList files;
        for (int i = 0; i < n; ++i)
            files.Add(U(prefix + std::to_string(i) + ".mp3"));
        p->AddNoExpand(&files, 0, -1);
    }
    // A playlist file of the profile, saved through a throw-away playlist.
    UnicodeString MakeStored(const UnicodeString& name, int entries) {
        // The playlist has the controller as its owner but is not one of its open playlists, so
        // GetStorageCount does not change. Its entries carry the name as their folder, which keeps
        // the contents of two stored playlists different.
        TZOLVPlaylistStorage p(c);
        p.Initialize(name, u"");
        Fill(&p, entries, "/" + S(name) + "/");
        p.ContentSave();
        return p.GetFileName();
    }
    std::unique_ptr<TVUXIniFile> Ini(const std::string& text) {
        auto ini = std::make_unique<TVUXIniFile>();
        ini->LoadFromString(U(text));
        return ini;
    }

    std::filesystem::path dir;
    UnicodeString folder;
    Handler handler;
    TZOLVPlaylistController* c = nullptr;
};

// --- Play queue

TEST(PlaylistQueue, MarkersOrderAndNotices) {
    PlaylistCommonSettingsFree();
    PlaylistCommonSettings()->SetAutoScanPlaylists(false);
    TZOLVPlaylistStorage p;
    for (int i = 0; i < 4; ++i)
        p.InternalAddItem(u"/q/" + IntToStr(i) + u".mp3", nullptr, -1);
    TZOLVPlaylistItem *a = p.GetItem(0), *b = p.GetItem(1), *x = p.GetItem(2), *y = p.GetItem(3);
    TZOLVPlaylistQueue q;
    QueueListener l;
    q.ListenerAdd(&l);
    // The queue is now a, b, a. A marker shows the first position, counted from 1, and a plus when
    // the entry occurs again, so a reads [1+] and b reads [2].
    q.Add(a);
    q.Add(b);
    q.Add(a);
    EXPECT_EQ(q.FormatMarker(a), u"[1+]");
    EXPECT_EQ(q.FormatMarker(b), u"[2]");
    EXPECT_EQ(q.FormatMarker(x), u"");

    // Played from the queue: the first entry leaves.
    QueueItem played(a, &q);
    // The queue takes an item as its own by the item's owner. Here that is q, so the first a
    // leaves, the owner is cleared and b, a remain; a now stands second, with no plus.
    q.NotifyPlayableItemChanged(&played);
    EXPECT_EQ(played.owner, nullptr);
    ASSERT_EQ(q.GetItemCount(), 2);
    EXPECT_EQ(q.FormatMarker(a), u"[2]");
    // The same kind of notice, but the owner is the playlist, so b stays although it is at the
    // head of the queue.
    QueueItem other(b, &p);
    q.NotifyPlayableItemChanged(&other);
    EXPECT_EQ(q.GetItemCount(), 2) << "an item the queue did not produce leaves it alone";

    TVUXList front;
    front.Add(x);
    front.Add(y);
    // The block goes to the front with its own order kept: x, y, b, a.
    q.Add(&front, true);
    EXPECT_EQ(q.GetItem(0), x);
    EXPECT_EQ(q.GetItem(1), y);
    EXPECT_EQ(q.GetItem(2), b);

    // A second a makes the queue x, y, b, a, a, so the delete below has two occurrences to remove
    // under one notice.
    q.Add(a);
    l.queue = l.state = 0;
    q.Delete(a, false);
    EXPECT_EQ(l.queue, 1) << "one notice for all occurrences";
    EXPECT_EQ(q.IndexOf(a), -1);

    l.queue = l.state = 0;
    // Switching the queue off is a change of state only: the entries stay and the content counter
    // does not move.
    q.SetEnabled(false);
    EXPECT_EQ(l.queue, 0);
    EXPECT_EQ(l.state, 1);
    EXPECT_FALSE(q.GetActive());

    // This overload takes a playlist and drops all of its entries. Those left, x, y and b, all
    // belong to p, so the queue ends empty.
    q.Delete(&p);
    EXPECT_EQ(q.GetItemCount(), 0);
    PlaylistCommonSettingsFree();
}

TEST(PlaylistQueue, SavedAsAPlaylistFile) {
    PlaylistCommonSettingsFree();
    const auto dir = zolv::testing::MakeTempDir("queue");
    TZOLVPlaylistStorage p;
    p.InternalAddItem(U(dir / "a.mp3"), nullptr, -1);
    p.InternalAddItem(U(dir / "b.mp3"), nullptr, -1);
    TZOLVPlaylistQueue q;
    // Queued against the playlist's order, b before a, so the saved file shows whose order was
    // written.
    q.Add(p.GetItem(1));
    q.Add(p.GetItem(0));
    ASSERT_TRUE(q.SaveAsPlaylist(U(dir / "queue.m3u"), false));
    auto r = Load(dir / "queue.m3u");
    EXPECT_EQ(r->Names(), (std::vector<std::string>{(dir / "b.mp3").string(), (dir / "a.mp3").string()}));
    // The format is chosen by the extension; one that no format answers to makes the save return
    // false.
    EXPECT_FALSE(q.SaveAsPlaylist(U(dir / "queue.nothing"), false));
    PlaylistCommonSettingsFree();
}

// --- Configuration

TEST_F(PlaylistControllerTest, HandMadeConfigurationOpensListedFilesAndTheQueue) {
    const UnicodeString rock = MakeStored(u"Rock", 3);
    const UnicodeString jazz = MakeStored(u"Jazz", 2);
    TZOLVPlaylistStorage probe(c);
    // Opened by file name only to learn the ID, which the configuration below needs to name the
    // active playlist.
    probe.Initialize(u"", jazz);
    const UnicodeString jazzID = probe.GetID();
    // Item2 is left out although Count is 3, and Item1 is a bare name while Item3 is the name as
    // GetFileName gives it. Of the five queue lines two hold: Rock=2 is the third of three
    // entries, and Jazz=0 matches without its extension. Index 9 is out of range, Gone is not open
    // and x is no number. Rock.zolvpl repeats as a key, so the section has to be read line by
    // line, not looked up by key.
    auto ini = Ini("[Playlist.Storage]\r\nCount=3\r\nItem1=Rock.zolvpl\r\nItem3=" + S(jazz) +
                   "\r\n[Playlist.Manager]\r\nActiveStorage=" + S(jazzID) +
                   "\r\nPlaybackMode=2\r\n[Playlist.Queue]\r\nEnabled=0\r\n"
                   "[Playlist.Queue_Storage]\r\nRock.zolvpl=2\r\nRock.zolvpl=9\r\nJazz=0\r\nGone.zolvpl=0\r\n"
                   "Rock.zolvpl=x\r\n");
    c->ConfigLoad(ini.get());
    ASSERT_EQ(c->GetStorageCount(), 2) << "the missing second item is skipped";
    EXPECT_EQ(c->GetStorageItem(0)->GetName(), u"Rock");
    EXPECT_EQ(c->GetStorageItem(1)->GetName(), u"Jazz");
    EXPECT_EQ(c->GetActiveStorage(), c->GetStorageItem(1));
    EXPECT_EQ(c->PlaybackMode, ppmStopOnEnd);
    EXPECT_FALSE(c->Queue()->GetEnabled());
    ASSERT_EQ(c->Queue()->GetItemCount(), 2)
        << "lines beyond the entries, of closed playlists or bad are skipped";
    EXPECT_EQ(c->Queue()->GetItem(0), c->GetStorageItem(0)->GetItem(2));
    EXPECT_EQ(c->Queue()->GetItem(1), c->GetStorageItem(1)->GetItem(0)) << "found by name";
}

TEST_F(PlaylistControllerTest, TheOlderSectionAndSinglePlaylistMode) {
    MakeStored(u"One", 1);
    MakeStored(u"Two", 1);
    // Both files exist and are listed, so it is the single playlist mode that leaves only the
    // first open. No active playlist is named either, which brings in the fallback checked last.
    auto ini =
        Ini("[Playlists]\r\nCount=2\r\nItem1=One.zolvpl\r\nItem2=Two.zolvpl\r\nSinglePlaylistMode=1\r\n");
    c->ConfigLoad(ini.get());
    ASSERT_EQ(c->GetStorageCount(), 1);
    EXPECT_EQ(c->GetStorageItem(0)->GetName(), u"One");
    EXPECT_EQ(c->GetActiveStorage(), c->GetStorageItem(0)) << "falls back to the first playlist";
}

TEST_F(PlaylistControllerTest, SavedPlaylistsComeBackWithTheQueue) {
    TZOLVPlaylistStorage* a = c->AddStorage(u"Alpha", true);
    TZOLVPlaylistStorage* b = c->AddStorage(u"Beta", false);
    Fill(a, 4);
    Fill(b, 3, "/b/");
    // One entry is queued twice with another playlist's entry between, so the reload must keep
    // duplicates and the order across playlists, not just a set of entries for each playlist.
    c->Queue()->Add(b->GetItem(2));
    c->Queue()->Add(a->GetItem(1));
    c->Queue()->Add(b->GetItem(2));
    c->SetActiveStorage(b);
    QueueItem item(a->GetItem(3), nullptr);
    // Makes the fourth entry of Alpha the playing one. Beta is made active again after it, so that
    // the active and the playing playlist differ when the state is saved.
    c->NotifyPlayableItemChanged(&item);
    EXPECT_EQ(c->GetPlayingItem(), a->GetItem(3));
    c->SetActiveStorage(b);
    TVUXIniFile ini;
    c->ConfigSave(&ini);
    // Files in the storage folder are listed by bare name, without the path.
    EXPECT_EQ(ini.ReadString(u"Playlist.Storage", u"Item1", u""), u"Alpha.zolvpl");
    EXPECT_EQ(ini.ReadInteger(u"Playlist.Storage", u"Count", 0), 2);

    Restart();
    c->ConfigLoad(&ini);
    ASSERT_EQ(c->GetStorageCount(), 2);
    TZOLVPlaylistStorage* a2 = c->GetStorageItem(0);
    TZOLVPlaylistStorage* b2 = c->GetStorageItem(1);
    EXPECT_EQ(c->GetActiveStorage(), b2);
    EXPECT_EQ(c->GetPlayingStorage(), a2);
    ASSERT_EQ(c->Queue()->GetItemCount(), 3);
    EXPECT_EQ(c->Queue()->GetItem(0), b2->GetItem(2));
    EXPECT_EQ(c->Queue()->GetItem(1), a2->GetItem(1));
    EXPECT_EQ(c->Queue()->FormatMarker(b2->GetItem(2)), u"[1+]");
    EXPECT_EQ(c->GetPlayingItem(), a2->GetItem(3)) << "the cursor is kept in the file";
}

TEST_F(PlaylistControllerTest, AnEmptyDefaultIsDroppedWhenItIsNotToBeSaved) {
    PlaylistCommonSettings()->SetSaveDefaultPlaylist(false);
    TZOLVPlaylistStorage* def = c->GetStorageDefault(true, false, true);
    TZOLVPlaylistStorage* other = c->AddStorage(u"Other", false);
    Fill(other, 1);
    // Saved by hand so that a file exists; otherwise its absence after ConfigSave would prove
    // nothing.
    def->ContentSave();
    const UnicodeString defFile = def->GetFileName();
    ASSERT_TRUE(WideFileExists(defFile));
    TVUXIniFile ini;
    c->ConfigSave(&ini);
    EXPECT_FALSE(WideFileExists(defFile));
    // The dropped playlist leaves a gap: Other keeps its number as Item2 and is not moved up.
    // ConfigLoad steps over the gap.
    EXPECT_FALSE(ini.ExistsKey(u"Playlist.Storage", u"Item1"));
    EXPECT_TRUE(ini.ExistsKey(u"Playlist.Storage", u"Item2"));
    Restart();
    c->ConfigLoad(&ini);
    ASSERT_EQ(c->GetStorageCount(), 1);
    EXPECT_EQ(c->GetStorageItem(0)->GetName(), u"Other");
}

// An emptied "Default" playlist is saved and comes back in its place; another empty playlist is
// still dropped.
TEST_F(PlaylistControllerTest, AnEmptiedDefaultComesBackAfterARestart) {
    TZOLVPlaylistStorage* def = c->GetStorageDefault(true, false, true);
    TZOLVPlaylistStorage* empty = c->AddStorage(u"Empty", false);
    TZOLVPlaylistStorage* other = c->AddStorage(u"Other", false);
    Fill(def, 2);
    Fill(other, 1);
    // Puts a file with two entries on disk before the playlist is emptied. Had ConfigSave not
    // written the empty state over it, the restart would bring back two entries instead of 0.
    def->ContentSave();
    def->DeleteAll();
    ASSERT_TRUE(def->GetIsEmpty());
    TVUXIniFile ini;
    c->ConfigSave(&ini);
    EXPECT_TRUE(ini.ExistsKey(u"Playlist.Storage", u"Item1"));
    EXPECT_FALSE(ini.ExistsKey(u"Playlist.Storage", u"Item2")) << "an empty playlist of the user's goes";
    Restart();
    c->ConfigLoad(&ini);
    ASSERT_EQ(c->GetStorageCount(), 2);
    EXPECT_EQ(c->GetStorageItem(0)->GetName(), u"Default");
    // Asks for the entries to be loaded before they are counted; without it a count of 0 could
    // just mean that they had not been read yet.
    c->GetStorageItem(0)->ContentNeeded();
    EXPECT_EQ(c->GetStorageItem(0)->GetItemsCount(), 0) << "saved as it was left: empty";
    EXPECT_EQ(c->GetStorageItem(1)->GetName(), u"Other");
    (void)empty;
}

TEST_F(PlaylistControllerTest, ARenamedPlaylistSurvivesACrashAtEveryStep) {
    // Restart frees the controller without saving anything: what a crash leaves.
    const UnicodeString config = U(dir / "settings.ini");
    const UnicodeString alpha = folder + u"Alpha.zolvpl", omega = folder + u"Omega.zolvpl";
    // Plays a fresh start from the settings file. It gives null unless exactly one playlist opens,
    // so both a lost playlist and one opened twice fail the ASSERT that follows. Pointers from an
    // earlier call are dead after it.
    auto fromDisk = [&] {
        Restart();
        TVUXIniFile disk(config);
        c->ConfigLoad(&disk);
        return c->GetStorageCount() == 1 ? c->GetStorageItem(0) : nullptr;
    };
    // Renames in memory only: neither the playlist nor the settings are saved here. The playlist
    // is returned just so the caller can assert that there was one.
    auto rename = [&] {
        TZOLVPlaylistStorage* p = fromDisk();
        if (p) p->SetName(u"Omega");
        return p;
    };
    {
        TZOLVPlaylistStorage* a = c->AddStorage(u"Alpha", true);
        Fill(a, 3);
        TVUXIniFile ini(config);
        c->ConfigSave(&ini);
        // Brings the settings to disk; ConfigSave alone fills the ini object. The steps below rest
        // on that difference.
        ASSERT_TRUE(ini.UpdateFile());
        ASSERT_TRUE(WideFileExists(alpha));
    }

    // Renamed, then the crash before any save: the playlist is there under its old name (the
    // file moved at once and the settings named a file that was gone).
    ASSERT_TRUE(rename());
    TZOLVPlaylistStorage* p = fromDisk();
    ASSERT_TRUE(p) << "the renamed playlist vanished";
    EXPECT_EQ(p->GetName(), u"Alpha");
    p->ContentNeeded();
    EXPECT_EQ(p->GetItemsCount(), 3);

    // Renamed and saved, the crash before the settings reach the disk: still the old one.
    ASSERT_TRUE(rename());
    {
        TVUXIniFile ini(config);
        // The ini is filled but dropped without UpdateFile, so the file on disk still says Alpha.
        // ConfigSave has written Omega beside it and must leave Alpha in place, or the next start
        // would find nothing.
        c->ConfigSave(&ini);
        EXPECT_TRUE(WideFileExists(omega));
        EXPECT_TRUE(WideFileExists(alpha)) << "the settings on disk still name it";
    }
    p = fromDisk();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetName(), u"Alpha");
    // Clears away the copy from the broken-off save, so that the next step again starts with Alpha
    // alone.
    WideDeleteFile(omega);

    // The settings written, the crash before the old file goes: the next start removes it.
    ASSERT_TRUE(rename());
    {
        TVUXIniFile ini(config);
        c->ConfigSave(&ini);
        EXPECT_EQ(ini.ReadString(u"Playlist.Storage", u"Item1", u""), u"Omega.zolvpl");
        EXPECT_EQ(ini.ReadString(u"Playlist.Storage", u"Superseded1", u""), u"Alpha.zolvpl");
        // Leaves the disk as it is between writing the settings and removing the old file: Omega
        // is listed, and Alpha is still there under Superseded1.
        ASSERT_TRUE(ini.SaveToFile(config, stUnicode)); // written without the update's actions
    }
    EXPECT_TRUE(WideFileExists(alpha));
    // The load opens Omega, finds Alpha listed as superseded with the same playlist in it, and
    // deletes that file.
    p = fromDisk();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetName(), u"Omega");
    p->ContentNeeded();
    EXPECT_EQ(p->GetItemsCount(), 3);
    EXPECT_FALSE(WideFileExists(alpha)) << "a copy of an open playlist, listed as superseded";

    // A clean save: the old file goes once the settings are written, and no longer listed.
    p->SetName(u"Alpha");
    {
        TVUXIniFile ini(config);
        c->ConfigSave(&ini);
        EXPECT_TRUE(WideFileExists(omega));
        // UpdateFile writes the settings and then runs the removal that ConfigSave left with the
        // ini. The checks on both sides of it pin that order: Omega is there before and gone
        // after.
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_FALSE(WideFileExists(omega));
        EXPECT_TRUE(WideFileExists(alpha));
        c->ConfigSave(&ini);
        EXPECT_FALSE(ini.ExistsKey(u"Playlist.Storage", u"Superseded1"));
    }
    p = fromDisk();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetName(), u"Alpha");

    // A listed file that is not a copy of an open playlist is left alone.
    const UnicodeString stranger = MakeStored(u"Stranger", 1);
    {
        TVUXIniFile ini(config);
        ini.WriteString(u"Playlist.Storage", u"Superseded1", WideExtractFileName(stranger));
        ini.WriteString(u"Playlist.Storage", u"Superseded2", u"../outside.zolvpl");
        ASSERT_TRUE(ini.UpdateFile());
    }
    ASSERT_TRUE(fromDisk());
    EXPECT_TRUE(WideFileExists(stranger));
}

// --- Closing and the set

TEST_F(PlaylistControllerTest, ClosingActivatesANeighbourAndKeepsOnePlaylist) {
    TZOLVPlaylistStorage* a = c->AddStorage(u"A", true);
    TZOLVPlaylistStorage* b = c->AddStorage(u"B", false);
    // B is last in the row and active, so there is no neighbour after it and A takes over.
    c->SetActiveStorage(b);
    EXPECT_TRUE(c->CloseActiveStorage());
    EXPECT_EQ(c->GetActiveStorage(), a) << "the last one hands over to the one before";
    // A read-only playlist refuses to be closed, and the call returns false. The flag is taken off
    // again so that the next close can go through.
    a->SetReadOnly(true);
    EXPECT_FALSE(c->CloseActiveStorage());
    a->SetReadOnly(false);
    // Closing the only playlist leaves no empty set: a new one named Default takes its place and
    // becomes active. The pointer a must not be used from here on.
    c->CloseStorage(a, cmRemove);
    ASSERT_EQ(c->GetStorageCount(), 1);
    EXPECT_EQ(c->GetStorageItem(0)->GetName(), u"Default");
    EXPECT_EQ(c->GetActiveStorage(), c->GetStorageItem(0));
}

TEST_F(PlaylistControllerTest, OpeningAMirroredFileReloadsItsPlaylist) {
    TZOLVCore core;
    TZOLVFileManager* manager = TZOLVFileManager::CreateInstance(&core);
    manager->KnownFormats()->Add(u"Audio", u"*.mp3;", ffcAudio);
    PlaylistFormatManager()->Publish();
    for (const char* n : {"1.mp3", "2.mp3", "3.mp3"})
        std::ofstream(dir / n) << "x";
    const auto m3u = dir / "list.m3u";
    std::ofstream(m3u) << "1.mp3\n2.mp3\n3.mp3\n";
    TZOLVPlaylistStorage* p = c->AddStorage(u"Mirror", true);
    // Gives 0.mp3 and 1.mp3, while the list file names 1, 2 and 3. The reload therefore drops one
    // entry, moves one and adds two.
    Fill(p, 2, S(U(dir)) + "/");
    // The entry for 1.mp3 is both switched off and playing. Both states must follow the file name
    // to index 0 and not stay at index 1.
    p->GetItem(1)->ToggleSwitch();
    p->SetPlayingItem(p->GetItem(1));
    // Ties the playlist to the list file. That is how AddStorageFromFile recognises it and reloads
    // p instead of opening a second playlist.
    p->SetFilePreimage(U(m3u));
    EXPECT_EQ(c->AddStorageFromFile(U(m3u), false), p);
    EXPECT_EQ(c->GetStorageCount(), 1);
    ASSERT_EQ(p->GetItemsCount(), 3);
    EXPECT_EQ(p->GetItem(2)->GetFileName(), U(dir / "3.mp3"));
    // 1.mp3 was the second entry and is the first now.
    EXPECT_FALSE(p->GetItem(0)->GetFlag(pifSwitchedOn)) << "switched-off files stay off";
    EXPECT_TRUE(p->GetItem(1)->GetFlag(pifSwitchedOn));
    EXPECT_EQ(p->GetPlayingItem(), p->GetItem(0)) << "the playing file keeps playing";
    // The file manager was made on the local core, so it has to go before this function ends, and
    // the controller before it. TearDown frees the controller once more, which is fine when there
    // is none.
    PlaylistControllerFree();
    TZOLVFileManager::FreeInstance();
}

TEST_F(PlaylistControllerTest, InsertAfterTheCurrentEntry) {
    TZOLVPlaylistStorage* p = c->AddStorage(u"P", true);
    Fill(p, 6);
    QueueItem item(p->GetItem(1), nullptr);
    // Entry 1 is now the playing one. Entry 2 already follows it, so the first insert changes
    // nothing.
    c->NotifyPlayableItemChanged(&item);
    TZOLVPlaylistItem* next = p->GetItem(2);
    c->InsertAfterCurrentItem(next);
    EXPECT_EQ(p->GetItem(2), next);
    TZOLVPlaylistItem* far = p->GetItem(4);
    // Moves entry 4 up behind the playing one, giving 0, 1, 4, 2, 3, 5.
    c->InsertAfterCurrentItem(far);
    EXPECT_EQ(p->GetItem(2), far);
    TZOLVPlaylistItem* before = p->GetItem(0);
    // Taking an entry from before the playing one shifts that one from index 1 to 0, so the target
    // is index 1 and not 2. The order becomes 1, 0, 4, 2, 3, 5.
    c->InsertAfterCurrentItem(before);
    EXPECT_EQ(p->GetItem(1), before);
    EXPECT_EQ(p->GetPlayingItemIndex(), 0);
    EXPECT_FALSE(c->CanInsertAfterCurrentItem(p->GetPlayingItem()));
}

TEST_F(PlaylistControllerTest, OwnerAnswersGoThroughTheHandler) {
    TZOLVPlaylistStorage* p = c->AddStorage(u"P", true);
    Fill(p, 3);
    // Clears what creating and filling the playlist may have counted, so that only the selection
    // is measured.
    handler.modified = 0;
    p->GetItem(0)->SetSelected(true);
    EXPECT_EQ(handler.modified, 0) << "selection alone is no modification";
    p->GetItem(0)->ToggleSwitch();
    EXPECT_GT(handler.modified, 0);

    c->DoStartPlayback(p->GetItem(2));
    ASSERT_EQ(handler.starts.size(), 1u);
    EXPECT_EQ(handler.starts[0], std::make_pair(p, Integer(2)));

    // Physical removal needs the handler's consent.
    TVUXStringList files;
    files.Add(u"/m/0.mp3", p->GetItem(0));
    // The last argument asks for the files themselves to be removed; the handler's default answer
    // is no, so the call returns false. Without it the same list passes.
    EXPECT_FALSE(c->DoDelete(p, &files, true));
    EXPECT_TRUE(c->DoDelete(p, &files, false));

    // Deleted entries leave the queue.
    c->Queue()->Add(p->GetItem(1));
    // The entry is deleted from the playlist, not from the queue; the queue must let go of it by
    // itself.
    p->DeleteItem(p->GetItem(1));
    EXPECT_EQ(c->Queue()->GetItemCount(), 0);

    std::vector<TZOLVPlaylistMenuItem> menu;
    p->SetReadOnly(true);
    // The helper gets no controller and works on the global one. Its single line shows the lock in
    // the caption and the check mark of the active playlist.
    TZOLVPlaylistControllerHelper::BuildPlaylistListMenu(menu);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].Caption, u"P [Locked]");
    EXPECT_TRUE(menu[0].Checked);
}

TEST_F(PlaylistControllerTest, ShuffleModeReachesEveryPlaylist) {
    TZOLVPlaylistStorage* a = c->AddStorage(u"A", true);
    c->SetShuffleMode(true);
    EXPECT_TRUE(a->GetPlaybackQueueShuffled());
    // Added after the mode was switched on, so the controller has to keep the mode and hand it on,
    // not just pass it once to the playlists open at the time.
    TZOLVPlaylistStorage* b = c->AddStorage(u"B", false);
    EXPECT_TRUE(b->GetPlaybackQueueShuffled()) << "a new playlist takes the mode";
    c->SetShuffleMode(false);
    EXPECT_FALSE(a->GetPlaybackQueueShuffled() || b->GetPlaybackQueueShuffled());
}

} // namespace

namespace {
// Unlike the listeners above, this one is truly reference counted, so a reference taken and not
// given back shows in RefCount.
class CountedListener : public TInterfacedObject, public IZOLVPlaylistControllerListener {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPlaylistControllerListener)
public:
    void ControllerChanged(TZOLVPlaylistControllerChanges) override { ++heard; }
    int heard = 0;
};
} // namespace

TEST_F(PlaylistControllerTest, NoticesLeaveNoReferenceOnACountedListener) {
    ComPtr<CountedListener> l = rtl::New<CountedListener>();
    // Taken before ListenerAdd and compared after ListenerRemove, so the reference held by l is in
    // both numbers. The added playlists and the switches between them raise notices meanwhile, and
    // a reference lost in any of them would leave the count higher.
    const Integer before = l->RefCount();
    c->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(l.Get()));
    TZOLVPlaylistStorage* a = c->AddStorage(u"A", true);
    TZOLVPlaylistStorage* b = c->AddStorage(u"B", false);
    c->SetActiveStorage(b);
    c->SetActiveStorage(a);
    // Without at least one notice heard, an equal count at the end would say nothing about the
    // sending of notices.
    EXPECT_GT(l->heard, 0);
    c->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(l.Get()));
    EXPECT_EQ(l->RefCount(), before);
}
