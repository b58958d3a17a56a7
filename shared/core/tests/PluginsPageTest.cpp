// The plug-ins page headless over real test plug-ins: the rows and their states, the tabs,
// filters and search, switching plug-ins on and off and loading one ([Plugins] as the manager
// saves it), bulk switches filling the list once, deleting only libraries that are not loaded,
// the quarantine of a plug-in whose settings dialog raises, and the view settings.

#include "shared/core/ZOLVOptionFramePlugins.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/tests/PluginFixture.h"
#include "shared/core/tests/TestMainWindow.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pluginspagetest {
using namespace plugintest;

// Fixture for the page tests: a test calls InstallAll, then OpenPage, acts on the page, and
// compares Rows() for what the list shows with PluginsSection() for what would be saved. The
// helpers reach the list through Page() without a null check, so the result of OpenPage has to be
// asserted before they are used.
class PluginsPage : public PluginFixture {
protected:
    // The fake clock and the headless backend go in before the base fixture and the dialog are set
    // up, so that nothing here makes a window on the real ones. The manager and the core are taken
    // from the base fixture, hence used only after its SetUp.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        fs::create_directories(program / "profile");
        PluginFixture::SetUp();
        FLastSelectedFrameID = -1;
        OptionsDialogInitialize(core.get());
        TZOLVOptionsFramePlugins::SetPluginManager(manager.get());
        ZOLVRegisterOptionsFramePlugins(OptionsFrames(), false);
        // MB_OKCANCEL is 1 and MB_OK is 0, so the bit test tells a question from a plain notice: a
        // notice gets IDOK even while a test has set answer to IDCANCEL. The handler is reached
        // through a static function and captures this, so TearDown has to clear it.
        TZOLVOptionsDialogCustomFrameWindow::MessageProc() = [this](HWND, const UnicodeString& text,
                                                                    const UnicodeString&, UINT type) {
            boxes.push_back(rtl::Utf16ToUtf8(text));
            return (type & MB_OKCANCEL) ? answer : IDOK;
        };
    }
    // Takes things down in the reverse order: the dialog goes first and its queued messages are
    // pumped while the manager, the backend and the clock still stand. The static hooks are
    // cleared before the base fixture ends, and the clock and the backend go back last.
    void TearDown() override {
        OptionsDialogFinalize();
        PumpMessages();
        TZOLVOptionsDialogCustomFrameWindow::MessageProc() = nullptr;
        TZOLVOptionsFramePlugins::SetPluginManager(nullptr);
        PluginFixture::TearDown();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // good, initfails and notifythrows load; second is switched off; noexport is no plug-in, junk
    // no library, and a library not named after its folder is no candidate.
    void InstallAll() {
        // These five go under their usual names. Only second is switched off beforehand, so three
        // of them end up loaded.
        for (const char* kind : {"good", "second", "initfails", "notifythrows", "noexport"})
            Install(kind);
        Install("good", "odd", "other.so");
        fs::create_directories(program / "Plugins" / "junk");
        // The file is named after its folder, so it passes the naming rule and drops out only
        // because its bytes are no library.
        zolv::testing::WriteFileBytes(program / "Plugins" / "junk" / "junk.so", "not a library");
        // The "0" has to be in the section before ConfigLoad, which reads it. Written later,
        // second would be loaded like the others and the tests would have no row that is present
        // but not loaded.
        GlobalConfig()->WriteString(u"Plugins", u"zolv_core_second.so", u"0");
        manager->ConfigLoad(GlobalConfig());
    }
    // Pumps after opening, so that the queued messages are handled and the rows are there when the
    // caller looks. It returns a value and so can't use ASSERT; the null check is left to the
    // caller.
    TZOLVOptionsFramePlugins* OpenPage() {
        EXPECT_TRUE(ExecuteOptions(ZOLV_OPTIONS_PAGE_PLUGINS));
        PumpMessages();
        return Page();
    }
    // Takes frame 0, which has to be the plug-ins page. With another frame there, or no frame
    // window yet, a cast yields null and so does the method.
    TZOLVOptionsFramePlugins* Page() {
        auto* frame = dynamic_cast<TZOLVCustomOptionsDialogFrame*>(OptionsFrames()->GetFrame(0)->Frame());
        return frame ? dynamic_cast<TZOLVOptionsFramePlugins*>(frame->FrameWindow()) : nullptr;
    }
    // "<name>:<state>:<checked>", in row order.
    std::vector<std::string> Rows() {
        // The state tells two kinds of unticked rows apart: "second:0:off" was not loaded at the
        // start, while "good:1:off" was running and has been switched off since. State 2 with
        // ":on" is a plug-in that is wanted but failed to start.
        std::vector<std::string> rows;
        TZOLVPluginTableView* lv = Page()->lvPlugins;
        for (Integer i = 0; i < lv->GetCount(); ++i) {
            TZOLVPluginTableViewItem* item = lv->GetItem(i);
            rows.push_back(rtl::Utf16ToUtf8(item->GetString(0)) + ":" + std::to_string(item->StateIndex()) +
                           (item->Checked() ? ":on" : ":off"));
        }
        return rows;
    }
    // Returns null when the tab, the filter or the search hides the row. A filling frees the rows,
    // so look the row up again after one and keep no pointer across it.
    TZOLVPluginTableViewItem* Row(const char* name) {
        TZOLVPluginTableView* lv = Page()->lvPlugins;
        for (Integer i = 0; i < lv->GetCount(); ++i)
            if (lv->GetItem(i)->GetString(0) == rtl::Utf8ToUtf16(name)) return lv->GetItem(i);
        return nullptr;
    }
    // Clears the selection first, so an empty list means nothing is selected. The names must be
    // showing, as the result of Row is passed on unchecked.
    void Select(std::initializer_list<const char*> names) {
        Page()->lvPlugins->SelectNone();
        for (const char* name : names)
            Page()->lvPlugins->Select(Row(name), true);
    }
    // The fillings waiting in the queue, taken out of it.
    int PendingFillings() {
        int n = 0;
        MSG m;
        // The lowest and highest message are the same, so other messages stay in the queue.
        // PM_REMOVE takes each filling out without running it: after a count the list is still the
        // old one, and the caller has to fill it itself.
        while (
            PeekMessageW(&m, Page()->Handle(), WM_ZOLV_PLUGINS_POPULATE, WM_ZOLV_PLUGINS_POPULATE, PM_REMOVE))
            ++n;
        return n;
    }
    // Returns the keys that the manager saves, not their values, sorted and each followed by a
    // semicolon, so a comparison doesn't depend on the order in the section. It writes to the
    // settings in memory on each call.
    std::string PluginsSection() {
        manager->ConfigSave(GlobalConfig());
        TVUXStringList keys;
        GlobalConfig()->ReadKeys(u"Plugins", &keys);
        // The test's plug-ins only (the manager lists the other folders' missing libraries too).
        std::vector<std::string> names;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        for (Integer i = 0; i < keys.GetCount(); ++i)
            if (const std::string key = rtl::Utf16ToUtf8(keys.GetString(i)); key.rfind("zolv_core_", 0) == 0)
                names.push_back(key);
        std::sort(names.begin(), names.end());
        std::string r;
        for (const std::string& name : names)
            r += name + ";";
        return r;
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previous_;
    win::Clock* previousClock_ = nullptr;
    std::vector<std::string> boxes;
    // The reply to OK/Cancel questions. Tests change it before the action that asks.
    Integer answer = IDOK;
};

TEST_F(PluginsPage, RowsShowEveryReadablePlugInWithItsStateAndFollowTabsFiltersAndSearch) {
    InstallAll();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Four rows out of seven installed folders: noexport, odd and junk get none. The rows come in
    // name order, not in the order of installing.
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"good:0:on", "initfails:2:on", "notifythrows:0:on", "second:0:off"}));
    // Data is null for a row whose library isn't loaded, yet the row still has its texts.
    EXPECT_EQ(Row("second")->Data, nullptr);
    EXPECT_EQ(Row("second")->GetString(3), u"Line one\r\nLine two") << "texts of a library not loaded";
    EXPECT_TRUE(Row("notifythrows")->GetHasSettingsDialog());
    EXPECT_FALSE(Row("good")->GetHasSettingsDialog());
    EXPECT_TRUE(page->L1->Visible()) << "a plug-in failed to start";
    EXPECT_FALSE(page->pnlWarning->Visible());

    struct Case {
        Integer tab, filter;
        const char16_t* search;
        std::vector<std::string> rows;
    };
    // Filter 1 leaves the running plug-ins, 2 the ones not loaded, 3 the ones that failed to
    // start, and 0 leaves all. Search words are matched without regard to case and may come from
    // different texts: "line TWO" finds all four through "Line two" in the long description, while
    // "PIPED second" is narrowed to one row by its second word.
    const Case cases[] = {
        {0, 1, u"", {"good:0:on", "notifythrows:0:on"}},
        {0, 2, u"", {"second:0:off"}},
        {0, 3, u"", {"initfails:2:on"}},
        {2, 0, u"", {}},                                                                   // decoders: none
        {4, 0, u"", {"good:0:on", "initfails:2:on", "notifythrows:0:on", "second:0:off"}}, // sound processing
        {0, 0, u"PIPED second", {"second:0:off"}}, // every word, in any text
        {0, 0, u"AUTHOR good", {"good:0:on"}},     // the author's and the name's
        {0, 0, u"line TWO", {"good:0:on", "initfails:2:on", "notifythrows:0:on", "second:0:off"}},
        {0, 0, u"zolv_core_good", {"good:0:on"}}, // the identifier counts too
    };
    // Each case sets the tab, the filter and the search, so no case depends on what the one before
    // left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tab << "/" << c.filter << "/" << rtl::Utf16ToUtf8(c.search));
        page->tcMain->SetActiveIndex(c.tab);
        page->cbFilter->SetItemIndexWithNotify(c.filter, false);
        page->edSearch->SetText(c.search);
        PumpMessages();
        EXPECT_EQ(Rows(), c.rows);
        // The button inside the search box shows only while there is text to clear.
        EXPECT_EQ(page->edSearch->Buttons()->GetItem(0)->Visible(), c.search[0] != 0);
    }
    page->edSearchButtons0Click(nullptr);
    EXPECT_TRUE(page->edSearch->Text().empty());
}

