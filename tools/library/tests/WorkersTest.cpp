// The library workers over trees of real files (ffmpeg, sox and lame made them, mutagen tagged
// them): the scan adds exactly the files its settings pass, with the values mutagen and ffprobe
// read back; files appended while the user-files worker ends are never lost; a stopped tag
// update leaves the files it did not reach as they were. Also the scan settings' filters and keys.

#include "tools/library/ZOLVLib.MissedFiles.h"
#include "tools/library/ZOLVLib.Workers.h"

#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"
#include "shared/core/ZOLV.FileManager.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace librarytest {
namespace {

// Runs the library's background workers over real files and compares the database with what
// mutagen, ffprobe and sqlite3 report. Start creates a worker that the test owns, Finish waits for
// it, and only then are rows read. Two file information providers, registered with the core, let a
// test act inside a worker's work: one holds it at a chosen file, the other runs a hook for each
// new file. The fixture ties core, file manager and library together and takes them down in a
// fixed order. The settings filters and the scoring of missing files are also tested alone,
// without a database.
constexpr DWORD kWorkerWaitMs = 60000;

// Workers are made with rtl::New, so the smart pointer must give them back through rtl::Free and
// not with delete.
struct FreeObject {
    void operator()(TObject* obj) const { rtl::Free(obj); }
};
template <class T> using Owned = std::unique_ptr<T, FreeObject>;
// The tests call nothing else before they wait, so a worker is at work as soon as this returns.
// The result must stay alive until the worker has been waited for.
template <class T, class... A> Owned<T> Start(A&&... args) {
    return Owned<T>(rtl::New<T>(std::forward<A>(args)...));
}

std::unique_ptr<TVUXStringList> List(const std::vector<UnicodeString>& names) {
    auto list = std::make_unique<TVUXStringList>();
    for (const UnicodeString& n : names)
        list->Add(n);
    return list;
}

// Holds the file manager's information request for one file until released: the worker that
// asks for it waits inside its work. Asks nothing itself (the tags library answers).
class TGateProvider : public TInterfacedObject, public IZOLVExtensionFileInfoProvider {
    ZOLV_CLASS(TGateProvider, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionFileInfoProvider)
public:
    UnicodeString gated;
    HRESULT GetFileInfo(IZOLVString* fileName, IZOLVFileInfo*) noexcept override {
        // Other files get the same failure at once, which leaves them to the next reader, so only
        // the gated file can stop the worker. The name has to be set before the provider is
        // registered, as it is read here without the lock.
        if (TZOLVStringHelper::GetData(fileName) != gated) return E_FAIL;
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The wait gives up the mutex, so WaitEntered and Open can get in. The condition also
        // covers an Open that came first, and the limit of a minute keeps a failed test from
        // hanging the worker for good.
        changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
        return E_FAIL;
    }
    // The flag stays set once the worker has arrived, so it does not matter which side gets here
    // first. False means that no request for the gated file came within a minute.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return entered_; });
    }
    // The gate stays open: a later request for the same file passes without waiting.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    // Serves both directions, arrival and release, which is why both sides use notify_all and wait
    // with a condition of their own.
    std::condition_variable changed_;
    bool entered_ = false, released_ = false;
};
ZOLV_CLASS_IMPL(TGateProvider)

