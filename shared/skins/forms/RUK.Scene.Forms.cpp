/*
 * Implements the skin form: its lists, visibility, master and child links, docking, painting,
 * window messages and mouse. Damage gathers in an invalid region, RefreshLayer paints that region
 * into an off-screen layer, and releasing the update lock pushes the layer to a layered window.
 * What the user wants is kept in visible_, apart from the real visibility, which is worked out
 * from the master, docking, toolbar mode and loading. Bounds pass through the placement before
 * they are applied, and pinned children follow. Opacity, visibility and position spread from a
 * master to its child forms.
 */
#include "shared/skins/forms/RUK.Scene.Forms.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/base/RUK.SceneFinder.h"
#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <utility>

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TRUKFormPersistent)
ZOLV_CLASS_IMPL(TRUKFormList)
ZOLV_CLASS_IMPL(TRUKForm)

// ---- Cursors ----

TCursor rukSizingCursor(TRUKSizingHitTest hitTest) {
    switch (hitTest) {
    case stTop:
    case stBottom:
        return crSizeNS;
    case stLeft:
    case stRight:
        return crSizeWE;
    case stTopLeft:
    case stBottomRight:
        return crSizeNWSE;
    case stTopRight:
    case stBottomLeft:
        return crSizeNESW;
    case stNone:
        break;
    }
    return crDefault;
}

TRUKFormPlacement* TRUKFormPersistent::GetPlacement() const {
    return form_->Placement();
}

// ---- Form lists ----

TRUKFormList& rukForms() {
    // Created on first use. A form adds itself once its parts exist and removes itself in
    // Teardown.
    static TRUKFormList list;
    return list;
}

// The cast is unchecked, so nothing but TRUKForm objects may be put in the list.
TRUKForm* TRUKFormList::GetItem(Integer index) const {
    return static_cast<TRUKForm*>(Items(index));
}

TRUKForm* TRUKFormList::Find(const UnicodeString& name) const {
    return static_cast<TRUKForm*>(TVUXComponentList::Find(name));
}

void TRUKFormList::Notify(void* item, TListNotification action) {
    TVUXComponentList::Notify(item, action);
    // Raised after the base class has handled the item.
    if (OnChanged) OnChanged(this);
}

// The form's name serves as the section name, so two forms of the same name would share their
// settings.
void TRUKFormList::ConfigLoad(TVUXIniFile* ini) {
    for (Integer i = Count() - 1; i >= 0; --i)
        GetItem(i)->ConfigLoad(ini, GetItem(i)->Name());
}

void TRUKFormList::ConfigSave(TVUXIniFile* ini) {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->ConfigSave(ini, GetItem(i)->Name());
}

// Goes from the end, so that an item leaving the list during its own call would not shift those
// still to come.
void TRUKFormList::DockToMasterDockSite() {
    for (Integer i = Count() - 1; i >= 0; --i)
        GetItem(i)->DockToMasterDockSite();
}

void TRUKFormList::UndockFromMasterDockSite() {
    for (Integer i = Count() - 1; i >= 0; --i)
        GetItem(i)->UndockFromMasterDockSite();
}

// Changes the forms' own visible wish, not just what is on screen. Forms that are not actively
// pinned keep theirs.
void TRUKFormList::ChangeVisibilityOfPinnedForms(bool visible) {
    for (Integer i = 0; i < Count(); ++i)
        if (GetItem(i)->Placement()->PinnedToMaster()->GetActive()) GetItem(i)->SetVisible(visible);
}

void TRUKFormList::UpdateAlphaBlendSettings() {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->Animation()->Update();
}

void TRUKFormList::UpdateAlphaBlendValue() {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->UpdateAlphaBlendValue();
}

void TRUKFormList::UpdatePositionOfPinnedToMasterForms() {
    for (Integer i = 0; i < Count(); ++i) {
        TRUKForm* f = GetItem(i);
        // The same rectangle is set again on purpose, as SetBounds replaces it with the position
        // calculated from the master.
        if (f->Placement()->PinnedToMaster()->GetActive()) f->SetBoundsRect(f->BoundsRect());
    }
}

void TRUKFormList::UpdateVisibilityState() {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->UpdateVisibilityState();
}

// ---- The form ----

// A skin form takes the skin's own scale.
TRUKForm::TRUKForm(TComponent* owner) : TVUXForm(owner) {
    SetScaled(false);
}

// BeforeDestruction normally has done the teardown already, and destroying_ prevents a second one.
// The placement goes after the watchers, master and drag have been dealt with, since those steps
// may still ask for it.
TRUKForm::~TRUKForm() {
    WatchersFormGoing();
    if (!destroying_) Teardown();
    Destroying();
    placement_.reset();
    invalidRegion_.reset();
    layer_.reset();
}

void TRUKForm::AfterConstruction() {
    TVUXForm::AfterConstruction();
    // A skin designer shows the forms in its container (none in the player).
    if (HWND container = TRUKDesignHelper::ContainerGet()) SetParentWindow(container);
    UpdateVisibilityState();
}

// A form counts as being designed if its own window lies in the designer's container, or if it
// sits directly in another skin form for which that holds.
bool TRUKForm::GetIsDesigning() const {
    HWND container = TRUKDesignHelper::ContainerGet();
    if (!container) return false;
    if (!Parent()) return ParentWindow() == container;
    auto* host = dynamic_cast<const TRUKForm*>(Parent());
    return host && host->GetIsDesigning();
}

void TRUKForm::BeforeDestruction() {
    WatchersFormGoing();
    Teardown();
    TVUXForm::BeforeDestruction();
}

// Cuts the ties to other objects while the form is still whole. destroying_ is set first, so that
// SetMasterForm stops after unlinking and neither recreates the window nor updates visibility.
void TRUKForm::Teardown() {
    destroying_ = true;
    SetMasterForm(nullptr);
    StopFormDrag();
    if (SizeHelper()->Form() == this) SizeHelper()->SizingFinish(this);
    rukForms().Remove(this);
    animation_.reset();
    // Children lose their master through the free notification.
    childForms_.reset();
}

