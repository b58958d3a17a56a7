#pragma once
// Skinned controls: the common base of controls and layout items (TRUKComponent), the control
// base (TRUKControl) with its placement record and arithmetic, the owning control list of a
// container, a control's standard bindings and the hit-test record.
//
// The process-wide state of skinned controls (TRUKController): at most one control in the
// application has the focus, the hover, the mouse capture, the touch or an open context menu.
// Every reference is dropped when its component is destroyed, and ValidateState drops those that
// can no longer be active (hidden, disabled or detached controls).
//
// A control is no window: its container (RUK.Scene.Layout) paints it into the scene's surface
// and hit-tests it; input comes from the scene controller. Coordinates: BoundsRect is in the
// scene's client coordinates; Draw and the mouse handlers work in control coordinates.
//
// Threading: main thread only.

#include "platform/rtl/Component.h"
#include "platform/vcl/ControlTypes.h"
#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/skins/base/RUK.Scene.Graphics.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/binding/RUK.Binding.h"

#include <memory>

class TRUKControl;
class TRUKLayoutContainer;
class TRUKLayoutCustomItem;
class TPopupMenu;

// Names compare ignoring case; a rename tells the designer hooks.
class TRUKComponent : public TRUKBindingClient {
    ZOLV_CLASS(TRUKComponent, TRUKBindingClient)
public:
    using TRUKBindingClient::TRUKBindingClient;
    void SetName(const UnicodeString& value) override;
};

enum TRUKControlMouseAction { acmaLeftClick, acmaRightClick, acmaMiddleClick, acmaDoubleClick };
using TRUKControlMouseActions = TSet<TRUKControlMouseAction>;

enum TRUKControlStyle { csCanFocus, csAdjustToSkin, csSingleton };
using TRUKControlStyles = TSet<TRUKControlStyle>;

enum TRUKControlChange { sobEnabled, sobFocus, sobContent, sobParent, sobPlace };
using TRUKControlChanges = TSet<TRUKControlChange>;

// Where a control sits in its container: anchored edges, distances from the container's edges
// (left, top, right, bottom) and the nominal size. Written to the skin as one node.
class TRUKPlaceInfo : public TVUXUnknownObject, public IRUKSchemaComplexProperty {
    ZOLV_CLASS(TRUKPlaceInfo, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKSchemaComplexProperty)
public:
    TRUKPlaceInfo() = default;

    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors value);
    const TRect& Margins() const { return margins_; }
    void SetMargins(const TRect& value);
    const TSize& Size() const { return size_; }
    void SetSize(const TSize& value);
    // Anchors, margins and size, one change.
    virtual void Assign(const TRUKPlaceInfo& source);

    // Whether the size says anything the anchors do not: a non-zero length along an axis that
    // is not held by both of its anchors.
    bool IsSizesStored() const;

    bool IsStored() override { return true; }
    // Attributes "anchors" (rectangle, non-zero = anchored), "margins" (rectangle), "Size".
    void Load(TVUXXMLNode* node, TRUKSchema* schema) override;
    void Save(TVUXXMLNode* node, TRUKSchema* schema) override;

protected:
    virtual void Changed() {}

private:
    TAnchors anchors_{akLeft, akTop};
    TRect margins_;
    TSize size_;
};

class TRUKControlPlaceInfo : public TRUKPlaceInfo {
    ZOLV_CLASS(TRUKControlPlaceInfo, TRUKPlaceInfo)
public:
    explicit TRUKControlPlaceInfo(TRUKControl* owner = nullptr) : owner_(owner) {}

protected:
    void Changed() override;

private:
    TRUKControl* owner_;
};

class TRUKPlaceHelper {
public:
    TRUKPlaceHelper() = delete;
    // The control's bounds in the container rectangle; each axis alone (both anchors stretch,
    // one anchor keeps that edge, none centres, rounding towards the near edge).
    static TRect AlignControl(const TRect& container, const TRUKPlaceInfo& info, const TRUKConstraints& c);
    // Margins and size that put a control of that size with its top-left corner at the point.
    static void CalculatePlaceInfo(TRUKPlaceInfo& info, const TRect& container, const TRUKConstraints& c,
                                   const TSize& size, const TPoint& topLeft);
    // Pulls a control that sticks out of the container back inside; false when it was inside.
    static bool MakeVisible(TRUKPlaceInfo& info, const TRect& container, const TRUKConstraints& c,
                            const TRect& control);
};

struct TRUKHitTestInfo {
    bool IncludeDisabled = false;
    bool ForHint = false;
    TObject* HitObject = nullptr; // a TRUKControl or a TRUKLayoutCustomItem
    TPoint HitPoint{-1, -1};      // scene client coordinates

