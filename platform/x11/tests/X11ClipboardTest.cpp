// The clipboard over X11 selections, against xclip on a private Xvfb: text both ways, 1 MB both
// ways (INCR), files as text/uri-list, PRIMARY, and the clipboard kept by a clipboard manager
// after the program has gone.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Messages.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Backend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the Win32 clipboard calls on an X11 backend and checks them against separate programs on
// the same X server. The fixture installs its own backend for the length of a test and puts the
// earlier one back. The test's thread both makes the checks and answers selection requests, so a
// wait on another program has to keep pumping messages. Changes made by other programs show up
// only after their events are handled, which is why reads in that direction are retried until a
// deadline.
extern char** environ;

namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

class X11Clipboard : public ::testing::Test {
protected:
    // Without an X server the test is skipped on a developer's machine but fails under CI, so a
    // broken CI setup cannot pass as a skip. The backend that was installed before is kept for
    // TearDown.
    void SetUp() override {
        std::string why;
        server_ = XServer::Shared(&why);
        if (!server_) {
            if (zolv::testing::UnderCI()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ZOLV_REQUIRE_TOOL("xclip");
        backend_ = x11::X11Backend::Connect(server_->Display().c_str(), &why);
        ASSERT_TRUE(backend_) << why;
        previous_ = win::SetWindowBackend(backend_);
        Pump(); // the main thread's queue, where other programs' requests are answered
    }
    void TearDown() override {
        Pump();
        // Googletest runs TearDown even after SetUp has skipped or failed, and then previous_ is
        // still null and there is nothing to put back.
        if (previous_) win::SetWindowBackend(previous_);
        backend_.reset();
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Runs xclip in the background while this thread serves the requests it makes.
    static std::string Xclip(std::vector<std::string> args) {
        args.insert(args.begin(), "xclip");
        auto out = std::make_shared<std::string>();
        // The lambda holds its own copies of args and of the shared pointer, so the worker refers
        // to no locals of this function.
        auto done = std::async(std::launch::async, [args, out] { RunTool(args, out.get()); });
        EXPECT_TRUE(XServer::WaitUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000,
            [] {
                // Sleeps for at most 10 ms and wakes earlier when a message arrives, so xclip is
                // answered promptly without a busy loop.
                MsgWaitForMultipleObjects(0, nullptr, 0, 10, QS_ALLINPUT);
                Pump();
            }));
        done.wait();
        return *out;
    }
    // xclip -i serves its text from a process of its own until another program takes over.
    static void XclipIn(const std::string& bytes, const char* selection, const char* target = nullptr) {
        auto file = zolv::testing::MakeTempDir("clip") / "in";
        zolv::testing::WriteFileBytes(file, bytes);
        std::vector<std::string> args{"xclip", "-selection", selection, "-i", file.string()};
        if (target) args.insert(args.end(), {"-t", target});
        // A fatal assertion here leaves only this helper; the calling test goes on.
        ASSERT_EQ(RunTool(args), 0);
    }
    static void SetText(const UnicodeString& t) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // Two bytes for each UTF-16 unit plus the terminator: "kept?" has 5 units and takes 12
        // bytes.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * 2);
        std::memcpy(GlobalLock(h), t.c_str(), (t.size() + 1) * 2);
        GlobalUnlock(h);
        // As in Win32, the block belongs to the clipboard once it is accepted, so it is not freed
        // here.
        SetClipboardData(CF_UNICODETEXT, h);
        CloseClipboard();
    }
    // Returns an empty string when the clipboard offers no text, and a marker when it cannot be
    // opened, so a failed comparison tells the two apart.
    static UnicodeString Text() {
        Pump();
        if (!OpenClipboard(nullptr)) return u"<not open>";
        UnicodeString out;
        if (HGLOBAL h = GetClipboardData(CF_UNICODETEXT)) {
            out = static_cast<const char16_t*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return out;
    }
    static bool WaitForText(const UnicodeString& want) {
        UnicodeString last;
        // Keeps the last text read so that a timeout can report its length; printing the text
        // itself could mean a megabyte of output.
        bool ok = XServer::WaitUntil([&] { return (last = Text()) == want; }, 60000, Pump);
        if (!ok) ADD_FAILURE() << "last read " << last.size() << " characters";
        return ok;
    }

    XServer* server_ = nullptr;
    std::shared_ptr<x11::X11Backend> backend_;
    std::shared_ptr<win::WindowBackend> previous_;
};

TEST_F(X11Clipboard, TextGoesBothWaysWithXclip) {
    SetText(u"h\u00e9llo \u2713 world");
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}), "h\xC3\xA9llo \xE2\x9C\x93 world");
    std::string targets = Xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"});
    for (const char* t : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
    // STRING is Latin-1: U+00E9 becomes the single byte E9, while the check mark has no Latin-1
    // code and becomes a question mark.
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o", "-t", "STRING"}), "h\xE9llo ? world");

    XclipIn("from xclip \xC3\xBC", "clipboard");
    EXPECT_TRUE(WaitForText(u"from xclip \u00fc"));
    EXPECT_EQ(GetClipboardOwner(), nullptr) << "another program owns it now";
}

