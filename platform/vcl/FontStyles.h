#pragma once
// The type information of the font style members, for published TFontStyles properties (kept
// apart from the graphics objects, like the colours).

#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Types.h"

ZOLV_DECLARE_ENUM_TYPE(TFontStyle);
