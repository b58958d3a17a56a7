#pragma once
// Internal: the objects behind the flat imaging interface. Only platform/gdi sources include it.

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPlus.h"

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

struct GpImage {
    int width = 0, height = 0;
    PixelFormat format = PixelFormat32bppARGB;   // storage: 32bppARGB, 32bppPARGB or 32bppRGB
    PixelFormat reported = PixelFormat32bppARGB; // what the image says it is
    GUID raw = ImageFormatMemoryBMP;
    std::uint8_t* scan0 = nullptr;
    int stride = 0;
    std::vector<std::uint32_t> own;
    bool locked = false;
    std::vector<std::uint32_t> lockBuffer; // converted pixels of a lock in another format
    int lockX = 0, lockY = 0;              // where that lock's rectangle starts
    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(scan0 + std::ptrdiff_t(y) * stride);
    }
};

struct GpMatrix {
    cairo_matrix_t m;
};

struct GpBrush {
    enum Kind { Solid, Linear, Texture } kind = Solid;
    ARGB color = 0;
    GpPointF p1, p2;
    std::vector<ARGB> colors;
    std::vector<REAL> positions;
    GpWrapMode wrap = WrapModeTile;
    std::shared_ptr<GpImage> image;
    cairo_matrix_t transform; // texture space to world
};

// A custom line cap in cap space: the origin at the line's end, y pointing on along the line
// (away from it), units of the pen's width times widthScale. An adjustable arrow has its point at
// the origin and its base `height` back along the line.
struct GpCustomLineCap {
    bool adjustableArrow = false;
    REAL arrowHeight = 0, arrowWidth = 0, middleInset = 0;
    BOOL arrowFilled = 1;
    std::shared_ptr<GpPath> fill, stroke; // custom caps: one of them (the stroke when both came)
    GpLineCap baseCap = LineCapFlat;
    REAL baseInset = 0; // how much shorter the line gets, in cap units
    REAL widthScale = 1;
};

struct GpPen {
    ARGB color = 0xFF000000;
    REAL width = 1;
    GpDashStyle dash = DashStyleSolid;
    GpLineJoin join = LineJoinMiter;
    std::shared_ptr<GpBrush> brush;
    GpLineCap startCap = LineCapFlat, endCap = LineCapFlat;
    std::shared_ptr<GpCustomLineCap> customStart, customEnd;
};

struct GpPath {
    GpFillMode mode = FillModeAlternate;
    std::vector<GpPointF> pts;
    std::vector<BYTE> types; // 0 start, 1 line, 3 Bezier; 0x80 closes the figure
    bool newFigure = true;
};

// A region: the union of its rectangles and its path (world coordinates), or everything.
struct GpRegion {
    bool infinite = false;
    std::vector<GpRectF> rects;
    std::unique_ptr<GpPath> path;
};

struct GpCachedBitmap {
    std::shared_ptr<GpImage> image; // premultiplied copy
};

struct GpFontFamily {
    std::string family; // fontconfig family, UTF-8
    std::u16string name;
};

struct GpFont {
    std::string family;
    REAL size = 12; // em size in pixels
    INT style = 0;
    BYTE quality = 0;
};

struct GpStringFormat {
    INT flags = 0;
    StringAlignment align = StringAlignmentNear;
    StringAlignment lineAlign = StringAlignmentNear;
    bool typographic = false;
    std::vector<CharacterRange> ranges; // measurable character ranges
};

struct GpImageAttributes {
    bool hasMatrix = false;
    ColorMatrix matrix;
};

struct GpGraphics {
    GpImage* image = nullptr;
    gdi::DC* dc = nullptr;
    CompositingMode compositing = CompositingModeSourceOver;
    SmoothingMode smoothing = SmoothingModeNone;
    InterpolationMode interpolation = InterpolationModeBilinear;
    PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
    TextRenderingHint textHint = TextRenderingHintSystemDefault;
    cairo_matrix_t world;
    int originX = 0, originY = 0;                  // device offset of world (0, 0): the DC's origins
    std::shared_ptr<pixman_region32_t> deviceClip; // the DC's clip, device coordinates
    std::shared_ptr<pixman_region32_t> clip;       // the graphics' own clip, device coordinates
};

namespace gdi::gp {

// A cairo context over the graphics' target for one drawing call; writes back on destruction
// when the target could not be drawn in place.
class Canvas {
public:
    explicit Canvas(GpGraphics* g);
    ~Canvas();
    explicit operator bool() const { return cr_ != nullptr; }
    cairo_t* cr() const { return cr_; }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

private:
    GpGraphics* g_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<std::uint32_t> scratch_;
    std::vector<std::uint32_t> original_; // the scratch as read, for targets with a colour table
    int kind_ = 0;                        // 0 in place, 1 via scratch
};

// A premultiplied cairo surface showing the image's pixels (the caller destroys it).
cairo_surface_t* SourceSurface(const GpImage* img);
void SetSource(cairo_t* cr, const GpBrush* b);
void AddPath(cairo_t* cr, const GpPath& p);
// Whether the pen's ends need more than cairo's flat ends.
bool HasCaps(const GpPen* p);
// Strokes the current path of cr (pen set up, flat ends) with the pen's start and end caps on its
// open figures, as one shape; clears the path.
void StrokeWithCaps(cairo_t* cr, const GpPen* p);
// Appends cairo's path (user space) to a path as figures: moves start them, closes end them.
void AppendCairoPath(GpPath* path, const cairo_path_t* cp);
std::shared_ptr<GpImage> NewImage(int w, int h, PixelFormat storage);
inline void SetColor(cairo_t* cr, ARGB c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

} // namespace gdi::gp
