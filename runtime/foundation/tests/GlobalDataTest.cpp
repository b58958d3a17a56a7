#include "runtime/foundation/VUX.GlobalData.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Threading.h"
#include "testing/TestSupport.h"

#include "platform/win/tests/IpcChild.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

using ipctest::Child;

namespace {

const std::string kPeerProgram = ZOLV_TEST_BINARY_DIR "/foundation_helper_globaldata";
const std::string kHandoverProgram = ZOLV_TEST_BINARY_DIR "/foundation_helper_handover";

HWND Parse(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(s, nullptr, 16)));
}
std::string Hex(HWND h) {
    char b[20];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return b;
}

// The helper's hash of long texts.
std::string TextHash(const UnicodeString& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (char16_t c : text)
        h = (h ^ c) * 1099511628211ull;
    return std::to_string(h);
}

std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// A channel peer in its own process.
struct Peer {
    Peer() : child(kPeerProgram) { window = Parse(child.Read()); }
    // The peer windows it knows, as a sorted set of hex handles.
    std::set<std::string> Peers() {
        std::set<std::string> out;
        std::istringstream in(child.Ask("peers"));
        for (std::string h; in >> h;)
            if (h != "none") out.insert(h);
        return out;
    }
    Child child;
    HWND window = nullptr;
};

class Recorder : public TNoRefCountObject, public IVUXGlobalDataClient {
    ZOLV_CLASS(Recorder, TNoRefCountObject)
    ZOLV_INTERFACES(TNoRefCountObject, IVUXGlobalDataClient)
public:
    explicit Recorder(std::string name = "") : name_(std::move(name)) {}
    void Receive(Cardinal id, const UnicodeString& text) override {
        log->push_back(name_ + std::to_string(id) + ":" + U8(text));
        threads.push_back(GetCurrentThreadId());
        if (onReceive) onReceive();
    }
    std::vector<std::string>* log = &own;
    std::vector<DWORD> threads;
    std::function<void()> onReceive;

private:
    std::string name_;
    std::vector<std::string> own;
};

COPYDATASTRUCT Record(ULONG_PTR id, DWORD bytes, const void* data) {
    COPYDATASTRUCT c;
    c.dwData = id;
    c.cbData = bytes;
    c.lpData = const_cast<void*>(data);
    return c;
}

} // namespace

ZOLV_CLASS_IMPL(Recorder)

TEST(GlobalData, CopyDataRecordsDecodeInlineAndFileForms) {
    UnicodeString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += WideChar(u'a' + i % 26 + (i % 7 == 0 ? 0x100 : 0));
    COPYDATASTRUCT inl = Record(753, 2000, thousand.data());
    EXPECT_EQ(SendDataGetData(&inl), thousand);
    COPYDATASTRUCT odd = Record(753, 5, u"abc");
    EXPECT_EQ(SendDataGetData(&odd), u"ab");
    COPYDATASTRUCT none = Record(753, 0, nullptr);
    EXPECT_EQ(SendDataGetData(&none), u"");
    EXPECT_EQ(SendDataGetData(static_cast<const COPYDATASTRUCT*>(nullptr)), u"");

    // The file form: nil data, the byte count names the file in the private temporary folder.
    const std::filesystem::path tmp = rtl::Utf16ToUtf8(WideTempPath());
    COPYDATASTRUCT file = Record(753, 255, nullptr);
    EXPECT_EQ(SendDataGetData(&file), u""); // no such file
    zolv::testing::WriteFileBytes(tmp / "000000FF.tmp", std::string("\xFF\xFE"
                                                                    "h\0\xE9\0",
                                                                    6));
    EXPECT_EQ(SendDataGetData(&file), u"h\u00e9");
    zolv::testing::WriteFileBytes(tmp / "000000FF.tmp", "\xEF\xBB\xBF"
                                                        "caf\xC3\xA9");
    EXPECT_EQ(SendDataGetData(&file), u"caf\u00e9");
    EXPECT_TRUE(std::filesystem::exists(tmp / "000000FF.tmp")); // the receiver leaves it
    std::filesystem::remove(tmp / "000000FF.tmp");
    std::filesystem::create_directory(tmp / "000000FF.tmp");
    EXPECT_EQ(SendDataGetData(&file), u"");
    std::filesystem::remove(tmp / "000000FF.tmp");

    // The message form takes identifier 753 only.
    TMessage m{WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&inl), 0};
    EXPECT_EQ(SendDataGetData(m), thousand);
    COPYDATASTRUCT other = Record(754, 2000, thousand.data());
    m.LParam = reinterpret_cast<LPARAM>(&other);
    EXPECT_EQ(SendDataGetData(m), u"");
    m = TMessage{WM_SETTEXT, 0, reinterpret_cast<LPARAM>(&inl), 0};
    EXPECT_EQ(SendDataGetData(m), u"");
    m = TMessage{WM_COPYDATA, 0, 0, 0};
    EXPECT_EQ(SendDataGetData(m), u"");
    EXPECT_FALSE(SendDataToHandle(nullptr, u"x"));
}

