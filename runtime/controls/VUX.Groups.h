/*
 * Declares containers whose geometry is kept in stored rectangles, which the accessors return
 * without recalculating. The group box owns a caption part and a button style; the part holds the
 * text, the check state and the mouse and key state, and points back to the box. TVUXGroupBox adds
 * a check box mode and keeps no check state of its own: it reads the part's Checked and toggles
 * through SetCheckBoxState. TVUXCategory is separate: it derives from the custom control, not the
 * container, and owns its own style and rectangles.
 */
#pragma once
// Skinned containers: a plain panel with a paint event, a group box whose caption sits in a gap
// of its frame and may carry a check box, and a category with a styled header strip.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Styles.h"

#include <memory>
#include <vector>

enum TVUXGroupBoxCheckBoxMode { msgcbNone, msgcbNormal, msgcbToggleEnableState };
ZOLV_DECLARE_ENUM_TYPE(TVUXGroupBoxCheckBoxMode);

class TVUXPanel : public TVUXContainer {
    ZOLV_CLASS(TVUXPanel, TVUXContainer)
public:
    explicit TVUXPanel(TComponent* owner);
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

class TVUXCustomGroupBox;

// The group box's caption: its text and, when shown, a check mark drawn by the owner's button
// style. Not a control of its own: the group box hands it its keys and mouse.
class TVUXCustomGroupBoxCaptionSubControl {
public:
    // The owner is a plain, non-owning pointer. The group box holds this object in a unique_ptr,
    // so the part does not outlive the box it points to.
    explicit TVUXCustomGroupBoxCaptionSubControl(TVUXCustomGroupBox* owner) : owner_(owner) {}

    static constexpr Integer CheckMarkSize = 13;

    TRect Bounds;
    UnicodeString Caption;
    // Starts true, so GetCheckBoxState reports true until something clears it, even while the mode
    // is msgcbNone and no check mark is visible.
    bool Checked = true;
    bool CheckMarkVisible = false;
    bool Enabled = true;
    bool Focused = false;
    TNotifyEvent OnClick;

    TVUXButtonState State() const;
    void Draw(HDC dc);
    void KeyDown(Word key);
    void KeyUp(Word key);
    void MouseDown(TMouseButton button, const TPoint& p);
    void MouseMove(const TPoint& p);
    void MouseUp(TMouseButton button, const TPoint& p);
    bool Hot() const { return hot_; }
    // Mouse and keyboard presses have separate flags, so ending one kind of press need not cancel
    // the other; the part counts as pressed while either is set.
    bool Pressed() const { return pressed_ || keyPressed_; }

private:
    void Click();

    TVUXCustomGroupBox* owner_;
    bool hot_ = false;
    bool pressed_ = false;
    bool keyPressed_ = false;
};

class TVUXCustomGroupBox : public TVUXContainer {
    ZOLV_CLASS(TVUXCustomGroupBox, TVUXContainer)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TVUXCustomGroupBox(TComponent* owner);
    ~TVUXCustomGroupBox() override;
    void AfterConstruction() override;

    virtual void Calculate();
    void FullRefresh();
    // The text lives in the caption part, so there is no second copy here to keep in step.
    UnicodeString GetCaption() const { return caption_->Caption; }
    void SetCaption(const UnicodeString& value);
    TRect GetContentRect();
    TRect GetContentOffset() override;
    TCursor GetCursor(const TPoint& p) override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void SkinDataChanged() override;
    void Dispatch(TMessage& message) override;

    TFont* ButtonOwnerGetFont() { return Font(); }
    TCustomImageList* ButtonOwnerGetImages() { return nullptr; }
    TVUXStyleButton* ButtonOwnerGetStyle() { return styleButton_.get(); }

