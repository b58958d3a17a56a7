// The LISTBOX, COMBOBOX and SCROLLBAR classes headless: sorted inserts and searches, owner-drawn
// measuring and comparing, hit tests after scrolling, the selection modes and what the user's
// keys, clicks and typed letters select and notify; the drop-list's opening and closing; a scroll
// bar's thumb tracking and its held arrow repeating on the fake clock.

#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Child id that MakeList and MakeCombo pass through the menu argument. ParentProc logs WM_COMMAND
// for this id alone, so controls created without it add no notices. Lists made by MakeList in one
// test all share it, and their notices land in the same log.
constexpr int kListId = 40;

// Global because a window procedure has no way to reach the fixture. SetUp and TearDown both
// replace it whole, so a field added here needs a default value that means "nothing happened yet".
struct ParentLog {
    // The combo tests read CBN_* codes from here too, since both kinds of control put the code in
    // the high word of WM_COMMAND.
    std::vector<WORD> notices; // LBN_* codes
    std::vector<ULONG_PTR> measured;
    std::vector<ULONG_PTR> deleted;
    int compares = 0;
    int draws = 0;
    int measureHeight = 0; // answered to WM_MEASUREITEM when set; else 10 + data
} g_log;

// Plays the owner of the controls: it records what they announce and answers what an owner-drawn
// list asks. The returned values matter for WM_COMPAREITEM, whose sign decides the order, and for
// WM_MEASUREITEM, whose answer is written into the structure.
LRESULT ParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == kListId) g_log.notices.push_back(HIWORD(wp));
        return 0;
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        g_log.measured.push_back(mis->itemData);
        // Deriving the height from the data gives each item its own row height, so a mixed-up
        // index shows: data 20 measures 30 pixels, data 5 measures 15.
        mis->itemHeight = g_log.measureHeight ? UINT(g_log.measureHeight) : UINT(10 + mis->itemData);
        return 1;
    }
    case WM_COMPAREITEM: {
        ++g_log.compares;
        auto* cis = reinterpret_cast<COMPAREITEMSTRUCT*>(lp);
        // Three-way result on the item data: 30 against 10 gives 1, 5 against 20 gives -1, equal
        // data gives 0.
        return cis->itemData1 < cis->itemData2 ? -1 : cis->itemData1 > cis->itemData2 ? 1 : 0;
    }
    case WM_DELETEITEM:
        // Kept in order of arrival, because the tests check the sequence of the announcements as
        // well as their number.
        g_log.deleted.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(lp)->itemData);
        return 1;
    case WM_DRAWITEM:
        ++g_log.draws;
        return 1;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

// Fixture that runs each test on its own fake clock and headless backend with a visible parent
// window whose procedure fills g_log. The combo and scroll bar fixtures build on it.
class ListBox : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        // The fixture object is new for each test but a window class stays registered for the
        // process, and registering the same name again would fail. Hence a static flag and not a
        // member.
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = &ParentProc;
            wc.lpszClassName = u"ZolvListParent";
            RegisterClassW(&wc);
            registered = true;
        }
        // Clock and backend go in before the parent is created, so that the window and all its
        // children live on them from the start.
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        g_log = ParentLog{};
        parent_ = CreateWindowExW(0, u"ZolvListParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        // The parent goes first, while the headless backend and fake clock are still installed.
        // Its children are destroyed with it and may still send WM_DELETEITEM, which is why the
        // log is emptied after this call and not before.
        DestroyWindow(parent_);
        g_log = ParentLog{};
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // A list whose client area holds `rows` items of its own height exactly.
    HWND MakeList(DWORD style, int rows = 5) {
        HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 120, 100,
                                    parent_, reinterpret_cast<HMENU>(INT_PTR(kListId)), nullptr, nullptr);
        EXPECT_NE(list, nullptr);
        // A list with variable heights has no single row height to multiply, so it keeps its 100
        // pixels.
        if (!(style & LBS_OWNERDRAWVARIABLE)) {
            const int h = int(Send(list, LB_GETITEMHEIGHT));
            RECT w, c;
            GetWindowRect(list, &w);
            GetClientRect(list, &c);
            // Window height minus client height is what the borders take; a client rectangle
            // starts at 0, so c.bottom is its height. With rows of 13 pixels, five rows and no
            // border, this asks for 65. The zeros for the position are ignored because of
            // SWP_NOMOVE.
            SetWindowPos(list, nullptr, 0, 0, w.right - w.left, rows * h + (w.bottom - w.top) - c.bottom,
                         SWP_NOMOVE | SWP_NOZORDER);
        }
        return list;
    }
    static LRESULT Send(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return SendMessageW(h, msg, wp, lp);
    }
    static void Add(HWND h, std::initializer_list<const char16_t*> texts) {
        for (const char16_t* t : texts)
            Send(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    // Returns a marker that no item's text equals when the index is refused, so a failed read
    // shows up as a mismatch. The buffer holds 63 characters and the terminator; longer item texts
    // would overrun it. Use it on lists that keep strings: without them LB_GETTEXT writes the item
    // data.
    static std::u16string Text(HWND h, int i) {
        char16_t buf[64]{};
        return Send(h, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf)) == LB_ERR ? u"<err>" : buf;
    }
    // Sends press and release straight to the list in its client coordinates, past the input queue
    // and any capture. `keys` adds MK_SHIFT or MK_CONTROL to both messages. Use ComboBox::ClickAt
    // where it matters which window receives the click.
    static LRESULT Click(HWND h, int y, WPARAM keys = 0) {
        Send(h, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(5, WORD(y)));
        return Send(h, WM_LBUTTONUP, keys, MAKELPARAM(5, WORD(y)));
    }

    // Time moves only when a test calls Advance. SetClock is given its address, so TearDown has to
    // put the previous clock back before the fixture dies.
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    HWND parent_ = nullptr;
};

