/*
 * Puts the provider's picture on a whole monitor. The window and the provider call each other: the
 * listener turns pin announcements into repaints, and painting calls back into the provider's
 * Render. The constructor settles the monitor bounds before it adds the listener, because the
 * provider asks listeners for their size when it works out its frame buffer. Leaving full screen
 * goes through the core property, whose handler in the provider detaches the window.
 */
#include "shared/skins/binding/RUK.Providers.Visual.FullScreen.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Ticks.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "shared/core/ZOLV.Core.Messages.h"

namespace {

constexpr Word RUKFullScreenEscape = 0x1B;

} // namespace

// Sender and pin are ignored. A tick announces two level pins, but Windows merges the
// invalidations into one paint.
void TRUKFullScreenVisualListener::ProviderPinChanged(TObject*, const UnicodeString&) {
    display_->FrameChanged();
}

TSize TRUKFullScreenVisualListener::DisplayGetSize() {
    return display_->DisplayGetSize();
}

ZOLV_CLASS_IMPL(TRUKFullScreenVisualDisplay)

TRUKFullScreenVisualDisplay::TRUKFullScreenVisualDisplay(TRUKProviderVisual* provider)
    : TVUXForm(nullptr), provider_(provider),
      cursorTimer_(std::make_unique<TVUXTimer>(
          TNotifyEvent(this, &TRUKFullScreenVisualDisplay::CursorTimerHandler), CursorInterval, true)) {
    SetScaled(false); // it covers the screen
    SetBorderStyle(bsNone);
    SetStayOnTop(true);
    SetCaption(u"Visualization");
    monitorIndex_ = provider_ ? provider_->FullScreenMonitorNumber() : -1;
    // Counts as a mouse move, so the cursor stays visible for the first two seconds.
    lastMouseMove_ = GetTickCount();
    UpdateMonitorBounds();
    listener_ = std::make_unique<TRUKFullScreenVisualListener>(this);
    if (provider_) provider_->ListenerAdd(listener_.get());
}

TRUKFullScreenVisualDisplay::~TRUKFullScreenVisualDisplay() {
    Detach();
}

// Runs twice in a normal close, from the provider and again from the destructor. The second pass
// finds provider_ null and does not touch the provider.
void TRUKFullScreenVisualDisplay::Detach() {
    cursorTimer_->SetEnabled(false);
    ShowCursor(true);
    if (provider_) provider_->ListenerRemove(listener_.get());
    provider_ = nullptr;
    if (HandleAllocated()) Hide();
}

void TRUKFullScreenVisualDisplay::UpdateMonitorBounds() {
    TMonitor* monitor = nullptr;
    if (Screen) {
        // An index outside the list, such as 2 with two monitors, falls through to the main form's
        // monitor, then to the first one.
        if (monitorIndex_ >= 0 && monitorIndex_ < Screen->MonitorCount())
            monitor = Screen->Monitors(monitorIndex_);
        if (!monitor && Application && Application->MainForm() && Application->MainForm()->HandleAllocated())
            monitor = Screen->MonitorFromWindow(Application->MainForm()->Handle());
        if (!monitor && Screen->MonitorCount() > 0) monitor = Screen->Monitors(0);
    }
    // Stored before the window moves, since the position messages handled in Dispatch read
    // monitorBounds_.
    monitorBounds_ = monitor ? monitor->BoundsRect() : TRect(0, 0, 640, 480);
    SetBoundsRect(monitorBounds_);
}

void TRUKFullScreenVisualDisplay::FrameChanged() {
    if (HandleAllocated()) Invalidate();
}

void TRUKFullScreenVisualDisplay::PaintWindow(HDC dc) {
    // Forced, because an unforced Render paints black while full screen is on.
    if (provider_) provider_->Render(dc, ClientRect(), true);
}

void TRUKFullScreenVisualDisplay::Resize() {
    TVUXForm::Resize();
    if (provider_) provider_->ImageClientDisplaySizeChanged();
}

void TRUKFullScreenVisualDisplay::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased, so it does not flash between frames.
        message.Result = 1;
        return;
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
        if (auto* pos = reinterpret_cast<WINDOWPOS*>(message.LParam)) {
            // Always over the whole monitor, above the other windows.
            pos->hwndInsertAfter = HWND_TOPMOST;
            pos->x = monitorBounds_.Left;
            pos->y = monitorBounds_.Top;
            pos->cx = monitorBounds_.Width();
            pos->cy = monitorBounds_.Height();
            // With these flags set Windows would ignore the position, size and order written
            // above.
            pos->flags &= ~(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        }
        break;
    case WM_DISPLAYCHANGE:
        UpdateMonitorBounds();
        break;
    case WM_LBUTTONDBLCLK:
        SetCoreProperty(prop::FullScreenVisual, Integer(0));
        return;
    case WM_MOUSEWHEEL:
        if (Application && Application->MainForm() && Application->MainForm()->HandleAllocated()) {
            SendMessageW(Application->MainForm()->Handle(), message.Msg, message.WParam, message.LParam);
            return;
        }
        break;
    default:
        break;
    }
    TVUXForm::Dispatch(message);
}

void TRUKFullScreenVisualDisplay::KeyDown(Word& key, TShiftState shift) {
    if (key == RUKFullScreenEscape) {
        key = 0;
        SetCoreProperty(prop::FullScreenVisual, Integer(0));
        return;
    }
    TVUXForm::KeyDown(key, shift);
}

void TRUKFullScreenVisualDisplay::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXForm::MouseMove(shift, x, y);
    lastMouseMove_ = GetTickCount();
    ShowCursor(true);
}

void TRUKFullScreenVisualDisplay::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXForm::MouseUp(button, shift, x, y);
    const Integer w = ClientWidth(), h = ClientHeight();
    // Sends the position as a fraction of the client area: x = 480 in a width of 1920 gives 0.25.
    // The size checks prevent a division by zero.
    if (button != mbRight && provider_ && w > 0 && h > 0)
        provider_->VisualSourceClick(double(x) / w, double(y) / h, button);
}

void TRUKFullScreenVisualDisplay::CursorTimerHandler(TObject*) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000700 is
    // 2048 ms, so the cursor hides.
    if (GetTickCount() - lastMouseMove_ > 1999) ShowCursor(false);
}

void TRUKFullScreenVisualDisplay::ShowCursor(bool visible) {
    // Skips the call when the cursor is already in the wanted state, as on each further mouse
    // move.
    if (visible == !cursorHidden_) return;
    cursorHidden_ = !visible;
    SetCursor(visible ? crDefault : HiddenCursor);
}

void rukInstallFullScreenVisualDisplay(TRUKProviderVisual* provider) {
    provider->CreateFullScreenDisplay = [](TRUKProviderVisual* p) -> std::unique_ptr<TObject> {
        auto form = rtl::Create<TRUKFullScreenVisualDisplay>(p);
        form->Show();
        return form;
    };
}
