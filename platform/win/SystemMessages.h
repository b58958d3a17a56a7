#pragma once
// The system's texts of error codes (FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM), in the
// platform's English wording, for the codes this system reports; others read "System Error.
// Code: N.".

#include "platform/win/WinTypes.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// FROM_SYSTEM only (other sources fail with ERROR_NOT_SUPPORTED); inserts are left as they are.
// The text ends with CR LF as the platform's do. Copies at most size - 1 characters and returns
// the count without the terminator; 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, void* arguments);

namespace win {
// The text of a code without its line end.
UnicodeString SystemMessageText(DWORD code);
} // namespace win
