#pragma once
// Display controls: one value of a provider, bound to pin "DisplayValue", shown as a text by
// template, bitmap digits or a time, stars of a rating, a cover picture, an equalizer curve or
// a progress gauge. A click on a display without its own action runs the action the displayed
// value offers.
//
// Threading: main thread only.

#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"

#include <functional>
#include <memory>

class TRUKCustomDisplay;

// Adds "DisplayValue"; its change repaints the display unless InvalidateOnDisplayValueChange
// is cleared. Pin "Action" falls back to the action service of "DisplayValue".
class TRUKCustomDisplayBindings : public TRUKControlBindings {
    ZOLV_CLASS(TRUKCustomDisplayBindings, TRUKControlBindings)
public:
    explicit TRUKCustomDisplayBindings(TRUKCustomDisplay* owner);
    bool GetServiceAction(const UnicodeString& pin, TRUKBindingLink*& link,
                          ComPtr<IUnknown>& service) override;
    void PinChanged(const UnicodeString& pin) override;
    void PopulatePins(std::vector<UnicodeString>& pins) override;

    bool InvalidateOnDisplayValueChange = true;

private:
    TRUKCustomDisplay* display_;
};

class TRUKCustomDisplay : public TRUKControl {
    ZOLV_CLASS(TRUKCustomDisplay, TRUKControl)
public:
    explicit TRUKCustomDisplay(TComponent* owner);

    // The control's hint, else the hint service of "DisplayValue".
    UnicodeString GetHint() override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    // The hand cursor while an action is assigned.
    void UpdateActionCursor();
};

// A text: the template itself when it has no "%", else the value formatted by it ("%v").
class TRUKTextDisplay : public TRUKCustomDisplay {
    ZOLV_CLASS(TRUKTextDisplay, TRUKCustomDisplay)
public:
    explicit TRUKTextDisplay(TComponent* owner);

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    const UnicodeString& Template() const { return template_; }
    void SetTemplate(const UnicodeString& value);
    bool TemplateIsPlainText() const { return templateIsPlainText_; }

    virtual UnicodeString GetDisplayText();
    void Draw(HDC canvas) override;
    UnicodeString GetHint() override;
    bool HitTestContent(TRUKHitTestInfo& info) override;
    void MouseEnter() override;

private:
    TAlignment alignment_ = taLeftJustify;
    UnicodeString template_;
    bool templateIsPlainText_ = false;
};

// The characters "0123456789:- " as frames of the skin, one frame wide each.
class TRUKDigitsDisplay : public TRUKCustomDisplay {
    ZOLV_CLASS(TRUKDigitsDisplay, TRUKCustomDisplay)
public:
    static constexpr const char16_t* Characters = u"0123456789:- ";

    explicit TRUKDigitsDisplay(TComponent* owner);

    Integer Digits() const { return digits_; }
    void SetDigits(Integer value);
    Integer IndentBetweenDigits() const { return indentBetweenDigits_; }
    void SetIndentBetweenDigits(Integer value);

    virtual UnicodeString GetDisplayText();
    // Padded with spaces on the left, or cut to Digits - 1 characters and "-"; a sign that
    // makes the text one too long goes first.
    UnicodeString ValidateDisplayTextLength(const UnicodeString& text) const;

    void Draw(HDC canvas) override;
    TRUKConstraints GetConstraints() override;
    void MouseEnter() override;

private:
    Integer digits_ = 3;
    Integer indentBetweenDigits_ = 0;
};

// Seconds as minutes and seconds, or hours, minutes and seconds with more than 7 digits (8 for
// a negative value). Pin "Flashing" blanks the separators.
class TRUKTimeDisplay : public TRUKDigitsDisplay {
    ZOLV_CLASS(TRUKTimeDisplay, TRUKDigitsDisplay)
public:
    explicit TRUKTimeDisplay(TComponent* owner);

    bool HideDots() const { return hideDots_; }
    void SetHideDots(bool value);
    UnicodeString GetDisplayText() override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    bool hideDots_ = false;
};

// Five stars: frame 0 empty, 1 filled (2 for an automatic mark in 350 skins), 3 disabled.
class TRUKRating : public TRUKCustomDisplay {
    ZOLV_CLASS(TRUKRating, TRUKCustomDisplay)
public:
    static constexpr Integer Stars = 5;

    explicit TRUKRating(TComponent* owner);

    Integer IndentBetweenFrames() const { return indentBetweenFrames_; }
    void SetIndentBetweenFrames(Integer value);

    // The mark (0 … 5) and whether it is automatic.
    float GetMark(bool& automatic);
    void SetMark(float value);

    void Draw(HDC canvas) override;
    TRUKConstraints GetConstraints() override;
    bool HitTestContent(TRUKHitTestInfo& info) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    TRect CellRect(Integer index) const;

    Integer indentBetweenFrames_ = 0;
};

