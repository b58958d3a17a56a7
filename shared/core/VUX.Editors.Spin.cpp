/*
 * Turns button clicks, held buttons, wheel turns, arrow keys and typed text into steps or new
 * values for a number editor and a time editor. The shared base lays out the two buttons, runs the
 * repeat timer and passes clicks and repeats to the virtual DoButtonClick. The number editor keeps
 * its value in value_ and sends new values through the options' Validate; the flags typing_ and
 * showing_ keep its text and value from overwriting each other. The time editor stores no value
 * beside its text, which SetText normalizes to eight characters, so the text functions can work by
 * fixed positions.
 */
#include "shared/core/VUX.Editors.Spin.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Graphics.h"

#include <algorithm>
#include <cmath>

ZOLV_DEFINE_ENUM_TYPE(TVUXSpinEditAssignedValue, seavIncCount, seavMaxValue, seavMinValue)
ZOLV_CLASS_IMPL(TVUXSpinEditOptionsValue)
ZOLV_CLASS_IMPL(TVUXSpinButtonSubControl)
ZOLV_CLASS_IMPL(TVUXCustomSpinEdit)
ZOLV_CLASS_IMPL(TVUXInnerSpinEdit)
ZOLV_CLASS_IMPL(TVUXSpinEdit)
ZOLV_CLASS_IMPL(TVUXInnerTimeEdit)
ZOLV_CLASS_IMPL(TVUXTimeEdit)

namespace {
constexpr double kLimit = 2147483647.0;

// Empty, NaN and unconvertible variants all count as 0, so the clamping and comparisons that use
// this never meet a NaN or an exception.
double VariantNumber(const Variant& v) {
    if (v.IsEmpty()) return 0;
    try {
        const double d = v.AsDouble();
        return std::isnan(d) ? 0 : d;
    } catch (const Exception&) {
        return 0;
    }
}

// The type is part of the value: integer 5 and float 5.0 differ, so a change of value type alone
// counts as a change and reaches OnChange.
bool SameValue(const Variant& a, const Variant& b) {
    if (a.IsFloat() != b.IsFloat()) return false;
    return a.IsFloat() ? a.RawDouble() == b.RawDouble() : a.RawInt() == b.RawInt();
}

void Beep() {
    MessageBeep(MB_OK);
}
} // namespace

// --- Options -----------------------------------------------------------------------------------------

TVUXSpinEditOptionsValue::TVUXSpinEditOptionsValue(std::function<void()> onChange)
    : onChange_(std::move(onChange)) {}

Variant TVUXSpinEditOptionsValue::Normalize(const Variant& value) const {
    // The clamp must come before the cast below, since casting a double outside the 32-bit range
    // is undefined.
    const double d = std::clamp(VariantNumber(value), -kLimit, kLimit);
    if (valueType_ == evtFloat) return Variant(d);
    // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
    // 4.
    return Variant(static_cast<Integer>(std::nearbyint(d)));
}

Variant TVUXSpinEditOptionsValue::Validate(const Variant& value) const {
    Variant v = Normalize(value);
    // A limit counts once its flag is in assigned_, even if its value is still the initial 0. The
    // minimum is applied last, so it wins should the two limits cross.
    if (assigned_.Contains(seavMaxValue) && VariantNumber(v) > VariantNumber(maxValue_)) v = maxValue_;
    if (assigned_.Contains(seavMinValue) && VariantNumber(v) < VariantNumber(minValue_)) v = minValue_;
    return Normalize(v);
}

void TVUXSpinEditOptionsValue::SetValueType(TVUXEditValueType value) {
    if (valueType_ == value) return;
    valueType_ = value;
    // The stored numbers are converted to the new type before Changed, because the owner validates
    // its value against them in the callback.
    incCount_ = Normalize(incCount_);
    maxValue_ = Normalize(maxValue_);
    minValue_ = Normalize(minValue_);
    Changed(TVUXControlChanges{sccContent});
}

