#pragma once
// The tray control: a small skin form "TrayControl" beside the taskbar, shown while the main
// window is hidden to the tray. Its skin forms pinned to it show while the mouse is over it (and
// a while after: the 500 ms hide timer) or always when PinChildren is on. The wheel over it
// changes the volume: while the pointer is over it the wheel comes from the system-wide mouse
// hook (System/zolv_mousehook.so), which sees it whichever window has the focus; where the desktop
// has no raw input the control's own wheel messages serve.
//
// What it does to the rest of the player (tray commands, the volume, adding dropped files) goes
// through ZOLVTrayControlHooks().
//
// Threading: main thread only.

#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/forms/RUK.Scene.h"

#include <functional>
#include <memory>

class TPopupMenu;
class TVUXStringList;
class TVUXTimer;

struct TZOLVTrayControlHooks {
    // The main form is hidden to the tray.
    std::function<bool()> MainFormHiddenToTray;
    // A tray command of the main form (2 restores).
    std::function<void(Integer command)> RunTrayCommand;
    // prop::HiddenToTray toggled (the main window restored or hidden).
    std::function<void()> ToggleHiddenToTray;
    // The volume one small step up (+1) or down (-1).
    std::function<void(Integer direction)> VolumeStep;
    // [Player] MiddleClickCommand.
    std::function<void()> MiddleClick;
    // A popup menu or the quick file-information popup is showing.
    std::function<bool()> PopupShowing;
    // Files dropped on the control: added at the end of the active playlist.
    std::function<void(TVUXStringList* files)> AddFiles;
    // The mouse cursor; default: the system's.
    std::function<TPoint()> CursorPos;
};
TZOLVTrayControlHooks& ZOLVTrayControlHooks();

// Where the control goes: beside the taskbar's inner edge, at the monitor's far corner.
TPoint ZOLVTrayControlPlace(Integer edge, const TRect& taskbar, const TRect& monitor, const TSize& size);

class TZOLVTrayControlPlacement : public TRUKFormPlacement {
    ZOLV_CLASS(TZOLVTrayControlPlacement, TRUKFormPlacement)
public:
    using TRUKFormPlacement::TRUKFormPlacement;
    TRect GetDefaultWindowPosition(const TRect& monitorRect) override;
};

class TZOLVTrayControl : public TRUKScene {
    ZOLV_CLASS(TZOLVTrayControl, TRUKScene)
public:
    explicit TZOLVTrayControl(TComponent* owner);
    ~TZOLVTrayControl() override;

    bool PinChildren() const { return pinChildren_; }
    void SetPinChildren(bool value);
    bool HasPinnedForms();
    bool HideTimerRunning() const { return hideTimer_ != nullptr; }
    void SetHideTimer(bool running);
    void UpdatePinnedForms();
    void BringToTop();
    // One tick of the hide timer.
    void HideTimerTick();

    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
    bool ShouldBeStayOnTop() override;
    void UpdateVisibilityState() override;
    void WndProc(TMessage& message) override;

protected:
    void AfterFormCreate() override;
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    bool CalculateRealVisibility() override;
    TRUKFormPlacement* CreatePlacement() override;
    bool DoMouseWheel(TShiftState shift, Integer delta, TPoint p) override;
    void DestroyWnd() override;
    void DoMouseEnter() override;
    void DoMouseLeave() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Notify(WPARAM code, LPARAM param) override;

private:
    void HideTimer(TObject* sender);
    bool MouseNearForm(TRUKForm* form, const TPoint& cursor);
    void DropFiles(WPARAM drop);
    void EnableMouseHook();
    void DisableMouseHook();
    void VolumeStep(Integer delta);

    bool pinChildren_ = false;
    bool servicesRegistered_ = false;
    std::unique_ptr<TVUXTimer> hideTimer_;
    // The hook library, loaded at the first entry of the pointer.
    HMODULE mouseHookLibrary_ = nullptr;
    BOOL (*mouseHookExport_)(BOOL enable, HWND window, UINT* message) = nullptr;
    UINT mouseHookMessage_ = 0;
    bool mouseHookOn_ = false;
    bool mouseHookLoaded_ = false;

public:
    // The wheel comes from the hook now.
    bool MouseHookActive() const { return mouseHookOn_; }
};

// Pin "PinChildren": the action toggles it, the value is it; enabled when the form has pinned
// forms. Pin "RestoreFromTray": tray command 2.
class TZOLVTrayControlService : public TRUKBindingProviderCustomService,
                                public IRUKBindingServiceAction,
                                public IRUKBindingServiceActionAccessibility,
                                public IRUKBindingServiceHint {
    ZOLV_CLASS(TZOLVTrayControlService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceAction,
                    IRUKBindingServiceActionAccessibility, IRUKBindingServiceHint)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    bool IsAccessible() override { return true; }

protected:
    TZOLVTrayControl* Control() const { return static_cast<TZOLVTrayControl*>(Owner()); }
};

class TZOLVTrayControlServicePinChildren : public TZOLVTrayControlService,
                                           public IRUKBindingServiceDataBoolean {
    ZOLV_CLASS(TZOLVTrayControlServicePinChildren, TZOLVTrayControlService)
    ZOLV_INTERFACES(TZOLVTrayControlService, IRUKBindingServiceDataBoolean)
public:
    using TZOLVTrayControlService::TZOLVTrayControlService;
    bool Execute() override;
    bool IsAccessible() override;
    UnicodeString GetHint() override;
    bool DataGetAsBoolean() override;
};

class TZOLVTrayControlServiceRestore : public TZOLVTrayControlService {
    ZOLV_CLASS(TZOLVTrayControlServiceRestore, TZOLVTrayControlService)
public:
    using TZOLVTrayControlService::TZOLVTrayControlService;
    bool Execute() override;
    UnicodeString GetHint() override;
};

// The control of the process: made by the main form's set-up with its menu, freed by its
// destructor.
TZOLVTrayControl* CreateTrayControl(TPopupMenu* popupMenu);
void FreeTrayControl();
TZOLVTrayControl* ZOLVTrayControl();
