// A dialog holding a tree on a private Xvfb with openbox: an xdotool click on a button expands
// its item, arrow keys move the selection, and the screen shows the minus sign, the lines and the
// highlighted label (ZOLV_TREE_SCREENSHOT=<file.png> keeps a screenshot).

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinDialogs.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zolv::testing::XServer;

// Builds a small tree in a real dialog through window messages, feeds it mouse and key input from
// xdotool, and reads the server's pixels to confirm what was drawn. PumpTreeX ties this together:
// the backend and every wait receive it, so X input is dispatched and painting is presented while
// a condition is being polled. The pump reads g_treeDialog, which the test sets once the dialog
// exists and clears before destroying it.
HWND g_treeDialog = nullptr;

// Drains the queue without blocking. A message that IsDialogMessageW accepts has already been
// handled, so the continue keeps it from being dispatched twice. Presenting comes last so that
// whatever those messages painted goes out in the same call.
void PumpTreeX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (g_treeDialog && IsDialogMessageW(g_treeDialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

// Appends a text-only child. The structure is otherwise left unset, so filling another field here
// also needs its bit in the mask.
HTREEITEM AddItem(HWND tree, HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW is;
    is.hParent = parent;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT;
    is.item.pszText = const_cast<LPWSTR>(text);
    return TreeView_InsertItem(tree, &is);
}

INT_PTR TreeDlgProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? 1 : 0;
}

// A COLORREF keeps red in its low byte while the pixel keeps it in the third, so the channels are
// compared one by one. Each may differ by up to 8: 0xF8 against 0xFF passes, 0xF6 does not.
bool NearTreeColour(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

} // namespace

TEST(TreeOnXServer, AClickExpandsAndArrowsMoveTheSelection) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpTreeX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(602), nullptr, &TreeDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    g_treeDialog = dlg;
    HWND tree = GetDlgItem(dlg, 1020);
    ASSERT_NE(tree, nullptr);
    SendMessageW(tree, TVM_SETITEMHEIGHT, 20, 0);
    HTREEITEM general = AddItem(tree, TVI_ROOT, u"General");
    HTREEITEM fonts = AddItem(tree, general, u"Fonts");
    HTREEITEM colours = AddItem(tree, general, u"Colours");
    HTREEITEM other = AddItem(tree, TVI_ROOT, u"Other");
    TreeView_SelectItem(tree, general);
    SetWindowPos(dlg, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dlg, SW_SHOW);
    // Keys go to whichever window is active on the server, so the dialog must be in the foreground
    // before the tree takes the focus.
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == dlg; }, 5000, PumpTreeX));
    SetFocus(tree);
    PumpTreeX();
    ASSERT_EQ(GetFocus(), tree);

    // The button of the first item: its column's centre, the row's middle.
    RECT row;
    ASSERT_TRUE(TreeView_GetItemRect(tree, general, &row, 0));
    // A first row from 0 to 20 gives y = 10. Only button is converted to screen coordinates; row
    // stays in client coordinates and is used again after the expansion, when General is still the
    // first row.
    POINT button{9, (row.top + row.bottom) / 2};
    ClientToScreen(tree, &button);
    auto screenOf = [&](POINT client) {
        ClientToScreen(tree, &client);
        return client;
    };
    // Two pixels above the centre lies the upright bar of a plus, which a minus lacks. Waiting for
    // it also proves that the tree is on screen before the click.
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            server->Sync();
            return NearTreeColour(server->Pixel(button.x, button.y - 2), GetSysColor(COLOR_WINDOWTEXT));
        },
        5000, PumpTreeX))
        << "a plus before the click";
    zolv::testing::RunTool(
        {"xdotool", "mousemove", std::to_string(button.x), std::to_string(button.y), "click", "1"});
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            return (SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(general), TVIS_EXPANDED) & TVIS_EXPANDED) !=
                   0;
        },
        5000, PumpTreeX));
    EXPECT_EQ(TreeView_GetNextItem(tree, general, TVGN_NEXTVISIBLE), fonts);

    // The selection is still on General, so two presses go through Fonts to Colours.
    zolv::testing::RunTool({"xdotool", "key", "--clearmodifiers", "Down", "Down"});
    ASSERT_TRUE(XServer::WaitUntil([&] { return TreeView_GetSelection(tree) == colours; }, 5000, PumpTreeX));
    RECT label;
    ASSERT_TRUE(TreeView_GetItemRect(tree, colours, &label, 1));
    RECT otherRow;
    // Read only after the expansion, because Fonts and Colours have pushed this row down by two.
    ASSERT_TRUE(TreeView_GetItemRect(tree, other, &otherRow, 0));
    bool face = XServer::WaitUntil(
        [&] {
            PumpTreeX();
            server->Sync();
            // Near the label's right edge the background shows rather than a letter. The second
            // point is where the plus had its upright bar, and the third is just inside the top of
            // Other's row, on the line down the first column.
            const POINT lit = screenOf(POINT{label.right - 2, label.top + 3});
            const POINT minusGap = screenOf(POINT{9, (row.top + row.bottom) / 2 - 2});
            const POINT lineToOther = screenOf(POINT{9, otherRow.top + 1});
            return NearTreeColour(server->Pixel(lit.x, lit.y), GetSysColor(COLOR_HIGHLIGHT)) &&
                   NearTreeColour(server->Pixel(minusGap.x, minusGap.y), GetSysColor(COLOR_WINDOW)) &&
                   NearTreeColour(server->Pixel(lineToOther.x, lineToOther.y), GetSysColor(COLOR_GRAYTEXT));
        },
        5000, PumpTreeX);
    EXPECT_TRUE(face);
    if (const char* shot = std::getenv("ZOLV_TREE_SCREENSHOT"))
        zolv::testing::RunTool({"import", "-window", "root", "-display", server->Display(), shot});

    // Left goes up to the parent, then collapses it.
    zolv::testing::RunTool({"xdotool", "key", "--clearmodifiers", "Left", "Left"});
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return TreeView_GetSelection(tree) == general &&
                   !(SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(general), TVIS_EXPANDED) & TVIS_EXPANDED);
        },
        5000, PumpTreeX));

    // Cleared first, so the last pump does not hand a destroyed window to IsDialogMessageW.
    g_treeDialog = nullptr;
    DestroyWindow(dlg);
    PumpTreeX();
}
