/*
 * Keeps a small form beside the taskbar and decides when the forms pinned to it are visible. Entry
 * of the pointer starts the hide timer, each tick looks for a reason to keep it, and the pinned
 * forms follow from two facts, the pin setting and whether the timer exists. Wheel turns come by
 * one of two paths, the hook's message or the control's own, and mouseHookOn_ picks the one that
 * counts. Effects on the player leave through callbacks that may be unset. The free functions
 * share gTrayControl, which constructor and destructor maintain.
 */
#include "player/popups/ZOLVTrayControl.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/shell/ShellApi.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinMediaKeys.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/skins/binding/RUK.Localizations.h"

namespace {
TZOLVTrayControl* gTrayControl = nullptr;
constexpr UINT kHideTimerInterval = 500;
// The pinned forms count as under the mouse this far outside their bounds.
constexpr Integer kPinnedMargin = 10;
constexpr WPARAM kSkinNoticeVisibility = 4;
constexpr Integer kTrayCommandRestore = 2;

TPoint CursorPos() {
    if (const auto& pos = ZOLVTrayControlHooks().CursorPos) return pos();
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

bool PopupShowing() {
    const auto& showing = ZOLVTrayControlHooks().PopupShowing;
    return showing && showing();
}
} // namespace

TZOLVTrayControlHooks& ZOLVTrayControlHooks() {
    static TZOLVTrayControlHooks hooks;
    return hooks;
}

// The control's size is taken off the far edges so that it ends flush with them. With a 1920 x
// 1080 monitor, a bottom taskbar whose top is 1040 and a 300 x 100 control, the corner is 1620,
// 940. An edge value outside the four cases ignores the taskbar and uses the monitor's bottom
// right corner.
TPoint ZOLVTrayControlPlace(Integer edge, const TRect& taskbar, const TRect& monitor, const TSize& size) {
    switch (edge) {
    case tbpLeft:
        return {taskbar.Right, monitor.Bottom - size.cy};
    case tbpTop:
        return {monitor.Right - size.cx, taskbar.Bottom};
    case tbpRight:
        return {taskbar.Left - size.cx, monitor.Bottom - size.cy};
    case tbpBottom:
        return {monitor.Right - size.cx, taskbar.Top - size.cy};
    default:
        return {monitor.Right - size.cx, monitor.Bottom - size.cy};
    }
}

// Ignores the rectangle it is given: the monitor is the one found at the taskbar's centre, so the
// control lands beside the taskbar whichever monitor the caller passed.
TRect TZOLVTrayControlPlacement::GetDefaultWindowPosition(const TRect&) {
    TRect taskbar;
    const TTaskBarPosition edge = MonitorGetTaskBarRect(taskbar);
    const TRect monitor =
        MonitorGetBounds(TPoint{(taskbar.Left + taskbar.Right) / 2, (taskbar.Top + taskbar.Bottom) / 2});
    TRUKForm* form = Form();
    const TSize size{form->Width(), form->Height()};
    const TPoint p = ZOLVTrayControlPlace(edge, taskbar, monitor, size);
    return Bounds(p.X, p.Y, size.cx, size.cy);
}

// ---- The control ----

TZOLVTrayControl::TZOLVTrayControl(TComponent* owner) : TRUKScene(owner) {
    if (!gTrayControl) gTrayControl = this;
}

TZOLVTrayControl::~TZOLVTrayControl() {
    // The hook goes first because DisableMouseHook calls into the library that the next step
    // unloads.
    DisableMouseHook();
    if (mouseHookLibrary_) FreeLibrary(mouseHookLibrary_);
    hideTimer_.reset();
    if (gTrayControl == this) gTrayControl = nullptr;
}

void TZOLVTrayControl::AfterFormCreate() {
    TRUKScene::AfterFormCreate();
    if (servicesRegistered_) return;
    servicesRegistered_ = true;
    // SetPinChildren notifies bindings under this same name, so the two strings must stay equal.
    Provider()->RegisterService(u"PinChildren", new TZOLVTrayControlServicePinChildren(this));
    Provider()->RegisterService(u"RestoreFromTray", new TZOLVTrayControlServiceRestore(this));
}

void TZOLVTrayControl::CreateParams(TCreateParams& params) {
    TRUKScene::CreateParams(params);
    params.ExStyle = WS_EX_TOOLWINDOW;
    params.WndParent = nullptr;
}

void TZOLVTrayControl::CreateWnd() {
    TRUKScene::CreateWnd();
    DragAcceptFiles(Handle(), 1);
}

bool TZOLVTrayControl::CalculateRealVisibility() {
    if (!TRUKScene::CalculateRealVisibility()) return false;
    const auto& hidden = ZOLVTrayControlHooks().MainFormHiddenToTray;
    return (hidden && hidden()) || Placement()->GetState() == afwsToolbar;
}

TRUKFormPlacement* TZOLVTrayControl::CreatePlacement() {
    return new TZOLVTrayControlPlacement(this);
}

void TZOLVTrayControl::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    TRUKScene::ConfigLoad(ini, section);
    SetPinChildren(ini->ReadBool(section, u"PinChildren", false));
}

