// Tabbed groups: one page shown and laid out at a time, switching by visibility and by the
// "ActivePage" service, page removal, the layout INI; and a dock site with no docked form.

#include "shared/skins/scene/RUK.Scene.Layout.h"

#include "shared/skins/forms/RUK.Scene.DockSite.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabbedgrouptest {

using scenetest::TestHost;

// Each test starts with three client-aligned pages in a 200 × 100 layout, the first of them
// active. The page pointers are kept apart from the group because the tests remove pages and then
// compare what is left.
class TabbedGroup : public ::testing::Test {
protected:
    TabbedGroup() : layout(&host) {
        group = new TRUKLayoutTabbedGroup(nullptr);
        group->SetAlignment(laClient);
        group->SetParent(&layout);
        for (const char16_t* name : {u"Playlist", u"Library", u"Lyrics"}) {
            auto* page = new TRUKLayoutContainer(nullptr);
            page->SetName(name);
            page->SetAlignment(laClient);
            page->SetParent(group);
            pages.push_back(page);
        }
        layout.Resize(TRect(0, 0, 200, 100));
    }
    // The controller is shared and may still point at an item of this layout. The body runs before
    // the members are destroyed, so the pointer is dropped while the item still exists.
    ~TabbedGroup() override { RUKController()->SetHoverLayoutItem(nullptr); }
    // Which pages are visible, as a string of 0 and 1.
    std::string Shown() const {
        std::string r;
        for (Integer i = 0; i < group->GetPageCount(); ++i)
            r += group->GetPage(i)->Visible() ? '1' : '0';
        return r;
    }

    // The host is declared before the layout that keeps its address, so it is built first and
    // destroyed last.
    TestHost host;
    TRUKLayout layout;
    TRUKLayoutTabbedGroup* group;
    std::vector<TRUKLayoutContainer*> pages;
};

TEST_F(TabbedGroup, ShowsAndLaysOutOnlyTheActivePage) {
    EXPECT_EQ(group->PageIndex(), 0);
    EXPECT_EQ(Shown(), "100");
    EXPECT_EQ(pages[0]->BoundsRect(), TRect(0, 0, 200, 100));

    // A control on the second page is hit only while that page is active.
    auto* control = new TRUKTestControl(nullptr, 20, 10);
    // The margins put the 20 × 10 control at x 10 to 29 and y 10 to 19, so the point (15, 15) lies
    // on it. While its page is hidden, the hit goes to the active page instead.
    control->PlaceInfo()->SetMargins(TRect(10, 10, 0, 0));
    control->SetParent(pages[1]);
    TRUKHitTestInfo info;
    info.HitPoint = TPoint(15, 15);
    layout.HitTest(info);
    EXPECT_EQ(info.HitObject, pages[0]);

    group->SetPageIndex(1);
    // The layout is run again after the switch, so that the page now shown has its bounds before
    // the hit test.
    layout.Resize(TRect(0, 0, 200, 100));
    EXPECT_EQ(Shown(), "010");
    EXPECT_EQ(pages[1]->BoundsRect(), TRect(0, 0, 200, 100));
    // The earlier result is cleared first, or the old HitObject could be mistaken for a new hit.
    info.Reset();
    info.HitPoint = TPoint(15, 15);
    layout.HitTest(info);
    EXPECT_EQ(info.HitObject, control);
}

TEST_F(TabbedGroup, HidingTheActivePageKeepsItAndShowingAnotherSwitchesToIt) {
    // The group always keeps one page shown, so hiding the active page is refused. The way to
    // leave it is to show another, which hides the old one.
    pages[0]->SetVisible(false);
    EXPECT_EQ(Shown(), "100");
    pages[2]->SetVisible(true);
    EXPECT_EQ(group->PageIndex(), 2);
    EXPECT_EQ(Shown(), "001");
    // Hiding a page that is not active changes nothing.
    pages[0]->SetVisible(false);
    EXPECT_EQ(Shown(), "001");
}

