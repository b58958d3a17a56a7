#pragma once
// TComponentList: an object list of components that drops a component when it is destroyed
// (through a free notification), whether or not the list owns its entries.

#include "platform/rtl/Component.h"
#include "platform/rtl/Lists.h"

#include <memory>

class TComponentList : public TObjectList {
    ZOLV_CLASS(TComponentList, TObjectList)
public:
    explicit TComponentList(bool ownsObjects = true);
    ~TComponentList() override;

    Integer Add(TComponent* c) { return TObjectList::Add(c); }
    void Insert(Integer index, TComponent* c) { TObjectList::Insert(index, c); }
    Integer Remove(TComponent* c) { return TObjectList::Remove(c); }
    TComponent* Extract(TComponent* c) { return static_cast<TComponent*>(TObjectList::Extract(c)); }
    Integer IndexOf(const TComponent* c) const { return TObjectList::IndexOf(c); }
    TComponent* Items(Integer index) const { return static_cast<TComponent*>(Get(index)); }
    TComponent* First() const { return static_cast<TComponent*>(TList::First()); }
    TComponent* Last() const { return static_cast<TComponent*>(TList::Last()); }

protected:
    void Notify(void* item, TListNotification action) override;

private:
    class Nexus;
    void Dying(TComponent* c);
    std::unique_ptr<TComponent> nexus_;
};
