// The combo editors headless: the list size and the popup's height, auto-completion and its
// pause after erasing, list mode's texts, keys, wheel and the select notice, the items telling of
// removed objects, the check combo box's text both ways, and the drop-down button's toggling.

#include "shared/core/VUX.Editors.DropDown.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.MUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace comboeditorstest {

// Counts the notices the controls send. The counts only grow during a test, so a check compares
// with the running total or with a value saved just before the action. The objects in deleted
// stand in the order in which they were told of.
struct Events {
    int selects = 0, changes = 0, dropDowns = 0;
    std::vector<TObject*> deleted;
    // When set, the drop-down handler disables this control in the middle of its own opening,
    // which lets a test see how DropDown copes with a handler that changes the state under it.
    TControl* disableOnDropDown = nullptr;
    void Select(TObject*) { ++selects; }
    void Change(TObject*) { ++changes; }
    void DropDown(TObject*) {
        ++dropDowns;
        if (disableOnDropDown) disableOnDropDown->SetEnabled(false);
    }
    void Deleted(TObject*, TObject* object) { deleted.push_back(object); }
};

// Sends each character straight to the window, with no key-down or key-up and no regard to focus,
// so the caller must pass the window that does the editing, such as the inner editor. SendMessageW
// returns only after the character is handled, so completion has run before the next one.
void Type(TWinControl* c, const std::u16string& text) {
    for (char16_t ch : text)
        SendMessageW(c->Handle(), WM_CHAR, ch, 0);
}