// The notices a worker posted to its window, in order.
std::vector<WPARAM> g_notices;
// Runs on the thread that created the window, while the test pumps its messages, so the list needs
// no lock. Until then posted notices wait in that thread's queue.
LRESULT NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == AudioLibScannerNotifyMessage()) {
        EXPECT_EQ(lParam, 0);
        g_notices.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Calls the hook, once for each file, from the thread that asks for the file's information.
class THookProvider : public TInterfacedObject, public IZOLVExtensionFileInfoProvider {
    ZOLV_CLASS(THookProvider, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionFileInfoProvider)
public:
    std::function<void(const UnicodeString&)> hook;
    HRESULT GetFileInfo(IZOLVString* fileName, IZOLVFileInfo*) noexcept override {
        const UnicodeString name = TZOLVStringHelper::GetData(fileName);
        // Held while the hook runs, so hooks do not overlap. A hook must not ask this provider for
        // information itself: the mutex is not recursive and the thread would block on itself.
        std::lock_guard<std::mutex> lock(mutex_);
        // insert reports true only for a name not seen before, so a file that is asked about
        // twice, or by a second worker, does not move the test's clock again.
        if (seen_.insert(name).second && hook) hook(name);
        return E_FAIL;
    }

private:
    std::mutex mutex_;
    std::set<UnicodeString> seen_;
};
ZOLV_CLASS_IMPL(THookProvider)

class Workers : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.wav;", ffcAudio);
    }
    // The provider is taken out first, while core and file manager still exist; then the library
    // goes, and the file manager last. Tests that registered nothing have an empty gateRef and
    // skip the first step.
    void TearDown() override {
        if (gateRef) core.UnregisterExtension(IZOLVServiceFileManager::IID, gateRef.Get());
        LibraryFixture::TearDown();
        TZOLVFileManager::FreeInstance();
    }
    // Returns nothing because the ASSERT macros need a void function; Wav and Mp3, which return a
    // path, call the tools through it.
    void Run(const std::vector<std::string>& argv) {
        ASSERT_EQ(zolv::testing::RunTool(argv), 0) << argv[0] << " " << argv.back();
    }
    // A WAV of that many unsigned 8-bit mono samples at the rate (44 bytes of header).
    fs::path Wav(const fs::path& file, int rate, long samples) {
        fs::create_directories(file.parent_path());
        // The "s" after the number makes sox count samples instead of seconds. At one byte a
        // sample the file has 44 + samples bytes and lasts samples / rate seconds, which lets
        // tests hit a limit exactly; -D switches off dithering.
        Run({"sox", "-V1", "-D", "-r", std::to_string(rate), "-c", "1", "-b", "8", "-e", "unsigned", "-n",
             file.string(), "synth", std::to_string(samples) + "s", "sine", "300", "vol", "0.5"});
        return file;
    }
    fs::path Mp3(const fs::path& file, int seconds) {
        fs::create_directories(file.parent_path());
        // The sine source has no end of its own, so -t sets the length. The constant 128 kbit/s
        // gives about 16,000 bytes a second.
        Run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t",
             std::to_string(seconds), "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", file.string()});
        return file;
    }
    // What mutagen reads back after tagging the file.
    std::map<std::string, std::string> Tag(const fs::path& file, const std::string& json) {
        std::string out;
        EXPECT_EQ(
            zolv::testing::RunTool(
                {"/usr/bin/python3", std::string(ZOLV_TEST_SOURCE_DIR) + "/data/tag.py", file.string(), json},
                &out),
            0);
        // Flat JSON of strings and integers.
        std::map<std::string, std::string> values;
        std::size_t at = 0;
        // Each round takes one quoted key and the value behind it, then goes on after the value.
        // Escapes are not decoded, so the script has to print characters as they are, and a quote
        // inside a value would end it early.
        while ((at = out.find('"', at)) != std::string::npos) {
            const std::size_t keyEnd = out.find('"', at + 1);
            const std::string key = out.substr(at + 1, keyEnd - at - 1);
            std::size_t v = out.find_first_not_of(": ", keyEnd + 1);
            std::string value;
            if (out[v] == '"') {
                const std::size_t end = out.find('"', v + 1);
                value = out.substr(v + 1, end - v - 1);
                at = end + 1;
            } else {
                // A number has no closing quote and runs up to the next comma or the final brace.
                const std::size_t end = out.find_first_of(",}", v);
                value = out.substr(v, end - v);
                at = end;
            }
            values[key] = value;
        }
        return values;
    }
    std::string Probe(const fs::path& file, const std::string& entry) {
        std::string out = zolv::testing::ToolOutput(
            {"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", file.string()});
        // The value comes back bare but with its line end, which would spoil both comparing and
        // joining it.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    // Sorted by name, so the expected list does not depend on the order in which a worker found
    // the files.
    std::string Names() { return Sql("SELECT sName FROM MediaBase ORDER BY sName"); }
    void Finish(TVUXThread* worker) { ASSERT_TRUE(worker->WaitFor(kWorkerWaitMs)); }

    // Declared first and so destroyed last, after gateRef has let go of its provider. The file
    // manager, which was given this core, is already gone by then through TearDown.
    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    ComPtr<IUnknown> gateRef;
};

TEST(ScanSettings, FiltersCompareWholeSecondsAndKilobytesAndZeroSwitchesThemOff) {
    TZOLVPathScanSettings settings;
    // 14,999 ms are 14 whole seconds and fail a limit of 15, while 15,000 pass. 101,376 and
    // 102,399 bytes are both 99 whole kilobytes and fail a limit of 100, while 102,400 pass. With
    // both filters on, a file has to satisfy both. A limit of 0 lets everything through although
    // its switch is on, and a switch that is off ignores its value.
    struct Case {
        bool durationOn;
        Int64 seconds;
        bool sizeOn;
        Int64 kilobytes;
        Int64 durationMs, bytes;
        bool pass;
    } const cases[] = {
        {true, 15, false, 0, 14999, 1, false},
        {true, 15, false, 0, 15000, 1, true},
        {true, 0, false, 0, 1, 1, true},
        {false, 15, false, 0, 1, 1, true},
        {false, 0, true, 100, 0, 101376, false},
        {false, 0, true, 100, 0, 102400, true},
        {false, 0, true, 0, 0, 1, true},
        {true, 15, true, 100, 15000, 102399, false},
        {true, 15, true, 100, 14999, 102400, false},
        {true, 15, true, 100, 15000, 102400, true},
        {true, -3, true, -1, 0, 0, true},
    };
    for (const Case& c : cases) {
        settings.SetDurationFilter(c.durationOn, c.seconds);
        settings.SetSizeFilter(c.sizeOn, c.kilobytes);
        // The last case sets -3 and -1: the setters raise negative limits to zero, so that a file
        // of 0 ms and 0 bytes passes.
        EXPECT_GE(settings.DurationFilterValue, 0);
        EXPECT_GE(settings.SizeFilterValue, 0);
        TNUQFileInfo info;
        info.StreamInfo().Duration = c.durationMs;
        info.SetFileSize(c.bytes);
        EXPECT_EQ(settings.PassFilter(info), c.pass)
            << c.seconds << " s " << c.kilobytes << " KB: " << c.durationMs << " ms " << c.bytes << " bytes";
    }
}

