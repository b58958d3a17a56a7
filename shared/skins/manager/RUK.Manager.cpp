/*
 * Builds the one skin manager of the program, fills it from a skin package and writes it back to
 * one. A load runs through a short-lived loader: it notes the glued forms and the layout, empties
 * the manager, reads the skin's schema into theme, forms, providers and layouts, then puts the
 * forms back in place and announces the new skin. The manager reaches the forms through the shared
 * form and scene hooks, which it fills when made and gives up when destroyed. Settings and form
 * layouts are kept in ini files. If the asked-for skin fails, the built-in one is tried instead.
 */
#include "shared/skins/manager/RUK.Manager.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <algorithm>

// ---- Switches ----

bool& DockEngineFormMagnet = rukFormsHooks().DockEngineFormMagnet;
// The switches declared as references are the hooks' own fields, so setting one changes what is
// read through the hooks at once, with no second copy to keep in step.
bool& DockEnginePinnedToMasterAnimation = rukFormsHooks().DockEnginePinnedToMasterAnimation;
bool& DockEngineShowFloatArrow = rukFormsHooks().DockEngineShowFloatArrow;
bool& DockEngineToolBarAnimation = rukFormsHooks().DockEngineToolBarAnimation;
bool UseTabCtrlAnimateScrolling = true;
bool& UseFadingEffect = acEngineFadingEnabled;

// Whole steps only: 168 dpi is 175 % of the usual 96, so a system at 144 dpi (150 %) still gets 1
// and one at 192 dpi (200 %) gets 2.
Integer rukSkinScale() {
    return GetDpiForSystem() >= 168 ? 2 : 1;
}

// ---- The built-in skin ----

namespace {

// A local static is made on first use, so a source can be set during static initialisation of
// another unit, whatever the order of the units.
TRUKBuiltinSkinSource& BuiltinSkinSource() {
    static TRUKBuiltinSkinSource source;
    return source;
}

// Returned by reference because RUKManager() and rukFreeManager() both write it. A plain pointer
// has no destructor, so it can still be read while other statics are being torn down.
TRUKManager*& ManagerInstance() {
    static TRUKManager* instance = nullptr;
    return instance;
}

// Set once the exit-time finalizer has run. From then on RUKManager() returns null instead of
// making a manager that nobody would free.
bool managerFinalized = false;

// Frees the manager at program exit. Its one instance is a static inside RUKManager(), made after
// the lists the manager depends on and therefore destroyed before them.
struct TRUKManagerFinalizer {
    ~TRUKManagerFinalizer() {
        rukFreeManager();
        managerFinalized = true;
    }
};

} // namespace

// Hands back the source that was in force, so a caller can put it in place again later. An empty
// source makes rukLoadBuiltinSkin() fall back to loading by the empty name.
TRUKBuiltinSkinSource rukSetBuiltinSkinSource(TRUKBuiltinSkinSource source) {
    TRUKBuiltinSkinSource previous = std::move(BuiltinSkinSource());
    BuiltinSkinSource() = std::move(source);
    return previous;
}

// The source keeps the pointer, not a copy, so the bytes must stay valid for as long as the source
// is set. Null, empty data or a size beyond Integer clears the source, since the stream takes its
// size as an Integer.
void rukSetBuiltinSkinData(const void* data, std::size_t size) {
    if (!data || size == 0 || size > std::size_t(std::numeric_limits<Integer>::max())) {
        BuiltinSkinSource() = nullptr;
        return;
    }
    BuiltinSkinSource() = [data, size]() -> std::unique_ptr<TStream> {
        return std::make_unique<TRUKMappedStream>(data, Integer(size));
    };
}

// The source is called afresh for each load, so it has to give a new stream every time. A null
// stream is a failed load; it does not lead on to the empty-name path, which is used only when no
// source is set.
bool rukLoadBuiltinSkin(TRUKSkin* skin) {
    if (!skin) return false;
    if (const TRUKBuiltinSkinSource& source = BuiltinSkinSource()) {
        std::unique_ptr<TStream> stream = source();
        return stream && RUKSkinManager()->LoadSkin(stream.get(), skin);
    }
    return RUKSkinManager()->LoadSkin(UnicodeString(), skin);
}

// While this is empty, the loader reports a finished load through the core's message dispatcher.
// Once set, it is called in place of the dispatcher, not in addition to it.
TRUKSkinChangedProc& rukSkinChangedProc() {
    static TRUKSkinChangedProc proc;
    return proc;
}

// ---- Blur settings ----

ZOLV_PUBLISHED(TRUKManagerBlurSettings,
               rtl::Prop(u"Enabled", &TRUKManagerBlurSettings::GetEnabled,
                         &TRUKManagerBlurSettings::SetEnabled)
                   .Default(0),
               rtl::Prop(u"MaskSensitivity", &TRUKManagerBlurSettings::GetMaskSensitivity,
                         &TRUKManagerBlurSettings::SetMaskSensitivity)
                   .Default(128))

void TRUKManagerBlurSettings::SetEnabled(bool value) {
    // An unchanged value must not notify: the manager answers each change by making all forms
    // refresh their layers.
    if (enabled_ == value) return;
    enabled_ = value;
    Changed();
}

void TRUKManagerBlurSettings::SetMaskSensitivity(Byte value) {
    if (maskSensitivity_ == value) return;
    maskSensitivity_ = value;
    Changed();
}

void TRUKManagerBlurSettings::Reset() {
    // Compared before the fields are overwritten, so a reset of both values gives one
    // notification, and a reset of settings already at their defaults gives none.
    const bool changed = enabled_ || maskSensitivity_ != 128;
    enabled_ = false;
    maskSensitivity_ = 128;
    if (changed) Changed();
}

void TRUKManagerBlurSettings::Assign(TPersistent* source) {
    if (auto* other = rtl::As<TRUKManagerBlurSettings>(source)) {
        enabled_ = other->enabled_;
        maskSensitivity_ = other->maskSensitivity_;
        // Both fields are copied first and reported once. Unlike the setters, this notifies even
        // if the values were equal.
        Changed();
        return;
    }
    TVUXUnknownPersistent::Assign(source);
}

void TRUKManagerBlurSettings::Changed() {
    if (OnChange) OnChange(this);
}

// ---- The manager ----

ZOLV_CLASS_IMPL(TRUKManager)

TRUKManager::TRUKManager() : TComponent(nullptr) {
    customForms_ = std::make_unique<TVUXComponentList>(true);
    customProviders_ = std::make_unique<TVUXComponentList>(true);
    toolbarForms_ = std::make_unique<TRUKFormList>();
    // The list's callback starts and stops the toolbar zone timer, so it has to be in place before
    // the hooks can add forms to the list.
    toolbarForms_->OnChanged = TNotifyEvent(this, &TRUKManager::DoToolbarFormsChanged);
    theme_.reset(rtl::New<TRUKSkinTheme>(static_cast<TComponent*>(nullptr)));
    fonts_ = std::make_unique<TRUKSkinFonts>(true);
    details_ = std::make_unique<TRUKSkinDetails>();
    blurSettings_ = std::make_unique<TRUKManagerBlurSettings>();
    blurSettings_->OnChange = TNotifyEvent(this, &TRUKManager::BlurSettingsChanged);
    layoutIni_ = std::make_unique<TVUXIniFile>();
    // Comes last because the hooks capture this and use the members made above; from here on a
    // form may call in at any moment.
    InstallHooks();
}

