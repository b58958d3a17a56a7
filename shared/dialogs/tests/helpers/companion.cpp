// A stand-in companion program: writes its arguments (one a line) to "args.txt" beside itself,
// publishes a window of its program's class ("TZOLVATEForm" as "ZOLV3ate", "TZOLVLibMainForm"
// as "ZOLV3lib"), waits for one WM_COPYDATA and writes its text
// (identifier 753 only) as UTF-8 to "received.txt" beside itself, then exits (after a minute
// at the latest).

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.GlobalData.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path Beside(const char* name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

LRESULT CompanionProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COPYDATA) {
        TMessage m{msg, w, l, 0};
        std::ofstream(Beside("received.txt.part")) << U8(SendDataGetData(m));
        std::filesystem::rename(Beside("received.txt.part"), Beside("received.txt"));
        PostQuitMessage(0);
        return 1;
    }
    return DefWindowProcW(h, msg, w, l);
}

} // namespace

int main(int argc, char** argv) {
    alarm(60); // never outlives a test that lost it
    {
        // Whole or not at all: the test reads it as soon as it exists.
        std::ofstream args(Beside("args.txt.part"));
        for (int i = 0; i < argc; ++i)
            args << argv[i] << '\n';
    }
    std::filesystem::rename(Beside("args.txt.part"), Beside("args.txt"));
    WNDCLASSW wc;
    wc.lpfnWndProc = &CompanionProc;
    const bool library = std::filesystem::read_symlink("/proc/self/exe").filename() == "ZOLV3lib";
    wc.lpszClassName = library ? u"TZOLVLibMainForm" : u"TZOLVATEForm";
    if (!RegisterClassW(&wc)) return 3;
    HWND own =
        CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!own || !win::PublishWindow(own)) return 4;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
