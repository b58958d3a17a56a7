/*
 * Checks component ownership, free notifications, naming, class registration and class references.
 * TWatcher writes its destruction and its Loaded call to a shared log, which the tests comparing
 * it clear first, and holds a pointer to another component that Notification resets. The small
 * TPersistent classes serve the Assign, registration and inheritance checks.
 */
#include "platform/rtl/Component.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<UnicodeString> g_componentLog;

// Keeps a reference to another component and drops it when that one goes.
class TWatcher : public TComponent {
    ZOLV_CLASS(TWatcher, TComponent)
public:
    using TComponent::TComponent;
    ~TWatcher() override { g_componentLog.push_back(u"~" + Name()); }
    void SetTarget(TComponent* c) {
        // The old target is told first, so that it no longer refers to this watcher when it dies
        // later. A null argument therefore just unregisters.
        if (target_) target_->RemoveFreeNotification(this);
        target_ = c;
        if (c) c->FreeNotification(this);
    }
    TComponent* Target() const { return target_; }
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        // Both conditions are needed: the watcher can also hear about components other than its
        // target, and about operations other than removal.
        if (op == opRemove && c == target_) target_ = nullptr;
    }
    void Loaded() override {
        // The base call ends the loading state, so it has to stay when this override is changed;
        // StatesAndLoaded checks that IsLoading turns false.
        TComponent::Loaded();
        g_componentLog.push_back(u"loaded " + Name());
    }

private:
    TComponent* target_ = nullptr;
};

class TShape : public TPersistent {
    ZOLV_CLASS(TShape, TPersistent)
public:
    Integer Width = 0;
    void Assign(TPersistent* source) override {
        // The cast also accepts descendants, so a TCircle can be assigned to a TShape. A null or
        // unrelated source falls through to the base class, which raises EConvertError.
        if (auto* s = dynamic_cast<TShape*>(source)) {
            Width = s->Width;
            return;
        }
        TPersistent::Assign(source);
    }
};
class TCircle : public TShape {
    ZOLV_CLASS(TCircle, TShape)
};
class TLine : public TPersistent {
    ZOLV_CLASS(TLine, TPersistent)
};

} // namespace

ZOLV_CLASS_IMPL(TWatcher)
ZOLV_CLASS_IMPL(TShape)
ZOLV_CLASS_IMPL(TCircle)
ZOLV_CLASS_IMPL(TLine)
ZOLV_REGISTER_CLASS(TWatcher)

TEST(Component, FreeNotificationClearsAReferenceWhenTheTargetDies) {
    TWatcher watcher(nullptr);
    auto* target = new TComponent(nullptr);
    watcher.SetTarget(target);
    // Deleting the target must reach the watcher's Notification, otherwise target_ would keep
    // pointing at freed memory.
    delete target;
    EXPECT_EQ(watcher.Target(), nullptr);

    // The other way round: a watcher that dies first leaves nothing dangling in the target.
    TComponent target2(nullptr);
    {
        // This watcher dies before target2, and its own destructor merely logs, so the link has to
        // be undone by the base class.
        TWatcher w(nullptr);
        w.SetTarget(&target2);
    }
    TWatcher w2(nullptr);
    w2.SetTarget(&target2);
    w2.SetTarget(nullptr);
}

TEST(Component, SiblingsHearOfEachOtherThroughTheirOwner) {
    TComponent owner(nullptr);
    auto* a = new TWatcher(&owner);
    auto* b = new TComponent(&owner);
    a->SetTarget(b);
    delete b;
    EXPECT_EQ(a->Target(), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Component, OwnerFreesOwnedComponentsLastFirst) {
    g_componentLog.clear();
    {
        TComponent owner(nullptr);
        auto* a = new TWatcher(&owner);
        a->SetName(u"A");
        auto* b = new TWatcher(&owner);
        b->SetName(u"B");
        auto* c = new TWatcher(b); // owned by b
        c->SetName(u"C");
        EXPECT_EQ(owner.ComponentCount(), 2);
        // The lookup ignores case and covers direct children: "b" finds B, while C belongs to b
        // and is not found from owner.
        EXPECT_EQ(owner.FindComponent(u"b"), b);
        EXPECT_EQ(owner.FindComponent(u"C"), nullptr);
        EXPECT_EQ(b->ComponentIndex(), 1);
        EXPECT_THROW(owner.Components(2), EListError);
    }
    // B goes before A because the last component is freed first. "~B" precedes "~C" since the body
    // of ~TWatcher logs before the TComponent destructor frees what b owns.
    EXPECT_EQ(g_componentLog, (std::vector<UnicodeString>{u"~B", u"~C", u"~A"}));
}

TEST(Component, ComponentDeletedEarlyLeavesItsOwner) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    // The owner must forget the component here, or it would delete it a second time at the end of
    // the test.
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, NamesAreValidatedAgainstTheOwner) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName(u"Button1");
    // Siblings' names are compared without regard to case, so this clashes with "Button1".
    EXPECT_THROW(b->SetName(u"button1"), EComponentError);
    a->SetName(u"BUTTON1"); // renaming itself in another case is fine
    // The four names fail for a leading digit, a space, a hyphen and a non-ASCII letter. An
    // underscore may come first, and an empty name is accepted below.
    for (const char16_t* bad : {u"1abc", u"a b", u"a-b", u"ä"})
        EXPECT_THROW(b->SetName(bad), EComponentError);
    b->SetName(u"_x9");
    EXPECT_EQ(b->Name(), u"_x9");
    b->SetName(u"");
    EXPECT_EQ(b->Name(), u"");
}

