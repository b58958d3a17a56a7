// Line caps of the flat imaging interface: the standard caps, the anchor caps, adjustable arrows
// and custom caps, drawn at the ends of the open figures a pen strokes. The line and its caps
// become one coverage mask, which the pen's paint goes through once, so translucent pens do not
// darken where a cap overlaps the line.

#include "platform/gdi/GpInternal.h"

#include <algorithm>
#include <cmath>

namespace gdi::gp {
namespace {

struct Vec {
    double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k};
}
double Length(Vec a) {
    return std::hypot(a.x, a.y);
}

// One run of connected points. Only open figures get caps; closed ones are joined to themselves.
struct Figure {
    std::vector<Vec> pts;
    bool closed = false;
};

// Steps through the path by each element's header length and copies the points, so the cairo path
// can be destroyed right afterwards.
std::vector<Figure> Figures(const cairo_path_t* cp) {
    std::vector<Figure> out;
    for (int i = 0; i < cp->num_data; i += cp->data[i].header.length) {
        const cairo_path_data_t* d = &cp->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            // cairo puts a move after each closed figure, so a figure of a single point can appear
            // here. It gets no caps, as Outward finds no direction for it.
            out.push_back(Figure{{Vec{d[1].point.x, d[1].point.y}}, false});
            break;
        case CAIRO_PATH_LINE_TO:
            if (out.empty()) out.push_back(Figure{});
            out.back().pts.push_back(Vec{d[1].point.x, d[1].point.y});
            break;
        case CAIRO_PATH_CLOSE_PATH:
            if (!out.empty()) out.back().closed = true;
            break;
        default: // the path is flat: no curves
            break;
        }
    }
    return out;
}

// A cap in its own space (origin at the end, y outward along the line) placed in user space.
struct Frame {
    Vec end, along, across; // along points away from the line; both scaled to cap units
    // For a line running right, along is (1, 0) and across is (0, 1) before scaling. With a unit
    // of 4, At(1, -2) is the end plus (-8, 4): 8 back along the line and 4 to the side.
    Vec At(double x, double y) const { return end + across * x + along * y; }
};

// Adds a closed figure to the current path without painting it; the caller fills it.
void Polygon(cairo_t* cr, const Frame& f, std::initializer_list<Vec> pts) {
    bool first = true;
    for (Vec p : pts) {
        Vec w = f.At(p.x, p.y);
        if (first)
            cairo_move_to(cr, w.x, w.y);
        else
            cairo_line_to(cr, w.x, w.y);
        first = false;
    }
    cairo_close_path(cr);
}

// The new sub-path keeps cairo from drawing a line from the current point to the start of the arc.
void Circle(cairo_t* cr, Vec c, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, r, 0, 2 * M_PI);
}

// A custom cap object wins over the enumerated value. LineCapCustom without an object, and
// LineCapNoAnchor, fall back to flat, so they do not send a pen down the cap path.
GpLineCap Effective(GpLineCap cap, const std::shared_ptr<GpCustomLineCap>& custom) {
    if (custom) return LineCapCustom;
    return cap == LineCapCustom || cap == LineCapNoAnchor ? LineCapFlat : cap;
}

// How much shorter the line gets at an end with this cap.
double Inset(GpLineCap cap, const GpCustomLineCap* custom, double width) {
    if (cap != LineCapCustom || !custom) return 0;
    const double unit = width * custom->widthScale;
    // A filled arrow cuts the line back to its notch, or the line would show beside the narrow
    // tip: height 4, middle inset 1 and unit 2 cut it by 6. An open arrow lets the line run to the
    // tip.
    if (custom->adjustableArrow)
        return custom->arrowFilled ? std::max(0.0, double(custom->arrowHeight - custom->middleInset)) * unit
                                   : 0;
    return std::max(0.0, double(custom->baseInset)) * unit;
}

