/*
 * Implements the scene: a form whose contents, size limits and mouse input come from a layout, and
 * whose state is offered to binding clients as named services. AfterFormCreate builds the parts in
 * order (bindings and provider, layout, then the input controller that takes the layout), and most
 * methods tolerate a part that isn't there yet. A layout change recomputes the constraints at once
 * and posts messages, after which Notify resizes and repaints. Window messages pass the designer,
 * then the controller, then the base form, and either of the first two can consume them. The hooks
 * and the layout list are process-wide and unlocked.
 */
#include "shared/skins/forms/RUK.Scene.h"

#include "platform/rtl/ClassRegistry.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/skins/binding/RUK.Localizations.h"
#include "shared/skins/forms/RUK.Scene.DockSite.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"

#include <algorithm>
#include <utility>

namespace {

// The scene's input goes to the skin engine's scene controller unless the hooks name another.
class TRUKSceneControllerInput final : public TRUKSceneInput {
public:
    TRUKSceneControllerInput(TRUKScene* scene, TRUKSceneLayout* layout) : controller_(scene, layout) {}
    bool ProcessMessage(TMessage& message) override { return controller_.ProcessMessage(message); }
    // The key record is packed back into a plain message, character code in WParam and key data in
    // LParam, because the preview is asked of the global controller, not of this scene's
    // controller_.
    bool KeyPreview(TWMKey& key) override {
        TMessage message{};
        message.Msg = key.Msg;
        message.WParam = key.CharCode;
        message.LParam = key.KeyData;
        return RUKController()->KeyPreview(message);
    }
    // Capture and hover are both dropped, so that no control of the layout still counts as pressed
    // or hovered when StartDrag hands the mouse to the form itself.
    void ReleaseMouse() override {
        controller_.SetMouseCapture(nullptr);
        controller_.SetHoverControl(nullptr);
    }

private:
    TRUKSceneController controller_;
};

TRUKSceneHooks MakeSceneHooks() {
    TRUKSceneHooks hooks;
    hooks.CreateController = &rukCreateSceneController;
    return hooks;
}

} // namespace

std::unique_ptr<TRUKSceneInput> rukCreateSceneController(TRUKScene* scene, TRUKSceneLayout* layout) {
    return std::make_unique<TRUKSceneControllerInput>(scene, layout);
}

// Built on the first call, so it can be used from other static initializers. The reference is
// writable: a CreateController put in later affects scenes whose AfterFormCreate has yet to run,
// and existing scenes keep the controller they have.
TRUKSceneHooks& rukSceneHooks() {
    static TRUKSceneHooks hooks = MakeSceneHooks();
    return hooks;
}

// The list doesn't own its layouts: they enter in their constructor and leave in their destructor.
// A loop over it must not create or destroy a layout, as that invalidates its iterators.
std::vector<TRUKSceneLayout*>& rukSceneLayouts() {
    static std::vector<TRUKSceneLayout*> layouts;
    return layouts;
}

// ---- Bindings ----

ZOLV_CLASS_IMPL(TRUKSceneBindings)

TRUKSceneBindings::TRUKSceneBindings(TRUKScene* scene) : TRUKBindings(scene), scene_(scene) {}

void TRUKSceneBindings::PopulatePins(std::vector<UnicodeString>& pins) {
    pins.push_back(u"Visibility");
}

// When no boolean can be read from the binding, the visibility stays as it is. While designing, a
// bound false still shows the scene, since hiding it would take it away from the person editing
// it.
void TRUKSceneBindings::PinChanged(const UnicodeString& pin) {
    if (!vuxCompareTokens(pin, u"Visibility")) return;
    bool visible = true;
    if (DataGetAsBoolean(u"Visibility", visible)) scene_->SetVisible(visible || scene_->GetIsDesigning());
}

// ---- Services ----

ZOLV_CLASS_IMPL(TRUKSceneBindingCustomService)

