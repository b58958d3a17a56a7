// The playlist tabs headless: tabs follow the controller's playlists, the strip scrolls (at once
// or in ten animation steps), the drawing order, tab dragging, drop positions, clicks, the wheel,
// double clicks and read-only playlists.

#include "shared/skins/scene/RUK.Controls.PlaylistTabs.h"
#include "shared/skins/scene/tests/PlaylistTestSupport.h"

#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.Operators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace playlisttest;

// Five empty playlists give tabs of a known size, so positions can be worked out by hand: tab i
// starts at 40 * i while the strip is not scrolled. Mouse and drop handlers are called directly,
// without real input.
class PlaylistTabsTest : public PlaylistViewFixture {
protected:
    void SetUp() override {
        PlaylistViewFixture::SetUp();
        // A setting shared by all tab strips. With it off a scroll is finished when the call
        // returns; TearDown turns it on again for whatever runs later.
        TRUKPlaylistTabs::AnimateScrolling() = false;
        // Also shared between tests. The double click test changes these settings, so each test
        // starts again from the defaults.
        PlaylistTools() = TZOLVPlaylistToolsSettings();
        for (const char16_t* name : {u"P0", u"P1", u"P2", u"P3", u"P4"})
            playlists.push_back(MakePlaylist(name, {}, false));
        tabs = rtl::New<TRUKPlaylistTabs>(nullptr);
        // Tabs of 40 x 20 in a strip of 100: two and a half fit.
        FillSkin(*tabs->TabsOptions()->Skin(), 40, 20, 0x808080);
        // Anchored on all four sides, the strip takes the layout's size, so resizing the layout is
        // enough to make it wider.
        tabs->PlaceInfo()->SetAnchors({akLeft, akTop, akRight, akBottom});
        tabs->SetParent(container);
        layout->Resize(TRect(0, 0, 100, 20));
    }
    void TearDown() override {
        // The capture is released before the base TearDown destroys the layout, even if a test
        // stopped halfway through a drag.
        RUKController()->SetMouseCapture(nullptr);
        TRUKPlaylistTabs::AnimateScrolling() = true;
        PlaylistViewFixture::TearDown();
    }
    // A pin that does not offer the service leaves the pointer null and reads as not accessible. A
    // false result alone therefore does not show that the pin exists.
    bool Accessible(const char16_t* pin) {
        IRUKBindingServiceActionAccessibility* a = nullptr;
        tabs->GetService(pin, IRUKBindingServiceActionAccessibility::IID, reinterpret_cast<void**>(&a));
        return a && a->IsAccessible();
    }
    // Joins the names in the controller's order with single spaces. The first five characters are
    // thus the first two playlists, such as "P1 P0".
    std::string Names() const {
        std::string r;
        for (Integer i = 0; i < PlaylistController()->GetStorageCount(); ++i)
            r +=
                (r.empty() ? "" : " ") + rtl::Utf16ToUtf8(PlaylistController()->GetStorageItem(i)->GetName());
        return r;
    }
    // The default of 20 is the middle of a 40-pixel tab, and 10 the middle of its height.
    // Positions change when the strip scrolls or tabs move, so take a new point afterwards.
    TPoint TabPoint(Integer index, Integer dx = 20) const {
        return {tabs->ViewInfo()->TabRect(tabs->ViewInfo()->Tab(index)).Left + dx, 10};
    }
    // Press and release fall on the same point with no move between them, so this can't start a
    // tab drag.
    void Click(const TPoint& p, TMouseButton button = mbLeft) {
        tabs->MouseDown(button, {}, p.X, p.Y);
        tabs->MouseUp(button, {}, p.X, p.Y);
    }
    std::vector<TZOLVPlaylistStorage*> playlists;
    TRUKPlaylistTabs* tabs = nullptr;
};

