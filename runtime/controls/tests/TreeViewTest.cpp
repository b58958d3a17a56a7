// The tree view control, headless on the fake clock: check boxes clicked and toggled by Space
// with the state travelling down to the children and up to a header, the incremental search and
// its one-second pause, the key table, the scroll bar and viewport, paths, painting sampled by
// pixels, and dragging a node onto another node of the same tree.

#include "runtime/controls/VUX.TreeView.h"

#include "runtime/controls/VUX.Forms.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace treeviewtest {

// Builds a two-word event handler from the lambda's address and its call operator. The lambda
// itself is not passed along, so it has to be a named local that lives as long as events can fire;
// a temporary would leave the handler pointing at a dead object.
template <class D, class L> D Call(const L& lambda) {
    return D(&lambda, &L::operator());
}

// Rows are 18 high from y = 4 inside 2-pixel borders; with the default style the expand button
// is 10 x 10 at the row's left, the check box 13 x 13 four pixels right of it.
class TreeViewFixture : public ::testing::Test {
protected:
    // The fake clock and headless backend go in before the form exists, so the windows and timers
    // made below belong to them. The tree is 204 high and its rows keep 4 pixels clear at top and
    // bottom, which leaves 196 for rows: ten whole rows of 18 and 16 pixels of an eleventh. The
    // scrolling numbers in the tests rest on this.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 400, 400);
        tree_ = rtl::New<TVUXTreeView>(static_cast<TComponent*>(form_.get()));
        tree_->SetBounds(10, 10, 200, 204);
        tree_->SetParent(form_.get());
    }
    // The form goes first, while the fake backend and clock are still installed, and the pump then
    // handles what its destruction posted. Restoring the globals earlier would let that cleanup
    // run against a backend that never made the window.
    void TearDown() override {
        form_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Pump() { Application->ProcessMessages(); }
    void Show() {
        form_->Show();
        Pump();
        tree_->SetFocus();
        Pump();
    }
    TVUXTreeViewNode* Add(const char16_t* caption, TVUXTreeViewNode* parent = nullptr) {
        return tree_->AddNode(UnicodeString(caption), parent);
    }
    // A full press and release, with the character attached to the press. The queue is pumped
    // here, so a test may check the result on its next line.
    void Key(UINT vk, char32_t text = 0) {
        backend_->InjectKey(vk, true, text);
        backend_->InjectKey(vk, false);
        Pump();
    }
    // Works for lowercase a to z: 'b' gives 'B', which is also the virtual key code of that
    // letter, while the lowercase character travels as the text.
    void Letter(char16_t c) { Key(UINT(c - u'a' + 'A'), char32_t(c)); }
    // Control is held around the whole inner press, including its pump, so the key is handled
    // while the modifier is still down.
    void CtrlKey(UINT vk) {
        backend_->InjectKey(VK_CONTROL, true);
        Key(vk);
        backend_->InjectKey(VK_CONTROL, false);
        Pump();
    }
    // Takes client coordinates of the tree; the backend wants screen ones. The button helpers act
    // wherever the last move left the pointer.
    void MoveTo(int x, int y) {
        const TPoint p = tree_->ClientToScreen(TPoint(x, y));
        backend_->InjectMouseMove({p.X, p.Y});
        Pump();
    }
    void Button(bool down) {
        backend_->InjectButton(win::MouseButton::Left, down);
        Pump();
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        Button(true);
        Button(false);
    }
    // The middle of a node's row, in client coordinates.
    TPoint RowPoint(TVUXTreeViewNode* n, int x = 120) {
        // Node bounds are measured in the scrolled content, so the viewport's offset comes off to
        // get a client position. The default x of 120 lies to the right of the button and box of
        // the shallow nodes used here. Ask again after anything that scrolls, expands or moves
        // nodes.
        const int vy = tree_->GetViewInfo()->GetViewPort().Y;
        return TPoint(x, (n->Bounds.Top + n->Bounds.Bottom) / 2 - vy);
    }
    TPoint CheckPoint(TVUXTreeViewNode* n) {
        const TRect r = tree_->GetViewInfo()->GetNodeViewInfo(n)->CheckBoxRect;
        return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - tree_->GetViewInfo()->GetViewPort().Y);
    }
    // Gives "-" when nothing is selected, so a missing selection shows up as a plain text mismatch
    // rather than a null access.
    std::string Selected() {
        return tree_->GetSelected() ? rtl::Utf16ToUtf8(tree_->GetSelected()->Caption) : std::string("-");
    }
    // Moves the clock first and pumps second, so timers that fall due in the step are delivered
    // before the call returns. Without a tick the fake clock stands still, and consecutive inputs
    // are zero milliseconds apart.
    void Tick(int ms) {
        clock_.Advance(std::uint64_t(ms));
        Pump();
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
    // Owned by the form it was created with, so it is not deleted here and is dangling once the
    // form is reset.
    TVUXTreeView* tree_ = nullptr;
};

