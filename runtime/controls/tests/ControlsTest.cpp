// The control bases, headless: hover ends at the tracker's first tick after the pointer left, a
// captured windowless control stays hovered, padding and a see-through background over the
// parent's own pixels, focus saved and restored around a dialog, and the option objects.

#include "runtime/controls/VUX.Controls.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Hints.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Root : public TCustomControl {
public:
    Root() : TCustomControl(nullptr) {
        visible_ = false;
        controlStyle_ += csAcceptsControls;
    }

protected:
    void CreateParams(TCreateParams& p) override {
        TCustomControl::CreateParams(p);
        p.Style = WS_POPUP | WS_CLIPCHILDREN;
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
    void Paint() override {
        HDC dc = Canvas()->Handle();
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                SetPixel(dc, x, y, TestPattern(x, y));
    }
};

// Fills what its padding leaves of the client area.
class Panel : public TVUXCustomControl {
public:
    using TVUXCustomControl::TVUXCustomControl;
    bool glass = false;
    int leaves = 0;
    bool HasTransparency() override { return glass; }
    void MouseLeave() override {
        ++leaves;
        TVUXCustomControl::MouseLeave();
    }

protected:
    void Paint() override {
        TRect r = ClientRect();
        AdjustClientRect(r);
        Canvas()->Brush()->SetColor(clBlue);
        Canvas()->FillRect(r);
    }
};

class Knob : public TVUXGraphicControl {
public:
    using TVUXGraphicControl::TVUXGraphicControl;
};

// A composite whose keyboard focus lives in an inner window.
class Composite : public TVUXCustomControl, public IVUXInnerControl {
    ZOLV_CLASS(Composite, TVUXCustomControl)
    ZOLV_INTERFACES(TVUXCustomControl, IVUXInnerControl)
public:
    using TVUXCustomControl::TVUXCustomControl;
    TWinControl* inner = nullptr;
    TWinControl* GetInnerContainer() override { return inner; }
};
ZOLV_CLASS_IMPL(Composite)

class Surface {
public:
    Surface(int w, int h) : w_(w), dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t*>(bits);
        old_ = SelectObject(dc_, bmp_);
    }
    ~Surface() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    std::uint32_t At(int x, int y) const {
        GdiFlush();
        const std::uint32_t v = bits_[y * w_ + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }

private:
    int w_;
    HDC dc_;
    HBITMAP bmp_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

class ControlBases : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(std::make_shared<win::HeadlessBackend>());
        root_ = std::make_unique<Root>();
        root_->SetBounds(300, 200, 200, 150);
    }
    void TearDown() override {
        root_.reset();
        PumpMessages();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    template <class T> T* Add(TRect r) {
        auto* c = rtl::New<T>(root_.get());
        c->SetBoundsRect(r);
        c->SetParent(root_.get());
        return c;
    }
    void Show() {
        root_->Show();
        PumpMessages();
    }
    void MoveTo(int x, int y) {
        SetCursorPos(root_->Left() + x, root_->Top() + y);
        PumpMessages();
    }
    void Tick() {
        clock_.Advance(50);
        PumpMessages();
    }
    win::FakeClock clock_{10000};
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<Root> root_;
};

struct Watch {
    Knob* knob;
    int enters = 0, leaves = 0;
    bool hoveredAtLeave = false;
    void Enter(TObject* sender) {
        EXPECT_EQ(sender, knob);
        ++enters;
    }
    void Leave(TObject*) {
        hoveredAtLeave = knob->MouseInControl;
        ++leaves;
    }
};

TEST_F(ControlBases, HoverLeavesAtTheFirstTickOutside) {
    auto* panel = Add<Panel>(TRect(10, 10, 60, 50));
    auto* knob = Add<Knob>(TRect(100, 10, 140, 50));
    Watch w{knob};
    knob->OnMouseEnter = TNotifyEvent(&w, &Watch::Enter);
    knob->OnMouseLeave = TNotifyEvent(&w, &Watch::Leave);
    Show();

    MoveTo(20, 20);
    ASSERT_TRUE(panel->MouseInControl);
    MoveTo(30, 25); // a second move over the same control enters it only once
    Tick();
    EXPECT_TRUE(panel->MouseInControl);
    EXPECT_EQ(panel->leaves, 0);

    MoveTo(110, 20);
    EXPECT_EQ(w.enters, 1);
    EXPECT_TRUE(knob->MouseInControl);
    EXPECT_TRUE(panel->MouseInControl); // not before the next tick
    Tick();
    EXPECT_FALSE(panel->MouseInControl);
    EXPECT_EQ(panel->leaves, 1);
    EXPECT_TRUE(knob->MouseInControl);
    EXPECT_EQ(MouseTracker()->Count(), 1);

    // Holding the capture keeps a windowless control hovered outside it.
    vcl::SetCaptureControl(knob);
    MoveTo(180, 120);
    Tick();
    EXPECT_TRUE(knob->MouseInControl);
    vcl::SetCaptureControl(nullptr);
    Tick();
    EXPECT_FALSE(knob->MouseInControl);
    EXPECT_EQ(w.leaves, 1);
    EXPECT_TRUE(w.hoveredAtLeave); // fired before the flag clears
    EXPECT_EQ(MouseTracker()->Count(), 0);
    EXPECT_EQ(panel->leaves, 1);
}

