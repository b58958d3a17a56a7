// The report list view's geometry and painting: rows below the header, one cell a column, the
// small image and the check box in the first column; owner-drawn rows (WM_DRAWITEM with
// ODT_LISTVIEW), custom drawing of rows and cells (NMLVCUSTOMDRAW), grid lines, the selection
// and the focus rectangle. Callback texts and images are asked of the parent as they are drawn.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ListViewImpl.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>

namespace listview {

namespace {
constexpr int kCellPad = 6;   // text inset from a cell's sides
constexpr int kStateBox = 16; // the check box's square
// Size, in characters, of the buffer offered to the parent for a callback text.
constexpr int kDispText = 1024;
// Upper bound on how far CellText reads when the parent answers with a pointer to its own text, so
// a text without a terminator cannot make the scan run on without end.
constexpr int kMaxCallbackText = 4096;
} // namespace

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

int Count(const Rec* r) {
    return int(r->items.size());
}

// The height comes from the difference of two screen coordinates, so the header's position does
// not matter. A missing or hidden header counts as 0, which makes the rows start at the top of the
// client area.
int HeaderHeight(const Rec* r) {
    if (!r->header || !IsWindowVisible(r->header)) return 0;
    RECT rc;
    GetWindowRect(r->header, &rc);
    return rc.bottom - rc.top;
}

int TotalWidth(const Rec* r) {
    int w = 0;
    for (const Column& c : r->columns)
        w += c.width;
    return w;
}

// The division drops a partly visible row: with a client height of 200, a header of 20 and rows of
// 17, 180 / 17 gives 10. The outer max keeps the answer at 1 even when the header leaves no room,
// and the inner one prevents a division by zero.
int PerPage(HWND h, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    return std::max(1, (c.bottom - HeaderHeight(r)) / std::max(r->rowHeight, 1));
}

void UpdateScrollBars(HWND h, Rec* r) {
    const DWORD style = StyleOf(h);
    if (style & LVS_NOSCROLL) return;
    RECT c;
    GetClientRect(h, &c);
    // Always set: the window core shows a bar while its range is larger than its page.
    {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // The range is inclusive, hence Count - 1: 30 rows give 0 to 29. An empty list gives 0 to
        // 0 rather than a negative end. Vertical units are rows, while the horizontal bar below
        // counts pixels.
        si.nMax = std::max(Count(r) - 1, 0);
        si.nPage = UINT(PerPage(h, r));
        si.nPos = r->top;
        SetScrollInfo(h, SB_VERT, &si, 1);
    }
    {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMax = std::max(TotalWidth(r) - 1, 0);
        si.nPage = UINT(std::max<LONG>(c.right, 0));
        si.nPos = r->scrollX;
        SetScrollInfo(h, SB_HORZ, &si, 1);
    }
}

// Takes the tallest of the font, the small images and the check box, so a 13-pixel font gives 15
// and 16-pixel images raise that to 17. The result is at least 1, which DrawGrid's loop needs in
// order to advance.
void Measure(HWND h, Rec* r) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The old font goes back before the DC is released, so the control's font does not stay
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int height = int(tm.tmHeight) + 2;
    int cx = 0, cy = 0;
    if (r->images[LVSIL_SMALL] && ImageList_GetIconSize(r->images[LVSIL_SMALL], &cx, &cy))
        height = std::max(height, cy + 1);
    if (r->exStyle & LVS_EX_CHECKBOXES) height = std::max(height, kStateBox + 1);
    // The owner's height replaces the computed one instead of joining the maximum, so owner-drawn
    // rows may be lower than the font or the images.
    if ((StyleOf(h) & LVS_OWNERDRAWFIXED) && r->ownerRowHeight > 0) height = r->ownerRowHeight;
    r->rowHeight = std::max(height, 1);
}

