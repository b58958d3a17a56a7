/*
 * Runs a text field as a window class: it edits one string and keeps caret, anchor and line starts
 * as offsets into it. EditProc finds the state object for a window and hands it the message; keys
 * and characters then end in a caret move, a new selection or a replacement of a range. Replace
 * and Undo finish through Changed, which rebuilds the line table before anything is measured with
 * it and then informs the parent. The font metrics and the formatting rectangle have to be current
 * before Layout runs. PosOf and CharAt convert between offsets and pixels using that table and the
 * scroll position, and Paint draws from the same data.
 */
#include "platform/gdi/EditControl.h"
#include "platform/gdi/EditControlImpl.h"

// Threading: each edit is used on its window's thread; the table from windows to edits has its
// own lock, held only to find or drop an entry.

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

// Measures the font selected in dc, so it has to run again after a font change and before
// FormatRect. Both values are kept at 1 or more because CharAt divides by the line height and
// scrolling steps by the average width.
void Edit::Metrics() {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    lineHeight = std::max<int>(1, tm.tmHeight);
    averageWidth = std::max<int>(1, tm.tmAveCharWidth);
}

// A rectangle set from outside is left alone. Margins wider than the window leave an empty
// rectangle, not one with a negative width.
void Edit::FormatRect() {
    if (customRect) return;
    RECT c;
    GetClientRect(hwnd, &c);
    fmt = c;
    fmt.left += marginLeft;
    fmt.right = std::max(fmt.left, LONG(fmt.right - marginRight));
    if (!Multi()) {
        // One line, centred in the height like the system's.
        int top = std::max(0, int(c.bottom - c.top - lineHeight) / 2);
        fmt.top = c.top + (c.bottom - c.top > lineHeight + 2 ? 1 : top);
        fmt.bottom = fmt.top + lineHeight;
    }
}

// Builds the whole table anew, each entry holding start, length and the start of the next line.
// The offsets come from Shown() but are used on text too, so the two must match unit for unit.
void Edit::Layout() {
    lines.clear();
    UnicodeString s = Shown();
    const int width = int(fmt.right - fmt.left);
    int p = 0;
    const int n = int(s.size());
    while (true) {
        int end = p;
        // A lone CR is not a break here; only LF and CR LF end a line.
        while (end < n && s[end] != u'\n' && !(s[end] == u'\r' && end + 1 < n && s[end + 1] == u'\n'))
            ++end;
        if (!Multi()) end = n; // a single line shows its breaks as characters
        int brk = end >= n ? 0 : (s[end] == u'\r' ? 2 : 1);
        int at = p;
        // dx is measured once for the whole paragraph and base is the width used up by earlier
        // lines, so dx minus base is the distance from the current line's start. With units 10
        // wide and width 50, "one two six" is cut after 4 and 8 units, and base goes from 0 to 40
        // to 80.
        if (Wraps() && width > 0 && end > p) {
            std::vector<int> dx(std::size_t(end - p));
            int fit = 0;
            SIZE sz{};
            GetTextExtentExPointW(dc, s.c_str() + p, end - p, INT_MAX, &fit, dx.data(), &sz);
            int base = 0;
            while (at < end) {
                int k = at;
                while (k < end && dx[std::size_t(k - p)] - base <= width)
                    ++k;
                if (k >= end) break;
                int cut = k;
                // Break after the last space that fits; a word wider than the line is cut.
                while (cut > at && !IsSpace(s[std::size_t(cut)]))
                    --cut;
                if (cut > at) {
                    // Spaces at the break stay with the line they end, even past the right edge,
                    // so every offset still belongs to some line.
                    while (cut < end && IsSpace(s[std::size_t(cut)]))
                        ++cut;
                } else {
                    // Takes at least one unit even if it does not fit, since otherwise at would
                    // stand still and the loop would not end.
                    cut = std::max(k, at + 1);
                }
                lines.push_back(Line{at, cut - at, cut});
                base = dx[std::size_t(cut - p - 1)];
                at = cut;
            }
        }
        // The last piece of a paragraph owns the break: its next lies beyond start plus length. On
        // a wrapped line the two are equal, and CharAt tells them apart by this.
        lines.push_back(Line{at, end - at, end + brk});
        if (end >= n) break;
        p = end + brk;
        if (p >= n) {
            lines.push_back(Line{n, 0, n}); // the empty line after a final break
            break;
        }
    }
    if (lines.empty()) lines.push_back(Line{});
    // The text may have shrunk, so the first visible line is brought back into the table.
    first = std::clamp(first, 0, std::max(0, int(lines.size()) - 1));
}

