/*
 * Ties a place in a layout to one skin form and passes size limits, drawing, hit tests, interfaces
 * and binding services between the two. Attaching a form subscribes the site to the form's
 * destruction and window messages, and releasing it ends both. Those events lead to one visibility
 * decision, while a change of the site's bounds is handed on to the docked form. The form is held
 * by a plain pointer, so the code has to let go of it before it dies and avoid calling into it
 * while it is being destroyed.
 */
#include "shared/skins/forms/RUK.Scene.DockSite.h"

#include "platform/rtl/ClassRegistry.h"
#include "shared/skins/forms/RUK.Scene.h"

// ---- Dock site

ZOLV_PUBLISHED(TRUKLayoutDockSite, rtl::Prop(u"ControlName", &TRUKLayoutDockSite::ControlName,
                                             &TRUKLayoutDockSite::SetControlName))

TRUKLayoutDockSite::TRUKLayoutDockSite(TComponent* owner)
    : TRUKLayoutItem(owner), provider_(std::make_unique<TRUKBindingProvider>(this)) {
    // VisibleChanged reports changes under this same pin name, so the two strings must stay equal.
    provider_->RegisterService(u"Visibility", this);
    SetVisibleField(false);
}

TRUKLayoutDockSite::~TRUKLayoutDockSite() {
    // Set before anything else, because undocking can send messages back here; FormMessage and
    // SynchronizeVisibility then return at once.
    siteDestroying_ = true;
    // A form left docked would go with the scene window that holds it.
    if (form_ && !form_->IsDestroying() && GetControlDocked()) form_->UndockFromMasterDockSite();
    // The form may outlive the site, so it must drop its message watcher and free notification,
    // which would otherwise point to a dead object.
    ReleaseControl(false);
    provider_.reset();
}

// The site and its base class answer first, so an interface that the form supports too still comes
// from the site.
void* TRUKLayoutDockSite::GetInterfaceEntry(const TGUID& iid) {
    if (void* p = ::rtl::detail::FindInterface<TRUKLayoutDockSite, IRUKBindingProvider,
                                               IRUKBindingServiceDataBoolean, IRUKDockSite>(this, iid))
        return p;
    if (void* p = TRUKLayoutItem::GetInterfaceEntry(iid)) return p;
    void* p = nullptr;
    // Components count no references: the pointer stays the form's own.
    if (form_ && !form_->IsDestroying() && form_->GetInterface(iid, &p)) return p;
    return nullptr;
}

UnicodeString TRUKLayoutDockSite::ControlName() const {
    return form_ ? form_->Name() : UnicodeString();
}

void TRUKLayoutDockSite::SetControlName(const UnicodeString& value) {
    SetControl(value.empty() ? nullptr : rukForms().Find(value));
}

TWinControl* TRUKLayoutDockSite::HostControl() const {
    TRUKLayout* root = const_cast<TRUKLayoutDockSite*>(this)->GetRoot();
    return root ? dynamic_cast<TWinControl*>(root->Host()) : nullptr;
}

TRUKLayout* TRUKLayoutDockSite::ControlLayout() const {
    auto* scene = dynamic_cast<TRUKScene*>(form_);
    return scene && !scene->IsDestroying() ? scene->Layout() : nullptr;
}

// Attached is not the same as docked: a form set through SetControl may still float, and it counts
// as docked only while its parent is the window that shows this layout.
bool TRUKLayoutDockSite::GetControlDocked() const {
    TWinControl* host = HostControl();
    return form_ && host && form_->Parent() == host;
}

void TRUKLayoutDockSite::ReleaseControl(bool fromNotification) {
    // Both pointers are cleared before the form is called, so whatever those calls set off already
    // finds the site empty.
    TRUKForm* old = std::exchange(form_, nullptr);
    sceneItem_ = nullptr;
    if (!old || fromNotification) return;
    old->RemoveFreeNotification(this);
    old->RemoveMessageWatcher(this);
}

