// Property sheets headless, with three template pages: the order of the pages' notices for page
// changes, Apply, OK and Cancel; Apply enabled only by a change; a page that refuses to be left;
// pages made when first shown; keys through PSM_ISDIALOGMESSAGE; the modal loop's result; page
// records, callbacks and the sheet's own template. The tab control alone: items, item height,
// the display area, keys and rows.

#include "platform/comctl/tests/ComCtlFixture.h"

#include "platform/gdi/EditControl.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"

#include <string>

using comctl_test::g_parent;

namespace {

// Drives property sheets and a bare tab control by window messages and injected input, and
// compares what the pages were told with expected lists. The pages share PageProc, which writes
// each notice into g_log and answers with the refusals and apply results a test has stored there
// beforehand. The fixture opens a modeless sheet and empties the message queue after each injected
// click or key, so the log can be read straight afterwards. The modal test instead posts its
// button presses from a dialog responder, because PropertySheetW returns there only once the sheet
// is done.
constexpr int kGeneral = 611, kColours = 612, kAdvanced = 613;

// One global record, since window procedures and callbacks are plain functions with no test object
// at hand. The arrays are indexed by the page number from the record's lParam, 0 to 2. Zero in the
// refusals and answers means consent, so a fresh log lets every step pass.
struct PageLog {
    std::vector<std::string> events; // "1:SETACTIVE", "0:APPLY1", …
    LRESULT refuseKill[3] = {};
    LRESULT applyAnswer[3] = {};
    LRESULT refuseCancel = 0;
    // Filled at WM_INITDIALOG, so a null entry proves that the page was not made yet. The handle
    // stays here after the window is destroyed, which lets a test ask IsWindow about it.
    HWND pages[3] = {};
    std::vector<std::pair<UINT, int>> callbacks; // page callbacks: message, page
    std::vector<UINT> sheetCallbacks;
    LPARAM extra = 0; // the caller's field after the record, as WM_INITDIALOG brought it
    HWND owner = nullptr;
    bool ownerEnabled = true; // the owner's state when a page last applied or reset
} g_log;

// A page record with a caller's field behind it. psp must stay first, because PageProc casts from
// the record's address back to this type.
struct BigPage {
    PROPSHEETPAGEW psp;
    LPARAM extra;
};

// A code without a name comes out as its number, so an unexpected notice shows up in the failed
// comparison and is not lost.
std::string Name(UINT code) {
    switch (code) {
    case PSN_SETACTIVE:
        return "SETACTIVE";
    case PSN_KILLACTIVE:
        return "KILLACTIVE";
    case PSN_APPLY:
        return "APPLY";
    case PSN_RESET:
        return "RESET";
    case PSN_QUERYCANCEL:
        return "QUERYCANCEL";
    case PSN_HELP:
        return "HELP";
    default:
        return std::to_string(int(code));
    }
}

// Dialog procedure of all three pages. Only WM_INITDIALOG brings the page record, so the page
// number is taken from it there and kept in DWLP_USER for the notices that follow.
INT_PTR PageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto* rec = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
        const int i = int(rec->lParam);
        SetWindowLongPtrW(h, DWLP_USER, i);
        // The size tells the two kinds of record apart; behind a plain PROPSHEETPAGEW there is no
        // extra to read.
        if (rec->dwSize == sizeof(BigPage)) g_log.extra = reinterpret_cast<const BigPage*>(rec)->extra;
        g_log.pages[i] = h;
        g_log.events.push_back(std::to_string(i) + ":INIT");
        return 1;
    }
    // The page names itself in PSM_CHANGED because the sheet keeps changes page by page;
    // PSM_UNCHANGED from one page must not clear another's.
    case WM_COMMAND:
        // A change on the page: the sheet may apply.
        if (HIWORD(wp) == BN_CLICKED || HIWORD(wp) == EN_CHANGE)
            SendMessageW(GetParent(h), PSM_CHANGED, WPARAM(h), 0);
        return 1;
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
        const int i = int(GetWindowLongPtrW(h, DWLP_USER));
        std::string e = std::to_string(i) + ":" + Name(n->hdr.code);
        // The lParam tells how the sheet was used: OK gives APPLY1 and Apply gives APPLY0, the
        // close box RESET1 and Cancel or Escape RESET0.
        if (n->hdr.code == PSN_APPLY || n->hdr.code == PSN_RESET) {
            e += std::to_string(n->lParam);
            // Sampled here because the owner is enabled again by the time PropertySheetW has
            // returned.
            if (g_log.owner) g_log.ownerEnabled = IsWindowEnabled(g_log.owner);
        }
        g_log.events.push_back(e);
        LRESULT r = 0;
        if (n->hdr.code == PSN_KILLACTIVE) r = g_log.refuseKill[i];
        if (n->hdr.code == PSN_APPLY) r = g_log.applyAnswer[i];
        if (n->hdr.code == PSN_QUERYCANCEL) r = g_log.refuseCancel;
        // The return value of a dialog procedure only says that the message was handled; the
        // answer itself goes through DWLP_MSGRESULT. It is written for each notice, zero included,
        // so an earlier refusal does not linger.
        SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
        return 1;
    }
    default:
        return 0;
    }
}

