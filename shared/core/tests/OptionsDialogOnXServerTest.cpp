// One real run of the options dialog on a private Xvfb with a real test plug-in library: a click
// gives the page menu the focus, Tab goes into the built-in page and typing changes its value;
// Shift+Tab and Down Down choose the plug-in's page, Tab goes into it and out again through the
// plug-in's keyboard helper; Tab and Space press OK, which saves both pages, read back from the
// file by Python's configparser. Under openbox the whole button row lies inside the window.

#include "shared/core/ZOLVOptionsDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Services.h"
#include "shared/core/tests/PluginFixture.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

namespace optionsdialogxtest {

using zolv::testing::RunTool;
using zolv::testing::ToolOutput;
using zolv::testing::XServer;
namespace fs = std::filesystem;

// A built-in page with one edit box for [Test] General.
class TGeneralPage : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TGeneralPage, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TGeneralPage(TComponent* owner) : TZOLVOptionsDialogCustomFrameWindow(owner) {
        Edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
        Edit->SetName(u"GeneralValue");
        Edit->SetParent(this);
        Edit->SetBounds(16, 16, 200, 24);
        Edit->OnChange = TNotifyEvent(this, &TGeneralPage::EditChanged);
    }
    void AfterConstruction() override {
        TZOLVOptionsDialogCustomFrameWindow::AfterConstruction();
        SetCaption(u"General");
    }
    void LoadConfig() override {
        Edit->SetText(GlobalConfig()->ReadString(u"Test", u"General", UnicodeString()));
    }
    void SaveConfig() override { GlobalConfig()->WriteString(u"Test", u"General", Edit->Text()); }
    TVUXEdit* Edit = nullptr;

private:
    void EditChanged(TObject*) { Modified(); }
};

class TPluginsListPage : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TPluginsListPage, TZOLVOptionsDialogCustomFrameWindow)
public:
    using TZOLVOptionsDialogCustomFrameWindow::TZOLVOptionsDialogCustomFrameWindow;
    void AfterConstruction() override {
        TZOLVOptionsDialogCustomFrameWindow::AfterConstruction();
        SetCaption(u"Plug-ins");
    }
    static Integer ClassFrameID(TClass) { return ZOLV_OPTIONS_PAGE_PLUGINS; }
};

} // namespace optionsdialogxtest

ZOLV_CLASS_IMPL(optionsdialogxtest::TGeneralPage)
ZOLV_CLASS_IMPL(optionsdialogxtest::TPluginsListPage)

namespace optionsdialogxtest {

struct OptionsDialogOnXServer : plugintest::PluginFixture {
    void SetUp() override {
        fs::create_directories(program / "profile");
        PluginFixture::SetUp();
        core->RegisterService(static_cast<IZOLVServiceConfig*>(rtl::New<TZOLVCoreServiceConfig>()));
        OptionsDialogInitialize(core.get());
    }
    void TearDown() override {
        OptionsDialogFinalize();
        PluginFixture::TearDown();
    }
};

bool FocusIs(std::uint32_t id) {
    std::string got = ToolOutput({"xdotool", "getwindowfocus"});
    while (!got.empty() && std::isspace(static_cast<unsigned char>(got.back())))
        got.pop_back();
    return got == std::to_string(id);
}

std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
    std::string out;
    RunTool({"/usr/bin/python3", "-c",
             "import configparser,sys\n"
             "c=configparser.ConfigParser(strict=False)\nc.optionxform=str\n"
             "c.read(sys.argv[1],encoding='utf-16')\nprint(c.get(sys.argv[2],sys.argv[3],fallback='<none>'))",
             file, section, key},
            &out);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

TEST_F(OptionsDialogOnXServer, KeysChooseAPageAndMoveThroughAPluginPageAndOkSavesBoth) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("/usr/bin/python3");
    // The application's loop: key messages take the class library's dialog-key path.
    auto pump = [] {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    OptionsFrames()->AddFrame(OptionsFrameClass<TGeneralPage>(), false);
    OptionsFrames()->AddFrame(OptionsFrameClass<TPluginsListPage>(), false);
    Install("optionspage");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    ASSERT_EQ(OptionsFrames()->GetCount(), 3) << "the plug-in registered its page";

    ASSERT_TRUE(ExecuteOptions(-1));
    TZOLVOptionsForm* form = OptionsDialog();
    ASSERT_NE(form, nullptr);
    // Left as made: changing the frame would make the windows again, plug-in pages included.
    pump();
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, pump));
    TZOLVOptionsMenu* menu = form->Menu;
    ASSERT_EQ(menu->Count(), 3);
    EXPECT_EQ(menu->Item(2)->Text(), u"Sample page");
    const std::uint32_t formId = x11->WindowId(form->Handle());
    auto screen = [&](TControl* c, int x, int y) {
        const TPoint p = c->ClientToScreen(TPoint{x, y});
        return std::vector<std::string>{"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y)};
    };
    auto key = [&](const char* keys) { ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "30", keys}), 0); };

    // A click on the first row focuses the menu.
    ASSERT_EQ(RunTool(screen(menu, 40, 8)), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return menu->Focused() && FocusIs(formId); }, 15000, pump));
    EXPECT_EQ(menu->ItemIndex(), 0);

    // Tab into the built-in page and type its value.
    auto* general = dynamic_cast<TGeneralPage*>(
        dynamic_cast<TZOLVCustomOptionsDialogFrame*>(OptionsFrames()->GetFrame(0)->Frame())->FrameWindow());
    ASSERT_NE(general, nullptr);
    key("Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return general->Edit->IsEditorFocused(); }, 15000, pump));
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "42"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return general->Edit->Text() == u"42"; }, 15000, pump));
    EXPECT_TRUE(form->bOk->Enabled());

    // Back to the menu and down to the plug-in's page.
    key("shift+Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return menu->Focused(); }, 15000, pump));
    key("Down");
    ASSERT_TRUE(XServer::WaitUntil([&] { return menu->ItemIndex() == 1; }, 15000, pump));
    EXPECT_FALSE(general->Visible());
    key("Down");
    ASSERT_TRUE(XServer::WaitUntil([&] { return menu->ItemIndex() == 2; }, 15000, pump));
    HWND pluginWindow = menu->Item(2)->Handle();
    EXPECT_TRUE(IsWindowVisible(pluginWindow));
    EXPECT_FALSE(general->Visible());
    EXPECT_EQ(form->Background->Caption(), u"Sample page");

    // Tab goes into the plug-in's page (its helper picks its edit box), typing reaches it, and
    // Tab leaves the page for the next button.
    key("Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return IsChild(pluginWindow, GetFocus()) != 0; }, 15000, pump));
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "hello"}), 0);
    TWinControl* pluginEdit = FindControl(GetFocus());
    ASSERT_NE(pluginEdit, nullptr);
    key("Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->bLang->Focused(); }, 15000, pump))
        << "the focus left the plug-in's page";

    // Tab on to OK and press it: both pages are saved into the file.
    const std::string file = rtl::Utf16ToUtf8(GlobalConfig()->FileName());
    ASSERT_TRUE(form->bOk->Enabled());
    key("Tab");
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->bOk->Focused(); }, 15000, pump));
    key("space");
    ASSERT_TRUE(XServer::WaitUntil([&] { return !form->bOk->Enabled() && fs::exists(file); }, 15000, pump));
    EXPECT_EQ(IniValue(file, "Test", "General"), "42");
    EXPECT_EQ(IniValue(file, "SamplePage", "Value"), "hello");
    EXPECT_NE(OptionsDialog(), nullptr) << "OK keeps the dialog open";
}

