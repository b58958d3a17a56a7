/*
 * These tests pin down the rules of the object lists, listener lists, object links, removal
 * notificator and component helpers. Most of them build a small fixture, change it, and then read
 * counts or order back. Small helper classes record what the library does to them: one counts
 * destructions, one counts change events, and one counts pings and can run a hook in the middle of
 * a walk. Declaration order matters in several tests, because stack objects are shared with lists
 * and handlers that must not outlive them.
 */
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/SysUtils.h"

#include "testing/TestSupport.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// --- Lists -------------------------------------------------------------------------------------

class Counted : public TObject {
public:
    // The counter belongs to the caller and must outlive the object, because the destructor writes
    // through this pointer.
    explicit Counted(int* freed) : freed_(freed) {}
    ~Counted() override { ++*freed_; }

private:
    int* freed_;
};

struct ChangeCounter {
    int changes = 0;
    void Changed(TObject*) { ++changes; }
};

// Copies the entries, so the result stays a snapshot when the list is reordered afterwards.
std::vector<void*> EntriesOf(const TList& list) {
    return std::vector<void*>(list.List(), list.List() + list.Count());
}

// ChangePlace moves an entry and does not swap two: moving 0 to 2 turns 0,1,2 into 1,2,0, where a
// swap would give 2,1,0. A move onto the same index still succeeds and reports one change. An
// index of 3 or -1 returns false, keeps the order and reports nothing.
TEST(Lists, ChangePlaceMovesAndReports) {
    const struct {
        Integer from, to;
        std::vector<int> order;
        bool result;
    } cases[] = {
        {0, 2, {1, 2, 0}, true},  {2, 0, {2, 0, 1}, true},   {1, 1, {0, 1, 2}, true},
        {0, 3, {0, 1, 2}, false}, {-1, 0, {0, 1, 2}, false},
    };
    for (const auto& c : cases) {
        int freed = 0;
        Counted a(&freed), b(&freed), cc(&freed);
        TObject* objects[] = {&a, &b, &cc};
        // The objects live on the stack, so the list must not own them.
        TVUXObjectList list(false);
        for (TObject* o : objects)
            list.Add(o);
        ChangeCounter counter;
        // Attached after the adds, so that the counter sees only what ChangePlace reports.
        list.OnChanged = TNotifyEvent(&counter, &ChangeCounter::Changed);
        EXPECT_EQ(list.ChangePlace(c.from, c.to), c.result);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(list[Integer(i)], objects[c.order[i]]) << c.from << "->" << c.to;
        EXPECT_EQ(counter.changes, c.result ? 1 : 0);
    }
}

// The freed count follows ownership step by step: extracting b leaves it at 0, removing a makes it
// 1, replacing c makes it 2, and destroying the list with its last item makes it 3.
TEST(Lists, OwningListFreesDeletedNeverExtracted) {
    int freed = 0;
    TObject* extracted = nullptr;
    {
        TVUXObjectList list(true);
        ChangeCounter counter;
        list.OnChanged = TNotifyEvent(&counter, &ChangeCounter::Changed);
        auto* a = new Counted(&freed);
        auto* b = new Counted(&freed);
        auto* c = new Counted(&freed);
        list.Add(a);
        list.Add(b);
        list.Add(c);
        EXPECT_EQ(counter.changes, 3);
        EXPECT_EQ(list.Extract(b), b);
        EXPECT_EQ(freed, 0);
        extracted = b;
        // Only two entries are left, so index 7 is out of range. Extract answers that with null,
        // while GetItem and Exchange throw.
        EXPECT_EQ(list.Extract(7), nullptr);
        // b has already left the list, so extracting it a second time finds nothing.
        EXPECT_EQ(list.Extract(static_cast<TObject*>(b)), nullptr);
        // Remove returns the index the object had, which is 0 for a.
        EXPECT_EQ(list.Remove(a), 0);
        EXPECT_EQ(freed, 1);
        list.SetItem(0, new Counted(&freed)); // replaces c, which is freed
        EXPECT_EQ(freed, 2);
        list.SetItem(0, list.GetItem(0)); // the same object: nothing happens
        EXPECT_EQ(freed, 2);
        counter.changes = 0;
        list.Exchange(0, 0);
        // Exchanging an entry with itself still counts as a change.
        EXPECT_EQ(counter.changes, 1);
        EXPECT_THROW(list.Exchange(0, 1), EListError);
        EXPECT_THROW(list.GetItem(1), EListError);
        // The counter was declared after the list and so dies before it. Clearing the handler
        // keeps the list from reporting its last changes to a dead object.
        list.OnChanged = nullptr;
    }
    EXPECT_EQ(freed, 3); // the one left went with the list
    // Extracting b handed its ownership to the test, so the test must delete it.
    delete extracted;
    TVUXObjectList empty;
    EXPECT_THROW(empty.First(), EListError);
}

