/*
 * Owns a list of sound stages and keeps at most one of them, the active one, hooked into the
 * player as its data source filter. The active item changes only in SetActive, which unhooks the
 * old stage before deactivating it and activates the new one before hooking it in. Removing an
 * item, loading the saved choice and destroying the manager all go through that method, while a
 * change of player just moves the hook. Listeners are told after the list or the active item has
 * changed.
 */
#include "player/app/services/ZOLV.DSPPluginManager.h"

#include "platform/rtl/ModuleInit.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/sound/JEB.Player.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVDSPPluginItem)
ZOLV_CLASS_IMPL(TZOLVDSPPluginManager)

TZOLVDSPPluginManager::TZOLVDSPPluginManager(TJEBPlayer* player) : player_(player) {}

TZOLVDSPPluginManager::~TZOLVDSPPluginManager() {
    // The items must still exist here, because SetActive calls Deactivate on the active one.
    SetActive(nullptr);
    listeners_.Clear();
    items_.clear();
}

// The item only moves between chains: active_ keeps its value, Activate and Deactivate are not
// called and listeners hear nothing.
void TZOLVDSPPluginManager::SetPlayer(TJEBPlayer* player) {
    if (player == player_) return;
    if (player_ && active_) {
        player_->SetDataSourceFilter(nullptr);
        // Its source was the old player's effects chain.
        active_->SetSource(nullptr);
    }
    player_ = player;
    if (player_ && active_) Splice(active_);
}

void TZOLVDSPPluginManager::Splice(TZOLVDSPPluginItem* item) {
    if (player_) player_->SetDataSourceFilter(item);
}

void TZOLVDSPPluginManager::Add(std::unique_ptr<TZOLVDSPPluginItem> item) {
    if (!item) return;
    items_.push_back(std::move(item));
    ItemsChanged();
}

void TZOLVDSPPluginManager::Remove(TZOLVDSPPluginItem* item) {
    const Integer index = IndexOf(item);
    if (index < 0) return;
    // Out of the chain before it goes: the device thread must not pull from a freed stage.
    if (item == active_) SetActive(nullptr);
    // The item leaves the list before its destructor runs, and listeners are told only once it is
    // gone.
    std::unique_ptr<TZOLVDSPPluginItem> gone = std::move(items_[std::size_t(index)]);
    items_.erase(items_.begin() + index);
    gone.reset();
    ItemsChanged();
}

void TZOLVDSPPluginManager::RemovePlugin(TZOLVPlugin* plugin) {
    // Going down keeps the remaining indexes right: when item 1 of 0, 1, 2 goes, old item 2 slides
    // to 1 and has already been looked at. The count is checked again because Remove notifies
    // listeners, which may shrink the list.
    for (Integer i = GetCount() - 1; i >= 0; --i)
        if (i < GetCount() && items_[std::size_t(i)]->Owner() == plugin) Remove(items_[std::size_t(i)].get());
}

void TZOLVDSPPluginManager::SetActive(TZOLVDSPPluginItem* item) {
    if (item == active_) return;
    // Tested before anything is touched, so an unknown item leaves the current one running.
    if (item && IndexOf(item) < 0) return;
    if (active_) {
        if (player_) player_->SetDataSourceFilter(nullptr);
        // Active() already returns nil while the old item is being deactivated.
        TZOLVDSPPluginItem* old = std::exchange(active_, nullptr);
        old->Deactivate();
    }
    if (item) {
        active_ = item;
        item->Activate();
        // Without a player this does nothing; the item stays activated and SetPlayer splices it
        // later.
        Splice(item);
    }
    listeners_.Notify([](IZOLVDSPPluginManagerListener* l) { l->ActiveItemChanged(); });
}

TZOLVDSPPluginItem* TZOLVDSPPluginManager::FindByName(const UnicodeString& name) const {
    for (const auto& item : items_)
        if (WideSameText(item->DisplayName(), name)) return item.get();
    return nullptr;
}

TZOLVDSPPluginItem* TZOLVDSPPluginManager::GetItem(Integer index) const {
    return index >= 0 && index < GetCount() ? items_[std::size_t(index)].get() : nullptr;
}

Integer TZOLVDSPPluginManager::IndexOf(TZOLVDSPPluginItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return Integer(i);
    return -1;
}

void TZOLVDSPPluginManager::ListenerAdd(IZOLVDSPPluginManagerListener* listener) {
    if (listener) listeners_.AddUnique(listener);
}

void TZOLVDSPPluginManager::ListenerRemove(IZOLVDSPPluginManagerListener* listener) {
    listeners_.Remove(listener);
}

void TZOLVDSPPluginManager::ItemsChanged() {
    listeners_.Notify([](IZOLVDSPPluginManagerListener* l) { l->ItemsChanged(); });
}

void TZOLVDSPPluginManager::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    const UnicodeString name = ini->ReadString(section, ActiveKey, UnicodeString());
    // The name is looked up only here, so items have to be added before the load; one added later
    // does not become active by itself.
    TZOLVDSPPluginItem* item = name.empty() ? nullptr : FindByName(name);
    // The listeners hear of it also when nothing changed: a load is a fresh start for them.
    if (item == active_)
        listeners_.Notify([](IZOLVDSPPluginManagerListener* l) { l->ActiveItemChanged(); });
    else
        SetActive(item);
}

void TZOLVDSPPluginManager::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    if (active_)
        ini->WriteString(section, ActiveKey, active_->DisplayName());
    else
        ini->DeleteKey(section, ActiveKey);
}

// ---- The process's manager ----

namespace {
TZOLVDSPPluginManager*& DSPPluginManagerSlot() {
    static TZOLVDSPPluginManager* instance = nullptr;
    return instance;
}
} // namespace

TZOLVDSPPluginManager* DSPPluginManager() {
    if (!DSPPluginManagerSlot())
        DSPPluginManagerSlot() = new TZOLVDSPPluginManager(&PlaybackController()->Player());
    return DSPPluginManagerSlot();
}

TZOLVDSPPluginManager* DSPPluginManagerIfExists() {
    return DSPPluginManagerSlot();
}

void DSPPluginManagerFree() {
    // The slot is emptied before the destructor runs, so DSPPluginManagerIfExists returns nil to
    // listeners notified from it.
    delete std::exchange(DSPPluginManagerSlot(), nullptr);
}

// Before the playback controller (800), whose player the active item is spliced into.
RTL_REGISTER_UNIT("ZOLV3", 790, "ZOLV.DSPPluginManager", nullptr, &DSPPluginManagerFree);
