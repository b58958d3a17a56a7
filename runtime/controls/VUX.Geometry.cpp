/*
 * Computes new rectangles, points and sizes from the ones passed in, with right and bottom edges
 * taken as left plus width and top plus height. A TRect also serves as four side widths when it is
 * used as margins. Fitting first turns an area and a content size into a result size, then places
 * it centred or at the top left; the nine-zone split cuts a rectangle along its margins. The
 * auto-size calculator and the scale factor hold state: items and AvailableSize must be set before
 * Calculate, and scale changes accumulate.
 */
#include "runtime/controls/VUX.Geometry.h"

#include "platform/gdi/GdiTypes.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cmath>
#include <limits>

Integer acRectWidth(const TRect& r) {
    return r.Right - r.Left;
}
Integer acRectHeight(const TRect& r) {
    return r.Bottom - r.Top;
}
// Zero and negative extents both count as empty, so a rectangle turned inside out by margins wider
// than itself is empty too.
bool acRectIsEmpty(const TRect& r) {
    return !(r.Top < r.Bottom && r.Left < r.Right);
}
bool acRectIsEqualSizes(const TRect& a, const TRect& b) {
    return acRectWidth(a) == acRectWidth(b) && acRectHeight(a) == acRectHeight(b);
}
// Shared edges count as inside, so a rectangle lies within itself.
bool acRectInRect(const TRect& inner, const TRect& outer) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}
TRect acRect(const TSize& size) {
    return {0, 0, size.cx, size.cy};
}
TRect acRectOffset(const TRect& r, Integer dx, Integer dy) {
    return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}
