#pragma once
// The skin engine's top-level window and where it stands.
//
// TRUKForm is a borderless form painted into a 32-bit alpha layer and put on the screen as a
// per-pixel transparent layered window, or, when layered drawing is off, as an ordinary window
// cut by the layer's alpha mask. Its wanted visibility (Visible, what the skin and the user ask
// for) is kept apart from the real one (the window's): a form pinned to a master shows only while
// its master does, and a form loading its skin stays hidden. Forms fade their opacity on a 10 ms
// timer and size by their own edges.
//
// TRUKFormPlacement decides the form's state (normal, maximized, minimized, a toolbar docked to a
// screen edge, pinned to the side of its master), keeps the normal bounds while the form is in
// another state, ties the normal position to nearby work-area edges (anchors) so it survives a
// screen change, and loads and saves all of it per form in an INI section.
//
// The runtime manager and the scene are not part of this unit. What the forms ask of them goes
// through TRUKFormsHooks (rukFormsHooks(), ../base/RUK.FormsHooks.h): layered drawing, the
// alpha-blend settings, the dock engine switches, the loaded skin's version, dock-site lookup and
// the toolbar forms list. The process-wide list of forms (rukForms()) is the one the runtime
// manager walks.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/skins/base/RUK.FormsHooks.h"

#include <functional>
#include <memory>
#include <vector>

class TRUKControl;
class TRUKForm;
class TVUXPopup;
class TVUXSkinImage;
class TRUKFormPlacement;
class TRUKFormCustomDragger;
class TRUKGluedForms;

// ---- Vocabulary ----

enum TRUKFormToolbarPosition : Byte { tpLeft, tpRight, tpTop, tpBottom };
using TRUKFormToolbarPositions = TSet<TRUKFormToolbarPosition>;
enum TRUKScreenEdge { seLeft, seTop, seRight, seBottom };
enum TRUKFormWindowState { afwsNormal, afwsToolbar, afwsMinimized, afwsMaximized };
enum TRUKFormSizeType { fstWidth, fstHeight };
using TRUKFormSizeTypes = TSet<TRUKFormSizeType>;
enum TRUKFormPinnedChildrenBehaviorOption {
    pcboShowHideAnimation,
    pcboPreventHorzEdgesExceed,
    pcboPreventVertEdgesExceed
};
using TRUKFormPinnedChildrenBehavior = TSet<TRUKFormPinnedChildrenBehaviorOption>;
enum TRUKFormDefaultHorzPort { dhpUnsigned, dhpRight, dhpLeft };
enum TRUKLayeredWindowAnimation { lwaScrollLeft, lwaScrollRight, lwaScrollTop, lwaScrollBottom };
enum TRUKSizingHitTest {
    stNone,
    stLeft,
    stTop,
    stRight,
    stBottom,
    stTopLeft,
    stTopRight,
    stBottomLeft,
    stBottomRight
};

// A monitor and an edge of it.
struct TRUKToolbarZone {
    Integer MonitorIndex = 0;
    TRUKFormToolbarPosition Position = tpLeft;
    TRUKToolbarZone() = default;
    TRUKToolbarZone(Integer monitorIndex, TRUKFormToolbarPosition position)
        : MonitorIndex(monitorIndex), Position(position) {}
    friend bool operator==(const TRUKToolbarZone&, const TRUKToolbarZone&) = default;
};

// The cursors of the sizing hit tests.
TCursor rukSizingCursor(TRUKSizingHitTest hitTest);

// ---- Messages ----

constexpr UINT WM_RUKAPPACTIVE = 0x1400;
constexpr UINT WM_RUKNOTIFY = 0x1401;
// Given to a form's message watchers once, while the form is still whole, when it goes.
constexpr UINT WM_RUKFORMGOING = 0x1404;
enum : WPARAM {
    rukNotifyRefreshLayer = 1,
    rukNotifySettingsChanged = 2,
    rukNotifySizingFinished = 3,
    rukNotifyMainWindowStateChanged = 4,
    rukNotifyValidateState = 5,
    rukNotifyLoadingBegin = 6,
    rukNotifyLoadingEnd = 7,
    rukNotifyVisibilityChanged = 8,
};

