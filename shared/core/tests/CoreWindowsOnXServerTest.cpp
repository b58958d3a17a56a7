// One real run of each window of the core on a private Xvfb, driven by xdotool: the language
// page (a double click switches the language), the network page (radio boxes, the hidden
// password), the plug-ins page (a check box switches a real plug-in off), the engine's page (its
// clear button), the shut-down countdown (Cancel), the macro legend (a clicked macro goes into
// an edit) and the presets dialog (typed lines come back on OK).

#include "shared/core/ZOLVAudioLibraryAPI.h"
#include "shared/core/ZOLVFileInfoPresetsEditor.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionFrameNet.h"
#include "shared/core/ZOLVOptionFramePlugins.h"
#include "shared/core/ZOLVShutdownDialog.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "runtime/controls/tests/MenuXScript.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/tests/OptionsPageFixture.h"
#include "shared/core/tests/PluginFixture.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace corewindowsxtest {
namespace fs = std::filesystem;
using coretest::N;
using coretest::U;
using zolv::testing::RunTool;
using zolv::testing::XServer;

// Handles queued messages first and presents the windows after, so that whatever the handlers
// changed is on the screen before the next check or click. The waits, the X11 back end and the
// menu script all get this one pump.
void XPump() {
    Application->ProcessMessages();
    gdi::PresentThreadWindows();
}

// Polls done and runs XPump between the checks, because the windows live on this same thread and
// would stand still during a plain sleep. A timeout gives false and no failure of its own, so each
// caller wraps the call in ASSERT_TRUE or EXPECT_TRUE.
bool Wait(const std::function<bool()>& done) {
    return XServer::WaitUntil(done, 15000, XPump);
}

// Takes client coordinates of the control and turns them into screen coordinates, which xdotool
// needs. The click comes from another process, so its effect shows only after messages have been
// pumped; callers follow it with Wait. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void ClickAt(TControl* c, int x, int y, int clicks = 1) {
    const TPoint p = c->ClientToScreen(TPoint{x, y});
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y)}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "--repeat", std::to_string(clicks), "--delay", "40", "1"}), 0);
}

void ClickMiddle(TControl* c) {
    ClickAt(c, c->Width() / 2, c->Height() / 2);
}

// The index is the position in the registry of frames, not a page id, and a frame must be
// registered there. The result is null when the frame or its window is of another class, so tests
// assert it before use.
template <class T> T* PageOf(Integer index) {
    auto* frame = dynamic_cast<TZOLVCustomOptionsDialogFrame*>(OptionsFrames()->GetFrame(index)->Frame());
    return frame ? dynamic_cast<T*>(frame->FrameWindow()) : nullptr;
}

// A program folder with its profile, the X11 back end, and the options dialog's registry.
struct CoreWindowsOnXServer : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("xwindows");
    std::unique_ptr<zolv::testing::ScopedX11Backend> x11;
    // Stays null when no X server could be had; SetUp and TearDown then do nothing and REQUIRE_X
    // deals with it at the start of the test.
    XServer* server = nullptr;

    void SetUp() override {
        std::string why;
        server = XServer::Shared(&why);
        if (!server) return;
        // The back end has to be in place before the options program comes up, so that the windows
        // made from then on belong to the X server.
        x11 = std::make_unique<zolv::testing::ScopedX11Backend>(server->Display(), XPump);
        optionspagetest::OptionsPageProgramUp(program);
    }
    void TearDown() override {
        if (!server) return;
        // The reverse of SetUp: the dialog's side goes first, then the messages it left behind are
        // handled while the X11 back end still exists, and only then is the back end released.
        optionspagetest::OptionsPageProgramDown();
        XPump();
        x11.reset();
    }
    void OpenDialog(Integer id) {
        ASSERT_TRUE(ExecuteOptions(id));
        ASSERT_TRUE(Wait([] { return OptionsDialog() && OptionsDialog()->Showing(); }));
    }
};

// A macro and not a function, because a skip or a failed ASSERT must return from the test body
// itself. It relies only on a member named x11, so both fixtures here can use it; the null check
// covers a SetUp that found no server.
#define REQUIRE_X()                                                                                          \
    ZOLV_REQUIRE_XSERVER(shared);                                                                            \
    ZOLV_REQUIRE_TOOL("xdotool");                                                                            \
    ASSERT_TRUE(x11 && x11->Connected()) << (x11 ? x11->Why() : std::string())

