/*
 * Captures, checks, stores and shows hotkeys. A key press in TZOLVHotkeyEdit becomes a code, which
 * is offered through the in-place editor and the list to the model's conflict check. An accepted
 * code stays in the edit box until the editor is destroyed; the destructor then passes it through
 * the list to the model, which writes it to the hotkey item. The model builds its rows from the
 * manager's groups and calls OnPopulated after each fill, so rows can change while an editor is
 * open. For that reason the editor identifies its target by item, not by row number.
 */
#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeysClasses.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Statics.h"

ZOLV_CLASS_IMPL(TZOLVHotkeyEdit)
ZOLV_CLASS_IMPL(TZOLVHotkeysPageModel)
ZOLV_CLASS_IMPL(TZOLVHotkeyListItem)
ZOLV_CLASS_IMPL(TZOLVHotkeyInplaceEditor)
ZOLV_CLASS_IMPL(TZOLVHotkeyList)

namespace {

bool Down(int vk) {
    // The high bit means the key is down. GetKeyState answers for the moment of the message being
    // handled, so it matches the key press.
    return (GetKeyState(vk) & 0x8000) != 0;
}

} // namespace

// For callers that cannot work without a manager. TZOLVHotkeyEdit uses FindHotkeysManager instead
// and accepts null.
TZOLVCustomHotkeysManager* ActualHotkeysManager() {
    TZOLVCustomHotkeysManager* manager = FindHotkeysManager();
    if (!manager) throw Exception(u"Hotkeys Manager is not registered");
    return manager;
}

// --- TZOLVHotkeyEdit ------------------------------------------------------------------------------

TZOLVHotkeyEdit::TZOLVHotkeyEdit(TComponent* owner) : TEdit(owner), manager_(FindHotkeysManager()) {
    // Media keys come through the manager's helper, not through WndProc, so the edit box registers
    // its own handler there.
    if (manager_)
        manager_->GlobalHotkeysHelper()->SetMediaKeyHandler(
            TZOLVMediaKeyHandler(this, &TZOLVHotkeyEdit::MediaKey));
}

TZOLVHotkeyEdit::~TZOLVHotkeyEdit() {
    // manager_ is used only while it is still the registered manager; otherwise the pointer may be
    // stale.
    if (manager_ && FindHotkeysManager() == manager_) {
        auto* helper = manager_->GlobalHotkeysHelper();
        // Removes only its own handler. If a second edit box has registered since, that one keeps
        // receiving the media keys.
        if (helper->MediaKeyHandler() == TZOLVMediaKeyHandler(this, &TZOLVHotkeyEdit::MediaKey))
            helper->SetMediaKeyHandler(nullptr);
    }
}

void TZOLVHotkeyEdit::SetHotkey(Cardinal code) {
    hotkey_ = code;
    SetText(THotkeyHelper::ToText(code));
}

Cardinal TZOLVHotkeyEdit::KeyToHotkey(Word vk, bool shift, bool ctrl, bool alt, bool win, bool allowWin) {
    // A modifier pressed alone is not a hotkey yet.
    switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
        return 0;
    default:
        break;
    }
    Cardinal code = vk & 0xFF;
    if (shift) code |= kHotkeyShift;
    if (ctrl) code |= kHotkeyCtrl;
    if (alt) code |= kHotkeyAlt;
    // Without allowWin the Win key is ignored, not refused: Ctrl+Win+K gives 0x1404B when allowed
    // and 0x404B when not.
    if (win && allowWin) code |= kHotkeyWin;
    return code;
}

void TZOLVHotkeyEdit::TrySetHotkey(Cardinal code) {
    // An unchanged code returns before the check, so a repeated key press does not ask again.
    if (code == hotkey_) return;
    // A refused code leaves the previous code and its text in place. Without a handler every code
    // is accepted.
    if (OnCanSet && !OnCanSet(this, code)) return;
    SetHotkey(code);
}

bool TZOLVHotkeyEdit::MediaKey(TObject*, Cardinal code) {
    TrySetHotkey(code);
    // Returns true even when the code was refused or unchanged.
    return true;
}

