#pragma once
// The control classes: TControl (a rectangle on its parent, windowless), TWinControl (a control
// with a window of its own: hit tests, focus and drop targets are per window), TGraphicControl
// and TCustomControl (the two painting bases), TControlCanvas, and in-application drag and dock.
// One header for the four classes because they use each other's internals, as their unit does.
//
// Messages: every message a control gets (from its window, or sent with Perform) goes through
// the replaceable WindowProc (WndProc by default), which handles input bookkeeping and calls
// Dispatch. Dispatch is the message-method table: a class overrides it with a switch over the
// messages it handles and passes the rest to inherited::Dispatch; a handler that wants the
// inherited behaviour calls inherited::Dispatch(message) itself. What no class handles reaches
// DefaultHandler (the window's default procedure for windowed controls).
//
// A windowless control gets its mouse messages from its parent, which passes each mouse
// message to the topmost enabled windowless child under the point (or to the one holding the
// capture). A parent reflects WM_COMMAND, WM_NOTIFY, WM_DRAWITEM … to the child window that
// sent them as CN_* messages.
//
// Threading: main thread only, like the windows under them.

#include "platform/rtl/Component.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/ControlTypes.h"

#include <exception>
#include <memory>
#include <vector>

class TControl;
class TWinControl;
class TPopupMenu;
class TBasicAction;
class TControlActionLink;
class TDragObject;
class TDragDockObject;
namespace vcl {
struct KeyChainAccess;
}

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using TAlignSet = TSet<TAlign>;
enum TShiftStateFlag {
    ssShift,
    ssAlt,
    ssCtrl,
    ssLeft,
    ssRight,
    ssMiddle,
    ssDouble,
    ssTouch,
    ssPen,
    ssCommand
};
using TShiftState = TSet<TShiftStateFlag>;
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TDragKind { dkDrag, dkDock };
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

using TCursor = SmallInt;
// clang-format off
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22, crSize = -22;
// clang-format on

enum TControlStyleFlag {
    csAcceptsControls,
    csCaptureMouse,
    csDesignInteractive,
    csClickEvents,
    csFramed,
    csSetCaption,
    csOpaque,
    csDoubleClicks,
    csFixedWidth,
    csFixedHeight,
    csNoDesignVisible,
    csReplicatable,
    csNoStdEvents,
    csDisplayDragImage,
    csReflector,
    csActionClient,
    csMenuEvents,
    csNeedsBorderPaint,
    csParentBackground,
    csPannable,
    csAlignWithMargins,
    csGestures,
    csPaintBlackOpaqueOnGlass,
    csOverrideStylePaint
};
using TControlStyle = TSet<TControlStyleFlag>;
enum TControlStateFlag {
    csLButtonDown,
    csClicked,
    csPalette,
    csReadingState,
    csAlignmentNeeded,
    csFocusing,
    csCreating,
    csPaintCopy,
    csCustomPaint,
    csDestroyingHandle,
    csDocking,
    csDesignerHide,
    csPanning,
    csRecreating,
    csAligning,
    csGlassPaint,
    csPrintClient
};
using TControlState = TSet<TControlStateFlag>;

using TMouseEvent =
    TDelegate<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = TDelegate<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y)>;
