// Skinned scroll bars over a scroll service on the fake clock: enabling, the thumb kinds, buttons,
// page repeat, thumb drag, wheel and the drawn part states.

#include "shared/skins/scene/RUK.Scene.Controls.Sliders.h"

#include "shared/skins/scene/tests/ControlsTestSupport.h"

#include <vector>

namespace {

using controlstest::MakeFrames;
using controlstest::SceneFixture;

class ScrollBarsScroll : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionScroll {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionScroll)
public:
    explicit ScrollBarsScroll(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& step,
                       Integer& position) override {
        maximum = Max, minimum = Min, pageSize = Page, step = Step, position = Position;
    }
    void ScrollInfoSet(Integer& position) override {
        Position = position;
        Sets.push_back(position);
    }
    Integer Max = 100, Min = 0, Page = 10, Step = 5, Position = 0;
    std::vector<Integer> Sets;
};

// Pin "Scroll"; Set() changes the range and tells the clients.
class ScrollBarsProvider : public TRUKCustomProvider {
public:
    ScrollBarsProvider() : TRUKCustomProvider(nullptr) {
        scroll = new ScrollBarsScroll(this);
        Binding()->RegisterService(u"Scroll", scroll);
    }
    void Set(Integer min, Integer max, Integer page, Integer position) {
        scroll->Min = min, scroll->Max = max, scroll->Page = page, scroll->Position = position;
        Binding()->NotifyPinChanged(u"Scroll");
    }
    ScrollBarsScroll* scroll;
};

class ScrollBarsTest : public SceneFixture {
protected:
    // A vertical bar 10 wide, 100 high: buttons of 10 x 10, a 10 x 10 thumb (fixed unless it
    // gets margins), each with normal, hot and pressed frames.
    TRUKScrollBar* MakeBar() {
        auto* bar = Place(new TRUKScrollBar(nullptr), 0, 0);
        bar->PlaceInfo()->SetSize(TSize(10, 100));
        MakeFrames(*bar->Skin(), 10, 10, {0x000010});
        MakeFrames(*bar->SkinButtonUp(), 10, 10, {0x100000, 0x110000, 0x120000});
        MakeFrames(*bar->SkinButtonDown(), 10, 10, {0x200000, 0x210000, 0x220000});
        MakeFrames(*bar->SkinThumb(), 10, 10, {0x300000, 0x310000, 0x320000});
        bar->Bindings()->LinkAdd(&provider, u"Scroll", u"Action");
        return bar;
    }
    ScrollBarsScroll& scroll() { return *provider.scroll; }
    ScrollBarsProvider provider;
};

TEST_F(ScrollBarsTest, EnabledWhileThePageLeavesSomethingToScroll_ThumbKinds) {
    auto* bar = MakeBar();
    ASSERT_EQ(bar->BoundsRect(), TRect(0, 0, 10, 100));
    struct Case {
        Integer Min, Max, Page;
        bool Enabled;
    } cases[] = {
        {0, 10, 10, false}, {0, 11, 10, true}, {5, 15, 10, false}, {0, 0, 0, false}, {0, 1, 0, true}};
    for (const Case& c : cases) {
        provider.Set(c.Min, c.Max, c.Page, c.Min);
        EXPECT_EQ(bar->Enabled(), c.Enabled) << c.Min << ".." << c.Max << " page " << c.Page;
    }
    EXPECT_EQ(bar->ViewInfo()->SmallChange, 5);

    // A fixed thumb: the range loses the page and the page is 0.
    provider.Set(0, 100, 10, 20);
    EXPECT_FALSE(bar->GetIsThumbResizable());
    TVUXScrollInfo si = bar->ViewInfo()->ScrollInfo();
    EXPECT_EQ(si.Max, 90);
    EXPECT_EQ(si.Page, 0);
    EXPECT_EQ(si.Position, 20);
    EXPECT_EQ(bar->ViewInfo()->Thumbnail()->Bounds.Height(), 10);

    // A thumb with margins stretches with the page.
    bar->SkinThumb()->SetMargins(TRect(0, 2, 0, 2));
    provider.Set(0, 100, 50, 0);
    EXPECT_TRUE(bar->GetIsThumbResizable());
    si = bar->ViewInfo()->ScrollInfo();
    EXPECT_EQ(si.Max, 99);
    EXPECT_EQ(si.Page, 50);
    EXPECT_GT(bar->ViewInfo()->Thumbnail()->Bounds.Height(), 30);

    EXPECT_EQ(bar->GetConstraints().MaxWidth, 10) << "a vertical bar has the track's width";
    auto* h = Place(new TRUKScrollBarHorizontal(nullptr), 0, 0);
    MakeFrames(*h->Skin(), 10, 7, {0x000010});
    EXPECT_EQ(h->GetConstraints().MaxHeight, 7);
}

