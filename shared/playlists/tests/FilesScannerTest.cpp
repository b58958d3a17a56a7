// The files scanner on temporary trees of WAV files made by ffmpeg: masks, exclusions, the
// duration and size filters, containers expanded while processing, cancellation, the settings
// keys, the main-thread receiver's throttling and the progress window's model (fake clock).

#include "PlaylistTestSupport.h"

#include "platform/win/Clock.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.FilesScanner.Dialog.h"
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace plstest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// Records what a scan reports, on whatever thread it comes.
class Recorder : public TInterfacedObject, public IZOLVFilesScannerReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFilesScannerReceiver)
public:
    // Guards the lists and the finish fields while a scan runs. The tests read them without it,
    // but after the scan has ended.
    std::mutex lock;
    std::vector<std::string> processed;
    std::vector<Cardinal> durations; // ms, 0 without information
    std::vector<std::pair<Integer, Integer>> progress;
    // Lets a callback inside the scan cancel the task by its handle.
    TVUXTaskHandle started = 0;
    // A count, not a flag, so that a second finish notice would be noticed.
    int finished = 0;
    bool canceled = false;
    fs::path root;
    // Optional hook, run on the scan's own thread at each progress notice.
    std::function<void()> onProgress;

    void DoFinished(bool c) override {
        std::lock_guard<std::mutex> g(lock);
        ++finished;
        canceled = c;
    }
    void DoProcess(const UnicodeString& fileName, INUQFileInfo* info) override {
        std::lock_guard<std::mutex> g(lock);
        // Stored relative to the temporary root, so expectations can be written as short fixed
        // names.
        processed.push_back(fs::path(S(fileName)).lexically_relative(root).string());
        // Added for every processed file, even without information, which keeps this list in step
        // with the names.
        durations.push_back(info ? info->GetData()->StreamInfo().Duration : 0);
    }
    void DoProgress(const UnicodeString&, Integer index, Integer count) override {
        {
            // The inner block releases the lock before the hook runs. The mutex isn't recursive,
            // so a hook that led back into this object on the same thread would otherwise block
            // for good.
            std::lock_guard<std::mutex> g(lock);
            progress.emplace_back(index, count);
        }
        if (onProgress) onProgress();
    }
    void DoStarted(TVUXTaskHandle handle) override { started = handle; }
};

class FilesScanner : public ::testing::Test {
protected:
    void SetUp() override {
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->KnownFormats()->Add(u"Audio", u"*.wav;", ffcAudio);
        root = zolv::testing::MakeTempDir("scan");
        // A new recorder for every test, as Scan expects a finish count of exactly 1.
        recorder = ComPtr<Recorder>(new Recorder());
        recorder->root = root;
    }
    void TearDown() override { TZOLVFileManager::FreeInstance(); }

    // Unsigned 8-bit mono at 8000 Hz: 8000 bytes a second after a 44-byte header.
    void Wav(const std::string& name, double seconds) {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        // Lets a name such as "Sub/Podcasts/20s.wav" bring its own folders into being, since
        // ffmpeg doesn't create them.
        fs::create_directories((root / name).parent_path());
        // Dropping metadata and using bit-exact output keeps extra chunks out of the header, so
        // sizes can be worked out from seconds: 16 s gives 128000 bytes of sound plus 44.
        ASSERT_EQ(
            zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "anullsrc=r=8000:cl=mono", "-t", std::to_string(seconds), "-c:a",
                                    "pcm_u8", "-bitexact", "-map_metadata", "-1", (root / name).string()}),
            0);
    }
    void Scan(TZOLVFilesScanner& scanner) {
        // Runs in the calling thread without the dispatcher, so the results are complete on
        // return.
        scanner.Execute();
        EXPECT_EQ(recorder->finished, 1);
    }

    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    fs::path root;
    ComPtr<Recorder> recorder;
};

