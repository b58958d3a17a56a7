// A program with a real window of the windowing core, published for other processes:
// win_helper_ipc_app CLASS TITLE. Prints the window's handle in hex, then reads commands from
// stdin on a second thread while the main thread runs the message loop:
//
//   last                     -> "<dwData> <text>" of the last WM_COPYDATA received (\r, \n shown so)
//   hello                    -> the lParam (hex) of the first "TVUXGlobalData:Hello" received
//   find CLASS<TAB>TITLE     -> FindWindowW ("-" for null) in hex, or "0"
//   enum CLASS               -> the handles EnumWindows gives of that class, blank-separated
//   copydata HWND TEXT       -> SendMessageW(WM_COPYDATA, 753) result, or "err <code>"
//   settitle TEXT            -> SetWindowTextW on our window
//   key                      -> win::WindowKey of our window, in hex
//   windows N                -> the keys (hex) of N new windows, blank-separated
//   sendkey KEY MSG W L      -> SendMessageW to the window of KEY: "ok <result>" or "err <code>"
//   postkey KEY MSG W L      -> PostMessageW to it: "ok" or "err <code>"
//   iswindow KEY             -> "1" or "0"
//   quit                     -> destroys the window and ends the loop
//
// A WM_COPYDATA with identifier 754 is sent back (as 753, "echo:" + text) to the window in its
// wParam before it is answered; the answer is then the result of that send.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_lock;
std::condition_variable g_cv;
std::u16string g_lastText;
std::uint64_t g_lastId = 0;
LPARAM g_hello = 0;
UINT g_helloMsg = 0;
std::u16string g_class;

std::string Hex(HWND h) {
    char b[20];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return b;
}
HWND Parse(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(s, nullptr, 16)));
}
void Answer(const std::string& s) {
    std::cout << s << '\n' << std::flush;
}
// One answer is one line: line breaks in texts are shown as \r and \n.
std::string Escaped(const std::u16string& t) {
    std::string out;
    for (char c : U8(t))
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA && reinterpret_cast<const COPYDATASTRUCT*>(lParam)->dwData == 754) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::u16string echo =
            u"echo:" + std::u16string(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2);
        COPYDATASTRUCT back;
        back.dwData = 753;
        back.cbData = DWORD(echo.size() * 2);
        back.lpData = echo.data();
        return SendMessageW(reinterpret_cast<HWND>(wParam), WM_COPYDATA, WPARAM(hwnd),
                            reinterpret_cast<LPARAM>(&back));
    }
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::lock_guard<std::mutex> g(g_lock);
        g_lastId = cds->dwData;
        g_lastText.assign(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2);
        return LRESULT(g_lastText.size());
    }
    if (msg == g_helloMsg && g_helloMsg != 0) {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_hello) g_hello = lParam;
        g_cv.notify_all();
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

BOOL CollectOfClass(HWND h, LPARAM lParam) {
    auto* ctx = reinterpret_cast<std::pair<std::u16string, std::vector<HWND>>*>(lParam);
    WideChar buf[300];
    int n = GetClassNameW(h, buf, 300);
    if (std::u16string(buf, std::size_t(n > 0 ? n : 0)) == ctx->first) ctx->second.push_back(h);
    return 1;
}

std::string SendAnswer(bool ok, LRESULT r) {
    return ok ? "ok " + std::to_string(r) : "err " + std::to_string(GetLastError());
}

// Keys are passed as the 32-bit numbers other programs would hand on.
HWND KeyArg(std::istringstream& a) {
    std::string k;
    a >> k;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoul(k, nullptr, 16)));
}

