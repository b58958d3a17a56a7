/*
 * Keeps the state of one text entry control and answers its window messages. Handle routes a
 * message to code that changes the text, the selection or a setting; changes that affect layout
 * then rebuild lines through Layout, and invalidating the window leaves the drawing to a later
 * WM_PAINT. Positions are UTF-16 indexes into text, while pixel geometry rests on fmt, lineHeight
 * and averageWidth. The style field is a copy of the window's style bits and must be read again
 * when they change. A memory DC held for the object's lifetime carries the font.
 */
#pragma once
// The EDIT class's control, shared by its two sources: EditControl.cpp (layout, editing, painting,
// the window procedure) and EditControlMessages.cpp (one function a message).

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <vector>

namespace editcontrol {

// Packs two 16-bit results: lo 3 and hi 2 give 0x00020003. Widening to DWORD first keeps a hi of
// 0x8000 or more from being shifted into the sign bit of an int.
constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) {
    return LRESULT(DWORD(lo) | (DWORD(hi) << 16));
}

// The parent picks the colours with these (the class library names them too).
constexpr UINT kCtlColorEdit = 0x0133, kCtlColorStatic = 0x0138;

constexpr int kDefaultLimit = 0x7FFFFFFE;
constexpr int kMaxLimit = 0x7FFFFFFE;

// For "ab\r\ncd" the first line has start 0, len 2 and next 4, so next - (start + len) is the
// length of the break.
struct Line {
    int start = 0;
    int len = 0;  // the characters shown, without the line break
    int next = 0; // where the next line starts
};

inline bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000 || c == 0xA0;
}
// Word moves stop at the edges of runs: letters and digits, spaces, other marks.
inline int ClassOf(char16_t c) {
    // Spaces are tested first because 0x3000 and 0xA0 would otherwise pass the c >= 0x80 test
    // below and join words. That test also keeps both halves of a surrogate pair in one class.
    if (IsSpace(c)) return 0;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
        c >= 0x80)
        return 1;
    return 2;
}

class Edit {
public:
    explicit Edit(HWND h) : hwnd(h) {
        style = DWORD(GetWindowLongPtrW(h, GWL_STYLE));
        if (style & ES_PASSWORD) password = u'*';
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        Metrics();
    }
    // Only the DC is owned here. The font came from the sender of WM_SETFONT and is not deleted.
    ~Edit() { DeleteDC(dc); }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    bool Multi() const { return style & ES_MULTILINE; }
    bool Wraps() const { return Multi() && !(style & (ES_AUTOHSCROLL | WS_HSCROLL)); }
    bool ReadOnly() const { return style & ES_READONLY; }
    // The caret may lie before the anchor: selecting backwards from 8 to 3 leaves anchor 8 and
    // caret 3, so SelMin is 3 and SelMax 8.
    int SelMin() const { return std::min(anchor, caret); }
    int SelMax() const { return std::max(anchor, caret); }
    // The mask has as many characters as text, so a position means the same in both.
    UnicodeString Shown() const { return password ? UnicodeString(text.size(), password) : text; }

    void Metrics();
    void Layout();
    int LineOf(int pos) const;
    std::vector<int> Widths(const Line& l) const; // x of each boundary 0..len
    int AlignOffset(const Line& l, int width) const;
    POINT PosOf(int pos) const;
    int CharAt(int x, int y) const;
    // Counts whole lines only: a height of 100 with lineHeight 16 gives 6. The result is at least
    // 1, even for a rectangle lower than one line.
    int Visible() const { return std::max(1, int(fmt.bottom - fmt.top) / lineHeight); }
    void ScrollTo(int first, int x, bool notify);
    void ShowCaretAt();
    void EnsureVisible();
    void UpdateScrollInfo();
    void Notify(WORD code);
    void Changed();

    UnicodeString Filter(UnicodeString s, bool typed) const;
    bool Replace(int from, int to, UnicodeString s, bool typing);
    void Select(int a, int c);
    void MoveCaret(int pos, bool extend);
    int WordLeft(int pos) const;
    int WordRight(int pos) const;
    int Prev(int pos) const;
    int Next(int pos) const;
    void Key(UINT vk);
    void Char(char16_t c);
    void Copy();
    void Paste(const UnicodeString* primary = nullptr);
    void Undo();
    void Paint(HDC given);
    void FormatRect();
    void Scroll(bool vertical, int request, int thumb);

    // One a message (Handle dispatches).
    LRESULT WMCreate(LPARAM lParam);
    LRESULT WMSize();
    LRESULT WMStyleChanged();
    LRESULT WMSetText(LPARAM lParam);
    LRESULT WMGetText(WPARAM wParam, LPARAM lParam);
    LRESULT WMSetFont(WPARAM wParam, LPARAM lParam);
    LRESULT WMGetDlgCode();
    LRESULT WMSetFocus();
    LRESULT WMKillFocus();
    LRESULT WMLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT WMMouseMove(LPARAM lParam);
    LRESULT WMLButtonUp();
    LRESULT WMLButtonDblClk(LPARAM lParam);
    LRESULT WMMButtonUp(LPARAM lParam);
    LRESULT WMCut();
    LRESULT EMEmptyUndoBuffer();
    LRESULT EMGetSel(WPARAM wParam, LPARAM lParam);
    LRESULT EMReplaceSel(WPARAM wParam, LPARAM lParam);
    LRESULT EMLineLength(WPARAM wParam);
    LRESULT EMGetLine(WPARAM wParam, LPARAM lParam);
    LRESULT EMLineScroll(WPARAM wParam, LPARAM lParam);
    LRESULT EMScroll(WPARAM wParam);
    LRESULT EMSetPasswordChar(WPARAM wParam);
    LRESULT EMSetReadOnly(WPARAM wParam);
    LRESULT EMSetMargins(WPARAM wParam, LPARAM lParam);
    LRESULT EMSetRect(UINT msg, LPARAM lParam);
    LRESULT EMPosFromChar(WPARAM wParam);
    LRESULT EMSetCueBanner(WPARAM wParam, LPARAM lParam);
    LRESULT EMGetCueBanner(WPARAM wParam, LPARAM lParam);
    bool WMMouseWheel(WPARAM wParam);

    HWND hwnd;
    DWORD style = 0;
    HDC dc = nullptr;
    HFONT font = nullptr;
    UnicodeString text, cue;
    bool cueWhenFocused = false;
    int anchor = 0, caret = 0;
    int limit = kDefaultLimit;
    bool modified = false;
    bool canUndo = false, typing = false;
    UnicodeString undoText;
    int undoAnchor = 0, undoCaret = 0;
    char16_t password = 0;
    int marginLeft = 1, marginRight = 1;
    int lineHeight = 16, averageWidth = 7;
    // first is a line index, xOffset a distance in pixels.
    int first = 0, xOffset = 0;
    int goalX = -1; // the column Up and Down keep
    // Starts with one empty line because the message functions index it with LineOf's result
    // without checking for an empty vector.
    std::vector<Line> lines{Line{}};
    RECT fmt{};
    bool customRect = false;
    bool focused = false, tracking = false;
};

} // namespace editcontrol