// The result counts for PSPCB_CREATE, where 0 would keep the page from being made.
UINT PageCallback(HWND, UINT msg, PROPSHEETPAGEW* page) {
    g_log.callbacks.emplace_back(msg, int(page->lParam));
    return 1;
}

// At PSCB_PRECREATE lp points to the dialog template in memory, which can still be altered. In the
// extended header the version and signature fill DWORD 0, the help id DWORD 1 and the extended
// style DWORD 2, so the style is DWORD 3.
int SheetCallback(HWND, UINT msg, LPARAM lp) {
    g_log.sheetCallbacks.push_back(msg);
    if (msg == PSCB_PRECREATE) {
        // The extended header's style word: no system menu, as a caller may ask.
        reinterpret_cast<DWORD*>(lp)[3] &= ~WS_SYSMENU;
    }
    return 0;
}

// Without PSP_USECALLBACK in flags the callback pointer is ignored, so the tests that pass 0 log
// no page callbacks.
PROPSHEETPAGEW Page(int i, DWORD flags = PSP_USECALLBACK) {
    PROPSHEETPAGEW p;
    p.dwFlags = flags;
    // The template ids must stay consecutive: page 2 takes 611 + 2 = 613.
    p.pszTemplate = MAKEINTRESOURCEW(kGeneral + i);
    p.pfnDlgProc = &PageProc;
    p.lParam = i;
    p.pfnCallback = &PageCallback;
    return p;
}

// The swap leaves g_log.events empty, so the next list holds only later events. Called with its
// result unused, it drops the notices of a step that is not under test.
std::vector<std::string> Take() {
    std::vector<std::string> e;
    e.swap(g_log.events);
    return e;
}

using Events = std::vector<std::string>;

class PropertySheet : public comctl_test::Headless {
public:
    void SetUp() override {
        Headless::SetUp();
        g_log = PageLog{};
    }
    // The sheet is destroyed before the log is reset, because releasing its pages still calls
    // PageCallback, which writes to the log. The responder is cleared too, as the modal test's
    // lambda refers to that test's locals.
    void TearDown() override {
        if (sheet_ && IsWindow(sheet_)) DestroyWindow(sheet_);
        Drain();
        user::SetDialogResponder(nullptr);
        g_log = PageLog{};
        Headless::TearDown();
    }
    // A modeless sheet of the three pages.
    void Open(DWORD flags = 0, UINT start = 0) {
        // The sheet takes over these handles: destroying it releases the pages, so the fixture
        // never destroys them itself.
        for (int i = 0; i < 3; ++i) {
            PROPSHEETPAGEW p = Page(i);
            hpages_[i] = CreatePropertySheetPageW(&p);
            ASSERT_NE(hpages_[i], nullptr);
        }
        PROPSHEETHEADERW h;
        h.dwFlags = PSH_MODELESS | PSH_USECALLBACK | flags;
        h.hwndParent = parent_;
        h.pszCaption = u"Options";
        h.nPages = 3;
        h.nStartPage = start;
        h.phpage = hpages_;
        h.pfnCallback = &SheetCallback;
        // With PSH_MODELESS the call returns at once with the sheet's window, hence the cast; a
        // modal sheet returns its result here.
        sheet_ = reinterpret_cast<HWND>(PropertySheetW(&h));
        // A failed ASSERT leaves only this helper and not the calling test, which then runs on
        // with whatever sheet_ holds.
        ASSERT_NE(sheet_, nullptr);
        Pump();
    }
    // The application's loop of a modeless sheet.
    void Pump() {
        MSG m;
        // The sheet sees each message first. When it answers nonzero the message is used up, and
        // dispatching it as well would handle it twice. The window is checked anew in each round,
        // since a dispatched message may destroy it.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (sheet_ && IsWindow(sheet_) &&
                SendMessageW(sheet_, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&m)))
                continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Input is injected in screen coordinates, so the client point is converted first. The move
    // must come before the press, which carries no position of its own.
    void ClickAt(HWND h, POINT client) {
        ClientToScreen(h, &client);
        headless_->InjectMouseMove(client);
        headless_->InjectButton(win::MouseButton::Left, true);
        headless_->InjectButton(win::MouseButton::Left, false);
        Pump();
    }
    // Asks the control where the tab is and clicks its middle: a tab from 60 to 120 across is
    // clicked at x = 90.
    void ClickTab(int i) {
        RECT r;
        ASSERT_TRUE(SendMessageW(Tab(), TCM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r)));
        ClickAt(Tab(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // Goes through the mouse instead of BM_CLICK, so a disabled button is met as a user would meet
    // it.
    void ClickButton(int id) {
        HWND b = GetDlgItem(sheet_, id);
        ASSERT_NE(b, nullptr);
        RECT r;
        GetClientRect(b, &r);
        ClickAt(b, POINT{r.right / 2, r.bottom / 2});
    }
    // text is the character that the key press yields; keys such as Tab or the arrows pass none.
    void Press(UINT vk, char32_t text = 0) {
        headless_->InjectKey(vk, true, text);
        headless_->InjectKey(vk, false);
        Pump();
    }
    // The modifiers are held around the key and let go before the pump, so the next Press starts
    // with none held.
    void Chord(std::initializer_list<UINT> mods, UINT vk) {
        for (UINT m : mods)
            headless_->InjectKey(m, true);
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        for (UINT m : mods)
            headless_->InjectKey(m, false);
        Pump();
    }
    HWND Tab() { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0)); }
    int Cur() { return int(SendMessageW(Tab(), TCM_GETCURSEL, 0, 0)); }
    // Null once the sheet is done, which the tests use as the sign that OK or Cancel went through.
    HWND Current() { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)); }
    bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet_, ID_APPLY_NOW)); }

    // Kept after Open so that a test can name a page by its handle, as the PSM_SETCURSEL step
    // does.
    HPROPSHEETPAGE hpages_[3] = {};
    HWND sheet_ = nullptr;
};