TEST(ScanSettings, KeysRoundTripThroughTheConfigurationWithTheirDefaults) {
    const fs::path dir = zolv::testing::MakeTempDir("scanini");
    TVUXIniFile ini(U(dir / "a.ini"));
    TZOLVPathScanSettings defaults;
    // Nothing has been written to this file yet, so each key takes its default.
    defaults.ConfigLoad(&ini, u"ScanSettings");
    EXPECT_EQ(defaults.ExtList, u"");
    EXPECT_FALSE(defaults.DurationFilter);
    EXPECT_EQ(defaults.DurationFilterValue, 15);
    EXPECT_FALSE(defaults.SizeFilter);
    EXPECT_EQ(defaults.SizeFilterValue, 100);
    EXPECT_TRUE(defaults.RecursiveScan);
    EXPECT_EQ(defaults.Paths->GetCount(), 0);

    TZOLVPathScanSettings settings;
    settings.ExtList = u"*.mp3;*.flac;";
    settings.SetDurationFilter(true, 30);
    settings.SetSizeFilter(true, 512);
    settings.RecursiveScan = false;
    settings.Paths->Add(u"/music/", true);
    // Saved as not recursive on purpose: the check on index 1 below shows that this flag does not
    // survive the round trip.
    settings.Paths->Add(u"/more/", false);
    settings.Paths->Excluded()->Add(u"/music/skip/");
    settings.ConfigSave(&ini, u"ScanSettings");
    EXPECT_EQ(ini.ReadInteger(u"ScanSettings", u"FiltBySizeValue", 0), 512) << "kept in the kilobytes shown";

    TZOLVPathScanSettings back;
    back.ConfigLoad(&ini, u"ScanSettings");
    EXPECT_EQ(back.ExtList, settings.ExtList);
    EXPECT_TRUE(back.DurationFilter);
    EXPECT_EQ(back.DurationFilterValue, 30);
    EXPECT_TRUE(back.SizeFilter);
    EXPECT_EQ(back.SizeFilterValue, 512);
    EXPECT_FALSE(back.RecursiveScan);
    ASSERT_EQ(back.Paths->GetCount(), 2);
    EXPECT_TRUE(back.Paths->GetRecursive(1)) << "every search path loads recursive";
    ASSERT_EQ(back.Paths->Excluded()->GetCount(), 1);
    // The excluded folder was stored with a trailing slash and matches without one.
    // "/music/skipped" merely begins with the same letters and must stay in the scan.
    EXPECT_TRUE(back.Paths->IsExcluded(u"/music/skip"));
    EXPECT_FALSE(back.Paths->IsExcluded(u"/music/skipped"));
}

