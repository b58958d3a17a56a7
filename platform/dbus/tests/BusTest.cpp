// The connection's own rules on a private dbus-daemon: calls never wait on the caller's thread and
// their time-outs hold, an absent peer is asked once, progress is dropped while the bus takes
// nothing. A python3-dbus peer (desktop_standins.py "peer") answers, holds or never answers;
// dbus-monitor counts what reached the bus.

#include "platform/dbus/Bus.h"

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/tests/IpcChild.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using dbustest::ServeUntil;
using desktopbus::CallReply;
using desktopbus::Connection;
using desktopbus::Message;

constexpr const char* kPeer = "org.zolv.TestPeer";
constexpr const char* kPeerPath = "/org/zolv/TestPeer";

Message PeerCall(const char* method, const char* destination = kPeer) {
    return Message::MethodCall(destination, kPeerPath, kPeer, method);
}

class Bus : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        ZOLV_REQUIRE_TOOL("dbus-monitor");
        dir_ = zolv::testing::MakeTempDir("bus");
        bus_ = std::make_unique<dbustest::PrivateBus>(dir_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        session_ = std::make_unique<zolv::testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
        c_ = Connection::Session();
        ASSERT_NE(c_, nullptr);
    }
    void TearDown() override {
        if (stopped_) ::kill(bus_->Pid(), SIGCONT);
        c_.reset();
        peer_.reset();
        bus_.reset();
    }
    void StartPeer() {
        peer_ = std::make_unique<ipctest::Child>(
            "/usr/bin/python3", std::vector<std::string>{ZOLV_TEST_SOURCE_DIR "/data/desktop_standins.py",
                                                         (dir_ / "calls").string(), bus_->Address(), "peer"});
        ASSERT_EQ(peer_->Read(), "ready");
    }
    // A monitor whose match is in force: probes (made by `probe`, member "Probe") go out until
    // it sees one.
    std::unique_ptr<ipctest::Child> Monitor(const std::string& rule, const std::function<Message()>& probe) {
        auto m = std::make_unique<ipctest::Child>(
            "/usr/bin/dbus-monitor", std::vector<std::string>{"--address", bus_->Address(), rule});
        for (int i = 0; i < 40; ++i) {
            c_->Send(probe());
            for (std::string line = m->Read(250); line != "<timeout>" && line != "<eof>"; line = m->Read(250))
                if (line.find("member=Probe") != std::string::npos) return m;
        }
        ADD_FAILURE() << "dbus-monitor saw nothing";
        return m;
    }
    // Lines the monitor shows until it has shown each of `all` (empty when it never does).
    static std::string ReadUntil(ipctest::Child& m, const std::vector<std::string>& all) {
        std::string lines;
        for (std::string line = m.Read(); line != "<timeout>" && line != "<eof>"; line = m.Read()) {
            lines += line + "\n";
            if (std::all_of(all.begin(), all.end(),
                            [&](const std::string& s) { return lines.find(s) != std::string::npos; }))
                return lines;
        }
        return {};
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    fs::path dir_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::unique_ptr<zolv::testing::ScopedEnv> session_;
    std::unique_ptr<ipctest::Child> peer_;
    std::shared_ptr<Connection> c_;
    bool stopped_ = false;
};

// A call that the peer answers only after a later call of ours: a call that waited for its
// answer would never get there. Each ends once, on the bus thread or, posted, on this one.
TEST_F(Bus, CallsReturnAtOnceAndEndOnceWithTheAnswerAnErrorOrTheTimeOut) {
    StartPeer();
    std::optional<CallReply> held, never, echo, released;
    int heldCalls = 0;
    std::thread::id posted;
    // On the bus thread: handed over under a lock.
    std::mutex lock;
    c_->Call(PeerCall("Never"), 300, [&](const CallReply& r) {
        std::lock_guard<std::mutex> g(lock);
        never = r;
    });
    c_->CallPosted(PeerCall("Hold"), 60000, [&](const CallReply& r) {
        held = r;
        ++heldCalls;
    });
    Message m = PeerCall("Echo");
    m.Append([](DBusMessageIter* it) { desktopbus::AppendString(it, "Zölv"); });
    c_->CallPosted(std::move(m), 60000, [&](const CallReply& r) {
        echo = r;
        posted = std::this_thread::get_id();
    });
    c_->CallPosted(PeerCall("Release"), 60000, [&](const CallReply& r) { released = r; });
    ASSERT_TRUE(ServeUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return held && never && echo && released;
    }));
    EXPECT_TRUE(held->Ok()) << held->error;
    EXPECT_EQ(desktopbus::FirstString(held->message.get()), "held");
    EXPECT_TRUE(released->Ok());
    EXPECT_EQ(never->error, DBUS_ERROR_NO_REPLY);
    EXPECT_FALSE(never->message);
    ASSERT_TRUE(echo->Ok());
    EXPECT_EQ(desktopbus::FirstString(echo->message.get()), "Zölv");
    EXPECT_EQ(posted, std::this_thread::get_id());
    EXPECT_EQ(heldCalls, 1);

    // A bad message and a bus that is not there end the same way: answered, not dropped.
    std::optional<CallReply> bad, nobus;
    c_->CallPosted(PeerCall("Not a member"), 1000, [&](const CallReply& r) { bad = r; });
    {
        zolv::testing::ScopedEnv gone("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "none").string());
        auto other = Connection::Session();
        ASSERT_NE(other, nullptr);
        other->CallPosted(PeerCall("Echo"), 60000, [&](const CallReply& r) { nobus = r; });
        ASSERT_TRUE(ServeUntil([&] { return bad && nobus; }));
        EXPECT_FALSE(other->Alive());
    }
    EXPECT_EQ(bad->error, DBUS_ERROR_INVALID_ARGS);
    EXPECT_EQ(nobus->error, DBUS_ERROR_DISCONNECTED);
    EXPECT_TRUE(c_->Alive());
}

