#pragma once
// The numeric spin editor and the time editor (hours, minutes, seconds) of the option pages:
// skinned edits with a minus button at the left end, a plus button at the right end and a real
// edit window between them. Holding a button repeats: after half a second, ten steps every
// 100 ms. The time editor's text is always "HH:MM:SS".
//
// Threading story: main thread only (the repeat and validation timers are window timers of the
// control).

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Variants.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.h"

#include <functional>
#include <memory>

enum TVUXSpinEditAssignedValue { seavIncCount, seavMaxValue, seavMinValue };
using TVUXSpinEditAssignedValues = TSet<TVUXSpinEditAssignedValue, Byte>;
enum TVUXTimeEditorSection { tesNone, tesHour, tesMinutes, tesSeconds };

class TVUXSpinEditOptionsValue : public TVUXLockablePersistent {
    ZOLV_CLASS(TVUXSpinEditOptionsValue, TVUXLockablePersistent)
public:
    // onChange runs after every change (the editor re-applies its value).
    explicit TVUXSpinEditOptionsValue(std::function<void()> onChange = nullptr);

    TVUXEditValueType ValueType() const { return valueType_; }
    void SetValueType(TVUXEditValueType value);
    TVUXSpinEditAssignedValues AssignedValues() const { return assigned_; }
    void SetAssignedValues(TVUXSpinEditAssignedValues value);
    const UnicodeString& DisplayFormat() const { return displayFormat_; }
    // An empty format becomes "%s".
    void SetDisplayFormat(const UnicodeString& value);
    const Variant& IncCount() const { return incCount_; }
    void SetIncCount(const Variant& value);
    const Variant& MaxValue() const { return maxValue_; }
    void SetMaxValue(const Variant& value);
    const Variant& MinValue() const { return minValue_; }
    void SetMinValue(const Variant& value);

    // Clamped to -2147483647..2147483647, then a 32-bit integer or a 64-bit float.
    Variant Normalize(const Variant& value) const;
    // Normalized, within the assigned limits.
    Variant Validate(const Variant& value) const;

protected:
    void DoAssign(TPersistent* source) override;
    void DoChanged(TVUXControlChanges changes) override;

private:
    std::function<void()> onChange_;
    TVUXEditValueType valueType_ = evtInteger;
    TVUXSpinEditAssignedValues assigned_;
    UnicodeString displayFormat_ = u"%s";
    Variant incCount_ = Integer(1);
    Variant maxValue_ = Integer(0);
    Variant minValue_ = Integer(0);
};

class TVUXCustomSpinEdit;

class TVUXSpinButtonSubControl : public TVUXButtonSubControl {
    ZOLV_CLASS(TVUXSpinButtonSubControl, TVUXButtonSubControl)
public:
    TVUXSpinButtonSubControl(TVUXCustomSpinEdit* owner, Integer direction);
    Integer Direction() const { return direction_; }
    void DrawBackground(HDC dc, const TRect& r) override;

private:
    Integer direction_;
};

class TVUXCustomSpinEdit : public TVUXCustomTextEdit {
    ZOLV_CLASS(TVUXCustomSpinEdit, TVUXCustomTextEdit)
public:
    static constexpr UINT_PTR RepeatTimerID = 1;
    static constexpr UINT RepeatInterval = 100;
    static constexpr Integer RepeatDelay = 5;

    explicit TVUXCustomSpinEdit(TComponent* owner);
    ~TVUXCustomSpinEdit() override;
    void Dispatch(TMessage& message) override;

    TVUXSpinButtonSubControl* MinusButton() const { return minus_.get(); }
    TVUXSpinButtonSubControl* PlusButton() const { return plus_.get(); }
    TVUXSpinButtonSubControl* PressedButton() const { return pressed_; }

    // The button's step; direction -1 or +1 (ten times that while repeating).
    virtual void DoButtonClick(Integer direction) {}
    // The inner edit's wheel and keys come here.
    virtual bool SpinMouseWheel(Integer wheelDelta);
    virtual void EditorFocusChanged(bool focused) {}

protected:
    void CalculateAutoHeight(Integer& height) override;
    void CalculateButtons(TRect& r) override;
    TRect CalculateEditorPosition() override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseLeave() override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;
    Integer ButtonWidth();

private:
    void MinusClick(TObject*) { DoButtonClick(-1); }
    void PlusClick(TObject*) { DoButtonClick(1); }
    void StopRepeat();
    void RepeatTick();