class ComboBox : public ListBox {
protected:
    // The 150 pixels cover more than the field: for the kinds that drop, they become the height of
    // the dropped list.
    HWND MakeCombo(DWORD style) {
        HWND combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 120, 150,
                                     parent_, reinterpret_cast<HMENU>(INT_PTR(kListId)), nullptr, nullptr);
        EXPECT_NE(combo, nullptr);
        return combo;
    }
    // Takes screen coordinates and goes in through the backend, so capture and hit testing choose
    // the receiver as they would for a real mouse. The input is only queued by the injections;
    // Drain delivers it, and the effects can be checked after that.
    void ClickAt(POINT screen) {
        headless_->InjectMouseMove(screen);
        headless_->InjectButton(win::MouseButton::Left, true);
        headless_->InjectButton(win::MouseButton::Left, false);
        Drain();
    }
    // Dispatches until the queue is empty and never waits, so a timer fires here only if the fake
    // clock has already reached it. There is no TranslateMessage: key messages produce no WM_CHAR,
    // and tests send the characters themselves.
    static void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
};

// LB_GETSELITEMS fills the buffer and returns the number written, to which the vector is then cut.
// Only for multiple-selection lists, since a list of the single kind answers LB_ERR, which is
// negative and no size. At most 64 indices are read.
std::vector<int> SelectedItems(HWND h) {
    std::vector<int> v(64);
    v.resize(std::size_t(SendMessageW(h, LB_GETSELITEMS, 64, reinterpret_cast<LPARAM>(v.data()))));
    return v;
}

} // namespace

TEST_F(ListBox, SortedInsertsSearchesAndItemData) {
    HWND list = MakeList(LBS_SORT);
    Add(list, {u"beta", u"Gamma", u"alpha", u"Alpha", u"delta"});
    // Case is ignored, and equal texts keep their arrival order.
    const std::vector<std::u16string> order{u"alpha", u"Alpha", u"beta", u"delta", u"Gamma"};
    // Asserted, not just expected, because the loop below reads items by these five indices.
    ASSERT_EQ(Send(list, LB_GETCOUNT), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Text(list, i), order[std::size_t(i)]) << i;
    // Item 4 is "Gamma"; the length leaves out the terminator.
    EXPECT_EQ(Send(list, LB_GETTEXTLEN, 4), 5);
    // An insert at an index ignores the order; -1 appends.
    EXPECT_EQ(Send(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"zeta")), 1);
    EXPECT_EQ(Send(list, LB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"omega")), 6);
    // Seven items are in the list by now, so index 9 lies beyond the end and nothing is inserted.
    EXPECT_EQ(Send(list, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);

    struct Case {
        UINT msg;
        // The search begins after this index and wraps round to it. From 0, "al" passes over
        // "alpha" and finds "Alpha" at 2; from 2 it wraps to "alpha" at 0. With -1 it begins at
        // the first item, and an index past the end, such as 99, still finds "omega".
        int start;
        const char16_t* key;
        LRESULT want;
    };
    // alpha zeta Alpha beta delta Gamma omega
    const Case cases[] = {
        {LB_FINDSTRING, -1, u"AL", 0},
        {LB_FINDSTRING, 0, u"al", 2},
        {LB_FINDSTRING, 2, u"al", 0},
        {LB_FINDSTRING, -1, u"gam", 5},
        {LB_FINDSTRING, -1, u"q", LB_ERR},
        {LB_FINDSTRINGEXACT, -1, u"GAMMA", 5},
        {LB_FINDSTRINGEXACT, -1, u"gam", LB_ERR},
        {LB_FINDSTRING, 99, u"o", 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(list, c.msg, WPARAM(c.start), reinterpret_cast<LPARAM>(c.key)), c.want)
            << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)) << " from " << c.start;

    EXPECT_EQ(Send(list, LB_SETITEMDATA, 3, 77), LB_OKAY);
    EXPECT_EQ(Send(list, LB_GETITEMDATA, 3), 77);
    // With seven items the last index is 6, so 7 is the first one refused.
    EXPECT_EQ(Send(list, LB_GETITEMDATA, 7), LB_ERR);
    EXPECT_EQ(Send(list, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"del")), 4);
    EXPECT_EQ(Send(list, LB_GETCURSEL), 4);
    // Deleting before the selection moves it along; the deleted item with data is announced.
    EXPECT_EQ(Send(list, LB_DELETESTRING, 3), 6);
    EXPECT_EQ(g_log.deleted, std::vector<ULONG_PTR>{77});
    // "delta" was selected at 4; taking out "beta" at 3 shifts it down, and the selection stays
    // with the item, not with the number.
    EXPECT_EQ(Send(list, LB_GETCURSEL), 3);
    EXPECT_EQ(Text(list, 3), u"delta");
    EXPECT_EQ(Send(list, LB_DELETESTRING, 6), LB_ERR);
    // No user action: no notice even with LBS_NOTIFY absent or present.
    EXPECT_TRUE(g_log.notices.empty());
}

