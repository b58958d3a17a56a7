/*
 * Checks how scene controls are placed, repainted, clicked, focused, hovered and bound to
 * services. The first tests run the placement arithmetic and its skin-node storage on bare values.
 * The rest use a fixture that puts a container in a layout and a control in that container, with a
 * test host recording invalidated rectangles. Focus, hover and mouse capture live in the
 * controller returned by RUKController(), which outlasts a single test, so the fixture resets
 * focus and hover on teardown. The last tests link small provider services to the control's
 * context menu and visibility.
 */
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Menus.h"
#include "platform/win/WinDesktop.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

ZOLV_CLASS_IMPL(TRUKTestControl)
ZOLV_REGISTER_CLASS(TRUKTestControl)

namespace {

using scenetest::TestHost;

// ---- Placement arithmetic

struct AlignCase {
    const char* Name;
    TAnchors Anchors;
    TRect Margins;
    // Nominal size, used on an axis only when its two edges are not both anchored; a stretched
    // axis takes its length from the container and the margins.
    TSize Size;
    // Ordered as minimum width, minimum height, maximum width, maximum height. A maximum of 0
    // means no limit: {0, 0, 40, 0} caps the width at 40 and leaves the height of 20 alone.
    TRUKConstraints Limits;
    TRect Expected;
};

TEST(ScenePlaceHelper, AlignControlSolvesEachAxisByItsAnchors) {
    const TRect container(100, 50, 300, 151); // 200 x 101
    const AlignCase cases[] = {
        {"left-top keeps the near edges", {akLeft, akTop}, {10, 5, 0, 0}, {30, 20}, {}, {110, 55, 140, 75}},
        {"right-bottom keeps the far edges",
         {akRight, akBottom},
         {0, 0, 10, 1},
         {30, 20},
         {},
         {260, 130, 290, 150}},
        {"both anchors stretch inside the margins",
         {akLeft, akTop, akRight, akBottom},
         {10, 5, 20, 6},
         {30, 20},
         {},
         {110, 55, 280, 145}},
        {"both anchors with a small MaxWidth keep the left edge",
         {akLeft, akRight, akTop},
         {10, 0, 10, 0},
         {30, 20},
         {0, 0, 40, 0},
         {110, 50, 150, 70}},
        // 101 - 20 = 81 free pixels: 40 above, 41 below.
        {"no vertical anchor centres an odd free height nearer the top",
         {akLeft},
         {},
         {30, 20},
         {},
         {100, 90, 130, 110}},
        {"no anchor at all centres both axes", {}, {}, {100, 21}, {}, {150, 90, 250, 111}},
        {"a minimum beats the nominal size", {akLeft, akTop}, {}, {5, 5}, {40, 30, 0, 0}, {100, 50, 140, 80}},
        {"a minimum beats a smaller maximum",
         {akLeft, akTop},
         {},
         {100, 100},
         {40, 30, 20, 10},
         {100, 50, 140, 80}},
        {"margins wider than the container give no negative length",
         {akLeft, akRight, akTop},
         {150, 0, 150, 0},
         {30, 20},
         {},
         {250, 50, 250, 70}},
    };
    for (const AlignCase& c : cases) {
        // A fresh object for each case, so no anchors or margins carry over from the previous one.
        TRUKPlaceInfo info;
        info.SetAnchors(c.Anchors);
        info.SetMargins(c.Margins);
        info.SetSize(c.Size);
        EXPECT_EQ(TRUKPlaceHelper::AlignControl(container, info, c.Limits), c.Expected) << c.Name;
    }
}

// The rectangle is shifted, not shrunk: 90..120 exceeds the width of 100 by 20 and moves to
// 70..100, while -5..15 moves down to 0..20. The result says whether the placement had to be
// changed.
TEST(ScenePlaceHelper, MakeVisiblePullsAControlBackInside) {
    const TRect container(0, 0, 100, 50);
    TRUKPlaceInfo info;
    info.SetAnchors({akLeft, akTop});
    // Sticks out on the right and above.
    EXPECT_TRUE(TRUKPlaceHelper::MakeVisible(info, container, {}, TRect(90, -5, 120, 15)));
    // All four distances to the container are stored, including those of unanchored edges: the
    // bottom margin is 50 - 20 = 30.
    EXPECT_EQ(info.Margins(), TRect(70, 0, 0, 30));
    EXPECT_EQ(info.Size(), TSize(30, 20));
    // Solving the stored placement again must give the corrected rectangle, otherwise the next
    // realignment would move the control.
    EXPECT_EQ(TRUKPlaceHelper::AlignControl(container, info, {}), TRect(70, 0, 100, 20));

    TRUKPlaceInfo inside;
    EXPECT_FALSE(TRUKPlaceHelper::MakeVisible(inside, container, {}, TRect(10, 10, 20, 20)));
    // A rectangle that already fits leaves the placement info untouched, so its margins stay at
    // their defaults.
    EXPECT_EQ(inside.Margins(), TRect());
}

TEST(ScenePlaceInfo, SkinNodeKeepsEveryAnchor) {
    TVUXXMLDocument doc;
    TVUXXMLNode* root = doc.Add("control");
    TRUKPlaceInfo info;
    info.SetAnchors({akLeft, akBottom});
    info.SetMargins(TRect(1, 2, 3, 4));
    info.SetSize(TSize(30, 40));
    info.Save(root->Add("property"), nullptr);

    TRUKPlaceInfo back;
    back.Load(root->GetNode(0), nullptr);
    EXPECT_EQ(back.Anchors(), TAnchors({akLeft, akBottom}));
    EXPECT_EQ(back.Margins(), TRect(1, 2, 3, 4));
    EXPECT_EQ(back.Size(), TSize(30, 40));

    // Files that wrote each anchor's ordinal: any non-zero value anchors, 0 does not.
    TVUXXMLNode* node = root->Add("property");
    // The position in the list names the edge, in the order left, top, right, bottom. Left has the
    // value 0 here and is therefore not anchored. The akLeft from the earlier load is gone too, so
    // loading replaces the anchors instead of adding to them.
    node->Attributes()->SetValue("anchors", u"0,1,2,3");
    back.Load(node, nullptr);
    EXPECT_EQ(back.Anchors(), TAnchors({akTop, akRight, akBottom}));

    TRUKPlaceInfo stretched;
    stretched.SetAnchors({akLeft, akTop, akRight, akBottom});
    stretched.SetSize(TSize(10, 10));
    // With all four edges anchored, both lengths follow from the container and the size need not
    // be written. Dropping akBottom makes the height matter again.
    EXPECT_FALSE(stretched.IsSizesStored());
    stretched.SetAnchors({akLeft, akTop, akRight});
    EXPECT_TRUE(stretched.IsSizesStored());
}

// ---- Controls in a container

class SceneControlTest : public ::testing::Test {
protected:
    // Builds the tree from the top down and then sizes the layout, which puts the 20 x 10 control
    // at (10, 10, 30, 20). The recorded rectangles are cleared last, so tests see only the
    // repaints they cause themselves.
    SceneControlTest() : layout(&host) {
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        control = new TRUKTestControl(nullptr, 20, 10);
        control->PlaceInfo()->SetMargins(TRect(10, 10, 0, 0));
        control->SetParent(container);
        layout.Resize(TRect(0, 0, 200, 100));
        host.Invalidated.clear();
    }
    // Runs before the layout member is destroyed, so the shared controller lets go of this scene
    // while its controls still exist.
    ~SceneControlTest() override {
        RUKController()->SetFocusedControl(nullptr);
        RUKController()->SetHoverLayoutItem(nullptr);
    }

