// The cross-process windows through the windowing core's own functions: real windows, real
// message loops, two processes.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/IpcTableFile.h"
#include "platform/win/IpcWindowKeys.h"
#include "platform/win/IpcWindows.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"

#include "IpcChild.h"
#include "IpcTestWindow.h"

#include <atomic>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using ipctest::Child;

namespace {

std::u16string Text(const WideChar* buf, int n) {
    return std::u16string(buf, std::size_t(n > 0 ? n : 0));
}

// A published window of this process on a thread with a message loop.
class OwnWindow {
public:
    OwnWindow(const char16_t* cls, const char16_t* title) {
        std::promise<HWND> made;
        auto f = made.get_future();
        thread_ = std::thread([&, cls, title] {
            WNDCLASSW wc;
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = cls;
            RegisterClassW(&wc);
            HWND h = CreateWindowExW(0, cls, title, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            win::PublishWindow(h);
            made.set_value(h);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        hwnd = f.get();
    }
    ~OwnWindow() {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        thread_.join();
    }
    static LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == ipctest::kAddMsg) return LRESULT(w) + l;
        if (msg == ipctest::kPostedMsg) {
            std::lock_guard<std::mutex> g(lock);
            postedParam = l;
            return 0;
        }
        if (msg == WM_COPYDATA) {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
            std::lock_guard<std::mutex> g(lock);
            received.assign(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2);
            return 99;
        }
        if (msg == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(h, msg, w, l);
    }
    HWND hwnd = nullptr;
    static std::u16string Received() {
        std::lock_guard<std::mutex> g(lock);
        return received;
    }
    // Written on the window's thread; the send that wrote it came from another process, so the
    // order is not one the thread checker can see.
    static LPARAM PostedParam() {
        std::lock_guard<std::mutex> g(lock);
        return postedParam;
    }
    static inline std::mutex lock;
    static inline std::u16string received;
    static inline LPARAM postedParam = 0;

private:
    std::thread thread_;
};

std::string KeyHex(DWORD key) {
    std::ostringstream o;
    o << std::hex << key;
    return o.str();
}

} // namespace

TEST(IpcRealWindows, SingleInstanceHandOverAndLookupsThroughTheCore) {
    Child player("ipc_app", {"TZOLV2Player", "ZOLV3"});
    HWND remote = ipctest::HandleFromHex(player.Read());
    ASSERT_EQ(win::WindowProcessId(remote), DWORD(player.Pid()));

    EXPECT_EQ(FindWindowW(u"TZOLV2Player", u"ZOLV3"), remote);
    EXPECT_EQ(FindWindowW(u"tzolv2player", nullptr), remote);
    EXPECT_EQ(FindWindowW(nullptr, u"ZOLV3"), remote);
    EXPECT_EQ(FindWindowW(u"TZOLV2Player", u"Other"), nullptr);
    EXPECT_TRUE(IsWindow(remote));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
    EXPECT_EQ(pid, DWORD(player.Pid()));
    WideChar buf[64];
    EXPECT_EQ(Text(buf, GetClassNameW(remote, buf, 64)), u"TZOLV2Player");
    EXPECT_EQ(Text(buf, GetWindowTextW(remote, buf, 64)), u"ZOLV3");

    // The hand-over: the command line as UTF-16 in WM_COPYDATA 753, 1000 characters of it.
    std::u16string params;
    while (params.size() < 1000)
        params += u"/ADD_PLAY \u00e9t\u00e9.mp3\r\n";
    params.resize(1000);
    COPYDATASTRUCT cds;
    cds.dwData = 753;
    cds.cbData = DWORD(params.size() * 2);
    cds.lpData = params.data();
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1000);
    EXPECT_EQ(GetLastError(), 0u);
    std::string shown;
    for (char c : U8(params))
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    EXPECT_EQ(player.Ask("last"), "753 " + shown);
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 30000,
                                  &result),
              0);
    EXPECT_EQ(result, 1000u);

    // A retitle follows; the window's end removes it.
    EXPECT_EQ(player.Ask("settitle Renamed"), "ok");
    EXPECT_EQ(FindWindowW(u"TZOLV2Player", u"Renamed"), remote);
    EXPECT_EQ(FindWindowW(u"TZOLV2Player", u"ZOLV3"), nullptr);
    player.Send("quit");
    EXPECT_EQ(player.Finish(), 0);
    EXPECT_EQ(FindWindowW(u"TZOLV2Player", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(remote));
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(IpcRealWindows, PeersFindEachOtherAndSayHello) {
    OwnWindow own(u"TVUXGlobalData", u"");
    Child peer("ipc_app", {"TVUXGlobalData", ""});
    HWND remote = ipctest::HandleFromHex(peer.Read());

    // EnumWindows by class sees both, from either side.
    std::string theirs = peer.Ask("enum TVUXGlobalData");
    EXPECT_NE(theirs.find(ipctest::HandleHex(own.hwnd)), std::string::npos);
    EXPECT_NE(theirs.find(ipctest::HandleHex(remote)), std::string::npos);
    std::vector<HWND> ours;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            WideChar buf[64];
            if (Text(buf, GetClassNameW(h, buf, 64)) == u"TVUXGlobalData")
                reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return 1;
        },
        reinterpret_cast<LPARAM>(&ours));
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0], own.hwnd); // ours first, then the other processes'
    EXPECT_EQ(ours[1], remote);
    // The walk of FindWindowExW gives the same.
    HWND first = FindWindowExW(nullptr, nullptr, u"TVUXGlobalData", nullptr);
    EXPECT_EQ(first, own.hwnd);
    EXPECT_EQ(FindWindowExW(nullptr, first, u"TVUXGlobalData", nullptr), remote);
    EXPECT_EQ(FindWindowExW(nullptr, remote, u"TVUXGlobalData", nullptr), nullptr);

    // The hello: a registered message posted with our window in lParam.
    UINT hello = RegisterWindowMessageW(u"TVUXGlobalData:Hello");
    ASSERT_TRUE(PostMessageW(remote, hello, 0, LPARAM(reinterpret_cast<std::uintptr_t>(own.hwnd))));
    EXPECT_EQ(peer.Ask("hello"), ipctest::HandleHex(own.hwnd));

    // And their text to our window, run on our window's thread.
    EXPECT_EQ(peer.Ask("copydata " + ipctest::HandleHex(own.hwnd) + " changed file.mp3"), "99");
    EXPECT_EQ(OwnWindow::Received(), u"changed file.mp3");
    peer.Send("quit");
    EXPECT_EQ(peer.Finish(), 0);
}

