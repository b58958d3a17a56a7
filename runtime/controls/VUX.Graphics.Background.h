#pragma once
// The parent's picture behind a transparent control. A header of its own so that units of the
// class library's controls can use it: the rest of the drawing layer's names clash with theirs.
//
// Threading: main thread only, like the controls.

#include "platform/gdi/Gdi.h"
#include "runtime/controls/VUX.Geometry.h"

class TControl;

// Draws what the parent shows behind the control's R (control coordinates) on the DC: the
// parent erases and paints into it (in paint-copy state) when its window is visible, then, with
// paintSiblings, its visible windowed children below the control. A control without a parent
// control but with a parent window uses that window's control, without siblings. Nothing
// without a painter, and nothing for a control whose own painting asks for its background
// again while it is being drawn (a windowless child, which the parent's painting runs). The
// DC's state is restored.
void acDrawTransparentControlBackground(TControl* control, HDC dc, const TRect& r, bool paintSiblings);
