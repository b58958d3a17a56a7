// The background add on the files scanner, over a folder of WAV files made by ffmpeg: the
// entries arrive in order, a file the information cache knows arrives with its information, a
// slow add shows the scanner's window titled with the playlist, and closing that window cancels
// the add so that nothing arrives.

#include "PlaylistTestSupport.h"

#include "platform/win/Clock.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace plstest;
namespace fs = std::filesystem;

namespace addingtasktest {

// A stub owner for the playlist under test: it agrees to every delete, finds no other storage and
// answers the one question that matters here, the storage path, from `folder`. It is not reference
// counted, so the fixture holds it as a plain member, declared before `playlist` so that it
// outlives it.
class NoOwner : public TNoRefCountObject, public IZOLVPlaylistStorageContainer {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistStorageContainer, IZOLVPlaylistStorageEventsHandler)
public:
    UnicodeString folder;
    void DoAddInQueue(TVUXList*) override {}
    bool DoDelete(TZOLVPlaylistStorage*, TVUXStringList*, bool) override { return true; }
    void DoDeleteAll(TZOLVPlaylistStorage*) override {}
    void DoDeleteItem(TZOLVPlaylistItem*) override {}
    void DoDeletePlayingItem(bool, TZOLVPlaylistItem*, bool&) override {}
    void DoStartPlayback(TObject*) override {}
    bool FindStorageByID(const UnicodeString&, TZOLVPlaylistStorage*&) override { return false; }
    Integer GetIndex(TZOLVPlaylistStorage*) override { return 0; }
    void GetStoragePath(UnicodeString& f) override { f = folder; }
    void SetIndex(TZOLVPlaylistStorage*, Integer) override {}
};

// Every reading moves time on by 700 ms, so each progress report of the scan passes the
// throttle and the window's one-second delay is over by the second report.
class SteppingClock final : public win::Clock {
public:
    // fetch_add returns the value before the step, so 700 is added again to report the new time:
    // the first reading gives 1700, the second 2400.
    std::uint64_t NowMs() const override { return now_.fetch_add(700) + 700; }
    // Looks at the time without moving it. A deadline still ahead gives 1 ms rather than the real
    // distance, as only NowMs brings the deadline nearer.
    int WaitMsUntil(std::uint64_t deadlineMs) const override { return deadlineMs <= now_.load() ? 0 : 1; }

private:
    mutable std::atomic<std::uint64_t> now_{1000};
};

// Searches the application's open forms and gives null when no scanner window is among them; the
// tests use that null as "no window".
TfrmFilesScannerDialog* ScannerWindow() {
    for (Integer i = 0; i < Screen->FormCount(); ++i)
        if (auto* form = rtl::As<TfrmFilesScannerDialog>(static_cast<TComponent*>(Screen->Forms(i))))
            return form;
    return nullptr;
}

class AddingTask : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        PlaylistCommonSettingsFree();
        // Set before the playlist exists, so that no automatic scan fills in the durations that
        // the first test expects to be 0.
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->KnownFormats()->Add(u"Audio", u"*.wav;", ffcAudio);
        root = zolv::testing::MakeTempDir("adding");
        // File tN.wav lasts N seconds, so a duration tells which file it came from. With one-digit
        // numbers, sorting by name and by number give the same order.
        for (int i = 1; i <= 8; ++i) {
            const fs::path file = root / "music" / ("t" + std::to_string(i) + ".wav");
            fs::create_directories(file.parent_path());
            ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "anullsrc=r=8000:cl=mono", "-t", std::to_string(i), "-c:a",
                                              "pcm_u8", "-bitexact", file.string()}),
                      0);
        }
        // The owner needs its folder before Initialize, since it is the owner that supplies the
        // storage path.
        owner.folder = U(root / "profile") + u"/";
        playlist = std::make_unique<TZOLVPlaylistStorage>(&owner);
        playlist->Initialize(u"Test", u"");
    }
    void TearDown() override {
        // The playlist goes first, then the loop is pumped until no adding task is alive. Only
        // after that may the clock, the file manager and the folder go, as a running task could
        // still be using them.
        playlist.reset();
        PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; });
        if (stepping_) win::SetClock(previous_);
        TZOLVFileManager::FreeInstance();
        PlaylistCommonSettingsFree();
        fs::remove_all(root);
    }
    // The list of files is local and ends with this call, while the add goes on in the background.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void AddFolder() {
        TVUXStringList files;
        files.Add(U(root / "music"));
        ASSERT_TRUE(playlist->Add(&files, psaoRecursive | psaoSortItems, -1));
    }
    void UseSteppingClock() {
        // Must run before AddFolder for the scan to see the stepping time. The flag, not the saved
        // pointer, tells TearDown whether a clock has to be put back.
        previous_ = win::SetClock(&clock_);
        stepping_ = true;
    }

    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    fs::path root;
    NoOwner owner;
    std::unique_ptr<TZOLVPlaylistStorage> playlist;

private:
    SteppingClock clock_;
    win::Clock* previous_ = nullptr;
    bool stepping_ = false;
};

TEST_F(AddingTask, EntriesArriveInOrderWithWhatTheCacheKnows) {
    // Read once through the manager: the information cache now holds t3.
    TNUQFileInfo known;
    ASSERT_TRUE(manager->FileGetInfo(U(root / "music" / "t3.wav"), &known, AllFileGetInfoOptions()));
    AddFolder();
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    ASSERT_EQ(playlist->GetItemsCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(playlist->GetItem(i)->GetFileName(),
                  U(root / "music" / ("t" + std::to_string(i + 1) + ".wav")));
    // Index 2 is t3.wav, three seconds long, hence 3000 ms; index 1 is t2.wav, which was never
    // read and so shows 0 instead of 2000.
    EXPECT_EQ(playlist->GetItem(2)->StreamInfo().Duration, 3000u) << "the cache's information comes along";
    EXPECT_EQ(playlist->GetItem(1)->StreamInfo().Duration, 0u) << "the rest is left for the rescan";
    EXPECT_EQ(ScannerWindow(), nullptr) << "a quick add shows no window";
}

TEST_F(AddingTask, ASlowAddShowsTheWindowAndClosingItCancels) {
    UseSteppingClock();
    AddFolder();
    UnicodeString title;
    // The wait ends on the first sight of the window, and the caption is taken in that same step.
    ASSERT_TRUE(PumpUntil([&] {
        TfrmFilesScannerDialog* window = ScannerWindow();
        if (!window || title.size()) return bool(window);
        title = window->Caption();
        return true;
    }));
    // Only the part from the closing bracket on is compared; whatever stands before it in the
    // caption may vary.
    EXPECT_NE(title.find(u"] Test - " + LangGet(u"MSG", u"93", u"Adding files")), UnicodeString::npos)
        << S(title);
    TfrmFilesScannerDialog* window = ScannerWindow();
    window->Close();
    // Closing only asks for the cancel: the window is still there with its button disabled, and
    // goes later, which the last check waits for.
    EXPECT_FALSE(window->btnCancel->Enabled());
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_EQ(playlist->GetItemsCount(), 0) << "a cancelled add adds nothing";
    EXPECT_TRUE(PumpUntil([] { return ScannerWindow() == nullptr; })) << "the window goes with the scan";
}

} // namespace addingtasktest
