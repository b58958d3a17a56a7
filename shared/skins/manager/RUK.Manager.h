#pragma once
// The skin runtime manager: the process-wide owner of the loaded skin.
//
// TRUKManager (RUKManager()) loads a skin package into live forms and providers and unloads it
// again, keeps the skin's theme, fonts and details, reads and writes the skin settings of the
// program's configuration and the per-form layout file, applies the alpha-blend, layered-drawing
// and blur settings to every skin form and broadcasts the engine's notify messages to them.
//
// TRUKSkinLoader wraps one skin change: every form goes into its loading state, the current
// layout is kept in memory (or read from a layout file), the forms glued to the main window are
// remembered by name, the package's schema document ("Schema") is read into the theme, the blur
// settings, the skin forms, the providers and the layouts, and afterwards the layout and the glue
// come back. A skin that cannot be read falls back to the built-in skin.
//
// The built-in skin is whatever the program hands over through rukSetBuiltinSkinData (or
// rukSetBuiltinSkinSource); with nothing set it is the program's raw-data resource "SKIN".
//
// The manager fills the forms' and scenes' hook records (rukFormsHooks(), rukSceneHooks()) while
// it lives, so the forms ask it for layered drawing, alpha blending, the dock-engine switches and
// the skin identifier.
//
// Threading: main thread only.

#include "platform/rtl/Component.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/skins/base/RUK.Runtime.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/forms/RUK.Scene.Forms.h"
#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class TRUKScene;
class TRUKSceneLayout;
class TRUKSkinTheme;
class TRUKManager;
class TVUXTimer;
class TRUKSchema;
class TVUXXMLNode;

// ---- Global switches of the engine (read and written with the skin settings) ----

// The forms' own switches are these variables: they alias the forms' hook record.
extern bool& DockEngineFormMagnet;
extern bool& DockEnginePinnedToMasterAnimation;
extern bool& DockEngineShowFloatArrow;
extern bool& DockEngineToolBarAnimation;
extern bool UseTabCtrlAnimateScrolling;
// UseVisualDisplayAnimation and UseSpectrumAnimation are the sound displays' (RUK.Scene.Controls.Visuals.h).
// The control library's fading of controls (key "FadingEffect"; acEngineFadingEnabled).
extern bool& UseFadingEffect;

// The scale skins are laid out at on this screen, from the system DPI: 2 from 168 dots per inch
// on (a 192-DPI screen draws a skin's 2x pictures at their own size), else 1. A skin loaded is
// laid out at the scale of its load.
Integer rukSkinScale();

// ---- The built-in skin ----

// Makes a stream over the built-in package; nil when there is none.
using TRUKBuiltinSkinSource = std::function<std::unique_ptr<TStream>()>;
// Replaces the source of the built-in skin; nil goes back to the resource "SKIN". Returns the
// previous one.
TRUKBuiltinSkinSource rukSetBuiltinSkinSource(TRUKBuiltinSkinSource source);
// The built-in package as bytes that live as long as the program (not copied, not owned).
void rukSetBuiltinSkinData(const void* data, std::size_t size);
// Reads the built-in skin; false when there is none or it cannot be read.
bool rukLoadBuiltinSkin(TRUKSkin* skin);

// ---- Settings objects ----

using TRUKAlphaBlendBehaviorOption = TRUKAlphaBlendOption;
using TRUKAlphaBlendBehavior = TRUKAlphaBlendOptions;

class TRUKManagerBlurSettings : public TVUXUnknownPersistent {
    ZOLV_CLASS(TRUKManagerBlurSettings, TVUXUnknownPersistent)
public:
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    Byte GetMaskSensitivity() const { return maskSensitivity_; }
    void SetMaskSensitivity(Byte value);
    // Enabled false, MaskSensitivity 128.
    void Reset();
    void Assign(TPersistent* source) override;
    TNotifyEvent OnChange;

private:
    void Changed();
    bool enabled_ = false;
    Byte maskSensitivity_ = 128;
};

// Answers a component by name when nothing else knows it.
using TRUKFindComponentEvent = std::function<TComponent*(const UnicodeString& name)>;

// ---- The manager ----

class TRUKManager : public TComponent, public TRUKRuntime {
    ZOLV_CLASS(TRUKManager, TComponent)
public:
    TRUKManager();
    ~TRUKManager() override;

    // --- The runtime interface of the lower floors: the theme's hint and menu styles.
    TVUXStyleHint* RuntimeHintStyle() override;
    void RuntimeStylePopup(TVUXPopup* menu) override;

