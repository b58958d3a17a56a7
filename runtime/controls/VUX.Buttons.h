/*
 * Input reaches the windowed control first and passes on to its part, whose click comes back
 * through SubControlClick to the virtual Click. The part in turn asks its host for font, style and
 * images whenever it needs them. InitParts has to run before anything that touches the style or
 * the part, since both pointers start out null. Alignment, down state and check state are stored
 * in the part alone, and the control's accessors forward to it. TVUXButton adds a second part for
 * its drop-down, while check and radio boxes use a part class of their own.
 */
#pragma once
// Skinned push buttons, check boxes and radio boxes. Each control is a thin windowed shell
// around a painted, windowless part (the sub-control) that owns the hit rectangles, the state
// machine with its fades, the keys and the drawing; other hosts reuse the parts through
// IVUXButtonOwner. One process-wide controller decides which buttons show as their form's
// default button.
//
// Threading: main thread only.

#include "platform/vcl/Menus.h"
#include "runtime/controls/VUX.Animation.h"
#include "runtime/controls/VUX.Controls.h"

#include <vector>

// The flags are independent and combine freely in one byte-sized set, so a part can be focused and
// pressed at once. TVUXButtonState is the single look worked out for drawing, kept apart from
// these inputs.
enum TVUXButtonStateFlag { bsfPressed, bsfActive, bsfEnabled, bsfFocused };
using TVUXButtonStateFlags = TSet<TVUXButtonStateFlag, Byte>;
enum TVUXButtonKind { sbkNormal, sbkDropDown, sbkDropDownButton };

// What a button part needs of its host.
struct IVUXButtonOwner : IUnknown {
    // Interface queries find the interface by this GUID, so it must stay unique and stay the same
    // for all hosts and parts built together.
    ZOLV_INTERFACE(IVUXButtonOwner, "{C5A1E7B0-3D84-4F2C-9B61-0E7D4A9F23B8}")
    virtual void InvalidateRect(const TRect& r) = 0;
    virtual void Update() = 0;
    // The part's GetFont, GetStyle and GetImages call these getters on each use and keep no copy.
    // A host may therefore exchange the object behind them without telling the part where the new
    // one is.
    virtual TFont* ButtonOwnerGetFont() = 0;
    virtual TCustomImageList* ButtonOwnerGetImages() = 0;
    virtual TVUXStyleButton* ButtonOwnerGetStyle() = 0;
    // Recalculates the layout and repaints.
    virtual void FullRefresh() = 0;
};

// Base of the painted parts. It leaves DrawBackground to its subclasses and gives the other
// drawing and layout steps a default that they can override one at a time.
class TVUXCustomButtonSubControl : public TVUXUnknownObject, public IVUXAnimateControl {
    ZOLV_CLASS(TVUXCustomButtonSubControl, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXAnimateControl)
public:
    explicit TVUXCustomButtonSubControl(IVUXButtonOwner* owner);
    ~TVUXCustomButtonSubControl() override;

    virtual TVUXButtonState CalculateState();
    virtual bool CanClickOnDialogChar(WideChar c);
    // The base part keeps its caption on one line. A subclass that wraps can decide from the
    // device context, rectangle and text, or ignore them as the check box does.
    virtual bool CanWordWrap(HDC dc, const TRect& r, const UnicodeString& text) { return false; }
    // By default the button face fills the part. Code that needs the face should ask here instead
    // of reading Bounds, because the check box part answers differently.
    virtual TRect GetButtonRect() { return Bounds; }
    virtual TRect GetFocusRect();
    virtual TColor GetTextColor();
    // The default is an empty rectangle, so a subclass that shows a caption has to override this
    // to give it room.
    virtual TRect GetTextRect() { return TRect(0, 0, 0, 0); }
    virtual bool GetTransparent();
    virtual void StateChanged() {}
    virtual void DrawBackground(HDC dc, const TRect& r) = 0;
    virtual void DrawContent(HDC dc);
    virtual bool FadingCanStarts();
    virtual void DoClick();
    virtual void DoRecalculate();
    virtual void Calculate(const TRect& r, bool enabled);
    virtual bool DialogChar(WideChar c);
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyUp(Word& key, TShiftState shift);

