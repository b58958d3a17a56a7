#pragma once
// The equalizer curve: the 18 band levels as a smooth curve over a dashed preamp line, edited by
// dragging. It serves the skin's equalizer display (installed as its curve painter) and the
// equalizer page of the sound effects dialog, each feeding it through the data provider.
//
// Threading: main thread only.

#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"

// Levels 0 … 1 (1 = +15 dB, 0.5 = 0 dB); Moving: 0 begin, 1 moving, 2 end.
using INUQEqualizerDisplayDataProvider = IRUKEqualizerCurveData;

class TZOLVEqualizerDisplaySubClass : public TRUKEqualizerCurvePainter {
public:
    static constexpr Integer BandCount = 18;

    explicit TZOLVEqualizerDisplaySubClass(INUQEqualizerDisplayDataProvider* provider);

    // The curve and the dashed line default to black.
    void SetSize(const TSize& size);
    const TSize& Size() const { return size_; }
    Integer Indent() const { return indent_; }
    Integer GetContentHeight() const { return size_.cy - 2 * indent_ - 1; }
    bool Editing() const { return editing_; }
    Integer CalculateBandIndex(Integer x) const;
    // The curve's 18 points and the preamp line's height at the current size.
    void CalculatePoints(TPoint (&points)[BandCount]) const;
    Integer CalculatePreampY() const;

    void Draw(HDC canvas);
    void Paint(HDC canvas, const TSize& size) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    INUQEqualizerDisplayDataProvider* provider_;
    TSize size_{0, 0};
    Integer indent_ = 0;
    bool editing_ = false;
};

// Makes every equalizer display made afterwards draw with this curve.
void rukInstallEqualizerCurvePainter();
