#pragma once
// Registered window messages shared by every process of the user: one number (0xC000..0xFFFF)
// per name, names compared without regard to case. The numbers live in a per-user table in the
// runtime folder ("messages"), so they hold for the whole session; a number is never given back.
// This is the backing of RegisterWindowMessageW (the windowing core installs it).

#include "platform/win/WinTypes.h"

namespace win::ipc {

// 0 with ERROR_INVALID_PARAMETER for an empty or over-long (more than 255 units) name,
// ERROR_NOT_ENOUGH_MEMORY when all 0x4000 numbers are taken.
UINT RegisterSharedWindowMessage(UnicodeStringView name);
// The name registered for a number, or empty (for tests and diagnostics).
UnicodeString RegisteredMessageName(UINT msg);

} // namespace win::ipc