void TZOLVTrayControl::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TRUKScene::ConfigSave(ini, section);
    ini->WriteBool(section, u"PinChildren", pinChildren_);
}

bool TZOLVTrayControl::ShouldBeStayOnTop() {
    return TRUKScene::ShouldBeStayOnTop() && !PopupShowing();
}

void TZOLVTrayControl::BringToTop() {
    if (!GetRealVisible() || !HandleAllocated() || PopupShowing()) return;
    BringWindowToTop(Handle());
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!ShouldBeStayOnTop())
        SetWindowPos(Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TZOLVTrayControl::HasPinnedForms() {
    for (Integer i = 0; i < ChildForms()->Count(); ++i)
        if (ChildForms()->GetItem(i)->Placement()->PinnedToMaster()->Pinned()) return true;
    return false;
}

// Starts the timer for either value. Switched off with the pointer elsewhere, the panels therefore
// stay until a tick finds no reason to keep them. SetHideTimer returns early when the timer
// already runs, so the refresh is made here again.
void TZOLVTrayControl::SetPinChildren(bool value) {
    if (value == pinChildren_) return;
    pinChildren_ = value;
    SetHideTimer(true);
    NotifyBindingClients(u"PinChildren");
    UpdatePinnedForms();
}

// The timer object is itself the state: HideTimerRunning tests the pointer, so stopping means
// destroying it. Each real change of state recomputes the pinned forms.
void TZOLVTrayControl::SetHideTimer(bool running) {
    if (running == HideTimerRunning()) return;
    if (running) {
        hideTimer_ = std::make_unique<TVUXTimer>(nullptr);
        hideTimer_->SetInterval(kHideTimerInterval);
        hideTimer_->SetOnTimer(TNotifyEvent(this, &TZOLVTrayControl::HideTimer));
        hideTimer_->SetEnabled(true);
    } else {
        hideTimer_.reset();
    }
    UpdatePinnedForms();
}

void TZOLVTrayControl::UpdatePinnedForms() {
    const bool moving = Dragger() && Dragger()->Moving();
    if (moving) return;
    ChildForms()->ChangeVisibilityOfPinnedForms(pinChildren_ || HideTimerRunning());
}

// Tests the form and, recursively, what is pinned to it, so a chain of panels keeps the whole
// group open. With a left edge at 100 a cursor at 92 still counts, since the tested rectangle
// starts at 90. A hidden form does not count itself, but its pinned children are still searched.
bool TZOLVTrayControl::MouseNearForm(TRUKForm* form, const TPoint& cursor) {
    const TRect b = form->BoundsRect();
    const TRect r{b.Left - kPinnedMargin, b.Top - kPinnedMargin, b.Right + kPinnedMargin,
                  b.Bottom + kPinnedMargin};
    if (form->GetRealVisible() && r.Contains(cursor)) return true;
    for (Integer i = 0; i < form->ChildForms()->Count(); ++i) {
        TRUKForm* child = form->ChildForms()->GetItem(i);
        if (child->Placement()->PinnedToMaster()->Pinned() && MouseNearForm(child, cursor)) return true;
    }
    return false;
}

// Any one of three reasons keeps the timer: a popup, a mouse capture held here or by a direct
// child form, or the cursor near the group. With none left the timer stops, which hides the pinned
// forms unless PinChildren is on.
void TZOLVTrayControl::HideTimerTick() {
    if (PopupShowing()) return;
    if (HandleAllocated() && GetCapture() != nullptr) {
        // A control of this form or of a pinned form still holds the mouse (a drag of a slider).
        const HWND capture = GetCapture();
        if (capture == Handle()) return;
        for (Integer i = 0; i < ChildForms()->Count(); ++i) {
            TRUKForm* child = ChildForms()->GetItem(i);
            if (child->HandleAllocated() && child->Handle() == capture) return;
        }
    }
    const TPoint cursor = CursorPos();
    const TRect own = BoundsRect();
    if (own.Contains(cursor) || MouseNearForm(this, cursor)) return;
    SetHideTimer(false);
}

void TZOLVTrayControl::HideTimer(TObject*) {
    HideTimerTick();
}

void TZOLVTrayControl::UpdateVisibilityState() {
    TRUKScene::UpdateVisibilityState();
    if (!GetRealVisible()) SetHideTimer(false);
    UpdatePinnedForms();
}

void TZOLVTrayControl::Notify(WPARAM code, LPARAM param) {
    TRUKScene::Notify(code, param);
    if (code == kSkinNoticeVisibility) UpdateVisibilityState();
}

void TZOLVTrayControl::DoMouseEnter() {
    TRUKScene::DoMouseEnter();
    SetHideTimer(true);
    BringToTop();
    EnableMouseHook();
}

// Only the hook ends here. The hide timer goes on, which leaves time to move from the control onto
// a panel.
void TZOLVTrayControl::DoMouseLeave() {
    DisableMouseHook();
    TRUKScene::DoMouseLeave();
}

void TZOLVTrayControl::DestroyWnd() {
    // The hook sends to this window.
    DisableMouseHook();
    TRUKScene::DestroyWnd();
}

void TZOLVTrayControl::EnableMouseHook() {
    if (mouseHookOn_ || !HandleAllocated()) return;
    // Records the attempt, not its success: after a failure, or without raw input, the load is not
    // tried again by this object.
    if (!mouseHookLoaded_) {
        mouseHookLoaded_ = true;
        if (win::RawInputAvailable()) {
            mouseHookLibrary_ = LoadLibraryW((ConfigProgramPath() + u"System/zolv_mousehook.so").c_str());
            if (mouseHookLibrary_)
                mouseHookExport_ = reinterpret_cast<decltype(mouseHookExport_)>(
                    GetProcAddress(mouseHookLibrary_, "ZOLVMouseHook"));
        }
    }
    // With no export the flag stays false and DoMouseWheel goes on serving the wheel. The address
    // passed here is that of the message number WndProc compares against.
    if (mouseHookExport_) mouseHookOn_ = mouseHookExport_(1, Handle(), &mouseHookMessage_) != 0;
}

void TZOLVTrayControl::DisableMouseHook() {
    // The flag is set only after a call through mouseHookExport_, so past this test the pointer is
    // not null. It also lets leaving, DestroyWnd and the destructor all call here in turn.
    if (!mouseHookOn_) return;
    mouseHookOn_ = false;
    mouseHookExport_(0, nullptr, nullptr);
}

void TZOLVTrayControl::VolumeStep(Integer delta) {
    if (delta == 0) return;
    // Only the sign counts: deltas of 120 and 360 both give one step up.
    if (const auto& step = ZOLVTrayControlHooks().VolumeStep) step(delta > 0 ? 1 : -1);
}

bool TZOLVTrayControl::DoMouseWheel(TShiftState, Integer delta, TPoint) {
    // While the hook is on the turn comes from it: taking this one too would step twice.
    if (!mouseHookOn_) VolumeStep(delta);
    return true;
}

void TZOLVTrayControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKScene::MouseDown(button, shift, x, y);
    UpdatePinnedForms();
}

void TZOLVTrayControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKScene::MouseUp(button, shift, x, y);
    UpdatePinnedForms();
    if (button == mbMiddle && !shift.Contains(ssDouble))
        if (const auto& middle = ZOLVTrayControlHooks().MiddleClick) middle();
}

void TZOLVTrayControl::DropFiles(WPARAM wParam) {
    const HDROP drop = reinterpret_cast<HDROP>(wParam);
    TVUXStringList files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::u16string name(length + 1, u'\0');
        DragQueryFileW(drop, i, reinterpret_cast<LPWSTR>(name.data()), length + 1);
        name.resize(length);
        if (!name.empty()) files.Add(UnicodeString(name));
    }
    // Frees the drop's memory, so it must follow the last query.
    DragFinish(drop);
    // The list is a local: the callback must copy what it wants to keep.
    if (files.GetCount() > 0)
        if (const auto& add = ZOLVTrayControlHooks().AddFiles) add(&files);
}

void TZOLVTrayControl::WndProc(TMessage& message) {
    // The number is known only at run time, so it cannot be a case below. Testing the flag first
    // keeps the initial 0 from matching WM_NULL.
    if (mouseHookOn_ && message.Msg == mouseHookMessage_) {
        // Every turn on the desktop comes here: only those over this control are taken.
        const TPoint p = CursorPos();
        HWND under = WindowFromPoint(POINT{p.X, p.Y});
        // Going up to the root window makes the child controls count as this control, while
        // another window lying over it does not.
        const bool ours = under && GetAncestor(under, GA_ROOT) == Handle();
        // HIWORD is unsigned: a turn of -120 arrives as 65416, and the 16-bit cast makes it -120
        // again.
        if (ours) VolumeStep(Integer(static_cast<std::int16_t>(HIWORD(message.WParam))));
        message.Result = ours ? 1 : 0;
        return;
    }
    switch (message.Msg) {
    case WM_LBUTTONDBLCLK:
        if (const auto& toggle = ZOLVTrayControlHooks().ToggleHiddenToTray) toggle();
        message.Result = 0;
        return;
    case WM_CLOSE:
        // Closing the control only hides it.
        SetVisible(false);
        message.Result = 0;
        return;
    case WM_DROPFILES:
        DropFiles(message.WParam);
        message.Result = 0;
        return;
    default:
        break;
    }
    TRUKScene::WndProc(message);
}

