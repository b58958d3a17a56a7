#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"

#include "platform/win/tests/IpcChild.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace {

const std::string kNotifierProgram = ZOLV_TEST_BINARY_DIR "/audioinfo_helper_notifier";

class Recorder : public TNoRefCountObject, public INUQFileChangeNotification {
    ZOLV_CLASS(Recorder, TNoRefCountObject)
    ZOLV_INTERFACES(TNoRefCountObject, INUQFileChangeNotification)
public:
    explicit Recorder(std::string name = "") : name_(std::move(name)) {}
    void FileLocked(const UnicodeString& f) override { Log("L:" + U8(f)); }
    void FileRenamed(const UnicodeString& a, const UnicodeString& b) override {
        Log("R:" + U8(a) + ">" + U8(b));
    }
    void FileUnlocked(const UnicodeString& f) override { Log("U:" + U8(f)); }
    ComPtr<IUnknown> Self() { return ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)); }

    std::vector<std::string>* log = &own;

private:
    void Log(const std::string& s) { log->push_back(name_ + s); }
    std::string name_;
    std::vector<std::string> own;
};

// Serves this process's messages (peers greet us and send to us) while waiting for the answer.
std::string AskServing(ipctest::Child& child, const std::string& line) {
    child.Send(line);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::string r = child.Read(10);
        if (r != "<timeout>") return r;
    }
    return "<timeout>";
}

// Until this process's channel knows the window.
bool WaitForPeer(HWND window) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        const auto peers = GlobalData()->Peers();
        if (std::find(peers.begin(), peers.end(), window) != peers.end()) return true;
        MsgWaitForMultipleObjects(0, nullptr, 0, 10, QS_ALLINPUT);
    }
    return false;
}

struct Process {
    Process() : child(kNotifierProgram) {
        window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(child.Read(), nullptr, 16)));
    }
    ~Process() { child.Finish(); }
    ipctest::Child child;
    HWND window = nullptr;
};

} // namespace

ZOLV_CLASS_IMPL(Recorder)

TEST(FileChangeNotifier, ListenersHearTheirOwnProcessInOrderAndRenamesNeedTwoLines) {
    TNUQFileChangeNotifier* n = FileChangeNotifier();
    ASSERT_EQ(n, FileChangeNotifier());
    EXPECT_NE(n->GetLockID(), 0u);
    EXPECT_EQ(n->GetLockID(), TVUXGlobalData::RegisterID(u"ZOLV:FileLock"));
    EXPECT_EQ(n->GetRenameID(), TVUXGlobalData::RegisterID(u"ZOLV:FileRename"));
    EXPECT_EQ(n->GetUnlockID(), TVUXGlobalData::RegisterID(u"ZOLV:FileUnlock"));

    // Nobody listening: nothing happens, nothing breaks.
    n->Lock(u"/music/a.mp3");
    n->Renamed(u"/music/a.mp3", u"/music/b.mp3");

    std::vector<std::string> log;
    Recorder first("1"), second("2");
    first.log = second.log = &log;
    n->Listeners.Add(first.Self());
    n->Listeners.Add(second.Self());
    n->Lock(u"/music/\u00e9t\u00e9.mp3");
    n->Unlock(u"/music/\u00e9t\u00e9.mp3");
    n->Renamed(u"/music/a.mp3", u"/music/b.mp3");
    EXPECT_EQ(log,
              (std::vector<std::string>{"1L:/music/\xC3\xA9t\xC3\xA9.mp3", "2L:/music/\xC3\xA9t\xC3\xA9.mp3",
                                        "1U:/music/\xC3\xA9t\xC3\xA9.mp3", "2U:/music/\xC3\xA9t\xC3\xA9.mp3",
                                        "1R:/music/a.mp3>/music/b.mp3", "2R:/music/a.mp3>/music/b.mp3"}));

    // Channel texts: a rename without a second line is none; a third line is ignored; other
    // identifiers are not ours.
    log.clear();
    n->Receive(n->GetRenameID(), u"/music/only-one-line.mp3");
    n->Receive(n->GetRenameID(), u"");
    n->Receive(n->GetRenameID(), u"/a\n/b\r\n/c");
    n->Receive(12345, u"/x");
    n->Receive(0, u"/x");
    EXPECT_EQ(log, (std::vector<std::string>{"1R:/a>/b", "2R:/a>/b"}));

    n->Listeners.Remove(first.Self());
    n->Listeners.Remove(second.Self());
    log.clear();
    n->Lock(u"/music/a.mp3");
    EXPECT_TRUE(log.empty());
}

TEST(FileChangeNotifier, NoticesReachEveryRunningProcessIncludingTheSender) {
    Recorder here;
    FileChangeNotifier()->Listeners.Add(here.Self());
    // Also when an assertion ends the test early.
    struct Leave {
        Recorder& r;
        ~Leave() { FileChangeNotifier()->Listeners.Remove(r.Self()); }
    } leave{here};
    Process a, b;
    ASSERT_TRUE(WaitForPeer(a.window));
    ASSERT_TRUE(WaitForPeer(b.window));

    // From a child: the sender's own listener, the other child and this process all hear it.
    EXPECT_EQ(AskServing(a.child, "lock /music/song.mp3"), "ok");
    EXPECT_EQ(AskServing(a.child, "rename /music/song.mp3|/music/Song 2.mp3"), "ok");
    EXPECT_EQ(AskServing(a.child, "unlock /music/Song 2.mp3"), "ok");
    const std::string expected = "L:/music/song.mp3|R:/music/song.mp3>/music/Song 2.mp3|U:/music/Song 2.mp3";
    EXPECT_EQ(AskServing(a.child, "received"), expected);
    EXPECT_EQ(AskServing(b.child, "received"), expected);
    const std::vector<std::string> fromA{"L:/music/song.mp3", "R:/music/song.mp3>/music/Song 2.mp3",
                                         "U:/music/Song 2.mp3"};
    EXPECT_EQ(*here.log, fromA);

    // From this process, and a malformed rename from a child, which nobody takes as one.
    FileChangeNotifier()->Lock(u"/music/other.flac");
    EXPECT_EQ(AskServing(b.child, "raw ZOLV:FileRename /music/no-second-line.mp3"), "ok");
    EXPECT_EQ(AskServing(a.child, "received"), expected + "|L:/music/other.flac");
    EXPECT_EQ(AskServing(b.child, "received"), expected + "|L:/music/other.flac");
    EXPECT_EQ(here.log->size(), 4u);
}

TEST(FileChangeNotifier, AProcessThatHasJustStartedHearsTheNextNotice) {
    FileChangeNotifier(); // our channel is there before the other process starts
    Process late;
    // Its greeting still waits in our queue (nothing here has served it): the notice must reach
    // it all the same.
    FileChangeNotifier()->Lock(u"/music/early.mp3");
    EXPECT_EQ(AskServing(late.child, "received"), "L:/music/early.mp3");
}
