// The radio catalogs menu, the add-stream dialog's rules and the playlist save dialog's model,
// on the headless window back end; the catalog pages open through a recording xdg-open.

#include "player/app/ZOLV.Dialogs.Playlists.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

// Paths travel as UTF-8 between the file system and the UTF-16 strings of the code under test; S
// goes the other way, so that a failed comparison prints readable text.
UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// xdg-open on PATH replaced by a script that logs its argument, one line a call.
class RecordingOpener {
public:
    // The script's directory goes in front of the old PATH, so its xdg-open is found first while
    // other tools still resolve behind it. The address goes in as an argument of printf's %s and
    // not as the format, so a percent sign in it is logged as it is.
    RecordingOpener() : dir_(MakeTempDir("opener")), log_(dir_ / "log") {
        const char* path = std::getenv("PATH");
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
        WriteFileBytes(dir_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
        // The search along PATH passes over a file without the execute bit, so the script would
        // otherwise be ignored.
        fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    }
    // The environment belongs to the whole process, so the old PATH is put back for the tests that
    // follow.
    ~RecordingOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // The log file appears with the first call, so a missing file reads as no calls and not as an
    // error.
    std::string Log() { return fs::exists(log_) ? ReadFileBytes(log_) : std::string(); }

private:
    fs::path dir_, log_;
    std::string oldPath_;
};

class PlaylistDialogs : public ::testing::Test {
protected:
    // The clock and the window back end are replaced before the configuration starts and before a
    // test builds a form. The program path and the profile are new temporary directories, so
    // settings of an earlier run don't reach a test.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        program_ = MakeTempDir("program");
        ConfigSetProgramPath(U(program_) + u"/");
        ConfigInitialize(U(MakeTempDir("profile")) + u"/");
    }
    // Undoes SetUp in reverse, so the configuration is finalized while the fake clock and the
    // headless back end are still in place. The dialog runner is cleared first because the one a
    // test installs captures that test's locals by reference.
    void TearDown() override {
        SetAddLinkDialogRunner(nullptr);
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Each call writes into a directory of its own, so one test can hold several catalog files at
    // once.
    fs::path Catalogs(const std::string& text) {
        const fs::path file = MakeTempDir("catalogs") / "Catalogs-Radio.ini";
        WriteFileBytes(file, text);
        return file;
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    fs::path program_;
};

// Loads three catalogs, clicks them all and compares what reached xdg-open, so both the filling of
// the menu and the check on the address are covered.
TEST_F(PlaylistDialogs, CatalogsFillTheMenuAndOpenOnlyWebPages) {
    RecordingOpener opener;
    TPopupMenu menu(nullptr);
    TImageList images(nullptr);
    // Count says more than the file holds; one icon is no picture; one address is a program.
    const fs::path file = Catalogs("[Summary]\nCount=9\n"
                                   "[Catalog0]\nTitle=Directory\nURL=https://dir.example/radio\nIcon=00FF12\n"
                                   "[Catalog1]\nTitle=Local\nURL=/usr/bin/xterm\n"
                                   "[Catalog2]\nTitle=Plain\nURL=http://plain.example/\n");
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(menu.Items(), &images, U(file));
    // Three sections under Count=9 must give three items: the sections that are absent add no
    // blank ones.
    ASSERT_EQ(menu.Items()->Count(), 3);
    EXPECT_TRUE(menu.Items()->Visible());
    EXPECT_EQ(S(menu.Items()->Items(0)->Caption()), "Directory");
    // An icon that can't be read leaves its item at -1 and the image list empty, and the catalog
    // itself still appears.
    EXPECT_EQ(menu.Items()->Items(0)->ImageIndex(), -1);
    EXPECT_EQ(images.Count(), 0);
    EXPECT_EQ(S(TZOLVRadioCatalogHelper::CatalogURL(menu.Items()->Items(2))), "http://plain.example/");

    // Three clicks must leave two log lines. The item with /usr/bin/xterm is in the menu, but its
    // click must not hand the path to xdg-open.
    for (Integer i = 0; i < 3; ++i)
        menu.Items()->Items(i)->Click();
    EXPECT_EQ(opener.Log(), "https://dir.example/radio\nhttp://plain.example/\n");

    // None (or no file): the menu hides.
    TPopupMenu empty(nullptr);
    // The image list may be null, here and in the shipped catalogs' test; the menu is then filled
    // without pictures.
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(empty.Items(), nullptr, U(Catalogs("[Summary]\nCount=0\n")));
    EXPECT_EQ(empty.Items()->Count(), 0);
    EXPECT_FALSE(empty.Items()->Visible());
    // program_ is a fresh temporary directory, so nothing called missing.ini can be in it.
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(empty.Items(), nullptr, U(program_ / "missing.ini"));
    EXPECT_FALSE(empty.Items()->Visible());
}

// The counterpart of the broken icon above: ffmpeg draws a real 16 x 16 icon, its bytes go into
// the catalog as hex text, and the picture must arrive in the image list.
TEST_F(PlaylistDialogs, CatalogIconsGoIntoTheImageList) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path png = MakeTempDir("icon") / "i.ico";
    ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "color=c=red:s=16x16", "-frames:v", "1", png.string()}),
              0);
    std::string hex;
    // The bytes are taken as unsigned char so that both halves stay within 0 to 15. A signed byte
    // above 0x7F would turn negative and index before the table. The high half comes first: byte
    // 0xA5 is written as "A5".
    for (unsigned char c : ReadFileBytes(png)) {
        static const char kHex[] = "0123456789ABCDEF";
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    TPopupMenu menu(nullptr);
    TImageList images(nullptr);
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(
        menu.Items(), &images,
        U(Catalogs("[Summary]\nCount=1\n[Catalog0]\nTitle=Red\nURL=https://red.example/\nIcon=" + hex +
                   "\n")));
    ASSERT_EQ(menu.Items()->Count(), 1);
    EXPECT_EQ(images.Count(), 1);
    // The first picture added gets index 0, and the item must point at it.
    EXPECT_EQ(menu.Items()->Items(0)->ImageIndex(), 0);
}

