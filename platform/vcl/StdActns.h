#pragma once
// The standard edit actions: cut, copy, paste, select all, undo and delete on the focused window,
// when it is an edit (it answers WM_GETDLGCODE with DLGC_HASSETSEL). They send the window the
// edit messages (WM_CUT, WM_COPY, WM_PASTE, EM_SETSEL, WM_UNDO, WM_CLEAR) and update from its
// selection (EM_GETSEL), its undo state (EM_CANUNDO), its text length and ES_READONLY; with no
// edit focused they are disabled.
//
// Threading: main thread only.

#include "platform/vcl/ActnList.h"

class TEditAction : public TAction {
    ZOLV_CLASS(TEditAction, TAction)
public:
    explicit TEditAction(TComponent* owner) : TAction(owner) {}
    // The edit window the action works on: the focused window when it is an edit, else null.
    HWND EditWindow() const;
    bool HandlesTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;

protected:
    bool HasSelection() const;
    bool ReadOnly() const;
};

class TEditCut : public TEditAction {
    ZOLV_CLASS(TEditCut, TEditAction)
public:
    explicit TEditCut(TComponent* owner) : TEditAction(owner) {}
    void ExecuteTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;
};

class TEditCopy : public TEditAction {
    ZOLV_CLASS(TEditCopy, TEditAction)
public:
    explicit TEditCopy(TComponent* owner) : TEditAction(owner) {}
    void ExecuteTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;
};

class TEditPaste : public TEditAction {
    ZOLV_CLASS(TEditPaste, TEditAction)
public:
    explicit TEditPaste(TComponent* owner) : TEditAction(owner) {}
    void ExecuteTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;
};

class TEditSelectAll : public TEditAction {
    ZOLV_CLASS(TEditSelectAll, TEditAction)
public:
    explicit TEditSelectAll(TComponent* owner) : TEditAction(owner) {}
    void ExecuteTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;
};

class TEditUndo : public TEditAction {
    ZOLV_CLASS(TEditUndo, TEditAction)
public:
    explicit TEditUndo(TComponent* owner) : TEditAction(owner) {}
    void ExecuteTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;
};

class TEditDelete : public TEditAction {
    ZOLV_CLASS(TEditDelete, TEditAction)
public:
    explicit TEditDelete(TComponent* owner) : TEditAction(owner) {}
    void ExecuteTarget(TObject* target) override;
    void UpdateTarget(TObject* target) override;
};
