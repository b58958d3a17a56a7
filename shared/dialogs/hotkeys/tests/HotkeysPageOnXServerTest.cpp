// One real run of the hotkeys page on a private Xvfb: an xdotool double click opens the local
// hotkey cell's editor, a pressed Ctrl+Shift+K is captured and shown, and a click on another row
// closes the editor and saves the code.

#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeys.h"
#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hotkeyspagextest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

TEST(HotkeysPageOnXServer, ARealDoubleClickAndKeyPressSetTheLocalHotkey) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    {
        hotkeystest::Program program({u"acPlayerNextTrack", u"acPlayerPrevTrack", u"acOptions"});
        TZOLVCustomHotkeysManager manager(program.List());
        for (auto* n : {u"acPlayerNextTrack", u"acPlayerPrevTrack", u"acOptions"})
            manager.Items()->FindByAction(program[n])->SetGroupName(u"Player");
        TZOLVHotkeyItem* prev = manager.Items()->FindByAction(program[u"acPlayerPrevTrack"]);
        prev->SetHotkeyLocal(VK_F1);

        std::unique_ptr<TVUXForm> form = BareXForm(100, 80, 520, 440);
        std::unique_ptr<TZOLVOptionsFrameHotkeys> page(
            rtl::New<TZOLVOptionsFrameHotkeys>(static_cast<TComponent*>(nullptr)));
        page->SetParent(form.get());
        page->SetAlign(alClient);
        page->LangChange();
        page->InternalLoadConfig();
        page->Show();
        form->Show();
        ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, pump));
        TZOLVHotkeyList* list = page->List();
        pump();
        auto at = [&](Integer row, Integer column) {
            const TRect r = list->ViewInfo()->RectCell(row, column);
            const TPoint p = list->ClientToScreen(TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
            return std::vector<std::string>{std::to_string(p.X), std::to_string(p.Y)};
        };
        const auto cell = at(1, 1), other = at(2, 0);
        // The window may still be mapping: the double click is repeated until the editor opens.
        ASSERT_TRUE(XServer::WaitUntil(
            [&] {
                RunTool({"xdotool", "mousemove", cell[0], cell[1], "click", "--repeat", "2", "--delay", "60",
                         "1"});
                for (int i = 0; i < 20; ++i)
                    pump();
                return list->Editor() && list->Editor()->Edit()->Focused();
            },
            15000, pump));
        RunTool({"xdotool", "key", "ctrl+shift+k"});
        ASSERT_TRUE(XServer::WaitUntil(
            [&] { return list->Editor() && list->Editor()->Edit()->Hotkey() == 0x604Bu; }, 15000, pump));
        EXPECT_EQ(list->Editor()->Edit()->GetText(), u"Shift+Ctrl+K");
        RunTool({"xdotool", "mousemove", other[0], other[1], "click", "1"});
        ASSERT_TRUE(XServer::WaitUntil([&] { return list->Editor() == nullptr; }, 15000, pump));
        EXPECT_EQ(prev->HotkeyLocal(), 0x604Bu);
        TVUXIniFile ini;
        manager.ConfigSave(&ini);
        EXPECT_EQ(ini.ReadInteger(u"Hotkeys", u"acPlayerPrevTrack", 0), 0x604B);
        page.reset();
        form.reset();
        pump();
    }
    pump();
}

} // namespace hotkeyspagextest
