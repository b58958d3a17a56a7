// One real run of skinned buttons and displays on a private Xvfb: a plain window paints a layout
// holding a button, a digits display, a rating and a gauge; the screen shows their frames, the
// pointer moved over the button with xdotool turns it hot, and a real click runs its action.
// The window routes the mouse to the control under it itself (the scene does this in the
// program). A skinned edit takes a real click and typed keys and shows the text; a running line
// moves its text on screen on its controller's own timer.

#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"
#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"
#include "shared/skins/scene/RUK.Scene.Controls.Edit.h"
#include "shared/skins/scene/RUK.Scene.Controls.RunningLine.h"
#include "shared/skins/scene/RUK.Scene.Controls.Sliders.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Controls.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <string>

namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Window position and size in screen pixels. Points in the tests are relative to the window and
// become screen points by adding left and top: (20, 20) is (160, 130). The size is also that of
// the surface SceneXProc paints on.
constexpr int kSceneXLeft = 140, kSceneXTop = 110, kSceneXWidth = 200, kSceneXHeight = 60;

// Connects a layout to the real window: it turns the layout's invalidations into window
// invalidations, so a changed control comes back as WM_PAINT.
class SceneXHost : public scenetest::TestHost {
public:
    HWND LayoutWindow() override { return Window; }
    bool LayoutInvalidate(const TRect& r, bool immediately) override {
        (void)immediately;
        // Answering true without a window also keeps the layout from invalidating by itself, while
        // the controls are built before the window exists and while they are freed after it is
        // gone.
        if (!Window) return true;
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        ::InvalidateRect(Window, &rc, false);
        return true;
    }
    // Set once the window is created and put back to null when it is destroyed.
    HWND Window = nullptr;
};

// The window procedure is a plain function and finds its layout here. It is null outside the life
// of a test window, and messages that arrive then paint nothing and hit nothing.
TRUKLayout* g_sceneXLayout = nullptr;

// The layout is laid out from (0, 0), so client coordinates can be used as layout coordinates
// unchanged. The result is null without a layout or where no control lies under the point.
TRUKControl* SceneXControlAt(LPARAM lp) {
    TRUKHitTestInfo info;
    info.HitPoint = TPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    if (!g_sceneXLayout) return nullptr;
    g_sceneXLayout->HitTest(info);
    return info.HitObjectAsControl();
}

// Stands in for the scene's mouse and key routing. A press goes to the control under the pointer,
// a release to the one that holds the capture, and keys to the focused one.
LRESULT SceneXProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint runs even without a layout because it validates the update region; otherwise
        // WM_PAINT would keep coming and SceneXPump would not drain the queue.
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
        // Over an empty area the control is null, which clears the hover.
        RUKController()->SetHoverControl(SceneXControlAt(lp));
        return 0;
    case WM_LBUTTONDOWN:
        if (TRUKControl* c = SceneXControlAt(lp)) {
            // The capture is set before the press is delivered, so the control already holds it
            // while it handles MouseDown.
            RUKController()->SetMouseCapture(c);
            // Controls take points relative to their own corner: window x 90 on a control whose
            // left is 10 becomes 80.
            c->MouseDown(mbLeft, {}, GET_X_LPARAM(lp) - c->BoundsRect().Left,
                         GET_Y_LPARAM(lp) - c->BoundsRect().Top);
        }
        return 0;
    case WM_LBUTTONUP:
        // A release without a captured control goes nowhere. The capture is cleared before
        // MouseUp, and the point is still relative to the captured control, even if the pointer
        // has left it.
        if (TRUKControl* c = RUKController()->MouseCapture()) {
            RUKController()->SetMouseCapture(nullptr);
            c->MouseUp(mbLeft, {}, GET_X_LPARAM(lp) - c->BoundsRect().Left,
                       GET_Y_LPARAM(lp) - c->BoundsRect().Top);
        }
        return 0;
    case WM_KEYDOWN:
        if (TRUKControl* c = RUKController()->FocusedControl()) {
            Word key = Word(wp);
            c->KeyDown(key, {});
        }
        return 0;
    case WM_CHAR:
        // These messages come from TranslateMessage in SceneXPump, one UTF-16 unit at a time.
        if (TRUKControl* c = RUKController()->FocusedControl()) c->KeyChar(WideChar(wp));
        return 0;
    default:
        return DefWindowProcW(wnd, msg, wp, lp);
    }
}

