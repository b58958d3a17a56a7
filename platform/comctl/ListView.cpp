// SysListView32 in report view: columns kept in step with a SysHeader32 child, items with
// sub-item texts (or texts asked of the parent), data, images and states; selection by mouse and
// keys with one LVN_ITEMCHANGING/LVN_ITEMCHANGED pair for each item whose state changes (a
// nonzero answer to the first keeps the item as it was); a stable sort whose comparisons see the
// rows where they were; label editing over an EDIT child; scrolling through the window's
// WS_VSCROLL/WS_HSCROLL bars. Other views answer as the report view does.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ListViewImpl.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/SysColors.h"
#include "platform/user/ControlClass.h"
#include "platform/win/CaseFold.h"
#include "platform/win/Clock.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace listview {
namespace {

// Runs the list control from Proc, which turns window messages into calls on the window's record.
// Rows, columns, states and scroll positions live in that record, and after a change the scroll
// bars, the header and the screen are brought into line with it. The parent hears of changes
// through synchronous notices, and its handler may call back and add, delete or change rows, so
// row indices are tested again after a notice. Changes of selection and focus meet in ApplyStates
// and ChangeState; scrolling meets in SetTop and SetScrollX, which first commit an open label
// edit.
constexpr UINT_PTR kEditTimer = 1;
constexpr int kHeaderId = 0;
constexpr int kMaxText = 4096; // characters taken from a caller's text
constexpr int kAutosizePad = 12;
constexpr std::uint64_t kTypeAheadMs = 1000;
// The states a caller may set; other bits in its mask are dropped.
constexpr UINT kUserStates =
    LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED | LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;

std::u16string TakeText(LPCWSTR s) {
    // The callback marker is a special pointer value and not a string, so it is tested before a
    // character is read.
    if (!s || s == LPSTR_TEXTCALLBACKW) return {};
    std::size_t n = 0;
    while (n < kMaxText && s[n])
        ++n;
    return std::u16string(s, n);
}

// Copies at most room - 1 characters and adds a closing zero: "Report" into a room of 4 gives
// "Rep" and returns 3. Without a buffer nothing is written.
int CopyOut(const std::u16string& text, LPWSTR to, int room) {
    if (!to || room <= 0) return 0;
    const std::size_t n = std::min(text.size(), std::size_t(room - 1));
    std::copy_n(text.data(), n, to);
    to[n] = 0;
    return int(n);
}

bool Valid(const Rec* r, int i) {
    return i >= 0 && i < Count(r);
}

// The focus is kept only as a state bit on the item, so it travels with the row when rows move,
// and finding it takes a scan. The answer is -1 when no item has it.
int FocusedItem(const Rec* r) {
    for (int i = 0; i < Count(r); ++i)
        if (r->items[std::size_t(i)].state & LVIS_FOCUSED) return i;
    return -1;
}

bool MultiSelect(HWND h) {
    return !(StyleOf(h) & LVS_SINGLESEL);
}

LRESULT NotifyList(HWND h, UINT code, int item, int sub = 0, POINT at = {}) {
    NMLISTVIEW nm;
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = at;
    return comctl_detail::Notify(h, nm.hdr, code);
}

void NotifyActivate(HWND h, Rec* r, UINT code, int item, int sub, POINT at) {
    NMITEMACTIVATE nm;
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = at;
    // An index outside the list, as for a click on empty space, sends lParam 0.
    nm.lParam = Valid(r, item) ? r->items[std::size_t(item)].lParam : 0;
    nm.uKeyFlags = (GetKeyState(VK_SHIFT) < 0 ? LVKF_SHIFT : 0) |
                   (GetKeyState(VK_CONTROL) < 0 ? LVKF_CONTROL : 0) |
                   (GetKeyState(VK_MENU) < 0 ? LVKF_ALT : 0);
    comctl_detail::Notify(h, nm.hdr, code);
}

// --- States ---------------------------------------------------------------------------------

// One item's state change through LVN_ITEMCHANGING and LVN_ITEMCHANGED; false when refused.
bool ChangeState(HWND h, Rec* r, int i, UINT next) {
    if (!Valid(r, i)) return false;
    const UINT old = r->items[std::size_t(i)].state;
    // Nothing to change counts as success and sends no notice.
    if (next == old) return true;
    NMLISTVIEW nm;
    nm.iItem = i;
    nm.uNewState = next;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r->items[std::size_t(i)].lParam;
    if (comctl_detail::Notify(h, nm.hdr, LVN_ITEMCHANGING)) return false;
    // The parent may have removed the row or set its state while handling the notice. Writing
    // `next` would then overwrite the newer state, so the change is given up.
    if (!Valid(r, i) || r->items[std::size_t(i)].state != old) return false; // changed meanwhile
    r->items[std::size_t(i)].state = next;
    InvalidateRow(h, r, i);
    // A fresh structure, since the handler of the first notice could have written to the old one.
    nm = NMLISTVIEW{};
    nm.iItem = i;
    nm.uNewState = next;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r->items[std::size_t(i)].lParam;
    comctl_detail::Notify(h, nm.hdr, LVN_ITEMCHANGED);
    return true;
}

// Brings every item to the state `want` gives it: those losing states first, so that a focus or a
// single selection is never held by two items, each changed item with its own notices.
template <class Want> void ApplyStates(HWND h, Rec* r, Want&& want) {
    // The changes are collected before the first one is made, because their notices run parent
    // code that may alter the rows being walked. An item that loses one bit and gains another
    // counts as losing. Moving a single selection from row 2 to row 5 clears row 2, then sets row
    // 5.
    std::vector<std::pair<int, UINT>> losing, gaining;
    for (int i = 0; i < Count(r); ++i) {
        const UINT old = r->items[std::size_t(i)].state;
        const UINT next = want(i, old);
        if (next == old) continue;
        ((old & ~next) ? losing : gaining).emplace_back(i, next);
    }
    for (auto* list : {&losing, &gaining})
        for (auto [i, next] : *list)
            ChangeState(h, r, i, next);
}

// LVM_SETITEMSTATE: one item, or every item for -1 (which never sets the focus).
BOOL SetItemState(HWND h, Rec* r, int index, UINT state, UINT mask) {
    mask &= kUserStates;
    if (index == -1) {
        UINT set = state & mask & ~UINT(LVIS_FOCUSED);
        if (!MultiSelect(h)) set &= ~UINT(LVIS_SELECTED); // one selection at most: only clearing
        // Bits outside the mask stay as they are: a mask of LVIS_SELECTED with state 0 clears the
        // whole selection and keeps the focus.
        ApplyStates(h, r, [&](int, UINT old) { return (old & ~mask) | set; });
        return 1;
    }
    if (!Valid(r, index)) return 0;
    const UINT old = r->items[std::size_t(index)].state;
    // For an item that is focused and selected (1 | 2 = 3), state 0 with mask 2 gives (3 & ~2) | 0
    // = 1: still focused, no longer selected.
    const UINT next = (old & ~mask) | (state & mask);
    // Only an item that newly takes the focus removes it from its holder. Newly taking the
    // selection clears the other rows only in a single-selection list.
    const bool takesFocus = (next & LVIS_FOCUSED) && !(old & LVIS_FOCUSED);
    const bool takesSelection = (next & LVIS_SELECTED) && !(old & LVIS_SELECTED) && !MultiSelect(h);
    ApplyStates(h, r, [&](int i, UINT was) {
        if (i == index) return next;
        UINT s = was;
        if (takesFocus) s &= ~UINT(LVIS_FOCUSED);
        if (takesSelection) s &= ~UINT(LVIS_SELECTED);
        return s;
    });
    return 1;
}

// The user's selection: only `item` selected and focused (none when -1, the focus staying).
void SelectOnly(HWND h, Rec* r, int item) {
    ApplyStates(h, r, [&](int i, UINT old) {
        UINT s = old & ~UINT(LVIS_SELECTED);
        if (item >= 0) s &= ~UINT(LVIS_FOCUSED);
        if (i == item) s |= LVIS_SELECTED | LVIS_FOCUSED;
        return s;
    });
    // The mark is the fixed end of later Shift selections; clearing the selection leaves it where
    // it was.
    if (item >= 0) r->mark = item;
}

// Shift: the rows from the mark to `item` selected, `item` focused.
void SelectRange(HWND h, Rec* r, int item) {
    // Without a usable mark the focused row, or else row 0, becomes the fixed end. The mark does
    // not move to `item`, so repeated Shift clicks turn around it: from mark 4, item 7 selects 4
    // to 7, and then item 2 selects 2 to 4.
    if (r->mark < 0 || r->mark >= Count(r)) r->mark = std::max(FocusedItem(r), 0);
    const int lo = std::min(r->mark, item), hi = std::max(r->mark, item);
    ApplyStates(h, r, [&](int i, UINT old) {
        UINT s = old & ~UINT(LVIS_SELECTED | LVIS_FOCUSED);
        if (i >= lo && i <= hi) s |= LVIS_SELECTED;
        if (i == item) s |= LVIS_FOCUSED;
        return s;
    });
}

// Ctrl: the focus moves to `item`; with `toggle` its selection flips.
void MoveFocus(HWND h, Rec* r, int item, bool toggle) {
    ApplyStates(h, r, [&](int i, UINT old) {
        UINT s = old & ~UINT(LVIS_FOCUSED);
        if (i == item) s = (toggle ? s ^ LVIS_SELECTED : s) | LVIS_FOCUSED;
        return s;
    });
    // Moving the focus alone keeps the mark, so a later Shift still extends from the old place.
    if (toggle) r->mark = item;
}

void ToggleCheck(HWND h, Rec* r, int i) {
    if (!Valid(r, i)) return;
    const UINT old = r->items[std::size_t(i)].state;
    // The state image index sits in the bits from 12 up. Index 1 is the empty box and 2 the ticked
    // one, so 0x1000 becomes 0x2000 and back. Index 0 means the item has no box, and it gets none
    // here.
    const UINT index = (old & LVIS_STATEIMAGEMASK) >> 12;
    if (index == 0) return;
    ChangeState(h, r, i, (old & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(index == 1 ? 2 : 1));
}

// --- Scrolling ------------------------------------------------------------------------------

void EndEdit(HWND h, Rec* r, bool commit);

int ClientWidth(HWND h) {
    RECT c;
    GetClientRect(h, &c);
    return c.right;
}

void SetTop(HWND h, Rec* r, int top) {
    // The last allowed top row still fills the page: 100 rows at 20 per page allow 0 to 80, and a
    // list shorter than a page allows only 0. Callers pass values out of range and rely on this.
    top = std::clamp(top, 0, std::max(Count(r) - PerPage(h, r), 0));
    if (top == r->top) return;
    // The edit box is a child window over its label and does not follow the rows, so the edit ends
    // before they move.
    if (r->edit) EndEdit(h, r, true);
    r->top = top;
    UpdateScrollBars(h, r);
    InvalidateRect(h, nullptr, 1);
}

void SetScrollX(HWND h, Rec* r, int x) {
    // Positions are in pixels, from 0 to the part of the columns that does not fit the client
    // width; columns that fit allow only 0.
    x = std::clamp(x, 0, std::max(TotalWidth(r) - ClientWidth(h), 0));
    if (x == r->scrollX) return;
    if (r->edit) EndEdit(h, r, true);
    r->scrollX = x;
    // The header has to shift with the cells, or its titles would stand over the wrong columns.
    LayoutHeader(h, r);
    UpdateScrollBars(h, r);
    InvalidateRect(h, nullptr, 1);
}

// Scrolls no further than needed: a row above the page becomes its first and a row below becomes
// its last. With top 0, 20 rows per page and row 25, the new top is 25 - 20 + 1 = 6.
void EnsureVisible(HWND h, Rec* r, int i) {
    if (!Valid(r, i)) return;
    if (i < r->top)
        SetTop(h, r, i);
    else if (i >= r->top + PerPage(h, r))
        SetTop(h, r, i - PerPage(h, r) + 1);
}

void Relayout(HWND h, Rec* r) {
    LayoutHeader(h, r);
    // Setting the present positions again makes the clamps run against the new sizes. Both setters
    // return early when nothing moves, so the bars and the window are refreshed below in either
    // case.
    SetTop(h, r, r->top);
    SetScrollX(h, r, r->scrollX);
    UpdateScrollBars(h, r);
    InvalidateRect(h, nullptr, 1);
}

void Scroll(HWND h, Rec* r, bool vertical, int code) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(h, vertical ? SB_VERT : SB_HORZ, &si);
    // A vertical step is one row and a horizontal one 10 pixels; a page sideways keeps 10 pixels
    // of the old view in sight.
    const int line = vertical ? 1 : 10;
    const int page = vertical ? PerPage(h, r) : std::max(ClientWidth(h) - 10, 10);
    const int now = vertical ? r->top : r->scrollX;
    int next = now;
    switch (code) {
    case SB_LINEUP:
        next = now - line;
        break;
    case SB_LINEDOWN:
        next = now + line;
        break;
    case SB_PAGEUP:
        next = now - page;
        break;
    case SB_PAGEDOWN:
        next = now + page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // nTrackPos holds the full 32-bit thumb position, whereas the scroll message carries only
        // 16 bits of it.
        next = si.nTrackPos;
        break;
    case SB_TOP:
        next = 0;
        break;
    case SB_BOTTOM:
        // This lies past the last valid position; the setter clamps it to the last page.
        next = vertical ? Count(r) : TotalWidth(r);
        break;
    default:
        return;
    }
    if (vertical)
        SetTop(h, r, next);
    else
        SetScrollX(h, r, next);
}

// --- Items ----------------------------------------------------------------------------------

void SetCell(Cell& c, LPCWSTR text) {
    // A callback cell stores an empty text, so code that reads `text` directly, as the sorted
    // insert does, sees it as empty.
    c.callback = text == LPSTR_TEXTCALLBACKW;
    c.text = TakeText(text);
}

Cell& CellOf(Item& it, int sub) {
    // Cells are added on first use: asking for sub-item 3 of an item with one cell leaves four.
    // Growing can move the cells, so a Cell reference from before the call must not be used after
    // it.
    if (int(it.cells.size()) <= sub) it.cells.resize(std::size_t(sub) + 1);
    return it.cells[std::size_t(sub)];
}

// Finds where a new item goes by its first text, or -1 if the list has no sort style. The scan
// stops at the first row that must come after the new one, so equal texts keep the order of
// arrival: another "b" put into a, b, c goes to index 2. The rows are expected to be in order
// already.
int SortedPosition(HWND h, Rec* r, const Item& it) {
    const DWORD style = StyleOf(h);
    if (!(style & (LVS_SORTASCENDING | LVS_SORTDESCENDING))) return -1;
    const std::u16string& key = it.cells.empty() ? std::u16string() : it.cells[0].text;
    const bool down = style & LVS_SORTDESCENDING;
    int i = 0;
    for (; i < Count(r); ++i) {
        const auto& other = r->items[std::size_t(i)].cells;
        const int c = win::CompareIgnoringCase(other.empty() ? u"" : other[0].text, key);
        if (down ? c < 0 : c > 0) break;
    }
    return i;
}

int InsertItem(HWND h, Rec* r, const LVITEMW* v) {
    // Only whole items are inserted, not sub-items. During a sort this is refused, because the
    // sort's index array would no longer match the rows.
    if (!v || v->iSubItem != 0 || v->iItem < 0 || r->sorting) return -1;
    Item it;
    it.cells.resize(1);
    if (v->mask & LVIF_TEXT) SetCell(it.cells[0], v->pszText);
    if (v->mask & LVIF_IMAGE) it.image = v->iImage;
    if (v->mask & LVIF_PARAM) it.lParam = v->lParam;
    if (v->mask & LVIF_INDENT) it.indent = std::max(v->iIndent, 0);
    if (r->exStyle & LVS_EX_CHECKBOXES) it.state |= INDEXTOSTATEIMAGEMASK(1);
    const UINT wanted = (v->mask & LVIF_STATE) ? (v->state & v->stateMask & kUserStates) : 0;
    // The caller's state replaces the default empty box only where its stateMask covers those
    // bits.
    if (v->mask & LVIF_STATE) it.state = (it.state & ~(v->stateMask & kUserStates)) | wanted;
    it.state &= ~UINT(LVIS_FOCUSED | LVIS_SELECTED); // taken below, with the rules and notices
    int at = SortedPosition(h, r, it);
    if (at < 0) at = std::min(v->iItem, Count(r));
    r->items.insert(r->items.begin() + at, std::move(it));
    // Mark, edited row and pressed row are indices, so those at or after the new row move up by
    // one. The special values -1 and -2 lie below an insert position and stay.
    if (r->mark >= at) ++r->mark;
    if (r->editItem >= at) ++r->editItem;
    if (r->pressed >= at) ++r->pressed;
    UpdateScrollBars(h, r);
    InvalidateRect(h, nullptr, 1);
    NotifyList(h, LVN_INSERTITEM, at);
    // The notice may have removed rows, hence the new test. SetItemState takes the focus or a
    // single selection away from its old holder, which setting the bits directly would not do.
    if (wanted & (LVIS_FOCUSED | LVIS_SELECTED) && Valid(r, at))
        SetItemState(h, r, at, wanted & (LVIS_FOCUSED | LVIS_SELECTED), LVIS_FOCUSED | LVIS_SELECTED);
    return at;
}

BOOL SetItem(HWND h, Rec* r, const LVITEMW* v) {
    if (!v || !Valid(r, v->iItem) || v->iSubItem < 0) return 0;
    Item& it = r->items[std::size_t(v->iItem)];
    // Sub-items have only a text and an image, and they change without notices.
    if (v->iSubItem > 0) {
        Cell& c = CellOf(it, v->iSubItem);
        if (v->mask & LVIF_TEXT) SetCell(c, v->pszText);
        if (v->mask & LVIF_IMAGE) c.image = v->iImage;
        InvalidateRow(h, r, v->iItem);
        return 1;
    }
    // The first column's changes other than the state go through one ITEMCHANGING/ITEMCHANGED.
    UINT changed = 0;
    // A new text counts as a change without being compared; image and lParam count only when they
    // differ.
    if (v->mask & LVIF_TEXT) changed |= LVIF_TEXT;
    if ((v->mask & LVIF_IMAGE) && v->iImage != it.image) changed |= LVIF_IMAGE;
    if ((v->mask & LVIF_PARAM) && v->lParam != it.lParam) changed |= LVIF_PARAM;
    if (changed) {
        NMLISTVIEW nm;
        nm.iItem = v->iItem;
        nm.uChanged = changed;
        // The first notice carries the old lParam, as nothing is stored until the parent agrees;
        // the second carries the value then in force.
        nm.lParam = it.lParam;
        nm.uOldState = nm.uNewState = it.state;
        if (comctl_detail::Notify(h, nm.hdr, LVN_ITEMCHANGING)) return 0;
        if (!Valid(r, v->iItem)) return 0;
        // Fetched anew, because the handler may have inserted or deleted rows, and `it` could then
        // refer to moved or freed memory.
        Item& now = r->items[std::size_t(v->iItem)];
        if (v->mask & LVIF_TEXT) SetCell(CellOf(now, 0), v->pszText);
        if (v->mask & LVIF_IMAGE) now.image = v->iImage;
        if (v->mask & LVIF_PARAM) now.lParam = v->lParam;
        InvalidateRow(h, r, v->iItem);
        nm = NMLISTVIEW{};
        nm.iItem = v->iItem;
        nm.uChanged = changed;
        nm.lParam = now.lParam;
        nm.uOldState = nm.uNewState = now.state;
        comctl_detail::Notify(h, nm.hdr, LVN_ITEMCHANGED);
    }
    if (!Valid(r, v->iItem)) return 0;
    if (v->mask & LVIF_INDENT) r->items[std::size_t(v->iItem)].indent = std::max(v->iIndent, 0);
    // The state has its own notices, apart from those above. A refusal there does not change this
    // method's answer.
    if (v->mask & LVIF_STATE) SetItemState(h, r, v->iItem, v->state, v->stateMask);
    return 1;
}

BOOL GetItem(HWND h, Rec* r, LVITEMW* v) {
    if (!v || !Valid(r, v->iItem) || v->iSubItem < 0) return 0;
    const int i = v->iItem;
    if (v->mask & LVIF_TEXT) {
        // CellText takes a column while the caller names a sub-item, so the column that shows it
        // is looked up. If several show it the last one counts; if none does, the stored text is
        // given.
        int column = -1;
        for (int k = 0; k < int(r->columns.size()); ++k)
            if (r->columns[std::size_t(k)].subItem == v->iSubItem) column = k;
        std::u16string text;
        if (column >= 0) {
            text = CellText(h, r, i, column);
        } else if (v->iSubItem < int(r->items[std::size_t(i)].cells.size())) {
            text = r->items[std::size_t(i)].cells[std::size_t(v->iSubItem)].text;
        }
        CopyOut(text, v->pszText, v->cchTextMax);
        // Fetching a callback text can run parent code, so the row is tested again and the item
        // reference is taken only after that.
        if (!Valid(r, i)) return 0;
    }
    const Item& it = r->items[std::size_t(i)];
    if (v->mask & LVIF_IMAGE) {
        if (v->iSubItem == 0)
            v->iImage = it.image;
        else
            v->iImage =
                v->iSubItem < int(it.cells.size()) ? it.cells[std::size_t(v->iSubItem)].image : I_IMAGENONE;
    }
    if (v->mask & LVIF_PARAM) v->lParam = it.lParam;
    if (v->mask & LVIF_STATE) v->state = it.state & v->stateMask;
    if (v->mask & LVIF_INDENT) v->iIndent = it.indent;
    return 1;
}

void DropIndex(Rec* r, int i) {
    // Deleting row 2 turns a mark of 2 into -1 and a mark of 5 into 4; a mark of 1 stays. The
    // edited row is not covered here, as DeleteItem adjusts it itself.
    auto drop = [i](int& k) {
        if (k == i)
            k = -1;
        else if (k > i)
            --k;
    };
    drop(r->mark);
    drop(r->pressed);
}

BOOL DeleteItem(HWND h, Rec* r, int i) {
    if (!Valid(r, i) || r->sorting) return 0;
    // The edit is cancelled and not committed, since its row is about to go. Ending it sends a
    // notice that may change the rows, so the index is tested again.
    if (r->edit && r->editItem == i) EndEdit(h, r, false);
    if (!Valid(r, i)) return 0;
    NMLISTVIEW nm;
    nm.iItem = i;
    nm.lParam = r->items[std::size_t(i)].lParam;
    // Sent while the row still exists, so the parent can still query it.
    comctl_detail::Notify(h, nm.hdr, LVN_DELETEITEM);
    if (!Valid(r, i) || r->sorting) return 0;
    r->items.erase(r->items.begin() + i);
    DropIndex(r, i);
    if (r->editItem > i) --r->editItem;
    // With fewer rows the old top may lie past the last page, and SetTop pulls it back. If the top
    // stays, SetTop returns without drawing, so the bars and the window are refreshed here.
    SetTop(h, r, r->top);
    UpdateScrollBars(h, r);
    InvalidateRect(h, nullptr, 1);
    return 1;
}

BOOL DeleteAll(HWND h, Rec* r) {
    if (r->sorting) return 0;
    if (r->edit) EndEdit(h, r, false);
    if (Count(r) == 0) return 1;
    // A nonzero answer means the parent does not want a notice for each row.
    const bool quiet = NotifyList(h, LVN_DELETEALLITEMS, -1) != 0;
    while (Count(r) > 0 && !r->sorting) {
        // Rows go from the end, so the remaining ones keep their indices and none has to be moved.
        const int last = Count(r) - 1;
        if (!quiet) {
            NMLISTVIEW nm;
            nm.iItem = last;
            nm.lParam = r->items.back().lParam;
            comctl_detail::Notify(h, nm.hdr, LVN_DELETEITEM);
            // The handler may have emptied the list itself, and pop_back on an empty vector is
            // undefined.
            if (Count(r) == 0) break;
        }
        r->items.pop_back();
    }
    r->mark = r->pressed = -1;
    r->top = 0;
    UpdateScrollBars(h, r);
    InvalidateRect(h, nullptr, 1);
    return 1;
}

// --- Sorting --------------------------------------------------------------------------------

// A stable merge sort of row indices: the comparison's answer only orders, so a comparison that
// is not consistent gives some order but never a fault.
template <class Less> void MergeSort(std::vector<int>& order, Less&& less) {
    std::vector<int> buf(order.size());
    // Merges runs of 1, then 2, then 4 rows and so on. For rows with the keys 3, 1, 2 the indices
    // 0 1 2 become 1 0 2 after width 1 and 1 2 0 after width 2.
    for (std::size_t width = 1; width < order.size(); width *= 2) {
        for (std::size_t lo = 0; lo < order.size(); lo += 2 * width) {
            // The limits cover a short last run: when mid equals hi there is no right half, and
            // the left one is only copied.
            const std::size_t mid = std::min(lo + width, order.size()),
                              hi = std::min(lo + 2 * width, order.size());
            std::size_t a = lo, b = mid, out = lo;
            // The right element goes first only when it is strictly less, so equal rows keep their
            // order. The indices stay between lo and hi whatever the comparison answers.
            while (a < mid && b < hi)
                buf[out++] = less(order[b], order[a]) ? order[b++] : order[a++];
            while (a < mid)
                buf[out++] = order[a++];
            while (b < hi)
                buf[out++] = order[b++];
        }
        order.swap(buf);
    }
}

BOOL Sort(HWND h, Rec* r, PFNLVCOMPARE compare, LPARAM param, bool byIndex) {
    if (!compare || r->sorting) return 0;
    // The edit ends before the index array is made, because its notice may add or delete rows.
    if (r->edit) EndEdit(h, r, true);
    std::vector<int> order(std::size_t(Count(r)));
    for (int i = 0; i < Count(r); ++i)
        order[std::size_t(i)] = i;
    // A copy, so a comparison that changes an item's lParam does not affect the sort under way.
    std::vector<LPARAM> data;
    for (const Item& it : r->items)
        data.push_back(it.lParam);
    // While this is set, inserting, deleting and a nested sort are refused, so the number of rows
    // and their indices hold until the rows are moved.
    r->sorting = true;
    MergeSort(order, [&](int a, int b) {
        // LVM_SORTITEMSEX gives the comparison row indices and LVM_SORTITEMS the lParam values.
        // Only `order` changes during the merge, so an index names the same row from the first
        // comparison to the last.
        return byIndex ? compare(a, b, param) < 0
                       : compare(data[std::size_t(a)], data[std::size_t(b)], param) < 0;
    });
    r->sorting = false;
    std::vector<Item> sorted;
    sorted.reserve(order.size());
    int mark = -1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // order[k] is the old index of the row that ends up at k, so the mark follows its row.
        // Selection and focus are part of the items and move with them.
        if (order[k] == r->mark) mark = int(k);
        sorted.push_back(std::move(r->items[std::size_t(order[k])]));
    }
    r->items = std::move(sorted);
    r->mark = mark;
    r->pressed = -1;
    InvalidateRect(h, nullptr, 1);
    return 1;
}