// ---- Services ----

bool TZOLVTrayControlServicePinChildren::Execute() {
    Control()->SetPinChildren(!Control()->PinChildren());
    return true;
}

bool TZOLVTrayControlServicePinChildren::IsAccessible() {
    return Control()->HasPinnedForms();
}

UnicodeString TZOLVTrayControlServicePinChildren::GetHint() {
    return LangGet(u"ZOLV", u"TCFixFloat", u"Keep the attached panels open") +
           LangGetSwitchState(Control()->PinChildren());
}

bool TZOLVTrayControlServicePinChildren::DataGetAsBoolean() {
    return Control()->PinChildren();
}

bool TZOLVTrayControlServiceRestore::Execute() {
    if (const auto& run = ZOLVTrayControlHooks().RunTrayCommand) run(kTrayCommandRestore);
    return true;
}

UnicodeString TZOLVTrayControlServiceRestore::GetHint() {
    const UnicodeString text = LangGetMsg(8);
    return text.empty() ? UnicodeString(u"Restore") : text;
}

// ---- The process's control ----

TZOLVTrayControl* CreateTrayControl(TPopupMenu* popupMenu) {
    // A later call returns the existing control and leaves its menu as it was.
    if (gTrayControl) return gTrayControl;
    auto* control = rtl::New<TZOLVTrayControl>(static_cast<TComponent*>(nullptr));
    // Pinned forms do not animate when they show and hide.
    control->SetPinnedChildrenBehavior(
        TRUKFormPinnedChildrenBehavior{pcboPreventHorzEdgesExceed, pcboPreventVertEdgesExceed});
    control->SetName(u"TrayControl");
    control->SetPopupMenu(popupMenu);
    return control;
}

void FreeTrayControl() {
    // The destructor clears gTrayControl, so a second call finds nothing to free and
    // CreateTrayControl could build a new one.
    if (TZOLVTrayControl* control = gTrayControl) rtl::Free(control);
}

TZOLVTrayControl* ZOLVTrayControl() {
    return gTrayControl;
}

ZOLV_CLASS_IMPL(TZOLVTrayControlPlacement)
ZOLV_CLASS_IMPL(TZOLVTrayControl)
ZOLV_CLASS_IMPL(TZOLVTrayControlService)
ZOLV_CLASS_IMPL(TZOLVTrayControlServicePinChildren)
ZOLV_CLASS_IMPL(TZOLVTrayControlServiceRestore)
ZOLV_REGISTER_CLASS(TZOLVTrayControl)
