// One real run: a top-level control with nested windowed and windowless children, painted by
// the class library and presented by the X11 back end on a private Xvfb, must show on the
// screen exactly the picture the same form paints headless.

#include "platform/vcl/Controls.h"
#include "platform/vcl/tests/ScreenColors.h"
#include "platform/vcl/tests/TestRoot.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vcl_form_on_xserver_test {

namespace {

using zolv::testing::XServer;

constexpr int kLeft = 120, kTop = 90, kWidth = 240, kHeight = 160;

using Form = TestRoot;

class Panel : public TWinControl {
public:
    explicit Panel(TComponent* owner) : TWinControl(owner) { controlStyle_ += csAcceptsControls; }
};

// Windowless: a filled rectangle with a frame, on its parent's surface.
class Swatch : public TGraphicControl {
public:
    Swatch(TComponent* owner, TColor c) : TGraphicControl(owner), colour_(c) {}

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(colour_);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
        Canvas()->Brush()->SetColor(clBlack);
        Canvas()->FrameRect(Rect(0, 0, Width(), Height()));
    }
    TColor colour_;
};

// Windowed, painting text and a diagonal over its erased background.
class Label : public TCustomControl {
public:
    explicit Label(TComponent* owner) : TCustomControl(owner) {}

protected:
    void Paint() override {
        Canvas()->Font()->SetColor(clNavy);
        Canvas()->Brush()->SetStyle(bsClear);
        Canvas()->TextOut(4, 2, u"Zölv");
        Canvas()->Pen()->SetColor(clRed);
        Canvas()->MoveTo(0, Height() - 1);
        Canvas()->LineTo(Width(), 0);
    }
};

template <class T, class... A> T* Child(TWinControl* parent, TRect r, A&&... args) {
    auto* c = new T(parent, std::forward<A>(args)...);
    c->SetBoundsRect(r);
    c->SetParent(parent);
    return c;
}

std::unique_ptr<Form> MakeForm() {
    auto form = std::make_unique<Form>();
    form->SetBounds(kLeft, kTop, kWidth, kHeight);
    form->Brush()->SetColor(clBtnFace);
    auto* panel = Child<Panel>(form.get(), Rect(10, 10, 150, 120));
    panel->Brush()->SetColor(TColor(RGB(40, 90, 160)));
    Child<Swatch>(panel, Rect(8, 8, 60, 50), TColor(clYellow));
    auto* inner = Child<Panel>(panel, Rect(40, 40, 130, 100));
    inner->Brush()->SetColor(clWhite);
    Child<Swatch>(inner, Rect(10, 10, 50, 40), TColor(clLime));
    Child<Label>(inner, Rect(30, 30, 85, 55))->Brush()->SetColor(TColor(RGB(250, 230, 200)));
    Child<Swatch>(form.get(), Rect(140, 100, 230, 150), TColor(clFuchsia)); // over the panel's edge
    Child<Label>(form.get(), Rect(160, 10, 230, 40))->Brush()->SetColor(clAqua);
    return form;
}

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The form's painted back buffer, as 0xRRGGBB.
std::vector<std::uint32_t> Painted(HWND top) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!gdi::ReadWindowBuffer(top, &px, &w, &h) || w != kWidth || h != kHeight) return {};
    for (std::uint32_t& v : px)
        v &= 0xFFFFFF;
    return px;
}

std::vector<std::uint32_t> PaintHeadless() {
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    std::vector<std::uint32_t> px;
    {
        auto form = MakeForm();
        form->Show();
        Pump();
        px = Painted(form->Handle());
    }
    Pump();
    win::SetWindowBackend(previous);
    return px;
}

TEST(FormOnXServer, ScreenShowsTheHeadlessPictureOfNestedControls) {
    ZOLV_REQUIRE_XSERVER(server);
    const std::vector<std::uint32_t> headless = PaintHeadless();
    ASSERT_EQ(headless.size(), std::size_t(kWidth) * kHeight);

    zolv::testing::ScopedX11Backend backend(server->Display(), Pump);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    auto form = MakeForm();
    form->Show();
    Pump();
    gdi::PresentThreadWindows();
    const std::vector<std::uint32_t> painted = Painted(form->Handle());
    EXPECT_EQ(painted, headless) << "the back buffer differs between the back ends";

    // Every pixel of the window on the screen, once the server shows the picture.
    std::vector<std::uint32_t> shot;
    const bool same = XServer::WaitUntil(
        [&] {
            shot = server->Pixels(kLeft, kTop, kWidth, kHeight);
            return shot == headless;
        },
        15000,
        [] {
            Pump();
            gdi::PresentThreadWindows();
        });
    if (!same) {
        int bad = 0, firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < shot.size() && i < headless.size(); ++i)
            if (shot[i] != headless[i] && bad++ == 0) firstX = int(i % kWidth), firstY = int(i / kWidth);
        ADD_FAILURE() << bad << " pixels differ, the first at " << firstX << "," << firstY << std::hex
                      << ": screen " << (bad ? shot[firstY * kWidth + firstX] : 0) << ", headless "
                      << (bad ? headless[firstY * kWidth + firstX] : 0) << " (screen pixels: " << std::dec
                      << shot.size() << ")";
    }
    // The picture is the form's, not an empty one: the nested parts are where they belong.
    auto at = [&](int x, int y) { return headless[std::size_t(y) * kWidth + x]; };
    EXPECT_EQ(at(5, 5), ScreenRgb(clBtnFace));
    EXPECT_EQ(at(20, 100), ScreenRgb(TColor(RGB(40, 90, 160))));  // the panel
    EXPECT_EQ(at(30, 30), ScreenRgb(clYellow));                   // windowless, on the panel
    EXPECT_EQ(at(130, 70), ScreenRgb(clWhite));                   // the panel inside the panel
    EXPECT_EQ(at(70, 70), ScreenRgb(clLime));                     // windowless, on the inner panel
    EXPECT_EQ(at(145, 105), ScreenRgb(TColor(RGB(40, 90, 160)))); // the panel's window over the swatch
    EXPECT_EQ(at(200, 130), ScreenRgb(clFuchsia));
    EXPECT_EQ(at(225, 36), ScreenRgb(clAqua));
    form.reset();
}

} // namespace

} // namespace vcl_form_on_xserver_test
