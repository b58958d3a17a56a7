// tooltips_class32: tips for tools (a window, or a rectangle of one). Mouse messages reach the
// tip relayed (TTM_RELAYEVENT, or a subclass of the tool's window with TTF_SUBCLASS): resting
// on a tool shows its tip after the initial delay (the reshow delay when another tip was just
// up), below the pointer and kept on the work area; it goes after the auto-pop time, when the
// pointer leaves the tool (looked at every 100 ms while a tip is up or due) and on a click,
// after which it does not come back until the pointer has left the tool. Tracking tools
// (TTF_TRACK) show only between TTM_TRACKACTIVATE TRUE and FALSE, at TTM_TRACKPOSITION's point.
// Delays run on the window clock.
//
// The tip is a WS_POPUP in the back end's tooltip role: override-redirect under X11, never
// activated, and transparent to the pointer (HTTRANSPARENT, an empty input shape), so every
// tip behaves as TTF_TRANSPARENT asks. TTN_GETDISPINFO asks the tool's window for callback texts
// each time a tip shows; TTN_SHOW (a nonzero answer: the window placed the tip itself) and
// TTN_POP tell it when the tip comes and goes. Texts break into lines at "\n" and at the width
// TTM_SETMAXTIPWIDTH sets; without one a text is one line.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/rtl/Ticks.h"
#include "platform/user/ControlClass.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinResources.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <vector>

