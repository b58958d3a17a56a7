/*
 * Checks the list, array and map templates by fixed sequences with known results and, for the
 * list, by random operations mirrored on std::list. One helper flattens a list into a vector so
 * that whole contents can be compared, and another tells whether a call was refused with the
 * invalid-argument exception. Within a test the steps build on each other, so a changed step
 * alters the expected values after it.
 */
#include "platform/mfc/AfxColl.h"

#include <gtest/gtest.h>

#include <list>
#include <random>

namespace {

std::vector<int> Items(const CList<int, int>& l) {
    std::vector<int> v;
    // GetNext returns the element at p and moves p on; p becomes null after the last one.
    for (POSITION p = l.GetHeadPosition(); p;)
        v.push_back(l.GetNext(p));
    return v;
}

// True only for CInvalidArgException; another CException gives false. The exception comes by
// pointer, so its class is read before Delete releases it.
template <class F> bool Throws(F f) {
    try {
        f();
    } catch (CException* e) {
        const bool ok = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException));
        e->Delete();
        return ok;
    }
    return false;
}

} // namespace

TEST(CList, OperationsAndRemovingWhileWalking) {
    CList<int, int> l;
    l.AddTail(2);
    l.AddHead(1);
    // This position is used again after insertions around it, so it must stay valid while the list
    // changes.
    POSITION three = l.AddTail(3);
    l.InsertBefore(three, 25);
    l.InsertAfter(three, 4);
    l.InsertBefore(nullptr, 0); // a null position: the head
    l.InsertAfter(nullptr, 5);  // and the tail
    EXPECT_EQ(Items(l), (std::vector<int>{0, 1, 2, 25, 3, 4, 5}));
    EXPECT_EQ(l.GetCount(), 7);
    EXPECT_EQ(l.GetAt(l.FindIndex(3)), 25);
    EXPECT_EQ(l.FindIndex(7), nullptr);
    EXPECT_EQ(l.Find(3), three);
    // The search begins after the given position, so the only 3 is not found again.
    EXPECT_EQ(l.Find(3, three), nullptr);
    l.SetAt(three, 30);

    // Removing the element just walked past leaves the walk going.
    for (POSITION p = l.GetHeadPosition(); p;) {
        // The position is copied before GetNext moves p on, so p already refers to the next
        // element when this one is removed. From 0, 1, 2, 25, 30, 4, 5 the walk drops 1, 25 and 5.
        POSITION here = p;
        if (l.GetNext(p) % 2 == 1) l.RemoveAt(here);
    }
    EXPECT_EQ(Items(l), (std::vector<int>{0, 2, 30, 4}));
    EXPECT_EQ(l.RemoveHead(), 0);
    EXPECT_EQ(l.RemoveTail(), 4);
    EXPECT_EQ(l.GetHead(), 2);
    EXPECT_EQ(l.GetTail(), 30);
    CList<int, int> other;
    other.AddTail(7);
    other.AddTail(8);
    // The other list's elements keep their order at the head, 7 before 8, and that list stays
    // filled for the AddTail that follows.
    l.AddHead(&other);
    l.AddTail(&other);
    EXPECT_EQ(Items(l), (std::vector<int>{7, 8, 2, 30, 7, 8}));
    POSITION back = l.GetTailPosition();
    EXPECT_EQ(l.GetPrev(back), 8);
    EXPECT_EQ(l.GetAt(back), 7);
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_TRUE(Throws([&] { (void)l.GetHead(); }));
    EXPECT_TRUE(Throws([&] { (void)l.RemoveTail(); }));
}

