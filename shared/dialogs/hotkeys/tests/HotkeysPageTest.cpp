// The hotkeys option page's key capture and model, headless: keys typed into the in-place
// editor's edit box become codes, conflicts are refused, and edits reach the saved configuration.

#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeys.h"
#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeysClasses.h"
#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Statics.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ControlsInternal.h"
#include "platform/win/WinInput.h"

#include <gtest/gtest.h>

namespace {

using hotkeystest::Program;

class Root : public TWinControl {
public:
    Root() : TWinControl(nullptr) {
        visible_ = false;
        controlStyle_ += csAcceptsControls;
    }

protected:
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        p.Style = WS_POPUP;
    }
    bool ShowsWithoutParent() const override { return true; }
};

class HotkeysPage : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        program_ = std::make_unique<Program>(
            std::initializer_list<const char16_t*>{u"acPlayerNextTrack", u"acPlayerPrevTrack", u"acOptions"});
        manager_ = std::make_unique<TZOLVCustomHotkeysManager>(program_->List());
        for (auto* n : {u"acPlayerNextTrack", u"acPlayerPrevTrack"})
            Item(n)->SetGroupName(u"Player");
        Item(u"acOptions")->SetGroupName(u"Common");
        auto defaults = std::make_unique<TVUXIniFile>();
        defaults->LoadFromString(
            u"[HotKeys]\r\nacPlayerNextTrack=113\r\nacPlayerPrevTrack=112\r\nacOptions=16464\r\n");
        manager_->LoadHotkeysDefaults(defaults.get());
        manager_->ResetToDefaults(true);
        model_ = rtl::New<TZOLVHotkeysPageModel>();
        model_->PopulateHotkeyList();
    }
    void TearDown() override {
        page_.reset();
        root_.reset();
        model_->Detach();
        model_ = nullptr;
        manager_.reset();
        program_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Presses the keys in order and lets them go in reverse.
    void Keys(std::initializer_list<UINT> keys) {
        for (UINT k : keys)
            backend_->InjectKey(k, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            backend_->InjectKey(*it, false);
        Pump();
    }
    TZOLVHotkeyItem* Item(const UnicodeString& name) {
        return manager_->Items()->FindByAction((*program_)[name]);
    }
    Integer Row(const UnicodeString& name) {
        for (Integer i = 0; i < Integer(model_->Rows().size()); ++i)
            if (model_->Rows()[std::size_t(i)].item == Item(name)) return i;
        return -1;
    }
    // The in-place editor's edit box for a cell, focused.
    TZOLVHotkeyEdit* Editor(Integer row, Integer column) {
        root_ = std::make_unique<Root>();
        root_->SetBounds(100, 100, 300, 50);
        auto* edit = new TZOLVHotkeyEdit(root_.get());
        edit->SetBounds(0, 0, 200, 20);
        edit->SetParent(root_.get());
        edit->SetAllowWinKey(column >= 2);
        edit->SetHotkey(model_->GetHotkey(row, column));
        canSetRow_ = row;
        edit->OnCanSet = TZOLVHotkeyCanSetEvent(this, &HotkeysPage::CanSet);
        root_->Show();
        Pump();
        edit->SetFocus();
        Pump();
        EXPECT_TRUE(edit->Focused());
        return edit;
    }
    bool CanSet(TObject*, Cardinal code) { return model_->CanSetHotkey(canSetRow_, code); }

    // The page as the options dialog hosts it: a child filling its container.
    TZOLVOptionsFrameHotkeys* Page() {
        root_ = std::make_unique<Root>();
        root_->SetBounds(100, 100, 520, 440);
        root_->Show();
        Pump();
        page_.reset(rtl::New<TZOLVOptionsFrameHotkeys>(static_cast<TComponent*>(nullptr)));
        page_->SetParent(root_.get());
        page_->SetAlign(alClient);
        page_->LangChange();
        page_->InternalLoadConfig();
        page_->Show();
        Pump();
        return page_.get();
    }
    // A press and release of the left button at a client point of the control.
    void Click(TControl* control, TPoint p) {
        const TPoint s = control->ClientToScreen(p);
        backend_->InjectMouseMove(POINT{s.X, s.Y});
        backend_->InjectButton(win::MouseButton::Left, true);
        backend_->InjectButton(win::MouseButton::Left, false);
        Pump();
    }
    static TPoint Centre(const TRect& r) { return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
    // A double click in the middle of a cell.
    void DoubleClickCell(TZOLVHotkeyList* list, Integer row, Integer column) {
        const TPoint p = Centre(list->ViewInfo()->RectCell(row, column));
        clock_.Advance(2000);
        Click(list, p);
        Click(list, p);
    }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<TZOLVCustomHotkeysManager> manager_;
    ComPtr<TZOLVHotkeysPageModel> model_;
    std::unique_ptr<Root> root_;
    std::unique_ptr<TZOLVOptionsFrameHotkeys> page_;
    Integer canSetRow_ = -1;
};

TEST_F(HotkeysPage, RowsFollowTheGroupsAndShowTheirTexts) {
    ASSERT_EQ(model_->Rows().size(), 3u);
    model_->GroupText = [](const UnicodeString& name) { return name == u"Player" ? u"Playback" : u""; };
    EXPECT_EQ(model_->GroupCaption(model_->Rows()[0].group), u"Playback");
    EXPECT_EQ(model_->GroupCaption(model_->Rows()[2].group), u"Common");
    (*program_)[u"acPlayerNextTrack"]->SetHint(u"Next track");
    const Integer next = Row(u"acPlayerNextTrack");
    EXPECT_EQ(model_->GetString(next, 0), u"Next track");
    EXPECT_EQ(model_->GetString(next, 1), u"F2");
    EXPECT_EQ(model_->GetString(Row(u"acOptions"), 1), u"Ctrl+P");
    EXPECT_EQ(model_->GetString(next, 2), u"");

    // A plug-in action is listed once the manager's change notice refilled the rows.
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* plugin = new TAction(owner.get());
    plugin->SetCaption(u"Plug-in command");
    int populated = 0;
    model_->OnPopulated = [&] { ++populated; };
    manager_->CustomActionRegister(plugin)->SetGroupName(u"Common");
    EXPECT_GE(populated, 1);
    ASSERT_EQ(model_->Rows().size(), 4u);
    EXPECT_EQ(model_->GetString(3, 0), u"Plug-in command");
    manager_->CustomActionUnregister(plugin);
    EXPECT_EQ(model_->Rows().size(), 3u);
}

// The options dialog's menu row and header show the page's caption: without a language file it
// must still have one.
TEST_F(HotkeysPage, ThePageIsNamedInTheOptionsMenu) {
    EXPECT_EQ(Page()->Caption(), u"Hotkeys");
}

TEST_F(HotkeysPage, EditorCapturesKeyCombinationsAndTheEditIsSaved) {
    const Integer prev = Row(u"acPlayerPrevTrack");
    TZOLVHotkeyEdit* edit = Editor(prev, 2);
    Keys({VK_CONTROL, VK_SHIFT, 'K'});
    EXPECT_EQ(edit->Hotkey(), 0x604Bu);
    EXPECT_EQ(edit->GetText(), u"Shift+Ctrl+K");
    EXPECT_EQ(edit->GetText().find(u'k'), UnicodeString::npos); // characters are swallowed
    Keys({VK_SHIFT});                                           // a modifier alone changes nothing
    EXPECT_EQ(edit->Hotkey(), 0x604Bu);
    Keys({VK_LWIN, VK_MENU, VK_F9});
    EXPECT_EQ(edit->Hotkey(), 0x10000u | 0x8000u | 0x78u);
    // Another action's hotkey is refused silently.
    Keys({VK_CONTROL, 'P'});
    EXPECT_EQ(edit->Hotkey(), 0x10000u | 0x8000u | 0x78u);
    // A media key fills the box instead of running an action.
    Item(u"acPlayerNextTrack")->SetHotkeyGlobal1(VK_MEDIA_STOP);
    EXPECT_TRUE(manager_->GlobalHotkeysHelper()->HookMessage(false, VK_MEDIA_PLAY_PAUSE));
    EXPECT_EQ(edit->Hotkey(), Cardinal(VK_MEDIA_PLAY_PAUSE));
    EXPECT_EQ(program_->Runs(u"acPlayerNextTrack"), 0);
    Keys({VK_LWIN, VK_MENU, VK_F9});

    // Closing the editor writes the code; a global one is grabbed at once.
    model_->SetHotkey(prev, 2, edit->Hotkey());
    EXPECT_TRUE(backend_->HotkeyGrabbed(MOD_WIN | MOD_ALT, VK_F9));
    root_.reset();
    EXPECT_FALSE(manager_->GlobalHotkeysHelper()->MediaKeyHandler());
    EXPECT_EQ(manager_->GlobalHotkeysHelper()->CapturedKeys(), std::vector<UINT>{VK_MEDIA_STOP});
    TVUXIniFile ini;
    manager_->ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Global Hotkeys", u"acPlayerPrevTrack", 0), 0x10000 | 0x8000 | 0x78);
    EXPECT_FALSE(ini.ExistsKey(u"Hotkeys", u"acPlayerPrevTrack"));

    // The local column ignores the Win key; the same action's other column may hold the code.
    edit = Editor(prev, 1);
    Keys({VK_LWIN, VK_MENU, VK_F9});
    EXPECT_EQ(edit->Hotkey(), 0x8000u | 0x78u);
    Keys({VK_MEDIA_NEXT_TRACK});
    EXPECT_TRUE(model_->CanSetHotkey(prev, 0x10000 | 0x8000 | 0x78));
    EXPECT_FALSE(model_->CanSetHotkey(Row(u"acOptions"), 0x10000 | 0x8000 | 0x78));
    EXPECT_TRUE(model_->CanSetHotkey(Row(u"acOptions"), 0));
}

TEST_F(HotkeysPage, DeleteClearsARowAndRestoringDefaultsAsksFirst) {
    const Integer options = Row(u"acOptions");
    Item(u"acOptions")->SetHotkeyGlobal1(0x4000 | 'O');
    model_->SetSelected(options);
    model_->ClearSelected();
    EXPECT_EQ(model_->GetHotkey(options, 1), 0u);
    EXPECT_EQ(model_->GetHotkey(options, 2), 0u);

    using A = TZOLVHotkeysPageModel::TRestoreAnswer;
    A answer = A::Cancel;
    model_->AskRestore = [&] { return answer; };
    model_->RestoreDefaults();
    EXPECT_EQ(model_->GetHotkey(options, 1), 0u);
    answer = A::No; // the base manager restores the defaults either way
    model_->RestoreDefaults();
    EXPECT_EQ(model_->GetHotkey(options, 1), 16464u);
    EXPECT_EQ(model_->Selected(), options);

    // The suspend switch waits for the save.
    model_->LoadConfig();
    EXPECT_FALSE(model_->Suspend);
    model_->Suspend = true;
    EXPECT_FALSE(manager_->GlobalHotkeysSuspended());
    model_->SaveConfig();
    EXPECT_TRUE(manager_->GlobalHotkeysSuspended());
}

TEST_F(HotkeysPage, ThePageCapturesAKeyCombinationInItsCellEditorAndSavesIt) {
    TZOLVOptionsFrameHotkeys* page = Page();
    TZOLVHotkeyList* list = page->List();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetColumns()->GetItem(1)->Caption(), u"Local");
    const Integer row = Row(u"acPlayerPrevTrack");
    EXPECT_EQ(list->Items()->GetItem(row)->GetString(1), u"F1");
    EXPECT_EQ(list->HotkeyItem(row)->HotkeysGroup->Name, u"Player");
    ASSERT_EQ(list->GroupList()->Count(), 2); // the manager's order, not sorted
    EXPECT_EQ(list->GroupList()->GetItem(0)->Caption(), u"Player");

    // The action column has no editor.
    DoubleClickCell(list, row, 0);
    EXPECT_EQ(list->Editor(), nullptr);
    DoubleClickCell(list, row, 1);
    TZOLVHotkeyInplaceEditor* editor = list->Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->Edit()->Focused());
    EXPECT_EQ(editor->Edit()->GetText(), u"F1");
    EXPECT_FALSE(editor->Edit()->AllowWinKey());
    Keys({VK_CONTROL, VK_SHIFT, 'K'});
    EXPECT_EQ(editor->Edit()->GetText(), u"Shift+Ctrl+K");
    EXPECT_EQ(Item(u"acPlayerPrevTrack")->HotkeyLocal(), 112u); // written when the editor closes
    // A click on another row moves the focus away: the editor closes and writes its code.
    Click(list, Centre(list->ViewInfo()->RectCell(Row(u"acOptions"), 0)));
    EXPECT_EQ(list->Editor(), nullptr);
    EXPECT_EQ(Item(u"acPlayerPrevTrack")->HotkeyLocal(), 0x604Bu);
    EXPECT_EQ(list->Items()->GetItem(row)->GetString(1), u"Shift+Ctrl+K");
    TVUXIniFile ini;
    manager_->ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Hotkeys", u"acPlayerPrevTrack", 0), 0x604B);
    EXPECT_FALSE(ini.ExistsKey(u"Hotkeys", u"acPlayerNextTrack")); // unchanged: not written

    // A global cell takes the Win key; the "X" clears it and closes.
    Item(u"acPlayerNextTrack")->SetHotkeyGlobal1(0x4000 | VK_F10);
    DoubleClickCell(list, Row(u"acPlayerNextTrack"), 2);
    editor = list->Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->Edit()->AllowWinKey());
    EXPECT_EQ(editor->CloseElement()->Width(), 12);
    Click(editor->CloseElement(), TPoint(6, 6));
    EXPECT_EQ(list->Editor(), nullptr);
    EXPECT_EQ(Item(u"acPlayerNextTrack")->HotkeyGlobal1(), 0u);
}

TEST_F(HotkeysPage, DeleteOnTheListClearsTheRowAndTheSwitchWaitsForTheSave) {
    TZOLVOptionsFrameHotkeys* page = Page();
    TZOLVHotkeyList* list = page->List();
    const Integer options = Row(u"acOptions");
    Item(u"acOptions")->SetHotkeyGlobal2(0x4000 | 'O');
    Click(list, Centre(list->ViewInfo()->RectCell(options, 0)));
    ASSERT_EQ(list->ItemIndex(), options);
    Keys({VK_DELETE});
    EXPECT_EQ(Item(u"acOptions")->HotkeyLocal(), 0u);
    EXPECT_EQ(Item(u"acOptions")->HotkeyGlobal2(), 0u);
    EXPECT_EQ(list->Items()->GetItem(options)->GetString(1), u"");

    EXPECT_FALSE(page->CB64->GetChecked());
    page->CB64->SetChecked(true);
    EXPECT_FALSE(manager_->GlobalHotkeysSuspended());
    page->SaveConfig();
    EXPECT_TRUE(manager_->GlobalHotkeysSuspended());
    page->InternalLoadConfig();
    EXPECT_TRUE(page->CB64->GetChecked());
}

} // namespace