// Empties the queue and returns without waiting. The waits in the tests call it between checks, so
// window messages are handled on the test's own thread.
void SceneXPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Turns key presses into WM_CHAR; without it typed text would never reach KeyChar.
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Runs after the queue is empty, so what the paint messages have just drawn can be read back
    // from the X server.
    gdi::PresentThreadWindows();
}

bool SceneXNear(std::uint32_t a, std::uint32_t b) {
    // Each channel may differ by up to 3, and the top byte is ignored: 0xFC8300 matches 0xFF8000,
    // while 0xFB8000 does not, being 4 off in red.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
}

TEST(ControlsOnXServer, ButtonAndDisplaysShowTheirFramesAndTakeARealClick) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &SceneXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    // The static runs the registration once per process. A second run of the test would otherwise
    // fail, since a window class name can be registered only once.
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
    // The digits and the gauge both read the pin `Int` but need different values, 12 and 50, hence
    // two providers.
    controlstest::TestProvider provider, level;
    {
        // The inner block ends the layout's life before the last pump, and before the host and the
        // providers that its controls are bound to.
        TRUKLayout layout(&host);
        auto* container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        // The margins place the control, so `x` is its left edge in the window and 10 its top. No
        // size is set; the probes below count on the size of the skin's frame.
        auto place = [&](TRUKControl* c, Integer x) {
            c->PlaceInfo()->SetMargins(TRect(x, 10, 0, 0));
            c->SetParent(container);
        };
        auto* button = new TRUKButton(nullptr);
        // One state of four frames: red normal, green hot, blue pressed and grey disabled.
        controlstest::MakeFrames(*button->Skin(), 20, 20, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080});
        place(button, 10);
        button->Bindings()->LinkAdd(&provider, u"Action", u"Action");
        auto* digits = new TRUKDigitsDisplay(nullptr);
        // Thirteen frames: a digit is drawn from the frame of its own number, so 1 is yellow and 2
        // is cyan, and frame 12 is the padding space.
        controlstest::MakeFrames(*digits->Skin(), 6, 10,
                                 {0, 0xFFFF00, 0x00FFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x404040});
        place(digits, 40);
        digits->Bindings()->LinkAdd(&provider, u"Int", u"DisplayValue");
        // Shown as a space, 1 and 2 in cells 6 pixels wide starting at x 40, 46 and 52, which the
        // probes at 42, 48 and 54 hit.
        provider.SetInt(12);
        auto* gauge = new TRUKGauge(nullptr);
        controlstest::MakeFrames(*gauge->Skin(), 40, 10, {0x202020, 0xFF8000});
        place(gauge, 70);
        gauge->Bindings()->LinkAdd(&level, u"Int", u"DisplayValue");
        // Half of the 40-pixel gauge is filled, from x 70 to 90, so the probe at 75 sees the
        // filled frame and the one at 105 the empty one.
        level.SetInt(50);

        host.Window =
            CreateWindowExW(0, u"ZolvSceneControlsX", u"Scene controls", WS_POPUP, kSceneXLeft, kSceneXTop,
                            kSceneXWidth, kSceneXHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host.Window, nullptr);
        // The layout is published and sized before the window is shown: SceneXProc needs the
        // pointer, and a layout paints nothing before its first calculation.
        g_sceneXLayout = &layout;
        layout.Resize(TRect(0, 0, kSceneXWidth, kSceneXHeight));
        ShowWindow(host.Window, SW_SHOW);
        UpdateWindow(host.Window);

        struct Probe {
            int X, Y;
            std::uint32_t Colour;
            const char* What;
        };
        // Reads the real screen and not the off-screen surface, so the whole way from paint to
        // display is covered.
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
        // Painting reaches the screen with a delay, so each point is polled for up to 15 seconds
        // while messages are pumped. On failure the message gives the colour found there.
        for (const Probe& p : probes)
            EXPECT_TRUE(XServer::WaitUntil([&] { return shows(p); }, 15000, &SceneXPump))
                << p.What << ": " << std::hex << server->Pixel(kSceneXLeft + p.X, kSceneXTop + p.Y);

        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kSceneXLeft + 20),
                           std::to_string(kSceneXTop + 20)}),
                  0);
        // The hover has to arrive before the steps that follow, because the click below carries no
        // position and lands where the pointer stands.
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

        // With one digit the middle cell turns from the yellow 1 into the grey padding space.
        provider.SetInt(7);
        EXPECT_TRUE(XServer::WaitUntil(
            [&] {
                return shows({48, 15, 0x404040, ""});
            },
            15000, &SceneXPump))
            << "a new value repaints";

        // The order matters: the controller lets go of the controls and the window procedure of
        // the layout before the window is destroyed and Clear frees the items. With the window
        // reset to null, invalidations during Clear have no target.
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetMouseCapture(nullptr);
        g_sceneXLayout = nullptr;
        DestroyWindow(host.Window);
        host.Window = nullptr;
        layout.Clear();
    }
    // Handles what the destroyed window left in the queue; SceneXProc no longer has a layout to
    // touch.
    SceneXPump();
    acEngineFadingEnabled = fading;
}

