// The quick tag editor's controls headless: the image address of a dropped HTML fragment, the
// resize submenu's sizes, the rating control's marks, the album-art display loading pictures
// made by ffmpeg from files and over HTTP from a loopback server (a failed download keeps what
// was shown), and the edit-field menu's conversions.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace qtecomponentstest {

namespace fs = std::filesystem;

// Reads the path's narrow string as UTF-8 and gives the UTF-16 text that the display's load
// methods take.
UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

TEST(QteComponents, TheImageAddressOfAnHtmlFragment) {
    // The table covers quoted and bare values, tag and attribute names in either case, and src
    // after another attribute. A bare value ends at a space or at the closing bracket, and a
    // missing or empty src yields an empty string.
    struct Case {
        const char16_t* html;
        const char16_t* source;
    } const cases[] = {
        {u"<p><img src=\"http://a/b.jpg\" alt=\"x\"></p>", u"http://a/b.jpg"},
        {u"<IMG alt=x SRC=http://a/c.png width=10>", u"http://a/c.png"},
        {u"<img src=http://a/d.gif>", u"http://a/d.gif"},
        {u"<img alt=\"no source\">", u""},
        {u"<p>no image</p>", u""},
        {u"<img src=\"\">", u""},
        {u"<img src=http://a/e.jpg", u"http://a/e.jpg"}, // cut off: all of it
    };
    for (const Case& c : cases)
        EXPECT_EQ(QTEExtractImageSource(c.html), c.source) << rtl::Utf16ToUtf8(c.html);
}

TEST(QteComponents, ResizeItemsOfA1000By800Picture) {
    // Each size is the original scaled by its factor: 67% of 1000 x 800 gives 670 x 536. Factor
    // counts hundredths of a percent, so 6700 is divided by 100 for the text shown.
    const auto items = QTEResizeItems(1000, 800);
    std::vector<std::string> shown;
    for (const TZOLVQTEResizeItem& i : items)
        shown.push_back(std::to_string(i.Factor / 100) + "% - " + std::to_string(i.Width) + " x " +
                        std::to_string(i.Height));
    EXPECT_EQ(shown, (std::vector<std::string>{"100% - 1000 x 800", "67% - 670 x 536", "50% - 500 x 400",
                                               "33% - 330 x 264", "25% - 250 x 200", "10% - 100 x 80"}));
    // A picture with a zero side offers no sizes at all, not a list of empty ones.
    EXPECT_TRUE(QTEResizeItems(0, 10).empty());
}

// Puts one album-art display on the headless root and counts its OnChange calls in changes_, so a
// test can tell a notification from a mere change of state. Each test gets its own temporary
// directory for the pictures it makes.
class QteDisplay : public HeadlessRootTest<BareRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        dir_ = zolv::testing::MakeTempDir("qte-display");
        // The root is passed as owner, so the fixture keeps a plain pointer and never deletes the
        // display itself.
        display_ = rtl::New<TZOLVQTEAlbumArtDisplay>(static_cast<TComponent*>(root_.get()));
        display_->SetParent(root_.get());
        display_->SetBounds(0, 0, 96, 96);
        display_->OnChange = TNotifyEvent(this, &QteDisplay::Changed);
    }
    void TearDown() override {
        // Has to come before the base class teardown: a test may end with a download still
        // running, and display_ is not to be used once the root is gone.
        display_->CancelTask();
        HeadlessRootTest::TearDown();
        fs::remove_all(dir_);
    }
    void Changed(TObject*) { ++changes_; }
    // The name's extension picks the image format ffmpeg writes, and size is its "WxH" text. A
    // failed run is recorded but the path is still returned, so later checks may fail as well.
    fs::path Picture(const char* name, const char* size) {
        const fs::path p = dir_ / name;
        EXPECT_EQ(
            zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    std::string("color=green:s=") + size, "-frames:v", "1", p.string()}),
            0);
        return p;
    }
    // Runs the main thread's queued calls and messages until done() holds, since a download
    // finishes only through them. With nothing arriving, 6000 rounds of up to 10 ms give up after
    // about a minute; the final done() then reports false.
    bool ServeUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i) {
            CheckSynchronize(10);
            PumpMessages();
        }
        return done();
    }

    fs::path dir_;
    TZOLVQTEAlbumArtDisplay* display_ = nullptr;
    int changes_ = 0;
};

