#pragma once
// The bases of every control of the library and the skin engine: a windowless control drawn on
// its parent, a windowed one with padding and a see-through background, and a container with a
// content background and borders. Also the process-wide hover tracker, padding, option objects
// that collect their changes, and the focus helpers used around dialogs.
//
// Threading: main thread only; the hover tracker's timer is a window timer of the main thread.

#include "platform/vcl/Controls.h"
#include "platform/vcl/ImageList.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"

#include <type_traits>

enum TVUXControlChange { sccStruct, sccLayout, sccContent };
using TVUXControlChanges = TSet<TVUXControlChange, Byte>;
enum TVUXBooleanValue { bvDefault, bvFalse, bvTrue };
ZOLV_DECLARE_ENUM_TYPE(TVUXBooleanValue);

using TVUXCustomDrawEvent =
    TDelegate<void(TObject* Sender, TCanvas* ACanvas, const TRect& R, bool& AHandled)>;
using TVUXGetHintEvent = TDelegate<void(TObject* Sender, Integer X, Integer Y, UnicodeString& AHint)>;

// Whether and how long controls fade between their states.
inline bool acEngineFadingEnabled = true;
inline Cardinal acEngineFadingTime = 200;
// Text flags by word wrap: end ellipsis and no prefix, then centred on one line or broken into
// words.
inline UINT acTextWordWrap[2] = {0x8804, 0x8810};
// Text flags by TAlignment (left, right, centre).
inline UINT acTextAligns[3] = {0, 2, 1};

// What a host hands an in-place editor: where it goes, three values the host defines, and the
// handlers for applying, keys and leaving.
struct TVUXInplaceInfo {
    TRect Bounds;
    Cardinal Param1 = 0, Param2 = 0, Param3 = 0;
    TNotifyEvent OnApply;
    TKeyEvent OnKeyDown;
    TNotifyEvent OnExit;
    void Reset() { *this = TVUXInplaceInfo(); }
};

struct IVUXControl : IUnknown {
    ZOLV_INTERFACE(IVUXControl, "{7B21C0D4-5E8A-4F36-A1C9-3D0B6E47F812}")
    virtual void InvalidateRect(const TRect& r) = 0;
    virtual void Update() = 0;
};

struct IVUXMouseTracking : IUnknown {
    ZOLV_INTERFACE(IVUXMouseTracking, "{E4A1B7C2-9D35-4B80-8F6E-21C7A9D03B54}")
    virtual bool IsMouseAtControl() = 0;
    virtual void MouseEnter() = 0;
    virtual void MouseLeave() = 0;
};

struct IVUXCursorProvider : IUnknown {
    ZOLV_INTERFACE(IVUXCursorProvider, "{3C9E5F71-0A2B-4D68-B4E3-8F17C62A5D09}")
    virtual TCursor GetCursor(const TPoint& p) = 0;
};

struct IVUXFocusableControl : IUnknown {
    ZOLV_INTERFACE(IVUXFocusableControl, "{91D4A6E3-7C0F-4B25-9A38-E5B2F1C84D67}")
    virtual bool CanFocus() = 0;
    virtual void SetFocus() = 0;
};

struct IVUXInnerControl : IUnknown {
    ZOLV_INTERFACE(IVUXInnerControl, "{5F0B8D2A-C641-4E97-83A5-B7D9E0F16C23}")
    virtual TWinControl* GetInnerContainer() = 0;
};

struct IVUXInplaceControl : IUnknown {
    ZOLV_INTERFACE(IVUXInplaceControl, "{A83F6C10-2B9D-4E57-9C04-6D1E7F25B8A3}")
    virtual UnicodeString InplaceGetValue() = 0;
    virtual void InplaceSetFocus() = 0;
    virtual void InplaceSetValue(const UnicodeString& value) = 0;
};

struct IVUXPopup : IUnknown {
    ZOLV_INTERFACE(IVUXPopup, "{0D6E2A94-F37B-4C18-A5D2-98B4C3E71F60}")
    virtual void PopupUnderControl(TControl* control, TAlignment alignment) = 0;
};