// A scroll source with a fixed range of 0 to 100 and a step of 5. It stores the position as given,
// without clamping, so the test can read exactly what the scroll bar sent.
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
        // The provider is passed as the service's owner component, so this plain pointer is kept
        // only for reading and is not deleted here.
        scroll = new SceneXScrollService(this);
        Binding()->RegisterService(u"Scroll", scroll);
    }
    SceneXScrollService* scroll;
};

// The slider and the bar are checked by the colour of each part, first at rest and then after
// clicks. The slider's result is read from its provider and the screen, the bar's from the scroll
// service.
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
        // The skin has a single 10 x 10 frame, so the height is given here. The buttons take y 5
        // to 15 and 45 to 55, leaving 30 pixels of track, where the thumb at position 0 covers 15
        // to 25.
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
        // Probes are checked one after another, each with its own wait, so one that fails does not
        // stop the rest.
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
        // The 5 is half the thumb, which centres on the click, and 90 is its travel, 100 - 10.
        // That gives 75 / 90, or 83.33 percent, compared with a small tolerance because the
        // progress is a float.
        EXPECT_TRUE(XServer::WaitUntil([&] { return std::abs(seek.GetProgress() - 83.33f) < 0.1f; }, 15000,
                                       &SceneXPump))
            << seek.GetProgress();
        // The thumb's left edge is now at 10 + 75 = 85, so it covers 85 to 95: x 60 lies in the
        // progress part, 90 on the thumb and 105 on the track beyond it.
        expectAll(
            {{60, 15, 0xFF8000, "progress"}, {90, 15, 0x00FF00, "thumb moved"}, {105, 15, 0x808080, "rest"}});

        // A real click on the down button scrolls one line.
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kSceneXLeft + 155),
                           std::to_string(kSceneXTop + 50), "click", "1"}),
                  0);
        // The point at y 50 lies inside the down button, and one step takes the position from 0 to
        // 5.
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

