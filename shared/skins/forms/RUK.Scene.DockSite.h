#pragma once
// The dock site: a layout item of a scene that docks another skin form.
//
// Threading: main thread only.

#include "shared/skins/forms/RUK.Scene.Forms.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <memory>

// The place in a layout where another skin form is docked and drawn. The site names its form
// (ControlName, a form of rukForms()); docked, the form is a child window of the scene that shows
// the site and takes the site's bounds, its size limits become the site's and, in layered
// drawing, the site paints it. The site watches the form's window messages (visibility, notify
// messages, the form's layout changing) and stays hidden unless the form is docked and
// wanted visible, or a dragged form hovers the site (highlighted).
class TRUKLayoutDockSite : public TRUKLayoutItem,
                           public IRUKBindingProvider,
                           public IRUKBindingServiceDataBoolean,
                           public IRUKDockSite {
    ZOLV_CLASS(TRUKLayoutDockSite, TRUKLayoutItem)
public:
    explicit TRUKLayoutDockSite(TComponent* owner);
    ~TRUKLayoutDockSite() override;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return TRUKLayoutItem::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return TRUKLayoutItem::AddRef(); }
    Integer Release() noexcept override { return TRUKLayoutItem::Release(); }

    // The docked form's name; empty without one.
    UnicodeString ControlName() const;
    // The form of that name among the skin forms, or none.
    void SetControlName(const UnicodeString& value);
    TRUKForm* Control() const { return form_; }
    void SetControl(TRUKForm* form);
    // The form is docked in the scene that shows this site.
    bool GetControlDocked() const;
    bool Highlighted() const { return highlighted_; }
    void SetDockSiteHighlighted(bool value);
    // Visible with a form that is highlighted, or docked and wanting to be seen.
    void SynchronizeVisibility();

    TSize GetSizeMinimal() override;
    TSize GetSizeMaximal() override;
    void StoreSize() override;
    void BoundsChanged() override;
    void DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) override;
    bool HitTestProcessChildren(TRUKHitTestInfo& info) override;
    bool IsChild(TRUKLayoutCustomItem* item, bool recursive) override;
    void VisibleChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

    // Its own "Visibility", then the docked form's services.
    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;
    bool DataGetAsBoolean() override { return Visible(); }

    void Dock(TRUKForm* form) override;
    TRect DockSiteGetBounds() override;
    void DockSiteHover() override { SetDockSiteHighlighted(true); }
    void DockSiteLeave() override { SetDockSiteHighlighted(false); }
    TRUKLayout* DockSiteDockedLayout() override;

protected:
    // Its own interfaces first, then the docked form's.
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    // The scene window control that shows this site's layout.
    TWinControl* HostControl() const;
    // The docked form's root layout, when it has one.
    TRUKLayout* ControlLayout() const;
    // The form's window messages, after the form handled them.
    void FormMessage(TMessage& message);
    // Lets go of the form; from its free notification nothing of the form is touched.
    void ReleaseControl(bool fromNotification);

    bool highlighted_ = false;
    bool siteDestroying_ = false;
    TRUKForm* form_ = nullptr;
    IRUKSceneItem* sceneItem_ = nullptr; // the form's own interface, not counted
    std::unique_ptr<TRUKBindingProvider> provider_;
};
