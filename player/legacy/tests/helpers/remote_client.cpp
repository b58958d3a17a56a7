// A client of the player's remote-control window, as another program of the desktop is one:
// legacy_helper_remote_client. It has its own published window and a message loop on the main
// thread, and reads commands from stdin on a second thread:
//
//   find                 -> "1" when FindWindowW finds class and title "ZOLV2_RemoteInfo", else "0"
//   key                  -> the 32-bit key of our window (decimal)
//   cmd CODE ARG         -> result of WM_USER+117 (ARG "self" is our window's key)
//   prop W L             -> result of WM_USER+119
//   close                -> result of WM_CLOSE to the remote window, or "err <code>"
//   notices N            -> the first N notices received ("kind,value" blank-separated, waiting
//                           at most 5 s for them; fewer when no more came), then forgets them
//   block                -> the shared block: "<88-field> <Active> <TrackNumber> <Duration>
//                           <lengths...> | texts as UTF-8 separated by '|' | <max nonzero offset>"
//   cover                -> "<dwData> <bytes>" of the last WM_COPYDATA received, then the
//                           picture is written to the file named by the next argument
//   quit                 -> ends

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Handles.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kCommand = 0x0400 + 117;
constexpr UINT kNotice = 0x0400 + 118;
constexpr UINT kProperty = 0x0400 + 119;

std::mutex g_lock;
std::condition_variable g_cv;
std::vector<std::pair<WPARAM, LPARAM>> g_notices;
std::uint64_t g_coverId = 0;
std::string g_cover;

void Answer(const std::string& s) {
    std::cout << s << '\n' << std::flush;
}

LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotice) {
        std::lock_guard<std::mutex> g(g_lock);
        g_notices.emplace_back(wParam, lParam);
        g_cv.notify_all();
        return 0;
    }
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::lock_guard<std::mutex> g(g_lock);
        g_coverId = cds->dwData;
        g_cover.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        return 1;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND Remote() {
    return FindWindowW(u"ZOLV2_RemoteInfo", u"ZOLV2_RemoteInfo");
}

std::string Send(UINT msg, WPARAM w, LPARAM l) {
    HWND remote = Remote();
    if (!remote) return "err nowindow";
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(remote, msg, w, l, SMTO_NORMAL, 10000, &r))
        return "err " + std::to_string(GetLastError());
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(r)));
}

std::uint32_t U32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string Block() {
    HANDLE m = OpenFileMappingW(FILE_MAP_READ, 0, u"ZOLV2_RemoteInfo");
    if (!m) return "err " + std::to_string(GetLastError());
    const auto* b = static_cast<const std::uint8_t*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0xFFFF));
    if (!b) {
        CloseHandle(m);
        return "err map";
    }
    std::ostringstream o;
    o << U32(b) << ' ' << static_cast<std::int32_t>(U32(b + 4)) << ' ' << U32(b + 36) << ' ' << U32(b + 16);
    std::size_t cursor = 88;
    std::string texts;
    for (int i = 0; i < 6; ++i) {
        std::uint32_t n = U32(b + 40 + 4 * i);
        o << ' ' << n;
        std::u16string t;
        for (std::uint32_t k = 0; k < n && cursor + 2 * k + 1 < 0xFFFF; ++k)
            t += static_cast<char16_t>(b[cursor + 2 * k] | (b[cursor + 2 * k + 1] << 8));
        cursor += 2 * n;
        texts += (i ? "|" : "") + U8(t);
    }
    std::size_t last = 0;
    for (std::size_t i = 0; i < 0xFFFF; ++i)
        if (b[i]) last = i;
    o << " | " << texts << " | " << last;
    UnmapViewOfFile(b);
    CloseHandle(m);
    return o.str();
}

void Commands(HWND own) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "find") {
            Answer(Remote() ? "1" : "0");
        } else if (cmd == "key") {
            Answer(std::to_string(win::WindowKey(own)));
        } else if (cmd == "cmd" || cmd == "prop") {
            std::string w, l;
            in >> w >> l;
            LPARAM arg = l == "self" ? LPARAM(win::WindowKey(own)) : LPARAM(std::stoll(l));
            Answer(Send(cmd == "cmd" ? kCommand : kProperty, WPARAM(std::stoull(w)), arg));
        } else if (cmd == "close") {
            Answer(Send(WM_CLOSE, 0, 0));
        } else if (cmd == "notices") {
            std::size_t n = 0;
            in >> n;
            std::unique_lock<std::mutex> g(g_lock);
            g_cv.wait_for(g, std::chrono::seconds(5), [&] { return g_notices.size() >= n; });
            // A little longer for any notice beyond the ones expected.
            g_cv.wait_for(g, std::chrono::milliseconds(200), [&] { return g_notices.size() > n; });
            std::string out;
            for (auto& [k, v] : g_notices)
                out += (out.empty() ? "" : " ") + std::to_string(k) + "," + std::to_string(v);
            g_notices.clear();
            Answer(out.empty() ? "none" : out);
        } else if (cmd == "block") {
            Answer(Block());
        } else if (cmd == "cover") {
            std::string path;
            in >> path;
            std::lock_guard<std::mutex> g(g_lock);
            if (!path.empty()) std::ofstream(path, std::ios::binary) << g_cover;
            Answer(std::to_string(g_coverId) + " " + std::to_string(g_cover.size()));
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

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &WndProc;
    wc.lpszClassName = u"ZolvRemoteClient";
    if (!RegisterClassW(&wc)) return 3;
    HWND own = CreateWindowExW(0, u"ZolvRemoteClient", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
    if (!own || !win::PublishWindow(own)) return 4;
    Answer("ready");
    std::thread commands(Commands, own);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    commands.join();
    return 0;
}
