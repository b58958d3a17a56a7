// Form placement headless: the states with their normal bounds, saved to an INI section and
// loaded back (also on a changed or missing monitor), anchors scaled to a new work area, toolbar
// strips and dock windows, and forms pinned to their master.

#include "shared/skins/forms/RUK.Scene.FormsUtils.h"

#include "shared/skins/forms/tests/FormsTestSupport.h"

namespace rukplacementtest {

class RukPlacementTest : public RukFormsTest {
protected:
    TVUXIniFile ini_;
};

TEST_F(RukPlacementTest, StatesKeepTheNormalBoundsThroughSaveAndLoad) {
    TRUKTestForm* f = Make(u"Main", Bounds(300, 200, 400, 300));
    TRUKFormPlacement* p = f->Placement();
    f->Show();
    EXPECT_EQ(p->GetState(), afwsNormal);
    const TRect normal = Bounds(300, 200, 400, 300);

    p->Maximize();
    EXPECT_EQ(p->GetState(), afwsMaximized);
    EXPECT_EQ(p->GetNormalWindowPosition(), normal);
    f->ConfigSave(&ini_, u"Main");
    EXPECT_EQ(ini_.ReadInteger(u"Main", u"WindowState", -1), 3);
    EXPECT_EQ(ini_.ReadRect(u"Main", u"Position"), normal);
    p->Restore();
    EXPECT_EQ(p->GetState(), afwsNormal);
    EXPECT_EQ(f->BoundsRect(), normal);

    // A second form reads the same section back: maximized, with the same normal bounds.
    TRUKTestForm* g = Make(u"Other", Bounds(0, 0, 400, 300));
    g->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(g->Placement()->GetState(), afwsMaximized);
    EXPECT_EQ(g->Placement()->GetNormalWindowPosition(), normal);
    EXPECT_TRUE(g->GetVisible());
    g->Placement()->ToggleMaximize();
    EXPECT_EQ(g->BoundsRect(), normal);

    // Minimized: the state is read from the window; the normal bounds are what is saved.
    p->Store();
    f->SetWindowState(wsMinimized);
    Pump();
    EXPECT_EQ(p->GetState(), afwsMinimized);
    f->ConfigSave(&ini_, u"Main");
    EXPECT_EQ(ini_.ReadInteger(u"Main", u"WindowState", -1), 2);
    EXPECT_EQ(ini_.ReadRect(u"Main", u"Position"), normal);
    f->SetWindowState(wsNormal);

    // A form with a maximum size cannot be maximized: a stored 3 loads as normal.
    ini_.WriteInteger(u"Main", u"WindowState", 3);
    g->Constraints()->SetMaxWidth(500);
    g->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(g->Placement()->GetState(), afwsNormal);
    EXPECT_EQ(g->BoundsRect(), normal);
}

TEST_F(RukPlacementTest, SaveWritesEveryKeyInOrder) {
    TRUKTestForm* f = Make(u"Main", Bounds(300, 200, 400, 300));
    f->Show();
    ini_.WriteString(u"Main", u"Stale", u"1");
    f->ConfigSave(&ini_, u"Main");
    EXPECT_EQ(ini_.GetSectionData(u"Main"), u"Docked=0\r\n"
                                            u"Position=300,200,700,500\r\n"
                                            u"Visible=1\r\n"
                                            u"StayOnTop=0\r\n"
                                            u"ToolbarMode=0,0,0,400\r\n"
                                            u"WindowState=0\r\n"
                                            u"PositionMagnets=0,0,0,0\r\n"
                                            u"PositionMagnetOffsets=0,0,0,0\r\n"
                                            u"PositionIsMinHeight=0\r\n"
                                            u"PositionIsMinWidth=0\r\n"
                                            u"ScreenSize=0,0,1920,1040\r\n"
                                            u"ScreenIndex=0\r\n");
}

TEST_F(RukPlacementTest, AnchorsFollowTheWorkArea) {
    Layout({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
            RukTestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false)});
    // 10 pixels from the right edge of monitor 1 (1280 wide), 25 from the top.
    TRUKTestForm* f = Make(u"Main", Bounds(3200 - 10 - 300, 25, 300, 200));
    // 25 pixels from every edge: no anchors.
    TRUKTestForm* g = Make(u"Free", Bounds(25, 25, 1920 - 50, 1040 - 50));
    f->ConfigSave(&ini_, u"Main");
    g->ConfigSave(&ini_, u"Free");
    EXPECT_EQ(ini_.ReadRect(u"Main", u"PositionMagnets"), TRect(0, 0, 1, 0));
    EXPECT_EQ(ini_.ReadRect(u"Main", u"PositionMagnetOffsets"), TRect(0, 0, 10, 0));
    EXPECT_EQ(ini_.ReadInteger(u"Main", u"ScreenIndex", -1), 1);
    EXPECT_EQ(ini_.ReadRect(u"Free", u"PositionMagnets"), TRect());

