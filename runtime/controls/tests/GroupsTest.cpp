// The skinned containers, headless: the group box's caption gap and frame, its check box by
// mouse (with capture) and keyboard, children switched off and on again, the category header,
// and their pixels.

#include "runtime/controls/VUX.Groups.h"

#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Filer.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace groupstest {

using Root = BareRoot;

using Surface = DibSurface;

// Ground for the container tests: a bare root at a known screen position, controls placed relative
// to it, and input sent straight to a control's window. The input helpers drain the message queue
// before they return, so a test can check the state right after the call.
class Groups : public HeadlessRootTest<Root> {
protected:
    void SetUp() override {
        // The base has to run first, because root_ is used on the next line.
        HeadlessRootTest::SetUp();
        root_->SetBounds(300, 200, 400, 300);
    }
    // The root is the owner even when another control is the parent, so a test need not delete
    // what it adds. Without a parent the control goes directly onto the root.
    template <class T> T* Add(TRect r, TWinControl* parent = nullptr) {
        if (!parent) parent = root_.get();
        auto* c = rtl::New<T>(root_.get());
        c->SetBoundsRect(r);
        c->SetParent(parent);
        return c;
    }
    // The coordinates are relative to the control, not to the screen. The caller passes the held
    // buttons in w, which must match the message: MK_LBUTTON while the button is down, 0 on
    // release.
    void Send(TWinControl* c, UINT msg, WPARAM w, int x, int y) {
        SendMessageW(c->Handle(), msg, w, MAKELPARAM(WORD(x), WORD(y)));
        PumpMessages();
    }
    void Click(TWinControl* c, int x, int y) {
        Send(c, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
        Send(c, WM_LBUTTONUP, 0, x, y);
    }
    // Sends to the control's own handle, so the test does not depend on which control has the
    // focus.
    void Key(TWinControl* c, Word key) {
        SendMessageW(c->Handle(), WM_KEYDOWN, key, 0);
        SendMessageW(c->Handle(), WM_KEYUP, key, 0);
        PumpMessages();
    }
};

// Measures in the control's own font, so the expected caption width follows whatever font the
// machine provides. The previous font is selected back before the screen canvas is given up.
int GroupsTestTextWidth(TFont* font, const UnicodeString& text) {
    TVUXScreenCanvasScope screen;
    HGDIOBJ old = SelectObject(screen.Handle(), font->Handle());
    const int w = WideTextSize(screen.Handle(), text).cx;
    SelectObject(screen.Handle(), old);
    return w;
}

TEST_F(Groups, CaptionGapFrameAndContentOffset) {
    auto* box = Add<TVUXGroupBox>(TRect(10, 10, 210, 160));
    Show();
    const UnicodeString longText(200, u'W');
    struct Case {
        UnicodeString caption;
        TVUXGroupBoxCheckBoxMode mode;
        int width; // -1: the text's width + 9
    } cases[] = {
        {u"", msgcbNone, 0},             // no gap in the frame
        {u"", msgcbNormal, 13 + 5},      // only the check mark
        {u"Output", msgcbNone, -1},      //
        {longText, msgcbNone, 200 - 12}, // cut to the box less 12
        {longText, msgcbToggleEnableState, 200 - 12},
    };
    // One box goes through all the cases, so each case also checks the change from the caption and
    // mode before it.
    for (const auto& c : cases) {
        box->SetCaption(c.caption);
        box->SetCheckBoxMode(c.mode);
        const TRect cap = box->CaptionRect();
        // The check mark alone takes 13 + 5 pixels, and text alone takes its width plus 9. Long
        // text is limited to 200 - 12 = 188, with or without a check mark.
        const int want = c.width >= 0 ? c.width : GroupsTestTextWidth(box->Font(), c.caption) + 9;
        EXPECT_EQ(cap.Width(), want) << c.caption.size() << " mode " << c.mode;
        EXPECT_EQ(cap.Left, 6);
        EXPECT_EQ(cap.Top, 0);
        // The frame's top line runs through the middle of the caption, so it moves down as the
        // caption gets taller.
        EXPECT_EQ(box->FrameRect(), TRect(0, cap.Height() / 2, 200, 150));
        EXPECT_EQ(box->TabStop(), c.mode != msgcbNone);
        // Content starts on the caption's last pixel row, or 2 pixels down when there is no
        // caption.
        EXPECT_EQ(box->GetContentOffset().Top, cap.IsEmpty() ? 2 : cap.Bottom - 1);
        const TPoint inCaption(cap.Left + 2, cap.Top + 2);
        // The hand cursor appears only where a click would do something, which takes both a mode
        // and a caption area.
        EXPECT_EQ(box->GetCursor(inCaption) == crHandPoint, c.mode != msgcbNone && !cap.IsEmpty());
    }
    // The checks above are relative to the caption's own height and would also pass with a flat
    // one. The last case has text, so a real line height is expected here.
    EXPECT_GT(box->CaptionRect().Height(), 1);
}

TEST_F(Groups, ToggleModeSwitchesChildrenAndKeepsThoseDisabledBefore) {
    auto* box = Add<TVUXGroupBox>(TRect(10, 10, 210, 160));
    auto* a = Add<TVUXPanel>(TRect(10, 30, 50, 60), box);
    auto* b = Add<TVUXPanel>(TRect(60, 30, 90, 60), box);
    auto* c = Add<TVUXPanel>(TRect(100, 30, 140, 60), box);
    int events = 0;
    // Stands in for an event receiver: the event binds this object together with its method, and
    // the count shows how often the box reports.
    struct Counter {
        int* n;
        void Fire(TObject*) { ++*n; }
    } counter{&events};
    box->OnCheckBoxStateChanged = TNotifyEvent(&counter, &Counter::Fire);
    Show();

    box->SetCheckBoxMode(msgcbNormal);
    EXPECT_EQ(events, 1) << "a mode change reports the state even when it stays";
    box->SetCheckBoxState(true);
    EXPECT_EQ(events, 1) << "the same state reports nothing";
    box->SetCheckBoxState(false);
    EXPECT_EQ(events, 2);
    // Unchecking in the normal mode must not reach the children; only the toggle mode does that.
    EXPECT_TRUE(a->Enabled()) << "the normal mode keeps only a state";

    // Checked again before the mode changes, so that entering the toggle mode leaves the children
    // on and b can then be disabled by hand.
    box->SetCheckBoxState(true);
    box->SetCheckBoxMode(msgcbToggleEnableState);
    b->SetEnabled(false);
    // The group has to remember here which children it switches off itself. That is a and c, since
    // b was already off, and only those two come back when the box is checked.
    box->SetCheckBoxState(false);
    EXPECT_FALSE(a->Enabled());
    EXPECT_FALSE(b->Enabled());
    EXPECT_FALSE(c->Enabled());
    box->SetCheckBoxState(true);
    EXPECT_TRUE(a->Enabled());
    EXPECT_FALSE(b->Enabled()) << "disabled before the group switched it off";
    EXPECT_TRUE(c->Enabled());
    // Leaving the mode forgets the list: switching off again remembers anew.
    box->SetCheckBoxState(false);
    box->SetCheckBoxMode(msgcbNormal);
    box->SetCheckBoxMode(msgcbToggleEnableState);
    // This also shows that the state is applied on entering the mode and not only when the check
    // box changes.
    EXPECT_FALSE(a->Enabled()) << "entering the mode unchecked switches the children off";
}

// Writes one box and reads it into another that already has a child. The child is not part of the
// stream, so its disabled state can come only from the loaded check box state.
TEST(GroupsStream, AnUncheckedToggleBoxLoadsWithItsChildrenOff) {
    TVUXGroupBox out(nullptr);
    out.SetCaption(u"Équaliseur");
    out.SetCheckBoxMode(msgcbToggleEnableState);
    out.SetCheckBoxState(false);
    TMemoryStream stream;
    TWriter(stream).WriteRootComponent(&out);

    TVUXGroupBox in(nullptr);
    auto* child = rtl::New<TVUXPanel>(static_cast<TComponent*>(&in));
    child->SetParent(&in);
    // The stream stands at its end after writing, so it is rewound before reading.
    stream.SetPosition(0);
    TReader(stream).ReadRootComponent(&in);
    EXPECT_EQ(in.GetCaption(), u"Équaliseur");
    EXPECT_EQ(in.CheckBoxMode(), msgcbToggleEnableState);
    EXPECT_FALSE(in.GetCheckBoxState());
    EXPECT_FALSE(child->Enabled()) << "loaded unchecked: its children are off";
    // Checking the box brings the child back only if loading recorded it as switched off by the
    // group. A child taken for disabled beforehand would stay off.
    in.SetCheckBoxState(true);
    EXPECT_TRUE(child->Enabled()) << "switched off by the group, not before it";
}

TEST_F(Groups, CheckBoxByMouseWithCaptureAndByKeyboard) {
    auto* box = Add<TVUXGroupBox>(TRect(10, 10, 210, 160));
    box->SetCaption(u"Gapless");
    Show();
    // A point over the check mark: the caption starts at its left edge with the mark, and 8 pixels
    // in is within the mark's 13.
    const TPoint in(box->CaptionRect().Left + 8, box->CaptionRect().Top + 4);

    // The box starts out checked, so an unchanged true means the click was ignored.
    Click(box, in.X, in.Y);
    EXPECT_TRUE(box->GetCheckBoxState()) << "no check box without a mode";

    box->SetCheckBoxMode(msgcbToggleEnableState);
    Click(box, in.X, in.Y);
    EXPECT_FALSE(box->GetCheckBoxState());

    // Pressed without a release, to look at the state in between. Capture matters because the
    // release may happen outside the caption and must still reach the box.
    Send(box, WM_LBUTTONDOWN, MK_LBUTTON, in.X, in.Y);
    EXPECT_EQ(GetCapture(), box->Handle()) << "the box holds the mouse while pressed";
    EXPECT_TRUE(box->CaptionSubControl()->Pressed());
    EXPECT_EQ(box->CaptionSubControl()->State(), msbsPressed);
    // Dragging off the caption ends the pressed look while the button is still down. The release
    // out there then cancels the click and gives up the capture.
    Send(box, WM_MOUSEMOVE, MK_LBUTTON, 150, 100);
    EXPECT_NE(box->CaptionSubControl()->State(), msbsPressed);
    Send(box, WM_LBUTTONUP, 0, 150, 100);
    EXPECT_FALSE(box->GetCheckBoxState()) << "released away from the caption: no click";
    EXPECT_NE(GetCapture(), box->Handle());

    Click(box, 150, 100);
    EXPECT_FALSE(box->GetCheckBoxState()) << "a click off the caption";

    // Space toggles the check box, while Return leaves it alone.
    Key(box, VK_SPACE);
    EXPECT_TRUE(box->GetCheckBoxState());
    Key(box, VK_RETURN);
    EXPECT_TRUE(box->GetCheckBoxState());

    box->SetEnabled(false);
    EXPECT_EQ(box->CaptionSubControl()->State(), msbsDisabled);
    // The state was true before, so a toggle by the disabled box would show as false.
    Key(box, VK_SPACE);
    EXPECT_TRUE(box->GetCheckBoxState()) << "a disabled box ignores its check box";
}

TEST_F(Groups, HoverEndsAtTheTrackersTick) {
    auto* box = Add<TVUXGroupBox>(TRect(10, 10, 210, 160));
    box->SetCaption(u"Replay gain");
    box->SetCheckBoxMode(msgcbNormal);
    Show();
    // The cursor takes screen coordinates: the root's position, plus the box's offset of 10, plus
    // a point 12 right and 4 down, which is inside the caption.
    SetCursorPos(root_->Left() + 10 + 12, root_->Top() + 10 + 4);
    PumpMessages();
    EXPECT_TRUE(box->CaptionSubControl()->Hot());
    EXPECT_EQ(box->CaptionSubControl()->State(), msbsHover);
    // This spot is on the root but outside the box, which ends at (210, 160).
    SetCursorPos(root_->Left() + 390, root_->Top() + 290);
    // Moving the test clock by 50 makes the tracker's tick due without real waiting; the pump then
    // delivers it, and the hover state is dropped.
    clock_.Advance(50);
    PumpMessages();
    EXPECT_FALSE(box->CaptionSubControl()->Hot());
}

TEST_F(Groups, GroupBoxPixelsFrameInterruptedBehindTheCaption) {
    auto* box = Add<TVUXGroupBox>(TRect(0, 0, 200, 150));
    box->SetCaption(u"Output device");
    Show();
    TVUXStyleContent* style = box->Style();
    const std::uint32_t border = ColorToRGB(style->GetColor(0));
    const TRect cap = box->CaptionRect();
    const int line = box->FrameRect().Top;
    Surface s(200, 150);
    // Painting goes into a surface of the box's own size, so surface coordinates equal box
    // coordinates.
    box->PaintTo(s.dc(), 0, 0);
    // The caption starts at x = 6, so column 2 lies on the short piece of frame before the gap.
    EXPECT_EQ(s.At(2, line), border) << "the frame left of the caption";
    EXPECT_EQ(s.At(cap.Right + 5, line), border) << "the frame right of the caption";
    EXPECT_EQ(s.At(199, 100), border);
    EXPECT_EQ(s.At(100, 149), border);
    EXPECT_NE(s.At(cap.Left + cap.Width() / 2, line), border) << "the gap behind the caption";
    // The frame starts at half the caption's height, so the area above the line must not carry the
    // border colour.
    EXPECT_NE(s.At(2, 0), border) << "above the frame line";

    box->SetCaption(u"");
    // Each step paints on a fresh surface, so pixels from an earlier step cannot satisfy a check.
    Surface t(200, 150);
    box->PaintTo(t.dc(), 0, 0);
    EXPECT_EQ(t.At(100, box->FrameRect().Top), border) << "no gap without a caption";

    // With only the bottom side set, the left edge at (0, 100) must lose its border colour while
    // the last row keeps it.
    box->SetBorders(acBorder(mBottom));
    Surface u(200, 150);
    box->PaintTo(u.dc(), 0, 0);
    EXPECT_NE(u.At(0, 100), border) << "only the chosen sides";
    EXPECT_EQ(u.At(100, 149), border);
}

TEST_F(Groups, CategoryHeaderAndContent) {
    auto* cat = Add<TVUXCategory>(TRect(0, 0, 220, 120));
    auto* child = Add<TVUXPanel>(TRect(0, 0, 10, 10), cat);
    // Filling the client area makes the child's bounds show exactly what the category leaves for
    // content.
    child->SetAlign(alClient);
    Show();
    TVUXFont tiny;
    tiny.Assign(cat->Style()->HeaderTextFont());
    // Small enough that the text height alone would give a header below the 22-pixel minimum.
    tiny.SetHeight(-6);
    cat->Style()->SetHeaderTextFont(&tiny);
    cat->SetCaption(u"Équaliseur ✓");
    EXPECT_EQ(cat->HeaderRect(), TRect(0, 0, 220, 22)) << "a small font still gets 22 pixels";
    EXPECT_EQ(cat->ContentBounds(), TRect(0, 22, 220, 120));
    // Sides and bottom lose 2 for the offset and 5 for the padding. The top is the header's 22,
    // plus 1, plus 5, giving a child from (7, 28) to (213, 113).
    EXPECT_EQ(child->BoundsRect(), TRect(2 + 5, 23 + 5, 218 - 5, 118 - 5)) << "offset and padding";

    tiny.SetHeight(-30);
    cat->Style()->SetHeaderTextFont(&tiny);
    cat->SetCaption(u"Crossfade");
    EXPECT_GT(cat->HeaderRect().Height(), 30) << "a large font grows the header";
    // The child has to move down with the taller header, keeping the same distance of 1 + 5 below
    // it.
    EXPECT_EQ(child->BoundsRect().Top, cat->HeaderRect().Bottom + 1 + 5);

    cat->SetBounds(0, 0, 300, 140);
    EXPECT_EQ(cat->HeaderRect().Right, 300);

    // The child is taken off and deleted first, so the surface shows only the category's own
    // painting.
    child->SetParent(nullptr);
    delete child;
    Surface s(300, 140);
    cat->PaintTo(s.dc(), 0, 0);
    TVUXStyleCategory* style = cat->Style();
    EXPECT_EQ(s.At(0, 0), ColorToRGB(style->GetColor(0))) << "header frame";
    EXPECT_EQ(s.At(0, 139), ColorToRGB(style->GetColor(0))) << "content frame";
    EXPECT_EQ(s.At(150, 139), ColorToRGB(style->GetColor(0)));
}

TEST_F(Groups, PanelRaisesOnPaintAfterItsOwnPainting) {
    auto* panel = Add<TVUXPanel>(TRect(0, 0, 60, 40));
    // Paints a lime block from inside the event and checks that the sender is the panel itself.
    struct Painter {
        TVUXPanel* panel;
        int calls = 0;
        void Paint(TObject* sender) {
            ++calls;
            EXPECT_EQ(sender, panel);
            panel->Canvas()->Brush()->SetColor(clLime);
            panel->Canvas()->FillRect(TRect(20, 10, 30, 20));
        }
    } painter{panel};
    panel->OnPaint = TNotifyEvent(&painter, &Painter::Paint);
    Show();
    Surface s(60, 40);
    panel->PaintTo(s.dc(), 0, 0);
    // At least one call, not exactly one, because showing the form may already have painted the
    // panel.
    EXPECT_GE(painter.calls, 1);
    // The point lies inside the block from (20, 10) to (30, 20). Lime survives there only if the
    // event comes after the panel's own background.
    EXPECT_EQ(s.At(25, 15), ColorToRGB(clLime));
    EXPECT_EQ(s.At(0, 0), ColorToRGB(panel->Style()->GetColor(0))) << "the container's frame";
}

} // namespace groupstest