int Edit::LineOf(int pos) const {
    auto it =
        std::upper_bound(lines.begin(), lines.end(), pos, [](int v, const Line& l) { return v < l.start; });
    int i = int(it - lines.begin()) - 1;
    return std::max(0, i);
}

// Entry k is the distance from the line's start to the caret before unit k. Entry 0 is therefore 0
// and back() is the full width, also for an empty line.
std::vector<int> Edit::Widths(const Line& l) const {
    std::vector<int> out(std::size_t(l.len) + 1, 0);
    if (l.len <= 0) return out;
    UnicodeString s = Shown();
    int fit = 0;
    SIZE sz{};
    GetTextExtentExPointW(dc, s.c_str() + l.start, l.len, INT_MAX, &fit, out.data() + 1, &sz);
    return out;
}

// A line wider than the rectangle starts at the left whatever its style, so that its beginning can
// be reached by scrolling.
int Edit::AlignOffset(const Line& l, int width) const {
    int room = int(fmt.right - fmt.left) - width;
    if (room <= 0) return 0;
    if (style & ES_CENTER) return room / 2;
    if (style & ES_RIGHT) return room;
    return 0;
}

// The result may lie outside the formatting rectangle when the position is scrolled away. An
// offset inside a line break is clamped to the end of the line's text.
POINT Edit::PosOf(int pos) const {
    int li = LineOf(pos);
    const Line& l = lines[std::size_t(li)];
    auto w = Widths(l);
    int k = std::clamp(pos - l.start, 0, l.len);
    return POINT{LONG(fmt.left + AlignOffset(l, w.back()) + w[std::size_t(k)] - xOffset),
                 LONG(fmt.top + (li - first) * lineHeight)};
}

int Edit::CharAt(int x, int y) const {
    // Rounding down matters above the rectangle: one pixel over the top with a line height of 16
    // gives -1, the line before first, where truncation would give 0.
    int li = first + int(std::floor(double(y - fmt.top) / lineHeight));
    li = std::clamp(li, 0, int(lines.size()) - 1);
    const Line& l = lines[std::size_t(li)];
    auto w = Widths(l);
    int rel = x - int(fmt.left) - AlignOffset(l, w.back()) + xOffset;
    int best = 0;
    // Picks the nearest gap between units, and the left one on a tie. With gaps at 0, 10 and 20,
    // an x of 14 or 15 gives 1 and 16 gives 2.
    for (int k = 1; k <= l.len; ++k)
        if (std::abs(w[std::size_t(k)] - rel) < std::abs(w[std::size_t(best)] - rel)) best = k;
    // A soft-wrapped line ends before its trailing spaces' end, so the caret stays on it.
    if (li + 1 < int(lines.size()) && l.next == l.start + l.len && best == l.len && l.len > 0)
        best = l.len - 1;
    return l.start + best;
}

