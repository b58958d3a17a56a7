#pragma once
// The small enumerations of the control classes that other layers name without needing the
// controls themselves (a skin's anchors, the mouse button of a click, text alignment), with the
// anchors' type information for published properties.

#include "platform/rtl/Sets.h"
#include "platform/rtl/TypInfo.h"

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
ZOLV_DECLARE_ENUM_TYPE(TAnchorKind);
using TAnchors = TSet<TAnchorKind>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// Bitmaps and pens of both the class library and the control library's drawing layer.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TPenStyle {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate
};