// A window of the test thread itself, which runs no message loop: what reaches it is served only
// while the thread waits in a send.
TEST(IpcRealWindows, ASenderServesItsOwnWindowWhileWaitingForAnotherProcess) {
    static std::u16string echoed;
    WNDCLASSW wc;
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg != WM_COPYDATA) return DefWindowProcW(h, msg, w, l);
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        echoed.assign(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2);
        return 7;
    };
    wc.lpszClassName = u"ZolvEchoTarget";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND own =
        CreateWindowExW(0, u"ZolvEchoTarget", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(own && win::PublishWindow(own));

    Child peer("ipc_app", {"ZolvEcho", ""});
    HWND remote = ipctest::HandleFromHex(peer.Read());
    std::u16string text = u"ping";
    COPYDATASTRUCT cds;
    cds.dwData = 754;
    cds.cbData = DWORD(text.size() * 2);
    cds.lpData = text.data();
    // The peer sends back to us before it answers; we must serve that while we wait.
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(remote, WM_COPYDATA, WPARAM(own), reinterpret_cast<LPARAM>(&cds),
                                  SMTO_NORMAL, 20000, &result),
              0);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(echoed, u"echo:ping");

    // With SMTO_BLOCK nothing is served: the peer's send back waits until ours gives up.
    echoed.clear();
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(remote, WM_COPYDATA, WPARAM(own), reinterpret_cast<LPARAM>(&cds),
                                  SMTO_BLOCK, 300, &result),
              0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(echoed, u"");
    // Served once we look at our queue; the peer is free again.
    MSG m;
    while (echoed.empty() && MsgWaitForMultipleObjects(0, nullptr, 0, 20000, QS_SENDMESSAGE) == WAIT_OBJECT_0)
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(echoed, u"echo:ping");
    peer.Send("quit");
    EXPECT_EQ(peer.Finish(), 0);
    DestroyWindow(own);
}

// Another process's numbers are not addresses here: messages whose parameters point at buffers
// (WM_GETTEXT, the edit messages …) are refused, others still arrive.
TEST(IpcRealWindows, MessagesCarryingAddressesAreRefusedFromOtherProcesses) {
    OwnWindow own(u"ZolvAddressTarget", u"title");
    Child peer("ipc_peer");
    for (UINT msg :
         {0x000Du /*WM_GETTEXT*/, 0x000Cu /*WM_SETTEXT*/, 0x00B0u /*EM_GETSEL*/, 0x00C4u /*EM_GETLINE*/})
        EXPECT_EQ(
            peer.Ask("send " + ipctest::HandleHex(own.hwnd) + " " + std::to_string(msg) + " 100 4096 20000"),
            "err 5")
            << msg;
    EXPECT_EQ(peer.Ask("send " + ipctest::HandleHex(own.hwnd) + " 14 0 0 20000"), "ok 5")
        << "WM_GETTEXTLENGTH carries none";
    peer.Send("quit");
    EXPECT_EQ(peer.Finish(), 0);
}

