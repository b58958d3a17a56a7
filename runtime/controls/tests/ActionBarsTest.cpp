// Action clients and bars: the item model rules, the link's following of its action, and a bar
// that makes, finds and frees the controls of its client.

#include "runtime/controls/VUX.ActionBars.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

namespace actionbarstest {

// Each test starts with a fresh manager holding one bar item and adds client items under it; tests
// that look at controls attach a bar with SetActionBar and then watch the bar follow the item
// collection. The bar is a popup window without a parent, so no form is needed. Items belong to
// the manager and controls to the attached bar, so detaching the bar or freeing the manager must
// leave the bar with no client and no controls.
class ActionBarsTestBar : public TVUXCustomActionBar {
public:
    explicit ActionBarsTestBar(TComponent* owner) : TVUXCustomActionBar(owner) { visible_ = false; }
    // The returned lambda is a factory that makes one control for the owner it is given. The item
    // is ignored, so all clients get the same kind of control.
    TVUXActionControlClass GetControlClass(TVUXActionClientItem*) override {
        return [](TComponent* owner) { return new TVUXCustomActionControl(owner); };
    }

protected:
    void CreateParams(TCreateParams& p) override {
        TVUXCustomActionBar::CreateParams(p);
        // Replaces the whole style, so it must follow the inherited call. A child style left over
        // from there would make window creation fail, as there is no parent.
        p.Style = WS_POPUP;
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
};

struct ActionBarsFixture : HeadlessRootTest<BareRoot> {
    void SetUp() override {
        HeadlessRootTest::SetUp();
        manager = std::make_unique<TVUXActionManager>(nullptr);
        // The fixture never frees barItem: it is an item of the manager's collection and must not
        // be used once the manager is reset.
        barItem = static_cast<TVUXActionBarItem*>(manager->ActionBars()->Add());
    }
    void TearDown() override {
        // The bar goes while the manager it is attached to still exists. Resetting an empty
        // pointer does nothing, so tests that made no bar or already freed the manager end here
        // too.
        bar.reset();
        manager.reset();
        HeadlessRootTest::TearDown();
    }
    // Without a parent the item goes directly under barItem. The caption is set after the item has
    // joined the collection, so an attached bar meets the item before its caption.
    TVUXActionClientItem* Add(const char16_t* caption, TVUXActionClient* parent = nullptr) {
        TVUXActionClientItem* item = (parent ? parent : barItem)->Items()->AddItem();
        item->SetCaption(caption);
        return item;
    }
    std::unique_ptr<TVUXActionManager> manager;
    TVUXActionBarItem* barItem = nullptr;
    std::unique_ptr<ActionBarsTestBar> bar;
};

TEST_F(ActionBarsFixture, SeparatorCaptionsDefaultsAndBarOfASubitem) {
    TVUXActionClientItem* open = Add(u"&Open");
    TVUXActionClientItem* line = Add(u"Line");
    // Set before the separator caption, so that the zero below shows the caption change cleared
    // it; an item that never had a shortcut would prove nothing.
    line->SetShortCut(TextToShortCut(u"Ctrl+L"));
    line->SetCaption(u"-");
    EXPECT_TRUE(line->Separator());
    EXPECT_EQ(line->ShortCut(), 0);
    EXPECT_TRUE(line->ShortCutText().empty());
    line->SetCaption(u"|");
    EXPECT_TRUE(line->Separator());
    line->SetCaption(u"Back");
    EXPECT_FALSE(line->Separator());

    TVUXActionClientItem* sub1 = Add(u"A", open);
    TVUXActionClientItem* sub2 = Add(u"B", open);
    // The default is set one level up first, then on two siblings in turn: it moves from sub1 to
    // sub2, while open keeps its own.
    open->SetDefault(true);
    sub1->SetDefault(true);
    sub2->SetDefault(true);
    EXPECT_TRUE(open->Default()) << "only siblings lose the default";
    EXPECT_FALSE(sub1->Default());
    EXPECT_TRUE(sub2->Default());

    bar.reset(new ActionBarsTestBar(nullptr));
    bar->SetName(u"MenuBar");
    barItem->SetActionBar(bar.get());
    EXPECT_EQ(barItem->DisplayName(), u"ActionBar -> MenuBar");
}

TEST_F(ActionBarsFixture, SubItemCannotGetABarWhileAnAncestorShowsOnOne) {
    bar.reset(new ActionBarsTestBar(nullptr));
    barItem->SetActionBar(bar.get());
    TVUXActionClientItem* sub = Add(u"Sub");
    // Destroyed at the end of the body, before TearDown frees the items, so the refused assignment
    // must leave sub with no reference to it.
    ActionBarsTestBar second(nullptr);
    try {
        sub->SetActionBar(&second);
        // FAIL returns from the test body instead of throwing, so the handler below sees only what
        // the assignment raised.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  u"Cannot assign a subitem to an actionbar when one of it's parent's is already "
                  u"assigned to an actionbar");
    }
    EXPECT_EQ(sub->ActionBar(), nullptr);
}

TEST_F(ActionBarsFixture, LinkFollowsTheActionOnlyWhereTheClientStillShowsItsValue) {
    TAction action(nullptr);
    action.SetActionList(manager.get());
    action.SetCaption(u"Open");
    action.SetImageIndex(3);
    action.SetHint(u"Open");
    action.SetShortCut(TextToShortCut(u"Ctrl+O"));
    action.SetDisableIfNoHandler(false);
    TVUXActionClientItem* item = Add(u"");
    item->SetAction(&action);
    EXPECT_EQ(item->Caption(), u"Open");
    EXPECT_EQ(item->ImageIndex(), 3);
    EXPECT_EQ(item->ShortCutText(), u"Ctrl+O");
    EXPECT_FALSE(item->IsCaptionStored());

    // The item still shows the action's previous caption, so it counts as following and takes the
    // new one.
    action.SetCaption(u"Open file");
    EXPECT_EQ(item->Caption(), u"Open file");
    // 7 differs from the action's 3, so the item has a value of its own and the action's change to
    // 4 passes it by.
    item->SetImageIndex(7);
    action.SetImageIndex(4);
    EXPECT_EQ(item->ImageIndex(), 7) << "an image index of its own stays";
    item->SetCaption(u"OPEN FILE");
    EXPECT_FALSE(item->IsCaptionStored()) << "a caption differing only in case is not stored";
    item->SetCaption(u"Mine");
    EXPECT_TRUE(item->IsCaptionStored());
    action.SetCaption(u"Other");
    EXPECT_EQ(item->Caption(), u"Mine");

    UnicodeString hint = action.Hint();
    // The switch is global, so its value is put back below for the tests that follow.
    const bool previous = acHintShortCuts;
    acHintShortCuts = true;
    EXPECT_TRUE(item->ActionLink()->DoShowHint(hint));
    EXPECT_EQ(hint, u"Open (Ctrl+O)");
    acHintShortCuts = false;
    // DoShowHint edits the string in place, so the second call needs a fresh copy without the
    // shortcut already added.
    hint = action.Hint();
    item->ActionLink()->DoShowHint(hint);
    EXPECT_EQ(hint, u"Open");
    acHintShortCuts = previous;

    // A separator caption never takes away an action's entry.
    item->SetCaption(u"-");
    EXPECT_FALSE(item->Separator());
    // The action lives on this stack while the item and the manager last until TearDown, so both
    // links are cut before it is destroyed.
    item->SetAction(nullptr);
    action.SetActionList(nullptr);
}

TEST_F(ActionBarsFixture, BarMakesFindsAndFreesTheControlsOfItsClient) {
    TVUXActionClientItem* a = Add(u"&Alpha");
    TVUXActionClientItem* b = Add(u"&Beta");
    TVUXActionClientItem* c = Add(u"&Gamma");
    bar.reset(new ActionBarsTestBar(nullptr));
    bar->HandleNeeded();
    barItem->SetActionBar(bar.get());
    ASSERT_EQ(bar->ActionClient(), barItem);
    EXPECT_EQ(bar->ActionManager(), manager.get());
    ASSERT_EQ(bar->GetItemCount(), 3);
    for (Integer i = 0; i < 3; ++i)
        ASSERT_NE(bar->GetControl(i), nullptr);
    // -1 and 3 lie just outside the valid indexes 0 to 2 and give null.
    EXPECT_EQ(bar->GetControl(-1), nullptr);
    EXPECT_EQ(bar->GetControl(3), nullptr);
    EXPECT_EQ(a->Control()->Caption(), u"&Alpha");

    // The second argument allows wrapping: after the last item c comes a with it, and nothing
    // without it. A null start gives the first item going forward and the last going back.
    EXPECT_EQ(bar->FindNext(c, true), a);
    EXPECT_EQ(bar->FindNext(c, false), nullptr);
    EXPECT_EQ(bar->FindPrevious(a, true), c);
    EXPECT_EQ(bar->FindNext(nullptr, true), a);
    EXPECT_EQ(bar->FindPrevious(nullptr, true), c);
    b->SetVisible(false);
    EXPECT_EQ(bar->FindNextVisibleItem(a), c);
    EXPECT_EQ(bar->FindPreviousVisibleItem(c), a);
    bar->Show();
    PumpMessages();
    // A lower-case g finds the G of "&Gamma", so the match ignores case; B would fit "&Beta",
    // hidden above.
    EXPECT_EQ(bar->FindAccelItem(u'g'), c);
    EXPECT_EQ(bar->FindAccelItem(u'B'), nullptr) << "hidden items have no accelerator";

    // A new item gets its control at once; a deleted one frees its control.
    TVUXActionClientItem* d = Add(u"Delta");
    ASSERT_NE(d->Control(), nullptr);
    EXPECT_EQ(d->Control()->Parent(), bar.get());
    // Index 0 is a, which must not be used from here on. The three left are b, c and d: hidden
    // items keep their place and their control.
    barItem->Items()->Delete(0);
    EXPECT_EQ(bar->GetItemCount(), 3);
    EXPECT_EQ(bar->ControlCount(), 3);

    // Selecting one control deselects the others of the bar.
    bar->GetControl(0)->SetSelected(true);
    bar->GetControl(1)->SetSelected(true);
    EXPECT_FALSE(bar->GetControl(0)->Selected());
    EXPECT_TRUE(bar->GetControl(1)->Selected());

    // Detaching frees the controls but not the items, so c can still be asked for its control.
    barItem->SetActionBar(nullptr);
    EXPECT_EQ(bar->ActionClient(), nullptr);
    EXPECT_EQ(bar->ControlCount(), 0);
    EXPECT_EQ(c->Control(), nullptr);
}

TEST_F(ActionBarsFixture, FreeingTheManagerClearsItsBars) {
    Add(u"One");
    bar.reset(new ActionBarsTestBar(nullptr));
    bar->HandleNeeded();
    barItem->SetActionBar(bar.get());
    ASSERT_EQ(bar->ControlCount(), 1);
    // The reverse of the order in TearDown: the manager goes while the bar is still attached, and
    // barItem goes with it, so only the bar is examined afterwards.
    manager.reset();
    EXPECT_EQ(bar->ActionClient(), nullptr);
    EXPECT_EQ(bar->ActionManager(), nullptr);
    EXPECT_EQ(bar->ControlCount(), 0);
}

} // namespace actionbarstest
