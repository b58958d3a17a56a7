// The converter's window headless: files from a command line become checked rows, a later one
// with only "OutPath" sets and enables the folder box, a run ends with its rows done and
// unchecked (so a second Start does nothing), a failed file ends in the error state with its
// report in one error dialog at the end, closing while converting asks first, and the settings
// (histories of at most five) come back after a save.

#include "tools/converter/ZOLVConverterMain.h"
#include "tools/converter/tests/ConverterTestSupport.h"

#include "tools/converter/ZOLVOptionFrameConversion.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/Clock.h"
#include "platform/win/WinTray.h"
#include "runtime/controls/VUX.AeroPeek.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.Services.Shutdown.h"
#include "shared/core/ZOLVFileInfoPresetsEditor.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVShutdownDialog.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/ZOLVMacrosMenu.h"
#include "shared/sound/JEB.Encoders.h"

#include <algorithm>

using namespace convtest;
namespace zt = zolv::testing;

namespace {

// Each test gets a fresh folder and a fresh form, and the error dialogs it would cause are caught
// as strings in shown. Several hooks and options the tests touch belong to the whole process, so
// what a test changes there must be put back, either here in TearDown or at the end of the test
// itself.
class ConverterWindow : public ::testing::Test {
protected:
    // The order matters: the encoders must be registered before the form is created, because FLAC
    // is then looked up by name in the form's list. The choice of FLAC is what makes the tests
    // expect outputs such as b.flac from b.wav.
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        EnsureEngine();
        dir = zt::MakeTempDir("window");
        // From here on a report ends up in shown instead of a dialog that would wait for a user.
        // The lambda holds this, so the old procedure is kept in previous and must return before
        // the fixture goes.
        previous = TZOLVErrorDialog::SetDisplayProc(
            [this](const UnicodeString&, const UnicodeString& report) { shown.push_back(S(report)); });
        form.reset(rtl::New<TZOLVConverterMainForm>());
        // The form's list of encoders follows the registration order.
        form->cbEncoder->SetItemIndex(form->cbEncoder->IndexOf(u"FLAC"));
    }
    // The form goes first, while the display procedure and the folder it may still use exist. The
    // runner and the responder are cleared because tests install lambdas that refer to their own
    // local variables, which are gone once the test body has returned.
    void TearDown() override {
        form.reset();
        TZOLVErrorDialog::SetDisplayProc(previous);
        TVUXFileDialog::SetRunner(nullptr);
        vcl::SetModalResponder(nullptr);
        fs::remove_all(dir);
    }
    // A tone made by sox.
    fs::path Sox(const fs::path& file, double seconds = 0.3) {
        // Lets a test name nested folders, such as music/sub/deep, that do not exist yet.
        fs::create_directories(file.parent_path());
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a path.
        EXPECT_EQ(zt::RunTool({"sox", "-n", "-r", "44100", "-c", "2", file.string(), "synth",
                               std::to_string(seconds), "sine", "440"}),
                  0);
        return file;
    }
    // A scan goes on after the call that started it, so rows may be read only after this returned
    // true; false means that kBoundMs ran out first.
    bool WaitScan() {
        return pumptest::PumpUntil([&] { return !form->Scanning(); }, kBoundMs);
    }
    // The rows' paths relative to the test's folder, so that expectations do not depend on where
    // it lies: dir/music/a.wav becomes "music/a.wav".
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (Integer i = 0; i < form->RowCount(); ++i)
            out.push_back(fs::path(S(form->Row(i).FileName)).lexically_relative(dir).string());
        // Sorted, so the comparison holds in whatever order the scan added the rows. States() in
        // contrast keeps the order of the list.
        std::sort(out.begin(), out.end());
        return out;
    }
    // A command line, and the scan it started to its end.
    void Command(const UnicodeString& text) {
        form->ProcessCommandLine(text);
        // A failed ASSERT leaves only this helper: the test is marked as failed, but its body
        // continues after the call.
        ASSERT_TRUE(pumptest::PumpUntil([&] { return !form->Scanning(); }, kBoundMs));
    }
    // Waits for the manager itself, not for a status text, so it fits runs that succeed, fail or
    // are stopped. Tests that start a long run and stop it also call this before they end, so that
    // the form is not destroyed in the middle of a conversion.
    bool RunUntilIdle() {
        return pumptest::PumpUntil([&] { return !form->Manager()->Active(); }, kBoundMs);
    }
    // The status texts in row order, an empty string for a row without a status.
    std::vector<std::string> States() const {
        std::vector<std::string> out;
        for (Integer i = 0; i < form->RowCount(); ++i)
            out.push_back(S(form->StatusText(i)));
        return out;
    }
    fs::path dir;
    std::unique_ptr<TZOLVConverterMainForm> form;
    // One entry for each call of the display procedure, so its size is the number of error dialogs
    // that would have been shown.
    std::vector<std::string> shown;
    TZOLVErrorDialog::TDisplayProc previous;
};

