/*
 * Maps tray icon events to numbered commands and runs them on the main form. Clicks take their
 * number from TraySettings() and end in RunTrayCommand, as do the tray control's buttons through
 * its hooks; hovering goes through a timer on the form instead. A single static state holds the
 * attached form, the event object and the helper windows. ZOLVTrayAttach has to run before events
 * arrive, and ZOLVTrayDetach while the form and its icon still exist.
 */
#include "player/mainform/ZOLVTrayCommands.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "player/app/ZOLVShutdownGuards.h"
#include "player/mainform/ZOLVMain.h"
#include "player/mainform/ZOLVTraySettings.h"
#include "player/popups/ZOLVAeroPeekHelper.h"
#include "player/popups/ZOLVQuickFileInfo.h"
#include "player/popups/ZOLVTrayControl.h"
#include "player/popups/ZOLVVolumePopup.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.TrayIcon.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

namespace {
constexpr Integer kDefaultDisplayTime = 2000;

// Looked up by name on each use. The result is null if the form has no such timer, so callers test
// it and simply go without hovering.
TVUXTimer* HoverTimer(TZOLVMainForm* form) {
    return dynamic_cast<TVUXTimer*>(form->FindComponent(u"tmTray"));
}

// The form's action of that name, else the core command it stands for.
void RunAction(TZOLVMainForm* form, const char16_t* name, Cardinal command) {
    // A component of that name that is not an action counts as missing. When an action runs, the
    // core command is not sent as well, or play/pause would toggle twice; command 0 means there is
    // no fallback.
    TComponent* found = form->FindComponent(name);
    if (!found && form->ActionList()) found = form->ActionList()->FindComponent(name);
    if (auto* action = dynamic_cast<TBasicAction*>(found)) {
        action->Execute();
        return;
    }
    if (command != 0) CoreSend(command);
}

bool PopupShowing() {
    return acMenusHasActivePopup() || IsQuickFileInfoVisible();
}

// The tray icon's and hover timer's handlers while the form is attached.
class TZOLVTrayEvents : public TObject {
public:
    explicit TZOLVTrayEvents(TZOLVMainForm* form) : form_(form) {}

    void Click(TObject*) { RunTrayCommand(form_, TraySettings().CmdOC); }
    void DblClick(TObject*) { RunTrayCommand(form_, TraySettings().CmdDC); }
    void MouseDown(TObject*, TMouseButton button, TShiftState, Integer, Integer) {
        if (button == mbMiddle) RunTrayCommand(form_, TraySettings().CmdMC);
    }
    void MouseEnter(TObject*) {
        if (Closing) return;
        if (TVUXTimer* timer = HoverTimer(form_)) {
            // The lower bound matters for the conversion: a delay of -5 would become 4294967291 ms
            // as an unsigned number, and here it becomes 1.
            timer->SetInterval(UINT(std::max<Integer>(TraySettings().ShowFileInfoDelay, 1)));
            timer->SetEnabled(TraySettings().ShowFileInfo);
        }
        if (TZOLVTrayControl* control = ZOLVTrayControl()) control->BringToTop();
        const bool minimized = form_->HandleAllocated() && IsIconic(form_->Handle());
        // Remembers whether the player was in front when the pointer arrived, because clicking the
        // icon can itself take activation away. tcMinimizeOrRestore reads this tag later to choose
        // its direction.
        form_->TrayIcon()->SetTag(Application->Active() && !minimized ? 1 : 0);
    }
    void MouseExit(TObject*) {
        if (TVUXTimer* timer = HoverTimer(form_)) timer->SetEnabled(false);
    }
    void Wheel(TObject*, TShiftState, Integer delta, TPoint, bool& handled) {
        // Only the sign of delta is used, so one wheel event is one volume step however large it
        // is.
        if (delta != 0 && form_->VolumeProvider()) form_->VolumeProvider()->SmallChange(delta > 0);
        handled = true;
    }
    void HoverTick(TObject*) {
        // Returning here leaves the timer running, so an open menu merely postpones the popup to a
        // later tick. Once past this test the timer stops, giving one popup per hover.
        if (!form_->TrayIcon()->IsMouseAtControl() || acMenusHasActivePopup()) return;
        if (TVUXTimer* timer = HoverTimer(form_)) timer->SetEnabled(false);
        CoreSend(cmd::QuickFileInfo);
    }

private:
    TZOLVMainForm* form_;
};

struct TZOLVTrayState {
    TZOLVMainForm* Form = nullptr;
    std::unique_ptr<TZOLVTrayEvents> Events;
    std::unique_ptr<TZOLVQuickFileInfo> QuickFileInfo;
    std::unique_ptr<TZOLVAeroPeekHelper> AeroPeek;
    bool OwnsTaskbarPart = false;
};

TZOLVTrayState& State() {
    static TZOLVTrayState state;
    return state;
}

} // namespace

