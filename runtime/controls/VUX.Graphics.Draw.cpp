// Block transfers, fills, frames, gradients, glyphs, clipping and aligned text.

#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Graphics.Internal.h"
#include "runtime/controls/VUX.Graphics.h"

#include "platform/rtl/MathRoutines.h"

#include <algorithm>
#include <cmath>

namespace {

// FillRect leaves out the right and bottom edges, so a rectangle from x to x + 1 paints exactly
// one column. The color must already be resolved with ColorToRGB.
void FillSolid(HDC dc, const TRect& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    const RECT rr = ToRECT(r);
    FillRect(dc, &rr, brush);
    DeleteObject(brush);
}

} // namespace

void acBitBlt(HDC dc, HDC sourceDC, const TRect& r, const TPoint& sp) {
    BitBlt(dc, r.Left, r.Top, acRectWidth(r), acRectHeight(r), sourceDC, sp.X, sp.Y, SRCCOPY);
}
void acBitBlt(HDC dc, const TVUXBitmap& bitmap, const TRect& r, const TPoint& sp) {
    if (bitmap.Canvas()) acBitBlt(dc, bitmap.Canvas(), r, sp);
}
void acBitBlt(HDC dc, const TVUXBitmap& bitmap, const TPoint& p) {
    acBitBlt(dc, bitmap, TRect(p.X, p.Y, p.X + bitmap.Width(), p.Y + bitmap.Height()), TPoint());
}
void acStretchBlt(HDC dc, HDC sourceDC, const TRect& r, const TRect& s) {
    StretchBlt(dc, r.Left, r.Top, acRectWidth(r), acRectHeight(r), sourceDC, s.Left, s.Top, acRectWidth(s),
               acRectHeight(s), SRCCOPY);
}

// Repeats the part s of the source over r, starting at r's top left corner. An empty r or s draws
// nothing, which also keeps a zero tile size out of the count.
void acTileBlt(HDC dc, HDC sourceDC, const TRect& r, const TRect& s) {
    if (acRectIsEmpty(r) || acRectIsEmpty(s)) return;
    vux::graphics::SavedDC saved(dc);
    // Tiles are copied whole, so the last column and row may reach past r. With 10-pixel tiles in
    // a 25-pixel r, a third tile starting at 20 would end at 30 without this clip.
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
    const Integer sw = acRectWidth(s), sh = acRectHeight(s);
    const Integer cols = acCalcPatternCount(acRectWidth(r), sw),
                  rows = acCalcPatternCount(acRectHeight(r), sh);
    for (Integer row = 0; row < rows; ++row)
        for (Integer col = 0; col < cols; ++col)
            BitBlt(dc, r.Left + col * sw, r.Top + row * sh, sw, sh, sourceDC, s.Left, s.Top, SRCCOPY);
}

void acStretchDraw(HDC dc, HDC sourceDC, const TRect& r, const TRect& s, TVUXStretchMode mode) {
    if (mode == smTile)
        acTileBlt(dc, sourceDC, r, s);
    else
        acStretchBlt(dc, sourceDC, r, s);
}

// alpha scales the whole source. With useSourceAlpha the pixels' own alpha counts as well, and GDI
// then expects their colours to be multiplied by it beforehand.
void acAlphaBlend(HDC dc, HDC sourceDC, const TRect& r, const TRect& s, Byte alpha, bool useSourceAlpha) {
    BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, Byte(useSourceAlpha ? AC_SRC_ALPHA : 0)};
    AlphaBlend(dc, r.Left, r.Top, acRectWidth(r), acRectHeight(r), sourceDC, s.Left, s.Top, acRectWidth(s),
               acRectHeight(s), bf);
}
void acAlphaBlend(HDC dc, const TVUXBitmap& bitmap, const TRect& r, const TRect& s, Byte alpha,
                  bool useSourceAlpha) {
    if (bitmap.Canvas()) acAlphaBlend(dc, bitmap.Canvas(), r, s, alpha, useSourceAlpha);
}
void acAlphaBlend(HDC dc, const TVUXBitmap& bitmap, const TRect& r, Byte alpha, bool useSourceAlpha) {
    acAlphaBlend(dc, bitmap, r, bitmap.GetClientRect(), alpha, useSourceAlpha);
}

