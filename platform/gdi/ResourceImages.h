#pragma once
// Bitmaps, icons and cursors from a module's resources (platform/win/WinResources.h) or from
// files. Included by Gdi.h.
//
// - Bitmap resources are DIBs; LoadBitmapW and LoadImageW(IMAGE_BITMAP) give a 32-bit device
//   bitmap, LR_CREATEDIBSECTION a DIB section (32 bits for a 32-bit picture, else 24),
//   LR_MONOCHROME a 1-bit bitmap. LR_LOADMAP3DCOLORS replaces the colour-table greys 128, 192 and
//   223 by COLOR_3DSHADOW, COLOR_3DFACE and COLOR_3DLIGHT; LR_LOADTRANSPARENT the first pixel's
//   table entry by COLOR_WINDOW (both for pictures with a colour table).
// - Icons and cursors come from their groups: LookupIconIdFromDirectoryEx picks the image of the
//   size asked for (else the nearest larger one, else the largest) and of the most colours up to
//   the screen's, and CreateIconFromResourceEx makes it (scaled when asked for another size). A
//   size of 0 is the system metric with LR_DEFAULTSIZE, else the image's own. LoadIconW and
//   LoadCursorW take the system size and share the result (LR_SHARED: one handle per image
//   and size for the process, which DestroyIcon and DeleteObject leave alone).
// - A null module is the program, except the standard cursors (the IDC_* numbers pass down to
//   the window back end as they are). There are no standard icons: LoadIconW(null, IDI_*) finds
//   only what the program has.
// - LR_LOADFROMFILE reads a BMP, ICO or CUR file by its path.
//
// Threads: any thread; the table of shared images is locked.

#include "platform/gdi/GdiTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// clang-format off
constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000, LR_MONOCHROME = 0x0001, LR_LOADFROMFILE = 0x0010,
               LR_LOADTRANSPARENT = 0x0020, LR_DEFAULTSIZE = 0x0040, LR_VGACOLOR = 0x0080,
               LR_LOADMAP3DCOLORS = 0x1000, LR_CREATEDIBSECTION = 0x2000, LR_SHARED = 0x8000;
inline const LPCWSTR IDI_APPLICATION = reinterpret_cast<LPCWSTR>(std::uintptr_t(32512));
inline const LPCWSTR IDI_ERROR = reinterpret_cast<LPCWSTR>(std::uintptr_t(32513));
inline const LPCWSTR IDI_QUESTION = reinterpret_cast<LPCWSTR>(std::uintptr_t(32514));
inline const LPCWSTR IDI_WARNING = reinterpret_cast<LPCWSTR>(std::uintptr_t(32515));
inline const LPCWSTR IDI_INFORMATION = reinterpret_cast<LPCWSTR>(std::uintptr_t(32516));
// clang-format on

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// The id of the group entry (icon or cursor) that fits the size best; 0 when there is none.
int LookupIconIdFromDirectoryEx(const BYTE* directory, BOOL icon, int cx, int cy, UINT flags);
int LookupIconIdFromDirectory(const BYTE* directory, BOOL icon);
// An icon or cursor from one image resource (a cursor's begins with its hot spot).
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int cx, int cy,
                               UINT flags);
HICON CreateIconFromResource(const BYTE* bits, DWORD size, BOOL icon, DWORD version);

namespace gdi {
// One icon or cursor image (a PNG, or a DIB of the doubled height with its AND mask; no hot spot)
// as straight blue, green, red, alpha pixels, top row first: the alpha is the image's own, else
// its mask's. False when the bytes are neither.
bool DecodeIconImage(const BYTE* data, std::size_t size, int* width, int* height,
                     std::vector<std::uint32_t>* pixels);
} // namespace gdi