// ---- Persistent parts ----

class TRUKFormPersistent : public TVUXUnknownObject {
    ZOLV_CLASS(TRUKFormPersistent, TVUXUnknownObject)
public:
    explicit TRUKFormPersistent(TRUKForm* form) : form_(form) {}
    TRUKForm* Form() const { return form_; }
    TRUKFormPlacement* GetPlacement() const;

protected:
    TRUKForm* form_;
};

// The form's fade to the alpha-blend target. The pointer over the form or one of its child forms
// counts as hovering: a hover notice registers the animation with the mouse tracker, which tells
// it when the pointer has left.
class TRUKFormAnimation : public TRUKFormPersistent, public IVUXMouseTracking {
    ZOLV_CLASS(TRUKFormAnimation, TRUKFormPersistent)
    ZOLV_INTERFACES(TRUKFormPersistent, IVUXMouseTracking)
public:
    explicit TRUKFormAnimation(TRUKForm* form);
    ~TRUKFormAnimation() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    void ActivateApp(bool active);
    bool Hovered() const { return hovered_; }
    // The pointer came over the form: tracked until it leaves.
    void Hover();
    bool IsMouseAtControl() override;
    void MouseEnter() override;
    void MouseLeave() override;
    // Fades to the target the settings give now.
    void Update();
    void Fade(Byte target);
    bool Fading() const { return timer_ && timer_->GetEnabled(); }

private:
    void Tick(TObject* sender);

    bool enabled_ = true;
    bool appActive_ = true;
    bool hovered_ = false;
    Byte start_ = 255, target_ = 255;
    float progress_ = 0, step_ = 0.1f;
    std::unique_ptr<TVUXTimer> timer_;
};

// ---- Placement ----

class TRUKFormPlacementAnchors : public TRUKFormPersistent {
    ZOLV_CLASS(TRUKFormPlacementAnchors, TRUKFormPersistent)
public:
    using TRUKFormPersistent::TRUKFormPersistent;
    void StoreBounds(const TRect& bounds);
    TRect RestoreBounds(const TRect& bounds);
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

    TAnchors Anchors;
    TRect Offsets;
    bool PositionIsMinWidth = false, PositionIsMinHeight = false;
    Integer ScreenIndex = -1;
    TSize ScreenSize;
};

class TRUKFormPlacementToolBar : public TRUKFormPersistent {
    ZOLV_CLASS(TRUKFormPlacementToolBar, TRUKFormPersistent)
public:
    using TRUKFormPersistent::TRUKFormPersistent;
    bool Active() const { return active_; }
    const TRUKToolbarZone& Zone() const { return zone_; }
    bool Fixed() const { return fixed_; }
    void SetFixed(bool value);
    bool Registered() const { return registered_; }
    void Activate(const TRUKToolbarZone& zone);
    void Deactivate();
    bool GetAppBarActive();
    void ReregisterAppBar();
    void BeforeStateChanged();
    void AfterStateChanged();
    bool GetShowHideAnimation(TRUKLayeredWindowAnimation& direction);
    TRect CalculateBounds(TSize size);
    void ValidateWindowPosition(TRect& r);
    void AppBarCalcPosition(TRect& r, TRUKScreenEdge& edge);
    // Registers the form as a dock window reserving its strip of the screen, or lets it go.
    void RegisterDesktopToolbar(bool value);

private:
    bool active_ = false;
    TRUKToolbarZone zone_;
    bool fixed_ = false;
    bool registered_ = false;
    TRUKScreenEdge edge_ = seLeft;
    TRect appBarBounds_;
};

