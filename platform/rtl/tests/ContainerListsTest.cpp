/*
 * Covers two lists that differ in how they treat lifetime. TInterfaceList holds references that
 * keep its objects alive, while TComponentList drops components that are destroyed elsewhere and
 * frees its items when created as owning. The interface tests compare g_alive, the number of live
 * TPing objects, with what the remaining references should allow.
 */
#include "platform/rtl/ComponentList.h"
#include "platform/rtl/InterfaceList.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct IPing : IUnknown {
    ZOLV_INTERFACE(IPing, "{F1BBD9B9-AA6F-4452-9473-2F4E66172D7C}")
    virtual void Ping() = 0;
};

// Atomic because the concurrent test creates and destroys objects on four threads.
std::atomic<int> g_alive{0};

class TPing : public TInterfacedObject, public IPing {
    ZOLV_CLASS(TPing, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IPing)
public:
    TPing() { ++g_alive; }
    ~TPing() override { --g_alive; }
    void Ping() override {}
};

ComPtr<IUnknown> AsUnknown(const ComPtr<IPing>& p) {
    // The returned pointer holds a reference of its own, so the argument keeps its share.
    return ComPtr<IUnknown>(static_cast<IUnknown*>(p.Get()));
}

} // namespace

ZOLV_CLASS_IMPL(TPing)

TEST(InterfaceList, HoldsReferencesAndFindsByIdentity) {
    ASSERT_EQ(g_alive, 0);
    {
        TInterfaceList list;
        ComPtr<IPing> a(new TPing), b(new TPing);
        list.Add(AsUnknown(a));
        list.Add(AsUnknown(b));
        // The IUnknown of the same object found through another interface pointer.
        EXPECT_EQ(list.IndexOf(IdentityOf(b.Get())), 1);
        a = nullptr;
        EXPECT_EQ(g_alive, 2); // the list keeps a alive
        // Remove returns the former index, 1 here, and -1 for an entry that is not found.
        EXPECT_EQ(list.Remove(AsUnknown(b)), 1);
        b = nullptr;
        EXPECT_EQ(g_alive, 1);
        EXPECT_THROW(list.Get(1), EListError);
        EXPECT_EQ(list.Remove(nullptr), -1);
    }
    EXPECT_EQ(g_alive, 0);
}

TEST(InterfaceList, ConcurrentAddRemoveAndCounting) {
    TInterfaceList list;
    constexpr int kThreads = 4, kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ComPtr<IPing> p(new TPing);
                list.Add(AsUnknown(p));
                // Walking a snapshot lets other threads add and remove entries during the loop.
                for (const auto& item : list.Snapshot())
                    EXPECT_TRUE(item);
                // The index varies because other threads shift positions; a negative one would
                // mean the entry was lost.
                EXPECT_GE(list.Remove(AsUnknown(p)), 0);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(g_alive, 0);
}

TEST(ComponentList, DropsComponentsThatAreDestroyed) {
    TComponentList list(false);
    auto* a = new TComponent(nullptr);
    TComponent b(nullptr);
    list.Add(a);
    list.Add(&b);
    delete a;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), &b);
    list.Remove(&b); // not owning: b lives on, without a notification towards the list
    EXPECT_EQ(list.Count(), 0);

    TComponent owner(nullptr);
    {
        TComponentList owning(true);
        // The component belongs to both owner and the list. When the list frees it, it must leave
        // owner, or it would be deleted twice.
        owning.Add(new TComponent(&owner));
        EXPECT_EQ(owner.ComponentCount(), 1);
    } // frees its component, which leaves its owner
    EXPECT_EQ(owner.ComponentCount(), 0);
}
