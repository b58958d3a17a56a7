// Sliders and the scroll-to-slider adapter on the fake clock: drag, magnet, Escape, wheel hint,
// tracking geometry, masked hit tests, drawn states and the slider provider's percentage.

#include "shared/skins/scene/RUK.Scene.Controls.Sliders.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/win/WindowBackend.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"

#include <string>
#include <vector>

namespace {

using controlstest::MakeFrames;
using controlstest::SceneFixture;

// Tests sliders by calling their mouse methods directly and reading the result from fake services,
// from the geometry functions or from painted pixels. A control finds its service through a
// binding link to a provider pin: "Slider" leads to a service that logs what it is told, "Scroll"
// to a scroll service that an adapter presents as a slider. The fakes store values as they come
// and do not notify, so clamping, snapping and rounding seen in a test are the work of the slider
// or the adapter. Time passes when a test calls Advance. The last test instead builds its controls
// from a skin file.
struct SlidersMove {
    TVUXSliderMovingState State;
    float Value;
};

// A slider service with a log of the moving reports.
class SlidersService : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionSlider {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionSlider)
public:
    explicit SlidersService(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    bool GetImmediatePositionChanging() override { return Immediate; }
    float GetProgress() override { return Progress; }
    bool GetProgressDefault(float& value) override {
        // The value is filled in even when there is no default; the result tells whether it
        // counts.
        value = Default;
        return HasDefault;
    }
    float GetProgressSmallChange() override { return Step; }
    void Moving(TVUXSliderMovingState state, const TRect&, float value) override {
        // The rectangle is dropped; the tests compare the states and the values.
        Moves.push_back({state, value});
    }
    void SetProgress(float value) override {
        // Stored unclamped, so a slider that passed on 102 would show up as 102.
        Progress = value;
        ++Sets;
    }
    // Leaves out the values, so a test can compare the whole order of reports at once.
    std::vector<TVUXSliderMovingState> States() const {
        std::vector<TVUXSliderMovingState> r;
        for (const SlidersMove& m : Moves)
            r.push_back(m.State);
        return r;
    }

    // False defers SetProgress to the release; true sends it while the thumb moves.
    bool Immediate = false;
    float Progress = 0;
    bool HasDefault = false;
    float Default = 0;
    float Step = 3;
    // Counts calls, which tells an unchanged value from one that was set again to the same number.
    int Sets = 0;
    std::vector<SlidersMove> Moves;
};

class SlidersScroll : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionScroll {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionScroll)
public:
    explicit SlidersScroll(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& step,
                       Integer& position) override {
        // The fields are read at each call, so a test can change the range between two steps
        // without a notification.
        maximum = Max, minimum = Min, pageSize = Page, step = Step, position = Position;
    }
    void ScrollInfoSet(Integer& position) override { Position = position; }
    Integer Max = 100, Min = 0, Page = 0, Step = 1, Position = 0;
};

class SlidersProvider : public TRUKCustomProvider {
public:
    SlidersProvider() : TRUKCustomProvider(nullptr) {
        slider = new SlidersService(this);
        scroll = new SlidersScroll(this);
        // Both services sit on one provider; the pin name in LinkAdd decides which of them a
        // slider gets.
        Binding()->RegisterService(u"Slider", slider);
        Binding()->RegisterService(u"Scroll", scroll);
    }
    SlidersService* slider;
    SlidersScroll* scroll;
};

class SlidersTest : public SceneFixture {
protected:
    // 100 x 10 track (frames: track, progress, hot track, hot progress), 10 x 10 thumb.
    TRUKSliderHorizontal* MakeHorizontal() {
        auto* s = Place(new TRUKSliderHorizontal(nullptr), 0, 0);
        MakeFrames(*s->Skin(), 100, 10, {0x000010, 0x000020, 0x000030, 0x000040});
        // Thumb frames in order: normal, hot, pressed, and the one for a hot track with the
        // pointer off the thumb.
        MakeFrames(*s->SkinThumb(), 10, 10, {0x100000, 0x200000, 0x300000, 0x400000});
        s->Bindings()->LinkAdd(&provider, u"Slider", u"Action");
        return s;
    }
    SlidersService& svc() { return *provider.slider; }
    SlidersProvider provider;
};