TRUKManager::~TRUKManager() {
    // The hooks go first, so that forms still alive cannot reach members that are being torn down
    // below.
    RemoveHooks();
    // Without its callback the list can change during the teardown and not start the timer again
    // after the reset below.
    toolbarForms_->OnChanged = nullptr;
    toolbarZoneTimer_.reset();
    floatArrow_.reset();
    blurSettings_->OnChange = nullptr;
    // The skin's forms and providers go before the lists and the theme they use.
    customProviders_->Clear();
    customForms_->Clear();
    // The manager owns its scenes and providers as components. Left to the base class destructor,
    // any remaining ones would be destroyed only after the members of this class are gone.
    DestroyComponents();
}

// The hooks are saved whole before the first change, so RemoveHooks() can put the former ones
// back.
void TRUKManager::InstallHooks() {
    TRUKFormsHooks& hooks = rukFormsHooks();
    savedFormsHooks_ = hooks;
    // Per-pixel transparency needs both the setting and a compositor (the default answer).
    std::function<bool()> platform = hooks.LayeredDrawing;
    // The former hook is captured by value and asked only if the setting allows transparency. The
    // setting itself is read at each call, so SetLayeredDrawMode() needs no new hook.
    hooks.LayeredDrawing = [this, platform] {
        if (!layeredDrawMode_) return false;
        if (platform) return platform();
        auto backend = win::GetWindowBackend();
        return backend && backend->Settings().compositor;
    };
    // These two are plain values, not functions, so the setters must write them into the hooks
    // again whenever they change.
    hooks.AlphaBlendOptions = alphaBlendBehavior_;
    hooks.AlphaBlendPercent = alphaBlendPercent_;
    hooks.FindDockSite = [this](TRUKForm* form) -> IRUKDockSite* {
        IRUKDockSite* site = nullptr;
        return FindDockSite(form, site) ? site : nullptr;
    };
    hooks.ToolbarFormsChanged = [this](TRUKForm* form, bool toolbar) {
        if (toolbar) {
            // A form may be reported as a toolbar more than once; the check keeps it in the list a
            // single time, so one Remove() takes it out.
            if (toolbarForms_->IndexOf(form) < 0) toolbarForms_->Add(form);
        } else {
            toolbarForms_->Remove(form);
        }
    };
    hooks.IsCustomForm = [this](TRUKForm* form) { return customForms_->IndexOf(form) >= 0; };
    hooks.FindControlSingleton = [this](TRUKForm* form, const UnicodeString& name) -> TRUKControl* {
        TComponent* control = nullptr;
        return FindControlSingleton(name, form, control) ? rtl::As<TRUKControl>(control) : nullptr;
    };
    hooks.FloatArrowImage = [this](bool vertical) {
        return vertical ? &theme_->FloatArrowVert() : &theme_->FloatArrow();
    };
    hooks.StylePopup = [this](TVUXPopup* menu) { theme_->ApplyTo(menu); };
    TRUKSceneHooks& scene = rukSceneHooks();
    scene.SkinID = [this] { return GetSkinID(); };
    if (Application) Application->HookMainWindow(TWindowHook(this, &TRUKManager::MainWindowHook));
}

void TRUKManager::RemoveHooks() {
    if (Application) Application->UnhookMainWindow(TWindowHook(this, &TRUKManager::MainWindowHook));
    // The fields are restored one by one because the same structure holds the dock switches.
    // Assigning the saved structure whole would also set those back to their values from when the
    // manager was made.
    TRUKFormsHooks& hooks = rukFormsHooks();
    hooks.LayeredDrawing = savedFormsHooks_.LayeredDrawing;
    hooks.AlphaBlendOptions = savedFormsHooks_.AlphaBlendOptions;
    hooks.AlphaBlendPercent = savedFormsHooks_.AlphaBlendPercent;
    hooks.FindDockSite = savedFormsHooks_.FindDockSite;
    hooks.ToolbarFormsChanged = savedFormsHooks_.ToolbarFormsChanged;
    hooks.IsCustomForm = savedFormsHooks_.IsCustomForm;
    hooks.FindControlSingleton = savedFormsHooks_.FindControlSingleton;
    hooks.SkinVersion = savedFormsHooks_.SkinVersion;
    hooks.FloatArrowImage = savedFormsHooks_.FloatArrowImage;
    hooks.StylePopup = savedFormsHooks_.StylePopup;
    rukSceneHooks().SkinID = nullptr;
}

bool TRUKManager::MainWindowHook(TMessage& message) {
    // WParam is nonzero when the application becomes active and zero when it loses activation. The
    // false below lets the message go on to its normal handling.
    if (message.Msg == WM_ACTIVATEAPP) ApplicationActivated(message.WParam != 0);
    return false;
}

// --- Skins

bool TRUKManager::LoadSkin(const UnicodeString& fileName, bool showError) {
    // With no layout file named, a load on top of a loaded skin takes the present places of the
    // forms over to the new skin.
    return LoadSkin(fileName, UnicodeString(), showError);
}

bool TRUKManager::LoadSkin(const UnicodeString& fileName, const UnicodeString& layoutFileName,
                           bool showError) {
    // False means the requested skin was not loaded, even though the built-in one may now be in
    // its place.
    bool result;
    {
        TRUKSkinLoader loader(this);
        loader.LayoutFileName = layoutFileName;
        result = loader.LoadFromFileName(fileName);
    }
    // The message is for a file that exists but cannot be used. A missing file, or the empty name
    // of the built-in skin, falls back without a dialog.
    if (!result && showError && !fileName.empty() &&
        WideFileExists(RUKSkinManager()->GetFullFileName(fileName)))
        ShowErrorDialog(u"Can't load skin \"" + fileName + u"\": Invalid skin format.");
    return result;
}

bool TRUKManager::LoadSkin(TRUKSkin* skin) {
    TRUKSkinLoader loader(this);
    return loader.LoadFromSkinObject(skin);
}

void TRUKManager::UnloadSkin() {
    SkinLoadingBegin();
    ClearSkinData();
}

// Empties what a skin fills in. The loader calls it before every load and again after a failed
// one, so it must work on a half-filled manager too.
void TRUKManager::ClearSkinData() {
    // BeginLoading() saves the present layout only while this flag is set, so a later load does
    // not overwrite the stored layout with one that lacks the skin's forms.
    skinLoaded_ = false;
    blurSettings_->Reset();
    SetSkinVersion(TRUKSkinVersion());
    fonts_->Clear();
    details_->Clear();
    theme_->Clear();
    customForms_->Clear();
    customProviders_->Clear();
    // Walks a copy of the list, so a layout that registers or unregisters itself during Clear()
    // does not upset the loop.
    for (TRUKSceneLayout* layout : std::vector<TRUKSceneLayout*>(rukSceneLayouts()))
        layout->Clear();
}

void TRUKManager::SkinLoadingBegin() {
    SendMessageToAll(WM_RUKNOTIFY, rukNotifyLoadingBegin, 0, true);
}

void TRUKManager::SkinLoadingEnd() {
    // The flag is set before the messages, which are handled at once and in this order, so
    // handlers already see a loaded skin. The forms validate their state and refresh their layers
    // before they hear that loading has ended.
    skinLoaded_ = true;
    SendMessageToAll(WM_RUKNOTIFY, rukNotifyValidateState, 0, true);
    SendMessageToAll(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0, true);
    SendMessageToAll(WM_RUKNOTIFY, rukNotifyLoadingEnd, 0, true);
}