    void Draw(HDC dc);
    void MouseDown(TMouseButton button, const TPoint& p);
    void MouseMove(const TPoint& p);
    void MouseUp(TMouseButton button, const TPoint& p);
    bool GetFlag(TVUXButtonStateFlag flag) const { return Flags.Contains(flag); }
    void SetFlag(TVUXButtonStateFlag flag, bool on);
    void RefreshState();
    void SetCaption(const UnicodeString& value);
    void SetAlignment(TAlignment value);
    // Goes through Owner without a null test, as GetFont does, so a part must have a host before
    // it is measured or drawn.
    TVUXStyleButton* GetStyle() { return Owner->ButtonOwnerGetStyle(); }
    TFont* GetFont() { return Owner->ButtonOwnerGetFont(); }
    TSize GetTextureSize();
    UINT GetDrawTextFlags(HDC dc, const TRect& r);
    void Invalidate() override;

    UnicodeString Caption;
    // A new part is enabled and neither pressed, active nor focused.
    TVUXButtonStateFlags Flags{bsfEnabled};
    ComPtr<IVUXButtonOwner> Owner;
    TVUXButtonState State = msbsNormal;
    TNotifyEvent OnClick;
    TAlignment Alignment = taCenter;
    // Empty at first, so no point lies inside it until a layout has given the part its place.
    TRect Bounds{0, 0, 0, 0};
};

// The push button part. TVUXButton uses this one class for both its face and its drop-down, and
// the Part field tells which piece of the skin an instance stands for.
class TVUXButtonSubControl : public TVUXCustomButtonSubControl {
    ZOLV_CLASS(TVUXButtonSubControl, TVUXCustomButtonSubControl)
public:
    using TVUXCustomButtonSubControl::TVUXCustomButtonSubControl;
    TVUXButtonState CalculateState() override;
    bool CanClickOnDialogChar(WideChar c) override;
    TRect GetTextRect() override;
    void DrawBackground(HDC dc, const TRect& r) override;
    void DrawContent(HDC dc) override;
    virtual TRect GetArrowRect();
    // Null is a valid answer: TVUXCustomButton returns it when a subclass supplies no list.
    // Callers have to test for it before using an image index.
    virtual TCustomImageList* GetImages() { return Owner->ButtonOwnerGetImages(); }
    virtual TRect GetImageRect();
    bool GetHasImage();
    void SetDefault(bool value);
    void SetDown(bool value);
    void SetImageIndex(Integer value);

    // Belongs to this part alone. TVUXButton holds a separate default_ for its property, so the
    // two can differ while another button is showing as the default.
    bool Default = false;
    bool Down = false;
    // Image indexes count from 0, so -1 stands for no image. TVUXButton's imageIndex_ starts with
    // the same value.
    Integer ImageIndex = -1;
    bool HasArrow = false;
    TVUXButtonPart Part = msbpButton;
};

// The check box part: a mark with a caption beside it, which is why it replaces the button, focus
// and text rectangles of the base.
class TVUXCheckBoxSubControl : public TVUXCustomButtonSubControl {
    ZOLV_CLASS(TVUXCheckBoxSubControl, TVUXCustomButtonSubControl)
public:
    explicit TVUXCheckBoxSubControl(IVUXButtonOwner* owner);
    bool CanWordWrap(HDC, const TRect&, const UnicodeString&) override { return WordWrap; }
    TRect GetButtonRect() override;
    TRect GetFocusRect() override;
    TRect GetTextRect() override;
    // Fixed at true without asking the style, so the host has to provide what shows behind the
    // mark and the caption.
    bool GetTransparent() override { return true; }
    void DrawBackground(HDC dc, const TRect& r) override;
    void Calculate(const TRect& r, bool enabled) override;
    virtual Integer CalculateAutoHeight();
    bool GetChecked() const { return CheckState == cbChecked; }
    // A bool reaches two of the three states. The grayed state can be set through SetCheckState,
    // and GetChecked then reports false for it.
    void SetChecked(bool value) { SetCheckState(value ? cbChecked : cbUnchecked); }
    void SetCheckState(TCheckBoxState value);
    void SetShowCheckMark(bool value);
    void SetWordWrap(bool value);

    TCheckBoxState CheckState = cbUnchecked;
    bool ShowCheckMark = true;
    TSize TextSize{0, 0};
    bool WordWrap = false;
};

