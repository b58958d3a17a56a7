// The information bar's page in the player's real options dialog, headless on the fake clock:
// loading marks nothing, OK writes the configuration and Cancel nothing, the mode rules, the
// template preview, the test bar with the page's copy and its end with the dialog; and one run on
// a private X server with xdotool: typing, Tab and Shift+Tab, the macro legend and Test.
#include "plugins/infobar/ZOLV.InfoBar.OptionsPage.h"
#include "plugins/infobar/ZOLV.InfoBar.Plugin.h"

#include "platform/gdi/Painting.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.Services.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/tests/OptionsPageFixture.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using optionspagetest::OptionsPageFixture;

// The dialog lists plug-in pages under its plug-ins page.
class TPluginsListPage : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TPluginsListPage, TZOLVOptionsDialogCustomFrameWindow)
public:
    using TZOLVOptionsDialogCustomFrameWindow::TZOLVOptionsDialogCustomFrameWindow;
    void AfterConstruction() override {
        TZOLVOptionsDialogCustomFrameWindow::AfterConstruction();
        SetCaption(u"Plug-ins");
    }
    // The dialog finds a page by this ID, so returning the plug-ins ID makes this class the parent
    // entry for the page under test.
    static Integer ClassFrameID(TClass) { return ZOLV_OPTIONS_PAGE_PLUGINS; }
};

// The player's playlists as far as the plug-in asks: that they are there.
class TPlaylistsStandIn : public TInterfacedObject {
    ZOLV_CLASS(TPlaylistsStandIn, TInterfacedObject)
public:
    // The pointer handed out is a bare IUnknown, so a caller may test for success and release it
    // but must not call playlist methods through it. A null obj or another IID goes on to the base
    // class.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (obj && iid == IID_IZOLVServicePlaylistManager) {
            *obj = static_cast<IUnknown*>(this);
            // The caller receives a counted reference and has to release it.
            AddRef();
            return S_OK;
        }
        return TInterfacedObject::QueryInterface(iid, obj);
    }
};

class InfoBarPage : public OptionsPageFixture {
protected:
    void SetUp() override {
        OptionsPageFixture::SetUp();
        win::MonitorDesc m;
        // One monitor of 1920 x 1080 fixes the numbers the tests expect: the monitor list has two
        // entries, automatic and this one, and a test bar lands on monitor 0.
        m.bounds = RECT{0, 0, 1920, 1080};
        m.work = m.bounds;
        m.primary = true;
        m.name = u"\\\\.\\DISPLAY1";
        backend_->SetMonitors({m});
        // What the player's start registers on the core and this test has not started.
        for (IUnknown* service : Services())
            ASSERT_EQ(TZOLVCore::Core()->RegisterService(service), S_OK);
        // The plug-in comes after the services, so that Initialize meets a core that already has
        // them.
        plugin_ = rtl::New<TZOLVInfoBarPlugin>();
        ASSERT_EQ(plugin_->Initialize(TZOLVCore::Core()), S_OK);
        ASSERT_NE(plugin_->OptionsPage(), nullptr);
        OptionsFrames()->AddFrame(OptionsFrameClass<TPluginsListPage>(), false);
    }
    void TearDown() override {
        // A test may end, or fail, with the dialog still open. It is closed while the plug-in that
        // supplied the page is still initialized.
        if (OptionsDialog()) OptionsDialog()->bCancel->Click();
        PumpMessages();
        // SetUp in reverse: the plug-in finalizes and loses this reference while its services are
        // still registered, then the services go, and the base fixture goes last.
        plugin_->Finalize();
        plugin_.Reset();
        for (IUnknown* service : Services())
            TZOLVCore::Core()->UnregisterService(service);
        OptionsPageFixture::TearDown();
    }
    // The configuration file as saved (UTF-16), read back as text.
    std::string IniText() {
        const std::string bytes = IniBytes();
        // Two bytes make one UTF-16 unit in the machine's own byte order, and an odd last byte is
        // dropped. A byte order mark would stay in front, which does not disturb the substring
        // searches.
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return rtl::Utf16ToUtf8(text);
    }
    // The result can be null, so each test asserts it. The pointer is good only while this dialog
    // is open; after OK or Cancel, open the page again and take the new one.
    TZOLVInfoBarOptionsFrame* OpenPage() {
        EXPECT_TRUE(ExecuteOptions(plugin_->OptionsPage(), true));
        PumpMessages();
        return plugin_->OptionsPage()->Page();
    }

