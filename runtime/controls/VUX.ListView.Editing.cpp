// The list view's in-place editing: the editing controller and its cell editor.

#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <algorithm>

// Runs one cell editor at a time for the list view and writes its text back to the item.
// EditorOpen fills info_ with the cell and the callbacks, and the list view creates the control
// from it. Applying and closing go through messages posted to the list view, so the editor is not
// destroyed inside its own event handlers. The text travels in value_, from DoApply to
// EditorApply, and info_ keeps the row and column for the whole session.
ZOLV_CLASS_IMPL(TVUXListViewEditingController)
ZOLV_CLASS_IMPL(TVUXListViewCellEdit)

// ---- Editing ----

TVUXListViewEditingController::TVUXListViewEditingController(TVUXCustomListView* listView)
    : TVUXListViewPersistent(listView), lv_(listView) {}

TVUXListViewEditingController::~TVUXListViewEditingController() {
    delete editor_;
}

void TVUXListViewEditingController::EditorOpen(Integer row, Integer column, const TRect& rect) {
    // Must come first: info_ is shared, and an editor still open would lose its cell.
    EditorClose();
    info_.Reset();
    info_.Bounds = rect;
    // Param1 is the column and Param2 the row; the other methods read them back in that order.
    info_.Param1 = Cardinal(column);
    info_.Param2 = Cardinal(row);
    info_.OnApply = TNotifyEvent(this, &TVUXListViewEditingController::DoApply);
    info_.OnKeyDown = TKeyEvent(this, &TVUXListViewEditingController::DoKeyDown);
    info_.OnExit = TNotifyEvent(this, &TVUXListViewEditingController::DoLeaveFocus);
    TWinControl* edit = nullptr;
    if (!lv_->DoCreateInplace(info_, edit) || !edit) return;
    // From here the controller owns the control and deletes it in EditorClose or its destructor.
    editor_ = edit;
    if (auto* inplace = dynamic_cast<IVUXInplaceControl*>(edit)) {
        // The text goes in before the control is shown, and the focus comes last because a hidden
        // control cannot take it.
        inplace->InplaceSetValue(GetValue());
        editor_->SetVisible(true);
        inplace->InplaceSetFocus();
    } else
        editor_->SetVisible(true);
}

void TVUXListViewEditingController::EditorApply() {
    // A close in between (a sort, a layout, a new selection) may have moved the rows: a value
    // posted for the old row must not land on another one.
    if (!editor_ || !lv_->IsValid(Integer(info_.Param2))) return;
    // Works on the text DoApply saved, not on the edit box, and lets the list view validate it
    // before it is stored.
    lv_->DoEditValidate(Integer(info_.Param2), Integer(info_.Param1), value_);
    SetValue(value_);
}

void TVUXListViewEditingController::EditorClose() {
    if (!editor_) return;
    // The member is cleared before the delete, so a close or focus event raised meanwhile finds no
    // editor and returns.
    TWinControl* e = editor_;
    editor_ = nullptr;
    // The edit box may lose the focus on its way out: that must not post another close.
    info_.OnExit = nullptr;
    // Has to be read before the delete. IsChild covers an edit box nested in the editor, as in
    // TVUXListViewCellEdit, where the panel itself is not focused.
    const bool hadFocus = e->Focused() || (e->HandleAllocated() && IsChild(e->Handle(), GetFocus()));
    delete e;
    // If the user has moved on to another control, the focus stays there.
    if (hadFocus || lv_->Focused()) lv_->SetFocus();
}

// Reached by Enter or by a click on the editor's label. The apply message is posted before the
// close message because EditorApply does nothing once the editor is gone.
void TVUXListViewEditingController::DoApply(TObject*) {
    if (auto* inplace = dynamic_cast<IVUXInplaceControl*>(editor_)) value_ = inplace->InplaceGetValue();
    PostMessageW(lv_->Handle(), WM_LISTVIEW_APPLYDATA(), 0, 0);
    PostMessageW(lv_->Handle(), WM_LISTVIEW_CLOSEEDITOR(), 0, 0);
}

