// Drags out through the back end's calls alone (no pointer), onto the GTK peer on the shared
// Xvfb: four types, so the target reads them from XdndTypeList; its answers come back as Status
// and Finished; coming back over our windows leaves it.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

namespace {

using zolv::testing::XServer;

void PumpMain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The GTK peer as a drop target, killed with the test.
struct DropPeer : zolv::testing::GtkDndPeer {
    DropPeer(const std::string& display, const std::string& mode, const std::string& status)
        : GtkDndPeer(std::string(ZOLV_TEST_SOURCE_DIR) + "/data/gtk_dnd_peer.py", display,
                     {mode, "700", "60", status}) {}
};

std::size_t PeerLines(const std::string& file, const std::string& start) {
    const std::string text = "\n" + zolv::testing::ReadFileBytes(file);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(X11DragOut, ATargetReadingTheTypeListTakesTheDropAndLeavingTellsIt) {
    ZOLV_REQUIRE_XSERVER(server);
    std::vector<win::DndEvent> got;
    zolv::testing::ScopedX11Backend backend(server->Display(), [] {
        PumpMain();
        win::SetDndHandler(nullptr);
    });
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    win::SetDndHandler([&](const win::DndEvent& e) { got.push_back(e); });
    auto last = [&](win::DndEvent::Kind kind, std::uint32_t serial) -> const win::DndEvent* {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->kind == kind && it->serial == serial) return &*it;
        return nullptr;
    };

    const auto dir = zolv::testing::MakeTempDir("dragout");
    const std::string status = (dir / "status").string();
    DropPeer peer(server->Display(), "target", status);
    ASSERT_TRUE(peer.Running());
    ASSERT_TRUE(XServer::WaitUntil([&] { return PeerLines(status, "READY") == 1; }, 20000, PumpMain));

    const std::string path = (dir / "ä b.flac").string();
    const std::vector<UnicodeString> formats{u"UTF8_STRING", u"text/plain;charset=utf-8", u"text/plain",
                                             u"text/uri-list"};
    const std::vector<std::vector<std::uint8_t>> items{Bytes(path), Bytes(path), Bytes(path),
                                                       Bytes("file://" + path + "\r\n")};
    constexpr DWORD kCopy = 1, kMove = 2;
    // Follows the pointer across the peer until its answer for `serial` holds `accepted`.
    auto moveUntil = [&](std::uint32_t serial, bool accepted) {
        int step = 0;
        return XServer::WaitUntil(
            [&] {
                const auto* s = last(win::DndEvent::Status, serial);
                return s && (s->effects != 0) == accepted;
            },
            20000,
            [&] {
                ++step;
                backend->DragMotion(serial, POINT{780 + step % 2, 120 + step % 3}, true, kCopy | kMove);
                PumpMain();
            });
    };

    // Left again before the drop: the peer had taken it, then nothing is taken.
    ASSERT_TRUE(backend->BeginDrag(nullptr, formats, items, kCopy | kMove, 1));
    ASSERT_TRUE(moveUntil(1, true));
    EXPECT_EQ(last(win::DndEvent::Status, 1)->effects, kCopy);
    backend->DragMotion(1, POINT{}, false, kCopy | kMove);
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            const auto* s = last(win::DndEvent::Status, 1);
            return s && s->effects == 0;
        },
        20000, PumpMain));
    backend->EndDrag(1, false);
    ASSERT_TRUE(XServer::WaitUntil([&] { return last(win::DndEvent::Finished, 1); }, 20000, PumpMain));
    EXPECT_EQ(last(win::DndEvent::Finished, 1)->effects, 0u);

    // Dropped: the peer reads the list from XdndTypeList and fetches the URIs.
    ASSERT_TRUE(backend->BeginDrag(nullptr, formats, items, kCopy | kMove, 2));
    ASSERT_TRUE(moveUntil(2, true));
    backend->EndDrag(2, true);
    ASSERT_TRUE(XServer::WaitUntil([&] { return last(win::DndEvent::Finished, 2); }, 20000, PumpMain));
    EXPECT_EQ(last(win::DndEvent::Finished, 2)->effects, kCopy);
    ASSERT_TRUE(XServer::WaitUntil([&] { return PeerLines(status, "FILE") == 1; }, 20000, PumpMain));
    EXPECT_NE(zolv::testing::ReadFileBytes(status).find("FILE " + path + "\n"), std::string::npos)
        << zolv::testing::ReadFileBytes(status);
    EXPECT_EQ(PeerLines(status, "GOT"), 1u);

    // A drag that was never begun or already ended is not spoken for.
    backend->DragMotion(2, POINT{780, 120}, true, kCopy);
    backend->EndDrag(2, true);
    PumpMain();
    std::size_t finished = 0;
    for (const auto& e : got)
        finished += e.kind == win::DndEvent::Finished && e.serial == 2;
    EXPECT_EQ(finished, 1u);
}

} // namespace
