// Forms, the application's loop, the screen, timers and message boxes, headless: nested modal
// loops and the windows they disable, closing with its queries and actions, activation order,
// stay-on-top stacking, exceptions from handlers, shortcuts and key preview, message boxes
// answered by scripted keys, timers on the fake clock.

#include "platform/vcl/Forms.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/MessageBox.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinPaint.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/tests/WinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vcl_forms_test {

namespace {

// Runs the form library against a headless window backend and a fake clock, so windows, keys,
// mouse moves and timers come from the test itself. The fixture swaps these in, and a test then
// makes forms, injects input and pumps the message queue, because injected or posted work has no
// effect until a loop handles it. Modal calls are steered by a responder, which answers a request
// with a value or returns nullopt to let the loop run. Application and Screen outlive each test,
// so handlers and hooks set there that point at locals are taken off before the test ends. The
// edit classes and handler structs log what reaches them, and the tests compare those logs.
class Edit : public TWinControl {
public:
    explicit Edit(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }
    std::vector<std::string> seen;

protected:
    // The key is logged before the base class gets the reference, so the log holds the code as it
    // arrived, even if a handler sets it to zero afterwards. A key taken by a preview or shortcut
    // never reaches this method, and tests rely on that absence.
    void KeyDown(Word& key, TShiftState shift) override {
        seen.push_back("down " + std::to_string(key));
        TWinControl::KeyDown(key, shift);
    }
    // Logs the character's number, not the virtual key: a B key typed with the text 'b' gives
    // "down 66" and then "char 98".
    void KeyPress(WideChar& key) override {
        seen.push_back("char " + std::to_string(int(key)));
        TWinControl::KeyPress(key);
    }
};

struct Log : TObject {
    std::vector<std::string> lines;
    void Add(std::string s) { lines.push_back(std::move(s)); }
};

// Each test gets a fresh backend and a clock that moves when the test advances it. The previous
// backend, clock and exception display are kept here and put back in TearDown.
class Forms : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        // Exceptions escaping a handler are collected as "Class: message" strings, in place of the
        // message box that would otherwise open. The lambda captures the fixture, so it must be
        // uninstalled before the fixture is destroyed.
        previousDisplay_ = vcl::SetExceptionDisplay([this](const std::exception& e) {
            shown_.push_back(vcl::ExceptionClassName(e) + ": " + e.what());
        });
        // Works off whatever is already queued on this thread, so the test's own messages are the
        // first ones its pumping sees.
        Application->ProcessMessages();
    }
    void TearDown() override {
        // Forms go first, while the backend and clock they were made under are still installed;
        // their windows belong to that backend.
        forms_.clear();
        // Responders mostly capture a test's locals by reference, and those are gone by now. It
        // has to be off before the pumping below, where a modal request would otherwise call into
        // dead variables.
        vcl::SetModalResponder(nullptr);
        vcl::SetExceptionDisplay(previousDisplay_);
        Application->ProcessMessages();
        wintest::DrainQueue();
        // Restored after the queue has been emptied, so no late message for a headless window is
        // handled under the other backend.
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // The fixture owns the form and the returned pointer is borrowed. The form has no component
    // owner and no window yet: the window is made when something asks for the handle or shows the
    // form. A form that is to free itself must first be released from forms_.
    TForm* MakeForm(const char16_t* name, TRect bounds = Bounds(100, 100, 300, 200)) {
        forms_.push_back(std::unique_ptr<TForm>(rtl::New<TForm>(nullptr)));
        TForm* f = forms_.back().get();
        f->SetName(name);
        f->SetBoundsRect(bounds);
        return f;
    }
    // Queues a key press and release; the caller must pump before anything sees them. The text is
    // the character the press produces, 0 for none. With ctrl set, Control is pressed around the
    // key and counts as a key of its own, which is why logs show a 17 before the real key.
    void Key(UINT vk, char32_t text = 0, bool ctrl = false) {
        if (ctrl) headless_->InjectKey(VK_CONTROL, true);
        headless_->InjectKey(vk, true, text);
        headless_->InjectKey(vk, false);
        if (ctrl) headless_->InjectKey(VK_CONTROL, false);
    }
    bool Enabled(TForm* f) { return IsWindowEnabled(f->Handle()) != 0; }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    vcl::ExceptionDisplay previousDisplay_;
    std::vector<std::string> shown_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

// Two modal loops nest: the responder for the outer form opens the inner one, so the inner form
// runs to its end before the outer responder returns. The log taken at each stage shows which
// windows are disabled at that moment.
TEST_F(Forms, NestedModalFormsReturnTheirResultsAndReEnableTheirOwnersInOrder) {
    TForm* main = MakeForm(u"main");
    TForm* outer = MakeForm(u"outer");
    TForm* inner = MakeForm(u"inner");
    Application->SetMainForm(main);
    main->Show();
    std::vector<std::string> log;
    int begins = 0, ends = 0;
    struct Counter : TObject {
        int* n;
        void Count(TObject*) { ++*n; }
    } beginCount, endCount;
    beginCount.n = &begins;
    endCount.n = &ends;
    Application->OnModalBegin = TNotifyEvent(&beginCount, &Counter::Count);
    Application->OnModalEnd = TNotifyEvent(&endCount, &Counter::Count);

    Integer innerResult = -1;
    // Called as each modal form comes up, with the owners already disabled. Returning a value
    // would end the modal call with that result; nullopt leaves the loop running until ModalResult
    // is set.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (r.form == outer) {
            log.push_back(std::string("outer shows: main ") + (Enabled(main) ? "on" : "off"));
            // A dialog opened from the outer one while it shows.
            innerResult = inner->ShowModal();
            log.push_back(std::string("inner closed: outer ") + (Enabled(outer) ? "on" : "off") + ", main " +
                          (Enabled(main) ? "on" : "off"));
            return std::nullopt; // the outer form goes on until someone sets its result
        }
        if (r.form == inner) {
            log.push_back("inner shows: level " + std::to_string(Application->ModalLevel()) + ", outer " +
                          (Enabled(outer) ? "on" : "off") + ", main " + (Enabled(main) ? "on" : "off"));
            win::HeadlessBackend::State s;
            // The modal state must also have reached the backend, not just the form's own
            // bookkeeping.
            EXPECT_TRUE(headless_->Get(inner->Handle(), &s) && s.modal);
            EXPECT_EQ(GetActiveWindow(), inner->Handle());
            // Answered through the loop: a posted result, as a button would set it.
            inner->SetModalResult(mrYes);
            return std::nullopt;
        }
        return std::nullopt;
    });
    // The outer form gets its result from a message handled by its own loop.
    wintest::LambdaWindow closer([&](TMessage& m) {
        if (m.Msg == WM_USER) outer->SetModalResult(mrOk);
        return false;
    });
    // Posted rather than sent: a sent message would set the result at once, before ShowModal has
    // begun, while a posted one waits until a modal loop takes it from the queue.
    PostMessageW(closer.hwnd(), WM_USER, 0, 0);
    const Integer outerResult = outer->ShowModal();

    EXPECT_EQ(innerResult, mrYes);
    EXPECT_EQ(outerResult, mrOk);
    const std::vector<std::string> want = {"outer shows: main off",
                                           "inner shows: level 2, outer off, main off",
                                           "inner closed: outer on, main off"};
    EXPECT_EQ(log, want);
    // Each level gives back what it disabled: the inner form's end re-enabled outer but left main
    // off, and main comes back when the outer form ends.
    EXPECT_TRUE(Enabled(main));
    EXPECT_FALSE(outer->Visible());
    EXPECT_FALSE(inner->Visible());
    EXPECT_EQ(GetActiveWindow(), main->Handle());
    EXPECT_EQ(Application->ModalLevel(), 0);
    // Two modal forms ran, yet each event fired once: begin and end mark the outermost modal
    // level, not every dialog.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(outer->Handle(), &s));
    EXPECT_FALSE(s.modal);
    EXPECT_THROW(main->ShowModal(), EInvalidOperation); // already shown
    // The counters live on this test's stack while Application lives on, so a handler left behind
    // would write to a dead object in a later test.
    Application->OnModalBegin = nullptr;
    Application->OnModalEnd = nullptr;
    Application->SetMainForm(nullptr);
}