UnicodeString TRUKSceneBindingCustomService::GetPin() const {
    // A service doesn't know its own pin; the provider finds it by the service's address. The
    // lookup takes a non-const pointer, hence the cast. Without a provider the pin is empty.
    return scene_->Provider()
               ? scene_->Provider()->PinByService(const_cast<TRUKSceneBindingCustomService*>(this))
               : UnicodeString();
}

UnicodeString TRUKSceneBindingCustomService::GetHintTemplate() {
    return LangGetActionHint(u"Form", GetPin());
}

// Fills the scene's name into the pin's text, taking the component name when the language file has
// no text for it. With the template "Hide %s" and the name "Main", the marker is found at 5, two
// characters are replaced and "Hide Main" results. A template without the marker is returned
// unchanged.
UnicodeString TRUKSceneBindingCustomService::GetHint() {
    UnicodeString hint = GetHintTemplate();
    const std::size_t at = hint.find(u"%s");
    if (at == UnicodeString::npos) return hint;
    UnicodeString name = LangGetActionHint(scene_->Name());
    if (name.empty()) name = scene_->Name();
    // The template is the language file's: only its first "%s" is filled, the rest stays text.
    return hint.replace(at, 2, name);
}

ZOLV_CLASS_IMPL(TRUKSceneBindingMaximizeService)

bool TRUKSceneBindingMaximizeService::Execute() {
    scene_->Placement()->ToggleMaximize();
    return true;
}

bool TRUKSceneBindingMaximizeService::IsAccessible() {
    return scene_->Placement()->CanBeMaximized();
}

// The language text holds two parts: part 1 is taken while the scene is maximized, part 0
// otherwise.
UnicodeString TRUKSceneBindingMaximizeService::GetHint() {
    return LangExtractPart(TRUKSceneBindingCustomService::GetHint(), DataGetAsBoolean() ? 1 : 0);
}

bool TRUKSceneBindingMaximizeService::DataGetAsBoolean() {
    return scene_->Placement()->GetState() == afwsMaximized;
}

ZOLV_CLASS_IMPL(TRUKSceneBindingStayOnTopService)

bool TRUKSceneBindingStayOnTopService::Execute() {
    scene_->SetStayOnTop(!scene_->StayOnTop());
    return true;
}

// Unlike the maximize and visibility hints, this one has a single text, to which the on or off
// wording is appended.
UnicodeString TRUKSceneBindingStayOnTopService::GetHint() {
    return TRUKSceneBindingCustomService::GetHint() + LangGetSwitchState(DataGetAsBoolean());
}

bool TRUKSceneBindingStayOnTopService::DataGetAsBoolean() {
    return scene_->StayOnTop();
}

ZOLV_CLASS_IMPL(TRUKSceneBindingToolBarPinService)

bool TRUKSceneBindingToolBarPinService::Execute() {
    scene_->Placement()->ToggleToolbarFixed();
    return true;
}

bool TRUKSceneBindingToolBarPinService::IsAccessible() {
    return scene_->Placement()->GetState() == afwsToolbar;
}

bool TRUKSceneBindingToolBarPinService::DataGetAsBoolean() {
    return scene_->Placement()->ToolBar()->Fixed();
}

ZOLV_CLASS_IMPL(TRUKSceneBindingVisibilityService)

bool TRUKSceneBindingVisibilityService::Execute() {
    scene_->SetVisible(!scene_->GetVisible());
    return true;
}

UnicodeString TRUKSceneBindingVisibilityService::GetHint() {
    return LangExtractPart(TRUKSceneBindingCustomService::GetHint(), DataGetAsBoolean() ? 1 : 0);
}

bool TRUKSceneBindingVisibilityService::DataGetAsBoolean() {
    return scene_->GetVisible();
}

ZOLV_CLASS_IMPL(TRUKSceneBindingDockedService)

bool TRUKSceneBindingDockedService::DataGetAsBoolean() {
    return scene_->GetIsDocked();
}

// ---- Placement ----