TEST_F(ListBox, OwnerDrawnVariableItemsAreMeasuredOnceAndComparedByTheParent) {
    HWND list = MakeList(LBS_OWNERDRAWVARIABLE | LBS_SORT);
    RECT c;
    // Taken before any item is added, to check later that an item's rectangle reaches across the
    // whole client width.
    GetClientRect(list, &c);
    for (ULONG_PTR data : {30, 10, 20, 5})
        Send(list, LB_ADDSTRING, 0, LPARAM(data));
    // In order of arrival, not sorted order: each item is measured when it is added.
    EXPECT_EQ(g_log.measured, (std::vector<ULONG_PTR>{30, 10, 20, 5}));
    EXPECT_GT(g_log.compares, 0);
    const ULONG_PTR order[] = {5, 10, 20, 30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Send(list, LB_GETITEMDATA, WPARAM(i)), LRESULT(order[i]));
        EXPECT_EQ(Send(list, LB_GETITEMHEIGHT, WPARAM(i)), LRESULT(10 + order[i]));
        ULONG_PTR got = 0;
        // Without LBS_HASSTRINGS the item's data is all there is to fetch, so LB_GETTEXT copies
        // that value into the buffer and returns its size in bytes.
        EXPECT_EQ(Send(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(&got)), LRESULT(sizeof got));
        EXPECT_EQ(got, order[i]);
    }
    // Heights 15 20 30 40 stack: item 2 spans 35 .. 65.
    RECT r{};
    ASSERT_EQ(Send(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)), 1);
    EXPECT_EQ(r.top, 35);
    EXPECT_EQ(r.bottom, 65);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(LOWORD(Send(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 40))), 2);
    // Found by data in a list without strings.
    EXPECT_EQ(Send(list, LB_FINDSTRING, WPARAM(-1), 20), 2);
    // Painting asks the parent to draw each item; destroying announces every item.
    UpdateWindow(list);
    // RDW_UPDATENOW paints before the call returns, so the count of measurements can be checked on
    // the next line without pumping messages.
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(g_log.measured.size(), 4u) << "painting must not measure again";
    DestroyWindow(list);
    // Announced from the first row to the last, so the data come in sorted order although they
    // were added as 30, 10, 20, 5.
    EXPECT_EQ(g_log.deleted, (std::vector<ULONG_PTR>{5, 10, 20, 30}));
}

TEST_F(ListBox, AFixedOwnerDrawnListIsMeasuredOnceAtCreation) {
    // Has to be set before MakeList: a fixed-height list asks for its one height while it is being
    // created, and a later value would not be seen.
    g_log.measureHeight = 22;
    HWND list = MakeList(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
    Add(list, {u"one", u"two", u"three"});
    EXPECT_EQ(g_log.measured.size(), 1u);
    EXPECT_EQ(Send(list, LB_GETITEMHEIGHT, 2), 22);
    EXPECT_EQ(Text(list, 2), u"three");
    Send(list, LB_RESETCONTENT);
    // Emptying the list announces the items one by one, three here, even though it is a single
    // message.
    EXPECT_EQ(g_log.deleted.size(), 3u);
    EXPECT_EQ(Send(list, LB_GETCOUNT), 0);
}

TEST_F(ListBox, HitTestsFollowTheScrolledTopIndex) {
    HWND list = MakeList(WS_VSCROLL, 5);
    for (int i = 0; i < 20; ++i) {
        const std::u16string t = u"item " + std::u16string(1, char16_t(u'a' + i));
        Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    // Every position below is a multiple of the row height, so the test does not depend on the
    // font's size.
    const int h = int(Send(list, LB_GETITEMHEIGHT));
    auto itemAt = [&](int y) { return Send(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, WORD(y))); };
    EXPECT_EQ(itemAt(h + 1), 1);
    Send(list, WM_VSCROLL, SB_LINEDOWN);
    Send(list, WM_VSCROLL, SB_PAGEDOWN); // a page is four of the five rows
    // One line and then one page: 0 + 1 + 4 = 5. The page is a row short of the box, so one row
    // stays in view as a bridge.
    EXPECT_EQ(Send(list, LB_GETTOPINDEX), 5);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 5);
    EXPECT_EQ(itemAt(0), 5);
    // The third visible row below top index 5 is item 7.
    EXPECT_EQ(itemAt(2 * h + 1), 7);
    RECT r{};
    Send(list, LB_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&r));
    // Item 4 lies directly above the top row, so its rectangle starts one row height above the
    // client area. Items scrolled out of view still have a rectangle.
    EXPECT_EQ(r.top, -h);
    // The wheel scrolls three rows a notch; the top stops where the last page fills the box.
    Send(list, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    // The notch down adds three rows to the top index: 5 + 3 = 8.
    EXPECT_EQ(Send(list, LB_GETTOPINDEX), 8);
    EXPECT_EQ(Send(list, LB_SETTOPINDEX, 19), LB_OKAY);
    // Item 19 cannot be on top: twenty items less five visible rows leaves 15 as the highest top
    // index. The message still reports success.
    EXPECT_EQ(Send(list, LB_GETTOPINDEX), 15);
    EXPECT_EQ(itemAt(4 * h + 1), 19);
    // Below the client area: the nearest item, flagged outside.
    const LRESULT below = itemAt(5 * h + 3);
    EXPECT_EQ(HIWORD(below), 1);
    EXPECT_EQ(LOWORD(below), 19);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(list, SB_VERT, &si);
    // The bar's range is in item indices, 0 to 19 with a page of 5, so its last position, 19 - 5 +
    // 1 = 15, is the same limit as the top index's.
    EXPECT_EQ(si.nMax, 19);
    EXPECT_EQ(si.nPage, 5u);
    EXPECT_EQ(si.nPos, 15);
    // Selecting by key scrolls the caret into view.
    Send(list, WM_KEYDOWN, VK_HOME);
    EXPECT_EQ(Send(list, LB_GETTOPINDEX), 0);
    EXPECT_EQ(Send(list, LB_GETCURSEL), 0);
}

