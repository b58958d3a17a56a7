// SysHeader32: a row of column captions. Items have a width, a text, a format (alignment, sort
// arrow, owner drawing), an image and a display order; HDM_LAYOUT places the row at the top of
// an area. With HDS_BUTTONS a click on an item presses it and tells the parent (HDN_ITEMCLICK);
// a drag of the divider right of an item changes its width (HDN_BEGINTRACK, HDN_TRACK,
// HDN_ENDTRACK, with HDN_ITEMCHANGING/ITEMCHANGED around each change of the width; with
// HDS_FULLDRAG the width follows the pointer, else it changes when the button goes up).
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/user/ControlClass.h"
#include "platform/win/WinInput.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace header {

constexpr int kDividerGrip = 4; // pixels either side of a divider that start a drag
// Left free on both sides of the caption, so an item 12 pixels wide or narrower has no room for
// text and DrawItem skips the text.
constexpr int kTextPad = 6;
// Bounds the scan in TextOf; longer text is cut at this length, not refused.
constexpr int kMaxText = 4096;

// An item's index in Rec::items is its identity in messages and notifications. Its place on screen
// is kept apart, in Rec::order.
struct Item {
    int width = 0;
    std::u16string text;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM lParam = 0;
    // Stored and handed back through HDM_GETITEMW; nothing here deletes it, so the caller keeps
    // ownership.
    HBITMAP bitmap = nullptr;
    // A negative index means no image. An image is drawn only when fmt also has HDF_IMAGE and an
    // image list is set.
    int image = -1;
};

// State of one control. order must stay a permutation of 0 to items.size() - 1: painting and hit
// testing index items with its values unchecked. A press on the control starts either pressed or
// tracking, and -1 in both means no mouse action is under way.
struct Rec {
    std::vector<Item> items;
    std::vector<int> order; // item indices left to right
    // Null selects the stock GUI font through ControlFont. Neither this handle nor the image list
    // is freed here.
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int pressed = -1; // the item held down by the button
    bool pressedIn = false;
    int tracking = -1; // the item whose divider is dragged
    // The pointer's x and the item's width when the drag began, then the last width the parent
    // accepted. New widths are computed from the start values, so rounding or clamping never adds
    // up during a drag.
    int trackFromX = 0, trackFromWidth = 0, trackWidth = 0;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

int Count(const Rec* r) {
    return int(r->items.size());
}

// Adds up widths in display order until it meets the item, since no positions are stored. With
// widths 50, 80, 30 and order {2, 0, 1}, item 0 spans 30 to 80. An index not in order gives an
// empty rectangle at the right end of the row.
RECT ItemRect(HWND h, const Rec* r, int index) {
    RECT c;
    GetClientRect(h, &c);
    int x = 0;
    for (int i : r->order) {
        const int w = r->items[std::size_t(i)].width;
        if (i == index) return RECT{x, 0, x + w, c.bottom};
        x += w;
    }
    return RECT{x, 0, x, c.bottom};
}

// Measures the font on the screen DC, so it needs no window. The 6 extra pixels leave space for
// the edge around the text.
int HeightFor(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return int(tm.tmHeight) + 6;
}

// Sorts a client point into outside, divider, item or empty space, in that order of precedence.
// WM_SETCURSOR and the button messages share it, so the cursor shown agrees with what a click will
// do.
HDHITTESTINFO HitTest(HWND h, const Rec* r, POINT p) {
    HDHITTESTINFO hit;
    hit.pt = p;
    RECT c;
    GetClientRect(h, &c);
    if (p.y < 0) hit.flags |= HHT_ABOVE;
    if (p.y >= c.bottom) hit.flags |= HHT_BELOW;
    if (p.x < 0) hit.flags |= HHT_TOLEFT;
    if (p.x >= c.right) hit.flags |= HHT_TORIGHT;
    // A point outside can carry two flags, for example above and to the left; no item is looked up
    // for it.
    if (hit.flags) return hit;
    // Dividers first, from the right: a zero-width item's divider is reached from its right side.
    const bool sizing = !(StyleOf(h) & HDS_NOSIZING);
    int x = 0;
    std::vector<std::pair<int, int>> rights; // right edge, item
    for (int i : r->order) {
        x += r->items[std::size_t(i)].width;
        rights.emplace_back(x, i);
    }
    if (sizing)
        for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
            // The range is half open: a divider at 100 is hit from x = 96 to x = 103.
            if (p.x >= it->first - kDividerGrip && p.x < it->first + kDividerGrip) {
                hit.iItem = it->second;
                hit.flags = HHT_ONDIVIDER;
                // With widths 80 and 0 both right edges lie at 80. The walk from the right meets
                // the hidden item first, so it wins from 76 to 83 and can be dragged open again.
                if (r->items[std::size_t(it->second)].width == 0) hit.flags = HHT_ONDIVOPEN;
                return hit;
            }
        }
    x = 0;
    for (int i : r->order) {
        const int w = r->items[std::size_t(i)].width;
        if (p.x >= x && p.x < x + w) {
            hit.iItem = i;
            hit.flags = HHT_ONHEADER;
            return hit;
        }
        x += w;
    }
    // Inside the control but right of the last item.
    hit.flags = HHT_NOWHERE;
    return hit;
}

