// One real run of skinned buttons and displays on a private Xvfb: a plain window paints a layout
// holding a button, a digits display, a rating and a gauge; the screen shows their frames, the
// pointer moved over the button with xdotool turns it hot, and a real click runs its action.
// The window routes the mouse to the control under it itself (the scene does this in the
// program).

#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"
#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"
#include "shared/skins/scene/RUK.Scene.Controls.Sliders.h"

#include "platform/gdi/Gdi.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Controls.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <string>

namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kSceneXLeft = 140, kSceneXTop = 110, kSceneXWidth = 200, kSceneXHeight = 60;

class SceneXHost : public scenetest::TestHost {
public:
    HWND LayoutWindow() override { return Window; }
    bool LayoutInvalidate(const TRect& r, bool immediately) override {
        (void)immediately;
        if (!Window) return true;
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        ::InvalidateRect(Window, &rc, false);
        return true;
    }
    HWND Window = nullptr;
};

TRUKLayout* g_sceneXLayout = nullptr;

TRUKControl* SceneXControlAt(LPARAM lp) {
    TRUKHitTestInfo info;
    info.HitPoint = TPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    if (!g_sceneXLayout) return nullptr;
    g_sceneXLayout->HitTest(info);
    return info.HitObjectAsControl();
}

LRESULT SceneXProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        if (g_sceneXLayout) {
            // Painted off screen in 32 bits first, as the scene does.
            scenetest::Surface surface(kSceneXWidth, kSceneXHeight);
            g_sceneXLayout->Paint(surface.DC());
            BitBlt(dc, 0, 0, kSceneXWidth, kSceneXHeight, surface.DC(), 0, 0, SRCCOPY);
        }
        EndPaint(wnd, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
        RUKController()->SetHoverControl(SceneXControlAt(lp));
        return 0;
    case WM_LBUTTONDOWN:
        if (TRUKControl* c = SceneXControlAt(lp)) {
            RUKController()->SetMouseCapture(c);
            c->MouseDown(mbLeft, {}, GET_X_LPARAM(lp) - c->BoundsRect().Left,
                         GET_Y_LPARAM(lp) - c->BoundsRect().Top);
        }
        return 0;
    case WM_LBUTTONUP:
        if (TRUKControl* c = RUKController()->MouseCapture()) {
            RUKController()->SetMouseCapture(nullptr);
            c->MouseUp(mbLeft, {}, GET_X_LPARAM(lp) - c->BoundsRect().Left,
                       GET_Y_LPARAM(lp) - c->BoundsRect().Top);
        }
        return 0;
    default:
        return DefWindowProcW(wnd, msg, wp, lp);
    }
}

void SceneXPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

bool SceneXNear(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
}

