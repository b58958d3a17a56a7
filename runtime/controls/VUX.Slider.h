#pragma once
// The skinned slider: a track with a thumb and optional tick marks, driven by the mouse (the
// thumb jumps to a press and follows the drag), the keyboard and the wheel. A magnet snaps the
// value near one point, a default value comes back with a right click or Delete, and a drag may
// be applied only when the button is released. Its settings live in TVUXSliderOptions.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.SliderTypes.h"
#include "runtime/controls/VUX.Styles.h"

#include <memory>

enum TVUXSliderOrientation { stVertical, stHorizontal };
ZOLV_DECLARE_ENUM_TYPE(TVUXSliderOrientation);

using TVUXSliderMovingEvent = TDelegate<void(TObject* Sender, TVUXSliderMovingState State, Integer Value)>;
// 1 .. 5 pixels.
using TVUXSliderMarkSize = Integer;
// 1 .. 1000000 values.
using TVUXSliderPageSize = Integer;
// 1 .. 10; kept for the slider's users, the slider itself does not use it.
using TVUXSliderIndent = Integer;

class TVUXSlider;

class TVUXSliderOptions : public TPersistent {
    ZOLV_CLASS(TVUXSliderOptions, TPersistent)
public:
    explicit TVUXSliderOptions(TVUXSlider* slider) : slider_(slider) {}
    void Assign(TPersistent* source) override;

    Int64 GetValueRange() const { return Int64(valueMax_) - valueMin_; }
    bool GetValueDefaultAssigned() const { return valueMin_ <= valueDefault_ && valueDefault_ <= valueMax_; }

    bool InverseHorizontal() const { return inverseHorizontal_; }
    void SetInverseHorizontal(bool value);
    bool InverseVertical() const { return inverseVertical_; }
    void SetInverseVertical(bool value);
    bool JumpAtMouseUp() const { return jumpAtMouseUp_; }
    void SetJumpAtMouseUp(bool value) { jumpAtMouseUp_ = value; }
    bool MagnetActive() const { return magnetActive_; }
    void SetMagnetActive(bool value) { magnetActive_ = value; }
    Integer MagnetValue() const { return magnetValue_; }
    void SetMagnetValue(Integer value) { magnetValue_ = value; }
    TVUXSliderMarkSize MarkSize() const { return markSize_; }
    void SetMarkSize(TVUXSliderMarkSize value);
    bool MarkVisible() const { return markVisible_; }
    void SetMarkVisible(bool value);
    TVUXSliderPageSize PageSize() const { return pageSize_; }
    void SetPageSize(TVUXSliderPageSize value);
    TVUXSlider* Slider() const { return slider_; }
    Integer TrackAreaOffset() const { return trackAreaOffset_; }
    void SetTrackAreaOffset(Integer value);
    Integer ValueDefault() const { return valueDefault_; }
    void SetValueDefault(Integer value) { valueDefault_ = value; }
    Integer ValueMax() const { return valueMax_; }
    void SetValueMax(Integer value);
    Integer ValueMin() const { return valueMin_; }
    void SetValueMin(Integer value);

    // Makes a range read from a stream non-empty again.
    void CheckRange();

private:
    bool Loading() const;
    void Repaint();
    void RangeChanged();

    bool inverseHorizontal_ = false;
    bool inverseVertical_ = false;
    bool jumpAtMouseUp_ = false;
    bool magnetActive_ = false;
    Integer magnetValue_ = 0;
    TVUXSliderMarkSize markSize_ = 3;
    bool markVisible_ = true;
    TVUXSliderPageSize pageSize_ = 1;
    TVUXSlider* slider_;
    Integer trackAreaOffset_ = 5;
    Integer valueDefault_ = 0;
    Integer valueMax_ = 100;
    Integer valueMin_ = 0;
};

class TVUXSlider : public TVUXContainer {
    ZOLV_CLASS(TVUXSlider, TVUXContainer)
public:
    explicit TVUXSlider(TComponent* owner);
    ~TVUXSlider() override;

    bool HasTransparency() override { return Transparent(); }
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void Dispatch(TMessage& message) override;
    void FocusChanged() override;
    void MouseLeave() override;

    virtual void DrawThumbBar(TCanvas* canvas, const TRect& r);
    virtual void DrawTrackBar(TCanvas* canvas, const TRect& r);
    virtual void DrawTrackMarks(TCanvas* canvas);

    TRect CalculateThumbBarRect();
    TRect CalculateTrackBarRect();
    // The value under a point of the client area.
    Integer CalculatePosition(Integer x, Integer y);
    Integer GetMarkSize() const { return options_->MarkVisible() ? options_->MarkSize() : 0; }
    Integer GetMinimalHeight() const { return 2 * GetMarkSize() + 2 * options_->TrackAreaOffset() + 1; }
    // The length the thumb travels: the size less the thumb's.
    Integer GetRealWidth();
    Integer GetRealHeight();
    bool GetIsInversed() const;
    Integer GetDrawingPosition() const;
    // Moves by `count` values (at least one) in the direction's sense: positive is up or right.
    void NextPage(Integer direction, Integer count);
    void UpdateThumbState(const TPoint& p);

    bool Dragging() const { return dragging_; }
    TVUXSliderOptions* Options() const { return options_.get(); }
    void SetOptions(TVUXSliderOptions* value) { options_->Assign(value); }
    TVUXSliderOrientation Orientation() const { return orientation_; }
    void SetOrientation(TVUXSliderOrientation value);
    Integer PendingPosition() const { return pendingPosition_; }
    Integer Position() const { return position_; }
    void SetPosition(Integer value);
    TVUXStyleSlider* StyleSlider() const { return styleSlider_.get(); }
    void SetStyleSlider(TVUXStyleSlider* value) { styleSlider_->Assign(value); }
    TVUXButtonState ThumbState() const { return thumbState_; }
    // Repaints the client area less the strips of the marks.
    void InvalidateTrackArea();
    bool GetEnabled() const { return Enabled(); }
    void SetEnabledProp(bool value) { SetEnabled(value); }

    TNotifyEvent OnChange;
    TVUXCustomDrawEvent OnDrawBackground;
    TVUXCustomDrawEvent OnDrawThumb;
    TVUXSliderMovingEvent OnMoving;

protected:
    virtual void DoChange();
    virtual void DoMoving(TVUXSliderMovingState state, Integer value);
    void InternalSetPosition(Integer value);
    void Loaded() override;
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;

private:
    struct StyleFree {
        void operator()(TVUXStyleSlider* s) const;
    };
    TSize ThumbSize();
    // The thumb's length along the track.
    Integer ThumbLength();
    Integer RealLength();
    Integer Clamp(Int64 value) const;
    TPoint CursorPoint();
    // Ends a drag: applies a pending position and reports the stop.
    void EndDrag();

    bool dragging_ = false;
    std::unique_ptr<TVUXSliderOptions> options_;
    TVUXSliderOrientation orientation_ = stVertical;
    Integer position_ = 0;
    std::unique_ptr<TVUXStyleSlider, StyleFree> styleSlider_;
    Integer pendingPosition_ = 0;
    TVUXButtonState thumbState_ = msbsNormal;
};
