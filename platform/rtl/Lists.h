#pragma once
// TList, the pointer list, and TObjectList, which may own its objects. Every add, insert,
// delete, extract and replacement of a non-null entry goes through the virtual Notify, after the
// list has changed, so descendants can react (free, count, fire events).
//
// A C++ destructor cannot reach a descendant's Notify, so a descendant whose Notify must see
// the entries that remain at destruction calls Clear() in its own destructor (TObjectList does).
//
// Not thread-safe: a list belongs to one thread at a time.

#include "platform/rtl/Object.h"

#include <functional>
#include <vector>

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

using TListSortCompare = std::function<Integer(void* a, void* b)>;

namespace rtl {
// How much a full list of `capacity` entries grows: by a quarter above 64, by 16 above 8,
// else by 4.
Integer ListGrowDelta(Integer capacity);
} // namespace rtl

class TList : public TObject {
    ZOLV_CLASS(TList, TObject)
public:
    TList() = default;
    ~TList() override;

    Integer Add(void* item);
    void Insert(Integer index, void* item);
    void Delete(Integer index);
    // Removes the first occurrence; its former index or -1.
    Integer Remove(void* item);
    // Removes the first occurrence without deleting it (lnExtracted); the item or null.
    void* Extract(void* item);
    virtual void Clear();
    void Exchange(Integer a, Integer b);
    void Move(Integer from, Integer to);
    Integer IndexOf(const void* item) const;
    void* First() const;
    void* Last() const;
    // Removes the null entries.
    void Pack();
    void Sort(const TListSortCompare& compare);

    void* Get(Integer index) const;
    void Put(Integer index, void* item);
    void* operator[](Integer index) const { return Get(index); }
    Integer Count() const { return static_cast<Integer>(items_.size()); }
    void SetCount(Integer count);
    Integer Capacity() const { return capacity_; }
    void SetCapacity(Integer capacity);
    void* const* List() const { return items_.data(); }
    // For sorters that reorder the entries in place (no notifications).
    void** List() { return items_.data(); }

    // Raises EListError "List index out of bounds (%d)".
    [[noreturn]] virtual void Error(Integer index) const;

protected:
    virtual void Grow();
    virtual void Notify(void* item, TListNotification action) {
        (void)item;
        (void)action;
    }

private:
    void CheckIndex(Integer index) const {
        if (index < 0 || index >= Count()) Error(index);
    }

    std::vector<void*> items_;
    Integer capacity_ = 0;
};

// A list of objects that, when created owning, frees every object deleted from it (delete,
// remove, clear, replacement), never one extracted from it.
class TObjectList : public TList {
    ZOLV_CLASS(TObjectList, TList)
public:
    explicit TObjectList(bool ownsObjects = true) : ownsObjects_(ownsObjects) {}
    ~TObjectList() override;

    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    Integer Add(TObject* obj) { return TList::Add(obj); }
    void Insert(Integer index, TObject* obj) { TList::Insert(index, obj); }
    Integer Remove(TObject* obj) { return TList::Remove(obj); }
    TObject* Extract(TObject* obj) { return static_cast<TObject*>(TList::Extract(obj)); }
    Integer IndexOf(const TObject* obj) const { return TList::IndexOf(obj); }
    TObject* Items(Integer index) const { return static_cast<TObject*>(Get(index)); }
    void SetItems(Integer index, TObject* obj) { Put(index, obj); }
    TObject* First() const { return static_cast<TObject*>(TList::First()); }
    TObject* Last() const { return static_cast<TObject*>(TList::Last()); }

protected:
    void Notify(void* item, TListNotification action) override;

private:
    bool ownsObjects_;
};
