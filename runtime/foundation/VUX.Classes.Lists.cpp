// Pointer and object lists, listener lists, object links, the removal notificator and the
// component helpers.
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/foundation/VUX.Threading.h"

#include <algorithm>
#include <cxxabi.h>
#include <mutex>
#include <sys/uio.h>
#include <typeinfo>
#include <unistd.h>

// --- Lists -------------------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXList)

void TVUXList::Changed() {
    if (OnChanged) OnChanged(this);
}

void TVUXList::Exchange(Integer a, Integer b) {
    TList::Exchange(a, b);
    Changed();
}

void TVUXList::Notify(void* item, TListNotification action) {
    TList::Notify(item, action);
    Changed();
}

ZOLV_CLASS_IMPL(TVUXObjectList)

TVUXObjectList::~TVUXObjectList() {
    Clear();
}

TObject* TVUXObjectList::Extract(Integer index) {
    if (!IsValid(index)) return nullptr;
    TObject* obj = GetItem(index);
    // The platform list only extracts the first occurrence of an item; this takes the entry at
    // the index and reports it as extracted.
    extracting_ = true;
    {
        const rtl::ScopeExit cleanUp([&] { extracting_ = false; });
        Delete(index);
    }
    return obj;
}

TObject* TVUXObjectList::Extract(TObject* obj) {
    return Extract(IndexOf(obj));
}

bool TVUXObjectList::ChangePlace(Integer from, Integer to) {
    if (!IsValid(from) || !IsValid(to)) return false;
    Move(from, to);
    Changed();
    return true;
}

void TVUXObjectList::Notify(void* item, TListNotification action) {
    if (extracting_ && action == lnDeleted) action = lnExtracted;
    if (action == lnDeleted && OwnObjects && item) delete static_cast<TObject*>(item);
    TVUXList::Notify(item, action);
}

ZOLV_CLASS_IMPL(TVUXComponentList)

TComponent* TVUXComponentList::Find(const UnicodeString& name) const {
    if (name.empty()) return nullptr;
    for (Integer i = 0; i < Count(); ++i) {
        TComponent* c = Items(i);
        if (c && rtl::SameText(c->Name(), name)) return c;
    }
    return nullptr;
}

void TVUXListHelper::Invert(TList* list) {
    if (!list) return;
    void** items = list->List();
    std::reverse(items, items + list->Count());
}

void TVUXListHelper::Randomize(TList* list) {
    if (!list) return;
    void** items = list->List();
    std::vector<void*> left(items, items + list->Count());
    for (Integer i = 0; i < list->Count(); ++i) {
        const Integer k = Random(Integer(left.size()));
        items[i] = left[std::size_t(k)];
        left.erase(left.begin() + k);
    }
}

// --- Listener lists ------------------------------------------------------------------------------

namespace {

// The listeners being called on this thread, innermost last, with their lists.
struct ListenerCall {
    const TVUXListenerList* list;
    ComPtr<IUnknown> listener;
};
thread_local std::vector<ListenerCall> t_listenerCalls;

} // namespace

void TVUXListenerList::Add(const ComPtr<IUnknown>& listener) {
    if (listener) items_.Add(listener);
}

void TVUXListenerList::Remove(const ComPtr<IUnknown>& listener) {
    items_.Remove(listener);
}

void TVUXListenerList::Enum(const TVUXListenerListEnumProc& proc) {
    // Each call holds a reference of its own: the callback may remove the listener it is given.
    items_.Notify([&](const ComPtr<IUnknown>& listener) {
        t_listenerCalls.push_back({this, listener});
        const rtl::ScopeExit pop([] { t_listenerCalls.pop_back(); });
        proc(listener);
    });
}

Integer TVUXListenerList::Count() const {
    return items_.Count();
}

ComPtr<IUnknown> TVUXListenerList::Current() const {
    for (auto it = t_listenerCalls.rbegin(); it != t_listenerCalls.rend(); ++it)
        if (it->list == this) return items_.Contains(it->listener) ? it->listener : nullptr;
    return nullptr;
}

// --- Object links ------------------------------------------------------------------------------

