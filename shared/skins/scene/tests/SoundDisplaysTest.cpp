// The equalizer curve and the sound displays, headless: curve geometry and editing, spectrum
// columns and peaks from records (and from a real sine made by sox through the sound engine's
// analyser), the scrolling histories, and the visual display's switching animations, checked
// on their state and drawn pixels.

#include "shared/skins/scene/RUK.Scene.Controls.Equalizer.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"

#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Samples.h"
#include "shared/sound/JEB.Utils.h"
#include "testing/TestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using controlstest::MakeFrames;
using controlstest::SceneFixture;

// ---- Equalizer curve

class CurveData : public IRUKEqualizerCurveData {
public:
    // A band level runs from 0 at the bottom of the curve to 1 at the top, so 0.5 is the flat
    // middle that the constructor gives each band.
    float Levels[18];
    // The preamp scale runs the other way from the bands: 0 is drawn at the top of the content and
    // 1 at the bottom.
    float Preamp = 0.5f;
    std::vector<std::string> Log;
    CurveData() {
        for (float& l : Levels)
            l = 0.5f;
    }
    float BandLevelGet(Integer band) override { return Levels[band]; }
    float PreampLevelGet() override { return Preamp; }
    // The level is stored as well as logged, so the curve reads its own change back through
    // BandLevelGet. std::to_string writes six decimals, which is why the expected logs hold texts
    // such as "1.000000".
    void BandLevelSet(Integer band, float level) override {
        Levels[band] = level;
        Log.push_back("set " + std::to_string(band) + " " + std::to_string(level));
    }
    void Moving(TVUXSliderMovingState state, Integer band, float level) override {
        Log.push_back("moving " + std::to_string(int(state)) + " " + std::to_string(band) + " " +
                      std::to_string(level));
    }
};

TEST(EqualizerCurve, GeometryOfTheBandsAndThePreampLine) {
    CurveData data;
    TZOLVEqualizerDisplaySubClass curve(&data);
    // 18 points make 17 intervals, so a width of 204 puts the bands 12 pixels apart. The content
    // is 100 - 2 × 6 - 1 = 87 rows, from row 6 to row 93.
    curve.SetSize(TSize(204, 100));
    EXPECT_EQ(curve.Indent(), 6);
    EXPECT_EQ(curve.GetContentHeight(), 87);
    data.Levels[0] = 1;
    data.Levels[17] = 0;
    TPoint p[18];
    curve.CalculatePoints(p);
    EXPECT_EQ(p[0], TPoint(0, 6));
    EXPECT_EQ(p[1], TPoint(12, 49));
    // 17 × 12 = 204 would be one past the last column of a display 204 wide, so the last point is
    // expected at 203.
    EXPECT_EQ(p[17], TPoint(203, 93)) << "the last point kept inside";

    struct Case {
        float level;
        Integer y;
    } preamps[] = {{0, 6}, {0.5f, 50}, {1, 93}};
    // Half of 87 is 43.5, which rounds to 44. Counted down from row 6 it gives 50 for the preamp,
    // while a band at 0.5 is counted up from row 93 and gives 49.
    for (const auto& c : preamps) {
        data.Preamp = c.level;
        EXPECT_EQ(curve.CalculatePreampY(), c.y) << c.level;
    }
    data.Preamp = float(SoundOutEqBandToPercent(-15) / 100);
    EXPECT_EQ(curve.CalculatePreampY(), 6) << "-15 dB: the top of the content";

    // The nearest band wins: half an interval is 204 / 34 = 6 pixels, so x = 5 belongs to band 0
    // and x = 7 to band 1. 102 is exactly 8.5 intervals and goes to the upper band, 9. Positions
    // outside the display are held to the first or last band.
    for (auto [x, band] :
         {std::pair{204 / 34 - 1, 0}, {204 / 34 + 1, 1}, {204, 17}, {-10, 0}, {500, 17}, {102, 9}})
        EXPECT_EQ(curve.CalculateBandIndex(x), band) << x;
}

