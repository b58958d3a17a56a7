#pragma once
// Plug-in commands and menu items: a class-library action or menu item wrapped as a property
// list the plug-in fills. Actions join the hotkeys manager, so they get local and global
// hotkeys like the host's own; menu items hang under a host menu's place holder or another
// plug-in item. An adapter and its component hold each other: a component freed first (with
// the action manager) leaves an empty adapter behind, a freed adapter frees its component.
//
// Threading: main thread only.

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/apiActions.h"
#include "zolv/apiIdentifiers.h"

class TZOLVHotkeyItem;
class TZOLVActionAdapter;
class TZOLVMenuItemAdapter;
class TZOLVCustomMenuItemAdapter;

struct IZOLVAction : IZOLVPropertyList {
    static constexpr TGUID IID = IID_IZOLVAction;
    using ZolvInterfaceType = IZOLVAction;

protected:
    ~IZOLVAction() = default;
};

struct IZOLVMenuItem : IZOLVPropertyList {
    static constexpr TGUID IID = IID_IZOLVMenuItem;
    using ZolvInterfaceType = IZOLVMenuItem;
    virtual HRESULT DeleteChildren() noexcept = 0;

protected:
    ~IZOLVMenuItem() = default;
};

struct IZOLVIdentificatorHolder : IUnknown {
    ZOLV_INTERFACE(IZOLVIdentificatorHolder, "{5B1E9A30-7C42-4D8F-A6E1-3F2C8B0D9A74}")
    virtual UnicodeString GetID() = 0;

protected:
    ~IZOLVIdentificatorHolder() = default;
};

struct IZOLVActionAdapter : IUnknown {
    ZOLV_INTERFACE(IZOLVActionAdapter, "{C7A2E5F1-0B39-4E6D-9D14-6A8B3C2F1E57}")
    virtual void ConfigLoad() = 0;
    virtual void ConfigSave() = 0;
    virtual TAction* GetAction() = 0;

protected:
    ~IZOLVActionAdapter() = default;
};

struct IZOLVMenuItemAdapter : IUnknown {
    ZOLV_INTERFACE(IZOLVMenuItemAdapter, "{1D6F4B82-93E0-4A7C-B5D2-8E0F6A3C7B19}")
    virtual TMenuItem* GetMenuItem() = 0;

protected:
    ~IZOLVMenuItemAdapter() = default;
};

enum class TZOLVMenuPlaceHolderInsertMode { imAfter, imSubItem };

struct IZOLVMenuPlaceHolder : IUnknown {
    ZOLV_INTERFACE(IZOLVMenuPlaceHolder, "{E4C3A1B9-5F27-4D80-8A6E-2B9D7C0F4E35}")
    virtual TZOLVMenuPlaceHolderInsertMode GetInsertMode() = 0;
    virtual void Removing() = 0;

protected:
    ~IZOLVMenuPlaceHolder() = default;
};

class TZOLVAction : public TAction, public IZOLVIdentificatorHolder {
    ZOLV_CLASS(TZOLVAction, TAction)
public:
    TZOLVAction(TComponent* owner, TZOLVActionAdapter* adapter) : TAction(owner), adapter_(adapter) {}
    ~TZOLVAction() override;
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return TAction::AddRef(); }
    Integer Release() noexcept override { return TAction::Release(); }
    UnicodeString GetID() override { return id_; }
    void SetID(const UnicodeString& id) { id_ = id; }
    TZOLVActionAdapter* Adapter() const { return adapter_; }
    void SetAdapter(TZOLVActionAdapter* a) { adapter_ = a; }
    void DetachAdapter() { adapter_ = nullptr; }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    UnicodeString id_;
    TZOLVActionAdapter* adapter_;
};

class TZOLVMenuItem : public TMenuItem, public IZOLVIdentificatorHolder {
    ZOLV_CLASS(TZOLVMenuItem, TMenuItem)
public:
    TZOLVMenuItem(TComponent* owner, TZOLVCustomMenuItemAdapter* adapter)
        : TMenuItem(owner), adapter_(adapter) {}
    ~TZOLVMenuItem() override;
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return TMenuItem::AddRef(); }
    Integer Release() noexcept override { return TMenuItem::Release(); }
    UnicodeString GetID() override { return id_; }
    void SetID(const UnicodeString& id) { id_ = id; }
    bool CheckBox() const { return checkBox_; }
    void SetCheckBox(bool v) { checkBox_ = v; }
    TZOLVCustomMenuItemAdapter* Adapter() const { return adapter_; }
    void SetAdapter(TZOLVCustomMenuItemAdapter* a) { adapter_ = a; }
    void DetachAdapter() { adapter_ = nullptr; }
    // Whether `parent` may take this item: not the item itself nor one of its descendants.
    bool CanBeParent(TMenuItem* parent) const;
    void AddSeparator();

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    UnicodeString id_;
    TZOLVCustomMenuItemAdapter* adapter_;
    bool checkBox_ = false;
};

