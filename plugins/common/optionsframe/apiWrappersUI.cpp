/*
 * Hosts a plug-in's form inside a window handed over by the options dialog and answers that
 * dialog's keyboard requests. CreateFrame gets a form from the derived class, fits it to the
 * parent window and returns its handle. From then on FForm is the shared state, and the keyboard
 * methods answer 0 while it is empty. Focus moves first search the tab order and then go through
 * FocusControl. The methods that name the page, make the form or move the focus turn exceptions
 * into failure results.
 */
#include "plugins/common/optionsframe/apiWrappersUI.h"

#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVCustomOptionsFrameForm)
ZOLV_CLASS_IMPL(TZOLVCustomOptionsFrame)

TZOLVCustomOptionsFrameForm::TZOLVCustomOptionsFrameForm(HWND parentWnd)
    : TForm(nullptr), parentWnd_(parentWnd) {}

void TZOLVCustomOptionsFrameForm::AfterConstruction() {
    TForm::AfterConstruction();
    SetBorderStyle(bsNone);
    if (TWinControl* owner = FindControl(parentWnd_))
        SetParent(owner);
    else
        SetParentWindow(parentWnd_);
}

TWinControl* ZOLVOptionsFrameSearchControl(TWinControl* container, TWinControl* start, bool onlyChildren,
                                           bool onlyTabStops, bool forward) {
    if (!container) return nullptr;
    std::vector<TWinControl*> list;
    container->GetTabOrderList(list);
    if (list.empty()) return nullptr;
    auto it = std::find(list.begin(), list.end(), start);
    // The loop steps before it looks. With three controls and an unknown start, going forward
    // begins at -1 and tests 0 first; going backward begins at 3 and tests 2 first.
    Integer index = it == list.end() ? (forward ? -1 : Integer(list.size())) : Integer(it - list.begin());
    for (;;) {
        index += forward ? 1 : -1;
        if (index < 0 || index >= Integer(list.size())) return nullptr;
        TWinControl* c = list[std::size_t(index)];
        if (!c->CanFocus()) continue;
        if (onlyTabStops && !c->TabStop()) continue;
        if (onlyChildren && c->Parent() != container) continue;
        return c;
    }
}

TZOLVCustomOptionsFrame::~TZOLVCustomOptionsFrame() {
    FForm.reset();
}

HRESULT TZOLVCustomOptionsFrame::GetNameCore(IZOLVString** name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    try {
        ComPtr<IZOLVString> s;
        UnicodeString text = GetDisplayName();
        if (!core_ || core_->CreateObject(IZOLVString::IID, reinterpret_cast<void**>(s.Out())) != S_OK || !s)
            return E_UNEXPECTED;
        s->SetData(text.data(), static_cast<int32_t>(text.size()));
        *name = s.Detach();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HWND TZOLVCustomOptionsFrame::CreateFrame(HWND parent) {
    try {
        // The old form goes before the new one is made, so two page forms never exist together.
        FForm.reset();
        FForm = CreateFrameForm(parent);
        if (!FForm) return nullptr;
        RECT r{};
        GetWindowRect(parent, &r);
        FForm->SetBounds(0, 0, r.right - r.left, r.bottom - r.top);
        FForm->SetVisible(true);
        return FForm->Handle();
    } catch (...) {
        // A form that failed halfway is dropped, so later keyboard requests see no page.
        FForm.reset();
        return nullptr;
    }
}

void TZOLVCustomOptionsFrame::DestroyFrame() {
    FForm.reset();
}

ZOLV_BOOL TZOLVCustomOptionsFrame::SendDialogMessage(UINT message, int32_t code) {
    try {
        if (!FForm) return 0;
        return SendMessageW(FForm->Handle(), message, WPARAM(code), 0) != 0 ? -1 : 0;
    } catch (...) {
        return 0;
    }
}

ZOLV_BOOL TZOLVCustomOptionsFrame::DialogChar(int32_t charCode, int32_t) {
    return SendDialogMessage(CM_DIALOGCHAR, charCode);
}

ZOLV_BOOL TZOLVCustomOptionsFrame::DialogKey(int32_t keyCode, int32_t) {
    return SendDialogMessage(CM_DIALOGKEY, keyCode);
}

bool TZOLVCustomOptionsFrame::FocusControl(TWinControl* control) {
    if (!control) return false;
    // Without a Parent the page is its own top form, so it must record the active control itself.
    // Callers check FForm first, because it is used here unguarded.
    if (!FForm->Parent()) FForm->SetActiveControl(control);
    control->SetFocus();
    return true;
}

ZOLV_BOOL TZOLVCustomOptionsFrame::SelectFirstControl() {
    try {
        if (!FForm) return 0;
        TWinControl* c = ZOLVOptionsFrameSearchControl(FForm.get(), nullptr, false, true, true);
        // A page without any tab stop still gets the focus, on its first focusable control.
        if (!c) c = ZOLVOptionsFrameSearchControl(FForm.get(), nullptr, false, false, true);
        return FocusControl(c) ? -1 : 0;
    } catch (...) {
        return 0;
    }
}

ZOLV_BOOL TZOLVCustomOptionsFrame::SelectNextControl(ZOLV_BOOL forward, ZOLV_BOOL tabKey) {
    try {
        if (!FForm) return 0;
        // Under a parent control the top form is the dialog's, so its active control may lie
        // outside the page; a Tab search then starts from the page's end or beginning.
        TCustomForm* top = GetParentForm(FForm.get());
        TWinControl* active = top ? top->ActiveControl() : nullptr;
        TWinControl* next = nullptr;
        if (tabKey)
            next = ZOLVOptionsFrameSearchControl(FForm.get(), active, false, true, forward != 0);
        else if (active && active->Parent())
            next = ZOLVOptionsFrameSearchControl(active->Parent(), active, true, false, forward != 0);
        if (!next || next == active) return 0;
        return FocusControl(next) ? -1 : 0;
    } catch (...) {
        return 0;
    }
}