ZOLV_CLASS_IMPL(TRUKScenePlacement)

bool TRUKScenePlacement::IsStored() {
    // Just a placement pinned to the master is worth storing; Save relies on this too and writes
    // nothing for an unpinned one.
    return PinnedToMaster()->Pinned();
}

// A missing node or a value outside mLeft to mBottom leaves the placement untouched; the range is
// checked before the cast to TVUXBorder. Margins are kept unscaled in the file: with a schema
// scaling by 1.5, a stored 10 is applied as 15, and Save turns it back into 10. Pinning comes
// last, once port and extents are set.
void TRUKScenePlacement::Load(TVUXXMLNode* node, TRUKSchema* schema) {
    if (!node) return;
    const Integer value = node->Attributes()->GetValueInteger("value", -1);
    if (value < mLeft || value > mBottom) return;
    PinnedToMaster()->SetPort(TVUXBorder(value));
    const TRect margins = node->Attributes()->GetValueRect("margins");
    PinnedToMaster()->SetPortsExtend(schema ? schema->Scaled(margins) : margins);
    PinnedToMaster()->SetPinned(true);
}

void TRUKScenePlacement::Save(TVUXXMLNode* node, TRUKSchema* schema) {
    if (!node || !IsStored()) return;
    const TRect margins = PinnedToMaster()->PortsExtend();
    node->Attributes()->SetValueRect("margins", schema ? schema->Unscaled(margins) : margins);
    node->Attributes()->SetValueInteger("value", Integer(PinnedToMaster()->Port()));
}

// ---- Layout ----

ZOLV_CLASS_IMPL(TRUKSceneLayout)

TRUKSceneLayout::TRUKSceneLayout(TRUKScene* scene)
    : TRUKLayout(scene), scene_(scene), cache_(std::make_unique<TVUXCacheLayer>()) {
    rukSceneLayouts().push_back(this);
}

TRUKSceneLayout::~TRUKSceneLayout() {
    // Clearing happens here, while cache_ still exists and the object is still of this class, so a
    // Changed call caused by it finds what it uses.
    Clear();
    auto& list = rukSceneLayouts();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Marks the cached picture stale; the next cached DoDraw repaints it. Without a change, drawing is
// just a blend of the cache.
void TRUKSceneLayout::Changed(TRUKLayoutChanges changes) {
    TRUKLayout::Changed(changes);
    if (cache_) cache_->IsDirty = true;
}

void TRUKSceneLayout::DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) {
    // The content pass and a docked scene draw straight to the canvas; other passes of an undocked
    // scene go through the cache.
    if (pass == dpContent || !scene_ || scene_->GetIsDocked()) {
        TRUKLayout::DoDraw(canvas, pass);
        return;
    }
    const TRect bounds = BoundsRect();
    if (bounds.IsEmpty()) return;
    if (cache_->CheckNeedUpdate(bounds)) {
        HDC dc = cache_->Handle();
        POINT old{};
        // The cache starts at the corner of the bounds while the layout draws in its own
        // coordinates. With bounds starting at (10, 20), this origin puts layout point (10, 20) on
        // cache pixel (0, 0).
        SetWindowOrgEx(dc, bounds.Left, bounds.Top, &old);
        TRUKLayout::DoDraw(dc, pass);
        SetWindowOrgEx(dc, old.x, old.y, nullptr);
        // GDI may batch its calls; the flush makes sure the drawing has reached the bitmap before
        // it is blended.
        GdiFlush();
        cache_->IsDirty = false;
    }
    cache_->DrawAlphaBlend(canvas, bounds.TopLeft());
}

// ---- The scene ----

