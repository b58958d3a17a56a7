// One real run of the skinned playlist control on a private Xvfb: a window routes its messages
// through the scene controller to the control, which paints a playlist of ffmpeg-made files.
// xdotool clicks and keys select rows (checked on the screen's pixels and in the playlist), a
// double click raises the play event, and a file dragged from a GTK program over XDND is added
// where it was dropped.

#include "shared/skins/scene/RUK.Controls.PlaylistTabs.h"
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

// Screen pixels and pointer positions are in root coordinates, so the tests add kLeft and kTop to
// window positions. The window covers 100 to 299 both ways, clear of the press on the drag source
// at (520, 160).
constexpr int kLeft = 100, kTop = 100, kWidth = 200, kHeight = 200;

// Empties the queue without blocking and returns. WaitUntil takes it as the step between checks,
// so the thread that does the checking also runs the window.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Adding files ends on the main thread's synchronize queue.
    CheckSynchronize();
    // Comes last, so that what the messages and the synchronized calls above have drawn can show
    // up in the pixels read from the server.
    gdi::PresentThreadWindows();
}

// The scene's window: messages go to the controller first; it paints the layout in 32 bits.
class PlaylistWindow : public BareRoot {
public:
    // Neither pointer is owned. Both stay null until the scene is built and are nulled again
    // before it is destroyed; in between, messages reach objects on the test's stack.
    TRUKSceneController* Controller = nullptr;
    TRUKLayout* Layout = nullptr;

protected:
    void WndProc(TMessage& m) override {
        // True from the controller ends the handling; other messages, and those that come while
        // there is no controller, take the plain window's path.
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
    // Null while the window has no handle, which makes LayoutInvalidate a no-op at that stage.
    HWND LayoutWindow() override { return Window && Window->HandleAllocated() ? Window->Handle() : nullptr; }
    // The immediate flag is ignored: the area is only marked as dirty, and the paint follows when
    // Pump next dispatches messages. True is returned even if there was no window to mark.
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

// Counts the calls to the handlers. The control's events hold the address of this object.
struct Events {
    Integer played = 0;
    Integer asked = 0;
    void Play(TObject*) { ++played; }
    // Asks for the place under the pointer, so the test can expect the new entry at the marked
    // row. The flag is left as it came.
    void DropTo(TVUXDropTarget*, TPoint, TZOLVPlaylistViewDropToPosition& position, bool&) {
        ++asked;
        position = dtpCurrent;
    }
};

class PlaylistOnXServer : public PlaylistViewFixture {};

// The steps build on each other: the keys start from the clicked row 2, and the drop relies on the
// playlist still having its first twelve entries. Inputs are followed by a wait on their visible
// effect, since they reach the window through the X server and not by a direct call.
TEST_F(PlaylistOnXServer, RealClicksKeysAndAGtkDropReachThePlaylist) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    // Declared before the window, so the connection outlives it and the last Pump.
    zolv::testing::ScopedX11Backend x11(server->Display(), &Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    // Without groups the rows are the entries themselves, so row i on the screen is item i of the
    // playlist.
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());

    auto window = std::make_unique<PlaylistWindow>();
    window->SetBounds(kLeft, kTop, kWidth, kHeight);
    WindowHost windowHost;
    windowHost.Window = window.get();
    TComponent owner(nullptr);
    Events events;
    {
        // The inner scope destroys the controller and the layout while the window and its host
        // still exist.
        TRUKLayout sceneLayout(&windowHost);
        auto* client = new TRUKLayoutContainer(nullptr);
        client->SetAlignment(laClient);
        client->SetParent(&sceneLayout);
        auto* control = rtl::New<TRUKPlaylist>(&owner);
        control->SetName(u"Playlist");
        // Anchored on four sides inside a container that fills the layout, the control takes the
        // full 200 x 200 from the Resize below.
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
        // Nothing here assigned the playlist to the control; it has picked up the one made above
        // by itself.
        ASSERT_EQ(control->Storage(), p);

        // Row i spans 4 + 24 i .. 28 + 24 i; its first line of pixels is background only.
        auto rowPixel = [&](int row) { return server->Pixel(kLeft + 150, kTop + 4 + 24 * row + 1); };
        const std::uint32_t selected = 0xA6CAF0, normal = 0xAAAAAA;
        // The rows must be on the screen before the first click, or there would be nothing to hit.
        ASSERT_TRUE(XServer::WaitUntil([&] { return rowPixel(2) == normal; }, 15000, Pump))
            << std::hex << rowPixel(2);
        // True means only that the tool exited with 0. Whether the input had its effect is checked
        // by the waits that follow.
        auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            return RunTool(args) == 0;
        };
        // The middle of the 24-pixel row: for row 2, 100 + 4 + 48 + 12 = 164.
        auto rowY = [&](int row) { return std::to_string(kTop + 4 + 24 * row + 12); };
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(kLeft + 100), rowY(2), "click", "1"}));
        EXPECT_TRUE(XServer::WaitUntil([&] { return rowPixel(2) == selected; }, 15000, Pump))
            << std::hex << rowPixel(2);
        EXPECT_TRUE(p->GetItem(2)->GetSelected());
        EXPECT_EQ(RUKController()->FocusedControl(), control) << "a press focuses the playlist";

        // Down moves the selection from row 2 to row 3, and shift+Down extends it to row 4. That
        // leaves 3 and 4 selected, 2 cleared and the focus on 4.
        ASSERT_TRUE(xdotool({"key", "Down", "shift+Down"}));
        EXPECT_TRUE(XServer::WaitUntil([&] { return rowPixel(4) == selected && rowPixel(3) == selected; },
                                       15000, Pump))
            << std::hex << rowPixel(3) << " " << rowPixel(4);
        EXPECT_EQ(rowPixel(2), normal);
        EXPECT_EQ(p->GetFocusedObject(), p->GetItem(4));

        // The two clicks are 80 ms apart, close enough to count as one double click. Row 5 was not
        // selected before, so the focus check below can't pass on old state.
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(kLeft + 100), rowY(5), "click", "--repeat", "2",
                             "--delay", "80", "1"}));
        EXPECT_TRUE(XServer::WaitUntil([&] { return events.played == 1; }, 15000, Pump));
        EXPECT_EQ(p->GetFocusedObject(), p->GetItem(5)) << "the double-clicked entry is the focused one";

        // A file dragged from a GTK program onto the lower half of row 1 goes in after it.
        const auto dropped = zolv::testing::MakeTempDir("pldrop") / "dropped.flac";
        // One second of silence is enough for a real, readable file.
        ASSERT_EQ(
            RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
                     "-t", "1", "-metadata", "title=Dropped", dropped.string()}),
            0);
        const std::string status = (dropped.parent_path() / "status").string();
        Peer peer(server->Display(), {"source", "450", "100", "file://" + dropped.string(), status});
        ASSERT_TRUE(peer.Running());
        // The peer reports through the status file. Pressing before READY could miss its window.
        ASSERT_TRUE(XServer::WaitUntil(
            [&] { return zolv::testing::ReadFileBytes(status).find("READY") != std::string::npos; }, 20000,
            Pump));
        server->MovePointer(520, 160);
        server->Button(1, true);
        int step = 0;
        // This is y = 146. Row 1 spans 128 to 152 with its middle at 140, so 146 and the wobble to
        // 147 both lie in the lower half.
        const int targetY = kTop + 4 + 24 + 18;
        // Drop index 2 means in front of item 2, that is, after row 1. The result is kept and
        // checked without stopping the test, so the button is released even after a timeout.
        const bool over = XServer::WaitUntil(
            [&] { return control->Navigator()->DragDrop()->DropIndex() == 2; }, 20000,
            [&] {
                ++step;
                // The x coordinate alternates between 200 and 201, so each step is a real move; a
                // pointer that stands still produces no motion events to drive the drag.
                server->MovePointer(kLeft + 100 + (step % 2), targetY + (step % 3 == 0 ? 1 : 0));
                Pump();
            });
        EXPECT_TRUE(over) << zolv::testing::ReadFileBytes(status);
        // Has to be read before the release, because the drop clears the mark.
        EXPECT_TRUE(control->ViewItems()->GetItem(1)->GetDropHit()) << "the drop line is under row 1";
        server->Button(1, false);
        // Twelve entries plus the dropped one. The adding ends in the synchronize queue, so the
        // count changes only while Pump runs.
        EXPECT_TRUE(XServer::WaitUntil([&] { return p->GetItemsCount() == 13; }, 20000, Pump))
            << zolv::testing::ReadFileBytes(status);
        EXPECT_EQ(events.asked, 1);
        // Stops here if the file did not arrive, before item 2 is taken for the dropped one.
        ASSERT_EQ(p->GetItemsCount(), 13);
        EXPECT_EQ(p->GetItem(2)->GetFileName(), PlU(dropped));
        EXPECT_EQ(control->Navigator()->DragDrop()->DropIndex(), -1) << "the drop line goes with the drop";

        // The window outlives this scope, so it must let go of the controller and layout before
        // the closing brace destroys them.
        window->Controller = nullptr;
        window->Layout = nullptr;
        // RUKController() is shared beyond this scene, so its references to the control and layout
        // items are dropped while those still exist.
        RUKController()->SetMouseCapture(nullptr);
        RUKController()->SetFocusedControl(nullptr);
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetHoverLayoutItem(nullptr);
    }
    // The window goes after the scene, and Pump then handles what its destruction left in the
    // queue, with the X connection still open.
    window.reset();
    Pump();
}

