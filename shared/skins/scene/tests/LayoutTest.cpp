/*
 * Drives the scene's layout tree without a window: a test builds a root on a TestHost, fills it by
 * hand or from a skin file, and gives it a rectangle through Resize. Constraints are read straight
 * from the tree, while bounds, hits and painted pixels are checked after Resize has placed the
 * items. Controls hang on containers and follow their place, visibility and bindings. The file
 * tests send a tree through the skin and an INI and load it into a second layout, with one
 * singleton control passing between the trees, so the order of loading, clearing and deleting
 * matters there.
 */
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using scenetest::Relayout;
using scenetest::Surface;
using scenetest::TestHost;

// Sets alignment, minimum and name before SetParent, so the item joins the tree with its final
// values and takes its place in the right alignment group. An empty name is not set. The tests
// leave the returned item to the tree it joins.
TRUKLayoutItem* AddItem(TRUKLayoutCustomItem* parent, TRUKLayoutAlignment alignment, TSize minimal = TSize(),
                        const UnicodeString& name = UnicodeString()) {
    auto* item = new TRUKLayoutItem(nullptr);
    item->SetAlignment(alignment);
    item->SetSizeMinimal(minimal);
    if (!name.empty()) item->SetName(name);
    item->SetParent(parent);
    return item;
}

// Works like AddItem, with the same order of steps, but makes a container, which can also hold
// controls and carries a background texture.
TRUKLayoutContainer* AddContainer(TRUKLayoutCustomItem* parent, TRUKLayoutAlignment alignment,
                                  TSize minimal = TSize(), const UnicodeString& name = UnicodeString()) {
    auto* item = new TRUKLayoutContainer(nullptr);
    item->SetAlignment(alignment);
    item->SetSizeMinimal(minimal);
    if (!name.empty()) item->SetName(name);
    item->SetParent(parent);
    return item;
}

// ---- Constraints

TEST(SceneLayoutConstraints, DerivedFromTheVisibleSubItems) {
    // Expected lists minimum width, minimum height, maximum width, maximum height. A maximum of 0
    // means that the axis has no upper limit.
    struct Case {
        const char* Name;
        void (*Build)(TRUKLayoutCustomItem* item);
        TRUKConstraints Expected;
    } cases[] = {
        {"a left band and an unbounded client leave the width unbounded",
         [](TRUKLayoutCustomItem* item) {
             // The client has no limit of its own, so the 50 of the band goes into the minimum
             // width and the maximum width stays 0.
             AddItem(item, laLeft, TSize(50, 0));
             AddItem(item, laClient);
         },
         {50, 0, 0, 0}},
        {"top bands add their heights and fix the height",
         [](TRUKLayoutCustomItem* item) {
             // Heights are stacked: 10 + 20 = 30 for both minimum and maximum. Widths lie over one
             // another, so the larger one counts: 30, with no upper limit.
             AddItem(item, laTop, TSize(0, 10));
             AddItem(item, laBottom, TSize(30, 20));
         },
         {30, 30, 0, 30}},
        {"left and right bands add their widths; a band's height is free",
         [](TRUKLayoutCustomItem* item) {
             // The same rule turned by a quarter: widths 50 + 20 = 70 are fixed, and the minimum
             // height is the larger of 8 and 5.
             AddItem(item, laLeft, TSize(50, 8));
             AddItem(item, laRight, TSize(20, 5));
         },
         {70, 8, 70, 0}},
        {"hidden items count for nothing",
         [](TRUKLayoutCustomItem* item) {
             AddItem(item, laTop, TSize(0, 10));
             AddItem(item, laTop, TSize(0, 99))->SetVisible(false);
         },
         {0, 10, 0, 10}},
        {"an auto-hiding band needs no height",
         [](TRUKLayoutCustomItem* item) {
             AddItem(item, laTop, TSize(0, 10));
             // The 15 count towards the maximum alone, as the band may be hidden or shown: minimum
             // 10, maximum 10 + 15 = 25.
             AddItem(item, laTop, TSize(0, 15))->SetAutoHide(true);
         },
         {0, 10, 0, 25}},
        {"margins widen the minimum and the maximum",
         [](TRUKLayoutCustomItem* item) {
             // Left and right margins add 2 + 3 = 5 to the width of 20, and top and bottom add 1 +
             // 4 = 5 to a height of 0.
             AddItem(item, laLeft, TSize(20, 0))->SetAlignmentMargins(TRect(2, 1, 3, 4));
         },
         // A band's maximum gets the margins once more: it ends one margin sum above the minimum.
         {25, 5, 30, 0}},
        {"an item that may not grow is as big as its minimum",
         [](TRUKLayoutCustomItem* item) {
             // Without the two flags below, the client would leave both maximums at 0; with them
             // the minimum of 20 x 10 is copied into the maximum.
             AddItem(item, laClient, TSize(20, 10));
             item->SetAllowResizeByWidth(false);
             item->SetAllowResizeByHeight(false);
         },
         {20, 10, 20, 10}},
        {"a client item with limits bounds both axes",
         [](TRUKLayoutCustomItem* item) {
             AddItem(item, laClient, TSize(10, 10))->SetSizeMaximal(TSize(60, 40));
         },
         {10, 10, 60, 40}},
    };
    for (const Case& c : cases) {
        // A fresh host and root for each case keep the items of one case out of the sums of the
        // next. No Resize is needed: constraints come from the children's settings, not from their
        // bounds.
        TestHost host;
        TRUKLayout layout(&host);
        TRUKLayoutItem* item = AddItem(&layout, laClient);
        c.Build(item);
        EXPECT_EQ(item->GetConstraints(), c.Expected) << c.Name;
    }
}

