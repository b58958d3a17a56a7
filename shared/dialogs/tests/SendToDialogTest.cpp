// The send-to settings dialog headless: what it shows from the history, the send button that
// needs an existing folder, the folder browser and the template list, the macro legend, and
// SendToDialog's OK and cancel through the modal responder; then one real run on Xvfb where a
// folder typed with xdotool and a click on "Send" fill the settings.

#include "shared/dialogs/ZOLVSendToDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/ZOLVMacrosMenu.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sendtodialogtest {

namespace fs = std::filesystem;

UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// The process-wide history, emptied before and after each test.
void ResetHistory() {
    TZOLVSendToHistory* h = SendToHistory();
    h->Items().Clear();
    // A newly made settings object carries the defaults, so assigning it clears folder, masks and
    // switches together. The template list belongs to the history and not to the settings, and has
    // to be put back separately.
    h->Settings().Assign(TZOLVSendToSettings());
    h->RenameTemplates = kSendToDefaultRenameTemplates;
}

class SendToDialogForm : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        root_ = zolv::testing::MakeTempDir("sendto-dialog");
        // Real folders are needed because the dialog enables sending only for a folder that
        // exists.
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
        ResetHistory();
    }
    void TearDown() override {
        // The responder is cleared first, as it refers to locals of a finished test. The history
        // is reset here as well as in SetUp, because it outlives the fixture and other tests in
        // the process would see what was left. Queued messages are handled before the headless
        // backend goes.
        vcl::SetModalResponder(nullptr);
        ResetHistory();
        Application->ProcessMessages();
        win::SetWindowBackend(previous_);
        fs::remove_all(root_);
    }
    std::unique_ptr<TZOLVSendToDialogForm> Form() {
        return std::unique_ptr<TZOLVSendToDialogForm>(rtl::New<TZOLVSendToDialogForm>(HWND(nullptr)));
    }
    // SendToDialog with `act` run inside its modal loop.
    bool Run(TZOLVSendToSettings& settings, const std::function<void(TZOLVSendToDialogForm*)>& act,
             bool* move = nullptr) {
        // The responder is called once the form is up and hands it to `act`, which ends the dialog
        // by a click or by setting the modal result. It refers to `act` and stays installed after
        // Run returns, so no other modal dialog should open until the next Run replaces it or
        // TearDown clears it.
        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<TZOLVSendToDialogForm*>(r.form);
            if (!form) return std::nullopt;
            act(form);
            return std::nullopt;
        });
        // A null `move` tells the dialog that the caller cannot move files, which hides that
        // choice.
        return SendToDialog(nullptr, settings, move);
    }

    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    fs::path root_;
};

TEST_F(SendToDialogForm, FolderTextComesFromTheGivenFolderTheHistoryOrTheDefault) {
    TZOLVSendToHistory* h = SendToHistory();
    // The order of the two calls matters: the later one comes first in the list, so "a" is
    // expected at index 0.
    h->Add(U(root_ / "b"));
    h->Add(U(root_ / "a")); // the most recent
    h->Settings().RenameTemplate = u"%tn. %T";
    h->Settings().Rename = true;
    h->Settings().AdditionalFilesMask = u"cover*";
    struct Case {
        const char* what;
        // The three columns show the preference: a given folder wins over the default, the default
        // over the history, and the most recent folder is used only when both are empty. The given
        // "x" does not exist and is shown all the same.
        UnicodeString defaultPath, given, shown;
    } const cases[] = {
        {"given", U(root_ / "b"), U(root_ / "x"), U(root_ / "x") + u"/"},
        {"no default: the most recent folder", u"", u"", U(root_ / "a") + u"/"},
        {"the default", U(root_ / "b"), u"", U(root_ / "b") + u"/"},
    };
    for (const Case& c : cases) {
        h->Settings().SetPath(c.defaultPath);
        auto form = Form();
        form->LoadSettings(h, c.given);
        EXPECT_EQ(form->cbPaths->Text(), c.shown) << c.what;
        // The count stays at 2 in the first case too: showing a given folder does not add it to
        // the list.
        ASSERT_EQ(form->cbPaths->Items()->GetCount(), 2) << c.what;
        EXPECT_EQ(form->cbPaths->Items()->Strings(0), U(root_ / "a") + u"/");
        EXPECT_EQ(form->cbTemplates->Text(), u"%tn. %T");
        EXPECT_EQ(form->cbTemplates->Items()->GetCount(), 3); // the built-in templates
        // Rename was switched on above while the additional files kept their reset state, so the
        // two group boxes must differ. The mask is filled in even though its group is off.
        EXPECT_TRUE(form->gbRename->GetCheckBoxState());
        EXPECT_FALSE(form->gbAdditionals->GetCheckBoxState());
        EXPECT_EQ(form->edAdditionals->Text(), u"cover*");
    }
}