namespace {
namespace tooltips {

// The show and pop timers are killed when they fire and so run once; the watch timer repeats until
// nothing is up or due. Setting a timer again under the same number restarts it.
constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2, kWatchTimer = 3;
constexpr UINT kWatchMs = 100;
constexpr int kPadding = 3; // between the frame and the text
// Bound on the characters read from a caller's string.
constexpr int kMaxText = 4096;

// One registered tool, identified by hwnd and id together. Its text has one of three sources: the
// stored string, a resource number, or a question to hwnd each time the tip shows.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    // With TTF_IDISHWND this is the tool's window handle, and hwnd is the window that gets the
    // notifications.
    UINT_PTR id = 0;
    // In client coordinates of hwnd; not used for tools that are whole windows.
    RECT rect;
    HINSTANCE hinst = nullptr;
    UnicodeString text;
    bool callback = false;
    UINT resourceId = 0;
    LPARAM lParam = 0;
};

// State of one tip window, which serves all its tools. current, shown and track are indices into
// tools or -1, so deleting a tool has to shift all three.
struct Rec {
    std::vector<Tool> tools;
    bool active = true;
    int current = -1; // the tool under the pointer (relayed messages)
    int shown = -1;   // the tool whose tip is up
    // Set by a click or the wheel; it holds back the show timer until the pointer changes tools.
    bool clicked = false;
    int track = -1; // the tracking tool activated
    POINT trackAt{0, 0};
    // In milliseconds; WM_CREATE replaces these values with ones derived from the double-click
    // time.
    UINT initial = 500, autopop = 5000, reshow = 100;
    // -1 means no wrapping: the text is one line.
    int maxWidth = -1;
    COLORREF bk = CLR_DEFAULT, fg = CLR_DEFAULT;
    RECT margin;
    HFONT font = nullptr;
    // Prefixes are already stripped. Measure and Paint both read it, so Show sets it before
    // measuring.
    UnicodeString text; // what the tip shows
    // Tick count of the last hide, from which Relay decides whether the short reshow delay
    // applies.
    std::uint64_t hiddenAt = 0;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

// Created on first use and then shared by all tips without a font of their own, so callers must
// not delete it.
HFONT StatusFont() {
    static HFONT font = [] {
        NONCLIENTMETRICSW ncm;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        return CreateFontIndirectW(&ncm.lfStatusFont);
    }();
    return font;
}

HFONT FontOf(const Rec* r) {
    return r->font ? r->font : StatusFont();
}

// The window the tool covers, which for TTF_IDISHWND differs from the one that is notified.
HWND ToolWindow(const Tool& t) {
    return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
}

// Both parts of the identity must match. TTM_ADDTOOLW refuses duplicates, so there is at most one
// match.
int FindTool(const Rec* r, HWND hwnd, UINT_PTR id) {
    for (std::size_t i = 0; i < r->tools.size(); ++i)
        if (r->tools[i].hwnd == hwnd && r->tools[i].id == id) return int(i);
    return -1;
}

// Resets all three text sources before setting the new one, so a tool that goes from callback to
// plain text keeps no trace of the callback.
void TakeText(Tool& t, const TTTOOLINFOW& ti) {
    t.hinst = ti.hinst;
    // The callback marker is not a real address, so it has to be recognised before anything reads
    // through the pointer.
    t.callback = ti.lpszText == LPSTR_TEXTCALLBACKW;
    t.resourceId = 0;
    t.text.clear();
    if (t.callback || !ti.lpszText) return;
    // Only the number is kept here; TextOf loads the string when the tip shows.
    if (ti.hinst && IS_INTRESOURCE(ti.lpszText)) {
        t.resourceId = UINT(reinterpret_cast<std::uintptr_t>(ti.lpszText));
        return;
    }
    // A small number without a module is neither a resource nor a string that can be read, so the
    // text stays empty.
    if (IS_INTRESOURCE(ti.lpszText)) return;
    const WideChar* s = ti.lpszText;
    std::size_t n = 0;
    // The length is tested before the character, so reading stops at the bound even without a
    // terminator.
    while (n < kMaxText && s[n])
        ++n;
    t.text.assign(s, n);
}

LRESULT SubclassRelay(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref);

// Hooks or unhooks the tool's window, for tools with TTF_SUBCLASS whose window still exists. It
// reads the tool's flags and window, so unhooking must happen before those change. The tip's
// handle is the subclass id, which keeps several tips on one window apart.
void Subclass(HWND tip, const Tool& t, bool on) {
    HWND w = ToolWindow(t);
    if (!(t.flags & TTF_SUBCLASS) || !IsWindow(w)) return;
    if (on)
        SetWindowSubclass(w, &SubclassRelay, reinterpret_cast<UINT_PTR>(tip),
                          reinterpret_cast<DWORD_PTR>(tip));
    else
        RemoveWindowSubclass(w, &SubclassRelay, reinterpret_cast<UINT_PTR>(tip));
}

// Removes the markers for underlined letters: "&Open" becomes "Open", "A && B" becomes "A & B",
// and a single "&" at the end is dropped. Drawing uses DT_NOPREFIX, so a remaining "&" shows as it
// is.
UnicodeString StripPrefixes(const UnicodeString& s) {
    UnicodeString out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&') out += u'&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The tool's text now: its own, its resource string, or its window's answer.
UnicodeString TextOf(HWND tip, Tool& t) {
    if (t.resourceId) {
        // Zeroed, so a string that cannot be loaded comes out empty and Show hides the tip
        // instead.
        WideChar buf[1024]{};
        LoadStringW(t.hinst, t.resourceId, buf, 1024);
        return buf;
    }
    if (!t.callback) return t.text;
    NMTTDISPINFOW di;
    di.hinst = nullptr;
    di.uFlags = t.flags;
    di.lParam = t.lParam;
    di.hdr.hwndFrom = tip;
    di.hdr.idFrom = t.id;
    di.hdr.code = TTN_GETDISPINFOW;
    // Sent, not posted: the answer is in di when the call returns.
    SendMessageW(t.hwnd, WM_NOTIFY, WPARAM(t.id), reinterpret_cast<LPARAM>(&di));
    UnicodeString text;
    // The answer is looked for in order: a resource of the given module, then a string the pointer
    // refers to, then the buffer inside the structure, which is read up to 79 characters.
    if (di.hinst && di.lpszText && IS_INTRESOURCE(di.lpszText)) {
        WideChar buf[1024]{};
        LoadStringW(di.hinst, UINT(reinterpret_cast<std::uintptr_t>(di.lpszText)), buf, 1024);
        text = buf;
    } else if (di.lpszText && !IS_INTRESOURCE(di.lpszText) && di.lpszText != LPSTR_TEXTCALLBACKW) {
        std::size_t n = 0;
        while (n < kMaxText && di.lpszText[n])
            ++n;
        text.assign(di.lpszText, n);
    } else {
        std::size_t n = 0;
        while (n < 79 && di.szText[n])
            ++n;
        text.assign(di.szText, n);
    }
    // The window asks for its answer to be kept, so later shows use the stored text and do not ask
    // again.
    if (di.uFlags & TTF_DI_SETITEM) {
        t.text = text;
        t.callback = false;
    }
    return text;
}

// Shared by Measure and Paint, so that the lines break in the same places when sized and when
// drawn.
UINT TextFormat(const Rec* r) {
    return DT_NOPREFIX | DT_LEFT | DT_TOP | (r->maxWidth >= 0 ? DT_WORDBREAK : DT_SINGLELINE);
}

// Size of the whole tip window for the current text: text, padding, frame and margins.
SIZE Measure(HWND h, const Rec* r) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOf(r));
    // Without a maximum width the limit is large enough not to matter; a maximum of 0 is raised to
    // 1.
    RECT t{0, 0, r->maxWidth >= 0 ? std::max(r->maxWidth, 1) : 0x7FFF, 0};
    UnicodeString text = r->text;
    // A single-line tip has no line breaks, so they become spaces; Paint does the same
    // replacement.
    if (r->maxWidth < 0) std::replace(text.begin(), text.end(), u'\n', u' ');
    DrawTextW(dc, text.c_str(), int(text.size()), &t, TextFormat(r) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    // Each side adds 3 of padding and 1 of frame: text of 100 by 13 without margins needs a window
    // of 108 by 21.
    return SIZE{t.right - t.left + 2 * (kPadding + 1) + r->margin.left + r->margin.right,
                t.bottom - t.top + 2 * (kPadding + 1) + r->margin.top + r->margin.bottom};
}

// Work area of the monitor nearest to p, or the system's general one if the monitor gives no
// answer.
RECT WorkAreaAt(POINT p) {
    MONITORINFO mi;
    if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &mi)) return mi.rcWork;
    RECT r;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

// Sends a notification to the tool's window. If that window is gone the answer counts as 0.
void Notify(HWND tip, const Tool& t, UINT code, LRESULT* answer = nullptr) {
    NMHDR hdr;
    hdr.hwndFrom = tip;
    hdr.idFrom = t.id;
    hdr.code = code;
    const LRESULT a =
        IsWindow(t.hwnd) ? SendMessageW(t.hwnd, WM_NOTIFY, WPARAM(t.id), reinterpret_cast<LPARAM>(&hdr)) : 0;
    if (answer) *answer = a;
}

// Takes the tip down and tells its tool. The watch timer is left alone, as it ends itself once
// nothing is up or due.
void Hide(HWND h, Rec* r) {
    KillTimer(h, kPopTimer);
    if (r->shown < 0) return;
    // A copy, because the window's handler for TTN_POP may change the list of tools.
    const Tool t = r->tools[std::size_t(r->shown)];
    // Cleared before the messages below, so that a nested call to Hide returns at once and TTN_POP
    // is sent once.
    r->shown = -1;
    ShowWindow(h, SW_HIDE);
    r->hiddenAt = GetTickCount64();
    Notify(h, t, TTN_POP);
}

// Whether a tip may appear on its own. Without TTS_ALWAYSTIP the active window and the tool's must
// lead to the same root owner, so a dialog and the main window that owns it count as one.
bool OwnerActive(HWND h, const Tool& t) {
    if (GetWindowLongW(h, GWL_STYLE) & TTS_ALWAYSTIP) return true;
    HWND active = GetActiveWindow();
    HWND root = GetAncestor(t.hwnd, GA_ROOT);
    return active && root && GetAncestor(active, GA_ROOTOWNER) == GetAncestor(root, GA_ROOTOWNER);
}

// Brings up the tip of one tool, or refreshes it when already up: gets the text, sizes the window
// to it, picks a place and shows it. The show timer, tracking, text updates and TTM_UPDATE all
// come through here.
void Show(HWND h, Rec* r, int index) {
    if (index < 0 || std::size_t(index) >= r->tools.size()) return;
    Tool& t = r->tools[std::size_t(index)];
    UnicodeString text = TextOf(h, t);
    if (!(GetWindowLongW(h, GWL_STYLE) & TTS_NOPREFIX)) text = StripPrefixes(text);
    // An empty text means no tip, and one that is already up goes away.
    if (text.empty()) {
        Hide(h, r);
        return;
    }
    // Read before shown changes; it keeps a refresh or a tracking move from sending TTN_SHOW
    // again.
    const bool wasShown = r->shown == index && IsWindowVisible(h);
    r->text = text;
    const SIZE s = Measure(h, r);
    POINT at;
    POINT anchor;
    const bool tracking = t.flags & TTF_TRACK;
    if (tracking) {
        // Tracking tips go exactly where TTM_TRACKPOSITION put them, with the point as the top
        // left corner or the middle of the top edge.
        anchor = at = r->trackAt;
        if (t.flags & TTF_CENTERTIP) at.x -= s.cx / 2;
    } else if (t.flags & TTF_CENTERTIP) {
        RECT tr = t.rect;
        HWND w = ToolWindow(t);
        if (t.flags & TTF_IDISHWND) GetClientRect(w, &tr);
        // Converts both corners of the rectangle to screen coordinates.
        MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&tr), 2);
        anchor = POINT{(tr.left + tr.right) / 2, tr.bottom};
        // Centred just under the tool: a tool from 100 to 200 with its bottom at 50 and a tip 60
        // wide give the position 120, 52.
        at = POINT{anchor.x - s.cx / 2, tr.bottom + 2};
    } else {
        GetCursorPos(&anchor);
        // Leaves room for the pointer image: a cursor height of 32 puts the tip 21 below the
        // pointer's position.
        at = POINT{anchor.x, anchor.y + GetSystemMetrics(SM_CYCURSOR) * 2 / 3};
    }
    // On the work area: a tip below the pointer that would leave it goes above.
    const RECT work = WorkAreaAt(anchor);
    // With the work area ending at 1040, the pointer at 1020 and a tip 21 high, the tip would end
    // at 1062, so its top moves to 1020 - 21 - 2 = 997.
    if (!tracking && at.y + s.cy > work.bottom) at.y = anchor.y - s.cy - 2;
    // The left and top limits are applied last, so a tip larger than the work area keeps its
    // beginning in view.
    at.x = std::max(work.left, std::min<LONG>(at.x, work.right - s.cx));
    at.y = std::max(work.top, std::min<LONG>(at.y, work.bottom - s.cy));
    // Placed but not yet shown, so the tool's window finds the final size and position when
    // TTN_SHOW arrives and can still move the tip unseen.
    SetWindowPos(h, HWND_TOPMOST, at.x, at.y, s.cx, s.cy, SWP_NOACTIVATE);
    r->shown = index;
    if (!wasShown) {
        LRESULT placed = 0;
        Notify(h, t, TTN_SHOW, &placed);
        (void)placed; // a nonzero answer: the window moved the tip itself, where it stays
    }
    // Shows the window without moving or sizing it, which preserves a position chosen during
    // TTN_SHOW.
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(h, nullptr, 1);
    // Tracking tips stay until they are told to go. For the others a refresh starts the auto-pop
    // time again.
    if (!tracking) {
        SetTimer(h, kPopTimer, r->autopop, nullptr);
        SetTimer(h, kWatchTimer, kWatchMs, nullptr);
    }
}