class ComboEditors : public HeadlessRootTest<BareRoot> {
protected:
    // The base set-up comes first because root_ is used right after it.
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(50, 50, 400, 300);
        Show();
    }
    // Makes a control owned by and shown on root_, so the tests need not free it. OnChange is
    // hooked last but one, after the handle exists, so changes during creation are not counted.
    template <class T> T* Make() {
        auto* c = rtl::New<T>(static_cast<TComponent*>(root_.get()));
        c->SetParent(root_.get());
        c->SetBounds(10, 10, 160, 22);
        c->HandleNeeded();
        c->OnChange = TNotifyEvent(&events_, &Events::Change);
        PumpMessages();
        return c;
    }
    // The items are added before OnSelect is hooked, but OnChange is already on from Make, so a
    // test that looks at changes should take a count first.
    TVUXComboBox* MakeCombo(std::initializer_list<const char16_t*> items) {
        auto* c = Make<TVUXComboBox>();
        for (const char16_t* i : items)
            c->AddItem(i);
        c->OnSelect = TNotifyEvent(&events_, &Events::Select);
        c->OnDropDown = TNotifyEvent(&events_, &Events::DropDown);
        return c;
    }
    // Presses and releases at the middle of the button's bounds, then pumps the queue so that
    // anything posted by the click is done before the caller checks.
    void ClickButton(TVUXCustomDropDown* c) {
        const TRect b = c->DropDownButton()->Bounds;
        const LPARAM at = MAKELPARAM((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
        SendMessageW(c->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(c->Handle(), WM_LBUTTONUP, 0, at);
        PumpMessages();
    }
    // Shared by all the controls of one test: with two combo boxes the counts are the sum of both.
    Events events_;
};

TEST_F(ComboEditors, TheListSizeIsClampedAndThePopupIsAsHighAsItsRows) {
    auto* c = MakeCombo({u"Rock", u"Pop", u"Jazz"});
    // The size is kept within 1 to 25: 0 and -3 become 1, 40 becomes 25, and 8 passes unchanged.
    for (auto [in, out] : {std::pair{0, 1}, {40, 25}, {8, 8}, {-3, 1}}) {
        c->SetDropDownListSize(in);
        EXPECT_EQ(c->DropDownListSize(), out) << in;
    }
    c->SetDropDownListSize(8);
    ASSERT_TRUE(c->DropDown());
    EXPECT_FALSE(c->DropDown()) << "already open";
    TVUXComboBoxList* list = c->PopupList();
    ASSERT_NE(list, nullptr);
    // Three items are fewer than the limit of 8, so the height follows the items: three rows plus
    // 4. The tests that click on rows count 2 down from the top for the same reason.
    EXPECT_EQ(c->DropDownWindow()->Height(), 3 * list->RowHeight + 4);
    EXPECT_EQ(list->Rows, (std::vector<UnicodeString>{u"Rock", u"Pop", u"Jazz"}));
    // The queue is pumped before the check, so a window that is freed by a posted message counts
    // as freed too.
    c->CloseUp();
    PumpMessages();
    EXPECT_EQ(c->DropDownWindow(), nullptr) << "freed after closing";

    // Now the limit is below the three items, so the height is that of two rows.
    c->SetDropDownListSize(2);
    ASSERT_TRUE(c->DropDown());
    EXPECT_EQ(c->DropDownWindow()->Height(), 2 * c->PopupList()->RowHeight + 4);
    c->SetEnabled(false);
    PumpMessages();
    EXPECT_FALSE(c->DroppedDown()) << "disabling closes it";
    EXPECT_FALSE(c->DropDown());
    c->SetEnabled(true);
    // DropDown must look at the enabled state again after calling OnDropDown and answer false, not
    // show a popup for a disabled control.
    events_.disableOnDropDown = c;
    EXPECT_FALSE(c->DropDown()) << "OnDropDown disabled the control";
    events_.disableOnDropDown = nullptr;

    // A combo box without items still opens; its list has no rows and so no height, whatever the
    // limit passed in.
    auto* empty = MakeCombo({});
    ASSERT_TRUE(empty->DropDown());
    EXPECT_EQ(empty->PopupList()->ListHeight(8), 0);
}

TEST_F(ComboEditors, TypingCompletesTheFirstMatchingItemButNotRightAfterErasing) {
    auto* c = MakeCombo({u"Rock", u"Pop", u"rockabilly"});
    auto* e = static_cast<TVUXInnerEdit*>(c->InnerEditor());
    ASSERT_NE(e, nullptr);
    c->SetFocus();
    // Both Rock and rockabilly begin with ro, and the first in item order wins. The text takes the
    // item's own case, the caret stays after the two typed letters and the added ck is selected,
    // hence start 2 and length 2.
    Type(e, u"ro");
    EXPECT_EQ(c->Text(), u"Rock");
    EXPECT_EQ(c->ItemIndex(), 0);
    EXPECT_EQ(e->SelStart(), 2);
    EXPECT_EQ(e->SelLength(), 2);
    Type(e, u"\b"); // erases the completed part: no new completion
    EXPECT_EQ(c->Text(), u"Ro");
    EXPECT_EQ(c->ItemIndex(), -1);
    // The pause lasts only for the erasing itself: with c the text is Roc, which completes to Rock
    // again.
    Type(e, u"c");
    EXPECT_EQ(c->Text(), u"Rock");
    // With completion off, po stays as typed in lower case although Pop begins with it.
    c->SetAutoComplete(false);
    c->SetText(UnicodeString());
    Type(e, u"po");
    EXPECT_EQ(c->Text(), u"po");
}

TEST_F(ComboEditors, TextAndItemIndexFollowEachOtherAndListModeTakesOnlyItems) {
    auto* c = MakeCombo({u"Rock", u"Pop"});
    c->SetItemIndex(1);
    EXPECT_EQ(c->Text(), u"Pop");
    // With two items the highest index is 1, so 7 ends there instead of clearing the selection.
    c->SetItemIndex(7);
    EXPECT_EQ(c->ItemIndex(), 1) << "clamped to the last";
    c->SetText(u"rock"); // the items' own match ignores case
    EXPECT_EQ(c->ItemIndex(), 0);
    // Only the index is taken from the match; the text keeps the case it was set with and does not
    // become Rock.
    EXPECT_EQ(c->Text(), u"rock");
    c->SetText(u"Blues");
    EXPECT_EQ(c->ItemIndex(), -1);
    EXPECT_EQ(c->Text(), u"Blues");

    // List mode has no inner edit, so a pointer to it taken earlier must not be used after the
    // switch.
    c->SetMode(cbmList);
    PumpMessages();
    EXPECT_EQ(c->InnerEditor(), nullptr);
    // A text that is no item is not kept in list mode: both the text and the index are cleared,
    // where the edit mode above kept Blues with index -1.
    c->SetText(u"Jazz");
    EXPECT_EQ(c->Text(), u"");
    EXPECT_EQ(c->ItemIndex(), -1);
    c->SetText(u"Pop");
    EXPECT_EQ(c->Text(), u"Pop");
    EXPECT_EQ(c->ItemIndex(), 1);
    // A press anywhere opens the list in list mode.
    SendMessageW(c->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
    SendMessageW(c->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
    EXPECT_TRUE(c->DroppedDown());
    // Choosing a row in the popup selects it with notification and closes the popup.
    TVUXComboBoxList* list = c->PopupList();
    // The middle of the first row: 2 down to the top of the rows, then half a row.
    const LPARAM row0 = MAKELPARAM(10, 2 + list->RowHeight / 2);
    SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, row0);
    SendMessageW(list->Handle(), WM_LBUTTONUP, 0, row0);
    PumpMessages();
    EXPECT_EQ(c->ItemIndex(), 0);
    // The single notice comes from the click, so the SetItemIndex and SetText calls before it did
    // not count as selections.
    EXPECT_EQ(events_.selects, 1);
    EXPECT_FALSE(c->DroppedDown());
}

// A pick list (the code-page list) has type-ahead, closed and open: letters typed within a
// second spell an item's start, one letter again steps through the items it begins.
TEST_F(ComboEditors, APickListFindsItemsByTheLettersTyped) {
    auto* c = MakeCombo({u"Default", u"Arabic (Windows)", u"Central European (Windows)",
                         u"Cyrillic (Windows)", u"Cyrillic (KOI8-R)", u"Western European (Windows)"});
    c->SetMode(cbmList);
    c->SetItemIndex(0);
    c->SetFocus();
    PumpMessages();
    // Each step waits pauseMs, then types its letters with 100 ms after each. A pause of 200 makes
    // 300 ms between letters, within the second, so the repeated c goes from Central to the two
    // Cyrillic items and wraps round to Central. A pause of 1500 begins a new search: cy spells
    // the first Cyrillic item, W finds Western, and x finds nothing and leaves the item as it is.
    const struct {
        const char16_t* typed;
        std::uint64_t pauseMs;
        const char16_t* expected;
    } steps[] = {
        {u"c", 0, u"Central European (Windows)"},    {u"c", 200, u"Cyrillic (Windows)"},
        {u"c", 200, u"Cyrillic (KOI8-R)"},           {u"c", 200, u"Central European (Windows)"},
        {u"cy", 1500, u"Cyrillic (Windows)"},        {u"W", 1500, u"Western European (Windows)"},
        {u"x", 1500, u"Western European (Windows)"},
    };
    for (const auto& s : steps) {
        // The test's own clock is moved, so the outcome does not depend on how fast the test runs.
        clock_.Advance(s.pauseMs);
        for (const char16_t* ch = s.typed; *ch; ++ch) {
            SendMessageW(c->Handle(), WM_CHAR, *ch, 0);
            clock_.Advance(100);
        }
        EXPECT_EQ(c->Text(), s.expected) << rtl::Utf16ToUtf8(s.typed);
    }
    // The first six steps change the item once each, cy included although it has two letters; x
    // changes nothing and sends no notice.
    EXPECT_EQ(events_.selects, 6) << "each change is a selection";
    // Asking for characters keeps the dialog handling from taking the letters as shortcuts before
    // the control sees them.
    EXPECT_EQ(c->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS, DLGC_WANTCHARS);

    // In the open list the letters move the list's row; Enter takes it.
    ASSERT_TRUE(c->DropDown());
    TVUXComboBoxList* list = c->PopupList();
    // Lets the letters typed into the closed control run out, so that a begins a search of its own
    // and finds Arabic at index 1.
    clock_.Advance(1500);
    SendMessageW(list->Handle(), WM_CHAR, u'a', 0);
    EXPECT_EQ(list->ItemIndex, 1);
    clock_.Advance(1500);
    SendMessageW(list->Handle(), WM_CHAR, u'D', 0);
    EXPECT_EQ(list->ItemIndex, 0);
    // Closing without Enter drops the row reached in the list. The last check below needs this
    // too, as it expects Western and not Default.
    c->CloseUp();
    PumpMessages();

    // A read-only pick list keeps its value.
    c->SetReadOnly(true);
    clock_.Advance(1500);
    // Without the read-only state this c would move on to Central European.
    SendMessageW(c->Handle(), WM_CHAR, u'c', 0);
    EXPECT_EQ(c->Text(), u"Western European (Windows)");
}

TEST_F(ComboEditors, KeysAndTheWheelStepTheItemAndNotifyOnlyOnAChange) {
    auto* c = MakeCombo({u"A", u"B", u"C"});
    c->SetFocus();
    PumpMessages();
    TWinControl* target = c->InnerEditor();
    // One message with the index and the running count of selects expected after it. Down with
    // nothing selected goes to 0, then to 1 and 2, and a fourth Down stays at 2 with the count
    // still 3. A positive wheel delta steps towards the first item and a negative one towards the
    // last; the second turn up finds index 0 already and leaves the count at 5.
    struct Step {
        UINT msg;
        WPARAM w;
        Integer index;
        int selects;
    } const steps[] = {
        {WM_KEYDOWN, VK_DOWN, 0, 1},
        {WM_KEYDOWN, VK_DOWN, 1, 2},
        {WM_KEYDOWN, VK_DOWN, 2, 3},
        {WM_KEYDOWN, VK_DOWN, 2, 3}, // at the last: no change, no notice
        {WM_KEYDOWN, VK_UP, 1, 4},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0, 5},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0, 5},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 1, 6},
    };
    for (const Step& s : steps) {
        SendMessageW(target->Handle(), s.msg, s.w, MAKELPARAM(1, 1));
        if (s.msg == WM_KEYDOWN) SendMessageW(target->Handle(), WM_KEYUP, s.w, 0);
        // The pointer difference is the step's place in the table, printed when the check fails.
        EXPECT_EQ(c->ItemIndex(), s.index) << (&s - steps);
        EXPECT_EQ(events_.selects, s.selects) << (&s - steps);
    }
    // The index is 1 already after the last step, so only the force flag can bring the seventh
    // notice.
    c->SetItemIndexWithNotify(1, true);
    EXPECT_EQ(events_.selects, 7) << "forced: even for the same index";
    SendMessageW(target->Handle(), WM_KEYDOWN, VK_F4, 0);
    EXPECT_TRUE(c->DroppedDown());
}

