// A plain dialog holding a report list view on a private Xvfb with openbox: an xdotool click on a
// column's caption sorts the rows (the screen's row pictures move with their texts), a double
// click edits a label, typed letters and Return commit it while the dialog stays open, and the
// next Return presses OK (ZOLV_LISTVIEW_SCREENSHOT=<file.png> keeps a screenshot). The same list
// view on a modeless property sheet's page: the click sorts, a label edit commits, and the next
// Return is the sheet's OK (PSN_APPLY to the page).

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinDialogs.h"
#include "platform/win/ControlMessages.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zolv::testing::XServer;

constexpr int kTracksDialog = 7101, kTracksList = 1201;

HWND g_tracks = nullptr;
bool g_tracksOk = false;
bool g_tracksIsSheet = false;

void PumpTracksX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (g_tracks && IsWindow(g_tracks) &&
            (g_tracksIsSheet
                 ? SendMessageW(g_tracks, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&m)) != 0
                 : IsDialogMessageW(g_tracks, &m) != 0))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

std::u16string RowText(HWND list, int row, int sub = 0) {
    WideChar buf[64]{};
    LVITEMW it;
    it.iSubItem = sub;
    it.pszText = buf;
    it.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&it));
    return buf;
}

HWND g_sorting = nullptr;
int g_sortColumn = 0;

int CompareRows(LPARAM a, LPARAM b, LPARAM) {
    return RowText(g_sorting, int(a), g_sortColumn).compare(RowText(g_sorting, int(b), g_sortColumn));
}

INT_PTR TracksProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dlg, kTracksList);
        LVCOLUMNW c;
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.cx = 150;
        c.pszText = const_cast<LPWSTR>(u"Title");
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
        c.cx = 90;
        c.pszText = const_cast<LPWSTR>(u"Length");
        SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&c));
        const char16_t* rows[][2] = {
            {u"Cherry Waltz", u"3:10"}, {u"Apple Blues", u"4:02"}, {u"Banana Song", u"2:45"}};
        for (int i = 0; i < 3; ++i) {
            LVITEMW it;
            it.mask = LVIF_TEXT;
            it.iItem = i;
            it.pszText = const_cast<LPWSTR>(rows[i][0]);
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
            it.iSubItem = 1;
            it.pszText = const_cast<LPWSTR>(rows[i][1]);
            SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&it));
        }
        return 1;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->idFrom != kTracksList) return 0;
        if (hdr->code == LVN_COLUMNCLICK) {
            g_sorting = hdr->hwndFrom;
            g_sortColumn = reinterpret_cast<NMLISTVIEW*>(lp)->iSubItem;
            SendMessageW(hdr->hwndFrom, LVM_SORTITEMSEX, 0, reinterpret_cast<LPARAM>(&CompareRows));
            HWND header = reinterpret_cast<HWND>(SendMessageW(hdr->hwndFrom, LVM_GETHEADER, 0, 0));
            HDITEMW hd;
            hd.mask = HDI_FORMAT;
            hd.fmt = HDF_STRING | HDF_SORTUP;
            SendMessageW(header, HDM_SETITEMW, WPARAM(g_sortColumn), reinterpret_cast<LPARAM>(&hd));
        } else if (hdr->code == NM_DBLCLK) {
            const int item = reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem;
            if (item >= 0) SendMessageW(hdr->hwndFrom, LVM_EDITLABELW, WPARAM(item), 0);
        } else if (hdr->code == LVN_ENDLABELEDITW) {
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1); // take the new text
            return 1;
        }
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            g_tracksOk = true;
            DestroyWindow(dlg);
        }
        return 1;
    default:
        return 0;
    }
}

// The tracks as a sheet's page: the same list, and OK arrives as PSN_APPLY.
INT_PTR TracksPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == PSN_APPLY) {
        g_tracksOk = true;
        return 1;
    }
    return msg == WM_COMMAND ? 0 : TracksProc(page, msg, wp, lp);
}

// A row's label on the screen.
RECT ScreenLabel(HWND list, int row) {
    RECT rc{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rc));
    POINT a{rc.left, rc.top}, b{rc.right, rc.bottom};
    ClientToScreen(list, &a);
    ClientToScreen(list, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

std::vector<std::uint32_t> Shot(XServer* server, const RECT& r) {
    server->Sync();
    return server->Pixels(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    zolv::testing::RunTool(args);
}

// A click on the first column's caption; the rows then read Apple, Banana, Cherry.
void SortByTheFirstCaption(HWND list) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    RECT caption;
    ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&caption)));
    POINT at{(caption.left + caption.right) / 2 - 20, (caption.top + caption.bottom) / 2};
    ClientToScreen(header, &at);
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(XServer::WaitUntil([&] { return RowText(list, 0) == u"Apple Blues"; }, 5000, PumpTracksX));
}

// A double click on the first row's label, "Kiwi" typed into its edit, Return: the row reads Kiwi.
void RenameTheFirstRow(HWND list, HWND* edit) {
    const RECT label = ScreenLabel(list, 0);
    Xdotool({"mousemove", std::to_string(label.left + 10), std::to_string((label.top + label.bottom) / 2),
             "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            *edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0));
            return *edit && GetFocus() == *edit;
        },
        5000, PumpTracksX));
    Xdotool({"type", "--delay", "20", "Kiwi"});
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            WideChar buf[32]{};
            GetWindowTextW(*edit, buf, 32);
            return std::u16string(buf) == u"Kiwi";
        },
        5000, PumpTracksX));
    Xdotool({"key", "Return"});
    ASSERT_TRUE(XServer::WaitUntil([&] { return RowText(list, 0) == u"Kiwi"; }, 5000, PumpTracksX));
}

} // namespace