TEST_F(TabbedGroup, TheActivePageServiceAnswersIndexNameAndScrollPosition) {
    // A control's hint bound to the group follows the active page's name.
    TRUKTestControl control;
    control.Bindings()->LinkAdd(group, u"ActivePage", u"Hint");
    EXPECT_EQ(control.GetHint(), u"Playlist");

    ComPtr<IRUKBindingServiceActionScroll> scroll;
    ASSERT_TRUE(group->GetService(u"ActivePage", IRUKBindingServiceActionScroll::IID,
                                  reinterpret_cast<void**>(scroll.ReleaseAndGetAddressOf())));
    // Starting from -1, a value the service did not fill in would show up in the comparison.
    Integer maximum = -1, minimum = -1, pageSize = -1, step = -1, position = -1;
    scroll->ScrollInfoGet(maximum, minimum, pageSize, step, position);
    // The maximum is the page count, not the last index: with a page size of 1 the last position
    // is 3 - 1 = 2.
    EXPECT_EQ((std::vector<Integer>{maximum, minimum, pageSize, step, position}),
              (std::vector<Integer>{3, 0, 1, 1, 0}));
    // Positions out of range are held to the ends: 5 gives the last page, 2, and -3 gives page 0.
    // Each case asks for a page other than the current one, so each is a real switch.
    struct Case {
        Integer asked, page;
    } cases[] = {{5, 2}, {1, 1}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Integer p = c.asked;
        scroll->ScrollInfoSet(p);
        EXPECT_EQ(group->PageIndex(), c.page);
        EXPECT_EQ(group->DataGetAsInteger(), c.page);
        EXPECT_EQ(group->DataGetAsText(), pages[size_t(c.page)]->Name());
    }
    group->SetPageIndex(2);
    EXPECT_EQ(control.GetHint(), u"Lyrics");
    // Names are compared without regard to case, and -1 means that no page has the name.
    EXPECT_EQ(group->GetPageByName(u"LIBRARY"), 1);
    EXPECT_EQ(group->GetPageByName(u"Radio"), -1);
}

TEST_F(TabbedGroup, RemovingPagesKeepsTheIndexOnAShownPage) {
    // The active page removed: page 0 is shown, also when the removed one was page 0.
    delete pages[0];
    EXPECT_EQ(group->PageIndex(), 0);
    EXPECT_EQ(group->GetPage(0), pages[1]);
    EXPECT_EQ(Shown(), "10");

    // A page before the active one removed: the same page stays active.
    group->SetPageIndex(1);
    // Clearing the parent removes the page without destroying it, so the test owns it from here
    // and deletes it below. The active page moves from index 1 to 0 but stays the same object.
    pages[1]->SetParent(nullptr);
    EXPECT_EQ(group->PageIndex(), 0);
    EXPECT_EQ(group->ActivePage(), pages[2]);
    EXPECT_EQ(Shown(), "1");

    // With the last page gone there is no active one: the index is -1, the pointer null and the
    // text empty, and none of these calls may rely on a page.
    delete pages[2];
    EXPECT_EQ(group->PageIndex(), -1);
    EXPECT_EQ(group->ActivePage(), nullptr);
    EXPECT_EQ(group->DataGetAsText(), u"");
    delete pages[1];

    // A new page of an empty group becomes its active page.
    auto* page = new TRUKLayoutContainer(nullptr);
    // The page is hidden before it joins, so its visibility afterwards can only come from the
    // group making it active.
    page->SetVisible(false);
    page->SetParent(group);
    EXPECT_EQ(group->PageIndex(), 0);
    EXPECT_TRUE(page->Visible());
}

