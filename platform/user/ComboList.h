#pragma once
// What a drop-list combo box and its own list box say to each other beyond the public messages.

#include "platform/win/WinTypes.h"

namespace user_detail {

// CB_SHOWDROPDOWN's lParam from a combo's dropped list: closed by a click outside it (cancelled).
constexpr LPARAM kComboCloseCancelled = 1;

} // namespace user_detail