    std::unique_ptr<TVUXSpinButtonSubControl> minus_;
    std::unique_ptr<TVUXSpinButtonSubControl> plus_;
    TVUXSpinButtonSubControl* pressed_ = nullptr;
    bool autoRepeat_ = false;
    Integer repeatDelay_ = 0;
    TRect editorRect_{0, 0, 0, 0};
};

class TVUXSpinEdit;

class TVUXInnerSpinEdit : public TVUXInnerEdit {
    ZOLV_CLASS(TVUXInnerSpinEdit, TVUXInnerEdit)
public:
    using TVUXInnerEdit::TVUXInnerEdit;
    void KeyPress(WideChar& key) override;
    void Dispatch(TMessage& message) override;

protected:
    void DoEnter() override;
    void DoExit() override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;
};

class TVUXSpinEdit : public TVUXCustomSpinEdit {
    ZOLV_CLASS(TVUXSpinEdit, TVUXCustomSpinEdit)
public:
    static constexpr UINT_PTR ValidationTimerID = 2;
    static constexpr UINT ValidationDelay = 750;

    explicit TVUXSpinEdit(TComponent* owner);
    ~TVUXSpinEdit() override;
    void Dispatch(TMessage& message) override;

    TVUXSpinEditOptionsValue* OptionsValue() const { return options_.get(); }
    void SetOptionsValue(TVUXSpinEditOptionsValue* value) { options_->Assign(value); }
    const Variant& Value() const { return value_; }
    void SetValue(const Variant& value);
    // The value as the text "0.00######" for floats, the decimal integer otherwise.
    UnicodeString PlainText() const;
    virtual void UpdateDisplayValue();
    bool Typing() const { return typing_; }

    void DoButtonClick(Integer direction) override;
    void EditorFocusChanged(bool focused) override;

    UnicodeString InplaceGetValue() override { return PlainText(); }
    void InplaceSetValue(const UnicodeString& value) override;

    // The number of a text (0 when it is none).
    static double ValueFromText(const UnicodeString& text);

protected:
    TWinControl* CreateEditor() override;
    void Changed() override;
    void KeyDown(Word& key, TShiftState shift) override;

private:
    friend class TVUXInnerSpinEdit;
    void OptionsChanged();
    void EditorTextChanged(TObject* sender);
    void Step(Integer direction);
    void ShowText(const UnicodeString& text);
    void Validated();

    std::unique_ptr<TVUXSpinEditOptionsValue> options_;
    Variant value_ = Integer(0);
    bool typing_ = false;
    bool validationPending_ = false;
    bool showing_ = false;
};

// The time editor's text operations (positions are 0-based caret positions).
namespace vuxTimeEdit {
// "HH:MM:SS" from any text: characters 1-2, 4-5 and 7-8 as numbers (0 when not), seconds and
// minutes above 59 carried, hours modulo 24.
UnicodeString Normalize(const UnicodeString& text);
void Decode(const UnicodeString& text, Integer& hours, Integer& minutes, Integer& seconds);
TVUXTimeEditorSection SectionAt(Integer caret);
// One step up or down in the section under the caret (never below 0); a colon changes nothing.
UnicodeString Step(const UnicodeString& text, Integer caret, Integer delta);
// A typed digit over the caret (the selection first zeroed); the new caret.
UnicodeString TypeDigit(const UnicodeString& text, Integer selStart, Integer selLength, WideChar digit,
                        Integer& caret);
// Backspace or Delete: the selection (or the character before / at the caret) zeroed.
UnicodeString Erase(const UnicodeString& text, Integer selStart, Integer selLength, bool backspace,
                    Integer& caret);
} // namespace vuxTimeEdit

class TVUXInnerTimeEdit : public TVUXInnerEdit {
    ZOLV_CLASS(TVUXInnerTimeEdit, TVUXInnerEdit)
public:
    using TVUXInnerEdit::TVUXInnerEdit;
    void KeyPress(WideChar& key) override;

protected:
    void KeyDown(Word& key, TShiftState shift) override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;
};

class TVUXTimeEdit : public TVUXCustomSpinEdit {
    ZOLV_CLASS(TVUXTimeEdit, TVUXCustomSpinEdit)
public:
    explicit TVUXTimeEdit(TComponent* owner);

    void SetText(const UnicodeString& value) override;
    TDateTime GetTime() const;
    void SetTime(TDateTime value);
    TDateTime GetDateTime() const;
    // Steps the section under the caret.
    void StepSection(Integer delta);
    Integer Caret();
    void SetCaret(Integer caret);

    void DoButtonClick(Integer direction) override;
    bool SpinMouseWheel(Integer wheelDelta) override;

protected:
    TWinControl* CreateEditor() override;
    void KeyDown(Word& key, TShiftState shift) override;
};
