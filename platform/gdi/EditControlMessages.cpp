// The EDIT control's messages: Handle dispatches each to a function of its own.

#include "platform/gdi/EditControlImpl.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/TextCompare.h"
#include "platform/win/Messages.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace editcontrol {

// A case that returns settles the message; one that breaks, like an unknown message, goes on to
// DefWindowProcW. Short answers are given in place, longer ones in a function of their own.
LRESULT Edit::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        return WMCreate(lParam);
    case WM_SIZE:
        return WMSize();
    case WM_STYLECHANGED:
        return WMStyleChanged();
    case WM_SETTEXT:
        return WMSetText(lParam);
    case WM_GETTEXT:
        return WMGetText(wParam, lParam);
    case WM_GETTEXTLENGTH:
        // Excludes the terminator, so a caller of WM_GETTEXT needs a buffer one character larger
        // than this.
        return LRESULT(text.size());
    case WM_SETFONT:
        return WMSetFont(wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
    case WM_GETDLGCODE:
        return WMGetDlgCode();
    case WM_PAINT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is already erased, which keeps the default handling from filling
        // it before Paint runs.
        return 1;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, 1);
        return 0;
    case WM_SETFOCUS:
        return WMSetFocus();
    case WM_KILLFOCUS:
        return WMKillFocus();
    case WM_KEYDOWN:
        Key(UINT(wParam));
        return 0;
    case WM_CHAR:
        Char(char16_t(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        return WMLButtonDown(wParam, lParam);
    case WM_MOUSEMOVE:
        return WMMouseMove(lParam);
    case WM_LBUTTONUP:
        return WMLButtonUp();
    case WM_CAPTURECHANGED:
        // Another window may take the capture in mid-drag. Without this, later mouse moves would
        // go on extending the selection with no button-up to end it.
        tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        return WMLButtonDblClk(lParam);
    case WM_MBUTTONUP:
        return WMMButtonUp(lParam);
    case WM_MOUSEWHEEL:
        if (WMMouseWheel(wParam)) return 0;
        break;
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The thumb position is read as a signed 16-bit value, since the message has only the high
        // word for it.
        Scroll(msg == WM_VSCROLL, LOWORD(wParam), short(HIWORD(wParam)));
        return 0;
    case WM_CUT:
        return WMCut();
    case WM_COPY:
        Copy();
        return 0;
    case WM_PASTE:
        // The read-only test is made here and in WMMButtonUp, before Paste is called.
        if (!ReadOnly()) Paste();
        return 0;
    case WM_CLEAR:
        if (!ReadOnly() && anchor != caret) Replace(SelMin(), SelMax(), {}, false);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        Undo();
        return canUndo;
    case EM_CANUNDO:
        return canUndo;
    case EM_EMPTYUNDOBUFFER:
        return EMEmptyUndoBuffer();
    case EM_GETSEL:
        return EMGetSel(wParam, lParam);
    case EM_SETSEL:
        Select(int(wParam), int(lParam));
        return 1;
    case EM_REPLACESEL:
        return EMReplaceSel(wParam, lParam);
    case EM_GETLINECOUNT:
        return Multi() ? LRESULT(lines.size()) : 1;
    case EM_LINEINDEX: {
        // A negative index asks for the line holding the caret; an index past the last line is
        // answered with -1.
        int li = int(wParam) < 0 ? LineOf(caret) : int(wParam);
        return li < int(lines.size()) ? lines[std::size_t(li)].start : -1;
    }
    case EM_LINELENGTH:
        return EMLineLength(wParam);
    case EM_LINEFROMCHAR:
        // Here a negative index means the start of the selection, not the caret as in
        // EM_LINEINDEX. The two differ when the selection was made forwards.
        return LineOf(int(wParam) < 0 ? SelMin() : int(wParam));
    case EM_GETLINE:
        return EMGetLine(wParam, lParam);
    case EM_GETFIRSTVISIBLELINE:
        return Multi() ? first : LineOf(0);
    case EM_SCROLLCARET:
        EnsureVisible();
        return 1;
    case EM_LINESCROLL:
        return EMLineScroll(wParam, lParam);
    case EM_SCROLL:
        return EMScroll(wParam);
    case EM_GETMODIFY:
        return modified;
    case EM_SETMODIFY:
        modified = wParam != 0;
        return 0;
    case EM_SETLIMITTEXT:
        // Zero asks for the largest limit. Text already longer than the new limit is not cut here.
        limit = wParam == 0 || int(wParam) > kMaxLimit ? kMaxLimit : int(wParam);
        return 0;
    case EM_GETLIMITTEXT:
        return limit;
    case EM_SETPASSWORDCHAR:
        return EMSetPasswordChar(wParam);
    case EM_GETPASSWORDCHAR:
        return password;
    case EM_SETREADONLY:
        return EMSetReadOnly(wParam);
    case EM_SETMARGINS:
        return EMSetMargins(wParam, lParam);
    case EM_GETMARGINS:
        return MAKELRESULT(WORD(marginLeft), WORD(marginRight));
    case EM_GETRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = fmt;
        return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
        return EMSetRect(msg, lParam);
    case EM_POSFROMCHAR:
        return EMPosFromChar(wParam);
    case EM_CHARFROMPOS: {
        int c = CharAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Each half is capped at 65535 because a plain cast would wrap: character 70000 would come
        // back as 4464.
        return MAKELRESULT(WORD(std::min(c, 0xFFFF)), WORD(std::min(LineOf(c), 0xFFFF)));
    }
    case EM_SETCUEBANNER:
        return EMSetCueBanner(wParam, lParam);
    case EM_GETCUEBANNER:
        return EMGetCueBanner(wParam, lParam);
    case EM_FMTLINES:
    case EM_SETTABSTOPS:
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Edit::WMCreate(LPARAM lParam) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The creation text is filtered like that of WM_SETTEXT, but the parent gets no EN_UPDATE or
    // EN_CHANGE from here. The call below goes straight to DefWindowProcW, since sending the
    // message to this window would reach WMSetText and wipe the text just stored.
    if (cs && cs->lpszName) text = Filter(cs->lpszName, false);
    // The window record must not keep a copy other threads could read.
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    FormatRect();
    Layout();
    UpdateScrollInfo();
    return 0;
}

LRESULT Edit::WMSize() {
    FormatRect();
    Layout();
    EnsureVisible();
    InvalidateRect(hwnd, nullptr, 1);
    return 0;
}

LRESULT Edit::WMStyleChanged() {
    // Multi, Wraps and ReadOnly test this copy, so it must be renewed before Layout, which may now
    // have to break lines differently.
    style = DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE));
    Layout();
    InvalidateRect(hwnd, nullptr, 1);
    return 0;
}

