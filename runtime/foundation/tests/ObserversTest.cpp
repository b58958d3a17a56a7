#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Threading.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// An observer that writes its name to a shared log and may act from inside the call.
struct TLoggingObserver {
    TLoggingObserver(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}

    std::string name;
    std::vector<std::string>* log;
    std::function<void()> act;

    void Tell() {
        log->push_back(name);
        if (act) act();
    }
};

using TLoggingObserverList = TVUXObserverList<TLoggingObserver*>;

void TellAll(const TLoggingObserverList& list, TVUXNotifyOrder order = TVUXNotifyOrder::Forward) {
    list.Notify([](TLoggingObserver* o) { o->Tell(); }, order);
}

} // namespace

TEST(ObserverList, KeepsTheOrderAddedAndWalksItEitherWay) {
    std::vector<std::string> log;
    TLoggingObserver a{"a", &log}, b{"b", &log}, c{"c", &log};
    TLoggingObserverList list;
    list.Add(&a);
    list.Add(&b);
    EXPECT_TRUE(list.AddUnique(&c));
    EXPECT_FALSE(list.AddUnique(&a));
    list.Add(&a); // Add lists a twice
    EXPECT_EQ(list.Count(), 4);
    TellAll(list);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "a"}));

    log.clear();
    EXPECT_TRUE(list.Remove(&a)); // the first one
    TellAll(list, TVUXNotifyOrder::Reverse);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "b"}));

    TLoggingObserver* read = nullptr;
    EXPECT_TRUE(list.Read(0, read));
    EXPECT_EQ(read, &b);
    EXPECT_FALSE(list.Read(3, read));
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(list.RemoveIf([&](TLoggingObserver* o) { return o == &a || o == &c; }), 2);
    EXPECT_EQ(list.Snapshot(), std::vector<TLoggingObserver*>{&b});
    EXPECT_FALSE(list.Remove(&c));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ObserverList, AVisitThatAnswersTrueStopsTheWalk) {
    TLoggingObserverList list;
    std::vector<std::string> log;
    TLoggingObserver a{"a", &log}, b{"b", &log};
    list.Add(&a);
    list.Add(&b);
    EXPECT_TRUE(list.Notify([](TLoggingObserver* o) {
        o->Tell();
        return true;
    }));
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_FALSE(list.Notify([](TLoggingObserver*) { return false; }));
}

// Inside a call the list may change: one removed is not told any more, one added is told from
// the next notification on, and a removed one added back is a new entry that waits as well.
TEST(ObserverList, ChangesFromInsideACallCountFromTheNextTurn) {
    std::vector<std::string> log;
    TLoggingObserver a{"a", &log}, b{"b", &log}, c{"c", &log}, late{"late", &log};
    TLoggingObserverList list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    a.act = [&] {
        list.Remove(&b);
        list.Add(&late);
        list.Remove(&c);
        list.Add(&c);
        list.Remove(&a); // itself
    };
    TellAll(list);
    EXPECT_EQ(log, std::vector<std::string>{"a"});

    log.clear();
    TellAll(list);
    EXPECT_EQ(log, (std::vector<std::string>{"late", "c"}));
}

// No lock is held while an observer is called: it may wait for another thread that changes the
// list and notifies it.
TEST(ObserverList, ACallMayWaitForAThreadThatUsesTheList) {
    std::vector<std::string> log;
    std::vector<std::string> workerLog;
    TLoggingObserver a{"a", &log}, b{"b", &log}, other{"other", &workerLog};
    TLoggingObserverList list;
    list.Add(&a);
    list.Add(&b);
    TVUXEvent done;
    std::thread worker;
    a.act = [&] {
        worker = std::thread([&] {
            list.Remove(&b);
            list.Add(&other);
            list.Notify([](TLoggingObserver* o) {
                if (o->name == "other") o->Tell();
            });
            done.Signal();
        });
        EXPECT_TRUE(done.WaitFor(30000)); // only a lock held during the call keeps it waiting
    };
    TellAll(list);
    worker.join();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_EQ(workerLog, std::vector<std::string>{"other"});
}

// References the list lets go of are released outside its lock: a final release may use the list
// (under the lock it would never return).
TEST(ObserverList, AReleasedReferenceMayUseTheList) {
    TVUXObserverList<std::shared_ptr<int>> list;
    Integer countSeen = -1;
    auto counted = [&] {
        return std::shared_ptr<int>(new int(0), [&](int* p) {
            countSeen = list.Count();
            delete p;
        });
    };
    std::shared_ptr<int> held = counted();
    int* const raw = held.get();
    list.Add(held);
    held.reset();                                                // the list's reference is the last one
    const std::shared_ptr<int> key(std::shared_ptr<int>(), raw); // equal, owning nothing
    EXPECT_TRUE(list.Remove(key));
    EXPECT_EQ(countSeen, 0);

    countSeen = -1;
    list.Add(counted());
    list.Add(counted());
    EXPECT_EQ(list.RemoveIf([&](const std::shared_ptr<int>& p) { return p.get() != nullptr; }), 2);
    EXPECT_EQ(countSeen, 0);

    countSeen = -1;
    list.Add(counted());
    list.Clear();
    EXPECT_EQ(countSeen, 0);
}
