#pragma once
// TComponent: named objects in an ownership tree. An owner frees the components it owns when it
// is freed (the component tree is the one place where the owner holds its children by raw
// pointer: a component deleted earlier takes itself out of its owner's list first). Components
// that refer to others outside their owner ask for a free notification and get
// Notification(component, opRemove) before the other one goes.
//
// Main-thread objects: nothing here locks.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Sets.h"

#include <vector>

enum TComponentStateFlag {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag>;

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent, public IUnknown {
    ZOLV_CLASS(TComponent, TPersistent)
public:
    using ComponentClassTag = void; // created from its class with an owner
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    // IUnknown without reference counting: the owner frees the component.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

    TComponent* Owner() const { return owner_; }
    Integer ComponentCount() const { return static_cast<Integer>(components_.size()); }
    // Raises EListError for an index out of range.
    TComponent* Components(Integer index) const;
    Integer ComponentIndex() const;
    void SetComponentIndex(Integer index);
    // The owned component of that name (ignoring ASCII case), or null; null for "".
    TComponent* FindComponent(UnicodeStringView name) const;

    const UnicodeString& Name() const { return name_; }
    // Raises EComponentError for a name that is not an identifier or is taken in the owner.
    virtual void SetName(const UnicodeString& newName);
    NativeInt Tag() const { return tag_; }
    void SetTag(NativeInt tag) { tag_ = tag; }

    TComponentState ComponentState() const { return state_; }
    // For component readers and designers: sets or clears state flags (csLoading, csReading…).
    void IncludeState(TComponentStateFlag flag) { state_.Include(flag); }
    void ExcludeState(TComponentStateFlag flag) { state_.Exclude(flag); }
    bool IsLoading() const { return state_.Contains(csLoading); }
    bool IsDestroying() const { return state_.Contains(csDestroying); }
    void SetDesigning(bool value, bool setChildren = true);

    // `component` will be told (Notification opRemove) when this one is freed, and vice versa.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Frees every owned component, the last first.
    void DestroyComponents();
    // Marks this component and all it owns as being destroyed (csDestroying).
    void Destroying();
    // Called when reading from a stream ended: clears csLoading.
    virtual void Loaded();
    void Updating() { state_.Include(csUpdating); }
    void Updated() { state_.Exclude(csUpdating); }

    UnicodeString GetNamePath() const override;
    TPersistent* GetOwner() const override { return owner_; }
    // Controls: the component that contains this one on screen (its parent), if any.
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual bool HasParent() const { return false; }

    // Called for this component and (through the base) every component it owns when a
    // component is inserted or removed; overrides clear their references on opRemove.
    virtual void Notification(TComponent* component, TOperation operation);

protected:
    virtual void ValidateRename(TComponent* component, const UnicodeString& curName,
                                const UnicodeString& newName);
    virtual void ValidateContainer(TComponent* component) { (void)component; }
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    void RemoveFreeNotifications();

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_; // owned: freed by DestroyComponents
    std::vector<TComponent*> freeNotifies_;
    UnicodeString name_;
    NativeInt tag_ = 0;
    TComponentState state_;
};

namespace rtl {
// Whether the text is an identifier (a letter or "_", then letters, digits or "_").
bool IsValidIdent(UnicodeStringView name);
// A component of a registered class by reference, created with `owner` (which then owns it).
// Raises EComponentError when the class is not a creatable TComponent class.
TComponent* CreateComponent(TClass cls, TComponent* owner);
} // namespace rtl
