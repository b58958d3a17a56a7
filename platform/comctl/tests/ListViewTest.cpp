// The report list view and the header headless: inserts, stable sorts whose comparisons read the
// rows in place, deletes with item data; one LVN_ITEMCHANGED per changed item for clicks, Ctrl and
// Shift selections and LVM_SETITEMSTATE; label edits accepted, refused and cancelled; callback
// texts drawn as literal ones are; owner-drawn rows and header items; header clicks and divider
// drags; scrolling through the window's scroll bar state.

#include "platform/comctl/tests/ComCtlFixture.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/SysColors.h"
#include "platform/user/WinDialogs.h"
#include "platform/win/ControlMessages.h"
#include "platform/win/WinScroll.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

// Drives a report list view, and the header inside it, by messages and injected input, then checks
// what its parent was told and which pixels were drawn. The parent's window procedure writes each
// notification into g_lv and takes its answers from the same record, so a test sets the answers
// first, acts, and then reads the log. The fixture gives each test a fresh log and parent; the
// test then calls Make, AddColumn and Add in that order. Injected input is pending until Drain has
// run. Sort callbacks have no fixture at hand and reach the list through g_sortList.
constexpr int kListId = 21;

// One state change of a row, as LVN_ITEMCHANGED reported it. Selection and focus that change
// together arrive in a single record.
struct Changed {
    int item;
    UINT oldState, newState;
};

// Holds both directions of the talk with the parent: what the controls reported, and the answers
// the parent gives back. The default answers accept edits and refuse nothing, so a test sets only
// those it cares about.
struct LvLog {
    std::vector<Changed> changed;
    std::vector<UINT> codes; // every WM_NOTIFY code in order
    // These copies keep the sender's pitem pointer, which must not be followed once the
    // notification has returned. Read the item from headerItems at the same index instead.
    std::vector<NMHEADERW> headerNotes;
    std::vector<HDITEMW> headerItems; // pitem copies of headerNotes (mask 0 when none)
    std::vector<DRAWITEMSTRUCT> draws;
    std::vector<std::pair<int, int>> dispAsked; // item, sub-item
    std::map<std::pair<int, int>, std::u16string> dispTexts;
    std::u16string endText;
    bool endCancelled = false;
    // Nonzero acceptEdit takes the new label, while nonzero refuseBegin or refuseBeginTrack stops
    // the edit or the divider drag before it starts.
    LRESULT acceptEdit = 1, refuseBegin = 0, refuseBeginTrack = 0;
    // -1 matches no row, so by default every change goes through.
    int refuseChangingItem = -1;
    // Zero leaves the row height the control proposed.
    int measureHeight = 0;
    int columnClicked = -1;
    std::function<LRESULT(NMLVCUSTOMDRAW&)> customDraw;
    int dispImage = I_IMAGENONE;
} g_lv;

// Notifications are sent, not posted, so the value returned here is the answer the control acts on
// at once. Codes not handled in the inner switch fall through to the header range check below it.
LRESULT LvParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (mis->CtlType == ODT_LISTVIEW && g_lv.measureHeight) mis->itemHeight = UINT(g_lv.measureHeight);
        return 1;
    }
    case WM_DRAWITEM:
        g_lv.draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        return 1;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        // Logged ahead of the switch, so codes also holds the notifications that return early
        // below.
        g_lv.codes.push_back(hdr->code);
        switch (hdr->code) {
        case LVN_ITEMCHANGING: {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(lp);
            // Returning 1 vetoes the change; the row must then keep its state and send no
            // LVN_ITEMCHANGED.
            return nm->iItem == g_lv.refuseChangingItem ? 1 : 0;
        }
        case LVN_ITEMCHANGED: {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(lp);
            // Changes without the state bit, such as a new text, are left out, so the count covers
            // selection and focus alone.
            if (nm->uChanged & LVIF_STATE)
                g_lv.changed.push_back(Changed{nm->iItem, nm->uOldState, nm->uNewState});
            return 0;
        }
        case LVN_GETDISPINFOW: {
            auto* di = reinterpret_cast<NMLVDISPINFOW*>(lp);
            g_lv.dispAsked.emplace_back(di->item.iItem, di->item.iSubItem);
            if (di->item.mask & LVIF_TEXT) {
                // Indexing the map creates an empty entry for a cell no test has filled, so such a
                // cell is answered with an empty text.
                const std::u16string& t = g_lv.dispTexts[{di->item.iItem, di->item.iSubItem}];
                // One place is kept for the terminator: with cchTextMax 64, at most 63 characters
                // are copied and the zero lands at index 63 or before.
                const std::size_t n = std::min(t.size(), std::size_t(di->item.cchTextMax - 1));
                std::copy_n(t.data(), n, di->item.pszText);
                di->item.pszText[n] = 0;
            }
            // Tested apart from the text because one request may ask for both.
            if (di->item.mask & LVIF_IMAGE) di->item.iImage = g_lv.dispImage;
            return 0;
        }
        case LVN_BEGINLABELEDITW:
            return g_lv.refuseBegin;
        case LVN_ENDLABELEDITW: {
            auto* di = reinterpret_cast<NMLVDISPINFOW*>(lp);
            // A null text means the edit was cancelled. The flag is needed because endText is
            // empty both for a cancelled edit and for one committed with no text.
            g_lv.endCancelled = di->item.pszText == nullptr;
            g_lv.endText = di->item.pszText ? std::u16string(di->item.pszText) : u"";
            return g_lv.acceptEdit;
        }
        case NM_CUSTOMDRAW:
            // A header reports its drawing with the same code but with another record, so only the
            // list's own notices may be cast to NMLVCUSTOMDRAW. A control with no callback set
            // draws by default.
            if (hdr->hwndFrom != GetDlgItem(h, kListId) || !g_lv.customDraw) return CDRF_DODEFAULT;
            return g_lv.customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lp));
        case LVN_COLUMNCLICK:
            g_lv.columnClicked = reinterpret_cast<NMLISTVIEW*>(lp)->iSubItem;
            return 0;
        default:
            break;
        }
        // Header codes are unsigned and count down from HDN_FIRST, so the later codes are the
        // smaller numbers. The test takes HDN_FIRST itself and the 99 values below it.
        if (hdr->code <= HDN_FIRST && hdr->code > HDN_FIRST - 100) {
            auto* nm = reinterpret_cast<NMHEADERW*>(lp);
            g_lv.headerNotes.push_back(*nm);
            // A notice without an item still adds an entry, which keeps the two vectors in step.
            g_lv.headerItems.push_back(nm->pitem ? *nm->pitem : HDITEMW{});
            if (hdr->code == HDN_BEGINTRACKW) return g_lv.refuseBeginTrack;
        }
        return 0;
    }
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

