// The text object model: the document's calls on the text services, and ranges (and the
// selection) that follow edits. The character format of a range is TomFont.cpp's.

#include "platform/richedit/RichEditInternal.h"
#include "platform/richedit/TomShared.h"

#include "platform/win/WinClipboard.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstring>

namespace richedit {

// ---- The document.

HRESULT TextServices::GetName(BSTR* name) {
    if (name) *name = nullptr;
    return E_NOTIMPL;
}

// Callers share one selection object. While selection_ is set it only gains a reference, otherwise
// a TomRange is made with the selection flag. Its ends 0, 0 are placeholders, because Start and
// End of a selection read SelMin and SelMax from the services.
HRESULT TextServices::GetSelection(ITextSelection** selection) {
    if (Bad(selection)) return E_INVALIDARG;
    return Guarded([&] {
        if (selection_) {
            selection_->AddRef();
        } else {
            selection_ = new TomRange(this, 0, 0, true);
        }
        *selection = selection_;
        return S_OK;
    });
}

HRESULT TextServices::GetStoryCount(LONG* count) {
    if (Bad(count)) return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

HRESULT TextServices::GetStoryRanges(ITextStoryRanges** stories) {
    if (stories) *stories = nullptr;
    return E_NOTIMPL;
}

// The value is the inverse of modified_: an unmodified document reports tomTrue.
HRESULT TextServices::GetSaved(LONG* value) {
    if (Bad(value)) return E_INVALIDARG;
    *value = modified_ ? tomFalse : tomTrue;
    return S_OK;
}

// tomTrue is -1, so a plain 1 is refused here rather than taken as true.
HRESULT TextServices::SetSaved(LONG value) {
    if (value != tomTrue && value != tomFalse) return E_INVALIDARG;
    modified_ = value == tomFalse;
    return S_OK;
}

HRESULT TextServices::GetDefaultTabStop(float* value) {
    if (Bad(value)) return E_INVALIDARG;
    *value = 36.0f; // 720 twips
    return S_OK;
}

HRESULT TextServices::SetDefaultTabStop(float) {
    return E_NOTIMPL;
}

HRESULT TextServices::New() {
    return Guarded([&] {
        ResetText(u"");
        return S_OK;
    });
}

HRESULT TextServices::Open(VARIANT*, LONG, LONG) {
    return E_NOTIMPL;
}

HRESULT TextServices::Save(VARIANT*, LONG, LONG) {
    return E_NOTIMPL;
}

HRESULT TextServices::Freeze(LONG* count) {
    ++freeze_;
    if (count) *count = freeze_;
    return S_OK;
}

// Undoes one Freeze. After two Freeze calls the first Unfreeze reports 1 and returns S_FALSE, the
// second reports 0 and returns S_OK. A surplus call leaves the count at 0, so it cannot go
// negative and throw off a later Freeze.
HRESULT TextServices::Unfreeze(LONG* count) {
    return Guarded([&] {
        Scope scope(*this);
        if (freeze_ > 0) --freeze_;
        if (count) *count = freeze_;
        if (freeze_ > 0) return S_FALSE;
        // A view change is passed on only once the count is back at 0, and the flag is cleared
        // first so that it is passed on once.
        if (frozenView_) {
            frozenView_ = false;
            ViewChanged();
        }
        return S_OK;
    });
}

HRESULT TextServices::BeginEditCollection() {
    return E_NOTIMPL;
}

HRESULT TextServices::EndEditCollection() {
    return E_NOTIMPL;
}

// The count doubles as a control code. tomTrue, tomSuspend and tomResume are negative, so the
// switch has to come before the check for negative counts. tomFalse is 0, so a count of 0 sets the
// undo limit to 0 instead of undoing nothing.
HRESULT TextServices::Undo(LONG count, LONG* done) {
    return Guarded([&] {
        if (done) *done = 0;
        switch (count) {
        case tomSuspend:
            undoSuspended_ = true;
            return S_OK;
        case tomResume:
            undoSuspended_ = false;
            return S_OK;
        case tomFalse:
            SetUndoLimit(0);
            return S_OK;
        case tomTrue:
            // A limit that is already in force is kept; 100 applies only when undo was off.
            if (undoLimit_ == 0) SetUndoLimit(100);
            return S_OK;
        default:
            break;
        }
        if (count < 0) return E_INVALIDARG;
        LONG n = 0;
        // Stops at the first step that cannot be undone. A count of 5 with three steps available
        // gives 3 in done and S_FALSE.
        while (n < count && UndoOne())
            ++n;
        if (done) *done = n;
        return n == count ? S_OK : S_FALSE;
    });
}

// Takes no control codes, unlike Undo: a count of 0 does nothing and returns S_OK, and negative
// counts are errors.
HRESULT TextServices::Redo(LONG count, LONG* done) {
    return Guarded([&] {
        if (done) *done = 0;
        if (count < 0) return E_INVALIDARG;
        LONG n = 0;
        while (n < count && RedoOne())
            ++n;
        if (done) *done = n;
        return n == count ? S_OK : S_FALSE;
    });
}

// The ends may come in either order and may lie outside the text. With a length of 10, Range(12,
// 4) gives 4 to 10.
HRESULT TextServices::Range(LONG start, LONG end, ITextRange** range) {
    if (Bad(range)) return E_INVALIDARG;
    return Guarded([&] {
        const LONG a = std::clamp<LONG>(std::min(start, end), 0, Length());
        const LONG b = std::clamp<LONG>(std::max(start, end), 0, Length());
        *range = new TomRange(this, a, b);
        return S_OK;
    });
}

HRESULT TextServices::RangeFromPoint(LONG x, LONG y, ITextRange** range) {
    if (Bad(range)) return E_INVALIDARG;
    return Guarded([&] {
        POINT pt{x, y};
        host_->TxScreenToClient(&pt);
        RECT area = TextArea();
        // From client coordinates, taking off the text area's corner and adding the scroll offset
        // gives a position in the whole laid-out text, which is what CpFromPoint expects.
        // TomRange::GetPoint does the reverse.
        const LONG cp = CpFromPoint(pt.x - area.left + scrollX_, pt.y - area.top + scrollY_);
        *range = new TomRange(this, cp, cp);
        return S_OK;
    });
}

// Replaces len characters at cp by a slice of text with its formats, as a single undo step.
// ChangeCase uses it so that the formats survive.
void TextServices::ReplaceSlice(LONG cp, LONG len, const Slice& slice) {
    Scope scope(*this);
    UndoStep step;
    step.kind = UndoStep::Text;
    step.cp = cp;
    // The selection has to be noted before ApplySlice changes the text, since undo needs the state
    // from before the edit.
    step.selMin = SelMin();
    step.selMax = SelMax();
    ApplySlice(cp, len, slice, &step.removed);
    if (Recording()) {
        step.inserted = slice;
        Record(std::move(step));
    } else {
        // With no step recorded for this edit, the older steps would hold positions in a text that
        // no longer exists, so they are dropped.
        ClearUndo();
    }
    TextChanged();
}

// ---- Ranges.

TomRange::TomRange(TextServices* s, LONG start, LONG end, bool isSelection)
    : s_(s), start_(start), end_(end), isSelection_(isSelection) {
    // The services keep track of the range from here until the destructor detaches it.
    s_->Attach(this);
}

TomRange::~TomRange() {
    // s_ can be null by now, and then there is nothing to detach from.
    if (s_) s_->Detach(this);
}

// The selection has no position of its own and reads the live one. A plain range uses its stored
// start, held to the current length so that it cannot point past the text.
LONG TomRange::Start() const {
    if (!s_) return 0;
    return isSelection_ ? s_->SelMin() : std::min(start_, s_->Length());
}

LONG TomRange::End() const {
    if (!s_) return 0;
    return isSelection_ ? s_->SelMax() : std::min(end_, s_->Length());
}

// Moves both ends, clamped to the text. It does not sort them, so callers pass start no greater
// than end, and it uses s_ unchecked, so they must first have made sure that s_ is set.
void TomRange::Set(LONG start, LONG end) {
    const LONG len = s_->Length();
    start = std::clamp<LONG>(start, 0, len);
    end = std::clamp<LONG>(end, 0, len);
    if (isSelection_) {
        TextServices::Scope scope(*s_);
        // A selection also has an active end, which should stay on the side where it was. If 3 to
        // 8 is selected with 3 active, Set(3, 10) calls SetSelection(10, 3), so 3 remains the
        // active end.
        const bool atStart = s_->SelActive() < std::max(s_->SelMin(), s_->SelMax()) &&
                             s_->SelMin() != s_->SelMax() && s_->SelActive() == s_->SelMin();
        s_->SetSelection(atStart ? end : start, atStart ? start : end);
    } else {
        start_ = start;
        end_ = end;
    }
}

// One pointer serves all the interfaces because ITextSelection derives from ITextRange, which
// derives from IDispatch. A plain range refuses ITextSelection, so a caller can tell the two apart
// this way.
HRESULT TomRange::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IUnknown::IID || iid == IDispatch::IID || iid == ITextRange::IID ||
        (isSelection_ && iid == ITextSelection::IID)) {
        *obj = static_cast<ITextSelection*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

Integer TomRange::AddRef() noexcept {
    return ++refs_;
}

Integer TomRange::Release() noexcept {
    // The count is copied because refs_ no longer exists after the delete.
    Integer left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Leaves the enclosing method with CO_E_RELEASED when s_ is null, as a range can outlive its
// services. It must come before the first use of s_; methods that clear an out parameter usually
// do so ahead of it, so the caller gets a defined value on that failure too.
#define ZOLV_TOM_LIVE                                                                                        \
    if (!s_) return CO_E_RELEASED

HRESULT TomRange::GetText(BSTR* text) {
    if (Bad(text)) return E_INVALIDARG;
    *text = nullptr;
    ZOLV_TOM_LIVE;
    return Guarded([&] { return GiveBstr(s_->Text(Start(), End() - Start()), text); });
}

HRESULT TomRange::SetText(BSTR text) {
    ZOLV_TOM_LIVE;
    if (s_->ReadOnly()) return E_ACCESSDENIED;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG a = Start(), len = End() - a;
        TextServices::Insert how;
        // The new text takes the format of the text it replaces.
        if (len > 0 && !s_->FormatAt(a).hidden) {
            how.useFormat = true;
            how.fmt = s_->RefAt(a);
        }
        s_->StopGrouping();
        // The new end is computed from the count that ReplaceText returns, not from the length of
        // the string passed in, so the range covers what is in the text.
        const LONG n = s_->ReplaceText(a, len, BstrView(text), how);
        Set(a, a + n);
        return S_OK;
    });
}

HRESULT TomRange::GetChar(LONG* ch) {
    if (Bad(ch)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    *ch = s_->CharAt(Start());
    return S_OK;
}

HRESULT TomRange::SetChar(LONG ch) {
    ZOLV_TOM_LIVE;
    if (s_->ReadOnly()) return E_ACCESSDENIED;
    // The character is a single UTF-16 unit, so code points above 0xFFFF are refused.
    if (ch < 0 || ch > 0xFFFF) return E_INVALIDARG;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG a = Start();
        const char16_t c = char16_t(ch);
        TextServices::Insert how;
        // At the end of the text there is no character to replace, so the length is 0 and the
        // character is inserted.
        s_->ReplaceText(a, a < s_->Length() ? 1 : 0, std::u16string_view(&c, 1), how);
        return S_OK;
    });
}

