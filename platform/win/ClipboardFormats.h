#pragma once
// Clipboard format numbers: the standard ones and formats registered by name (from 0xC000 on,
// the same number for the same name, case-insensitively, for the life of the process).
//
// Threading: any thread.

#include "platform/win/WinTypes.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_LOCALE = 16;

// 0 for an empty or missing name.
UINT RegisterClipboardFormatW(LPCWSTR name);
// The registered name's length copied (without the terminator), 0 for a standard or unknown
// format.
int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount);