    // --- Skins
    // False when the skin could not be loaded (the built-in one is then loaded instead). With
    // showError and an existing file the error dialog says "Can't load skin "<name>": Invalid
    // skin format."; a missing file falls back silently.
    bool LoadSkin(const UnicodeString& fileName, bool showError);
    bool LoadSkin(const UnicodeString& fileName, const UnicodeString& layoutFileName, bool showError);
    // An already read skin; the skin file name becomes empty. False when its schema failed.
    bool LoadSkin(TRUKSkin* skin);
    // Writes the live forms, providers, theme and layouts into the skin's "Schema" document.
    void SaveSkin(TRUKSkin* skin);
    void UnloadSkin();
    void ClearSkinData();
    void SkinLoadingBegin();
    void SkinLoadingEnd();
    // The skin file name without extension, "Default" for the built-in skin.
    UnicodeString GetSkinID() const;

    bool SkinLoaded() const { return skinLoaded_; }
    // The file name without folder; empty for the built-in skin.
    const UnicodeString& SkinFileName() const { return skinFileName_; }
    void SetSkinFileName(const UnicodeString& value) { skinFileName_ = value; }
    const TRUKSkinVersion& SkinVersion() const { return skinVersion_; }
    void SetSkinVersion(const TRUKSkinVersion& value);
    // The scale the loaded skin was laid out at (rukSkinScale at its load); saving divides by it.
    Integer SkinScale() const { return skinScale_; }
    void SetSkinScale(Integer value) {
        skinScale_ = value > 1 ? value : 1;
        rukFormsHooks().SkinScale = skinScale_;
    }

    // --- Forms, providers, names
    // Every skin form; the first is the main form.
    TRUKFormList& Forms() const { return rukForms(); }
    TVUXComponentList& CustomForms() { return *customForms_; }
    TVUXComponentList& CustomProviders() { return *customProviders_; }
    TRUKFormList& ToolbarForms() { return *toolbarForms_; }
    // A new scene of that name joining the custom forms.
    TRUKScene* AddCustomForm(const UnicodeString& name);
    // ERUKException "<class> should support IRUKBindingProvider interface" when the component
    // is not a binding provider.
    TComponent* AddCustomProvider(const UnicodeString& name, TClass componentClass);
    TRUKForm* FindForm(const UnicodeString& name) const;
    TRUKForm* GetMainForm() const;
    // The manager's components, the binding components, the main form's components, then
    // OnFindComponent. Hides TComponent::FindComponent on purpose.
    TComponent* FindComponent(const UnicodeString& name) const;
    bool FindControlSingleton(const UnicodeString& name, TComponent* component, TComponent*& control) const;
    bool FindDockSite(TRUKForm* form, IRUKDockSite*& site) const;
    bool FindLayoutItem(const UnicodeString& name, TComponent*& item) const;
    UnicodeString GetUniqueName(TObject* obj) const;
    UnicodeString GetUniqueName(const UnicodeString& base) const;
    void ValidateRename(TComponent* component, const UnicodeString& curName,
                        const UnicodeString& newName) override;
    TRUKFindComponentEvent OnFindComponent;

    // --- Layouts (every scene layout registers itself)
    void LayoutAdd(TRUKSceneLayout* layout);
    void LayoutRemove(TRUKSceneLayout* layout);
    TRUKSceneLayout* GetLayout(Integer index) const;
    Integer GetLayoutCount() const;