// Sends watchers a last message, on which they must drop their pointer to the form. The list is
// moved out first, so a second call tells no one, and a watcher removing itself meanwhile doesn't
// disturb the loop.
void TRUKForm::WatchersFormGoing() {
    const std::vector<TWndMethodEvent> watchers = std::move(watchers_);
    watchers_.clear();
    TMessage going{};
    going.Msg = WM_RUKFORMGOING;
    for (const TWndMethodEvent& w : watchers)
        w(going);
}

// Makes the parts that sizing, painting and visibility rely on, before the rest of the form is
// built. The layer starts empty, and RefreshLayer replaces it once its size differs from the
// window's.
void TRUKForm::BeforeFormCreate() {
    TVUXForm::BeforeFormCreate();
    alphaBlendValue_ = 255;
    invalidRegion_ = std::make_unique<TVUXRegion>();
    placement_.reset(CreatePlacement());
    layer_ = std::make_unique<TVUXAlphaLayer>(0, 0);
}

void TRUKForm::AfterFormCreate() {
    TVUXForm::AfterFormCreate();
    SetPosition(poDesigned);
    SetBorderStyle(bsNone);
    initialVisible_ = true;
    // Starts hidden, so that the first SetVisible(true) is a real change and isn't dropped as
    // equal.
    visible_ = false;
    sizeType_ = {fstWidth, fstHeight};
    childForms_ = std::make_unique<TRUKFormList>();
    animation_ = std::make_unique<TRUKFormAnimation>(this);
    SetBorderIcons({biSystemMenu, biMinimize});
    pinnedChildrenBehavior_ = {pcboShowHideAnimation, pcboPreventHorzEdgesExceed};
    magnetRectOffsets_ = TRect();
    sizingHitTestAreaWidth_ = 5;
    // Registered last, because functions that walk the list use the animation without testing for
    // it.
    rukForms().Add(this);
}

TRUKFormPlacement* TRUKForm::CreatePlacement() {
    return new TRUKFormPlacement(this);
}

// ---- Visibility ----

void rukStackUnderMaster(TRUKForm* form, const std::function<bool(TRUKForm*)>& counts) {
    TRUKForm* master = form ? form->MasterForm() : nullptr;
    if (!master) return;
    // The form hangs from the master, directly or through other forms (a bounded walk).
    auto under = [](TRUKForm* f, TRUKForm* m) {
        // The number of forms bounds the walk, so even a ring of masters could not make it
        // endless.
        for (Integer depth = 0; f && depth < rukForms().Count(); ++depth, f = f->MasterForm())
            if (f->MasterForm() == m) return true;
        return false;
    };
    // Starts from the master's lower edge and goes down to the lowest counted form under it. With
    // the master ending at 400 and a counted child ending at 600, the form's top goes to 600 and
    // its left edge lines up with the master's.
    const TRect m = master->GetMagnetRect();
    Integer bottom = m.Bottom;
    for (Integer i = 0; i < rukForms().Count(); ++i)
        if (TRUKForm* s = rukForms().GetItem(i); s != form && counts(s) && (under(s, master) || s == master))
            bottom = std::max(bottom, s->GetMagnetRect().Bottom);
    // The move is worked out on the body and then inflated, so that the visible edges meet and not
    // the window rectangles.
    const TRect body = form->GetMagnetRect();
    form->SetBoundsRect(
        acRectInflate(acRectOffset(body, m.Left - body.Left, bottom - body.Top), form->MagnetRectOffsets()));
}

// Records the wish and has the real visibility derived from it.
void TRUKForm::SetVisible(bool value) {
    if (visible_ == value) return;
    if (value && placement_ && placement_->DefaultPlaced() && !loading_) {
        // Shown for the first time since the default placement stacked it: under the column
        // as it stands now (it opened over a playlist the user had moved, or where the moved
        // group had been).
        placement_->SetDefaultPlaced(false);
        if (masterForm_ && masterForm_->GetRealVisible() && placement_->GetState() == afwsNormal &&
            !GetIsDocked() && !placement_->PinnedToMaster()->GetActive()) {
            // The column: the visible forms that touch the master's bottom edge, and each
            // other's, one under the other.
            std::vector<TRUKForm*> column;
            const TRect m = masterForm_->GetMagnetRect();
            Integer bottom = m.Bottom;
            // Passes repeat until one adds nothing, since the list need not run from top to
            // bottom. With the master ending at 300, B at 450 to 600 listed before A at 300 to
            // 450, the first pass takes A and the second takes B.
            for (bool grew = true; grew;) {
                grew = false;
                for (Integer i = 0; i < rukForms().Count(); ++i) {
                    TRUKForm* f = rukForms().GetItem(i);
                    if (f == this || !f->GetRealVisible() ||
                        std::find(column.begin(), column.end(), f) != column.end())
                        continue;
                    const TRect r = f->GetMagnetRect();
                    // The edges must meet to the pixel, and the forms must overlap the master's
                    // width.
                    if (r.Top == bottom && r.Left < m.Right && r.Right > m.Left) {
                        column.push_back(f);
                        bottom = r.Bottom;
                        grew = true;
                    }
                }
            }
            rukStackUnderMaster(this, [&](TRUKForm* f) {
                return std::find(column.begin(), column.end(), f) != column.end();
            });
            // Makes the new place the normal bounds, which a later restore returns to.
            placement_->Store();
        }
    }
    // Set before VisibleChanged, because CalculateRealVisibility reads it.
    visible_ = value;
    // Tells the pinned placement that this form itself is being shown or hidden, which is a
    // condition for its slide. It is reset on an exception too.
    visibilityChanging_ = true;
    try {
        VisibleChanged();
    } catch (...) {
        visibilityChanging_ = false;
        throw;
    }
    visibilityChanging_ = false;
}

void TRUKForm::VisibleChanged() {
    UpdateVisibilityState();
}

void TRUKForm::Show() {
    SetVisible(true);
    // SetVisible may leave the form hidden, for example under a hidden master, so coming to the
    // front depends on the real state.
    if (HandleAllocated() && GetRealVisible() && !GetIsDocked()) BringToFront();
}

void TRUKForm::Hide() {
    SetVisible(false);
}

void TRUKForm::UpdateVisibilityState() {
    if (!destroying_ && !GetIsDestroying()) SetRealVisible(CalculateRealVisibility());
}

