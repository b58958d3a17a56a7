// Push buttons, check boxes and radio boxes, headless on the fake clock: the part's state
// machine and its fade, keys and mouse with the click rules, accelerators and the default
// button, drop-down buttons, check and radio groups, and the drawn states against the style's
// own frames.

#include "runtime/controls/VUX.Buttons.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace buttonstest {

// A host for a bare part: records repaints and refreshes.
class Host : public TVUXUnknownObject, public IVUXButtonOwner {
    ZOLV_CLASS(Host, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXButtonOwner)
public:
    // The host owns the style it hands to the part and deletes it itself, so the part must be gone
    // before the host is.
    Host() : style(rtl::New<TVUXStyleButton>(static_cast<TPersistent*>(nullptr))) {}
    ~Host() override { delete style; }
    void InvalidateRect(const TRect&) override { ++repaints; }
    void Update() override {}
    TFont* ButtonOwnerGetFont() override { return &font; }
    // With no image list, a bare part is laid out without an image; images are tested on a real
    // button further down.
    TCustomImageList* ButtonOwnerGetImages() override { return nullptr; }
    TVUXStyleButton* ButtonOwnerGetStyle() override { return style; }
    // The part calls this when a change needs a new layout. Here it is counted and nothing is
    // recalculated, so tests call Calculate themselves.
    void FullRefresh() override { ++refreshes; }

    TVUXStyleButton* style;
    TFont font;
    int repaints = 0, refreshes = 0;
};
ZOLV_CLASS_IMPL(Host)

struct Clicks {
    int count = 0;
    void On(TObject*) { ++count; }
    // Counts before it throws, so a test could still see that the handler was reached.
    void Throw(TObject*) {
        ++count;
        throw Exception(u"handler failed");
    }
};

// Drives one part directly, with Host in place of a control and no window at all. Input arrives as
// method calls, and time moves when a test advances clock_.
class ButtonPart : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        part_ = std::make_unique<TVUXButtonSubControl>(&host_);
        // Gives the part its rectangle and enables it. Later points are judged against this
        // rectangle: (50, 12) is inside, (150, 12) outside.
        part_->Calculate(TRect(0, 0, 100, 24), true);
        part_->OnClick = TNotifyEvent(&clicks_, &Clicks::On);
    }
    void TearDown() override {
        // The part goes before the message queue is emptied, and both happen while the fake clock
        // and the headless backend are still in place.
        part_.reset();
        PumpMessages();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Asks whether there is a manager before using it, as no animation may have run yet. An
    // animation that is still listed but finished does not count as fading.
    bool Fading() {
        TVUXAnimation* a = nullptr;
        return AnimationManagerExists() && AnimationManager().FindAnimation(part_.get(), a) && !a->Finished();
    }
    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    Host host_;
    Clicks clicks_;
    // Declared after host_ and clicks_, which it refers to, so it would be destroyed before them
    // in any case.
    std::unique_ptr<TVUXButtonSubControl> part_;
};

// The order of precedence: without bsfEnabled the part is disabled, whatever else is set. Next,
// Down, or bsfActive together with bsfPressed, gives pressed. Then bsfActive gives hover, even on
// a default button, and focus or Default gives active. What remains is normal.
TEST_F(ButtonPart, StateFollowsFlagsDownAndDefault) {
    struct Case {
        TVUXButtonStateFlags flags;
        bool down, isDefault;
        TVUXButtonState state;
    } cases[] = {
        {{bsfEnabled}, false, false, msbsNormal},
        {{bsfEnabled, bsfActive}, false, false, msbsHover},
        {{bsfEnabled, bsfActive, bsfPressed}, false, false, msbsPressed},
        {{bsfEnabled, bsfFocused}, false, false, msbsActive},
        {{bsfActive, bsfPressed}, false, false, msbsDisabled},
        {{bsfEnabled}, true, false, msbsPressed},
        {{}, true, false, msbsDisabled},
        {{bsfEnabled}, false, true, msbsActive},
        {{bsfEnabled, bsfActive}, false, true, msbsHover},
        {{}, false, true, msbsDisabled},
    };
    for (const Case& c : cases) {
        // The fields are written directly and the state is just computed, so no row depends on the
        // one before it and no fade is started.
        part_->Flags = c.flags;
        part_->Down = c.down;
        part_->Default = c.isDefault;
        EXPECT_EQ(part_->CalculateState(), c.state) << int(c.state);
    }
}

