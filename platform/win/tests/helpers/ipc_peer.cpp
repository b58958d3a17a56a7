// A second process for the cross-process tests. Reads commands from stdin, one per line, and
// answers each with one line on stdout. Exits when stdin closes.
//
//   register NAME | addatom NAME | findatom NAME | delatom N | atomname N
//   publish N CLASS<TAB>TITLE    -> the handle in hex (pid << 32 | N)
//   retitle N TITLE | unpublish N | expectuid UID | stall | unstall
//   last                          -> "<dwData> <cbData> <hasData> <text>" of the last WM_COPYDATA
//   posted                        -> "<count> <msg> <lParam>" of posted messages
//   send HWND MSG W L TIMEOUT     -> "ok <result>" or "err <code>"
//   copydata HWND ID TEXT         -> the same, WM_COPYDATA with TEXT inline
//   post HWND MSG W L             -> "ok" or "err <code>"
//   find CLASS<TAB>TITLE          -> handles in hex, blank-separated ("-" for a null name)
//   mapcreate NAME SIZE           -> "ok <last error>" or "err <code>" (named memory, one at a time)
//   mapopen NAME                  -> "ok" or "err <code>"
//   mapwrite OFFSET TEXT | mapread OFFSET COUNT (-> the bytes, NULs as '.') | mapclose
//   setuid UID                    -> "ok" or "err"

#include "../IpcTestWindow.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileMapping.h"
#include "platform/win/GlobalAtoms.h"
#include "platform/win/Handles.h"
#include "platform/win/RegisteredMessages.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void Answer(const std::string& s) {
    std::cout << s << '\n' << std::flush;
}

std::string Hex(std::uint64_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

HWND ParseHandle(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(s, nullptr, 16)));
}

void SplitTab(const std::string& arg, std::string& a, std::string& b) {
    auto tab = arg.find('\t');
    a = arg.substr(0, tab);
    b = tab == std::string::npos ? "" : arg.substr(tab + 1);
}

struct Copy {
    std::uintptr_t dwData;
    DWORD cbData;
    const void* lpData;
};

std::string SendResult(bool ok, LRESULT r) {
    return ok ? "ok " + std::to_string(r) : "err " + std::to_string(GetLastError());
}

} // namespace