TEST_F(ComboEditors, RemovedItemsTellTheirObjectsAndTheIndexFollowsTheText) {
    auto* c = MakeCombo({});
    c->OnDeleteItemObject = TVUXComboBoxDeleteItemObjectEvent(&events_, &Events::Deleted);
    // The items hold plain pointers to these two, which end with the test body while the combo box
    // lives on with root_. The Clear below takes the pointers out of the list before that.
    TObject a, b;
    c->AddItem(u"One", &a);
    c->AddItem(u"Two", &b);
    c->AddItem(u"Three");
    c->SetText(u"Three");
    EXPECT_EQ(c->ItemIndex(), 2);
    // Three was added without an object, so a valid selection can still have a null object; use
    // HasSelection to tell whether there is one.
    EXPECT_EQ(c->SelectedObject(), nullptr);
    c->Items()->Delete(0);
    EXPECT_EQ(events_.deleted, std::vector<TObject*>{&a});
    EXPECT_EQ(c->ItemIndex(), 1) << "the text's item moved up";
    c->SetItemIndex(0);
    EXPECT_EQ(c->SelectedObject(), &b);
    EXPECT_EQ(c->IndexOfObject(&b), 0);
    // Adds only b to the notices: a was told of when its item was deleted, and Three has no object
    // to tell of.
    c->Items()->Clear();
    EXPECT_EQ(events_.deleted, (std::vector<TObject*>{&a, &b}));
    EXPECT_FALSE(c->HasSelection());
}