LRESULT Edit::WMSetText(LPARAM lParam) {
    auto* t = reinterpret_cast<LPCWSTR>(lParam);
    UnicodeString s = t ? Filter(t, false) : UnicodeString();
    // Cut after filtering, so the limit counts the characters really kept.
    if (int(s.size()) > limit) s.resize(std::size_t(limit));
    text = std::move(s);
    // Old positions could lie beyond the end of the new text, so the selection and scroll offsets
    // go back to 0 before Layout and EnsureVisible use them. The undo state belonged to the old
    // text and is dropped too.
    anchor = caret = 0;
    first = xOffset = 0;
    canUndo = typing = false;
    modified = false;
    Layout();
    EnsureVisible();
    InvalidateRect(hwnd, nullptr, 1);
    // The system tells of WM_SETTEXT changes only for single lines.
    if (!Multi()) {
        Notify(EN_UPDATE);
        Notify(EN_CHANGE);
    }
    return 1;
}

LRESULT Edit::WMGetText(WPARAM wParam, LPARAM lParam) {
    auto* buf = reinterpret_cast<LPWSTR>(lParam);
    int max = int(wParam);
    if (!buf || max <= 0) return 0;
    // One place is kept for the terminator: a buffer of 10 takes at most 9 characters. With a size
    // of 1 the caller gets just the terminator and a result of 0.
    int n = std::min<int>(int(text.size()), max - 1);
    std::memcpy(buf, text.data(), std::size_t(n) * 2);
    buf[n] = 0;
    return n;
}