    TRect CaptionRect() const { return captionRect_; }
    TRect FrameRect() const { return frameRect_; }
    TVUXCustomGroupBoxCaptionSubControl* CaptionSubControl() const { return caption_.get(); }
    TVUXStyleButton* StyleButton() const { return styleButton_.get(); }
    // Copies the settings into the style this box already owns; the object itself is not replaced,
    // so pointers from StyleButton stay valid. It needs styleButton_ to exist already.
    void SetStyleButton(TVUXStyleButton* value) { styleButton_->Assign(value); }

protected:
    virtual void CalculateCaptionRect(const TSize& textSize);
    virtual void CalculateFrameRect();
    // Pure virtual, so the choice of style belongs to the derived class. This class's constructor
    // cannot reach the override, so the style has to be created after that constructor has run.
    virtual TVUXStyleButton* CreateStyleButton() = 0;
    // Does nothing here; a derived class must override it for a click to change the check state.
    virtual void DoCheckBoxClick() {}
    virtual void DrawCaption(TCanvas* canvas, const TRect& r);
    virtual void DrawContent(TCanvas*, const TRect&) {}

    void Paint() override;
    void Resize() override;
    void CreateHandle() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseLeave() override;
    void FocusChanged() override;

private:
    void CheckBoxClickHandler(TObject* sender);

    std::unique_ptr<TVUXCustomGroupBoxCaptionSubControl> caption_;
    std::unique_ptr<TVUXStyleButton> styleButton_;
    // Results of the last layout. Code that changes the text, font, style or size must have them
    // recalculated before relying on CaptionRect or FrameRect.
    TRect captionRect_;
    TRect frameRect_;
};

class TVUXGroupBox : public TVUXCustomGroupBox {
    ZOLV_CLASS(TVUXGroupBox, TVUXCustomGroupBox)
public:
    using TVUXCustomGroupBox::TVUXCustomGroupBox;

    TNotifyEvent OnCheckBoxStateChanged;

    void Calculate() override;
    TVUXGroupBoxCheckBoxMode CheckBoxMode() const { return mode_; }
    void SetCheckBoxMode(TVUXGroupBoxCheckBoxMode value);
    bool GetCheckBoxState() const { return CaptionSubControl()->Checked; }
    void SetCheckBoxState(bool value);

protected:
    // The check box style is held by the base class as a TVUXStyleButton, so the caption part can
    // draw it without knowing the exact type.
    TVUXStyleButton* CreateStyleButton() override { return rtl::New<TVUXStyleCheckBox>(this); }
    // Passes on the opposite of the current state: with Checked true, a click asks for
    // SetCheckBoxState(false).
    void DoCheckBoxClick() override { SetCheckBoxState(!GetCheckBoxState()); }
    virtual void DoCheckBoxStateChanged();
    void Loaded() override;
    void UpdateChildrenState();
    void EnableChildren();
    void DisableChildren();

private:
    TVUXGroupBoxCheckBoxMode mode_ = msgcbNone;
    // Children that were disabled before the group switched its children off.
    std::unique_ptr<std::vector<TControl*>> disabledBefore_;
};

class TVUXCategory : public TVUXCustomControl {
    ZOLV_CLASS(TVUXCategory, TVUXCustomControl)
public:
    explicit TVUXCategory(TComponent* owner);
    ~TVUXCategory() override;

    UnicodeString Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    TVUXStyleCategory* Style() const { return style_.get(); }
    // Assigns into the owned style and keeps no reference to the argument, so the caller still
    // owns value.
    void SetStyle(TVUXStyleCategory* value) { style_->Assign(value); }
    TRect HeaderRect() const { return headerRect_; }
    TRect ContentBounds() const { return contentBounds_; }

    void Calculate();
    TSize CalculateTextSize();
    TRect GetContentOffset() override;
    void DrawOpaqueBackground(TCanvas* canvas, const TRect& r) override;
    void SkinDataChanged() override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

protected:
    void Paint() override;

private:
    UnicodeString caption_;
    std::unique_ptr<TVUXStyleCategory> style_;
    // Stored by the layout and returned as they are by HeaderRect and ContentBounds.
    TRect headerRect_;
    TRect contentBounds_;
};
