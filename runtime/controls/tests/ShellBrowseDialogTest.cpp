// The folder browse dialog, headless: the dialog is driven by a scripted responder once it is up
// (checks, selection, typed keys), on a temporary folder tree below the test's home.

#include "runtime/controls/VUX.ShellBrowseDialog.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Statics.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shellbrowsetest {

namespace fs = std::filesystem;

UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

using Entries = std::vector<std::pair<std::string, bool>>;

// Flattens the result into path and flag pairs, so one comparison checks the count, the order and
// the flags together.
Entries Paths(const TVUXShellTreePaths& paths) {
    Entries out;
    for (Integer i = 0; i < paths.GetCount(); ++i)
        out.emplace_back(rtl::Utf16ToUtf8(paths.GetPath(i)), paths.GetRecursive(i));
    return out;
}

// Puts a headless window backend and a fake clock in place of the current ones and builds a small
// folder tree. A test hands a script to WhenShown and then calls the blocking select function; the
// script runs inside that call, once the dialog is up, and its last key normally closes the
// dialog.
class ShellBrowseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        backend_->SetMonitors({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        Pump();
        // The screen helper has to read the monitors again after the backend is swapped, otherwise
        // it would still hold those of the previous backend. TearDown does the same after swapping
        // back.
        ScreenHelper()->EnumerateMonitors();
        base_ = fs::path(std::getenv("HOME")) / "browse";
        fs::create_directories(base_ / "Album" / "Disc 1");
        fs::create_directories(base_ / "Album" / "Disc 2");
        fs::create_directories(base_ / "Singles");
    }
    void TearDown() override {
        // The responder captures this fixture, so it is removed before anything else is taken
        // down.
        vcl::SetModalResponder(nullptr);
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
        Pump();
        ScreenHelper()->EnumerateMonitors();
        fs::remove_all(base_);
    }
    void Pump() { Application->ProcessMessages(); }
    // Does not pump. Scripts press their closing key last and leave it to the dialog's loop, which
    // runs after the script has returned.
    void Key(UINT vk) {
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) {
            // Letter keys have the code of the capital letter, so 's' (0x73) is sent as key 0x53,
            // with the typed character passed beside it. Other characters use their own code as
            // the key, which is enough here because the edit is judged by its text.
            const UINT vk = c >= u'a' && c <= u'z' ? UINT(c - u'a' + 'A') : UINT(c);
            backend_->InjectKey(vk, true, char32_t(c));
            backend_->InjectKey(vk, false);
        }
    }
    // Runs the script once the browse dialog is up, then lets its loop go.
    void WhenShown(std::function<void(TVUXShellFolderBrowser*)> script) {
        // The script is captured by value because the responder outlives this call. It stays
        // installed until it is replaced, so one WhenShown serves several dialogs in a row.
        vcl::SetModalResponder([this, script](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<TVUXShellFolderBrowser*>(r.form);
            if (!form) return std::nullopt;
            Pump();
            // Taken before the script runs, so it records where the dialog opened and not where
            // the script moved it.
            bounds_.push_back(form->BoundsRect());
            script(form);
            return std::nullopt;
        });
    }
    // Finds a node by selecting its path, so the call also changes the selection. Some tests use
    // it for that effect alone.
    TVUXTreeViewNode* Node(TVUXShellFolderBrowser* f, const fs::path& p) {
        f->Tree()->SetSelectedPath(W(p));
        return f->Tree()->GetSelected();
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    fs::path base_;
    std::vector<TRect> bounds_;
};

// Covers how checks turn into results: the recursive flag of a checked folder depends on whether
// its node is expanded, and the selected folder stands in when nothing is checked.
TEST_F(ShellBrowseFixture, CheckedFoldersComeBackWithTheirRecursiveFlag) {
    struct Case {
        const char* what;
        std::function<void(TVUXShellFolderBrowser*)> script;
        Entries want;
    };
    const std::string album = (base_ / "Album").string() + "/", singles = (base_ / "Singles").string() + "/";
    const Case cases[] = {
        {"an unexpanded folder stands for everything below",
         [&](TVUXShellFolderBrowser* f) {
             EXPECT_TRUE(f->Tree()->OptionsBehavior()->ShowCheckBoxes());
             EXPECT_FALSE(f->NewFolderButton()->Visible());
             TVUXTreeViewNode* n = Node(f, base_ / "Album");
             // Collapsed on purpose: Album then comes back once with true. In the next case it is
             // expanded, so it comes back with false and the checked Disc 2 follows as an entry of
             // its own.
             n->SetExpanded(tvnfExpanded, false);
             f->Tree()->DoCheckItem(n, true);
             f->Tree()->DoCheckItem(Node(f, base_ / "Singles"), true);
             Key(VK_RETURN);
         },
         {{album, true}, {singles, true}}},
        {"an expanded one alone, its checked sub-folders after it",
         [&](TVUXShellFolderBrowser* f) {
             TVUXTreeViewNode* n = Node(f, base_ / "Album");
             n->SetExpanded(tvnfExpanded, true);
             f->Tree()->DoCheckItem(n, true);
             f->Tree()->DoCheckItem(Node(f, base_ / "Album" / "Disc 2"), true);
             Key(VK_RETURN);
         },
         {{album, false}, {album + "Disc 2/", true}}},
        {"nothing checked: the selected folder, recursive",
         [&](TVUXShellFolderBrowser* f) {
             Node(f, base_ / "Singles");
             Key(VK_RETURN);
         },
         {{singles, true}}},
    };
    for (const Case& c : cases) {
        WhenShown(c.script);
        TVUXShellTreePaths paths;
        // Starts as true, so the false expected below shows that the call wrote it.
        bool recursive = true;
        EXPECT_TRUE(
            acShellSelectPath(W(base_), &paths, recursive, nullptr, TVUXShellSelectOptions{ssoMultiPath}))
            << c.what;
        EXPECT_EQ(Paths(paths), c.want) << c.what;
        EXPECT_FALSE(recursive) << "no check box: false";
        EXPECT_FALSE(acShellIsDialogActive());
    }
}

