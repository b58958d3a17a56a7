/*
 * Registers the names of both scroll enumerations, in their declared order, for type information.
 */
#include "platform/vcl/ScrollBarTypes.h"

ZOLV_DEFINE_ENUM_TYPE(TScrollBarKind, sbHorizontal, sbVertical)
ZOLV_DEFINE_ENUM_TYPE(TScrollCode, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop,
                      scBottom, scEndScroll)