void TRUKLayoutDockSite::SetControl(TRUKForm* form) {
    if (form == form_) return;
    if (form_) {
        // Undocking has to come before the release, since GetControlDocked reads form_.
        if (!form_->IsDestroying() && GetControlDocked()) form_->UndockFromMasterDockSite();
        ReleaseControl(false);
    }
    // A form already being destroyed is not taken, which leaves the site empty and, after the call
    // below, hidden.
    if (form && !form->IsDestroying()) {
        form_ = form;
        form->FreeNotification(this);
        ComPtr<IRUKSceneItem> item;
        // The raw pointer outlives the ComPtr because the form itself carries the interface. It is
        // valid just as long as form_ and is cleared together with it.
        if (Supports(form, item)) sceneItem_ = item.Get();
        form->AddMessageWatcher(TWndMethodEvent(this, &TRUKLayoutDockSite::FormMessage));
    }
    SynchronizeVisibility();
}

void TRUKLayoutDockSite::FormMessage(TMessage& message) {
    // Handled ahead of the general check below, which would drop the message if the form were
    // already marked as being destroyed.
    if (message.Msg == WM_RUKFORMGOING && form_ && !siteDestroying_ && !ItemDestroying()) {
        // The form goes, still whole: let go of it and close the site now.
        ReleaseControl(false);
        SynchronizeVisibility();
        return;
    }
    if (!form_ || form_->IsDestroying() || siteDestroying_ || ItemDestroying()) return;
    switch (message.Msg) {
    case WM_CREATE:
    case WM_RUKNOTIFY:
    case CM_VISIBLECHANGED:
        SynchronizeVisibility();
        break;
    case WM_RUKLAYOUTCHANGED:
        // The size limits of the site come from the form, so a change in the form's layout can
        // require the surrounding layout to be worked out anew.
        Changed({lcSize, lcStruct});
        break;
    default:
        break;
    }
}

void TRUKLayoutDockSite::Notification(TComponent* component, TOperation operation) {
    TRUKLayoutItem::Notification(component, operation);
    if (operation != opRemove || !form_ || component != form_) return;
    // The form is in its last destructor: nothing of it but its identity is left to touch.
    ReleaseControl(true);
    SynchronizeVisibility();
}

void TRUKLayoutDockSite::SetDockSiteHighlighted(bool value) {
    if (value == highlighted_) return;
    highlighted_ = value;
    SynchronizeVisibility();
}

void TRUKLayoutDockSite::SynchronizeVisibility() {
    if (siteDestroying_ || ItemDestroying()) return;
    // Without a form the site stays hidden even when highlighted. A floating form shows the site
    // only during a hover, and a docked form that is itself hidden keeps the site hidden.
    SetVisible(form_ && (highlighted_ || (GetControlDocked() && form_->GetVisible())));
}

void TRUKLayoutDockSite::Dock(TRUKForm* form) {
    TWinControl* host = HostControl();
    if (!form || !host) return;
    // Attached before docking, so the messages that docking causes already reach FormMessage. A
    // form held before is undocked on the way.
    if (form != form_) SetControl(form);
    host->SetDockSite(true);
    form->ManualDock(host, nullptr, alNone);
    Changed({lcStruct});
    SynchronizeVisibility();
}

TSize TRUKLayoutDockSite::GetSizeMinimal() {
    TRUKConstraints c;
    // With no usable form the limits are those a new TRUKConstraints starts with.
    if (sceneItem_ && form_ && !form_->IsDestroying()) sceneItem_->ItemGetConstraints(c);
    return TSize(c.MinWidth, c.MinHeight);
}

TSize TRUKLayoutDockSite::GetSizeMaximal() {
    TRUKConstraints c;
    if (sceneItem_ && form_ && !form_->IsDestroying()) sceneItem_->ItemGetConstraints(c);
    return TSize(c.MaxWidth, c.MaxHeight);
}

