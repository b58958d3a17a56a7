// The information bar on the headless back end and a fake clock: layout, alphas, fading, the
// controller's timers, the full-screen rule and the plug-in's coalesced refresh.
#include "plugins/infobar/ZOLV.InfoBar.Plugin.h"
#include "plugins/infobar/ZOLV.InfoBar.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/controls/VUX.Graphics.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the queue dry. Moving the fake clock only makes timers due; their handlers run when their
// messages are dispatched here, so a test that advances the clock has to pump before it looks at
// the bar.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Puts a fake clock and a headless window back end in place of the real ones for the length of one
// test. A test starts with a single 1920 by 1080 monitor at the origin and ends with the previous
// clock and back end restored, so nothing carries over into the next one.
class InfoBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        win::MonitorDesc m;
        m.bounds = RECT{0, 0, 1920, 1080};
        // The work area equals the full bounds, so no taskbar strip shifts the expected
        // rectangles.
        m.work = m.bounds;
        m.primary = true;
        m.name = u"\\\\.\\DISPLAY1";
        backend_->SetMonitors({m});
        // Far below the bar, which sits at the top edge in these tests; a pointer resting on it
        // would hide it, as PointerOverTheBarHidesIt shows.
        SetCursorPos(900, 700);
        Pump();
    }
    void TearDown() override {
        // Messages still queued are handled while the fakes are in place; after the next two lines
        // they would meet the restored back end and clock.
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Runs the timers due in `ms`, one 33 ms step at a time.
    void Advance(int ms) {
        // The last step takes only what is left: Advance(400) makes twelve steps of 33 ms and one
        // of 4 ms. Pumping after each step gives a repeating timer the chance to run along the
        // way, not just once after one long jump.
        for (int done = 0; done < ms; done += 33) {
            clock_.Advance(std::min(33, ms - done));
            Pump();
        }
    }
    win::HeadlessBackend::State State(HWND wnd) {
        win::HeadlessBackend::State s;
        // An unknown window is recorded as a failure but does not stop the test; the caller then
        // gets a default state, so its own checks may fail as well.
        EXPECT_TRUE(backend_->Get(wnd, &s));
        return s;
    }
    // Builds a bar on monitor 0 with two lines and no cover picture. Monitor and content go in
    // before UpdateLayout, which computes the bounds from them, and Show comes last. The clock
    // does not move here, so a fading bar is returned at the very start of its fade.
    std::unique_ptr<TZOLVInfoBar> ShownBar(const TZOLVInfoBarOptions& options) {
        auto bar = std::make_unique<TZOLVInfoBar>(options);
        bar->SetMonitorIndex(0);
        bar->SetContent(u"Artist :: Title :: Album", u"[03:20] <320 kbps, 44100 Hz>", nullptr);
        bar->UpdateLayout();
        bar->Controller().Show();
        Pump();
        return bar;
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
};

// Transparency acts either on the fill or on the whole window, never on both in one row: with
// bkOnly the fill takes it and the window stays at 255 when fully shown, without it the fill is
// 255. The values fit 255 - 240 * t / 100, so 75 gives 75 and 100 gives 15. Fading scales the
// window value with rounding: 75 * 128 / 255 = 37.6 becomes 38. Without fading the alpha passed in
// makes no difference, hence the equal last columns.
TEST(InfoBarOptions, AlphaTable) {
    struct Case {
        Integer transparency;
        bool bkOnly, fading;
        Byte fill, windowAtFull, windowAtHalf;
    } cases[] = {
        {75, true, true, 75, 255, 128},   {0, true, true, 255, 255, 128},   {100, true, true, 15, 255, 128},
        {75, true, false, 75, 255, 255},  {75, false, true, 255, 75, 38},   {100, false, true, 255, 15, 8},
        {0, false, false, 255, 255, 255}, {100, false, false, 255, 15, 15}, {75, false, false, 255, 75, 75},
    };
    for (const Case& c : cases) {
        TZOLVInfoBarOptions o;
        o.Transparency = c.transparency;
        o.TransparencyBkOnly = c.bkOnly;
        o.Fading = c.fading;
        SCOPED_TRACE(testing::Message() << c.transparency << " " << c.bkOnly << " " << c.fading);
        EXPECT_EQ(o.FillAlpha(), c.fill);
        EXPECT_EQ(o.WindowAlpha(255), c.windowAtFull);
        EXPECT_EQ(o.WindowAlpha(128), c.windowAtHalf);
    }
}

TEST(InfoBarOptions, DefaultsAndFonts) {
    TZOLVInfoBarOptions o;
    EXPECT_EQ(o.Font1.ToString(), u"Tahoma,16777215,28,2");
    EXPECT_EQ(o.Font2.ToString(), u"Tahoma,16777215,20,2");
    EXPECT_EQ(o.Template1, u"%R :: %T :: %L");
    o.SetTemplate1(u"");
    EXPECT_EQ(o.Template1, u"%R :: %T :: %L") << "an empty first template falls back";
    TZOLVInfoBarFont f;
    // The text holds the parts in the order of the struct's members, with the height third; a
    // negative height must survive the parsing.
    f.FromString(u"DejaVu Sans,255,-14,3");
    EXPECT_EQ(f, (TZOLVInfoBarFont{u"DejaVu Sans", 255, -14, 3}));
    // Parsed into the same font on purpose: the -14 checked below can only come from the parse
    // before.
    f.FromString(u"junk");
    EXPECT_EQ(f.Name, u"junk") << "a bare name keeps the other parts";
    EXPECT_EQ(f.Height, -14);
}

// Over the player's own formatter and an untagged WAV made by sox: the separators of fields that
// came out empty go with them.
TEST(InfoBarOptions, EmptyFieldsDropTheirSeparators) {
    ZOLV_REQUIRE_TOOL("sox");
    const std::filesystem::path wav = zolv::testing::MakeTempDir("infobar") / "take one.wav";
    // A length of 8.2 seconds is expected as 00:08 below, with the fraction dropped. The file name
    // matters too: with no tags, the title comes out as "take one", the name without its
    // extension.
    ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(),
                                      "synth", "8.2", "sine", "440"}),
              0);
    std::unique_ptr<TQEKTag> untagged;
    ASSERT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(wav.string()), untagged));
    untagged->SetFileName(rtl::Utf8ToUtf16(wav.string()));
    std::unique_ptr<TNUQFileInfoFormatter> formatter = rtl::Create<TNUQFileInfoFormatter>();
    TNUQFileInfo tagged;
    tagged.SetFileName(u"/music/take one.wav");
    // Borrowing the WAV's stream data gives this hand-made entry the same 00:08, so the cases
    // differ in their tags alone.
    tagged.SetStreamInfo(untagged->StreamInfo());
    tagged.SetArtist(u"Band");
    tagged.SetTitle(u"Song");
    struct Case {
        const char16_t* templ;
        TNUQFileInfo* info;
        const char16_t* shown;
    } cases[] = {
        {ZOLVInfoBarDefaultTemplate1, untagged.get(), u"take one :: 00:08"},
        {ZOLVInfoBarDefaultTemplate1, &tagged, u"Band :: Song :: 00:08"},
        {u"%A - %R", untagged.get(), u""},                 // nothing but separators: empty
        {u"%R - %A, %T", &tagged, u"Band, Song"},          // a middle field
        {u"[%E] <%Y> %L", untagged.get(), u"[WAV] 00:08"}, // brackets of an empty field
        {u"%tn. %T", untagged.get(), u"take one"},         // literal punctuation of an empty field
        {u"%IF(%R,%R - ,)%T", &tagged, u"Band - Song"},    // separators inside functions stay
        {u"Now: %R", untagged.get(), u"Now"},              // plain text stays
        {u"%TrackGain %T", &tagged, u"Song"},              // a longer macro name is not the title
        {u" :: ", &tagged, u" :: "},                       // no field at all: as written
        {u"", &tagged, u""},
    };
    // The callback turns template text into its value for the case's file, while
    // InfoBarFormatTemplate decides which separators remain. For the untagged file "%R :: %T ::
    // %L" has an empty %R, whose " :: " goes with it, leaving "take one :: 00:08".
    for (const Case& c : cases) {
        const UnicodeString shown = InfoBarFormatTemplate(
            c.templ, [&](const UnicodeString& text) { return formatter->Evaluate(text, c.info); });
        EXPECT_EQ(shown, c.shown) << rtl::Utf16ToUtf8(c.templ);
    }
}