TEST(CList, RandomOperationsAgreeWithStdList) {
    // The fixed seed makes each run repeat the same operations, so a failure can be reproduced.
    std::mt19937 random(20261228);
    for (int run = 0; run < 50; ++run) {
        CList<int, int> ours;
        std::list<int> theirs;
        for (int step = 0; step < 400; ++step) {
            const int op = int(random() % 6);
            const int value = int(random() % 1000);
            const std::size_t n = theirs.size();
            // An empty list has no valid index, and taking the remainder by 0 must be avoided.
            const std::size_t at = n ? random() % n : 0;
            switch (op) {
            case 0:
                ours.AddHead(value);
                theirs.push_front(value);
                break;
            case 1:
                ours.AddTail(value);
                theirs.push_back(value);
                break;
            case 2:
                if (n) {
                    ours.InsertBefore(ours.FindIndex(INT_PTR(at)), value);
                    theirs.insert(std::next(theirs.begin(), long(at)), value);
                }
                break;
            case 3:
                if (n) {
                    ours.InsertAfter(ours.FindIndex(INT_PTR(at)), value);
                    // std::list inserts before its iterator, so inserting after index at needs at
                    // + 1, which is end() for the last element.
                    theirs.insert(std::next(theirs.begin(), long(at) + 1), value);
                }
                break;
            case 4:
                if (n) {
                    ours.RemoveAt(ours.FindIndex(INT_PTR(at)));
                    theirs.erase(std::next(theirs.begin(), long(at)));
                }
                break;
            default:
                if (n && random() % 2) {
                    EXPECT_EQ(ours.RemoveHead(), theirs.front());
                    theirs.pop_front();
                }
            }
            // ASSERT stops the test at the first difference in size, before later steps use
            // indexes that no longer match.
            ASSERT_EQ(std::size_t(ours.GetCount()), theirs.size());
        }
        EXPECT_EQ(Items(ours), std::vector<int>(theirs.begin(), theirs.end()));
        std::vector<int> backwards;
        // Walking from the tail exercises the backward links, which the forward comparison does
        // not touch.
        for (POSITION p = ours.GetTailPosition(); p;)
            backwards.push_back(ours.GetPrev(p));
        EXPECT_EQ(backwards, std::vector<int>(theirs.rbegin(), theirs.rend()));
    }
}

TEST(CArray, GrowsInsertsRemovesAndRefusesBadIndexes) {
    CArray<int, int> a;
    a.SetSize(3, 16);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a.Add(9), 3);
    // Two fives go in at index 1, giving 0, 5, 5, 0, 0, 9. The insertion at 8 then fills indexes 6
    // and 7 with zeros and makes the size 9.
    a.InsertAt(1, 5, 2);
    a.InsertAt(8, 7); // past the end: grown first
    EXPECT_EQ(a.GetSize(), 9);
    EXPECT_EQ(std::vector<int>(a.GetData(), a.GetData() + a.GetSize()),
              (std::vector<int>{0, 5, 5, 0, 0, 9, 0, 0, 7}));
    a.RemoveAt(1, 2);
    // Seven elements are left after the removal, so setting index 10 grows the array to 11.
    a.SetAtGrow(10, 1);
    EXPECT_EQ(a.GetUpperBound(), 10);
    EXPECT_EQ(a.GetAt(10), 1);
    EXPECT_TRUE(Throws([&] { (void)a.GetAt(11); }));
    EXPECT_TRUE(Throws([&] { a.SetAt(-1, 0); }));
    // Index 10 is valid, but two elements from there run past the end.
    EXPECT_TRUE(Throws([&] { a.RemoveAt(10, 2); }));
    EXPECT_TRUE(Throws([&] { a.SetSize(-1); }));

    CStringArray names;
    names.Add(u"b");
    names.InsertAt(0, u"a");
    EXPECT_EQ(names[0], CString(u"a"));
    EXPECT_EQ(names.GetCount(), 2);
    CTypedPtrArray<CPtrArray, int*> ptrs;
    int x = 4;
    ptrs.Add(&x);
    EXPECT_EQ(*ptrs[0], 4);
}

TEST(CMap, LookupSetRemoveAndWalk) {
    CMap<CString, LPCTSTR, int, int> m;
    m.SetAt(u"one", 1);
    m[u"two"] = 2;
    m.SetAt(u"three", 3);
    // Setting an existing key replaces its value, so the walk below meets "one" once, with 11.
    m.SetAt(u"one", 11);
    int v = 0;
    EXPECT_TRUE(m.Lookup(u"one", v));
    EXPECT_EQ(v, 11);
    EXPECT_FALSE(m.Lookup(u"four", v));
    EXPECT_TRUE(m.RemoveKey(u"two"));
    EXPECT_FALSE(m.RemoveKey(u"two"));
    std::vector<std::pair<std::u16string, int>> seen;
    for (POSITION p = m.GetStartPosition(); p;) {
        CString k;
        int value = 0;
        m.GetNextAssoc(p, k, value);
        seen.emplace_back(k.Str(), value);
    }
    // Vectors compare in order, so this also fixes the order of the walk.
    EXPECT_EQ(seen, (std::vector<std::pair<std::u16string, int>>{{u"one", 11}, {u"three", 3}}));
    CMap<void*, void*, int, int> byPointer;
    byPointer[&v] = 5;
    // The key is the address of v and not its value, so v can receive the result as well.
    EXPECT_TRUE(byPointer.Lookup(&v, v));
    EXPECT_EQ(v, 5);
}
