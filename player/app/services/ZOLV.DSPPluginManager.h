#pragma once
// The sound-processing modules that plug-ins contribute (the legacy bridge makes one item per
// module of a DSP plug-in) and the one of them, the active item, that is spliced into the sound
// player's chain: between the player's built-in effects (equalizer and the other filters) and
// the mixer, so a module hears the equalized samples before the volume. The sound effects dialog
// and the skin's DSP provider listen to the manager; the main form loads and saves the choice
// ("[Player] ActiveDSP", the active item's display name).
//
// Threading: the manager is the main thread's. The items are stages of the pull pipeline, so the
// output device's thread calls their data operations; the player rebuilds its chain under the
// mixer's lock, so an item is never swapped in or out while the device thread is inside the
// mixer.

#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/sound/JEB.Data.h"

#include <memory>
#include <vector>

class TJEBPlayer;
class TVUXIniFile;
class TZOLVPlugin;

struct IZOLVDSPPluginManagerListener : IUnknown {
    ZOLV_INTERFACE(IZOLVDSPPluginManagerListener, "{B3E5A0D1-6C47-4F28-9E1A-7D53C0F2A8B4}")
    virtual void ActiveItemChanged() = 0;
    virtual void ItemsChanged() = 0;

protected:
    ~IZOLVDSPPluginManagerListener() = default;
};

// One module of a plug-in as a stage of the sound chain. A derived class fills the display name
// and implements the module's own three operations; inactive, an item passes the samples on as a
// plain transmitter does.
class TZOLVDSPPluginItem : public TJEBDataTransmitter {
    ZOLV_CLASS(TZOLVDSPPluginItem, TJEBDataTransmitter)
public:
    explicit TZOLVDSPPluginItem(TZOLVPlugin* owner) : owner_(owner) {}

    TZOLVPlugin* Owner() const { return owner_; }
    const UnicodeString& DisplayName() const { return displayName_; }

    // The module's own settings window.
    virtual void ShowSettings() = 0;
    // Readies the module before it is spliced in.
    virtual void Activate() = 0;
    // Releases it after it was taken out.
    virtual void Deactivate() = 0;

protected:
    UnicodeString displayName_;

private:
    TZOLVPlugin* owner_; // not owned
};

class TZOLVDSPPluginManager : public TVUXUnknownObject {
    ZOLV_CLASS(TZOLVDSPPluginManager, TVUXUnknownObject)
public:
    static constexpr const char16_t* ActiveKey = u"ActiveDSP";

    // Over the player whose chain takes the active item (not owned; nil: none yet).
    explicit TZOLVDSPPluginManager(TJEBPlayer* player);
    // The active item is taken out first, then every item is freed.
    ~TZOLVDSPPluginManager() override;

    TJEBPlayer* Player() const { return player_; }
    // A new player: the active item is taken out of the old one's chain and spliced into the
    // new one's (nil: the player is going; the item stays active for the next one).
    void SetPlayer(TJEBPlayer* player);

    // The list takes the item.
    void Add(std::unique_ptr<TZOLVDSPPluginItem> item);
    // Takes the active item out of the chain first, then frees it.
    void Remove(TZOLVDSPPluginItem* item);
    // Every item of the plug-in, from the last to the first.
    void RemovePlugin(TZOLVPlugin* plugin);
    // Nil makes no item active; an item not in the list is ignored.
    void SetActive(TZOLVDSPPluginItem* item);
    TZOLVDSPPluginItem* Active() const { return active_; }
    // The first item of that name, ignoring case; nil when none.
    TZOLVDSPPluginItem* FindByName(const UnicodeString& name) const;
    Integer GetCount() const { return Integer(items_.size()); }
    TZOLVDSPPluginItem* GetItem(Integer index) const;
    Integer IndexOf(TZOLVDSPPluginItem* item) const;

    // Called in the order of registration.
    void ListenerAdd(IZOLVDSPPluginManagerListener* listener);
    void ListenerRemove(IZOLVDSPPluginManagerListener* listener);

    // "ActiveDSP" of the section: the item of that name becomes active; an empty name, or one no
    // item has, makes none active.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    // The active item's name, or no key when none is active.
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

private:
    void ItemsChanged();
    void Splice(TZOLVDSPPluginItem* item);

    TJEBPlayer* player_;
    std::vector<std::unique_ptr<TZOLVDSPPluginItem>> items_;
    TZOLVDSPPluginItem* active_ = nullptr;
    TVUXObserverList<IZOLVDSPPluginManagerListener*> listeners_;
};

// The process's manager, made on first use over the playback controller's player and freed when
// the program's units finalize (before the controller).
TZOLVDSPPluginManager* DSPPluginManager();
TZOLVDSPPluginManager* DSPPluginManagerIfExists();
void DSPPluginManagerFree();