TEST(InfoBarLayout, Geometry) {
    TZOLVInfoBarOptions o;
    TZOLVInfoBar bar(o);
    TZOLVInfoBarViewInfo& v = bar.ViewInfo();
    // Two lines with a cover: margin 34 div 4 = 8, height 34 + 24 + 24.
    v.Calculate(TRect(0, 0, 1920, 1080), 34, 24, true, true, false);
    EXPECT_EQ(v.Margin, 8);
    EXPECT_EQ(v.Bounds, TRect(0, 0, 1920, 82));
    // The square takes the height between the margins, 82 - 2 * 8 = 66, so the text starts at 8 +
    // 66 + 8 = 82. The second line starts one margin below the first, at 8 + 34 + 8 = 50.
    EXPECT_EQ(v.CoverRect, TRect(8, 8, 74, 74));
    EXPECT_EQ(v.Text1Rect, TRect(82, 8, 1912, 42));
    EXPECT_EQ(v.Text2Rect, TRect(82, 50, 1912, 74));
    // One line without cover; at the bottom of a second monitor.
    v.Calculate(TRect(1920, 0, 3200, 1024), 34, 24, false, false, true);
    // One line still counts three margins: 34 + 3 * 8 = 58. Bounds are desktop coordinates, while
    // the text rectangles are relative to the bar, so their right edge follows from the width 3200
    // - 1920 = 1280.
    EXPECT_EQ(v.Bounds, TRect(1920, 1024 - 58, 3200, 1024));
    EXPECT_TRUE(v.CoverRect.IsEmpty());
    EXPECT_EQ(v.Text1Rect, TRect(8, 8, 1280 - 8, 50));
    EXPECT_TRUE(v.Text2Rect.IsEmpty());
    // An empty second line with the cover keeps both heights, so the square fits.
    v.Calculate(TRect(0, 0, 1920, 1080), 34, 24, false, true, false);
    EXPECT_EQ(v.Bounds.Height(), 34 + 24 + 24);
    // The single text gets the room of both lines, from 8 to 74, level with the cover.
    EXPECT_EQ(v.Text1Rect, TRect(82, 8, 1912, 74));
}

