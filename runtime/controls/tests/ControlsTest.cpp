// The control bases, headless: hover ends at the tracker's first tick after the pointer left, a
// captured windowless control stays hovered, padding and a see-through background over the
// parent's own pixels, focus saved and restored around a dialog, double-buffered painting, the
// cursor of the control under the pointer, the option objects and the image list.

#include "runtime/controls/VUX.Controls.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Hints.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Root = PatternRoot;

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

using Surface = DibSurface;

class ControlBases : public HeadlessRootTest<Root> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(300, 200, 200, 150);
    }
    template <class T> T* Add(TRect r) {
        auto* c = rtl::New<T>(root_.get());
        c->SetBoundsRect(r);
        c->SetParent(root_.get());
        return c;
    }
    std::uint32_t ShownCursor() const {
        win::HeadlessBackend::State st;
        return backend_->Get(root_->Handle(), &st) ? st.cursor.standard : 0;
    }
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

// A pointer at rest over a control costs no ticks: the tracker pauses after a tick without
// pointer input and the next move (here out of the control, onto the form) wakes it.
TEST_F(ControlBases, APointerAtRestPausesTheTrackerUntilItMovesAgain) {
    auto* panel = Add<Panel>(TRect(10, 10, 60, 50));
    Show();
    MoveTo(20, 20);
    Tick();
    EXPECT_TRUE(MouseTracker()->GetEnabled());
    Tick();
    EXPECT_FALSE(MouseTracker()->GetEnabled()) << "the pointer rests";
    EXPECT_EQ(MouseTracker()->Count(), 1);
    EXPECT_TRUE(panel->MouseInControl);
    MoveTo(150, 100);
    EXPECT_TRUE(MouseTracker()->GetEnabled());
    Tick();
    EXPECT_FALSE(panel->MouseInControl);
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

// Paints its content magenta first and notes what the window showed at that moment.
class TwoStepPanel : public Panel {
public:
    using Panel::Panel;
    std::vector<std::uint32_t> seenMidway;

protected:
    void Paint() override {
        TRect r = ClientRect();
        AdjustClientRect(r);
        Canvas()->Brush()->SetColor(clFuchsia);
        Canvas()->FillRect(r);
        HDC screen = GetDC(Handle());
        Surface dot(1, 1);
        BitBlt(dot.dc(), 0, 0, 1, 1, screen, 30, 20, SRCCOPY);
        ReleaseDC(Handle(), screen);
        seenMidway.push_back(dot.At(0, 0));
        Panel::Paint();
    }
};

TEST_F(ControlBases, DoubleBufferedPaintShowsTheSamePixelsInOneCopy) {
    auto* panel = Add<TwoStepPanel>(TRect(40, 30, 100, 70));
    panel->glass = true; // the picture starts from the parent's pixels
    panel->Padding()->SetAll(5);
    panel->UpdateTransparency();
    Show();
    auto picture = [&] {
        Surface shot(60, 40);
        HDC dc = GetDC(panel->Handle());
        BitBlt(shot.dc(), 0, 0, 60, 40, dc, 0, 0, SRCCOPY);
        ReleaseDC(panel->Handle(), dc);
        std::vector<std::uint32_t> px;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                px.push_back(shot.At(x, y));
        return px;
    };
    const auto direct = picture();
    ASSERT_EQ(direct[20 * 60 + 2], TestPattern(42, 50));
    ASSERT_EQ(direct[20 * 60 + 30], ColorToRGB(clBlue));
    ASSERT_FALSE(panel->seenMidway.empty());
    EXPECT_EQ(panel->seenMidway.back(), ColorToRGB(clFuchsia)); // painting straight on the window

    panel->SetDoubleBuffered(true);
    panel->seenMidway.clear();
    panel->Invalidate();
    PumpMessages();
    ASSERT_EQ(panel->seenMidway.size(), 1u);
    EXPECT_EQ(panel->seenMidway[0], ColorToRGB(clBlue)); // the old picture until the one copy
    EXPECT_EQ(picture(), direct);

    // Only the update rectangle is buffered: its origin lines up with the window's.
    panel->seenMidway.clear();
    panel->InvalidateRect(TRect(20, 10, 50, 30));
    PumpMessages();
    ASSERT_EQ(panel->seenMidway.size(), 1u);
    EXPECT_EQ(panel->seenMidway[0], ColorToRGB(clBlue));
    EXPECT_EQ(picture(), direct);
}

// A windowless child whose right half is a text field.
class TextField : public TVUXGraphicControl {
public:
    using TVUXGraphicControl::TVUXGraphicControl;
    TCursor GetCursor(const TPoint& p) override { return p.X >= 20 ? crIBeam : crDefault; }
};

TEST_F(ControlBases, TheCursorFollowsTheControlUnderThePointer) {
    auto* panel = Add<Panel>(TRect(10, 10, 110, 80));
    panel->SetCursor(crHandPoint);
    auto* field = rtl::New<TextField>(panel);
    field->SetParent(panel);
    field->SetBounds(50, 10, 40, 40);
    auto* off = rtl::New<TextField>(panel); // disabled children are passed over
    off->SetParent(panel);
    off->SetBounds(0, 50, 40, 20);
    off->SetEnabled(false);
    Show();

    struct Case {
        int x, y;
        std::uint32_t want;
    } cases[] = {
        {20, 20, 32649},  // the panel's hand
        {65, 30, 32649},  // the field's left half asks its parent
        {85, 30, 32513},  // the field's own I-beam, in its coordinates
        {35, 70, 32649},  // over the disabled field: the panel's
        {150, 100, 32512} // the plain parent: the class arrow
    };
    for (const auto& c : cases) {
        MoveTo(c.x, c.y);
        EXPECT_EQ(ShownCursor(), c.want) << c.x << "," << c.y;
    }

    // The screen's cursor wins over every control's.
    Screen->SetCursor(crHourGlass);
    MoveTo(85, 30);
    EXPECT_EQ(ShownCursor(), 32514u);
    Screen->SetCursor(crDefault);
    MoveTo(86, 30);
    EXPECT_EQ(ShownCursor(), 32513u);

    // A hovered control shows its cursor at once when it enters, before the pointer moves.
    MoveTo(150, 100);
    Tick();
    panel->SetCursor(crSizeAll);
    SetCursorPos(root_->Left() + 20, root_->Top() + 20);
    panel->MouseEnter();
    EXPECT_EQ(ShownCursor(), 32646u);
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

// Holds a padding the way a control publishes it.
class PaddingHolder : public TComponent {
    ZOLV_CLASS(PaddingHolder, TComponent)
public:
    PaddingHolder() : TComponent(nullptr) {}
    TVUXPadding* Padding() const { return padding_.get(); }
    void SetPadding(TVUXPadding* p) { padding_->Assign(p); }

private:
    std::unique_ptr<TVUXPadding> padding_ = std::make_unique<TVUXPadding>(2);
};
ZOLV_PUBLISHED(PaddingHolder, rtl::Prop(u"Padding", &PaddingHolder::Padding, &PaddingHolder::SetPadding))

TEST(ControlHelpers, PaddingStreamsAllOrTheSidesThatDiffer) {
    struct Case {
        TRect margins; // left, top, right, bottom
        bool all;
    } cases[] = {{TRect(5, 5, 5, 5), true}, {TRect(5, 6, 5, 5), false}, {TRect(2, 2, 9, 2), false}};
    for (const auto& c : cases) {
        PaddingHolder out;
        out.Padding()->SetMargins(c.margins);
        TMemoryStream stream;
        TWriter(stream).WriteRootComponent(&out);
        std::string bytes(static_cast<const char*>(stream.Memory()), std::size_t(stream.Size()));
        EXPECT_EQ(bytes.find("Padding.All") != std::string::npos, c.all) << c.margins.Right;
        // A side equal to the default is left out.
        EXPECT_EQ(bytes.find("Padding.Bottom") != std::string::npos, !c.all && c.margins.Bottom != 2);
        PaddingHolder in;
        stream.SetPosition(0);
        TReader(stream).ReadRootComponent(&in);
        EXPECT_EQ(in.Padding()->GetMargins(), c.margins);
    }

    // A control writes its padding only when some value is stored.
    for (int all : {0, 5}) {
        Panel out(nullptr), in(nullptr);
        out.Padding()->SetAll(all);
        TMemoryStream stream;
        TWriter(stream).WriteRootComponent(&out);
        const std::string bytes(static_cast<const char*>(stream.Memory()), std::size_t(stream.Size()));
        EXPECT_EQ(bytes.find("Padding") != std::string::npos, all != 0);
        stream.SetPosition(0);
        TReader(stream).ReadRootComponent(&in);
        EXPECT_EQ(in.Padding()->GetAll(), all);
    }
}

// Two 4 x 4 images: red with a magenta hole at (1, 1), then green.
void FillStrip(TBitmap& b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(8, 4);
    for (int y = 0; y < 4; ++y) {
        auto* row = static_cast<Byte*>(b.ScanLine(y));
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t c = x == 1 && y == 1 ? 0xFF00FF : x < 4 ? 0xFF0000 : 0x00FF00;
            row[x * 3] = Byte(c), row[x * 3 + 1] = Byte(c >> 8), row[x * 3 + 2] = Byte(c >> 16);
        }
    }
}

struct Links : TComponent {
    Links() : TComponent(nullptr) {}
    int changes = 0, removed = 0;
    TChangeLink link;
    void Changed(TObject*) { ++changes; }
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (op == opRemove) ++removed;
    }
};