// The copy is always a plain range. A duplicate of the selection keeps the ends of this moment and
// does not move when the user selects something else.
HRESULT TomRange::GetDuplicate(ITextRange** range) {
    if (Bad(range)) return E_INVALIDARG;
    *range = nullptr;
    ZOLV_TOM_LIVE;
    return Guarded([&] {
        *range = new TomRange(s_, Start(), End());
        return S_OK;
    });
}

// Hands out another range over the same text, not a separate copy of the content.
HRESULT TomRange::GetFormattedText(ITextRange** range) {
    return GetDuplicate(range);
}

HRESULT TomRange::SetFormattedText(ITextRange*) {
    return E_NOTIMPL;
}

HRESULT TomRange::GetStart(LONG* cp) {
    if (Bad(cp)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    *cp = Start();
    return S_OK;
}

// A start beyond the end takes the end with it: on 3 to 8, SetStart(10) gives 10 to 10. Set clamps
// values outside the text.
HRESULT TomRange::SetStart(LONG cp) {
    ZOLV_TOM_LIVE;
    const LONG e = End();
    Set(cp, std::max(cp, e));
    return S_OK;
}

HRESULT TomRange::GetEnd(LONG* cp) {
    if (Bad(cp)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    *cp = End();
    return S_OK;
}

// The mirror of SetStart: on 3 to 8, SetEnd(1) gives 1 to 1.
HRESULT TomRange::SetEnd(LONG cp) {
    ZOLV_TOM_LIVE;
    const LONG a = Start();
    Set(std::min(a, cp), cp);
    return S_OK;
}

HRESULT TomRange::GetFont(ITextFont** font) {
    if (Bad(font)) return E_INVALIDARG;
    *font = nullptr;
    ZOLV_TOM_LIVE;
    return Guarded([&] {
        *font = new TomFont(this);
        return S_OK;
    });
}

// Applies the format through a temporary font object bound to this range, so the work is done by
// TomFont's SetDuplicate. The ComPtr releases that object on return.
HRESULT TomRange::SetFont(ITextFont* font) {
    ZOLV_TOM_LIVE;
    if (!font) return E_INVALIDARG;
    ComPtr<ITextFont> mine;
    if (FAILED(GetFont(mine.Out()))) return E_OUTOFMEMORY;
    return mine->SetDuplicate(font);
}

HRESULT TomRange::GetPara(ITextPara** para) {
    if (para) *para = nullptr;
    return E_NOTIMPL;
}

HRESULT TomRange::SetPara(ITextPara*) {
    return E_NOTIMPL;
}

HRESULT TomRange::GetStoryLength(LONG* count) {
    if (Bad(count)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    *count = s_->Length() + 1; // the final paragraph end
    return S_OK;
}

HRESULT TomRange::GetStoryType(LONG* value) {
    if (Bad(value)) return E_INVALIDARG;
    *value = tomMainTextStory;
    return S_OK;
}

// A nonzero argument collapses to the start, zero to the end. An already empty range is left alone
// and reported with S_FALSE.
HRESULT TomRange::Collapse(LONG start) {
    ZOLV_TOM_LIVE;
    const LONG a = Start(), b = End();
    if (a == b) return S_FALSE;
    if (start)
        Set(a, a);
    else
        Set(b, b);
    return S_OK;
}

// Gives -1 for a unit it does not know, which callers turn into E_NOTIMPL. When nothing lies
// further in the direction asked, characters, paragraphs, lines and the story give back the edge
// of the text itself; the counting loops stop when the position no longer changes.
LONG TomRange::UnitStart(LONG unit, LONG cp, bool forward) {
    // The next (or previous) unit boundary from cp.
    const LONG len = s_->Length();
    switch (unit) {
    case tomCharacter: {
        LONG n = forward ? std::min(len, cp + 1) : std::max<LONG>(0, cp - 1);
        // A surrogate pair counts as one character. Going forward from 4 onto a high surrogate
        // gives 6, not 5; going back from 6 lands on the low half at 5 and steps on to 4.
        const char16_t c = s_->CharAt(forward ? cp : n);
        if (forward && n < len && c >= 0xD800 && c < 0xDC00) ++n;
        if (!forward && n > 0 && c >= 0xDC00 && c < 0xE000) --n;
        return n;
    }
    case tomWord:
        return s_->FindWordBreak(forward ? WB_MOVEWORDRIGHT : WB_MOVEWORDLEFT, cp);
    case tomParagraph: {
        LONG start;
        std::size_t p = s_->ParaOf(cp, &start);
        if (forward) return p + 1 < s_->ParaCount() ? s_->ParaStart(p + 1) : len;
        // From inside a paragraph, back means its own start; from the start itself it means the
        // previous paragraph. With paragraphs at 0 and 10, 14 gives 10 and 10 gives 0. Lines
        // follow the same pattern.
        if (cp > start) return start;
        return p > 0 ? s_->ParaStart(p - 1) : 0;
    }
    case tomLine: {
        const LONG row = s_->RowOfCp(cp);
        const LONG rs = s_->RowStartCp(row);
        if (forward) {
            const LONG next = s_->RowStartCp(row + 1);
            // RowStartCp is negative for a row past the last one, and the end of the text then
            // serves as the boundary.
            return next < 0 ? len : next;
        }
        if (cp > rs) return rs;
        return row > 0 ? s_->RowStartCp(row - 1) : 0;
    }
    case tomStory:
        return forward ? len : 0;
    default:
        return -1;
    }
}

// Widens the range outwards to whole units. The new ends are worked out first and set together, so
// an unsupported unit leaves the range as it was.
HRESULT TomRange::Expand(LONG unit, LONG* delta) {
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    const LONG a = Start(), b = End();
    LONG na = a, nb = b;
    switch (unit) {
    case tomStory:
        na = 0;
        nb = s_->Length();
        break;
    case tomWord: {
        LONG s, e;
        if (s_->WordAt(a, &s, &e, false)) na = s;
        // The end is looked up from the last character inside the range, not from b, so a range
        // that stops where the next word begins does not take in that word. An empty range uses
        // the word at its position for both ends.
        if (b > a && s_->WordAt(b - 1, &s, &e, false)) nb = e;
        if (b == a && s_->WordAt(a, &s, &e, false)) nb = e;
        break;
    }
    case tomCharacter:
    case tomParagraph:
    case tomLine: {
        // Looking back from a + 1 keeps a start that is already on a boundary. With paragraphs at
        // 0 and 10, a start of 10 is found again from 11, while looking back from 10 would give 0.
        na = UnitStart(unit, std::min(s_->Length(), a + 1), false);
        nb = b > na ? b : std::min(s_->Length(), a + 1);
        // Looking forward from the last character keeps an end that is already on a boundary: 0 to
        // 10 looks from 9 and gets 10 again.
        LONG e = UnitStart(unit, std::max(na, nb - 1), true);
        nb = std::max(nb, e);
        // The comma puts both assignments under the condition. For characters a non-empty range
        // stays as it is, and an empty one takes the next whole character, including both halves
        // of a surrogate pair.
        if (unit == tomCharacter) nb = b > a ? b : UnitStart(unit, a, true), na = a;
        break;
    }
    default:
        return E_NOTIMPL;
    }
    Set(na, nb);
    // The delta is the number of characters gained at both ends together.
    if (delta) *delta = (nb - na) - (b - a);
    return (nb - na) != (b - a) ? S_OK : S_FALSE;
}

// Indexes count from 1 and refer to the start of the range. Words are not indexed.
HRESULT TomRange::GetIndex(LONG unit, LONG* index) {
    if (Bad(index)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    const LONG a = Start();
    switch (unit) {
    case tomCharacter:
        *index = a + 1;
        return S_OK;
    case tomParagraph:
        *index = LONG(s_->ParaOf(a)) + 1;
        return S_OK;
    case tomLine:
        *index = s_->RowOfCp(a) + 1;
        return S_OK;
    case tomStory:
        *index = 1;
        return S_OK;
    default:
        *index = 0;
        return E_NOTIMPL;
    }
}

// Finds the span a to b of the unit with this index, counted from 1. Without extend the range
// collapses to a; with it, the range grows to cover the span. Given paragraphs at 0 and 10, length
// 25 and a range of 3 to 5, paragraph 2 gives 10 to 10, or 3 to 25 when extending.
HRESULT TomRange::SetIndex(LONG unit, LONG index, LONG extend) {
    ZOLV_TOM_LIVE;
    if (index < 1) return E_INVALIDARG;
    LONG a, b;
    switch (unit) {
    case tomCharacter:
        a = index - 1;
        b = a + 1;
        break;
    case tomParagraph: {
        if (std::size_t(index) > s_->ParaCount()) return E_INVALIDARG;
        a = s_->ParaStart(std::size_t(index - 1));
        b = std::size_t(index) < s_->ParaCount() ? s_->ParaStart(std::size_t(index)) : s_->Length();
        break;
    }
    case tomLine: {
        a = s_->RowStartCp(index - 1);
        if (a < 0) return E_INVALIDARG;
        b = s_->RowStartCp(index);
        if (b < 0) b = s_->Length();
        break;
    }
    default:
        return E_NOTIMPL;
    }
    // This matters for characters, whose index has not been checked yet. Index Length() + 1 is
    // still valid and means the position after the last character.
    if (a > s_->Length()) return E_INVALIDARG;
    if (extend)
        Set(std::min(Start(), a), std::max(End(), b));
    else
        Set(a, a);
    return S_OK;
}

// For the selection the order of the arguments is kept, since it decides which end is active; Set
// would keep the old active side instead. A plain range has no active end, so its ends are sorted.
HRESULT TomRange::SetRange(LONG anchor, LONG active) {
    ZOLV_TOM_LIVE;
    if (isSelection_) {
        TextServices::Scope scope(*s_);
        s_->SetSelection(anchor, active);
    } else {
        Set(std::min(anchor, active), std::max(anchor, active));
    }
    return S_OK;
}

// True when this range lies inside the one passed in, with equal ends counting as inside.
HRESULT TomRange::InRange(ITextRange* range, LONG* value) {
    ZOLV_TOM_LIVE;
    LONG a, b;
    if (!EndsOf(range, &a, &b)) return E_INVALIDARG;
    const bool in = a <= Start() && End() <= b;
    if (value) *value = in ? tomTrue : tomFalse;
    return in ? S_OK : S_FALSE;
}

// The document has one story, so sharing the services means sharing the story. A null pointer or
// another implementation's range fails the cast and counts as a different story.
HRESULT TomRange::InStory(ITextRange* range, LONG* value) {
    ZOLV_TOM_LIVE;
    auto* other = dynamic_cast<TomRange*>(range);
    const bool same = other && other->s_ == s_;
    if (value) *value = same ? tomTrue : tomFalse;
    return same ? S_OK : S_FALSE;
}

HRESULT TomRange::IsEqual(ITextRange* range, LONG* value) {
    ZOLV_TOM_LIVE;
    auto* other = dynamic_cast<TomRange*>(range);
    const bool same = other && other->s_ == s_ && other->Start() == Start() && other->End() == End();
    if (value) *value = same ? tomTrue : tomFalse;
    return same ? S_OK : S_FALSE;
}

// The end becomes the active side, even when this is the selection itself and its start was active
// before.
HRESULT TomRange::Select() {
    ZOLV_TOM_LIVE;
    TextServices::Scope scope(*s_);
    s_->SetSelection(Start(), End());
    return S_OK;
}

HRESULT TomRange::StartOf(LONG unit, LONG extend, LONG* delta) {
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    const LONG a = Start();
    // Starts from a + 1, as Expand does, so that a range already at the start of a unit stays
    // there.
    LONG s = UnitStart(unit, std::min(s_->Length(), a + 1), false);
    if (s < 0) return E_NOTIMPL;
    s = std::min(s, a);
    Set(s, extend ? End() : s);
    if (delta) *delta = s - a;
    return s != a ? S_OK : S_FALSE;
}

HRESULT TomRange::EndOf(LONG unit, LONG extend, LONG* delta) {
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    const LONG b = End();
    // A non-empty range looks from its last character, so an end on a boundary does not move on to
    // the next unit. An empty range looks from its own position.
    LONG e = UnitStart(unit, std::max<LONG>(0, b == Start() ? b : b - 1), true);
    // This test has to come before the max below, which would hide the -1.
    if (e < 0) return E_NOTIMPL;
    e = std::max(e, b);
    Set(extend ? Start() : e, e);
    if (delta) *delta = e - b;
    return e != b ? S_OK : S_FALSE;
}

// Common part of Move, MoveStart and MoveEnd, where which is 0, 1 or 2. When a moved end crosses
// the other it takes it along: MoveStart by 7 characters on 3 to 8 gives 10 to 10.
HRESULT TomRange::MoveUnits(LONG unit, LONG count, LONG* delta, int which) {
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    // A trial call finds unsupported units before anything is moved.
    if (UnitStart(unit, 0, true) < 0) return E_NOTIMPL;
    LONG a = Start(), b = End();
    // Moving the whole range starts from the end that faces the direction of travel, and the range
    // collapses where that ends up.
    LONG cp = which == 1 ? a : which == 2 ? b : (count > 0 ? b : a);
    LONG moved = 0;
    const bool forward = count > 0;
    for (LONG i = 0; i < std::abs(count); ++i) {
        LONG next = UnitStart(unit, cp, forward);
        // An unchanged position means the edge of the text. The units done so far still count, and
        // the shortfall is reported with S_FALSE.
        if (next == cp) break;
        cp = next;
        ++moved;
    }
    if (which == 0)
        Set(cp, cp);
    else if (which == 1)
        Set(cp, std::max(cp, b));
    else
        Set(std::min(a, cp), cp);
    if (delta) *delta = forward ? moved : -moved;
    return moved == std::abs(count) ? S_OK : S_FALSE;
}

HRESULT TomRange::Move(LONG unit, LONG count, LONG* delta) {
    return MoveUnits(unit, count, delta, 0);
}
HRESULT TomRange::MoveStart(LONG unit, LONG count, LONG* delta) {
    return MoveUnits(unit, count, delta, 1);
}
HRESULT TomRange::MoveEnd(LONG unit, LONG count, LONG* delta) {
    return MoveUnits(unit, count, delta, 2);
}
HRESULT TomRange::MoveWhile(VARIANT*, LONG, LONG*) {
    return E_NOTIMPL;
}
HRESULT TomRange::MoveStartWhile(VARIANT*, LONG, LONG*) {
    return E_NOTIMPL;
}
HRESULT TomRange::MoveEndWhile(VARIANT*, LONG, LONG*) {
    return E_NOTIMPL;
}
HRESULT TomRange::MoveUntil(VARIANT*, LONG, LONG*) {
    return E_NOTIMPL;
}
HRESULT TomRange::MoveStartUntil(VARIANT*, LONG, LONG*) {
    return E_NOTIMPL;
}
HRESULT TomRange::MoveEndUntil(VARIANT*, LONG, LONG*) {
    return E_NOTIMPL;
}

// Moves the range onto the match. When nothing is found the range stays put, the length is 0 and
// the result is S_FALSE.
HRESULT TomRange::FindText(BSTR text, LONG count, LONG flags, LONG* length) {
    ZOLV_TOM_LIVE;
    if (length) *length = 0;
    return Guarded([&] {
        WPARAM fr = (flags & tomMatchCase ? FR_MATCHCASE : 0) | (flags & tomMatchWord ? FR_WHOLEWORD : 0);
        CHARRANGE range, found;
        const LONG a = Start(), b = End();
        if (count >= 0) {
            fr |= FR_DOWN;
            // Forward searches begin at the start of the range, and the count is measured from its
            // end: 10 to 12 with a count of 5 searches 10 to 17. A limit of -1 means the end of
            // the text, and singling out tomForward keeps that huge value out of the addition.
            range = {a, count == 0 || count == tomForward ? -1 : std::min(s_->Length(), b + count)};
        } else {
            // Backward searches run from the end of the range down to count characters before its
            // start, so 10 to 12 with a count of -4 searches from 12 down to 6.
            range = {b, count == tomBackward ? 0 : std::max<LONG>(0, a + count)};
        }
        if (s_->FindText(fr, range, BstrView(text), &found) < 0) return S_FALSE;
        Set(found.cpMin, found.cpMax);
        if (length) *length = found.cpMax - found.cpMin;
        return S_OK;
    });
}

HRESULT TomRange::FindTextStart(BSTR text, LONG count, LONG flags, LONG* length) {
    return FindText(text, count, flags, length);
}

HRESULT TomRange::FindTextEnd(BSTR text, LONG count, LONG flags, LONG* length) {
    return FindText(text, count, flags, length);
}

HRESULT TomRange::Delete(LONG unit, LONG count, LONG* delta) {
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    if (s_->ReadOnly()) return E_ACCESSDENIED;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        LONG a = Start(), b = End();
        // A non-empty range is deleted as it stands, whatever the unit and count. An empty one
        // first grows by count units in the direction of the sign: at 8, a count of -3 characters
        // deletes 5 to 8.
        if (a == b) {
            if (count == 0) return S_FALSE;
            LONG cp = a;
            for (LONG i = 0; i < std::abs(count); ++i) {
                LONG next = UnitStart(unit, cp, count > 0);
                // Returns before the text is touched, so an unsupported unit changes nothing.
                if (next < 0) return E_NOTIMPL;
                cp = next;
            }
            a = std::min(a, cp);
            b = std::max(b, cp);
        }
        if (a == b) return S_FALSE;
        TextServices::Insert how;
        s_->ReplaceText(a, b - a, u"", how);
        Set(a, a);
        if (delta) *delta = count >= 0 ? 1 : -1;
        return S_OK;
    });
}

HRESULT TomRange::Cut(VARIANT* data) {
    if (data) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    // The copy comes first so that a failure there leaves the text in place.
    HRESULT hr = Copy(nullptr);
    if (FAILED(hr)) return hr;
    // The count of 0 makes Delete remove just the range, and nothing at all when it is empty.
    return Delete(tomCharacter, 0, nullptr);
}

HRESULT TomRange::Copy(VARIANT* data) {
    if (data) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    return Guarded([&] {
        s_->CopyRange(Start(), End(), false);
        return S_OK;
    });
}

HRESULT TomRange::Paste(VARIANT* data, LONG) {
    if (data) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    if (s_->ReadOnly()) return E_ACCESSDENIED;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG a = Start();
        // The pasted text replaces the range, and the range then collapses behind it, using the
        // count that PasteAt returns.
        const LONG n = s_->PasteAt(a, End() - a);
        Set(a + n, a + n);
        return S_OK;
    });
}

