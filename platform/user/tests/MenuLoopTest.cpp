// The menu loop headless: scripted keys and mouse through the back end's event path, a
// responder, owner-drawn items, placement on the work area; and accelerator tables.

#include "platform/user/WinMenus.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Resources.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Drives the pop-up menu loop with no screen. TrackPopupMenuEx returns only when the menu has
// ended, so a test either queues its keys and mouse events in the headless back end beforehand or
// supplies them from a hook or responder that runs inside the loop. OwnerProc logs selected
// messages in g_owner and lets the test's hook answer them; afterwards the test compares the
// call's result, the posted command and the log. The fixture puts a fake clock and the back end in
// place before it creates the window, and restores the former ones after destroying it. The
// accelerator test uses the same window and input path but opens no menu.
struct Seen {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Global because a window procedure is a plain function and cannot reach the fixture. Hooks
// capture locals of the test body by reference, so this is reset before and after each test.
struct Owner {
    std::vector<Seen> seen;
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> hook;
} g_owner;

// Only these messages reach the log. For a message not listed here Of returns an empty vector even
// if it arrived, so extend the list before testing for another one.
constexpr UINT kLogged[] = {WM_ENTERMENULOOP, WM_INITMENU,   WM_INITMENUPOPUP, WM_UNINITMENUPOPUP,
                            WM_EXITMENULOOP,  WM_COMMAND,    WM_MEASUREITEM,   WM_DRAWITEM,
                            WM_MENUCHAR,      WM_MENUSELECT, WM_CHAR,          WM_SYSCHAR};

// Logs before asking the hook, so a message the hook answers is still counted. When the hook
// returns true, the value it left in r is the answer; when it returns false, r is dropped and
// DefWindowProcW decides.
LRESULT OwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    for (UINT m : kLogged)
        if (m == msg) g_owner.seen.push_back({msg, wp, lp});
    LRESULT r = 0;
    if (g_owner.hook && g_owner.hook(msg, wp, lp, &r)) return r;
    return DefWindowProcW(h, msg, wp, lp);
}

class MenuLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs for each test, but a window class name can be registered only once, hence the
        // static flag.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = &OwnerProc;
            wc.lpszClassName = u"ZolvMenuOwner";
            RegisterClassW(&wc);
            registered = true;
        }
        // The clock and back end go in before the window is created, so that the window belongs to
        // the headless one.
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        g_owner = Owner{};
        owner_ = CreateWindowExW(0, u"ZolvMenuOwner", u"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        SetFocus(owner_);
        Drain();
        // Creating, showing and focusing the window may log messages. Clearing after Drain lets a
        // test rely on the first entry, as the right-click test does with seen.front().
        g_owner.seen.clear();
        // Positions and ids differ: 0 is Play (id 1), 1 is the Size sub-menu (ids 11 and 12), 2 is
        // the grayed Gone (id 3) and 3 is Quit (id 4). The key sequences and responder answers
        // below depend on this order.
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_STRING, 1, u"&Play");
        HMENU sizes = CreatePopupMenu();
        AppendMenuW(sizes, MF_STRING, 11, u"S&mall");
        AppendMenuW(sizes, MF_STRING, 12, u"&Large");
        AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sizes), u"&Size");
        AppendMenuW(menu_, MF_STRING | MF_GRAYED, 3, u"&Gone");
        AppendMenuW(menu_, MF_STRING, 4, u"&Quit\tCtrl+Q");
    }
    // The responder and hook go first, since they may refer to locals of the test body, which has
    // already ended, and destroying the window still sends messages. The window goes before the
    // back end and clock are restored.
    void TearDown() override {
        user::SetMenuResponder(nullptr);
        g_owner = Owner{};
        DestroyMenu(menu_);
        DestroyWindow(owner_);
        Drain();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Runs until the queue is empty, including what handlers post meanwhile. A dispatch may itself
    // run a whole menu loop, as the right button's release does in the first test.
    static void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    // The text travels with the press only; 0 stands for a key that types no character.
    void Key(UINT vk, char32_t text = 0) {
        headless_->InjectKey(vk, true, text);
        headless_->InjectKey(vk, false);
    }
    // Three Escapes after the keys under test: a loop the keys did not end still ends.
    void Guard() {
        // Escapes the loop did not need stay queued. Drain, directly or through Posted, has to
        // remove them before another menu is tracked, or they would cancel it.
        for (int i = 0; i < 3; ++i)
            Key(VK_ESCAPE);
    }
    // Copies the matches in order of arrival, so index 0 is the oldest since the log was last
    // cleared.
    std::vector<Seen> Of(UINT msg) const {
        std::vector<Seen> r;
        for (const Seen& s : g_owner.seen)
            if (s.msg == msg) r.push_back(s);
        return r;
    }
    // Blocks until the menu closes. With TPM_RETURNCMD the result is the chosen id, or 0 when
    // cancelled; without it the result only reports success, so even a cancelled menu gives 1.
    BOOL Track(UINT flags, int x = 150, int y = 150, const TPMPARAMS* params = nullptr) {
        const BOOL r = TrackPopupMenuEx(menu_, flags, x, y, owner_, params);
        return r;
    }
    // The command the loop posted to the owner, 0 for none.
    UINT Posted() {
        // The command is posted, not sent, so it is still in the queue when Track returns and must
        // be dispatched before the log can show it. The newest entry is taken, so clear the log
        // between runs.
        Drain();
        const auto commands = Of(WM_COMMAND);
        return commands.empty() ? 0 : LOWORD(commands.back().wParam);
    }

    win::FakeClock clock_;
    // Put back in TearDown, because clock_ is destroyed with the fixture.
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
};

} // namespace

