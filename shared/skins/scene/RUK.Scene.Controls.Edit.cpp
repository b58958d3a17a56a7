/*
 * A one-line text input that measures and lays out its own string and draws its own caret and
 * selection. Key, clipboard and mouse handlers turn input into calls of SetText, SetCursorPos,
 * SetSelStart and SetSelLength; these report sobContent to Changed, which has Calculate rebuild
 * the rectangles that Draw paints from. caretPos_ counts the characters before the caret from 0,
 * while selStart_ is the 1-based first selected character. BeginUpdate and EndUpdate bracket
 * compound edits, so the layout sees the final state. SetCursorPos drops the selection, so a
 * selection must be set after the caret, and its start before its length.
 */
#include "shared/skins/scene/RUK.Scene.Controls.Edit.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Styles.h"
#include "shared/skins/base/RUK.Scene.Graphics.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Decides where FindWordBound stops. Any character outside this set, such as an underscore or a
// slash, counts as part of a word.
bool EditIsSeparator(char16_t c) {
    return c == u' ' || c == u'*' || c == u'+' || c == u',' || c == u'-' || c == u'.';
}

// Swaps the byte order: a COLORREF keeps red in the low byte, the result keeps it in bits 16 to 23
// under an opaque alpha. Pure red 0x000000FF becomes 0xFFFF0000.
TGpColor EditGpColor(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return 0xFF000000u | (TGpColor(rgb & 0xFF) << 16) | (TGpColor((rgb >> 8) & 0xFF) << 8) |
           TGpColor((rgb >> 16) & 0xFF);
}

TRect EditShifted(const TRect& r, Integer dx) {
    return TRect(r.Left + dx, r.Top, r.Right + dx, r.Bottom);
}

// The part of the row [top, top + height) of r.
TRect EditRow(const TRect& r, Integer left, Integer right) {
    return TRect(left, r.Top, right, r.Bottom);
}

} // namespace

ZOLV_PUBLISHED(TRUKEdit, rtl::Prop(u"Color", &TRUKEdit::Color, &TRUKEdit::SetColor),
               rtl::Prop(u"Font", &TRUKEdit::Font, &TRUKEdit::SetFont),
               rtl::Prop(u"SelectionColor", &TRUKEdit::SelectionColor, &TRUKEdit::SetSelectionColor),
               rtl::Prop(u"SelectionTextColor", &TRUKEdit::SelectionTextColor,
                         &TRUKEdit::SetSelectionTextColor),
               rtl::Prop(u"TextAlign", &TRUKEdit::TextAlign, &TRUKEdit::SetTextAlign).Default(taLeftJustify))

TRUKEdit::TRUKEdit(TComponent* owner)
    : TRUKControl(owner),
      caretTimer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKEdit::DoCaretBlink),
                                              std::max<UINT>(1, GetCaretBlinkTime()), false)) {
    // GetCaretBlinkTime returns 0 on failure, hence the lower bound of 1 ms above. Blinking starts
    // in Changed, once the control has the focus.
    SetStyles(Styles() + csCanFocus + csAdjustToSkin);
    SetCursor(crIBeam);
    // Measured from a fixed sample with a capital and a descender, not from text_, so that an
    // empty edit still has a row height for its caret.
    lineHeight_ = WideTextSize(Font()->Handle(), u"Qq").cy;
    MarkChanged();
}

TRUKEdit::~TRUKEdit() {
    // The timer calls back into this object, so it is stopped before the members it would touch
    // are destroyed.
    caretTimer_->SetEnabled(false);
}

// ---- Text and selection

Integer TRUKEdit::TextWidth(UnicodeStringView text) const {
    return text.empty() ? 0 : WideTextSize(Font()->Handle(), text).cx;
}

