// The shell tree view on a temporary folder tree below the test's home, headless: a path chosen
// before the window exists, hidden folders by the option, a symbolic link back to an ancestor
// that searches do not follow, a folder the process may not read reported, a folder of 10,000
// entries, and new folders named uniquely.

#include "runtime/controls/VUX.ShellTreeView.h"

#include "runtime/controls/VUX.Forms.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace shelltreetest {

namespace fs = std::filesystem;

// Binds a lambda to an event type through its address and call operator. The event does not own
// the lambda, so the lambda must live as long as the event can fire.
template <class D, class L> D Call(const L& lambda) {
    return D(&lambda, &L::operator());
}

UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Lists the direct children in display order. It does not expand the node, so callers do that
// first where the children are not loaded yet.
std::vector<std::string> Captions(TVUXTreeViewNode* node) {
    std::vector<std::string> out;
    for (Integer i = 0; i < node->GetCount(); ++i)
        out.push_back(rtl::Utf16ToUtf8(node->GetNode(i)->Caption));
    return out;
}

// Takes the power to read any folder from this thread, so a folder of mode 000 is unreadable
// also when the tests run as root; given back at the end.
class ScopedNoReadOverride {
public:
    ScopedNoReadOverride() {
        // Version 3 of this interface passes the capabilities as two 32-bit words per set, hence
        // the arrays of two. Pid 0 means the calling thread.
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        // If the current state cannot be read, active_ stays false and the destructor changes
        // nothing.
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Clears just the effective bits; the permitted ones stay, which is what allows the
        // destructor to raise them again. Both capabilities are numbered below 32, so they lie in
        // the first word: bits 1 and 2, a mask of 6.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ScopedNoReadOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would restore the saved state a second time, possibly in the middle of another scope.
    ScopedNoReadOverride(const ScopedNoReadOverride&) = delete;
    ScopedNoReadOverride& operator=(const ScopedNoReadOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// Builds a folder tree with a hidden folder, a folder for the permission test, a file and two
// links that lead back up, and puts a shell tree view on a borderless form. The form is not shown
// in SetUp, so a test can act on the tree before its window exists and then call Show.
class ShellTreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        base_ = fs::path(std::getenv("HOME")) / "shelltree";
        fs::create_directories(base_ / "Album" / "Disc 1");
        fs::create_directories(base_ / "Album" / "Disc 2");
        fs::create_directories(base_ / ".hidden" / "inner");
        fs::create_directories(base_ / "locked" / "sub");
        // Two ways back: without a stop a recursive search doubles at every level.
        fs::create_directory_symlink(base_, base_ / "Album" / "loop");
        // This link points at the folder that holds it, the shortest possible loop, while the one
        // above goes back two levels.
        fs::create_directory_symlink(base_ / "Album", base_ / "Album" / "self");
        zolv::testing::WriteFileBytes(base_ / "song.mp3", "x");
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 300, 400);
        // The form owns the tree, so resetting form_ also frees it and tree_ is a plain pointer.
        tree_ = rtl::New<TVUXShellTreeView>(static_cast<TComponent*>(form_.get()));
        tree_->SetBounds(0, 0, 300, 400);
        tree_->SetParent(form_.get());
    }
    void TearDown() override {
        // The form goes while the headless backend is still installed, and the pump lets pending
        // messages run out before the backend is swapped back.
        form_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
        // A test may have taken all rights from this folder. Without them remove_all could not
        // list it and would throw.
        fs::permissions(base_ / "locked", fs::perms::owner_all);
        fs::remove_all(base_);
    }
    void Pump() { Application->ProcessMessages(); }
    void Show() {
        form_->Show();
        Pump();
        // The tree needs the focus for the injected keys to reach it.
        tree_->SetFocus();
        Pump();
    }
    void Key(UINT vk) {
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
        Pump();
    }
    // The node of the test folder, reached by selecting it.
    TVUXTreeViewNode* Base() {
        // Each call looks the node up again and moves the selection. Tests call it anew after
        // changing an option instead of keeping an older pointer.
        tree_->SetSelectedPath(W(base_));
        return tree_->GetSelected();
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
    TVUXShellTreeView* tree_ = nullptr;
    fs::path base_;
};

TEST_F(ShellTreeFixture, APathSetBeforeTheWindowIsSelectedWhenShown) {
    tree_->SetBounds(0, 0, 300, 80); // four rows: the selection has to scroll into view
    tree_->SetSelectedPath(W(base_ / "Album" / "Disc 2") + u"/");
    // There is no window yet, so the path is only remembered. Show has to apply it.
    EXPECT_EQ(tree_->GetSelected(), nullptr);
    Show();
    TVUXTreeViewNode* top = tree_->GetRoot()->GetNode(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Caption, u"Computer");
    EXPECT_EQ(tree_->GetRoot()->GetCount(), 1) << "one top node";
    ASSERT_GT(top->GetCount(), 0);
    EXPECT_EQ(top->GetNode(0)->Caption, u"Home");
    ASSERT_NE(tree_->GetSelected(), nullptr);
    EXPECT_EQ(tree_->GetSelected()->Caption, u"Disc 2");
    // The two getters differ in form: the full path of a node ends with a slash, while the
    // selected path does not, even though it was set with one.
    EXPECT_EQ(tree_->GetFullPath(tree_->GetSelected()), W(base_ / "Album" / "Disc 2") + u"/");
    EXPECT_EQ(tree_->GetSelectedPath(), W(base_ / "Album" / "Disc 2"));
    EXPECT_EQ(tree_->GetTopIndex(), tree_->GetSelected()->GetAbsoluteIndex()) << "scrolled to the top row";
    // Links to folders are listed like folders; they are only kept from being opened.
    EXPECT_EQ(Captions(tree_->GetSelected()->GetParent()),
              (std::vector<std::string>{"Disc 1", "Disc 2", "loop", "self"}));

    // A path that does not exist changes nothing; the selection survives a refresh.
    TVUXTreeViewNode* selected = tree_->GetSelected();
    tree_->SetSelectedPath(W(base_ / "missing"));
    EXPECT_EQ(tree_->GetSelected(), selected);
    tree_->SetSelectedPath(W(base_ / "Album" / "Disc 2"));
    tree_->Refresh();
    ASSERT_NE(tree_->GetSelected(), nullptr);
    // Compared by caption and not with the earlier pointer, so the test does not demand that a
    // refresh keeps the node objects.
    EXPECT_EQ(tree_->GetSelected()->Caption, u"Disc 2");
}

TEST_F(ShellTreeFixture, HiddenFoldersFollowTheOption) {
    Show();
    // Set explicitly, so the first half does not depend on the default or on a system setting.
    tree_->Options()->SetShowHidden(bvFalse);
    TVUXTreeViewNode* base = Base();
    ASSERT_NE(base, nullptr);
    base->SetExpanded(tvnfExpanded, true);
    // The folder also holds song.mp3 and .hidden; neither may show up here.
    EXPECT_EQ(Captions(base), (std::vector<std::string>{"Album", "locked"})) << "no file, no hidden folder";
    tree_->Options()->SetShowHidden(bvTrue);
    base = Base();
    ASSERT_NE(base, nullptr);
    base->SetExpanded(tvnfExpanded, true);
    ASSERT_EQ(Captions(base), (std::vector<std::string>{".hidden", "Album", "locked"}));
    TVUXTreeViewNode* hidden = base->GetNode(0);
    EXPECT_TRUE(hidden->HasSubNodes());
    hidden->SetExpanded(tvnfExpanded, true);
    EXPECT_EQ(Captions(hidden), (std::vector<std::string>{"inner"}));
    EXPECT_EQ(tree_->GetObjectFlags(), DWORD(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN));
}

TEST_F(ShellTreeFixture, ALinkBackToAnAncestorIsNeverOpenedSoSearchesEnd) {
    Show();
    TVUXTreeViewNode* base = Base();
    ASSERT_NE(base, nullptr);
    TVUXTreeViewNode* album = base->FindItem(u"Album", false);
    ASSERT_NE(album, nullptr);
    // LoopsBack belongs to the shell node class, so the generic node is cast down to reach it.
    auto* loop = static_cast<TVUXShellTreeViewNode*>(album->FindItem(u"loop", false));
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->LoopsBack);
    EXPECT_TRUE(static_cast<TVUXShellTreeViewNode*>(album->FindItem(u"self", false))->LoopsBack);
    EXPECT_FALSE(loop->HasSubNodes());
    // Expanding by force must not load children either, because a search that opens nodes would
    // otherwise go round the link.
    loop->SetExpanded(tvnfExpanded, true);
    EXPECT_EQ(loop->GetCount(), 0);
    // A recursive search over the whole test folder comes back.
    EXPECT_EQ(base->FindItem(u"no such caption", true), nullptr);
    EXPECT_NE(base->FindItemByCaptionPart(u"Disc 2"), nullptr);
}

