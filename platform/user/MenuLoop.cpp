// The pop-up menu loop: the "#32768" windows, their layout and drawing, and the loop that runs on
// the caller's thread until an item is chosen or the menu is cancelled.
//
// Threads: a loop and its windows belong to the thread that called TrackPopupMenuEx (thread_local
// stack of loops, for TPM_RECURSE); it reads menus through Snapshot and sends the owner's
// messages with no lock held.

#include "platform/user/MenuTable.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/Threads.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <mutex>

namespace {

using user::detail::IsDisabled;
using user::detail::IsSeparator;
using user::detail::MenuItemRec;

// Each pop-up runs its own timer under this id, since timers are keyed by window and id together.
constexpr UINT_PTR kShowTimer = 1;
// Layout leaves this margin on all four sides, and PlaceSub overlaps neighbouring pop-ups by the
// same amount.
constexpr int kFrame = 3; // the raised edge and a pixel of menu colour
constexpr int kSeparatorHeight = 9;
constexpr int kArrowColumn = 16; // room for the sub-menu arrow
constexpr int kTabGap = 16;      // between the left and right texts
// The count runs over the whole life of a loop and a good answer does not reset it; the 64th
// refusal cancels.
constexpr int kMaxRefusals = 64; // wrong answers of a responder before the menu is cancelled
constexpr const char16_t* kPopupClass = u"#32768";

// Guards g_responder alone. A loop copies the responder under it when constructed, so replacing
// the responder affects later menus and not one already open.
std::mutex g_responderLock;
user::MenuResponder g_responder;

// One open level of the menu. `items` is the copy taken when it opened and `rows` runs parallel to
// it, so index i means the same item in both. `screen` is fixed at opening; adding its top-left
// corner to a row gives screen coordinates.
struct Popup {
    HMENU menu = nullptr;
    HWND wnd = nullptr;
    int parentPos = 0;
    std::vector<MenuItemRec> items;
    std::vector<RECT> rows; // client coordinates
    RECT screen{};
    // -1 while no row is selected.
    int selected = -1;
    bool asked = false; // the responder saw it
};

// Text before the first tab (or "\a"), and after the last one.
void SplitText(const UnicodeString& text, UnicodeString* left, UnicodeString* right) {
    // "Open\tCtrl+O" gives "Open" and "Ctrl+O". With more than one tab the middle is dropped:
    // "a\tb\tc" gives "a" and "c".
    const std::size_t first = text.find_first_of(u"\t\a");
    if (first == UnicodeString::npos) {
        *left = text;
        right->clear();
        return;
    }
    *left = text.substr(0, first);
    *right = text.substr(text.find_last_of(u"\t\a") + 1);
}

// The mnemonic of a text ("&x"; "&&" is a literal ampersand), 0 for none.
char16_t Mnemonic(const UnicodeString& text) {
    // Stopping one short of the end keeps text[i + 1] in range, so a lone ampersand at the end
    // counts as no mnemonic.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            if (text[i + 1] != u'&') return text[i + 1];
            // Steps over the second ampersand, so that it is not taken for the start of a
            // mnemonic: "A&&B&C" yields 'C', not 'B'.
            ++i;
        }
    return 0;
}