TEST_F(CoreWindowsOnXServer, ADoubleClickOnTheLanguagePageSwitchesTheDialogsLanguage) {
    REQUIRE_X();
    // The language path and LangFile() outlive the test, so the path is kept here and both are put
    // back at the end.
    const UnicodeString savedPath = LangFilePath;
    LangFilePath = ConfigGetPath(ZOLV_PATH_LANGS);
    const fs::path langs = N(LangFilePath);
    // English.lng has no dialog caption of its own, so the text "Optionen" awaited below can come
    // only from Deutsch.lng.
    zolv::testing::WriteFileBytes(langs / "English.lng", "[File]\r\nName=English\r\nVersionId=3601\r\n");
    zolv::testing::WriteFileBytes(
        langs / "Deutsch.lng",
        "[File]\r\nName=Deutsch\r\nVersionId=3601\r\n[Options]\r\nCaption=Optionen\r\n");
    // Starting from English makes the later change to Deutsch.lng the work of the double click
    // alone.
    LangFile()->LoadFromFile(u"English.lng");
    ZOLVRegisterOptionsFrameLang(OptionsFrames(), false);
    OpenDialog(ZOLV_OPTIONS_PAGE_LANGUAGE);
    auto* page = PageOf<TZOLVOptionsFrameLang>(0);
    ASSERT_NE(page, nullptr);
    TZOLVLangBox* box = page->LangBox;
    ASSERT_TRUE(Wait([&] { return box->Showing() && box->GetCount() == 2; }));
    // The order of the two files in the box is not assumed: if the first item is not Deutsch.lng,
    // the second must be.
    TZOLVLangBoxItem* deutsch = box->Item(0)->ShortFileName == u"Deutsch.lng" ? box->Item(0) : box->Item(1);
    const TRect r = deutsch->GetBounds();
    // The item's bounds are in the box's client coordinates, as ClickAt expects; the two clicks
    // come 40 ms apart to count as a double click.
    ClickAt(box, r.Left + 60, (r.Top + r.Bottom) / 2, 2);
    EXPECT_TRUE(Wait([] { return LangFile()->GetShortFileName() == u"Deutsch.lng"; }));
    EXPECT_TRUE(Wait([] { return OptionsDialog()->Caption() == u"Optionen"; }));
    // The dialog is closed and its messages are handled before the language it shows is taken
    // away.
    OptionsDialog()->Close();
    XPump();
    LangFile()->Clear();
    LangFile()->SetFileName(UnicodeString());
    LangFilePath = savedPath;
}

TEST_F(CoreWindowsOnXServer, TheNetworkPageFollowsTheRadioBoxesAndHidesThePassword) {
    REQUIRE_X();
    // The web settings are shared by the whole process; both are saved here and restored in the
    // last lines.
    const TVUXWebConnectionMode savedMode = WebSettings()->ConnectionMode;
    const TVUXWebProxyInfo savedProxy = WebSettings()->Proxy;
    // A direct connection without a proxy is the known start, in which the password field must be
    // disabled.
    WebSettings()->ConnectionMode = ncmDirect;
    WebSettings()->Proxy = {};
    ZOLVRegisterOptionsFrameNet(OptionsFrames(), false);
    OpenDialog(-1);
    auto* page = PageOf<TZOLVOptionsFrameNet>(0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Wait([&] { return page->CB3->Showing(); }));
    EXPECT_FALSE(page->eProxyPass->Enabled());
    // Clicks near the left end of the radio box, at half its height. The password field has to
    // become enabled from the choice alone, before anything is saved.
    ClickAt(page->CB3, 6, page->CB3->Height() / 2);
    ASSERT_TRUE(Wait([&] { return page->CB3->GetChecked() && page->eProxyPass->Enabled(); }));
    ClickMiddle(page->eProxyPass);
    // Typed keys go to whatever has the focus, so typing must wait until the editor really has it.
    ASSERT_TRUE(Wait([&] { return page->eProxyPass->IsEditorFocused(); }));
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "s3cret"}), 0);
    ASSERT_TRUE(Wait([&] { return page->eProxyPass->Text() == u"s3cret"; }));
    // A disabled button would ignore the click, and the failure would show only as a timeout
    // further down.
    ASSERT_TRUE(OptionsDialog()->bOk->Enabled());
    ClickMiddle(OptionsDialog()->bOk);
    EXPECT_TRUE(Wait([] { return WebSettings()->Proxy.UserPass == u"s3cret"; }));
    EXPECT_EQ(WebSettings()->ConnectionMode, ncmUserDefined);
    // The page is used again after bOk, so the test depends on that button saving the settings
    // without closing the dialog. Choosing CB1 must disable the password field again.
    ClickAt(page->CB1, 6, page->CB1->Height() / 2);
    EXPECT_TRUE(Wait([&] { return !page->eProxyPass->Enabled(); }));
    OptionsDialog()->Close();
    XPump();
    WebSettings()->ConnectionMode = savedMode;
    WebSettings()->Proxy = savedProxy;
}