TEST_F(SlidersTest, TrackingGeometryClampsTheThumbHalvesAndFlipsVertical) {
    auto* h = MakeHorizontal();
    ASSERT_EQ(h->BoundsRect(), TRect(0, 0, 100, 10));
    // The thumb is 10 wide, so its centre travels from 5 to 95 and the value is (x - 5) / 90 *
    // 100. Positions in the outer halves, or outside the track, are clamped to 0 or 100.
    struct Case {
        Integer X;
        float Expected;
    } cases[] = {{-20, 0}, {0, 0}, {5, 0}, {50, 50}, {95, 100}, {100, 100}, {300, 100}};
    for (const Case& c : cases) {
        float v = -1;
        EXPECT_TRUE(h->CalcPosition(c.X, 0, v));
        EXPECT_FLOAT_EQ(v, c.Expected) << c.X;
    }
    // The way back from value to pixel gives the thumb's centre, hence 5 and 95 and not 0 and 100.
    EXPECT_EQ(h->CalcThumbPosition(0), 5);
    EXPECT_EQ(h->CalcThumbPosition(100), 95);
    EXPECT_EQ(h->CalcThumbRect(50), TRect(45, 0, 55, 10));
    EXPECT_EQ(h->CalcProgressRect(47), TRect(0, 0, 47, 10));
    h->SetSegmentation(10);
    EXPECT_EQ(h->CalcProgressRect(47), TRect(0, 0, 40, 10)) << "rounded down to a segment";
    // A thumb as long as the track has 10 - 10 = 0 pixels of travel, and the result is 0 rather
    // than a division by zero.
    EXPECT_FLOAT_EQ(TRUKCustomTrackingSlider::DoCalcPosition(3, 10, 10), 0) << "no room to move";

    auto* v = Place(new TRUKSliderVertical(nullptr), 150, 0);
    MakeFrames(*v->Skin(), 10, 100, {0x000010, 0x000020});
    MakeFrames(*v->SkinThumb(), 10, 10, {0x100000});
    float value = -1;
    // The y axis grows downwards while the value grows upwards, so y = 95 is 0 and y = 5 is 100.
    v->CalcPosition(0, 95, value);
    EXPECT_FLOAT_EQ(value, 0) << "bottom is 0";
    v->CalcPosition(0, 5, value);
    EXPECT_FLOAT_EQ(value, 100);
    EXPECT_EQ(v->CalcThumbPosition(100), 5);
    v->SetSegmentation(10);
    EXPECT_EQ(v->CalcProgressRect(47), TRect(0, 40, 10, 100)) << "a whole segment filled";
    // The limit applies across the track: the width of a vertical slider, the height of a
    // horizontal one.
    EXPECT_EQ(v->GetConstraints().MaxWidth, 10);
    EXPECT_EQ(h->GetConstraints().MaxHeight, 10);
}

TEST_F(SlidersTest, DragWithCaptureSnapsToTheDefaultAndAppliesOnRelease) {
    auto* s = MakeHorizontal();
    svc().HasDefault = true;
    svc().Default = 50;
    svc().Progress = 10;
    // The mouse methods are called directly, with no scene controller in between to take the
    // capture, so the test sets it.
    RUKController()->SetMouseCapture(s);
    // The press at 30 stands for (30 - 5) / 90 = 27.8 %, yet the service keeps its 10.
    s->MouseDown(mbLeft, {ssLeft}, 30, 5);
    EXPECT_TRUE(s->Moving());
    EXPECT_FLOAT_EQ(svc().Progress, 10) << "applied only on release";
    // x = 52.7 would be 53 %: within 5 of the default it snaps.
    s->MouseMove({ssLeft}, 53, 5);
    EXPECT_FLOAT_EQ(s->MovingPosition(), 50);
    s->MouseMove({ssLeft}, 70, 5);
    // 65 / 90 = 72.22 %, more than 5 away from the default, so the magnet lets go.
    EXPECT_NEAR(s->MovingPosition(), 72.22f, 0.01f);
    // 47 / 90 = 52.2 % snaps again; the release then hands over the snapped 50 and not the raw
    // value.
    s->MouseMove({ssLeft}, 52, 5);
    s->MouseUp(mbLeft, {}, 52, 5);
    EXPECT_FALSE(s->Moving());
    EXPECT_FLOAT_EQ(svc().Progress, 50);
    // At least a start, one move and a stop.
    ASSERT_GE(svc().Moves.size(), 3u);
    EXPECT_EQ(svc().Moves.front().State, smaStart);
    EXPECT_EQ(svc().Moves.back().State, smaStop);
    EXPECT_FLOAT_EQ(svc().Moves.back().Value, 50);

    // Immediate services follow the thumb while it moves.
    svc().Immediate = true;
    svc().HasDefault = false;
    s->MouseDown(mbLeft, {ssLeft}, 95, 5);
    // Already the press sets the value; no move or release is needed.
    EXPECT_FLOAT_EQ(svc().Progress, 100);
    s->MouseMove({ssLeft}, 5, 5);
    EXPECT_FLOAT_EQ(svc().Progress, 0);
    s->MouseUp(mbLeft, {}, 5, 5);

    // A right click resets to the default.
    svc().HasDefault = true;
    // The release of the right button alone does it, with no press before.
    s->MouseUp(mbRight, {}, 5, 5);
    EXPECT_FLOAT_EQ(svc().Progress, 50);
}

