// The layout items that paint and hold: textures (a skin image as background), containers of
// skinned controls and tabbed groups of containers.

#include "shared/skins/scene/RUK.Scene.Layout.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <algorithm>
#include <vector>

// ---- Texture

namespace {

// Carries values from bound pins into the texture. Each pin name handled in PinChanged is also
// listed by PopulatePins, so a new pin needs both places.
class TRUKLayoutTextureBindings : public TRUKBindings {
public:
    explicit TRUKLayoutTextureBindings(TRUKLayoutTexture* owner) : TRUKBindings(owner), texture_(owner) {}
    void PopulatePins(std::vector<UnicodeString>& pins) override {
        pins.push_back(u"State");
        pins.push_back(u"Visibility");
    }
    // The locals only receive the result. When a read fails, the texture keeps its present state
    // or visibility; the 0 and the true are not applied as defaults.
    void PinChanged(const UnicodeString& pin) override {
        if (vuxCompareTokens(pin, u"State")) {
            Integer state = 0;
            if (DataGetAsInteger(u"State", state)) texture_->SetTextureDrawingState(state);
        } else if (vuxCompareTokens(pin, u"Visibility")) {
            bool visible = true;
            if (DataGetAsBoolean(u"Visibility", visible)) texture_->SetVisible(visible);
        }
    }

private:
    TRUKLayoutTexture* texture_;
};

} // namespace

ZOLV_PUBLISHED(TRUKLayoutTexture, rtl::Prop(u"Texture", &TRUKLayoutTexture::Texture))

TRUKLayoutTexture::TRUKLayoutTexture(TComponent* owner)
    : TRUKLayoutItem(owner), texture_(std::make_unique<TVUXSkinImage>(
                                 [this](TVUXSkinImage* s) { TextureChangeHandler(s); }, icmDefault)) {}

TRUKLayoutTexture::~TRUKLayoutTexture() {
    // The callback given to the image captures this. It is cut before the image is destroyed, so a
    // late change cannot call into an item that is already being taken apart.
    texture_->OnChange = nullptr;
}

std::unique_ptr<TRUKBindings> TRUKLayoutTexture::CreateBindings() {
    return std::make_unique<TRUKLayoutTextureBindings>(this);
}

void TRUKLayoutTexture::TextureChangeHandler(TVUXSkinImage* sender) {
    (void)sender;
    // A new image may have another frame size, which GetSizeMinimal uses, so the size is reported
    // along with the content. An item in destruction reports nothing.
    if (!ItemDestroying()) Changed({lcContent, lcSize});
}

void TRUKLayoutTexture::SetTextureDrawingState(Integer value) {
    if (value == textureDrawingState_) return;
    textureDrawingState_ = value;
    // The state only selects what is drawn and plays no part in GetSizeMinimal, so a repaint is
    // enough and no size change is reported.
    Changed({lcContent});
}

void TRUKLayoutTexture::DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) {
    if (pass == dpBackground && !texture_->GetEmpty())
        texture_->Draw(canvas, BoundsRect(), textureDrawingState_, Byte(255));
    TRUKLayoutItem::DoDraw(canvas, pass);
}

bool TRUKLayoutTexture::HitTestHasMask() {
    return texture_->HitTestMode != htmOpaque;
}

bool TRUKLayoutTexture::HitTestIsOurPoint(const TPoint& p) {
    // The image is asked last, and only for a visible item and a point within its bounds. A point
    // inside the rectangle can therefore still miss, when the image rejects it.
    return Visible() && BoundsRect().Contains(p) && texture_->HitTest(BoundsRect(), p.X, p.Y);
}

// Takes the larger value on each axis separately: an own minimum of 100 x 0 with a frame of 20 x
// 30 gives 100 x 30.
TSize TRUKLayoutTexture::GetSizeMinimal() {
    const TSize frame = texture_->GetFrameSize();
    const TSize own = SizeMinimal();
    return TSize(std::max(own.cx, frame.cx), std::max(own.cy, frame.cy));
}

bool TRUKLayoutTexture::IsSizeMinimalStored() {
    const TSize own = SizeMinimal();
    // A minimum that is zero on both axes, or that merely equals the frame size, says nothing
    // GetSizeMinimal would not find out from the image.
    return (own.cx != 0 || own.cy != 0) && own != texture_->GetFrameSize();
}

// ---- Container