    // Declared before the layout, which receives its address; members are destroyed in reverse
    // order, so the host outlives the layout.
    TestHost host;
    TRUKLayout layout;
    TRUKLayoutContainer* container;
    // Belongs to the container while parented. A test that detaches it has to delete it.
    TRUKTestControl* control;
};

TEST_F(SceneControlTest, PlacedByItsContainerAndRealignedWhenItMoves) {
    EXPECT_EQ(control->BoundsRect(), TRect(10, 10, 30, 20));
    EXPECT_EQ(control->GetZOrder(), 0);
    EXPECT_EQ(control->GetSkinVersion(), 350);
    control->PlaceInfo()->SetAnchors({akRight, akBottom});
    control->PlaceInfo()->SetMargins(TRect(0, 0, 5, 5));
    // Right and bottom margins of 5 in a 200 x 100 container give left = 200 - 5 - 20 = 175 and
    // top = 100 - 5 - 10 = 85.
    EXPECT_EQ(control->BoundsRect(), TRect(175, 85, 195, 95));
    // Both the old and the new place are repainted.
    EXPECT_TRUE(host.WasInvalidated(TRect(10, 10, 30, 20)));
    EXPECT_TRUE(host.WasInvalidated(TRect(175, 85, 195, 95)));

    layout.Resize(TRect(0, 0, 100, 50));
    EXPECT_EQ(control->BoundsRect(), TRect(75, 35, 95, 45));
}

TEST_F(SceneControlTest, ClickNeedsARelease_NearThePressInside) {
    const Integer dragX = GetSystemMetrics(SM_CXDRAG);
    // With a threshold of 1, the "less than the threshold" case would not move at all and would
    // prove nothing.
    ASSERT_GT(dragX, 1);
    struct Case {
        // Points are in the control's own coordinates, so x = 25 lies outside its width of 20. The
        // dragged case starts at 2 to leave room for the threshold inside the control. With a
        // threshold of 4, moving 5 to 8 still clicks and moving 2 to 6 does not.
        const char* Name;
        TMouseButton Button;
        TPoint Down, Up;
        int Clicks;
    } cases[] = {
        {"left press and release", mbLeft, {5, 5}, {5, 5}, 1},
        {"moved less than the drag threshold", mbLeft, {5, 5}, {5 + dragX - 1, 5}, 1},
        {"dragged to the threshold", mbLeft, {2, 5}, {2 + dragX, 5}, 0},
        {"released outside", mbLeft, {5, 5}, {25, 5}, 0},
        {"right button", mbRight, {5, 5}, {5, 5}, 0},
    };
    for (const Case& c : cases) {
        control->Clicks = 0;
        control->MouseDown(c.Button, {}, c.Down.X, c.Down.Y);
        control->MouseUp(c.Button, {}, c.Up.X, c.Up.Y);
        EXPECT_EQ(control->Clicks, c.Clicks) << c.Name;
    }
}

TEST_F(SceneControlTest, HidingInvalidatesTheOldRectangle_DetachedControlsInvalidateNothing) {
    const TRect old = control->BoundsRect();
    control->SetVisible(false);
    EXPECT_TRUE(host.WasInvalidated(old));
    TRUKHitTestInfo info;
    // Inside the control's rectangle, so only its being hidden can make the hit test miss.
    info.HitPoint = TPoint(15, 15);
    EXPECT_FALSE(control->HitTest(info));

    control->SetVisible(true);
    control->SetParent(nullptr);
    EXPECT_EQ(container->GetControlCount(), 0);
    EXPECT_EQ(control->GetZOrder(), -1);
    // Without a parent there is no position to translate from, and the answer is (-1, -1).
    EXPECT_EQ(control->ScreenToClient(TPoint(1, 1)), TPoint(-1, -1));
    // Drops whatever hiding, showing and detaching recorded, so the check covers the detached
    // Invalidate alone.
    host.Invalidated.clear();
    control->Invalidate();
    EXPECT_TRUE(host.Invalidated.empty());
    delete control;
}

TEST_F(SceneControlTest, ControllerDropsControlsThatCanNoLongerBeActive) {
    TRUKController* c = RUKController();
    c->SetFocusedControl(control);
    // The controller refuses a control that cannot take focus and keeps none, instead of storing
    // it and dropping it later.
    EXPECT_EQ(c->FocusedControl(), nullptr) << "not focusable";
    control->MakeFocusable();
    control->SetFocused(true);
    EXPECT_TRUE(control->GetFocused());
    c->SetHoverControl(control);
    EXPECT_EQ(control->Enters, 1);
    EXPECT_EQ(c->GetActiveControl(), control);

    control->SetEnabled(false);
    // Rechecks the held references. The disabled control loses focus and hover, and it still gets
    // its leave notification, so enters and leaves stay paired.
    c->ValidateState();
    EXPECT_EQ(c->FocusedControl(), nullptr);
    EXPECT_EQ(c->HoverControl(), nullptr);
    EXPECT_EQ(control->Leaves, 1);

    control->SetEnabled(true);
    c->SetMouseCapture(control);
    EXPECT_TRUE(control->GetMouseCapture());
    EXPECT_TRUE(control->GetFocused()) << "capture focuses a focusable control";
    // Moving out of the scene drops everything at once.
    control->SetParent(nullptr);
    // No ValidateState call is needed here: losing the parent is enough to release capture and
    // focus.
    EXPECT_EQ(c->MouseCapture(), nullptr);
    EXPECT_EQ(c->FocusedControl(), nullptr);

    // A freed control leaves no reference behind.
    control->SetParent(container);
    c->SetHoverControl(control);
    delete control;
    // A pointer left here would be used by the next hover change, which has to notify the previous
    // control.
    EXPECT_EQ(c->HoverControl(), nullptr);
}

// A container is active while the hover item is that container or lies anywhere below it. Moving
// from inner up to container therefore deactivates only inner, and moving to sibling deactivates
// container as well.
TEST_F(SceneControlTest, HoverItemActivatesExactlyTheContainersHoldingIt) {
    auto* inner = new TRUKLayoutContainer(nullptr);
    inner->SetParent(container);
    auto* sibling = new TRUKLayoutContainer(nullptr);
    sibling->SetParent(&layout);
    TRUKController* c = RUKController();

    c->SetHoverLayoutItem(inner);
    EXPECT_TRUE(inner->IsActive());
    EXPECT_TRUE(container->IsActive());
    EXPECT_FALSE(sibling->IsActive());

    c->SetHoverLayoutItem(container);
    EXPECT_FALSE(inner->IsActive());
    EXPECT_TRUE(container->IsActive());

    c->SetHoverLayoutItem(sibling);
    EXPECT_FALSE(container->IsActive());
    EXPECT_TRUE(sibling->IsActive());

    delete sibling;
    EXPECT_EQ(c->HoverLayoutItem(), nullptr);
}

TEST_F(SceneControlTest, DeletingTheListFreesControlsButOnlyDetachesSingletons) {
    auto* singleton = new TRUKTestControl(nullptr);
    singleton->MakeSingleton();
    singleton->SetParent(container);
    ASSERT_EQ(container->GetControlCount(), 2);
    EXPECT_EQ(singleton->GetZOrder(), 1);
    // Moves the singleton from index 1 to the front; the z-order is the index in the container's
    // list.
    singleton->SetZOrder(0);
    EXPECT_EQ(container->GetControl(0), singleton);

    container->ControlsClear();
    EXPECT_EQ(container->GetControlCount(), 0);
    EXPECT_EQ(singleton->Parent(), nullptr);
    // Clearing the list only took away its parent, so the test still owns it.
    delete singleton;
}

// ---- Bindings and context menus

class ScenePopupMenu : public TPopupMenu {
public:
    using TPopupMenu::TPopupMenu;
    // Records the request and reports success without opening a real menu, which would wait for
    // user input.
    bool Popup(Integer x, Integer y) override {
        ++Shown;
        At = TPoint(x, y);
        return true;
    }
    int Shown = 0;
    TPoint At;
};

// Stands in for a bound menu: it accepts the right button only and counts each showing through a
// pointer to the provider's field.
class SceneMenuService : public TRUKBindingProviderCustomService, public IRUKBindingServiceMenu {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceMenu)
public:
    SceneMenuService(TComponent* owner, int* shown)
        : TRUKBindingProviderCustomService(owner), shown_(shown) {}
    bool MenuCanShow(TMouseButton button) override { return button == mbRight; }
    bool MenuShow(TMouseButton, const TPoint&, const TRect&) override {
        ++*shown_;
        return true;
    }

private:
    int* shown_;
};