TEST_F(Workers, TheScanAddsExactlyTheFilesThatPassWithTheValuesMutagenAndFfprobeRead) {
    for (const char* tool : {"sox", "ffmpeg", "ffprobe", "sqlite3"})
        ZOLV_REQUIRE_TOOL(tool);
    const fs::path music = zolv::testing::MakeTempDir("tree") / "music";
    // 20 seconds at 128 kbit/s are about 320,000 bytes, beyond both limits, so the filters cannot
    // hide a fault in reading the tags.
    const fs::path mp3 = Mp3(music / "tagged.mp3", 20);
    const auto mp3Tags = Tag(mp3, R"({"title": "Caf\u00e9 <1>", "artist": "Art", "albumartist": "Various",
        "album": "Alb", "genre": "Rock", "date": "2001", "track": "3/12", "disc": "1/2",
        "composer": "Comp", "publisher": "Pub", "bpm": "120"})");
    const fs::path flac = music / "sub" / "tagged.flac";
    fs::create_directories(flac.parent_path());
    // White noise hardly compresses: 16 seconds at 22,050 Hz are 705,600 bytes raw and stay well
    // over 100 KB as FLAC.
    Run({"sox", "-V1", "-r", "22050", "-c", "1", "-b", "16", "-n", flac.string(), "synth", "16",
         "whitenoise"});
    const auto flacTags = Tag(flac, R"({"title": "F", "artist": "B", "albumartist": "C", "album": "D",
        "genre": "Jazz", "date": "1999-05-01", "track": "7", "disc": "2", "composer": "E",
        "publisher": "Label", "bpm": "99"})");
    // 8000 Hz: 14,999 and 15,000 ms, both above 100 KB; 4000 Hz: 99 and 100 KB, both above 15 s.
    Wav(music / "d14999.wav", 8000, 119992);
    const fs::path d15000 = Wav(music / "d15000.wav", 8000, 120000);
    Wav(music / "s99k.wav", 4000, 99 * 1024 - 44);
    const fs::path s100k = Wav(music / "s100k.wav", 4000, 100 * 1024 - 44);
    // Confirms the 44-byte header the sample counts rely on; with a longer one this file would no
    // longer sit exactly on the limit.
    ASSERT_EQ(fs::file_size(s100k), 102400u);
    // 20 seconds and 160,044 bytes pass both filters, so only the exclusion can keep this file
    // out, and the one below it shows that the exclusion reaches into subfolders.
    Wav(music / "excluded" / "x.wav", 8000, 160000);
    Wav(music / "excluded" / "deeper" / "y.wav", 8000, 160000);
    // Large enough and with a listed extension, but without audio in it; it must not end up as a
    // row.
    zolv::testing::WriteFileBytes(music / "broken.mp3", std::string(200000, '\x55'));
    fs::copy_file(music / "excluded" / "x.wav", music / "x.wav.txt"); // not an extension of the list

    TZOLVPathScanSettings settings;
    settings.ExtList = u"*.mp3;*.flac;*.wav;";
    settings.SetDurationFilter(true, 15);
    settings.SetSizeFilter(true, 100);
    settings.Paths->Add(U(music), true);
    settings.Paths->Excluded()->Add(U(music / "excluded"));
    {
        // The scope frees the worker before the database is read, and the null window means that
        // no notices are looked at here.
        auto scanner = Start<TZOLVLibDataBaseFiler>(HWND(nullptr), &settings);
        Finish(scanner.get());
    }
    EXPECT_EQ(Names(), N(U(d15000)) + "\n" + N(U(s100k)) + "\n" + N(U(flac)) + "\n" + N(U(mp3)));

    // Every column as the sqlite3 tool reads it, against mutagen's and ffprobe's values.
    for (const auto& [file, tags] : {std::pair{mp3, mp3Tags}, std::pair{flac, flacTags}}) {
        SCOPED_TRACE(file.string());
        const std::string row =
            Sql("SELECT sTitle, sArtist, sAlbumArtist, sAlbum, sGenre, sDate, sTrack, sDisk, "
                "sComposer, sPublisher, iBPM, iFreq, iChannels, iSize, iMark, iPlayCount, "
                "sLabels, iDriveID > 0, dAdded > 40000 FROM MediaBase WHERE sName = '" +
                file.string() + "'");
        // Files may store "3/12", track and total, while the row holds just the "3". Without a
        // slash the find gives npos and the whole text is kept.
        const auto number = [](const std::string& s) { return s.substr(0, s.find('/')); };
        // The tail "0.0|0||1|1" is a new row's state: no mark, no plays, no labels, a known drive
        // and a date of adding.
        EXPECT_EQ(row, tags.at("title") + "|" + tags.at("artist") + "|" + tags.at("albumartist") + "|" +
                           tags.at("album") + "|" + tags.at("genre") + "|" + tags.at("date") + "|" +
                           number(tags.at("track")) + "|" + number(tags.at("disc")) + "|" +
                           tags.at("composer") + "|" + tags.at("publisher") + "|" + tags.at("bpm") + "|" +
                           Probe(file, "stream=sample_rate") + "|" + Probe(file, "stream=channels") + "|" +
                           std::to_string(fs::file_size(file)) + "|0.0|0||1|1");
        const double probed = std::stod(Probe(file, "format=duration")) * 1000;
        const long duration =
            std::stol(Sql("SELECT iDuration FROM MediaBase WHERE sName = '" + file.string() + "'"));
        // Readers may differ by one MPEG frame: 1152 samples at 44,100 Hz are 26 ms, which fits
        // into the 30 allowed.
        EXPECT_NEAR(duration, probed, 30) << "mutagen: " << tags.at("length_ms");
        EXPECT_NEAR(duration, std::stol(tags.at("length_ms")), 30);
        const long bitrate =
            std::stol(Sql("SELECT iBitrate FROM MediaBase WHERE sName = '" + file.string() + "'"));
        EXPECT_NEAR(bitrate, std::stol(Probe(file, "format=bit_rate")) / 1000.0, 3);
    }
    // 120,000 samples at 8000 Hz are 15,000 ms, and with the 44 bytes of header the file has
    // 120,044 bytes.
    EXPECT_EQ(Sql("SELECT iDuration, iFreq, iChannels, iSize FROM MediaBase WHERE sName = '" +
                  d15000.string() + "'"),
              "15000|8000|1|120044");

    // A second scan of the unchanged tree adds nothing and keeps the rows.
    const std::string before = Sql("SELECT * FROM MediaBase ORDER BY ID");
    {
        auto scanner = Start<TZOLVLibDataBaseFiler>(HWND(nullptr), &settings);
        Finish(scanner.get());
    }
    // Whole rows are compared, ID and date of adding included, so a row deleted and added again
    // would show as well.
    EXPECT_EQ(Sql("SELECT * FROM MediaBase ORDER BY ID"), before);
}