TEST_F(SlidersTest, EscapeDuringADragLeavesTheValue_DisablingStopsTheDrag) {
    auto* s = MakeHorizontal();
    svc().Progress = 20;
    // Without the cancel, the release would set a value above 80 and not leave the 20.
    s->MouseDown(mbLeft, {ssLeft}, 80, 5);
    s->MouseMove({ssLeft}, 90, 5);
    auto backend = win::GetHeadlessBackend();
    ASSERT_TRUE(backend);
    // The key stays down while the clock runs, so that the periodic check can find it pressed. It
    // is let go afterwards so as not to disturb the second drag.
    backend->InjectKey(VK_ESCAPE, true);
    Advance(100);
    backend->InjectKey(VK_ESCAPE, false);
    EXPECT_FALSE(s->Moving()) << "the cancel check saw Escape";
    // The release that follows a cancelled drag must not apply anything, which the count of 0
    // confirms.
    s->MouseUp(mbLeft, {}, 90, 5);
    EXPECT_FLOAT_EQ(svc().Progress, 20);
    EXPECT_EQ(svc().Sets, 0);

    s->MouseDown(mbLeft, {ssLeft}, 80, 5);
    // Drops the reports of both presses, so what remains comes from the disabling alone.
    svc().Moves.clear();
    s->SetEnabled(false);
    EXPECT_FALSE(s->Moving());
    EXPECT_EQ(svc().States(), (std::vector<TVUXSliderMovingState>{smaStop}));
}

TEST_F(SlidersTest, WheelStepsWithoutMagnetAndItsHintEndsTenTicksAfterTheLastStep) {
    auto* s = MakeHorizontal();
    svc().HasDefault = true;
    svc().Default = 50;
    // 48 + 3 = 51 lies within 5 of the default 50, where a drag would snap; the wheel must not, or
    // small steps could not get away from the default.
    svc().Progress = 48;
    EXPECT_TRUE(s->MouseWheel({}, 120, 0, 0));
    EXPECT_FLOAT_EQ(svc().Progress, 51) << "no magnet for the wheel";
    EXPECT_TRUE(s->HintAtWheelShown());
    // The slider stays registered with the animation manager for as long as the hint counts down.
    EXPECT_TRUE(RUKAnimationManager()->Contains(s));
    EXPECT_EQ(svc().States(), (std::vector<TVUXSliderMovingState>{smaStart, smaMoving}));
    Advance(300);
    // The second step comes 300 ms after the first, while the hint is still up, so it reports
    // another move but no new start.
    EXPECT_TRUE(s->MouseWheel({}, -120, 0, 0));
    EXPECT_FLOAT_EQ(svc().Progress, 48);
    // This is 750 ms after the first step but 450 after the second. The next 100 ms bring it to
    // 550, past the end of the hint.
    Advance(450);
    EXPECT_TRUE(s->HintAtWheelShown()) << "the countdown started again";
    Advance(100);
    EXPECT_FALSE(s->HintAtWheelShown());
    EXPECT_FALSE(RUKAnimationManager()->Contains(s));
    EXPECT_EQ(svc().States(), (std::vector<TVUXSliderMovingState>{smaStart, smaMoving, smaMoving, smaStop}));

    svc().Progress = 99;
    // 99 + 3 = 102 is cut to 100 before it reaches the service.
    s->MouseWheel({}, 120, 0, 0);
    EXPECT_FLOAT_EQ(svc().Progress, 100) << "clamped";
    s->MouseLeave();
    EXPECT_FALSE(s->HintAtWheelShown()) << "leaving hides the hint";

    // Without a service: the step is 3 and nothing is reported.
    auto* bare = Place(new TRUKSliderHorizontal(nullptr), 0, 50);
    EXPECT_FLOAT_EQ(bare->GetWheelDelta(), 3);
    EXPECT_FLOAT_EQ(bare->GetPosition(), 0);
    // The wheel still counts as handled, although there is nothing to set.
    EXPECT_TRUE(bare->MouseWheel({}, 120, 0, 0));
}

