// The control classes, headless: layout on resize, painting order on memory bitmaps, the tab
// order through nested containers, the pointer entering and leaving controls, re-created windows
// and reflected notifications, driven by scripted input on the fake clock.

#include "platform/vcl/Controls.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"

#include "platform/gdi/Gdi.h"

#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace vcl_controls_test {

namespace {

// Screen position of the root. With the origin away from 0,0, code that mixes screen and client
// coordinates misses the controls.
constexpr int X0 = 3000, Y0 = 2000;

// A top-level control: the root of the focus bookkeeping, shown without a parent.
class TestRoot : public TWinControl {
public:
    // Starts hidden so that a test can build its children and settings before Show brings up the
    // window.
    TestRoot() : TWinControl(nullptr) {
        visible_ = false;
        controlStyle_ += csAcceptsControls;
    }
    using TWinControl::Broadcast;
    // CreateParams reads this, so it has to be set before the window is created. Switching it off
    // lets the root paint in the area under its child windows.
    bool clipChildren = true;

protected:
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        // Assigned, not added to the inherited style: a bare popup has no frame, so client
        // coordinates equal offsets from the window's corner.
        p.Style = WS_POPUP | (clipChildren ? WS_CLIPCHILDREN : 0);
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
};

class Panel : public TWinControl {
public:
    explicit Panel(TComponent* owner) : TWinControl(owner) { controlStyle_ += csAcceptsControls; }
};

class Edit : public TWinControl {
public:
    explicit Edit(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }
    std::vector<UINT> reflected;
    // Notes the two reflected messages and answers 7, a marker the test expects back from its
    // SendMessage. They stop here, while other messages take the inherited route.
    void Dispatch(TMessage& m) override {
        if (m.Msg == CN_COMMAND || m.Msg == CN_NOTIFY) {
            reflected.push_back(m.Msg);
            m.Result = 7;
            return;
        }
        TWinControl::Dispatch(m);
    }
};

// A windowless control painting itself in one colour.
class Block : public TGraphicControl {
public:
    Block(TComponent* owner, TColor c, bool opaque = false) : TGraphicControl(owner), colour(c) {
        // Tells the parent that this control covers its whole rectangle. The parent then leaves
        // that area out of its own painting.
        if (opaque) controlStyle_ += csOpaque;
    }
    TColor colour;
    // Makes the control keep its place but draw nothing, which exposes what its parent left
    // underneath.
    bool paintNothing = false;

protected:
    void Paint() override {
        if (paintNothing) return;
        Canvas()->Brush()->SetColor(colour);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
};

// A windowed control painting a frame of its own over its erased background.
class Framed : public TCustomControl {
public:
    explicit Framed(TComponent* owner) : TCustomControl(owner) {}

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(clRed);
        Canvas()->FrameRect(Rect(0, 0, Width(), Height()));
    }
};

// Turns events into lines of text, so one comparison checks both what happened and in which order.
// The senders are cast to TComponent unchecked, so it may be attached only to components.
struct Recorder {
    std::vector<std::string> log;
    // Narrows the characters one by one, which is right for ASCII names only.
    std::string NameOf(TObject* s) {
        return std::string(static_cast<TComponent*>(s)->Name().begin(),
                           static_cast<TComponent*>(s)->Name().end());
    }
    void Enter(TObject* s) { log.push_back("enter " + NameOf(s)); }
    void Leave(TObject* s) { log.push_back("leave " + NameOf(s)); }
    void Entered(TObject* s) { log.push_back("focus " + NameOf(s)); }
    // Accepts every drag, so a drop is possible wherever this is attached. The state is logged as
    // its number: 0 enter, 1 leave, 2 move.
    void DragOver(TObject*, TObject* source, Integer, Integer, TDragState state, bool& accept) {
        accept = true;
        log.push_back("over " + std::to_string(int(state)) + " " + NameOf(source));
    }
    void DragDrop(TObject* sender, TObject* source, Integer x, Integer y) {
        log.push_back("drop " + NameOf(source) + " on " + NameOf(sender) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    }
    void EndDrag(TObject*, TObject* target, Integer, Integer) {
        // The target is null when the drag ended without a drop.
        log.push_back(target ? "end on " + NameOf(target) : std::string("end nowhere"));
    }
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        // Clock and backend are replaced before any window is made, and the previous ones are kept
        // for TearDown. The pump then clears messages an earlier test may have left in the queue.
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        Pump();
    }
    void TearDown() override {
        // The controls must go while the headless backend that holds their windows is still
        // installed. Capture is released and the remaining messages are drained before the old
        // backend and clock return.
        root_.reset();
        ReleaseCapture();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Takes every message the way the application's loop does.
    void Pump() {
        MSG m;
        // Runs until the queue is empty. Pending paints also arrive here, because Windows hands
        // out WM_PAINT once no other message waits.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A key message taken here must not be dispatched as well, or it would act twice.
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void Key(UINT vk, bool shift = false) {
        // Shift goes down before the key and up after it, so it is held for both the press and the
        // release.
        if (shift) headless_->InjectKey(VK_SHIFT, true);
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        if (shift) headless_->InjectKey(VK_SHIFT, false);
        Pump();
    }
    void MoveTo(int x, int y) {
        // The fake clock moves on between pointer moves, so that they do not share one time stamp.
        // The arguments are relative to the root: MoveTo(20, 20) injects 3020,2020.
        clock_.Advance(20);
        headless_->InjectMouseMove({X0 + x, Y0 + y});
        Pump();
    }
    TestRoot* MakeRoot(int w, int h) {
        // Replaces, and so destroys, a root made earlier in the same test. The fixture keeps
        // ownership and the returned pointer is just for use.
        root_ = std::make_unique<TestRoot>();
        root_->SetName(u"root");
        root_->SetBounds(X0, Y0, w, h);
        return root_.get();
    }
    template <class T, class... A> T* Child(TWinControl* parent, const char16_t* name, TRect r, A&&... args) {
        // The parent is also the owner and frees the child, so tests hold plain pointers. Name and
        // bounds are set before SetParent so that the control joins the layout with its final
        // rectangle.
        auto* c = new T(parent, std::forward<A>(args)...);
        c->SetName(name);
        c->SetBoundsRect(r);
        c->SetParent(parent);
        return c;
    }
    // Installed by address, so TearDown must put the previous clock back before the fixture is
    // destroyed.
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TestRoot> root_;
};

// Text form of a rectangle, so that a failed comparison prints readable coordinates.
std::string Str(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// ---- Layout ----

TEST_F(Controls, EveryAlignmentAndAnchorFollowsTheParentsResize) {
    TestRoot* root = MakeRoot(200, 100);
    struct Case {
        const char16_t* name;
        TAlign align;
        TAnchors anchors;
        TRect start;
        TRect at200x100, at300x150;
    };
    // Aligned controls in creation order: top, bottom, left, right, then the client between them.
    const Case cases[] = {
        {u"top", alTop, {akLeft, akTop}, Rect(5, 5, 50, 15), Rect(0, 0, 200, 10), Rect(0, 0, 300, 10)},
        {u"bottom",
         alBottom,
         {akLeft, akTop},
         Rect(0, 0, 10, 20),
         Rect(0, 80, 200, 100),
         Rect(0, 130, 300, 150)},
        {u"left", alLeft, {akLeft, akTop}, Rect(0, 0, 30, 5), Rect(0, 10, 30, 80), Rect(0, 10, 30, 130)},
        {u"right",
         alRight,
         {akLeft, akTop},
         Rect(0, 0, 40, 5),
         Rect(160, 10, 200, 80),
         Rect(260, 10, 300, 130)},
        {u"client",
         alClient,
         {akLeft, akTop},
         Rect(0, 0, 1, 1),
         Rect(30, 10, 160, 80),
         Rect(30, 10, 260, 130)},
        {u"fixed", alNone, {akLeft, akTop}, Rect(50, 20, 70, 30), Rect(50, 20, 70, 30), Rect(50, 20, 70, 30)},
        {u"corner",
         alNone,
         {akRight, akBottom},
         Rect(150, 70, 170, 80),
         Rect(150, 70, 170, 80),
         Rect(250, 120, 270, 130)},
        {u"stretch",
         alNone,
         {akLeft, akTop, akRight},
         Rect(40, 40, 60, 50),
         Rect(40, 40, 60, 50),
         Rect(40, 40, 160, 50)},
        {u"floating", alNone, {}, Rect(90, 40, 110, 60), Rect(90, 40, 110, 60), Rect(140, 65, 160, 85)},
    };
    // At 200x100 the top takes y 0 to 10 and the bottom y 80 to 100, both at full width. Left and
    // right then get the height between, 10 to 80, and the client what is left: x 30 to 160.
    std::vector<TControl*> made;
    for (const Case& c : cases) {
        auto* ctl = new TControl(root);
        ctl->SetName(c.name);
        ctl->SetBoundsRect(c.start);
        ctl->SetAnchors(c.anchors);
        ctl->SetAlign(c.align);
        // Comes last, so that the first layout already sees the anchors and the alignment.
        ctl->SetParent(root);
        made.push_back(ctl);
    }
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(Str(made[i]->BoundsRect()), Str(cases[i].at200x100)) << "at 200x100: " << i;
    // Grows the parent by 100 x 50. Right and bottom anchors shift "corner" by all of it, 150,70
    // to 250,120. Anchored on both sides, "stretch" widens from 20 to 120. With no anchors,
    // "floating" moves by half, 90,40 to 140,65.
    root->SetBounds(X0, Y0, 300, 150);
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(Str(made[i]->BoundsRect()), Str(cases[i].at300x150)) << "at 300x150: " << i;
    // The same layout once the window exists and is resized through it.
    root->Show();
    ASSERT_TRUE(root->HandleAllocated());
    // Shrinks back to the first size, now by way of window messages. The original rectangles must
    // return exactly, so resizing may not build up drift.
    SetWindowPos(root->Handle(), nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(Str(made[i]->BoundsRect()), Str(cases[i].at200x100)) << "window at 200x100: " << i;
}

TEST_F(Controls, ConstraintsAndAutoSize) {
    TestRoot* root = MakeRoot(200, 100);
    auto* client = new TControl(root);
    client->Constraints()->SetMaxWidth(50);
    client->Constraints()->SetMinHeight(120);
    client->SetAlign(alClient);
    client->SetParent(root);
    // Client alignment alone would give 200x100. The maximum cuts the width to 50 and the minimum
    // lifts the height to 120, even beyond the parent.
    EXPECT_EQ(Str(client->BoundsRect()), "0,0,50,120");
    // A minimum above the maximum raises the maximum.
    client->Constraints()->SetMinWidth(70);
    EXPECT_EQ(client->Constraints()->MaxWidth(), 70);
    EXPECT_EQ(client->Width(), 70);

    auto* box = new Panel(root);
    box->SetBounds(10, 10, 100, 100);
    box->SetParent(root);
    auto* a = new TControl(box);
    a->SetBounds(5, 5, 20, 30);
    a->SetParent(box);
    auto* b = new TControl(box);
    b->SetBounds(40, 10, 15, 15);
    b->SetParent(box);
    // The box shrinks to the furthest edges of its visible children: right is max(5 + 20, 40 + 15)
    // = 55 and bottom is max(5 + 30, 10 + 15) = 35. Moving b to 60 gives 75, and hiding b leaves
    // 25 from a alone.
    box->SetAutoSize(true);
    EXPECT_EQ(box->Width(), 55);
    EXPECT_EQ(box->Height(), 35);
    b->SetLeft(60);
    EXPECT_EQ(box->Width(), 75);
    b->Hide();
    EXPECT_EQ(box->Width(), 25);
}

// ---- Painting ----

TColor At(TBitmap& bmp, int x, int y) {
    return bmp.Canvas()->Pixels(x, y);
}

TEST_F(Controls, WindowlessChildrenPaintInZOrderAndOpaqueOnesAreLeftOut) {
    TestRoot* root = MakeRoot(100, 60);
    root->Brush()->SetColor(clWhite);
    auto* low = Child<Block>(root, u"low", Rect(10, 10, 50, 50), TColor(clBlue));
    Child<Block>(root, u"high", Rect(30, 20, 70, 40), TColor(clLime));
    auto* framed = Child<Framed>(root, u"framed", Rect(80, 10, 95, 25));
    framed->Brush()->SetColor(clYellow);
    TBitmap bmp(100, 60);
    bmp.Canvas()->Brush()->SetColor(clBlack);
    // Black occurs in none of the controls, so a pixel that was not painted stands out.
    bmp.Canvas()->FillRect(Rect(0, 0, 100, 60));
    root->PaintTo(bmp.Canvas(), 0, 0);
    EXPECT_EQ(At(bmp, 2, 2), clWhite);
    EXPECT_EQ(At(bmp, 15, 15), clBlue);
    EXPECT_EQ(At(bmp, 35, 30), clLime); // the later one is on top
    EXPECT_EQ(At(bmp, 60, 30), clLime);
    EXPECT_EQ(At(bmp, 80, 10), clRed); // the windowed child at its place, frame over background
    EXPECT_EQ(At(bmp, 85, 15), clYellow);
    // One pixel past the framed child's right edge at 95, where the root's own background must
    // show.
    EXPECT_EQ(At(bmp, 96, 15), clWhite);

    // Only the overlap, x 30 to 50 and y 20 to 40, changes colour. At x 60 there is no "low", so
    // lime stays.
    low->BringToFront();
    root->PaintTo(bmp.Canvas(), 0, 0);
    EXPECT_EQ(At(bmp, 35, 30), clBlue);
    EXPECT_EQ(At(bmp, 60, 30), clLime);

    // Painted at an offset: everything moves, nothing spills out of the control.
    bmp.Canvas()->FillRect(Rect(0, 0, 100, 60));
    root->SetBounds(X0, Y0, 40, 30);
    // The 40x30 root lands on x 20 to 59 and y 10 to 39. Bitmap point 35,25 is 15,15 in the root
    // and so blue, while x 19 and x 61 lie just outside and keep the black.
    root->PaintTo(bmp.Canvas(), 20, 10);
    EXPECT_EQ(At(bmp, 19, 15), clBlack);
    EXPECT_EQ(At(bmp, 22, 12), clWhite);
    EXPECT_EQ(At(bmp, 35, 25), clBlue);
    EXPECT_EQ(At(bmp, 61, 30), clBlack);
}

// A windowed control filling its client in one colour over its erased background.
class Painter : public TCustomControl {
public:
    explicit Painter(TComponent* owner) : TCustomControl(owner) { controlStyle_ += csAcceptsControls; }

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(clAqua);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
};

// The painter fills its whole client in aqua, so any spot that is not aqua shows where it was kept
// out or painted over later.
TEST_F(Controls, TheParentDoesNotPaintUnderAnOpaqueChild) {
    TestRoot* root = MakeRoot(100, 60);
    auto* painter = Child<Painter>(root, u"painter", Rect(0, 0, 100, 60));
    painter->Brush()->SetColor(clWhite);
    auto* opaque = Child<Block>(painter, u"opaque", Rect(30, 20, 70, 40), TColor(clLime), true);
    Child<Block>(painter, u"above", Rect(60, 30, 80, 50), TColor(clBlue));
    // With the opaque child silent, the white of the erased background stays visible in its
    // rectangle. Aqua there would mean that the parent had painted beneath it.
    opaque->paintNothing = true;
    TBitmap bmp(100, 60);
    root->PaintTo(bmp.Canvas(), 0, 0);
    EXPECT_EQ(At(bmp, 10, 10), clAqua);
    EXPECT_EQ(At(bmp, 40, 30), clWhite); // erased, then left to the opaque child
    EXPECT_EQ(At(bmp, 65, 35), clBlue);  // the sibling above it still paints
    EXPECT_EQ(At(bmp, 75, 25), clAqua);
    opaque->paintNothing = false;
    root->PaintTo(bmp.Canvas(), 0, 0);
    EXPECT_EQ(At(bmp, 40, 30), clLime);
}

TEST_F(Controls, ParentBackgroundShowsTheParentThrough) {
    TestRoot* root = MakeRoot(100, 60);
    root->Brush()->SetColor(clNavy);
    auto* panel = Child<Panel>(root, u"panel", Rect(10, 10, 60, 50));
    panel->Brush()->SetColor(clYellow);
    TBitmap bmp(100, 60);
    root->PaintTo(bmp.Canvas(), 0, 0);
    EXPECT_EQ(At(bmp, 20, 20), clYellow);
    // The panel's yellow brush is still set but no longer used: its background now comes from the
    // parent.
    panel->SetParentBackground(true);
    root->PaintTo(bmp.Canvas(), 0, 0);
    EXPECT_EQ(At(bmp, 20, 20), clNavy);
}

// A top-level window's back buffer, read back as colours (alpha dropped).
struct WindowPixels {
    // Takes a snapshot when constructed, so a later paint needs a new object. Check ok before
    // calling At, which indexes the pixels without a range check.
    explicit WindowPixels(HWND top) { ok = gdi::ReadWindowBuffer(top, &px, &w, &h); }
    TColor At(int x, int y) const {
        // Buffer pixels hold red in bits 16 to 23, while a TColor holds it in the low byte, so the
        // channels are swapped: 0x00FF0000 becomes 0x0000FF, which is clRed.
        const std::uint32_t p = px[std::size_t(y) * w + x];
        return TColor(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    bool ok = false;
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
};

TEST_F(Controls, DoubleBufferedPaintStartsFromTheWindowsPixels) {
    TestRoot* root = MakeRoot(100, 60);
    root->clipChildren = false;
    root->Brush()->SetColor(clNavy);
    // Neither child erases: what shows inside their frames must be the parent's pixels.
    auto* buffered = Child<Framed>(root, u"buffered", Rect(10, 10, 45, 50));
    // This child draws into a bitmap that is copied to the window afterwards. A clear brush erases
    // nothing, so the bitmap has to begin with the window's pixels, or the inside of the frame
    // would lose the navy.
    buffered->SetDoubleBuffered(true);
    buffered->Brush()->SetStyle(bsClear);
    auto* direct = Child<Framed>(root, u"direct", Rect(55, 10, 90, 50));
    direct->Brush()->SetStyle(bsClear);
    root->Show();
    Pump();
    // The parent paints under its children; then each child paints over what it shows.
    root->Repaint();
    // Must follow the root's repaint, which has just painted over the area of both children.
    buffered->Repaint();
    direct->Repaint();
    const WindowPixels shown(root->Handle());
    ASSERT_TRUE(shown.ok);
    // The same checks for both children, which are 35 wide and end at y 50: x0 + 34 and y 49 are
    // the last column and row of the frame, and x0 + 35 is already outside.
    for (int x0 : {10, 55}) {
        SCOPED_TRACE(x0);
        EXPECT_EQ(shown.At(x0, 10), clRed);
        EXPECT_EQ(shown.At(x0 + 34, 49), clRed);
        EXPECT_EQ(shown.At(x0 + 15, 30), clNavy);
        EXPECT_EQ(shown.At(x0 + 35, 30), clNavy); // outside the child: untouched
    }
    EXPECT_EQ(shown.At(5, 5), clNavy);
}

// Controls whose painting throws, as a skin picture that asks for more memory than there is did.
class Failing : public TGraphicControl {
public:
    explicit Failing(TComponent* owner) : TGraphicControl(owner) {}

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(clLime);
        // Half the width is painted before the throw, so the test can tell a partly painted
        // control from one that drew nothing.
        Canvas()->FillRect(Rect(0, 0, Width() / 2, Height()));
        throw std::bad_alloc();
    }
};
class FailingWindow : public Framed {
public:
    explicit FailingWindow(TComponent* owner) : Framed(owner) {}

protected:
    void Paint() override { throw EOutOfResources(u"no picture"); }
};

TEST_F(Controls, AControlThatFailsToPaintLeavesTheRestPaintedAndTheLoopUntouched) {
    std::vector<std::string> shown;
    // Replaces the exception display to prove that it is not used: a paint failure must go to the
    // log and not reach the message loop.
    auto previous = vcl::SetExceptionDisplay([&](const std::exception& e) { shown.push_back(e.what()); });
    TestRoot* root = MakeRoot(100, 60);
    root->clipChildren = false;
    root->Brush()->SetColor(clNavy);
    auto* broken = Child<Failing>(root, u"broken", Rect(0, 0, 40, 20));
    Child<Block>(root, u"after", Rect(0, 30, 40, 50), TColor(clBlue));
    for (bool buffered : {false, true}) {
        auto* window = Child<FailingWindow>(root, buffered ? u"buffered" : u"direct",
                                            buffered ? Rect(70, 0, 90, 20) : Rect(50, 0, 70, 20));
        // Covers both paint paths, since a buffered paint has a bitmap of its own to deal with
        // when Paint throws.
        window->SetDoubleBuffered(buffered);
    }
    // Has to start before Show, because the first paint, which writes the failure lines, happens
    // in the Pump after it.
    testing::internal::CaptureStderr();
    root->Show();
    Pump();
    root->Repaint();
    const std::string log = testing::internal::GetCapturedStderr();
    // Restored before the assertions, since ASSERT_TRUE can leave the test early and the lambda
    // refers to the local vector.
    vcl::SetExceptionDisplay(previous);
    // The message is evaluated only when the check fails, and then there is a first element for
    // front().
    EXPECT_TRUE(shown.empty()) << shown.front();
    const WindowPixels px(root->Handle());
    ASSERT_TRUE(px.ok);
    EXPECT_EQ(px.At(5, 5), clLime);  // what it drew before it failed stays
    EXPECT_EQ(px.At(30, 5), clNavy); // the rest of it is not painted
    EXPECT_EQ(px.At(5, 40), clBlue); // the sibling after it paints
    EXPECT_NE(log.find("'broken' failed: std::bad_alloc"), std::string::npos) << log;
    EXPECT_NE(log.find("'direct' failed: no picture"), std::string::npos) << log;
    EXPECT_NE(log.find("'buffered' failed: no picture"), std::string::npos) << log;
    // A control that fails the same way again adds no line.
    testing::internal::CaptureStderr();
    broken->Repaint();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A windowed control that counts its paints: a fill, or only a frame over what is there.
class Counter : public TCustomControl {
public:
    Counter(TComponent* owner, bool opaque) : TCustomControl(owner) {
        if (opaque) controlStyle_ += csOpaque;
    }
    int paints = 0;
    // When switched off, Paint draws just the frame, so the inside shows whether the background
    // was erased first.
    bool fill = true;

protected:
    void Paint() override {
        ++paints;
        Canvas()->Brush()->SetColor(fill ? clAqua : clRed);
        if (fill)
            Canvas()->FillRect(Rect(0, 0, Width(), Height()));
        else
            Canvas()->FrameRect(Rect(0, 0, Width(), Height()));
    }
};

TEST_F(Controls, InvalidatedPartsPaintOnceThroughTheUpdateRegion) {
    TestRoot* root = MakeRoot(100, 60);
    root->Brush()->SetColor(clWhite);
    auto* swatch = Child<Block>(root, u"swatch", Rect(10, 10, 40, 40), TColor(clBlue));
    auto* plain = Child<Counter>(root, u"plain", Rect(50, 10, 70, 40), false);
    auto* opaque = Child<Counter>(root, u"opaque", Rect(75, 10, 95, 40), true);
    // Yellow appears only through erasing, as Paint itself uses aqua or red.
    for (Counter* c : {plain, opaque})
        c->Brush()->SetColor(clYellow);
    root->Show();
    Pump();
    {
        const WindowPixels shown(root->Handle());
        ASSERT_TRUE(shown.ok);
        EXPECT_EQ(shown.At(5, 5), clWhite);
        EXPECT_EQ(shown.At(20, 20), clBlue);
        EXPECT_EQ(shown.At(60, 20), clAqua);
        EXPECT_EQ(shown.At(85, 20), clAqua);
    }
    // Showing the window must cost one paint per child, not one for the show and another for the
    // size or the parent.
    EXPECT_EQ(plain->paints, 1);
    EXPECT_EQ(opaque->paints, 1);

    // A windowless control invalidates its bounds on the parent: nothing shows before the
    // update, and the update paints only that part (the new parent colour stays outside it).
    swatch->colour = clLime;
    root->Brush()->SetColor(clNavy);
    swatch->Invalidate();
    // Still the old colour: Invalidate merely marks the area and leaves the pixels alone until the
    // update.
    EXPECT_EQ(WindowPixels(root->Handle()).At(20, 20), clBlue);
    // Carries out the pending paint at once, without a turn of the message loop.
    swatch->Update();
    {
        const WindowPixels shown(root->Handle());
        EXPECT_EQ(shown.At(20, 20), clLime);
        EXPECT_EQ(shown.At(5, 5), clWhite);
        // A point between the swatch and the next control. White here shows that the navy brush
        // was not used outside the invalidated rectangle.
        EXPECT_EQ(shown.At(45, 20), clWhite);
    }
    EXPECT_EQ(plain->paints, 1); // the parent's update region does not reach a child window

    // An invalidated window paints once on the next loop turn, erased unless it is opaque.
    plain->fill = opaque->fill = false;
    plain->Invalidate();
    opaque->Invalidate();
    Pump();
    // A second turn finds nothing left to paint. If the update region had not been cleared, the
    // counts would go past 2.
    Pump();
    EXPECT_EQ(plain->paints, 2);
    EXPECT_EQ(opaque->paints, 2);
    {
        const WindowPixels shown(root->Handle());
        EXPECT_EQ(shown.At(50, 10), clRed);
        // The plain control was erased to yellow before its frame was drawn. The opaque one
        // skipped erasing, so its earlier aqua is still inside the frame.
        EXPECT_EQ(shown.At(60, 20), clYellow);
        EXPECT_EQ(shown.At(75, 10), clRed);
        EXPECT_EQ(shown.At(85, 20), clAqua);
    }

    // Repaint paints at once.
    plain->fill = true;
    plain->Repaint();
    EXPECT_EQ(plain->paints, 3);
    EXPECT_EQ(WindowPixels(root->Handle()).At(60, 20), clAqua);
}

// ---- Focus and keys ----

TEST_F(Controls, TabAndShiftTabWalkNestedContainersInTabOrder) {
    TestRoot* root = MakeRoot(300, 200);
    // Panels are not tab stops themselves, so Tab goes through them to the edits inside.
    auto* a = Child<Panel>(root, u"a", Bounds(0, 0, 100, 100));
    auto* e1 = Child<Edit>(a, u"e1", Bounds(0, 0, 50, 20));
    auto* e2 = Child<Edit>(a, u"e2", Bounds(0, 30, 50, 20));
    auto* b = Child<Panel>(root, u"b", Bounds(100, 0, 100, 100));
    auto* e3 = Child<Edit>(b, u"e3", Bounds(0, 0, 50, 20));
    auto* skipped = Child<Edit>(b, u"skipped", Bounds(0, 30, 50, 20));
    // One control without a tab stop and, further down, one disabled control: the walk must pass
    // over both.
    skipped->SetTabStop(false);
    auto* e4 = Child<Edit>(root, u"e4", Bounds(200, 0, 50, 20));
    auto* off = Child<Edit>(root, u"off", Bounds(200, 50, 50, 20));
    off->SetEnabled(false);
    // Tab order is creation order unless set: put e2 before e1 in its container.
    e2->SetTabOrder(0);
    // Moving e2 to position 0 pushes e1 to 1, so the full order is e2, e1, e3, e4.
    EXPECT_EQ(e1->TabOrder(), 1);
    root->Show();
    Pump();
    Recorder rec;
    for (Edit* e : {e1, e2, e3, e4})
        e->OnEnter = TNotifyEvent(&rec, &Recorder::Entered);

    e2->SetFocus();
    Pump();
    ASSERT_TRUE(e2->Focused());
    EXPECT_EQ(root->ActiveControl(), e2);
    // Starts with the focus on e2 and wraps round after e4, ending on e1. The backward list
    // continues from there and wraps the other way, from e2 to e4.
    const std::vector<Edit*> forward{e1, e3, e4, e2, e1};
    for (Edit* want : forward) {
        Key(VK_TAB);
        EXPECT_TRUE(want->Focused()) << "Tab should reach "
                                     << std::string(want->Name().begin(), want->Name().end());
    }
    const std::vector<Edit*> backward{e2, e4, e3, e1};
    for (Edit* want : backward) {
        Key(VK_TAB, true);
        EXPECT_TRUE(want->Focused()) << "Shift+Tab should reach "
                                     << std::string(want->Name().begin(), want->Name().end());
    }
    // One entry for the initial SetFocus, five forward and four backward make 10. A larger count
    // would mean that the focus touched some control in passing.
    EXPECT_EQ(rec.log.size(), 1u + forward.size() + backward.size());
    EXPECT_EQ(rec.log.back(), "focus e1");
    EXPECT_EQ(root->ActiveControl(), e1);
}

TEST_F(Controls, RecreatedWindowKeepsChildrenTextBoundsAndFocus) {
    TestRoot* root = MakeRoot(300, 200);
    auto* panel = Child<Panel>(root, u"panel", Bounds(10, 10, 150, 100));
    // Bounds takes left, top, width and height, so this is the rectangle 5,5,85,25 checked later.
    auto* edit = Child<Edit>(panel, u"edit", Bounds(5, 5, 80, 20));
    auto* block = Child<Block>(panel, u"block", Bounds(5, 40, 10, 10), TColor(clRed));
    root->Show();
    Pump();
    edit->SetText(u"kept");
    edit->SetFocus();
    Pump();
    ASSERT_TRUE(edit->Focused());
    // Keeps the old handles, as the controls themselves will answer with new ones afterwards.
    const HWND oldPanel = panel->Handle(), oldEdit = edit->Handle();
    // Destroying the panel's window takes the edit's window with it. Text, bounds, visibility and
    // focus must therefore be carried over by the controls to the new windows.
    panel->RecreateWnd();
    Pump();
    ASSERT_TRUE(panel->HandleAllocated());
    EXPECT_NE(panel->Handle(), oldPanel);
    EXPECT_FALSE(IsWindow(oldEdit));
    ASSERT_TRUE(edit->HandleAllocated());
    EXPECT_EQ(GetParent(edit->Handle()), panel->Handle());
    EXPECT_EQ(edit->GetText(), u"kept");
    EXPECT_EQ(Str(edit->BoundsRect()), "5,5,85,25");
    EXPECT_EQ(Str(panel->BoundsRect()), "10,10,160,110");
    // The block has no window to re-create, so what must survive is its place in the panel.
    EXPECT_EQ(block->Parent(), panel);
    EXPECT_TRUE(IsWindowVisible(edit->Handle()));
    EXPECT_TRUE(edit->Focused());
    EXPECT_EQ(FindControl(edit->Handle()), edit);
    // The old handle must no longer lead to the control, or a message for a dead window could
    // reach it.
    EXPECT_EQ(FindControl(oldEdit), nullptr);
}

TEST_F(Controls, ChildNotificationsAreReflectedToTheChild) {
    TestRoot* root = MakeRoot(200, 100);
    auto* edit = Child<Edit>(root, u"edit", Bounds(0, 0, 50, 20));
    root->Show();
    // The last parameter names the child window. The root passes the command on to that control as
    // CN_COMMAND and returns its answer, so the 7 from Edit::Dispatch arrives here.
    const LRESULT r = SendMessageW(root->Handle(), WM_COMMAND, MAKEWPARAM(1, 0x0300),
                                   reinterpret_cast<LPARAM>(edit->Handle()));
    EXPECT_EQ(r, 7);
    // For WM_NOTIFY the child is named in the header's first field instead of in the message
    // parameter.
    NMHDR hdr{edit->Handle(), 1, 0};
    EXPECT_EQ(SendMessageW(root->Handle(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&hdr)), 7);
    EXPECT_EQ(edit->reflected, (std::vector<UINT>{CN_COMMAND, CN_NOTIFY}));
    // A command that is not from a child window (a menu) is not reflected.
    SendMessageW(root->Handle(), WM_COMMAND, 5, 0);
    EXPECT_EQ(edit->reflected.size(), 2u);
}

// ---- The pointer ----

TEST_F(Controls, MouseEnterAndLeaveFollowThePointerAcrossControls) {
    TestRoot* root = MakeRoot(300, 200);
    auto* g1 = Child<Block>(root, u"g1", Bounds(10, 10, 50, 50), TColor(clRed));
    auto* g2 = Child<Block>(root, u"g2", Bounds(100, 10, 50, 50), TColor(clRed));
    auto* w = Child<Edit>(root, u"w", Bounds(200, 10, 50, 50));
    root->Show();
    Pump();
    Recorder rec;
    // The root takes part too, because the pointer over its bare area counts as being in the root
    // itself.
    for (TControl* c : std::initializer_list<TControl*>{root, g1, g2, w}) {
        c->OnMouseEnter = TNotifyEvent(&rec, &Recorder::Enter);
        c->OnMouseLeave = TNotifyEvent(&rec, &Recorder::Leave);
    }
    MoveTo(20, 20);
    MoveTo(30, 30); // inside the same control: nothing
    // Jumps straight from g1 to g2, so the root gets no enter in between although it lies under
    // both.
    MoveTo(120, 20);
    MoveTo(80, 150);
    MoveTo(220, 20);
    MoveTo(1000, 1000); // off every window
    EXPECT_EQ(rec.log, (std::vector<std::string>{"enter g1", "leave g1", "enter g2", "leave g2", "enter root",
                                                 "leave root", "enter w", "leave w"}));
    EXPECT_EQ(vcl::MouseControl(), nullptr);
    // A hidden control is left at once.
    rec.log.clear();
    MoveTo(120, 20);
    // No Pump follows, so the leave must come from Hide itself and not from the next pointer move.
    g2->Hide();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"enter g2", "leave g2"}));
}

TEST_F(Controls, DragAndDropBetweenControls) {
    TestRoot* root = MakeRoot(300, 200);
    auto* src = Child<Block>(root, u"src", Rect(10, 10, 40, 40), TColor(clRed));
    auto* dst = Child<Edit>(root, u"dst", Bounds(150, 10, 100, 100));
    root->Show();
    Pump();
    Recorder rec;
    // In automatic mode the press alone makes src the drag control. OnDragOver starts only after
    // the pointer has moved beyond the threshold.
    src->SetDragMode(dmAutomatic);
    src->OnEndDrag = TEndDragEvent(&rec, &Recorder::EndDrag);
    dst->OnDragOver = TDragOverEvent(&rec, &Recorder::DragOver);
    dst->OnDragDrop = TDragDropEvent(&rec, &Recorder::DragDrop);
    MoveTo(20, 20);
    headless_->InjectButton(win::MouseButton::Left, true);
    Pump();
    EXPECT_EQ(DragControl(), src);
    MoveTo(21, 21); // under the threshold: not dragging yet
    EXPECT_TRUE(rec.log.empty());
    // The first position over dst gives the enter (0) and the next one the move (2).
    MoveTo(160, 20);
    MoveTo(170, 30);
    // Releasing first tells the target that the drag leaves (1), then drops, then ends the drag at
    // the source. The drop point is relative to dst: 170 - 150 = 20 and 30 - 10 = 20.
    headless_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"over 0 src", "over 2 src", "over 1 src",
                                                 "drop src on dst 20,20", "end on dst"}));
    EXPECT_EQ(DragControl(), nullptr);
    // Escape cancels: the target is left and nothing is dropped.
    rec.log.clear();
    MoveTo(20, 20);
    headless_->InjectButton(win::MouseButton::Left, true);
    Pump();
    MoveTo(160, 20);
    // Pressed while the button is still down. The later release must find no drag in progress and
    // add no entry.
    Key(VK_ESCAPE);
    EXPECT_EQ(DragControl(), nullptr);
    headless_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"over 0 src", "over 1 src", "end nowhere"}));
}