class TZOLVActionAdapter : public TZOLVCustomComponentAdapter, public IZOLVActionAdapter, public IZOLVAction {
    ZOLV_CLASS(TZOLVActionAdapter, TZOLVCustomComponentAdapter)
    ZOLV_INTERFACES(TZOLVCustomComponentAdapter, IZOLVActionAdapter, IZOLVAction)
public:
    TZOLVActionAdapter();
    ~TZOLVActionAdapter() override;
    ZOLV_PROPERTY_LIST_METHODS
    void ConfigLoad() override;
    void ConfigSave() override;
    TAction* GetAction() override { return action_; }
    // Null once the hotkeys manager is gone.
    TZOLVHotkeyItem* HotkeyItem() const;
    void ActionFreed();

protected:
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;

private:
    explicit TZOLVActionAdapter(TZOLVAction* action);
    void Execute(TObject* sender);
    TZOLVAction* action_ = nullptr;
    TZOLVHotkeyItem* hotkeyItem_ = nullptr;
    ComPtr<IZOLVActionEvent> handler_;
};

class TZOLVCustomMenuItemAdapter : public TZOLVCustomComponentAdapter,
                                   public IZOLVMenuItem,
                                   public IZOLVMenuItemAdapter {
    ZOLV_CLASS(TZOLVCustomMenuItemAdapter, TZOLVCustomComponentAdapter)
    ZOLV_INTERFACES(TZOLVCustomComponentAdapter, IZOLVMenuItem, IZOLVMenuItemAdapter)
public:
    explicit TZOLVCustomMenuItemAdapter(TMenuItem* item) : TZOLVCustomComponentAdapter(item), item_(item) {}
    ZOLV_PROPERTY_LIST_METHODS
    TMenuItem* GetMenuItem() override { return Link() ? item_ : nullptr; }
    HRESULT DeleteChildren() noexcept override;
    void MenuItemFreed() {
        item_ = nullptr;
        Unlink();
    }

protected:
    TMenuItem* item_;
};

class TZOLVMenuItemAdapter : public TZOLVCustomMenuItemAdapter {
    ZOLV_CLASS(TZOLVMenuItemAdapter, TZOLVCustomMenuItemAdapter)
public:
    TZOLVMenuItemAdapter();
    ~TZOLVMenuItemAdapter() override;
    // Detaches with null. Raises "Invalid menu handle" for a parent without its menu item and
    // "This menu cannot be a parent" for the item itself or one of its descendants.
    void SetParentMenuItem(TZOLVCustomMenuItemAdapter* parent);
    TZOLVCustomMenuItemAdapter* ParentAdapter() const { return parent_.Get(); }
    // The skinned popup menu calls this before it shows the item.
    void OnShow();

protected:
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;

private:
    explicit TZOLVMenuItemAdapter(TZOLVMenuItem* item);
    TZOLVMenuItem* Item() { return static_cast<TZOLVMenuItem*>(GetMenuItem()); }
    void Click(TObject* sender);
    ComPtr<TZOLVActionAdapter> action_;
    ComPtr<IZOLVActionEvent> clickHandler_, showHandler_;
    ComPtr<TZOLVCustomMenuItemAdapter> parent_;
};

class TZOLVMenuPlaceHolderAdapter : public TZOLVCustomMenuItemAdapter, public IZOLVMenuPlaceHolder {
    ZOLV_CLASS(TZOLVMenuPlaceHolderAdapter, TZOLVCustomMenuItemAdapter)
    ZOLV_INTERFACES(TZOLVCustomMenuItemAdapter, IZOLVMenuPlaceHolder)
public:
    TZOLVMenuPlaceHolderAdapter(TMenuItem* item, TZOLVMenuPlaceHolderInsertMode mode)
        : TZOLVCustomMenuItemAdapter(item), mode_(mode) {}
    TZOLVMenuPlaceHolderInsertMode GetInsertMode() override { return mode_; }
    void Removing() override { MenuItemFreed(); }

private:
    TZOLVMenuPlaceHolderInsertMode mode_;
};