TEST_F(Workers, StartStepsAtMostEvery300MsAndTheEndArePostedToTheWindow) {
    ZOLV_REQUIRE_TOOL("sox");
    // A window class name can be registered once in a process. The static keeps a repeated run of
    // this test from registering it again and failing.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &NoticeProc;
        wc.lpszClassName = u"ZolvLibraryNotices";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // A message-only window: it is not shown and takes just what is posted or sent to it.
    const HWND window = CreateWindowExW(0, u"ZolvLibraryNotices", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const fs::path dir = zolv::testing::MakeTempDir("notices");
    const fs::path wav = Wav(dir / "source.wav", 8000, 800);
    std::vector<UnicodeString> names;
    for (int i = 0; i < 10; ++i) {
        // Ten names for the same short sound; the library goes by name, so each becomes a row of
        // its own.
        fs::create_hard_link(wav, dir / ("f" + std::to_string(i) + ".wav"));
        names.push_back(U(dir / ("f" + std::to_string(i) + ".wav")));
    }
    const auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    // Time stands but where the hook moves it: 300 ms while the fourth file is read (not more
    // than 300: no step), 1 ms more while the seventh is (the eighth steps).
    win::FakeClock clock(1000);
    win::Clock* const real = win::SetClock(&clock);
    auto* hook = new THookProvider();
    gateRef = ComPtr<IUnknown>(static_cast<IZOLVExtensionFileInfoProvider*>(hook));
    // The hook refers to the test's own clock and names, so the worker that triggers it must be
    // finished before the test ends.
    hook->hook = [&](const UnicodeString& name) {
        // The clock starts at 1000, where the first file steps. During the fourth file it moves to
        // 1300, exactly 300 later and not enough. During the seventh it moves to 1301, so the
        // eighth file finds 301 ms gone and steps.
        if (name == names[3]) clock.Advance(300);
        if (name == names[6]) clock.Advance(1);
    };
    ASSERT_EQ(core.RegisterExtension(IZOLVServiceFileManager::IID, gateRef.Get()), S_OK);
    // The list is global and may still hold notices from an earlier run.
    g_notices.clear();
    {
        const auto files = List(names);
        auto worker = Start<TZOLVLibDataBaseUserFiler>(window, files.get());
        EXPECT_TRUE(worker->WaitFor(kWorkerWaitMs));
        EXPECT_EQ(N(worker->GetCaption()), "Scanning folders");
        EXPECT_EQ(N(worker->GetItemText()), N(names.back()));
    }
    // The fake clock lives in this function, so the real one has to be back before it goes. The
    // worker that used it was freed with the scope above.
    win::SetClock(real);
    pump();
    // 1 is the start, each 2 a step and 3 the end. The pump comes after the worker has finished,
    // so the queue holds the full sequence.
    EXPECT_EQ(g_notices, (std::vector<WPARAM>{1, 2, 2, 3})) << "steps at the first and the eighth file";
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM MediaBase"), "10");

    // Without a library the update still starts and ends; each file is a step.
    Close();
    g_notices.clear();
    {
        const auto files = List({names[0], names[1]});
        auto worker = Start<TZOLVLibDataBaseUpdateTags>(window, files.get());
        EXPECT_TRUE(worker->WaitFor(kWorkerWaitMs));
        EXPECT_EQ(N(worker->GetCaption()), "Updating tags");
        EXPECT_EQ(worker->GetItemText(), u"") << "none left";
    }
    pump();
    EXPECT_EQ(g_notices, (std::vector<WPARAM>{1, 2, 2, 3}));
    DestroyWindow(window);
    Open();
}

TEST_F(Workers, FilesAppendedWhileTheUserFilesWorkerEndsAreNeverLost) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("sqlite3");
    const fs::path dir = zolv::testing::MakeTempDir("drop");
    const fs::path wav = Wav(dir / "source.wav", 8000, 800);
    constexpr int kRounds = 40;
    std::vector<UnicodeString> names;
    for (int i = 0; i < 2 * kRounds; ++i) {
        const fs::path link = dir / ("f" + std::to_string(i) + ".wav");
        fs::create_hard_link(wav, link);
        names.push_back(U(link));
    }
    int refused = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto first = List({names[2 * i]}), second = List({names[2 * i + 1]});
        auto worker = Start<TZOLVLibDataBaseUserFiler>(HWND(nullptr), first.get());
        // Appends at every moment of the worker's life: at once, while it works, as it ends.
        for (int spin = 0; spin < (i % 8) * 200; ++spin)
            std::this_thread::yield();
        Owned<TZOLVLibDataBaseUserFiler> another;
        // The contract under test: true means this worker will still take the files, false means
        // it took none and the caller has to start another. Either way each file arrives exactly
        // once.
        if (!worker->Append(second.get())) {
            ++refused;
            another = Start<TZOLVLibDataBaseUserFiler>(HWND(nullptr), second.get());
        }
        Finish(worker.get());
        if (another) Finish(another.get());
        // This file does not exist and is offered only after the end, so a row with its name would
        // mean that a finished worker had taken it.
        const auto late = List({U(dir / "late.wav")});
        EXPECT_FALSE(worker->Append(late.get())) << "a finished worker takes nothing more";
    }
    // 40 rounds with two files each make 80 rows. The number of refusals is printed only to show
    // how often the second path was used.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM MediaBase"), std::to_string(2 * kRounds)) << refused << " refused";
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM MediaBase WHERE sName LIKE '%late.wav'"), "0");
}

