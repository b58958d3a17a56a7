/*
 * Shows the volume in a small window that closes itself, and carries changes both ways between its
 * slider and the volume provider. Slider moves go out through SliderChange; changes in the core
 * come back through CoreMessage to UpdateFromVolume, which redraws the label. A timer tied to the
 * window drives Tick, which decides when to close. Closing hides the window and clears
 * gVolumePopup at once but defers the destruction, so the next ShowVolumePopup builds a new popup.
 */
#include "player/popups/ZOLVVolumePopup.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "player/popups/ZOLVQuickFileInfo.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

#include <cmath>

namespace {
TZOLVVolumeControl* gVolumePopup = nullptr;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerInterval = 1000;
constexpr Integer kCountdown = 5;

// The wheel over the slider is the popup's: one small step of the volume, not a slider page.
class TZOLVVolumeSlider : public TVUXSlider {
public:
    TZOLVVolumeSlider(TComponent* owner, TRUKProviderVolume* volume) : TVUXSlider(owner), volume_(volume) {}

protected:
    bool DoMouseWheel(TShiftState, Integer delta, TPoint) override {
        if (volume_ && delta != 0) volume_->SmallChange(delta > 0);
        return true;
    }

private:
    TRUKProviderVolume* volume_;
};

UnicodeString VolumeCaption() {
    const UnicodeString text = LangGetMsg(10);
    return text.empty() ? UnicodeString(u"Volume") : text;
}
} // namespace

TZOLVVolumeControl::TZOLVVolumeControl(TComponent* owner, TRUKProviderVolume* volume)
    : TVUXForm(owner), volume_(volume) {
    SetScaled(false); // a popup of the skin's
    SetCaption(VolumeCaption());
    SetBorderStyle(bsNone);
    SetDoubleBuffered(true);
    SetFormStyle(fsStayOnTop);
    SetBounds(0, 0, kWidth, kHeight);
    slider_ = rtl::New<TZOLVVolumeSlider>(this, volume);
    slider_->SetParent(this);
    slider_->SetOrientation(stHorizontal);
    slider_->SetBounds(8, 26, kWidth - 16, kHeight - 34);
    slider_->Options()->SetMarkVisible(false);
    slider_->Options()->SetValueMin(0);
    slider_->Options()->SetValueMax(100);
    slider_->OnChange = TNotifyEvent(this, &TZOLVVolumeControl::SliderChange);
    // Hooked only once the slider exists, because a core message leads to UpdateFromVolume, which
    // uses it unchecked.
    hook_.Hook();
    UpdateFromVolume(volume_ ? volume_->Position() : 0, false);
    if (!gVolumePopup) gVolumePopup = this;
}

TZOLVVolumeControl::~TZOLVVolumeControl() {
    hook_.Unhook();
    if (gVolumePopup == this) gVolumePopup = nullptr;
}

void TZOLVVolumeControl::CreateParams(TCreateParams& params) {
    TVUXForm::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    params.WndParent = nullptr;
}

void TZOLVVolumeControl::CreateWnd() {
    TVUXForm::CreateWnd();
    // A timer belongs to its window handle, so each new window needs its own. With no callback
    // given, the ticks arrive in WndProc as WM_TIMER.
    SetTimer(Handle(), kTimerId, kTimerInterval, nullptr);
}

void TZOLVVolumeControl::DestroyWnd() {
    KillTimer(Handle(), kTimerId);
    TVUXForm::DestroyWnd();
}

void TZOLVVolumeControl::ShowAt(const TPoint& point) {
    const TPoint p = ZOLVFitPointIntoArea(point, {kWidth, kHeight}, MonitorGetWorkArea(point));
    SetBounds(p.X, p.Y, kWidth, kHeight);
    SetVisible(true);
    countdown_ = kCountdown;
    if (HandleAllocated()) SetForegroundWindow(Handle());
}

TRect TZOLVVolumeControl::CloseBoxRect() const {
    return Bounds(Width() - 20, 4, 16, 16);
}

void TZOLVVolumeControl::Tick() {
    if (closing_) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // A drag counts as inside, so pulling the slider beyond the window does not close it.
    if (BoundsRect().Contains(TPoint{cursor.x, cursor.y}) || slider_->Dragging()) {
        mouseWasInside_ = true;
        return;
    }
    // Never entered, the count runs 4, 3, 2, 1, 0 and the fifth tick closes. Once the mouse has
    // been inside, the left test is true and the count no longer matters.
    if (mouseWasInside_ || --countdown_ <= 0) ClosePopup();
}