TEST_F(ScrollBarsTest, ButtonsPagesWithRepeatThumbDragAndWheel) {
    auto* bar = MakeBar();
    provider.Set(0, 100, 10, 40);
    RUKController()->SetMouseCapture(bar);
    // The up button at the top steps one line back.
    bar->MouseDown(mbLeft, {ssLeft}, 5, 5);
    bar->MouseUp(mbLeft, {}, 5, 5);
    EXPECT_EQ(scroll().Position, 35);
    provider.Set(0, 100, 10, 35);

    // Below the thumb: a page down at once, repeated while held (a fixed thumb has no page:
    // the bar pages by lines).
    bar->MouseDown(mbLeft, {ssLeft}, 5, 85);
    EXPECT_EQ(scroll().Sets.back(), 40);
    Advance(400);
    EXPECT_GE(scroll().Sets.size(), 3u) << "the first repeat after 400 ms";
    bar->MouseUp(mbLeft, {}, 5, 85);
    const std::size_t sets = scroll().Sets.size();
    Advance(1000);
    EXPECT_EQ(scroll().Sets.size(), sets) << "the release ends the repeat";

    // The thumb dragged to the bottom of the track reaches the last position.
    provider.Set(0, 100, 10, 0);
    const TRect thumb = bar->ViewInfo()->Thumbnail()->Bounds;
    ASSERT_EQ(thumb.Top, 10);
    bar->MouseDown(mbLeft, {ssLeft}, 5, thumb.Top + 5);
    bar->MouseMove({ssLeft}, 5, 200);
    bar->MouseUp(mbLeft, {}, 5, 200);
    EXPECT_EQ(scroll().Position, 90);

    provider.Set(0, 100, 10, 50);
    EXPECT_TRUE(bar->MouseWheel({}, 120, 0, 0));
    EXPECT_EQ(scroll().Position, 45);
    provider.Set(0, 100, 10, 45);
    EXPECT_TRUE(bar->MouseWheel({}, -120, 0, 0));
    EXPECT_EQ(scroll().Position, 50);
    provider.Set(0, 10, 10, 0);
    scroll().Sets.clear();
    EXPECT_TRUE(bar->MouseWheel({}, -120, 0, 0)) << "always handled";
    EXPECT_TRUE(scroll().Sets.empty()) << "a disabled bar does not scroll";
}

TEST_F(ScrollBarsTest, DrawsTrackButtonsAndThumbInTheirStates) {
    auto* bar = MakeBar();
    provider.Set(0, 100, 10, 0);
    scenetest::Surface surface(20, 110);
    auto paint = [&] {
        layout.Paint(surface.DC());
        return std::vector<std::uint32_t>{surface.At(5, 5), surface.At(5, 15), surface.At(5, 50),
                                          surface.At(5, 95)};
    };
    EXPECT_EQ(paint(), (std::vector<std::uint32_t>{0x100000, 0x300000, 0x000010, 0x200000}));
    bar->MouseMove({}, 5, 95);
    EXPECT_EQ(paint()[3], 0x210000u) << "hot down button";
    bar->MouseDown(mbLeft, {ssLeft}, 5, 95);
    EXPECT_EQ(paint()[3], 0x220000u) << "pressed";
    bar->MouseUp(mbLeft, {}, 5, 95);
    provider.Set(0, 10, 10, 0);
    EXPECT_FALSE(bar->Enabled());
    const std::vector<std::uint32_t> disabled = paint();
    EXPECT_EQ(disabled[0], 0x100000u) << "disabled parts draw frame 0";
    EXPECT_EQ(disabled[3], 0x200000u);
}

} // namespace