// Opens the scene test window over a layout; closes it and clears the controller on the way out.
class SceneXWindow {
public:
    // If the window cannot be created, the constructor returns with `Window` null and the layout
    // unpublished, so callers check host.Window. The host and the layout are kept by reference and
    // must outlive this object.
    SceneXWindow(SceneXHost& host, TRUKLayout& layout, const char16_t* cls) : host_(host), layout_(layout) {
        host.Window = CreateWindowExW(0, cls, u"Scene controls", WS_POPUP, kSceneXLeft, kSceneXTop,
                                      kSceneXWidth, kSceneXHeight, nullptr, nullptr, nullptr, nullptr);
        if (!host.Window) return;
        g_sceneXLayout = &layout;
        layout.Resize(TRect(0, 0, kSceneXWidth, kSceneXHeight));
        ShowWindow(host.Window, SW_SHOW);
        UpdateWindow(host.Window);
    }
    // Runs on an early return from a failed ASSERT as well. Declared after the layout, the window
    // object is destroyed before it, so Clear still has a live layout. The focus is released here
    // too, as an edit may hold it.
    ~SceneXWindow() {
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetMouseCapture(nullptr);
        RUKController()->SetFocusedControl(nullptr);
        g_sceneXLayout = nullptr;
        if (host_.Window) DestroyWindow(host_.Window);
        host_.Window = nullptr;
        layout_.Clear();
        SceneXPump();
    }

private:
    SceneXHost& host_;
    TRUKLayout& layout_;
};

// Succeeds only once per class name in a process, so callers keep the result in a static.
bool SceneXRegister(const char16_t* cls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SceneXProc;
    wc.lpszClassName = cls;
    return RegisterClassW(&wc) != 0;
}

// Pixels of white text, antialiased, on a dark blue or black ground: red and green well up.
int SceneXCountLight(const std::vector<std::uint32_t>& pixels) {
    // Blue is left out of the test, so the ground 0x000040 does not count, while white text counts
    // even where antialiasing has darkened it to just over half.
    int n = 0;
    for (std::uint32_t p : pixels)
        n += ((p >> 16) & 0xFF) > 0x80 && ((p >> 8) & 0xFF) > 0x80 ? 1 : 0;
    return n;
}

// Follows real input all the way: the click gives the edit the focus, and the keys then reach it
// through the controller's focused control.
TEST(ControlsOnXServer, EditTakesARealClickAndTypedText) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), &SceneXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    static const bool registered = SceneXRegister(u"ZolvSceneEditX");
    ASSERT_TRUE(registered);

    SceneXHost host;
    TRUKLayout layout(&host);
    auto* container = new TRUKLayoutContainer(nullptr);
    container->SetAlignment(laClient);
    container->SetParent(&layout);
    // Edit (20,20)-(140,40): white text on dark blue.
    auto* edit = new TRUKEdit(nullptr);
    edit->PlaceInfo()->SetMargins(TRect(20, 20, 0, 0));
    edit->PlaceInfo()->SetSize(TSize(120, 20));
    edit->Font()->SetColor(clWhite);
    // Blue is the high byte here, so this is 0x000040 in the RGB order in which the screen is
    // read.
    edit->SetColor(TColor(0x400000)); // BGR
    edit->SetParent(container);
    SceneXWindow window(host, layout, u"ZolvSceneEditX");
    ASSERT_NE(host.Window, nullptr);

    // Takes a fresh copy of the edit's 120 x 20 rectangle from the screen on every call.
    auto area = [&] { return server->Pixels(kSceneXLeft + 20, kSceneXTop + 20, 120, 20); };
    // The background must be on screen before the light pixels are counted, or the count would
    // describe an unpainted window.
    ASSERT_TRUE(XServer::WaitUntil(
        [&] { return SceneXNear(server->Pixel(kSceneXLeft + 100, kSceneXTop + 30), 0x000040); }, 15000,
        &SceneXPump))
        << "the edit's background: " << std::hex << server->Pixel(kSceneXLeft + 100, kSceneXTop + 30);
    // The baseline is taken before the click, so it holds neither typed text nor the caret of a
    // focused edit.
    const int whiteBefore = SceneXCountLight(area());
    EXPECT_FALSE(edit->GetFocused());

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kSceneXLeft + 60),
                       std::to_string(kSceneXTop + 30), "click", "1"}),
              0);
    // Typing has to wait for this: SceneXProc drops keys while no control has the focus.
    ASSERT_TRUE(XServer::WaitUntil([&] { return edit->GetFocused(); }, 15000, &SceneXPump))
        << "a click focuses it";
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "Zolv 42"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return edit->Text() == u"Zolv 42"; }, 15000, &SceneXPump))
        << "typed: " << rtl::Utf16ToUtf8(edit->Text());
    // The text shows: many more pixels in the text colour than the caret alone has.
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return SceneXCountLight(area()) > whiteBefore + 30; }, 15000, &SceneXPump))
        << "white pixels before " << whiteBefore << ", now " << SceneXCountLight(area());

    // Takes the last character off, which shows that an editing key works as well as printable
    // ones.
    ASSERT_EQ(RunTool({"xdotool", "key", "BackSpace"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return edit->Text() == u"Zolv 4"; }, 15000, &SceneXPump))
        << "a real Backspace: " << rtl::Utf16ToUtf8(edit->Text());
}