// The message is sent, not posted, so the parent's handler runs before this returns and may call
// back into the control.
void Edit::Notify(WORD code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    auto id = WORD(GetWindowLongPtrW(hwnd, GWLP_ID));
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

void Edit::UpdateScrollInfo() {
    if (style & WS_VSCROLL) {
        SCROLLINFO si;
        // The bars stay, disabled while everything fits.
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        si.nMin = 0;
        // The range includes its last value, hence the count of lines minus one.
        si.nMax = int(lines.size()) - 1;
        si.nPage = UINT(Visible());
        si.nPos = first;
        SetScrollInfo(hwnd, SB_VERT, &si, 1);
    }
    if (style & WS_HSCROLL) {
        // Only a horizontal bar needs the widest line, and finding it measures each line again,
        // which costs time on long texts.
        int widest = 0;
        for (auto& l : lines)
            widest = std::max(widest, Widths(l).back());
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        si.nMax = widest + averageWidth;
        si.nPage = UINT(std::max<LONG>(0, fmt.right - fmt.left));
        si.nPos = xOffset;
        SetScrollInfo(hwnd, SB_HORZ, &si, 1);
    }
}

// Does nothing when the position stays the same, so no notification or repaint follows. The parent
// is told before the fields change. Scroll bars and caret are not updated here; the callers do
// that afterwards.
void Edit::ScrollTo(int firstLine, int x, bool notify) {
    firstLine = std::clamp(firstLine, 0, std::max(0, int(lines.size()) - (Multi() ? 1 : 1)));
    x = std::max(0, x);
    if (firstLine == first && x == xOffset) return;
    if (notify) Notify(firstLine != first ? EN_VSCROLL : EN_HSCROLL);
    first = firstLine;
    xOffset = x;
    InvalidateRect(hwnd, nullptr, 1);
}

void Edit::EnsureVisible() {
    int li = LineOf(caret);
    int f = first;
    if (Multi()) {
        if (li < f) f = li;
        if (li >= f + Visible()) f = li - Visible() + 1;
    }
    const Line& l = lines[std::size_t(li)];
    auto w = Widths(l);
    int cx = AlignOffset(l, w.back()) + w[std::size_t(std::clamp(caret - l.start, 0, l.len))];
    int width = int(fmt.right - fmt.left);
    int x = xOffset;
    if (!Wraps()) {
        // Jump a quarter of the width past the edge, as the system does, so typing does not scroll each key.
        if (cx < x) x = std::max(0, cx - width / 4);
        // With a width of 200 and the caret at 210, x becomes 60 and the caret stands 150 from the
        // left edge.
        if (cx >= x + width) x = cx - width + width / 4;
    } else {
        // Wrapped text has no sideways scrolling, so an offset left from before is cleared.
        x = 0;
    }
    ScrollTo(f, x, false);
    UpdateScrollInfo();
    ShowCaretAt();
}

// The system caret belongs to the window with the focus, so without it this control must not move
// it.
void Edit::ShowCaretAt() {
    if (!focused) return;
    POINT p = PosOf(caret);
    SetCaretPos(int(p.x), int(p.y));
}

// Layout comes first because the old line table does not match the new text, and EnsureVisible
// reads it. EN_UPDATE goes out before the repaint is requested and EN_CHANGE after it.
void Edit::Changed() {
    modified = true;
    Layout();
    EnsureVisible();
    Notify(EN_UPDATE);
    InvalidateRect(hwnd, nullptr, 1);
    Notify(EN_CHANGE);
}

UnicodeString Edit::Filter(UnicodeString s, bool typed) const {
    if (!Multi()) {
        // A single line takes what comes before the first line break.
        auto nl = s.find_first_of(u"\r\n");
        if (!typed && nl != UnicodeString::npos) s.resize(nl);
    }
    // Case is changed in place and the length stays the same, so the limit check in Replace sees
    // the final size.
    if (style & ES_UPPERCASE) CharUpperBuffW(s.data(), DWORD(s.size()));
    if (style & ES_LOWERCASE) CharLowerBuffW(s.data(), DWORD(s.size()));
    return s;
}

// Edits by typing, deleting and pasting pass through here, so limit, undo and notifications are
// handled in one place. Offsets are clamped first. The result is false when there was nothing to
// remove or insert.
bool Edit::Replace(int from, int to, UnicodeString s, bool typingOp) {
    from = std::clamp(from, 0, int(text.size()));
    to = std::clamp(to, from, int(text.size()));
    // The part being replaced gives its space back: with limit 10, text of 8 and 2 units replaced,
    // room is 4 and a longer s is cut to that. A text already over the limit makes room negative,
    // which counts as 0.
    long room = long(limit) - (long(text.size()) - (to - from));
    if (room < long(s.size())) {
        s.resize(std::size_t(std::max(0L, room)));
        Notify(EN_MAXTEXT);
    }
    if (s.empty() && from == to) return false;
    // The old text is saved at the first key of a typing run, and the keys that follow share that
    // copy, so one undo takes back the whole run. Moving the caret or selecting clears typing and
    // starts a new step.
    if (!(typingOp && typing)) {
        undoText = text;
        undoAnchor = anchor;
        undoCaret = caret;
        canUndo = true;
    }
    typing = typingOp;
    text.replace(std::size_t(from), std::size_t(to - from), s);
    anchor = caret = from + int(s.size());
    // An edit forgets the column that up and down try to keep.
    goalX = -1;
    Changed();
    return true;
}

// The end may lie before the start, which puts the caret in front of the anchor and keeps the
// direction for later extension. Select(0, -1) takes the whole text with the caret at its end.
void Edit::Select(int a, int c) {
    int n = int(text.size());
    // -1 as the start removes the selection; an end of -1 is the end of the text.
    if (a < 0) {
        a = c = caret;
    } else {
        if (c < 0 || c > n) c = n;
        a = std::min(a, n);
    }
    anchor = a;
    caret = c;
    typing = false;
    InvalidateRect(hwnd, nullptr, 0);
    EnsureVisible();
}

// With extend the anchor stays, so the selection spans from it to the new caret; otherwise the
// selection collapses. goalX is left to the callers, because vertical moves need to keep it.
void Edit::MoveCaret(int pos, bool extend) {
    caret = std::clamp(pos, 0, int(text.size()));
    if (!extend) anchor = caret;
    typing = false;
    InvalidateRect(hwnd, nullptr, 0);
    EnsureVisible();
}

// Steps over a surrogate pair or a CR LF as one, so that the caret cannot stop between its halves.
// In "a\r\nb" position 3 goes to 1.
int Edit::Prev(int pos) const {
    if (pos <= 0) return 0;
    --pos;
    if (pos > 0 && text[std::size_t(pos)] >= 0xDC00 && text[std::size_t(pos)] <= 0xDFFF &&
        text[std::size_t(pos - 1)] >= 0xD800 && text[std::size_t(pos - 1)] <= 0xDBFF)
        --pos;
    if (pos > 0 && text[std::size_t(pos)] == u'\n' && text[std::size_t(pos - 1)] == u'\r') --pos;
    return pos;
}

// The forward counterpart of Prev: in "a\r\nb" position 1 goes to 3. At the end of the text it
// returns the end, which makes a deletion there an empty range.
int Edit::Next(int pos) const {
    int n = int(text.size());
    if (pos >= n) return n;
    if (text[std::size_t(pos)] == u'\r' && pos + 1 < n && text[std::size_t(pos + 1)] == u'\n') return pos + 2;
    if (text[std::size_t(pos)] >= 0xD800 && text[std::size_t(pos)] <= 0xDBFF && pos + 1 < n) return pos + 2;
    return pos + 1;
}

// Skips spaces first and then one run of the same character class, so "foo bar " goes from 8 to 4.
// For a password it jumps to the start, because stops in between would show where words begin.
int Edit::WordLeft(int pos) const {
    if (password) return 0;
    while (pos > 0 && IsSpace(text[std::size_t(pos - 1)]))
        --pos;
    if (pos > 0) {
        int c = ClassOf(text[std::size_t(pos - 1)]);
        while (pos > 0 && ClassOf(text[std::size_t(pos - 1)]) == c)
            --pos;
    }
    return pos;
}

// Skips the current run and then the spaces behind it, so "foo bar" goes from 0 to 4, the start of
// the next word. The skipping of spaces halts at a line break.
int Edit::WordRight(int pos) const {
    int n = int(text.size());
    if (password) return n;
    if (pos < n && !IsSpace(text[std::size_t(pos)])) {
        int c = ClassOf(text[std::size_t(pos)]);
        while (pos < n && ClassOf(text[std::size_t(pos)]) == c)
            ++pos;
    }
    while (pos < n && IsSpace(text[std::size_t(pos)]) && text[std::size_t(pos)] != u'\r' &&
           text[std::size_t(pos)] != u'\n')
        ++pos;
    return pos;
}

void Edit::Key(UINT vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool sel = anchor != caret;
    // This reference points into the line table, which Replace rebuilds, so it may be used only
    // before an edit.
    const Line& cur = lines[std::size_t(LineOf(caret))];
    switch (vk) {
    case VK_LEFT:
        goalX = -1;
        // With a selection and no shift, the key just collapses the selection to its near end and
        // does not step any further.
        MoveCaret(sel && !shift ? SelMin() : ctrl ? WordLeft(caret) : Prev(caret), shift);
        break;
    case VK_RIGHT:
        goalX = -1;
        MoveCaret(sel && !shift ? SelMax() : ctrl ? WordRight(caret) : Next(caret), shift);
        break;
    case VK_HOME:
        goalX = -1;
        MoveCaret(ctrl || !Multi() ? 0 : cur.start, shift);
        break;
    case VK_END:
        goalX = -1;
        MoveCaret(ctrl || !Multi() ? int(text.size()) : cur.start + cur.len, shift);
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        // A single line has nowhere to go up or down, so those keys act as left and right, and the
        // page keys do nothing.
        if (!Multi()) {
            if (vk == VK_UP || vk == VK_DOWN) MoveCaret(vk == VK_UP ? Prev(caret) : Next(caret), shift);
            break;
        }
        POINT p = PosOf(caret);
        // The x of the first vertical move is remembered, so passing through a short line does not
        // lose the column.
        if (goalX < 0) goalX = int(p.x);
        int step = vk == VK_UP || vk == VK_DOWN ? 1 : Visible();
        int dir = vk == VK_UP || vk == VK_PRIOR ? -1 : 1;
        int li = LineOf(caret) + dir * step;
        if (vk == VK_PRIOR || vk == VK_NEXT) ScrollTo(first + dir * step, xOffset, false);
        int keep = goalX;
        // Moving beyond the first or last line goes to the very start or end of the text.
        if (li < 0 || li >= int(lines.size())) {
            MoveCaret(li < 0 ? 0 : int(text.size()), shift);
        } else {
            // Aims at the middle of line li so that CharAt finds that same line. With first 3, li
            // 5 and a line height of 16, y is 40 below the top, and 3 + 2 gives 5.
            MoveCaret(CharAt(goalX, int(fmt.top) + (li - first) * lineHeight + lineHeight / 2), shift);
        }
        goalX = keep;
        break;
    }
    case VK_DELETE:
        if (ReadOnly()) break;
        if (shift && sel) {
            Copy();
            Replace(SelMin(), SelMax(), {}, false);
        } else if (sel) {
            Replace(SelMin(), SelMax(), {}, false);
        } else {
            // At the end of the text Next returns the caret itself, and Replace then has nothing
            // to do.
            Replace(caret, ctrl ? WordRight(caret) : Next(caret), {}, false);
        }
        break;
    case VK_INSERT:
        if (ctrl) Copy();
        if (shift && !ReadOnly()) Paste();
        break;
    default:
        break;
    }
}