TEST_F(ShellTreeFixture, AFolderThatCannotBeReadIsReported) {
    fs::permissions(base_ / "locked", fs::perms::none);
    // Lives until the end of the test body, so the rights are back before TearDown deletes the
    // tree.
    ScopedNoReadOverride noOverride;
    std::error_code unreadable;
    fs::directory_iterator probe(base_ / "locked", unreadable);
    // Checks the precondition with a plain directory read. Without it, a process that can still
    // read the folder would make the later checks fail for a misleading reason.
    ASSERT_TRUE(unreadable) << "the folder must be unreadable for this test";
    std::vector<std::string> reports;
    const auto onError = [&](TObject*, TVUXTreeViewNode* node, const UnicodeString& path,
                             const UnicodeString& reason) {
        reports.push_back(rtl::Utf16ToUtf8(node->Caption + u"|" + path + u"|" + reason));
    };
    tree_->OnReadError = Call<TVUXShellTreeViewReadErrorEvent>(onError);
    Show();
    TVUXTreeViewNode* base = Base();
    ASSERT_NE(base, nullptr);
    TVUXTreeViewNode* locked = base->FindItem(u"locked", false);
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->HasSubNodes()) << "offered for opening: that is how the user learns why";
    locked->SetExpanded(tvnfExpanded, true);
    // Exactly one report: neither showing the tree nor selecting its nodes may report the folder
    // before it is expanded.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "locked|" + (base_ / "locked").string() + "|Permission denied");
    EXPECT_EQ(tree_->LastReadErrorPath(), W(base_ / "locked"));
    EXPECT_EQ(locked->GetCount(), 0);
    // The failed read takes the expand mark away, so the node no longer offers children it cannot
    // show.
    EXPECT_FALSE(locked->HasSubNodes());
    // The other folders load as before.
    TVUXTreeViewNode* album = base->FindItem(u"Album", false);
    ASSERT_NE(album, nullptr);
    album->SetExpanded(tvnfExpanded, true);
    // Disc 1, Disc 2 and the two links.
    EXPECT_EQ(album->GetCount(), 4);
}