TEST_F(MenuLoop, ARightClickThenKeysChoosesTheSubMenuItem) {
    // Holds the native window count at each WM_INITMENUPOPUP; {1, 2} proves that the message comes
    // before the pop-up's own window exists.
    std::vector<std::size_t> nativesAtInit;
    // Neither success nor failure, so a hook that never ran is told apart from a menu that failed.
    BOOL tracked = -1;
    g_owner.hook = [&](UINT msg, WPARAM, LPARAM lp, LRESULT*) {
        if (msg == WM_INITMENUPOPUP) nativesAtInit.push_back(headless_->NativeCount());
        if (msg == WM_RBUTTONUP) {
            // The message carries client coordinates while the menu wants screen ones. With the
            // owner at (100, 100) and no frame, the click at (160, 170) arrives as (60, 70) and is
            // converted back.
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(owner_, &pt);
            // The menu loop runs inside the dispatch of this message, so it is the loop, not the
            // outer Drain, that takes the keys queued below.
            tracked = Track(TPM_RIGHTBUTTON, pt.x, pt.y);
            return true;
        }
        return false;
    };
    headless_->InjectMouseMove({160, 170});
    headless_->InjectButton(win::MouseButton::Right, true);
    headless_->InjectButton(win::MouseButton::Right, false);
    // The first Down selects Play and the second Size; Right opens the sub-menu with Small
    // selected, and Return chooses it, which gives id 11.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    Guard();
    Drain();
    // No TPM_RETURNCMD was passed, so 1 means success here and not the id of Play; the choice
    // arrives as WM_COMMAND.
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(Posted(), 11u);
    // Each pop-up heard of once, before it was shown (only the owner, then owner and root, had
    // native windows); both closed, and the loop's messages in order.
    EXPECT_EQ(nativesAtInit, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(Of(WM_INITMENUPOPUP).size(), 2u);
    EXPECT_EQ(Of(WM_INITMENUPOPUP)[0].wParam, reinterpret_cast<WPARAM>(menu_));
    EXPECT_EQ(Of(WM_INITMENUPOPUP)[1].wParam, reinterpret_cast<WPARAM>(GetSubMenu(menu_, 1)));
    // The low word of lParam is the position in the parent of the item that opened the pop-up;
    // Size is at 1.
    EXPECT_EQ(LOWORD(Of(WM_INITMENUPOPUP)[1].lParam), 1);
    EXPECT_EQ(Of(WM_UNINITMENUPOPUP).size(), 2u);
    EXPECT_EQ(g_owner.seen.front().msg, UINT(WM_ENTERMENULOOP));
    EXPECT_EQ(g_owner.seen[1].msg, UINT(WM_INITMENU));
    EXPECT_TRUE(Of(WM_CHAR).empty()); // the menu's keys typed nothing
    // The class name of pop-up menu windows: finding none means that both were destroyed.
    EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr);
}