    // Monitor 1 is now 1920 wide: the offset scales to MulDiv(10, 1920, 1280) = 15.
    Layout({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
            RukTestMonitor({1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, false)});
    f->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(f->BoundsRect(), Bounds(3840 - 15 - 300, 25, 300, 200));
    g->ConfigLoad(&ini_, u"Free");
    EXPECT_EQ(g->BoundsRect(), Bounds(25, 25, 1870, 990)) << "no anchors: the same place";

    // Stored at 10 from the right of 1920, shown on 1280: 7 from the right.
    ini_.WriteRect(u"Main", u"Position", Bounds(3840 - 10 - 300, 25, 300, 200));
    ini_.WriteRect(u"Main", u"ScreenSize", TRect(0, 0, 1920, 1080));
    Layout({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
            RukTestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false)});
    f->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(f->BoundsRect(), Bounds(3200 - 7 - 300, 25, 300, 200));

    // The monitor is gone: anchored on the default monitor (as wide as the stored one).
    Layout({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
    f->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(f->BoundsRect(), Bounds(1920 - 10 - 300, 25, 300, 200));
    // A new form without a section is centred on the default monitor.
    TRUKTestForm* h = Make(u"New", Bounds(0, 0, 400, 200));
    h->ConfigLoad(&ini_, u"New");
    EXPECT_EQ(h->BoundsRect(), Bounds(760, 440, 400, 200));
}

TEST_F(RukPlacementTest, MinimumSizesComeBackFromTheAnchoredEdge) {
    TRUKTestForm* f = Make(u"Main", Bounds(1920 - 5 - 300, 300, 300, 200));
    f->Constraints()->SetMinWidth(300);
    f->ConfigSave(&ini_, u"Main");
    EXPECT_TRUE(ini_.ReadBool(u"Main", u"PositionIsMinWidth", false));
    // The skin's minimum grew: the form keeps its right edge, anchored there.
    f->Constraints()->SetMinWidth(350);
    f->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(f->BoundsRect(), TRect(1920 - 5 - 350, 300, 1915, 500));
}

TEST_F(RukPlacementTest, SupportedToolbarPositionsFollowConstraints) {
    TRUKTestForm* f = Make(u"Main", Bounds(300, 200, 400, 300));
    TRUKFormPlacement* p = f->Placement();
    const TRUKFormToolbarPositions all{tpLeft, tpRight, tpTop, tpBottom};
    EXPECT_EQ(p->GetSupportedToolbarPositions(false), all);
    f->Constraints()->SetMaxHeight(300);
    EXPECT_EQ(p->GetSupportedToolbarPositions(false), (TRUKFormToolbarPositions{tpTop, tpBottom}));
    f->Constraints()->SetMaxWidth(400);
    EXPECT_TRUE(p->GetSupportedToolbarPositions(true).Empty());
    EXPECT_FALSE(p->CanBeMaximized());
    p->MakeToolbar(TRUKToolbarZone(0, tpTop));
    EXPECT_EQ(p->GetState(), afwsNormal);
    f->Constraints()->SetMaxHeight(0);
    f->Constraints()->SetMaxWidth(0);
    f->SetSizeType({fstWidth});
    EXPECT_EQ(p->GetSupportedToolbarPositions(false), (TRUKFormToolbarPositions{tpTop, tpBottom}));
}

TEST_F(RukPlacementTest, AToolbarStripIsSavedAndDocksFixedFromTheFile) {
    Layout({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
            RukTestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false)});
    TRUKTestForm* f = Make(u"Main", Bounds(300, 200, 400, 300));
    f->Show();
    TRUKFormPlacement* p = f->Placement();
    p->MakeToolbar(TRUKToolbarZone(0, tpLeft));
    EXPECT_EQ(p->GetState(), afwsToolbar);
    EXPECT_EQ(f->BoundsRect(), TRect(0, 0, 400, 1040));
    EXPECT_EQ(p->GetNormalWindowPosition(), Bounds(300, 200, 400, 300));
    EXPECT_TRUE(f->ShouldBeStayOnTop());
    f->ConfigSave(&ini_, u"Main");
    EXPECT_EQ(ini_.ReadInteger(u"Main", u"WindowState", -1), 1);
    EXPECT_EQ(ini_.ReadRect(u"Main", u"ToolbarMode"), TRect(0, 0, 0, 400));
    p->Restore();
    EXPECT_EQ(f->BoundsRect(), Bounds(300, 200, 400, 300));

    // (monitor 1, bottom, fixed, 48 high): a dock window reserving its strip.
    ini_.WriteRect(u"Main", u"ToolbarMode", TRect(1, 3, 1, 48));
    f->ConfigLoad(&ini_, u"Main");
    EXPECT_EQ(p->GetState(), afwsToolbar);
    EXPECT_EQ(p->ToolBar()->Zone(), TRUKToolbarZone(1, tpBottom));
    EXPECT_TRUE(p->ToolBar()->Fixed());
    EXPECT_TRUE(p->ToolBar()->Registered());
    EXPECT_EQ(f->BoundsRect(), TRect(1920, 1024 - 48, 3200, 1024));
    win::HeadlessBackend::State s;
    ASSERT_TRUE(backend_->Get(f->Handle(), &s));
    EXPECT_EQ(s.role, win::WindowRole::Dock);
    EXPECT_EQ(FromRECT(s.strut), TRect(1920, 1024 - 48, 3200, 1024));
    // Leaving the toolbar lets the strip go.
    p->Restore();
    EXPECT_FALSE(p->ToolBar()->Registered());
    ASSERT_TRUE(backend_->Get(f->Handle(), &s));
    EXPECT_EQ(FromRECT(s.strut), TRect());
    EXPECT_EQ(f->BoundsRect(), Bounds(300, 200, 400, 300));
}

TEST_F(RukPlacementTest, PinnedFormsSitBesideTheirMaster) {
    TRUKTestForm* master = Make(u"Main", Bounds(500, 300, 400, 300));
    TRUKTestForm* f = Make(u"Side", Bounds(0, 0, 100, 100));
    f->Constraints()->SetMinWidth(120);
    f->Constraints()->SetMinHeight(80);
    f->SetMasterForm(master);
    TRUKFormPlacementPinnedToMaster* pin = f->Placement()->PinnedToMaster();
    pin->SetPortsExtend(TRect(0, 10, 0, 10));
    pin->SetPort(mLeft);
    pin->SetPinned(true);
    EXPECT_TRUE(f->Placement()->IsFormFixed());
    EXPECT_EQ(f->BoundsRect(), TRect(380, 310, 500, 590)) << "left, stretched along the master";
    pin->SetPortDefaultHorz(dhpRight);
    EXPECT_EQ(f->BoundsRect(), TRect(900, 310, 1020, 590));
    // The master moves: the pinned form follows.
    master->SetBounds(600, 200, 400, 300);
    EXPECT_EQ(f->BoundsRect(), TRect(1000, 210, 1120, 490));
    // Past the screen's right edge the left side is used.
    master->SetBounds(1920 - 400 - 50, 200, 400, 300);
    EXPECT_EQ(f->BoundsRect().Right, 1920 - 400 - 50);
    // A skin older than 350 does not stretch: the minimum height.
    rukFormsHooks().SkinVersion = 300;
    pin->SetPort(mBottom);
    EXPECT_EQ(f->BoundsRect().Size(), TSize(120, 80));
    EXPECT_EQ(f->Top(), 200 + 300 - 10);
    // A pinned form cannot be dragged.
    std::unique_ptr<TRUKFormCustomDragger> dragger;
    EXPECT_FALSE(f->StartFormDrag(5, 5, dragger));
    // The master shows and hides its pinned forms.
    f->SetVisible(true);
    EXPECT_FALSE(f->GetRealVisible());
    master->Show();
    EXPECT_TRUE(f->GetRealVisible());
    master->Hide();
    EXPECT_FALSE(f->GetRealVisible());
}

TEST(RukToolbarHelper, TheFloatArrowStandsBesideTheCursorInItsEdgeStrip) {
    auto headless = std::make_shared<win::HeadlessBackend>();
    const auto previous = win::SetWindowBackend(headless);
    headless->SetMonitors({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
    ScreenHelper()->EnumerateMonitors();
    struct Case {
        TPoint cursor;
        TRUKFormToolbarPosition position;
        TRect want;
    } cases[] = {
        {{0, 500}, tpLeft, TRect(0, 510, 4, 514)},    // below the cursor
        {{0, 1035}, tpLeft, TRect(0, 1021, 4, 1025)}, // no room below: above it
        {{1919, 200}, tpRight, TRect(1916, 210, 1920, 214)},
        {{900, 0}, tpTop, TRect(910, 0, 914, 4)},
        {{1915, 1039}, tpBottom, TRect(1901, 1036, 1905, 1040)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRUKToolbarHelper::CalculateFloatArrowBounds(c.cursor, TRUKToolbarZone(0, c.position),
                                                               TSize(4, 4)),
                  c.want)
            << c.cursor.X << "," << c.cursor.Y;
    win::SetWindowBackend(previous);
    ScreenHelper()->EnumerateMonitors();
}

TEST_F(RukPlacementTest, TheToolbarMenuOffersTheFormsEdgesPinMaximizeAndUndock) {
    TRUKTestForm* f = Make(u"Main", Bounds(300, 200, 400, 300));
    f->Show();
    TRUKFormToolBarPopup* menu = ToolBarPopupMenu();
    menu->Build(f);
    TMenuItem* root = menu->Items();
    ASSERT_EQ(root->Count(), 3);
    EXPECT_EQ(root->Items(0)->Caption(), u"Dock to") << "English without a language file";
    EXPECT_EQ(root->Items(1)->Caption(), u"Maximize");
    EXPECT_EQ(root->Items(2)->Caption(), u"Undock");
    EXPECT_TRUE(root->Items(2)->Checked()) << "floating";
    TMenuItem* dockTo = root->Items(0);
    ASSERT_EQ(dockTo->Count(), 6); // four edges, a separator, pin
    EXPECT_EQ(dockTo->Items(1)->Caption(), u"Right edge");
    EXPECT_FALSE(dockTo->Items(5)->Enabled()) << "pin only as a toolbar";

    dockTo->Items(1)->Click();
    EXPECT_EQ(f->Placement()->GetState(), afwsToolbar);
    EXPECT_EQ(f->Placement()->ToolBar()->Zone().Position, tpRight);
    menu->Build(f);
    dockTo = menu->Items()->Items(0);
    EXPECT_TRUE(dockTo->Items(1)->Checked());
    EXPECT_TRUE(dockTo->Items(5)->Enabled());
    dockTo->Items(5)->Click();
    EXPECT_TRUE(f->Placement()->ToolBar()->Fixed()) << "pinned: a dock window with a strut";
    menu->Build(f);
    menu->Items()->Items(2)->Click();
    EXPECT_EQ(f->Placement()->GetState(), afwsNormal) << "undocked";
    EXPECT_EQ(f->BoundsRect(), Bounds(300, 200, 400, 300));

    // Only top and bottom for a form of fixed height; nothing at all for a fixed form.
    f->Constraints()->SetMaxHeight(300);
    menu->Build(f);
    ASSERT_EQ(menu->Items()->Count(), 2);
    EXPECT_EQ(menu->Items()->Items(0)->Count(), 4);
    EXPECT_EQ(menu->Items()->Items(0)->Items(0)->Caption(), u"Top edge");
    TRUKTestForm* master = Make(u"Master", Bounds(0, 0, 100, 100));
    f->SetMasterForm(master);
    f->Placement()->PinnedToMaster()->SetPinned(true);
    menu->Build(f);
    EXPECT_EQ(menu->Items()->Count(), 0);
    EXPECT_FALSE(f->CanShowDockFormToolBarPopup(TPoint(10, 10)));
    f->Placement()->PinnedToMaster()->SetPinned(false);
    EXPECT_TRUE(f->CanShowDockFormToolBarPopup(TPoint(10, 10)));
}

} // namespace rukplacementtest