// Hosts one part and implements IVUXButtonOwner for it. Subclasses choose the style and the part
// class by overriding the two Create methods.
class TVUXCustomButton : public TVUXCustomControl, public IVUXButtonOwner {
    ZOLV_CLASS(TVUXCustomButton, TVUXCustomControl)
    ZOLV_INTERFACES(TVUXCustomControl, IVUXButtonOwner)
public:
    explicit TVUXCustomButton(TComponent* owner);
    ~TVUXCustomButton() override;
    void Dispatch(TMessage& message) override;

    virtual void Calculate();
    TCustomImageList* ButtonOwnerGetImages() override { return nullptr; }
    virtual TVUXStyleButton* ButtonOwnerGetStyle() override { return style_; }
    TFont* ButtonOwnerGetFont() override { return Font(); }
    void FullRefresh() override;
    void SkinDataChanged() override;
    // The interface declares its own pure InvalidateRect, and a method inherited from the other
    // base does not implement it. This override serves both bases; Update below is there for the
    // same reason.
    void InvalidateRect(const TRect& r) override { TVUXCustomControl::InvalidateRect(r); }
    void Update() override { TVUXCustomControl::Update(); }
    bool HasTransparency() override;
    void FocusChanged() override;
    void MouseEnter() override;
    void MouseLeave() override;
    TCursor GetCursor(const TPoint& p) override;

    TVUXCustomButtonSubControl* SubControl() const { return subControl_; }
    TVUXStyleButton* Style() const { return style_; }
    // Copies the settings into the control's own style object. The caller keeps its object, and
    // pointers handed out by Style or ButtonOwnerGetStyle stay valid.
    void SetStyle(TVUXStyleButton* value) { style_->Assign(value); }
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool value);
    TAlignment Alignment() const { return subControl_->Alignment; }
    void SetAlignment(TAlignment value) { subControl_->SetAlignment(value); }

protected:
    // Makes the style and the part through CreateStyle and CreateSubControl; every class that
    // overrides those calls it from its constructor (a base's constructor cannot reach them).
    void InitParts();
    virtual TVUXStyleButton* CreateStyle() = 0;
    virtual TVUXCustomButtonSubControl* CreateSubControl() = 0;
    // Has the signature of a TNotifyEvent handler, so it can be set as a part's OnClick. It goes
    // through the virtual Click, so overrides in subclasses run for clicks made on the part.
    virtual void SubControlClick(TObject* sender) { Click(); }
    virtual bool ShowsHandCursor() { return true; }
    void Paint() override;
    void Resize() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void UpdateCaption();

    bool showCaption_ = true;
    // Null until InitParts has run, like subControl_ below. SetStyle, Alignment and the other
    // forwarding accessors do not test for that.
    TVUXStyleButton* style_ = nullptr;
    TVUXCustomButtonSubControl* subControl_ = nullptr;
};

class TVUXButton : public TVUXCustomButton {
    ZOLV_CLASS(TVUXButton, TVUXCustomButton)
public:
    explicit TVUXButton(TComponent* owner);
    ~TVUXButton() override;
    void BeforeDestruction() override;
    void Notification(TComponent* component, TOperation operation) override;

    void Calculate() override;
    TCustomImageList* ButtonOwnerGetImages() override { return images_; }
    bool HasTransparency() override;
    void FocusChanged() override;
    void Click() override;
    void ShowDropDownMenu();

    // An unchecked cast: a subclass that overrides CreateSubControl has to return a
    // TVUXButtonSubControl or a descendant of it.
    TVUXButtonSubControl* MainPart() const { return static_cast<TVUXButtonSubControl*>(subControl_); }
    TVUXButtonSubControl* DropDownPart() const { return dropDown_; }
    bool Default() const { return default_; }
    void SetDefault(bool value);
    // Escape typed anywhere on the form clicks it.
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value) { cancel_ = value; }
    bool GetDown() const { return MainPart()->Down; }
    // The part's field is the sole record of the down state, so there is no copy in the control to
    // keep in step.
    void SetDown(bool value) { MainPart()->SetDown(value); }
    TPopupMenu* DropDownMenu() const { return dropDownMenu_; }
    void SetDropDownMenu(TPopupMenu* value);
    Integer ImageIndex() const { return imageIndex_; }
    void SetImageIndex(Integer value);
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);
    TVUXButtonKind Kind() const { return kind_; }
    void SetKind(TVUXButtonKind value);
    Integer ModalResult() const { return modalResult_; }
    // Stores the value without any repaint. The start value 0 is the VCL's mrNone, which does not
    // close a modal form.
    void SetModalResult(Integer value) { modalResult_ = value; }

    TNotifyEvent OnDropDownClick;