void TVUXSpinEditOptionsValue::SetAssignedValues(TVUXSpinEditAssignedValues value) {
    if (assigned_ == value) return;
    assigned_ = value;
    Changed(TVUXControlChanges{sccContent});
}

void TVUXSpinEditOptionsValue::SetDisplayFormat(const UnicodeString& value) {
    const UnicodeString format = value.empty() ? UnicodeString(u"%s") : value;
    if (displayFormat_ == format) return;
    displayFormat_ = format;
    Changed(TVUXControlChanges{sccContent});
}

void TVUXSpinEditOptionsValue::SetIncCount(const Variant& value) {
    assigned_ += seavIncCount;
    incCount_ = Normalize(value);
    Changed(TVUXControlChanges{sccContent});
}

void TVUXSpinEditOptionsValue::SetMaxValue(const Variant& value) {
    assigned_ += seavMaxValue;
    maxValue_ = Normalize(value);
    // The newest limit wins: with a minimum of 10, setting the maximum to 5 pulls the minimum down
    // to 5. SetMinValue does the same in the other direction.
    if (assigned_.Contains(seavMinValue) && VariantNumber(minValue_) > VariantNumber(maxValue_))
        minValue_ = maxValue_;
    Changed(TVUXControlChanges{sccContent});
}

void TVUXSpinEditOptionsValue::SetMinValue(const Variant& value) {
    assigned_ += seavMinValue;
    minValue_ = Normalize(value);
    if (assigned_.Contains(seavMaxValue) && VariantNumber(maxValue_) < VariantNumber(minValue_))
        maxValue_ = minValue_;
    Changed(TVUXControlChanges{sccContent});
}

void TVUXSpinEditOptionsValue::DoAssign(TPersistent* source) {
    auto* other = dynamic_cast<TVUXSpinEditOptionsValue*>(source);
    if (!other) return TVUXLockablePersistent::DoAssign(source);
    // The type goes first because the setters below normalize to it. The flags go last because the
    // limit and step setters each add their own flag, which the source may not have.
    SetValueType(other->valueType_);
    SetMaxValue(other->maxValue_);
    SetMinValue(other->minValue_);
    SetIncCount(other->incCount_);
    SetDisplayFormat(other->displayFormat_);
    SetAssignedValues(other->assigned_);
}

void TVUXSpinEditOptionsValue::DoChanged(TVUXControlChanges) {
    if (onChange_) onChange_();
}

// --- Buttons ----------------------------------------------------------------------------------------

TVUXSpinButtonSubControl::TVUXSpinButtonSubControl(TVUXCustomSpinEdit* owner, Integer direction)
    : TVUXButtonSubControl(static_cast<IVUXButtonOwner*>(owner)), direction_(direction) {
    Caption = direction < 0 ? u"-" : u"+";
}

void TVUXSpinButtonSubControl::DrawBackground(HDC dc, const TRect& r) {
    TVUXButtonSubControl::DrawBackground(dc, r);
}

// --- Both editors -----------------------------------------------------------------------------------

TVUXCustomSpinEdit::TVUXCustomSpinEdit(TComponent* owner)
    : TVUXCustomTextEdit(owner), minus_(std::make_unique<TVUXSpinButtonSubControl>(this, -1)),
      plus_(std::make_unique<TVUXSpinButtonSubControl>(this, 1)) {
    SetAnchors(TAnchors{akLeft, akTop});
    SetTabOrder(-1);
    minus_->OnClick = TNotifyEvent(this, &TVUXCustomSpinEdit::MinusClick);
    plus_->OnClick = TNotifyEvent(this, &TVUXCustomSpinEdit::PlusClick);
}

TVUXCustomSpinEdit::~TVUXCustomSpinEdit() {
    StopRepeat();
}

// Both buttons take the width of the minus texture. Without a texture they are nearly square: a
// height of 20 gives 18, and a height of 10 gives the least width, 12.
Integer TVUXCustomSpinEdit::ButtonWidth() {
    const TSize s = minus_->GetTextureSize();
    return s.cx > 0 ? s.cx : std::max<Integer>(Height() - 2, 12);
}