// Each row's keys are queued before Track. From no selection End goes to Quit, so Return posts 4.
// Up, Up goes to Quit and then to the grayed Gone, where Return leaves the menu open until the
// guard's Escapes close it with 0. In the left row S opens Size, Left returns to it, Up moves to
// Play and Return gives 1.
TEST_F(MenuLoop, KeysChooseCancelOrReturnTheCommand) {
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, char32_t>> keys;
        UINT flags;
        BOOL result;
        UINT posted;
    } cases[] = {
        {"escape cancels", {{VK_ESCAPE, 0}}, TPM_RETURNCMD, 0, 0},
        {"return command posts nothing", {{VK_DOWN, 0}, {VK_RETURN, 0}}, TPM_RETURNCMD, 1, 0},
        {"posted without it", {{VK_END, 0}, {VK_RETURN, 0}}, 0, 1, 4},
        {"no notify posts nothing", {{VK_END, 0}, {VK_RETURN, 0}}, TPM_NONOTIFY, 1, 0},
        {"mnemonics open and choose", {{'S', U's'}, {'L', U'l'}}, TPM_RETURNCMD, 12, 0},
        {"mnemonic after the first letter", {{'S', U's'}, {'M', U'm'}}, TPM_RETURNCMD, 11, 0},
        {"enter on a grayed item does nothing",
         {{VK_UP, 0}, {VK_UP, 0}, {VK_RETURN, 0}},
         TPM_RETURNCMD,
         0,
         0},
        {"left closes the sub-menu",
         {{'S', U's'}, {VK_LEFT, 0}, {VK_UP, 0}, {VK_RETURN, 0}},
         TPM_RETURNCMD,
         1,
         0},
        {"escape closes one level", {{'S', U's'}, {VK_ESCAPE, 0}, {VK_ESCAPE, 0}}, TPM_RETURNCMD, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Posted reads the newest WM_COMMAND in the log, so one left from an earlier row would
        // count as this row's.
        g_owner.seen.clear();
        for (const auto& [vk, text] : c.keys)
            Key(vk, text);
        Guard();
        EXPECT_EQ(Track(c.flags), c.result);
        EXPECT_EQ(Posted(), c.posted);
        // Holds for the TPM_NONOTIFY row too, and shows that each row ran exactly one loop.
        EXPECT_EQ(Of(WM_EXITMENULOOP).size(), 1u);
    }
}