ZOLV_PUBLISHED(TRUKScene, rtl::Prop(u"Bindings", &TRUKScene::PublishedBindings),
               rtl::Prop(u"InitialVisible", &TRUKScene::InitialVisibleProp, &TRUKScene::SetInitialVisibleProp)
                   .Default(1),
               rtl::Prop(u"MagnetRectOffsets", &TRUKScene::MagnetRectOffsetsProp,
                         &TRUKScene::SetMagnetRectOffsetsProp),
               rtl::Prop(u"Placement", &TRUKScene::PublishedPlacement),
               rtl::Prop(u"SizingHitTestAreaWidth", &TRUKScene::SizingHitTestAreaWidthProp,
                         &TRUKScene::SetSizingHitTestAreaWidthProp)
                   .Default(5))

TRUKScene::TRUKScene(TComponent* owner) : TRUKForm(owner) {}

TRUKScene::~TRUKScene() {
    // Whatever watches the scene (a dock site) lets go of it while it is whole, and sees from
    // here on that it is going.
    WatchersFormGoing();
    Destroying();
    layout_.reset();
    controller_.reset();
    provider_.reset();
    // The pointer is nulled before the object is freed, so code reached during the freeing doesn't
    // find a half-destroyed object.
    if (bindings_) rtl::Free(std::exchange(bindings_, nullptr));
}

// The handler is detached before the layout is cleared: otherwise clearing could call
// LayoutChanged, which recomputes constraints and posts messages to a window about to go. The flag
// makes LayoutChanged return early as well.
void TRUKScene::BeforeDestruction() {
    sceneDestroying_ = true;
    if (layout_) {
        layout_->OnChanged = nullptr;
        layout_->Clear();
    }
    TRUKForm::BeforeDestruction();
}

// These interfaces are implemented by the member face_, so the pointers are good for as long as
// the scene lives. Each cast must name the exact interface, because the result travels as void*
// and the address can differ between the bases of face_.
void* TRUKScene::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IRUKSchemaNotify::IID) return static_cast<IRUKSchemaNotify*>(&face_);
    if (iid == IRUKBindingProvider::IID) return static_cast<IRUKBindingProvider*>(&face_);
    if (iid == IRUKSceneDragHelper::IID) return static_cast<IRUKSceneDragHelper*>(&face_);
    if (iid == IRUKSceneItem::IID) return static_cast<IRUKSceneItem*>(&face_);
    if (iid == IRUKScene::IID) return static_cast<IRUKScene*>(&face_);
    if (iid == IRUKForm::IID) return static_cast<IRUKForm*>(&face_);
    return TRUKForm::GetInterfaceEntry(iid);
}

// ScenePlacement depends on this override: its cast finds a TRUKScenePlacement because one is
// created here.
TRUKFormPlacement* TRUKScene::CreatePlacement() {
    return new TRUKScenePlacement(this);
}

TRUKScenePlacement* TRUKScene::ScenePlacement() const {
    return rtl::As<TRUKScenePlacement>(Placement());
}

void TRUKScene::AfterFormCreate() {
    TRUKForm::AfterFormCreate();
    InitializeBinding();
    layout_ = rtl::Create<TRUKSceneLayout>(this);
    layout_->OnChanged = TNotifyEvent(this, &TRUKScene::LayoutChanged);
    // The hook may be empty; the scene then has no controller, which is why its uses test for
    // null.
    if (rukSceneHooks().CreateController) controller_ = rukSceneHooks().CreateController(this, layout_.get());
    // The layout's constraints give the real size.
    SetBounds(Left(), Top(), 0, 0);
    SetShowHint(true);
}

// Can run again: the old bindings are freed and a new provider replaces the old one, without the
// listeners added to that one. The names given here are the pins used in NotifyBindingClients and
// as keys for the hints, so they must be changed together.
void TRUKScene::InitializeBinding() {
    if (bindings_) rtl::Free(std::exchange(bindings_, nullptr));
    bindings_ = new TRUKSceneBindings(this);
    provider_ = std::make_unique<TRUKBindingProvider>(this);
    provider_->RegisterService(u"Maximize", new TRUKSceneBindingMaximizeService(this));
    provider_->RegisterService(u"StayOnTop", new TRUKSceneBindingStayOnTopService(this));
    provider_->RegisterService(u"Pin", new TRUKSceneBindingToolBarPinService(this));
    provider_->RegisterService(u"Visible", new TRUKSceneBindingVisibilityService(this));
    provider_->RegisterService(u"Docked", new TRUKSceneBindingDockedService(this));
}

