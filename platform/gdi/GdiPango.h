#pragma once
// For engines above the graphics layer that lay text out with Pango themselves (the rich-text
// engine): the text engine's Pango context of the calling thread, font descriptions by the face
// table, and drawing with cairo onto a DC the way GDI draws text. The header names the Pango and
// cairo types without their headers; only platform sources include those.
//
// Threading: contexts are per thread, like the text engine's; a DC is used by one thread at a
// time.

#include "platform/gdi/GdiTypes.h"

#include <cstdint>
#include <type_traits>

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace gdi {

// The context GDI text is measured and drawn with on this thread: 96 pixels per inch, hinted
// metrics, whole-pixel glyph positions, grey anti-aliasing or none. Owned by the thread; it
// follows the process's private fonts (AddFontMemResourceEx).
PangoContext* ThreadPangoContext(bool antialias);
// A new description of the font as GDI text resolves it (face table, fontconfig fallback,
// weight, italic, size: a negative lfHeight is the em in pixels); free it with
// pango_font_description_free.
PangoFontDescription* NewPangoFontDescription(const LOGFONTW& lf);
// Changes with every change of the private fonts; layouts made before measure with old fonts.
std::uint64_t PangoFontGeneration();

// Runs draw with a cairo context in the DC's logical coordinates over a transparent surface
// covering the logical rectangle `bounds` within the DC's visible area; then puts what it drew
// on the DC as GDI text is put: colours blended by the drawing's coverage, the alpha byte 0
// Pixels outside `bounds` and the DC's clip stay as they were. False, without calling draw, when the DC has
// no pixels or nothing of bounds is visible.
using CairoDraw = void (*)(cairo_t* cr, void* context);
bool DrawWithCairo(HDC dc, const RECT& bounds, CairoDraw draw, void* context);
template <class F> bool DrawWithCairo(HDC dc, const RECT& bounds, F&& draw) {
    return DrawWithCairo(
        dc, bounds, [](cairo_t* cr, void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(cr); }, &draw);
}

} // namespace gdi
