/*
 * Translates between plug-in property lists and live actions and menu items. A property call
 * arrives with a numeric ID and ends in a call on the component, on its hotkey item or on a stored
 * handler; in the other direction, the component's execute or click event reaches the plug-in's
 * handler. Adapter and component refer to each other by plain pointers, so whichever goes first
 * must clear the other's pointer. An action needs its ID before ConfigLoad and ConfigSave have any
 * effect on the stored hotkeys.
 */
#include "shared/dialogs/hotkeys/ZOLV.Actions.Adapters.h"

#include "platform/rtl/SysUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/hotkeys/ZOLV.Actions.Service.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysManager.h"

ZOLV_CLASS_IMPL(TZOLVAction)
ZOLV_CLASS_IMPL(TZOLVMenuItem)
ZOLV_CLASS_IMPL(TZOLVActionAdapter)
ZOLV_CLASS_IMPL(TZOLVCustomMenuItemAdapter)
ZOLV_CLASS_IMPL(TZOLVMenuItemAdapter)
ZOLV_CLASS_IMPL(TZOLVMenuPlaceHolderAdapter)

namespace {

// The flag keeps a null or foreign object apart from a valid empty string, since both give empty
// text. The text is built from the reported length, not by looking for a terminator.
UnicodeString StringOf(IUnknown* obj, bool& ok) {
    ComPtr<IZOLVString> s;
    ok = obj && Supports(obj, s);
    if (!ok) return {};
    return UnicodeString(s->GetData(), std::size_t(s->GetLength()));
}

// Null is allowed (clears); another object must have the interface.
template <class I> bool TakeOrNil(IUnknown* obj, ComPtr<I>& out) {
    if (!obj) {
        out = nullptr;
        return true;
    }
    // Queried into a local first, so a refused object leaves the previous value of the output in
    // place.
    ComPtr<I> got;
    if (!Supports(obj, got)) return false;
    out = got;
    return true;
}

// Null before the configuration is initialized; callers then skip loading or saving.
TVUXIniFile* MainConfig() {
    return ConfigIsInitialized() ? GlobalConfig() : nullptr;
}

} // namespace

// --- TZOLVAction / TZOLVMenuItem ------------------------------------------------------------------

TZOLVAction::~TZOLVAction() {
    // Runs before the TAction base is torn down, so the adapter can still use the pointer to
    // unregister the hotkey item. The adapter's own destructor clears this pointer first and so
    // gets no call back.
    if (adapter_) adapter_->ActionFreed();
}

void* TZOLVAction::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IZOLVIdentificatorHolder::IID) return static_cast<IZOLVIdentificatorHolder*>(this);
    return TAction::GetInterfaceEntry(iid);
}

// The component answers first and the adapter takes what it does not know, so a search over
// components can hand out the plug-in interface directly. The cast picks one of the adapter's
// several IUnknown bases; without it the call would be ambiguous.
HRESULT TZOLVAction::QueryInterface(const TGUID& iid, void** obj) noexcept {
    const HRESULT r = TAction::QueryInterface(iid, obj);
    if (r == S_OK || !adapter_) return r;
    return static_cast<IZOLVAction*>(adapter_)->QueryInterface(iid, obj);
}

TZOLVMenuItem::~TZOLVMenuItem() {
    if (adapter_) adapter_->MenuItemFreed();
}

void* TZOLVMenuItem::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IZOLVIdentificatorHolder::IID) return static_cast<IZOLVIdentificatorHolder*>(this);
    return TMenuItem::GetInterfaceEntry(iid);
}

HRESULT TZOLVMenuItem::QueryInterface(const TGUID& iid, void** obj) noexcept {
    const HRESULT r = TMenuItem::QueryInterface(iid, obj);
    if (r == S_OK || !adapter_) return r;
    return static_cast<IZOLVMenuItem*>(adapter_)->QueryInterface(iid, obj);
}

// Walks from the candidate up to the root. If B hangs under A, asking A about B visits B, then A,
// and returns false. A null candidate gives true.
bool TZOLVMenuItem::CanBeParent(TMenuItem* parent) const {
    for (TMenuItem* p = parent; p; p = p->Parent())
        if (p == this) return false;
    return true;
}

void TZOLVMenuItem::AddSeparator() {
    // A plain TMenuItem without an adapter, so DeleteChildren passes over it.
    auto* line = new TMenuItem(Owner());
    line->SetCaption(cLineCaption);
    Add(line);
}

// --- TZOLVActionAdapter ---------------------------------------------------------------------------

TZOLVActionAdapter::TZOLVActionAdapter()
    : TZOLVActionAdapter(new TZOLVAction(ZOLVActionManager(), nullptr)) {}