// Four paths go in and three rows come out: a missing file is dropped while adding, whereas a file
// with an audio extension and unusable content gets its row and fails later, in the conversion.
TEST_F(ConverterWindow, CommandLineRowsRunToDoneAndAFailureIsReportedOnce) {
    const fs::path a = MakeSource(dir / "in" / "a.flac", 44100, 2, 0.5, {"-c:a", "flac"});
    const fs::path b = MakeSource(dir / "in" / "b.wav", 48000, 1, 0.5, {"-c:a", "pcm_s16le"});
    const fs::path bad = dir / "in" / "c.flac";
    // 2048 times 'x' under a .flac name: enough to be accepted as a row, but nothing a decoder can
    // open.
    zt::WriteFileBytes(bad, std::string(2048, 'x'));
    Command(U(a) + u"\r\n" + U(b) + u"\r\n" + U(bad) + u"\r\n" + U(dir / "missing.flac"));
    ASSERT_EQ(form->RowCount(), 3);
    EXPECT_TRUE(form->btnStart->Enabled());

    const fs::path out = dir / "out";
    // A command line without files must leave the three rows alone and change the output folder
    // only.
    Command(u"-OutPath=" + U(out));
    EXPECT_EQ(form->RowCount(), 3);
    EXPECT_TRUE(form->cbUseTargetFolder->GetChecked());
    EXPECT_EQ(S(form->cbTargetFolder->Text()), out.string());
    EXPECT_TRUE(form->cbTargetFolder->Enabled());

    form->StartConversion();
    // Checked without pumping messages: the manager is active and the Start button hidden by the
    // time StartConversion returns.
    EXPECT_TRUE(form->Manager()->Active());
    EXPECT_FALSE(form->btnStart->Visible());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Done", "Error"}));
    // The sources' folder "in" is not repeated below the output folder, b.wav takes the encoder's
    // extension, and the failed c.flac leaves no file behind.
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"a.flac", "b.flac"}));
    // The converted rows are unchecked; the failed one stays for another try.
    EXPECT_FALSE(form->lvTable->Items()->GetItem(0)->Checked());
    EXPECT_TRUE(form->lvTable->Items()->GetItem(2)->Checked());
    // ASSERT, because shown[0] is read next and does not exist when nothing was reported.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("c.flac"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(std::string(20, '-')), std::string::npos);

    // Only the failed row is queued again.
    form->StartConversion();
    ASSERT_TRUE(RunUntilIdle());
    // The start also clears the statuses of the rows it does not queue: the two "Done" texts are
    // gone although those rows were not converted again.
    EXPECT_EQ(States(), (std::vector<std::string>{"", "", "Error"}));
    // One report for each run with a failure: the second run adds its own to the first.
    EXPECT_EQ(shown.size(), 2u);
}

// The source lasts 60 seconds so that the run is still under way when the window is asked to
// close.
TEST_F(ConverterWindow, ClosingWhileConvertingAsksAndOkStopsWithoutAPartialFile) {
    const fs::path source = MakeSource(dir / "long.wav", 44100, 2, 60.0, {"-c:a", "pcm_s16le"});
    Command(u"-OutPath=" + U(dir / "out") + u"\r\n-file=" + U(source));
    ASSERT_EQ(form->RowCount(), 1);
    // The answers are used in turn: the first question gets IDCANCEL, the second IDOK. The counter
    // also proves that an idle window closes without asking.
    std::vector<int> answers{IDCANCEL, IDOK};
    int asked = 0;
    form->AskToStop = [&](const UnicodeString&) { return answers[std::size_t(asked++)]; };
    EXPECT_TRUE(form->CloseQuery()) << "idle: no question";
    EXPECT_EQ(asked, 0);
    form->StartConversion();
    // A percentage in the status means that the conversion has really begun. Closing earlier could
    // pass without there being any partial output to remove.
    ASSERT_TRUE(
        pumptest::PumpUntil([&] { return S(form->StatusText(0)).find('%') != std::string::npos; }, kBoundMs));
    EXPECT_FALSE(form->CloseQuery());
    EXPECT_TRUE(form->Manager()->Active());
    // With IDOK the stop is complete before CloseQuery returns: the manager is already inactive
    // and the row already "Cancelled" without any pumping in between.
    EXPECT_TRUE(form->CloseQuery());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form->Manager()->Active());
    EXPECT_EQ(States(), std::vector<std::string>{"Cancelled"});
    EXPECT_EQ(FilesBelow(dir / "out"), std::vector<std::string>{});
    // A cancelled row is not a failure, so no error report appears.
    EXPECT_TRUE(shown.empty());
}

