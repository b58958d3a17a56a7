// One real run of the skinned playlist control on a private Xvfb: a window routes its messages
// through the scene controller to the control, which paints a playlist of ffmpeg-made files.
// xdotool clicks and keys select rows (checked on the screen's pixels and in the playlist), a
// double click raises the play event, and a file dragged from a GTK program over XDND is added
// where it was dropped.

#include "shared/skins/scene/tests/PlaylistTestSupport.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace playlisttest;
using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 100, kTop = 100, kWidth = 200, kHeight = 200;

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Adding files ends on the main thread's synchronize queue.
    CheckSynchronize();
    gdi::PresentThreadWindows();
}

// The scene's window: messages go to the controller first; it paints the layout in 32 bits.
class PlaylistWindow : public BareRoot {
public:
    TRUKSceneController* Controller = nullptr;
    TRUKLayout* Layout = nullptr;

protected:
    void WndProc(TMessage& m) override {
        if (Controller && Controller->ProcessMessage(m)) return;
        BareRoot::WndProc(m);
    }
    void Paint() override {
        if (!Layout) return;
        scenetest::Surface surface(kWidth, kHeight);
        Layout->Paint(surface.DC());
        BitBlt(Canvas()->Handle(), 0, 0, kWidth, kHeight, surface.DC(), 0, 0, SRCCOPY);
    }
};

class WindowHost : public TestHost {
public:
    HWND LayoutWindow() override { return Window && Window->HandleAllocated() ? Window->Handle() : nullptr; }
    bool LayoutInvalidate(const TRect& r, bool immediately) override {
        (void)immediately;
        if (HWND wnd = LayoutWindow()) {
            RECT rc{r.Left, r.Top, r.Right, r.Bottom};
            ::InvalidateRect(wnd, &rc, false);
        }
        return true;
    }
    TWinControl* Window = nullptr;
};

struct Peer : zolv::testing::GtkDndPeer {
    Peer(const std::string& display, const std::vector<std::string>& args)
        : GtkDndPeer(std::string(ZOLV_TEST_SOURCE_DIR) +
                         "/../../../../platform/x11/tests/data/gtk_dnd_peer.py",
                     display, args) {}
};

struct Events {
    Integer played = 0;
    Integer asked = 0;
    void Play(TObject*) { ++played; }
    void DropTo(TVUXDropTarget*, TPoint, TZOLVPlaylistViewDropToPosition& position, bool&) {
        ++asked;
        position = dtpCurrent;
    }
};

class PlaylistOnXServer : public PlaylistViewFixture {};