// A chain of messages plays the user while Track blocks: step 0 moves the pointer to Size, the
// selection it causes posts step 2, which runs the clock past the delay, and the sub-menu's
// WM_INITMENUPOPUP posts step 1, which clicks Large.
TEST_F(MenuLoop, TheMouseHoversOpensAfterTheDelayAndClicksOutsideClose) {
    // Allows a 3-pixel border at top and bottom and needs rows of equal height. For a window 106
    // high with 4 rows, h is 100 / 4 = 25, and the centre of row 1 lies 3 + 25 + 12 = 40 below the
    // top.
    auto rowCentre = [](HWND popup, int row, int rows) {
        RECT r;
        GetWindowRect(popup, &r);
        const int h = (r.bottom - r.top - 6) / rows;
        return POINT{(r.left + r.right) / 2, r.top + 3 + h * row + h / 2};
    };
    // The step number travels in wParam; the steps run in the order 0, 2, 1.
    const UINT WM_STEP = WM_APP + 1;
    g_owner.hook = [&](UINT msg, WPARAM wp, LPARAM lp, LRESULT*) {
        if (msg == WM_STEP && wp == 0) {
            HWND root = FindWindowW(u"#32768", nullptr);
            headless_->InjectMouseMove(rowCentre(root, 1, 4)); // rests on "Size"
        }
        // MF_MOUSESELECT separates a selection made by the pointer from one made by keys. The step
        // is posted so that it runs from the loop and not in the middle of the selection.
        if (msg == WM_MENUSELECT && (HIWORD(wp) & MF_POPUP) && (HIWORD(wp) & MF_MOUSESELECT))
            PostMessageW(owner_, WM_STEP, 2, 0);
        if (msg == WM_STEP && wp == 2) {
            // Nothing opens before the delay; the window clock passes it.
            clock_.Advance(399);
            // After 399 the only message logged is the root's own; the next tick completes the
            // delay of 400.
            EXPECT_EQ(Of(WM_INITMENUPOPUP).size(), 1u);
            clock_.Advance(1);
        }
        // At this message the sub-menu has no window yet, so its position cannot be read. The
        // posted step is handled after the loop has gone on to show it.
        if (msg == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(wp) != menu_)
            PostMessageW(owner_, WM_STEP, 1, 0);
        if (msg == WM_STEP && wp == 1) {
            HWND sub = GetWindow(FindWindowW(u"#32768", nullptr), GW_HWNDFIRST);
            // Both pop-ups share one class, so position tells them apart: the root was opened at x
            // = 150, and the sub-menu stands to its right.
            for (HWND w = sub; w; w = GetWindow(w, GW_HWNDNEXT)) {
                char16_t cls[16] = {};
                GetClassNameW(w, cls, 16);
                RECT r;
                GetWindowRect(w, &r);
                if (UnicodeString(cls) == u"#32768" && r.left > 150) sub = w;
            }
            const POINT at = rowCentre(sub, 1, 2); // "Large"
            headless_->InjectMouseMove(at);
            headless_->InjectButton(win::MouseButton::Left, true);
            headless_->InjectButton(win::MouseButton::Left, false);
        }
        return false;
    };
    // The capture copies the old hook before the assignment replaces it, so the wrapper calls the
    // steps and not itself.
    g_owner.hook = [&, steps = g_owner.hook](UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
        if (msg == WM_ENTERIDLE) EndMenu(); // every step queues the next: waiting means one failed
        return steps(msg, wp, lp, r);
    };
    PostMessageW(owner_, WM_STEP, 0, 0);
    EXPECT_EQ(Track(TPM_RETURNCMD), 12);
    EXPECT_EQ(Of(WM_INITMENUPOPUP).size(), 2u);

    // A press outside every pop-up cancels.
    g_owner.hook = nullptr;
    // On the desktop, but far from the pop-up that opens at (150, 150).
    headless_->InjectMouseMove({1500, 900});
    headless_->InjectButton(win::MouseButton::Left, true);
    headless_->InjectButton(win::MouseButton::Left, false);
    Guard();
    // Forgets the first run, so that the count of one closed pop-up below belongs to this run
    // alone.
    g_owner.seen.clear();
    EXPECT_EQ(Track(TPM_RETURNCMD), 0);
    EXPECT_EQ(Of(WM_UNINITMENUPOPUP).size(), 1u);
    Drain();
}