TEST(ControlsOnXServer, RunningLineScrollsOnScreenOnItsOwnTimer) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend x11(server->Display(), &SceneXPump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    static const bool registered = SceneXRegister(u"ZolvSceneRunningLineX");
    ASSERT_TRUE(registered);

    // The controller is fetched and not created here, so it is first given default animation
    // settings and rid of any event message that could show in place of the test's text.
    TRUKRunningLineController* controller = RunningLineController();
    TRUKRunningLineAnimation defaults;
    controller->SetAnimation(&defaults);
    controller->HideEventMessage();
    // Re-armed so its timer runs on the real clock and this thread's messages.
    controller->AnimationTimer()->SetEnabled(false);
    controller->AnimationTimer()->SetEnabled(true);

    SceneXHost host;
    TRUKLayout layout(&host);
    auto* container = new TRUKLayoutContainer(nullptr);
    container->SetAlignment(laClient);
    container->SetParent(&layout);
    // Line (10,20)-(110,40), white text on the black window: narrower than its text, so it moves.
    auto* line = new TRUKRunningLine(nullptr);
    line->PlaceInfo()->SetMargins(TRect(10, 20, 0, 0));
    line->PlaceInfo()->SetSize(TSize(100, 20));
    line->Font()->SetColor(clWhite);
    line->SetParent(container);
    SceneXWindow window(host, layout, u"ZolvSceneRunningLineX");
    ASSERT_NE(host.Window, nullptr);
    // Set once the line is laid out in a shown window. The check after it guards the premise of
    // the test: a text that fits into 100 pixels would have no need to move.
    controller->UpdateTrackingInfo(u"The quick brown fox jumps over the lazy dog");
    ASSERT_GT(line->TextWidth(), 100);

    auto area = [&] { return server->Pixels(kSceneXLeft + 10, kSceneXTop + 20, 100, 20); };
    // Once text shows, the screen is taken; later ticks of the line's own timer move it.
    std::vector<std::uint32_t> first;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            // Overwritten on every poll, so when the wait ends it holds the picture in which the
            // text was first seen.
            first = area();
            return SceneXCountLight(first) > 10;
        },
        15000, &SceneXPump))
        << "the text shows";
    // The position is kept beside the picture, so the movement can be checked both in the control
    // and on the screen.
    const Integer firstX = line->TextPosition().X;
    std::vector<std::uint32_t> later;
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            // The screen is read only after the position has changed. The picture must then differ
            // and still hold light pixels, since a blank line would differ too.
            if (line->TextPosition().X == firstX) return false;
            later = area();
            return later != first && SceneXCountLight(later) > 10;
        },
        15000, &SceneXPump))
        << "the text moved on screen: x " << firstX << " -> " << line->TextPosition().X;

    // Empties the text, so the controller does not carry it past this test.
    controller->UpdateTrackingInfo(UnicodeString());
}

} // namespace