    // --- Settings
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                    const UnicodeString& layoutFileName = UnicodeString());
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigLoadLayout(TVUXIniFile* ini);
    void ConfigLoadLayout(const UnicodeString& fileName);
    void ConfigSaveLayout(TVUXIniFile* ini);
    // Empties the file first: sections of forms that are gone disappear. Saved atomically.
    void ConfigSaveLayout(const UnicodeString& fileName);
    // Carries the forms' layout across a skin change.
    TVUXIniFile& LayoutIni() { return *layoutIni_; }

    // --- Appearance
    TRUKAlphaBlendBehavior AlphaBlendBehavior() const { return alphaBlendBehavior_; }
    void SetAlphaBlendBehavior(TRUKAlphaBlendBehavior value);
    Byte AlphaBlendPercent() const { return alphaBlendPercent_; }
    void SetAlphaBlendPercent(Byte value);
    bool LayeredDrawMode() const { return layeredDrawMode_; }
    void SetLayeredDrawMode(bool value);
    // Blur behind is a Windows 7 effect: never available here.
    bool GetCanUseBlurEffect() const;
    TRUKManagerBlurSettings& BlurSettings() { return *blurSettings_; }
    // Applied to the skin when it is loaded.
    TRUKColorSchema ColorSchema;

    TRUKSkinTheme& Theme() { return *theme_; }
    TRUKSkinFonts& Fonts() { return *fonts_; }
    TRUKSkinDetails& Details() { return *details_; }

    // --- Messages
    void SendMessageToForm(TRUKForm* form, UINT message, WPARAM wParam, LPARAM lParam, bool send);
    // Last form first; nothing while the application is being destroyed.
    void SendMessageToAll(UINT message, WPARAM wParam, LPARAM lParam, bool send);
    // What the application window hook does on WM_ACTIVATEAPP: the pending WM_RUKAPPACTIVE
    // messages are dropped and a new one posted to all forms.
    void ApplicationActivated(bool active);

    // --- Toolbar zones
    void DoToolbarFormsChanged(TObject* sender);
    void DoCheckToolbarZones(TObject* sender);
    TVUXTimer* ToolbarZoneTimer() const { return toolbarZoneTimer_.get(); }
    // The hidden toolbar form the float arrow serves now (the cursor is in its zone), or nil.
    TRUKForm* FloatArrowForm() const;
    // Present only while it serves a form.
    TRUKFloatArrow* FloatArrow() const { return floatArrow_.get(); }

private:
    friend class TRUKSkinLoader;
    void BlurSettingsChanged(TObject* sender);
    bool MainWindowHook(TMessage& message);
    bool IsNameFree(const UnicodeString& name) const;
    void InstallHooks();
    void RemoveHooks();

    std::unique_ptr<TVUXComponentList> customForms_;
    std::unique_ptr<TVUXComponentList> customProviders_;
    std::unique_ptr<TRUKFormList> toolbarForms_;
    std::unique_ptr<TRUKSkinTheme> theme_;
    std::unique_ptr<TRUKSkinFonts> fonts_;
    std::unique_ptr<TRUKSkinDetails> details_;
    std::unique_ptr<TRUKManagerBlurSettings> blurSettings_;
    std::unique_ptr<TVUXIniFile> layoutIni_;
    std::unique_ptr<TVUXTimer> toolbarZoneTimer_;
    TRUKAlphaBlendBehavior alphaBlendBehavior_;
    Byte alphaBlendPercent_ = 100;
    bool layeredDrawMode_ = true;
    bool skinLoaded_ = false;
    UnicodeString skinFileName_;
    TRUKSkinVersion skinVersion_;
    Integer skinScale_ = 1;
    TRUKFormsHooks savedFormsHooks_;
    std::unique_ptr<TRUKFloatArrow> floatArrow_;
};

// The single manager, made on first call; freed at exit (nil afterwards).
TRUKManager* RUKManager();
// Frees the manager now (tests, the program's shutdown); the next RUKManager() makes a new one.
void rukFreeManager();

// Where the skin-changed message goes (the player sets the core's dispatcher); nil: nowhere.
using TRUKSkinChangedProc = std::function<void(UINT message, WPARAM param)>;
TRUKSkinChangedProc& rukSkinChangedProc();

// ---- Loading a skin ----

class TRUKSkinLoader {
public:
    explicit TRUKSkinLoader(TRUKManager* manager);
    ~TRUKSkinLoader();
    TRUKSkinLoader(const TRUKSkinLoader&) = delete;
    TRUKSkinLoader& operator=(const TRUKSkinLoader&) = delete;

    UnicodeString LayoutFileName;

    // False when the named skin failed (the built-in skin is loaded instead).
    bool LoadFromFileName(const UnicodeString& fileName);
    bool LoadFromSkinObject(TRUKSkin* skin);

protected:
    void BeginLoading();
    void EndLoading();
    bool LoadFile(const UnicodeString& fileName);
    // Raises on a failed schema.
    void LoadFromSkin(TRUKSkin* skin);
    // One "form" node: an existing form of that name, else a new scene pinned to the master.
    void LoadForm(TVUXXMLNode* node, TRUKForm* master, TRUKSchema* schema);
    // The forms the layout has no place for yet (a first start, a new skin's own forms).
    void PlaceNewForms(TVUXIniFile& ini);

private:
    struct TGlued {
        UnicodeString Form, Master;
        TRUKFormMagnetType MagnetType;
    };
    TRUKManager* manager_;
    std::vector<TGlued> glued_;
    bool savedPinnedToMasterAnimation_ = true;
    bool savedToolBarAnimation_ = true;
};