// Only Unicode text on the clipboard counts; the format argument is not looked at.
HRESULT TomRange::CanPaste(VARIANT* data, LONG, LONG* value) {
    if (data) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    const bool can = !s_->ReadOnly() && IsClipboardFormatAvailable(CF_UNICODETEXT);
    if (value) *value = can ? tomTrue : tomFalse;
    return can ? S_OK : S_FALSE;
}

HRESULT TomRange::CanEdit(LONG* value) {
    ZOLV_TOM_LIVE;
    const bool can = !s_->ReadOnly();
    if (value) *value = can ? tomTrue : tomFalse;
    return can ? S_OK : S_FALSE;
}

// Changes a copy of the text and writes it back in one piece, which keeps the formats and makes
// one undo step. Each UTF-16 unit is mapped to exactly one unit, so the length does not change and
// a to b remains valid afterwards.
HRESULT TomRange::ChangeCase(LONG type) {
    ZOLV_TOM_LIVE;
    if (s_->ReadOnly()) return E_ACCESSDENIED;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG a = Start(), b = End();
        if (a == b) return S_FALSE;
        Slice slice = s_->Extract(a, b - a);
        // Whether the range begins a word depends on the character before it. Testing for 0 first
        // avoids reading ahead of the text.
        bool startOfWord = a == 0 || !u_isalnum(s_->CharAt(a - 1));
        // The range is taken to begin a sentence, without looking at what precedes it.
        bool startOfSentence = true;
        for (char16_t& c : slice.text) {
            // Half of a surrogate pair has no case of its own, so pairs pass through unchanged.
            if (c >= 0xD800 && c < 0xE000) continue;
            char16_t to = c;
            switch (type) {
            case tomLowerCase:
                to = char16_t(u_tolower(c));
                break;
            case tomUpperCase:
                to = char16_t(u_toupper(c));
                break;
            case tomTitleCase:
                to = char16_t(startOfWord ? u_totitle(c) : u_tolower(c));
                break;
            case tomSentenceCase:
                to = char16_t(startOfSentence && u_isalpha(c) ? u_toupper(c) : u_tolower(c));
                break;
            case tomToggleCase:
                to = char16_t(u_isupper(c) ? u_tolower(c) : u_toupper(c));
                break;
            default:
                break;
            }
            // Only a letter ends the wait for a capital, so digits and spaces after a full stop do
            // not use it up: "one. 2 two" becomes "One. 2 Two". The tests read c before it is
            // overwritten.
            if (u_isalpha(c)) startOfSentence = false;
            if (c == u'.' || c == u'!' || c == u'?' || c == u'\r') startOfSentence = true;
            startOfWord = !u_isalnum(c);
            c = to;
        }
        s_->ReplaceSlice(a, b - a, slice);
        Set(a, b);
        return S_OK;
    });
}

