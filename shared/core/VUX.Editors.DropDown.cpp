/*
 * Runs the open, pick and close cycle shared by the drop-down editors. Opening raises OnDropDown,
 * builds an unowned popup form, has the concrete class fill it and shows it under the control; a
 * list then reports picks and ticks back through OnChoose and OnCheck. Closing takes two steps:
 * the popup hides first, and a message posted to the control deletes it later, so that the list's
 * handlers can finish. The combo boxes keep the item index and the shown text in step, and flags
 * stop text they set themselves from being taken for typing.
 */
#include "shared/core/VUX.Editors.DropDown.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXDropDownButtonSubControl)
ZOLV_CLASS_IMPL(TVUXCustomDropDown)
ZOLV_CLASS_IMPL(TVUXComboBoxList)
ZOLV_CLASS_IMPL(TVUXComboBoxDropDownForm)
ZOLV_CLASS_IMPL(TVUXCustomComboBox)
ZOLV_CLASS_IMPL(TVUXBasicComboBox)
ZOLV_CLASS_IMPL(TVUXComboBoxStrings)
ZOLV_CLASS_IMPL(TVUXComboBox)
ZOLV_CLASS_IMPL(TVUXCheckComboBox)

namespace {
// Posted by a closing popup: the control frees it outside the popup's own handlers.
const UINT kFreeDropDownMessage = WM_USER + 0x52;

// Callers use this to act on plain keys: Up and Down with a modifier are passed on, which lets
// Alt+Down reach the handler that opens the list.
bool Modifiers(TShiftState shift) {
    return shift.Contains(ssShift) || shift.Contains(ssAlt) || shift.Contains(ssCtrl);
}
} // namespace

// --- Button ------------------------------------------------------------------------------------------

TVUXDropDownButtonSubControl::TVUXDropDownButtonSubControl(TVUXCustomDropDown* owner)
    : TVUXButtonSubControl(static_cast<IVUXButtonOwner*>(owner)) {}

// Centres a 9 by 5 pixel arrow. With Bounds from 100,0 to 121,21 the centre is 110,10 and the
// arrow's box runs from 106,8 to 115,13.
void TVUXDropDownButtonSubControl::DrawContent(HDC dc) {
    const TRect r = Bounds;
    const Integer cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    acDrawDropArrow(dc, TRect(cx - 4, cy - 2, cx + 5, cy + 3), GetTextColor());
}

// --- Drop-down -----------------------------------------------------------------------------------------

TVUXCustomDropDown::TVUXCustomDropDown(TComponent* owner)
    : TVUXCustomTextEdit(owner), button_(std::make_unique<TVUXDropDownButtonSubControl>(this)) {
    SetDoubleBuffered(true);
    SetBounds(Left(), Top(), 121, 21);
}

// The popup form has no owner, so one whose posted free message has not been handled yet must be
// deleted here. Deleting null does nothing.
TVUXCustomDropDown::~TVUXCustomDropDown() {
    delete dropDownWindow_;
    dropDownWindow_ = nullptr;
}

// Cuts a square as high as r from its right end and leaves the rest for the text. An r from 0,0 to
// 121,21 gives a button from 100 to 121 and an r that ends at 100. The base class takes its own
// share first.
void TVUXCustomDropDown::CalculateButtons(TRect& r) {
    TVUXCustomTextEdit::CalculateButtons(r);
    const Integer side = r.Bottom - r.Top;
    button_->Calculate(TRect(r.Right - side, r.Top, r.Right, r.Bottom), Enabled());
    r.Right -= side;
}

void TVUXCustomDropDown::Paint() {
    TVUXCustomTextEdit::Paint();
    // The pressed look follows the popup, not the mouse, so opening and freeing the popup both
    // repaint the control.
    button_->SetFlag(bsfPressed, DroppedDown());
    button_->Draw(Canvas()->Handle());
}