TZOLVActionAdapter::TZOLVActionAdapter(TZOLVAction* action)
    : TZOLVCustomComponentAdapter(action), action_(action) {
    // The action was created before this adapter existed, with a null back pointer; the link is
    // closed here.
    action_->SetAdapter(this);
    action_->OnExecute = TNotifyEvent(this, &TZOLVActionAdapter::Execute);
    // Not disabled for want of a handler: the plug-in's handler may come later.
    action_->SetDisableIfNoHandler(false);
    // Without a manager hotkeyItem_ stays null, and the adapter still works, just without hotkeys.
    if (TZOLVCustomHotkeysManager* manager = FindHotkeysManager())
        hotkeyItem_ = manager->CustomActionRegister(action_);
}

// A null action_ means ActionFreed has already done the cleanup. Otherwise the order matters:
// unregister while the action is alive, then detach, then delete. Without the detach, the action's
// destructor would call back into this half-destroyed adapter.
TZOLVActionAdapter::~TZOLVActionAdapter() {
    if (!action_) return;
    if (hotkeyItem_)
        if (TZOLVCustomHotkeysManager* manager = FindHotkeysManager())
            manager->CustomActionUnregister(action_);
    action_->DetachAdapter();
    delete action_;
}

void TZOLVActionAdapter::ActionFreed() {
    // Freed with its owner: the hotkey item must not outlive it.
    if (hotkeyItem_)
        if (TZOLVCustomHotkeysManager* manager = FindHotkeysManager())
            manager->CustomActionUnregister(action_);
    hotkeyItem_ = nullptr;
    // Cleared after the unregistration above, which needs the pointer. From here on ConfigLoad,
    // ConfigSave and HotkeyItem see an empty adapter.
    action_ = nullptr;
    Unlink();
}

TZOLVHotkeyItem* TZOLVActionAdapter::HotkeyItem() const {
    // The hotkeys manager may have gone first, its items with it.
    TZOLVCustomHotkeysManager* manager = hotkeyItem_ ? FindHotkeysManager() : nullptr;
    // The cached pointer is compared, not dereferenced, so it may be stale at this point. It is
    // handed out only if the manager still lists that same item for this action.
    return manager && action_ && manager->Items()->FindByAction(action_) == hotkeyItem_ ? hotkeyItem_
                                                                                        : nullptr;
}

void TZOLVActionAdapter::Execute(TObject*) {
    if (handler_) {
        // The handler may clear or replace property 8 while it runs; the local reference keeps it
        // alive until the call returns.
        ComPtr<IZOLVActionEvent> keep = handler_;
        keep->OnExecute(static_cast<IZOLVAction*>(this));
    }
}

void TZOLVActionAdapter::ConfigLoad() {
    if (!action_ || !HotkeyItem()) return;
    // The ID may have been set after the action was registered, so it is passed on before loading.
    // An empty ID is passed too, but then nothing is read.
    HotkeyItem()->SetID(action_->GetID());
    if (action_->GetID().empty()) return;
    if (TVUXIniFile* ini = MainConfig()) HotkeyItem()->ConfigLoad(ini);
}

void TZOLVActionAdapter::ConfigSave() {
    if (!action_ || !HotkeyItem() || action_->GetID().empty()) return;
    if (TVUXIniFile* ini = MainConfig()) HotkeyItem()->ConfigSave(ini);
}

