#pragma once
// Forms, the application object and the screen: TCustomForm/TForm (top-level windows with
// border styles, placement, states, closing, modal loops and owner windows), TApplication (the
// main message loop with pre-translation, idle processing, the modal level, activation and the
// exception display), TApplicationEvents, TScreen (forms in z-order, monitors, cursors, fonts)
// and TMouse. One unit as in the class library, since the three use each other's internals.
//
// Modal loops: ShowModal disables every other enabled, visible top-level window of the thread,
// runs Application->HandleMessage until ModalResult is set (or the application terminates,
// which gives mrCancel), then re-enables exactly the windows it disabled, in reverse order, and
// gives the activation back. Loops nest; each level re-enables only its own windows.
//
// Pre-translation (TApplication::ProcessMessage), for every message taken by the main loop or
// a modal loop: OnMessage (and every TApplicationEvents), the hint hook, then for key-down
// messages the shortcut chain (OnShortCut, the active form's IsShortCut, the main form's), then
// the focused control's CN_* messages (key preview and dialog keys: Tab, arrows, Return, Escape).
// A message taken by any step is neither translated nor dispatched, so a shortcut never types.
//
// Threading: main thread only, except TApplication::Terminate (any thread) and the exception
// display, which any thread may call (guarded).

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Hints.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TCustomForm;
class TApplicationEvents;
class TStrings;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPopupMode { pmNone, pmAuto, pmExplicit };
enum TFormStateFlag { fsCreating, fsVisible, fsShowing, fsModal, fsActivated, fsPositioned };
using TFormState = TSet<TFormStateFlag>;

using TModalResult = Integer;
// clang-format off
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11,
                       mrAll = 12, mrNoToAll = 13, mrYesToAll = 14;
// clang-format on

using TCloseEvent = TDelegate<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TDelegate<void(TObject* Sender, bool& CanClose)>;
using TShortCutEvent = TDelegate<void(TWMKey& Msg, bool& Handled)>;
using TIdleEvent = TDelegate<void(TObject* sender, bool& done)>;
using TExceptionEvent = TDelegate<void(TObject* sender, const std::exception& e)>;
using TMessageEvent = TDelegate<void(MSG& Msg, bool& Handled)>;
// Sees the main window's messages before the window does; true when it handled the message.
using TWindowHook = TDelegate<bool(TMessage& message)>;

// ---- Forms ----