TEST_F(SendToDialogForm, SendingNeedsAnExistingFolderAndTheBrowserAddsItsChoice) {
    auto form = Form();
    form->LoadSettings(SendToHistory(), UnicodeString());
    // With an empty history and no given folder the path is empty. Sending is off, but the hint
    // stays hidden until there is some text to explain.
    EXPECT_FALSE(form->bSend->Enabled()); // no folder
    EXPECT_FALSE(form->lbPathHint->Visible()) << "nothing typed, nothing to explain";
    // Setting the text is enough to renew both the button and the hint. The test calls no update
    // by hand.
    form->cbPaths->SetText(U(root_ / "missing"));
    EXPECT_FALSE(form->bSend->Enabled());
    EXPECT_TRUE(form->lbPathHint->Visible()) << "a missing folder says why Send is off";
    form->cbPaths->SetText(U(root_ / "a"));
    EXPECT_TRUE(form->bSend->Enabled());
    EXPECT_FALSE(form->lbPathHint->Visible());

    // "..." runs the folder browser at the current text; its choice gets a trailing delimiter.
    UnicodeString asked;
    // The browser is a replaceable function, so no second dialog opens in the test. Its folder
    // argument works both ways: it brings the current text in and takes the choice out.
    form->BrowseFolder = [&](HWND, UnicodeString& folder) {
        asked = folder;
        folder = U(root_ / "b");
        return true;
    };
    form->BrowseClick(nullptr);
    // The text was set without a trailing delimiter and is passed on just so. Only the choice that
    // comes back gets one, and it also goes to the top of the list.
    EXPECT_EQ(asked, U(root_ / "a"));
    EXPECT_EQ(form->cbPaths->Text(), U(root_ / "b") + u"/");
    EXPECT_EQ(form->cbPaths->IndexOf(U(root_ / "b") + u"/"), 0);
    // A cancelled browser changes nothing.
    form->BrowseFolder = [](HWND, UnicodeString& folder) {
        // The folder is changed and false returned on purpose: the return value alone decides, so
        // the changed argument must be ignored.
        folder = u"/elsewhere";
        return false;
    };
    form->BrowseClick(nullptr);
    EXPECT_EQ(form->cbPaths->Text(), U(root_ / "b") + u"/");
    EXPECT_EQ(form->cbPaths->Items()->GetCount(), 1);
}

TEST_F(SendToDialogForm, AnEmptiedTemplateListGetsTheBuiltInOnesAndMacrosGoInAtTheSelection) {
    auto form = Form();
    form->LoadSettings(SendToHistory(), UnicodeString());
    form->EditTemplateList = [](TStrings* lines) {
        lines->SetText(u"%A\r\n\r\n%R");
        return true;
    };
    form->EditTemplatesClick(nullptr);
    EXPECT_EQ(form->GetTemplates(), u"%A\r\n%R"); // blank lines dropped
    form->EditTemplateList = [](TStrings* lines) {
        // Accepting an empty list is not the same as cancelling: it is taken as a wish for the
        // built-in templates, so the box is never left without any.
        lines->Clear();
        return true;
    };
    form->EditTemplatesClick(nullptr);
    EXPECT_EQ(form->GetTemplates(), kSendToDefaultRenameTemplates);

    // Each macro is a caption and the text to insert. The second has an empty text, for the case
    // where the caption is used in its place.
    form->pmMacros->SetMacros({{u"%R  Artist", u"%R"}, {u"%T", u""}});
    form->cbTemplates->SetText(u"ab");
    // The two values are start and length. (1, 0) is a caret between "a" and "b", so the macro
    // gives "a%Rb". (0, 4) below selects those four characters, so the next macro replaces them
    // all.
    form->cbTemplates->SetSelection(WideMakeSelection(1, 0));
    form->pmMacros->Choose(0);
    EXPECT_EQ(form->cbTemplates->Text(), u"a%Rb");
    form->cbTemplates->SetSelection(WideMakeSelection(0, 4));
    form->pmMacros->Choose(1); // no text of its own: the caption goes in
    EXPECT_EQ(form->cbTemplates->Text(), u"%T");
}