TEST_F(ButtonPart, LeavingHoverFadesOtherChangesSwitchAtOnce) {
    part_->MouseMove({10, 10});
    EXPECT_EQ(part_->State, msbsHover);
    EXPECT_FALSE(Fading()) << "entering hover switches at once";
    part_->MouseDown(mbLeft, {10, 10});
    EXPECT_EQ(part_->State, msbsPressed);
    EXPECT_FALSE(Fading()) << "pressing switches at once";
    part_->MouseUp(mbLeft, {10, 10});
    ASSERT_EQ(part_->State, msbsHover);

    // InvalidPoint stands for the pointer having left the part.
    part_->MouseMove(InvalidPoint);
    EXPECT_EQ(part_->State, msbsNormal);
    ASSERT_TRUE(Fading()) << "hover to normal fades";
    // Half the fading time must leave the fade running; the full time added below brings the total
    // to one and a half, past its end. The messages have to be pumped after each advance, since
    // moving the clock does not by itself step the animation.
    clock_.Advance(acEngineFadingTime / 2);
    PumpMessages();
    EXPECT_TRUE(Fading());
    clock_.Advance(acEngineFadingTime);
    PumpMessages();
    EXPECT_FALSE(Fading()) << "the fade ends after the fading time";

    // Hover to active (focused) fades too; disabling does not.
    part_->MouseMove({5, 5});
    // Focus gained under the pointer does not show yet, because hover ranks above it. It decides
    // the state once the pointer leaves, which is then active instead of normal.
    part_->SetFlag(bsfFocused, true);
    part_->MouseMove(InvalidPoint);
    EXPECT_EQ(part_->State, msbsActive);
    EXPECT_TRUE(Fading());
    // Gives this fade time to end, so that a leftover animation is not mistaken for one started by
    // disabling.
    clock_.Advance(1000);
    PumpMessages();
    part_->MouseMove({5, 5});
    part_->Calculate(part_->Bounds, false);
    EXPECT_EQ(part_->State, msbsDisabled);
    EXPECT_FALSE(Fading());
}

// A click needs a press and its matching release. Releasing outside drops it, a right press does
// not start one, and an Escape released while Space is held cancels it, so the later release of
// Space does nothing.
TEST_F(ButtonPart, ClicksFromMouseAndSpace) {
    struct Step {
        const char* what;
        std::vector<int>
            ops; // 1 mouse down in, 2 up in, 3 up out, 4 space down, 5 space up, 6 escape up, 7 right down
        int clicks;
    } steps[] = {
        {"press and release inside", {1, 2}, 1},
        {"press inside, release outside", {1, 3}, 0},
        {"right button", {7, 2}, 0},
        {"space", {4, 5}, 1},
        {"space, escape, space released", {4, 6, 5}, 0},
    };
    // The steps share one part, so a press left over from one row would spoil the next; the flag
    // is checked after each row for that reason.
    for (const Step& s : steps) {
        clicks_.count = 0;
        for (int op : s.ops) {
            Word key = op == 6 ? VK_ESCAPE : VK_SPACE;
            switch (op) {
            case 1:
                part_->MouseDown(mbLeft, {50, 12});
                break;
            case 2:
                part_->MouseUp(mbLeft, {50, 12});
                break;
            case 3:
                part_->MouseUp(mbLeft, {150, 12});
                break;
            case 4:
                part_->KeyDown(key, {});
                break;
            case 5:
            case 6:
                part_->KeyUp(key, {});
                break;
            case 7:
                part_->MouseDown(mbRight, {50, 12});
                break;
            }
        }
        EXPECT_EQ(clicks_.count, s.clicks) << s.what;
        EXPECT_FALSE(part_->GetFlag(bsfPressed)) << s.what << ": not left pressed";
    }
}

