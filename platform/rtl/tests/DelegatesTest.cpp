/*
 * Checks that a delegate binds an object to a member function, calls it with its arguments intact,
 * and compares equal when both object and method match. Handler records calls in a log supplied by
 * the test, which lets the removal test see which entries are left and in what order.
 */
#include "platform/rtl/Delegates.h"
#include "platform/rtl/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Handler {
    // Borrowed from the test, so the vector has to outlive the calls.
    std::vector<int>* log;
    int id;
    void OnEvent(TObject*) { log->push_back(id); }
    void OnOther(TObject*) { log->push_back(-id); }
    int Sum(int a, int& b) const {
        b = a + id;
        return b;
    }
};
struct Base1 {
    virtual ~Base1() = default;
    int x = 1;
};
struct Derived : Base1 {
    virtual void Hit(TObject*) { ++hits; }
    int hits = 0;
};
struct MoreDerived : Derived {
    // Adds 10 where the base adds 1, so the total shows which override ran.
    void Hit(TObject*) override { hits += 10; }
};

} // namespace

TEST(Delegate, CallsNullChecksAndCompares) {
    std::vector<int> log;
    Handler a{&log, 1}, b{&log, 2};
    TNotifyEvent none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == nullptr);
    TNotifyEvent ea(&a, &Handler::OnEvent);
    ASSERT_TRUE(ea);
    ea(nullptr);
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_EQ(ea, TNotifyEvent(&a, &Handler::OnEvent));
    EXPECT_FALSE(ea == TNotifyEvent(&b, &Handler::OnEvent)); // other object
    EXPECT_FALSE(ea == TNotifyEvent(&a, &Handler::OnOther)); // other method
    EXPECT_TRUE(ea.IsBoundTo(&a));
    // A null object yields an empty delegate even though a method is given.
    TNotifyEvent nullObject(static_cast<Handler*>(nullptr), &Handler::OnEvent);
    EXPECT_FALSE(nullObject);

    TDelegate<int(int, int&)> sum(&b, &Handler::Sum);
    int out = 0;
    // The second argument must travel by reference: Sum writes 40 + 2 into out and returns the
    // same value.
    EXPECT_EQ(sum(40, out), 42);
    EXPECT_EQ(out, 42);
}

TEST(Delegate, VirtualMethodsDispatchAndCompare) {
    MoreDerived d;
    TNotifyEvent e(static_cast<Derived*>(&d), &Derived::Hit);
    e(nullptr);
    EXPECT_EQ(d.hits, 10);
    EXPECT_EQ(e, TNotifyEvent(static_cast<Derived*>(&d), &Derived::Hit));
}

TEST(Delegate, RemovingAHandlerTakesTheFirstEqualEntry) {
    std::vector<int> log;
    Handler a{&log, 1}, b{&log, 2};
    std::vector<TNotifyEvent> handlers{TNotifyEvent(&a, &Handler::OnEvent),
                                       TNotifyEvent(&b, &Handler::OnEvent),
                                       TNotifyEvent(&a, &Handler::OnEvent)};
    // Of the entries a, b, a the first goes, leaving b, a, which log 2 and 1. The next call finds
    // no match and leaves the list alone.
    EXPECT_TRUE(rtl::RemoveFirstHandler(handlers, TNotifyEvent(&a, &Handler::OnEvent)));
    EXPECT_FALSE(rtl::RemoveFirstHandler(handlers, TNotifyEvent(&b, &Handler::OnOther)));
    for (auto& h : handlers)
        h(nullptr);
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}