// Reads the catalog file from the distribution directory itself, so an entry with a plain http
// address or a local path fails here.
TEST_F(PlaylistDialogs, TheShippedCatalogsAreWebPages) {
    TPopupMenu menu(nullptr);
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(menu.Items(), nullptr,
                                               ZOLV_DIST_DIR u"/System/Data/Catalogs-Radio.ini");
    // At least one item is demanded first, since the loop below would pass on an empty menu
    // without checking anything.
    ASSERT_GE(menu.Items()->Count(), 1);
    for (Integer i = 0; i < menu.Items()->Count(); ++i)
        EXPECT_EQ(S(TZOLVRadioCatalogHelper::CatalogURL(menu.Items()->Items(i))).rfind("https://", 0), 0u);
}

TEST_F(PlaylistDialogs, TypedLinksArePrefixedAndOnlyStreamsAreTaken) {
    struct Case {
        const char16_t* typed;
        const char16_t* normalized;
        bool playable;
    };
    // The second case has a port, so the colon in icecast.example:8000 must not be taken for the
    // end of a scheme. The upper-case HTTPS shows that a scheme is recognized whatever its case
    // and isn't rewritten. Blanks alone become an empty string, with no prefix added.
    for (const Case& c :
         {Case{u"radio.example/stream", u"http://radio.example/stream", true},
          Case{u"  icecast.example:8000/live.ogg ", u"http://icecast.example:8000/live.ogg", true},
          Case{u"http://radio.example/a.mp3", u"http://radio.example/a.mp3", true},
          Case{u"HTTPS://radio.example/a", u"HTTPS://radio.example/a", true},
          Case{u"file:///etc/passwd", u"file:///etc/passwd", false},
          Case{u"ftp://files.example/a.mp3", u"ftp://files.example/a.mp3", false}, Case{u"", u"", false},
          Case{u"   ", u"", false}})
        EXPECT_EQ(AddLinkNormalize(c.typed), c.normalized) << S(c.typed);

    // The dialog's answers: OK with a link, cancel, OK without one, OK with a refused scheme.
    struct Run {
        const char16_t* link;
        TModalResult result;
        bool taken;
    };
    for (const Run& r : {Run{u"radio.example/s", mrOk, true}, Run{u"radio.example/s", mrCancel, false},
                         Run{u"", mrOk, false}, Run{u"file:///etc/passwd", mrOk, false}}) {
        // The runner stands in for the modal loop: it gets the finished form, fills it as a user
        // would and returns the modal result. It holds r by reference, so each turn installs a new
        // one.
        SetAddLinkDialogRunner([&](TZOLVAddLinkDialogForm* form) {
            EXPECT_EQ(S(form->edLinkName->Text()), "My Radio");
            form->edLinkToStream->SetText(r.link);
            form->edLinkName->SetText(u"Night Jazz");
            return r.result;
        });
        // Both strings start with a marker, which shows that a cancelled or refused dialog leaves
        // the caller's variables alone.
        UnicodeString link = u"unchanged", name = u"unchanged";
        EXPECT_EQ(ExecuteAddLinkDialog(nullptr, link, name), r.taken) << S(r.link);
        EXPECT_EQ(S(link), r.taken ? "http://radio.example/s" : "unchanged");
        EXPECT_EQ(S(name), r.taken ? "Night Jazz" : "unchanged");
    }
}