TEST_F(ListBox, SelectionModesAndTheirNotices) {
    HWND single = MakeList(LBS_NOTIFY);
    Add(single, {u"a", u"b", u"c", u"d"});
    const int h = int(Send(single, LB_GETITEMHEIGHT));
    // LB_SETSEL and the range and count messages belong to the multiple-selection kinds; a
    // single-selection list refuses them and its selection is set with LB_SETCURSEL.
    EXPECT_EQ(Send(single, LB_SETSEL, 1, 2), LB_ERR);
    EXPECT_EQ(Send(single, LB_SELITEMRANGE, 1, MAKELPARAM(0, 2)), LB_ERR);
    EXPECT_EQ(Send(single, LB_GETSELCOUNT), LB_ERR);
    EXPECT_EQ(Send(single, LB_SETCURSEL, 2), 2);
    EXPECT_TRUE(g_log.notices.empty()) << "a program's change is not announced";
    Click(single, h + 1);
    Click(single, h + 1); // the same item again changes nothing
    Send(single, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(Send(single, LB_GETCURSEL), 2);
    // The first click gives the list the focus and moves the selection from 2 to 1, the second
    // adds nothing, and the Down key moves it back to 2.
    const std::vector<WORD> want{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE};
    EXPECT_EQ(g_log.notices, want);
    // Clearing the selection returns LB_ERR even though it works, so the result alone cannot tell
    // success from failure; the next line checks the effect.
    EXPECT_EQ(Send(single, LB_SETCURSEL, WPARAM(-1)), LB_ERR);
    EXPECT_EQ(Send(single, LB_GETCURSEL), LB_ERR);

    HWND multi = MakeList(LBS_MULTIPLESEL | LBS_NOTIFY);
    Add(multi, {u"a", u"b", u"c", u"d", u"e", u"f"});
    EXPECT_EQ(Send(multi, LB_SELITEMRANGE, 1, MAKELPARAM(1, 3)), LB_OKAY);
    EXPECT_EQ(SelectedItems(multi), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Send(multi, LB_SELITEMRANGE, 0, MAKELPARAM(3, 2)), LB_OKAY); // either order
    EXPECT_EQ(SelectedItems(multi), (std::vector<int>{1}));
    Send(multi, LB_SELITEMRANGEEX, 4, 5);
    EXPECT_EQ(Send(multi, LB_GETSELCOUNT), 3);
    Send(multi, LB_SELITEMRANGEEX, 5, 4); // backwards clears
    EXPECT_EQ(SelectedItems(multi), (std::vector<int>{1}));
    // Item -1 addresses all items at once, which brings the count to six.
    Send(multi, LB_SETSEL, 1, LPARAM(-1));
    EXPECT_EQ(Send(multi, LB_GETSELCOUNT), 6);
    Send(multi, LB_SETSEL, 0, LPARAM(-1));
    // A click toggles; space toggles the caret item.
    g_log.notices.clear();
    Click(multi, 2 * h + 1);
    Click(multi, 2 * h + 1);
    Click(multi, 4 * h + 1);
    Send(multi, WM_KEYDOWN, VK_UP);
    Send(multi, WM_KEYDOWN, VK_SPACE);
    // Item 2 was toggled on and off again, and the click on 4 selected it. Up moved only the
    // caret, to 3, where space selected that item as well.
    EXPECT_EQ(SelectedItems(multi), (std::vector<int>{3, 4}));
    // Three clicks and one space make four changes; the Up key makes none. Counted by code because
    // focus notices may be in the same log.
    EXPECT_EQ(std::count(g_log.notices.begin(), g_log.notices.end(), LBN_SELCHANGE), 4);

    HWND extended = MakeList(LBS_EXTENDEDSEL);
    Add(extended, {u"a", u"b", u"c", u"d", u"e", u"f"});
    Click(extended, 1 * h + 1);
    Click(extended, 3 * h + 1, MK_SHIFT);
    // The plain click on 1 set the anchor, and the shift click selects everything from there to 3.
    // The control click that follows adds item 4 and keeps the rest, while a plain click drops all
    // but its own item.
    EXPECT_EQ(SelectedItems(extended), (std::vector<int>{1, 2, 3}));
    Click(extended, 4 * h + 1, MK_CONTROL);
    EXPECT_EQ(SelectedItems(extended), (std::vector<int>{1, 2, 3, 4}));
    Click(extended, 0 * h + 1);
    EXPECT_EQ(SelectedItems(extended), (std::vector<int>{0}));
    EXPECT_EQ(Send(extended, LB_GETANCHORINDEX), 0);
    EXPECT_EQ(Send(extended, LB_GETCARETINDEX), 0);
}

TEST_F(ListBox, TheBoxIsCutToWholeRowsUnlessAskedNotTo) {
    // Created directly, since MakeList resizes its list to whole rows and would hide the cutting
    // that is tested here.
    HWND cut = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 120, 100,
                               parent_, nullptr, nullptr, nullptr);
    HWND whole =
        CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOINTEGRALHEIGHT, 0, 0,
                        120, 100, parent_, nullptr, nullptr, nullptr);
    const int h = int(Send(cut, LB_GETITEMHEIGHT));
    ASSERT_GT(h, 0);
    // The borders take 2 of the 100 pixels. If the row height divided 98 evenly, the cut and the
    // uncut list would be equally high and the test would show nothing.
    ASSERT_NE(98 % h, 0) << "pick another height for this font";
    auto clientHeight = [](HWND w) {
        RECT c;
        GetClientRect(w, &c);
        return int(c.bottom);
    };
    // Integer division drops the partial row: with rows of 13 pixels, 98 / 13 * 13 = 91.
    EXPECT_EQ(clientHeight(cut), 98 / h * h) << "at creation";
    EXPECT_EQ(clientHeight(whole), 98);
    // Asks for three and a half rows plus the two border pixels. The extra half row is cut off
    // again, yet the control has to remember it for the font change below.
    SetWindowPos(cut, nullptr, 0, 0, 120, 2 + 3 * h + h / 2, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(clientHeight(cut), 3 * h) << "when moved";
    // A bigger font cuts the height asked for anew, not the height already cut.
    HFONT big = CreateFontW(-2 * h, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Liberation Sans");
    Send(cut, WM_SETFONT, reinterpret_cast<WPARAM>(big), 0);
    const int bigH = int(Send(cut, LB_GETITEMHEIGHT));
    ASSERT_GT(bigH, h);
    EXPECT_EQ(clientHeight(cut), (3 * h + h / 2) / bigH * bigH);
    // Both windows go before the font: the list uses the font without owning it, so the test has
    // to delete it once no control needs it.
    DestroyWindow(cut);
    DestroyWindow(whole);
    DeleteObject(big);
}

TEST_F(ListBox, TabStopsPlaceTheTextAfterEachTab) {
    // Placed at the parent's origin and without a border, so a column or row of the list is the
    // same column or row in the parent's pixels, which are read further down.
    HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 200, 60,
                                parent_, nullptr, nullptr, nullptr);
    Add(list, {u"i\ti", u"i\ti\ti"});
    const INT bad[] = {40, 20};
    EXPECT_EQ(Send(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(bad)), 0) << "stops must ascend";
    const INT stops[] = {40};
    ASSERT_EQ(Send(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops)), 1);
    MSG m;
    // The paint messages have to be dispatched and the result presented to the backend before its
    // pixels are fetched.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
    win::HeadlessBackend::State st;
    ASSERT_TRUE(headless_->Get(parent_, &st));
    const int rowH = int(Send(list, LB_GETITEMHEIGHT));
    // The inked columns of a row, each run of them once: where the glyphs start.
    auto starts = [&](int row) {
        // Walks the columns from left to right and notes each one where ink begins after a blank
        // column. The stem and dot of an "i" share their columns, so each letter gives one entry.
        std::vector<int> out;
        bool inked = false;
        for (int x = 0; x < 200; ++x) {
            bool any = false;
            for (int y = row * rowH; y < (row + 1) * rowH; ++y)
                any = any || (st.pixels[std::size_t(y) * st.pixelsWidth + x] & 0xFF) < 0x80;
            // A column counts as inked if at least one pixel in the row is dark, here a low byte
            // under 0x80; fainter edge pixels are ignored.
            if (any && !inked) out.push_back(x);
            inked = any;
        }
        return out;
    };
    // One stop of 40 quarters: every 10 average widths of the font.
    HDC dc = GetDC(list);
    // The list was never sent WM_SETFONT, so the default GUI font is used for measuring. The
    // earlier font is selected back before the DC is released.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE letters{};
    GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // The average width is the extent of the 52 letters over 52, rounded by halving (cx / 26 + 1),
    // and at least 1. An extent of 312 gives (12 + 1) / 2 = 6 and a step of 60.
    const int step = 10 * std::max<int>((letters.cx / 26 + 1) / 2, 1);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const std::vector<int> s = starts(row);
        // Row 0 holds two letters and row 1 three, one more than the tabs in the text.
        ASSERT_EQ(s.size(), std::size_t(2 + row));
        // With a single stop set, later tabs go on at multiples of it. For a step of 60, letters
        // are due near 62 and 122, the 2 being the left margin; the tolerance covers the gap
        // between a letter's origin and its first ink.
        for (std::size_t k = 1; k < s.size(); ++k)
            EXPECT_NEAR(s[k], 2 + int(k) * step, 2) << k;
    }
    DestroyWindow(list);
}

