// Graphics of the flat imaging interface on cairo: targets, state, brushes, pens, paths, regions,
// shapes and image drawing. Targets hold premultiplied pixels (a DC's 32-bit surface is taken as
// such); other layouts are drawn through a premultiplied copy written back after each call.

#include "platform/gdi/GpInternal.h"
#include "platform/gdi/PixelMath.h"

#include <cmath>
#include <cstring>

using namespace gdi;
using gdi::gp::Canvas;

namespace gdi::gp {
namespace {

// Narrows the clip to the region's boxes. They are device pixels, so the context must still have
// its identity matrix.
void ClipTo(cairo_t* cr, const pixman_region32_t* r) {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(const_cast<pixman_region32_t*>(r), &n);
    for (int i = 0; i < n; ++i)
        cairo_rectangle(cr, b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1);
    // An empty region has to hide everything, so cairo_clip is given an area of zero size.
    if (n == 0) cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
}

} // namespace

// Lives for one drawing call. It finds the target's pixels, wraps them for cairo directly or
// through a scratch copy, and then applies clip, transform, smoothing and compositing from the
// graphics. When there is no usable target the context stays null, which callers test before
// drawing.
Canvas::Canvas(GpGraphics* g) : g_(g) {
    std::uint8_t* bits = nullptr;
    int w = 0, h = 0;
    std::ptrdiff_t stride = 0;
    int bpp = 32;
    bool rgbOnly = false, straight = false;
    Target dcTarget;
    if (g->image) {
        bits = g->image->scan0;
        w = g->image->width;
        h = g->image->height;
        stride = g->image->stride;
        rgbOnly = g->image->format == PixelFormat32bppRGB;
        straight = g->image->format == PixelFormat32bppARGB;
    } else if (g->dc) {
        // The graphics keeps a plain pointer to its DC, so the DC is looked up again before it is
        // used.
        if (!Lookup(g->dc)) return;
        dcTarget = g->dc->GetTarget();
        if (!dcTarget) return;
        bits = dcTarget.bits;
        w = dcTarget.width;
        h = dcTarget.height;
        stride = dcTarget.stride;
        bpp = dcTarget.bpp;
    }
    if (!bits || w <= 0 || h <= 0) return;
    // cairo can draw straight into the target only with 32-bit premultiplied pixels and a positive
    // stride that is a multiple of 4. Bottom-up rows, straight alpha and other depths take the
    // scratch copy.
    if (bpp == 32 && stride > 0 && !straight && stride % 4 == 0) {
        surface_ = cairo_image_surface_create_for_data(
            bits, rgbOnly ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h, int(stride));
    } else {
        // Tells the destructor that the pixels have to be written back.
        kind_ = 1;
        scratch_.resize(std::size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            // The signed product lets a negative stride step backwards through memory.
            const std::uint8_t* row = bits + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < w; ++x) {
                std::uint32_t v;
                // Depths other than 32 carry no alpha here, so their pixels are made opaque for
                // cairo.
                if (bpp != 32)
                    v = ReadPx(dcTarget, x, y) | 0xFF000000u;
                else
                    std::memcpy(&v, row + 4 * x, 4);
                scratch_[std::size_t(y) * w + x] = straight ? Premul(v) : v;
            }
        }
        // A colour table takes back only what changed: entries of equal colours keep their index.
        if (bpp <= 8) original_ = scratch_;
        surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch_.data()),
                                                       CAIRO_FORMAT_ARGB32, w, h, w * 4);
    }
    // cairo reports failure through an error surface, not a null pointer. Dropping it leaves the
    // canvas empty.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return;
    }
    cr_ = cairo_create(surface_);
    // Both clips are in device pixels and have to be set before the transforms below; after them
    // they would be moved a second time.
    if (g->deviceClip) ClipTo(cr_, g->deviceClip.get());
    if (g->clip) ClipTo(cr_, g->clip.get());
    // cairo applies the last added transform to a point first: the half pixel, then the world
    // matrix, then the origin. With a world scale of 2 and an origin of 10, x = 3 lands on 3.5 * 2
    // + 10 = 17.
    cairo_translate(cr_, g->originX, g->originY);
    cairo_transform(cr_, &g->world);
    // Without a half-pixel offset, pixel centres lie on whole coordinates.
    if (g->pixelOffset != PixelOffsetModeHalf && g->pixelOffset != PixelOffsetModeHighQuality)
        cairo_translate(cr_, 0.5, 0.5);
    bool aa = g->smoothing == SmoothingModeAntiAlias || g->smoothing == SmoothingModeHighQuality ||
              g->smoothing == SmoothingModeAntiAlias8x8;
    cairo_set_antialias(cr_, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr_, g->compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE
                                                                        : CAIRO_OPERATOR_OVER);
}

// Ends the drawing call: releases cairo, reports the damaged area to the DC, and copies scratch
// pixels back to the target.
Canvas::~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) {
        // Makes cairo finish its pending drawing, so that the pixels in memory are complete before
        // they are read below.
        cairo_surface_flush(surface_);
        cairo_surface_destroy(surface_);
    }
    if (surface_ && g_->dc && Lookup(g_->dc)) {
        // What a call may have touched, for surfaces that present only damaged parts.
        Target t = g_->dc->GetTarget();
        // The whole target, or the extents of the DC's clip cut to it. The caller's own clip is
        // not considered, so the reported area can be larger than what was drawn.
        RECT d{0, 0, t.width, t.height};
        if (g_->deviceClip) {
            const pixman_box32_t* e = pixman_region32_extents(g_->deviceClip.get());
            d = RECT{std::max(0, e->x1), std::max(0, e->y1), std::min(t.width, e->x2),
                     std::min(t.height, e->y2)};
        }
        g_->dc->Damage(d);
    }
    // A directly wrapped target already holds the result.
    if (kind_ != 1 || scratch_.empty()) return;
    std::uint8_t* bits;
    int w, h, bpp = 32;
    std::ptrdiff_t stride;
    bool straight = false;
    Target t;
    if (g_->image) {
        bits = g_->image->scan0;
        w = g_->image->width;
        h = g_->image->height;
        stride = g_->image->stride;
        straight = g_->image->format == PixelFormat32bppARGB;
    } else {
        t = g_->dc->GetTarget();
        bits = t.bits;
        w = t.width;
        h = t.height;
        stride = t.stride;
        bpp = t.bpp;
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bits + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            std::uint32_t v = scratch_[i];
            if (bpp != 32) {
                // original_ is filled only for depths up to 8; for other depths it is empty and
                // all pixels are written.
                if (original_.empty() || original_[i] != v) WritePx(t, x, y, v & 0xFFFFFF);
            } else {
                // Undoes the Premul of the constructor for images that store straight alpha.
                v = straight ? Unpremul(v) : v;
                std::memcpy(row + 4 * x, &v, 4);
            }
        }
    }
}