TEST_F(MenuLoop, OwnerDrawnItemsAreMeasuredOnceAndDrawnWithTheirState) {
    HMENU od = CreatePopupMenu();
    // With MF_OWNERDRAW the last argument is not text but a value of the owner's, handed back as
    // itemData; no pointer is ever followed.
    AppendMenuW(od, MF_OWNERDRAW, 21, reinterpret_cast<LPCWSTR>(std::uintptr_t(1001)));
    AppendMenuW(od, MF_OWNERDRAW | MF_CHECKED, 22, reinterpret_cast<LPCWSTR>(std::uintptr_t(1002)));
    AppendMenuW(od, MF_OWNERDRAW | MF_GRAYED, 23, reinterpret_cast<LPCWSTR>(std::uintptr_t(1003)));
    struct Draw {
        UINT id, state;
        ULONG_PTR data;
        HWND menu;
    };
    std::vector<Draw> draws;
    std::vector<UINT> measured;
    g_owner.hook = [&](UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
        if (msg == WM_MEASUREITEM) {
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            EXPECT_EQ(m->CtlType, ODT_MENU);
            measured.push_back(m->itemID);
            // The size reported here fixes the row: WM_DRAWITEM below expects rectangles exactly
            // 24 high.
            m->itemWidth = 90;
            m->itemHeight = 24;
            *r = 1;
            return true;
        }
        if (msg == WM_DRAWITEM) {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            EXPECT_EQ(d->CtlType, ODT_MENU);
            EXPECT_EQ(d->rcItem.bottom - d->rcItem.top, 24);
            // For a menu item hwndItem carries the menu's handle, not a window, which is why the
            // check below casts od.
            draws.push_back({d->itemID, d->itemState, d->itemData, d->hwndItem});
            *r = 1;
            return true;
        }
        // Paints at once after each change of selection, so the selected state is drawn before the
        // next key is taken. A high word of 0xFFFF reports the menu closing, when there is nothing
        // to paint.
        if (msg == WM_MENUSELECT && HIWORD(wp) != 0xFFFF) UpdateWindow(FindWindowW(u"#32768", nullptr));
        // The answer holds a position in its low word and the action in its high word: 1 with
        // MNC_EXECUTE chooses the second item, so the call returns 22.
        if (msg == WM_MENUCHAR) {
            EXPECT_EQ(LOWORD(wp), u'b');
            *r = LRESULT(MAKELPARAM(1, WORD(MNC_EXECUTE)));
            return true;
        }
        return false;
    };
    // Down selects the first item (one more draw, selected); a letter no text has goes to the owner.
    Key(VK_DOWN);
    Key('B', U'b');
    Guard();
    EXPECT_EQ(TrackPopupMenuEx(od, TPM_RETURNCMD, 150, 150, owner_, nullptr), 22);
    EXPECT_EQ(measured, (std::vector<UINT>{21, 22, 23}));
    // Three draws for the first showing and a fourth for item 21 once Down selects it. More may
    // follow, hence at least four.
    ASSERT_GE(draws.size(), 4u);
    EXPECT_EQ(draws[0].state, 0u);
    EXPECT_EQ(draws[0].data, 1001u);
    EXPECT_EQ(draws[0].menu, reinterpret_cast<HWND>(od));
    EXPECT_EQ(draws[1].state, UINT(ODS_CHECKED));
    EXPECT_EQ(draws[2].state, UINT(ODS_GRAYED));
    EXPECT_EQ(draws[3].id, 21u);
    EXPECT_EQ(draws[3].state, UINT(ODS_SELECTED));

    // Shown again: measured no more, drawn again.
    draws.clear();
    // Escape comes first, so no selection changes and each of the three items is drawn exactly
    // once.
    Key(VK_ESCAPE);
    EXPECT_EQ(TrackPopupMenuEx(od, TPM_RETURNCMD, 150, 150, owner_, nullptr), 0);
    EXPECT_EQ(measured.size(), 3u);
    EXPECT_EQ(draws.size(), 3u);
    DestroyMenu(od);
}

TEST_F(MenuLoop, AResponderSeesEachPopupAndChooses) {
    std::vector<user::MenuPopupView> views;
    int answers = 0;
    // Called each time the loop wants a decision. Views are copied because they are examined after
    // the menu has gone. Choose takes a position, not an id.
    user::SetMenuResponder([&](const user::MenuPopupView& v) {
        views.push_back(v);
        ++answers;
        switch (answers) {
        case 1:
            return user::MenuAnswer{user::MenuAnswer::Choose, 2}; // grayed: refused, asked again
        case 2:
            return user::MenuAnswer{user::MenuAnswer::Choose, 1}; // opens "Size"
        case 3:
            return user::MenuAnswer{user::MenuAnswer::Back};
        case 4:
            return user::MenuAnswer{user::MenuAnswer::Choose, 1};
        default:
            return user::MenuAnswer{user::MenuAnswer::Choose, 1}; // "Large"
        }
    });
    EXPECT_EQ(Track(TPM_RETURNCMD), 12);
    // Five questions: the root, the root again after the refused choice, the sub-menu, the root
    // after Back, and the sub-menu once more.
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views[0].level, 0);
    ASSERT_EQ(views[0].items.size(), 4u);
    EXPECT_EQ(views[0].items[0].text, u"&Play");
    EXPECT_EQ(views[0].items[2].state, UINT(MF_GRAYED));
    EXPECT_EQ(views[0].items[1].subMenu, GetSubMenu(menu_, 1));
    EXPECT_EQ(views[2].level, 1);
    EXPECT_EQ(views[3].level, 0);
    EXPECT_EQ(views[4].items[1].id, 12u);
    EXPECT_TRUE(IsWindow(views[0].window) == 0); // the pop-ups are gone

    user::SetMenuResponder(
        [](const user::MenuPopupView&) { return user::MenuAnswer{user::MenuAnswer::Cancel}; });
    // Without TPM_RETURNCMD a cancelled menu still returns 1, so only the absence of a posted
    // command shows that nothing was chosen.
    EXPECT_EQ(Track(0), 1);
    EXPECT_EQ(Posted(), 0u);
}