// Replaces the text and pulls selection and caret back into its range. SetCursorPos runs last and
// clears the selection, so a caller that needs the old selection start must save it first. An
// equal text returns early and leaves caret and selection as they were.
void TRUKEdit::SetText(const UnicodeString& value) {
    if (value == text_) return;
    BeginUpdate();
    try {
        text_ = value;
        lineHeight_ = WideTextSize(Font()->Handle(), u"Qq").cy;
        SetSelStart(selStart_);
        SetSelLength(selLength_);
        SetCursorPos(caretPos_);
        TextChanged();
        Changed({sobContent});
    } catch (...) {
        // Keeps the update count balanced when something in the block throws; a count left above 0
        // would hold back every later layout in EndUpdate and MarkChanged.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TRUKEdit::SetSelStart(Integer value) {
    // Size + 1 is allowed: it is the start of an empty selection behind the last character. The
    // length is not adjusted here, so callers set it afterwards.
    value = std::clamp<Integer>(value, 1, Integer(text_.size()) + 1);
    if (value == selStart_) return;
    selStart_ = value;
    Changed({sobContent});
}

void TRUKEdit::SetSelLength(Integer value) {
    // The limit depends on selStart_: with 5 characters and a start of 4, at most 2 can be
    // selected.
    value = std::clamp<Integer>(value, 0, Integer(text_.size()) - selStart_ + 1);
    if (value == selLength_) return;
    selLength_ = value;
    Changed({sobContent});
}

void TRUKEdit::SetCursorPos(Integer value) {
    BeginUpdate();
    value = std::clamp<Integer>(value, 0, Integer(text_.size()));
    if (value != caretPos_) {
        caretPos_ = value;
        // Shows the caret at its new place at once, even if the move falls into the dark half of a
        // blink.
        SetCursorVisible(true);
        Changed({sobContent});
    }
    // An empty selection sits at the caret, which makes SetSelText insert there.
    SetSelStart(caretPos_ + 1);
    SetSelLength(0);
    EndUpdate();
}

UnicodeString TRUKEdit::GetSelText() const {
    return text_.substr(selStart_ - 1, selLength_);
}

UnicodeString TRUKEdit::GetTextBeforeSelection() const {
    return text_.substr(0, selStart_ - 1);
}

UnicodeString TRUKEdit::GetTextAfterSelection() const {
    // The cap matters while start and length do not fit together. With 5 characters, length 5 and
    // a start just moved to 4, the sum is 8 and the cut is taken at 5, giving an empty rest.
    return text_.substr(std::min<std::size_t>(text_.size(), selStart_ - 1 + selLength_));
}

void TRUKEdit::SetSelText(const UnicodeString& value) {
    SetText(GetTextBeforeSelection() + value + GetTextAfterSelection());
}

// The caret stays where it is; moving it through SetCursorPos would clear the selection again.
void TRUKEdit::SelectAll() {
    BeginUpdate();
    SetSelStart(1);
    SetSelLength(Integer(text_.size()));
    EndUpdate();
}

void TRUKEdit::CopyToClipboard() {
    if (selLength_ > 0) Clipboard()->SetAsText(GetSelText());
}

void TRUKEdit::CutToClipboard() {
    if (selLength_ == 0) return;
    // Copying comes first, so an exception from the clipboard leaves the text uncut.
    CopyToClipboard();
    BeginUpdate();
    // Saved before the edit because SetText moves selStart_ to the caret, which may stand at
    // either end of the removed span.
    const Integer start = selStart_ - 1;
    SetSelText(UnicodeString());
    SetCursorPos(start);
    EndUpdate();
}

void TRUKEdit::PasteFromClipboard() {
    const UnicodeString pasted = Clipboard()->AsText();
    if (selLength_ == 0 && pasted.empty()) return;
    // One line: line breaks of a pasted block become spaces.
    UnicodeString line = pasted;
    // Each character is replaced one for one, so "a\r\nb" gets two spaces and the length used for
    // the caret below stays that of the pasted text.
    for (char16_t& c : line)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    BeginUpdate();
    const Integer start = selStart_ - 1;
    SetSelText(line);
    SetCursorPos(start + Integer(line.size()));
    EndUpdate();
}

// ---- Appearance

void TRUKEdit::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    Invalidate(false);
}

