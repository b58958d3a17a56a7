// A real run of a scene on a private Xvfb: read from the skin fixture, its textured layout and
// its control show on the screen, and after a resize the layout fills the new size.

#include "shared/skins/forms/RUK.Scene.h"

#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace rukscenextest {

using zolv::testing::XServer;

// Runs messages until the queue is empty, then presents this thread's windows, so what the
// handlers painted reaches the X server. The back end and each WaitUntil below get it as their
// pump.
void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

// Fills a 4 x 4 image with one opaque colour. TRGBQuad stores blue first, so the low byte of rgb
// leads: 0x20A040 becomes blue 0x40, green 0xA0, red 0x20.
void SolidImage(TVUXSkinImage& image, std::uint32_t rgb) {
    image.InitializeBitmap(4, 4);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(rgb), Byte(rgb >> 8), Byte(rgb >> 16), 255};
    image.Changed();
}

TEST(RukSceneOnXServer, ATexturedLayoutWithAControlShowsAndFollowsAResize) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();

    TRUKSkinResources resources;
    const UnicodeString dir = u"" ZOLV_TEST_SOURCE_DIR "/data/";
    resources.Files().AddFromFile(dir + u"SceneForms.xml");
    resources.Files().AddFromFile(dir + u"Main.xml");
    constexpr std::uint32_t kBar = 0x20A040, kButton = 0xC02020, kBack = 0x2040C0;
    TVUXSkinImage image;
    SolidImage(image, kBar);
    resources.SaveImage(u"Bar", image);
    SolidImage(image, kButton);
    resources.SaveImage(u"Button", image);
    SolidImage(image, kBack);
    resources.SaveImage(u"Back", image);
    TRUKSchema schema(&resources);

    constexpr int kLeft = 150, kTop = 120;
    // The bare screen must be white before the scene exists, since white later stands for "no
    // window here".
    ASSERT_EQ(server->Pixel(kLeft + 50, kTop + 50), 0xFFFFFFu);
    std::unique_ptr<TRUKScene> scene(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    scene->SetName(u"Main");
    scene->SetLeft(kLeft);
    scene->SetTop(kTop);
    std::unique_ptr<TVUXXMLDocument> forms = resources.LoadSchema(u"SceneForms");
    // The order matters: the form's properties first, then the layout, and the links last, once
    // the object to be named by them exists.
    schema.LoadObject(scene.get(), forms->GetNode(0)->GetNode(0));
    scene->Layout()->LoadFromSkin(&schema);
    // Shown by its "Visibility" link.
    TRUKLayoutContainer source(nullptr);
    source.SetName(u"Switch");
    schema.FixupReferences(
        [&](const UnicodeString& name) -> TComponent* { return name == u"Switch" ? &source : nullptr; });
    source.SetIsActive(true);
    PumpAndPresent();
    EXPECT_TRUE(scene->GetVisible());

    // Probes four points: the bar near the right edge, the control at the top left, the back near
    // the bottom right, and bare screen just past the corner. For 100 x 80 these are (90,10),
    // (10,10), (90,70) and (105,85) from the scene's origin, so a window that is too small or too
    // large fails.
    auto shows = [&](int width, int height) {
        return server->Pixel(kLeft + width - 10, kTop + 10) == kBar &&
               server->Pixel(kLeft + 10, kTop + 10) == kButton &&
               server->Pixel(kLeft + width - 10, kTop + height - 10) == kBack &&
               server->Pixel(kLeft + width + 5, kTop + height + 5) == 0xFFFFFFu;
    };
    EXPECT_TRUE(XServer::WaitUntil([&] { return shows(100, 80); }, 15000, PumpAndPresent))
        << std::hex << server->Pixel(kLeft + 10, kTop + 10) << " " << server->Pixel(kLeft + 90, kTop + 70);

    scene->SetBounds(kLeft, kTop, 260, 180);
    EXPECT_TRUE(XServer::WaitUntil([&] { return shows(260, 180); }, 15000, PumpAndPresent))
        << std::hex << server->Pixel(kLeft + 250, kTop + 170);

    // As a layered window the same picture comes from the layer's alpha.
    bool layered = true;
    rukFormsHooks().LayeredDrawing = [&] { return layered; };
    // The message makes the form ask the hook again; the window style checked next shows that it
    // switched.
    scene->Perform(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0);
    EXPECT_NE(GetWindowLongPtrW(scene->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return shows(260, 180); }, 15000, PumpAndPresent)) << "layered";

    // Hidden by its source.
    source.SetIsActive(false);
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(kLeft + 50, kTop + 50) == 0xFFFFFFu; }, 15000,
                                   PumpAndPresent));

    // Locals die in reverse order, so without this the source would go before the scene linked to
    // it.
    scene.reset();
    PumpAndPresent();
    rukSceneHooks() = TRUKSceneHooks();
    // The LayeredDrawing hook holds a reference to the local layered, so it must be dropped before
    // the test returns.
    rukFormsHooks() = TRUKFormsHooks();
}

} // namespace rukscenextest