TEST(EqualizerCurve, DraggingSetsTheBandUnderThePointer) {
    CurveData data;
    TZOLVEqualizerDisplaySubClass curve(&data);
    // 170 / 17 makes 10 pixels a band, so the later move to x = 2 is still on band 0.
    curve.SetSize(TSize(170, 100));
    curve.MouseDown(mbLeft, TShiftState{ssDouble}, 0, 0);
    curve.MouseMove({}, 0, -20);
    EXPECT_FALSE(curve.Editing()) << "a double click edits nothing";
    curve.MouseDown(mbRight, {}, 0, 0);
    EXPECT_FALSE(curve.Editing());
    // The log is compared as a whole below, so it has to start empty, whatever the refused presses
    // wrote.
    data.Log.clear();

    curve.MouseDown(mbLeft, {}, 0, 0);
    curve.MouseMove({}, 0, -20);   // above the top: +15 dB
    curve.MouseMove({}, 2, -20);   // same band, same level: nothing
    curve.MouseMove({}, 170, 500); // below the bottom on the last band
    curve.MouseUp(mbLeft, {}, 170, 500);
    // The press and the release are reported with band -1 and level 0. In between, each real
    // change gives a "moving 1" followed by the "set" that stores it, and the move to (2, -20)
    // leaves no entry because neither band nor level changed.
    EXPECT_EQ(data.Log,
              (std::vector<std::string>{"moving 0 -1 0.000000", "moving 1 0 1.000000", "set 0 1.000000",
                                        "moving 1 17 0.000000", "set 17 0.000000", "moving 2 -1 0.000000"}));
    EXPECT_FALSE(curve.Editing());
}

TEST(EqualizerCurve, DrawsTheCurveOverTheDashedPreampLine) {
    CurveData data;
    // A preamp of 0.25 moves its line well away from the flat curve, so each can be probed on its
    // own rows.
    data.Preamp = 0.25f;
    TZOLVEqualizerDisplaySubClass curve(&data);
    // TColor keeps red in the low byte, while the surface's pixels are read with red in the high
    // one. The same colour therefore looks reversed in the two notations.
    curve.ColorCurve = TColor(0x0000FF);  // red
    curve.ColorPreamp = TColor(0xFF0000); // blue
    scenetest::Surface s(170, 100);
    // The search below accepts red above 100 on any row of the range, so a line blended over
    // neighbouring rows still counts.
    curve.Paint(s.DC(), TSize(170, 100));
    // A flat curve at 0 dB on row 49; the preamp line on row round(87 / 4) + 6 = 28.
    auto redIn = [&](int x, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            if (((s.At(x, y) >> 16) & 0xFF) > 100) return true;
        return false;
    };
    for (int x : {10, 85, 160})
        EXPECT_TRUE(redIn(x, 48, 50)) << x;
    EXPECT_FALSE(redIn(85, 0, 40));
    int blue = 0, gaps = 0;
    // Each of the 170 pixels of the row is counted once, as blue or as gap. A solid line would
    // fail the gap count and a missing one the blue count.
    for (int x = 0; x < 170; ++x)
        (s.At(x, 28) & 0xFF) > 200 ? ++blue : ++gaps;
    // This text serves only the failure messages. It lists the blue of rows 27 and 28 side by
    // side, which tells a line drawn one row too high from one that is absent.
    std::string row;
    for (int x = 0; x < 20; ++x)
        row += std::to_string(s.At(x, 27) & 0xFF) + "/" + std::to_string(s.At(x, 28) & 0xFF) + " ";
    EXPECT_GT(blue, 40) << "dashes " << row;
    EXPECT_GT(gaps, 20) << "and the gaps between them " << row;
}

TEST(EqualizerCurve, IsThePainterOfTheSkinsEqualizerDisplay) {
    // The installer runs before the display is asked for its painter. The cast gives null, and the
    // test fails, if the display holds a painter of another class.
    rukInstallEqualizerCurvePainter();
    TRUKEqualizerDisplay display(nullptr);
    EXPECT_TRUE(dynamic_cast<TZOLVEqualizerDisplaySubClass*>(display.Painter()));
}

// ---- Spectrum

