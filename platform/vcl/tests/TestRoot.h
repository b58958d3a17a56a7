#pragma once
// A bare top-level container for the class library's tests: a popup window that clips its
// children, hidden until shown, with none of a form's behaviour.

#include "platform/vcl/Controls.h"
#include "platform/win/WinUser.h"

class TestRoot : public TWinControl {
public:
    TestRoot() : TWinControl(nullptr) {
        visible_ = false;
        controlStyle_ += csAcceptsControls;
    }

protected:
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        p.Style = WS_POPUP | WS_CLIPCHILDREN;
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
};