TEST_F(Workers, AStoppedTagUpdateLeavesTheFilesItDidNotReachUntouched) {
    for (const char* tool : {"ffmpeg", "sqlite3"})
        ZOLV_REQUIRE_TOOL(tool);
    const fs::path dir = zolv::testing::MakeTempDir("retag");
    const fs::path source = Mp3(dir / "source.mp3", 1);
    std::vector<UnicodeString> names;
    for (int i = 0; i < 4; ++i) {
        const fs::path file = dir / ("t" + std::to_string(i) + ".mp3");
        fs::copy_file(source, file);
        Tag(file, R"({"title": "old"})");
        names.push_back(U(file));
    }
    const auto all = List(names);
    {
        auto adder = Start<TZOLVLibDataBaseUserFiler>(HWND(nullptr), all.get());
        Finish(adder.get());
    }
    ASSERT_EQ(Sql("SELECT group_concat(sTitle) FROM (SELECT sTitle FROM MediaBase ORDER BY sName)"),
              "old,old,old,old");
    // Retagged after the rows were written, so database and files disagree and each "new" found
    // later proves that the update reached that file.
    for (const UnicodeString& name : names)
        Tag(N(name), R"({"title": "new"})");

    // The second file's reading is held while the worker is told to stop.
    auto* gate = new TGateProvider();
    gateRef = ComPtr<IUnknown>(static_cast<IZOLVExtensionFileInfoProvider*>(gate));
    // Set before the registration, so the worker's first request for this file already meets the
    // gate.
    gate->gated = names[1];
    ASSERT_EQ(core.RegisterExtension(IZOLVServiceFileManager::IID, gateRef.Get()), S_OK);
    auto updater = Start<TZOLVLibDataBaseUpdateTags>(HWND(nullptr), all.get());
    ASSERT_TRUE(gate->WaitEntered());
    // The number counts the files left, the current one included: with the first of four done
    // there are 3.
    EXPECT_EQ(N(updater->GetItemText()), "[3] " + N(names[1]));
    // Told to stop while the gate is still shut. Opened first, the worker could have gone on to
    // the third file before the request arrived.
    updater->Terminate();
    gate->Open();
    Finish(updater.get());
    // The file in hand is still finished, so two files are done, two are left and the third is
    // next in line. That is why the titles below read "new,new,old,old".
    EXPECT_EQ(N(updater->GetItemText()), "[2] " + N(names[2]));
    EXPECT_EQ(Sql("SELECT group_concat(sTitle) FROM (SELECT sTitle FROM MediaBase ORDER BY sName)"),
              "new,new,old,old");
}