class TRUKFormPlacementPinnedToMaster : public TRUKFormPersistent {
    ZOLV_CLASS(TRUKFormPlacementPinnedToMaster, TRUKFormPersistent)
public:
    using TRUKFormPersistent::TRUKFormPersistent;
    bool Pinned() const { return pinned_; }
    void SetPinned(bool value);
    TVUXBorder Port() const { return port_; }
    void SetPort(TVUXBorder value);
    TRUKFormDefaultHorzPort PortDefaultHorz() const { return portDefaultHorz_; }
    void SetPortDefaultHorz(TRUKFormDefaultHorzPort value);
    const TRect& PortsExtend() const { return portsExtend_; }
    void SetPortsExtend(const TRect& value);
    const TRect& Overlap() const { return overlap_; }

    bool GetActive();
    TRUKForm* GetMasterForm();
    TVUXBorder GetCurrentPort();
    // With the screen check; the other for a given port.
    TRect CalculateBounds();
    TRect CalculateBounds(TVUXBorder port);
    bool GetAllowShowHideAnimation();
    bool GetShowHideAnimation(TRUKLayeredWindowAnimation& direction);
    void ProcessPositionChanged();

private:
    void Changed();
    bool pinned_ = false;
    TVUXBorder port_ = mRight;
    TRUKFormDefaultHorzPort portDefaultHorz_ = dhpUnsigned;
    TRect portsExtend_;
    TRect overlap_;
};

class TRUKFormPlacement : public TRUKFormPersistent {
    ZOLV_CLASS(TRUKFormPlacement, TRUKFormPersistent)
public:
    explicit TRUKFormPlacement(TRUKForm* form);
    ~TRUKFormPlacement() override;

    TRUKFormPlacementAnchors* Anchors() const { return anchors_.get(); }
    TRUKFormPlacementPinnedToMaster* PinnedToMaster() const { return pinned_.get(); }
    TRUKFormPlacementToolBar* ToolBar() const { return toolBar_.get(); }

    TRUKFormWindowState GetState();
    TRect GetNormalWindowPosition();
    const TRect& NormalBounds() const { return normalBounds_; }
    bool IsFormFixed();
    bool CanMove() { return !IsFormFixed(); }
    bool CanResize();
    bool CanBeMaximized();
    TRUKFormToolbarPositions GetSupportedToolbarPositions(bool includeFloatChildren);
    void Store();
    void Maximize();
    void ToggleMaximize();
    void MakeToolbar(const TRUKToolbarZone& zone);
    void ToggleToolbarFixed();
    void Restore(const TPoint& point, IRUKDockSite* dockSite);
    void Restore();
    void ValidateState();
    void ValidateWindowPosition(TRect& r);
    bool NeedValidateWindowPosition();
    bool GetShowHideAnimation(TRUKLayeredWindowAnimation& direction);
    void UpdateAnchors();
    void DisplayChanged();
    void BeforeStateChanged();
    void AfterStateChanged();
    virtual void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    virtual void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);
    virtual TRect GetDefaultWindowPosition(const TRect& monitorRect);
    // A hidden form the default placement stacked under its master: it takes its place under
    // the master's column again when it shows (the column may have moved meanwhile), and its
    // place is not saved until then, so the next start stacks it anew.
    bool DefaultPlaced() const { return defaultPlaced_; }
    void SetDefaultPlaced(bool value) { defaultPlaced_ = value; }

private:
    std::unique_ptr<TRUKFormPlacementAnchors> anchors_;
    std::unique_ptr<TRUKFormPlacementPinnedToMaster> pinned_;
    std::unique_ptr<TRUKFormPlacementToolBar> toolBar_;
    TRect normalBounds_;
    bool defaultPlaced_ = false;
};

// ---- Form lists ----