// Returns the parent's answer. For the changing, begin-track and track codes the callers take any
// nonzero answer as a refusal.
LRESULT NotifyHeader(HWND h, UINT code, int item, HDITEMW* values = nullptr, int button = 0) {
    NMHEADERW nm;
    nm.iItem = item;
    nm.iButton = button;
    nm.pitem = values;
    return comctl_detail::Notify(h, nm.hdr, code);
}

// Changes an item's width through HDN_ITEMCHANGING and HDN_ITEMCHANGED; false when refused.
bool SetWidth(HWND h, Rec* r, int i, int width) {
    width = std::max(width, 0);
    // An unchanged width counts as success and sends nothing. Cancelling a drag without
    // HDS_FULLDRAG is therefore silent, because the stored width never moved.
    if (r->items[std::size_t(i)].width == width) return true;
    HDITEMW v;
    v.mask = HDI_WIDTH;
    v.cxy = width;
    if (NotifyHeader(h, HDN_ITEMCHANGINGW, i, &v)) return false;
    if (i >= Count(r)) return false; // the parent removed it meanwhile
    r->items[std::size_t(i)].width = width;
    InvalidateRect(h, nullptr, 1);
    NotifyHeader(h, HDN_ITEMCHANGEDW, i, &v);
    return true;
}

// Copies at most room - 1 characters and always ends the text with a zero: "Header" with room 5
// becomes "Head". A null buffer or a room of zero or less is left untouched.
void CopyText(const std::u16string& text, LPWSTR to, int room) {
    if (!to || room <= 0) return;
    const std::size_t n = std::min(text.size(), std::size_t(room - 1));
    std::copy_n(text.data(), n, to);
    to[n] = 0;
}

// Null and the callback marker both give empty text. The marker is not a real pointer, so it must
// be caught before the scan reads through it.
std::u16string TextOf(LPCWSTR s) {
    if (!s || s == LPSTR_TEXTCALLBACKW) return {};
    std::size_t n = 0;
    while (n < kMaxText && s[n])
        ++n;
    return std::u16string(s, n);
}

// Copies the fields named in the mask and leaves the rest, so the same code serves a new item and
// a change to an existing one. HDI_ORDER is left to the callers because it concerns Rec::order,
// not the item.
void Apply(Item& it, const HDITEMW& v) {
    if (v.mask & HDI_WIDTH) it.width = std::max(v.cxy, 0);
    if (v.mask & HDI_TEXT) it.text = TextOf(v.pszText);
    if (v.mask & HDI_FORMAT) it.fmt = v.fmt;
    if (v.mask & HDI_LPARAM) it.lParam = v.lParam;
    if (v.mask & HDI_BITMAP) it.bitmap = v.hbm;
    if (v.mask & HDI_IMAGE) it.image = v.iImage;
}

// The target is a position in the row after the item was taken out, which is also its final
// position: moving item 0 to 2 in {0, 1, 2, 3} passes through {1, 2, 3} and ends as {1, 2, 0, 3}.
void MoveInOrder(Rec* r, int item, int to) {
    auto at = std::find(r->order.begin(), r->order.end(), item);
    if (at == r->order.end()) return;
    r->order.erase(at);
    to = std::clamp(to, 0, int(r->order.size()));
    r->order.insert(r->order.begin() + to, item);
}