// Turns a brush into the context's source. cairo fixes a pattern to the transform in force at this
// moment, so the canvas matrix must be in its final state when this is called. A null brush paints
// nothing visible.
void SetSource(cairo_t* cr, const GpBrush* b) {
    if (!b) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    if (b->kind == GpBrush::Solid) {
        SetColor(cr, b->color);
        return;
    }
    cairo_pattern_t* p = nullptr;
    if (b->kind == GpBrush::Linear) {
        p = cairo_pattern_create_linear(b->p1.X, b->p1.Y, b->p2.X, b->p2.Y);
        for (std::size_t i = 0; i < b->colors.size(); ++i) {
            ARGB c = b->colors[i];
            // Colours without a position are spread evenly: three colours fall on 0, 0.5 and 1.
            // The max keeps a single colour from dividing by zero.
            double pos = i < b->positions.size() ? b->positions[i]
                                                 : double(i) / std::max<std::size_t>(1, b->colors.size() - 1);
            cairo_pattern_add_color_stop_rgba(p, pos, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                              (c & 0xFF) / 255.0, (c >> 24) / 255.0);
        }
    } else {
        cairo_surface_t* s = SourceSurface(b->image.get());
        p = cairo_pattern_create_for_surface(s);
        // The pattern holds its own reference to the surface, so ours can go at once.
        cairo_surface_destroy(s);
        // cairo wants the mapping from user space to the pattern, the reverse of the brush's
        // transform. A matrix that cannot be inverted is ignored and the texture is drawn
        // untransformed.
        cairo_matrix_t inv = b->transform;
        if (cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &inv);
    }
    // Outside its image a clamped texture is transparent, while a gradient carries its end colours
    // on. The flipping modes all mirror in both directions.
    switch (b->wrap) {
    case WrapModeTile:
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        break;
    case WrapModeClamp:
        cairo_pattern_set_extend(p, b->kind == GpBrush::Texture ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
        break;
    default:
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

// Replaces the current path instead of adding to it. The low three bits of a type give the kind of
// point (0 start, 1 line, 3 Bezier) and 0x80 closes the figure.
void AddPath(cairo_t* cr, const GpPath& p) {
    cairo_new_path(cr);
    for (std::size_t i = 0; i < p.pts.size(); ++i) {
        BYTE t = p.types[i] & 0x07;
        if (t == 0) {
            cairo_move_to(cr, p.pts[i].X, p.pts[i].Y);
        } else if (t == 1) {
            cairo_line_to(cr, p.pts[i].X, p.pts[i].Y);
        } else if (t == 3 && i + 2 < p.pts.size()) {
            cairo_curve_to(cr, p.pts[i].X, p.pts[i].Y, p.pts[i + 1].X, p.pts[i + 1].Y, p.pts[i + 2].X,
                           p.pts[i + 2].Y);
            // Moves on to the last of the curve's three points, whose type byte carries the close
            // flag tested next.
            i += 2;
        }
        if (p.types[i] & 0x80) cairo_close_path(cr);
    }
}

// The reverse of AddPath: appends cairo's elements as points with type bytes, and leaves the path
// ready for a new figure.
void AppendCairoPath(GpPath* path, const cairo_path_t* cp) {
    auto add = [path](double x, double y, BYTE type) {
        path->pts.push_back(GpPointF{REAL(x), REAL(y)});
        path->types.push_back(type);
    };
    for (int i = 0; i < cp->num_data; i += cp->data[i].header.length) {
        const cairo_path_data_t* d = &cp->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            // A start point with nothing after it gives way to the next one.
            if (!path->types.empty() && path->types.back() == 0) {
                path->pts.pop_back();
                path->types.pop_back();
            }
            add(d[1].point.x, d[1].point.y, 0);
            break;
        case CAIRO_PATH_LINE_TO:
            // A line with no point before it can only start a figure.
            add(d[1].point.x, d[1].point.y, path->types.empty() ? 0 : 1);
            break;
        case CAIRO_PATH_CURVE_TO:
            for (int k = 1; k <= 3; ++k)
                add(d[k].point.x, d[k].point.y, 3);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            if (!path->types.empty()) path->types.back() |= 0x80;
            break;
        }
    }
    // cairo adds a move after a closed figure; as the last element it would leave a stray start
    // point, so it is taken off.
    if (!path->types.empty() && path->types.back() == 0) {
        path->pts.pop_back();
        path->types.pop_back();
    }
    path->newFigure = true;
}

} // namespace gdi::gp

namespace {

// Common last step of the creating functions: the world matrix must be the identity before
// anything is drawn or clipped.
Status MakeGraphics(GpGraphics* g, GpGraphics** out) {
    cairo_matrix_init_identity(&g->world);
    *out = g;
    return Ok;
}

// Prepares everything but the caps, which Stroke handles. A brush wins over the plain colour.
void SetupPen(cairo_t* cr, const GpPen* p) {
    if (p->brush)
        gp::SetSource(cr, p->brush.get());
    else
        gp::SetColor(cr, p->color);
    double w = std::max<REAL>(p->width, 1.0f); // a pen thinner than a pixel draws one pixel wide
    cairo_set_line_width(cr, w);
    switch (p->join) {
    case LineJoinBevel:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        break;
    case LineJoinRound:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        break;
    default:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    }
    // Dash lengths are in pen widths: with a width of 2, DashStyleDash gives 6 on and 2 off. Other
    // styles leave the list empty, and a count of 0 turns dashing off.
    std::vector<double> d;
    switch (p->dash) {
    case DashStyleDash:
        d = {3, 1};
        break;
    case DashStyleDot:
        d = {1, 1};
        break;
    case DashStyleDashDot:
        d = {3, 1, 1, 1};
        break;
    case DashStyleDashDotDot:
        d = {3, 1, 1, 1, 1, 1};
        break;
    default:
        break;
    }
    for (double& v : d)
        v *= w;
    cairo_set_dash(cr, d.data(), int(d.size()), 0);
}

// Common frame of the filling calls: shape adds the path, then the brush paints it, and the canvas
// going out of scope brings the pixels to the target. shape has to leave the matrix as it found
// it, since the brush is placed by it.
template <class F>
Status Fill(GpGraphics* g, const GpBrush* b, F&& shape, cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING) {
    if (!g || !b) return InvalidParameter;
    Canvas c(g);
    if (!c) return Ok; // nothing to draw into
    shape(c.cr());
    cairo_set_fill_rule(c.cr(), rule);
    gp::SetSource(c.cr(), b);
    cairo_fill(c.cr());
    return Ok;
}

// The outline counterpart of Fill. The pen is set up after shape has run, and caps are looked at
// only when the pen has some other than flat.
template <class F> Status Stroke(GpGraphics* g, const GpPen* p, F&& shape) {
    if (!g || !p) return InvalidParameter;
    Canvas c(g);
    if (!c) return Ok;
    shape(c.cr());
    SetupPen(c.cr(), p);
    if (gp::HasCaps(p))
        gp::StrokeWithCaps(c.cr(), p);
    else
        cairo_stroke(c.cr());
    return Ok;
}

void Ellipse(cairo_t* cr, double x, double y, double w, double h) {
    // A flat or negative box adds nothing; scaling by zero would also put the context into an
    // error state.
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The scale is taken back before anything is stroked, so the pen keeps an even width around
    // the ellipse. The path itself is not affected by this.
    cairo_restore(cr);
}

// Cardinal spline through the points as Bezier segments (the platform's tension rule).
void CurveToBeziers(const std::vector<GpPointF>& p, REAL tension, std::vector<GpPointF>& out) {
    out.clear();
    if (p.size() < 2) return;
    out.push_back(p[0]);
    REAL t = tension / 3;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        // The end points have no outer neighbour and stand in for it themselves. For n points the
        // output has 1 + 3 * (n - 1) entries.
        const GpPointF& p0 = p[i == 0 ? 0 : i - 1];
        const GpPointF& p1 = p[i];
        const GpPointF& p2 = p[i + 1];
        const GpPointF& p3 = p[i + 2 < p.size() ? i + 2 : i + 1];
        // With tension 0.5, t is 1/6. For (0,0), (30,0), (60,30) the first segment gets the
        // control points (5,0) and (20,-5) and ends at (30,0).
        out.push_back(GpPointF{p1.X + t * (p2.X - p0.X), p1.Y + t * (p2.Y - p0.Y)});
        out.push_back(GpPointF{p2.X - t * (p3.X - p1.X), p2.Y - t * (p3.Y - p1.Y)});
        out.push_back(p2);
    }
}

// The first point after a figure break becomes a start point whatever type is passed, and clears
// the flag. Points therefore have to go through here for figures to begin correctly.
void Append(GpPath* path, const GpPointF& pt, BYTE type) {
    if (path->newFigure) {
        type = 0;
        path->newFigure = false;
    }
    path->pts.push_back(pt);
    path->types.push_back(type);
}

void AppendBeziers(GpPath* path, const std::vector<GpPointF>& bz) {
    if (bz.empty()) return;
    // When the open figure already ends at the curve's first point, that point is not repeated.
    // Otherwise it is added as a line, which connects the curve to the figure, or as the start of
    // a new one.
    if (path->newFigure || path->pts.empty() || path->pts.back().X != bz[0].X ||
        path->pts.back().Y != bz[0].Y)
        Append(path, bz[0], 1);
    for (std::size_t i = 1; i < bz.size(); ++i)
        Append(path, bz[i], 3);
}

// An elliptical arc as Bezier segments of at most 90 degrees; angles in degrees, clockwise.
void ArcBeziers(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep, std::vector<GpPointF>& out) {
    out.clear();
    double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
    // More than a full turn is cut to one full turn in either direction.
    sweep = std::max<REAL>(-360, std::min<REAL>(360, sweep));
    // A sweep of 200 degrees gives 3 segments of 66.7 each; a sweep of 0 still gives one, of no
    // length.
    int n = std::max(1, int(std::ceil(std::fabs(sweep) / 90.0)));
    // With y pointing down, growing angles run clockwise. A negative sweep makes the step negative
    // and needs no case of its own.
    double a0 = start * M_PI / 180, step = sweep * M_PI / 180 / n;
    auto pt = [&](double a) { return GpPointF{REAL(cx + rx * std::cos(a)), REAL(cy + ry * std::sin(a))}; };
    out.push_back(pt(a0));
    for (int i = 0; i < n; ++i) {
        double a = a0 + i * step, b = a + step;
        // Distance of the control points along the tangent, as a share of the radius: about 0.5523
        // for a quarter turn.
        double k = 4.0 / 3.0 * std::tan((b - a) / 4);
        out.push_back(GpPointF{REAL(cx + rx * (std::cos(a) - k * std::sin(a))),
                               REAL(cy + ry * (std::sin(a) + k * std::cos(a)))});
        out.push_back(GpPointF{REAL(cx + rx * (std::cos(b) + k * std::sin(b))),
                               REAL(cy + ry * (std::sin(b) - k * std::cos(b)))});
        out.push_back(pt(b));
    }
}

// Maps a rectangle in world coordinates to whole device pixels, rounded outwards: with no
// transform, x = 1.2 and a width of 2 cover pixels 1 to 3. Only two opposite corners are mapped,
// which is exact for scaling and moving.
std::shared_ptr<pixman_region32_t> DeviceRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h) {
    auto r = NewClip();
    double x0 = x, y0 = y, x1 = x + w, y1 = y + h;
    cairo_matrix_transform_point(&g->world, &x0, &y0);
    cairo_matrix_transform_point(&g->world, &x1, &y1);
    // A negative scale swaps the corners, so the smaller one is sought on each axis.
    int l = int(std::floor(std::min(x0, x1))) + g->originX,
        t = int(std::floor(std::min(y0, y1))) + g->originY;
    int rr = int(std::ceil(std::max(x0, x1))) + g->originX, b = int(std::ceil(std::max(y0, y1))) + g->originY;
    // Without area the region stays as NewClip made it.
    if (rr > l && b > t)
        pixman_region32_init_rect(r.get(), l, t, std::uint32_t(rr - l), std::uint32_t(b - t));
    return r;
}

