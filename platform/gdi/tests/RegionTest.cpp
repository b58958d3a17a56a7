// Regions: combination results as rectangle lists, region data blocks, shapes and queries.

#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Small regions with known corners go through creation, combination, export and hit testing, and
// the results are compared with rectangle lists and points worked out by hand. Rects calls
// GetRegionData twice, first for the size and then for the block, and copies the rectangles out of
// it. Same compares such lists, and Show prints them when a comparison fails.
std::vector<RECT> Rects(HRGN r) {
    DWORD n = GetRegionData(r, 0, nullptr);
    std::vector<char> buf(n);
    auto* d = reinterpret_cast<RGNDATA*>(buf.data());
    EXPECT_EQ(GetRegionData(r, n, d), n);
    std::vector<RECT> out(d->rdh.nCount);
    std::memcpy(out.data(), d->Buffer, out.size() * sizeof(RECT));
    return out;
}

// The comparison depends on order, so it also fixes the order of the bands: top to bottom, then
// left to right.
bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!EqualRect(&a[i], &b[i])) return false;
    return true;
}

std::string Show(const std::vector<RECT>& v) {
    std::string s;
    for (const RECT& r : v)
        s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
             "," + std::to_string(r.bottom) + ")";
    return s;
}

} // namespace

TEST(Regions, CombineGivesBandedRectangles) {
    // A = (0,0,10,10), B = (5,5,15,15).
    struct Case {
        // CombineRgn returns the kind: one rectangle makes a simple region, several a complex one.
        int mode, kind;
        std::vector<RECT> rects;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
        {RGN_OR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
        {RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
        {RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}},
    };
    // RGN_XOR has three bands: y 0 to 5 holds only A, y 10 to 15 only B. From 5 to 10 the shared x
    // range 5 to 10 drops out, which leaves 0 to 5 and 10 to 15 as separate rectangles.
    for (const auto& c : cases) {
        // CombineRgn writes into an existing region, so d must be created first, even though its
        // old content is replaced.
        HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
        EXPECT_TRUE(Same(Rects(d), c.rects)) << c.mode << ": " << Show(Rects(d));
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(d);
    }
}

TEST(Regions, EmptyResultsAndInPlaceCombination) {
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(10, 10, 12, 12);
    // The squares share no point, and a is source and destination at once.
    EXPECT_EQ(CombineRgn(a, a, b, RGN_AND), NULLREGION);
    RECT box{1, 1, 1, 1};
    EXPECT_EQ(GetRgnBox(a, &box), NULLREGION);
    EXPECT_TRUE(IsRectEmpty(&box));
    EXPECT_EQ(CombineRgn(a, a, b, 99), ERROR);
    DeleteObject(a);
    DeleteObject(b);
}

TEST(Regions, DataBlocksRoundTripAndBadBlocksAreRefused) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(20, 0, 30, 10);
    CombineRgn(a, a, b, RGN_OR);
    DWORD n = GetRegionData(a, 0, nullptr);
    // A 32-byte header plus two 16-byte rectangles: the gap from x 10 to 20 keeps them from
    // merging.
    EXPECT_EQ(n, 32u + 2 * 16u);
    std::vector<char> buf(n);
    auto* d = reinterpret_cast<RGNDATA*>(buf.data());
    EXPECT_EQ(GetRegionData(a, n - 1, d), 0u); // too small
    ASSERT_EQ(GetRegionData(a, n, d), n);
    EXPECT_EQ(d->rdh.rcBound.right, 30);
    HRGN c = ExtCreateRegion(nullptr, n, d);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(EqualRgn(a, c));
    d->rdh.nCount = 1000; // more rectangles than the block holds
    EXPECT_EQ(ExtCreateRegion(nullptr, n, d), nullptr);
    // The count is put back so that only the header size, now below 32, can cause the next
    // refusal.
    d->rdh.nCount = 2;
    d->rdh.dwSize = 16;
    EXPECT_EQ(ExtCreateRegion(nullptr, n, d), nullptr);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(c);
}

TEST(Regions, ShapesAndQueries) {
    HRGN e = CreateEllipticRgn(0, 0, 10, 10);
    EXPECT_TRUE(PtInRegion(e, 5, 5));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    RECT box{};
    EXPECT_EQ(GetRgnBox(e, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 10);
    // RectInRegion asks for any overlap, so the one-pixel corner must lie wholly outside the
    // ellipse.
    RECT corner{0, 0, 1, 1}, middle{4, 4, 6, 6};
    EXPECT_FALSE(RectInRegion(e, &corner));
    EXPECT_TRUE(RectInRegion(e, &middle));
    OffsetRgn(e, 100, 0);
    EXPECT_TRUE(PtInRegion(e, 105, 5));

    // A triangle: winding and alternate agree; a self-overlapping star does not.
    POINT tri[] = {{0, 0}, {10, 0}, {0, 10}};
    // The slanted edge is x + y = 10: (1,1) sums to 2 and is inside, (8,8) sums to 16 and is
    // outside.
    HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(t, 1, 1));
    EXPECT_FALSE(PtInRegion(t, 8, 8));
    POINT star[] = {{5, 0}, {8, 10}, {0, 3}, {10, 3}, {2, 10}};
    // The outline goes round the centre twice in the same direction. Two is even, so ALTERNATE
    // leaves a hole; it is not zero, so WINDING fills it.
    HRGN sa = CreatePolygonRgn(star, 5, ALTERNATE), sw = CreatePolygonRgn(star, 5, WINDING);
    EXPECT_FALSE(PtInRegion(sa, 5, 5)); // the centre is a hole by alternate filling
    EXPECT_TRUE(PtInRegion(sw, 5, 5));
    EXPECT_EQ(CreatePolygonRgn(tri, 1, WINDING), nullptr);

    HRGN rr = CreateRoundRectRgn(0, 0, 20, 20, 10, 10);
    EXPECT_FALSE(PtInRegion(rr, 0, 0));
    // The corner ellipses reach 5 pixels in, so the middle of each side lies on a straight
    // stretch.
    EXPECT_TRUE(PtInRegion(rr, 10, 0));
    EXPECT_TRUE(PtInRegion(rr, 0, 10));
    for (HRGN h : {e, t, sa, sw, rr})
        DeleteObject(h);
}