// --- Columns --------------------------------------------------------------------------------

int TextWidth(HWND h, const Rec* r, const std::u16string& text) {
    if (text.empty()) return 0;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    // The old font has to be selected back before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return size.cx;
}

void SyncHeaderItem(Rec* r, int column, bool insert) {
    if (!r->header) return;
    const Column& c = r->columns[std::size_t(column)];
    HDITEMW hd;
    hd.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    hd.cxy = c.width;
    hd.pszText = const_cast<LPWSTR>(c.text.c_str());
    hd.fmt = HDF_STRING | (c.fmt & LVCFMT_JUSTIFYMASK);
    if (!insert) {
        // Keep what the caller set on the header itself (sort arrows, owner drawing).
        HDITEMW now;
        now.mask = HDI_FORMAT;
        SendMessageW(r->header, HDM_GETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&now));
        hd.fmt = (now.fmt & ~HDF_JUSTIFYMASK) | (c.fmt & LVCFMT_JUSTIFYMASK);
    }
    // Marks the header's notices during this message as the list's own. HeaderNotice then answers
    // at once, instead of asking the parent, writing the width back and laying everything out
    // again.
    r->syncingHeader = true;
    SendMessageW(r->header, insert ? HDM_INSERTITEMW : HDM_SETITEMW, WPARAM(column),
                 reinterpret_cast<LPARAM>(&hd));
    r->syncingHeader = false;
}

