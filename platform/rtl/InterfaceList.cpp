/*
 * Keeps interface references in a vector guarded by a recursive mutex. The mutex has to be
 * recursive because methods call each other while holding it: Remove calls IndexOf and Delete, and
 * Last calls Get. Delete, Put and Clear move dropped references into a local declared outside
 * their locked block, so their own lock is given up before the Release.
 */
#include "platform/rtl/InterfaceList.h"

#include "platform/rtl/SysUtils.h"

ZOLV_CLASS_IMPL(TInterfaceList)

TInterfaceList::~TInterfaceList() {
    Clear();
}

void TInterfaceList::CheckIndex(Integer index) const {
    if (index < 0 || index >= static_cast<Integer>(items_.size())) throw EListError::IndexOutOfBounds(index);
}

Integer TInterfaceList::Add(const ComPtr<IUnknown>& item) {
    std::lock_guard g(lock_);
    items_.push_back(item);
    return static_cast<Integer>(items_.size()) - 1;
}

void TInterfaceList::Insert(Integer index, const ComPtr<IUnknown>& item) {
    std::lock_guard g(lock_);
    // An index equal to the size is valid here and appends, which CheckIndex would refuse.
    if (index < 0 || index > static_cast<Integer>(items_.size())) throw EListError::IndexOutOfBounds(index);
    items_.insert(items_.begin() + index, item);
}

void TInterfaceList::Delete(Integer index) {
    ComPtr<IUnknown> gone; // released after the lock, so its destructor may use the list
    {
        std::lock_guard g(lock_);
        CheckIndex(index);
        gone = std::move(items_[static_cast<std::size_t>(index)]);
        items_.erase(items_.begin() + index);
    }
}

Integer TInterfaceList::IndexOf(const ComPtr<IUnknown>& item) const {
    // For a null item id stays empty, so only the plain pointer comparison below can match, and it
    // finds a null entry.
    const ComPtr<IUnknown> id = IdentityOf(item.Get());
    std::lock_guard g(lock_);
    // Equal pointers match without a query; two different interface pointers of one object match
    // through their common identity.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item || (id && IdentityOf(items_[i].Get()) == id)) return static_cast<Integer>(i);
    return -1;
}

Integer TInterfaceList::Remove(const ComPtr<IUnknown>& item) {
    // Held across both calls, so index still names the found entry when Delete runs.
    std::lock_guard g(lock_);
    const Integer index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void TInterfaceList::Clear() {
    // After the swap the list is already empty when the first Release runs, so an object that
    // calls back while dying finds no half-cleared entries.
    std::vector<ComPtr<IUnknown>> gone;
    {
        std::lock_guard g(lock_);
        gone.swap(items_);
    }
}

void TInterfaceList::Exchange(Integer a, Integer b) {
    std::lock_guard g(lock_);
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
}

ComPtr<IUnknown> TInterfaceList::Get(Integer index) const {
    std::lock_guard g(lock_);
    CheckIndex(index);
    // The copy takes its own reference under the lock, so it stays valid if another thread then
    // deletes the entry.
    return items_[static_cast<std::size_t>(index)];
}

void TInterfaceList::Put(Integer index, const ComPtr<IUnknown>& item) {
    ComPtr<IUnknown> old;
    {
        std::lock_guard g(lock_);
        CheckIndex(index);
        old = std::exchange(items_[static_cast<std::size_t>(index)], item);
    }
}

ComPtr<IUnknown> TInterfaceList::Last() const {
    std::lock_guard g(lock_);
    // On an empty list this is Get(-1), which raises EListError.
    return Get(static_cast<Integer>(items_.size()) - 1);
}

Integer TInterfaceList::Count() const {
    std::lock_guard g(lock_);
    return static_cast<Integer>(items_.size());
}

std::vector<ComPtr<IUnknown>> TInterfaceList::Snapshot() const {
    std::lock_guard g(lock_);
    return items_;
}