class SceneVisibilityService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataBoolean {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataBoolean)
public:
    SceneVisibilityService(TComponent* owner, bool* value)
        : TRUKBindingProviderCustomService(owner), value_(value) {}
    // Reads through the pointer on every call, so a changed flag is seen the next time the binding
    // asks.
    bool DataGetAsBoolean() override { return *value_; }

private:
    bool* value_;
};

// Registers both services under the names that LinkAdd refers to. The services keep addresses of
// the fields below; those fields are initialised before the constructor body runs, so the
// addresses already point at valid values.
class SceneMenuProvider : public TRUKCustomProvider {
public:
    SceneMenuProvider() : TRUKCustomProvider(nullptr) {
        Binding()->RegisterService(u"Menu", new SceneMenuService(this, &ServiceShown));
        Binding()->RegisterService(u"Shown", new SceneVisibilityService(this, &Shown));
    }
    int ServiceShown = 0;
    bool Shown = true;
};

// The bound service is used while no popup menu is set. Once one is assigned it takes the request,
// and the service's count stays at 1.
TEST_F(SceneControlTest, PopupMenuWinsOverABoundMenuService) {
    SceneMenuProvider provider;
    control->Bindings()->LinkAdd(&provider, u"Menu", u"ContextMenu");
    EXPECT_TRUE(control->CanShowContextMenu(mbRight));
    EXPECT_FALSE(control->CanShowContextMenu(mbLeft));
    control->ShowContextMenu(mbRight, TPoint(3, 4));
    EXPECT_EQ(provider.ServiceShown, 1);

    ScenePopupMenu menu(nullptr);
    control->SetPopupMenu(&menu);
    control->ShowContextMenu(mbRight, TPoint(3, 4));
    EXPECT_EQ(menu.Shown, 1);
    EXPECT_EQ(menu.At, TPoint(3, 4));
    EXPECT_EQ(menu.PopupComponent(), control);
    EXPECT_EQ(provider.ServiceShown, 1);
    // The menu is a local object and the control lives until the fixture is torn down, so the
    // control must not keep a pointer to it.
    control->SetPopupMenu(nullptr);
}

TEST_F(SceneControlTest, VisibilityPinShowsAndHidesTheControl) {
    SceneMenuProvider provider;
    provider.Shown = false;
    control->Bindings()->LinkAdd(&provider, u"Shown", u"Visibility");
    // The empty update pair makes the control read its linked pins, which brings in the initial
    // false.
    control->Bindings()->BeginUpdate();
    control->Bindings()->EndUpdate();
    EXPECT_FALSE(control->Visible());
    provider.Shown = true;
    // Setting the field alone tells nobody. The notification makes the link read the service again
    // and show the control.
    provider.Binding()->NotifyPinChanged(u"Shown");
    EXPECT_TRUE(control->Visible());
}

} // namespace