TEST(Lists, ExtractByIndexTakesThatEntry) {
    int freed = 0;
    Counted a(&freed), b(&freed);
    TVUXObjectList list(false);
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    // The list holds a twice. Taking index 2 must leave a, b; a search for the pointer would take
    // the first match and leave b, a.
    EXPECT_EQ(list.Extract(2), &a);
    EXPECT_EQ(EntriesOf(list), (std::vector<void*>{&a, &b}));
}

TEST(Lists, HelperReversesAndShuffles) {
    TList list;
    // Sized once and never resized, so the addresses stored in the list stay valid.
    std::vector<int> values(50);
    for (int i = 0; i < 50; ++i)
        list.Add(&values[std::size_t(i)]);
    const auto original = EntriesOf(list);
    TVUXListHelper::Invert(&list);
    EXPECT_EQ(EntriesOf(list), std::vector<void*>(original.rbegin(), original.rend()));
    TVUXListHelper::Randomize(&list);
    auto shuffled = EntriesOf(list);
    // This could fail by chance only if the shuffle of 50 entries happened to restore the original
    // order, one chance in 50 factorial. Comparing sorted copies then shows that no entry was lost
    // or doubled.
    EXPECT_NE(shuffled, original);
    std::sort(shuffled.begin(), shuffled.end());
    auto sorted = original;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shuffled, sorted);
}

TEST(Lists, ComponentListFindsByName) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName(u"Alpha");
    auto* b = new TComponent(&owner);
    b->SetName(u"beta");
    TVUXComponentList list(false);
    list.Add(a);
    list.Add(b);
    // Lookup ignores case, and an empty or unknown name gives null.
    EXPECT_EQ(list.Find(u"BETA"), b);
    EXPECT_EQ(list.Find(u"alpha"), a);
    EXPECT_EQ(list.Find(u""), nullptr);
    EXPECT_EQ(list.Find(u"gamma"), nullptr);
    delete b; // leaves the list by itself
    EXPECT_EQ(list.Find(u"beta"), nullptr);
    EXPECT_EQ(list.Count(), 1);
}

// --- Listener lists ------------------------------------------------------------------------------

struct IPing : IUnknown {
    ZOLV_INTERFACE(IPing, "{5B8F0F1E-2C7D-4A43-8E6B-9D1F3A2C4B50}")
    virtual void Ping() = 0;
};

class Listener : public TVUXInterfacedObject, public IPing {
    ZOLV_INTERFACES(TVUXInterfacedObject, IPing)
public:
    std::function<void(Listener*)> onPing;
    std::atomic<int> pings{0}; // walks on several threads call a listener at once
    void Ping() override {
        // Counted before the hook runs, so the count is right even when the hook throws.
        ++pings;
        if (onPing) onPing(this);
    }
    // The cast settles which IUnknown is meant, so that Add and Remove are handed the same pointer
    // for one listener.
    ComPtr<IUnknown> Self() { return ComPtr<IUnknown>(static_cast<IPing*>(this)); }
};