// Merges a device region into the caller's clip, where a null clip means no limit.
void CombineClip(GpGraphics* g, std::shared_ptr<pixman_region32_t> r, CombineMode mode) {
    if (mode == CombineModeReplace || !g->clip) {
        // Intersecting with an unlimited clip gives the new region itself. Of the other modes only
        // union has a shortcut too; the rest need a real region for the unlimited side.
        if (mode == CombineModeReplace || mode == CombineModeIntersect) {
            g->clip = r;
            return;
        }
        if (mode == CombineModeUnion) {
            g->clip.reset(); // infinite stays infinite
            return;
        }
    }
    auto out = NewClip();
    pixman_region32_t everything;
    // Stands in for the unlimited clip: from -16777216 to 16777216 on both axes.
    pixman_region32_init_rect(&everything, -(1 << 24), -(1 << 24), 1u << 25, 1u << 25);
    const pixman_region32_t* cur = g->clip ? g->clip.get() : &everything;
    switch (mode) {
    case CombineModeIntersect:
        pixman_region32_intersect(out.get(), const_cast<pixman_region32_t*>(cur), r.get());
        break;
    case CombineModeUnion:
        pixman_region32_union(out.get(), const_cast<pixman_region32_t*>(cur), r.get());
        break;
    case CombineModeExclude:
        pixman_region32_subtract(out.get(), const_cast<pixman_region32_t*>(cur), r.get());
        break;
    case CombineModeComplement:
        // The reverse of exclude: what lies in the new region but not in the current clip.
        pixman_region32_subtract(out.get(), r.get(), const_cast<pixman_region32_t*>(cur));
        break;
    // Exclusive or, put together from the two differences.
    default: {
        pixman_region32_t a, b;
        pixman_region32_init(&a);
        pixman_region32_init(&b);
        pixman_region32_subtract(&a, const_cast<pixman_region32_t*>(cur), r.get());
        pixman_region32_subtract(&b, r.get(), const_cast<pixman_region32_t*>(cur));
        pixman_region32_union(out.get(), &a, &b);
        pixman_region32_fini(&a);
        pixman_region32_fini(&b);
    }
    }
    pixman_region32_fini(&everything);
    // The result is a fresh region; the old one is replaced and not altered.
    g->clip = out;
}

} // namespace

// Origins and clip are taken once, at creation. Later changes to them on the DC do not reach this
// graphics.
Status GdipCreateFromHDC(HDC h, GpGraphics** out) {
    DC* dc = GetDCObject(h);
    if (!dc || !out) return InvalidParameter;
    auto* g = new GpGraphics;
    g->dc = dc;
    // The DC's origins and clip as they are now.
    g->originX = dc->st.viewportOrg.x - dc->st.windowOrg.x + dc->origin.x;
    g->originY = dc->st.viewportOrg.y - dc->st.windowOrg.y + dc->origin.y;
    // Without a clip on the DC, deviceClip stays null and the canvas sets no clip for it.
    if (dc->st.clip || dc->systemClip) {
        g->deviceClip = NewClip();
        pixman_region32_t vis;
        dc->VisibleRegion(&vis);
        pixman_region32_copy(g->deviceClip.get(), &vis);
        pixman_region32_fini(&vis);
    }
    return MakeGraphics(g, out);
}

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** out) {
    if (!image || !out) return InvalidParameter;
    auto* g = new GpGraphics;
    // Only the pointer is kept: the image has to outlive the graphics, and deleting the graphics
    // does not delete it.
    g->image = image;
    return MakeGraphics(g, out);
}

Status GdipDeleteGraphics(GpGraphics* g) {
    if (!g) return InvalidParameter;
    delete g;
    return Ok;
}
// There is nothing to do, since each drawing call has already brought its pixels to the target
// when it returns.
Status GdipFlush(GpGraphics* g, int) {
    return g ? Ok : InvalidParameter;
}

// Stores a setting without checking its value. Those the canvas reads, such as smoothing and
// compositing, take effect with the next drawing call.
#define ZOLV_GP_SET(fn, type, field)                                                                         \
    Status fn(GpGraphics* g, type v) {                                                                       \
        if (!g) return InvalidParameter;                                                                     \
        g->field = v;                                                                                        \
        return Ok;                                                                                           \
    }
#define ZOLV_GP_GET(fn, type, field)                                                                         \
    Status fn(GpGraphics* g, type* v) {                                                                      \
        if (!g || !v) return InvalidParameter;                                                               \
        *v = g->field;                                                                                       \
        return Ok;                                                                                           \
    }