bool TRUKForm::CalculateRealVisibility() {
    // Not before the form has its parts (a call from the base's construction).
    if (!placement_) return false;
    // During loading a floating form ignores its own wish: without a master it is hidden, with one
    // it follows the master. Docked forms keep to the normal rules.
    if (!loading_ || GetIsDocked()) {
        if (!visible_) return false;
        // Toolbars and docked forms don't depend on the master. Others need it to be really
        // visible, which in turn asks the master's own result.
        if (GetToolbarMode() || GetIsDocked()) return true;
        if (!masterForm_) return true;
        return masterForm_->GetRealVisible();
    }
    return masterForm_ && masterForm_->GetRealVisible();
}

// Applies the derived state to the window. The screen helper's animation is off meanwhile and
// restored on both ways out. Other forms are told by message, and the child forms then derive
// their state anew.
void TRUKForm::SetRealVisible(bool value) {
    if (GetRealVisible() == value) return;
    const bool animation = TRUKScreenHelper::GetAnimation();
    TRUKScreenHelper::SetAnimation(false);
    try {
        const TRUKFormWindowState state = placement_->GetState();
        // Pinned forms of a toolbar or maximized form are hidden whether it is being shown or
        // hidden.
        if ((state == afwsToolbar || state == afwsMaximized) && childForms_)
            childForms_->ChangeVisibilityOfPinnedForms(false);
        TRUKLayeredWindowAnimation direction;
        if (placement_->GetShowHideAnimation(direction)) {
            Perform(CM_VISIBLECHANGED, value, 0);
            ScrollAnimation(value, direction);
        }
        // Calls the base method directly, since the form's own SetVisible would change the wish
        // and lead back here.
        TControl::SetVisible(value);
    } catch (...) {
        TRUKScreenHelper::SetAnimation(animation);
        throw;
    }
    TRUKScreenHelper::SetAnimation(animation);
    // Posted, so the forms react after this change is complete. The form passed along may be gone
    // by then, so a receiver may compare the pointer but must not follow it.
    for (Integer i = 0; i < rukForms().Count(); ++i)
        if (rukForms().GetItem(i)->HandleAllocated())
            PostMessageW(rukForms().GetItem(i)->Handle(), WM_RUKNOTIFY, rukNotifyVisibilityChanged,
                         LPARAM(this));
    if (value && GetToolbarMode()) SwitchToForm();
    if (childForms_) childForms_->UpdateVisibilityState();
}

// Slides the content inside a window that stays in place. For lwaScrollRight the sign is -1, so a
// form 200 wide being shown starts at offset -200 and ends at 0, coming in from the left.
void TRUKForm::ScrollAnimation(bool show, TRUKLayeredWindowAnimation direction) {
    const bool horz = direction == lwaScrollLeft || direction == lwaScrollRight;
    const Integer sign = (direction == lwaScrollLeft || direction == lwaScrollTop) ? 1 : -1;
    const Integer travel = sign * (horz ? Width() : Height());
    const Integer from = show ? travel : 0, to = show ? 0 : travel;
    auto offsetAt = [&](Integer v) { SetContentOffset(horz ? TPoint(v, 0) : TPoint(0, v)); };
    const TRUKFormsHooks& hooks = rukFormsHooks();
    const Cardinal d = hooks.ScrollAnimationTime;
    try {
        offsetAt(from);
        if (show && !IsWindowVisible(Handle())) {
            // Shown without activation while the content is still shifted out by the full width or
            // height, so no finished picture flashes up before the slide.
            ShowWindow(Handle(), SW_SHOWNOACTIVATE);
            RefreshLayer(true);
        }
        // A duration of 0 skips the loop, which also keeps d from being a zero divisor.
        if (d > 0 && rukLayeredDrawing()) {
            const std::uint64_t t0 = win::GetClock().NowMs();
            std::uint64_t c;
            do {
                // Capped at the end time, so the last round has x at exactly 1 and the loop
                // condition is certain to be met.
                c = std::min<std::uint64_t>(t0 + d, win::GetClock().NowMs());
                const double x = double(c - t0) / d;
                // Fast at first, then slowing down: after 50 of 200 ms x is 0.25 and p is 100 * (1
                // - 0.5625) = 43.75.
                const double p = 100 * (1 - (x - 1) * (x - 1));
                offsetAt(Integer((1 - p / 100) * from + p / 100 * to));
                if (hooks.ScrollAnimationFrame) hooks.ScrollAnimationFrame();
            } while (c != t0 + d);
        }
    } catch (...) {
        offsetAt(to);
        if (!show) ShowWindow(Handle(), SW_HIDE);
        SetContentOffset(TPoint());
        throw;
    }
    offsetAt(to);
    // Hidden before the offset returns to zero, or the whole content would reappear for a moment.
    if (!show) ShowWindow(Handle(), SW_HIDE);
    SetContentOffset(TPoint());
}

// Restores, shows and activates the form. SetRealVisible uses it for a toolbar, so that it has the
// foreground when it appears.
void TRUKForm::SwitchToForm() {
    if (HandleAllocated() && IsIconic(Handle())) Perform(WM_SYSCOMMAND, SC_RESTORE, 0);
    if (GetToolbarMode()) Show();
    if (HandleAllocated()) SetForegroundWindow(Handle());
}

// ---- Master form ----

bool TRUKForm::CanBeMasterForm(TRUKForm* form) {
    // Refuses the form itself and anything that hangs from it. Loops that climb to the topmost
    // master, such as the one in AnimationHover, rely on there being no ring. A null form is
    // accepted and means no master.
    for (TRUKForm* f = form; f; f = f->MasterForm())
        if (f == this) return false;
    return true;
}

void TRUKForm::SetMasterForm(TRUKForm* form) {
    if (form == masterForm_ || !CanBeMasterForm(form)) return;
    // The link has three parts that must change together: the pointer, the master's child list and
    // the free notification.
    if (masterForm_) {
        masterForm_->RemoveFreeNotification(this);
        if (masterForm_->childForms_) masterForm_->childForms_->Remove(this);
    }
    masterForm_ = form;
    if (masterForm_) {
        masterForm_->FreeNotification(this);
        masterForm_->childForms_->Add(this);
    }
    if (destroying_ || GetIsDestroying()) return;
    // CreateParams makes the master's window the owner, and an existing window has to be recreated
    // to get a new one.
    if (HandleAllocated()) RecreateWnd();
    // Validates the place again, since gaining or losing a master switches pinning on or off.
    SetBoundsRect(BoundsRect());
    UpdateAlphaBlendValue();
    UpdateVisibilityState();
}