void ApplyColumn(Column& c, const LVCOLUMNW& v) {
    // Fields outside the mask keep their values, which lets inserting and changing a column share
    // this method. Negative widths and sub-items become 0.
    if (v.mask & LVCF_FMT) c.fmt = v.fmt;
    if (v.mask & LVCF_WIDTH) c.width = std::max(v.cx, 0);
    if (v.mask & LVCF_TEXT) c.text = TakeText(v.pszText);
    if (v.mask & LVCF_SUBITEM) c.subItem = std::max(v.iSubItem, 0);
    if (v.mask & LVCF_IMAGE) c.image = v.iImage;
}

int InsertColumn(HWND h, Rec* r, int at, const LVCOLUMNW* v) {
    if (!v || at < 0) return -1;
    at = std::min(at, int(r->columns.size()));
    Column c;
    // Unless LVCF_SUBITEM says otherwise, a column shows the sub-item with the number of its own
    // position.
    c.subItem = at;
    ApplyColumn(c, *v);
    // The record gets the column before the header does, because SyncHeaderItem reads it from
    // there.
    r->columns.insert(r->columns.begin() + at, c);
    SyncHeaderItem(r, at, true);
    Relayout(h, r);
    return at;
}

BOOL SetColumnWidth(HWND h, Rec* r, int column, int width) {
    if (column < 0 || column >= int(r->columns.size())) return 0;
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        int best = 0;
        for (int i = 0; i < Count(r); ++i)
            best = std::max(best, TextWidth(h, r, CellText(h, r, i, column)));
        // The widest text plus the padding: 80 pixels give a width of 92.
        best += kAutosizePad;
        // In the first column the label may start further in than the row itself, so that
        // distance, measured on row 0, is added.
        if (column == 0) best += ItemPart(h, r, 0, LVIR_LABEL).left - ItemPart(h, r, 0, LVIR_BOUNDS).left;
        if (width == LVSCW_AUTOSIZE_USEHEADER) {
            best = std::max(best, TextWidth(h, r, r->columns[std::size_t(column)].text) + kAutosizePad);
            if (column == int(r->columns.size()) - 1) {
                // The last column is also stretched to the right edge of the client area: starting
                // at 380 in a client 500 wide, it gets at least 120.
                const int left = ColumnSpan(r, column).left;
                best = std::max(best, ClientWidth(h) - left);
            }
        }
        width = best;
    }
    r->columns[std::size_t(column)].width = std::max(width, 0);
    // The header is told under the syncing flag, so the width just stored does not come back as a
    // change made by the user.
    SyncHeaderItem(r, column, false);
    Relayout(h, r);
    return 1;
}

