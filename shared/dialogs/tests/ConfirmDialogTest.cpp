// The replace confirmation headless: each button's answer, Enter and Escape, the close button
// as Cancel, the question beep, and the description of a file the file manager cannot read.

#include "shared/dialogs/ZOLVConfirmDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace confirmdialogtest {

int beeps = 0;
UINT lastBeep = 0;
void CountBeep(UINT type) {
    ++beeps;
    lastBeep = type;
}

class ConfirmDialog : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        previousBeep_ = vcl::SetBeepHook(&CountBeep);
        beeps = 0;
        const std::string base = zolv::testing::MakeTempDir("confirm").string();
        existing_ = base + "/old.bin";
        incoming_ = base + "/new.bin";
        std::ofstream(existing_) << std::string(2048, 'x');
        std::ofstream(incoming_) << "abc";
    }
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        vcl::SetBeepHook(previousBeep_);
        Application->ProcessMessages();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Runs the dialog with `act` done inside its modal loop.
    TModalResult Ask(const std::function<void(TZOLVConfirmDialogForm*)>& act) {
        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<TZOLVConfirmDialogForm*>(r.form);
            if (!form) return std::nullopt;
            shown_ = form->lbFile1->Caption() + u"|" + form->lbFile2->Caption();
            act(form);
            return std::nullopt;
        });
        return ReplaceConfirmation(rtl::Utf8ToUtf16(existing_), rtl::Utf8ToUtf16(incoming_));
    }
    void Key(UINT vk) {
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
    }

    std::string existing_, incoming_;
    UnicodeString shown_;
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    vcl::BeepHook previousBeep_ = nullptr;
};

TEST_F(ConfirmDialog, EveryButtonReturnsItsAnswer) {
    struct Case {
        TVUXButton* TZOLVConfirmDialogForm::*button;
        TModalResult expected;
    } const cases[] = {{&TZOLVConfirmDialogForm::B1, mrYes}, {&TZOLVConfirmDialogForm::B2, mrYesToAll},
                       {&TZOLVConfirmDialogForm::B3, mrNo},  {&TZOLVConfirmDialogForm::B4, mrNoToAll},
                       {&TZOLVConfirmDialogForm::B5, mrOk},  {&TZOLVConfirmDialogForm::B6, mrCancel}};
    for (const Case& c : cases) {
        EXPECT_EQ(Ask([&](TZOLVConfirmDialogForm* f) {
                      TVUXButton* b = f->*c.button;
                      b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                      b->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
                  }),
                  c.expected);
    }
    EXPECT_EQ(beeps, 6);
    EXPECT_EQ(lastBeep, UINT(MB_ICONQUESTION));
}

TEST_F(ConfirmDialog, EnterIsYesEscapeIsNoAndTheCloseButtonCancels) {
    EXPECT_EQ(Ask([&](TZOLVConfirmDialogForm* f) {
                  f->B4->SetFocus(); // the focus does not change what Enter means
                  Key(VK_RETURN);
              }),
              mrYes);
    EXPECT_EQ(Ask([&](TZOLVConfirmDialogForm*) { Key(VK_ESCAPE); }), mrNo);
    EXPECT_EQ(Ask([&](TZOLVConfirmDialogForm* f) { headless_->InjectClose(f->Handle()); }), mrCancel);
}

TEST_F(ConfirmDialog, DescribesBothFilesOnThreeLines) {
    // A fixed write time, so the third line is known.
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    ASSERT_EQ(::utime(existing_.c_str(), &times), 0);
    Ask([](TZOLVConfirmDialogForm* f) { f->SetModalResult(mrNo); });
    const UnicodeString first = rtl::Utf8ToUtf16(existing_) + u"\r\n" + SizeFormat(2048, true) + u"\r\n";
    ASSERT_EQ(shown_.substr(0, first.size()), first);
    // Not audio, and no file manager here: the size alone; then the write time.
    EXPECT_NE(shown_.find(u"2024.03.05 07:08:09|"), UnicodeString::npos) << rtl::Utf16ToUtf8(shown_);
    EXPECT_NE(shown_.find(rtl::Utf8ToUtf16(incoming_) + u"\r\n" + SizeFormat(3, true) + u"\r\n"),
              UnicodeString::npos);
}

// The dialog's controls are made with their construction finished: a group box whose caption
// shows a check box draws it and toggles it with its own button style.
TEST_F(ConfirmDialog, ItsGroupBoxesCanCarryACheckBox) {
    Ask([](TZOLVConfirmDialogForm* f) {
        for (TVUXGroupBox* box : {f->gbFile1, f->gbFile2}) {
            ASSERT_NE(box->StyleButton(), nullptr);
            box->SetCheckBoxMode(msgcbNormal);
            box->Repaint();
            ASSERT_TRUE(box->GetCheckBoxState());
            box->CaptionSubControl()->KeyDown(VK_SPACE);
            box->CaptionSubControl()->KeyUp(VK_SPACE);
            EXPECT_FALSE(box->GetCheckBoxState());
        }
        f->SetModalResult(mrCancel);
    });
}

} // namespace confirmdialogtest