TEST_F(SlidersTest, DrawsProgressAndThumbStatesOnPixels) {
    auto* s = MakeHorizontal();
    svc().Progress = 50;
    // The three samples at x = 20, 50 and 80 fall on the progress, the thumb and the bare track
    // while the value is 50.
    scenetest::Surface surface(200, 100);
    auto paint = [&] {
        layout.Paint(surface.DC());
        return std::vector<std::uint32_t>{surface.At(20, 5), surface.At(50, 5), surface.At(80, 5)};
    };
    // Progress up to the thumb centre (50), the thumb 45..55.
    EXPECT_EQ(paint(), (std::vector<std::uint32_t>{0x000020, 0x100000, 0x000010}));
    // The pointer is on the track, off the thumb at 45 to 55, yet the thumb changes its frame too.
    s->MouseMove({}, 80, 5);
    EXPECT_EQ(s->HotParts(), TRUKSliderHotParts{shpSlider});
    EXPECT_EQ(paint(), (std::vector<std::uint32_t>{0x000040, 0x400000, 0x000030})) << "hot track";
    s->MouseMove({}, 50, 5);
    EXPECT_EQ(s->HotParts(), (TRUKSliderHotParts{shpSlider, shpThumb}));
    EXPECT_EQ(paint()[1], 0x200000u) << "hot thumb";
    s->MouseLeave();
    EXPECT_EQ(s->HotParts(), TRUKSliderHotParts{});

    // A deferred drag: the thumb stays at the value and a faint pressed one follows.
    s->MouseDown(mbLeft, {ssLeft}, 80, 5);
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(50, 5), 0x400000u) << "the thumb of a hot track";
    const std::uint32_t ghost = surface.At(79, 5);
    EXPECT_NE(ghost, 0x300000u) << "drawn faint over the track";
    // The track colours have no red part, so red at this pixel can come only from the thumb.
    EXPECT_GT((ghost >> 16) & 0xFF, 0u);
    s->MouseUp(mbLeft, {}, 80, 5);

    s->SetEnabled(false);
    EXPECT_EQ(paint(), (std::vector<std::uint32_t>{0x000010, 0x000010, 0x000010})) << "disabled: track only";
}

TEST_F(SlidersTest, ReplaceFillingLeavesTheTrackOutFromUnderTheProgress) {
    auto* s = MakeHorizontal();
    // Without a thumb, the pixels show nothing but the track and the progress.
    s->SkinThumb()->Clear();
    // A see-through progress frame: only the filling mode decides what lies under it.
    TRGBQuad* bits = s->Skin()->Bits();
    for (Integer y = 0; y < 10; ++y)
        for (Integer x = 100; x < 200; ++x)
            bits[y * 400 + x] = TRGBQuad{0, 0, 0, 0};
    // Pixels written through Bits() bypass the image, which has to be told that they changed.
    s->Skin()->Changed();
    svc().Progress = 50;
    scenetest::Surface surface(200, 100);
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(20, 5), 0x000010u) << "overlay: the track under the progress";
    s->SetProgressFillingMode(pfmReplace);
    // A fresh surface, cleared to 0, is needed: where nothing is drawn, the old one would still
    // show the track from the first paint.
    scenetest::Surface replaced(200, 100);
    layout.Paint(replaced.DC());
    EXPECT_NE(replaced.At(20, 5), 0x000010u) << "replace: no track under the progress";
    EXPECT_EQ(replaced.At(80, 5), 0x000010u) << "the track beyond it";
}