class SoundDisplaysTest : public SceneFixture {
protected:
    // Both switches are global and some tests turn them off. Restoring them here also covers a
    // test that leaves early on a failed ASSERT, so the next one starts with animation on.
    void TearDown() override {
        UseSpectrumAnimation = true;
        UseVisualDisplayAnimation = true;
    }
    // The display takes its size from the skin frames made here, so width and height are also the
    // size in which the columns are laid out.
    TRUKSpectrumDisplay* Spectrum(Integer width, Integer height) {
        auto* d = Place(new TRUKSpectrumDisplay(nullptr), 0, 0);
        MakeFrames(*d->Skin(), width, height, {0x000000});
        return d;
    }
    // Every bin of every spectrum gets the same value, so the expected height depends neither on
    // the column checked nor on the display's signal source. The rest of the record stays zero.
    static TZOLVVisualData Record(float value) {
        TZOLVVisualData data{};
        for (auto& spectrum : data.Spectrum)
            for (float& v : spectrum)
                v = value;
        return data;
    }
};

TEST_F(SoundDisplaysTest, ColumnGeometryFollowsTheWidth) {
    struct Case {
        Integer width, step, columnWidth, count;
    } cases[] = {{100, 5, 4, 20}, {30, 1, 0, 20}, {103, 5, 4, 21}};
    // With 20 columns requested, the step is the width divided by 20 without remainder, and one
    // pixel of it is the indent. Width 30 gives step 1 and leaves nothing for the column itself.
    // Width 103 gives step 5, and the 3 pixels left over hold the start of a 21st column.
    for (const auto& c : cases) {
        auto* d = Spectrum(c.width, 40);
        EXPECT_EQ(d->ColumnStep(), c.step) << c.width;
        EXPECT_EQ(d->ColumnWidth(), c.columnWidth) << c.width;
        EXPECT_EQ(d->ColumnsCount(), c.count) << c.width;
        // Clearing the layout takes the old container with it, so the fixture's pointer is renewed
        // before the next display is placed.
        layout.Clear();
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
    }
    // The drawn count comes from the skin's each time: no drift over resizes.
    auto* again = Spectrum(103, 40);
    // Width 103 draws 21 columns. If that number replaced the request, the return to 100 would
    // give a step of 4 instead of 5, and the count would not come back to 20.
    for (Integer width : {100, 103, 100}) {
        MakeFrames(*again->Skin(), width, 40, {0x000000}); // sized to its skin
        layout.Resize(TRect(0, 0, 200, 100));
    }
    EXPECT_EQ(again->GetWidth(), 100);
    EXPECT_EQ(again->ColumnsCount(), 20);
    EXPECT_EQ(again->RequestedColumnsCount(), 20);

    // A display with neither skin nor parent is enough here, as the setters do the limiting: at
    // most 64 columns, an indent of at least 0 and a segmentation of at most 100.
    TRUKSpectrumDisplay d(nullptr);
    d.SetColumnsCount(100);
    EXPECT_EQ(d.ColumnsCount(), 64);
    d.SetColumnsIndent(-3);
    EXPECT_EQ(d.ColumnsIndent(), 0);
    d.SetPeakSegmentation(500);
    EXPECT_EQ(d.PeakSegmentation(), 100);
}

TEST_F(SoundDisplaysTest, BandsSpreadLogarithmicallyOverTheBins) {
    auto* d = Spectrum(100, 40);
    EXPECT_EQ(d->BandOffset(0), 0);
    EXPECT_EQ(d->BandOffset(1), 1) << "at least one bin a column";
    // Column i covers the bins from BandOffset(i) up to, but not including, BandOffset(i + 1).
    // Strictly growing offsets therefore mean that no column is left without a bin.
    for (Integer i = 1; i <= 20; ++i)
        EXPECT_GT(d->BandOffset(i), d->BandOffset(i - 1)) << i;
    EXPECT_EQ(d->BandOffset(20), 255);
    EXPECT_GT(d->BandOffset(20) - d->BandOffset(19), 10 * (d->BandOffset(2) - d->BandOffset(1)));
}