// --- Label editing --------------------------------------------------------------------------

LRESULT EditSubclass(HWND e, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    // The reference data is the list's window and not its record, so the record is looked up when
    // it is needed. Comparing r->edit with this window keeps an edit box that is already finished
    // from ending a later one.
    HWND list = reinterpret_cast<HWND>(ref);
    switch (msg) {
    case WM_GETDLGCODE:
        // Claims Enter, Escape and the arrows, which a dialog would otherwise handle itself.
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    case WM_KEYDOWN:
        if (wp == VK_RETURN || wp == VK_ESCAPE) {
            // Enter commits and Escape cancels. EndEdit destroys this window, so the key is not
            // passed on afterwards.
            if (Rec* r = RecOf(list); r && r->edit == e) EndEdit(list, r, wp == VK_RETURN);
            return 0;
        }
        break;
    case WM_CHAR:
        // The characters that belong to those two keys are swallowed, as a single-line edit
        // control would beep at them.
        if (wp == u'\r' || wp == 0x1B) return 0;
        break;
    case WM_KILLFOCUS: {
        // The default handling runs first, because EndEdit destroys the window. When EndEdit
        // itself moved the focus, r->edit is already null and nothing happens twice.
        const LRESULT res = DefSubclassProc(e, msg, wp, lp);
        if (Rec* r = RecOf(list); r && r->edit == e) EndEdit(list, r, true);
        return res;
    }
    default:
        break;
    }
    return DefSubclassProc(e, msg, wp, lp);
}

void EndEdit(HWND h, Rec* r, bool commit) {
    if (!r->edit || r->ending) return;
    // Set for the whole call, as the notice below runs parent code that can lead back here or to
    // EditLabel.
    r->ending = true;
    HWND e = r->edit;
    const int i = r->editItem;
    // GetWindowTextW also writes a closing zero, hence the extra place; the string is then cut to
    // the characters copied.
    std::u16string text(std::size_t(GetWindowTextLengthW(e)) + 1, u'\0');
    text.resize(std::size_t(GetWindowTextW(e, text.data(), int(text.size()))));
    // Cleared before the focus moves. Otherwise the edit box's WM_KILLFOCUS would find itself
    // still current and ask for a commit, even after Escape.
    r->edit = nullptr;
    r->editItem = -1;
    // The list takes the focus back only if the edit box still has it, so a click into another
    // window keeps the focus there.
    if (GetFocus() == e) SetFocus(h);
    ShowWindow(e, SW_HIDE);
    if (Valid(r, i)) {
        NMLVDISPINFOW di;
        di.item.mask = LVIF_TEXT | LVIF_PARAM;
        di.item.iItem = i;
        di.item.lParam = r->items[std::size_t(i)].lParam;
        // A null text tells the parent that the edit was cancelled.
        di.item.pszText = commit ? text.data() : nullptr;
        di.item.cchTextMax = int(text.size()) + 1;
        const LRESULT accepted = comctl_detail::Notify(h, di.hdr, LVN_ENDLABELEDITW);
        // The text is stored only on a nonzero answer and if the row is still there. A callback
        // cell is left as it is, because its text belongs to the parent.
        if (commit && accepted && Valid(r, i) && !r->items[std::size_t(i)].cells[0].callback) {
            LVITEMW v;
            v.mask = LVIF_TEXT;
            v.iItem = i;
            v.pszText = text.data();
            SetItem(h, r, &v);
        }
    }
    DestroyWindow(e);
    r->ending = false;
    InvalidateRow(h, r, i);
}

