#pragma once
// The base of the skinned edit boxes: a painted container (background, border, edit buttons at
// the right end) that hosts a real platform edit window for typing. The container keeps the
// text, the settings and the selection, so the inner editor can be freed and made again
// without loss; freeing it always goes through a posted message, never inside its own handler.
//
// Threading: main thread only.

#include "platform/rtl/Collections.h"
#include "platform/vcl/StdCtrls.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Controls.h"

struct TVUXTextSelection {
    Integer Start = 0;
    Integer Length = 0;
    bool operator==(const TVUXTextSelection&) const = default;
};
TVUXTextSelection WideMakeSelection(Integer start, Integer length);

enum TVUXEditValueType { evtInteger, evtFloat };

// The message that tells an edit to free its inner editor ("WM_VINDEL_CLOSE_INPLACE").
UINT vuxCloseInplaceMessage();

class TVUXCustomEdit;
class TVUXEditButtons;

struct IVUXButtonEdit : IVUXButtonOwner {
    ZOLV_INTERFACE(IVUXButtonEdit, "{D16C5FE2-3CBE-49C0-8C5B-8587CA868890}")
    virtual TPersistent* ButtonsGetOwner() = 0;
};

class TVUXEditButtonSubControl : public TVUXButtonSubControl {
    ZOLV_CLASS(TVUXEditButtonSubControl, TVUXButtonSubControl)
public:
    using TVUXButtonSubControl::TVUXButtonSubControl;
    void Calculate(const TRect& r, bool enabled) override;
    void StateChanged() override;
    TControl* GetOwnerControl();
    bool GetOwnerEnabled();
};

class TVUXEditButton : public TCollectionItem {
    ZOLV_CLASS(TVUXEditButton, TCollectionItem)
public:
    explicit TVUXEditButton(TCollection* collection);
    ~TVUXEditButton() override;
    // Caption, hint, image index, visibility and width; not enabled nor OnClick.
    void Assign(TPersistent* source) override;

    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    const UnicodeString& Hint() const { return hint_; }
    void SetHint(const UnicodeString& value) { hint_ = value; }
    Integer GetImageIndex() const { return subControl_->ImageIndex; }
    void SetImageIndex(Integer value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    Integer Width() const { return width_; }
    void SetWidth(Integer value);
    TVUXEditButtons* GetCollection() const;
    TVUXEditButtonSubControl* SubControl() const { return subControl_; }

    // Places the sub-control at the right end of r and moves r's right edge to its left.
    void Calculate(TRect& r);
    void UpdateSubControl();
    void DoOnClick(TObject* sender);

    TNotifyEvent OnClick;

private:
    UnicodeString caption_;
    bool enabled_ = true;
    UnicodeString hint_;
    TVUXEditButtonSubControl* subControl_ = nullptr;
    bool visible_ = true;
    Integer width_ = 18;
};

class TVUXEditButtons : public TCollection {
    ZOLV_CLASS(TVUXEditButtons, TCollection)
public:
    explicit TVUXEditButtons(IVUXButtonEdit* owner);

    TVUXEditButton* Add(const UnicodeString& caption);
    TVUXEditButton* GetItem(Integer index) const { return static_cast<TVUXEditButton*>(Items(index)); }
    IVUXButtonEdit* OwnerEdit() const { return owner_.Get(); }

    // From the last button to the first, each takes its width from the right of r.
    void Calculate(TRect& r);
    void Draw(HDC dc);
    // The last button whose rectangle holds p.
    bool Find(const TPoint& p, TVUXEditButton*& button);
    UnicodeString GetHint(const TPoint& p);
    void MouseDown(TMouseButton button, const TPoint& p);
    void MouseMove(TShiftState shift, const TPoint& p);
    void MouseUp(TMouseButton button, const TPoint& p);
    void MouseLeave();
    TPersistent* GetOwner() const override;

protected:
    void Update(TCollectionItem* item) override;

private:
    ComPtr<IVUXButtonEdit> owner_;
};

class TVUXInnerEdit;

class TVUXCustomEdit : public TVUXCustomControl, public IVUXButtonEdit {
    ZOLV_CLASS(TVUXCustomEdit, TVUXCustomControl)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TVUXCustomControl, IVUXButtonEdit, IVUXButtonOwner)
public:
    explicit TVUXCustomEdit(TComponent* owner);
    ~TVUXCustomEdit() override;
    void AfterConstruction() override;
    void Notification(TComponent* component, TOperation operation) override;
    void WndProc(TMessage& message) override;
    void Dispatch(TMessage& message) override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void MouseLeave() override;
    void SkinDataChanged() override;
    TCursor GetCursor(const TPoint& p) override;
    // The container leaves the tab order to its inner editor, so Tab goes straight into it.
    void GetTabOrderList(std::vector<TWinControl*>& list) override;

    virtual void Changed();
    virtual void EditorClose();
    virtual void EditorOpen();
    void Recalculate();
    void FullRefresh() override;
    // The container or its inner editor has the focus.
    bool Focused();
    bool IsEditorFocused();
    void EditorUpdateBounds();
    void UpdateBordersColor() { Invalidate(); }
    TWinControl* InnerEditor() const { return editor_; }

    // IVUXButtonOwner, IVUXButtonEdit
    void InvalidateRect(const TRect& r) override { TVUXCustomControl::InvalidateRect(r); }
    void Update() override { TVUXCustomControl::Update(); }
    TFont* ButtonOwnerGetFont() override { return Font(); }
    TCustomImageList* ButtonOwnerGetImages() override { return buttonsImages_; }
    TVUXStyleButton* ButtonOwnerGetStyle() override { return styleButton_; }
    TPersistent* ButtonsGetOwner() override { return this; }

