// A peer of the inter-process channel for the mesh tests. Prints its channel window in hex, then
// reads commands from stdin on a second thread while the main thread runs the message loop:
//
//   send ID TEXT      -> Send from the command thread, "ok" when it returned
//   sendmain ID TEXT  -> the same, run in the main thread
//   received          -> what the listener got, "ID:TEXT" entries joined by '|' ("none");
//                        texts over 4096 characters as "ID:#<length>:<hash>"
//   peers             -> the peer windows in hex, blank-separated ("none")
//   timeout MS        -> the per-peer time-out of broadcasts
//   quit              -> ends the loop
//
// A text received with identifier 1001 is broadcast back at once as 1002 "echo:" + text, from
// inside the listener (so the first sender is still waiting for us).

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.Threading.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Hex(HWND h) {
    char b[20];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return b;
}
void Answer(const std::string& s) {
    std::cout << s << '\n' << std::flush;
}

class Listener : public TNoRefCountObject, public IVUXGlobalDataClient {
    ZOLV_CLASS(Listener, TNoRefCountObject)
    ZOLV_INTERFACES(TNoRefCountObject, IVUXGlobalDataClient)
public:
    void Receive(Cardinal id, const UnicodeString& text) override {
        {
            std::lock_guard<std::mutex> g(lock);
            if (!log.empty()) log += "|";
            if (text.size() > 4096) {
                std::uint64_t h = 1469598103934665603ull;
                for (char16_t c : text)
                    h = (h ^ c) * 1099511628211ull;
                log += std::to_string(id) + ":#" + std::to_string(text.size()) + ":" + std::to_string(h);
            } else {
                log += std::to_string(id) + ":" + U8(text);
            }
        }
        if (id == 1001) GlobalData()->Send(1002, u"echo:" + text);
    }
    std::mutex lock;
    std::string log;
};

constexpr UINT kAskPeers = WM_APP + 1;
std::mutex peersLock;
std::condition_variable peersReady;
std::string peersAnswer;

} // namespace

ZOLV_CLASS_IMPL(Listener)

int main() {
    Listener listener;
    TVUXGlobalData* data = GlobalData();
    data->ListenerRegister(&listener);
    Answer(Hex(data->Handle()));
    std::thread commands([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string cmd, arg;
            in >> cmd;
            std::getline(in >> std::ws, arg);
            if (cmd == "send" || cmd == "sendmain") {
                std::istringstream a(arg);
                Cardinal id = 0;
                a >> id;
                std::string text;
                std::getline(a >> std::ws, text);
                UnicodeString t = U16(text);
                if (cmd == "send")
                    data->Send(id, t);
                else
                    RunInMainThread([&](void*) { data->Send(id, t); }, nullptr);
                Answer("ok");
            } else if (cmd == "received") {
                std::lock_guard<std::mutex> g(listener.lock);
                Answer(listener.log.empty() ? "none" : listener.log);
            } else if (cmd == "peers") {
                // Asked through the main thread's posted queue, so every hello posted before
                // has been handled.
                std::unique_lock<std::mutex> g(peersLock);
                peersAnswer.clear();
                PostThreadMessageW(MainThreadID, kAskPeers, 0, 0);
                peersReady.wait(g, [] { return !peersAnswer.empty(); });
                Answer(peersAnswer);
            } else if (cmd == "timeout") {
                data->SetPeerTimeout(DWORD(std::stoul(arg)));
                Answer("ok");
            } else if (cmd == "quit") {
                break;
            } else {
                Answer("?");
            }
        }
        PostThreadMessageW(MainThreadID, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kAskPeers && !msg.hwnd) {
            std::string out;
            for (HWND h : data->Peers())
                out += (out.empty() ? "" : " ") + Hex(h);
            std::lock_guard<std::mutex> g(peersLock);
            peersAnswer = out.empty() ? "none" : out;
            peersReady.notify_all();
            continue;
        }
        DispatchMessageW(&msg);
    }
    commands.join();
    data->ListenerUnregister(&listener);
    return 0;
}
