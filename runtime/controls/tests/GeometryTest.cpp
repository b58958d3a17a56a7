/*
 * Pins the integer arithmetic behind layout and skin drawing with literal inputs and exact
 * results, so a change of one pixel in rounding fails here. The tests share no state and need no
 * window. Within a test the order matters: each margin calculation overwrites the same zone array,
 * the scale factor keeps the ratio last given to it, and the size calculator takes its items and
 * the available size before Calculate fills in the sizes.
 */
#include "runtime/controls/VUX.Geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Geometry, HalvesCentresAndPatternCounts) {
    // Halving rounds down, not toward zero: -1.5 becomes -2 and 1.5 becomes 1, so a position does
    // not jump as it crosses zero.
    EXPECT_EQ(acHalfCoordinate(-3), -2);
    EXPECT_EQ(acHalfCoordinate(3), 1);
    EXPECT_EQ(acRectCenter(TRect(0, 0, 10, 10), 3, 3), TRect(3, 3, 6, 6));
    EXPECT_EQ(acRectCenter(TRect(-5, -5, 0, 0)), TPoint(-3, -3));
    // A partly covered pattern counts as a whole one: 10 over 3 needs 4. A zero pattern size gives
    // 0 instead of dividing by it.
    EXPECT_EQ(acCalcPatternCount(10, 3), 4);
    EXPECT_EQ(acCalcPatternCount(9, 3), 3);
    EXPECT_EQ(acCalcPatternCount(0, 3), 0);
    EXPECT_EQ(acCalcPatternCount(5, 0), 0);
}

TEST(Geometry, SettersKeepTheDocumentedEdge) {
    // With one number the opposite edge stays and the number is the new width: 50 - 15 = 35.
    EXPECT_EQ(acRectSetLeft(TRect(10, 0, 50, 5), 15), TRect(35, 0, 50, 5));
    EXPECT_EQ(acRectSetTop(TRect(0, 10, 5, 50), 15), TRect(0, 35, 5, 50));
    // With two numbers the first is the edge's position and the second the width: 2 + 15 = 17.
    EXPECT_EQ(acRectSetLeft(TRect(10, 0, 50, 5), 2, 15), TRect(2, 0, 17, 5));
    EXPECT_EQ(acRectSetRight(TRect(10, 0, 50, 5), 30, 15), TRect(15, 0, 30, 5));
    EXPECT_TRUE(acRectIsEmpty(TRect(0, 0, 0, 5)));
    EXPECT_FALSE(acSizeIsEmpty(TSize(-1, 3)));
    TMargins m;
    acRectToMargins(TRect(1, 2, 3, 4), m);
    EXPECT_EQ(m.Left, 1);
    EXPECT_EQ(m.Bottom, 2);
    EXPECT_EQ(m.Right, 3);
    EXPECT_EQ(m.Top, 4);
}

TEST(Geometry, ContentByBorders) {
    const TRect r(10, 10, 100, 100), m(1, 2, 3, 4);
    // Only the listed sides move inward: left 10 + 1 = 11, bottom 100 - 4 = 96.
    EXPECT_EQ(acRectContent(r, m, acBorder(mLeft) | acBorder(mBottom), true), TRect(11, 10, 100, 96));
    // Outside: the sides not listed are pushed out.
    EXPECT_EQ(acRectContent(r, m, acBorder(mLeft) | acBorder(mBottom), false), TRect(10, 8, 103, 100));
    EXPECT_EQ(acRectContent(r, m, acAllBorders, true), acRectContent(r, m));
}

TEST(Geometry, FitModes) {
    // Fit only shrinks, while proportional stretch also enlarges; both use the smaller ratio. Fill
    // uses the larger: 50x50 in 200x100 has ratios 4 and 2, giving 200x200, which overflows the
    // area's height.
    struct Case {
        TVUXFitMode mode;
        TSize area, content, expected;
    } cases[] = {
        {afmFit, {200, 100}, {50, 50}, {50, 50}},
        {afmFit, {200, 100}, {400, 100}, {200, 50}},
        {afmFit, {200, 100}, {100, 400}, {25, 100}},
        {afmNormal, {200, 100}, {30, 40}, {30, 40}},
        {afmStretch, {200, 100}, {30, 40}, {200, 100}},
        {afmProportionalStretch, {200, 100}, {50, 50}, {100, 100}},
        {afmProportionalStretch, {200, 100}, {400, 100}, {200, 50}},
        {afmFill, {200, 100}, {50, 50}, {200, 200}},
        {afmFill, {200, 100}, {400, 100}, {400, 100}},
    };
    for (auto& c : cases)
        EXPECT_EQ(acFitSize(c.area, c.content, c.mode), c.expected) << int(c.mode);
    // Content with a zero side has no ratio, so every mode answers 0x0, even plain stretch.
    for (auto mode : {afmNormal, afmStretch, afmProportionalStretch, afmFit, afmFill}) {
        EXPECT_EQ(acFitSize(TSize(200, 100), TSize(0, 50), mode), TSize(0, 0));
        EXPECT_EQ(acFitSize(TSize(200, 100), TSize(50, 0), mode), TSize(0, 0));
    }
    EXPECT_EQ(acFitRect(TRect(0, 0, 200, 100), 50, 50, afmFit, true), TRect(75, 25, 125, 75));
    EXPECT_EQ(acFitRect(TRect(5, 5, 205, 105), 50, 50, afmFit, false), TRect(5, 5, 55, 55));
}

