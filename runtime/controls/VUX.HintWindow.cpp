/*
 * Measures, places and paints the skinned hint popup. The ShowFloatHint overloads turn a
 * rectangle, point or control into a screen rectangle sized by CalcHintRect, and ActivateHint
 * stores the text, keeps the window on one monitor and shows it. Measuring and painting share
 * AssignHintFont, so the text wraps in the font it was measured with. Dispatch ignores resizing
 * during text changes and reshapes the window whenever its size changes.
 */
#include "runtime/controls/VUX.HintWindow.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Styles.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXHintWindow)

void vuxInstallHintWindowClass() {
    // A local static is initialised once per process, so repeated calls register the class a
    // single time. The comma expression registers first and then yields true.
    static const bool installed =
        (vcl::SetHintWindowClass([] { return static_cast<THintWindow*>(new TVUXHintWindow(nullptr)); }),
         true);
    (void)installed;
}

// Every hint the application's manager shows from now on is skinned.
[[maybe_unused]] static const bool vuxHintWindowClassInstalled = (vuxInstallHintWindowClass(), true);

TVUXHintWindow::TVUXHintWindow(TComponent* owner) : THintWindow(owner) {
    SetDoubleBuffered(true);
}

void TVUXHintWindow::CreateParams(TCreateParams& params) {
    THintWindow::CreateParams(params);
    // Set after the inherited call and assigned rather than combined, so border bits from the base
    // class are dropped.
    params.Style = WS_POPUP;
}

TVUXStyleHint* TVUXHintWindow::GetStyle() {
    return acGlobalSource()->StyleHint();
}

namespace {
// The screen's hint font at the popups' scale.
void AssignHintFont(TFont* font) {
    // Starting from the screen font each time keeps the scaling from piling up: a height of -12 at
    // scale 2 becomes -24 on every call.
    font->Assign(ScreenHintFont());
    font->SetHeight(font->Height() * vuxPopupScale());
}
} // namespace

TRect TVUXHintWindow::CalcHintRect(Integer maxWidth, const UnicodeString& hint, void*) {
    TCanvas* canvas = Canvas();
    AssignHintFont(canvas->Font());
    TRect r(0, 0, maxWidth, 0);
    UnicodeString text = hint;
    canvas->TextRect(r, text, {tfCalcRect, tfWordBreak, tfNoPrefix});
    const Integer scale = vuxPopupScale();
    // Padding around the measured text. At scale 1 a 100 by 15 text gives 116 by 21; ActivateHint
    // adds 4 to the height, and Paint's insets of 8 and 4 then leave 100 by 17.
    return TRect(r.Left, r.Top, r.Right + 16 * scale, r.Bottom + 6 * scale);
}

void TVUXHintWindow::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    if (TextChanging) return;
    THintWindow::SetBounds(left, top, width, height);
}

void TVUXHintWindow::ActivateHintData(const TRect& rect, const UnicodeString& hint, void*) {
    ActivateHint(rect, hint);
}

void TVUXHintWindow::ActivateHint(const TRect& rect, const UnicodeString& hint) {
    // Repeating the visible hint returns before anything is moved, even if the rectangle differs;
    // this avoids flicker.
    if (hint == text_ && HandleAllocated() && IsWindowVisible(Handle())) return;
    text_ = hint;
    SetCaption(hint);
    TRect r = rect;
    r.Bottom += 4;
    SetBoundsRect(r);
    const TRect m = MonitorGetBounds(r.TopLeft());
    // The outer max wins, so a hint larger than the monitor keeps its top-left corner in view.
    // With a monitor from 0 to 1080 and a height of 25, a top of 1070 becomes 1055.
    const Integer top = std::max(m.Top, std::min(r.Top, m.Bottom - Height()));
    const Integer left = std::max(m.Left, std::min(r.Left, m.Right - Width()));
    if (!HandleAllocated()) {
        HandleNeeded();
        // The role needs a handle, so it is set right after the handle is created here.
        win::SetWindowRole(Handle(), win::WindowRole::Tooltip);
    }
    SetBounds(left, top, Width(), Height());
    SetWindowPos(Handle(), HWND_TOPMOST, left, top, Width(), Height(), SWP_NOACTIVATE);
    Show();
    // An already visible window would keep its old text without this; Update then paints at once
    // instead of waiting for the message queue.
    Invalidate();
    Update();
}

