#pragma once
// The combo editors of the option pages and dialogs: a skinned edit with a drop-down button at
// its right end whose list opens in a popup form. TVUXComboBox lists texts (typed with
// auto-completion, or picked only, in list mode); TVUXCheckComboBox lists check boxes and shows
// the checked texts, each followed by ";". The popup's list is a plain owner-drawn list of rows
// (the skinned list view is not part of the library yet).
//
// Threading story: main thread only.

#include "platform/rtl/Strings.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.h"
#include "runtime/controls/VUX.Forms.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVUXCustomDropDown;

// Type-ahead in a pick list: letters typed less than a second apart spell the start of an item;
// one letter typed again and again steps through the items that start with it.
class TVUXTypeAhead {
public:
    // The index the typed key leads to (from the current one, wrapping), or -1.
    Integer Find(WideChar key, Integer current, Integer count,
                 const std::function<UnicodeString(Integer)>& item);

private:
    UnicodeString typed_;
    std::uint64_t last_ = 0;
};

class TVUXDropDownButtonSubControl : public TVUXButtonSubControl {
    ZOLV_CLASS(TVUXDropDownButtonSubControl, TVUXButtonSubControl)
public:
    explicit TVUXDropDownButtonSubControl(TVUXCustomDropDown* owner);
    void DrawContent(HDC dc) override;
};

class TVUXCustomDropDown : public TVUXCustomTextEdit {
    ZOLV_CLASS(TVUXCustomDropDown, TVUXCustomTextEdit)
public:
    explicit TVUXCustomDropDown(TComponent* owner);
    ~TVUXCustomDropDown() override;
    void Dispatch(TMessage& message) override;

    // Opens the popup: false when it is open already, the control is disabled or OnDropDown
    // disabled it.
    virtual bool DropDown();
    void CloseUp();
    bool DroppedDown() const { return dropDownWindow_ != nullptr && dropDownWindow_->IsPopupVisible(); }
    TVUXCustomPopupForm* DropDownWindow() const { return dropDownWindow_; }
    TVUXButtonSubControl* DropDownButton() const { return button_.get(); }

    TNotifyEvent OnDropDown;

protected:
    virtual bool CanDropDown(Integer x, Integer y);
    virtual void DoDropDown();
    virtual TVUXCustomPopupForm* CreateDropDownWindow() = 0;
    virtual void FreeDropDownWindow();

    void CalculateButtons(TRect& r) override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    void PopupClosed(TObject* sender);

    std::unique_ptr<TVUXDropDownButtonSubControl> button_;
    TVUXCustomPopupForm* dropDownWindow_ = nullptr;
    bool closingClick_ = false;
};

// A button that shows any control in a popup under itself; the control comes back (hidden) when
// the popup closes.
class TVUXDropDown : public TVUXCustomDropDown {
    ZOLV_CLASS(TVUXDropDown, TVUXCustomDropDown)
public:
    explicit TVUXDropDown(TComponent* owner);
    ~TVUXDropDown() override;
    void Notification(TComponent* component, TOperation operation) override;

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value) { alignment_ = value; }
    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    TControl* Control() const { return control_; }
    void SetControl(TControl* value);
    bool DropDown() override;

protected:
    bool CanOpenEditor() override { return false; }
    bool CanDropDown(Integer, Integer) override { return true; }
    void CalculateAutoHeight(Integer& height) override { height = Height(); }
    TVUXCustomPopupForm* CreateDropDownWindow() override;
    void FreeDropDownWindow() override;
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void Dispatch(TMessage& message) override;

private:
    void TakeControlBack();
    TAlignment alignment_ = taLeftJustify;
    UnicodeString caption_;
    TControl* control_ = nullptr;
};

// The popup's list: one row per item, optionally with check boxes.
class TVUXComboBoxList : public TVUXCustomControl {
    ZOLV_CLASS(TVUXComboBoxList, TVUXCustomControl)
public:
    explicit TVUXComboBoxList(TComponent* owner);
    void Dispatch(TMessage& message) override;

