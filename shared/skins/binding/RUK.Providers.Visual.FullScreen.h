#pragma once
// The visualization full screen: a borderless topmost window over one monitor (the main
// window's when the provider's FullScreenMonitorNumber is negative) that the visuals provider
// renders into. It listens to the provider, so its size counts for the frame buffer, and
// repaints on every tick the provider announces. The cursor hides after two idle seconds;
// Escape or a double click leave full screen (prop::FullScreenVisual set to 0), other clicks go to
// the visualization, the wheel to the main form.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Forms.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"

#include <memory>

class TRUKFullScreenVisualDisplay;

// The window's place among the provider's listeners (a form's Release frees it, so the form
// cannot be the interface itself).
class TRUKFullScreenVisualListener : public TVUXUnknownObject,
                                     public IRUKBindingClient,
                                     public IRUKBindingClientDisplay {
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingClient, IRUKBindingClientDisplay)
public:
    explicit TRUKFullScreenVisualListener(TRUKFullScreenVisualDisplay* display) : display_(display) {}
    void ProviderPinChanged(TObject* sender, const UnicodeString& pin) override;
    TSize DisplayGetSize() override;

private:
    TRUKFullScreenVisualDisplay* display_;
};

class TRUKFullScreenVisualDisplay : public TVUXForm {
    ZOLV_CLASS(TRUKFullScreenVisualDisplay, TVUXForm)
public:
    static constexpr TCursor HiddenCursor = crNone;
    static constexpr Cardinal CursorInterval = 1000;

    explicit TRUKFullScreenVisualDisplay(TRUKProviderVisual* provider);
    ~TRUKFullScreenVisualDisplay() override;

    Integer MonitorIndex() const { return monitorIndex_; }
    const TRect& MonitorBounds() const { return monitorBounds_; }
    void UpdateMonitorBounds();
    bool CursorHidden() const { return cursorHidden_; }

    // Every tick of the provider: a new frame to show.
    void FrameChanged();
    // Leaves the provider and hides; the window is then freed later by Release, since it may be
    // the one whose key or click ended full screen.
    void Detach();
    TSize DisplayGetSize() const { return TSize(monitorBounds_.Width(), monitorBounds_.Height()); }

    void Dispatch(TMessage& message) override;
    void PaintWindow(HDC dc) override;
    void Resize() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void CursorTimerHandler(TObject* sender);

private:
    void ShowCursor(bool visible);

    TRUKProviderVisual* provider_;
    std::unique_ptr<TRUKFullScreenVisualListener> listener_;
    Integer monitorIndex_ = -1;
    TRect monitorBounds_;
    std::unique_ptr<TVUXTimer> cursorTimer_;
    DWORD lastMouseMove_ = 0;
    bool cursorHidden_ = false;
};

// Makes the provider open this window when full screen comes on.
void rukInstallFullScreenVisualDisplay(TRUKProviderVisual* provider);