TEST(GlobalData, ListenersRunInTheMainThreadInOrder) {
    TVUXGlobalData channel;
    ASSERT_NE(channel.Handle(), nullptr);
    std::vector<std::string> log;
    Recorder first("a"), second("b"), third("c");
    first.log = second.log = third.log = &log;
    channel.ListenerRegister(&first);
    channel.ListenerRegister(&second);
    channel.ListenerRegister(&third);

    channel.Send(5, u"x");
    channel.Send(0, u"");  // reaches nobody
    channel.Send(0, u"y"); // identifier 0 with a text does
    EXPECT_EQ(log, (std::vector<std::string>{"a5:x", "b5:x", "c5:x", "a0:y", "b0:y", "c0:y"}));

    // A listener that leaves while it is called does not make the next one miss the text.
    log.clear();
    first.onReceive = [&] { channel.ListenerUnregister(&first); };
    channel.Send(6, u"z");
    channel.Send(7, u"w");
    EXPECT_EQ(log, (std::vector<std::string>{"a6:z", "b6:z", "c6:z", "b7:w", "c7:w"}));

    // From another thread the listeners still run in the main thread, which keeps serving while
    // it waits for that thread.
    TVUXEvent done;
    std::thread worker([&] {
        channel.Send(8, u"from worker");
        done.Signal();
    });
    EXPECT_TRUE(done.WaitFor(30000));
    worker.join();
    EXPECT_EQ(log.back(), "c8:from worker");
    EXPECT_EQ(second.threads.back(), MainThreadID);
    channel.ListenerUnregister(&second);
    channel.ListenerUnregister(&third);
}

TEST(GlobalData, ThreeProcessesFormAMeshAndBroadcastToEachOther) {
    Peer a, b, c;
    // Each knows the two others: the later ones found the earlier ones, which heard their hello.
    EXPECT_EQ(a.Peers(), (std::set<std::string>{Hex(b.window), Hex(c.window)}));
    EXPECT_EQ(b.Peers(), (std::set<std::string>{Hex(a.window), Hex(c.window)}));
    EXPECT_EQ(c.Peers(), (std::set<std::string>{Hex(a.window), Hex(b.window)}));

    // From a worker thread of A and from C's main thread; every peer (and the sender) has it
    // when Send returns.
    EXPECT_EQ(a.child.Ask("send 5 hello"), "ok");
    EXPECT_EQ(c.child.Ask("sendmain 6 from c"), "ok");
    for (Peer* p : {&a, &b, &c})
        EXPECT_EQ(p->child.Ask("received"), "5:hello|6:from c");

    // A thousand characters arrive whole.
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += char('a' + i % 26);
    EXPECT_EQ(b.child.Ask("send 9 " + thousand), "ok");
    EXPECT_NE(a.child.Ask("received").find("|9:" + thousand), std::string::npos);
    EXPECT_NE(c.child.Ask("received").find("|9:" + thousand), std::string::npos);

    // Listeners that broadcast back while the first sender still waits for them (the sender's
    // own listener too): nobody deadlocks, nobody is dropped, all three echoes arrive everywhere.
    EXPECT_EQ(a.child.Ask("send 1001 ping"), "ok");
    for (Peer* p : {&a, &b, &c}) {
        std::string got = p->child.Ask("received");
        EXPECT_EQ(Count(got, "1001:ping"), 1u) << got;
        EXPECT_EQ(Count(got, "1002:echo:ping"), 3u) << got;
    }
    EXPECT_EQ(a.Peers().size(), 2u);
    EXPECT_EQ(b.Peers().size(), 2u);
    EXPECT_EQ(c.Peers().size(), 2u);
}