// An index past the end appends; a negative one fails with -1. Returns the index actually used,
// which can be lower than the one asked for.
int Insert(HWND h, Rec* r, int index, const HDITEMW* v) {
    if (!v || index < 0) return -1;
    index = std::min(index, Count(r));
    Item it;
    Apply(it, *v);
    r->items.insert(r->items.begin() + index, it);
    // Items at or after the new one have moved up, so their numbers in order must follow before
    // the new index goes in. Inserting at 1 with order {2, 0, 1} first gives {3, 0, 2}, then {3,
    // 1, 0, 2}.
    for (int& o : r->order)
        if (o >= index) ++o;
    // Without HDI_ORDER the new item takes the display position equal to its index, even when the
    // row has been rearranged.
    const int pos = (v->mask & HDI_ORDER) ? v->iOrder : index;
    r->order.insert(r->order.begin() + std::clamp(pos, 0, int(r->order.size())), index);
    InvalidateRect(h, nullptr, 1);
    return index;
}

BOOL Delete(HWND h, Rec* r, int index) {
    if (index < 0 || index >= Count(r)) return 0;
    r->items.erase(r->items.begin() + index);
    // The search relies on order being a permutation: it erases what it finds without checking for
    // end().
    r->order.erase(std::find(r->order.begin(), r->order.end(), index));
    // Closes the gap in the numbering: deleting item 1 from {3, 1, 0, 2} leaves {3, 0, 2}, which
    // becomes {2, 0, 1}.
    for (int& o : r->order)
        if (o > index) --o;
    if (r->pressed >= Count(r) || r->tracking >= Count(r)) {
        r->pressed = r->tracking = -1;
        if (GetCapture() == h) ReleaseCapture();
    }
    InvalidateRect(h, nullptr, 1);
    return 1;
}

// Fills in only the fields the mask asks for. Text goes into the caller's own buffer, cut to
// cchTextMax, and the display position is searched for in order.
BOOL Get(const Rec* r, int index, HDITEMW* v) {
    if (!v || index < 0 || index >= Count(r)) return 0;
    const Item& it = r->items[std::size_t(index)];
    if (v->mask & HDI_WIDTH) v->cxy = it.width;
    if (v->mask & HDI_TEXT) CopyText(it.text, v->pszText, v->cchTextMax);
    if (v->mask & HDI_FORMAT) v->fmt = it.fmt;
    if (v->mask & HDI_LPARAM) v->lParam = it.lParam;
    if (v->mask & HDI_BITMAP) v->hbm = it.bitmap;
    if (v->mask & HDI_IMAGE) v->iImage = it.image;
    if (v->mask & HDI_ORDER)
        v->iOrder = int(std::find(r->order.begin(), r->order.end(), index) - r->order.begin());
    return 1;
}

// Asks the parent first and changes nothing if it refuses. One pair of notifications covers all
// fields in the mask.
BOOL Set(HWND h, Rec* r, int index, const HDITEMW* v) {
    if (!v || index < 0 || index >= Count(r)) return 0;
    // The parent gets a copy, since the caller's structure is const. What the parent writes into
    // it is not applied: Apply reads the caller's values.
    HDITEMW copy = *v;
    if (NotifyHeader(h, HDN_ITEMCHANGINGW, index, &copy)) return 0;
    // The parent may have deleted items while handling the notification, so the index is checked
    // again.
    if (index >= Count(r)) return 0;
    Apply(r->items[std::size_t(index)], *v);
    if (v->mask & HDI_ORDER) MoveInOrder(r, index, v->iOrder);
    InvalidateRect(h, nullptr, 1);
    NotifyHeader(h, HDN_ITEMCHANGEDW, index, &copy);
    return 1;
}

void DrawSortArrow(HDC dc, const RECT& rc, bool up) {
    // A small filled triangle right of the text, pointing up or down.
    const int cx = rc.right - 10, cy = (rc.top + rc.bottom) / 2;
    HBRUSH b = GetSysColorBrush(COLOR_BTNSHADOW);
    // Four one-pixel rows, 1, 3, 5 and 7 pixels wide when pointing up and the reverse when
    // pointing down.
    for (int row = 0; row < 4; ++row) {
        const int half = up ? row : 3 - row;
        RECT line{cx - half, cy - 2 + row, cx + half + 1, cy - 1 + row};
        FillRect(dc, &line, b);
    }
}