// ---- Calculation

TEST(SceneLayoutCalculator, BandsCutTheRestInOrderAndClientsShareIt) {
    TestHost host;
    TRUKLayout layout(&host);
    TRUKLayoutItem* top = AddItem(&layout, laTop, TSize(0, 10));
    TRUKLayoutItem* bottom = AddItem(&layout, laBottom, TSize(0, 20));
    TRUKLayoutItem* left = AddItem(&layout, laLeft, TSize(30, 0));
    TRUKLayoutItem* right = AddItem(&layout, laRight, TSize(40, 0));
    TRUKLayoutItem* client = AddItem(&layout, laClient);
    // Added last, yet cut before the side bands and the client: the alignment decides the order,
    // and the order of adding matters just within one alignment.
    TRUKLayoutItem* top2 = AddItem(&layout, laTop, TSize(0, 5));
    top2->SetAlignmentMargins(TRect(1, 1, 1, 1));
    layout.Resize(TRect(0, 0, 200, 100));

    EXPECT_EQ(top->BoundsRect(), TRect(0, 0, 200, 10));
    EXPECT_EQ(top2->BoundsRect(), TRect(1, 11, 199, 16)); // 7 high with its margins
    EXPECT_EQ(bottom->BoundsRect(), TRect(0, 80, 200, 100));
    // The side bands get what the top and bottom bands left over: from 10 + 7 = 17 down to 100 -
    // 20 = 80.
    EXPECT_EQ(left->BoundsRect(), TRect(0, 17, 30, 80));
    EXPECT_EQ(right->BoundsRect(), TRect(160, 17, 200, 80));
    EXPECT_EQ(client->BoundsRect(), TRect(30, 17, 160, 80));

    // The root never shrinks below what its items need.
    layout.Resize(TRect(0, 0, 10, 10));
    // Width 30 + 40 = 70 from the side bands; height 10 + 7 + 20 = 37 from the top and bottom
    // bands, margins included.
    EXPECT_EQ(layout.BoundsRect(), TRect(0, 0, 70, 37));
}