void TZOLVHotkeyEdit::CreateParams(TCreateParams& params) {
    // The base class fills in the styles first, so that the border flags can be taken out
    // afterwards.
    TEdit::CreateParams(params);
    params.ExStyle &= ~WS_EX_CLIENTEDGE;
    params.Style &= ~WS_BORDER;
}

void TZOLVHotkeyEdit::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    // The CN_ messages are the forms the class library sends back to the control. Taking them here
    // lets keys such as Tab or Enter become hotkeys instead of moving the focus or closing the
    // dialog.
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: {
        const Word vk = Word(message.WParam);
        const bool modifier =
            vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN;
        // Modifiers are skipped here rather than passed on as code 0, or holding Ctrl down would
        // clear the current hotkey before the real key arrives.
        if (!modifier)
            TrySetHotkey(KeyToHotkey(vk, Down(VK_SHIFT), Down(VK_CONTROL), Down(VK_MENU),
                                     Down(VK_LWIN) || Down(VK_RWIN), allowWin_));
        message.Result = 1;
        return;
    }
    // Kept from the base class, so that no typed character or context menu command changes the
    // text, which must match hotkey_.
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case CN_CHAR:
    case CN_SYSCHAR:
    case CN_KEYUP:
    case WM_CONTEXTMENU:
        message.Result = 1;
        return;
    default:
        TEdit::WndProc(message);
    }
}

// --- TZOLVHotkeysPageModel ------------------------------------------------------------------------

TZOLVHotkeysPageModel::TZOLVHotkeysPageModel() : manager_(ActualHotkeysManager()) {
    manager_->ListenerAdd(this);
    listening_ = true;
}

TZOLVHotkeysPageModel::~TZOLVHotkeysPageModel() = default;

void TZOLVHotkeysPageModel::Detach() {
    if (!listening_) return;
    // Cleared first, so a second call does nothing.
    listening_ = false;
    // A manager that is no longer registered is not touched.
    if (FindHotkeysManager() == manager_) manager_->ListenerRemove(this);
}

void TZOLVHotkeysPageModel::PopulateHotkeyList() {
    const Integer selected = selected_;
    rows_.clear();
    TZOLVHotkeysGroups* groups = manager_->GetGroups();
    for (Integer g = 0; g < groups->Count(); ++g) {
        TZOLVHotkeysGroup* group = groups->Items(g);
        // An action without a hotkey item gets no row, and an action listed in two groups gets two
        // rows with the same item.
        for (TAction* action : group->Actions)
            if (TZOLVHotkeyItem* item = manager_->Items()->FindByAction(action))
                rows_.push_back(Row{item, group});
    }
    // The selection is kept by index, not by item. With 5 rows left, an old selection of 7 becomes
    // 4; with no rows it becomes -1.
    selected_ = selected < Integer(rows_.size()) ? selected : Integer(rows_.size()) - 1;
    // Called once rows_ and selected_ are settled: the list reads the rows here, and an editor it
    // closes looks up its item among the new ones.
    if (OnPopulated) OnPopulated();
}

UnicodeString TZOLVHotkeysPageModel::GroupCaption(const TZOLVHotkeysGroup* group) const {
    if (!group) return {};
    if (GroupText) {
        UnicodeString text = GroupText(group->Name);
        if (!text.empty()) return text;
    }
    return group->Name;
}

// The item must not be null. Column 0 and columns out of range give 0, the code for no hotkey.
Cardinal TZOLVHotkeysPageModel::ItemHotkey(const TZOLVHotkeyItem* item, Integer column) {
    switch (column) {
    case 1:
        return item->HotkeyLocal();
    case 2:
        return item->HotkeyGlobal1();
    case 3:
        return item->HotkeyGlobal2();
    default:
        return 0;
    }
}

UnicodeString TZOLVHotkeysPageModel::ItemText(const TZOLVHotkeyItem* item, Integer column) {
    if (column == 0) {
        TAction* a = item->Action();
        if (!a) return {};
        if (!a->Hint().empty()) return a->Hint();
        if (!a->Caption().empty()) return a->Caption();
        return a->Name();
    }
    const Cardinal code = ItemHotkey(item, column);
    // Code 0 shows as an empty cell.
    return code ? THotkeyHelper::ToText(code) : UnicodeString();
}