void acFillRect(HDC dc, const TRect& r, TColor color) {
    if (color != clNone) FillSolid(dc, r, ColorToRGB(color));
}
// Black is four zero bytes on a 32-bit bitmap, so the area also becomes fully transparent there.
// The stock brush belongs to the system and is not deleted.
void acResetRect(HDC dc, const TRect& r) {
    const RECT rr = ToRECT(r);
    FillRect(dc, &rr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void acDrawFrame(HDC dc, const TRect& r, TColor color, Integer width) {
    if (color == clNone) return;
    HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
    TRect f = r;
    // A pass draws a ring of one pixel and moves inward. The empty test ends this early: a 5 by 5
    // rectangle takes rings of 5, 3 and 1, even for a larger width.
    for (Integer i = 0; i < width && !acRectIsEmpty(f); ++i) {
        const RECT rr = ToRECT(f);
        FrameRect(dc, &rr, brush);
        f = acRectInflate(f, -1);
    }
    DeleteObject(brush);
}

void acDrawFrameEx(HDC dc, const TRect& r, TColor color, TVUXBorders borders, Integer width) {
    if (color == clNone) return;
    const COLORREF c = ColorToRGB(color);
    if (borders & acBorder(mLeft)) FillSolid(dc, acRectSetWidth(r, width), c);
    if (borders & acBorder(mRight)) FillSolid(dc, acRectSetLeft(r, width), c);
    if (borders & acBorder(mTop)) FillSolid(dc, acRectSetHeight(r, width), c);
    if (borders & acBorder(mBottom)) FillSolid(dc, acRectSetTop(r, width), c);
}

void acDrawComplexFrame(HDC dc, const TRect& r, TColor outerColor, TColor innerColor, TVUXBorders borders) {
    acDrawFrameEx(dc, r, outerColor, borders, 1);
    acDrawFrameEx(dc, acRectContent(r, TRect(1, 1, 1, 1), borders, true), innerColor, borders, 1);
}

namespace {
// Paints strips of one pixel along the chosen direction. If one colour is clNone the other fills r
// evenly, and with both clNone nothing is drawn.
void DrawGradient(HDC dc, const TRect& r, TColor from, TColor to, bool vertical) {
    if (from == clNone) return acFillRect(dc, r, to);
    if (to == clNone || (vertical && from == to)) return acFillRect(dc, r, from);
    const Integer n = vertical ? acRectHeight(r) : acRectWidth(r);
    if (n <= 0) return;
    const COLORREF a = ColorToRGB(from), b = ColorToRGB(to);
    float cr = GetRValue(a), cg = GetGValue(a), cb = GetBValue(a);
    // The difference is divided by n, not n - 1, so the last strip stays one step short of the end
    // colour: 0 to 100 over 4 strips gives 0, 25, 50 and 75. Floats let steps below 1 add up.
    const float sr = float(GetRValue(b) - GetRValue(a)) / n, sg = float(GetGValue(b) - GetGValue(a)) / n,
                sb = float(GetBValue(b) - GetBValue(a)) / n;
    for (Integer k = 0; k < n; ++k) {
        const COLORREF c = RGB(Byte(std::trunc(cr)), Byte(std::trunc(cg)), Byte(std::trunc(cb)));
        FillSolid(dc,
                  vertical ? TRect(r.Left, r.Top + k, r.Right, r.Top + k + 1)
                           : TRect(r.Left + k, r.Top, r.Left + k + 1, r.Bottom),
                  c);
        cr += sr;
        cg += sg;
        cb += sb;
    }
}
} // namespace

void acDrawGradient(HDC dc, const TRect& r, TColor from, TColor to) {
    DrawGradient(dc, r, from, to, true);
}
void acDrawGradientHorizontal(HDC dc, const TRect& r, TColor from, TColor to) {
    DrawGradient(dc, r, from, to, false);
}

void acDrawArrow(HDC dc, const TRect& r, TColor color, TVUXArrowKind kind) {
    if (color == clNone) return;
    const COLORREF c = ColorToRGB(color);
    const TRect b = acRectCenter(r, 5, 5);
    // Four strips, 1, 3, 5 and 7 pixels long, build the triangle. The 5 by 5 box b is an anchor,
    // and the longest strip sticks out of it by one pixel at both ends.
    for (Integer i = 0; i < 4; ++i) {
        switch (kind) {
        case makLeft:
            FillSolid(dc, TRect(b.Left + 1 + i, b.Top - 1 + i, b.Left + 2 + i, b.Bottom + 1 - i), c);
            break;
        case makRight:
            FillSolid(dc, TRect(b.Left + i, b.Top + 2 - i, b.Left + i + 1, b.Bottom - 2 + i), c);
            break;
        case makTop:
            // With b starting at 0, the rows span 2 to 3, 1 to 4, 0 to 5 and -1 to 6 going down,
            // so the tip is at the top.
            FillSolid(dc, TRect(b.Left + 2 - i, b.Top + i, b.Right - 2 + i, b.Top + i + 1), c);
            break;
        case makBottom:
            FillSolid(dc, TRect(b.Left - 1 + i, b.Top + 1 + i, b.Right + 1 - i, b.Top + 2 + i), c);
            break;
        }
    }
}

void acDrawDropArrow(HDC dc, const TRect& r, TColor color) {
    if (acRectIsEmpty(r)) return;
    // acDropArrowSize is used for centring alone. The corner offsets 7, 3 and 4 are fixed, so
    // changing that size moves the arrow without scaling it.
    const Integer x = (r.Left + r.Right - acDropArrowSize.cx) / 2,
                  y = (r.Top + r.Bottom - acDropArrowSize.cy) / 2;
    const POINT pts[3] = {{x, y}, {x + 7, y}, {x + 3, y + 4}};
    HRGN rgn = CreatePolygonRgn(pts, 3, WINDING);
    GpFillRegion(dc, rgn, color, 255);
    DeleteObject(rgn);
}

void acDrawExpandButton(HDC dc, const TRect& r, TColor borderColor, TColor signColor, bool expanded) {
    const TRect frame = acRectInflate(r, -1);
    acDrawFrame(dc, frame, borderColor, 1);
    const TRect inner = acRectInflate(frame, -2);
    acFillRect(dc, acRectCenterVertically(inner, 1), signColor);
    // The horizontal line is drawn in both states; this vertical one turns the minus into a plus.
    if (!expanded) acFillRect(dc, acRectCenterHorizontally(inner, 1), signColor);
}

void acDrawHatch(HDC dc, const TRect& r, Integer cellSize) {
    if (cellSize <= 0 || acRectIsEmpty(r)) return;
    TVUXBitmap pattern(2 * cellSize, 2 * cellSize, pf24bit, false);
    if (pattern.Empty()) return;
    FillSolid(pattern.Canvas(), pattern.GetClientRect(), 0xFFFFFF);
    FillSolid(pattern.Canvas(), TRect(0, 0, cellSize, cellSize), 0xBFBFBF);
    FillSolid(pattern.Canvas(), TRect(cellSize, cellSize, 2 * cellSize, 2 * cellSize), 0xBFBFBF);
    HBRUSH brush = CreatePatternBrush(pattern.Handle());
    POINT old{};
    // The pattern is laid out from the DC's brush origin, so moving that to r's corner ties the
    // cells to r. It must happen before the fill, and the old origin is put back afterwards.
    SetBrushOrgEx(dc, r.Left, r.Top, &old);
    const RECT rr = ToRECT(r);
    FillRect(dc, &rr, brush);
    SetBrushOrgEx(dc, old.x, old.y, nullptr);
    DeleteObject(brush);
}

void acDrawShadow(HDC dc, const TRect& r, TColor color, Integer size) {
    const COLORREF c = ColorToRGB(color);
    // Darkens the channels to 200/255: 255 becomes 200 and 128 becomes 100.
    const COLORREF s = RGB(Byte(MulDiv(GetRValue(c), 200, 255)), Byte(MulDiv(GetGValue(c), 200, 255)),
                           Byte(MulDiv(GetBValue(c), 200, 255)));
    FillSolid(dc, TRect(r.Left + size, r.Bottom - size, r.Right, r.Bottom), s);
    FillSolid(dc, TRect(r.Right - size, r.Top + size, r.Right, r.Bottom), s);
}

void acDrawDragImage(HDC dc, const TRect& r, Integer borderWidth) {
    FillSolid(dc, r, 0);
    // COLORREF keeps blue in its high byte, so this is a blue with 0x8F of blue and 0x29 of red
    // and green. The black fill remains visible as the border.
    FillSolid(dc, acRectInflate(r, -borderWidth), 0x8F2929);
}

void acDrawDotsLineH(HDC dc, Integer x1, Integer x2, Integer y, TColor color) {
    if (color == clNone) return;
    const COLORREF c = ColorToRGB(color);
    // One pixel in three is set, and x2 is included: 0 to 9 gives dots at 0, 3, 6 and 9.
    for (Integer k = 0; k <= (x2 - x1) / 3; ++k)
        FillSolid(dc, TRect(x1 + 3 * k, y, x1 + 3 * k + 1, y + 1), c);
}
void acDrawDotsLineV(HDC dc, Integer x, Integer y1, Integer y2, TColor color) {
    if (color == clNone) return;
    const COLORREF c = ColorToRGB(color);
    for (Integer k = 0; k <= (y2 - y1) / 3; ++k)
        FillSolid(dc, TRect(x, y1 + 3 * k, x + 1, y1 + 3 * k + 1), c);
}

void acDrawHueIntensityBar(HDC dc, const TRect& r, TColor color) {
    if (acRectIsEmpty(r)) return;
    float v = 0;
    // The width can't be 0 after the empty test. At 50 pixels the intensity rises by 2 per column.
    const float step = 100.0f / (r.Right - r.Left);
    for (Integer x = r.Left; x <= r.Right; ++x) {
        TColor c = color;
        TVUXColorHelper::ChangeHue(c, 0, Integer(std::trunc(v)));
        acFillRect(dc, TRect(x, r.Top, x + 1, r.Bottom), c);
        v += step;
    }
}

void acDrawHueColorBar(HDC dc, const TRect& r, Integer intensity, TColor color) {
    if (acRectIsEmpty(r)) return;
    float h, s, l;
    TVUXColorHelper::RGBtoHSL(color, h, s, l);
    // The bar begins at the color's own hue, and the value then rises by 255 over r's width; s and
    // l are not used.
    float v = h;
    const float step = 255.0f / acRectWidth(r);
    for (Integer x = r.Left; x <= r.Right; ++x) {
        TColor c = color;
        TVUXColorHelper::ChangeHue(c, Integer(std::trunc(v)), intensity);
        acFillRect(dc, TRect(x, r.Top, x + 1, r.Bottom), c);
        v += step;
    }
}

void acDrawFocusRect(HDC dc, const TRect& r, TColor color) {
    GpFocusRectEx(dc, r, ColorToGpColor(color, 255));
}

// The narrower clip stays until the DC's state is restored, so callers that go on drawing need a
// SavedDC around it.
void MyIntersectClipRegion(HDC dc, const TRect& r) {
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
}
void MyExcludeFromClipRegion(HDC dc, const TRect& r) {
    ExcludeClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
}

// ---- Text ----

TSize WideTextSize(HDC dc, UnicodeStringView text) {
    SIZE s{};
    GetTextExtentPoint32W(dc, text.data(), int(text.size()), &s);
    TEXTMETRICW tm;
    // The last letter of an italic font leans past its advance width, so two pixels are added to
    // make room for it.
    if (GetTextMetricsW(dc, &tm) && tm.tmItalic) s.cx += 2;
    return {s.cx, s.cy};
}
TSize WideTextSize(HFONT font, UnicodeStringView text) {
    const TVUXScreenCanvasScope screen;
    HGDIOBJ old = SelectObject(screen.Handle(), font);
    const TSize s = WideTextSize(screen.Handle(), text);
    // Takes the font out of the screen DC again, so that its owner can delete it.
    SelectObject(screen.Handle(), old);
    return s;
}
Integer WideFontHeight(HFONT font) {
    return WideTextSize(font, u"Qq").cy;
}

void WideTextOut(HDC dc, Integer x, Integer y, UnicodeStringView text, UINT options) {
    ExtTextOutW(dc, x, y, options, nullptr, text.data(), UINT(text.size()), nullptr);
}

// Shortens text if asked and needed, then works out its size and top left position in r. Returns
// how many characters of the original text remain, not counting the dots.
Integer WideTextPrepare(HDC dc, const TRect& r, bool endEllipsis, TAlignment horz, TVerticalAlignment vert,
                        UnicodeString& text, TSize& size, TPoint& offset) {
    size = WideTextSize(dc, text);
    Integer result = Integer(text.size());
    if (endEllipsis && acRectWidth(r) < size.cx) {
        const TSize e = WideTextSize(dc, u"...");
        INT fit = 0;
        SIZE dummy{};
        // Asks how many characters fit beside the dots: with r 50 wide and dots of 9, those within
        // 42 pixels. An r narrower than the dots leaves a limit of 0.
        GetTextExtentExPointW(dc, text.data(), int(text.size()), std::max(0, acRectWidth(r) - e.cx + 1), &fit,
                              nullptr, &dummy);
        fit = std::clamp<INT>(fit, 0, INT(text.size()));
        text = text.substr(0, std::size_t(fit)) + u"...";
        size = WideTextSize(dc, text);
        result = fit;
    }
    // Text larger than r starts before r's edge when centred or aligned to the far side, so it has
    // to be clipped when drawn. In a height of 20, a centred 14-pixel line starts 3 below the top.
    offset.Y = vert == taAlignTop      ? r.Top
               : vert == taAlignBottom ? r.Bottom - size.cy
                                       : (r.Top + r.Bottom - size.cy) / 2;
    offset.X = horz == taRightJustify ? r.Right - size.cx
               : horz == taCenter     ? (r.Left + r.Right - size.cx) / 2
                                      : r.Left;
    return result;
}

namespace {
void TextOutClipped(HDC dc, Integer x, Integer y, UnicodeStringView text, const TRect& clip) {
    const RECT rc = ToRECT(clip);
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &rc, text.data(), UINT(text.size()), nullptr);
}
} // namespace

void WideTextDraw(HDC dc, UnicodeStringView text, const TRect& r, TAlignment horz, TVerticalAlignment vert,
                  bool endEllipsis) {
    if (acRectIsEmpty(r)) return;
    if (horz == taLeftJustify && vert == taAlignTop && !endEllipsis) {
        TextOutClipped(dc, r.Left, r.Top, text, r);
        return;
    }
    UnicodeString t(text);
    TSize size;
    TPoint offset;
    WideTextPrepare(dc, r, endEllipsis, horz, vert, t, size, offset);
    TextOutClipped(dc, offset.X, offset.Y, t, r);
}

// Returns true if DrawTextW drew the text, and false if the simpler path did or r is empty.
// DrawTextW gets what that path can't do, such as word breaks, tabs and ampersands that mark an
// access key.
bool WideTextDraw(HDC dc, UnicodeStringView text, const TRect& r, UINT flags) {
    if (acRectIsEmpty(r)) return false;
    const bool hasCR = text.find(u'\r') != UnicodeStringView::npos;
    const UINT platformOnly =
        DT_WORDBREAK | DT_EXPANDTABS | DT_EXTERNALLEADING | DT_HIDEPREFIX | DT_PREFIXONLY;
    if (hasCR || (flags & platformOnly) ||
        (!(flags & DT_NOPREFIX) && text.find(u'&') != UnicodeStringView::npos)) {
        // DrawTextW honours DT_VCENTER and DT_BOTTOM just for single lines, so text without breaks
        // is declared as one.
        if (!(flags & DT_WORDBREAK) && !hasCR) flags |= DT_SINGLELINE;
        RECT rr = ToRECT(r);
        DrawTextW(dc, text.data(), int(text.size()), &rr, flags);
        return true;
    }
    // DT_LEFT and DT_TOP are zero and can't be tested, so they are what remains. DT_RIGHT wins
    // over DT_CENTER, and DT_BOTTOM over DT_VCENTER.
    const TAlignment horz = (flags & DT_RIGHT)    ? taRightJustify
                            : (flags & DT_CENTER) ? taCenter
                                                  : taLeftJustify;
    const TVerticalAlignment vert = (flags & DT_BOTTOM)    ? taAlignBottom
                                    : (flags & DT_VCENTER) ? taVerticalCenter
                                                           : taAlignTop;
    WideTextDraw(dc, text, r, horz, vert, (flags & DT_END_ELLIPSIS) != 0);
    return false;
}

void WideTextDraw(HDC dc, HFONT font, UnicodeStringView text, const TRect& r, UINT flags) {
    HGDIOBJ old = SelectObject(dc, font);
    WideTextDraw(dc, text, r, flags);
    SelectObject(dc, old);
}

// Turns the picture instead of the font: r's background is copied and turned clockwise, the text
// is drawn on it horizontally, and the result is turned back. The text therefore reads from bottom
// to top, and horz works along r's height.
void WideTextDrawVertical(HDC dc, UnicodeStringView text, const TRect& r, TAlignment horz,
                          TVerticalAlignment vert, bool endEllipsis) {
    if (acRectIsEmpty(r)) return;
    TVUXBitmap bmp(r, pf32bit, false);
    if (bmp.Empty()) return;
    HDC bdc = bmp.Canvas();
    BitBlt(bdc, 0, 0, bmp.Width(), bmp.Height(), dc, r.Left, r.Top, SRCCOPY);
    bmp.Rotate(br270, false);
    // The quarter turn makes Rotate create a new bitmap and DC, so the earlier handle is gone.
    // Font, colour and background mode have to be set after this point.
    bdc = bmp.Canvas();
    SelectObject(bdc, GetStockObject(NULL_BRUSH));
    SelectObject(bdc, GetCurrentObject(dc, OBJ_FONT));
    SetTextColor(bdc, GetTextColor(dc));
    SetBkMode(bdc, TRANSPARENT);
    WideTextDraw(bdc, text, bmp.GetClientRect(), horz, vert, endEllipsis);
    bmp.Rotate(br90, false);
    BitBlt(dc, r.Left, r.Top, bmp.Width(), bmp.Height(), bmp.Canvas(), 0, 0, SRCCOPY);
}

void WideTextDrawHighlight(HDC dc, UnicodeStringView text, const TRect& r, TAlignment horz,
                           TVerticalAlignment vert, bool endEllipsis, Integer start, Integer finish,
                           TColor highlightColor, TColor highlightTextColor) {
    if (start >= finish) return WideTextDraw(dc, text, r, horz, vert, endEllipsis);
    if (acRectIsEmpty(r)) return;
    UnicodeString t(text);
    TSize size;
    TPoint offset;
    const Integer kept = WideTextPrepare(dc, r, endEllipsis, horz, vert, t, size, offset);
    start = std::clamp<Integer>(start, 0, Integer(t.size()));
    // Keeps the dots out of the highlight. If abcdef became abc... with kept 3, a range of 1 to 5
    // stops at 3, and a start beyond kept gives an empty range.
    const Integer stop = std::clamp<Integer>(std::min(kept, finish), start, Integer(t.size()));
    const Integer prefixWidth = WideTextSize(dc, UnicodeStringView(t).substr(0, std::size_t(start))).cx;
    const Integer highlightWidth =
        WideTextSize(dc, UnicodeStringView(t).substr(std::size_t(start), std::size_t(stop - start))).cx;
    const TRect h(offset.X + prefixWidth, r.Top, offset.X + prefixWidth + highlightWidth, r.Bottom);
    {
        // The whole text is drawn twice from the same offset, first outside h and then inside it,
        // so the letters keep their places. The end of this block lifts the exclusion before the
        // second pass.
        vux::graphics::SavedDC saved(dc);
        MyExcludeFromClipRegion(dc, h);
        TextOutClipped(dc, offset.X, offset.Y, t, r);
    }
    {
        vux::graphics::SavedDC saved(dc);
        acFillRect(dc, h, highlightColor);
        const COLORREF old = SetTextColor(dc, ColorToRGB(highlightTextColor));
        TextOutClipped(dc, offset.X, offset.Y, t, h);
        SetTextColor(dc, old);
    }
}
