#pragma once
// Animated skinned controls: the process-wide animation manager that steps short animations
// every 50 ms, the frame-cycling animator, the fading base of state-drawn controls and the
// buttons (plain, with a repeated action on hold, and switches).
//
// A button's skin is a strip of frames per state (a value of pin "State"): normal, hot,
// pressed and, with four frames per state, disabled. A change of the drawn frame cross-fades
// from the old frame over six ticks of the manager.
//
// Threading: main thread only; every timer is a window timer of the main thread.

#include "runtime/foundation/VUX.Classes.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <memory>
#include <vector>

// An object the animation manager steps; false once its animation is over (after it has
// removed itself from the manager).
struct IRUKAnimatedObject : IUnknown {
    ZOLV_INTERFACE(IRUKAnimatedObject, "{3E0B7A52-6C1D-4F8E-9B27-D5A4E3F10C68}")
    virtual bool ProcessFrame() = 0;
};

// The shared 50 ms timer of all animations; it runs only while it holds objects.
class TRUKAnimationManager : public TVUXTimer {
    ZOLV_CLASS(TRUKAnimationManager, TVUXTimer)
public:
    static constexpr Cardinal Interval = 50;

    TRUKAnimationManager();
    ~TRUKAnimationManager() override;

    void Add(IRUKAnimatedObject* object);
    void Remove(IRUKAnimatedObject* object);
    bool Contains(IRUKAnimatedObject* object) const;
    Integer Count() const { return Integer(objects_.size()); }
    // One tick: every object in list order.
    void ProcessFrame();

protected:
    // Runs without an OnTimer handler: the tick is the manager's own.
    bool CanSetTimer() override { return GetEnabled() && GetInterval() != 0; }
    void Timer() override;

private:
    std::vector<IRUKAnimatedObject*> objects_;
    bool changing_ = false;
};

// Made on first use, freed at exit (nil afterwards). Not AnimationManager(): that is the control
// library's, and one symbol of that name would serve both.
TRUKAnimationManager* RUKAnimationManager();

// Cycles through the frames of its skin every AnimationInterval milliseconds (0: still).
class TRUKAnimator : public TRUKControl {
    ZOLV_CLASS(TRUKAnimator, TRUKControl)
public:
    explicit TRUKAnimator(TComponent* owner);
    ~TRUKAnimator() override;

    Integer AnimationInterval() const { return animationInterval_; }
    void SetAnimationInterval(Integer value);
    Integer FrameIndex() const { return frameIndex_; }
    void SetFrameIndex(Integer value);
    bool Animating() const { return timer_ != nullptr; }

    void Draw(HDC canvas) override;

protected:
    virtual void TimerHandler(TObject* sender);

private:
    Integer animationInterval_ = 0;
    Integer frameIndex_ = 0;
    std::unique_ptr<TVUXTimer> timer_;
};

// Draws one frame of its skin and fades from the previously drawn one.
class TRUKAnimatedControl : public TRUKControl, public IRUKAnimatedObject {
    ZOLV_CLASS(TRUKAnimatedControl, TRUKControl)
    ZOLV_INTERFACES(TRUKControl, IRUKAnimatedObject)
public:
    static constexpr Integer FadingSteps = 6;

    explicit TRUKAnimatedControl(TComponent* owner);
    ~TRUKAnimatedControl() override;
    void BeforeDestruction() override;

    Integer DrawingFrameIndex() const { return drawingFrameIndex_; }
    Integer PrevDrawingFrameIndex() const { return prevDrawingFrameIndex_; }
    Integer FadingStep() const { return fadingStep_; }
    // The previous frame's weight during a fade: 255 × step / 6, rounded.
    Byte GetAnimateAlpha() const;

    void Changed(TRUKControlChanges changes) override;
    void Draw(HDC canvas) override;
    void MouseEnter() override;
    void MouseLeave() override;
    bool ProcessFrame() override;

    void UpdateDrawingFrameIndex();

protected:
    virtual Integer CalculateDrawingFrameIndex() { return 0; }
    virtual Integer GetFramesPerState() { return 1; }
    void SetDrawingFrameIndex(Integer index);
    void StartFading();
    void StopFading();

private:
    Integer fadingStep_ = 0;
    Integer drawingFrameIndex_ = 0;
    Integer prevDrawingFrameIndex_ = 0;
};

class TRUKCustomButton;

// Adds "Flashing" and "State": either one changes the drawn frame.
class TRUKCustomButtonBindings : public TRUKControlBindings {
    ZOLV_CLASS(TRUKCustomButtonBindings, TRUKControlBindings)
public:
    explicit TRUKCustomButtonBindings(TRUKCustomButton* owner);
    void PinChanged(const UnicodeString& pin) override;
    void PopulatePins(std::vector<UnicodeString>& pins) override;

private:
    TRUKCustomButton* button_;
};

class TRUKCustomButton : public TRUKAnimatedControl {
    ZOLV_CLASS(TRUKCustomButton, TRUKAnimatedControl)
public:
    explicit TRUKCustomButton(TComponent* owner);

    bool Pressed() const { return pressed_; }
    void SetPressed(bool value);

    bool CanShowCustomPopupMenu(TMouseButton button) override;
    void Changed(TRUKControlChanges changes) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

    // The state of pin "State" (0 without one) and whether the button looks hot (pin
    // "Flashing", or the mouse is over it).
    virtual void GetDrawingParams(Integer& state, bool& hot);

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    Integer CalculateDrawingFrameIndex() override;
    Integer GetFramesPerState() override;

private:
    bool pressed_ = false;
};

// Adds the action pin "ActionOnHold".
class TRUKButtonBindings : public TRUKCustomButtonBindings {
    ZOLV_CLASS(TRUKButtonBindings, TRUKCustomButtonBindings)
public:
    using TRUKCustomButtonBindings::TRUKCustomButtonBindings;
    void PopulatePins(std::vector<UnicodeString>& pins) override;
};

// A button whose "ActionOnHold" repeats while it is held: first after a second, then every
// 100 ms while the pointer stays over it. A hold does not also click.
class TRUKButton : public TRUKCustomButton {
    ZOLV_CLASS(TRUKButton, TRUKCustomButton)
public:
    static constexpr Cardinal HoldDelay = 1000;
    static constexpr Cardinal HoldRepeat = 100;

    explicit TRUKButton(TComponent* owner);
    ~TRUKButton() override;

    bool Held() const { return held_; }
    bool HoldTimerRunning() const { return holdTimer_ && holdTimer_->GetEnabled(); }

    void Click() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    bool CanStartActionOnHoldTimer();
    void ActionOnHoldHandler(TObject* sender);

private:
    bool held_ = false;
    std::unique_ptr<TVUXTimer> holdTimer_;
};

// A button showing a state of its provider (the repeat mode, say); its skin has three frames
// per state unless it has more than seven.
class TRUKSwitch : public TRUKCustomButton {
    ZOLV_CLASS(TRUKSwitch, TRUKCustomButton)
public:
    using TRUKCustomButton::TRUKCustomButton;

protected:
    Integer GetFramesPerState() override;
};
