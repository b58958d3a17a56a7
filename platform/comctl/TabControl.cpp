// SysTabControl32: a row of tabs over a display area, drawn in the classic look. The tabs are
// laid out again whenever their texts, sizes, font or the window's width change; with
// TCS_MULTILINE they wrap into rows and the selected tab's row lies next to the display area.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/user/ControlClass.h"
#include "platform/win/WinInput.h"

#include <algorithm>
#include <vector>

namespace {
namespace tabs {

// The first tab starts this far from the left and the top row this far from the top, so the
// selected tab can grow without leaving the window.
constexpr int kEdge = 2;  // the selected tab stands out by this much
constexpr int kInset = 4; // the display area inside the frame
// Bound on the characters TakeItem reads from a caller's string; longer text is cut there.
constexpr int kMaxText = 4096;

// One tab. The caller's values come in through TakeItem; rc (client coordinates) and row are
// results of Layout and are stale until it runs again.
struct Item {
    UnicodeString text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
    RECT rc{};
    int row = 0;
};

// State of one control. cur and focus are indices into items or -1, so inserting and deleting must
// move them. rows and tabHeight are written by Layout and the other settings feed it. Nothing here
// destroys the font or the image list.
struct Rec {
    std::vector<Item> items;
    int cur = -1, focus = -1;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int height = 0, fixedWidth = 0; // 0: from the font and texts
    int padX = 6, padY = 3;
    int minWidth = -1; // -1: the platform's default
    int rows = 1;
    int tabHeight = 0;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

// Places the tabs in two passes: the first measures them and assigns rows from left to right, the
// second turns rows into vertical positions, which depend on where the selected tab landed.
// Whatever changes cur must therefore run this again.
void Layout(HWND h, Rec* r) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int iconW = 0, iconH = 0;
    if (r->images) ImageList_GetIconSize(r->images, &iconW, &iconH);
    // A set height wins; otherwise the taller of font and icon counts. Font 13, icon 16 and padY 3
    // give 16 + 6 + 1 = 23.
    r->tabHeight = r->height > 0 ? r->height : std::max<int>(tm.tmHeight, iconH) + 2 * r->padY + 1;
    RECT c;
    GetClientRect(h, &c);
    // Kept above kEdge so that a very narrow window still has a usable limit.
    const int right = std::max<int>(c.right - kEdge, kEdge + 1);
    const int minWidth = r->minWidth >= 0 ? r->minWidth : 2 * r->padX + 6;
    const bool multi = StyleOf(h) & TCS_MULTILINE;
    int x = kEdge, row = 0;
    for (Item& it : r->items) {
        int w = r->fixedWidth;
        // A fixed width counts only together with TCS_FIXEDWIDTH; without the style, or with no
        // width set, the text decides.
        if (!(StyleOf(h) & TCS_FIXEDWIDTH) || w <= 0) {
            SIZE s{};
            GetTextExtentPoint32W(dc, it.text.c_str(), int(it.text.size()), &s);
            w = s.cx + 2 * r->padX;
            if (it.image >= 0 && r->images) w += iconW + r->padX / 2;
            w = std::max(w, minWidth);
        }
        // The test x > kEdge lets the first tab of a row stay however wide it is, so no row is
        // left empty. In a window 200 wide the limit is 198: tabs of 80 start at 2 and 82, and the
        // third, which would end at 242, wraps.
        if (multi && x > kEdge && x + w > right) {
            x = kEdge;
            ++row;
        }
        it.row = row;
        // Top and bottom are provisional here; the second pass sets them.
        it.rc = {x, 0, x + w, r->tabHeight};
        x += w;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    // With no tabs this is still one row, so the display area does not jump up to the window's
    // top.
    r->rows = row + 1;
    // Row 0 lies at the top; the selected tab's row goes to the bottom, the others keep their order.
    const int selRow = r->cur >= 0 && r->cur < int(r->items.size()) ? r->items[r->cur].row : r->rows - 1;
    // Rows after the selected one move up by one place and the selected row takes the last. With
    // three rows and row 1 selected, rows 0, 2, 1 get places 0, 1, 2, and with a height of 23
    // their tops are 2, 25 and 48. With no selection selRow is the last row and nothing moves.
    for (Item& it : r->items) {
        int place = it.row > selRow ? it.row - 1 : it.row;
        if (it.row == selRow) place = r->rows - 1;
        it.rc.top = kEdge + place * r->tabHeight;
        it.rc.bottom = it.rc.top + r->tabHeight;
    }
}

// The line where the tab rows end and the frame begins, shared by Paint and TCM_ADJUSTRECT so that
// both agree. Three rows of 23 give 2 + 69 = 71.
int TabsBottom(const Rec* r) {
    return kEdge + r->rows * r->tabHeight;
}

// Returns the index of the tab at a client point, or -1. It tests the rectangles from Layout, not
// the grown shape of the selected tab. PtInRect leaves out the right and bottom edges, so a point
// on the border of two neighbours belongs to one of them. flags may be null.
int HitTest(const Rec* r, POINT p, UINT* flags) {
    for (std::size_t i = 0; i < r->items.size(); ++i)
        if (PtInRect(&r->items[i].rc, p)) {
            if (flags) *flags = TCHT_ONITEM;
            return int(i);
        }
    if (flags) *flags = TCHT_NOWHERE;
    return -1;
}

// Takes a raw message parameter: an index of -1, from a caller or from an empty cur, arrives as a
// huge WPARAM and is refused by the signed test.
bool Valid(const Rec* r, WPARAM i) {
    return int(i) >= 0 && std::size_t(i) < r->items.size();
}

// Layout comes before the repaint because painting uses the stored rectangles and does not compute
// them.
void Changed(HWND h, Rec* r) {
    Layout(h, r);
    InvalidateRect(h, nullptr, 1);
}

// A user's choice of tab i: asked of the parent, then told. False when refused or gone.
bool Select(HWND h, Rec* r, int i) {
    // Choosing the current tab again sends no notification, which also makes the arrow keys quiet
    // at either end.
    if (!Valid(r, WPARAM(i)) || i == r->cur) return false;
    NMHDR hdr;
    // A nonzero answer from the parent refuses the change, and nothing has been altered by then.
    if (comctl_detail::Notify(h, hdr, TCN_SELCHANGING)) return false;
    // The parent's handler may have destroyed the window or deleted tabs. The window is tested
    // first, since the record is reached through it.
    if (!IsWindow(h) || !Valid(r, WPARAM(i))) return false;
    // Set before TCN_SELCHANGE, so a parent that asks for TCM_GETCURSEL in its handler gets the
    // new tab.
    r->cur = r->focus = i;
    Changed(h, r);
    // The record is not touched after this call, because the handler may destroy the window.
    comctl_detail::Notify(h, hdr, TCN_SELCHANGE);
    return true;
}

// Draws one tab from its stored rectangle. The caller has already selected the font into dc and
// chooses the order in which tabs overlap.
void PaintTab(HWND h, HDC dc, const Rec* r, int i) {
    const Item& it = r->items[i];
    RECT t = it.rc;
    const bool selected = i == r->cur;
    // The selected tab covers its neighbours' edges and opens into the display area: a rectangle
    // of {2, 2, 62, 25} is drawn as {0, 0, 64, 26}.
    if (selected) {
        InflateRect(&t, kEdge, 0);
        t.top -= kEdge;
        t.bottom += 1; // over the frame's top line
    }
    FillRect(dc, &t, GetSysColorBrush(COLOR_3DFACE));
    RECT edge = t;
    // No bottom edge, so the tab joins what lies beneath it.
    DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
    RECT text = t;
    InflateRect(&text, -r->padX / 2, 0);
    // Makes up for the taller selected tab, so the text does not jump when selected. For a tab
    // from 2 to 25 the text box is 2 to 26 when selected and 3 to 25 otherwise, both centred on
    // 14.
    text.top += selected ? kEdge : 1;
    int iconW = 0, iconH = 0;
    if (it.image >= 0 && r->images && ImageList_GetIconSize(r->images, &iconW, &iconH)) {
        ImageList_Draw(r->images, it.image, dc, text.left + r->padX / 2, (text.top + text.bottom - iconH) / 2,
                       ILD_TRANSPARENT);
        // The text is centred in the room left beside the icon, not in the whole tab.
        text.left += r->padX / 2 + iconW;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // DT_CALCRECT overwrites the rectangle it is given, so the measuring works on a copy.
    RECT measured = text;
    DrawTextW(dc, it.text.c_str(), int(it.text.size()), &measured, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(dc, it.text.c_str(), int(it.text.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (selected && GetFocus() == h) {
        const int w = measured.right - measured.left, hgt = measured.bottom - measured.top;
        // One pixel of room around the centred text: in a box from 3 to 61, text 40 wide gets a
        // focus rectangle from 11 to 53.
        RECT focus{(text.left + text.right - w) / 2 - 1, (text.top + text.bottom - hgt) / 2 - 1, 0, 0};
        focus.right = focus.left + w + 2;
        focus.bottom = focus.top + hgt + 2;
        DrawFocusRect(dc, &focus);
    }
}

void Paint(HWND h, HDC dc, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    // The tab rows only: the display area belongs to what the parent places there.
    RECT band{c.left, c.top, c.right, std::min<LONG>(c.bottom, TabsBottom(r))};
    FillRect(dc, &band, GetSysColorBrush(COLOR_3DFACE));
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    RECT frame{c.left, TabsBottom(r), c.right, c.bottom};
    // Left out when the tab rows use up the whole window height.
    if (frame.bottom > frame.top) DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT | BF_SOFT);
    // The selected tab is drawn last, after the frame too, because its grown shape has to cover
    // both its neighbours and the frame's top line.
    for (std::size_t i = 0; i < r->items.size(); ++i)
        if (int(i) != r->cur) PaintTab(h, dc, r, int(i));
    if (Valid(r, WPARAM(r->cur))) PaintTab(h, dc, r, r->cur);
    SelectObject(dc, old);
}

// Fills only the fields the caller's mask names; a null pointer gives 0, which TCM_GETITEMW
// returns as failure.
LRESULT CopyItem(const Item& it, TCITEMW* out) {
    if (!out) return 0;
    if (out->mask & TCIF_TEXT && out->pszText && out->cchTextMax > 0) {
        // One place is kept for the terminator: a buffer of 10 receives at most 9 characters and a
        // zero.
        const std::size_t n = std::min<std::size_t>(it.text.size(), std::size_t(out->cchTextMax) - 1);
        std::copy_n(it.text.data(), n, out->pszText);
        out->pszText[n] = 0;
    }
    if (out->mask & TCIF_IMAGE) out->iImage = it.image;
    if (out->mask & TCIF_PARAM) out->lParam = it.param;
    if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
    return 1;
}

// Changes only the fields the mask names. A new Item thus keeps its defaults (no image, param 0),
// and TCM_SETITEMW leaves the rest of an existing tab alone.
void TakeItem(Item& it, const TCITEMW* in) {
    if (in->mask & TCIF_TEXT) {
        // A null string with TCIF_TEXT set clears the text.
        it.text.clear();
        if (in->pszText)
            for (int i = 0; i < kMaxText && in->pszText[i]; ++i)
                it.text += in->pszText[i];
    }
    if (in->mask & TCIF_IMAGE) it.image = in->iImage;
    if (in->mask & TCIF_PARAM) it.param = in->lParam;
    // Bits outside the mask survive: state 1 with mask 2 and new value 2 becomes 3.
    if (in->mask & TCIF_STATE) it.state = (it.state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT answered = 0;
    Rec* r = comctl_detail::RecordFor<Rec>(h, msg, wp, lp, &answered);
    // Without a record, the answer RecordFor filled in is the result.
    if (!r) return answered;
    switch (msg) {
    case WM_CREATE:
        Layout(h, r);
        return 0;
    case WM_GETDLGCODE:
        // Keeps a dialog from using the arrow keys to move the focus, so they reach WM_KEYDOWN
        // below.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        r->font = reinterpret_cast<HFONT>(wp);
        Layout(h, r);
        // The tabs are laid out in any case, but the repaint is left to the sender's redraw flag.
        if (lp) InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_SIZE:
    case WM_STYLECHANGED:
        Changed(h, r);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as done: Paint fills the tab rows itself and leaves the inside of
        // the display area untouched.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_NCHITTEST: {
        // Only the tabs take the mouse: the display area lets it through to the pages.
        POINT p{short(LOWORD(lp)), short(HIWORD(lp))};
        // This message carries screen coordinates while the tab rectangles are in client ones. The
        // casts to short keep positions left of or above the primary monitor negative.
        ScreenToClient(h, &p);
        return HitTest(r, p, nullptr) >= 0 ? HTCLIENT : HTTRANSPARENT;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus rectangle appears or disappears with the focus.
        InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_LBUTTONDOWN: {
        const int i = HitTest(r, POINT{short(LOWORD(lp)), short(HIWORD(lp))}, nullptr);
        if (i < 0) return 0;
        // TCS_FOCUSNEVER wins when both styles are set.
        if (StyleOf(h) & TCS_FOCUSONBUTTONDOWN && !(StyleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
        Select(h, r, i);
        return 0;
    }
    case WM_LBUTTONUP: {
        NMHDR hdr;
        // The tab under the pointer at release counts; it need not be the one that was pressed.
        if (HitTest(r, POINT{short(LOWORD(lp)), short(HIWORD(lp))}, nullptr) >= 0)
            comctl_detail::Notify(h, hdr, NM_CLICK);
        return 0;
    }
    case WM_RBUTTONUP: {
        NMHDR hdr;
        comctl_detail::Notify(h, hdr, NM_RCLICK);
        return 0;
    }
    case WM_KEYDOWN: {
        NMTCKEYDOWN kd;
        kd.wVKey = WORD(wp);
        kd.flags = UINT(HIWORD(lp));
        comctl_detail::Notify(h, kd.hdr, TCN_KEYDOWN);
        // The parent's handler may have destroyed the window or removed the tabs, so the last
        // index is computed only after this test.
        if (!IsWindow(h) || r->items.empty()) return 0;
        const int last = int(r->items.size()) - 1;
        switch (wp) {
        case VK_LEFT:
        case VK_UP:
            // Stops at the first tab instead of wrapping round. With nothing selected (cur -1)
            // both directions arrive at tab 0.
            Select(h, r, std::max(r->cur - 1, 0));
            break;
        case VK_RIGHT:
        case VK_DOWN:
            Select(h, r, std::min(r->cur + 1, last));
            break;
        case VK_HOME:
            Select(h, r, 0);
            break;
        case VK_END:
            Select(h, r, last);
            break;
        default:
            break;
        }
        return 0;
    }
    case TCM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const TCITEMW*>(lp);
        if (!in || int(wp) < 0) return -1;
        Item it;
        TakeItem(it, in);
        // An index past the end appends.
        const std::size_t at = std::min<std::size_t>(wp, r->items.size());
        r->items.insert(r->items.begin() + std::ptrdiff_t(at), it);
        // cur is also -1 after the selected tab was deleted. Otherwise the index follows the
        // selected tab: with cur 2, an insertion at 1 or 2 makes it 3. None of this notifies the
        // parent.
        if (r->cur < 0)
            r->cur = r->focus = 0; // the first tab is selected
        else if (int(at) <= r->cur)
            ++r->cur, r->focus = r->cur;
        Changed(h, r);
        return LRESULT(at);
    }
    case TCM_SETITEMW:
        if (!Valid(r, wp) || !lp) return 0;
        TakeItem(r->items[wp], reinterpret_cast<const TCITEMW*>(lp));
        Changed(h, r);
        return 1;
    case TCM_GETITEMW:
        return Valid(r, wp) ? CopyItem(r->items[wp], reinterpret_cast<TCITEMW*>(lp)) : 0;
    case TCM_DELETEITEM:
        if (!Valid(r, wp)) return 0;
        r->items.erase(r->items.begin() + std::ptrdiff_t(wp));
        // Deleting the selected tab leaves none selected, and no neighbour takes over. Deleting an
        // earlier one moves the index: cur 3 becomes 2. This has to precede Changed, as Layout
        // reads cur.
        if (int(wp) == r->cur)
            r->cur = -1;
        else if (int(wp) < r->cur)
            --r->cur;
        r->focus = r->cur;
        Changed(h, r);
        return 1;
    case TCM_DELETEALLITEMS:
        r->items.clear();
        r->cur = r->focus = -1;
        Changed(h, r);
        return 1;
    case TCM_GETITEMCOUNT:
        return LRESULT(r->items.size());
    case TCM_GETCURSEL:
        return r->cur;
    case TCM_SETCURSEL: {
        // An invalid index leaves the selection as it is.
        if (!Valid(r, wp)) return -1;
        const int old = r->cur;
        // Set directly, without asking or telling the parent, unlike TCM_SETCURFOCUS, which goes
        // through Select and can be refused.
        r->cur = r->focus = int(wp);
        Changed(h, r);
        return old;
    }
    case TCM_GETCURFOCUS:
        return r->focus;
    case TCM_SETCURFOCUS:
        if (Valid(r, wp)) Select(h, r, int(wp));
        return 0;
    case TCM_GETITEMRECT:
        if (!Valid(r, wp) || !lp) return 0;
        *reinterpret_cast<RECT*>(lp) = r->items[wp].rc;
        return 1;
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
        return info ? HitTest(r, info->pt, &info->flags) : -1;
    }
    case TCM_GETROWCOUNT:
        return r->rows;
    case TCM_ADJUSTRECT: {
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc) return 0;
        // With one row of 23 the top offset is 25 + 4 = 29, so a window rectangle of {0, 0, 300,
        // 200} gives the display area {4, 29, 296, 196}, and the other direction undoes it.
        const int top = TabsBottom(r) + kInset, side = kInset;
        if (wp) { // display area to window
            rc->left -= side, rc->top -= top, rc->right += side, rc->bottom += side;
        } else {
            rc->left += side, rc->top += top, rc->right -= side, rc->bottom -= side;
        }
        return 0;
    }
    case TCM_SETITEMSIZE: {
        // Taken before the change, since Changed overwrites both the rectangles and tabHeight.
        const LRESULT old = MAKELONG(
            WORD(r->items.empty() ? r->fixedWidth : r->items.front().rc.right - r->items.front().rc.left),
            WORD(r->tabHeight));
        // A zero width or height leaves that setting unchanged.
        if (LOWORD(lp)) r->fixedWidth = LOWORD(lp);
        if (HIWORD(lp)) r->height = HIWORD(lp);
        Changed(h, r);
        return old;
    }
    case TCM_SETPADDING:
        r->padX = LOWORD(lp);
        r->padY = HIWORD(lp);
        Changed(h, r);
        return 0;
    case TCM_SETMINTABWIDTH: {
        // Reports the width in effect, so the default reads as 18 with padX 6 rather than -1. A
        // negative new value brings the default back.
        const int old = r->minWidth >= 0 ? r->minWidth : 2 * r->padX + 6;
        r->minWidth = int(lp);
        Changed(h, r);
        return old;
    }
    case TCM_SETIMAGELIST: {
        HIMAGELIST old = r->images;
        r->images = reinterpret_cast<HIMAGELIST>(lp);
        Changed(h, r);
        // The former list goes back to the caller and is not destroyed here.
        return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(r->images);
    case TCM_REMOVEIMAGE:
        // Removing an image moves the later ones down, so the tabs' indices follow: after removing
        // image 2, a tab with 2 has none and a tab with 3 has 2.
        if (r->images && ImageList_Remove(r->images, int(wp))) {
            for (Item& it : r->items)
                if (it.image == int(wp))
                    it.image = -1;
                else if (it.image > int(wp))
                    --it.image;
            Changed(h, r);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Registers the class while static objects are initialised; the value itself is not needed.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, WC_TABCONTROLW);

} // namespace tabs
} // namespace
