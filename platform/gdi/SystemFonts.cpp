// The system's fonts and non-client sizes, which SystemParametersInfoW in platform/win asks of
// this library (it has the fonts).

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinUser.h"

#include <cstring>

namespace {

// Answers the SPI_GETNONCLIENTMETRICS query with sizes and fonts for the system DPI. A static
// initialiser installs AnswerSystemParameters as the hook; it checks the caller's cbSize, builds a
// complete local structure with SystemUiFont supplying the fonts, and copies back only as many
// bytes as the caller declared.
LOGFONTW SystemUiFont(UINT dpi, LONG weight) {
    LOGFONTW lf;
    // Rounded to whole pixels: 144 dpi gives (1728 + 48) / 96 = 18, stored as -18. The cast comes
    // before the minus because dpi is unsigned.
    lf.lfHeight = -LONG((12 * dpi + 48) / 96); // 9 pt
    lf.lfWeight = weight;
    lf.lfCharSet = 1; // DEFAULT_CHARSET
    lf.lfQuality = 5; // CLEARTYPE_QUALITY
    static const char16_t kFace[] = u"Segoe UI";
    std::memcpy(lf.lfFaceName, kFace, sizeof kFace);
    return lf;
}

bool AnswerSystemParameters(UINT action, UINT uiParam, void* pv, BOOL* result) {
    // False means the action is not handled here; true means it is, with success or failure in
    // *result.
    if (action != SPI_GETNONCLIENTMETRICS) return false;
    auto* m = static_cast<NONCLIENTMETRICSW*>(pv);
    constexpr UINT kWithoutPadding = sizeof(NONCLIENTMETRICSW) - sizeof(int);
    if (!m || (m->cbSize != sizeof(NONCLIENTMETRICSW) && m->cbSize != kWithoutPadding) ||
        (uiParam != 0 && uiParam != m->cbSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        *result = 0;
        return true;
    }
    const UINT size = m->cbSize;
    const UINT dpi = GetDpiForSystem();
    NONCLIENTMETRICSW n;
    n.cbSize = size;
    n.iBorderWidth = GetSystemMetrics(SM_CXBORDER);
    n.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    n.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    n.iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
    n.iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
    n.lfCaptionFont = SystemUiFont(dpi, FW_NORMAL);
    n.iSmCaptionWidth = GetSystemMetrics(SM_CYSMCAPTION);
    n.iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION);
    n.lfSmCaptionFont = SystemUiFont(dpi, FW_NORMAL);
    n.iMenuWidth = GetSystemMetrics(SM_CYMENU);
    n.iMenuHeight = GetSystemMetrics(SM_CYMENU);
    n.lfMenuFont = SystemUiFont(dpi, FW_NORMAL);
    n.lfStatusFont = SystemUiFont(dpi, FW_NORMAL);
    n.lfMessageFont = SystemUiFont(dpi, FW_NORMAL);
    n.iPaddedBorderWidth = 0;
    // A caller with the shorter structure has no iPaddedBorderWidth, so copying the full size
    // would write past its end.
    std::memcpy(m, &n, size);
    *result = 1;
    return true;
}

const bool g_systemFontsHook = [] {
    win::SetSystemParametersHook(&AnswerSystemParameters);
    return true;
}();

} // namespace