class TCustomForm : public TWinControl {
    ZOLV_CLASS(TCustomForm, TWinControl)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Frame ----
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle v);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons v);
    TFormStyle FormStyle() const { return formStyle_; }
    // fsStayOnTop keeps the form above every other form, live.
    void SetFormStyle(TFormStyle v);
    // The window's big and small icon (empty: the application's).
    TIcon* Icon() const { return icon_.get(); }
    void SetIcon(TIcon* icon) { icon_->Assign(icon); }

    // ---- Place and state ----
    // Applied at the first show (poDesigned keeps Left and Top).
    TPosition Position() const { return position_; }
    void SetPosition(TPosition v) { position_ = v; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState v);
    TFormState FormState() const { return formState_; }
    // The monitor the form is on.
    class TMonitor* Monitor();

    // ---- Scale ----
    // A scaled form is built at 96 pixels per inch and grows to the screen's when its
    // construction ends (bounds, constraints and fonts of the form and its controls); its own
    // painting, and controls it makes later, scale their measures with ScaleValue. Off by
    // default: skinned and popup forms size themselves.
    bool Scaled() const { return scaled_; }
    void SetScaled(bool v) { scaled_ = v; }
    // The pixels per inch the form is laid out at now (96 until it is scaled).
    Integer CurrentPPI() const { return currentPPI_; }
    // A measure made for 96 pixels per inch at the form's current scale.
    Integer ScaleValue(Integer value) const;
    // Top-level forms keep their place and scale their client size; controls as every control.
    void ChangeScale(Integer m, Integer d) override;

    // ---- Showing and closing ----
    // Shows and activates the form.
    void Show();
    void Hide();
    // A modal form only sets ModalResult to mrCancel; otherwise CloseQuery, OnClose and the
    // action (the main form's closing ends the application).
    void Close();
    virtual bool CloseQuery();
    // Shows the form modal and returns its ModalResult (EInvalidOperation "Cannot make a visible
    // window modal" for a shown form).
    virtual Integer ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult v) { modalResult_ = v; }
    // Frees the form once the messages waiting now are handled (safe from its own handlers).
    // The parameter only sets it apart from the interface Release of components, which it hides
    // for calls on a form (that one stays a no-op for interface references).
    void Release(int = 0);
    bool Active() const { return active_; }

    // ---- Owner window ----
    TPopupMode PopupMode() const { return popupMode_; }
    void SetPopupMode(TPopupMode v);
    TCustomForm* PopupParent() const { return popupParent_; }
    // Sets PopupMode to pmExplicit (null: back to pmNone).
    void SetPopupParent(TCustomForm* form);

    // ---- Layered window ----
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool v);
    Byte AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(Byte v);
    bool TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(bool v);
    TColor TransparentColorValue() const { return transparentColorValue_; }
    void SetTransparentColorValue(TColor v);

    // ---- Keys and focus ----
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool v) { keyPreview_ = v; }
    // The shortcut chain's step for this form: OnShortCut, then the menus and action lists it
    // owns. True when the key was taken.
    virtual bool IsShortCut(TWMKey& message);
    // OnShortCut as the controls' shortcut chain calls it.
    void ChainShortCut(TMessage& message, bool& handled);
    // Focuses the control now when the form is active, else when it next activates.
    void FocusControl(TWinControl* control);
    bool SetFocusedControl(TWinControl* control) override;
    void SetFocus() override;

    // ---- Events ----
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TShortCutEvent OnShortCut;

    void WndProc(TMessage& message) override;
    void Dispatch(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;
    // Without a window yet, a top-level form's client area is what its border properties leave
    // of Width and Height, as the window will have it.
    TRect ClientRect() override;
    TPoint ClientOrigin() override;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    // A window takes the windows it owns down with it: the forms among them are let go first
    // and taken back when this form has a window again (a skin change makes the main form's
    // anew while a dialog is open over it).
    void DestroyWnd() override;
    // The desktop shows the form's icon as it changes.
    void IconChanged(TObject* sender);
    bool ShowsWithoutParent() const override { return true; }
    bool PreviewKeys() const override { return keyPreview_; }
    virtual void DoCreate();
    virtual void DoDestroy();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& action);
    virtual void Activate();
    virtual void Deactivate();
    // The owner window by PopupMode (the main form for pmNone); a dialog over a foreign window
    // answers that one.
    virtual HWND OwnerWindow();

private:
    friend class TScreen;
    friend class TApplication;
    void CMShowingChanged(TMessage& m);
    void WMActivate(TMessage& m);
    void WMSize(TMessage& m);
    void CloseModal();
    void ApplyPosition();
    void ApplyLayered();
    void UpdateOwnerWindow();
    // The frame styles the border properties give a top-level window, and that frame's insets.
    void FrameStyles(DWORD& style, DWORD& exStyle) const;
    RECT FrameBeforeHandle() const;

    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TFormStyle formStyle_ = fsNormal;
    std::unique_ptr<TIcon> icon_;
    TPosition position_ = poDesigned;
    TWindowState windowState_ = wsNormal;
    TFormState formState_;
    TModalResult modalResult_ = mrNone;
    TPopupMode popupMode_ = pmNone;
    TCustomForm* popupParent_ = nullptr;
    HWND autoOwner_ = nullptr; // pmAuto: the form active when this one was made or shown modal
    bool alphaBlend_ = false;
    Byte alphaBlendValue_ = 255;
    bool transparentColor_ = false;
    TColor transparentColorValue_ = clBlack;
    bool keyPreview_ = false;
    bool scaled_ = false;
    bool scaledToScreen_ = false;
    Integer currentPPI_ = 96;
    bool active_ = false;
    bool released_ = false;
    bool ownerLost_ = false; // its owner's window went; owned again by the next one
};

