// One real run of the scan folders dialog on a private Xvfb with openbox: xdotool ticks a folder's
// check box in the shell tree and clicks Scan; the settings saved under "ScanSettings" hold the
// ticked folders and the excluded one, and the scan they drive puts exactly those files into
// the library (read back by the sqlite3 tool). The check box's screen region is compared before
// and after the click; the screenshots stay in the test artefacts folder.

#include "tools/library/ZOLVLib.AddForm.h"

#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "testing/XServer.h"
#include "tools/library/ZOLVLib.Workers.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

#include <fstream>
#include <optional>
#include <thread>

namespace {
using namespace librarytest;
using zolv::testing::RunTool;
using zolv::testing::XServer;

// One turn of the main thread: PumpAndPresent, then whatever other threads queued through
// Synchronize, which CheckSynchronize runs here. The X11 back end also receives it as its
// callback.
void Pump() {
    PumpAndPresent();
    CheckSynchronize();
}

// Reads a screen rectangle and returns its pixels, row after row, for comparison. The PPM file is
// a by-product: the pixels come back even when the file can't be written.
std::vector<std::uint32_t> Shot(XServer* server, const std::string& name, const TRect& r) {
    const std::vector<std::uint32_t> pixels = server->Pixels(r.Left, r.Top, r.Width(), r.Height());
    const char* dir = std::getenv("ZOLV_TEST_ARTIFACTS");
    std::error_code error;
    // An unset or empty variable falls back to a folder beside the test executable.
    const fs::path folder = dir && *dir
                                ? fs::path(dir)
                                : fs::read_symlink("/proc/self/exe", error).parent_path() / "test-artifacts";
    fs::create_directories(folder, error);
    // The P6 header promises width times height pixels, so a read of any other length writes no
    // file.
    if (pixels.size() == std::size_t(r.Width()) * std::size_t(r.Height())) {
        std::ofstream out(folder / (name + ".ppm"), std::ios::binary);
        out << "P6\n" << r.Width() << " " << r.Height() << "\n255\n";
        // P6 takes red, green and blue as one byte each. The value 0x00FF8000 is written as FF 80
        // 00; the top byte is dropped.
        for (std::uint32_t p : pixels)
            out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
    }
    return pixels;
}

class AddFormOnXServer : public LibraryFixture {};

} // namespace