void TRUKForm::Notification(TComponent* component, TOperation operation) {
    TVUXForm::Notification(component, operation);
    // The master is going away, so just the pointer is cleared here. Its child list is dropped by
    // its own Teardown.
    if (operation == opRemove && component == masterForm_) {
        masterForm_ = nullptr;
        UpdateVisibilityState();
    }
}

void TRUKForm::UpdateAlphaBlendValue() {
    if (masterForm_) SetAlphaBlendValue(masterForm_->AlphaBlendValue());
}

void TRUKForm::SetAlphaBlendValue(Byte value) {
    if (value == alphaBlendValue_) return;
    alphaBlendValue_ = value;
    // Children take the same opacity, and each passes it on, so a whole group fades together.
    if (childForms_)
        for (Integer i = 0; i < childForms_->Count(); ++i)
            childForms_->GetItem(i)->SetAlphaBlendValue(value);
    // Nothing is marked for repainting. With an empty invalid region RefreshLayer skips the
    // drawing, and its unlock sends the kept layer with the new opacity.
    RefreshLayer(false);
}

// ---- Geometry ----

TRect TRUKForm::ClientRect() {
    // For a maximized window the frame width is cut off and the magnet offsets are added back.
    // With metrics of 4 and 1 the rectangle shrinks by 3 on every side before it grows by the
    // offsets. Code that needs the plain window area calls the base version.
    TRect r = TVUXForm::ClientRect();
    if (WindowState() == wsMaximized) {
        const Integer frame = GetSystemMetrics(SM_CXFRAME) - GetSystemMetrics(SM_CXBORDER);
        r = acRectInflate(acRectInflate(r, -frame), magnetRectOffsets_);
    }
    return r;
}

void TRUKForm::AdjustBounds() {
    if (WindowState() != wsNormal) return;
    TRect r = BoundsRect();
    placement_->ValidateWindowPosition(r);
    SetBoundsRect(r);
}

void TRUKForm::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // The placement is missing until BeforeFormCreate has made it, and bounds can be set earlier.
    if (placement_ && WindowState() == wsNormal && placement_->NeedValidateWindowPosition()) {
        TRect r = Bounds(left, top, width, height);
        placement_->ValidateWindowPosition(r);
        left = r.Left, top = r.Top, width = r.Width(), height = r.Height();
    }
    TVUXForm::SetBounds(left, top, width, height);
    // Anchors follow moves and sizings made by the user's mouse. Other moves leave them, so
    // DisplayChanged can still restore the place last chosen.
    if (placement_ && (dragger_ || SizeHelper()->Form() == this)) placement_->UpdateAnchors();
    if (placement_) {
        placement_->PinnedToMaster()->ProcessPositionChanged();
        // Comes after the new bounds are in force, because the pinned children calculate from
        // them.
        if (childForms_) childForms_->UpdatePositionOfPinnedToMasterForms();
    }
}

bool TRUKForm::CanMagnetToUs() {
    return !GetIsDocked() && !placement_->PinnedToMaster()->GetActive() && GetRealVisible() &&
           placement_->GetState() == afwsNormal;
}

// With no hook set the answer is false.
bool TRUKForm::GetIsCustomForm() {
    const auto& hook = rukFormsHooks().IsCustomForm;
    return hook && hook(this);
}

bool TRUKForm::GetToolbarMode() {
    return placement_ && placement_->ToolBar()->Active();
}

bool TRUKForm::ShouldBeStayOnTop() {
    return TVUXForm::ShouldBeStayOnTop() || GetToolbarMode();
}

void TRUKForm::SetContentOffset(const TPoint& value) {
    if (value == contentOffset_) return;
    contentOffset_ = value;
    RefreshLayer(true);
}

// A docked form answers with the size types of the nearest skin form around it, so the host
// decides which way it can be resized.
TRUKFormSizeTypes TRUKForm::GetSizeType() {
    if (GetIsDocked())
        for (TWinControl* p = Parent(); p; p = p->Parent())
            if (auto* f = dynamic_cast<TRUKForm*>(p)) return f->GetSizeType();
    return sizeType_;
}

void TRUKForm::SetSizeType(TRUKFormSizeTypes value) {
    if (value == sizeType_) return;
    sizeType_ = value;
    UpdateBorderIcons();
}

void TRUKForm::UpdateBorderIcons() {
    TBorderIcons icons = BorderIcons();
    if (placement_->CanBeMaximized())
        icons.Include(biMaximize);
    else
        icons.Exclude(biMaximize);
    // Minimizing is offered on the application's main form alone, and not while that is a toolbar.
    if (Application && Application->MainForm() == this && !GetToolbarMode())
        icons.Include(biMinimize);
    else
        icons.Exclude(biMinimize);
    SetBorderIcons(icons);
}

void TRUKForm::ManualFloat() {
    // The form floats with its top left corner at the pointer and keeps its size.
    const TPoint p = MouseCursorPos();
    TControl::ManualFloat(Bounds(p.X, p.Y, Width(), Height()));
}

void TRUKForm::SetParent(TWinControl* parent) {
    if (parent != Parent()) {
        // The desktop strip belongs to the present window, so it is released before the parent
        // change can take that window away.
        if (placement_) placement_->ToolBar()->RegisterDesktopToolbar(false);
        TVUXForm::SetParent(parent);
        if (!destroying_ && !GetIsDestroying()) {
            // Undocked while a skin is designed, the form goes back into the designer.
            if (!parent)
                if (HWND container = TRUKDesignHelper::ContainerGet()) SetParentWindow(container);
            // Leaving a parent took the window: a shown form floats in a new one.
            if (!parent) UpdateControlState();
            RecalculateAll();
            // The old picture was made for the former window. Dropping it makes the next refresh
            // build a full one.
            RecreateLayer(0, 0);
            Invalidate();
        }
    }
    UpdateVisibilityState();
}

