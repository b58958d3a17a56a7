/*
 * Lets plug-ins create, find and register actions and menu items through one manager component.
 * Its constructor gives Core the service and two factories; what the factories make is owned by
 * the manager, and the lookups by ID walk that list of owned components. Host menus take part as
 * place holders, which are dropped when their menu item is freed. ZOLVActionManagerInitialize must
 * run before an adapter is created, because the adapters ask for the manager as owner and that
 * call throws without one.
 */
#include "shared/dialogs/hotkeys/ZOLV.Actions.Service.h"

#include "platform/rtl/SysUtils.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysUtils.h"

#include <memory>

ZOLV_CLASS_IMPL(TZOLVServiceActionManager)

namespace {

std::unique_ptr<TZOLVServiceActionManager>& Instance() {
    static std::unique_ptr<TZOLVServiceActionManager> instance;
    return instance;
}

// Null becomes empty text, which Find then refuses.
UnicodeString TextOf(IZOLVString* s) {
    return s ? UnicodeString(s->GetData(), std::size_t(s->GetLength())) : UnicodeString();
}

} // namespace

TZOLVServiceActionManager::TZOLVServiceActionManager() : TComponent(nullptr) {
    Core()->RegisterService(static_cast<IZOLVServiceActionManager*>(this));
    // The factories are registered here but must not run yet: a new adapter asks for
    // ZOLVActionManager(), and the instance is stored only once this constructor has returned.
    Core()->RegisterObject(IZOLVAction::IID, [] {
        ComPtr<IZOLVAction> a = rtl::New<TZOLVActionAdapter>();
        return ComPtr<IUnknown>(a.Get());
    });
    Core()->RegisterObject(IZOLVMenuItem::IID, [] {
        ComPtr<IZOLVMenuItem> m = rtl::New<TZOLVMenuItemAdapter>();
        return ComPtr<IUnknown>(m.Get());
    });
}

TZOLVServiceActionManager::~TZOLVServiceActionManager() {
    // The factories go first, so Core cannot create further items through them during the
    // teardown.
    Core()->UnregisterObject(IZOLVAction::IID);
    Core()->UnregisterObject(IZOLVMenuItem::IID);
    Core()->UnregisterService(static_cast<IZOLVServiceActionManager*>(this));
    for (auto& p : placeHolders_)
        if (TMenuItem* item = p.adapter->GetMenuItem()) {
            // The host's item may outlive the manager and must not notify it afterwards. Emptying
            // the adapter covers a plug-in that still holds a reference to the place holder.
            item->RemoveFreeNotification(this);
            p.adapter->Removing();
        }
    placeHolders_.clear();
    // The owned actions and menu items go with the component: their adapters are unlinked.
    DestroyComponents();
}

void TZOLVServiceActionManager::RegisterMenuPlaceHolder(Integer menuId, TMenuItem* item,
                                                        TZOLVMenuPlaceHolderInsertMode mode) {
    if (!item) return;
    placeHolders_.push_back(PlaceHolder{menuId, rtl::New<TZOLVMenuPlaceHolderAdapter>(item, mode)});
    // Asks for the call to Notification that drops this entry if the host frees the item first.
    item->FreeNotification(this);
}

void TZOLVServiceActionManager::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // Goes backwards, so erasing an entry does not shift those still to be checked. The search
    // continues after a hit because one item may be registered under several menu IDs. With two
    // entries it visits 1, then 0, and stops before the unsigned index wraps.
    for (std::size_t i = placeHolders_.size(); i-- > 0;) {
        if (placeHolders_[i].adapter->GetMenuItem() != component) continue;
        placeHolders_[i].adapter->Removing();
        placeHolders_.erase(placeHolders_.begin() + std::ptrdiff_t(i));
    }
}