TEST_F(PlaylistTabsTest, TabsFollowThePlaylistsAndTheScrollPinsFollowTheStrip) {
    // The fixture's controller made "Default"? Only the five playlists are open.
    ASSERT_EQ(tabs->ViewInfo()->Count(), PlaylistController()->GetStorageCount());
    const Integer count = tabs->ViewInfo()->Count();
    EXPECT_EQ(tabs->ViewInfo()->Tab(1)->Bounds, TRect(40, 0, 80, 20));
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), 0);
    EXPECT_FALSE(Accessible(u"ScrollDown")) << "the first tab is in view";
    EXPECT_TRUE(Accessible(u"ScrollUp"));
    IRUKBindingServiceActionScroll* scroll = nullptr;
    tabs->GetService(u"Scrolling", IRUKBindingServiceActionScroll::IID, reinterpret_cast<void**>(&scroll));
    ASSERT_TRUE(scroll);
    Integer max, min, page, line, pos;
    scroll->ScrollInfoGet(max, min, page, line, pos);
    // The scroll range is counted in tabs, not pixels. A strip of 100 holds two whole tabs of 40,
    // so the page is 2 and the half tab is not counted.
    EXPECT_EQ(max, count);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(pos, 0);
    Integer to = 99;
    // The position is passed by reference and comes back corrected. With five tabs, 99 becomes 3.
    scroll->ScrollInfoSet(to);
    EXPECT_EQ(to, count - 2) << "clamped so that the last tab ends the strip";
    EXPECT_TRUE(Accessible(u"ScrollDown"));
    EXPECT_FALSE(Accessible(u"ScrollUp"));
    // The strip scrolls by whole tabs: with five of them the view moves by -40 * 3 = -120, leaving
    // 20 pixels free after the last tab.
    EXPECT_EQ(tabs->ViewInfo()->ViewPoint.X, -40 * (count - 2));

    // A new playlist adds a tab; a closed one takes its tab away.
    TZOLVPlaylistStorage* extra = MakePlaylist(u"Extra", {}, false);
    EXPECT_EQ(tabs->ViewInfo()->Count(), count + 1);
    PlaylistController()->CloseStorage(extra, cmRemove);
    EXPECT_EQ(tabs->ViewInfo()->Count(), count);
}

TEST_F(PlaylistTabsTest, ActivatingAPartlyVisibleTabScrollsItInAtOnceOrInTenSteps) {
    TZOLVPlaylistStorage* last = playlists.back();
    const Integer lastIndex = tabs->ViewInfo()->Count() - 1;
    PlaylistController()->SetActiveStorage(last);
    EXPECT_EQ(tabs->ActiveTab(), tabs->ViewInfo()->Tab(lastIndex));
    // Only two whole tabs fit, so showing tab 4 fully means starting at tab 3. The strip moves no
    // further than needed.
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), lastIndex - 1) << "the active tab becomes the last visible one";
    EXPECT_FALSE(tabs->Animation()->Animating());

    // Switched on only now, so the first activation was checked without animation and this one
    // starts from a settled position.
    TRUKPlaylistTabs::AnimateScrolling() = true;
    PlaylistController()->SetActiveStorage(PlaylistController()->GetStorageItem(0));
    ASSERT_TRUE(tabs->Animation()->Animating());
    EXPECT_EQ(tabs->Animation()->StepsLeft(), 10);
    // Read before the first tick, so it is still the old position: -120 with five tabs.
    const Integer from = tabs->ViewInfo()->ViewPoint.X;
    std::vector<Integer> points;
    for (int i = 0; i < 10; ++i) {
        // The steps are driven by hand, so the test doesn't wait for a timer.
        tabs->Animation()->Tick();
        points.push_back(tabs->ViewInfo()->ViewPoint.X);
    }
    // The tenth tick reaches the target, yet the animation counts as running until an eleventh
    // finds no steps left.
    EXPECT_TRUE(tabs->Animation()->Animating()) << "the tick after the tenth step ends it";
    EXPECT_GT(points.front(), from);
    EXPECT_EQ(points.back(), 0);
    tabs->Animation()->Tick();
    EXPECT_FALSE(tabs->Animation()->Animating());
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), 0);
    EXPECT_EQ(tabs->ViewInfo()->ViewPoint.X, 0);
}