namespace {

// Serves one pin in two ways: read as a boolean it gives the container's visibility, run as an
// action it toggles it. Execute returns true whatever SetVisible made of the request; listeners
// hear of the change through VisibleChanged.
class TRUKLayoutContainerVisibilityService : public TRUKBindingProviderCustomService,
                                             public IRUKBindingServiceDataBoolean,
                                             public IRUKBindingServiceAction {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataBoolean, IRUKBindingServiceAction)
public:
    explicit TRUKLayoutContainerVisibilityService(TRUKLayoutContainer* owner)
        : TRUKBindingProviderCustomService(owner), container_(owner) {}
    bool DataGetAsBoolean() override { return container_->Visible(); }
    bool Execute() override {
        container_->SetVisible(!container_->Visible());
        return true;
    }

private:
    TRUKLayoutContainer* container_;
};

} // namespace

ZOLV_PUBLISHED(TRUKLayoutContainer,
               rtl::Prop(u"ClipChildrens", &TRUKLayoutContainer::ClipChildrens,
                         &TRUKLayoutContainer::SetClipChildrens)
                   .Default(1),
               rtl::Prop(u"InitialVisible", &TRUKLayoutContainer::InitialVisible,
                         &TRUKLayoutContainer::SetInitialVisible)
                   .Default(1))

TRUKLayoutContainer::TRUKLayoutContainer(TComponent* owner)
    : TRUKLayoutTexture(owner), provider_(std::make_unique<TRUKBindingProvider>(this)) {
    // The container itself answers for this pin, while visibility needs a separate object. Both
    // hang on the one provider to which the binding methods below forward.
    provider_->RegisterService(u"IsActive", this);
    provider_->RegisterService(u"Visibility", new TRUKLayoutContainerVisibilityService(this));
}

TRUKLayoutContainer::~TRUKLayoutContainer() {
    // The controls go first, while the provider still exists: the forwarding methods use it
    // without a check.
    ControlsClear();
    provider_.reset();
}

bool TRUKLayoutContainer::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    return provider_->GetService(pin, iid, obj);
}

void TRUKLayoutContainer::GetPins(std::vector<UnicodeString>& list) {
    provider_->GetPins(list);
}

void TRUKLayoutContainer::ListenerAdd(IRUKBindingClient* client) {
    provider_->ListenerAdd(client);
}

void TRUKLayoutContainer::ListenerRemove(IRUKBindingClient* client) {
    provider_->ListenerRemove(client);
}

void TRUKLayoutContainer::SetIsActive(bool value) {
    // Listeners are told of real changes only; setting the same value again stays silent.
    if (value == isActive_) return;
    isActive_ = value;
    provider_->NotifyPinChanged(u"IsActive");
}

// With checkParent the answer also covers pages of a tabbed group. ConfigDoLoad and ConfigDoSave
// ask that way, so a page neither reads nor writes its own visibility: the group's saved active
// page decides it.
bool TRUKLayoutContainer::IsAutoVisible(bool checkParent) const {
    // A tabbed group's pages follow the group's active page.
    return AutoHide() || (checkParent && Parent() && Parent()->ClassNameIs(u"TRUKLayoutTabbedGroup"));
}

// Returns null for a missing class or one that is no control. The component owner comes from the
// layout's host and stays null without one.
TRUKControl* TRUKLayoutContainer::AddControl(TClass cls) {
    if (!cls || !cls->InheritsFrom(ClassOf<TRUKControl>())) return nullptr;
    TRUKLayout* root = GetRoot();
    TCreateArgs args;
    args.Owner = root && root->Host() ? root->Host()->LayoutControlOwner() : nullptr;
    auto* control = rtl::As<TRUKControl>(cls->NewInstance(args));
    if (control) control->SetParent(this);
    return control;
}

void TRUKLayoutContainer::ControlAdd(TRUKControl* control) {
    // The list is made with the first control, so a container without controls has none. That is
    // why the other control methods test the pointer first.
    if (!controls_) controls_ = std::make_unique<TRUKControls>();
    // The list owns its entries, so a control must not be in it twice. Adding one that is already
    // there also leaves its z-order as it was.
    if (controls_->IndexOf(control) < 0) controls_->Add(control);
}

void TRUKLayoutContainer::ControlRemove(TRUKControl* control) {
    // Extract hands the control out of the owning list without deleting it, unlike Clear.
    if (controls_) controls_->Extract(control);
    TRUKLayoutCustomItem::Invalidate();
}

TRUKControl* TRUKLayoutContainer::GetControl(Integer index) const {
    return controls_ && controls_->IsValid(index) ? controls_->Items(index) : nullptr;
}

