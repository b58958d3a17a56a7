#pragma once
// Skinned scroll bars and sliders. A scroll bar scrolls the scroll service of its "Action"
// provider through the control library's scroll-bar view info and controller. A slider sets
// the percentage of a slider service on "Action" (or of a scroll service, through the
// scroll-to-slider adapter): tracking sliders move a thumb along a track, the masked slider
// reads the value from a mask frame under the pointer. While a slider is dragged or wheeled it
// reports its moving state to the service, which shows a value hint.
//
// Threading: main thread only.

#include "runtime/controls/VUX.ScrollBar.h"
#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"

#include <memory>

// The slider service over a scroll service: the position as a percentage of the scroll range.
// The scroll service is not held: the slider that owns the adapter lets go of both when its
// services end, which may be while the provider is being freed.
class TRUKBindingActionScrollToSliderAdapter : public TInterfacedObject,
                                               public IRUKBindingServiceActionSlider {
    ZOLV_CLASS(TRUKBindingActionScrollToSliderAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IRUKBindingServiceActionSlider)
public:
    explicit TRUKBindingActionScrollToSliderAdapter(IRUKBindingServiceActionScroll* scroll);

    bool GetImmediatePositionChanging() override { return true; }
    float GetProgress() override;
    bool GetProgressDefault(float& value) override {
        (void)value;
        return false;
    }
    float GetProgressSmallChange() override;
    void Moving(TVUXSliderMovingState state, const TRect& screenRect, float value) override {
        (void)state, (void)screenRect, (void)value;
    }
    void SetProgress(float value) override;

private:
    IRUKBindingServiceActionScroll* scroll_;
};

// ---- Scroll bars

class TRUKCustomScrollBar;

// Scroll info is read again whenever "Action" changes or is linked.
class TRUKScrollBarBindings : public TRUKControlBindings {
    ZOLV_CLASS(TRUKScrollBarBindings, TRUKControlBindings)
public:
    explicit TRUKScrollBarBindings(TRUKCustomScrollBar* owner);
    void PinChanged(const UnicodeString& pin) override;
    void ServicesInitialize() override;

private:
    TRUKCustomScrollBar* bar_;
};

// Stands for the bar towards the view info: the control's own InvalidateRect works in scene
// coordinates, the view info's in control coordinates.
class TRUKScrollBarViewOwner : public TVUXUnknownObject, public IVUXScrollBar {
    ZOLV_CLASS(TRUKScrollBarViewOwner, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXScrollBar)
public:
    explicit TRUKScrollBarViewOwner(TRUKCustomScrollBar* bar) : bar_(bar) {}

    TPoint CalcCursorPos() override;
    Integer GetButtonDownSize() override;
    Integer GetButtonUpSize() override;
    bool GetEnabled() override;
    Integer GetScrollBarSize() override;
    Integer GetThumbNominalSize() override;
    TRect GetThumbExtends() override;
    bool IsMouseCaptured() override;
    void DrawBackground(TCanvas* canvas, const TRect& r) override;
    void DrawPart(TCanvas* canvas, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state) override;
    void InvalidateRect(const TRect& r, bool updateNow) override;
    void Scroll(TScrollCode code, Integer& position) override;

private:
    TRUKCustomScrollBar* bar_;
};

// Skin is the track; the buttons and the thumb have images of their own, each frame a state
// (normal, hot, pressed).
class TRUKCustomScrollBar : public TRUKControl {
    ZOLV_CLASS(TRUKCustomScrollBar, TRUKControl)
public:
    TRUKCustomScrollBar(TComponent* owner, TScrollBarKind kind);
    ~TRUKCustomScrollBar() override;

    TVUXSkinImage* SkinButtonDown() const { return skinButtonDown_.get(); }
    TVUXSkinImage* SkinButtonUp() const { return skinButtonUp_.get(); }
    TVUXSkinImage* SkinThumb() const { return skinThumb_.get(); }
    const TRect& SkinThumbOffsets() const { return skinThumbOffsets_; }
    void SetSkinThumbOffsets(const TRect& value);
    bool IsSkinThumbOffsetsStored() const { return skinThumbOffsets_ != TRect(); }
    TVUXScrollBarController* Controller() const { return controller_.get(); }
    TVUXScrollBarViewInfo* ViewInfo() const { return viewInfo_.get(); }
    IVUXScrollBar* ViewOwner() { return &viewOwner_; }

    virtual TScrollBarKind GetOrientation() = 0;
    virtual Integer GetButtonDownSize() = 0;
    virtual Integer GetButtonUpSize() = 0;
    virtual Integer GetScrollBarSize() = 0;
    virtual Integer GetThumbNominalSize() = 0;
    // The thumb stretches with the page when its image can stretch.
    bool GetIsThumbResizable() const;