// Both clients take the full width of 50 and are stacked. The checks fix the order of the shares,
// not the exact split: the client with the larger minimum gets more.
TEST(SceneLayoutCalculator, TwoClientsInAVerticalBandShareItsHeight) {
    TestHost host;
    TRUKLayout layout(&host);
    TRUKLayoutItem* band = AddItem(&layout, laLeft, TSize(50, 0));
    TRUKLayoutItem* a = AddItem(band, laClient, TSize(0, 10));
    TRUKLayoutItem* b = AddItem(band, laClient, TSize(0, 30));
    layout.Resize(TRect(0, 0, 100, 80));
    EXPECT_EQ(a->BoundsRect().Left, 0);
    EXPECT_EQ(a->BoundsRect().Width(), 50);
    EXPECT_EQ(a->BoundsRect().Top, 0);
    EXPECT_EQ(a->BoundsRect().Bottom, b->BoundsRect().Top);
    EXPECT_GE(a->BoundsRect().Height(), 10);
    EXPECT_GT(b->BoundsRect().Height(), a->BoundsRect().Height());
    EXPECT_LE(b->BoundsRect().Bottom, 80);
    // Up to two of the 80 pixels may stay unused at the bottom when the height is split into whole
    // pixels.
    EXPECT_GE(b->BoundsRect().Bottom, 78);
}

TEST(SceneLayoutCalculator, AutoHideFollowsTheParentsHeight) {
    TestHost host;
    TRUKLayout layout(&host);
    Relayout relayout(&layout, TRect(0, 0, 100, 150));
    TRUKLayoutItem* bar = AddItem(&layout, laTop, TSize(0, 10));
    bar->SetAutoHide(true);
    // The limit itself counts as high enough: at 150 the bar is hidden, at exactly 200 it is shown
    // again with its full 10 pixels.
    bar->SetAutoHideParentSizeThreshold(200);
    AddItem(&layout, laClient);
    layout.Resize(relayout.Client);
    EXPECT_FALSE(bar->Visible());

    relayout.Client = TRect(0, 0, 100, 200);
    layout.Resize(relayout.Client);
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(bar->BoundsRect(), TRect(0, 0, 100, 10));
}

// Records the bounds it is given.
class SceneRecordingItem : public TRUKLayoutItem {
public:
    using TRUKLayoutItem::TRUKLayoutItem;
    // Notes the size before the base class reacts, so Sizes holds the sizes in the order in which
    // the layout handed them out.
    void BoundsChanged() override {
        Sizes.push_back(TSize(BoundsRect().Width(), BoundsRect().Height()));
        TRUKLayoutItem::BoundsChanged();
    }
    std::vector<TSize> Sizes;
};

TEST(SceneLayoutCalculator, ShownItemGetsItsStoredSizeOnceThenFitsAgain) {
    TestHost host;
    TRUKLayout layout(&host);
    Relayout relayout(&layout, TRect(0, 0, 300, 120));
    auto* item = new SceneRecordingItem(nullptr);
    item->SetAlignment(laClient);
    item->SetParent(&layout);
    layout.Resize(relayout.Client);
    item->SetVisible(false);
    // Hiding saves the size the item had at that moment. The smaller layout that follows does not
    // touch it, as the item is hidden then.
    EXPECT_EQ(item->StoredSize(), TSize(300, 120));

    relayout.Client = TRect(0, 0, 200, 80);
    layout.Resize(relayout.Client);
    // Drops the entries of the first layout, so that what is counted below comes from showing the
    // item alone.
    item->Sizes.clear();
    item->SetVisible(true);
    ASSERT_EQ(item->Sizes.size(), 2u);
    // Showing takes two passes: first the stored 300 x 120, then the 200 x 80 that the root really
    // offers.
    EXPECT_EQ(item->Sizes[0], TSize(300, 120));
    EXPECT_EQ(item->Sizes[1], TSize(200, 80));

    // A window that is not in its normal state keeps no size.
    host.CanStore = false;
    // The item is 200 x 80 here, so a hide that stored its size would overwrite the 300 x 120
    // checked below.
    item->SetVisible(false);
    item->SetVisible(true);
    EXPECT_EQ(item->StoredSize(), TSize(300, 120));
}

// ---- Tree and alignment levels

