/*
 * Doubly linked list, vector-backed array and insertion-ordered map templates, plus thin wrappers
 * that cast void* elements to a pointer type. List nodes and map entries derive from __POSITION,
 * so a position is the element's own address seen through its empty base, and a walk hands it by
 * reference to a Get call that returns the element and advances it. CList owns its nodes by hand
 * and checks positions in Need, CArray checks indexes and leaves storage to std::vector, and CMap
 * pairs a std::list of entries with a hash index of iterators into it. Those two must change
 * together.
 */
#pragma once
// The class library's collections. POSITION is an opaque node pointer: it stays valid while its
// element is in the list or map (so RemoveAt of the element just walked past is safe), and null
// ends a walk. Indexes out of range throw CInvalidArgException (by pointer).
//
// Threading: a collection is used by one thread at a time.

#include "platform/mfc/AfxString.h"

#include <algorithm>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

struct __POSITION {};
using POSITION = __POSITION*;
// A second invalid position beside null; CList::Need and CMap::GetNextAssoc refuse both before any
// dereference.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(-1L))

template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
    // Deriving from the empty __POSITION lets a node's address serve as its POSITION without a
    // lookup; N casts it back.
    struct Node : __POSITION {
        Node* next = nullptr;
        Node* prev = nullptr;
        TYPE data;
        explicit Node(ARG_TYPE v) : data(v) {}
    };
    static Node* N(POSITION p) { return static_cast<Node*>(p); }

public:
    explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
    ~CList() override { RemoveAll(); }
    // The list owns raw nodes, so a member-wise copy would have two lists deleting the same ones.
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    INT_PTR GetCount() const { return count_; }
    INT_PTR GetSize() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }

    TYPE& GetHead() { return Need(head_)->data; }
    const TYPE& GetHead() const { return Need(head_)->data; }
    TYPE& GetTail() { return Need(tail_)->data; }
    const TYPE& GetTail() const { return Need(tail_)->data; }

    POSITION AddHead(ARG_TYPE v) { return InsertBefore(head_, v); }
    POSITION AddTail(ARG_TYPE v) { return InsertAfter(tail_, v); }
    void AddHead(const CList* other) {
        // Walks the other list backwards so its order survives: {1, 2} put before {3} gives {1, 2,
        // 3}.
        for (POSITION p = other->GetTailPosition(); p;)
            AddHead(other->GetPrev(p));
    }
    void AddTail(const CList* other) {
        for (POSITION p = other->GetHeadPosition(); p;)
            AddTail(other->GetNext(p));
    }
    TYPE RemoveHead() {
        // The value is copied out first because RemoveAt deletes the node; on an empty list Need
        // throws before anything changes.
        TYPE v = Need(head_)->data;
        RemoveAt(head_);
        return v;
    }
    TYPE RemoveTail() {
        TYPE v = Need(tail_)->data;
        RemoveAt(tail_);
        return v;
    }
    void RemoveAll() {
        for (Node* n = head_; n;) {
            // The link is read before the delete, since the node can't be touched afterwards.
            Node* next = n->next;
            delete n;
            n = next;
        }
        head_ = tail_ = nullptr;
        count_ = 0;
    }

    POSITION GetHeadPosition() const { return head_; }
    POSITION GetTailPosition() const { return tail_; }
    // The element at p; p moves on (to null after the last).
    TYPE& GetNext(POSITION& p) {
        Node* n = Need(p);
        // p advances before the caller sees the element, so the caller may remove that element and
        // still continue from p.
        p = n->next;
        return n->data;
    }
    const TYPE& GetNext(POSITION& p) const {
        Node* n = Need(p);
        p = n->next;
        return n->data;
    }
    TYPE& GetPrev(POSITION& p) {
        Node* n = Need(p);
        p = n->prev;
        return n->data;
    }
    const TYPE& GetPrev(POSITION& p) const {
        Node* n = Need(p);
        p = n->prev;
        return n->data;
    }
    TYPE& GetAt(POSITION p) { return Need(p)->data; }
    const TYPE& GetAt(POSITION p) const { return Need(p)->data; }
    void SetAt(POSITION p, ARG_TYPE v) { Need(p)->data = v; }
    void RemoveAt(POSITION p) {
        // A missing neighbour is replaced by the list end itself: removing A from A, B makes head_
        // point to B and sets B's prev to null. Removing the sole node nulls both ends.
        Node* n = Need(p);
        (n->prev ? n->prev->next : head_) = n->next;
        (n->next ? n->next->prev : tail_) = n->prev;
        delete n;
        --count_;
    }
    // A null position inserts at the head (before) or the tail (after).
    POSITION InsertBefore(POSITION p, ARG_TYPE v) {
        Node* at = p ? Need(p) : head_;
        Node* n = new Node(v);
        n->next = at;
        // With an empty list, at and tail_ are both null, so the new node gets no neighbours and
        // becomes both head_ and tail_.
        n->prev = at ? at->prev : tail_;
        (n->prev ? n->prev->next : head_) = n;
        (at ? at->prev : tail_) = n;
        ++count_;
        return n;
    }
    POSITION InsertAfter(POSITION p, ARG_TYPE v) {
        // Mirror image of InsertBefore: a null p takes the tail, and in an empty list both ends
        // become the new node.
        Node* at = p ? Need(p) : tail_;
        Node* n = new Node(v);
        n->prev = at;
        n->next = at ? at->next : head_;
        (n->next ? n->next->prev : tail_) = n;
        (at ? at->next : head_) = n;
        ++count_;
        return n;
    }
    // The first element equal to v after `after` (null: from the head).
    POSITION Find(ARG_TYPE v, POSITION after = nullptr) const {
        // The search starts behind `after`, so passing the last match back in finds the next
        // duplicate instead of the same element.
        for (Node* n = after ? Need(after)->next : head_; n; n = n->next)
            if (n->data == v) return n;
        return nullptr;
    }
    POSITION FindIndex(INT_PTR index) const {
        // Unlike GetAt, a bad index gives a null position here, not an exception. A valid one
        // costs a walk of index steps from the head.
        if (index < 0 || index >= count_) return nullptr;
        Node* n = head_;
        while (index-- > 0)
            n = n->next;
        return n;
    }

