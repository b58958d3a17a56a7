#pragma once
// The dialog manager of the drawn user-interface library (ZOLV.Platform.User).
//
// - A dialog is a window of class "#32770" (or the template's own class, whose procedure calls
//   DefDlgProcW) made from a dialog template, standard or extended, read by the checked reader
//   of platform/rc: a template that is cut short or malformed makes creation fail
//   (CreateDialog*: null, DialogBox*: -1, with ERROR_INVALID_PARAMETER / ERROR_RESOURCE_NOT_FOUND),
//   never a crash. A control whose class is unknown fails the dialog as on the platform.
// - Coordinates of the template are dialog units: x * base.cx / 4, y * base.cy / 8, where the
//   base units come from the template's font (DS_SETFONT; DS_SHELLFONT and "MS Shell Dlg" go to
//   the shell font, Liberation Sans by the drawing stand-in's substitution): base.cx is the
//   average width of "A".."Z" "a".."z" rounded, base.cy the font's cell height. Without a font
//   the system font's units are used (GetDialogBaseUnits).
// - The window extra bytes hold DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER; DefDlgProcW calls
//   the dialog procedure first and answers from DWLP_MSGRESULT when it returns 1.
// - WM_INITDIALOG goes to the procedure once every control is made, with the first tab stop as
//   wParam; 1 sets the focus there. Then the responder set with user::SetDialogResponder (if
//   any) is called with the dialog: headless tests script dialogs through it.
// - DialogBox* runs a modal loop on the caller's thread: the owner's top-level window is
//   disabled and the dialog shown with the back end's modal and transient hints (owner), then
//   messages are read and passed through IsDialogMessageW until EndDialog; the owner is enabled
//   again before the dialog is destroyed. Loops nest. WM_QUIT ends the loop and is posted again.
// - IsDialogMessageW: Tab and Shift+Tab over WS_TABSTOP controls, through nested
//   WS_EX_CONTROLPARENT children; arrows within a WS_GROUP group (auto radio buttons are
//   checked as the focus lands); Enter to the default push button (DM_GETDEFID) or IDOK; Escape
//   to IDCANCEL; mnemonics ("&x") with Alt, or without it when the focused control takes no
//   characters. A control's WM_GETDLGCODE answer keeps the keys it wants.
//
// Threads: a dialog and its controls belong to the thread that made them.

#include "platform/user/OwnerDraw.h"
#include "platform/win/ControlMessages.h"
#include "platform/win/WinUser.h"

#include <functional>

// clang-format off
constexpr DWORD DS_ABSALIGN = 0x01, DS_SYSMODAL = 0x02, DS_3DLOOK = 0x04, DS_FIXEDSYS = 0x08,
                DS_NOFAILCREATE = 0x10, DS_LOCALEDIT = 0x20, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80,
                DS_NOIDLEMSG = 0x100, DS_SETFOREGROUND = 0x200, DS_CONTROL = 0x400, DS_CENTER = 0x800,
                DS_CENTERMOUSE = 0x1000, DS_CONTEXTHELP = 0x2000, DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;
constexpr int DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16, DLGWINDOWEXTRA = 30;
constexpr UINT DM_GETDEFID = 0x0400, DM_SETDEFID = 0x0401, DM_REPOSITION = 0x0402;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr int IDC_STATIC = -1;
// clang-format on

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline const LPCWSTR WC_DIALOG = u"#32770";

HWND CreateDialogIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
inline HWND CreateDialogW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc) {
    return CreateDialogParamW(instance, name, parent, proc, 0);
}
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc) {
    return DialogBoxParamW(instance, name, parent, proc, 0);
}
// Ends a modal dialog's loop with `result` (the dialog is hidden now, destroyed when the loop
// returns). A modeless dialog is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Base units of the system font: width in the low word, height in the high word.
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, RECT* rect);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The number the control's text holds (leading and trailing blanks allowed); *ok false and 0
// when there is none or it does not fit.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// The next (or previous) visible, enabled WS_TABSTOP control after `control`, entering nested
// WS_EX_CONTROLPARENT children; wraps round. `control` null starts from the first.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) visible, enabled control of `control`'s WS_GROUP group; wraps within it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL IsDialogMessageW(HWND dialog, MSG* msg);

namespace user {

// Called with each dialog after its WM_INITDIALOG (modal and modeless), on the dialog's thread.
// It may set texts, click controls (BM_CLICK) and end the dialog; a modal dialog it ended never
// enters its loop. Null (the default) lets dialogs run on input.
using DialogResponder = std::function<void(HWND dialog)>;
void SetDialogResponder(DialogResponder responder);

// The base units of a dialog (those MapDialogRect uses).
SIZE DialogBaseUnits(HWND dialog);

// The modal loop of dialog boxes and property sheets. Unless `ended` already holds, the window
// shows modal and `start` sets its focus. While the loop runs the owner is disabled, told
// WM_ENTERIDLE whenever the queue is empty; each message passes the message filters, then
// `dialogMessage` (false: it is translated and dispatched) until `ended`, the window is gone or
// WM_QUIT comes. Then `done` is told whether WM_QUIT ended it (the result is read there, before
// the window goes), the owner is enabled again (and activated when the window was active), the
// window destroyed and WM_QUIT posted again.
void RunModalLoop(HWND window, HWND owner, const std::function<void()>& start,
                  const std::function<bool()>& ended, const std::function<bool(MSG* msg)>& dialogMessage,
                  const std::function<void(bool quit)>& done);

} // namespace user
