#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeysClasses.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinInput.h"

ZOLV_CLASS_IMPL(TZOLVHotkeyEdit)
ZOLV_CLASS_IMPL(TZOLVHotkeysPageModel)

namespace {

bool Down(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

} // namespace

TZOLVCustomHotkeysManager* ActualHotkeysManager() {
    TZOLVCustomHotkeysManager* manager = FindHotkeysManager();
    if (!manager) throw Exception(u"Hotkeys Manager is not registered");
    return manager;
}

// --- TZOLVHotkeyEdit ------------------------------------------------------------------------------

TZOLVHotkeyEdit::TZOLVHotkeyEdit(TComponent* owner) : TEdit(owner), manager_(FindHotkeysManager()) {
    if (manager_)
        manager_->GlobalHotkeysHelper()->SetMediaKeyHandler(
            TZOLVMediaKeyHandler(this, &TZOLVHotkeyEdit::MediaKey));
}

TZOLVHotkeyEdit::~TZOLVHotkeyEdit() {
    if (manager_ && FindHotkeysManager() == manager_) {
        auto* helper = manager_->GlobalHotkeysHelper();
        if (helper->MediaKeyHandler() == TZOLVMediaKeyHandler(this, &TZOLVHotkeyEdit::MediaKey))
            helper->SetMediaKeyHandler(nullptr);
    }
}

void TZOLVHotkeyEdit::SetHotkey(Cardinal code) {
    hotkey_ = code;
    SetText(THotkeyHelper::ToText(code));
}

Cardinal TZOLVHotkeyEdit::KeyToHotkey(Word vk, bool shift, bool ctrl, bool alt, bool win, bool allowWin) {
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
    if (win && allowWin) code |= kHotkeyWin;
    return code;
}

void TZOLVHotkeyEdit::TrySetHotkey(Cardinal code) {
    if (code == hotkey_) return;
    if (OnCanSet && !OnCanSet(this, code)) return;
    SetHotkey(code);
}

bool TZOLVHotkeyEdit::MediaKey(TObject*, Cardinal code) {
    TrySetHotkey(code);
    return true;
}

void TZOLVHotkeyEdit::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: {
        const Word vk = Word(message.WParam);
        const bool modifier =
            vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN;
        if (!modifier)
            TrySetHotkey(KeyToHotkey(vk, Down(VK_SHIFT), Down(VK_CONTROL), Down(VK_MENU),
                                     Down(VK_LWIN) || Down(VK_RWIN), allowWin_));
        message.Result = 1;
        return;
    }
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
    listening_ = false;
    if (FindHotkeysManager() == manager_) manager_->ListenerRemove(this);
}

void TZOLVHotkeysPageModel::PopulateHotkeyList() {
    const Integer selected = selected_;
    rows_.clear();
    TZOLVHotkeysGroups* groups = manager_->GetGroups();
    for (Integer g = 0; g < groups->Count(); ++g) {
        TZOLVHotkeysGroup* group = groups->Items(g);
        for (TAction* action : group->Actions)
            if (TZOLVHotkeyItem* item = manager_->Items()->FindByAction(action))
                rows_.push_back(Row{item, group});
    }
    selected_ = selected < Integer(rows_.size()) ? selected : Integer(rows_.size()) - 1;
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

Cardinal TZOLVHotkeysPageModel::GetHotkey(Integer row, Integer column) const {
    const TZOLVHotkeyItem* item = rows_.at(std::size_t(row)).item;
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

UnicodeString TZOLVHotkeysPageModel::GetString(Integer row, Integer column) const {
    const TZOLVHotkeyItem* item = rows_.at(std::size_t(row)).item;
    if (column == 0) {
        TAction* a = item->Action();
        if (!a) return {};
        if (!a->Hint().empty()) return a->Hint();
        if (!a->Caption().empty()) return a->Caption();
        return a->Name();
    }
    const Cardinal code = GetHotkey(row, column);
    return code ? THotkeyHelper::ToText(code) : UnicodeString();
}

bool TZOLVHotkeysPageModel::CanSetHotkey(Integer row, Cardinal code) const {
    if (code == 0) return true;
    for (Integer i = 0; i < Integer(rows_.size()); ++i) {
        if (i == row) continue;
        const TZOLVHotkeyItem* other = rows_[std::size_t(i)].item;
        if (other == rows_.at(std::size_t(row)).item) continue;
        if (other->HotkeyLocal() == code || other->HotkeyGlobal1() == code || other->HotkeyGlobal2() == code)
            return false;
    }
    return true;
}

void TZOLVHotkeysPageModel::SetHotkey(Integer row, Integer column, Cardinal code) {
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
    if (selected_ < 0 || selected_ >= Integer(rows_.size())) return;
    TZOLVHotkeyItem* item = rows_[std::size_t(selected_)].item;
    item->SetHotkeyLocal(0);
    item->SetHotkeyGlobal1(0);
    item->SetHotkeyGlobal2(0);
}

void TZOLVHotkeysPageModel::RestoreDefaults() {
    const TRestoreAnswer answer = AskRestore ? AskRestore() : TRestoreAnswer::Cancel;
    if (answer == TRestoreAnswer::Cancel) return;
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
