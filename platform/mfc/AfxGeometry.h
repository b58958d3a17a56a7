/*
 * Gives the platform's point, size and rectangle structs value arithmetic and rectangle operations
 * without adding data, so objects pass directly to calls that take the plain structs. Rectangle
 * edges are stored as given: nothing orders them until NormalizeRect is called, and an inverted
 * rectangle counts as empty. Inflating, deflating and moving come down to adding to the four
 * edges, while intersection and union build a new rectangle from the inner or outer edges and
 * report whether it has any area.
 */
#pragma once
// CPoint, CSize and CRect over the platform's POINT, SIZE and RECT (right and bottom exclusive).

#include "platform/win/WinTypes.h"

#include <algorithm>

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
    CSize(SIZE s) : SIZE(s) {}
    friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
    CSize operator+(SIZE s) const { return CSize(int(cx + s.cx), int(cy + s.cy)); }
    CSize operator-(SIZE s) const { return CSize(int(cx - s.cx), int(cy - s.cy)); }
};

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
    CPoint(POINT p) : POINT(p) {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
    CPoint operator+(SIZE s) const { return CPoint(int(x + s.cx), int(y + s.cy)); }
    CPoint operator-(SIZE s) const { return CPoint(int(x - s.cx), int(y - s.cy)); }
    // Point minus point is a distance and so a CSize, while point minus size stays a point: (7, 9)
    // - (2, 4) gives the size 5 by 5.
    CSize operator-(POINT p) const { return CSize(int(x - p.x), int(y - p.y)); }
    CPoint& operator+=(SIZE s) {
        Offset(int(s.cx), int(s.cy));
        return *this;
    }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // A null pointer gives the all-zero rectangle, so CopyRect(nullptr) clears the target and
    // UnionRect takes null as an empty operand.
    CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    // Lets the object itself be passed where a RECT* is filled in; the callee then writes straight
    // into these edges.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
    int Width() const { return int(right - left); }
    int Height() const { return int(bottom - top); }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(int(left), int(top)); }
    CPoint BottomRight() const { return CPoint(int(right), int(bottom)); }
    // Integer division drops the half toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint(int((left + right) / 2), int((top + bottom) / 2)); }
    // Also true for inverted edges. {5, 5, 5, 9} is empty by this test but not null by IsRectNull,
    // which wants four zeros.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // The right and bottom edges are outside: {0, 0, 10, 10} holds (9, 9) but not (10, 9). An
    // inverted rectangle holds no point.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const RECT* r) { *this = CRect(r); }
    BOOL EqualRect(const RECT* r) const {
        return r && left == r->left && top == r->top && right == r->right && bottom == r->bottom;
    }
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(int l, int t, int r, int b) {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    // Deflating by more than half the size inverts the edges instead of stopping at zero: {0, 0,
    // 10, 10} by 6 becomes {6, 6, 4, 4}, with Width() -2. Check IsRectEmpty before using the
    // result; NormalizeRect would turn it into the non-empty {4, 4, 6, 6}.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(int(p.x), int(p.y)); }
    // Moves by the distance from the present corner, so the size is kept: {10, 20, 30, 50} moved
    // to (0, 0) shifts by -10 and -20 and becomes {0, 0, 20, 30}.
    void MoveToXY(int x, int y) { OffsetRect(int(x - left), int(y - top)); }
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // FALSE (and an empty rectangle) when they do not meet.
    BOOL IntersectRect(const RECT* a, const RECT* b) {
        *this = CRect(int(std::max(a->left, b->left)), int(std::max(a->top, b->top)),
                      int(std::min(a->right, b->right)), int(std::min(a->bottom, b->bottom)));
        // Rectangles that only share an edge end here: {0, 0, 10, 10} and {10, 0, 20, 10} give
        // left 10 and right 10, which is empty and is reset to zeros. Both pointers must be
        // non-null, as they are read directly above.
        if (IsRectEmpty()) {
            SetRectEmpty();
            return FALSE;
        }
        return TRUE;
    }
    BOOL UnionRect(const RECT* a, const RECT* b) {
        // Copies are taken first because a or b may point to this object, which is overwritten
        // below.
        const CRect x(a), y(b);
        // An empty operand is left out, so its position cannot stretch the result. If both are
        // empty, the other one is copied with its edges as they are, not zeroed, and the answer is
        // FALSE.
        if (x.IsRectEmpty()) return (*this = y), !IsRectEmpty();
        if (y.IsRectEmpty()) return (*this = x), !IsRectEmpty();
        *this = CRect(int(std::min(x.left, y.left)), int(std::min(x.top, y.top)),
                      int(std::max(x.right, y.right)), int(std::max(x.bottom, y.bottom)));
        return TRUE;
    }
    friend bool operator==(const CRect& a, const CRect& b) { return a.EqualRect(&b); }
    CRect& operator+=(POINT p) {
        OffsetRect(p);
        return *this;
    }
    CRect& operator-=(POINT p) {
        OffsetRect(int(-p.x), int(-p.y));
        return *this;
    }
    CRect operator&(const RECT& r) const {
        CRect c;
        c.IntersectRect(this, &r);
        return c;
    }
    CRect operator|(const RECT& r) const {
        CRect c;
        c.UnionRect(this, &r);
        return c;
    }
};
