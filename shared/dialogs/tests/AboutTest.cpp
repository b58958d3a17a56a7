// The about dialog headless on a fake clock: the credits with and without language files, the
// banner's scrolling (wrapping both ways, Shift reversing, Space stopping), the form timer
// starting it, and a second open while one is shown; then one real run on Xvfb.

#include "shared/dialogs/ZOLVAbout.h"
#include "shared/dialogs/ZOLVAboutBanner.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace abouttest {

namespace fs = std::filesystem;

// Runs the about dialog without a display or real time: a headless window backend holds its
// windows and a fake clock decides when its timers are due. A test builds a form, advances the
// clock and calls ProcessMessages to deliver the ticks, then reads the banner's position, lines
// and rows. Clock, backend and language folder are global to the process, so they are saved and
// put back around each test. The last test stands outside the fixture, on a real X server and real
// time.
class About : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        savedPath_ = LangFilePath;
        dir_ = zolv::testing::MakeTempDir("about-langs");
        // The new folder is empty, so the credits list just the translations a test writes into
        // it.
        LangFilePath = rtl::Utf8ToUtf16(dir_.string()) + u"/";
    }
    // Pending messages run while the headless backend and fake clock are still in place. The
    // responder goes first, because it may hold references to locals of a test that has ended.
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        Application->ProcessMessages();
        LangFilePath = savedPath_;
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Author and language name end up in the credits as one line, "+Author - Name".
    void WriteLang(const std::string& name, const std::string& author, const std::string& language) {
        zolv::testing::WriteFileBytes(dir_ / name, "\xEF\xBB\xBF[File]\r\nAuthor=" + author +
                                                       "\r\nName=" + language + "\r\n");
    }

    win::FakeClock clock_{5000};
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    UnicodeString savedPath_;
    fs::path dir_;
};

TEST_F(About, CreditsNameEveryTranslationInLogicalOrder) {
    const UnicodeString none = AboutCreditsText();
    EXPECT_EQ(none.substr(0, 8), u"Author\r\n");
    // Without language files the Translations title stays, followed directly by the two blank
    // lines that close a section.
    EXPECT_NE(
        none.find(u"Translations\r\n\r\n\r\nThe author would like to thank everybody, who made detailed and "
                  u"stimulating commentaries\r\n"),
        UnicodeString::npos);
    EXPECT_NE(none.find(u"\r\nfor your new ideas!\r\n\r\n\r\n"), UnicodeString::npos);
    for (const char16_t* title :
         {u"\r\nDesign\r\n+", u"\r\nPromoter\r\n+", u"\r\nThanks for the help with Audio Converter\r\n+",
          u"\r\nTesters\r\n+", u"\r\nSpecial Thanks\r\n+"})
        EXPECT_NE(none.find(title), UnicodeString::npos) << rtl::Utf16ToUtf8(title);

    // German is written first and "Max 10" sorts before "Max 9" character by character, yet Max 9
    // has to come first.
    WriteLang("German.lng", "Max 10", "Deutsch");
    WriteLang("Czech.lng", "Max 9", "Cestina");
    const UnicodeString two = AboutCreditsText();
    EXPECT_NE(two.find(u"Translations\r\n+Max 9 - Cestina\r\n+Max 10 - Deutsch\r\n\r\n\r\nThe author"),
              UnicodeString::npos)
        << rtl::Utf16ToUtf8(two);
}

TEST_F(About, TheBannerScrollsUpWrapsAndReversesWithShift) {
    // Without an owner component the form belongs to the unique_ptr alone.
    std::unique_ptr<TZOLVAboutForm> form(rtl::New<TZOLVAboutForm>(static_cast<TComponent*>(nullptr)));
    TZOLVAboutBanner* banner = form->Banner;
    EXPECT_EQ(form->lbVersionInfo->Caption(), ZOLVVersionFullString());
    EXPECT_EQ(form->lbBuildDate->Caption(), ZOLVVersionDate());
    EXPECT_TRUE(banner->Lines().empty());
    // The form's first tick starts the banner with the credits.
    clock_.Advance(150);
    // Advancing the clock only makes the timer due; its handler runs in here.
    Application->ProcessMessages();
    ASSERT_FALSE(banner->Lines().empty());
    EXPECT_EQ(banner->Lines().front(), u"Author");
    // Position is the top of the text within the banner, so at Height the text waits just below
    // the visible part.
    EXPECT_EQ(banner->Position(), banner->Height());
    EXPECT_TRUE(banner->Scrolling());

    banner->Start(u"Title\r\n+one\r\n+two");
    ASSERT_EQ(banner->Lines().size(), 3u);
    const Integer h = banner->Height();
    banner->Step(false);
    EXPECT_EQ(banner->Position(), h - 1);
    // One step is done already, so h - 1 + 48 more lead to h - 1 - (h - 1 + 48) = -48. The three
    // lines are 48 pixels high together.
    for (Integer i = 0; i < h - 1 + 48; ++i)
        banner->Step(false);
    EXPECT_EQ(banner->Position(), -48); // the whole text just left the top
    // A step further would be -49, so the text starts again from the bottom.
    banner->Step(false);
    EXPECT_EQ(banner->Position(), h);
    // Shift moves it down; past the bottom it comes back from above.
    banner->Step(true);
    EXPECT_EQ(banner->Position(), -48);
    // Down to -47 and up again to -48: away from the ends the two directions cancel out.
    banner->Step(true);
    banner->Step(false);
    EXPECT_EQ(banner->Position(), -48);
    // The timer moves it by a pixel per 30 ms; Space stops and restarts it.
    banner->Start(u"Title\r\n+one\r\n+two");
    // Read after Start, which has to move the text away from -48: from there the next tick would
    // wrap to h and not give before - 1.
    const Integer before = banner->Position();
    clock_.Advance(30);
    Application->ProcessMessages();
    EXPECT_EQ(banner->Position(), before - 1);
    // The form was hidden until now; it must be shown before the banner can take the focus and
    // with it the injected Space.
    form->Show();
    banner->SetFocus();
    headless_->InjectKey(VK_SPACE, true);
    headless_->InjectKey(VK_SPACE, false);
    Application->ProcessMessages();
    EXPECT_FALSE(banner->Scrolling());
    // Time for three ticks, which would give before - 4 if the banner still ran.
    clock_.Advance(90);
    Application->ProcessMessages();
    EXPECT_EQ(banner->Position(), before - 1);
}

