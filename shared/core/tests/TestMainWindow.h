#pragma once
// The application's main window for a test: it takes the requests to close (each is told to
// the handler), so that asking the application to end (a restart, a countdown that closes the
// program) does not end the test process's application, whose modal loops would then end at
// once in later tests.

#include "platform/vcl/Forms.h"
#include "platform/win/WinUser.h"

#include <functional>

class TTestMainWindow {
public:
    explicit TTestMainWindow(std::function<void()> onClose = nullptr) : onClose_(std::move(onClose)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = u"TTestMainWindow";
        RegisterClassW(&wc);
        handle_ = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr);
        SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        Application->SetMainFormHandle(handle_);
    }
    ~TTestMainWindow() {
        Application->SetMainFormHandle(nullptr);
        DestroyWindow(handle_);
    }
    TTestMainWindow(const TTestMainWindow&) = delete;
    TTestMainWindow& operator=(const TTestMainWindow&) = delete;
    HWND Handle() const { return handle_; }

private:
    static LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg != WM_CLOSE) return DefWindowProcW(h, msg, w, l);
        auto* self = reinterpret_cast<TTestMainWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && self->onClose_) self->onClose_();
        return 0;
    }
    std::function<void()> onClose_;
    HWND handle_ = nullptr;
};