    void Reset();
    TRUKControl* HitObjectAsControl() const;
    TRUKLayoutCustomItem* HitObjectAsItem() const;
};

// A container's controls in z-order (first painted first). Deleting a singleton only detaches
// it: singletons belong to the skin manager and are shared by the layouts that link to them.
class TRUKControls : public TVUXObjectList {
    ZOLV_CLASS(TRUKControls, TVUXObjectList)
public:
    TRUKControls() : TVUXObjectList(true) {}
    ~TRUKControls() override;
    TRUKControl* Items(Integer index) const;

protected:
    void Notify(void* item, TListNotification action) override;
};

// Pins "Accessibility", "Action" (the action pin), "ContextMenu", "Hint", "Visibility".
class TRUKControlBindings : public TRUKBindings {
    ZOLV_CLASS(TRUKControlBindings, TRUKBindings)
public:
    explicit TRUKControlBindings(TRUKControl* owner);
    TRUKControl* GetOwnerComponent() const { return control_; }

    void PinChanged(const UnicodeString& pin) override;
    void PopulatePins(std::vector<UnicodeString>& pins) override;

private:
    TRUKControl* control_;
};

class TRUKControl : public TRUKComponent {
    ZOLV_CLASS(TRUKControl, TRUKComponent)
public:
    explicit TRUKControl(TComponent* owner);
    ~TRUKControl() override;
    void BeforeDestruction() override;
    void Notification(TComponent* component, TOperation operation) override;

    const TRect& BoundsRect() const { return boundsRect_; }
    const TPoint& MouseDownPos() const { return mouseDownPos_; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value) { cursor_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TRUKFont* Font() const { return font_.get(); }
    void SetFont(TRUKFont* value);
    TRUKLayoutContainer* Parent() const { return parent_; }
    void SetParent(TRUKLayoutContainer* value);
    TRUKPlaceInfo* PlaceInfo() const { return placeInfo_.get(); }
    void SetPlaceInfo(TRUKPlaceInfo* value);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* value);
    TVUXSkinImage* Skin() const { return skin_.get(); }
    TRUKControlMouseActions MouseActions() const { return mouseActions_; }
    void SetMouseActions(TRUKControlMouseActions value) { mouseActions_ = value; }
    TRUKControlStyles Styles() const { return styles_; }
    bool ControlDestroying() const { return destroying_; }

    Integer GetZOrder() const;
    void SetZOrder(Integer index);
    bool GetFocused() const;
    void SetFocused(bool value);
    bool GetIsHotTracked() const;
    bool GetMouseCapture() const;
    bool GetRealVisible() const;
    // Visible, in a window that is shown and not minimized (a layout without a window counts as
    // shown): where animations are worth their steps.
    bool GetSeen() const;
    TRect GetClientRect() const { return {0, 0, GetWidth(), GetHeight()}; }
    TRect GetScreenRect() const;
    Integer GetWidth() const { return boundsRect_.Width(); }
    Integer GetHeight() const { return boundsRect_.Height(); }
    // Control coordinates to screen and back; without a parent ScreenToClient gives the
    // invalid point (-1, -1).
    TPoint ClientToScreen(const TPoint& p) const;
    TPoint ScreenToClient(const TPoint& p) const;
    TPoint CalcCursorPos() const;
    Integer GetSkinVersion() const;
    // The scene window of the container, or nil.
    HWND GetSceneWindow() const;

    void Invalidate(bool immediately = false) { InvalidateRect(boundsRect_, immediately); }
    // Only while visible and parented: goes up to the root layout.
    virtual void InvalidateRect(const TRect& r, bool immediately);
    void Realign();
    void MakeVisible();
    // Called by the container: clips to BoundsRect and moves the origin to its corner.
    void Paint(HDC canvas);
    bool HitTest(TRUKHitTestInfo& info);
    void ShowContextMenu(TMouseButton button, const TPoint& screenPoint);

    virtual TRUKConstraints GetConstraints();
    virtual UnicodeString GetHint();
    virtual void BoundsChanged();
    virtual void Changed(TRUKControlChanges changes);
    virtual void Click();
    virtual void DblClick() {}
    virtual void Draw(HDC canvas);
    virtual void FontChanged();
    virtual void TextureChanged();
    virtual bool HitTestContent(TRUKHitTestInfo& info);
    virtual bool CanShowContextMenu(TMouseButton button);
    virtual bool CanShowCustomPopupMenu(TMouseButton button);
    virtual TComponent* GetContextMenuInvoker(const TPoint& point);
    virtual void KeyChar(WideChar ch) { (void)ch; }
    virtual void KeyDown(Word& key, TShiftState shift) { (void)key, (void)shift; }
    virtual void KeyPreview(Word key, TShiftState shift, bool& handled) {
        (void)key, (void)shift, (void)handled;
    }
    virtual void KeyUp(Word& key, TShiftState shift) { (void)key, (void)shift; }
    // Scene client coordinates; true when the wheel was used.
    virtual bool MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y);
    virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void MouseMove(TShiftState shift, Integer x, Integer y) { (void)shift, (void)x, (void)y; }
    virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void AdjustToSkin();

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    void SetStyles(TRUKControlStyles value) { styles_ = value; }

