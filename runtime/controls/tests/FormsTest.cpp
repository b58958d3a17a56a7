// The form bases, headless on injected monitor layouts: positions through an INI file (also
// when the saved monitor is gone), stay-on-top around modal loops, Escape and Ctrl+Enter,
// popup forms under their control and on the monitor, localization by component names and the
// wheel handed to the control under the pointer.

#include "runtime/controls/VUX.Forms.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Screen.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace formstest {

bool Topmost(TForm* f) {
    return TVUXStayOnTopHelper::IsStayOnTop(f->Handle());
}

// A control whose texts the language file reaches by its name.
class TLangLabel : public TGraphicControl {
    ZOLV_CLASS(TLangLabel, TGraphicControl)
public:
    using TGraphicControl::TGraphicControl;
    UnicodeString GetCaptionProp() const { return const_cast<TLangLabel*>(this)->Caption(); }
    UnicodeString GetHintProp() const { return Hint(); }
};

class EscapeForm : public TVUXForm {
public:
    using TVUXForm::TVUXForm;

protected:
    bool CanCloseByEscape() override { return true; }
};

// A 60-pixel popup: its own width stays whatever the control's is.
class ListPopup : public TVUXCustomPopupForm {
public:
    using TVUXCustomPopupForm::TVUXCustomPopupForm;
    int closed = 0, popped = 0;

protected:
    void ValidatePopupFormBounds(TRect& r) override { r.Right = r.Left + 60; }
    void DoPopup() override { ++popped; }
    void DoClosePopup() override { ++closed; }
};

// A popup whose own control (a list) takes the focus, as the drop-down lists' do.
class FocusedListPopup : public ListPopup {
public:
    using ListPopup::ListPopup;

protected:
    TVUXControlClass GetControlClass() override { return vuxControlClass<TCustomControl>(); }
};

class WheelList : public TWinControl {
public:
    explicit WheelList(TComponent* owner) : TWinControl(owner) {}
    int turns = 0;

protected:
    bool DoMouseWheel(TShiftState, Integer, TPoint) override {
        ++turns;
        return true;
    }
};

class VuxForms : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        ScreenHelper()->EnumerateMonitors();
    }
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        forms_.clear();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
        Pump();
        ScreenHelper()->EnumerateMonitors();
    }
    void Pump() { Application->ProcessMessages(); }
    // The layout reaches the monitor list as from a real desktop: a message to the message window.
    void Layout(std::vector<win::MonitorDesc> monitors) {
        headless_->SetMonitors(std::move(monitors));
        Pump();
    }
    template <class F = TVUXForm> F* Make(const char16_t* name, TRect bounds = Bounds(100, 100, 400, 300)) {
        auto* f = rtl::New<F>(static_cast<TComponent*>(nullptr));
        forms_.emplace_back(f);
        f->SetName(name);
        f->SetBoundsRect(bounds);
        return f;
    }
    void Key(UINT vk, bool ctrl = false, bool shift = false) {
        if (ctrl) headless_->InjectKey(VK_CONTROL, true);
        if (shift) headless_->InjectKey(VK_SHIFT, true);
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        if (shift) headless_->InjectKey(VK_SHIFT, false);
        if (ctrl) headless_->InjectKey(VK_CONTROL, false);
    }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

TEST_F(VuxForms, TakeTheContentColourOfTheGlobalStyle) {
    TVUXForm* f = Make(u"Coloured");
    EXPECT_EQ(f->Color(), acGlobalSourceContentColor());
    ComPtr<IVUXSkinDataListener> listener;
    EXPECT_TRUE(Supports(f, listener));
}

