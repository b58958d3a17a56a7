// The canvas against the GDI calls it wraps: each case draws once through TCanvas on a bitmap and
// once with the plain calls on a DC of the same kind, and the pixels must be the same.

#include "platform/vcl/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vcl_canvas_test {

namespace {

constexpr int W = 64, H = 48;

// Two ways to draw one picture: the canvas side uses the wrapper's names and the gdi side spells
// out the expected colours and calls. The name is printed when they differ.
struct Case {
    const char* name;
    std::function<void(TCanvas&)> canvas;
    std::function<void(HDC)> gdi;
};

// A plain 32-bit DIB in a memory DC, cleared to white like the canvas's bitmap.
struct PlainDib {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
    PlainDib() {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = W;
        // A negative height makes the DIB top-down, so row y starts at byte y * W * 4, which is
        // how the comparison addresses it.
        bi.bmiHeader.biHeight = -H;
        bi.bmiHeader.biBitCount = 32;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bmp);
        std::memset(bits, 0xFF, std::size_t(W) * H * 4);
    }
    ~PlainDib() {
        // GDI does not delete a bitmap while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

// The font a new TFont describes, as a separate GDI object. The caller owns it and must delete it
// after selecting it out.
HFONT DefaultFont() {
    TFont f;
    const LOGFONTW lf = f.LogFont();
    return CreateFontIndirectW(&lf);
}

class CanvasVsGdi : public ::testing::TestWithParam<Case> {};

TEST_P(CanvasVsGdi, SamePixels) {
    const Case& c = GetParam();
    TBitmap bmp(W, H, pf32bit);
    // Filling Stride() * H bytes from row 0 relies on the rows lying one after another upwards in
    // memory. It also sets the fourth byte of the pixels, so both sides start from identical
    // bytes.
    std::memset(bmp.ScanLine(0), 0xFF, std::size_t(bmp.Stride()) * H);
    c.canvas(*bmp.Canvas());
    // GDI may batch its drawing, so it is flushed before the bits are read directly from memory.
    GdiFlush();

    PlainDib ref;
    c.gdi(ref.dc);
    GdiFlush();

    // Counts rows, not pixels. A row is W * 4 = 256 bytes and the comparison includes the fourth
    // byte of the pixels, so a difference there fails the case as well.
    int differing = 0;
    for (int y = 0; y < H; ++y)
        differing += std::memcmp(bmp.ScanLine(y), static_cast<const Byte*>(ref.bits) + y * W * 4, W * 4) != 0;
    EXPECT_EQ(differing, 0) << c.name;
}

// The background colour and mode are set with the brush because GDI takes them from the DC, not
// from the brush, when it paints behind text or in the gaps of a dashed line.
void Solid(HDC dc, COLORREF pen, COLORREF brush, int width = 1) {
    SelectObject(dc, CreatePen(PS_SOLID, width, pen));
    SelectObject(dc, CreateSolidBrush(brush));
    SetBkColor(dc, brush);
    SetBkMode(dc, OPAQUE);
}

const Case kCases[] = {
    {"fill rect with the brush",
     [](TCanvas& c) {
         c.Brush()->SetColor(clRed);
         // GDI leaves out the right and bottom edges, so this covers x 4 to 39 and y 5 to 29.
         c.FillRect(Rect(4, 5, 40, 30));
     },
     [](HDC dc) {
         HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
         RECT r{4, 5, 40, 30};
         FillRect(dc, &r, b);
         DeleteObject(b);
     }},
    {"a clear brush fills nothing",
     [](TCanvas& c) {
         // The GDI side draws nothing, so the expected picture is the untouched white start.
         c.Brush()->SetStyle(bsClear);
         c.FillRect(Rect(0, 0, W, H));
     },
     [](HDC) {}},
    {"system colours through the table",
     [](TCanvas& c) {
         c.Brush()->SetColor(clBtnFace);
         c.FillRect(Rect(0, 0, 10, 10));
     },
     [](HDC dc) {
         RECT r{0, 0, 10, 10};
         // This brush belongs to the system and is not deleted, unlike the ones created in the
         // other cases.
         FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
     }},
    {"frame rect",
     [](TCanvas& c) {
         c.Brush()->SetColor(clBlue);
         c.FrameRect(Rect(3, 3, 33, 20));
     },
     [](HDC dc) {
         HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
         RECT r{3, 3, 33, 20};
         FrameRect(dc, &r, b);
         DeleteObject(b);
     }},
    {"rectangle with pen and brush",
     [](TCanvas& c) {
         c.Pen()->SetColor(clGreen);
         c.Pen()->SetWidth(2);
         c.Brush()->SetColor(clYellow);
         c.Rectangle(2, 2, 30, 25);
     },
     [](HDC dc) {
         Solid(dc, RGB(0, 128, 0), RGB(255, 255, 0), 2);
         Rectangle(dc, 2, 2, 30, 25);
     }},
    {"ellipse, round rect and polygon",
     [](TCanvas& c) {
         c.Pen()->SetColor(clNavy);
         c.Brush()->SetColor(clAqua);
         c.Ellipse(1, 1, 30, 20);
         c.RoundRect(30, 2, 60, 30, 8, 8);
         c.Polygon({Point(5, 45), Point(20, 25), Point(35, 45)});
     },
     [](HDC dc) {
         Solid(dc, RGB(0, 0, 128), RGB(0, 255, 255));
         Ellipse(dc, 1, 1, 30, 20);
         RoundRect(dc, 30, 2, 60, 30, 8, 8);
         POINT p[] = {{5, 45}, {20, 25}, {35, 45}};
         Polygon(dc, p, 3);
     }},
    {"lines and polylines with a dashed pen",
     [](TCanvas& c) {
         // Colour and width stay at their defaults, which the GDI side states as black and 1. The
         // same pen object is then changed between two drawings, so the second must pick up the
         // new style and colour.
         c.Pen()->SetStyle(psDash);
         c.MoveTo(0, 10);
         c.LineTo(63, 40);
         c.Pen()->SetStyle(psSolid);
         c.Pen()->SetColor(clRed);
         c.Polyline({Point(0, 0), Point(30, 20), Point(60, 5)});
     },
     [](HDC dc) {
         HPEN dash = CreatePen(PS_DASH, 1, 0);
         HGDIOBJ old = SelectObject(dc, dash);
         MoveToEx(dc, 0, 10, nullptr);
         LineTo(dc, 63, 40);
         HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
         SelectObject(dc, red);
         POINT p[] = {{0, 0}, {30, 20}, {60, 5}};
         Polyline(dc, p, 3);
         // Both pens must be out of the DC before they are deleted, so the original one goes back
         // first.
         SelectObject(dc, old);
         DeleteObject(dash);
         DeleteObject(red);
     }},
    {"text out on the brush colour",
     [](TCanvas& c) {
         c.Font()->SetColor(clMaroon);
         c.Brush()->SetColor(clSilver);
         c.TextOut(2, 2, u"Abc");
     },
     [](HDC dc) {
         HFONT f = DefaultFont();
         HGDIOBJ old = SelectObject(dc, f);
         SetTextColor(dc, RGB(128, 0, 0));
         SetBkColor(dc, RGB(192, 192, 192));
         SetBkMode(dc, OPAQUE);
         ExtTextOutW(dc, 2, 2, 0, nullptr, u"Abc", 3, nullptr);
         SelectObject(dc, old);
         DeleteObject(f);
     }},
    {"text rect clipped, transparent",
     [](TCanvas& c) {
         c.Brush()->SetStyle(bsClear);
         c.Font()->SetStyle({fsBold});
         // The text starts at y 3, above the clip's top at 5, and runs past its right edge at 30,
         // so clipping is visible on two sides.
         c.TextRect(Rect(5, 5, 30, 14), 5, 3, u"Clipped text");
     },
     [](HDC dc) {
         TFont tf;
         tf.SetStyle({fsBold});
         const LOGFONTW lf = tf.LogFont();
         HFONT f = CreateFontIndirectW(&lf);
         HGDIOBJ old = SelectObject(dc, f);
         SetTextColor(dc, 0);
         SetBkMode(dc, TRANSPARENT);
         RECT r{5, 5, 30, 14};
         ExtTextOutW(dc, 5, 3, ETO_CLIPPED, &r, u"Clipped text", 12, nullptr);
         SelectObject(dc, old);
         DeleteObject(f);
     }},
    {"formatted text with an ellipsis",
     [](TCanvas& c) {
         c.Brush()->SetStyle(bsClear);
         TRect r = Rect(0, 0, 40, 20);
         UnicodeString s = u"A long line of text";
         c.TextRect(r, s, {tfEndEllipsis, tfSingleLine, tfVerticalCenter});
     },
     [](HDC dc) {
         HFONT f = DefaultFont();
         HGDIOBJ old = SelectObject(dc, f);
         SetBkMode(dc, TRANSPARENT);
         RECT r{0, 0, 40, 20};
         // The -1 makes DrawText measure up to the terminating null. DT_VCENTER has an effect only
         // together with DT_SINGLELINE.
         DrawTextW(dc, u"A long line of text", -1, &r, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
         SelectObject(dc, old);
         DeleteObject(f);
     }},
    {"pixels and a copied rectangle",
     [](TCanvas& c) {
         c.SetPixels(3, 4, clRed);
         c.SetPixels(4, 4, clBlue);
         TBitmap src(8, 8, pf32bit);
         src.Canvas()->Brush()->SetColor(clLime);
         src.Canvas()->FillRect(Rect(0, 0, 8, 8));
         // Stretches 8x8 to 16x16. The source is one flat colour, so the stretch mode cannot
         // influence the result and the GDI side can simply fill the target.
         c.CopyRect(Rect(20, 20, 36, 36), src.Canvas(), Rect(0, 0, 8, 8));
     },
     [](HDC dc) {
         SetPixel(dc, 3, 4, RGB(255, 0, 0));
         SetPixel(dc, 4, 4, RGB(0, 0, 255));
         HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
         RECT r{20, 20, 36, 36};
         FillRect(dc, &r, b);
         DeleteObject(b);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, CanvasVsGdi, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index is used instead of the descriptive name with its spaces and
                             // commas.
                             return "case" + std::to_string(i.index);
                         });

TEST(Canvas, ChangingAnObjectReselectsIt) {
    TBitmap bmp(8, 8, pf32bit);
    TCanvas& c = *bmp.Canvas();
    c.Brush()->SetColor(clRed);
    c.FillRect(Rect(0, 0, 8, 8));
    c.Brush()->SetColor(clBlue);
    // Fills the left half after the colour change: x 1 turns blue, while x 6 keeps the red of the
    // first fill. A brush left selected from before would make both red.
    c.FillRect(Rect(0, 0, 4, 8));
    EXPECT_EQ(c.Pixels(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(c.Pixels(6, 1), RGB(255, 0, 0));
    // A changed system colour reaches the next fill.
    const INT idx = COLOR_BTNFACE;
    const COLORREF v = RGB(1, 2, 3);
    ASSERT_TRUE(SetSysColors(1, &idx, &v));
    c.Brush()->SetColor(clBtnFace);
    c.FillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(c.Pixels(0, 0), RGB(1, 2, 3));
    // Puts the table back so that later tests see the default colours. The value checked next is a
    // COLORREF with blue in the high byte: red D4, green D0, blue C8.
    gdi::ResetSysColors();
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xC8D0D4u);
    // Index 99 is outside the table, so the call must refuse it.
    EXPECT_FALSE(SetSysColors(1, std::array<INT, 1>{99}.data(), &v));
}

TEST(Canvas, FocusRectInvertsTwiceToNothing) {
    TBitmap bmp(20, 10, pf24bit);
    TCanvas& c = *bmp.Canvas();
    c.Brush()->SetColor(clWhite);
    c.FillRect(Rect(0, 0, 20, 10));
    c.DrawFocusRect(Rect(2, 2, 18, 8));
    // The focus rectangle inverts alternate pixels of its outline: (2,2) turns black, its
    // neighbour (3,2) stays white, and the inside at (5,5) is untouched. Inverting the same pixels
    // again restores them.
    EXPECT_EQ(c.Pixels(2, 2), 0u);
    EXPECT_EQ(c.Pixels(3, 2), 0xFFFFFFu);
    EXPECT_EQ(c.Pixels(5, 5), 0xFFFFFFu);
    c.DrawFocusRect(Rect(2, 2, 18, 8));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(c.Pixels(x, y), 0xFFFFFFu) << x << "," << y;
}

TEST(Canvas, WithoutAHandleRaises) {
    TCanvas c;
    // A canvas made on its own has no DC to draw on, and it must raise instead of drawing nothing
    // silently.
    EXPECT_THROW(c.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
}

TEST(Canvas, TextMeasuresAndLockNests) {
    TBitmap bmp(4, 4);
    TCanvas& c = *bmp.Canvas();
    const TSize s = c.TextExtent(u"Hello");
    EXPECT_GT(s.cx, 10);
    EXPECT_GT(s.cy, 8);
    c.Font()->SetSize(16);
    EXPECT_GT(c.TextWidth(u"Hello"), s.cx);
    c.Lock();
    c.Lock();
    EXPECT_EQ(c.LockCount(), 2);
    // A successful TryLock counts as a lock, so with the two Lock calls the count is 3 and takes
    // three Unlock calls to reach 0.
    EXPECT_TRUE(c.TryLock());
    c.Unlock();
    c.Unlock();
    c.Unlock();
    EXPECT_EQ(c.LockCount(), 0);
}

TEST(Font, SizeAndHeightAndHandle) {
    TFont f;
    EXPECT_EQ(f.Name(), u"Tahoma");
    EXPECT_EQ(f.Size(), 8);
    // A negative height is the character height in pixels at 96 dpi: 8 * 96 / 72 = 10.67 rounds to
    // 11, and 12 * 96 / 72 is exactly 16.
    EXPECT_EQ(f.Height(), -11);
    f.SetSize(12);
    EXPECT_EQ(f.Height(), -16);
    f.SetStyle({fsBold, fsItalic});
    LOGFONTW lf;
    // GetObject returns the number of bytes it stored, so equality shows that the handle is a live
    // font and lf is completely filled.
    ASSERT_EQ(GetObjectW(f.Handle(), sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    TFont g;
    g.SetHandle(f.Handle());
    // A LOGFONT carries no colour, so a font built from a handle may differ from its source in
    // that alone.
    EXPECT_TRUE(g.Equals(f) || (g.Color() != f.Color()));
    EXPECT_EQ(g.Height(), -16);
    EXPECT_EQ(g.Style(), (TFontStyles{fsBold, fsItalic}));
    int changes = 0;
    struct Counter {
        int* n;
        void Changed(TObject*) { ++*n; }
    } counter{&changes};
    g.OnChange = TNotifyEvent(&counter, &Counter::Changed);
    g.SetHeight(-16);
    g.Assign(&f);
    // The height was already -16, so the two calls together may raise just one change.
    EXPECT_EQ(changes, 1);
}

TEST(Colors, NamesAndSystemColours) {
    TColor c = 0;
    // The lookup ignores case, as the upper-case spelling finds clBtnFace.
    EXPECT_TRUE(IdentToColor(u"CLBTNFACE", c));
    EXPECT_EQ(c, clBtnFace);
    UnicodeString name;
    EXPECT_TRUE(ColorToIdent(clNone, name));
    EXPECT_EQ(name, u"clNone");
    EXPECT_FALSE(ColorToIdent(0x123456, name));
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
    // A system index past the table gives black instead of reading beyond it.
    EXPECT_EQ(ColorToRGB(clSystemColor | 99), 0u);
    // For a value that is no system colour the top byte is dropped, leaving the three colour
    // bytes.
    EXPECT_EQ(ColorToRGB(0x12345678), 0x345678u);
    EXPECT_EQ(vcl::ColorType()->TypeName(), u"TColor");
}

} // namespace

} // namespace vcl_canvas_test