TEST_F(PluginsPage, SwitchingRowsChangesThePluginsSectionAndTheRestartPanel) {
    InstallAll();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // The starting point for the later comparisons: noexport is in the section before anything is
    // switched, beside second.
    EXPECT_EQ(PluginsSection(), "zolv_core_noexport.so;zolv_core_second.so;");

    // Unticking changes the section and the row at once but unloads nothing, so the saved state
    // and the running one now differ, which is what brings up the restart panel.
    Row("good")->SetChecked(false);
    EXPECT_EQ(PluginsSection(), "zolv_core_good.so;zolv_core_noexport.so;zolv_core_second.so;");
    EXPECT_EQ(Row("good")->StateIndex(), ZOLV_PLUGIN_STATE_DISABLED);
    EXPECT_TRUE(page->pnlWarning->Visible()) << "the restart is offered";
    EXPECT_EQ(Loaded().size(), 3u) << "stays loaded until the next start";
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled()) << "a switch acts at once: nothing for OK";
    // Ticked again, the row agrees with what is running, so the key leaves the section and the
    // panel goes.
    Row("good")->SetChecked(true);
    EXPECT_EQ(PluginsSection(), "zolv_core_noexport.so;zolv_core_second.so;");
    EXPECT_FALSE(page->pnlWarning->Visible());

    // Checked under the "not loaded" filter, a library is loaded and leaves the list at once.
    page->cbFilter->SetItemIndexWithNotify(2, false);
    PumpMessages();
    ASSERT_EQ(Rows(), std::vector<std::string>{"second:0:off"});
    // There is no pump before the next check: the row must be gone when SetChecked returns. The
    // manager and the journal then show that the library was really loaded and initialised, not
    // just struck from the section.
    Row("second")->SetChecked(true);
    EXPECT_TRUE(Rows().empty());
    EXPECT_NE(manager->Find(PluginGetFileName(u"zolv_core_second.so")), nullptr);
    EXPECT_EQ(PluginsSection(), "zolv_core_noexport.so;");
    EXPECT_EQ(journal->With(":initialize").back(), "second");

    // Switched off in bulk: one filling after the last row.
    page->cbFilter->SetItemIndexWithNotify(0, false);
    PumpMessages();
    page->N5Click(nullptr);
    EXPECT_EQ(PendingFillings(), 1);
    // PendingFillings has taken the message out of the queue, so a pump would fill nothing. The
    // page is filled by hand, with its current tab and no search text.
    page->PopulatePlugins(page->GetSelectedCategories(), UnicodeString());
    // All four are in state 1, second too, because it was loaded earlier in this test. For
    // initfails, being switched off replaces the failed state 2.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"good:1:off", "initfails:1:off", "notifythrows:1:off",
                                                "second:1:off"}));
    EXPECT_EQ(PluginsSection(), "zolv_core_good.so;zolv_core_initfails.so;zolv_core_noexport.so;"
                                "zolv_core_notifythrows.so;zolv_core_second.so;");
    Select({"good", "second"});
    page->N2Click(nullptr);
    EXPECT_EQ(PendingFillings(), 1);
    page->PopulatePlugins(page->GetSelectedCategories(), UnicodeString());
    // The two selected rows return to state 0, and the two that were not selected stay switched
    // off.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"good:0:on", "initfails:1:off", "notifythrows:1:off",
                                                "second:0:on"}));
}