TEST(Component, StatesAndLoaded) {
    g_componentLog.clear();
    TWatcher w(nullptr);
    w.SetName(u"W");
    w.IncludeState(csLoading);
    EXPECT_TRUE(w.IsLoading());
    w.Loaded();
    EXPECT_FALSE(w.IsLoading());
    EXPECT_EQ(g_componentLog, (std::vector<UnicodeString>{u"loaded W"}));
    TComponent owner(nullptr);
    auto* child = new TComponent(&owner);
    // The child already exists, so the flag has to be passed down to present components.
    owner.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
}

TEST(Component, CreateByRegisteredName) {
    TComponent owner(nullptr);
    TClass cls = FindClass(u"twatcher");
    ASSERT_EQ(cls, TWatcher::ClassId());
    TComponent* c = rtl::CreateComponent(cls, &owner);
    ASSERT_NE(dynamic_cast<TWatcher*>(c), nullptr);
    EXPECT_EQ(c->Owner(), &owner);
    // GetClass answers an unknown name with null, while FindClass throws.
    EXPECT_EQ(GetClass(u"TNoSuchClass"), nullptr);
    EXPECT_THROW(FindClass(u"TNoSuchClass"), EClassNotFound);
    EXPECT_THROW(rtl::CreateComponent(TShape::ClassId(), &owner), EComponentError);
    // A different class under a taken name is refused; the same class again is fine.
    RegisterClass(TWatcher::ClassId());
    RegisterClassAlias(TShape::ClassId(), u"TShapeAlias");
    EXPECT_EQ(GetClass(u"TShapeAlias"), TShape::ClassId());
    EXPECT_THROW(RegisterClassAlias(TLine::ClassId(), u"TSHAPEALIAS"), EFilerError);
    // Removing the class also removes its alias, so the registry is left without TShape for later
    // tests in the same process.
    UnRegisterClass(TShape::ClassId());
    EXPECT_EQ(GetClass(u"TShapeAlias"), nullptr);
}

TEST(Component, ComponentIsANonCountedUnknown) {
    TComponent c(nullptr);
    ComPtr<IUnknown> u;
    ASSERT_TRUE(Supports(&c, u));
    // A result of -1 shows that no count is kept, so releasing u cannot delete the component on
    // the stack.
    EXPECT_EQ(u->AddRef(), -1);
}

TEST(Persistent, AssignCopiesKnownClassesAndRefusesOthers) {
    TShape a;
    TCircle b;
    b.Width = 5;
    a.Assign(&b);
    EXPECT_EQ(a.Width, 5);
    TLine line;
    try {
        a.Assign(&line);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The message names the source class first and the destination second; a null source
        // appears as "nil".
        EXPECT_EQ(e.Message(), u"Cannot assign a TLine to a TShape");
    }
    try {
        line.Assign(nullptr);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Cannot assign a nil to a TLine");
    }
}

TEST(ObjectModel, ClassReferences) {
    TCircle c;
    EXPECT_EQ(c.ClassName(), u"TCircle");
    EXPECT_TRUE(c.ClassNameIs(u"tcircle"));
    EXPECT_TRUE(c.InheritsFrom(ClassOf<TShape>()));
    EXPECT_TRUE(c.InheritsFrom(ClassOf<TObject>()));
    EXPECT_FALSE(c.InheritsFrom(ClassOf<TLine>()));
    EXPECT_EQ(ClassOf<TCircle>()->ClassParent(), ClassOf<TShape>());
    std::unique_ptr<TObject> made(ClassOf<TCircle>()->NewInstance());
    EXPECT_NE(dynamic_cast<TCircle*>(made.get()), nullptr);
    EXPECT_FALSE(ClassOf<TComponent>()->InheritsFrom(ClassOf<TShape>()));
}