// The list sits at (10, 10) in a parent at the screen's (0, 0).
class ListView : public comctl_test::Headless {
public:
    using comctl_test::Headless::Key;
    void SetUp() override {
        Headless::SetUp();
        // The window class outlives a single test, and registering the same name again would fail,
        // so it is done once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = &LvParentProc;
            wc.lpszClassName = u"ZolvListViewParent";
            RegisterClassW(&wc);
            registered = true;
        }
        g_lv = LvLog{};
        // A popup without a frame at the screen's origin, so the parent's client coordinates equal
        // screen coordinates.
        top_ = CreateWindowExW(0, u"ZolvListViewParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(top_, nullptr);
    }
    void TearDown() override {
        // Destroying the parent takes the list with it. Whatever that sends or posts is drained
        // before the log is reset, so none of it reaches the next test. The reset also drops a
        // customDraw callback, which may refer to locals of the test body.
        DestroyWindow(top_);
        Drain();
        g_lv = LvLog{};
        Headless::TearDown();
    }
    // Replaces list_ without destroying the window it held, so a test that calls this twice
    // destroys the first list itself. The control's id travels in the menu argument, as it does
    // for any child window.
    HWND Make(DWORD style, DWORD ex = 0, int width = 300, int height = 200) {
        list_ =
            CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 10, 10, width,
                            height, top_, reinterpret_cast<HMENU>(INT_PTR(kListId)), nullptr, nullptr);
        EXPECT_NE(list_, nullptr);
        // List view extended styles are not window styles and can only be set by message once the
        // control exists. The mask equals the value, so no other bit is touched.
        if (ex) Send(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, LPARAM(ex));
        return list_;
    }
    // Appends: the header's current item count is the next free index, and the insert must return
    // that same index. It returns void because the ASSERT macros need that.
    void AddColumn(LPCWSTR text, int width) {
        LVCOLUMNW c;
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = const_cast<LPWSTR>(text);
        c.cx = width;
        const int n = int(Send(Header(), HDM_GETITEMCOUNT));
        ASSERT_EQ(Send(list_, LVM_INSERTCOLUMNW, WPARAM(n), reinterpret_cast<LPARAM>(&c)), n);
    }
    // The default position, 1 << 20, lies far past the last row, so the row is appended; 0 puts it
    // in front. The result is the index the row really got, which in a sorted list depends on its
    // text.
    int Add(LPCWSTR text, LPARAM data = 0, int at = 1 << 20) {
        LVITEMW it;
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = at;
        it.pszText = const_cast<LPWSTR>(text);
        it.lParam = data;
        return int(Send(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    }
    void SetSub(int item, int sub, LPCWSTR text) {
        LVITEMW it;
        it.iSubItem = sub;
        it.pszText = const_cast<LPWSTR>(text);
        ASSERT_TRUE(Send(list_, LVM_SETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&it)));
    }
    // Reads at most 63 characters and the terminator. The buffer starts as zeros, so a message
    // that writes nothing reads as an empty text. For a callback cell this makes the list ask the
    // parent.
    std::u16string Text(int item, int sub = 0) {
        WideChar buf[64]{};
        LVITEMW it;
        it.iSubItem = sub;
        it.pszText = buf;
        it.cchTextMax = 64;
        Send(list_, LVM_GETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    std::vector<std::u16string> Texts() {
        std::vector<std::u16string> out;
        for (int i = 0; i < int(Send(list_, LVM_GETITEMCOUNT)); ++i)
            out.push_back(Text(i));
        return out;
    }
    LPARAM Data(int item) {
        LVITEMW it;
        it.mask = LVIF_PARAM;
        it.iItem = item;
        Send(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        return it.lParam;
    }
    // Only the bits in mask change: state 0 with mask LVIS_SELECTED deselects. Item -1 addresses
    // all rows, and the cast through INT_PTR keeps it all ones in the wider WPARAM.
    void SetState(int item, UINT state, UINT mask) {
        LVITEMW it;
        it.state = state;
        it.stateMask = mask;
        ASSERT_TRUE(Send(list_, LVM_SETITEMSTATE, WPARAM(INT_PTR(item)), reinterpret_cast<LPARAM>(&it)));
    }
    std::set<int> Selected() {
        std::set<int> out;
        // The search looks after the index it is given, so it starts from -1 and each hit becomes
        // the next start. With rows 0 and 2 selected, i runs 0, 2, -1 and the loop ends.
        for (int i = -1; (i = int(Send(list_, LVM_GETNEXTITEM, WPARAM(INT_PTR(i)), LVNI_SELECTED))) >= 0;)
            out.insert(i);
        return out;
    }
    // -1 when no row has the focus.
    int Focused() { return int(Send(list_, LVM_GETNEXTITEM, WPARAM(INT_PTR(-1)), LVNI_FOCUSED)); }
    HWND Header() { return reinterpret_cast<HWND>(Send(list_, LVM_GETHEADER)); }
    RECT ItemRect(int i, int code = LVIR_BOUNDS) {
        // The message reads the wanted part of the row from rc.left and then overwrites the whole
        // rectangle with the answer.
        RECT rc{code, 0, 0, 0};
        EXPECT_TRUE(Send(list_, LVM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&rc)));
        return rc;
    }
    // A click at a point of the list's client area (or of another child's), with keys held.
    void ClickAt(HWND w, POINT client, std::vector<UINT> held = {}) {
        // Input is injected in screen coordinates. The point was passed by value, so converting it
        // here leaves the caller's copy alone.
        ClientToScreen(w, &client);
        for (UINT k : held)
            Key(k, true);
        headless_->InjectMouseMove(client);
        headless_->InjectButton(win::MouseButton::Left, true);
        headless_->InjectButton(win::MouseButton::Left, false);
        // The click has to be handled while the keys are still down; releasing them before this
        // would turn a Ctrl or Shift click into a plain one.
        Drain();
        for (UINT k : held)
            Key(k, false);
    }
    POINT RowPoint(int i) {
        // Aims inside the label, because a list without full row selection does not count the
        // space beside it as the row, and a check box or image would lie to its left.
        const RECT rc = ItemRect(i, LVIR_LABEL);
        return POINT{rc.left + 5, (rc.top + rc.bottom) / 2};
    }
    // Takes lowercase a to z only: the key code is computed from the letter, so u'c' gives 0x41 +
    // 2 = 0x43, the C key. The character itself goes with the key press, and the release carries
    // none.
    void Type(const std::u16string& text) {
        for (char16_t c : text) {
            headless_->InjectKey(0x41 + (c - u'a'), true, c);
            headless_->InjectKey(0x41 + (c - u'a'), false);
        }
        Drain();
    }

    HWND top_ = nullptr, list_ = nullptr;
};

// --- Inserts, sorts, deletes ----------------------------------------------------------------

HWND g_sortList = nullptr;
std::vector<std::u16string> g_before; // texts by row index before the sort
int g_moved = 0;                      // comparisons that saw a row away from its place
// Inserts the list accepted while a sort was running; the test wants none.
int g_insertedDuring = 0;

// Same reading as the fixture's Text, for callbacks that are plain functions. g_sortList must be
// set before a sort that uses it.
std::u16string RowText(int row) {
    WideChar buf[32]{};
    LVITEMW it;
    it.pszText = buf;
    it.cchTextMax = 32;
    SendMessageW(g_sortList, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&it));
    return buf;
}

// Compares rows by index (LVM_SORTITEMSEX), reading their texts as the sort runs.
int SortByNumber(LPARAM a, LPARAM b, LPARAM) {
    const std::u16string ta = RowText(int(a)), tb = RowText(int(b));
    // During the whole sort a and b are the row indices from before it. If the list moved rows
    // while comparing, row 0 of 10, 9, 100 could read 9 instead of 10, and this would count it.
    if (ta != g_before[std::size_t(a)] || tb != g_before[std::size_t(b)]) ++g_moved;
    LVITEMW it;
    it.mask = LVIF_TEXT;
    it.iItem = 0;
    it.pszText = const_cast<LPWSTR>(u"x");
    // Tries to change the list from inside its own sort. The insert has to fail with a negative
    // index, since a new row 0 would shift the indices still being compared.
    if (SendMessageW(g_sortList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)) >= 0) ++g_insertedDuring;
    // The texts are plain digits, so narrowing them character by character is exact. Comparing as
    // numbers gives 9, 10, 100, where comparing as text would give 10, 100, 9.
    const int na = std::stoi(std::string(ta.begin(), ta.end())),
              nb = std::stoi(std::string(tb.begin(), tb.end()));
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// Compares item data (LVM_SORTITEMS): each item's lParam points at its key.
int SortByText(LPARAM a, LPARAM b, LPARAM) {
    const auto* ka = reinterpret_cast<const std::u16string*>(a);
    const auto* kb = reinterpret_cast<const std::u16string*>(b);
    // Works on copies, since the keys belong to the test and are compared with the row texts
    // afterwards.
    std::u16string la = *ka, lb = *kb;
    for (auto* s : {&la, &lb})
        for (auto& c : *s)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return la.compare(lb);
}

// Compares only the first character as a digit: equal keys must keep their order.
int SortByFirstDigit(LPARAM a, LPARAM b, LPARAM) {
    // Only the sign matters: 2a against 1x gives 1, and 2a against 2b gives 0, which leaves their
    // order to the sort's stability.
    return RowText(int(a))[0] - RowText(int(b))[0];
}

TEST_F(ListView, InsertsSortsAndDeletesWithItemData) {
    Make(0);
    AddColumn(u"Name", 100);
    g_sortList = list_;
    struct Case {
        const char* what;
        std::vector<std::u16string> texts;
        PFNLVCOMPARE compare;
        // Chooses the message, and with it what the callback is given: row indices for
        // LVM_SORTITEMSEX, item data for LVM_SORTITEMS.
        bool byIndex;
        std::vector<std::u16string> sorted;
    };
    const Case cases[] = {
        {"numbers", {u"10", u"9", u"100"}, &SortByNumber, true, {u"9", u"10", u"100"}},
        {"text", {u"b", u"A", u"c"}, &SortByText, false, {u"A", u"b", u"c"}},
        {"equal keys",
         {u"2a", u"1x", u"2b", u"1y", u"2c"},
         &SortByFirstDigit,
         true,
         {u"1x", u"1y", u"2a", u"2b", u"2c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Send(list_, LVM_DELETEALLITEMS));
        // Each row's data is the address of a string in this vector, so it must not grow or be
        // reordered while the rows are in use.
        std::vector<std::u16string> keys = c.texts; // what the data points at
        // Inserted at the front in reverse: the row order is the case's.
        for (int i = int(c.texts.size()) - 1; i >= 0; --i)
            ASSERT_EQ(
                Add(c.texts[std::size_t(i)].c_str(), reinterpret_cast<LPARAM>(&keys[std::size_t(i)]), 0), 0);
        ASSERT_EQ(Texts(), c.texts);
        // In each of the cases row 1 sorts to the top, so a selection or focus left behind at
        // index 1 would end up on another text and be noticed.
        SetState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        const std::u16string selectedText = Text(1);
        g_before = c.texts;
        g_moved = g_insertedDuring = 0;
        const UINT sortMsg = c.byIndex ? LVM_SORTITEMSEX : LVM_SORTITEMS;
        ASSERT_TRUE(Send(list_, sortMsg, 0, reinterpret_cast<LPARAM>(c.compare)));
        EXPECT_EQ(Texts(), c.sorted);
        EXPECT_EQ(g_moved, 0);          // the rows stayed where they were while compared
        EXPECT_EQ(g_insertedDuring, 0); // and could not be changed
        for (int i = 0; i < int(c.sorted.size()); ++i)
            EXPECT_EQ(*reinterpret_cast<const std::u16string*>(Data(i)), Text(i)); // data moved with its row
        ASSERT_EQ(Selected().size(), 1u);
        EXPECT_EQ(Text(*Selected().begin()), selectedText); // so did the state
        EXPECT_EQ(Text(Focused()), selectedText);
    }

    // Deleting names the item and its data; finding by data sees the new places.
    Send(list_, LVM_DELETEALLITEMS);
    // Cleared after the old rows are gone, so their deletion is not counted below.
    g_lv.codes.clear();
    for (int i = 0; i < 4; ++i)
        Add(u"row", 100 + i);
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = 102;
    // Starting at -1 searches from the first row. Data 102 sits at row 2 here and at row 1 once
    // the row before it is deleted.
    EXPECT_EQ(Send(list_, LVM_FINDITEMW, WPARAM(INT_PTR(-1)), reinterpret_cast<LPARAM>(&find)), 2);
    ASSERT_TRUE(Send(list_, LVM_DELETEITEM, 1));
    // Three rows are left, so index 7 is refused, and the count of LVN_DELETEITEM below shows that
    // no notice was sent for it.
    EXPECT_FALSE(Send(list_, LVM_DELETEITEM, 7));
    EXPECT_EQ(Send(list_, LVM_FINDITEMW, WPARAM(INT_PTR(-1)), reinterpret_cast<LPARAM>(&find)), 1);
    EXPECT_EQ(Data(0), 100);
    EXPECT_EQ(Data(1), 102);
    EXPECT_EQ(std::count(g_lv.codes.begin(), g_lv.codes.end(), LVN_INSERTITEM), 4);
    EXPECT_EQ(std::count(g_lv.codes.begin(), g_lv.codes.end(), LVN_DELETEITEM), 1);
}

TEST_F(ListView, SortedStylesAndFindingTexts) {
    // With this style the text decides a row's place, not the position Add asks for. Case is
    // ignored: Apple comes before apricot because p sorts before r at the third letter.
    Make(LVS_SORTASCENDING);
    AddColumn(u"Name", 100);
    for (LPCWSTR t : {u"pear", u"Apple", u"fig", u"apricot"})
        Add(t);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Apple", u"apricot", u"fig", u"pear"}));
    struct Find {
        UINT flags;
        LPCWSTR text;
        int start, found;
    };
    // The rows are Apple 0, apricot 1, fig 2, pear 3. The search starts after the given row and
    // ignores case. A whole-text search for fi finds nothing, and a prefix search for ap finds 1
    // from row 0, nothing from row 1, and row 0 again when it may wrap.
    const Find finds[] = {
        {LVFI_STRING, u"FIG", -1, 2},
        {LVFI_STRING, u"fi", -1, -1},
        {LVFI_PARTIAL | LVFI_STRING, u"AP", -1, 0},
        {LVFI_PARTIAL | LVFI_STRING, u"ap", 0, 1},
        {LVFI_PARTIAL | LVFI_STRING, u"ap", 1, -1},
        {LVFI_PARTIAL | LVFI_STRING | LVFI_WRAP, u"ap", 1, 0},
    };
    for (const Find& f : finds) {
        LVFINDINFOW info;
        info.flags = f.flags;
        info.psz = f.text;
        EXPECT_EQ(Send(list_, LVM_FINDITEMW, WPARAM(INT_PTR(f.start)), reinterpret_cast<LPARAM>(&info)),
                  f.found)
            << std::string(f.text, f.text + 2) << " from " << f.start;
    }
}

// --- Selection notices ----------------------------------------------------------------------

TEST_F(ListView, OneItemChangedForEachItemThatChanges) {
    // Each case starts with five rows, row 0 selected and focused. A plain click on row 2 gives
    // two notices: row 0 loses both bits and row 2 gains both. Shift and a click on row 3 gives
    // four: rows 1 to 3 are selected and row 0 loses only the focus.
    struct Case {
        const char* what;
        std::function<void(ListView&)> act;
        std::size_t notices;
        std::set<int> selected;
        int focused;
        bool oneStep = true; // each item changes at most once
    };
    const Case cases[] = {
        {"click", [](ListView& t) { t.ClickAt(t.list_, t.RowPoint(2)); }, 2, {2}, 2},
        {"ctrl+click", [](ListView& t) { t.ClickAt(t.list_, t.RowPoint(2), {VK_CONTROL}); }, 2, {0, 2}, 2},
        {"ctrl+click on the selected",
         [](ListView& t) { t.ClickAt(t.list_, t.RowPoint(0), {VK_CONTROL}); },
         1,
         {},
         0},
        {"shift+click",
         [](ListView& t) { t.ClickAt(t.list_, t.RowPoint(3), {VK_SHIFT}); },
         4,
         {0, 1, 2, 3},
         3},
        {"shift+down twice",
         [](ListView& t) {
             // Shift stays down over both presses, so the selection grows from row 0. Row 1 is
             // notified twice, first gaining selection and focus and then losing the focus to row
             // 2, which is why this case has oneStep false.
             t.Key(VK_SHIFT, true);
             t.Key(VK_DOWN, true), t.Key(VK_DOWN, false);
             t.Key(VK_DOWN, true), t.Key(VK_DOWN, false);
             t.Key(VK_SHIFT, false);
         },
         4,
         {0, 1, 2},
         2,
         false},
        {"down", [](ListView& t) { t.Key(VK_DOWN, true), t.Key(VK_DOWN, false); }, 2, {1}, 1},
        {"end", [](ListView& t) { t.Key(VK_END, true), t.Key(VK_END, false); }, 2, {4}, 4},
        {"click below the rows",
         [](ListView& t) {
             // Near the bottom of the 200 pixel high list, below the five rows. Row 0 loses its
             // selection and keeps the focus, which makes one notice.
             t.ClickAt(t.list_, POINT{20, 190});
         },
         1,
         {},
         0},
        {"setitemstate -1 selects",
         [](ListView& t) { t.SetState(-1, LVIS_SELECTED, LVIS_SELECTED); },
         4,
         {0, 1, 2, 3, 4},
         0},
        {"setitemstate -1 clears",
         [](ListView& t) { t.SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED); },
         1,
         {},
         -1},
        {"setitemstate moves the focus",
         [](ListView& t) { t.SetState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); },
         2,
         {0, 3},
         3},
        {"setitemstate to the same state",
         [](ListView& t) { t.SetState(0, LVIS_SELECTED, LVIS_SELECTED); },
         0,
         {0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so no selection, focus or Shift anchor carries over from the
        // case before.
        Make(0);
        AddColumn(u"Name", 120);
        AddColumn(u"Size", 80);
        for (LPCWSTR t : {u"a", u"b", u"c", u"d", u"e"})
            Add(t);
        SetState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SetFocus(list_);
        Drain();
        // Drops the notices of the preparation above, leaving only what the action itself causes.
        g_lv.changed.clear();
        c.act(*this);
        EXPECT_EQ(g_lv.changed.size(), c.notices);
        std::set<int> items;
        for (const Changed& ch : g_lv.changed) {
            // The insert reports false for a row already in the set, which means a second notice
            // for the same row.
            if (c.oneStep)
                EXPECT_TRUE(items.insert(ch.item).second) << "item " << ch.item << " notified twice";
            // A notice whose old and new states are equal would report no change at all.
            EXPECT_NE(ch.oldState, ch.newState);
        }
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(Focused(), c.focused);
        // Make does not destroy the previous list, so it is done here before the next case.
        DestroyWindow(list_);
        Drain();
    }
}

TEST_F(ListView, ARefusedChangeKeepsTheItem) {
    Make(LVS_SINGLESEL);
    AddColumn(u"Name", 120);
    for (LPCWSTR t : {u"a", u"b", u"c"})
        Add(t);
    SetState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    g_lv.refuseChangingItem = 2;
    g_lv.changed.clear();
    // SetState asserts the message's result, so a vetoed change still has to answer nonzero. Only
    // the row's state and the missing notice show the refusal.
    SetState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Send(list_, LVM_GETITEMSTATE, 2, LVIS_SELECTED), 0);
    for (const Changed& ch : g_lv.changed)
        EXPECT_NE(ch.item, 2);
    // A single-selection list moves its one selection.
    g_lv.refuseChangingItem = -1;
    // Only row 1 is named, yet row 0 must lose its selection.
    SetState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(), std::set<int>{1});
}

// --- Label editing --------------------------------------------------------------------------

TEST_F(ListView, LabelEditsAcceptedRefusedAndCancelled) {
    Make(LVS_EDITLABELS);
    AddColumn(u"Name", 120);
    for (LPCWSTR t : {u"one", u"two"})
        Add(t);
    struct Case {
        const char* what;
        LRESULT accept;
        UINT key;
        std::u16string text, endText;
        bool cancelled;
    };
    // All three cases edit row 1 and build on each other: the first turns two into abc, and the
    // refused and cancelled ones must leave abc in place.
    const Case cases[] = {
        {"accepted", 1, VK_RETURN, u"abc", u"abc", false},
        {"refused", 0, VK_RETURN, u"xyz", u"xyz", false},
        {"cancelled", 1, VK_ESCAPE, u"qqq", u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string before = Text(1);
        // Set before the edit opens, since the parent answers from it when the edit ends.
        g_lv.acceptEdit = c.accept;
        HWND edit = reinterpret_cast<HWND>(Send(list_, LVM_EDITLABELW, 1));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(GetFocus(), edit);
        EXPECT_EQ(reinterpret_cast<HWND>(Send(list_, LVM_GETEDITCONTROL)), edit);
        EXPECT_EQ(TextOf(edit), before);
        Type(c.text); // replaces the selected text
        Key(c.key, true);
        Key(c.key, false);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(GetFocus(), list_);
        EXPECT_EQ(g_lv.endCancelled, c.cancelled);
        // A refused edit still offers its typed text to the parent, so endText is xyz there; only
        // a cancelled one offers none.
        EXPECT_EQ(g_lv.endText, c.endText);
        EXPECT_EQ(Text(1), c.accept && !c.cancelled ? c.text : before);
    }
    // A refused beginning leaves no edit.
    g_lv.refuseBegin = 1;
    // The veto gives a null window handle, and the list must not keep a half-opened edit either.
    EXPECT_EQ(Send(list_, LVM_EDITLABELW, 0), 0);
    EXPECT_EQ(Send(list_, LVM_GETEDITCONTROL), 0);
}

TEST_F(ListView, AClickOnTheFocusedItemEditsAfterTheDoubleClickTime) {
    Make(LVS_EDITLABELS);
    AddColumn(u"Name", 120);
    for (LPCWSTR t : {u"one", u"two"})
        Add(t);
    ClickAt(list_, RowPoint(1)); // selects
    // Puts enough time between the two clicks that the second is not taken for a double click.
    Advance(1000);
    ClickAt(list_, RowPoint(1)); // on the selected item: an edit, once no double click follows
    // The edit must wait: at this moment a second click could still make this a double click.
    EXPECT_EQ(Send(list_, LVM_GETEDITCONTROL), 0);
    Advance(GetDoubleClickTime() + 50);
    HWND edit = reinterpret_cast<HWND>(Send(list_, LVM_GETEDITCONTROL));
    ASSERT_NE(edit, nullptr);
    // A click elsewhere commits it.
    g_lv.endText.clear();
    ClickAt(list_, RowPoint(0));
    EXPECT_FALSE(IsWindow(edit));
    // Nothing was typed, so the commit offers the old text. Losing the focus to a click elsewhere
    // counts as accepting, not as cancelling.
    EXPECT_EQ(g_lv.endText, u"two");
    EXPECT_FALSE(g_lv.endCancelled);

    // A double click tells the parent and starts no edit.
    Advance(1000);
    g_lv.codes.clear();
    // Row 0 already has the selection and focus from the click above, so the first of these clicks
    // alone would start an edit. The second follows with no time passing and has to call it off.
    ClickAt(list_, RowPoint(0));
    ClickAt(list_, RowPoint(0));
    Advance(GetDoubleClickTime() + 50);
    EXPECT_EQ(Send(list_, LVM_GETEDITCONTROL), 0);
    // The second click is reported as NM_DBLCLK in place of another NM_CLICK, so there is one of
    // each.
    EXPECT_EQ(std::count(g_lv.codes.begin(), g_lv.codes.end(), NM_DBLCLK), 1);
    EXPECT_EQ(std::count(g_lv.codes.begin(), g_lv.codes.end(), NM_CLICK), 1);
}

// --- Drawing --------------------------------------------------------------------------------

TEST_F(ListView, CallbackTextsAreAskedAndDrawnAsLiteralOnes) {
    // Builds the same three rows either way; only where the list gets the texts differs. The
    // parent's answers are stored before each row is added, so they are ready whenever the list
    // asks.
    auto fill = [&](bool callback) {
        Make(0, LVS_EX_FULLROWSELECT);
        AddColumn(u"Name", 100);
        AddColumn(u"Size", 80);
        for (int i = 0; i < 3; ++i) {
            const std::u16string name = u"item" + std::u16string(1, char16_t(u'0' + i));
            const std::u16string size = std::u16string(std::size_t(i + 1), u'#');
            g_lv.dispTexts[{i, 0}] = name;
            g_lv.dispTexts[{i, 1}] = size;
            Add(callback ? LPSTR_TEXTCALLBACKW : name.c_str());
            SetSub(i, 1, callback ? LPSTR_TEXTCALLBACKW : size.c_str());
        }
        SetState(1, LVIS_SELECTED, LVIS_SELECTED);
    };
    fill(false);
    comctl_test::Snapshot literal(list_);
    DestroyWindow(list_);
    fill(true);
    // Drops what was asked while the rows were being built, so the cells below come from the
    // snapshot alone.
    g_lv.dispAsked.clear();
    comctl_test::Snapshot asked(list_);
    std::set<std::pair<int, int>> cells(g_lv.dispAsked.begin(), g_lv.dispAsked.end());
    // Three rows by two columns. The set folds repeated requests for a cell, so asking twice is
    // allowed but leaving a cell out is not.
    EXPECT_EQ(cells.size(), 6u);
    int differing = 0, inked = 0;
    for (int y = 0; y < asked.Height(); ++y)
        for (int x = 0; x < asked.Width(); ++x) {
            differing += asked.At(x, y) != literal.At(x, y);
            // Counts pixels that are neither plain nor selected background. Without it, two
            // equally blank pictures would pass the comparison.
            inked +=
                asked.At(x, y) != GetSysColor(COLOR_WINDOW) && asked.At(x, y) != GetSysColor(COLOR_HIGHLIGHT);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 20);          // texts were drawn at all
    EXPECT_EQ(Text(2, 1), u"###"); // reading a callback text asks too
}

TEST_F(ListView, OwnerDrawnRowsReachTheParentWithTheirState) {
    // Set before the list is made, so the parent has its answer ready when the control asks for
    // the row height.
    g_lv.measureHeight = 24;
    Make(LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS);
    AddColumn(u"Name", 100);
    AddColumn(u"Size", 80);
    for (int i = 0; i < 3; ++i)
        Add(u"x", 500 + i);
    SetFocus(list_);
    SetState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetState(2, LVIS_SELECTED, LVIS_SELECTED);
    g_lv.draws.clear();
    comctl_test::Snapshot shot(list_);
    ASSERT_EQ(g_lv.draws.size(), 3u);
    // Row 1 has both selection and focus and row 2 only the selection. Comparing by position also
    // requires the rows to be drawn from the top down.
    const UINT states[] = {0, ODS_SELECTED | ODS_FOCUS, ODS_SELECTED};
    for (int i = 0; i < 3; ++i) {
        const DRAWITEMSTRUCT& d = g_lv.draws[std::size_t(i)];
        EXPECT_EQ(d.CtlType, ODT_LISTVIEW);
        EXPECT_EQ(d.CtlID, UINT(kListId));
        EXPECT_EQ(d.itemID, UINT(i));
        EXPECT_EQ(d.itemAction, UINT(ODA_DRAWENTIRE));
        EXPECT_EQ(d.itemState, states[i]);
        EXPECT_EQ(d.itemData, ULONG_PTR(500 + i));
        EXPECT_EQ(d.hwndItem, list_);
        const RECT rc = ItemRect(i);
        EXPECT_TRUE(EqualRect(&d.rcItem, &rc));
        EXPECT_EQ(rc.bottom - rc.top, 24);
        // The two columns, 100 + 80, and not the list's full width.
        EXPECT_EQ(rc.right - rc.left, 180);
    }
}

TEST_F(ListView, CustomDrawColoursARowAndSkipsACell) {
    Make(0, LVS_EX_FULLROWSELECT);
    AddColumn(u"Name", 100);
    AddColumn(u"Size", 80);
    for (int i = 0; i < 3; ++i) {
        Add(u"text", 40 + i);
        SetSub(i, 1, u"sub");
    }
    std::vector<std::pair<DWORD, int>> stages; // stage, row or -1
    g_lv.customDraw = [&](NMLVCUSTOMDRAW& cd) -> LRESULT {
        // Outside the item stages dwItemSpec names no row, so -1 is logged for it.
        const bool item = cd.nmcd.dwDrawStage & CDDS_ITEM;
        stages.emplace_back(cd.nmcd.dwDrawStage, item ? int(cd.nmcd.dwItemSpec) : -1);
        // The row stages come only because this answer asks for them.
        if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            EXPECT_EQ(cd.nmcd.lItemlParam, LPARAM(40 + cd.nmcd.dwItemSpec));
            if (cd.nmcd.dwItemSpec == 1) cd.clrTextBk = RGB(200, 0, 0);
            // Only row 2 asks for its cells, so rows 0 and 1 must show no sub-item stage in the
            // log.
            return cd.nmcd.dwItemSpec == 2 ? CDRF_NOTIFYSUBITEMDRAW : CDRF_DODEFAULT;
        }
        if (cd.nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd.iSubItem == 1) {
            FillRect(cd.nmcd.hdc, &cd.nmcd.rc, GetSysColorBrush(COLOR_3DDKSHADOW));
            // Tells the list to leave this cell alone; otherwise it would draw its text and
            // background over the fill.
            return CDRF_SKIPDEFAULT;
        }
        return CDRF_DODEFAULT;
    };
    comctl_test::Snapshot shot(list_);
    // The last two entries are row 2's two columns. No stage after painting appears, because no
    // answer asked for one.
    const std::vector<std::pair<DWORD, int>> expected = {
        {CDDS_PREPAINT, -1},
        {CDDS_ITEMPREPAINT, 0},
        {CDDS_ITEMPREPAINT, 1},
        {CDDS_ITEMPREPAINT, 2},
        {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2},
        {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2},
    };
    EXPECT_EQ(stages, expected);
    const RECT r1 = ItemRect(1), r2 = ItemRect(2);
    // x 170 lies in the second column, which runs from 100 to 180, so the colour has to cover the
    // whole row. One pixel below the row's top is clear of the text.
    EXPECT_EQ(shot.At(170, r1.top + 1), RGB(200, 0, 0));                // the row's back colour, all along
    EXPECT_EQ(shot.At(150, r2.top + 1), GetSysColor(COLOR_3DDKSHADOW)); // the parent's own cell
    // x 95 is in row 2's first column, which the callback left to the list.
    EXPECT_EQ(shot.At(95, r2.top + 1), GetSysColor(COLOR_WINDOW));
}

TEST_F(ListView, TypedLettersSelectByPrefix) {
    Make(0);
    AddColumn(u"Name", 120);
    for (LPCWSTR t : {u"alpha", u"beta", u"bravo", u"Blue", u"charlie"})
        Add(t);
    SetFocus(list_);
    struct Step {
        char16_t c;
        // Passes before the key is pressed, so it decides whether the letter joins the prefix
        // typed so far.
        std::uint64_t pause;
        int focused;
    };
    // b, b again (the next b), a pause, then "bl" as one prefix.
    const Step steps[] = {{u'b', 0, 1},    {u'b', 1500, 2}, {u'b', 1500, 3},
                          {u'b', 1500, 1}, {u'l', 100, 3},  {u'x', 100, 3}};
    // The rows are alpha 0, beta 1, bravo 2, Blue 3, charlie 4. Each b after 1500 starts a new
    // prefix and moves on to the next b row: 1, 2, 3, then round to 1. The l after 100 makes bl,
    // which is Blue, and x makes blx, which matches nothing and leaves row 3.
    for (const Step& s : steps) {
        Advance(s.pause);
        const UINT vk = 0x41 + (s.c - u'a');
        headless_->InjectKey(vk, true, s.c);
        headless_->InjectKey(vk, false);
        Drain();
        EXPECT_EQ(Focused(), s.focused) << char(s.c);
        EXPECT_EQ(Selected(), std::set<int>{s.focused});
    }
}

TEST_F(ListView, SmallImagesDrawBesideTheLabels) {
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 2, 1);
    ASSERT_NE(images, nullptr);
    // Image 0 becomes red and image 1 blue, the order in which they are added.
    for (COLORREF c : {RGB(220, 0, 0), RGB(0, 0, 220)}) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = 16;
        // A negative height makes the bitmap top-down.
        bmi.bmiHeader.biHeight = -16;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HBITMAP b = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, b);
        RECT all{0, 0, 16, 16};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        // The bitmap is taken out of the DC first, since the image list has to read it and it is
        // deleted afterwards.
        SelectObject(dc, old);
        DeleteDC(dc);
        ImageList_Add(images, b, nullptr);
        // ImageList_Add copies the picture, so the bitmap is no longer needed.
        DeleteObject(b);
    }
    Make(0);
    // The result is the image list set before, and there was none.
    EXPECT_EQ(Send(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
    AddColumn(u"Name", 120);
    LVITEMW it;
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.pszText = const_cast<LPWSTR>(u"red");
    it.iImage = 0;
    Send(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    it.iItem = 1;
    it.pszText = const_cast<LPWSTR>(u"asked");
    it.iImage = I_IMAGECALLBACK;
    Send(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    // Given only after the row was inserted: a callback image is asked for when it is needed for
    // drawing, not stored at the insert.
    g_lv.dispImage = 1;
    const RECT icon0 = ItemRect(0, LVIR_ICON), icon1 = ItemRect(1, LVIR_ICON);
    EXPECT_EQ(icon0.right - icon0.left, 16);
    EXPECT_GE(icon0.bottom - icon0.top, 17);
    // The label starts exactly where the image ends.
    EXPECT_EQ(ItemRect(0, LVIR_LABEL).left, icon0.right);
    comctl_test::Snapshot shot(list_);
    EXPECT_EQ(shot.At(icon0.left + 8, (icon0.top + icon0.bottom) / 2), RGB(220, 0, 0));
    EXPECT_EQ(shot.At(icon1.left + 8, (icon1.top + icon1.bottom) / 2), RGB(0, 0, 220)); // the parent's answer
    DestroyWindow(list_);
    ImageList_Destroy(images);
}

TEST_F(ListView, CheckBoxesToggleByClickAndSpace) {
    Make(0, LVS_EX_CHECKBOXES);
    AddColumn(u"Name", 120);
    Add(u"a");
    Add(u"b");
    auto checked = [&](int i) {
        // The state image's number sits in the bits from 12 up: 1 is the empty box and 2 the
        // ticked one, so 0x2000 >> 12 = 2 means checked.
        return (Send(list_, LVM_GETITEMSTATE, WPARAM(i), LVIS_STATEIMAGEMASK) >> 12) == 2;
    };
    EXPECT_FALSE(checked(0));
    const RECT label = ItemRect(0, LVIR_LABEL);
    LVHITTESTINFO hit;
    // The check box lies just left of the label, so 8 pixels before the label's edge falls on it.
    hit.pt = POINT{label.left - 8, (label.top + label.bottom) / 2};
    EXPECT_EQ(Send(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
    ClickAt(list_, hit.pt);
    EXPECT_TRUE(checked(0));
    SetFocus(list_);
    // Space acts on the focused row, so the focus moves to row 1 first.
    SetState(1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    Key(VK_SPACE, true), Key(VK_SPACE, false);
    EXPECT_TRUE(checked(1));
}

// --- Geometry and scrolling -----------------------------------------------------------------

TEST_F(ListView, HitTestsRectanglesAndScrolling) {
    Make(WS_VSCROLL, 0, 300, 200);
    AddColumn(u"Name", 100);
    AddColumn(u"Size", 80);
    for (int i = 0; i < 50; ++i)
        Add(u"row");
    const RECT r0 = ItemRect(0), r1 = ItemRect(1);
    RECT head;
    GetWindowRect(Header(), &head);
    EXPECT_EQ(r0.top, head.bottom - head.top); // rows start below the header
    EXPECT_EQ(r1.top, r0.bottom);
    EXPECT_EQ(r0.right - r0.left, 180);
    // The request goes in through the rectangle: left names the wanted part and top the sub-item,
    // while WPARAM is the row. The answer overwrites all four fields.
    RECT sub{LVIR_BOUNDS, 1, 0, 0};
    ASSERT_TRUE(Send(list_, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&sub)));
    EXPECT_EQ(sub.left, 100);
    EXPECT_EQ(sub.right, 180);

    struct Hit {
        POINT pt;
        bool subItems;
        int item, subItem;
        UINT flags;
    };
    const int y1 = (r1.top + r1.bottom) / 2;
    // All but the last point lie at the height of row 1. x 120 is in the second column, which
    // counts only for the sub-item test; x 250 is past the columns' end at 180; y 2 is over the
    // header and so above the rows.
    const Hit hits[] = {
        {{20, y1}, false, 1, 0, LVHT_ONITEMLABEL}, {{120, y1}, false, -1, 0, LVHT_NOWHERE},
        {{120, y1}, true, 1, 1, LVHT_ONITEMLABEL}, {{250, y1}, true, -1, 0, LVHT_NOWHERE},
        {{20, 2}, false, -1, 0, LVHT_ABOVE},
    };
    for (const Hit& h : hits) {
        LVHITTESTINFO info;
        info.pt = h.pt;
        EXPECT_EQ(
            Send(list_, h.subItems ? LVM_SUBITEMHITTEST : LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)),
            h.item)
            << h.pt.x << "," << h.pt.y;
        EXPECT_EQ(info.flags, h.flags) << h.pt.x << "," << h.pt.y;
        if (h.subItems) {
            EXPECT_EQ(info.iSubItem, h.subItem);
        }
    }

    const int perPage = int(Send(list_, LVM_GETCOUNTPERPAGE));
    EXPECT_GT(perPage, 3);
    ASSERT_TRUE(Send(list_, LVM_ENSUREVISIBLE, 40, 0));
    // The list scrolls no further than needed, so row 40 becomes the last full row. With 10 rows
    // to a page the top would be 31, showing 31 to 40.
    EXPECT_EQ(Send(list_, LVM_GETTOPINDEX), 40 - perPage + 1);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &si));
    // The scroll range counts rows, not pixels, and ends at the last index.
    EXPECT_EQ(si.nMax, 49);
    EXPECT_EQ(si.nPage, UINT(perPage));
    EXPECT_EQ(si.nPos, 40 - perPage + 1);
    Send(list_, WM_VSCROLL, SB_TOP);
    EXPECT_EQ(Send(list_, LVM_GETTOPINDEX), 0);
    Send(list_, WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(Send(list_, LVM_GETTOPINDEX), perPage);
    // A hit after scrolling names the row shown there.
    LVHITTESTINFO info;
    info.pt = POINT{20, y1};
    // The point that hit row 1 before scrolling now shows the row a page further down.
    EXPECT_EQ(Send(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), perPage + 1);
    // End moves the focus to the last row and brings it into view.
    SetFocus(list_);
    Key(VK_END, true), Key(VK_END, false);
    EXPECT_EQ(Focused(), 49);
    // The highest possible top row: the last page ends with row 49 and leaves no empty space below
    // it.
    EXPECT_EQ(Send(list_, LVM_GETTOPINDEX), 50 - perPage);
}

TEST_F(ListView, MissingRecordsAndBadIndicesAreRefused) {
    Make(0);
    AddColumn(u"Name", 100);
    Add(u"row");
    HWND header = Header();
    struct Call {
        HWND to;
        UINT msg;
        WPARAM wp;
        LRESULT result;
    };
    const WPARAM huge = WPARAM(0x100000001ull); // 1 when cut to an int
    // Each call passes a null lParam, which is a missing record for the messages that need one;
    // the others carry a bad index or kind. Messages that answer with an index refuse with -1, the
    // rest with 0.
    const Call calls[] = {
        {list_, LVM_INSERTITEMW, 0, -1},      {list_, LVM_SETITEMW, 0, 0},
        {list_, LVM_GETITEMW, 0, 0},          {list_, LVM_SETITEMTEXTW, 0, 0},
        {list_, LVM_GETITEMTEXTW, 0, 0},      {list_, LVM_SETITEMSTATE, 0, 0},
        {list_, LVM_INSERTCOLUMNW, 0, -1},    {list_, LVM_SETCOLUMNW, 0, 0},
        {list_, LVM_GETCOLUMNW, 0, 0},        {list_, LVM_GETITEMRECT, 0, 0},
        {list_, LVM_GETSUBITEMRECT, 0, 0},    {list_, LVM_HITTEST, 0, -1},
        {list_, LVM_FINDITEMW, 0, -1},        {list_, LVM_SORTITEMS, 0, 0},
        {list_, LVM_GETITEMSTATE, huge, 0},   {list_, LVM_GETCOLUMNWIDTH, huge, 0},
        {list_, LVM_DELETEITEM, 5, 0},        {list_, LVM_EDITLABELW, 9, 0},
        {list_, LVM_SETCOLUMNWIDTH, 4, 0},    {list_, LVM_SETIMAGELIST, 7, 0},
        {header, HDM_INSERTITEMW, 0, -1},     {header, HDM_GETITEMW, 0, 0},
        {header, HDM_SETITEMW, 0, 0},         {header, HDM_LAYOUT, 0, 0},
        {header, HDM_HITTEST, 0, -1},         {header, HDM_GETITEMRECT, 0, 0},
        {header, HDM_GETORDERARRAY, huge, 0}, {header, HDM_SETORDERARRAY, huge, 0},
        {header, HDM_DELETEITEM, 3, 0},
    };
    for (const Call& c : calls)
        EXPECT_EQ(Send(c.to, c.msg, c.wp, 0), c.result) << std::hex << c.msg;
    // An order that is not a permutation is refused.
    const int twice[] = {0, 0};
    // With two columns the array has the right length, so the repeated index is the only reason
    // left to refuse it.
    AddColumn(u"Size", 50);
    EXPECT_EQ(Send(header, HDM_SETORDERARRAY, 2, reinterpret_cast<LPARAM>(twice)), 0);
    EXPECT_EQ(Send(list_, LVM_GETITEMCOUNT), 1);
}

TEST_F(ListView, AutosizedColumnsFitTheirTexts) {
    Make(0, 0, 300, 200);
    AddColumn(u"N", 10);
    AddColumn(u"A much longer caption", 10);
    Add(u"a rather long first column text");
    SetSub(0, 1, u"x");
    // The bare width of the text. The fitted column must be wider for its margins, but by less
    // than 30 pixels.
    const int wide = int(
        Send(list_, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"a rather long first column text")));
    // The special widths are negative, so the value is cut to the low 16 bits of lParam and the
    // list has to read it back with its sign.
    ASSERT_TRUE(Send(list_, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(WORD(LVSCW_AUTOSIZE), 0)));
    EXPECT_GT(Send(list_, LVM_GETCOLUMNWIDTH, 0), wide);
    EXPECT_LT(Send(list_, LVM_GETCOLUMNWIDTH, 0), wide + 30);
    // The last column with the header's text fills what is left of the list.
    const int first = int(Send(list_, LVM_GETCOLUMNWIDTH, 0));
    ASSERT_TRUE(Send(list_, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(WORD(LVSCW_AUTOSIZE_USEHEADER), 0)));
    RECT c;
    GetClientRect(list_, &c);
    // Never below zero, even if the first column were wider than the client area.
    EXPECT_EQ(Send(list_, LVM_GETCOLUMNWIDTH, 1), std::max<LONG>(c.right - first, 0));
    HDITEMW hd;
    hd.mask = HDI_WIDTH;
    Send(Header(), HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&hd));
    EXPECT_EQ(hd.cxy, Send(list_, LVM_GETCOLUMNWIDTH, 1)); // the header follows
}

// --- Header ---------------------------------------------------------------------------------

TEST_F(ListView, HeaderClicksSortAndItsDividerDragsChangeTheWidth) {
    Make(0);
    AddColumn(u"Name", 100);
    AddColumn(u"Size", 80);
    Add(u"row");
    HWND header = Header();
    RECT item;
    ASSERT_TRUE(Send(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.left, 100);
    EXPECT_EQ(item.right, 180);

    // A click on the second caption: HDN_ITEMCLICK, then the list's LVN_COLUMNCLICK.
    ClickAt(header, POINT{140, (item.top + item.bottom) / 2});
    // The header is the list's child, so its notices reach this parent only because the list
    // passes them on.
    ASSERT_FALSE(g_lv.headerNotes.empty());
    EXPECT_EQ(g_lv.headerNotes.back().hdr.code, HDN_ITEMCLICKW);
    EXPECT_EQ(g_lv.headerNotes.back().iItem, 1);
    EXPECT_EQ(g_lv.columnClicked, 1);

    // A drag of the first divider 30 pixels right.
    g_lv.headerNotes.clear();
    g_lv.headerItems.clear();
    POINT at{100, (item.top + item.bottom) / 2};
    HDHITTESTINFO hit;
    hit.pt = at;
    // The border at x 100 belongs to the column on its left, so the hit names item 0.
    EXPECT_EQ(Send(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.flags, HHT_ONDIVIDER);
    POINT screen = at;
    ClientToScreen(header, &screen);
    headless_->InjectMouseMove(screen);
    headless_->InjectButton(win::MouseButton::Left, true);
    Drain();
    for (int dx : {10, 20, 30}) {
        // Offsets count from where the drag began, not from the previous move, so the width ends
        // at 100 + 30 = 130. Draining after each move makes the header handle it as a step of its
        // own.
        headless_->InjectMouseMove(POINT{screen.x + dx, screen.y});
        Drain();
    }
    headless_->InjectButton(win::MouseButton::Left, false);
    Drain();
    EXPECT_EQ(Send(list_, LVM_GETCOLUMNWIDTH, 0), 130);
    ASSERT_TRUE(Send(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.left, 130);
    RECT sub{LVIR_BOUNDS, 1, 0, 0};
    Send(list_, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&sub));
    EXPECT_EQ(sub.left, 130); // the rows follow
    // Repeats of the same code in a row are folded into one. What remains is the begin, then
    // track, changing and changed for each of the three moves, then the end.
    std::vector<UINT> codes;
    for (const NMHEADERW& n : g_lv.headerNotes)
        if (codes.empty() || codes.back() != n.hdr.code) codes.push_back(n.hdr.code);
    // Full drag: each move changes the width; the last change comes after the end of the track.
    const std::vector<UINT> expected = {
        HDN_BEGINTRACKW,  HDN_TRACKW, HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW, HDN_TRACKW,   HDN_ITEMCHANGINGW,
        HDN_ITEMCHANGEDW, HDN_TRACKW, HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW, HDN_ENDTRACKW};
    EXPECT_EQ(codes, expected);
    // The end notice carries the final width.
    EXPECT_EQ(g_lv.headerItems.back().cxy, 130);

    // A refused beginning keeps the width.
    g_lv.refuseBeginTrack = 1;
    // The divider is now at 130. The press there is refused, so moving the pointer back to 100
    // afterwards must not pull the width along.
    ClickAt(header, POINT{130, at.y});
    headless_->InjectMouseMove(screen);
    Drain();
    EXPECT_EQ(Send(list_, LVM_GETCOLUMNWIDTH, 0), 130);
}

TEST_F(ListView, AnOwnerDrawnHeaderItemReachesTheParent) {
    HWND header = CreateWindowExW(0, WC_HEADERW, nullptr, WS_CHILD | WS_VISIBLE | HDS_BUTTONS, 0, 0, 300, 24,
                                  top_, reinterpret_cast<HMENU>(INT_PTR(33)), nullptr, nullptr);
    ASSERT_NE(header, nullptr);
    HDITEMW hd;
    hd.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_LPARAM;
    hd.cxy = 90;
    hd.pszText = const_cast<LPWSTR>(u"Plain");
    hd.fmt = HDF_STRING | HDF_SORTUP;
    ASSERT_EQ(Send(header, HDM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&hd)), 0);
    // The record is reused for the second item; the text and mask stay, and the format now hands
    // the drawing to the parent.
    hd.fmt = HDF_OWNERDRAW;
    hd.cxy = 70;
    hd.lParam = 77;
    // Position 5 is past the end, so the item is appended and gets index 1.
    ASSERT_EQ(Send(header, HDM_INSERTITEMW, 5, reinterpret_cast<LPARAM>(&hd)), 1);
    EXPECT_EQ(Send(header, HDM_GETITEMCOUNT), 2);

    comctl_test::Snapshot shot(header);
    // The plain item is drawn by the header itself and never reaches the parent.
    ASSERT_EQ(g_lv.draws.size(), 1u);
    const DRAWITEMSTRUCT& d = g_lv.draws[0];
    EXPECT_EQ(d.CtlType, ODT_HEADER);
    EXPECT_EQ(d.CtlID, 33u);
    EXPECT_EQ(d.itemID, 1u);
    EXPECT_EQ(d.itemData, 77u);
    EXPECT_EQ(d.itemState, 0u);
    EXPECT_EQ(d.rcItem.left, 90);
    // The item begins after the first one's 90 pixels and is 70 wide.
    EXPECT_EQ(d.rcItem.right, 160);

    // Pressed, it is drawn selected; the click reaches the parent on the way up.
    RECT c;
    GetClientRect(header, &c);
    POINT p{120, c.bottom / 2};
    ClientToScreen(header, &p);
    headless_->InjectMouseMove(p);
    headless_->InjectButton(win::MouseButton::Left, true);
    Drain();
    g_lv.draws.clear();
    // Taken while the button is still down; after the release the item would no longer be drawn as
    // pressed.
    comctl_test::Snapshot pressed(header);
    ASSERT_EQ(g_lv.draws.size(), 1u);
    EXPECT_EQ(g_lv.draws[0].itemState, UINT(ODS_SELECTED));
    headless_->InjectButton(win::MouseButton::Left, false);
    Drain();
    ASSERT_FALSE(g_lv.headerNotes.empty());
    EXPECT_EQ(g_lv.headerNotes.back().hdr.code, HDN_ITEMCLICKW);
    EXPECT_EQ(g_lv.headerNotes.back().iItem, 1);

    // HDM_LAYOUT puts the header at the top of an area and takes its height off.
    RECT area{0, 0, 300, 200};
    WINDOWPOS pos{};
    HDLAYOUT layout;
    // Both pointers lead to the caller's variables, which the header fills in: it shrinks the area
    // and writes its own place to pos.
    layout.prc = &area;
    layout.pwpos = &pos;
    ASSERT_TRUE(Send(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
    EXPECT_GT(pos.cy, 10);
    // The area started at 0, so its new top equals the header's height.
    EXPECT_EQ(area.top, pos.cy);
    EXPECT_EQ(pos.cx, 300);
}

} // namespace