TEST_F(SendToDialogForm, OkFillsTheSettingsAndTheDefaultsOnlyWhenAsked) {
    TZOLVSendToSettings settings;
    settings.SaveSubPathStruct = true;
    // Cancel changes nothing.
    EXPECT_FALSE(Run(settings, [&](TZOLVSendToDialogForm* f) {
        // The folder is one that could be sent to, so the cancel is the only reason for the
        // settings to stay empty.
        f->cbPaths->SetText(U(root_ / "a"));
        f->SetModalResult(mrCancel);
    }));
    EXPECT_EQ(settings.GetPath(), u"");

    // Fills in every field and then presses Send as a user would. The folder has to be set before
    // the click, since the button works only for an existing one.
    auto fill = [&](TZOLVSendToDialogForm* f, bool asDefault) {
        f->cbPaths->SetText(U(root_ / "a"));
        f->gbRename->SetCheckBoxState(true);
        f->cbTemplates->SetText(u"%R - %T");
        f->gbAdditionals->SetCheckBoxState(true);
        f->edAdditionals->SetText(u"cover*;folder.jpg");
        f->cbDefault->SetChecked(asDefault);
        f->bSend->Click();
    };
    EXPECT_TRUE(Run(settings, [&](TZOLVSendToDialogForm* f) { fill(f, false); }));
    EXPECT_EQ(settings.GetPath(), U(root_ / "a") + u"/");
    EXPECT_TRUE(settings.Rename);
    EXPECT_EQ(settings.RenameTemplate, u"%R - %T");
    EXPECT_TRUE(settings.AdditionalFiles);
    EXPECT_EQ(settings.AdditionalFilesMask, u"cover*;folder.jpg");
    EXPECT_TRUE(settings.SaveSubPathStruct); // the dialog leaves it alone
    // Without the default box ticked the choice goes to the caller alone, and the history still
    // has the empty path from the reset.
    EXPECT_EQ(SendToHistory()->Settings().GetPath(), u"");

    TZOLVSendToSettings other;
    EXPECT_TRUE(Run(other, [&](TZOLVSendToDialogForm* f) { fill(f, true); }));
    const TZOLVSendToSettings& defaults = SendToHistory()->Settings();
    EXPECT_EQ(defaults.GetPath(), U(root_ / "a") + u"/");
    EXPECT_EQ(defaults.RenameTemplate, u"%R - %T");
    EXPECT_EQ(defaults.AdditionalFilesMask, u"cover*;folder.jpg");
}

// The dialog offers moving instead of copying to the caller that can move (the playlist's
// send-to), and the choice comes back with the settings.
TEST_F(SendToDialogForm, MovingIsChosenInTheDialogForOneSend) {
    for (const bool chosen : {true, false}) {
        TZOLVSendToSettings settings;
        settings.SetPath(U(root_ / "a"));
        // The variable starts as the opposite of the choice, so a dialog that never writes it back
        // fails in both rounds.
        bool move = !chosen;
        bool offered = false;
        ASSERT_TRUE(Run(
            settings,
            [&](TZOLVSendToDialogForm* form) {
                // The visibility is read inside the callback, because the form is in reach only
                // while the dialog runs.
                offered = form->cbMove->Visible();
                form->cbMove->SetChecked(chosen);
                form->SetModalResult(mrOk);
            },
            &move));
        EXPECT_TRUE(offered);
        EXPECT_EQ(move, chosen);
    }
    // Without a way to move (send to the last folder) the choice is not offered.
    TZOLVSendToSettings settings;
    settings.SetPath(U(root_ / "a"));
    // Starting from true makes the check fail if the callback never runs. Run is called without
    // its last argument here, which is what takes the choice away.
    bool offered = true;
    ASSERT_TRUE(Run(settings, [&](TZOLVSendToDialogForm* form) {
        offered = form->cbMove->Visible();
        form->SetModalResult(mrOk);
    }));
    EXPECT_FALSE(offered);
}

