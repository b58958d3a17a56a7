// The tray control headless on the fake clock: its place by the taskbar's edge, visibility only
// while the main window is hidden to the tray, the wheel (also through the real mouse-hook library), the
// services the skin binds, and the pinned forms hidden at the first hide-timer tick once the mouse is more
// than 10 pixels away.

#include "player/popups/ZOLVTrayControl.h"

#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayControlPlacement, SitsBesideTheTaskbarsInnerEdge) {
    const TRect monitor{0, 0, 1920, 1080};
    const TSize size{120, 40};
    struct Case {
        // A plain integer rather than the enumeration, so that the last case can pass 7, which is
        // no edge.
        Integer edge;
        TRect taskbar;
        TPoint expected;
    } cases[] = {
        {tbpLeft, {0, 0, 48, 1080}, {48, 1040}},         {tbpTop, {0, 0, 1920, 40}, {1800, 40}},
        {tbpRight, {1872, 0, 1920, 1080}, {1752, 1040}}, {tbpBottom, {0, 1040, 1920, 1080}, {1800, 1000}},
        {7, {0, 1040, 1920, 1080}, {1800, 1040}},
    };
    for (const Case& c : cases) {
        // The control of 120 by 40 sits at the bar's end on its inner side: for the bottom bar x =
        // 1920 - 120 = 1800 and y = 1040 - 40 = 1000. An unknown edge ignores the bar and falls
        // back to the monitor's corner, y = 1080 - 40 = 1040.
        const TPoint p = ZOLVTrayControlPlace(c.edge, c.taskbar, monitor, size);
        EXPECT_EQ(p.X, c.expected.X) << c.edge;
        EXPECT_EQ(p.Y, c.expected.Y) << c.edge;
    }
}

class TrayControlTest : public RukFormsTest {
protected:
    void SetUp() override {
        RukFormsTest::SetUp();
        ZOLVTrayControlHooks() = TZOLVTrayControlHooks();
        auto& hooks = ZOLVTrayControlHooks();
        hooks.MainFormHiddenToTray = [this] { return hidden_; };
        hooks.RunTrayCommand = [this](Integer c) { commands_.push_back(c); };
        // Adds up signed steps, so volume_ holds the net count of wheel turns and not a level.
        hooks.VolumeStep = [this](Integer d) { volume_ += d; };
        hooks.ToggleHiddenToTray = [this] { ++toggles_; };
        hooks.CursorPos = [this] { return cursor_; };
        // Made after the hooks are set, so that whatever the control asks from its creation on is
        // answered by this fixture.
        control_ = CreateTrayControl(nullptr);
        control_->SetBounds(1800, 1000, 120, 40);
        control_->HandleNeeded();
    }
    // The forms go before the control, since pinned ones have it as their master. The hooks
    // capture this fixture and are reset once the control is gone.
    void TearDown() override {
        forms_.clear();
        FreeTrayControl();
        ZOLVTrayControlHooks() = TZOLVTrayControlHooks();
        RukFormsTest::TearDown();
    }
    template <class I> ComPtr<I> Service(const UnicodeString& pin) {
        ComPtr<I> s;
        control_->Provider()->GetService(pin, I::IID, s.ReleaseAndGetAddressOf());
        return s;
    }
    // A visible form docked to the control's top. The master is set before pinning, as the pin
    // refers to it.
    TRUKTestForm* Pinned() {
        TRUKTestForm* f = Make(u"Pinned", Bounds(0, 0, 100, 100));
        f->SetMasterForm(control_);
        f->Placement()->PinnedToMaster()->SetPort(mTop);
        f->Placement()->PinnedToMaster()->SetPinned(true);
        f->SetVisible(true);
        return f;
    }

    TZOLVTrayControl* control_ = nullptr;
    bool hidden_ = false;
    std::vector<Integer> commands_;
    Integer volume_ = 0;
    int toggles_ = 0;
    // Starts far from the control, which covers x 1800 to 1920 and y 1000 to 1040. Tests move the
    // pointer by writing here, because the control asks the CursorPos hook.
    TPoint cursor_{10, 10};
};

