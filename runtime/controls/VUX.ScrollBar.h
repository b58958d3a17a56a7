#pragma once
// The skinned scroll bar. Three parts that need no window of their own: a view info that lays
// out and paints one bar, a controller that turns mouse input into scroll codes, and an owner
// reached only through IVUXScrollBar. TVUXScrollBar is the stand-alone owner; lists, trees,
// memos and the skin engine embed or implement their own and drive the same view info and
// controller.
//
// Threading: main thread only (the controller's repeat timer is a timer of the message loop).

#include "platform/vcl/ScrollBarTypes.h"
#include "platform/win/WinScroll.h"
#include "runtime/controls/VUX.Animation.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Styles.h"

#include <memory>

// Four values of a bar: its range, page and position.
struct TVUXScrollInfo {
    Integer Max = 0;
    Integer Min = 0;
    Integer Page = 0;
    Integer Position = 0;
    // The position's offset along a length (0 for an empty length or range).
    Integer CalculateProgressOffset(Integer length) const;
};

struct IVUXScrollBar : IUnknown {
    ZOLV_INTERFACE(IVUXScrollBar, "{C51E7A20-84B3-4F6D-9E02-B7A3D58C1F94}")
    // The pointer in the bar's coordinates.
    virtual TPoint CalcCursorPos() = 0;
    virtual Integer GetButtonDownSize() = 0;
    virtual Integer GetButtonUpSize() = 0;
    virtual bool GetEnabled() = 0;
    // The bar's thickness.
    virtual Integer GetScrollBarSize() = 0;
    // The smallest thumb, and the thumb's length when there is no page.
    virtual Integer GetThumbNominalSize() = 0;
    // How far the thumb is painted and hit beyond its rectangle.
    virtual TRect GetThumbExtends() = 0;
    virtual bool IsMouseCaptured() = 0;
    virtual void DrawBackground(TCanvas* canvas, const TRect& r) = 0;
    virtual void DrawPart(TCanvas* canvas, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state) = 0;
    virtual void InvalidateRect(const TRect& r, bool updateNow) = 0;
    // A scroll step; the owner may change the position.
    virtual void Scroll(TScrollCode code, Integer& position) = 0;
};

class TVUXScrollBarViewInfo;

// One painted part: a button or the thumb.
class TVUXScrollBarViewInfoItem : public TVUXUnknownObject, public IVUXAnimateControl {
    ZOLV_CLASS(TVUXScrollBarViewInfoItem, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXAnimateControl)
public:
    TVUXScrollBarViewInfoItem(TVUXScrollBarViewInfo* viewInfo, TVUXScrollBarPart part);
    ~TVUXScrollBarViewInfoItem() override;

    void Draw(TCanvas* canvas);
    void InternalDraw(TCanvas* canvas, const TRect& r);
    void InternalDraw(TVUXBitmap& bitmap);
    // The bounds; the thumb's grown by the owner's extends.
    TRect GetDisplayBounds();
    void UpdateState();
    void SetState(TVUXButtonState value);
    void Invalidate() override;

    TRect Bounds;
    TVUXScrollBarPart Part() const { return part_; }
    TVUXButtonState State() const { return state_; }
    TVUXScrollBarViewInfo* ViewInfo() const { return viewInfo_; }

protected:
    TVUXFadingAnimation* FadingPrepare();
    void FadingRun(TVUXFadingAnimation* animation);

private:
    TVUXScrollBarViewInfo* viewInfo_;
    TVUXScrollBarPart part_;
    TVUXButtonState state_ = msbsNormal;
};

// Layout and painting of one bar.
class TVUXScrollBarViewInfo : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXScrollBarViewInfo, TVUXUnknownObject)
public:
    TVUXScrollBarViewInfo(IVUXScrollBar* owner, TScrollBarKind kind);
    ~TVUXScrollBarViewInfo() override;

    virtual Integer CalculatePositionFromThumbnail(Integer range);
    virtual TRect CalculateButtonDownRect();
    virtual TRect CalculateButtonUpRect();
    virtual TRect CalculateThumbnailRect();
    virtual void CalculateRects();
    // Moves the thumb during a drag; reports scTrack when the position changes.
    virtual void Tracking(Integer x, Integer y, const TPoint& thumbStart, const TPoint& downPoint);
    virtual TVUXScrollBarPart HitTest(const TPoint& p);
    virtual void Calculate(const TRect& bounds);
    // A vertical bar's width, or a horizontal bar's height, becomes the owner's bar size.
    virtual void CheckScrollBarSizes(Integer& width, Integer& height);

    void CalculatePartStates();
    // Whether the position changed. A call without redraw stores only the position.
    bool SetScrollParams(Integer minimum, Integer maximum, Integer position, Integer page,
                         bool redraw = true);
    bool SetScrollParams(const SCROLLINFO& info, bool redraw = true);
    TRect GetPageUpRect();
    TRect GetPageDownRect();
    void UpdateParts(TVUXScrollBarPart hot, TVUXScrollBarPart pressed);
    void SetHotPart(TVUXScrollBarPart part) { UpdateParts(part, pressedPart_); }
    void Draw(TCanvas* canvas);
    void Invalidate(bool updateNow = false);
    // The thumb's offset along the bar against the track, as a position.
    Integer PositionFromThumbnail();

    const TRect& Bounds() const { return bounds_; }
    TVUXScrollBarViewInfoItem* ButtonDown() const { return buttonDown_.get(); }
    TVUXScrollBarViewInfoItem* ButtonUp() const { return buttonUp_.get(); }
    TVUXScrollBarViewInfoItem* Thumbnail() const { return thumb_.get(); }
    TVUXScrollBarPart HotPart() const { return hotPart_; }
    TVUXScrollBarPart PressedPart() const { return pressedPart_; }
    TScrollBarKind Kind() const { return kind_; }
    void SetKind(TScrollBarKind value) { kind_ = value; }
    bool IsVertical() const { return kind_ == sbVertical; }
    IVUXScrollBar* Owner() const { return owner_.Get(); }
    TVUXScrollInfo& ScrollInfo() { return scrollInfo_; }
    Word SmallChange = 1;
    Integer ThumbNominalSize() const { return thumbNominalSize_; }

