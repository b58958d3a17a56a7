#pragma once
// Hints: the hint window (a borderless, non-activating top-level that draws its text on its
// canvas) and the hint manager the application owns.
//
// The manager is driven by the messages the application's loop takes (ProcessMessage, before
// dispatching) and by its own window timers on the window clock. A pointer resting on a control
// with ShowHint (its own or its parents') shows that control's hint after HintPause; moving to
// another control while a hint shows moves the hint there after HintShortPause (CM_HINTSHOWPAUSE
// may change either). The control may edit the hint in CM_HINTSHOW (LParam: the THintInfo; a
// non-zero result shows nothing) and narrow it to a part of itself (CursorRect, in client
// coordinates: a list item), and a pointer leaving that part asks again, so hints follow list
// items. A hint hides after its HideTimeout (HintHidePause), or at once on a click, a key or
// CancelHint; a ReshowTimeout asks the control again after that time.
//
// Threading: main thread only.

#include "platform/vcl/Controls.h"

#include <functional>
#include <memory>

class THintWindow;

struct THintInfo {
    TControl* HintControl = nullptr;
    // Makes the window the hint shows in (null: the manager's default THintWindow).
    std::function<THintWindow*()> HintWindowClass;
    TPoint HintPos; // screen point of the hint's top left corner
    Integer HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    TRect CursorRect; // the control's part the hint is for, client coordinates
    TPoint CursorPos; // the pointer, client coordinates
    Integer ReshowTimeout = 0;
    Integer HideTimeout = 0;
    UnicodeString HintStr;
    void* HintData = nullptr;
};
using PHintInfo = THintInfo*;

using TShowHintEvent = TDelegate<void(UnicodeString& HintStr, bool& CanShow, THintInfo& HintInfo)>;

// The part of a hint before "|" (what the hint window shows) and after it (the status line's).
UnicodeString GetShortHint(const UnicodeString& hint);
UnicodeString GetLongHint(const UnicodeString& hint);

class THintWindow : public TCustomControl {
    ZOLV_CLASS(THintWindow, TCustomControl)
public:
    explicit THintWindow(TComponent* owner);
    // Shows the hint at a screen rectangle without taking the focus.
    virtual void ActivateHint(const TRect& rect, const UnicodeString& hint);
    virtual void ActivateHintData(const TRect& rect, const UnicodeString& hint, void* data);
    // The window's size for the text (origin 0,0), at most maxWidth wide (text wraps).
    virtual TRect CalcHintRect(Integer maxWidth, const UnicodeString& hint, void* data);
    void ReleaseHint();
    bool IsShowing() const { return Visible(); }
    const UnicodeString& HintText() const { return text_; }
    void Dispatch(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    bool ShowsWithoutParent() const override { return true; }
    void Paint() override;

    UnicodeString text_; // the hint shown, set by ActivateHint
};

class THintManager {
public:
    THintManager();
    ~THintManager();

    Integer HintPause() const { return hintPause_; }
    void SetHintPause(Integer ms) { hintPause_ = ms; }
    Integer HintShortPause() const { return hintShortPause_; }
    void SetHintShortPause(Integer ms) { hintShortPause_ = ms; }
    Integer HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(Integer ms) { hintHidePause_ = ms; }
    TColor HintColor() const { return hintColor_; }
    void SetHintColor(TColor c) { hintColor_ = c; }
    bool ShowHint() const { return showHint_; }
    // Off hides the hint and shows none.
    void SetShowHint(bool v);
    // The long hint of the control under the pointer (the status line's text); OnHint fires
    // when it changes.
    const UnicodeString& Hint() const { return hint_; }
    TShowHintEvent OnShowHint;
    TNotifyEvent OnHint;

    // Every message the loop takes, before it is dispatched: mouse moves follow the pointer,
    // clicks and keys hide the hint.
    void ProcessMessage(const MSG& msg);
    // A mouse message for a control (its client coordinates in LParam).
    void HintMouseMessage(TControl* control, const TMessage& message);
    // Shows the hint of the hint control for a screen point, now.
    void ActivateHint(TPoint cursorPos);
    // A hint on screen asks its control again for its text (what it shows has changed, such as
    // the track after the current one) and shows the answer where the pointer is now.
    void RefreshHint();
    // Hides the hint and forgets the control: the next move over it waits HintPause again.
    void CancelHint();
    // Hides the hint window only.
    void HideHint();
    THintWindow* HintWindow() const { return window_.get(); }
    TControl* HintControl() const { return hintControl_; }
    bool HintShowing() const { return window_ && window_->IsShowing(); }
    // A control going away: the manager forgets it.
    void ForgetControl(TControl* control);

private:
    enum class TimerMode { Show, Hide };
    void StartTimer(Integer ms, TimerMode mode);
    void StopTimer();
    void TimerExpired();
    void SetHintText(const UnicodeString& hint);

    Integer hintPause_ = 500, hintShortPause_ = 50, hintHidePause_ = 2500;
    TColor hintColor_ = clInfoBk;
    bool showHint_ = true;
    bool hintActive_ = false;
    TControl* hintControl_ = nullptr;
    TRect hintCursorRect_; // screen coordinates
    UnicodeString hint_;
    std::unique_ptr<THintWindow> window_;
    HWND timerWindow_ = nullptr;
    bool timerSet_ = false;
    unsigned windowClassSerial_ = 0; // of the class that made window_
    TimerMode timerMode_ = TimerMode::Show;
};

namespace vcl {
// The manager the application installed (for controls that cancel hints), or null.
THintManager* HintManager();
void SetHintManager(THintManager* manager);
// What makes the hint window of a manager when the hint info names none (null: THintWindow).
// A manager whose window came from another class makes a new one at the next hint.
using THintWindowClass = std::function<THintWindow*()>;
THintWindowClass SetHintWindowClass(THintWindowClass windowClass);
} // namespace vcl
