// Real runs of skin forms on a private Xvfb: a form painted from its 32-bit layer shows its colour
// where the layer is opaque and the white root at its transparent corners (cut by its mask and as
// a layered window) and moves when its placement is loaded; under a compositor it blends and
// fades; dragged with the real pointer it snaps and carries its glued forms.

#include "shared/skins/forms/tests/FormsTestSupport.h"

#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace rukformsxtest {

using zolv::testing::XServer;

void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

TEST(RukFormsOnXServer, ALayerWithTransparentCornersShowsAndMovesWhenPlaced) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    bool layered = false;
    rukFormsHooks().LayeredDrawing = [&] { return layered; };

    constexpr int kLeft = 120, kTop = 90, kWidth = 200, kHeight = 120, kCorner = 16;
    // White, so a corner left unshaped (black from its transparent pixels) would show.
    const std::uint32_t root = server->Pixel(kLeft + 2, kTop + 2);
    ASSERT_EQ(root, 0xFFFFFFu);
    std::unique_ptr<TRUKTestForm> form(rtl::New<TRUKTestForm>(static_cast<TComponent*>(nullptr)));
    form->Fill = 0xC03020;
    form->Corner = kCorner;
    form->SetName(u"Main");
    form->SetBounds(kLeft, kTop, kWidth, kHeight);
    form->Show();
    PumpAndPresent();

    // The form's colour inside, the root at each corner's outer pixel.
    auto shownAt = [&](int left, int top) {
        return server->Pixel(left + kWidth / 2, top + kHeight / 2) == 0xC03020 &&
               server->Pixel(left + kCorner + 2, top + 1) == 0xC03020 &&
               server->Pixel(left + 1, top + 1) == root &&
               server->Pixel(left + kWidth - 2, top + 1) == root &&
               server->Pixel(left + 1, top + kHeight - 2) == root &&
               server->Pixel(left + kWidth - 2, top + kHeight - 2) == root;
    };
    EXPECT_TRUE(XServer::WaitUntil([&] { return shownAt(kLeft, kTop); }, 15000, PumpAndPresent))
        << "cut by its mask";

    // Layered: the same picture from the layer's alpha.
    layered = true;
    form->Perform(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0);
    PumpAndPresent();
    EXPECT_NE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return shownAt(kLeft, kTop); }, 15000, PumpAndPresent))
        << "as a layered window";

    // Placed from its section: it shows at the new place, and the old one is the root again.
    TVUXIniFile ini;
    ini.WriteRect(u"Main", u"Position", Bounds(400, 300, kWidth, kHeight));
    form->ConfigLoad(&ini, u"Main");
    PumpAndPresent();
    EXPECT_EQ(form->BoundsRect(), Bounds(400, 300, kWidth, kHeight));
    EXPECT_TRUE(XServer::WaitUntil(
        [&] { return shownAt(400, 300) && server->Pixel(kLeft + kWidth / 2, kTop + kHeight / 2) == root; },
        15000, PumpAndPresent))
        << "moved";

    form.reset();
    PumpAndPresent();
    rukFormsHooks() = TRUKFormsHooks();
}

bool Near(std::uint32_t p, std::uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((p >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// With a compositor the form is layered by default: a half-transparent edge blends with the white
// root, and a fade to the lowest opacity leaves the body close to white.
TEST(RukFormsOnXServer, UnderACompositorTheEdgeBlendsAndTheFormFades) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xcompmgr");
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    zolv::testing::ScopedCompositor compositor(server);
    ASSERT_TRUE(compositor.Started()) << compositor.Why();
    ASSERT_TRUE(XServer::WaitUntil([] { return rukLayeredDrawing(); }, 15000, PumpAndPresent));
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();

    constexpr int kLeft = 500, kTop = 200, kWidth = 160, kHeight = 100;
    std::unique_ptr<TRUKTestForm> form(rtl::New<TRUKTestForm>(static_cast<TComponent*>(nullptr)));
    form->Fill = 0x2040C0;
    form->HalfEdge = 20;
    form->SetName(u"Main");
    form->SetBounds(kLeft, kTop, kWidth, kHeight);
    form->Show();
    PumpAndPresent();
    // Half of 0x2040C0 over white.
    const std::uint32_t blended = 0x8F9FDF;
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return Near(server->Pixel(kLeft + 10, kTop + 50), blended, 4) &&
                   Near(server->Pixel(kLeft + 80, kTop + 50), 0x2040C0, 2) &&
                   server->Pixel(kLeft + 1, kTop + 1) == 0xFFFFFF;
        },
        15000, PumpAndPresent))
        << std::hex << server->Pixel(kLeft + 10, kTop + 50) << " " << server->Pixel(kLeft + 80, kTop + 50);

    // Fade to 15 of 255: ten ticks of the real clock, then the body is nearly the white below.
    rukFormsHooks().AlphaBlendPercent = 0;
    form->Animation()->Update();
    EXPECT_TRUE(XServer::WaitUntil([&] { return form->AlphaBlendValue() == 15; }, 15000, PumpAndPresent));
    EXPECT_TRUE(XServer::WaitUntil([&] { return Near(server->Pixel(kLeft + 80, kTop + 50), 0xF1F3FA, 6); },
                                   15000, PumpAndPresent))
        << std::hex << server->Pixel(kLeft + 80, kTop + 50);
    // And back in.
    rukFormsHooks().AlphaBlendPercent = 100;
    form->Animation()->Update();
    EXPECT_TRUE(XServer::WaitUntil([&] { return Near(server->Pixel(kLeft + 80, kTop + 50), 0x2040C0, 2); },
                                   15000, PumpAndPresent));

    form.reset();
    PumpAndPresent();
    rukFormsHooks() = TRUKFormsHooks();
}