// A main form never shown (a program starting hidden in the tray) still has a window to post
// to: its close request arrives. Other threads get no window made for them.
TEST_F(Forms, AMainFormNeverShownGetsAHiddenWindowForWhatIsPostedToIt) {
    TForm* main = MakeForm(u"main");
    Application->SetMainForm(main);
    ASSERT_FALSE(main->HandleAllocated());
    // Starts as a non-null value, so the null found after the join proves that the thread wrote
    // its answer.
    HWND fromThread = reinterpret_cast<HWND>(1);
    std::thread([&] { fromThread = Application->MainFormHandle(); }).join();
    EXPECT_EQ(fromThread, nullptr);
    EXPECT_FALSE(main->HandleAllocated());

    // The same call on the thread that made the form does create the window, and leaves it hidden.
    const HWND h = Application->MainFormHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, main->Handle());
    EXPECT_FALSE(IsWindowVisible(h));
    struct Closes : TObject {
        int n = 0;
        void Closed(TObject*, TCloseAction& action) {
            ++n;
            action = caNone; // closing the main form would end the application
        }
    } closes;
    main->OnClose = TCloseEvent(&closes, &Closes::Closed);
    // Posted, so the request has to travel through the queue to the hidden window, as one from
    // elsewhere in the program would.
    PostMessageW(Application->MainFormHandle(), WM_CLOSE, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(closes.n, 1);
    main->OnClose = nullptr;
    Application->SetMainForm(nullptr);
}