// Draws one item, either through the parent or here as background, edge, image, arrow and text.
// Image and arrow each narrow the text rectangle, so the text must come last.
void DrawItem(HWND h, HDC dc, const Rec* r, int i, const RECT& rc) {
    const Item& it = r->items[std::size_t(i)];
    const bool down = r->pressed == i && r->pressedIn;
    // An owner-drawn item is left entirely to the parent, including background and edge; without a
    // parent only the row's fill shows.
    if (it.fmt & HDF_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_HEADER;
        dis.CtlID = UINT(comctl_detail::ControlId(h));
        dis.itemID = UINT(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = down ? ODS_SELECTED : 0;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        dis.itemData = ULONG_PTR(it.lParam);
        if (HWND parent = GetParent(h))
            SendMessageW(parent, WM_DRAWITEM, WPARAM(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
        return;
    }
    RECT edge = rc;
    FillRect(dc, &edge, GetSysColorBrush(COLOR_3DFACE));
    DrawEdge(dc, &edge, down ? BDR_SUNKENOUTER : EDGE_RAISED, down ? BF_RECT | BF_FLAT : BF_RECT);
    RECT text{rc.left + kTextPad, rc.top, rc.right - kTextPad, rc.bottom};
    // Moves the image and text by one pixel so the item looks pushed in.
    if (down) OffsetRect(&text, 1, 1);
    if ((it.fmt & HDF_IMAGE) && r->images && it.image >= 0) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(r->images, &cx, &cy);
        ImageList_Draw(r->images, it.image, dc, text.left, (rc.top + rc.bottom - cy) / 2, ILD_TRANSPARENT);
        text.left += cx + 2;
    }
    const bool arrow = it.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    if (arrow) {
        DrawSortArrow(dc, rc, it.fmt & HDF_SORTUP);
        // The arrow starts 13 pixels from the item's right edge. With the padding the text now
        // ends 20 pixels from it, so the two do not overlap.
        text.right -= 14;
    }
    if (text.right > text.left && !it.text.empty()) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        const int align = it.fmt & HDF_JUSTIFYMASK;
        const UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                         (align == HDF_RIGHT    ? DT_RIGHT
                          : align == HDF_CENTER ? DT_CENTER
                                                : DT_LEFT);
        DrawTextW(dc, it.text.c_str(), int(it.text.size()), &text, fmt);
    }
}

// Paints the row in display order. The parent's answer to the first custom draw stage decides
// whether anything is drawn here and which later stages it is told about.
void Paint(HWND h, HDC dc, const Rec* r) {
    using comctl_detail::CustomDraw;
    RECT c;
    GetClientRect(h, &c);
    const LRESULT pre = CustomDraw(h, dc, CDDS_PREPAINT, c);
    // Must return before the font is selected, as nothing after this point would put the old one
    // back.
    if (pre & CDRF_SKIPDEFAULT) return;
    HGDIOBJ oldFont = SelectObject(dc, comctl_detail::ControlFont(r->font));
    FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
    for (int i : r->order) {
        const RECT rc = ItemRect(h, r, i);
        // Hidden items are skipped, and the parent gets no item stage for them.
        if (rc.right <= rc.left) continue;
        const Item& it = r->items[std::size_t(i)];
        const UINT state = r->pressed == i && r->pressedIn ? CDIS_SELECTED : 0;
        LRESULT item = 0;
        if (pre & CDRF_NOTIFYITEMDRAW) {
            // This stage carries the item's lParam, which the CustomDraw calls in this method do
            // not pass.
            NMCUSTOMDRAW cd;
            cd.dwDrawStage = CDDS_ITEMPREPAINT;
            cd.hdc = dc;
            cd.rc = rc;
            cd.dwItemSpec = DWORD_PTR(i);
            cd.uItemState = state;
            cd.lItemlParam = it.lParam;
            item = comctl_detail::Notify(h, cd.hdr, NM_CUSTOMDRAW);
        }
        if (!(item & CDRF_SKIPDEFAULT)) DrawItem(h, dc, r, i, rc);
        if (item & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, dc, CDDS_ITEMPOSTPAINT, rc, DWORD_PTR(i), state);
    }
    SelectObject(dc, oldFont);
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, dc, CDDS_POSTPAINT, c);
}

// The coordinates are signed: with the mouse captured the pointer can be left of or above the
// control, giving negative values.
POINT PointOf(LPARAM lp) {
    return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
}