// The bare name of the skin file without extension, for instance "Night" for "Night.dat". Without
// a file name it is "Default", so the providers' settings of the built-in skin still have a
// section to go to.
UnicodeString TRUKManager::GetSkinID() const {
    const UnicodeString id = WideExtractFileNameWithoutExt(skinFileName_);
    return id.empty() ? UnicodeString(u"Default") : id;
}

// Version changes have to go through here, or the number the forms compare would no longer match
// the version kept for saving. The sum keeps versions in order as long as Minor stays below 10.
void TRUKManager::SetSkinVersion(const TRUKSkinVersion& value) {
    skinVersion_ = value;
    // The forms compare it as a number: 350.1 is 350 and a tenth.
    rukFormsHooks().SkinVersion = double(value.Major) + double(value.Minor) / 10.0;
}

// --- Forms, providers, names

TRUKScene* TRUKManager::AddCustomForm(const UnicodeString& name) {
    // The manager becomes the owner before the name is set, so the naming goes through
    // ValidateRename() and a name already in use throws. The scene is then freed and never enters
    // the list.
    TRUKScene* scene = rtl::New<TRUKScene>(static_cast<TComponent*>(this));
    try {
        scene->SetName(name);
    } catch (...) {
        rtl::Free(scene);
        throw;
    }
    customForms_->Add(scene);
    return scene;
}

// Makes a provider of the class the skin names. A name in use or a class without the binding
// interface throws, and the component is freed first, so the list holds only named, usable
// providers. The exception reaches the caller and fails the skin.
TComponent* TRUKManager::AddCustomProvider(const UnicodeString& name, TClass componentClass) {
    TComponent* component = rtl::CreateComponent(componentClass, this);
    try {
        component->SetName(name);
        ComPtr<IRUKBindingProvider> provider;
        if (!Supports(component, provider))
            throw ERUKException(componentClass->ClassName() +
                                u" should support IRUKBindingProvider interface");
    } catch (...) {
        rtl::Free(component);
        throw;
    }
    customProviders_->Add(component);
    return component;
}

// Looks through all registered forms, the application's own as well as those made by a skin.
TRUKForm* TRUKManager::FindForm(const UnicodeString& name) const {
    return rukForms().Find(name);
}

// The main form is by convention the first in the form list; null while the list is empty.
TRUKForm* TRUKManager::GetMainForm() const {
    return rukForms().Count() > 0 ? rukForms().GetItem(0) : nullptr;
}

// The first match wins: the manager's own scenes and providers, then the binding components, then
// what the main form owns, and last the callback. The base version is called by its qualified
// name, as a plain call would come back here.
TComponent* TRUKManager::FindComponent(const UnicodeString& name) const {
    if (name.empty()) return nullptr;
    if (TComponent* c = TComponent::FindComponent(name)) return c;
    if (TComponent* c = rukBindingComponents()->Find(name)) return c;
    if (TRUKForm* main = GetMainForm())
        if (TComponent* c = main->FindComponent(name)) return c;
    return OnFindComponent ? OnFindComponent(name) : nullptr;
}

// Looks at the components owned directly by the given one, names compared without case, and then
// at those of the main form. The second search passes the main form itself, so the call nests once
// at most. A null start finds nothing, not even in the main form.
bool TRUKManager::FindControlSingleton(const UnicodeString& name, TComponent* component,
                                       TComponent*& control) const {
    control = nullptr;
    if (!component) return false;
    for (Integer i = 0; i < component->ComponentCount(); ++i) {
        auto* c = rtl::As<TRUKControl>(component->Components(i));
        if (c && rtl::SameText(c->Name(), name) && c->Styles().Contains(csSingleton)) {
            control = c;
            return true;
        }
    }
    TRUKForm* main = GetMainForm();
    return main && component != main && FindControlSingleton(name, main, control);
}

bool TRUKManager::FindDockSite(TRUKForm* form, IRUKDockSite*& site) const {
    site = nullptr;
    const TRUKFormList& forms = rukForms();
    // The first form that accepts wins, in list order. The pointer is tested as well as the
    // result, and it is cleared after the loop because a form that declined may have written to
    // it.
    for (Integer i = 0; i < forms.Count(); ++i)
        if (forms.GetItem(i)->GetDockSite(form, site) && site) return true;
    site = nullptr;
    return false;
}

// Layouts are searched in the order they were added, so with the same name in two layouts the item
// of the earlier one is found.
bool TRUKManager::FindLayoutItem(const UnicodeString& name, TComponent*& item) const {
    item = nullptr;
    for (TRUKSceneLayout* layout : rukSceneLayouts()) {
        TRUKLayoutCustomItem* found = nullptr;
        if (layout->Find(name, found) && found) {
            item = found;
            return true;
        }
    }
    return false;
}

// Components, forms and layout items are looked up separately, so a name is free only if none of
// the three searches finds it.
bool TRUKManager::IsNameFree(const UnicodeString& name) const {
    TComponent* item = nullptr;
    return !FindComponent(name) && !FindForm(name) && !FindLayoutItem(name, item);
}

UnicodeString TRUKManager::GetUniqueName(TObject* obj) const {
    return GetUniqueName(obj ? SchemaGetClassName(obj->ClassType()) : UnicodeString(u"Object"));
}

// Tries the bare name, then numbers from 1: with "Panel" and "Panel1" taken the result is
// "Panel2". No counter is kept, so a number that has become free is given out again.
UnicodeString TRUKManager::GetUniqueName(const UnicodeString& base) const {
    if (IsNameFree(base)) return base;
    for (Integer i = 1;; ++i) {
        const UnicodeString name = base + IntToStr(i);
        if (IsNameFree(name)) return name;
    }
}

void TRUKManager::ValidateRename(TComponent* component, const UnicodeString& curName,
                                 const UnicodeString& newName) {
    // The base check knows only the components the manager owns; the forms are checked separately
    // because others may own them. A form may keep its own name, hence the comparison with the
    // component.
    TComponent::ValidateRename(component, curName, newName);
    if (TRUKForm* form = FindForm(newName); form && form != component)
        throw EComponentError(u"A component named " + newName + u" already exists");
}

// --- Layouts

void TRUKManager::LayoutAdd(TRUKSceneLayout* layout) {
    auto& list = rukSceneLayouts();
    // Null and repeated additions are ignored, so each layout is loaded, cleared and saved once
    // per pass.
    if (layout && std::find(list.begin(), list.end(), layout) == list.end()) list.push_back(layout);
}

void TRUKManager::LayoutRemove(TRUKSceneLayout* layout) {
    auto& list = rukSceneLayouts();
    list.erase(std::remove(list.begin(), list.end(), layout), list.end());
}

TRUKSceneLayout* TRUKManager::GetLayout(Integer index) const {
    // An index out of range throws std::out_of_range. A negative one becomes a huge unsigned
    // number and throws as well.
    return rukSceneLayouts().at(std::size_t(index));
}

Integer TRUKManager::GetLayoutCount() const {
    return Integer(rukSceneLayouts().size());
}

// --- Settings