// The first call to a name nobody owns goes to the bus; later ones are answered here until
// the name has an owner.
TEST_F(Bus, AnAbsentPeerIsAskedOnceUntilItsNameIsOwned) {
    auto monitor = Monitor("type='method_call',interface='org.zolv.TestPeer'",
                           [] { return PeerCall("Probe", "org.zolv.Probe"); });
    std::vector<std::string> errors;
    auto call = [&] {
        c_->CallPosted(PeerCall("Echo"), 60000, [&](const CallReply& r) { errors.push_back(r.error); });
    };
    call();
    ASSERT_TRUE(ServeUntil([&] { return errors.size() == 1; }));
    EXPECT_TRUE(c_->KnownAbsent(kPeer));
    for (int i = 0; i < 4; ++i)
        call();
    ASSERT_TRUE(ServeUntil([&] { return errors.size() == 5; }));
    EXPECT_EQ(errors, std::vector<std::string>(5, DBUS_ERROR_SERVICE_UNKNOWN));
    c_->Send(PeerCall("End", "org.zolv.Probe"));
    EXPECT_EQ(Count(ReadUntil(*monitor, {"member=End"}), "member=Echo"), 1u);

    StartPeer();
    ASSERT_TRUE(ServeUntil([&] { return !c_->KnownAbsent(kPeer); }));
    std::optional<CallReply> echo;
    Message m = PeerCall("Echo");
    m.Append([](DBusMessageIter* it) { desktopbus::AppendString(it, "back"); });
    c_->CallPosted(std::move(m), 60000, [&](const CallReply& r) { echo = r; });
    ASSERT_TRUE(ServeUntil([&] { return echo.has_value(); }));
    EXPECT_TRUE(echo->Ok()) << echo->error;
}

// A bus that takes nothing (the daemon stopped): progress keeps only its newest message,
// other messages wait in order, a call's time-out still ends it, and all of it returns at once.
TEST_F(Bus, WhileTheBusTakesNothingProgressIsDroppedAndTimeOutsStillHold) {
    auto monitor = Monitor("type='signal',interface='org.zolv.Progress'", [] {
        return Message::Signal("/org/zolv/Progress", "org.zolv.Progress", "Probe");
    });
    ASSERT_EQ(::kill(bus_->Pid(), SIGSTOP), 0);
    stopped_ = true;
    constexpr int kSteps = 20000;
    for (int i = 1; i <= kSteps; ++i) {
        Message m = Message::Signal("/org/zolv/Progress", "org.zolv.Progress", "Step");
        m.Append([i](DBusMessageIter* it) {
            dbus_int32_t n = i;
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &n);
        });
        c_->SendLatest("step", std::move(m));
    }
    c_->Send(Message::Signal("/org/zolv/Progress", "org.zolv.Progress", "Done"));
    std::optional<CallReply> late;
    c_->CallPosted(PeerCall("Echo"), 300, [&](const CallReply& r) { late = r; });
    ASSERT_TRUE(ServeUntil([&] { return late.has_value(); }));
    EXPECT_EQ(late->error, DBUS_ERROR_NO_REPLY);

    ASSERT_EQ(::kill(bus_->Pid(), SIGCONT), 0);
    stopped_ = false;
    const std::string lines = ReadUntil(*monitor, {"int32 " + std::to_string(kSteps), "member=Done"});
    ASSERT_FALSE(lines.empty()) << "the last step and the other signal arrive";
    EXPECT_LT(Count(lines, "member=Step"), std::size_t(kSteps / 4)) << "stale steps were dropped";
}

} // namespace