TEST_F(ComboEditors, TheCheckComboShowsTheCheckedTextsInItemOrder) {
    auto* c = Make<TVUXCheckComboBox>();
    c->Add(u"A");
    // B starts unchecked and carries the tag 7, by which it is found again below.
    c->Add(u"B", false, 7);
    c->Add(u"C");
    EXPECT_EQ(c->Text(), u"");
    // The order given does not matter: C;A checks both, and the text is built anew in item order
    // with a semicolon after each text, the last one too.
    c->SetText(u"C;A");
    EXPECT_EQ(c->Text(), u"A;C;");
    EXPECT_TRUE(c->Item(0).Checked);
    EXPECT_FALSE(c->Item(1).Checked);
    // The new text replaces the old checks, so A and C lose theirs. The small a does not match A,
    // the empty part and X match nothing, and B alone is left.
    c->SetText(u"a;B;;X");
    EXPECT_EQ(c->Text(), u"B;") << "exact texts only";
    c->ChangeState(true);
    EXPECT_EQ(c->Text(), u"A;B;C;");
    EXPECT_EQ(c->FindByTag(7), 1);
    EXPECT_EQ(c->FindByText(u"c"), -1);
    // A click on a row in the popup toggles its check box and the text follows.
    const int before = events_.changes;
    ASSERT_TRUE(c->DropDown());
    TVUXComboBoxList* list = c->PopupList();
    ASSERT_TRUE(list->CheckBoxes);
    // The middle of the second row: 2 to the top of the rows, one whole row, then half a row. All
    // three items are checked before, so this click takes away B.
    const LPARAM row1 = MAKELPARAM(10, 2 + list->RowHeight + list->RowHeight / 2);
    SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, row1);
    SendMessageW(list->Handle(), WM_LBUTTONUP, 0, row1);
    EXPECT_EQ(c->Text(), u"A;C;");
    EXPECT_TRUE(c->DroppedDown()) << "checking keeps the list open";
    // Only a rise is checked, since the number of change notices for one click is not part of what
    // is tested.
    EXPECT_GT(events_.changes, before);
}