    bool AutoHeight() const { return autoHeight_; }
    void SetAutoHeight(bool value);
    bool Borders() const { return borders_; }
    void SetBorders(bool value);
    TVUXEditButtons* Buttons() const { return buttons_; }
    void SetButtons(TVUXEditButtons* value) { buttons_->Assign(value); }
    TCustomImageList* ButtonsImages() const { return buttonsImages_; }
    void SetButtonsImages(TCustomImageList* value);
    TVUXStyleEditor* Style() const { return style_; }
    void SetStyle(TVUXStyleEditor* value) { style_->Assign(value); }
    TVUXStyleButton* StyleButton() const { return styleButton_; }
    void SetStyleButton(TVUXStyleButton* value) { styleButton_->Assign(value); }

    TNotifyEvent OnChange;

protected:
    friend class TVUXInnerEdit;
    friend class TVUXInnerMemo;

    virtual TVUXStyleButton* CreateStyleButton();
    virtual void AssignTextDrawParams(TCanvas* canvas);
    virtual bool CanOpenEditor();
    virtual TWinControl* CreateEditor() { return nullptr; }
    virtual void EditorUpdateStyles();
    virtual TRect CalculateEditorPosition();
    virtual Integer CalculateTextHeight();
    virtual void Calculate(const TRect& r);
    virtual void CalculateAutoHeight(Integer& height);
    virtual void CalculateButtons(TRect& r);
    virtual void CalculateContent(const TRect&) {}
    virtual void DrawContent(TCanvas*) {}
    virtual void DrawEditorBackground(TCanvas* canvas, const TRect& r);
    // A read-only field takes the disabled field's background (its text stays readable).
    virtual bool ShowsReadOnly() const { return false; }
    TColor ContentColor();

    void CreateHandle() override;
    void Paint() override;
    void Resize() override;
    void DoEnter() override;
    void DoExit() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

    void EditorEnterHandler(TObject* sender);
    void EditorExitHandler(TObject* sender);
    void ImageChangeHandler(TObject* sender);
    // Frees the inner editor (the posted close message, or at once without a window).
    void FreeEditor();

    TWinControl* editor_ = nullptr;

private:
    TVUXEditButtons* buttons_ = nullptr;
    TCustomImageList* buttonsImages_ = nullptr;
    TChangeLink* imageLink_ = nullptr;
    TVUXStyleEditor* style_ = nullptr;
    TVUXStyleButton* styleButton_ = nullptr;
    bool autoHeight_ = true;
    bool borders_ = true;
    bool constructed_ = false;
};

// The single-line editor inside a text edit.
class TVUXInnerEdit : public TEdit, public IVUXInnerControl {
    ZOLV_CLASS(TVUXInnerEdit, TEdit)
    ZOLV_INTERFACES(TEdit, IVUXInnerControl)
public:
    explicit TVUXInnerEdit(TComponent* owner);
    // Its parent; EInvalidCast when the parent is no edit of this library.
    TVUXCustomEdit* GetContainer();
    TWinControl* GetInnerContainer() override { return Parent(); }
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void Dispatch(TMessage& message) override;
    void KeyPress(WideChar& key) override;

    // Set by the container; kept here, not as the window's ES_NUMBER, which refuses "-" and ".".
    bool NumbersOnlyFlag = false;
    bool AutoSelect = true;

protected:
    void CreateParams(TCreateParams& params) override;
    void DoEnter() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    bool AcceptsPaste();
};

class TVUXCustomTextEdit : public TVUXCustomEdit, public IVUXInplaceControl {
    ZOLV_CLASS(TVUXCustomTextEdit, TVUXCustomEdit)
    ZOLV_INTERFACES(TVUXCustomEdit, IVUXInplaceControl)
public:
    explicit TVUXCustomTextEdit(TComponent* owner);
    void Dispatch(TMessage& message) override;

    virtual void SetText(const UnicodeString& value);
    const UnicodeString& Text() const { return text_; }
    const UnicodeString& TextHint() const { return textHint_; }
    void SetTextHint(const UnicodeString& value);
    Integer MaxLength() const { return maxLength_; }
    void SetMaxLength(Integer value);
    bool NumbersOnly() const { return numbersOnly_; }
    void SetNumbersOnly(bool value);
    bool PasswordChar() const { return password_; }
    void SetPasswordChar(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool ShowsReadOnly() const override { return readOnly_; }
    TVUXTextSelection GetSelection();
    void SetSelection(const TVUXTextSelection& value);
    UnicodeString GetSelText();
    void SetSelText(const UnicodeString& value);
    TVUXInnerEdit* GetInnerEdit() const;
    TRect ContentRect() const { return contentRect_; }
    TRect TextRect() const { return textRect_; }

    UnicodeString InplaceGetValue() override { return text_; }
    void InplaceSetFocus() override { SetFocus(); }
    void InplaceSetValue(const UnicodeString& value) override { SetText(value); }

protected:
    void Loaded() override;
    void Paint() override;
    bool CanOpenEditor() override;
    TWinControl* CreateEditor() override;
    void EditorOpen() override;
    void EditorUpdateStyles() override;
    TRect CalculateEditorPosition() override { return textRect_; }
    void CalculateContent(const TRect& r) override;
    virtual void DrawText(TCanvas* canvas, const TRect& r);
    void EditorDataChanged(TObject* sender);
    // Copies the settings and the text into the inner editor.
    void UpdateEditorStyles();
    void RestoreSelection();

private:
    UnicodeString textHint_;
    TRect contentRect_{0, 0, 0, 0};
    UnicodeString text_;
    TRect textRect_{0, 0, 0, 0};
    Integer maxLength_ = 0;
    bool numbersOnly_ = false, password_ = false, readOnly_ = false;
    TVUXTextSelection selection_;
};