// Control keys arrive as character codes below 0x20, plus 0x7F, and are handled before the
// printable characters. Text produced here is passed to Replace over the current selection, so
// typing overwrites it.
void Edit::Char(char16_t c) {
    switch (c) {
    case 1: // Ctrl+A
        Select(0, -1);
        return;
    case 3: // Ctrl+C
        Copy();
        return;
    case 22: // Ctrl+V
        if (!ReadOnly()) Paste();
        return;
    case 24: // Ctrl+X
        // A password is left in place, as Copy would refuse it and the text would be removed
        // without reaching the clipboard.
        if (!ReadOnly() && anchor != caret && !password) {
            Copy();
            Replace(SelMin(), SelMax(), {}, false);
        }
        return;
    case 26: // Ctrl+Z
        Undo();
        return;
    case 8: // Backspace
        if (ReadOnly()) return;
        if (anchor != caret)
            Replace(SelMin(), SelMax(), {}, false);
        else
            Replace(Prev(caret), caret, {}, false);
        return;
    case 0x7F: // Ctrl+Backspace
        if (!ReadOnly()) Replace(anchor != caret ? SelMin() : WordLeft(caret), SelMax(), {}, false);
        return;
    case u'\r':
        // Enter is not marked as typing, so it becomes an undo step of its own, while a tab
        // belongs to the typing run around it.
        if (Multi() && !ReadOnly()) Replace(SelMin(), SelMax(), u"\r\n", false);
        return;
    case u'\t':
        if (Multi() && !ReadOnly()) Replace(SelMin(), SelMax(), u"\t", true);
        return;
    default:
        break;
    }
    // Control codes not handled above are dropped, so they do not end up in the text.
    if (c < 0x20 || ReadOnly()) return;
    if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return;
    Replace(SelMin(), SelMax(), Filter(UnicodeString(1, c), true), true);
}

