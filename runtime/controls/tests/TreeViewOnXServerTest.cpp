// One real run of a tree view on a private Xvfb: a click with xdotool on a folder's expand
// button shows its children, a click on a row selects it in the selection colour, and Down moves
// the selection to the next row.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.TreeView.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace treeviewxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Drives a real tree view through the X server, with input from xdotool and results read both from
// the tree's state and from screen pixels. The steps build on each other: the tree must be painted
// before the first click, the folder expanded before a child row is aimed at, and that row
// selected before Down is pressed. Each step waits with the pump running, because the tree handles
// input and paints only as messages are dispatched.
constexpr int kLeft = 140, kTop = 100, kWidth = 260, kHeight = 240;
constexpr TColor kSelection = TColor(0x00C08040);

TEST(TreeViewOnXServer, ClicksExpandAndSelectAndDownMovesTheSelection) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    // Declared before the form so that the backend outlives the window using it.
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* tree = rtl::New<TVUXTreeView>(static_cast<TComponent*>(form.get()));
    tree->SetBounds(10, 10, 240, 220);
    tree->SetParent(form.get());
    tree->StyleTree()->SetColor(0, kSelection);
    tree->Style()->SetColor(1, TColor(0x00FFFFFF));
    TVUXTreeViewNode* music = tree->AddNode(u"Music", nullptr);
    for (const char16_t* c : {u"Jazz", u"Rock", u"Folk"})
        tree->AddNode(UnicodeString(c), music);
    tree->AddNode(u"Podcasts", nullptr);
    form->Show();
    pump();

    // Reads Bounds at the time of the call, so rows moved by expanding are found at their new
    // place. The sums add the form's and the tree's offsets.
    const auto screenY = [&](TVUXTreeViewNode* n) {
        return kTop + 10 + (n->Bounds.Top + n->Bounds.Bottom) / 2;
    };
    // Well to the right of the short captions, so the pixel read there is row background and not
    // text.
    const int rowX = kLeft + 10 + 200;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] { return server->Pixel(rowX, screenY(music)) == ScreenRgb(TColor(0x00FFFFFF)); }, 15000, pump))
        << "the tree shows on its content colour";

    const TRect sign = tree->GetViewInfo()->GetNodeViewInfo(music)->ExpandButtonRect;
    const int signX = kLeft + 10 + (sign.Left + sign.Right) / 2,
              signY = kTop + 10 + (sign.Top + sign.Bottom) / 2;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(signX), std::to_string(signY)}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return music->GetExpanded(); }, 15000, pump)) << "the sign expands";
    TVUXTreeViewNode* rock = music->GetNode(1);
    // Music is 0 and Jazz 1. Rock needs its place in the visible list before its Bounds can be
    // aimed at.
    ASSERT_EQ(rock->GetAbsoluteIndex(), 2);

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(rowX), std::to_string(screenY(rock))}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return tree->GetSelected() == rock; }, 15000, pump))
        << "the click selects";
    // The selection changes before the row is repainted, so the pixel gets a wait of its own.
    EXPECT_TRUE(XServer::WaitUntil(
        [&] { return server->Pixel(rowX, screenY(rock)) == ScreenRgb(kSelection); }, 15000, pump))
        << "the selected row is painted";

    // No window is named, so the key goes to whichever one has the keyboard focus.
    ASSERT_EQ(RunTool({"xdotool", "key", "Down"}), 0);
    TVUXTreeViewNode* folk = music->GetNode(2);
    ASSERT_TRUE(XServer::WaitUntil([&] { return tree->GetSelected() == folk; }, 15000, pump))
        << "Down moves it";
    // Both rows are checked in one condition: the new one takes the selection colour and the old
    // one must return to white.
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return server->Pixel(rowX, screenY(folk)) == ScreenRgb(kSelection) &&
                   server->Pixel(rowX, screenY(rock)) == ScreenRgb(TColor(0x00FFFFFF));
        },
        15000, pump));
    form.reset();
}

} // namespace treeviewxtest