TEST_F(SlidersTest, MaskedSliderReadsTheMaskAndIgnoresWeakAlpha) {
    auto* s = Place(new TRUKSliderMasked(nullptr), 0, 0);
    // Four position frames and the mask: left half white, right half grey with alpha 100.
    MakeFrames(*s->Skin(), 10, 10, {0x000001, 0x000002, 0x000003, 0x000004, 0xFFFFFF});
    // Five frames of 10 make a strip of 50 columns, and the mask is the last, columns 40 to 49.
    // The loop lowers the alpha of its right half.
    TRGBQuad* bits = s->Skin()->Bits();
    for (Integer y = 0; y < 10; ++y)
        for (Integer x = 45; x < 50; ++x)
            bits[y * 50 + x] = TRGBQuad{100, 100, 100, 100};
    // The grey of a mask pixel is the value: 0x33 is 51, and 51 / 255 gives 20 %. White gives 100.
    bits[40] = TRGBQuad{0x33, 0x33, 0x33, 255};
    s->Skin()->Changed();
    s->Bindings()->LinkAdd(&provider, u"Slider", u"Action");
    // The mask is not counted among the position frames.
    EXPECT_EQ(s->GetAnimationFramesCount(), 4);
    EXPECT_EQ(s->BoundsRect(), TRect(0, 0, 10, 10)) << "sized to one frame";

    float v = -1;
    EXPECT_TRUE(s->CalcPosition(0, 0, v));
    EXPECT_FLOAT_EQ(v, 20);
    EXPECT_TRUE(s->CalcPosition(1, 1, v));
    EXPECT_FLOAT_EQ(v, 100);
    EXPECT_FALSE(s->CalcPosition(7, 3, v)) << "alpha below 128";
    EXPECT_FALSE(s->CalcPosition(10, 3, v)) << "outside the frame";
    // One pixel to the left of the mask lies column 39, part of the last position frame, so the
    // bounds have to be checked before the strip is read.
    EXPECT_FALSE(s->CalcPosition(-1, 3, v));

    svc().Progress = 30;
    s->MouseDown(mbLeft, {ssLeft}, 7, 3);
    s->MouseUp(mbLeft, {}, 7, 3);
    EXPECT_FLOAT_EQ(svc().Progress, 30) << "a press on a weak mask pixel sets nothing";

    struct Case {
        float Value;
        Integer Frame;
    } cases[] = {{0, 0}, {24.9f, 0}, {25, 1}, {74, 2}, {99, 3}, {100, 3}};
    // The index is the value * 4 / 100 rounded down: 24.9 gives 0.996 and so 0, 74 gives 2.96 and
    // so 2. At 100 the result would be 4, past the last frame, and is held at 3.
    for (const Case& c : cases)
        EXPECT_EQ(s->CalcFrameIndex(c.Value), c.Frame) << c.Value;
    scenetest::Surface surface(20, 20);
    // 60 * 4 / 100 = 2.4 selects frame 2, the third colour. Disabled, the slider shows frame 0
    // whatever the value.
    svc().Progress = 60;
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(5, 5), 0x000003u);
    s->SetEnabled(false);
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(5, 5), 0x000001u);
}

TEST_F(SlidersTest, ScrollServiceDrivesASliderThroughTheAdapter) {
    auto* s = Place(new TRUKSliderHorizontal(nullptr), 0, 0);
    MakeFrames(*s->Skin(), 100, 10, {0x10, 0x20});
    MakeFrames(*s->SkinThumb(), 10, 10, {0x100000});
    SlidersScroll& scroll = *provider.scroll;
    // The page is taken off the maximum, so positions run from 10 to 50. Position 20 is then 10 /
    // 40 = 25 %, and the step of 4 is 4 / 40 = 10 %.
    scroll.Min = 10, scroll.Max = 60, scroll.Page = 10, scroll.Step = 4, scroll.Position = 20;
    s->Bindings()->LinkAdd(&provider, u"Scroll", u"Action");
    ASSERT_NE(s->Service(), nullptr);
    EXPECT_TRUE(s->Service()->GetImmediatePositionChanging());
    EXPECT_FLOAT_EQ(s->GetPosition(), 25);
    EXPECT_FLOAT_EQ(s->GetWheelDelta(), 10);
    // 25 % + 10 % = 35 %, and 10 + 0.35 * 40 = 24.
    s->MouseWheel({}, 120, 0, 0);
    EXPECT_EQ(scroll.Position, 24);
    s->MouseDown(mbLeft, {ssLeft}, 95, 5);
    EXPECT_EQ(scroll.Position, 50) << "the whole range: maximum - page";
    s->MouseUp(mbLeft, {}, 95, 5);

    // 20 - 10 equals the minimum of 10, so the range is empty: the adapter answers 0 and ignores
    // SetProgress instead of dividing by zero.
    scroll.Max = 20, scroll.Page = 10; // nothing to scroll
    EXPECT_FLOAT_EQ(s->GetPosition(), 0);
    EXPECT_FLOAT_EQ(s->GetWheelDelta(), 0);
    s->Service()->SetProgress(50);
    EXPECT_EQ(scroll.Position, 50) << "unchanged";
}

