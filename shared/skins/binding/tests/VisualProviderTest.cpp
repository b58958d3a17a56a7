// The visuals provider with host-side visualizations: choosing and switching (commands, stop
// and restart through the settings), the frame loop that feeds the displays, the buffer's
// stretch into a display, and the full-screen switch.

#include "BindingTestSupport.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/binding/RUK.Providers.Visual.FullScreen.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"

#include <gtest/gtest.h>

#include <string>

using namespace bindingtest;

namespace {

// Fills the rows from top up to but not including bottom, across the whole width, so bands that
// share an edge value neither overlap nor leave a gap.
void FillRows(HDC dc, int width, int top, int bottom, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rc{0, top, width, bottom};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

// Draws its frame as three bands of rows: red (first eighth), green, blue (last eighth).
class FakeVisual : public TInterfacedObject, public IZOLVExtensionEmbeddedVisualization {
    // Pairs with the ZOLV_CLASS_IMPL line after the namespace closes.
    ZOLV_CLASS(FakeVisual, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionEmbeddedVisualization)
public:
    explicit FakeVisual(UnicodeString name = u"", int32_t flags = 4)
        : name_(std::move(name)), flags_(flags) {}
    int32_t GetFlags() noexcept override { return flags_; }
    HRESULT GetMaxDisplaySize(int32_t*, int32_t*) noexcept override { return E_FAIL; }
    HRESULT GetName(IZOLVString** name) noexcept override { return MakeStringAdapter(name_, name); }
    // The size is kept for Draw. Only this method, Finalize and Click write to the call log; a
    // Resize goes unlogged, so the exact lists the tests compare do not depend on how often the
    // buffer changes size.
    HRESULT Initialize(int32_t w, int32_t h) noexcept override {
        width = w, height = h;
        calls.push_back("init");
        return S_OK;
    }
    void Finalize() noexcept override { calls.push_back("finalize"); }
    void Click(int32_t x, int32_t y, int32_t b) noexcept override {
        calls.push_back("click " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(b));
    }
    // The bands follow from the current height: at 200 rows, red takes 0 to 25, green 25 to 175
    // and blue 175 to 200. The sound record is ignored, so the picture is the same for each frame
    // and a pixel test can tell which part of it reached the screen.
    void Draw(void* dc, const TZOLVVisualData*) noexcept override {
        ++draws;
        HDC h = static_cast<HDC>(dc);
        FillRows(h, width, 0, height / 8, RGB(255, 0, 0));
        FillRows(h, width, height / 8, height - height / 8, RGB(0, 255, 0));
        FillRows(h, width, height - height / 8, height, RGB(0, 0, 255));
    }
    void Resize(int32_t w, int32_t h) noexcept override { width = w, height = h; }
    std::vector<std::string> calls;
    int draws = 0;
    int32_t width = 0, height = 0;

private:
    UnicodeString name_;
    int32_t flags_;
};

// A display of a given size that logs what the provider tells it.
class FakeDisplay : public TVUXUnknownObject,
                    public IRUKBindingVisualClient,
                    public IRUKBindingClientDisplay {
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingVisualClient, IRUKBindingClientDisplay)
public:
    explicit FakeDisplay(TSize size) : Size(size) {}
    // Keeps just the first peak of each record, which is enough to count the records and to tell
    // them apart.
    void VisualDataChanged(const TZOLVVisualData& data) override { Records.push_back(data.Peaks[0]); }
    void VisualSourceChanging() override { Log.push_back("changing"); }
    void VisualSourceSwitched(bool active) override { Log.push_back(active ? "on" : "off"); }
    // Records while they carry sound; silent ones for `Decay` more records.
    bool VisualWantsFrames(bool silent) override { return !silent || Decay-- > 0; }
    TSize DisplayGetSize() override { return Size; }
    TSize Size;
    // The number of silent records the display still asks for. It drops only when the record is
    // silent, because the test for sound comes first and skips the decrement. With 3, three silent
    // calls answer yes and the fourth answers no.
    int Decay = 0;
    std::vector<float> Records;
    std::vector<std::string> Log;
};

class VisualProviderTest : public ::testing::Test {
protected:
    // Timers run on the fake clock for the length of a test, so time passes only when a test
    // advances it. TearDown puts the former clock back for the tests that follow.
    void SetUp() override { previous_ = win::SetClock(&clock_); }
    void TearDown() override { win::SetClock(previous_); }
    void Register(TRUKProviderVisual& p, FakeVisual* v) {
        p.Service()->RegisterExtension(static_cast<IZOLVExtensionEmbeddedVisualization*>(v));
    }
    // A display listening to "DisplayValue".
    std::unique_ptr<LogBindings> Attach(TRUKProviderVisual& p, FakeDisplay& display) {
        // The caller has to hold on to the returned object: once it is destroyed the display no
        // longer counts as a client of the provider.
        auto b = std::make_unique<LogBindings>(&display, std::vector<UnicodeString>{u"DisplayValue"});
        b->LinkAdd(&p, u"DisplayValue", u"DisplayValue");
        return b;
    }

public:
    // Public because the tests form a pointer to it through the base class name, which C++ refuses
    // for a protected member. The first call gives peaks of 0.25 and 0.5, and the first peak grows
    // with each call, so records can be told apart.
    void Fill(TObject*, TZOLVVisualData& data) {
        ++fills_;
        data.Peaks[0] = 0.25f * fills_;
        data.Peaks[1] = 0.5f;
    }

protected:
    // The fixture holds its own references, so a test can read the call logs and reuse the same
    // visuals with a second provider.
    ComPtr<FakeVisual> alpha_ = rtl::New<FakeVisual>(u"Alpha");
    ComPtr<FakeVisual> beta_ = rtl::New<FakeVisual>(u"Beta", 0);
    int fills_ = 0;
    win::FakeClock clock_;
    win::Clock* previous_ = nullptr;
};

// The interval is held between 1 and 60: 0 and -5 become 1, 90 becomes 60, and 7 is kept.
TEST_F(VisualProviderTest, AutoSwitchIntervalIsClampedToAnHour) {
    TRUKProviderVisual p(nullptr);
    EXPECT_EQ(p.GetAutoSwitchInterval(), 10);
    EXPECT_FALSE(p.GetAutoSwitch());
    for (auto [set, expected] : {std::pair{0, 1}, {90, 60}, {7, 7}, {-5, 1}}) {
        p.SetAutoSwitchInterval(set);
        EXPECT_EQ(p.GetAutoSwitchInterval(), expected) << set;
    }
    Register(p, alpha_.Get());
    Register(p, beta_.Get());
    p.AutoSwitchTick();
    EXPECT_EQ(p.Visualization(), nullptr) << "nothing to switch from";
    p.SetVisualization(p.Service()->GetEmbeddedVisual(0));
    // Repeated ticks must always land on a visualization; unlike the Next command, which passes
    // through none, switching by itself may not turn the picture off.
    for (int i = 0; i < 5; ++i) {
        p.AutoSwitchTick();
        EXPECT_NE(p.Visualization(), nullptr);
    }
}

TEST_F(VisualProviderTest, StoppingKeepsTheNameAndStartingBringsItBack) {
    TVUXIniFile ini;
    {
        // The first provider is gone before the second loads, so whatever the second knows can
        // have come only through the settings.
        TRUKProviderVisual p(nullptr);
        Register(p, alpha_.Get());
        Register(p, beta_.Get());
        for (Cardinal command :
             {rukCommandVisualNext, rukCommandVisualPrev, rukCommandVisualStart, rukCommandVisualStop})
            EXPECT_TRUE(CoreCommandGetState(command)) << command;
        EXPECT_FALSE(CoreCommandGetState(14));

        // Next and Prev walk a ring in which none is one of the stops: none, Alpha, Beta, none,
        // and back to Beta. The last row stops a second time with nothing running.
        struct Step {
            Cardinal command;
            const char16_t* expected; // nullptr: none
        } steps[] = {{rukCommandVisualNext, u"Alpha"}, {rukCommandVisualNext, u"Beta"},
                     {rukCommandVisualNext, nullptr},  {rukCommandVisualPrev, u"Beta"},
                     {rukCommandVisualStop, nullptr},  {rukCommandVisualStop, nullptr}};
        for (const auto& s : steps) {
            CoreSendMessage(s.command);
            if (s.expected) {
                ASSERT_TRUE(p.Visualization()) << s.command;
                EXPECT_EQ(p.Visualization()->GetName(), s.expected);
            } else {
                EXPECT_EQ(p.Visualization(), nullptr) << s.command;
            }
        }
        // The second Stop must not overwrite the remembered name with an empty one, or Start would
        // have nothing to bring back.
        EXPECT_EQ(p.PrevVisualization(), u"Beta");
        p.SetAutoSwitch(true);
        p.SetAutoSwitchInterval(3);
        p.ConfigSave(ini);
    }
    EXPECT_EQ(ini.ReadString(u"Player", u"PrevVisualization", u"?"), u"Beta");
    // Just one of the two name keys is present at a time: PrevVisualization while stopped,
    // Visualization while running.
    EXPECT_FALSE(ini.ExistsKey(u"Player", u"Visualization"));
    EXPECT_TRUE(ini.ReadBool(u"Player", u"VisualAutoSwitch", false));
    EXPECT_EQ(ini.ReadInteger(u"Player", u"VisualAutoSwitchInterval", 0), 3);
    EXPECT_EQ(ini.ReadInteger(u"Player", u"FullScreenMonitorNumber", 0), -1);

    TRUKProviderVisual p(nullptr);
    Register(p, alpha_.Get());
    Register(p, beta_.Get());
    p.ConfigLoad(ini);
    EXPECT_EQ(p.Visualization(), nullptr);
    EXPECT_TRUE(p.GetAutoSwitch());
    CoreSendMessage(rukCommandVisualStart);
    ASSERT_TRUE(p.Visualization());
    EXPECT_EQ(p.Visualization()->GetName(), u"Beta");
    // Saves into the same settings as before, so the PrevVisualization key left by the first save
    // has to be deleted and not merely left unwritten.
    p.ConfigSave(ini);
    EXPECT_EQ(ini.ReadString(u"Player", u"Visualization", u"?"), u"Beta");
    EXPECT_FALSE(ini.ExistsKey(u"Player", u"PrevVisualization"));

    TRUKProviderVisual q(nullptr);
    Register(q, alpha_.Get());
    ini.WriteString(u"Player", u"Visualization", u"ALPHA");
    q.ConfigLoad(ini);
    ASSERT_TRUE(q.Visualization()) << "names compare without case";
    EXPECT_EQ(q.Visualization()->GetName(), u"Alpha");
}

TEST_F(VisualProviderTest, EachTickFeedsTheDisplaysAndTheLevels) {
    TRUKProviderVisual p(nullptr);
    p.OnGetData =
        TRUKProviderVisualGetDataEvent(static_cast<VisualProviderTest*>(this), &VisualProviderTest::Fill);
    EXPECT_FALSE(p.VisualTimerRunning()) << "nobody listens";
    FakeDisplay display({40, 20});
    auto bindings = Attach(p, display);
    EXPECT_TRUE(p.VisualTimerRunning());
    EXPECT_EQ(p.VisualClientCount(), 1);
    EXPECT_EQ(p.BufferSize(), TSize(40, 20));

    LogBindings levels(nullptr, {u"LevelL", u"LevelR"});
    levels.LinkAdd(&p, u"LevelL", u"LevelL");
    levels.LinkAdd(&p, u"LevelR", u"LevelR");
    // Forgets whatever linking itself reported, so that the list below holds the notifications of
    // the one tick alone.
    levels.Changed.clear();
    // One interval passes on the fake clock, and the timer then arrives as a window message, so
    // the queue has to be drained before anything is checked.
    clock_.Advance(TVUXTimer::EffectiveInterval(TRUKProviderVisual::VisualInterval));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(fills_, 1);
    EXPECT_EQ(display.Records, (std::vector<float>{0.25f}));
    EXPECT_EQ(levels.Changed, (std::vector<UnicodeString>{u"LevelL", u"LevelR"}));
    // Levels are published as whole percents of the peaks: 0.25 reads as 25 and 0.5 as 50.
    EXPECT_EQ(levels.DataGetAsIntegerDef(u"LevelL", -1), 25);
    EXPECT_EQ(levels.DataGetAsIntegerDef(u"LevelR", -1), 50);

    // On, another, off: switched, changing, switched.
    Register(p, alpha_.Get());
    Register(p, beta_.Get());
    p.SetVisualization(p.Service()->GetEmbeddedVisual(0));
    p.SetVisualization(p.Service()->GetEmbeddedVisual(1));
    p.SetVisualization(nullptr);
    // Going from none to Alpha logs "on", from Alpha to Beta only "changing", and from Beta to
    // none "off". Alpha is finalized once, when Beta replaces it.
    EXPECT_EQ(display.Log, (std::vector<std::string>{"on", "changing", "off"}));
    EXPECT_EQ(alpha_->calls, (std::vector<std::string>{"init", "finalize"}));

    // Both kinds of listener have to go, the display and the level links, before nobody listens
    // and the timer may stop.
    bindings.reset();
    levels.LinksClear();
    EXPECT_FALSE(p.VisualTimerRunning());
    EXPECT_EQ(p.VisualClientCount(), 0);
}

// The timer rests once nothing plays and the displays have shown the silence: no wake-ups while
// stopped. The player's state change, or a display that paints again, wakes it.
TEST_F(VisualProviderTest, TheTimerRestsWhenSilenceHasBeenShownAndWakesOnTheNextState) {
    TRUKProviderVisual p(nullptr);
    bool playing = true;
    // Reads the flag through a pointer, so the test can turn the sound on and off without changing
    // the handler. Clearing the whole record first makes the stopped case true silence.
    struct Source {
        bool* playing;
        void Get(TObject*, TZOLVVisualData& data) {
            data = TZOLVVisualData{};
            if (*playing) data.Peaks[0] = 0.5f;
        }
    } source{&playing};
    p.OnGetData = TRUKProviderVisualGetDataEvent(&source, &Source::Get);
    FakeDisplay display({40, 20});
    auto bindings = Attach(p, display);
    auto tick = [&] {
        clock_.Advance(TVUXTimer::EffectiveInterval(TRUKProviderVisual::VisualInterval));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE(p.VisualTimerRunning()) << "playing";
    playing = false;
    // Three silent ticks are still wanted by the display; the fourth is refused, and that refusal
    // lets the timer rest.
    display.Decay = 3;
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_TRUE(p.VisualTimerRunning()) << "the display still shows the sound dying away";
    }
    tick();
    EXPECT_FALSE(p.VisualTimerRunning()) << "at rest";
    const std::size_t records = display.Records.size();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(display.Records.size(), records) << "no more records while resting";

    playing = true;
    // The flag alone wakes nothing, as a resting timer asks for no data; the state message has to
    // start it again.
    CoreSendMessage(rukEventPlaybackStateChanged);
    EXPECT_TRUE(p.VisualTimerRunning());
    tick();
    EXPECT_EQ(display.Records.size(), records + 1);
    playing = false;
    // The display's Decay is already used up, so a single silent tick is enough to rest this time.
    tick();
    EXPECT_FALSE(p.VisualTimerRunning());
    rukVisualProvidersWake();
    EXPECT_TRUE(p.VisualTimerRunning()) << "a display painted again";
}

TEST_F(VisualProviderTest, TheBufferCoversTheDisplayCentredAndCut) {
    TRUKProviderVisual p(nullptr);
    FakeDisplay display({300, 200});
    auto bindings = Attach(p, display);
    Register(p, alpha_.Get());
    p.SetVisualization(p.Service()->GetEmbeddedVisual(0));
    ASSERT_EQ(p.BufferSize(), TSize(300, 200));
    EXPECT_TRUE(p.ImageIsAssigned());

    // 300 x 200 into 600 x 300 is 600 x 400 moved up by 50: the red and blue bands (25 rows,
    // 50 once doubled) fall outside, green fills the whole display.
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, so row 0 in memory is the top row and the
    // pixel lookup below can use y * 600 + x.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 600, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HRGN clip = CreateRectRgn(0, 0, 600, 300);
    // SelectClipRgn works on a copy, so the region still belongs to the test and is deleted at the
    // end.
    SelectClipRgn(dc, clip);
    p.VisualTimerTick(); // the record a frame is drawn from
    p.ImageDraw(dc, TRect(0, 0, 600, 300));
    // GDI may batch its drawing; the flush is needed before the bitmap's memory is read directly.
    GdiFlush();
    auto at = [&](int x, int y) { return static_cast<std::uint32_t*>(bits)[y * 600 + x] & 0xFFFFFF; };
    // The outermost rows matter most: were the picture placed a little too low or too high, red
    // would show in row 0 or blue in row 299.
    for (int y : {0, 1, 150, 298, 299})
        for (int x : {0, 300, 599})
            EXPECT_EQ(at(x, y), 0x00FF00u) << x << "," << y;
    EXPECT_GE(alpha_->draws, 1);

    // Full screen: the skin's displays show black, the full-screen window the picture.
    CorePropertySetValue(rukPropertyFullScreenVisual, Integer(1));
    EXPECT_TRUE(p.FullScreen());
    EXPECT_EQ(CorePropertyGetValue(rukPropertyFullScreenVisual, Integer(0)), 1);
    p.ImageDraw(dc, TRect(0, 0, 600, 300));
    GdiFlush();
    EXPECT_EQ(at(300, 150), 0u);
    p.Render(dc, TRect(0, 0, 600, 300), true);
    GdiFlush();
    EXPECT_EQ(at(300, 150), 0x00FF00u);

    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    // The former bitmap goes back into the context first, because a bitmap should not be deleted
    // while it is selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // A double click toggles it; without a visualization it cannot come back.
    p.VisualDoubleClick();
    EXPECT_FALSE(p.FullScreen());
    // The position comes as fractions of the display and reaches the visualization in buffer
    // pixels: 0.5 of 300 is 150 and 0.25 of 200 is 50.
    p.VisualSourceClick(0.5, 0.25, mbLeft);
    EXPECT_EQ(alpha_->calls.back(), "click 150,50,0");
    CoreSendMessage(rukCommandVisualStop);
    CorePropertySetValue(rukPropertyFullScreenVisual, Integer(1));
    EXPECT_FALSE(p.FullScreen());
}

TEST_F(VisualProviderTest, TheFullScreenWindowCoversItsMonitorAndLeavesOnEscape) {
    TRUKProviderVisual p(nullptr);
    FakeDisplay display({300, 200});
    auto bindings = Attach(p, display);
    Register(p, alpha_.Get());
    p.SetVisualization(p.Service()->GetEmbeddedVisual(0));
    p.SetFullScreenMonitorNumber(7); // no such monitor: the main window's, else the first
    CorePropertySetValue(rukPropertyFullScreenVisual, Integer(1));
    auto* form = rtl::As<TRUKFullScreenVisualDisplay>(p.FullScreenDisplay());
    ASSERT_TRUE(form);
    const TRect bounds = form->MonitorBounds();
    // The window must be wider than the 300 pixel display, or the buffer sizes checked here and at
    // the end could not show which of the two set them.
    ASSERT_GT(bounds.Width(), 300);
    EXPECT_EQ(form->BoundsRect(), bounds);
    EXPECT_EQ(p.BufferSize(), TSize(bounds.Width(), bounds.Height())) << "the window is a listener too";

    EXPECT_FALSE(form->CursorHidden());
    // The clock moves in steps of a second with the queue drained after each, so the window's own
    // timer can count its idle ticks.
    for (int i = 0; i < 4; ++i) {
        clock_.Advance(1000);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    EXPECT_TRUE(form->CursorHidden()) << "after two idle seconds";
    form->MouseMove({}, 5, 5);
    EXPECT_FALSE(form->CursorHidden());

    // The window passes clicks on scaled to the buffer, so half the width and a quarter of the
    // height stay half and a quarter there.
    form->MouseUp(mbLeft, {}, bounds.Width() / 2, bounds.Height() / 4);
    EXPECT_EQ(alpha_->calls.back(), "click " + std::to_string(p.BufferSize().cx / 2) + "," +
                                        std::to_string(p.BufferSize().cy / 4) + ",0");
    // This is the virtual key code of Escape. The form pointer must not be used after the key is
    // handled, since leaving full screen also gives up the window.
    Word escape = 0x1B;
    form->KeyDown(escape, {});
    EXPECT_FALSE(p.FullScreen());
    EXPECT_EQ(p.FullScreenDisplay(), nullptr);
    EXPECT_EQ(p.BufferSize(), TSize(300, 200)) << "the window's size no longer counts";
}

TEST_F(VisualProviderTest, TheMenuListsNoneAndEveryVisualization) {
    TRUKProviderVisual p(nullptr);
    // Beta is registered first, yet Alpha comes before it in the menu and Beta has index 1 in the
    // service: both lists go by name and not by order of registration.
    Register(p, beta_.Get());
    Register(p, alpha_.Get());
    p.SetVisualization(p.Service()->GetEmbeddedVisual(1));
    TMenuItem root(nullptr);
    p.BuildMenu(&root);
    ASSERT_EQ(root.Count(), 3);
    EXPECT_EQ(root[0]->Tag(), -1);
    EXPECT_EQ(root[0]->Caption(), u"None") << "without a language file too";
    EXPECT_EQ(root[1]->Caption(), u"Alpha");
    EXPECT_EQ(root[2]->Caption(), u"Beta");
    EXPECT_TRUE(root[2]->Checked());
    EXPECT_TRUE(root[2]->Default());
    EXPECT_FALSE(root[0]->Checked());
    root[1]->Click();
    EXPECT_EQ(p.Visualization()->GetName(), u"Alpha");
    root[0]->Click();
    EXPECT_EQ(p.Visualization(), nullptr);
}

} // namespace

ZOLV_CLASS_IMPL(FakeVisual)