void TVUXHintWindow::Hide() {
    if (HandleAllocated())
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    THintWindow::Hide();
}

void TVUXHintWindow::ShowFloatHint(const UnicodeString& text, const TRect& r,
                                   TVUXHintWindowHorzAlignment horzAlign,
                                   TVUXHintWindowVertAlignment vertAlign) {
    // The third limits the wrapping width; CalcHintRect adds its padding on top.
    const TRect size = CalcHintRect(GetSystemMetrics(SM_CXSCREEN) / 3, text, nullptr);
    const Integer w = size.Width(), h = size.Height();
    // For r from 100 to 200 and w = 60, x is 92 when left aligned, 120 when centred and 140 when
    // right aligned.
    Integer x = r.Left - 8;
    if (horzAlign == hwhaCenter)
        x = (r.Left + r.Right - w) / 2;
    else if (horzAlign == hwhaRight)
        x = r.Right - w;
    Integer y = r.Bottom + 5;
    if (vertAlign == hwvaAbove)
        y = r.Top - h - 5;
    else if (vertAlign == hwvaOver)
        y = (r.Top + r.Bottom - h) / 2;
    ActivateHint(TRect(x, y, x + w, y + h), text);
}

void TVUXHintWindow::ShowFloatHint(const UnicodeString& text, TPoint point) {
    const TRect size = CalcHintRect(GetSystemMetrics(SM_CXSCREEN) / 3, text, nullptr);
    ActivateHint(Bounds(point.X, point.Y, size.Width(), size.Height()), text);
}

void TVUXHintWindow::ShowFloatHint(const UnicodeString& text, TControl* control,
                                   TVUXHintWindowHorzAlignment horzAlign,
                                   TVUXHintWindowVertAlignment vertAlign) {
    const TRect client = control->ClientRect();
    const TPoint o = control->ClientToScreen(client.TopLeft());
    ShowFloatHint(text, Bounds(o.X, o.Y, client.Width(), client.Height()), horzAlign, vertAlign);
}

void TVUXHintWindow::Paint() {
    const TRect r = ClientRect();
    const Integer scale = vuxPopupScale();
    PaintBackground(Canvas(), r);
    PaintText(Canvas(),
              TRect(r.Left + 8 * scale, r.Top + 4 * scale, r.Right - 8 * scale, r.Bottom - 4 * scale));
}

void TVUXHintWindow::PaintBackground(TCanvas* canvas, const TRect& r) {
    GetStyle()->Draw(canvas->Handle(), r);
}

void TVUXHintWindow::PaintText(TCanvas* canvas, const TRect& r) {
    AssignHintFont(canvas->Font());
    // Must follow AssignHintFont, which replaces the whole font, colour included.
    canvas->Font()->SetColor(GetStyle()->GetColor(3)); // ColorText
    const HDC dc = canvas->Handle();
    // Transparent mode lets the painted background show between the letters; the old mode and
    // colour are put back because the canvas shares this device context.
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, ColorToRGB(canvas->Font()->Color()));
    WideTextDraw(dc, canvas->Font()->Handle(), text_, r, DT_WORDBREAK | DT_NOPREFIX);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

void TVUXHintWindow::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case CM_TEXTCHANGED:
        // A text change never resizes the window by itself.
        TextChanging = true;
        // While the flag is set, a SetBounds call made by the inherited handler returns at once.
        THintWindow::Dispatch(message);
        TextChanging = false;
        return;
    case WM_NCPAINT:
        // Swallowed, so no system frame is drawn over the skin.
        message.Result = 0;
        return;
    case WM_SIZE:
        // The inherited handler runs first so that Width and Height are current for the region.
        // After a successful SetWindowRgn the system owns the region, so it is not deleted here.
        THintWindow::Dispatch(message);
        if (HandleAllocated())
            SetWindowRgn(Handle(), GetStyle()->CreateRegion(TRect(0, 0, Width(), Height())), 1);
        return;
    default:
        THintWindow::Dispatch(message);
    }
}