    // Plain pointers without references of their own: the members below keep the objects alive.
    // SetUp and TearDown both take the list from here, so the same pointers are registered and
    // unregistered.
    std::vector<IUnknown*> Services() {
        return {static_cast<IUnknown*>(playlists_.Get()), static_cast<IZOLVServiceConfig*>(config_.Get()),
                static_cast<IZOLVServiceFileInfoFormatter*>(formatter_.Get())};
    }

    ComPtr<TPlaylistsStandIn> playlists_ = rtl::New<TPlaylistsStandIn>();
    ComPtr<TZOLVCoreServiceConfig> config_ = rtl::New<TZOLVCoreServiceConfig>();
    ComPtr<TZOLVFileInfoFormatterService> formatter_ = rtl::New<TZOLVFileInfoFormatterService>();
    ComPtr<TZOLVInfoBarPlugin> plugin_;
};

TEST_F(InfoBarPage, LoadingMarksNothingOkWritesTheKeysAndCancelWritesNothing) {
    // Written out once before the snapshot, so that a later difference can only come from the
    // dialog and not from settings that had yet to reach the file.
    ASSERT_TRUE(GlobalConfig()->UpdateFile());
    const std::string before = IniBytes();
    TZOLVInfoBarOptionsFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ComPtr<IZOLVString> name;
    ASSERT_EQ(plugin_->OptionsPage()->GetName(name.Out()), S_OK);
    EXPECT_EQ(UnicodeString(name->GetData(), std::size_t(name->GetLength())), u"Information bar");
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled()) << "loading is no change";
    EXPECT_TRUE(page->GB0->GetCheckBoxState());
    EXPECT_EQ(page->SD->Value().AsInteger(), 5000);
    EXPECT_EQ(page->E1->Text(), u"%R :: %T :: %L");
    EXPECT_EQ(page->cbMonitor->ItemIndex(), 0) << "automatic";
    EXPECT_EQ(page->cbMonitor->Count(), 2);
    EXPECT_EQ(page->CB2->ItemIndex(), 2) << "centred";
    EXPECT_EQ(page->Transparentcy->Position(), 75);
    EXPECT_EQ(page->GB3->GetCaption(), u"Transparency: [75%]");

    page->CB8->Click();
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
    OptionsDialog()->bCancel->Click();
    PumpMessages();
    EXPECT_EQ(OptionsDialog(), nullptr);
    // Forces out whatever Cancel might have left in the configuration's memory; without this the
    // comparison could pass on a file that was merely not rewritten.
    ASSERT_TRUE(GlobalConfig()->UpdateFile());
    EXPECT_EQ(IniBytes(), before) << "Cancel writes nothing";
    EXPECT_FALSE(plugin_->Options().ShowAlways);

    page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->CB8->Click();
    page->E2->SetText(u"%B kbps");
    // Entry 0 is automatic, so entry n stands for monitor n - 1: choosing 1 here is saved as
    // TargetScreenIndex=0, and automatic is -1 in the options.
    page->cbMonitor->SetItemIndexWithNotify(1, true);
    page->CB3->SetItemIndexWithNotify(1, true);
    page->Transparentcy->SetPosition(40);
    EXPECT_EQ(page->GB3->GetCaption(), u"Transparency: [40%]");
    // An emptied first template falls back to the default, which is why the saved FmtInfoBar below
    // is "%R :: %T :: %L" and not blank.
    page->E1->SetText(u"");
    OptionsDialog()->bOk->Click();
    PumpMessages();
    const std::string ini = IniText();
    for (const char* line : {"ShowAlways=1", "FmtInfoBarText=%B kbps", "TargetScreenIndex=0",
                             "InfoBarPosition=1", "InfoBarTransparency=40", "FmtInfoBar=%R :: %T :: %L"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    // OK also updates the options the running plug-in uses, not just the file.
    EXPECT_TRUE(plugin_->Options().ShowAlways);
}

TEST_F(InfoBarPage, ModeRulesFollowTheSwitchAndTheMode) {
    TZOLVInfoBarOptionsFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->pcTabs->Visible());
    EXPECT_TRUE(page->B3->Visible());
    // Off: no tabs and no Test, the mode stays to be chosen.
    page->GB0->SetCheckBoxState(false);
    EXPECT_FALSE(page->pcTabs->Visible());
    EXPECT_FALSE(page->B3->Visible());
    EXPECT_TRUE(page->RB1->Visible());
    EXPECT_TRUE(page->RB2->Visible());
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
    page->GB0->SetCheckBoxState(true);
    // The quick file information has no templates, look or bar panel of its own.
    page->RB2->Click();
    EXPECT_TRUE(page->RB2->GetChecked());
    EXPECT_FALSE(page->RB1->GetChecked());
    EXPECT_FALSE(page->pcTab2->PageVisible());
    EXPECT_FALSE(page->pcTab3->PageVisible());
    EXPECT_FALSE(page->pnlInfoBar->Visible());
    // Disabled here but not hidden, unlike when the whole bar is switched off.
    EXPECT_FALSE(page->B3->Enabled());
    page->RB1->Click();
    EXPECT_TRUE(page->pcTab2->PageVisible());
    EXPECT_TRUE(page->pnlInfoBar->Visible());
    EXPECT_TRUE(page->B3->Enabled());
}