TEST_F(InfoBarTest, DefaultFontsOnAFullHdMonitor) {
    TZOLVInfoBarOptions o;
    // Measured here, not written as fixed numbers, because text heights depend on the fonts
    // installed.
    Integer h1 = InfoBarTextHeight(o.Font1), h2 = InfoBarTextHeight(o.Font2);
    ASSERT_GT(h1, h2) << "the first line's font is the larger";
    auto bar = ShownBar(o);
    RECT r{};
    GetWindowRect(bar->Handle(), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, h1 + h2 + 3 * (h1 / 4));
    EXPECT_EQ(State(bar->Handle()).role, win::WindowRole::Notification);
    EXPECT_NE(GetWindowLongW(bar->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // One line: empty second template, no cover.
    o.ShowCover = false;
    bar->SetContent(u"Title", u"", nullptr);
    bar->UpdateLayout();
    GetWindowRect(bar->Handle(), &r);
    // The second line's height drops out but the three margins remain, as in the Geometry test.
    EXPECT_EQ(r.bottom - r.top, h1 + 3 * (h1 / 4));
}

TEST_F(InfoBarTest, FadesInTenTicksAndHidesAfterTheWait) {
    TZOLVInfoBarOptions o;
    auto bar = ShownBar(o);
    auto& fading = bar->Controller().Fading();
    ASSERT_TRUE(bar->Visible());
    EXPECT_EQ(fading.Alpha(), 0);
    // A fade lasts ten ticks of 33 ms. Stopping after nine pins the exact count; checking only
    // after ten would also pass for a shorter fade.
    for (int i = 1; i <= 9; ++i) {
        clock_.Advance(33);
        Pump();
    }
    EXPECT_FALSE(fading.Finished()) << "nine ticks are not enough";
    clock_.Advance(33);
    Pump();
    EXPECT_TRUE(fading.Finished());
    EXPECT_EQ(fading.Alpha(), 255);
    // Full alpha although the bar is partly transparent by default: the default setting acts on
    // the fill only. The next test turns that off and gets 75.
    EXPECT_EQ(State(bar->Handle()).layered.alpha, 255);
    EXPECT_TRUE(bar->Visible());
    // The moment of Show, ten ticks of 33 ms back; the wait time is counted from there and not
    // from the end of the fade.
    std::uint64_t shown = clock_.NowMs() - 330;
    // The fade counts as unfinished again once hiding begins, which ends the loop. The 6000 ms
    // bound keeps the test from running forever if that does not happen.
    while (fading.Finished() && clock_.NowMs() - shown < 6000) {
        clock_.Advance(33);
        Pump();
    }
    std::uint64_t waited = clock_.NowMs() - shown;
    EXPECT_GE(waited, 5000u) << "not before the wait time";
    EXPECT_LE(waited, 5250u) << "the next hide check after it";
    EXPECT_EQ(fading.Direction(), TZOLVInfoBarFadingAnimationHelper::TDirection::Hiding);
    // Fading out takes the same ten ticks, and the window is hidden only at their end.
    Advance(330);
    EXPECT_FALSE(bar->Visible());
    EXPECT_FALSE(State(bar->Handle()).visible);
}

TEST_F(InfoBarTest, WithoutFadingShowsAndHidesInOneStep) {
    TZOLVInfoBarOptions o;
    o.Fading = false;
    o.TransparencyBkOnly = false;
    auto bar = ShownBar(o);
    EXPECT_TRUE(bar->Controller().Fading().Finished());
    EXPECT_EQ(State(bar->Handle()).layered.alpha, 75);
    // Neither the clock nor the queue runs before the check, so the bar must be hidden by the time
    // the call returns.
    bar->Controller().Hide(false);
    EXPECT_FALSE(bar->Visible());
}

TEST_F(InfoBarTest, PointerOverTheBarHidesIt) {
    for (bool always : {false, true}) {
        SCOPED_TRACE(always);
        TZOLVInfoBarOptions o;
        o.ShowAlways = always;
        auto bar = ShownBar(o);
        // Longer than the 330 ms fade, so the pointer meets a fully shown bar.
        Advance(400);
        SetCursorPos(500, 10);
        // Moving the fake pointer is not enough for an immediate answer, so the hit test is sent
        // by hand. SendMessageW returns after the handler has run, which lets the next line demand
        // a hidden bar without pumping.
        SendMessageW(bar->Handle(), WM_NCHITTEST, 0, MAKELPARAM(500, 10));
        EXPECT_FALSE(bar->Visible()) << "hidden at once";
        EXPECT_TRUE(bar->Controller().RetryEnabled());
        Advance(2100);
        EXPECT_FALSE(bar->Visible()) << "the pointer is still there";
        SetCursorPos(500, 700);
        Advance(2100);
        // Once the pointer has left, the retry ends in both cases; ShowAlways only decides whether
        // the bar returns with it.
        EXPECT_EQ(bar->Visible(), always) << "back within two seconds only with show always";
        EXPECT_FALSE(bar->Controller().RetryEnabled());
    }
}

TEST_F(InfoBarTest, MonitorBeyondThoseThereGivesNoWidth) {
    EXPECT_EQ(InfoBarMonitorCount(), 1);
    TZOLVInfoBarOptions o;
    TZOLVInfoBar bar(o);
    // Only monitor 0 exists. The layout must cope with an index past the end by giving an empty
    // width, not by failing.
    bar.SetMonitorIndex(3);
    bar.SetContent(u"a", u"b", nullptr);
    bar.UpdateLayout();
    EXPECT_EQ(bar.ViewInfo().Bounds.Width(), 0);
}

TEST_F(InfoBarTest, FullScreenRule) {
    // Static, so the class is registered once per process; a second registration under the same
    // name would fail and return 0.
    static const ATOM cls = [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"progman";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(cls, 0);
    TZOLVInfoBarOptions o;
    // Each case gives a window class, its rectangle, IgnoreFullScreenApps and whether the bar may
    // show. Only a window covering the whole monitor blocks it: 1000 of 1080 rows is not full
    // screen. The option lifts the block, and so does the desktop's class.
    struct Case {
        const char16_t* cls;
        RECT r;
        bool ignore, may;
    } cases[] = {
        {u"InfoBarTestFs", {0, 0, 1920, 1080}, false, false},
        {u"InfoBarTestFs", {0, 0, 1920, 1080}, true, true},
        {u"InfoBarTestFs", {0, 0, 1920, 1000}, false, true},
        {u"progman", {0, 0, 1920, 1080}, false, true},
    };
    static const ATOM other = [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"InfoBarTestFs";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(other, 0);
    for (const Case& c : cases) {
        HWND wnd =
            CreateWindowExW(0, c.cls, u"", WS_POPUP | WS_VISIBLE, c.r.left, c.r.top, c.r.right - c.r.left,
                            c.r.bottom - c.r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(wnd, nullptr);
        SetForegroundWindow(wnd);
        Pump();
        o.IgnoreFullScreenApps = c.ignore;
        EXPECT_EQ(InfoBarMayShowOnMonitor(o, 0), c.may) << int(&c - cases);
        // Destroyed before the next case, so that no earlier window is left covering the monitor
        // or holding the foreground.
        DestroyWindow(wnd);
        Pump();
    }
    // The same rule for other programs' windows, as the desktop names the active one; the
    // desktop's own window never counts.
    for (const Case& c : cases) {
        // The own window class was registered in lower case and this one is capitalised; both
        // spellings must count as the desktop.
        const UnicodeString foreign = UnicodeString(c.cls) == u"progman" ? u"Progman" : u"mpv";
        backend_->SetForeignWindows({{0x3a00007, {c.r, foreign}}}, 0x3a00007);
        ASSERT_NE(GetForegroundWindow(), nullptr);
        o.IgnoreFullScreenApps = c.ignore;
        EXPECT_EQ(InfoBarMayShowOnMonitor(o, 0), c.may) << "foreign " << int(&c - cases);
    }
    backend_->SetForeignWindows({}, 0);
    // With no foreign windows and the test's own ones destroyed, nothing is in the foreground any
    // more.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

// Replaces the refresh with a counter, so the plug-in's event handling and delay run unchanged but
// need no player behind them.
class CountingPlugin : public TZOLVInfoBarPlugin {
public:
    int refreshes = 0;

protected:
    void Refresh() override { ++refreshes; }
};

TEST_F(InfoBarTest, RadioTitleBurstRefreshesOnce) {
    ComPtr<CountingPlugin> plugin = rtl::New<CountingPlugin>();
    HRESULT result = E_NOTIMPL;
    // Three messages arrive at 0, 500 and 1000 ms and the loop ends at 1500 ms without a refresh.
    // The single one has to come in the 600 ms after that, thus at most 1100 ms after the last
    // message.
    for (int i = 0; i < 3; ++i) {
        plugin->CoreMessage(evt::StreamFinished, 0, nullptr, result);
        Advance(500);
    }
    EXPECT_EQ(plugin->refreshes, 0);
    Advance(600);
    EXPECT_EQ(plugin->refreshes, 1);
    EXPECT_FALSE(plugin->DelayedRefreshPending());
    // Time enough for a delay that was left running to fire again.
    Advance(3000);
    EXPECT_EQ(plugin->refreshes, 1);
    plugin->CoreMessage(evt::PlayingFileInfoChanged, 0, nullptr, result);
    // Checked without pumping, so this message must refresh within the call, past the delay.
    EXPECT_EQ(plugin->refreshes, 2) << "a changed playing-file information refreshes at once";
    EXPECT_EQ(result, E_NOTIMPL) << "the result is left alone";
}

// A core of no player: it offers no service at all.
class TBareCore : public TInterfacedObject, public IZOLVCore {
    ZOLV_CLASS(TBareCore, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVCore)
public:
    // Clears the out pointer before failing, as COM expects, so a caller never reads a leftover
    // value.
    HRESULT CreateObject(const TGUID&, void** obj) override {
        *obj = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetPath(int32_t, IZOLVString** value) override {
        *value = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RegisterExtension(const TGUID&, IUnknown*) override { return E_NOTIMPL; }
    HRESULT RegisterService(IUnknown*) override { return E_NOTIMPL; }
    HRESULT UnregisterExtension(IUnknown*) override { return E_NOTIMPL; }
};

TEST(InfoBarPlugin, RefusesACoreWithoutThePlaylistManager) {
    ComPtr<TBareCore> core = rtl::New<TBareCore>();
    ComPtr<TZOLVInfoBarPlugin> plugin = rtl::New<TZOLVInfoBarPlugin>();
    // The core's own error code comes back, not a general one, and the plug-in keeps no core after
    // the refusal. Finalize must still be callable in that state.
    EXPECT_EQ(plugin->Initialize(core.Get()), E_NOTIMPL);
    EXPECT_EQ(plugin->Core(), nullptr);
    plugin->Finalize();
}

TEST(InfoBarPlugin, InfoTexts) {
    ComPtr<TZOLVInfoBarPlugin> plugin = rtl::New<TZOLVInfoBarPlugin>();
    EXPECT_EQ(UnicodeString(plugin->InfoGet(0)), u"Information Bar");
    EXPECT_EQ(UnicodeString(plugin->InfoGet(2)), u"Information Bar for ZOLV v3.60");
    // An index without a text gives a null pointer, so it is compared directly; the texts above
    // are compared by content.
    EXPECT_EQ(plugin->InfoGet(7), nullptr);
    EXPECT_EQ(plugin->GetCategories(), 1);
}

} // namespace

ZOLV_CLASS_IMPL(TBareCore)