// ---- Check boxes ----

TEST_F(TreeViewFixture, ClickingABoxChecksTheChildrenAndAHeaderFollowsItsChildren) {
    tree_->OptionsBehavior()->SetShowCheckBoxes(true);
    tree_->OptionsBehavior()->SetAutoCheckChildItems(true);
    TVUXTreeViewNode* album = Add(u"Album");
    TVUXTreeViewNode* disc1 = Add(u"Disc 1", album);
    TVUXTreeViewNode* disc2 = Add(u"Disc 2", album);
    TVUXTreeViewNode* bonus = Add(u"Bonus", disc2);
    album->SetExpanded(tvnfExpanded, true);
    std::vector<std::string> checked;
    const auto onChecked = [&](TObject*, TVUXTreeViewNode* n) {
        checked.push_back(rtl::Utf16ToUtf8(n->Caption));
    };
    tree_->OnChecked = Call<TVUXTreeViewItemState>(onChecked);
    Show();
    // The row starts at 4, the button takes 10 and the gap 4, so the box spans 18 to 31.
    // Vertically its 13 pixels are centred in 18: 4 + 2 gives 6 to 19.
    EXPECT_EQ(tree_->GetViewInfo()->GetNodeViewInfo(album)->CheckBoxRect, TRect(18, 6, 31, 19));

    // Down: the click checks the album and every descendant, one notice each.
    const TPoint box = CheckPoint(album);
    Click(box.X, box.Y);
    EXPECT_TRUE(disc1->GetChecked() && disc2->GetChecked() && bonus->GetChecked());
    // Children report before their parent, at each level: Bonus comes before Disc 2, and Album,
    // the node clicked, comes last.
    EXPECT_EQ(checked, (std::vector<std::string>{"Disc 1", "Bonus", "Disc 2", "Album"}));
    EXPECT_EQ(Selected(), "-") << "a box click does not select";

    // Up: one child unchecked shows the album grayed; Space on the album (it has children)
    // toggles its check, not its expansion.
    const TPoint box1 = CheckPoint(disc1);
    Click(box1.X, box1.Y);
    EXPECT_FALSE(disc1->GetChecked());
    // The drawn state is separate from the checked flag. The album's flag is still set here, which
    // is why the Space below clears it, and Disc 2 with it.
    EXPECT_EQ(tree_->GetViewInfo()->GetNodeViewInfo(album)->GetCheckBoxState(),
              TVUXTreeViewCheckState::Grayed);
    tree_->SetSelected(album);
    Key(VK_SPACE, U' ');
    EXPECT_FALSE(album->GetChecked());
    EXPECT_FALSE(disc2->GetChecked());
    EXPECT_TRUE(album->GetExpanded());

    // A header takes its state from its children without the option.
    tree_->OptionsBehavior()->SetAutoCheckChildItems(false);
    TVUXTreeViewNode* header = Add(u"Genres");
    header->SetHeaderStyle(tvnfHeaderStyle, true);
    TVUXTreeViewNode* rock = Add(u"Rock", header);
    Add(u"Jazz", header);
    header->SetExpanded(tvnfExpanded, true);
    Pump();
    const TPoint rockBox = CheckPoint(rock);
    Click(rockBox.X, rockBox.Y);
    // One checked child is enough to set the header's flag, while the box shows gray because Jazz
    // is still unchecked. Once Rock is cleared too, the flag drops.
    EXPECT_TRUE(header->GetChecked());
    EXPECT_EQ(tree_->GetViewInfo()->GetNodeViewInfo(header)->GetCheckBoxState(),
              TVUXTreeViewCheckState::Grayed);
    Click(rockBox.X, rockBox.Y);
    EXPECT_FALSE(header->GetChecked());
    // Without check boxes Space expands and collapses instead.
    tree_->OptionsBehavior()->SetShowCheckBoxes(false);
    tree_->SetSelected(header);
    Key(VK_SPACE, U' ');
    EXPECT_FALSE(header->GetExpanded());
}