TEST(SceneLayoutTree, AlignmentLevelsStayDenseAndOrderTheBands) {
    TestHost host;
    TRUKLayout layout(&host);
    // A takes level 0. B asks for level 0 and lands behind A at 1. C does the same, lands at 1 and
    // pushes B to 2. Side belongs to the left group, which counts its levels separately.
    TRUKLayoutItem* a = AddItem(&layout, laTop, TSize(0, 10), u"A");
    TRUKLayoutItem* b = AddItem(&layout, laTop, TSize(0, 10), u"B");
    TRUKLayoutItem* c = AddItem(&layout, laTop, TSize(0, 10), u"C");
    TRUKLayoutItem* side = AddItem(&layout, laLeft, TSize(10, 0), u"Side");
    // A new item comes at level 0, after the items already there at level 0.
    EXPECT_EQ(a->AlignmentLevel(), 0);
    EXPECT_EQ(c->AlignmentLevel(), 1);
    EXPECT_EQ(b->AlignmentLevel(), 2);
    EXPECT_EQ(side->AlignmentLevel(), 0);

    // A level past the end is cut to the last place: C and B move up to 0 and 1, and A gets 2
    // instead of 10.
    a->SetAlignmentLevel(10);
    EXPECT_EQ(c->AlignmentLevel(), 0);
    EXPECT_EQ(b->AlignmentLevel(), 1);
    EXPECT_EQ(a->AlignmentLevel(), 2);
    layout.Resize(TRect(0, 0, 100, 100));
    EXPECT_EQ(c->BoundsRect().Top, 0);
    EXPECT_EQ(b->BoundsRect().Top, 10);
    EXPECT_EQ(a->BoundsRect().Top, 20);

    side->SetAlignmentLevel(4);
    EXPECT_EQ(side->AlignmentLevel(), 0) << "alone in its group";

    // No cycles: an item cannot move under itself or its descendants.
    TRUKLayoutItem* child = AddItem(a, laClient);
    // The call has no effect rather than failing: the item keeps its old parent, and the tree
    // stays a tree.
    a->SetParent(child);
    EXPECT_EQ(a->Parent(), &layout);
    TRUKLayoutCustomItem* found = nullptr;
    // The name is matched without regard to case: "side" finds the item named "Side".
    EXPECT_TRUE(layout.Find(u"side", found));
    EXPECT_EQ(found, side);
    // The second argument decides whether deeper levels count: child lies under a, so it is a
    // descendant of the root but not a direct child.
    EXPECT_TRUE(layout.IsChild(child, true));
    EXPECT_FALSE(layout.IsChild(child, false));

    // Deleting an item takes it out of its parent, and the levels behind it close up: a goes from
    // 2 to 1.
    delete b;
    EXPECT_EQ(c->AlignmentLevel(), 0);
    EXPECT_EQ(a->AlignmentLevel(), 1);
}

// ---- Hit testing

class SceneHitTest : public ::testing::Test {
protected:
    // Root 200 x 100: left container 50 wide with a 20 x 10 control at (10, 10), and a client
    // container with two overlapping controls.
    SceneHitTest() : layout(&host) {
        left = AddContainer(&layout, laLeft, TSize(50, 0));
        client = AddContainer(&layout, laClient);
        button = new TRUKTestControl(nullptr, 20, 10);
        // The left and top margins place the control inside its container. The client container
        // starts at x 50, so lower covers (60, 10) to (100, 50) and upper (70, 20) to (90, 40).
        button->PlaceInfo()->SetMargins(TRect(10, 10, 0, 0));
        button->SetParent(left);
        lower = new TRUKTestControl(nullptr, 40, 40);
        lower->PlaceInfo()->SetMargins(TRect(10, 10, 0, 0));
        lower->SetParent(client);
        upper = new TRUKTestControl(nullptr, 20, 20);
        upper->PlaceInfo()->SetMargins(TRect(20, 20, 0, 0));
        upper->SetParent(client);
        layout.Resize(TRect(0, 0, 200, 100));
    }
    // Asks with a fresh info each time, so no earlier hit can leak into the result. Null means
    // that the point lies outside the root.
    TObject* Hit(Integer x, Integer y, bool includeDisabled = false) {
        TRUKHitTestInfo info;
        info.Reset();
        info.IncludeDisabled = includeDisabled;
        info.HitPoint = TPoint(x, y);
        layout.HitTest(info);
        return info.HitObject;
    }

