/*
 * Tests publishing, finding and messaging windows between real processes below the windowing core.
 * Helper processes publish windows on text commands, and this process sends to them, or publishes
 * windows of its own for them to send back to. A published window has an .info entry and a .sock
 * socket in a shared directory; lookups read the entries, and sends go through the socket to the
 * window thread of the owner. The fixture must register its window thread before a helper can
 * reach a window of this process. Later tests damage that path: killed, hung and stopped peers, a
 * foreign user, oversized data, raw bad frames and stale entries.
 */
#include "platform/win/IpcWindows.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/IpcRouter.h"
#include "platform/win/IpcSocket.h"
#include "platform/win/IpcWindowKeys.h"

#include "IpcChild.h"
#include "IpcTestWindow.h"

#include "testing/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ipctest::Child;

namespace {

// The data of a WM_COPYDATA send. Its address goes to SendRemote as a plain LPARAM, so the order
// and types of the fields must match what is read there.
struct Copy {
    std::uintptr_t dwData;
    DWORD cbData;
    const void* lpData;
};

// Turns the number in an entry into the text the helpers print, so that handles from both sides
// compare as strings.
std::string EntryHex(std::uint64_t h) {
    return ipctest::HandleHex(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)));
}

// Uses lstat so that a symbolic link counts as itself, even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A text of n characters with ASCII, Latin, CJK and a character outside the basic plane.
std::u16string MixedText(std::size_t n) {
    // These are 10 UTF-16 units, the last character taking two. For n = 1000 the loop appends
    // exactly 100 copies, and the text ends in a complete pair.
    const std::u16string pieces = u"aZ9 éß中文\U0001F3B5";
    std::u16string t;
    while (t.size() < n)
        t += pieces;
    // n counts UTF-16 units and must be at least 1, as back() needs a non-empty string. With n = 9
    // the cut splits the pair, and the high half left over becomes an x.
    t.resize(n);
    if (t.back() >= 0xD800 && t.back() <= 0xDBFF) t.back() = u'x'; // no lone high surrogate at the end
    return t;
}

// This process as a peer: a window thread and published windows of our own.
class IpcWindows : public ::testing::Test {
protected:
    // From here on, messages from other processes to windows of this one run on the thread of
    // window_.
    void SetUp() override { win::ipc::SetLocalDelivery(&window_); }
    // Runs after the test body, when its Child objects are already destroyed. The windows go
    // first, while window_ still serves them, and only then does the delivery change back.
    void TearDown() override {
        for (HWND h : mine_)
            win::ipc::UnpublishWindow(h);
        win::ipc::SetExpectedPeerUid(::geteuid());
        win::ipc::SetLocalDelivery(win::ipc::WindowingDelivery());
    }
    // Publishes a window under a handle made of this pid and n, and notes it for TearDown. Each
    // window of a test needs its own n, or two of them would share a handle.
    HWND PublishOwn(std::uint32_t n, const char16_t* cls, const char16_t* title) {
        HWND h = ipctest::MakeHandle(std::uint32_t(::getpid()), n);
        EXPECT_TRUE(win::ipc::PublishWindow(h, cls, title, 77));
        mine_.push_back(h);
        return h;
    }
    // One thread serves all tests of the fixture, so what it recorded, including the count of
    // posted messages, carries over from one test to the next.
    static ipctest::TestWindowThread window_;
    std::vector<HWND> mine_;
};
ipctest::TestWindowThread IpcWindows::window_;

} // namespace