class TForm : public TCustomForm {
    ZOLV_CLASS(TForm, TCustomForm)
public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// The form a control sits on (the top of its parent chain), or null.
TCustomForm* GetParentForm(TControl* control);

// ---- Application ----

namespace vcl {
// What the menus, hints and actions stand-ins plug into the application's loop. Each member may
// stay empty; assign them once at start-up (main thread).
struct ApplicationHooks {
    // Sees every message the loop takes before it is dispatched (the hint manager: hides the
    // hint on clicks and keys, follows the pointer). True means the message was taken.
    std::function<bool(MSG& msg)> hintMessage;
    // Runs when the loop goes idle, after OnIdle (the actions' OnUpdate). True asks for another
    // idle pass before waiting.
    std::function<bool()> idleUpdate;
    // The application lost the activation (the hint manager hides its hint).
    std::function<void()> deactivated;
};
} // namespace vcl

class TActionIdleUpdater;

class TApplication : public TComponent {
    ZOLV_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* owner = nullptr);
    ~TApplication() override;

    void Initialize() {}
    // Makes a form owned by the application; the first form made becomes the main form.
    template <class T> void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        form->AfterConstruction();
        if (!mainForm_) SetMainForm(form);
    }
    TCustomForm* MainForm() const { return mainForm_; }
    void SetMainForm(TCustomForm* form);
    const UnicodeString& Title() const { return title_; }
    void SetTitle(const UnicodeString& title);
    bool ShowMainForm() const { return showMainForm_; }
    void SetShowMainForm(bool v) { showMainForm_ = v; }
    bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
    void SetMainFormOnTaskBar(bool v) { mainFormOnTaskBar_ = v; }
    TIcon* Icon() const { return icon_.get(); }

    // Shows the main form (when ShowMainForm) and handles messages until Terminated.
    void Run();
    // Handles one message; when none waits, runs idle processing and waits for the next.
    void HandleMessage();
    // Handles every waiting message and returns.
    void ProcessMessages();
    // Ends Run (WM_QUIT on the main thread's queue). Any thread.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // Minimizes every visible form (the main form's state shows it) / restores them.
    void Minimize();
    void Restore();
    bool Active() const { return active_; }

    // The modal level: how many modal forms and message boxes run now.
    Integer ModalLevel() const { return modalLevel_; }
    void ModalStarted();
    void ModalFinished();

    // The shortcut chain's application step: OnShortCut, then the active form's IsShortCut,
    // then the main form's.
    bool IsShortCut(TWMKey& message);
    // A message box owned by the active form (or the main form), titled with Title by default.
    Integer MessageBox(const UnicodeString& text, const UnicodeString& caption = UnicodeString(),
                       UINT flags = 0);

    // The standard display of an exception (silent for EAbort and its descendants): a message
    // box unless a display is installed (vcl::SetExceptionDisplay).
    void ShowException(const std::exception& e);
    // Shows the exception being handled (call inside a catch): OnException when assigned, else
    // ShowException.
    void HandleException(TObject* sender = nullptr);

    TIdleEvent OnIdle;
    TExceptionEvent OnException;
    TMessageEvent OnMessage;
    TShortCutEvent OnShortCut;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TNotifyEvent OnModalBegin;
    TNotifyEvent OnModalEnd;

    DWORD MainThreadID() const { return mainThreadId_; }
    // The main form's window, made (hidden) when the form has none yet, as its Handle would, but
    // only on the main thread; without a main form a window set by hand (programs whose main
    // window is no form).
    HWND MainFormHandle() const;
    void SetMainFormHandle(HWND h) { mainHandle_.store(h); }

    // Hooks of the main window's messages (main thread), asked in the order added; a hook added
    // twice is asked twice, Unhook removes the first equal one.
    void HookMainWindow(const TWindowHook& hook);
    void UnhookMainWindow(const TWindowHook& hook);
    // The main form's procedure runs this first: true when a hook handled the message, which
    // then goes no further. A hook may unhook itself while it runs.
    bool CallMainWindowHooks(TMessage& message);

    // ---- Hints (the application's hint manager, made on first use) ----
    Integer HintPause() { return HintManager()->HintPause(); }
    void SetHintPause(Integer ms) { HintManager()->SetHintPause(ms); }
    Integer HintShortPause() { return HintManager()->HintShortPause(); }
    void SetHintShortPause(Integer ms) { HintManager()->SetHintShortPause(ms); }
    Integer HintHidePause() { return HintManager()->HintHidePause(); }
    void SetHintHidePause(Integer ms) { HintManager()->SetHintHidePause(ms); }
    TColor HintColor() { return HintManager()->HintColor(); }
    void SetHintColor(TColor c) { HintManager()->SetHintColor(c); }
    bool ShowHint() { return HintManager()->ShowHint(); }
    void SetShowHint(bool v) { HintManager()->SetShowHint(v); }
    // The long hint of the control under the pointer; OnHint fires when it changes.
    const UnicodeString& Hint() { return HintManager()->Hint(); }
    void CancelHint();
    void ActivateHint(TPoint cursorPos) { HintManager()->ActivateHint(cursorPos); }
    THintManager* HintManager();
    TNotifyEvent OnHint;
    TShowHintEvent OnShowHint;

    // ---- Actions ----
    // Idle updates of the visible forms' actions: ms after the loop goes idle (0 at once, -1
    // never).
    Integer ActionUpdateDelay() const { return actionUpdateDelay_; }
    void SetActionUpdateDelay(Integer ms);
    TActionEvent OnActionExecute;
    TActionEvent OnActionUpdate;

    vcl::ApplicationHooks& Hooks() { return hooks_; }
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TCustomForm;
    friend class TApplicationEvents;
    bool ProcessMessage(MSG& msg);
    bool IsKeyMsg(MSG& msg);
    void Idle();
    void SetActive(bool active);
    bool AppShortCut(TWMKey& message, TCustomForm* chainForm);
    void HintChanged(TObject* sender);
    void ShowHintEvent(UnicodeString& hintStr, bool& canShow, THintInfo& info);
    bool ActionEvent(TBasicAction* action, bool execute);
    TActionIdleUpdater* ActionUpdater();

    DWORD const mainThreadId_;
    std::atomic<bool> terminated_{false};
    std::atomic<HWND> mainHandle_{nullptr};
    TCustomForm* mainForm_ = nullptr;
    UnicodeString title_;
    bool showMainForm_ = true;
    bool mainFormOnTaskBar_ = true;
    bool active_ = false;
    Integer modalLevel_ = 0;
    std::unique_ptr<TIcon> icon_;
    std::vector<TWindowHook> windowHooks_;
    std::vector<TApplicationEvents*> events_;
    vcl::ApplicationHooks hooks_;
    std::unique_ptr<THintManager> hintManager_;
    std::unique_ptr<TActionIdleUpdater> actionUpdater_;
    Integer actionUpdateDelay_ = 0;
    // What the messages since the last idle turn were: timers (other than the action updater's
    // own), painting, the updater's own timers, anything else (eventful). A turn of timers and
    // the painting they caused is an animation's step.
    bool eventful_ = false;
    bool timer_ = false;
    bool paint_ = false;
    bool own_ = false;
};

