// The standard edit actions.

#include "platform/vcl/StdActns.h"

// Every method finds its window afresh through EditWindow and holds on to no handle, so the
// actions follow the focus from one edit to another.
ZOLV_CLASS_IMPL(TEditAction)
ZOLV_CLASS_IMPL(TEditCut)
ZOLV_CLASS_IMPL(TEditCopy)
ZOLV_CLASS_IMPL(TEditPaste)
ZOLV_CLASS_IMPL(TEditSelectAll)
ZOLV_CLASS_IMPL(TEditUndo)
ZOLV_CLASS_IMPL(TEditDelete)

namespace {
// The edit control's messages and style, as the edit class numbers them.
namespace edit {
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_CANUNDO = 0x00C6;
constexpr DWORD ES_READONLY = 0x0800;
} // namespace edit
} // namespace

// GetFocus sees just the calling thread's focus, so an edit focused in another thread or program
// gives null.
HWND TEditAction::EditWindow() const {
    HWND focus = GetFocus();
    if (!focus || !IsWindowEnabled(focus)) return nullptr;
    return (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) ? focus : nullptr;
}

bool TEditAction::HandlesTarget(TObject*) {
    return EditWindow() != nullptr;
}

void TEditAction::UpdateTarget(TObject*) {
    SetEnabled(EditWindow() != nullptr);
}

// Equal ends mean a bare caret: 3 and 3 gives false, 3 and 7 gives true.
bool TEditAction::HasSelection() const {
    HWND w = EditWindow();
    if (!w) return false;
    DWORD start = 0, end = 0;
    SendMessageW(w, edit::EM_GETSEL, WPARAM(&start), LPARAM(&end));
    return start != end;
}

// False also when no edit is focused, so a caller pairs it with EditWindow or with HasSelection,
// which is false without one.
bool TEditAction::ReadOnly() const {
    HWND w = EditWindow();
    return w && (DWORD(GetWindowLongPtrW(w, GWL_STYLE)) & edit::ES_READONLY) != 0;
}

// The window is looked up again here, because the focus may have moved since UpdateTarget enabled
// the action.
void TEditCut::ExecuteTarget(TObject*) {
    if (HWND w = EditWindow()) SendMessageW(w, WM_CUT, 0, 0);
}
void TEditCut::UpdateTarget(TObject*) {
    SetEnabled(HasSelection() && !ReadOnly());
}

void TEditCopy::ExecuteTarget(TObject*) {
    if (HWND w = EditWindow()) SendMessageW(w, WM_COPY, 0, 0);
}
void TEditCopy::UpdateTarget(TObject*) {
    SetEnabled(HasSelection());
}

void TEditPaste::ExecuteTarget(TObject*) {
    if (HWND w = EditWindow()) SendMessageW(w, WM_PASTE, 0, 0);
}
void TEditPaste::UpdateTarget(TObject*) {
    SetEnabled(EditWindow() && !ReadOnly());
}

void TEditSelectAll::ExecuteTarget(TObject*) {
    // 0 and -1 are the message's form for the whole text, which saves asking for its length.
    if (HWND w = EditWindow()) SendMessageW(w, edit::EM_SETSEL, 0, LPARAM(-1));
}
void TEditSelectAll::UpdateTarget(TObject*) {
    HWND w = EditWindow();
    SetEnabled(w && SendMessageW(w, WM_GETTEXTLENGTH, 0, 0) > 0);
}

void TEditUndo::ExecuteTarget(TObject*) {
    if (HWND w = EditWindow()) SendMessageW(w, WM_UNDO, 0, 0);
}
// A read-only edit is left out even if it still reports something to undo.
void TEditUndo::UpdateTarget(TObject*) {
    HWND w = EditWindow();
    SetEnabled(w && !ReadOnly() && SendMessageW(w, edit::EM_CANUNDO, 0, 0) != 0);
}

void TEditDelete::ExecuteTarget(TObject*) {
    if (HWND w = EditWindow()) SendMessageW(w, WM_CLEAR, 0, 0);
}
void TEditDelete::UpdateTarget(TObject*) {
    SetEnabled(HasSelection() && !ReadOnly());
}
