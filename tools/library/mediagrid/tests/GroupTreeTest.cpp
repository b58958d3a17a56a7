// The group tree, headless: the data tree's logical order and texts, the index bar's layout for
// widths that need one to six rows, its scrolling and selection, and the tree rebuilt for the
// selected character with the selected path list the data controller queries with.

#include "tools/library/mediagrid/ZOLVMediaGridTree.h"

#include "runtime/foundation/VUX.Classes.h"
#include "tools/library/mediagrid/tests/GridTestSupport.h"

namespace gridtest {
namespace {

// Six keys go in unsorted and five children come out, because "a" finds the existing "A" and the
// first spelling stays. An index outside the children, on either side, gives null.
TEST(MediaGridDataTree, ChildrenInLogicalOrderWithTheirTextsAndPaths) {
    TZOLVMediaGridDataTreeNode root(nullptr, {}, {});
    for (const char16_t* key : {u"10", u"b", u"2", u"A", u"a", u"1"})
        root.FindOrAddChild(key);
    std::vector<std::u16string> keys;
    for (Integer i = 0; i < root.Count(); ++i)
        keys.push_back(root.Child(i)->Key);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"1", u"2", u"10", u"A", u"b"}))
        << "2 before 10; keys that differ only in case are one group";
    EXPECT_EQ(root.Child(5), nullptr);
    EXPECT_EQ(root.Child(-1), nullptr);
    // Child 3 is "A", after "1", "2" and "10". The node has both a key and a text: GetDisplayText
    // shows the text, while GetPath joins the keys and ends each one with a backslash.
    TZOLVMediaGridDataTreeNode* album = root.Child(3)->FindOrAddChild(u"k7", u"Seven");
    EXPECT_EQ(album->GetDisplayText(), u"Seven");
    EXPECT_EQ(album->GetPath(), u"A\\k7\\");
    // An empty text falls back to the key, and if that is empty too, to " - ".
    EXPECT_EQ(root.FindOrAddChild(u"", u"")->GetDisplayText(), u" - ");
    EXPECT_EQ(root.FindOrAddChild(u"key", u"")->GetDisplayText(), u"key");
}

// Holds a bar on a form that is not shown yet. Layout can be checked like that; tests that inject
// input call Show after Fill.
class IndexBar : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        bar_ = rtl::New<TZOLVMediaGridAlphabetic>(static_cast<TComponent*>(form_.get()));
        bar_->SetParent(form_.get());
    }
    // Replaces the items with count consecutive characters from "A" on, so one bar can serve
    // several cases. The height is passed as 0 because the bar works out its own from the width
    // and the items.
    void Fill(Integer count, Integer width) {
        bar_->BeginUpdate();
        bar_->Clear();
        for (Integer i = 0; i < count; ++i)
            bar_->FindOrAdd(Word(u'A' + i));
        bar_->EndUpdate();
        bar_->SetBounds(0, 0, width, 0);
    }
    TZOLVMediaGridAlphabetic* bar_ = nullptr;
};

// Cells are 17 wide with a margin of 2, and "All" takes two cells. At width 100, 96 / 17 gives 5
// columns; the buttons take 17 more, and 79 / 17 gives 4. With 19 items, 5 columns would need a
// fifth row for "All", so the buttons appear; 4 columns then put three items on the fifth row, and
// "All" moves to the sixth. The height is 4 + 17 per row, for four rows at most: 72.
TEST_F(IndexBar, LayoutForOneToSixRows) {
    struct {
        Integer items, width;
        Integer rows, columns;
        bool buttons;
        Integer height, allRow;
    } const cases[] = {
        {3, 200, 1, 5, false, 21, 0},  // everything in one row: no gaps
        {0, 200, 1, 2, false, 21, 0},  // "All" alone
        {8, 100, 2, 5, false, 38, 1},  // "All" after the last item on its row
        {10, 100, 3, 5, false, 55, 2}, // no room for "All" after the last item: the next row
        {18, 100, 4, 5, false, 72, 3}, // four rows: no buttons yet
        {19, 100, 6, 4, true, 72, 5},  // five rows: buttons, one column fewer, six rows
        {21, 100, 6, 4, true, 72, 5},
    };
    for (const auto& c : cases) {
        Fill(c.items, c.width);
        SCOPED_TRACE(testing::Message() << c.items << " items, " << c.width << " wide");
        EXPECT_EQ(bar_->Rows(), c.rows);
        EXPECT_EQ(bar_->Columns(), c.columns);
        EXPECT_EQ(bar_->ButtonsVisible(), c.buttons);
        EXPECT_EQ(bar_->Height(), c.height);
        const TRect all = bar_->AllItem()->Bounds;
        EXPECT_EQ(all.Width(), 34);
        // Bounds are not cut to the visible part: with six rows "All" starts at 2 + 5 * 17 = 87,
        // below the bar's height of 72, until the bar is scrolled.
        EXPECT_EQ(all.Top, 2 + c.allRow * 17);
        EXPECT_EQ(all.Right, c.width - 2 - (c.buttons ? 17 : 0));
        if (c.items > 0) {
            EXPECT_EQ(bar_->Item(0)->Bounds, TRect(2, 2, 19, 19));
            // The space left over in a row is shared between its columns, rounded down. At width
            // 100, 5 columns leave 11 / 4 = 2, and 4 columns beside the buttons leave 11 / 3 = 3.
            // A single row has no gaps.
            const Integer gap =
                c.rows == 1 ? 0 : (c.width - 4 - (c.buttons ? 17 : 0) - c.columns * 17) / (c.columns - 1);
            if (c.items > 1) EXPECT_EQ(bar_->Item(1)->Bounds.Left, 2 + 17 + gap);
        }
    }
}