TEST_F(ShellBrowseFixture, ATypedQuotedPathComesBackTrimmedAndUnquoted) {
    WhenShown([&](TVUXShellFolderBrowser* f) {
        ASSERT_NE(f->PathEdit(), nullptr);
        ASSERT_NE(f->CheckBox(), nullptr);
        // The box starts checked because the call below passes recursive as true.
        EXPECT_TRUE(f->CheckBox()->GetChecked());
        EXPECT_TRUE(f->Tree()->OptionsBehavior()->AutoCheckChildItems())
            << "the box's state reached the tree";
        // Selecting fills the edit; typing clears the selection.
        Node(f, base_ / "Album");
        EXPECT_EQ(f->PathEdit()->Text(), W(base_ / "Album") + u"/");
        // The edit is emptied and focused first, so the keys typed next make up its whole text.
        f->PathEdit()->SetText(u"");
        f->PathEdit()->SetFocus();
        Pump();
        // Blanks stand both outside and around the quotes, so both have to be stripped. The result
        // has no trailing slash, unlike a folder picked in the tree.
        Type(u"  \"/srv/music/new\" ");
        Pump();
        EXPECT_EQ(f->Tree()->GetSelected(), nullptr);
        Key(VK_RETURN);
    });
    TVUXShellTreePaths paths;
    bool recursive = true;
    ASSERT_TRUE(acShellSelectPath(W(base_), &paths, recursive, nullptr,
                                  TVUXShellSelectOptions{ssoRecursive, ssoCustomPath}));
    EXPECT_EQ(Paths(paths), (Entries{{"/srv/music/new", true}}));
    EXPECT_TRUE(recursive);
}

TEST_F(ShellBrowseFixture, EscapeKeepsThePathAndOneDialogAtATime) {
    WhenShown([&](TVUXShellFolderBrowser* f) {
        EXPECT_TRUE(acShellIsDialogActive());
        UnicodeString inner = u"/x";
        // This call runs inside the first dialog's responder, so the first one is still open. It
        // has to return at once, or the test would hang in a nested dialog.
        EXPECT_FALSE(acShellSelectPath(inner, nullptr)) << "a second dialog is refused";
        EXPECT_TRUE(f->NewFolderButton()->Visible());
        EXPECT_TRUE(f->NewFolderButton()->Enabled()) << "a folder is selected";
        EXPECT_EQ(f->Caption(), u"Browse Folder");
        Node(f, base_ / "Singles");
        Key(VK_ESCAPE);
    });
    // On Escape the given path comes back exactly as passed, without a slash added. After Return,
    // as in the second half, the chosen folder ends with a slash.
    EXPECT_EQ(acShellSelectPathEx(W(base_ / "Album"), nullptr), W(base_ / "Album"));

    WhenShown([&](TVUXShellFolderBrowser* f) {
        EXPECT_EQ(f->Tree()->GetSelectedPath(), W(base_ / "Album")) << "opens at the given folder";
        Node(f, base_ / "Singles");
        Key(VK_RETURN);
    });
    EXPECT_EQ(acShellSelectPathEx(W(base_ / "Album"), nullptr), W(base_ / "Singles") + u"/");
}

TEST_F(ShellBrowseFixture, BoundsTheUserGaveAreKeptForTheNextDialog) {
    // Untouched: the next one opens where the first did.
    WhenShown([&](TVUXShellFolderBrowser*) { Key(VK_ESCAPE); });
    UnicodeString path = W(base_);
    acShellSelectPath(path, nullptr);
    // Escape left the path unchanged, so both calls start alike and the same script closes both
    // dialogs.
    acShellSelectPath(path, nullptr);
    ASSERT_EQ(bounds_.size(), 2u);
    EXPECT_EQ(bounds_[0], bounds_[1]);
    EXPECT_EQ(bounds_[0].Width(), 360);
    EXPECT_EQ(bounds_[0].Height(), 450);

    // Moved and sized: the next one takes those bounds.
    WhenShown([&](TVUXShellFolderBrowser* f) {
        // Left 50 plus width 500 gives 550 and top 60 plus height 520 gives 580, the right and
        // bottom edges expected at the end. Closing with Escape must still keep these bounds.
        f->SetBounds(50, 60, 500, 520);
        Pump();
        Key(VK_ESCAPE);
    });
    acShellSelectPath(path, nullptr);
    WhenShown([&](TVUXShellFolderBrowser* f) {
        // Overwrites the entry WhenShown has just added for this dialog, so the last entry belongs
        // to the dialog that opened after the move.
        bounds_.back() = f->BoundsRect();
        // The tree fills the room between the margins and the button strip.
        EXPECT_EQ(f->Tree()->Left(), 7);
        EXPECT_EQ(f->Tree()->Top(), 7);
        // Ties the button to the client width instead of a fixed position, so it also proves that
        // the layout followed the restored size.
        EXPECT_EQ(f->OkButton()->BoundsRect().Right, f->ClientWidth() - 7);
        EXPECT_LT(f->CancelButton()->Left(), f->OkButton()->Left());
        Key(VK_ESCAPE);
    });
    acShellSelectPath(path, nullptr);
    EXPECT_EQ(bounds_.back(), TRect(50, 60, 550, 580));
}

} // namespace shellbrowsetest