TEST_F(ControlBases, DestroyingAHoveredControlLeavesTheTracker) {
    auto* panel = Add<Panel>(TRect(10, 10, 60, 50));
    Show();
    MoveTo(20, 20);
    ASSERT_EQ(MouseTracker()->Count(), 1);
    rtl::Free(panel);
    EXPECT_EQ(MouseTracker()->Count(), 0);
    Tick(); // nothing left to step

    // Children deleted by their parent also let go of the tracker and the global style source.
    const Integer listeners = acGlobalSource()->ListenerCount();
    auto* knob = Add<Knob>(TRect(100, 10, 140, 50));
    EXPECT_EQ(acGlobalSource()->ListenerCount(), listeners + 1);
    MoveTo(110, 20);
    ASSERT_TRUE(knob->MouseInControl);
    root_.reset();
    EXPECT_EQ(acGlobalSource()->ListenerCount(), listeners);
    EXPECT_EQ(MouseTracker()->Count(), 0);
}

TEST_F(ControlBases, PaddingAndTransparencyOverTheParentsPixels) {
    auto* panel = Add<Panel>(TRect(40, 30, 100, 70));
    panel->SetColor(clRed);
    auto* child = new TGraphicControl(panel); // paints nothing
    child->SetParent(panel);
    child->SetAlign(alClient);
    panel->Padding()->SetAll(5);
    EXPECT_EQ(child->BoundsRect(), TRect(5, 5, 55, 35)); // a padding change realigns
    Show();

    for (bool glass : {false, true}) {
        panel->glass = glass;
        panel->UpdateTransparency();
        EXPECT_EQ(panel->ControlStyle().Contains(csOpaque), !glass);
        Surface s(60, 40);
        panel->PaintTo(s.dc(), 0, 0);
        for (auto [x, y] : {std::pair{0, 0}, {4, 20}, {59, 39}, {30, 36}}) {
            const std::uint32_t want = glass ? TestPattern(x + 40, y + 30) : ColorToRGB(clRed);
            EXPECT_EQ(s.At(x, y), want) << x << "," << y << " glass " << glass;
        }
        EXPECT_EQ(s.At(5, 5), ColorToRGB(clBlue));
        EXPECT_EQ(s.At(54, 34), ColorToRGB(clBlue));
        EXPECT_EQ(s.At(55, 34), glass ? TestPattern(95, 64) : ColorToRGB(clRed));
    }
}

TEST_F(ControlBases, FocusSavedAndRestored) {
    auto* a = Add<Panel>(TRect(0, 0, 50, 50));
    auto* b = Add<Panel>(TRect(60, 0, 110, 50));
    auto* composite = Add<Composite>(TRect(120, 0, 190, 50));
    auto* inner = new TWinControl(composite);
    inner->SetParent(composite);
    inner->SetBounds(5, 5, 20, 20);
    composite->inner = inner;
    Show();

    SetFocus(a->Handle());
    const HWND saved = acSaveFocus();
    EXPECT_EQ(saved, a->Handle());
    SetFocus(b->Handle());
    acRestoreFocus(saved);
    EXPECT_EQ(GetFocus(), a->Handle());
    acRestoreFocus(nullptr);
    EXPECT_EQ(GetFocus(), a->Handle());

    // A composite's focus is its inner window's.
    SetFocus(composite->Handle());
    EXPECT_EQ(acSaveFocus(), inner->Handle());

    // With no focus at all, the foreground window.
    SetFocus(nullptr);
    EXPECT_EQ(acSaveFocus(), GetForegroundWindow());
}

TEST_F(ControlBases, ContainerBordersNarrowTheContent) {
    auto* box = Add<TVUXContainer>(TRect(10, 10, 110, 70));
    auto* child = new TGraphicControl(box);
    child->SetParent(box);
    child->SetAlign(alClient);
    EXPECT_EQ(child->BoundsRect(), TRect(2, 2, 98, 58));
    box->SetBorders((1u << mLeft) | (1u << mBottom));
    EXPECT_EQ(child->BoundsRect(), TRect(2, 0, 100, 58));
    box->SetBorders(0);
    EXPECT_EQ(child->BoundsRect(), TRect(0, 0, 100, 60));
    box->Padding()->SetLeft(4);
    EXPECT_EQ(child->BoundsRect(), TRect(4, 0, 100, 60));

    EXPECT_TRUE(box->ControlStyle().Contains(csOpaque));
    box->SetTransparent(true);
    EXPECT_FALSE(box->ControlStyle().Contains(csOpaque));
    EXPECT_TRUE(box->HasTransparency());
}

