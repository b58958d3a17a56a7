/*
 * Builds a fresh top-level parent for each test and afterwards puts back the clock and back end
 * that were in use. Sent messages arrive at once, but queued input and timers wait until the test
 * pumps them, either directly or by moving the clock on. What the controls tell the parent
 * collects in one global log, which also holds the answers the parent gives, so a test sets those
 * before it acts. The log is emptied before the parent is made and again after it is destroyed.
 * Pixels are checked apart from this, by printing a window into a bitmap.
 */
#pragma once
// The headless set-up the common-control tests share: a fake window clock, the headless back end,
// and a parent window that logs its notices and answers custom drawing as the test asks.

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace comctl_test {

struct Scroll {
    UINT msg;
    int code, pos;
    bool operator==(const Scroll& o) const { return msg == o.msg && code == o.code && pos == o.pos; }
};

struct ParentLog {
    std::vector<Scroll> scrolls;
    std::vector<NMUPDOWN> deltas;
    // Runs parallel to deltas: entry i is the fake clock's time when delta i arrived, which lets a
    // test check the pace of repeats.
    std::vector<std::uint64_t> deltaTimes;
    std::vector<std::pair<DWORD, DWORD_PTR>> drawStages; // stage, item
    std::vector<UINT> notices;                           // WM_NOTIFY codes other than the above
    std::vector<WORD> commands;                          // WM_COMMAND codes
    LRESULT refuseDeltas = 0;
    // Answers NM_CUSTOMDRAW; none: CDRF_DODEFAULT.
    std::function<LRESULT(NMCUSTOMDRAW&)> customDraw;
    // Answers TTN_GETDISPINFOW.
    std::function<void(NMTTDISPINFOW&)> dispInfo;
};

// Global because the window procedure is a plain function with no link to the fixture; inline
// gives the including sources one shared object.
inline ParentLog g_parent;

inline LRESULT ParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The position is the high word taken as signed, so 0xFFFF is logged as -1.
        g_parent.scrolls.push_back(Scroll{msg, LOWORD(wp), short(HIWORD(wp))});
        return 0;
    case WM_COMMAND:
        g_parent.commands.push_back(HIWORD(wp));
        return 0;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code == UDN_DELTAPOS) {
            // Copied, since the sender's structure need not outlive the call.
            g_parent.deltas.push_back(*reinterpret_cast<NMUPDOWN*>(lp));
            g_parent.deltaTimes.push_back(win::GetClock().NowMs());
            return g_parent.refuseDeltas;
        }
        if (hdr->code == NM_CUSTOMDRAW) {
            auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lp);
            g_parent.drawStages.emplace_back(cd->dwDrawStage, cd->dwItemSpec);
            return g_parent.customDraw ? g_parent.customDraw(*cd) : CDRF_DODEFAULT;
        }
        // A text request is answered and then logged as well, so it appears among the notices.
        if (hdr->code == TTN_GETDISPINFOW && g_parent.dispInfo)
            g_parent.dispInfo(*reinterpret_cast<NMTTDISPINFOW*>(lp));
        g_parent.notices.push_back(hdr->code);
        return 0;
    }
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        // Window classes last for the process while a fixture lasts for one test, and registering
        // the same name twice would fail.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = &ParentProc;
            wc.lpszClassName = u"ZolvComCtlParent";
            RegisterClassW(&wc);
            registered = true;
        }
        INITCOMMONCONTROLSEX icc;
        icc.dwICC = ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        // Clock and back end are swapped before the parent exists, so the windows of the test live
        // wholly on the fake ones.
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        g_parent = ParentLog{};
        parent_ = CreateWindowExW(0, u"ZolvComCtlParent", u"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        SetFocus(parent_);
        Drain();
    }
    void TearDown() override {
        // The parent goes while the fake clock and back end are still in place. The clock is a
        // member of this object, so the earlier one must be back before the fixture is destroyed.
        DestroyWindow(parent_);
        Drain();
        g_parent = ParentLog{};
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    static void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Advances the fake clock in steps, handling the timers due after each.
    void Advance(std::uint64_t ms, std::uint64_t step = 10) {
        // The last step is cut to fit: 25 ms in steps of 10 runs 10, 10, 5. Draining after each
        // step lets a handler that sets its timer again count from the right moment, as the
        // up-down does when it goes from 500 to 100 ms; one big jump would blur that.
        for (std::uint64_t done = 0; done < ms; done += step) {
            clock_.Advance(std::min(step, ms - done));
            Drain();
        }
    }
    HWND Child(LPCWSTR cls, DWORD style, int x, int y, int w, int h, int id = 7) {
        HWND c = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                                 reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_NE(c, nullptr);
        return c;
    }
    static LRESULT Send(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return SendMessageW(h, msg, wp, lp);
    }
    static std::u16string TextOf(HWND h) {
        WideChar buf[128]{};
        GetWindowTextW(h, buf, 128);
        return buf;
    }
    // An injected key waits in the queue, so it is pumped here and its effects can be checked on
    // return.
    void Key(UINT vk, bool down) {
        headless_->InjectKey(vk, down);
        Drain();
    }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    HWND parent_ = nullptr;
};

// A window's client area drawn into a 32-bit memory bitmap (WM_PRINTCLIENT), read back as
// 0x00RRGGBB pixels.
class Snapshot {
public:
    // Whatever the control leaves unpainted keeps the fill colour, so a test can tell it from
    // painted pixels.
    Snapshot(HWND h, COLORREF fill = RGB(1, 2, 3)) {
        RECT c;
        GetClientRect(h, &c);
        w_ = c.right, h_ = c.bottom;
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = w_;
        // A negative height makes the bitmap top-down, with row 0 at the top.
        bmi.bmiHeader.biHeight = -h_;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp_ = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bmp_);
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc_, &c, b);
        DeleteObject(b);
        SendMessageW(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), 0);
    }
    ~Snapshot() {
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bmp_);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    // True when every pixel of the rectangle has colour c.
    bool All(const RECT& r, COLORREF c) const {
        // An empty rectangle has no pixel to fail on and gives true.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) != c) return false;
        return true;
    }
    int Width() const { return w_; }
    int Height() const { return h_; }

private:
    int w_ = 0, h_ = 0;
    HBITMAP bmp_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

} // namespace comctl_test