// The non-tracking tool under a point given in `w`'s client coordinates.
int ToolAt(const Rec* r, HWND w, POINT p) {
    // Where tools overlap, the one added first wins.
    for (std::size_t i = 0; i < r->tools.size(); ++i) {
        const Tool& t = r->tools[i];
        if (t.flags & TTF_TRACK) continue;
        if (t.flags & TTF_IDISHWND) {
            HWND tw = reinterpret_cast<HWND>(t.id);
            // A message from a child window counts for the tool that contains it.
            if (tw == w || (w && IsChild(tw, w))) return int(i);
        } else if (t.hwnd == w && PtInRect(&t.rect, p)) {
            return int(i);
        }
    }
    return -1;
}

// The tool under the pointer now, found from the screen.
int ToolUnderPointer(const Rec* r) {
    POINT screen;
    GetCursorPos(&screen);
    for (std::size_t i = 0; i < r->tools.size(); ++i) {
        const Tool& t = r->tools[i];
        if (t.flags & TTF_TRACK) continue;
        HWND w = ToolWindow(t);
        // A hidden window cannot be under the pointer, though its rectangle may still contain the
        // point.
        if (!IsWindowVisible(w)) continue;
        RECT rc = t.rect;
        if (t.flags & TTF_IDISHWND) GetClientRect(w, &rc);
        MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        if (PtInRect(&rc, screen)) return int(i);
    }
    return -1;
}

