#pragma once
// Rectangle, point, size and margin arithmetic of the control library: nine-zone splits, fitting
// a content size into an area, the auto-size calculator of layout containers and the scale
// factor. Pure functions of their arguments except the two window-mapping routines.

#include "platform/rtl/Types.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <vector>

enum TVUXBorder { mLeft, mTop, mRight, mBottom };
// A set of borders: bit (1 << border).
using TVUXBorders = unsigned;
constexpr TVUXBorders acAllBorders = 0xF;
constexpr TVUXBorders acBorder(TVUXBorder b) {
    return 1u << b;
}

enum TVUXBitmapMarginZone {
    mzLeftTop,
    mzLeft,
    mzLeftBottom,
    mzTop,
    mzBottom,
    mzRight,
    mzRighTop,
    mzRightBottom,
    mzClient
};
struct TVUXBitmapMarginZones {
    TRect Zones[9];
    TRect& operator[](int i) { return Zones[i]; }
    const TRect& operator[](int i) const { return Zones[i]; }
};

enum TVUXStretchMode { smStretch, smTile, smCenter };
enum TVUXFitMode { afmNormal, afmStretch, afmProportionalStretch, afmFit, afmFill };

// Rectangles.
Integer acRectWidth(const TRect& r);
Integer acRectHeight(const TRect& r);
bool acRectIsEmpty(const TRect& r);
bool acRectIsEqualSizes(const TRect& a, const TRect& b);
bool acRectInRect(const TRect& inner, const TRect& outer);
TRect acRect(const TSize& size);
TRect acRectOffset(const TRect& r, Integer dx, Integer dy);
TRect acRectOffset(const TRect& r, const TPoint& p);
TRect acRectOffsetNegative(const TRect& r, const TPoint& p);
TRect acRectInflate(const TRect& r, Integer d);
TRect acRectInflate(const TRect& r, Integer dx, Integer dy);
TRect acRectInflate(const TRect& r, const TRect& margins);
TRect acRectContent(const TRect& r, const TRect& margins);
TRect acRectExtent(const TRect& r, const TRect& margins);
// Sides whose membership in `borders` equals `inside` move by their margin: inwards when inside,
// outwards when not.
TRect acRectContent(const TRect& r, const TRect& margins, TVUXBorders borders, bool inside);
TRect acRectSetWidth(const TRect& r, Integer w);
TRect acRectSetHeight(const TRect& r, Integer h);
TRect acRectSetSize(const TRect& r, Integer w, Integer h);
TRect acRectSetSize(const TRect& r, const TSize& size);
// Keeps the right edge.
TRect acRectSetLeft(const TRect& r, Integer w);
// Keeps the bottom edge.
TRect acRectSetTop(const TRect& r, Integer h);
TRect acRectSetLeft(const TRect& r, Integer left, Integer w);
TRect acRectSetTop(const TRect& r, Integer top, Integer h);
TRect acRectSetRight(const TRect& r, Integer right, Integer w);
TRect acRectSetBottom(const TRect& r, Integer bottom, Integer h);
TRect acRectSetPos(const TRect& r, const TPoint& p);
TPoint acRectCenter(const TRect& r);
TRect acRectCenter(const TRect& r, Integer w, Integer h);
TRect acRectCenter(const TRect& r, const TSize& size);
TRect acRectCenterHorizontally(const TRect& r, Integer w);
TRect acRectCenterVertically(const TRect& r, Integer h);
// The platform's margins object: four integers in the order Left, Bottom, Right, Top.
struct TMargins {
    Integer Left = 0, Bottom = 0, Right = 0, Top = 0;
};
void acRectToMargins(const TRect& r, TMargins& margins);
// Between window coordinate systems (a null window is the screen).
TRect acMapRect(HWND from, HWND to, const TRect& r);
TPoint acMapPoint(HWND from, HWND to, const TPoint& p);

// Points and sizes.
bool acPointInRect(const TRect& r, const TPoint& p);
bool acPointIsEqual(const TPoint& a, const TPoint& b);
TPoint acPointOffset(const TPoint& p, const TPoint& q);
TPoint acPointOffset(const TPoint& p, Integer dx, Integer dy);
TPoint acPointOffsetNegative(const TPoint& p, const TPoint& q);
TSize acSize(Integer w, Integer h);
TSize acSize(const TRect& r);
bool acSizeIsEmpty(const TSize& s);
bool acSizeIsEqual(const TSize& a, const TSize& b);
bool acSizeIsEqual(const TRect& a, const TRect& b);
TSize acSizeMax(const TSize& a, const TSize& b);
TSize acSizeScale(const TSize& s, Integer numerator, Integer denominator);

// Half rounded towards minus infinity.
Integer acHalfCoordinate(Integer v);
Integer acCalcPatternCount(Integer length, Integer patternLength);
// Reduces a and b by their common factors.
void acNOD(Integer& a, Integer& b);

// Margins (a TRect of four widths).
Integer acMarginWidth(const TRect& m);
Integer acMarginHeight(const TRect& m);
bool acMarginIsEmpty(const TRect& m);
void acMarginCalculateRects(const TRect& r, const TRect& margins, const TRect& sourceRect,
                            TVUXBitmapMarginZones& zones, TVUXStretchMode mode);
bool acMarginIsZoneFixed(TVUXBitmapMarginZone zone, TVUXStretchMode mode);

// Fitting: width/height hold the area on entry and the result on exit.
void acFitSize(Integer& width, Integer& height, Integer contentWidth, Integer contentHeight,
               TVUXFitMode mode);
TSize acFitSize(const TSize& area, Integer contentWidth, Integer contentHeight, TVUXFitMode mode);
TSize acFitSize(const TSize& area, const TSize& content, TVUXFitMode mode);
TRect acFitRect(const TRect& r, Integer contentWidth, Integer contentHeight, TVUXFitMode mode, bool center);
TRect acFitRect(const TRect& r, const TSize& content, TVUXFitMode mode, bool center);

struct TVUXAutoSizeItem {
    Integer Size = 0;
    Integer MinSize = 0;
    Integer MaxSize = 0;
};

// Shares AvailableSize among items within their limits; items keep the order of adding.
class TVUXAutoSizeCalculator {
public:
    Integer AvailableSize = 0;
    TVUXAutoSizeItem& Add(Integer size, Integer maxSize, bool resizable);
    void Calculate();
    Integer Count() const { return Integer(items_.size()); }
    TVUXAutoSizeItem& operator[](Integer i) { return *items_[std::size_t(i)]; }

private:
    Integer Sum() const;
    std::vector<std::unique_ptr<TVUXAutoSizeItem>> items_;
};

// A scale factor Numerator / Denominator kept as a reduced fraction.
class TVUXScaleFactor {
public:
    Integer Numerator = 1;
    Integer Denominator = 1;
    void ChangeScale(Integer m, Integer d);
    bool IsAssigned() const { return Numerator != Denominator; }
    Integer Scale(Integer v) const;
    TPoint Scale(const TPoint& p) const;
    TSize Scale(const TSize& s) const;
    TRect Scale(const TRect& r) const;
    Integer Normalize(Integer v) const;
    TPoint Normalize(const TPoint& p) const;
    TSize Normalize(const TSize& s) const;
    TRect Normalize(const TRect& r) const;
};