// Dragged with the real pointer (xdotool): a form let go 5 pixels from another snaps flush to it,
// and dragging the main form takes the form glued to it along.
TEST(RukFormsOnXServer, DraggingSnapsAndMovesTheGluedForms) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    auto make = [](const char16_t* name, const TRect& r, std::uint32_t fill) {
        std::unique_ptr<TRUKTestForm> f(rtl::New<TRUKTestForm>(static_cast<TComponent*>(nullptr)));
        f->Fill = fill;
        f->Corner = 0;
        f->SetName(name);
        f->SetBoundsRect(r);
        f->Show();
        return f;
    };
    auto main = make(u"Main", Bounds(100, 100, 200, 120), 0xC03020);
    auto side = make(u"Side", Bounds(700, 100, 120, 120), 0x30A040);
    Application->SetMainForm(main.get());
    struct NoMainForm {
        ~NoMainForm() { Application->SetMainForm(nullptr); }
    } noMainForm;
    auto run = [](std::vector<std::string> args) { return zolv::testing::RunTool(args); };
    auto shown = [&](int x, int y, std::uint32_t colour) {
        return XServer::WaitUntil([&] { return server->Pixel(x, y) == colour; }, 15000, PumpAndPresent);
    };
    ASSERT_TRUE(shown(200, 160, 0xC03020));
    ASSERT_TRUE(shown(760, 160, 0x30A040));

    // Side by its middle to 5 pixels right of main, 3 lower: flush, tops equal.
    // Each step waits for the form to have seen it: the drag reads the button's live state.
    auto moveTo = [&](int x, int y) {
        ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
        ASSERT_TRUE(
            XServer::WaitUntil([&] { return MouseCursorPos() == TPoint(x, y); }, 15000, PumpAndPresent));
    };
    auto drag = [&](TRUKForm* form, int fromX, int fromY, int toX, int toY) {
        moveTo(fromX, fromY);
        ASSERT_EQ(run({"xdotool", "mousedown", "1"}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return form->Dragger() != nullptr; }, 15000, PumpAndPresent));
        moveTo((fromX + toX) / 2, (fromY + toY) / 2);
        moveTo(toX, toY);
        ASSERT_TRUE(XServer::WaitUntil([&] { return form->Dragger() && form->Dragger()->Moving(); }, 15000,
                                       PumpAndPresent));
        ASSERT_EQ(run({"xdotool", "mouseup", "1"}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return form->Dragger() == nullptr; }, 15000, PumpAndPresent));
    };
    drag(side.get(), 760, 160, 300 + 5 + 60, 163);
    EXPECT_TRUE(XServer::WaitUntil([&] { return side->BoundsRect() == Bounds(300, 100, 120, 120); }, 15000,
                                   PumpAndPresent))
        << side->Left() << "," << side->Top();
    EXPECT_TRUE(shown(360, 160, 0x30A040));

    // Main down by 200: side comes along.
    drag(main.get(), 200, 160, 200, 360);
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return main->BoundsRect() == Bounds(100, 300, 200, 120) &&
                   side->BoundsRect() == Bounds(300, 300, 120, 120);
        },
        15000, PumpAndPresent))
        << main->Top() << " " << side->Top();
    EXPECT_TRUE(shown(360, 360, 0x30A040));
    EXPECT_TRUE(shown(360, 160, 0xFFFFFF));

    side.reset();
    main.reset();
    PumpAndPresent();
    rukFormsHooks() = TRUKFormsHooks();
}

} // namespace rukformsxtest