void TVUXCustomSpinEdit::CalculateAutoHeight(Integer& height) {
    const TSize s = minus_->GetTextureSize();
    if (s.cy > 0)
        height = s.cy;
    else
        TVUXCustomTextEdit::CalculateAutoHeight(height);
}

// Cuts a button off each end of what the base leaves in r and caches the rest for
// CalculateEditorPosition. With r at 0..100 by 0..20 and a width of 18, minus takes 0..18, plus
// 82..100, and the editor 18..82 by 1..19.
void TVUXCustomSpinEdit::CalculateButtons(TRect& r) {
    TVUXCustomTextEdit::CalculateButtons(r);
    const Integer w = ButtonWidth();
    minus_->Calculate(TRect(r.Left, r.Top, r.Left + w, r.Bottom), Enabled());
    plus_->Calculate(TRect(r.Right - w, r.Top, r.Right, r.Bottom), Enabled());
    r.Left += w;
    r.Right -= w;
    editorRect_ = TRect(r.Left, r.Top + 1, r.Right, r.Bottom - 1);
}

TRect TVUXCustomSpinEdit::CalculateEditorPosition() {
    // Empty until CalculateButtons has run.
    return editorRect_;
}

void TVUXCustomSpinEdit::Paint() {
    TVUXCustomTextEdit::Paint();
    HDC dc = Canvas()->Handle();
    minus_->Draw(dc);
    plus_->Draw(dc);
}

void TVUXCustomSpinEdit::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomTextEdit::MouseDown(button, shift, x, y);
    if (!Focused() && CanFocus()) SetFocus();
    const TPoint p{x, y};
    minus_->MouseDown(button, p);
    plus_->MouseDown(button, p);
    if (button != mbLeft) return;
    for (TVUXSpinButtonSubControl* b : {minus_.get(), plus_.get()}) {
        const TRect& r = b->Bounds;
        // The right and bottom edges lie outside the button, and a disabled button starts no
        // repeat.
        if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom || !b->GetFlag(bsfEnabled)) continue;
        pressed_ = b;
        autoRepeat_ = true;
        // Counted in timer ticks, not milliseconds; RepeatTick uses it up before the first
        // repeated step.
        repeatDelay_ = RepeatDelay;
        if (HandleAllocated()) SetTimer(Handle(), RepeatTimerID, RepeatInterval, nullptr);
    }
}

void TVUXCustomSpinEdit::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomTextEdit::MouseMove(shift, x, y);
    minus_->MouseMove(TPoint{x, y});
    plus_->MouseMove(TPoint{x, y});
}

void TVUXCustomSpinEdit::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomTextEdit::MouseUp(button, shift, x, y);
    // The repeat ends before the buttons see the release, so pressed_ is already null when a click
    // handler runs.
    StopRepeat();
    // The release over the same button clicks it once more.
    minus_->MouseUp(button, TPoint{x, y});
    plus_->MouseUp(button, TPoint{x, y});
}

void TVUXCustomSpinEdit::MouseLeave() {
    TVUXCustomTextEdit::MouseLeave();
    // A point outside the client area, so neither button counts as under the mouse any more.
    minus_->MouseMove(TPoint{-1, -1});
    plus_->MouseMove(TPoint{-1, -1});
}

// Can be called at any time, also when nothing repeats; the timer is killed only if a repeat was
// started and the window still exists.
void TVUXCustomSpinEdit::StopRepeat() {
    if (autoRepeat_ && HandleAllocated()) KillTimer(Handle(), RepeatTimerID);
    autoRepeat_ = false;
    pressed_ = nullptr;
}

void TVUXCustomSpinEdit::RepeatTick() {
    if (!pressed_) return StopRepeat();
    // The delay starts at 5: four ticks bring it to 1 and return, the fifth brings it to 0 and
    // steps. From then on the first test fails and each tick steps.
    if (repeatDelay_ > 0 && --repeatDelay_ > 0) return;
    DoButtonClick(10 * pressed_->Direction());
}