HRESULT TomRange::GetPoint(LONG type, LONG* x, LONG* y) {
    if (Bad(x) || Bad(y)) return E_INVALIDARG;
    *x = *y = 0;
    ZOLV_TOM_LIVE;
    return Guarded([&] {
        const bool start = (type & tomStart) != 0;
        const LONG a = Start(), b = End();
        TextServices::Point pt = s_->PointOf(start ? a : b, !start && b > a);
        int px, py;
        // These values are not independent bits, since TA_CENTER contains TA_RIGHT. The masked
        // value has to be compared as a whole; testing for the TA_RIGHT bit would also match
        // centred requests. The vertical flags work the same way.
        switch (type & TA_CENTER) { // TA_LEFT 0, TA_RIGHT 2, TA_CENTER 6
        case TA_RIGHT:
            px = pt.right;
            break;
        case TA_CENTER:
            px = (pt.left + pt.right) / 2;
            break;
        default:
            px = pt.left;
            break;
        }
        switch (type & TA_BASELINE) { // TA_TOP 0, TA_BOTTOM 8, TA_BASELINE 24
        case TA_BOTTOM:
            py = pt.bottom;
            break;
        case TA_BASELINE:
            py = pt.baseline;
            break;
        default:
            py = pt.top;
            break;
        }
        RECT area = s_->TextArea();
        POINT p{area.left + px - s_->ScrollX(), area.top + py - s_->ScrollY()};
        // The check needs client coordinates, so it comes before the conversion to the screen.
        // Points on the edge count as inside, and for a point outside x and y remain 0.
        if (!(type & tomAllowOffClient)) {
            RECT c = s_->ClientRect();
            if (p.x < c.left || p.x > c.right || p.y < c.top || p.y > c.bottom) return S_FALSE;
        }
        if (!(type & tomClientCoord)) s_->Host()->TxClientToScreen(&p);
        *x = p.x;
        *y = p.y;
        return S_OK;
    });
}