// Not owning; forms leave it when they are freed.
class TRUKFormList : public TVUXComponentList {
    ZOLV_CLASS(TRUKFormList, TVUXComponentList)
public:
    TRUKFormList() : TVUXComponentList(false) {}
    TRUKForm* GetItem(Integer index) const;
    TRUKForm* Find(const UnicodeString& name) const;
    TNotifyEvent OnChanged;

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    void DockToMasterDockSite();
    void UndockFromMasterDockSite();
    void ChangeVisibilityOfPinnedForms(bool visible);
    void UpdateAlphaBlendSettings();
    void UpdateAlphaBlendValue();
    void UpdatePositionOfPinnedToMasterForms();
    void UpdateVisibilityState();

protected:
    void Notify(void* item, TListNotification action) override;
};

// Every skin form of the process, in creation order.
TRUKFormList& rukForms();
// Puts `form` flush below the forms hanging from its master (directly or through others) that
// `counts` takes, left-aligned with the master.
void rukStackUnderMaster(TRUKForm* form, const std::function<bool(TRUKForm*)>& counts);

// ---- The form ----

class TRUKForm : public TVUXForm, public TRUKFormHover {
    ZOLV_CLASS(TRUKForm, TVUXForm)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TRUKForm(TComponent* owner);
    ~TRUKForm() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Wanted visibility; the real one is the window's (GetRealVisible).
    bool GetVisible() const { return visible_; }
    void SetVisible(bool value);
    bool GetRealVisible() const { return TControl::Visible(); }
    bool VisibilityChanging() const { return visibilityChanging_; }
    virtual void Show();
    virtual void Hide();
    virtual void UpdateVisibilityState();
    void SwitchToForm();

    TRUKForm* MasterForm() const { return masterForm_; }
    void SetMasterForm(TRUKForm* form);
    bool CanBeMasterForm(TRUKForm* form);
    TRUKFormList* ChildForms() const { return childForms_.get(); }

    Byte AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(Byte value);
    void UpdateAlphaBlendValue();
    TRUKFormAnimation* Animation() const { return animation_.get(); }
    // A form with a master fades with its master: the hover notice goes to the top master's.
    void AnimationHover();
    // The scene controller's notice that the pointer entered: AnimationHover unless the form goes.
    void FormHovered() override {
        if (!IsDestroying()) AnimationHover();
    }

    TRUKFormPlacement* Placement() const { return placement_.get(); }
    TRUKFormPinnedChildrenBehavior PinnedChildrenBehavior() const { return pinnedChildrenBehavior_; }
    void SetPinnedChildrenBehavior(TRUKFormPinnedChildrenBehavior value) { pinnedChildrenBehavior_ = value; }
    TRUKFormSizeTypes GetSizeType();
    void SetSizeType(TRUKFormSizeTypes value);
    const TRect& MagnetRectOffsets() const { return magnetRectOffsets_; }
    void SetMagnetRectOffsets(const TRect& value) { magnetRectOffsets_ = value; }
    Integer SizingHitTestAreaWidth() const { return sizingHitTestAreaWidth_; }
    void SetSizingHitTestAreaWidth(Integer value) { sizingHitTestAreaWidth_ = value; }
    bool InitialVisible() const { return initialVisible_; }
    void SetInitialVisible(bool value) { initialVisible_ = value; }
    bool Loading() const { return loading_; }

    TRect GetMagnetRect() { return acRectContent(BoundsRect(), magnetRectOffsets_); }
    TRect GetMagnetClientRect() { return acRectContent(ClientRect(), magnetRectOffsets_); }
    TRect ClientRect() override;
    void AdjustBounds();
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    bool GetIsDocked() const { return Parent() != nullptr; }
    // Other forms snap to this one and glue to it: floating, not pinned, shown, normal.
    bool CanMagnetToUs();
    // In the skin designer's container (or docked in a form that is); never in the player.
    bool GetIsDesigning() const;
    bool GetIsCustomForm();
    bool GetToolbarMode();
    bool ShouldBeStayOnTop() override;
    const TPoint& ContentOffset() const { return contentOffset_; }
    void SetContentOffset(const TPoint& value);
    void UpdateBorderIcons();
    void ManualFloat();
    void SetParent(TWinControl* parent) override;