// ---- Docking ----

void TRUKForm::DockToDockSite(IRUKDockSite* site) {
    // Ends a toolbar, maximized or minimized state first. A null site leaves it at that.
    placement_->Restore();
    if (site) site->Dock(this);
}

bool TRUKForm::DockToMasterDockSite() {
    const auto& find = rukFormsHooks().FindDockSite;
    IRUKDockSite* site = nullptr;
    // An installed hook has the sole say, and a null answer from it means there is no site.
    if (find) {
        site = find(this);
    } else {
        // Without a runtime manager: the first skin form offering a site.
        for (Integer i = 0; i < rukForms().Count() && !site; ++i)
            rukForms().GetItem(i)->GetDockSite(this, site);
    }
    if (!site) return false;
    DockToDockSite(site);
    return true;
}

void TRUKForm::UndockFromMasterDockSite() {
    if (GetIsDocked()) ManualFloat();
}

// Asks whether a visible floating child could be taken in. GetSupportedToolbarPositions uses this
// to offer side positions that depend on docking children first.
bool TRUKForm::HasDockSitesForFloatChildren() {
    for (Integer i = 0; i < childForms_->Count(); ++i) {
        TRUKForm* child = childForms_->GetItem(i);
        IRUKDockSite* site = nullptr;
        if (!child->GetIsDocked() && child->GetVisible() && GetDockSite(child, site)) return true;
    }
    return false;
}

bool TRUKForm::GetDockSite(TRUKForm*, IRUKDockSite*& site) {
    // A plain form offers no site, but clears the output so that callers never read a stale
    // pointer.
    site = nullptr;
    return false;
}

// ---- Painting ----

void TRUKForm::Invalidate() {
    UpdateScene(ClientRect(), false);
}

void TRUKForm::Update() {
    UpdateScene(TRect(), true);
}

// Central entry for repainting. An empty rectangle adds no damage, and with now set it just paints
// what has gathered so far, which is what Update does.
void TRUKForm::UpdateScene(const TRect& r, bool now) {
    if (!HandleAllocated()) return;
    if (rukLayeredDrawing()) {
        if (GetIsDocked()) {
            // The enclosing scene paints docked forms: the rectangle goes to it, in its
            // coordinates. Without one the window paints itself.
            const TRect inParent = r.IsEmpty() ? r : acRectOffset(r, TPoint(Left(), Top()));
            if (!SceneInvalidate(Parent(), inParent, now)) ::InvalidateRect(Handle(), nullptr, 0);
            return;
        }
        // Kept in a region of the form's own, because RefreshLayer paints from that and not from
        // the window's update region.
        if (!r.IsEmpty()) invalidRegion_->Combine(r, rcmOr);
        if (now && IsWindowVisible(Handle()))
            RefreshLayer(false);
        else {
            const RECT wr = ToRECT(r);
            ::InvalidateRect(Handle(), r.IsEmpty() ? nullptr : &wr, 0);
        }
    } else {
        // Without layered drawing the usual Windows way applies: invalidate, then WM_PAINT, where
        // WMPaint refreshes the layer and copies it.
        if (!r.IsEmpty()) {
            invalidRegion_->Combine(r, rcmOr);
            const RECT wr = ToRECT(r);
            ::InvalidateRect(Handle(), &wr, 0);
        }
        if (now) ::UpdateWindow(Handle());
    }
}

// The outermost unlock sends the layer to the screen. During loading the lock is held from begin
// to end, so a refresh inside takes the count from 2 to 1 and shows nothing yet.
void TRUKForm::UpdateUnlock() {
    if (--updateLock_ > 0) return;
    updateLock_ = 0;
    if (!HandleAllocated() || GetIsDocked() || IsIconic(Handle()) || !rukLayeredDrawing()) return;
    if (layer_->GetEmpty()) return;
    // Place, picture and opacity go to the window in one call, so they can't be seen out of step.
    acUpdateLayeredWindow(Handle(), layer_->Handle(), BoundsRect(), alphaBlendValue_);
}

void TRUKForm::RecreateLayer(Integer width, Integer height) {
    layer_ = std::make_unique<TVUXAlphaLayer>(width, height);
}

void TRUKForm::RefreshLayer(bool full) {
    // A docked form is painted by its host when drawing is layered, and nothing is painted while a
    // skin loads.
    if (!layer_ || !invalidRegion_ || loading_ || (Parent() && rukLayeredDrawing())) return;
    if (!HandleAllocated()) return;
    UpdateLock();
    try {
        const TRect client = TVUXForm::ClientRect();
        // A layer of the wrong size is replaced by an empty one, so everything has to be painted
        // regardless of the invalid region.
        if (layer_->Width() != client.Width() || layer_->Height() != client.Height()) {
            RecreateLayer(client.Width(), client.Height());
            full = true;
        }
        if (full) invalidRegion_->Combine(client, rcmOr);
        if (!invalidRegion_->GetIsEmpty()) {
            HDC dc = layer_->Handle();
            const int saved = SaveDC(dc);
            SelectClipRgn(dc, invalidRegion_->Handle());
            // The old pixels are reset first, or translucent parts would build up over the
            // previous picture.
            acResetRect(dc, invalidRegion_->GetBounds());
            // A negative origin moves the drawing the other way: with an offset of 50, a point at
            // 0 lands at 50.
            SetWindowOrgEx(dc, -contentOffset_.X, -contentOffset_.Y, nullptr);
            PaintWindow(dc);
            RestoreDC(dc, saved);
            // GDI may hold drawing calls in a batch, so they are flushed before the layer's pixels
            // are read.
            GdiFlush();
        }
        if (acRectInRect(client, invalidRegion_->GetBounds()) || full) {
            TRUKWindowHelper::CheckStyle(Handle());
            TRUKWindowHelper::CheckMask(Handle(), layer_.get());
        }
    } catch (...) {
        invalidRegion_->Reset();
        UpdateUnlock();
        throw;
    }
    // The region is emptied only now because the mask check above still reads it.
    invalidRegion_->Reset();
    UpdateUnlock();
}