void TRUKScene::NotifyBindingClients(const UnicodeString& pin) {
    if (provider_) provider_->NotifyPinChanged(pin);
}

// Tells the pins whose values follow from window state and visibility. StayOnTop and Docked have
// their own notifications, in StayOnTopChanged and CreateWnd.
void TRUKScene::NotifyBindingClientsWindowStateChanged() {
    NotifyBindingClients(u"Maximize");
    NotifyBindingClients(u"Pin");
    NotifyBindingClients(u"Visible");
}

void TRUKScene::StateChanged() {
    TRUKForm::StateChanged();
    NotifyBindingClientsWindowStateChanged();
}

void TRUKScene::VisibleChanged() {
    TRUKForm::VisibleChanged();
    NotifyBindingClientsWindowStateChanged();
}

void TRUKScene::StayOnTopChanged() {
    TRUKForm::StayOnTopChanged();
    NotifyBindingClients(u"StayOnTop");
}

// Copies the layout's limits to the form, holding back AdjustSize through the counter until all
// four are set. They are first reset to 0, no limit, so that new values never meet old ones: with
// an old maximum of 200 and a new range of 300 to 400, the minimum 300 would otherwise stand above
// the maximum for a moment.
void TRUKScene::UpdateConstraints() {
    if (!layout_) return;
    ++constraintsUpdate_;
    const TSize before(Width(), Height());
    try {
        TSizeConstraints* c = Constraints();
        c->SetMaxWidth(0);
        c->SetMaxHeight(0);
        c->SetMinWidth(0);
        c->SetMinHeight(0);
        const TRUKConstraints& lc = layout_->GetConstraints();
        c->SetMinWidth(lc.MinWidth);
        c->SetMinHeight(lc.MinHeight);
        c->SetMaxWidth(lc.MaxWidth);
        c->SetMaxHeight(lc.MaxHeight);
    } catch (...) {
        // The counter must come down on failure too, or AdjustSize would stay switched off for
        // good.
        --constraintsUpdate_;
        throw;
    }
    --constraintsUpdate_;
    AdjustSize();
    // The size was noted before the limits changed, so a second pass runs whether the setters or
    // the first pass altered it.
    if (TSize(Width(), Height()) != before) AdjustSize();
    UpdateSizingType();
}

// A direction can be sized when it has no maximum or when the minimum lies below it. Minimum 200
// with maximum 0 is sizable; 200 with 200 is fixed.
void TRUKScene::UpdateSizingType() {
    TSizeConstraints* c = Constraints();
    TRUKFormSizeTypes types;
    if (c->MaxWidth() == 0 || c->MinWidth() < c->MaxWidth()) types += fstWidth;
    if (c->MaxHeight() == 0 || c->MinHeight() < c->MaxHeight()) types += fstHeight;
    SetSizeType(types);
}

void TRUKScene::AdjustSize() {
    if (constraintsUpdate_ > 0) return;
    TRUKForm::AdjustSize();
}

void TRUKScene::UpdateLayoutBounds() {
    if (layout_) layout_->Resize(ClientRect());
    TRUKDesignHelper::ContainerRealign(this);
}

// The constraints are updated at once, but the resize and repaint are posted, so whoever changed
// the layout finishes first. Without a window there is nothing to post to.
void TRUKScene::LayoutChanged(TObject*) {
    if (sceneDestroying_ || GetIsDestroying()) return;
    UpdateConstraints();
    if (HandleAllocated()) {
        PostMessageW(Handle(), WM_RUKLAYOUTCHANGED, 0, 0);
        PostMessageW(Handle(), WM_RUKNOTIFY, rukNotifySettingsChanged, 0);
    }
}