TEST_F(AddFormOnXServer, TickedFolderIsSavedAndScannedIntoTheLibrary) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("sox");
    // Declared before the back end, so the back end is destroyed first and the window manager
    // outlives its connection.
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend x11(server->Display(), Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    TZOLVCore core;
    TZOLVFileManager* manager = TZOLVFileManager::CreateInstance(&core);
    manager->KnownFormats()->Add(u"Audio", u"*.wav;", ffcAudio);

    const fs::path base = zolv::testing::MakeTempDir("scanx");
    // Writes half a second of a 300 Hz tone, mono at 8000 Hz, which makes 4000 samples. The lambda
    // returns void because ASSERT_EQ needs that, and a failure returns from the lambda alone.
    const auto wav = [&](const fs::path& file) {
        fs::create_directories(file.parent_path());
        ASSERT_EQ(RunTool({"sox", "-V1", "-D", "-r", "8000", "-c", "1", "-n", file.string(), "synth", "0.5",
                           "sine", "300"}),
                  0);
    };
    // One file lies under the stored search path, one under its excluded folder and one in a
    // folder that isn't ticked yet, so each outcome of the scan has its own file.
    wav(base / "music" / "a" / "one.wav");
    wav(base / "music" / "b" / "skip" / "two.wav");
    wav(base / "other" / "three.wav");
    TZOLVPathScanSettings settings;
    settings.Paths->Add(U(base / "music"), true);
    settings.Paths->Excluded()->Add(U(base / "music" / "b" / "skip"));

    // These live outside the responder because it fills them by reference while Execute runs, and
    // the timer handler and the checks after the dialog read them.
    std::thread user;
    TZOLVLibAddForm* shown = nullptr;
    TVUXTreeViewNode* other = nullptr;
    TRect box;
    std::vector<std::uint32_t> before;
    // Called when a form goes modal. Returning nullopt leaves the dialog running for the real
    // clicks; mrCancel answers it at once, so a node that isn't found doesn't leave the test
    // waiting for a click.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* form = dynamic_cast<TZOLVLibAddForm*>(r.form);
        if (!form) return std::nullopt;
        shown = form;
        Pump();
        TVUXShellTreeView* tree = form->tvDirs;
        tree->SetSelectedPath(U(base));
        TVUXTreeViewNode* node = tree->GetSelected();
        // EXPECT with a return of its own, as ASSERT's bare return doesn't compile in a lambda
        // that returns a value.
        EXPECT_NE(node, nullptr);
        if (!node) return mrCancel;
        // The node is expanded and the messages pumped before its child is looked up by name.
        node->SetExpanded(tvnfExpanded, true);
        Pump();
        other = node->FindItem(u"other", false);
        EXPECT_NE(other, nullptr);
        if (!other) return mrCancel;
        tree->MakeNodeVisible(other);
        Pump();
        // The check box rectangle is in the tree's scrolled content, so the client origin is added
        // and the view port subtracted. With an origin Y of 200, a box top of 340 and a view port
        // Y of 300, the region starts at 239, one pixel of margin included.
        const TPoint origin = tree->ClientOrigin();
        const TPoint view = tree->GetViewInfo()->GetViewPort();
        TVUXTreeViewNodeViewInfo* info = tree->GetViewInfo()->GetNodeViewInfo(other);
        EXPECT_NE(info, nullptr);
        if (!info) return mrCancel;
        const TRect c = info->CheckBoxRect;
        box = TRect(origin.X + c.Left - view.X - 1, origin.Y + c.Top - view.Y - 1,
                    origin.X + c.Right - view.X + 1, origin.Y + c.Bottom - view.Y + 1);
        before = Shot(server, "scan-folders-unticked", box);
        const std::string x = std::to_string((box.Left + box.Right) / 2),
                          y = std::to_string((box.Top + box.Bottom) / 2);
        // The click comes from another thread, because this one has to return to the modal loop
        // that handles it. The coordinates are copied in as text, so the thread touches no
        // control.
        user = std::thread([x, y] { RunTool({"xdotool", "mousemove", x, y, "click", "1"}); });
        return std::nullopt;
    });
    // Scan once the click has ticked the folder.
    TVUXTimer waiter(nullptr);
    bool ticked = false;
    std::vector<std::uint32_t> after;
    std::unique_ptr<std::thread> scan;
    // Polled by the timer while the dialog is open. It does nothing until the responder has found
    // the folder and the click has ticked it, and then acts once.
    const auto check = [&](TObject*) {
        if (ticked || !other || !other->GetChecked()) return;
        // Set before Pump, so a timer tick handled inside that call returns at the first test and
        // starts no second click.
        ticked = true;
        // The tick has to be painted before the region is read again.
        Pump();
        after = Shot(server, "scan-folders-ticked", box);
        Shot(server, "scan-folders-dialog", shown->BoundsRect());
        const TPoint p =
            shown->bScan->ClientToScreen(TPoint(shown->bScan->Width() / 2, shown->bScan->Height() / 2));
        scan = std::make_unique<std::thread>([p] {
            RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click", "1"});
        });
    };
    waiter.SetInterval(50);
    // The event keeps a pointer to the lambda, so the lambda has to exist for as long as the timer
    // can fire.
    waiter.SetOnTimer(TNotifyEvent(&check, &decltype(check)::operator()));
    waiter.SetEnabled(true);
    const bool ok = TZOLVLibAddForm::Execute(&settings);
    waiter.SetEnabled(false);
    // Not joinable if the responder gave up early. Both threads are joined before the first ASSERT
    // can leave the test, since destroying a joinable std::thread ends the process.
    if (user.joinable()) user.join();
    if (scan) scan->join();
    // The responder holds references to locals of this test.
    vcl::SetModalResponder(nullptr);

    ASSERT_TRUE(ticked) << "the click ticked the folder";
    EXPECT_TRUE(ok);
    EXPECT_FALSE(before.empty());
    EXPECT_NE(before, after) << "the check box's pixels show the tick";

    // The section holds both folders and the exclusion.
    const fs::path iniFile = base / "ZOLV3lib.ini";
    {
        auto ini = std::unique_ptr<TVUXIniFile>(rtl::New<TVUXIniFile>(U(iniFile)));
        settings.ConfigSave(ini.get(), u"ScanSettings");
        ini->UpdateFile();
    }
    {
        // A new object on the same path, so the values read are those that reached the disk.
        auto ini = std::unique_ptr<TVUXIniFile>(rtl::New<TVUXIniFile>(U(iniFile)));
        const auto read = [&](const char16_t* key) { return N(ini->ReadString(u"ScanSettings", key, {})); };
        EXPECT_EQ(read(u"SearchPathCount"), "2");
        EXPECT_EQ(read(u"SearchPath0"), (base / "music").string() + "/");
        EXPECT_EQ(read(u"SearchPath1"), (base / "other").string() + "/");
        EXPECT_EQ(read(u"ExcludedPathCount"), "1");
        EXPECT_EQ(read(u"ExcludedPath0"), (base / "music" / "b" / "skip").string() + "/");
        EXPECT_EQ(read(u"RecursiveScan"), "1");
    }
    // The scan gets settings loaded from the file, not the object the dialog filled, so saving and
    // loading are both part of what is tested.
    TZOLVPathScanSettings loaded;
    {
        auto ini = std::unique_ptr<TVUXIniFile>(rtl::New<TVUXIniFile>(U(iniFile)));
        loaded.ConfigLoad(ini.get(), u"ScanSettings");
    }
    {
        std::unique_ptr<TZOLVLibDataBaseFiler, void (*)(TObject*)> scanner(
            rtl::New<TZOLVLibDataBaseFiler>(HWND(nullptr), &loaded), [](TObject* o) { rtl::Free(o); });
        // The rows are read after the scanner has finished and been freed at the end of this
        // block.
        ASSERT_TRUE(scanner->WaitFor(60000));
    }
    // The missing "two.wav" shows that the exclusion held, and "three.wav" that the ticked folder
    // was scanned.
    EXPECT_EQ(Sql("SELECT sName FROM MediaBase ORDER BY sName"),
              (base / "music" / "a" / "one.wav").string() + "\n" + (base / "other" / "three.wav").string());
    TZOLVFileManager::FreeInstance();
}