TEST_F(PlaylistTabsTest, TheActiveTabIsDrawnLastInEachOrder) {
    // Five tabs with the third active.
    while (tabs->ViewInfo()->Count() > 5)
        PlaylistController()->CloseStorage(PlaylistController()->GetStorageItem(5), cmRemove);
    ASSERT_EQ(tabs->ViewInfo()->Count(), 5);
    PlaylistController()->SetActiveStorage(PlaylistController()->GetStorageItem(2));
    struct Case {
        TRUKPlaylistTabsTabsZOrder Order;
        std::vector<Integer> Expected;
    };
    // The active tab 2 always comes last, over its neighbours. In the first order both sides close
    // in on it: 0, 1 from the left, then 4, 3 from the right. The other two orders run straight
    // through and just leave it out until the end.
    for (const Case& c :
         {Case{tctzFromLeftAndRightToMain, {0, 1, 4, 3, 2}}, Case{tctzFromLeftToRight, {0, 1, 3, 4, 2}},
          Case{tctzFromRightToLeft, {4, 3, 1, 0, 2}}}) {
        tabs->TabsOptions()->SetZOrderSorting(c.Order);
        std::vector<Integer> order;
        // The list is in drawing order, so a later tab covers an earlier one where they overlap.
        for (TRUKPlaylistTabsTabButton* t : tabs->ViewInfo()->ZOrder)
            order.push_back(tabs->ViewInfo()->IndexOf(t));
        EXPECT_EQ(order, c.Expected) << c.Order;
    }
}

TEST_F(PlaylistTabsTest, DraggingATabOntoAnotherMovesItsPlaylist) {
    const std::string before = Names();
    RUKController()->SetMouseCapture(tabs);
    const TPoint p0 = TabPoint(0);
    tabs->MouseDown(mbLeft, {ssLeft}, p0.X, p0.Y);
    // Five pixels further is x = 25, still inside tab 0. Leaving the pressed tab starts the drag,
    // not the distance moved.
    tabs->MouseMove({ssLeft}, p0.X + 5, p0.Y);
    EXPECT_FALSE(tabs->DragDropInfo().TabDragging) << "still on the pressed tab";
    const TPoint p1 = TabPoint(1);
    tabs->MouseMove({ssLeft}, p1.X, p1.Y);
    ASSERT_TRUE(tabs->DragDropInfo().TabDragging);
    EXPECT_EQ(tabs->DragDropInfo().Target, tabs->ViewInfo()->Tab(1));
    // The point is the middle of tab 1. For a tab drag that means a place beside the tab, while
    // entries dropped at the same spot go onto it, as the drop test below shows.
    EXPECT_EQ(tabs->DragDropInfo().Position, dipAfter);
    EXPECT_EQ(tabs->Cursor(), crDrag);
    // Only the release moves the playlist; up to here the drag has just recorded its target and
    // position.
    tabs->MouseUp(mbLeft, {}, p1.X, p1.Y);
    RUKController()->SetMouseCapture(nullptr);
    EXPECT_EQ(Names().substr(0, 5), "P1 P0");
    EXPECT_FALSE(tabs->DragDropInfo().TabDragging);
    EXPECT_EQ(rtl::Utf16ToUtf8(tabs->ViewInfo()->Tab(0)->Storage->GetName()), "P1") << "the tabs follow";

    // Onto itself: nothing moves, and the release activates it as a click.
    RUKController()->SetMouseCapture(tabs);
    // The same point now lies on P1, which has moved to the front.
    tabs->MouseDown(mbLeft, {ssLeft}, p0.X, p0.Y);
    tabs->MouseMove({ssLeft}, p0.X + 8, p0.Y);
    tabs->MouseUp(mbLeft, {}, p0.X + 8, p0.Y);
    RUKController()->SetMouseCapture(nullptr);
    EXPECT_EQ(Names().substr(0, 5), "P1 P0");
    EXPECT_EQ(PlaylistController()->GetActiveStorage()->GetName(), u"P1");
    (void)before;
}

