// Real runs on a private Xvfb: a spectrum display fed by the visuals provider's own timer (the
// columns rise on the screen and fall back once the sound stops), and the full-screen
// visualization window covering the screen until a real Escape closes it.

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/skins/binding/RUK.Providers.Visual.FullScreen.h"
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

// The window is placed away from the screen's corner. Pixels are read in screen coordinates, so
// left and top must be added to each position inside the window.
constexpr int kVisualsXLeft = 120, kVisualsXTop = 90, kVisualsXWidth = 100, kVisualsXHeight = 40;

class VisualsXHost : public scenetest::TestHost {
public:
    HWND LayoutWindow() override { return Window; }
    // There is no window before it is created and after it is destroyed, yet the layout may still
    // ask for a repaint. Such a request is reported as done and ignored.
    bool LayoutInvalidate(const TRect& r, bool) override {
        if (!Window) return true;
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        ::InvalidateRect(Window, &rc, false);
        return true;
    }
    HWND Window = nullptr;
};

// The window procedure gets no pointer to the test's objects, so the layout reaches it through
// this global. It is null whenever there is nothing to paint.
TRUKLayout* g_visualsXLayout = nullptr;

LRESULT VisualsXProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(wnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    if (g_visualsXLayout) {
        // The layout is painted off screen and copied in one go, so the pixel checks do not meet a
        // half-painted frame. BeginPaint and EndPaint run even without a layout, since an
        // unvalidated window would keep receiving WM_PAINT.
        scenetest::Surface surface(kVisualsXWidth, kVisualsXHeight);
        g_visualsXLayout->Paint(surface.DC());
        BitBlt(dc, 0, 0, kVisualsXWidth, kVisualsXHeight, surface.DC(), 0, 0, SRCCOPY);
    }
    EndPaint(wnd, &ps);
    return 0;
}

// This drains the queue, so timers and paints run, and then presents the windows on the X server.
// The waits call it repeatedly, as nothing else drives the messages in these tests.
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
    // The record is cleared first, so a tone from an earlier call cannot remain. ln(201) / 4 is
    // about 1.3, above the full range, so a value of 200 drives its column to the full height.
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
    // A window class can be registered only once under its name in a process. The static keeps the
    // result for a repeated run of the test.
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
    // The handler is set before the display is linked, because the link is what starts the
    // provider's timer.
    provider.OnGetData = TRUKProviderVisualGetDataEvent(&source, &Source::Fill);
    {
        // The inner scope ends the layout and its bound display before the provider, the source
        // and the host they use.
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
        // One pixel to the right of the column's left edge is inside it and clear of the indent.
        const int x = int(column * spectrum->ColumnStep()) + 1;
        auto pixel = [&](int px, int py) {
            return server->Pixel(kVisualsXLeft + px, kVisualsXTop + py) & 0xFFFFFF;
        };
        // Row 2 turns green only when the column is nearly full. The wait pumps messages for up to
        // 15 seconds, because the records come from the provider's timer.
        EXPECT_TRUE(XServer::WaitUntil([&] { return pixel(x, 2) == 0x00FF00u; }, 15000, &VisualsXPump))
            << "the tone's column: " << std::hex << pixel(x, 2);
        EXPECT_EQ(pixel(x + int(spectrum->ColumnStep()) * 4, 2), 0x202020u) << "a quiet column";

        // Row 39 is the bottom one, so it shows the skin's colour again only when the column has
        // fallen all the way to 0.
        source.Playing = false;
        EXPECT_TRUE(XServer::WaitUntil([&] { return pixel(x, 39) == 0x202020u; }, 15000, &VisualsXPump))
            << "fallen back after the tone: " << std::hex << pixel(x, 39);

        // The order matters: the global is cleared first so that a late paint finds no layout, and
        // the host forgets the window before Clear, whose repaint requests would otherwise go to a
        // destroyed window.
        g_visualsXLayout = nullptr;
        DestroyWindow(host.Window);
        host.Window = nullptr;
        layout.Clear();
    }
    VisualsXPump();
}

