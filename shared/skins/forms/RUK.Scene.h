#pragma once
// The skin form that shows a layout.
//
// TRUKScene is a TRUKForm owning the root layout of its skinned controls (TRUKSceneLayout). It is
// the layout's host: the layout invalidates into the form's layer, and the form paints the layout
// (backgrounds from a cache, then content) into that layer. The layout's constraints become the
// form's size constraints; a change of the layout posts the form a relayout (notify code 2).
// The scene has bindings of its own (pin "Visibility" sets the wanted visibility) and a binding
// provider whose services act on the window: "Maximize", "StayOnTop", "Pin", "Visible", "Docked".
//
// Input: the window hands every message first to its scene controller (TRUKSceneInput), which
// routes mouse, keyboard and drop traffic to the controls; what the controller does not take goes
// to the form. The controller comes from rukSceneHooks().CreateController; with none set the
// scene has no controller and the form handles everything itself.
//
// The runtime manager is not part of this unit: the skin identifier (layout section names) and
// the list of scene layouts are the hooks below.
//
// Threading: main thread only.

#include "shared/skins/base/RUK.SceneFinder.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/forms/RUK.Scene.Forms.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <functional>
#include <memory>
#include <vector>

class TRUKScene;
class TRUKSceneLayout;

// The per-scene input router's face towards its scene. The scene owns it and calls it from its
// window procedure, its shortcut check, StartDrag and its gesture options.
class TRUKSceneInput {
public:
    virtual ~TRUKSceneInput() = default;
    // True when the message was taken (mouse, keyboard, focus, drop, hint traffic); the form
    // then does not see it.
    virtual bool ProcessMessage(TMessage& message) = 0;
    // True when a control of the scene previews the key, so it is no shortcut of the form.
    virtual bool KeyPreview(TWMKey& message) {
        (void)message;
        return false;
    }
    // A window drag is starting: the controller lets go of its capture and hover control.
    virtual void ReleaseMouse() {}
    // The touch gestures the scene's controls want; 0 for none.
    virtual Integer GestureOptions() { return 0; }
};

// The skin engine's scene controller (RUK.Scene.Controller) as a scene's input router: what
// the hooks make unless told otherwise.
std::unique_ptr<TRUKSceneInput> rukCreateSceneController(TRUKScene* scene, TRUKSceneLayout* layout);

struct TRUKSceneHooks {
    // Makes the scene's controller once the layout exists (nil: no controller; by default
    // rukCreateSceneController).
    std::function<std::unique_ptr<TRUKSceneInput>(TRUKScene* scene, TRUKSceneLayout* layout)>
        CreateController;
    // The loaded skin's identifier (the runtime manager's GetSkinID).
    std::function<UnicodeString()> SkinID;
};
TRUKSceneHooks& rukSceneHooks();
// Every scene layout alive, in creation order (the runtime manager's layout list).
std::vector<TRUKSceneLayout*>& rukSceneLayouts();

// Posted to the scene when its layout changed (a dock site hosting it relayouts on it).
constexpr UINT WM_RUKLAYOUTCHANGED = 0x1402;
// The scene's own: paint what was invalidated into the layer.
constexpr UINT WM_RUKSCENEUPDATE = 0x1403;

// ---- Bindings and services ----

class TRUKSceneBindings : public TRUKBindings {
    ZOLV_CLASS(TRUKSceneBindings, TRUKBindings)
public:
    explicit TRUKSceneBindings(TRUKScene* scene);
    void PopulatePins(std::vector<UnicodeString>& pins) override;
    void PinChanged(const UnicodeString& pin) override;

private:
    TRUKScene* scene_;
};

class TRUKSceneBindingCustomService : public TVUXUnknownObject,
                                      public IRUKBindingServiceHint,
                                      public IRUKBindingServiceDataBoolean,
                                      public IRUKBindingServiceActionAccessibility,
                                      public IRUKBindingServiceAction {
    ZOLV_CLASS(TRUKSceneBindingCustomService, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingServiceHint, IRUKBindingServiceDataBoolean,
                    IRUKBindingServiceActionAccessibility, IRUKBindingServiceAction)
public:
    explicit TRUKSceneBindingCustomService(TRUKScene* scene) : scene_(scene) {}
    TRUKScene* Scene() const { return scene_; }

    bool Execute() override { return false; }
    bool IsAccessible() override { return true; }
    UnicodeString GetHint() override;
    virtual UnicodeString GetHintTemplate();
    bool DataGetAsBoolean() override { return false; }
    UnicodeString GetPin() const;

protected:
    TRUKScene* scene_;
};