bool TVUXCustomSpinEdit::SpinMouseWheel(Integer wheelDelta) {
    // Only the sign counts, so a large turn is still one step; a delta of 0 goes down here.
    DoButtonClick(wheelDelta > 0 ? 1 : -1);
    return true;
}

bool TVUXCustomSpinEdit::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    TVUXCustomTextEdit::DoMouseWheel(shift, wheelDelta, mousePos);
    return SpinMouseWheel(wheelDelta);
}

void TVUXCustomSpinEdit::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case WM_TIMER:
        // Other timer ids go on to the base. TVUXSpinEdit takes its validation timer out before
        // calling this method, so the two ids must stay different.
        if (message.WParam == RepeatTimerID) {
            RepeatTick();
            return;
        }
        break;
    case WM_SETFOCUS:
        TVUXCustomTextEdit::Dispatch(message);
        // The outer control doesn't keep the focus: typing belongs in the inner window, so it is
        // handed on once the base has seen the message.
        if (InnerEditor() && InnerEditor()->CanFocus()) InnerEditor()->SetFocus();
        return;
    case CM_ENABLEDCHANGED:
        TVUXCustomTextEdit::Dispatch(message);
        // The buttons get their enabled state in CalculateButtons, so a change of it needs more
        // than a repaint.
        FullRefresh();
        return;
    default:
        break;
    }
    TVUXCustomTextEdit::Dispatch(message);
}

// --- Spin edit -------------------------------------------------------------------------------------

void TVUXInnerSpinEdit::KeyPress(WideChar& key) {
    // Ctrl+C, Backspace, Ctrl+V and Enter are control characters, not text, so they skip the
    // number test.
    if (key == 3 || key == 8 || key == 22 || key == 13) return TVUXInnerEdit::KeyPress(key);
    const WideChar separator = FormatSettings.DecimalSeparator;
    // The dot works as the decimal key in every locale, since parsing below expects the local
    // separator.
    if (key == u'.') key = separator;
    const bool candidate = key == u'-' || (key >= u'0' && key <= u'9') || key == separator;
    if (candidate) {
        const UnicodeString text = GetText();
        // The selection is cut to the text length because substr throws when its start lies past
        // the end.
        const std::size_t start = std::min<std::size_t>(std::size_t(SelStart()), text.size());
        const std::size_t end = std::min<std::size_t>(start + std::size_t(SelLength()), text.size());
        const UnicodeString result = text.substr(0, start) + UnicodeString(1, key) + text.substr(end);
        double d = 0;
        // The test is on the whole text as it would become, not on the key: "-" typed into "12"
        // after the 1 would give "1-2" and is refused. A lone minus is let through because it
        // begins a negative number.
        if (result == u"-" || TryStrToFloat(result, d, FormatSettings)) return TVUXInnerEdit::KeyPress(key);
    }
    key = 0;
    Beep();
}

void TVUXInnerSpinEdit::Dispatch(TMessage& message) {
    TVUXInnerEdit::Dispatch(message);
    // Pasted text doesn't go through the key test, so it is replaced afterwards by the text of the
    // current value.
    if (message.Msg == WM_PASTE)
        if (auto* spin = dynamic_cast<TVUXSpinEdit*>(Parent())) spin->UpdateDisplayValue();
}

// The base runs first, then the spin edit is told, since it chooses plain or formatted text by
// where the focus is. DoExit keeps the same order.
void TVUXInnerSpinEdit::DoEnter() {
    TVUXInnerEdit::DoEnter();
    if (auto* spin = dynamic_cast<TVUXCustomSpinEdit*>(Parent())) spin->EditorFocusChanged(true);
}

void TVUXInnerSpinEdit::DoExit() {
    TVUXInnerEdit::DoExit();
    if (auto* spin = dynamic_cast<TVUXCustomSpinEdit*>(Parent())) spin->EditorFocusChanged(false);
}

bool TVUXInnerSpinEdit::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    if (auto* spin = dynamic_cast<TVUXCustomSpinEdit*>(Parent())) return spin->SpinMouseWheel(wheelDelta);
    return TVUXInnerEdit::DoMouseWheel(shift, wheelDelta, mousePos);
}

