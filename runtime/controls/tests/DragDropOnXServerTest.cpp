// One real run of drags from another program: a GTK window on a private Xvfb drags a file
// (text/uri-list over XDND) onto our window with a drop target, and onto a window that only
// accepts files (WM_DROPFILES). The pointer is driven through XTEST.

#include "runtime/controls/VUX.DropTarget.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/X11Backend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using zolv::testing::XServer;

// The GTK peer, killed with the test.
class Peer {
public:
    Peer(const std::string& display, std::vector<std::string> args) {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      std::string(ZOLV_TEST_SOURCE_DIR) + "/data/gtk_dnd_peer.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<std::string> env{"DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                     "HOME=" + std::string(::getenv("HOME") ? ::getenv("HOME") : "/tmp")};
        std::vector<char*> e;
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), nullptr, nullptr, a.data(), e.data()) != 0) pid_ = 0;
    }
    ~Peer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

class DropRoot : public TWinControl {
public:
    DropRoot() : TWinControl(nullptr) { visible_ = false; }

protected:
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        p.Style = WS_POPUP;
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
};

struct Drops {
    TVUXDropTarget* target = nullptr;
    bool entered = false;
    std::vector<UnicodeString> files;
    void Enter(TObject*) { entered = true; }
    void Over(TObject*, TShiftState, TPoint, UnicodeString&, bool&, TVUXDropAction& action) {
        action = daCopy;
    }
    void Drop(TObject*, TShiftState, TPoint, TVUXDropAction) {
        TVUXStringList* list = nullptr;
        if (target->GetFiles(list)) {
            for (Integer i = 0; i < list->Count(); ++i)
                files.push_back(list->GetString(i));
            delete list;
        }
    }
};

std::vector<UnicodeString> g_dropped;
LRESULT FilesProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_DROPFILES) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto drop = reinterpret_cast<HDROP>(wParam);
    for (UINT i = 0, n = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0); i < n; ++i) {
        WideChar buffer[260];
        const UINT len = DragQueryFileW(drop, i, buffer, 260);
        g_dropped.emplace_back(buffer, len);
    }
    DragFinish(drop);
    return 0;
}

// Presses on the peer, moves onto `to` until our side sees the drag, and releases.
bool DragFromPeer(XServer& server, POINT from, POINT to, const std::function<bool()>& arrived) {
    server.MovePointer(from.x, from.y);
    server.Button(1, true);
    int step = 0;
    const bool seen = XServer::WaitUntil(arrived, 20000, [&] {
        // Keep moving (GTK starts the drag after a threshold and follows motion).
        ++step;
        server.MovePointer(to.x + (step % 2), to.y + (step % 3));
        PumpMessages();
    });
    server.Button(1, false);
    return seen;
}

TEST(DragDropOnXServer, FilesDraggedFromAGtkProgramArriveThroughTheTargetAndAsWmDropFiles) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    std::string why;
    auto backend = x11::X11Backend::Connect(server->Display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    auto previous = win::SetWindowBackend(backend);
    struct Restore {
        std::shared_ptr<win::WindowBackend> previous;
        ~Restore() {
            PumpMessages();
            win::SetWindowBackend(previous);
        }
    } restore{previous};

    auto root = std::make_unique<DropRoot>();
    root->SetBounds(60, 60, 300, 200);
    TVUXDropTarget dt(nullptr);
    Drops drops;
    drops.target = &dt;
    dt.OnEnter = TNotifyEvent(&drops, &Drops::Enter);
    dt.OnOver = TVUXDropTargetOverEvent(&drops, &Drops::Over);
    dt.OnDrop = TVUXDropTargetDropEvent(&drops, &Drops::Drop);
    dt.SetTarget(root.get());
    root->Show();

    PumpMessages();

    g_dropped.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = FilesProc;
    wc.lpszClassName = u"DragDropOnXServerFiles";
    RegisterClassW(&wc);
    HWND files = CreateWindowExW(0, u"DragDropOnXServerFiles", u"", WS_POPUP, 60, 400, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    DragAcceptFiles(files, 1);
    ShowWindow(files, SW_SHOWNA);
    PumpMessages();

    const auto dir = zolv::testing::MakeTempDir("dnd");
    const std::string status = (dir / "status").string();
    const std::string uri = "file://" + (dir / "a b.flac").string();
    zolv::testing::WriteFileBytes(dir / "a b.flac", "x");
    Peer peer(server->Display(), {"source", "700", "60", uri, status});
    ASSERT_TRUE(peer.Running());
    ASSERT_TRUE(XServer::WaitUntil(
        [&] { return zolv::testing::ReadFileBytes(status).find("READY") != std::string::npos; }, 20000,
        PumpMessages));

    auto seen = [&](const std::string& line) {
        const std::string text = zolv::testing::ReadFileBytes(status);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    // The peer drops only after it has our accepting answer, which shows as its action.
    auto accepted = [&] { return seen("ACTION 2"); };
    const std::size_t first = accepted();
    ASSERT_TRUE(
        DragFromPeer(*server, {780, 120}, {200, 150}, [&] { return drops.entered && accepted() > first; }));
    ASSERT_TRUE(XServer::WaitUntil([&] { return !drops.files.empty(); }, 20000, PumpMessages));
    EXPECT_EQ(drops.files, (std::vector<UnicodeString>{rtl::Utf8ToUtf16((dir / "a b.flac").string())}));

    // GTK gives up a finished drag's selection at the current time: a press before that would
    // start a drag whose selection is lost, so the next drag waits until the peer is idle.
    ASSERT_TRUE(XServer::WaitUntil([&] { return seen("IDLE") == 1; }, 20000, PumpMessages))
        << zolv::testing::ReadFileBytes(status);

    // The window taking files shows only in the peer's action, which follows our answers.
    const std::size_t before = accepted();
    ASSERT_TRUE(DragFromPeer(*server, {780, 120}, {200, 480}, [&] { return accepted() > before; }));
    ASSERT_TRUE(XServer::WaitUntil([&] { return !g_dropped.empty(); }, 20000, PumpMessages))
        << zolv::testing::ReadFileBytes(status);
    EXPECT_EQ(g_dropped, (std::vector<UnicodeString>{rtl::Utf8ToUtf16((dir / "a b.flac").string())}));
    DestroyWindow(files);
}

} // namespace
