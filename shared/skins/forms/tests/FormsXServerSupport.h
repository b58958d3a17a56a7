#pragma once
// What the skin forms' real runs on a test X server share: the X11 back end for the scope with
// the monitors read again, and the forms' hooks fresh (no scroll animation) at the start and the
// end.

#include "shared/skins/forms/RUK.Scene.Forms.h"

#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/XServer.h"

#include <string>

class RukFormsXSession {
public:
    explicit RukFormsXSession(zolv::testing::XServer* server) : backend_(server->Display(), &PumpAndPresent) {
        if (!backend_.Connected()) return;
        ScreenHelper()->EnumerateMonitors();
        rukFormsHooks() = TRUKFormsHooks();
        rukFormsHooks().ScrollAnimationTime = 0;
    }
    ~RukFormsXSession() {
        PumpAndPresent();
        rukFormsHooks() = TRUKFormsHooks();
    }
    RukFormsXSession(const RukFormsXSession&) = delete;
    RukFormsXSession& operator=(const RukFormsXSession&) = delete;

    bool Connected() const { return backend_.Connected(); }
    const std::string& Why() const { return backend_.Why(); }

private:
    zolv::testing::ScopedX11Backend backend_;
};