// A counted object made with plain new would keep its construction reference and leak: only the
// factories can allocate one.
template <class T>
concept PlainNewCompiles = requires {
    new T();
};
static_assert(!PlainNewCompiles<Listener>);
static_assert(requires { rtl::New<Listener>(); });

TEST(InterfacedObject, TheFactoryHandsOverWithoutTheConstructionReference) {
    Listener* raw = rtl::New<Listener>();
    // The new object has a count of zero, so the first ComPtr holds the only reference and its
    // release ends the object.
    EXPECT_EQ(raw->RefCount(), 0);
    ComPtr<IPing> held(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    TObject* made = ClassOf<TVUXInterfacedObject>()->NewInstance(); // the class registry may too
    ASSERT_NE(made, nullptr);
    // No one took a reference to this object, so it is freed directly.
    rtl::Free(made);
}

void PingAll(TVUXListenerList& list) {
    list.Enum([](const ComPtr<IUnknown>& l) { l.As<IPing>()->Ping(); });
}

class ListenerListTest : public ::testing::Test {
protected:
    // The returned pointer keeps the listener alive after it leaves the list, so its ping count
    // can still be read.
    ComPtr<Listener> Make() {
        ComPtr<Listener> l(rtl::New<Listener>());
        list.Add(l->Self());
        return l;
    }
    TVUXListenerList list;
};

TEST_F(ListenerListTest, ListenerRemovingItselfIsNotCalledAgain) {
    auto a = Make(), b = Make(), c = Make();
    b->onPing = [&](Listener* self) { list.Remove(self->Self()); };
    PingAll(list);
    EXPECT_EQ(a->pings, 1);
    EXPECT_EQ(b->pings, 1);
    EXPECT_EQ(c->pings, 1);
    EXPECT_EQ(list.Count(), 2);
    PingAll(list);
    EXPECT_EQ(b->pings, 1);
    EXPECT_EQ(c->pings, 2);
}

TEST_F(ListenerListTest, RemovalsDuringNestedWalksKeepEveryWalkIntact) {
    auto a = Make(), b = Make(), c = Make(), d = Make();
    bool nested = false;
    // a starts a nested walk in which c removes a (the outer walk's current) and itself.
    a->onPing = [&](Listener*) {
        // The inner walk calls a again. Without this flag each such call would start another walk,
        // without end.
        if (nested) return;
        nested = true;
        PingAll(list);
    };
    c->onPing = [&](Listener* self) {
        list.Remove(a->Self());
        list.Remove(self->Self());
    };
    // The calls run in this order: a from the outer walk, then a, b, c and d from the inner one,
    // then b and d as the outer walk goes on. That makes 2, 2, 1 and 2 pings.
    PingAll(list);
    // Outer walk: a, then b and d (a and c are gone). Inner walk: a, b, c, d.
    EXPECT_EQ(a->pings, 2);
    EXPECT_EQ(b->pings, 2);
    EXPECT_EQ(c->pings, 1);
    EXPECT_EQ(d->pings, 2);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(ListenerListTest, RemovingAnEarlierListenerSkipsNoOne) {
    auto a = Make(), b = Make(), c = Make();
    // Removing a shifts c from index 2 to 1. A walk that merely stepped its index would go from 1
    // to 2 and miss c.
    b->onPing = [&](Listener*) { list.Remove(a->Self()); };
    PingAll(list);
    EXPECT_EQ(c->pings, 1);
}

TEST_F(ListenerListTest, ExceptionLeavesTheWalkCleanly) {
    auto a = Make(), b = Make();
    ComPtr<IUnknown> seen;
    a->onPing = [&](Listener*) {
        seen = list.Current();
        throw std::runtime_error("listener failed");
    };
    EXPECT_THROW(PingAll(list), std::runtime_error);
    EXPECT_EQ(seen, a->Self());
    // The current listener is cleared while the exception unwinds, and b is not reached because
    // the walk ends there.
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(b->pings, 0);
    std::thread other([&] { list.Add(Make()->Self()); }); // the lock is free again
    other.join();
    // Two listeners from the start, one added by Make, and the same one added again: 4, so
    // duplicates are kept.
    EXPECT_EQ(list.Count(), 4);
}

TEST_F(ListenerListTest, ThreadsAddRemoveAndWalkTogether) {
    auto steady = Make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ComPtr<Listener> l(rtl::New<Listener>());
                list.Add(l->Self());
                PingAll(list);
                list.Remove(l->Self());
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(list.Count(), 1);
    // Four threads walk 200 times each, and steady stays listed throughout, so it must be called
    // exactly once per walk: 4 × 200 = 800.
    EXPECT_EQ(steady->pings, 800);
}

// --- Object links and the removal notificator ----------------------------------------------------

TEST(ObjectLinks, LinksOfADeadObjectReadNil) {
    TObject a, b;
    TVUXObjectLinks* links = ObjectLinks();
    ASSERT_EQ(links, ObjectLinks());
    TVUXObjectLink* toA = links->AddObjectLink(&a);
    TVUXObjectLink* toA2 = links->AddObjectLink(&a);
    TVUXObjectLink* toB = links->AddObjectLink(&b);
    // Only the links to a are cleared. The link objects themselves live on until RemoveObjectLink,
    // which takes the caller's pointer and sets it to null; the loop below therefore goes over the
    // addresses of the variables.
    links->RemoveObject(&a);
    EXPECT_EQ(toA->Object(), nullptr);
    EXPECT_EQ(toA2->Object(), nullptr);
    EXPECT_EQ(toB->Object(), &b);
    for (TVUXObjectLink** l : {&toA, &toA2, &toB}) {
        links->RemoveObjectLink(*l);
        EXPECT_EQ(*l, nullptr);
    }
}

TEST(ObjectLinks, ThreadsLinkAndKillTogether) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                TObject obj;
                TVUXObjectLink* link = ObjectLinks()->AddObjectLink(&obj);
                // Must come before obj leaves scope at the end of the round, so that the link no
                // longer refers to it.
                ObjectLinks()->RemoveObject(&obj);
                EXPECT_EQ(link->Object(), nullptr);
                ObjectLinks()->RemoveObjectLink(link);
            }
        });
    for (auto& t : threads)
        t.join();
}