TEST_F(ConverterWindow, SettingsComeBackAndHistoriesKeepFive) {
    TVUXIniFile ini;
    // The ini is still empty, so this load applies the defaults that the next lines check.
    form->ConfigLoad(&ini);
    // Defaults: three templates, no folders, both boxes off.
    EXPECT_EQ(form->cbTemplate->Count(), 3);
    EXPECT_EQ(form->cbTargetFolder->Count(), 0);
    EXPECT_FALSE(form->cbUseTargetFolder->GetChecked());
    const fs::path src = MakeSource(dir / "a.wav", 44100, 2, 0.2, {"-c:a", "pcm_s16le"});
    Command(U(src));
    // Six runs with the folders o1 to o6. Each start puts its folder into the history, which holds
    // five, so the last one pushes o1 out.
    for (int i = 1; i <= 6; ++i) {
        Command(u"-OutPath=" + U(dir / ("o" + std::to_string(i))));
        form->StartConversion();
        ASSERT_TRUE(RunUntilIdle());
        // A successful run unchecks its row. Without checking it again the next start would have
        // nothing to convert and its folder would not count as used.
        form->lvTable->Items()->GetItem(0)->SetChecked(true);
    }
    form->cbUncheckSuccessful->SetChecked(false);
    form->ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Converter.Folders", u"Count", 0), 5);
    // The history is stored from the oldest to the newest: with o1 dropped, Item0 is o2 and Item4
    // would be o6.
    EXPECT_EQ(S(ini.ReadString(u"Converter.Folders", u"Item0", u"")), (dir / "o2").string());
    EXPECT_TRUE(ini.ReadBool(u"Converter.Folders", u"Enabled", false));

    // A new form, so that the values checked below come from the ini and not from controls that
    // simply kept their state.
    form.reset(rtl::New<TZOLVConverterMainForm>());
    form->ConfigLoad(&ini);
    EXPECT_EQ(form->cbTargetFolder->Count(), 5);
    // The folder box shows the newest entry, the one used last, not the first of the list.
    EXPECT_EQ(S(form->cbTargetFolder->Text()), (dir / "o6").string());
    EXPECT_TRUE(form->cbUseTargetFolder->GetChecked());
    EXPECT_FALSE(form->cbUncheckSuccessful->GetChecked());
}

// Goes through the three ways of adding by dialog, one after the other on the same form, so the
// row counts build on each other unless the list is cleared.
TEST_F(ConverterWindow, FoldersPlaylistsAndFilesComeThroughTheirDialogsAndTheScanner) {
    ZOLV_REQUIRE_TOOL("sox");
    const fs::path music = dir / "music";
    Sox(music / "a.wav");
    Sox(music / "sub" / "b.flac");
    Sox(music / "sub" / "deep" / "c.wav");
    zt::WriteFileBytes(music / "notes.txt", "not audio");

    // The folder dialog: the typed folder, its sub-folders included.
    int browsed = 0;
    // Acts as the user of the folder dialog. Other modal forms get nullopt, and so does this one
    // after its OK button was clicked: the click itself gives the answer, no result is forced.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* browser = dynamic_cast<TVUXShellFolderBrowser*>(r.form);
        if (!browser) return std::nullopt;
        ++browsed;
        EXPECT_TRUE(browser->CheckBox()->GetChecked());
        browser->PathEdit()->SetText(U(music));
        browser->OkButton()->Click();
        return std::nullopt;
    });
    form->AddFoldersDialog();
    EXPECT_EQ(browsed, 1);
    ASSERT_TRUE(WaitScan());
    // notes.txt lies in the same folder and is left out, since the scan takes only files of known
    // formats.
    EXPECT_EQ(Names(), (std::vector<std::string>{"music/a.wav", "music/sub/b.flac", "music/sub/deep/c.wav"}));
    EXPECT_EQ(S(form->LastPath()), music.string());
    EXPECT_FALSE(form->pbProgress->Running()) << "the progress box closes with the scan";
    EXPECT_TRUE(form->btnStart->Enabled());
    // One group a folder.
    Application->ProcessMessages();
    form->lvTable->Regroup();
    form->lvTable->Refresh();
    // music, music/sub and music/sub/deep hold one file each, which makes three groups.
    EXPECT_EQ(form->lvTable->GroupList()->Count(), 3);

    // A playlist's entries (relative to it); the dialog offers the playlist formats only.
    zt::WriteFileBytes(dir / "list.m3u", "#EXTM3U\nmusic/a.wav\nmusic/sub/deep/c.wav\n");
    std::vector<shell::FileDialogFilter> offered;
    // Stands in for the system's file dialog: it keeps the filters it was offered for the checks
    // below and returns the playlist as the chosen file.
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        offered = r.filters;
        EXPECT_TRUE(r.multiSelect);
        result.files = {U(dir / "list.m3u")};
        return shell::FileDialogOutcome::Chosen;
    });
    // Emptied first, so that the names below can only come from the playlist; b.flac, which is in
    // the folder but not in the list, must not appear.
    form->lvTable->Clear();
    form->AddPlaylistDialog();
    ASSERT_TRUE(WaitScan());
    EXPECT_EQ(Names(), (std::vector<std::string>{"music/a.wav", "music/sub/deep/c.wav"}));
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0].name, u"Playlists");
    EXPECT_EQ(std::find(offered[0].patterns.begin(), offered[0].patterns.end(), u"*.wav"),
              offered[0].patterns.end());
    EXPECT_NE(std::find(offered[0].patterns.begin(), offered[0].patterns.end(), u"*.m3u"),
              offered[0].patterns.end());

    // Files: the audio formats' filter, led by the summary.
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        offered = r.filters;
        result.files = {U(music / "sub" / "b.flac")};
        return shell::FileDialogOutcome::Chosen;
    });
    form->AddFilesDialog();
    ASSERT_TRUE(WaitScan());
    // Two rows from the playlist and the one just added: files are appended to the rows that are
    // there.
    EXPECT_EQ(form->RowCount(), 3);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0].name, u"All Supported");

    // Cancelling the progress box cancels the scan: nothing more is added.
    struct Canceller {
        // An event handler here is an object with a method, hence the small local struct.
        // Cancelling from OnStart stops the scan at its earliest point, so that no row can slip in
        // first.
        TVUXProgressBox* box;
        void Start(TObject*) { box->Cancel(false); }
    } canceller{form->pbProgress};
    form->pbProgress->OnStart = TNotifyEvent(&canceller, &Canceller::Start);
    form->lvTable->Clear();
    form->AddFiles({U(music)});
    ASSERT_TRUE(WaitScan());
    // The form outlives this function's local variables, so the handler must be detached before
    // canceller goes out of scope.
    form->pbProgress->OnStart = nullptr;
    EXPECT_EQ(form->RowCount(), 0);
    EXPECT_FALSE(form->pbProgress->Running());
}

