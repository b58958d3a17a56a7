// TxDraw against pango_cairo_show_layout of the same text at the same origin, the back styles,
// drawing at offsets and beyond the bounds into the update rectangle.

#include "platform/richedit/tests/TestHost.h"

#include <cstdlib>

using namespace retest;

namespace {

constexpr int kW = 240, kH = 90;

// A 32-bit top-down DIB section in a memory DC, filled with a colour.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* px = nullptr;
    explicit Canvas(COLORREF fill) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = kW;
        bi.bmiHeader.biHeight = -kH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<std::uint32_t*>(bits);
        old = SelectObject(dc, bmp);
        HBRUSH b = CreateSolidBrush(fill);
        RECT all{0, 0, kW, kH};
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    std::uint32_t At(int x, int y) const { return px[y * kW + x] & 0xFFFFFF; }
};

// The oracle: the text's layout shown by Pango on an opaque surface of the colour.
std::vector<std::uint32_t> Oracle(const std::u16string& text, int width, double x, double y, COLORREF fill,
                                  COLORREF ink) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, GetRValue(fill) / 255.0, GetGValue(fill) / 255.0, GetBValue(fill) / 255.0);
    cairo_paint(cr);
    OracleLayout l(text, width);
    cairo_set_source_rgb(cr, GetRValue(ink) / 255.0, GetGValue(ink) / 255.0, GetBValue(ink) / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, l.get());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<std::uint32_t> out(std::size_t(kW) * kH);
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            out[std::size_t(r) * kW + c] =
                reinterpret_cast<const std::uint32_t*>(data + r * stride)[c] & 0xFFFFFF;
    cairo_surface_destroy(s);
    return out;
}

// Pixels that differ by more than one in a channel, inside a rectangle.
int Differences(const Canvas& c, const std::vector<std::uint32_t>& want, const RECT& r) {
    int bad = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const std::uint32_t a = c.At(x, y), b = want[std::size_t(y) * kW + x];
            for (int sh = 0; sh < 24; sh += 8)
                if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 1) {
                    ++bad;
                    break;
                }
        }
    return bad;
}

HRESULT Draw(Engine& e, HDC dc, RECT bounds, RECT* update = nullptr, LONG view = TXTVIEW_INACTIVE) {
    return e.ts()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &bounds, nullptr, update,
                          nullptr, 0, view);
}

} // namespace

TEST(RichEditDraw, PixelsArePangosAtEachOffset) {
    const std::u16string text = u"Hello 世界 歌词 \U0001D11E wraps here";
    const int width = 150;
    Host h;
    h.windowText = RGB(20, 40, 160);
    Engine e(h);
    e.SetText(text);
    ASSERT_GT(OracleLayout(text, width).Lines(), 1);
    const COLORREF paper = RGB(250, 245, 230);
    for (POINT at : {POINT{0, 0}, POINT{10, 7}, POINT{37, 21}}) {
        SCOPED_TRACE(at.x);
        Canvas c(paper);
        RECT bounds{at.x, at.y, at.x + width, kH};
        ASSERT_EQ(Draw(e, c.dc, bounds), S_OK);
        EXPECT_EQ(Differences(c, Oracle(text, width, at.x, at.y, paper, h.windowText), RECT{0, 0, kW, kH}),
                  0);
    }
}

TEST(RichEditDraw, BackStyles) {
    Host h;
    Engine e(h);
    e.SetText(u"text");
    const COLORREF paper = RGB(0, 128, 64);
    // Transparent: only the glyphs change pixels.
    {
        Canvas c(paper);
        ASSERT_EQ(Draw(e, c.dc, RECT{5, 5, 200, 60}), S_OK);
        const std::vector<std::uint32_t> want = Oracle(u"text", 195, 5, 5, paper, h.windowText);
        EXPECT_EQ(Differences(c, want, RECT{0, 0, kW, kH}), 0);
        EXPECT_EQ(c.At(150, 30), 0x008040u); // bounds without text keep their colour
    }
    // Opaque: the bounds take the window colour, the rest stays.
    h.back = TXTBACK_OPAQUE;
    h.window = RGB(255, 255, 255);
    e.ts()->OnTxPropertyBitsChange(TXTBIT_BACKSTYLECHANGE, TXTBIT_BACKSTYLECHANGE);
    {
        Canvas c(paper);
        ASSERT_EQ(Draw(e, c.dc, RECT{5, 5, 200, 60}), S_OK);
        EXPECT_EQ(c.At(150, 30), 0xFFFFFFu);
        EXPECT_EQ(c.At(3, 3), 0x008040u);
        EXPECT_EQ(c.At(210, 70), 0x008040u);
        EXPECT_EQ(
            Differences(c, Oracle(u"text", 195, 5, 5, RGB(255, 255, 255), h.windowText), RECT{5, 5, 200, 60}),
            0);
        // The background colour of EM_SETBKGNDCOLOR, and the system's again.
        e.Send(EM_SETBKGNDCOLOR, 0, LPARAM(RGB(0, 0, 255)));
        ASSERT_EQ(Draw(e, c.dc, RECT{5, 5, 200, 60}), S_OK);
        EXPECT_EQ(c.At(150, 30), 0x0000FFu); // pixels read as 0xRRGGBB
        EXPECT_EQ(COLORREF(e.Send(EM_SETBKGNDCOLOR, 1, 0)), RGB(0, 0, 255));
    }
}