TEST_F(PlaylistTabsTest, DropsGoOntoATabsMiddleOrBetweenTabs) {
    // Tab 1 spans 40..80; its inner part 48..72.
    struct Case {
        Integer X;
        Integer Target;
        TZOLVPlaylistDropItemPosition Position;
        TRect Indicator;
    };
    // The outer fifth on each side, 8 of 40 pixels, means between tabs. The mark is then 6 pixels
    // wide and centred on the edge: 37..43 around 40, 77..83 around 80. On the inner part it
    // covers the whole tab.
    for (const Case& c : {Case{60, 1, dipNone, {40, 0, 80, 20}}, Case{44, 1, dipBefore, {37, 0, 43, 20}},
                          Case{76, 1, dipAfter, {77, 0, 83, 20}}, Case{2, -1, dipNone, {94, 0, 100, 20}}}) {
        tabs->CalculateDragDropInfo({c.X, 10});
        const auto& info = tabs->DragDropInfo();
        EXPECT_EQ(tabs->ViewInfo()->IndexOf(info.Target), c.Target) << c.X;
        EXPECT_EQ(info.Position, c.Position) << c.X;
        EXPECT_EQ(info.Indicator, c.Indicator) << c.X;
    }
    // A read-only playlist refuses entries onto its tab, not a new playlist beside it.
    playlists[1]->SetReadOnly(true);
    TVUXDropTarget target(nullptr);
    UnicodeString hint;
    bool allow = true;
    TVUXDropAction action = daCopy;
    // DropOver takes screen coordinates, unlike CalculateDragDropInfo above. It reports a refusal
    // through allow, which is therefore set to true again before the second call.
    tabs->DropOver(&target, {}, tabs->ClientToScreen({60, 10}), hint, allow, action);
    EXPECT_FALSE(allow);
    allow = true;
    tabs->DropOver(&target, {}, tabs->ClientToScreen({44, 10}), hint, allow, action);
    EXPECT_TRUE(allow);
    // Leaving clears the mark, so nothing of the drag stays drawn on the strip.
    tabs->DropLeave(&target);
    EXPECT_TRUE(tabs->DragDropInfo().Indicator.IsEmpty());
}

TEST_F(PlaylistTabsTest, ClicksTheWheelAndDoubleClicksActivateCloseAndCreate) {
    Click(TabPoint(1));
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), playlists[1]);
    // One notch is 120. The true result says that the strip used the wheel itself.
    EXPECT_TRUE(tabs->MouseWheel({}, 120, 0, 0));
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), playlists[0]) << "wheel up: the tab before";
    tabs->MouseWheel({}, 120, 0, 0);
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), playlists[0]) << "none before the first";
    tabs->MouseWheel({}, -120, 0, 0);
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), playlists[1]);
    tabs->MouseWheel({ssCtrl}, -120, 0, 0);
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), 1) << "Ctrl scrolls the strip";
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), playlists[1]);

    const Integer count = PlaylistController()->GetStorageCount();
    // Undoes the Ctrl scroll, so that tab 2 starts at 80 again.
    tabs->SetFirstVisibleTabIndex(0);
    // Tab 2 spans 80..120 but the strip ends at 100, so its middle would fall just outside. An
    // offset of 10 gives x = 90, on the visible half.
    Click(TabPoint(2, 10), mbMiddle);
    EXPECT_EQ(PlaylistController()->GetStorageCount(), count - 1) << "the middle button closes";

    // A double click on the active tab closes it only with the setting on.
    const TPoint p = TabPoint(0);
    // Makes tab 0 active first, so the double click below meets the active tab and only the
    // setting decides.
    Click(p);
    // DblClick gets no coordinates and works from the last press, so this call must come first.
    tabs->MouseDown(mbLeft, {ssDouble}, p.X, p.Y);
    tabs->DblClick();
    EXPECT_EQ(PlaylistController()->GetStorageCount(), count - 1);
    PlaylistTools().CloseTabByDblClick = true;
    // No new press is needed: the point of the last one still counts.
    tabs->DblClick();
    EXPECT_EQ(PlaylistController()->GetStorageCount(), count - 2);
    // On empty space a new playlist is made and activated (under the automatic name).
    PlaylistTools().PromptForNewPlaylistName = false;
    // Three tabs are left and end at 120, so x = 390 is empty space once the strip is 400 wide.
    layout->Resize(TRect(0, 0, 400, 20));
    tabs->MouseDown(mbLeft, {ssDouble}, 390, 10);
    tabs->DblClick();
    EXPECT_EQ(PlaylistController()->GetStorageCount(), count - 1);
    // The new playlist is added at the end and its tab is the active one.
    EXPECT_EQ(tabs->ActiveTab(), tabs->ViewInfo()->Tab(tabs->ViewInfo()->Count() - 1));
}