// ---- Keys and search ----

TEST_F(TreeViewFixture, IncrementalSearchCyclesAndStartsAfreshAfterOneSecond) {
    for (const char16_t* c : {u"alpha", u"beta", u"bravo", u"charlie", u"beach", u"brown"})
        Add(c);
    Show();
    Letter(u'b');
    // With no selection the search starts at the top, so alpha is passed over and beta is the
    // first match.
    EXPECT_EQ(Selected(), "beta");
    Letter(u'b');
    EXPECT_EQ(Selected(), "bravo") << "the same letter again walks on";
    // Just past the one-second pause, so the next letter begins a new text. The search still goes
    // on from the selection: after bravo the next "b" is beach, not beta.
    Tick(1001);
    Letter(u'b');
    EXPECT_EQ(Selected(), "beach");
    Tick(200);
    Letter(u'r');
    // The selected beach does not match "br", so the search goes forward to brown. Starting from
    // the top would have found bravo instead.
    EXPECT_EQ(Selected(), "brown") << "two quick letters search from the selection for both";
    EXPECT_EQ(tree_->SearchText(), u"br");
    Key(VK_BACK);
    EXPECT_EQ(tree_->SearchText(), u"b");
    // The text still holds "b" from the backspace. If the pause did not clear it, the next letter
    // would make "bc", which no caption starts with.
    Tick(1001);
    Letter(u'c');
    EXPECT_EQ(Selected(), "charlie");
    EXPECT_EQ(tree_->SearchText(), u"c") << "the pause cleared the text";
    Tick(100);
    Letter(u'x');
    EXPECT_EQ(Selected(), "charlie") << "no match leaves the selection";
}

TEST_F(TreeViewFixture, KeyTable) {
    TVUXTreeViewNode* n[20];
    for (int i = 0; i < 20; ++i)
        n[i] = Add((u"n" + IntToStr(i)).c_str());
    Add(u"child", n[0]);
    Show();
    // The cases below form one sequence: each key acts on the selection, expansion and scroll
    // position left by the one before, so they cannot be reordered or dropped singly.
    tree_->SetSelected(n[0]);
    struct Case {
        const char* what;
        UINT vk;
        bool ctrl;
        const char* selected;
        int top;
    } cases[] = {
        {"Right expands", VK_RIGHT, false, "n0", 0},
        {"Right again enters", VK_RIGHT, false, "child", 0},
        {"Left selects the parent", VK_LEFT, false, "n0", 0},
        {"Left collapses", VK_LEFT, false, "n0", 0},
        {"Ctrl+Down scrolls only", VK_DOWN, true, "n0", 1},
        {"Ctrl+Up back", VK_UP, true, "n0", 0},
        {"Up wraps to the last", VK_UP, false, "n19", 9},
        {"Down wraps to the first", VK_DOWN, false, "n0", 0},
        {"Page Down by the rows that fit", VK_NEXT, false, "n10", 0},
        {"End", VK_END, false, "n19", 9},
        {"Page Up", VK_PRIOR, false, "n9", 9},
        {"Home", VK_HOME, false, "n0", 0},
    };
    for (const Case& c : cases) {
        if (c.ctrl)
            CtrlKey(c.vk);
        else
            Key(c.vk);
        EXPECT_EQ(Selected(), c.selected) << c.what;
        // With n0 collapsed there are 20 rows, 360 pixels against 196 visible, so the viewport
        // stops at 164 and the top index is 164 / 18 = 9. Page Down from n0 reaches n10, whose
        // bottom at 198 needs a shift of 2 pixels, and the top index stays 0.
        EXPECT_EQ(tree_->GetTopIndex(), c.top) << c.what;
    }
    EXPECT_FALSE(n[0]->GetExpanded());
    Key(VK_ADD);
    EXPECT_TRUE(n[0]->GetExpanded());
    Key(VK_SUBTRACT);
    EXPECT_FALSE(n[0]->GetExpanded());
}