// The credits' long lines go on in rows below that fit the banner (nothing cut at its right
// edge), with every word kept; the licence and history links name the texts the program ships.
TEST_F(About, LongCreditLinesWrapAndTheLinksNameTheShippedTexts) {
    std::unique_ptr<TZOLVAboutForm> form(rtl::New<TZOLVAboutForm>(static_cast<TComponent*>(nullptr)));
    TZOLVAboutBanner* banner = form->Banner;
    banner->Start(AboutCreditsText());
    // Lines are the lines of the text as given, Rows what they become after wrapping to the
    // banner's width.
    ASSERT_GT(banner->Rows().size(), banner->Lines().size()) << "the long lines take more than a row";
    TFont bold;
    // Title rows are measured in bold, so the style is changed on a copy that otherwise matches
    // the banner's font.
    bold.Assign(banner->Font());
    bold.SetStyle(TFontStyles{fsBold});
    UnicodeString words;
    for (const TZOLVAboutBanner::TRow& row : banner->Rows()) {
        const Integer width = WideTextSize(row.Title ? bold.Handle() : banner->Font()->Handle(), row.Text).cx;
        // An indented row starts one line height further right, which leaves it that much less
        // room.
        EXPECT_LE(width + (row.Indented ? banner->LineHeight() : 0), banner->Width())
            << rtl::Utf16ToUtf8(row.Text);
        // Rows are joined by a blank, so a phrase split between two rows is still found below.
        if (!row.Text.empty()) words += row.Text + u" ";
    }
    EXPECT_NE(words.find(u"commentaries on the work at every stage"), UnicodeString::npos)
        << rtl::Utf16ToUtf8(words);

    // Only the last 16 characters are compared, the length of "Help/License.txt" and of
    // "Help/History.txt", as the folder before them depends on the installation.
    EXPECT_EQ(rtl::Utf16ToUtf8(form->L5->URL()).substr(rtl::Utf16ToUtf8(form->L5->URL()).size() - 16),
              "Help/License.txt");
    EXPECT_EQ(rtl::Utf16ToUtf8(form->L6->URL()).substr(rtl::Utf16ToUtf8(form->L6->URL()).size() - 16),
              "Help/History.txt");
    for (const char* text : {"License.txt", "History.txt"})
        EXPECT_TRUE(fs::exists(fs::path(ZOLV_DIST_DIR) / "Help" / text)) << text;
    // The version line is white with a grey outline: readable on the white ground.
    EXPECT_EQ(form->lbVersionInfo->Style()->Effect(), sleContour);
    EXPECT_EQ(form->lbVersionInfo->Style()->GetColor(3), TColor(0x707070));
}

TEST_F(About, OpeningItWhileItIsOpenDoesNothing) {
    int shown = 0;
    bool wasOpen = false;
    // Stands in for the modal loop: mrOk ends the about dialog at once, while nullopt leaves other
    // forms to the usual handling.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (!dynamic_cast<TZOLVAboutForm*>(r.form)) return std::nullopt;
        ++shown;
        wasOpen = AboutDialogIsOpen();
        ShowAboutDialog(); // returns at once
        return mrOk;
    });
    ShowAboutDialog();
    // A second dialog would have come through the responder again and raised the count to 2.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(wasOpen);
    EXPECT_FALSE(AboutDialogIsOpen());
}

TEST(AboutOnXServer, ShowsTheCreditsAndARealClickOnOkCloses) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    std::unique_ptr<TZOLVAboutForm> form(rtl::New<TZOLVAboutForm>(static_cast<TComponent*>(nullptr)));
    // With the designed position and no border, the client area starts at exactly (60, 40) on the
    // screen, which the click below counts on.
    form->SetPosition(poDesigned);
    form->SetBorderStyle(bsNone);
    form->SetLeft(60);
    form->SetTop(40);
    form->Show();
    pump();
    // The credits arrive with the form's timer, here in real time, so the test waits for them up
    // to 15 seconds.
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return form->Showing() && !form->Banner->Lines().empty(); }, 15000, pump));
    std::string found;
    ASSERT_EQ(
        zolv::testing::RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "About"}, &found),
        0);
    // The middle of the button in form coordinates, right also if the button sits inside another
    // control.
    const TPoint p =
        form->B1->ClientToParent(TPoint(form->B1->Width() / 2, form->B1->Height() / 2), form.get());
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            // The click is repeated on every try, so one that comes too early does no harm.
            zolv::testing::RunTool(
                {"xdotool", "mousemove", std::to_string(60 + p.X), std::to_string(40 + p.Y), "click", "1"});
            // Gives the click time to pass through the message loop before the result is read.
            for (int i = 0; i < 20; ++i)
                pump();
            return form->ModalResult() == mrOk;
        },
        15000, pump));
}

} // namespace abouttest
