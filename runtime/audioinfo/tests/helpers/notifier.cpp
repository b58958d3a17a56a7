// A process of the system for the file change notices tests. Prints its channel window in hex,
// then reads commands from stdin on a second thread while the main thread runs the message loop:
//
//   lock NAME / unlock NAME   -> sends the notice, "ok" when it returned
//   rename OLD|NEW            -> sends a rename notice
//   raw ID TEXT               -> a channel text under a registered name ID ("\n" for line breaks)
//   received                  -> what the listener got, entries joined by '|' ("none")
//   quit                      -> ends the loop
//
// Listener entries: "L:name", "U:name", "R:old>new".

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

void Answer(const std::string& s) {
    std::cout << s << '\n' << std::flush;
}

class Listener : public TNoRefCountObject, public INUQFileChangeNotification {
    ZOLV_CLASS(Listener, TNoRefCountObject)
    ZOLV_INTERFACES(TNoRefCountObject, INUQFileChangeNotification)
public:
    void FileLocked(const UnicodeString& f) override { Log("L:" + U8(f)); }
    void FileRenamed(const UnicodeString& a, const UnicodeString& b) override {
        Log("R:" + U8(a) + ">" + U8(b));
    }
    void FileUnlocked(const UnicodeString& f) override { Log("U:" + U8(f)); }
    void Log(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        log += (log.empty() ? "" : "|") + s;
    }
    std::mutex lock;
    std::string log;
};

} // namespace

ZOLV_CLASS_IMPL(Listener)

int main() {
    Listener listener;
    TNUQFileChangeNotifier* notifier = FileChangeNotifier();
    notifier->Listeners.Add(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(&listener)));
    char hex[20];
    std::snprintf(hex, sizeof hex, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(GlobalData()->Handle())));
    Answer(hex);
    std::thread commands([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string cmd, arg;
            in >> cmd;
            std::getline(in >> std::ws, arg);
            if (cmd == "lock") {
                notifier->Lock(U16(arg));
                Answer("ok");
            } else if (cmd == "unlock") {
                notifier->Unlock(U16(arg));
                Answer("ok");
            } else if (cmd == "rename") {
                const auto bar = arg.find('|');
                notifier->Renamed(U16(arg.substr(0, bar)),
                                  U16(bar == std::string::npos ? "" : arg.substr(bar + 1)));
                Answer("ok");
            } else if (cmd == "raw") {
                const auto sp = arg.find(' ');
                std::string text = sp == std::string::npos ? "" : arg.substr(sp + 1);
                for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n"))
                    text.replace(at, 2, "\n");
                GlobalData()->Send(TVUXGlobalData::RegisterID(U16(arg.substr(0, sp))), U16(text));
                Answer("ok");
            } else if (cmd == "received") {
                std::lock_guard<std::mutex> g(listener.lock);
                Answer(listener.log.empty() ? "none" : listener.log);
            } else if (cmd == "quit") {
                break;
            } else {
                Answer("?");
            }
        }
        PostThreadMessageW(MainThreadID, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    commands.join();
    notifier->Listeners.Remove(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(&listener)));
    return 0;
}
