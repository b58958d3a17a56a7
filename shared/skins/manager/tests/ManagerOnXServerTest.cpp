// A real run on a private Xvfb: a skin package read through the runtime manager shows the
// player's main scene and a form the skin makes, each where the layout file puts it, and a
// switch to a skin that cannot be read leaves the built-in skin on the screen. The pointer
// resting on a skinned control shows its hint in the skin's hint window, in the skin's colours.

#include "shared/skins/base/RUK.SkinHint.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Hints.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/skins/forms/tests/FormsXServerSupport.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

// A skinned control with a hint of its own.
class TRUKManagerHintTestControl : public TRUKControl {
    ZOLV_CLASS(TRUKManagerHintTestControl, TRUKControl)
public:
    using TRUKControl::TRUKControl;
    UnicodeString GetHint() override { return u"Play the track"; }
};
// The layout XML in the hint test names this class as "ManagerHintTestControl", without the TRUK
// prefix. No test code makes the control directly: it comes into being when the skin's layout is
// read, so the class has to be registered before then.
ZOLV_CLASS_IMPL(TRUKManagerHintTestControl)
ZOLV_REGISTER_CLASS(TRUKManagerHintTestControl)

namespace rukmanagerxtest {

using zolv::testing::XServer;

TEST(RukRuntimeManagerOnXServer, ASkinLoadedThroughTheManagerShowsItsFormsWhereTheLayoutPutsThem) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    // Default hooks and no manager: nothing left by an earlier test in the process counts here,
    // and the next RUKManager() call builds a new manager that fills the records itself.
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();
    rukFreeManager();