// Tells whether a press at this point works the popup. Here that is the button, right and bottom
// edges excluded; derived classes widen it to the whole control.
bool TVUXCustomDropDown::CanDropDown(Integer x, Integer y) {
    const TRect& r = button_->Bounds;
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

void TVUXCustomDropDown::DoDropDown() {
    if (OnDropDown) OnDropDown(this);
}

bool TVUXCustomDropDown::DropDown() {
    // A read-only box shows its value; no list may change it.
    if (DroppedDown() || !Enabled() || ReadOnly()) return false;
    // The handler runs before the popup is created, so items it adds are there when the new list
    // is filled. It may also disable the control, hence the second Enabled test.
    DoDropDown();
    if (!Enabled()) return false;
    // A popup that has closed but whose free message is still waiting is shown again instead of
    // being replaced.
    if (!dropDownWindow_) dropDownWindow_ = CreateDropDownWindow();
    if (!dropDownWindow_) return false;
    dropDownWindow_->SetDoubleBuffered(true);
    dropDownWindow_->OnClosePopup = TNotifyEvent(this, &TVUXCustomDropDown::PopupClosed);
    dropDownWindow_->PopupUnderControl(this, taLeftJustify);
    FullRefresh();
    return true;
}

// Closes the popup without deleting it; the deletion follows from PopupClosed, which DropDown
// hooked to the form. Does nothing when there is no popup.
void TVUXCustomDropDown::CloseUp() {
    if (dropDownWindow_) dropDownWindow_->PopupClose();
}

void TVUXCustomDropDown::PopupClosed(TObject*) {
    // A press on the button that made the popup lose the focus must not open it again.
    const TPoint p = ScreenToClient(Mouse->CursorPos());
    // A negative GetKeyState means the button is down at this moment. The flag is used up by the
    // MouseDown that follows.
    if (GetKeyState(VK_LBUTTON) < 0 && CanDropDown(p.X, p.Y)) closingClick_ = true;
    // The deletion is put off because this call comes from inside the popup. Without a window
    // handle there is nothing to post to, so the popup is freed at once.
    if (HandleAllocated())
        PostMessageW(Handle(), kFreeDropDownMessage, 0, 0);
    else
        FreeDropDownWindow();
    Invalidate();
}

void TVUXCustomDropDown::FreeDropDownWindow() {
    // The popup may have been opened again before the posted message arrived. It must then stay,
    // and its next closing posts a new message.
    if (dropDownWindow_ && dropDownWindow_->IsPopupVisible()) return;
    TVUXCustomPopupForm* w = dropDownWindow_;
    // The member is cleared before the delete, so code that runs during the destruction sees no
    // popup.
    dropDownWindow_ = nullptr;
    delete w;
    FullRefresh();
}

void TVUXCustomDropDown::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // The popup is looked at before the focus moves: taking the focus closes it.
    if (button == mbLeft && CanDropDown(x, y)) {
        if (DroppedDown()) {
            CloseUp();
            // CloseUp can set this flag through PopupClosed, because the mouse button is still
            // down over the drop-down button. This press is already used up; a flag left set would
            // swallow the next one.
            closingClick_ = false;
        } else if (closingClick_) {
            // This press has already closed the popup by taking the focus from it. It is swallowed
            // once, and the next press opens the list again.
            closingClick_ = false;
        } else {
            // The focus must move before the popup opens; taking it afterwards would close the
            // popup at once.
            if (!IsEditorFocused() && CanFocus()) SetFocus();
            DropDown();
            return;
        }
        if (!IsEditorFocused() && CanFocus()) SetFocus();
        return;
    }
    // A press elsewhere, or with another mouse button, ends the wait for the closing press.
    closingClick_ = false;
    if (!IsEditorFocused() && CanFocus()) SetFocus();
    TVUXCustomTextEdit::MouseDown(button, shift, x, y);
}

void TVUXCustomDropDown::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomTextEdit::MouseMove(shift, x, y);
    button_->MouseMove(TPoint{x, y});
}

void TVUXCustomDropDown::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomTextEdit::MouseUp(button, shift, x, y);
}