void TRUKForm::PaintWindow(HDC dc) {
    const int saved = SaveDC(dc);
    TRUKFormPlacementPinnedToMaster* pinned = placement_->PinnedToMaster();
    // The part covered by the master is left out. The overlap is in window coordinates, so the
    // content offset is taken off again to fit the shifted origin of the layer.
    if (pinned->GetActive() && !pinned->Overlap().IsEmpty())
        MyExcludeFromClipRegion(dc, acRectOffsetNegative(pinned->Overlap(), contentOffset_));
    if (WindowState() == wsMaximized) MyIntersectClipRegion(dc, GetMagnetClientRect());
    TVUXForm::PaintWindow(dc);
    RestoreDC(dc, saved);
}

void TRUKForm::WMPaint(TMessage& message) {
    // A caller that supplies a device context gets the form painted straight into it, without the
    // layer.
    if (message.WParam) {
        PaintWindow(reinterpret_cast<HDC>(message.WParam));
        return;
    }
    PAINTSTRUCT ps;
    // BeginPaint also validates the window's update region. Without it Windows would go on sending
    // WM_PAINT.
    HDC dc = BeginPaint(Handle(), &ps);
    // The layer is kept: an exposed window only shows it again, and what changed was added to
    // the invalid region when it changed.
    RefreshLayer(false);
    // With layered drawing the refresh has already sent the picture, so there is nothing to copy.
    if (!rukLayeredDrawing()) layer_->Draw(dc, TPoint(0, 0));
    EndPaint(Handle(), &ps);
}

void TRUKForm::RecalculateAll() {
    // Posted, so that each form checks its state after the change in progress has finished.
    for (Integer i = 0; i < rukForms().Count(); ++i)
        if (rukForms().GetItem(i)->HandleAllocated())
            PostMessageW(rukForms().GetItem(i)->Handle(), WM_RUKNOTIFY, rukNotifyValidateState, 0);
}

// ---- Window ----

void TRUKForm::CreateParams(TCreateParams& params) {
    TVUXForm::CreateParams(params);
    // No system sizing frame: sizing is done by GetSizeHitTest and the size helper.
    params.Style &= ~DWORD(WS_THICKFRAME);
    if (GetIsDocked()) params.Style &= ~DWORD(WS_CAPTION);
    if (!Parent() && !ParentWindow()) {
        params.Style |= WS_POPUP;
        params.Style &= ~DWORD(WS_CAPTION);
    }
    // For a popup window this is the owner, so Windows keeps the form above its master.
    if (!Parent() && masterForm_) params.WndParent = masterForm_->Handle();
}

void TRUKForm::CreateWnd() {
    TVUXForm::CreateWnd();
    // Layered before it first shows: the window system picks a window's pixel format when it
    // makes it (the class library's form took the style away, having no alpha blending of its
    // own set).
    if (!Parent()) TRUKWindowHelper::CheckStyle(Handle());
    UpdateBorderIcons();
}

void TRUKForm::DestroyWindowHandle() {
    // Must come before the window goes, since the desktop identifies the bar by its handle.
    if (placement_) placement_->ToolBar()->RegisterDesktopToolbar(false);
    TVUXForm::DestroyWindowHandle();
}

// Corrects a position change before Windows applies it, so moves that bypass SetBounds obey the
// placement too.
void TRUKForm::WMWindowPosChanging(TMessage& message) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(message.LParam);
    // Windows or the application may show windows on their own, and a form not meant to be visible
    // stays hidden.
    if ((pos->flags & SWP_SHOWWINDOW) && !visible_) {
        pos->flags &= ~UINT(SWP_SHOWWINDOW);
        pos->flags |= SWP_HIDEWINDOW;
    }
    if (placement_ && WindowState() == wsNormal && placement_->NeedValidateWindowPosition() &&
        (pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        TRect r = Bounds(pos->x, pos->y, pos->cx, pos->cy);
        // With SWP_NOMOVE or SWP_NOSIZE the matching fields carry no meaning, so the present
        // values stand in for them.
        if (pos->flags & SWP_NOMOVE) r = Bounds(Left(), Top(), pos->cx, pos->cy);
        if (pos->flags & SWP_NOSIZE) r = Bounds(pos->x, pos->y, Width(), Height());
        placement_->ValidateWindowPosition(r);
        pos->x = r.Left, pos->y = r.Top, pos->cx = r.Width(), pos->cy = r.Height();
        // The validated rectangle may differ in both place and size, so neither may be ignored any
        // more.
        pos->flags &= ~UINT(SWP_NOMOVE | SWP_NOSIZE);
    }
}

void TRUKForm::WMSysCommand(TMessage& message) {
    // Windows uses the low four bits of the command internally, so they are masked off before
    // comparing.
    switch (message.WParam & 0xFFF0) {
    case SC_MAXIMIZE:
        placement_->Maximize();
        return;
    case SC_RESTORE:
        if (IsIconic(Handle())) {
            TVUXForm::WndProc(message);
            // The screens may have changed while the form was minimized.
            placement_->DisplayChanged();
            // The application minimized its forms together: the main form brings them back.
            if (Application->MainForm() == this) Application->Restore();
        } else {
            // A window that isn't minimized goes back through the placement, which knows the
            // stored bounds and ends a toolbar as well.
            placement_->Restore();
        }
        return;
    default:
        TVUXForm::WndProc(message);
    }
}

void TRUKForm::Notify(WPARAM code, LPARAM) {
    switch (code) {
    case rukNotifyRefreshLayer:
        RefreshLayer(true);
        if (!rukLayeredDrawing()) {
            Invalidate();
            Update();
        }
        break;
    case rukNotifyMainWindowStateChanged:
        // A toolbar that is not fixed hides when the main window changes its state.
        if (GetToolbarMode() && !placement_->ToolBar()->Fixed()) SetVisible(false);
        placement_->DisplayChanged();
        if (childForms_) childForms_->UpdatePositionOfPinnedToMasterForms();
        Invalidate();
        break;
    case rukNotifyValidateState:
        placement_->ValidateState();
        break;
    // Takes an update lock that rukNotifyLoadingEnd releases, so the two messages have to come in
    // pairs.
    case rukNotifyLoadingBegin:
        loading_ = true;
        if (placement_->GetState() == afwsMaximized) placement_->Restore();
        UpdateVisibilityState();
        UpdateLock();
        RecreateLayer(0, 0);
        break;
    case rukNotifyLoadingEnd:
        // Cleared before the rest, as the visibility rules and RefreshLayer look at it. The unlock
        // follows the refresh, so the new skin appears in a single step.
        loading_ = false;
        placement_->ToolBar()->ReregisterAppBar();
        UpdateBorderIcons();
        UpdateVisibilityState();
        RefreshLayer(true);
        UpdateUnlock();
        AdjustBounds();
        break;
    default:
        break;
    }
}

