// One real run of drags from another program: a GTK window on a private Xvfb drags a file
// (text/uri-list over XDND) onto our window with a drop target, and onto a window that only
// accepts files (WM_DROPFILES). The pointer is driven through XTEST. And one of drags out:
// files dragged from our window (xdotool) onto a GTK window that takes them and one that
// refuses them.

#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/VUX.DropTarget.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// The GTK peer, killed with the test.
struct Peer : zolv::testing::GtkDndPeer {
    Peer(const std::string& display, const std::vector<std::string>& args)
        : GtkDndPeer(std::string(ZOLV_TEST_SOURCE_DIR) + "/../../../platform/x11/tests/data/gtk_dnd_peer.py",
                     display, args) {}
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

// A window taking files as WM_DROPFILES (into g_dropped), shown at (x, y) without activating.
HWND ShowFilesWindow(const char16_t* cls, int x, int y) {
    g_dropped.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = FilesProc;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    HWND files = CreateWindowExW(0, cls, u"", WS_POPUP, x, y, 300, 200, nullptr, nullptr, nullptr, nullptr);
    DragAcceptFiles(files, 1);
    ShowWindow(files, SW_SHOWNA);
    PumpMessages();
    return files;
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
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpMessages);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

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

    HWND files = ShowFilesWindow(u"DragDropOnXServerFiles", 60, 400);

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

// A file manager's drag of thousands of files: the list is larger than one property may be, so
// GTK sends it in INCR chunks; every name arrives, in order.
TEST(DragDropOnXServer, ThousandsOfFilesDraggedFromAGtkProgramArriveInOrderAsWmDropFiles) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpMessages);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    HWND files = ShowFilesWindow(u"DragDropOnXServerManyFiles", 60, 60);

    const auto dir = zolv::testing::MakeTempDir("dnd-many");
    const std::string status = (dir / "status").string();
    std::vector<std::string> args{"source", "700", "60"};
    std::vector<UnicodeString> expected;
    std::size_t listBytes = 0;
    for (int i = 0; i < 2500; ++i) {
        const std::string name =
            "track " + std::to_string(i) + " " + std::string(110, char('a' + i % 26)) + ".flac";
        const std::string path = (dir / name).string();
        zolv::testing::WriteFileBytes(dir / name, "x");
        std::string escaped = name;
        for (std::size_t at; (at = escaped.find(' ')) != std::string::npos;)
            escaped.replace(at, 1, "%20");
        args.push_back("file://" + dir.string() + "/" + escaped);
        listBytes += args.back().size() + 2;
        expected.push_back(rtl::Utf8ToUtf16(path));
    }
    ASSERT_GT(listBytes, 256u * 1024);
    args.push_back(status);
    Peer peer(server->Display(), args);
    ASSERT_TRUE(peer.Running());
    ASSERT_TRUE(XServer::WaitUntil(
        [&] { return zolv::testing::ReadFileBytes(status).find("READY") != std::string::npos; }, 20000,
        PumpMessages));

    // The peer drops only after our accepting answer, which shows as its action.
    ASSERT_TRUE(DragFromPeer(*server, {780, 120}, {200, 150}, [&] {
        return zolv::testing::ReadFileBytes(status).find("ACTION 2") != std::string::npos;
    }));
    ASSERT_TRUE(XServer::WaitUntil([&] { return !g_dropped.empty(); }, 20000, PumpMessages))
        << zolv::testing::ReadFileBytes(status);
    EXPECT_EQ(g_dropped.size(), expected.size());
    EXPECT_TRUE(g_dropped == expected);
    DestroyWindow(files);
}

// A window that starts a drag of its files when pressed.
class DragOutWindow : public PatternRoot {
public:
    std::function<void()> onPress;
    void Dispatch(TMessage& m) override {
        if ((m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) && onPress) onPress();
        PatternRoot::Dispatch(m);
    }
};

class DragOutOwner : public TInterfacedObject, public IVUXDropSourceOperation {
    ZOLV_CLASS(DragOutOwner, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXDropSourceOperation)
public:
    std::atomic<bool> began{false}, ended{false};
    std::atomic<Integer> effect{-1};
    void DropSourceBegin() override { began = true; }
    void DropSourceDrop(bool&) override {}
    void DropSourceEnd(Integer e, TShiftState) override {
        effect = e;
        ended = true;
    }
};
ZOLV_CLASS_IMPL(DragOutOwner)