LRESULT Edit::WMSetFont(WPARAM wParam, LPARAM lParam) {
    font = reinterpret_cast<HFONT>(wParam);
    // The font must be in the DC before Metrics measures with it; the new sizes then feed
    // FormatRect, Layout and EnsureVisible in turn. A null font selects the stock one, yet
    // WM_GETFONT still reports null.
    SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    Metrics();
    FormatRect();
    Layout();
    EnsureVisible();
    if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, 1);
    return 0;
}

LRESULT Edit::WMGetDlgCode() {
    LRESULT code = DLGC_EDIT_WANTCHARS | DLGC_EDIT_HASSETSEL | DLGC_EDIT_WANTARROWS;
    // With this code a dialog hands over keys such as Enter and Tab. A single line leaves them to
    // the dialog, so Enter can press the default button.
    if (Multi()) code |= DLGC_EDIT_WANTALLKEYS;
    return code;
}

LRESULT Edit::WMSetFocus() {
    focused = true;
    // A new caret starts hidden, so it can be placed before ShowCaret reveals it. It is made anew
    // on each focus because WMKillFocus destroys it, and it takes the line height of that moment.
    CreateCaret(hwnd, nullptr, 1, lineHeight);
    ShowCaretAt();
    ShowCaret(hwnd);
    InvalidateRect(hwnd, nullptr, 0);
    Notify(EN_SETFOCUS);
    return 0;
}

LRESULT Edit::WMKillFocus() {
    focused = false;
    tracking = false;
    DestroyCaret();
    InvalidateRect(hwnd, nullptr, 0);
    // Sent last, so a parent that calls back into the control finds the focus state already
    // settled.
    Notify(EN_KILLFOCUS);
    return 0;
}

LRESULT Edit::WMLButtonDown(WPARAM wParam, LPARAM lParam) {
    // Focus comes first: SetFocus runs WMSetFocus, which creates the caret that MoveCaret then
    // moves.
    if (GetFocus() != hwnd) SetFocus(hwnd);
    SetCapture(hwnd);
    tracking = true;
    goalX = -1;
    // With Shift held the anchor stays and the selection grows to the click; otherwise both ends
    // move there.
    MoveCaret(CharAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), wParam & MK_SHIFT);
    return 0;
}

LRESULT Edit::WMMouseMove(LPARAM lParam) {
    if (tracking) {
        int c = CharAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Moves within the same character are skipped, which saves needless selection updates.
        if (c != caret) MoveCaret(c, true);
    }
    return 0;
}

LRESULT Edit::WMLButtonUp() {
    if (tracking) {
        // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED then finds the drag already over.
        // Masked text is not offered as the primary selection.
        tracking = false;
        ReleaseCapture();
        if (anchor != caret && !password)
            win::SetPrimarySelectionText(
                text.substr(std::size_t(SelMin()), std::size_t(SelMax() - SelMin())));
    }
    return 0;
}

LRESULT Edit::WMLButtonDblClk(LPARAM lParam) {
    int p = CharAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    int a = p, b = p, n = int(text.size());
    // Grows both ways over characters of one class: in "foo bar!" a double click at 5 gives a = 4
    // and b = 7, which selects "bar". A click past the last character leaves a == b, an empty
    // selection.
    if (!password && p < n) {
        int c = ClassOf(text[std::size_t(p)]);
        while (a > 0 && ClassOf(text[std::size_t(a - 1)]) == c)
            --a;
        while (b < n && ClassOf(text[std::size_t(b)]) == c)
            ++b;
    } else if (password) {
        // Masked text is taken whole, since stopping at a word's edge would show where the words
        // are.
        a = 0, b = n;
    }
    Select(a, b);
    if (a != b && !password) win::SetPrimarySelectionText(text.substr(std::size_t(a), std::size_t(b - a)));
    return 0;
}