TEST_F(CoreWindowsOnXServer, TheEnginesPageClearsThePlayStatistics) {
    REQUIRE_X();
    TZOLVFileManager* manager = TZOLVFileManager::CreateInstance(Core());
    // The engine has to lie in the program folder before AudioLibInitialize looks for it there.
    fs::copy_file(ZOLV_TEST_AUDIOLIB_ENGINE, program / "ZOLV3lib.so");
    AudioLibInitialize(ConfigGetPath(ZOLV_PATH_AUDIOLIBRARY));
    ASSERT_TRUE(AudioLibLoaded());
    TNUQFileInfo info;
    info.SetFileName(U(program / "song.mp3"));
    // The event stands in for real playback: it makes the manager record one play of the song, so
    // that there is something to clear.
    CoreSend(evt::StreamStarted, 0, &info);
    TZOLVFileStatistics s;
    ASSERT_TRUE(manager->FileGetStatistics(info.GetFileName(), s));
    AudioLibDialogFrame(OptionsFrames(), true);
    // Answers the page's question with OK at once; a real message box would wait for a user. The
    // hook is static, so it is set back to null before the test ends.
    TZOLVOptionsDialogCustomFrameWindow::MessageProc() = [](HWND, const UnicodeString&, const UnicodeString&,
                                                            UINT) { return IDOK; };
    OpenDialog(-1);
    auto* page = PageOf<TZOLVOptionsDialogCustomFrameWindow>(0);
    ASSERT_NE(page, nullptr);
    // The button is looked up by its component name, since the page is known here only by its
    // general window class.
    auto* clear = dynamic_cast<TControl*>(page->FindComponent(u"btnClear"));
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(Wait([&] { return clear->Showing(); }));
    ClickMiddle(clear);
    // The file stays in the library, its plays gone.
    ASSERT_EQ(s.PlayCount, 1);
    // Both halves matter: the call must still find the file's record, and the record must hold no
    // plays. The lambda refills s at each poll, which is why the count of 1 is checked before it.
    EXPECT_TRUE(Wait([&] { return manager->FileGetStatistics(info.GetFileName(), s) && s.PlayCount == 0; }));
    TZOLVOptionsDialogCustomFrameWindow::MessageProc() = nullptr;
    OptionsDialog()->Close();
    XPump();
    // The engine is finalized only after the dialog holding its page has closed and the messages
    // are handled.
    AudioLibFinalize();
    TZOLVFileManager::FreeInstance();
}

TEST_F(CoreWindowsOnXServer, CancelEndsTheShutdownCountdown) {
    REQUIRE_X();
    std::vector<TShellShutdownMode> ran;
    // Replaces the real shut-down with a recorder, so a countdown that did run out would add an
    // entry to ran and not switch the machine off.
    TZOLVCoreServiceShutdown::SetShellProc([&](TShellShutdownMode mode) { ran.push_back(mode); });
    TZOLVShutdownDialogForm* form = ZOLVShutdownDialogShow(sdPowerOff, false);
    ASSERT_TRUE(Wait([&] { return form->Showing() && form->btnCancel->Showing(); }));
    EXPECT_EQ(form->btnOk->Caption(), u"OK (10)");
    ClickMiddle(form->btnCancel);
    // The form frees itself on closing, so the check asks the global accessor and no longer
    // touches the form pointer.
    EXPECT_TRUE(Wait([] { return ZOLVShutdownDialogForm() == nullptr; })) << "closed and freed";
    EXPECT_TRUE(ran.empty());
    // The recorder holds a reference to the local vector and must be gone before the vector is.
    TZOLVCoreServiceShutdown::SetShellProc(nullptr);
}

