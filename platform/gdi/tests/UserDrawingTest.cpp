// Edges, frame controls, images in states and focus rectangles in the classic colours: pixel
// tables at the edges for each flag.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/gdi/tests/TestDib.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using zolv::gditest::Dib;

namespace {

// Clear fills the bitmap with this colour, so a pixel still holding it was not drawn on. That
// holds only while no system colour under test equals RGB(1, 2, 3).
constexpr COLORREF kMarker = RGB(1, 2, 3);
// Lies outside the COLOR_* indices, which start at 0, so it can share an int field with them.
constexpr int kUntouched = -1;

// The colour is looked up when a pixel is checked, so the tables name roles such as COLOR_3DSHADOW
// and do not depend on the values the system colours currently have.
COLORREF Expect(int sys) {
    return sys == kUntouched ? kMarker : GetSysColor(sys);
}

struct Probe {
    int x, y, sys; // a COLOR_* index, or kUntouched
};

// Uses EXPECT and not ASSERT, so one wrong pixel does not hide the others. The coordinates in the
// message identify the probe, and the caller's SCOPED_TRACE identifies the case.
void Check(HDC dc, const std::vector<Probe>& probes) {
    for (const Probe& p : probes)
        EXPECT_EQ(GetPixel(dc, p.x, p.y), Expect(p.sys)) << "at " << p.x << "," << p.y;
}

// Has to run before the drawing under test: kUntouched probes compare against the fill made here.
void Clear(Dib& d) {
    HBRUSH b = CreateSolidBrush(kMarker);
    RECT all{0, 0, d.w, d.h};
    FillRect(d.dc, &all, b);
    DeleteObject(b);
}

// One-letter names keep each row of the pixel tables on a line. Apart from U they are COLOR_*
// indices and go through Expect, never straight into a comparison with GetPixel.
constexpr int L = COLOR_3DLIGHT, D = COLOR_3DDKSHADOW, S = COLOR_3DSHADOW, H = COLOR_3DHIGHLIGHT,
              F = COLOR_3DFACE, W = COLOR_WINDOW, K = COLOR_WINDOWFRAME, T = COLOR_WINDOWTEXT, U = kUntouched;

} // namespace