    void DrawBackground(HDC dc, const TRect& r);
    void DrawPart(HDC dc, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state);
    void Scroll(TScrollCode code, Integer& position);
    // Takes range, page, step and position from the scroll service on "Action".
    void UpdateScrollInfo();

    void BoundsChanged() override;
    void Changed(TRUKControlChanges changes) override;
    void Draw(HDC canvas) override;
    TRUKConstraints GetConstraints() override;
    void TextureChanged() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    void PartSkinChanged(TVUXSkinImage* sender);

    std::unique_ptr<TVUXSkinImage> skinButtonDown_, skinButtonUp_, skinThumb_;
    TRect skinThumbOffsets_;
    TRUKScrollBarViewOwner viewOwner_;
    std::unique_ptr<TVUXScrollBarViewInfo> viewInfo_;
    std::unique_ptr<TVUXScrollBarController> controller_;
};

class TRUKScrollBarHorizontal : public TRUKCustomScrollBar {
    ZOLV_CLASS(TRUKScrollBarHorizontal, TRUKCustomScrollBar)
public:
    explicit TRUKScrollBarHorizontal(TComponent* owner) : TRUKCustomScrollBar(owner, sbHorizontal) {}
    TScrollBarKind GetOrientation() override { return sbHorizontal; }
    Integer GetButtonDownSize() override;
    Integer GetButtonUpSize() override;
    Integer GetScrollBarSize() override;
    Integer GetThumbNominalSize() override;
};

class TRUKScrollBarVertical : public TRUKCustomScrollBar {
    ZOLV_CLASS(TRUKScrollBarVertical, TRUKCustomScrollBar)
public:
    explicit TRUKScrollBarVertical(TComponent* owner) : TRUKCustomScrollBar(owner, sbVertical) {}
    TScrollBarKind GetOrientation() override { return sbVertical; }
    Integer GetButtonDownSize() override;
    Integer GetButtonUpSize() override;
    Integer GetScrollBarSize() override;
    Integer GetThumbNominalSize() override;
};

// The vertical bar under its short name.
class TRUKScrollBar : public TRUKScrollBarVertical {
    ZOLV_CLASS(TRUKScrollBar, TRUKScrollBarVertical)
public:
    using TRUKScrollBarVertical::TRUKScrollBarVertical;
};

// ---- Sliders

class TRUKCustomSlider;

// The slider service is taken from "Action" when the services start and let go when they end.
class TRUKSliderBindings : public TRUKControlBindings {
    ZOLV_CLASS(TRUKSliderBindings, TRUKControlBindings)
public:
    explicit TRUKSliderBindings(TRUKCustomSlider* owner);
    void PinChanged(const UnicodeString& pin) override;
    void ServicesFinalize() override;
    void ServicesInitialize() override;

private:
    TRUKCustomSlider* slider_;
};

class TRUKCustomSlider : public TRUKControl, public IRUKAnimatedObject {
    ZOLV_CLASS(TRUKCustomSlider, TRUKControl)
    ZOLV_INTERFACES(TRUKControl, IRUKAnimatedObject)
public:
    static constexpr Cardinal CancelCheckInterval = 100;
    // Ticks of the animation manager the wheel hint stays after the last wheel step.
    static constexpr Integer WheelHintTicks = 10;
    // A dragged value this close to the default snaps to it.
    static constexpr float MagnetDistance = 5;

    explicit TRUKCustomSlider(TComponent* owner);
    ~TRUKCustomSlider() override;
    void BeforeDestruction() override;

    IRUKBindingServiceActionSlider* Service() const { return service_; }
    bool Moving() const { return moving_; }
    float MovingPosition() const { return movingPosition_; }
    bool HintAtWheelShown() const { return hintAtWheelShown_; }
    Integer WheelHintCountdown() const { return wheelHintCountdown_; }

    float GetPosition();
    void SetPosition(float value);
    float GetWheelDelta();
    bool GetDefaultPosition(float& value);
    // Raised state of "position set internally" for the duration.
    void InternalSetPosition(float value);
    void DoMagnetCheck(float& value);
    void DoMovingAction(TVUXSliderMovingState state, float value);
    void SetHintAtWheelShowen(bool value);
    void MovingStart();
    void MovingStop();

    // The value under the point (control coordinates); false when the point sets none.
    virtual bool CalcPosition(Integer x, Integer y, float& value) = 0;

    void Changed(TRUKControlChanges changes) override;
    void Click() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseLeave() override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) override;
    bool ProcessFrame() override;

protected:
    friend class TRUKSliderBindings;
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    void ServicesInitialize();
    void ServicesFinalize();
    // Every 100 ms of a drag: Escape ends it without applying the moving position.
    void DoMovingCheckCancelAction(TObject* sender);
    // Dragging a service that applies only on release: the thumb shows the moving position.
    bool IsDeferredDrag();

