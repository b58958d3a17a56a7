// The splitter, headless: dragging with the mouse captured resizes, collapses and restores the
// control within its constraints, a double click toggles, and the state goes through an INI file.

#include "runtime/controls/VUX.Splitter.h"

#include "runtime/foundation/VUX.INI.h"

#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace splittertest {

using Root = BareRoot;

// Tests the splitter without a screen by sending mouse messages to a root window that holds an
// aligned control and its bar. Make builds the pair and shows the root, Middle finds the bar
// wherever it now lies, and Drag turns a list of moves into messages through Send. The tests then
// read the control's size and visibility, the bar's place and the stored size. Make has to run
// before the other helpers, because they use the pointers it sets.
class Splitters : public HeadlessRootTest<Root> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(100, 100, 400, 300);
    }
    // A control aligned as asked, 100 pixels wide or high, and its splitter.
    void Make(TAlign align) {
        control_ = new TCustomControl(root_.get());
        control_->SetBounds(0, 0, 100, 100);
        control_->SetAlign(align);
        control_->SetParent(root_.get());
        splitter_ = rtl::New<TVUXSplitter>(static_cast<TComponent*>(root_.get()));
        splitter_->SetParent(root_.get());
        splitter_->SetControl(control_);
        root_->Show();
        PumpMessages();
    }
    // Worked out anew from the bar's current bounds, in the root's coordinates, so a second drag
    // starts where the first one left the bar.
    TPoint Middle() const {
        return TPoint(splitter_->Left() + splitter_->Width() / 2, splitter_->Top() + splitter_->Height() / 2);
    }
    // Moves the cursor and sends the message for the same spot: p is relative to the root, so the
    // cursor gets the root's position added, and x 50 becomes 150 on the screen. The WORD casts
    // keep the low 16 bits, so a point left of the root, such as -50, travels as 0xFFCE and reads
    // as -50 again when taken as a signed short.
    void Send(UINT msg, WPARAM w, TPoint p) {
        SetCursorPos(root_->Left() + p.X, root_->Top() + p.Y);
        SendMessageW(root_->Handle(), msg, w, MAKELPARAM(WORD(p.X), WORD(p.Y)));
        PumpMessages();
    }
    // Presses on the splitter, moves by each step in turn, then releases.
    void Drag(std::initializer_list<int> steps, bool horizontal = true) {
        // The point adds up over the steps, so each is relative to the one before: {-30, -20} ends
        // 50 from the press. The release carries no button flag, as the button is up by then.
        TPoint p = Middle();
        Send(WM_LBUTTONDOWN, MK_LBUTTON, p);
        for (int d : steps) {
            (horizontal ? p.X : p.Y) += d;
            Send(WM_MOUSEMOVE, MK_LBUTTON, p);
        }
        Send(WM_LBUTTONUP, 0, p);
    }
    // Along picks the dimension the splitter changes: the width for a left or right control, the
    // height for a top or bottom one.
    int Size() const { return splitter_->ViewInfo()->Along(TPoint(control_->Width(), control_->Height())); }
    TCustomControl* control_ = nullptr;
    TVUXSplitter* splitter_ = nullptr;
};

TEST_F(Splitters, FollowsItsControlsSideAndDimension) {
    Make(alLeft);
    EXPECT_EQ(splitter_->Align(), alLeft);
    EXPECT_EQ(splitter_->Left(), 100);
    EXPECT_EQ(splitter_->Cursor(), crHSplit);
    struct Case {
        TAlign align;
        TCursor cursor;
    } cases[] = {{alRight, crHSplit}, {alBottom, crVSplit}, {alTop, crVSplit}, {alLeft, crHSplit}};
    for (const auto& c : cases) {
        control_->SetAlign(c.align);
        splitter_->Refresh();
        PumpMessages();
        EXPECT_EQ(splitter_->Align(), c.align);
        EXPECT_EQ(splitter_->Cursor(), c.cursor);
        // The bar must touch the edge of the control that faces the window's middle, so the shared
        // edge changes with the side.
        const TRect cr = control_->BoundsRect(), sr = splitter_->BoundsRect();
        switch (c.align) {
        case alRight:
            EXPECT_EQ(sr.Right, cr.Left);
            break;
        case alBottom:
            EXPECT_EQ(sr.Bottom, cr.Top);
            break;
        case alTop:
            EXPECT_EQ(sr.Top, cr.Bottom);
            break;
        default:
            EXPECT_EQ(sr.Left, cr.Right);
            break;
        }
    }
}