// Layout settings are kept per skin, apart from the form's own in the plain section: skin "Dark"
// and section "Main" give "Dark.Main.Layout". Without the SkinID hook the name starts with the
// dot.
UnicodeString TRUKScene::GetLayoutSectionName(const UnicodeString& section) {
    const UnicodeString skin = rukSceneHooks().SkinID ? rukSceneHooks().SkinID() : UnicodeString();
    return skin + u"." + section + u".Layout";
}

void TRUKScene::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    if (layout_) layout_->ConfigLoad(ini, GetLayoutSectionName(section));
    TRUKForm::ConfigLoad(ini, section);
}

void TRUKScene::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TRUKForm::ConfigSave(ini, section);
    if (layout_) layout_->ConfigSave(ini, GetLayoutSectionName(section));
}

namespace {

// Depth first: an item, then its sub-items in order.
TRUKLayoutDockSite* RUKSceneFindDockSite(TRUKLayoutCustomItem* item, TRUKForm* form) {
    if (!item) return nullptr;
    if (auto* site = rtl::As<TRUKLayoutDockSite>(item); site && site->Control() == form) return site;
    for (Integer i = 0; i < item->GetCount(); ++i)
        if (TRUKLayoutDockSite* site = RUKSceneFindDockSite(item->GetItem(i), form)) return site;
    return nullptr;
}

} // namespace

// The output is assigned in every case: null for no form, for the scene itself or when no dock
// site in the layout holds the form. The result points at an item of the layout and doesn't keep
// it alive.
bool TRUKScene::GetDockSite(TRUKForm* form, IRUKDockSite*& site) {
    site = form && form != this ? RUKSceneFindDockSite(layout_.get(), form) : nullptr;
    return site != nullptr;
}

bool TRUKScene::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    return provider_ && provider_->GetService(pin, iid, obj);
}

void TRUKScene::GetPins(std::vector<UnicodeString>& list) {
    if (provider_) provider_->GetPins(list);
}

void TRUKScene::ListenerAdd(IRUKBindingClient* client) {
    if (provider_) provider_->ListenerAdd(client);
}

void TRUKScene::ListenerRemove(IRUKBindingClient* client) {
    if (provider_) provider_->ListenerRemove(client);
}

// A form stream leaves out properties that have their default value, so these must be reset first
// or a second reading would keep earlier values. The 5 has to match the default in the published
// property list.
void TRUKScene::BeforeReading() {
    SetMagnetRectOffsets(TRect());
    SetSizingHitTestAreaWidth(5);
    if (bindings_) bindings_->LinksClear();
}

// Starts a drag as if the left button had been pressed on the form. The controller lets go first,
// so that its release can't undo the capture taken next; the screen point is converted because
// MouseDown expects client coordinates.
void TRUKScene::StartDrag(const TPoint& screenPoint) {
    if (controller_) controller_->ReleaseMouse();
    if (HandleAllocated()) ::SetCapture(Handle());
    const TPoint p = ScreenToClient(screenPoint);
    MouseDown(mbLeft, {ssLeft}, p.X, p.Y);
}

// Whatever painting does to the clipping, origin or selected objects is undone, as the canvas
// belongs to the caller.
void TRUKScene::ItemDraw(HDC canvas) {
    const int saved = SaveDC(canvas);
    PaintWindow(canvas);
    RestoreDC(canvas, saved);
}

void TRUKScene::ItemGetConstraints(TRUKConstraints& constraints) {
    if (!layout_) return;
    const TRUKConstraints& lc = layout_->GetConstraints();
    constraints.MinWidth = lc.MinWidth;
    constraints.MinHeight = lc.MinHeight;
    constraints.MaxWidth = lc.MaxWidth;
    constraints.MaxHeight = lc.MaxHeight;
}