ZOLV_GP_SET(GdipSetCompositingMode, CompositingMode, compositing)
ZOLV_GP_GET(GdipGetCompositingMode, CompositingMode, compositing)
ZOLV_GP_SET(GdipSetSmoothingMode, SmoothingMode, smoothing)
ZOLV_GP_GET(GdipGetSmoothingMode, SmoothingMode, smoothing)
ZOLV_GP_SET(GdipSetInterpolationMode, InterpolationMode, interpolation)
ZOLV_GP_GET(GdipGetInterpolationMode, InterpolationMode, interpolation)
ZOLV_GP_SET(GdipSetPixelOffsetMode, PixelOffsetMode, pixelOffset)
ZOLV_GP_SET(GdipSetTextRenderingHint, TextRenderingHint, textHint)
Status GdipSetCompositingQuality(GpGraphics* g, CompositingQuality) {
    // The quality is accepted and ignored.
    return g ? Ok : InvalidParameter;
}

Status GdipGraphicsClear(GpGraphics* g, ARGB color) {
    if (!g) return InvalidParameter;
    Canvas c(g);
    if (!c) return Ok;
    // Replaces the pixels with the colour, alpha included, instead of blending it over them. The
    // canvas's clips still apply.
    cairo_set_operator(c.cr(), CAIRO_OPERATOR_SOURCE);
    gp::SetColor(c.cr(), color);
    cairo_paint(c.cr());
    return Ok;
}

Status GdipSetClipRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h, CombineMode mode) {
    if (!g) return InvalidParameter;
    // The rectangle is turned into device pixels with the present world transform, so later
    // transforms do not move the clip.
    CombineClip(g, DeviceRect(g, x, y, w, h), mode);
    return Ok;
}
Status GdipSetClipRectI(GpGraphics* g, INT x, INT y, INT w, INT h, CombineMode mode) {
    return GdipSetClipRect(g, REAL(x), REAL(y), REAL(w), REAL(h), mode);
}
Status GdipSetClipRegion(GpGraphics* g, GpRegion* r, CombineMode mode) {
    if (!g || !r) return InvalidParameter;
    auto dev = NewClip();
    if (r->infinite) pixman_region32_init_rect(dev.get(), -(1 << 24), -(1 << 24), 1u << 25, 1u << 25);
    for (const GpRectF& rc : r->rects) {
        // Rectangles are mapped one by one and joined, so gaps between them stay outside the clip.
        auto one = DeviceRect(g, rc.X, rc.Y, rc.Width, rc.Height);
        pixman_region32_union(dev.get(), dev.get(), one.get());
    }
    CombineClip(g, dev, mode);
    return Ok;
}
Status GdipResetClip(GpGraphics* g) {
    if (!g) return InvalidParameter;
    // Removes the caller's clip only; the one taken from the DC stays in force.
    g->clip.reset();
    return Ok;
}

Status GdipIsVisibleRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h, BOOL* result) {
    if (!g || !result) return InvalidParameter;
    auto r = DeviceRect(g, x, y, w, h);
    // When the DC is gone the size stays 0 by 0, and the answer is not visible.
    int sw = 0, sh = 0;
    if (g->image) {
        sw = g->image->width;
        sh = g->image->height;
    } else if (Lookup(g->dc)) {
        Target t = g->dc->GetTarget();
        sw = t.width;
        sh = t.height;
    }
    pixman_region32_t vis;
    pixman_region32_init_rect(&vis, 0, 0, std::uint32_t(sw), std::uint32_t(sh));
    if (g->deviceClip) pixman_region32_intersect(&vis, &vis, g->deviceClip.get());
    if (g->clip) pixman_region32_intersect(&vis, &vis, g->clip.get());
    // The test works on whole device pixels rounded outwards, so touching part of a visible pixel
    // counts as visible.
    pixman_region32_intersect(&vis, &vis, r.get());
    *result = pixman_region32_not_empty(&vis) ? 1 : 0;
    pixman_region32_fini(&vis);
    return Ok;
}
Status GdipIsVisibleRectI(GpGraphics* g, INT x, INT y, INT w, INT h, BOOL* result) {
    return GdipIsVisibleRect(g, REAL(x), REAL(y), REAL(w), REAL(h), result);
}

Status GdipTranslateWorldTransform(GpGraphics* g, REAL dx, REAL dy, MatrixOrder order) {
    if (!g) return InvalidParameter;
    cairo_matrix_t t;
    cairo_matrix_init_translate(&t, dx, dy);
    // cairo_matrix_multiply applies its second argument first to a point. With a world scale of 2
    // and a move by 5, x = 1 becomes 2 + 5 = 7 when appended, and (1 + 5) * 2 = 12 when prepended.
    if (order == MatrixOrderAppend)
        cairo_matrix_multiply(&g->world, &g->world, &t);
    else
        cairo_matrix_multiply(&g->world, &t, &g->world);
    return Ok;
}
Status GdipScaleWorldTransform(GpGraphics* g, REAL sx, REAL sy, MatrixOrder order) {
    if (!g) return InvalidParameter;
    cairo_matrix_t t;
    cairo_matrix_init_scale(&t, sx, sy);
    // Appending also scales the translation already present: with a move by 10 and a scale of 2, x
    // = 1 becomes 22, while prepending gives 12.
    if (order == MatrixOrderAppend)
        cairo_matrix_multiply(&g->world, &g->world, &t);
    else
        cairo_matrix_multiply(&g->world, &t, &g->world);
    return Ok;
}
Status GdipResetWorldTransform(GpGraphics* g) {
    if (!g) return InvalidParameter;
    cairo_matrix_init_identity(&g->world);
    return Ok;
}

// Brushes.
Status GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    if (!brush) return InvalidParameter;
    *brush = new GpBrush;
    (*brush)->color = color;
    return Ok;
}
Status GdipSetSolidFillColor(GpSolidFill* b, ARGB color) {
    if (!b || b->kind != GpBrush::Solid) return InvalidParameter;
    b->color = color;
    return Ok;
}
// Gradients are refused with the clamp mode. The two colours sit at positions 0 and 1, which a
// preset blend can replace later.
Status GdipCreateLineBrush(const GpPointF* p1, const GpPointF* p2, ARGB c1, ARGB c2, GpWrapMode wrap,
                           GpLineGradient** brush) {
    if (!p1 || !p2 || !brush || wrap == WrapModeClamp) return InvalidParameter;
    auto* b = new GpBrush;
    b->kind = GpBrush::Linear;
    b->p1 = *p1;
    b->p2 = *p2;
    b->colors = {c1, c2};
    b->positions = {0, 1};
    b->wrap = wrap;
    *brush = b;
    return Ok;
}
Status GdipCreateLineBrushFromRect(const GpRectF* r, ARGB c1, ARGB c2, LinearGradientMode mode,
                                   GpWrapMode wrap, GpLineGradient** brush) {
    // Only a size of exactly zero is refused; a negative one turns the gradient around.
    if (!r || !brush || r->Width == 0 || r->Height == 0) return InvalidParameter;
    // The horizontal gradient is the default, and the other modes move the end points. For a box
    // of 10 by 20 at the origin, the backward diagonal runs from (10, 0) to (0, 20).
    GpPointF a{r->X, r->Y}, b{r->X + r->Width, r->Y};
    switch (mode) {
    case LinearGradientModeVertical:
        b = GpPointF{r->X, r->Y + r->Height};
        break;
    case LinearGradientModeForwardDiagonal:
        b = GpPointF{r->X + r->Width, r->Y + r->Height};
        break;
    case LinearGradientModeBackwardDiagonal:
        a = GpPointF{r->X + r->Width, r->Y};
        b = GpPointF{r->X, r->Y + r->Height};
        break;
    default:
        break;
    }
    return GdipCreateLineBrush(&a, &b, c1, c2, wrap, brush);
}
Status GdipCreateLineBrushFromRectI(const GpRect* r, ARGB c1, ARGB c2, LinearGradientMode mode,
                                    GpWrapMode wrap, GpLineGradient** brush) {
    // Checked here because the rectangle is read before the call below can check it.
    if (!r) return InvalidParameter;
    GpRectF f{REAL(r->X), REAL(r->Y), REAL(r->Width), REAL(r->Height)};
    return GdipCreateLineBrushFromRect(&f, c1, c2, mode, wrap, brush);
}
Status GdipSetLineWrapMode(GpLineGradient* b, GpWrapMode wrap) {
    if (!b || b->kind != GpBrush::Linear) return InvalidParameter;
    b->wrap = wrap;
    return Ok;
}
Status GdipSetLinePresetBlend(GpLineGradient* b, const ARGB* colors, const REAL* positions, INT count) {
    if (!b || b->kind != GpBrush::Linear || !colors || !positions || count < 2 || count > 4096)
        return InvalidParameter;
    // Colours and positions are copied and replaced together, so both lists keep the same length.
    b->colors.assign(colors, colors + count);
    b->positions.assign(positions, positions + count);
    return Ok;
}
Status GdipSetLineGammaCorrection(GpLineGradient* b, BOOL) {
    // Accepted without effect on the drawing.
    return b ? Ok : InvalidParameter;
}