// Moves the range to a point, or just one end of it when extending. The ends never swap: on 3 to
// 8, moving the start to a point at position 12 gives 8 to 8.
HRESULT TomRange::SetPoint(LONG x, LONG y, LONG type, LONG extend) {
    ZOLV_TOM_LIVE;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        POINT p{x, y};
        if (!(type & tomClientCoord)) s_->Host()->TxScreenToClient(&p);
        RECT area = s_->TextArea();
        const LONG cp = s_->CpFromPoint(p.x - area.left + s_->ScrollX(), p.y - area.top + s_->ScrollY());
        if (!extend)
            Set(cp, cp);
        else if (type & tomStart)
            Set(std::min(cp, End()), End());
        else
            Set(Start(), std::max(cp, Start()));
        return S_OK;
    });
}

HRESULT TomRange::ScrollIntoView(LONG value) {
    ZOLV_TOM_LIVE;
    return Guarded([&] {
        const bool start = (value & tomStart) != 0;
        s_->ScrollPointIntoView(start ? Start() : End(), !start && End() > Start());
        return S_OK;
    });
}

HRESULT TomRange::GetEmbeddedObject(IUnknown** object) {
    if (object) *object = nullptr;
    return E_NOTIMPL;
}

// ---- The selection's own calls.

HRESULT TomRange::GetFlags(LONG* flags) {
    if (!isSelection_) return E_NOTIMPL;
    if (Bad(flags)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    // These three bits describe the current state, so they are removed from the stored flags and
    // worked out afresh. The other bits come back as SetFlags last stored them.
    LONG f = flags_ & ~(tomSelStartActive | tomSelOvertype | tomSelActive);
    if (s_->SelActive() == s_->SelMin() && s_->SelMin() != s_->SelMax()) f |= tomSelStartActive;
    if (s_->Overtype()) f |= tomSelOvertype;
    if (s_->Focused()) f |= tomSelActive;
    *flags = f;
    return S_OK;
}

HRESULT TomRange::SetFlags(LONG flags) {
    if (!isSelection_) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    flags_ = flags;
    s_->SetOvertype((flags & tomSelOvertype) != 0);
    // An insertion point has no separate start to make active. Otherwise the maximum is passed as
    // the anchor and the minimum as the active end.
    if ((flags & tomSelStartActive) && s_->SelMin() != s_->SelMax()) {
        TextServices::Scope scope(*s_);
        s_->SetSelection(s_->SelMax(), s_->SelMin());
    }
    return S_OK;
}

HRESULT TomRange::GetType(LONG* type) {
    if (!isSelection_) return E_NOTIMPL;
    if (Bad(type)) return E_INVALIDARG;
    ZOLV_TOM_LIVE;
    *type = s_->SelMin() == s_->SelMax() ? tomSelectionIP : tomSelectionNormal;
    return S_OK;
}

HRESULT TomRange::MoveLeft(LONG unit, LONG count, LONG extend, LONG* delta) {
    return MoveAcross(unit, count, extend, delta, false);
}

HRESULT TomRange::MoveRight(LONG unit, LONG count, LONG extend, LONG* delta) {
    return MoveAcross(unit, count, extend, delta, true);
}

// Left or right by characters or words; a selection collapsed without extending counts as one.
HRESULT TomRange::MoveAcross(LONG unit, LONG count, LONG extend, LONG* delta, bool forward) {
    if (!isSelection_) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    if (unit != tomCharacter && unit != tomWord) return E_NOTIMPL;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        LONG cp = s_->SelActive(), moved = 0;
        // Collapsing uses up one of the count. With 3 to 8 selected, moving right by 2 characters
        // goes to 8 and then to 9. Word moves, and moves that extend, start from the active end
        // instead.
        if (!extend && s_->SelMin() != s_->SelMax() && unit == tomCharacter) {
            cp = forward ? s_->SelMax() : s_->SelMin();
            moved = 1;
            --count;
        }
        for (; count > 0; --count, ++moved) {
            const LONG next = UnitStart(unit, cp, forward);
            if (next == cp) break;
            cp = next;
        }
        s_->MoveCaret(cp, extend != 0);
        if (delta) *delta = moved;
        // A count left over means that the edge of the text was reached first.
        return count <= 0 ? S_OK : S_FALSE;
    });
}