TEST_F(ComboEditors, TheButtonOpensAndAClickOnItWhileOpenClosesWithoutReopening) {
    auto* c = MakeCombo({u"A", u"B"});
    ClickButton(c);
    EXPECT_TRUE(c->DroppedDown());
    EXPECT_EQ(events_.dropDowns, 1);
    // The press closes the list and the same click must not open it again. A list that closed and
    // reopened would show as a second OnDropDown.
    ClickButton(c);
    EXPECT_FALSE(c->DroppedDown());
    EXPECT_EQ(events_.dropDowns, 1);
    // The next click opens as usual, so what held back the reopening does not outlast its own
    // click.
    ClickButton(c);
    EXPECT_TRUE(c->DroppedDown());
    EXPECT_EQ(events_.dropDowns, 2);
}

TEST_F(ComboEditors, LocalizingTranslatesTheItemsAndKeepsTheSelection) {
    auto* c = MakeCombo({u"Low", u"High", u"Off"});
    c->SetItemIndex(1);
    // The key of an item is i with its index in brackets, in the section passed to Localize. Index
    // 2 gets no key on purpose.
    LangFile()->WriteString(u"Test.Combo", u"i[0]", u"Niedrig");
    LangFile()->WriteString(u"Test.Combo", u"i[1]", u"Hoch");
    c->Localize(u"Test.Combo");
    // The language file is shared by the whole program, so the test's texts are taken out again.
    // The checks after it also show that the items hold their translations themselves.
    LangFile()->Clear();
    EXPECT_EQ(c->Items()->Get(0), u"Niedrig");
    EXPECT_EQ(c->Items()->Get(2), u"Off") << "an item without a key stays";
    // The selected text changes from High to Hoch, so the selection has to be carried over by
    // index and not found again by the old text.
    EXPECT_EQ(c->ItemIndex(), 1);
    EXPECT_EQ(c->Text(), u"Hoch");
}