TEST(ControlHelpers, ImageListRoundTrip) {
    TBitmap strip;
    FillStrip(strip);
    TMemoryStream bmp;
    strip.SaveToStream(&bmp);
    bmp.SetPosition(0);
    TVUXImageList list(4, 4);
    list.LoadFromStream(&bmp);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ColorDepth(), cd32Bit);
    EXPECT_FALSE(list.Masked());
    EXPECT_EQ(list.Pixels(0)[1 * 4 + 1], 0u);
    EXPECT_EQ(list.Pixels(0)[0], 0xFFFF0000u);
    EXPECT_EQ(list.Pixels(1)[5], 0xFF00FF00u);

    // Drawn over blue: the hole shows the background, a disabled image is grey.
    Surface s(16, 4);
    TCanvas canvas;
    canvas.SetHandle(s.dc());
    canvas.Brush()->SetColor(clBlue);
    canvas.FillRect(TRect(0, 0, 16, 4));
    list.Draw(&canvas, 0, 0, 0);
    list.Draw(&canvas, 8, 0, 1, false);
    canvas.SetHandle(nullptr);
    EXPECT_EQ(s.At(0, 0), ColorToRGB(clRed));
    EXPECT_EQ(s.At(1, 1), ColorToRGB(clBlue));
    const std::uint32_t grey = s.At(9, 0);
    EXPECT_TRUE(GetRValue(grey) == GetGValue(grey) && GetGValue(grey) == GetBValue(grey)) << std::hex << grey;

    // A 32-bit strip keeps its own alpha; an empty bitmap empties the list.
    TBitmap argb(4, 4, pf32bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<std::uint32_t*>(argb.ScanLine(y))[x] = 0x80FF00FFu;
    list.LoadFromBitmap(&argb);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Pixels(0)[0] >> 24, 0x80u);
    TBitmap none;
    list.LoadFromBitmap(&none);
    EXPECT_EQ(list.Count(), 0);

    // Pointing a control at a list moves its change link and free notification along.
    Links owner;
    owner.link.OnChange = TNotifyEvent(&owner, &Links::Changed);
    TCustomImageList* field = nullptr;
    auto* a = new TVUXImageList(4, 4);
    auto* b = new TVUXImageList(4, 4);
    vuxSetImageList(a, field, &owner.link, &owner);
    vuxSetImageList(a, field, &owner.link, &owner); // unchanged: nothing
    EXPECT_EQ(owner.changes, 1);
    vuxSetImageList(b, field, &owner.link, &owner);
    EXPECT_EQ(owner.changes, 2);
    a->LoadFromBitmap(&strip); // no longer linked
    EXPECT_EQ(owner.changes, 2);
    b->LoadFromBitmap(&strip);
    EXPECT_GE(owner.changes, 3);
    delete a;
    EXPECT_EQ(owner.removed, 0);
    delete b;
    EXPECT_EQ(owner.removed, 1);
}

} // namespace