Cardinal TZOLVHotkeysPageModel::GetHotkey(Integer row, Integer column) const {
    // at() throws for a row out of range; a negative row turns into a huge index and throws too.
    return ItemHotkey(rows_.at(std::size_t(row)).item, column);
}

UnicodeString TZOLVHotkeysPageModel::GetString(Integer row, Integer column) const {
    return ItemText(rows_.at(std::size_t(row)).item, column);
}

Integer TZOLVHotkeysPageModel::RowOf(const TZOLVHotkeyItem* item) const {
    // Compares pointers without following them, so it can be asked about an item that no longer
    // exists. An item with several rows gives the first.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].item == item) return Integer(i);
    return -1;
}

bool TZOLVHotkeysPageModel::CanSetHotkey(Integer row, Cardinal code) const {
    if (code == 0) return true;
    for (Integer i = 0; i < Integer(rows_.size()); ++i) {
        if (i == row) continue;
        const TZOLVHotkeyItem* other = rows_[std::size_t(i)].item;
        // The same action under another topic is no conflict with itself.
        if (other == rows_.at(std::size_t(row)).item) continue;
        // Whole codes are compared: Ctrl+K in another row's global column blocks Ctrl+K in any
        // column here, but not Ctrl+Shift+K.
        if (other->HotkeyLocal() == code || other->HotkeyGlobal1() == code || other->HotkeyGlobal2() == code)
            return false;
    }
    return true;
}

void TZOLVHotkeysPageModel::SetHotkey(Integer row, Integer column, Cardinal code) {
    // The range test comes first because GetHotkey throws for a bad row. Conflicts are not checked
    // here; the edit box has asked CanSetHotkey before it took the code.
    if (row < 0 || row >= Integer(rows_.size()) || GetHotkey(row, column) == code) return;
    TZOLVHotkeyItem* item = rows_[std::size_t(row)].item;
    switch (column) {
    case 1:
        item->SetHotkeyLocal(code);
        break;
    case 2:
        item->SetHotkeyGlobal1(code);
        break;
    case 3:
        item->SetHotkeyGlobal2(code);
        break;
    default:
        break;
    }
}

void TZOLVHotkeysPageModel::ClearSelected() {
    // The selection can be -1, or past the end when the caller set it so.
    if (selected_ < 0 || selected_ >= Integer(rows_.size())) return;
    TZOLVHotkeyItem* item = rows_[std::size_t(selected_)].item;
    item->SetHotkeyLocal(0);
    item->SetHotkeyGlobal1(0);
    item->SetHotkeyGlobal2(0);
}

void TZOLVHotkeysPageModel::RestoreDefaults() {
    // Without a callback the answer is Cancel, so nothing is cleared unasked.
    const TRestoreAnswer answer = AskRestore ? AskRestore() : TRestoreAnswer::Cancel;
    if (answer == TRestoreAnswer::Cancel) return;
    // Goes through the manager's items, not rows_, so hotkeys of actions that have no row are
    // cleared too. Both Yes and No clear everything; they differ only in the flag passed to
    // ResetToDefaults.
    for (Integer i = 0; i < manager_->Items()->Count(); ++i) {
        TZOLVHotkeyItem* item = manager_->Items()->Items(i);
        item->SetHotkeyLocal(0);
        item->SetHotkeyGlobal1(0);
        item->SetHotkeyGlobal2(0);
    }
    manager_->ResetToDefaults(answer == TRestoreAnswer::Yes);
    PopulateHotkeyList();
}

void TZOLVHotkeysPageModel::LoadConfig() {
    Suspend = manager_->GlobalHotkeysSuspended();
}

void TZOLVHotkeysPageModel::SaveConfig() {
    manager_->SetGlobalHotkeysSuspended(Suspend);
}

// --- TZOLVHotkeyListItem --------------------------------------------------------------------------