TEST_F(SendToDialogForm, SendToLastPathAsksWhenTheFolderCannotBeMade) {
    // A file where the folder should be: it cannot be made, so the dialog asks, and a cancel
    // starts nothing.
    zolv::testing::WriteFileBytes(root_ / "blocked", "x");
    // "blocked" is a plain file, so no folder can be made below it, whatever rights the test runs
    // with.
    SendToHistory()->Settings().SetPath(U(root_ / "blocked" / "sub"));
    zolv::testing::WriteFileBytes(root_ / "in.mp3", "data");
    int asked = 0;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (!dynamic_cast<TZOLVSendToDialogForm*>(r.form)) return std::nullopt;
        ++asked;
        // A returned value ends the dialog with that result, with no click or key. The responder
        // in the fixture's Run returns none and leaves the result to the form.
        return mrCancel;
    });
    EXPECT_FALSE(SendToLastPath(U(root_ / "in.mp3"), nullptr));
    // Exactly one question: after a cancel the call gives up and does not ask again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(TZOLVSendTo::GetThreadsCount(), 0);
}

TEST(SendToDialogOnXServer, ATypedFolderAndAClickOnSendFillTheSettings) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    const fs::path root = zolv::testing::MakeTempDir("sendto-dialog-x");
    fs::create_directories(root / "out");
    // This test does not use the fixture, so it resets the shared history itself, here and at the
    // end.
    ResetHistory();

    TZOLVSendToSettings settings;
    // Atomic, because this thread writes it while the helper thread reads it.
    std::atomic<bool> finished{false};
    // The helper is declared outside the responder, which only starts it and returns. Input can be
    // handled only after that return, when the modal loop turns, so running the tools in the
    // responder itself would wait for a reaction that cannot come.
    std::thread user;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* f = dynamic_cast<TZOLVSendToDialogForm*>(r.form);
        if (!f) return std::nullopt;
        // Pumped first, so that the window is on the screen with its final layout before positions
        // are read from it.
        pump();
        // Relative to the native window, which holds the form's frame too.
        auto centre = [f](TControl* c) {
            // The control's screen position minus the form's gives the place inside the window,
            // and half the size moves it to the middle. With the form at 100 and a control at 130
            // that is 200 wide, x is 130 - 100 + 100 = 130.
            const TPoint p = c->ClientOrigin();
            return std::vector<std::string>{std::to_string(p.X - f->Left() + c->Width() / 2),
                                            std::to_string(p.Y - f->Top() + c->Height() / 2)};
        };
        const auto paths = centre(f->cbPaths), send = centre(f->bSend);
        // Everything the helper needs from the form is read here, on the thread that owns it, and
        // copied into the lambda. The helper never touches the form or its controls.
        const std::string id = std::to_string(x11->WindowId(f->Handle())), folder = (root / "out").string();
        const HWND handle = f->Handle();
        // The user works while the dialog's modal loop turns; X delivers the input in order, so
        // only the focus is waited for.
        user = std::thread([=, &finished] {
            zolv::testing::RunTool(
                {"xdotool", "mousemove", "--window", id, paths[0], paths[1], "click", "1"});
            const bool focused = zolv::testing::XServer::WaitUntil([&] {
                std::string focus;
                zolv::testing::RunTool({"xdotool", "getwindowfocus"}, &focus);
                // The tool ends its answer with a line break, which is cut off before the
                // comparison.
                return focus.substr(0, focus.find('\n')) == id;
            });
            // Without the focus the typed text could go to another window, so typing and clicking
            // are left out and the code goes straight on to closing the dialog.
            if (focused) {
                zolv::testing::RunTool({"xdotool", "type", "--delay", "20", folder});
                zolv::testing::RunTool(
                    {"xdotool", "mousemove", "--window", id, send[0], send[1], "click", "1"});
            }
            // Whatever went wrong, the dialog ends (cancelled) instead of waiting for ever.
            for (int i = 0; focused && i < 600 && !finished; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // With the focus gained, this comes after at most 600 waits of 50 ms, about 30
            // seconds. The message is posted and not sent, so the helper only queues it and the
            // dialog's own thread does the closing.
            if (!finished) PostMessageW(handle, WM_CLOSE, 0, 0);
        });
        return std::nullopt;
    });
    const bool ok = SendToDialog(nullptr, settings);
    // Set before the join, so that the helper leaves its waiting loop at once instead of running
    // out its 30 seconds.
    finished = true;
    // The thread was never started if the responder did not meet the dialog, hence the test. A
    // started one has to be joined, because destroying a joinable std::thread ends the process.
    if (user.joinable()) user.join();
    vcl::SetModalResponder(nullptr);
    EXPECT_TRUE(ok);
    // The typed text had no trailing delimiter, so the expected one shows that the path went
    // through the settings and not only into the box.
    EXPECT_EQ(settings.GetPath(), U(root / "out") + u"/");
    ResetHistory();
    fs::remove_all(root);
}

} // namespace sendtodialogtest