TEST_F(InfoBarPage, ThePreviewFormatsTheFocusedTemplateOverTheDemonstrationRecord) {
    TZOLVInfoBarOptionsFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->E1->SetText(u"%T");
    EXPECT_EQ(page->lbTemplate->Caption(), FormatFileInfoPreview(u"%T", false));
    // Guards the comparison above, which would also hold if both sides were empty.
    EXPECT_FALSE(page->lbTemplate->Caption().empty());
    // SetText moves no focus, so the preview must stay with the first template although the second
    // has changed.
    page->E2->SetText(u"%R");
    EXPECT_EQ(page->lbTemplate->Caption(), FormatFileInfoPreview(u"%T", false))
        << "the first line while it has the focus";
}

TEST_F(InfoBarPage, TestShowsThePagesCopyOnTheFirstMonitorAndClosingFreesIt) {
    TZOLVInfoBarOptionsFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->CB8->Click();
    page->E1->SetText(u"%T");
    page->B3->Click();
    PumpMessages();
    TZOLVInfoBar* bar = plugin_->Bar();
    ASSERT_NE(bar, nullptr);
    // The bar keeps a reference to its options, not a copy, so equal addresses prove it reads the
    // page's own working copy. It follows that the bar must not outlive the page.
    EXPECT_EQ(&bar->Options(), &page->WorkingCopy());
    EXPECT_EQ(bar->MonitorIndex(), 0) << "automatic tests on the first monitor";
    EXPECT_EQ(bar->Line1(), FormatFileInfoPreview(u"%T", false));
    EXPECT_EQ(bar->Cover(), nullptr);
    // The box was ticked above, yet the copy the bar reads has the flag off, so the wait time
    // still applies to a test.
    EXPECT_FALSE(page->WorkingCopy().ShowAlways) << "the test bar goes away by itself";
    EXPECT_FALSE(plugin_->Options().ShowAlways) << "nothing applied yet";
    OptionsDialog()->bCancel->Click();
    PumpMessages();
    // The options the bar referred to go with the page, so the bar has to be gone once the dialog
    // has closed.
    EXPECT_EQ(plugin_->Bar(), nullptr);
}

TEST_F(InfoBarPage, FontsAndColoursGoToTheWorkingCopyAndOnOk) {
    // Replaces the choosers the page calls, so no modal font or colour dialog waits for a user.
    // They are shared by the whole process and are reset at the end of the test.
    auto& choosers = InfoBarChoosers();
    // Changes name and height only; returning true accepts the choice. Colour and style must come
    // through as they were.
    choosers.Font = [](HWND, TZOLVInfoBarFont& font) {
        font.Name = u"DejaVu Sans";
        font.Height = 18;
        return true;
    };
    choosers.Color = [](HWND, Integer& color) {
        color = 0x0000FF;
        return true;
    };
    TZOLVInfoBarOptionsFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->btnFont2->Enabled());
    // The menu works on the font of the button it was opened from. No real popup happens here, so
    // the button is set by hand before the items are clicked.
    page->pmFont->SetPopupComponent(page->btnFont2);
    page->M1->Click();
    page->M2->Click();
    page->btnBackground->Click();
    // Both choices end up in one font: name and height 18 from the font chooser, 0x0000FF from the
    // colour chooser, and style 2 left from the default.
    EXPECT_EQ(page->WorkingCopy().Font2, (TZOLVInfoBarFont{u"DejaVu Sans", 0x0000FF, 18, 2}));
    EXPECT_EQ(page->WorkingCopy().BackgroundColor, 0x0000FF);
    EXPECT_EQ(plugin_->Options().BackgroundColor, 0);
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
    OptionsDialog()->bOk->Click();
    PumpMessages();
    const std::string ini = IniText();
    // Saved as name, colour, height, style, with the colour in decimal: 0x0000FF, red in
    // 0x00BBGGRR order, becomes 255.
    EXPECT_NE(ini.find("InfoBarText=DejaVu Sans,255,18,2"), std::string::npos) << ini;
    EXPECT_NE(ini.find("InfoBarColor=255"), std::string::npos) << ini;
    choosers = {};
}

