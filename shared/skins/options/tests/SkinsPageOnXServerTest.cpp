// One real run of the skins page inside the options dialog on a private Xvfb, in a temporary
// profile: the list shows the built-in skin first with its "(no preview)" picture; xdotool clicks
// select a row, a double click applies that skin; typing in the search box filters the list; a
// click on the hue slider moves it, paints the hue bar and enables the intensity slider.

#include "shared/skins/options/ZOLVOptionFrameSkins.h"

#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/skins/options/tests/SkinsPageTestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include "platform/x11/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zolvskinspagextest {

namespace fs = std::filesystem;
using zolv::testing::RunTool;
using zolv::testing::XServer;

void Pump() {
    Application->ProcessMessages();
    gdi::PresentThreadWindows();
}

using zolvskinspagetest::U;

void WriteSkin(const fs::path& path, const UnicodeString& name, const UnicodeString& author) {
    zolvskinspagetest::WriteSkin(path, name, author, UnicodeString());
}

TEST(ZolvSkinsPageOnXServer, TheListSelectsAppliesAndSearchesAndTheHueSliderTints) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();
    rukFreeManager();

    const fs::path root = zolv::testing::MakeTempDir("xskinspage");
    fs::create_directories(root / "program" / "Skins");
    fs::create_directories(root / "profile" / "Skins");
    ConfigSetProgramPath(U(root / "program") + u"/");
    ConfigInitialize(U(root / "profile") + u"/", {});
    WriteSkin(root / "profile" / "Skins" / "Alpha.tuz3", u"Aqua Breeze", u"Ann");
    WriteSkin(root / "profile" / "Skins" / "beta.tuz3", u"Night", u"Bob");
    std::unique_ptr<TRUKSkin> builtin =
        rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/></forms></skin>)", 120);
    TMemoryStream builtinBytes;
    TRUKSkinFormatTUZ3v6().Save(&builtinBytes, builtin.get());
    rukSetBuiltinSkinData(builtinBytes.Memory(), std::size_t(builtinBytes.Size()));
    std::unique_ptr<TRUKScene> main(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    main->SetName(u"Main");
    main->HandleNeeded();
    ASSERT_TRUE(RUKManager()->LoadSkin(UnicodeString(), false));

    OptionsDialogInitialize(Core());
    ZOLVRegisterOptionsFrameSkins(OptionsFrames());
    ASSERT_TRUE(ExecuteOptions(TZOLVOptionsFrameSkins::ClassFrameID(TZOLVOptionsFrameSkins::ClassId())));
    TZOLVOptionsForm* dialog = OptionsDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(XServer::WaitUntil([&] { return dialog->Showing(); }, 15000, Pump));
    auto* page = dynamic_cast<TZOLVOptionsFrameSkins*>(dialog->Menu->Selected()->Control());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(XServer::WaitUntil([&] { return page->Showing(); }, 15000, Pump));
    TZOLVSkinListView* lv = page->lvSkins;
    ASSERT_EQ(lv->GetCount(), 3);
    EXPECT_EQ(lv->ItemIndex(), 0) << "the built-in skin, the one in use";

    // Screen points of the list's rows and of other controls.
    auto rowAt = [&](int row, int x, int y) {
        const TRect r = lv->Items()->GetItem(row)->GetContentBounds();
        return lv->ClientToScreen(TPoint(r.Left + x, r.Top + y));
    };
    auto click = [&](const TPoint& p, const char* button, int repeat) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y)}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return MouseCursorPos() == p; }, 15000, Pump));
        ASSERT_EQ(RunTool({"xdotool", "click", "--repeat", std::to_string(repeat), "--delay", "80", button}),
                  0);
    };
    // Row 0: the grey frame 2 pixels outside the 120 x 90 stand-in, white inside it (off its text).
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            const TPoint frame = rowAt(0, 6, 54), inside = rowAt(0, 20, 20);
            return server->Pixel(frame.X, frame.Y) == 0x808080 &&
                   server->Pixel(inside.X, inside.Y) == 0xFFFFFF;
        },
        15000, Pump))
        << "the rows are painted by the skin painter";

    click(rowAt(1, 300, 50), "1", 1);
    ASSERT_TRUE(XServer::WaitUntil([&] { return page->SkinList().ItemIndex() == 1; }, 15000, Pump));
    EXPECT_EQ(page->SkinList().GetSelected()->FileName, u"Alpha.tuz3");
    EXPECT_TRUE(page->miDelete->Enabled());
    click(rowAt(2, 300, 50), "1", 2);
    EXPECT_TRUE(XServer::WaitUntil([&] { return RUKManager()->SkinFileName() == u"beta.tuz3"; }, 15000, Pump))
        << "a double click applies the skin";

    // The search box filters by file name (details may still be unread).
    const TPoint search = page->edSearch->ClientToScreen(TPoint(20, page->edSearch->Height() / 2));
    click(search, "1", 1);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "40", "alp"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return lv->GetCount() == 1; }, 15000, Pump));
    EXPECT_TRUE(page->edSearch->Buttons()->GetItem(0)->Visible()) << "the clear button shows";

    // The hue slider: a click halfway moves it, its bar shows the hues, intensity comes on.
    EXPECT_FALSE(page->HueIntensityBar->Enabled());
    const TPoint hue =
        page->HueBar->ClientToScreen(TPoint(page->HueBar->Width() / 2, page->HueBar->Height() / 2));
    click(hue, "1", 1);
    EXPECT_TRUE(XServer::WaitUntil([&] { return page->HueBar->Position() > 60; }, 15000, Pump))
        << page->HueBar->Position();
    EXPECT_TRUE(page->HueIntensityBar->Enabled());
    EXPECT_TRUE(page->PageModified());

    OptionsDialogFinalize();
    Pump();
    main.reset();
    rukFreeManager();
    Pump();
    rukSetBuiltinSkinData(nullptr, 0);
    ConfigFinalize();
    ConfigSetProgramPath(UnicodeString());
    fs::remove_all(root);
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();
}

} // namespace zolvskinspagextest
