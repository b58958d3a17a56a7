// One real run of a skin form on a private Xvfb (no compositor): a form painted from its 32-bit
// layer shows its colour where the layer is opaque and the root window at its transparent
// corners, both cut by its mask and as a layered window, and moves when its placement is loaded.

#include "shared/skins/forms/tests/FormsTestSupport.h"

#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>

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

} // namespace rukformsxtest