TEST_F(VuxForms, SaveAndLoadThePositionThroughAnIniFile) {
    TVUXIniFile ini;
    TVUXForm* a = Make(u"Player", Bounds(200, 150, 400, 300));
    a->Show();
    Pump();
    a->SavePosition(&ini);
    EXPECT_EQ(ini.ReadString(u"Player", u"WindowRect", u""), u"200,150,600,450");
    EXPECT_EQ(ini.ReadString(u"Player", u"WindowMaximized", u""), u"0");

    TVUXForm* b = Make(u"Player", Bounds(10, 10, 100, 100));
    b->LoadPosition(&ini);
    EXPECT_EQ(b->BoundsRect(), TRect(200, 150, 600, 450));
    EXPECT_EQ(b->WindowState(), wsNormal);

    // Maximized: the restored rectangle is saved, and loading maximizes over it.
    a->SetBounds(300, 200, 500, 400);
    a->SetWindowState(wsMaximized);
    Pump();
    a->SavePosition(&ini);
    EXPECT_EQ(ini.ReadString(u"Player", u"WindowRect", u""), u"300,200,800,600");
    EXPECT_EQ(ini.ReadString(u"Player", u"WindowMaximized", u""), u"1");
    TVUXForm* c = Make(u"Player", Bounds(10, 10, 100, 100));
    c->LoadPosition(&ini);
    EXPECT_EQ(c->WindowState(), wsMaximized);
    c->Show();
    Pump();
    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(c->Handle(), &wp));
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMAXIMIZED));
    EXPECT_EQ(TRect(wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                    wp.rcNormalPosition.bottom),
              TRect(300, 200, 800, 600));

    // A form that never had a window has no placement: nothing is written.
    TVUXIniFile empty;
    Make(u"Never")->SavePosition(&empty);
    EXPECT_EQ(empty.GetSectionCount(), 0);
}

TEST_F(VuxForms, LoadPositionKeepsTheFormOnAMonitor) {
    // A primary monitor and one to its right, 1280x1024.
    Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
            TestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false)});
    struct Case {
        const char16_t* stored;
        bool secondGone;
        TRect expected;
    } cases[] = {
        {u"2100,100,2500,400", false, TRect(2100, 100, 2500, 400)},  // on the second monitor
        {u"2100,100,2500,400", true, TRect(1520, 100, 1920, 400)},   // that monitor is gone
        {u"1800,900,2200,1200", true, TRect(1520, 740, 1920, 1040)}, // over the panel and the edge
        {u"-500,-300,-100,0", true, TRect(0, 0, 400, 300)},          // above and left of everything
        {u"0,0,0,0", true, TRect(10, 20, 110, 120)},                 // no area: the designed place
        {u"not a rectangle", true, TRect(10, 20, 110, 120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.stored));
        if (c.secondGone)
            Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        else
            Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
                    TestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false)});
        TVUXIniFile ini;
        ini.WriteString(u"Tool", u"WindowRect", c.stored);
        TVUXForm* f = Make(u"Tool", Bounds(10, 20, 100, 100));
        f->LoadPosition(&ini);
        EXPECT_EQ(f->BoundsRect(), c.expected);
    }
    // No key at all: the designed place stays too.
    TVUXIniFile none;
    TVUXForm* f = Make(u"Tool", Bounds(10, 20, 100, 100));
    f->LoadPosition(&none);
    EXPECT_EQ(f->BoundsRect(), TRect(10, 20, 110, 120));
}

TEST_F(VuxForms, StayOnTopPassesToOwnedFormsAndStepsAsideForModalLoops) {
    TVUXForm* main = Make(u"Main");
    main->SetStayOnTop(true);
    main->Show();
    Pump();
    EXPECT_TRUE(Topmost(main));

    TVUXForm* owned = Make(u"Owned");
    owned->SetPopupParent(main);
    owned->Show();
    Pump();
    EXPECT_TRUE(owned->ShouldBeStayOnTop());
    EXPECT_TRUE(Topmost(owned));

    TVUXForm* plain = Make(u"Plain");
    plain->Show();
    TVUXForm* fixed = Make(u"Fixed");
    fixed->SetFormStyle(fsStayOnTop);
    fixed->Show();
    Pump();
    EXPECT_FALSE(Topmost(plain));
    EXPECT_TRUE(Topmost(fixed));

    // While a modal dialog runs only the fsStayOnTop form stays topmost.
    TVUXForm* dialog = Make(u"Dialog");
    int asked = 0;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (r.form != dialog) return std::nullopt;
        ++asked;
        EXPECT_FALSE(Topmost(main));
        EXPECT_FALSE(Topmost(owned));
        EXPECT_TRUE(Topmost(fixed));
        return mrOk;
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Topmost(main));
    EXPECT_TRUE(Topmost(owned));

    // A system dialog counts as a modal loop, also when it fails.
    struct FailingDialog {
        HWND owner = nullptr;
        std::function<void()> check;
        bool Execute(HWND w) {
            owner = w;
            check();
            throw std::runtime_error("no dialog");
        }
    } failing;
    failing.check = [&] { EXPECT_FALSE(Topmost(main)); };
    EXPECT_THROW(TVUXStayOnTopHelper::ExecuteCommonDialog(&failing, main->Handle()), std::runtime_error);
    EXPECT_EQ(failing.owner, main->Handle());
    EXPECT_EQ(Application->ModalLevel(), 0);
    Pump();
    EXPECT_TRUE(Topmost(main));

    main->SetStayOnTop(false);
    Pump();
    EXPECT_FALSE(Topmost(main));
    EXPECT_FALSE(owned->ShouldBeStayOnTop());
}