TEST_F(Controls, DockingIntoASite) {
    TestRoot* root = MakeRoot(300, 200);
    auto* site = Child<Panel>(root, u"site", Rect(100, 0, 200, 200));
    site->SetDockSite(true);
    auto* tool = Child<Panel>(root, u"tool", Rect(0, 0, 50, 50));
    // Docked to the left, the tool keeps its width of 50 and takes the full 200 height of the
    // site, which gives 0,0,50,200.
    EXPECT_TRUE(tool->ManualDock(site, nullptr, alLeft));
    EXPECT_EQ(tool->Parent(), site);
    EXPECT_EQ(tool->HostDockSite(), site);
    EXPECT_EQ(site->DockClientCount(), 1);
    EXPECT_EQ(Str(tool->BoundsRect()), "0,0,50,200");
    EXPECT_FALSE(site->ManualDock(tool)); // not into its own child, nor a non-site
    // Floating removes the parent and the dock host together, so the site's count falls back to 0.
    EXPECT_TRUE(tool->ManualFloat(Rect(X0, Y0, X0 + 60, Y0 + 40)));
    EXPECT_EQ(tool->Parent(), nullptr);
    EXPECT_EQ(site->DockClientCount(), 0);
    // The floating tool has no parent any more and is deleted while the root, its owner, is still
    // alive.
    delete tool;
}