    std::vector<UnicodeString> Rows;
    std::vector<bool> Checked;
    bool CheckBoxes = false;
    Integer ItemIndex = -1;
    Integer RowHeight = 18;
    Integer TopRow = 0;
    // A row was chosen (released mouse or Return); a check box was toggled.
    TNotifyEvent OnChoose;
    TNotifyEvent OnCheck;

    // From the top of the first row to the bottom of row min(count, rows), plus 4; 0 when empty.
    Integer ListHeight(Integer maxRows) const;
    void ScrollIntoView();

protected:
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    Integer RowAt(Integer y) const;

private:
    TVUXTypeAhead typeAhead_;
};

class TVUXComboBoxDropDownForm : public TVUXCustomPopupForm {
    ZOLV_CLASS(TVUXComboBoxDropDownForm, TVUXCustomPopupForm)
public:
    explicit TVUXComboBoxDropDownForm(TComponent* owner);
    TVUXComboBoxList* List() const { return list_; }

private:
    TVUXComboBoxList* list_;
};

class TVUXCustomComboBox : public TVUXCustomDropDown {
    ZOLV_CLASS(TVUXCustomComboBox, TVUXCustomDropDown)
public:
    using TVUXCustomDropDown::TVUXCustomDropDown;
    Integer DropDownListSize() const { return dropDownListSize_; }
    // Clamped to 1..25.
    void SetDropDownListSize(Integer value);
    TVUXComboBoxList* PopupList() const;

protected:
    void KeyDown(Word& key, TShiftState shift) override;
    TVUXCustomPopupForm* CreateDropDownWindow() override;
    // Fills the popup's rows.
    virtual void FillList(TVUXComboBoxList* list) = 0;
    virtual void ListChosen(TObject* sender) {}
    virtual void ListChecked(TObject* sender) {}

private:
    Integer dropDownListSize_ = 8;
};

class TVUXBasicComboBox : public TVUXCustomComboBox {
    ZOLV_CLASS(TVUXBasicComboBox, TVUXCustomComboBox)
public:
    using TVUXCustomComboBox::TVUXCustomComboBox;
    void Dispatch(TMessage& message) override;

    Integer ItemIndex() const { return itemIndex_; }
    // Clamped to -1..count-1.
    void SetItemIndex(Integer value);
    void SetItemIndexWithNotify(Integer value, bool force);
    virtual Integer GetCount() = 0;

    TNotifyEvent OnSelect;

protected:
    virtual void DoSelect();
    virtual void ItemIndexChanged() {}
    void KeyDown(Word& key, TShiftState shift) override;
    void ListChosen(TObject* sender) override;

    Integer itemIndex_ = -1;
};

enum TVUXComboBoxMode { cbmEdit, cbmList };

class TVUXComboBox;
using TVUXComboBoxDeleteItemObjectEvent = TDelegate<void(TObject* sender, TObject* object)>;
using TVUXComboBoxGetDisplayItemNameEvent =
    TDelegate<void(TObject* sender, Integer index, UnicodeString& name)>;

// The items: tells the combo box of every object being removed and of every change.
class TVUXComboBoxStrings : public TStringList {
    ZOLV_CLASS(TVUXComboBoxStrings, TStringList)
public:
    explicit TVUXComboBoxStrings(TVUXComboBox* owner) : owner_(owner) {}
    void Delete(Integer index) override;
    void Clear() override;

protected:
    void Changed() override;

private:
    TVUXComboBox* owner_;
};

class TVUXComboBox : public TVUXBasicComboBox {
    ZOLV_CLASS(TVUXComboBox, TVUXBasicComboBox)
public:
    explicit TVUXComboBox(TComponent* owner);
    ~TVUXComboBox() override;

    void SetText(const UnicodeString& value) override;
    Integer GetCount() override { return items_->GetCount(); }
    Integer Count() { return GetCount(); }
    TVUXComboBoxStrings* Items() const { return items_.get(); }
    Integer AddItem(const UnicodeString& text, TObject* object = nullptr);
    Integer IndexOf(const UnicodeString& text) const { return items_->IndexOf(text); }
    Integer IndexOfObject(const TObject* object) const { return items_->IndexOfObject(object); }
    bool HasSelection() { return itemIndex_ >= 0 && itemIndex_ < GetCount(); }
    TObject* SelectedObject() { return HasSelection() ? items_->Objects(itemIndex_) : nullptr; }
    bool AutoComplete() const { return autoComplete_; }
    void SetAutoComplete(bool value) { autoComplete_ = value; }
    TVUXComboBoxMode Mode() const { return mode_; }
    void SetMode(TVUXComboBoxMode value);