// Missing files: a scanned tree whose files were then moved and renamed (one retagged by
// mutagen, two made again with another length) gives the three scores; applying keeps the marks.
TEST_F(Workers, MissingFilesAreFoundScoredAndMoved) {
    const fs::path old = folder / "old", moved = folder / "moved";
    Mp3(old / "a.mp3", 3);
    Tag(old / "a.mp3", R"({"title": "Alpha", "artist": "X", "album": "Y"})");
    Mp3(old / "b.mp3", 3);
    Tag(old / "b.mp3", R"({"title": "Beta"})");
    Mp3(old / "c.mp3", 3);
    Tag(old / "c.mp3",
        R"({"title": "Gamma", "artist": "Gart", "album": "Gal", "date": "2001", "genre": "Rock", "track": "4"})");
    // Both filters are off by default, so the three-second files are not turned away.
    TZOLVPathScanSettings settings;
    settings.ExtList = u"*.mp3;";
    settings.Paths->Add(U(old), true);
    {
        auto scanner = Start<TZOLVLibDataBaseFiler>(HWND(nullptr), &settings);
        Finish(scanner.get());
    }
    ASSERT_EQ(Sql("SELECT count(*) FROM MediaBase"), "3");
    // Given to all rows, so that the end of the test can tell a moved row from a new one, which
    // would start without mark and plays.
    ASSERT_EQ(Sql("UPDATE MediaBase SET iMark = 4, iPlayCount = 7;"), "");

    // a: same name and length, other tags; b: same name and title, twice as long; c: its tags
    // under another name, twice as long.
    fs::create_directories(moved);
    fs::rename(old / "a.mp3", moved / "a.mp3");
    Tag(moved / "a.mp3", R"({"title": "Other", "artist": "O", "album": "P"})");
    fs::remove(old / "b.mp3");
    Mp3(moved / "b.mp3", 6);
    Tag(moved / "b.mp3", R"({"title": "Beta"})");
    fs::remove(old / "c.mp3");
    Mp3(moved / "zz.mp3", 6);
    Tag(moved / "zz.mp3",
        R"({"title": "Gamma", "artist": "Gart", "album": "Gal", "date": "2001", "genre": "Rock", "track": "4"})");

    TZOLVLibMissedFiles missed;
    std::vector<std::pair<UnicodeString, Int64>> files;
    std::unique_ptr<TZOLVAudioLibraryTable> rows;
    ASSERT_TRUE(library->Exec(TZOLVAudioLibraryQueryBuilder::Select({u"ID", u"sName"}, {}), rows));
    // Exec leaves the reader on the first record, so the row is read before moving on. This needs
    // at least one row, which the count above has made sure of.
    do {
        files.emplace_back(rows->ReadFileName(), rows->ReadID());
    } while (rows->NextRecord());
    missed.List(files);
    ASSERT_EQ(missed.Rows().size(), 3u);

    TZOLVPathScanSettings search;
    search.Paths->Add(U(moved), true);
    {
        // Every file the worker reports is offered to the list, which scores it against the
        // missing records. The rows may be read only after the wait below.
        auto worker = Start<TZOLVLibMissScanThread>(
            HWND(nullptr), &search, missed.Known(),
            [&](const TNUQCustomFileInfo& c) { missed.Offer(library.get(), c); });
        Finish(worker.get());
    }
    // Plain pointers into rows that the list owns; they are used only up to the next call of List,
    // which builds the rows anew.
    std::map<std::string, TZOLVLibMissFileItem*> byName;
    for (const auto& row : missed.Rows())
        byName[fs::path(N(row->FileName)).filename().string()] = row.get();
    struct {
        const char* file;
        Integer score;
        const char* proposed;
        bool ticked;
    } const expected[] = {
        {"a.mp3", 68, "a.mp3", true}, {"b.mp3", 44, "b.mp3", false}, {"c.mp3", 0, "", false}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        TZOLVLibMissFileItem* row = byName.at(e.file);
        EXPECT_EQ(row->Score, e.score);
        EXPECT_EQ(row->NewFile.empty() ? std::string() : fs::path(N(row->NewFile)).filename().string(),
                  e.proposed);
        EXPECT_EQ(row->Checked, e.ticked);
    }
    // The 32 of c's candidate: its tags alone, not proposed.
    TNUQFileInfo candidate;
    ASSERT_TRUE(manager->FileGetInfo(U(moved / "zz.mp3"), &candidate, AllFileGetInfoOptions()));
    // Score compares the names as well, so the record has to carry the new one.
    candidate.SetFileName(U(moved / "zz.mp3"));
    EXPECT_EQ(TZOLVLibMissedFiles::Score(byName.at("c.mp3")->Record(library.get()), candidate), 32);
    // A row without a new file cannot be ticked; one picked by hand can.
    byName.at("c.mp3")->SetChecked(true);
    EXPECT_FALSE(byName.at("c.mp3")->Checked);
    byName.at("c.mp3")->Browse(U(moved / "zz.mp3"));
    EXPECT_EQ(byName.at("c.mp3")->Score, 100);
    // Ticked by hand, since its score did not do it; now all three rows take part in Apply.
    byName.at("b.mp3")->SetChecked(true);

    missed.Apply(library.get());
    const std::string m = moved.string();
    // The records changed their names and kept mark and plays; c went to zz.mp3, the file picked
    // by hand.
    EXPECT_EQ(Sql("SELECT sName, iMark, iPlayCount FROM MediaBase ORDER BY sName"),
              m + "/a.mp3|4.0|7\n" + m + "/b.mp3|4.0|7\n" + m + "/zz.mp3|4.0|7");
    EXPECT_EQ(Sql("SELECT count(*) FROM MediaBase WHERE sName LIKE '%/moved/%'"), "3");
    // Still the old pairs of name and ID, so all three count as missing. Only after the names are
    // read again from the database does the list come out empty.
    missed.List(files);
    EXPECT_TRUE(missed.Rows().size() == 3u); // the old names are gone from disk
    files.clear();
    ASSERT_TRUE(library->Exec(TZOLVAudioLibraryQueryBuilder::Select({u"ID", u"sName"}, {}), rows));
    do {
        files.emplace_back(rows->ReadFileName(), rows->ReadID());
    } while (rows->NextRecord());
    missed.List(files);
    EXPECT_TRUE(missed.Rows().empty());
}