void LayoutHeader(HWND h, Rec* r) {
    if (!r->header) return;
    RECT c;
    GetClientRect(h, &c);
    // The area starts left of the client edge by the scroll and reaches at least to the last
    // column's end. With a client width of 300, columns totalling 400 and a scroll of 50 it spans
    // -50 to 350, so the header's sections stay above their columns.
    RECT area{-r->scrollX, 0, std::max<LONG>(c.right, TotalWidth(r) - r->scrollX), c.bottom};
    WINDOWPOS pos{};
    HDLAYOUT layout;
    layout.prc = &area;
    layout.pwpos = &pos;
    SendMessageW(r->header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    SetWindowPos(r->header, nullptr, pos.x, pos.y, pos.cx, pos.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The index is not checked: rows before the top one get a position above the header's lower edge,
// and rows past the end continue downwards. With a header of 20, top 3 and rows of 17, row 5
// starts at 20 + 2 * 17 = 54.
RECT RowRect(HWND h, const Rec* r, int i) {
    RECT c;
    GetClientRect(h, &c);
    const int y = HeaderHeight(r) + (i - r->top) * r->rowHeight;
    return RECT{-r->scrollX, y, TotalWidth(r) - r->scrollX, y + r->rowHeight};
}

// Sums the widths to the left of the column: widths 100, 80 and 60 put column 1 at 100 to 180. A
// column past the last one gives an empty span at the total width. Top and bottom stay 0, so
// callers take those from RowRect.
RECT ColumnSpan(const Rec* r, int column) {
    int x = 0;
    for (int k = 0; k < column && k < int(r->columns.size()); ++k)
        x += r->columns[std::size_t(k)].width;
    const int w = column < int(r->columns.size()) ? r->columns[std::size_t(column)].width : 0;
    return RECT{x, 0, x + w, 0};
}

namespace {

int SmallIconWidth(const Rec* r) {
    int cx = 0, cy = 0;
    if (r->images[LVSIL_SMALL] && ImageList_GetIconSize(r->images[LVSIL_SMALL], &cx, &cy)) return cx;
    return 0;
}

// A state image list takes precedence over the check box style. With neither, the width is 0 and
// the small image moves to the left edge of the cell.
int StateWidth(const Rec* r) {
    int cx = 0, cy = 0;
    if (r->images[LVSIL_STATE] && ImageList_GetIconSize(r->images[LVSIL_STATE], &cx, &cy)) return cx;
    return (r->exStyle & LVS_EX_CHECKBOXES) ? kStateBox : 0;
}

// The first column's parts left to right: state box, small image, label.
struct FirstCell {
    RECT state, icon, label;
};

// Lays the parts out in client coordinates, each starting where the previous one ends. With indent
// 1, a 16-pixel check box, 16-pixel images, a column of 120 and no scroll, the state box is 16 to
// 32, the icon 32 to 48 and the label 48 to 120. An index outside the rows is laid out with no
// indent.
FirstCell FirstCellOf(HWND h, const Rec* r, int i) {
    const RECT row = RowRect(h, r, i);
    const RECT span = ColumnSpan(r, 0);
    int x = span.left - r->scrollX + (i >= 0 && i < Count(r) ? r->items[std::size_t(i)].indent : 0) * 16;
    FirstCell f;
    const int sw = StateWidth(r);
    f.state = RECT{x, row.top, x + sw, row.bottom};
    x += sw;
    const int iw = SmallIconWidth(r);
    f.icon = RECT{x, row.top, x + iw, row.bottom};
    x += iw;
    // In a column too narrow for its parts the label becomes empty instead of getting a right edge
    // left of its left one.
    f.label = RECT{x, row.top, std::max<LONG>(x, span.right - r->scrollX), row.bottom};
    return f;
}

} // namespace

RECT ItemPart(HWND h, const Rec* r, int i, int code) {
    const FirstCell f = FirstCellOf(h, r, i);
    switch (code) {
    case LVIR_ICON:
        return f.icon;
    case LVIR_LABEL:
        return f.label;
    case LVIR_SELECTBOUNDS: {
        if (r->exStyle & LVS_EX_FULLROWSELECT) {
            RECT row = RowRect(h, r, i);
            // The selection starts at the icon, so the indent and the state box stay outside it.
            row.left = f.icon.left;
            return row;
        }
        return RECT{f.icon.left, f.label.top, f.label.right, f.label.bottom};
    }
    default:
        return RowRect(h, r, i);
    }
}

RECT SubItemRect(HWND h, const Rec* r, int i, int column, int code) {
    // For the first column LVIR_BOUNDS therefore means the whole row, not one cell; DrawRow
    // narrows it itself.
    if (column == 0) return ItemPart(h, r, i, code);
    const RECT row = RowRect(h, r, i);
    const RECT span = ColumnSpan(r, column);
    RECT rc{span.left - r->scrollX, row.top, span.right - r->scrollX, row.bottom};
    if (code == LVIR_ICON) {
        // Without sub-item images the icon part has zero width, and the label branch below then
        // leaves the cell's full width to the text.
        rc.right = rc.left + ((r->exStyle & LVS_EX_SUBITEMIMAGES) ? SmallIconWidth(r) : 0);
    } else if (code == LVIR_LABEL && (r->exStyle & LVS_EX_SUBITEMIMAGES)) {
        rc.left = std::min<LONG>(rc.right, rc.left + SmallIconWidth(r));
    }
    return rc;
}

// Works from the outside in: first the client edges, then row and column, then the part of the
// first cell. The parts come from FirstCellOf, which DrawRow also uses, so hits agree with what is
// painted.
LVHITTESTINFO HitTest(HWND h, const Rec* r, POINT p, bool subItem) {
    LVHITTESTINFO hit;
    hit.pt = p;
    RECT c;
    GetClientRect(h, &c);
    const int head = HeaderHeight(r);
    if (p.y < head) hit.flags |= LVHT_ABOVE;
    if (p.y >= c.bottom) hit.flags |= LVHT_BELOW;
    if (p.x < 0) hit.flags |= LVHT_TOLEFT;
    if (p.x >= c.right) hit.flags |= LVHT_TORIGHT;
    // A point beyond a corner carries two flags, such as above and to the left. The return also
    // guarantees a nonnegative distance from the header for the row division below.
    if (hit.flags) return hit;
    const int row = r->top + (p.y - head) / std::max(r->rowHeight, 1);
    const int x = p.x + r->scrollX;
    int column = -1;
    for (int k = 0, left = 0; k < int(r->columns.size()); ++k) {
        const int w = r->columns[std::size_t(k)].width;
        // Spans include their left edge and exclude their right one, so a point on a border
        // belongs to the right-hand column and a column of zero width cannot be hit.
        if (x >= left && x < left + w) column = k;
        left += w;
    }
    if (row < 0 || row >= Count(r) || column < 0) {
        hit.flags = LVHT_NOWHERE;
        return hit;
    }
    const FirstCell f = FirstCellOf(h, r, row);
    UINT on = LVHT_ONITEMLABEL;
    if (column == 0) {
        if (p.x >= f.state.left && p.x < f.state.right)
            on = LVHT_ONITEMSTATEICON;
        else if (p.x >= f.icon.left && p.x < f.icon.right)
            on = LVHT_ONITEMICON;
        else if (p.x < f.state.left)
            on = LVHT_NOWHERE; // the indent
    }
    // Without full-row selection only the first column's parts are the item, unless the caller
    // asks about sub-items.
    if (column > 0 && !subItem && !(r->exStyle & LVS_EX_FULLROWSELECT)) on = LVHT_NOWHERE;
    hit.flags = on;
    if (on != LVHT_NOWHERE) hit.iItem = row;
    if (subItem) {
        hit.iItem = on == LVHT_NOWHERE ? -1 : row;
        // This is the sub-item the column shows, which can differ from the column's position.
        hit.iSubItem = r->columns[std::size_t(column)].subItem;
    }
    return hit;
}

// Returns the stored text, or asks the parent when the cell is marked as callback. The
// notification runs the parent's code, which may change the rows, so callers that go on using row
// i must check it against Count again, as DrawRow does.
std::u16string CellText(HWND h, Rec* r, int i, int column) {
    if (i < 0 || i >= Count(r)) return {};
    // A column index beyond the columns is taken as the sub-item number itself, so labels can be
    // read from a list that has no columns.
    const int sub = column < int(r->columns.size()) ? r->columns[std::size_t(column)].subItem : column;
    const Item& it = r->items[std::size_t(i)];
    if (sub < 0 || sub >= int(it.cells.size())) return {};
    if (!it.cells[std::size_t(sub)].callback) return it.cells[std::size_t(sub)].text;
    std::vector<WideChar> buf(kDispText, 0);
    NMLVDISPINFOW di;
    di.item.mask = LVIF_TEXT;
    di.item.iItem = i;
    di.item.iSubItem = sub;
    di.item.pszText = buf.data();
    di.item.cchTextMax = kDispText;
    di.item.lParam = it.lParam;
    comctl_detail::Notify(h, di.hdr, LVN_GETDISPINFOW);
    std::u16string out;
    if (di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKW) {
        // The parent may point at a text of its own; one in our buffer stops at its end.
        const bool ours = di.item.pszText >= buf.data() && di.item.pszText < buf.data() + kDispText;
        // The bound counts from where the pointer stands: a parent that moves it 24 characters
        // into the buffer leaves 1024 - 24 = 1000 to read.
        const std::size_t cap =
            ours ? std::size_t(buf.data() + kDispText - di.item.pszText) : kMaxCallbackText;
        std::size_t n = 0;
        while (n < cap && di.item.pszText[n])
            ++n;
        out.assign(di.item.pszText, n);
    }
    // With LVIF_DI_SETITEM the answer is stored and the cell stops being a callback, so later
    // calls do not ask. Row and sub-item are checked and looked up afresh because the parent may
    // have removed them during the notification.
    if ((di.item.mask & LVIF_DI_SETITEM) && i < Count(r) &&
        sub < int(r->items[std::size_t(i)].cells.size())) {
        Cell& cell = r->items[std::size_t(i)].cells[std::size_t(sub)];
        cell.text = out;
        cell.callback = false;
    }
    return out;
}

int ItemImage(HWND h, Rec* r, int i) {
    if (i < 0 || i >= Count(r)) return I_IMAGENONE;
    const int image = r->items[std::size_t(i)].image;
    if (image != I_IMAGECALLBACK) return image;
    NMLVDISPINFOW di;
    di.item.mask = LVIF_IMAGE;
    di.item.iItem = i;
    di.item.lParam = r->items[std::size_t(i)].lParam;
    // Set beforehand so that a parent that leaves the field alone yields no image; DrawRow draws
    // only indices from 0 up.
    di.item.iImage = I_IMAGENONE;
    comctl_detail::Notify(h, di.hdr, LVN_GETDISPINFOW);
    if ((di.item.mask & LVIF_DI_SETITEM) && i < Count(r)) r->items[std::size_t(i)].image = di.item.iImage;
    return di.item.iImage;
}

void InvalidateRow(HWND h, const Rec* r, int i) {
    if (i < 0 || i >= Count(r)) return;
    RECT rc = RowRect(h, r, i);
    RECT c;
    GetClientRect(h, &c);
    // RowRect ends at the last column; widening to the client's width also repaints the space to
    // its right.
    rc.left = 0;
    rc.right = c.right;
    InvalidateRect(h, &rc, 1);
}

namespace {

// The label's edit window counts as the list's own focus, so the row keeps its focused selection
// colours while its label is edited.
bool HasFocus(HWND h, const Rec* r) {
    HWND f = GetFocus();
    return f == h || (r->edit && f == r->edit);
}

COLORREF Resolve(COLORREF c, int sys) {
    return c == CLR_DEFAULT ? GetSysColor(sys) : c;
}

void FillColour(HDC dc, const RECT& rc, COLORREF c) {
    // CLR_NONE means transparent: whatever was painted before, normally the list's background,
    // stays visible.
    if (c == CLR_NONE) return;
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &rc, b);
    DeleteObject(b);
}

UINT AlignOf(int fmt) {
    const int a = fmt & LVCFMT_JUSTIFYMASK;
    return a == LVCFMT_RIGHT ? DT_RIGHT : a == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
}

void DrawCellText(HDC dc, const std::u16string& text, RECT rc, UINT align, COLORREF colour) {
    // Half the padding goes to each side, so a cell from 100 to 160 holds text from 103 to 157.
    // The rectangle is a copy, and the caller's stays unchanged.
    rc.left += kCellPad / 2;
    rc.right -= kCellPad / 2;
    if (rc.right <= rc.left || text.empty()) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), int(text.size()), &rc,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align);
}

void DrawStateBox(HDC dc, const Rec* r, const Item& it, const RECT& area) {
    // The state image number sits in bits 12 to 15 and starts at 1; 0 means the row has no box.
    // Hence the index - 1 into the image list below. Without a list, 1 is an unchecked box and 2
    // or more a checked one.
    const UINT index = (it.state & LVIS_STATEIMAGEMASK) >> 12;
    if (index == 0) return;
    if (r->images[LVSIL_STATE]) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(r->images[LVSIL_STATE], &cx, &cy);
        ImageList_Draw(r->images[LVSIL_STATE], int(index) - 1, dc, area.left,
                       (area.top + area.bottom - cy) / 2, ILD_TRANSPARENT);
        return;
    }
    // The box is at most 13 pixels and leaves 2 pixels of the row's height free. A row from 20 to
    // 37 gives side 13 and top (57 - 13) / 2 = 22.
    const int side = std::min<LONG>(kStateBox - 3, area.bottom - area.top - 2);
    const int top = (area.top + area.bottom - side) / 2;
    RECT box{area.left + 2, top, area.left + 2 + side, top + side};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (index >= 2 ? DFCS_CHECKED : 0));
}