// ---- Layout, scrolling and paths ----

TEST_F(TreeViewFixture, TheBarComesWithOverflowAndTheViewportFollowsTheSelection) {
    Show();
    tree_->BeginUpdate();
    for (int i = 0; i < 10; ++i)
        Add(u"row");
    tree_->EndUpdate();
    EXPECT_EQ(tree_->VScrollBar(), nullptr) << "180 pixels of rows fit 196";
    TVUXTreeViewNode* last = nullptr;
    tree_->BeginUpdate();
    for (int i = 0; i < 30; ++i)
        last = Add(u"row");
    tree_->EndUpdate();
    ASSERT_NE(tree_->VScrollBar(), nullptr);
    TVUXScrollBar* bar = tree_->VScrollBar();
    // The bar sits inside the 2-pixel border: its right edge is 200 - 2, and its height is 204
    // less both borders.
    EXPECT_EQ(bar->BoundsRect().Right, 198);
    EXPECT_EQ(bar->Top(), 2);
    EXPECT_EQ(bar->Height(), 200);
    const TRect nodes = tree_->GetViewInfo()->GetContentDisplayNodesRect();
    EXPECT_EQ(nodes, TRect(4, 4, bar->Left() - 2, 200));
    EXPECT_EQ(tree_->GetRoot()->GetNode(0)->Bounds.Right, nodes.Right) << "rows end at the bar";
    // The maximum is inclusive: 40 rows make 720 pixels, numbered 0 to 719.
    EXPECT_EQ(bar->GetScrollInfo().Max, 40 * 18 - 1);

    tree_->SetSelected(last);
    EXPECT_EQ(tree_->GetViewInfo()->GetViewPort().Y, 40 * 18 - 196) << "the last row's bottom at the area's";
    backend_->InjectWheel(120);
    Pump();
    // The viewport stood at 720 - 196 = 524, and 524 / 18 puts row 29 on top. One wheel notch of
    // 120 moves it up by the system's line count.
    EXPECT_EQ(tree_->GetTopIndex(), 29 - Mouse->WheelScrollLines());
    Integer pos = 0;
    tree_->DoScroll(bar, scTop, pos);
    EXPECT_EQ(pos, 0);
    tree_->DoScroll(bar, scPageDown, pos);
    // A page is the whole rows that fit, 196 / 18 = 10, giving 180 pixels rather than the full
    // 196.
    EXPECT_EQ(pos, 10 * 18);

    tree_->Clear();
    Pump();
    EXPECT_EQ(tree_->VScrollBar(), nullptr);
    EXPECT_EQ(tree_->GetSelected(), nullptr);
}

TEST_F(TreeViewFixture, PathsExpandAlongTheCaptions) {
    TVUXTreeViewNode* music = Add(u"Music");
    TVUXTreeViewNode* jazz = Add(u"Jazz", music);
    TVUXTreeViewNode* miles = Add(u"Miles", jazz);
    Show();
    EXPECT_EQ(tree_->GetPath(miles), u"Music\\Jazz\\Miles\\");
    EXPECT_EQ(tree_->GetPath(tree_->GetRoot()), u"");
    // The captions match without regard to case.
    tree_->SetPath(u"music\\JAZZ\\miles\\");
    EXPECT_EQ(tree_->GetSelected(), miles);
    tree_->SetSelected(nullptr);
    music->SetExpanded(tvnfExpanded, false);
    jazz->SetExpanded(tvnfExpanded, false);
    // Something has to be selected first, or the null selection checked below would prove nothing
    // about the failed path.
    tree_->SetSelected(music);
    tree_->SetPath(u"Music\\Jazz\\Coltrane");
    EXPECT_EQ(tree_->GetSelected(), nullptr) << "a missing last part leaves no selection";
    EXPECT_TRUE(music->GetExpanded() && jazz->GetExpanded()) << "the parts found stay expanded";
    EXPECT_TRUE(miles->GetIsVisible());
}

