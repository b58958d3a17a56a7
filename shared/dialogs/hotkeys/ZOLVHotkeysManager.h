#pragma once
// The hotkeys manager of a program: for every action of its action list one local hotkey (the
// action's shortcut) and two global hotkeys (system-wide key grabs), each with a default. Only
// differences from the defaults reach the configuration. Global hotkeys, application commands
// and media keys run the actions; the option page and plug-in actions find the manager through
// the core.
//
// Media keys: the hook of the input helpers is, on this platform, the platform's media-key
// capture (the desktop's media-key grab, else key grabs); it hands every media key with its
// release to the manager, which swallows those it runs an action for.
//
// Threading: main thread only. Hot keys, application commands and media keys all arrive as
// messages or captures handled on the main thread.

#include "platform/vcl/ActnList.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysUtils.h"

#include <memory>
#include <vector>

namespace win {
class MediaKeyCapture;
}

class TZOLVCustomHotkeysManager;
class TZOLVHotkeyItems;

struct IZOLVHotkeysManager : IUnknown {
    ZOLV_INTERFACE(IZOLVHotkeysManager, "{8A4C2E61-3B7D-4F19-9E05-6D1B2A7C4F38}")
    virtual TZOLVCustomHotkeysManager* GetManager() = 0;

protected:
    ~IZOLVHotkeysManager() = default;
};

struct IZOLVHotkeysManagerListener : IUnknown {
    ZOLV_INTERFACE(IZOLVHotkeysManagerListener, "{2E9B5D17-6C40-4A8E-B3F2-91D7C5A0E463}")
    virtual void PopulateHotkeyList() = 0;

protected:
    ~IZOLVHotkeysManagerListener() = default;
};

class TZOLVHotkeyItem : public TObject {
    ZOLV_CLASS(TZOLVHotkeyItem, TObject)
public:
    TZOLVHotkeyItem(TZOLVHotkeyItems* owner, TAction* action);
    ~TZOLVHotkeyItem() override;

    TAction* Action() const { return action_; }
    // The custom identifier, else the action's component name.
    UnicodeString ID() const;
    // Every "[", "=" and "]" becomes "_": the identifier is an INI key.
    void SetID(const UnicodeString& id);
    const UnicodeString& GroupName() const { return groupName_; }
    void SetGroupName(const UnicodeString& name);

    Cardinal HotkeyLocal() const;
    void SetHotkeyLocal(Cardinal code);
    Cardinal HotkeyGlobal1() const { return global1_; }
    void SetHotkeyGlobal1(Cardinal code);
    Cardinal HotkeyGlobal2() const { return global2_; }
    void SetHotkeyGlobal2(Cardinal code);
    Cardinal HotkeyLocalDefault() const { return localDefault_; }
    void SetHotkeyLocalDefault(Cardinal code);
    Cardinal HotkeyGlobal1Default() const { return global1Default_; }
    void SetHotkeyGlobal1Default(Cardinal code);
    Cardinal HotkeyGlobal2Default() const { return global2Default_; }
    void SetHotkeyGlobal2Default(Cardinal code);
    int Global1ID() const { return global1Id_; }
    int Global2ID() const { return global2Id_; }

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    void ConfigLoadDefaults(TVUXIniFile* ini);
    void ResetToDefaults();
    // Registers (not suspended) or withdraws (suspended) both global hotkeys.
    void UpdateGlobalState(bool suspended);

private:
    bool Suspended() const;
    void Changed();
    void Register(Cardinal code, int id);
    void Unregister(int id);

    TZOLVHotkeyItems* owner_;
    TAction* action_;
    UnicodeString groupName_, customId_;
    Cardinal global1_ = 0, global1Default_ = 0, global2_ = 0, global2Default_ = 0, localDefault_ = 0;
    int global1Id_, global2Id_;
    bool registered1_ = false, registered2_ = false;
};

class TZOLVHotkeyItems : public TObject {
    ZOLV_CLASS(TZOLVHotkeyItems, TObject)
public:
    explicit TZOLVHotkeyItems(TZOLVCustomHotkeysManager* manager) : manager_(manager) {}
    ~TZOLVHotkeyItems() override;