TEST(GlobalData, KilledAndHungPeersAreDroppedWithoutBlockingTheOthers) {
    Peer a, b, c;
    ASSERT_EQ(a.Peers().size(), 2u);
    c.child.Kill();
    EXPECT_EQ(a.child.Ask("send 7 after kill"), "ok");
    EXPECT_EQ(b.child.Ask("received"), "7:after kill");
    EXPECT_EQ(a.Peers(), std::set<std::string>{Hex(b.window)});

    // A stopped process answers nothing: the broadcast gives up on it after the time-out.
    ASSERT_EQ(a.child.Ask("timeout 1000"), "ok");
    ::kill(b.child.Pid(), SIGSTOP);
    EXPECT_EQ(a.child.Ask("send 8 while stopped"), "ok");
    EXPECT_EQ(a.Peers(), std::set<std::string>{});
    ::kill(b.child.Pid(), SIGCONT);
    // Once it sends to us again it is a peer again.
    EXPECT_EQ(b.child.Ask("send 10 back"), "ok");
    EXPECT_NE(a.child.Ask("received").find("10:back"), std::string::npos);
    EXPECT_EQ(a.Peers(), std::set<std::string>{Hex(b.window)});

    // A newcomer is met by both.
    Peer d;
    EXPECT_EQ(d.Peers(), (std::set<std::string>{Hex(a.window), Hex(b.window)}));
    EXPECT_EQ(d.child.Ask("send 11 new"), "ok");
    EXPECT_EQ(a.Peers().size(), 2u);
    EXPECT_NE(b.child.Ask("received").find("11:new"), std::string::npos);
}

TEST(GlobalData, TextsOverTheMessageCapTravelThroughAPrivateFile) {
    Peer a;
    UnicodeString big(8u * 1024 * 1024 + 3, u'x');
    for (std::size_t i = 0; i < big.size(); i += 4099)
        big[i] = WideChar(u'A' + i % 23);
    EXPECT_TRUE(SendDataToHandle(a.window, big));
    EXPECT_EQ(a.child.Ask("received"), "753:#" + std::to_string(big.size()) + ":" + TextHash(big));
    // The sender removed its file afterwards.
    for (auto& e : std::filesystem::directory_iterator(rtl::Utf16ToUtf8(WideTempPath())))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(GlobalData, SendDataToApplicationStartsTheProgramAndWaitsForItsWindow) {
    vux::globaldata::SetApplicationPolling(100, 300); // patient on a loaded machine
    const std::filesystem::path out = std::filesystem::path(std::getenv("TMPDIR")) / "handover.txt";
    const UnicodeString text = u"/ADD_PLAY \u00e9t\u00e9.mp3\r\n/PLAY";
    EXPECT_TRUE(SendDataToApplication(rtl::Utf8ToUtf16(kHandoverProgram), u"TZolvHandoverTarget", text));
    EXPECT_EQ(zolv::testing::ReadFileBytes(out), rtl::Utf16ToUtf8(text));
    // The helper ends once it has the text; until it has gone its window takes the next hand-over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (FindWindowW(u"TZolvHandoverTarget", nullptr) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(FindWindowW(u"TZolvHandoverTarget", nullptr), nullptr);

    EXPECT_FALSE(SendDataToApplication(u"/nonexistent/program", u"TZolvHandoverTarget", text));

    // A running window is used as it is; the program is not started.
    Peer a;
    EXPECT_TRUE(SendDataToApplication(u"/nonexistent/program", u"TVUXGlobalData", u"hand over"));
    EXPECT_EQ(a.child.Ask("received"), "753:hand over");
    vux::globaldata::SetApplicationPolling(10, 300);
}