TEST(Geometry, NineZones) {
    TVUXBitmapMarginZones z;
    const TRect r(0, 0, 100, 50);
    // Without margins the client takes the whole rectangle. The loop relies on mzClient lying
    // outside indexes 0 to 7.
    acMarginCalculateRects(r, TRect(), r, z, smStretch);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(acRectIsEmpty(z[i])) << i;
    EXPECT_EQ(z[mzClient], r);

    // Margins keep their source thickness at the target's edges: the right column starts at 100 -
    // 20 = 80, the bottom row at 50 - 15 = 35.
    acMarginCalculateRects(r, TRect(10, 5, 20, 15), TRect(0, 0, 40, 30), z, smStretch);
    EXPECT_EQ(z[mzLeftTop], TRect(0, 0, 10, 5));
    EXPECT_EQ(z[mzLeft], TRect(0, 5, 10, 35));
    EXPECT_EQ(z[mzLeftBottom], TRect(0, 35, 10, 50));
    EXPECT_EQ(z[mzTop], TRect(10, 0, 80, 5));
    EXPECT_EQ(z[mzBottom], TRect(10, 35, 80, 50));
    EXPECT_EQ(z[mzRight], TRect(80, 5, 100, 35));
    EXPECT_EQ(z[mzRighTop], TRect(80, 0, 100, 5));
    EXPECT_EQ(z[mzRightBottom], TRect(80, 35, 100, 50));
    EXPECT_EQ(z[mzClient], TRect(10, 5, 80, 35));

    // Centre mode: the client keeps the source client's size (10 x 10), the margins share the
    // rest by their weights; 15 * 1 / 2 = 7.5 rounds to even.
    acMarginCalculateRects(TRect(0, 0, 25, 40), TRect(5, 10, 5, 0), TRect(0, 0, 20, 20), z, smCenter);
    // Both side margins round to 8, so the client spans 8 to 25 - 8 = 17. Vertically the bottom
    // weight is 0 and the top takes all 30.
    EXPECT_EQ(z[mzClient], TRect(8, 30, 17, 40));
    EXPECT_TRUE(acMarginIsZoneFixed(mzClient, smCenter));
    EXPECT_FALSE(acMarginIsZoneFixed(mzLeftTop, smCenter));
    EXPECT_TRUE(acMarginIsZoneFixed(mzRighTop, smTile));
    EXPECT_FALSE(acMarginIsZoneFixed(mzClient, smStretch));
}

TEST(Geometry, CommonFactorsAndScale) {
    Integer a = 12, b = 18;
    acNOD(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    TVUXScaleFactor f;
    EXPECT_FALSE(f.IsAssigned());
    // An unassigned factor leaves values unchanged.
    EXPECT_EQ(f.Scale(7), 7);
    f.ChangeScale(96, 144);
    EXPECT_EQ(f.Numerator, 2);
    EXPECT_EQ(f.Denominator, 3);
    EXPECT_EQ(f.Scale(100), 67);
    // Scaling and back is not exact: 100 * 2 / 3 rounds to 67, and 67 * 3 / 2 = 100.5 rounds to
    // 101.
    EXPECT_EQ(f.Normalize(67), 101);
    EXPECT_EQ(f.Scale(TRect(0, 0, 30, 60)), TRect(0, 0, 20, 40));
}

TEST(Geometry, AutoSize) {
    {
        TVUXAutoSizeCalculator c;
        // The arguments are minimum, maximum and whether the item may grow; a maximum of 0 means
        // no limit.
        c.Add(10, 0, true);
        c.AvailableSize = 100;
        c.Calculate();
        EXPECT_EQ(c[0].Size, 100);
    }
    {
        TVUXAutoSizeCalculator c;
        c.Add(10, 0, false);
        c.AvailableSize = 100;
        c.Calculate();
        EXPECT_EQ(c[0].Size, 10);
    }
    {
        // Limits hold; the rest goes to the item that may still grow.
        TVUXAutoSizeCalculator c;
        c.Add(10, 20, true);
        c.Add(10, 0, true);
        c.Add(5, 0, false);
        c.AvailableSize = 101;
        c.Calculate();
        // The fixed item leaves 96, or 48 each; the first stops at 20 and the second takes the
        // other 76.
        EXPECT_EQ(c[0].Size, 20);
        EXPECT_EQ(c[1].Size, 76);
        EXPECT_EQ(c[2].Size, 5);
    }
    {
        // Too little room: nobody goes below its minimum.
        TVUXAutoSizeCalculator c;
        c.Add(30, 0, true);
        c.Add(30, 0, true);
        c.AvailableSize = 40;
        c.Calculate();
        // The sizes then total 60, more than the 40 available, so callers must expect an overrun.
        EXPECT_EQ(c[0].Size, 30);
        EXPECT_EQ(c[1].Size, 30);
    }
}

} // namespace
