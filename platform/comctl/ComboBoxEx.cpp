// ComboBoxEx32: items with an image, a selected image, an overlay, an indent and a text, shown
// through a drop-list COMBOBOX child that the control owner-draws (fixed rows as high as the
// larger of the font and the image list's images, plus 2). The combo's CBN_* notices reach the
// parent as the control's own; CBEN_INSERTITEM and CBEN_DELETEITEM tell of items, CBEN_GETDISPINFO
// asks for callback texts and images. Only the drop-list kind is built, as COMBOBOX builds no
// other: a CBS_SIMPLE or CBS_DROPDOWN control fails to create, so there is no edit, and the edit's
// notices (CBEN_BEGINEDIT, CBEN_ENDEDIT, CBEN_DRAGBEGIN) never come.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/user/ControlClass.h"
#include "platform/user/WinControls.h"
#include "platform/win/CaseFold.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace comboex {

// Runs a control that keeps its items in its own record while a child combo holds only empty rows,
// the selection and the dropped list. Insertions and deletions change both, so items[i] must stay
// the combo's row i. When the combo wants a row drawn, its WM_DRAWITEM comes to Proc, and DrawItem
// takes the item through Shown, which asks the parent for callback fields. The record is made at
// WM_NCCREATE, the combo at WM_CREATE; items are announced as deleted at WM_DESTROY, before the
// record goes at WM_NCDESTROY.
constexpr std::size_t kMaxText = 4096;
// The parent doesn't see this id in WM_COMMAND: Proc puts the control's own in its place.
constexpr int kComboId = 1001;
constexpr int kIndentStep = 10; // pixels an indent step

// The image defaults of -1 equal I_IMAGECALLBACK, so an item inserted without CBEIF_IMAGE or
// CBEIF_SELECTEDIMAGE has the parent asked for them. Overlay and indent start at 0 and are asked
// for only when set to -1.
struct Item {
    std::u16string text;
    bool textCallback = false;
    int image = -1, selImage = -1, overlay = 0, indent = 0;
    LPARAM param = 0;
};