TEST_F(InfoBarPage, OnARealDesktopKeysAndTheLegendReachThePageAndTestShowsTheBar) {
    using zolv::testing::RunTool;
    using zolv::testing::XServer;
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    // The windows live on this thread, so input from xdotool is handled and drawn only while a
    // wait keeps calling this.
    auto pump = [] {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    TZOLVInfoBarOptionsFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return OptionsDialog() && OptionsDialog()->Showing(); }, 15000, pump));
    page->pcTabs->SetActivePage(page->pcTab2);
    pump();
    // Only builds the command, turning a point inside the control into screen coordinates; the
    // pointer moves when RunTool runs it.
    auto at = [](TControl* c, int x, int y) {
        const TPoint p = c->ClientToScreen(TPoint{x, y});
        return std::vector<std::string>{"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y)};
    };
    // A failed ASSERT leaves only this lambda, so the test runs on to the next wait, which then
    // fails.
    auto key = [](const char* keys) { ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "40", keys}), 0); };

    // A click into the first template and typing: the preview follows.
    ASSERT_EQ(RunTool(at(page->E1, 60, page->E1->Height() / 2)), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    // Keys go to whatever has the focus, so typing must wait until the editor has it.
    ASSERT_TRUE(XServer::WaitUntil([&] { return page->E1->IsEditorFocused(); }, 15000, pump));
    // The click put the caret somewhere inside the text; End makes the typed characters an
    // addition at its end.
    key("End");
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "40", " %Y"}), 0);
    const UnicodeString typed = u"%R :: %T :: %L %Y";
    ASSERT_TRUE(XServer::WaitUntil([&] { return page->E1->Text() == typed; }, 15000, pump))
        << page->E1->Text().size();
    EXPECT_EQ(page->lbTemplate->Caption(), FormatFileInfoPreview(typed, false));
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());

    // Tab goes on to the second template, Shift+Tab back.
    key("Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return page->E2->IsEditorFocused(); }, 15000, pump));
    key("shift+Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return page->E1->IsEditorFocused(); }, 15000, pump));

    // The legend from a right click: its first macro goes in at the caret. The menu runs its own
    // loop while it is open, so the keys come from another thread.
    key("End");
    int clicked = -1;
    std::thread user([&] {
        // One xdotool run does it all: right click, 0.8 s for the menu to open, Down to the first
        // item, 0.3 s, Return.
        clicked = RunTool(
            {"xdotool", "click", "3", "sleep", "0.8", "key", "Down", "sleep", "0.3", "key", "Return"});
    });
    // Kept in a variable, not asserted at once: returning before the join would destroy a running
    // std::thread and end the whole test program. The join also makes reading clicked below free
    // of a race.
    const bool inserted = XServer::WaitUntil([&] { return page->E1->Text() == typed + u"%R"; }, 15000, pump);
    user.join();
    ASSERT_EQ(clicked, 0);
    ASSERT_TRUE(inserted) << "legend: " << page->E1->Text().size();

    // Test shows the bar with what the page holds; closing the dialog frees it.
    ASSERT_EQ(RunTool(at(page->B3, page->B3->Width() / 2, page->B3->Height() / 2)), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    // The bar object can exist before its window is shown, so the wait asks for both.
    ASSERT_TRUE(XServer::WaitUntil(
        [&] { return plugin_->Bar() && IsWindowVisible(plugin_->Bar()->Handle()); }, 15000, pump));
    EXPECT_EQ(plugin_->Bar()->Line1(), FormatFileInfoPreview(typed + u"%R", false));
    OptionsDialog()->bCancel->Click();
    pump();
    EXPECT_EQ(plugin_->Bar(), nullptr);
}

} // namespace

// These stand outside the unnamed namespace, whose names are still visible in the rest of this
// source file.
ZOLV_CLASS_IMPL(TPlaylistsStandIn)
ZOLV_CLASS_IMPL(TPluginsListPage)