// All steps share one sheet, so their order matters: pages 0 and 1 exist when Apply is tested,
// page 2 only from the accepted PSM_SETCURSEL on, and thus the last OK reaches three pages.
TEST_F(PropertySheet, NoticesComeInThePlatformsOrderForPageChangesApplyAndOk) {
    Open();
    EXPECT_EQ(g_log.sheetCallbacks, (std::vector<UINT>{PSCB_PRECREATE, PSCB_INITIALIZED}));
    EXPECT_FALSE(GetWindowLongW(sheet_, GWL_STYLE) & WS_SYSMENU) << "the pre-create callback's style";
    // Only the start page is made.
    EXPECT_EQ(Take(), (Events{"0:INIT", "0:SETACTIVE"}));
    EXPECT_EQ(g_log.pages[1], nullptr);
    EXPECT_EQ(Current(), g_log.pages[0]);
    EXPECT_EQ(GetParent(g_log.pages[0]), sheet_);
    // Sibling order is also the Tab key's order in a dialog, so this decides where the page's
    // controls come in it.
    EXPECT_EQ(GetWindow(Tab(), GW_HWNDNEXT), g_log.pages[0]) << "the page follows the tab control";
    EXPECT_TRUE(GetWindowLongW(g_log.pages[0], GWL_STYLE) & WS_CHILD);
    EXPECT_FALSE(GetWindowLongW(g_log.pages[0], GWL_STYLE) & WS_CAPTION);
    // Tabs from the templates' captions; Help hidden without PSH_HASHELP.
    WideChar text[32]{};
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(Tab(), TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(text), u"Advanced");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet_, IDHELP)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(sheet_, ID_APPLY_NOW)));
    // The page fills the tab's display area, which holds the largest template.
    RECT area, page, advanced{0, 0, 200, 120};
    GetWindowRect(Tab(), &area);
    // The rectangle goes in and comes out in screen coordinates, so it can be compared directly
    // with the page's window rectangle.
    SendMessageW(Tab(), TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
    GetWindowRect(g_log.pages[0], &page);
    EXPECT_EQ(page.left, area.left);
    EXPECT_EQ(page.top, area.top);
    // Turns dialog units into pixels in place. As the rectangle starts at 0, 0, its right and
    // bottom become the width and height of a template of 200 by 120 units.
    MapDialogRect(sheet_, &advanced);
    EXPECT_EQ(page.right - page.left, advanced.right);
    EXPECT_EQ(page.bottom - page.top, advanced.bottom);

    ClickTab(1);
    // The old page is asked before the new one is made. INIT appears only on the first visit;
    // later visits log SETACTIVE alone.
    EXPECT_EQ(Take(), (Events{"0:KILLACTIVE", "1:INIT", "1:SETACTIVE"}));
    EXPECT_EQ(Cur(), 1);
    EXPECT_EQ(Current(), g_log.pages[1]);
    EXPECT_TRUE(IsWindowVisible(g_log.pages[1]));
    EXPECT_FALSE(IsWindowVisible(g_log.pages[0]));

    // Apply: disabled until a page reports a change; pressing it while disabled does nothing.
    EXPECT_FALSE(ApplyEnabled());
    ClickButton(ID_APPLY_NOW);
    SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);
    EXPECT_EQ(Take(), Events{});
    SendMessageW(sheet_, PSM_CHANGED, WPARAM(g_log.pages[1]), 0);
    EXPECT_TRUE(ApplyEnabled());
    ClickButton(ID_APPLY_NOW);
    // The current page is asked first, then the pages made are applied in page order, 0 before 1
    // although 1 is current. Page 2 was never made and hears nothing. SETACTIVE closes the round
    // because the sheet stays open.
    EXPECT_EQ(Take(), (Events{"1:KILLACTIVE", "0:APPLY0", "1:APPLY0", "1:SETACTIVE"}));
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_NE(GetFocus(), GetDlgItem(sheet_, ID_APPLY_NOW)) << "the focus left the disabled button";
    // PSM_UNCHANGED disables Apply once no page has a change left.
    SendMessageW(sheet_, PSM_CHANGED, WPARAM(g_log.pages[0]), 0);
    SendMessageW(sheet_, PSM_CHANGED, WPARAM(g_log.pages[1]), 0);
    SendMessageW(sheet_, PSM_UNCHANGED, WPARAM(g_log.pages[0]), 0);
    EXPECT_TRUE(ApplyEnabled());
    SendMessageW(sheet_, PSM_UNCHANGED, WPARAM(g_log.pages[1]), 0);
    EXPECT_FALSE(ApplyEnabled());

    // A page that refuses to be left keeps the selection, by click and by message.
    g_log.refuseKill[1] = 1;
    ClickTab(2);
    EXPECT_EQ(SendMessageW(sheet_, PSM_SETCURSEL, 2, 0), 0);
    // Two attempts give two questions and nothing more: the refusal comes before page 2 would be
    // made.
    EXPECT_EQ(Take(), (Events{"1:KILLACTIVE", "1:KILLACTIVE"}));
    EXPECT_EQ(Cur(), 1);
    EXPECT_EQ(Current(), g_log.pages[1]);
    EXPECT_EQ(g_log.pages[2], nullptr);
    g_log.refuseKill[1] = 0;
    // The handle in lParam wins over the index in wParam: index 0 is passed, yet page 2 is shown.
    EXPECT_EQ(SendMessageW(sheet_, PSM_SETCURSEL, 0, reinterpret_cast<LPARAM>(hpages_[2])), 1);
    EXPECT_EQ(Take(), (Events{"1:KILLACTIVE", "2:INIT", "2:SETACTIVE"}));
    EXPECT_EQ(Cur(), 2);

    // PSNRET_INVALID: that page comes forward and the sheet stays; NOCHANGEPAGE keeps the page.
    g_log.applyAnswer[0] = PSNRET_INVALID;
    ClickButton(IDOK);
    // The first invalid answer ends the round, so pages 1 and 2 are not applied, and page 0 gets
    // SETACTIVE as it comes forward.
    EXPECT_EQ(Take(), (Events{"2:KILLACTIVE", "0:APPLY1", "0:SETACTIVE"}));
    EXPECT_EQ(Current(), g_log.pages[0]);
    g_log.applyAnswer[0] = PSNRET_NOERROR;
    g_log.applyAnswer[1] = PSNRET_INVALID_NOCHANGEPAGE;
    EXPECT_EQ(SendMessageW(sheet_, PSM_APPLY, 0, 0), 0);
    // The round ends at page 1, so page 2 hears nothing, and no SETACTIVE follows because page 0
    // never gave up its place. PSM_APPLY brings lParam 0, as the Apply button does.
    EXPECT_EQ(Take(), (Events{"0:KILLACTIVE", "0:APPLY0", "1:APPLY0"}));
    EXPECT_EQ(Current(), g_log.pages[0]);
    g_log.applyAnswer[1] = PSNRET_NOERROR;

    // OK: every page made is applied with lParam 1, then the sheet is done.
    ClickButton(IDOK);
    EXPECT_EQ(Take(), (Events{"0:KILLACTIVE", "0:APPLY1", "1:APPLY1", "2:APPLY1"}));
    EXPECT_EQ(Current(), nullptr);
    EXPECT_FALSE(IsWindowVisible(sheet_));
    // Destroying it releases every page once.
    g_log.callbacks.clear();
    DestroyWindow(sheet_);
    EXPECT_EQ(g_log.callbacks, (std::vector<std::pair<UINT, int>>{
                                   {PSPCB_RELEASE, 0}, {PSPCB_RELEASE, 1}, {PSPCB_RELEASE, 2}}));
    EXPECT_FALSE(IsWindow(g_log.pages[0]));
}