TEST_F(IpcWindows, CopyDataCarriesTextAndResultBetweenProcesses) {
    Child peer("ipc_peer");
    std::string hex = peer.Ask("publish 1 TVUXGlobalData\t");
    // A handle comes as hexadecimal digits, so it can never begin with "err", which marks a
    // failure.
    ASSERT_NE(hex.substr(0, 3), "err");
    HWND remote = ipctest::HandleFromHex(hex);

    std::u16string text = MixedText(1000);
    Copy c{753, DWORD(text.size() * 2), text.data()};
    LRESULT r = 0;
    ASSERT_TRUE(win::ipc::SendRemote(remote, win::ipc::kCopyDataMessage, 0, LPARAM(&c), INFINITE, &r))
        << GetLastError();
    // The receiving window answers the number of UTF-16 units plus 7, here 1000 + 7.
    EXPECT_EQ(r, 1007);
    // The answer lists the identifier, the byte count (1000 units of 2 bytes), whether there was
    // data, and the text.
    EXPECT_EQ(peer.Ask("last"), "753 2000 1 " + U8(text));

    // The file form: no data pointer, only a byte count that names the file.
    Copy file{753, 255, nullptr};
    ASSERT_TRUE(win::ipc::SendRemote(remote, win::ipc::kCopyDataMessage, 0, LPARAM(&file), 5000, &r));
    // The count of 255 arrives unchanged although no bytes travel with it; the 0 says that there
    // was no data.
    EXPECT_EQ(peer.Ask("last"), "753 255 0 ");

    // And the other way round, to a window of this process.
    HWND own = PublishOwn(1, u"TZOLV2Player", u"ZOLV3");
    // The blank at the end belongs to the text: 9 units plus 7 give 16.
    EXPECT_EQ(peer.Ask("copydata " + ipctest::HandleHex(own) + " 753 /RESTORE "), "ok 16");
    EXPECT_EQ(window_.Last().text, u"/RESTORE ");
    EXPECT_EQ(window_.Last().dwData, 753u);
    EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(IpcWindows, IntegersTravelAndPostsAreQueued) {
    Child peer("ipc_peer");
    HWND remote = ipctest::HandleFromHex(peer.Ask("publish 2 Cls\tTitle"));
    LRESULT r = 0;
    // A negative lParam must keep its sign on the way: 40 + -2 = 38.
    ASSERT_TRUE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 40, -2, 5000, &r));
    EXPECT_EQ(r, 38);
    // The hello of peers: a posted message with our window in lParam.
    HWND own = PublishOwn(2, u"TVUXGlobalData", u"");
    ASSERT_TRUE(win::ipc::PostRemote(remote, ipctest::kPostedMsg, 0, LPARAM(ipctest::HandleValue(own))));
    std::string posted;
    // PostRemote does not wait for the message to run, so ask again while the count at the start
    // of the answer is still 0. The limit of 1000 questions keeps a lost message from looping for
    // ever.
    for (int i = 0; i < 1000 && (posted = peer.Ask("posted")).rfind("0 ", 0) == 0; ++i) {
    }
    EXPECT_EQ(posted, "1 " + std::to_string(ipctest::kPostedMsg) + " " +
                          std::to_string(LPARAM(ipctest::HandleValue(own))));
    // Their post to us lands in our queue.
    EXPECT_EQ(
        peer.Ask("post " + ipctest::HandleHex(own) + " " + std::to_string(ipctest::kPostedMsg) + " 0 5"),
        "ok");
    // A post is answered once it is queued, so wait for the window thread to run it before looking
    // at what it recorded.
    EXPECT_TRUE(window_.WaitPosted(1));
    EXPECT_EQ(window_.Last().lastPostedParam, 5);
    // WM_COPYDATA cannot be posted: its data would not outlive the call.
    Copy c{1, 0, nullptr};
    EXPECT_FALSE(win::ipc::PostRemote(remote, win::ipc::kCopyDataMessage, 0, LPARAM(&c)));
    EXPECT_EQ(GetLastError(), win::ipc::kErrorMessageSyncOnly);
}