struct RowColours {
    COLORREF text, back; // back CLR_NONE: the list's background shows
};

// Draws one row, asking the parent for colours first by row and then by cell as its answers
// request. Each notification can run code that removes rows, so the index is checked again after
// those that precede more drawing, and the item is looked up anew rather than through the first
// reference. Early returns leave DC changes for Paint's RestoreDC to undo.
void DrawRow(HWND h, HDC dc, Rec* r, int i, LRESULT preAnswer) {
    const Item& it = r->items[std::size_t(i)];
    const bool focused = HasFocus(h, r);
    // Whether the row is painted as selected: without focus this needs LVS_SHOWSELALWAYS. The
    // parent still receives the item's real selection state in uItemState.
    const bool selected = (it.state & LVIS_SELECTED) && (focused || (StyleOf(h) & LVS_SHOWSELALWAYS));
    const RECT row = RowRect(h, r, i);

    NMLVCUSTOMDRAW cd;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = row;
    cd.nmcd.dwItemSpec = DWORD_PTR(i);
    cd.nmcd.lItemlParam = it.lParam;
    cd.nmcd.uItemState = ((it.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                         ((it.state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
    // A default text background becomes CLR_NONE, so the row is not filled and the list's own
    // background shows through.
    auto back = [](COLORREF c) { return c == CLR_DEFAULT ? CLR_NONE : c; };
    RowColours normal{Resolve(r->text, COLOR_WINDOWTEXT), back(r->textBk)};
    cd.clrText = normal.text;
    cd.clrTextBk = r->textBk;
    LRESULT itemAnswer = 0;
    if (preAnswer & CDRF_NOTIFYITEMDRAW) {
        cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        itemAnswer = comctl_detail::Notify(h, cd.nmcd.hdr, NM_CUSTOMDRAW);
        if (itemAnswer & CDRF_SKIPDEFAULT) return;
        if (i >= Count(r)) return;
        normal = RowColours{cd.clrText, back(cd.clrTextBk)};
    }
    // Selection colours win over those the parent set for the row; without focus the grey pair is
    // used.
    const RowColours chosen = selected
                                  ? RowColours{GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT),
                                               GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_3DFACE)}
                                  : normal;
    const bool fullRow = r->exStyle & LVS_EX_FULLROWSELECT;
    for (int k = 0; k < int(r->columns.size()); ++k) {
        const Column& col = r->columns[std::size_t(k)];
        RECT cell = SubItemRect(h, r, i, k, LVIR_BOUNDS);
        // SubItemRect gives the whole row for column 0, so the cell is cut back to the column's
        // own width.
        if (k == 0) cell.left = ColumnSpan(r, 0).left - r->scrollX, cell.right = cell.left + col.width;
        // Columns scrolled wholly out to the left are skipped, which also saves asking the parent
        // for their callback texts.
        if (cell.right <= 0 && cell.left <= 0) continue;
        RowColours colours = (k == 0 || fullRow) ? chosen : normal;
        if (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) {
            // Each cell gets its own copy, so colours the parent sets for one cell do not carry
            // over to the next.
            NMLVCUSTOMDRAW sub = cd;
            sub.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
            sub.nmcd.rc = cell;
            sub.iSubItem = col.subItem;
            sub.clrText = normal.text;
            sub.clrTextBk = normal.back;
            const LRESULT a = comctl_detail::Notify(h, sub.nmcd.hdr, NM_CUSTOMDRAW);
            if (a & CDRF_SKIPDEFAULT) continue;
            if (i >= Count(r)) return;
            // The parent's cell colours apply only where the selection is not shown: every cell of
            // an unselected row, or the cells after the first when full-row selection is off.
            if (!selected || !(k == 0 || fullRow)) colours = RowColours{sub.clrText, back(sub.clrTextBk)};
        }
        const std::u16string text = CellText(h, r, i, k);
        if (i >= Count(r)) return;
        if (k == 0) {
            const FirstCell f = FirstCellOf(h, r, i);
            RECT back = fullRow ? cell : f.label;
            // The highlight begins at the icon, as in ItemPart, leaving the state box on the
            // list's background.
            if (fullRow) back.left = f.icon.left;
            FillColour(dc, back, colours.back);
            DrawStateBox(dc, r, r->items[std::size_t(i)], f.state);
            const int image = ItemImage(h, r, i);
            if (i >= Count(r)) return;
            if (r->images[LVSIL_SMALL] && image >= 0) {
                int cx = 0, cy = 0;
                ImageList_GetIconSize(r->images[LVSIL_SMALL], &cx, &cy);
                ImageList_Draw(r->images[LVSIL_SMALL], image, dc, f.icon.left,
                               (f.icon.top + f.icon.bottom - cy) / 2,
                               selected && focused ? ILD_BLEND50 : ILD_TRANSPARENT);
            }
            DrawCellText(dc, text, f.label, AlignOf(col.fmt), colours.text);
        } else {
            FillColour(dc, cell, colours.back);
            RECT label = SubItemRect(h, r, i, k, LVIR_LABEL);
            const int sub = col.subItem;
            const Item& now = r->items[std::size_t(i)];
            if ((r->exStyle & LVS_EX_SUBITEMIMAGES) && r->images[LVSIL_SMALL] &&
                sub < int(now.cells.size()) && now.cells[std::size_t(sub)].image >= 0) {
                int cx = 0, cy = 0;
                ImageList_GetIconSize(r->images[LVSIL_SMALL], &cx, &cy);
                ImageList_Draw(r->images[LVSIL_SMALL], now.cells[std::size_t(sub)].image, dc, cell.left,
                               (cell.top + cell.bottom - cy) / 2, ILD_TRANSPARENT);
            }
            DrawCellText(dc, text, label, AlignOf(col.fmt), colours.text);
        }
    }
    // Drawn after all cells, since their background fills would otherwise cover it. Without
    // full-row selection it surrounds the label alone.
    if ((r->items[std::size_t(i)].state & LVIS_FOCUSED) && focused) {
        RECT fr = ItemPart(h, r, i, LVIR_SELECTBOUNDS);
        if (!fullRow) fr.left = FirstCellOf(h, r, i).label.left;
        DrawFocusRect(dc, &fr);
    }
    if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        comctl_detail::Notify(h, cd.nmcd.hdr, NM_CUSTOMDRAW);
    }
}

// The parent paints the whole row. No custom-draw notices are sent for it and callback texts are
// not fetched; a list without a parent leaves the row as background.
void OwnerDrawRow(HWND h, HDC dc, Rec* r, int i) {
    const Item& it = r->items[std::size_t(i)];
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = UINT(comctl_detail::ControlId(h));
    dis.itemID = UINT(i);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ((it.state & LVIS_SELECTED) ? ODS_SELECTED : 0) |
                    ((it.state & LVIS_FOCUSED) && HasFocus(h, r) ? ODS_FOCUS : 0);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = RowRect(h, r, i);
    dis.itemData = ULONG_PTR(it.lParam);
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_DRAWITEM, WPARAM(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
}

void DrawGrid(HWND h, HDC dc, const Rec* r, const RECT& client) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DFACE));
    HGDIOBJ old = SelectObject(dc, pen);
    const int head = HeaderHeight(r);
    const int right = std::min<LONG>(client.right, TotalWidth(r) - r->scrollX);
    // Lines lie on the last pixel of each row: with a header of 20 and rows of 17 the first is at
    // y = 36. They continue through the empty space below the last item.
    for (int y = head + r->rowHeight - 1; y < client.bottom; y += r->rowHeight) {
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, right, y);
    }
    int x = -r->scrollX;
    for (const Column& c : r->columns) {
        x += c.width;
        MoveToEx(dc, x - 1, head, nullptr);
        LineTo(dc, x - 1, client.bottom);
    }
    // The pen must be out of the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
    (void)h;
}

} // namespace