TEST(ControlsOnXServer, ButtonAndDisplaysShowTheirFramesAndTakeARealClick) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &SceneXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &SceneXProc;
        wc.lpszClassName = u"ZolvSceneControlsX";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    const bool fading = acEngineFadingEnabled;
    acEngineFadingEnabled = false; // the hot frame is checked, not the cross-fade

    SceneXHost host;
    controlstest::TestProvider provider, level;
    {
        TRUKLayout layout(&host);
        auto* container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        auto place = [&](TRUKControl* c, Integer x) {
            c->PlaceInfo()->SetMargins(TRect(x, 10, 0, 0));
            c->SetParent(container);
        };
        auto* button = new TRUKButton(nullptr);
        controlstest::MakeFrames(*button->Skin(), 20, 20, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080});
        place(button, 10);
        button->Bindings()->LinkAdd(&provider, u"Action", u"Action");
        auto* digits = new TRUKDigitsDisplay(nullptr);
        controlstest::MakeFrames(*digits->Skin(), 6, 10,
                                 {0, 0xFFFF00, 0x00FFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x404040});
        place(digits, 40);
        digits->Bindings()->LinkAdd(&provider, u"Int", u"DisplayValue");
        provider.SetInt(12);
        auto* gauge = new TRUKGauge(nullptr);
        controlstest::MakeFrames(*gauge->Skin(), 40, 10, {0x202020, 0xFF8000});
        place(gauge, 70);
        gauge->Bindings()->LinkAdd(&level, u"Int", u"DisplayValue");
        level.SetInt(50);

        host.Window =
            CreateWindowExW(0, u"ZolvSceneControlsX", u"Scene controls", WS_POPUP, kSceneXLeft, kSceneXTop,
                            kSceneXWidth, kSceneXHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host.Window, nullptr);
        g_sceneXLayout = &layout;
        layout.Resize(TRect(0, 0, kSceneXWidth, kSceneXHeight));
        ShowWindow(host.Window, SW_SHOW);
        UpdateWindow(host.Window);

        struct Probe {
            int X, Y;
            std::uint32_t Colour;
            const char* What;
        };
        auto shows = [&](const Probe& p) {
            return SceneXNear(server->Pixel(kSceneXLeft + p.X, kSceneXTop + p.Y), p.Colour);
        };
        const Probe probes[] = {
            {20, 20, 0xFF0000, "button, normal frame"},
            {42, 15, 0x404040, "digits: padding space"},
            {48, 15, 0xFFFF00, "digit 1"},
            {54, 15, 0x00FFFF, "digit 2"},
            {75, 15, 0xFF8000, "gauge, filled half"},
            {105, 15, 0x202020, "gauge, empty half"},
        };
        for (const Probe& p : probes)
            EXPECT_TRUE(XServer::WaitUntil([&] { return shows(p); }, 15000, &SceneXPump))
                << p.What << ": " << std::hex << server->Pixel(kSceneXLeft + p.X, kSceneXTop + p.Y);

        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kSceneXLeft + 20),
                           std::to_string(kSceneXTop + 20)}),
                  0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return button->GetIsHotTracked(); }, 15000, &SceneXPump));
        EXPECT_TRUE(XServer::WaitUntil(
            [&] {
                return shows({20, 20, 0x00FF00, ""});
            },
            15000, &SceneXPump))
            << "hot frame";
        ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
        EXPECT_TRUE(XServer::WaitUntil([&] { return provider.Actions == 1; }, 15000, &SceneXPump))
            << "a real click runs the action";

        provider.SetInt(7);
        EXPECT_TRUE(XServer::WaitUntil(
            [&] {
                return shows({48, 15, 0x404040, ""});
            },
            15000, &SceneXPump))
            << "a new value repaints";

        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetMouseCapture(nullptr);
        g_sceneXLayout = nullptr;
        DestroyWindow(host.Window);
        host.Window = nullptr;
        layout.Clear();
    }
    SceneXPump();
    acEngineFadingEnabled = fading;
}

class SceneXScrollService : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionScroll {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionScroll)
public:
    explicit SceneXScrollService(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& step,
                       Integer& position) override {
        maximum = 100, minimum = 0, pageSize = 0, step = 5, position = Position;
    }
    void ScrollInfoSet(Integer& position) override { Position = position; }
    Integer Position = 0;
};

class SceneXScrollProvider : public TRUKCustomProvider {
public:
    SceneXScrollProvider() : TRUKCustomProvider(nullptr) {
        scroll = new SceneXScrollService(this);
        Binding()->RegisterService(u"Scroll", scroll);
    }
    SceneXScrollService* scroll;
};