namespace {

// Ties an ini key to the switch it sets. For a switch declared as a reference, the address is that
// of the hook field behind it.
struct TRUKManagerSwitch {
    const char16_t* Key;
    bool* Value;
};

// In the order they are read.
std::vector<TRUKManagerSwitch> ManagerSwitches() {
    return {{u"DockEngineFormMagnet", &DockEngineFormMagnet},
            {u"DockEnginePinnedToMasterAnimation", &DockEnginePinnedToMasterAnimation},
            {u"DockEngineShowFloatArrow", &DockEngineShowFloatArrow},
            {u"DockEngineToolBarAnimation", &DockEngineToolBarAnimation},
            {u"FadingEffect", &UseFadingEffect},
            {u"UseTabCtrlAnimateScrolling", &UseTabCtrlAnimateScrolling},
            {u"UseVisualDisplayAnimation", &UseVisualDisplayAnimation},
            {u"UseSpectrumAnimation", &UseSpectrumAnimation}};
}

} // namespace

void TRUKManager::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                             const UnicodeString& layoutFileName) {
    if (!ini) return;
    // Starts empty, so options missing from the ini end up off, whatever was set before.
    TRUKAlphaBlendBehavior behavior;
    if (ini->ReadBool(section, u"AlphaBlendAnimation", false)) behavior.Include(aboAnimation);
    if (ini->ReadBool(section, u"AlphaBlendDisableIfActive", false)) behavior.Include(aboDisableIfActive);
    if (ini->ReadBool(section, u"AlphaBlendDisableIfHover", false)) behavior.Include(aboDisableIfHover);
    SetAlphaBlendBehavior(behavior);
    // Clamped before the cast to Byte, which would otherwise wrap: 300 in the ini gives 100 here,
    // not 44.
    SetAlphaBlendPercent(Byte(std::clamp<Integer>(ini->ReadInteger(section, u"AlphaBlend", 100), 0, 100)));
    ColorSchema.Hue = Byte(std::clamp<Integer>(ini->ReadInteger(section, u"Hue", 0), 0, 255));
    ColorSchema.HueIntensivity =
        Byte(std::clamp<Integer>(ini->ReadInteger(section, u"HueIntensivity", 100), 0, 255));
    SetLayeredDrawMode(ini->ReadBool(section, u"AllowPerPixelTransparency", true));
    // Comes after the colour values because the loader copies ColorSchema into the schema before
    // it reads any object. A missing "Skin" key gives the empty name, which is the built-in skin.
    LoadSkin(ini->ReadString(section, u"Skin", UnicodeString()), layoutFileName, true);
    // Read after the load, since the loader turns two of these switches off and puts their old
    // values back at its end; what the ini says then stands. A missing key means on.
    for (const TRUKManagerSwitch& s : ManagerSwitches())
        *s.Value = ini->ReadBool(section, s.Key, true);
}

// Writes the keys ConfigLoad() reads, so a setting added to one belongs in the other too. The
// built-in skin is stored as an empty name, and the form layout is not included.
void TRUKManager::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    ini->WriteBool(section, u"AlphaBlendAnimation", alphaBlendBehavior_.Contains(aboAnimation));
    ini->WriteBool(section, u"AlphaBlendDisableIfActive", alphaBlendBehavior_.Contains(aboDisableIfActive));
    ini->WriteBool(section, u"AlphaBlendDisableIfHover", alphaBlendBehavior_.Contains(aboDisableIfHover));
    ini->WriteInteger(section, u"AlphaBlend", alphaBlendPercent_);
    ini->WriteBool(section, u"AllowPerPixelTransparency", layeredDrawMode_);
    ini->WriteInteger(section, u"Hue", ColorSchema.Hue);
    ini->WriteInteger(section, u"HueIntensivity", ColorSchema.HueIntensivity);
    ini->WriteString(section, u"Skin", skinFileName_);
    ini->WriteBool(section, u"UseTabCtrlAnimateScrolling", UseTabCtrlAnimateScrolling);
    ini->WriteBool(section, u"UseVisualDisplayAnimation", UseVisualDisplayAnimation);
    ini->WriteBool(section, u"UseSpectrumAnimation", UseSpectrumAnimation);
    ini->WriteBool(section, u"DockEngineFormMagnet", DockEngineFormMagnet);
    ini->WriteBool(section, u"DockEnginePinnedToMasterAnimation", DockEnginePinnedToMasterAnimation);
    ini->WriteBool(section, u"DockEngineShowFloatArrow", DockEngineShowFloatArrow);
    ini->WriteBool(section, u"DockEngineToolBarAnimation", DockEngineToolBarAnimation);
    ini->WriteBool(section, u"FadingEffect", UseFadingEffect);
}