// The image list and the font belong to the caller: they are stored and handed back, and freeing
// the record leaves them alone. A null font means the one ControlFont chooses.
struct Rec {
    HWND combo = nullptr;
    std::vector<Item> items;
    HIMAGELIST images = nullptr;
    HFONT font = nullptr;
    DWORD exStyle = 0;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

// Copies up to the zero or kMaxText characters, whichever comes first. Null and the callback
// marker give an empty text; the marker is the pointer value -1 and must not be read through.
std::u16string Bounded(LPCWSTR s) {
    std::u16string out;
    if (!s || s == LPSTR_TEXTCALLBACKW) return out;
    while (out.size() < kMaxText && s[out.size()])
        out.push_back(s[out.size()]);
    return out;
}

// CB_ERR while there is no combo yet, the same answer a caller gets for a failed message.
LRESULT ToCombo(Rec* r, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return r->combo ? SendMessageW(r->combo, msg, wp, lp) : CB_ERR;
}

// The text pointer leads into `it`, so the result is good only while that item lives unchanged.
// cchTextMax counts the end too: "ab" gives 3.
COMBOBOXEXITEMW Describe(const Item& it, int index) {
    COMBOBOXEXITEMW ce;
    ce.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY | CBEIF_INDENT | CBEIF_LPARAM;
    ce.iItem = index;
    ce.pszText = it.textCallback ? LPSTR_TEXTCALLBACKW : const_cast<LPWSTR>(it.text.c_str());
    ce.cchTextMax = int(it.text.size()) + 1;
    ce.iImage = it.image;
    ce.iSelectedImage = it.selImage;
    ce.iOverlay = it.overlay;
    ce.iIndent = it.indent;
    ce.lParam = it.param;
    return ce;
}

void NotifyItem(HWND h, UINT code, const Item& it, int index) {
    NMCOMBOBOXEXW nm;
    nm.ceItem = Describe(it, index);
    comctl_detail::Notify(h, nm.hdr, code);
}

// What the parent says of the callback fields of `mask`; CBEIF_DI_SETITEM keeps its answers.
Item AskParent(HWND h, Item& it, int index, UINT mask) {
    NMCOMBOBOXEXW nm;
    WideChar buffer[CBEMAXSTRLEN] = {};
    nm.ceItem = Describe(it, index);
    // Only the fields in question are named, and the parent may add CBEIF_DI_SETITEM to this mask.
    // The values start as the item's own, so an image the parent leaves unanswered stays -1 and
    // isn't drawn.
    nm.ceItem.mask = mask;
    nm.ceItem.pszText = buffer;
    nm.ceItem.cchTextMax = CBEMAXSTRLEN;
    comctl_detail::Notify(h, nm.hdr, CBEN_GETDISPINFOW);
    Item out = it;
    if (mask & CBEIF_TEXT) {
        // The parent may either write into the buffer or point pszText at a string of its own; the
        // buffer's last character is zeroed so that a full one still ends.
        if (nm.ceItem.pszText == buffer) {
            buffer[CBEMAXSTRLEN - 1] = 0;
            out.text = buffer;
        } else {
            out.text = Bounded(nm.ceItem.pszText);
        }
    }
    if (mask & CBEIF_IMAGE) out.image = nm.ceItem.iImage;
    if (mask & CBEIF_SELECTEDIMAGE) out.selImage = nm.ceItem.iSelectedImage;
    if (mask & CBEIF_OVERLAY) out.overlay = nm.ceItem.iOverlay;
    if (mask & CBEIF_INDENT) out.indent = nm.ceItem.iIndent;
    // Once an answer is stored, Shown finds no callback marker in that field and stops asking,
    // unless the answer was itself -1.
    if (nm.ceItem.mask & CBEIF_DI_SETITEM) {
        if (mask & CBEIF_TEXT) it.text = out.text, it.textCallback = false;
        if (mask & CBEIF_IMAGE) it.image = out.image;
        if (mask & CBEIF_SELECTEDIMAGE) it.selImage = out.selImage;
        if (mask & CBEIF_OVERLAY) it.overlay = out.overlay;
        if (mask & CBEIF_INDENT) it.indent = out.indent;
    }
    return out;
}

// The item as shown: callback fields filled in.
Item Shown(HWND h, Rec* r, int index) {
    Item& it = r->items[std::size_t(index)];
    // Collects the fields to ask for in one notice: a callback text and a selected image of -1
    // give 0x1 | 0x4 = 0x5. With nothing to ask, the stored item is copied and no message is sent.
    UINT ask = 0;
    if (it.textCallback) ask |= CBEIF_TEXT;
    if (it.image == I_IMAGECALLBACK) ask |= CBEIF_IMAGE;
    if (it.selImage == I_IMAGECALLBACK) ask |= CBEIF_SELECTEDIMAGE;
    if (it.overlay == I_IMAGECALLBACK) ask |= CBEIF_OVERLAY;
    if (it.indent == I_IMAGECALLBACK) ask |= CBEIF_INDENT;
    return ask ? AskParent(h, it, index, ask) : it;
}

// The comparison is signed, so a CB_ERR (-1) from the combo counts as out of range.
bool Valid(const Rec* r, INT_PTR index) {
    return index >= 0 && index < INT_PTR(r->items.size());
}

int RowHeight(HWND h, const Rec* r) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int cx = 0, cy = 0;
    if (r->images) ImageList_GetIconSize(r->images, &cx, &cy);
    // A 13-pixel font with 16-pixel images gives max(13, 16) + 2 = 18. Without an image list cy
    // stays 0 and the font alone decides.
    return std::clamp(std::max(int(tm.tmHeight), cy) + 2, 1, 255);
}