void TVUXCustomDropDown::Dispatch(TMessage& message) {
    // Handled before the inherited Dispatch, as this private message is meant for this class
    // alone.
    if (message.Msg == kFreeDropDownMessage) {
        FreeDropDownWindow();
        return;
    }
    // WM_MOUSEACTIVATE comes ahead of the button message, while the popup is still visible. The
    // flag lets MouseDown recognise the press even if the popup is gone by then.
    if (message.Msg == WM_MOUSEACTIVATE && DroppedDown()) closingClick_ = true;
    // An open list closes on Enter and Escape before the dialog sees them.
    if (message.Msg == CM_WANTSPECIALKEY && DroppedDown() &&
        (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
        message.Result = 1;
        return;
    }
    TVUXCustomTextEdit::Dispatch(message);
    // Tested after the inherited handling; a disabled control must not keep an open list.
    if (message.Msg == CM_ENABLEDCHANGED && !Enabled()) CloseUp();
}

// --- Type-ahead ---------------------------------------------------------------------------------------

Integer TVUXTypeAhead::Find(WideChar key, Integer current, Integer count,
                            const std::function<UnicodeString(Integer)>& item) {
    // An empty list, or a control character such as Backspace or Return, finds nothing and leaves
    // the letters typed so far as they are.
    if (count <= 0 || key < u' ') return -1;
    const std::uint64_t now = win::GetClock().NowMs();
    // The pause is measured from the last accepted key, not from the first letter. A gap of
    // exactly 1000 ms still continues the word.
    if (now - last_ > 1000) typed_.clear();
    last_ = now;
    typed_ += key;
    // Typing "b" and "b" searches for "b" again and steps on, while "b" and "e" searches for "be".
    const bool sameLetter = std::all_of(typed_.begin(), typed_.end(), [&](WideChar c) { return c == key; });
    const UnicodeString prefix = sameLetter ? UnicodeString(1, key) : typed_;
    // A longer prefix may still fit the current item; a first or repeated letter moves on.
    const Integer start = sameLetter ? current + 1 : std::max<Integer>(current, 0);
    // Looks at each item once, wrapping at the end. With 5 items, the current one 4 and a repeated
    // letter, start is 5 and the order is 0, 1, 2, 3, 4: the current item comes last and is
    // returned if no other fits. The double remainder keeps the index from going negative.
    for (Integer i = 0; i < count; ++i) {
        const Integer index = ((start + i) % count + count) % count;
        const UnicodeString text = item(index);
        if (text.size() >= prefix.size() &&
            rtl::SameText(UnicodeStringView(text).substr(0, prefix.size()), prefix))
            return index;
    }
    return -1;
}

// --- Popup list ---------------------------------------------------------------------------------------

TVUXComboBoxList::TVUXComboBoxList(TComponent* owner) : TVUXCustomControl(owner) {
    SetTabStop(true);
    SetDoubleBuffered(true);
}

// The extra 4 pixels are the 2 above the first row and the 2 below the last, which Paint and RowAt
// also count on. Ten rows of 18 pixels with maxRows 8 give 148.
Integer TVUXComboBoxList::ListHeight(Integer maxRows) const {
    const Integer n = std::min<Integer>(static_cast<Integer>(Rows.size()), maxRows);
    return n <= 0 ? 0 : n * RowHeight + 4;
}

// Moves TopRow just far enough to show the whole current row. A height of 148 with 18-pixel rows
// shows 8 rows, so item 10 with TopRow 0 gives TopRow 3 and rows 3 to 10. Needs the final Height,
// so the list must be sized first.
void TVUXComboBoxList::ScrollIntoView() {
    const Integer visible = std::max<Integer>(1, (Height() - 4) / RowHeight);
    if (ItemIndex < 0) return;
    if (ItemIndex < TopRow) TopRow = ItemIndex;
    if (ItemIndex >= TopRow + visible) TopRow = ItemIndex - visible + 1;
}

// Returns -1 above the first row and below the last. The test for y >= 2 is needed because integer
// division rounds towards zero: y = 1 would otherwise count as the top row.
Integer TVUXComboBoxList::RowAt(Integer y) const {
    const Integer row = TopRow + (y - 2) / RowHeight;
    return y >= 2 && row >= 0 && row < static_cast<Integer>(Rows.size()) ? row : -1;
}

void TVUXComboBoxList::Paint() {
    HDC dc = Canvas()->Handle();
    acFillRect(dc, ClientRect(), clWindow);
    acDrawFrame(dc, ClientRect(), clGray);
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    SetBkMode(dc, TRANSPARENT);
    // Drawing starts at TopRow and stops at the lower frame, so a row that fits in part is still
    // drawn.
    for (Integer i = TopRow; i < static_cast<Integer>(Rows.size()); ++i) {
        const Integer top = 2 + (i - TopRow) * RowHeight;
        if (top >= Height() - 2) break;
        TRect row(2, top, Width() - 2, top + RowHeight);
        const bool selected = i == ItemIndex;
        if (selected) acFillRect(dc, row, clHighlight);
        if (CheckBoxes) {
            // The box is 12 pixels square and centred in the row: in an 18-pixel row it starts 3
            // pixels down. Its left edge is at 4 and its right at 16, so the text starts at 20.
            const TRect box(row.Left + 2, top + (RowHeight - 12) / 2, row.Left + 14,
                            top + (RowHeight - 12) / 2 + 12);
            acDrawFrame(dc, box, clGrayText);
            // Checked may be shorter than Rows; a row without an entry counts as unchecked.
            if (i < static_cast<Integer>(Checked.size()) && Checked[std::size_t(i)])
                acFillRect(dc, TRect(box.Left + 3, box.Top + 3, box.Right - 3, box.Bottom - 3), clWindowText);
            row.Left = box.Right + 4;
        } else {
            row.Left += 2;
        }
        SetTextColor(dc, ColorToRGB(selected ? clHighlightText : clWindowText));
        RECT rc{row.Left, row.Top, row.Right, row.Bottom};
        const UnicodeString& text = Rows[std::size_t(i)];
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), Integer(text.size()), &rc,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    SelectObject(dc, old);
}

void TVUXComboBoxList::KeyPress(WideChar& key) {
    TVUXCustomControl::KeyPress(key);
    // With check boxes there is no type-ahead, since Space toggles the row in KeyDown. A key of 0
    // has already been used by the inherited handler.
    if (CheckBoxes || key == 0) return;
    const Integer found = typeAhead_.Find(key, ItemIndex, Integer(Rows.size()),
                                          [this](Integer i) { return Rows[std::size_t(i)]; });
    if (found < 0) return;
    ItemIndex = found;
    ScrollIntoView();
    Invalidate();
    key = 0;
}

void TVUXComboBoxList::Dispatch(TMessage& message) {
    // Asks for all keys, so that a dialog does not take arrows or Return for its own navigation.
    if (message.Msg == WM_GETDLGCODE) {
        message.Result = DLGC_WANTARROWS | DLGC_WANTALLKEYS;
        return;
    }
    TVUXCustomControl::Dispatch(message);
}

void TVUXComboBoxList::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyDown(key, shift);
    const Integer count = static_cast<Integer>(Rows.size());
    if (count == 0) return;
    if (key == VK_UP || key == VK_DOWN) {
        // With no current row, either arrow lands on row 0: -1 + 1 is 0, and -1 - 1 is clamped to
        // 0. At the ends the row stays where it is.
        ItemIndex = std::clamp<Integer>(ItemIndex + (key == VK_UP ? -1 : 1), 0, count - 1);
        ScrollIntoView();
        Invalidate();
        key = 0;
    } else if (key == VK_SPACE && CheckBoxes && ItemIndex >= 0) {
        // Brings Checked up to the number of rows first, adding unchecked entries, so the index
        // below is in range.
        Checked.resize(Rows.size());
        Checked[std::size_t(ItemIndex)] = !Checked[std::size_t(ItemIndex)];
        Invalidate();
        if (OnCheck) OnCheck(this);
        key = 0;
    }
}

