#pragma once
// MessageBoxW and MessageBeep over the class library: a real dialog form drawn with our own
// painting (icon, wrapped text, a row of buttons), modal to its owner and centred on it (on the
// screen without one), answered by mouse or keyboard: Return presses the focused button (the
// default one at first), Escape the Cancel button when there is one (OK alone counts as
// Cancel), Tab and the arrows move between the buttons, a button's underlined letter presses it.
// A scripted responder (vcl::SetModalResponder in Forms.h) answers instead, without a dialog.
//
// Threading: main thread only (a modal loop).

#include "platform/win/WinUser.h"

// clang-format off
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
               MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6, MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
               MB_ICONASTERISK = 0x40, MB_ICONMASK = 0xF0, MB_ICONERROR = MB_ICONHAND,
               MB_ICONSTOP = MB_ICONHAND, MB_ICONWARNING = MB_ICONEXCLAMATION,
               MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
               MB_DEFBUTTON4 = 0x300, MB_DEFMASK = 0xF00;
constexpr UINT MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000,
               MB_HELP = 0x4000, MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
              IDCLOSE = 8, IDHELP = 9, IDTRYAGAIN = 10, IDCONTINUE = 11;
// clang-format on

// The button pressed (ID*); 0 when the dialog could not be shown. A null caption is "Error".
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Sounds the desktop's bell for an MB_ICON* kind (0xFFFFFFFF: the plain beep).
BOOL MessageBeep(UINT type);

namespace vcl {
// What MessageBeep does instead of the bell (tests count beeps); null restores the bell.
using BeepHook = void (*)(UINT type);
BeepHook SetBeepHook(BeepHook hook);
} // namespace vcl