TEST_F(VuxForms, EscapeAndCtrlEnter) {
    // Escape closes a non-modal form only when it says so.
    TVUXForm* stays = Make(u"Stays");
    stays->Show();
    Pump();
    Key(VK_ESCAPE);
    Pump();
    EXPECT_TRUE(stays->Visible());
    EscapeForm* closes = Make<EscapeForm>(u"Closes");
    closes->Show();
    Pump();
    Key(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(closes->Visible());

    // In a modal form Ctrl+Enter is OK (Ctrl+Shift+Enter is not) and Escape is Cancel.
    struct Case {
        bool ctrlShiftEnterFirst;
        UINT key;
        bool ctrl;
        TModalResult expected;
    } cases[] = {{false, VK_RETURN, true, mrOk},
                 {true, VK_ESCAPE, false, mrCancel},
                 {false, VK_ESCAPE, false, mrCancel}};
    for (const Case& c : cases) {
        TVUXForm* dialog = Make(u"Dialog");
        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            if (r.form != dialog) return std::nullopt;
            if (c.ctrlShiftEnterFirst) Key(VK_RETURN, true, true); // sets nothing, so the Escape ends it
            Key(c.key, c.ctrl);
            return std::nullopt;
        });
        EXPECT_EQ(dialog->ShowModal(), c.expected)
            << c.key << (c.ctrlShiftEnterFirst ? " after Ctrl+Shift+Enter" : "");
    }

    // A cancel button takes the Escape first: its own handling runs and gives the result.
    TVUXForm* dialog = Make(u"CancelDialog");
    auto* cancel = rtl::New<TVUXButton>(dialog);
    cancel->SetParent(dialog);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrAbort);
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (r.form == dialog) Key(VK_ESCAPE);
        return std::nullopt;
    });
    EXPECT_EQ(dialog->ShowModal(), mrAbort);
}