// Follows one form through a refused close, then minimize, hide and free. The handlers read allow
// and action at each call, so the test changes the outcome by setting fields between calls.
TEST_F(Forms, ClosingAskesCloseQueryAndFollowsTheAction) {
    struct Handlers : TObject {
        bool allow = false;
        TCloseAction action = caHide;
        std::vector<std::string> log;
        TForm* form = nullptr;
        // The answer goes back through the reference; with false the close stops here and OnClose
        // is not called.
        void Query(TObject*, bool& can) {
            log.push_back("query");
            can = allow;
        }
        // Logs the form's name through the pointer, so the entry also proves that the form is
        // still alive while its OnClose runs.
        void Close(TObject*, TCloseAction& a) {
            log.push_back("close " + rtl::Utf16ToUtf8(form->Name()));
            a = action;
        }
        void Destroyed(TObject*) { log.push_back("destroyed"); }
    } h;
    TForm* f = MakeForm(u"dialog");
    h.form = f;
    f->OnCloseQuery = TCloseQueryEvent(&h, &Handlers::Query);
    f->OnClose = TCloseEvent(&h, &Handlers::Close);
    f->OnDestroy = TNotifyEvent(&h, &Handlers::Destroyed);
    f->Show();

    // Refused: the form stays, OnClose never runs; the frame's close button asks the same.
    f->Close();
    // The handler count is the point: Close and WM_CLOSE each ask once, giving two "query" entries
    // and no "close".
    SendMessageW(f->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(h.log, (std::vector<std::string>{"query", "query"}));

    h.allow = true;
    h.log.clear();
    h.action = caMinimize;
    f->Close();
    // The close was allowed, but the action turns it into a minimize: the form stays open as an
    // icon.
    EXPECT_TRUE(IsIconic(f->Handle()));
    EXPECT_EQ(f->WindowState(), wsMinimized);
    // Back to normal first, so the hide that follows starts from an ordinary window and not from
    // an icon.
    f->SetWindowState(wsNormal);
    h.action = caHide;
    f->Close();
    EXPECT_FALSE(f->Visible());

    // caFree: the form outlives its handler and goes with the next messages.
    f->Show();
    h.log.clear();
    h.action = caFree;
    // With caFree the form deletes itself, so the fixture must give up its pointer or TearDown
    // would delete the form a second time. The form is the last and sole entry of forms_ here.
    forms_.back().release();
    f->Close();
    EXPECT_EQ(h.log, (std::vector<std::string>{"query", "close dialog"}));
    EXPECT_EQ(Screen->CustomForms(0), f); // still there
    // Pumping carries out the delayed deletion. From here on f dangles, so the checks below use
    // the handler's log and the names of the remaining forms, not the pointer.
    Application->ProcessMessages();
    EXPECT_EQ(h.log.back(), "destroyed");
    for (Integer i = 0; i < Screen->CustomFormCount(); ++i)
        EXPECT_NE(Screen->CustomForms(i)->Name(), u"dialog");
}

// Checks two separate orders: the Screen's form list, which follows activation, and the window
// stacking, in which a stay-on-top form stays above the others whichever is active.
TEST_F(Forms, ScreenFormsFollowActivationAndStayOnTopFormsStayAboveAfterAModalForm) {
    TForm* a = MakeForm(u"a");
    TForm* b = MakeForm(u"b");
    TForm* top = MakeForm(u"top");
    top->SetFormStyle(fsStayOnTop);
    Application->SetMainForm(a);
    struct Changes : TObject {
        int n = 0;
        void Changed(TObject*) { ++n; }
    } changes;
    Screen->OnActiveFormChange = TNotifyEvent(&changes, &Changes::Changed);
    // Names of the visible forms in the Screen's order; hidden forms are left out, so they can't
    // disturb the comparison.
    auto order = [&] {
        std::vector<UnicodeString> v;
        for (Integer i = 0; i < Screen->CustomFormCount(); ++i)
            if (Screen->CustomForms(i)->Visible()) v.push_back(Screen->CustomForms(i)->Name());
        return v;
    };
    a->Show();
    top->Show();
    b->Show();
    // The latest activated comes first. Showing a, top, b builds a, then top a, then b top a.
    // Style plays no part in this list: top stays on top on the desktop but is second here.
    EXPECT_EQ(order(), (std::vector<UnicodeString>{u"b", u"top", u"a"}));
    a->Show();
    // Showing a form that is already visible activates it, so a moves from last to first and the
    // other two keep their relative order.
    EXPECT_EQ(order(), (std::vector<UnicodeString>{u"a", u"b", u"top"}));
    EXPECT_EQ(Screen->ActiveForm(), a);
    // One change for each of the four Show calls, the repeated one for a included.
    EXPECT_EQ(changes.n, 4);

    TForm* dialog = MakeForm(u"dialog");
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        // A value ends the modal call with that result at once, so no key or button is needed.
        if (r.form == dialog) return mrOk;
        return std::nullopt;
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_EQ(Screen->ActiveForm(), a);
    const std::vector<HWND> z = win::TopLevelWindowsInZOrder();
    // Position in the front-to-back list, so a smaller number means nearer to the viewer.
    auto at = [&](TForm* f) { return std::find(z.begin(), z.end(), f->Handle()) - z.begin(); };
    EXPECT_LT(at(top), at(a));
    EXPECT_LT(at(top), at(b));
    EXPECT_LT(at(top), at(dialog));
    // The backend keeps its own stacking; it has to agree with the window list that the
    // stay-on-top form is in front, now that the modal form has come and gone.
    const std::vector<HWND> stacking = headless_->Stacking();
    EXPECT_EQ(stacking.front(), top->Handle());
    Screen->OnActiveFormChange = nullptr;
    Application->SetMainForm(nullptr);
}

// X throws and A doesn't. The count of handled keys shows whether the loop survived: A can be
// counted only if pumping went on after the exception.
TEST_F(Forms, AnExceptionInAHandlerReachesHandleExceptionAndTheLoopGoesOn) {
    struct Thrower : TObject {
        int keys = 0;
        void KeyDown(TObject*, Word& key, TShiftState) {
            ++keys;
            // Key codes for letters equal their capital letters, so the comparison is with 'X'
            // although no character is involved.
            if (key == 'X') throw EConvertError(u"'x' is not a valid integer value");
        }
    } t;
    TForm* f = MakeForm(u"form");
    // The form owns the edit as its component and frees it, so the test never deletes it.
    auto* edit = new Edit(f);
    edit->SetParent(f);
    edit->SetBounds(10, 10, 100, 24);
    edit->OnKeyDown = TKeyEvent(&t, &Thrower::KeyDown);
    f->SetActiveControl(edit);
    f->Show();
    Key('X');
    Key('A');
    Application->ProcessMessages();
    EXPECT_EQ(t.keys, 2);
    // One entry for two keys: X raised the error, A left no trace.
    EXPECT_EQ(shown_, std::vector<std::string>{"EConvertError: 'x' is not a valid integer value"});

    // Without an installed display the error shows in a message box, titled with the
    // application's title.
    vcl::SetExceptionDisplay(nullptr);
    std::vector<std::string> boxes;
    // Answers the box with IDOK so that it doesn't wait for a key, and keeps the caption, text and
    // flags for the comparison below.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        boxes.push_back(rtl::Utf16ToUtf8(r.caption + u"|" + r.text) + "|" + std::to_string(r.flags));
        return IDOK;
    });
    Application->SetTitle(u"ZOLV3");
    Key('X');
    Key('A');
    Application->ProcessMessages();
    EXPECT_EQ(t.keys, 4);
    // The box text ends with a full stop that the exception's message lacks: the built-in display
    // completes the sentence, while an installed display gets the message as thrown.
    EXPECT_EQ(boxes, std::vector<std::string>{"ZOLV3|'x' is not a valid integer value.|" +
                                              std::to_string(MB_OK | MB_ICONSTOP)});
    // The title belongs to the shared Application, so it is emptied again for the tests that
    // follow.
    Application->SetTitle(u"");
}

// A key passes preview, the form's shortcut event and the application's shortcut event before the
// focused edit, and each stage may take it. The handlers log every call, so the order and the
// stopping point can both be read from one list.
TEST_F(Forms, ShortcutsAndKeyPreviewComeBeforeTheFocusedControl) {
    struct Keys : TObject {
        std::vector<std::string> log;
        bool takePreview = false;
        void FormShortCut(TWMKey& k, bool& handled) {
            log.push_back("form shortcut " + std::to_string(k.CharCode));
            // The high bit of GetKeyState tells that Control is down now; a plain A would be
            // logged but left unhandled.
            handled = k.CharCode == 'A' && (GetKeyState(VK_CONTROL) & 0x8000);
        }
        void AppShortCut(TWMKey& k, bool& handled) {
            log.push_back("app shortcut " + std::to_string(k.CharCode));
            handled = k.CharCode == VK_F9;
        }
        void Preview(TObject*, Word& key, TShiftState) {
            log.push_back("preview " + std::to_string(key));
            // Zeroing the key is how a preview handler takes it; the later stages and the key's
            // character are then dropped.
            if (takePreview) key = 0;
        }
    } k;
    TForm* f = MakeForm(u"form");
    auto* edit = new Edit(f);
    edit->SetParent(f);
    edit->SetBounds(10, 10, 100, 24);
    f->SetActiveControl(edit);
    f->OnShortCut = TShortCutEvent(&k, &Keys::FormShortCut);
    f->OnKeyDown = TKeyEvent(&k, &Keys::Preview);
    // Connects its events to the application for as long as it lives. It is declared after k and
    // so destroyed first, which keeps the application from calling a dead handler.
    TApplicationEvents events(nullptr);
    events.OnShortCut = TShortCutEvent(&k, &Keys::AppShortCut);
    f->Show();
    ASSERT_EQ(GetFocus(), edit->Handle());

    Key('A', U'\x01', true); // Ctrl+A: the form's shortcut, the edit sees nothing
    Key(VK_F9);              // the application's
    Key('B', U'b');          // no shortcut: the edit gets it (no preview yet)
    Application->ProcessMessages();
    // The form's part of the chain first, then the application's; each step once per key.
    const std::vector<std::string> want = {"form shortcut 17",  "app shortcut 17",  "form shortcut 65",
                                           "form shortcut 120", "app shortcut 120", "form shortcut 66",
                                           "app shortcut 66"};
    EXPECT_EQ(k.log, want);
    // Control was handled by nobody and arrives as "down 17". Ctrl+A stopped at the form and F9 at
    // the application, so neither 65 nor 120 appears. B passed every stage and brings its
    // character too.
    EXPECT_EQ(edit->seen, (std::vector<std::string>{"down 17", "down 66", "char 98"}));

    k.log.clear();
    edit->seen.clear();
    f->SetKeyPreview(true);
    k.takePreview = true;
    Key('C', U'c');
    Application->ProcessMessages();
    EXPECT_EQ(k.log, std::vector<std::string>{"preview 67"}); // key preview comes first and took it
    EXPECT_TRUE(edit->seen.empty());                          // so the edit sees neither key nor text

    // Not taken, the preview still runs once: the key-down that follows does not ask it again.
    k.log.clear();
    k.takePreview = false;
    Key('D', U'd');
    Application->ProcessMessages();
    // The whole chain for an untaken key: preview, the form's shortcut, the application's
    // shortcut, and then the edit with the key and its text.
    EXPECT_EQ(k.log, (std::vector<std::string>{"preview 68", "form shortcut 68", "app shortcut 68"}));
    EXPECT_EQ(edit->seen, (std::vector<std::string>{"down 68", "char 100"}));
}