    const std::string dir = zolv::testing::MakeTempDir("xskins").string() + "/";
    // Packs the skin in memory, writes the bytes out and returns the path as UTF-16, the form
    // LoadSkin takes. The folder in dir ends with a slash because names are simply appended.
    auto write = [&](const std::string& name, TRUKSkin& skin) {
        TMemoryStream package;
        TRUKSkinFormatTUZ3v6().Save(&package, &skin);
        zolv::testing::WriteFileBytes(
            dir + name, std::string(static_cast<const char*>(package.Memory()), package.Size()));
        return rtl::Utf8ToUtf16(dir + name);
    };
    // The test makes a scene only for Main; Eq has none, so the loader has to create it from the
    // schema.
    std::unique_ptr<TRUKSkin> skin =
        rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/><form name="Eq"/></forms></skin>)", 120);
    const UnicodeString file = write("Real.tuz3", *skin);
    std::unique_ptr<TRUKSkin> builtin =
        rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/></forms></skin>)", 200);
    TMemoryStream builtinBytes;
    TRUKSkinFormatTUZ3v6().Save(&builtinBytes, builtin.get());
    // The bytes are neither copied nor owned, so builtinBytes must outlive every load that may
    // fall back to them. The source is reset at the end of the test, before the stream is
    // destroyed.
    rukSetBuiltinSkinData(builtinBytes.Memory(), std::size_t(builtinBytes.Size()));

    TVUXIniFile layout;
    // Left, top, right, bottom: Main is 120 wide and 60 high, Eq 100 wide and 60 high.
    layout.WriteRect(u"Main", u"Position", TRect(100, 100, 220, 160));
    layout.WriteRect(u"Eq", u"Position", TRect(400, 300, 500, 360));
    const UnicodeString layoutFile = rtl::Utf8ToUtf16(dir + "Layout.ini");
    ASSERT_TRUE(layout.SaveToFile(layoutFile, stUnicode));

    constexpr std::uint32_t kBack = 0x2040C0, kRoot = 0xFFFFFF;
    // The point lies inside Main's future rectangle and is still bare root, so the skin's colour
    // found in that rectangle later must come from the form.
    ASSERT_EQ(server->Pixel(150, 130), kRoot);
    std::unique_ptr<TRUKScene> main(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    // The name has to be set before the load: the loader looks for an existing form called Main
    // and would otherwise make a second scene.
    main->SetName(u"Main");
    main->HandleNeeded();
    ASSERT_TRUE(RUKManager()->LoadSkin(file, layoutFile, true));

    auto at = [&](int x, int y, std::uint32_t rgb) { return server->Pixel(x, y) == rgb; };
    // Painting reaches the server asynchronously, hence the polling. Main ends at x = 220, so 210
    // must be painted and 225 not; Eq ends at 500, so 490 must be painted and 505 not.
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return at(110, 110, kBack) && at(210, 150, kBack) && at(225, 130, kRoot) && at(410, 310, kBack) &&
                   at(490, 350, kBack) && at(505, 330, kRoot);
        },
        15000, PumpAndPresent))
        << std::hex << server->Pixel(110, 110) << " " << server->Pixel(410, 310);

    // A skin that cannot be read: the built-in one, whose main scene is wider and has no Eq.
    const UnicodeString damaged = rtl::Utf8ToUtf16(dir + "Damaged.tuz3");
    // The space after \x06 ends the hex escape; without it the letters "da" would be read as
    // further hex digits.
    zolv::testing::WriteFileBytes(dir + "Damaged.tuz3", "TUZ3\x06 damaged");
    std::vector<UnicodeString> shown;
    // Collects the error text instead of showing a dialog. The file exists, so with showError set
    // exactly one message is expected; a missing file would fall back silently.
    TZOLVErrorDialog::TDisplayProc previous = TZOLVErrorDialog::SetDisplayProc(
        [&](const UnicodeString&, const UnicodeString& r) { shown.push_back(r); });
    // No layout file is passed this time: Main keeps its place through the layout the manager
    // carries across the change.
    EXPECT_FALSE(RUKManager()->LoadSkin(damaged, true));
    TZOLVErrorDialog::SetDisplayProc(previous);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(RUKManager()->FindForm(u"Eq"), nullptr);
    // Main still starts at 100 but is now 200 wide, so x = 290 is painted although it lay outside
    // the old right edge of 220. Eq's former place shows the root again.
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return at(110, 110, kBack) && at(290, 150, kBack) && at(410, 310, kRoot); },
                           15000, PumpAndPresent))
        << std::hex << server->Pixel(290, 150) << " " << server->Pixel(410, 310);

    // The manager goes first, while the scene and the built-in bytes are still alive; the pump
    // then lets the closing of the window reach the server.
    rukFreeManager();
    main.reset();
    PumpAndPresent();
    rukSetBuiltinSkinSource(nullptr);
    rukSceneHooks() = TRUKSceneHooks();
    rukFormsHooks() = TRUKFormsHooks();
}

TEST(RukRuntimeManagerOnXServer, AControlsHintShowsInTheSkinsHintWindowAndColours) {
    ZOLV_REQUIRE_XSERVER(server);
    RukFormsXSession session(server);
    ASSERT_TRUE(session.Connected()) << session.Why();
    rukSceneHooks() = TRUKSceneHooks();
    // Set before the manager is made, because the test later asks RUKController() which control
    // the pointer is over.
    rukSceneHooks().CreateController = &rukCreateSceneController;
    rukFreeManager();

    // Colours as the schema writes them (0x00BBGGRR): a red border on green.
    constexpr std::uint32_t kBorder = 0xFF0000, kContent = 0x00C000;
    // 255 is 0x0000FF, red in the low byte, so the screen shows 0xFF0000; 49152 is 0x00C000, green
    // either way round. Both content colours are equal, so the sampled point does not depend on
    // which one applies there.
    std::unique_ptr<TRUKSkin> skin = rukmanagertest::MakeSkin(R"(<skin><properties><Hint>
        <property name="ColorBorder" value="255"/><property name="ColorContent1" value="49152"/>
        <property name="ColorContent2" value="49152"/><property name="ColorText" value="16777215"/>
        </Hint></properties><forms><form name="Main"/></forms></skin>)",
                                                              120);
    // MakeSkin has already supplied a Main.xml; it is replaced by a layout that holds the control.
    skin->Files().Remove(u"Main.xml");
    // The XML declaration must be the very first characters of the document, so the text starts
    // right after the opening parenthesis.
    const std::string main = R"(<?xml version="1.0" encoding="utf-8"?>