extern TApplication* Application;

// Hands the application's events to its handlers, for as many components as a program has:
// each one that has a handler is told, in the order they were made; for OnException and
// OnShortCut the first that has a handler decides.
class TApplicationEvents : public TComponent {
    ZOLV_CLASS(TApplicationEvents, TComponent)
public:
    explicit TApplicationEvents(TComponent* owner);
    ~TApplicationEvents() override;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TExceptionEvent OnException;
    TIdleEvent OnIdle;
    TMessageEvent OnMessage;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TShortCutEvent OnShortCut;
    TNotifyEvent OnModalBegin;
    TNotifyEvent OnModalEnd;
    TNotifyEvent OnHint;
    TShowHintEvent OnShowHint;
    TActionEvent OnActionExecute;
    TActionEvent OnActionUpdate;
};

namespace vcl {
// What ShowException does with a shown exception when installed: tests install a recorder.
// Null (the default) shows a message box. Returns the previous one.
using ExceptionDisplay = std::function<void(const std::exception& e)>;
ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display);
// The class name shown for an exception (the C++ type, without namespaces).
std::string ExceptionClassName(const std::exception& e);

// The scripted responder: tests install one to answer message boxes and modal forms without a
// person. It is asked once per message box (before it shows) and once per modal form (after it
// shows, so it may look at it or drive it); a value is the answer (an ID* for a message box, a
// modal result for a form), nullopt lets the dialog run for real.
struct ModalRequest {
    enum Kind { MessageBox, Form } kind = MessageBox;
    UnicodeString text, caption; // a message box's
    UINT flags = 0;              // a message box's MB_* flags
    HWND owner = nullptr;
    TCustomForm* form = nullptr; // a modal form, or the message box's own form
};
using ModalResponder = std::function<std::optional<Integer>(const ModalRequest& request)>;
ModalResponder SetModalResponder(ModalResponder responder);
std::optional<Integer> AskModalResponder(const ModalRequest& request);
} // namespace vcl