// Gives the script its turns from the application's idle event, because the legend's popup keeps
// the test's own code from running on. Setting done lets the message loop sleep until the next
// message, which the test's timer supplies.
struct LegendSession : MenuXScript {
    void Idle(TObject*, bool& done) {
        done = true;
        Turn(FileInfoFormatterLegend()->PopupWindow());
    }
};

TEST_F(CoreWindowsOnXServer, AMacroClickedInTheLegendGoesIntoTheEdit) {
    REQUIRE_X();
    // The legend takes its macros from this section. They keep their order, so index 1 is %R, and
    // that is the text expected in the edit.
    LangFile()->LoadFromString(u"[Templates]\r\n%A=Album\r\n%R=Artist\r\n%T=Title\r\n");
    auto form = BareXForm(100, 100, 300, 120);
    auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(form.get()));
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 200, 22);
    edit->SetText(u"[]");
    form->Show();
    ASSERT_TRUE(Wait([&] { return edit->Showing(); }));
    // The caret between the brackets, as the user left it.
    ClickMiddle(edit);
    ASSERT_TRUE(Wait([&] { return edit->IsEditorFocused(); }));
    // Start 1 and length 0 put the caret between the brackets. This has to follow the click, which
    // moves the caret itself.
    edit->SetSelection(WideMakeSelection(1, 0));
    LegendSession session;
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &LegendSession::Idle);
    // A timer without a callback only posts a message every 30 ms, which wakes the loop and so
    // brings on the next idle event.
    SetTimer(form->Handle(), 1, 30, nullptr);
    TVUXCustomActionControl* item = nullptr;
    const TPoint at = edit->ClientToScreen(TPoint(20, 30));
    // The steps find the second item, move the pointer onto it, wait until it is selected and then
    // click. The item pointer is set by the first step, so the later ones may use it without a
    // check.
    session.Run(
        at.X, at.Y,
        {[&] {
             TVUXMenuPopupWindow* window = FileInfoFormatterLegend()->PopupWindow();
             if (!window || window->GetItemCount() < 3) return false;
             item = window->GetControl(1);
             return item && item->Showing();
         },
         [&] {
             const TPoint o = item->ClientOrigin();
             EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(o.X + 20),
                                std::to_string(o.Y + item->Height() / 2)}),
                       0);
             return true;
         },
         [&] { return item->Selected(); },
         [&] {
             EXPECT_EQ(RunTool({"xdotool", "click", "1"}), 0);
             return true;
         }},
        [&] { FileInfoFormatterLegend()->Popup(edit, TPoint(20, 30)); }, XPump);
    // The macro between the brackets shows that it went in at the caret and was neither appended
    // nor put in place of the text.
    EXPECT_TRUE(Wait([&] { return edit->Text() == u"[%R]"; })) << N(edit->Text());
    // The timer goes while the form's handle still exists, and the old idle handler returns before
    // the session it points to is destroyed.
    KillTimer(form->Handle(), 1);
    Application->OnIdle = previousIdle;
    form.reset();
    LangFile()->Clear();
}

// Drives a modal dialog from inside its own message loop. Each idle event looks for the dialog
// among the screen's forms, as Execute hands out no pointer, and tries the current step; only a
// step that returns true moves next on, so one that returns false is tried again.
struct PresetsSession {
    UnicodeString lastText;
    std::vector<std::function<bool(TZOLVFileInfoPresetsEditDialog*)>> steps;
    std::size_t next = 0;
    void Idle(TObject*, bool& done) {
        done = true;
        gdi::PresentThreadWindows();
        TZOLVFileInfoPresetsEditDialog* dialog = nullptr;
        for (Integer i = 0; i < Screen->CustomFormCount() && !dialog; ++i)
            dialog = dynamic_cast<TZOLVFileInfoPresetsEditDialog*>(Screen->CustomForms(i));
        if (dialog && next < steps.size() && steps[next](dialog)) ++next;
    }
};