protected:
    TVUXStyleButton* CreateStyle() override;
    TVUXCustomButtonSubControl* CreateSubControl() override;
    void Dispatch(TMessage& message) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseLeave() override;
    void Paint() override;

private:
    bool AnswersDialogKey(WPARAM key);
    void DropDownClick(TObject* sender);
    void ImageListChange(TObject* sender);

    bool default_ = false;
    bool cancel_ = false;
    TPopupMenu* dropDownMenu_ = nullptr;
    TVUXButtonSubControl* dropDown_ = nullptr;
    TChangeLink* imageLink_ = nullptr;
    Integer imageIndex_ = -1;
    TCustomImageList* images_ = nullptr;
    TVUXButtonKind kind_ = sbkNormal;
    Integer modalResult_ = 0;
};

// Holds no check state itself: the getters read the part and the setters write to it. The cast in
// Part rests on CreateSubControl returning a check box part.
class TVUXCustomCheckBox : public TVUXCustomButton {
    ZOLV_CLASS(TVUXCustomCheckBox, TVUXCustomButton)
public:
    explicit TVUXCustomCheckBox(TComponent* owner);
    void Calculate() override;
    void Click() override;
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;

    TVUXCheckBoxSubControl* Part() const { return static_cast<TVUXCheckBoxSubControl*>(subControl_); }
    bool GetChecked() const { return Part()->GetChecked(); }
    // Virtual, so ToggleState and other calls through the base reach the radio box's group rule.
    virtual void SetChecked(bool value);
    // Switches between two states. A grayed box reports unchecked, so toggling asks for checked,
    // and the next toggle asks for unchecked.
    void ToggleState() { SetChecked(!GetChecked()); }
    // Sets the box and tells its listeners, as a click would.
    void SetStateWithNotify(bool value);
    bool GetShowCheckMark() const { return Part()->ShowCheckMark; }
    void SetShowCheckMark(bool value) { Part()->SetShowCheckMark(value); }
    TCheckBoxState GetState() const { return Part()->CheckState; }
    void SetState(TCheckBoxState value) { Part()->SetCheckState(value); }
    bool GetWordWrap() const { return Part()->WordWrap; }
    void SetWordWrap(bool value) { Part()->SetWordWrap(value); }

protected:
    TVUXStyleButton* CreateStyle() override;
    TVUXCustomButtonSubControl* CreateSubControl() override;
    // Without its check mark the box does not offer the hand cursor.
    bool ShowsHandCursor() override { return GetShowCheckMark(); }
};

class TVUXCheckBox : public TVUXCustomCheckBox {
    ZOLV_CLASS(TVUXCheckBox, TVUXCustomCheckBox)
public:
    using TVUXCustomCheckBox::TVUXCustomCheckBox;
};

// The radio boxes of one parent form a group: one Tab stop for the group (the checked box, or
// the first one while none is checked), and the arrow keys move within it, checking as they go.
class TVUXRadioBox : public TVUXCustomCheckBox {
    ZOLV_CLASS(TVUXRadioBox, TVUXCustomCheckBox)
public:
    explicit TVUXRadioBox(TComponent* owner);
    // Only checking counts: the other radio boxes of the parent are unchecked quietly.
    void SetChecked(bool value) override;
    void Calculate() override;
    void Dispatch(TMessage& message) override;

protected:
    TVUXStyleButton* CreateStyle() override;
    void KeyDown(Word& key, TShiftState shift) override;

private:
    // The group's boxes in Tab order.
    std::vector<TVUXRadioBox*> Group() const;
    void UpdateGroupTabStops();
};

// The buttons whose Default is set, and the push button that has the focus.
class TVUXDefaultButtonsController {
public:
    // The controller keeps bare pointers and owns none of the buttons, so a button has to be
    // unregistered before it is deleted.
    void Register(TVUXButton* button);
    void Unregister(TVUXButton* button);
    void SetFocusedButton(TVUXButton* button);
    void UpdateButtons();
    TVUXButton* FocusedButton() const { return focused_; }
    Integer Count() const { return Integer(buttons_.size()); }

private:
    std::vector<TVUXButton*> buttons_;
    // Null while no push button has the focus.
    TVUXButton* focused_ = nullptr;
};

// Gives access to the one shared controller, by reference, so callers need no null test.
TVUXDefaultButtonsController& DefaultButtonsController();