TEST(RichEditDraw, UpdateRectangleBeyondTheBoundsAndColours) {
    // A tall text drawn into a view scrolled by the DC's origin: rows below the bounds are drawn
    // where the update rectangle asks for them.
    Host h;
    h.client = {0, 0, 200, 40};
    Engine e(h);
    std::u16string text;
    for (int i = 0; i < 8; ++i)
        text += u"row\r";
    e.SetText(text + u"last");
    CHARFORMAT2W red{};
    red.cbSize = sizeof red;
    red.dwMask = CFM_COLOR;
    red.crTextColor = RGB(255, 0, 0);
    ASSERT_TRUE(e.FormatRange(LONG(text.size()), LONG(text.size()) + 4, red));
    Canvas c(RGB(255, 255, 255));
    const int rowH = OracleLayout(u"row", -1).Height();
    const int scroll = rowH * 8;
    SetViewportOrgEx(c.dc, 0, -scroll, nullptr);
    RECT visible{0, scroll, 200, scroll + kH};
    ASSERT_EQ(Draw(e, c.dc, RECT{0, 0, 200, 40}, &visible), S_OK);
    // "last" is at the top of the canvas, in red.
    int reds = 0, others = 0;
    for (int y = 0; y < rowH; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t p = c.At(x, y);
            if (p == 0xFFFFFFu) continue;
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            (r >= g && std::abs(g - b) <= 1 ? reds : others)++; // red blended into white
        }
    EXPECT_GT(reds, 20);
    EXPECT_EQ(others, 0);
    // Asked again, the same pixels.
    Canvas again(RGB(255, 255, 255));
    SetViewportOrgEx(again.dc, 0, -scroll, nullptr);
    ASSERT_EQ(Draw(e, again.dc, RECT{0, 0, 200, 40}, &visible), S_OK);
    EXPECT_TRUE(std::equal(c.px, c.px + kW * kH, again.px));
}

TEST(RichEditDraw, TheSelectionShowsInTheActiveViewUnlessHidden) {
    Host h;
    Engine e(h);
    e.SetText(u"selected text");
    e.Select(0, 8);
    const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
    const std::uint32_t want = (std::uint32_t(GetRValue(hi)) << 16) | (GetGValue(hi) << 8) | GetBValue(hi);
    auto highlighted = [&](LONG view) {
        Canvas c(RGB(255, 255, 255));
        EXPECT_EQ(Draw(e, c.dc, RECT{0, 0, 200, 40}, nullptr, view), S_OK);
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                n += c.At(x, y) == want;
        return n;
    };
    ASSERT_EQ(e.ts()->OnTxInPlaceActivate(&h.client), S_OK);
    EXPECT_GT(highlighted(TXTVIEW_ACTIVE), 100);
    EXPECT_EQ(highlighted(TXTVIEW_INACTIVE), 0); // the inactive view never shows it
    e.Send(EM_HIDESELECTION, 1);
    EXPECT_EQ(highlighted(TXTVIEW_ACTIVE), 0);
    e.Send(EM_HIDESELECTION, 0);
    EXPECT_GT(highlighted(TXTVIEW_ACTIVE), 100);
    ASSERT_EQ(e.ts()->OnTxInPlaceDeactivate(), S_OK);
    EXPECT_EQ(highlighted(TXTVIEW_ACTIVE), 0);
}