TVUXSpinEdit::TVUXSpinEdit(TComponent* owner)
    : TVUXCustomSpinEdit(owner),
      options_(std::make_unique<TVUXSpinEditOptionsValue>([this] { OptionsChanged(); })) {
    SetBounds(Left(), Top(), 100, 20);
    UpdateDisplayValue();
}

TVUXSpinEdit::~TVUXSpinEdit() {
    if (validationPending_ && HandleAllocated()) KillTimer(Handle(), ValidationTimerID);
}

TWinControl* TVUXSpinEdit::CreateEditor() {
    auto* e = new TVUXInnerSpinEdit(this);
    e->SetAlignment(taCenter);
    e->OnChange = TNotifyEvent(this, &TVUXSpinEdit::EditorTextChanged);
    return e;
}

void TVUXSpinEdit::Changed() {
    // Text changes are not value changes: OnChange comes from SetValue.
    Invalidate();
}

double TVUXSpinEdit::ValueFromText(const UnicodeString& text) {
    double d = 0;
    if (!TryStrToFloat(text, d, FormatSettings)) return 0;
    return d;
}

UnicodeString TVUXSpinEdit::PlainText() const {
    // At least two and at most eight decimals: 1.5 gives "1.50". The separator is the one
    // ValueFromText parses with, so the text can be read back.
    if (value_.IsFloat()) return FormatFloat(u"0.00######", value_.RawDouble(), FormatSettings);
    return IntToStr(value_.RawInt());
}

// While showing_ is set, EditorTextChanged ignores the editor's change notice; otherwise text
// written by the control would be handled as typing. The guard object clears the flag even if
// SetText throws.
void TVUXSpinEdit::ShowText(const UnicodeString& text) {
    showing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{showing_};
    TVUXCustomTextEdit::SetText(text);
}

void TVUXSpinEdit::UpdateDisplayValue() {
    const UnicodeString plain = PlainText();
    // The focused editor gets the bare number, because text such as "5 px" from the format "%s px"
    // would not parse while being edited. The selection is put back as the new text may move it.
    if (IsEditorFocused()) {
        const TVUXTextSelection caret = GetSelection();
        ShowText(plain);
        SetSelection(caret);
        return;
    }
    UnicodeString shown = plain;
    try {
        shown = Format(options_->DisplayFormat(), {TVarRec(plain)});
    } catch (const Exception&) {
        // A format that does not take one text shows the plain value.
    }
    ShowText(shown);
}

// Validates first and compares after, so a value that a limit brings back to the current one
// causes no event. value_ is stored before OnChange, so a handler reads the new value.
void TVUXSpinEdit::SetValue(const Variant& value) {
    const Variant v = options_->Validate(value);
    if (SameValue(v, value_)) return;
    value_ = v;
    // During typing the text is left alone; rewriting it would destroy half-entered numbers such
    // as "-".
    if (!typing_) UpdateDisplayValue();
    if (!GetIsLoading() && OnChange) OnChange(this);
}

void TVUXSpinEdit::OptionsChanged() {
    // The value again through the new limits (it may change type too).
    const Variant v = options_->Validate(value_);
    if (!SameValue(v, value_)) {
        value_ = v;
        if (!GetIsLoading() && OnChange) OnChange(this);
    }
    // Runs even when the value stayed the same, since the display format may be what changed.
    if (!typing_) UpdateDisplayValue();
}

// Follows typing at once but corrects the text later. With a maximum of 100, typing "150" sets
// value_ to 100 immediately while "150" stays visible; after the pause Validated shows "100".
void TVUXSpinEdit::EditorTextChanged(TObject*) {
    auto* e = static_cast<TVUXInnerEdit*>(InnerEditor());
    if (!e || showing_ || GetIsLoading()) return;
    TVUXCustomTextEdit::SetText(e->GetText());
    // Without the focus the change isn't typing, so the text is taken over but the value isn't
    // touched.
    if (!IsEditorFocused()) return;
    typing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{typing_};
    SetValue(Variant(ValueFromText(e->GetText())));
    if (HandleAllocated()) {
        // Setting a timer with the same id again restarts it, so the delay runs from the last
        // change.
        SetTimer(Handle(), ValidationTimerID, ValidationDelay, nullptr);
        validationPending_ = true;
    }
}