// Folds A to Z and leaves other characters as they are, so an accented capital matches only
// itself.
char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// A point that lies on no monitor still gets the work area of the nearest one.
RECT WorkArea(POINT pt) {
    MONITORINFO mi;
    GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

// `lo` wins when the range is inverted, which happens when a pop-up is larger than the work area.
// With lo 0, hi -100 and v 50 the result is 0, so the top or left edge stays visible.
int Clamp(int v, int lo, int hi) {
    return std::max(lo, std::min(v, hi));
}

// A null handle or a failed query gives 0 by 0, which the callers treat as no bitmap. The height
// can be negative for a top-down bitmap, hence the abs.
SIZE BitmapSize(HBITMAP bmp) {
    BITMAP b{};
    if (!bmp || !GetObjectW(bmp, sizeof b, &b)) return {0, 0};
    return {b.bmWidth, std::abs(b.bmHeight)};
}

void DrawBitmap(HDC dc, HBITMAP bmp, int x, int y) {
    const SIZE s = BitmapSize(bmp);
    if (!s.cx) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC first, because a bitmap can be selected into just one
    // DC at a time and it will be drawn again.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// A tick, a radio dot or the sub-menu arrow in `c`, centred in `r`.
void DrawGlyph(HDC dc, const RECT& r, COLORREF c, UINT kind) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HBRUSH brush = CreateSolidBrush(c);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (kind == DFCS_MENUCHECK) {
        // The same thin stroke is drawn three times, each one pixel lower, which makes the tick
        // three pixels thick.
        for (int d = 0; d < 3; ++d) {
            MoveToEx(dc, cx - 3, cy - 1 + d, nullptr);
            LineTo(dc, cx - 1, cy + 1 + d);
            LineTo(dc, cx + 4, cy - 4 + d);
        }
    } else if (kind == DFCS_MENUBULLET) {
        Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
    } else {
        const POINT tri[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
        Polygon(dc, tri, 3);
    }
    // The old objects go back before the deletes, since GDI objects must not be deleted while
    // selected into a DC.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

class Loop;
// Points at Loop objects on the stack of TrackPopupMenuEx, innermost last. PopupProc searches it
// to find the loop behind a window, and EndMenu cancels the last entry. Being per thread, it needs
// no lock.
thread_local std::vector<Loop*> t_loops;

// The state of one TrackPopupMenuEx call. `popups_` is the chain of open levels, root first, and
// the sub-menu of level n is at n + 1. Input handlers change the selection or set `done_`; Pump
// tests that flag between steps, and Run then takes the windows down and returns `chosen_`.
class Loop {
public:
    Loop(HWND owner, UINT flags) : owner_(owner), flags_(flags) {
        NONCLIENTMETRICSW ncm;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        font_ = CreateFontIndirectW(&ncm.lfMenuFont);
        LOGFONTW bold = ncm.lfMenuFont;
        bold.lfWeight = FW_BOLD;
        boldFont_ = CreateFontIndirectW(&bold);
        UINT delay = 400;
        SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
        // A configured delay of 0 becomes 1 ms, so the sub-menu still opens through WM_TIMER and
        // not inside the mouse handling.
        delay_ = std::max<UINT>(delay, 1);
        std::lock_guard<std::mutex> g(g_responderLock);
        responder_ = g_responder;
    }
    ~Loop() {
        // Run has normally emptied the chain by now. Any window left must go before the fonts it
        // paints with.
        while (!popups_.empty())
            CloseTop();
        DeleteObject(font_);
        DeleteObject(boldFont_);
    }

    // The owner hears WM_ENTERMENULOOP and WM_INITMENU before Open copies the items, so it can
    // still change the menu in those handlers. The closing messages are sent even when nothing
    // could be opened, in which case the result is 0.
    UINT Run(HMENU menu, int x, int y, const TPMPARAMS* params) {
        SendMessageW(owner_, WM_ENTERMENULOOP, 1, 0);
        SendMessageW(owner_, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        RECT exclude{};
        // `rcExclude` is read only if cbSize covers the structure, and an empty rectangle counts
        // as none.
        const bool hasExclude =
            params && params->cbSize >= sizeof(TPMPARAMS) && !IsRectEmpty(&params->rcExclude);
        if (hasExclude) exclude = params->rcExclude;
        if (Open(menu, 0, nullptr, x, y, hasExclude ? &exclude : nullptr)) {
            // With the capture on the root window, presses elsewhere reach this loop too, which is
            // how a click outside can close the menu. OnMouse works from the screen point, so it
            // does not matter which window a message names.
            SetCapture(popups_[0]->wnd);
            backend_ = win::GetWindowBackend();
            keyboardGrab_ = backend_ && backend_->Grab(popups_[0]->wnd, win::GrabKind::Keyboard);
            Pump();
            // An owner's handler may have moved the capture while the menu was up; it is released
            // only if it is still ours.
            if (GetCapture() == popups_[0]->wnd) ReleaseCapture();
            if (keyboardGrab_) backend_->Ungrab(win::GrabKind::Keyboard);
        }
        while (!popups_.empty())
            CloseTop();
        // Flags of 0xFFFF with a null menu tell the owner that the menu has closed.
        if (!(flags_ & TPM_NONOTIFY)) SendMessageW(owner_, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessageW(owner_, WM_EXITMENULOOP, 1, 0);
        // The loop took WM_QUIT off the queue, so it is posted again for the caller's own message
        // loop to end on.
        if (quit_) PostQuitMessage(quitCode_);
        return chosen_;
    }

    // Sets flags and destroys nothing, so it can be called from inside an owner's message handler
    // while Popup references are still in use up the stack. It also discards a choice already
    // made.
    void Cancel() {
        chosen_ = 0;
        done_ = true;
    }

    // Null for a window still being created or already being destroyed: Open adds the pop-up after
    // CreateWindowExW returns, and CloseTop removes it before DestroyWindow.
    Popup* PopupOf(HWND wnd) {
        for (auto& p : popups_)
            if (p->wnd == wnd) return p.get();
        return nullptr;
    }

    // Items outside `area` are not drawn: an owner-drawn item hears of the paints that show it.
    void Paint(Popup& p, HDC dc, const RECT& area) {
        RECT client;
        GetClientRect(p.wnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
        RECT edge = client;
        DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
        SetBkMode(dc, TRANSPARENT);
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            RECT cut;
            if (IntersectRect(&cut, &p.rows[i], &area)) PaintItem(p, int(i), dc);
        }
    }

    void OnShowTimer(HWND wnd) {
        // Timers repeat until killed, and one expiry is enough.
        KillTimer(wnd, kShowTimer);
        for (std::size_t l = 0; l < popups_.size(); ++l)
            if (popups_[l]->wnd == wnd) {
                // Opened by the mouse, the sub-menu starts with no row selected.
                OpenSub(int(l), false);
                return;
            }
    }

private:
    // ---- Pop-ups --------------------------------------------------------------------------

    bool Open(HMENU menu, int parentPos, const RECT* itemScreen, int x, int y, const RECT* exclude) {
        // Sent before the snapshot so that the owner can fill or update the menu as it opens;
        // changes made after the snapshot do not show in this pop-up.
        SendMessageW(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                     MAKELPARAM(WORD(parentPos), 0));
        auto p = std::make_unique<Popup>();
        p->menu = menu;
        p->parentPos = parentPos;
        // An empty menu opens no window, and the caller sees the same false as for a failure.
        if (!user::detail::Snapshot(menu, &p->items) || p->items.empty()) return false;
        const SIZE size = Layout(*p);
        RECT r = itemScreen ? PlaceSub(*itemScreen, size) : PlaceRoot(x, y, size, exclude);
        p->screen = r;
        static std::once_flag registered;
        // Loops on several threads may get here at once, and the class must be registered a single
        // time.
        std::call_once(registered, [] {
            WNDCLASSW wc;
            wc.style = CS_SAVEBITS | CS_DROPSHADOW;
            wc.lpfnWndProc = &PopupProc;
            wc.lpszClassName = kPopupClass;
            RegisterClassW(&wc);
        });
        p->wnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupClass, u"", WS_POPUP, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, owner_, nullptr, nullptr, nullptr);
        if (!p->wnd) return false;
        win::SetWindowRole(p->wnd, win::WindowRole::Menu);
        Popup* raw = p.get();
        // The pop-up joins the chain before it is shown, because the paint forced by UpdateWindow
        // looks it up there. Moving the unique_ptr leaves the Popup at the same address, so `raw`
        // stays valid.
        popups_.push_back(std::move(p));
        // The menu is shown without activation, so the active window does not change when a menu
        // opens.
        SetWindowPos(raw->wnd, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        UpdateWindow(raw->wnd);
        return true;
    }

    // Needs at least one open pop-up. It leaves the chain first, so messages sent during its
    // destruction no longer find it, while `p` keeps it alive until the owner has been told which
    // menu closed.
    void CloseTop() {
        std::unique_ptr<Popup> p = std::move(popups_.back());
        popups_.pop_back();
        if (p->wnd) {
            KillTimer(p->wnd, kShowTimer);
            DestroyWindow(p->wnd);
        }
        SendMessageW(owner_, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(p->menu), 0);
        if (!popups_.empty()) popups_.back()->asked = false; // the parent is asked again
    }

    // Keeps levels 0 to `level`: with three open, CloseBelow(0) closes two, deepest first.
    void CloseBelow(std::size_t level) {
        while (popups_.size() > level + 1)
            CloseTop();
    }

    // Works in two passes: the first measures every item, the second builds the rows, since their
    // common width is known only once the widest item is. The screen's DC is borrowed because the
    // window does not exist yet.
    SIZE Layout(Popup& p) {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font_);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        const int checkCx = GetSystemMetrics(SM_CXMENUCHECK), checkCy = GetSystemMetrics(SM_CYMENUCHECK);
        int glyphCx = checkCx;
        for (const MenuItemRec& it : p.items)
            glyphCx = std::max({glyphCx, int(BitmapSize(it.checked).cx), int(BitmapSize(it.unchecked).cx),
                                int(BitmapSize(it.bitmap).cx)});
        // The widest of the system tick and the items' bitmaps, plus 6: a tick of 13 with no
        // larger bitmap gives 19.
        checkColumn_ = glyphCx + 6;
        const int rowHeight = std::max(int(tm.tmHeight) + 6, checkCy + 4);
        int leftMax = 0, rightMax = 0, ownerMax = 0;
        std::vector<int> heights;
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            MenuItemRec& it = p.items[i];
            int h = rowHeight;
            if (IsSeparator(it)) {
                h = kSeparatorHeight;
            } else if (it.type & MFT_OWNERDRAW) {
                // The owner is asked once per item; one that the snapshot already marks as
                // measured keeps its size.
                if (!it.measured) {
                    MEASUREITEMSTRUCT mis;
                    mis.CtlType = ODT_MENU;
                    mis.itemID = it.id;
                    mis.itemHeight = UINT(rowHeight);
                    mis.itemData = it.data;
                    SendMessageW(owner_, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
                    it.measured = true;
                    // The caps stop an absurd answer from the owner from overflowing the sums
                    // below.
                    it.measuredWidth = std::min<UINT>(mis.itemWidth, 4096);
                    it.measuredHeight = std::min<UINT>(mis.itemHeight, 1024);
                    user::detail::StoreMeasure(p.menu, int(i), it.measuredWidth, it.measuredHeight);
                }
                h = int(it.measuredHeight);
                ownerMax = std::max(ownerMax, int(it.measuredWidth));
            } else if ((it.type & MFT_BITMAP) && it.bitmap) {
                const SIZE s = BitmapSize(it.bitmap);
                h = std::max(h, int(s.cy) + 2);
                leftMax = std::max(leftMax, int(s.cx));
            } else {
                UnicodeString left, right;
                SplitText(it.text, &left, &right);
                // A default item is measured in bold because PaintItem draws it in bold; the plain
                // font would give too narrow a width.
                SelectObject(dc, (it.state & MFS_DEFAULT) ? boldFont_ : font_);
                RECT r{0, 0, 0, 0};
                // DT_CALCRECT draws nothing and only extends `r` to the size of the text.
                DrawTextW(dc, left.c_str(), int(left.size()), &r, DT_SINGLELINE | DT_CALCRECT);
                leftMax = std::max(leftMax, int(r.right));
                r = {0, 0, 0, 0};
                if (!right.empty()) {
                    DrawTextW(dc, right.c_str(), int(right.size()), &r, DT_SINGLELINE | DT_CALCRECT);
                    rightMax = std::max(rightMax, int(r.right));
                }
            }
            heights.push_back(h);
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // Left and right texts form two columns, so their maxima add up even if they come from
        // different items: 80 and 40 give 80 + 16 + 40 = 136. An owner-drawn item spans both and
        // competes with the sum. With a check column of 19 the full width is 6 + 19 + 136 + 16 =
        // 177.
        const int content = std::max(leftMax + (rightMax ? kTabGap + rightMax : 0), ownerMax);
        const int width = 2 * kFrame + checkColumn_ + content + kArrowColumn;
        int y = kFrame;
        p.rows.clear();
        // Rows touch without overlapping, as each bottom is exclusive. Heights of 22, 9 and 22
        // start at 3, 25 and 34, and the pop-up is 56 + 3 = 59 high.
        for (int h : heights) {
            p.rows.push_back({kFrame, y, width - kFrame, y + h});
            y += h;
        }
        return {width, y + kFrame};
    }

    RECT PlaceRoot(int x, int y, SIZE s, const RECT* exclude) const {
        // Centring wins if both alignment flags of an axis are set. Right-aligned at x = 500, a
        // pop-up 177 wide starts at 323.
        int left = x - ((flags_ & TPM_CENTERALIGN) ? s.cx / 2 : (flags_ & TPM_RIGHTALIGN) ? s.cx : 0);
        int top = y - ((flags_ & TPM_VCENTERALIGN) ? s.cy / 2 : (flags_ & TPM_BOTTOMALIGN) ? s.cy : 0);
        const RECT work = WorkArea({x, y});
        // Near the bottom or right edge the pop-up opens upward or leftward from the point.
        if (top + s.cy > work.bottom) top = y - s.cy;
        if (left + s.cx > work.right) left = x - s.cx;
        RECT r{left, top, left + s.cx, top + s.cy}, cut;
        // TPM_VERTICAL moves the pop-up sideways, to the right of the excluded rectangle or else
        // to its left; without it the move is below or else above.
        if (exclude && IntersectRect(&cut, &r, exclude)) {
            if (flags_ & TPM_VERTICAL) {
                left = exclude->right;
                if (left + s.cx > work.right) left = exclude->left - s.cx;
            } else {
                top = exclude->bottom;
                if (top + s.cy > work.bottom) top = exclude->top - s.cy;
            }
        }
        // Clamping comes last, so staying within the work area takes precedence over avoiding the
        // excluded rectangle.
        left = Clamp(left, work.left, work.right - s.cx);
        top = Clamp(top, work.top, work.bottom - s.cy);
        return {left, top, left + s.cx, top + s.cy};
    }

    // Must run before the new pop-up joins the chain, because it takes the last one as the parent.
    RECT PlaceSub(const RECT& item, SIZE s) const {
        const RECT& parent = popups_.back()->screen;
        // Starting kFrame above the parent's row puts the sub-menu's first row level with it, and
        // the two frames overlap by 3 pixels.
        int left = parent.right - kFrame, top = item.top - kFrame;
        const RECT work = WorkArea({item.right, item.top});
        if (left + s.cx > work.right) left = parent.left - s.cx + kFrame;
        // Near the bottom the last row lines up with the parent's row instead, and the sub-menu
        // grows upward.
        if (top + s.cy > work.bottom) top = item.bottom + kFrame - s.cy;
        left = Clamp(left, work.left, work.right - s.cx);
        top = Clamp(top, work.top, work.bottom - s.cy);
        return {left, top, left + s.cx, top + s.cy};
    }

    RECT RowOnScreen(const Popup& p, int row) const {
        RECT r = p.rows[std::size_t(row)];
        OffsetRect(&r, p.screen.left, p.screen.top);
        return r;
    }

    void PaintItem(Popup& p, int i, HDC dc) {
        const MenuItemRec& it = p.items[std::size_t(i)];
        RECT row = p.rows[std::size_t(i)];
        const bool selected = i == p.selected, disabled = IsDisabled(it);
        if (IsSeparator(it)) {
            RECT line{row.left + 1, (row.top + row.bottom) / 2 - 1, row.right - 1, row.bottom};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            return;
        }
        if (it.type & MFT_OWNERDRAW) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_MENU;
            dis.itemID = it.id;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (selected ? ODS_SELECTED : 0) | ((it.state & MF_GRAYED) ? ODS_GRAYED : 0) |
                            ((it.state & MF_DISABLED) ? ODS_DISABLED : 0) |
                            ((it.state & MFS_CHECKED) ? ODS_CHECKED : 0) |
                            ((it.state & MFS_DEFAULT) ? ODS_DEFAULT : 0);
            // For menus this field carries the menu handle rather than a window, hence the cast.
            dis.hwndItem = reinterpret_cast<HWND>(p.menu);
            dis.hDC = dc;
            dis.rcItem = row;
            dis.itemData = it.data;
            // The owner may change fonts, colours or clipping while drawing; restoring the DC
            // keeps that from reaching the items painted next.
            const int saved = SaveDC(dc);
            SendMessageW(owner_, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
            RestoreDC(dc, saved);
            return;
        }
        if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        // A disabled item that is not selected takes its text colours from the embossed drawing
        // below, so `text` does not distinguish it.
        const COLORREF text = selected ? GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_HIGHLIGHTTEXT)
                                       : GetSysColor(COLOR_MENUTEXT);
        // The check column: the caller's bitmaps, else a tick or radio dot, else the item's bitmap.
        RECT check{row.left, row.top, row.left + checkColumn_, row.bottom};
        const bool checked = (it.state & MFS_CHECKED) != 0;
        const HBITMAP mark = checked ? it.checked : it.unchecked;
        auto centred = [&](HBITMAP b) {
            const SIZE s = BitmapSize(b);
            DrawBitmap(dc, b, check.left + (checkColumn_ - s.cx) / 2, (check.top + check.bottom - s.cy) / 2);
        };
        if (mark)
            centred(mark);
        else if (checked)
            DrawGlyph(dc, check, text, (it.type & MFT_RADIOCHECK) ? DFCS_MENUBULLET : DFCS_MENUCHECK);
        else if (it.bitmap && !(it.type & MFT_BITMAP))
            centred(it.bitmap);
        if (it.subMenu) {
            RECT arrow{row.right - kArrowColumn, row.top, row.right, row.bottom};
            DrawGlyph(dc, arrow, disabled && !selected ? GetSysColor(COLOR_3DSHADOW) : text, DFCS_MENUARROW);
        }
        // The same test as in Layout, so both agree on the row's size. An item of bitmap type
        // without a bitmap falls through to its text in both.
        if ((it.type & MFT_BITMAP) && it.bitmap) {
            const SIZE s = BitmapSize(it.bitmap);
            DrawBitmap(dc, it.bitmap, row.left + checkColumn_, (row.top + row.bottom - s.cy) / 2);
            return;
        }
        UnicodeString left, right;
        SplitText(it.text, &left, &right);
        HGDIOBJ old = SelectObject(dc, (it.state & MFS_DEFAULT) ? boldFont_ : font_);
        RECT textRect{row.left + checkColumn_, row.top, row.right - kArrowColumn, row.bottom};
        // Both texts share one rectangle, one at its left edge and one at its right; the width
        // from Layout keeps them apart. `dx` shifts down as well as right.
        auto draw = [&](COLORREF c, int dx) {
            SetTextColor(dc, c);
            RECT r = textRect;
            OffsetRect(&r, dx, dx);
            DrawTextW(dc, left.c_str(), int(left.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
            if (!right.empty())
                DrawTextW(dc, right.c_str(), int(right.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        };
        if (disabled && !selected) {
            // The light copy goes first, one pixel down and right, so the dark text lands on top
            // and leaves a highlight along its edges.
            draw(GetSysColor(COLOR_3DHIGHLIGHT), 1); // embossed
            draw(GetSysColor(COLOR_3DSHADOW), 0);
        } else {
            draw(text, 0);
        }
        SelectObject(dc, old);
    }

    // Row -1 is accepted and ignored, so Select can pass the old and new selection unchecked. The
    // row is only invalidated; it is painted when WM_PAINT is dispatched.
    void Redraw(const Popup& p, int row) {
        if (row < 0 || std::size_t(row) >= p.rows.size()) return;
        InvalidateRect(p.wnd, &p.rows[std::size_t(row)], 0);
    }

    // ---- Selection and choice ---------------------------------------------------------------

    static bool Selectable(const MenuItemRec& it) { return !IsSeparator(it); }

    // A disabled row can be selected and is reported to the owner; Activate and OpenSub are what
    // refuse it. `p` stays valid while levels open and close above it, since pop-ups are held by
    // pointer.
    void Select(std::size_t level, int row, bool mouse) {
        // Returning to the row whose sub-menu is open keeps that sub-menu and closes anything
        // deeper: with levels 0, 1 and 2 open, level 1 stays and 2 goes. Another row of level 0
        // closes both.
        Popup& p = *popups_[level];
        // A sub-menu that is not this row's closes.
        if (popups_.size() > level + 1 &&
            !(row >= 0 && row == p.selected && p.items[std::size_t(row)].subMenu))
            CloseBelow(level);
        else if (popups_.size() > level + 2)
            CloseBelow(level + 1);
        // Each mouse move over a row comes through here and restarts the delay, so a sub-menu
        // opens once the pointer has rested.
        KillTimer(p.wnd, kShowTimer);
        // Selecting the same row again repaints nothing and sends no second WM_MENUSELECT.
        if (p.selected != row) {
            Redraw(p, p.selected);
            p.selected = row;
            Redraw(p, row);
            if (row >= 0 && !(flags_ & TPM_NONOTIFY)) {
                const MenuItemRec& it = p.items[std::size_t(row)];
                UINT f = MF_HILITE | (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) |
                         (it.type & (MF_OWNERDRAW | MF_BITMAP)) | (mouse ? MF_MOUSESELECT : 0);
                if (it.subMenu) f |= MF_POPUP;
                // An item with a sub-menu is reported by position, others by id; MF_POPUP tells
                // the owner which it got.
                SendMessageW(owner_, WM_MENUSELECT, MAKEWPARAM(WORD(it.subMenu ? UINT(row) : it.id), WORD(f)),
                             reinterpret_cast<LPARAM>(p.menu));
            }
        }
        // Keyboard selection starts no timer: there a sub-menu waits for Right, Enter or its
        // mnemonic.
        if (mouse && row >= 0 && p.items[std::size_t(row)].subMenu && popups_.size() == level + 1 &&
            !IsDisabled(p.items[std::size_t(row)]))
            SetTimer(p.wnd, kShowTimer, delay_, nullptr);
    }

    // Opens the sub-menu of the level's selected item; `first` selects its first item.
    void OpenSub(int level, bool first) {
        // The show timer or an owner's handler can lead here after the menu has ended or the level
        // has gone.
        if (done_ || level < 0 || std::size_t(level) >= popups_.size()) return;
        Popup& p = *popups_[std::size_t(level)];
        if (p.selected < 0) return;
        const MenuItemRec& it = p.items[std::size_t(p.selected)];
        if (!it.subMenu || IsDisabled(it)) return;
        if (popups_.size() > std::size_t(level) + 1) {
            // The wanted sub-menu is already open, perhaps through the timer, so it is kept; a
            // keyboard request still gives it a first selection.
            if (popups_[std::size_t(level) + 1]->menu == it.subMenu) {
                if (first && popups_.back()->selected < 0) SelectStep(+1, true);
                return;
            }
            CloseBelow(std::size_t(level));
        }
        KillTimer(p.wnd, kShowTimer);
        const RECT item = RowOnScreen(p, p.selected);
        // SelectStep works on the last pop-up, which is the new one only if Open succeeded.
        if (Open(it.subMenu, p.selected, &item, 0, 0, nullptr) && first) SelectStep(+1, true);
    }

    // Ignores a row outside the menu, such as the -1 that Enter passes when nothing is selected,
    // and separators and disabled items. An item with a sub-menu opens it; any other ends the loop
    // with its id.
    void Activate(std::size_t level, int row, bool keyboard) {
        Popup& p = *popups_[level];
        if (row < 0 || std::size_t(row) >= p.items.size()) return;
        const MenuItemRec& it = p.items[std::size_t(row)];
        if (!Selectable(it) || IsDisabled(it)) return;
        // Lets the owner see WM_MENUSELECT for the item before it is acted on.
        if (p.selected != row) Select(level, row, !keyboard);
        if (it.subMenu) {
            OpenSub(int(level), keyboard);
            return;
        }
        chosen_ = it.id;
        done_ = true;
    }

    // Moves the top pop-up's selection by `step` rows (wrapping, past separators); `fromStart`
    // begins before the first row (+1) or after the last (-1).
    void SelectStep(int step, bool fromStart) {
        Popup& p = *popups_.back();
        const int n = int(p.items.size());
        // Starting one place outside the list makes the first step land on row 0 or on row n - 1.
        int at = fromStart || p.selected < 0 ? (step > 0 ? -1 : n) : p.selected;
        // At most n steps, so a menu made of separators alone ends the search with the selection
        // unchanged.
        for (int k = 0; k < n; ++k) {
            // Adding n before the second remainder handles going below zero: with n = 5, a step of
            // -1 from row 0 gives (-1 + 5) % 5 = 4.
            at = ((at + step) % n + n) % n;
            if (Selectable(p.items[std::size_t(at)])) {
                Select(popups_.size() - 1, at, false);
                return;
            }
        }
    }

    // ---- Input ------------------------------------------------------------------------------

    bool OnKey(UINT vk) {
        switch (vk) {
        case VK_DOWN:
            SelectStep(+1, false);
            return true;
        case VK_UP:
            SelectStep(-1, false);
            return true;
        case VK_HOME:
            SelectStep(+1, true);
            return true;
        case VK_END:
            SelectStep(-1, true);
            return true;
        case VK_RIGHT:
            OpenSub(int(popups_.size()) - 1, true);
            return true;
        case VK_LEFT:
            if (popups_.size() > 1) CloseTop();
            return true;
        case VK_RETURN:
            Activate(popups_.size() - 1, popups_.back()->selected, true);
            return true;
        case VK_ESCAPE:
            if (popups_.size() > 1)
                CloseTop();
            else
                Cancel();
            return true;
        case VK_MENU:
        case VK_F10:
            Cancel();
            return true;
        default:
            return false;
        }
    }

    void OnChar(char16_t ch) {
        // Control characters, such as those of Enter and Tab, select nothing. The check also keeps
        // items without a mnemonic, whose key is 0, from matching.
        if (ch < 0x20) return;
        Popup& p = *popups_.back();
        const std::size_t level = popups_.size() - 1;
        std::vector<int> hits;
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            const MenuItemRec& it = p.items[i];
            if (Selectable(it) && !(it.type & (MFT_OWNERDRAW | MFT_BITMAP)) &&
                Fold(Mnemonic(it.text)) == Fold(ch))
                hits.push_back(int(i));
        }
        if (hits.size() == 1) {
            Activate(level, hits[0], true);
            return;
        }
        if (hits.size() > 1) {
            // Several items share the key: each press selects the next of them.
            auto next = std::upper_bound(hits.begin(), hits.end(), p.selected);
            // With hits at 1, 4 and 6, a selection of 4 moves to 6, and 6 wraps round to 1. With
            // nothing selected, -1 leads to the first.
            Select(level, next == hits.end() ? hits[0] : *next, false);
            return;
        }
        const LRESULT r =
            SendMessageW(owner_, WM_MENUCHAR, MAKEWPARAM(ch, MF_POPUP), reinterpret_cast<LPARAM>(p.menu));
        // The owner is asked only when no item matches. Its answer has an action in the high word
        // and a position in the low word, which cannot be negative, so the select case checks just
        // the upper bound.
        const int pos = LOWORD(r);
        switch (HIWORD(r)) {
        case MNC_EXECUTE:
            Activate(level, pos, true);
            break;
        case MNC_SELECT:
            if (pos < int(p.items.size()) && Selectable(p.items[std::size_t(pos)])) Select(level, pos, false);
            break;
        case MNC_CLOSE:
            Cancel();
            break;
        default:
            break;
        }
    }

    // The pop-up and row under a screen point, topmost first; false outside every pop-up.
    bool Hit(POINT pt, std::size_t* level, int* row) const {
        // Runs from the deepest level down because a sub-menu overlaps its parent's frame. A point
        // on the frame itself counts as inside, with row -1.
        for (std::size_t l = popups_.size(); l-- > 0;) {
            const Popup& p = *popups_[l];
            if (!PtInRect(&p.screen, pt)) continue;
            *level = l;
            *row = -1;
            for (std::size_t i = 0; i < p.rows.size(); ++i) {
                const RECT r = RowOnScreen(p, int(i));
                if (PtInRect(&r, pt)) *row = int(i);
            }
            return true;
        }
        return false;
    }

    void OnMouse(UINT msg, POINT pt) {
        std::size_t level = 0;
        int row = -1;
        const bool inside = Hit(pt, &level, &row);
        const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                          msg == WM_NCLBUTTONDOWN || msg == WM_NCRBUTTONDOWN || msg == WM_NCMBUTTONDOWN ||
                          msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
        // The right button chooses only if the caller passed TPM_RIGHTBUTTON.
        const bool up = msg == WM_LBUTTONUP || msg == WM_NCLBUTTONUP ||
                        ((flags_ & TPM_RIGHTBUTTON) && (msg == WM_RBUTTONUP || msg == WM_NCRBUTTONUP));
        // Moving over a separator, the frame or outside the menu leaves the selection, and any
        // open sub-menu, as it was.
        if (msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE) {
            if (inside && row >= 0 && Selectable(popups_[level]->items[std::size_t(row)]))
                Select(level, row, true);
            return;
        }
        if (down) {
            if (!inside) {
                Cancel(); // a press outside every pop-up closes the menu
                return;
            }
            // A press opens a sub-menu at once: Select starts the show timer and OpenSub stops it
            // again. A press on an ordinary row waits for the release.
            if (row >= 0 && popups_[level]->items[std::size_t(row)].subMenu) {
                Select(level, row, true);
                OpenSub(int(level), false);
            }
            return;
        }
        // The release of the press that opened the menu comes outside it, or on its frame.
        if (up && inside && row >= 0 && !popups_[level]->items[std::size_t(row)].subMenu)
            Activate(level, row, false);
    }

    static bool IsMouse(UINT m) {
        return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= 0x00AD);
    }

    // Keys and mouse input stop here and are not dispatched, so other windows do not react to them
    // while the menu is up. Other messages are passed on, which keeps the thread's windows
    // painting and delivers the pop-ups' own paints and timers.
    void Handle(MSG& msg) {
        switch (msg.message) {
        case WM_QUIT:
            quit_ = true;
            quitCode_ = int(msg.wParam);
            Cancel();
            return;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // A key the menu takes makes no character for whoever has the focus afterwards.
            if (!OnKey(UINT(msg.wParam)) && !done_) TranslateMessage(&msg);
            return;
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR:
            return;
        case WM_CHAR:
        case WM_SYSCHAR:
            OnChar(char16_t(msg.wParam));
            return;
        default:
            break;
        }
        if (IsMouse(msg.message)) {
            OnMouse(msg.message, msg.pt);
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    void Ask() {
        Popup& p = *popups_.back();
        // Set before the call so that each pop-up is asked once. A sub-menu opened by the answer
        // starts out unasked, and CloseTop clears the parent's mark.
        p.asked = true;
        user::MenuPopupView view;
        view.menu = p.menu;
        view.window = p.wnd;
        view.level = int(popups_.size()) - 1;
        view.rect = p.screen;
        for (const MenuItemRec& it : p.items)
            view.items.push_back({it.id, it.type, it.state, it.text, it.subMenu, it.data});
        const user::MenuAnswer a = responder_(view);
        // The responder is outside code and may have ended the menu while it ran.
        if (done_ || popups_.empty()) return;
        switch (a.kind) {
        case user::MenuAnswer::Choose: {
            const std::size_t level = popups_.size() - 1;
            Popup& top = *popups_.back();
            if (a.position < 0 || std::size_t(a.position) >= top.items.size() ||
                !Selectable(top.items[std::size_t(a.position)]) ||
                IsDisabled(top.items[std::size_t(a.position)])) {
                // A refused answer clears `asked`, so the next turn of Pump puts the same question
                // again; the limit keeps that from going on forever.
                if (++refusals_ >= kMaxRefusals) Cancel();
                top.asked = false;
                return;
            }
            Activate(level, a.position, true);
            return;
        }
        case user::MenuAnswer::Back:
            if (popups_.size() > 1)
                CloseTop();
            else
                Cancel();
            return;
        case user::MenuAnswer::Cancel:
            Cancel();
            return;
        }
    }

    // Queued messages come first, then the responder, then the idle notice, and only then does the
    // thread sleep. Each step that can call out returns to the top, where `done_` and the owner
    // are checked again.
    void Pump() {
        while (!done_) {
            if (!IsWindow(owner_) || popups_.empty()) {
                Cancel();
                break;
            }
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Each message handled starts a new wait, for which the owner will hear
                // WM_ENTERIDLE again.
                idleTold_ = false;
                Handle(msg);
                continue;
            }
            if (responder_) {
                if (!popups_.back()->asked)
                    Ask();
                else
                    Cancel(); // a responder that answered everything it was shown leaves nothing to wait for
                continue;
            }
            // The owner hears once that the menu waits (it may post work, or end the menu).
            if (!idleTold_) {
                idleTold_ = true;
                // After this the loop goes round again instead of sleeping, because the handler
                // may have ended the menu or posted a message.
                SendMessageW(owner_, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(popups_.back()->wnd));
                continue;
            }
            WaitMessage();
        }
    }

    static LRESULT PopupProc(HWND h, UINT m, WPARAM w, LPARAM l);

    HWND owner_;
    UINT flags_;
    HFONT font_ = nullptr, boldFont_ = nullptr;
    UINT delay_ = 400;
    int checkColumn_ = 19;
    // Held by pointer so that a Popup keeps its address when the vector grows; Select and OpenSub
    // keep references across calls that add levels.
    std::vector<std::unique_ptr<Popup>> popups_;
    user::MenuResponder responder_;
    std::shared_ptr<win::WindowBackend> backend_;
    bool keyboardGrab_ = false;
    bool idleTold_ = false;
    bool done_ = false;
    bool quit_ = false;
    int quitCode_ = 0;
    int refusals_ = 0;
    // 0 means that nothing was chosen.
    UINT chosen_ = 0;
};

// Finds its state through the thread's loops instead of data stored in the window, which works
// because a window's procedure runs on the thread that created it. Messages during creation and
// destruction find no loop and get the defaults.
LRESULT Loop::PopupProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Loop* loop = nullptr;
    Popup* popup = nullptr;
    for (Loop* candidate : t_loops)
        if (Popup* p = candidate->PopupOf(h)) {
            loop = candidate;
            popup = p;
        }
    switch (m) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The BeginPaint and EndPaint pair runs even without a loop, since it validates the
        // window; otherwise WM_PAINT would keep coming.
        HDC dc = BeginPaint(h, &ps);
        if (loop) loop->Paint(*popup, dc, ps.rcPaint);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Paint fills the whole client area, so erasing first would only add flicker.
        return 1;
    case WM_MOUSEACTIVATE:
        // Clicking in the menu must not take activation from the owner's window.
        return MA_NOACTIVATE;
    case WM_TIMER:
        if (w == kShowTimer && loop) loop->OnShowTimer(h);
        return 0;
    default:
        return DefWindowProcW(h, m, w, l);
    }
}

} // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params) {
    if (!IsMenu(menu)) return SetLastError(ERROR_INVALID_MENU_HANDLE), 0;
    // The owner must belong to the calling thread, whose queue the loop pumps and whose capture it
    // takes.
    if (!IsWindow(owner) || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId())
        return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    if (!t_loops.empty() && !(flags & TPM_RECURSE)) return SetLastError(ERROR_POPUP_ALREADY_ACTIVE), 0;
    Loop loop(owner, flags);
    // Registered before Run, because the windows find their loop here, and removed before `loop`
    // leaves the stack.
    t_loops.push_back(&loop);
    const HWND outerCapture = GetCapture();
    const UINT chosen = loop.Run(menu, x, y, params);
    t_loops.pop_back();
    // A nested menu took the capture from the outer one. It goes back only while an outer loop is
    // still running and the window still exists.
    if (outerCapture && IsWindow(outerCapture) && !t_loops.empty()) SetCapture(outerCapture);
    // Posted rather than sent, so the command is handled after the menu has gone and this call has
    // returned.
    if (chosen && !(flags & (TPM_RETURNCMD | TPM_NONOTIFY)))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    // With TPM_RETURNCMD a choice of id 42 returns 42 and posts nothing, and 0 means no choice.
    // Without it the result is 1 even if the menu was cancelled.
    return (flags & TPM_RETURNCMD) ? BOOL(chosen) : 1;
}

// Ends the innermost menu of the calling thread; an outer one carries on. It returns before the
// windows are gone, as they close once Pump sees the flag.
BOOL EndMenu() {
    if (t_loops.empty()) return 0;
    t_loops.back()->Cancel();
    return 1;
}

// An empty responder brings back waiting for real input. With one set, Pump does not wait: once it
// has nothing left to ask, it cancels the menu.
void user::SetMenuResponder(MenuResponder responder) {
    std::lock_guard<std::mutex> g(g_responderLock);
    g_responder = std::move(responder);
}