class TRUKSceneBindingMaximizeService : public TRUKSceneBindingCustomService {
    ZOLV_CLASS(TRUKSceneBindingMaximizeService, TRUKSceneBindingCustomService)
public:
    using TRUKSceneBindingCustomService::TRUKSceneBindingCustomService;
    bool Execute() override;
    bool IsAccessible() override;
    UnicodeString GetHint() override;
    bool DataGetAsBoolean() override;
};

class TRUKSceneBindingStayOnTopService : public TRUKSceneBindingCustomService {
    ZOLV_CLASS(TRUKSceneBindingStayOnTopService, TRUKSceneBindingCustomService)
public:
    using TRUKSceneBindingCustomService::TRUKSceneBindingCustomService;
    bool Execute() override;
    UnicodeString GetHint() override;
    bool DataGetAsBoolean() override;
};

class TRUKSceneBindingToolBarPinService : public TRUKSceneBindingStayOnTopService {
    ZOLV_CLASS(TRUKSceneBindingToolBarPinService, TRUKSceneBindingStayOnTopService)
public:
    using TRUKSceneBindingStayOnTopService::TRUKSceneBindingStayOnTopService;
    bool Execute() override;
    bool IsAccessible() override;
    bool DataGetAsBoolean() override;
};

class TRUKSceneBindingVisibilityService : public TRUKSceneBindingCustomService {
    ZOLV_CLASS(TRUKSceneBindingVisibilityService, TRUKSceneBindingCustomService)
public:
    using TRUKSceneBindingCustomService::TRUKSceneBindingCustomService;
    bool Execute() override;
    UnicodeString GetHint() override;
    bool DataGetAsBoolean() override;
};

class TRUKSceneBindingDockedService : public TVUXUnknownObject, public IRUKBindingServiceDataBoolean {
    ZOLV_CLASS(TRUKSceneBindingDockedService, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingServiceDataBoolean)
public:
    explicit TRUKSceneBindingDockedService(TRUKScene* scene) : scene_(scene) {}
    bool DataGetAsBoolean() override;

private:
    TRUKScene* scene_;
};

// ---- Placement ----

// The form's placement with the skin's form of pinning to the master: "value" 0-3 is the port
// (left, top, right, bottom), "margins" the ports' extension.
class TRUKScenePlacement : public TRUKFormPlacement, public IRUKSchemaComplexProperty {
    ZOLV_CLASS(TRUKScenePlacement, TRUKFormPlacement)
    ZOLV_INTERFACES(TRUKFormPlacement, IRUKSchemaComplexProperty)
public:
    using TRUKFormPlacement::TRUKFormPlacement;
    bool IsStored() override;
    void Load(TVUXXMLNode* node, TRUKSchema* schema) override;
    void Save(TVUXXMLNode* node, TRUKSchema* schema) override;
};

// ---- Layout ----

// The scene's root layout: its backgrounds are drawn once into a cache until something changes.
class TRUKSceneLayout : public TRUKLayout {
    ZOLV_CLASS(TRUKSceneLayout, TRUKLayout)
public:
    explicit TRUKSceneLayout(TRUKScene* scene);
    ~TRUKSceneLayout() override;

    TRUKScene* Scene() const { return scene_; }
    TVUXCacheLayer* Cache() const { return cache_.get(); }
    void Changed(TRUKLayoutChanges changes) override;
    void DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) override;

private:
    TRUKScene* scene_;
    std::unique_ptr<TVUXCacheLayer> cache_;
};

// ---- The scene ----

// Answers IRUKSchemaNotify, IRUKBindingProvider (by its provider), IRUKSceneDragHelper,
// IRUKSceneItem, IRUKScene and IRUKForm.
class TRUKScene : public TRUKForm, public TRUKLayoutHost {
    ZOLV_CLASS(TRUKScene, TRUKForm)
public:
    explicit TRUKScene(TComponent* owner);
    ~TRUKScene() override;
    void BeforeDestruction() override;

    TRUKSceneBindings* Bindings() const { return bindings_; }
    TRUKBindingProvider* Provider() const { return provider_.get(); }
    TRUKSceneLayout* Layout() const { return layout_.get(); }
    TRUKSceneLayout* GetLayout() const { return layout_.get(); }
    TRUKSceneInput* Controller() const { return controller_.get(); }
    TRUKScenePlacement* ScenePlacement() const;
    // The placement's INI section name of the layout: "<skin>.<section>.Layout".
    UnicodeString GetLayoutSectionName(const UnicodeString& section);

    void NotifyBindingClients(const UnicodeString& pin);
    void NotifyBindingClientsWindowStateChanged();
    void UpdateConstraints();
    virtual void UpdateSizingType();
    void UpdateLayoutBounds();
    bool GetDockSite(TRUKForm* form, IRUKDockSite*& site) override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
    bool IsShortCut(TWMKey& message) override;
    void SetFocus() override;
    void WndProc(TMessage& message) override;