// The object a drag comes from: records what the target writes into the data.
class DragOwner : public TInterfacedObject, public IVUXDropSourceDataReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IVUXDropSourceDataReceiver)
public:
    // Format name and text of each write, in order: front() is the first message of a drag, back()
    // the latest.
    std::vector<std::pair<UnicodeString, UnicodeString>> written;
    bool DropSourceSetData(const UnicodeString& format, HGLOBAL medium) override {
        written.emplace_back(format, WideTextFromHGLOBAL(medium, true));
        return true;
    }
};

TEST_F(ConverterWindow, DroppedFilesAreAddedWhileIdleAndRefusedWhileConverting) {
    ZOLV_REQUIRE_TOOL("sox");
    const fs::path a = Sox(dir / "drop" / "a.wav");
    const fs::path b = Sox(dir / "drop" / "b.wav");
    // The form registers the list as a drop target. The test calls that hook directly, in the
    // order of a real drag: enter, over, then drop or leave.
    TVUXDropTargetHook* hook = TVUXDropTargetHookManager::Find(form->lvTable);
    ASSERT_NE(hook, nullptr);
    ComPtr<DragOwner> owner(new DragOwner());
    // Not counted: the drag's thread deletes it in the program.
    auto data = std::make_unique<TVUXDropSource>(
        ComPtr<IUnknown>(static_cast<IVUXDropSourceDataReceiver*>(owner.Get())));
    data->Files()->Add(U(a));
    data->Files()->Add(U(b));
    // Drag positions are screen coordinates, so a point inside the list is converted first.
    const TPoint at = form->lvTable->ClientToScreen(TPoint(40, 40));
    // Plays one drag over the list and returns the effect the target chose while hovering, which
    // is what the user would see at the cursor.
    auto drag = [&](bool drop) {
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        hook->DragEnter(static_cast<IDataObject*>(data.get()), 0, POINTL{at.X, at.Y}, &effect);
        // The effect is both input and output: DragEnter has replaced it with its choice, so the
        // allowed effects are set again before DragOver.
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        hook->DragOver(0, POINTL{at.X, at.Y}, &effect);
        // Saved before the drop, which gets the same variable and may change it.
        const DWORD over = effect;
        if (drop)
            hook->Drop(static_cast<IDataObject*>(data.get()), 0, POINTL{at.X, at.Y}, &effect);
        else
            hook->DragLeave();
        return over;
    };
    // Copy and move are both allowed by the source; the list picks copy alone, so the dragged
    // files stay where they are.
    EXPECT_EQ(drag(true), DWORD(DROPEFFECT_COPY));
    ASSERT_TRUE(WaitScan());
    EXPECT_EQ(Names(), (std::vector<std::string>{"drop/a.wav", "drop/b.wav"}));
    ASSERT_FALSE(owner->written.empty());
    EXPECT_EQ(owner->written.front(),
              std::pair(UnicodeString(u"ZOLV:AllowVirtualFiles"), UnicodeString(u"1")));

    // While converting, nothing is taken.
    const fs::path longer = MakeSource(dir / "long.wav", 44100, 2, 60.0, {"-c:a", "pcm_s16le"});
    form->lvTable->Clear();
    Command(u"-OutPath=" + U(dir / "out") + u"\r\n-file=" + U(longer));
    form->StartConversion();
    ASSERT_TRUE(form->Manager()->Active());
    // Forgets the first drag's messages, so that the "0" found below must come from the drag
    // during the conversion.
    owner->written.clear();
    EXPECT_EQ(drag(false), DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(owner->written.back(),
              std::pair(UnicodeString(u"ZOLV:AllowVirtualFiles"), UnicodeString(u"0")));
    EXPECT_FALSE(form->btnAddFiles->Enabled());
    // Stopping is a request: the manager is idle only after the wait that follows.
    form->StopConversion();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(form->RowCount(), 1);
}

// Follows the options along their whole way: page to global values, global values to ini and back,
// and global values to the manager at a start.
TEST_F(ConverterWindow, TheOptionsPageEditsTheValuesTheSettingsKeepAndTheManagerGets) {
    const Integer max = ConverterMaxThreads();
    // Thread count and priority are shared by the whole process, so the test sets a known
    // beginning instead of relying on what ran before it.
    ConverterOptions() = {max, 0};
    SplitFilesToSubTracks = false;
    std::unique_ptr<TZOLVOptionsFrameConvertor> page(
        rtl::New<TZOLVOptionsFrameConvertor>(static_cast<TComponent*>(nullptr)));
    page->InternalLoadConfig();
    EXPECT_EQ(page->seThreads->Value().AsInteger(), max);
    EXPECT_EQ(page->seMaxThreads->Value().AsInteger(), max);
    // With a single processor there is nothing to choose, so the thread box is enabled only when
    // max is above 1.
    EXPECT_EQ(page->seThreads->Enabled(), max > 1);
    EXPECT_EQ(page->tbPriority->Position(), 0);
    EXPECT_FALSE(page->cbSplitFiles->GetChecked());
    page->seThreads->SetValue(Variant(Integer(1)));
    page->tbPriority->SetPosition(2);
    page->cbSplitFiles->SetChecked(true);
    // The page writes to the global values only; they reach the ini later, through the form's
    // ConfigSave.
    page->SaveConfig();
    EXPECT_EQ(ConverterOptions().ThreadsNumber, 1);
    EXPECT_EQ(ConverterOptions().Priority, 2);
    EXPECT_TRUE(SplitFilesToSubTracks);

    TVUXIniFile ini;
    form->ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Converter", u"ThreadsNumber", 0), 1);
    EXPECT_EQ(ini.ReadInteger(u"Converter", u"Priority", 0), 2);
    EXPECT_TRUE(ini.ReadBool(u"Converter", u"SplitFilesToSubTracks", false));
    // Read back, a count beyond the processors clamped.
    ini.WriteInteger(u"Converter", u"ThreadsNumber", 999);
    ini.WriteBool(u"Converter", u"SplitFilesToSubTracks", false);
    form->ConfigLoad(&ini);
    // 999 is cut down to max while loading, whereas the priority of 2, which is in range, comes
    // back unchanged.
    EXPECT_EQ(ConverterOptions().ThreadsNumber, max);
    EXPECT_EQ(ConverterOptions().Priority, 2);
    EXPECT_FALSE(SplitFilesToSubTracks);
    // Global as well, so it is switched on again for the tests that follow.
    SplitFilesToSubTracks = true;

    // A start hands them to the manager.
    const fs::path src = MakeSource(dir / "a.wav", 44100, 2, 0.2, {"-c:a", "pcm_s16le"});
    Command(u"-OutPath=" + U(dir / "out") + u"\r\n-file=" + U(src));
    form->StartConversion();
    EXPECT_EQ(form->Manager()->ThreadsNumber(), max);
    EXPECT_EQ(form->Manager()->Priority(), 2);
    ASSERT_TRUE(RunUntilIdle());
    // Put back only after the run has ended; the manager took its values at the start.
    ConverterOptions() = {max, 1};

    // The page is in the options dialog once, however many windows were made.
    std::unique_ptr<TZOLVConverterMainForm> second(rtl::New<TZOLVConverterMainForm>());
    const Integer id = TZOLVOptionsFrameConvertor::ClassFrameID(TZOLVOptionsFrameConvertor::ClassId());
    int pages = 0;
    for (Integer i = 0; i < OptionsFrames()->GetCount(); ++i) {
        ComPtr<IZOLVBuiltInOptionsDialogFrame> builtIn;
        // Not every frame need be a built-in one with an id, so a frame without the interface is
        // passed over before the ids are compared.
        if (Supports(OptionsFrames()->GetFrame(i)->Frame(), builtIn) && builtIn->FrameGetId() == id) ++pages;
    }
    EXPECT_EQ(pages, 1);
}

TEST_F(ConverterWindow, ModeButtonAndMenuTemplateHistoryPresetsAndLegend) {
    TVUXIniFile ini;
    form->ConfigLoad(&ini);
    EXPECT_EQ(form->Mode(), 0);
    EXPECT_EQ(form->btnMode->Caption(), u"One to one");
    std::vector<UnicodeString> captions;
    for (int i = 0; i < 3; ++i) {
        // Each click moves to the next mode and wraps around: from 0 to 1, 2 and back to 0, which
        // is why "One to one" is the last caption collected.
        form->ModeButtonClick(nullptr);
        captions.push_back(form->btnMode->Caption());
    }
    EXPECT_EQ(captions, (std::vector<UnicodeString>{u"All to one", u"All to one (+ CUE)", u"One to one"}));
    // The menu's entries are in the order of the modes, so entry 2 sets mode 2. The manager has it
    // at once, without a start.
    TMenuItem* cue = form->pmMode->Items()->Items(2);
    cue->Click();
    EXPECT_EQ(form->Mode(), 2);
    EXPECT_EQ(form->Manager()->Mode, TZOLVConversionMode(2));
    EXPECT_TRUE(cue->Checked());
    EXPECT_FALSE(form->pmMode->Items()->Items(0)->Checked());
    form->ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Converter", u"ConversionMode", 0), 2);

    // Enter adds a new template to the history; the sixth entry pushes out the oldest.
    auto enter = [&](const char16_t* text) {
        // Types a template and calls the key handler directly with Enter, the key that stores it
        // in the history.
        form->cbTemplate->SetText(text);
        Word key = VK_RETURN;
        form->cbTemplate->OnKeyDown(form->cbTemplate, key, {});
    };
    enter(u"%A - %T");
    enter(u"%A - %T");
    // Three defaults and one new template make four: entering the same text twice adds it once.
    EXPECT_EQ(form->cbTemplate->Count(), 4);
    enter(u"%Y %T");
    enter(u"%G %T");
    // "%Y %T" is the fifth entry and "%G %T" would be the sixth, so the oldest, "%R - %T", has to
    // go.
    EXPECT_EQ(form->cbTemplate->Count(), 5);
    EXPECT_EQ(form->cbTemplate->IndexOf(u"%R - %T"), -1);

    // The presets editor replaces the list.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* editor = dynamic_cast<TZOLVFileInfoPresetsEditDialog*>(r.form);
        if (!editor) return std::nullopt;
        // The editor must open with the current history, including the entry added last, before
        // its text is replaced.
        EXPECT_NE(editor->mePresets->GetLines()->IndexOf(u"%G %T"), -1);
        editor->mePresets->GetLines()->SetText(u"%T\n%tn - %T\n");
        // Ends the dialog as accepted; the edited lines become the new list in their order, so
        // "%tn - %T" has index 1.
        return Integer(mrOk);
    });
    form->EditTemplatePresets();
    EXPECT_EQ(form->cbTemplate->Count(), 2);
    EXPECT_EQ(form->cbTemplate->IndexOf(u"%tn - %T"), 1);

    // The legend (the language's macros) inserts its macro at the caret.
    LangFile()->WriteString(u"Templates", u"%R", u"Artist");
    // Makes the form read the language file again, so that its macro menu contains the entry just
    // written.
    form->LangChange();
    form->cbTemplate->SetText(u"x ");
    // Position 2 with length 0 is a caret behind "x ", so the macro is inserted there and replaces
    // nothing: "x %R".
    form->cbTemplate->SetSelection(WideMakeSelection(2, 0));
    form->pmMacros->Choose(0);
    // The language file is shared, so the section is removed again for the other tests.
    LangFile()->DeleteSection(u"Templates");
    EXPECT_EQ(form->cbTemplate->Text(), u"x %R");
}