// The boxes are real windows here, driven by queued keys through their own modal loop; the last
// part then answers one without showing it.
TEST_F(Forms, MessageBoxesAnswerTheirKeysAndSitCentredOnTheirOwner) {
    TForm* owner = MakeForm(u"owner", Bounds(200, 150, 600, 400));
    owner->Show();
    int beeps = 0;
    // The beep hook's lambda captures nothing, so it reaches the local counter through a static
    // pointer that is set before the hook is installed.
    static int* s_beeps;
    s_beeps = &beeps;
    auto previousBeep = vcl::SetBeepHook([](UINT) { ++*s_beeps; });
    // The flags of one box, the keys queued for it in order, and the button code it must return.
    struct Case {
        UINT flags;
        std::vector<std::pair<UINT, char32_t>> keys;
        int want;
    };
    // Enter and Space press the focused button, which starts as the first one unless MB_DEFBUTTON2
    // moves it. In Yes/No/Cancel two Rights go from Yes over No to Cancel, and Space presses it.
    // In the plain Yes/No box Escape does nothing, Tab moves to No, and Enter gives IDNO.
    const std::vector<Case> cases = {
        {MB_OK, {{VK_RETURN, 0}}, IDOK},
        {MB_OK, {{VK_ESCAPE, 0}}, IDOK},
        {MB_OKCANCEL, {{VK_ESCAPE, 0}}, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {{VK_RETURN, 0}}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, {{VK_RETURN, 0}}, IDNO},
        {MB_YESNO, {{VK_ESCAPE, 0}, {VK_TAB, 0}, {VK_RETURN, 0}}, IDNO}, // Escape: no Cancel here
        {MB_YESNOCANCEL, {{VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_SPACE, U' '}}, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING, {{'N', U'n'}}, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, {{'I', U'i'}}, IDIGNORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TRect box;
        // Observes without answering: nullopt lets the box run and read its keys. The box's window
        // comes by as a Form request, which is the moment its final bounds can be read.
        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            if (r.kind == vcl::ModalRequest::Form) box = r.form->BoundsRect();
            return std::nullopt;
        });
        // Queued before the call, because MessageBoxW doesn't return until the box has been
        // answered.
        for (const auto& [vk, text] : c.keys)
            Key(vk, text);
        EXPECT_EQ(MessageBoxW(owner->Handle(), u"Save the changes to the playlist?", u"ZOLV3", c.flags),
                  c.want);
        // The owner's centre: 200 + 600 / 2 = 500 across and 150 + 400 / 2 = 350 down. The
        // tolerance of 1 allows for a box of odd size.
        EXPECT_NEAR((box.Left + box.Right) / 2, 500, 1);
        EXPECT_NEAR((box.Top + box.Bottom) / 2, 350, 1);
        EXPECT_TRUE(Enabled(owner));
        EXPECT_EQ(GetActiveWindow(), owner->Handle());
    }
    // One beep for each case with an icon flag, which are the question, the warning and the error;
    // boxes without an icon are silent.
    EXPECT_EQ(beeps, 3);
    vcl::SetBeepHook(previousBeep);

    // A responder answering message boxes shows none.
    vcl::SetModalResponder([](const vcl::ModalRequest& r) -> std::optional<Integer> {
        return r.kind == vcl::ModalRequest::MessageBox ? std::optional<Integer>(IDRETRY) : std::nullopt;
    });
    // Counted before the call, so the check afterwards shows that the answered box left no window
    // behind.
    const std::size_t windows = win::LocalTopLevelWindows().size();
    EXPECT_EQ(Application->MessageBox(u"Again?", u"", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(win::LocalTopLevelWindows().size(), windows);
}

TEST_F(Forms, FrameAndOwnerFollowTheProperties) {
    // The style bits that must all be set, those that must all be clear, and the extended bits
    // that must be set.
    struct Case {
        TFormBorderStyle border;
        DWORD style, notStyle, ex;
    };
    const std::vector<Case> cases = {
        {bsNone, WS_POPUP, WS_CAPTION, 0},
        {bsSingle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_THICKFRAME, 0},
        {bsSizeable, WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, 0, 0},
        {bsDialog, WS_CAPTION | WS_SYSMENU, WS_MINIMIZEBOX | WS_THICKFRAME, WS_EX_DLGMODALFRAME},
        {bsToolWindow, WS_CAPTION, WS_THICKFRAME, WS_EX_TOOLWINDOW},
        {bsSizeToolWin, WS_CAPTION | WS_THICKFRAME, 0, WS_EX_TOOLWINDOW},
    };
    TForm* main = MakeForm(u"main");
    Application->SetMainForm(main);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.border));
        TForm* f = MakeForm(u"");
        f->SetBorderStyle(c.border);
        const DWORD style = DWORD(GetWindowLongPtrW(f->Handle(), GWL_STYLE));
        const DWORD ex = DWORD(GetWindowLongPtrW(f->Handle(), GWL_EXSTYLE));
        // Compared with the whole mask, not just tested for nonzero: WS_CAPTION is itself two
        // bits, and a window with one of them would pass a nonzero test.
        EXPECT_EQ(style & c.style, c.style);
        EXPECT_EQ(style & c.notStyle, 0u);
        EXPECT_EQ(ex & c.ex, c.ex);
        // Without a popup parent a form's window is owned by the main form's window, whatever its
        // border style.
        EXPECT_EQ(GetWindow(f->Handle(), GW_OWNER), main->Handle());
    }
    TForm* other = MakeForm(u"other");
    TForm* f = MakeForm(u"f");
    f->SetPopupParent(other);
    EXPECT_EQ(GetWindow(f->Handle(), GW_OWNER), other->Handle());
    // Erasing the unique_ptr destroys the popup parent while f still refers to it. f has to drop
    // the reference and fall back to the main form as owner; other dangles from here on.
    forms_.erase(std::find_if(forms_.begin(), forms_.end(), [&](auto& p) { return p.get() == other; }));
    EXPECT_EQ(f->PopupMode(), pmNone);
    EXPECT_EQ(GetWindow(f->Handle(), GW_OWNER), main->Handle());

    f->SetFormStyle(fsStayOnTop);
    EXPECT_TRUE(GetWindowLongPtrW(f->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The value alone doesn't make the window layered; switching AlphaBlend on does, and it then
    // uses the value already stored.
    f->SetAlphaBlendValue(150);
    f->SetAlphaBlend(true);
    EXPECT_TRUE(GetWindowLongPtrW(f->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    f->Show();
    Application->ProcessMessages();
    // The opacity is read back from the backend, so the form is first shown, pumped and presented.
    gdi::PresentThreadWindows();
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(f->Handle(), &s));
    EXPECT_EQ(s.opacity, 150);
    f->SetAlphaBlend(false);
    EXPECT_FALSE(GetWindowLongPtrW(f->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    Application->SetMainForm(nullptr);
}

// A window destroys the windows it owns: a form shown over the main form stays shown when the
// main form's window is made anew (a skin change does), and is owned by the new window.
TEST_F(Forms, AnOwnedFormOutlivesItsOwnersWindowBeingMadeAnew) {
    TForm* main = MakeForm(u"main");
    Application->SetMainForm(main);
    main->Show();
    TForm* dialog = MakeForm(u"dialog");
    dialog->Show();
    Application->ProcessMessages();
    // Kept to tell the old window from the new one, as the form object stays the same throughout.
    const HWND before = main->Handle();
    ASSERT_EQ(GetWindow(dialog->Handle(), GW_OWNER), before);
    main->RecreateWnd();
    Application->ProcessMessages();
    ASSERT_TRUE(main->HandleAllocated());
    // If the handle hadn't changed, the window was not made anew and the checks on the dialog
    // below would prove nothing.
    ASSERT_NE(main->Handle(), before);
    ASSERT_TRUE(dialog->HandleAllocated()) << "the dialog's window went with its owner's";
    EXPECT_TRUE(IsWindowVisible(dialog->Handle()));
    EXPECT_EQ(GetWindow(dialog->Handle(), GW_OWNER), main->Handle());
    // Hidden and shown again, it still shows.
    dialog->Hide();
    dialog->Show();
    EXPECT_TRUE(IsWindowVisible(dialog->Handle()));
    Application->SetMainForm(nullptr);
}

TEST_F(Forms, AClientSizeSetBeforeTheWindowExistsIsTheWindowsClientSize) {
    for (TFormBorderStyle border : {bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin}) {
        SCOPED_TRACE(int(border));
        // Made without MakeForm, which sets outer bounds; here the client size is what is given,
        // and the outer size has to follow from the border style.
        forms_.push_back(std::unique_ptr<TForm>(rtl::New<TForm>(nullptr)));
        TForm* f = forms_.back().get();
        f->SetBorderStyle(border);
        f->SetLeft(100);
        f->SetTop(50);
        f->SetClientWidth(300);
        f->SetClientHeight(200);
        // The sizes must have been stored without creating a window, or the case under test
        // wouldn't arise.
        ASSERT_FALSE(f->HandleAllocated());
        // A child placed at the client's bottom edge, as dialogs place their button rows.
        auto* row = rtl::New<Edit>(static_cast<TComponent*>(f));
        row->SetParent(f);
        row->SetBounds(0, 175, 300, 25);
        // Worked out while the form has no window, from the border style's expected frame. The
        // real window must later put its client area at the same screen point.
        const TPoint before = f->ClientToScreen({0, 0});
        f->HandleNeeded();
        RECT client{};
        GetClientRect(f->Handle(), &client);
        EXPECT_EQ(TPoint(client.right, client.bottom), TPoint(300, 200));
        EXPECT_EQ(f->ClientToScreen({0, 0}), before);
        // The row ends at 175 + 25 = 200, exactly the client height. If the frame were taken out
        // of the client area, the row would stick out at the bottom.
        EXPECT_LE(row->BoundsRect().Bottom, client.bottom) << "the row stays inside";
    }
}

TEST_F(Forms, PositionPlacesTheFormAtItsFirstShow) {
    // The default desktop: 1920x1080 with a 40-pixel panel at the bottom.
    TForm* main = MakeForm(u"main", Bounds(100, 100, 400, 300));
    Application->SetMainForm(main);
    main->Show();
    struct Case {
        TPosition position;
        TPoint want;
    };
    // The form is 200x100. Screen centre uses the work area, giving 860, 470, while desktop centre
    // uses the full height, giving 860, 490. Main form centre is 100 + (400 - 200) / 2 = 200
    // across and 100 + (300 - 100) / 2 = 200 down; owner form centre gives the same, as these
    // forms have no owner.
    const std::vector<Case> cases = {
        {poDesigned, {50, 60}},
        {poScreenCenter, {(1920 - 200) / 2, (1040 - 100) / 2}},
        {poDesktopCenter, {(1920 - 200) / 2, (1080 - 100) / 2}},
        {poMainFormCenter, {100 + 100, 100 + 100}},
        {poOwnerFormCenter, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.position));
        TForm* f = MakeForm(u"", Bounds(50, 60, 200, 100));
        f->SetPosition(c.position);
        f->Show();
        EXPECT_EQ(TPoint(f->Left(), f->Top()), c.want);
        f->Hide();
        f->SetBounds(70, 80, 200, 100);
        f->Show(); // only the first show places it
        EXPECT_EQ(TPoint(f->Left(), f->Top()), TPoint(70, 80));
    }
    EXPECT_EQ(Screen->MonitorCount(), 1);
    EXPECT_EQ(Screen->WorkAreaRect(), Rect(0, 0, 1920, 1040));
    // The point is right of the single monitor. By default the nearest monitor is returned; with
    // mdNull a point outside all monitors gives null.
    EXPECT_EQ(Screen->MonitorFromPoint({5000, 10})->WorkareaRect(), Rect(0, 0, 1920, 1040));
    EXPECT_EQ(Screen->MonitorFromPoint({5000, 10}, mdNull), nullptr);
    EXPECT_EQ(Screen->DesktopRect(), Rect(0, 0, 1920, 1080));
    Application->SetMainForm(nullptr);
}

TEST_F(Forms, ApplicationFollowsActivationMinimizesAndRunsItsHooks) {
    struct Events : TObject {
        std::vector<std::string> log;
        void Activated(TObject*) { log.push_back("activate"); }
        void Deactivated(TObject*) { log.push_back("deactivate"); }
        void Minimized(TObject*) { log.push_back("minimize"); }
        void Restored(TObject*) { log.push_back("restore"); }
        // Returning true claims the message; any other message passes on with false.
        bool Hook(TMessage& m) {
            if (m.Msg == WM_USER + 7) log.push_back("hook");
            return m.Msg == WM_USER + 7;
        }
    } e;
    TApplicationEvents events(nullptr);
    events.OnActivate = TNotifyEvent(&e, &Events::Activated);
    events.OnDeactivate = TNotifyEvent(&e, &Events::Deactivated);
    events.OnMinimize = TNotifyEvent(&e, &Events::Minimized);
    events.OnRestore = TNotifyEvent(&e, &Events::Restored);
    int hintDeactivations = 0, idleUpdates = 0;
    Application->Hooks().deactivated = [&] { ++hintDeactivations; };

    TForm* main = MakeForm(u"main");
    TForm* other = MakeForm(u"other");
    Application->SetMainForm(main);
    main->Show();
    other->Show();
    EXPECT_TRUE(Application->Active());
    SetActiveWindow(nullptr); // another program takes the desktop's focus
    EXPECT_FALSE(Application->Active());
    // Cleared because showing the two forms and losing the focus have already caused events; the
    // counts below start from an inactive application.
    e.log.clear();
    hintDeactivations = 0;
    main->Show();
    EXPECT_TRUE(Application->Active());
    SetActiveWindow(nullptr);
    main->Show();
    // Show activates, losing the focus deactivates, Show activates again. The internal
    // deactivation hook runs along with the one deactivate event.
    EXPECT_EQ(e.log, (std::vector<std::string>{"activate", "deactivate", "activate"}));
    EXPECT_EQ(hintDeactivations, 1);

    e.log.clear();
    Application->Minimize();
    // Minimizing the application takes down every shown form, not just the main one, and Restore
    // brings both back.
    EXPECT_TRUE(IsIconic(main->Handle()) && IsIconic(other->Handle()));
    EXPECT_EQ(main->WindowState(), wsMinimized);
    Application->Restore();
    EXPECT_FALSE(IsIconic(main->Handle()));
    EXPECT_FALSE(IsIconic(other->Handle()));
    EXPECT_EQ(main->WindowState(), wsNormal);

    // The main form's procedure asks the hooks first; other forms never do.
    Application->HookMainWindow(TWindowHook(&e, &Events::Hook));
    SendMessageW(main->Handle(), WM_USER + 7, 0, 0);
    SendMessageW(other->Handle(), WM_USER + 7, 0, 0);
    // A newly built TWindowHook removes the earlier one, so hooks are matched by object and
    // method, not by the instance that was passed in.
    Application->UnhookMainWindow(TWindowHook(&e, &Events::Hook));
    SendMessageW(main->Handle(), WM_USER + 7, 0, 0);
    // Three messages were sent but one "hook" is logged: the second went to a form that doesn't
    // ask the hooks, and the third came after the hook was removed.
    EXPECT_EQ(e.log, (std::vector<std::string>{"minimize", "restore", "hook"}));

    // The idle update runs when the loop has nothing to do; asking for more runs it again.
    Application->Hooks().idleUpdate = [&] {
        // The first run returns true and so asks for another pass. The second returns false, after
        // which the loop would wait for a message; the WM_NULL it posts lets HandleMessage return.
        if (++idleUpdates == 2) PostMessageW(main->Handle(), WM_NULL, 0, 0); // ends the wait
        return idleUpdates < 2;
    };
    // Empties the queue first, so that the HandleMessage calls find nothing to do and go idle.
    Application->ProcessMessages();
    Application->HandleMessage();
    Application->HandleMessage();
    EXPECT_EQ(idleUpdates, 2);
    // Resets all hooks at once, since the lambdas refer to this test's local counters.
    Application->Hooks() = {};
    Application->SetMainForm(nullptr);
}

TEST_F(Forms, TimersTickOnTheFakeClockWithoutCatchingUp) {
    struct Ticks : TObject {
        int n = 0;
        void Tick(TObject*) { ++n; }
    } ticks;
    TTimer timer(nullptr);
    timer.SetInterval(100);
    timer.OnTimer = TNotifyEvent(&ticks, &Ticks::Tick);
    // Starts the interval at the fake clock's present time, so the first tick is due exactly 100
    // ms later.
    timer.Restart();
    for (int i = 0; i < 3; ++i) {
        // Moving the clock makes the tick due but doesn't run the handler; the tick is delivered
        // when the queue is pumped.
        clock_.Advance(100);
        Application->ProcessMessages();
    }
    EXPECT_EQ(ticks.n, 3);
    clock_.Advance(1000); // late: one tick, not ten
    Application->ProcessMessages();
    EXPECT_EQ(ticks.n, 4);
    timer.SetEnabled(false);
    // Five intervals pass with the timer off, and the count must stay at 4.
    clock_.Advance(500);
    Application->ProcessMessages();
    EXPECT_EQ(ticks.n, 4);
}

TEST_F(Forms, ScreenKnowsFontsCursorsAndTheMouse) {
    TStrings* fonts = Screen->Fonts();
    ASSERT_GT(fonts->Count(), 0);
    // Strictly less, so the list must be sorted and also free of duplicates.
    for (Integer i = 1; i < fonts->Count(); ++i)
        EXPECT_LT(fonts->Strings(i - 1), fonts->Strings(i));
    EXPECT_NE(Screen->Cursors(crHourGlass), nullptr);
    EXPECT_EQ(Screen->PixelsPerInch(), 96);
    EXPECT_EQ(Mouse->WheelScrollLines(), 3);
    Mouse->SetCursorPos({321, 123});
    EXPECT_EQ(Mouse->CursorPos(), TPoint(321, 123));
}

} // namespace

namespace {

// What the application's own helpers saw, for the tests of their wiring.
struct Wired : TObject {
    std::vector<std::string> log;
    int updates = 0, executes = 0;
    void Updated(TObject*) { ++updates; }
    void Executed(TObject*) {
        ++executes;
        log.push_back("execute");
    }
    // Leaves the handled flag alone, so an action's own OnUpdate still runs after this one.
    void AppUpdate(TBasicAction* a, bool&) { log.push_back("app update " + rtl::Utf16ToUtf8(a->Name())); }
    void Preview(TObject*, Word& key, TShiftState) { log.push_back("preview " + std::to_string(key)); }
    // Logs without claiming the key, so its absence from a log means that an earlier stage took
    // the key.
    void AppShortCut(TWMKey& k, bool&) { log.push_back("app shortcut " + std::to_string(k.CharCode)); }
    void KeepBusy(TObject*, bool& done) { done = false; } // the idle pass never waits
};

} // namespace

TEST_F(Forms, TheApplicationsHintShowsAfterThePauseAndAClickHidesIt) {
    TForm* f = MakeForm(u"form");
    auto* edit = new Edit(f);
    edit->SetParent(f);
    edit->SetBounds(10, 10, 100, 24);
    // The part before the bar is the text of the popup hint; the part after it goes to
    // Application->Hint.
    edit->SetHint(u"Search|Type to search the library");
    edit->SetShowHint(true);
    f->Show();
    Application->ProcessMessages();
    Application->SetHintPause(300);
    EXPECT_EQ(vcl::HintManager(), Application->HintManager());

    const TPoint over = edit->ClientToScreen({5, 5});
    // The mouse is injected in screen coordinates, hence the conversion of a point inside the
    // edit.
    headless_->InjectMouseMove({over.X, over.Y});
    Application->ProcessMessages();
    // The long text is set as soon as the mouse enters; the popup alone waits for the pause.
    EXPECT_EQ(Application->Hint(), u"Type to search the library");
    // Checks the limit to the millisecond: nothing at 299, the popup at 300.
    clock_.Advance(299);
    Application->ProcessMessages();
    EXPECT_FALSE(Application->HintManager()->HintShowing());
    clock_.Advance(1);
    Application->ProcessMessages();
    ASSERT_TRUE(Application->HintManager()->HintShowing());
    EXPECT_EQ(Application->HintManager()->HintWindow()->HintText(), u"Search");

    headless_->InjectButton(win::MouseButton::Left, true);
    headless_->InjectButton(win::MouseButton::Left, false);
    Application->ProcessMessages();
    EXPECT_FALSE(Application->HintManager()->HintShowing());
    // The pause and the pending hint belong to the shared Application, so neither is left as this
    // test set it.
    Application->SetHintPause(500);
    Application->CancelHint();
}

// An animation's timer steps (timers and the painting they cause) update the actions at most every
// QuietUpdateMs; any other message updates them at the next idle turn as before.
TEST_F(Forms, AnAnimationsStepsUpdateTheActionsAFewTimesASecondOtherWorkAtOnce) {
    Wired w;
    TForm* f = MakeForm(u"form");
    auto* list = new TActionList(f);
    auto* own = new TAction(f);
    own->OnUpdate = TNotifyEvent(&w, &Wired::Updated);
    own->SetActionList(list);
    // Without a handler that keeps done false, HandleMessage on an empty queue would wait for a
    // message that never comes.
    Application->OnIdle = TIdleEvent(&w, &Wired::KeepBusy);
    f->Show();
    Application->ProcessMessages();
    // One idle turn before the starting count is taken, so the update caused by showing the form
    // isn't charged to the animation.
    Application->HandleMessage();
    ASSERT_TRUE(SetTimer(f->Handle(), 77, 20, nullptr));
    const int before = w.updates;
    // A second of 20 ms steps, each one a turn that ends idle.
    for (int step = 0; step < 50; ++step) {
        clock_.Advance(20);
        // Adds painting to each step, since an animation consists of both and neither may count as
        // other work.
        f->Invalidate();
        Application->ProcessMessages();
        Application->HandleMessage();
    }
    const int steps = w.updates - before;
    // Fifty steps of 20 ms make 1000 ms. Updating at every idle turn would give 50 updates; the
    // limit lets through a handful.
    EXPECT_GE(steps, 3);
    EXPECT_LE(steps, 5);
    // Stopped before the next part, so no timer message mixes with the single posted one.
    KillTimer(f->Handle(), 77);
    PostMessageW(f->Handle(), WM_USER + 5, 0, 0);
    Application->ProcessMessages();
    // Read after the message has been handled, so the one update counted below belongs to the idle
    // turn that follows it.
    const int now = w.updates;
    Application->HandleMessage();
    EXPECT_EQ(w.updates, now + 1) << "a message of other work: at once";
    Application->OnIdle = nullptr;
}

TEST_F(Forms, IdleUpdatesTheVisibleFormsActionsAfterTheDelay) {
    Wired w;
    TForm* f = MakeForm(u"form");
    auto* list = new TActionList(f);
    auto* own = new TAction(f);
    own->SetName(u"own");
    own->OnUpdate = TNotifyEvent(&w, &Wired::Updated);
    own->SetActionList(list);
    // Has no handler of its own, so it shows that the application's event is raised for such an
    // action too.
    auto* bare = new TAction(f);
    bare->SetName(u"bare");
    bare->SetActionList(list);
    TApplicationEvents events(nullptr);
    events.OnActionUpdate = TActionEvent(&w, &Wired::AppUpdate);
    Application->OnIdle = TIdleEvent(&w, &Wired::KeepBusy);
    f->Show();
    Application->ProcessMessages();

    Application->SetActionUpdateDelay(200);
    Application->HandleMessage(); // goes idle: the update waits for the delay
    EXPECT_EQ(w.updates, 0);
    // 199 ms is just short of the delay; one more millisecond and a pump bring the update.
    clock_.Advance(199);
    Application->ProcessMessages();
    EXPECT_EQ(w.updates, 0);
    clock_.Advance(1);
    Application->ProcessMessages();
    EXPECT_EQ(w.updates, 1);
    // The application's handler sees every action; one it leaves unhandled still runs its own.
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "app update bare"), w.log.end());
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "app update own"), w.log.end());

    // A hidden form's actions wait; with no delay an idle pass updates at once.
    Application->SetActionUpdateDelay(0);
    // The idle pass below runs with no delay set, so the unchanged count can come only from the
    // form being hidden.
    f->Hide();
    Application->HandleMessage();
    EXPECT_EQ(w.updates, 1);
    f->Show();
    Application->ProcessMessages();
    Application->HandleMessage();
    EXPECT_EQ(w.updates, 2);
    Application->OnIdle = nullptr;
}