    // The layout gets the host's address in the constructor, so the host has to be declared before
    // it and is destroyed after it.
    TestHost host;
    TRUKLayout layout;
    TRUKLayoutContainer* left;
    TRUKLayoutContainer* client;
    TRUKTestControl* button;
    TRUKTestControl* lower;
    TRUKTestControl* upper;
};

TEST_F(SceneHitTest, FindsTheTopmostEnabledControlElseTheItem) {
    EXPECT_EQ(Hit(15, 15), button);
    EXPECT_EQ(Hit(40, 50), left);
    EXPECT_EQ(Hit(75, 45), lower);
    EXPECT_EQ(Hit(80, 30), upper) << "the later control lies on top";
    EXPECT_EQ(Hit(190, 90), client);
    EXPECT_EQ(Hit(500, 10), nullptr);

    upper->SetEnabled(false);
    // A disabled control lets the point through to whatever lies below it, here the lower control,
    // unless the query asks for disabled ones too.
    EXPECT_EQ(Hit(80, 30), lower);
    EXPECT_EQ(Hit(80, 30, true), upper);

    left->SetVisible(false);
    // With the left container gone, the client container starts at x 0, so a point at x 5 now
    // belongs to it. The button has not been hidden itself, but counts as not visible along with
    // its container.
    layout.Resize(TRect(0, 0, 200, 100));
    EXPECT_FALSE(button->GetRealVisible());
    EXPECT_EQ(Hit(5, 60), client);
}

TEST_F(SceneHitTest, MaskedTextureTakesOnlyItsOpaquePixels_ControlsStayOnTop) {
    // An overlay over the client's left half: opaque at the top, transparent below.
    auto* overlay = new TRUKLayoutTexture(nullptr);
    overlay->SetAlignment(laLeft);
    overlay->SetSizeMinimal(TSize(75, 0));
    // One pixel wide and two high, stretched over 75 x 100: the first pixel covers the upper 50
    // rows, the second the lower 50.
    scenetest::FillSkin(*overlay->Texture(), 1, 2, 0x808080);
    // The reserved byte serves as alpha; 0 makes the lower pixel transparent for the mask test.
    overlay->Texture()->Bits()[1].rgbReserved = 0;
    overlay->Texture()->HitTestMode = htmMask;
    overlay->SetParent(client);
    layout.Resize(TRect(0, 0, 200, 100));
    ASSERT_EQ(overlay->BoundsRect(), TRect(50, 0, 125, 100));

    EXPECT_EQ(Hit(55, 5), overlay);
    EXPECT_EQ(Hit(75, 45), lower) << "the container's controls are tested after its items";
    EXPECT_EQ(Hit(55, 90), client) << "a transparent pixel lets the point through";
}

TEST_F(SceneHitTest, ControlsBindToTheirContainersActiveState) {
    button->Bindings()->LinkAdd(left, u"IsActive", u"Visibility");
    // The empty update pair applies the new link at once: left is not active yet, so the button
    // goes hidden before anything is hovered.
    button->Bindings()->BeginUpdate();
    button->Bindings()->EndUpdate();
    EXPECT_FALSE(button->Visible());
    RUKController()->SetHoverLayoutItem(left);
    EXPECT_TRUE(button->Visible());
    RUKController()->SetHoverLayoutItem(client);
    EXPECT_FALSE(button->Visible());
    // The controller is not part of this fixture, so the hover is taken off before the containers
    // it could point to are destroyed.
    RUKController()->SetHoverLayoutItem(nullptr);
}

// ---- Painting