void TRUKEdit::SetSelectionColor(TColor value) {
    if (value == selectionColor_) return;
    selectionColor_ = value;
    // Colours do not affect the layout, so a repaint is enough, and without a selection not even
    // that.
    if (selLength_ > 0) Invalidate(false);
}

void TRUKEdit::SetSelectionTextColor(TColor value) {
    if (value == selectionTextColor_) return;
    selectionTextColor_ = value;
    if (selLength_ > 0) Invalidate(false);
}

void TRUKEdit::SetTextAlign(TAlignment value) {
    if (value == textAlign_) return;
    textAlign_ = value;
    // Alignment moves the text rectangle, so unlike a colour it needs a new layout.
    MarkChanged();
}

void TRUKEdit::SetCursorVisible(bool value) {
    if (value == caretVisible_) return;
    caretVisible_ = value;
    Invalidate(false);
}

void TRUKEdit::DoCaretBlink(TObject* sender) {
    (void)sender;
    SetCursorVisible(!caretVisible_);
}

// ---- Updates and calculation

void TRUKEdit::BeginUpdate() {
    ++updateCount_;
}

void TRUKEdit::EndUpdate() {
    // Blocks nest; the outermost end does the work, and only if something was marked meanwhile.
    // The check for a positive count keeps a surplus call from driving it below 0.
    if (updateCount_ > 0 && --updateCount_ == 0 && needsCalculation_) {
        Calculate();
        Invalidate(false);
    }
}

void TRUKEdit::MarkChanged() {
    needsCalculation_ = true;
    if (updateCount_ > 0) return;
    Calculate();
    Invalidate(false);
}

// Inside an update block the layout waits for EndUpdate, but the base class is still told of each
// change immediately.
void TRUKEdit::Changed(TRUKControlChanges changes) {
    if (changes.Contains(sobFocus)) {
        caretTimer_->SetEnabled(GetFocused());
        // Set directly, without SetCursorVisible, since MarkChanged below takes care of the
        // repaint.
        if (GetFocused()) caretVisible_ = true;
    }
    if (changes.Contains(sobFocus) || changes.Contains(sobContent)) MarkChanged();
    TRUKControl::Changed(changes);
}

void TRUKEdit::BoundsChanged() {
    TRUKControl::BoundsChanged();
    MarkChanged();
}

void TRUKEdit::FontChanged() {
    TRUKControl::FontChanged();
    lineHeight_ = WideTextSize(Font()->Handle(), u"Qq").cy;
    MarkChanged();
}

// The order is fixed: selection and caret are measured from textRect_.Left, and Scroll then shifts
// all of them together. Starting from the unscrolled position each time keeps shifts from adding
// up.
void TRUKEdit::Calculate() {
    needsCalculation_ = false;
    const TRect client = GetClientRect();
    // Centres the row vertically: a client height of 20 and a line height of 14 leave 3 pixels
    // above it.
    const Integer top = client.Top + (client.Height() - lineHeight_) / 2;
    alignRect_ = TRect(client.Left, top, client.Right, top + lineHeight_);
    const Integer width = TextWidth(text_);
    switch (textAlign_) {
    case taLeftJustify:
        textRect_ = EditRow(alignRect_, alignRect_.Left, alignRect_.Left + width);
        break;
    case taRightJustify:
        textRect_ = EditRow(alignRect_, alignRect_.Right - width, alignRect_.Right);
        break;
    case taCenter: {
        const Integer left = alignRect_.Left + (alignRect_.Width() - width) / 2;
        textRect_ = EditRow(alignRect_, left, left + width);
        break;
    }
    }
    CalculateSelection();
    CalculateCursorRect();
    Scroll();
}

void TRUKEdit::CalculateSelection() {
    const Integer left = textRect_.Left + TextWidth(GetTextBeforeSelection());
    selectionRect_ = EditRow(alignRect_, left, left + TextWidth(GetSelText()));
    selectedTextRect_ = selectionRect_;
}

