// The LISTBOX class: items with texts and data, single, multiple and extended selection, sorted
// inserts, owner-drawn fixed and variable heights, keyboard and mouse selection, typed search,
// the wheel and the vertical scroll bar's range, and the classic drawing.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/user/WinControls.h"

#include "platform/user/ControlClass.h"

#include "platform/user/ComboList.h"
#include "platform/user/DialogTable.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/win/CaseFold.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Named inside, so that a unity batch with the other controls' units keeps the helpers apart.
namespace {
namespace listbox {

// Offset in the window's extra bytes that holds the ListRec pointer. WM_NCCREATE writes it and
// WM_NCDESTROY clears it, and between the two each message finds its record there.
constexpr int kRecordSlot = 0;
constexpr std::uint64_t kTypedSearchMs = 1000; // letters typed closer than this extend the prefix

// For a list without strings the text stays empty and data holds the caller's value.
struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
    // Used by multiple and extended selection. A single-selection list keeps its choice in
    // ListRec::cur and ignores this flag.
    bool selected = false;
    int height = 0; // owner-drawn variable items
};

// The state of one list window. caret, cur and anchor are indexes or -1 for none, and Insert and
// Delete shift them with their items. Code that changes the items or a height must also bring top
// back into range and update the scroll bar, as Delete and LBSetItemHeight do.
struct ListRec {
    std::vector<Item> items;
    // First item drawn. SetTop and the handlers that clamp it keep it from passing MaxTop, so that
    // the last page stays full.
    int top = 0;
    int caret = -1;  // the focus item
    int cur = -1;    // the selection of a single-selection list
    int anchor = -1; // where a shift-extended range starts
    // Height of every row unless LBS_OWNERDRAWVARIABLE is set. It comes from the font, the
    // parent's measurement or LB_SETITEMHEIGHT.
    int itemHeight = 16;
    int horizontalExtent = 0;
    HFONT font = nullptr;
    // Set while a press that began on an item is being dragged. Mouse moves select only then.
    bool tracking = false;
    // Letters typed so far, with typedAt as the time of the last one. TypedSearch starts afresh
    // after a pause.
    std::u16string typed;
    std::uint64_t typedAt = 0;
    HWND combo = nullptr; // LBS_COMBOBOX: the combo box it drops for
    bool vscroll = false; // made with WS_VSCROLL: the bar comes and goes with the need
    // LBS_USETABSTOPS: the stops in quarters of the font's average character width.
    std::vector<int> tabStops{32};
    int askedHeight = 0; // the height last asked for, before it was cut to whole rows
    bool sizing = false; // within our own cut
};

// Null before WM_NCCREATE and after WM_NCDESTROY; ListProc sends messages of those times to
// DefWindowProcW.
ListRec* RecOf(HWND h) {
    return reinterpret_cast<ListRec*>(GetWindowLongPtrW(h, kRecordSlot));
}

DWORD Style(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

// Who gets the notices, measuring and drawing: the parent, or the combo box a dropped list
// belongs to (a pop-up's owner is the combo's top-level window).
HWND Owner(HWND h) {
    const ListRec* r = RecOf(h);
    return r && r->combo ? r->combo : GetParent(h);
}

bool IsMulti(HWND h) {
    return Style(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}
bool IsOwnerDrawn(HWND h) {
    return Style(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
}
bool IsVariable(HWND h) {
    return Style(h) & LBS_OWNERDRAWVARIABLE;
}
// Owner-drawn lists without LBS_HASSTRINGS keep the caller's value in place of a text.
bool HasStrings(HWND h) {
    return !IsOwnerDrawn(h) || (Style(h) & LBS_HASSTRINGS);
}

UINT CtlId(HWND h) {
    return UINT(GetWindowLongPtrW(h, GWLP_ID));
}

// Silent unless the list has LBS_NOTIFY. The message is sent, not posted, so the parent's handler
// runs, and may call back into the list, before this returns.
void Notify(HWND h, WORD code) {
    if (!(Style(h) & LBS_NOTIFY)) return;
    if (HWND parent = Owner(h))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(CtlId(h)), code), reinterpret_cast<LPARAM>(h));
}

int Count(const ListRec* r) {
    return int(r->items.size());
}

// In a variable list i must be a valid index, because the height is read from the item.
int HeightOf(HWND h, const ListRec* r, int i) {
    return IsVariable(h) ? r->items[std::size_t(i)].height : r->itemHeight;
}

int ClientHeight(HWND h) {
    RECT c;
    GetClientRect(h, &c);
    return c.bottom - c.top;
}

// How many items from `top` fit wholly in the client area (at least one).
int FullyVisible(HWND h, const ListRec* r, int top) {
    // Sums the heights downwards. A client area of 50 with rows of 16 reaches 48 after three rows,
    // and the fourth would make 64, so the answer is 3. The minimum of 1 keeps paging and the
    // scroll bar working when even one row does not fit.
    const int height = ClientHeight(h);
    int used = 0, n = 0;
    for (int i = top; i < Count(r); ++i) {
        used += HeightOf(h, r, i);
        if (used > height) break;
        ++n;
    }
    return std::max(n, 1);
}

// The greatest top index that still fills the client area.
int MaxTop(HWND h, const ListRec* r) {
    // Walks up from the last item until the heights no longer fit. Ten rows of 16 in a client
    // height of 50 fail at item 6, so the answer is 7 and items 7 to 9 fill the view. If the last
    // item alone is too tall, it becomes the top itself. If everything fits, the answer is 0.
    const int height = ClientHeight(h);
    int used = 0;
    for (int i = Count(r) - 1; i >= 0; --i) {
        used += HeightOf(h, r, i);
        if (used > height) return std::min(i + 1, Count(r) - 1);
    }
    return 0;
}

void UpdateScrollBar(HWND h, ListRec* r) {
    if (!r->vscroll) return;
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((Style(h) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
    si.nMin = 0;
    // The range runs over item indexes and the page is a count of rows, so the bar has nothing to
    // scroll when all items fit.
    si.nMax = std::max(Count(r) - 1, 0);
    si.nPage = UINT(FullyVisible(h, r, r->top));
    si.nPos = r->top;
    SetScrollInfo(h, SB_VERT, &si, 1);
}

// Takes any value and clamps it, so callers may pass top - 1 or the item count. An unchanged top
// does nothing at all. A change of the items therefore has to call UpdateScrollBar and repaint by
// itself.
void SetTop(HWND h, ListRec* r, int top) {
    top = std::clamp(top, 0, std::max(MaxTop(h, r), 0));
    if (top == r->top) return;
    r->top = top;
    UpdateScrollBar(h, r);
    InvalidateRect(h, nullptr, 1);
}

void EnsureVisible(HWND h, ListRec* r, int i) {
    if (i < 0 || i >= Count(r)) return;
    if (i < r->top) {
        SetTop(h, r, i);
        return;
    }
    // Scroll down until the item's bottom is inside the client area.
    int top = r->top;
    // Steps one row at a time because heights may differ. With three rows visible from top 0, item
    // 5 needs top 3, which shows 3 to 5. The test top < i stops the loop at an item taller than
    // the client area.
    while (top < i && i >= top + FullyVisible(h, r, top))
        ++top;
    SetTop(h, r, top);
}

// Coordinates count from the top item, so items scrolled off above get negative ones. An index
// equal to the count is allowed and gets the standard height; Paint and LB_GETITEMRECT use this
// for an empty list.
RECT ItemRect(HWND h, const ListRec* r, int i) {
    RECT c;
    GetClientRect(h, &c);
    int y = 0;
    if (i >= r->top)
        for (int k = r->top; k < i; ++k)
            y += HeightOf(h, r, k);
    else
        for (int k = i; k < r->top; ++k)
            y -= HeightOf(h, r, k);
    return RECT{c.left, y, c.right, y + (i < Count(r) ? HeightOf(h, r, i) : r->itemHeight)};
}

// The item under a client point, nearest when outside; `outside` tells the point lies beyond
// the client area or below the last item.
int ItemAt(HWND h, const ListRec* r, POINT p, bool* outside) {
    RECT c;
    GetClientRect(h, &c);
    *outside = !PtInRect(&c, p);
    if (Count(r) == 0) {
        *outside = true;
        return 0;
    }
    // A point above the list gives the item just before the top, so dragging upwards scrolls one
    // row per mouse move.
    if (p.y < 0) return std::max(r->top - 1, 0);
    int y = 0;
    // Rows below the client area are counted too, so a drag below the list reaches the next hidden
    // items. Only the height decides the row; a point to the left or right still finds one.
    for (int i = r->top; i < Count(r); ++i) {
        y += HeightOf(h, r, i);
        if (p.y < y) return i;
    }
    *outside = true;
    return Count(r) - 1;
}

// Ignores indexes out of range, so callers may pass a caret or selection of -1.
void InvalidateItem(HWND h, const ListRec* r, int i) {
    if (i < 0 || i >= Count(r)) return;
    RECT rc = ItemRect(h, r, i);
    InvalidateRect(h, &rc, 1);
}

// Asks the parent for the height of item i, or for the common row height when i is negative. The
// struct starts with the current height, which remains if the parent does not answer. The result
// is kept within 1 to 255, the limits of LB_SETITEMHEIGHT.
void MeasureItem(HWND h, ListRec* r, int i) {
    MEASUREITEMSTRUCT mis;
    mis.CtlType = ODT_LISTBOX;
    mis.CtlID = CtlId(h);
    mis.itemID = UINT(std::max(i, 0));
    RECT c;
    GetClientRect(h, &c);
    mis.itemWidth = UINT(c.right - c.left);
    mis.itemHeight = UINT(r->itemHeight);
    if (i >= 0) mis.itemData = r->items[std::size_t(i)].data;
    if (HWND parent = Owner(h))
        SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    const int height = std::clamp(int(mis.itemHeight), 1, 255);
    if (i < 0)
        r->itemHeight = height;
    else
        r->items[std::size_t(i)].height = height;
}

// Must run while the item is still in the list, because the notice carries its data. A list with
// plain drawing sends it only for items with nonzero data.
void DeleteItemNotice(HWND h, const ListRec* r, int i) {
    const Item& it = r->items[std::size_t(i)];
    if (!IsOwnerDrawn(h) && !it.data) return;
    DELETEITEMSTRUCT dis;
    dis.CtlType = ODT_LISTBOX;
    dis.CtlID = CtlId(h);
    dis.itemID = UINT(i);
    dis.hwndItem = h;
    dis.itemData = it.data;
    if (HWND parent = Owner(h))
        SendMessageW(parent, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// <0, 0, >0 of a new item against item i: texts ignoring case, or the parent's WM_COMPAREITEM.
int CompareNew(HWND h, const ListRec* r, const Item& fresh, int i) {
    const Item& it = r->items[std::size_t(i)];
    if (HasStrings(h)) return win::CompareIgnoringCase(fresh.text, it.text);
    COMPAREITEMSTRUCT cis;
    cis.CtlType = ODT_LISTBOX;
    cis.CtlID = CtlId(h);
    cis.hwndItem = h;
    // The new item has no index yet, so the parent gets -1 and tells it by its data.
    cis.itemID1 = UINT(-1);
    cis.itemData1 = fresh.data;
    cis.itemID2 = UINT(i);
    cis.itemData2 = it.data;
    HWND parent = Owner(h);
    // Without a parent the new item counts as greater than the others and ends up last.
    return parent ? int(SendMessageW(parent, WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis))) : 1;
}

// Returns the index the item got, or LB_ERR. The text is copied, so the caller may release its
// string; a null one is refused.
LRESULT Insert(HWND h, ListRec* r, int at, LPARAM lParam, bool sorted) {
    Item fresh;
    if (HasStrings(h)) {
        if (!lParam) return LB_ERR;
        fresh.text = reinterpret_cast<LPCWSTR>(lParam);
    } else {
        fresh.data = ULONG_PTR(lParam);
    }
    if (sorted) {
        // After the equal items, so that equal texts keep the order they came in.
        int lo = 0, hi = Count(r);
        // Binary search for the first item greater than the new one. For b into a, b, b, c: the
        // middle 2 is equal, so lo becomes 3, then item 3 is greater, so hi becomes 3 and the new
        // b goes after the others. It relies on the list already being in order.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (CompareNew(h, r, fresh, mid) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        at = lo;
    } else if (at < 0 || at > Count(r)) {
        // Only -1 means the end. Other values outside the list are errors, while the count itself
        // is a valid place.
        if (at != -1) return LB_ERR;
        at = Count(r);
    }
    r->items.insert(r->items.begin() + at, std::move(fresh));
    // An item at or after the new place moves down by one, and its index goes with it: a selection
    // at 2 becomes 3 after an insert at 1. The value -1 stays, since the place is never negative.
    for (int* index : {&r->caret, &r->cur, &r->anchor})
        if (*index >= at) ++*index;
    // The item must already be in the list, because MeasureItem reads its data and stores its
    // height there. The scroll bar comes after, since it sums the heights.
    if (IsVariable(h)) MeasureItem(h, r, at);
    UpdateScrollBar(h, r);
    InvalidateRect(h, nullptr, 1);
    return at;
}

LRESULT Delete(HWND h, ListRec* r, int i) {
    if (i < 0 || i >= Count(r)) return LB_ERR;
    // The parent hears of the item before it is erased and can still release what its data refers
    // to.
    DeleteItemNotice(h, r, i);
    r->items.erase(r->items.begin() + i);
    for (int* index : {&r->caret, &r->cur, &r->anchor}) {
        // Deleting the selected or anchor item clears that index, but the caret moves to a
        // neighbour. With three items and the caret on 2, deleting item 2 puts it on 1. An emptied
        // list leaves -1.
        if (*index == i)
            *index = (index == &r->caret && Count(r)) ? std::min(i, Count(r) - 1) : -1;
        else if (*index > i)
            --*index;
    }
    // Fewer items lower the greatest useful top, so a list scrolled to its end moves back to stay
    // full.
    r->top = std::clamp(r->top, 0, std::max(MaxTop(h, r), 0));
    UpdateScrollBar(h, r);
    InvalidateRect(h, nullptr, 1);
    return Count(r);
}

void Reset(HWND h, ListRec* r) {
    // The notices go out first, while the indexes they report are still valid.
    for (int i = 0; i < Count(r); ++i)
        DeleteItemNotice(h, r, i);
    r->items.clear();
    r->top = 0;
    r->caret = r->cur = r->anchor = -1;
    UpdateScrollBar(h, r);
    InvalidateRect(h, nullptr, 1);
}

// The first item from after `start` (wrapping) whose text begins with, or equals, `s`. Lists
// without strings compare the data.
LRESULT Find(HWND h, const ListRec* r, int start, LPARAM lParam, bool exact) {
    const int n = Count(r);
    if (n == 0) return LB_ERR;
    // An index outside the list starts the search at the first item, just like -1.
    if (start < -1 || start >= n) start = -1;
    std::u16string key;
    if (HasStrings(h)) {
        if (!lParam) return LB_ERR;
        key = win::FoldCase(reinterpret_cast<LPCWSTR>(lParam));
    }
    // The start item is looked at last, after the wrap: with four items and start 2 the order is
    // 3, 0, 1, 2. A sole match at the start is therefore still found.
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        const Item& it = r->items[std::size_t(i)];
        if (!HasStrings(h)) {
            if (it.data == ULONG_PTR(lParam)) return i;
            continue;
        }
        // The lengths are compared first, which skips folding for texts that cannot match. An
        // empty key matches the first item looked at in a prefix search.
        if (it.text.size() < key.size() || (exact && it.text.size() != key.size())) continue;
        if (win::FoldCase(std::u16string_view(it.text).substr(0, key.size())) == key) return i;
    }
    return LB_ERR;
}

// Moves the focus item without scrolling or notifying, and repaints just the two rows involved.
void SetCaret(HWND h, ListRec* r, int i) {
    if (i == r->caret) return;
    InvalidateItem(h, r, r->caret);
    r->caret = i;
    InvalidateItem(h, r, i);
}

// Sets selection and caret together, and -1 clears both. It sends no notice, so LB_SETCURSEL and
// LB_SELECTSTRING stay silent while UserMoveTo notifies for the user.
void SelectOne(HWND h, ListRec* r, int i) {
    if (r->cur != i) {
        InvalidateItem(h, r, r->cur);
        r->cur = i;
        InvalidateItem(h, r, i);
    }
    SetCaret(h, r, i);
}

// Selects (or clears) first..last, in either order, of a multiple-selection list.
void SelectRange(HWND h, ListRec* r, int first, int last, bool on) {
    if (first > last) std::swap(first, last);
    // Limits the range to the items. For an empty list last becomes -1 and the loop does not run.
    // Rows that already have the wanted state are not repainted.
    first = std::max(first, 0);
    last = std::min(last, Count(r) - 1);
    for (int i = first; i <= last; ++i) {
        if (r->items[std::size_t(i)].selected != on) {
            r->items[std::size_t(i)].selected = on;
            InvalidateItem(h, r, i);
        }
    }
}

bool IsSelected(const ListRec* r, bool multi, int i) {
    return multi ? r->items[std::size_t(i)].selected : i == r->cur;
}

// A copy of the state that UserMoveTo takes before and after a move, so that LBN_SELCHANGE reports
// real changes only.
std::vector<bool> Selection(const ListRec* r, bool multi) {
    std::vector<bool> v(r->items.size());
    for (int i = 0; i < Count(r); ++i)
        v[std::size_t(i)] = IsSelected(r, multi, i);
    return v;
}

// The user moved to item i: single lists select it, extended ones select it alone or extend the
// range from the anchor (shift), or only move the caret (control); multiple ones move the caret.
void UserMoveTo(HWND h, ListRec* r, int i, bool shift, bool control) {
    if (Count(r) == 0) return;
    // Lets keyboard handling pass positions before the first or after the last item, such as the
    // caret plus a page.
    i = std::clamp(i, 0, Count(r) - 1);
    const DWORD style = Style(h);
    // LBS_NOSEL lists only browse: the caret moves and the view follows, but nothing is selected
    // or reported.
    if (style & LBS_NOSEL) {
        SetCaret(h, r, i);
        EnsureVisible(h, r, i);
        return;
    }
    const std::vector<bool> before = Selection(r, IsMulti(h));
    if (!IsMulti(h)) {
        SelectOne(h, r, i);
    } else if (style & LBS_EXTENDEDSEL) {
        // With the anchor at 2, a shift move to 5 selects 2 to 5, and a further one to 3 clears
        // that and selects 2 to 3. The anchor stays, so the range can shrink and turn round.
        // Control with shift keeps what was selected elsewhere.
        if (shift) {
            if (r->anchor < 0) r->anchor = i;
            if (!control) SelectRange(h, r, 0, Count(r) - 1, false);
            SelectRange(h, r, r->anchor, i, true);
        } else if (!control) {
            SelectRange(h, r, 0, Count(r) - 1, false);
            SelectRange(h, r, i, i, true);
            r->anchor = i;
        }
        SetCaret(h, r, i);
    } else {
        SetCaret(h, r, i);
    }
    // Scrolling comes before the notice, so the parent's handler finds selection, caret and view
    // in their final state.
    EnsureVisible(h, r, i);
    if (Selection(r, IsMulti(h)) != before) Notify(h, LBN_SELCHANGE);
}

// Flips the selected flag, which only multiple and extended lists use, so callers test the style
// first. The item becomes the anchor of the next shift range.
void ToggleCaret(HWND h, ListRec* r) {
    if (r->caret < 0 || r->caret >= Count(r) || (Style(h) & LBS_NOSEL)) return;
    Item& it = r->items[std::size_t(r->caret)];
    it.selected = !it.selected;
    r->anchor = r->caret;
    InvalidateItem(h, r, r->caret);
    Notify(h, LBN_SELCHANGE);
}

void TypedSearch(HWND h, ListRec* r, char16_t c) {
    const std::uint64_t now = win::GetClock().NowMs();
    // A pause of more than a second drops the letters typed before, so this letter begins a new
    // prefix.
    if (now - r->typedAt > kTypedSearchMs) r->typed.clear();
    r->typedAt = now;
    r->typed.push_back(c);
    // The same letter again steps through the items that begin with it.
    const bool repeat = r->typed.size() > 1 && std::all_of(r->typed.begin(), r->typed.end(),
                                                           [&](char16_t t) { return t == r->typed[0]; });
    const std::u16string key = repeat ? r->typed.substr(0, 1) : r->typed;
    // A first or repeated letter searches from after the caret and so moves on. A longer prefix
    // starts one item earlier, so that the current item may still match: on Beta, an e typed after
    // b keeps Beta for be. With no caret the value is -2, which Find treats as the start of the
    // list.
    const int from = r->typed.size() == 1 || repeat ? r->caret : r->caret - 1;
    const LRESULT found = Find(h, r, from, reinterpret_cast<LPARAM>(key.c_str()), false);
    if (found >= 0) UserMoveTo(h, r, int(found), false, false);
}

// One row less than a full page, so that the last row of the old page stays visible. It is at
// least 1, so paging moves even in a very low list.
int PageStep(HWND h, const ListRec* r) {
    return std::max(FullyVisible(h, r, r->top) - 1, 1);
}

// LBS_USETABSTOPS: each tab goes to the next stop; past the last, stops repeat at its distance
// from the one before.
void DrawTabbed(HDC dc, const RECT& rc, const std::u16string& text, const ListRec* r, HFONT font) {
    const SIZE base = user::detail::FontBaseUnits(font);
    // Finds the first stop beyond x. With the one stop 32 and a base width of 6 the distance is 48
    // pixels: a text ending at 30 continues at 48, one ending at 50 at 96. A stop equal to x does
    // not count, so a tab always moves on. The least step of 1 prevents a division by zero.
    auto stop = [&](int x) {
        int prev = 0;
        for (int q : r->tabStops) {
            const int px = MulDiv(q, base.cx, 4);
            if (px > x) return px;
            prev = px;
        }
        const int back = r->tabStops.size() > 1 ? r->tabStops[r->tabStops.size() - 2] : 0;
        const int step = std::max(MulDiv(r->tabStops.back() - back, base.cx, 4), 1);
        return prev + ((x - prev) / step + 1) * step;
    };
    int x = 0;
    std::size_t start = 0;
    for (;;) {
        // Draws the text piece by piece between the tabs. x counts from the text's left edge,
        // without the margin of 2 pixels that Paint uses as well. The piece after the last tab
        // ends the loop.
        const std::size_t tab = text.find(u'\t', start);
        const std::u16string_view part(text.data() + start,
                                       (tab == std::u16string::npos ? text.size() : tab) - start);
        RECT tr = rc;
        tr.left += 2 + x;
        DrawTextW(dc, part.data(), int(part.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (tab == std::u16string::npos) break;
        SIZE ext{};
        GetTextExtentPoint32W(dc, part.data(), int(part.size()), &ext);
        x = stop(x + ext.cx);
        start = tab + 1;
    }
}

// Without LBS_NOINTEGRALHEIGHT the box is cut to whole rows of a fixed height (the asked height
// is kept, so a new font cuts it anew).
bool Integral(HWND h) {
    return !(Style(h) & LBS_NOINTEGRALHEIGHT) && !IsVariable(h);
}

int CutHeight(HWND h, const ListRec* r, int asked) {
    RECT w, c;
    GetWindowRect(h, &w);
    GetClientRect(h, &c);
    // The frame is what the window has beyond its client area. With a frame of 4 and rows of 16,
    // an asked height of 110 leaves room for 6 rows and is cut to 100. If not even one row fits,
    // the asked height stands.
    const int frame = (w.bottom - w.top) - c.bottom;
    const int rows = (asked - frame) / std::max(r->itemHeight, 1);
    return rows >= 1 ? frame + rows * r->itemHeight : asked;
}

void KeepIntegral(HWND h, ListRec* r) {
    if (!Integral(h) || r->askedHeight <= 0) return;
    RECT w;
    GetWindowRect(h, &w);
    // Starts from the height once asked for, not the present one. Cutting the present height would
    // shrink the box a little more with each new font.
    const int cut = CutHeight(h, r, r->askedHeight);
    if (cut == w.bottom - w.top) return;
    // SetWindowPos sends WM_WINDOWPOSCHANGING before it returns. The flag keeps
    // WMWindowPosChanging from storing the cut height as the asked one.
    r->sizing = true;
    SetWindowPos(h, nullptr, 0, 0, w.right - w.left, cut, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    r->sizing = false;
}

void Paint(HWND h, HDC dc, ListRec* r) {
    RECT client;
    GetClientRect(h, &client);
    HGDIOBJ oldFont =
        SelectObject(dc, r->font ? static_cast<HGDIOBJ>(r->font) : GetStockObject(DEFAULT_GUI_FONT));
    HWND parent = Owner(h);
    // The system colours are set first and the parent may change them while it answers
    // WM_CTLCOLORLISTBOX. The text colour is read back after that, because the loop overwrites the
    // DC's colour for each row.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HBRUSH bg =
        parent ? reinterpret_cast<HBRUSH>(SendMessageW(
                     parent, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)))
               : nullptr;
    if (!bg) bg = GetSysColorBrush(COLOR_WINDOW);
    const COLORREF text = GetTextColor(dc);
    FillRect(dc, &client, bg);
    const bool multi = IsMulti(h), focused = GetFocus() == h, enabled = IsWindowEnabled(h);
    const bool owner = IsOwnerDrawn(h);
    for (int i = r->top; i < Count(r); ++i) {
        RECT rc = ItemRect(h, r, i);
        if (rc.top >= client.bottom) break;
        const bool selected = IsSelected(r, multi, i);
        const Item& it = r->items[std::size_t(i)];
        // The parent draws the whole row, including selection and focus, from the state flags it
        // is given.
        if (owner) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_LISTBOX;
            dis.CtlID = CtlId(h);
            dis.itemID = UINT(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (selected ? ODS_SELECTED : 0) | (focused && i == r->caret ? ODS_FOCUS : 0) |
                            (enabled ? 0 : ODS_DISABLED);
            dis.hwndItem = h;
            dis.hDC = dc;
            dis.rcItem = rc;
            dis.itemData = it.data;
            if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (selected) FillRect(dc, &rc, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetBkMode(dc, TRANSPARENT);
        // A disabled list uses grey text even for a selected row.
        SetTextColor(dc, !enabled   ? GetSysColor(COLOR_GRAYTEXT)
                         : selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                    : text);
        if (Style(h) & LBS_USETABSTOPS) {
            DrawTabbed(dc, rc, it.text, r,
                       r->font ? r->font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        } else {
            RECT tr = rc;
            tr.left += 2;
            DrawTextW(dc, it.text.c_str(), int(it.text.size()), &tr,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXPANDTABS);
        }
        if (focused && i == r->caret) DrawFocusRect(dc, &rc);
    }
    // An empty list shows its focus as a rectangle where the first item would be.
    if (!owner && focused && Count(r) == 0) {
        RECT rc = ItemRect(h, r, 0);
        DrawFocusRect(dc, &rc);
    }
    SelectObject(dc, oldFont);
}

void FontChanged(HWND h, ListRec* r) {
    // The font sets the row height only when the list draws its own text.
    if (IsOwnerDrawn(h)) return; // the parent measured the items
    HDC dc = GetDC(h);
    HGDIOBJ old =
        SelectObject(dc, r->font ? static_cast<HGDIOBJ>(r->font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    // The new row height must be stored before KeepIntegral cuts the box to it, and the box must
    // be cut before the scroll bar counts the visible rows.
    r->itemHeight = std::max(int(tm.tmHeight), 1);
    KeepIntegral(h, r);
    UpdateScrollBar(h, r);
}

// One function a message (ListProc dispatches).
namespace listmsg {

LRESULT WMNcCreate(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The record lives from here until WMNcDestroy deletes it.
    auto* rec = new ListRec;
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    // The combo box passes its own handle as the creation parameter, and Owner then sends the
    // list's messages there.
    if (DWORD(cs->style) & LBS_COMBOBOX) rec->combo = static_cast<HWND>(cs->lpCreateParams);
    rec->vscroll = (DWORD(cs->style) & WS_VSCROLL) != 0;
    // Stored before DefWindowProcW runs, so that messages arriving from there on find the record.
    SetWindowLongPtrW(h, kRecordSlot, reinterpret_cast<LONG_PTR>(rec));
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT WMCreate(HWND h, ListRec* r, LPARAM lParam) {
    // Must come first: FontChanged calls KeepIntegral, which does nothing without an asked height.
    r->askedHeight = reinterpret_cast<const CREATESTRUCTW*>(lParam)->cy;
    FontChanged(h, r);
    // A fixed owner-drawn list asks its item height once.
    if ((Style(h) & LBS_OWNERDRAWFIXED) && !IsVariable(h)) MeasureItem(h, r, -1);
    // Needed again for a fixed owner-drawn list, whose height has only just been measured;
    // FontChanged returned early for it.
    KeepIntegral(h, r);
    UpdateScrollBar(h, r);
    return 0;
}

// Sizes asked from outside are kept and cut to whole rows.
LRESULT WMWindowPosChanging(HWND h, ListRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
    // The default handling comes first because it may change the size itself; the cut is applied
    // to what it leaves. The struct is edited in place, so the window gets the cut height at once.
    const LRESULT result = DefWindowProcW(h, msg, wParam, lParam);
    if (wp && !(wp->flags & SWP_NOSIZE) && !r->sizing && Integral(h)) {
        r->askedHeight = wp->cy;
        wp->cy = CutHeight(h, r, wp->cy);
    }
    return result;
}

LRESULT LBSetTabStops(HWND h, ListRec* r, WPARAM wParam, LPARAM lParam) {
    const auto* stops = reinterpret_cast<const INT*>(lParam);
    // None given: every 2; one: that distance; more: those places, ascending.
    if (wParam == 0 || !stops) {
        r->tabStops = {2};
    } else {
        std::vector<int> v(stops, stops + std::min<WPARAM>(wParam, 256));
        // Each stop must be positive and greater than the one before. A bad entry fails the call
        // and leaves the old stops in use. DrawTabbed relies on this order and on at least one
        // stop being there.
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] <= 0 || (i && v[i] <= v[i - 1])) return 0;
        r->tabStops = std::move(v);
    }
    InvalidateRect(h, nullptr, 1);
    return 1;
}

LRESULT WMDestroy(HWND h, ListRec* r) {
    // The delete notices go out here, while the window still exists. The items are emptied, but
    // the record stays for the messages that follow until WM_NCDESTROY.
    for (int i = 0; i < Count(r); ++i)
        DeleteItemNotice(h, r, i);
    r->items.clear();
    return 0;
}

LRESULT WMNcDestroy(HWND h, ListRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The slot is cleared before the record is deleted, so a message sent by DefWindowProcW cannot
    // reach freed memory.
    SetWindowLongPtrW(h, kRecordSlot, 0);
    delete r;
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT WMSetFont(HWND h, ListRec* r, WPARAM wParam, LPARAM lParam) {
    // The handle is only borrowed; nothing in this class deletes it.
    r->font = reinterpret_cast<HFONT>(wParam);
    FontChanged(h, r);
    if (lParam) InvalidateRect(h, nullptr, 1);
    return 0;
}

LRESULT WMPaint(HWND h, ListRec* r, UINT msg, WPARAM wParam) {
    return user_detail::PaintOwnOrGivenDC(h, msg, wParam, [&](HDC dc) { Paint(h, dc, r); });
}

LRESULT WMSize(HWND h, ListRec* r) {
    // A taller box shows more rows, which lowers the greatest top, so a list scrolled to its end
    // is pulled back to fill the new space.
    r->top = std::clamp(r->top, 0, std::max(MaxTop(h, r), 0));
    UpdateScrollBar(h, r);
    InvalidateRect(h, nullptr, 1);
    return 0;
}

LRESULT WMSetFocus(HWND h, ListRec* r, bool multi) {
    // A list that gets the focus without a caret puts it on the selected item, or else on the
    // first one. This selects nothing. In an empty list it stays at -1.
    if (r->caret < 0 && Count(r)) r->caret = multi ? 0 : std::max(r->cur, 0);
    InvalidateItem(h, r, r->caret);
    Notify(h, LBN_SETFOCUS);
    return 0;
}

LRESULT WMKillFocus(HWND h, ListRec* r) {
    // Losing the focus ends a drag, so later mouse moves no longer select.
    if (r->tracking) ReleaseCapture();
    r->tracking = false;
    InvalidateItem(h, r, r->caret);
    Notify(h, LBN_KILLFOCUS);
    return 0;
}

// The caller's buffer has to hold the text and a terminator, one character more than LB_GETTEXTLEN
// answers. A list without strings copies the item's data instead and answers its size in bytes.
LRESULT LBGetText(HWND h, ListRec* r, WPARAM wParam, LPARAM lParam) {
    if (int(wParam) < 0 || int(wParam) >= Count(r) || !lParam) return LB_ERR;
    const Item& it = r->items[wParam];
    if (!HasStrings(h)) {
        std::memcpy(reinterpret_cast<void*>(lParam), &it.data, sizeof it.data);
        return sizeof it.data;
    }
    auto* out = reinterpret_cast<char16_t*>(lParam);
    std::copy(it.text.begin(), it.text.end(), out);
    out[it.text.size()] = u'\0';
    return LRESULT(it.text.size());
}

LRESULT LBSetItemData(ListRec* r, WPARAM wParam, LPARAM lParam) {
    if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
    r->items[wParam].data = ULONG_PTR(lParam);
    return LB_OKAY;
}

LRESULT LBSelectString(HWND h, ListRec* r, bool multi, WPARAM wParam, LPARAM lParam) {
    if (multi) return LB_ERR;
    // The search begins after the given index and wraps. A hit is selected and scrolled into view
    // without a notice to the parent.
    const LRESULT found = Find(h, r, int(wParam), lParam, false);
    if (found >= 0) {
        SelectOne(h, r, int(found));
        EnsureVisible(h, r, int(found));
    }
    return found;
}

LRESULT LBSetCurSel(HWND h, ListRec* r, bool multi, WPARAM wParam) {
    if (multi) return LB_ERR;
    const int i = int(wParam);
    if (i < -1 || i >= Count(r)) return LB_ERR;
    // -1 passes the range check and clears both selection and caret.
    SelectOne(h, r, i);
    if (i < 0) return LB_ERR; // cleared: the answer is LB_ERR all the same
    EnsureVisible(h, r, i);
    return i;
}

// Here wParam is the new state and lParam the index. An index of -1 changes all items and leaves
// caret and anchor where they are; a single item takes both along.
LRESULT LBSetSel(HWND h, ListRec* r, bool multi, WPARAM wParam, LPARAM lParam) {
    if (!multi) return LB_ERR;
    const int i = int(lParam);
    if (i < -1 || i >= Count(r)) return LB_ERR;
    if (i < 0) {
        SelectRange(h, r, 0, Count(r) - 1, wParam != 0);
    } else {
        SelectRange(h, r, i, i, wParam != 0);
        SetCaret(h, r, i);
        r->anchor = i;
    }
    return LB_OKAY;
}

LRESULT LBSelItemRange(HWND h, ListRec* r, bool multi, WPARAM wParam, LPARAM lParam) {
    if (!multi) return LB_ERR;
    // Both ends share one lParam of two 16-bit words, so this message reaches items up to 65535.
    // LBSelItemRangeEx takes full integers.
    SelectRange(h, r, LOWORD(lParam), HIWORD(lParam), wParam != 0);
    return LB_OKAY;
}

LRESULT LBSelItemRangeEx(HWND h, ListRec* r, bool multi, WPARAM wParam, LPARAM lParam) {
    if (!multi) return LB_ERR;
    const int first = int(wParam), last = int(lParam);
    // Backwards, the range is cleared.
    SelectRange(h, r, first, last, first <= last);
    return LB_OKAY;
}

LRESULT LBGetSelItems(ListRec* r, bool multi, WPARAM wParam, LPARAM lParam) {
    if (!multi) return LB_ERR;
    auto* out = reinterpret_cast<int*>(lParam);
    int n = 0;
    // Writes the selected indexes in ascending order and stops when the caller's array, wParam
    // entries long, is full.
    for (int i = 0; i < Count(r) && n < int(wParam); ++i)
        if (r->items[std::size_t(i)].selected) out[n++] = i;
    return n;
}

LRESULT LBSetAnchorIndex(ListRec* r, WPARAM wParam) {
    // -1 is allowed and removes the anchor, so the next shift move starts its range at the item it
    // goes to.
    if (int(wParam) < -1 || int(wParam) >= Count(r)) return LB_ERR;
    r->anchor = int(wParam);
    return LB_OKAY;
}

LRESULT LBSetCaretIndex(HWND h, ListRec* r, WPARAM wParam, LPARAM lParam) {
    if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
    SetCaret(h, r, int(wParam));
    // A nonzero lParam leaves the view where it is, even if the new caret is out of sight.
    if (!lParam) EnsureVisible(h, r, int(wParam));
    return LB_OKAY;
}

LRESULT LBSetTopIndex(HWND h, ListRec* r, WPARAM wParam) {
    // Index 0 is accepted for an empty list. A larger valid index may still be clamped by SetTop,
    // so the given item need not end up first.
    if (int(wParam) < 0 || (int(wParam) >= Count(r) && Count(r))) return LB_ERR;
    SetTop(h, r, int(wParam));
    return LB_OKAY;
}

LRESULT LBGetItemRect(HWND h, ListRec* r, WPARAM wParam, LPARAM lParam) {
    const int i = int(wParam);
    // An empty list still answers for item 0, with the place its first row would take.
    if (i < 0 || (i >= Count(r) && !(i == 0 && Count(r) == 0)) || !lParam) return LB_ERR;
    *reinterpret_cast<RECT*>(lParam) = ItemRect(h, r, i);
    return 1;
}

LRESULT LBItemFromPoint(HWND h, ListRec* r, LPARAM lParam) {
    bool outside = false;
    const int i = ItemAt(h, r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
    // The low word is the nearest item and the high word is 1 for a point outside: item 3 gives
    // 0x00000003 when hit and 0x00010003 when only nearest.
    return LRESULT(DWORD(WORD(i)) | (DWORD(outside ? 1 : 0) << 16));
}

LRESULT LBSetItemHeight(HWND h, ListRec* r, WPARAM wParam, LPARAM lParam) {
    // Heights from 1 to 255 are accepted. In a variable list the height belongs to the item in
    // wParam; otherwise it applies to all rows, wParam is ignored and the box may be cut anew.
    const int height = int(LOWORD(lParam));
    if (height < 1 || height > 255) return LB_ERR;
    if (IsVariable(h)) {
        if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
        r->items[wParam].height = height;
    } else {
        r->itemHeight = height;
        KeepIntegral(h, r);
    }
    r->top = std::clamp(r->top, 0, std::max(MaxTop(h, r), 0));
    UpdateScrollBar(h, r);
    InvalidateRect(h, nullptr, 1);
    return LB_OKAY;
}

LRESULT LBGetItemHeight(HWND h, ListRec* r, WPARAM wParam) {
    if (IsVariable(h)) {
        if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
        return r->items[wParam].height;
    }
    return r->itemHeight;
}

LRESULT WMVscroll(HWND h, ListRec* r, WPARAM wParam) {
    const int code = LOWORD(wParam);
    switch (code) {
    case SB_LINEUP:
        SetTop(h, r, r->top - 1);
        break;
    case SB_LINEDOWN:
        SetTop(h, r, r->top + 1);
        break;
    case SB_PAGEUP:
        SetTop(h, r, r->top - PageStep(h, r));
        break;
    case SB_PAGEDOWN:
        SetTop(h, r, r->top + PageStep(h, r));
        break;
    case SB_TOP:
        SetTop(h, r, 0);
        break;
    case SB_BOTTOM:
        // One past the last item on purpose: SetTop brings it down to the greatest top.
        SetTop(h, r, Count(r));
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The position travels in 16 bits, so the thumb messages carry no index above 65535.
        SetTop(h, r, HIWORD(wParam));
        break;
    default:
        break;
    }
    return 0;
}

LRESULT WMMouseWheel(HWND h, ListRec* r, WPARAM wParam) {
    const int delta = short(HIWORD(wParam));
    // One full notch, a delta of 120, moves three rows. A positive delta turns away from the user
    // and so lowers the top. The high word is read as signed to keep the direction.
    SetTop(h, r, r->top - delta * 3 / WHEEL_DELTA);
    return 0;
}

LRESULT WMLButtonDown(HWND h, ListRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool outside = false;
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int i = ItemAt(h, r, p, &outside);
    if (Style(h) & LBS_COMBOBOX) {
        // A combo's dropped list holds the capture: a click outside it closes it, cancelled.
        RECT c;
        GetClientRect(h, &c);
        if (!PtInRect(&c, p)) {
            SendMessageW(Owner(h), CB_SHOWDROPDOWN, 0, user_detail::kComboCloseCancelled);
            return 0;
        }
    } else {
        // Only an ordinary list takes the focus on a click. A combo box's list leaves it where it
        // is.
        SetFocus(h);
    }
    if (Count(r) == 0 || outside) return 0;
    // The first click of the pair has already selected the item, so the double click is only
    // reported.
    if (msg == WM_LBUTTONDBLCLK) {
        Notify(h, LBN_DBLCLK);
        return 0;
    }
    const bool shift = wParam & MK_SHIFT, control = wParam & MK_CONTROL;
    // In a multiple-selection list each click toggles its item. If both styles are set,
    // LBS_EXTENDEDSEL decides, and there only control without shift toggles. Toggling starts no
    // drag.
    if ((Style(h) & LBS_MULTIPLESEL) && !(Style(h) & LBS_EXTENDEDSEL)) {
        SetCaret(h, r, i);
        ToggleCaret(h, r);
    } else if ((Style(h) & LBS_EXTENDEDSEL) && control && !shift) {
        SetCaret(h, r, i);
        ToggleCaret(h, r);
    } else {
        UserMoveTo(h, r, i, shift, control);
        // The capture delivers moves outside the window too, which lets a drag scroll the list.
        if (GetCapture() != h) SetCapture(h);
        r->tracking = true;
    }
    return 0;
}

LRESULT WMMouseMove(HWND h, ListRec* r, LPARAM lParam) {
    if (r->tracking) {
        bool outside = false;
        const int i = ItemAt(h, r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // A drag in an extended list counts as a shift move from the anchor set by the press; in a
        // single list the selection follows the mouse. Moves within the same row are ignored.
        if (i != r->caret) UserMoveTo(h, r, i, (Style(h) & LBS_EXTENDEDSEL) != 0, false);
    }
    return 0;
}

LRESULT WMLButtonUp(HWND h, ListRec* r, UINT msg, LPARAM lParam) {
    if (r->tracking) {
        // Cleared before the capture is released, because the release brings WM_CAPTURECHANGED
        // back to this function, which then finds nothing left to do.
        r->tracking = false;
        if (msg == WM_LBUTTONUP && !(Style(h) & LBS_COMBOBOX)) ReleaseCapture();
    }
    if (msg == WM_LBUTTONUP && (Style(h) & LBS_COMBOBOX)) {
        RECT c;
        GetClientRect(h, &c);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Letting go over a dropped list closes it with lParam 0, where WMLButtonDown passes
        // kComboCloseCancelled. Letting go outside leaves it open.
        if (PtInRect(&c, p)) SendMessageW(Owner(h), CB_SHOWDROPDOWN, 0, 0);
    }
    return 0;
}

LRESULT WMKeyDown(HWND h, ListRec* r, WPARAM wParam) {
    if (Style(h) & LBS_WANTKEYBOARDINPUT) {
        HWND parent = Owner(h);
        const LRESULT answer = parent ? SendMessageW(parent, WM_VKEYTOITEM,
                                                     MAKEWPARAM(WORD(wParam), WORD(std::max(r->caret, 0))),
                                                     reinterpret_cast<LPARAM>(h))
                                      : -1;
        // -2 means the parent has dealt with the key, an index says where to go, and -1 asks for
        // the normal handling below.
        if (answer == -2) return 0;
        if (answer >= 0) {
            UserMoveTo(h, r, int(answer), false, false);
            return 0;
        }
    }
    const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
    const int caret = std::max(r->caret, 0);
    int to = -1;
    switch (wParam) {
    case VK_UP:
    case VK_LEFT:
        // Without a caret the first arrow key goes to the first item and not past it.
        to = r->caret < 0 ? 0 : caret - 1;
        break;
    case VK_DOWN:
    case VK_RIGHT:
        to = r->caret < 0 ? 0 : caret + 1;
        break;
    case VK_PRIOR:
        to = caret - PageStep(h, r);
        break;
    case VK_NEXT:
        to = caret + PageStep(h, r);
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        // In an empty list this is -1, which UserMoveTo ignores. The page keys may likewise leave
        // the list and are clamped there.
        to = Count(r) - 1;
        break;
    case VK_SPACE:
        // Space toggles the caret item in a multiple list, and with control in an extended one.
        // Elsewhere it is left to WM_CHAR, where it can be part of a typed search.
        if ((Style(h) & LBS_MULTIPLESEL) && !(Style(h) & LBS_EXTENDEDSEL))
            ToggleCaret(h, r);
        else if ((Style(h) & LBS_EXTENDEDSEL) && control)
            ToggleCaret(h, r);
        return 0;
    default:
        return 0;
    }
    UserMoveTo(h, r, to, shift, control);
    return 0;
}

LRESULT WMChar(HWND h, ListRec* r, WPARAM wParam) {
    const auto c = char16_t(wParam);
    // Control characters such as Enter, Escape and Backspace do not take part in the search.
    if (c < u' ' || c == 0x7F) return 0;
    if (!HasStrings(h)) {
        // The parent picks: WM_CHARTOITEM answers an index, -1 or -2.
        HWND parent = Owner(h);
        const LRESULT answer =
            parent ? SendMessageW(parent, WM_CHARTOITEM, MAKEWPARAM(WORD(c), WORD(std::max(r->caret, 0))),
                                  reinterpret_cast<LPARAM>(h))
                   : -1;
        if (answer >= 0) UserMoveTo(h, r, int(answer), false, false);
        return 0;
    }
    if (c == u' ' && IsMulti(h)) return 0; // space toggles in WM_KEYDOWN
    TypedSearch(h, r, c);
    return 0;
}

} // namespace listmsg

// Fetches the record once for each message and hands it to the matching handler. DefWindowProcW
// gets the messages without a case, and the handlers that need its default call it themselves.
LRESULT ListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListRec* r = RecOf(h);
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    const bool multi = r && IsMulti(h);
    switch (msg) {
    case WM_NCCREATE:
        return listmsg::WMNcCreate(h, msg, wParam, lParam);
    case WM_CREATE:
        return listmsg::WMCreate(h, r, lParam);
    case WM_WINDOWPOSCHANGING:
        return listmsg::WMWindowPosChanging(h, r, msg, wParam, lParam);
    case LB_SETTABSTOPS:
        return listmsg::LBSetTabStops(h, r, wParam, lParam);
    case WM_DESTROY:
        return listmsg::WMDestroy(h, r);
    case WM_NCDESTROY:
        return listmsg::WMNcDestroy(h, r, msg, wParam, lParam);
    case WM_GETDLGCODE:
        // Tells the dialog manager to leave arrow keys and characters to the list, which it would
        // otherwise use for moving between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        return listmsg::WMSetFont(h, r, wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_ERASEBKGND:
        // Claims the background as erased, because Paint fills the whole client area itself.
        // Erasing it first as well would flicker.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return listmsg::WMPaint(h, r, msg, wParam);
    case WM_SIZE:
        return listmsg::WMSize(h, r);
    case WM_ENABLE:
        InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_SETFOCUS:
        return listmsg::WMSetFocus(h, r, multi);
    case WM_KILLFOCUS:
        return listmsg::WMKillFocus(h, r);
    case LB_ADDSTRING:
        // With LBS_SORT the place is searched for and the -1 ignored; without it the item goes to
        // the end.
        return Insert(h, r, -1, lParam, Style(h) & LBS_SORT);
    case LB_INSERTSTRING:
        return Insert(h, r, int(wParam), lParam, false);
    case LB_DELETESTRING:
        return Delete(h, r, int(wParam));
    case LB_RESETCONTENT:
        Reset(h, r);
        return LB_OKAY;
    case LB_INITSTORAGE:
        // Only reserves memory and changes no items. The number asked for is limited to 65536, so
        // a huge request cannot exhaust memory.
        r->items.reserve(r->items.size() + std::min<std::size_t>(wParam, 1u << 16));
        return LRESULT(r->items.capacity());
    case LB_GETCOUNT:
        return Count(r);
    case LB_GETTEXTLEN:
        if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
        return HasStrings(h) ? LRESULT(r->items[wParam].text.size()) : LRESULT(sizeof(ULONG_PTR));
    case LB_GETTEXT:
        return listmsg::LBGetText(h, r, wParam, lParam);
    case LB_GETITEMDATA:
        if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
        return LRESULT(r->items[wParam].data);
    case LB_SETITEMDATA:
        return listmsg::LBSetItemData(r, wParam, lParam);
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return Find(h, r, int(wParam), lParam, msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING:
        return listmsg::LBSelectString(h, r, multi, wParam, lParam);
    case LB_SETCURSEL:
        return listmsg::LBSetCurSel(h, r, multi, wParam);
    case LB_GETCURSEL:
        // A list with multiple selection has no single choice, so it answers its caret item.
        return multi ? r->caret : r->cur;
    case LB_GETSEL:
        if (int(wParam) < 0 || int(wParam) >= Count(r)) return LB_ERR;
        return IsSelected(r, multi, int(wParam)) ? 1 : 0;
    case LB_SETSEL:
        return listmsg::LBSetSel(h, r, multi, wParam, lParam);
    case LB_SELITEMRANGE:
        return listmsg::LBSelItemRange(h, r, multi, wParam, lParam);
    case LB_SELITEMRANGEEX:
        return listmsg::LBSelItemRangeEx(h, r, multi, wParam, lParam);
    case LB_GETSELCOUNT: {
        if (!multi) return LB_ERR;
        return std::count_if(r->items.begin(), r->items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS:
        return listmsg::LBGetSelItems(r, multi, wParam, lParam);
    case LB_SETANCHORINDEX:
        return listmsg::LBSetAnchorIndex(r, wParam);
    case LB_GETANCHORINDEX:
        return r->anchor;
    case LB_SETCARETINDEX:
        return listmsg::LBSetCaretIndex(h, r, wParam, lParam);
    case LB_GETCARETINDEX:
        // Without a caret the answer is the first item in a multiple list and the selection,
        // possibly -1, in a single one.
        return r->caret >= 0 ? r->caret : (multi ? 0 : r->cur);
    case LB_GETTOPINDEX:
        return r->top;
    case LB_SETTOPINDEX:
        return listmsg::LBSetTopIndex(h, r, wParam);
    case LB_GETITEMRECT:
        return listmsg::LBGetItemRect(h, r, wParam, lParam);
    case LB_ITEMFROMPOINT:
        return listmsg::LBItemFromPoint(h, r, lParam);
    case LB_SETITEMHEIGHT:
        return listmsg::LBSetItemHeight(h, r, wParam, lParam);
    case LB_GETITEMHEIGHT:
        return listmsg::LBGetItemHeight(h, r, wParam);
    case LB_SETHORIZONTALEXTENT:
        r->horizontalExtent = int(wParam);
        return 0;
    case LB_GETHORIZONTALEXTENT:
        return r->horizontalExtent;

    case WM_VSCROLL:
        return listmsg::WMVscroll(h, r, wParam);
    case WM_MOUSEWHEEL:
        return listmsg::WMMouseWheel(h, r, wParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return listmsg::WMLButtonDown(h, r, msg, wParam, lParam);
    case WM_MOUSEMOVE:
        return listmsg::WMMouseMove(h, r, lParam);
    case WM_LBUTTONUP:
    // Losing the capture ends a drag as a button release does. The handler looks at lParam only
    // for WM_LBUTTONUP, since here it is a window handle and not a point.
    case WM_CAPTURECHANGED:
        return listmsg::WMLButtonUp(h, r, msg, lParam);
    case WM_KEYDOWN:
        return listmsg::WMKeyDown(h, r, wParam);
    case WM_CHAR:
        return listmsg::WMChar(h, r, wParam);
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Runs while statics are initialised, which makes the class available before main without an
// explicit call.
[[maybe_unused]] const bool g_listClass = user_detail::RegisterControlClass(&ListProc, WC_LISTBOXW);

} // namespace listbox
} // namespace