TEST_F(ButtonPart, AFailingClickHandlerStillReleasesThePart) {
    part_->OnClick = TNotifyEvent(&clicks_, &Clicks::Throw);
    part_->MouseDown(mbLeft, {5, 5});
    // The exception reaches the caller, yet the press has to be cleared all the same. Otherwise
    // the part would go on looking pushed after a handler failed.
    EXPECT_THROW(part_->MouseUp(mbLeft, {5, 5}), Exception);
    EXPECT_FALSE(part_->GetFlag(bsfPressed));
    Word space = VK_SPACE;
    part_->KeyDown(space, {});
    // The keyboard has its own way to the click, so the same rule is checked there.
    EXPECT_THROW(part_->KeyUp(space, {}), Exception);
    EXPECT_FALSE(part_->GetFlag(bsfPressed));
}

TEST_F(ButtonPart, LosingTheFocusReleasesAPressedPart) {
    part_->SetFlag(bsfFocused, true);
    Word space = VK_SPACE;
    part_->KeyDown(space, {});
    ASSERT_EQ(part_->State, msbsPressed);
    // Focus lost while Space is down ends the press. The key's release may still arrive afterwards
    // and must not count as a click.
    part_->SetFlag(bsfFocused, false);
    EXPECT_FALSE(part_->GetFlag(bsfPressed));
    EXPECT_EQ(part_->State, msbsNormal);
    part_->KeyUp(space, {});
    EXPECT_EQ(clicks_.count, 0);
}

TEST_F(ButtonPart, AcceleratorsAndEnter) {
    // The single ampersand marks P as the accelerator, in either case. The doubled one is a
    // literal ampersand and marks nothing.
    part_->SetCaption(u"&Play && pause");
    EXPECT_EQ(host_.refreshes, 1) << "a new caption recalculates";
    EXPECT_TRUE(part_->CanClickOnDialogChar(u'p'));
    EXPECT_TRUE(part_->CanClickOnDialogChar(u'P'));
    EXPECT_FALSE(part_->CanClickOnDialogChar(u'a'));
    // 13 is the character of Enter, which the part accepts once it is the default.
    EXPECT_FALSE(part_->CanClickOnDialogChar(13));
    part_->Default = true;
    EXPECT_TRUE(part_->CanClickOnDialogChar(13));
    part_->Calculate(part_->Bounds, false);
    EXPECT_FALSE(part_->DialogChar(u'p')) << "a disabled part takes no accelerator";
}

TEST_F(ButtonPart, LayoutOfArrowImageAndText) {
    // The rectangle starts at 10, not 0, so a layout that forgot to add the left edge would show
    // up.
    part_->Calculate(TRect(10, 0, 110, 24), true);
    EXPECT_TRUE(acRectIsEmpty(part_->GetArrowRect()));
    part_->HasArrow = true;
    // The arrow ends 7 pixels before the right edge, at 110 - 7 = 103, takes the full height, and
    // the text stops 2 pixels to its left.
    EXPECT_EQ(part_->GetArrowRect(), TRect(110 - 7 - acDropArrowSize.cx, 0, 103, 24));
    EXPECT_EQ(part_->GetTextRect().Right, part_->GetArrowRect().Left - 2);
    part_->Part = msbpDropRight;
    // A part that is just the drop-down arrow gives its whole rectangle to it.
    EXPECT_EQ(part_->GetArrowRect(), part_->Bounds);
}

// ---- Controls on a form ----