using TMouseWheelEvent =
    TDelegate<void(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = TDelegate<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = TDelegate<void(TObject* Sender, WideChar& Key)>;
using TContextPopupEvent = TDelegate<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TDragOverEvent =
    TDelegate<void(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept)>;
using TDragDropEvent = TDelegate<void(TObject* Sender, TObject* Source, Integer X, Integer Y)>;
using TStartDragEvent = TDelegate<void(TObject* Sender, TDragObject*& DragObject)>;
using TEndDragEvent = TDelegate<void(TObject* Sender, TObject* Target, Integer X, Integer Y)>;
using TStartDockEvent = TDelegate<void(TObject* Sender, TDragDockObject*& DragObject)>;
using TDockDropEvent = TDelegate<void(TObject* Sender, TDragDockObject* Source, Integer X, Integer Y)>;
using TCanResizeEvent = TDelegate<void(TObject* Sender, Integer& NewWidth, Integer& NewHeight, bool& Resize)>;
using TConstrainedResizeEvent = TDelegate<void(TObject* Sender, Integer& MinWidth, Integer& MinHeight,
                                               Integer& MaxWidth, Integer& MaxHeight)>;
using TAlignPositionEvent =
    TDelegate<void(TWinControl* Sender, TControl* Control, Integer& NewLeft, Integer& NewTop,
                   Integer& NewWidth, Integer& NewHeight, TRect& AlignRect)>;
using TWndMethodEvent = TDelegate<void(TMessage& Message)>;

// Size limits of a control (0: none).
class TSizeConstraints : public TPersistent {
    ZOLV_CLASS(TSizeConstraints, TPersistent)
public:
    explicit TSizeConstraints(TControl* control = nullptr) : control_(control) {}
    void Assign(TPersistent* source) override;
    Integer MinWidth() const { return minWidth_; }
    Integer MinHeight() const { return minHeight_; }
    Integer MaxWidth() const { return maxWidth_; }
    Integer MaxHeight() const { return maxHeight_; }
    // A minimum above the maximum raises the maximum, and the other way round.
    void SetMinWidth(Integer v);
    void SetMinHeight(Integer v);
    void SetMaxWidth(Integer v);
    void SetMaxHeight(Integer v);
    TControl* Control() const { return control_; }
    TNotifyEvent OnChange;

private:
    void Changed();
    TControl* control_;
    Integer minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
};

// The record CreateParams fills and CreateWnd uses.
struct TCreateParams {
    UnicodeString Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    Integer X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    void* Param = nullptr;
    WNDCLASSW WindowClass;
    UnicodeString WinClassName;
};

class TControl : public TComponent {
    ZOLV_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    void BeforeDestruction() override;

    // ---- Place ----
    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }
    Integer Left() const { return left_; }
    Integer Top() const { return top_; }
    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    void SetLeft(Integer v) { SetBounds(v, top_, width_, height_); }
    void SetTop(Integer v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(Integer v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(Integer v) { SetBounds(left_, top_, width_, v); }
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    // Applies constraints and CanResize, moves the window (if any) and realigns the parent.
    virtual void SetBounds(Integer left, Integer top, Integer width, Integer height);
    virtual TRect ClientRect();
    Integer ClientWidth() { return ClientRect().Width(); }
    Integer ClientHeight() { return ClientRect().Height(); }
    void SetClientWidth(Integer v) { SetClientSize(v, ClientHeight()); }
    void SetClientHeight(Integer v) { SetClientSize(ClientWidth(), v); }
    void SetClientSize(Integer w, Integer h);
    // The screen point of the client area's top left corner.
    virtual TPoint ClientOrigin();
    TPoint ClientToScreen(TPoint p) { return {p.X + ClientOrigin().X, p.Y + ClientOrigin().Y}; }
    TPoint ScreenToClient(TPoint p) { return {p.X - ClientOrigin().X, p.Y - ClientOrigin().Y}; }
    TPoint ClientToParent(TPoint p, TWinControl* parent = nullptr);
    TPoint ParentToClient(TPoint p, TWinControl* parent = nullptr);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors anchors);
    TSizeConstraints* Constraints() const { return constraints_.get(); }
    void SetConstraints(TSizeConstraints* c) { constraints_->Assign(c); }
    bool AutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool value);

    // ---- State ----
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible up to a parent with a window that is shown (a windowless control: its parent shows).
    virtual bool Showing() const;
    virtual bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool value);
    // Enabled itself and every parent.
    bool IsEnabledInParents() const;
    TControlStyle ControlStyle() const { return controlStyle_; }
    void SetControlStyle(TControlStyle s) { controlStyle_ = s; }
    TControlState ControlState() const { return controlState_; }
    void SetControlState(TControlState s) { controlState_ = s; }
    bool IsDesigning() const { return ComponentState().Contains(csDesigning); }

    // ---- Appearance ----
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* font) { font_->Assign(font); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    TCursor DragCursor() const { return dragCursor_; }
    void SetDragCursor(TCursor c) { dragCursor_ = c; }
    const UnicodeString& Hint() const { return hint_; }
    void SetHint(const UnicodeString& hint) { hint_ = hint; }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool value);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);
    TBiDiMode BiDiMode() const { return bdLeftToRight; }
    bool ParentBiDiMode() const { return true; }
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool v) { ctl3D_ = v; }
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool v) { parentCtl3D_ = v; }
    bool IsRightToLeft() const { return false; }
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode m) { dragMode_ = m; }
    TDragKind DragKind() const { return dragKind_; }
    void SetDragKind(TDragKind k) { dragKind_ = k; }
    // The text: Caption of buttons and labels, Text of edits (the window's text when it has one).
    UnicodeString GetText();
    void SetText(const UnicodeString& text);
    UnicodeString Caption() { return GetText(); }
    void SetCaption(const UnicodeString& text) { SetText(text); }
    Integer GetTextLen();
    // The control's rectangle in its parent's coordinates (the parent's client for a child).
    TRect ClientRectInParent() { return BoundsRect(); }

    // ---- Messages ----
    TWndMethodEvent WindowProc;
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Where a wheel message goes: the focused control of the root, else this one (CM_MOUSEWHEEL,
    // which climbs the parents until one handles it).
    virtual void MouseWheelHandler(TMessage& message);
    virtual void WndProc(TMessage& message);
    virtual void Dispatch(TMessage& message);
    virtual void DefaultHandler(TMessage& message);

    // ---- Painting ----
    virtual void Invalidate();
    // Paints now: Invalidate and Update for windowed controls, a direct paint of a windowless one.
    virtual void Repaint();
    virtual void Refresh() { Repaint(); }
    virtual void Update();
    // The window of the control, or its parent's for a windowless one.
    virtual HWND ParentWindowHandle() const;
    void BringToFront();
    void SendToBack();
    // This control's place among its parent's controls of its kind (windowless or windowed).
    virtual void SetZOrder(bool topMost);

    // ---- Drag and dock ----
    // immediately: drag at once; else after the pointer moved `threshold` pixels (-1: the system's).
    void BeginDrag(bool immediately, Integer threshold = -1);
    void EndDrag(bool drop);
    bool Dragging() const;
    TWinControl* HostDockSite() const { return hostDockSite_; }
    // Docks into the site (a TWinControl with DockSite set) with the given alignment.
    bool ManualDock(TWinControl* site, TControl* dropControl = nullptr, TAlign controlSide = alNone);
    // Leaves the dock site, becoming top level at the screen rectangle.
    bool ManualFloat(const TRect& screenPos);
    virtual bool IsDockable() const { return dragKind_ == dkDock; }

    // ---- Layout ----
    // Multiplies the position and size (and the font, unless it follows the parent) by m/d.
    void ScaleBy(Integer m, Integer d) { ChangeScale(m, d); }
    virtual void ChangeScale(Integer m, Integer d);
    // Asks for the size AutoSize wants; the base keeps the size.
    virtual bool CanAutoSize(Integer& newWidth, Integer& newHeight);
    virtual bool CanResize(Integer& newWidth, Integer& newHeight);
    virtual void AdjustSize();
    // Applies the constraints (and OnConstrainedResize) to a size.
    void DoConstrainedResize(Integer& newWidth, Integer& newHeight);

    // ---- Events ----
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;
    TCanResizeEvent OnCanResize;
    TConstrainedResizeEvent OnConstrainedResize;
    TContextPopupEvent OnContextPopup;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    TStartDockEvent OnStartDock;
    TEndDragEvent OnEndDock;

    // ---- Action ----
    // The action the control follows (caption, enabled, hint, visible, the click), or null.
    TBasicAction* Action() const;
    void SetAction(TBasicAction* action);
    TControlActionLink* ActionLink() const { return actionLink_.get(); }
    // Updates the linked action (idle updates call it for every visible control).
    virtual void InitiateAction();

    // ---- Notifications used by the controls themselves ----
    virtual void Click();
    virtual void DblClick();
    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;
    // Sent by the drag manager (public for the drag objects).
    virtual void DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept);
    virtual void DragDrop(TObject* source, Integer x, Integer y);
    virtual void DoEndDrag(TObject* target, Integer x, Integer y);
    virtual void DoStartDrag(TDragObject*& dragObject);
    // Realigns the parent when the control's place in it changed.
    void RequestAlign();
    // Anchored controls remember their distances to the parent's edges here.
    void UpdateAnchorRules();