// Ends a divider drag. keep applies the last accepted width after HDN_ENDTRACK; otherwise the
// starting width is put back and no HDN_ENDTRACK is sent.
void EndTrack(HWND h, Rec* r, bool keep) {
    const int i = r->tracking;
    if (i < 0) return;
    // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at
    // once and that handler would otherwise cancel the drag being completed.
    r->tracking = -1;
    if (GetCapture() == h) ReleaseCapture();
    if (i >= Count(r)) return;
    if (!keep) {
        SetWidth(h, r, i, r->trackFromWidth);
        return;
    }
    HDITEMW v;
    v.mask = HDI_WIDTH;
    v.cxy = r->trackWidth;
    NotifyHeader(h, HDN_ENDTRACKW, i, &v);
    // With HDS_FULLDRAG the width is normally in place already, and SetWidth then sends nothing
    // more.
    if (i < Count(r)) SetWidth(h, r, i, r->trackWidth);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT answered = 0;
    Rec* r = comctl_detail::RecordFor<Rec>(h, msg, wp, lp, &answered);
    // Without a record the message has already been answered, and no case below may run.
    if (!r) return answered;
    switch (msg) {
    case WM_SETFONT:
        r->font = reinterpret_cast<HFONT>(wp);
        if (LOWORD(lp)) InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_ERASEBKGND:
        // Claims the erase as done, since Paint fills the client area itself; a separate erase
        // would flicker.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case HDM_GETITEMCOUNT:
        return Count(r);
    case HDM_INSERTITEMW:
        return Insert(h, r, int(wp), reinterpret_cast<const HDITEMW*>(lp));
    case HDM_DELETEITEM:
        return Delete(h, r, int(wp));
    case HDM_GETITEMW:
        return Get(r, int(wp), reinterpret_cast<HDITEMW*>(lp));
    case HDM_SETITEMW:
        return Set(h, r, int(wp), reinterpret_cast<const HDITEMW*>(lp));
    // Moves nothing: it fills in the WINDOWPOS for the caller to apply and takes the header's
    // strip off the area. An area from 0 to 200 with a height of 19 becomes 19 to 200.
    case HDM_LAYOUT: {
        auto* l = reinterpret_cast<HDLAYOUT*>(lp);
        if (!l || !l->prc || !l->pwpos) return 0;
        const int height = (StyleOf(h) & HDS_HIDDEN) ? 0 : HeightFor(r->font);
        RECT& area = *l->prc;
        *l->pwpos = WINDOWPOS{};
        l->pwpos->hwnd = h;
        l->pwpos->x = area.left;
        l->pwpos->y = area.top;
        l->pwpos->cx = area.right - area.left;
        l->pwpos->cy = height;
        l->pwpos->flags = SWP_NOZORDER | SWP_NOACTIVATE;
        // The area's top stops at its bottom, so an area lower than the header ends up empty, not
        // inverted.
        area.top = std::min(area.top + height, area.bottom);
        return 1;
    }
    case HDM_HITTEST: {
        auto* hit = reinterpret_cast<HDHITTESTINFO*>(lp);
        if (!hit) return -1;
        *hit = HitTest(h, r, hit->pt);
        return hit->iItem;
    }
    case HDM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc || int(wp) < 0 || int(wp) >= Count(r)) return 0;
        *rc = ItemRect(h, r, int(wp));
        return 1;
    }
    case HDM_SETIMAGELIST: {
        HIMAGELIST old = r->images;
        r->images = reinterpret_cast<HIMAGELIST>(lp);
        InvalidateRect(h, nullptr, 1);
        return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(r->images);
    case HDM_ORDERTOINDEX:
        // Turns a display position into an item index; a position out of range comes back
        // unchanged.
        return int(wp) >= 0 && int(wp) < Count(r) ? r->order[std::size_t(int(wp))] : int(wp);
    case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lp);
        // The caller's array must have exactly one entry for each item, as its size cannot be
        // checked in any other way.
        if (!out || wp != WPARAM(Count(r))) return 0;
        std::copy(r->order.begin(), r->order.end(), out);
        return 1;
    }
    case HDM_SETORDERARRAY: {
        const auto* in = reinterpret_cast<const int*>(lp);
        if (!in || wp != WPARAM(Count(r))) return 0;
        // Sorting a copy shows whether each index from 0 to n - 1 occurs once: {2, 0, 1} passes,
        // {0, 0, 2} fails. The old order stays in place on failure.
        std::vector<int> next(in, in + wp), sorted = next;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < Count(r); ++i)
            if (sorted[std::size_t(i)] != i) return 0; // not a permutation
        r->order = next;
        InvalidateRect(h, nullptr, 1);
        return 1;
    }
    case WM_SETCURSOR: {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(h, &p);
        const HDHITTESTINFO hit = HitTest(h, r, p);
        // During a drag the sizing cursor stays even when the pointer has left the divider, for
        // example once the width has reached 0.
        if (r->tracking >= 0 || (hit.flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN))) {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return 1;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const HDHITTESTINFO hit = HitTest(h, r, PointOf(lp));
        if (hit.flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)) {
            if (msg == WM_LBUTTONDBLCLK) {
                NotifyHeader(h, HDN_DIVIDERDBLCLICKW, hit.iItem);
                return 0;
            }
            HDITEMW v;
            v.mask = HDI_WIDTH;
            v.cxy = r->items[std::size_t(hit.iItem)].width;
            // A nonzero answer stops the drag before any state is set or the mouse captured.
            if (NotifyHeader(h, HDN_BEGINTRACKW, hit.iItem, &v)) return 0;
            if (hit.iItem >= Count(r)) return 0;
            r->tracking = hit.iItem;
            r->trackFromX = GET_X_LPARAM(lp);
            // Read again after the notification, as the parent may have changed the width while
            // handling it.
            r->trackFromWidth = r->trackWidth = r->items[std::size_t(hit.iItem)].width;
            SetCapture(h);
            return 0;
        }
        if (hit.flags & HHT_ONHEADER) {
            // The second press of a double click also goes on to press the item, so with
            // HDS_BUTTONS its release sends another HDN_ITEMCLICK.
            if (msg == WM_LBUTTONDBLCLK) NotifyHeader(h, HDN_ITEMDBLCLICKW, hit.iItem);
            if (StyleOf(h) & HDS_BUTTONS) {
                r->pressed = hit.iItem;
                r->pressedIn = true;
                SetCapture(h);
                InvalidateRect(h, nullptr, 1);
            }
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (r->tracking >= 0) {
            // A drag begun at x = 105 on an item 100 wide gives 80 at x = 85, and stops at 0 when
            // the pointer goes far to the left.
            const int width = std::max(0, r->trackFromWidth + GET_X_LPARAM(lp) - r->trackFromX);
            HDITEMW v;
            v.mask = HDI_WIDTH;
            v.cxy = width;
            if (NotifyHeader(h, HDN_TRACKW, r->tracking, &v)) {
                // The parent refused this width, so the drag ends with the last one it accepted;
                // trackWidth has not been updated yet.
                EndTrack(h, r, true);
                return 0;
            }
            r->trackWidth = width;
            if ((StyleOf(h) & HDS_FULLDRAG) && r->tracking < Count(r)) SetWidth(h, r, r->tracking, width);
        } else if (r->pressed >= 0) {
            const RECT rc = ItemRect(h, r, r->pressed);
            const POINT p = PointOf(lp);
            // The item pops up while the pointer is off it and goes down again when it returns.
            // Only a release over the item counts as a click.
            const bool in = PtInRect(&rc, p);
            if (in != r->pressedIn) {
                r->pressedIn = in;
                InvalidateRect(h, nullptr, 1);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (r->tracking >= 0) {
            EndTrack(h, r, true);
        } else if (r->pressed >= 0) {
            const int i = r->pressed;
            const bool in = r->pressedIn;
            // The press is copied and cleared before the capture is released and the parent told,
            // so neither the nested WM_CAPTURECHANGED nor the parent's handler finds it still
            // active.
            r->pressed = -1;
            r->pressedIn = false;
            if (GetCapture() == h) ReleaseCapture();
            InvalidateRect(h, nullptr, 1);
            if (in && i < Count(r)) NotifyHeader(h, HDN_ITEMCLICKW, i);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // lp is the window gaining the capture. Losing it to another window cancels a drag and
        // drops a press without a click.
        if (reinterpret_cast<HWND>(lp) != h) {
            if (r->tracking >= 0) EndTrack(h, r, false);
            if (r->pressed >= 0) {
                r->pressed = -1;
                InvalidateRect(h, nullptr, 1);
            }
        }
        return 0;
    case WM_KEYDOWN:
        // Needs the keyboard focus, which this class does not take on a click; other keys get the
        // default handling.
        if (wp == VK_ESCAPE && r->tracking >= 0) {
            EndTrack(h, r, false);
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

// Initialising this constant registers the class as the unit loads; its value is not used.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, WC_HEADERW);

} // namespace header
} // namespace