TEST_F(SoundDisplaysTest, ColumnsFallByFiveAndPeaksByOne) {
    auto* d = Spectrum(100, 40);
    // ln(1e6 + 1) is about 13.8, and 13.8 / 4 × 40 would be 138 rows, so the height is cut to the
    // 40 of the display.
    d->VisualDataChanged(Record(1e6f)); // ln beyond the display: full height
    EXPECT_EQ(d->ColumnHeight(3), 40);
    EXPECT_EQ(d->PeakHeight(3), 40);
    d->VisualDataChanged(Record(0));
    EXPECT_EQ(d->ColumnHeight(3), 35);
    EXPECT_EQ(d->PeakHeight(3), 39);
    // Ten more silent records would take 50 rows from the column's 35, so it stops at 0, while the
    // peak loses one row each time: 39 - 10 = 29.
    for (int i = 0; i < 10; ++i)
        d->VisualDataChanged(Record(0));
    EXPECT_EQ(d->ColumnHeight(3), 0);
    EXPECT_EQ(d->PeakHeight(3), 29);

    // e = round(ln(a + 1) / 4 × 40): a = e^1.1 - 1 gives 11.
    const float a = float(std::exp(1.1) - 1);
    struct Case {
        Integer segmentation, column;
    } cases[] = {{4, 8}, {1, 11}, {0, 11}};
    // The segmentation rounds the column height down to a multiple of itself: 11 becomes 8 in
    // steps of 4. Both 1 and 0 leave it at 11, so zero must not be used as a divisor. The ten
    // silent records remove up to 50 rows, so each case starts from an empty column.
    for (const auto& c : cases) {
        d->SetPeakSegmentation(c.segmentation);
        for (int i = 0; i < 10; ++i)
            d->VisualDataChanged(Record(0));
        d->VisualDataChanged(Record(a));
        EXPECT_EQ(d->ColumnHeight(0), c.column) << c.segmentation;
    }
}

TEST_F(SoundDisplaysTest, SpectrumDrawsColumnsAndPeaksByOrientation) {
    auto* d = Spectrum(100, 40);
    d->SetColor(TColor(0x00FF00));
    // Red in TColor's byte order, so the drawn peak is compared with 0xFF0000 below.
    d->SetPeakColor(TColor(0x0000FF));
    d->VisualDataChanged(Record(1e6f));
    for (int i = 0; i < 4; ++i)
        d->VisualDataChanged(Record(0)); // columns 20 high, peaks 36
    scenetest::Surface s(100, 40);
    layout.Paint(s.DC());
    // A column 20 high fills rows 20 to 39, and a peak at 36 lies on row 40 - 36 = 4. With step 5
    // and indent 1 the first column covers x 0 to 3, which leaves x = 4 to the skin.
    EXPECT_EQ(s.At(1, 39), 0x00FF00u) << "column from the bottom";
    EXPECT_EQ(s.At(1, 20), 0x00FF00u);
    EXPECT_EQ(s.At(1, 19), 0x000000u);
    EXPECT_EQ(s.At(4, 30), 0x000000u) << "the indent between columns";
    EXPECT_EQ(s.At(1, 4), 0xFF0000u) << "the peak one pixel high";
    EXPECT_EQ(s.At(1, 3), 0x000000u);

    // No record comes between the two paintings, so the heights are still 20 and 36 and only the
    // direction changes. Measured from the top the peak would be on row 35, which is why that row
    // is probed for its absence.
    d->SetOrientation(soBottom);
    d->SetDisablePeaks(true);
    scenetest::Surface t(100, 40);
    layout.Paint(t.DC());
    EXPECT_EQ(t.At(1, 0), 0x00FF00u) << "column from the top";
    EXPECT_EQ(t.At(1, 19), 0x00FF00u);
    EXPECT_EQ(t.At(1, 20), 0x000000u);
    EXPECT_EQ(t.At(1, 35), 0x000000u) << "no peaks";

    UseSpectrumAnimation = false;
    d->VisualDataChanged(Record(1e6f));
    EXPECT_FALSE(d->Active());
    scenetest::Surface u(100, 40);
    layout.Paint(u.DC());
    EXPECT_EQ(u.At(1, 0), 0x000000u) << "switched off: the skin alone";
}

