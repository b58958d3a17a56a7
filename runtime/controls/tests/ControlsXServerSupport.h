#pragma once
// What the real runs of the controls on a test's X server share: the thread's pump that also
// puts the windows' paint on screen, colours as the screen reads them, a bare form and a block
// that counts the presses reaching it.

#include "runtime/controls/VUX.Forms.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/tests/ScreenColors.h"
#include "platform/win/WinUser.h"
#include "platform/x11/tests/X11TestSupport.h"

#include <cstdint>
#include <memory>

// Delivers the thread's messages and presents what the windows painted.
inline void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

// A borderless skinned form at these screen bounds, not shown yet.
inline std::unique_ptr<TVUXForm> BareXForm(int left, int top, int width, int height) {
    std::unique_ptr<TVUXForm> form(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
    form->SetBorderStyle(bsNone);
    form->SetBounds(left, top, width, height);
    return form;
}

// Red, and counts the presses that reach it.
class PressCountingXBlock : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int presses = 0;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(TColor(RGB(200, 40, 40)));
        Canvas()->FillRect(ClientRect());
    }
    void MouseDown(TMouseButton, TShiftState, Integer, Integer) override { ++presses; }
};