// Turns relayed mouse messages into state and timers. It does not show a tip itself: the show
// timer does, after checking the state again.
void Relay(HWND h, Rec* r, const MSG& m) {
    switch (m.message) {
    case WM_MOUSEMOVE: {
        const int hit = ToolAt(r, m.hwnd, POINT{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
        // Moves within one tool change nothing, so the delay runs from entering the tool, and a
        // clicked tool stays quiet.
        if (hit == r->current) return;
        r->current = hit;
        r->clicked = false;
        KillTimer(h, kShowTimer);
        // An active tracking tip is not disturbed by the pointer passing over other tools.
        const bool another = r->shown >= 0 && r->shown != r->track;
        if (another) Hide(h, r);
        if (hit < 0 || !r->active) return;
        // Going straight from one tip to the next uses the shorter delay. With a reshow time of
        // 100, a tip hidden 60 ms ago also counts as recent, and the next comes after 100 ms
        // instead of 500.
        const bool recently = another || GetTickCount64() - r->hiddenAt < r->reshow;
        SetTimer(h, kShowTimer, recently ? r->reshow : r->initial, nullptr);
        // Started with the show timer, so that leaving the tool is noticed even before a tip is
        // up.
        SetTimer(h, kWatchTimer, kWatchMs, nullptr);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
        KillTimer(h, kShowTimer);
        // current is kept, so later moves on the same tool return early and do not start the timer
        // again.
        r->clicked = true;
        if (r->shown != r->track) Hide(h, r);
        return;
    default:
        return;
    }
}

LRESULT SubclassRelay(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    // ref is the tip's handle, which may outlive the tip, so it is tested before each use.
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) && IsWindow(reinterpret_cast<HWND>(ref))) {
        MSG m;
        m.hwnd = h;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        // The local MSG may be passed by address because SendMessageW returns only after the tip
        // has handled it.
        SendMessageW(reinterpret_cast<HWND>(ref), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    // The tip merely observes: the message goes on to the tool's window in every case.
    return DefSubclassProc(h, msg, wp, lp);
}

// Describes a tool to a caller. A callback or resource text is returned in the form it was given,
// while a stored string is copied only if the caller supplied a buffer.
void FillInfo(const Tool& t, TTTOOLINFOW* out) {
    out->uFlags = t.flags;
    out->hwnd = t.hwnd;
    out->uId = t.id;
    out->rect = t.rect;
    out->hinst = t.hinst;
    out->lParam = t.lParam;
    if (t.callback) {
        out->lpszText = LPSTR_TEXTCALLBACKW;
    } else if (t.resourceId) {
        out->lpszText = reinterpret_cast<LPWSTR>(std::uintptr_t(t.resourceId));
    } else if (out->lpszText && !IS_INTRESOURCE(out->lpszText) && out->lpszText != LPSTR_TEXTCALLBACKW) {
        // The caller's buffer: 80 characters, as the platform asks of it.
        const std::size_t n = std::min<std::size_t>(t.text.size(), 79);
        std::copy_n(t.text.data(), n, out->lpszText);
        out->lpszText[n] = 0;
    }
}

void Paint(HWND h, HDC dc, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    // CLR_DEFAULT is resolved at each paint, so such a tip follows changes of the system colours.
    HBRUSH bk = CreateSolidBrush(r->bk == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : r->bk);
    FillRect(dc, &c, bk);
    DeleteObject(bk);
    FrameRect(dc, &c, GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ old = SelectObject(dc, FontOf(r));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, r->fg == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : r->fg);
    // The same frame, padding and margins that Measure added, so the text gets exactly the room it
    // was measured for.
    RECT t{c.left + 1 + kPadding + r->margin.left, c.top + 1 + kPadding + r->margin.top,
           c.right - 1 - kPadding - r->margin.right, c.bottom - 1 - kPadding - r->margin.bottom};
    UnicodeString text = r->text;
    if (r->maxWidth < 0) std::replace(text.begin(), text.end(), u'\n', u' ');
    DrawTextW(dc, text.c_str(), int(text.size()), &t, TextFormat(r));
    SelectObject(dc, old);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Rec* r = RecOf(h);
    // Messages that come before WM_NCCREATE or after WM_NCDESTROY find no record and get the
    // default handling.
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
    switch (msg) {
    case WM_NCCREATE: {
        comctl_detail::MakeRecord<Rec>(h);
        // Always a pop-up of its own, above the others, without a taskbar entry or activation.
        SetWindowLongW(h, GWL_STYLE, LONG((GetWindowLongW(h, GWL_STYLE) & ~WS_CHILD) | WS_POPUP));
        SetWindowLongW(
            h, GWL_EXSTYLE,
            LONG(GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE));
        win::SetWindowRole(h, win::WindowRole::Tooltip);
        return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_CREATE:
        // A double-click time of 500 gives 500 before the first tip, 5000 on screen and 100
        // between tips.
        r->initial = GetDoubleClickTime();
        r->autopop = r->initial * 10;
        r->reshow = r->initial / 5;
        return 0;
    case WM_DESTROY:
        // Unhooks the tools while the record with their list still exists; WM_NCDESTROY frees it
        // afterwards.
        for (const Tool& t : r->tools)
            Subclass(h, t, false);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_NCDESTROY:
        comctl_detail::FreeRecord<Rec>(h);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_NCHITTEST:
        // The pointer goes through the tip, so a tip lying under it does not come between the
        // pointer and the tool.
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_SETFONT:
        r->font = reinterpret_cast<HFONT>(wp);
        // A tip already up keeps its size until the next Show measures it with the new font.
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(FontOf(r));
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_TIMER:
        if (wp == kShowTimer) {
            // Window timers repeat, so this one is stopped at its first tick.
            KillTimer(h, kShowTimer);
            // Things may have changed during the delay: the tip switched off, a click, the pointer
            // gone elsewhere, or another window active. Each of these cancels the tip.
            if (r->active && r->current >= 0 && !r->clicked && ToolUnderPointer(r) == r->current &&
                OwnerActive(h, r->tools[std::size_t(r->current)]))
                Show(h, r, r->current);
        } else if (wp == kPopTimer) {
            KillTimer(h, kPopTimer);
            if (r->shown >= 0 && r->shown != r->track) Hide(h, r);
        } else if (wp == kWatchTimer) {
            // Relayed messages stop once the pointer is off the tool's window: look for it.
            const int under = ToolUnderPointer(r);
            // Forgetting the current tool also lifts the block left by a click, so entering the
            // tool again starts a fresh delay.
            if (under != r->current) {
                r->current = -1;
                r->clicked = false;
                KillTimer(h, kShowTimer);
                if (r->shown != r->track) Hide(h, r);
            }
            // Keeps running while the pointer is on a tool, even with no tip up, because that is
            // how a clicked tool learns that the pointer has left.
            if (r->current < 0 && (r->shown < 0 || r->shown == r->track)) KillTimer(h, kWatchTimer);
        }
        return 0;
    case TTM_ACTIVATE:
        r->active = wp != 0;
        // Switching off also ends tracking, so the tool must be activated again to track later.
        if (!r->active) {
            KillTimer(h, kShowTimer);
            Hide(h, r);
            r->track = -1;
        }
        return 0;
    case TTM_SETDELAYTIME: {
        // Signed, because a negative time asks for the default derived from the double-click time.
        const int v = short(LOWORD(lp));
        const UINT ms = v < 0 ? GetDoubleClickTime() : UINT(v);
        switch (wp) {
        case TTDT_AUTOMATIC:
            // One value sets all three: 400 gives delays of 400, 4000 and 80.
            r->initial = ms, r->autopop = ms * 10, r->reshow = ms / 5;
            break;
        case TTDT_INITIAL:
            r->initial = v < 0 ? GetDoubleClickTime() : ms;
            break;
        case TTDT_AUTOPOP:
            r->autopop = v < 0 ? GetDoubleClickTime() * 10 : ms;
            break;
        case TTDT_RESHOW:
            r->reshow = v < 0 ? GetDoubleClickTime() / 5 : ms;
            break;
        default:
            break;
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        return wp == TTDT_AUTOPOP ? r->autopop : wp == TTDT_RESHOW ? r->reshow : r->initial;
    case TTM_ADDTOOLW: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        // Accepts the shorter structure that ends before lParam; that field is then not read and
        // counts as 0.
        if (!ti || ti->cbSize < offsetof(TTTOOLINFOW, lParam)) return 0;
        // A tool with the same window and id is refused, which keeps the identity unique for
        // FindTool.
        if (FindTool(r, ti->hwnd, ti->uId) >= 0) return 0;
        Tool t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        t.lParam = ti->cbSize >= offsetof(TTTOOLINFOW, lpReserved) ? ti->lParam : 0;
        TakeText(t, *ti);
        r->tools.push_back(t);
        Subclass(h, t, true);
        return 1;
    }
    case TTM_DELTOOLW: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        if (i < 0) return 0;
        // The tip comes down first, while its index still refers to this tool.
        if (r->shown == i) Hide(h, r);
        Subclass(h, r->tools[std::size_t(i)], false);
        r->tools.erase(r->tools.begin() + i);
        // Keeps the three indices on their tools: after deleting tool 2, an index of 2 becomes -1,
        // 3 becomes 2 and 1 stays.
        auto shift = [i](int& v) { v = v == i ? -1 : v > i ? v - 1 : v; };
        shift(r->current), shift(r->shown), shift(r->track);
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        // A tip already up does not move; the new rectangle counts from the next look at the
        // pointer or the next Show.
        if (i >= 0) r->tools[std::size_t(i)].rect = ti->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        if (i < 0) return 0;
        TakeText(r->tools[std::size_t(i)], *ti);
        // Shown again because the new text may need another size; an empty one hides the tip.
        if (r->shown == i) Show(h, r, i);
        return 0;
    }
    case TTM_GETTOOLINFOW: {
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        if (i < 0) return 0;
        FillInfo(r->tools[std::size_t(i)], ti);
        return 1;
    }
    case TTM_SETTOOLINFOW: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        if (i < 0) return 0;
        Tool& t = r->tools[std::size_t(i)];
        // Unhooked under the old flags and hooked again under the new ones, since Subclass decides
        // by the flags in the tool. The window and id stay as they are, being what the tool was
        // found by.
        Subclass(h, t, false);
        t.flags = ti->uFlags;
        t.rect = ti->rect;
        t.lParam = ti->lParam;
        TakeText(t, *ti);
        Subclass(h, t, true);
        if (r->shown == i) Show(h, r, i);
        return 0;
    }
    case TTM_GETTEXTW: {
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        if (i < 0 || !ti->lpszText || wp == 0) return 0;
        const UnicodeString& text = r->tools[std::size_t(i)].text;
        // wp is the buffer's size in characters: with 80, at most 79 are copied and a zero
        // follows. The result is the count without the zero.
        const std::size_t n = std::min<std::size_t>(text.size(), wp - 1);
        std::copy_n(text.data(), n, ti->lpszText);
        ti->lpszText[n] = 0;
        return LRESULT(n);
    }
    case TTM_GETTOOLCOUNT:
        return LRESULT(r->tools.size());
    case TTM_ENUMTOOLSW: {
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
        if (!ti || wp >= r->tools.size()) return 0;
        FillInfo(r->tools[wp], ti);
        return 1;
    }
    case TTM_GETCURRENTTOOLW: {
        // The tip on screen comes before the tool under the pointer. With a null lp the caller
        // merely learns whether there is one.
        const int i = r->shown >= 0 ? r->shown : r->current;
        if (i < 0) return 0;
        if (auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp)) FillInfo(r->tools[std::size_t(i)], ti);
        return 1;
    }
    case TTM_RELAYEVENT:
        if (const auto* m = reinterpret_cast<const MSG*>(lp)) Relay(h, r, *m);
        return 0;
    case TTM_TRACKACTIVATE: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        const int i = ti ? FindTool(r, ti->hwnd, ti->uId) : -1;
        // Ordinary tools cannot be tracked; the request is ignored.
        if (i < 0 || !(r->tools[std::size_t(i)].flags & TTF_TRACK)) return 0;
        if (wp) {
            if (r->shown >= 0 && r->shown != i) Hide(h, r);
            // Noted even while tips are switched off, though nothing is shown then.
            r->track = i;
            if (r->active) Show(h, r, i);
        } else if (r->track == i) {
            r->track = -1;
            if (r->shown == i) Hide(h, r);
        }
        return 0;
    }
    case TTM_TRACKPOSITION:
        // The coordinates are signed, for monitors left of or above the primary one. A point set
        // before activation is kept and used when the tip shows.
        r->trackAt = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (r->track >= 0 && r->shown == r->track) Show(h, r, r->track);
        return 0;
    case TTM_SETMAXTIPWIDTH: {
        const int old = r->maxWidth;
        // Negative widths are stored as -1, which turns wrapping off. The change takes effect at
        // the next Show.
        r->maxWidth = int(lp) < 0 ? -1 : int(lp);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return r->maxWidth;
    case TTM_SETTIPBKCOLOR:
        r->bk = COLORREF(wp);
        InvalidateRect(h, nullptr, 1);
        return 0;
    case TTM_SETTIPTEXTCOLOR:
        r->fg = COLORREF(wp);
        InvalidateRect(h, nullptr, 1);
        return 0;
    case TTM_GETTIPBKCOLOR:
        return r->bk == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : r->bk;
    case TTM_GETTIPTEXTCOLOR:
        return r->fg == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : r->fg;
    case TTM_SETMARGIN:
        if (lp) r->margin = *reinterpret_cast<const RECT*>(lp);
        return 0;
    case TTM_GETMARGIN:
        if (lp) *reinterpret_cast<RECT*>(lp) = r->margin;
        return 0;
    case TTM_POP:
        KillTimer(h, kShowTimer);
        // The current tool is kept, so its tip returns only after the pointer has left and entered
        // again.
        Hide(h, r);
        return 0;
    case TTM_POPUP:
        // Shows the tip at once, without the delay.
        if (r->current >= 0) Show(h, r, r->current);
        return 0;
    case TTM_UPDATE:
        // Reads the text again, which for a callback tool asks its window anew.
        if (r->shown >= 0) Show(h, r, r->shown);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Not a child control: the class's own window record, no parent DC.
[[maybe_unused]] const bool g_class = [] {
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Proc;
    // Room for the pointer to the record, which the window keeps in its extra bytes.
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = TOOLTIPS_CLASSW;
    return RegisterClassW(&wc) != 0;
}();

} // namespace tooltips
} // namespace