void TZOLVVolumeControl::ClosePopup() {
    if (closing_) return;
    // Set before hiding, so a further tick or click until the destruction does nothing.
    // TForm::Release is named in full below because this class's own Release only returns -1.
    closing_ = true;
    SetVisible(false);
    if (gVolumePopup == this) gVolumePopup = nullptr;
    // Freed once the message that closed it has returned.
    TForm::Release(0);
}

void TZOLVVolumeControl::SliderChange(TObject*) {
    if (!volume_) return;
    // A core notice raised while SetPosition runs then refreshes the label only and does not move
    // the slider that caused it.
    updatingFromSlider_ = true;
    volume_->SetPosition(float(slider_->Position()) / 100.0f);
    updatingFromSlider_ = false;
}

void TZOLVVolumeControl::UpdateFromVolume(float value, bool fromCore) {
    // NaN and infinity have no integer value to convert to.
    if (!std::isfinite(value)) return;
    if (!(fromCore && (slider_->Dragging() || updatingFromSlider_)))
        slider_->SetPosition(Integer(value * 100));
    label_ = VolumeCaption() + u": " + IntToStr(Integer(std::lround(value * 100))) + u"%";
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, 0);
}

void TZOLVVolumeControl::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) {
    if (message != evt::PropertyChanged || Cardinal(param1) != prop::Volume) return;
    float value = 0;
    // The new value comes with the message when param2 is set; otherwise the core is asked, and a
    // failed query leaves the popup as it was.
    if (param2)
        value = cmruGetDefPropValue(param2, prop::Volume, 0.0f);
    else if (!CorePropertyGetValueEx(prop::Volume, value))
        return;
    UpdateFromVolume(value, true);
}

void TZOLVVolumeControl::PaintWindow(HDC dc) {
    // White to 0xF9F9F9 from top to bottom, in bands.
    const Integer w = Width(), h = Height();
    for (Integer y = 0; y < h; ++y) {
        // At the height of 55 the divisor is 54, so the shade drops by one every 9 rows, from 255
        // at row 0 to 249 at row 54. The max keeps a height of 1 from dividing by zero.
        const Byte c = Byte(255 - (6 * y) / std::max<Integer>(h - 1, 1));
        HBRUSH brush = CreateSolidBrush(RGB(c, c, c));
        const RECT line{0, y, w, y + 1};
        FillRect(dc, &line, brush);
        DeleteObject(brush);
    }
    HBRUSH frame = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    const RECT all{0, 0, w, h};
    FrameRect(dc, &all, frame);
    DeleteObject(frame);

    SetBkMode(dc, TRANSPARENT);
    const TRect box = CloseBoxRect();
    RECT text{8, 4, box.Left - 8, 24};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(label_.c_str()), Integer(label_.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0x80, 0x80, 0x80));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, box.Left + 4, box.Top + 4, nullptr);
    LineTo(dc, box.Right - 4, box.Bottom - 4);
    MoveToEx(dc, box.Right - 4, box.Top + 4, nullptr);
    LineTo(dc, box.Left + 4, box.Bottom - 4);
    // GDI does not delete a pen still selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(pen);
}

bool TZOLVVolumeControl::DoMouseWheel(TShiftState, Integer delta, TPoint) {
    if (volume_ && delta != 0) volume_->SmallChange(delta > 0);
    return true;
}

void TZOLVVolumeControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXForm::MouseUp(button, shift, x, y);
    if (button == mbRight || (button == mbLeft && CloseBoxRect().Contains(TPoint{x, y}))) ClosePopup();
}

void TZOLVVolumeControl::WndProc(TMessage& message) {
    if (message.Msg == WM_TIMER && message.WParam == kTimerId) {
        Tick();
        message.Result = 0;
        return;
    }
    // The wheel is the volume's wherever the mouse is over the popup, the slider included.
    if (message.Msg == WM_MOUSEWHEEL) {
        DoMouseWheel(TShiftState(), Integer(short(HIWORD(message.WParam))), TPoint{});
        message.Result = 0;
        return;
    }
    TVUXForm::WndProc(message);
}

TZOLVVolumeControl* ShowVolumePopup(TRUKProviderVolume* volume) {
    // The constructor fills gVolumePopup itself, so the result of New is not needed. A popup
    // already open keeps the provider it was made with.
    if (!gVolumePopup) rtl::New<TZOLVVolumeControl>(static_cast<TComponent*>(nullptr), volume);
    POINT cursor{};
    GetCursorPos(&cursor);
    gVolumePopup->ShowAt({cursor.x, cursor.y});
    return gVolumePopup;
}

TZOLVVolumeControl* ZOLVVolumePopup() {
    return gVolumePopup;
}

ZOLV_CLASS_IMPL(TZOLVVolumeControl)