class Buttons : public ::testing::Test {
protected:
    // Creates the form but does not show it, so a test can add its controls first and call Show
    // when they are set up.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 400, 300);
    }
    void TearDown() override {
        form_.reset();
        PumpMessages();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    template <class T> T* Add(TRect r, const char16_t* caption = u"") {
        // The form is both owner and parent, so it frees the control with itself; a test may still
        // delete one earlier.
        auto* c = rtl::New<T>(form_.get());
        c->SetParent(form_.get());
        c->SetBoundsRect(r);
        c->SetCaption(caption);
        return c;
    }
    void Show() {
        form_->Show();
        PumpMessages();
    }
    // Calls the control's message handling directly, past the queue and the backend. The point is
    // in the control's own client coordinates, and the default (5, 5) falls near its top left
    // corner.
    static void Click(TControl* c, int x = 5, int y = 5) {
        c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        c->Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
    Clicks clicks_;
};

TEST_F(Buttons, CreatedWithItsDefaults) {
    auto* b = rtl::New<TVUXButton>(form_.get());
    EXPECT_EQ(b->Width(), 115);
    EXPECT_EQ(b->Height(), 25);
    EXPECT_TRUE(b->TabStop());
    EXPECT_TRUE(b->DoubleBuffered());
    EXPECT_TRUE(b->FocusOnClick);
    // In the VCL this style makes the base control fire a click when the mouse is released. With
    // it off, the click comes from the part alone and is not fired twice.
    EXPECT_FALSE(b->ControlStyle().Contains(csClickEvents));
    EXPECT_EQ(b->Alignment(), taCenter);
    EXPECT_EQ(b->ImageIndex(), -1);
    EXPECT_EQ(b->DropDownPart()->Part, msbpDropRight);
    auto* box = rtl::New<TVUXCheckBox>(form_.get());
    EXPECT_EQ(box->Alignment(), taLeftJustify);
    EXPECT_TRUE(box->AutoSize());
    EXPECT_TRUE(box->GetShowCheckMark());
}

TEST_F(Buttons, MouseClickFocusesAndHintWaitsWhilePressed) {
    auto* b = Add<TVUXButton>(TRect(10, 10, 110, 35), u"&Open");
    b->OnClick = TNotifyEvent(&clicks_, &Clicks::On);
    Show();
    EXPECT_EQ(b->SubControl()->Caption, u"&Open") << "the caption reaches the part";
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
    EXPECT_TRUE(b->Focused()) << "a press focuses the button";
    EXPECT_EQ(b->SubControl()->State, msbsPressed);
    THintInfo info{};
    // A result other than 0 tells the application not to show the hint; after the release the same
    // message returns 0 and the hint may appear.
    EXPECT_EQ(b->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)), 1);
    b->Perform(WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
    EXPECT_EQ(clicks_.count, 1);
    EXPECT_EQ(b->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)), 0);
    b->SetShowCaption(false);
    EXPECT_EQ(b->SubControl()->Caption, u"");
}

TEST_F(Buttons, ModalResultReachesTheForm) {
    auto* b = Add<TVUXButton>(TRect(10, 10, 110, 35), u"OK");
    b->SetModalResult(mrOk);
    Show();
    Click(b);
    // The form was shown without ShowModal, so no modal loop is there to consume the value before
    // it is read.
    EXPECT_EQ(form_->ModalResult(), mrOk);
}

TEST_F(Buttons, DropDownButtonClicksTheDefaultItemAndOpensFromKeys) {
    auto* b = Add<TVUXButton>(TRect(10, 10, 130, 35), u"Add");
    auto* menu = new TPopupMenu(form_.get());
    auto* files = NewItem(u"Files", 0, false, true, TNotifyEvent(&clicks_, &Clicks::On), 0, u"files");
    menu->Items()->Add(files);
    files->SetDefault(true);
    b->SetDropDownMenu(menu);
    // This kind splits the button in two parts, each with its own rectangle. They meet without a
    // gap: the main part ends where the arrow part begins, and the arrow part ends at the client
    // edge.
    b->SetKind(sbkDropDownButton);
    Clicks drops;
    b->OnDropDownClick = TNotifyEvent(&drops, &Clicks::On);
    Show();
    const TRect drop = b->DropDownPart()->Bounds;
    ASSERT_GT(drop.Width(), 0);
    EXPECT_EQ(drop.Right, b->ClientWidth());
    EXPECT_EQ(b->MainPart()->Bounds.Right, drop.Left);
    EXPECT_EQ(b->MainPart()->Part, msbpDropMain);

    // The button has no OnClick of its own here, so the count can come from nowhere but the menu's
    // default item.
    Click(b, 5, 5);
    EXPECT_EQ(clicks_.count, 1) << "the main part clicks the menu's default item";
    EXPECT_EQ(drops.count, 0);
    Click(b, drop.Left + 2, 5);
    EXPECT_EQ(drops.count, 1) << "the arrow part opens the menu";
    EXPECT_EQ(clicks_.count, 1);
    b->SetFocus();
    for (auto [key, shift] : {std::pair<Word, TShiftState>{VK_F4, {}}, {VK_DOWN, {ssAlt}}}) {
        Word k = key;
        // The keys act on release, so no key-down is sent. Bit 29 of the parameter is the Alt
        // state of a keyboard message, which tells Alt+Down from a plain Down.
        b->Perform(WM_KEYUP, k, shift.Contains(ssAlt) ? (1 << 29) : 0);
    }
    // One from the mouse click above and one for each of the two keys.
    EXPECT_EQ(drops.count, 3) << "F4 and Alt+Down open it";
    EXPECT_FALSE(b->DropDownPart()->GetFlag(bsfPressed));
    // The menu is freed while the button still points at it, so the button has to drop the pointer
    // itself.
    delete menu;
    EXPECT_EQ(b->DropDownMenu(), nullptr) << "a freed menu is let go";
}