HRESULT TomRange::MoveUp(LONG unit, LONG count, LONG extend, LONG* delta) {
    return MoveDown(unit, -count, extend, delta);
}

// Moves by rows, upwards for a negative count, which is how MoveUp uses it. The caret keeps its
// horizontal position: its x is combined with the top of the target row, and the character found
// there is the new place.
HRESULT TomRange::MoveDown(LONG unit, LONG count, LONG extend, LONG* delta) {
    if (!isSelection_) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    if (delta) *delta = 0;
    if (unit != tomLine) return E_NOTIMPL;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG cp = s_->SelActive();
        const LONG row = s_->RowOfCp(cp);
        // The target stays within the existing rows. From row 1 of 5, a count of 10 goes to row 4,
        // with a delta of 3 and S_FALSE. The inner max keeps the upper bound from falling below 0,
        // which clamp requires.
        const LONG to = std::clamp<LONG>(row + count, 0, std::max<LONG>(0, s_->RowCount() - 1));
        TextServices::Point pt = s_->PointOf(cp);
        std::size_t r;
        std::size_t p = s_->RowPara(to, &r);
        // The row number counts through the whole document, while the layout stores rows per
        // paragraph. RowPara splits it, and the paragraph's top plus the row's top gives y.
        const int y = s_->ParaTop(p) + s_->ParaAt(p).lay->rows[r].top;
        s_->MoveCaret(s_->CpFromPoint(pt.x, y), extend != 0, true);
        if (delta) *delta = to - row;
        return to - row == count ? S_OK : S_FALSE;
    });
}