TEST_F(IpcWindows, FindByClassAndTitleAcrossProcesses) {
    Child a("ipc_peer"), b("ipc_peer");
    std::string player = a.Ask("publish 1 TZOLV2Player\tZOLV3");
    std::string other = b.Ask("publish 1 TZOLV2Player\tSomething else");
    std::string dataB = b.Ask("publish 2 TVUXGlobalData\t");
    HWND ours = PublishOwn(3, u"TVUXGlobalData", u"");

    // Null for the class or the title matches any. The handles are sorted because the order in
    // which entries are found is not part of the test.
    auto handles = [](const WideChar* cls, const WideChar* title) {
        std::vector<std::string> out;
        for (auto& w : win::ipc::FindPublishedWindows(cls, title))
            out.push_back(EntryHex(w.hwnd));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(handles(u"tzolv2player", u"zolv3"), std::vector<std::string>{player});
    EXPECT_EQ(handles(u"TZOLV2Player", nullptr), sorted({player, other}));
    EXPECT_EQ(handles(nullptr, u"ZOLV3"), std::vector<std::string>{player});
    // One window belongs to a helper and one to this process: a lookup covers both.
    EXPECT_EQ(handles(u"TVUXGlobalData", nullptr), sorted({dataB, ipctest::HandleHex(ours)}));
    EXPECT_TRUE(handles(u"NoSuchClass", nullptr).empty());
    // The other process sees ours as well.
    std::string seen = a.Ask("find TVUXGlobalData\t-");
    EXPECT_NE(seen.find(ipctest::HandleHex(ours)), std::string::npos);
    EXPECT_NE(seen.find(dataB), std::string::npos);

    EXPECT_EQ(a.Ask("retitle 1 Renamed"), "ok");
    EXPECT_TRUE(handles(u"TZOLV2Player", u"ZOLV3").empty());
    // A new title leaves the handle as it was; only the entry changes.
    EXPECT_EQ(handles(u"TZOLV2Player", u"renamed"), std::vector<std::string>{player});
    EXPECT_EQ(b.Ask("unpublish 2"), "ok");
    EXPECT_EQ(handles(u"TVUXGlobalData", nullptr), std::vector<std::string>{ipctest::HandleHex(ours)});

    // Owner and thread of a window of another process.
    DWORD pid = 0;
    // The helper's windows report its pid plus 1 as their thread, so a mix-up of the two numbers
    // would show.
    EXPECT_EQ(win::ipc::RemoteWindowThreadProcessId(ipctest::HandleFromHex(player), &pid),
              DWORD(a.Pid() + 1));
    EXPECT_EQ(pid, DWORD(a.Pid()));
    EXPECT_TRUE(win::ipc::IsRemoteWindow(ipctest::HandleFromHex(player)));
    // Process b still runs, but this window was unpublished above, and a handle without an entry
    // is no window.
    EXPECT_FALSE(win::ipc::IsRemoteWindow(ipctest::HandleFromHex(dataB)));
}

TEST_F(IpcWindows, DeadPeerGivesAnErrorAndItsEntryDisappears) {
    Child peer("ipc_peer");
    std::string hex = peer.Ask("publish 1 TZOLV2Player\tZOLV3");
    HWND remote = ipctest::HandleFromHex(hex);
    // The path of the entry without its ending; the .info and .sock files share it.
    std::string base = win::ipc::EntryBase(win::ipc::WindowsDir(), ipctest::HandleValue(remote));
    ASSERT_TRUE(Exists(base + ".sock"));
    peer.Kill();
    ASSERT_TRUE(Exists(base + ".info")); // a killed process leaves its entry behind

    // The lookup itself removes what the dead process left, so the files may be checked only after
    // it.
    EXPECT_TRUE(win::ipc::FindPublishedWindows(u"TZOLV2Player", u"ZOLV3").empty());
    EXPECT_FALSE(Exists(base + ".info"));
    EXPECT_FALSE(Exists(base + ".sock"));
    LRESULT r = 0;
    // Even with no time limit the send must return at once, as nobody is left to answer.
    EXPECT_FALSE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, INFINITE, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(win::ipc::IsRemoteWindow(remote));
}

TEST_F(IpcWindows, PeerKilledWhileHandlingASendFailsTheSendWithoutWaitingOut) {
    Child peer("ipc_peer");
    HWND remote = ipctest::HandleFromHex(peer.Ask("publish 1 Cls\t"));
    // Only the window thread is blocked; the helper still reads commands, but a send to its window
    // gets no answer.
    ASSERT_EQ(peer.Ask("stall"), "ok");
    std::atomic<bool> done{false};
    DWORD error = 0;
    std::thread sender([&] {
        LRESULT r = 0;
        bool ok = win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, 120000, &r);
        // The last error belongs to the thread that made the call, so it is fetched here and
        // handed over through the variable, which is read only after the join.
        error = ok ? 0 : GetLastError();
        done = true;
    });
    peer.Kill();
    sender.join();
    // Gone, not timed out: the send did not wait for its two minutes.
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(win::ipc::FindPublishedWindows(u"Cls", nullptr).empty());
}