namespace {

// A form glued to another in a saved layout: the side of the form against its master and its
// place along that side, at the scale the forms are laid out at now.
struct TSavedGlue {
    TRUKForm* Form;
    TRUKForm* Master;
    TRUKFormMagnetType Side;
    Integer Along;
};

// The glue of a layout saved at another skin scale, read from the saved places (at the same
// scale the places are taken as they are, so nothing is laid out again). Groups are walked
// from the main form first, breadth first, so a master always comes before its forms.
std::vector<std::vector<TSavedGlue>> SavedGlue(TVUXIniFile* ini, TRUKForm* main) {
    struct TSaved {
        TRUKForm* Form;
        // The saved rectangle without its magnet margins, in the units of the scale it was saved
        // at.
        TRect Body;
        Integer Scale;
        // Set as soon as the form is the root or a member of a group, so no form lands in two
        // groups and the walk ends.
        bool Grouped = false;
    };
    const Integer now = rukFormsHooks().SkinScale;
    std::vector<TSaved> saved;
    bool differs = false;
    for (Integer i = 0; i < rukForms().Count(); ++i) {
        TRUKForm* form = rukForms().GetItem(i);
        const UnicodeString section = form->Name();
        // A form without a saved place, a docked one or one not in the normal state has no
        // rectangle of its own to be glued by.
        if (!ini->ExistsKey(section, u"Position") || ini->ReadBool(section, u"Docked", false) ||
            ini->ReadInteger(section, u"WindowState", 0) != afwsNormal)
            continue;
        // An entry without a scale counts as scale 1. The lower limit also keeps zero from
        // becoming the divisor in MulDiv() below.
        const Integer scale = std::max<Integer>(1, ini->ReadInteger(section, u"PositionScale", 1));
        differs = differs || scale != now;
        // The margins belong to the present scale, while the saved rectangle has the old one, so
        // they are converted back: 8 at scale 2 becomes 4 for a place saved at scale 1.
        const TRect m = form->MagnetRectOffsets();
        const TRect margins(MulDiv(m.Left, scale, now), MulDiv(m.Top, scale, now),
                            MulDiv(m.Right, scale, now), MulDiv(m.Bottom, scale, now));
        saved.push_back({form, acRectContent(ini->ReadRect(section, u"Position"), margins), scale});
    }
    std::vector<std::vector<TSavedGlue>> groups;
    // With all places saved at the present scale the result is empty, and LayOutGlued() then does
    // nothing.
    if (!differs) return groups;
    // Puts the main form first and leaves the others in list order. It has to happen before the
    // walk, which keeps pointers to the elements of this vector.
    std::stable_partition(saved.begin(), saved.end(), [main](const TSaved& s) { return s.Form == main; });
    for (TSaved& root : saved) {
        if (root.Grouped) continue;
        root.Grouped = true;
        std::vector<TSaved*> members{&root};
        std::vector<TSavedGlue> group;
        // Goes by index because members grows inside the loop. The reference to the master stays
        // good, as it refers to an element of saved, which no longer changes.
        for (std::size_t at = 0; at < members.size(); ++at) {
            const TSaved& master = *members[at];
            for (TSaved& other : saved) {
                if (other.Grouped) continue;
                // Works on a copy, since MagnetToRect() may move the rectangle to where it snaps.
                // The offset below is taken from the snapped rectangle, and the saved one stays as
                // read.
                TRect r = other.Body;
                const TRUKFormMagnetType side = TRUKMagnet::MagnetToRect(r, master.Body);
                if (side == mtNone) continue;
                other.Grouped = true;
                members.push_back(&other);
                // A form above or below its master is placed by its left edge, one beside it by
                // its top edge.
                const Integer along =
                    side == mtTop || side == mtBottom ? r.Left - master.Body.Left : r.Top - master.Body.Top;
                // The offset is brought to the present scale: 40 saved at scale 1 becomes 80 at
                // scale 2. Adding entries as they are found puts a master's own entry before those
                // of the forms glued to it.
                group.push_back({other.Form, master.Form, side, MulDiv(along, now, other.Scale)});
            }
        }
        // A form with nothing glued to it makes no group and keeps the place the layout gives it.
        if (!group.empty()) groups.push_back(std::move(group));
    }
    return groups;
}

// Each glued form goes flush against its master again, then each group as a whole into the
// work area of its first form.
void LayOutGlued(const std::vector<std::vector<TSavedGlue>>& groups) {
    for (const std::vector<TSavedGlue>& group : groups) {
        for (const TSavedGlue& g : group) {
            // Docked and pinned forms get their place from the dock site or the master, so they
            // are not placed here.
            if (g.Form->GetIsDocked() || g.Form->Placement()->PinnedToMaster()->GetActive()) continue;
            // Read anew for each entry, because the master may itself have been moved by an
            // earlier entry of the group.
            const TRect m = g.Master->GetMagnetRect();
            const TRect b = g.Form->GetMagnetRect();
            const Integer w = b.Width(), h = b.Height();
            TRect r;
            switch (g.Side) {
            case mtBottom:
                r = Bounds(m.Left + g.Along, m.Bottom, w, h);
                break;
            case mtTop:
                // Above the master, the form's own height is taken off: a master top at 300 and a
                // height of 120 put the form at 180.
                r = Bounds(m.Left + g.Along, m.Top - h, w, h);
                break;
            case mtRight:
                r = Bounds(m.Right, m.Top + g.Along, w, h);
                break;
            case mtLeft:
                r = Bounds(m.Left - w, m.Top + g.Along, w, h);
                break;
            case mtNone:
                continue;
            }
            // The rectangle was worked out without margins, so they are added again to get the
            // bounds of the window.
            g.Form->SetBoundsRect(acRectInflate(r, g.Form->MagnetRectOffsets()));
        }
        // The master of the first entry is the root of the group. It has no entry of its own and
        // must be added here to move along with the rest.
        std::vector<TRUKForm*> forms{group.front().Master};
        for (const TSavedGlue& g : group)
            forms.push_back(g.Form);
        TRect all = forms.front()->BoundsRect();
        for (TRUKForm* f : forms) {
            const TRect r = f->BoundsRect();
            all = TRect(std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
                        std::max(all.Bottom, r.Bottom));
        }
        TRect fitted = all;
        // The enclosing rectangle is fitted, not the single forms, so the group moves as one and
        // stays glued. If the group starts at -30 and the fitted one at 0, each form goes 30 to
        // the right.
        TRUKScreenHelper::MakeFullyVisible(fitted, TRect(),
                                           MonitorGet(forms.front()->BoundsRect())->GetWorkareaRect());
        const TPoint delta(fitted.Left - all.Left, fitted.Top - all.Top);
        if (delta.X == 0 && delta.Y == 0) continue;
        for (TRUKForm* f : forms)
            f->SetBounds(f->Left() + delta.X, f->Top() + delta.Y, f->Width(), f->Height());
    }
}

} // namespace

// Providers come first, then the forms. The glue is read from the ini before the forms take their
// places and applied after them, since it builds on their present sizes. Providers are stored
// under the skin's ID, forms under their own names.
void TRUKManager::ConfigLoadLayout(TVUXIniFile* ini) {
    if (!ini) return;
    const UnicodeString id = GetSkinID();
    for (Integer i = 0; i < customProviders_->Count(); ++i) {
        ComPtr<IRUKConfigurableObject> configurable;
        if (Supports(customProviders_->Items(i), configurable)) configurable->ConfigLoad(ini, id);
    }
    // A layout saved at another skin scale: its forms come back at this scale's sizes, so the
    // forms glued together are laid out again as they were glued, not left on each other.
    const std::vector<std::vector<TSavedGlue>> glue = SavedGlue(ini, GetMainForm());
    rukForms().ConfigLoad(ini);
    LayOutGlued(glue);
}

void TRUKManager::ConfigLoadLayout(const UnicodeString& fileName) {
    TVUXIniFile ini(fileName, false);
    ConfigLoadLayout(&ini);
}

// Saves in the same order as the load. The caller's ini is added to, not emptied, so entries of
// other skins' providers are kept.
void TRUKManager::ConfigSaveLayout(TVUXIniFile* ini) {
    if (!ini) return;
    const UnicodeString id = GetSkinID();
    for (Integer i = 0; i < customProviders_->Count(); ++i) {
        ComPtr<IRUKConfigurableObject> configurable;
        if (Supports(customProviders_->Items(i), configurable)) configurable->ConfigSave(ini, id);
    }
    rukForms().ConfigSave(ini);
}

void TRUKManager::ConfigSaveLayout(const UnicodeString& fileName) {
    // Written from empty, so the sections of forms that are gone do not stay behind.
    TVUXIniFile ini;
    ConfigSaveLayout(&ini);
    ini.SaveToFile(fileName, ini.Encoding());
}

// --- Appearance

void TRUKManager::SetAlphaBlendBehavior(TRUKAlphaBlendBehavior value) {
    if (alphaBlendBehavior_ == value) return;
    alphaBlendBehavior_ = value;
    // The copy in the hooks is written before the forms are told to update, so it already holds
    // the new value when they do.
    rukFormsHooks().AlphaBlendOptions = value;
    rukForms().UpdateAlphaBlendSettings();
}

void TRUKManager::SetAlphaBlendPercent(Byte value) {
    if (alphaBlendPercent_ == value) return;
    alphaBlendPercent_ = value;
    rukFormsHooks().AlphaBlendPercent = value;
    rukForms().UpdateAlphaBlendSettings();
}

void TRUKManager::SetLayeredDrawMode(bool value) {
    if (layeredDrawMode_ == value) return;
    layeredDrawMode_ = value;
    // The drawing hook reads the setting at each call, so a refresh of the layers is all the forms
    // need.
    SendMessageToAll(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0, true);
}

bool TRUKManager::GetCanUseBlurEffect() const {
    // The blur behind of the system it was made for has no counterpart here.
    return false;
}

void TRUKManager::BlurSettingsChanged(TObject*) {
    // Reached from each setter and from Reset(), so clearing a skin that changed the blur settings
    // refreshes the forms too.
    SendMessageToAll(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0, true);
}

// --- Messages

void TRUKManager::SendMessageToForm(TRUKForm* form, UINT message, WPARAM wParam, LPARAM lParam, bool send) {
    // A form under destruction is skipped: neither sending to it nor making a window for it makes
    // sense any more.
    if (!form || form->IsDestroying()) return;
    // Sent on the main thread is the window procedure called at once; a form whose window is
    // being made again later still gets it (the class library makes windows on demand).
    if (send) {
        form->Perform(message, wParam, lParam);
        return;
    }
    // Posting needs a real window, so one is made if the form has none yet.
    form->HandleNeeded();
    PostMessageW(form->Handle(), message, wParam, lParam);
}

