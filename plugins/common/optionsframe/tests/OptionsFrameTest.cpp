// The options-page wrapper on the headless back end: the page inside a foreign window, its size,
// and the dialog's keyboard requests over a page of edits (one without a tab stop).
#include "plugins/common/optionsframe/apiWrappersUI.h"

#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

namespace {

// Dispatches what is queued and returns as soon as the queue is empty; it does not wait for new
// messages.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A page of three edits with tops at 10, 40 and 70 that handles one dialog key itself.
class TTestPageForm : public TZOLVCustomOptionsFrameForm {
public:
    explicit TTestPageForm(HWND parent) : TZOLVCustomOptionsFrameForm(parent) {}
    void AfterConstruction() override {
        TZOLVCustomOptionsFrameForm::AfterConstruction();
        for (int i = 0; i < 3; ++i) {
            TEdit* e = new TEdit(this);
            e->SetParent(this);
            e->SetBounds(10, 10 + 30 * i, 100, 24);
            edits[i] = e;
        }
        // This makes the two kinds of move tell apart: Tab from the first edit lands on the third,
        // while a sibling move back from the third lands on this one.
        edits[1]->SetTabStop(false);
    }
    void Dispatch(TMessage& message) override {
        // The 1 comes back through SendMessageW, and DialogKey turns it into -1. Returning early
        // keeps the base class from handling the key as well.
        if (message.Msg == CM_DIALOGKEY && message.WParam == 'K') {
            message.Result = 1;
            return;
        }
        TZOLVCustomOptionsFrameForm::Dispatch(message);
    }
    TEdit* edits[3] = {};
};

class TTestPage : public TZOLVCustomOptionsFrame {
public:
    // No core is passed, which makes GetName fail when it needs a string object.
    TTestPage() : TZOLVCustomOptionsFrame(nullptr) {}
    // The cast holds because CreateFrameForm makes no other form type; without a page the result
    // is null.
    TTestPageForm* Page() const { return static_cast<TTestPageForm*>(Form()); }

protected:
    std::unique_ptr<TZOLVCustomOptionsFrameForm> CreateFrameForm(HWND parent) override {
        return std::unique_ptr<TZOLVCustomOptionsFrameForm>(rtl::New<TTestPageForm>(parent));
    }
};

class OptionsFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The back end is swapped before a window exists. TearDown puts the old one back last,
        // after the host is destroyed and its messages are drained.
        previous_ = win::SetWindowBackend(backend_);
        // Both tests use this class name, and a name can be registered only once, so the static
        // runs the registration a single time per process.
        static const ATOM cls = [] {
            WNDCLASSW wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"OptionsFrameTestHost";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(cls, 0);
        // A popup without borders has a client area as large as the window, so the page should
        // report exactly 470 by 485.
        host_ = CreateWindowExW(0, u"OptionsFrameTestHost", u"", WS_POPUP | WS_VISIBLE, 100, 100, 470, 485,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
        page_ = rtl::New<TTestPage>();
    }
    void TearDown() override {
        // The page's window is a child of the host, so it is freed first, while the host still
        // exists.
        page_->DestroyFrame();
        page_.Reset();
        DestroyWindow(host_);
        Pump();
        win::SetWindowBackend(previous_);
    }
    TWinControl* Active() { return page_->Page()->ActiveControl(); }

    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previous_;
    HWND host_ = nullptr;
    ComPtr<TTestPage> page_;
};

TEST_F(OptionsFrameTest, MakesThePageInsideTheDialogsWindow) {
    HWND wnd = page_->CreateFrame(host_);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(page_->Form()->ParentWindow(), host_) << "a foreign window";
    EXPECT_EQ(page_->Form()->Parent(), nullptr);
    RECT r{};
    GetClientRect(wnd, &r);
    EXPECT_EQ(r.right, 470);
    EXPECT_EQ(r.bottom, 485);
    EXPECT_TRUE(IsWindowVisible(wnd));
    // Starting from a non-null value proves that GetName clears the result even when it fails.
    IZOLVString* name = reinterpret_cast<IZOLVString*>(1);
    EXPECT_EQ(page_->GetName(&name), E_UNEXPECTED) << "no core to make the text";
    EXPECT_EQ(name, nullptr);
    page_->DestroyFrame();
    EXPECT_EQ(page_->Form(), nullptr);
    EXPECT_FALSE(IsWindow(wnd));

    // The dialog's own control (the class library of this process) becomes the parent.
    std::unique_ptr<TForm> dialog(rtl::New<TForm>(nullptr));
    dialog->SetBounds(0, 0, 600, 500);
    TEdit* container = new TEdit(dialog.get());
    container->SetParent(dialog.get());
    container->SetBounds(0, 0, 300, 200);
    wnd = page_->CreateFrame(container->Handle());
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(page_->Form()->Parent(), container);
    EXPECT_EQ(GetParent(wnd), container->Handle());
    GetClientRect(wnd, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    // The form sits inside the container, so it is freed before the dialog that owns the container
    // goes out of scope.
    page_->DestroyFrame();
}

TEST_F(OptionsFrameTest, KeyboardRequests) {
    // Without a page every request answers false.
    EXPECT_EQ(page_->SelectFirstControl(), 0);
    EXPECT_EQ(page_->SelectNextControl(-1, -1), 0);
    EXPECT_EQ(page_->DialogKey('K', 0), 0);
    ASSERT_NE(page_->CreateFrame(host_), nullptr);
    TEdit** e = page_->Page()->edits;
    Pump();
    // The next requests must start from no control, whatever showing the page made active.
    page_->Page()->SetActiveControl(nullptr);

    // Other keys without an active control: nothing.
    EXPECT_EQ(page_->SelectNextControl(-1, 0), 0);
    // Tab without an active control: the first tab stop forwards, the last backwards.
    EXPECT_EQ(page_->SelectNextControl(0, -1), -1);
    EXPECT_EQ(Active(), e[2]);
    EXPECT_EQ(page_->SelectFirstControl(), -1);
    EXPECT_EQ(Active(), e[0]);
    // Tab skips the control without a tab stop and stops at the end (the dialog moves on).
    EXPECT_EQ(page_->SelectNextControl(-1, -1), -1);
    EXPECT_EQ(Active(), e[2]);
    // From index 2 the next step is 3, past the end of the list, so the search returns null and
    // the answer is 0.
    EXPECT_EQ(page_->SelectNextControl(-1, -1), 0);
    // Arrow-style moves take every focusable sibling.
    EXPECT_EQ(page_->SelectNextControl(0, 0), -1);
    EXPECT_EQ(Active(), e[1]);

    EXPECT_EQ(page_->DialogKey('K', 0), -1) << "handled by the form";
    EXPECT_EQ(page_->DialogKey('J', 0), 0);
    EXPECT_EQ(page_->DialogChar('x', 0), 0);
}

} // namespace