TEST_F(ShellTreeFixture, AFolderOfTenThousandEntries) {
    const fs::path big = base_ / "big";
    fs::create_directories(big);
    for (int i = 0; i < 2500; ++i)
        fs::create_directory(big / ("d" + std::to_string(i)));
    for (int i = 0; i < 7500; ++i)
        zolv::testing::WriteFileBytes(big / ("track" + std::to_string(i) + ".flac"), "");
    // Adds a folder inside d7, so the big folder keeps its 2,500 + 7,500 = 10,000 direct entries
    // while d7 alone gets a sub-folder. The checks on nodes 7 and 8 rest on this.
    fs::create_directories(big / "d7" / "deeper");
    Show();
    tree_->SetSelectedPath(W(big));
    TVUXTreeViewNode* node = tree_->GetSelected();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->HasSubNodes());
    // The right arrow expands the selected node, so the folder is loaded the way a user would do
    // it.
    Key(VK_RIGHT);
    ASSERT_EQ(node->GetCount(), 2500) << "folders only";
    // Numbers in names sort by value.
    EXPECT_EQ(node->GetNode(0)->Caption, u"d0");
    EXPECT_EQ(node->GetNode(2)->Caption, u"d2");
    // Sorted as plain text, d10 would follow d1 and sit at index 2. By value, the index of each
    // folder equals its number, which the checks below rely on.
    EXPECT_EQ(node->GetNode(10)->Caption, u"d10");
    EXPECT_TRUE(node->GetNode(7)->HasSubNodes());
    EXPECT_FALSE(node->GetNode(8)->HasSubNodes());
    ASSERT_NE(tree_->VScrollBar(), nullptr);
    Key(VK_DOWN);
    EXPECT_EQ(tree_->GetSelected(), node->GetNode(0));
    tree_->SetSelected(node->GetNode(2499));
    EXPECT_EQ(tree_->GetSelectedPath(), W(big / "d2499"));
    const TRect row = node->GetNode(2499)->Bounds;
    // The node bounds count from the top of the content, so the visible area is moved by the
    // scroll position into the same coordinates before the two are compared.
    const TRect area =
        acRectOffset(tree_->GetViewInfo()->GetContentDisplayNodesRect(), tree_->GetViewInfo()->GetViewPort());
    EXPECT_TRUE(row.Top >= area.Top && row.Bottom <= area.Bottom) << "scrolled into view";
}

TEST_F(ShellTreeFixture, NewFoldersGetAFreeName) {
    Show();
    TVUXTreeViewNode* base = Base();
    ASSERT_NE(base, nullptr);
    TVUXTreeViewNode* album = base->FindItem(u"Album", false);
    // The selected node is the folder in which the new one is made.
    tree_->SetSelected(album);
    tree_->DoCreateDirectory(acShellNewFolder);
    EXPECT_TRUE(fs::is_directory(base_ / "Album" / "New Folder"));
    ASSERT_NE(tree_->GetSelected(), nullptr);
    EXPECT_EQ(tree_->GetSelected()->Caption, u"New Folder");
    // Creating a folder selects it. Without going back to the parent, the second one would land
    // inside the first and find its name free.
    tree_->SetSelected(tree_->GetSelected()->GetParent());
    tree_->DoCreateDirectory(acShellNewFolder);
    EXPECT_TRUE(fs::is_directory(base_ / "Album" / "New Folder (1)"));
    EXPECT_EQ(tree_->GetSelectedPath(), W(base_ / "Album" / "New Folder (1)"));
    // A typed name stays inside the folder it is made in.
    tree_->SetSelected(tree_->GetSelected()->GetParent());
    // The slash becomes an underscore, so the name turns into one plain folder name, .._escape,
    // and cannot lead up to the test folder.
    tree_->DoCreateDirectory(u"../escape");
    EXPECT_FALSE(fs::exists(base_ / "escape"));
    EXPECT_TRUE(fs::is_directory(base_ / "Album" / ".._escape"));
}

} // namespace shelltreetest