void TRUKManager::SendMessageToAll(UINT message, WPARAM wParam, LPARAM lParam, bool send) {
    if (Application && Application->IsDestroying()) return;
    const TRUKFormList& forms = rukForms();
    // A message sent at once can make its handler remove forms, so the loop runs backwards and
    // checks the count again at each step. If five forms shrink to three while the last one is
    // served, index 3 is skipped and the loop goes on with 2.
    for (Integer i = forms.Count() - 1; i >= 0; --i)
        if (i < forms.Count()) SendMessageToForm(forms.GetItem(i), message, wParam, lParam, send);
}

void TRUKManager::ApplicationActivated(bool active) {
    MSG pending;
    const TRUKFormList& forms = rukForms();
    // Takes out activation messages still waiting from an earlier switch, so after quick switching
    // back and forth a form sees just the latest state. A form without a window has none waiting
    // and is not given one for this.
    for (Integer i = 0; i < forms.Count(); ++i)
        if (forms.GetItem(i)->HandleAllocated())
            while (PeekMessageW(&pending, forms.GetItem(i)->Handle(), WM_RUKAPPACTIVE, WM_RUKAPPACTIVE,
                                PM_REMOVE)) {
            }
    // Posted, not sent, so the forms react after the present activation message has been dealt
    // with.
    SendMessageToAll(WM_RUKAPPACTIVE, active ? 1 : 0, 0, false);
}

// --- Toolbar zones

void TRUKManager::DoToolbarFormsChanged(TObject*) {
    // The timer lives only while there are toolbar forms. When the last one goes, the float arrow
    // goes with it, as nothing would take it away later.
    if (toolbarForms_->Count() == 0) {
        toolbarZoneTimer_.reset();
        floatArrow_.reset();
        return;
    }
    if (!toolbarZoneTimer_)
        toolbarZoneTimer_ =
            std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKManager::DoCheckToolbarZones), 100, true);
}

void TRUKManager::DoCheckToolbarZones(TObject*) {
    // While a popup menu is open the arrow stays as it is, neither shown nor hidden.
    if (acMenusHasActivePopup()) return;
    TRUKForm* target = nullptr;
    POINT cursor{};
    GetCursorPos(&cursor);
    const TPoint p(cursor.x, cursor.y);
    // The larger of the two arrows' sizes, the width of the one and the height of the other, so
    // one margin serves every zone.
    const Integer margin =
        std::max(theme_->FloatArrow().GetFrameWidth(), theme_->FloatArrowVert().GetFrameHeight());
    TRUKToolbarZone zone;
    if (TRUKToolbarHelper::DetectZone(p, margin, zone)) {
        // Picks the first toolbar form of this zone that is not on screen. A visible one needs no
        // arrow.
        for (Integer i = 0; i < toolbarForms_->Count() && !target; ++i) {
            TRUKForm* form = toolbarForms_->GetItem(i);
            if (!form->GetRealVisible() && form->Placement()->ToolBar()->Zone() == zone) target = form;
        }
    }
    if (!target) {
        floatArrow_.reset();
        return;
    }
    if (!floatArrow_) floatArrow_.reset(rtl::New<TRUKFloatArrow>(static_cast<TComponent*>(nullptr)));
    // Called only when the target changes; otherwise each timer tick would show the arrow anew at
    // the same form.
    if (floatArrow_->Form() != target) floatArrow_->ShowAtForm(target);
}

TRUKForm* TRUKManager::FloatArrowForm() const {
    return floatArrow_ ? floatArrow_->Form() : nullptr;
}

// ---- The single manager ----

TVUXStyleHint* TRUKManager::RuntimeHintStyle() {
    return Theme().HintStyle();
}

void TRUKManager::RuntimeStylePopup(TVUXPopup* menu) {
    Theme().ApplyTo(menu);
}

namespace {

// The lower floors reach the manager through the runtime interface; asking makes the manager,
// as RUKManager() does.
TRUKRuntime* ManagerRuntime() {
    return RUKManager();
}
// The comma expression registers the function during static initialisation of this unit. Only its
// address is handed over, so no manager is made yet.
const bool managerRuntimeRegistered = (rukRegisterRuntime(&ManagerRuntime), true);

} // namespace

// Makes the manager on the first call and returns null once the program's exit has freed it, so
// code that runs late must allow for null. The pointer is set only after the constructor returns,
// so the constructor must not call this function.
TRUKManager* RUKManager() {
    TRUKManager*& instance = ManagerInstance();
    if (!instance && !managerFinalized) {
        // What the manager's destructor still uses is made first, so it is freed after it.
        rukForms();
        rukSceneLayouts();
        rukBindingComponents();
        RUKSkinManager();
        // Constructed after the lists above, so it is destroyed before them. Being static, it is
        // made once even if the manager is freed and made again.
        static TRUKManagerFinalizer finalizer;
        instance = new TRUKManager();
    }
    return instance;
}

void rukFreeManager() {
    TRUKManager*& instance = ManagerInstance();
    TRUKManager* manager = instance;
    // The pointer is cleared before the delete, so nobody is handed a manager that is half
    // destroyed. A second call then deletes null, which does nothing.
    instance = nullptr;
    delete manager;
}

// ---- The skin loader ----

TRUKSkinLoader::TRUKSkinLoader(TRUKManager* manager) : manager_(manager) {}

TRUKSkinLoader::~TRUKSkinLoader() = default;

// Everything that depends on the old forms is noted here, before ClearSkinData() removes them.
// Each call needs its EndLoading(), which also turns the switched-off animations on again.
void TRUKSkinLoader::BeginLoading() {
    // The animations are off while the forms are moved into place, and the values kept here are
    // restored at the end of the load.
    savedPinnedToMasterAnimation_ = DockEnginePinnedToMasterAnimation;
    savedToolBarAnimation_ = DockEngineToolBarAnimation;
    DockEnginePinnedToMasterAnimation = false;
    DockEngineToolBarAnimation = false;

    // The glue is kept by name: the skin's own forms are made again.
    glued_.clear();
    if (TRUKForm* main = manager_->GetMainForm()) {
        TRUKGluedForms glued;
        glued.Populate(main);
        for (Integer i = 0; i < glued.Count(); ++i) {
            const TRUKGluedForms::Item& item = glued.GetItem(i);
            // A pair is kept only with both ends present, as the names are taken from the forms.
            if (item.Form && item.MasterForm)
                glued_.push_back({item.Form->Name(), item.MasterForm->Name(), item.MagnetType});
        }
    }

    // A named layout file has priority. Otherwise the present places are stored, but only with a
    // skin loaded and outside design mode; if neither applies, the layout ini keeps what it
    // already held.
    if (!LayoutFileName.empty())
        manager_->LayoutIni().LoadFromFile(LayoutFileName);
    else if (manager_->SkinLoaded() && !TRUKDesignHelper::IsDesigning())
        manager_->ConfigSaveLayout(&manager_->LayoutIni());

    // Comes after the layout was stored, so the restore does not show up in it. A hidden main form
    // is left alone.
    if (Application && Application->MainFormOnTaskBar())
        if (TCustomForm* main = Application->MainForm();
            main && main->Visible() && main->WindowState() == wsMinimized)
            Application->Restore();

    manager_->SkinLoadingBegin();
}