TEST_F(PlaylistOnXServer, RealClicksKeysAndAGtkDropReachThePlaylist) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());

    auto window = std::make_unique<PlaylistWindow>();
    window->SetBounds(kLeft, kTop, kWidth, kHeight);
    WindowHost windowHost;
    windowHost.Window = window.get();
    TComponent owner(nullptr);
    Events events;
    {
        TRUKLayout sceneLayout(&windowHost);
        auto* client = new TRUKLayoutContainer(nullptr);
        client->SetAlignment(laClient);
        client->SetParent(&sceneLayout);
        auto* control = rtl::New<TRUKPlaylist>(&owner);
        control->SetName(u"Playlist");
        control->PlaceInfo()->SetAnchors({akLeft, akTop, akRight, akBottom});
        control->SetParent(client);
        FillSkin(*control->Resources()->SkinMarks(), 10, 20, 0x00FF00);
        control->OnItemDblClick = TNotifyEvent(&events, &Events::Play);
        control->OnGetDropToIndex = TZOLVPlaylistViewDropToPositionEvent(&events, &Events::DropTo);
        sceneLayout.Resize(TRect(0, 0, kWidth, kHeight));
        TRUKSceneController controller(window.get(), &sceneLayout);
        window->Controller = &controller;
        window->Layout = &sceneLayout;
        window->Show();
        Pump();
        ASSERT_EQ(control->Storage(), p);

        // Row i spans 4 + 24 i .. 28 + 24 i; its first line of pixels is background only.
        auto rowPixel = [&](int row) { return server->Pixel(kLeft + 150, kTop + 4 + 24 * row + 1); };
        const std::uint32_t selected = 0xA6CAF0, normal = 0xAAAAAA;
        ASSERT_TRUE(XServer::WaitUntil([&] { return rowPixel(2) == normal; }, 15000, Pump))
            << std::hex << rowPixel(2);
        auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            return RunTool(args) == 0;
        };
        auto rowY = [&](int row) { return std::to_string(kTop + 4 + 24 * row + 12); };
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(kLeft + 100), rowY(2), "click", "1"}));
        EXPECT_TRUE(XServer::WaitUntil([&] { return rowPixel(2) == selected; }, 15000, Pump))
            << std::hex << rowPixel(2);
        EXPECT_TRUE(p->GetItem(2)->GetSelected());
        EXPECT_EQ(RUKController()->FocusedControl(), control) << "a press focuses the playlist";

        ASSERT_TRUE(xdotool({"key", "Down", "shift+Down"}));
        EXPECT_TRUE(XServer::WaitUntil([&] { return rowPixel(4) == selected && rowPixel(3) == selected; },
                                       15000, Pump))
            << std::hex << rowPixel(3) << " " << rowPixel(4);
        EXPECT_EQ(rowPixel(2), normal);
        EXPECT_EQ(p->GetFocusedObject(), p->GetItem(4));

        ASSERT_TRUE(xdotool({"mousemove", std::to_string(kLeft + 100), rowY(5), "click", "--repeat", "2",
                             "--delay", "80", "1"}));
        EXPECT_TRUE(XServer::WaitUntil([&] { return events.played == 1; }, 15000, Pump));
        EXPECT_EQ(p->GetFocusedObject(), p->GetItem(5)) << "the double-clicked entry is the focused one";

        // A file dragged from a GTK program onto the lower half of row 1 goes in after it.
        const auto dropped = zolv::testing::MakeTempDir("pldrop") / "dropped.flac";
        ASSERT_EQ(
            RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
                     "-t", "1", "-metadata", "title=Dropped", dropped.string()}),
            0);
        const std::string status = (dropped.parent_path() / "status").string();
        Peer peer(server->Display(), {"source", "450", "100", "file://" + dropped.string(), status});
        ASSERT_TRUE(peer.Running());
        ASSERT_TRUE(XServer::WaitUntil(
            [&] { return zolv::testing::ReadFileBytes(status).find("READY") != std::string::npos; }, 20000,
            Pump));
        server->MovePointer(520, 160);
        server->Button(1, true);
        int step = 0;
        const int targetY = kTop + 4 + 24 + 18;
        const bool over = XServer::WaitUntil(
            [&] { return control->Navigator()->DragDrop()->DropIndex() == 2; }, 20000,
            [&] {
                ++step;
                server->MovePointer(kLeft + 100 + (step % 2), targetY + (step % 3 == 0 ? 1 : 0));
                Pump();
            });
        EXPECT_TRUE(over) << zolv::testing::ReadFileBytes(status);
        EXPECT_TRUE(control->ViewItems()->GetItem(1)->GetDropHit()) << "the drop line is under row 1";
        server->Button(1, false);
        EXPECT_TRUE(XServer::WaitUntil([&] { return p->GetItemsCount() == 13; }, 20000, Pump))
            << zolv::testing::ReadFileBytes(status);
        EXPECT_EQ(events.asked, 1);
        ASSERT_EQ(p->GetItemsCount(), 13);
        EXPECT_EQ(p->GetItem(2)->GetFileName(), PlU(dropped));
        EXPECT_EQ(control->Navigator()->DragDrop()->DropIndex(), -1) << "the drop line goes with the drop";

        window->Controller = nullptr;
        window->Layout = nullptr;
        RUKController()->SetMouseCapture(nullptr);
        RUKController()->SetFocusedControl(nullptr);
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetHoverLayoutItem(nullptr);
    }
    window.reset();
    Pump();
}

} // namespace