HRESULT TZOLVActionAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    switch (propID) {
    case 4:
        value = action_->Enabled() ? 1 : 0;
        return S_OK;
    case 5:
        // With no live hotkey item, the three default hotkeys read as 0 instead of failing.
        value = HotkeyItem() ? Integer(HotkeyItem()->HotkeyLocalDefault()) : 0;
        return S_OK;
    case 6:
        value = HotkeyItem() ? Integer(HotkeyItem()->HotkeyGlobal1Default()) : 0;
        return S_OK;
    case 7:
        value = HotkeyItem() ? Integer(HotkeyItem()->HotkeyGlobal2Default()) : 0;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVActionAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    switch (propID) {
    case 4:
        action_->SetEnabled(value != 0);
        return S_OK;
    case 5:
        // Without a hotkey item the value is dropped and the call still succeeds, so a plug-in
        // need not know whether hotkeys are available.
        if (HotkeyItem()) HotkeyItem()->SetHotkeyLocalDefault(Cardinal(value));
        return S_OK;
    case 6:
        if (HotkeyItem()) HotkeyItem()->SetHotkeyGlobal1Default(Cardinal(value));
        return S_OK;
    case 7:
        if (HotkeyItem()) HotkeyItem()->SetHotkeyGlobal2Default(Cardinal(value));
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVActionAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    switch (propID) {
    case 0:
        return TZOLVCustomComponentAdapter::DoGetValueAsObject(propID, obj);
    case 1:
        obj = MakeStringAdapter(action_->GetID());
        return S_OK;
    case 2:
        obj = MakeStringAdapter(action_->Caption());
        return S_OK;
    case 3:
        obj = MakeStringAdapter(HotkeyItem() ? HotkeyItem()->GroupName() : UnicodeString());
        return S_OK;
    case 8:
        // May be null: having no handler is a valid state and not an error.
        obj = handler_;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVActionAdapter::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    bool ok = false;
    switch (propID) {
    case 0:
        return TZOLVCustomComponentAdapter::DoSetValueAsObject(propID, obj);
    case 1: {
        const UnicodeString s = StringOf(obj, ok);
        if (!ok) return E_INVALIDARG;
        // Sets the name only. Stored hotkeys are read by ConfigLoad, which runs when the action is
        // registered as an extension.
        action_->SetID(s);
        return S_OK;
    }
    case 2: {
        const UnicodeString s = StringOf(obj, ok);
        if (!ok) return E_INVALIDARG;
        action_->SetCaption(s);
        return S_OK;
    }
    case 3: {
        const UnicodeString s = StringOf(obj, ok);
        if (!ok) return E_INVALIDARG;
        if (HotkeyItem()) HotkeyItem()->SetGroupName(s);
        return S_OK;
    }
    case 8:
        // Null removes the handler; an object of another kind is refused and the current handler
        // stays.
        return TakeOrNil(obj, handler_) ? S_OK : E_INVALIDARG;
    default:
        return E_INVALIDARG;
    }
}

// --- Menu items -----------------------------------------------------------------------------------

HRESULT TZOLVCustomMenuItemAdapter::DeleteChildren() noexcept {
    return ApiGuard([&]() -> HRESULT {
        TMenuItem* item = GetMenuItem();
        if (!item) return E_HANDLE;
        // Goes backwards, so a child that leaves the list while being unregistered does not shift
        // those still to be visited.
        for (Integer i = item->Count() - 1; i >= 0; --i) {
            // One unregistration may take several children with it. If five shrink to two during
            // the call for index 4, indexes 3 and 2 are skipped and the loop resumes at 1.
            if (i >= item->Count()) continue;
            auto* child = dynamic_cast<TZOLVMenuItem*>(item->Items(i));
            // Host items and separators have no adapter and stay in the menu.
            if (!child || !child->Adapter()) continue;
            Core()->UnregisterExtension(IZOLVServiceMenuManager::IID,
                                        static_cast<IZOLVMenuItem*>(child->Adapter()));
        }
        return S_OK;
    });
}

TZOLVMenuItemAdapter::TZOLVMenuItemAdapter()
    : TZOLVMenuItemAdapter(new TZOLVMenuItem(ZOLVActionManager(), nullptr)) {}

TZOLVMenuItemAdapter::TZOLVMenuItemAdapter(TZOLVMenuItem* item) : TZOLVCustomMenuItemAdapter(item) {
    item->SetAdapter(this);
    item->OnClick = TNotifyEvent(this, &TZOLVMenuItemAdapter::Click);
}

TZOLVMenuItemAdapter::~TZOLVMenuItemAdapter() {
    TZOLVMenuItem* item = Item();
    if (!item) return;
    // Leaves the parent menu before the item is deleted. An exception must not escape a
    // destructor, so it is swallowed here.
    try {
        SetParentMenuItem(nullptr);
    } catch (...) {
    }
    // Must precede the delete, or the item's destructor would call MenuItemFreed on this adapter.
    item->DetachAdapter();
    delete item;
}

void TZOLVMenuItemAdapter::Click(TObject*) {
    // Linked to an action, the item runs the action as the action's other clients do.
    if (action_ && action_->GetAction()) {
        action_->GetAction()->Execute();
        return;
    }
    if (clickHandler_) {
        // As with actions, the local reference protects a handler that replaces itself during the
        // call.
        ComPtr<IZOLVActionEvent> keep = clickHandler_;
        keep->OnExecute(static_cast<IZOLVMenuItem*>(this));
    }
}

void TZOLVMenuItemAdapter::OnShow() {
    if (showHandler_) {
        ComPtr<IZOLVActionEvent> keep = showHandler_;
        keep->OnExecute(static_cast<IZOLVMenuItem*>(this));
    }
}

// The old link is dropped before the new parent is checked, so after an exception the item hangs
// nowhere and parent_ is null. Passing the current parent again changes nothing, not even the
// position.
void TZOLVMenuItemAdapter::SetParentMenuItem(TZOLVCustomMenuItemAdapter* parent) {
    TZOLVMenuItem* item = Item();
    if (!item || parent == parent_.Get()) return;
    if (TMenuItem* old = item->Parent()) old->Remove(item);
    parent_ = nullptr;
    if (!parent) return;
    TMenuItem* target = parent->GetMenuItem();
    if (!target) throw Exception(u"Invalid menu handle");
    if (!item->CanBeParent(target)) throw Exception(u"This menu cannot be a parent");
    auto* holder = dynamic_cast<TZOLVMenuPlaceHolderAdapter*>(parent);
    // In this mode the item becomes a sibling of the place holder instead of its child. With the
    // place holder at index 2 it goes to 3; a second item also goes to 3 and pushes the first to
    // 4, so the latest comes first.
    if (holder && holder->GetInsertMode() == TZOLVMenuPlaceHolderInsertMode::imAfter) {
        TMenuItem* host = target->Parent();
        if (!host) throw Exception(u"Invalid menu handle");
        host->Insert(host->IndexOf(target) + 1, item);
    } else {
        target->Add(item);
    }
    // Recorded last, so it names a parent the item was really attached to. The reference also
    // keeps that parent's adapter alive while the child is attached.
    parent_ = parent;
}

HRESULT TZOLVMenuItemAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    TZOLVMenuItem* item = Item();
    switch (propID) {
    case 4:
        value = item->Enabled() ? 1 : 0;
        return S_OK;
    case 5:
        // One number covers both flags: 2 for radio, 1 for check box, 0 for neither. Radio wins if
        // both are set.
        value = item->RadioItem() ? 2 : item->CheckBox() ? 1 : 0;
        return S_OK;
    case 12:
        value = item->Visible() ? 1 : 0;
        return S_OK;
    case 13:
        value = item->Checked() ? 1 : 0;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVMenuItemAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    TZOLVMenuItem* item = Item();
    switch (propID) {
    case 4:
        item->SetEnabled(value != 0);
        return S_OK;
    case 5:
        // Both flags are written each time, so switching from 1 to 2 clears the check box flag,
        // and a value other than 1 or 2 clears both.
        item->SetCheckBox(value == 1);
        item->SetRadioItem(value == 2);
        return S_OK;
    case 12:
        item->SetVisible(value != 0);
        return S_OK;
    case 13:
        item->SetChecked(value != 0);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVMenuItemAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    TZOLVMenuItem* item = Item();
    switch (propID) {
    case 0:
        return TZOLVCustomComponentAdapter::DoGetValueAsObject(propID, obj);
    case 1:
        // The adapter has several IUnknown bases, so the cast names the one to return.
        obj = action_ ? static_cast<IZOLVAction*>(action_.Get()) : nullptr;
        return S_OK;
    case 2:
        obj = MakeStringAdapter(item->GetID());
        return S_OK;
    case 3:
        obj = MakeStringAdapter(item->Caption());
        return S_OK;
    case 6:
        obj = clickHandler_;
        return S_OK;
    case 7:
        obj = showHandler_;
        return S_OK;
    case 11:
        obj = parent_ ? static_cast<IZOLVMenuItem*>(parent_.Get()) : nullptr;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVMenuItemAdapter::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    TZOLVMenuItem* item = Item();
    bool ok = false;
    switch (propID) {
    case 0:
        return TZOLVCustomComponentAdapter::DoSetValueAsObject(propID, obj);
    case 1: {
        ComPtr<IZOLVActionAdapter> adapter;
        if (!TakeOrNil(obj, adapter)) return E_INVALIDARG;
        // The downcast relies on TZOLVActionAdapter being what implements this interface; a second
        // implementer would break it. Holding the adapter keeps the action from being deleted
        // through it while the item is linked.
        action_ = adapter ? static_cast<TZOLVActionAdapter*>(adapter.Get()) : nullptr;
        item->SetAction(adapter ? adapter->GetAction() : nullptr);
        return S_OK;
    }
    case 2: {
        const UnicodeString s = StringOf(obj, ok);
        if (!ok) return E_INVALIDARG;
        item->SetID(s);
        return S_OK;
    }
    case 3: {
        const UnicodeString s = StringOf(obj, ok);
        if (!ok) return E_INVALIDARG;
        item->SetCaption(s);
        return S_OK;
    }
    case 6:
        return TakeOrNil(obj, clickHandler_) ? S_OK : E_INVALIDARG;
    case 7:
        return TakeOrNil(obj, showHandler_) ? S_OK : E_INVALIDARG;
    case 11: {
        if (!obj) {
            SetParentMenuItem(nullptr);
            return S_OK;
        }
        ComPtr<IZOLVMenuItemAdapter> parent;
        if (!Supports(obj, parent)) return E_INVALIDARG;
        // Accepts another plug-in item or a place holder, as both derive from this class. The
        // downcast has the same condition as the one for actions.
        SetParentMenuItem(static_cast<TZOLVCustomMenuItemAdapter*>(parent.Get()));
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}
