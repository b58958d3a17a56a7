#pragma once
// The hotkeys option page's parts: the page's model over the hotkeys manager (rows grouped by
// topic, their texts, the conflict check, the Delete key, writing an edited code back, restoring
// the defaults and the suspend switch), and its window side: the list of actions with their
// three hotkeys, its items, the in-place editor of a hotkey cell and its key-capturing edit box.
//
// Threading: main thread only.

#include "platform/vcl/StdCtrls.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ListView.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysManager.h"

#include <functional>
#include <vector>

// Whether a code may be set: the list's conflict check.
using TZOLVHotkeyCanSetEvent = TDelegate<bool(TObject* Sender, Cardinal Code)>;

class TZOLVHotkeyEdit : public TEdit {
    ZOLV_CLASS(TZOLVHotkeyEdit, TEdit)
public:
    // While it exists the edit box takes the manager's media keys (when there is a manager).
    explicit TZOLVHotkeyEdit(TComponent* owner);
    ~TZOLVHotkeyEdit() override;

    Cardinal Hotkey() const { return hotkey_; }
    // Shows the code's text; no check.
    void SetHotkey(Cardinal code);
    bool AllowWinKey() const { return allowWin_; }
    void SetAllowWinKey(bool v) { allowWin_ = v; }
    TZOLVHotkeyCanSetEvent OnCanSet;

    // A key that went down with these modifiers held becomes a code (0 for a modifier alone).
    static Cardinal KeyToHotkey(Word vk, bool shift, bool ctrl, bool alt, bool win, bool allowWin);
    // Takes a code when the check allows it and it differs from the current one.
    void TrySetHotkey(Cardinal code);

protected:
    void WndProc(TMessage& message) override;
    // Borderless: the in-place editor draws the frame.
    void CreateParams(TCreateParams& params) override;

private:
    bool MediaKey(TObject* sender, Cardinal code);
    Cardinal hotkey_ = 0;
    bool allowWin_ = false;
    TZOLVCustomHotkeysManager* manager_ = nullptr;
};

// Column 1 the local hotkey, 2 and 3 the global ones.
class TZOLVHotkeysPageModel : public TVUXInterfacedObject, public IZOLVHotkeysManagerListener {
    ZOLV_CLASS(TZOLVHotkeysPageModel, TVUXInterfacedObject)
    ZOLV_INTERFACES(TVUXInterfacedObject, IZOLVHotkeysManagerListener)
public:
    struct Row {
        TZOLVHotkeyItem* item;
        TZOLVHotkeysGroup* group;
    };
    enum class TRestoreAnswer { Yes, No, Cancel };

    // Raises "Hotkeys Manager is not registered" without a manager.
    TZOLVHotkeysPageModel();
    ~TZOLVHotkeysPageModel() override;
    // Call before the last reference goes: the manager holds one while listening.
    void Detach();

    // The language's caption of a group (key = group name in "HotkeysGroups"); "" keeps the name.
    std::function<UnicodeString(const UnicodeString& groupName)> GroupText;
    // Asks the restore question (language message 20, "Default Hotkeys", Yes/No/Cancel).
    std::function<TRestoreAnswer()> AskRestore;
    // Told after the rows were filled again.
    std::function<void()> OnPopulated;

    void PopulateHotkeyList() override;
    const std::vector<Row>& Rows() const { return rows_; }
    Integer Selected() const { return selected_; }
    void SetSelected(Integer index) { selected_ = index; }
    UnicodeString GroupCaption(const TZOLVHotkeysGroup* group) const;
    UnicodeString GetString(Integer row, Integer column) const;
    Cardinal GetHotkey(Integer row, Integer column) const;
    // The row of the item, -1 when it has none (any more).
    Integer RowOf(const TZOLVHotkeyItem* item) const;
    // Column 0 the action's hint, caption or name; columns 1 to 3 the hotkeys' texts.
    static UnicodeString ItemText(const TZOLVHotkeyItem* item, Integer column);
    static Cardinal ItemHotkey(const TZOLVHotkeyItem* item, Integer column);
    // Code 0 always; another code only when no other row holds it in any column.
    bool CanSetHotkey(Integer row, Cardinal code) const;
    // Writes an edited code to the row (nothing when unchanged).
    void SetHotkey(Integer row, Integer column, Cardinal code);
    // The Delete key: the selected row's three hotkeys become 0.
    void ClearSelected();
    void RestoreDefaults();