HWND EditLabel(HWND h, Rec* r, int i) {
    // An edit already open is committed first. While one is still ending, no new one starts.
    if (r->edit) EndEdit(h, r, true);
    if (!Valid(r, i) || r->ending) return nullptr;
    KillTimer(h, kEditTimer);
    if (GetFocus() != h) SetFocus(h);
    // The list is scrolled before the label is measured, since scrolling moves the rows; once
    // r->edit is set it would also end the new edit.
    EnsureVisible(h, r, i);
    std::u16string text = CellText(h, r, i, 0);
    if (!Valid(r, i)) return nullptr;
    NMLVDISPINFOW di;
    di.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    di.item.iItem = i;
    di.item.state = r->items[std::size_t(i)].state;
    di.item.lParam = r->items[std::size_t(i)].lParam;
    di.item.pszText = text.data();
    di.item.cchTextMax = int(text.size()) + 1;
    // A nonzero answer refuses the edit. The handler may also have deleted the row or opened an
    // edit of its own, and either one stops this attempt.
    if (comctl_detail::Notify(h, di.hdr, LVN_BEGINLABELEDITW) || !Valid(r, i) || r->edit) return nullptr;
    RECT rc = ItemPart(h, r, i, LVIR_LABEL);
    // At least 40 pixels, so an empty or short label leaves room to type. The box also reaches one
    // pixel beyond the label above and below: a label from 20 to 36 gets a box from 19 to 37.
    rc.right = std::max<LONG>(rc.right, rc.left + 40);
    HWND e =
        CreateWindowExW(0, WC_EDITW, text.c_str(), WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_LEFT, rc.left,
                        rc.top - 1, rc.right - rc.left, rc.bottom - rc.top + 2, h, nullptr, nullptr, nullptr);
    if (!e) return nullptr;
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(comctl_detail::ControlFont(r->font)), 0);
    SetWindowSubclass(e, &EditSubclass, 1, reinterpret_cast<DWORD_PTR>(h));
    // Recorded before the box gets the focus, so that losing it again at once still ends the edit
    // through EditSubclass.
    r->edit = e;
    r->editItem = i;
    ShowWindow(e, SW_SHOW);
    // Selects the whole text, so typing replaces it.
    SendMessageW(e, EM_SETSEL, 0, -1);
    SetFocus(e);
    return e;
}

// --- Finding --------------------------------------------------------------------------------

int FindItem(HWND h, Rec* r, int start, const LVFINDINFOW* f) {
    if (!f) return -1;
    const int n = Count(r);
    const std::u16string key =
        (f->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) ? TakeText(f->psz) : u"";
    // LVFI_PARAM compares only the lParam. LVFI_PARTIAL and LVFI_SUBSTRING both test the start of
    // the text: "re" finds "Report" but not "Core". Case is ignored.
    auto matches = [&](int i) {
        if (f->flags & LVFI_PARAM) return r->items[std::size_t(i)].lParam == f->lParam;
        const std::u16string text = CellText(h, r, i, 0);
        if (f->flags & (LVFI_PARTIAL | LVFI_SUBSTRING))
            return text.size() >= key.size() &&
                   win::EqualIgnoringCase(std::u16string_view(text).substr(0, key.size()), key);
        return win::EqualIgnoringCase(text, key);
    };
    // The search begins after `start`, so -1 covers the whole list. Each index is tested again
    // because fetching a text can run parent code that deletes rows.
    for (int i = std::max(start + 1, 0); i < n; ++i)
        if (Valid(r, i) && matches(i)) return i;
    // Wrapping goes on from row 0 and ends with `start` itself: with 5 rows and a start of 2 the
    // order is 3, 4, 0, 1, 2.
    if (f->flags & LVFI_WRAP)
        for (int i = 0; i <= start && i < n; ++i)
            if (Valid(r, i) && matches(i)) return i;
    return -1;
}

int NextItem(const Rec* r, int start, UINT flags) {
    const UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
    // An item must have all the states asked for; when none is asked for, each item fits.
    auto fits = [&](int i) { return (r->items[std::size_t(i)].state & want) == want; };
    // Rows fill the whole width, so none has a neighbour to its left or right.
    if (flags & (LVNI_TOLEFT | LVNI_TORIGHT)) return -1;
    if (flags & LVNI_ABOVE) {
        // Goes upward from the row before `start`; a start past the end begins with the last row.
        for (int i = std::min(start, Count(r)) - 1; i >= 0; --i)
            if (fits(i)) return i;
        return -1;
    }
    for (int i = std::max(start + 1, 0); i < Count(r); ++i)
        if (fits(i)) return i;
    return -1;
}

// --- Mouse and keys -------------------------------------------------------------------------

POINT PointOf(LPARAM lp) {
    return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
}

void ButtonDown(HWND h, Rec* r, POINT p, bool right, bool twice) {
    // Read before anything here moves the focus, since a click on a label starts an edit only if
    // the list already had it. While an edit is open its box has the focus, so that click commits
    // and does not start another.
    const bool hadFocus = GetFocus() == h;
    if (r->edit) EndEdit(h, r, true);
    KillTimer(h, kEditTimer);
    if (GetFocus() != h) SetFocus(h);
    const LVHITTESTINFO hit = HitTest(h, r, p, true);
    // Without LVS_EX_FULLROWSELECT only the first column selects; a click on another column counts
    // as one on empty space.
    const bool onItem = hit.iItem >= 0 && (hit.flags & LVHT_ONITEM) &&
                        (hit.iSubItem == 0 || (r->exStyle & LVS_EX_FULLROWSELECT));
    const int item = onItem ? hit.iItem : -1;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0 && MultiSelect(h);
    const bool shift = GetKeyState(VK_SHIFT) < 0 && MultiSelect(h);
    r->editOnRelease = false;
    // A click on the box changes the tick and leaves selection and focus alone. The second press
    // of a double click does not change it again.
    if (item >= 0 && !right && (hit.flags & LVHT_ONITEMSTATEICON) && (r->exStyle & LVS_EX_CHECKBOXES)) {
        if (!twice) ToggleCheck(h, r, item);
    } else if (item >= 0) {
        const UINT state = r->items[std::size_t(item)].state;
        if (right) {
            // A right click inside the selection keeps it, so a menu can act on all the selected
            // rows.
            if (!(state & LVIS_SELECTED))
                SelectOnly(h, r, item);
            else
                MoveFocus(h, r, item, false);
        } else if (ctrl) {
            MoveFocus(h, r, item, true);
        } else if (shift) {
            SelectRange(h, r, item);
        } else {
            // An edit needs a plain left click on the first column's label of an item that was
            // already selected and focused. `state` was read before SelectOnly, which would make
            // this true for a fresh click. ButtonUp acts on the flag.
            r->editOnRelease = !twice && hadFocus && (StyleOf(h) & LVS_EDITLABELS) &&
                               (state & (LVIS_SELECTED | LVIS_FOCUSED)) == (LVIS_SELECTED | LVIS_FOCUSED) &&
                               (hit.flags & LVHT_ONITEMLABEL) && hit.iSubItem == 0;
            SelectOnly(h, r, item);
        }
    } else if (!ctrl && !shift) {
        // A plain click on empty space clears the selection but leaves the focus; with Ctrl or
        // Shift nothing changes.
        SelectOnly(h, r, -1);
    }
    // The notices sent above may have led the parent to delete the row.
    if (!Valid(r, item)) r->editOnRelease = false;
    r->pressed = twice ? -2 : item; // -2: a double click, whose release sends nothing
    r->pressedAt = p;
    // With the capture the release arrives here even when the mouse has left the window.
    if (!twice) SetCapture(h);
    if (twice) {
        NotifyActivate(h, r, right ? NM_RDBLCLK : NM_DBLCLK, item, hit.iSubItem, p);
        if (item >= 0 && !right && Valid(r, item))
            NotifyActivate(h, r, LVN_ITEMACTIVATE, item, hit.iSubItem, p);
    }
}

