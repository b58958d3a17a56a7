// The built-in skin's tray icons as the main form hands them to the tray: one for each index the
// player asks for (0 plain, 1 stopped, 2 playing, 3 paused), round, with see-through corners
// both in the pixels a tray host is given and on a real tray (trayer on the test's X server).

#include "platform/win/Clock.h"
#include "platform/win/WinTray.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/X11Tray.h"
#include "resources/skins/tests/BuiltinSkinTestSupport.h"
#include "runtime/controls/VUX.TrayIcon.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace builtinskintest {
namespace {

struct IconRecordingTray : win::TrayHost {
    std::vector<win::TrayIconData> data;
    bool Available() override { return true; }
    bool Add(const win::TrayIconData& d) override {
        data.push_back(d);
        return true;
    }
    bool Modify(const win::TrayIconData& d) override {
        data.push_back(d);
        return true;
    }
    void Remove(HWND, UINT) override {}
};

void PumpTrayMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

class BuiltinSkinTrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        skin_ = LoadBuiltinSkin();
        ASSERT_TRUE(skin_);
        TRUKSchema schema(&skin_->Resources());
        std::unique_ptr<TVUXXMLDocument> document = skin_->Resources().LoadSchema(u"Schema");
        theme_.LoadFromSkin(document->GetNode(0), &schema, skin_->Resources());
    }
    void TearDown() override {
        PumpTrayMessages();
        win::SetWindowBackend(previous_);
    }

    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TRUKSkin> skin_;
    TRUKSkinTheme theme_;
};

TEST_F(BuiltinSkinTrayIcon, EveryStateIconReachesTheTrayWithSeeThroughCorners) {
    auto tray = std::make_shared<IconRecordingTray>();
    win::AddTrayHost(tray, 0);
    {
        TVUXTrayIcon icon(nullptr);
        icon.SetEnabled(true);
        icon.SetIconVisible(true);
        for (Integer index = 0; index < 4; ++index) {
            SCOPED_TRACE(index);
            TIcon picture;
            ASSERT_TRUE(theme_.QueryTrayIcon(index, &picture));
            icon.SetIcon(&picture);
            ASSERT_FALSE(tray->data.empty());
            const win::TrayIconData& d = tray->data.back();
            ASSERT_EQ(d.width, 16);
            ASSERT_EQ(d.height, 16);
            ASSERT_EQ(d.pixels.size(), 256u);
            for (const int at : {0, 15, 15 * 16, 255})
                EXPECT_EQ(d.pixels[std::size_t(at)] >> 24, 0u) << "corner " << at;
            EXPECT_EQ(d.pixels[8 * 16 + 1] >> 24, 255u) << "the round body is opaque";
        }
        TIcon beyond;
        EXPECT_FALSE(theme_.QueryTrayIcon(4, &beyond));
    }
    win::RemoveTrayHost(tray);
}

// Each state's sign stands out from the icon's body in both variants (the light one once drew
// the stopped and paused signs white on white).
TEST_F(BuiltinSkinTrayIcon, EachStateSignStandsOutFromItsBodyInBothVariants) {
    auto tray = std::make_shared<IconRecordingTray>();
    win::AddTrayHost(tray, 0);
    auto icon = std::make_unique<TVUXTrayIcon>(nullptr);
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        std::unique_ptr<TRUKSkin> skin = light ? LoadLightSkin() : LoadBuiltinSkin();
        ASSERT_TRUE(skin);
        TRUKSchema schema(&skin->Resources());
        std::unique_ptr<TVUXXMLDocument> document = skin->Resources().LoadSchema(u"Schema");
        TRUKSkinTheme theme;
        theme.LoadFromSkin(document->GetNode(0), &schema, skin->Resources());
        // A pixel inside each sign (the note's stem, the square, the triangle, the first bar) and
        // one of the round body left of it.
        constexpr int kSignX[4] = {7, 7, 7, 6};
        for (Integer index = 0; index < 4; ++index) {
            SCOPED_TRACE(index);
            TIcon picture;
            ASSERT_TRUE(theme.QueryTrayIcon(index, &picture));
            icon->SetIcon(&picture);
            ASSERT_FALSE(tray->data.empty());
            const std::vector<std::uint32_t>& pixels = tray->data.back().pixels;
            ASSERT_EQ(pixels.size(), 256u);
            const std::uint32_t sign = pixels[std::size_t(8 * 16 + kSignX[index])], body = pixels[8 * 16 + 3];
            int apart = 0;
            for (const int shift : {0, 8, 16})
                apart = std::max(apart, std::abs(int((sign >> shift) & 0xFF) - int((body >> shift) & 0xFF)));
            EXPECT_GE(apart, 96) << std::hex << "sign " << sign << " on body " << body;
        }
    }
    icon.reset();
    win::RemoveTrayHost(tray);
}