    // IRUKBindingProvider (answered by the provider).
    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj);
    void GetPins(std::vector<UnicodeString>& list);
    void ListenerAdd(IRUKBindingClient* client);
    void ListenerRemove(IRUKBindingClient* client);
    // IRUKSchemaNotify.
    void BeforeReading();
    // IRUKSceneDragHelper.
    void StartDrag(const TPoint& screenPoint);
    // IRUKSceneItem.
    void ItemDraw(HDC canvas);
    void ItemGetConstraints(TRUKConstraints& constraints);
    // IRUKScene (a docked form's invalidation, in this scene's client coordinates).
    void InvalidateRect(const TRect& r, bool updateNow) { LayoutInvalidate(r, updateNow); }

    // TRUKLayoutHost.
    HWND LayoutWindow() override { return HandleAllocated() ? Handle() : nullptr; }
    bool LayoutInvalidate(const TRect& r, bool immediately) override;
    bool LayoutCanSizeStoreRestore() override { return WindowState() == wsNormal; }
    Integer LayoutSkinVersion() override { return Integer(rukFormsHooks().SkinVersion); }
    UnicodeString LayoutDocumentName() override { return Name(); }
    TComponent* LayoutControlOwner() override { return this; }
    TRUKControl* LayoutFindControlSingleton(const UnicodeString& name) override;
    void LayoutUpdating(bool begin) override;

    // The published Bindings (a TRUKBindings for the schema).
    TRUKBindings* PublishedBindings() const { return bindings_; }
    TRUKFormPlacement* PublishedPlacement() const { return Placement(); }
    bool InitialVisibleProp() const { return InitialVisible(); }
    void SetInitialVisibleProp(bool value) { SetInitialVisible(value); }
    TRect MagnetRectOffsetsProp() const { return MagnetRectOffsets(); }
    void SetMagnetRectOffsetsProp(TRect value) { SetMagnetRectOffsets(value); }
    Integer SizingHitTestAreaWidthProp() const { return SizingHitTestAreaWidth(); }
    void SetSizingHitTestAreaWidthProp(Integer value) { SetSizingHitTestAreaWidth(value); }
    Integer ConstraintsUpdating() const { return constraintsUpdate_; }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
    virtual void InitializeBinding();
    TRUKFormPlacement* CreatePlacement() override;
    void AfterFormCreate() override;
    void StateChanged() override;
    void VisibleChanged() override;
    void StayOnTopChanged() override;
    void PaintWindow(HDC dc) override;
    void CreateWnd() override;
    void AdjustSize() override;
    void Notify(WPARAM code, LPARAM param) override;

private:
    // The scene's interfaces are a member: an IUnknown base would need a Release() that hides
    // the form's Release.
    class Face final : public IRUKSchemaNotify,
                       public IRUKBindingProvider,
                       public IRUKSceneDragHelper,
                       public IRUKSceneItem,
                       public IRUKScene,
                       public IRUKForm {
    public:
        explicit Face(TRUKScene* scene) : scene_(scene) {}
        HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
            return scene_->QueryInterface(iid, obj);
        }
        Integer AddRef() noexcept override { return -1; }
        Integer Release() noexcept override { return -1; }
        void BeforeReading() override { scene_->BeforeReading(); }
        bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override {
            return scene_->GetService(pin, iid, obj);
        }
        void GetPins(std::vector<UnicodeString>& list) override { scene_->GetPins(list); }
        void ListenerAdd(IRUKBindingClient* client) override { scene_->ListenerAdd(client); }
        void ListenerRemove(IRUKBindingClient* client) override { scene_->ListenerRemove(client); }
        void StartDrag(const TPoint& screenPoint) override { scene_->StartDrag(screenPoint); }
        void ItemDraw(HDC canvas) override { scene_->ItemDraw(canvas); }
        void ItemGetConstraints(TRUKConstraints& constraints) override {
            scene_->ItemGetConstraints(constraints);
        }
        void InvalidateRect(const TRect& r, bool updateNow) override { scene_->InvalidateRect(r, updateNow); }

    private:
        TRUKScene* scene_;
    };

    void LayoutChanged(TObject* sender);
    Face face_{this};

    TRUKSceneBindings* bindings_ = nullptr; // owned; freed with rtl::Free
    std::unique_ptr<TRUKBindingProvider> provider_;
    std::unique_ptr<TRUKSceneLayout> layout_;
    std::unique_ptr<TRUKSceneInput> controller_;
    Integer constraintsUpdate_ = 0;
    bool sceneDestroying_ = false;
    bool updatePosted_ = false;
};