// The order matters: saved places first, then places for forms that have none, then the old glue
// on top of both. The end of loading is announced once the forms stand still, and the rest of the
// program hears of the new skin last.
void TRUKSkinLoader::EndLoading() {
    manager_->SendMessageToAll(WM_RUKNOTIFY, rukNotifyValidateState, 0, true);
    manager_->ConfigLoadLayout(&manager_->LayoutIni());
    PlaceNewForms(manager_->LayoutIni());

    TRUKGluedForms glued;
    for (const TGlued& g : glued_) {
        TRUKForm* form = manager_->FindForm(g.Form);
        TRUKForm* master = manager_->FindForm(g.Master);
        // A form the new skin no longer has is not found by name, and its pair is dropped.
        if (form && master) glued.Add(g.MagnetType, form, master);
    }
    glued.RecalculateBounds();
    glued_.clear();

    manager_->SkinLoadingEnd();
    DockEnginePinnedToMasterAnimation = savedPinnedToMasterAnimation_;
    DockEngineToolBarAnimation = savedToolBarAnimation_;

    if (const TRUKSkinChangedProc& proc = rukSkinChangedProc())
        proc(evt::SkinLoaded, 0);
    else if (TZOLVCore* core = TZOLVCore::Core())
        if (IZOLVServiceMessageDispatcher* dispatcher = core->MessageDispatcher())
            dispatcher->Send(evt::SkinLoaded, 0, nullptr);
}

void TRUKSkinLoader::PlaceNewForms(TVUXIniFile& ini) {
    // Left where the default placement puts them, a master and all its forms would stand on one
    // spot in the middle of the screen: each form that has a master goes flush below the column
    // of forms already stacked under that master (directly or through others), left-aligned with
    // it, in the form list's order.
    auto isNew = [&](TRUKForm* form) { return !ini.ExistsKey(form->Name(), u"Position"); };
    // The form hangs from the master, directly or through other forms (a bounded walk).
    auto under = [](TRUKForm* form, TRUKForm* master) {
        // Follows the chain of masters: for a form whose master hangs from the main form, the
        // second step finds it. The limit ends the walk even if the masters form a ring.
        for (Integer depth = 0; form && depth < rukForms().Count(); ++depth, form = form->MasterForm())
            if (form->MasterForm() == master) return true;
        return false;
    };
    // The forms placed so far in this run. The callback below lets the stacking ask whether a form
    // is among them.
    std::vector<TRUKForm*> stacked;
    for (Integer i = 0; i < rukForms().Count(); ++i) {
        TRUKForm* form = rukForms().GetItem(i);
        TRUKForm* master = form->MasterForm();
        // Left out are forms without a master or with a saved place, and those that are docked,
        // pinned or not in the normal state.
        if (!master || !isNew(form) || form->GetIsDocked() ||
            form->Placement()->PinnedToMaster()->GetActive() || form->Placement()->GetState() != afwsNormal)
            continue;
        rukStackUnderMaster(
            form, [&](TRUKForm* s) { return std::find(stacked.begin(), stacked.end(), s) != stacked.end(); });
        // A hidden one takes its place anew when it shows.
        form->Placement()->SetDefaultPlaced(!form->GetVisible());
        // Added after its own placement, so a form is not taken as part of the column it is about
        // to join.
        stacked.push_back(form);
    }

    // A main window placed for the first time takes its column along to the middle of the work
    // area (the wanted-visible forms count; the top stays on the work area).
    TRUKForm* main = manager_->GetMainForm();
    // A main form with a saved place stays there, and the forms stacked above keep the places they
    // have just been given.
    if (!main || !isNew(main) || main->Placement()->GetState() != afwsNormal) return;
    std::vector<TRUKForm*> group{main};
    TRect column = main->GetMagnetRect();
    for (TRUKForm* s : stacked)
        if (under(s, main)) {
            // A hidden form moves along with the group but does not lengthen the column.
            group.push_back(s);
            if (s->GetVisible()) column.Bottom = std::max(column.Bottom, s->GetMagnetRect().Bottom);
        }
    const TRect area = MonitorGet(main->GetMagnetRect())->GetWorkareaRect();
    // For a work area from 0 to 1000, a column of 600 starts at 200. One of 1200 would start at
    // -100, and the limit puts it at 0.
    const Integer top = std::max(area.Top, area.Top + (area.Height() - column.Height()) / 2);
    // All forms move by the same distance, so they stay flush against each other.
    const Integer dy = top - column.Top;
    for (TRUKForm* f : group)
        f->SetBounds(f->Left(), f->Top() + dy, f->Width(), f->Height());
    // Stored after the whole group has moved, so the final places are the ones kept.
    for (TRUKForm* f : group)
        f->Placement()->Store();
}

// The result tells whether the requested skin was loaded. The fallback to the built-in one does
// not change it, and LoadSkin() uses it to decide on the error message.
bool TRUKSkinLoader::LoadFromFileName(const UnicodeString& fileName) {
    BeginLoading();
    bool result = false;
    try {
        manager_->ClearSkinData();
        result = LoadFile(fileName);
        if (!result) {
            // What a skin made before it failed goes first: its names would clash with the
            // built-in skin's.
            manager_->ClearSkinData();
            // LoadFile() records the name before it reads the schema, so a skin that fails there
            // has left its name behind. It is cleared here, so the settings do not store it.
            manager_->SetSkinFileName(UnicodeString());
            LoadFile(UnicodeString());
        }
    } catch (...) {
        // An exception that gets through still ends the loading properly: the animations are
        // restored and the forms get their end message.
        EndLoading();
        throw;
    }
    EndLoading();
    return result;
}

bool TRUKSkinLoader::LoadFromSkinObject(TRUKSkin* skin) {
    BeginLoading();
    bool result = false;
    try {
        manager_->ClearSkinData();
        // A skin object has no file, so the settings will store the empty name and the skin's ID
        // is "Default".
        manager_->SetSkinFileName(UnicodeString());
        // Null leaves the manager cleared with no skin read into it, and the result is false.
        if (skin) {
            try {
                LoadFromSkin(skin);
                result = true;
            } catch (const std::exception&) {
                // A skin whose schema fails leaves the built-in one, as a file would.
                manager_->ClearSkinData();
                LoadFile(UnicodeString());
            }
        }
    } catch (...) {
        EndLoading();
        throw;
    }
    EndLoading();
    return result;
}