Status GdipCreateTexture2(GpImage* image, GpWrapMode wrap, REAL x, REAL y, REAL w, REAL h,
                          GpTexture** brush) {
    if (!image || !brush) return InvalidParameter;
    // Fractions are cut off, so the texture covers whole image pixels.
    int ix = int(x), iy = int(y), iw = int(w), ih = int(h);
    if (ix < 0 || iy < 0 || iw <= 0 || ih <= 0 || ix + iw > image->width || iy + ih > image->height)
        return OutOfMemory; // the platform's answer for a rectangle outside the image
    auto copy = gp::NewImage(iw, ih, image->format);
    if (!copy) return OutOfMemory;
    // The brush gets its own pixels, so the image may change or go away afterwards. Pixels are 4
    // bytes, whatever the format.
    for (int r = 0; r < ih; ++r)
        std::memcpy(copy->Row(r), image->Row(iy + r) + ix, std::size_t(iw) * 4);
    auto* b = new GpBrush;
    b->kind = GpBrush::Texture;
    b->image = copy;
    b->wrap = wrap;
    cairo_matrix_init_identity(&b->transform);
    *brush = b;
    return Ok;
}
Status GdipCreateTexture(GpImage* image, GpWrapMode wrap, GpTexture** brush) {
    // Needed here because the image's size is read to form the call.
    if (!image) return InvalidParameter;
    return GdipCreateTexture2(image, wrap, 0, 0, REAL(image->width), REAL(image->height), brush);
}
Status GdipSetTextureTransform(GpTexture* b, const GpMatrix* m) {
    if (!b || !m || b->kind != GpBrush::Texture) return InvalidParameter;
    // The matrix is copied; later changes to the caller's object do not reach the brush.
    b->transform = m->m;
    return Ok;
}
Status GdipResetTextureTransform(GpTexture* b) {
    if (!b || b->kind != GpBrush::Texture) return InvalidParameter;
    cairo_matrix_init_identity(&b->transform);
    return Ok;
}
Status GdipScaleTextureTransform(GpTexture* b, REAL sx, REAL sy, MatrixOrder order) {
    if (!b || b->kind != GpBrush::Texture) return InvalidParameter;
    cairo_matrix_t t;
    cairo_matrix_init_scale(&t, sx, sy);
    // Same order rule as for the world transform: appended means after what the brush's matrix
    // does already, prepended means before it.
    if (order == MatrixOrderAppend)
        cairo_matrix_multiply(&b->transform, &b->transform, &t);
    else
        cairo_matrix_multiply(&b->transform, &t, &b->transform);
    return Ok;
}
Status GdipTranslateTextureTransform(GpTexture* b, REAL dx, REAL dy, MatrixOrder order) {
    if (!b || b->kind != GpBrush::Texture) return InvalidParameter;
    cairo_matrix_t t;
    cairo_matrix_init_translate(&t, dx, dy);
    // Prepended, the move is itself scaled by the present matrix; appended, it is not.
    if (order == MatrixOrderAppend)
        cairo_matrix_multiply(&b->transform, &b->transform, &t);
    else
        cairo_matrix_multiply(&b->transform, &t, &b->transform);
    return Ok;
}
Status GdipSetTextureWrapMode(GpTexture* b, GpWrapMode wrap) {
    if (!b || b->kind != GpBrush::Texture) return InvalidParameter;
    b->wrap = wrap;
    return Ok;
}
Status GdipDeleteBrush(GpBrush* b) {
    if (!b) return InvalidParameter;
    // Pens made from this brush have their own copy and stay valid.
    delete b;
    return Ok;
}

Status GdipCreateMatrix(GpMatrix** m) {
    if (!m) return InvalidParameter;
    *m = new GpMatrix;
    cairo_matrix_init_identity(&(*m)->m);
    return Ok;
}
Status GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** m) {
    if (!m) return InvalidParameter;
    *m = new GpMatrix;
    // The arguments match cairo's order xx, yx, xy, yy, x0, y0, so x becomes x * m11 + y * m21 +
    // dx.
    cairo_matrix_init(&(*m)->m, m11, m12, m21, m22, dx, dy);
    return Ok;
}
Status GdipDeleteMatrix(GpMatrix* m) {
    if (!m) return InvalidParameter;
    delete m;
    return Ok;
}

// Pens.
Status GdipCreatePen1(ARGB color, REAL width, GpUnit, GpPen** pen) {
    // A width of 0 is allowed; SetupPen draws it with a width of 1. The unit is ignored.
    if (!pen || width < 0) return InvalidParameter;
    *pen = new GpPen;
    (*pen)->color = color;
    (*pen)->width = width;
    return Ok;
}
Status GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen) {
    if (!brush) return InvalidParameter;
    // The colour is only a filler, since the brush takes precedence in SetupPen. The call also
    // checks the width and the output pointer.
    Status s = GdipCreatePen1(0xFF000000, width, unit, pen);
    if (s == Ok) (*pen)->brush = std::make_shared<GpBrush>(*brush);
    return s;
}
Status GdipSetPenDashStyle(GpPen* p, GpDashStyle s) {
    if (!p) return InvalidParameter;
    p->dash = s;
    return Ok;
}
Status GdipSetPenWidth(GpPen* p, REAL w) {
    if (!p || w < 0) return InvalidParameter;
    p->width = w;
    return Ok;
}
Status GdipSetPenColor(GpPen* p, ARGB c) {
    if (!p) return InvalidParameter;
    p->color = c;
    // SetupPen prefers the brush, so the new colour would not show while one is attached.
    p->brush.reset();
    return Ok;
}
Status GdipSetPenLineJoin(GpPen* p, GpLineJoin j) {
    if (!p) return InvalidParameter;
    p->join = j;
    return Ok;
}
Status GdipDeletePen(GpPen* p) {
    if (!p) return InvalidParameter;
    delete p;
    return Ok;
}

