#pragma once
// What scroll bars and their owners share: a bar's direction, the scroll codes a bar reports
// and the event that carries them (the position may be changed by the handler).

#include "platform/rtl/Delegates.h"
#include "platform/rtl/TypInfo.h"

enum TScrollBarKind { sbHorizontal, sbVertical };
ZOLV_DECLARE_ENUM_TYPE(TScrollBarKind);

enum TScrollCode {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};
ZOLV_DECLARE_ENUM_TYPE(TScrollCode);

using TScrollEvent = TDelegate<void(TObject* Sender, TScrollCode ScrollCode, Integer& ScrollPos)>;