    // The suspend check box; it takes effect with the dialog's save.
    bool Suspend = false;
    void LoadConfig();
    void SaveConfig();

private:
    TZOLVCustomHotkeysManager* manager_;
    std::vector<Row> rows_;
    Integer selected_ = -1;
    bool listening_ = false;
};

TZOLVCustomHotkeysManager* ActualHotkeysManager();

class TZOLVHotkeyList;

// A row: the action's hotkey item and its topic.
class TZOLVHotkeyListItem : public TVUXListViewStringItem {
    ZOLV_CLASS(TZOLVHotkeyListItem, TVUXListViewStringItem)
public:
    using TVUXListViewStringItem::TVUXListViewStringItem;
    Integer GetCount() const override { return 4; }
    // The texts come from the hotkey item, so they follow every change at once.
    UnicodeString GetString(Integer index) const override;
    void SetString(Integer, const UnicodeString&) override {}

    TZOLVHotkeyItem* HotkeyItem = nullptr;
    TZOLVHotkeysGroup* HotkeysGroup = nullptr;
};

// Covers a hotkey cell: a white box with a grey border holding the key-capturing edit box and,
// at the right, a bold "X" that clears the code and closes. Closing writes the code to the row.
class TZOLVHotkeyInplaceEditor : public TVUXPanel, public IVUXInplaceControl {
    ZOLV_CLASS(TZOLVHotkeyInplaceEditor, TVUXPanel)
    ZOLV_INTERFACES(TVUXPanel, IVUXInplaceControl)
public:
    TZOLVHotkeyInplaceEditor(TZOLVHotkeyList* list, const TVUXInplaceInfo& info, TZOLVHotkeyItem* item,
                             Integer column);
    ~TZOLVHotkeyInplaceEditor() override;

    UnicodeString InplaceGetValue() override;
    void InplaceSetFocus() override;
    void InplaceSetValue(const UnicodeString&) override {}

    TZOLVHotkeyEdit* Edit() const { return edit_; }
    TVUXLabel* CloseElement() const { return close_; }
    TZOLVHotkeyItem* Item() const { return item_; }
    Integer Column() const { return column_; }

private:
    void CloseClick(TObject* sender);
    bool CanSet(TObject* sender, Cardinal code);

    TZOLVHotkeyList* list_;
    TZOLVHotkeyItem* item_;
    Integer column_;
    Cardinal initial_ = 0;
    TNotifyEvent closeEditor_;
    TZOLVHotkeyEdit* edit_ = nullptr;
    TVUXLabel* close_ = nullptr;
};

// Every action with its local and two global hotkeys, grouped by topic; a double click on a
// hotkey cell opens its in-place editor.
class TZOLVHotkeyList : public TVUXCustomListView {
    ZOLV_CLASS(TZOLVHotkeyList, TVUXCustomListView)
public:
    explicit TZOLVHotkeyList(TComponent* owner);
    ~TZOLVHotkeyList() override;

    // The model whose rows the list shows (not owned).
    void SetModel(TZOLVHotkeysPageModel* model) { model_ = model; }
    TZOLVHotkeysPageModel* Model() const { return model_; }
    // The rows again, keeping the selected and the top row.
    void Populate();
    TZOLVHotkeyListItem* HotkeyItem(Integer index) const;
    TZOLVHotkeyInplaceEditor* Editor() const;
    // Opens the editor of a hotkey cell (column 1 to 3) of the row.
    void EditCell(Integer row, Integer column);

    // The in-place editor's check and its result.
    bool CanSetHotkey(const TZOLVHotkeyItem* item, Cardinal code) const;
    void HotkeyEdited(TZOLVHotkeyItem* item, Integer column, Cardinal code);

protected:
    bool DoCreateInplace(const TVUXInplaceInfo& info, TWinControl*& edit) override;

private:
    void GetItemClass(TObject* sender, TVUXListViewItemClass& cls);
    bool GetGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);

    TZOLVHotkeysPageModel* model_ = nullptr;
};