// Draws a cap's shape (filled or stroked) into the current group.
void DrawCap(cairo_t* cr, GpLineCap cap, const GpCustomLineCap* custom, Vec end, Vec out, double width) {
    // out has to be a unit vector, as Outward gives it; turning it by 90 degrees gives the
    // sideways axis.
    const Vec across{-out.y, out.x};
    cairo_new_path(cr);
    if (cap == LineCapCustom && custom) {
        const double unit = width * custom->widthScale;
        const Frame f{end, out * unit, across * unit};
        // Cap outlines are drawn solid. StrokeWithCaps strokes the line before it draws caps, so
        // the line still has its dashes.
        cairo_set_dash(cr, nullptr, 0, 0);
        if (custom->adjustableArrow) {
            const double h = custom->arrowHeight, hw = custom->arrowWidth / 2, in = custom->middleInset;
            if (custom->arrowFilled) {
                // The tip lies on the end of the line and the two back corners at -h; the middle
                // inset moves the notch from there towards the tip.
                Polygon(cr, f, {Vec{0, 0}, Vec{-hw, -h}, Vec{0, -h + in}, Vec{hw, -h}});
                cairo_fill(cr);
            } else {
                Vec a = f.At(-hw, -h), b = f.At(0, 0), c = f.At(hw, -h);
                cairo_move_to(cr, a.x, a.y);
                cairo_line_to(cr, b.x, b.y);
                cairo_line_to(cr, c.x, c.y);
                cairo_stroke(cr);
            }
            return;
        }
        const GpPath* shape = custom->stroke ? custom->stroke.get() : custom->fill.get();
        if (!shape) return;
        cairo_save(cr);
        cairo_matrix_t m;
        // The same mapping as Frame::At: x goes across and y goes along, both scaled to cap units.
        cairo_matrix_init(&m, f.across.x, f.across.y, f.along.x, f.along.y, end.x, end.y);
        cairo_transform(cr, &m);
        AddPath(cr, *shape);
        cairo_restore(cr); // the path stays in user space; strokes keep the pen's width
        if (custom->stroke)
            cairo_stroke(cr);
        else
            cairo_fill(cr);
        return;
    }
    const double half = width / 2;
    const double a = std::max(width, 2.0); // anchors are sized as for a pen of at least 2
    const Frame pen{end, out, across};
    // The pen frame is in plain user units, so its shapes use half the width. This one is in
    // multiples of a: with a pen of width 1, a is 2 and the square anchor is 4 by 4.
    const Frame anchor{end, out * a, across * a};
    switch (cap) {
    case LineCapSquare:
        Polygon(cr, pen, {Vec{-half, 0}, Vec{half, 0}, Vec{half, half}, Vec{-half, half}});
        break;
    case LineCapRound:
        Circle(cr, end, half);
        break;
    case LineCapTriangle:
        Polygon(cr, pen, {Vec{-half, 0}, Vec{half, 0}, Vec{0, half}});
        break;
    case LineCapSquareAnchor:
        Polygon(cr, anchor, {Vec{-1, -1}, Vec{1, -1}, Vec{1, 1}, Vec{-1, 1}});
        break;
    case LineCapRoundAnchor:
        Circle(cr, end, a);
        break;
    case LineCapDiamondAnchor:
        Polygon(cr, anchor, {Vec{0, -1}, Vec{1, 0}, Vec{0, 1}, Vec{-1, 0}});
        break;
    case LineCapArrowAnchor:
        Polygon(cr, anchor, {Vec{0, 0}, Vec{-1, -2}, Vec{1, -2}});
        break;
    // A flat cap ends up here and adds nothing to the mask.
    default:
        return;
    }
    cairo_fill(cr);
}

// Shortens a polyline by `cut` from its start (atStart) or its end; false when nothing is left.
bool Trim(std::vector<Vec>& pts, double cut, bool atStart) {
    if (cut <= 0) return true;
    // Reversing lets one loop, which works from the back, serve both ends; the order is restored
    // before returning.
    if (atStart) std::reverse(pts.begin(), pts.end());
    while (pts.size() >= 2) {
        Vec& last = pts.back();
        const Vec prev = pts[pts.size() - 2];
        const double len = Length(last - prev);
        if (len > cut) {
            // Cutting 4 from an end whose segments are 3 and then 5 long drops the first, leaves 1
            // to cut, and shortens the second to 4.
            last = prev + (last - prev) * ((len - cut) / len);
            cut = 0;
            break;
        }
        cut -= len;
        pts.pop_back();
    }
    if (atStart) std::reverse(pts.begin(), pts.end());
    // A cut as long as the whole line also counts as nothing left, because a single point remains.
    return pts.size() >= 2 && cut <= 0;
}

// The unit direction leaving the figure at its end (or start): from the nearest other point.
bool Outward(const std::vector<Vec>& pts, bool atStart, Vec* out) {
    // Points within 1e-9 of the tip give no usable direction and are passed over. If there is no
    // other point, the result is false and the figure gets no caps.
    const std::size_t n = pts.size();
    const Vec tip = atStart ? pts.front() : pts.back();
    for (std::size_t i = 1; i < n; ++i) {
        const Vec other = atStart ? pts[i] : pts[n - 1 - i];
        const Vec d = tip - other;
        const double len = Length(d);
        if (len > 1e-9) {
            *out = d * (1 / len);
            return true;
        }
    }
    return false;
}

} // namespace