    Integer Count() const { return Integer(items_.size()); }
    TZOLVHotkeyItem* Items(Integer i) const { return items_.at(std::size_t(i)).get(); }
    TZOLVCustomHotkeysManager* Manager() const { return manager_; }

    TZOLVHotkeyItem* Add(TAction* action);
    // Every TAction of the list; the number added.
    Integer Add(TCustomActionList* list);
    void Remove(TAction* action);
    TZOLVHotkeyItem* FindByAction(TBasicAction* action) const;
    TZOLVHotkeyItem* FindByID(int registrationId) const;
    TZOLVHotkeyItem* FindByGlobalHotkey(Cardinal code) const;
    TZOLVHotkeyItem* FindByLocalHotkey(Cardinal code) const;
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    void ResetToDefaults();
    void UpdateGlobalState(bool suspended);

    TNotifyEvent OnChange;
    void Changed();

private:
    TZOLVCustomHotkeysManager* manager_;
    std::vector<std::unique_ptr<TZOLVHotkeyItem>> items_;
};

class TZOLVHotkeysGroup : public TObject {
    ZOLV_CLASS(TZOLVHotkeysGroup, TObject)
public:
    explicit TZOLVHotkeysGroup(const UnicodeString& name) : Name(name) {}
    UnicodeString Name;
    std::vector<TAction*> Actions; // not owned
    bool Contains(TBasicAction* action) const;
};

class TZOLVHotkeysGroups : public TObject {
    ZOLV_CLASS(TZOLVHotkeysGroups, TObject)
public:
    Integer Count() const { return Integer(groups_.size()); }
    TZOLVHotkeysGroup* Items(Integer i) const { return groups_.at(std::size_t(i)).get(); }
    TZOLVHotkeysGroup* Add(const UnicodeString& name);
    // Found without regard to case.
    TZOLVHotkeysGroup* Find(const UnicodeString& name) const;
    TZOLVHotkeysGroup* FindOrAdd(const UnicodeString& name);
    bool Contains(TBasicAction* action) const;

private:
    std::vector<std::unique_ptr<TZOLVHotkeysGroup>> groups_;
};

// The media-key handler of the option page's key capture: true when it took the code.
using TZOLVMediaKeyHandler = TDelegate<bool(TObject* Sender, Cardinal Code)>;

class TZOLVGlobalHotkeysHelper : public TObject {
    ZOLV_CLASS(TZOLVGlobalHotkeysHelper, TObject)
public:
    explicit TZOLVGlobalHotkeysHelper(TZOLVCustomHotkeysManager* manager);
    ~TZOLVGlobalHotkeysHelper() override;

    bool Busy() const { return busy_; }
    bool HookEnabled() const { return hookEnabled_; }
    // The option page's key capture: while set, every media key is taken for it.
    const TZOLVMediaKeyHandler& MediaKeyHandler() const { return mediaKeyHandler_; }
    void SetMediaKeyHandler(const TZOLVMediaKeyHandler& handler);
    // The media keys held now (tests and diagnostics).
    std::vector<UINT> CapturedKeys() const;
    // Whether the media keys come from the hook library (tests and diagnostics).
    bool LibraryHookOn() const { return libraryHookOn_; }
    bool LibraryLoaded() const { return hookExport_ != nullptr; }
    // Takes exactly the media keys some hotkey uses (all of them for the key capture): a key
    // grab on X cannot pass a key on, so keys no action wants stay with the desktop.
    void UpdateCapture();

    // The hook's message: released true for a key release; true when an action was found (the
    // key is then swallowed).
    bool HookMessage(bool released, Cardinal code);
    // WM_APPCOMMAND's command (bits 16-23 of lParam masked off by the caller): true when an action ran.
    bool AppCommand(Cardinal command);
    bool HandleMediaKey(Cardinal code);
    bool ExecuteAction(TBasicAction* action);
    // Switches the keyboard hook off and on again (settings and power changes).
    void RestartHook();

private:
    void WindowMessage(TMessage& message, bool& handled);
    bool MainWindowHook(TMessage& message);
    void HookOn();
    void HookOff();