TEST_F(QteDisplay, FilesThatArePicturesAreShownAndOthersLeaveItEmpty) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path png = Picture("front.png", "40x30"), other = Picture("other.png", "8x8");
    // Plain text under a picture's extension, so the load has to judge by content and not by name.
    zolv::testing::WriteFileBytes(dir_ / "fake.jpg", "not a picture at all");
    display_->LoadFromFile(W(png));
    EXPECT_EQ(changes_, 1);
    ASSERT_TRUE(display_->HasPicture());
    EXPECT_EQ(display_->GetSourceKind(), aasUserFile);
    EXPECT_EQ(display_->GetPictureSize(), TSize(40, 30));
    // The hint must begin with the file name, hence position 0, while the size only has to occur
    // somewhere in it.
    EXPECT_EQ(display_->GetPictureHint().find(u"front.png, "), 0u);
    EXPECT_NE(display_->GetPictureHint().find(u", 40x30"), UnicodeString::npos);

    // A file that is no picture clears the one shown before, unlike a failed download, which
    // leaves it in place.
    display_->LoadFromFile(W(dir_ / "fake.jpg"));
    EXPECT_EQ(changes_, 2); // told even so
    EXPECT_FALSE(display_->HasPicture());
    EXPECT_EQ(display_->GetSourceKind(), aasNone);
    EXPECT_EQ(display_->GetPictureHint(), u"");

    // Two dropped files: the first is taken.
    EXPECT_TRUE(display_->LoadFromData({W(other), W(png)}, u"", u""));
    EXPECT_EQ(display_->GetPictureSize(), TSize(8, 8));
    // No files, no image in the HTML and only blanks as text: there is nothing to load, and the
    // result says so.
    EXPECT_FALSE(display_->LoadFromData({}, u"<p>nothing</p>", u"  "));
}

TEST_F(QteDisplay, ADownloadedPictureIsTakenAndAFailedOneKeepsWhatWasShown) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const std::string bytes = zolv::testing::ReadFileBytes(Picture("net.png", "20x10"));
    // The handler refers to bytes without copying it, so bytes is declared first and outlives the
    // server.
    zolv::testing::HttpTestServer server(
        [&](const zolv::testing::HttpTestRequest& r, zolv::testing::HttpTestConnection& c) {
            if (r.target == "/cover.png")
                c.Send(zolv::testing::HttpResponse(200, "OK", {"Content-Type: image/png"}, bytes));
            else if (r.target == "/text")
                c.Send(zolv::testing::HttpResponse(200, "OK", {"Content-Type: text/plain"}, "no picture"));
            else
                c.Send(zolv::testing::HttpResponse(404, "Not Found", {}, "gone"));
        });
    // An HTML fragment dropped: its image address is fetched.
    ASSERT_TRUE(display_->LoadFromData(
        {}, rtl::Utf8ToUtf16("<img alt=x src=" + server.Url("/cover.png") + " width=5>"), u""));
    // The call returns while the download is still running; the picture can be checked only after
    // the wait below.
    EXPECT_TRUE(display_->GetBusy());
    ASSERT_TRUE(ServeUntil([&] { return !display_->GetBusy(); }));
    ASSERT_TRUE(display_->HasPicture());
    EXPECT_EQ(display_->GetSourceKind(), aasInternet);
    EXPECT_EQ(display_->GetPictureSize(), TSize(20, 10));
    EXPECT_EQ(server.Requests().back().target, "/cover.png");

    // Not found, and found but no picture: what was shown stays.
    for (const char* path : {"/missing.png", "/text"}) {
        display_->LoadFromURL(rtl::Utf8ToUtf16(server.Url(path)));
        ASSERT_TRUE(ServeUntil([&] { return !display_->GetBusy(); })) << path;
        EXPECT_EQ(display_->GetPictureSize(), TSize(20, 10)) << path;
        EXPECT_EQ(display_->GetSourceKind(), aasInternet) << path;
        // The busy animation is back at its first step once the download has ended, even when it
        // failed.
        EXPECT_EQ(display_->GetAnimationStep(), 0);
    }
}