UnicodeString TZOLVHotkeyListItem::GetString(Integer index) const {
    // HotkeyItem is null between Add and the assignment in Populate; the texts are empty until
    // then.
    return HotkeyItem ? TZOLVHotkeysPageModel::ItemText(HotkeyItem, index) : UnicodeString();
}

// --- TZOLVHotkeyInplaceEditor ---------------------------------------------------------------------

TZOLVHotkeyInplaceEditor::TZOLVHotkeyInplaceEditor(TZOLVHotkeyList* list, const TVUXInplaceInfo& info,
                                                   TZOLVHotkeyItem* item, Integer column)
    : TVUXPanel(list), list_(list), item_(item), column_(column), closeEditor_(info.OnExit) {
    SetVisible(false);
    SetParent(list);
    Style()->SetColor(0, TColor(RGB(160, 160, 160)));
    Style()->SetColor(1, clWhite);
    SetColor(clWhite);
    TRect r = info.Bounds;
    // Top and bottom move together: the editor sits one pixel lower at the same height.
    r.Top += 1;
    r.Bottom += 1;
    SetBoundsRect(r);
    Padding()->SetAll(2);
    close_ = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    close_->SetParent(this);
    close_->SetAlign(alRight);
    close_->SetAutoSize(false);
    close_->SetWidth(12);
    close_->SetCaption(u"X");
    close_->SetAlignment(taCenter);
    close_->Font()->SetStyle({fsBold});
    close_->SetCursor(crHandPoint);
    close_->SetTransparent(true);
    close_->OnClick = TNotifyEvent(this, &TZOLVHotkeyInplaceEditor::CloseClick);
    edit_ = rtl::New<TZOLVHotkeyEdit>(static_cast<TComponent*>(this));
    edit_->SetParent(this);
    // Fills what the 12 pixel label at the right leaves free.
    edit_->SetAlign(alClient);
    // The Win modifier belongs to global hotkeys only.
    edit_->SetAllowWinKey(column >= 2);
    // Remembered so that the destructor can tell an edited code from an untouched one. SetHotkey
    // runs no check, so the existing code is shown as it is.
    initial_ = TZOLVHotkeysPageModel::ItemHotkey(item, column);
    edit_->SetHotkey(initial_);
    edit_->OnCanSet = TZOLVHotkeyCanSetEvent(this, &TZOLVHotkeyInplaceEditor::CanSet);
    edit_->OnExit = info.OnExit;
}

TZOLVHotkeyInplaceEditor::~TZOLVHotkeyInplaceEditor() {
    if (edit_) {
        // Losing the focus during destruction must not call the list's exit handler again.
        edit_->OnExit = nullptr;
        const Cardinal code = edit_->Hotkey();
        // Not while the list itself goes: the page and its manager may be going with it.
        if (code != initial_ && !list_->GetIsDestroying()) list_->HotkeyEdited(item_, column_, code);
    }
}

UnicodeString TZOLVHotkeyInplaceEditor::InplaceGetValue() {
    return THotkeyHelper::ToText(edit_->Hotkey());
}

void TZOLVHotkeyInplaceEditor::InplaceSetFocus() {
    // The editor starts hidden, and the class library raises an error when a control that cannot
    // take the focus is given it.
    if (edit_->CanFocus()) edit_->SetFocus();
}

bool TZOLVHotkeyInplaceEditor::CanSet(TObject*, Cardinal code) {
    return list_->CanSetHotkey(item_, code);
}

void TZOLVHotkeyInplaceEditor::CloseClick(TObject*) {
    // Code 0 needs no check. The destructor then finds it different from initial_ and writes it,
    // unless the cell was empty before.
    edit_->SetHotkey(0);
    // Must stay the last step, as closing may free this editor.
    if (closeEditor_) closeEditor_(this);
}

// --- TZOLVHotkeyList ------------------------------------------------------------------------------