protected:
    virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void MouseMove(TShiftState shift, Integer x, Integer y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos);
    void WMMouseWheel(TMessage& m);
    virtual void DoContextPopup(TPoint mousePos, bool& handled);
    virtual void Resize();
    virtual void ConstrainedResize(Integer& minWidth, Integer& minHeight, Integer& maxWidth,
                                   Integer& maxHeight);
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();
    // The text of a windowless control (windowed ones keep it in the window).
    virtual UnicodeString GetTextBuf();
    virtual void SetTextBuf(const UnicodeString& text);
    virtual void VisibleChanging() {}
    virtual void ColorChanged() {}
    virtual void FontChanged(TObject* sender);
    virtual HDC GetDeviceContext(HWND& windowHandle);
    virtual void SetParentComponent(TComponent* value);
    virtual void UpdateBoundsRect(const TRect& r);
    // The point of a mouse message, for descendants that map it.
    virtual bool IsControlMouseMsg(TMessage&) { return false; }

    void WMLButtonDown(TMessage& m);
    void WMRButtonDown(TMessage& m);
    void WMMButtonDown(TMessage& m);
    void WMLButtonDblClk(TMessage& m);
    void WMLButtonUp(TMessage& m);
    void WMRButtonUp(TMessage& m);
    void WMMButtonUp(TMessage& m);
    void WMMouseMove(TMessage& m);
    void WMContextMenu(TMessage& m);
    void CMMouseWheel(TMessage& m);
    void CMMouseEnter(TMessage& m);
    void CMMouseLeave(TMessage& m);
    void CMVisibleChanged(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMColorChanged(TMessage& m);
    void CMParentFontChanged(TMessage& m);
    void CMParentColorChanged(TMessage& m);
    void CMParentShowHintChanged(TMessage& m);
    void CMHitTest(TMessage& m);
    void CMDrag(TMessage& m);

    friend class TWinControl;
    friend class TDragObject;
    friend class TControlCanvas;
    friend struct DragManager;

    TWinControl* parent_ = nullptr;
    Integer left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TControlStyle controlStyle_{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    TControlState controlState_;
    bool visible_ = true;
    bool enabled_ = true;
    UnicodeString text_;

private:
    void MouseButtonDown(TMessage& m, TMouseButton button, TShiftState extra);
    void MouseButtonUp(TMessage& m, TMouseButton button);
    void ConstraintsChanged(TObject* sender);
    void DoFontChanged(TObject* sender);

    TAlign align_ = alNone;
    TAnchors anchors_{akLeft, akTop};
    TPoint anchorRules_;
    TPoint originalParentSize_;
    std::unique_ptr<TSizeConstraints> constraints_;
    bool autoSize_ = false;
    std::unique_ptr<TFont> font_;
    bool parentFont_ = true;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    TCursor cursor_ = crDefault;
    TCursor dragCursor_ = crDrag;
    UnicodeString hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    bool ctl3D_ = true, parentCtl3D_ = true;
    TPopupMenu* popupMenu_ = nullptr;
    std::unique_ptr<TControlActionLink> actionLink_;
    TDragMode dragMode_ = dmManual;
    TDragKind dragKind_ = dkDrag;
    TWinControl* hostDockSite_ = nullptr;
    TRect undockBounds_;
    bool anchorMove_ = false;
};

// ---- Windowed controls ----

class TWinControl : public TControl {
    ZOLV_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* owner);
    // A control parented to a window that is not a control (an embedding or a foreign window).
    static TWinControl* CreateParented(HWND parentWindow);
    ~TWinControl() override;

    // ---- Window ----
    // The window, made on first use (EInvalidOperation "Control '%s' has no parent window" for a
    // child control without a parent).
    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    void HandleNeeded();
    // Destroys and makes the window again, keeping children, text, bounds and focus.
    void RecreateWnd();
    HWND ParentWindow() const { return parentWindow_; }
    void SetParentWindow(HWND wnd);
    HWND ParentWindowHandle() const override { return handle_; }
    bool Showing() const override { return showing_; }
    // The windows of the child controls are destroyed with this one's.
    void DestroyHandle();

    // ---- Children ----
    Integer ControlCount() const { return Integer(controls_.size() + winControls_.size()); }
    TControl* Controls(Integer index) const;
    Integer IndexOfControl(TControl* control) const;
    // ValidateInsert first: a refused control is not inserted.
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    bool ContainsControl(TControl* control) const;
    // The child under a client point, topmost first: windowed children (when allowed) before
    // windowless ones; with allLevels the deepest one.
    TControl* ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls = false,
                           bool allLevels = false);
    // The child control of that name (ignoring ASCII case), or null.
    TControl* FindChildControl(const UnicodeString& name) const;

    // ---- Layout ----
    void DisableAlign();
    void EnableAlign();
    bool AlignDisabled() const { return alignLevel_ > 0; }
    void Realign();
    void ReAlign() { Realign(); }
    // Arranges the children by Align, then the anchored ones; `control` (may be null) is the one
    // that moved and keeps its place among its siblings of the same alignment.
    virtual void AlignControls(TControl* control, TRect& rect);
    virtual void AdjustClientRect(TRect& rect);
    void ScaleControls(Integer m, Integer d);
    void ChangeScale(Integer m, Integer d) override;
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;
    TAlignPositionEvent OnAlignPosition;
    // The children's place for alCustom.
    virtual void CustomAlignPosition(TControl* control, Integer& newLeft, Integer& newTop, Integer& newWidth,
                                     Integer& newHeight, TRect& alignRect);
    virtual bool CustomAlignInsertBefore(TControl* c1, TControl* c2);
    TRect ClientRect() override;
    TPoint ClientOrigin() override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    // ---- Focus and tab order ----
    bool CanFocus();
    bool Focused();
    virtual void SetFocus();
    Integer TabOrder() const;
    void SetTabOrder(Integer order);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value);
    // The enabled, visible children that take the focus, in tab order, nested containers
    // expanded in place.
    virtual void GetTabOrderList(std::vector<TWinControl*>& list);
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent);
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
    // The top of the parent chain: the focus bookkeeping (CM_ENTER/CM_EXIT, ActiveControl)
    // lives there.
    TWinControl* RootControl();
    // Of a root: the child that had the focus last.
    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    // Of a root: the focus moved to `control` (CM_EXIT up from the old one to the common parent,
    // CM_ENTER down to the new one).
    virtual bool SetFocusedControl(TWinControl* control);

    // ---- Docking ----
    bool DockSite() const { return dockSite_; }
    void SetDockSite(bool value) { dockSite_ = value; }
    Integer DockClientCount() const { return Integer(dockClients_.size()); }
    TControl* DockClients(Integer index) const { return dockClients_.at(std::size_t(index)); }
    TDockDropEvent OnDockDrop;
    TDragOverEvent OnDockOver;
    virtual void DockDrop(TDragDockObject* source, Integer x, Integer y);

    // ---- Painting ----
    void Invalidate() override;
    void Update() override;
    void Repaint() override;
    // Paints the control and its children into dc at (x, y), as they would show (csPaintCopy).
    void PaintTo(HDC dc, Integer x, Integer y);
    void PaintTo(TCanvas* canvas, Integer x, Integer y) { PaintTo(canvas->Handle(), x, y); }
    bool DoubleBuffered() const { return doubleBuffered_; }
    void SetDoubleBuffered(bool value) { doubleBuffered_ = value; }
    // The brush the window's background is erased with (its colour follows Color).
    TBrush* Brush() const { return brush_.get(); }
    bool ParentBackground() const { return controlStyle_.Contains(csParentBackground); }
    void SetParentBackground(bool value);
    // Paints the windowless children that intersect the DC's clip, in z-order; with `first`
    // only from that one upwards.
    void PaintControls(HDC dc, TControl* first);
    // PaintWindow with the opaque windowless children left out, then PaintControls.
    void PaintHandler(HDC dc);
    // The parent's background (its erase and its own painting, no siblings) under this control.
    void DrawParentBackground(HDC dc);

    // ---- Keys ----
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    void WndProc(TMessage& message) override;
    void Dispatch(TMessage& message) override;
    void DefaultHandler(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;

protected:
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    virtual void CreateWindowHandle(const TCreateParams& params);
    virtual void DestroyWnd();
    virtual void DestroyWindowHandle();
    // Makes the window and then the windows of the showing children.
    virtual void CreateHandle();
    // Subclasses a window class of the system (a later common-controls stand-in): the class's
    // own procedure becomes the default one.
    void CreateSubClass(TCreateParams& params, const WideChar* controlClassName);
    virtual void PaintWindow(HDC dc);
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyPress(WideChar& key);
    virtual void KeyUp(Word& key, TShiftState shift);
    virtual bool DoKeyDown(TMessage& m);
    virtual bool DoKeyPress(TMessage& m);
    virtual bool DoKeyUp(TMessage& m);
    virtual void DoEnter();
    virtual void DoExit();
    virtual void AlignControl(TControl* control);
    // Raises for a child this control does not take.
    virtual void ValidateInsert(TControl*) {}
    virtual void ControlsAligned() {}
    virtual void SetZOrderPosition(Integer position);
    virtual void ShowControl(TControl*) {}
    virtual bool IsControlMouseMsg(TMessage& message) override;
    void UpdateShowing();
    void UpdateControlState();
    // Whether a control without parent control shows when visible: with a parent window; forms
    // always.
    virtual bool ShowsWithoutParent() const { return parentWindow_ != nullptr; }
    // A root that sees its controls' keys before they do (a form's KeyPreview).
    virtual bool PreviewKeys() const { return false; }
    // Sends the message to every child until one answers non-zero.
    void Broadcast(TMessage& message);
    void NotifyControls(UINT msg);
    HDC GetDeviceContext(HWND& windowHandle) override;
    void UpdateBoundsRect(const TRect& r) override;
    void SetZOrder(bool topMost) override;
    // The window's default procedure (DefWindowProcW unless the class was subclassed).
    WNDPROC DefWndProc() const { return defWndProc_; }

    void WMPaint(TMessage& m);
    void WMEraseBkgnd(TMessage& m);
    void WMSetFocus(TMessage& m);
    void WMKillFocus(TMessage& m);
    void WMWindowPosChanged(TMessage& m);
    void WMSize(TMessage& m);
    void WMMove(TMessage& m);
    void WMKeyDown(TMessage& m);
    void WMKeyUp(TMessage& m);
    void WMChar(TMessage& m);
    void WMSysKeyDown(TMessage& m);
    void WMSetCursor(TMessage& m);
    void WMCommand(TMessage& m);
    void WMNotify(TMessage& m);
    void WMReflected(TMessage& m);
    void WMNCDestroy(TMessage& m);
    void WMGetDlgCode(TMessage& m);
    void CNKeyDown(TMessage& m);
    void CNChar(TMessage& m);
    bool WantsSpecialKey(WPARAM key, LPARAM keyData);
    void CMDialogKey(TMessage& m);
    void CMDialogChar(TMessage& m);
    void CMEnter(TMessage& m);
    void CMExit(TMessage& m);
    void CMFocusChanged(TMessage& m);
    void CMShowingChanged(TMessage& m);
    void CMVisibleChanged(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMColorChanged(TMessage& m);
    void CMTextChanged(TMessage& m);
    void CMRecreateWnd(TMessage& m);
    void CMInvalidate(TMessage& m);
    void CMChildKey(TMessage& m);

    UnicodeString GetTextBuf() override;
    void SetTextBuf(const UnicodeString& text) override;

    friend class TControl;
    friend struct DragManager;
    friend struct vcl::KeyChainAccess;

private:
    void MainWndProc(TMessage& message);
    static LRESULT InitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void DoAlign(TAlign align, TControl* control, TRect& rect, std::vector<TControl*>& aligned);
    void AnchorControl(TControl* control);
    void TrackMouse(TControl* target);
    void RestoreZOrder();
    TControl* MouseTarget(TMessage& m);

    std::unique_ptr<TBrush> brush_;
    HWND handle_ = nullptr;
    HWND parentWindow_ = nullptr;
    WNDPROC objectInstance_ = nullptr;
    WNDPROC defWndProc_ = nullptr;
    bool showing_ = false;
    std::vector<TControl*> controls_;       // windowless children, bottom first
    std::vector<TWinControl*> winControls_; // windowed children, bottom first
    std::vector<TWinControl*> tabList_;
    Integer alignLevel_ = 0;
    bool tabStop_ = false;
    bool doubleBuffered_ = false;
    bool dockSite_ = false;
    std::vector<TControl*> dockClients_;
    TWinControl* activeControl_ = nullptr;
    TWinControl* focusedControl_ = nullptr;
    TControl* mouseControl_ = nullptr;
    bool trackingLeave_ = false;
};

// A control that paints itself in its own window through its Canvas.
class TCustomControl : public TWinControl {
    ZOLV_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    TCanvas* Canvas() const;
    void Dispatch(TMessage& message) override;

protected:
    virtual void Paint() {}
    void PaintWindow(HDC dc) override;

private:
    std::unique_ptr<TCanvas> canvas_;
};

// A windowless control painted on its parent's surface through its Canvas.
class TGraphicControl : public TControl {
    ZOLV_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    TCanvas* Canvas() const;
    void Dispatch(TMessage& message) override;

protected:
    virtual void Paint() {}
    void WMPaint(TMessage& m);

private:
    std::unique_ptr<TCanvas> canvas_;
};

// A canvas over a control's DC: the window's own, or the parent's confined to a windowless
// control. Made when first drawn on, given back by FreeHandle.
class TControlCanvas : public TCanvas {
    ZOLV_CLASS(TControlCanvas, TCanvas)
public:
    TControlCanvas() = default;
    ~TControlCanvas() override;
    TControl* Control() const { return control_; }
    void SetControl(TControl* control);
    // Gives the DC back (drawing again takes a new one).
    void FreeHandle();
    // The window whose DC the canvas holds, or null.
    HWND WindowHandle() const { return windowHandle_; }
    // Restricts drawing to the control's client area (windowless controls on the parent's DC).
    void UpdateTextFlags() {}

protected:
    void CreateHandle() override;

private:
    TControl* control_ = nullptr;
    HDC deviceContext_ = nullptr;
    HWND windowHandle_ = nullptr;
};

// ---- Drag and dock ----

class TDragObject : public TObject {
    ZOLV_CLASS(TDragObject, TObject)
public:
    TDragObject() = default;
    ~TDragObject() override = default;
    TWinControl* DragTargetWindow() const { return dragTargetWindow_; }
    TControl* DragTarget() const { return dragTarget_; }
    TPoint DragPos() const { return dragPos_; }
    TPoint DragTargetPos() const { return dragTargetPos_; }
    bool Dropped() const { return dropped_; }
    bool Cancelling() const { return cancelling_; }
    virtual TCursor GetDragCursor(bool accepted, Integer x, Integer y);
    virtual void Finished(TObject* target, Integer x, Integer y, bool accepted) {}
    virtual TControl* Source() const { return nullptr; }

private:
    friend struct DragManager;
    TWinControl* dragTargetWindow_ = nullptr;
    TControl* dragTarget_ = nullptr;
    TPoint dragPos_, dragTargetPos_;
    bool dropped_ = false;
    bool cancelling_ = false;
};

class TBaseDragControlObject : public TDragObject {
    ZOLV_CLASS(TBaseDragControlObject, TDragObject)
public:
    explicit TBaseDragControlObject(TControl* control = nullptr) : control_(control) {}
    TControl* Control() const { return control_; }
    TControl* Source() const override { return control_; }

private:
    TControl* control_;
};

// What the drag manager makes for a control that starts dragging without a drag object.
class TDragControlObject : public TBaseDragControlObject {
    ZOLV_CLASS(TDragControlObject, TBaseDragControlObject)
public:
    using TBaseDragControlObject::TBaseDragControlObject;
    TCursor GetDragCursor(bool accepted, Integer x, Integer y) override;
    void Finished(TObject* target, Integer x, Integer y, bool accepted) override;
};

class TDragDockObject : public TBaseDragControlObject {
    ZOLV_CLASS(TDragDockObject, TBaseDragControlObject)
public:
    using TBaseDragControlObject::TBaseDragControlObject;
    TRect DockRect() const { return dockRect_; }
    void SetDockRect(const TRect& r) { dockRect_ = r; }
    TAlign DropAlign() const { return dropAlign_; }
    void SetDropAlign(TAlign a) { dropAlign_ = a; }
    TControl* DropOnControl() const { return dropOnControl_; }
    void SetDropOnControl(TControl* c) { dropOnControl_ = c; }
    void Finished(TObject* target, Integer x, Integer y, bool accepted) override;

private:
    TRect dockRect_;
    TAlign dropAlign_ = alNone;
    TControl* dropOnControl_ = nullptr;
};

// ---- Free routines ----

// The control of a window of this process made by the class library, or null.
TWinControl* FindControl(HWND hwnd);
// The deepest enabled control under a screen point (windowless ones included).
TControl* FindDragTarget(TPoint screenPos, bool allowDisabled);
// The control under the pointer, null when it is over no control of ours.
TControl* FindVCLWindow(TPoint screenPos);
TShiftState KeysToShiftState(WORD keys);
TShiftState KeyDataToShiftState(LPARAM keyData);
// The current modifier and button state.
TShiftState KeyboardStateToShiftState();
// The control being dragged, or null.
TControl* DragControl();
// Cancels the drag in progress, if any.
void CancelDrag();
// Creates a control of the class, owned by the parent, placed and aligned.
TControl* CreateControl(TClass cls, TWinControl* parent, const TRect& bounds, TAlign align, TAnchors anchors);

namespace vcl {
// What the application's message loop does with a key message before dispatching it: the focused
// control gets CN_KEYDOWN, CN_CHAR … first (dialog keys, Tab, shortcuts), and true means it was
// taken and must not be dispatched (nor translated).
bool PreTranslateKeyMessage(MSG& msg);
// The windowless control holding the mouse capture (the window capture is its parent's).
TControl* CaptureControl();
void SetCaptureControl(TControl* control);
// Whether `control` holds the mouse capture it took with SetCaptureControl: the windowless one
// named above, or a windowed control whose own window has the capture.
bool HoldsCapture(TControl* control);
// The control the pointer is over, as CM_MOUSEENTER and CM_MOUSELEAVE last reported it.
TControl* MouseControl();

// Runs paint code. An exception it throws ends that painting (what is drawn so far stays) with one
// line in the log, and goes no further: in the message loop it would be shown in a message box
// whose own painting fails again, and a broken picture of a skin must not stop the program.
// `who` names the painter in the line (its class and name).
void ReportPaintFailure(const TComponent* who, const char* what) noexcept;
template <class F> void GuardedPaint(const TComponent* who, F&& paint) noexcept {
    try {
        paint();
    } catch (const std::exception& e) {
        ReportPaintFailure(who, e.what());
    } catch (...) {
        ReportPaintFailure(who, "unknown exception");
    }
}
} // namespace vcl