TEST_F(Forms, AnActionListsShortcutTypedIntoAnEditFiresOnceAfterKeyPreview) {
    Wired w;
    TForm* f = MakeForm(u"form");
    auto* edit = new Edit(f);
    edit->SetParent(f);
    edit->SetBounds(10, 10, 100, 24);
    f->SetActiveControl(edit);
    auto* list = new TActionList(f);
    auto* find = new TAction(f);
    // Ctrl+E, matched by the key with text \x05 further down, which is the control character that
    // combination types.
    find->SetShortCut(ShortCut(Word('E'), {ssCtrl}));
    find->OnExecute = TNotifyEvent(&w, &Wired::Executed);
    find->SetActionList(list);
    f->SetKeyPreview(true);
    f->OnKeyDown = TKeyEvent(&w, &Wired::Preview);
    TApplicationEvents events(nullptr);
    events.OnShortCut = TShortCutEvent(&w, &Wired::AppShortCut);
    f->Show();
    ASSERT_EQ(GetFocus(), edit->Handle());

    Key('E', U'\x05', true);
    Application->ProcessMessages();
    // Preview and shortcut both see the key on its way, yet the action may run just once. There is
    // no "app shortcut 69" in the log because the form's action list had already taken the key.
    EXPECT_EQ(w.executes, 1);
    // Control's preview, the application's turn (nothing took Ctrl), then Ctrl+E: previewed, run.
    EXPECT_EQ(w.log, (std::vector<std::string>{"preview 17", "app shortcut 17", "preview 69", "execute"}));
    EXPECT_EQ(edit->seen, std::vector<std::string>{"down 17"}); // neither the key nor its text
}