TEST_F(ListBox, TypedLettersSearchByPrefixUntilAPause) {
    HWND list = MakeList(LBS_NOTIFY | LBS_SORT);
    Add(list, {u"Bach", u"Bartok", u"Berg", u"Brahms", u"Chopin"});
    g_log.notices.clear();
    // `pauseMs` passes before the letter is sent, and `want` is the selected index afterwards. The
    // steps build on each other, so their order matters.
    struct Step {
        char16_t c;
        int pauseMs;
        int want;
    };
    const Step steps[] = {
        {u'b', 0, 0},    // Bach
        {u'r', 100, 3},  // "br": Brahms
        {u'c', 2000, 4}, // after a pause: a new search, Chopin
        {u'b', 2000, 0}, // Bach again
        {u'b', 100, 1},  // the same letter steps on: Bartok
        {u'b', 100, 2},  // Berg
        {u'x', 2000, 2}, // nothing begins with x: the selection stays
    };
    for (const Step& s : steps) {
        clock_.Advance(std::uint64_t(s.pauseMs));
        Send(list, WM_CHAR, s.c);
        EXPECT_EQ(Send(list, LB_GETCURSEL), s.want) << char(s.c);
    }
    // Seven letters but six notices: the "x" finds no item, so the selection does not change and
    // nothing is announced.
    EXPECT_EQ(g_log.notices.size(), 6u);
}