void TRUKEdit::CalculateCursorRect() {
    const Integer left = textRect_.Left + TextWidth(UnicodeStringView(text_).substr(0, caretPos_));
    caretRect_ = EditRow(alignRect_, left, left + 1);
}

void TRUKEdit::Scroll() {
    // Negative when the caret would pass the right edge. With the edge at 100 and the caret at 130
    // the shift is -32, which puts the one-pixel caret at 98, just inside.
    const Integer dx = std::min<Integer>(0, GetClientRect().Right - caretRect_.Left - 2);
    if (dx == 0) return;
    textRect_ = EditShifted(textRect_, dx);
    selectionRect_ = EditShifted(selectionRect_, dx);
    selectedTextRect_ = EditShifted(selectedTextRect_, dx);
    caretRect_ = EditShifted(caretRect_, dx);
}

// ---- Drawing

void TRUKEdit::Draw(HDC canvas) {
    // A paint can arrive inside an update block, while the rectangles still belong to the previous
    // state.
    if (needsCalculation_) Calculate();
    const TRect client = GetClientRect();
    if (!Skin()->GetEmpty())
        Skin()->Draw(canvas, client, 0, Byte(255));
    else
        rukFillRect(canvas, client, EditGpColor(color_));
    const int saved = SaveDC(canvas);
    IntersectClipRect(canvas, client.Left, client.Top, client.Right, client.Bottom);
    try {
        // Painted front to back: the caret, then the selection, each cut out of the clip region
        // afterwards so that the layers drawn later cannot cover them. RestoreDC brings the full
        // region back.
        if (GetFocused() && caretVisible_) {
            DrawCursor(canvas);
            ExcludeClipRect(canvas, caretRect_.Left, caretRect_.Top, caretRect_.Right, caretRect_.Bottom);
        }
        if (selLength_ > 0) {
            DrawSelection(canvas);
            DrawSelectionText(canvas);
            ExcludeClipRect(canvas, selectionRect_.Left, selectionRect_.Top, selectionRect_.Right,
                            selectionRect_.Bottom);
        }
        DrawText(canvas);
    } catch (...) {
        RestoreDC(canvas, saved);
        throw;
    }
    RestoreDC(canvas, saved);
}

void TRUKEdit::DrawCursor(HDC canvas) {
    rukFillRect(canvas, caretRect_, EditGpColor(Font()->Color()));
}

void TRUKEdit::DrawSelection(HDC canvas) {
    rukFillRect(canvas, selectionRect_, EditGpColor(selectionColor_));
}

void TRUKEdit::DrawSelectionText(HDC canvas) {
    // The text is drawn whole and clipped, so the selected glyphs sit exactly where they would.
    const int saved = SaveDC(canvas);
    IntersectClipRect(canvas, selectedTextRect_.Left, selectedTextRect_.Top, selectedTextRect_.Right,
                      selectedTextRect_.Bottom);
    rukTextDraw(canvas, textRect_, text_, *Font(), taLeftJustify, taVerticalCenter, false,
                TColor(ColorToRGB(selectionTextColor_)));
    RestoreDC(canvas, saved);
}

void TRUKEdit::DrawText(HDC canvas) {
    if (GetFocused())
        rukTextDraw(canvas, textRect_, text_, *Font(), taLeftJustify, taVerticalCenter, true, clDefault);
    else
        rukTextDraw(canvas, alignRect_, GetTextHint(), *Font(), textAlign_, taVerticalCenter, true,
                    clDefault);
}

UnicodeString TRUKEdit::GetTextHint() {
    return UnicodeString();
}

// ---- Word bounds and hit testing