TEST_F(MenuLoop, PopupsStayOnTheWorkAreaAndOpenUpwardNearTheBottom) {
    RECT shown{};
    // Records where the pop-up was placed and cancels at once, so no input is needed.
    user::SetMenuResponder([&](const user::MenuPopupView& v) {
        shown = v.rect;
        return user::MenuAnswer{user::MenuAnswer::Cancel};
    });
    // The headless desktop: 1920x1080 with a 40-pixel panel at the bottom.
    TPMPARAMS below;
    // The excluded area ends at 1030 and the work area at 1040. The 10 pixels between cannot hold
    // the menu, so it has to end at or above 500.
    below.rcExclude = {500, 500, 700, 1030};
    // The work area is 1920 by 1040. A point at y = 1030 or x = 1910 leaves 10 pixels, too few for
    // the menu, so its bottom or right edge is put on the point instead.
    struct Case {
        const char* name;
        UINT flags;
        int x, y;
        const TPMPARAMS* params;
        std::function<bool(const RECT&)> ok;
    } cases[] = {
        {"below and right of the point", 0, 300, 200, nullptr,
         [](const RECT& r) { return r.left == 300 && r.top == 200; }},
        {"upward near the bottom", 0, 300, 1030, nullptr, [](const RECT& r) { return r.bottom == 1030; }},
        {"leftward near the right edge", 0, 1910, 200, nullptr,
         [](const RECT& r) { return r.right == 1910; }},
        {"right and bottom aligned", TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 800, 600, nullptr,
         [](const RECT& r) { return r.right == 800 && r.bottom == 600; }},
        {"centred", TPM_CENTERALIGN | TPM_VCENTERALIGN, 800, 600, nullptr,
         [](const RECT& r) {
             // Halving an odd width or height drops half a pixel, so the centre may be off by one.
             return std::abs((r.left + r.right) / 2 - 800) <= 1 &&
                    std::abs((r.top + r.bottom) / 2 - 600) <= 1;
         }},
        {"off the screen comes back", 0, -500, -500, nullptr,
         [](const RECT& r) { return r.left == 0 && r.top == 0; }},
        {"above an exclusion reaching the panel", 0, 550, 600, &below,
         [](const RECT& r) { return r.bottom <= 500 && r.left == 550; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Should the responder not be called, the empty rectangle fails the width check instead of
        // passing with the previous row's placement.
        shown = {};
        Track(c.flags, c.x, c.y, c.params);
        EXPECT_TRUE(c.ok(shown)) << shown.left << "," << shown.top << "," << shown.right << ","
                                 << shown.bottom;
        EXPECT_LE(shown.bottom, 1040);
        EXPECT_GT(shown.right - shown.left, 40);
    }
}

TEST_F(MenuLoop, BadCallsFail) {
    // A made-up value that no menu call returned.
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(std::uintptr_t(0x5550)), 0, 0, 0, owner_, nullptr));
    EXPECT_FALSE(TrackPopupMenuEx(menu_, 0, 0, 0, nullptr, nullptr));
    HMENU empty = CreatePopupMenu();
    EXPECT_TRUE(TrackPopupMenuEx(empty, 0, 0, 0, owner_, nullptr)); // nothing to show: returns at once
    DestroyMenu(empty);
    // A second loop inside the first needs TPM_RECURSE.
    BOOL inner = -1;
    DWORD error = 0;
    user::SetMenuResponder([&](const user::MenuPopupView&) {
        // Tries the nested call on the first question only; its result then replaces -1.
        if (inner == -1) {
            inner = TrackPopupMenuEx(menu_, TPM_RETURNCMD, 0, 0, owner_, nullptr);
            // Read straight after the failing call, before another call can overwrite it.
            error = GetLastError();
        }
        return user::MenuAnswer{user::MenuAnswer::Cancel};
    });
    Track(TPM_RETURNCMD);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(error, ERROR_POPUP_ALREADY_ACTIVE);
}