void TRUKForm::AddMessageWatcher(const TWndMethodEvent& watcher) {
    // An empty watcher is ignored, and so is one already present, so nobody is told twice.
    if (watcher && std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end())
        watchers_.push_back(watcher);
}

void TRUKForm::RemoveMessageWatcher(const void* object) {
    std::erase_if(watchers_, [object](const TWndMethodEvent& w) { return w.IsBoundTo(object); });
}

void TRUKForm::WndProc(TMessage& message) {
    // The release frees the form inside the call (a menu's loop dispatches it): nothing after.
    const bool release = message.Msg == CM_RELEASE;
    FormWndProc(message);
    // The local flag must be tested first: after a release the form's members no longer exist.
    if (release || watchers_.empty() || IsDestroying()) return;
    // A watcher may take itself or another out while it is told.
    const std::vector<TWndMethodEvent> watchers = watchers_;
    for (const TWndMethodEvent& w : watchers)
        if (std::find(watchers_.begin(), watchers_.end(), w) != watchers_.end()) w(message);
}

// Handles what a form without a system frame has to do itself. A case that returns has dealt with
// the message, while one that breaks out passes it to the base class.
void TRUKForm::FormWndProc(TMessage& message) {
    switch (message.Msg) {
    // A result of 0 leaves the client area as large as the window, so there is no system border or
    // caption.
    case WM_NCCALCSIZE:
        message.Result = 0;
        return;
    case WM_NCHITTEST:
        // The whole window counts as client area, so presses at the edges arrive in MouseDown,
        // which does the sizing.
        message.Result = HTCLIENT;
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased, since the layer supplies the whole picture.
        message.Result = 1;
        return;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        WMPaint(message);
        return;
    case WM_RUKNOTIFY:
        Notify(message.WParam, message.LParam);
        return;
    case WM_RUKAPPACTIVE:
        TVUXForm::WndProc(message);
        if (animation_) animation_->ActivateApp(message.WParam != 0);
        if (!message.WParam && GetToolbarMode() && !placement_->ToolBar()->Fixed()) SetVisible(false);
        return;
    case WM_CONTEXTMENU: {
        // The coordinates are read as signed 16-bit values, because monitors to the left of or
        // above the main one have negative positions.
        const LPARAM lp = message.LParam;
        // The menu key (-1, -1) opens at the client origin.
        const TPoint client =
            lp == LPARAM(-1) || (short(LOWORD(DWORD(lp))) == -1 && short(HIWORD(DWORD(lp))) == -1)
                ? TPoint(0, 0)
                : ScreenToClient(TPoint(short(LOWORD(DWORD(lp))), short(HIWORD(DWORD(lp)))));
        if (CanShowDockFormToolBarPopup(client)) {
            ToolBarPopupMenu()->PopupForm(this, ClientToScreen(client));
            message.Result = 1;
            return;
        }
        break;
    }
    case WM_CLOSE:
        // Closing a form that has a master just hides it. A form without one closes the usual way.
        if (masterForm_) {
            Hide();
            return;
        }
        break;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
        TVUXForm::WndProc(message);
        placement_->DisplayChanged();
        Perform(WM_RUKNOTIFY, rukNotifySettingsChanged, 0);
        return;
    case WM_SIZE: {
        // A window maximized by the system is no longer a toolbar, so the toolbar part has to
        // follow.
        if (message.WParam == SIZE_MAXIMIZED && GetToolbarMode()) placement_->ToolBar()->Deactivate();
        // A hidden window sized says nothing about the state it is to show in.
        const TWindowState state = WindowState();
        const bool hidden = !IsWindowVisible(Handle());
        TVUXForm::WndProc(message);
        if (hidden && message.WParam == SIZE_RESTORED && state != wsNormal) SetWindowState(state);
        Perform(WM_RUKNOTIFY, rukNotifySettingsChanged, 0);
        if (HandleAllocated()) TRUKWindowHelper::CheckMask(Handle(), layer_.get());
        return;
    }
    case WM_SYSCOMMAND:
        WMSysCommand(message);
        return;
    case WM_WINDOWPOSCHANGING:
        WMWindowPosChanging(message);
        TVUXForm::WndProc(message);
        return;
    case WM_WINDOWPOSCHANGED:
        TVUXForm::WndProc(message);
        if (placement_) placement_->PinnedToMaster()->ProcessPositionChanged();
        return;
    case CM_VISIBLECHANGED:
        TVUXForm::WndProc(message);
        if (GetIsDocked()) RecalculateAll();
        if (GetRealVisible()) RefreshLayer(true);
        // A drag can't go on across a change of visibility.
        if (dragger_) dragger_->DragCancel();
        return;
    default:
        break;
    }
    TVUXForm::WndProc(message);
}

// ---- Mouse ----

void TRUKForm::MouseWheelHandler(TMessage& message) {
    TVUXForm::MouseWheelHandler(message);
    // The point is a screen point: the master reads it as it is.
    if (message.Result == 0 && masterForm_) masterForm_->MouseWheelHandler(message);
}