void TRUKLayoutContainer::ControlsClear() {
    if (!controls_) return;
    controls_->Clear();
}

void TRUKLayoutContainer::ControlSetZOrder(TRUKControl* control, Integer index) {
    if (!controls_) return;
    const Integer from = controls_->IndexOf(control);
    if (from < 0) return;
    // An index out of range goes to the nearest end: among 4 controls, 10 becomes 3 (on top) and
    // -1 becomes 0 (at the bottom). The control was found above, so the list is not empty and the
    // range is valid.
    controls_->ChangePlace(from, std::clamp<Integer>(index, 0, controls_->Count() - 1));
}

Integer TRUKLayoutContainer::ControlGetZOrder(const TRUKControl* control) const {
    return controls_ ? controls_->IndexOf(control) : -1;
}

void TRUKLayoutContainer::BoundsChanged() {
    // The base goes first, so that the controls are realigned after it has handled the new bounds.
    TRUKLayoutTexture::BoundsChanged();
    for (Integer i = 0; i < GetControlCount(); ++i)
        GetControl(i)->Realign();
}

void TRUKLayoutContainer::DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) {
    // Painting runs from index 0 upwards, so the last control ends on top. The texture draws its
    // image in the background pass only, so the base call that follows does not cover the controls
    // with it.
    if (pass == dpContent)
        for (Integer i = 0; i < GetControlCount(); ++i)
            if (TRUKControl* control = GetControl(i); control->Visible()) control->Paint(canvas);
    TRUKLayoutTexture::DoDraw(canvas, pass);
}

// Layout items inside this one are asked first, and a control found there wins at once. If they
// gave only an item, this container's own controls can still replace it; when none is hit, the
// item found first stands.
bool TRUKLayoutContainer::HitTestProcessChildren(TRUKHitTestInfo& info) {
    const bool children = TRUKLayoutTexture::HitTestProcessChildren(info);
    if (children && info.HitObjectAsControl()) return true;
    // Runs against the painting order, so the topmost of overlapping controls is found first.
    // Disabled ones are passed over unless the caller includes them, and the hit then falls to
    // whatever lies beneath.
    for (Integer i = GetControlCount() - 1; i >= 0; --i) {
        TRUKControl* control = GetControl(i);
        if ((control->Enabled() || info.IncludeDisabled) && control->HitTest(info)) {
            info.HitObject = control;
            return true;
        }
    }
    return children;
}

void TRUKLayoutContainer::VisibleChanged() {
    TRUKLayoutTexture::VisibleChanged();
    provider_->NotifyPinChanged(u"Visibility");
}

void TRUKLayoutContainer::ConfigDoLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // Visibility first: hiding stores the current size, which would replace the one read.
    if (!IsAutoVisible(true)) SetVisible(ini->ReadBool(section, u"Visible", initialVisible_));
    if (ini->ExistsKey(section, u"SizeStored"))
        SetStoredSize(WideStringToSize(ini->ReadString(section, u"SizeStored", UnicodeString())));
}

void TRUKLayoutContainer::ConfigDoSave(TVUXIniFile* ini, const UnicodeString& section) {
    if (!IsAutoVisible(true)) ini->WriteBool(section, u"Visible", Visible());
    if (StoredSize() != TSize()) ini->WriteString(section, u"SizeStored", WideSizeToString(StoredSize()));
}

void TRUKLayoutContainer::LayoutLoad(TVUXXMLNode* node, TRUKSchema* schema) {
    // The old controls go even when the node is null or has no "controls" child, so loading
    // replaces the content and does not add to it.
    ControlsClear();
    TRUKLayoutTexture::LayoutLoad(node, schema);
    TVUXXMLNode* controls = node ? node->FindNode("controls") : nullptr;
    if (!controls) return;
    for (Integer i = 0; i < controls->GetCount(); ++i) {
        TVUXXMLNode* child = controls->GetNode(i);
        TClass cls = nullptr;
        TRUKControl* control = nullptr;
        // A child with "class" creates a new control; one without it links by name to a singleton
        // of the host. A child that cannot be resolved is skipped and the rest still load.
        if (child->Attributes()->Exists("class")) {
            if (!SchemaGetClass(child, cls, ClassOf<TRUKControl>()) || !cls) continue;
            control = AddControl(cls);
            if (!control) continue;
            control->SetName(child->Attributes()->GetValue("name"));
        } else {
            TRUKLayout* root = GetRoot();
            const UnicodeString link = child->Attributes()->GetValue("link");
            control = root && root->Host() && !link.empty() ? root->Host()->LayoutFindControlSingleton(link)
                                                            : nullptr;
            if (!control) continue;
            control->SetParent(this);
        }
        // Properties are read after the control has its parent, and for linked singletons too, so
        // a singleton takes the settings of the layout loaded last.
        if (schema) schema->LoadObject(control, child);
    }
}