TEST_F(IpcWindows, StuckPeerTimesOut) {
    Child peer("ipc_peer");
    HWND remote = ipctest::HandleFromHex(peer.Ask("publish 1 Cls\t"));
    ASSERT_EQ(peer.Ask("stall"), "ok");
    LRESULT r = 0;
    EXPECT_FALSE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, 200, &r));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    ASSERT_EQ(peer.Ask("unstall"), "ok");
    ASSERT_TRUE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, 30000, &r));
    // The answer is that of the new send, 1 + 2, so the one given up before has not disturbed the
    // exchange.
    EXPECT_EQ(r, 3);

    // A process that does not run at all (stopped) times out as well, and stays listed.
    ::kill(peer.Pid(), SIGSTOP);
    // The system can still accept a connection for a stopped process, so the send gets as far as
    // waiting for an answer.
    EXPECT_FALSE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, 200, &r));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(win::ipc::FindPublishedWindows(u"Cls", nullptr).size(), 1u);
    ::kill(peer.Pid(), SIGCONT);
    // The helper had to be continued first: while stopped it could not notice that its stdin was
    // closed.
    EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(IpcWindows, PeersOfAnotherUserAreRefused) {
    Child peer("ipc_peer");
    HWND remote = ipctest::HandleFromHex(peer.Ask("publish 1 Cls\t"));
    // The test cannot change its own user, so the helper is told to expect the next uid, which
    // makes this process the stranger.
    ASSERT_EQ(peer.Ask("expectuid " + std::to_string(::geteuid() + 1)), "ok");
    LRESULT r = 0;
    EXPECT_FALSE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, 5000, &r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(peer.Ask("posted"), "0 0 0");
    ASSERT_EQ(peer.Ask("expectuid " + std::to_string(::geteuid())), "ok");
    // The same send goes through once the uid fits, so the refusal did not stop the helper from
    // serving.
    EXPECT_TRUE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 1, 2, 5000, &r));
}