// The delta is the signed distance in characters from the old active end, so it is negative when
// the caret moves back. S_FALSE means it was already there. EndKey reports in the same way.
HRESULT TomRange::HomeKey(LONG unit, LONG extend, LONG* delta) {
    if (!isSelection_) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    if (unit != tomLine && unit != tomStory) return E_NOTIMPL;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG cp = s_->SelActive();
        const LONG to = unit == tomStory ? 0 : s_->RowStartCp(s_->RowOfCp(cp));
        s_->MoveCaret(to, extend != 0);
        if (delta) *delta = to - cp;
        return to != cp ? S_OK : S_FALSE;
    });
}

HRESULT TomRange::EndKey(LONG unit, LONG extend, LONG* delta) {
    if (!isSelection_) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    if (unit != tomLine && unit != tomStory) return E_NOTIMPL;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        const LONG cp = s_->SelActive();
        const LONG row = s_->RowOfCp(cp);
        const LONG to = unit == tomStory ? s_->Length() : s_->RowStartCp(row) + s_->RowLength(row);
        s_->MoveCaret(to, extend != 0);
        if (delta) *delta = to - cp;
        return to != cp ? S_OK : S_FALSE;
    });
}

// The services act on the current selection themselves. No Set is needed afterwards, because this
// object reads its ends from them.
HRESULT TomRange::TypeText(BSTR text) {
    if (!isSelection_) return E_NOTIMPL;
    ZOLV_TOM_LIVE;
    if (s_->ReadOnly()) return E_ACCESSDENIED;
    return Guarded([&] {
        TextServices::Scope scope(*s_);
        s_->TypeText(BstrView(text));
        return S_OK;
    });
}

#undef ZOLV_TOM_LIVE

} // namespace richedit