// A sine of sox through the sound engine's analyser lights the column of its frequency.
TEST_F(SoundDisplaysTest, ARealSinePeaksInItsBand) {
    ZOLV_REQUIRE_TOOL("sox");
    const auto dir = zolv::testing::MakeTempDir("sine");
    for (int hz : {440, 1000, 5000}) {
        const std::string file = (dir / ("sine" + std::to_string(hz) + ".raw")).string();
        // Raw output has no header, so the file's bytes are the samples themselves: two 32-bit
        // floats, 8 bytes a frame. Half a second at 44100 Hz is 22050 frames, well above the 4096
        // required below.
        ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b",
                                          "32", "-t", "raw", file, "synth", "0.5", "sine", std::to_string(hz),
                                          "vol", "0.5"}),
                  0);
        const std::string bytes = zolv::testing::ReadFileBytes(file);
        ASSERT_GE(bytes.size(), 8u * 4096);

        TJEBMixerVisualizer analyser;
        analyser.Initialize(TJEBStreamFormat::Create(sf32Float, 2, 44100));
        TJEBSamples block(2, Integer(bytes.size() / 8));
        Integer frames = Integer(bytes.size() / 8);
        block.LoadFrom(bytes.data(), frames);
        analyser.Mixed(block, frames);
        TZOLVVisualData data{};
        ASSERT_TRUE(analyser.Calculate(data));

        auto* d = Spectrum(200, 60);
        d->SetColumnsCount(40);
        d->VisualDataChanged(data);
        // The analyser's bands are two transform bins of 44100 / 1024 Hz each.
        const Integer bin = Integer(hz / (2 * 44100.0 / 1024));
        Integer expected = -1, highest = -1, best = -1;
        // One pass finds both the column whose range holds the band and the highest column. The
        // strict comparison keeps the leftmost of equal heights, and starting best at -1 makes
        // sure some column is picked even when all are empty.
        for (Integer i = 0; i < d->ColumnsCount(); ++i) {
            if (bin >= d->BandOffset(i) && bin < d->BandOffset(i + 1)) expected = i;
            if (d->ColumnHeight(i) > best) best = d->ColumnHeight(i), highest = i;
        }
        EXPECT_EQ(highest, expected) << hz << " Hz, band " << bin;
        EXPECT_GT(best, 20) << hz;
        // Each frequency gets a new display, so heights from the previous tone cannot fall into
        // the next result.
        layout.Clear();
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
    }
}

// ---- Signal displays

TEST_F(SoundDisplaysTest, WaveformStopsScrollingAfterAWidthOfSilence) {
    auto* w = Place(new TRUKWaveFormDisplay(nullptr), 0, 0);
    MakeFrames(*w->Skin(), 20, 10, {0x000000});
    w->SetColorContent(0xFFFF0000);
    TZOLVVisualData loud{};
    // The stronger sample is negative: the bar's height comes from its magnitude. The right
    // channel's weaker 0.2 shows only after the source is switched to ssRight.
    loud.Waveform[0][0] = -0.6f;
    loud.Waveform[1][0] = 0.2f;
    w->VisualDataChanged(loud);
    ASSERT_TRUE(w->Buffer());
    auto colour = [&](Integer x, Integer y) {
        const TRGBQuad& q = w->Buffer()->Colors()[y * 20 + x];
        return std::uint32_t(q.rgbRed) << 16 | std::uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    };
    // round(10 × 0.6) = 6 rows centred: 2 … 7.
    EXPECT_EQ(colour(19, 1), 0u);
    EXPECT_EQ(colour(19, 2), 0xFF0000u);
    EXPECT_EQ(colour(19, 7), 0xFF0000u);
    EXPECT_EQ(colour(19, 8), 0u);
    EXPECT_EQ(w->EmptyColumns(), 0);

    TZOLVVisualData silence{};
    // New columns enter at x = 19 and push the older ones left by one. After 19 silent records the
    // loud column is at x = 0, and the twentieth pushes it out.
    for (int i = 0; i < 19; ++i)
        w->VisualDataChanged(silence);
    EXPECT_EQ(colour(0, 4), 0xFF0000u) << "scrolled to the left edge";
    w->VisualDataChanged(silence);
    EXPECT_EQ(colour(0, 4), 0u) << "and out";
    EXPECT_EQ(w->EmptyColumns(), 20);
    // The first of these two records raises the count to 21, one past the width, and the second
    // leaves it there. A loud record sets it back to 0.
    w->VisualDataChanged(silence);
    w->VisualDataChanged(silence);
    EXPECT_EQ(w->EmptyColumns(), 21) << "counting stops past the width";

    w->SetSource(TRUKSignalSource::ssRight);
    w->VisualDataChanged(loud);
    EXPECT_EQ(w->EmptyColumns(), 0);
    EXPECT_EQ(colour(19, 3), 0u) << "0.2 of 10 rows: 4 … 5";
    EXPECT_EQ(colour(19, 4), 0xFF0000u);
}

