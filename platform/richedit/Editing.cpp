// What a windowed host forwards: typing, keys and the mouse on the selection, scrolling, the
// clipboard (CF_UNICODETEXT); and word breaks (ICU's word boundaries) and searching.

#include "platform/richedit/RichEditInternal.h"

#include "platform/win/WinClipboard.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WinUser.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <memory>

namespace richedit {

namespace {

// Turns the messages of a windowed host into changes of the selection, the scroll position and the
// text. HandleInput first offers key and mouse messages to a host that asked for them, then sends
// them on to KeyDown, Char or its own mouse and scroll cases. Those work through MoveCaret,
// TypeText, DeleteAt and the clipboard methods, and text changes end in ReplaceText. anchor_ is
// the fixed end of the selection and active_ the moving one; keepX_ holds the column for vertical
// moves. StopGrouping has to run before a change that must not join the typing before it in one
// undo step.
bool Down(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

// Unicode's White_Space property includes the no-break space, so word moves and row ends treat it
// like a plain blank.
bool Space(char16_t c) {
    return u_isUWhiteSpace(c) || c == u'\t';
}

// Judges a single UTF-16 unit. Half of a surrogate pair can't be classified alone, so it counts as
// part of a word, and a whole-word match right beside an emoji is refused.
bool WordChar(char16_t c) {
    return u_isalnum(c) || c == u'_' || (c >= 0xD800 && c < 0xE000);
}

// ICU's word boundaries over one paragraph's text.
class Words {
public:
    // ICU keeps a pointer to the text instead of a copy, so the string must outlive this object
    // and stay unchanged meanwhile.
    explicit Words(const std::u16string& text) : n_(LONG(text.size())) {
        UErrorCode status = U_ZERO_ERROR;
        bi_ = ubrk_open(UBRK_WORD, uloc_getDefault(), reinterpret_cast<const UChar*>(text.data()),
                        int32_t(text.size()), &status);
        // Without an iterator the methods still answer: Following gives the end, Preceding 0 and
        // Segment an empty non-word, so callers need no check of their own.
        if (U_FAILURE(status)) bi_ = nullptr;
    }
    ~Words() {
        if (bi_) ubrk_close(bi_);
    }
    // The destructor closes the iterator; a copy would close it a second time.
    Words(const Words&) = delete;
    // Gives the first boundary strictly after o. The text's end stands in for ICU's "done" value,
    // so loops stepping with it come to a stop at n_.
    LONG Following(LONG o) const {
        if (!bi_ || o >= n_) return n_;
        int32_t b = ubrk_following(bi_, o);
        return b == UBRK_DONE ? n_ : b;
    }
    // Mirrors Following: the last boundary strictly before o, with 0 as the stop.
    LONG Preceding(LONG o) const {
        if (!bi_ || o <= 0) return 0;
        int32_t b = ubrk_preceding(bi_, o);
        return b == UBRK_DONE ? 0 : b;
    }
    // The segment holding character o, and whether it is a word (letters, numbers, ideographs).
    void Segment(LONG o, LONG* start, LONG* end, bool* word) const {
        if (!bi_ || o >= n_) {
            *start = *end = o;
            *word = false;
            return;
        }
        // Preceding looks strictly before o, so it would skip back a whole segment if o were
        // itself a segment's start.
        LONG s = ubrk_isBoundary(bi_, o) ? o : Preceding(o);
        LONG e = Following(s);
        // The rule status describes the segment that ends where the iterator stands, so the
        // iterator must be on the segment's end when the status is read.
        ubrk_following(bi_, s);
        *word = ubrk_getRuleStatus(bi_) >= UBRK_WORD_NUMBER;
        *start = s;
        *end = e;
    }

private:
    UBreakIterator* bi_ = nullptr;
    LONG n_;
};

} // namespace

// ---- Word breaks.

LONG TextServices::FindWordBreak(WPARAM code, LONG cp) {
    // The meaning of the result depends on code: a document position for moves and breaks, a truth
    // value for WB_ISDELIMITER, a class with flags for WB_CLASSIFY. The iterator sees one
    // paragraph, so a move crosses a paragraph mark by itself, as one step.
    cp = std::clamp<LONG>(cp, 0, Length());
    LONG start;
    const std::size_t p = ParaOf(cp, &start);
    const std::u16string& t = paras_[p]->text;
    // o == n is the paragraph's end, where the mark stands; the mark is not part of t, so t must
    // not be indexed there.
    const LONG n = LONG(t.size()), o = cp - start;
    const bool last = p + 1 == paras_.size();
    auto space = [&](LONG i) { return i >= 0 && i < n && Space(t[std::size_t(i)]); };
    switch (code) {
    case WB_ISDELIMITER:
        return o >= n ? 1 : space(o);
    case WB_CLASSIFY: {
        // The end of the last paragraph has no mark after it, hence no line break to report.
        if (o >= n) return last ? 0 : WBF_BREAKLINE;
        const char16_t c = t[std::size_t(o)];
        // The low number is the class (1 white space, 2 punctuation, 0 the rest), with the break
        // flags added to it.
        if (Space(c)) return WBF_ISWHITE | 1;
        if (u_ispunct(c)) return WBF_BREAKAFTER | 2;
        return 0;
    }
    case WB_RIGHT:
    case WB_MOVEWORDRIGHT: {
        if (o >= n) return last ? cp : cp + 1;
        Words w(t);
        LONG b = w.Following(o);
        // Goes to the start of the next segment that isn't blank. In "one  two" from 0 the first
        // boundary is 3, a blank, so the loop goes on to 5.
        while (b < n && space(b))
            b = w.Following(b);
        return start + b;
    }
    case WB_LEFT:
    case WB_MOVEWORDLEFT: {
        if (o == 0) return p == 0 ? 0 : cp - 1;
        Words w(t);
        // Goes back to the start of a segment that isn't blank: in "one  two" from 5 it passes the
        // blanks and gives 0.
        LONG b = w.Preceding(o);
        while (b > 0 && space(b))
            b = w.Preceding(b);
        return start + b;
    }
    case WB_RIGHTBREAK: {
        if (o >= n) return cp;
        Words w(t);
        // Looks at the character before the boundary, so it stops where a word ends, not where the
        // next begins: in "one  two" 0 gives 3, and 3 gives 8.
        LONG b = w.Following(o);
        while (b < n && space(b - 1))
            b = w.Following(b);
        return start + b;
    }
    case WB_LEFTBREAK: {
        if (o == 0) return cp;
        Words w(t);
        // Finds an earlier word end: in "one  two" from 8 the boundary 5 has a blank before it, so
        // the result is 3.
        LONG b = w.Preceding(o);
        while (b > 0 && space(b - 1))
            b = w.Preceding(b);
        return start + b;
    }
    default:
        return 0;
    }
}

// Finds the segment around cp. With inside set, cp must lie within a word and past its first
// character; without it, a run of blanks or a punctuation mark will do, as for a double-click.
// False at a paragraph's end; use from and to after true only.
bool TextServices::WordAt(LONG cp, LONG* from, LONG* to, bool inside) {
    LONG start;
    const std::size_t p = ParaOf(cp, &start);
    const std::u16string& t = paras_[p]->text;
    const LONG o = cp - start;
    if (o >= LONG(t.size())) return false;
    Words w(t);
    LONG s, e;
    bool word;
    w.Segment(o, &s, &e, &word);
    if (inside && (!word || s == o)) return false;
    *from = start + s;
    *to = start + e;
    return e > s;
}

// ---- Searching.

LONG TextServices::FindText(WPARAM flags, const CHARRANGE& range, std::u16string_view needle,
                            CHARRANGE* found) {
    // Set before the early returns, so a failed search leaves -1 in both ends.
    if (found) *found = {-1, -1};
    const LONG len = Length();
    if (needle.empty()) return -1;
    LONG a, b;
    // Both directions are reduced to a stretch from a up to b. Upwards cpMin is the higher end:
    // cpMin 40 and cpMax 10 search 10 to 40. A negative cpMax means as far as the text goes in
    // that direction.
    if (flags & FR_DOWN) {
        a = std::clamp<LONG>(range.cpMin, 0, len);
        b = range.cpMax < 0 ? len : std::clamp<LONG>(range.cpMax, 0, len);
    } else {
        // Upwards from cpMin back to cpMax.
        a = range.cpMax < 0 ? 0 : std::clamp<LONG>(range.cpMax, 0, len);
        b = range.cpMin < 0 ? len : std::clamp<LONG>(range.cpMin, 0, len);
    }
    // Also catches a reversed range, whose length is negative, before Text is asked for it.
    if (b - a < LONG(needle.size())) return -1;
    std::u16string hay = Text(a, b - a), what(needle);
    // Char turns both line ends into '\r' when typed, so a line feed in the needle has to be
    // looked for as '\r'.
    for (char16_t& c : what)
        if (c == u'\n') c = u'\r';
    // An index into hay must remain an offset from a, so folding may not change lengths; 'ß'
    // therefore doesn't match "ss".
    if (!(flags & FR_MATCHCASE)) {
        // Simple case folding, unit by unit (surrogates stay), so positions stay.
        auto fold = [](std::u16string& s) {
            for (char16_t& c : s)
                if (c < 0xD800 || c >= 0xE000) c = char16_t(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        };
        fold(hay);
        fold(what);
    }
    // Looks at the neighbours in the document, not in hay, so a word cut by the range's edge
    // doesn't pass as whole.
    auto whole = [&](std::size_t at) {
        if (!(flags & FR_WHOLEWORD)) return true;
        const LONG s = a + LONG(at), e = s + LONG(what.size());
        const char16_t before = s > 0 ? CharAt(s - 1) : 0, after = CharAt(e);
        return !WordChar(before) && !WordChar(after);
    };
    std::size_t at = std::u16string::npos;
    if (flags & FR_DOWN) {
        // Goes on one unit after a refused match, not a needle's length, so overlapping candidates
        // are tried too.
        for (std::size_t i = hay.find(what); i != std::u16string::npos; i = hay.find(what, i + 1))
            if (whole(i)) {
                at = i;
                break;
            }
    } else {
        // A refused match at 0 has to end the loop: i - 1 would wrap round to npos and rfind would
        // start again from the end, forever.
        for (std::size_t i = hay.rfind(what); i != std::u16string::npos;
             i = i ? hay.rfind(what, i - 1) : std::u16string::npos)
            if (whole(i)) {
                at = i;
                break;
            }
    }
    if (at == std::u16string::npos) return -1;
    const LONG cp = a + LONG(at);
    if (found) *found = {cp, cp + LONG(what.size())};
    return cp;
}

// ---- Clipboard.

void TextServices::CopyRange(LONG a, LONG b, bool cut) {
    a = std::clamp<LONG>(a, 0, Length());
    // With a as the lower bound, a reversed range becomes empty and leaves the clipboard as it
    // was.
    b = std::clamp<LONG>(b, a, Length());
    // Password text doesn't reach the clipboard, and the return comes before the deletion, so
    // cutting it does nothing either.
    if (a == b || (props_ & TXTBIT_USEPASSWORD)) return;
    std::u16string text = Text(a, b - a, true);
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        // The clipboard requires a movable block; the extra unit is for the terminating zero.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
        if (auto* dst = static_cast<WCHAR*>(mem ? GlobalLock(mem) : nullptr)) {
            std::copy(text.begin(), text.end(), dst);
            dst[text.size()] = 0;
            GlobalUnlock(mem);
            // Once SetClipboardData succeeds the block belongs to the system, so it is freed here
            // on failure alone.
            if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
        } else if (mem) {
            GlobalFree(mem);
        }
        CloseClipboard();
    }
    // In a read-only text a cut amounts to a copy.
    if (cut && !ReadOnly()) {
        Insert how;
        StopGrouping();
        ReplaceText(a, b - a, u"", how);
        SetSelection(a, a);
    }
}

// Replaces len characters at cp and returns the count from ReplaceText, which Paste uses to put
// the caret behind the new text. 0 if the text is read-only or the clipboard can't be opened.
LONG TextServices::PasteAt(LONG cp, LONG len) {
    if (ReadOnly()) return 0;
    std::u16string text;
    if (!OpenClipboard(nullptr)) return 0;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* src = static_cast<const WCHAR*>(GlobalLock(mem))) {
            // The block may be larger than its string or lack the zero, so the scan is bounded by
            // the block: 10 bytes allow at most 5 units.
            const std::size_t cap = GlobalSize(mem) / sizeof(WCHAR);
            std::size_t n = 0;
            while (n < cap && src[n])
                ++n;
            text.assign(src, n);
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    // Closing the group before and after keeps the paste out of an undo step with the typing on
    // either side.
    StopGrouping();
    Insert how;
    const LONG n = ReplaceText(cp, len, text, how);
    StopGrouping();
    return n;
}

void TextServices::Paste() {
    if (ReadOnly()) return;
    const LONG at = SelMin();
    const LONG n = PasteAt(at, SelMax() - at);
    SetSelection(at + n, at + n);
    if (inPlace_) ScrollPointIntoView(active_);
}

// ---- Keys and the mouse.

namespace {
bool KeyMessage(UINT msg) {
    return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR || msg == WM_SYSKEYDOWN ||
           msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
}
bool MouseMessage(UINT msg) {
    // The range spans moves and the left, right and middle buttons' down, up and double-click
    // messages.
    return (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) || msg == WM_MOUSEWHEEL;
}
} // namespace

void TextServices::TypeText(std::u16string_view text) {
    if (ReadOnly()) return;
    LONG a = SelMin(), len = SelMax() - a;
    // Overtyping applies to a single unit with nothing selected. At the paragraph's end len stays
    // 0, so the mark isn't overwritten and the paragraphs don't join.
    if (overtype_ && len == 0 && text.size() == 1) {
        LONG start;
        const std::size_t p = ParaOf(a, &start);
        if (a - start < LONG(paras_[p]->text.size())) {
            len = 1;
            const char16_t c = CharAt(a);
            // A surrogate pair is replaced as a whole, so that no lone half remains.
            if (c >= 0xD800 && c < 0xDC00) len = 2;
        }
    }
    Insert how;
    how.group = UndoStep::Typing;
    CharRef keep;
    // A format chosen for the next input holds only while the caret is still where it was chosen.
    if (hasInsertFmt_ && insertFmtAt_ == active_) {
        how.useFormat = true;
        how.fmt = insertFmt_;
    }
    LONG n = ReplaceText(a, len, text, how);
    // The caret moves without closing the typing group.
    anchor_ = active_ = a + n;
    if (how.useFormat) {
        // Typing on in the same format.
        hasInsertFmt_ = true;
        insertFmt_ = how.fmt;
        insertFmtAt_ = active_;
    }
    SelChanged();
    if (inPlace_) ScrollPointIntoView(active_);
}

// With a selection, deletes just that and ignores both flags; otherwise one character or word to
// the side given by forward.
void TextServices::DeleteAt(bool forward, bool word) {
    if (ReadOnly()) return;
    LONG a = SelMin(), b = SelMax();
    if (a == b) {
        if (forward) {
            b = word ? FindWordBreak(WB_MOVEWORDRIGHT, a) : std::min(Length(), a + 1);
            // Takes both halves of a surrogate pair: with one at 5 and 6 and the caret at 5, b
            // goes from 6 to 7.
            if (!word && b - a == 1 && b < Length()) {
                const char16_t c = CharAt(a), d = CharAt(b);
                if (c >= 0xD800 && c < 0xDC00 && d >= 0xDC00 && d < 0xE000) ++b;
            }
        } else {
            a = word ? FindWordBreak(WB_MOVEWORDLEFT, b) : std::max<LONG>(0, b - 1);
            if (!word && a > 0 && b - a == 1) {
                const char16_t c = CharAt(a - 1), d = CharAt(a);
                if (c >= 0xD800 && c < 0xDC00 && d >= 0xDC00 && d < 0xE000) --a;
            }
        }
    }
    // At the document's start or end there may be nothing to delete; leaving here avoids an empty
    // change.
    if (a == b) return;
    Insert how;
    // Deletions from a bare caret may share an undo step; removing a selection starts apart from
    // what came before.
    how.group = SelMin() == SelMax() ? UndoStep::Deleting : UndoStep::None;
    if (how.group == UndoStep::None) StopGrouping();
    ReplaceText(a, b - a, u"", how);
    anchor_ = active_ = a;
    SelChanged();
    if (inPlace_) ScrollPointIntoView(active_);
}

// Moves the active end, with the anchor following unless extend is set. Vertical moves pass
// keepColumn; others forget the column by setting keepX_ to -1.
void TextServices::MoveCaret(LONG to, bool extend, bool keepColumn) {
    if (!keepColumn) keepX_ = -1;
    StopGrouping();
    to = std::clamp<LONG>(to, 0, Length());
    SetSelection(extend ? anchor_ : to, to);
    if (inPlace_) ScrollPointIntoView(to);
}

// Returns whether the key was used. Moves start from the active end of the selection, not from its
// lower end.
bool TextServices::KeyDown(int vk) {
    const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
    const LONG a = SelMin(), b = SelMax(), at = active_;
    // Steps over a surrogate pair as one character, as prevChar does backwards.
    auto nextChar = [&](LONG cp) {
        LONG n = std::min(Length(), cp + 1);
        if (n < Length() && CharAt(cp) >= 0xD800 && CharAt(cp) < 0xDC00) ++n;
        return n;
    };
    auto prevChar = [&](LONG cp) {
        LONG n = std::max<LONG>(0, cp - 1);
        if (n > 0 && CharAt(n) >= 0xDC00 && CharAt(n) < 0xE000) --n;
        return n;
    };
    auto vertical = [&](int rows) {
        Point pt = PointOf(at);
        // The column is taken at the first vertical move and kept for the next, so going from x
        // 120 through a short row comes back to 120.
        if (keepX_ < 0) keepX_ = pt.x;
        // Holds the row inside the document, so Up on the first row stays on it; the inner max
        // keeps the bounds in order if there are no rows.
        const LONG row = std::clamp<LONG>(RowOfCp(at) + rows, 0, std::max<LONG>(0, RowCount() - 1));
        std::size_t r;
        std::size_t p = RowPara(row, &r);
        const int y = ParaTop(p) + paras_[p]->lay->rows[r].top;
        MoveCaret(CpFromPoint(keepX_, y), shift, true);
    };
    switch (vk) {
    case VK_LEFT:
        // With a selection and no Shift or Ctrl, the arrow collapses it to the edge on that side
        // instead of moving a character further.
        if (!shift && a != b && !ctrl)
            MoveCaret(a, false);
        else
            MoveCaret(ctrl ? FindWordBreak(WB_MOVEWORDLEFT, at) : prevChar(at), shift);
        return true;
    case VK_RIGHT:
        if (!shift && a != b && !ctrl)
            MoveCaret(b, false);
        else
            MoveCaret(ctrl ? FindWordBreak(WB_MOVEWORDRIGHT, at) : nextChar(at), shift);
        return true;
    case VK_UP:
        vertical(-1);
        return true;
    case VK_DOWN:
        vertical(1);
        return true;
    case VK_PRIOR:
    case VK_NEXT: {
        RECT area = TextArea();
        const int page = std::max<LONG>(1, area.bottom - area.top);
        Point pt = PointOf(at);
        if (keepX_ < 0) keepX_ = pt.x;
        const int y = vk == VK_PRIOR ? pt.top - page : pt.top + page;
        // View and caret go by the same page height, so the caret roughly keeps its place on the
        // screen.
        ScrollTo(scrollX_, scrollY_ + (vk == VK_PRIOR ? -page : page));
        MoveCaret(CpFromPoint(keepX_, std::max(0, y)), shift, true);
        return true;
    }
    case VK_HOME:
        MoveCaret(ctrl ? 0 : RowStartCp(RowOfCp(at)), shift);
        return true;
    case VK_END: {
        if (ctrl) {
            MoveCaret(Length(), shift);
        } else {
            // Example: a row starts at 10 with length 6, the next at 16, and 15 is a blank. End
            // goes to 15, since 16 already belongs to the next row.
            const LONG row = RowOfCp(at);
            LONG end = RowStartCp(row) + RowLength(row);
            // A wrapped row ends before the space it broke at.
            if (row + 1 < RowCount() && end == RowStartCp(row + 1) && end > RowStartCp(row) &&
                Space(CharAt(end - 1)))
                --end;
            MoveCaret(end, shift);
        }
        return true;
    }
    case VK_DELETE:
        if (shift)
            Copy(true);
        else
            DeleteAt(true, ctrl);
        return true;
    case VK_INSERT:
        if (shift)
            Paste();
        else if (ctrl)
            Copy(false);
        else
            overtype_ = !overtype_;
        return true;
    default:
        break;
    }
    // AltGr arrives as Ctrl with Alt, so these shortcuts need Alt to be up; otherwise characters
    // typed with AltGr would trigger them.
    if (ctrl && !Down(VK_MENU)) {
        switch (vk) {
        case 'A':
            StopGrouping();
            SetSelection(0, Length());
            return true;
        case 'C':
            Copy(false);
            return true;
        case 'X':
            Copy(true);
            return true;
        case 'V':
            Paste();
            return true;
        case 'Z':
            UndoOne();
            return true;
        case 'Y':
            RedoOne();
            return true;
        default:
            break;
        }
    }
    return false;
}

// Returns whether the character was used. A single-line text swallows Enter but hands Tab back to
// the caller.
bool TextServices::Char(WPARAM ch) {
    switch (ch) {
    case 8:
        DeleteAt(false, false);
        return true;
    case 0x7F: // Ctrl+Backspace
        DeleteAt(false, true);
        return true;
    case u'\r':
    case u'\n':
        if (!MultiLine()) return true;
        TypeText(u"\r");
        return true;
    case u'\t':
        if (!MultiLine()) return false;
        TypeText(u"\t");
        return true;
    default:
        break;
    }
    if (ch < 0x20) return true; // the characters of Ctrl combinations the key handling took
    const char16_t c = char16_t(ch);
    TypeText(std::u16string_view(&c, 1));
    return true;
}

// Turns window coordinates into document ones: y 30 with the area's top at 4 and scrollY_ 100
// gives 126. The macros keep the sign, so points above or left of the window work during a
// captured drag.
LONG TextServices::HitTest(LPARAM lParam) {
    RECT area = TextArea();
    return CpFromPoint(GET_X_LPARAM(lParam) - area.left + scrollX_,
                       GET_Y_LPARAM(lParam) - area.top + scrollY_);
}

// Returns whether the message was handled; of the cases here, EM_CANPASTE alone writes to result.
bool TextServices::HandleInput(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (((eventMask_ & ENM_KEYEVENTS) && KeyMessage(msg)) ||
        ((eventMask_ & ENM_MOUSEEVENTS) && MouseMessage(msg))) {
        MSGFILTER mf{};
        mf.msg = msg;
        mf.wParam = wParam;
        mf.lParam = lParam;
        if (host_->TxNotify(EN_MSGFILTER, &mf) == S_FALSE) return true; // the host took it
        // The host may have changed the message in the record, so the switch goes by the record's
        // values.
        msg = mf.msg;
        wParam = mf.wParam;
        lParam = mf.lParam;
    }
    switch (msg) {
    case WM_SETFOCUS:
        focused_ = true;
        ViewChanged();
        return true;
    case WM_KILLFOCUS:
        focused_ = false;
        dragging_ = false;
        ViewChanged();
        return true;
    case WM_KEYDOWN:
        return KeyDown(int(wParam));
    case WM_CHAR:
        return Char(wParam);
    case WM_LBUTTONDOWN: {
        host_->TxSetFocus();
        const LONG cp = HitTest(lParam);
        keepX_ = -1;
        StopGrouping();
        SetSelection((wParam & MK_SHIFT) ? anchor_ : cp, cp);
        dragging_ = true;
        // Must be reset, because releasing the button leaves it set and the next plain drag would
        // otherwise go by words.
        wordDrag_ = false;
        dragAnchorMin_ = dragAnchorMax_ = SelMin() == SelMax() ? cp : anchor_;
        host_->TxSetCapture(1);
        return true;
    }
    case WM_LBUTTONDBLCLK: {
        const LONG cp = HitTest(lParam);
        LONG s, e;
        if (WordAt(cp, &s, &e, false)) {
            SetSelection(s, e);
            wordDrag_ = true;
            dragAnchorMin_ = s;
            dragAnchorMax_ = e;
        }
        dragging_ = true;
        host_->TxSetCapture(1);
        return true;
    }
    case WM_MOUSEMOVE: {
        // Checks the button as well, so a drag whose release went elsewhere stops following the
        // mouse.
        if (!dragging_ || !(wParam & MK_LBUTTON)) return false;
        LONG cp = HitTest(lParam);
        if (wordDrag_) {
            LONG s, e;
            // Left of the first word, the selection is anchored at that word's right end so the
            // word stays selected: with 10 to 15 clicked and the mouse in a word at 3 to 7, it
            // runs from 15 back to 3.
            if (cp < dragAnchorMin_) {
                if (WordAt(cp, &s, &e, false)) cp = s;
                SetSelection(dragAnchorMax_, cp);
            } else {
                // To the right the anchor is the word's start, and max keeps at least the whole
                // word while the mouse is still inside it.
                if (cp > dragAnchorMax_ && WordAt(cp, &s, &e, false)) cp = e;
                SetSelection(dragAnchorMin_, std::max(cp, dragAnchorMax_));
            }
        } else {
            SetSelection(anchor_, cp);
        }
        ScrollPointIntoView(active_);
        return true;
    }
    case WM_LBUTTONUP:
        if (dragging_) {
            dragging_ = false;
            host_->TxSetCapture(0);
        }
        return true;
    case WM_MOUSEWHEEL: {
        // The delta is signed: without the cast a turn of -120 would read as 65416.
        const int delta = int(std::int16_t(HIWORD(wParam)));
        const LONG first = RowOfCp(CpFromPoint(0, scrollY_));
        std::size_t r;
        std::size_t p = RowPara(first, &r);
        const int rowH = std::max(1, paras_[p]->lay->rows[r].height);
        // Three rows a notch: delta 120 with 16-pixel rows gives 48 pixels. Multiplying before
        // dividing lets a fine wheel's delta of 30 still give 12.
        ScrollTo(scrollX_, scrollY_ - delta * 3 * rowH / WHEEL_DELTA);
        return true;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const bool v = msg == WM_VSCROLL;
        RECT area = TextArea();
        const int page = std::max<LONG>(1, v ? area.bottom - area.top : area.right - area.left);
        // A line step is a tenth of the view's height, such as 30 for 300 pixels, and 8 pixels
        // sideways.
        const int line = v ? std::max(1, page / 10) : 8;
        int pos = v ? scrollY_ : scrollX_;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            pos -= line;
            break;
        case SB_LINEDOWN:
            pos += line;
            break;
        case SB_PAGEUP:
            pos -= page;
            break;
        case SB_PAGEDOWN:
            pos += page;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            pos = HIWORD(wParam);
            break;
        case SB_TOP:
            pos = 0;
            break;
        case SB_BOTTOM:
            pos = v ? ContentHeight() : ContentWidth();
            break;
        default:
            // Other codes, such as the end of scrolling, move nothing but count as handled.
            return true;
        }
        if (v)
            ScrollTo(scrollX_, pos);
        else
            ScrollTo(pos, scrollY_);
        return true;
    }
    case WM_COPY:
        Copy(false);
        return true;
    case WM_CUT:
        Copy(true);
        return true;
    case WM_PASTE:
        Paste();
        return true;
    case WM_CLEAR:
        if (!ReadOnly() && SelMin() != SelMax()) {
            Insert how;
            const LONG a = SelMin();
            ReplaceText(a, SelMax() - a, u"", how);
            SetSelection(a, a);
        }
        return true;
    case EM_CANPASTE:
        *result = !ReadOnly() &&
                  (IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT));
        return true;
    // The format asked for in wParam is ignored; this is the plain text paste.
    case EM_PASTESPECIAL:
        Paste();
        return true;
    default:
        return false;
    }
}

} // namespace richedit