TEST_F(Buttons, EnterClicksTheDefaultButtonUntilAnotherButtonHasTheFocus) {
    // A check box despite the variable's name. It takes the focus without being a push button, so
    // the default button keeps answering Enter.
    auto* edit = Add<TVUXCheckBox>(TRect(10, 60, 200, 80), u"Repeat");
    auto* ok = Add<TVUXButton>(TRect(10, 10, 100, 35), u"OK");
    auto* other = Add<TVUXButton>(TRect(110, 10, 200, 35), u"Other");
    Clicks okClicks, otherClicks;
    ok->OnClick = TNotifyEvent(&okClicks, &Clicks::On);
    other->OnClick = TNotifyEvent(&otherClicks, &Clicks::On);
    ok->SetDefault(true);
    Show();
    edit->SetFocus();
    EXPECT_TRUE(ok->MainPart()->Default);
    EXPECT_EQ(ok->SubControl()->State, msbsActive) << "a default button looks active";
    // The character goes to the form, which passes it on to its controls; the button whose part
    // has Default set takes it.
    form_->Perform(CM_DIALOGCHAR, 13, 0);
    EXPECT_EQ(okClicks.count, 1);
    // Focus on another push button moves Enter to that one: the controller notes it, and the
    // default button's part loses its mark until the focus is elsewhere again.
    other->SetFocus();
    EXPECT_EQ(DefaultButtonsController().FocusedButton(), other);
    EXPECT_FALSE(ok->MainPart()->Default);
    form_->Perform(CM_DIALOGCHAR, 13, 0);
    EXPECT_EQ(otherClicks.count, 1);
    EXPECT_EQ(okClicks.count, 1);
    edit->SetFocus();
    EXPECT_TRUE(ok->MainPart()->Default);
    ok->SetDefault(false);
    EXPECT_FALSE(ok->MainPart()->Default) << "a button no longer default stops answering Enter";
    form_->Perform(CM_DIALOGCHAR, 13, 0);
    EXPECT_EQ(okClicks.count, 1);
    ok->SetDefault(true);
    delete other;
    EXPECT_EQ(DefaultButtonsController().FocusedButton(), nullptr) << "a freed button is let go";
    // The controller is shared and does not belong to the form, so a button that stayed registered
    // after its deletion would be met by later tests.
    delete ok;
    EXPECT_EQ(DefaultButtonsController().Count(), 0);
}

TEST_F(Buttons, CheckBoxTogglesAndNotifies) {
    auto* box = Add<TVUXCheckBox>(TRect(10, 10, 200, 30), u"Shuffle");
    box->OnClick = TNotifyEvent(&clicks_, &Clicks::On);
    Show();
    Click(box);
    EXPECT_TRUE(box->GetChecked());
    EXPECT_EQ(clicks_.count, 1);
    // Sets the state from code but notifies as a click does, hence the second count.
    box->SetStateWithNotify(false);
    EXPECT_FALSE(box->GetChecked());
    EXPECT_EQ(clicks_.count, 2);
    // Automatic size replaces the height of 20 that was asked for.
    EXPECT_EQ(box->Height(), box->Part()->CalculateAutoHeight()) << "auto size sets the height";
    EXPECT_EQ(box->GetCursor({5, 5}), crHandPoint);

    // Without its mark the box behaves like a label: it leaves the Tab order, does not take the
    // focus and shows the ordinary cursor.
    box->SetShowCheckMark(false);
    EXPECT_FALSE(box->TabStop());
    EXPECT_FALSE(box->FocusOnClick);
    EXPECT_EQ(box->GetCursor({5, 5}), crDefault);
    Click(box);
    EXPECT_FALSE(box->GetChecked()) << "without a check mark a click does not toggle";
    EXPECT_EQ(clicks_.count, 3) << "but still clicks";
}