TEST_F(SoundDisplaysTest, SpectrogramShadesByLevelAndKeepsItsHistoryOnResize) {
    auto* g = Place(new TRUKSpectrogramDisplay(nullptr), 0, 0);
    MakeFrames(*g->Skin(), 12, 6, {0x000000});
    g->SetColorBackground(0xFF000000);
    g->SetColorContent(0xFFFFFFFF);
    TZOLVVisualData data{};
    // The shade is ln(a + 1) / 4 of the full range: 6 / 4 is cut to 1 and gives 255, while 2 / 4
    // gives 127. Low bins are at the bottom and high bins at the top.
    data.Spectrum[2][255] = float(std::exp(6.0) - 1);       // top row, full
    data.Spectrum[2][255 - 213] = float(std::exp(2.0) - 1); // bottom row (bin 255 - 255 × 5 / 6), half
    g->VisualDataChanged(data);
    // The width is read from the buffer on each call because the buffer is replaced by a narrower
    // one further down.
    auto grey = [&](Integer x, Integer y) {
        return g->Buffer()->Colors()[y * g->Buffer()->Width() + x].rgbRed;
    };
    EXPECT_EQ(grey(11, 0), 255);
    EXPECT_EQ(grey(11, 5), 127);
    EXPECT_EQ(grey(11, 2), 0);

    // The offsets take 4 columns on the left and a row each at top and bottom, so the 12 × 6
    // buffer becomes 8 × 4. With no offset on the right, the newest column is still painted at x =
    // 11, now starting on row 1.
    g->SetContentOffsets(TRect(4, 1, 0, 1));
    ASSERT_EQ(g->Buffer()->Width(), 8);
    ASSERT_EQ(g->Buffer()->Height(), 4);
    EXPECT_EQ(grey(7, 0), 255) << "the newest column stays at the right";
    scenetest::Surface s(12, 6);
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(11, 1), 0xFFFFFFu) << "drawn at the content offsets";
    EXPECT_EQ(s.At(11, 0), 0x000000u);
}

// ---- Visual display

class PictureService : public TRUKBindingProviderCustomService, public IRUKBindingServiceImage {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceImage)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    // The answer decides what the visual display shows: the logo while it is false, the picture
    // once it is true.
    bool ImageIsAssigned() override { return Assigned; }
    void ImageClientDisplaySizeChanged() override {}
    void ImageDraw(HDC dc, const TRect& r) override {
        HBRUSH brush = CreateSolidBrush(COLORREF(0x00FF00));
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }
    bool Assigned = false;
};

class PictureProvider : public TRUKCustomProvider {
public:
    PictureProvider() : TRUKCustomProvider(nullptr) {
        picture = new PictureService(this);
        // The name must be the one that LinkAdd uses as the source, or the display finds no
        // picture service.
        Binding()->RegisterService(u"DisplayValue", picture);
    }
    void Switch(bool on) {
        // The flag is set before the notification, because the display asks for it while being
        // notified: the tests see the new state as soon as Switch returns.
        picture->Assigned = on;
        Binding()->NotifyPinChanged(u"DisplayValue");
    }
    PictureService* picture;
};

