#pragma once
// The hidden window "TZOLV2Player" (title "ZOLV3") through which a second start of the player
// hands its command line to the running one: published to the user's other processes, it passes
// the text of every WM_COPYDATA with identifier 753 to the command processor, after the sender
// has its answer (a command may open a dialog). The main form owns one for its lifetime.
//
// Threading: main thread only (the platform delivers other processes' messages there).

#include "platform/rtl/System.h"
#include "platform/win/WinTypes.h"

#include <deque>

class TZOLVHandoverWindow {
public:
    TZOLVHandoverWindow();
    ~TZOLVHandoverWindow();
    TZOLVHandoverWindow(const TZOLVHandoverWindow&) = delete;
    TZOLVHandoverWindow& operator=(const TZOLVHandoverWindow&) = delete;

    HWND Handle() const { return handle_; }

private:
    HWND handle_ = nullptr;
    std::deque<UnicodeString> texts_; // taken, not run yet
};