void TVUXComboBoxList::KeyUp(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyUp(key, shift);
    // Return chooses on release, as the mouse does. In a check list this reaches the empty
    // ListChosen of the combo base and picks nothing.
    if (key == VK_RETURN && OnChoose) OnChoose(this);
}

void TVUXComboBoxList::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseDown(button, shift, x, y);
    const Integer row = RowAt(y);
    if (row < 0) return;
    // The press just moves the highlight; choosing or toggling waits for the release.
    ItemIndex = row;
    Invalidate();
}

void TVUXComboBoxList::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseUp(button, shift, x, y);
    const Integer row = RowAt(y);
    if (row < 0) return;
    // Set again because the mouse may have been released over another row than the one pressed.
    ItemIndex = row;
    if (CheckBoxes) {
        Checked.resize(Rows.size());
        Checked[std::size_t(row)] = !Checked[std::size_t(row)];
        Invalidate();
        if (OnCheck) OnCheck(this);
        return;
    }
    if (OnChoose) OnChoose(this);
}

TVUXComboBoxDropDownForm::TVUXComboBoxDropDownForm(TComponent* owner)
    : TVUXCustomPopupForm(owner), list_(rtl::New<TVUXComboBoxList>(static_cast<TComponent*>(this))) {
    list_->SetParent(this);
    list_->SetAlign(alClient);
}

// --- Combo box base ------------------------------------------------------------------------------------

void TVUXCustomComboBox::SetDropDownListSize(Integer value) {
    // The size is read when a popup is created, so a list that is already open keeps its height.
    dropDownListSize_ = std::clamp<Integer>(value, 1, 25);
}

// Null when no popup exists or when it is not a list form. A closed popup that has not been freed
// yet still returns its list.
TVUXComboBoxList* TVUXCustomComboBox::PopupList() const {
    auto* form = dynamic_cast<TVUXComboBoxDropDownForm*>(DropDownWindow());
    return form ? form->List() : nullptr;
}

TVUXCustomPopupForm* TVUXCustomComboBox::CreateDropDownWindow() {
    // Created without an owner: the control holds the one pointer to the form and deletes it in
    // FreeDropDownWindow or its destructor.
    auto* form = rtl::New<TVUXComboBoxDropDownForm>(static_cast<TComponent*>(nullptr));
    TVUXComboBoxList* list = form->List();
    list->Font()->Assign(Font());
    // The rows follow the scale of the form the box is on (the popup itself is not scaled).
    if (TCustomForm* owner = GetParentForm(this)) list->RowHeight = owner->ScaleValue(list->RowHeight);
    // Filling comes after the scaling, as FillList may raise RowHeight, and before ListHeight,
    // which needs the rows and their final height. ScrollIntoView comes last because it reads the
    // height set by SetBounds.
    FillList(list);
    list->OnChoose = TNotifyEvent(this, &TVUXCustomComboBox::ListChosen);
    list->OnCheck = TNotifyEvent(this, &TVUXCustomComboBox::ListChecked);
    form->SetBounds(0, 0, Width(), list->ListHeight(dropDownListSize_));
    list->ScrollIntoView();
    return form;
}

void TVUXCustomComboBox::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomDropDown::KeyDown(key, shift);
    // F4 works without modifiers and Alt+Down without Ctrl. The key is used up even when DropDown
    // refuses to open.
    const bool f4 = key == VK_F4 && !Modifiers(shift);
    const bool altDown = key == VK_DOWN && shift.Contains(ssAlt) && !shift.Contains(ssCtrl);
    if (f4 || altDown) {
        DropDown();
        key = 0;
    }
}

// --- Basic combo box -------------------------------------------------------------------------------------

void TVUXBasicComboBox::SetItemIndex(Integer value) {
    // With no items both limits are -1, so the index becomes -1.
    value = std::clamp<Integer>(value, -1, GetCount() - 1);
    if (value == itemIndex_) return;
    // The index is stored before ItemIndexChanged, because the overrides take the new text from
    // it. OnSelect is not raised here.
    itemIndex_ = value;
    ItemIndexChanged();
    Invalidate();
}

void TVUXBasicComboBox::SetItemIndexWithNotify(Integer value, bool force) {
    // Compares the clamped value, so stepping past the last item raises no OnSelect. With force
    // the event is raised even though the index stays the same.
    if (!force && std::clamp<Integer>(value, -1, GetCount() - 1) == itemIndex_) return;
    SetItemIndex(value);
    DoSelect();
}

void TVUXBasicComboBox::DoSelect() {
    if (OnSelect) OnSelect(this);
}

void TVUXBasicComboBox::KeyDown(Word& key, TShiftState shift) {
    // Steps the selection without opening the list. From no selection both keys go to item 0, and
    // in an empty box the index stays -1.
    if ((key == VK_UP || key == VK_DOWN) && !Modifiers(shift) && !ReadOnly()) {
        SetItemIndexWithNotify(key == VK_UP ? std::max<Integer>(0, itemIndex_ - 1)
                                            : std::min<Integer>(GetCount() - 1, itemIndex_ + 1),
                               false);
        if (TVUXInnerEdit* e = GetInnerEdit()) e->SelectAll();
        key = 0;
        return;
    }
    TVUXCustomComboBox::KeyDown(key, shift);
}