TVUXObjectLinks::TVUXObjectLinks() : lock_(std::make_unique<TVUXCriticalSection>()) {}

TVUXObjectLinks::~TVUXObjectLinks() = default;

TVUXObjectLink* TVUXObjectLinks::AddObjectLink(TObject* obj) {
    auto link = std::make_unique<TVUXObjectLink>(obj);
    TVUXObjectLink* result = link.get();
    TVUXLockGuard g(*lock_);
    links_.push_back(std::move(link));
    return result;
}

void TVUXObjectLinks::RemoveObjectLink(TVUXObjectLink*& link) {
    if (!link) return;
    std::unique_ptr<TVUXObjectLink> gone;
    {
        TVUXLockGuard g(*lock_);
        auto it = std::find_if(links_.begin(), links_.end(), [&](const auto& l) { return l.get() == link; });
        if (it != links_.end()) {
            gone = std::move(*it);
            links_.erase(it);
        }
    }
    link = nullptr;
}

void TVUXObjectLinks::RemoveObject(TObject* obj) {
    if (!obj) return;
    TVUXLockGuard g(*lock_);
    for (const auto& link : links_)
        if (link->object_.load(std::memory_order_relaxed) == obj)
            link->object_.store(nullptr, std::memory_order_release);
}

// --- Removal notificator -----------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXRemoveNotificator)

TVUXRemoveNotificator::TVUXRemoveNotificator(TComponent* owner) : TComponent(owner) {}

TVUXRemoveNotificator::~TVUXRemoveNotificator() = default;

void TVUXRemoveNotificator::NotificationAdd(TComponent* component,
                                            const ComPtr<IVUXRemoveNotificationListener>& listener) {
    if (!component || !listener) return;
    // Asked every time, not only for a component not yet listed: a dead component stays listed,
    // and a new one may come to live at its address. Asking twice links once.
    FreeNotification(component);
    components_.Add(component);
    listeners_.push_back(listener);
}

void TVUXRemoveNotificator::NotificationRemove(TComponent* component,
                                               const ComPtr<IVUXRemoveNotificationListener>& listener) {
    if (!component || !listener) return;
    components_.Remove(component);
    // Withdrawn from our side: a component that has died already is no longer linked, and is not
    // touched.
    if (components_.IndexOf(component) < 0) RemoveFreeNotification(component);
    rtl::RemoveFirstHandler(listeners_, listener);
}

void TVUXRemoveNotificator::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove || !component) return;
    // From the last to the first; a listener may unregister (itself or others) while told.
    for (std::size_t i = listeners_.size(); i > 0; --i) {
        if (i > listeners_.size()) continue;
        const ComPtr<IVUXRemoveNotificationListener> listener = listeners_[i - 1];
        listener->Removing(component);
    }
}

// --- Process-wide objects ----------------------------------------------------------------------

namespace {

std::mutex& SingletonLock() {
    static std::mutex m;
    return m;
}

std::unique_ptr<TVUXObjectLinks>& ObjectLinksSlot() {
    static std::unique_ptr<TVUXObjectLinks> slot;
    return slot;
}

std::unique_ptr<TVUXRemoveNotificator>& RemoveNotificatorSlot() {
    static std::unique_ptr<TVUXRemoveNotificator> slot;
    return slot;
}

void FreeSingletons() {
    std::unique_ptr<TVUXRemoveNotificator> notificator;
    std::unique_ptr<TVUXObjectLinks> links;
    {
        std::lock_guard<std::mutex> g(SingletonLock());
        notificator = std::move(RemoveNotificatorSlot());
        links = std::move(ObjectLinksSlot());
    }
}

} // namespace

// Freed after the message window (whose key is higher).
RTL_REGISTER_UNIT("ZOLV.Runtime", 200, "VUX.Classes", nullptr, &FreeSingletons);

TVUXObjectLinks* ObjectLinks() {
    std::lock_guard<std::mutex> g(SingletonLock());
    auto& slot = ObjectLinksSlot();
    if (!slot) slot = std::make_unique<TVUXObjectLinks>();
    return slot.get();
}