// Needs no form, as both functions work on plain numbers. The expected time left is elapsed * (100
// - bar) / bar: 5 s at 25 % gives 5 * 75 / 25 = 15 s, 50 % gives the elapsed time again, and 100 %
// gives zero. At 0 there is nothing to divide by, so "-" appears instead of an estimate.
TEST(ConverterTimeLabels, ElapsedAndLeftFollowTheBar) {
    struct Case {
        Cardinal elapsed;
        Integer bar;
        const char16_t* elapsedText;
        const char16_t* leftText;
    } const cases[] = {
        {0, 0, u"E: 0:00:00", u"L: -"},
        {5000, 0, u"E: 0:00:05", u"L: -"},
        {5000, 25, u"E: 0:00:05", u"L: ~0:00:15"},
        {3723000, 50, u"E: 1:02:03", u"L: ~1:02:03"},
        {90000, 100, u"E: 0:01:30", u"L: ~0:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZOLVConverterElapsedText(u"E:", c.elapsed), c.elapsedText);
        EXPECT_EQ(ZOLVConverterTimeLeftText(u"L:", c.elapsed, c.bar), c.leftText);
    }
}

// No conversion runs here: the test calls the manager's callbacks on the form itself and then
// checks single pixels of the painted list.
TEST_F(ConverterWindow, FailedRowsAreRedAConvertingRowShowsItsBar) {
    ZOLV_REQUIRE_TOOL("sox");
    Command(U(Sox(dir / "a.wav")) + u"\r\n" + U(Sox(dir / "b.wav")) + u"\r\n" + U(Sox(dir / "c.wav")));
    ASSERT_EQ(form->RowCount(), 3);
    // A fixed size, since the pixel positions below rely on the columns not depending on the
    // window's layout.
    form->lvTable->SetBounds(0, 0, 600, 200);
    // An item's Data is the same pointer that the manager passes to its handler to name a row.
    void* failed = form->lvTable->Items()->GetItem(0)->Data;
    void* converting = form->lvTable->Items()->GetItem(1)->Data;
    form->ItemStatusChanged(failed, ZOLVJobFailed);
    // Progress is given in percent, not as a fraction: 50 is shown as "50.0%".
    form->ItemProgress(converting, 50);
    EXPECT_EQ(form->StatusText(1), u"50.0%");
    Application->ProcessMessages();
    form->lvTable->Refresh();
    // Filled with a colour that none of the checks look for, so an area left unpainted cannot pass
    // as a red row or as the bar.
    DibSurface s(form->lvTable->Width(), form->lvTable->Height(), 0x123456);
    form->lvTable->PaintTo(s.dc(), 0, 0);
    const TRect row0 = form->lvTable->Items()->GetItem(0)->GetContentBounds();
    const TRect row1 = form->lvTable->Items()->GetItem(1)->GetContentBounds();
    const TRect row2 = form->lvTable->Items()->GetItem(2)->GetContentBounds();
    // The status column begins at 270 + 170 = 440. At 50 % the bar must cover x = 448 near its
    // left end but not x = 535. The row colour is read at x = 200, inside the title column and
    // clear of the bar.
    const Integer status = 270 + 170; // the title and format columns' widths
    EXPECT_EQ(s.At(200, row0.Top + 3), ColorToRGB(TColor(14014207))) << "a failed row";
    EXPECT_NE(s.At(200, row2.Top + 3), ColorToRGB(TColor(14014207))) << "a waiting row";
    const int middle = row1.Top + row1.Height() / 2;
    EXPECT_EQ(s.At(status + 8, middle), ColorToRGB(TColor(16754278))) << "the bar's left end";
    EXPECT_NE(s.At(status + 95, middle), ColorToRGB(TColor(16754278))) << "beyond half the cell";
}

TEST_F(ConverterWindow, TheTimeLabelsCountOnTheClockFromTheStart) {
    const fs::path source = MakeSource(dir / "long.wav", 44100, 2, 60.0, {"-c:a", "pcm_s16le"});
    Command(u"-OutPath=" + U(dir / "out") + u"\r\n-file=" + U(source));
    // Starts at 50000 rather than 0, so that "0:00:00" after the start proves that the time is
    // counted from the start of the run and not from the clock's zero.
    win::FakeClock clock(50000);
    win::Clock* previousClock = win::SetClock(&clock);
    form->StartConversion();
    EXPECT_EQ(form->lbElapsed->Caption(), u"Elapsed: 0:00:00");
    EXPECT_TRUE(form->tmTime()->GetEnabled());
    // 65000 ms are 65 s, shown as 0:01:05. The tick is called by hand, so the test does not wait
    // for the real timer.
    clock.Advance(65000);
    form->TimeCounterTick();
    EXPECT_EQ(form->lbElapsed->Caption(), u"Elapsed: 0:01:05");
    // How far the real conversion has come by now is not fixed, so both forms are accepted: "-"
    // while the bar is at 0, an estimate after that.
    const UnicodeString left = form->lbTimeLeft->Caption();
    EXPECT_TRUE(left == u"Left: -" || left.starts_with(u"Left: ~")) << S(left);
    form->StopConversion();
    // The result is kept and asserted only after the clock has been restored: a failing ASSERT
    // returns at once and would leave the process with a pointer to the local clock.
    const bool idle = RunUntilIdle();
    win::SetClock(previousClock);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(form->tmTime()->GetEnabled());
    EXPECT_TRUE(form->lbElapsed->Caption().empty());
    EXPECT_TRUE(form->lbTimeLeft->Caption().empty());
}

class FakeTaskbar : public win::TaskbarProgressSink {
public:
    // Fraction and visibility of each report in order, so that the last entry tells how the run
    // left the taskbar.
    std::vector<std::pair<double, bool>> calls;
    void SetProgress(double fraction, bool visible) override { calls.emplace_back(fraction, visible); }
};

TEST_F(ConverterWindow, ARunShowsItsProgressOnTheTaskbarAndShutsDownAfterwards) {
    auto taskbar = std::make_shared<FakeTaskbar>();
    win::SetTaskbarProgressSink(taskbar);
    std::vector<TShellShutdownMode> performed;
    // Replaces the call that would really shut the machine down, and records the requested mode
    // instead.
    auto previousShell =
        TZOLVCoreServiceShutdown::SetShellProc([&](TShellShutdownMode m) { performed.push_back(m); });
    // The fixture's form was created before the sink was set, so a new one is made with the sink
    // in place, and FLAC has to be selected again.
    form.reset(rtl::New<TZOLVConverterMainForm>());
    form->cbEncoder->SetItemIndex(form->cbEncoder->IndexOf(u"FLAC"));
    const fs::path src = MakeSource(dir / "a.wav", 44100, 2, 2.0, {"-c:a", "pcm_s16le"});
    Command(u"-OutPath=" + U(dir / "out") + u"\r\n-file=" + U(src));
    // Entry 1 is the choice to power off, as the countdown's mode confirms below.
    form->cbAfterConversion->SetItemIndex(1);
    form->StartConversion();
    EXPECT_FALSE(form->lbElapsed->Caption().empty());
    ASSERT_TRUE(RunUntilIdle());
    win::SetTaskbarProgressSink(nullptr);
    EXPECT_EQ(States(), std::vector<std::string>{"Done"});
    ASSERT_FALSE(taskbar->calls.empty());
    // A local flag that hides the fixture's list of the same name within this test.
    bool shown = false;
    for (const auto& [fraction, visible] : taskbar->calls)
        shown = shown || (visible && fraction > 0.99);
    EXPECT_TRUE(shown) << "the whole run on the taskbar";
    EXPECT_FALSE(taskbar->calls.back().second) << "hidden after the run";
    EXPECT_TRUE(form->lbElapsed->Caption().empty());
    // The countdown of the shut-down, which OK ends at once.
    TZOLVShutdownDialogForm* countdown = ZOLVShutdownDialogForm();
    // The end of the run opens the countdown and returns; nothing is performed until it ends.
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->Countdown()->Mode(), sdPowerOff);
    EXPECT_TRUE(performed.empty()) << "not before the countdown";
    countdown->Countdown()->Ok();
    // Messages are processed while the recording procedure is still installed; it is exchanged for
    // the real one only after the shut-down has arrived in performed.
    Application->ProcessMessages();
    TZOLVCoreServiceShutdown::SetShellProc(previousShell);
    EXPECT_EQ(performed, std::vector<TShellShutdownMode>{sdPowerOff});
}