TEST(FilesScannerFilter, RejectsAtOrBelowTheThresholdWhileEnabled) {
    // The limit itself is rejected: with 15, a value of 15 goes and 16 stays. A threshold of 0
    // still drops a value of 0, and a disabled filter keeps 3 although it lies below 15.
    const struct {
        bool enabled;
        Integer threshold, value;
        bool kept;
    } cases[] = {
        {true, 15, 15, false}, {true, 15, 16, true}, {true, 15, 0, false},
        {false, 15, 3, true},  {true, 0, 0, false},  {true, 100, 101, true},
    };
    for (const auto& c : cases) {
        TZOLVFilesScannerFilter filter(c.threshold);
        filter.Enabled = c.enabled;
        EXPECT_EQ(filter.Check(c.value), c.kept) << c.enabled << " " << c.threshold << " " << c.value;
    }
}

TEST(FilesScannerSettings, KeysOfFiltersAndSearchPaths) {
    TVUXIniFile ini;
    // Size has a switch but no value key, which leaves its threshold to the default.
    ini.SetSectionData(u"Scan", u"Duration=1\r\nDurationValue=30\r\nSize=0\r\n"
                                u"SearchPathCount=2\r\nSearchPath0=/music/\r\nSearchPath1=/more/Music/\r\n"
                                u"ExcludedPathCount=1\r\nExcludedPath0=/music/podcasts/\r\n");
    TZOLVFilesScannerOptions options;
    // The name passed in is both the key of the switch and the prefix of the threshold key,
    // DurationValue.
    options.FilterDuration().ConfigLoad(&ini, u"Scan", u"Duration");
    options.FilterSize().ConfigLoad(&ini, u"Scan", u"Size");
    options.SearchPaths().ConfigLoad(&ini, u"Scan");
    EXPECT_TRUE(options.FilterDuration().Enabled);
    EXPECT_EQ(options.FilterDuration().Value, 30);
    EXPECT_FALSE(options.FilterSize().Enabled);
    EXPECT_EQ(options.FilterSize().Value, 100) << "the default without a key";
    ASSERT_EQ(options.SearchPaths().GetCount(), 2);
    EXPECT_EQ(options.SearchPaths().GetPath(1), u"/more/Music/");
    // No key speaks about subfolders, so a loaded path counts as recursive.
    EXPECT_TRUE(options.SearchPaths().GetRecursive(1));
    // Every line of the list's text ends in a line break, the last one too.
    EXPECT_EQ(options.SearchPaths().Excluded()->GetText(), u"/music/podcasts/\r\n");

    TZOLVFilesScannerOptions copy;
    // Saving from the copy checks Assign as well: a setting it lost would be missing from the
    // written section.
    copy.Assign(&options);
    TVUXIniFile out;
    copy.FilterDuration().ConfigSave(&out, u"Scan", u"Duration");
    copy.FilterSize().ConfigSave(&out, u"Scan", u"Size");
    // The saving order is the order of keys expected below. Size=0 was read but isn't written
    // back.
    copy.SearchPaths().ConfigSave(&out, u"Scan");
    // Values equal to their defaults leave no key behind.
    EXPECT_EQ(out.GetSectionData(u"Scan"), u"Duration=1\r\nDurationValue=30\r\nSearchPathCount=2\r\n"
                                           u"SearchPath0=/music/\r\nSearchPath1=/more/Music/\r\n"
                                           u"ExcludedPathCount=1\r\nExcludedPath0=/music/podcasts/\r\n");

    // A broken count reads no more than a bounded number of paths.
    TVUXIniFile broken;
    // Neither count has any path keys behind it, so trusting the first would mean two billion
    // look-ups; the negative one must read as none.
    broken.SetSectionData(u"Scan", u"SearchPathCount=2000000000\r\nExcludedPathCount=-5\r\n");
    TZOLVFilesScannerSearchPaths paths;
    paths.ConfigLoad(&broken, u"Scan");
    EXPECT_LE(paths.GetCount(), 10000);
    EXPECT_EQ(paths.Excluded()->GetCount(), 0);
}

