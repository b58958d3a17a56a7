// A program that receives a hand-over: after a short start-up delay (so that whoever started it
// has to look for it more than once) it publishes a window of class "TZolvHandoverTarget",
// waits for one WM_COPYDATA, writes its text (identifier 753 only) as UTF-8 to
// $TMPDIR/handover.txt and exits.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.GlobalData.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COPYDATA) {
        TMessage m{msg, w, l, 0};
        const char* tmp = std::getenv("TMPDIR");
        std::ofstream(std::string(tmp ? tmp : "/tmp") + "/handover.txt") << U8(SendDataGetData(m));
        PostQuitMessage(0);
        return 1;
    }
    return DefWindowProcW(h, msg, w, l);
}

} // namespace

int main() {
    Sleep(400);
    WNDCLASSW wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"TZolvHandoverTarget";
    if (!RegisterClassW(&wc)) return 3;
    HWND own =
        CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!own || !win::PublishWindow(own)) return 4;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
