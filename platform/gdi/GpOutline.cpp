// Flattening paths and their winding-rule outline: curves become lines within the flatness
// (cairo's tolerance), and the union of the figures under the non-zero rule comes from Clipper,
// on coordinates fixed to 1/1024 of a unit.

#include "platform/gdi/GpInternal.h"

#include <polyclipping/clipper.hpp>

#include <cmath>

namespace gdi::gp {
namespace {

constexpr double kFixed = 1024;

struct Polyline {
    std::vector<GpPointF> pts;
    bool closed = false;
};

// The path's figures as polylines, with the matrix applied first (curves stay curves under it).
bool FlatFigures(const GpPath& path, const GpMatrix* matrix, REAL flatness, std::vector<Polyline>& out) {
    GpPath moved = path;
    for (GpPointF& p : moved.pts) {
        double x = p.X, y = p.Y;
        if (matrix) cairo_matrix_transform_point(&matrix->m, &x, &y);
        // Refused before cairo sees the point, since a non-finite coordinate would spoil the whole
        // figure.
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        p = GpPointF{REAL(x), REAL(y)};
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    // The floor of 0.001 covers a zero or negative flatness, which would otherwise ask for endless
    // subdivision.
    cairo_set_tolerance(cr, std::max(0.001, double(flatness)));
    AddPath(cr, moved);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    // The header's length counts itself and its points, so this steps from one element to the
    // next.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            out.push_back(Polyline{{GpPointF{REAL(d[1].point.x), REAL(d[1].point.y)}}, false});
            break;
        case CAIRO_PATH_LINE_TO:
            if (out.empty()) out.push_back(Polyline{});
            out.back().pts.push_back(GpPointF{REAL(d[1].point.x), REAL(d[1].point.y)});
            break;
        case CAIRO_PATH_CLOSE_PATH:
            if (!out.empty()) out.back().closed = true;
            break;
        default:
            break;
        }
    }
    cairo_path_destroy(flat);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return true;
}

void PutFigure(GpPath& path, const std::vector<GpPointF>& pts, bool closed) {
    if (pts.empty()) return;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        path.pts.push_back(pts[i]);
        // A closed triangle gets types 0, 1, 0x81: start, line, then line with the closing bit.
        path.types.push_back(i == 0 ? 0 : 1);
    }
    if (closed) path.types.back() |= 0x80;
}

} // namespace
} // namespace gdi::gp

using namespace gdi;

Status GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness) {
    if (!path) return InvalidParameter;
    std::vector<gp::Polyline> figures;
    if (!gp::FlatFigures(*path, matrix, flatness, figures)) return InvalidParameter;
    // Saved because the reset below would also lose the fill mode.
    GpFillMode mode = path->mode;
    *path = GpPath{};
    path->mode = mode;
    for (const auto& f : figures)
        gp::PutFigure(*path, f.pts, f.closed);
    return Ok;
}

Status GdipWindingModeOutline(GpPath* path, GpMatrix* matrix, REAL flatness) {
    if (!path) return InvalidParameter;
    std::vector<gp::Polyline> figures;
    if (!gp::FlatFigures(*path, matrix, flatness, figures)) return InvalidParameter;
    // Every figure counts as closed, as filling closes it.
    ClipperLib::Paths in, out;
    for (const auto& f : figures) {
        // One or two points enclose no area, so they add nothing to the union.
        if (f.pts.size() < 3) continue;
        ClipperLib::Path poly;
        for (const GpPointF& p : f.pts)
            poly.emplace_back(ClipperLib::cInt(std::llround(p.X * gp::kFixed)),
                              ClipperLib::cInt(std::llround(p.Y * gp::kFixed)));
        in.push_back(std::move(poly));
    }
    try {
        ClipperLib::SimplifyPolygons(in, out, ClipperLib::pftNonZero);
    } catch (...) {
        return ValueOverflow; // coordinates beyond what the union can hold
    }
    GpFillMode mode = path->mode;
    *path = GpPath{};
    path->mode = mode;
    for (const ClipperLib::Path& poly : out) {
        if (poly.size() < 3) continue;
        std::vector<GpPointF> pts;
        for (const ClipperLib::IntPoint& p : poly)
            pts.push_back(GpPointF{REAL(double(p.X) / gp::kFixed), REAL(double(p.Y) / gp::kFixed)});
        // Clipper leaves out the repeated first point, so the closing bit supplies the last edge.
        gp::PutFigure(*path, pts, true);
    }
    return Ok;
}