void TVUXSpinEdit::Validated() {
    // Window timers repeat until killed, so this makes the validation run once per pause in
    // typing.
    if (HandleAllocated()) KillTimer(Handle(), ValidationTimerID);
    validationPending_ = false;
    auto* e = static_cast<TVUXInnerEdit*>(InnerEditor());
    const UnicodeString text = e ? e->GetText() : Text();
    // Matching text needs no correction and gives no sound.
    if (text == PlainText()) return;
    UpdateDisplayValue();
    Beep();
}

void TVUXSpinEdit::Dispatch(TMessage& message) {
    if (message.Msg == WM_TIMER && message.WParam == ValidationTimerID) {
        Validated();
        return;
    }
    TVUXCustomSpinEdit::Dispatch(message);
}

void TVUXSpinEdit::Step(Integer direction) {
    // The sum is made in floating point, so it can't overflow a 32-bit integer; at 2147483647 a
    // further step up is clamped back. A direction of 10 from a held button adds ten increments.
    SetValue(Variant(VariantNumber(value_) + direction * VariantNumber(options_->IncCount())));
}

void TVUXSpinEdit::DoButtonClick(Integer direction) {
    Step(direction);
    // With everything selected, the next typed digit replaces the number.
    if (auto* e = static_cast<TVUXInnerEdit*>(InnerEditor())) e->SelectAll();
}

void TVUXSpinEdit::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomSpinEdit::KeyDown(key, shift);
    switch (key) {
    case VK_UP:
        Step(1);
        break;
    case VK_DOWN:
        Step(-1);
        break;
    case VK_RETURN:
        UpdateDisplayValue();
        break;
    default:
        return;
    }
    // Handled keys are cleared so that they have no further effect, such as Up or Down moving the
    // caret.
    key = 0;
}

void TVUXSpinEdit::EditorFocusChanged(bool focused) {
    // The text must be switched before SelectAll, because the selection has to cover the plain
    // text now shown.
    UpdateDisplayValue();
    auto* e = static_cast<TVUXInnerEdit*>(InnerEditor());
    if (focused && e && e->AutoSelect && e->Focused()) e->SelectAll();
}

void TVUXSpinEdit::InplaceSetValue(const UnicodeString& value) {
    SetValue(Variant(ValueFromText(value)));
}

// --- Time edit ---------------------------------------------------------------------------------------