TEST(IpcRealWindows, AKeyReachesTheWindowFromAnotherProcessUntilTheWindowIsGone) {
    auto own = std::make_unique<OwnWindow>(u"ZolvKeyed", u"keyed");
    const DWORD key = win::WindowKey(own->hwnd);
    ASSERT_GE(key, 0x10000u);
    ASSERT_LE(key, 0x7FFFFFFFu);
    EXPECT_EQ(win::WindowKey(own->hwnd), key); // one key a window
    EXPECT_EQ(win::WindowFromKey(key), own->hwnd);
    // In this process the key stands for the window in any call.
    const HWND asHandle = reinterpret_cast<HWND>(std::uintptr_t(key));
    WideChar title[16];
    EXPECT_EQ(Text(title, GetWindowTextW(asHandle, title, 16)), u"keyed");
    EXPECT_EQ(SendMessageW(asHandle, ipctest::kAddMsg, 2, 3), 5);

    Child peer("ipc_app", {"ZolvKeyPeer", ""});
    ASSERT_NE(peer.Read(), "<timeout>");
    EXPECT_EQ(peer.Ask("iswindow " + KeyHex(key)), "1");
    EXPECT_EQ(peer.Ask("sendkey " + KeyHex(key) + " " + std::to_string(ipctest::kAddMsg) + " 40 2"), "ok 42");
    EXPECT_EQ(peer.Ask("postkey " + KeyHex(key) + " " + std::to_string(ipctest::kPostedMsg) + " 0 77"), "ok");
    for (int i = 0; i < 3000 && OwnWindow::PostedParam() != 77; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OwnWindow::PostedParam(), 77);
    // The other process's key of its window comes to this one the same way.
    const std::string peerKey = peer.Ask("key");
    const HWND peerWindow = win::WindowFromKey(DWORD(std::stoul(peerKey, nullptr, 16)));
    ASSERT_NE(peerWindow, nullptr);
    EXPECT_EQ(win::WindowProcessId(peerWindow), DWORD(peer.Pid()));
    EXPECT_EQ(win::WindowKey(peerWindow), DWORD(std::stoul(peerKey, nullptr, 16)));

    own.reset();
    EXPECT_EQ(peer.Ask("sendkey " + KeyHex(key) + " " + std::to_string(ipctest::kAddMsg) + " 1 1"),
              "err " + std::to_string(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(peer.Ask("iswindow " + KeyHex(key)), "0");
    EXPECT_EQ(win::WindowFromKey(key), nullptr);
    peer.Send("quit");
    EXPECT_EQ(peer.Finish(), 0);
}

TEST(IpcRealWindows, KeysOfAThousandWindowsInThreeProcessesAreUniqueAndInRange) {
    std::vector<std::unique_ptr<Child>> peers;
    for (const char* cls : {"ZolvKeysA", "ZolvKeysB", "ZolvKeysC"}) {
        peers.push_back(std::make_unique<Child>("ipc_app", std::vector<std::string>{cls, ""}));
        ASSERT_NE(peers.back()->Read(), "<timeout>");
    }
    // Asked for at the same time, so that the processes race for the table.
    for (auto& p : peers)
        p->Send("windows 334");
    std::set<DWORD> keys;
    std::size_t count = 0;
    for (auto& p : peers) {
        std::istringstream in(p->Read(60000));
        std::string k;
        while (in >> k) {
            DWORD v = DWORD(std::stoul(k, nullptr, 16));
            EXPECT_GE(v, 0x10000u);
            EXPECT_LE(v, 0x7FFFFFFFu);
            keys.insert(v);
            ++count;
        }
    }
    EXPECT_EQ(count, 3u * 334);
    EXPECT_EQ(keys.size(), count);
    for (auto& p : peers) {
        p->Send("quit");
        EXPECT_EQ(p->Finish(), 0);
    }
}

TEST(IpcRealWindows, AKeyWhoseProcessEndedOrWhosePidWasReusedNamesNoWindow) {
    Child peer("ipc_app", {"ZolvKeyGone", ""});
    ASSERT_NE(peer.Read(), "<timeout>");
    const auto pid = std::uint32_t(peer.Pid());
    const DWORD key = DWORD(std::stoul(peer.Ask("key"), nullptr, 16));
    ASSERT_NE(win::WindowFromKey(key), nullptr);

    // The same pid with another start time is another process: the table entry is a lie.
    const std::string table = win::ipc::RuntimeDir() + "windowkeys";
    std::string bytes;
    ASSERT_TRUE(win::ipc::ReadSmallFile(table, 1 << 20, bytes));
    auto t = win::ipc::ParseWindowKeyTable(bytes);
    const std::uint32_t forged = t.next++;
    win::ipc::WindowKeyEntry e;
    e.key = forged;
    e.hwnd = std::uint64_t(pid) << 32 | 0x7777;
    e.owner = {pid, win::ipc::ProcessStartTime(pid) + 1};
    t.entries.push_back(e);
    ASSERT_TRUE(win::ipc::ReplaceFileAtomically(table, win::ipc::WriteWindowKeyTable(t)));
    EXPECT_EQ(win::WindowFromKey(forged), nullptr);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(std::uintptr_t(forged))));

    peer.Kill();
    EXPECT_EQ(win::WindowFromKey(key), nullptr);
    // Whoever met the dead entries dropped them; their keys are not given again.
    ASSERT_TRUE(win::ipc::ReadSmallFile(table, 1 << 20, bytes));
    t = win::ipc::ParseWindowKeyTable(bytes);
    for (const auto& entry : t.entries)
        EXPECT_NE(entry.owner.pid, pid);
    EXPECT_GT(t.next, forged);
}