// A key the controller handled is reported as no shortcut. The same goes for a focused control
// whose parent form is missing or isn't a skin form, so the scene's shortcuts don't take keys from
// it.
bool TRUKScene::IsShortCut(TWMKey& message) {
    if (controller_ && controller_->KeyPreview(message)) return false;
    TWinControl* focused = ActiveControl();
    if (focused && focused != this) {
        TCustomForm* form = GetParentForm(focused);
        ComPtr<IRUKForm> skinForm;
        if (!form || !Supports(form, skinForm)) return false;
    }
    return TRUKForm::IsShortCut(message);
}

// The scene makes itself the active control, a case IsShortCut lets through without looking for a
// parent form.
void TRUKScene::SetFocus() {
    TRUKForm::SetFocus();
    SetActiveControl(this);
}

TRUKControl* TRUKScene::LayoutFindControlSingleton(const UnicodeString& name) {
    const auto& find = rukFormsHooks().FindControlSingleton;
    return find ? find(this, name) : nullptr;
}

// Calls must come in pairs: each begin takes a lock that its matching end releases.
void TRUKScene::LayoutUpdating(bool begin) {
    if (begin)
        UpdateLock();
    else
        UpdateUnlock();
}

bool TRUKScene::LayoutInvalidate(const TRect& r, bool immediately) {
    UpdateScene(r, immediately);
    // A layered window gets no paint message: the gathered region is painted once the queue
    // comes round, however many controls invalidate before.
    if (!immediately && !updatePosted_ && HandleAllocated() && rukLayeredDrawing() && !GetIsDocked()) {
        // The flag limits this to one waiting message: ten invalidations in a row post once. It is
        // cleared in WndProc when the message arrives and in CreateWnd for a new window.
        updatePosted_ = true;
        PostMessageW(Handle(), WM_RUKSCENEUPDATE, 0, 0);
    }
    return true;
}

void TRUKScene::PaintWindow(HDC dc) {
    TRUKForm::PaintWindow(dc);
    if (layout_) layout_->Paint(dc);
}

void TRUKScene::CreateWnd() {
    // An update posted to an earlier window went with it: the next change posts again.
    updatePosted_ = false;
    TRUKForm::CreateWnd();
    if (layout_) layout_->Cache()->Drop();
    NotifyBindingClients(u"Docked");
}

// The base form handles the code first; without a layout nothing more happens. The settings change
// posted by LayoutChanged ends up here.
void TRUKScene::Notify(WPARAM code, LPARAM param) {
    TRUKForm::Notify(code, param);
    if (!layout_) return;
    switch (code) {
    case rukNotifySettingsChanged:
        UpdateLayoutBounds();
        NotifyBindingClientsWindowStateChanged();
        Invalidate();
        // A layered window gets no paint message of its own: its layer is painted now.
        if (rukLayeredDrawing()) Update();
        break;
    case rukNotifySizingFinished:
        layout_->ManualResize();
        break;
    // The layout is refreshed and fitted to the client area before its constraints are read, since
    // applying them may resize the form.
    case rukNotifyValidateState:
        layout_->Refresh();
        UpdateLayoutBounds();
        UpdateConstraints();
        break;
    default:
        break;
    }
}

void TRUKScene::WndProc(TMessage& message) {
    if (message.Msg == WM_RUKSCENEUPDATE) {
        // Cleared before painting, so an invalidation made during Update can post again instead of
        // being lost.
        updatePosted_ = false;
        Update();
        return;
    }
    // A skin designer sees the scene's messages before its controls do.
    if (TRUKDesignHelper::ProcessMessage(message, this)) return;
    if (controller_ && controller_->ProcessMessage(message)) return;
    // The base form goes first, so clients that read the pins on notification see the new
    // visibility.
    if (message.Msg == CM_VISIBLECHANGED) {
        TRUKForm::WndProc(message);
        NotifyBindingClientsWindowStateChanged();
        return;
    }
    TRUKForm::WndProc(message);
}

ZOLV_REGISTER_CLASS(TRUKScene)
