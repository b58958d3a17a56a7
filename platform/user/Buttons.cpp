// The BUTTON and STATIC classes: state, clicks by mouse and keyboard, notifications and the
// classic drawing.
//
// Threads: the controls' records are reached from their window's extra bytes, on its thread.

#include "platform/user/WinControls.h"

#include "platform/user/ControlClass.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/rtl/Resources.h" // MAKEINTRESOURCEW
#include "platform/win/WinInput.h"

#include <memory>
#include <string>

namespace {

// Runs two window procedures over one kind of per-window record, created at WM_NCCREATE and freed
// at WM_NCDESTROY. Once the record exists, CommonMessage sees each message first and calls the
// painter of the class; what it leaves goes to the procedure's own switch. Mouse and space-bar
// input on a button shows the press through BM_SETSTATE, and a completed press ends in Clicked,
// which updates the check state before telling the parent. Both painters ask the parent for a
// background brush, and owner-drawn controls leave the drawing to it. Both classes are registered
// during static initialisation.
constexpr int kCheckBox = 13; // the box of check and radio buttons, in pixels
// Offset in the window's extra bytes where both classes keep the record pointer, so those bytes
// must have room for a pointer.
constexpr int kRecordSlot = 0;

// Both classes use this record, but a static control works with the font and image alone.
struct ButtonRec {
    UINT check = BST_UNCHECKED;
    bool pushed = false;   // held down (BM_SETSTATE, a press)
    bool tracking = false; // the mouse pressed it and has the capture
    // Set by a space press in this control, so that a key release whose press happened elsewhere
    // doesn't click.
    bool spaceDown = false;
    // Borrowed from the sender of WM_SETFONT: it isn't deleted with the record. Null makes the
    // painters use DEFAULT_GUI_FONT.
    HFONT font = nullptr;
    HANDLE image = nullptr; // BS_ICON / BS_BITMAP, SS_ICON / SS_BITMAP
};

// Null before WM_NCCREATE has stored the record and again once WM_NCDESTROY has cleared the slot;
// both window procedures test for that.
ButtonRec* RecOf(HWND h) {
    return reinterpret_cast<ButtonRec*>(GetWindowLongPtrW(h, kRecordSlot));
}

DWORD Style(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

// The kinds are numbers, not flags, so compare them whole: BS_AUTOCHECKBOX is 3, which holds the
// bits of both BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2).
DWORD Kind(HWND h) {
    return Style(h) & BS_TYPEMASK;
}

bool IsCheckKind(DWORD k) {
    return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}
bool IsRadioKind(DWORD k) {
    return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON;
}
// BS_OWNERDRAW isn't among these, so WM_GETDLGCODE answers plain DLGC_BUTTON for it.
bool IsPushKind(DWORD k) {
    return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || k == BS_PUSHBOX || k == BS_USERBUTTON;
}

std::u16string TextOf(HWND h) {
    const int n = GetWindowTextLengthW(h);
    // One unit more than the length, for the terminator GetWindowTextW writes; the resize below
    // drops it again.
    std::u16string s(std::size_t(std::max(n, 0)) + 1, u'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(std::size_t(std::max(n, 0)));
    return s;
}

// Sent, not posted: the parent's handler has finished when this returns, and it may have changed
// or destroyed the control.
void Notify(HWND h, WORD code) {
    HWND parent = GetParent(h);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(GetWindowLongPtrW(h, GWLP_ID)), code),
                     reinterpret_cast<LPARAM>(h));
}

HBRUSH ParentBrush(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    HBRUSH b = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(h)))
                      : nullptr;
    // Without a parent, or when it gives no brush, the dialog colours stand in. The brush belongs
    // to the system, so callers don't delete it.
    if (!b) {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(COLOR_3DFACE));
        b = GetSysColorBrush(COLOR_3DFACE);
    }
    return b;
}

