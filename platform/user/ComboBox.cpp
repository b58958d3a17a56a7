// The COMBOBOX class. The drop-list (CBS_DROPDOWNLIST): a field showing the selected item over a
// LISTBOX pop-up it owns, which drops below it holding the capture and closes on a click inside
// (chosen) or outside (cancelled). Keys and typed letters in the closed field go to the list, so
// the list's search and moves are the combo's; its LBN_SELCHANGE becomes one CBN_SELCHANGE.
// The drop-down (CBS_DROPDOWN) has an EDIT child as its field beside the button, over the same
// pop-up; the simple kind (CBS_SIMPLE) an EDIT over a LISTBOX child that is always shown. Their
// edit's text follows the selection; typing in it selects the item it names (dropped: the first
// the text begins) and tells CBN_EDITUPDATE and CBN_EDITCHANGE; its arrows move the selection.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/user/WinControls.h"

#include "platform/user/ControlClass.h"

#include "platform/user/ComboList.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <string>

// Named inside, so that a unity batch with the other controls' units keeps the helpers apart.
namespace {
namespace combobox {

constexpr int kRecordSlot = 0;
constexpr int kListId = 1000;
constexpr int kMaxDroppedRows = 8;

struct ComboRec {
    HWND list = nullptr;
    HWND edit = nullptr;      // the field of the simple and drop-down kinds
    bool settingText = false; // the combo writes the edit: no CBN_EDIT* for that
    std::u16string textAtDrop;
    HFONT font = nullptr;
    int droppedHeight = 0; // the height the template gave: the dropped list's
    int droppedWidth = 0;
    bool dropped = false;
    int selAtDrop = -1;
};

ComboRec* RecOf(HWND h) {
    return reinterpret_cast<ComboRec*>(GetWindowLongPtrW(h, kRecordSlot));
}

DWORD Style(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

DWORD Kind(HWND h) {
    return Style(h) & 0x3;
}

void Notify(HWND h, WORD code) {
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(GetWindowLongPtrW(h, GWLP_ID)), code),
                     reinterpret_cast<LPARAM>(h));
}

LRESULT ToList(ComboRec* r, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(r->list, msg, wParam, lParam);
}

int FieldHeight(const ComboRec* r) {
    return int(ToList(const_cast<ComboRec*>(r), LB_GETITEMHEIGHT)) + 6;
}

std::u16string EditText(const ComboRec* r) {
    const int n = GetWindowTextLengthW(r->edit);
    std::u16string s(std::size_t(std::max(n, 0)) + 1, u'\0');
    GetWindowTextW(r->edit, s.data(), int(s.size()));
    s.resize(std::char_traits<char16_t>::length(s.c_str()));
    return s;
}

void Drop(HWND h, ComboRec* r) {
    if (r->dropped || !IsWindowEnabled(h) || Kind(h) == CBS_SIMPLE) return;
    Notify(h, CBN_DROPDOWN);
    RECT w;
    GetWindowRect(h, &w);
    const int count = std::max(int(ToList(r, LB_GETCOUNT)), 1);
    const int rows = std::min(count, kMaxDroppedRows);
    int height = rows * int(ToList(r, LB_GETITEMHEIGHT)) + 2;
    if (r->droppedHeight > FieldHeight(r)) height = std::min(height, r->droppedHeight - (w.bottom - w.top));
    height = std::max(height, int(ToList(r, LB_GETITEMHEIGHT)) + 2);
    const int width = std::max<int>(w.right - w.left, r->droppedWidth);
    SetWindowPos(r->list, HWND_TOPMOST, w.left, w.bottom, width, height, SWP_NOACTIVATE);
    r->selAtDrop = int(ToList(r, LB_GETCURSEL));
    if (r->edit) r->textAtDrop = EditText(r);
    ToList(r, LB_SETTOPINDEX, WPARAM(std::max(r->selAtDrop, 0)));
    ShowWindow(r->list, SW_SHOWNA);
    r->dropped = true;
    SetCapture(r->list);
}

void CloseUp(HWND h, ComboRec* r, bool cancelled) {
    if (!r->dropped) return;
    r->dropped = false;
    ShowWindow(r->list, SW_HIDE);
    if (GetCapture() == r->list) ReleaseCapture();
    Notify(h, cancelled ? CBN_SELENDCANCEL : CBN_SELENDOK);
    Notify(h, CBN_CLOSEUP);
    InvalidateRect(h, nullptr, 1);
}

std::u16string SelectedText(ComboRec* r) {
    const int sel = int(ToList(r, LB_GETCURSEL));
    if (sel < 0) return {};
    const LRESULT n = ToList(r, LB_GETTEXTLEN, WPARAM(sel));
    if (n < 0) return {};
    std::u16string s(std::size_t(n) + 1, u'\0');
    ToList(r, LB_GETTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(s.data()));
    s.resize(std::size_t(n));
    return s;
}

// The edit shows the selected item, all of it selected, without telling CBN_EDIT*.
void SetEditText(ComboRec* r, const std::u16string& text) {
    if (!r->edit) return;
    r->settingText = true;
    SetWindowTextW(r->edit, text.c_str());
    SendMessageW(r->edit, EM_SETSEL, 0, -1);
    r->settingText = false;
}

// The user changed the edit's text: the list selects the item it names.
void EditChanged(HWND h, ComboRec* r) {
    const std::u16string text = EditText(r);
    const UINT find = r->dropped ? LB_FINDSTRING : LB_FINDSTRINGEXACT;
    const LRESULT at =
        text.empty() ? LB_ERR : ToList(r, find, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
    ToList(r, LB_SETCURSEL, WPARAM(at));
    Notify(h, CBN_EDITCHANGE);
}

// The field and, for the simple kind, the list below it.
void Layout(HWND h, ComboRec* r) {
    if (!r->edit) return;
    RECT c;
    GetClientRect(h, &c);
    const int field = FieldHeight(r);
    RECT e{3, 3, c.right - 3, field - 3};
    if (Kind(h) == CBS_DROPDOWN)
        e.right = std::max<LONG>(e.left, c.right - 2 - GetSystemMetrics(SM_CXVSCROLL) - 1);
    SetWindowPos(r->edit, nullptr, e.left, e.top, std::max<LONG>(e.right - e.left, 0),
                 std::max<LONG>(e.bottom - e.top, 0), SWP_NOZORDER | SWP_NOACTIVATE);
    if (Kind(h) == CBS_SIMPLE)
        SetWindowPos(r->list, nullptr, 0, field, c.right, std::max<LONG>(c.bottom - field, 0),
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void Paint(HWND h, HDC dc, ComboRec* r) {
    RECT client;
    GetClientRect(h, &client);
    HGDIOBJ oldFont =
        SelectObject(dc, r->font ? static_cast<HGDIOBJ>(r->font) : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HWND parent = GetParent(h);
    HBRUSH bg =
        parent ? reinterpret_cast<HBRUSH>(SendMessageW(
                     parent, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)))
               : nullptr;
    if (!bg) bg = GetSysColorBrush(COLOR_WINDOW);
    if (r->edit) {
        // The edit draws its own text; the combo only its frame and button.
        RECT e;
        GetWindowRect(r->edit, &e);
        MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&e), 2);
        ExcludeClipRect(dc, e.left, e.top, e.right, e.bottom);
    }
    RECT field = client;
    if (Kind(h) == CBS_SIMPLE) field.bottom = std::min<LONG>(field.bottom, FieldHeight(r));
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &field, bg);
    const bool enabled = IsWindowEnabled(h);
    if (Kind(h) == CBS_SIMPLE) {
        SelectObject(dc, oldFont);
        return; // the edit and the list draw themselves
    }
    RECT button = field;
    button.left = std::max(field.left, field.right - GetSystemMetrics(SM_CXVSCROLL));
    DrawFrameControl(dc, &button, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (r->dropped ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    if (r->edit) {
        SelectObject(dc, oldFont);
        return;
    }
    RECT text = field;
    text.right = button.left;
    InflateRect(&text, -1, -1);
    const bool focused = GetFocus() == h && !r->dropped;
    if (focused) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, !enabled  ? GetSysColor(COLOR_GRAYTEXT)
                     : focused ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                               : GetTextColor(dc));
    if (Style(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        // The parent draws the selected item in the field too.
        const int sel = int(ToList(r, LB_GETCURSEL));
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
        dis.itemID = UINT(sel);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState =
            ODS_COMBOBOXEDIT | (focused ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = text;
        dis.itemData = sel >= 0 ? ULONG_PTR(ToList(r, LB_GETITEMDATA, WPARAM(sel))) : 0;
        if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        SelectObject(dc, oldFont);
        return;
    }
    const std::u16string s = SelectedText(r);
    RECT tr = text;
    tr.left += 2;
    DrawTextW(dc, s.c_str(), int(s.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (focused) DrawFocusRect(dc, &text);
    SelectObject(dc, oldFont);
}

// Escape: the selection (and the edit's text) as they were when the list dropped.
void CancelDrop(HWND h, ComboRec* r) {
    if (!r->dropped) return;
    ToList(r, LB_SETCURSEL, WPARAM(r->selAtDrop));
    if (r->edit) SetEditText(r, r->textAtDrop);
    CloseUp(h, r, true);
}

// The CB_* messages that are the list's LB_* ones under another number.
UINT ListMessage(UINT msg) {
    switch (msg) {
    case CB_ADDSTRING:
        return LB_ADDSTRING;
    case CB_DELETESTRING:
        return LB_DELETESTRING;
    case CB_GETCOUNT:
        return LB_GETCOUNT;
    case CB_GETCURSEL:
        return LB_GETCURSEL;
    case CB_GETLBTEXT:
        return LB_GETTEXT;
    case CB_GETLBTEXTLEN:
        return LB_GETTEXTLEN;
    case CB_INSERTSTRING:
        return LB_INSERTSTRING;
    case CB_RESETCONTENT:
        return LB_RESETCONTENT;
    case CB_FINDSTRING:
        return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT:
        return LB_FINDSTRINGEXACT;
    case CB_SELECTSTRING:
        return LB_SELECTSTRING;
    case CB_SETCURSEL:
        return LB_SETCURSEL;
    case CB_GETITEMDATA:
        return LB_GETITEMDATA;
    case CB_SETITEMDATA:
        return LB_SETITEMDATA;
    case CB_GETITEMHEIGHT:
        return LB_GETITEMHEIGHT;
    case CB_SETITEMHEIGHT:
        return LB_SETITEMHEIGHT;
    case CB_GETTOPINDEX:
        return LB_GETTOPINDEX;
    case CB_SETTOPINDEX:
        return LB_SETTOPINDEX;
    case CB_INITSTORAGE:
        return LB_INITSTORAGE;
    default:
        return 0;
    }
}

// The keys of the edit field that are the combo's: F4 and Alt+Up/Down drop and close a
// drop-down's list, Return and Escape close it, arrows and pages move the selection.
WNDPROC g_editProc = nullptr;

bool FieldKey(HWND h, ComboRec* r, UINT msg, WPARAM vk, LPARAM lParam) {
    const bool dropDown = Kind(h) == CBS_DROPDOWN;
    if (msg == WM_SYSKEYDOWN) {
        if (!dropDown || (vk != VK_DOWN && vk != VK_UP)) return false;
        r->dropped ? CloseUp(h, r, false) : Drop(h, r);
        return true;
    }
    switch (vk) {
    case VK_F4:
        if (!dropDown) return false;
        r->dropped ? CloseUp(h, r, false) : Drop(h, r);
        return true;
    case VK_RETURN:
        if (!r->dropped) return false;
        CloseUp(h, r, false);
        return true;
    case VK_ESCAPE:
        if (!r->dropped) return false;
        CancelDrop(h, r);
        return true;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
        ToList(r, WM_KEYDOWN, vk, lParam);
        return true;
    default:
        return false;
    }
}

LRESULT FieldEditProc(HWND e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND h = GetParent(e);
    ComboRec* r = h ? RecOf(h) : nullptr;
    if (r && r->edit == e) {
        switch (msg) {
        case WM_GETDLGCODE: {
            // Dropped, Enter and Escape close the list instead of pressing the dialog's buttons.
            const LRESULT code = CallWindowProcW(g_editProc, e, msg, wParam, lParam);
            return r->dropped ? code | DLGC_WANTALLKEYS : code;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (FieldKey(h, r, msg, wParam, lParam)) return 0;
            break;
        case WM_CHAR:
            if (wParam == u'\r' || wParam == 0x1B) return 0; // the key did its work
            break;
        case WM_MOUSEWHEEL:
            if (!r->dropped) {
                ToList(r, WM_KEYDOWN, short(HIWORD(wParam)) > 0 ? VK_UP : VK_DOWN, 0);
                return 0;
            }
            return ToList(r, msg, wParam, lParam);
        default:
            break;
        }
    }
    return CallWindowProcW(g_editProc, e, msg, wParam, lParam);
}

// One function a message (ComboProc dispatches).
namespace combomsg {

LRESULT WMNcCreate(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (!(DWORD(cs->style) & 0x3)) return 0; // no kind named
    SetWindowLongPtrW(h, kRecordSlot, reinterpret_cast<LONG_PTR>(new ComboRec));
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT WMCreate(HWND h, ComboRec* r, LPARAM lParam) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    const DWORD style = DWORD(cs->style);
    const bool simple = (style & 0x3) == CBS_SIMPLE;
    // The simple kind's list is a child always shown; the others drop a pop-up of their own.
    DWORD listStyle = WS_VSCROLL | LBS_NOTIFY |
                      (simple ? WS_CHILD | WS_VISIBLE | WS_BORDER : WS_POPUP | WS_BORDER | LBS_COMBOBOX);
    if (style & CBS_SORT) listStyle |= LBS_SORT;
    if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
    if (style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
    if (style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
    if (style & CBS_DISABLENOSCROLL) listStyle |= LBS_DISABLENOSCROLL;
    if (style & CBS_NOINTEGRALHEIGHT) listStyle |= LBS_NOINTEGRALHEIGHT;
    r->list =
        CreateWindowExW(simple ? 0 : WS_EX_TOOLWINDOW, WC_LISTBOXW, u"", listStyle, 0, 0, std::max(cs->cx, 1),
                        std::max(cs->cy, 1), h, reinterpret_cast<HMENU>(INT_PTR(kListId)), cs->hInstance, h);
    if (!r->list) return -1;
    // Under X11 the dropped list is override-redirect: no window manager focuses it when clicked.
    if (!simple) win::SetWindowRole(r->list, win::WindowRole::DropDown);
    if ((style & 0x3) != CBS_DROPDOWNLIST) {
        DWORD editStyle = WS_CHILD | WS_VISIBLE;
        if (style & CBS_AUTOHSCROLL) editStyle |= ES_AUTOHSCROLL;
        if (style & CBS_UPPERCASE) editStyle |= ES_UPPERCASE;
        if (style & CBS_LOWERCASE) editStyle |= ES_LOWERCASE;
        r->edit = CreateWindowExW(0, WC_EDITW, u"", editStyle, 0, 0, 1, 1, h,
                                  reinterpret_cast<HMENU>(INT_PTR(kComboEditId)), cs->hInstance, nullptr);
        if (!r->edit) return -1;
        g_editProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(r->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FieldEditProc)));
    }
    // The template's height is the dropped list's (the simple kind keeps it); the window is the field.
    r->droppedHeight = cs->cy;
    if (!simple)
        SetWindowPos(h, nullptr, 0, 0, cs->cx, FieldHeight(r), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout(h, r);
    return 0;
}

LRESULT WMDestroy(ComboRec* r) {
    if (r->list) DestroyWindow(r->list);
    r->list = nullptr;
    r->edit = nullptr; // a child: it goes with the combo
    return 0;
}

// What the edit and the list tell their combo.
LRESULT WMCommand(HWND h, ComboRec* r, WPARAM wParam, LPARAM lParam) {
    const HWND from = reinterpret_cast<HWND>(lParam);
    const WORD code = HIWORD(wParam);
    if (from == r->list && code == LBN_SELCHANGE) {
        if (r->edit) SetEditText(r, SelectedText(r));
        InvalidateRect(h, nullptr, 1);
        Notify(h, CBN_SELCHANGE);
    } else if (from == r->list && code == LBN_DBLCLK && Kind(h) == CBS_SIMPLE) {
        Notify(h, CBN_DBLCLK);
    } else if (from == r->edit && r->edit) {
        switch (code) {
        case EN_UPDATE:
            if (!r->settingText) Notify(h, CBN_EDITUPDATE);
            break;
        case EN_CHANGE:
            if (!r->settingText) EditChanged(h, r);
            break;
        case EN_SETFOCUS:
            Notify(h, CBN_SETFOCUS);
            break;
        case EN_KILLFOCUS:
            CloseUp(h, r, true);
            Notify(h, CBN_KILLFOCUS);
            break;
        default:
            break;
        }
    }
    return 0;
}

LRESULT CBSetEditSel(ComboRec* r, LPARAM lParam) {
    if (!r->edit) return CB_ERR;
    // A word of 0xFFFF is -1: from the start, or to the end.
    const int start = short(LOWORD(DWORD(lParam))), end = short(HIWORD(DWORD(lParam)));
    SendMessageW(r->edit, EM_SETSEL, WPARAM(start), LPARAM(end));
    return 1;
}

// The selection, the edit's text and the list's after CB_SETCURSEL, CB_SELECTSTRING and the like.
void SelectionSet(HWND h, ComboRec* r) {
    if (r->edit) SetEditText(r, SelectedText(r));
    InvalidateRect(h, nullptr, 1);
}

LRESULT WMSetText(ComboRec* r, LPARAM lParam) {
    const auto* text = reinterpret_cast<LPCWSTR>(lParam);
    SetEditText(r, text ? text : u"");
    const LRESULT at = text && *text ? ToList(r, LB_FINDSTRINGEXACT, WPARAM(-1), lParam) : LB_ERR;
    ToList(r, LB_SETCURSEL, WPARAM(at));
    return 1;
}

LRESULT WMNcDestroy(HWND h, ComboRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    SetWindowLongPtrW(h, kRecordSlot, 0);
    delete r;
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CBShowDropdown(HWND h, ComboRec* r, WPARAM wParam, LPARAM lParam) {
    if (wParam)
        Drop(h, r);
    else
        CloseUp(h, r, lParam == user_detail::kComboCloseCancelled);
    return 1;
}

LRESULT CBGetdroppedcontrolrect(HWND h, ComboRec* r, LPARAM lParam) {
    if (!lParam) return CB_ERR;
    RECT w;
    GetWindowRect(h, &w);
    w.bottom = w.top + std::max<int>(r->droppedHeight, w.bottom - w.top);
    *reinterpret_cast<RECT*>(lParam) = w;
    return 1;
}

LRESULT CBGetDroppedWidth(HWND h, ComboRec* r) {
    RECT w;
    GetWindowRect(h, &w);
    return std::max<int>(r->droppedWidth, w.right - w.left);
}

LRESULT WMSetFont(HWND h, ComboRec* r, WPARAM wParam, LPARAM lParam) {
    r->font = reinterpret_cast<HFONT>(wParam);
    ToList(r, WM_SETFONT, wParam, 0);
    if (r->edit) SendMessageW(r->edit, WM_SETFONT, wParam, lParam);
    if (!(Style(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) && Kind(h) != CBS_SIMPLE) {
        RECT w;
        GetWindowRect(h, &w);
        SetWindowPos(h, nullptr, 0, 0, w.right - w.left, FieldHeight(r),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Layout(h, r);
    if (lParam) InvalidateRect(h, nullptr, 1);
    return 0;
}

LRESULT WMPaint(HWND h, ComboRec* r, UINT msg, WPARAM wParam) {
    return user_detail::PaintOwnOrGivenDC(h, msg, wParam, [&](HDC dc) { Paint(h, dc, r); });
}

LRESULT WMEnable(HWND h, ComboRec* r, WPARAM wParam) {
    if (!wParam) CloseUp(h, r, true);
    if (r->edit) EnableWindow(r->edit, BOOL(wParam));
    if (Kind(h) == CBS_SIMPLE) EnableWindow(r->list, BOOL(wParam));
    InvalidateRect(h, nullptr, 1);
    return 0;
}

LRESULT WMSetFocus(HWND h, ComboRec* r) {
    if (r->edit) {
        SetFocus(r->edit); // which tells CBN_SETFOCUS
        SendMessageW(r->edit, EM_SETSEL, 0, -1);
        return 0;
    }
    InvalidateRect(h, nullptr, 1);
    Notify(h, CBN_SETFOCUS);
    return 0;
}

LRESULT WMKillFocus(HWND h, ComboRec* r) {
    if (r->edit) return 0; // passed on to the edit at once
    CloseUp(h, r, true);
    InvalidateRect(h, nullptr, 1);
    Notify(h, CBN_KILLFOCUS);
    return 0;
}

LRESULT WMLButtonDown(HWND h, ComboRec* r, LPARAM lParam) {
    if (r->edit) {
        // Only the button drops the list; the rest of the frame focuses the edit.
        if (GetFocus() != r->edit) SetFocus(r->edit);
        RECT c;
        GetClientRect(h, &c);
        if (Kind(h) != CBS_DROPDOWN || GET_X_LPARAM(lParam) < c.right - 2 - GetSystemMetrics(SM_CXVSCROLL))
            return 0;
    } else if (GetFocus() != h) {
        SetFocus(h);
    }
    if (r->dropped)
        CloseUp(h, r, true);
    else
        Drop(h, r);
    return 0;
}

LRESULT WMChar(ComboRec* r, WPARAM wParam, LPARAM lParam) {
    // Typed letters search the list by prefix.
    ToList(r, WM_CHAR, wParam, lParam);
    return 0;
}

LRESULT WMMouseWheel(ComboRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!r->dropped) {
        ToList(r, WM_KEYDOWN, short(HIWORD(wParam)) > 0 ? VK_UP : VK_DOWN, 0);
        return 0;
    }
    return ToList(r, msg, wParam, lParam);
}

} // namespace combomsg

LRESULT ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboRec* r = RecOf(h);
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    if (const UINT lb = ListMessage(msg)) {
        const LRESULT result = ToList(r, lb, wParam, lParam);
        if (msg == CB_SETCURSEL || msg == CB_SELECTSTRING || msg == CB_RESETCONTENT)
            combomsg::SelectionSet(h, r);
        else if (msg == CB_DELETESTRING)
            InvalidateRect(h, nullptr, 1);
        return result;
    }
    switch (msg) {
    case WM_NCCREATE:
        return combomsg::WMNcCreate(h, msg, wParam, lParam);
    case WM_CREATE:
        return combomsg::WMCreate(h, r, lParam);
    case WM_DESTROY:
        return combomsg::WMDestroy(r);
    case WM_NCDESTROY:
        return combomsg::WMNcDestroy(h, r, msg, wParam, lParam);
    case WM_COMMAND:
        return combomsg::WMCommand(h, r, wParam, lParam);
    case CB_SETEDITSEL:
        return combomsg::CBSetEditSel(r, lParam);
    case CB_GETEDITSEL:
        return r->edit ? SendMessageW(r->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_LIMITTEXT:
        return r->edit ? (SendMessageW(r->edit, EM_LIMITTEXT, wParam, 0), 1) : CB_ERR;
    case WM_SETTEXT:
        if (r->edit) return combomsg::WMSetText(r, lParam);
        break;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (r->edit) return SendMessageW(r->edit, msg, wParam, lParam);
        break;
    case WM_SIZE:
        Layout(h, r);
        return 0;
    // The parent draws, measures and compares the items of an owner-drawn combo as its own.
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
        if (HWND parent = GetParent(h)) {
            const UINT id = UINT(GetWindowLongPtrW(h, GWLP_ID));
            switch (msg) {
            case WM_DRAWITEM:
                reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlType = ODT_COMBOBOX;
                reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlID = id;
                break;
            case WM_MEASUREITEM:
                reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlType = ODT_COMBOBOX;
                reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID = id;
                break;
            case WM_COMPAREITEM:
                reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->CtlType = ODT_COMBOBOX;
                reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->CtlID = id;
                reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem = h;
                break;
            default:
                reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->CtlType = ODT_COMBOBOX;
                reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->CtlID = id;
                reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem = h;
                break;
            }
            return SendMessageW(parent, msg, id, lParam);
        }
        return 0;
    case WM_CTLCOLORLISTBOX:
        if (HWND parent = GetParent(h)) return SendMessageW(parent, msg, wParam, lParam);
        return 0;
    case CB_SHOWDROPDOWN:
        return combomsg::CBShowDropdown(h, r, wParam, lParam);
    case CB_GETDROPPEDSTATE:
        return r->dropped ? 1 : 0;
    case CB_GETDROPPEDCONTROLRECT:
        return combomsg::CBGetdroppedcontrolrect(h, r, lParam);
    case CB_SETDROPPEDWIDTH:
        r->droppedWidth = std::max(int(wParam), 0);
        return r->droppedWidth;
    case CB_GETDROPPEDWIDTH:
        return combomsg::CBGetDroppedWidth(h, r);
    case WM_GETDLGCODE:
        // Dropped, Enter and Escape close the list instead of pressing the dialog's buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (r->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT:
        return combomsg::WMSetFont(h, r, wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return combomsg::WMPaint(h, r, msg, wParam);
    case WM_ENABLE:
        return combomsg::WMEnable(h, r, wParam);
    case WM_SETFOCUS:
        return combomsg::WMSetFocus(h, r);
    case WM_KILLFOCUS:
        return combomsg::WMKillFocus(h, r);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return combomsg::WMLButtonDown(h, r, lParam);
    case WM_SYSKEYDOWN:
        if (wParam == VK_DOWN || wParam == VK_UP) {
            if (r->dropped)
                CloseUp(h, r, false);
            else
                Drop(h, r);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_F4:
            if (r->dropped)
                CloseUp(h, r, false);
            else
                Drop(h, r);
            return 0;
        case VK_RETURN:
            CloseUp(h, r, false);
            return 0;
        case VK_ESCAPE:
            CancelDrop(h, r);
            return 0;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
        case VK_LEFT:
        case VK_RIGHT:
            ToList(r, WM_KEYDOWN, wParam, lParam);
            return 0;
        default:
            return 0;
        }
    case WM_CHAR:
        return combomsg::WMChar(r, wParam, lParam);
    case WM_MOUSEWHEEL:
        return combomsg::WMMouseWheel(r, msg, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

[[maybe_unused]] const bool g_comboClass = user_detail::RegisterControlClass(&ComboProc, WC_COMBOBOXW);

} // namespace combobox
} // namespace