TEST_F(OptionsDialogOnXServer, TheButtonRowLiesInsideTheWindowUnderAWindowManager) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("openbox");
    ZOLV_REQUIRE_TOOL("xwininfo");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    auto pump = [] {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    ASSERT_TRUE(ExecuteOptions(-1));
    TZOLVOptionsForm* form = OptionsDialog();
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, pump));
    const std::string id = std::to_string(x11->WindowId(form->Handle()));
    // The X window as the server has it, once the window manager framed it.
    TRect window;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            std::istringstream info(ToolOutput({"xwininfo", "-id", id}));
            std::string line;
            int x = 0, y = 0, w = 0, h = 0;
            while (std::getline(info, line)) {
                std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
                std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
                std::sscanf(line.c_str(), " Width: %d", &w);
                std::sscanf(line.c_str(), " Height: %d", &h);
            }
            window = TRect(x, y, x + w, y + h);
            return w > 0 && x > 0 && y > 0;
        },
        15000, pump));
    EXPECT_EQ(form->ClientWidth(), 730);
    EXPECT_EQ(form->ClientHeight(), 542);

    const TPoint gap = form->Background->ClientToScreen(TPoint{(131 + 115 + form->bOk->Left()) / 2, 0});
    for (TVUXButton* b : {form->bAbout, form->bLang, form->bOk, form->bCancel}) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(b->Name()));
        const TPoint p = b->ClientToScreen(TPoint{0, 0});
        const TRect onScreen(p.X, p.Y, p.X + b->Width(), p.Y + b->Height());
        EXPECT_TRUE(window.Contains(onScreen.TopLeft()) && onScreen.Right <= window.Right &&
                    onScreen.Bottom <= window.Bottom)
            << "button " << onScreen.Left << "," << onScreen.Top << "-" << onScreen.Right << ","
            << onScreen.Bottom << " window " << window.Left << "," << window.Top << "-" << window.Right << ","
            << window.Bottom;
        // On screen: the footer goes on below the button as beside it, and the button's bottom
        // line is drawn, not the footer.
        const int below = onScreen.Bottom + 3;
        ASSERT_TRUE(XServer::WaitUntil(
            [&] { return server->Pixel(p.X + b->Width() / 2, below) == server->Pixel(gap.X, below); }, 15000,
            pump))
            << "footer below the button";
        EXPECT_NE(server->Pixel(gap.X, below), 0xFFFFFFu) << "the footer, not the white root";
        EXPECT_NE(server->Pixel(p.X + b->Width() / 2, onScreen.Bottom - 1), server->Pixel(gap.X, below))
            << "the button's bottom edge";
    }
}

} // namespace optionsdialogxtest
