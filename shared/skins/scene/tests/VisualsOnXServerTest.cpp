// One real run of a spectrum display on a private Xvfb: the visuals provider's own timer feeds
// it the analyser's records of a loud sine, the columns rise on the screen, and once the sound
// stops they fall back to the skin.

#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"

#include "platform/gdi/Gdi.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <cmath>

namespace {

using zolv::testing::XServer;

constexpr int kVisualsXLeft = 120, kVisualsXTop = 90, kVisualsXWidth = 100, kVisualsXHeight = 40;

class VisualsXHost : public scenetest::TestHost {
public:
    HWND LayoutWindow() override { return Window; }
    bool LayoutInvalidate(const TRect& r, bool) override {
        if (!Window) return true;
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        ::InvalidateRect(Window, &rc, false);
        return true;
    }
    HWND Window = nullptr;
};

TRUKLayout* g_visualsXLayout = nullptr;

LRESULT VisualsXProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(wnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    if (g_visualsXLayout) {
        scenetest::Surface surface(kVisualsXWidth, kVisualsXHeight);
        g_visualsXLayout->Paint(surface.DC());
        BitBlt(dc, 0, 0, kVisualsXWidth, kVisualsXHeight, surface.DC(), 0, 0, SRCCOPY);
    }
    EndPaint(wnd, &ps);
    return 0;
}

void VisualsXPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

// A loud 1 kHz tone while Playing, silence after.
struct Source {
    bool Playing = true;
    void Fill(TObject*, TZOLVVisualData& data) {
        data = TZOLVVisualData{};
        if (!Playing) return;
        for (auto& spectrum : data.Spectrum)
            spectrum[11] = 200;
    }
};

TEST(VisualsOnXServer, SpectrumColumnsRiseAndFallOnTheScreen) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend x11(server->Display(), &VisualsXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &VisualsXProc;
        wc.lpszClassName = u"ZolvVisualsX";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);

    VisualsXHost host;
    Source source;
    TRUKProviderVisual provider(nullptr);
    provider.OnGetData = TRUKProviderVisualGetDataEvent(&source, &Source::Fill);
    {
        TRUKLayout layout(&host);
        auto* container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        auto* spectrum = new TRUKSpectrumDisplay(nullptr);
        controlstest::MakeFrames(*spectrum->Skin(), kVisualsXWidth, kVisualsXHeight, {0x202020});
        spectrum->SetColor(TColor(0x00FF00));
        spectrum->SetDisablePeaks(true);
        spectrum->SetParent(container);
        spectrum->Bindings()->LinkAdd(&provider, u"DisplayValue", u"DisplayValue");
        ASSERT_TRUE(provider.VisualTimerRunning());

        host.Window = CreateWindowExW(0, u"ZolvVisualsX", u"Spectrum", WS_POPUP, kVisualsXLeft, kVisualsXTop,
                                      kVisualsXWidth, kVisualsXHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host.Window, nullptr);
        g_visualsXLayout = &layout;
        layout.Resize(TRect(0, 0, kVisualsXWidth, kVisualsXHeight));
        ShowWindow(host.Window, SW_SHOW);
        UpdateWindow(host.Window);

        // Bin 11 is column 5 of 20 (x 25 … 28); a full column reaches the top.
        Integer column = -1;
        for (Integer i = 0; i < spectrum->ColumnsCount(); ++i)
            if (11 >= spectrum->BandOffset(i) && 11 < spectrum->BandOffset(i + 1)) column = i;
        ASSERT_GE(column, 0);
        const int x = int(column * spectrum->ColumnStep()) + 1;
        auto pixel = [&](int px, int py) {
            return server->Pixel(kVisualsXLeft + px, kVisualsXTop + py) & 0xFFFFFF;
        };
        EXPECT_TRUE(XServer::WaitUntil([&] { return pixel(x, 2) == 0x00FF00u; }, 15000, &VisualsXPump))
            << "the tone's column: " << std::hex << pixel(x, 2);
        EXPECT_EQ(pixel(x + int(spectrum->ColumnStep()) * 4, 2), 0x202020u) << "a quiet column";

        source.Playing = false;
        EXPECT_TRUE(XServer::WaitUntil([&] { return pixel(x, 39) == 0x202020u; }, 15000, &VisualsXPump))
            << "fallen back after the tone: " << std::hex << pixel(x, 39);

        g_visualsXLayout = nullptr;
        DestroyWindow(host.Window);
        host.Window = nullptr;
        layout.Clear();
    }
    VisualsXPump();
}

} // namespace
