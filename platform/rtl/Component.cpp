/*
 * Implements a tree of named components in which an owner frees its children, and a mesh of
 * two-way free notifications between components that do not share an owner. Insertions and
 * removals spread down the tree through Notification, which also drops free-notification links on
 * removal. Destruction marks the subtree, tells the linked outsiders, frees the children and last
 * leaves the owner. Names are checked for form by the component and for duplicates by its owner.
 */
#include "platform/rtl/Component.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"

#include <algorithm>

namespace {
template <class V, class T> void EraseFirst(V& v, T* item) {
    auto it = std::find(v.begin(), v.end(), item);
    if (it != v.end()) v.erase(it);
}
} // namespace

bool rtl::IsValidIdent(UnicodeStringView name) {
    // ASCII only: "Button1" and "_x" pass, while "1Button", "é" and the empty name fail.
    auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    if (name.empty() || !alpha(name[0])) return false;
    for (char16_t c : name.substr(1))
        if (!alpha(c) && !(c >= u'0' && c <= u'9')) return false;
    return true;
}

TComponent* rtl::CreateComponent(TClass cls, TComponent* owner) {
    if (!cls || !cls->InheritsFrom(TComponent::ClassId()) || !cls->CanCreate())
        throw EComponentError(u"Cannot create a component of class " +
                              (cls ? cls->ClassName() : UnicodeString(u"nil")));
    return static_cast<TComponent*>(cls->NewInstance({owner, nullptr}));
}

// As the class system publishes them: the name is streamed as the object's name, not as a
// property.
ZOLV_PUBLISHED(TComponent, rtl::Prop(u"Name", &TComponent::Name, &TComponent::SetName).Stored(false),
               rtl::Prop(u"Tag", &TComponent::Tag, &TComponent::SetTag).Default(0))

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // The order matters: the whole subtree carries csDestroying before anyone is told, and linked
    // components hear of the removal while the children still exist.
    Destroying();
    RemoveFreeNotifications();
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

HRESULT TComponent::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

void* TComponent::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IUnknown::IID) return static_cast<IUnknown*>(this);
    return TPersistent::GetInterfaceEntry(iid);
}

TComponent* TComponent::Components(Integer index) const {
    if (index < 0 || index >= ComponentCount()) throw EListError::IndexOutOfBounds(index);
    return components_[static_cast<std::size_t>(index)];
}

Integer TComponent::ComponentIndex() const {
    if (!owner_) return -1;
    auto& v = owner_->components_;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<Integer>(it - v.begin());
}

void TComponent::SetComponentIndex(Integer index) {
    if (!owner_) return;
    const Integer cur = ComponentIndex();
    if (cur < 0) return;
    const Integer last = owner_->ComponentCount() - 1;
    // Unlike a collection item's SetIndex, a negative index means the first place. Of three
    // components, moving the first to 5 clamps to 2, so it is erased and put back at the end.
    index = std::clamp(index, 0, last);
    if (index == cur) return;
    auto& v = owner_->components_;
    v.erase(v.begin() + cur);
    v.insert(v.begin() + index, this);
}

TComponent* TComponent::FindComponent(UnicodeStringView name) const {
    // Unnamed components all have an empty name, so an empty search must not match one of them.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (rtl::SameTextAscii(c->name_, name)) return c;
    return nullptr;
}

void TComponent::SetName(const UnicodeString& newName) {
    if (name_ == newName) return;
    if (!newName.empty() && !rtl::IsValidIdent(newName))
        throw EComponentError(u"'" + newName + u"' is not a valid component name");
    // The owner sees the siblings and can refuse a duplicate. Either check may throw, so the name
    // is stored only afterwards.
    if (owner_)
        owner_->ValidateRename(this, name_, newName);
    else
        ValidateRename(nullptr, name_, newName);
    name_ = newName;
}

void TComponent::ValidateRename(TComponent* component, const UnicodeString& curName,
                                const UnicodeString& newName) {
    // A change of case only, such as "button1" to "Button1", skips the lookup, since the
    // comparison ignores ASCII case.
    if (component && !rtl::SameTextAscii(curName, newName) && component->owner_ == this) {
        TComponent* other = FindComponent(newName);
        if (other && other != component)
            throw EComponentError(u"A component named " + newName + u" already exists");
    }
}

void TComponent::SetDesigning(bool value, bool setChildren) {
    if (value)
        state_.Include(csDesigning);
    else
        state_.Exclude(csDesigning);
    if (setChildren)
        for (TComponent* c : components_)
            c->SetDesigning(value, true);
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    // Components of one owner hear of each other through the owner already.
    if (!owner_ || component->owner_ != owner_) {
        if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
            // The entry goes in before the call back. The other side adds this one and calls here
            // again, finds itself listed, and the mutual recursion stops.
            freeNotifies_.push_back(component);
            component->FreeNotification(this);
        }
    }
    // Set for siblings too, though they get no list entry: DestroyComponents reads this flag to
    // decide whether the others must be told.
    state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), component);
    if (it == freeNotifies_.end()) return;
    // Erased before the call to the other side, whose call back then finds nothing and returns.
    freeNotifies_.erase(it);
    component->RemoveFreeNotification(this);
}

void TComponent::RemoveFreeNotifications() {
    // Each Notification takes the entry out (through RemoveFreeNotification); an override that
    // does not call the base must not make this loop forever.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        const std::size_t before = freeNotifies_.size();
        other->Notification(this, opRemove);
        // Same size and same last entry mean the override left the link in place, so both halves
        // are removed by hand; otherwise the other side would keep a pointer to a destroyed
        // component.
        if (freeNotifies_.size() == before && !freeNotifies_.empty() && freeNotifies_.back() == other) {
            freeNotifies_.pop_back();
            EraseFirst(other->freeNotifies_, this);
        }
    }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component) RemoveFreeNotification(component);
    // From the last to the first; an owned component may go away while it is told.
    std::size_t i = components_.size();
    while (i > 0) {
        --i;
        components_[i]->Notification(component, operation);
        // If the call removed several components, the position is pulled back to the new end. With
        // five, telling index 4 and losing two leaves size 3, so the next one told is index 2.
        if (i > components_.size()) i = components_.size();
    }
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component) return;
    // Both validations come before any change, so a throw leaves the list and the owner pointer as
    // they were.
    component->ValidateContainer(this);
    ValidateRename(component, UnicodeString(), component->name_);
    components_.push_back(component);
    component->owner_ = this;
    if (state_.Contains(csDesigning)) component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->owner_ != this) return;
    // Sent while the component is still listed and owned, so its siblings, and the component
    // itself, hear of the removal.
    Notification(component, opRemove);
    EraseFirst(components_, component);
    component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* c = components_.back();
        // Only a component that asked for free notifications is worth announcing to the rest; the
        // others are unlinked silently. Either way owner_ is null before the delete, so the
        // destructor does not call back into RemoveComponent.
        if (c->state_.Contains(csFreeNotification)) {
            RemoveComponent(c);
        } else {
            components_.pop_back();
            c->owner_ = nullptr;
        }
        delete c;
    }
}

void TComponent::Destroying() {
    // A subtree already marked is not walked again when each child's own destructor calls this.
    if (state_.Contains(csDestroying)) return;
    state_.Include(csDestroying);
    for (TComponent* c : components_)
        c->Destroying();
}

void TComponent::Loaded() {
    state_.Exclude(csLoading);
}

UnicodeString TComponent::GetNamePath() const {
    // Only the component's own name, without its owner's. An unnamed component gives an empty
    // path, for which a collection it owns falls back to its class name.
    return name_;
}
