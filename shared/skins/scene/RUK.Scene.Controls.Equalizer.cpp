/*
 * Turns the provider's 18 band levels into a smooth curve over a dashed preamp line, and turns a
 * left-button drag over it back into band levels. Drawing and hit testing share the size and
 * indent that SetSize stores, so the mouse handlers need a SetSize or Paint first. Levels are read
 * afresh from the provider at each draw, not kept here.
 */
#include "shared/skins/scene/RUK.Scene.Controls.Equalizer.h"

#include "runtime/controls/VUX.GdiPlus.h"

#include <algorithm>
#include <cmath>

// The provider is not owned. It may be null, and then the levels read as 0.5 and mouse input
// changes nothing.
TZOLVEqualizerDisplaySubClass::TZOLVEqualizerDisplaySubClass(INUQEqualizerDisplayDataProvider* provider)
    : provider_(provider) {
    ColorCurve = TColor(0);
    ColorPreamp = TColor(0);
}

void TZOLVEqualizerDisplaySubClass::SetSize(const TSize& size) {
    size_ = size;
    // Margin of 6% above and below: a height of 110 gives an indent of 6 and a content height of
    // 110 - 12 - 1 = 97.
    indent_ = Integer(std::trunc(size.cy * 0.06));
}

Integer TZOLVEqualizerDisplaySubClass::CalculateBandIndex(Integer x) const {
    if (size_.cx <= 0) return 0;
    // Nearest band, not the one to the left: at width 170, x = 26 gives 2.6 and so band 3. The
    // clamp sends drags beyond either side to the end bands.
    const Integer band = Integer(std::lround(double(BandCount - 1) * x / size_.cx));
    return std::clamp(band, 0, BandCount - 1);
}

void TZOLVEqualizerDisplaySubClass::CalculatePoints(TPoint (&points)[BandCount]) const {
    const float step = float(size_.cx) / float(BandCount - 1);
    const Integer content = GetContentHeight();
    float x = 0;
    for (Integer i = 0; i < BandCount; ++i) {
        const float level = provider_ ? std::clamp(provider_->BandLevelGet(i), 0.0f, 1.0f) : 0.5f;
        // Level 1 lies at the indent and level 0 one content height below it; MouseMove inverts
        // this formula.
        points[i] = TPoint(Integer(std::trunc(x)), Integer(std::trunc((1 - level) * content)) + indent_);
        x += step;
    }
    // The last point on the last column, not beyond it.
    points[BandCount - 1].X -= 1;
}

Integer TZOLVEqualizerDisplaySubClass::CalculatePreampY() const {
    const float level = provider_ ? std::clamp(provider_->PreampLevelGet(), 0.0f, 1.0f) : 0.5f;
    return Integer(std::lround(GetContentHeight() * level)) + indent_;
}

void TZOLVEqualizerDisplaySubClass::Paint(HDC canvas, const TSize& size) {
    if (size.cx != size_.cx || size.cy != size_.cy) SetSize(size);
    Draw(canvas);
}

void TZOLVEqualizerDisplaySubClass::Draw(HDC canvas) {
    if (size_.cx <= 0 || size_.cy <= 0 || !canvas) return;
    GpStartUp();
    GpGraphics* g = nullptr;
    if (GdipCreateFromHDC(canvas, &g) != Ok || !g) return;
    GdipSetSmoothingMode(g, SmoothingModeHighQuality);

    GpPen* pen = nullptr;
    if (GdipCreatePen1(ColorToGpColor(ColorPreamp, 255), 1, UnitPixel, &pen) == Ok) {
        GdipSetPenDashStyle(pen, DashStyleDash);
        const Integer y = CalculatePreampY();
        GdipDrawLineI(g, pen, 0, y, size_.cx, y);
        GdipDeletePen(pen);
    }
    TPoint points[BandCount];
    CalculatePoints(points);
    GpPoint gp[BandCount];
    for (Integer i = 0; i < BandCount; ++i)
        gp[i] = GpPoint{points[i].X, points[i].Y};
    pen = nullptr;
    if (GdipCreatePen1(ColorToGpColor(ColorCurve, 255), 1, UnitPixel, &pen) == Ok) {
        // The curve passes through each point; the low tension of 0.3 keeps it close to straight
        // segments.
        GdipDrawCurve2I(g, pen, gp, BandCount, 0.3f);
        GdipDeletePen(pen);
    }
    GdipDeleteGraphics(g);
}

void TZOLVEqualizerDisplaySubClass::MouseDown(TMouseButton button, TShiftState shift, Integer, Integer) {
    editing_ = button == mbLeft && !shift.Contains(ssDouble);
    if (editing_ && provider_) provider_->Moving(smaStart, -1, 0);
}

void TZOLVEqualizerDisplaySubClass::MouseMove(TShiftState, Integer x, Integer y) {
    const Integer content = GetContentHeight();
    if (!editing_ || !provider_ || content <= 0) return;
    const Integer band = CalculateBandIndex(x);
    // Clamping keeps the level within 0 … 1 when the drag leaves the content area.
    y = std::clamp(y, indent_, indent_ + content);
    const float level = 1 - float(y - indent_) / float(content);
    if (level == provider_->BandLevelGet(band)) return;
    provider_->Moving(smaMoving, band, level);
    provider_->BandLevelSet(band, level);
}

void TZOLVEqualizerDisplaySubClass::MouseUp(TMouseButton, TShiftState, Integer, Integer) {
    editing_ = false;
    if (provider_) provider_->Moving(smaStop, -1, 0);
}

void rukInstallEqualizerCurvePainter() {
    rukEqualizerCurvePainterFactory = [](IRUKEqualizerCurveData* data) {
        return std::make_unique<TZOLVEqualizerDisplaySubClass>(data);
    };
}

namespace {
// The program's displays draw this curve from the start.
const bool rukEqualizerCurvePainterInstalled = (rukInstallEqualizerCurvePainter(), true);
} // namespace