TEST_F(VuxForms, PopupUnderItsControl) {
    TVUXForm* host = Make(u"Host", Bounds(300, 200, 400, 900));
    host->SetBorderStyle(bsNone);
    auto* button = new TLangLabel(host);
    button->SetParent(host);
    button->SetBounds(50, 40, 100, 20);
    host->Show();
    Pump();
    const TPoint origin = button->ClientOrigin(); // 350, 240

    ListPopup* popup = Make<ListPopup>(u"List", Bounds(0, 0, 60, 80));
    EXPECT_EQ(popup->BorderStyle(), bsNone);
    EXPECT_EQ(popup->FormStyle(), fsStayOnTop);
    EXPECT_FALSE(popup->Visible());
    struct Case {
        TAlignment alignment;
        Integer dx;
    } cases[] = {{taLeftJustify, 0}, {taRightJustify, 40}, {taCenter, 20}};
    for (const Case& c : cases) {
        popup->PopupUnderControl(button, c.alignment);
        Pump();
        EXPECT_TRUE(popup->IsPopupVisible());
        EXPECT_EQ(popup->BoundsRect(), Bounds(origin.X + c.dx, origin.Y + 20 + 2, 60, 80))
            << int(c.alignment);
        popup->PopupClose();
    }
    EXPECT_EQ(popup->popped, 3);
    EXPECT_EQ(popup->closed, 3);

    // Near the bottom of the work area it opens above the control, 2 pixels from it.
    button->SetBounds(50, 780, 100, 20); // screen 980..1000; below would end at 1082 > 1040
    popup->PopupUnderControl(button, taLeftJustify);
    EXPECT_EQ(popup->BoundsRect(), Bounds(350, 980 - 2 - 80, 60, 80));
    popup->PopupClose();
    // Past the right edge it is kept in the work area; too tall for either side of the
    // control, it is clamped into it rather than left running off the top.
    host->SetBounds(1850, 200, 400, 900);
    button->SetBounds(50, 40, 100, 20); // screen 1900..2000, 240..260
    popup->PopupUnderControl(button, taLeftJustify);
    EXPECT_EQ(popup->BoundsRect(), Bounds(1920 - 60, 262, 60, 80));
    popup->PopupClose();
    popup->SetBounds(0, 0, 60, 900);
    button->SetBounds(50, 300, 100, 20); // screen 500..520: 900 fits neither below nor above
    popup->PopupUnderControl(button, taLeftJustify);
    EXPECT_EQ(popup->BoundsRect(), Bounds(1860, 1040 - 900, 60, 900));
    popup->PopupClose();
    popup->SetBounds(0, 0, 60, 80);

    // A rectangle past the monitor's right and bottom edges is moved back onto it.
    popup->Popup(Bounds(1900, 1050, 60, 80));
    EXPECT_EQ(popup->BoundsRect(), Bounds(1860, 1000, 60, 80));
    popup->PopupClose();
    EXPECT_FALSE(popup->Visible());
}