// A control answering WM_GETDLGCODE with the given code: a text edit (characters and a
// selection) or a list that takes characters for its incremental search.
class CodedEdit : public Edit {
public:
    CodedEdit(TComponent* owner, LRESULT code) : Edit(owner), code_(code) {}

protected:
    // Answers the dialog code query itself, without the base class, so the given code is the whole
    // answer. Everything else goes on to Edit, which keeps the key log working.
    void Dispatch(TMessage& m) override {
        if (m.Msg == WM_GETDLGCODE) {
            m.Result = code_;
            return;
        }
        Edit::Dispatch(m);
    }

private:
    LRESULT code_;
};

// The main form's shortcuts work from a non-modal companion, but a plain letter or space typed
// into the companion's edit is the edit's text: a player's "R" must not eat the "r" of a title.
TEST_F(Forms, TheMainFormsPlainKeysDoNotTakeWhatIsTypedIntoACompanionsEdit) {
    Wired w;
    TForm* main = MakeForm(u"main");
    Application->SetMainForm(main);
    auto* list = new TActionList(main);
    // All the actions share one handler, so the counter tells whether a shortcut ran but not
    // which; the loop below therefore sends one key at a time and resets the count.
    for (TShortCut sc : {ShortCut(Word('R'), {}), ShortCut(Word(VK_SPACE), {}), ShortCut(Word(VK_DELETE), {}),
                         ShortCut(Word(VK_RETURN), {}), ShortCut(Word('A'), {ssCtrl}),
                         ShortCut(Word('E'), {ssCtrl}), ShortCut(Word(VK_F4), {})}) {
        auto* a = new TAction(main);
        a->SetShortCut(sc);
        a->OnExecute = TNotifyEvent(&w, &Wired::Executed);
        a->SetActionList(list);
    }
    main->Show();
    TForm* companion = MakeForm(u"companion", Bounds(400, 100, 300, 200));
    // Wanting characters together with having a selection is what marks a text edit here.
    auto* typing = new CodedEdit(companion, DLGC_WANTCHARS | DLGC_HASSETSEL);
    typing->SetParent(companion);
    typing->SetBounds(10, 10, 100, 24);
    auto* plain = new Edit(companion); // a control that takes no characters
    plain->SetParent(companion);
    plain->SetBounds(10, 40, 100, 24);
    companion->SetActiveControl(typing);
    companion->Show();
    Application->ProcessMessages();
    ASSERT_EQ(GetFocus(), typing->Handle());

    struct Case {
        UINT vk;
        char32_t text;
        bool ctrl;
        // Whether the main form's action must run; if not, the edit must have received the key.
        bool runs;
    };
    // The edit's keys: letters, space, Delete, Enter, Ctrl+A (select all); the others stay the
    // main form's.
    for (const Case& c :
         {Case{'R', U'r', false, false}, Case{VK_SPACE, U' ', false, false}, Case{VK_DELETE, 0, false, false},
          Case{VK_RETURN, U'\r', false, false}, Case{'A', U'\x01', true, false},
          Case{'E', U'\x05', true, true}, Case{VK_F4, 0, false, true}}) {
        w.executes = 0;
        typing->seen.clear();
        Key(c.vk, c.text, c.ctrl);
        Application->ProcessMessages();
        EXPECT_EQ(w.executes, c.runs ? 1 : 0) << c.vk;
        // The edit has the key itself (and its character, where it makes one).
        const std::string down = "down " + std::to_string(c.vk);
        // Searched for rather than compared with the whole log, because Ctrl+A also leaves a "down
        // 17" for Control.
        if (!c.runs)
            EXPECT_NE(std::find(typing->seen.begin(), typing->seen.end(), down), typing->seen.end()) << c.vk;
        // Delete makes no character and is skipped by its zero text; Ctrl+A is left out by its key
        // code.
        if (!c.runs && c.text && c.vk != 'A')
            EXPECT_EQ(typing->seen.back(), "char " + std::to_string(int(c.text))) << c.vk;
    }
    // Where the focus is no text edit (a control that takes no characters, a list that searches
    // by them), the letter is the main form's shortcut.
    auto* searching = new CodedEdit(companion, DLGC_WANTCHARS | DLGC_WANTARROWS);
    searching->SetParent(companion);
    searching->SetBounds(10, 70, 100, 24);
    // Neither control reports a selection, so plain R must run the main form's action from both,
    // although the searching one does want characters.
    for (TWinControl* focus : {static_cast<TWinControl*>(plain), static_cast<TWinControl*>(searching)}) {
        focus->SetFocus();
        Application->ProcessMessages();
        w.executes = 0;
        Key('R', U'r');
        Application->ProcessMessages();
        EXPECT_EQ(w.executes, 1);
    }
    Application->SetMainForm(nullptr);
}

} // namespace vcl_forms_test