HRESULT TZOLVServiceActionManager::GetBuiltIn(Integer id, IZOLVMenuItem** item) noexcept {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    return ApiGuardOut(item, [&]() -> HRESULT {
        // The first entry wins if an ID was registered twice. The caller receives its own
        // reference and must release it.
        for (auto& p : placeHolders_)
            if (p.menuId == id) {
                *item = static_cast<IZOLVMenuItem*>(p.adapter.Get());
                (*item)->AddRef();
                return S_OK;
            }
        return E_INVALIDARG;
    });
}

HRESULT TZOLVServiceActionManager::Find(IZOLVString* id, const TGUID& iid, void** out) {
    const UnicodeString text = TextOf(id);
    // Components start with an empty ID, so an empty search text would match the first one that
    // was never named.
    if (text.empty()) return E_INVALIDARG;
    for (Integer i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        ComPtr<IZOLVIdentificatorHolder> holder;
        if (!Supports(static_cast<IUnknown*>(c), holder) || holder->GetID() != text) continue;
        // The first component with the ID decides. Asking for an action under a menu item's ID
        // gives E_NOINTERFACE, and the search does not go on.
        return c->QueryInterface(iid, out) == S_OK ? S_OK : E_NOINTERFACE;
    }
    return E_INVALIDARG;
}

HRESULT TZOLVServiceActionManager::GetByID(IZOLVString* id, IZOLVMenuItem** item) noexcept {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    return ApiGuardOut(item, [&] { return Find(id, IZOLVMenuItem::IID, reinterpret_cast<void**>(item)); });
}

HRESULT TZOLVServiceActionManager::GetByID(IZOLVString* id, IZOLVAction** action) noexcept {
    if (!action) return E_INVALIDARG;
    *action = nullptr;
    return ApiGuardOut(action, [&] { return Find(id, IZOLVAction::IID, reinterpret_cast<void**>(action)); });
}

// Each modifier has its own bit, so 5 is 1 + 4 and means Ctrl+Shift. Bits above the lowest four
// are ignored.
Cardinal TZOLVServiceActionManager::MakeHotkey(Byte modifiers, Byte key) noexcept {
    TKeyModifiers m;
    if (modifiers & 1) m.insert(TKeyModifier::kmCtrl);
    if (modifiers & 2) m.insert(TKeyModifier::kmAlt);
    if (modifiers & 4) m.insert(TKeyModifier::kmShift);
    if (modifiers & 8) m.insert(TKeyModifier::kmWin);
    return THotkeyHelper::Make(key, m);
}

HRESULT TZOLVServiceActionManager::RegisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        ComPtr<IZOLVActionAdapter> action;
        // Loads the stored hotkeys, so the plug-in has to set the action's ID before registering
        // it. Null and other kinds of extension succeed with nothing done.
        if (extension && Supports(extension, action)) action->ConfigLoad();
        return S_OK;
    });
}

HRESULT TZOLVServiceActionManager::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        if (!extension) return S_OK;
        ComPtr<IZOLVMenuItem> item;
        if (Supports(extension, item)) {
            // Property 11 is the parent: null takes the item out of its menu before its children
            // are unregistered.
            item->SetValueAsObject(11, nullptr);
            item->DeleteChildren();
        }
        ComPtr<IZOLVActionAdapter> action;
        // Writes the hotkeys while the action and its hotkey item still exist.
        if (Supports(extension, action)) action->ConfigSave();
        return S_OK;
    });
}

TZOLVServiceActionManager* ZOLVActionManager() {
    if (!Instance()) throw Exception(u"FZOLVActionManager is nil");
    return Instance().get();
}

void ZOLVActionManagerInitialize() {
    // A repeated call keeps the existing manager and the items it owns.
    if (!Instance()) Instance() = std::make_unique<TZOLVServiceActionManager>();
}

void ZOLVActionManagerFinalize() {
    // The stored pointer is already null while the destructor runs, so a call to
    // ZOLVActionManager() during the teardown throws. A second call here does nothing.
    Instance().reset();
}