// The rows take the images' height; the combo's field follows and the control takes its height.
void Relayout(HWND h, Rec* r) {
    if (!r->combo) return;
    ToCombo(r, CB_SETITEMHEIGHT, 0, RowHeight(h, r));
    RECT c;
    GetClientRect(h, &c);
    // Reads back the row height the combo holds and adds 6 for the field: rows of 18 give a field
    // of 24.
    const int field = int(ToCombo(r, CB_GETITEMHEIGHT)) + 6;
    SetWindowPos(r->combo, nullptr, 0, 0, c.right, field, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT w;
    GetWindowRect(h, &w);
    // Resizing brings WM_SIZE back to Proc, which changes only the combo's width there, so this
    // doesn't run in a circle.
    if (w.bottom - w.top != field)
        SetWindowPos(h, nullptr, 0, 0, w.right - w.left, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(r->combo, nullptr, 1);
}

void DrawItem(HWND h, Rec* r, const DRAWITEMSTRUCT& dis) {
    HDC dc = dis.hDC;
    RECT rc = dis.rcItem;
    const bool field = dis.itemState & ODS_COMBOBOXEDIT;
    const bool selected = dis.itemState & ODS_SELECTED;
    // The combo filled the field; the dropped list's rows are ours to clear.
    if (!field) FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    // An itemID of -1 names no item, and a row whose item is already gone from the record fails
    // here too; either is left blank.
    if (!Valid(r, INT_PTR(int(dis.itemID)))) return;
    const Item it = Shown(h, r, int(dis.itemID));
    int x = rc.left + 2;
    // Only rows of the list are indented: with rc.left 0 and an indent of 2, x is 2 + 2 * 10 = 22.
    // The field adds 0 whatever the style.
    if (!field || !(r->exStyle & CBES_EX_NOEDITIMAGEINDENT)) x += (field ? 0 : it.indent) * kIndentStep;
    int cx = 0, cy = 0;
    if (r->images) ImageList_GetIconSize(r->images, &cx, &cy);
    const bool drawImage = r->images && !(field && (r->exStyle & CBES_EX_NOEDITIMAGE));
    if (drawImage) {
        const int image = selected ? it.selImage : it.image;
        // A negative image draws nothing, but x still moves past its place, so the texts of all
        // rows with the same indent line up.
        if (image >= 0)
            ImageList_Draw(r->images, image, dc, x, rc.top + (rc.bottom - rc.top - cy) / 2,
                           ILD_TRANSPARENT | (it.overlay > 0 ? INDEXTOOVERLAYMASK(UINT(it.overlay)) : 0));
        x += cx + 4;
    } else if (r->images && !(r->exStyle & CBES_EX_NOEDITIMAGEINDENT)) {
        x += cx + 4;
    }
    HGDIOBJ oldFont = SelectObject(dc, comctl_detail::ControlFont(r->font));
    SIZE sz{};
    GetTextExtentPoint32W(dc, it.text.c_str(), int(it.text.size()), &sz);
    // Only the label shows the selection, as the images stay as they are.
    RECT label{x, rc.top, std::min<LONG>(x + sz.cx + 4, rc.right), rc.bottom};
    if (selected && !it.text.empty()) FillRect(dc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor((dis.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                 : selected                     ? COLOR_HIGHLIGHTTEXT
                                                                : COLOR_WINDOWTEXT));
    RECT tr = label;
    // The label is 4 pixels wider than the text; starting 2 in leaves 2 on each side, unless the
    // row's right edge cut it short.
    tr.left += 2;
    DrawTextW(dc, it.text.c_str(), int(it.text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    if ((dis.itemState & ODS_FOCUS) && !field) DrawFocusRect(dc, &rc);
}

// Fields outside the mask keep their values, which lets InsertItem fill a fresh item and SetItem
// change part of an old one. The text is copied, so the caller's string may go away afterwards.
void SetFields(Item& it, const COMBOBOXEXITEMW& ce) {
    if (ce.mask & CBEIF_TEXT) {
        it.textCallback = ce.pszText == LPSTR_TEXTCALLBACKW;
        it.text = Bounded(ce.pszText);
    }
    if (ce.mask & CBEIF_IMAGE) it.image = ce.iImage;
    if (ce.mask & CBEIF_SELECTEDIMAGE) it.selImage = ce.iSelectedImage;
    if (ce.mask & CBEIF_OVERLAY) it.overlay = ce.iOverlay;
    if (ce.mask & CBEIF_INDENT) it.indent = ce.iIndent;
    if (ce.mask & CBEIF_LPARAM) it.param = ce.lParam;
}

LRESULT InsertItem(HWND h, Rec* r, const COMBOBOXEXITEMW* ce) {
    if (!ce || ce->iItem < -1) return -1;
    // An index past the end appends: with 3 items, 9 becomes 3.
    const int index =
        ce->iItem == -1 || ce->iItem > INT_PTR(r->items.size()) ? int(r->items.size()) : int(ce->iItem);
    Item it;
    SetFields(it, *ce);
    // The combo goes first: if it refuses the row, the record is still unchanged and the two stay
    // in step. The row carries no text, as the texts live in `items`.
    if (ToCombo(r, CB_INSERTSTRING, WPARAM(index), 0) < 0) return -1;
    r->items.insert(r->items.begin() + index, it);
    NotifyItem(h, CBEN_INSERTITEM, r->items[std::size_t(index)], index);
    return index;
}

// The index -1 names the selected item.
int Resolve(Rec* r, INT_PTR index) {
    // With nothing selected the combo answers CB_ERR, which the callers' Valid check refuses.
    return index == -1 ? int(ToCombo(r, CB_GETCURSEL)) : int(index);
}

LRESULT SetItem(HWND h, Rec* r, const COMBOBOXEXITEMW* ce) {
    if (!ce) return 0;
    const int index = Resolve(r, ce->iItem);
    if (!Valid(r, index)) return 0;
    SetFields(r->items[std::size_t(index)], *ce);
    // The combo's row holds none of these values, so repainting is enough to show the change.
    InvalidateRect(r->combo, nullptr, 1);
    (void)h;
    return 1;
}

LRESULT GetItem(HWND h, Rec* r, COMBOBOXEXITEMW* ce) {
    if (!ce) return 0;
    const int index = Resolve(r, ce->iItem);
    if (!Valid(r, index)) return 0;
    // Callback fields come back as the parent's answers, not as markers.
    const Item it = Shown(h, r, index);
    if ((ce->mask & CBEIF_TEXT) && ce->pszText && ce->cchTextMax > 0) {
        // Keeps one character for the end: "hello" with a cchTextMax of 4 gives "hel".
        const std::size_t n = std::min(it.text.size(), std::size_t(ce->cchTextMax - 1));
        std::copy_n(it.text.begin(), n, ce->pszText);
        ce->pszText[n] = 0;
    }
    if (ce->mask & CBEIF_IMAGE) ce->iImage = it.image;
    if (ce->mask & CBEIF_SELECTEDIMAGE) ce->iSelectedImage = it.selImage;
    if (ce->mask & CBEIF_OVERLAY) ce->iOverlay = it.overlay;
    if (ce->mask & CBEIF_INDENT) ce->iIndent = it.indent;
    if (ce->mask & CBEIF_LPARAM) ce->lParam = it.param;
    return 1;
}

LRESULT DeleteItem(HWND h, Rec* r, WPARAM index) {
    if (!Valid(r, INT_PTR(index))) return CB_ERR;
    // Copied before the erase, because the notice still has to describe the item, its lParam
    // included. By then both the record and the combo have dropped it.
    const Item it = r->items[index];
    r->items.erase(r->items.begin() + std::ptrdiff_t(index));
    const LRESULT left = ToCombo(r, CB_DELETESTRING, index);
    NotifyItem(h, CBEN_DELETEITEM, it, int(index));
    return left;
}

void DeleteAll(HWND h, Rec* r) {
    // Goes from the last item to the first, so each index sent was right at the moment of removal:
    // three items give 2, 1, 0. The combo is emptied only afterwards; until then DrawItem's range
    // check covers its leftover rows.
    while (!r->items.empty()) {
        const Item it = r->items.back();
        const int index = int(r->items.size()) - 1;
        r->items.pop_back();
        NotifyItem(h, CBEN_DELETEITEM, it, index);
    }
    ToCombo(r, CB_RESETCONTENT);
}

LRESULT FindExact(HWND h, Rec* r, WPARAM start, LPCWSTR text) {
    if (!text) return CB_ERR;
    const std::u16string want = Bounded(text);
    const int count = int(r->items.size());
    // The search begins after `start`, wraps and tries `start` last: with 4 items and a start of 2
    // the order is 3, 0, 1, 2. A start of -1 or out of range begins at 0.
    const int from = int(start) >= 0 && int(start) < count ? int(start) + 1 : 0;
    for (int k = 0; k < count; ++k) {
        const int i = (from + k) % count;
        const std::u16string s = Shown(h, r, i).text;
        if ((r->exStyle & CBES_EX_CASESENSITIVE) ? s == want : win::EqualIgnoringCase(s, want)) return i;
    }
    return CB_ERR;
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Rec* r = RecOf(h);
    // Covers messages before WM_NCCREATE, after WM_NCDESTROY and for a control whose creation was
    // refused; the cases below may count on a record.
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
    switch (msg) {
    case WM_NCCREATE:
        if ((DWORD(reinterpret_cast<CREATESTRUCTW*>(lp)->style) & 0x3) != CBS_DROPDOWNLIST) return 0;
        comctl_detail::MakeRecord<Rec>(h);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        // Just these two style bits pass to the combo. Owner drawing is what makes it send
        // WM_DRAWITEM and WM_MEASUREITEM here.
        const DWORD keep = DWORD(cs->style) & (CBS_DISABLENOSCROLL | CBS_NOINTEGRALHEIGHT);
        r->combo =
            CreateWindowExW(0, WC_COMBOBOXW, u"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | keep,
                            0, 0, std::max(cs->cx, 1), std::max(cs->cy, 1), h,
                            reinterpret_cast<HMENU>(INT_PTR(kComboId)), cs->hInstance, nullptr);
        if (!r->combo) return -1;
        Relayout(h, r);
        return 0;
    }
    case WM_DESTROY:
        // The combo, a child, is still alive at this point, and the parent hears of each item
        // while the record exists, so it can free what lParam refers to.
        DeleteAll(h, r);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_NCDESTROY:
        comctl_detail::FreeRecord<Rec>(h);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_ERASEBKGND:
        return 1;
    // PaintMessage is still needed though nothing is drawn: BeginPaint validates the window, and
    // WM_PAINT would otherwise keep coming.
    case WM_PAINT:
    case WM_PRINTCLIENT:
        // The combo covers the control.
        return comctl_detail::PaintMessage(h, msg, wp, [](HDC) {});
    case WM_SETFOCUS:
        if (r->combo) SetFocus(r->combo);
        return 0;
    case WM_ENABLE:
        if (r->combo) EnableWindow(r->combo, BOOL(wp));
        return 0;
    case WM_SIZE:
        // The width follows the control but the height is kept, since Relayout sets it from the
        // font and the images.
        if (r->combo) {
            RECT w;
            GetWindowRect(r->combo, &w);
            SetWindowPos(r->combo, nullptr, 0, 0, LOWORD(lp), w.bottom - w.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_SETFONT:
        // Stored before Relayout, which measures the rows with it.
        r->font = reinterpret_cast<HFONT>(wp);
        ToCombo(r, WM_SETFONT, wp, lp);
        Relayout(h, r);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_MEASUREITEM:
        // RowHeight needs only the record, so this also works while r->combo is still null.
        if (auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp)) mis->itemHeight = UINT(RowHeight(h, r));
        return 1;
    case WM_DRAWITEM:
        if (auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp)) DrawItem(h, r, *dis);
        return 1;
    // The notice code in the high word is kept; the id and the window become the control's. The
    // test for a null combo stops a command with lParam 0 from matching before the combo exists.
    case WM_COMMAND:
        // The combo's notices are the control's own.
        if (reinterpret_cast<HWND>(lp) == r->combo && r->combo)
            if (HWND parent = GetParent(h))
                return SendMessageW(parent, WM_COMMAND,
                                    MAKEWPARAM(WORD(comctl_detail::ControlId(h)), HIWORD(wp)),
                                    reinterpret_cast<LPARAM>(h));
        return 0;
    case WM_CTLCOLORLISTBOX:
        if (HWND parent = GetParent(h)) return SendMessageW(parent, msg, wp, lp);
        return 0;

    case CBEM_INSERTITEMW:
        return InsertItem(h, r, reinterpret_cast<const COMBOBOXEXITEMW*>(lp));
    case CBEM_SETITEMW:
        return SetItem(h, r, reinterpret_cast<const COMBOBOXEXITEMW*>(lp));
    case CBEM_GETITEMW:
        return GetItem(h, r, reinterpret_cast<COMBOBOXEXITEMW*>(lp));
    // The same number as CB_DELETESTRING, so that message also deletes the item together with its
    // row.
    case CBEM_DELETEITEM:
        return DeleteItem(h, r, wp);
    case CB_RESETCONTENT:
        DeleteAll(h, r);
        return CB_OKAY;
    case CBEM_SETIMAGELIST: {
        HIMAGELIST old = r->images;
        r->images = reinterpret_cast<HIMAGELIST>(lp);
        // The new images may change the row height, and with it the field and the control.
        Relayout(h, r);
        return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(r->images);
    case CBEM_GETCOMBOCONTROL:
        return reinterpret_cast<LRESULT>(r->combo);
    case CBEM_GETEDITCONTROL:
    case CBEM_HASEDITCHANGED:
        return 0;
    case CBEM_SETEXSTYLE:
    case CBEM_SETEXTENDEDSTYLE: {
        const DWORD old = r->exStyle;
        // Only CBEM_SETEXTENDEDSTYLE reads wParam as a mask, and 0 there means all bits. From
        // 0x11, a mask of 0x1 with a value of 0 leaves 0x10.
        const DWORD mask = msg == CBEM_SETEXTENDEDSTYLE && wp ? DWORD(wp) : ~DWORD(0);
        r->exStyle = (old & ~mask) | (DWORD(lp) & mask);
        InvalidateRect(r->combo, nullptr, 1);
        return LRESULT(old);
    }
    case CBEM_GETEXTENDEDSTYLE:
        return LRESULT(r->exStyle);
    // Item data is the record's lParam; the combo's own item data isn't used.
    case CB_GETITEMDATA:
        return Valid(r, INT_PTR(wp)) ? r->items[wp].param : CB_ERR;
    case CB_SETITEMDATA:
        if (!Valid(r, INT_PTR(wp))) return CB_ERR;
        r->items[wp].param = lp;
        return CB_OKAY;
    case CB_GETLBTEXTLEN:
        return Valid(r, INT_PTR(wp)) ? LRESULT(Shown(h, r, int(wp)).text.size()) : CB_ERR;
    case CB_GETLBTEXT: {
        // The caller's buffer holds the whole text and its end (CB_GETLBTEXTLEN + 1).
        if (!Valid(r, INT_PTR(wp)) || !lp) return CB_ERR;
        const std::u16string s = Shown(h, r, int(wp)).text;
        std::copy(s.begin(), s.end(), reinterpret_cast<LPWSTR>(lp));
        reinterpret_cast<LPWSTR>(lp)[s.size()] = 0;
        return LRESULT(s.size());
    }
    case CB_FINDSTRINGEXACT:
        return FindExact(h, r, wp, reinterpret_cast<LPCWSTR>(lp));
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_SELECTSTRING:
        return CB_ERR; // items come through CBEM_INSERTITEM; the texts are the control's, not the combo's
    case CB_GETCOUNT:
    case CB_GETCURSEL:
    case CB_SETCURSEL:
    case CB_SHOWDROPDOWN:
    case CB_GETDROPPEDSTATE:
    case CB_GETDROPPEDCONTROLRECT:
    case CB_GETITEMHEIGHT:
    case CB_SETITEMHEIGHT:
    case CB_GETTOPINDEX:
    case CB_SETTOPINDEX:
    case CB_GETDROPPEDWIDTH:
    case CB_SETDROPPEDWIDTH:
    case CB_INITSTORAGE:
        // These concern what the combo itself holds, such as selection, scrolling and dropped
        // state; its count equals the record's because both change together.
        return ToCombo(r, msg, wp, lp);
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Initializing this constant registers the class when the library loads; its value isn't read.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, WC_COMBOBOXEXW);

} // namespace comboex
} // namespace