// An object that rescales its measures for another pixel density (dots per inch).
struct IVUXScalableObject : IUnknown {
    ZOLV_INTERFACE(IVUXScalableObject, "{6B47D3E8-1C25-4FA9-B06E-3A8F5D92C714}")
    virtual void ScaleForDpi(Integer targetDpi, Integer currentDpi) = 0;
};

// Inner spacing: sides indexed 0 bottom, 1 left, 2 right, 3 top.
class TVUXPadding : public TPersistent {
    ZOLV_CLASS(TVUXPadding, TPersistent)
public:
    explicit TVUXPadding(Integer defaultValue = 0);
    void Assign(TPersistent* source) override;
    virtual void Changed();
    virtual bool HasStoredValues() const;

    Integer GetValue(Integer index) const { return values_[index]; }
    void SetValue(Integer index, Integer value);
    Integer Bottom() const { return values_[0]; }
    Integer Left() const { return values_[1]; }
    Integer Right() const { return values_[2]; }
    Integer Top() const { return values_[3]; }
    void SetBottom(Integer v) { SetValue(0, v); }
    void SetLeft(Integer v) { SetValue(1, v); }
    void SetRight(Integer v) { SetValue(2, v); }
    void SetTop(Integer v) { SetValue(3, v); }
    // The common value when all four are equal, else 0.
    Integer GetAll() const;
    void SetAll(Integer value);
    bool IsAllAssigned() const;
    bool IsAllStored() const;
    bool IsValueStored(Integer index) const;
    TRect GetMargins() const { return TRect(Left(), Top(), Right(), Bottom()); }
    void SetMargins(const TRect& r);
    Integer DefaultValue() const { return default_; }

    TNotifyEvent OnChanged;

private:
    Integer values_[4];
    Integer default_;
};

// An option object that collects changes while locked and reports their union once.
class TVUXLockablePersistent : public TVUXUnknownPersistent {
    ZOLV_CLASS(TVUXLockablePersistent, TVUXUnknownPersistent)
public:
    void Assign(TPersistent* source) override;
    virtual void BeginUpdate();
    virtual void EndUpdate();
    void Changed(TVUXControlChanges changes);

protected:
    virtual void DoAssign(TPersistent* source);
    virtual void DoChanged(TVUXControlChanges changes) = 0;

private:
    TVUXControlChanges pending_;
    Integer lockCount_ = 0;
};

class TVUXGraphicControl : public TGraphicControl,
                           public IVUXStyleSource,
                           public IVUXSkinDataListener,
                           public IVUXMouseTracking,
                           public IVUXCursorProvider,
                           public IVUXControl {
    ZOLV_CLASS(TVUXGraphicControl, TGraphicControl)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TGraphicControl, IVUXStyleSource, IVUXSkinDataListener, IVUXMouseTracking,
                    IVUXCursorProvider, IVUXControl)
public:
    explicit TVUXGraphicControl(TComponent* owner);
    ~TVUXGraphicControl() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& message) override;

    virtual bool HasTransparency() { return false; }
    void SkinDataChanged() override;
    bool IsMouseAtControl() override;
    void MouseEnter() override;
    void MouseLeave() override;
    TCursor GetCursor(const TPoint&) override { return Cursor(); }
    void InvalidateRect(const TRect& r) override;
    void Update() override { TGraphicControl::Update(); }

    TVUXStyleSource* GetActualStyleSource() override;
    bool IsGlobal() override;
    bool GetIsDesigning() const { return ComponentState().Contains(csDesigning); }
    bool GetIsDestroying() const { return ComponentState().Contains(csDestroying); }
    bool GetIsLoading() const { return ComponentState().Contains(csLoading); }
    void UpdateTransparency();

    bool MouseInControl = false;
    TVUXGetHintEvent OnGetHint;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

protected:
    void Loaded() override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
};

class TVUXCustomControl : public TCustomControl,
                          public IVUXStyleSource,
                          public IVUXFocusableControl,
                          public IVUXSkinDataListener,
                          public IVUXMouseTracking,
                          public IVUXLocalizableComponent,
                          public IVUXCursorProvider,
                          public IVUXControl {
    ZOLV_CLASS(TVUXCustomControl, TCustomControl)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TCustomControl, IVUXStyleSource, IVUXFocusableControl, IVUXSkinDataListener,
                    IVUXMouseTracking, IVUXLocalizableComponent, IVUXCursorProvider, IVUXControl)