TEST_F(Splitters, DragResizesCollapsesAndRestores) {
    struct Case {
        TAlign align;
        std::initializer_list<int> steps;
        bool visible;
        int size;   // when visible
        int stored; // the size a collapse keeps
    } cases[] = {
        {alLeft, {30}, true, 130, 100},     {alLeft, {-30, -20}, true, 50, 100},
        {alLeft, {-60, -60}, false, 0, 40}, // collapsed at the second step: the size just before
        {alRight, {-30}, true, 130, 100},   // towards the window's middle grows it
        {alBottom, {40}, true, 60, 100},    //
        {alTop, {-100}, false, 0, 100},
    };
    for (const auto& c : cases) {
        // Each case gets a new root, so no size or stored value carries over. The control and
        // splitter go with the old root, and their pointers are stale until Make sets them again.
        root_ = std::make_unique<Root>();
        root_->SetBounds(100, 100, 400, 300);
        Make(c.align);
        const bool horizontal = c.align == alLeft || c.align == alRight;
        // A step that brings the size to zero or below collapses the control. {-60, -60} goes from
        // 100 to 40 and would then reach -20, so 40 is stored, while {-100} on the top control
        // reaches 0 at once and stores 100. A drag that ends visible leaves the stored 100 alone.
        Drag(c.steps, horizontal);
        EXPECT_FALSE(splitter_->Dragging());
        EXPECT_EQ(control_->Visible(), c.visible) << c.align;
        if (c.visible) {
            EXPECT_EQ(Size(), c.size) << c.align;
        }
        EXPECT_EQ(splitter_->ViewInfo()->StoredSize, c.stored) << c.align;
        root_.reset();
        PumpMessages();
    }
}

TEST_F(Splitters, DraggingOutOfACollapsedControlShowsItByTheDrag) {
    Make(alLeft);
    Drag({-150});
    ASSERT_FALSE(control_->Visible());
    EXPECT_EQ(splitter_->Left(), 0) << "the bar stays at the edge";
    // The new width is counted from the edge where the bar rests, so it is 40 and not the stored
    // 100.
    Drag({40});
    EXPECT_TRUE(control_->Visible());
    EXPECT_EQ(control_->Width(), 40);
    EXPECT_EQ(splitter_->Left(), 40);
}

TEST_F(Splitters, ConstraintsAndCanToggle) {
    Make(alLeft);
    control_->Constraints()->SetMinWidth(30);
    control_->Constraints()->SetMaxWidth(150);
    // 100 plus 200 would be 300, so the maximum of 150 holds.
    Drag({200});
    EXPECT_EQ(control_->Width(), 150);
    splitter_->SetCanToggle(false);
    Drag({-400});
    EXPECT_TRUE(control_->Visible()) << "no collapse without toggling";
    EXPECT_EQ(control_->Width(), 30);
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, Middle());
    Send(WM_LBUTTONUP, 0, Middle());
    EXPECT_TRUE(control_->Visible());

    splitter_->SetCanToggle(true);
    // Taken before the collapse, because the bar then moves from 30 to 0 and Middle would give the
    // new place. The pointer has to move by the same 30.
    const TPoint before = Middle();
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, before);
    EXPECT_FALSE(control_->Visible()) << "a double click collapses";
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x - root_->Left(), before.X - 30) << "the pointer follows the bar";
    Send(WM_LBUTTONUP, 0, Middle());
    splitter_->SetCanToggle(false);
    EXPECT_TRUE(control_->Visible()) << "turning toggling off shows it again";
    EXPECT_EQ(control_->Width(), 30);
}

TEST_F(Splitters, ConfigSavesAndLoadsVisibilityAndSize) {
    Make(alLeft);
    Drag({-100});
    ASSERT_FALSE(control_->Visible());
    TVUXIniFile ini;
    splitter_->ConfigSave(&ini, u"Browser", u"Tree");
    EXPECT_FALSE(ini.ReadBool(u"Browser", u"TreeVisible", true));
    EXPECT_EQ(ini.ReadInteger(u"Browser", u"TreeStoredSize", 0), 100);

    // Visibility, width and stored size are all set to something other than the saved state, so
    // what is checked next must come from the INI. The 55 is written by hand to tell the loaded
    // width apart from the stored 100, which returns only with Toggle.
    control_->SetVisible(true);
    control_->SetWidth(70);
    splitter_->ViewInfo()->StoredSize = 0;
    ini.WriteInteger(u"Browser", u"TreeValue", 55);
    splitter_->ConfigLoad(&ini, u"Browser", u"Tree");
    EXPECT_FALSE(control_->Visible());
    EXPECT_EQ(control_->Width(), 55);
    splitter_->Toggle();
    EXPECT_TRUE(control_->Visible());
    EXPECT_EQ(control_->Width(), 100) << "the stored size comes back";

    TVUXIniFile empty;
    splitter_->ConfigLoad(&empty, u"Browser", u"Tree");
    EXPECT_TRUE(control_->Visible()) << "missing keys keep the control";
    EXPECT_EQ(control_->Width(), 100);

    // Deleted directly while the splitter still points to it: the splitter must drop the pointer,
    // and saving without a control must write no key.
    delete control_;
    EXPECT_EQ(splitter_->Control(), nullptr) << "a freed control is let go";
    splitter_->ConfigSave(&ini, u"Other", u"X");
    EXPECT_FALSE(ini.ExistsKey(u"Other", u"XVisible"));
}

} // namespace splittertest