void ShowQuickFileInfoByCommand(Integer param1) {
    // For example 0x00010BB8 has high word 1 and low word 3000: at the cursor for 3000 ms. A
    // parameter of 0 gives 2000 ms, and the longest time is 65535 ms.
    const Integer time = Integer(param1 & 0xFFFF);
    TRect icon;
    // The icon's rectangle is passed on only if GetRect succeeded; with no form attached or no
    // icon, the popup gets null instead.
    const bool known = State().Form && State().Form->TrayIcon() && State().Form->TrayIcon()->GetRect(icon);
    ShowQuickFileInfo(nullptr, (param1 >> 16) != 0, time == 0 ? kDefaultDisplayTime : time,
                      known ? &icon : nullptr);
}

void RunTrayCommand(TZOLVMainForm* form, Integer command) {
    if (!form) return;
    if (TVUXTimer* timer = HoverTimer(form)) timer->SetEnabled(false);
    switch (command) {
    case tcMinimizeOrRestore:
        // Restores when the form is hidden, or when the player was not in front on pointer entry
        // and still is not active. With tag 1 an inactive player is minimized, as only the click
        // took its activation.
        if (form->HiddenToTray() || (form->TrayIcon()->Tag() == 0 && !Application->Active()))
            RunTrayCommand(form, tcRestore);
        else if (dynamic_cast<TBasicAction*>(form->FindComponent(u"acMainMinimize")))
            RunAction(form, u"acMainMinimize", 0);
        else
            form->MinimizeToTray(true);
        break;
    case tcRestore:
        if (form->HiddenToTray()) {
            SetCoreProperty(prop::HiddenToTray, Integer(0));
        } else {
            form->SwitchToForm();
            // Marks the form as in front, so that a second click without a new pointer entry
            // minimizes it again.
            form->TrayIcon()->SetTag(1);
        }
        break;
    case tcQuickFileInfo:
        CoreSend(cmd::QuickFileInfo);
        break;
    case tcVolume:
        ShowVolumePopup(form->VolumeProvider());
        break;
    case tcPlayPause:
        RunAction(form, u"acPlayerPlayPause", cmd::PlayPause);
        break;
    case tcAddFiles:
        form->SwitchToForm();
        RunAction(form, u"acMainAddFiles", 0);
        break;
    case tcNextTrack:
        RunAction(form, u"acPlayerNextTrack", cmd::Next);
        break;
    case tcPreviousTrack:
        RunAction(form, u"acPlayerPrevTrack", cmd::Prev);
        break;
    default:
        break;
    }
}