TRUKSizingHitTest TRUKForm::GetSizeHitTest(Integer x, Integer y) {
    if (!placement_->CanResize()) return stNone;
    // For a docked form the host's edges are tested, converted to this form's coordinates, so the
    // host can be resized from a docked form that fills it.
    TRect r = GetMagnetClientRect();
    if (GetIsDocked())
        if (auto* parent = dynamic_cast<TRUKForm*>(GetParentForm(this)); parent && parent != this)
            r = acRectOffsetNegative(acRectOffset(parent->GetMagnetClientRect(), parent->ClientOrigin()),
                                     ClientOrigin());
    const TPoint p(x, y);
    const TRect inner = acRectInflate(r, -sizingHitTestAreaWidth_);
    // Outside the form, or inside past the band, there is nothing to size.
    if (!r.Contains(p) || inner.Contains(p)) return stNone;
    const TRUKFormSizeTypes sizeType = GetSizeType();
    const bool toolbar = GetToolbarMode();
    const TRUKFormToolbarPosition position = placement_->ToolBar()->Zone().Position;
    // Each band is the width's pixels from its edge; a corner reaches further along the edges,
    // since a skin's rounded corner leaves nothing to grab where the two bands meet (its
    // pixels let the clicks through) and only the straight edges resized.
    const Integer corner = std::max<Integer>(3 * sizingHitTestAreaWidth_, 16);
    // With the default band of 5 the corner reach is max(15, 16) = 16. On a form 400 wide, a point
    // in the bottom band at x = 390 is past 384 and so sizes the bottom right corner.
    const bool nearLeft = x < r.Left + corner, nearRight = x >= r.Right - corner;
    const bool nearTop = y < r.Top + corner, nearBottom = y >= r.Bottom - corner;
    const bool left = x < inner.Left, right = x >= inner.Right, top = y < inner.Top,
               bottom = y >= inner.Bottom;
    const bool width = sizeType.Contains(fstWidth), height = sizeType.Contains(fstHeight);
    // A toolbar can be sized just at its inner edge, the one facing away from its screen side.
    if (toolbar) {
        if (width && left && position == tpRight) return stLeft;
        if (width && right && position == tpLeft) return stRight;
        if (height && top && position == tpBottom) return stTop;
        if (height && bottom && position == tpTop) return stBottom;
        return stNone;
    }
    // Corners come before the plain edges, which would otherwise claim the same points. They need
    // both directions to be free.
    if (width && height) {
        if ((bottom && nearRight) || (right && nearBottom)) return stBottomRight;
        if ((bottom && nearLeft) || (left && nearBottom)) return stBottomLeft;
        if ((top && nearRight) || (right && nearTop)) return stTopRight;
        if ((top && nearLeft) || (left && nearTop)) return stTopLeft;
    }
    if (width && left) return stLeft;
    if (width && right) return stRight;
    if (height && bottom) return stBottom;
    if (height && top) return stTop;
    return stNone;
}

TCursor TRUKForm::GetCursor(const TPoint& p) {
    // While a sizing is under way this form offers no cursor of its own.
    if (SizeHelper()->Form()) return crDefault;
    return rukSizingCursor(GetSizeHitTest(p.X, p.Y));
}

bool TRUKForm::CanShowDockFormToolBarPopup(const TPoint& clientPoint) {
    // The popup needs a toolbar position to offer and a spot with no control beneath it, on a form
    // that isn't docked.
    return !placement_->GetSupportedToolbarPositions(true).Empty() &&
           !ControlAtPos(clientPoint, false, true) && !GetIsDocked();
}

void TRUKForm::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXForm::MouseDown(button, shift, x, y);
    if (button != mbLeft || shift.Contains(ssAlt) || shift.Contains(ssCtrl) || shift.Contains(ssDouble))
        return;
    StopFormDrag();
    const TRUKSizingHitTest hit = GetSizeHitTest(x, y);
    // Sizing at the edges takes precedence over dragging from the body.
    if (hit != stNone) {
        SizeHelper()->SizingBegin(this, hit);
    } else if (GetMagnetClientRect().Contains(TPoint(x, y)) && placement_->CanMove()) {
        // Must run before dragger_ is set, because Store does nothing while a drag is on.
        placement_->Store();
        std::unique_ptr<TRUKFormCustomDragger> dragger;
        if (StartFormDrag(x, y, dragger)) dragger_ = std::move(dragger);
    }
}

void TRUKForm::MouseMove(TShiftState shift, Integer x, Integer y) {
    if (dragger_) {
        // A move without the left button means the release was missed, so the drag is cancelled.
        if (shift.Contains(ssLeft))
            dragger_->DragMoving();
        else
            dragger_->DragCancel();
    } else if (SizeHelper()->Form() == this) {
        SizeHelper()->Sizing();
    } else {
        TVUXForm::MouseMove(shift, x, y);
    }
}

void TRUKForm::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // The drag and the sizing end before the base class sees the release, so its handlers find the
    // form at rest.
    StopFormDrag();
    SizeHelper()->SizingFinish(this);
    TVUXForm::MouseUp(button, shift, x, y);
}

void TRUKForm::AnimationHover() {
    // The topmost master's animation does the fading, as its opacity spreads down to the child
    // forms.
    TRUKForm* root = this;
    while (root->MasterForm())
        root = root->MasterForm();
    if (root->Animation()) root->Animation()->Hover();
}

void TRUKForm::DoMouseEnter() {
    TVUXForm::DoMouseEnter();
    AnimationHover();
}

void TRUKForm::DoMouseLeave() {
    // The mouse tracker tells the animation when the pointer has left the form and its children.
    TVUXForm::DoMouseLeave();
}

bool TRUKForm::StartFormDrag(Integer x, Integer y, std::unique_ptr<TRUKFormCustomDragger>& dragger) {
    dragger.reset();
    if (placement_->PinnedToMaster()->GetActive()) return false;
    if (GetIsDocked()) {
        auto* host = dynamic_cast<TRUKForm*>(GetParentForm(this));
        // A docked form can't be pulled out while its host is a toolbar, maximized or minimized.
        if (host && host != this && host->Placement()->GetState() != afwsNormal) return false;
        dragger = std::make_unique<TRUKFormDraggerDocked>(this);
    } else {
        dragger = std::make_unique<TRUKFormDragger>(this);
    }
    dragger->DragStart(x, y);
    return true;
}

void TRUKForm::StopFormDrag() {
    // The dragger ends the drag as it goes; it may move the form, which asks for dragger_.
    std::unique_ptr<TRUKFormCustomDragger> dragger = std::move(dragger_);
    // By now dragger_ is empty, so Store and SetBounds no longer treat the form as being dragged.
    if (dragger) dragger->Finish();
}

void TRUKForm::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    placement_->ConfigLoad(ini, section);
}

void TRUKForm::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    placement_->ConfigSave(ini, section);
}