void TRUKLayoutDockSite::StoreSize() {
    if (form_)
        SetStoredSize(TSize(form_->Width(), form_->Height()));
    else
        TRUKLayoutItem::StoreSize();
}

void TRUKLayoutDockSite::BoundsChanged() {
    TRUKLayoutItem::BoundsChanged();
    // An empty rectangle is not passed on, so a collapsed site leaves the form at its last size.
    if (Visible() && GetControlDocked() && !BoundsRect().IsEmpty()) form_->SetBoundsRect(BoundsRect());
}

void TRUKLayoutDockSite::DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) {
    if (pass == dpContent && form_ && sceneItem_ && !highlighted_) DrawSceneItem(canvas, form_, sceneItem_);
    TRUKLayoutItem::DoDraw(canvas, pass);
}

bool TRUKLayoutDockSite::HitTestProcessChildren(TRUKHitTestInfo& info) {
    // A hit on a control inside the site wins; otherwise the site itself is the answer unless the
    // form's layout offers something better.
    if (TRUKLayoutItem::HitTestProcessChildren(info) && info.HitObjectAsControl()) return true;
    info.HitObject = this;
    TRUKLayout* layout = ControlLayout();
    if (!layout) return true;
    TRUKHitTestInfo inner = info;
    // The form's layout counts from its own corner: with the site at 100,50 a point at 130,70
    // becomes 30,20.
    inner.HitPoint = TPoint(info.HitPoint.X - BoundsRect().Left, info.HitPoint.Y - BoundsRect().Top);
    inner.HitObject = nullptr;
    const bool hit = layout->HitTest(inner);
    if (inner.HitObject) info.HitObject = inner.HitObject;
    return hit;
}

bool TRUKLayoutDockSite::IsChild(TRUKLayoutCustomItem* item, bool recursive) {
    if (TRUKLayoutItem::IsChild(item, recursive)) return true;
    TRUKLayout* layout = ControlLayout();
    // The form's layout is searched to full depth even when the caller did not ask for recursion.
    return layout && item && (item == layout || layout->IsChild(item, true));
}

void TRUKLayoutDockSite::VisibleChanged() {
    TRUKLayoutItem::VisibleChanged();
    if (provider_) provider_->NotifyPinChanged(u"Visibility");
}

bool TRUKLayoutDockSite::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    if (provider_->GetService(pin, iid, obj)) return true;
    ComPtr<IRUKBindingProvider> formProvider;
    return form_ && !form_->IsDestroying() && Supports(form_, formProvider) &&
           formProvider->GetService(pin, iid, obj);
}

// Lists the site's own pins alone. Pins of the form can still be reached through GetService, which
// asks the form when the site has no match.
void TRUKLayoutDockSite::GetPins(std::vector<UnicodeString>& list) {
    provider_->GetPins(list);
}

void TRUKLayoutDockSite::ListenerAdd(IRUKBindingClient* client) {
    provider_->ListenerAdd(client);
}

void TRUKLayoutDockSite::ListenerRemove(IRUKBindingClient* client) {
    provider_->ListenerRemove(client);
}

TRUKLayout* TRUKLayoutDockSite::DockSiteDockedLayout() {
    auto* scene = dynamic_cast<TRUKScene*>(form_);
    return scene && GetControlDocked() ? scene->Layout() : nullptr;
}

TRect TRUKLayoutDockSite::DockSiteGetBounds() {
    TRect r = BoundsRect();
    if (HWND wnd = GetContainer()) {
        // Both corners go to screen coordinates, because the result serves as the drag outline.
        // Without a window the layout coordinates are returned unchanged.
        POINT pts[2] = {{r.Left, r.Top}, {r.Right, r.Bottom}};
        for (POINT& pt : pts)
            ::ClientToScreen(wnd, &pt);
        r = TRect(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
    }
    return r;
}

ZOLV_REGISTER_CLASS(TRUKLayoutDockSite)