void TRUKLayoutContainer::LayoutSave(TVUXXMLNode* node, TRUKSchema* schema) {
    TRUKLayoutTexture::LayoutSave(node, schema);
    if (GetControlCount() == 0) return;
    TVUXXMLNode* controls = node->Add("controls");
    // Saved in list order, which is the z-order, so that loading the nodes in turn builds the same
    // stack again.
    for (Integer i = 0; i < GetControlCount(); ++i) {
        TRUKControl* control = GetControl(i);
        TVUXXMLNode* child = controls->Add("control");
        // A singleton is written as a link only. Saved with its class, it would come back from
        // LayoutLoad as a separate new control.
        if (control->Styles().Contains(csSingleton)) {
            child->Attributes()->SetValue("link", control->Name());
        } else {
            child->Attributes()->SetValue("class", SchemaGetClassName(control->ClassType()));
            child->Attributes()->SetValue("name", control->Name());
        }
        if (schema) schema->SaveObject(control, child);
    }
}

// ---- Tabbed group

ZOLV_CLASS_IMPL(TRUKLayoutTabbedGroup)

TRUKLayoutTabbedGroup::TRUKLayoutTabbedGroup(TComponent* owner)
    : TRUKLayoutItem(owner), provider_(std::make_unique<TRUKBindingProvider>(this)) {
    provider_->RegisterService(u"ActivePage", this);
}

TRUKLayoutTabbedGroup::~TRUKLayoutTabbedGroup() {
    // The pages leave in the base destructor: nothing to switch to any more.
    groupDestroying_ = true;
    // The list holds plain pointers and does not own the pages; clearing it only forgets them.
    pages_.clear();
    pageIndex_ = -1;
}

TRUKLayoutContainer* TRUKLayoutTabbedGroup::GetPage(Integer index) const {
    // An index out of range, such as the -1 of a group with no active page, gives null.
    return index >= 0 && index < GetPageCount() ? pages_[size_t(index)] : nullptr;
}

Integer TRUKLayoutTabbedGroup::GetPageByName(const UnicodeString& name) const {
    for (Integer i = 0; i < GetPageCount(); ++i)
        if (rtl::SameText(pages_[size_t(i)]->Name(), name)) return i;
    return -1;
}

void TRUKLayoutTabbedGroup::SetPageIndex(Integer index) {
    index = std::clamp(index, Integer(0), GetPageCount() - 1);
    if (GetPageCount() == 0) index = -1;
    // Nothing at all happens for an unchanged index. Callers that changed the page list must
    // therefore call UpdatePagesVisibility themselves.
    if (index == pageIndex_) return;
    // Must be set before the pages are switched, because the visibility hooks below compare with
    // it. Going from page 0 to 1, page 0 may be hidden since it is no longer active, and showing
    // page 1 leads back here with an equal index, which ends the recursion.
    pageIndex_ = index;
    UpdatePagesVisibility();
    provider_->NotifyPinChanged(u"ActivePage");
}

void TRUKLayoutTabbedGroup::UpdatePagesVisibility() {
    if (groupDestroying_) return;
    BeginUpdate();
    // Ends the update on every way out, exceptions included.
    struct End {
        TRUKLayoutTabbedGroup* Self;
        ~End() { Self->EndUpdate(); }
    } end{this};
    // A copy: showing a page may run bindings that change the pages.
    const std::vector<TRUKLayoutContainer*> pages = pages_;
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i]->SetVisible(Integer(i) == pageIndex_);
}

void TRUKLayoutTabbedGroup::SubItemAdd(TRUKLayoutCustomItem* item) {
    TRUKLayoutItem::SubItemAdd(item);
    if (groupDestroying_) return;
    if (auto* page = rtl::As<TRUKLayoutContainer>(item)) pages_.push_back(page);
    // The first page turns the index from -1 to 0 and becomes active. For a later page the index
    // does not change and this call does nothing; the next one then hides the newcomer.
    SetPageIndex(pageIndex_);
    UpdatePagesVisibility();
}