std::size_t StatusLines(const std::string& file, const std::string& start) {
    const std::string text = "\n" + zolv::testing::ReadFileBytes(file);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

TEST(DragDropOnXServer, FilesDraggedOntoAGtkProgramArriveAsUrisAndARefusalGivesNoEffect) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndSynchronize);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    const auto dir = zolv::testing::MakeTempDir("dndout");
    const std::vector<std::string> few{(dir / "a b.flac").string(), (dir / "Ünï 100%.ogg").string()};
    for (const auto& p : few)
        zolv::testing::WriteFileBytes(p, "x");
    // Enough long names that the list goes over in INCR chunks (over 256 KiB).
    std::vector<std::string> many;
    for (int i = 0; i < 2500; ++i)
        many.push_back(
            (dir / ("track " + std::to_string(i) + " " + std::string(100, 'x') + ".flac")).string());
    auto source = std::make_unique<DragOutWindow>();
    source->SetBounds(60, 60, 300, 200);
    source->Show();
    PumpAndSynchronize();
    SetForegroundWindow(source->Handle());
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == source->Handle(); }, 20000,
                                   PumpAndSynchronize));

    const std::string taking = (dir / "taking").string(), refusing = (dir / "refusing").string(),
                      silent = (dir / "silent").string();
    Peer target(server->Display(), {"target", "700", "60", taking});
    Peer refuser(server->Display(), {"refuse", "700", "400", refusing});
    Peer mute(server->Display(), {"silent", "1000", "400", silent});
    ASSERT_TRUE(target.Running() && refuser.Running() && mute.Running());
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            return StatusLines(taking, "READY") && StatusLines(refusing, "READY") &&
                   StatusLines(silent, "READY");
        },
        20000, PumpAndSynchronize));

    struct Case {
        const char* name;
        std::string status;
        POINT at;
        const char* answer; // the peer's line for each position it answered
        const std::vector<std::string>* paths;
        Integer effect;
    };
    const Case cases[] = {{"taken", taking, {780, 120}, "OVER", &few, DROPEFFECT_COPY},
                          {"refused", refusing, {780, 460}, "REFUSED", &few, DROPEFFECT_NONE},
                          {"taken in chunks", taking, {780, 120}, "OVER", &many, DROPEFFECT_COPY},
                          // Accepts, but never says it finished: given up on.
                          {"never finished", silent, {1080, 460}, "OVER", &few, DROPEFFECT_NONE}};
    std::size_t taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVUXStringList files;
        for (const auto& p : *c.paths)
            files.Add(rtl::Utf8ToUtf16(p));
        ComPtr<DragOutOwner> owner(new DragOutOwner);
        source->onPress = [&] {
            DropSourceExecute(&files, ComPtr<IUnknown>(static_cast<IVUXDropSourceOperation*>(owner.Get())),
                              {dsaCopy, dsaMove});
        };
        RunTool({"xdotool", "mousemove", "200", "150", "mousedown", "1"});
        ASSERT_TRUE(XServer::WaitUntil([&] { return owner->began.load(); }, 20000, PumpAndSynchronize));
        // A second answered position means the first answer reached us: we send one position
        // at a time. The pump then hands it to the drag.
        const std::size_t before = StatusLines(c.status, c.answer);
        int step = 0;
        ASSERT_TRUE(XServer::WaitUntil([&] { return StatusLines(c.status, c.answer) >= before + 2; }, 20000,
                                       [&] {
                                           ++step;
                                           RunTool({"xdotool", "mousemove", std::to_string(c.at.x + step % 2),
                                                    std::to_string(c.at.y + step % 3)});
                                           PumpAndSynchronize();
                                       }))
            << zolv::testing::ReadFileBytes(c.status);
        PumpAndSynchronize();
        RunTool({"xdotool", "mouseup", "1"});
        ASSERT_TRUE(XServer::WaitUntil([&] { return owner->ended.load(); }, 20000, PumpAndSynchronize));
        EXPECT_EQ(owner->effect, c.effect);
        source->onPress = nullptr;
        if (c.status != taking) continue;
        // The peer's file names from the list it got, in order.
        ASSERT_TRUE(XServer::WaitUntil([&] { return StatusLines(taking, "GOT") == taken + 1; }, 20000,
                                       PumpAndSynchronize));
        ++taken;
        const std::string text = zolv::testing::ReadFileBytes(taking);
        std::vector<std::string> got;
        for (std::size_t at = text.rfind("\nGOT "); (at = text.find("\nFILE ", at)) != std::string::npos;) {
            at += 6;
            got.push_back(text.substr(at, text.find('\n', at) - at));
        }
        EXPECT_EQ(got, *c.paths);
    }
    // The refused drag left its peer; the silent one was dropped on.
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return StatusLines(refusing, "LEFT") == 1; }, 20000, PumpAndSynchronize))
        << zolv::testing::ReadFileBytes(refusing);
    EXPECT_EQ(StatusLines(silent, "DROPPED"), 1u);
}

} // namespace