Integer TRUKEdit::FindWordBound(Integer position, Integer direction) const {
    // Steps over separators next to the position, then over the word. In "ab cd", going left from
    // 5 gives 3, the start of "cd"; going right from 0 also gives 3, as the step ends behind the
    // separator.
    const Integer length = Integer(text_.size());
    Integer p = std::clamp<Integer>(position, 0, length);
    auto inside = [&](Integer q) {
        // The limits differ by direction so that p ends within 0 to length: leftward it must have
        // a character before it, rightward one after it.
        return direction < 0 ? q >= 1 && q <= length : q >= 0 && q <= length - 1;
    };
    auto separatorBefore = [&](Integer q) { return q >= 1 && EditIsSeparator(text_[q - 1]); };
    while (inside(p) && separatorBefore(p))
        p += direction;
    while (inside(p) && !separatorBefore(p))
        p += direction;
    return p;
}

Integer TRUKEdit::TextHitTest(Integer x, Integer y) const {
    if (text_.empty() || textRect_.IsEmpty()) return -1;
    // A point beside the text counts as its first or last pixel, so dragging past an end still
    // reaches that end.
    x = std::clamp<Integer>(x, textRect_.Left, textRect_.Right - 1);
    (void)y;
    Integer left = textRect_.Left;
    for (Integer i = 0; i < Integer(text_.size()); ++i) {
        const Integer width = TextWidth(UnicodeStringView(text_).substr(i, 1));
        // The nearer side of the character wins: for one 10 pixels wide starting at 0, x = 5 gives
        // the position before it and x = 6 the one after.
        if (x >= left && x < left + width) return x > left + width / 2 ? i + 1 : i;
        left += width;
    }
    return -1;
}

// ---- Keyboard

void TRUKEdit::MoveCursor(Integer position, TShiftState shift) {
    BeginUpdate();
    SetCursorPos(position);
    if (shift.Contains(ssShift)) {
        // SetCursorPos has just cleared the selection, so it is rebuilt between the anchor and the
        // clamped caret. Anchor 5 and caret 2 give start 3 and length 3.
        const Integer from = std::min(shiftAnchor_, caretPos_);
        SetSelStart(from + 1);
        SetSelLength(std::abs(caretPos_ - shiftAnchor_));
    }
    EndUpdate();
}

void TRUKEdit::KeyDown(Word& key, TShiftState shift) {
    const bool ctrl = shift.Contains(ssCtrl);
    switch (key) {
    case VK_BACK:
        BeginUpdate();
        if (selLength_ > 0) {
            const Integer start = selStart_ - 1;
            SetSelText(UnicodeString());
            SetCursorPos(start);
        } else if (ctrl) {
            // Deletes back to the word start: "ab cd" with the caret at 5 becomes "ab " with the
            // caret at 3.
            const Integer from = FindWordBound(caretPos_, -1);
            const Integer to = caretPos_;
            SetText(text_.substr(0, from) + text_.substr(to));
            SetCursorPos(from);
        } else if (caretPos_ > 0) {
            const Integer at = caretPos_ - 1;
            SetText(text_.substr(0, at) + text_.substr(at + 1));
            // SetText merely clamps the caret. Removing "b" from "abcd" at caret 2 would leave it
            // at 2, behind "c", instead of 1.
            SetCursorPos(at);
        }
        EndUpdate();
        break;
    case VK_DELETE:
        BeginUpdate();
        if (selLength_ > 0) {
            const Integer start = selStart_ - 1;
            SetSelText(UnicodeString());
            SetCursorPos(start);
        } else if (caretPos_ < Integer(text_.size())) {
            const Integer at = caretPos_;
            SetText(text_.substr(0, at) + text_.substr(at + 1));
            SetCursorPos(at);
        }
        EndUpdate();
        break;
    case VK_SHIFT:
        // The fixed end for MoveCursor, taken when Shift goes down, before an arrow key moves the
        // caret.
        shiftAnchor_ = caretPos_;
        break;
    // The claimed Ctrl+Insert, and Shift+Insert, as in every other edit.
    case VK_INSERT:
        if (ctrl)
            CopyToClipboard();
        else if (shift.Contains(ssShift))
            PasteFromClipboard();
        break;
    case VK_HOME:
        MoveCursor(0, shift);
        break;
    case VK_END:
        MoveCursor(Integer(text_.size()), shift);
        break;
    case VK_LEFT:
        MoveCursor(ctrl ? FindWordBound(caretPos_, -1) : caretPos_ - 1, shift);
        break;
    case VK_RIGHT:
        MoveCursor(ctrl ? FindWordBound(caretPos_, +1) : caretPos_ + 1, shift);
        break;
    default:
        if (!ctrl) break;
        if (key == 'A')
            SelectAll();
        else if (key == 'C')
            CopyToClipboard();
        else if (key == 'V')
            PasteFromClipboard();
        else if (key == 'X')
            CutToClipboard();
        break;
    }
}