TEST_F(ComboBox, ADropListSelectsByTypedLettersWithOneNoticeEach) {
    HWND combo = MakeCombo(CBS_DROPDOWNLIST | CBS_SORT);
    for (const char16_t* t : {u"Pop", u"Jazz", u"Blues", u"Polka", u"Folk"})
        Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // The window is the field; the template's height is kept for the dropped list.
    RECT w, dropped;
    GetWindowRect(combo, &w);
    // The window was asked to be 150 high but is only as high as the field; the next check finds
    // the 150 in the dropped rectangle.
    EXPECT_LT(w.bottom - w.top, 40);
    Send(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.bottom - dropped.top, 150);
    SetFocus(combo);
    g_log.notices.clear();
    Send(combo, WM_CHAR, u'p'); // Polka (sorted before Pop)
    Send(combo, WM_CHAR, u'o');
    Send(combo, WM_CHAR, u'p'); // "pop": Pop
    EXPECT_EQ(Send(combo, CB_GETCURSEL), 4);
    char16_t text[16]{};
    EXPECT_EQ(Send(combo, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_EQ(std::u16string(text), u"Pop");
    // Sorted, the items are Blues, Folk, Jazz, Polka, Pop. "p" selects Polka at 3, "po" still fits
    // it and announces nothing, and "pop" moves on to Pop at 4: three letters, two notices.
    EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}));
    g_log.notices.clear();
    Send(combo, WM_KEYDOWN, VK_UP);
    Send(combo, WM_KEYDOWN, VK_HOME);
    Send(combo, WM_KEYDOWN, VK_HOME); // already first: no notice
    EXPECT_EQ(Send(combo, CB_GETCURSEL), 0);
    // Up goes from 4 to 3 and the first Home from 3 to 0, one notice each.
    EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}));
    // A program's choice is not announced.
    g_log.notices.clear();
    EXPECT_EQ(Send(combo, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"ja")), 2);
    EXPECT_EQ(Send(combo, CB_SETCURSEL, 1), 1);
    EXPECT_EQ(Send(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"FOLK")), 1);
    EXPECT_EQ(Send(combo, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_TRUE(g_log.notices.empty());
}

TEST_F(ComboBox, TheDroppedListClosesOnAClickOutsideOrOnAnItem) {
    HWND combo = MakeCombo(CBS_DROPDOWNLIST);
    for (const char16_t* t : {u"one", u"two", u"three"})
        Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    Send(combo, CB_SETDROPPEDWIDTH, 200);
    EXPECT_EQ(Send(combo, CB_GETDROPPEDWIDTH), 200);
    SetFocus(combo);
    g_log.notices.clear();
    Send(combo, WM_KEYDOWN, VK_F4);
    ASSERT_EQ(Send(combo, CB_GETDROPPEDSTATE), 1);
    // The open list holds the mouse capture, which is how it learns of clicks outside itself and
    // how the test gets its handle.
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(IsWindowVisible(list));
    // Both rectangles are used again after the first closing, so the test relies on the second
    // drop opening in the same place.
    RECT w, l;
    GetWindowRect(combo, &w);
    GetWindowRect(list, &l);
    EXPECT_EQ(l.top, w.bottom);
    EXPECT_EQ(l.right - l.left, 200);
    EXPECT_EQ(GetFocus(), combo) << "the dropped list does not take the focus";
    // Far outside both: cancelled, nothing chosen.
    ClickAt(POINT{l.right + 50, l.bottom + 50});
    EXPECT_EQ(Send(combo, CB_GETDROPPEDSTATE), 0);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(GetCapture(), nullptr);
    // The way the choice ended is announced before the closing, so the owner knows the outcome
    // when CBN_CLOSEUP arrives.
    EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    // Dropped by a click on the field, closed by a click on the second item: chosen.
    g_log.notices.clear();
    ClickAt(POINT{w.left + 5, w.top + 5});
    ASSERT_EQ(Send(combo, CB_GETDROPPEDSTATE), 1);
    const int h = int(Send(combo, CB_GETITEMHEIGHT));
    // One pixel for the list's border, one full row and half of the next: the middle of the second
    // item.
    ClickAt(POINT{l.left + 5, l.top + 1 + h + h / 2});
    EXPECT_EQ(Send(combo, CB_GETDROPPEDSTATE), 0);
    EXPECT_EQ(Send(combo, CB_GETCURSEL), 1);
    EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // A style naming no kind fails to create, with a result; the drop-list has no edit selection.
    EXPECT_EQ(
        CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD, 0, 0, 50, 50, parent_, nullptr, nullptr, nullptr),
        nullptr);
    // Both edit messages fail with CB_ERR because this kind shows its choice in a plain field and
    // has no edit.
    EXPECT_EQ(Send(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 1)), CB_ERR);
    EXPECT_EQ(Send(combo, CB_GETEDITSEL), CB_ERR);
    DestroyWindow(combo);
    // The list is not left behind when its combo is destroyed, though it was hidden at that
    // moment.
    EXPECT_FALSE(IsWindow(list));
}

namespace {

// Works on a combo as well as on its edit, since a combo with an edit answers with the edit's
// text. Texts beyond 63 characters are cut.
std::u16string TextOf(HWND h) {
    char16_t buf[64]{};
    GetWindowTextW(h, buf, 64);
    return buf;
}

} // namespace

