/*
 * Fills a caller's version record with fixed values, in the short or the extended layout that its
 * size field selects.
 */
#include "platform/win/SystemVersion.h"

#include <cstring>

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    OSVERSIONINFOEXW v;
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = size;
    v.dwMajorVersion = 6;
    v.dwMinorVersion = 2;
    v.dwBuildNumber = 9200;
    v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    v.wProductType = VER_NT_WORKSTATION;
    // Both records begin with the same fields, so copying size bytes fills either one and writes
    // nothing past the shorter.
    std::memcpy(info, &v, size);
    return 1;
}
