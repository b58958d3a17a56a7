#pragma once
// The skinned edit: a single-line text editor drawn inside a scene without a window of its own
// (caret, selection, clipboard, word-wise movement, mouse selection). The scene routes keys and
// focus to it: KeyPreview says which keys it claims before the scene's own shortcuts.
//
// Positions: the caret counts the characters before it (0 … length); the selection start
// counts from 1, so a collapsed selection at the caret starts at caret + 1.
//
// Threading: main thread only.

#include "platform/vcl/Colors.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <memory>

class TRUKEdit : public TRUKControl {
    ZOLV_CLASS(TRUKEdit, TRUKControl)
public:
    explicit TRUKEdit(TComponent* owner);
    ~TRUKEdit() override;

    const UnicodeString& Text() const { return text_; }
    void SetText(const UnicodeString& value);
    Integer CursorPos() const { return caretPos_; }
    void SetCursorPos(Integer value);
    Integer SelStart() const { return selStart_; }
    void SetSelStart(Integer value);
    Integer SelLength() const { return selLength_; }
    void SetSelLength(Integer value);
    UnicodeString GetSelText() const;
    void SetSelText(const UnicodeString& value);
    UnicodeString GetTextBeforeSelection() const;
    UnicodeString GetTextAfterSelection() const;

    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TColor SelectionColor() const { return selectionColor_; }
    void SetSelectionColor(TColor value);
    TColor SelectionTextColor() const { return selectionTextColor_; }
    void SetSelectionTextColor(TColor value);
    TAlignment TextAlign() const { return textAlign_; }
    void SetTextAlign(TAlignment value);

    bool CursorVisible() const { return caretVisible_; }
    const TRect& CursorRect() const { return caretRect_; }
    const TRect& SelectionRect() const { return selectionRect_; }
    const TRect& TextRect() const { return textRect_; }
    const TRect& AlignmentRect() const { return alignRect_; }
    Integer LineHeight() const { return lineHeight_; }
    // The caret's blink timer (tests run it on a fake clock).
    TVUXTimer* CaretTimer() const { return caretTimer_.get(); }

    void SelectAll();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void BeginUpdate();
    void EndUpdate();

    // The next word bound from the position in the direction (-1 or +1): moving left stops just
    // after a separator (or at 0), moving right just after the next separator (or at the end).
    Integer FindWordBound(Integer position, Integer direction) const;
    // The caret position nearest the point (control coordinates), -1 for an empty text.
    Integer TextHitTest(Integer x, Integer y) const;

    void BoundsChanged() override;
    void Changed(TRUKControlChanges changes) override;
    void Draw(HDC canvas) override;
    void FontChanged() override;
    void KeyChar(WideChar ch) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPreview(Word key, TShiftState shift, bool& handled) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

protected:
    virtual void DrawCursor(HDC canvas);
    virtual void DrawSelection(HDC canvas);
    virtual void DrawSelectionText(HDC canvas);
    virtual void DrawText(HDC canvas);
    // What an unfocused edit shows (nothing here; the search edit shows its prompt).
    virtual UnicodeString GetTextHint();
    virtual void TextChanged() {}

private:
    void Calculate();
    void CalculateCursorRect();
    void CalculateSelection();
    void DoCaretBlink(TObject* sender);
    void MarkChanged();
    void MoveCursor(Integer position, TShiftState shift);
    void Scroll();
    void SetCursorVisible(bool value);
    Integer TextWidth(UnicodeStringView text) const;

    std::unique_ptr<TVUXTimer> caretTimer_;
    TColor color_ = clBtnFace;
    Integer caretPos_ = 0;
    TRect caretRect_;
    bool caretVisible_ = false;
    bool needsCalculation_ = false;
    bool mouseSelecting_ = false;
    Integer mouseAnchor_ = 0;
    TRect selectionRect_;
    TColor selectionColor_ = clHighlight;
    Integer shiftAnchor_ = 0;
    TRect selectedTextRect_;
    TColor selectionTextColor_ = clHighlightText;
    Integer selLength_ = 0;
    Integer selStart_ = 1;
    UnicodeString text_;
    TAlignment textAlign_ = taLeftJustify;
    TRect alignRect_;
    TRect textRect_;
    Integer lineHeight_ = 0;
    Integer updateCount_ = 0;
};