public:
    explicit TVUXCustomControl(TComponent* owner);
    ~TVUXCustomControl() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;

    virtual TRect GetContentOffset() { return TRect(0, 0, 0, 0); }
    virtual bool HasTransparency() { return false; }
    virtual void DrawOpaqueBackground(TCanvas* canvas, const TRect& r);
    virtual void FocusChanged() {}
    bool IsMouseAtControl() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SkinDataChanged() override;
    TCursor GetCursor(const TPoint&) override { return Cursor(); }
    void InvalidateRect(const TRect& r) override;
    void Invalidate() override;
    void Update() override { TCustomControl::Update(); }
    void WndProc(TMessage& message) override;
    bool CanFocus() override { return TCustomControl::CanFocus(); }
    void SetFocus() override { TCustomControl::SetFocus(); }

    TVUXStyleSource* GetActualStyleSource() override;
    bool IsGlobal() override { return false; }
    bool GetIsDesigning() const { return ComponentState().Contains(csDesigning); }
    bool GetIsDestroying() const { return ComponentState().Contains(csDestroying); }
    bool GetIsLoading() const { return ComponentState().Contains(csLoading); }
    TVUXStyleSource* StyleSource() const { return styleSource_; }
    void SetStyleSource(TVUXStyleSource* value);
    TVUXPadding* Padding() const { return padding_; }
    void SetPadding(TVUXPadding* value) { padding_->Assign(value); }
    bool IsPaddingStored() const { return padding_->HasStoredValues(); }
    void UpdateCursor();
    void UpdateTransparency();
    // The control's language-file path ("<owner section>.<name>"), its component path until the
    // language engine names it.
    UnicodeString GetLangSection();
    void Localize(const UnicodeString& section) override { langSection_ = section; }
    // Applies the language file with the section that holds the control.
    void Localize();
    // The parent's picture under a see-through control, else the opaque background.
    void DrawBackground(HDC dc, const TRect& r);

    bool FocusOnClick = false;
    bool MouseInControl = false;
    TVUXGetHintEvent OnGetHint;

protected:
    virtual TVUXPadding* CreatePadding() { return new TVUXPadding(0); }
    void Loaded() override;
    void AdjustClientRect(TRect& rect) override;
    void PaintWindow(HDC dc) override;
    void AdjustSize() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    void PaddingChanged(TObject* sender);
    // Paints the update rectangle in a bitmap of its size and shows it in one copy.
    void PaintBuffered();

    TVUXPadding* padding_ = nullptr;
    TVUXStyleSource* styleSource_ = nullptr;
    UnicodeString langSection_;
};

// A windowed control with a content background and 2-pixel borders on the listed sides.
class TVUXContainer : public TVUXCustomControl {
    ZOLV_CLASS(TVUXContainer, TVUXCustomControl)
public:
    explicit TVUXContainer(TComponent* owner);
    ~TVUXContainer() override;

    virtual bool GetIsHotTracked() { return MouseInControl || Focused(); }
    TRect GetContentOffset() override;
    bool HasTransparency() override { return transparent_; }
    void DrawOpaqueBackground(TCanvas* canvas, const TRect& r) override;

    TVUXBorders Borders() const { return borders_; }
    void SetBorders(TVUXBorders value);
    TVUXStyleContent* Style() const { return style_; }
    void SetStyle(TVUXStyleContent* value) { style_->Assign(value); }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);

protected:
    void Paint() override;

private:
    TVUXBorders borders_ = acAllBorders;
    TVUXStyleContent* style_ = nullptr;
    bool transparent_ = false;
};