    void DockToDockSite(IRUKDockSite* site);
    bool DockToMasterDockSite();
    void UndockFromMasterDockSite();
    bool HasDockSitesForFloatChildren();
    virtual bool GetDockSite(TRUKForm* form, IRUKDockSite*& site);

    // Painting: the layer, its invalid region and the update lock.
    TVUXAlphaLayer* Layer() const { return layer_.get(); }
    void Invalidate() override;
    void Update() override;
    void UpdateScene(const TRect& r, bool now);
    void UpdateLock() { ++updateLock_; }
    void UpdateUnlock();
    void RecreateLayer(Integer width, Integer height);
    void RefreshLayer(bool full);
    static void RecalculateAll();

    // Dragging and sizing.
    TRUKFormCustomDragger* Dragger() const { return dragger_.get(); }
    virtual TRUKSizingHitTest GetSizeHitTest(Integer x, Integer y);
    virtual bool StartFormDrag(Integer x, Integer y, std::unique_ptr<TRUKFormCustomDragger>& dragger);
    virtual void StopFormDrag();
    TCursor GetCursor(const TPoint& p);
    virtual bool CanShowDockFormToolBarPopup(const TPoint& clientPoint);

    virtual void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    virtual void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

    void WndProc(TMessage& message) override;
    // Told of every message after the form handled it (a dock site watching its form); taken
    // out again by the object it runs on. Kept apart from WindowProc, whose chain breaks when a
    // hook in the middle goes first.
    void AddMessageWatcher(const TWndMethodEvent& watcher);
    void RemoveMessageWatcher(const void* object);
    void Notification(TComponent* component, TOperation operation) override;
    // A wheel that nothing of this form takes goes on to the master.
    void MouseWheelHandler(TMessage& message) override;

protected:
    virtual bool CalculateRealVisibility();
    virtual TRUKFormPlacement* CreatePlacement();
    friend class TRUKFormPlacement;
    friend class TRUKFormPlacementToolBar;
    virtual void StateChanged() {}
    virtual void VisibleChanged();
    void SetRealVisible(bool value);
    // Runs the show or hide scroll in the direction.
    void ScrollAnimation(bool show, TRUKLayeredWindowAnimation direction);

    void BeforeFormCreate() override;
    void AfterFormCreate() override;
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void DestroyWindowHandle() override;
    void PaintWindow(HDC dc) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DoMouseEnter() override;
    void DoMouseLeave() override;
    virtual void Notify(WPARAM code, LPARAM param);
    // Tells the message watchers once that the form goes (WM_RUKFORMGOING) and drops them; the
    // most derived destructor calls it first, while every part of the form is still there.
    void WatchersFormGoing();

private:
    // What BeforeDestruction does; a form freed without it (a plain delete) does it in its
    // destructor, so that no list or master keeps a half-freed form.
    void Teardown();
    void FormWndProc(TMessage& message);
    void WMPaint(TMessage& message);
    void WMWindowPosChanging(TMessage& message);
    void WMSysCommand(TMessage& message);

    bool visible_ = false;
    bool visibilityChanging_ = false;
    bool initialVisible_ = true;
    bool loading_ = false;
    bool destroying_ = false;
    Byte alphaBlendValue_ = 255;
    TRUKForm* masterForm_ = nullptr;
    TRUKFormPinnedChildrenBehavior pinnedChildrenBehavior_{pcboShowHideAnimation, pcboPreventHorzEdgesExceed};
    TRUKFormSizeTypes sizeType_{fstWidth, fstHeight};
    TRect magnetRectOffsets_;
    Integer sizingHitTestAreaWidth_ = 5;
    TPoint contentOffset_;
    Integer updateLock_ = 0;
    std::unique_ptr<TRUKFormPlacement> placement_;
    std::unique_ptr<TRUKFormList> childForms_;
    std::unique_ptr<TRUKFormAnimation> animation_;
    std::unique_ptr<TVUXAlphaLayer> layer_;
    std::unique_ptr<TVUXRegion> invalidRegion_;
    std::unique_ptr<TRUKFormCustomDragger> dragger_;
    std::vector<TWndMethodEvent> watchers_;
};