TEST_F(Workers, RemovingMissingRowsDeletesExactlyThoseRecords) {
    ASSERT_EQ(Sql("INSERT INTO MediaBase(ID, sName) VALUES (1, '/gone/1.mp3'), (2, '/gone/2.mp3'), "
                  "(3, '/gone/3.mp3'), (4, '/gone/4.mp3'), (5, '/gone/5.mp3');"),
              "");
    TZOLVLibMissedFiles missed;
    missed.List({{u"/gone/1.mp3", 1},
                 {u"/gone/2.mp3", 2},
                 {u"/gone/3.mp3", 3},
                 {u"/gone/4.mp3", 4},
                 {u"/gone/5.mp3", 5}});
    ASSERT_EQ(missed.Rows().size(), 5u);
    // The indexes are those before any removal. A new file with a score of 70 or 60 also ticks the
    // row, which the removal of unticked rows below depends on.
    missed.Rows()[1]->SetNewFile(u"/new/2.mp3", 70);
    missed.Rows()[3]->SetNewFile(u"/new/4.mp3", 60);
    // The flags go by row, so only the first record is deleted. Of the remaining rows 3 and 5 are
    // not ticked and go next, and 2 and 4 go with the last call.
    missed.Remove(library.get(), TZOLVLibMissedFiles::TRemove::Selected, {true, false, false, false, false});
    EXPECT_EQ(Sql("SELECT group_concat(ID) FROM MediaBase"), "2,3,4,5");
    missed.Remove(library.get(), TZOLVLibMissedFiles::TRemove::Unchecked);
    EXPECT_EQ(Sql("SELECT group_concat(ID) FROM MediaBase"), "2,4");
    missed.Remove(library.get(), TZOLVLibMissedFiles::TRemove::All);
    EXPECT_EQ(Sql("SELECT count(*) FROM MediaBase"), "0");
    EXPECT_TRUE(missed.Rows().empty());
}

TEST(MissingFiles, ScoresAndHandPickedNames) {
    TNUQFileInfo record, candidate;
    // The names differ in case and extension and still count as equal. Lengths of 1500 and 2400 ms
    // match as well, which gives 34 + 34 = 68, while 2500 ms no longer does and leaves the 34 of
    // the name.
    record.SetFileName(u"/old/Song.mp3");
    record.StreamInfo().Duration = 1500;
    candidate.SetFileName(u"/new/song.flac");
    candidate.StreamInfo().Duration = 2400;
    EXPECT_EQ(TZOLVLibMissedFiles::Score(record, candidate), 68); // empty tags: never more
    // A title on one side only neither adds to the score nor takes from it.
    candidate.SetTitle(u"x");
    EXPECT_EQ(TZOLVLibMissedFiles::Score(record, candidate), 68);
    candidate.StreamInfo().Duration = 2500;
    EXPECT_EQ(TZOLVLibMissedFiles::Score(record, candidate), 34);
    record.StreamInfo().Duration = candidate.StreamInfo().Duration = 1000; // not over a second
    EXPECT_EQ(TZOLVLibMissedFiles::Score(record, candidate), 34);
    // A track inside a cue sheet keeps extension and number in its name, since the number is what
    // tells the tracks of one sheet apart.
    EXPECT_EQ(TZOLVLibMissedFiles::ScoreName(u"/a/album.cue:3"), u"album.cue:3");

    // A cue track chosen as "album.cue,3" is stored with a colon. A comma in a folder or inside an
    // ordinary file name, as in "x,1.flac", belongs to the name and stays.
    struct {
        const char16_t* chosen;
        const char16_t* stored;
    } const picks[] = {
        {u"/m/album.cue,3", u"/m/album.cue:3"},
        {u"/m/a,b/track.mp3", u"/m/a,b/track.mp3"},
        {u"/m/x,1.flac", u"/m/x,1.flac"},
    };
    for (const auto& p : picks) {
        TZOLVLibMissFileItem item;
        item.Browse(p.chosen);
        EXPECT_EQ(item.NewFile, p.stored);
        EXPECT_EQ(item.Score, 100);
        EXPECT_TRUE(item.Checked);
    }
}

} // namespace
} // namespace librarytest