TEST_F(PluginsPage, TheMenuOffersWhatTheSelectionAllows) {
    InstallAll();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    struct Case {
        // The selection, then the expected enabled state of four menu items, in the order in which
        // they are checked below.
        std::initializer_list<const char*> selected;
        bool n1, folder, n2, n4;
    };
    // An item is enabled for a mixed selection if one of its rows allows it: good alone gives
    // false, true, false, true and second alone true, true, true, false, so both together give
    // four times true.
    for (const Case& c :
         {Case{{}, false, false, false, false}, Case{{"good"}, false, true, false, true},
          Case{{"second"}, true, true, true, false}, Case{{"good", "second"}, true, true, true, true}}) {
        Select(c.selected);
        // The handler is called directly, as it sets the enabled states when the menu is about to
        // open; without it they would still belong to the previous selection.
        page->VindelPopupPopup(nullptr);
        EXPECT_EQ(page->N1->Enabled(), c.n1);
        EXPECT_EQ(page->miFileFolder->Enabled(), c.folder);
        EXPECT_EQ(page->N2->Enabled(), c.n2);
        EXPECT_EQ(page->N4->Enabled(), c.n4);
        EXPECT_TRUE(page->N3->Enabled() && page->N5->Enabled()) << "some rows are on, one is off";
    }
    std::vector<UnicodeString> shown;
    // Stands in for showing the file on the desktop. It is static and captures a local by
    // reference, so it is cleared right after the click.
    TZOLVOptionsFramePlugins::ShowFileProc() = [&](const UnicodeString& name) { shown.push_back(name); };
    page->lvPlugins->SetItemIndex(Row("second")->GetIndex());
    page->miFileFolderClick(nullptr);
    TZOLVOptionsFramePlugins::ShowFileProc() = nullptr;
    EXPECT_EQ(shown, std::vector<UnicodeString>{PluginGetFileName(u"zolv_core_second.so")});
}