void Paint(HWND h, HDC dc, Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    NMLVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = c;
    // This answer decides the rest: whether painting happens at all, whether DrawRow asks for each
    // row, and whether a notice follows at the end.
    const LRESULT pre = comctl_detail::Notify(h, cd.nmcd.hdr, NM_CUSTOMDRAW);
    if (pre & CDRF_SKIPDEFAULT) return;
    // Below the header only: the header child paints itself.
    const RECT below{c.left, HeaderHeight(r), c.right, c.bottom};
    FillColour(dc, below, Resolve(r->bk, COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, comctl_detail::ControlFont(r->font));
    const bool owner = StyleOf(h) & LVS_OWNERDRAWFIXED;
    // PerPage counts whole rows, so one more is added for a row cut off at the bottom.
    const int last = std::min(Count(r), r->top + PerPage(h, r) + 1);
    // Count is read again on each pass because the parent's handlers may have removed rows since
    // the limit was computed.
    for (int i = r->top; i < last && i < Count(r); ++i) {
        const RECT row = RowRect(h, r, i);
        if (row.top >= c.bottom) break;
        // Saving per row undoes the clip below and any font or colour the parent selected while
        // handling a notice, so one row's settings do not leak into the next.
        const int save = SaveDC(dc);
        IntersectClipRect(dc, 0, HeaderHeight(r), c.right, c.bottom);
        if (owner)
            OwnerDrawRow(h, dc, r, i);
        else
            DrawRow(h, dc, r, i, pre);
        RestoreDC(dc, save);
    }
    if (r->exStyle & LVS_EX_GRIDLINES) DrawGrid(h, dc, r, c);
    SelectObject(dc, oldFont);
    if (pre & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        comctl_detail::Notify(h, cd.nmcd.hdr, NM_CUSTOMDRAW);
    }
}

} // namespace listview
