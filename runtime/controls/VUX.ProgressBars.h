#pragma once
// A thin skinned progress bar (a value between a minimum and a maximum, or an endless moving
// block while waiting) and a progress box: an overlay over its parent while a long operation
// runs on the main thread, with a delayed box of two text lines, a bar and a cancel button.
//
// Threading: main thread only. Progress and Cancel(true) process the application's messages,
// so other handlers (the cancel button's among them) run inside them.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>
#include <vector>

class TVUXProgressBar : public TVUXGraphicControl {
    ZOLV_CLASS(TVUXProgressBar, TVUXGraphicControl)
public:
    static constexpr Integer BarHeight = 18;
    static constexpr Cardinal AnimationInterval = 30;
    static constexpr Integer AnimationStep = 5;

    explicit TVUXProgressBar(TComponent* owner);
    ~TVUXProgressBar() override;

    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    bool HasTransparency() override { return true; }

    // 0 Max, 1 Min, 2 Progress. Nothing while the bar is disabled.
    Integer GetIndex(Integer index) const;
    void SetIndex(Integer index, Integer value);
    Integer Max() const { return max_; }
    Integer Min() const { return min_; }
    Integer Progress() const { return progress_; }
    void SetMax(Integer value) { SetIndex(0, value); }
    void SetMin(Integer value) { SetIndex(1, value); }
    void SetProgress(Integer value) { SetIndex(2, value); }
    bool WaitingMode() const { return waitingMode_; }
    void SetWaitingMode(bool value);
    TVUXStyleProgress* Style() const { return style_; }
    void SetStyle(TVUXStyleProgress* value);

    // Max - Min, or 100 when both are 0 (in 64 bits: the whole 32-bit span has a range).
    Int64 GetProgressRange() const;
    // The client rectangle less a pixel at each side.
    TRect GetProgressAreaRect() const;
    Integer GetProgressAnimSize() const { return Integer(Width() * 0.3); }
    // The filled part; in waiting mode the block and, near an edge, its wrapped rest.
    void CalculateProgressRect(TRect& first, TRect& second) const;
    // The centre of the moving block.
    Integer AnimationPosition() const { return animationPosition_; }
    TVUXTimer* AnimationTimer() const { return animationTimer_.get(); }

protected:
    void Paint() override;

private:
    void AnimationTimerHandler(TObject* sender);
    void StyleChanged(TObject* sender);

    Integer animationPosition_ = 0;
    Integer max_ = 0;
    Integer min_ = 0;
    Integer progress_ = 0;
    TVUXStyleProgress* style_ = nullptr;
    std::unique_ptr<TVUXTimer> animationTimer_;
    bool waitingMode_ = false;
};

enum TVUXProgressBoxOption { pboAllowCancel, pboWaitingMode };
ZOLV_DECLARE_ENUM_TYPE(TVUXProgressBoxOption);
using TVUXProgressBoxOptions = TSet<TVUXProgressBoxOption, Byte>;

class TVUXProgressBox : public TVUXCustomControl {
    ZOLV_CLASS(TVUXProgressBox, TVUXCustomControl)
public:
    static constexpr Integer BoxWidth = 330;
    static constexpr Integer BoxHeight = 140;

    explicit TVUXProgressBox(TComponent* owner);
    ~TVUXProgressBox() override;

    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void SkinDataChanged() override;
    // Paint draws every pixel: the dimmed parent around the box and the box.
    void DrawOpaqueBackground(TCanvas*, const TRect&) override {}

    // Locks the parent and shows the box now or after DelayShow; nothing while running.
    void StartProgress(bool showNow);
    void StartProgress(bool showNow, TVUXProgressBoxOptions options);
    // Applies the value and repaints only when more than DelayUpdate ms passed since the last
    // repaint. False once cancelled.
    bool Progress(Integer value);
    // The percentage done once item `index` (from 0) of `count` is finished.
    bool Progress(Integer index, Integer count);
    // Reports only: the operation must notice Cancelled and call StopProgress, which a caller
    // waiting here waits for.
    void Cancel(bool wait);
    void StopProgress();

    // 0 the operation text, 1 TextButtonCancel, 2 TextProgressSuffix, 3 TextWaitingModeTitle.
    UnicodeString GetText(Integer index) const;
    void SetText(Integer index, const UnicodeString& text);
    bool IsTextStored(Integer index) const;
    Integer GetProgressValue() const { return bar_->Progress(); }

    TRect BoxRect() const { return boxRect_; }
    bool Cancelled() const { return cancelled_; }
    bool Running() const { return running_; }
    Cardinal DelayShow() const { return delayShow_; }
    void SetDelayShow(Cardinal value) { delayShow_ = value; }
    Cardinal DelayUpdate() const { return delayUpdate_; }
    void SetDelayUpdate(Cardinal value) { delayUpdate_ = value; }
    TVUXProgressBoxOptions Options() const { return options_; }
    void SetOptions(TVUXProgressBoxOptions value) { options_ = value; }
    TVUXStyleProgressBox* Style() const { return style_; }
    void SetStyle(TVUXStyleProgressBox* value);
    TVUXStyleButton* StyleButton() const { return button_->Style(); }
    void SetStyleButton(TVUXStyleButton* value);
    TVUXStyleProgress* StyleProgress() const { return bar_->Style(); }
    void SetStyleProgress(TVUXStyleProgress* value) { bar_->SetStyle(value); }

    TVUXButton* CancelButton() const { return button_; }
    TVUXProgressBar* ProgressBar() const { return bar_; }
    TVUXTimer* DelayTimer() const { return delayTimer_.get(); }
    const std::vector<TControl*>& LockedControls() const { return locked_; }
    // The title line: the waiting title, or the percentage and the suffix.
    UnicodeString GetTitle() const;

    TNotifyEvent OnCancel;
    TNotifyEvent OnFinish;
    TNotifyEvent OnProgress;
    TNotifyEvent OnStart;

protected:
    void Paint() override;
    void Resize() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void Calculate();
    void ShowBox();
    void LockParent();
    void UnlockParent();
    void DelayTimerHandler(TObject* sender);
    void CancelClickHandler(TObject* sender);
    void StyleChanged(TObject* sender);
    void DrawTexts(HDC dc);

    TRect boxRect_;
    TVUXButton* button_ = nullptr;
    bool cancelled_ = false;
    Cardinal delayShow_ = 1000;
    std::unique_ptr<TVUXTimer> delayTimer_;
    Cardinal delayUpdate_ = 500;
    std::vector<TControl*> locked_;
    DWORD lastUpdate_ = 0;
    TVUXProgressBoxOptions options_{pboAllowCancel};
    TVUXProgressBar* bar_ = nullptr;
    bool running_ = false;
    HWND savedFocus_ = nullptr;
    TVUXStyleProgressBox* style_ = nullptr;
    UnicodeString texts_[4];
};