namespace vuxTimeEdit {

namespace {
// Reads up to two characters; a position past the end, text that is no number and a negative
// number all give 0.
Integer Part(const UnicodeString& text, std::size_t at) {
    if (at >= text.size()) return 0;
    Integer v = 0;
    return TryStrToInt(text.substr(at, 2), v) && v >= 0 ? v : 0;
}

UnicodeString Encode(Integer h, Integer m, Integer s) {
    auto two = [](Integer v) {
        UnicodeString t = IntToStr(v);
        return t.size() < 2 ? u"0" + t : t;
    };
    return two(h) + u":" + two(m) + u":" + two(s);
}

// Seconds carry before minutes, so one overflow can run through: 23:59:60 becomes 00:00:00. The
// parts must not be negative, since the remainders would be too; Part and Step see to that.
UnicodeString Carry(Integer h, Integer m, Integer s) {
    m += s / 60;
    s %= 60;
    h += m / 60;
    m %= 60;
    return Encode(h % 24, m, s);
}

// The characters of the selection become zeros (colons stay).
UnicodeString ZeroRange(UnicodeString text, Integer start, Integer length) {
    for (Integer i = start; i < start + length && i < Integer(text.size()); ++i)
        if (text[std::size_t(i)] != u':') text[std::size_t(i)] = u'0';
    return text;
}
} // namespace

// Reads by position only, so the characters at 2 and 5 need not be colons and missing parts become
// 0.
void Decode(const UnicodeString& text, Integer& hours, Integer& minutes, Integer& seconds) {
    hours = Part(text, 0);
    minutes = Part(text, 3);
    seconds = Part(text, 6);
}

// The result has exactly eight characters, which TypeDigit relies on when it indexes. "12:75:90"
// becomes "13:16:30", and an empty text "00:00:00".
UnicodeString Normalize(const UnicodeString& text) {
    Integer h, m, s;
    Decode(text, h, m, s);
    return Carry(h, m, s);
}

TVUXTimeEditorSection SectionAt(Integer caret) {
    if (caret <= 1) return tesHour;
    if (caret == 2 || caret == 5) return tesNone;
    // Only 3 and 4 get here as minutes. The remaining positions are seconds, including 8, the
    // caret after the last digit.
    if (caret <= 4) return tesMinutes;
    return tesSeconds;
}

// Going up carries: a minute added to 10:59:00 gives 11:00:00. Going down doesn't borrow: minutes
// at 0 stay at 0 and the hour is kept.
UnicodeString Step(const UnicodeString& text, Integer caret, Integer delta) {
    Integer h, m, s;
    Decode(Normalize(text), h, m, s);
    switch (SectionAt(caret)) {
    case tesHour:
        h = std::max<Integer>(0, h + delta);
        break;
    case tesMinutes:
        m = std::max<Integer>(0, m + delta);
        break;
    case tesSeconds:
        s = std::max<Integer>(0, s + delta);
        break;
    case tesNone:
        return Normalize(text);
    }
    return Carry(h, m, s);
}

// Overwrites one digit and keeps the length. In "12:34:56" with the caret at 2, a 7 skips the
// colon and gives "12:74:56", which normalizes to "13:14:56" with the caret at 4.
UnicodeString TypeDigit(const UnicodeString& text, Integer selStart, Integer selLength, WideChar digit,
                        Integer& caret) {
    UnicodeString t = Normalize(text);
    if (selLength > 0) t = ZeroRange(t, selStart, selLength);
    // A caret at the very end overwrites the last digit, as there is no position 8 to write to.
    Integer at = std::clamp<Integer>(selStart, 0, 7);
    if (t[std::size_t(at)] == u':') ++at;
    t[std::size_t(at)] = digit;
    caret = std::min<Integer>(at + 1, 8);
    return Normalize(t);
}

// Zeroes digits instead of removing them, so the positions stay fixed. In "12:34:56" with the
// caret at 4, Backspace gives "12:04:56" and caret 3; Delete leaves the caret in place. On a colon
// Backspace only moves the caret.
UnicodeString Erase(const UnicodeString& text, Integer selStart, Integer selLength, bool backspace,
                    Integer& caret) {
    UnicodeString t = Normalize(text);
    Integer start = selStart, length = selLength;
    if (length <= 0) {
        if (backspace) {
            if (start <= 0) {
                caret = 0;
                return t;
            }
            start -= 1;
        }
        length = 1;
    }
    caret = start;
    return Normalize(ZeroRange(t, start, length));
}

} // namespace vuxTimeEdit

void TVUXInnerTimeEdit::KeyPress(WideChar& key) {
    auto* edit = dynamic_cast<TVUXTimeEdit*>(Parent());
    if (!edit) return TVUXInnerEdit::KeyPress(key);
    if (key >= u'0' && key <= u'9') {
        Integer caret = 0;
        const UnicodeString text = vuxTimeEdit::TypeDigit(GetText(), SelStart(), SelLength(), key, caret);
        edit->SetText(text);
        edit->SetCaret(caret);
    }
    // Nothing reaches the edit window as a character: digits were already written above, and other
    // characters are dropped.
    key = 0;
}