TZOLVHotkeyList::TZOLVHotkeyList(TComponent* owner) : TVUXCustomListView(owner) {
    // Makes Add create TZOLVHotkeyListItem objects, which the static_cast in Populate relies on.
    OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVHotkeyList::GetItemClass);
    OnGetItemGroupName = TVUXListViewGetItemGroupNameEvent(this, &TZOLVHotkeyList::GetGroupName);
    // Keeps the rows in the model's order.
    SetSortingMode(vlsmNone);
    OptionsBehavior()->InplaceEditing = true;
    OptionsSelection()->SetFocus(lvsfRow);
    // The column positions are the column numbers used by ItemHotkey and ItemText, so the order
    // must not change alone.
    AddColumn(u"Action", 200);
    AddColumn(u"Local", 75);
    AddColumn(u"Global", 75);
    AddColumn(u"Global 2", 75);
}

TZOLVHotkeyList::~TZOLVHotkeyList() = default;

void TZOLVHotkeyList::GetItemClass(TObject*, TVUXListViewItemClass& cls) {
    cls = &ListViewCreateItem<TZOLVHotkeyListItem>;
}

bool TZOLVHotkeyList::GetGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    auto* row = dynamic_cast<TZOLVHotkeyListItem*>(item);
    // Without a model, or for an item of another class, the group name is empty.
    name = row && model_ ? model_->GroupCaption(row->HotkeysGroup) : UnicodeString();
    return true;
}

TZOLVHotkeyListItem* TZOLVHotkeyList::HotkeyItem(Integer index) const {
    return dynamic_cast<TZOLVHotkeyListItem*>(Items()->GetItem(index));
}

TZOLVHotkeyInplaceEditor* TZOLVHotkeyList::Editor() const {
    return dynamic_cast<TZOLVHotkeyInplaceEditor*>(EditingController()->Editor());
}

void TZOLVHotkeyList::Populate() {
    // An open editor writes its code before its row goes.
    CloseEditor();
    // Read before Clear, which removes the rows these indexes refer to.
    const Integer selected = ItemIndex();
    const Integer top = GetTopIndex();
    BeginUpdate();
    Clear();
    if (model_)
        for (const TZOLVHotkeysPageModel::Row& r : model_->Rows()) {
            auto* item = static_cast<TZOLVHotkeyListItem*>(Add());
            item->HotkeyItem = r.item;
            item->HotkeysGroup = r.group;
        }
    EndUpdate();
    // Restored by index, so after a change another action may be at that place. Selected row 9 is
    // not restored when only 6 rows remain.
    if (IsValid(selected)) SetItemIndex(selected);
    if (IsValid(top)) SetTopIndex(top);
}

void TZOLVHotkeyList::EditCell(Integer row, Integer column) {
    // Column 0 holds the action's text and has no editor.
    if (!IsValid(row) || column < 1 || column > 3) return;
    // StartEditing takes no cell, so the row and column have to be selected first.
    SetItemIndex(row);
    SetSelectedColumnIndex(column);
    StartEditing();
}

bool TZOLVHotkeyList::DoCreateInplace(const TVUXInplaceInfo& info, TWinControl*& edit) {
    // Set first, so that a refusal leaves the caller with null.
    edit = nullptr;
    // Param1 carries the column and Param2 the row.
    const Integer column = Integer(info.Param1);
    TZOLVHotkeyListItem* row = HotkeyItem(Integer(info.Param2));
    if (column < 1 || column > 3 || !row || !row->HotkeyItem) return false;
    edit = rtl::New<TZOLVHotkeyInplaceEditor>(this, info, row->HotkeyItem, column);
    return true;
}

bool TZOLVHotkeyList::CanSetHotkey(const TZOLVHotkeyItem* item, Cardinal code) const {
    if (!model_) return true;
    const Integer row = model_->RowOf(item);
    // An item that has lost its row accepts no code.
    return row >= 0 && model_->CanSetHotkey(row, code);
}

void TZOLVHotkeyList::HotkeyEdited(TZOLVHotkeyItem* item, Integer column, Cardinal code) {
    // The row may have gone with its action while the editor was open.
    const Integer row = model_ ? model_->RowOf(item) : -1;
    if (row < 0) return;
    // Writes through the model, which skips an unchanged code; the repaint then reads the new text
    // from the item.
    model_->SetHotkey(row, column, code);
    Invalidate();
}