private:
    friend class TRUKControls;
    friend class TRUKLayoutContainer;
    void FontChangeHandler(TObject* sender);
    void SkinChangeHandler(TVUXSkinImage* sender);
    // Forgets the container without telling it (its list is letting the control go).
    void DetachSilently();

    TRect boundsRect_;
    TPoint mouseDownPos_;
    TCursor cursor_ = 0;
    bool enabled_ = true;
    std::unique_ptr<TRUKFont> font_;
    TRUKLayoutContainer* parent_ = nullptr;
    std::unique_ptr<TRUKControlPlaceInfo> placeInfo_;
    TPopupMenu* popupMenu_ = nullptr;
    std::unique_ptr<TVUXSkinImage> skin_;
    bool visible_ = true;
    TRUKControlMouseActions mouseActions_{acmaLeftClick, acmaRightClick};
    TRUKControlStyles styles_;
    bool destroying_ = false;
};

// ---- The process-wide controller ----

// Skinned items and scenes that accept drops. Points: Drop gets scene client coordinates,
// DropOver the screen point.
struct IRUKDropTarget : IUnknown {
    ZOLV_INTERFACE(IRUKDropTarget, "{6A0C2E51-93B7-4D1F-8E24-B5F07C9A13D8}")
    virtual void Drop(TVUXDropTarget* sender, const TPoint& point) = 0;
    virtual void DropEnter(TVUXDropTarget* sender) = 0;
    virtual void DropLeave(TVUXDropTarget* sender) = 0;
    virtual void DropOver(TVUXDropTarget* sender, TShiftState shift, const TPoint& screenPoint,
                          UnicodeString& hint, bool& allow, TVUXDropAction& action) = 0;
};

// Skinned items that take window messages the scene forwards (scrolling: WM_HSCROLL, WM_VSCROLL).
struct IRUKMessageTarget : IUnknown {
    ZOLV_INTERFACE(IRUKMessageTarget, "{C3F81D07-2A6E-4B95-9D40-7E1B58A26F3C}")
    virtual void Dispatch(TMessage& message) = 0;
};

class TRUKController : public TComponent {
    ZOLV_CLASS(TRUKController, TComponent)
public:
    TRUKController();
    ~TRUKController() override;

    // Assigned, enabled and really visible.
    static bool CanActivate(TRUKControl* control);
    // CanActivate and csCanFocus.
    static bool CanFocus(TRUKControl* control);
    static void CheckControlCanBeActive(TRUKControl*& control);

    // The context-menu invoker, else the capture control, else the hover control.
    TRUKControl* GetActiveControl() const;
    TRUKControl* ContextMenuInvoker() const { return contextMenuInvoker_; }
    void SetContextMenuInvoker(TRUKControl* value);
    TRUKControl* FocusedControl() const { return focusedControl_; }
    void SetFocusedControl(TRUKControl* value);
    TRUKControl* HoverControl() const { return hoverControl_; }
    void SetHoverControl(TRUKControl* value);
    TRUKLayoutCustomItem* HoverLayoutItem() const { return hoverLayoutItem_; }
    // Exactly the containers that hold the hover item (itself included) are active.
    void SetHoverLayoutItem(TRUKLayoutCustomItem* value);
    TRUKControl* MouseCapture() const { return mouseCapture_; }
    void SetMouseCapture(TRUKControl* value);
    TRUKControl* TouchControl() const { return touchControl_; }
    void SetTouchControl(TRUKControl* value);

    void ValidateState();
    // The focused control's key preview of a key message; true when it took the key.
    bool KeyPreview(const TMessage& message);

    void Notification(TComponent* component, TOperation operation) override;

private:
    template <class T> void Reference(T*& field, T* value);

    TRUKControl* contextMenuInvoker_ = nullptr;
    TRUKControl* focusedControl_ = nullptr;
    TRUKControl* hoverControl_ = nullptr;
    TRUKLayoutCustomItem* hoverLayoutItem_ = nullptr;
    TRUKControl* mouseCapture_ = nullptr;
    TRUKControl* touchControl_ = nullptr;
};

// The global controller, made on first use and freed at exit.
TRUKController* RUKController();