    TZOLVCustomHotkeysManager* manager_;
    std::unique_ptr<win::MediaKeyCapture> capture_;
    std::vector<UINT> capturedKeys_;
    // Captures replaced while their handler runs (an action that opens the hotkeys page): freed
    // from the message window once the handler returned.
    std::vector<std::unique_ptr<win::MediaKeyCapture>> retired_;
    int hookDepth_ = 0;
    UINT retireMessage_ = 0;
    TZOLVMediaKeyHandler mediaKeyHandler_;
    TBasicAction* lastAction_ = nullptr;
    DWORD lastTick_ = 0;
    bool busy_ = false, keyUp_ = false, hookEnabled_ = false, hookLoaded_ = false, mainHooked_ = false;
    // The media-key hook library, where the desktop lets a hook observe keys (XInput 2): every
    // media key then comes as its message, and the capture keeps only the desktop service's keys.
    HMODULE hookLibrary_ = nullptr;
    BOOL (*hookExport_)(BOOL enable, HWND window, UINT* message) = nullptr;
    UINT hookMessage_ = 0;
    bool libraryHookOn_ = false;
};

class TZOLVCustomHotkeysManager : public TVUXUnknownObject, public IZOLVHotkeysManager {
    ZOLV_CLASS(TZOLVCustomHotkeysManager, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVHotkeysManager)
public:
    explicit TZOLVCustomHotkeysManager(TCustomActionList* actionList);
    ~TZOLVCustomHotkeysManager() override;

    TZOLVCustomHotkeysManager* GetManager() override { return this; }

    TCustomActionList* ActionList() const { return actionList_; }
    TZOLVHotkeyItems* Items() const { return items_.get(); }
    TZOLVGlobalHotkeysHelper* GlobalHotkeysHelper() const { return helper_.get(); }
    TZOLVHotkeysGroups* GetGroups();

    // The three defaults of every item from the module's "DATA" resource (an INI text).
    void LoadHotkeysDefaults(HINSTANCE module, const UnicodeString& resourceName);
    void LoadHotkeysDefaults(TVUXIniFile* ini);
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    virtual void ResetToDefaults(bool flag);

    bool GlobalHotkeysSuspended() const { return suspended_; }
    void SetGlobalHotkeysSuspended(bool value);

    TZOLVHotkeyItem* CustomActionRegister(TAction* action);
    void CustomActionUnregister(TAction* action);

    void Regroup();
    void ItemsChanged(TObject* sender);
    void ListenerAdd(IZOLVHotkeysManagerListener* listener);
    void ListenerRemove(IZOLVHotkeysManagerListener* listener);
    bool GetIsGlobalHotkeyAction() const { return helper_ && helper_->Busy(); }
    // An item's hotkey changed: the media keys taken follow (once, after a batch of changes:
    // taking them again for each of many items grabbed every key again and again).
    void HotkeysChanged() {
        if (batch_ > 0)
            changedInBatch_ = true;
        else if (helper_)
            helper_->UpdateCapture();
    }

protected:
    virtual void BuildHotkeysGroups(TZOLVHotkeysGroups* groups);

private:
    TCustomActionList* actionList_;
    std::unique_ptr<TZOLVHotkeyItems> items_;
    std::unique_ptr<TZOLVGlobalHotkeysHelper> helper_;
    std::unique_ptr<TZOLVHotkeysGroups> groups_;
    std::vector<ComPtr<IZOLVHotkeysManagerListener>> listeners_;
    TVUXCriticalSection listenersLock_;
    bool suspended_ = false;
    Integer batch_ = 0;
    bool changedInBatch_ = false;

protected:
    // Item changes inside one scope take the media keys once, at its end.
    class TBatch {
    public:
        explicit TBatch(TZOLVCustomHotkeysManager& m) : m_(m) { ++m_.batch_; }
        ~TBatch() {
            if (--m_.batch_ == 0 && m_.changedInBatch_) {
                m_.changedInBatch_ = false;
                m_.HotkeysChanged();
            }
        }
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

    private:
        TZOLVCustomHotkeysManager& m_;
    };
};

// The manager through the core; raises "Hotkeys Manager not registered".
TZOLVCustomHotkeysManager* HotkeysManager();
// The same, null when none is registered.
TZOLVCustomHotkeysManager* FindHotkeysManager();