TEST_F(ComboEditors, ADropDownShowsItsControlInThePopupAndTakesItBackHidden) {
    auto* d = Make<TVUXDropDown>();
    d->SetCaption(u"Choose");
    auto* panel = rtl::New<TVUXContainer>(static_cast<TComponent*>(root_.get()));
    panel->SetBounds(0, 0, 180, 90);
    // The drop-down hides the panel as soon as it is given, before any opening.
    d->SetControl(panel);
    EXPECT_FALSE(panel->Visible());
    SendMessageW(d->Handle(), WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(d->DroppedDown());
    EXPECT_EQ(panel->Parent(), d->DropDownWindow());
    EXPECT_TRUE(panel->Visible());
    // The popup takes the panel's own size, 180 by 90, with nothing added, unlike the combo list's
    // extra 4.
    EXPECT_EQ(d->DropDownWindow()->Width(), 180);
    EXPECT_EQ(d->DropDownWindow()->Height(), 90);
    d->CloseUp();
    PumpMessages();
    EXPECT_EQ(d->DropDownWindow(), nullptr);
    // The panel goes back to the drop-down before the popup window is gone, so it is not freed
    // along with it, and it gets its alignment of none back.
    EXPECT_EQ(panel->Parent(), d);
    EXPECT_FALSE(panel->Visible());
    EXPECT_EQ(panel->Align(), alNone);
    // The drop-down must drop its pointer here, or the next opening would use a freed panel. It
    // still opens with no control to show.
    delete panel;
    EXPECT_EQ(d->Control(), nullptr) << "a freed control is forgotten";
    EXPECT_TRUE(d->DropDown());
}

TEST_F(ComboEditors, AnImageComboKeepsItsIndexWithinTheItemsAndShowsTheItemText) {
    auto* c = Make<TVUXImageComboBox>();
    c->OnSelect = TNotifyEvent(&events_, &Events::Select);
    c->Add(u"Low", 0);
    c->Add(u"High", 1);
    EXPECT_EQ(c->ItemIndex(), -1);
    // Not forced, but going from -1 to 1 is a change, so the notice comes.
    c->SetItemIndexWithNotify(1, false);
    EXPECT_EQ(c->Text(), u"High");
    EXPECT_EQ(events_.selects, 1);
    const int changes = events_.changes;
    // Index 1 no longer exists with one item left, so the selection moves to 0 and the text to
    // Low, with a change notice.
    c->Delete(1); // the index follows the shorter list
    EXPECT_EQ(c->ItemIndex(), 0);
    EXPECT_EQ(c->Text(), u"Low");
    EXPECT_GT(events_.changes, changes);
    c->Clear();
    EXPECT_EQ(c->ItemIndex(), -1);
    EXPECT_EQ(c->Text(), u"");
}

// Enter typed on a dialog: a drop-down opens on it and an open list closes first; only a
// closed combo box lets it go to the default button.
TEST_F(ComboEditors, EnterReachesTheDefaultButtonOnlyFromAClosedCombo) {
    auto* combo = MakeCombo({u"Rock", u"Pop"});
    auto* drop = Make<TVUXDropDown>();
    drop->SetTop(40);
    auto* ok = rtl::New<TVUXButton>(static_cast<TComponent*>(root_.get()));
    ok->SetParent(root_.get());
    ok->SetBounds(10, 80, 100, 25);
    ok->SetDefault(true);
    ClickCounter clicks;
    ok->OnClick = TNotifyEvent(&clicks, &ClickCounter::On);
    // The key goes in at the window system's end, not by SendMessageW to a control, because the
    // choice between the focused control and the default button is made in the application's
    // message loop.
    auto enter = [&] {
        backend_->InjectKey(VK_RETURN, true, U'\r');
        backend_->InjectKey(VK_RETURN, false);
        Application->ProcessMessages(); // the program's loop, which routes dialog keys
    };
    // The injected keys go to the window with the focus, so the form gets it before a control on
    // it does.
    backend_->InjectFocus(root_->Handle(), true);
    drop->SetFocus();
    enter();
    EXPECT_TRUE(drop->DroppedDown()) << "the drop-down opened";
    EXPECT_EQ(clicks.count, 0);
    drop->CloseUp();
    combo->SetFocus();
    ASSERT_TRUE(combo->DropDown());
    enter();
    EXPECT_FALSE(combo->DroppedDown()) << "the open list closed";
    EXPECT_EQ(clicks.count, 0);
    combo->SetFocus();
    enter();
    // The count is for the whole test: the two earlier presses were used up by opening and
    // closing, and just this one reached the button.
    EXPECT_EQ(clicks.count, 1) << "a closed combo box lets Enter go";
}

} // namespace comboeditorstest