// A package that cannot be read leaves the manager as it was. A failure in the schema comes later
// and leaves part of the skin behind, which the caller has to clear.
bool TRUKSkinLoader::LoadFile(const UnicodeString& fileName) {
    auto skin = std::make_unique<TRUKSkin>();
    const bool read =
        fileName.empty() ? rukLoadBuiltinSkin(skin.get()) : RUKSkinManager()->LoadSkin(fileName, skin.get());
    if (!read) return false;
    // Set before the schema is read, so objects asking for the skin's ID during the load get the
    // new one. The folder is not kept.
    manager_->SetSkinFileName(WideExtractFileName(fileName));
    try {
        LoadFromSkin(skin.get());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Follows child nodes by name and gives null as soon as one is missing, so a null start is allowed
// and callers test only the result.
TVUXXMLNode* FindPath(TVUXXMLNode* node, std::initializer_list<const char*> path) {
    for (const char* name : path) {
        if (!node) return nullptr;
        node = node->FindNode(name);
    }
    return node;
}

} // namespace

void TRUKSkinLoader::LoadFromSkin(TRUKSkin* skin) {
    TVUXXMLDocument document;
    skin->Resources().LoadSchema(u"Schema", document);
    manager_->Fonts().Load(skin);
    manager_->Details().Assign(&skin->Details());

    TRUKSchema schema(&skin->Resources());
    // The colours and the scale are set before the schema reads its first object, because values
    // already read are not converted afterwards.
    schema.ColorSchema = manager_->ColorSchema;
    manager_->SetSkinScale(rukSkinScale());
    schema.Scale = manager_->SkinScale();
    // The menus and hints go with the forms.
    vuxSetPopupScale(schema.Scale);
    // Set before the forms are loaded, so they find the version of the new skin in the hooks while
    // they read their properties.
    manager_->SetSkinVersion(skin->Details().Version);

    TVUXXMLNode* root = document.FindNode("skin");
    manager_->Theme().LoadFromSkin(root, &schema, skin->Resources());
    if (TVUXXMLNode* blur = FindPath(root, {"properties", "blur"}))
        schema.LoadObjectProperties(&manager_->BlurSettings(), blur);

    // Forms: a form comes after the master it is pinned to; masters that never appear leave
    // their forms to the end, unpinned.
    if (TVUXXMLNode* forms = FindPath(root, {"forms"})) {
        std::vector<TVUXXMLNode*> queue;
        for (Integer i = 0; i < forms->GetCount(); ++i)
            if (forms->GetNode(i)->NodeName == "form") queue.push_back(forms->GetNode(i));
        // Each pass loads the forms whose master exists. Given A on B, B on C and C alone, in that
        // order, the first pass loads C, the second B and the third A. A pass that loads nothing
        // ends the loop, so forms waiting for each other cannot hold it up.
        for (bool progress = true; progress && !queue.empty();) {
            progress = false;
            for (auto it = queue.begin(); it != queue.end();) {
                const UnicodeString master = (*it)->Attributes()->GetValue("master");
                TRUKForm* masterForm = master.empty() ? nullptr : manager_->FindForm(master);
                if (master.empty() || masterForm) {
                    LoadForm(*it, masterForm, &schema);
                    // erase() returns the next element, so the iterator moves on only in the other
                    // branch.
                    it = queue.erase(it);
                    progress = true;
                } else {
                    ++it;
                }
            }
        }
        for (TVUXXMLNode* node : queue)
            LoadForm(node, nullptr, &schema);
    }

    if (TVUXXMLNode* providers = FindPath(root, {"providers"})) {
        for (Integer i = 0; i < providers->GetCount(); ++i) {
            TVUXXMLNode* node = providers->GetNode(i);
            TClass cls = nullptr;
            // A provider whose class is unknown is skipped, and the rest of the skin still loads.
            if (!SchemaGetClass(node, cls, ClassOf<TComponent>()) || !cls) continue;
            TComponent* provider = manager_->AddCustomProvider(node->Attributes()->GetValue("name"), cls);
            schema.LoadObject(provider, node);
        }
    }

    for (TRUKSceneLayout* layout : std::vector<TRUKSceneLayout*>(rukSceneLayouts()))
        layout->LoadFromSkin(&schema);

    // Comes last because a reference may name an object that is read later than the one holding
    // it. By now the forms, providers and layouts all exist.
    schema.FixupReferences([this](const UnicodeString& name) { return manager_->FindComponent(name); });
}

void TRUKSkinLoader::LoadForm(TVUXXMLNode* node, TRUKForm* master, TRUKSchema* schema) {
    const UnicodeString name = node->Attributes()->GetValue("name");
    TRUKForm* form = manager_->FindForm(name);
    // A form that already exists, such as one of the application's own, is kept and just gets the
    // skin's properties. The master passed in matters only for a scene made here.
    if (!form) {
        TRUKScene* scene = nullptr;
        try {
            scene = manager_->AddCustomForm(name);
            // The scene did not exist when the begin message went to all forms, so it gets its own
            // and the later end message finds its counterpart.
            scene->Perform(WM_RUKNOTIFY, rukNotifyLoadingBegin, 0);
            scene->SetMasterForm(master);
            scene->HandleNeeded();
        } catch (const std::exception&) {
            // If a scene cannot be made, that one form is left out and the load goes on. An error
            // while its properties are read, further down, fails the whole skin.
            if (scene) rtl::Free(scene);
            return;
        }
        form = scene;
    }
    schema->LoadObject(form, node);
}

// ---- Saving ----

void TRUKManager::SaveSkin(TRUKSkin* skin) {
    if (!skin) return;
    // The details are copied first and the version is then overwritten, so a skin is saved under
    // the default version whatever version it was loaded with.
    skin->Details().Assign(details_.get());
    skin->Details().Version = rukDefaultSkinVersion;
    SetSkinVersion(rukDefaultSkinVersion);

    TVUXXMLDocument document;
    TRUKSchema schema(&skin->Resources());
    // The same scale the skin was loaded at, so sizes are written with the factor they were read
    // with.
    schema.Scale = skinScale_;
    fonts_->Save(skin);

    TVUXXMLNode* root = document.Add("skin");
    TVUXXMLNode* properties = root->Add("properties");
    theme_->SaveToSkin(root, &schema, skin->Resources());
    TVUXXMLNode* blur = properties->Add("blur");
    schema.SaveObjectProperties(blurSettings_.get(), blur, u"blur.");

    TVUXXMLNode* forms = root->Add("forms");
    const TRUKFormList& list = rukForms();
    for (Integer i = 0; i < list.Count(); ++i) {
        TRUKForm* form = list.GetItem(i);
        ComPtr<IRUKSchemaComplexProperty> complex;
        // A form that can save itself writes its own node, if it wants to be stored at all. The
        // others get a node with just the few properties listed below, so their content does not
        // enter the skin.
        if (Supports(form, complex)) {
            if (complex->IsStored()) complex->Save(forms->Add("form"), &schema);
            continue;
        }
        TVUXXMLNode* node = forms->Add("form");
        node->Attributes()->SetValue("name", form->Name());
        if (form->MasterForm()) node->Attributes()->SetValue("master", form->MasterForm()->Name());
        TVUXXMLNode* props = node->Add("properties");
        for (const char16_t* prop :
             {u"Bindings", u"InitialVisible", u"MagnetRectOffsets", u"Placement", u"SizingHitTestAreaWidth"})
            schema.SaveObjectProperty(form, props, prop);
    }

    TVUXXMLNode* providers = root->Add("providers");
    for (Integer i = 0; i < customProviders_->Count(); ++i) {
        TComponent* provider = customProviders_->Items(i);
        TVUXXMLNode* node = providers->Add("provider");
        node->Attributes()->SetValue("name", provider->Name());
        // The counterpart of the class lookup in LoadFromSkin(), which skips a provider whose
        // class name it cannot resolve.
        node->Attributes()->SetValue("class", SchemaGetClassName(provider->ClassType()));
        schema.SaveObject(provider, node);
    }

    // The version is written in two parts: 350 and 1 give target "350" and edition "1".
    root->Attributes()->SetValue("target", IntToStr(skinVersion_.Major));
    root->Attributes()->SetValue("edition", IntToStr(skinVersion_.Minor));

    for (TRUKSceneLayout* layout : rukSceneLayouts())
        layout->SaveToSkin(&schema);

    // Stored last, when the document is complete; nodes added after this would not be in the
    // package.
    skin->Resources().SaveSchema(u"Schema", document);
}