void TRUKEdit::KeyChar(WideChar ch) {
    // Windows sends 127 for Ctrl+Backspace, which KeyDown has already carried out.
    if (ch == 127) return;
    // Must precede the control character test, which would drop the tab (9) along with Backspace
    // (8) and Enter (13).
    if (ch == u'\t') ch = u' ';
    if (ch <= 31) return;
    BeginUpdate();
    const Integer start = selStart_ - 1;
    SetSelText(UnicodeString(1, ch));
    SetCursorPos(start + 1);
    EndUpdate();
}

// Sets handled for keys the edit claims for itself. Left unclaimed are Enter, the modifiers, Alt
// combinations, F1 to F20 and Ctrl combinations other than the clipboard and select-all ones.
void TRUKEdit::KeyPreview(Word key, TShiftState shift, bool& handled) {
    if (shift.Contains(ssCtrl)) {
        if (key == VK_INSERT || key == 'A' || key == 'C' || key == 'V' || key == 'X') handled = true;
        return;
    }
    if (shift.Contains(ssAlt)) return;
    const bool function = key >= VK_F1 && key <= VK_F1 + 19;
    if (key == VK_RETURN || key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LWIN ||
        function)
        return;
    handled = true;
}

// ---- Mouse

void TRUKEdit::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button != mbLeft) return;
    TRUKControl::MouseDown(button, shift, x, y);
    const Integer hit = TextHitTest(x, y);
    BeginUpdate();
    SetCursorPos(hit < 0 ? 0 : hit);
    if (shift.Contains(ssDouble)) {
        const Integer from = FindWordBound(caretPos_, -1);
        const Integer to = FindWordBound(caretPos_, +1);
        SetSelStart(from + 1);
        SetSelLength(to - from);
        // Keeps MouseMove and MouseUp from altering the word just selected.
        mouseSelecting_ = false;
    } else {
        mouseSelecting_ = true;
        mouseAnchor_ = caretPos_;
    }
    EndUpdate();
}

void TRUKEdit::MouseMove(TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseMove(shift, x, y);
    if (!mouseSelecting_) return;
    const Integer hit = TextHitTest(x, y);
    if (hit < 0) return;
    // The span between the press and the pointer, as dragging selects in any editor.
    BeginUpdate();
    // The caret stays at the press point during the drag; MouseUp moves it. A press at 5 dragged
    // to 2 selects from 3 with length 3.
    SetSelStart(std::min(hit, mouseAnchor_) + 1);
    SetSelLength(std::abs(hit - mouseAnchor_));
    EndUpdate();
}

void TRUKEdit::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    (void)shift;
    if (button != mbLeft || !mouseSelecting_) return;
    mouseSelecting_ = false;
    const Integer hit = TextHitTest(x, y);
    // Saved because SetCursorPos, which takes the caret to the release point, would otherwise wipe
    // the dragged selection.
    const Integer start = selStart_;
    const Integer length = selLength_;
    BeginUpdate();
    if (hit >= 0) SetCursorPos(hit);
    SetSelStart(start);
    SetSelLength(length);
    EndUpdate();
}

ZOLV_REGISTER_CLASS(TRUKEdit)
