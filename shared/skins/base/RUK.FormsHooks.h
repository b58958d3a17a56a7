#pragma once
// What the skin forms ask of the runtime manager and the scene, below both: the forms read these
// hooks, the manager sets them, and the scene's controls read the skin's scale from them.
//
// Threading: main thread only.

#include "platform/rtl/Sets.h"
#include "platform/rtl/System.h"

#include <functional>

class TRUKControl;
class TRUKForm;
class TVUXPopup;
class TVUXSkinImage;

enum TRUKAlphaBlendOption { aboAnimation, aboDisableIfActive, aboDisableIfHover };
using TRUKAlphaBlendOptions = TSet<TRUKAlphaBlendOption>;

// A place another form can be docked into (the layout's dock sites; RUK.Scene.Layout.h).
struct IRUKDockSite;

// What the forms ask of the runtime manager and the scene. The defaults are what a player
// without a runtime manager needs: layered drawing while a compositor runs, no fading (100 %),
// magnets and the show/hide animations on, skin version 350.
struct TRUKFormsHooks {
    std::function<bool()> LayeredDrawing;
    TRUKAlphaBlendOptions AlphaBlendOptions{aboAnimation};
    Integer AlphaBlendPercent = 100;
    bool DockEngineFormMagnet = true;
    bool DockEngineToolBarAnimation = true;
    bool DockEnginePinnedToMasterAnimation = true;
    // The loaded skin's own version (before any conversion).
    double SkinVersion = 350.0;
    // The factor the loaded skin is laid out at (2 on a high-density screen); saved positions
    // say the factor they were taken at.
    Integer SkinScale = 1;
    // How long the show/hide scroll runs, and what each of its frames does after drawing
    // (nothing: the loop reads the clock again; tests advance their clock here).
    Cardinal ScrollAnimationTime = 300;
    std::function<void()> ScrollAnimationFrame;
    // The first form offering a dock site for this one (the runtime manager's FindDockSite).
    std::function<IRUKDockSite*(TRUKForm* form)> FindDockSite;
    // A form entered (true) or left (false) the toolbar state.
    std::function<void(TRUKForm* form, bool toolbar)> ToolbarFormsChanged;
    // A form created from the skin (the runtime manager's custom forms).
    std::function<bool(TRUKForm* form)> IsCustomForm;
    // A singleton control by name for a layout of this form (the runtime manager's
    // FindControlSingleton: the form's own components, then the main form's).
    std::function<TRUKControl*(TRUKForm* form, const UnicodeString& name)> FindControlSingleton;
    // The float arrow shows at once for a hidden toolbar (else the toolbar comes back after the
    // pointer rested at its edge for a second).
    bool DockEngineShowFloatArrow = true;
    // The skin's float arrow picture, for left/right toolbars or top/bottom ones (nil: none).
    std::function<TVUXSkinImage*(bool vertical)> FloatArrowImage;
    // Gives a popup menu of the forms the skin's menu style (the runtime manager's theme).
    std::function<void(TVUXPopup* menu)> StylePopup;
};
TRUKFormsHooks& rukFormsHooks();
bool rukLayeredDrawing();

// What the scene controller asks of the skin form it routes input for.
class TRUKFormHover {
public:
    // The pointer entered the form.
    virtual void FormHovered() = 0;

protected:
    ~TRUKFormHover() = default;
};