TEST_F(VuxForms, PopupClosesWhenTheApplicationLosesTheActivationOrOnEscape) {
    TVUXForm* host = Make(u"Host");
    host->Show();
    Pump();
    ListPopup* popup = Make<ListPopup>(u"List", Bounds(0, 0, 60, 80));
    popup->Popup(Bounds(500, 500, 60, 80));
    Pump();
    ASSERT_TRUE(popup->IsPopupVisible());
    // Another program's window takes the activation.
    SendMessageW(popup->Handle(), WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(popup->IsPopupVisible());
    EXPECT_FALSE(popup->Visible());
    EXPECT_EQ(popup->closed, 1);
    SendMessageW(popup->Handle(), WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(popup->closed, 1) << "closes once";

    // Losing the activation closes it.
    popup->Popup(Bounds(500, 500, 60, 80));
    SendMessageW(popup->Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
    Pump();
    EXPECT_FALSE(popup->IsPopupVisible());

    popup->Popup(Bounds(500, 500, 60, 80));
    TWMKey escape{};
    escape.Msg = WM_KEYDOWN;
    escape.CharCode = VK_ESCAPE;
    EXPECT_TRUE(popup->IsShortCut(escape));
    EXPECT_FALSE(popup->IsPopupVisible());
    EXPECT_EQ(popup->closed, 3);

    // The key typed while it is open, also where the list in it has the focus; the form below
    // does not see it.
    popup->Popup(Bounds(500, 500, 60, 80));
    Pump();
    ASSERT_TRUE(popup->IsPopupVisible());
    Key(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(popup->IsPopupVisible()) << "Escape typed closes it";
    FocusedListPopup* list = Make<FocusedListPopup>(u"Focused", Bounds(0, 0, 60, 80));
    list->Popup(Bounds(500, 500, 60, 80));
    Pump();
    auto* inner = dynamic_cast<TWinControl*>(list->Control());
    ASSERT_NE(inner, nullptr);
    inner->SetFocus();
    Pump();
    ASSERT_EQ(GetFocus(), inner->Handle());
    Key(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(list->IsPopupVisible());
    EXPECT_TRUE(host->Visible());
}

// A menu's own loop dispatches the release to the window procedure, which frees the form there.
TEST_F(VuxForms, APopupReleasedWhileOpenIsFreedInsideItsWindowProcedure) {
    ListPopup* popup = Make<ListPopup>(u"List", Bounds(0, 0, 60, 80));
    popup->Popup(Bounds(500, 500, 60, 80));
    Pump();
    ASSERT_TRUE(popup->IsPopupVisible());
    const HWND window = popup->Handle();
    forms_.back().release();
    SendMessageW(window, CM_RELEASE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(VuxForms, LocalizableFormsTakeTheirTextsByComponentName) {
    struct LangReset {
        ~LangReset() { LangFile()->Clear(); }
    } reset;
    LangFile()->LoadFromString(
        u"[Prefs]\r\nCaption=Einstellungen\r\nApply=\u00DCbernehmen\r\nApply.h=Speichert "
        u"alles\r\n");
    auto* f = rtl::New<TVUXLocalizableForm>(static_cast<TComponent*>(nullptr));
    forms_.emplace_back(f);
    f->SetName(u"Prefs");
    f->SetCaption(u"Preferences");
    auto* apply = new TLangLabel(f);
    apply->SetName(u"Apply");
    apply->SetCaption(u"Apply");
    auto* other = new TLangLabel(f);
    other->SetName(u"Other");
    other->SetCaption(u"Other");
    f->AfterConstruction(); // made by hand so that the names exist before the texts are applied
    EXPECT_EQ(f->Caption(), u"Einstellungen");
    EXPECT_EQ(apply->Caption(), u"\u00DCbernehmen");
    EXPECT_EQ(apply->Hint(), u"Speichert alles");
    EXPECT_EQ(other->Caption(), u"Other");

    LangFile()->LoadFromString(u"[Prefs]\r\nApply=Apply now\r\n");
    SendMessageW(f->Handle(), WM_LANGCHANGED, 0, 0);
    EXPECT_EQ(f->Caption(), u"Einstellungen") << "no key: the caption stays";
    EXPECT_EQ(apply->Caption(), u"Apply now");
    ComPtr<IVUXLocalizableComponentRoot> root;
    ASSERT_TRUE(Supports(f, root));
    EXPECT_EQ(root->GetLangSection(), u"Prefs");
}

TEST_F(VuxForms, TerminateOpenFormsClosesAllButTheMainFormAndTheCloseCommandCanBeDisabled) {
    TVUXForm* main = Make(u"Main");
    TVUXForm* a = Make(u"A");
    TVUXForm* b = Make(u"B");
    TCustomForm* previousMain = Application->MainForm();
    Application->SetMainForm(main);
    struct RestoreMain {
        TCustomForm* form;
        ~RestoreMain() { Application->SetMainForm(form); }
    } restoreMain{previousMain};
    for (TVUXForm* f : {main, a, b})
        f->Show();
    Pump();
    TerminateOpenForms();
    EXPECT_TRUE(main->Visible());
    EXPECT_FALSE(a->Visible());
    EXPECT_FALSE(b->Visible());
    EXPECT_FALSE(Application->Terminated());

    HMENU menu = GetSystemMenu(main->Handle(), 0);
    FormDisableCloseButton(main->Handle());
    EXPECT_TRUE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(VuxForms, TheWheelGoesToTheControlUnderThePointer) {
    TVUXForm* f = Make(u"Wheel", Bounds(100, 100, 400, 300));
    f->SetBorderStyle(bsNone);
    auto* list = new WheelList(f);
    list->SetParent(f);
    list->SetBounds(10, 10, 200, 200);
    auto* edit = new WheelList(f);
    edit->SetParent(f);
    edit->SetBounds(250, 10, 100, 30);
    f->Show();
    Pump();
    edit->SetFocus();
    // Over the list (screen 150,150), which has no focus.
    SendMessageW(edit->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(150, 150));
    EXPECT_EQ(list->turns, 1);
    EXPECT_EQ(edit->turns, 0);
    // Over the form itself: the focused control gets it.
    SendMessageW(edit->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(480, 380));
    EXPECT_EQ(edit->turns, 1);
}

ZOLV_PUBLISHED(TLangLabel, rtl::Prop(u"Caption", &TLangLabel::GetCaptionProp, &TLangLabel::SetCaption),
               rtl::Prop(u"Hint", &TLangLabel::GetHintProp, &TLangLabel::SetHint))

} // namespace formstest