// Shapes.
Status GdipFillRectangle(GpGraphics* g, GpBrush* b, REAL x, REAL y, REAL w, REAL h) {
    if (w < 0 || h < 0) return InvalidParameter;
    // Fill rectangles sit on pixel edges: the half-pixel shift of the canvas is undone.
    return Fill(g, b, [&](cairo_t* cr) {
        // The callback may read g without a check, because Fill calls it only after finding g
        // non-null.
        bool shifted = g->pixelOffset != PixelOffsetModeHalf && g->pixelOffset != PixelOffsetModeHighQuality;
        // With the shift in place and no antialiasing, x = 10 would start at 10.5; taking half a
        // pixel off puts the edge back on 10.
        double s =
            shifted && g->smoothing != SmoothingModeAntiAlias && g->smoothing != SmoothingModeHighQuality
                ? -0.5
                : 0;
        cairo_rectangle(cr, x + s, y + s, w, h);
    });
}
Status GdipFillRectangleI(GpGraphics* g, GpBrush* b, INT x, INT y, INT w, INT h) {
    return GdipFillRectangle(g, b, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status GdipDrawRectangle(GpGraphics* g, GpPen* p, REAL x, REAL y, REAL w, REAL h) {
    // Outlines keep the canvas's half-pixel shift: a line of width 1 at x = 10 is centred on 10.5
    // and covers exactly the pixel column 10.
    return Stroke(g, p, [&](cairo_t* cr) { cairo_rectangle(cr, x, y, w, h); });
}
Status GdipDrawRectangleI(GpGraphics* g, GpPen* p, INT x, INT y, INT w, INT h) {
    return GdipDrawRectangle(g, p, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status GdipFillEllipse(GpGraphics* g, GpBrush* b, REAL x, REAL y, REAL w, REAL h) {
    // Where the canvas has shifted by half a pixel, this takes it back, so the filled ellipse
    // spans x to x + w between pixel edges. GdipDrawEllipse leaves the shift in place.
    return Fill(g, b, [&](cairo_t* cr) { Ellipse(cr, x - 0.5, y - 0.5, w, h); });
}
Status GdipFillEllipseI(GpGraphics* g, GpBrush* b, INT x, INT y, INT w, INT h) {
    return GdipFillEllipse(g, b, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status GdipDrawEllipse(GpGraphics* g, GpPen* p, REAL x, REAL y, REAL w, REAL h) {
    return Stroke(g, p, [&](cairo_t* cr) { Ellipse(cr, x, y, w, h); });
}
Status GdipDrawLine(GpGraphics* g, GpPen* p, REAL x1, REAL y1, REAL x2, REAL y2) {
    // An open figure, so the pen's caps are drawn at both points.
    return Stroke(g, p, [&](cairo_t* cr) {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    });
}
Status GdipDrawLineI(GpGraphics* g, GpPen* p, INT x1, INT y1, INT x2, INT y2) {
    return GdipDrawLine(g, p, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}
Status GdipFillPolygon(GpGraphics* g, GpBrush* b, const GpPointF* pts, INT count, GpFillMode mode) {
    if (!pts || count < 3) return InvalidParameter;
    return Fill(
        g, b,
        [&](cairo_t* cr) {
            // Half a pixel is taken off as for filled ellipses, so the corners meet pixel edges.
            cairo_move_to(cr, pts[0].X - 0.5, pts[0].Y - 0.5);
            for (INT i = 1; i < count; ++i)
                cairo_line_to(cr, pts[i].X - 0.5, pts[i].Y - 0.5);
            cairo_close_path(cr);
        },
        mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}
Status GdipFillPolygonI(GpGraphics* g, GpBrush* b, const GpPoint* pts, INT count, GpFillMode mode) {
    // The count is limited before the points are copied into a new vector.
    if (!pts || count < 3 || count > (1 << 20)) return InvalidParameter;
    std::vector<GpPointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(GpPointF{REAL(pts[i].X), REAL(pts[i].Y)});
    return GdipFillPolygon(g, b, f.data(), count, mode);
}
Status GdipDrawPolygon(GpGraphics* g, GpPen* p, const GpPointF* pts, INT count) {
    if (!pts || count < 2 || count > (1 << 20)) return InvalidParameter;
    return Stroke(g, p, [&](cairo_t* cr) {
        cairo_move_to(cr, pts[0].X, pts[0].Y);
        for (INT i = 1; i < count; ++i)
            cairo_line_to(cr, pts[i].X, pts[i].Y);
        // Closing joins the last point to the first, so the outline has joins instead of caps.
        cairo_close_path(cr);
    });
}
Status GdipDrawPolygonI(GpGraphics* g, GpPen* p, const GpPoint* pts, INT count) {
    if (!pts || count < 2 || count > (1 << 20)) return InvalidParameter;
    std::vector<GpPointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(GpPointF{REAL(pts[i].X), REAL(pts[i].Y)});
    return GdipDrawPolygon(g, p, f.data(), count);
}
Status GdipDrawCurve2(GpGraphics* g, GpPen* p, const GpPointF* pts, INT count, REAL tension) {
    if (!pts || count < 2 || count > (1 << 20)) return InvalidParameter;
    std::vector<GpPointF> in(pts, pts + count), bz;
    // Done before the canvas is made. At least two points have been checked, so bz is not empty
    // when the callback reads its first entry.
    CurveToBeziers(in, tension, bz);
    return Stroke(g, p, [&](cairo_t* cr) {
        cairo_move_to(cr, bz[0].X, bz[0].Y);
        // After the start point each curve takes three entries: three points give seven entries,
        // and the curves begin at 1 and 4.
        for (std::size_t i = 1; i + 2 < bz.size(); i += 3)
            cairo_curve_to(cr, bz[i].X, bz[i].Y, bz[i + 1].X, bz[i + 1].Y, bz[i + 2].X, bz[i + 2].Y);
    });
}
Status GdipDrawCurve2I(GpGraphics* g, GpPen* p, const GpPoint* pts, INT count, REAL tension) {
    if (!pts || count < 2 || count > (1 << 20)) return InvalidParameter;
    std::vector<GpPointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(GpPointF{REAL(pts[i].X), REAL(pts[i].Y)});
    return GdipDrawCurve2(g, p, f.data(), count, tension);
}
Status GdipFillPath(GpGraphics* g, GpBrush* b, GpPath* path) {
    if (!path) return InvalidParameter;
    return Fill(
        g, b,
        [&](cairo_t* cr) {
            // The shift applies to the points as they are added. It is undone after that, so the
            // path stays moved but the brush is not.
            cairo_translate(cr, -0.5, -0.5);
            gp::AddPath(cr, *path);
            cairo_translate(cr, 0.5, 0.5);
        },
        path->mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}
Status GdipDrawPath(GpGraphics* g, GpPen* p, GpPath* path) {
    if (!path) return InvalidParameter;
    return Stroke(g, p, [&](cairo_t* cr) { gp::AddPath(cr, *path); });
}
Status GdipFillRegion(GpGraphics* g, GpBrush* b, GpRegion* r) {
    if (!r) return InvalidParameter;
    return Fill(g, b, [&](cairo_t* cr) {
        cairo_translate(cr, -0.5, -0.5);
        // An unlimited region is filled as the bounds of the current clip, since cairo needs a
        // finite shape.
        if (r->infinite) {
            double x0, y0, x1, y1;
            cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        }
        // Fill's default winding rule paints overlapping rectangles once and leaves no holes
        // between them.
        for (const GpRectF& rc : r->rects)
            cairo_rectangle(cr, rc.X, rc.Y, rc.Width, rc.Height);
        if (r->path) gp::AddPath(cr, *r->path);
        cairo_translate(cr, 0.5, 0.5);
    });
}

// Paths.
Status GdipCreatePath(GpFillMode mode, GpPath** path) {
    if (!path) return InvalidParameter;
    *path = new GpPath;
    (*path)->mode = mode;
    return Ok;
}
Status GdipDeletePath(GpPath* p) {
    if (!p) return InvalidParameter;
    delete p;
    return Ok;
}
Status GdipResetPath(GpPath* p) {
    if (!p) return InvalidParameter;
    // Only the fill mode survives a reset; points, types and the figure flag go back to their
    // defaults.
    GpFillMode m = p->mode;
    *p = GpPath{};
    p->mode = m;
    return Ok;
}
Status GdipStartPathFigure(GpPath* p) {
    if (!p) return InvalidParameter;
    // Adds no point by itself: the next appended point becomes the start of a figure.
    p->newFigure = true;
    return Ok;
}
Status GdipClosePathFigure(GpPath* p) {
    if (!p) return InvalidParameter;
    // The close flag belongs on the figure's last point. An empty path has none, and then only the
    // figure break is set.
    if (!p->types.empty()) p->types.back() |= 0x80;
    p->newFigure = true;
    return Ok;
}
Status GdipAddPathLine(GpPath* p, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (!p) return InvalidParameter;
    // A line from (0,0) to (10,0) followed by one from (10,0) to (10,5) gives three points. If the
    // second began at (12,0), there would be four, with a joining line between.
    if (p->newFigure || p->pts.empty() || p->pts.back().X != x1 || p->pts.back().Y != y1)
        Append(p, GpPointF{x1, y1}, 1);
    Append(p, GpPointF{x2, y2}, 1);
    return Ok;
}
Status GdipAddPathLineI(GpPath* p, INT x1, INT y1, INT x2, INT y2) {
    return GdipAddPathLine(p, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}
Status GdipAddPathArc(GpPath* p, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    if (!p || w <= 0 || h <= 0) return InvalidParameter;
    std::vector<GpPointF> bz;
    ArcBeziers(x, y, w, h, start, sweep, bz);
    // In an open figure the arc is joined to the last point by a line, unless it begins exactly
    // there.
    AppendBeziers(p, bz);
    return Ok;
}
Status GdipAddPathArcI(GpPath* p, INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
    return GdipAddPathArc(p, REAL(x), REAL(y), REAL(w), REAL(h), start, sweep);
}
Status GdipAddPathBezier(GpPath* p, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
    if (!p) return InvalidParameter;
    // Shares the rule of arcs and curves: the first point is left out when the figure already ends
    // on it.
    AppendBeziers(p, {GpPointF{x1, y1}, GpPointF{x2, y2}, GpPointF{x3, y3}, GpPointF{x4, y4}});
    return Ok;
}
Status GdipAddPathCurve2(GpPath* p, const GpPointF* pts, INT count, REAL tension) {
    // With at least two points the conversion always yields a curve to append.
    if (!p || !pts || count < 2 || count > (1 << 20)) return InvalidParameter;
    std::vector<GpPointF> in(pts, pts + count), bz;
    CurveToBeziers(in, tension, bz);
    AppendBeziers(p, bz);
    return Ok;
}
Status GdipAddPathCurve(GpPath* p, const GpPointF* pts, INT count) {
    // 0.5 is the tension used when the caller gives none.
    return GdipAddPathCurve2(p, pts, count, 0.5f);
}
Status GdipAddPathRectangle(GpPath* p, REAL x, REAL y, REAL w, REAL h) {
    if (!p) return InvalidParameter;
    // A rectangle is a figure of its own, whatever was open before. Its four points get the types
    // 0, 1, 1 and 0x81.
    p->newFigure = true;
    Append(p, GpPointF{x, y}, 1);
    Append(p, GpPointF{x + w, y}, 1);
    Append(p, GpPointF{x + w, y + h}, 1);
    Append(p, GpPointF{x, y + h}, 1);
    return GdipClosePathFigure(p);
}
Status GdipAddPathEllipse(GpPath* p, REAL x, REAL y, REAL w, REAL h) {
    if (!p) return InvalidParameter;
    // Keeps the ellipse from being joined to an open figure. A full turn gives four curves, so 13
    // points are added, and the last one gets the close flag.
    p->newFigure = true;
    std::vector<GpPointF> bz;
    ArcBeziers(x, y, w, h, 0, 360, bz);
    AppendBeziers(p, bz);
    return GdipClosePathFigure(p);
}
Status GdipAddPathPolygon(GpPath* p, const GpPointF* pts, INT count) {
    if (!p || !pts || count < 3) return InvalidParameter;
    p->newFigure = true;
    for (INT i = 0; i < count; ++i)
        Append(p, pts[i], 1);
    // Also leaves the path ready for a new figure, so what is added next is not joined to the
    // polygon.
    return GdipClosePathFigure(p);
}
Status GdipGetPointCount(GpPath* p, INT* count) {
    if (!p || !count) return InvalidParameter;
    *count = INT(p->pts.size());
    return Ok;
}
Status GdipGetPathPoints(GpPath* p, GpPointF* points, INT count) {
    // The count has to match exactly, so callers ask GdipGetPointCount first. Points and types
    // have the same length.
    if (!p || !points || count != INT(p->pts.size())) return InvalidParameter;
    std::copy(p->pts.begin(), p->pts.end(), points);
    return Ok;
}
Status GdipGetPathTypes(GpPath* p, BYTE* types, INT count) {
    // The bytes are handed out as stored, with the close flag 0x80 included.
    if (!p || !types || count != INT(p->types.size())) return InvalidParameter;
    std::copy(p->types.begin(), p->types.end(), types);
    return Ok;
}

// Regions.
Status GdipCreateRegionRect(const GpRectF* r, GpRegion** region) {
    if (!r || !region) return InvalidParameter;
    *region = new GpRegion;
    (*region)->rects.push_back(*r);
    return Ok;
}
Status GdipCreateRegionRectI(const GpRect* r, GpRegion** region) {
    if (!r) return InvalidParameter;
    GpRectF f{REAL(r->X), REAL(r->Y), REAL(r->Width), REAL(r->Height)};
    return GdipCreateRegionRect(&f, region);
}
Status GdipCreateRegionHrgn(HRGN h, GpRegion** region) {
    Region* r = As<Region>(h, Kind::Region);
    if (!r || !region) return InvalidParameter;
    *region = new GpRegion;
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(&r->r, &n);
    // The boxes are copied as position and size, so later changes to the GDI region do not reach
    // this one.
    for (int i = 0; i < n; ++i)
        (*region)->rects.push_back(
            GpRectF{REAL(b[i].x1), REAL(b[i].y1), REAL(b[i].x2 - b[i].x1), REAL(b[i].y2 - b[i].y1)});
    return Ok;
}
Status GdipCreateRegionPath(GpPath* p, GpRegion** region) {
    if (!p || !region) return InvalidParameter;
    *region = new GpRegion;
    (*region)->path = std::make_unique<GpPath>(*p);
    return Ok;
}
Status GdipCreateRegion(GpRegion** region) {
    if (!region) return InvalidParameter;
    *region = new GpRegion;
    (*region)->infinite = true;
    return Ok;
}
Status GdipSetInfinite(GpRegion* r) {
    if (!r) return InvalidParameter;
    *r = GpRegion{};
    r->infinite = true;
    return Ok;
}
Status GdipSetEmpty(GpRegion* r) {
    if (!r) return InvalidParameter;
    *r = GpRegion{};
    return Ok;
}
Status GdipGetRegionBounds(GpRegion* r, GpGraphics* g, GpRectF* rect) {
    // The graphics must be given, but its transform is not applied: the bounds are in the region's
    // own coordinates.
    if (!r || !g || !rect) return InvalidParameter;
    if (r->infinite) {
        *rect = GpRectF{-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f};
        return Ok;
    }
    // The limits start inside out. If nothing is taken, l stays above rr and the result is a zero
    // rectangle.
    double l = HUGE_VAL, t = HUGE_VAL, rr = -HUGE_VAL, b = -HUGE_VAL;
    auto take = [&](double x0, double y0, double x1, double y1) {
        l = std::min(l, x0), t = std::min(t, y0), rr = std::max(rr, x1), b = std::max(b, y1);
    };
    for (const GpRectF& rc : r->rects)
        if (rc.Width > 0 && rc.Height > 0) take(rc.X, rc.Y, rc.X + rc.Width, rc.Y + rc.Height);
    // Control points of curves count as well, so the box can be larger than the curve itself.
    if (r->path)
        for (const GpPointF& pt : r->path->pts)
            take(pt.X, pt.Y, pt.X, pt.Y);
    *rect = l <= rr && t <= b ? GpRectF{REAL(l), REAL(t), REAL(rr - l), REAL(b - t)} : GpRectF{};
    return Ok;
}
Status GdipIsEmptyRegion(GpRegion* r, GpGraphics* g, BOOL* empty) {
    GpRectF b;
    if (!empty) return InvalidParameter;
    Status s = GdipGetRegionBounds(r, g, &b);
    // Bounds without area count as empty, so a region whose path is a straight horizontal line is
    // empty too.
    if (s == Ok) *empty = !r->infinite && (b.Width <= 0 || b.Height <= 0);
    return s;
}
Status GdipIsInfiniteRegion(GpRegion* r, GpGraphics* g, BOOL* infinite) {
    if (!r || !g || !infinite) return InvalidParameter;
    *infinite = r->infinite;
    return Ok;
}
Status GdipDeleteRegion(GpRegion* r) {
    if (!r) return InvalidParameter;
    delete r;
    return Ok;
}

// Images.
Status GdipDrawImageRectRect(GpGraphics* g, GpImage* img, REAL dx, REAL dy, REAL dw, REAL dh, REAL sx,
                             REAL sy, REAL sw, REAL sh, GpUnit, const GpImageAttributes* attrs, void*,
                             void*) {
    if (!g || !img) return InvalidParameter;
    // Nothing would be visible, and a source size of zero would divide by zero in the scale below.
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return Ok;
    Canvas c(g);
    if (!c) return Ok;
    cairo_t* cr = c.cr();
    double alpha = 1.0;
    std::shared_ptr<GpImage> adjusted;
    const GpImage* src = img;
    if (attrs && attrs->hasMatrix) {
        const ColorMatrix& m = attrs->matrix;
        bool alphaOnly = true;
        // A matrix that differs from the identity only at [3][3] just scales the alpha. It is then
        // handled by the final paint and needs no copy of the image.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                if (!(i == 3 && j == 3) && m.m[i][j] != (i == j ? 1.0f : 0.0f)) alphaOnly = false;
        if (alphaOnly) {
            alpha = std::max(0.0, std::min(1.0, double(m.m[3][3])));
        } else {
            // The general matrix, row vector [r g b a 1] times the matrix, on straight colours.
            adjusted = gp::NewImage(img->width, img->height, PixelFormat32bppARGB);
            if (!adjusted) return OutOfMemory;
            for (int y = 0; y < img->height; ++y)
                for (int x = 0; x < img->width; ++x) {
                    std::uint32_t v = img->Row(y)[x];
                    // The matrix works on straight colours, so premultiplied pixels are converted
                    // first. The format without alpha has an unused top byte, which is set to
                    // opaque.
                    if (img->format == PixelFormat32bppPARGB)
                        v = gp::Unpremul(v);
                    else if (img->format == PixelFormat32bppRGB)
                        v |= 0xFF000000u;
                    double in[5] = {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
                                    (v >> 24) / 255.0, 1};
                    double o[4];
                    // The last input row adds constants: red 0.5 with a factor of 1 and an offset
                    // of 0.25 gives 0.75, stored as 191. The fifth output column is not needed.
                    for (int j = 0; j < 4; ++j) {
                        o[j] = 0;
                        for (int i = 0; i < 5; ++i)
                            o[j] += in[i] * m.m[i][j];
                        // Without the limit, a value above 1 would spill into the neighbouring
                        // channel when the bytes are packed.
                        o[j] = std::max(0.0, std::min(1.0, o[j]));
                    }
                    auto b = [](double f) { return std::uint32_t(std::lround(f * 255)); };
                    adjusted->Row(y)[x] = (b(o[3]) << 24) | (b(o[0]) << 16) | (b(o[1]) << 8) | b(o[2]);
                }
            src = adjusted.get();
        }
    }
    cairo_surface_t* s = gp::SourceSurface(src);
    // Images map whole pixels: no half-pixel shift for the placement.
    bool shifted = g->pixelOffset != PixelOffsetModeHalf && g->pixelOffset != PixelOffsetModeHighQuality;
    if (shifted) cairo_translate(cr, -0.5, -0.5);
    // The clip keeps the paint below, whose padded source has no edge of its own, inside the
    // destination.
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    // Together these map sx to dx and sx + sw to dx + dw. With dx 100, dw 50, sx 20 and sw 25,
    // source column 30 lands on (30 - 20) * 2 + 100 = 120. A negative dw mirrors the image.
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_translate(cr, -sx, -sy);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr);
    // Filtering at the border repeats the edge pixels instead of mixing in transparency. Setting a
    // source makes a new pattern, so extend and filter have to follow it.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_filter_t f = CAIRO_FILTER_BILINEAR;
    if (g->interpolation == InterpolationModeNearestNeighbor)
        f = CAIRO_FILTER_NEAREST;
    else if (g->interpolation == InterpolationModeHighQuality ||
             g->interpolation == InterpolationModeHighQualityBicubic ||
             g->interpolation == InterpolationModeHighQualityBilinear ||
             g->interpolation == InterpolationModeBicubic)
        f = CAIRO_FILTER_GOOD;
    cairo_pattern_set_filter(p, f);
    if (alpha < 1.0)
        cairo_paint_with_alpha(cr, alpha);
    else
        cairo_paint(cr);
    cairo_surface_destroy(s);
    return Ok;
}
Status GdipDrawCachedBitmap(GpGraphics* g, GpCachedBitmap* cached, INT x, INT y) {
    if (!g || !cached || !cached->image) return InvalidParameter;
    const cairo_matrix_t& w = g->world;
    // Cached bitmaps are drawn pixel for pixel, so the world transform may hold a translation and
    // nothing else.
    if (w.xx != 1 || w.yx != 0 || w.xy != 0 || w.yy != 1) return WrongState;
    Canvas c(g);
    if (!c) return Ok;
    cairo_t* cr = c.cr();
    // Whole device pixels: no transform but the translation, no filtering.
    cairo_identity_matrix(cr);
    // The identity matrix also dropped the origin, so it is added back here. With an origin of 5,
    // x = 10 and a world offset of 2.6, the left edge is 5 + 13 = 18.
    const double dx = g->originX + std::lround(x + w.x0), dy = g->originY + std::lround(y + w.y0);
    const GpImage* img = cached->image.get();
    cairo_surface_t* s = gp::SourceSurface(img);
    cairo_set_source_surface(cr, s, dx, dy);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, dx, dy, img->width, img->height);
    cairo_fill(cr);
    cairo_surface_destroy(s);
    return Ok;
}
Status GdipDrawImageRectRectI(GpGraphics* g, GpImage* img, INT dx, INT dy, INT dw, INT dh, INT sx, INT sy,
                              INT sw, INT sh, GpUnit unit, const GpImageAttributes* attrs, void* cb,
                              void* data) {
    return GdipDrawImageRectRect(g, img, REAL(dx), REAL(dy), REAL(dw), REAL(dh), REAL(sx), REAL(sy), REAL(sw),
                                 REAL(sh), unit, attrs, cb, data);
}
Status GdipDrawImageRect(GpGraphics* g, GpImage* img, REAL x, REAL y, REAL w, REAL h) {
    // Checked before the image's size is read for the source rectangle, which is the whole image.
    if (!img) return InvalidParameter;
    return GdipDrawImageRectRect(g, img, x, y, w, h, 0, 0, REAL(img->width), REAL(img->height), UnitPixel,
                                 nullptr, nullptr, nullptr);
}
Status GdipDrawImageRectI(GpGraphics* g, GpImage* img, INT x, INT y, INT w, INT h) {
    return GdipDrawImageRect(g, img, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status GdipDrawImage(GpGraphics* g, GpImage* img, REAL x, REAL y) {
    // Draws at the image's own size: one image pixel per world unit.
    if (!img) return InvalidParameter;
    return GdipDrawImageRect(g, img, x, y, REAL(img->width), REAL(img->height));
}
Status GdipDrawImageI(GpGraphics* g, GpImage* img, INT x, INT y) {
    return GdipDrawImage(g, img, REAL(x), REAL(y));
}