TEST_F(TrayControlTest, ShowsOnlyWhileTheMainWindowIsHiddenToTheTray) {
    EXPECT_EQ(ZOLVTrayControl(), control_);
    EXPECT_EQ(control_->Name(), u"TrayControl");
    // Visible is just the wish; what really shows also depends on the main window being hidden to
    // the tray.
    control_->SetVisible(true);
    EXPECT_FALSE(control_->GetRealVisible());
    hidden_ = true;
    // A changed hidden_ has no effect until the control asks for it again here.
    control_->UpdateVisibilityState();
    EXPECT_TRUE(control_->GetRealVisible());
    hidden_ = false;
    control_->UpdateVisibilityState();
    EXPECT_FALSE(control_->GetRealVisible());
}

TEST_F(TrayControlTest, TheWheelStepsTheVolumeAndADoubleClickRestores) {
    hidden_ = true;
    control_->SetVisible(true);
    control_->UpdateVisibilityState();
    // Wheel messages carry screen coordinates, so the point lies inside the control's bounds; the
    // double click below uses client coordinates.
    SendMessageW(control_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(1810, 1010));
    SendMessageW(control_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(1810, 1010));
    SendMessageW(control_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(1810, 1010));
    // Two turns up and one down: 1 + 1 - 1 = 1.
    EXPECT_EQ(volume_, 1);
    SendMessageW(control_->Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(toggles_, 1);
    // Closing only hides.
    SendMessageW(control_->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(control_->GetVisible());
    // The window close must not destroy the control, since it is shown again the next time the
    // main window goes to the tray.
    EXPECT_EQ(ZOLVTrayControl(), control_);
}

// Without a skin the control's picture is see-through everywhere, so the pointer is never over
// it: an opaque picture stands in for a skin's.
void MakeOpaque(HWND wnd) {
    RECT r{};
    GetWindowRect(wnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, with its first row at the top.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // ULW_ALPHA expects colours already multiplied by alpha; with alpha FF they stay as they are,
    // so each pixel is fully opaque.
    std::fill_n(static_cast<std::uint32_t*>(bits), std::size_t(w) * std::size_t(h), 0xFF202020u);
    HGDIOBJ old = SelectObject(dc, bmp);
    POINT at{r.left, r.top}, from{0, 0};
    SIZE size{w, h};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(wnd, nullptr, &at, &size, dc, &from, 0, &blend, ULW_ALPHA);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// The real System/zolv_mousehook.so: while the pointer is over the control every wheel turn of the
// desktop reaches it through the hook and counts once, only over the control; after the pointer
// left, and where the desktop has no raw input, the control's own wheel messages count.
TEST_F(TrayControlTest, WhileThePointerIsOverItTheWheelComesFromTheHook) {
    // The hook library is looked for under the program path, so that has to point at the built
    // tree before the pointer enters. The end of the test sets it back to empty.
    ConfigSetProgramPath(UnicodeString(ZOLV_DIST_DIR_U) + u"/");
    hidden_ = true;
    control_->SetVisible(true);
    control_->UpdateVisibilityState();
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    cursor_ = {1810, 1010};
    // Entering is what switches the hook on. The message is sent by hand, as no real pointer moves
    // here.
    control_->Perform(CM_MOUSEENTER, 0, 0);
    ASSERT_TRUE(control_->MouseHookActive());
    pump();
    // Done after pending messages are pumped, so that a waiting repaint cannot put the see-through
    // picture back.
    MakeOpaque(control_->Handle());
    // Buttons 4, 4, 5 and 6 count as +1, +1, -1 and 0. Each is pumped before the next, so the
    // turns are handled one by one.
    for (int button : {4, 4, 5, 6})
        backend_->InjectRawButton(button), pump();
    EXPECT_EQ(volume_, 1) << "two up, one down; the horizontal wheel is no volume";
    SendMessageW(control_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(1810, 1010));
    EXPECT_EQ(volume_, 1) << "the same turn as a window message does not count again";
    // Elsewhere on the desktop the turn is not the control's.
    cursor_ = {200, 200};
    backend_->InjectRawButton(4), pump();
    EXPECT_EQ(volume_, 1);

    control_->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(control_->MouseHookActive());
    // With the hook off a raw turn no longer counts, and the window message after it does, taking
    // the volume from 1 to 2.
    backend_->InjectRawButton(4), pump();
    EXPECT_EQ(volume_, 1);
    SendMessageW(control_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(1810, 1010));
    EXPECT_EQ(volume_, 2);

    // Without raw input, entering leaves the hook off, so the wheel message has to count even with
    // the pointer over the control: 2 - 1 = 1.
    backend_->SetRawInputAvailable(false);
    cursor_ = {1810, 1010};
    control_->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_FALSE(control_->MouseHookActive()) << "no raw input: the hook cannot be on";
    SendMessageW(control_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(1810, 1010));
    EXPECT_EQ(volume_, 1);
    control_->Perform(CM_MOUSELEAVE, 0, 0);
    backend_->SetRawInputAvailable(true);
    ConfigSetProgramPath(UnicodeString());
}

TEST_F(TrayControlTest, ServicesTheSkinBinds) {
    auto pin = Service<IRUKBindingServiceAction>(u"PinChildren");
    auto restore = Service<IRUKBindingServiceAction>(u"RestoreFromTray");
    ASSERT_TRUE(pin);
    ASSERT_TRUE(restore);
    // The service is there without pinned forms, but the skin must be able to show the button as
    // disabled.
    EXPECT_FALSE(Service<IRUKBindingServiceActionAccessibility>(u"PinChildren")->IsAccessible())
        << "no pinned forms yet";
    Pinned();
    EXPECT_TRUE(Service<IRUKBindingServiceActionAccessibility>(u"PinChildren")->IsAccessible());
    // The hint joins the caption with one half of "off|on", picked by the pin state: the first
    // half while it is off, the second once it is on.
    LangFile()->WriteString(u"ZOLV", u"TCFixFloat", u"Keep panels");
    LangFile()->WriteString(u"MSG", u"17", u"off|on");
    LangFile()->WriteString(u"MSG", u"8", u"Restore the window");
    EXPECT_EQ(Service<IRUKBindingServiceHint>(u"PinChildren")->GetHint(), u"Keep panels [off]");
    EXPECT_EQ(Service<IRUKBindingServiceHint>(u"RestoreFromTray")->GetHint(), u"Restore the window");
    EXPECT_TRUE(pin->Execute());
    EXPECT_TRUE(control_->PinChildren());
    EXPECT_TRUE(Service<IRUKBindingServiceDataBoolean>(u"PinChildren")->DataGetAsBoolean());
    EXPECT_EQ(Service<IRUKBindingServiceHint>(u"PinChildren")->GetHint(), u"Keep panels [on]");
    // The language file outlives this test, so the sections written above are removed again.
    LangFile()->DeleteSection(u"ZOLV");
    LangFile()->DeleteSection(u"MSG");
    EXPECT_TRUE(restore->Execute());
    // Restoring goes through the RunTrayCommand hook, which must have been called exactly once,
    // with 2.
    EXPECT_EQ(commands_, std::vector<Integer>{2});
}

TEST_F(TrayControlTest, PinnedFormsHideAtTheFirstTickOnceTheMouseIsAway) {
    hidden_ = true;
    control_->SetVisible(true);
    control_->UpdateVisibilityState();
    TRUKTestForm* pinned = Pinned();
    // The form was made visible by Pinned, so this call is what hides it.
    control_->UpdatePinnedForms();
    EXPECT_FALSE(pinned->GetVisible()) << "hidden while the mouse was never over the control";

    cursor_ = {1810, 1010};
    // Entering shows the pinned forms and starts the timer that will hide them.
    control_->Perform(CM_MOUSEENTER, 0, 0);
    ASSERT_TRUE(control_->HideTimerRunning());
    EXPECT_TRUE(pinned->GetVisible());
    Advance(2000);
    EXPECT_TRUE(pinned->GetVisible()) << "the mouse is over the control";

    // Over the pinned form's widened edge: still shown.
    const TRect b = pinned->BoundsRect();
    // Nine pixels left of the form is still inside the margin of 10.
    cursor_ = {b.Left - 9, b.Top + 5};
    Advance(500);
    EXPECT_TRUE(pinned->GetVisible());

    // Thirty pixels off in both directions is outside the margin, and 500 ms is long enough for a
    // tick. That one tick hides the forms and also stops the timer.
    cursor_ = {b.Left - 30, b.Top - 30};
    Advance(500);
    EXPECT_FALSE(control_->HideTimerRunning());
    EXPECT_FALSE(pinned->GetVisible());

    // With PinChildren on they stay.
    control_->SetPinChildren(true);
    Advance(1500);
    EXPECT_TRUE(pinned->GetVisible());
}

} // namespace