// 21 items at width 100 make six rows with four visible, so the first row runs from 0 to 2. The
// buttons share the 17 pixels at the right, and each takes half of the 68 pixels between the
// margins.
TEST_F(IndexBar, ButtonsScrollByOneRowWithinTheRows) {
    Fill(21, 100);
    ASSERT_TRUE(bar_->ButtonsVisible());
    EXPECT_EQ(bar_->UpButton(), TRect(81, 2, 98, 36));
    EXPECT_EQ(bar_->DownButton(), TRect(81, 36, 98, 70));
    EXPECT_EQ(bar_->UpState(), TZOLVMediaGridAlphabetic::StateDisabled);
    EXPECT_EQ(bar_->DownState(), TZOLVMediaGridAlphabetic::StateNormal);
    Show();
    // Moves the pointer onto the bar before turning the wheel, at a spot left of the buttons.
    const auto wheel = [&](int delta) {
        MoveTo(bar_, 40, 30);
        backend_->InjectWheel(delta);
        Pump();
    };
    // The wheel: down for a negative delta.
    wheel(-120);
    EXPECT_EQ(bar_->FirstRow(), 1);
    // Scrolling moves the item bounds themselves, so an item above the visible rows has a negative
    // top, here -15.
    EXPECT_EQ(bar_->Item(0)->Bounds.Top, 2 - 17);
    Click(bar_, 90, 50); // the down button
    EXPECT_EQ(bar_->FirstRow(), 2);
    EXPECT_EQ(bar_->DownState(), TZOLVMediaGridAlphabetic::StateDisabled) << "four rows left";
    // A click on the disabled button must not scroll past the last row.
    Click(bar_, 90, 50);
    EXPECT_EQ(bar_->FirstRow(), 2);
    Click(bar_, 90, 10); // up
    EXPECT_EQ(bar_->FirstRow(), 1);
    wheel(120);
    // The first turn already reaches row 0; the second shows that the bar stops there.
    wheel(120);
    EXPECT_EQ(bar_->FirstRow(), 0);
}

// With three items at width 200 the cells are 2 to 19, 19 to 36 and 36 to 53, and "All" is 164 to
// 198. So x = 25 hits "B", 180 hits "All" and 120 hits nothing.
TEST_F(IndexBar, PressSelectsAndTheHotStateEndsAfterTheMouseLeft) {
    Fill(3, 200);
    Show();
    std::vector<Word> selected;
    struct TSink {
        std::vector<Word>* codes;
        // Records 0 for a null item, which keeps it apart from "All", whose code is 2.
        void On(TObject*, TZOLVMediaGridAlphabeticItem* item) { codes->push_back(item ? item->Code : 0); }
    } sink{&selected};
    bar_->OnSelect = TZOLVMediaGridAlphabeticSelectEvent(&sink, &TSink::On);
    Click(bar_, 25, 10);  // "B"
    Click(bar_, 25, 10);  // again: no change, no event
    Click(bar_, 180, 10); // "All"
    EXPECT_EQ(selected, (std::vector<Word>{u'B', 2}));
    // The pointer still rests where the last click was, so "All" is hot as well as selected.
    EXPECT_EQ(bar_->Hot(), bar_->AllItem());
    EXPECT_EQ(bar_->GetCursor(TPoint(180, 10)), crHandPoint);
    EXPECT_EQ(bar_->GetCursor(TPoint(120, 10)), crDefault);
    // A move onto an empty spot of the bar clears it at once.
    MoveTo(bar_, 120, 10);
    EXPECT_EQ(bar_->Hot(), nullptr);
    MoveTo(bar_, 8, 8);
    EXPECT_EQ(bar_->Hot(), bar_->Item(0));
    // Leaving the bar (the bar hears no more moves): the 300 ms timer clears the hot item.
    MoveTo(bar_, 300, 300);
    EXPECT_EQ(bar_->Hot(), bar_->Item(0));
    // 250 ms is short of the timer's 300, so the item stays hot; the next 100 bring the total to
    // 350 and the timer runs.
    Tick(250);
    EXPECT_EQ(bar_->Hot(), bar_->Item(0));
    Tick(100);
    EXPECT_EQ(bar_->Hot(), nullptr);
}

