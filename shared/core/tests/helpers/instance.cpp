// A program that starts as the player does: hands its command line to a running copy and ends,
// or else starts the core (which claims the atom) and publishes the hidden window of class
// "TZOLV2Player", title "ZOLV3". It prints "handed", or "running" and then "ready"; every text
// its window receives as "received <text> main=<1 when on the main thread>" (line breaks shown as
// "|"). It ends on "quit" or at the end of its input. The program folder is $TMPDIR/program.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.Core.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {
constexpr UINT kQuit = WM_USER + 1;

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (data && data->dwData == TZOLVCoreInstance::kCopyDataID) {
            std::u16string text(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
            std::string shown;
            for (char c : rtl::Utf16ToUtf8(text)) {
                if (c == '\r') continue;
                shown += c == '\n' ? '|' : c;
            }
            Say("received " + shown + " main=" + (GetCurrentThreadId() == MainThreadID ? "1" : "0"));
        }
        return 1;
    }
    if (msg == kQuit) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}
} // namespace

int main() {
    if (TZOLVCoreInstance::CheckForRunningCopy()) {
        Say("handed");
        return 0;
    }
    Say("running");
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path program = std::filesystem::path(tmp ? tmp : "/tmp") / "program";
    std::filesystem::create_directories(program);
    ConfigSetProgramPath(rtl::Utf8ToUtf16(program.string()) + u"/");
    Core()->Initialize();

    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = TZOLVCoreInstance::kPlayerWindowClass;
    if (!RegisterClassW(&wc)) return 3;
    HWND window = CreateWindowExW(0, wc.lpszClassName, TZOLVCoreInstance::kPlayerWindowTitle, WS_POPUP, 0, 0,
                                  1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!window || !win::PublishWindow(window)) return 4;
    Say(TZOLVCoreAtom::Held() ? "ready" : "ready without atom");

    std::thread input([window] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        PostMessageW(window, kQuit, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    input.join();
    DestroyWindow(window);
    TZOLVCore::FreeInstance();
    return 0;
}
