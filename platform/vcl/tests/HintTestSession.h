#pragma once
// A hint manager on the X11 back end of a test's X server, for the real runs of the hint
// windows: a short pause before a hint shows and a long stay, and the pump that feeds the
// manager the thread's messages and presents the windows.

#include "platform/gdi/Painting.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Hints.h"
#include "platform/win/WinUser.h"
#include "platform/x11/tests/X11TestSupport.h"

#include <memory>
#include <string>

class HintTestSession {
public:
    explicit HintTestSession(const std::string& display) : x11_(display, [this] { Pump(); }) {
        if (!x11_.Connected()) return;
        hints_ = std::make_unique<THintManager>();
        hints_->SetHintPause(100);
        hints_->SetHintHidePause(60000);
    }

    bool Connected() const { return x11_.Connected(); }
    const std::string& Why() const { return x11_.Why(); }
    THintManager& Hints() { return *hints_; }

    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            hints_->ProcessMessage(m);
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        gdi::PresentThreadWindows();
    }

private:
    // Declared first so it goes last, on the back end the test started with.
    std::unique_ptr<THintManager> hints_;
    zolv::testing::ScopedX11Backend x11_;
};