TRect acRectOffset(const TRect& r, const TPoint& p) {
    return acRectOffset(r, p.X, p.Y);
}
TRect acRectOffsetNegative(const TRect& r, const TPoint& p) {
    return acRectOffset(r, -p.X, -p.Y);
}
TRect acRectInflate(const TRect& r, Integer d) {
    return acRectInflate(r, d, d);
}
TRect acRectInflate(const TRect& r, Integer dx, Integer dy) {
    return {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}
TRect acRectInflate(const TRect& r, const TRect& m) {
    return {r.Left - m.Left, r.Top - m.Top, r.Right + m.Right, r.Bottom + m.Bottom};
}
// The inverse of acRectInflate with the same margins. Nothing is clamped: a width of 10 with side
// margins of 8 and 8 gives Left 8 and Right 2, which acRectIsEmpty reports as empty.
TRect acRectContent(const TRect& r, const TRect& m) {
    return {r.Left + m.Left, r.Top + m.Top, r.Right - m.Right, r.Bottom - m.Bottom};
}
TRect acRectExtent(const TRect& r, const TRect& m) {
    return acRectInflate(r, m);
}

// For {0, 0, 100, 50}, margins of 4 and only the left border in the set, inside gives {4, 0, 100,
// 50}. With inside false the three other sides move outwards instead, giving {0, -4, 104, 54}.
TRect acRectContent(const TRect& r, const TRect& m, TVUXBorders borders, bool inside) {
    TRect result = r;
    const Integer sign = inside ? 1 : -1;
    auto moves = [&](TVUXBorder b) { return ((borders & acBorder(b)) != 0) == inside; };
    if (moves(mTop)) result.Top += sign * m.Top;
    if (moves(mLeft)) result.Left += sign * m.Left;
    if (moves(mRight)) result.Right -= sign * m.Right;
    if (moves(mBottom)) result.Bottom -= sign * m.Bottom;
    return result;
}

TRect acRectSetWidth(const TRect& r, Integer w) {
    return {r.Left, r.Top, r.Left + w, r.Bottom};
}
TRect acRectSetHeight(const TRect& r, Integer h) {
    return {r.Left, r.Top, r.Right, r.Top + h};
}
TRect acRectSetSize(const TRect& r, Integer w, Integer h) {
    return {r.Left, r.Top, r.Left + w, r.Top + h};
}
TRect acRectSetSize(const TRect& r, const TSize& s) {
    return acRectSetSize(r, s.cx, s.cy);
}
TRect acRectSetLeft(const TRect& r, Integer w) {
    return {r.Right - w, r.Top, r.Right, r.Bottom};
}
TRect acRectSetTop(const TRect& r, Integer h) {
    return {r.Left, r.Bottom - h, r.Right, r.Bottom};
}
// Moves the rectangle to a given left edge, whereas the form without `left` keeps the right edge
// and moves only the left one.
TRect acRectSetLeft(const TRect& r, Integer left, Integer w) {
    return {left, r.Top, left + w, r.Bottom};
}
TRect acRectSetTop(const TRect& r, Integer top, Integer h) {
    return {r.Left, top, r.Right, top + h};
}
TRect acRectSetRight(const TRect& r, Integer right, Integer w) {
    return {right - w, r.Top, right, r.Bottom};
}
TRect acRectSetBottom(const TRect& r, Integer bottom, Integer h) {
    return {r.Left, bottom - h, r.Right, bottom};
}
TRect acRectSetPos(const TRect& r, const TPoint& p) {
    return {p.X, p.Y, p.X + acRectWidth(r), p.Y + acRectHeight(r)};
}
TPoint acRectCenter(const TRect& r) {
    return {acHalfCoordinate(r.Left + r.Right), acHalfCoordinate(r.Top + r.Bottom)};
}
// Halving rounds down, so an odd spare pixel goes to the right or bottom: width 5 in 0..10 gives
// 2..7. A size larger than r overhangs on both sides: width 13 gives -2..11.
TRect acRectCenter(const TRect& r, Integer w, Integer h) {
    const Integer left = acHalfCoordinate(r.Left + r.Right - w);
    const Integer top = acHalfCoordinate(r.Top + r.Bottom - h);
    return {left, top, left + w, top + h};
}
TRect acRectCenter(const TRect& r, const TSize& s) {
    return acRectCenter(r, s.cx, s.cy);
}
TRect acRectCenterHorizontally(const TRect& r, Integer w) {
    const Integer left = acHalfCoordinate(r.Left + r.Right - w);
    return {left, r.Top, left + w, r.Bottom};
}
TRect acRectCenterVertically(const TRect& r, Integer h) {
    const Integer top = acHalfCoordinate(r.Top + r.Bottom - h);
    return {r.Left, top, r.Right, top + h};
}
void acRectToMargins(const TRect& r, TMargins& m) {
    m.Left = r.Left;
    m.Bottom = r.Top;
    m.Right = r.Right;
    m.Top = r.Bottom;
}

// Both corners go through one call with a count of two, which the platform treats as a rectangle,
// keeping left and right in order when one of the windows is mirrored.
TRect acMapRect(HWND from, HWND to, const TRect& r) {
    POINT pts[2] = {{r.Left, r.Top}, {r.Right, r.Bottom}};
    MapWindowPoints(from, to, pts, 2);
    return {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}
TPoint acMapPoint(HWND from, HWND to, const TPoint& p) {
    POINT pt{p.X, p.Y};
    MapWindowPoints(from, to, &pt, 1);
    return {pt.x, pt.y};
}

bool acPointInRect(const TRect& r, const TPoint& p) {
    return r.Contains(p);
}
bool acPointIsEqual(const TPoint& a, const TPoint& b) {
    return a == b;
}
TPoint acPointOffset(const TPoint& p, const TPoint& q) {
    return {p.X + q.X, p.Y + q.Y};
}
TPoint acPointOffset(const TPoint& p, Integer dx, Integer dy) {
    return {p.X + dx, p.Y + dy};
}
TPoint acPointOffsetNegative(const TPoint& p, const TPoint& q) {
    return {p.X - q.X, p.Y - q.Y};
}
TSize acSize(Integer w, Integer h) {
    return {w, h};
}
TSize acSize(const TRect& r) {
    return {acRectWidth(r), acRectHeight(r)};
}
// Only a zero side makes a size empty; a negative one does not, unlike in acRectIsEmpty.
bool acSizeIsEmpty(const TSize& s) {
    return s.cx == 0 || s.cy == 0;
}
bool acSizeIsEqual(const TSize& a, const TSize& b) {
    return a == b;
}
bool acSizeIsEqual(const TRect& a, const TRect& b) {
    return acRectIsEqualSizes(a, b);
}
TSize acSizeMax(const TSize& a, const TSize& b) {
    return {std::max(a.cx, b.cx), std::max(a.cy, b.cy)};
}
// MulDiv keeps a 64-bit product and rounds to the nearest integer, so large sizes do not overflow
// midway.
TSize acSizeScale(const TSize& s, Integer n, Integer d) {
    return {MulDiv(s.cx, n, d), MulDiv(s.cy, n, d)};
}

// Taking off the low bit first makes the division exact, where plain division would round towards
// zero: -3 becomes -4, then -2. Centring thus rounds the same way on both sides of the origin.
Integer acHalfCoordinate(Integer v) {
    return (v - (v & 1)) / 2;
}
// Counts a partly used last pattern as a whole one: length 10 with pattern 4 gives 3.
Integer acCalcPatternCount(Integer length, Integer patternLength) {
    if (length <= 0 || patternLength == 0) return 0;
    return length / patternLength + (length % patternLength != 0 ? 1 : 0);
}
// Trial division from 2 upwards: 12 and 18 become 6 and 9, then 2 and 3. The loop needs both
// values to be at least 2, so a zero, a one or a negative value leaves the pair as it is.
void acNOD(Integer& a, Integer& b) {
    Integer i = 2;
    while (a >= i && b >= i) {
        if (a % i == 0 && b % i == 0) {
            a /= i;
            b /= i;
            i = 2;
        } else {
            ++i;
        }
    }
}

Integer acMarginWidth(const TRect& m) {
    return m.Left + m.Right;
}
Integer acMarginHeight(const TRect& m) {
    return m.Top + m.Bottom;
}
bool acMarginIsEmpty(const TRect& m) {
    return m.Left == 0 && m.Top == 0 && m.Right == 0 && m.Bottom == 0;
}

namespace {
// Shares `free` between two margins in proportion to their source widths (halves to even).
void ShareMargins(Integer& a, Integer& b, Integer free) {
    // With no margins there is no proportion to keep, and the division below would be by zero.
    if (a == 0 && b == 0) return;
    // The total is taken before `a` is overwritten, so both shares use the source widths: 2 and 6
    // sharing 20 become 5 and 15.
    const double t = double(a) + double(b);
    a = Integer(std::nearbyint(a * double(free) / t));
    b = Integer(std::nearbyint(b * double(free) / t));
}
} // namespace

void acMarginCalculateRects(const TRect& r, const TRect& margins, const TRect& sourceRect,
                            TVUXBitmapMarginZones& zones, TVUXStretchMode mode) {
    TRect m = margins;
    // The centre keeps its source size and the margins take up the rest. With a source 30 wide,
    // margins of 10 and 10 and a target 100 wide, the centre is 10 and each side gets 45.
    if (mode == smCenter) {
        const TRect sc = acRectContent(sourceRect, margins);
        ShareMargins(m.Left, m.Right, acRectWidth(r) - acRectWidth(sc));
        ShareMargins(m.Top, m.Bottom, acRectHeight(r) - acRectHeight(sc));
    }
    const TRect c = acRectContent(r, m);
    const Integer cols[3][2] = {{r.Left, c.Left}, {c.Left, c.Right}, {c.Right, r.Right}};
    const Integer rows[3][2] = {{r.Top, c.Top}, {c.Top, c.Bottom}, {c.Bottom, r.Bottom}};
    // Column and row of each zone in enumeration order.
    static constexpr int kCol[9] = {0, 0, 0, 1, 1, 2, 2, 2, 1};
    // Both tables are indexed by TVUXBitmapMarginZone, so reordering that enumeration means
    // reordering them as well.
    static constexpr int kRow[9] = {0, 1, 2, 0, 2, 1, 0, 2, 1};
    for (int z = 0; z < 9; ++z)
        zones[z] = {cols[kCol[z]][0], rows[kRow[z]][0], cols[kCol[z]][1], rows[kRow[z]][1]};
}

// Tells which zones keep their source size, matching acMarginCalculateRects: the centre alone in
// smCenter, the four corners in the other modes.
bool acMarginIsZoneFixed(TVUXBitmapMarginZone zone, TVUXStretchMode mode) {
    if (mode == smCenter) return zone == mzClient;
    return zone == mzLeftTop || zone == mzLeftBottom || zone == mzRighTop || zone == mzRightBottom;
}

void acFitSize(Integer& width, Integer& height, Integer cw, Integer ch, TVUXFitMode mode) {
    // Content without a positive size has no ratio, and the divisions below need both sides to be
    // at least 1.
    if (cw < 1 || ch < 1) {
        width = height = 0;
        return;
    }
    // Area per content on each axis, computed before either side is changed. The smaller ratio
    // keeps the content within the area, the larger one covers it. For an area of 200 x 100 and
    // content of 50 x 50 they are 4 and 2: afmProportionalStretch gives 100 x 100, afmFill 200 x
    // 200.
    const double kx = double(width) / cw, ky = double(height) / ch;
    auto byY = [&] { width = Integer(std::trunc(cw * ky)); };
    auto byX = [&] { height = Integer(std::trunc(ch * kx)); };
    switch (mode) {
    case afmNormal:
        width = cw;
        height = ch;
        break;
    case afmStretch:
        break;
    case afmProportionalStretch:
        if (kx > ky)
            byY();
        else
            byX();
        break;
    case afmFill:
        if (kx > ky)
            byX();
        else
            byY();
        break;
    case afmFit:
        // Only content larger than the area on some axis is shrunk; content that fits keeps its
        // own size and is never enlarged.
        if (std::min(kx, ky) < 1) {
            if (kx < ky)
                byX();
            else
                byY();
        } else {
            width = cw;
            height = ch;
        }
        break;
    }
}

TSize acFitSize(const TSize& area, Integer cw, Integer ch, TVUXFitMode mode) {
    TSize s = area;
    acFitSize(s.cx, s.cy, cw, ch, mode);
    return s;
}
TSize acFitSize(const TSize& area, const TSize& content, TVUXFitMode mode) {
    return acFitSize(area, content.cx, content.cy, mode);
}
TRect acFitRect(const TRect& r, Integer cw, Integer ch, TVUXFitMode mode, bool center) {
    const TSize s = acFitSize(acSize(r), cw, ch, mode);
    return center ? acRectCenter(r, s) : acRectSetSize(r, s);
}
TRect acFitRect(const TRect& r, const TSize& content, TVUXFitMode mode, bool center) {
    return acFitRect(r, content.cx, content.cy, mode, center);
}

// The starting size is also the minimum, and an item that is not resizable has it as its maximum
// too, so it stays fixed. A maxSize of 0 means no limit. Items are allocated one by one, so the
// returned reference survives later calls of Add.
TVUXAutoSizeItem& TVUXAutoSizeCalculator::Add(Integer size, Integer maxSize, bool resizable) {
    auto item = std::make_unique<TVUXAutoSizeItem>();
    item->Size = item->MinSize = size;
    item->MaxSize = !resizable ? size : (maxSize == 0 ? std::numeric_limits<Integer>::max() : maxSize);
    items_.push_back(std::move(item));
    return *items_.back();
}

Integer TVUXAutoSizeCalculator::Sum() const {
    Int64 sum = 0;
    for (auto& i : items_)
        sum += i->Size;
    return Integer(
        std::clamp<Int64>(sum, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}

// Items end up filling AvailableSize unless their limits prevent it. Sizes 30 and 40 in 50 stay as
// they are, since both are already at their minimum.
void TVUXAutoSizeCalculator::Calculate() {
    // Growth passes: every item grows in proportion to its size.
    Integer prev = 0;
    for (;;) {
        const Integer rest = AvailableSize - Sum();
        // Fewer spare pixels than items, or a shortage, is left to the unit passes.
        if (rest < Count()) break;
        for (auto& i : items_) {
            // For 100 available and sizes 10 and 30, the rest of 60 adds 6 and 18; later passes
            // share what remains. Items of size 0 gain nothing here and grow only in the unit
            // passes.
            const Integer grow = MulDiv(i->Size, rest, AvailableSize);
            i->Size = Integer(std::min<Int64>(Int64(i->Size) + grow, i->MaxSize));
        }
        // An unchanged rest means nothing could grow, because of limits or zero sizes; without
        // this check the loop would not end.
        if (rest == 0 || rest == prev) break;
        prev = rest;
    }
    // Unit passes: single pixels from the last item to the first, within the limits.
    prev = 0;
    bool first = true;
    for (;;) {
        Integer rest = AvailableSize - Sum();
        // Rounding in the growth passes can overshoot, so pixels may have to be taken back as well
        // as given.
        const Integer s = rest > 0 ? 1 : (rest < 0 ? -1 : 0);
        if (s != 0) {
            for (auto it = items_.rbegin(); it != items_.rend() && rest != 0; ++it) {
                auto& i = **it;
                const Int64 next = Int64(i.Size) + s;
                if (next >= i.MinSize && next <= i.MaxSize) {
                    i.Size = Integer(next);
                    rest -= s;
                }
            }
        }
        // The same rest after two passes means every item is held by a limit, and the remainder
        // stays unshared.
        if (rest == 0 || (!first && rest == prev)) break;
        first = false;
        prev = rest;
    }
}

// Multiplies into the current factor: 1/1 changed by 120 and 96 becomes 5/4, and a further 4 and 5
// brings it back to 1/1, which counts as unassigned. The products are formed before the reduction,
// so they must fit an Integer.
void TVUXScaleFactor::ChangeScale(Integer m, Integer d) {
    Numerator *= m;
    Denominator *= d;
    acNOD(Numerator, Denominator);
}
Integer TVUXScaleFactor::Scale(Integer v) const {
    return IsAssigned() ? MulDiv(v, Numerator, Denominator) : v;
}
// Undoes Scale only up to rounding: at 5/4, 10 scales to 13 and 13 normalizes to 10, but 2 and 3
// scale to 3 and 4.
Integer TVUXScaleFactor::Normalize(Integer v) const {
    return IsAssigned() ? MulDiv(v, Denominator, Numerator) : v;
}
TPoint TVUXScaleFactor::Scale(const TPoint& p) const {
    return {Scale(p.X), Scale(p.Y)};
}
TSize TVUXScaleFactor::Scale(const TSize& s) const {
    return {Scale(s.cx), Scale(s.cy)};
}
// Scales the corners, not the extents, so rectangles sharing an edge still share it. The width can
// differ from a scaled width: at 5/4, 2..4 becomes 3..5, 2 wide, while Scale(2) is 3.
TRect TVUXScaleFactor::Scale(const TRect& r) const {
    return {Scale(r.TopLeft()), Scale(r.BottomRight())};
}
TPoint TVUXScaleFactor::Normalize(const TPoint& p) const {
    return {Normalize(p.X), Normalize(p.Y)};
}
TSize TVUXScaleFactor::Normalize(const TSize& s) const {
    return {Normalize(s.cx), Normalize(s.cy)};
}
TRect TVUXScaleFactor::Normalize(const TRect& r) const {
    return {Normalize(r.TopLeft()), Normalize(r.BottomRight())};
}