void TRUKLayoutTabbedGroup::SubItemRemove(TRUKLayoutCustomItem* item) {
    TRUKLayoutItem::SubItemRemove(item);
    if (groupDestroying_) return;
    const auto it = std::find(pages_.begin(), pages_.end(), item);
    if (it == pages_.end()) return;
    const Integer removed = Integer(it - pages_.begin());
    pages_.erase(it);
    if (removed == pageIndex_) {
        // The index may stay 0: the new first page must still be shown.
        pageIndex_ = -1;
        SetPageIndex(0);
        UpdatePagesVisibility();
    } else if (removed < pageIndex_) {
        // The same page stays active at its new position.
        --pageIndex_;
        // The page name behind the pin is still the same, but the position given by ScrollInfoGet
        // has moved: with page 2 active, removing page 0 makes it 1.
        provider_->NotifyPinChanged(u"ActivePage");
    }
}

void TRUKLayoutTabbedGroup::SubItemVisibilityChanging(TRUKLayoutCustomItem* item, bool& visible) {
    // The active page refuses to be hidden, so a group with pages does not go blank. Another page
    // has to become active first, as SetPageIndex arranges.
    if (!visible && !groupDestroying_ && item == ActivePage()) visible = true;
}

void TRUKLayoutTabbedGroup::SubItemVisibilityChanged(TRUKLayoutCustomItem* item) {
    // Showing a page by any route makes it the active one, and SetPageIndex then hides the others.
    // Hiding needs no answer here.
    if (groupDestroying_ || !item->Visible()) return;
    const auto it = std::find(pages_.begin(), pages_.end(), item);
    if (it != pages_.end()) SetPageIndex(Integer(it - pages_.begin()));
}

void TRUKLayoutTabbedGroup::ManualResize() {
    TRUKLayoutItem::ManualResize();
    // Pages share the group's place: a size kept by one would fight the user's.
    for (TRUKLayoutContainer* page : pages_)
        page->SetStoredSize(TSize());
}

void TRUKLayoutTabbedGroup::ConfigDoLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // Without a saved entry the group keeps the page it has.
    if (!ini->ExistsKey(section, u"ActivePage")) return;
    BeginUpdate();
    struct End {
        TRUKLayoutTabbedGroup* Self;
        ~End() { Self->EndUpdate(); }
    } end{this};
    // The page is found by name, ignoring case, so reordered pages do not matter. An unknown name
    // gives -1, which SetPageIndex turns into the first page of a group that has pages.
    SetPageIndex(GetPageByName(ini->ReadString(section, u"ActivePage", UnicodeString())));
    for (Integer i = GetPageCount() - 1; i >= 0; --i) {
        TRUKBindings* bindings = pages_[size_t(i)]->Bindings();
        bindings->BeginUpdate();
        bindings->EndUpdate();
    }
}

void TRUKLayoutTabbedGroup::ConfigDoSave(TVUXIniFile* ini, const UnicodeString& section) {
    // An auto-hiding page is not recorded as the active one.
    if (TRUKLayoutContainer* page = ActivePage(); page && !page->AutoHide())
        ini->WriteString(section, u"ActivePage", page->Name());
}

bool TRUKLayoutTabbedGroup::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    return provider_->GetService(pin, iid, obj);
}

void TRUKLayoutTabbedGroup::GetPins(std::vector<UnicodeString>& list) {
    provider_->GetPins(list);
}

void TRUKLayoutTabbedGroup::ListenerAdd(IRUKBindingClient* client) {
    provider_->ListenerAdd(client);
}

void TRUKLayoutTabbedGroup::ListenerRemove(IRUKBindingClient* client) {
    provider_->ListenerRemove(client);
}

UnicodeString TRUKLayoutTabbedGroup::DataGetAsText() {
    TRUKLayoutContainer* page = ActivePage();
    return page ? page->Name() : UnicodeString();
}

void TRUKLayoutTabbedGroup::ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize,
                                          Integer& smallStep, Integer& position) {
    // The maximum is the page count, not the last index. With 3 pages the range is 0 to 3 and a
    // page size of 1 leaves 2 as the last position, which is the last page.
    maximum = GetPageCount();
    minimum = 0;
    pageSize = 1;
    smallStep = 1;
    position = pageIndex_;
}

void TRUKLayoutTabbedGroup::ScrollInfoSet(Integer& position) {
    // Positions past the end are limited there: with 3 pages, 5 selects index 2.
    SetPageIndex(position);
}

ZOLV_REGISTER_CLASS(TRUKLayoutTexture)
ZOLV_REGISTER_CLASS(TRUKLayoutContainer)
ZOLV_REGISTER_CLASS(TRUKLayoutTabbedGroup)