TEST_F(IpcWindows, OversizedCopyDataIsRefusedBeforeSending) {
    Child peer("ipc_peer");
    HWND remote = ipctest::HandleFromHex(peer.Ask("publish 1 Cls\t"));
    // One byte over the limit; the same buffer serves for the send of exactly the limit below.
    std::string big(win::ipc::kMaxPayload + 1, 'x');
    Copy c{753, DWORD(big.size()), big.data()};
    LRESULT r = 0;
    EXPECT_FALSE(win::ipc::SendRemote(remote, win::ipc::kCopyDataMessage, 0, LPARAM(&c), 5000, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The cap itself still goes through.
    c.cbData = win::ipc::kMaxPayload;
    EXPECT_TRUE(win::ipc::SendRemote(remote, win::ipc::kCopyDataMessage, 0, LPARAM(&c), 300000, &r));
    // Two bytes make one unit of text, so the answer is half the byte count plus 7.
    EXPECT_EQ(r, LRESULT(win::ipc::kMaxPayload / 2 + 7));
}

TEST_F(IpcWindows, MalformedFramesFromARawClientAreRefusedWithoutHarm) {
    Child peer("ipc_peer");
    HWND remote = ipctest::HandleFromHex(peer.Ask("publish 1 Cls\t"));
    std::string sock = win::ipc::EntryBase(win::ipc::WindowsDir(), ipctest::HandleValue(remote)) + ".sock";
    // Sends raw bytes to the socket and returns the error number of the reply as text, or a word
    // in angle brackets when there is no usable reply. closeWrite ends only the sending direction,
    // so a reply could still be read.
    auto exchange = [&](const std::string& bytes, bool closeWrite) -> std::string {
        win::ipc::UniqueFd s;
        auto deadline = win::ipc::DeadlineIn(30000);
        if (win::ipc::ConnectTo(sock, deadline, s) != win::ipc::ConnectResult::Ok) return "<no connect>";
        win::ipc::WriteAll(s.Get(), bytes.data(), bytes.size(), deadline);
        if (closeWrite) ::shutdown(s.Get(), SHUT_WR);
        // A reply is a length of 4 bytes followed by a body of fixed size; only the body is
        // decoded.
        unsigned char buf[4 + win::ipc::kReplySize];
        if (!win::ipc::ReadExact(s.Get(), buf, sizeof buf, deadline)) return "<closed>";
        auto reply =
            win::ipc::DecodeReply(std::string_view(reinterpret_cast<char*>(buf) + 4, win::ipc::kReplySize));
        return reply ? std::to_string(reply->error) : "<bad reply>";
    };
    // The length in front of a frame, lowest byte first: 60 becomes 3C 00 00 00.
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    win::ipc::Request other;
    other.target = ipctest::HandleValue(remote) + 1; // another window than the socket's
    other.msg = ipctest::kAddMsg;
    win::ipc::Request good = other;
    good.target = ipctest::HandleValue(remote);
    good.timeoutMs = 5000;
    std::string goodFrame = win::ipc::EncodeRequest(good);
    std::string lying = goodFrame;
    // The first 4 bytes are the length, so this sets byte 40 of the request itself.
    lying[4 + 40] = 1; // claims copy data that is not there

    const std::string invalidData = std::to_string(ERROR_INVALID_DATA);
    // The connection stays open and no body follows, so the peer has to refuse on the length alone
    // instead of waiting for the rest.
    EXPECT_EQ(exchange(le32(0xFFFFFFF0u), false), invalidData);               // huge length, no body
    EXPECT_EQ(exchange(le32(3) + "abc", false), invalidData);                 // shorter than a header
    EXPECT_EQ(exchange(le32(60) + std::string(60, 'Z'), false), invalidData); // garbage
    EXPECT_EQ(exchange(lying, false), invalidData);
    // 100 bytes are promised and 5 sent; the closed direction tells the peer that the other 95
    // will not come.
    EXPECT_EQ(exchange(le32(100) + "short", true), "<closed>"); // truncated, then hung up
    EXPECT_EQ(exchange(win::ipc::EncodeRequest(other), false), std::to_string(ERROR_INVALID_WINDOW_HANDLE));
    // The unchanged frame is accepted, so the refusals above come from what was altered in each.
    EXPECT_EQ(exchange(goodFrame, false), "0");
    // The peer is unharmed.
    EXPECT_EQ(peer.Ask("ping"), "pong");
    LRESULT r = 0;
    EXPECT_TRUE(win::ipc::SendRemote(remote, ipctest::kAddMsg, 20, 22, 5000, &r));
    EXPECT_EQ(r, 42);
    EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(IpcWindows, StaleAndDamagedEntriesAreCleanedUp) {
    std::string dir = win::ipc::WindowsDir();
    // An entry of a process that has ended, and a socket left without its entry.
    pid_t child = ::fork();
    // _exit ends the child without running the exit handlers it inherited from the test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    win::ipc::PublishedWindow dead;
    dead.hwnd = (std::uint64_t(std::uint32_t(child)) << 32) | 1;
    // The child is reaped, so its pid could be given out again; the invented start time keeps a
    // new process with that pid from passing as the owner.
    dead.owner = {std::uint32_t(child), 12345};
    dead.className = u"Ghost";
    ASSERT_TRUE(win::ipc::WriteWindowInfo(dir, dead));
    // Closing a Unix socket leaves its file in place, so the block below produces a .sock that has
    // no .info.
    std::string orphan = win::ipc::EntryBase(dir, dead.hwnd + 1) + ".sock";
    { win::ipc::UniqueFd s = win::ipc::ListenAt(orphan); }
    // A damaged entry.
    std::string damaged = win::ipc::EntryBase(dir, (std::uint64_t(::getpid()) << 32) | 99) + ".info";
    zolv::testing::WriteFileBytes(damaged, "ZWND\x01");

    // Null for both matches every window, so an empty result shows that none of the three was
    // taken for one. The same call does the cleaning checked below.
    EXPECT_TRUE(win::ipc::FindPublishedWindows(nullptr, nullptr).empty());
    EXPECT_FALSE(Exists(win::ipc::EntryBase(dir, dead.hwnd) + ".info"));
    EXPECT_FALSE(Exists(orphan));
    EXPECT_FALSE(Exists(damaged));

    // Publishing a handle of another process is refused.
    EXPECT_FALSE(
        win::ipc::PublishWindow(ipctest::MakeHandle(std::uint32_t(::getpid()) + 1, 1), u"X", u"", 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(IpcWindows, EntriesWrittenBeforeWindowsHadKeysAreStillRead) {
    std::string dir = win::ipc::WindowsDir();
    const std::uint64_t h = (std::uint64_t(::getpid()) << 32) | 0x55;
    const auto self = win::ipc::CurrentProcess();
    // Builds the old layout by hand, lowest byte first: mark, version 1, handle, pid, start time,
    // thread, then class and title, each with a 2-byte length in front. The explicit sizes are
    // needed because a plain literal would end at its first zero byte.
    std::string v1 = std::string("ZWND") + std::string("\x01\0\0\0", 4);
    for (int i = 0; i < 8; ++i)
        v1 += char(h >> (8 * i));
    for (int i = 0; i < 4; ++i)
        v1 += char(self.pid >> (8 * i));
    for (int i = 0; i < 8; ++i)
        v1 += char(self.startTime >> (8 * i));
    v1 += std::string("\x07\0\0\0", 4);                          // thread id
    v1 += std::string("\x02\0O\0K\0", 6) + std::string(2, '\0'); // class "OK", no title
    zolv::testing::WriteFileBytes(win::ipc::EntryBase(dir, h) + ".info", v1);
    auto w = win::ipc::ReadWindowInfo(dir, h);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->className, u"OK");
    EXPECT_EQ(w->threadId, 7u);
    // The old layout has no field for a key, and 0 stands for none.
    EXPECT_EQ(w->key, 0u);
    // Written by hand and not through PublishOwn, so TearDown does not know this entry.
    win::ipc::RemoveEntry(dir, h);

    // Published now, a window has a key that leads back to it.
    HWND own = PublishOwn(0x56, u"Keyed", u"");
    const std::uint32_t key = win::ipc::PublishedKey(own);
    ASSERT_GE(key, 0x10000u);
    EXPECT_EQ(win::ipc::ReadWindowInfo(dir, ipctest::HandleValue(own))->key, key);
    EXPECT_EQ(win::ipc::WindowOfKey(key), ipctest::HandleValue(own));
    // The handle stays in the fixture's list, so TearDown unpublishes it a second time, which must
    // do no harm.
    win::ipc::UnpublishWindow(own);
    EXPECT_EQ(win::ipc::WindowOfKey(key), 0u);
}