// ---- Screen ----

enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

class TMonitor : public TObject {
    ZOLV_CLASS(TMonitor, TObject)
public:
    HMONITOR Handle() const { return handle_; }
    Integer MonitorNum() const { return num_; }
    bool Primary() const { return primary_; }
    TRect BoundsRect() const { return bounds_; }
    TRect WorkareaRect() const { return work_; }
    Integer Left() const { return bounds_.Left; }
    Integer Top() const { return bounds_.Top; }
    Integer Width() const { return bounds_.Width(); }
    Integer Height() const { return bounds_.Height(); }
    Integer PixelsPerInch() const { return dpi_; }

private:
    friend class TScreen;
    HMONITOR handle_ = nullptr;
    Integer num_ = 0;
    bool primary_ = false;
    TRect bounds_, work_;
    Integer dpi_ = 96;
};

class TScreen : public TComponent {
    ZOLV_CLASS(TScreen, TComponent)
public:
    explicit TScreen(TComponent* owner = nullptr);
    ~TScreen() override;

    // The forms, topmost (most recently activated) first.
    Integer FormCount() const;
    TForm* Forms(Integer index) const;
    Integer CustomFormCount() const { return Integer(forms_.size()); }
    TCustomForm* CustomForms(Integer index) const;
    // The windows of the forms that have one, in that order (the localization hook's list).
    std::vector<HWND> FormWindows() const;
    TForm* ActiveForm() const;
    TCustomForm* ActiveCustomForm() const { return activeForm_; }
    // The focused control of the active form.
    TWinControl* ActiveControl() const;
    TNotifyEvent OnActiveFormChange;
    TNotifyEvent OnActiveControlChange;

    // crDefault lets every control show its own; anything else shows over the whole application
    // (crHourGlass during long work).
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    HCURSOR Cursors(TCursor index) const;
    void SetCursors(TCursor index, HCURSOR cursor);

    Integer MonitorCount();
    TMonitor* Monitors(Integer index);
    TMonitor* PrimaryMonitor();
    TMonitor* MonitorFromPoint(TPoint p, TMonitorDefaultTo d = mdNearest);
    TMonitor* MonitorFromRect(const TRect& r, TMonitorDefaultTo d = mdNearest);
    TMonitor* MonitorFromWindow(HWND hwnd, TMonitorDefaultTo d = mdNearest);
    // The primary monitor's work area; the whole virtual desktop.
    TRect WorkAreaRect();
    TRect DesktopRect();
    Integer Width();
    Integer Height();
    Integer PixelsPerInch();

    TFont* HintFont() const { return hintFont_.get(); }
    TFont* MenuFont() const { return menuFont_.get(); }
    TFont* IconFont() const { return iconFont_.get(); }
    // The font families installed (fontconfig), sorted, each once.
    TStrings* Fonts();

private:
    friend class TCustomForm;
    void AddForm(TCustomForm* form);
    void RemoveForm(TCustomForm* form);
    void FormActivated(TCustomForm* form);
    void FormDeactivated(TCustomForm* form);
    void FocusChanged();
    void RefreshMonitors();
    TMonitor* FindMonitor(HMONITOR h);

    std::vector<TCustomForm*> forms_;
    TCustomForm* activeForm_ = nullptr;
    TWinControl* lastActiveControl_ = nullptr;
    TCursor cursor_ = crDefault;
    std::vector<std::pair<TCursor, HCURSOR>> cursors_;
    std::vector<std::unique_ptr<TMonitor>> monitors_;
    std::unique_ptr<TFont> hintFont_, menuFont_, iconFont_;
    std::unique_ptr<TStrings> fonts_;
};

extern TScreen* Screen;

class TMouse : public TObject {
    ZOLV_CLASS(TMouse, TObject)
public:
    TPoint CursorPos() const;
    void SetCursorPos(TPoint p);
    Integer WheelScrollLines() const;
    Integer DragThreshold() const { return dragThreshold_; }
    void SetDragThreshold(Integer v) { dragThreshold_ = v; }
    bool MousePresent() const { return true; }
    bool WheelPresent() const { return true; }
    HWND Capture() const;
    void SetCapture(HWND h);

private:
    Integer dragThreshold_ = 5;
};

extern TMouse* Mouse;