TEST_F(Buttons, RadioBoxesUnderOneParentCheckOneAtATime) {
    TVUXRadioBox* r[3];
    Clicks c[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = Add<TVUXRadioBox>(TRect(10, 10 + 25 * i, 200, 30 + 25 * i), u"Choice");
        r[i]->OnClick = TNotifyEvent(&c[i], &Clicks::On);
    }
    auto* box = Add<TVUXCheckBox>(TRect(10, 100, 200, 120), u"Other");
    // A checked check box under the same parent, there to show that the radio boxes leave it
    // alone.
    box->SetChecked(true);
    Show();
    Click(r[0]);
    EXPECT_TRUE(r[0]->GetChecked());
    Click(r[2]);
    EXPECT_FALSE(r[0]->GetChecked());
    EXPECT_TRUE(r[2]->GetChecked());
    EXPECT_EQ(c[0].count, 1) << "unchecking fires no click";
    Click(r[2]);
    EXPECT_TRUE(r[2]->GetChecked()) << "clicking a checked radio box keeps it checked";
    // The second click changes no state but still notifies.
    EXPECT_EQ(c[2].count, 2);
    // Unchecking the checked box from code has no effect, so the group does not end up with
    // nothing checked.
    r[2]->SetChecked(false);
    EXPECT_TRUE(r[2]->GetChecked());
    EXPECT_TRUE(box->GetChecked()) << "check boxes are not in the group";
}

// A radio group is one Tab stop (its checked box, or its first while none is checked); the
// arrow keys move inside it and check the box they reach, skipping a disabled one and wrapping.
TEST_F(Buttons, ARadioGroupIsOneTabStopWithArrowsInside) {
    auto* before = Add<TVUXCheckBox>(TRect(10, 5, 200, 25), u"Before");
    TVUXRadioBox* r[3];
    Clicks c[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = Add<TVUXRadioBox>(TRect(10, 30 + 25 * i, 200, 50 + 25 * i), u"Choice");
        r[i]->OnClick = TNotifyEvent(&c[i], &Clicks::On);
    }
    auto* after = Add<TVUXCheckBox>(TRect(10, 110, 200, 130), u"After");
    Show();
    // Sends the key through the backend, with Shift held around it if wanted, then empties the
    // queue in the way the application does.
    auto key = [&](UINT vk, bool shift = false) {
        if (shift) backend_->InjectKey(VK_SHIFT, true);
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
        if (shift) backend_->InjectKey(VK_SHIFT, false);
        // As the application's loop takes keys.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Tab and the arrows are handled here, before dispatch. A loop that just translated
            // and dispatched would leave the focus where it was.
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    };
    auto focused = [&]() -> TControl* {
        for (TControl* x : std::initializer_list<TControl*>{before, r[0], r[1], r[2], after})
            if (static_cast<TWinControl*>(x)->Focused()) return x;
        return nullptr;
    };
    before->SetFocus();
    PumpMessages();
    key(VK_TAB);
    EXPECT_EQ(focused(), r[0]) << "none checked: the first box is the stop";
    // One more Tab leaves the group at once, without stopping at the other two boxes.
    key(VK_TAB);
    EXPECT_EQ(focused(), after);

    r[1]->SetChecked(true);
    before->SetFocus();
    PumpMessages();
    key(VK_TAB);
    EXPECT_EQ(focused(), r[1]) << "the checked box is the group's stop";
    key(VK_TAB);
    EXPECT_EQ(focused(), after);
    key(VK_TAB, true);
    EXPECT_EQ(focused(), r[1]) << "backwards too";

    // With the last box disabled, the arrows go round between 0 and 1. Starting at 1: Down skips 2
    // and wraps to 0, Down goes to 1, Up to 0, Left wraps past 2 to 1, and Right skips 2 again to
    // 0.
    r[2]->SetEnabled(false);
    const struct {
        UINT key;
        int focused;
    } steps[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_UP, 0}, {VK_LEFT, 1}, {VK_RIGHT, 0}};
    for (const auto& s : steps) {
        key(s.key);
        EXPECT_EQ(focused(), r[s.focused]) << s.key;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r[i]->GetChecked(), i == s.focused) << s.key << " box " << i;
    }
    // The first, third and fifth arrows arrive at box 0. The check set from code earlier was on
    // box 1 and has no part in this count.
    EXPECT_EQ(c[0].count, 3) << "each arrow onto a box clicks it";
    key(VK_TAB);
    EXPECT_EQ(focused(), after);
    key(VK_TAB, true);
    EXPECT_EQ(focused(), r[0]) << "the stop followed the check";
}