TEST_F(PlaylistTabsTest, AReadOnlyPlaylistsHintSaysItIsLocked) {
    playlists[0]->SetReadOnly(true);
    const UnicodeString hint = tabs->GetTabHint(tabs->ViewInfo()->Tab(0));
    // Eleven characters are just the name and the mark, so the rest of the hint may differ.
    EXPECT_EQ(hint.substr(0, 11), u"P0 [Locked]");
    EXPECT_NE(hint.find(u"\r\n0 / "), UnicodeString::npos) << rtl::Utf16ToUtf8(hint);
    // Moving without a button makes the tab hot, and the control's hint is the hot tab's. Leaving
    // the strip clears both.
    tabs->MouseMove({}, 20, 10);
    EXPECT_EQ(tabs->HotTab(), tabs->ViewInfo()->Tab(0));
    EXPECT_EQ(tabs->GetHint(), hint);
    tabs->MouseLeave();
    EXPECT_EQ(tabs->GetHint(), u"");
}

TEST_F(PlaylistTabsTest, ADragNearAnEndScrollsTheStripAndALoadedSkinShowsTheActiveTab) {
    TVUXDropTarget target(nullptr);
    tabs->DropEnter(&target);
    EXPECT_TRUE(tabs->AutoScrolling());
    UnicodeString hint;
    bool allow = true;
    TVUXDropAction action = daCopy;
    tabs->DropOver(&target, {}, tabs->ClientToScreen({95, 10}), hint, allow, action);
    // DropOver only notes where the pointer is; the tick does the scrolling. At x = 95 the pointer
    // is within 90..100, so one tick moves the strip by one tab.
    tabs->AutoScrollTick();
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), 1) << "the last 10 pixels scroll towards the end";
    tabs->DropOver(&target, {}, tabs->ClientToScreen({50, 10}), hint, allow, action);
    tabs->AutoScrollTick();
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), 1) << "the middle does not scroll";
    tabs->DropOver(&target, {}, tabs->ClientToScreen({5, 10}), hint, allow, action);
    tabs->AutoScrollTick();
    EXPECT_EQ(tabs->FirstVisibleTabIndex(), 0);
    tabs->DropLeave(&target);
    EXPECT_FALSE(tabs->AutoScrolling());

    // The active tab out of view comes back when the skin manager reports a loaded skin.
    PlaylistController()->SetActiveStorage(playlists.back());
    // Scrolls the active last tab out of view again, as activating it had brought it in.
    tabs->SetFirstVisibleTabIndex(0);
    TRUKPlaylistTabs::AnimateScrolling() = true;
    ASSERT_EQ(CoreSend(evt::SkinLoaded, 0, nullptr), S_OK);
    // Animation is switched on above, so this proves that a loaded skin skips it by choice.
    EXPECT_FALSE(tabs->Animation()->Animating()) << "at once, without the slide";
    EXPECT_TRUE(tabs->ViewInfo()->IsFullyVisible(tabs->ActiveTab()));

    std::vector<UnicodeString> pins;
    tabs->Bindings()->PopulatePins(pins);
    EXPECT_EQ(pins.back(), u"SkinDrawingState");
}

// A client bound to a control's pins by two links reads the other while the first is dropped as
// the control goes: the tabs and the playlist control answer no pin by then (the skin's
// providers over the tab strip and the totals do exactly that).
TEST_F(PlaylistTabsTest, ControlsWithPinsAnswerNoneOnceTheyAreGoing) {
    struct Source {
        TComponent* control;
        const char16_t* pin1;
        const char16_t* pin2;
    };
    // The playlist control is made without owner or parent, so nothing but this loop frees it.
    for (const Source& source :
         {Source{tabs, u"ScrollDown", u"ScrollUp"},
          Source{rtl::New<TRUKPlaylist>(static_cast<TComponent*>(nullptr)), u"Count", u"Duration"}}) {
        auto* sum = rtl::New<TRUKLogicalOperatorCommutator>(static_cast<TComponent*>(nullptr));
        sum->SetExpression(u"Max(Value1,Value2)");
        // Two links to one control are needed: when the first is dropped, the expression is worked
        // out again and reads the second pin of a control already being destroyed.
        sum->Bindings()->LinkAdd(source.control, source.pin1, u"Value1");
        sum->Bindings()->LinkAdd(source.control, source.pin2, u"Value2");
        if (source.control == tabs) {
            // Taken out of the layout before it is freed, so that the layout doesn't reach for it
            // in TearDown.
            tabs->SetParent(nullptr);
            tabs = nullptr;
        }
        rtl::Free(source.control);
        // With both links gone neither value has a source, and Max gives 0.
        EXPECT_EQ(sum->DataGetAsInteger(), 0) << "nothing is left to read";
        rtl::Free(sum);
    }
}

} // namespace