void ButtonUp(HWND h, Rec* r, POINT p, bool right) {
    // Taken out before ReleaseCapture, which sends WM_CAPTURECHANGED and so resets r->pressed.
    const int pressed = r->pressed;
    r->pressed = -1;
    if (GetCapture() == h) ReleaseCapture();
    // The value -2 also follows a drag, which likewise must not end in a click.
    if (pressed == -2) return;
    const LVHITTESTINFO hit = HitTest(h, r, p, true);
    // The notice names the row under the release, which can differ from the pressed one.
    NotifyActivate(h, r, right ? NM_RCLICK : NM_CLICK, hit.iItem, hit.iSubItem, p);
    // The edit waits for the double-click time; a second press within it kills the timer in
    // ButtonDown. A release over another row starts no edit.
    if (r->editOnRelease && pressed >= 0 && hit.iItem == pressed)
        SetTimer(h, kEditTimer, GetDoubleClickTime(), nullptr);
    r->editOnRelease = false;
}

void KeyDown(HWND h, Rec* r, WPARAM vk) {
    NMLVKEYDOWN kd;
    kd.wVKey = WORD(vk);
    // The parent hears of the key first. Row count and focus are read only afterwards, because its
    // handler may change them.
    comctl_detail::Notify(h, kd.hdr, LVN_KEYDOWN);
    const int n = Count(r);
    const int focus = FocusedItem(r);
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0 && MultiSelect(h);
    int target = -1;
    switch (vk) {
    case VK_UP:
        target = focus < 0 ? 0 : focus - 1;
        break;
    case VK_DOWN:
        target = focus < 0 ? 0 : focus + 1;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = n - 1;
        break;
    case VK_PRIOR:
        // The first press goes to the top row of the page, the next one a page up with one row of
        // overlap: with top 20 and 10 rows per page, focus 25 goes to 20 and then to 11.
        target = focus < 0 ? 0 : (focus != r->top ? r->top : focus - PerPage(h, r) + 1);
        break;
    case VK_NEXT: {
        // With top 20 and 10 rows per page the bottom row is 29: focus 25 goes to 29 and then to
        // 38.
        const int bottom = r->top + PerPage(h, r) - 1;
        target = focus < 0 ? 0 : (focus != bottom ? bottom : focus + PerPage(h, r) - 1);
        break;
    }
    case VK_LEFT:
        SetScrollX(h, r, r->scrollX - 10);
        return;
    case VK_RIGHT:
        SetScrollX(h, r, r->scrollX + 10);
        return;
    case VK_SPACE:
        if (!Valid(r, focus)) return;
        // With check boxes Space changes the tick. Without them, Ctrl+Space flips the selection of
        // the focused row, and Space alone selects it if it was not selected.
        if (r->exStyle & LVS_EX_CHECKBOXES)
            ToggleCheck(h, r, focus);
        else if (ctrl && MultiSelect(h))
            MoveFocus(h, r, focus, true);
        else if (!(r->items[std::size_t(focus)].state & LVIS_SELECTED))
            SelectOnly(h, r, focus);
        return;
    case VK_F1 + 1: // F2
        if ((StyleOf(h) & LVS_EDITLABELS) && Valid(r, focus)) EditLabel(h, r, focus);
        return;
    case VK_RETURN: {
        NMHDR hdr{};
        // NM_RETURN is sent even when no row has the focus; the activation needs one.
        comctl_detail::Notify(h, hdr, NM_RETURN);
        if (Valid(r, focus)) NotifyActivate(h, r, LVN_ITEMACTIVATE, focus, 0, POINT{});
        return;
    }
    default:
        return;
    }
    if (n == 0) return;
    // Up on the first row gives -1 and becomes 0; Down on the last row of 5 gives 5 and becomes 4.
    target = std::clamp(target, 0, n - 1);
    // Ctrl moves the focus without selecting, so that Ctrl+Space can pick separate rows.
    if (shift)
        SelectRange(h, r, target);
    else if (ctrl && MultiSelect(h))
        MoveFocus(h, r, target, false);
    else
        SelectOnly(h, r, target);
    EnsureVisible(h, r, target);
}

// Letters typed within a second of each other make one prefix; the search starts after the focus
// for a first letter and at it for a longer prefix, and wraps.
void TypeAhead(HWND h, Rec* r, char16_t c) {
    // Control characters such as Tab or Backspace do not belong to a prefix.
    if (c < 0x20 || Count(r) == 0) return;
    const std::uint64_t now = win::GetClock().NowMs();
    if (now - r->typedAt > kTypeAheadMs) r->typed.clear();
    r->typedAt = now;
    if (r->typed.size() < 256) r->typed += c;
    const int n = Count(r);
    const int focus = std::max(FocusedItem(r), 0);
    const int first = r->typed.size() == 1 ? focus + 1 : focus;
    // Each row is tried once. With 5 rows and the focus on 3, a first letter tries 4, 0, 1, 2, 3,
    // so repeating a letter after a pause steps through the rows that begin with it.
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const std::u16string text = CellText(h, r, i, 0);
        if (!Valid(r, i)) return;
        if (text.size() >= r->typed.size() &&
            win::EqualIgnoringCase(std::u16string_view(text).substr(0, r->typed.size()), r->typed)) {
            SelectOnly(h, r, i);
            EnsureVisible(h, r, i);
            return;
        }
    }
}

// Notices from the header: given to the parent as they are (it may refuse changes), then acted on.
LRESULT HeaderNotice(HWND h, Rec* r, NMHDR* hdr) {
    // The list's own changes of its header's items are not the parent's to refuse.
    if (r->syncingHeader) return 0;
    HWND parent = GetParent(h);
    const LRESULT answer =
        parent ? SendMessageW(parent, WM_NOTIFY, WPARAM(hdr->idFrom), reinterpret_cast<LPARAM>(hdr)) : 0;
    auto* nm = reinterpret_cast<NMHEADERW*>(hdr);
    switch (hdr->code) {
    case HDN_ITEMCHANGEDW:
        if (nm->pitem && (nm->pitem->mask & HDI_WIDTH) && nm->iItem >= 0 &&
            nm->iItem < int(r->columns.size())) {
            // The header has changed a width, for instance by dragging, so the column takes it
            // over. An open edit is committed because its label may move.
            r->columns[std::size_t(nm->iItem)].width = std::max(nm->pitem->cxy, 0);
            if (r->edit) EndEdit(h, r, true);
            Relayout(h, r);
        }
        return 0;
    case HDN_ITEMCLICKW:
        // A column click belongs to no row, so the notice carries item -1 and the column as its
        // sub-item.
        if (nm->iItem >= 0 && nm->iItem < int(r->columns.size()))
            NotifyList(h, LVN_COLUMNCLICK, -1, nm->iItem);
        return 0;
    case HDN_DIVIDERDBLCLICKW:
        // The index goes on untested because SetColumnWidth refuses one out of range.
        SetColumnWidth(h, r, nm->iItem, LVSCW_AUTOSIZE);
        return 0;
    case HDN_BEGINTRACKW:
        if (r->edit) EndEdit(h, r, true);
        // A nonzero answer refuses the tracking, so the parent's answer has to go back to the
        // header.
        return answer;
    default:
        return answer;
    }
}