void TVUXBasicComboBox::Dispatch(TMessage& message) {
    TVUXCustomComboBox::Dispatch(message);
    if (message.Msg == WM_GETDLGCODE) message.Result |= DLGC_WANTARROWS;
}

void TVUXBasicComboBox::ListChosen(TObject* sender) {
    // The row is read before the selection handler runs, since that handler may change or close
    // the list.
    const Integer row = static_cast<TVUXComboBoxList*>(sender)->ItemIndex;
    SetItemIndexWithNotify(row, false);
    // The selection handler may have closed the popup already.
    CloseUp();
}

// --- Combo box -------------------------------------------------------------------------------------------

class TVUXInnerComboEdit : public TVUXInnerEdit {
    ZOLV_CLASS(TVUXInnerComboEdit, TVUXInnerEdit)
public:
    using TVUXInnerEdit::TVUXInnerEdit;
    void KeyPress(WideChar& key) override {
        // Set before the inherited handler changes the text, because EditorTextChanged reads it.
        // An ordinary character clears it and so allows completion again.
        if (auto* combo = dynamic_cast<TVUXComboBox*>(Parent())) combo->lastKeyErased_ = key == 8;
        TVUXInnerEdit::KeyPress(key);
    }

protected:
    void KeyDown(Word& key, TShiftState shift) override {
        // Delete sends no character, so it has to be caught here as well as Backspace.
        if (auto* combo = dynamic_cast<TVUXComboBox*>(Parent()))
            combo->lastKeyErased_ = key == VK_BACK || key == VK_DELETE;
        TVUXInnerEdit::KeyDown(key, shift);
    }
};
ZOLV_CLASS_IMPL(TVUXInnerComboEdit)

void TVUXComboBoxStrings::Delete(Integer index) {
    // The object is reported while the entry still exists. An index out of range reports nothing
    // and is left to the inherited Delete.
    if (index >= 0 && index < GetCount()) owner_->DoBeforeRemoveItem(GetObject(index));
    TStringList::Delete(index);
}

void TVUXComboBoxStrings::Clear() {
    // All objects are reported before the first entry goes, so the indexes stay valid during the
    // loop.
    for (Integer i = 0; i < GetCount(); ++i)
        owner_->DoBeforeRemoveItem(GetObject(i));
    TStringList::Clear();
}

void TVUXComboBoxStrings::Changed() {
    TStringList::Changed();
    owner_->DoStringChanged();
}

TVUXComboBox::TVUXComboBox(TComponent* owner)
    : TVUXBasicComboBox(owner), items_(std::make_unique<TVUXComboBoxStrings>(this)) {}

TVUXComboBox::~TVUXComboBox() {
    // The popup is closed while this class is still whole, before its members and base classes go.
    CloseUp();
    // The items go without telling a combo box that is half gone.
    items_->OnChange = TNotifyEvent();
}

bool TVUXComboBox::CanOpenEditor() {
    return mode_ == cbmEdit && Enabled() && TVUXBasicComboBox::CanOpenEditor();
}

bool TVUXComboBox::CanDropDown(Integer x, Integer y) {
    // In list mode there is nothing to type into, so a press anywhere in the box opens the list.
    if (mode_ == cbmList) return x >= 0 && y >= 0 && x < Width() && y < Height();
    return TVUXBasicComboBox::CanDropDown(x, y);
}

void TVUXComboBox::SetMode(TVUXComboBoxMode value) {
    if (mode_ == value) return;
    mode_ = value;
    if (mode_ == cbmList)
        EditorClose();
    else
        EditorOpen();
    FullRefresh();
}

// The edit's changes come to EditorTextChanged, and its key handlers keep lastKeyErased_ up to
// date for it.
TWinControl* TVUXComboBox::CreateEditor() {
    auto* e = new TVUXInnerComboEdit(this);
    e->OnChange = TNotifyEvent(this, &TVUXComboBox::EditorTextChanged);
    return e;
}

// Stores the text without looking up the index. While settingText_ is set, EditorTextChanged
// ignores the change this may cause in the inner edit; Done clears the flag even when an exception
// leaves the function.
void TVUXComboBox::StoreText(const UnicodeString& value) {
    settingText_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{settingText_};
    TVUXCustomTextEdit::SetText(value);
}

void TVUXComboBox::SetText(const UnicodeString& value) {
    if (value == Text()) return;
    const bool hadText = !Text().empty();
    // An index that already names this text is kept, which matters with duplicates: in "A", "A"
    // with item 1 selected, IndexOf would go back to item 0.
    if (itemIndex_ < 0 || itemIndex_ >= GetCount() || items_->Get(itemIndex_) != value)
        itemIndex_ = items_->IndexOf(value);
    // List mode accepts no text that is not an item: the box becomes empty and the index -1. Edit
    // mode keeps free text, also with index -1.
    const bool keep = !(mode_ == cbmList && itemIndex_ < 0);
    if (keep)
        StoreText(value);
    else if (hadText)
        StoreText(UnicodeString());
    Changed();
}

