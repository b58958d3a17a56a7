// The analog meter drawn headless into bitmaps: the needles' pixels found as what differs from
// the face drawn without them, the ballistics frame by frame, the fallback's glow, and the
// plug-in registering the meter with the visualizations service.

#include "plugins/analogmeter/RastomelAnalogMeter.h"

#include "platform/gdi/Gdi.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.Visuals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Pixel {
    int x, y;
};

TZOLVVisualData Levels(float left, float right) {
    TZOLVVisualData d{};
    d.Peaks[0] = left;
    d.Peaks[1] = right;
    return d;
}

// The pixels where two pictures of the same size differ.
std::vector<Pixel> Differences(const TVUXBitmap& a, const TVUXBitmap& b, int w, int h) {
    std::vector<Pixel> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GetPixel(a.Canvas(), x, y) != GetPixel(b.Canvas(), x, y)) out.push_back({x, y});
    return out;
}

// Pixel centres sit at whole coordinates, as the graphics layer draws lines.
double DistanceToSegment(Pixel p, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((p.x - x0) * dx + (p.y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (x0 + t * dx), p.y - (y0 + t * dy));
}

class AnalogMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        meter = rtl::New<TRastomelAnalogMeter>(Core());
        ASSERT_EQ(meter->Initialize(164, 75), S_OK);
    }
    void TearDown() override { meter->Finalize(); }

    // One frame into a fresh bitmap of the area.
    void Frame(TVUXBitmap& bmp, const TZOLVVisualData& data) { meter->Draw(bmp.Canvas(), &data); }
    // The skinned face without needles.
    void Face(TVUXBitmap& bmp) {
        meter->SkinBackground()->Draw(bmp.Canvas(), TRect(0, 0, 164, 75), 0, 255);
        for (const TRect& r : {meter->ChannelLeftRect(), meter->ChannelRightRect()}) {
            meter->SkinMeter()->Draw(bmp.Canvas(), r, 0, 255);
            meter->SkinMeter()->Draw(bmp.Canvas(), r, 1, 255);
        }
    }
    // Every needle pixel lies near one of the two segments, and each needle shows.
    void ExpectNeedles(const TZOLVVisualData& data, TPoint leftTip, TPoint rightTip) {
        TVUXBitmap drawn(164, 75), face(164, 75);
        Frame(drawn, data);
        Face(face);
        int left = 0, right = 0;
        for (const Pixel& p : Differences(drawn, face, 164, 75)) {
            if (p.x < 82) {
                ++left;
                EXPECT_LE(DistanceToSegment(p, 41, 67, leftTip.X, leftTip.Y), 1.5) << p.x << "," << p.y;
            } else {
                ++right;
                EXPECT_LE(DistanceToSegment(p, 123, 67, rightTip.X, rightTip.Y), 1.5) << p.x << "," << p.y;
            }
        }
        EXPECT_GT(left, 25);
        EXPECT_GT(right, 25);
    }

    ComPtr<TRastomelAnalogMeter> meter;
};

TEST_F(AnalogMeterTest, AreasOfTheBackgroundsSizeDrawSkinnedAndHalvesSplitTheWidth) {
    EXPECT_TRUE(meter->SkinnedDraw());
    EXPECT_EQ(meter->ChannelLeftRect(), TRect(0, 0, 82, 75));
    EXPECT_EQ(meter->ChannelRightRect(), TRect(82, 0, 164, 75));
    meter->Resize(165, 75);
    EXPECT_FALSE(meter->SkinnedDraw());
    EXPECT_EQ(meter->ChannelLeftRect(), TRect(0, 0, 82, 75));
    EXPECT_EQ(meter->ChannelRightRect(), TRect(82, 0, 165, 75));
    meter->Resize(164, 76);
    EXPECT_FALSE(meter->SkinnedDraw());
    int32_t w = -1, h = -1;
    EXPECT_EQ(meter->GetMaxDisplaySize(&w, &h), E_FAIL);
    EXPECT_EQ(w, -1);
}