// Escape only posts a close, so the typed text is dropped. The list view's handler sees these keys
// too, while the editor still exists.
void TVUXListViewEditingController::DoKeyDown(TObject*, Word& key, TShiftState shift) {
    if (key == VK_RETURN)
        DoApply(nullptr);
    else if (key == VK_ESCAPE)
        DoLeaveFocus(nullptr);
    lv_->DoEditKeyDown(key, shift);
}

void TVUXListViewEditingController::DoLeaveFocus(TObject*) {
    // Losing the focus closes without applying. The handle check keeps a list view without a
    // window from creating one just to post to it.
    if (editor_ && lv_->HandleAllocated()) PostMessageW(lv_->Handle(), WM_LISTVIEW_CLOSEEDITOR(), 0, 0);
}

void TVUXListViewEditingController::Invalidate() {
    if (editor_) editor_->Invalidate();
}

bool TVUXListViewEditingController::IsCellEditing(Integer row, Integer column) const {
    // info_ still names the last cell after a close, so editor_ has to be tested as well.
    return editor_ && Integer(info_.Param2) == row && Integer(info_.Param1) == column;
}

UnicodeString TVUXListViewEditingController::GetValue() const {
    TVUXListViewItem* item = lv_->Items()->GetItem(Integer(info_.Param2));
    return item ? item->GetString(Integer(info_.Param1)) : UnicodeString();
}

void TVUXListViewEditingController::SetValue(const UnicodeString& text) {
    if (TVUXListViewItem* item = lv_->Items()->GetItem(Integer(info_.Param2))) {
        item->SetString(Integer(info_.Param1), text);
        item->DoDataChanged(Integer(info_.Param1));
        item->Invalidate();
    }
}

TVUXListViewCellEdit::TVUXListViewCellEdit(TVUXCustomListView* listView, const TVUXInplaceInfo& info)
    : TVUXPanel(listView) {
    // Stays hidden until EditorOpen has put the value in.
    SetVisible(false);
    SetParent(listView);
    Style()->SetColor(0, clNone);
    Style()->SetColor(1, listView->Style()->GetColor(1));
    Style()->SetColor(2, clNone);
    Style()->SetColor(3, clNone);
    SetBorders(0);
    SetBoundsRect(info.Bounds);
    label_ = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    label_->SetParent(this);
    // The label takes a strip at the right, a little wider than high (height 17 gives 20), and the
    // client-aligned edit box fills what is left.
    label_->SetAlign(alRight);
    label_->SetCaption(u"ok");
    label_->Font()->SetColor(listView->Style()->GetTextColor(true));
    label_->Font()->SetStyle({fsBold});
    label_->SetWidth(label_->Height() + 3);
    label_->SetAlignment(taCenter);
    label_->SetCursor(crHandPoint);
    label_->SetTransparent(true);
    label_->OnClick = info.OnApply;
    edit_ = rtl::New<TEdit>(static_cast<TComponent*>(this));
    edit_->SetParent(this);
    edit_->SetAlign(alClient);
    edit_->OnKeyDown = info.OnKeyDown;
    edit_->OnExit = info.OnExit;
}

TVUXListViewCellEdit::~TVUXListViewCellEdit() {
    // The edit box is owned by this panel and freed after this body, so its handlers are detached
    // first: a focus loss during teardown must not reach the controller.
    if (edit_) {
        edit_->OnExit = nullptr;
        edit_->OnKeyDown = nullptr;
    }
}

UnicodeString TVUXListViewCellEdit::InplaceGetValue() {
    return edit_->GetText();
}

void TVUXListViewCellEdit::InplaceSetFocus() {
    // SetFocus raises an exception on a control that cannot take the focus. Selecting the whole
    // text lets typing replace the old value.
    if (edit_->CanFocus()) edit_->SetFocus();
    edit_->SelectAll();
}

void TVUXListViewCellEdit::InplaceSetValue(const UnicodeString& text) {
    edit_->SetText(text);
}