TEST_F(TabbedGroup, TheLayoutIniKeepsTheActivePageAndNoPageVisibility) {
    group->SetName(u"Tabs");
    group->SetPageIndex(1);
    TVUXIniFile ini;
    layout.ConfigSave(&ini, u"Main");
    // The section is the prefix given to ConfigSave, a dot and the item's name. The page is stored
    // by name rather than index, so it can be found again if the pages change order.
    EXPECT_EQ(ini.ReadString(u"Main.Tabs", u"ActivePage", UnicodeString()), u"Library");
    EXPECT_FALSE(ini.ExistsKey(u"Main.Playlist", u"Visible")) << "pages follow the group";

    // Another page is selected before loading, so that index 1 afterwards proves the INI was read.
    group->SetPageIndex(0);
    layout.ConfigLoad(&ini, u"Main");
    EXPECT_EQ(group->PageIndex(), 1);
    EXPECT_EQ(Shown(), "010");
    ini.WriteString(u"Main.Tabs", u"ActivePage", u"Radio");
    layout.ConfigLoad(&ini, u"Main");
    EXPECT_EQ(group->PageIndex(), 0) << "an unknown page selects the first";

    // An auto-hidden active page is not remembered.
    TVUXIniFile other;
    // Page 0 is active at this point. A second, empty INI is used because the first already holds
    // an ActivePage key.
    pages[0]->SetAutoHide(true);
    layout.ConfigSave(&other, u"Main");
    EXPECT_FALSE(other.ExistsKey(u"Main.Tabs", u"ActivePage"));
}

TEST_F(TabbedGroup, TheSkinKeepsTheGroupItsPagesAndADockSite) {
    group->SetName(u"Tabs");
    auto* site = new TRUKLayoutDockSite(nullptr);
    site->SetName(u"Dock");
    site->SetParent(&layout);
    TRUKSkinResources resources;
    TRUKSchema schema(&resources);
    layout.SaveToSkin(&schema);

    TRUKLayout copy(&host);
    copy.LoadFromSkin(&schema);
    TRUKLayoutCustomItem* item = nullptr;
    // Find fills the item and the cast then checks its class, so a group restored as a plain
    // container would fail here.
    ASSERT_TRUE(copy.Find(u"Tabs", item));
    auto* tabs = rtl::As<TRUKLayoutTabbedGroup>(item);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetPageCount(), 3);
    EXPECT_EQ(tabs->ActivePage()->Name(), u"Playlist");
    for (Integer i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->GetPage(i)->Visible(), i == 0) << i;
    ASSERT_TRUE(copy.Find(u"Dock", item));
    ASSERT_NE(rtl::As<TRUKLayoutDockSite>(item), nullptr);
    // The site itself is kept in the skin, but with no form docked it comes back hidden.
    EXPECT_FALSE(item->Visible());
}

TEST(DockSite, WithoutADockedFormItIsHiddenWithNoSizeLimits) {
    TestHost host;
    TRUKLayout layout(&host);
    auto* site = new TRUKLayoutDockSite(nullptr);
    site->SetParent(&layout);
    EXPECT_FALSE(site->Visible());
    // An empty size stands for no limit here, in the minimum as well as the maximum.
    EXPECT_EQ(site->GetSizeMinimal(), TSize());
    EXPECT_EQ(site->GetSizeMaximal(), TSize());
    EXPECT_EQ(site->ControlName(), u"");
    site->DockSiteHover();
    EXPECT_TRUE(site->Highlighted());
    EXPECT_FALSE(site->Visible()) << "nothing to show while highlighted without a form";
    // Naming a control is not enough to show the site, as no form of that name is docked.
    site->SetControlName(u"Equalizer");
    EXPECT_FALSE(site->Visible());
    site->DockSiteLeave();
    EXPECT_FALSE(site->Highlighted());

    ComPtr<IRUKBindingServiceDataBoolean> visibility;
    ASSERT_TRUE(site->GetService(u"Visibility", IRUKBindingServiceDataBoolean::IID,
                                 reinterpret_cast<void**>(visibility.ReleaseAndGetAddressOf())));
    EXPECT_FALSE(visibility->DataGetAsBoolean());
}

} // namespace tabbedgrouptest
