/*
 * Exercises the pointer list and its object-owning variant. A subclass overrides the change hook
 * and appends a line per call to a vector shared at file level, so a whole run of operations can
 * be compared with one expected sequence. Object lifetime is observed from outside: a tracked
 * object increments a counter owned by the test when it is destroyed, which shows when a list
 * deletes an entry and when it leaves it alone. Plain lists serve for index errors, growth and
 * reordering.
 */
#include "platform/rtl/Lists.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

class TLoggingList : public TList {
protected:
    void Notify(void* item, TListNotification action) override {
        // The notification value is used as the index, so the strings must stay in the order of
        // the enumerators.
        static const char* names[] = {"added", "extracted", "deleted"};
        g_events.push_back(std::string(names[action]) + " " + static_cast<const char*>(item));
    }
};

class TTracked : public TObject {
public:
    explicit TTracked(int* counter) : counter_(counter) {}
    ~TTracked() override { ++*counter_; }

private:
    int* counter_;
};

} // namespace

TEST(List, NotifiesAfterEachChangeInOrder) {
    char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
    g_events.clear();
    {
        TLoggingList list;
        list.Add(a);
        list.Add(nullptr); // null entries are not announced
        list.Insert(0, b);
        list.Put(2, c); // replaces the null
        list.Put(0, d); // replaces b
        // The list is now d, a, c. Extracting a reports "extracted" instead of "deleted" and moves
        // c down to index 1, which is what Remove returns next.
        EXPECT_EQ(list.Extract(a), a);
        EXPECT_EQ(list.Remove(c), 1);
        EXPECT_EQ(list.Remove(c), -1);
        list.Add(a);
        list.Add(b);
        list.Clear(); // deletes from the last entry
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"added a", "added b", "added c", "deleted b", "added d",
                                                  "extracted a", "deleted c", "added a", "added b",
                                                  "deleted b", "deleted a", "deleted d"}));
}

TEST(List, IndexErrorsCarryTheIndex) {
    TList list;
    list.Add(nullptr);
    try {
        list.Get(3);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
    }
    EXPECT_THROW(list.Delete(-1), EListError);
    EXPECT_THROW(list.Insert(2, nullptr), EListError);
    EXPECT_THROW(list.Exchange(0, 1), EListError);
    TList empty;
    EXPECT_THROW(empty.First(), EListError);
}

TEST(List, GrowsByTheClassSystemsSteps) {
    TList list;
    std::vector<Integer> capacities;
    for (int i = 0; i < 100; ++i) {
        list.Add(nullptr);
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // Growth is by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95
    // and 95 + 23 = 118.
    EXPECT_EQ(capacities, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(List, MoveExchangePackSort) {
    int v[4] = {3, 1, 2, 0};
    TList list;
    for (int& x : v)
        list.Add(&x);
    // Moving takes the entry out and shifts the others down: 3, 1, 2, 0 becomes 1, 2, 0, 3.
    // Exchange then swaps just the two ends.
    list.Move(0, 3);
    EXPECT_EQ(list[3], &v[0]);
    list.Exchange(0, 3);
    EXPECT_EQ(list[0], &v[0]);
    list.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*static_cast<int*>(list[i]), i);
    list.Put(1, nullptr);
    list.Pack();
    EXPECT_EQ(list.Count(), 3);
}

TEST(ObjectList, OwningListFreesDeletedButNotExtractedObjects) {
    int freed = 0;
    auto* keep = new TTracked(&freed);
    {
        TObjectList list(true);
        list.Add(new TTracked(&freed));
        list.Add(keep);
        list.Add(new TTracked(&freed));
        list.SetItems(0, new TTracked(&freed)); // the replaced one goes
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(list.Extract(keep), keep);
        EXPECT_EQ(freed, 1);
        list.Delete(0);
        EXPECT_EQ(freed, 2);
    }
    EXPECT_EQ(freed, 3);
    // Extraction handed ownership back to the test, so it must delete the object itself; that
    // raises the counter from 3 to 4.
    delete keep;
    TObjectList notOwning(false);
    TTracked local(&freed);
    notOwning.Add(&local);
    // Clearing must leave the stack object alone. Its destructor runs at the end of the test,
    // after the counter has been compared.
    notOwning.Clear();
    EXPECT_EQ(freed, 4);
}