void TVUXInnerTimeEdit::KeyDown(Word& key, TShiftState shift) {
    auto* edit = dynamic_cast<TVUXTimeEdit*>(Parent());
    // The window's own handling would remove characters and shift the sections. Backspace also
    // arrives as a character, which KeyPress drops.
    if (edit && (key == VK_BACK || key == VK_DELETE)) {
        Integer caret = 0;
        const UnicodeString text =
            vuxTimeEdit::Erase(GetText(), SelStart(), SelLength(), key == VK_BACK, caret);
        edit->SetText(text);
        edit->SetCaret(caret);
        key = 0;
        return;
    }
    TVUXInnerEdit::KeyDown(key, shift);
}

bool TVUXInnerTimeEdit::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    if (auto* edit = dynamic_cast<TVUXTimeEdit*>(Parent())) return edit->SpinMouseWheel(wheelDelta);
    return TVUXInnerEdit::DoMouseWheel(shift, wheelDelta, mousePos);
}

TVUXTimeEdit::TVUXTimeEdit(TComponent* owner) : TVUXCustomSpinEdit(owner) {
    SetMaxLength(8);
    // The empty text normalizes to "00:00:00", so the control starts with a full time.
    SetText(UnicodeString());
}

TWinControl* TVUXTimeEdit::CreateEditor() {
    auto* e = new TVUXInnerTimeEdit(this);
    e->SetAlignment(taCenter);
    // The caret picks the section to step; a full selection starts at 0 and would always pick the
    // hours.
    e->AutoSelect = false;
    e->OnChange = TNotifyEvent(static_cast<TVUXCustomTextEdit*>(this), &TVUXTimeEdit::EditorDataChanged);
    return e;
}

void TVUXTimeEdit::SetText(const UnicodeString& value) {
    TVUXCustomSpinEdit::SetText(vuxTimeEdit::Normalize(value));
}

Integer TVUXTimeEdit::Caret() {
    return GetSelection().Start;
}

void TVUXTimeEdit::SetCaret(Integer caret) {
    SetSelection(WideMakeSelection(caret, 0));
}

void TVUXTimeEdit::StepSection(Integer delta) {
    // The caret is read before the text is replaced and restored after it, so repeated steps stay
    // in the same section.
    const Integer caret = Caret();
    SetText(vuxTimeEdit::Step(Text(), caret, delta));
    SetCaret(caret);
}

void TVUXTimeEdit::DoButtonClick(Integer direction) {
    // A held button passes 10 or -10; only the sign is used, so the time moves one step per tick.
    StepSection(direction > 0 ? 1 : -1);
}

bool TVUXTimeEdit::SpinMouseWheel(Integer wheelDelta) {
    // No turn counts as up.
    StepSection(wheelDelta >= 0 ? 1 : -1);
    return true;
}

void TVUXTimeEdit::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomSpinEdit::KeyDown(key, shift);
    if (key != VK_UP && key != VK_DOWN) return;
    StepSection(key == VK_UP ? 1 : -1);
    key = 0;
}

TDateTime TVUXTimeEdit::GetTime() const {
    Integer h, m, s;
    vuxTimeEdit::Decode(Text(), h, m, s);
    // The time as a fraction of a day: 06:00:00 is 21600 seconds, or 0.25.
    return (h * 3600 + m * 60 + s) / 86400.0;
}

void TVUXTimeEdit::SetTime(TDateTime value) {
    const double fraction = value - std::floor(value);
    // The remainder catches rounding up to a full day: a fraction of 0.999999 rounds to 86400
    // seconds and becomes 00:00:00.
    const Integer total = static_cast<Integer>(std::llround(fraction * 86400.0)) % 86400;
    const Integer h = total / 3600, m = total / 60 % 60, s = total % 60;
    auto two = [](Integer v) {
        UnicodeString t = IntToStr(v);
        return t.size() < 2 ? u"0" + t : t;
    };
    const UnicodeString wanted = two(h) + u":" + two(m) + u":" + two(s);
    // Equal text isn't written again, which leaves the editor and its caret undisturbed.
    if (wanted != Text()) SetText(wanted);
}

TDateTime TVUXTimeEdit::GetDateTime() const {
    return Date() + GetTime();
}