TEST(UserDrawing, EdgesTakeTheClassicColoursOnEachSide) {
    // A 10 x 8 rectangle: the outer layer's corners and sides, the inner layer's sides, the middle.
    struct Case {
        const char* name;
        UINT edge, flags;
        // Each field is one probed pixel. In the 10 x 8 rectangle the outer layer is column 0, row
        // 0, column 9 and row 7, and the inner layer lies one pixel further in. With all four
        // sides drawn, the shared corners (9, 0) and (0, 7) take the bottom and right colour:
        // raised gives D at both, while the top-left case gives L there because nothing is drawn
        // over the ends of its lines.
        int tl, top, left, tr, bl, bottom, right, br, inTop, inLeft, inBottom, inRight, middle;
    } cases[] = {
        {"raised", EDGE_RAISED, BF_RECT, L, L, L, D, D, D, D, D, H, H, S, S, U},
        {"sunken", EDGE_SUNKEN, BF_RECT, S, S, S, H, H, H, H, H, D, D, L, L, U},
        {"etched", EDGE_ETCHED, BF_RECT, S, S, S, H, H, H, H, H, H, H, S, S, U},
        {"bump", EDGE_BUMP, BF_RECT, L, L, L, D, D, D, D, D, D, D, L, L, U},
        {"soft raised", EDGE_RAISED, BF_RECT | BF_SOFT, H, H, H, D, D, D, D, D, L, L, S, S, U},
        {"soft sunken", EDGE_SUNKEN, BF_RECT | BF_SOFT, D, D, D, H, H, H, H, H, S, S, L, L, U},
        {"middle", EDGE_RAISED, BF_RECT | BF_MIDDLE, L, L, L, D, D, D, D, D, H, H, S, S, F},
        {"flat", EDGE_RAISED, BF_RECT | BF_FLAT | BF_MIDDLE, S, S, S, S, S, S, S, S, F, F, F, F, W},
        {"mono", EDGE_SUNKEN, BF_RECT | BF_MONO | BF_MIDDLE, K, K, K, K, K, K, K, K, W, W, W, W, W},
        {"mono before flat", EDGE_SUNKEN, BF_RECT | BF_MONO | BF_FLAT, K, K, K, K, K, K, K, K, W, W, W, W, U},
        // Only the top and left: their lines run to the ends of the sides.
        {"top left", EDGE_RAISED, BF_TOPLEFT, L, L, L, L, L, U, U, U, H, H, U, U, U},
        {"bottom right", EDGE_RAISED, BF_BOTTOMRIGHT, U, U, U, D, D, D, D, D, U, U, S, S, U},
        // An inner layer alone sits on the rectangle's edge.
        {"inner alone", BDR_RAISEDINNER, BF_RECT, H, H, H, S, S, S, S, S, U, U, U, U, U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bitmap for each case, so that no pixel of an earlier edge can satisfy a later
        // probe.
        Dib d(10, 8);
        Clear(d);
        RECT r{0, 0, 10, 8};
        ASSERT_TRUE(DrawEdge(d.dc, &r, c.edge, c.flags));
        // The order of these probes follows the fields of Case. The inner ones sit at row 1,
        // column 1, row 6 and column 8, and (5, 4) is clear of both layers, so it changes only
        // with BF_MIDDLE.
        Check(d.dc, {{0, 0, c.tl},
                     {5, 0, c.top},
                     {0, 4, c.left},
                     {9, 0, c.tr},
                     {0, 7, c.bl},
                     {5, 7, c.bottom},
                     {9, 4, c.right},
                     {9, 7, c.br},
                     {5, 1, c.inTop},
                     {1, 4, c.inLeft},
                     {5, 6, c.inBottom},
                     {8, 4, c.inRight},
                     {5, 4, c.middle}});
    }
}

// With BF_ADJUST each side that was drawn moves in by one pixel per layer. EDGE_RAISED has two
// layers, so left goes from 2 to 4 and right from 12 to 10. A single outer layer on the top and
// left moves only those sides, by 1.
TEST(UserDrawing, EdgesAdjustTheRectangleByTheLinesDrawn) {
    Dib d(20, 20);
    struct Case {
        UINT edge, flags;
        RECT in, out;
    } cases[] = {
        {EDGE_RAISED, BF_RECT | BF_ADJUST, {2, 3, 12, 13}, {4, 5, 10, 11}},
        {BDR_SUNKENOUTER, BF_TOPLEFT | BF_ADJUST, {2, 3, 12, 13}, {3, 4, 12, 13}},
        {EDGE_ETCHED, BF_RECT, {2, 3, 12, 13}, {2, 3, 12, 13}}, // no BF_ADJUST: unchanged
    };
    for (const Case& c : cases) {
        // Works on a copy because DrawEdge writes the adjusted rectangle back through the pointer.
        RECT r = c.in;
        ASSERT_TRUE(DrawEdge(d.dc, &r, c.edge, c.flags));
        EXPECT_EQ(r, c.out);
    }
    // Window origins move the edge like any drawing.
    Clear(d);
    // Logical (0, 0) now falls on device pixel (5, 5). The origin has to be put back before the
    // pixels are read, since GetPixel takes logical coordinates as well.
    SetViewportOrgEx(d.dc, 5, 5, nullptr);
    RECT r{0, 0, 4, 4};
    DrawEdge(d.dc, &r, EDGE_SUNKEN, BF_RECT);
    SetViewportOrgEx(d.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(d.dc, 5, 5), GetSysColor(COLOR_3DSHADOW));
    // The pixel diagonally outside the moved corner has to stay as it was.
    EXPECT_EQ(GetPixel(d.dc, 4, 4), kMarker);
    RECT diagonal{0, 0, 4, 4};
    // Diagonal edges are expected to be refused with FALSE, even with valid side flags beside
    // BF_DIAGONAL.
    EXPECT_FALSE(DrawEdge(d.dc, &diagonal, EDGE_RAISED, BF_DIAGONAL | BF_TOP | BF_LEFT));
}

TEST(UserDrawing, FrameControlsInTheClassicLook) {
    struct Case {
        const char* name;
        UINT type, state;
        // The check box is square whatever the rectangle. In the 23 x 13 case its side is 13 and
        // it starts at (23 - 13) / 2 = 5, so it covers columns 5 to 17 and leaves 4 and 18
        // untouched.
        int w, h;
        // The probes sit where a state changes the picture. A checked push button has a chequered
        // middle, highlight where x + y is even: (2, 2) and (3, 3) are H, (3, 2) is F. The radio
        // button leaves its corner (0, 0) untouched, because only the circle is drawn.
        std::vector<Probe> probes;
        // Equals the input unless DFCS_ADJUSTRECT is given. The pushed case gives it, and its two
        // edge layers turn {0, 0, 10, 8} into {2, 2, 8, 6}.
        RECT adjusted; // the rectangle after the call
    } cases[] = {
        {"push button",
         DFC_BUTTON,
         DFCS_BUTTONPUSH,
         10,
         8,
         {{0, 0, H}, {1, 1, L}, {9, 7, D}, {8, 6, S}, {9, 0, D}, {5, 4, F}},
         {0, 0, 10, 8}},
        {"pushed",
         DFC_BUTTON,
         DFCS_BUTTONPUSH | DFCS_PUSHED | DFCS_ADJUSTRECT,
         10,
         8,
         {{0, 0, S}, {1, 1, D}, {9, 7, H}, {8, 6, L}, {5, 4, F}},
         {2, 2, 8, 6}},
        {"checked push",
         DFC_BUTTON,
         DFCS_BUTTONPUSH | DFCS_CHECKED,
         10,
         8,
         {{0, 0, S}, {2, 2, H}, {3, 2, F}, {3, 3, H}},
         {0, 0, 10, 8}},
        {"flat push",
         DFC_BUTTON,
         DFCS_BUTTONPUSH | DFCS_FLAT,
         10,
         8,
         {{0, 0, S}, {1, 1, F}, {5, 4, W}},
         {0, 0, 10, 8}},
        {"check box",
         DFC_BUTTON,
         DFCS_BUTTONCHECK,
         13,
         13,
         {{0, 0, S}, {1, 1, D}, {12, 12, H}, {11, 11, L}, {6, 6, W}},
         {0, 0, 13, 13}},
        {"checked",
         DFC_BUTTON,
         DFCS_BUTTONCHECK | DFCS_CHECKED,
         13,
         13,
         {{3, 5, T}, {3, 7, T}, {3, 4, W}, {5, 9, T}, {9, 3, T}, {9, 6, W}},
         {0, 0, 13, 13}},
        {"inactive checked",
         DFC_BUTTON,
         DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE,
         13,
         13,
         {{3, 5, S}, {6, 3, F}},
         {0, 0, 13, 13}},
        {"check box centred in a wide rectangle",
         DFC_BUTTON,
         DFCS_BUTTONCHECK,
         23,
         13,
         {{4, 6, U}, {5, 0, S}, {17, 12, H}, {18, 6, U}},
         {0, 0, 23, 13}},
        {"radio",
         DFC_BUTTON,
         DFCS_BUTTONRADIO | DFCS_CHECKED,
         12,
         12,
         {{0, 0, U}, {0, 5, S}, {11, 6, H}, {1, 5, D}, {10, 6, L}, {3, 6, W}, {5, 5, T}, {6, 6, T}},
         {0, 0, 12, 12}},
        {"scroll up",
         DFC_SCROLL,
         DFCS_SCROLLUP,
         17,
         17,
         {{0, 0, L},
          {1, 1, H},
          {16, 16, D},
          {8, 6, COLOR_BTNTEXT},
          {5, 9, COLOR_BTNTEXT},
          {4, 9, F},
          {7, 6, F},
          {8, 10, F}},
         {0, 0, 17, 17}},
        {"scroll down pushed",
         DFC_SCROLL,
         DFCS_SCROLLDOWN | DFCS_PUSHED,
         17,
         17,
         {{0, 0, S}, {1, 1, F}, {9, 10, COLOR_BTNTEXT}, {6, 7, COLOR_BTNTEXT}, {9, 11, F}},
         {0, 0, 17, 17}},
        {"scroll right inactive",
         DFC_SCROLL,
         DFCS_SCROLLRIGHT | DFCS_INACTIVE,
         17,
         17,
         {{9, 8, S}, {6, 5, S}, {7, 12, H}},
         {0, 0, 17, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dib d(c.w, c.h);
        Clear(d);
        RECT r{0, 0, c.w, c.h};
        ASSERT_TRUE(DrawFrameControl(d.dc, &r, c.type, c.state));
        Check(d.dc, c.probes);
        EXPECT_EQ(r, c.adjusted);
    }
    Dib d(4, 4);
    RECT r{0, 0, 4, 4};
    // DFC_CAPTION is expected to fail; it is checked apart from the table because every row there
    // must succeed.
    EXPECT_FALSE(DrawFrameControl(d.dc, &r, DFC_CAPTION, 0));
}

// The glyphs are compared with literal black and white and not with system colours. The white
// probes also show that the background was painted, since Clear had left the marker there.
TEST(UserDrawing, MenuGlyphsAreBlackOnWhite) {
    struct Case {
        const char* name;
        UINT state;
        // The pixels in black and white often lie next to each other to fix the outline. The arrow
        // has its tip at (9, 7) and its base in column 6 from row 4 to 10; the leftward one has
        // its tip at (6, 7) and its base in column 9.
        std::vector<std::pair<int, int>> black, white;
    } cases[] = {
        {"check", DFCS_MENUCHECK, {{4, 6}, {4, 8}, {10, 4}, {6, 10}}, {{0, 0}, {4, 5}, {10, 7}}},
        {"bullet", DFCS_MENUBULLET, {{7, 7}, {8, 8}, {5, 7}}, {{0, 0}, {4, 7}, {7, 11}}},
        {"arrow", DFCS_MENUARROW, {{9, 7}, {6, 4}, {6, 10}, {8, 6}}, {{10, 7}, {6, 3}, {5, 7}}},
        {"arrow leftwards", DFCS_MENUARROWRIGHT, {{6, 7}, {9, 4}, {9, 10}}, {{5, 7}, {10, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dib d(16, 16);
        Clear(d);
        RECT r{0, 0, 16, 16};
        ASSERT_TRUE(DrawFrameControl(d.dc, &r, DFC_MENU, c.state));
        for (auto [x, y] : c.black)
            EXPECT_EQ(GetPixel(d.dc, x, y), 0u) << x << "," << y;
        for (auto [x, y] : c.white)
            EXPECT_EQ(GetPixel(d.dc, x, y), 0xFFFFFFu) << x << "," << y;
    }
    // Transparent: only the glyph is drawn.
    Dib d(16, 16);
    Clear(d);
    RECT r{0, 0, 16, 16};
    DrawFrameControl(d.dc, &r, DFC_MENU, DFCS_MENUCHECK | DFCS_TRANSPARENT);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), kMarker);
    EXPECT_EQ(GetPixel(d.dc, 4, 6), 0u);
}

// Parity counts from the rectangle's own corner, not from the bitmap's: (1, 1) gives 0 and is
// inverted, (1, 4) gives 0 + 3 and is not. Right and bottom are exclusive, so {1, 1, 7, 5} has its
// last column at 6 and its last row at 4.
TEST(UserDrawing, FocusRectanglesInvertEveryOtherPixelAndGoAgain) {
    Dib d(8, 6);
    d.Fill(0x80FFFFFF); // white with an alpha the rectangle leaves alone
    RECT r{1, 1, 7, 5};
    ASSERT_TRUE(DrawFocusRect(d.dc, &r));
    EXPECT_EQ(d.At(1, 1), 0x80000000u);
    EXPECT_EQ(d.At(2, 1), 0x80FFFFFFu);
    EXPECT_EQ(d.At(3, 1), 0x80000000u);
    EXPECT_EQ(d.At(6, 2), 0x80000000u); // (6 - 1) + (2 - 1) is even
    EXPECT_EQ(d.At(1, 4), 0x80FFFFFFu);
    EXPECT_EQ(d.At(2, 4), 0x80000000u);
    // (3 - 1) + (3 - 1) is even too, so this pixel would be inverted if the interior were drawn as
    // well as the border.
    EXPECT_EQ(d.At(3, 3), 0x80FFFFFFu); // inside
    EXPECT_EQ(d.At(0, 0), 0x80FFFFFFu); // outside
    // Inverting the same pixels a second time must restore the picture exactly, which is how a
    // focus rectangle is erased.
    ASSERT_TRUE(DrawFocusRect(d.dc, &r));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(d.At(x, y), 0x80FFFFFFu) << x << "," << y;
}

namespace {

// The callback for DST_COMPLEX. It draws from (0, 0) in its own coordinates and relies on the
// caller to have placed them. The size it was given goes into the vector behind data, which must
// outlive the DrawStateW call. For 6 x 4 the cross is row 2 and column 3.
BOOL DrawCross(HDC dc, LPARAM data, WPARAM, int cx, int cy) {
    auto* seen = reinterpret_cast<std::vector<int>*>(data);
    seen->push_back(cx);
    seen->push_back(cy);
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
    RECT h{0, cy / 2, cx, cy / 2 + 1}, v{cx / 2, 0, cx / 2 + 1, cy};
    FillRect(dc, &h, b);
    FillRect(dc, &v, b);
    DeleteObject(b);
    return 1;
}

// Comparing the whole set of colours finds a stray or blended pixel anywhere in the bitmap, which
// single probes could miss.
std::set<COLORREF> Colours(HDC dc, int w, int h) {
    std::set<COLORREF> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.insert(GetPixel(dc, x, y));
    return s;
}

} // namespace

TEST(UserDrawing, StatesDrawTheImageOrItsShape) {
    // A bitmap: white with one black and one blue pixel (both are shape).
    Dib pic(4, 4);
    pic.Fill(0x00FFFFFF);
    // At takes raw pixels with blue in the low byte, so 0x000000FF below is what GetPixel reports
    // as RGB(0, 0, 255).
    pic.At(1, 1) = 0;
    pic.At(2, 2) = 0x000000FF;
    SelectObject(pic.dc, pic.old); // DrawState selects it itself
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    {
        SCOPED_TRACE("mono bitmap");
        Dib d(8, 8);
        Clear(d);
        // The image goes to (2, 3), here and in the other bitmap cases, so its pixels (1, 1) and
        // (2, 2) land on (3, 4) and (4, 5). The zero width and height leave the size to the
        // bitmap.
        ASSERT_TRUE(DrawStateW(d.dc, red, nullptr, LPARAM(pic.bmp), 0, 2, 3, 0, 0, DST_BITMAP | DSS_MONO));
        EXPECT_EQ(GetPixel(d.dc, 3, 4), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(d.dc, 4, 5), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(d.dc, 2, 3), kMarker); // white is background
        EXPECT_EQ(Colours(d.dc, 8, 8), (std::set<COLORREF>{kMarker, RGB(255, 0, 0)}));
    }
    {
        SCOPED_TRACE("normal bitmap");
        Dib d(8, 8);
        Clear(d);
        ASSERT_TRUE(DrawStateW(d.dc, nullptr, nullptr, LPARAM(pic.bmp), 0, 2, 3, 0, 0, DST_BITMAP));
        EXPECT_EQ(GetPixel(d.dc, 4, 5), RGB(0, 0, 255));
        EXPECT_EQ(GetPixel(d.dc, 2, 3), RGB(255, 255, 255));
    }
    {
        SCOPED_TRACE("disabled bitmap");
        Dib d(8, 8);
        Clear(d);
        ASSERT_TRUE(
            DrawStateW(d.dc, nullptr, nullptr, LPARAM(pic.bmp), 0, 2, 3, 0, 0, DST_BITMAP | DSS_DISABLED));
        // The light copy is shifted by (1, 1), so the light of pixel (1, 1) and the shadow of
        // pixel (2, 2) both fall on (4, 5). That makes (4, 5) the pixel that shows which copy is
        // drawn last.
        EXPECT_EQ(GetPixel(d.dc, 3, 4), GetSysColor(COLOR_3DSHADOW));
        EXPECT_EQ(GetPixel(d.dc, 5, 6), GetSysColor(COLOR_3DHIGHLIGHT)); // (2, 2) moved down and right
        EXPECT_EQ(GetPixel(d.dc, 4, 5), GetSysColor(COLOR_3DSHADOW));    // the shadow covers the light
    }
    {
        SCOPED_TRACE("union bitmap");
        Dib d(8, 8);
        Clear(d);
        ASSERT_TRUE(
            DrawStateW(d.dc, nullptr, nullptr, LPARAM(pic.bmp), 0, 2, 3, 0, 0, DST_BITMAP | DSS_UNION));
        EXPECT_EQ(GetPixel(d.dc, 3, 4), RGB(0, 0, 0));       // (1, 1): x + y even keeps the image
        EXPECT_EQ(GetPixel(d.dc, 2, 3), RGB(255, 255, 255)); // background of the image
        EXPECT_EQ(GetPixel(d.dc, 4, 5), RGB(0, 0, 255));     // (2, 2) even too
    }
    {
        SCOPED_TRACE("disabled text");
        Dib d(60, 20);
        Clear(d);
        ASSERT_TRUE(
            DrawStateW(d.dc, nullptr, nullptr, LPARAM(u"Lyric"), 0, 4, 2, 0, 0, DST_TEXT | DSS_DISABLED));
        // Exactly three colours: smoothed glyph edges would add blends and fail here.
        EXPECT_EQ(Colours(d.dc, 60, 20),
                  (std::set<COLORREF>{kMarker, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHIGHLIGHT)}));
        // The shadow starts up and left of the light copy.
        int firstShadow = -1, firstLight = -1;
        // Scans column by column from the left and finishes a column before stopping, so each
        // value is the leftmost column of its colour.
        for (int x = 0; x < 60 && (firstShadow < 0 || firstLight < 0); ++x)
            for (int y = 0; y < 20; ++y) {
                COLORREF c = GetPixel(d.dc, x, y);
                if (firstShadow < 0 && c == GetSysColor(COLOR_3DSHADOW)) firstShadow = x;
                if (firstLight < 0 && c == GetSysColor(COLOR_3DHIGHLIGHT)) firstLight = x;
            }
        EXPECT_GE(firstShadow, 4);
        EXPECT_EQ(firstLight, firstShadow + 1);
    }
    {
        SCOPED_TRACE("complex");
        Dib d(12, 12);
        Clear(d);
        std::vector<int> seen;
        ASSERT_TRUE(DrawStateW(d.dc, nullptr, &DrawCross, LPARAM(&seen), 0, 3, 2, 6, 4, DST_COMPLEX));
        // The callback must receive the width and height passed to DrawStateW, and must be called
        // once.
        EXPECT_EQ(seen, (std::vector<int>{6, 4}));
        EXPECT_EQ(GetPixel(d.dc, 3, 4), RGB(0, 0, 255)); // (0, 2) of the image
        EXPECT_EQ(GetPixel(d.dc, 6, 2), RGB(0, 0, 255)); // (3, 0)
        EXPECT_EQ(GetPixel(d.dc, 2, 4), kMarker);
        // Without a size the call must fail, because a callback offers nothing to measure, unlike
        // a bitmap or a text.
        EXPECT_FALSE(DrawStateW(d.dc, nullptr, &DrawCross, LPARAM(&seen), 0, 3, 2, 0, 0, DST_COMPLEX));
    }
    DeleteObject(red);
}