TEST_F(QteDisplay, TheRatingControlFollowsThePointer) {
    auto* mark = rtl::New<TZOLVQTEMarkControl>(static_cast<TComponent*>(root_.get()));
    mark->SetParent(root_.get());
    mark->SetBounds(10, 100, 300, 50); // always five frames wide, one high
    EXPECT_EQ(mark->Width(), 5 * TZOLVQTEMarkControl::FrameSize);
    EXPECT_EQ(mark->Height(), TZOLVQTEMarkControl::FrameSize);
    // The change from 0 to 1 lies between x 7 and 8, so the pointer can also choose no rating at
    // the left edge. A large x such as 200 stays at 5.
    struct Case {
        Integer x, rating;
    } const cases[] = {{0, 0}, {7, 0}, {8, 1}, {40, 3}, {79, 5}, {200, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(mark->RatingAt(c.x), c.rating) << c.x;
    // Starts at -1, which is no rating, so a 3 later can only have come from the event.
    Integer set = -1;
    struct Receiver {
        Integer* set;
        void Got(TObject*, Integer r) { *set = r; }
    } receiver{&set};
    mark->OnSetRating = TZOLVQTESetRatingEvent(&receiver, &Receiver::Got);
    // Moving changes the hover rating alone; the rating itself waits for the click. By the table
    // above, x 40 stands for 3.
    mark->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(40, 5));
    EXPECT_EQ(mark->GetHoverRating(), 3);
    EXPECT_EQ(mark->GetRating(), 0);
    mark->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 5));
    mark->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, 5));
    EXPECT_EQ(set, 3);
    EXPECT_EQ(mark->GetRating(), 3);
    // A value above the range is cut to 5.
    mark->SetRating(9);
    EXPECT_EQ(mark->GetRating(), 5);
}

TEST_F(QteDisplay, EditFieldConversionsReplaceTheFocusedEditsText) {
    // Conversions 4 and 5 are checked as a pair, the same word going from Cyrillic to Latin and
    // back.
    struct Case {
        Integer conversion;
        const char16_t* in;
        const char16_t* out;
    } const cases[] = {
        {0, u"mixed Case", u"MIXED CASE"},
        {1, u"Mixed CASE", u"mixed case"},
        {2, u"two words here", u"Two words here"},
        {3, u"two words here", u"Two Words Here"},
        {4, u"\u041F\u0440\u0438\u0432\u0435\u0442", u"Privet"},
        {5, u"Privet", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TZOLVQuickTagEditorEditFieldContextMenu::Convert(c.in, c.conversion), c.out)
            << c.conversion;

    auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(root_.get()));
    edit->SetParent(root_.get());
    edit->SetBounds(10, 10, 150, 24);
    edit->SetText(u"shout this");
    // ConvertFocused is given no edit and finds it by the focus, so the window must be shown and
    // the edit focused before the call.
    Show();
    edit->SetFocus();
    PumpMessages();
    TZOLVQuickTagEditorEditFieldContextMenu::ConvertFocused(0);
    EXPECT_EQ(edit->Text(), u"SHOUT THIS");
    // Made without an owner, so the unique_ptr alone frees the menu.
    std::unique_ptr<TZOLVQuickTagEditorEditFieldContextMenu> menu(
        rtl::New<TZOLVQuickTagEditorEditFieldContextMenu>(static_cast<TComponent*>(nullptr)));
    // Case and transliteration in a submenu, then cut, copy, paste and select all.
    ASSERT_EQ(menu->Items()->Count(), 7);
    EXPECT_EQ(menu->Items()->Items(0)->Count(), 7);
    EXPECT_EQ(menu->Action(4)->ShortCut(), TShortCut(scCtrl | 'T'));
    // An action's index is not its conversion number: action 3 is lower case, which Convert knows
    // as 1. The menu is never opened; the action works on the edit that still has the focus.
    menu->Action(3)->Execute(); // lower case, by its action
    EXPECT_EQ(edit->Text(), u"shout this");
}

} // namespace qtecomponentstest
