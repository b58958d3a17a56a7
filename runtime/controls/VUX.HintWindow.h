#pragma once
// The skinned tooltip: a borderless topmost popup that shows word-wrapped text in the screen's
// hint font, painted and shaped (rounded corners) by the hint style of the global style source,
// kept on one monitor and shown without taking the focus. It is the application's hint window
// class from the moment the library loads, and owners show it directly as a floating hint next
// to a rectangle, a point or a control; when a hint shows is the owner's choice.
//
// Threading: main thread only.

#include "platform/vcl/Hints.h"

class TVUXStyleHint;

enum TVUXHintWindowHorzAlignment { hwhaLeft, hwhaCenter, hwhaRight };
enum TVUXHintWindowVertAlignment { hwvaAbove, hwvaOver, hwvaBelow };

// Makes the library's hint window the one the hint managers show (once per process; the
// controls call it before their first hint, so it holds even where this unit's own start-up
// registration was not linked in).
void vuxInstallHintWindowClass();

class TVUXHintWindow : public THintWindow {
    ZOLV_CLASS(TVUXHintWindow, THintWindow)
public:
    explicit TVUXHintWindow(TComponent* owner);

    // Nothing when the same hint already shows; else placed at the rectangle (4 pixels higher)
    // moved onto the monitor of its top-left corner, topmost and not activated.
    void ActivateHint(const TRect& rect, const UnicodeString& hint) override;
    void ActivateHintData(const TRect& rect, const UnicodeString& hint, void* data) override;
    // The text's size at most maxWidth wide, 16 wider and 6 higher.
    TRect CalcHintRect(Integer maxWidth, const UnicodeString& hint, void* data) override;
    // Hidden without activating, moving, sizing or reordering.
    void Hide();
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    // At most a third of the screen wide, placed against R by the alignments.
    void ShowFloatHint(const UnicodeString& text, const TRect& r, TVUXHintWindowHorzAlignment horzAlign,
                       TVUXHintWindowVertAlignment vertAlign);
    // With its top-left corner at the point.
    void ShowFloatHint(const UnicodeString& text, TPoint point);
    // Against the control's client rectangle on the screen.
    void ShowFloatHint(const UnicodeString& text, TControl* control, TVUXHintWindowHorzAlignment horzAlign,
                       TVUXHintWindowVertAlignment vertAlign);

    void Dispatch(TMessage& message) override;

    // True only while a text change is being handled.
    bool TextChanging = false;

protected:
    virtual TVUXStyleHint* GetStyle();
    virtual void PaintBackground(TCanvas* canvas, const TRect& r);
    virtual void PaintText(TCanvas* canvas, const TRect& r);
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
};