// ---- Dragging ----

class TRUKDragImage;

// A drag of a form by its body: past the system's drag threshold the form follows the cursor. A
// translucent outline shows where the form would go when let go now: a screen-edge toolbar strip
// or a dock site of another form (which is highlighted meanwhile). Esc in the outline cancels.
class TRUKFormCustomDragger : public TObject {
    ZOLV_CLASS(TRUKFormCustomDragger, TObject)
public:
    explicit TRUKFormCustomDragger(TRUKForm* form);
    ~TRUKFormCustomDragger() override;
    // Ends the drag (once): a drag that moved and was not cancelled docks where it was left.
    void Finish();
    void DragStart(Integer x, Integer y);
    void DragMoving();
    void DragCancel();
    bool Moving() const { return moving_; }
    bool Cancelled() const { return cancelled_; }
    TRUKForm* Form() const { return form_; }
    TRUKDragImage* Outline() const { return outline_.get(); }
    IRUKDockSite* HoveredDockSite() const { return hoveredDockSite_; }
    const TRect& DragZone() const { return dragZone_; }

protected:
    bool GetToolbarZone(const TPoint& p, TRUKToolbarZone& zone);
    // The first shown, floating skin form (not the dragged one) under the point, or a form docked
    // in it under the point, offering a dock site for the dragged form.
    bool GetDockSite(const TPoint& p, IRUKDockSite*& site);
    void SetHoveredDockSite(IRUKDockSite* site);
    virtual void CalcDragZone(const TPoint& p, TRect& r);
    virtual void DoDock(const TPoint& p);
    virtual void DoDragMove(TPoint& p, const TPoint& last);
    virtual void DoDragStart() {}

    TRUKForm* form_;
    TPoint grab_, last_;
    TRect dragZone_; // where the form would dock when released now
    bool moving_ = false, started_ = false, cancelled_ = false, finished_ = false;

private:
    void OutlineKeyPress(TObject* sender, WideChar& key);

    std::unique_ptr<TRUKDragImage> outline_;
    IRUKDockSite* hoveredDockSite_ = nullptr; // a layout item of a live form, not counted
};

// A floating form: restored to normal at its grab point, then snapped by the magnets.
class TRUKFormDragger : public TRUKFormCustomDragger {
    ZOLV_CLASS(TRUKFormDragger, TRUKFormCustomDragger)
public:
    explicit TRUKFormDragger(TRUKForm* form);
    ~TRUKFormDragger() override;
    TRUKGluedForms* GluedForms() const { return glued_.get(); }

protected:
    void DoDragStart() override;
    void DoDragMove(TPoint& p, const TPoint& last) override;

private:
    void RestoreForm();
    // The forms touching the main form, and those touching them, move with it.
    void PopulateGluedForms();
    std::unique_ptr<TRUKGluedForms> glued_;
};

// A form docked inside another: dragged out, it floats where it was let go (or becomes a toolbar
// in a screen-edge zone, or docks into another site).
class TRUKFormDraggerDocked : public TRUKFormCustomDragger {
    ZOLV_CLASS(TRUKFormDraggerDocked, TRUKFormCustomDragger)
public:
    using TRUKFormCustomDragger::TRUKFormCustomDragger;

protected:
    void CalcDragZone(const TPoint& p, TRect& r) override;
    void DoDock(const TPoint& p) override;
};