TEST_F(Buttons, ImageArrowAndTextShareThePushButton) {
    auto* b = Add<TVUXButton>(TRect(0, 0, 100, 30), u"Open");
    auto* images = new TVUXImageList(form_.get());
    images->SetSize(16, 16);
    // The index alone is not enough: the part has an image once there is a list as well.
    b->SetImageIndex(0);
    EXPECT_FALSE(b->MainPart()->GetHasImage()) << "no image without a list";
    b->SetImages(images);
    TVUXButtonSubControl* main = b->MainPart();
    ASSERT_TRUE(main->GetHasImage());
    // Left is 2 for the edge of the work area plus 5, which is 7; top is (30 - 16) / 2 = 7. The
    // text then starts 2 pixels after the image, at 25.
    EXPECT_EQ(main->GetImageRect(), TRect(7, 7, 23, 23)) << "5 pixels into the work area, centred vertically";
    EXPECT_EQ(main->GetTextRect().Left, 25);
    b->SetCaption(u"");
    // With nothing beside it the image is centred across the button: (100 - 16) / 2 = 42.
    EXPECT_EQ(main->GetImageRect(), TRect(42, 7, 58, 23)) << "centred without a caption";
    b->SetKind(sbkDropDown);
    EXPECT_TRUE(main->HasArrow);
    const TRect arrow = main->GetArrowRect();
    EXPECT_EQ(arrow.Right, 93);
    // The image is centred between the work area's left edge at 2 and a point 2 pixels before the
    // arrow. With the arrow at 84, for example, that gives 2 + (84 - 2 - 2 - 16) / 2 = 34.
    EXPECT_EQ(main->GetImageRect().Left, 2 + (arrow.Left - 2 - 2 - 16) / 2) << "centred left of the arrow";
    delete images;
    EXPECT_EQ(b->Images(), nullptr) << "a freed list is let go";
    EXPECT_FALSE(main->GetHasImage());
}

TEST_F(Buttons, CheckMarkAndFocusRectangles) {
    auto* box = Add<TVUXCheckBox>(TRect(0, 0, 200, 40), u"Shuffle");
    // Automatic size has to be off before the height is set, or the box would choose its own
    // height instead of 40.
    box->SetAutoSize(false);
    box->SetBounds(0, 0, 200, 40);
    TVUXCheckBoxSubControl* part = box->Part();
    const TSize mark = part->GetTextureSize();
    ASSERT_GT(mark.cx, 0);
    // The mark sits at the left edge, centred vertically. A mark 13 pixels high, for example,
    // would run from 13 to 26.
    EXPECT_EQ(part->GetButtonRect(), TRect(0, (40 - mark.cy) / 2, mark.cx, (40 - mark.cy) / 2 + mark.cy));
    const TRect text = part->GetTextRect();
    // The text starts 5 pixels after the mark and ends one pixel above the bottom of the box.
    EXPECT_EQ(text, TRect(mark.cx + 5, 0, 200, 39));
    ASSERT_GT(part->TextSize.cx, 0);
    const TRect focus = part->GetFocusRect();
    // The focus rectangle is the measured text widened by 2 pixels on each side, hence 4 more in
    // width and in height; it does not cover the whole text area.
    EXPECT_EQ(focus.Left, text.Left - 2);
    EXPECT_EQ(focus.Width(), part->TextSize.cx + 4);
    EXPECT_EQ(focus.Height(), part->TextSize.cy + 4);
    box->SetWordWrap(true);
    EXPECT_EQ(part->GetButtonRect().Top, 1) << "a wrapped box puts its mark at the top";
    EXPECT_EQ(part->GetFocusRect().Top, 0) << "clipped to the bounds";
    box->SetCaption(u"");
    EXPECT_EQ(part->GetFocusRect(), part->GetButtonRect())
        << "without a caption the mark takes the focus rectangle";
}