TEST_F(FilesScanner, MasksExclusionsAndTheDurationFilter) {
    // Exactly at the default threshold and so dropped, while the 16-second files just pass.
    Wav("15s.wav", 15);
    Wav("16s.wav", 16);
    Wav("Sub/16s.wav", 16);
    Wav("Sub/Podcasts/20s.wav", 20);
    Wav("Sub/podcasts/20s.wav", 20);
    zolv::testing::WriteFileBytes(root / "notes.txt", "not audio");
    TZOLVFilesScannerOptions options;
    options.Extensions = u"*.wav;";
    // The folder is walked with its subfolders, which brings in Sub/16s.wav and Sub/podcasts.
    options.SearchPaths().Add(U(root), true);
    // Names are compared exactly: only the folder of that spelling is left out.
    options.SearchPaths().Excluded()->Add(U(root / "Sub/Podcasts"));
    // Just the switch is set, so the default threshold of 15 seconds applies.
    options.FilterDuration().Enabled = true;
    TZOLVFilesScanner scanner(recorder.Get(), &options);
    Scan(scanner);
    // Folders that differ only in case come in either order.
    std::vector<std::string> processed = recorder->processed;
    std::sort(processed.begin(), processed.end());
    // The sort puts capitals before small letters. Sub/Podcasts is gone through the exclusion and
    // 15s.wav through the filter; progress still counts the short file, which makes its total 4.
    EXPECT_THAT(processed, ElementsAre("16s.wav", "Sub/16s.wav", "Sub/podcasts/20s.wav"));
    for (Cardinal d : recorder->durations)
        EXPECT_GE(d, 16000u);
    // The short file was found (the walk read no information) and dropped once it was read.
    EXPECT_THAT(recorder->progress,
                ElementsAre(std::pair(1, 4), std::pair(2, 4), std::pair(3, 4), std::pair(4, 4)));
    EXPECT_FALSE(recorder->canceled);
    // The phase isn't reset when the scan ends.
    EXPECT_EQ(scanner.Phase(), fspProcessing);
}

TEST_F(FilesScanner, SizeFilterAndFoldersWithoutRecursion) {
    // The data is exactly 100 KB and the header doesn't fill another whole one, so the file sits
    // at the default threshold and is dropped.
    Wav("a.wav", 12.8); // 102400 bytes of data: 100 KB
    // 104000 bytes of data plus the header make 101 whole KB, one above the threshold.
    Wav("b.wav", 13);   // 101 KB
    Wav("deeper/c.wav", 20);
    TZOLVFilesScannerOptions options;
    // Overrides the path's own recursive flag, set to true below: deeper/c.wav is big enough to
    // pass but isn't found.
    options.Recursive = false;
    options.SearchPaths().Add(U(root), true);
    options.FilterSize().Enabled = true;
    TZOLVFilesScanner scanner(recorder.Get(), &options);
    Scan(scanner);
    EXPECT_THAT(recorder->processed, ElementsAre("b.wav"));
    // The walk had no information yet: the size filter ran when the information was read.
    EXPECT_EQ(scanner.FoundFiles()->GetCount(), 2);
}