// Paints its whole area one colour.
class SolidVisual : public TInterfacedObject, public IZOLVExtensionEmbeddedVisualization {
    ZOLV_CLASS(SolidVisual, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionEmbeddedVisualization)
public:
    int32_t GetFlags() noexcept override { return 4; }
    HRESULT GetMaxDisplaySize(int32_t*, int32_t*) noexcept override { return E_FAIL; }
    HRESULT GetName(IZOLVString** name) noexcept override { return MakeStringAdapter(u"Solid", name); }
    HRESULT Initialize(int32_t w, int32_t h) noexcept override {
        // Draw fills exactly the size last given here or in Resize, so the picture covers the
        // monitor only if the full-screen window passes its real size on.
        width_ = w, height_ = h;
        return S_OK;
    }
    void Finalize() noexcept override {}
    void Click(int32_t, int32_t, int32_t) noexcept override {}
    void Draw(void* dc, const TZOLVVisualData*) noexcept override {
        // RGB(0, 200, 255) is read back from the screen as 0x00C8FF, the value the test waits for.
        HBRUSH brush = CreateSolidBrush(RGB(0, 200, 255));
        RECT rc{0, 0, width_, height_};
        FillRect(static_cast<HDC>(dc), &rc, brush);
        DeleteObject(brush);
    }
    void Resize(int32_t w, int32_t h) noexcept override { width_ = w, height_ = h; }

private:
    int32_t width_ = 0, height_ = 0;
};

TEST(VisualsOnXServer, FullScreenCoversTheScreenUntilARealEscape) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &VisualsXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    // The reference is held outside the inner scope, so the visualization outlives the provider
    // that draws with it.
    ComPtr<SolidVisual> visual = rtl::New<SolidVisual>();
    {
        TRUKProviderVisual provider(nullptr);
        provider.Service()->RegisterExtension(
            static_cast<IZOLVExtensionEmbeddedVisualization*>(visual.Get()));
        // The visualization is chosen before full screen is switched on. The property then makes
        // the provider open the window, which is fetched from it right after.
        provider.SetVisualization(provider.Service()->GetEmbeddedVisual(0));
        SetCoreProperty(prop::FullScreenVisual, Integer(1));
        auto* form = rtl::As<TRUKFullScreenVisualDisplay>(provider.FullScreenDisplay());
        ASSERT_TRUE(form);
        const TRect bounds = form->MonitorBounds();
        // Two opposite corners and the centre stand for the whole monitor. Right and Bottom lie
        // one past the last pixel, so subtracting 3 probes 2 pixels inside, as at the left and
        // top.
        auto covered = [&] {
            for (auto [x, y] : {std::pair{bounds.Left + 2, bounds.Top + 2},
                                {bounds.Left + bounds.Width() / 2, bounds.Top + bounds.Height() / 2},
                                {bounds.Right - 3, bounds.Bottom - 3}})
                if ((server->Pixel(x, y) & 0xFFFFFF) != 0x00C8FFu) return false;
            return true;
        };
        EXPECT_TRUE(XServer::WaitUntil(covered, 15000, &VisualsXPump))
            << "the picture over the whole monitor: " << std::hex
            << server->Pixel(bounds.Left + 2, bounds.Top + 2);

        // The key goes to the focused window: this one, as a user's would after it opened.
        SetForegroundWindow(form->Handle());
        ASSERT_EQ(zolv::testing::RunTool({"xdotool", "key", "Escape"}), 0);
        // The provider's state and the screen are waited for separately, because the pixels change
        // only once the window is really gone from the X server.
        EXPECT_TRUE(XServer::WaitUntil([&] { return !provider.FullScreen(); }, 15000, &VisualsXPump))
            << "a real Escape leaves full screen";
        EXPECT_TRUE(XServer::WaitUntil([&] { return !covered(); }, 15000, &VisualsXPump))
            << "and the window goes";
    }
    // Messages left over from the closed window are handled here, before the X11 connection ends
    // with the test.
    VisualsXPump();
}

} // namespace

ZOLV_CLASS_IMPL(SolidVisual)
