// The tree view's nodes and geometry, headless: re-parenting, check propagation and the drawn
// check state, finding nodes, the visible list, row and node layout, hit testing and the viewport.

#include "runtime/controls/VUX.TreeView.Nodes.h"

#include <gtest/gtest.h>

namespace treeviewnodestest {

// A minimal tree supplies the model with a client rectangle and a drop target and counts scroll
// notifications, so nodes and layout can be tested without a window. The tests build small trees
// with AddNode, change them through the nodes, then read the result back from the nodes, the
// visible list or the view info. Expected rectangles are in client coordinates and rest on rows 18
// pixels high. Setting a plain field such as CheckBoxes is followed by Relayout before geometry is
// read.
class FakeTree : public TVUXTreeViewModel {
public:
    Integer Scrolls = 0;
    TRect Client = TRect(0, 0, 200, 204);
    TVUXTreeViewNode* DropTarget = nullptr;
    void ContentScrolled() override { ++Scrolls; }
    TRect GetClientRect() const override { return Client; }
    TVUXTreeViewNode* GetDropTarget() const override { return DropTarget; }
    // Setting DropTarget alone is enough to get the add-sub-node button on that node.
    bool GetDropToNewSubNode() const override { return DropTarget != nullptr; }
};

TEST(TreeViewNodes, ReparentingRefusesCyclesAndOtherTrees) {
    FakeTree tree, other;
    TVUXTreeViewNode* a = tree.AddNode(nullptr, u"a");
    TVUXTreeViewNode* b = tree.AddNode(a, u"b");
    TVUXTreeViewNode* c = tree.AddNode(b, u"c");
    // The chain is a, b, c, so putting a under c would close a loop cut off from the root. A
    // refused move raises nothing and leaves the old parent in place.
    a->SetParent(c);
    EXPECT_EQ(a->GetParent(), tree.GetRoot());
    a->SetParent(a);
    EXPECT_EQ(a->GetParent(), tree.GetRoot());
    b->SetParent(other.GetRoot());
    EXPECT_EQ(b->GetParent(), a);
    c->SetParent(tree.GetRoot());
    EXPECT_EQ(tree.GetRoot()->GetCount(), 2);
    // An accepted move appends: c comes after a, at index 1.
    EXPECT_EQ(tree.GetRoot()->GetNode(1), c);
    EXPECT_EQ(b->GetCount(), 0);
    EXPECT_EQ(b->GetNode(0), nullptr);
    EXPECT_EQ(b->GetNode(-1), nullptr);
}

TEST(TreeViewNodes, AutoCheckChildItemsChecksDescendantsAndShowsGrayed) {
    FakeTree tree;
    tree.AutoCheckChildItems = true;
    Integer raised = 0;
    tree.OnNodeChecked = [&](TVUXTreeViewNode*) { ++raised; };
    TVUXTreeViewNode* p = tree.AddNode(nullptr, u"p");
    TVUXTreeViewNode* c1 = tree.AddNode(p, u"c1");
    TVUXTreeViewNode* c2 = tree.AddNode(p, u"c2");
    TVUXTreeViewNode* g = tree.AddNode(c2, u"g");
    p->SetChecked(tvnfChecked, true);
    EXPECT_TRUE(c1->GetChecked() && c2->GetChecked() && g->GetChecked());
    // Four nodes end up checked, but the event is raised three times.
    EXPECT_EQ(raised, 3);
    auto* vi = tree.GetViewInfo()->GetNodeViewInfo(p);
    EXPECT_EQ(vi->GetCheckBoxState(), TVUXTreeViewCheckState::Checked);
    c1->SetChecked(tvnfChecked, false);
    // Unchecking one child leaves the parent's own flag set. Gray is worked out for drawing from
    // the mix below, here c1 off with c2 and g on, so GetChecked and GetCheckBoxState can differ.
    EXPECT_TRUE(p->GetChecked());
    EXPECT_EQ(tree.GetViewInfo()->GetNodeViewInfo(p)->GetCheckBoxState(), TVUXTreeViewCheckState::Grayed);
    p->SetChecked(tvnfChecked, false);
    EXPECT_EQ(tree.GetViewInfo()->GetNodeViewInfo(p)->GetCheckBoxState(), TVUXTreeViewCheckState::Unchecked);
}

TEST(TreeViewNodes, HeaderFollowsItsChildren) {
    FakeTree tree;
    TVUXTreeViewNode* h = tree.AddNode(nullptr, u"h");
    h->SetHeaderStyle(tvnfHeaderStyle, true);
    TVUXTreeViewNode* k[3];
    for (auto*& n : k)
        n = tree.AddNode(h, u"k");
    k[1]->SetChecked(tvnfChecked, true);
    // A header is checked as soon as one child is, without passing that on to the other children.
    // One of three gives gray, and unchecking the last checked child clears the header.
    EXPECT_TRUE(h->GetChecked());
    EXPECT_FALSE(k[0]->GetChecked());
    EXPECT_EQ(tree.GetViewInfo()->GetNodeViewInfo(h)->GetCheckBoxState(), TVUXTreeViewCheckState::Grayed);
    k[1]->SetChecked(tvnfChecked, false);
    EXPECT_FALSE(h->GetChecked());
}

TEST(TreeViewNodes, FindItemComparesDirectChildrenFirst) {
    FakeTree tree;
    TVUXTreeViewNode* a = tree.AddNode(nullptr, u"a");
    TVUXTreeViewNode* deep = tree.AddNode(a, u"Target");
    TVUXTreeViewNode* direct = tree.AddNode(nullptr, u"target");
    // The deep match sits under the first child and would be met first by a plain depth-first
    // walk, yet the root's own child wins. Case is ignored.
    EXPECT_EQ(tree.GetRoot()->FindItem(u"TARGET", true), direct);
    direct->SetCaption(u"x");
    EXPECT_EQ(tree.GetRoot()->FindItem(u"target", true), deep);
    EXPECT_EQ(tree.GetRoot()->FindItem(u"target", false), nullptr);
    int tag = 0;
    deep->Data = &tag;
    // The cast picks the overload that compares the Data pointer.
    EXPECT_EQ(tree.GetRoot()->FindItem(static_cast<const void*>(&tag), true), deep);
    EXPECT_EQ(tree.GetRoot()->FindItemByCaptionPart(u"arg"), deep);
}

TEST(TreeViewNodes, VisibleListFollowsExpansionAndDestruction) {
    FakeTree tree;
    TVUXTreeViewNode* a = tree.AddNode(nullptr, u"a");
    TVUXTreeViewNode* a1 = tree.AddNode(a, u"a1");
    TVUXTreeViewNode* b = tree.AddNode(nullptr, u"b");
    EXPECT_EQ(tree.GetAbsoluteNodes().Count(), 2);
    // A node under a collapsed parent has no place in the list and answers -1. The root is not
    // listed either, so a is index 0.
    EXPECT_EQ(a1->GetAbsoluteIndex(), -1);
    a->SetExpanded(tvnfExpanded, true);
    EXPECT_EQ(a1->GetAbsoluteIndex(), 1);
    EXPECT_EQ(b->GetAbsoluteIndex(), 2);
    EXPECT_EQ(tree.GetRoot()->GetLastVisible(), b);
    tree.SetSelected(a1);
    a1->AutoExpandCheck(); // a leaf collapses its parent, which takes the selection
    EXPECT_FALSE(a->GetExpanded());
    EXPECT_EQ(tree.GetSelected(), a);
    a->SetExpanded(tvnfExpanded, true);
    tree.SetSelected(a1);
    a->Clear();
    // Clearing the children drops a selection that pointed at one of them, where collapsing moved
    // it to the parent. a1 must not be used from here on.
    EXPECT_EQ(tree.GetSelected(), nullptr);
    EXPECT_EQ(tree.GetAbsoluteNodes().Count(), 2);
}

TEST(TreeViewNodes, SortByCaption) {
    FakeTree tree;
    for (const char16_t* s : {u"b", u"C", u"a"})
        tree.AddNode(nullptr, s);
    tree.GetRoot()->Sort(false);
    EXPECT_EQ(tree.GetRoot()->GetNode(0)->Caption, u"a");
    // Case is ignored: by character code, C would sort before a and b.
    EXPECT_EQ(tree.GetRoot()->GetNode(2)->Caption, u"C");
}

// Client 200 x 204 with borders: content (2,2)-(198,202), nodes rectangle (4,4)-(196,200).
TEST(TreeViewNodes, RowAndNodeLayout) {
    FakeTree tree;
    TVUXTreeViewNode* a = tree.AddNode(nullptr, u"a");
    TVUXTreeViewNode* a1 = tree.AddNode(a, u"a1");
    a->SetExpanded(tvnfExpanded, true);
    EXPECT_EQ(tree.GetRoot()->Bounds.Height(), 0);
    EXPECT_EQ(a->Bounds, TRect(4, 4, 196, 22));
    // The child starts one row lower, at 4 + 18 = 22, and is indented by 15 pixels; both rows end
    // at the same right edge.
    EXPECT_EQ(a1->Bounds, TRect(19, 22, 196, 40));
    // No images, no check boxes: the caption starts 4 px right of the expand-button column.
    auto* vi = tree.GetViewInfo()->GetNodeViewInfo(a);
    // The button is 9 pixels square and centred in the row: (18 - 9) / 2 is 4 in whole pixels, so
    // its top is 8. The text begins at 13 + 4 = 17.
    EXPECT_EQ(vi->ExpandButtonRect, TRect(4, 8, 13, 17));
    EXPECT_TRUE(vi->CheckBoxRect.IsEmpty());
    EXPECT_EQ(vi->TextRect, TRect(17, 4, 196, 22));
    tree.CheckBoxes = true;
    tree.Relayout();
    vi = tree.GetViewInfo()->GetNodeViewInfo(a);
    // The box is 13 pixels square, takes the place where the text began and pushes the text to 30
    // + 4 = 34.
    EXPECT_EQ(vi->CheckBoxRect, TRect(17, 6, 30, 19));
    EXPECT_EQ(vi->TextRect.Left, 34);
    tree.DropTarget = a;
    vi = tree.GetViewInfo()->GetNodeViewInfo(a);
    // The button is a square of the row's height at the right edge, and the text gives way to 178
    // - 4 = 174. No Relayout is needed for a new drop target.
    EXPECT_EQ(vi->AddSubNodeButtonRect, TRect(178, 4, 196, 22));
    EXPECT_EQ(vi->TextRect.Right, 174);
}

TEST(TreeViewNodes, HitTestTable) {
    FakeTree tree;
    tree.CheckBoxes = true;
    TVUXTreeViewNode* a = tree.AddNode(nullptr, u"a");
    TVUXTreeViewNode* b = tree.AddNode(nullptr, u"b");
    tree.Relayout();
    struct Case {
        TPoint P;
        Integer Code;
        TVUXTreeViewNode* Node;
    } cases[] = {{{5, 10}, tvhtExpandButton, a},  {{20, 10}, tvhtCheckBox, a},
                 {{100, 10}, tvhtNode, a},        {{100, 30}, tvhtNode, b},
                 {{100, 100}, tvhtNone, nullptr}, {{0, 0}, tvhtNone, nullptr}};
    for (const Case& c : cases) {
        TVUXTreeViewHitTest ht;
        tree.GetViewInfo()->HitTest(c.P, ht);
        EXPECT_EQ(ht.HitCode, c.Code) << c.P.X << "," << c.P.Y;
        EXPECT_EQ(ht.HitNode, c.Node);
    }
}

TEST(TreeViewNodes, ViewportClampsToContent) {
    FakeTree tree;
    tree.Client = TRect(0, 0, 200, 208); // nodes rectangle 200 high
    tree.BeginUpdate();
    for (int i = 0; i < 40; ++i)
        tree.AddNode(nullptr, u"n");
    tree.EndUpdate();
    auto* vi = tree.GetViewInfo();
    // Only whole rows count: 200 / 18 gives 11.
    EXPECT_EQ(vi->GetVisibleNodesCount(), 11);
    vi->SetViewPort(TPoint(30, 10000));
    // Forty rows of 18 are 720 high, less the 200 in view leaves 520 as the furthest position.
    // Sideways there is nothing to scroll, so 30 becomes 0.
    EXPECT_EQ(vi->GetViewPort(), TPoint(0, 520));
    EXPECT_EQ(tree.Scrolls, 1);
    vi->ScrollViewPort(0, -1000);
    EXPECT_EQ(vi->GetViewPort().Y, 0);
    vi->SetTopIndex(3);
    // Three rows of 18 pixels.
    EXPECT_EQ(vi->GetViewPort().Y, 54);
    EXPECT_EQ(vi->GetTopIndex(), 3);
    // Hit testing follows the viewport.
    TVUXTreeViewHitTest ht;
    vi->HitTest(TPoint(100, 10), ht);
    // The point is 6 pixels into the nodes rectangle; with 54 scrolled away that is 60, which
    // falls in row 3.
    EXPECT_EQ(ht.HitNode, tree.GetRoot()->GetNode(3));
}

} // namespace treeviewnodestest