TEST_F(FilesScanner, ContainersExpandWhileProcessing) {
    Wav("live.wav", 6);
    // Splits the six-second file at two seconds, giving tracks of 2000 and 4000 ms.
    zolv::testing::WriteFileBytes(root / "live.cue",
                                  "FILE \"live.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "TRACK 02 AUDIO\nINDEX 01 00:02:00\n");
    // The temporary pointer holds a reference until the whole statement ends, so the object stays
    // alive throughout the registration.
    manager->RegisterExtension(
        ComPtr<IUnknown>(static_cast<IZOLVExtensionFileExpander*>(new TZOLVCueTracksContainer())).Get());
    TZOLVFileManagerExpandAttributes attributes;
    // The masks name just WAV files, so the cue sheet isn't found itself; its tracks come in
    // through the audio file.
    attributes.Add(u"ScanForExts", Variant(UnicodeString(u"*.wav;")));
    TVUXStringList paths;
    paths.Add(U(root));
    TZOLVFilesScanner scanner(recorder.Get(), &attributes, &paths);
    scanner.FilterDuration().Enabled = true;
    // Lies between the two track lengths: 2 s is dropped and 4 s is kept.
    scanner.FilterDuration().Value = 3;
    Scan(scanner);
    // The audio file passed as a whole; of its tracks, the two-second one is dropped.
    EXPECT_THAT(recorder->processed, ElementsAre("live.cue:1"));
    // Tracks are numbered from 0 in these names, so live.cue:1 is the second track, with its own
    // 4000 ms and not the file's 6000.
    EXPECT_THAT(recorder->durations, ElementsAre(4000u));
    // Expansion doesn't raise the total: one file was found, and its tracks share one progress
    // step.
    EXPECT_THAT(recorder->progress, ElementsAre(std::pair(1, 1)));
}

TEST_F(FilesScanner, CancelledThroughTheDispatcher) {
    for (int i = 0; i < 4; ++i)
        Wav("f" + std::to_string(i) + ".wav", 1);
    TVUXStringList paths;
    paths.Add(U(root));
    TZOLVFileManagerExpandAttributes attributes;
    auto* scanner = new TZOLVFilesScanner(recorder.Get(), &attributes, &paths);
    // Uses the handle the recorder was given at the start, because the task may report progress
    // before Add has returned one to this thread.
    recorder->onProgress = [&] { TaskDispatcher()->Cancel(recorder->started, false); };
    const TVUXTaskHandle handle = TaskDispatcher()->Add(scanner);
    // The recorder's fields are read without its lock from here on, so the task has to be over.
    TaskDispatcher()->WaitFor(handle);
    EXPECT_EQ(recorder->started, handle);
    EXPECT_EQ(recorder->finished, 1);
    EXPECT_TRUE(recorder->canceled);
    // The cancel takes effect before a second file: just the first of four is reported. A file is
    // processed before its progress is reported, so that one has gone through.
    EXPECT_THAT(recorder->progress, ElementsAre(std::pair(1, 4)));
    EXPECT_EQ(recorder->processed.size(), 1u);
}

// Counts the handlers as they run on the main thread; each processed file moves the fake clock.
class CountingUIReceiver : public TZOLVFilesScannerUIReceiver {
public:
    // Borrowed from the test, which must set it before the scan starts, as each processed file
    // uses it.
    win::FakeClock* clock = nullptr;
    // Atomic because it would be raised on the very threads it is there to catch.
    std::atomic<int> offMainThread{0};
    std::vector<Integer> progress;
    int processed = 0;
    int finished = 0;

protected:
    void Check() {
        // Counts instead of asserting, so the test can judge the result once the scan is over.
        if (GetCurrentThreadId() != MainThreadID) ++offMainThread;
    }
    void HandleStarted(TVUXTaskHandle handle) override {
        Check();
        // The base handler still has to run; the test reads TaskHandle afterwards.
        TZOLVFilesScannerUIReceiver::HandleStarted(handle);
    }
    void HandleProgress(const UnicodeString&, Integer index, Integer) override {
        Check();
        progress.push_back(index);
    }
    void HandleProcess(const UnicodeString&, INUQFileInfo*) override {
        Check();
        ++processed;
        // Processing comes before the same file's progress, so file 1 reports at 60 ms and is held
        // back, and file 2 at 120 ms goes through. The wait then starts again, which gives 2, 4
        // and 6.
        clock->Advance(60);
    }
    void HandleFinished(bool) override {
        Check();
        ++finished;
    }
};

TEST_F(FilesScanner, UIReceiverRunsOnTheMainThreadAndThrottlesProgress) {
    for (int i = 0; i < 6; ++i)
        Wav("f" + std::to_string(i) + ".wav", 1);
    win::FakeClock clock;
    // The clock is global, so the previous one is kept to be put back before this local one goes
    // out of scope.
    win::Clock* previous = win::SetClock(&clock);
    ComPtr<CountingUIReceiver> ui(new CountingUIReceiver());
    ui->clock = &clock;
    TVUXStringList paths;
    paths.Add(U(root));
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"SortChildren", Variant(true));
    const TVUXTaskHandle handle = TaskDispatcher()->Add(new TZOLVFilesScanner(ui.Get(), &attributes, &paths));
    // Called on the main thread, where the handlers must run; by the time it returns, the six
    // files and the finish have been delivered.
    TaskDispatcher()->WaitFor(handle);
    win::SetClock(previous);
    EXPECT_EQ(ui->offMainThread, 0);
    EXPECT_EQ(ui->TaskHandle, handle);
    // Throttling applies to progress alone: every file still reaches the process handler.
    EXPECT_EQ(ui->processed, 6);
    EXPECT_EQ(ui->finished, 1);
    // 60 ms a file: progress goes on once more than 100 ms have passed since the last that went.
    EXPECT_THAT(ui->progress, ElementsAre(2, 4, 6));
}

