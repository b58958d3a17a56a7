#pragma once
// Text drawn onto 32-bit surfaces whose alpha must stay valid (alpha layers, layered windows,
// cached skin pictures): the text is rendered white on black off screen with the platform's
// anti-aliasing, the brightness becomes coverage through a gamma table, the coverage is coloured
// as premultiplied pixels and alpha-blended onto the target.
//
// Threading: main thread only; the renderer and its off-screen cache are shared without a lock.

#include "runtime/controls/VUX.Graphics.h"

// One line of text in R, aligned, optionally with an end ellipsis. clDefault takes fontColor;
// clNone draws nothing.
void DrawText32(HDC dc, const TRect& r, UnicodeStringView text, HFONT font, TColor fontColor,
                TAlignment horzAlign, TVerticalAlignment vertAlign, bool endEllipsis,
                TColor color = clDefault);
// Text at origin (relative to R's top-left) inside R, and again `offset` pixels to the right
// when offset is above 0.
void DrawText32Duplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                          Integer offset, HFONT font, TColor fontColor, TColor color = clDefault);

// The coverage conversion of one rendered pixel (white on black) for a text colour.
TRGBQuad Text32Coverage(const TRGBQuad& rendered, COLORREF textColor);
// GammaTable[i] = Trunc((i / 255) ^ (10 / 7) * 255).
const Byte* Text32GammaTable();