private:
    // The space between the buttons along the bar.
    Integer TrackLength() const;
    Int64 ScaleThumbOffset(Int64 range);

    TRect bounds_;
    std::unique_ptr<TVUXScrollBarViewInfoItem> buttonDown_, buttonUp_;
    TVUXScrollBarPart hotPart_ = sbpNone;
    TScrollBarKind kind_;
    ComPtr<IVUXScrollBar> owner_;
    TVUXScrollBarPart pressedPart_ = sbpNone;
    TVUXScrollInfo scrollInfo_;
    std::unique_ptr<TVUXScrollBarViewInfoItem> thumb_;
    Integer thumbNominalSize_ = 0;
};

// Mouse handling of one view info.
class TVUXScrollBarController : public TObject {
    ZOLV_CLASS(TVUXScrollBarController, TObject)
public:
    explicit TVUXScrollBarController(TVUXScrollBarViewInfo* viewInfo);
    ~TVUXScrollBarController() override;

    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
    void MouseMove(Integer x, Integer y);
    void MouseUp(TMouseButton button, Integer x, Integer y);
    void MouseEnter();
    void MouseLeave();
    // Ends a press: the drag's final position, then scEndScroll.
    void Cancel();
    void Scroll(TScrollCode code);
    void Scroll(TVUXScrollBarPart part);
    void MouseThumbTracking(Integer x, Integer y);
    void ScrollTimerHandler(TObject* sender);
    Integer GetPositionFromThumbnail();

    TVUXTimer* Timer() const { return timer_.get(); }
    TVUXScrollBarViewInfo* ViewInfo() const { return viewInfo_; }

private:
    TPoint downPoint_;
    Integer downPosition_ = 0;
    TPoint downThumb_;
    std::unique_ptr<TVUXTimer> timer_;
    TVUXScrollBarViewInfo* viewInfo_;
};

class TVUXScrollBar : public TVUXGraphicControl, public IVUXScrollBar {
    ZOLV_CLASS(TVUXScrollBar, TVUXGraphicControl)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TVUXGraphicControl, IVUXScrollBar)
public:
    explicit TVUXScrollBar(TComponent* owner);
    ~TVUXScrollBar() override;
    void AfterConstruction() override;
    void Dispatch(TMessage& message) override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void MouseEnter() override;
    void MouseLeave() override;
    // Re-applies the thickness rule at the current size.
    void AdjustSize() override;
    // Raises OnScroll.
    virtual void Scroll(TScrollCode code, Integer& position) override;

    void SetScrollParams(Integer minimum, Integer maximum, Integer position, Integer page,
                         bool redraw = true);
    void SetScrollParams(const SCROLLINFO& info, bool redraw = true);
    TVUXScrollInfo GetScrollInfo() const { return viewInfo_->ScrollInfo(); }

    TScrollBarKind Kind() const { return kind_; }
    void SetKind(TScrollBarKind value);
    Word SmallChange() const { return viewInfo_->SmallChange; }
    void SetSmallChange(Word value);
    TVUXStyleScrollBar* Style() const { return style_.get(); }
    void SetStyle(TVUXStyleScrollBar* value);
    TVUXScrollBarController* Controller() const { return controller_.get(); }
    TVUXScrollBarViewInfo* ViewInfo() const { return viewInfo_.get(); }

    TScrollEvent OnScroll;

    // IVUXScrollBar
    TPoint CalcCursorPos() override;
    Integer GetButtonDownSize() override;
    Integer GetButtonUpSize() override;
    bool GetEnabled() override { return Enabled(); }
    Integer GetScrollBarSize() override;
    Integer GetThumbNominalSize() override;
    TRect GetThumbExtends() override { return TRect(); }
    bool IsMouseCaptured() override;
    void DrawBackground(TCanvas* canvas, const TRect& r) override;
    void DrawPart(TCanvas* canvas, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state) override;
    void InvalidateRect(const TRect& r, bool updateNow) override;
    using TVUXGraphicControl::InvalidateRect;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    struct StyleFree {
        void operator()(TVUXStyleScrollBar* s) const;
    };
    void StyleChanged(TObject* sender);

    std::unique_ptr<TVUXScrollBarController> controller_;
    TScrollBarKind kind_ = sbHorizontal;
    std::unique_ptr<TVUXStyleScrollBar, StyleFree> style_;
    std::unique_ptr<TVUXScrollBarViewInfo> viewInfo_;
};