TEST(SceneLayoutPaint, BackgroundsFirstThenControls_NothingBeforeTheFirstLayout) {
    TestHost host;
    TRUKLayout layout(&host);
    TRUKLayoutContainer* panel = AddContainer(&layout, laClient);
    // Not sized by its items: the band alone would make it 20 wide at most.
    panel->SetAutoSize(false);
    scenetest::FillSkin(*panel->Texture(), 4, 4, 0x0000FF);
    TRUKLayoutContainer* inner = AddContainer(panel, laRight, TSize(20, 0));
    scenetest::FillSkin(*inner->Texture(), 4, 4, 0x00FF00);
    auto* control = new TRUKTestControl(nullptr);
    scenetest::FillSkin(*control->Skin(), 10, 10, 0xFF0000);
    // The control has no size of its own here and takes the 10 x 10 of its skin, which puts it at
    // 35..45 x 5..15, wholly over the inner container at 30..50.
    control->PlaceInfo()->SetMargins(TRect(35, 5, 0, 0));
    // The control of the outer container reaches into the inner one: its content pass comes after
    // every background.
    control->SetParent(panel);

    Surface surface(50, 20);
    layout.Paint(surface.DC());
    // The surface is still black: painting before the first Resize draws nothing, even though the
    // textures are filled.
    EXPECT_EQ(surface.At(1, 1), 0u);

    layout.Resize(TRect(0, 0, 50, 20));
    ASSERT_EQ(panel->BoundsRect(), TRect(0, 0, 50, 20));
    ASSERT_EQ(inner->BoundsRect(), TRect(30, 0, 50, 20));
    ASSERT_EQ(control->BoundsRect(), TRect(35, 5, 45, 15));
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(1, 1), 0x0000FFu);
    EXPECT_EQ(surface.At(45, 1), 0x00FF00u);
    EXPECT_EQ(surface.At(36, 6), 0xFF0000u);
    EXPECT_EQ(surface.At(44, 14), 0xFF0000u);
    // The control ends at x 45, so one pixel further right the inner background shows again.
    EXPECT_EQ(surface.At(46, 14), 0x00FF00u);
}

// ---- Skin XML and layout INI

class SceneLayoutFiles : public ::testing::Test {
protected:
    SceneLayoutFiles() : layout(&host), schema(&resources) {
        // The test makes and owns the singleton, and the host merely lists it. Loading a skin
        // finds it there by name and puts it into the tree instead of creating a new control.
        volume = new TRUKTestControl(nullptr);
        volume->SetName(u"Volume");
        volume->MakeSingleton();
        host.Singletons.push_back(volume);
        resources.Files().AddFromFile(UnicodeString(u"" ZOLV_TEST_SOURCE_DIR) + u"/data/Main.xml");
    }
    // Clear has to come first: it detaches the singleton from its container, so deleting it leaves
    // no container holding a dead control.
    ~SceneLayoutFiles() override {
        layout.Clear();
        delete volume;
    }
    // Gives null both for an unknown name and for an item that is not a container.
    TRUKLayoutContainer* Container(TRUKLayout& root, const UnicodeString& name) {
        TRUKLayoutCustomItem* item = nullptr;
        return root.Find(name, item) ? rtl::As<TRUKLayoutContainer>(item) : nullptr;
    }

    TestHost host;
    TRUKLayout layout;
    TRUKSkinResources resources;
    TRUKSchema schema;
    TRUKTestControl* volume;
};