void SetExStyle(HWND h, Rec* r, DWORD mask, DWORD style) {
    // A mask of 0 means all bits. Otherwise bits outside the mask stay: 0x21 with mask 0x4 and
    // style 0x4 becomes 0x25.
    if (!mask) mask = ~DWORD(0);
    const DWORD old = r->exStyle;
    r->exStyle = (old & ~mask) | (style & mask);
    // When boxes are turned on, items without a state image get the empty box and the others keep
    // theirs. When they are turned off, the state image goes from each item. Neither way sends
    // notices.
    if ((r->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (Item& it : r->items)
            if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
    if (!(r->exStyle & LVS_EX_CHECKBOXES) && (old & LVS_EX_CHECKBOXES))
        for (Item& it : r->items)
            it.state &= ~LVIS_STATEIMAGEMASK;
    Measure(h, r);
    Relayout(h, r);
}

void Create(HWND h, Rec* r) {
    r->bk = GetSysColor(COLOR_WINDOW);
    r->text = GetSysColor(COLOR_WINDOWTEXT);
    r->textBk = CLR_DEFAULT;
    const DWORD style = StyleOf(h);
    // LVS_NOCOLUMNHEADER hides the header but it is still created, so it can be kept in step and
    // shown later.
    const DWORD headerStyle = WS_CHILD | HDS_HORZ | HDS_FULLDRAG |
                              ((style & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS) |
                              ((style & LVS_NOCOLUMNHEADER) ? HDS_HIDDEN : WS_VISIBLE);
    r->header = CreateWindowExW(0, WC_HEADERW, nullptr, headerStyle, 0, 0, 0, 0, h,
                                reinterpret_cast<HMENU>(INT_PTR(kHeaderId)), nullptr, nullptr);
    Measure(h, r);
    if (style & LVS_OWNERDRAWFIXED) {
        MEASUREITEMSTRUCT mis;
        mis.CtlType = ODT_LISTVIEW;
        mis.CtlID = UINT(comctl_detail::ControlId(h));
        // The parent gets the measured height as a suggestion and may change it. Answers from 1 to
        // 2047 are taken and others are ignored; the second Measure then works with the result.
        mis.itemHeight = UINT(r->rowHeight);
        if (HWND parent = GetParent(h))
            SendMessageW(parent, WM_MEASUREITEM, WPARAM(mis.CtlID), reinterpret_cast<LPARAM>(&mis));
        if (mis.itemHeight > 0 && mis.itemHeight < 2048) r->ownerRowHeight = int(mis.itemHeight);
        Measure(h, r);
    }
    LayoutHeader(h, r);
    UpdateScrollBars(h, r);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT answered = 0;
    Rec* r = comctl_detail::RecordFor<Rec>(h, msg, wp, lp, &answered);
    // A null record means the message has already been dealt with, and its result is in
    // `answered`.
    if (!r) return answered;
    switch (msg) {
    case WM_CREATE:
        Create(h, r);
        return 0;
    case WM_DESTROY:
        KillTimer(h, kEditTimer);
        if (r->edit) {
            HWND e = r->edit;
            // Cleared before the window goes, so that its loss of focus cannot commit a text into
            // a list that is being destroyed.
            r->edit = nullptr;
            DestroyWindow(e);
        }
        // A nonzero answer spares the notices for single rows. The rows stay in the record while
        // they are announced, so the parent can still read them.
        if (Count(r) > 0 && !NotifyList(h, LVN_DELETEALLITEMS, -1))
            for (int i = 0; i < Count(r); ++i) {
                NMLISTVIEW nm;
                nm.iItem = i;
                nm.lParam = r->items[std::size_t(i)].lParam;
                comctl_detail::Notify(h, nm.hdr, LVN_DELETEITEM);
            }
        return DefWindowProcW(h, msg, wp, lp);
    case WM_SIZE:
        Relayout(h, r);
        return 0;
    case WM_SETFONT:
        r->font = reinterpret_cast<HFONT>(wp);
        if (r->header) SendMessageW(r->header, WM_SETFONT, wp, lp);
        Measure(h, r);
        Relayout(h, r);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_ERASEBKGND:
        // Claims the background as erased, which leaves the drawing to Paint and avoids a flash
        // between the two.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        NMHDR hdr{};
        comctl_detail::Notify(h, hdr, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        InvalidateRect(h, nullptr, 1);
        return 0;
    }
    case WM_KEYDOWN:
        KeyDown(h, r, wp);
        return 0;
    case WM_CHAR:
        TypeAhead(h, r, char16_t(wp));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        ButtonDown(h, r, PointOf(lp), msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK,
                   msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        ButtonUp(h, r, PointOf(lp), msg == WM_RBUTTONUP);
        // DefWindowProcW makes the WM_CONTEXTMENU message out of this one.
        if (msg == WM_RBUTTONUP) return DefWindowProcW(h, msg, wp, lp);
        return 0;
    case WM_MOUSEMOVE:
        if (r->pressed >= 0 && (wp & (MK_LBUTTON | MK_RBUTTON))) {
            const POINT p = PointOf(lp);
            // A drag starts once the mouse has moved past the system's threshold on either axis.
            // Setting -2 makes the notice go out once per press and keeps the release from
            // counting as a click. The notice gives the point of the press, not the present one.
            if (std::abs(p.x - r->pressedAt.x) > GetSystemMetrics(SM_CXDRAG) ||
                std::abs(p.y - r->pressedAt.y) > GetSystemMetrics(SM_CYDRAG)) {
                const int item = r->pressed;
                r->pressed = -2;
                r->editOnRelease = false;
                NotifyList(h, (wp & MK_LBUTTON) ? LVN_BEGINDRAG : LVN_BEGINRDRAG, item, 0, r->pressedAt);
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends the press, so neither a click nor a drag
        // follows from it.
        if (reinterpret_cast<HWND>(lp) != h) r->pressed = -1;
        return 0;
    case WM_TIMER:
        if (wp == kEditTimer) {
            // A window timer repeats until it is killed, and the edit should start only once.
            KillTimer(h, kEditTimer);
            const int focus = FocusedItem(r);
            if (Valid(r, focus)) EditLabel(h, r, focus);
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    case WM_VSCROLL:
    case WM_HSCROLL:
        Scroll(h, r, msg == WM_VSCROLL, LOWORD(wp));
        return 0;
    case WM_MOUSEWHEEL:
        // One notch is 120, so turning the wheel away from the user gives 3 * 120 / 120 = 3 rows
        // up. The cast to short keeps the sign, so -120 gives 3 rows down.
        SetTop(h, r, r->top - 3 * short(HIWORD(wp)) / WHEEL_DELTA);
        return 0;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr && hdr->hwndFrom == r->header && r->header) return HeaderNotice(h, r, hdr);
        return 0;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        // Owner-draw requests from a child such as the header go on to the list's own parent.
        if (HWND parent = GetParent(h)) return SendMessageW(parent, msg, wp, lp);
        return 0;
    case WM_STYLECHANGED:
        if (r->header) {
            const DWORD style = StyleOf(h);
            LONG hs = GetWindowLongW(r->header, GWL_STYLE);
            // The header's buttons and visibility were set from the list's style at creation, so a
            // later change of that style is carried over here.
            hs = (style & LVS_NOSORTHEADER) ? (hs & ~LONG(HDS_BUTTONS)) : (hs | LONG(HDS_BUTTONS));
            SetWindowLongW(r->header, GWL_STYLE, hs);
            ShowWindow(r->header, (style & LVS_NOCOLUMNHEADER) ? SW_HIDE : SW_SHOW);
        }
        Relayout(h, r);
        return 0;

    case LVM_GETBKCOLOR:
        return LRESULT(r->bk);
    case LVM_SETBKCOLOR:
        r->bk = COLORREF(lp);
        InvalidateRect(h, nullptr, 1);
        return 1;
    case LVM_GETTEXTCOLOR:
        return LRESULT(r->text);
    case LVM_SETTEXTCOLOR:
        r->text = COLORREF(lp);
        InvalidateRect(h, nullptr, 1);
        return 1;
    case LVM_GETTEXTBKCOLOR:
        return LRESULT(r->textBk);
    case LVM_SETTEXTBKCOLOR:
        r->textBk = COLORREF(lp);
        InvalidateRect(h, nullptr, 1);
        return 1;
    case LVM_GETIMAGELIST:
        // wp is unsigned and the kinds run from 0 to LVSIL_STATE, so one comparison bounds the
        // array index.
        return wp <= LVSIL_STATE ? reinterpret_cast<LRESULT>(r->images[wp]) : 0;
    case LVM_SETIMAGELIST: {
        if (wp > LVSIL_STATE) return 0;
        // The previous handle goes back to the caller; it is not destroyed here.
        HIMAGELIST old = r->images[wp];
        r->images[wp] = reinterpret_cast<HIMAGELIST>(lp);
        Measure(h, r);
        Relayout(h, r);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT:
        return Count(r);
    case LVM_SETITEMCOUNT:
        // Only reserves room; the number of rows does not change. Counts from a million up are
        // ignored, and the answer is still 1.
        if (wp < 1'000'000) r->items.reserve(wp);
        return 1;
    case LVM_INSERTITEMW:
        return InsertItem(h, r, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_SETITEMW:
        return SetItem(h, r, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_GETITEMW:
        return GetItem(h, r, reinterpret_cast<LVITEMW*>(lp));
    case LVM_SETITEMTEXTW: {
        auto* v = reinterpret_cast<const LVITEMW*>(lp);
        if (!v) return 0;
        LVITEMW copy;
        copy.mask = LVIF_TEXT;
        // The row comes in wp. The caller's own iItem and mask are not looked at, so they may be
        // left unset.
        copy.iItem = int(wp);
        copy.iSubItem = v->iSubItem;
        copy.pszText = v->pszText;
        return SetItem(h, r, &copy);
    }
    case LVM_GETITEMTEXTW: {
        auto* v = reinterpret_cast<LVITEMW*>(lp);
        if (!v || !v->pszText || v->cchTextMax <= 0) return 0;
        LVITEMW copy;
        copy.mask = LVIF_TEXT;
        copy.iItem = int(wp);
        copy.iSubItem = v->iSubItem;
        copy.pszText = v->pszText;
        copy.cchTextMax = v->cchTextMax;
        // Written first, so the buffer holds an empty string when GetItem fails before copying a
        // text.
        v->pszText[0] = 0;
        if (!GetItem(h, r, &copy)) return 0;
        std::size_t n = 0;
        while (n < std::size_t(v->cchTextMax) && v->pszText[n])
            ++n;
        return LRESULT(n);
    }
    case LVM_DELETEITEM:
        return DeleteItem(h, r, int(wp));
    case LVM_DELETEALLITEMS:
        return DeleteAll(h, r);
    case LVM_SETITEMSTATE: {
        auto* v = reinterpret_cast<const LVITEMW*>(lp);
        // wp is unsigned; the casts bring back -1, which stands for all rows.
        return v ? SetItemState(h, r, int(INT_PTR(wp)), v->state, v->stateMask) : 0;
    }
    case LVM_GETITEMSTATE:
        return Valid(r, int(wp)) ? LRESULT(r->items[std::size_t(int(wp))].state & UINT(lp)) : 0;
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(r->items.begin(), r->items.end(),
                             [](const Item& it) { return it.state & LVIS_SELECTED; });
    case LVM_GETNEXTITEM:
        return NextItem(r, int(INT_PTR(wp)), UINT(lp));
    case LVM_GETSELECTIONMARK:
        return r->mark;
    case LVM_SETSELECTIONMARK: {
        const int old = r->mark;
        // An index outside the list clears the mark.
        r->mark = Valid(r, int(lp)) ? int(lp) : -1;
        return old;
    }
    case LVM_INSERTCOLUMNW:
        return InsertColumn(h, r, int(wp), reinterpret_cast<const LVCOLUMNW*>(lp));
    case LVM_SETCOLUMNW: {
        auto* v = reinterpret_cast<const LVCOLUMNW*>(lp);
        if (!v || int(wp) < 0 || int(wp) >= int(r->columns.size())) return 0;
        ApplyColumn(r->columns[std::size_t(int(wp))], *v);
        SyncHeaderItem(r, int(wp), false);
        Relayout(h, r);
        return 1;
    }
    case LVM_GETCOLUMNW: {
        auto* v = reinterpret_cast<LVCOLUMNW*>(lp);
        if (!v || int(wp) < 0 || int(wp) >= int(r->columns.size())) return 0;
        const Column& c = r->columns[std::size_t(int(wp))];
        if (v->mask & LVCF_FMT) v->fmt = c.fmt;
        if (v->mask & LVCF_WIDTH) v->cx = c.width;
        if (v->mask & LVCF_TEXT) CopyOut(c.text, v->pszText, v->cchTextMax);
        if (v->mask & LVCF_SUBITEM) v->iSubItem = c.subItem;
        if (v->mask & LVCF_IMAGE) v->iImage = c.image;
        if (v->mask & LVCF_ORDER) v->iOrder = int(wp);
        return 1;
    }
    case LVM_DELETECOLUMN: {
        if (int(wp) < 0 || int(wp) >= int(r->columns.size())) return 0;
        if (r->edit) EndEdit(h, r, true);
        // The items keep their cells. Columns find their texts by sub-item and not by position, so
        // the remaining columns show the same texts as before.
        r->columns.erase(r->columns.begin() + int(wp));
        if (r->header) SendMessageW(r->header, HDM_DELETEITEM, wp, 0);
        Relayout(h, r);
        return 1;
    }
    case LVM_GETCOLUMNWIDTH:
        return int(wp) >= 0 && int(wp) < int(r->columns.size()) ? r->columns[std::size_t(int(wp))].width : 0;
    case LVM_SETCOLUMNWIDTH:
        // The width is a signed 16-bit value: 0xFFFF becomes -1, which is LVSCW_AUTOSIZE. Without
        // the cast it would be 65535 pixels.
        return SetColumnWidth(h, r, int(wp), short(LOWORD(lp)));
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(r->header);
    case LVM_GETITEMRECT: {
        // On entry rc->left names the part of the item that is wanted; the answer overwrites it.
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc || !Valid(r, int(wp))) return 0;
        *rc = ItemPart(h, r, int(wp), int(rc->left));
        return 1;
    }
    case LVM_GETSUBITEMRECT: {
        // On entry rc->top names the sub-item and rc->left the part. Sub-item 0 falls back to the
        // first column when no column shows it; another sub-item without a column fails.
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc || !Valid(r, int(wp))) return 0;
        int column = -1;
        for (int k = 0; k < int(r->columns.size()); ++k)
            if (r->columns[std::size_t(k)].subItem == rc->top) column = k;
        if (column < 0 && rc->top != 0) return 0;
        *rc = SubItemRect(h, r, int(wp), std::max(column, 0), int(rc->left));
        return 1;
    }
    case LVM_GETITEMPOSITION: {
        auto* p = reinterpret_cast<POINT*>(lp);
        if (!p || !Valid(r, int(wp))) return 0;
        const RECT rc = ItemPart(h, r, int(wp), LVIR_BOUNDS);
        *p = POINT{rc.left, rc.top};
        return 1;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lp);
        if (!hit) return -1;
        *hit = HitTest(h, r, hit->pt, msg == LVM_SUBITEMHITTEST);
        return hit->iItem;
    }
    case LVM_ENSUREVISIBLE:
        if (!Valid(r, int(wp))) return 0;
        EnsureVisible(h, r, int(wp));
        return 1;
    case LVM_ISITEMVISIBLE:
        return Valid(r, int(wp)) && int(wp) >= r->top && int(wp) < r->top + PerPage(h, r);
    case LVM_GETTOPINDEX:
        return r->top;
    case LVM_GETCOUNTPERPAGE:
        return PerPage(h, r);
    case LVM_GETORIGIN: {
        auto* p = reinterpret_cast<POINT*>(lp);
        if (p) *p = POINT{r->scrollX, 0};
        return 0; // the report view has no origin of its own
    }
    case LVM_GETVIEWRECT: {
        auto* rc = reinterpret_cast<RECT*>(lp);
        // The rectangle covers all rows and columns in client coordinates: 30 rows of 20 pixels
        // with top row 5 run from -100 to 500.
        if (!rc) return 0;
        *rc = RECT{-r->scrollX, -r->top * r->rowHeight, TotalWidth(r) - r->scrollX,
                   (Count(r) - r->top) * r->rowHeight};
        return 1;
    }
    case LVM_SCROLL:
        SetScrollX(h, r, r->scrollX + int(wp));
        // The distance comes in pixels but rows scroll whole: 45 pixels at a row height of 20 are
        // 2 rows. The max keeps a height of 0 from dividing by zero.
        SetTop(h, r, r->top + int(lp) / std::max(r->rowHeight, 1));
        return 1;
    case LVM_REDRAWITEMS:
        // Both ends are included, and the range is limited to rows that exist.
        for (int i = std::max(int(wp), 0); i <= int(lp) && i < Count(r); ++i)
            InvalidateRow(h, r, i);
        return 1;
    case LVM_UPDATE:
        if (!Valid(r, int(wp))) return 0;
        InvalidateRow(h, r, int(wp));
        return 1;
    case LVM_FINDITEMW:
        return FindItem(h, r, int(INT_PTR(wp)), reinterpret_cast<const LVFINDINFOW*>(lp));
    case LVM_GETSTRINGWIDTHW:
        return TextWidth(h, r, TakeText(reinterpret_cast<LPCWSTR>(lp)));
    case LVM_SORTITEMS:
        // In both sort messages lp is the comparison function and wp the value passed through to
        // it.
        return Sort(h, r, reinterpret_cast<PFNLVCOMPARE>(lp), LPARAM(wp), false);
    case LVM_SORTITEMSEX:
        return Sort(h, r, reinterpret_cast<PFNLVCOMPARE>(lp), LPARAM(wp), true);
    case LVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(EditLabel(h, r, int(wp)));
    case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(r->edit);
    case LVM_CANCELEDITLABEL:
        EndEdit(h, r, false);
        return 0;
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return LRESULT(r->exStyle);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = r->exStyle;
        SetExStyle(h, r, DWORD(wp), DWORD(lp));
        return LRESULT(old);
    }
    case LVM_GETVIEW:
        return LRESULT(StyleOf(h) & LVS_TYPEMASK);
    case LVM_SETVIEW: {
        if (wp > LV_VIEW_LIST) return -1;
        // Only the type bits of the style change. SetWindowLongW sends WM_STYLECHANGED, so the new
        // layout follows from there.
        SetWindowLongW(h, GWL_STYLE, LONG((StyleOf(h) & ~LVS_TYPEMASK) | DWORD(wp)));
        return 1;
    }
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

// Registers the window class while static objects are being initialised. The call is what matters;
// the value is not read.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, WC_LISTVIEWW);

} // namespace
} // namespace listview
