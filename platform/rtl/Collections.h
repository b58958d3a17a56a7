#pragma once
// TCollection: an owning, ordered list of TCollectionItem objects of one item class, with
// unique ids, change notification (Update, batched by BeginUpdate/EndUpdate) and the Notify
// hook; TOwnedCollection names the persistent that owns it. An item's own destructor runs before
// it leaves its collection; a collection's destructor frees its items without calling a
// descendant's Notify (C++ destroys the descendant first): a descendant that must hear of them
// calls Clear() in its own destructor. Main-thread objects.

#include "platform/rtl/Persistent.h"

#include <vector>

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
    ZOLV_CLASS(TCollectionItem, TPersistent)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    using CollectionItemClassTag = void; // created from its class with its collection
    // Joins the collection (which then owns the item) when one is given. The collection hears
    // of the new item (Notify cnAdded, Update, Added) once it is fully built, in
    // AfterConstruction: create items with TCollection::Add or rtl::New<T>(collection).
    explicit TCollectionItem(TCollection* collection);
    void AfterConstruction() override;
    // Leaves the collection.
    ~TCollectionItem() override;

    TCollection* Collection() const { return collection_; }
    // Moves the item to another collection, or out of any (null); the caller then owns it.
    void SetCollection(TCollection* collection);
    Integer ID() const { return id_; }
    Integer Index() const;
    void SetIndex(Integer index);
    virtual UnicodeString DisplayName() const { return ClassName(); }
    UnicodeString GetNamePath() const override;
    TPersistent* GetOwner() const override;

protected:
    // Reports a change of this item (or, with allItems, of the whole collection) unless the
    // collection is inside BeginUpdate.
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    Integer id_ = 0;
    bool announcePending_ = false;
};

class TCollection : public TPersistent {
    ZOLV_CLASS(TCollection, TPersistent)
public:
    // Items are created of itemClass, which must derive from TCollectionItem.
    explicit TCollection(TClass itemClass);
    ~TCollection() override;

    // A new item of the item class at the end (or at index), owned by the collection.
    TCollectionItem* Add();
    TCollectionItem* Insert(Integer index);
    // Frees the item at index (cnDeleting, then cnExtracting as it leaves).
    void Delete(Integer index);
    void Clear();
    void BeginUpdate();
    // The outermost EndUpdate reports one change of the whole collection.
    void EndUpdate();
    Integer UpdateCount() const { return updateCount_; }
    Integer Count() const { return static_cast<Integer>(items_.size()); }
    // Raises EListError "List index out of bounds (%d)".
    TCollectionItem* Items(Integer index) const;
    TCollectionItem* FindItemID(Integer id) const;
    TClass ItemClass() const { return itemClass_; }
    // Copies another collection's items (clear, then Add and Assign each).
    void Assign(TPersistent* source) override;
    // Sorted lists and moves: exchanges two items.
    void Exchange(Integer a, Integer b);
    UnicodeString GetNamePath() const override;

protected:
    friend class TCollectionItem;
    // A change: item is the one that changed, or null for the whole collection.
    virtual void Update(TCollectionItem* item) { (void)item; }
    virtual void Notify(TCollectionItem* item, TCollectionNotification action) {
        (void)item;
        (void)action;
    }
    virtual void Added(TCollectionItem* item) { (void)item; }
    // Reports a change of the whole collection unless inside BeginUpdate.
    void Changed();

private:
    void InsertItem(TCollectionItem* item, bool announce);
    void Announce(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TClass itemClass_;
    std::vector<TCollectionItem*> items_; // owned: freed by Delete, Clear and the destructor
    Integer updateCount_ = 0;
    Integer nextId_ = 0;
};

class TOwnedCollection : public TCollection {
    ZOLV_CLASS(TOwnedCollection, TCollection)
public:
    TOwnedCollection(TPersistent* owner, TClass itemClass) : TCollection(itemClass), owner_(owner) {}
    TPersistent* GetOwner() const override { return owner_; }

private:
    TPersistent* owner_;
};