void Edit::Copy() {
    // A password never leaves the control.
    if (password || anchor == caret) return;
    UnicodeString s = text.substr(std::size_t(SelMin()), std::size_t(SelMax() - SelMin()));
    if (!OpenClipboard(hwnd)) return;
    EmptyClipboard();
    // Two bytes per unit, with one more unit for the terminator that readers of CF_UNICODETEXT
    // expect. The clipboard requires movable memory.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * 2);
    if (h) {
        std::memcpy(GlobalLock(h), s.c_str(), (s.size() + 1) * 2);
        GlobalUnlock(h);
        // Once set, the block belongs to the system, so it is not freed here.
        SetClipboardData(CF_UNICODETEXT, h);
    }
    CloseClipboard();
}

// Takes the text from primary when given and from the clipboard otherwise. Both go through the
// same filtering, line break conversion and digit check before Replace.
void Edit::Paste(const UnicodeString* primary) {
    UnicodeString s;
    if (primary) {
        s = *primary;
    } else {
        if (!OpenClipboard(hwnd)) return;
        if (HGLOBAL h = GetClipboardData(CF_UNICODETEXT)) {
            auto* p = static_cast<const char16_t*>(GlobalLock(h));
            std::size_t n = GlobalSize(h) / 2;
            // A block can be larger than its text, so reading stops at the first terminator, or at
            // the block's end if there is none.
            s.assign(p, std::find(p, p + n, u'\0'));
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    s = Filter(s, false);
    if (Multi()) {
        // Lone line feeds become the control's own line breaks.
        UnicodeString t;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // "a\nb" becomes "a\r\nb", while an existing CR LF is kept as it is.
            if (s[i] == u'\n' && (i == 0 || s[i - 1] != u'\r')) t.push_back(u'\r');
            t.push_back(s[i]);
        }
        s = std::move(t);
    }
    // One wrong character refuses the whole paste: "12a" inserts nothing and leaves the selection
    // alone.
    if ((style & ES_NUMBER) &&
        std::any_of(s.begin(), s.end(), [](char16_t c) { return c < u'0' || c > u'9'; }))
        return;
    if (!s.empty()) Replace(SelMin(), SelMax(), s, false);
}

// Text, anchor and caret are all exchanged with the saved ones, and canUndo stays set so that the
// exchange can be repeated. Clearing typing makes the next key save a new copy.
void Edit::Undo() {
    if (!canUndo || ReadOnly()) return;
    // The undo buffer swaps with the text, so a second undo redoes.
    std::swap(text, undoText);
    int a = anchor, c = caret;
    anchor = std::min(undoAnchor, int(text.size()));
    caret = std::min(undoCaret, int(text.size()));
    undoAnchor = a;
    undoCaret = c;
    // The system selects what the undo brought back; keeping the old selection is as useful.
    typing = false;
    Changed();
}

// For the vertical bar thumb is a line index, for the horizontal one a pixel offset. Requests not
// listed return early and change nothing.
void Edit::Scroll(bool vertical, int request, int thumb) {
    if (vertical) {
        int f = first;
        switch (request) {
        case SB_LINEUP:
            f -= 1;
            break;
        case SB_LINEDOWN:
            f += 1;
            break;
        case SB_PAGEUP:
            f -= Visible();
            break;
        case SB_PAGEDOWN:
            f += Visible();
            break;
        case SB_TOP:
            f = 0;
            break;
        case SB_BOTTOM:
            f = int(lines.size()) - Visible();
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            f = thumb;
            break;
        default:
            return;
        }
        // Stricter than the limit in ScrollTo, so the bar stops with a full last page: 100 lines
        // with 20 visible end at first = 80.
        f = std::clamp(f, 0, std::max(0, int(lines.size()) - Visible()));
        ScrollTo(f, xOffset, true);
    } else {
        int x = xOffset;
        switch (request) {
        case SB_LINELEFT:
            x -= averageWidth;
            break;
        case SB_LINERIGHT:
            x += averageWidth;
            break;
        case SB_PAGELEFT:
            x -= int(fmt.right - fmt.left);
            break;
        case SB_PAGERIGHT:
            x += int(fmt.right - fmt.left);
            break;
        case SB_LEFT:
            x = 0;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            x = thumb;
            break;
        default:
            return;
        }
        ScrollTo(first, x, true);
    }
    // ScrollTo moves only the content, so the bars and the caret have to follow here.
    UpdateScrollInfo();
    ShowCaretAt();
}

// Into `given` when the message brings a DC (a subclassing owner painting through the class),
// else between BeginPaint and EndPaint.
void Edit::Paint(HDC given) {
    PAINTSTRUCT ps{};
    HDC pdc = given ? given : BeginPaint(hwnd, &ps);
    if (!pdc) return;
    // A DC that was handed in belongs to the caller, so its font, colours and modes are saved and
    // put back at the end.
    const int saved = given ? SaveDC(pdc) : 0;
    const bool enabled = IsWindowEnabled(hwnd);
    const bool grey = !enabled || ReadOnly();
    // The default colours are set before the parent is asked, so that it can replace them in its
    // handler. Its brush is used for the background, with a system colour if it returns none.
    SetTextColor(pdc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(pdc, GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(hwnd))
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, grey ? kCtlColorStatic : kCtlColorEdit,
                                                      reinterpret_cast<WPARAM>(pdc),
                                                      reinterpret_cast<LPARAM>(hwnd)));
    if (!brush) brush = GetSysColorBrush(grey ? COLOR_BTNFACE : COLOR_WINDOW);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(pdc, &client, brush);
    SelectObject(pdc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(pdc, TRANSPARENT);
    // Read back after the parent's message, so a text colour it chose is used for the lines and
    // the caret.
    const COLORREF ink = GetTextColor(pdc);
    UnicodeString s = Shown();
    if (s.empty() && !cue.empty() && (!focused || cueWhenFocused)) {
        SetTextColor(pdc, GetSysColor(COLOR_GRAYTEXT));
        ExtTextOutW(pdc, int(fmt.left), int(fmt.top), ETO_CLIPPED, &fmt, cue.c_str(), UINT(cue.size()),
                    nullptr);
    }
    const bool showSel = anchor != caret && (focused || (style & ES_NOHIDESEL));
    // Goes one line beyond the visible count so that a partly visible last row is drawn too. The
    // clip rectangle keeps it inside the formatting area.
    for (int li = first; li < int(lines.size()) && li < first + Visible() + 1; ++li) {
        const Line& l = lines[std::size_t(li)];
        auto w = Widths(l);
        int x0 = int(fmt.left) + AlignOffset(l, w.back()) - xOffset;
        int y = int(fmt.top) + (li - first) * lineHeight;
        RECT clip{fmt.left, LONG(y), fmt.right, LONG(std::min<int>(y + lineHeight, int(fmt.bottom)))};
        // Set again for each line, because a highlighted part leaves the selection colour in the
        // DC.
        SetTextColor(pdc, ink);
        ExtTextOutW(pdc, x0, y, ETO_CLIPPED, &clip, s.c_str() + l.start, UINT(l.len), nullptr);
        if (!showSel) continue;
        // The selection is cut to this line: for units 10 to 20 and a selection of 5 to 15, a is 0
        // and b is 5. Lines outside it get an empty range and are skipped.
        int a = std::clamp(SelMin() - l.start, 0, l.len), b = std::clamp(SelMax() - l.start, 0, l.len);
        if (a >= b) continue;
        RECT hi{LONG(x0 + w[std::size_t(a)]), clip.top, LONG(x0 + w[std::size_t(b)]), clip.bottom};
        hi.left = std::max(hi.left, clip.left);
        hi.right = std::min(hi.right, clip.right);
        if (hi.left >= hi.right) continue;
        FillRect(pdc, &hi, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(pdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        // The whole line is drawn a second time, clipped to the highlight, so the selected glyphs
        // fall exactly on the ones below.
        ExtTextOutW(pdc, x0, y, ETO_CLIPPED, &hi, s.c_str() + l.start, UINT(l.len), nullptr);
    }
    // The caret is painted with the text: without it a focused field showed no mark at all.
    const win::CaretState shown = win::GetCaret();
    if (focused && shown.visible && shown.hwnd == hwnd) {
        RECT bar{shown.pos.x, shown.pos.y, shown.pos.x + std::max(shown.width, 1),
                 shown.pos.y + std::max(shown.height, 1)};
        RECT visible;
        // Clipping to the formatting rectangle keeps a caret that is scrolled out of view from
        // being painted over the margins.
        if (IntersectRect(&visible, &bar, &fmt)) {
            HBRUSH caretBrush = CreateSolidBrush(ink);
            FillRect(pdc, &visible, caretBrush);
            DeleteObject(caretBrush);
        }
    }
    if (given)
        RestoreDC(pdc, saved);
    else
        EndPaint(hwnd, &ps);
}

} // namespace editcontrol

namespace {

// The lock guards the map and not the edits in it. Entries are shared so that an Edit can outlive
// its removal while a message is still being handled.
struct Table {
    std::mutex lock;
    std::map<HWND, std::shared_ptr<editcontrol::Edit>> edits;
};
// Created on first use, which also works during static initialisation, and not deleted, so it is
// still there for messages that arrive while the program shuts down.
Table& T() {
    static Table* t = new Table;
    return *t;
}

// WM_NCCREATE adds the entry and WM_NCDESTROY drops it. Messages outside that span find no Edit
// and get the default handling. The lock is released before Handle is called, since handling can
// send messages that come back here and would wait on the same mutex.
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& t = T();
    std::shared_ptr<editcontrol::Edit> e;
    if (msg == WM_NCCREATE) {
        e = std::make_shared<editcontrol::Edit>(hwnd);
        std::lock_guard<std::mutex> g(t.lock);
        t.edits[hwnd] = e;
    } else {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.edits.find(hwnd);
        if (it != t.edits.end()) e = it->second;
    }
    if (!e) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Erasing drops the table's reference while e still holds its own, so the Edit lives until
    // this call has returned from the default handling.
    if (msg == WM_NCDESTROY) {
        std::lock_guard<std::mutex> g(t.lock);
        t.edits.erase(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    if (msg == WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return e->Handle(msg, wParam, lParam); // the shared pointer keeps it alive through re-entry
}

// The variable exists for its initialiser, which registers the class during static initialisation,
// before the program creates its windows. Without CS_DBLCLKS the windows would get no double-click
// messages.
[[maybe_unused]] const bool g_registered = [] {
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &EditProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = WC_EDITW;
    RegisterClassW(&wc);
    return true;
}();

} // namespace