// Reports when the mouse has left a hovered control: one 50 ms timer for all of them, stopped
// while none is hovered, and paused after a tick in which no pointer input reached the thread
// (a pointer at rest over a control leaves nothing to find): a message hook sees the next
// pointer message, the leave of a window included, and runs the checks again.
class TVUXMouseTracking : public TVUXTimerList {
    ZOLV_CLASS(TVUXMouseTracking, TVUXTimerList)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    TVUXMouseTracking() : TVUXTimerList(false) {}
    ~TVUXMouseTracking() override;
    void AfterConstruction() override;
    void Remove(TObject* obj) override;
    // Pointer input reached one of the thread's windows.
    void PointerMoved();

protected:
    bool CanAddObject(TObject* obj) override;
    void TimerObject(TObject* obj) override;
    void Timer() override;

private:
    void Hook(bool on);
    HHOOK hook_ = nullptr;
    bool moved_ = false;
};

// Message handling shared by the windowed controls and the forms.
class TVUXControlsHelper {
public:
    // The set-cursor message goes to WMSetCursor; nothing else is handled here.
    static bool ProcessMessage(TWinControl* control, TMessage& message);
    // For the control's own window over its client area: the screen's cursor, else the one of
    // the windowless child under the pointer, else the control's (IVUXCursorProvider first).
    // False when that is crDefault, so the platform decides.
    static bool WMSetCursor(TWinControl* control, TMessage& message);
};

// Images kept as 32-bit pixels with alpha; strips without alpha have magenta as transparent.
class TVUXImageList : public TImageList {
    ZOLV_CLASS(TVUXImageList, TImageList)
public:
    using TImageList::TImageList;
    void AddIconFromResource(HINSTANCE module, const UnicodeString& name);
    // Replaces the images by the strip cut at the list's width and height.
    void LoadFromBitmap(TBitmap* bitmap);
    void LoadFromResource(HINSTANCE module, const UnicodeString& name);
    void LoadFromStream(TStream* stream);

protected:
    void DoDraw(Integer index, TCanvas* canvas, Integer x, Integer y, UINT style, bool enabled) override;
};

// Points `field` at another list, moving the change link and the owner's free notification.
void vuxSetImageList(TCustomImageList* value, TCustomImageList*& field, TChangeLink* changeLink,
                     TComponent* owner);
template <class T>
requires std::is_base_of_v<TCustomImageList, T>
void vuxSetImageList(T* value, T*& field, TChangeLink* changeLink, TComponent* owner) {
    TCustomImageList* f = field;
    vuxSetImageList(value, f, changeLink, owner);
    field = static_cast<T*>(f);
}

// The process's tracker, made on the first call.
TVUXMouseTracking* MouseTracker();

// F4 alone, or Alt+Down.
bool acIsDropDownCommand(Word key, TShiftState shift);
// The window with the keyboard focus (the foreground one when none has it), or the inner
// container of a composite control.
HWND acSaveFocus();
// Nothing for 0; focuses a window of this process, brings another process's to the front.
void acRestoreFocus(HWND window);
bool MyCallCustomDrawEvent(TObject* sender, const TVUXCustomDrawEvent& event, TCanvas* canvas,
                           const TRect& r);

// The control library's one way to make a control: through rtl::New, so its AfterConstruction
// runs; owned by `owner` (streaming, the language file), named when a name is given, then put on
// `parent`.
template <class T> T* vuxNewControl(TComponent* owner, TWinControl* parent, const UnicodeString& name = {}) {
    T* c = rtl::New<T>(owner);
    if (!name.empty()) c->SetName(name);
    c->SetParent(parent);
    return c;
}
// The same, then placed at `bounds` in the parent.
template <class T>
T* vuxNewControl(TComponent* owner, TWinControl* parent, const UnicodeString& name, const TRect& bounds) {
    T* c = vuxNewControl<T>(owner, parent, name);
    c->SetBoundsRect(bounds);
    return c;
}

template <class T>
T* CreateControl(TWinControl* parent, const TRect& bounds, TAlign align = alNone,
                 TAnchors anchors = TAnchors{akLeft, akTop}) {
    auto* c = vuxNewControl<T>(parent, parent, {}, bounds);
    c->SetAlign(align);
    c->SetAnchors(anchors);
    return c;
}
template <class T>
T* CreateControl(T*& result, TWinControl* parent, const TRect& bounds, TAlign align = alNone,
                 TAnchors anchors = TAnchors{akLeft, akTop}) {
    result = CreateControl<T>(parent, bounds, align, anchors);
    return result;
}