TEST_F(ConverterWindow, ThePatentedCodecsNoticeShowsOnceWhileTheMp3LibraryIsMissing) {
    const bool missing = IsOneOfPatentedCodecsMissing;
    // Forces the missing state whatever the machine has; the real value is kept and restored near
    // the end.
    IsOneOfPatentedCodecsMissing = true;
    TVUXIniFile ini;
    form->ConfigLoad(&ini);
    // The notice comes through the message loop after ConfigLoad has returned, hence the wait.
    EXPECT_TRUE(pumptest::PumpUntil([&] { return !shown.empty(); }, kBoundMs));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("MP3"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("System/Encoders/"), std::string::npos) << shown[0];
    // The default passed here is true, so false proves that the value was written to the ini when
    // the notice was shown.
    EXPECT_FALSE(ini.ReadBool(u"Converter", u"PatentedCodecsWarning", true));
    std::unique_ptr<TZOLVOptionsFrameConvertor> page(
        rtl::New<TZOLVOptionsFrameConvertor>(static_cast<TComponent*>(nullptr)));
    EXPECT_TRUE(page->cgPatented->Visible());
    EXPECT_NE(page->lbPatented->Caption().find(u"[url="), UnicodeString::npos);
    // A second form with the same ini, as at the next start of the program. The flag still says
    // missing, so only the stored value can keep the notice away.
    form.reset(rtl::New<TZOLVConverterMainForm>());
    form->ConfigLoad(&ini);
    // Gives a notice that might have been queued the chance to appear before the count is checked.
    Application->ProcessMessages();
    IsOneOfPatentedCodecsMissing = false;
    // The page decides about the group when it is created: this one is made with the flag off, the
    // earlier one with it on.
    std::unique_ptr<TZOLVOptionsFrameConvertor> without(
        rtl::New<TZOLVOptionsFrameConvertor>(static_cast<TComponent*>(nullptr)));
    IsOneOfPatentedCodecsMissing = missing;
    EXPECT_EQ(shown.size(), 1u) << "once";
    EXPECT_FALSE(without->cgPatented->Visible());
}

} // namespace
