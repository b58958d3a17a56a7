#pragma once
// The volume popup: a borderless 200 x 55 window at the mouse cursor with a volume slider, a
// label with the volume in percent and a close box. It closes itself after 5 seconds when the
// mouse never came into it, or at the first one-second tick after the mouse left it. One at a
// time; ShowVolumePopup makes it on first use and it frees itself when closed.
//
// Threading: main thread only; core messages reach it on the main thread.

#include "runtime/controls/VUX.Forms.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/skins/binding/RUK.Providers.h"

class TRUKProviderVolume;
class TVUXSlider;

class TZOLVVolumeControl : public TVUXForm, public IZOLVMessageHook {
    ZOLV_CLASS(TZOLVVolumeControl, TVUXForm)
public:
    TZOLVVolumeControl(TComponent* owner, TRUKProviderVolume* volume);
    ~TZOLVVolumeControl() override;

    static constexpr Integer kWidth = 200;
    static constexpr Integer kHeight = 55;

    TVUXSlider* Slider() const { return slider_; }
    const UnicodeString& LabelText() const { return label_; }
    bool MouseWasInside() const { return mouseWasInside_; }
    Integer Countdown() const { return countdown_; }
    // Shown at the point (kept inside the work area), the countdown set to 5.
    void ShowAt(const TPoint& point);
    // One tick of the one-second timer.
    void Tick();
    void ClosePopup();

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;
    // Not counted: the form's life is its own.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return TVUXForm::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void PaintWindow(HDC dc) override;
    bool DoMouseWheel(TShiftState shift, Integer delta, TPoint p) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void WndProc(TMessage& message) override;

private:
    void SliderChange(TObject* sender);
    void UpdateFromVolume(float value, bool fromCore);
    TRect CloseBoxRect() const;

    TRUKProviderVolume* volume_;
    TVUXSlider* slider_ = nullptr;
    UnicodeString label_;
    bool mouseWasInside_ = false;
    Integer countdown_ = 5;
    bool updatingFromSlider_ = false;
    bool closing_ = false;
    TRUKProviderCoreHook hook_{this};
};

// Makes the popup when there is none, then shows it at the cursor.
TZOLVVolumeControl* ShowVolumePopup(TRUKProviderVolume* volume);
// The popup while it is open (nil otherwise).
TZOLVVolumeControl* ZOLVVolumePopup();