// Frames side by side, each one opaque colour (0xRRGGBB).
void Frames(TVUXSkinImage& image, Integer w, Integer h, std::initializer_list<std::uint32_t> colours) {
    const Integer count = Integer(colours.size());
    image.BeginUpdate();
    image.InitializeBitmap(w * count, h);
    Integer frame = 0;
    for (std::uint32_t rgb : colours) {
        // Frames share each bitmap line, so a line is w * count pixels long. With two frames of
        // width 50, pixel (0, 1) of frame 1 is at 1 * 100 + 50 = 150. TRGBQuad starts with blue,
        // hence the low byte first.
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x)
                image.Bits()[y * w * count + frame * w + x] =
                    TRGBQuad{Byte(rgb), Byte(rgb >> 8), Byte(rgb >> 16), 255};
        ++frame;
    }
    image.SetFrameCount(count);
    image.EndUpdate();
    image.Changed();
}

TEST_F(PlaylistOnXServer, TabsTakeARealClickAndGtkDropsOntoAndBetweenTabs) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    // A static setting shared by the tab controls, put back at the end. With no scrolling in
    // progress, tabs can be found at fixed multiples of 50 pixels.
    TRUKPlaylistTabs::AnimateScrolling() = false;
    TZOLVPlaylistStorage* first = MakePlaylist(u"First", {});
    // With false, the second playlist does not become the active one; the first colour check below
    // relies on that.
    TZOLVPlaylistStorage* second = MakePlaylist(u"Second", {}, false);
    // Taken after both playlists are made, so later counts show only what the drops add.
    const Integer before = PlaylistController()->GetStorageCount();

    auto window = std::make_unique<PlaylistWindow>();
    window->SetBounds(kLeft, kTop, kWidth, kHeight);
    WindowHost windowHost;
    windowHost.Window = window.get();
    {
        TRUKLayout sceneLayout(&windowHost);
        auto* client = new TRUKLayoutContainer(nullptr);
        client->SetAlignment(laClient);
        client->SetParent(&sceneLayout);
        auto* tabs = rtl::New<TRUKPlaylistTabs>(nullptr);
        tabs->PlaceInfo()->SetAnchors({akLeft, akTop, akRight, akBottom});
        tabs->SetParent(client);
        // Tabs of 50 x 30: grey, blue when active.
        constexpr std::uint32_t grey = 0x808080, blue = 0x2040C0;
        // Frame 0 is the normal tab and frame 1 the active one, so a single pixel tells which tab
        // is active.
        Frames(*tabs->TabsOptions()->Skin(), 50, 30, {grey, blue});
        sceneLayout.Resize(TRect(0, 0, kWidth, kHeight));
        TRUKSceneController controller(window.get(), &sceneLayout);
        window->Controller = &controller;
        window->Layout = &sceneLayout;
        window->Show();
        Pump();
        // The positions are looked up, not assumed, and a negative result means the playlist has
        // no tab.
        const Integer firstTab = tabs->ViewInfo()->FindButtonWithStorage(first);
        const Integer secondTab = tabs->ViewInfo()->FindButtonWithStorage(second);
        ASSERT_GE(firstTab, 0);
        ASSERT_GE(secondTab, 0);
        // Halfway across the tab and 2 pixels below its top: tab 1 is read at x = 100 + 50 + 25 =
        // 175, y = 102.
        auto tabPixel = [&](Integer tab) { return server->Pixel(kLeft + 50 * tab + 25, kTop + 2); };
        EXPECT_TRUE(XServer::WaitUntil(
            [&] { return tabPixel(firstTab) == blue && tabPixel(secondTab) == grey; }, 15000, Pump))
            << std::hex << tabPixel(firstTab) << " " << tabPixel(secondTab);
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 50 * secondTab + 25),
                           std::to_string(kTop + 15), "click", "1"}),
                  0);
        EXPECT_TRUE(XServer::WaitUntil(
            [&] { return tabPixel(secondTab) == blue && tabPixel(firstTab) == grey; }, 15000, Pump));
        EXPECT_EQ(PlaylistController()->GetActiveStorage(), second);

        const auto dir = zolv::testing::MakeTempDir("tabsdrop");
        const auto dropped = dir / "dropped.flac";
        ASSERT_EQ(RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "anullsrc=r=8000:cl=mono", "-t", "1", dropped.string()}),
                  0);
        const std::string status = (dir / "status").string();
        Peer peer(server->Display(), {"source", "450", "100", "file://" + dropped.string(), status});
        ASSERT_TRUE(peer.Running());
        ASSERT_TRUE(XServer::WaitUntil(
            [&] { return zolv::testing::ReadFileBytes(status).find("READY") != std::string::npos; }, 20000,
            Pump));
        // Counts how often the text occurs in the status file, which is read anew each time
        // because the peer goes on writing to it.
        auto seen = [&](const std::string& line) {
            const std::string text = zolv::testing::ReadFileBytes(status);
            std::size_t n = 0;
            for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at)
                ++n;
            return n;
        };
        // Presses on the peer, moves to x until the tabs see the expected target, releases. The
        // peer may report the pointer's last move only after the check, so x and x + 1 must give
        // the same target.
        auto dragTo = [&](int x, Integer tab, TZOLVPlaylistDropItemPosition position) {
            server->MovePointer(520, 160);
            server->Button(1, true);
            int step = 0;
            const bool over = XServer::WaitUntil(
                [&] {
                    const auto& info = tabs->DragDropInfo();
                    // Both must match: the same tab is the target for a drop onto it (dipNone) and
                    // for one in front of it (dipBefore).
                    return info.Target == tabs->ViewInfo()->Tab(tab) && info.Position == position;
                },
                20000,
                [&] {
                    ++step;
                    server->MovePointer(x + (step % 2), kTop + 15 + (step % 3 == 0 ? 1 : 0));
                    Pump();
                });
            // Released even if the target was not reached, so the button is not left held down.
            server->Button(1, false);
            return over;
        };
        // Onto the middle of the first tab: into its playlist.
        ASSERT_TRUE(dragTo(kLeft + 50 * firstTab + 25, firstTab, dipNone))
            << zolv::testing::ReadFileBytes(status);
        EXPECT_TRUE(XServer::WaitUntil([&] { return first->GetItemsCount() == 1; }, 20000, Pump))
            << zolv::testing::ReadFileBytes(status);
        // A drop onto a tab adds to that playlist and makes no new one.
        EXPECT_EQ(PlaylistController()->GetStorageCount(), before);
        // The second drag may start only when the peer has finished the first; one IDLE stands for
        // one finished drag.
        ASSERT_TRUE(XServer::WaitUntil([&] { return seen("IDLE") == 1; }, 20000, Pump));
        // Near the left edge of the first tab (inside the control's 4-pixel margin, outside the
        // tab's middle from 10 on): a new playlist before it, named after the folder.
        ASSERT_TRUE(dragTo(kLeft + 50 * firstTab + 5, firstTab, dipBefore))
            << zolv::testing::ReadFileBytes(status);
        EXPECT_TRUE(XServer::WaitUntil([&] { return PlaylistController()->GetStorageCount() == before + 1; },
                                       20000, Pump));
        // The new playlist took the place of the first and moved it up by one, so it is found just
        // before it.
        TZOLVPlaylistStorage* made = PlaylistController()->GetStorageItem(first->GetIndex() - 1);
        ASSERT_NE(made, nullptr) << "first at " << first->GetIndex() << " of "
                                 << PlaylistController()->GetStorageCount() << "; last holds "
                                 << PlaylistController()
                                        ->GetStorageItem(PlaylistController()->GetStorageCount() - 1)
                                        ->GetItemsCount();
        EXPECT_NE(made, first);
        // The playlist appears before its file is necessarily in it, so the entry gets a wait of
        // its own.
        EXPECT_TRUE(XServer::WaitUntil([&] { return made->GetItemsCount() == 1; }, 20000, Pump));
        EXPECT_EQ(first->GetItemsCount(), 1);

        // As in the test above, the window and the shared controller let go of the scene before it
        // is destroyed.
        window->Controller = nullptr;
        window->Layout = nullptr;
        RUKController()->SetMouseCapture(nullptr);
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetHoverLayoutItem(nullptr);
    }
    window.reset();
    Pump();
    TRUKPlaylistTabs::AnimateScrolling() = true;
}

} // namespace