TEST_F(ComboBox, TheEditOfASimpleOrDropDownComboFollowsTheSelectionAndTyping) {
    // Both kinds go through the same steps and differ only in their layout, so a failure is traced
    // to the kind by name.
    for (const DWORD kind : {CBS_SIMPLE, CBS_DROPDOWN}) {
        SCOPED_TRACE(kind == CBS_SIMPLE ? "simple" : "drop-down");
        HWND combo = MakeCombo(kind | CBS_AUTOHSCROLL);
        ASSERT_NE(combo, nullptr);
        for (const char16_t* t : {u"Jazz", u"Blues", u"Polka", u"Pop"})
            Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        HWND edit = GetDlgItem(combo, kComboEditId);
        ASSERT_NE(edit, nullptr);
        RECT w, e;
        GetWindowRect(combo, &w);
        GetWindowRect(edit, &e);
        EXPECT_TRUE(e.left >= w.left && e.right <= w.right && e.top >= w.top) << "the field inside";
        if (kind == CBS_SIMPLE) {
            EXPECT_EQ(w.bottom - w.top, 150) << "the simple kind keeps its height for the list";
            EXPECT_LT(e.right, w.right - 1);
        } else {
            EXPECT_LT(w.bottom - w.top, 40);
            EXPECT_LT(e.right, w.right - GetSystemMetrics(SM_CXVSCROLL)) << "beside the button";
        }
        SetFocus(combo);
        EXPECT_EQ(GetFocus(), edit) << "the combo passes the focus to its edit";
        // Moving the focus may itself be announced, so the log is emptied after it and the checks
        // below see only what follows.
        g_log.notices.clear();

        // A program's choice shows in the edit, all selected, without edit notices.
        Send(combo, CB_SETCURSEL, 1);
        EXPECT_EQ(TextOf(combo), u"Blues");
        // Packed with the start in the low word and the end in the high word: the five letters of
        // "Blues" are selected from 0 to 5.
        EXPECT_EQ(Send(combo, CB_GETEDITSEL), LRESULT(MAKELPARAM(0, 5)));
        EXPECT_EQ(Send(combo, CB_SETEDITSEL, 0, MAKELPARAM(1, 3)), 1);
        DWORD start = 0, end = 0;
        Send(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 1u);
        EXPECT_EQ(end, 3u);
        EXPECT_TRUE(g_log.notices.empty());

        // Typing: an update and a change a letter; the text naming an item selects it.
        Send(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        // Empty text names no item, so the selection goes as well.
        EXPECT_EQ(Send(combo, CB_GETCURSEL), CB_ERR);
        for (char16_t c : std::u16string(u"pop"))
            Send(edit, WM_CHAR, c);
        // "pop" matches the whole of "Pop" with case ignored, which is item 3 in this unsorted
        // combo.
        EXPECT_EQ(Send(combo, CB_GETCURSEL), 3);
        // The log was last emptied before CB_SETCURSEL, so this exact list also shows that
        // WM_SETTEXT announced nothing and that typing into a match sends no CBN_SELCHANGE.
        EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE,
                                                    CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE}));
        Send(edit, WM_CHAR, u'x');
        EXPECT_EQ(Send(combo, CB_GETCURSEL), CB_ERR) << "no item is named";
        // The text is now "popx", which begins with an item's name but names none, so it stays as
        // typed.
        EXPECT_EQ(Send(combo, WM_GETTEXTLENGTH), 4);

        // Arrows in the edit move the selection, which fills the edit.
        Send(combo, CB_SETCURSEL, 1);
        g_log.notices.clear();
        Send(edit, WM_KEYDOWN, VK_DOWN);
        EXPECT_EQ(Send(combo, CB_GETCURSEL), 2);
        EXPECT_EQ(TextOf(edit), u"Polka");
        EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_SELCHANGE}));
        DestroyWindow(combo);
    }
}