TEST_F(BuiltinSkinTrayIcon, OnARealTrayItsCornersShowTheTraysBackground) {
    ZOLV_REQUIRE_XSERVER(server);
    ::setenv("DISPLAY", server->Display().c_str(), 1);
    ZOLV_REQUIRE_TOOL("trayer");
    ASSERT_NE(MessageWindow(), nullptr);
    auto host = x11::InstallXEmbedTray(server->Display().c_str());
    ASSERT_NE(host, nullptr);
    const pid_t trayer = zolv::testing::StartTrayer();
    ASSERT_GT(trayer, 0);

    auto icon = std::make_unique<TVUXTrayIcon>(nullptr);
    TIcon picture;
    ASSERT_TRUE(theme_.QueryTrayIcon(1, &picture));
    icon->SetIcon(&picture);
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    RECT r{};
    const bool docked = zolv::testing::XServer::WaitUntil(
        [&] {
            return icon->GetVisible() &&
                   win::TrayGeometry(MessageWindow()->Handle(), icon->Identifier(), &r) &&
                   r.right - r.left > 4 && r.bottom - r.top > 4;
        },
        20000, &PumpTrayMessages);
    std::uint32_t corner = 0, middle = 0;
    if (docked) {
        // The background the XEmbed tray blends see-through pixels over (within a shade: the
        // tray's own drawing may tint it); a lost alpha showed black there.
        constexpr std::uint32_t kTrayBackground = 0xDCDCDC;
        auto nearBackground = [](std::uint32_t p) {
            for (const int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 0xFF) - int((kTrayBackground >> shift) & 0xFF)) > 12)
                    return false;
            return true;
        };
        // Under load a docked icon's window was once left unpainted (black) until its next
        // change: the icon is set again now and then, so this checks its pixels, not that race.
        // The tray may still move its icons after the first docking: the place is read each time.
        int polls = 0;
        zolv::testing::XServer::WaitUntil(
            [&] {
                if (++polls % 200 == 0) icon->SetIcon(&picture);
                RECT now{};
                if (!win::TrayGeometry(MessageWindow()->Handle(), icon->Identifier(), &now)) return false;
                r = now;
                // The picture is a square in the middle of the icon's window.
                const int w = r.right - r.left, h = r.bottom - r.top, side = std::min(w, h);
                const int left = r.left + (w - side) / 2, top = r.top + (h - side) / 2;
                corner = server->Pixel(left, top) & 0xFFFFFF;
                middle = server->Pixel(left + side / 2, top + side / 2) & 0xFFFFFF;
                return nearBackground(corner) && !nearBackground(middle);
            },
            20000, &PumpTrayMessages);
        EXPECT_TRUE(nearBackground(corner)) << std::hex << corner << std::dec << " at " << r.left << ","
                                            << r.top << "," << r.right << "," << r.bottom;
        EXPECT_FALSE(nearBackground(middle)) << "the icon itself is drawn";
    }
    icon.reset();
    zolv::testing::StopTrayer(trayer);
    x11::RemoveXEmbedTray();
    PumpTrayMessages();
    ASSERT_TRUE(docked) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

} // namespace
} // namespace builtinskintest
