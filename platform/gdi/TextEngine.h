#pragma once
// Internal: the text engine under GDI fonts (Pango over cairo, fontconfig matching with the face
// substitution table). Only platform/gdi sources include this header.
//
// Threads: each thread has its own Pango font map, contexts and layout cache; a FontImpl is
// immutable after creation except for its metrics, computed once under a once_flag.

#include "platform/gdi/GdiObjects.h"

#include <string>
#include <string_view>
#include <vector>

namespace gdi::text {

struct FontMetrics {
    int em = 0; // character height in pixels
    int ascent = 0, descent = 0, height = 0;
    int internalLeading = 0, externalLeading = 0;
    int aveCharWidth = 0, maxCharWidth = 0;
};

// Creates the engine's side of a font from its description.
std::shared_ptr<FontImpl> MakeFont(const LOGFONTW& lf);
// The family the face was matched to (after substitution).
std::u16string FamilyOf(const FontImpl& f);
const FontMetrics& Metrics(const FontImpl& f);

struct Underline {
    int start = -1, length = 0; // UTF-16 units; start < 0: none
};

// Width in pixels of a single line of text (no line breaks, control characters as glyphs).
int Width(const FontImpl& f, std::u16string_view text, int charExtra = 0);
// cumulative[i] = the width of text[0..i] (whole clusters: a cluster's units share its end).
void Extents(const FontImpl& f, std::u16string_view text, int charExtra, std::vector<int>& cumulative);
// Draws one line with its cell's top-left at device (x, y), GDI style (colour, alpha byte 0),
// inside the DC's clip and, when given, inside devClip.
void Draw(const DC& dc, const FontImpl& f, int x, int y, std::u16string_view text, COLORREF color,
          const RECT* devClip, Underline underline = {}, int charExtra = 0);

// Counts changes of the process's private fonts; a font map older than it is refreshed.
std::uint64_t FontSetGeneration();

// The font a DC draws with.
const FontImpl& FontOf(const DC& dc);

} // namespace gdi::text