// Item 1 is selected, item 0 is hot under the pointer and item 2 is neither. For the first two,
// the corner pixel shows the frame and the pixel two further in shows the fill.
TEST_F(IndexBar, SelectedAndHotCellsArePaintedInTheirColours) {
    Fill(3, 200);
    Show();
    bar_->SetSelected(bar_->Item(1));
    MoveTo(bar_, 8, 8);
    bar_->Style()->SetColor(abcItemSelected, TColor(0x00FF00));
    // TColor keeps blue in the high byte, so 0xFF0000 is blue and matches RGB(0, 0, 0xFF) below.
    bar_->Style()->SetColor(abcItemBK, TColor(0xFF0000));
    DibSurface s(bar_->Width(), bar_->Height(), 0);
    bar_->PaintTo(s.dc(), 0, 0);
    const TRect hot = bar_->Item(0)->Bounds, sel = bar_->Item(1)->Bounds;
    EXPECT_EQ(s.At(hot.Left, hot.Top), RGB(0, 0, 0)) << "frame in AlphaBarItemBorder";
    EXPECT_EQ(s.At(hot.Left + 2, hot.Top + 2), RGB(0, 0, 0xFF));
    EXPECT_EQ(s.At(sel.Left, sel.Top), RGB(0, 0, 0));
    EXPECT_EQ(s.At(sel.Left + 2, sel.Top + 2), RGB(0, 0xFF, 0));
    const TRect plain = bar_->Item(2)->Bounds;
    EXPECT_EQ(s.At(plain.Left + 2, plain.Top + 2), RGB(0xFF, 0xFF, 0xFF)) << "the bar's gradient";
}

// Four artists with one album each, under the same key "k1": a key has to be unique among the
// children of one parent, not in the whole tree. ColumnID is set on each node because the selected
// path list names the column of every level.
class GroupTree : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        tree_ = rtl::New<TZOLVMediaGridTree>(static_cast<TComponent*>(form_.get()));
        tree_->SetParent(form_.get());
        tree_->SetBounds(0, 0, 250, 400);
        tree_->OnGetGroupChar = TZOLVMediaGridGetGroupCharEvent(this, &GroupTree::GroupChar);
        TZOLVMediaGridTreeDataSource* ds = tree_->DataSource();
        ds->BeginUpdate();
        for (const char16_t* artist : {u"Abba", u"ACDC", u"Beatles", u""}) {
            TZOLVMediaGridDataTreeNode* a = ds->Root.FindOrAddChild(artist);
            a->ColumnID = u"sArtist";
            TZOLVMediaGridDataTreeNode* album = a->FindOrAddChild(u"k1", u"First");
            album->ColumnID = u"sAlbum";
        }
        ds->EndUpdate();
        Show();
    }
    // Gets the display text and not the key, so the empty artist arrives as " - " and is indexed
    // under "#". "Abba" and "ACDC" share "A", which leaves three characters for four artists.
    void GroupChar(TObject*, const UnicodeString& text, WideChar& c) {
        c = text == u" - " ? u'#' : WideChar(std::toupper(int(text[0])));
    }
    std::vector<std::u16string> TopLevel() {
        std::vector<std::u16string> captions;
        TVUXTreeViewNode* root = tree_->TreeView()->GetRoot();
        for (Integer i = 0; i < root->GetCount(); ++i)
            captions.push_back(root->GetNode(i)->Caption);
        return captions;
    }
    TZOLVMediaGridTree* tree_ = nullptr;
};

