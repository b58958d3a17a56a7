#pragma once
// The running line: a skinned control that scrolls the playing track's text and shows short
// event messages in its place. Every running line is driven by one shared controller with one
// animation timer and one set of animation settings (main configuration, keys "RunStr…").
//
// Threading: main thread only; core messages from other threads reach the hook on the main
// thread.

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <memory>
#include <vector>

enum TRUKRunningLineSource { rlsText, rlsAlert };
enum TRUKRunningLineRunningAnimation { rraNone, rraLeft, rraRight };
enum TRUKRunningLineShowingAnimation { rsaNone, rsaLeft, rsaRight, rsaTop, rsaBottom };

class TRUKRunningLineAnimation : public TPersistent {
    ZOLV_CLASS(TRUKRunningLineAnimation, TPersistent)
public:
    TRUKRunningLineAnimation() = default;

    bool Cyclic() const { return cyclic_; }
    void SetCyclic(bool value);
    TRUKRunningLineRunningAnimation RunningAnimation() const { return running_; }
    void SetRunningAnimation(TRUKRunningLineRunningAnimation value);
    TRUKRunningLineShowingAnimation ShowingAnimation() const { return showing_; }
    void SetShowingAnimation(TRUKRunningLineShowingAnimation value);

    // The three settings in one change.
    void Assign(TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();
    // Keys prefix + "Running", "Showing", "Cyclic"; values outside the enumerations give the
    // defaults.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix);

    TNotifyEvent OnChanged;

protected:
    void Changed();

private:
    bool cyclic_ = true;
    TRUKRunningLineRunningAnimation running_ = rraLeft;
    TRUKRunningLineShowingAnimation showing_ = rsaLeft;
    Integer updateCount_ = 0;
    bool changed_ = false;
};

class TRUKRunningLine;

class TRUKRunningLineController : public TVUXUnknownObject, public IZOLVMessageHook {
    ZOLV_CLASS(TRUKRunningLineController, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVMessageHook)
public:
    TRUKRunningLineController();
    ~TRUKRunningLineController() override;

    TRUKRunningLineAnimation* Animation() const { return animation_.get(); }
    void SetAnimation(TRUKRunningLineAnimation* value);
    Cardinal GetAnimationInterval() const { return animationTimer_->GetInterval(); }
    void SetAnimationInterval(Cardinal value);
    // The timers, for tests that run them on a fake clock.
    TVUXTimer* AnimationTimer() const { return animationTimer_.get(); }
    TVUXTimer* RestoreTimer() const { return restoreTimer_.get(); }
    const UnicodeString& TrackingText() const { return text_; }
    bool EventMessagesAllowed() const { return eventMessagesAllowed_; }

    void LoadConfig(TVUXIniFile* ini, const UnicodeString& section);
    void SaveConfig(TVUXIniFile* ini, const UnicodeString& section);

    void UpdateTrackingInfo(const UnicodeString& text);
    // Nothing before the core's loaded event.
    void ShowEventMessage(const UnicodeString& text, bool autoHide);
    void HideEventMessage();

    void ClientAdd(TRUKRunningLine* line);
    void ClientRemove(TRUKRunningLine* line);
    // A line may have something to move: the timer runs. It stops again at the first tick that
    // finds no line moving where it is seen (all at rest, hidden or minimized), so a still line
    // costs no wake-ups; a line shown again paints and so calls this.
    void Wake();
    // Core command 2 (file information) and 51 (tag editor).
    void DoShowInfo();
    void DoEditInfo();

    // IZOLVMessageHook
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

private:
    void AnimationChanged(TObject* sender);
    void AnimationTimerHandler(TObject* sender);
    void RestoreTimerHandler(TObject* sender);
    void ClientUpdateTrackingInfo(TRUKRunningLine* line);

    std::unique_ptr<TRUKRunningLineAnimation> animation_;
    std::unique_ptr<TVUXTimer> animationTimer_;
    std::vector<TRUKRunningLine*> clients_;
    std::unique_ptr<TVUXTimer> restoreTimer_;
    UnicodeString text_;
    bool eventMessagesAllowed_ = false;
    TRUKProviderCoreHook hook_;
};

// The process-wide controller, made on first use and freed at exit; nil after that.
TRUKRunningLineController* RunningLineController();

class TRUKRunningLine : public TRUKControl {
    ZOLV_CLASS(TRUKRunningLine, TRUKControl)
public:
    explicit TRUKRunningLine(TComponent* owner);
    ~TRUKRunningLine() override;

    TRUKRunningLineSource Source() const { return source_; }
    void SetSource(TRUKRunningLineSource value);
    const UnicodeString& AlertText() const { return alertText_; }
    void SetAlertText(const UnicodeString& value);
    const UnicodeString& Text() const { return text_; }
    const TPoint& TextPosition() const { return position_; }
    const TPoint& DestPoint() const { return dest_; }
    bool Showing() const { return showing_; }
    Integer Pause() const { return pause_; }
    Integer Gap() const { return gap_; }
    Integer TextWidth() const { return textSize_.cx; }
    TRUKRunningLineRunningAnimation Direction() const { return direction_; }

    // Case is ignored when comparing with the current text.
    void TrackingStart(const UnicodeString& text);
    void TrackingStop(bool clear);
    // One step of the shared timer.
    void AnimationProcessFrame();
    void AnimationParamsChanged();
    // Whether the next steps change what is seen: a text of its own, not held by the mouse, not
    // at rest (centred or at its stop without running), and the line seen (visible, its window
    // shown and not minimized).
    bool WantsFrames() const;

    void BoundsChanged() override;
    void Draw(HDC canvas) override;
    void FontChanged() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    void AnimationSwitchMode();
    TPoint CalculateDestPoint(TRUKRunningLineRunningAnimation direction) const;
    void CalculateShowingPoints();
    void CalculateTextParams();
    void ScrollByMouse(Integer dx);
    void TrackingResetParams();
    Integer PauseTicks() const;
    bool AtRest() const;

    UnicodeString alertText_;
    Integer mouseX_ = 0;
    Integer mouseY_ = 0;
    bool pressed_ = false;
    bool dragged_ = false;
    TPoint position_;
    TPoint dest_;
    bool showing_ = false;
    TRUKRunningLineSource source_ = rlsText;
    UnicodeString text_;
    Integer gap_ = 0;
    TSize textSize_;
    Integer pause_ = 0;
    TRUKRunningLineRunningAnimation direction_ = rraLeft;
    // The skin's frames at the line's size, drawn once for all the steps.
    TVUXSkinImageCache back_, front_;
};