void TVUXComboBox::ItemIndexChanged() {
    // Uses StoreText, not SetText, because SetText may search for the index again, and the index
    // is what has just been set.
    StoreText(itemIndex_ >= 0 ? items_->Get(itemIndex_) : UnicodeString());
    Changed();
}

void TVUXComboBox::DoStringChanged() {
    // Finds the selection again by its text: with "B" at index 1, inserting an item at 0 moves the
    // index to 2. If the text is gone from the items the index becomes -1, but the shown text
    // stays.
    itemIndex_ = items_->IndexOf(Text());
    Invalidate();
}

void TVUXComboBox::DoBeforeRemoveItem(TObject* object) {
    if (object && OnDeleteItemObject) OnDeleteItemObject(this, object);
}

void TVUXComboBox::Localize(const UnicodeString& section) {
    TVUXBasicComboBox::Localize(section);
    // Translated items may no longer match the old text, and DoStringChanged would then lose the
    // index. It is saved, and itemIndex_ is reset to -1 so that SetItemIndex does not return early
    // and loads the new text. OnSelect is not raised.
    const Integer keep = itemIndex_;
    LangApplyToItems(section, items_.get());
    itemIndex_ = -1;
    SetItemIndex(keep);
}

Integer TVUXComboBox::AddItem(const UnicodeString& text, TObject* object) {
    return items_->AddObject(text, object);
}

void TVUXComboBox::EditorTextChanged(TObject*) {
    auto* e = static_cast<TVUXInnerEdit*>(InnerEditor());
    // The flags keep out changes made by the completion below or by StoreText, so just the user's
    // typing gets through.
    if (!e || completing_ || settingText_) return;
    completing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{completing_};
    const UnicodeString typed = e->GetText();
    // There is no completion after an erasing key; otherwise the tail just deleted would come
    // straight back.
    if (mode_ == cbmEdit && autoComplete_ && !lastKeyErased_ && !typed.empty()) {
        const UnicodeString lower = vuxLowerCase(typed);
        for (Integer i = 0; i < GetCount(); ++i) {
            const UnicodeString item = items_->Get(i);
            if (item.size() < typed.size() || vuxLowerCase(item.substr(0, typed.size())) != lower) continue;
            // Set before SetText is called below, which then finds that this index already names
            // the text and keeps it.
            itemIndex_ = i;
            e->SetText(item);
            // Selects the added part so that the next letter replaces it: "ap" with the item
            // "Apple" shows "Apple" with 3 characters selected from position 2.
            e->SetSelStart(Integer(typed.size()));
            e->SetSelLength(Integer(item.size() - typed.size()));
            break;
        }
    }
    SetText(e->GetText());
}

bool TVUXComboBox::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    TVUXBasicComboBox::DoMouseWheel(shift, wheelDelta, mousePos);
    if (ReadOnly()) return true;
    // One call moves one item, whatever the size of wheelDelta. The upper end is not limited here
    // because SetItemIndexWithNotify clamps it.
    SetItemIndexWithNotify(wheelDelta > 0 ? std::max<Integer>(0, itemIndex_ - 1) : itemIndex_ + 1, false);
    return true;
}

void TVUXComboBox::Dispatch(TMessage& message) {
    TVUXBasicComboBox::Dispatch(message);
    // A closed pick list takes letters for its type-ahead.
    if (message.Msg == WM_GETDLGCODE && mode_ == cbmList) message.Result |= DLGC_WANTCHARS;
}

void TVUXComboBox::KeyPress(WideChar& key) {
    TVUXBasicComboBox::KeyPress(key);
    // In edit mode letters belong to the inner edit. A key of 0 was already used by the inherited
    // handler.
    if (mode_ != cbmList || key == 0 || ReadOnly()) return;
    const Integer found =
        typeAhead_.Find(key, itemIndex_, GetCount(), [this](Integer i) { return items_->Get(i); });
    if (found < 0) return;
    SetItemIndexWithNotify(found, false);
    key = 0;
}

void TVUXComboBox::FillList(TVUXComboBoxList* list) {
    list->Rows.clear();
    for (Integer i = 0; i < GetCount(); ++i) {
        UnicodeString name = items_->Get(i);
        // The handler changes the shown name, not the item. Type-ahead in the open list searches
        // these names, while in the closed box it searches the items themselves.
        if (OnGetDisplayItemName) OnGetDisplayItemName(this, i, name);
        list->Rows.push_back(name);
    }
    // Row numbers are used as item indexes when a row is chosen, so the rows must stay in item
    // order with none left out.
    list->ItemIndex = itemIndex_;
}

// --- Check combo box -------------------------------------------------------------------------------------

TVUXCheckComboBox::TVUXCheckComboBox(TComponent* owner) : TVUXCustomComboBox(owner) {}

// Builds the text from the items, so checked "A" and "C" give "A;C;". An unchanged text still
// reports Changed. The base SetText is called because this class's own would come back here and
// never end.
void TVUXCheckComboBox::Rebuild() {
    UnicodeString text;
    for (const TVUXCheckComboBoxItem& item : items_)
        if (item.Checked) text += item.Text + u";";
    if (text == Text())
        Changed();
    else
        TVUXCustomComboBox::SetText(text);
}

