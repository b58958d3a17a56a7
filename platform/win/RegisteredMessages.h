#pragma once
// RegisterWindowMessageW: one number (0xC000..0xFFFF) per name for every process of the user,
// names compared without regard to case. The numbers live in a per-user table in the runtime
// folder ("messages"), so they hold for the whole session; a number is never given back.

#include "platform/win/WinTypes.h"

// 0 with ERROR_INVALID_PARAMETER for a null, empty or over-long (more than 255 units) name,
// ERROR_NOT_ENOUGH_MEMORY when all 0x4000 numbers are taken.
UINT RegisterWindowMessageW(const WideChar* name);

namespace win::ipc {
// The name registered for a number, or empty (for tests and diagnostics).
UnicodeString RegisteredMessageName(UINT msg);
} // namespace win::ipc