// ---- Painting ----

TEST_F(TreeViewFixture, PaintedRowsShowSelectionSignBoxAndTreeLines) {
    tree_->OptionsBehavior()->SetShowCheckBoxes(true);
    TVUXTreeViewNode* a = Add(u"A");
    TVUXTreeViewNode* a1 = Add(u"A1", a);
    TVUXTreeViewNode* b = Add(u"B");
    a->SetExpanded(tvnfExpanded, true);
    Show();
    // Four distinct colours, so that each sampled pixel tells which part painted it. The samples
    // compare equal to the same numbers as set here.
    tree_->StyleTree()->SetColor(0, TColor(0x000000FF));
    tree_->StyleTree()->SetColor(1, TColor(0x00FF0000));
    tree_->Style()->SetColor(1, TColor(0x00FFFFFF));
    tree_->Style()->SetColor(0, TColor(0x0000FF00));
    tree_->SetSelected(b);
    Pump();
    // The surface starts in a colour that none of the styles use, so a spot the control fails to
    // paint cannot pass an equality check.
    DibSurface s(tree_->Width(), tree_->Height(), 0x123456);
    tree_->PaintTo(s.dc(), 0, 0);
    EXPECT_EQ(s.At(0, 100), 0x00FF00u) << "border";
    EXPECT_EQ(s.At(150, RowPoint(b).Y), 0x0000FFu) << "the selected row across the nodes rectangle";
    EXPECT_EQ(s.At(150, RowPoint(a).Y), 0xFFFFFFu) << "other rows on the content colour";
    // The last column of the row: the control is 200 wide and the rows end 4 pixels before its
    // edge.
    EXPECT_EQ(s.At(195, RowPoint(b).Y), 0x0000FFu);
    // The expanded sign of A, nothing where a leaf's sign would be.
    const TRect signA = tree_->GetViewInfo()->GetNodeViewInfo(a)->ExpandButtonRect;
    const TRect signB = tree_->GetViewInfo()->GetNodeViewInfo(b)->ExpandButtonRect;
    bool drawnA = false, drawnB = false;
    for (int y = signA.Top; y < signA.Bottom; ++y)
        for (int x = signA.Left; x < signA.Right; ++x) {
            drawnA = drawnA || s.At(x, y) != 0xFFFFFFu;
            // Reads the same spot inside B's button. Both nodes are at the top level and share
            // their x range, so only y is shifted. B is selected, so its untouched background is
            // the selection colour, not white.
            drawnB = drawnB || s.At(x, y - signA.Top + signB.Top) != 0x0000FFu;
        }
    EXPECT_TRUE(drawnA);
    EXPECT_FALSE(drawnB) << "a leaf's button is reserved, not drawn";
    // The box of A1 is drawn; the dotted horizontal line reaches A1's row in the line colour.
    const TRect box = tree_->GetViewInfo()->GetNodeViewInfo(a1)->CheckBoxRect;
    bool boxDrawn = false;
    for (int x = box.Left; x < box.Right; ++x)
        boxDrawn = boxDrawn || s.At(x, box.Top + 6) != 0xFFFFFFu;
    EXPECT_TRUE(boxDrawn);
    bool line = false;
    const int y = RowPoint(a1).Y;
    // Starts at the middle of A's 10-pixel button, where the vertical line runs, plus 2 to get
    // clear of it. A dotted line has gaps, so one matching pixel is enough.
    for (int x = a->Bounds.Left + 5 + 2; x < a1->Bounds.Left; ++x)
        line = line || s.At(x, y) == 0xFF0000u;
    EXPECT_TRUE(line) << "tree line to the child";
}

// ---- Dragging ----

