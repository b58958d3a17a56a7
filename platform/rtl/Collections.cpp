/*
 * Keeps an ordered list of owned items in which both sides hold the link: the collection stores
 * the pointer and the item a back pointer, and InsertItem and RemoveItem change the two together.
 * An item leaves through its own destructor, so deleting it is enough to unlink it. Listeners hear
 * through Notify, Update and Added, and Update is held back while updateCount_ is above zero. An
 * item that joins in its constructor is announced only when AfterConstruction runs.
 */
#include "platform/rtl/Collections.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"

#include <algorithm>

// ---- TCollectionItem

ZOLV_CLASS_IMPL(TCollectionItem)

TCollectionItem::TCollectionItem(TCollection* collection) {
    // The dynamic class is not final yet: join without the class check and announce later.
    if (collection) {
        collection->InsertItem(this, false);
        announcePending_ = true;
    }
}

void TCollectionItem::AfterConstruction() {
    TPersistent::AfterConstruction();
    if (announcePending_) {
        announcePending_ = false;
        if (collection_) {
            // The class check InsertItem skipped is made here. A misfit leaves the list before the
            // throw, so the collection keeps no pointer to it.
            if (!InheritsFrom(collection_->itemClass_)) {
                collection_->RemoveItem(this);
                throw EListError(u"Invalid property value");
            }
            collection_->Announce(this);
        }
    }
}

TCollectionItem::~TCollectionItem() {
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection_ == collection) return;
    // Refuse before leaving the old collection, so a refused move loses nothing.
    if (collection && !InheritsFrom(collection->itemClass_)) throw EListError(u"Invalid property value");
    // The item gets a new id from the collection it joins; ids are not carried over.
    if (collection_) collection_->RemoveItem(this);
    if (collection) collection->InsertItem(this, true);
}

Integer TCollectionItem::Index() const {
    if (!collection_) return -1;
    const auto& v = collection_->items_;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<Integer>(it - v.begin());
}

void TCollectionItem::SetIndex(Integer index) {
    const Integer cur = Index();
    if (cur < 0 || index < 0 || cur == index) return;
    auto& v = collection_->items_;
    // Past-the-end positions mean the last place, while negative ones were ignored above. With A B
    // C D, moving A to 2 erases it (B C D) and inserts it at 2, giving B C A D.
    index = std::min(index, static_cast<Integer>(v.size()) - 1);
    v.erase(v.begin() + cur);
    v.insert(v.begin() + index, this);
    Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
    if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

UnicodeString TCollectionItem::GetNamePath() const {
    if (!collection_) return ClassName();
    return collection_->GetNamePath() + u"[" + rtl::Utf8ToUtf16(std::to_string(Index())) + u"]";
}

TPersistent* TCollectionItem::GetOwner() const {
    return collection_;
}

// ---- TCollection

ZOLV_CLASS_IMPL(TCollection)

TCollection::TCollection(TClass itemClass) : itemClass_(itemClass) {}

TCollection::~TCollection() {
    // With the count starting at 1, the paired begin and end inside Clear go 1, 2, 1 and never
    // reach the zero that calls Update.
    updateCount_ = 1; // no change reports while going
    Clear();
}

TCollectionItem* TCollection::Add() {
    if (!itemClass_ || !itemClass_->InheritsFrom(TCollectionItem::ClassId()) || !itemClass_->CanCreate())
        throw EInvalidOperation(u"Cannot create an item of class " +
                                (itemClass_ ? itemClass_->ClassName() : UnicodeString(u"nil")));
    TCreateArgs args;
    args.Collection = this;
    auto* item = static_cast<TCollectionItem*>(itemClass_->NewInstance(args));
    if (item->collection_ != this) // a constructor that did not join: join now
        item->SetCollection(this);
    return item;
}

TCollectionItem* TCollection::Insert(Integer index) {
    TCollectionItem* item = Add();
    // The item has already been announced at the end of the list; the move then reports a second
    // change. A negative index leaves it last.
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(Integer index) {
    TCollectionItem* item = Items(index);
    // Sent while the item is still whole and listed; cnExtracting follows from its destructor.
    Notify(item, cnDeleting);
    delete item;
}

void TCollection::Clear() {
    if (items_.empty()) return;
    const rtl::UpdateScope update(*this);
    // Each delete shrinks items_ through the item's destructor and RemoveItem, which is what ends
    // the loop. Items go last first and get cnExtracting but no cnDeleting.
    while (!items_.empty())
        delete items_.back();
}

void TCollection::BeginUpdate() {
    ++updateCount_;
}

void TCollection::EndUpdate() {
    // An unmatched call cannot take the count below zero. Nested scopes go 2 to 1 silently, then 1
    // to 0 with one report.
    if (updateCount_ > 0) --updateCount_;
    Changed();
}

void TCollection::Changed() {
    if (updateCount_ == 0) Update(nullptr);
}

TCollectionItem* TCollection::Items(Integer index) const {
    if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
    return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::FindItemID(Integer id) const {
    for (TCollectionItem* item : items_)
        if (item->id_ == id) return item;
    return nullptr;
}

void TCollection::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TCollection*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Clearing first would empty the source if it were this same collection.
    if (other == this) return;
    const rtl::UpdateScope update(*this);
    Clear();
    for (TCollectionItem* item : other->items_)
        Add()->Assign(item);
}

void TCollection::Exchange(Integer a, Integer b) {
    // Called only for the range check, so a bad index throws before anything moves.
    Items(a);
    Items(b);
    std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
    Changed();
}

UnicodeString TCollection::GetNamePath() const {
    TPersistent* owner = GetOwner();
    if (!owner) return ClassName();
    const UnicodeString ownerPath = owner->GetNamePath();
    return ownerPath.empty() ? ClassName() : ownerPath + u"." + ClassName();
}

void TCollection::InsertItem(TCollectionItem* item, bool announce) {
    if (announce && !item->InheritsFrom(itemClass_)) throw EListError(u"Invalid property value");
    items_.push_back(item);
    item->collection_ = this;
    // Ids come from a counter that Clear does not reset, so a removed item's id is not handed out
    // again.
    item->id_ = nextId_++;
    if (announce) Announce(item);
}

void TCollection::Announce(TCollectionItem* item) {
    Notify(item, cnAdded);
    Changed();
    Added(item);
}

void TCollection::RemoveItem(TCollectionItem* item) {
    // Told before the unlinking, so the handler still finds the item in the list and its Index
    // valid.
    Notify(item, cnExtracting);
    auto it = std::find(items_.rbegin(), items_.rend(), item);
    // A reverse iterator's base() points one past its element, so it is stepped once first: for
    // the last of three items this yields index 2, not the end.
    if (it != items_.rend()) items_.erase(std::next(it).base());
    item->collection_ = nullptr;
    Changed();
}

ZOLV_CLASS_IMPL(TOwnedCollection)