TEST_F(SoundDisplaysTest, VisualDisplaySlidesTheLogoAwayAndBackInFifteenSteps) {
    PictureProvider provider;
    auto* v = Place(new TRUKVisualDisplay(nullptr), 0, 0);
    MakeFrames(*v->Skin(), 30, 30, {0x0000FF});
    v->Bindings()->LinkAdd(&provider, u"DisplayValue", u"DisplayValue");
    EXPECT_EQ(v->State(), dtLogo);

    provider.Switch(true);
    EXPECT_EQ(v->State(), dtExpanding);
    EXPECT_TRUE(v->GetInProgress());
    int steps = 0;
    // The frames are stepped by hand, so the count does not depend on a timer. The limit of 100
    // turns an animation that never ends into a failed check instead of a hang.
    while (v->State() == dtExpanding && steps < 100) {
        v->ProcessFrame();
        ++steps;
    }
    EXPECT_EQ(steps, 16) << "15 slides and the stop";
    EXPECT_EQ(v->State(), dtVisual);
    EXPECT_EQ(v->Alpha(), 255);
    scenetest::Surface s(30, 30);
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(15, 15), 0x00FF00u) << "the picture";

    // Another visualization: a cross-fade of 15 steps.
    v->VisualSourceChanging();
    EXPECT_EQ(v->State(), dtVisualChoosing);
    steps = 0;
    while (v->State() == dtVisualChoosing && steps < 100) {
        v->ProcessFrame();
        ++steps;
    }
    EXPECT_EQ(steps, 16) << "15 fading steps and the stop";
    EXPECT_EQ(v->State(), dtVisual);

    provider.Switch(false);
    EXPECT_EQ(v->State(), dtCollapsing);
    // The logo starts its whole height above the display and comes down 30 / 15 = 2 pixels a step,
    // so after 8 steps it is at -30 + 16 = -14.
    EXPECT_EQ(v->LogoOffset(), -30.0f);
    for (int i = 0; i < 8; ++i)
        v->ProcessFrame();
    scenetest::Surface t(30, 30);
    layout.Paint(t.DC());
    // The logo 14 pixels above its place; below it the picture at 255 - 8 × 17 over black.
    EXPECT_EQ(t.At(15, 0), 0x0000FFu) << "the logo sliding down into view";
    EXPECT_EQ(t.At(15, 15), 0x0000FFu);
    EXPECT_NEAR(double(t.At(15, 29) >> 8), 119.0, 3.0) << "the picture fading under it";
    // The count goes on from the 8 frames already run, so the total is again 15 steps and the one
    // that stops.
    steps = 8;
    while (v->State() == dtCollapsing && steps < 100) {
        v->ProcessFrame();
        ++steps;
    }
    EXPECT_EQ(steps, 16);
    EXPECT_EQ(v->State(), dtLogo);
    EXPECT_FALSE(RUKAnimationManager()->Contains(v));

    // With the switch off the state changes inside the notification itself, passing through
    // neither dtExpanding nor dtCollapsing.
    UseVisualDisplayAnimation = false;
    provider.Switch(true);
    EXPECT_EQ(v->State(), dtVisual) << "without animation at once";
    provider.Switch(false);
    EXPECT_EQ(v->State(), dtLogo);
}

} // namespace

namespace {

TEST(SoundDisplaysSkin, TheLayoutCreatesTheSoundDisplaysByClassName) {
    scenetest::TestHost host;
    host.DocumentName = u"Visuals";
    TRUKLayout layout(&host);
    TRUKSkinResources resources;
    // The empty u"" in front of the macro makes the joined literal a UTF-16 one, as UnicodeString
    // needs.
    resources.Files().AddFromFile(UnicodeString(u"" ZOLV_TEST_SOURCE_DIR) + u"/data/Visuals.xml");
    TRUKSchema schema(&resources);
    layout.LoadFromSkin(&schema);
    TRUKLayoutCustomItem* item = nullptr;
    ASSERT_TRUE(layout.Find(u"Sound", item));
    auto* panel = rtl::As<TRUKLayoutContainer>(item);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetControlCount(), 4);
    // Controls are read by position, so this relies on the order in the XML. The cast gives null
    // for another class, which makes each check a test of the class name lookup.
    auto* spectrum = rtl::As<TRUKSpectrumDisplay>(panel->GetControl(0));
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(spectrum->Orientation(), soBottom);
    EXPECT_EQ(spectrum->PeakSegmentation(), 3);
    EXPECT_EQ(spectrum->Source(), TRUKSignalSource::ssLeft);
    auto* wave = rtl::As<TRUKWaveFormDisplay>(panel->GetControl(1));
    ASSERT_TRUE(wave);
    // Four different values would reveal sides that were swapped while loading.
    EXPECT_EQ(wave->ContentOffsets(), TRect(1, 2, 3, 4));
    EXPECT_EQ(wave->Source(), TRUKSignalSource::ssRight);
    EXPECT_TRUE(rtl::As<TRUKSpectrogramDisplay>(panel->GetControl(2)));
    EXPECT_TRUE(rtl::As<TRUKVisualDisplay>(panel->GetControl(3)));
}

} // namespace