    TVUXComboBoxDeleteItemObjectEvent OnDeleteItemObject;
    TVUXComboBoxGetDisplayItemNameEvent OnGetDisplayItemName;

    virtual void DoBeforeRemoveItem(TObject* object);
    virtual void DoStringChanged();
    // The control's own texts, then the items from the keys "i[0]", "i[1]", ... of the section,
    // keeping the item index.
    void Localize(const UnicodeString& section) override;

protected:
    bool CanOpenEditor() override;
    bool CanDropDown(Integer x, Integer y) override;
    TWinControl* CreateEditor() override;
    void ItemIndexChanged() override;
    void FillList(TVUXComboBoxList* list) override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;
    void Dispatch(TMessage& message) override;
    // In list mode a typed letter picks the item it begins (type-ahead).
    void KeyPress(WideChar& key) override;

private:
    TVUXTypeAhead typeAhead_;
    friend class TVUXInnerComboEdit;
    void EditorTextChanged(TObject* sender);
    void StoreText(const UnicodeString& value);

    std::unique_ptr<TVUXComboBoxStrings> items_;
    bool autoComplete_ = true;
    TVUXComboBoxMode mode_ = cbmEdit;
    bool completing_ = false;
    bool settingText_ = false;
    bool lastKeyErased_ = false;
};

struct TVUXImageComboBoxItem {
    UnicodeString Text;
    Integer ImageIndex = -1;
    Integer Tag = 0;
};

// Picks one of its items; the selected item's image shows left of its text.
class TVUXImageComboBox : public TVUXBasicComboBox {
    ZOLV_CLASS(TVUXImageComboBox, TVUXBasicComboBox)
public:
    explicit TVUXImageComboBox(TComponent* owner);
    ~TVUXImageComboBox() override;
    void Notification(TComponent* component, TOperation operation) override;

    Integer GetCount() override { return static_cast<Integer>(items_.size()); }
    void Add(const UnicodeString& text, Integer imageIndex = -1, Integer tag = 0);
    void Delete(Integer index);
    void Clear();
    const TVUXImageComboBoxItem& Item(Integer index) const { return items_.at(std::size_t(index)); }
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);

protected:
    bool CanOpenEditor() override { return false; }
    bool CanDropDown(Integer, Integer) override { return true; }
    void ItemIndexChanged() override;
    void FillList(TVUXComboBoxList* list) override;
    void Paint() override;
    void CalculateContent(const TRect& r) override;

private:
    void ItemsChanged();
    Integer imageLeft_ = 0;
    std::vector<TVUXImageComboBoxItem> items_;
    TCustomImageList* images_ = nullptr;
};

struct TVUXCheckComboBoxItem {
    UnicodeString Text;
    bool Checked = false;
    Integer Tag = 0;
};

class TVUXCheckComboBox : public TVUXCustomComboBox {
    ZOLV_CLASS(TVUXCheckComboBox, TVUXCustomComboBox)
public:
    explicit TVUXCheckComboBox(TComponent* owner);

    // Checks exactly the items named in the ";"-separated text, then rebuilds the text.
    void SetText(const UnicodeString& value) override;
    void Add(const UnicodeString& text, bool checked = false, Integer tag = 0);
    void ChangeState(bool checked);
    void SetChecked(Integer index, bool checked);
    Integer Count() const { return static_cast<Integer>(items_.size()); }
    const TVUXCheckComboBoxItem& Item(Integer index) const { return items_.at(std::size_t(index)); }
    Integer FindByTag(Integer tag) const;
    Integer FindByText(const UnicodeString& text) const;

protected:
    bool CanOpenEditor() override { return false; }
    bool CanDropDown(Integer, Integer) override { return true; }
    void FillList(TVUXComboBoxList* list) override;
    void ListChecked(TObject* sender) override;

private:
    void Rebuild();
    std::vector<TVUXCheckComboBoxItem> items_;
};