LRESULT Edit::WMMButtonUp(LPARAM lParam) {
    // The desktop's middle-click paste of the last selected text.
    if (!ReadOnly()) {
        UnicodeString s = win::PrimarySelectionText();
        // Drops the selection and puts the caret at the click, so the paste inserts there instead
        // of replacing selected text.
        MoveCaret(CharAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), false);
        Paste(&s);
    }
    return 0;
}

LRESULT Edit::WMCut() {
    if (!ReadOnly() && !password && anchor != caret) {
        // Copy has to run while the selected text still exists. A masked field refuses the cut,
        // which would put its real characters on the clipboard.
        Copy();
        Replace(SelMin(), SelMax(), {}, false);
    }
    return 0;
}

LRESULT Edit::EMEmptyUndoBuffer() {
    canUndo = typing = false;
    undoText.clear();
    return 0;
}

LRESULT Edit::EMGetSel(WPARAM wParam, LPARAM lParam) {
    // The pointers receive full 32-bit positions, while the packed result is capped at 65535 in
    // each half. Either pointer may be null.
    if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(SelMin());
    if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(SelMax());
    return MAKELRESULT(WORD(std::min(SelMin(), 0xFFFF)), WORD(std::min(SelMax(), 0xFFFF)));
}

LRESULT Edit::EMReplaceSel(WPARAM wParam, LPARAM lParam) {
    auto* t = reinterpret_cast<LPCWSTR>(lParam);
    UnicodeString s = t ? UnicodeString(t) : UnicodeString();
    // There is no read-only test, so a program can change text the user cannot. Null text counts
    // as empty and just deletes the selection.
    Replace(SelMin(), SelMax(), Filter(s, true), false);
    if (!wParam) canUndo = false; // the caller said it cannot be undone
    return 0;
}

LRESULT Edit::EMLineLength(WPARAM wParam) {
    if (int(wParam) < 0) {
        // The characters of the selection's lines that are not selected.
        const Line& a = lines[std::size_t(LineOf(SelMin()))];
        const Line& b = lines[std::size_t(LineOf(SelMax()))];
        // With "hello world" on one line and 3 to 5 selected, this is 3 + (0 + 11 - 5) = 9. For a
        // selection over several lines, those in between add nothing.
        return (SelMin() - a.start) + (b.start + b.len - SelMax());
    }
    return lines[std::size_t(LineOf(int(wParam)))].len;
}

LRESULT Edit::EMGetLine(WPARAM wParam, LPARAM lParam) {
    auto* buf = reinterpret_cast<LPWSTR>(lParam);
    if (!buf || int(wParam) < 0 || int(wParam) >= int(lines.size())) return 0;
    WORD max = 0;
    // It must be read before the copy below overwrites it. No terminator is written, so the caller
    // relies on the returned count.
    std::memcpy(&max, buf, sizeof max); // the first word says the buffer's size
    const Line& l = lines[std::size_t(wParam)];
    int n = std::min<int>(l.len, max);
    std::memcpy(buf, text.data() + l.start, std::size_t(n) * 2);
    return n;
}

LRESULT Edit::EMLineScroll(WPARAM wParam, LPARAM lParam) {
    if (!Multi()) return 0;
    // Both amounts are relative: lParam counts lines and wParam average characters, so 2 with
    // averageWidth 7 adds 14 pixels. The selection stays put; only the scroll bars and the caret's
    // place on screen follow.
    ScrollTo(first + int(lParam), xOffset + int(wParam) * averageWidth, false);
    UpdateScrollInfo();
    ShowCaretAt();
    return 1;
}

LRESULT Edit::EMScroll(WPARAM wParam) {
    if (!Multi()) return 0;
    int before = first;
    Scroll(true, int(wParam), 0);
    // Reports the lines really moved, which may be fewer than asked near either end. Going from 10
    // to 18 gives 8 in the low word.
    return MAKELRESULT(WORD(first - before), 1);
}

