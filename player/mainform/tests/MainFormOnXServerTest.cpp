// A real run of the main form on a private Xvfb: made and set up as the program does, the
// deferred start-up loads its skin face and shows it, the window carries the program's title,
// and minimizing where the desktop has no notification area keeps the window.

#include "player/mainform/ZOLVMain.h"

#include "platform/vcl/Forms.h"
#include "player/mainform/tests/MainFormXServerSupport.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace mainformxtest {

using zolv::testing::XServer;

void SolidImage(TVUXSkinImage& image, std::uint32_t rgb) {
    image.InitializeBitmap(4, 4);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(rgb), Byte(rgb >> 8), Byte(rgb >> 16), 255};
    image.Changed();
}

using MainFormOnXServer = mainformtest::MainFormOnXServerFixture;

TEST_F(MainFormOnXServer, TheDeferredStartupShowsTheSkinnedMainWindow) {
    // A generated skin face for the form, loaded the way the runtime manager loads a skin.
    TRUKSkinResources resources;
    const UnicodeString data = u"" ZOLV_TEST_SOURCE_DIR "/data/";
    resources.Files().AddFromFile(data + u"MainForms.xml");
    resources.Files().AddFromFile(data + u"ZOLVMainForm.xml");
    constexpr std::uint32_t kBar = 0x20A040, kBack = 0x2040C0;
    TVUXSkinImage image;
    SolidImage(image, kBar);
    resources.SaveImage(u"Bar", image);
    SolidImage(image, kBack);
    resources.SaveImage(u"Back", image);
    TRUKSchema schema(&resources);
    constexpr int kLeft = 140, kTop = 110;
    int loads = 0;
    ZOLVMainFormHooks().SkinLoad = [&](TVUXIniFile*, const UnicodeString&, const UnicodeString&) {
        ++loads;
        TZOLVMainForm* form = ZOLVMainForm();
        std::unique_ptr<TVUXXMLDocument> forms = resources.LoadSchema(u"MainForms");
        schema.LoadObject(form, forms->GetNode(0)->GetNode(0));
        form->Layout()->LoadFromSkin(&schema);
        schema.FixupReferences([](const UnicodeString&) -> TComponent* { return nullptr; });
        form->SetLeft(kLeft);
        form->SetTop(kTop);
        form->SetVisible(true);
    };

    ASSERT_EQ(server->Pixel(kLeft + 100, kTop + 50), 0xFFFFFFu);
    TForm* made = ZOLVCreateMainForm();
    auto* form = rtl::As<TZOLVMainForm>(made);
    ASSERT_TRUE(form);
    EXPECT_EQ(Application->MainForm(), form);
    PumpAndPresent();
    EXPECT_EQ(server->Pixel(kLeft + 100, kTop + 50), 0xFFFFFFu) << "nothing shows before the start-up";

    ASSERT_TRUE(form->HandleAllocated()) << "the start-up message has its window";
    PostMessageW(form->Handle(), WM_ZOLVDEFERREDSTARTUP, 0, 0);
    auto shows = [&] {
        return server->Pixel(kLeft + 100, kTop + 10) == kBar &&
               server->Pixel(kLeft + 100, kTop + 60) == kBack &&
               server->Pixel(kLeft + 205, kTop + 105) == 0xFFFFFFu;
    };
    EXPECT_TRUE(XServer::WaitUntil(shows, 15000, PumpAndPresent))
        << std::hex << server->Pixel(kLeft + 100, kTop + 10) << " " << server->Pixel(kLeft + 100, kTop + 60);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(form->Started());
    const std::string found =
        zolv::testing::ToolOutput({"xdotool", "search", "--onlyvisible", "--name", "^ZOLV3$"});
    EXPECT_FALSE(found.empty()) << "the mapped window is titled ZOLV3";

    // No notification area on this server: minimizing keeps the window to come back to.
    form->Perform(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PumpAndPresent();
    EXPECT_FALSE(form->HiddenToTray());
    EXPECT_TRUE(form->GetVisible());
    form->RestoreFromTray();
    Application->Restore();
    EXPECT_TRUE(XServer::WaitUntil(shows, 15000, PumpAndPresent)) << "restored";

    Application->SetMainForm(nullptr);
    rtl::Free(form);
    PumpAndPresent();
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(kLeft + 100, kTop + 50) == 0xFFFFFFu; }, 15000,
                                   PumpAndPresent));
}

} // namespace mainformxtest