TEST_F(SceneLayoutFiles, ReadsTheTreeFromTheSkinAndWritesItBack) {
    layout.LoadFromSkin(&schema);
    ASSERT_EQ(layout.GetCount(), 4) << "the unknown class is skipped";
    TRUKLayoutContainer* title = Container(layout, u"Title");
    TRUKLayoutContainer* toolbar = Container(layout, u"Toolbar");
    ASSERT_TRUE(title && toolbar);
    EXPECT_EQ(title->AlignmentLevel(), 1);
    EXPECT_EQ(toolbar->AlignmentLevel(), 0);
    EXPECT_EQ(Container(layout, u"Side")->Alignment(), laLeft);
    EXPECT_FALSE(Container(layout, u"Playlist")->InitialVisible());

    ASSERT_EQ(toolbar->GetControlCount(), 2) << "unknown classes and links are skipped";
    EXPECT_EQ(toolbar->GetControl(1), volume);
    layout.Resize(TRect(0, 0, 200, 120));
    EXPECT_EQ(toolbar->BoundsRect(), TRect(0, 0, 200, 20)) << "level 0 lies above level 1";
    EXPECT_EQ(title->BoundsRect(), TRect(0, 20, 200, 32));
    EXPECT_EQ(toolbar->GetControl(0)->BoundsRect(), TRect(4, 2, 24, 18)) << "no narrower than its skin";
    EXPECT_EQ(volume->BoundsRect(), TRect(166, 2, 196, 18));

    // The round trip goes through the skin's own document: the tree is written back and then read
    // into a second, empty layout.
    layout.SaveToSkin(&schema);
    TRUKLayout copy(&host);
    copy.LoadFromSkin(&schema);
    ASSERT_EQ(copy.GetCount(), 4);
    TRUKLayoutContainer* toolbar2 = Container(copy, u"Toolbar");
    ASSERT_TRUE(toolbar2);
    EXPECT_EQ(Container(copy, u"Title")->AlignmentLevel(), 1);
    EXPECT_EQ(Container(copy, u"Side")->AutoHideParentSizeThreshold(), 100);
    EXPECT_EQ(Container(copy, u"Title")->SizeMinimal(), TSize(0, 12));
    ASSERT_EQ(toolbar2->GetControlCount(), 2);
    EXPECT_EQ(toolbar2->GetControl(0)->Name(), u"Play");
    EXPECT_EQ(toolbar2->GetControl(0)->PlaceInfo()->Margins(), TRect(4, 2, 0, 0));
    EXPECT_EQ(toolbar2->GetControl(1), volume) << "the singleton moved to the new layout";
    // A singleton has one parent at a time, so reading the copy took it out of the first toolbar,
    // whose count falls from 2 to 1.
    EXPECT_EQ(toolbar->GetControlCount(), 1);

    // Reading again frees the old controls but keeps the singleton alive.
    copy.LoadFromSkin(&schema);
    EXPECT_EQ(volume->Parent(), Container(copy, u"Toolbar"));
    // Clearing leaves the singleton alive and without a parent, so the fixture can still delete
    // it.
    copy.Clear();
    EXPECT_EQ(volume->Parent(), nullptr);
}