void ZOLVTrayAttach(TZOLVMainForm* form) {
    TZOLVTrayState& s = State();
    // Only one form can be attached; a second call first undoes the earlier attachment completely.
    if (s.Form) ZOLVTrayDetach();
    s.Form = form;
    s.Events = std::make_unique<TZOLVTrayEvents>(form);
    // The handlers below keep this raw pointer, so the event object must live until ZOLVTrayDetach
    // has cleared them.
    TZOLVTrayEvents* e = s.Events.get();
    TVUXTrayIcon* icon = form->TrayIcon();
    icon->OnClick = TNotifyEvent(e, &TZOLVTrayEvents::Click);
    icon->OnDblClick = TNotifyEvent(e, &TZOLVTrayEvents::DblClick);
    icon->OnMouseDown = TMouseEvent(e, &TZOLVTrayEvents::MouseDown);
    icon->OnMouseEnter = TNotifyEvent(e, &TZOLVTrayEvents::MouseEnter);
    icon->OnMouseExit = TNotifyEvent(e, &TZOLVTrayEvents::MouseExit);
    icon->OnMouseWheel = TMouseWheelEvent(e, &TZOLVTrayEvents::Wheel);
    if (TVUXTimer* timer = HoverTimer(form)) timer->SetOnTimer(TNotifyEvent(e, &TZOLVTrayEvents::HoverTick));

    s.QuickFileInfo.reset(rtl::New<TZOLVQuickFileInfo>(static_cast<TComponent*>(nullptr)));
    s.AeroPeek.reset(rtl::New<TZOLVAeroPeekHelper>(form->Handle()));
    TZOLVMainFormPartConfig& taskbar = ZOLVMainFormHooks().Part(TZOLVMainFormPart::TaskbarThumbnails);
    // Taken only if nobody else has set either function. OwnsTaskbarPart records this, so that
    // detaching does not wipe somebody else's functions.
    if (!taskbar.Load && !taskbar.Save) {
        taskbar.Load = [](TVUXIniFile* ini) {
            if (State().AeroPeek) State().AeroPeek->ConfigLoad(ini);
        };
        taskbar.Save = [](TVUXIniFile* ini) {
            if (State().AeroPeek) State().AeroPeek->ConfigSave(ini);
        };
        s.OwnsTaskbarPart = true;
    }

    TZOLVTrayControlHooks& hooks = ZOLVTrayControlHooks();
    // These functions capture the form as a raw pointer and are valid only until ZOLVTrayDetach
    // replaces them.
    hooks.MainFormHiddenToTray = [form] { return form->HiddenToTray(); };
    hooks.RunTrayCommand = [form](Integer command) { RunTrayCommand(form, command); };
    hooks.ToggleHiddenToTray = [form] {
        SetCoreProperty(prop::HiddenToTray, Integer(form->HiddenToTray() ? 0 : -1));
    };
    hooks.VolumeStep = [form](Integer direction) {
        if (form->VolumeProvider()) form->VolumeProvider()->SmallChange(direction > 0);
    };
    hooks.PopupShowing = PopupShowing;
    hooks.AddFiles = [](TVUXStringList* files) {
        PlaylistController()->AddFiles(files, PlaylistTools().AutoPlayAfterAdd, nullptr, -1, true);
    };
    // Made last, when its hooks are already in place.
    CreateTrayControl(form->FindPopup(u"pmMainMenu"));
}

TZOLVAeroPeekHelper* ZOLVAeroPeekHelper() {
    return State().AeroPeek.get();
}

void ZOLVTrayDetach() {
    TZOLVTrayState& s = State();
    // Makes a repeated call, or one without an attachment, harmless.
    if (!s.Form) return;
    // The control goes before its hooks are emptied, so it never exists without them.
    FreeTrayControl();
    ZOLVTrayControlHooks() = TZOLVTrayControlHooks();
    if (TZOLVVolumeControl* popup = ZOLVVolumePopup()) rtl::Free(popup);
    s.QuickFileInfo.reset();
    s.AeroPeek.reset();
    if (s.OwnsTaskbarPart)
        ZOLVMainFormHooks().Part(TZOLVMainFormPart::TaskbarThumbnails) = TZOLVMainFormPartConfig();
    s.OwnsTaskbarPart = false;
    TVUXTrayIcon* icon = s.Form->TrayIcon();
    icon->OnClick = nullptr;
    icon->OnDblClick = nullptr;
    icon->OnMouseDown = nullptr;
    icon->OnMouseEnter = nullptr;
    icon->OnMouseExit = nullptr;
    icon->OnMouseWheel = nullptr;
    if (TVUXTimer* timer = HoverTimer(s.Form)) {
        timer->SetEnabled(false);
        timer->SetOnTimer(nullptr);
    }
    // Freed only now that neither the icon nor the timer points to it. The form pointer is cleared
    // last because the steps above still use it.
    s.Events.reset();
    s.Form = nullptr;
}