void Commands(HWND own) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd;
        std::getline(in >> std::ws, arg);
        if (cmd == "last") {
            std::lock_guard<std::mutex> g(g_lock);
            Answer(std::to_string(g_lastId) + " " + Escaped(g_lastText));
        } else if (cmd == "hello") {
            std::unique_lock<std::mutex> g(g_lock);
            g_cv.wait_for(g, std::chrono::seconds(30), [] { return g_hello != 0; });
            Answer(Hex(reinterpret_cast<HWND>(g_hello)));
        } else if (cmd == "find") {
            auto tab = arg.find('\t');
            std::string c = arg.substr(0, tab), t = tab == std::string::npos ? "" : arg.substr(tab + 1);
            UnicodeString wc = U16(c), wt = U16(t);
            HWND h = FindWindowW(c == "-" ? nullptr : wc.c_str(), t == "-" ? nullptr : wt.c_str());
            Answer(h ? Hex(h) : "0");
        } else if (cmd == "enum") {
            std::pair<std::u16string, std::vector<HWND>> ctx{U16(arg), {}};
            EnumWindows(&CollectOfClass, reinterpret_cast<LPARAM>(&ctx));
            std::string out;
            for (HWND h : ctx.second)
                out += (out.empty() ? "" : " ") + Hex(h);
            Answer(out.empty() ? "none" : out);
        } else if (cmd == "copydata") {
            std::istringstream a(arg);
            std::string h, text;
            a >> h;
            std::getline(a >> std::ws, text);
            UnicodeString t = U16(text);
            COPYDATASTRUCT cds;
            cds.dwData = 753;
            cds.cbData = DWORD(t.size() * 2);
            cds.lpData = t.data();
            SetLastError(0);
            LRESULT r = SendMessageW(Parse(h), WM_COPYDATA, WPARAM(own), reinterpret_cast<LPARAM>(&cds));
            Answer(GetLastError() ? "err " + std::to_string(GetLastError()) : std::to_string(r));
        } else if (cmd == "settitle") {
            UnicodeString t = U16(arg);
            Answer(SetWindowTextW(own, t.c_str()) ? "ok" : "err");
        } else if (cmd == "key") {
            DWORD k = win::WindowKey(own);
            Answer(k ? Hex(reinterpret_cast<HWND>(std::uintptr_t(k)))
                     : "err " + std::to_string(GetLastError()));
        } else if (cmd == "windows") {
            std::string out;
            for (int i = 0, n = std::stoi(arg); i < n; ++i) {
                HWND h = CreateWindowExW(0, g_class.c_str(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                         nullptr, nullptr);
                DWORD k = h ? win::WindowKey(h) : 0;
                out += (out.empty() ? "" : " ") + Hex(reinterpret_cast<HWND>(std::uintptr_t(k)));
            }
            Answer(out);
        } else if (cmd == "sendkey") {
            std::istringstream a(arg);
            HWND target = KeyArg(a);
            UINT msg = 0;
            WPARAM w = 0;
            LPARAM l = 0;
            a >> msg >> w >> l;
            DWORD_PTR r = 0;
            bool ok = SendMessageTimeoutW(target, msg, w, l, SMTO_NORMAL, 10000, &r) != 0;
            Answer(SendAnswer(ok, LRESULT(r)));
        } else if (cmd == "postkey") {
            std::istringstream a(arg);
            HWND target = KeyArg(a);
            UINT msg = 0;
            WPARAM w = 0;
            LPARAM l = 0;
            a >> msg >> w >> l;
            Answer(PostMessageW(target, msg, w, l) ? "ok" : "err " + std::to_string(GetLastError()));
        } else if (cmd == "iswindow") {
            std::istringstream a(arg);
            Answer(IsWindow(KeyArg(a)) ? "1" : "0");
        } else if (cmd == "quit") {
            PostMessageW(own, WM_CLOSE, 0, 0);
            return;
        } else {
            Answer("?");
        }
    }
    PostMessageW(own, WM_CLOSE, 0, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    g_helloMsg = RegisterWindowMessageW(u"TVUXGlobalData:Hello");
    UnicodeString cls = U16(argv[1]), title = U16(argv[2]);
    g_class = cls;
    WNDCLASSW wc;
    wc.lpfnWndProc = &WndProc;
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassW(&wc)) return 3;
    HWND own = CreateWindowExW(0, cls.c_str(), title.c_str(), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
    if (!own || !win::PublishWindow(own)) return 4;
    Answer(Hex(own));
    std::thread commands(Commands, own);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    commands.join();
    return 0;
}