// Laid out at scale 2, a skin's lengths double (places, rectangles, sizes, the geometric
// integers, font heights) and its pictures come from the 2x set, else are enlarged; written back,
// the lengths are the skin's own again.
TEST_F(SceneLayoutFiles, AtScaleTwoLengthsDoubleAndPicturesTakeTheirTwiceSizeSet) {
    resources.Files().AddFromFile(UnicodeString(u"" ZOLV_TEST_SOURCE_DIR) + u"/data/Scaled.xml");
    TVUXSkinImage face, face2, only;
    scenetest::FillSkin(face, 30, 12, 0x102030);
    scenetest::FillSkin(face2, 60, 24, 0x405060);
    scenetest::FillSkin(only, 10, 4, 0x708090);
    resources.SaveImage(u"Face", face);
    // Face has a picture of twice the size and Only has none, so each way of getting a picture is
    // taken once. The different colours show later which one was used.
    resources.SaveImage(u"Face@2x", face2);
    resources.SaveImage(u"Only", only);
    host.DocumentName = u"Scaled";
    // The scale is applied while reading, so it has to be set before LoadFromSkin.
    schema.Scale = 2;
    layout.LoadFromSkin(&schema);
    TRUKLayoutContainer* panel = Container(layout, u"Panel");
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetControlCount(), 2);
    TRUKControl* caption = panel->GetControl(0);
    auto* stars = rtl::As<TRUKRating>(panel->GetControl(1));
    ASSERT_TRUE(stars);
    EXPECT_EQ(panel->AlignmentMargins(), TRect(2, 4, 6, 8));
    EXPECT_EQ(panel->SizeMinimal(), TSize(100, 40));
    EXPECT_EQ(caption->PlaceInfo()->Margins(), TRect(8, 4, 0, 0));
    EXPECT_EQ(caption->PlaceInfo()->Size(), TSize(60, 24));
    EXPECT_EQ(caption->Font()->Height(), -24);
    EXPECT_EQ(stars->IndentBetweenFrames(), 6);
    // The 2x picture as it is, the plain one enlarged.
    TRGBQuad p;
    EXPECT_EQ(caption->Skin()->GetFrameSize(), TSize(60, 24));
    ASSERT_TRUE(caption->Skin()->GetPixel(0, 0, p));
    // The size alone would not prove it, since 30 x 12 enlarged is 60 x 24 as well. Red 0x40 comes
    // from the twice-size picture; the plain one has 0x10.
    EXPECT_EQ(p.rgbRed, 0x40);
    EXPECT_EQ(stars->Skin()->GetFrameSize(), TSize(20, 8));
    ASSERT_TRUE(stars->Skin()->GetPixel(19, 7, p));
    EXPECT_EQ(p.rgbRed, 0x70);

    layout.SaveToSkin(&schema);
    // A second schema at its own default scale shows the written numbers as they are. Reading
    // through the scaled one would double them again and hide lengths that were not divided when
    // saved.
    TRUKSchema plain(&resources);
    TRUKLayout copy(&host);
    copy.LoadFromSkin(&plain);
    TRUKLayoutContainer* panel1 = Container(copy, u"Panel");
    ASSERT_TRUE(panel1);
    ASSERT_EQ(panel1->GetControlCount(), 2);
    EXPECT_EQ(panel1->AlignmentMargins(), TRect(1, 2, 3, 4));
    EXPECT_EQ(panel1->SizeMinimal(), TSize(50, 20));
    EXPECT_EQ(panel1->GetControl(0)->PlaceInfo()->Margins(), TRect(4, 2, 0, 0));
    EXPECT_EQ(panel1->GetControl(0)->PlaceInfo()->Size(), TSize(30, 12));
    EXPECT_EQ(panel1->GetControl(0)->Font()->Height(), -12);
    EXPECT_EQ(rtl::As<TRUKRating>(panel1->GetControl(1))->IndentBetweenFrames(), 3);
}

TEST_F(SceneLayoutFiles, LayoutIniKeepsVisibilityAndStoredSizes) {
    layout.LoadFromSkin(&schema);
    TRUKLayoutContainer* title = Container(layout, u"Title");
    TRUKLayoutContainer* side = Container(layout, u"Side");
    title->SetVisible(false);
    // Set after hiding, because hiding an item writes its stored size too.
    title->SetStoredSize(TSize(120, 14));
    side->SetVisible(false);

    TVUXIniFile ini;
    layout.ConfigSave(&ini, u"Main");
    EXPECT_FALSE(ini.ReadBool(u"Main.Title", u"Visible", true));
    EXPECT_EQ(ini.ReadString(u"Main.Title", u"SizeStored", UnicodeString()), u"120,14");
    EXPECT_TRUE(ini.ReadBool(u"Main.Toolbar", u"Visible", false));
    EXPECT_FALSE(ini.ExistsKey(u"Main.Side", u"Visible")) << "auto-hidden items keep no visibility";

    TRUKLayout copy(&host);
    copy.LoadFromSkin(&schema);
    // Plants a key that saving leaves out: loading has to ignore it for an auto-hidden item, so
    // Side stays visible.
    ini.WriteBool(u"Main.Side", u"Visible", false);
    // Without its key the item falls back to the initial visibility from the skin, which is hidden
    // for Playlist.
    ini.DeleteKey(u"Main.Playlist", u"Visible");
    copy.ConfigLoad(&ini, u"Main");
    EXPECT_FALSE(Container(copy, u"Title")->Visible());
    EXPECT_EQ(Container(copy, u"Title")->StoredSize(), TSize(120, 14));
    EXPECT_TRUE(Container(copy, u"Side")->Visible());
    EXPECT_FALSE(Container(copy, u"Playlist")->Visible()) << "no key: the initial visibility";
}

} // namespace