TEST_F(FilesScanner, ProgressWindowAfterASecondAndCancelKeepsItOpen) {
    win::FakeClock clock;
    win::Clock* previous = win::SetClock(&clock);
    // Written by the task's thread and read by this one.
    std::atomic<bool> canceled{false};
    // A task that runs until it is cancelled (bounded, so a fault cannot hang the test).
    const TVUXTaskHandle task =
        TaskDispatcher()->Add(TVUXTaskProcEx([&](void*, const TVUXTaskCancelCallback& isCanceled) {
                                  // Stops at the first sign of a cancel, or after 60000 short
                                  // sleeps.
                                  for (int i = 0; i < 60000 && !isCanceled(); ++i)
                                      Sleep(1);
                                  // Asks once more, so running into the bound is recorded as false
                                  // and fails the test below.
                                  canceled = isCanceled();
                              }),
                              nullptr);
    ComPtr<TfrmFilesScannerDialogHelper> helper(new TfrmFilesScannerDialogHelper(u"Adding files"));
    EXPECT_FALSE(helper->ProcessEnabled);
    // Gives the helper the handle it needs to cancel the task later, and starts the wait for the
    // window.
    helper->DoStarted(task);
    clock.Advance(500);
    helper->DoProgress(u"/m/a.wav", 1, 10);
    EXPECT_EQ(helper->Dialog(), nullptr) << "a scan under a second shows no window";
    // Together with the 500 ms before, 1100 ms have passed since the start, which is over the
    // one-second limit.
    clock.Advance(600);
    helper->DoProgress(u"/m/b.wav", 2, 10);
    // Fatal, as the pointer is used from here on. The helper owns the window, and the pointer is
    // good until DoFinished.
    ASSERT_NE(helper->Dialog(), nullptr);
    TfrmFilesScannerDialog* dialog = helper->Dialog();
    EXPECT_TRUE(dialog->Visible());
    EXPECT_EQ(dialog->ClientWidth(), 502);
    EXPECT_EQ(dialog->ClientHeight(), 87);
    EXPECT_EQ(dialog->Caption(), u"[2/10] Adding files");
    EXPECT_EQ(dialog->FileName(), u"/m/b.wav");
    // File 2 of 10, shown as a percentage.
    EXPECT_EQ(dialog->pbProgress->Progress(), 20);
    // Too soon after the progress just shown, so file 3 is left out and the window keeps the name
    // of file 2.
    clock.Advance(50);
    helper->DoProgress(u"/m/c.wav", 3, 10);
    EXPECT_EQ(dialog->FileName(), u"/m/b.wav") << "within 100 ms of the last progress";

    // Goes the same way as the Cancel button: the task is cancelled and the button disabled, but
    // the window isn't hidden.
    dialog->Close();
    EXPECT_FALSE(dialog->btnCancel->Enabled());
    EXPECT_TRUE(dialog->Visible()) << "closing only cancels";
    // The flag is set at the task's very end, so it can be read just after this wait.
    TaskDispatcher()->WaitFor(task);
    EXPECT_TRUE(canceled);
    EXPECT_EQ(helper->Dialog(), dialog) << "the window stays until the scan ends";
    // Takes the window away, so the dialog pointer must not be used after this.
    helper->DoFinished(true);
    EXPECT_EQ(helper->Dialog(), nullptr);
    win::SetClock(previous);

    // A window made without the helper, so its progress can be set directly, free of the
    // one-second wait and the throttling.
    std::unique_ptr<TfrmFilesScannerDialog> empty(
        rtl::New<TfrmFilesScannerDialog>(static_cast<TComponent*>(nullptr)));
    empty->UpdateProgress(u"Scan", u"x", 0, 0);
    EXPECT_EQ(empty->pbProgress->Progress(), 0) << "no division by a zero count";
}

} // namespace
