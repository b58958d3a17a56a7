#pragma once
// The action manager: the core service through which plug-ins create commands and menu items,
// find them by their identifiers, reach the host's menus through place holders and make hotkey
// codes. It owns every plug-in action and menu item.
//
// Threading: main thread only.

#include "shared/dialogs/hotkeys/ZOLV.Actions.Adapters.h"
#include "zolv/apiCore.h"

#include <vector>

struct IZOLVServiceMenuManager : IUnknown {
    static constexpr TGUID IID = IID_IZOLVServiceMenuManager;
    using ZolvInterfaceType = IZOLVServiceMenuManager;
    virtual HRESULT GetBuiltIn(Integer id, IZOLVMenuItem** item) noexcept = 0;
    virtual HRESULT GetByID(IZOLVString* id, IZOLVMenuItem** item) noexcept = 0;

protected:
    ~IZOLVServiceMenuManager() = default;
};

struct IZOLVServiceActionManager : IUnknown {
    static constexpr TGUID IID = IID_IZOLVServiceActionManager;
    using ZolvInterfaceType = IZOLVServiceActionManager;
    virtual HRESULT GetByID(IZOLVString* id, IZOLVAction** action) noexcept = 0;
    // Modifier flags 1 Ctrl, 2 Alt, 4 Shift, 8 Win.
    virtual Cardinal MakeHotkey(Byte modifiers, Byte key) noexcept = 0;

protected:
    ~IZOLVServiceActionManager() = default;
};

class TZOLVServiceActionManager : public TComponent,
                                  public IZOLVServiceMenuManager,
                                  public IZOLVServiceAttrExtendable,
                                  public IZOLVServiceActionManager {
    ZOLV_CLASS(TZOLVServiceActionManager, TComponent)
    ZOLV_INTERFACES(TComponent, IZOLVServiceMenuManager, IZOLVServiceAttrExtendable,
                    IZOLVServiceActionManager)
public:
    TZOLVServiceActionManager();
    ~TZOLVServiceActionManager() override;

    // Offers a host menu item to plug-ins under the menu identifier.
    void RegisterMenuPlaceHolder(Integer menuId, TMenuItem* item, TZOLVMenuPlaceHolderInsertMode mode);

    HRESULT GetBuiltIn(Integer id, IZOLVMenuItem** item) noexcept override;
    HRESULT GetByID(IZOLVString* id, IZOLVMenuItem** item) noexcept override;
    HRESULT GetByID(IZOLVString* id, IZOLVAction** action) noexcept override;
    Cardinal MakeHotkey(Byte modifiers, Byte key) noexcept override;
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    HRESULT Find(IZOLVString* id, const TGUID& iid, void** out);
    struct PlaceHolder {
        Integer menuId;
        ComPtr<TZOLVMenuPlaceHolderAdapter> adapter;
    };
    std::vector<PlaceHolder> placeHolders_;
};

// The process's service; raises "FZOLVActionManager is nil" outside its lifetime.
TZOLVServiceActionManager* ZOLVActionManager();
// The unit's initialization and finalization: create and register, unregister and free.
void ZOLVActionManagerInitialize();
void ZOLVActionManagerFinalize();