TEST_F(SlidersTest, SliderProviderPercentageBothWays) {
    TRUKProviderSlider volume(nullptr);
    volume.SetPositionMin(-20);
    volume.SetPositionMax(20);
    volume.SetPosition(0);
    auto* s = MakeHorizontal();
    // MakeHorizontal has linked the logging service; that link goes before the provider's own is
    // added.
    s->Bindings()->LinksClear();
    s->Bindings()->LinkAdd(&volume, u"Action", u"Action");
    ASSERT_NE(s->Service(), nullptr);
    // 0 lies halfway between -20 and 20, and -10 below is a quarter of the way.
    EXPECT_FLOAT_EQ(s->GetPosition(), 50);
    s->MouseDown(mbLeft, {ssLeft}, 95, 5);
    s->MouseUp(mbLeft, {}, 95, 5);
    EXPECT_FLOAT_EQ(volume.Position(), 20);
    volume.SetPosition(-10);
    EXPECT_FLOAT_EQ(s->GetPosition(), 25);
    // The provider is local to this test and ends before the fixture does, so the slider has to
    // let go of it first.
    s->Bindings()->LinksClear();
    EXPECT_EQ(s->Service(), nullptr) << "released with the links";
}

TEST_F(SlidersTest, ClassesAreRegisteredByName) {
    // Skins name their controls by class, so a missing registration would keep a control from
    // being created. The failure message shows the length of the name, which still tells most of
    // them apart.
    for (const char16_t* name : {u"TRUKScrollBar", u"TRUKScrollBarHorizontal", u"TRUKScrollBarVertical",
                                 u"TRUKSliderMasked", u"TRUKSliderHorizontal", u"TRUKSliderVertical"})
        EXPECT_NE(GetClass(name), nullptr) << std::u16string(name).size();
}

} // namespace

namespace {

TEST(SlidersSkin, TheLayoutCreatesScrollBarsAndSlidersByClassName) {
    scenetest::TestHost host;
    host.DocumentName = u"Sliders";
    TRUKLayout layout(&host);
    TRUKSkinResources resources;
    // The empty u"" in front turns the joined literal into a UTF-16 one, whatever prefix the macro
    // lacks.
    resources.Files().AddFromFile(UnicodeString(u"" ZOLV_TEST_SOURCE_DIR) + u"/data/Sliders.xml");
    TRUKSchema schema(&resources);
    layout.LoadFromSkin(&schema);
    TRUKLayoutCustomItem* item = nullptr;
    ASSERT_TRUE(layout.Find(u"Sliders", item));
    auto* panel = rtl::As<TRUKLayoutContainer>(item);
    ASSERT_TRUE(panel);
    // The checks below go by index, so the order of the controls in the skin file matters.
    ASSERT_EQ(panel->GetControlCount(), 6);
    auto* list = rtl::As<TRUKScrollBar>(panel->GetControl(0));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetOrientation(), sbVertical) << "the short name is the vertical bar";
    auto* tabs = rtl::As<TRUKScrollBarHorizontal>(panel->GetControl(1));
    ASSERT_TRUE(tabs);
    auto* group = rtl::As<TRUKScrollBarVertical>(panel->GetControl(2));
    ASSERT_TRUE(group);
    // These offsets, like the filling mode and the segmentation below, come from the skin file and
    // show that its attributes reach the controls.
    EXPECT_EQ(group->SkinThumbOffsets(), TRect(1, 2, 1, 2));
    auto* seek = rtl::As<TRUKSliderHorizontal>(panel->GetControl(3));
    ASSERT_TRUE(seek);
    EXPECT_EQ(seek->ProgressFillingMode(), pfmReplace);
    EXPECT_EQ(seek->Segmentation(), 4);
    EXPECT_TRUE(rtl::As<TRUKSliderVertical>(panel->GetControl(4)));
    EXPECT_TRUE(rtl::As<TRUKSliderMasked>(panel->GetControl(5)));
}

} // namespace
