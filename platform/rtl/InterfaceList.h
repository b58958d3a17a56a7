#pragma once
// TInterfaceList: a list of interface references (each entry holds a reference) that any thread
// may use. Every operation takes the list's lock; Lock/Unlock hold it across several calls
// (re-entrant for the holding thread), so a walk can see a stable list.

#include "platform/rtl/Interfaces.h"

#include <mutex>
#include <vector>

class TInterfaceList : public TInterfacedObject {
    ZOLV_CLASS(TInterfaceList, TInterfacedObject)
public:
    TInterfaceList() = default;
    ~TInterfaceList() override;

    Integer Add(const ComPtr<IUnknown>& item);
    void Insert(Integer index, const ComPtr<IUnknown>& item);
    void Delete(Integer index);
    // Removes the first entry for the same object (compared by identity); its index or -1.
    Integer Remove(const ComPtr<IUnknown>& item);
    Integer IndexOf(const ComPtr<IUnknown>& item) const;
    void Clear();
    void Exchange(Integer a, Integer b);
    // Raise EListError "List index out of bounds (%d)".
    ComPtr<IUnknown> Get(Integer index) const;
    void Put(Integer index, const ComPtr<IUnknown>& item);
    ComPtr<IUnknown> First() const { return Get(0); }
    ComPtr<IUnknown> Last() const;
    Integer Count() const;
    // A copy of the entries, for walking without holding the lock.
    std::vector<ComPtr<IUnknown>> Snapshot() const;

    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

private:
    void CheckIndex(Integer index) const;

    mutable std::recursive_mutex lock_;
    std::vector<ComPtr<IUnknown>> items_;
};