void TVUXCheckComboBox::SetText(const UnicodeString& value) {
    for (TVUXCheckComboBoxItem& item : items_)
        item.Checked = false;
    std::size_t start = 0;
    while (start <= value.size()) {
        // The last part ends at the end of the text when no ";" follows. "A;" gives "A" and an
        // empty part, which is skipped; names that match no item vanish when the text is rebuilt.
        const std::size_t end = std::min(value.find(u';', start), value.size());
        const UnicodeString part = value.substr(start, end - start);
        for (TVUXCheckComboBoxItem& item : items_)
            if (!part.empty() && item.Text == part) item.Checked = true;
        start = end + 1;
    }
    Rebuild();
}

void TVUXCheckComboBox::Add(const UnicodeString& text, bool checked, Integer tag) {
    items_.push_back(TVUXCheckComboBoxItem{text, checked, tag});
    Rebuild();
}

void TVUXCheckComboBox::ChangeState(bool checked) {
    // Sets all items first and rebuilds once, so there is one change, not one per item.
    for (TVUXCheckComboBoxItem& item : items_)
        item.Checked = checked;
    Rebuild();
}

void TVUXCheckComboBox::SetChecked(Integer index, bool checked) {
    if (index < 0 || index >= Count()) return;
    items_[std::size_t(index)].Checked = checked;
    Rebuild();
}

Integer TVUXCheckComboBox::FindByTag(Integer tag) const {
    // The first match wins when tags repeat. Tags default to 0, so searching for 0 can find an
    // item added without one.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Tag == tag) return Integer(i);
    return -1;
}

Integer TVUXCheckComboBox::FindByText(const UnicodeString& text) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Text == text) return Integer(i);
    return -1;
}

void TVUXCheckComboBox::FillList(TVUXComboBoxList* list) {
    // This switches the list from choosing to toggling: clicks and Space change a check mark and
    // leave the popup open.
    list->CheckBoxes = true;
    list->Rows.clear();
    list->Checked.clear();
    for (const TVUXCheckComboBoxItem& item : items_) {
        list->Rows.push_back(item.Text);
        list->Checked.push_back(item.Checked);
    }
}

void TVUXCheckComboBox::ListChecked(TObject* sender) {
    auto* list = static_cast<TVUXComboBoxList*>(sender);
    // Copies the states by position, which relies on FillList adding rows in item order. The
    // double limit covers lists of different length. It runs on each toggle, so the text follows
    // while the list is open.
    for (std::size_t i = 0; i < items_.size() && i < list->Checked.size(); ++i)
        items_[i].Checked = list->Checked[i];
    Rebuild();
}

// --- Control drop-down -----------------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXDropDown)
ZOLV_CLASS_IMPL(TVUXImageComboBox)

TVUXDropDown::TVUXDropDown(TComponent* owner) : TVUXCustomDropDown(owner) {
    SetAutoHeight(false);
    SetCursor(crHandPoint);
}

TVUXDropDown::~TVUXDropDown() {
    if (control_) control_->RemoveFreeNotification(this);
}

void TVUXDropDown::Notification(TComponent* component, TOperation operation) {
    TVUXCustomDropDown::Notification(component, operation);
    // The control belongs to someone else and may be freed first; the pointer must not outlive it.
    if (operation == opRemove && component == control_) control_ = nullptr;
}

void TVUXDropDown::SetCaption(const UnicodeString& value) {
    if (caption_ == value) return;
    caption_ = value;
    Invalidate();
}

void TVUXDropDown::SetControl(TControl* value) {
    if (control_ == value) return;
    if (control_) control_->RemoveFreeNotification(this);
    control_ = value;
    if (!control_) return;
    control_->FreeNotification(this);
    // At run time the control waits hidden inside this one until the popup takes it. In the
    // designer it stays where it is.
    if (!GetIsDesigning()) {
        control_->SetVisible(false);
        control_->SetParent(this);
    }
}

bool TVUXDropDown::DropDown() {
    return TVUXCustomDropDown::DropDown();
}

TVUXCustomPopupForm* TVUXDropDown::CreateDropDownWindow() {
    auto* form = rtl::New<TVUXCustomPopupForm>(static_cast<TComponent*>(nullptr));
    if (control_ && !GetIsDesigning()) {
        // Equal minimum and maximum fix the popup to the control's width.
        form->Constraints()->SetMinWidth(control_->Width());
        form->Constraints()->SetMaxWidth(control_->Width());
        // The form takes the control's size before the control is aligned; the other way round,
        // the control would be stretched to the form's size.
        form->SetBounds(0, 0, control_->Width(), control_->Height());
        control_->SetParent(form);
        control_->SetAlign(alClient);
        control_->SetVisible(true);
    }
    return form;
}

void TVUXDropDown::TakeControlBack() {
    if (!control_ || GetIsDestroying()) return;
    // Hidden and unaligned before it moves back, or it would show and fill this control. Skipped
    // while this control is being destroyed.
    control_->SetVisible(false);
    control_->SetAlign(alNone);
    control_->SetParent(this);
}

void TVUXDropDown::FreeDropDownWindow() {
    // The same test as in the inherited method, needed earlier here: a popup that was opened again
    // must keep its control.
    if (DropDownWindow() && DropDownWindow()->IsPopupVisible()) return;
    // The control must leave the form before the form is deleted, because a window control
    // destroys the children it still holds.
    TakeControlBack();
    TVUXCustomDropDown::FreeDropDownWindow();
}