TVUXRemoveNotificator* RemoveNotificator() {
    std::lock_guard<std::mutex> g(SingletonLock());
    auto& slot = RemoveNotificatorSlot();
    if (!slot) slot = std::make_unique<TVUXRemoveNotificator>();
    return slot.get();
}

// --- Free routines -----------------------------------------------------------------------------

void CallNotifyEvent(TObject* sender, const TNotifyEvent& event) {
    if (event) event(sender);
}

bool vuxComponentFieldSet(TComponent*& field, TComponent* owner, TComponent* component) {
    if (field == component) return false;
    if (field) {
        if (owner) field->RemoveFreeNotification(owner);
        field = nullptr;
    }
    if (component) {
        field = component;
        if (owner) component->FreeNotification(owner);
    }
    return true;
}

namespace {

bool IsAsciiLetter(WideChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(WideChar c) {
    return c >= u'0' && c <= u'9';
}

bool NameTaken(const TComponent* root, const UnicodeString& name) {
    for (Integer i = 0; i < root->ComponentCount(); ++i) {
        const TComponent* c = root->Components(i);
        if (rtl::SameText(c->Name(), name) || NameTaken(c, name)) return true;
    }
    return false;
}

} // namespace

UnicodeString CreateUniqueName(TComponent* component, const UnicodeString& prefix,
                               const UnicodeString& suffix) {
    if (!component) return UnicodeString();
    UnicodeString clean;
    for (WideChar c : suffix)
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_') clean.push_back(c);

    UnicodeString base;
    if (clean.empty() || IsAsciiDigit(clean[0])) {
        const UnicodeString className = component->ClassName();
        if (!prefix.empty() && className.size() >= prefix.size() &&
            rtl::SameText(UnicodeStringView(className).substr(0, prefix.size()), prefix)) {
            base = className.substr(prefix.size()) + clean;
        } else {
            base = className + clean;
            if (!base.empty() && base[0] == u'T') base.erase(0, 1);
        }
    } else {
        base = clean;
    }

    const TComponent* root = component->Owner();
    while (root && root->Owner())
        root = root->Owner();
    for (Integer number = suffix.empty() ? 1 : 0;; ++number) {
        UnicodeString candidate = base;
        if (number > 0) {
            const std::string digits = std::to_string(number);
            candidate.append(digits.begin(), digits.end());
        }
        if (!root || !NameTaken(root, candidate)) return candidate;
    }
}

namespace {

// Copies memory that may not be mapped: false instead of a fault.
bool ReadMemory(const void* address, void* buffer, std::size_t size) {
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

const void* VtableOf(const std::type_info& type) {
    return *reinterpret_cast<const void* const*>(&type);
}

} // namespace

// A live object of the class system starts with a vtable whose type record is a class type
// record (of the C++ run time) that derives from TObject, and the object starts there (offset
// to top 0). Every step reads through ReadMemory, so an arbitrary pointer costs no fault.
bool vuxIsLibraryObject(const void* pointer) {
    if (!pointer) return false;
    const char* vtable = nullptr;
    if (!ReadMemory(pointer, &vtable, sizeof vtable) || !vtable) return false;
    struct {
        std::ptrdiff_t offsetToTop;
        const std::type_info* type;
    } prefix{};
    if (!ReadMemory(vtable - sizeof prefix, &prefix, sizeof prefix)) return false;
    if (prefix.offsetToTop != 0 || !prefix.type) return false;
    const void* typeVtable = nullptr;
    if (!ReadMemory(prefix.type, &typeVtable, sizeof typeVtable)) return false;
    // The three kinds of class type record: no base, one base, several bases.
    if (typeVtable != VtableOf(typeid(TObject)) && typeVtable != VtableOf(typeid(TPersistent)) &&
        typeVtable != VtableOf(typeid(TComponent)))
        return false;
    void* adjusted = const_cast<void*>(pointer);
    return prefix.type->__do_upcast(static_cast<const abi::__class_type_info*>(&typeid(TObject)),
                                    &adjusted) &&
           adjusted == pointer;
}