private:
    std::unique_ptr<TVUXTimer> cancelTimer_;
    bool hintAtWheelShown_ = false;
    bool moving_ = false;
    bool settingInternally_ = false;
    bool changeByWheel_ = false;
    bool applying_ = false;
    Integer wheelHintCountdown_ = 0;
    // Not counted: it ends with the link (see ServicesFinalize), perhaps after its provider.
    IRUKBindingServiceActionSlider* service_ = nullptr;
    ComPtr<IRUKBindingServiceActionSlider> adapter_;
    float movingPosition_ = 0;
};

enum TRUKSliderHotPart { shpSlider, shpThumb };
using TRUKSliderHotParts = TSet<TRUKSliderHotPart>;
enum TRUKSliderProgressFillingMode { pfmOverlay, pfmReplace };
ZOLV_DECLARE_ENUM_TYPE(TRUKSliderProgressFillingMode);

// Skin: frame 0 the track, frame 1 the progress (frames 2 and 3 the same when hot). SkinThumb:
// normal, hot, pressed and the thumb while the track is hot.
class TRUKCustomTrackingSlider : public TRUKCustomSlider {
    ZOLV_CLASS(TRUKCustomTrackingSlider, TRUKCustomSlider)
public:
    explicit TRUKCustomTrackingSlider(TComponent* owner);
    ~TRUKCustomTrackingSlider() override;

    TRUKSliderHotParts HotParts() const { return hotParts_; }
    void SetHotParts(TRUKSliderHotParts value);
    TRUKSliderProgressFillingMode ProgressFillingMode() const { return progressFillingMode_; }
    void SetProgressFillingMode(TRUKSliderProgressFillingMode value);
    Integer Segmentation() const { return segmentation_; }
    void SetSegmentation(Integer value);
    TVUXSkinImage* SkinThumb() const { return skinThumb_.get(); }

    // The value along a track of length l with a thumb of size t.
    static float DoCalcPosition(Integer coordinate, Integer l, Integer t);
    // The thumb centre for a value.
    static Integer DoCalcThumbPos(float value, Integer l, Integer t);

    virtual TRect CalcProgressRect(Integer position) = 0;
    virtual Integer CalcThumbPosition(float value) = 0;
    virtual TRect CalcThumbRect(Integer position) = 0;
    // The thumb's frame for the pressed and hot flags.
    Integer GetThumbFrameIndex(bool pressed, bool hot);

    void Draw(HDC canvas) override;
    bool HitTestContent(TRUKHitTestInfo& info) override;
    void MouseLeave() override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;

protected:
    void DrawProgress(HDC canvas);
    void DrawThumb(HDC canvas);

private:
    TRUKSliderHotParts hotParts_;
    TRUKSliderProgressFillingMode progressFillingMode_ = pfmOverlay;
    Integer segmentation_ = 0;
    std::unique_ptr<TVUXSkinImage> skinThumb_;
};

class TRUKSliderHorizontal : public TRUKCustomTrackingSlider {
    ZOLV_CLASS(TRUKSliderHorizontal, TRUKCustomTrackingSlider)
public:
    using TRUKCustomTrackingSlider::TRUKCustomTrackingSlider;
    bool CalcPosition(Integer x, Integer y, float& value) override;
    TRect CalcProgressRect(Integer position) override;
    Integer CalcThumbPosition(float value) override;
    TRect CalcThumbRect(Integer position) override;
    TRUKConstraints GetConstraints() override;
};

// Bottom is 0.
class TRUKSliderVertical : public TRUKCustomTrackingSlider {
    ZOLV_CLASS(TRUKSliderVertical, TRUKCustomTrackingSlider)
public:
    using TRUKCustomTrackingSlider::TRUKCustomTrackingSlider;
    bool CalcPosition(Integer x, Integer y, float& value) override;
    TRect CalcProgressRect(Integer position) override;
    Integer CalcThumbPosition(float value) override;
    TRect CalcThumbRect(Integer position) override;
    TRUKConstraints GetConstraints() override;
};

// Skin: N frames, 0 … N - 2 the positions, N - 1 the mask whose grey level under the pointer
// is the value (pixels whose alpha lacks the top bit set none).
class TRUKSliderMasked : public TRUKCustomSlider {
    ZOLV_CLASS(TRUKSliderMasked, TRUKCustomSlider)
public:
    explicit TRUKSliderMasked(TComponent* owner);

    Integer GetAnimationFramesCount() const;
    Integer GetMaskFrameIndex() const;
    Integer CalcFrameIndex(float value) const;

    bool CalcPosition(Integer x, Integer y, float& value) override;
    void Draw(HDC canvas) override;
};