// ---- Accelerators -----------------------------------------------------------------------------

TEST_F(MenuLoop, AcceleratorsTranslateKeysAndCharacters) {
    HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(300));
    ASSERT_NE(table, nullptr);
    // A null buffer asks only for the number of entries.
    ASSERT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 4);
    ACCEL copy[4];
    ASSERT_EQ(CopyAcceleratorTableW(table, copy, 4), 4);
    EXPECT_EQ(copy[0].fVirt, BYTE(FVIRTKEY | FCONTROL | FSHIFT));
    EXPECT_EQ(copy[0].key, WORD(VK_F9));
    // An entry without FVIRTKEY is compared with the typed character and not with a virtual key,
    // so the case of the letter matters.
    EXPECT_EQ(copy[3].fVirt, 0);
    EXPECT_EQ(copy[3].key, WORD('l'));

    struct Press {
        UINT vk;
        char32_t text;
    };
    struct Case {
        const char* name;
        std::vector<UINT> held;
        Press key;
        UINT command; // 0: not taken
        // The characters expected to reach the window, plain and system ones together; a key taken
        // by the table must leave none.
        std::size_t chars;
    } cases[] = {
        {"ctrl shift f9", {VK_CONTROL, VK_SHIFT}, {VK_F9, 0}, 50001, 0},
        {"ctrl f9 alone is not it", {VK_CONTROL}, {VK_F9, 0}, 0, 0},
        {"alt m", {VK_MENU}, {'M', U'm'}, 50002, 0},
        {"m without alt types", {}, {'M', U'm'}, 0, 1},
        {"keypad plus", {}, {VK_ADD, U'+'}, 50003, 0},
        {"the ascii entry takes its character", {}, {'L', U'l'}, 50004, 0},
        {"shifted it is another character", {VK_SHIFT}, {'L', U'L'}, 0, 1},
    };
    // The held keys go down before the key and up after it, so they are down when it is pressed
    // and the next row starts with none held.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_owner.seen.clear();
        for (UINT vk : c.held)
            headless_->InjectKey(vk, true);
        Key(c.key.vk, c.key.text);
        for (UINT vk : c.held)
            headless_->InjectKey(vk, false);
        MSG m;
        // The table is asked before TranslateMessage, so a key it takes never becomes a character.
        // For L the key press itself is not taken; TranslateMessage turns it into the character l,
        // which comes round the loop and matches the fourth entry. With Shift the character is L,
        // which does not match and reaches the window.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!TranslateAcceleratorW(owner_, table, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        const auto commands = Of(WM_COMMAND);
        if (c.command) {
            ASSERT_EQ(commands.size(), 1u);
            // The high word 1 marks a command that came from an accelerator; one from a menu has 0
            // there.
            EXPECT_EQ(commands[0].wParam, MAKEWPARAM(WORD(c.command), 1));
        } else {
            EXPECT_TRUE(commands.empty());
        }
        EXPECT_EQ(Of(WM_CHAR).size() + Of(WM_SYSCHAR).size(), c.chars);
    }

    ASSERT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    // The table took this same key as 50003 above, so a result of 0 can only come from its having
    // been destroyed.
    MSG key{owner_, WM_KEYDOWN, VK_ADD, 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorW(owner_, table, &key), 0);
    EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCEL_HANDLE);
    EXPECT_EQ(CreateAcceleratorTableW(nullptr, 3), nullptr);
}