int main() {
    // Never destroyed: handler threads of the listener may still use it while the process exits.
    auto& window = *new ipctest::TestWindowThread;
    win::ipc::SetLocalDelivery(&window);
    const auto pid = std::uint32_t(::getpid());
    HANDLE mapping = nullptr;
    char* view = nullptr;
    auto mapView = [&] {
        view = mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd;
        std::getline(in >> std::ws, arg);
        UnicodeString warg = U16(arg);
        if (cmd == "register") {
            Answer(std::to_string(win::ipc::RegisterSharedWindowMessage(warg)));
        } else if (cmd == "addatom") {
            Answer(std::to_string(GlobalAddAtomW(warg.c_str())));
        } else if (cmd == "findatom") {
            Answer(std::to_string(GlobalFindAtomW(warg.c_str())));
        } else if (cmd == "delatom") {
            Answer(std::to_string(GlobalDeleteAtomW(ATOM(std::stoul(arg)))));
        } else if (cmd == "atomname") {
            WideChar buf[256];
            UINT n = GlobalGetAtomNameW(ATOM(std::stoul(arg)), buf, 256);
            Answer(n ? U8(UnicodeStringView(buf, n)) : "<none>");
        } else if (cmd == "publish") {
            std::istringstream a(arg);
            std::uint32_t n = 0;
            a >> n;
            std::string rest, cls, title;
            std::getline(a >> std::ws, rest);
            SplitTab(rest, cls, title);
            HWND h = ipctest::MakeHandle(pid, n);
            bool ok = win::ipc::PublishWindow(h, U16(cls), U16(title), pid + 1);
            Answer(ok ? Hex(ipctest::HandleValue(h)) : "err " + std::to_string(GetLastError()));
        } else if (cmd == "retitle") {
            std::istringstream a(arg);
            std::uint32_t n = 0;
            a >> n;
            std::string title;
            std::getline(a >> std::ws, title);
            Answer(win::ipc::UpdatePublishedTitle(ipctest::MakeHandle(pid, n), U16(title)) ? "ok" : "err");
        } else if (cmd == "unpublish") {
            win::ipc::UnpublishWindow(ipctest::MakeHandle(pid, std::uint32_t(std::stoul(arg))));
            Answer("ok");
        } else if (cmd == "expectuid") {
            win::ipc::SetExpectedPeerUid(uid_t(std::stoul(arg)));
            Answer("ok");
        } else if (cmd == "stall") {
            window.Stall();
            Answer("ok");
        } else if (cmd == "unstall") {
            window.Unstall();
            Answer("ok");
        } else if (cmd == "last") {
            auto r = window.Last();
            Answer(std::to_string(r.dwData) + " " + std::to_string(r.cbData) + " " + (r.hasData ? "1" : "0") +
                   " " + U8(r.text));
        } else if (cmd == "posted") {
            auto r = window.Last();
            Answer(std::to_string(r.posted) + " " + std::to_string(r.lastPosted) + " " +
                   std::to_string(r.lastPostedParam));
        } else if (cmd == "send") {
            std::istringstream a(arg);
            std::string h;
            UINT msg = 0;
            WPARAM w = 0;
            LPARAM l = 0;
            DWORD timeout = 0;
            a >> h >> msg >> w >> l >> timeout;
            LRESULT r = 0;
            bool ok = win::ipc::SendRemote(ParseHandle(h), msg, w, l, timeout, &r);
            Answer(SendResult(ok, r));
        } else if (cmd == "copydata") {
            std::istringstream a(arg);
            std::string h, text;
            std::uint64_t id = 0;
            a >> h >> id;
            std::getline(a >> std::ws, text);
            UnicodeString t = U16(text);
            Copy c{std::uintptr_t(id), DWORD(t.size() * 2), t.data()};
            LRESULT r = 0;
            bool ok =
                win::ipc::SendRemote(ParseHandle(h), win::ipc::kCopyDataMessage, 0, LPARAM(&c), INFINITE, &r);
            Answer(SendResult(ok, r));
        } else if (cmd == "post") {
            std::istringstream a(arg);
            std::string h;
            UINT msg = 0;
            WPARAM w = 0;
            LPARAM l = 0;
            a >> h >> msg >> w >> l;
            Answer(win::ipc::PostRemote(ParseHandle(h), msg, w, l) ? "ok"
                                                                   : "err " + std::to_string(GetLastError()));
        } else if (cmd == "find") {
            std::string cls, title;
            SplitTab(arg, cls, title);
            UnicodeString wc = U16(cls), wt = U16(title);
            auto found = win::ipc::FindPublishedWindows(cls == "-" ? nullptr : wc.c_str(),
                                                        title == "-" ? nullptr : wt.c_str());
            std::string out;
            for (auto& w : found)
                out += (out.empty() ? "" : " ") + Hex(w.hwnd);
            Answer(out.empty() ? "none" : out);
        } else if (cmd == "mapcreate") {
            std::istringstream a(arg);
            std::string name;
            DWORD size = 0;
            a >> name >> size;
            mapping =
                CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, U16(name).c_str());
            DWORD err = GetLastError();
            mapView();
            Answer(mapping ? "ok " + std::to_string(err) : "err " + std::to_string(err));
        } else if (cmd == "mapopen") {
            mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, 0, U16(arg).c_str());
            DWORD err = GetLastError();
            mapView();
            Answer(mapping ? "ok" : "err " + std::to_string(err));
        } else if (cmd == "mapwrite") {
            std::istringstream a(arg);
            std::size_t at = 0;
            std::string text;
            a >> at;
            std::getline(a >> std::ws, text);
            if (view) std::memcpy(view + at, text.data(), text.size());
            Answer(view ? "ok" : "err");
        } else if (cmd == "mapread") {
            std::istringstream a(arg);
            std::size_t at = 0, n = 0;
            a >> at >> n;
            std::string out = view ? std::string(view + at, n) : "err";
            for (char& c : out)
                if (c == 0) c = '.';
            Answer(out);
        } else if (cmd == "mapclose") {
            if (view) UnmapViewOfFile(view);
            if (mapping) CloseHandle(mapping);
            view = nullptr;
            mapping = nullptr;
            Answer("ok");
        } else if (cmd == "setuid") {
            Answer(::setgid(gid_t(std::stoul(arg))) == 0 && ::setuid(uid_t(std::stoul(arg))) == 0 ? "ok"
                                                                                                  : "err");
        } else if (cmd == "ping") {
            Answer("pong");
        } else {
            Answer("?");
        }
    }
    return 0;
}
