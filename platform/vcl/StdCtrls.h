#pragma once
// The edit controls: TCustomEdit/TEdit (one line) and TCustomMemo/TMemo (several lines, Lines
// bound to the control), each over the system's EDIT window (platform/gdi EditControl.h), which
// keeps the text, caret, selection and undo. OnChange fires once per change of the text (the
// window's EN_CHANGE, reflected as CN_COMMAND). A right click nobody else takes shows the edit's
// own menu, as the platform's edit window does.
//
// Threading: main thread only, like every control.

#include "platform/rtl/Strings.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Menus.h"

#include <memory>

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TCustomEdit : public TWinControl {
    ZOLV_CLASS(TCustomEdit, TWinControl)
public:
    explicit TCustomEdit(TComponent* owner);

    Integer SelStart();
    void SetSelStart(Integer value);
    Integer SelLength();
    void SetSelLength(Integer value);
    UnicodeString SelText();
    void SetSelText(const UnicodeString& text);
    void SelectAll();
    void ClearSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    bool CanUndo();
    void Undo();
    void ClearUndo();
    bool Modified();
    void SetModified(bool value);
    // The edit's own context menu (Undo, Cut, Copy, Paste, Delete, Select All, each enabled when
    // it can do something) at a screen point; (-1, -1) puts it below the control's corner.
    // Shows through the menu engine; false without one. Also what a right click does when
    // neither the control's OnContextPopup nor its PopupMenu takes it.
    bool PopupEditMenu(TPoint screenPos);
    void DefaultHandler(TMessage& message) override;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    Integer MaxLength() const { return maxLength_; }
    void SetMaxLength(Integer value);
    WideChar PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(WideChar value);
    bool NumbersOnly() const { return numbersOnly_; }
    void SetNumbersOnly(bool value);
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    const UnicodeString& TextHint() const { return textHint_; }
    void SetTextHint(const UnicodeString& value);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool value);

    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void Dispatch(TMessage& message) override;
    virtual void Change();
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

private:
    void EditMenuClick(TObject* sender);

    std::unique_ptr<TPopupMenu> editMenu_; // kept: its choice runs after it has closed
    bool readOnly_ = false, numbersOnly_ = false, hideSelection_ = true;
    Integer maxLength_ = 0;
    WideChar passwordChar_ = 0;
    TEditCharCase charCase_ = ecNormal;
    TAlignment alignment_ = taLeftJustify;
    UnicodeString textHint_;
};

class TEdit : public TCustomEdit {
    ZOLV_CLASS(TEdit, TCustomEdit)
public:
    explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
};

class TCustomMemo : public TCustomEdit {
    ZOLV_CLASS(TCustomMemo, TCustomEdit)
public:
    explicit TCustomMemo(TComponent* owner);
    ~TCustomMemo() override;

    // The lines of the text (what line breaks separate, not what wrapping shows).
    TStrings* Lines() const { return lines_.get(); }
    void SetLines(TStrings* value);
    // X is the column, Y the shown line of the caret.
    TPoint CaretPos();
    void SetCaretPos(const TPoint& value);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    bool WantReturns() const { return wantReturns_; }
    void SetWantReturns(bool value) { wantReturns_ = value; }
    bool WantTabs() const { return wantTabs_; }
    void SetWantTabs(bool value) { wantTabs_ = value; }

protected:
    void CreateParams(TCreateParams& params) override;
    void Dispatch(TMessage& message) override;

private:
    friend class TMemoStrings;
    std::unique_ptr<TStrings> lines_;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true, wantReturns_ = true, wantTabs_ = false;
};

class TMemo : public TCustomMemo {
    ZOLV_CLASS(TMemo, TCustomMemo)
public:
    explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
};