TEST_F(PluginsPage, DeletingRemovesOnlyTheFoldersOfLibrariesThatAreNotLoaded) {
    InstallAll();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Select({"good", "second"});
    // Cancelling the question must leave everything alone: the folder of second is there, good is
    // still ticked, and only the question itself was shown.
    answer = IDCANCEL;
    page->N1Click(nullptr);
    EXPECT_TRUE(fs::exists(program / "Plugins" / "zolv_core_second"));
    EXPECT_TRUE(Row("good")->Checked());
    ASSERT_EQ(boxes.size(), 1u);

    answer = IDOK;
    // The Delete key goes straight to the list, which covers the keyboard's way to the same
    // action; the pump then runs the queued filling.
    SendMessageW(page->lvPlugins->Handle(), WM_KEYDOWN, VK_DELETE, 0);
    PumpMessages();
    EXPECT_FALSE(fs::exists(program / "Plugins" / "zolv_core_second")) << "to the trash";
    EXPECT_TRUE(fs::exists(program / "Plugins" / "zolv_core_good" / "zolv_core_good.so"));
    // The three boxes are the cancelled question, the accepted question and the report, so
    // boxes[2] is the report.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[2].find("zolv_core_good.so"), std::string::npos) << "the loaded one is reported";
    EXPECT_EQ(boxes[2].find("zolv_core_second"), std::string::npos);
    // A loaded library can't be deleted, so good is switched off instead and shows state 1. The
    // row of second is gone with its folder.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"good:1:off", "initfails:2:on", "notifythrows:0:on"}));
}

TEST_F(PluginsPage, APlugInWhoseSettingsDialogRaisesIsQuarantined) {
    InstallAll();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TZOLVPluginTableViewItem* row = Row("notifythrows");
    ASSERT_TRUE(row && row->GetHasSettingsDialog());
    row->DoButtonClick();
    // The row itself may still be read here, since the list is filled anew only by the pump below;
    // just its link to the plug-in has been cut.
    EXPECT_EQ(row->Data, nullptr) << "the plug-in is gone";
    EXPECT_EQ(messages.size(), 1u);
    // The renamed file no longer ends in ".so", and the section gains the plug-in's key as well.
    EXPECT_TRUE(
        fs::exists(program / "Plugins" / "zolv_core_notifythrows" / "zolv_core_notifythrows.so_unstable"));
    EXPECT_EQ(PluginsSection(), "zolv_core_noexport.so;zolv_core_notifythrows.so;zolv_core_second.so;");
    PumpMessages();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"good:0:on", "initfails:2:on", "second:0:off"}));
}