// The form looks at the clipboard while it is being built, so each part sets the clipboard first
// and then creates a form.
TEST_F(PlaylistDialogs, TheDialogTakesURLsFromTheClipboardAndDropsAndEndsOnEnterWithALink) {
    Clipboard()->SetAsText(u"not a link");
    {
        // The inner scope frees this form before the clipboard changes, so the second form starts
        // from the new text.
        std::unique_ptr<TZOLVAddLinkDialogForm> form(rtl::New<TZOLVAddLinkDialogForm>(nullptr));
        EXPECT_EQ(S(form->edLinkToStream->Text()), "");
        EXPECT_EQ(S(form->Caption()), "Add Internet Stream");
        EXPECT_EQ(form->ClientWidth(), 462);
        EXPECT_EQ(form->ClientHeight(), 163);
        EXPECT_TRUE(form->btnOk->Default());
        // The shipped catalogs are there in a test's program folder only when copied.
        EXPECT_EQ(form->btnCatalogs->Enabled(), form->pmCatalogs->Items()->Count() > 0);
        // A menu that draws and runs itself, with the catalogs' icons: the class library's own
        // menu has nothing that shows it.
        auto* catalogs = dynamic_cast<TVUXPopup*>(form->pmCatalogs);
        ASSERT_NE(catalogs, nullptr);
        EXPECT_EQ(catalogs->Images(), form->ilIcons);
    }
    Clipboard()->SetAsText(u"https://radio.example/live");
    std::unique_ptr<TZOLVAddLinkDialogForm> form(rtl::New<TZOLVAddLinkDialogForm>(nullptr));
    EXPECT_EQ(S(form->edLinkToStream->Text()), "https://radio.example/live");

    // AcceptsDrop needs no form: it judges the text alone, so a drag can be refused before
    // anything is put into the box.
    EXPECT_FALSE(TZOLVAddLinkDialogForm::AcceptsDrop(u"some words"));
    EXPECT_TRUE(TZOLVAddLinkDialogForm::AcceptsDrop(u"http://dropped.example/a"));
    form->DropText(u" http://dropped.example/a ");
    EXPECT_EQ(S(form->edLinkToStream->Text()), "http://dropped.example/a");

    // Enter ends the dialog only with a link.
    TMessage enter{CM_DIALOGKEY, VK_RETURN, 0, 0};
    form->edLinkToStream->SetText(u"");
    // Cleared by hand so that the check after the message shows what Enter did and not an earlier
    // result.
    form->SetModalResult(mrNone);
    form->Dispatch(enter);
    EXPECT_EQ(form->ModalResult(), mrNone);
    // A bare host name is link enough for Enter; the scheme isn't needed at this point.
    form->edLinkToStream->SetText(u"radio.example");
    form->Dispatch(enter);
    EXPECT_EQ(form->ModalResult(), mrOk);
}

// Runs the dialog's model without a window: first the rows and defaults, then Execute with no
// runner, with one that cancels and with one that picks a file.
TEST_F(PlaylistDialogs, TheSaveDialogOffersTheWritableFormatsAndTheAbsoluteNamesSetting) {
    TZOLVPlaylistSaveDialog dialog;
    const auto rows = dialog.FilterRows();
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        EXPECT_FALSE(row.first.empty());
        // rfind with position 0 can match only at the start, so this asks whether the pattern
        // begins with "*.".
        EXPECT_EQ(S(row.second).rfind("*.", 0), 0u) << S(row.second);
    }
    EXPECT_EQ(S(dialog.CheckBoxCaption), "Save absolute file names");
    EXPECT_TRUE(dialog.CheckBoxState);

    // Without a file dialog, or when it is cancelled, nothing is chosen.
    const auto previous = TZOLVPlaylistSaveDialog::SetRunner(nullptr);
    EXPECT_FALSE(dialog.Execute());
    TZOLVPlaylistSaveDialog::SetRunner([](TZOLVPlaylistSaveDialog&) { return false; });
    EXPECT_FALSE(dialog.Execute());
    // A name of its own keeps its extension.
    TZOLVPlaylistSaveDialog::SetRunner([](TZOLVPlaylistSaveDialog& d) {
        // A format row is set along with the name, so the check after Execute shows that the row's
        // extension doesn't replace .pls.
        d.FileName = u"/tmp/list.pls";
        d.FilterIndex = 1;
        return true;
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(S(dialog.FileName), "/tmp/list.pls");
    // The runner is shared by all dialogs and outlives this one, so the one found at the start
    // goes back.
    TZOLVPlaylistSaveDialog::SetRunner(previous);
}

} // namespace
