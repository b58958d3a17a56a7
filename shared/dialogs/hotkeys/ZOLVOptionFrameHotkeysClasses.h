#pragma once
// The hotkeys option page's parts: the key-capturing edit box of the in-place editor, and the
// page's model over the hotkeys manager (rows grouped by topic, their texts, the conflict check,
// the Delete key, writing an edited code back, restoring the defaults and the suspend switch).
// The page's frame and list view place these on the options dialog.
//
// Threading: main thread only.

#include "platform/vcl/StdCtrls.h"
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