TEST_F(AnalogMeterTest, NeedlesRestAtSilenceAndSwingWithTheirChannel) {
    ExpectNeedles(Levels(0, 0), {12, 33}, {94, 33});
    EXPECT_EQ(meter->AC, 0.0f);

    // A loud left channel: 0.94 rad from rest, the right needle stays.
    ExpectNeedles(Levels(1.0f, 0), {57, 27}, {94, 33});
    EXPECT_FLOAT_EQ(meter->AC, 0.94f);
    EXPECT_EQ(meter->BC, 0.0f);

    // Beyond full scale both needles stop at the same place: the halves look alike.
    TVUXBitmap bmp(164, 75);
    Frame(bmp, Levels(2.0f, 1.30625f));
    EXPECT_EQ(meter->AC, meter->BC);
    EXPECT_FLOAT_EQ(meter->AC, 1.227875f);
    int differing = 0;
    for (int y = 0; y < 75; ++y)
        for (int x = 1; x < 81; ++x)
            differing += GetPixel(bmp.Canvas(), x, y) != GetPixel(bmp.Canvas(), x + 82, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(AnalogMeterTest, AFullScalePeakFallsBackToRestInTwentyFiveFrames) {
    TVUXBitmap bmp(164, 75);
    Frame(bmp, Levels(5.0f, 1.0f));
    ASSERT_FLOAT_EQ(meter->AC, 1.227875f);
    for (int frame = 1; frame <= 25; ++frame) {
        const float before = meter->AC;
        Frame(bmp, Levels(0, 0));
        if (frame < 25) {
            EXPECT_FLOAT_EQ(meter->AC, before - 0.05f) << frame;
            EXPECT_GT(meter->AC, 0.0f) << frame;
        }
    }
    EXPECT_EQ(meter->AC, 0.0f);
    EXPECT_EQ(meter->BC, 0.0f);
    // A level below the falling needle does not hold it up; one above lifts it at once.
    EXPECT_FLOAT_EQ(TRastomelAnalogMeter::NextDeflection(0.5f, 10), 0.45f);
    EXPECT_FLOAT_EQ(TRastomelAnalogMeter::NextDeflection(0.5f, 80), 0.752f);
    // The deflections survive a restart.
    Frame(bmp, Levels(1.0f, 0));
    meter->Finalize();
    ASSERT_EQ(meter->Initialize(164, 75), S_OK);
    EXPECT_FLOAT_EQ(meter->AC, 0.94f);
}

TEST_F(AnalogMeterTest, TheFallbackSlidesAndBrightensTheGlowAlongTheLogo) {
    meter->Resize(165, 75);
    const TRect logo = acRectCenter(TRect(0, 0, 165, 75), meter->Title()->GetFrameSize());
    TVUXBitmap bare(165, 75);
    acFillRect(bare.Canvas(), TRect(0, 0, 165, 75), 0);
    meter->Title()->Draw(bare.Canvas(), logo, 0, 255);

    struct Glow {
        int left, right, peak;
    };
    auto glow = [&](float left, float right) {
        TVUXBitmap bmp(165, 75);
        Frame(bmp, Levels(left, right));
        Glow g{1000, -1, 0};
        for (const Pixel& p : Differences(bmp, bare, 165, 75)) {
            g.left = std::min(g.left, p.x);
            g.right = std::max(g.right, p.x);
            EXPECT_GE(p.y, logo.Top);
            EXPECT_LT(p.y, logo.Bottom);
        }
        // The glow's centre, where the logo is transparent.
        const COLORREF c = GetPixel(bmp.Canvas(), g.left + 17, logo.Top + 17);
        g.peak = GetGValue(c);
        return g;
    };
    const Glow silent = glow(0, 0), full = glow(1.0f, 1.0f), over = glow(3.0f, 3.0f);
    EXPECT_GE(silent.left, logo.Left);
    EXPECT_LT(silent.right, logo.Left + 35);
    EXPECT_GE(full.left, logo.Right - 35);
    EXPECT_LT(full.right, logo.Right);
    EXPECT_EQ(over.left, full.left);
    EXPECT_EQ(over.peak, full.peak);
    // Alpha 55 against 255 over black.
    EXPECT_NEAR(double(silent.peak) / full.peak, 55.0 / 255.0, 0.03);
}

TEST(AnalogMeterPluginTest, RegistersTheMeterWithTheVisualizationsService) {
    TZOLVServiceVisual service(Core());
    ComPtr<TRastomelAnalogMeterPlugin> plugin(rtl::New<TRastomelAnalogMeterPlugin>());
    EXPECT_EQ(std::u16string(plugin->InfoGet(0)), u"Rastomel Analog Meter v3.60");
    EXPECT_EQ(std::u16string(plugin->InfoGet(2)), u"Special for Rastomel skins");
    EXPECT_EQ(plugin->InfoGet(3), nullptr);
    EXPECT_EQ(plugin->GetCategories(), ZOLV_PLUGIN_CATEGORY_VISUALIZATION);
    ASSERT_EQ(plugin->Initialize(Core()), S_OK);
    ASSERT_EQ(service.GetEmbeddedVisualCount(), 1);
    TZOLVEmbeddedVisualization* visual = service.FindByName(u"Analog Meter: Rastomel");
    ASSERT_NE(visual, nullptr);
    visual->Start(164, 75);
    EXPECT_TRUE(visual->GetInitialized());
    TVUXBitmap bmp(164, 75);
    const TZOLVVisualData data = Levels(0.5f, 0.5f);
    visual->Draw(bmp.Canvas(), &data);
    visual->Stop();
    plugin->Finalize();
}

} // namespace