// A settings dialog (and the quarantine's message box) runs a modal loop: a filling that arrives
// in it must not free the row and the button whose click is still running.
TEST_F(PluginsPage, AFillingArrivingWhileASettingsDialogRunsWaitsForItsEnd) {
    InstallAll();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Posts a filling from inside the message box and pumps it there, so it is dispatched while
    // the button's click is still on the stack. If the page filled the list at that moment, the
    // click would return into a freed row.
    TZOLVPluginManager::SetMessageProc([&](const UnicodeString& text, const UnicodeString&) {
        messages.push_back(rtl::Utf16ToUtf8(text));
        page->PostPopulatePlugins();
        PumpMessages();
    });
    TZOLVPluginTableViewItem* row = Row("notifythrows");
    ASSERT_TRUE(row && row->GetHasSettingsDialog());
    // The button's bounds have to be worked out before they are read for the click point.
    row->CalculateButtonPosition();
    const TRect b = row->Button()->Bounds;
    const LPARAM at = MAKELPARAM((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    // Move, press and release go through the list's own mouse handling, so the button is really in
    // the middle of its click when the dialog raises.
    SendMessageW(page->lvPlugins->Handle(), WM_MOUSEMOVE, 0, at);
    SendMessageW(page->lvPlugins->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(page->lvPlugins->Handle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(messages.size(), 1u) << "the dialog ran and raised";
    // The click has ended, so the filling that was held back can run and drop the quarantined row.
    PumpMessages();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"good:0:on", "initfails:2:on", "second:0:off"}));
}

TEST_F(PluginsPage, TheTabAndFilterAreKeptInPluginsSettingsAndTheRestartReopensThePage) {
    InstallAll();
    // Writes out what InstallAll set, so that the bytes read below already match the settings in
    // memory and a later difference can only come from the dialog.
    GlobalConfig()->UpdateFile();
    TZOLVOptionsFramePlugins* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Closed unchanged: the file is as it was.
    const std::string before = zolv::testing::ReadFileBytes(rtl::Utf16ToUtf8(GlobalConfig()->FileName()));
    // Saving and closing, as OK would do, with nothing changed on the page.
    OptionsDialog()->SaveChanges();
    OptionsDialog()->Close();
    PumpMessages();
    GlobalConfig()->UpdateFile();
    EXPECT_EQ(zolv::testing::ReadFileBytes(rtl::Utf16ToUtf8(GlobalConfig()->FileName())), before);

    page = OpenPage();
    page->tcMain->SetActiveIndex(4);
    page->cbFilter->SetItemIndexWithNotify(3, false);
    // Closed without SaveChanges: the tab and the filter are kept even when the dialog isn't
    // confirmed.
    OptionsDialog()->Close();
    PumpMessages();
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(GlobalConfig()->ReadInteger(u"Plugins.Settings", u"ViewCategories", -1), 4);
    EXPECT_EQ(GlobalConfig()->ReadInteger(u"Plugins.Settings", u"ViewFilter", -1), 3);
    page = OpenPage();
    EXPECT_EQ(page->tcMain->ActiveIndex(), 4);
    EXPECT_EQ(page->cbFilter->ItemIndex(), 3);
    // The reopened page also filters by the restored choice; it doesn't merely show it in the
    // controls.
    EXPECT_EQ(Rows(), std::vector<std::string>{"initfails:2:on"});

    // The restart asks the application to close: its main window takes the request here, so the
    // test's application goes on.
    TTestMainWindow mainWindow;
    // An empty launcher, so that the restart starts no second process.
    core->SetRestartLauncher([](const UnicodeString&) {});
    page->B1Click(nullptr);
    EXPECT_TRUE(core->RestartRequested());
    EXPECT_EQ(core->RestartParams(), u"/OPTIONFRAME=2");
    // Lets the posted close request arrive before the application is checked; without the pump the
    // check would come too early to prove anything.
    PumpMessages();
    EXPECT_FALSE(Application->Terminated());
}

} // namespace pluginspagetest
