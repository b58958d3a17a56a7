// A real run on a private Xvfb: a skin package read through the runtime manager shows the
// player's main scene and a form the skin makes, each where the layout file puts it, and a
// switch to a skin that cannot be read leaves the built-in skin on the screen.

#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"

#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

namespace rukmanagerxtest {

using zolv::testing::XServer;

void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

TEST(RukRuntimeManagerOnXServer, ASkinLoadedThroughTheManagerShowsItsFormsWhereTheLayoutPutsThem) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();
    rukFreeManager();

    const std::string dir = zolv::testing::MakeTempDir("xskins").string() + "/";
    auto write = [&](const std::string& name, TRUKSkin& skin) {
        TMemoryStream package;
        TRUKSkinFormatTUZ3v6().Save(&package, &skin);
        zolv::testing::WriteFileBytes(
            dir + name, std::string(static_cast<const char*>(package.Memory()), package.Size()));
        return rtl::Utf8ToUtf16(dir + name);
    };
    std::unique_ptr<TRUKSkin> skin =
        rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/><form name="Eq"/></forms></skin>)", 120);
    const UnicodeString file = write("Real.tuz3", *skin);
    std::unique_ptr<TRUKSkin> builtin =
        rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/></forms></skin>)", 200);
    TMemoryStream builtinBytes;
    TRUKSkinFormatTUZ3v6().Save(&builtinBytes, builtin.get());
    rukSetBuiltinSkinData(builtinBytes.Memory(), std::size_t(builtinBytes.Size()));

    TVUXIniFile layout;
    layout.WriteRect(u"Main", u"Position", TRect(100, 100, 220, 160));
    layout.WriteRect(u"Eq", u"Position", TRect(400, 300, 500, 360));
    const UnicodeString layoutFile = rtl::Utf8ToUtf16(dir + "Layout.ini");
    ASSERT_TRUE(layout.SaveToFile(layoutFile, stUnicode));

    constexpr std::uint32_t kBack = 0x2040C0, kRoot = 0xFFFFFF;
    ASSERT_EQ(server->Pixel(150, 130), kRoot);
    std::unique_ptr<TRUKScene> main(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    main->SetName(u"Main");
    main->HandleNeeded();
    ASSERT_TRUE(RUKManager()->LoadSkin(file, layoutFile, true));

    auto at = [&](int x, int y, std::uint32_t rgb) { return server->Pixel(x, y) == rgb; };
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return at(110, 110, kBack) && at(210, 150, kBack) && at(225, 130, kRoot) && at(410, 310, kBack) &&
                   at(490, 350, kBack) && at(505, 330, kRoot);
        },
        15000, PumpAndPresent))
        << std::hex << server->Pixel(110, 110) << " " << server->Pixel(410, 310);

    // A skin that cannot be read: the built-in one, whose main scene is wider and has no Eq.
    const UnicodeString damaged = rtl::Utf8ToUtf16(dir + "Damaged.tuz3");
    zolv::testing::WriteFileBytes(dir + "Damaged.tuz3", "TUZ3\x06 damaged");
    std::vector<UnicodeString> shown;
    TZOLVErrorDialog::TDisplayProc previous = TZOLVErrorDialog::SetDisplayProc(
        [&](const UnicodeString&, const UnicodeString& r) { shown.push_back(r); });
    EXPECT_FALSE(RUKManager()->LoadSkin(damaged, true));
    TZOLVErrorDialog::SetDisplayProc(previous);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(RUKManager()->FindForm(u"Eq"), nullptr);
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return at(110, 110, kBack) && at(290, 150, kBack) && at(410, 310, kRoot); },
                           15000, PumpAndPresent))
        << std::hex << server->Pixel(290, 150) << " " << server->Pixel(410, 310);

    rukFreeManager();
    main.reset();
    PumpAndPresent();
    rukSetBuiltinSkinSource(nullptr);
    rukSceneHooks() = TRUKSceneHooks();
    rukFormsHooks() = TRUKFormsHooks();
}

} // namespace rukmanagerxtest