TEST_F(X11Clipboard, OneMegabyteGoesBothWaysInIncrements) {
    std::string big;
    // Stops at the first line that reaches 1 MiB. The line numbers make a lost, repeated or
    // swapped chunk change the text.
    for (int i = 0; big.size() < 1024 * 1024; ++i)
        big += "line " + std::to_string(i) + " of a long text\n";
    SetText(U16(big));
    std::string out = Xclip({"-selection", "clipboard", "-o"});
    EXPECT_EQ(out.size(), big.size());
    // Compared as a bool so that a mismatch does not print both megabyte strings; the size check
    // above gives the first hint.
    EXPECT_TRUE(out == big);

    std::string theirs = big;
    // The reversed text has the same length but different content, so our own earlier text cannot
    // satisfy the wait. It is plain ASCII, so reversing the bytes leaves valid UTF-8.
    std::reverse(theirs.begin(), theirs.end());
    XclipIn(theirs, "clipboard");
    EXPECT_TRUE(WaitForText(U16(theirs)));
}

TEST_F(X11Clipboard, FilesAreOfferedAsUriListsAndTakenFromThem) {
    std::vector<UnicodeString> files{u"/music/a b.mp3", u"/music/\u00e9t\u00e9.flac"};
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_HDROP, win::DropFilesBlock(files));
    CloseClipboard();
    // Spaces and non-ASCII bytes are percent-encoded from UTF-8, so U+00E9 gives %C3%A9, and each
    // entry ends in CR LF.
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o", "-t", "text/uri-list"}),
              "file:///music/a%20b.mp3\r\nfile:///music/%C3%A9t%C3%A9.flac\r\n");
    // This format starts with the action "copy", separates entries with a bare LF and has none
    // after the last.
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o", "-t", "x-special/gnome-copied-files"}),
              "copy\nfile:///music/a%20b.mp3\nfile:///music/%C3%A9t%C3%A9.flac");

    XclipIn("file:///tmp/one%20two\r\n", "clipboard", "text/uri-list");
    // Our own list stays until the loss of the clipboard has been handled: wait for theirs.
    auto firstFile = [] {
        Pump();
        UnicodeString first;
        if (!OpenClipboard(nullptr)) return first;
        if (HGLOBAL got = GetClipboardData(CF_HDROP)) {
            auto* d = static_cast<const DROPFILES*>(GlobalLock(got));
            // pFiles is the byte offset from the start of the block to the names. The assignment
            // stops at the first null, so only the first name is taken.
            first = reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(d) + d->pFiles);
            GlobalUnlock(got);
        }
        CloseClipboard();
        return first;
    };
    EXPECT_TRUE(XServer::WaitUntil([&] { return firstFile() == u"/tmp/one two"; }, 60000, Pump));
}

// The clipboard manager of the tests (tests/helpers/clipmanager.cpp) on the shared server.
class ClipboardManager {
public:
    // Starts the helper with its standard output on a pipe that Said reads. If the pipe cannot be
    // made, both members stay -1 and the destructor does nothing.
    ClipboardManager() {
        const std::string helper = std::string(ZOLV_TEST_BINARY_DIR) + "/x11_helper_clipmanager";
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
        if (posix_spawn(&pid_, helper.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    ~ClipboardManager() {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal. Waiting after the signal reaps the child, so the manager is gone before the
        // next test runs.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // Waits (generously) until the manager has said `word`.
    bool Said(const std::string& word) {
        return XServer::WaitUntil(
            [&] {
                pollfd p{fd_, POLLIN, 0};
                char buf[256];
                ssize_t n;
                // The zero timeout lets poll return at once when nothing is there, so the read
                // cannot block and WaitUntil keeps control of the deadline.
                while (::poll(&p, 1, 0) > 0 && (n = ::read(fd_, buf, sizeof buf)) > 0)
                    said_.append(buf, std::size_t(n));
                // Searches everything received so far, because a word may be split over two reads.
                // Nothing is removed, so a word seen earlier matches at once.
                return said_.find(word) != std::string::npos;
            },
            60000);
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string said_;
};

TEST_F(X11Clipboard, ClipboardManagerKeepsTheTextAfterTheProgramHasGone) {
    // Nobody to hand it to: nothing is waited for.
    SetText(u"kept?");
    EXPECT_FALSE(win::HandClipboardToManager());

    ClipboardManager manager;
    // The manager must be running before the handover, or the call would find nobody, as it did
    // above.
    ASSERT_TRUE(manager.Said("ready"));
    SetText(u"Copied title \u2713");
    // The manager asks while the program's main thread only waits: the back end answers.
    EXPECT_TRUE(win::HandClipboardToManager());
    EXPECT_TRUE(manager.Said("saved"));
    // The program ends: its connection closes, the manager serves what it had.
    win::SetWindowBackend(previous_);
    // Drops the fixture's reference after the installed one has been replaced. TearDown repeats
    // both steps without harm.
    backend_.reset();
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}), "Copied title \xE2\x9C\x93");
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o", "-t", "STRING"}), "Copied title ?");
}

TEST_F(X11Clipboard, PrimaryHoldsTheLastSelectedText) {
    win::SetPrimarySelectionText(u"selected words");
    EXPECT_EQ(Xclip({"-selection", "primary", "-o"}), "selected words");
    XclipIn("their selection", "primary");
    // Read repeatedly, since our own selection may still be returned until its loss to xclip has
    // been handled.
    EXPECT_TRUE(
        XServer::WaitUntil([] { return win::PrimarySelectionText() == u"their selection"; }, 60000, Pump));
}

} // namespace