TEST(ControlsOnXServer, SliderAndScrollBarShowTheirPartsAndTakeRealClicks) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &SceneXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &SceneXProc;
        wc.lpszClassName = u"ZolvSceneSlidersX";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    const bool fading = acEngineFadingEnabled;
    acEngineFadingEnabled = false;

    SceneXHost host;
    TRUKProviderSlider seek(nullptr);
    seek.SetPositionImmediateChanging(false);
    SceneXScrollProvider scrollProvider;
    {
        TRUKLayout layout(&host);
        auto* container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        // Slider (10,10)-(110,20): track grey, progress orange, a green 10-pixel thumb.
        auto* slider = new TRUKSliderHorizontal(nullptr);
        controlstest::MakeFrames(*slider->Skin(), 100, 10, {0x808080, 0xFF8000});
        controlstest::MakeFrames(*slider->SkinThumb(), 10, 10, {0x00FF00});
        slider->PlaceInfo()->SetMargins(TRect(10, 10, 0, 0));
        slider->SetParent(container);
        slider->Bindings()->LinkAdd(&seek, u"Action", u"Action");
        // Vertical bar (150,5)-(160,55): blue up button, yellow down button, cyan thumb.
        auto* bar = new TRUKScrollBar(nullptr);
        controlstest::MakeFrames(*bar->Skin(), 10, 10, {0x808080});
        controlstest::MakeFrames(*bar->SkinButtonUp(), 10, 10, {0x0000FF});
        controlstest::MakeFrames(*bar->SkinButtonDown(), 10, 10, {0xFFFF00});
        controlstest::MakeFrames(*bar->SkinThumb(), 10, 10, {0x00FFFF});
        bar->PlaceInfo()->SetMargins(TRect(150, 5, 0, 0));
        bar->PlaceInfo()->SetSize(TSize(10, 50));
        bar->SetParent(container);
        bar->Bindings()->LinkAdd(&scrollProvider, u"Scroll", u"Action");

        host.Window =
            CreateWindowExW(0, u"ZolvSceneSlidersX", u"Scene sliders", WS_POPUP, kSceneXLeft, kSceneXTop,
                            kSceneXWidth, kSceneXHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host.Window, nullptr);
        g_sceneXLayout = &layout;
        layout.Resize(TRect(0, 0, kSceneXWidth, kSceneXHeight));
        ShowWindow(host.Window, SW_SHOW);
        UpdateWindow(host.Window);

        struct Probe {
            int X, Y;
            std::uint32_t Colour;
            const char* What;
        };
        auto shows = [&](const Probe& p) {
            return SceneXNear(server->Pixel(kSceneXLeft + p.X, kSceneXTop + p.Y), p.Colour);
        };
        auto expectAll = [&](std::initializer_list<Probe> probes) {
            for (const Probe& p : probes)
                EXPECT_TRUE(XServer::WaitUntil([&] { return shows(p); }, 15000, &SceneXPump))
                    << p.What << ": " << std::hex << server->Pixel(kSceneXLeft + p.X, kSceneXTop + p.Y);
        };
        expectAll({{12, 15, 0x00FF00, "thumb at 0"},
                   {60, 15, 0x808080, "empty track"},
                   {155, 10, 0x0000FF, "up button"},
                   {155, 20, 0x00FFFF, "thumb at the top"},
                   {155, 40, 0x808080, "bar track"},
                   {155, 50, 0xFFFF00, "down button"}});

        // A click at 80 pixels into the slider: (80 - 5) / 90 of the way.
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kSceneXLeft + 90),
                           std::to_string(kSceneXTop + 15), "click", "1"}),
                  0);
        EXPECT_TRUE(XServer::WaitUntil([&] { return std::abs(seek.GetProgress() - 83.33f) < 0.1f; }, 15000,
                                       &SceneXPump))
            << seek.GetProgress();
        expectAll(
            {{60, 15, 0xFF8000, "progress"}, {90, 15, 0x00FF00, "thumb moved"}, {105, 15, 0x808080, "rest"}});

        // A real click on the down button scrolls one line.
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kSceneXLeft + 155),
                           std::to_string(kSceneXTop + 50), "click", "1"}),
                  0);
        EXPECT_TRUE(
            XServer::WaitUntil([&] { return scrollProvider.scroll->Position == 5; }, 15000, &SceneXPump))
            << scrollProvider.scroll->Position;

        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetMouseCapture(nullptr);
        g_sceneXLayout = nullptr;
        DestroyWindow(host.Window);
        host.Window = nullptr;
        layout.Clear();
    }
    SceneXPump();
    acEngineFadingEnabled = fading;
}

} // namespace
