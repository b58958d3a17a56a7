#pragma once
// The system colours (GetSysColor) with the classic scheme's values. They are settable, as the
// desktop's colour scheme is: SetSysColors changes the table for the whole process, and the
// brushes of GetSysColorBrush follow it.
//
// Threads: any thread may read the table; SetSysColors is for the main thread (a brush changes
// colour in place, as on the platform).

#include "platform/gdi/GdiTypes.h"

// clang-format off
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
              COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
              COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
              COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30;
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND, COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW,
              COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT, COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
// clang-format on
constexpr int kSysColorCount = 31;

// 0 for an index outside the table.
COLORREF GetSysColor(int index);
// A brush of the colour that is never freed (DeleteObject refuses it); null outside the table.
HBRUSH GetSysColorBrush(int index);
// Sets `count` entries (indexes outside the table are refused: FALSE and nothing changes).
BOOL SetSysColors(int count, const INT* elements, const COLORREF* values);

namespace gdi {
// Back to the classic values (tests).
void ResetSysColors();
} // namespace gdi
