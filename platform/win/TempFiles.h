#pragma once
// The temporary folder and unique temporary files.
//
// The temporary folder is private to the user: "$TMPDIR/zolv3-<uid>/" ($TMPDIR defaults to
// /tmp), created with mode 0700. A folder of that name that is a link, belongs to another user
// or is open to others is not used (the call fails with ERROR_ACCESS_DENIED), so other users
// can neither read the files nor plant names in it. Temporary files are created exclusively
// with mode 0600.

#include "platform/win/WinTypes.h"

// The temporary folder with a trailing '/'. Returns the length, or the size needed (with
// terminator) when the buffer is too small, or 0 on failure.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// Windows' rule: "<path><up to three characters of prefix><hex number>.tmp". With unique 0 a
// free number is found and the empty file created (exclusively, 0600); otherwise the name is
// only formed. Returns the number used, 0 on failure. Unlike Windows the buffer's size is
// passed, since paths here have no length limit.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName,
                      DWORD bufferLength);

namespace win {
// The temporary folder with a trailing '/', or empty (and the last error) on failure.
UnicodeString TempFolder();
// Creates a new empty temporary file "<prefix><hex>.tmp" in folder (the temporary folder when
// empty) and returns its path; empty (and the last error) on failure.
UnicodeString CreateTempFile(UnicodeStringView folder, UnicodeStringView prefix);
} // namespace win