// No test code selects a character first: filling the tree picks "#", the lowest one. "(Show All)"
// stays on top whichever character narrows the list.
TEST_F(GroupTree, TheFirstCharacterIsSelectedAndNarrowsTheTopLevel) {
    TZOLVMediaGridAlphabetic* bar = tree_->AlphaBar();
    ASSERT_EQ(bar->Count(), 3);
    EXPECT_EQ(bar->Item(0)->Code, u'#')
        << "the empty group is indexed by the handler's character for \" - \"";
    ASSERT_NE(bar->Selected(), nullptr);
    EXPECT_EQ(bar->Selected()->Code, u'#');
    EXPECT_EQ(TopLevel(), (std::vector<std::u16string>{u"(Show All)", u" - "}));
    bar->SetSelected(bar->Find(u'A'));
    EXPECT_EQ(TopLevel(), (std::vector<std::u16string>{u"(Show All)", u"Abba", u"ACDC"}));
    bar->SetSelected(bar->AllItem());
    EXPECT_EQ(TopLevel(), (std::vector<std::u16string>{u"(Show All)", u" - ", u"Abba", u"ACDC", u"Beatles"}));
    // Without the bar, the whole top level.
    bar->SetSelected(bar->Find(u'B'));
    // With "B" selected the top level had two entries. Once the bar is hidden its character no
    // longer counts, and the rebuild gives five: "(Show All)" and the four artists.
    tree_->SetAlphaBarVisible(false);
    EXPECT_EQ(tree_->GetSelectedAlphaItem(), nullptr);
    tree_->Rebuild();
    EXPECT_EQ(TopLevel().size(), 5u);
}

TEST_F(GroupTree, SelectedPathListFromTheNodeUpAndEmptyForShowAll) {
    tree_->AlphaBar()->SetSelected(tree_->AlphaBar()->Find(u'A'));
    int notices = 0;
    struct TCount {
        int* n;
        void On(TObject*) { ++*n; }
    } count{&notices};
    // Attached after the character was chosen, so the one notice expected below belongs to the
    // selection of the album.
    tree_->OnSelect = TNotifyEvent(&count, &TCount::On);
    // Under "A" the top level is "(Show All)", "Abba", "ACDC", so node 2 is "ACDC" and its node 0
    // is the album.
    TVUXTreeViewNode* acdc = tree_->TreeView()->GetRoot()->GetNode(2);
    ASSERT_EQ(acdc->Caption, u"ACDC");
    tree_->TreeView()->SetSelected(acdc->GetNode(0));
    ASSERT_EQ(tree_->SelectedPathList()->Count(), 2);
    // The list starts with the top level and ends with the selected node, in the form column=key.
    // GetSelectedPath is for display and joins the texts, so the album is "k1" in the one and
    // "First" in the other.
    EXPECT_EQ(tree_->SelectedPathList()->GetString(0), u"sArtist=ACDC");
    EXPECT_EQ(tree_->SelectedPathList()->GetString(1), u"sAlbum=k1");
    EXPECT_EQ(tree_->GetSelectedPath(), u"ACDC\\First\\");
    EXPECT_EQ(notices, 1);
    tree_->TreeView()->SetSelected(tree_->TreeView()->GetRoot()->GetNode(0));
    EXPECT_EQ(tree_->SelectedPathList()->Count(), 0) << "(Show All) carries no data";
    // A refill keeps the selected character and the selected node.
    tree_->TreeView()->SetSelected(acdc->GetNode(0));
    // An empty update counts as a refill with the same data. The checks after it ask the tree
    // again and leave acdc alone, since a rebuild may replace the view's nodes.
    tree_->DataSource()->BeginUpdate();
    tree_->DataSource()->EndUpdate();
    EXPECT_EQ(tree_->AlphaBar()->Selected()->Code, u'A');
    EXPECT_EQ(tree_->GetSelectedPath(), u"ACDC\\First\\");
}

// The two styles number their colours separately: colour 2 of the tree has to arrive as colour 1
// of the inner tree view when SkinDataChanged runs.
TEST_F(GroupTree, SkinChangesGiveTheTreeViewTheTreesContentColour) {
    tree_->Style()->SetColor(2, TColor(0x123456));
    tree_->SkinDataChanged();
    EXPECT_EQ(tree_->TreeView()->Style()->GetColor(1), TColor(0x123456));
}

// Without a modifier key the hint says add; Shift or Alt alone turns it into move.
TEST_F(GroupTree, DropHintsNameTheNode) {
    EXPECT_EQ(tree_->DropHint(u"Rock", {}), u"Add to \"Rock\"");
    EXPECT_EQ(tree_->DropHint(u"Rock", {ssShift}), u"Move to \"Rock\"");
    EXPECT_EQ(tree_->DropHint(u"Rock", {ssAlt}), u"Move to \"Rock\"");
    // Compares the first seven characters, the name with a backslash and "<", and leaves the text
    // after them open. With false the name comes back unchanged.
    EXPECT_EQ(TZOLVMediaGridTree::FolderDropTarget(u"Music", true).substr(0, 7), u"Music\\<");
    EXPECT_EQ(TZOLVMediaGridTree::FolderDropTarget(u"Music", false), u"Music");
}

} // namespace
} // namespace gridtest
