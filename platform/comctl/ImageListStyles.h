#pragma once
// The image-list drawing styles, shared by the common-controls image lists and the class
// library's TCustomImageList (which does not link the common controls).

#include "platform/win/WinTypes.h"

constexpr UINT ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_BLEND25 = 0x0002, ILD_BLEND50 = 0x0004,
               ILD_MASK = 0x0010, ILD_IMAGE = 0x0020, ILD_ROP = 0x0040, ILD_OVERLAYMASK = 0x0F00,
               ILD_PRESERVEALPHA = 0x1000, ILD_SCALE = 0x2000, ILD_DPISCALE = 0x4000, ILD_FOCUS = ILD_BLEND25,
               ILD_SELECTED = ILD_BLEND50, ILD_BLEND = ILD_BLEND50;
constexpr UINT INDEXTOOVERLAYMASK(UINT i) {
    return i << 8;
}