private:
    // Catches null and the sentinel only. A position whose element was removed, or one from
    // another list, can't be told apart here, so callers must not pass one.
    static Node* Need(POSITION p) {
        if (!p || p == BEFORE_START_POSITION) AfxThrowInvalidArgException();
        return N(p);
    }
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    INT_PTR count_ = 0;
};

// Bounds-checked array over std::vector. References and GetData pointers into it stop being valid
// once a growing call reallocates the storage.
template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    INT_PTR GetSize() const { return INT_PTR(v_.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    // -1 for an empty array, so a loop up to and including the bound runs zero times.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return v_.empty(); }
    // growBy only tunes the growth; -1 keeps it.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        if (newSize < 0) AfxThrowInvalidArgException();
        if (growBy > 0) growBy_ = growBy;
        // Growing fills the new slots with value-initialized elements (null for pointers, 0 for
        // numbers); shrinking destroys the tail.
        v_.resize(std::size_t(newSize));
    }
    void FreeExtra() { v_.shrink_to_fit(); }
    void RemoveAll() { v_.clear(); }

    const TYPE& GetAt(INT_PTR i) const { return v_[Index(i)]; }
    TYPE& GetAt(INT_PTR i) { return v_[Index(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE v) { v_[Index(i)] = v; }
    TYPE& ElementAt(INT_PTR i) { return v_[Index(i)]; }
    const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
    TYPE& operator[](INT_PTR i) { return GetAt(i); }
    TYPE* GetData() { return v_.data(); }
    const TYPE* GetData() const { return v_.data(); }

    void SetAtGrow(INT_PTR i, ARG_TYPE v) {
        if (i < 0) AfxThrowInvalidArgException();
        // Growing to i + 1 makes i the last element: with size 2, index 5 gives size 6 and leaves
        // 2 to 4 value-initialized.
        if (std::size_t(i) >= v_.size()) SetSize(i + 1);
        v_[std::size_t(i)] = v;
    }
    INT_PTR Add(ARG_TYPE v) {
        v_.push_back(v);
        return GetSize() - 1;
    }
    INT_PTR Append(const CArray& other) {
        // The old size is the index of the first appended element, which is what the caller gets
        // back.
        const INT_PTR at = GetSize();
        v_.insert(v_.end(), other.v_.begin(), other.v_.end());
        return at;
    }
    void Copy(const CArray& other) { v_ = other.v_; }
    // Inserting past the end grows the array first, as SetAtGrow would.
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1) {
        if (i < 0 || count < 0) AfxThrowInvalidArgException();
        // An index equal to the size simply appends. With size 2, inserting one element at 4 first
        // grows to 4, then ends at size 5.
        if (std::size_t(i) > v_.size()) v_.resize(std::size_t(i));
        v_.insert(v_.begin() + i, std::size_t(count), v);
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        // The range may end exactly at the size: with 5 elements, i = 3 and count = 2 passes,
        // while count = 3 throws.
        if (i < 0 || count < 0 || i + count > GetSize()) AfxThrowInvalidArgException();
        v_.erase(v_.begin() + i, v_.begin() + i + count);
    }

private:
    std::size_t Index(INT_PTR i) const {
        // The sign is tested before the cast, which would turn a negative index into a huge
        // unsigned one.
        if (i < 0 || std::size_t(i) >= v_.size()) AfxThrowInvalidArgException();
        return std::size_t(i);
    }
    std::vector<TYPE> v_;
    INT_PTR growBy_ = 0;
};

using CStringArray = CArray<CString, LPCTSTR>;
using CPtrArray = CArray<void*, void*>;
using CDWordArray = CArray<DWORD, DWORD>;
using CUIntArray = CArray<UINT, UINT>;
using CWordArray = CArray<WORD, WORD>;
using CByteArray = CArray<BYTE, BYTE>;
using CStringList = CList<CString, LPCTSTR>;
using CPtrList = CList<void*, void*>;

// Each key has one entry in order_ and one iterator to it in index_. std::list iterators survive
// insertions and the removal of other entries, which is what lets the index hold them.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE> class CMap : public CObject {
    struct Assoc : __POSITION {
        KEY key;
        VALUE value;
    };
    struct Hash {
        std::size_t operator()(const KEY& k) const {
            // Pointer keys are hashed and compared by address, so equal texts at two addresses are
            // two keys.
            if constexpr (std::is_pointer_v<KEY>)
                return std::hash<const void*>()(k);
            else
                return std::hash<KEY>()(k);
        }
    };

public:
    CMap() = default;
    ~CMap() override = default;
    // A copied index_ would still hold iterators into the source map's list.
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    INT_PTR GetCount() const { return INT_PTR(index_.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    BOOL IsEmpty() const { return index_.empty(); }
    void InitHashTable(UINT size, BOOL = TRUE) { index_.reserve(size); }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        auto it = index_.find(KEY(key));
        // A missing key leaves the caller's value as it was.
        if (it == index_.end()) return FALSE;
        value = it->second->value;
        return TRUE;
    }
    VALUE& operator[](ARG_KEY key) {
        auto it = index_.find(KEY(key));
        if (it != index_.end()) return it->second->value;
        // A missing key is added with a value-initialized value, so even reading through [] grows
        // the map; Lookup doesn't. The entry goes into the list first because the index needs its
        // iterator.
        order_.push_back(Assoc{{}, KEY(key), VALUE()});
        index_.emplace(KEY(key), std::prev(order_.end()));
        return order_.back().value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key) {
        auto it = index_.find(KEY(key));
        if (it == index_.end()) return FALSE;
        // The list entry goes first, while `it` still holds its iterator. During a walk the entry
        // just returned may be removed, since the position has already moved past it.
        order_.erase(it->second);
        index_.erase(it);
        return TRUE;
    }
    void RemoveAll() {
        index_.clear();
        order_.clear();
    }
    // Walks in the order the keys were first set.
    POSITION GetStartPosition() const {
        return order_.empty() ? nullptr : const_cast<Assoc*>(&order_.front());
    }
    void GetNextAssoc(POSITION& p, KEY& key, VALUE& value) const {
        if (!p || p == BEFORE_START_POSITION) AfxThrowInvalidArgException();
        auto* a = static_cast<Assoc*>(p);
        key = a->key;
        value = a->value;
        // The position is only an entry address, so the key is looked up again to get the list
        // iterator that knows the successor. The entry must therefore still be in the map.
        auto it = index_.find(a->key);
        auto next = std::next(it->second);
        p = next == order_.end() ? nullptr : const_cast<Assoc*>(&*next);
    }

private:
    std::list<Assoc> order_;
    std::unordered_map<KEY, typename std::list<Assoc>::iterator, Hash> index_;
};

// Typed views of the pointer collections.
template <class BASE, class TYPE> class CTypedPtrArray : public BASE {
public:
    TYPE GetAt(INT_PTR i) const { return static_cast<TYPE>(BASE::GetAt(i)); }
    TYPE operator[](INT_PTR i) const { return GetAt(i); }
    TYPE& ElementAt(INT_PTR i) { return reinterpret_cast<TYPE&>(BASE::ElementAt(i)); }
    INT_PTR Add(TYPE v) { return BASE::Add(v); }
    void SetAt(INT_PTR i, TYPE v) { BASE::SetAt(i, v); }
};

// These methods hide the base ones rather than override them, so a call through a BASE reference
// still deals in void*.
template <class BASE, class TYPE> class CTypedPtrList : public BASE {
public:
    TYPE GetHead() const { return static_cast<TYPE>(BASE::GetHead()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE::GetTail()); }
    TYPE GetNext(POSITION& p) { return static_cast<TYPE>(BASE::GetNext(p)); }
    TYPE GetPrev(POSITION& p) { return static_cast<TYPE>(BASE::GetPrev(p)); }
    TYPE GetAt(POSITION p) const { return static_cast<TYPE>(BASE::GetAt(p)); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE::RemoveTail()); }
    POSITION AddHead(TYPE v) { return BASE::AddHead(v); }
    POSITION AddTail(TYPE v) { return BASE::AddTail(v); }
};