struct HintAt {
    void Get(TObject*, Integer x, Integer y, UnicodeString& hint) {
        hint += u" at " + IntToStr(x) + u"," + IntToStr(y);
    }
};

TEST_F(ControlBases, HintTextForThePointerPosition) {
    auto* panel = Add<Panel>(TRect(0, 0, 50, 50));
    auto* knob = Add<Knob>(TRect(60, 0, 100, 50));
    HintAt h;
    for (TControl* c : {static_cast<TControl*>(panel), static_cast<TControl*>(knob)}) {
        THintInfo info;
        info.HintStr = u"Volume";
        info.CursorPos = TPoint(7, 9);
        c->Perform(CM_HINTSHOW, 0, LPARAM(&info));
        EXPECT_EQ(info.HintStr, u"Volume"); // no handler, no change
    }
    panel->OnGetHint = TVUXGetHintEvent(&h, &HintAt::Get);
    knob->OnGetHint = TVUXGetHintEvent(&h, &HintAt::Get);
    for (TControl* c : {static_cast<TControl*>(panel), static_cast<TControl*>(knob)}) {
        THintInfo info;
        info.HintStr = u"Volume";
        info.CursorPos = TPoint(7, 9);
        c->Perform(CM_HINTSHOW, 0, LPARAM(&info));
        EXPECT_EQ(info.HintStr, u"Volume at 7,9");
    }
}

TEST_F(ControlBases, LanguageSectionIsTheComponentPathUntilNamed) {
    auto* panel = Add<Panel>(TRect(0, 0, 50, 50));
    panel->SetName(u"Browser");
    EXPECT_EQ(panel->GetLangSection(), LangGetComponentPath(panel));
    ComPtr<IVUXLocalizableComponent> l;
    ASSERT_TRUE(Supports(static_cast<TObject*>(panel), l));
    l->Localize(u"MainForm.Browser");
    EXPECT_EQ(panel->GetLangSection(), u"MainForm.Browser");
}

TEST(ControlHelpers, DropDownCommand) {
    struct Case {
        Word key;
        TShiftState shift;
        bool want;
    } cases[] = {
        {VK_F4, {}, true},        {VK_F4, {ssShift}, false}, {VK_F4, {ssAlt}, false},
        {VK_DOWN, {ssAlt}, true}, {VK_DOWN, {}, false},      {VK_DOWN, {ssAlt, ssCtrl}, false},
        {VK_UP, {ssAlt}, false},  {VK_F4, {ssLeft}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acIsDropDownCommand(c.key, c.shift), c.want) << c.key;
}

TEST(ControlHelpers, PaddingStoresAllOnlyWhenTheSidesAgree) {
    TVUXPadding p(0);
    struct Count {
        int n = 0;
        void On(TObject*) { ++n; }
    } changes;
    p.OnChanged = TNotifyEvent(&changes, &Count::On);
    EXPECT_FALSE(p.HasStoredValues());
    p.SetAll(5);
    p.SetAll(5);
    EXPECT_EQ(changes.n, 1);
    EXPECT_TRUE(p.IsAllStored());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(p.IsValueStored(i));
    p.SetTop(6);
    EXPECT_FALSE(p.IsAllStored());
    EXPECT_EQ(p.GetAll(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(p.IsValueStored(i)) << i;
    EXPECT_EQ(p.GetMargins(), TRect(5, 6, 5, 5));
    p.SetMargins(TRect(1, 2, 3, 4));
    EXPECT_EQ(p.Left(), 1);
    EXPECT_EQ(p.Top(), 2);
    EXPECT_EQ(p.Right(), 3);
    EXPECT_EQ(p.Bottom(), 4);
}

class Options : public TVUXLockablePersistent {
public:
    std::vector<TVUXControlChanges> reports;

protected:
    void DoChanged(TVUXControlChanges c) override { reports.push_back(c); }
};

TEST(ControlHelpers, LockedChangesAreReportedOnceAsTheirUnion) {
    Options o;
    o.Changed({sccContent});
    ASSERT_EQ(o.reports.size(), 1u);
    o.BeginUpdate();
    o.BeginUpdate();
    o.Changed({sccLayout});
    o.Changed({sccStruct});
    o.EndUpdate();
    EXPECT_EQ(o.reports.size(), 1u);
    o.EndUpdate();
    ASSERT_EQ(o.reports.size(), 2u);
    EXPECT_EQ(o.reports[1], (TVUXControlChanges{sccLayout, sccStruct}));
    o.BeginUpdate();
    o.EndUpdate(); // nothing pending, nothing reported
    EXPECT_EQ(o.reports.size(), 2u);
    // A source that cannot assign itself raises, and the lock is released.
    TPersistent other;
    EXPECT_ANY_THROW(o.Assign(&other));
    o.Changed({sccContent});
    EXPECT_EQ(o.reports.size(), 3u);
}

} // namespace