// An auto check box or radio button's click changes its state before BN_CLICKED goes out.
void AutoCheck(HWND h, ButtonRec* r) {
    switch (Kind(h)) {
    case BS_AUTOCHECKBOX:
        r->check = r->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        // Goes round unchecked (0), checked (1), indeterminate (2) and back to 0.
        r->check = (r->check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON: {
        // Clears the other auto radio buttons of its group.
        HWND parent = GetParent(h);
        HWND first = h;
        // Goes back to the sibling that opens the group, or to the very first sibling if none has
        // WS_GROUP. With four siblings, the first and fourth marked, a click on the third goes
        // back to the first, unchecks the auto radio buttons among the first two and stops at the
        // fourth.
        while (!(Style(first) & WS_GROUP)) {
            HWND prev = GetWindow(first, GW_HWNDPREV);
            if (!prev) break;
            first = prev;
        }
        for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
            // The next WS_GROUP opens another group. The starting window is exempt because it
            // usually carries the flag itself.
            if (c != first && (Style(c) & WS_GROUP)) break;
            // The dialog code is asked as well as the style, since the low style bits mean
            // something else in other window classes.
            if (c != h && SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON &&
                (Style(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        (void)parent;
        r->check = BST_CHECKED;
        break;
    }
    // The other kinds keep their state on a click; a plain check box or radio button waits for the
    // parent to send BM_SETCHECK.
    default:
        return;
    }
    InvalidateRect(h, nullptr, 1);
}

// The notification comes last because its handler may destroy the window and, with it, the record;
// nothing here touches the record afterwards.
void Clicked(HWND h, ButtonRec* r) {
    AutoCheck(h, r);
    Notify(h, BN_CLICKED);
}

UINT TextFormat(DWORD style, bool push) {
    UINT f = DT_SINGLELINE;
    if (style & BS_MULTILINE) f = DT_WORDBREAK;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves both as the mask and as one of the
    // values. With neither bit set, push buttons centre their text and the others start at the
    // left.
    const DWORD h = style & BS_CENTER;
    if (h == BS_CENTER || (h == 0 && push))
        f |= DT_CENTER;
    else if (h == BS_RIGHT)
        f |= DT_RIGHT;
    // BS_VCENTER is likewise both mask and value. Centring is the default for one line only, as
    // DrawTextW ignores DT_VCENTER without DT_SINGLELINE.
    const DWORD v = style & BS_VCENTER;
    if (v == BS_TOP)
        f |= DT_TOP;
    else if (v == BS_BOTTOM)
        f |= DT_BOTTOM;
    else if (!(style & BS_MULTILINE))
        f |= DT_VCENTER;
    return f;
}

void DrawLabel(HWND h, HDC dc, RECT r, DWORD style, bool push, bool enabled, ButtonRec* rec) {
    // A picture needs both the style bit and a handle; until an image has been set, the text is
    // drawn instead.
    if ((style & (BS_ICON | BS_BITMAP)) && rec->image) {
        int w = 0, ht = 0;
        if (style & BS_ICON) {
            // Icons are drawn at 32 by 32, whatever size they were made in, while a bitmap keeps
            // its own size.
            w = ht = 32;
        } else {
            BITMAP b{};
            GetObjectW(rec->image, sizeof b, &b);
            w = b.bmWidth;
            ht = std::abs(b.bmHeight);
        }
        // Centres the picture: between 10 and 110, a width of 32 gives x = (120 - 32) / 2 = 44,
        // leaving 34 pixels on either side.
        const int x = (r.left + r.right - w) / 2, y = (r.top + r.bottom - ht) / 2;
        DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(rec->image), 0, x, y, w, ht,
                   ((style & BS_ICON) ? DST_ICON : DST_BITMAP) | (enabled ? DSS_NORMAL : DSS_DISABLED));
        return;
    }
    const std::u16string text = TextOf(h);
    SetBkMode(dc, TRANSPARENT);
    // Disabled text looks engraved: a light copy one pixel down and right, then the dark text over
    // it. The order matters, and the second colour replaces the one the caller had set.
    if (!enabled) {
        RECT shifted = r;
        OffsetRect(&shifted, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
        DrawTextW(dc, text.c_str(), int(text.size()), &shifted, TextFormat(style, push));
        SetTextColor(dc, GetSysColor(COLOR_3DSHADOW));
    }
    DrawTextW(dc, text.c_str(), int(text.size()), &r, TextFormat(style, push));
}

void PaintButton(HWND h, HDC dc, ButtonRec* rec) {
    RECT client;
    GetClientRect(h, &client);
    const DWORD style = Style(h);
    const DWORD kind = style & BS_TYPEMASK;
    const bool enabled = IsWindowEnabled(h);
    const bool focused = GetFocus() == h;
    // Selected before the owner-draw branch, so the parent draws with the control's font too. Each
    // way out puts the old font back.
    HGDIOBJ oldFont =
        SelectObject(dc, rec->font ? static_cast<HGDIOBJ>(rec->font) : GetStockObject(DEFAULT_GUI_FONT));
    if (kind == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
        dis.itemAction = ODA_DRAWENTIRE;
        // The press and focus reach the parent only through these bits, so each change of either
        // has to repaint the button.
        dis.itemState =
            (rec->pushed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = client;
        SendMessageW(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        SelectObject(dc, oldFont);
        return;
    }
    HBRUSH bg = ParentBrush(h, dc, WM_CTLCOLORBTN);
    const COLORREF textColour = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // BS_PUSHLIKE counts only for check boxes and radio buttons; they then look like push buttons
    // and show their check as a state of the frame.
    const bool pushLike =
        IsPushKind(kind) || ((style & BS_PUSHLIKE) && (IsCheckKind(kind) || IsRadioKind(kind)));
    if (pushLike) {
        RECT r = client;
        FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
        if (kind == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            // Keeps the frame control off the one-pixel border just drawn around the default
            // button.
            InflateRect(&r, -1, -1);
        }
        UINT state = DFCS_BUTTONPUSH;
        if (rec->pushed) state |= DFCS_PUSHED;
        // BM_SETSTYLE can turn a checked box into a push button without clearing the record's
        // check, so the kind is tested here as well.
        if (rec->check == BST_CHECKED && !IsPushKind(kind)) state |= DFCS_CHECKED;
        if (!enabled) state |= DFCS_INACTIVE;
        if (style & BS_FLAT) state |= DFCS_FLAT;
        DrawFrameControl(dc, &r, DFC_BUTTON, state);
        RECT label = r;
        InflateRect(&label, -4, -4);
        // The label moves with the face of the button, and the focus rectangle below moves with
        // it.
        if (rec->pushed) OffsetRect(&label, 1, 1);
        SetTextColor(dc, textColour);
        DrawLabel(h, dc, label, style, true, enabled, rec);
        if (focused) DrawFocusRect(dc, &label);
    } else if (kind == BS_GROUPBOX) {
        FillRect(dc, &client, bg);
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        RECT frame = client;
        // The etched line runs through the middle of the caption: a text height of 16 lowers the
        // top edge by 8.
        frame.top += tm.tmHeight / 2;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT | ((style & BS_FLAT) ? BF_FLAT : 0));
        const std::u16string text = TextOf(h);
        if (!text.empty()) {
            // The caption interrupts the frame, so the order is edge, background patch, text. In a
            // client 100 wide the caption may use 8 to 92; text 40 wide measures to 48, the patch
            // covers 8 to 50, and the text starts at 9, with a pixel free at each end.
            RECT t{client.left + 8, client.top, client.right - 8, client.top + tm.tmHeight};
            RECT measure = t;
            DrawTextW(dc, text.c_str(), int(text.size()), &measure, DT_SINGLELINE | DT_CALCRECT);
            t.right = std::min(t.right, measure.right + 2);
            FillRect(dc, &t, bg);
            t.left += 1;
            SetTextColor(dc, textColour);
            SetBkMode(dc, TRANSPARENT);
            DrawTextW(dc, text.c_str(), int(text.size()), &t, DT_SINGLELINE);
        }
    } else {
        FillRect(dc, &client, bg);
        const bool leftText = (style & BS_LEFTTEXT) != 0;
        // In a client 20 high the box goes from (20 - 13) / 2 = 3 to 16.
        const int top = (client.top + client.bottom - kCheckBox) / 2;
        RECT box{leftText ? client.right - kCheckBox : client.left, top, 0, top + kCheckBox};
        box.right = box.left + kCheckBox;
        // The three-state look needs both a three-state kind and the indeterminate value;
        // otherwise a check box gets the ordinary box.
        UINT state = IsRadioKind(kind) ? DFCS_BUTTONRADIO
                     : (kind == BS_3STATE || kind == BS_AUTO3STATE) && rec->check == BST_INDETERMINATE
                         ? DFCS_BUTTON3STATE
                         : DFCS_BUTTONCHECK;
        // True for indeterminate as well as checked, so the three-state box is drawn filled in.
        if (rec->check) state |= DFCS_CHECKED;
        if (rec->pushed) state |= DFCS_PUSHED;
        if (!enabled) state |= DFCS_INACTIVE;
        if (style & BS_FLAT) state |= DFCS_FLAT;
        DrawFrameControl(dc, &box, DFC_BUTTON, state);
        RECT label = client;
        if (leftText)
            label.right -= kCheckBox + 4;
        else
            label.left += kCheckBox + 4;
        SetTextColor(dc, textColour);
        DrawLabel(h, dc, label, style, false, enabled, rec);
        if (focused) {
            RECT f = label;
            const std::u16string text = TextOf(h);
            // DT_CALCRECT draws nothing: it shrinks the rectangle to the text, so the focus mark
            // is as wide as the words and not the whole label, as it is on push buttons.
            DrawTextW(dc, text.c_str(), int(text.size()), &f, TextFormat(style, false) | DT_CALCRECT);
            f.top = (client.top + client.bottom - (f.bottom - f.top)) / 2 - 1;
            f.bottom = f.top + (f.bottom - f.top) + 2;
            f.bottom = std::min(f.bottom, client.bottom);
            f.right = std::min<LONG>(f.right + 2, client.right);
            f.left -= 1;
            DrawFocusRect(dc, &f);
        }
    }
    SelectObject(dc, oldFont);
}

// What both classes answer alike: the font, the text (repainted), erasing (painting covers it)
// and painting through `paint`. False for any other message.
bool CommonMessage(HWND h, ButtonRec* r, UINT msg, WPARAM wParam, LPARAM lParam,
                   void (*paint)(HWND, HDC, ButtonRec*), LRESULT* result) {
    switch (msg) {
    case WM_SETFONT:
        r->font = reinterpret_cast<HFONT>(wParam);
        // The low word of WM_SETFONT's lParam asks for a redraw; without it the new font shows at
        // the next paint.
        if (lParam) InvalidateRect(h, nullptr, 1);
        *result = 0;
        return true;
    case WM_GETFONT:
        *result = reinterpret_cast<LRESULT>(r->font);
        return true;
    case WM_SETTEXT:
        *result = DefWindowProcW(h, msg, wParam, lParam);
        // Must follow DefWindowProcW, which stores the text: the painters read it back from the
        // window.
        InvalidateRect(h, nullptr, 1);
        return true;
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
        *result = user_detail::PaintOwnOrGivenDC(h, msg, wParam, [&](HDC dc) { paint(h, dc, r); });
        return true;
    }
    default:
        return false;
    }
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonRec* r = RecOf(h);
    // Some messages arrive before WM_NCCREATE or after the record is gone; those get the default
    // handling. WM_NCCREATE has to pass, since it makes the record.
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    if (LRESULT done = 0; r && CommonMessage(h, r, msg, wParam, lParam, &PaintButton, &done)) return done;
    switch (msg) {
    case WM_NCCREATE:
        // Stored before the default handling, so that messages sent during the rest of creation
        // find the record.
        SetWindowLongPtrW(h, kRecordSlot, reinterpret_cast<LONG_PTR>(new ButtonRec));
        return DefWindowProcW(h, msg, wParam, lParam);
    case WM_NCDESTROY:
        // Cleared before the delete, so a message that still arrives finds null and not a dangling
        // pointer.
        SetWindowLongPtrW(h, kRecordSlot, 0);
        delete r;
        return DefWindowProcW(h, msg, wParam, lParam);
    // AutoCheck relies on the DLGC_RADIOBUTTON bit to tell radio buttons from other siblings.
    case WM_GETDLGCODE: {
        const DWORD k = Kind(h);
        if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (IsPushKind(k)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadioKind(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (k == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case BM_GETCHECK:
        return r->check;
    // Sends no notification and leaves the other radio buttons of the group alone; those effects
    // belong to a click.
    case BM_SETCHECK: {
        const DWORD k = Kind(h);
        UINT v = UINT(wParam);
        // Kinds with two states take indeterminate as checked.
        if (v == BST_INDETERMINATE && k != BS_3STATE && k != BS_AUTO3STATE) v = BST_CHECKED;
        if (!IsCheckKind(k) && !IsRadioKind(k)) return 0;
        if (r->check != v) {
            r->check = v;
            InvalidateRect(h, nullptr, 1);
        }
        return 0;
    }
    case BM_GETSTATE:
        // The check value sits in the low two bits, beside pushed (4) and focus (8): a checked,
        // pressed and focused box gives 1 + 4 + 8 = 13.
        return r->check | (r->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
        // Changes the look only, never the check. Repainting just on a change matters because each
        // mouse move during a press sends this message.
        if (r->pushed != (wParam != 0)) {
            r->pushed = wParam != 0;
            InvalidateRect(h, nullptr, 1);
        }
        return 0;
    case BM_SETSTYLE: {
        const LONG s = GetWindowLongW(h, GWL_STYLE);
        // Button styles fill the low 16 bits, window styles the high ones, which stay: 0x50010000
        // with wParam 1 becomes 0x50010001.
        SetWindowLongW(h, GWL_STYLE, LONG((DWORD(s) & ~0xFFFFu) | (DWORD(wParam) & 0xFFFFu)));
        if (lParam) InvalidateRect(h, nullptr, 1);
        return 0;
    }
    // Clicks at once, without showing a press or taking the focus. A disabled button ignores it.
    case BM_CLICK:
        if (!IsWindowEnabled(h)) return 0;
        Clicked(h, r);
        return 0;
    case BM_SETIMAGE: {
        HANDLE old = r->image;
        r->image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(h, nullptr, 1);
        // The previous image goes back to the sender; the control doesn't free it.
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(r->image);
    case WM_ENABLE:
        InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(h, nullptr, 1);
        if (Style(h) & BS_NOTIFY) Notify(h, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Losing the focus abandons the press without a click. Clearing the fields directly also
        // covers a press by the space bar, which holds no capture.
        if (r->tracking) ReleaseCapture();
        r->spaceDown = r->tracking = false;
        r->pushed = false;
        InvalidateRect(h, nullptr, 1);
        if (Style(h) & BS_NOTIFY) Notify(h, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (Kind(h) == BS_GROUPBOX) return 0;
        // The double click is reported and then handled as a normal press too, so its release
        // clicks once more.
        if (msg == WM_LBUTTONDBLCLK && (Style(h) & BS_NOTIFY || IsRadioKind(Kind(h)))) {
            Notify(h, BN_DBLCLK);
        }
        SetFocus(h);
        // With the capture, moves and the release arrive even when the pointer has left the
        // button.
        SetCapture(h);
        r->tracking = true;
        SendMessageW(h, BM_SETSTATE, 1, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (r->tracking) {
            RECT c;
            GetClientRect(h, &c);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Sliding off the button lifts it and sliding back presses it again, so during
            // tracking the pushed flag says whether the pointer is inside.
            SendMessageW(h, BM_SETSTATE, PtInRect(&c, p), 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (r->tracking) {
            // Cleared first because ReleaseCapture sends WM_CAPTURECHANGED, which would otherwise
            // treat this as a lost press. The pushed flag has to be read before BM_SETSTATE resets
            // it, and the capture is given up before the click, whose handler may open a window
            // that needs the mouse.
            r->tracking = false;
            const bool inside = r->pushed;
            SendMessageW(h, BM_SETSTATE, 0, 0);
            ReleaseCapture();
            if (inside) Clicked(h, r);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Something else took the capture in mid-press: the button comes up and no click follows.
        if (r->tracking) {
            r->tracking = false;
            SendMessageW(h, BM_SETSTATE, 0, 0);
        }
        return 0;
    case WM_KEYDOWN:
        // Repeated key-downs from a held space bar change nothing, as the button is already
        // pushed; the click waits for the release.
        if (wParam == VK_SPACE && Kind(h) != BS_GROUPBOX) {
            r->spaceDown = true;
            SendMessageW(h, BM_SETSTATE, 1, 0);
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE && r->spaceDown) {
            r->spaceDown = false;
            SendMessageW(h, BM_SETSTATE, 0, 0);
            Clicked(h, r);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// ---- STATIC ---------------------------------------------------------------------------------

void PaintStatic(HWND h, HDC dc, ButtonRec* rec) {
    RECT client;
    GetClientRect(h, &client);
    const DWORD style = Style(h);
    // Static kinds have a mask of their own, wider than the one for buttons, so Kind() doesn't
    // serve here.
    const DWORD kind = style & SS_TYPEMASK;
    HGDIOBJ oldFont =
        SelectObject(dc, rec->font ? static_cast<HGDIOBJ>(rec->font) : GetStockObject(DEFAULT_GUI_FONT));
    if (kind == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_STATIC;
        dis.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = client;
        SendMessageW(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        SelectObject(dc, oldFont);
        return;
    }
    // The text colour the parent sets while answering is kept for enabled text; only a disabled
    // control replaces it below.
    HBRUSH bg = ParentBrush(h, dc, WM_CTLCOLORSTATIC);
    switch (kind) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
        FillRect(dc, &client,
                 GetSysColorBrush(kind == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                                  : kind == SS_GRAYRECT ? COLOR_3DSHADOW
                                                        : COLOR_3DHIGHLIGHT));
        break;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        FillRect(dc, &client, bg);
        FrameRect(dc, &client,
                  GetSysColorBrush(kind == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                                   : kind == SS_GRAYFRAME ? COLOR_3DSHADOW
                                                          : COLOR_3DHIGHLIGHT));
        break;
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME: {
        FillRect(dc, &client, bg);
        RECT r = client;
        // The line kinds draw a single side of the rectangle, at the top or the left of the client
        // area; the frame kind draws all four.
        DrawEdge(dc, &r, EDGE_ETCHED,
                 kind == SS_ETCHEDHORZ   ? BF_TOP
                 : kind == SS_ETCHEDVERT ? BF_LEFT
                                         : BF_RECT);
        break;
    }
    case SS_ICON:
    case SS_BITMAP: {
        FillRect(dc, &client, bg);
        if (!rec->image) break;
        int w = 32, ht = 32;
        if (kind == SS_BITMAP) {
            BITMAP b{};
            GetObjectW(rec->image, sizeof b, &b);
            w = b.bmWidth;
            ht = std::abs(b.bmHeight);
        }
        int x = 0, y = 0;
        // Without SS_CENTERIMAGE the picture stays in the top left corner. With it, a 32-pixel
        // icon in a client 100 wide goes to x = 34.
        if (style & SS_CENTERIMAGE) x = (client.right - w) / 2, y = (client.bottom - ht) / 2;
        if (kind == SS_ICON)
            DrawIconEx(dc, x, y, reinterpret_cast<HICON>(rec->image), w, ht, 0, nullptr, DI_NORMAL);
        else
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(rec->image), 0, x, y, w, ht,
                       DST_BITMAP | DSS_NORMAL);
        break;
    }
    default: {
        FillRect(dc, &client, bg);
        const std::u16string text = TextOf(h);
        UINT f = DT_EXPANDTABS;
        // Left, centred and right text wraps; the remaining kinds stay on one line.
        if (kind == SS_CENTER)
            f |= DT_CENTER | DT_WORDBREAK;
        else if (kind == SS_RIGHT)
            f |= DT_RIGHT | DT_WORDBREAK;
        else if (kind == SS_LEFT)
            f |= DT_WORDBREAK;
        else
            f |= DT_SINGLELINE;
        // For text this style means vertical centring, which DrawTextW does for single lines only,
        // so wrapping is dropped.
        if (style & SS_CENTERIMAGE) f = (f & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        if (style & SS_NOPREFIX) f |= DT_NOPREFIX;
        // The ellipsis styles share a two-bit field: SS_WORDELLIPSIS has the bits of both others,
        // so the whole value is compared.
        switch (style & SS_ELLIPSISMASK) {
        case SS_ENDELLIPSIS:
            f |= DT_END_ELLIPSIS;
            break;
        case SS_PATHELLIPSIS:
            f |= DT_PATH_ELLIPSIS;
            break;
        case SS_WORDELLIPSIS:
            f |= DT_WORD_ELLIPSIS;
            break;
        default:
            break;
        }
        // An ellipsis goes with a single line here, even for kinds that would wrap.
        if (f & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
            f = (f & ~DT_WORDBREAK) | DT_SINGLELINE;
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        RECT r = client;
        DrawTextW(dc, text.c_str(), int(text.size()), &r, f);
        break;
    }
    }
    // Drawn last, or the fills above would cover it.
    if (style & SS_SUNKEN) {
        RECT r = client;
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
    SelectObject(dc, oldFont);
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonRec* r = RecOf(h);
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    if (LRESULT done = 0; r && CommonMessage(h, r, msg, wParam, lParam, &PaintStatic, &done)) return done;
    switch (msg) {
    case WM_NCCREATE: {
        auto* rec = new ButtonRec;
        SetWindowLongPtrW(h, kRecordSlot, reinterpret_cast<LONG_PTR>(rec));
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        const DWORD kind = DWORD(cs->style) & SS_TYPEMASK;
        // A template's ordinal title (0xFFFF, id) names the icon or bitmap resource.
        if ((kind == SS_ICON || kind == SS_BITMAP) && cs->lpszName && cs->lpszName[0] == 0xFFFF) {
            // For a title of 0xFFFF followed by 101, this loads resource 101 from the creating
            // module.
            LPCWSTR id = MAKEINTRESOURCEW(cs->lpszName[1]);
            rec->image = kind == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, id))
                                         : static_cast<HANDLE>(LoadBitmapW(cs->hInstance, id));
            // Emptied before the default handling, which would otherwise take the ordinal's two
            // words as the window text.
            cs->lpszName = u"";
        }
        return DefWindowProcW(h, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetWindowLongPtrW(h, kRecordSlot, 0);
        delete r;
        return DefWindowProcW(h, msg, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        // Without SS_NOTIFY the control lets the mouse through to the window of the same thread
        // beneath it, so a label doesn't block what it covers.
        return (Style(h) & SS_NOTIFY) ? DefWindowProcW(h, msg, wParam, lParam) : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
        if (Style(h) & SS_NOTIFY) Notify(h, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (Style(h) & SS_NOTIFY) Notify(h, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        if (Style(h) & SS_NOTIFY) Notify(h, wParam ? STN_ENABLE : STN_DISABLE);
        InvalidateRect(h, nullptr, 1);
        return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
        HANDLE old = r->image;
        // STM_SETICON carries the handle in wParam, STM_SETIMAGE in lParam.
        r->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : WPARAM(lParam));
        InvalidateRect(h, nullptr, 1);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(r->image);
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// The initialiser does the registering; the constant itself is only a place to run it. Both calls
// are made before their results are combined, so a failure of the first doesn't skip the second.
[[maybe_unused]] const bool g_buttonClasses = [] {
    const bool buttons = user_detail::RegisterControlClass(&ButtonProc, WC_BUTTONW);
    const bool statics = user_detail::RegisterControlClass(&StaticProc, WC_STATICW);
    return buttons && statics;
}();

} // namespace