// A picture of the image service of "DisplayValue" between a background (frame 0, frame 1
// while there is a picture) and a glass (frame 2, else an outline); frame 3 masks the picture.
class TRUKCoverArtDisplay : public TRUKCustomDisplay, public IRUKBindingClientDisplay {
    ZOLV_CLASS(TRUKCoverArtDisplay, TRUKCustomDisplay)
    ZOLV_INTERFACES(TRUKCustomDisplay, IRUKBindingClientDisplay)
public:
    explicit TRUKCoverArtDisplay(TComponent* owner);
    ~TRUKCoverArtDisplay() override;

    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor value);
    const TRect& ContentOffsets() const { return contentOffsets_; }
    void SetContentOffsets(const TRect& value);

    bool GetImageAssigned();
    TRect GetImageRect() const;
    bool GetImageService(ComPtr<IRUKBindingServiceImage>& service);

    TSize DisplayGetSize() override;
    void BoundsChanged() override;
    void Draw(HDC canvas) override;
    void MouseEnter() override;

protected:
    void DrawBackground(HDC canvas);
    void DrawContent(HDC canvas);
    void DrawCoverGlass(HDC canvas);

private:
    TColor borderColor_ = TColor(0);
    TRect contentOffsets_;
};

class TRUKEqualizerDisplay;

// What the equalizer curve painter asks of the display: levels 0 … 1 per band (-1: preamp).
class IRUKEqualizerCurveData {
public:
    virtual ~IRUKEqualizerCurveData() = default;
    virtual float BandLevelGet(Integer band) = 0;
    virtual float PreampLevelGet() = 0;
    virtual void BandLevelSet(Integer band, float level) = 0;
    virtual void Moving(TVUXSliderMovingState state, Integer band, float level) = 0;
};

// The curve painter the equalizer display owns. The equalizer's own painter installs its
// maker in rukEqualizerCurvePainterFactory; without one the display draws its skin only.
class TRUKEqualizerCurvePainter {
public:
    virtual ~TRUKEqualizerCurvePainter() = default;
    TColor ColorCurve = TColor(0xFFFFFF);
    TColor ColorPreamp = TColor(0x808080);
    virtual void Paint(HDC canvas, const TSize& size) = 0;
    virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
        (void)button, (void)shift, (void)x, (void)y;
    }
    virtual void MouseMove(TShiftState shift, Integer x, Integer y) { (void)shift, (void)x, (void)y; }
    virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
        (void)button, (void)shift, (void)x, (void)y;
    }
};
inline std::function<std::unique_ptr<TRUKEqualizerCurvePainter>(IRUKEqualizerCurveData*)>
    rukEqualizerCurvePainterFactory;

class TRUKEqualizerDisplay : public TRUKCustomDisplay, public IRUKEqualizerCurveData {
    ZOLV_CLASS(TRUKEqualizerDisplay, TRUKCustomDisplay)
public:
    explicit TRUKEqualizerDisplay(TComponent* owner);
    ~TRUKEqualizerDisplay() override;

    TColor ColorCurve() const { return colorCurve_; }
    void SetColorCurve(TColor value);
    TColor ColorPreamp() const { return colorPreamp_; }
    void SetColorPreamp(TColor value);
    TRUKEqualizerCurvePainter* Painter() const { return painter_.get(); }
    bool GetCurveService(ComPtr<IRUKBindingServiceActionEqCurve>& service);

    float BandLevelGet(Integer band) override;
    float PreampLevelGet() override;
    void BandLevelSet(Integer band, float level) override;
    void Moving(TVUXSliderMovingState state, Integer band, float level) override;

    void Draw(HDC canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    TColor colorCurve_ = TColor(0xFFFFFF);
    TColor colorPreamp_ = TColor(0x808080);
    std::unique_ptr<TRUKEqualizerCurvePainter> painter_;
};

enum TRUKGaugeKind { gkHorizontal, gkHorizontalI, gkVertical, gkSequence };
ZOLV_DECLARE_ENUM_TYPE(TRUKGaugeKind);

// A progress of 0 … 100 % from "DisplayValue" that moves toward a new value by at most its
// reaction speed per 50 ms.
class TRUKGauge : public TRUKControl, public IRUKAnimatedObject {
    ZOLV_CLASS(TRUKGauge, TRUKControl)
    ZOLV_INTERFACES(TRUKControl, IRUKAnimatedObject)
public:
    explicit TRUKGauge(TComponent* owner);
    ~TRUKGauge() override;
    void BeforeDestruction() override;

    TRUKGaugeKind Kind() const { return kind_; }
    void SetKind(TRUKGaugeKind value);
    Integer ReactionSpeedLevelDown() const { return reactionSpeed_[0]; }
    void SetReactionSpeedLevelDown(Integer value) { SetReactionSpeed(0, value); }
    Integer ReactionSpeedLevelUp() const { return reactionSpeed_[1]; }
    void SetReactionSpeedLevelUp(Integer value) { SetReactionSpeed(1, value); }
    void SetReactionSpeed(Integer index, Integer value);

    Integer Position() const { return position_; }
    Integer TargetPosition() const { return targetPosition_; }
    void SetPosition(Integer value);
    TRect GetProgressRect() const;

    bool ProcessFrame() override;
    void Draw(HDC canvas) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    // One step toward the target; false when nothing moved.
    bool InternalSetPosition(Integer target);
    void StopAnimation();

private:
    TRUKGaugeKind kind_ = gkHorizontal;
    Integer reactionSpeed_[2] = {100, 100};
    Integer position_ = 0;
    Integer targetPosition_ = 0;
};