class Watcher : public TVUXInterfacedObject, public IVUXRemoveNotificationListener {
    ZOLV_INTERFACES(TVUXInterfacedObject, IVUXRemoveNotificationListener)
public:
    // After the delete these pointers are only compared, never followed.
    std::vector<TComponent*> removed;
    void Removing(TComponent* component) override { removed.push_back(component); }
};

TEST(RemoveNotificator, TellsEveryListenerUntilTheLastRegistrationGoes) {
    TVUXRemoveNotificator notificator;
    ComPtr<Watcher> w1(rtl::New<Watcher>()), w2(rtl::New<Watcher>());
    auto* kept = new TComponent(nullptr);
    auto* other = new TComponent(nullptr);
    notificator.NotificationAdd(kept, w1.Get());
    // Registrations are counted: two adds and one remove leave one, so deleting kept is still
    // reported.
    notificator.NotificationAdd(kept, w1.Get());
    notificator.NotificationAdd(other, w2.Get());
    // A null component adds no entry, as the empty component list at the end confirms.
    notificator.NotificationAdd(nullptr, w2.Get());
    notificator.NotificationRemove(kept, w1.Get());
    EXPECT_EQ(notificator.ListenerCount(), 2);
    delete kept; // still watched once
    EXPECT_EQ(w1->removed, (std::vector<TComponent*>{kept}));
    EXPECT_EQ(w2->removed, (std::vector<TComponent*>{kept})); // every listener hears of every component
    notificator.NotificationRemove(kept, w1.Get());           // a dead component is not touched

    notificator.NotificationRemove(other, w2.Get());
    delete other; // no longer watched
    EXPECT_EQ(w2->removed.size(), 1u);
    EXPECT_EQ(notificator.Components().Count(), 0);
    EXPECT_EQ(RemoveNotificator(), RemoveNotificator());
}

