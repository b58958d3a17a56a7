// Tooltips headless: a tracking tip shows only between TTM_TRACKACTIVATE TRUE and FALSE, at
// TTM_TRACKPOSITION's point and kept on the work area; a subclassing tip shows after the initial
// delay on the fake clock with its callback text, hides on a click and comes back only after the
// pointer left and returned; texts with line breaks; the tip never becomes active.

#include "platform/comctl/tests/ComCtlFixture.h"

#include "platform/win/WinDesktop.h"

#include <algorithm>

using comctl_test::g_parent;

class Tooltip : public comctl_test::Headless {
protected:
    HWND MakeTip(DWORD style = TTS_ALWAYSTIP) {
        HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0, 0, 0,
                                   parent_, nullptr, nullptr, nullptr);
        EXPECT_NE(tip, nullptr);
        return tip;
    }
    static RECT RectOf(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return r;
    }
    long Count(UINT code) const { return std::count(g_parent.notices.begin(), g_parent.notices.end(), code); }
};

TEST_F(Tooltip, ATrackingTipShowsAtItsPointOnlyWhileActivated) {
    HWND tip = MakeTip();
    TTTOOLINFOW ti;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = parent_;
    ti.uId = 1;
    ti.lpszText = const_cast<LPWSTR>(u"Tracking");
    ASSERT_TRUE(Send(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_FALSE(Send(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) << "one tool per window and id";
    EXPECT_EQ(Send(tip, TTM_GETTOOLCOUNT), 1);
    HWND active = GetActiveWindow();

    Send(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));
    Drain();
    EXPECT_FALSE(IsWindowVisible(tip));
    Send(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));
    Drain();
    ASSERT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(RectOf(tip).left, 300);
    EXPECT_EQ(RectOf(tip).top, 200);
    EXPECT_EQ(Count(TTN_SHOW), 1);
    Send(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(320, 210));
    EXPECT_EQ(RectOf(tip).left, 320);
    EXPECT_EQ(RectOf(tip).top, 210);
    EXPECT_EQ(Count(TTN_SHOW), 1) << "a move is not a new show";
    EXPECT_EQ(GetActiveWindow(), active);
    EXPECT_EQ(Send(tip, WM_NCHITTEST, 0, MAKELPARAM(325, 215)), HTTRANSPARENT);

    // Kept on the work area.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    Send(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(WORD(work.right - 3), WORD(work.bottom - 3)));
    EXPECT_LE(RectOf(tip).right, work.right);
    EXPECT_LE(RectOf(tip).bottom, work.bottom);
    EXPECT_GT(RectOf(tip).right - RectOf(tip).left, 20);

    // A text with a break is two lines only with a maximum width.
    const int oneLine = RectOf(tip).bottom - RectOf(tip).top;
    ti.lpszText = const_cast<LPWSTR>(u"first line\nsecond line");
    Send(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(RectOf(tip).bottom - RectOf(tip).top, oneLine);
    EXPECT_EQ(Send(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
    Send(tip, TTM_UPDATE);
    EXPECT_GT(RectOf(tip).bottom - RectOf(tip).top, oneLine * 3 / 2);
    WideChar buf[80]{};
    TTTOOLINFOW read;
    read.hwnd = parent_;
    read.uId = 1;
    read.lpszText = buf;
    ASSERT_TRUE(Send(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(std::u16string(buf), u"first line\nsecond line");
    EXPECT_EQ(read.uFlags, TTF_TRACK | TTF_ABSOLUTE);

    Send(tip, TTM_TRACKACTIVATE, 0, reinterpret_cast<LPARAM>(&ti));
    Drain();
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(Count(TTN_POP), 1);
    // Moving a tip that is not activated shows nothing.
    Send(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));
    EXPECT_FALSE(IsWindowVisible(tip));
    DestroyWindow(tip);
}

TEST_F(Tooltip, ASubclassingTipShowsAfterTheInitialDelayAndHidesOnAClick) {
    HWND tool = Child(u"ZolvComCtlParent", 0, 50, 50, 100, 40, 3); // screen 150..250, 150..190
    HWND tip = MakeTip();
    TTTOOLINFOW ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent_;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(Send(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    Send(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 600);
    EXPECT_EQ(Send(tip, TTM_GETDELAYTIME, TTDT_INITIAL), 600);
    int asked = 0;
    g_parent.dispInfo = [&](NMTTDISPINFOW& di) {
        ++asked;
        EXPECT_EQ(di.hdr.idFrom, ti.uId);
        di.lpszText = const_cast<LPWSTR>(u"Callback text");
    };
    HWND active = GetActiveWindow();

    headless_->InjectMouseMove(POINT{200, 170});
    Drain();
    Advance(590);
    EXPECT_FALSE(IsWindowVisible(tip));
    Advance(20);
    ASSERT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(asked, 1);
    EXPECT_GT(RectOf(tip).top, 170) << "below the pointer";
    EXPECT_EQ(GetActiveWindow(), active);
    EXPECT_EQ(GetFocus(), parent_);

    // A click hides it; it stays hidden while the pointer stays on the tool.
    headless_->InjectButton(win::MouseButton::Left, true);
    headless_->InjectButton(win::MouseButton::Left, false);
    Drain();
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(Count(TTN_POP), 1);
    headless_->InjectMouseMove(POINT{205, 172});
    Drain();
    Advance(2000, 50);
    EXPECT_FALSE(IsWindowVisible(tip));

    // Off the tool and back: shown again after the delay, gone after the auto-pop time.
    headless_->InjectMouseMove(POINT{120, 120});
    Drain();
    Advance(300, 50);
    headless_->InjectMouseMove(POINT{200, 170});
    Drain();
    Advance(650, 50);
    EXPECT_TRUE(IsWindowVisible(tip));
    Advance(Send(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP) + 100, 100);
    EXPECT_FALSE(IsWindowVisible(tip));

    // Deactivated, it shows nothing.
    Send(tip, TTM_ACTIVATE, 0);
    headless_->InjectMouseMove(POINT{120, 120});
    Drain();
    headless_->InjectMouseMove(POINT{200, 170});
    Drain();
    Advance(1000, 50);
    EXPECT_FALSE(IsWindowVisible(tip));
    DestroyWindow(tip);
    // The tool's window works on without the tip's subclass.
    EXPECT_TRUE(IsWindow(tool));
    SendMessageW(tool, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
}