TEST_F(PropertySheet, CancelAsksTheCurrentPageThenResetsEveryPageMade) {
    // reset is the lParam digit expected at the end of the RESET events.
    struct Case {
        const char* how;
        std::function<void(PropertySheet&)> cancel;
        const char* reset;
    } cases[] = {
        {"button", [](PropertySheet& t) { t.ClickButton(IDCANCEL); }, "0"},
        {"escape", [](PropertySheet& t) { t.Press(VK_ESCAPE); }, "0"},
        {"close box", [](PropertySheet& t) { SendMessageW(t.sheet_, WM_CLOSE, 0, 0); }, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        g_log = PageLog{};
        // Starting on page 2 and moving to page 0 leaves page 1 unmade, so the lists below also
        // prove that an unmade page is not reset.
        Open(0, 2);
        EXPECT_EQ(Take(), (Events{"2:INIT", "2:SETACTIVE"}));
        ClickTab(0);
        Take();
        g_log.refuseCancel = 1;
        c.cancel(*this);
        EXPECT_EQ(Take(), (Events{"0:QUERYCANCEL"}));
        EXPECT_EQ(Current(), g_log.pages[0]) << "refused: the sheet stays";
        g_log.refuseCancel = 0;
        c.cancel(*this);
        EXPECT_EQ(Take(), (Events{"0:QUERYCANCEL", std::string("0:RESET") + c.reset,
                                  std::string("2:RESET") + c.reset}));
        EXPECT_EQ(Current(), nullptr);
        // A modeless sheet that is done still has its window, and destroying it is left to the
        // caller. The handle is cleared so that Pump and TearDown do not use it.
        DestroyWindow(sheet_);
        sheet_ = nullptr;
    }
}

TEST_F(PropertySheet, KeysReachThePagesThroughTheSheetsDialogMessage) {
    Open();
    Take();
    HWND name = GetDlgItem(g_log.pages[0], 2001), loud = GetDlgItem(g_log.pages[0], 2002);
    EXPECT_EQ(GetFocus(), name) << "the first control of the page";
    Press('A', U'a');
    Press('B', U'b');
    EXPECT_EQ(TextOf(name), u"ab");
    // The edit sends EN_CHANGE to its page, and PageProc passes it on as PSM_CHANGED.
    EXPECT_TRUE(ApplyEnabled()) << "the page's change notice";
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), loud);
    Press(VK_SPACE, U' ');
    EXPECT_EQ(SendMessageW(loud, BM_GETCHECK, 0, 0), BST_CHECKED);
    // A mnemonic of the page: the label passes the focus to its edit.
    headless_->InjectKey(VK_MENU, true);
    // Injected by hand, as Chord passes no character with its key.
    headless_->InjectKey('N', true, U'n');
    headless_->InjectKey('N', false);
    headless_->InjectKey(VK_MENU, false);
    Pump();
    EXPECT_EQ(GetFocus(), name);
    // Ctrl+Tab and Ctrl+Shift+Tab change the page with the page's notices; Ctrl+Page Up wraps.
    Chord({VK_CONTROL}, VK_TAB);
    EXPECT_EQ(Take(), (Events{"0:KILLACTIVE", "1:INIT", "1:SETACTIVE"}));
    EXPECT_EQ(Cur(), 1);
    Chord({VK_CONTROL, VK_SHIFT}, VK_TAB);
    EXPECT_EQ(Take(), (Events{"1:KILLACTIVE", "0:SETACTIVE"}));
    Chord({VK_CONTROL}, VK_PRIOR);
    EXPECT_EQ(Take(), (Events{"0:KILLACTIVE", "2:INIT", "2:SETACTIVE"}));
    EXPECT_EQ(Cur(), 2);
    // With the focus on the tab control the arrows change the page too.
    SetFocus(Tab());
    // Left from page 2 gives page 1, which exists since the first Ctrl+Tab, so no INIT is logged.
    Press(VK_LEFT);
    EXPECT_EQ(Take(), (Events{"2:KILLACTIVE", "1:SETACTIVE"}));
    // Return on a page's edit is OK.
    SetFocus(GetDlgItem(g_log.pages[1], 2011));
    Press(VK_RETURN, U'\r');
    // All three pages were visited above, so all three are applied.
    EXPECT_EQ(Take(), (Events{"1:KILLACTIVE", "0:APPLY1", "1:APPLY1", "2:APPLY1"}));
    EXPECT_EQ(Current(), nullptr);
}