TEST_F(TreeViewFixture, ANodeDraggedOntoAnotherBecomesItsChild) {
    TVUXTreeViewNode* rock = Add(u"Rock");
    TVUXTreeViewNode* jazz = Add(u"Jazz");
    TVUXTreeViewNode* mix = Add(u"Mix");
    Add(u"Inner", mix);
    tree_->OptionsDragDrop()->SetDragStyle(tvdsVCL);
    int asked = 0;
    const auto over = [&](TObject*, TVUXTreeViewNode* node, bool& allow, bool&) {
        ++asked;
        TVUXTreeViewNode* dragged = tree_->GetSelected();
        // The press has already selected the node being dragged, so the selection stands for it
        // here. Nodes inside the dragged one are refused, since the move would make a loop.
        allow = dragged && !dragged->ContainNode(node);
    };
    std::vector<TVUXTreeViewNode*> drops;
    const auto drop = [&](TObject*, TVUXTreeViewNode* node, bool, TVUXStringList* files) {
        EXPECT_EQ(files, nullptr);
        drops.push_back(node);
        // The move is made by this handler, which is why the parent checks below depend on it
        // having run.
        tree_->GetSelected()->SetParent(node);
    };
    Show();

    // Without a drop-over handler nothing may drop.
    TPoint from = RowPoint(rock);
    MoveTo(from.X, from.Y);
    Button(true);
    // 10 pixels is less than the 18 of a row; the move to Mix, two rows or 36 pixels down, is what
    // starts the drag.
    MoveTo(from.X, from.Y + 10);
    EXPECT_FALSE(tree_->Dragging()) << "not past one row height";
    TPoint to = RowPoint(mix);
    MoveTo(to.X, to.Y);
    ASSERT_TRUE(tree_->Dragging());
    Button(false);
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(rock->GetParent(), tree_->GetRoot());

    tree_->OnDropOver = Call<TVUXTreeViewDropOverEvent>(over);
    tree_->OnDrop = Call<TVUXTreeViewDropEvent>(drop);
    Tick(1000); // no double click with the press before
    from = RowPoint(rock);
    MoveTo(from.X, from.Y);
    Button(true);
    to = RowPoint(mix);
    MoveTo(to.X, to.Y);
    ASSERT_TRUE(tree_->Dragging());
    EXPECT_EQ(tree_->DragDropController()->DropTargetNode(), mix);
    EXPECT_EQ(tree_->DragDropController()->DropHighlightRect(), mix->Bounds);
    // Hovering the collapsed node a second expands it.
    EXPECT_FALSE(mix->GetExpanded());
    // The pointer rests on Mix while the clock runs, which lets the hover delay elapse without any
    // real waiting.
    Tick(1000);
    EXPECT_TRUE(mix->GetExpanded());
    // One more pixel keeps the pointer within Mix's row, so this move does not ask the handler
    // again, as the count below confirms.
    MoveTo(to.X, to.Y + 1);
    Button(false);
    ASSERT_EQ(drops, (std::vector<TVUXTreeViewNode*>{mix}));
    EXPECT_EQ(rock->GetParent(), mix);
    // Inner was there first with index 0, so the dropped node is appended after it.
    EXPECT_EQ(mix->GetNode(1), rock);
    EXPECT_EQ(tree_->DragDropController()->DropTargetNode(), nullptr);
    EXPECT_EQ(asked, 1) << "asked once per node entered";

    // A node dropped onto its own child is refused by the handler; the tree stays as it was.
    tree_->SetSelected(mix);
    Tick(1000);
    // The points are taken afresh because the drop rearranged the rows: Rock now sits under the
    // expanded Mix.
    from = RowPoint(mix);
    MoveTo(from.X, from.Y);
    Button(true);
    to = RowPoint(rock);
    MoveTo(to.X, to.Y);
    Button(false);
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_EQ(mix->GetParent(), tree_->GetRoot());

    // A double click never starts a drag.
    Tick(1000);
    from = RowPoint(jazz);
    // No tick follows, so the press below comes at the same clock time and place as this click and
    // counts as a double click.
    Click(from.X, from.Y);
    MoveTo(from.X, from.Y);
    Button(true);
    to = RowPoint(tree_->GetRoot()->GetNode(0));
    MoveTo(to.X, to.Y);
    EXPECT_FALSE(tree_->Dragging());
    Button(false);
}

} // namespace treeviewtest
