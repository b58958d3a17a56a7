// Skin forms headless: wanted against real visibility, masters, fading on the fake clock, the
// layer on the screen (layered and masked), the sizing hit test and sizing, magnets and a drag.

#include "shared/skins/forms/RUK.Scene.FormsUtils.h"

#include "shared/skins/forms/tests/FormsTestSupport.h"

#include <cmath>

namespace rukformstest {

TEST_F(RukFormsTest, RealVisibilityFollowsWantedMasterAndLoading) {
    TRUKTestForm* master = Make(u"Main", Bounds(100, 100, 300, 200));
    TRUKTestForm* child = Make(u"Child", Bounds(400, 100, 100, 200));
    child->SetMasterForm(master);
    ASSERT_EQ(child->MasterForm(), master);
    EXPECT_EQ(master->ChildForms()->IndexOf(child), 0);

    struct Case {
        bool masterWanted, childWanted, loading, masterReal, childReal;
    } cases[] = {
        {false, false, false, false, false}, {true, false, false, true, false},
        {false, true, false, false, false},  {true, true, false, true, true},
        {true, true, true, true, true},      {false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.masterWanted << c.childWanted << c.loading);
        master->SetVisible(c.masterWanted);
        child->SetVisible(c.childWanted);
        if (c.loading) child->Perform(WM_RUKNOTIFY, rukNotifyLoadingBegin, 0);
        child->UpdateVisibilityState();
        Pump();
        EXPECT_EQ(master->GetRealVisible(), c.masterReal);
        EXPECT_EQ(child->GetRealVisible(), c.childReal);
        EXPECT_EQ(NativeVisible(child), c.childReal);
        if (c.loading) child->Perform(WM_RUKNOTIFY, rukNotifyLoadingEnd, 0);
    }
    // A form without a master hides while its skin loads, and comes back after.
    master->SetVisible(true);
    master->Perform(WM_RUKNOTIFY, rukNotifyLoadingBegin, 0);
    EXPECT_FALSE(master->GetRealVisible());
    EXPECT_FALSE(child->GetRealVisible());
    master->Perform(WM_RUKNOTIFY, rukNotifyLoadingEnd, 0);
    EXPECT_TRUE(master->GetRealVisible());
    EXPECT_TRUE(child->GetRealVisible());
}

// A menu's own loop dispatches the release to the window procedure, which frees the form there.
TEST_F(RukFormsTest, AFormReleasedInsideItsWindowProcedureIsNotReadAfterwards) {
    TRUKTestForm* form = Make(u"Released", Bounds(100, 100, 300, 200));
    const HWND window = form->Handle();
    forms_.back().release();
    SendMessageW(window, CM_RELEASE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(RukFormsTest, AShowRequestFromOutsideCannotShowAnUnwantedForm) {
    TRUKTestForm* f = Make(u"Main", Bounds(100, 100, 300, 200));
    ShowWindow(f->Handle(), SW_SHOW);
    Pump();
    EXPECT_FALSE(IsWindowVisible(f->Handle()));
    EXPECT_FALSE(NativeVisible(f));
    f->Show();
    Pump();
    EXPECT_TRUE(NativeVisible(f));
}

TEST_F(RukFormsTest, MastersMakeNoCyclesAndFreedMastersAreDropped) {
    TRUKTestForm* a = Make(u"A", Bounds(0, 0, 100, 100));
    TRUKTestForm* b = Make(u"B", Bounds(0, 0, 100, 100));
    TRUKTestForm* c = Make(u"C", Bounds(0, 0, 100, 100));
    b->SetMasterForm(a);
    c->SetMasterForm(b);
    a->SetMasterForm(c); // a -> c -> b -> a
    EXPECT_EQ(a->MasterForm(), nullptr);
    a->SetMasterForm(a);
    EXPECT_EQ(a->MasterForm(), nullptr);
    // The child takes the master's opacity.
    a->SetAlphaBlendValue(100);
    EXPECT_EQ(b->AlphaBlendValue(), 100);
    EXPECT_EQ(c->AlphaBlendValue(), 100);
    // A wheel over c that c does not take goes to its master.
    b->takesWheel = true;
    c->SetBounds(300, 300, 100, 100);
    c->Show();
    b->Show();
    a->Show();
    Pump();
    backend_->InjectMouseMove({350, 350});
    backend_->InjectWheel(120);
    Pump();
    EXPECT_EQ(b->wheels, 1);
    forms_.erase(forms_.begin() + 1); // b goes
    EXPECT_EQ(c->MasterForm(), nullptr);
    EXPECT_EQ(a->ChildForms()->Count(), 0);
    EXPECT_EQ(rukForms().Find(u"c"), c);
    EXPECT_EQ(rukForms().Find(u"B"), nullptr);
}

TEST_F(RukFormsTest, FadeTakesTenTicksToItsTarget) {
    TRUKTestForm* f = Make(u"Main", Bounds(100, 100, 300, 200));
    f->Show();
    rukFormsHooks().AlphaBlendPercent = 0;
    f->Animation()->Update();
    ASSERT_TRUE(f->Animation()->Fading());
    // Ten ticks from 255 down to 15 + MulDiv(240, 0, 100): never fully transparent.
    for (int i = 1; i <= 9; ++i) {
        Advance(10);
        EXPECT_NEAR(f->AlphaBlendValue(), (1 - i / 10.0) * 255 + i / 10.0 * 15, 1.5) << "tick " << i;
    }
    Advance(10);
    EXPECT_EQ(f->AlphaBlendValue(), 15);
    Advance(10);
    EXPECT_EQ(f->AlphaBlendValue(), 15);
    EXPECT_FALSE(f->Animation()->Fading());
    win::HeadlessBackend::State s;
    ASSERT_TRUE(backend_->Get(f->Handle(), &s));
    EXPECT_EQ(s.layered.alpha, 15) << "the layer goes on the screen at the form's opacity";

    // The application is active and the option says to stay opaque then: back to 255.
    rukFormsHooks().AlphaBlendOptions = {aboAnimation, aboDisableIfActive};
    f->Animation()->ActivateApp(true);
    for (int i = 0; i < 10; ++i)
        Advance(10);
    EXPECT_EQ(f->AlphaBlendValue(), 255);
    // Without the animation option the target is set at once; 50 % is 15 + 120.
    rukFormsHooks().AlphaBlendOptions = {};
    rukFormsHooks().AlphaBlendPercent = 50;
    f->Animation()->Update();
    EXPECT_EQ(f->AlphaBlendValue(), 135);
    f->Animation()->SetEnabled(false);
    EXPECT_EQ(f->AlphaBlendValue(), 255);
}

TEST_F(RukFormsTest, APointerOverTheFormOrItsChildFormsHoldsTheFadeOff) {
    TRUKTestForm* f = Make(u"Main", Bounds(100, 100, 300, 200));
    TRUKTestForm* child = Make(u"Child", Bounds(100, 300, 300, 100));
    child->SetMasterForm(f);
    rukFormsHooks().AlphaBlendOptions = {aboDisableIfHover};
    rukFormsHooks().AlphaBlendPercent = 0;
    f->Show();
    child->Show();
    f->Animation()->Update();
    Pump();
    ASSERT_EQ(f->AlphaBlendValue(), 15);
    backend_->InjectMouseMove({200, 150});
    Pump();
    EXPECT_TRUE(f->Animation()->Hovered());
    EXPECT_EQ(f->AlphaBlendValue(), 255) << "opaque while hovered";
    // Over the child form the master's fade stays off; the child follows its master.
    backend_->InjectMouseMove({200, 350});
    Advance(60);
    Advance(60);
    EXPECT_TRUE(f->Animation()->Hovered());
    EXPECT_EQ(child->AlphaBlendValue(), 255);
    // Away from both: the tracker notices within its 50 ms round.
    backend_->InjectMouseMove({900, 900});
    Advance(60);
    Advance(60);
    EXPECT_FALSE(f->Animation()->Hovered());
    EXPECT_EQ(f->AlphaBlendValue(), 15);
    EXPECT_EQ(child->AlphaBlendValue(), 15);
}

TEST_F(RukFormsTest, TheLayerShowsLayeredOrCutByItsMask) {
    win::DesktopSettings settings = backend_->Settings();
    settings.compositor = true;
    backend_->SetSettings(settings);
    TRUKTestForm* f = Make(u"Main", Bounds(200, 150, 120, 80));
    f->Show();
    Pump();
    win::HeadlessBackend::State s;
    ASSERT_TRUE(backend_->Get(f->Handle(), &s));
    ASSERT_EQ(s.layered.width, 120);
    ASSERT_EQ(s.layered.pixels.size(), 120u * 80u);
    EXPECT_EQ(s.layered.pixels[0] >> 24, 0u) << "the corner is transparent";
    EXPECT_EQ(s.layered.pixels[40 * 120 + 60], 0xFF2080C0u);
    RECT area{190, 140, 330, 240};
    auto screen = backend_->ComposeScreen(area);
    EXPECT_EQ(screen[(150 - 140) * 140 + (200 - 190)] & 0xFFFFFF, 0xFFFFFFu) << "the desktop at the corner";
    EXPECT_EQ(screen[(190 - 140) * 140 + (260 - 190)] & 0xFFFFFF, 0x2080C0u);

    // Layered drawing off: an ordinary window cut to the opaque pixels.
    layered_ = false;
    f->Perform(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0);
    Pump();
    EXPECT_EQ(GetWindowLongPtrW(f->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    TVUXRegion shape(f->Handle());
    EXPECT_EQ(shape.GetBounds(), TRect(0, 0, 120, 80));
    EXPECT_FALSE(PtInRegion(shape.Handle(), 2, 2));
    EXPECT_TRUE(PtInRegion(shape.Handle(), 60, 2));
    EXPECT_TRUE(PtInRegion(shape.Handle(), 2, 40));
}

TEST_F(RukFormsTest, SizingHitTestByEdge) {
    TRUKTestForm* f = Make(u"Main", Bounds(100, 100, 200, 100));
    f->SetMagnetRectOffsets(TRect(10, 10, 10, 10)); // body 10..190 x 10..90, deflated 15..185 x 15..85
    // Five pixels each edge; a corner takes 16 pixels along each edge (a rounded corner's
    // pixels let the clicks through, and only the edges resized).
    struct Case {
        int x, y;
        TRUKSizingHitTest want;
    } cases[] = {
        {5, 50, stNone},          {12, 50, stLeft},         {100, 50, stNone},     {184, 50, stNone},
        {185, 50, stRight},       {100, 85, stBottom},      {100, 14, stTop},      {100, 15, stNone},
        {12, 12, stTopLeft},      {187, 88, stBottomRight}, {187, 12, stTopRight}, {12, 88, stBottomLeft},
        {175, 88, stBottomRight}, {187, 75, stBottomRight}, {173, 88, stBottom},   {187, 73, stRight},
        {25, 12, stTopLeft},      {12, 26, stLeft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f->GetSizeHitTest(c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(f->GetCursor(TPoint(186, 50)), crSizeWE);
    EXPECT_EQ(f->GetCursor(TPoint(12, 88)), crSizeNESW);

    f->SetSizeType({fstWidth});
    EXPECT_EQ(f->GetSizeHitTest(100, 88), stNone);
    EXPECT_EQ(f->GetSizeHitTest(12, 88), stLeft);
    // A toolbar at the left edge sizes only by its right edge.
    f->SetSizeType({fstWidth, fstHeight});
    f->Placement()->MakeToolbar(TRUKToolbarZone(0, tpLeft));
    ASSERT_EQ(f->Placement()->GetState(), afwsToolbar);
    const TRect b = f->GetMagnetClientRect();
    EXPECT_EQ(f->GetSizeHitTest(b.Left + 2, b.Top + 200), stNone);
    EXPECT_EQ(f->GetSizeHitTest(b.Right - 2, b.Top + 200), stRight);
    EXPECT_EQ(f->GetSizeHitTest(b.Right - 2, b.Bottom - 2), stRight);
}

TEST_F(RukFormsTest, SizingKeepsConstraintsAndSnapsToTheScreenEdge) {
    TRUKTestForm* f = Make(u"Main", Bounds(100, 100, 300, 200));
    f->Constraints()->SetMinWidth(250);
    f->Show();
    SetCursorPos(399, 200);
    SizeHelper()->SizingBegin(f, stRight);
    SetCursorPos(250, 200);
    SizeHelper()->Sizing();
    EXPECT_EQ(SizeHelper()->NewBounds(), Bounds(100, 100, 250, 200)) << "stops at the minimum width";
    // The new bounds show as an opaque ring while the form keeps its size.
    TRUKDragImage* outline = SizeHelper()->Outline();
    ASSERT_TRUE(outline);
    EXPECT_FALSE(outline->Translucent());
    EXPECT_TRUE(NativeVisible(outline));
    EXPECT_EQ(outline->BoundsRect(), Bounds(100, 100, 250, 200));
    EXPECT_EQ(f->Width(), 300);
    HRGN ring = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(outline->Handle(), ring), ERROR);
    EXPECT_TRUE(PtInRegion(ring, 2, 100)) << "the border";
    EXPECT_FALSE(PtInRegion(ring, 100, 100)) << "a hole inside";
    DeleteObject(ring);
    // 1920 - 6: the right edge jumps to the screen edge; 7 short it does not.
    SetCursorPos(1913 - 1, 200);
    SizeHelper()->Sizing();
    EXPECT_EQ(SizeHelper()->NewBounds().Right, 1913);
    SetCursorPos(1914, 200);
    SizeHelper()->Sizing();
    EXPECT_EQ(SizeHelper()->NewBounds().Right, 1920);
    SizeHelper()->SizingFinish(f);
    EXPECT_EQ(f->BoundsRect(), TRect(100, 100, 1920, 300));
    EXPECT_EQ(SizeHelper()->Form(), nullptr);
    EXPECT_EQ(SizeHelper()->Outline(), nullptr) << "gone with the sizing";
}

// The size a form was given by sizing is the one its placement keeps: a form at its minimum
// size, made bigger, stays so when a display change (a restore from minimized) re-applies its
// anchors (it went back to the minimum).
TEST_F(RukFormsTest, ASizedFormKeepsItsNewSizeThroughADisplayChange) {
    TRUKTestForm* f = Make(u"Main", Bounds(100, 100, 300, 200));
    f->Constraints()->SetMinWidth(300);
    f->Constraints()->SetMinHeight(200);
    f->Show();
    f->Placement()->UpdateAnchors();
    SetCursorPos(399, 299);
    SizeHelper()->SizingBegin(f, stBottomRight);
    SetCursorPos(499, 399);
    SizeHelper()->Sizing();
    SizeHelper()->SizingFinish(f);
    ASSERT_EQ(f->BoundsRect(), Bounds(100, 100, 400, 300));
    f->Placement()->DisplayChanged();
    EXPECT_EQ(f->BoundsRect(), Bounds(100, 100, 400, 300));
}

TEST(RukMagnet, SnapsWithinSixPixels) {
    const TRect t(100, 100, 300, 200);
    struct Case {
        TRect r;
        TRUKFormMagnetType type;
        TRect want;
    } cases[] = {
        {TRect(105, 206, 205, 256), mtBottom, TRect(100, 200, 200, 250)}, // 6 below, lefts 5 apart
        {TRect(105, 207, 205, 257), mtNone, TRect(105, 207, 205, 257)},   // 7 below
        {TRect(150, 44, 250, 94), mtTop, TRect(150, 50, 250, 100)},       // above, no edge near
        {TRect(306, 100, 356, 150), mtRight, TRect(300, 100, 350, 150)},
        {TRect(44, 152, 94, 198), mtLeft, TRect(50, 154, 100, 200)},    // bottoms 2 apart
        {TRect(400, 100, 450, 150), mtNone, TRect(400, 100, 450, 150)}, // beside, far
        {TRect(150, 300, 200, 350), mtNone, TRect(150, 300, 200, 350)}, // below, far
    };
    for (const Case& c : cases) {
        TRect r = c.r;
        EXPECT_EQ(TRUKMagnet::MagnetToRect(r, t), c.type) << c.r.Left << "," << c.r.Top;
        EXPECT_EQ(r, c.want) << c.r.Left << "," << c.r.Top;
    }
    TPoint p(1920 - 100 - 4, 500);
    TRUKMagnet::MagnetToEdges(p, 100, 50, TRect(0, 0, 1920, 1040));
    EXPECT_EQ(p, TPoint(1820, 500));
    p = TPoint(3, 1040 - 50 + 6);
    TRUKMagnet::MagnetToEdges(p, 100, 50, TRect(0, 0, 1920, 1040));
    EXPECT_EQ(p, TPoint(0, 990));
}

TEST_F(RukFormsTest, DraggingMovesTheFormAndSnapsItToAnother) {
    TRUKTestForm* a = Make(u"A", Bounds(500, 300, 200, 100));
    TRUKTestForm* b = Make(u"B", Bounds(900, 300, 200, 100));
    a->Show();
    b->Show();
    Pump();
    backend_->InjectMouseMove({950, 350});
    Pump();
    backend_->InjectButton(win::MouseButton::Left, true);
    Pump();
    ASSERT_NE(b->Dragger(), nullptr);
    // 2 pixels: under the drag threshold, nothing moves.
    backend_->InjectMouseMove({948, 350});
    Pump();
    EXPECT_EQ(b->Left(), 900);
    // Towards a: b's left comes 4 pixels from a's right and snaps there, tops aligned.
    backend_->InjectMouseMove({850, 353});
    Pump();
    backend_->InjectMouseMove({754, 353});
    Pump();
    EXPECT_EQ(b->BoundsRect(), Bounds(700, 300, 200, 100));
    backend_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(b->Dragger(), nullptr);
    EXPECT_EQ(b->Placement()->GetState(), afwsNormal);
    EXPECT_EQ(b->BoundsRect(), Bounds(700, 300, 200, 100));
    EXPECT_EQ(a->BoundsRect(), Bounds(500, 300, 200, 100));
}

// The application minimizes all its forms together; switching back to the main form brings
// them all back (without a window manager nothing else would: the playlist stayed hidden).
TEST_F(RukFormsTest, SwitchingToTheMinimizedMainFormRestoresTheOtherForms) {
    TRUKTestForm* main = Make(u"Main", Bounds(500, 300, 200, 100));
    TRUKTestForm* other = Make(u"Other", Bounds(500, 400, 200, 100));
    for (TRUKTestForm* f : {main, other})
        f->Show();
    Application->SetMainForm(main);
    Pump();
    Application->Minimize();
    Pump();
    ASSERT_TRUE(IsIconic(main->Handle()));
    ASSERT_TRUE(IsIconic(other->Handle()));
    main->SwitchToForm();
    Pump();
    EXPECT_FALSE(IsIconic(main->Handle()));
    EXPECT_FALSE(IsIconic(other->Handle()));
    EXPECT_TRUE(IsWindowVisible(other->Handle()));
    Application->SetMainForm(nullptr);
}

// A form moved without a drag of its own (glued to the form dragged) and then minimized keeps
// the place it was moved to as its normal place: saved and restored there (it went back to the
// place it had before the move).
TEST_F(RukFormsTest, AMinimizedFormsNormalPlaceIsWhereItWasMovedTo) {
    TRUKTestForm* f = Make(u"Main", Bounds(500, 300, 200, 100));
    f->Show();
    Application->SetMainForm(f);
    Pump();
    f->SetBounds(300, 200, 200, 100);
    Application->Minimize();
    Pump();
    ASSERT_EQ(f->Placement()->GetState(), afwsMinimized);
    EXPECT_EQ(f->Placement()->GetNormalWindowPosition(), Bounds(300, 200, 200, 100));
    Application->SetMainForm(nullptr);
}

TEST_F(RukFormsTest, DraggingTheMainFormMovesTheFormsGluedToIt) {
    TRUKTestForm* main = Make(u"Main", Bounds(500, 300, 200, 100));
    TRUKTestForm* right = Make(u"Right", Bounds(700, 310, 150, 100));  // touches main
    TRUKTestForm* below = Make(u"Below", Bounds(705, 410, 150, 80));   // touches right
    TRUKTestForm* apart = Make(u"Apart", Bounds(1200, 700, 100, 100)); // touches none
    for (TRUKTestForm* f : {main, right, below, apart})
        f->Show();
    Application->SetMainForm(main);
    Pump();
    backend_->InjectMouseMove({550, 350});
    Pump();
    backend_->InjectButton(win::MouseButton::Left, true);
    Pump();
    backend_->InjectMouseMove({600, 300});
    Pump();
    auto* dragger = dynamic_cast<TRUKFormDragger*>(main->Dragger());
    ASSERT_NE(dragger, nullptr);
    EXPECT_EQ(dragger->GluedForms()->Count(), 2);
    backend_->InjectMouseMove({620, 280});
    Pump();
    backend_->InjectButton(win::MouseButton::Left, false);
    Pump();
    Application->SetMainForm(nullptr);
    EXPECT_EQ(main->BoundsRect(), Bounds(570, 230, 200, 100));
    EXPECT_EQ(right->BoundsRect(), Bounds(770, 240, 150, 100));
    EXPECT_EQ(below->BoundsRect(), Bounds(775, 340, 150, 80));
    EXPECT_EQ(apart->BoundsRect(), Bounds(1200, 700, 100, 100));
}

TEST_F(RukFormsTest, ADockedFormDraggedOutFloatsWhereItIsLetGo) {
    TRUKTestForm* host = Make(u"Host", Bounds(100, 100, 400, 300));
    TRUKTestForm* docked = Make(u"Docked", Bounds(10, 20, 100, 80));
    docked->SetParent(host);
    docked->SetVisible(true);
    host->Show();
    Pump();
    ASSERT_TRUE(docked->GetIsDocked());
    ASSERT_TRUE(docked->GetRealVisible());
    backend_->InjectMouseMove({150, 160}); // (40, 40) in the docked form
    Pump();
    backend_->InjectButton(win::MouseButton::Left, true);
    Pump();
    ASSERT_NE(dynamic_cast<TRUKFormDraggerDocked*>(docked->Dragger()), nullptr);
    backend_->InjectMouseMove({400, 400});
    Pump();
    backend_->InjectMouseMove({640, 540});
    Pump();
    EXPECT_EQ(docked->Parent(), host) << "docked until let go";
    backend_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(docked->Parent(), nullptr);
    EXPECT_EQ(docked->BoundsRect(), Bounds(600, 500, 100, 80));
    EXPECT_TRUE(docked->GetRealVisible());
}

TEST_F(RukFormsTest, AToolbarScrollsInAndOutOnTheClock) {
    TRUKTestForm* f = Make(u"Main", Bounds(300, 300, 200, 400));
    f->Show();
    f->Placement()->MakeToolbar(TRUKToolbarZone(0, tpLeft));
    ASSERT_EQ(f->Placement()->GetState(), afwsToolbar);
    rukFormsHooks().ScrollAnimationTime = 300;
    std::vector<Integer> offsets;
    rukFormsHooks().ScrollAnimationFrame = [&] {
        offsets.push_back(f->ContentOffset().X);
        clock_.Advance(60);
    };
    // A left toolbar scrolls right to hide (sign -1): from 0 to minus its width.
    f->Hide();
    EXPECT_FALSE(f->GetRealVisible());
    std::vector<Integer> want;
    for (int i = 0; i <= 5; ++i) {
        const double x = i * 60 / 300.0, p = 100 * (1 - (x - 1) * (x - 1));
        want.push_back(Integer(p / 100 * -200));
    }
    EXPECT_EQ(offsets, want);
    EXPECT_EQ(f->ContentOffset(), TPoint(0, 0));
    // Showing goes from minus the width back to 0.
    offsets.clear();
    f->Show();
    EXPECT_TRUE(f->GetRealVisible());
    ASSERT_EQ(offsets.size(), 6u);
    EXPECT_EQ(offsets.front(), -200);
    EXPECT_EQ(offsets.back(), 0);
}

} // namespace rukformstest
