/*
 * Implements the pointer list on a vector, and the owning list on top of it. Add and Insert
 * compare Count with the separately kept capacity_ to decide when to Grow. Edits change items_
 * first and then call Notify, where TObjectList frees an object reported as lnDeleted. Shrinking
 * and clearing go through Delete, so they notify too, while Exchange, Move, Pack and Sort send
 * nothing.
 */
#include "platform/rtl/Lists.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <limits>

ZOLV_CLASS_IMPL(TList)

TList::~TList() {
    Clear();
}

void TList::Error(Integer index) const {
    throw EListError::IndexOutOfBounds(index);
}

Integer rtl::ListGrowDelta(Integer capacity) {
    // Growing from empty, the capacity runs 0, 4, 8, 12, 28, 44, 60, 76, 95.
    if (capacity > 64) return capacity / 4;
    if (capacity > 8) return 16;
    return 4;
}

void TList::Grow() {
    SetCapacity(capacity_ + rtl::ListGrowDelta(capacity_));
}

void TList::SetCapacity(Integer capacity) {
    // A capacity below Count would cut off entries without notice. The upper limit leaves room for
    // Grow to add a quarter without overflowing Integer.
    if (capacity < Count() || capacity > std::numeric_limits<Integer>::max() / 2)
        throw EListError(u"List capacity out of bounds (" + rtl::Utf8ToUtf16(std::to_string(capacity)) +
                         u")");
    if (capacity == capacity_) return;
    // reserve never shrinks a vector, so a smaller non-zero capacity lowers only capacity_. Zero
    // gets this far only when the list is empty.
    if (capacity == 0)
        items_.shrink_to_fit();
    else
        items_.reserve(static_cast<std::size_t>(capacity));
    capacity_ = capacity;
}

Integer TList::Add(void* item) {
    const Integer index = Count();
    if (index == capacity_) Grow();
    items_.push_back(item);
    if (item) Notify(item, lnAdded);
    return index;
}

void TList::Insert(Integer index, void* item) {
    if (index < 0 || index > Count()) Error(index);
    if (Count() == capacity_) Grow();
    items_.insert(items_.begin() + index, item);
    if (item) Notify(item, lnAdded);
}

void TList::Delete(Integer index) {
    CheckIndex(index);
    void* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    if (item) Notify(item, lnDeleted);
}

Integer TList::Remove(void* item) {
    const Integer index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void* TList::Extract(void* item) {
    const Integer index = IndexOf(item);
    if (index < 0) return nullptr;
    // Erased directly instead of through Delete, which would report lnDeleted and make an owning
    // list free the item.
    items_.erase(items_.begin() + index);
    Notify(item, lnExtracted);
    return item;
}

void TList::Clear() {
    // The entries must go first, because SetCapacity refuses a value below Count.
    SetCount(0);
    SetCapacity(0);
}

void TList::SetCount(Integer count) {
    if (count < 0) Error(count);
    if (count > capacity_) SetCapacity(count);
    if (count > Count()) {
        // The new entries are null, so no Notify is due.
        items_.resize(static_cast<std::size_t>(count), nullptr);
        return;
    }
    // Working from the end means no erase has to shift later entries.
    for (Integer i = Count() - 1; i >= count; --i)
        Delete(i);
}

void TList::Exchange(Integer a, Integer b) {
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
}

void TList::Move(Integer from, Integer to) {
    if (from == to) return;
    CheckIndex(from);
    CheckIndex(to);
    void* item = items_[static_cast<std::size_t>(from)];
    // The target index counts positions after the erase: in A B C D, Move(0, 2) takes out A and
    // inserts it before D, giving B C A D.
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, item);
}

Integer TList::IndexOf(const void* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<Integer>(it - items_.begin());
}

void* TList::First() const {
    return Get(0);
}
void* TList::Last() const {
    return Get(Count() - 1);
}

void TList::Pack() {
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Sort(const TListSortCompare& compare) {
    // std::sort needs a strict order, so only a negative result means less; entries that compare
    // equal may change places.
    std::sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void* TList::Get(Integer index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TList::Put(Integer index, void* item) {
    CheckIndex(index);
    void* old = items_[static_cast<std::size_t>(index)];
    // Without this test an owning list would free the very object it is storing.
    if (old == item) return;
    items_[static_cast<std::size_t>(index)] = item;
    if (old) Notify(old, lnDeleted);
    if (item) Notify(item, lnAdded);
}

ZOLV_CLASS_IMPL(TObjectList)

TObjectList::~TObjectList() {
    Clear();
}

void TObjectList::Notify(void* item, TListNotification action) {
    // An owned object is gone after this, so the base call receives an address that must not be
    // read through.
    if (ownsObjects_ && action == lnDeleted) delete static_cast<TObject*>(item);
    TList::Notify(item, action);
}