TEST_F(PropertySheet, AModalSheetReturnsWhetherAnythingWasApplied) {
    struct Case {
        const char* what;
        std::vector<WPARAM> buttons; // pressed once the sheet runs
        INT_PTR result;
    } cases[] = {
        {"OK", {PSBTN_OK}, 1},
        {"Cancel", {PSBTN_CANCEL}, 0},
        {"Apply then Cancel", {PSBTN_APPLYNOW, PSBTN_CANCEL}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log = PageLog{};
        g_log.owner = parent_;
        // PropertySheetW blocks in its own loop, so the input has to come from inside it. The
        // messages are posted, not sent, and the loop takes them in order. The change goes first,
        // because a press of Apply does nothing while the button is disabled.
        user::SetDialogResponder([&](HWND dlg) {
            if (!GetDlgItem(dlg, ID_PSTABCONTROL)) return; // a page
            PostMessageW(dlg, PSM_CHANGED, WPARAM(g_log.pages[0]), 0);
            for (WPARAM b : c.buttons)
                PostMessageW(dlg, PSM_PRESSBUTTON, b, 0);
        });
        PROPSHEETPAGEW pages[3] = {Page(0, 0), Page(1, 0), Page(2, 0)};
        PROPSHEETHEADERW h;
        // With this flag the sheet makes its pages from the array of records, so there are no
        // handles to create here.
        h.dwFlags = PSH_PROPSHEETPAGE;
        h.hwndParent = parent_;
        h.pszCaption = u"Options";
        h.nPages = 3;
        h.ppsp = pages;
        EXPECT_EQ(PropertySheetW(&h), c.result);
        user::SetDialogResponder(nullptr);
        EXPECT_TRUE(IsWindowEnabled(parent_));
        EXPECT_FALSE(IsWindow(g_log.pages[0]));
        // The fresh log starts with true, so false proves that a page was notified while the owner
        // was disabled.
        EXPECT_FALSE(g_log.ownerEnabled) << "the owner is disabled while the sheet runs";
    }
}

TEST_F(PropertySheet, PagesRecordsCallbacksAndTheSheetsButtons) {
    // Bad records and templates give no page.
    PROPSHEETPAGEW small = Page(0);
    small.dwSize = sizeof(PROPSHEETPAGEW) - 4;
    PROPSHEETPAGEW missing = Page(0);
    missing.pszTemplate = MAKEINTRESOURCEW(999);
    // (A template given by address alone is read to its end marks: cut ones are the reader's tests.)
    PROPSHEETPAGEW unaligned = Page(0, PSP_DLGINDIRECT);
    const std::uint32_t words[8] = {};
    // An array of 32-bit words starts on a four-byte boundary, so two bytes further is surely
    // misaligned for a dialog template.
    unaligned.pResource = reinterpret_cast<const std::uint8_t*>(words) + 2;
    const PROPSHEETPAGEW* bads[] = {nullptr, &small, &missing, &unaligned};
    for (const PROPSHEETPAGEW* bad : bads)
        EXPECT_EQ(CreatePropertySheetPageW(bad), nullptr);
    EXPECT_FALSE(DestroyPropertySheetPage(nullptr));

    // A page alone: ADDREF, the parent's count, RELEASE.
    UINT refs = 0;
    PROPSHEETPAGEW counted = Page(1, PSP_USECALLBACK | PSP_USEREFPARENT | PSP_USETITLE | PSP_USEHICON);
    // The count follows the page's life: 1 as soon as the page is created, 0 again after the sheet
    // has removed it. refs must outlive the page.
    counted.pcRefParent = &refs;
    counted.pszTitle = u"Farben";
    ICONINFO ii;
    ii.hbmColor = CreateBitmap(16, 16, 1, 32, nullptr);
    counted.hIcon = CreateIconIndirect(&ii);
    ASSERT_NE(counted.hIcon, nullptr);
    HPROPSHEETPAGE alone = CreatePropertySheetPageW(&counted);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(refs, 1u);
    EXPECT_EQ(g_log.callbacks, (std::vector<std::pair<UINT, int>>{{PSPCB_ADDREF, 1}}));

    // Records in an array step by their own size, with the caller's fields after them.
    BigPage big[2];
    for (int i = 0; i < 2; ++i) {
        big[i].psp = Page(i, 0);
        // This size is the step from one record to the next; with the plain size the second record
        // would be looked for where the first one's extra lies.
        big[i].psp.dwSize = sizeof(BigPage);
        // Page 1 is the start page, so 40 + 1 = 41 is the value that must reach the log.
        big[i].extra = 40 + i;
    }
    PROPSHEETHEADERW h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_HASHELP | PSH_PROPTITLE;
    h.hwndParent = parent_;
    h.pszCaption = u"Player";
    h.nPages = 2;
    h.nStartPage = 1;
    h.ppsp = &big[0].psp;
    sheet_ = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_NE(sheet_, nullptr);
    EXPECT_EQ(g_log.extra, 41);
    EXPECT_EQ(Take(), (Events{"1:INIT", "1:SETACTIVE"}));
    EXPECT_EQ(TextOf(sheet_), u"Player Properties");
    // wParam 0 sets the title as given, without the addition that PSH_PROPTITLE made to the
    // caption.
    SendMessageW(sheet_, PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(u"Other"));
    EXPECT_EQ(TextOf(sheet_), u"Other");
    // No Apply; Help shown and sent to the current page; the buttons close up to the right.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet_, ID_APPLY_NOW)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(sheet_, IDHELP)));
    RECT cancel, help;
    GetWindowRect(GetDlgItem(sheet_, IDCANCEL), &cancel);
    GetWindowRect(GetDlgItem(sheet_, IDHELP), &help);
    EXPECT_GT(help.left, cancel.right);
    SendMessageW(sheet_, PSM_CHANGED, WPARAM(g_log.pages[1]), 0);
    EXPECT_FALSE(ApplyEnabled());
    ClickButton(IDHELP);
    EXPECT_EQ(Take(), (Events{"1:HELP"}));

    // Added and removed pages; removing the current one shows the next.
    EXPECT_EQ(SendMessageW(sheet_, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(alone)), 1);
    EXPECT_EQ(SendMessageW(sheet_, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(alone)), 0) << "held already";
    EXPECT_FALSE(DestroyPropertySheetPage(alone)) << "the sheet holds it";
    EXPECT_EQ(SendMessageW(Tab(), TCM_GETITEMCOUNT, 0, 0), 3);
    // The sheet holds pages 0, 1 and the added one at index 2. Removing index 1 moves the added
    // page to that index and shows it.
    EXPECT_EQ(SendMessageW(sheet_, PSM_REMOVEPAGE, 1, 0), 1);
    // The added page was built with number 1 as well, so these events are its own and not those of
    // the page just removed.
    EXPECT_EQ(Take(), (Events{"1:INIT", "1:SETACTIVE"})) << "the added page, made as it is shown";
    EXPECT_EQ(SendMessageW(Tab(), TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(Cur(), 1);
    WideChar text[32]{};
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    SendMessageW(Tab(), TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    // PSP_USETITLE puts the record's title on the tab in place of the template's caption.
    EXPECT_EQ(std::u16string(text), u"Farben");
    // Its icon is the tab's image.
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(Tab(), TCM_GETIMAGELIST, 0, 0));
    // Only the added page has an icon, so the list holds one image and the tab refers to index 0.
    EXPECT_EQ(ImageList_GetImageCount(images), 1);
    EXPECT_EQ(item.iImage, 0);
    DestroyIcon(counted.hIcon);
    DeleteObject(ii.hbmColor);
    g_log.callbacks.clear();
    // Again the handle decides and not the index 0. The page is released once, its parent count
    // drops, and page 0 takes its place.
    EXPECT_EQ(SendMessageW(sheet_, PSM_REMOVEPAGE, 0, reinterpret_cast<LPARAM>(alone)), 1);
    EXPECT_EQ(g_log.callbacks, (std::vector<std::pair<UINT, int>>{{PSPCB_RELEASE, 1}}));
    EXPECT_EQ(refs, 0u);
    EXPECT_EQ(Cur(), 0);
}

// --- The tab control alone ---

class TabControl : public comctl_test::Headless {};

TEST_F(TabControl, ItemsHeightsDisplayAreaKeysAndRows) {
    HWND tab = Child(WC_TABCONTROLW, WS_TABSTOP, 10, 10, 300, 200);
    const char16_t* names[] = {u"One", u"Two", u"Three"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW it;
        it.mask = TCIF_TEXT | TCIF_PARAM;
        it.pszText = const_cast<LPWSTR>(names[i]);
        it.lParam = 100 + i;
        // The third tab is inserted at 99, past the end; it is appended, and the returned index is
        // the real one, 2.
        EXPECT_EQ(Send(tab, TCM_INSERTITEMW, WPARAM(i == 2 ? 99 : i), reinterpret_cast<LPARAM>(&it)), i);
    }
    EXPECT_EQ(Send(tab, TCM_GETCURSEL), 0) << "the first tab inserted is selected";
    TCITEMW back;
    back.mask = TCIF_PARAM;
    EXPECT_TRUE(Send(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(back.lParam, 102);
    EXPECT_FALSE(Send(tab, TCM_GETITEMW, 3, reinterpret_cast<LPARAM>(&back)));

    // The item height: set, returned, and the display area below the tabs follows.
    RECT r0, r1;
    Send(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
    Send(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    EXPECT_EQ(r1.left, r0.right);
    // The answer is the old size, so its high word must match the height measured just before. r0
    // is read again afterwards for the new height.
    EXPECT_EQ(HIWORD(Send(tab, TCM_SETITEMSIZE, 0, MAKELPARAM(0, 30))), r0.bottom - r0.top);
    Send(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
    EXPECT_EQ(r0.bottom - r0.top, 30);
    RECT area{0, 0, 300, 200};
    Send(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
    EXPECT_GE(area.top, r0.bottom);
    RECT again = area;
    // wParam 1 goes the other way, from the display area to the window rectangle, so the original
    // 0 and 300 come back.
    Send(tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&again));
    EXPECT_EQ(again.top, 0);
    EXPECT_EQ(again.right, 300);
    // The display area lets the mouse through; tabs take it.
    POINT inside{150, 150}, onTab{(r0.left + r0.right) / 2, 10};
    ClientToScreen(tab, &inside);
    ClientToScreen(tab, &onTab);
    EXPECT_EQ(Send(tab, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTTRANSPARENT);
    EXPECT_EQ(Send(tab, WM_NCHITTEST, 0, MAKELPARAM(onTab.x, onTab.y)), HTCLIENT);
    TCHITTESTINFO hit;
    hit.pt = {(r1.left + r1.right) / 2, (r1.top + r1.bottom) / 2};
    EXPECT_EQ(Send(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, TCHT_ONITEM);

    // Keys ask, select and tell; TCM_SETCURSEL tells no one.
    SetFocus(tab);
    g_parent.notices.clear();
    Send(tab, WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(g_parent.notices, (std::vector<UINT>{TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}));
    EXPECT_EQ(Send(tab, TCM_GETCURSEL), 1);
    g_parent.notices.clear();
    // The old selection is returned, here 1 from the key above. Index 5 is out of range and gives
    // -1; tab 2 stays selected for the row steps below.
    EXPECT_EQ(Send(tab, TCM_SETCURSEL, 2), 1);
    EXPECT_EQ(Send(tab, TCM_SETCURSEL, 5), -1);
    EXPECT_TRUE(g_parent.notices.empty());

    // Hidden, it still answers; narrow and multi-line it wraps, the selected row at the bottom.
    ShowWindow(tab, SW_HIDE);
    EXPECT_EQ(Send(tab, TCM_GETITEMCOUNT), 3);
    SetWindowLongW(tab, GWL_STYLE, GetWindowLongW(tab, GWL_STYLE) | TCS_MULTILINE);
    // Just wide enough for the first two tabs with 6 pixels to spare, so the third has to wrap
    // into a second row.
    SetWindowPos(tab, nullptr, 0, 0, r1.right - r0.left + 6, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(Send(tab, TCM_GETROWCOUNT), 2);
    RECT sel, first;
    Send(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sel));
    Send(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_GT(sel.top, first.top);
    // Selecting tab 0 brings its row to the bottom, so the row of tab 2 now lies above it and the
    // comparison turns round.
    Send(tab, TCM_SETCURSEL, 0);
    Send(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sel));
    Send(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_LT(sel.top, first.top);
    EXPECT_TRUE(Send(tab, TCM_DELETEITEM, 0));
    // Deleting the selected tab leaves none selected; the next one does not take over.
    EXPECT_EQ(Send(tab, TCM_GETCURSEL), -1);
}

} // namespace