LRESULT Edit::EMSetPasswordChar(WPARAM wParam) {
    if (Multi()) return 0;
    // Zero turns masking off. The mask may be wider or narrower than the real characters, hence
    // the new layout.
    password = char16_t(wParam);
    Layout();
    EnsureVisible();
    InvalidateRect(hwnd, nullptr, 1);
    return 0;
}

LRESULT Edit::EMSetReadOnly(WPARAM wParam) {
    // From the window's style as it is now: the copy kept here does not follow WS_VISIBLE.
    const DWORD live = DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE));
    style = wParam ? live | ES_READONLY : live & ~ES_READONLY;
    // Written back so the window's own style agrees with the copy that ReadOnly tests.
    SetWindowLongPtrW(hwnd, GWL_STYLE, LONG_PTR(style));
    InvalidateRect(hwnd, nullptr, 1);
    return 1;
}

LRESULT Edit::EMSetMargins(WPARAM wParam, LPARAM lParam) {
    // EC_USEFONTINFO has both margin bits set, so both sides become half an average character: 7 /
    // 2 gives 3. Otherwise only the sides flagged in wParam change, and negative widths become 0.
    int l = wParam == EC_USEFONTINFO ? averageWidth / 2 : short(LOWORD(lParam));
    int r = wParam == EC_USEFONTINFO ? averageWidth / 2 : short(HIWORD(lParam));
    if (wParam & EC_LEFTMARGIN) marginLeft = std::max(0, l);
    if (wParam & EC_RIGHTMARGIN) marginRight = std::max(0, r);
    FormatRect();
    Layout();
    EnsureVisible();
    InvalidateRect(hwnd, nullptr, 1);
    return 0;
}

LRESULT Edit::EMSetRect(UINT msg, LPARAM lParam) {
    if (!Multi()) return 0;
    if (lParam) {
        fmt = *reinterpret_cast<const RECT*>(lParam);
        customRect = true;
    } else {
        // A null rectangle gives up the custom one and returns to the computed one. EM_SETRECTNP
        // does the same work as EM_SETRECT but asks for no repaint.
        customRect = false;
        FormatRect();
    }
    Layout();
    EnsureVisible();
    if (msg == EM_SETRECT) InvalidateRect(hwnd, nullptr, 1);
    return 0;
}

LRESULT Edit::EMPosFromChar(WPARAM wParam) {
    int i = int(wParam);
    // An index equal to the length is accepted and gives the place after the last character.
    if (i < 0 || i > int(text.size())) return -1;
    POINT p = PosOf(i);
    // Text scrolled out to the left or top has negative coordinates; -5 is stored as 0xFFFB and
    // reads back as -5 when taken as a short.
    return MAKELRESULT(WORD(short(p.x)), WORD(short(p.y)));
}

LRESULT Edit::EMSetCueBanner(WPARAM wParam, LPARAM lParam) {
    cue = lParam ? UnicodeString(reinterpret_cast<LPCWSTR>(lParam)) : UnicodeString();
    cueWhenFocused = wParam != 0;
    InvalidateRect(hwnd, nullptr, 1);
    return 1;
}

LRESULT Edit::EMGetCueBanner(WPARAM wParam, LPARAM lParam) {
    // The buffer is in wParam and its size in lParam, the reverse of WM_GETTEXT. The result is 1
    // even when the text had to be cut to fit.
    auto* buf = reinterpret_cast<LPWSTR>(wParam);
    int max = int(lParam);
    if (!buf || max <= 0) return 0;
    int n = std::min<int>(int(cue.size()), max - 1);
    std::memcpy(buf, cue.data(), std::size_t(n) * 2);
    buf[n] = 0;
    return 1;
}

// A single line leaves the wheel to the default handling.
bool Edit::WMMouseWheel(WPARAM wParam) {
    if (!Multi()) return false;
    // Three lines a notch: a delta of -240 is -2 notches and sends SB_LINEDOWN six times.
    int notches = short(HIWORD(wParam)) / 120;
    for (int i = 0; i < std::abs(notches) * 3; ++i)
        Scroll(true, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return true;
}

} // namespace editcontrol