<layout><items><item class="LayoutContainer" name="Bar"><properties>
<property name="Alignment" value="laClient"/><property name="SizeMinimal" value="120,60"/>
<property name="Texture" value="Back"/></properties><controls>
<control class="ManagerHintTestControl" name="Play"><properties>
<property name="PlaceInfo" anchors="1,1,0,0" margins="10,10,0,0" Size="20,20"/></properties></control>
</controls></item></items></layout>)";
    skin->Files().Add(u"Main.xml")->GetData()->WriteBuffer(main.data(), Int64(main.size()));
    TMemoryStream package;
    TRUKSkinFormatTUZ3v6().Save(&package, skin.get());
    const std::string dir = zolv::testing::MakeTempDir("xhint").string() + "/";
    zolv::testing::WriteFileBytes(dir + "Hint.tuz3", std::string(static_cast<const char*>(package.Memory()),
                                                                 std::size_t(package.Size())));
    TVUXIniFile layout;
    // With margins of 10 and a size of 20 by 20, the control covers 210 to 230 across and 160 to
    // 180 down, and the pointer's target (220, 170) is its centre.
    layout.WriteRect(u"Main", u"Position", TRect(200, 150, 320, 210));
    const UnicodeString layoutFile = rtl::Utf8ToUtf16(dir + "Layout.ini");
    ASSERT_TRUE(layout.SaveToFile(layoutFile, stUnicode));

    std::unique_ptr<TRUKScene> scene(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    scene->SetName(u"Main");
    scene->HandleNeeded();
    ASSERT_TRUE(RUKManager()->LoadSkin(rtl::Utf8ToUtf16(dir + "Hint.tuz3"), layoutFile, true));
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(260, 200) == 0x2040C0u; }, 15000, PumpAndPresent))
        << "the scene shows";

    const Integer pause = Application->HintPause();
    Application->SetHintPause(50);
    // A failed ASSERT returns from the test at once; the destructor still cancels the hint and
    // puts back the pause, which belongs to the process-wide Application.
    struct Restore {
        Integer pause;
        ~Restore() {
            Application->CancelHint();
            Application->SetHintPause(pause);
        }
    } restore{pause};
    // The pointer comes to rest on the control: moved again until the scene saw it there (the
    // server may take the first move before it has the window where the picture is).
    int nudge = 0;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            if (rtl::As<TRUKManagerHintTestControl>(RUKController()->HoverControl())) return true;
            // x alternates between 220 and 221, both on the control, so each try really changes
            // the pointer's position.
            server->MovePointer(220 + nudge++ % 2, 170);
            return false;
        },
        15000, PumpAndPresent));
    THintManager* hints = Application->HintManager();
    ASSERT_TRUE(XServer::WaitUntil([&] { return hints->HintShowing(); }, 15000, PumpAndPresent));
    THintWindow* window = hints->HintWindow();
    EXPECT_TRUE(rtl::As<TRUKSkinHint>(window)) << "the skin's hint window";
    EXPECT_EQ(window->HintText(), u"Play the track");
    const TRect r = window->BoundsRect();
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            // Screen coordinates, taken from the window's bounds: the fourth column at mid-height
            // must already be content, the second row at mid-width still border.
            return server->Pixel(r.Left + 3, r.Top + r.Height() / 2) == kContent &&
                   server->Pixel(r.Left + r.Width() / 2, r.Top + 1) == kBorder;
        },
        15000, PumpAndPresent))
        << std::hex << server->Pixel(r.Left + 3, r.Top + r.Height() / 2) << " "
        << server->Pixel(r.Left + r.Width() / 2, r.Top + 1);

    rukFreeManager();
    scene.reset();
    PumpAndPresent();
    rukSceneHooks() = TRUKSceneHooks();
}

} // namespace rukmanagerxtest