// Stroke asks this to choose between a plain cairo_stroke and StrokeWithCaps.
bool HasCaps(const GpPen* p) {
    return Effective(p->startCap, p->customStart) != LineCapFlat ||
           Effective(p->endCap, p->customEnd) != LineCapFlat;
}

// Expects the path, line width, join, dashes and source to be set on the context already. It takes
// the path apart, notes where the caps go, shortens the lines, and rebuilds the path for stroking.
void StrokeWithCaps(cairo_t* cr, const GpPen* p) {
    const double width = cairo_get_line_width(cr);
    const GpLineCap start = Effective(p->startCap, p->customStart), end = Effective(p->endCap, p->customEnd);
    // Curves become short line segments here, so finding directions and trimming need to handle
    // straight pieces only.
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    std::vector<Figure> figures = Figures(flat);
    cairo_path_destroy(flat);
    struct Cap {
        GpLineCap cap;
        const GpCustomLineCap* custom;
        Vec at, out;
    };
    std::vector<Cap> caps;
    cairo_new_path(cr);
    for (Figure& f : figures) {
        if (f.pts.empty()) continue;
        if (!f.closed) {
            Vec outStart, outEnd;
            if (Outward(f.pts, true, &outStart) && Outward(f.pts, false, &outEnd)) {
                // Position and direction are noted before trimming, so a cap stays at the original
                // end of the line while the line itself gets shorter.
                caps.push_back(Cap{start, p->customStart.get(), f.pts.front(), outStart});
                caps.push_back(Cap{end, p->customEnd.get(), f.pts.back(), outEnd});
                if (!Trim(f.pts, Inset(start, p->customStart.get(), width), true) ||
                    !Trim(f.pts, Inset(end, p->customEnd.get(), width), false))
                    continue; // the caps cover the whole line
            }
        }
        cairo_move_to(cr, f.pts[0].x, f.pts[0].y);
        for (std::size_t i = 1; i < f.pts.size(); ++i)
            cairo_line_to(cr, f.pts[i].x, f.pts[i].y);
        if (f.closed) cairo_close_path(cr);
    }
    // The coverage of the line and its caps, then the pen's paint through it.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    // Opaque black drawn over itself stays opaque, so overlaps of line and cap do not add up.
    // These settings end with the group: popping it brings back the pen's source and operator for
    // the mask.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_stroke(cr);
    for (const Cap& c : caps)
        DrawCap(cr, c.cap, c.custom, c.at, c.out, width);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_new_path(cr);
}

} // namespace gdi::gp

using namespace gdi;

namespace {

// Values outside this list are refused before they reach a pen. LineCapCustom passes although it
// has no shape of its own; without a custom cap it draws as flat.
bool StandardCap(GpLineCap c) {
    switch (c) {
    case LineCapFlat:
    case LineCapSquare:
    case LineCapRound:
    case LineCapTriangle:
    case LineCapNoAnchor:
    case LineCapSquareAnchor:
    case LineCapRoundAnchor:
    case LineCapDiamondAnchor:
    case LineCapArrowAnchor:
    case LineCapCustom:
        return true;
    default:
        return false;
    }
}

} // namespace

Status GdipSetPenStartCap(GpPen* p, GpLineCap cap) {
    if (!p || !StandardCap(cap)) return InvalidParameter;
    p->startCap = cap;
    // Effective prefers a custom cap, so an old one left here would hide the new value.
    p->customStart.reset();
    return Ok;
}
Status GdipSetPenEndCap(GpPen* p, GpLineCap cap) {
    if (!p || !StandardCap(cap)) return InvalidParameter;
    p->endCap = cap;
    p->customEnd.reset();
    return Ok;
}
Status GdipSetPenLineCap197819(GpPen* p, GpLineCap start, GpLineCap end, GpDashCap) {
    // Both values are checked before either is set, so a refused call leaves the pen as it was.
    // The dash cap is accepted and ignored.
    if (!p || !StandardCap(start) || !StandardCap(end)) return InvalidParameter;
    GdipSetPenStartCap(p, start);
    return GdipSetPenEndCap(p, end);
}
Status GdipGetPenStartCap(GpPen* p, GpLineCap* cap) {
    // Reports LineCapCustom whenever a custom cap is attached.
    if (!p || !cap) return InvalidParameter;
    *cap = p->customStart ? LineCapCustom : p->startCap;
    return Ok;
}
Status GdipGetPenEndCap(GpPen* p, GpLineCap* cap) {
    if (!p || !cap) return InvalidParameter;
    *cap = p->customEnd ? LineCapCustom : p->endCap;
    return Ok;
}
Status GdipSetPenCustomStartCap(GpPen* p, GpCustomLineCap* cap) {
    if (!p || !cap) return InvalidParameter;
    // The pen keeps its own copy, so changing or deleting the caller's cap afterwards does not
    // alter the pen.
    p->customStart = std::make_shared<GpCustomLineCap>(*cap);
    p->startCap = LineCapCustom;
    return Ok;
}
Status GdipSetPenCustomEndCap(GpPen* p, GpCustomLineCap* cap) {
    if (!p || !cap) return InvalidParameter;
    p->customEnd = std::make_shared<GpCustomLineCap>(*cap);
    p->endCap = LineCapCustom;
    return Ok;
}