// The middle of the part's rectangle shows the style's frame of its state.
TEST_F(Buttons, DrawnStatesAreTheStylesFrames) {
    // Added without a caption, so the pixel compared in the middle belongs to the button's frame
    // and not to a letter.
    auto* b = Add<TVUXButton>(TRect(0, 0, 80, 30));
    Show();
    // Two ways to the same pixel: this one asks the style for the frame of a named state, the next
    // one lets the part draw itself in whatever state it is in.
    auto center = [&](TVUXButtonState s) {
        TVUXBitmap bmp(80, 30);
        b->Style()->Draw(bmp.Canvas(), TRect(0, 0, 80, 30), s, msbpButton);
        return GetPixel(bmp.Canvas(), 40, 15);
    };
    auto drawn = [&] {
        TVUXBitmap bmp(80, 30);
        b->SubControl()->Draw(bmp.Canvas());
        return GetPixel(bmp.Canvas(), 40, 15);
    };
    // A precondition: if the frames looked alike at this pixel, the comparisons below could not
    // tell the states apart.
    EXPECT_NE(center(msbsNormal), center(msbsPressed));
    EXPECT_EQ(drawn(), center(msbsNormal));
    b->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(40, 15));
    EXPECT_EQ(drawn(), center(msbsHover));
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 15));
    EXPECT_EQ(drawn(), center(msbsPressed));
    b->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, 15));
    // The part goes from hover to disabled, a change that does not fade, so the new frame can be
    // compared at once without moving the clock.
    b->SetEnabled(false);
    EXPECT_EQ(drawn(), center(msbsDisabled));
}

// Enter and Escape typed as keys, as a user does: the focused control keeps the keys it wants,
// any other control lets them go to the focused or default button and the cancel button.
TEST_F(Buttons, TypedEnterAndEscapeReachTheDialogsButtons) {
    auto* edit = Add<TVUXEdit>(TRect(10, 60, 200, 80));
    auto* memo = Add<TVUXMemo>(TRect(10, 90, 200, 150));
    auto* box = Add<TVUXCheckBox>(TRect(10, 160, 200, 180), u"Repeat");
    auto* ok = Add<TVUXButton>(TRect(10, 10, 100, 35), u"OK");
    auto* cancel = Add<TVUXButton>(TRect(110, 10, 200, 35), u"Cancel");
    Clicks okClicks, cancelClicks;
    ok->OnClick = TNotifyEvent(&okClicks, &Clicks::On);
    cancel->OnClick = TNotifyEvent(&cancelClicks, &Clicks::On);
    ok->SetDefault(true);
    cancel->SetCancel(true);
    Show();
    // Injected keys go to the window that has the focus, so the form's window is given it first;
    // SetFocus then chooses the control inside.
    backend_->InjectFocus(form_->Handle(), true);
    auto type = [&](UINT vk) {
        // Enter and Escape come with the character a real keyboard would give them, and other keys
        // would come with none.
        backend_->InjectKey(vk, true, vk == VK_RETURN ? U'\r' : vk == VK_ESCAPE ? U'\x1b' : 0);
        backend_->InjectKey(vk, false);
        Application->ProcessMessages(); // the program's loop, which routes dialog keys
    };
    struct Case {
        TWinControl* focus;
        UINT key;
        int ok, cancel;
        const char* what;
    } cases[] = {
        {edit, VK_RETURN, 1, 0, "Enter in a single-line edit presses the default button"},
        {box, VK_RETURN, 1, 0, "Enter on a check box presses the default button"},
        {cancel, VK_RETURN, 0, 1, "Enter on a button presses that button"},
        {memo, VK_RETURN, 0, 0, "a memo keeps its returns"},
        {edit, VK_ESCAPE, 0, 1, "Escape presses the cancel button"},
        {box, VK_ESCAPE, 0, 1, "Escape presses the cancel button"},
    };
    for (const Case& c : cases) {
        // The counts start at zero for each row, so a row shows its own key's effect and nothing
        // carried over.
        okClicks.count = cancelClicks.count = 0;
        c.focus->SetFocus();
        type(c.key);
        EXPECT_EQ(okClicks.count, c.ok) << c.what;
        EXPECT_EQ(cancelClicks.count, c.cancel) << c.what;
    }
    // Enter went past the check box to the default button and did not toggle it on the way.
    EXPECT_FALSE(box->GetChecked());
    EXPECT_NE(memo->GetLines()->GetText(), u"") << "the memo took the return as a new line";
}

} // namespace buttonstest