void TVUXDropDown::Paint() {
    TVUXCustomDropDown::Paint();
    HDC dc = Canvas()->Handle();
    const TRect client = ClientRect();
    const TColor color = Style()->GetTextColor(Enabled());
    // Leaves 20 pixels at the right for the arrow. At a width of 121 the caption runs from 2 to 99
    // and the arrow is centred at 109.
    TRect text(client.Left + 2, client.Top + 2, client.Right - 2 - 20, client.Bottom - 2);
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(color));
    RECT rc{text.Left, text.Top, text.Right, text.Bottom};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(caption_.c_str()), Integer(caption_.size()), &rc,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    const Integer cx = client.Right - 12, cy = (client.Top + client.Bottom) / 2;
    acDrawDropArrow(dc, TRect(cx - 4, cy - 2, cx + 5, cy + 3), color);
}

void TVUXDropDown::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomDropDown::KeyDown(key, shift);
    if ((key == VK_SPACE || key == VK_RETURN) && !Modifiers(shift)) {
        DropDown();
        key = 0;
    }
}

void TVUXDropDown::Dispatch(TMessage& message) {
    // Enter opens it (see KeyDown), so it is not the dialog's.
    if (message.Msg == CM_WANTSPECIALKEY && message.WParam == VK_RETURN) {
        message.Result = 1;
        return;
    }
    TVUXCustomDropDown::Dispatch(message);
}

// --- Image combo box --------------------------------------------------------------------------------------

TVUXImageComboBox::TVUXImageComboBox(TComponent* owner) : TVUXBasicComboBox(owner) {}

TVUXImageComboBox::~TVUXImageComboBox() {
    if (images_) images_->RemoveFreeNotification(this);
}

void TVUXImageComboBox::Notification(TComponent* component, TOperation operation) {
    TVUXBasicComboBox::Notification(component, operation);
    if (operation == opRemove && component == images_) {
        images_ = nullptr;
        FullRefresh();
    }
}

void TVUXImageComboBox::SetImages(TCustomImageList* value) {
    if (images_ == value) return;
    if (images_) images_->RemoveFreeNotification(this);
    images_ = value;
    if (images_) images_->FreeNotification(this);
    FullRefresh();
}

void TVUXImageComboBox::ItemsChanged() {
    // The index again within the items, and the text after it.
    const Integer index = std::clamp<Integer>(itemIndex_, -1, GetCount() - 1);
    // Set directly, not through SetItemIndex, which returns early on an equal index although the
    // item there may now be another. Index 2 of three items becomes 1 when one is deleted; with no
    // items left it is -1 and the text is empty.
    itemIndex_ = index;
    TVUXCustomTextEdit::SetText(index >= 0 ? items_[std::size_t(index)].Text : UnicodeString());
    Changed();
}

void TVUXImageComboBox::Add(const UnicodeString& text, Integer imageIndex, Integer tag) {
    items_.push_back(TVUXImageComboBoxItem{text, imageIndex, tag});
    ItemsChanged();
}

void TVUXImageComboBox::Delete(Integer index) {
    if (index < 0 || index >= GetCount()) return;
    items_.erase(items_.begin() + index);
    ItemsChanged();
}

void TVUXImageComboBox::Clear() {
    items_.clear();
    ItemsChanged();
}

void TVUXImageComboBox::ItemIndexChanged() {
    // SetItemIndex has already clamped the index, so -1 is the one case without an item.
    TVUXCustomTextEdit::SetText(itemIndex_ >= 0 ? items_[std::size_t(itemIndex_)].Text : UnicodeString());
}

void TVUXImageComboBox::FillList(TVUXComboBoxList* list) {
    list->Rows.clear();
    for (const TVUXImageComboBoxItem& item : items_)
        list->Rows.push_back(item.Text);
    list->ItemIndex = itemIndex_;
    // Makes rows at least 4 pixels higher than the images: 16-pixel images raise 18-pixel rows to
    // 20. ListHeight is worked out afterwards and includes this.
    if (images_) list->RowHeight = std::max<Integer>(list->RowHeight, images_->Height() + 4);
}

void TVUXImageComboBox::Paint() {
    // The selected item's image, vertically centred, left of the text (drawn by the edit).
    const bool hasImage = images_ && itemIndex_ >= 0 && items_[std::size_t(itemIndex_)].ImageIndex >= 0;
    TVUXBasicComboBox::Paint();
    if (!hasImage) return;
    const TRect r = TextRect();
    const Integer y = (r.Top + r.Bottom - images_->Height()) / 2;
    images_->Draw(Canvas(), imageLeft_, y, items_[std::size_t(itemIndex_)].ImageIndex, Enabled());
}

void TVUXImageComboBox::CalculateContent(const TRect& r) {
    // The text starts 2 pixels after the image; without images there is no gap.
    TRect q = r;
    // Taken from r before the text is moved. With r.Left 0 and 16-pixel images, the image spans 2
    // to 18 and the area passed on starts at 18. The space is kept even when the selected item has
    // no image.
    imageLeft_ = r.Left + 2;
    if (images_) q.Left += images_->Width() + 2;
    TVUXBasicComboBox::CalculateContent(q);
}