TEST_F(CoreWindowsOnXServer, LinesTypedIntoThePresetsDialogComeBackOnOk) {
    REQUIRE_X();
    TStringList presets;
    presets.Add(u"%R - %T");
    PresetsSession session;
    // The steps check this limit and cancel the dialog once it has passed, so a stuck step ends in
    // a failed test and not in a modal loop without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    session.steps = {
        [&](TZOLVFileInfoPresetsEditDialog* d) {
            if (std::chrono::steady_clock::now() > deadline) d->SetModalResult(mrCancel);
            if (!d->mePresets->Showing()) return false;
            // From here on the timer wakes the modal loop every 30 ms, so the remaining steps get
            // their idle events even when no input arrives.
            SetTimer(d->Handle(), 1, 30, nullptr);
            ClickAt(d->mePresets, d->mePresets->Width() / 2, d->mePresets->Height() - 12);
            return true;
        },
        [&](TZOLVFileInfoPresetsEditDialog* d) {
            if (std::chrono::steady_clock::now() > deadline) d->SetModalResult(mrCancel);
            if (!d->mePresets->GetInnerMemo()->Focused()) return false;
            EXPECT_EQ(RunTool({"xdotool", "key", "ctrl+Home", "End", "Return"}), 0);
            EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "30", "%tn. %T"}), 0);
            return true;
        },
        [&](TZOLVFileInfoPresetsEditDialog* d) {
            if (std::chrono::steady_clock::now() > deadline) d->SetModalResult(mrCancel);
            // Kept for the failure message, which then shows how far the typing got.
            session.lastText = d->mePresets->GetLines()->GetText();
            if (d->mePresets->GetLines()->Count() < 2 || d->mePresets->GetLines()->Strings(1) != u"%tn. %T")
                return false;
            ClickMiddle(d->btnOk);
            return true;
        },
    };
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &PresetsSession::Idle);
    // Blocks until the dialog closes; all the steps above run inside this call.
    const bool accepted = TZOLVFileInfoPresetsEditDialog::Execute(&presets, nullptr);
    Application->OnIdle = previousIdle;
    EXPECT_TRUE(accepted) << "steps done: " << session.next << " last text " << N(session.lastText);
    // An ASSERT, because the lines below read both entries.
    ASSERT_EQ(presets.Count(), 2);
    EXPECT_EQ(presets.Strings(0), u"%R - %T");
    EXPECT_EQ(presets.Strings(1), u"%tn. %T");
}

// The plug-ins page over a real plug-in library.
struct PluginsPageOnXServer : plugintest::PluginFixture {
    std::unique_ptr<zolv::testing::ScopedX11Backend> x11;
    void SetUp() override {
        fs::create_directories(program / "profile");
        PluginFixture::SetUp();
        std::string why;
        if (XServer* server = XServer::Shared(&why))
            x11 = std::make_unique<zolv::testing::ScopedX11Backend>(server->Display(), XPump);
        // The page selected last is remembered beyond one dialog; resetting it keeps an earlier
        // test from deciding which page opens.
        FLastSelectedFrameID = -1;
        OptionsDialogInitialize(core.get());
        TZOLVOptionsFramePlugins::SetPluginManager(manager.get());
    }
    void TearDown() override {
        // The dialog goes first and its messages are handled, then the page's static pointer to
        // the manager is cleared, before the base fixture that owns the manager is torn down.
        OptionsDialogFinalize();
        XPump();
        TZOLVOptionsFramePlugins::SetPluginManager(nullptr);
        PluginFixture::TearDown();
        x11.reset();
    }
};

TEST_F(PluginsPageOnXServer, AClickOnARowsCheckBoxSwitchesThePlugInOff) {
    REQUIRE_X();
    Install("good");
    manager->ConfigLoad(GlobalConfig());
    ZOLVRegisterOptionsFramePlugins(OptionsFrames(), false);
    ASSERT_TRUE(ExecuteOptions(ZOLV_OPTIONS_PAGE_PLUGINS));
    ASSERT_TRUE(Wait([] { return OptionsDialog() && OptionsDialog()->Showing(); }));
    auto* page = PageOf<TZOLVOptionsFramePlugins>(0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Wait([&] { return page->lvPlugins->Showing() && page->lvPlugins->GetCount() == 1; }));
    TZOLVPluginTableViewItem* row = page->lvPlugins->GetItem(0);
    // The plug-in must start switched on, or the click would enable it and prove nothing.
    ASSERT_TRUE(row->Checked());
    const TRect box = row->GetCheckBoxRect();
    ClickAt(page->lvPlugins, (box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
    // The manager has to know of the change from the click alone; the dialog's OK button is never
    // pressed.
    EXPECT_TRUE(Wait([&] { return manager->IsDisabled(u"zolv_core_good.so"); }));
    EXPECT_TRUE(Wait([&] { return page->pnlWarning->Showing(); })) << "the restart is offered";
    OptionsDialog()->Close();
    XPump();
}

} // namespace corewindowsxtest

#undef REQUIRE_X