TEST(ListViewOnXServer, AHeaderClickSortsADoubleClickEditsAndReturnCommits) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpTracksX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    g_tracksOk = false;
    g_tracks = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kTracksDialog), nullptr, &TracksProc, 0);
    ASSERT_NE(g_tracks, nullptr);
    HWND list = GetDlgItem(g_tracks, kTracksList);
    ASSERT_NE(list, nullptr);
    ShowWindow(g_tracks, SW_SHOW);
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == g_tracks; }, 5000, PumpTracksX));

    // The rows as first drawn: each label's picture differs from the others'.
    std::vector<std::vector<std::uint32_t>> before(3);
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            PumpTracksX();
            for (int i = 0; i < 3; ++i)
                before[std::size_t(i)] = Shot(server, ScreenLabel(list, i));
            return before[0] != before[1] && before[1] != before[2] && before[0] != before[2];
        },
        5000, PumpTracksX));

    // A click on the first caption sorts by title: Apple, Banana, Cherry.
    ASSERT_NO_FATAL_FAILURE(SortByTheFirstCaption(list));
    EXPECT_EQ(RowText(list, 1), u"Banana Song");
    EXPECT_EQ(RowText(list, 2), u"Cherry Waltz");
    EXPECT_EQ(RowText(list, 0, 1), u"4:02"); // the sub-items moved with their rows
    // On the screen the rows' pictures moved with them.
    const bool moved = XServer::WaitUntil(
        [&] {
            PumpTracksX();
            return Shot(server, ScreenLabel(list, 0)) == before[1] &&
                   Shot(server, ScreenLabel(list, 1)) == before[2] &&
                   Shot(server, ScreenLabel(list, 2)) == before[0];
        },
        5000, PumpTracksX);
    EXPECT_TRUE(moved);
    if (const char* shot = std::getenv("ZOLV_LISTVIEW_SCREENSHOT"))
        zolv::testing::RunTool({"import", "-window", "root", "-display", server->Display(), shot});

    // A double click on the first row opens its label; typed letters replace the text and Return
    // commits it, leaving the dialog open.
    HWND edit = nullptr;
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstRow(list, &edit));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_TRUE(IsWindow(g_tracks));
    EXPECT_FALSE(g_tracksOk);
    EXPECT_EQ(GetFocus(), list);
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            PumpTracksX();
            return Shot(server, ScreenLabel(list, 0)) != before[1];
        },
        5000, PumpTracksX));

    // The next Return is the dialog's: OK.
    Xdotool({"key", "Return"});
    EXPECT_TRUE(XServer::WaitUntil([&] { return g_tracksOk && !IsWindow(g_tracks); }, 5000, PumpTracksX));
    if (IsWindow(g_tracks)) DestroyWindow(g_tracks);
    g_tracks = nullptr;
    PumpTracksX();
}

TEST(ListViewOnXServer, OnAPropertySheetsPageAHeaderClickSortsAndALabelEditCommits) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpTracksX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    g_tracksOk = false;
    g_tracksIsSheet = true;
    PROPSHEETPAGEW page;
    page.pszTemplate = MAKEINTRESOURCEW(7102);
    page.pfnDlgProc = &TracksPageProc;
    PROPSHEETHEADERW h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.pszCaption = u"Tracks";
    h.nPages = 1;
    h.ppsp = &page;
    g_tracks = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_NE(g_tracks, nullptr);
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == g_tracks; }, 5000, PumpTracksX));
    // The window manager has given it the focus too, so it takes the pointer's clicks.
    const std::string id = std::to_string(backend->WindowId(g_tracks));
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            return zolv::testing::ToolOutput({"xdotool", "getwindowfocus"}).find(id) != std::string::npos;
        },
        5000, PumpTracksX));
    HWND pageWnd = reinterpret_cast<HWND>(SendMessageW(g_tracks, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(pageWnd, nullptr);
    HWND list = GetDlgItem(pageWnd, kTracksList);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            PumpTracksX();
            return Shot(server, ScreenLabel(list, 0)) != Shot(server, ScreenLabel(list, 1));
        },
        5000, PumpTracksX));

    ASSERT_NO_FATAL_FAILURE(SortByTheFirstCaption(list));
    EXPECT_EQ(RowText(list, 2), u"Cherry Waltz");

    HWND edit = nullptr;
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstRow(list, &edit));
    EXPECT_FALSE(g_tracksOk) << "the Return went to the label, not the sheet";
    EXPECT_TRUE(IsWindowVisible(g_tracks));

    // The next Return is the sheet's OK.
    Xdotool({"key", "Return"});
    EXPECT_TRUE(XServer::WaitUntil([&] { return g_tracksOk; }, 5000, PumpTracksX));
    if (IsWindow(g_tracks)) DestroyWindow(g_tracks);
    g_tracks = nullptr;
    g_tracksIsSheet = false;
    PumpTracksX();
}