Status GdipCreateCustomLineCap(GpPath* fillPath, GpPath* strokePath, GpLineCap baseCap, REAL baseInset,
                               GpCustomLineCap** cap) {
    // At least one path is needed; when both are given the stroke path is taken and the fill path
    // ignored. The path is copied, so the caller keeps its own.
    if (!cap || (!fillPath && !strokePath)) return InvalidParameter;
    auto* c = new GpCustomLineCap;
    if (strokePath)
        c->stroke = std::make_shared<GpPath>(*strokePath);
    else
        c->fill = std::make_shared<GpPath>(*fillPath);
    c->baseCap = baseCap;
    c->baseInset = baseInset;
    *cap = c;
    return Ok;
}
// The copy belongs to the caller, who frees it with GdipDeleteCustomLineCap.
Status GdipCloneCustomLineCap(GpCustomLineCap* cap, GpCustomLineCap** clone) {
    if (!cap || !clone) return InvalidParameter;
    *clone = new GpCustomLineCap(*cap);
    return Ok;
}
Status GdipDeleteCustomLineCap(GpCustomLineCap* cap) {
    if (!cap) return InvalidParameter;
    delete cap;
    return Ok;
}
Status GdipSetCustomLineCapBaseInset(GpCustomLineCap* cap, REAL inset) {
    if (!cap) return InvalidParameter;
    // A negative inset is stored as given; Inset treats it as 0.
    cap->baseInset = inset;
    return Ok;
}
Status GdipSetCustomLineCapWidthScale(GpCustomLineCap* cap, REAL scale) {
    if (!cap) return InvalidParameter;
    // One cap unit is the pen width times this scale: a pen of width 3 and a scale of 2 make it 6.
    cap->widthScale = scale;
    return Ok;
}

// An arrow cap is an ordinary custom cap with a flag set, so cloning, deleting and attaching it to
// a pen go through the same functions. DrawCap builds its shape from the numbers and needs no
// path.
Status GdipCreateAdjustableArrowCap(REAL height, REAL width, BOOL filled, GpAdjustableArrowCap** cap) {
    if (!cap) return InvalidParameter;
    auto* c = new GpCustomLineCap;
    c->adjustableArrow = true;
    c->arrowHeight = height;
    c->arrowWidth = width;
    c->arrowFilled = filled;
    c->baseCap = LineCapTriangle;
    *cap = c;
    return Ok;
}

// Makes a setter and getter for one number of an arrow cap. Both refuse a cap that was not created
// as an arrow.
#define ZOLV_ARROW_FIELD(setter, getter, type, field)                                                        \
    Status setter(GpAdjustableArrowCap* cap, type v) {                                                       \
        if (!cap || !cap->adjustableArrow) return InvalidParameter;                                          \
        cap->field = v;                                                                                      \
        return Ok;                                                                                           \
    }                                                                                                        \
    Status getter(GpAdjustableArrowCap* cap, type* v) {                                                      \
        if (!cap || !cap->adjustableArrow || !v) return InvalidParameter;                                    \
        *v = cap->field;                                                                                     \
        return Ok;                                                                                           \
    }
ZOLV_ARROW_FIELD(GdipSetAdjustableArrowCapHeight, GdipGetAdjustableArrowCapHeight, REAL, arrowHeight)
ZOLV_ARROW_FIELD(GdipSetAdjustableArrowCapWidth, GdipGetAdjustableArrowCapWidth, REAL, arrowWidth)
#undef ZOLV_ARROW_FIELD

Status GdipSetAdjustableArrowCapMiddleInset(GpAdjustableArrowCap* cap, REAL inset) {
    if (!cap || !cap->adjustableArrow) return InvalidParameter;
    // Also changes how far a filled arrow shortens the line: height 5 with inset 2 puts the notch,
    // and the end of the line, 3 units behind the tip.
    cap->middleInset = inset;
    return Ok;
}
Status GdipSetAdjustableArrowCapFillState(GpAdjustableArrowCap* cap, BOOL filled) {
    if (!cap || !cap->adjustableArrow) return InvalidParameter;
    // Switches both the drawing and the inset: an open arrow no longer shortens the line.
    cap->arrowFilled = filled;
    return Ok;
}