TEST_F(Controls, WheelGoesToTheFocusedControlAndClimbsItsParents) {
    TestRoot* root = MakeRoot(300, 200);
    auto* panel = Child<Panel>(root, u"panel", Bounds(0, 0, 200, 200));
    auto* edit = Child<Edit>(panel, u"edit", Bounds(0, 0, 50, 20));
    struct Wheel {
        std::vector<std::string> seen;
        void On(TObject* s, TShiftState, Integer delta, TPoint, bool& handled) {
            seen.push_back(std::string(static_cast<TComponent*>(s)->Name().begin(),
                                       static_cast<TComponent*>(s)->Name().end()) +
                           " " + std::to_string(delta));
            // Only the panel reports the wheel as handled, so the climb must stop there and the
            // root, though it has a handler, must not appear in the list.
            handled = static_cast<TComponent*>(s)->Name() == u"panel";
        }
    } wheel;
    edit->OnMouseWheel = TMouseWheelEvent(&wheel, &Wheel::On);
    panel->OnMouseWheel = TMouseWheelEvent(&wheel, &Wheel::On);
    root->OnMouseWheel = TMouseWheelEvent(&wheel, &Wheel::On);
    root->Show();
    edit->SetFocus();
    Pump();
    // The pointer is over the panel and well outside the 50x20 edit, yet the edit must be asked
    // first because it has the focus.
    MoveTo(150, 150);
    headless_->InjectWheel(120);
    Pump();
    EXPECT_EQ(wheel.seen, (std::vector<std::string>{"edit 120", "panel 120"}));
}

} // namespace

} // namespace vcl_controls_test
