#pragma once
// What the dialog manager's units share: a dialog's state and the focus and default-button
// helpers. Internal to the library.

#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"

#include <memory>

namespace user::detail {

struct DialogState {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;
    bool ownsFont = false;
    SIZE base{1, 1};
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;
    HWND lastFocus = nullptr;
    int defId = 0; // 0: none set (the first BS_DEFPUSHBUTTON counts)
};

// The state of a dialog, null for another window.
std::shared_ptr<DialogState> StateOf(HWND dialog);
// The state of the dialog being created (for its messages before the table knows it).
std::shared_ptr<DialogState>& PendingDialog();

// DM_GETDEFID's answer and DM_SETDEFID's work (the buttons' BS_DEFPUSHBUTTON follows).
LRESULT DefaultId(HWND dialog);
void SetDefaultId(HWND dialog, int id);
// Moves the focus to a control as the keyboard does: an edit's text is selected.
void FocusControl(HWND dialog, HWND control);
// A font's dialog base units: the average width of A-Z a-z and the cell height (null: the system font).
SIZE FontBaseUnits(HFONT font);

} // namespace user::detail