TEST_F(ComboBox, ADropDownComboDropsFromItsEditAndEscapeRestores) {
    auto button = [&] {
        return CreateWindowExW(0, WC_BUTTONW, u"b", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 250, 40, 20,
                               parent_, nullptr, nullptr, nullptr);
    };
    HWND before = button(); // z order (new windows on top): after, combo, before
    HWND combo = MakeCombo(CBS_DROPDOWN | WS_TABSTOP);
    HWND after = button();
    for (const char16_t* t : {u"one", u"two", u"three"})
        Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    HWND edit = GetDlgItem(combo, kComboEditId);
    ASSERT_NE(edit, nullptr);
    // Tab from the edit goes on from the combo's place.
    EXPECT_EQ(GetNextDlgTabItem(parent_, edit, 0), before);
    // A nonzero last argument searches backwards. The edit is a child of the combo, not of the
    // parent, so the search has to take the combo as its starting place in both directions.
    EXPECT_EQ(GetNextDlgTabItem(parent_, edit, 1), after);
    SetFocus(combo);
    Send(combo, CB_SETCURSEL, 0);
    g_log.notices.clear();
    Send(edit, WM_KEYDOWN, VK_F4);
    ASSERT_EQ(Send(combo, CB_GETDROPPEDSTATE), 1);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(Send(edit, WM_GETDLGCODE) & DLGC_WANTALLKEYS) << "Enter and Escape are the list's";
    // Typed while dropped: the first item the text begins is highlighted.
    Send(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    Send(edit, WM_CHAR, u't');
    Send(edit, WM_CHAR, u'h');
    // "th" fits "three" alone, at index 2. Unlike the closed combo, which needs the full name, the
    // open list accepts a beginning.
    EXPECT_EQ(Send(combo, CB_GETCURSEL), 2);
    Send(edit, WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(Send(combo, CB_GETDROPPEDSTATE), 0);
    // Escape undoes both the highlight and the typed text: back to item 0, the choice made before
    // F4.
    EXPECT_EQ(Send(combo, CB_GETCURSEL), 0);
    EXPECT_EQ(TextOf(edit), u"one") << "as it was when the list dropped";
    // Alt+Down drops, Down moves, Return chooses.
    g_log.notices.clear();
    // With Alt held the key arrives as WM_SYSKEYDOWN, which opens the list; the plain Down after
    // it moves the highlight from 0 to 1.
    Send(edit, WM_SYSKEYDOWN, VK_DOWN);
    Send(edit, WM_KEYDOWN, VK_DOWN);
    Send(edit, WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(Send(combo, CB_GETDROPPEDSTATE), 0);
    EXPECT_EQ(Send(combo, CB_GETCURSEL), 1);
    EXPECT_EQ(TextOf(edit), u"two");
    EXPECT_EQ(g_log.notices, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // A click on the button drops the list; on the edit it does not.
    RECT w;
    GetWindowRect(combo, &w);
    ClickAt(POINT{w.left + 5, w.top + 5});
    EXPECT_EQ(Send(combo, CB_GETDROPPEDSTATE), 0);
    // Five pixels in from the right edge is on the button, while the click before it, five from
    // the left, landed in the edit.
    ClickAt(POINT{w.right - 5, w.top + 5});
    EXPECT_EQ(Send(combo, CB_GETDROPPEDSTATE), 1);
    // Destroyed with its list still dropped. The two buttons stay until TearDown destroys the
    // parent.
    DestroyWindow(combo);
}

namespace {

struct ScrollLog {
    std::vector<std::pair<int, int>> requests; // code, position
} g_scrolls;

// Records the scroll code and position of each request but never moves the bar, so its position
// stays where the test put it. The position travels in the high word, which holds 16 bits.
LRESULT ScrollParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL) {
        g_scrolls.requests.emplace_back(LOWORD(wp), HIWORD(wp));
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

} // namespace

// Adds nothing of its own; it inherits Drain and the fake clock, which the repeating arrow needs.
class ScrollBar : public ComboBox {};

TEST_F(ScrollBar, TracksItsThumbAndRepeatsAHeldArrowOnTheClock) {
    WNDCLASSW wc;
    wc.lpfnWndProc = &ScrollParentProc;
    wc.lpszClassName = u"ZolvScrollParent";
    RegisterClassW(&wc);
    // The fixture resets g_log but not this log, so the test empties it itself.
    g_scrolls = {};
    HWND owner = CreateWindowExW(0, u"ZolvScrollParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    // 16 wide, 216 long: arrows of 16, a track of 184 with a thumb of 184 * 10 / 100 = 18.
    HWND bar = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 16, 216, owner,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 0;
    SetScrollInfo(bar, SB_CTL, &si, 1);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
    // SetScrollPos returns the position before the call, hence 0; the new one has to be read back.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 95, 1), 0);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 90) << "clamped to max - page + 1";
    SetScrollPos(bar, SB_CTL, 0, 1);

    // The thumb (16 .. 34) dragged down by 83 pixels of the 166 it can move: half the range.
    Send(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 20));
    // The thumb was gripped at y 20, so only the distance moved counts: 83 of 166 pixels over 90
    // positions gives 45.
    Send(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 20 + 83));
    Send(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 20 + 500)); // past the end: the last position
    Send(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 20 + 500));
    // Each move is tracked; the release then sends the final position once, followed by the end of
    // scrolling.
    const std::vector<std::pair<int, int>> drag{
        {SB_THUMBTRACK, 45}, {SB_THUMBTRACK, 90}, {SB_THUMBPOSITION, 90}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(g_scrolls.requests, drag);

    // The down arrow held: one request at once, one after 400 ms, then one each 50 ms.
    g_scrolls = {};
    // The bar is 216 long with arrows of 16, so the down arrow covers 200 to 216.
    Send(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 210));
    Drain();
    EXPECT_EQ(g_scrolls.requests.size(), 1u);
    // One millisecond short of the first delay: a repeat that comes early fails here, and one that
    // comes late fails after the next step.
    clock_.Advance(399);
    Drain();
    EXPECT_EQ(g_scrolls.requests.size(), 1u);
    clock_.Advance(1);
    Drain();
    EXPECT_EQ(g_scrolls.requests.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        clock_.Advance(50);
        Drain();
    }
    Send(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 210));
    // Long enough for ten repeats. None may come, because the release has to stop the timer.
    clock_.Advance(500);
    Drain();
    // One request at the press, one after 400 ms, three at 50 ms intervals and the end. Asserted
    // because the loop below indexes the first five.
    ASSERT_EQ(g_scrolls.requests.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(g_scrolls.requests[i].first, SB_LINEDOWN) << i;
    EXPECT_EQ(g_scrolls.requests.back().first, SB_ENDSCROLL);

    // A disabled arrow does nothing; the track below the thumb pages.
    g_scrolls = {};
    Send(bar, SBM_ENABLE_ARROWS, ESB_DISABLE_UP);
    Send(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 4));
    Send(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 4));
    EXPECT_TRUE(g_scrolls.requests.empty());
    Send(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 150));
    Send(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 150));
    // The owner left the position at 0 through the drag, so the thumb still covers 16 to 34 and a
    // press at 150 is below it. Requests other than the thumb's carry position 0.
    EXPECT_EQ(g_scrolls.requests, (std::vector<std::pair<int, int>>{{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));
    // This owner is not a child of the fixture's parent, so TearDown would not destroy it; the bar
    // goes with it.
    DestroyWindow(owner);
}