TEST(ComponentHelpers, FieldSetMovesTheFreeNotification) {
    TComponent owner(nullptr);
    TComponent* field = nullptr;
    {
        TComponent a(nullptr), b(nullptr);
        EXPECT_TRUE(vuxComponentFieldSet(field, &owner, &a));
        // Setting the value the field already holds changes nothing and returns false.
        EXPECT_FALSE(vuxComponentFieldSet(field, &owner, &a));
        EXPECT_TRUE(vuxComponentFieldSet(field, &owner, &b));
        EXPECT_EQ(field, &b);
        EXPECT_TRUE(vuxComponentFieldSet(field, &owner, static_cast<TComponent*>(nullptr)));
        EXPECT_EQ(field, nullptr);
    }
    int calls = 0;
    struct Sender : TObject {
    } sender;
    struct Target {
        int* calls;
        void Fire(TObject*) { ++*calls; }
    } target{&calls};
    CallNotifyEvent(&sender, TNotifyEvent(&target, &Target::Fire));
    // An empty event is skipped, so the call count stays at 1.
    CallNotifyEvent(&sender, nullptr);
    EXPECT_EQ(calls, 1);
}

class TTestPage : public TComponent {
    ZOLV_CLASS(TTestPage, TComponent)
public:
    using TComponent::TComponent;
};
ZOLV_CLASS_IMPL(TTestPage)

TEST(ComponentHelpers, UniqueNamesAcrossTheWholeOwnerTree) {
    TComponent root(nullptr);
    auto* form = new TComponent(&root);
    auto* page = new TTestPage(form);
    // The stem is the class name without its leading T, and the first free number is added to it.
    EXPECT_EQ(CreateUniqueName(page, u"", u""), u"TestPage1");
    auto* taken = new TComponent(form);
    taken->SetName(u"testpage1");
    auto* deep = new TComponent(new TComponent(&root));
    deep->SetName(u"TestPage2");
    // testpage1 blocks number 1 because case is ignored, and TestPage2 blocks number 2 although it
    // sits in another branch under root, so 3 is the first free number.
    EXPECT_EQ(CreateUniqueName(page, u"", u""), u"TestPage3");
    // The given prefix is cut from TTestPage without regard to case, which leaves Page.
    EXPECT_EQ(CreateUniqueName(page, u"ttest", u""), u"Page1");
    EXPECT_EQ(CreateUniqueName(page, u"", u"My Btn!"), u"MyBtn");
    taken->SetName(u"MyBtn");
    EXPECT_EQ(CreateUniqueName(page, u"", u"My Btn!"), u"MyBtn1");
    // A name cannot begin with a digit, so the class stem goes in front.
    EXPECT_EQ(CreateUniqueName(page, u"", u"2x"), u"TestPage2x");
    TTestPage lone(nullptr);
    EXPECT_EQ(CreateUniqueName(&lone, u"", u""), u"TestPage1");
}

TEST(ComponentHelpers, LibraryObjectsAreToldFromAnyPointer) {
    TObject plain;
    TComponent component(nullptr);
    TVUXStringList list;
    std::runtime_error foreign("x");
    int value = 0;
    EXPECT_TRUE(vuxIsLibraryObject(&plain));
    EXPECT_TRUE(vuxIsLibraryObject(&component));
    EXPECT_TRUE(vuxIsLibraryObject(&list));
    // A foreign object with virtual methods must be told apart too, so having a virtual table is
    // not enough.
    EXPECT_FALSE(vuxIsLibraryObject(&foreign));
    EXPECT_FALSE(vuxIsLibraryObject(&value));
    EXPECT_FALSE(vuxIsLibraryObject(nullptr));
    // An address this close to null is normally not mapped, so the check has to answer without
    // crashing on it.
    EXPECT_FALSE(vuxIsLibraryObject(reinterpret_cast<void*>(std::uintptr_t(16))));
    EXPECT_FALSE(vuxIsLibraryObject(static_cast<IUnknown*>(&component))); // not the object's start
}

} // namespace
